#pragma once

// The editor of one set group (a kind of kit): its name and the ordered set types it consists
// of, each with a quantity and a required flag; and the routines that create a set group and
// copy one group's items into another.

#include "catalog/options/ugrouplisteditor.h"

namespace kv {

class TfCatalogSetGroupEdit : public TfGroupListEditor {
    Q_OBJECT
public:
    TfCatalogSetGroupEdit(TChildDoc* doc, TNativeConnection* connection);

    void LoadSetGroup(int key) { LoadGroup(key); }
    bool IsSetGroupInUse() { return IsInUse(); }
    std::vector<int> RewriteItemOrder() { return RewriteOrder(); }
    // The double click on an item: flips "Обязательный" when that column is focused.
    void GroupDblClick();

protected:
    void AddGroupColumns(TVTGrid* grid) override;
    void FillAddedRow(TVTGrid* grid, TVTGridDataClass* row) override;
    void BindInsert(TNativeQuery& query) override;

private:
    void WriteFocusedItem();
};

// Brings the open editor of the group to the front, or opens one from the document `launcher`. Its
// write is announced as the record's (table and key): the lists showing the group hear it there.
TfCatalogSetGroupEdit* OpenSetGroupEditor(TNativeConnection* connection, int key, TChildDoc* launcher = nullptr);

// A new set group named `name` ("Вид комлекта N" when empty), appended to `grid` when given;
// answers its key.
int AddSetGroup(TNativeConnection* connection, TVTGrid* grid, const QString& name);

} // namespace kv
