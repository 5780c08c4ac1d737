/*
 * Builds the grids that list attributes or groups by name and offers two helpers for their rows.
 * CreateAttrListGrid hands the grid callbacks that make its query, supply the SQL and pick the
 * icons; RowIdsText reads the ids back and AppendAttrRow adds a single row.
 */
#include "catalog/editor/attrlistgrid.h"

#include "app/data/unativesqlfirebird.h"
#include "controls/alignlayout.h"
#include "grid/gridroutines.h"
#include "grid/vtgriddataclass.h"

namespace kv {

TVTGrid* CreateAttrListGrid(TNativeConnection* connection, const QString& name, QWidget* parent,
                            const QString& caption, TImageList* icons, int fixedIcon, TVTGridGetSQL getSQL)
{
    TVTGrid* grid = CreateVTGrid(
        name, parent,
        [connection](TNativeQuery*& query) {
            // Loading runs in the grid's thread, which gets an attachment of its own.
            auto* own = new TNativeQueryFirebird();
            // The parameters are read when the grid asks for a query, so the connection must still
            // exist then.
            own->Params() = connection->Params();
            query = own;
        },
        std::move(getSQL), nullptr, nullptr, nullptr,
        [fixedIcon](TVTGrid* sender, TVTGridDataClass* row, int column, int& index, TImageList*&) {
            // A fixed icon rules out the field lookup, and -1 switches to it; a grid without the
            // field leaves index as it came.
            if (fixedIcon != -1) {
                if (column == 0)
                    index = fixedIcon;
                return;
            }
            const int field = sender->FieldIndexByName(QStringLiteral("fimageindex"));
            if (field != -1)
                index = row->GetAsInteger(field);
        },
        nullptr, nullptr, false, true);
    grid->SetImages(icons);
    AddGridTitleColumn(grid, caption, QStringLiteral("FNAME"), Qt::AlignLeft, 150);
    AlignChild(grid, TAlign::alClient);
    return grid;
}

QString RowIdsText(TVTGrid* grid)
{
    QStringList ids;
    for (int i = 0; i < grid->RowCount(); ++i)
        ids << QString::number(grid->RowAt(i)->ID);
    return ids.join(QStringLiteral("\r\n"));
}

TVTGridDataClass* AppendAttrRow(TVTGrid* grid, int id, const QString& name, int imageIndex, const QString& keyField)
{
    TVTGridDataClass* row = grid->AppendRow(id);
    row->SetID(id);
    // These setters name no row, so they must come right after AppendRow.
    if (!keyField.isEmpty())
        grid->SetValueAsInteger(keyField, id);
    grid->SetValueAsString(QStringLiteral("FNAME"), name);
    grid->SetValueAsInteger(QStringLiteral("fimageindex"), imageIndex);
    grid->RefreshRow(row);
    return row;
}

} // namespace kv
