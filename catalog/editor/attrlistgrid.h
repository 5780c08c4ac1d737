#pragma once

// The one-column attribute and group lists of the attribute picker and the group editor.

#include "grid/uvtgrid.h"

namespace kv {

class TImageList;
class TNativeConnection;

// A grid named `name` on `parent` (filling it) loading in its own thread from the connection's
// database, one column bound to "FNAME"; each row shows the icon its "fimageindex" names, or
// `fixedIcon` in the first column when that is not -1.
TVTGrid* CreateAttrListGrid(TNativeConnection* connection, const QString& name, QWidget* parent,
                            const QString& caption, TImageList* icons, int fixedIcon, TVTGridGetSQL getSQL);

// The ids of the grid's rows in grid order, one per line, lines joined by CR LF.
QString RowIdsText(TVTGrid* grid);
// Appends a row with the id, name and icon index (fields the grid lacks are left alone).
TVTGridDataClass* AppendAttrRow(TVTGrid* grid, int id, const QString& name, int imageIndex = -1,
                                const QString& keyField = QString());

} // namespace kv
