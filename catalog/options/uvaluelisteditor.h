#pragma once

// The common window of the option kind and set type editors: fields of the edited row on top
// and below them the list of its values, edited in place, added and deleted at once.

#include "catalog/options/optionsui.h"

class QAction;
class QMenu;
class TVTGrid;

namespace kv {

class TKVBorderPanel;

class TfValueListEditor : public TfKeyedChildForm {
    Q_OBJECT
public:
    // `table` is the values' table, `gridName` the list's name (its settings keys).
    TfValueListEditor(TChildDoc* doc, TNativeConnection* connection, const QString& table, const QString& gridName);

    TVTGrid* Grid() const { return m_grid; }
    // Frees the list shown and builds and loads it again.
    void BuildValueGrid();
    virtual void UpdateActions();

    QWidget* PCONTAINER = nullptr;
    QWidget* PFIELDS = nullptr;
    TKVBorderPanel* PALLATTR = nullptr;
    QWidget* ToolbarCatalogOptionsType = nullptr;
    QMenu* GridPopupMenu = nullptr;
    QAction* aAddOptionType = nullptr;
    QAction* aDelOptionsType = nullptr;

    virtual void aAddOptionTypeExecute() = 0;
    void aDelOptionsTypeExecute();

protected:
    virtual QString ListSQL() const = 0;
    virtual void AddColumns(TVTGrid* grid) = 0;
    virtual void GridDblClick() {}
    // Appends the row of a value just inserted, with its texts by field name, and focuses it.
    TVTGridDataClass* AppendValueRow(int key, const std::vector<std::pair<QString, QString>>& texts);
    // Writes fields of the focused value by a parameterised UPDATE of the values' table.
    void WriteFocusedValue(const std::vector<std::pair<QString, QString>>& texts);
    const QString& Table() const { return m_table; }

private:
    QString m_table;
    QString m_gridName;
    TVTGrid* m_grid = nullptr;
};

} // namespace kv
