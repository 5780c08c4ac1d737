#pragma once

// The editor of one option set: its name and the ordered kinds whose values make up a
// combination.

#include "catalog/options/ugrouplisteditor.h"

namespace kv {

class TfCatalogOptionsGroupEdit : public TfGroupListEditor {
    Q_OBJECT
public:
    TfCatalogOptionsGroupEdit(TChildDoc* doc, TNativeConnection* connection);

    void LoadOptionSet(int key) { LoadGroup(key); }
};

// Brings the open editor of the set to the front, or opens one from the document `launcher`. Its
// write is announced as the record's (table and key): the lists showing the set hear it there.
TfCatalogOptionsGroupEdit* OpenOptionsGroupEditor(TNativeConnection* connection, int key,
                                                  TChildDoc* launcher = nullptr);

} // namespace kv
