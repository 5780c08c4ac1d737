#pragma once

// The editor of one set type (a kind of component of a kit): its name, short name and code
// sign, and its values, each bound to a catalog product.

#include "catalog/options/uvaluelisteditor.h"

namespace kv {

class TEditButtonEx;

class TfCatalogSetTypeEdit : public TfValueListEditor {
    Q_OBJECT
public:
    TfCatalogSetTypeEdit(TChildDoc* doc, TNativeConnection* connection);

    void LoadSetType(int key);
    void UpdateActions() override;

    TEditButtonEx* EditTitle = nullptr;
    TEditButtonEx* EditSHTitle = nullptr;
    TEditButtonEx* EditSign = nullptr;
    QAction* aSelectProduct = nullptr;

    void aAddOptionTypeExecute() override;
    // Opens the catalog for choosing the focused value's product.
    void aSelectProductExecute();
    // The product chosen for the focused value.
    void ProductSelected(int productId);

protected:
    QString ListSQL() const override;
    void AddColumns(TVTGrid* grid) override;
};

// Brings the open editor of the set type to the front, or opens one from the document
// `launcher`. Its write is announced as the record's (table and key): the lists showing the type
// hear it there.
TfCatalogSetTypeEdit* OpenSetTypeEditor(TNativeConnection* connection, int key, TChildDoc* launcher = nullptr);

} // namespace kv
