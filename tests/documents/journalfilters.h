#pragma once

// The column filters of a journal as the user reaches them: a column's field in the filter bar
// and the rows the filters leave shown.

#include "controls/ueditbtnex.h"
#include "documents/journal/fbasejournalform.h"
#include "grid/uvtgrid.h"
#include "grid/uvtgridfilterpanel.h"
#include "grid/vtgridcolumn.h"

#include <set>

namespace kvtest {

// The filter field over the column of `field`; nullptr when the grid shows no such column.
inline kv::TEditButtonEx* ColumnFilterField(kv::TfBaseJournalForm* journal, const QString& field)
{
    for (TVTGridColumn* column : journal->Grid()->Columns())
        if (column->FieldName().compare(field, Qt::CaseInsensitive) == 0) {
            column->GetHeaderControl();
            return journal->FilterBar()->FilterField(column->Index());
        }
    return nullptr;
}

// The ids of the rows the filters leave shown.
inline std::set<int> ShownRowIds(TVTGrid* grid)
{
    std::set<int> ids;
    for (int i = 0; i < grid->RowCount(); ++i)
        if (grid->IsRowVisible(grid->RowAt(i)))
            ids.insert(grid->RowAt(i)->ID);
    return ids;
}

} // namespace kvtest
