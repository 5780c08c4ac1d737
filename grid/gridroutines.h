#pragma once

// The one factory of list grids and the routines that save a grid's layout and write its
// focused row back to (or delete it from) its table.

#include "app/data/guardedupdate.h"
#include "grid/uvtgrid.h"

#include <QIcon>

#include <functional>
#include <vector>

namespace kv {
class TImageList;
class TNativeConnection;
class TNativeQuery;
class TfBaseChildForm;

// The picture lists of the data module, which lives above the grids. The main window sets the
// source at start-up; while it is unset, or answers null lists, the grids go without them.
struct TGridImages {
    TImageList* Toolbar16 = nullptr;
    TImageList* LoadingImages = nullptr;
    TImageList* Icons16 = nullptr;     // the pictures cells show beside their text
    TImageList* CheckImages = nullptr; // the checked and mixed check boxes
    TImageList* Toolbar32 = nullptr;   // the large toolbar pictures
    int FirstUserIcon = 0;             // the first of Icons16 that the user's icon archive added
};
void SetGridImageSource(std::function<TGridImages()> source);
TGridImages GridImages();
// A picture of one of those lists as an icon; a null icon without the list or the picture.
QIcon ImageListIcon(TImageList* images, int index);
// A picture of the 16-pixel toolbar list; none while the program has not set the lists.
QIcon ToolbarIcon(int index);
} // namespace kv

// A grid in `parent` (a part of the window that builds it) with the program's look; the events
// given are connected with `parent` as their context, so they go with the window.
TVTGrid* CreateVTGrid(const QString& name, QWidget* parent, TOnVTGridCreateNativeQuery onCreateNativeQuery,
                      TVTGridGetSQL onGetSQL, TVTGridFocusChange onFocusChange, TVTGridNotifyEvent onDblClick,
                      TVTGridDataChange onChecked, TVTGridDataImageIndex onDataImageIndex,
                      TVTGridBeforeDataPaint onBeforeDataPaint, TVTGridAfterModify onAfterModifyData,
                      bool inlineEdit, bool autoSizeFirstColumn);

// The query factory of a grid that loads from the database: each load, which runs in the
// grid's thread, gets a query on an attachment of its own to the connection's database.
TOnVTGridCreateNativeQuery OwnAttachmentQueries(kv::TNativeConnection* connection);

TVTGridColumn* AddGridTitleColumn(TVTGrid* grid, const QString& caption, const QString& fieldName,
                                  Qt::Alignment alignment, int defaultWidth);
// The grid's column widths and search mode, under the keys the grid itself reads them from
// (its own prefix, with the view it shows): a saved layout is read back on the next opening.
void SaveGridLayout(TVTGrid* grid);
// The grid's column layout is saved when `form` closes, before anything is freed; a grid freed
// earlier is skipped.
void SaveGridLayoutOnClose(kv::TfBaseChildForm* form, TVTGrid* grid);
// Reloads the program's stored views from the global connection.
void LoadGridViews();

// Deletes the focused row's record (by the key field) and then the row; nothing without a
// focused row or when the grid has no such field. Database errors propagate.
void DeleteFocusedRowFromTable(kv::TNativeConnection* connection, TVTGrid* grid, const QString& table,
                               const QString& key);
// The list shows records of `table` keyed by `key`: a write or refusal of one of them that the
// program announces (app/data/recordchanges.h), from this window or another, re-reads its row at
// once (the list's refresh query, else the row's fields that are columns of the table, read on
// `connection`), and a record found deleted leaves the list. A row holding values the user typed
// and has not yet written is left to its writer. Once per grid; UpdateRowInTable sets it for the
// grid it writes.
void ListenToRecordChanges(TVTGrid* grid, kv::TNativeConnection* connection, const QString& table,
                           const QString& key = QStringLiteral("FID"));
// Re-reads the row of a record now, as an announcement does; false when the record is gone.
bool RereadRecordRow(TVTGrid* grid, kv::TNativeConnection* connection, TVTGridDataClass* row, const QString& table,
                     const QString& key);

// Writes what the user changed in a row back to its record through the guarded save: only the
// values that differ from those loaded, and none that another program changed since. A refused
// write (another program changed or deleted the row, the database refused the value) leaves the
// typed value in its cell and asks whether to reload the row or edit the value again; false then.
// `writable`: the columns the list may write (upper case); empty: every column of the table.
bool UpdateRowInTable(kv::TNativeConnection* connection, TVTGrid* grid, TVTGridDataClass* row, const QString& table,
                      const QString& key, const QStringList& writable = {});
bool UpdateFocusedRowInTable(kv::TNativeConnection* connection, TVTGrid* grid, const QString& table,
                             const QString& key);
// The row's changed values that are columns of the table (upper case; empty: no check), the key
// left out, with the values loaded and those now.
std::vector<kv::TGuardedColumn> ChangedRowColumns(TVTGrid* grid, const TVTGridDataClass* row, const QString& key,
                                                  const QStringList& tableColumns);

// Completes an attribute-list text from the grid's focused row (values in the fixed forms:
// numbers with ".", dates "dd.mm.yyyy"), or, without a grid, from the query's current row.
QString MergeAttrListFromRow(kv::TNativeConnection* connection, const QString& text, TVTGrid* grid,
                             kv::TNativeQuery* query);
// A row value in the fixed form of its kind; false when the row has no value at index.
bool RowValueFixedText(const TVTGridDataClass* row, int index, QString& text);
