/*
 * Connects grids to the database and to the windows that hold them. Grids are created here with
 * their handlers, images and saved widths. An edited row is written by comparing its stored values
 * with its typed ones and updating the table under a guard; a refused write leads to a dialog that
 * reloads the row, keeps the typed value or reopens the cell. In the other direction, a listener
 * owned by the grid takes announced record changes and rereads or removes rows, holding back while
 * the user has unsaved input. Both directions depend on the row's stored values being renewed
 * after a successful read or write.
 */
#include "grid/gridroutines.h"
#include "grid/vtgrideditlink.h"

#include "app/config/appfolders.h"
#include "app/data/guardedwrite.h"
#include "app/data/recordchanges.h"
#include "app/data/unativesqlfirebird.h"
#include "app/data/uvtgridviewport.h"
#include "app/config/inifile.h"
#include "app/routines.h"
#include "app/shownnumbers.h"
#include "app/tableroutines.h"
#include "app/uattrsetup.h"
#include "controls/fbasechildform.h"
#include "controls/htmldrawing.h"
#include "controls/udialoghtml.h"
#include "grid/vtgridcolumn.h"
#include "grid/vtgriddataclass.h"

#include <QHeaderView>
#include <QPixmap>
#include <QTimer>

namespace {
// The one holder of the image source. A static inside a function is constructed at its first use,
// so the source can be set at any point of start-up.
std::function<kv::TGridImages()>& GridImageSource()
{
    static std::function<kv::TGridImages()> source;
    return source;
}
} // namespace

// Gives an empty icon for a missing list or an index outside it, so callers need no check of their
// own: with 5 images, 0 to 4 are valid.
QIcon kv::ImageListIcon(TImageList* images, int index)
{
    if (!images || index < 0 || index >= images->Count())
        return QIcon();
    return QIcon(QPixmap::fromImage(images->Image(index)));
}

void kv::SetGridImageSource(std::function<TGridImages()> source)
{
    GridImageSource() = std::move(source);
}

// Asks the source on each call and keeps no copy. Until a source is set, the result is an empty
// set of images.
kv::TGridImages kv::GridImages()
{
    return GridImageSource() ? GridImageSource()() : TGridImages{};
}

QIcon kv::ToolbarIcon(int index)
{
    return ImageListIcon(GridImages().Toolbar16, index);
}

// Creates a grid inside `parent` with the handlers connected. Without a parent the grid itself
// serves as the context of the connections.
TVTGrid* CreateVTGrid(const QString& name, QWidget* parent, TOnVTGridCreateNativeQuery onCreateNativeQuery,
                      TVTGridGetSQL onGetSQL, TVTGridFocusChange onFocusChange, TVTGridNotifyEvent onDblClick,
                      TVTGridDataChange onChecked, TVTGridDataImageIndex onDataImageIndex,
                      TVTGridBeforeDataPaint onBeforeDataPaint, TVTGridAfterModify onAfterModifyData,
                      bool inlineEdit, bool autoSizeFirstColumn)
{
    auto* grid = new TVTGrid(parent);
    grid->SetConfigStore(kv::AppIni);
    grid->setObjectName(name);
    const kv::TGridImages images = kv::GridImages();
    if (images.LoadingImages)
        grid->SetTemplateImages(images.LoadingImages);
    grid->SetImages(images.Icons16);
    // The handlers call into the window that builds the grid into `parent`: a part of it, which
    // goes with it.
    const QObject* window = parent ? static_cast<QObject*>(parent) : grid;
    grid->OnCreateNativeQuery.Connect(window, std::move(onCreateNativeQuery));
    grid->OnGetSQL.Connect(window, std::move(onGetSQL));
    grid->OnFocusChange.Connect(window, std::move(onFocusChange));
    grid->OnDataImageIndex.Connect(window, std::move(onDataImageIndex));
    grid->OnBeforeDataPaint.Connect(window, std::move(onBeforeDataPaint));
    grid->OnAfterModifyData.Connect(window, std::move(onAfterModifyData));
    grid->OnDblClick.Connect(window, std::move(onDblClick));
    // The first column is to take the spare width, so the last one must not.
    if (autoSizeFirstColumn)
        grid->header()->setStretchLastSection(false);
    // Check boxes appear only when there is a handler for them. The test has to stand before the
    // move, which may leave the function empty.
    if (onChecked) {
        grid->SetCheckSupport(true);
        grid->SetCustomCheckImages(images.CheckImages);
        grid->OnChecked.Connect(window, std::move(onChecked));
    }
    grid->setFrameShape(QFrame::NoFrame);
    // Money reads one way in every list: the desktop's marks, grouping, two decimals.
    grid->SetFloatFormat(QStringLiteral("#,##0.00"));
    grid->SetMultilines(false);
    grid->SetInlineEdit(inlineEdit);
    // Remembered on the grid for AddGridTitleColumn, which adds the columns later and has no such
    // parameter.
    grid->setProperty("kvAutoSizeFirst", autoSizeFirstColumn);
    return grid;
}

// Returns a factory whose queries get the connection's parameters and not the connection itself.
// The parameters are read when a query is made, so the connection must still exist then. The new
// object is handed over through the raw pointer, and the caller becomes responsible for it.
TOnVTGridCreateNativeQuery OwnAttachmentQueries(kv::TNativeConnection* connection)
{
    return [connection](kv::TNativeQuery*& query) {
        auto* own = new kv::TNativeQueryFirebird();
        own->Params() = connection->Params();
        query = own;
    };
}

TVTGridColumn* AddGridTitleColumn(TVTGrid* grid, const QString& caption, const QString& fieldName,
                                  Qt::Alignment alignment, int defaultWidth)
{
    // One width key per grid for every column added this way: that of a "title" column.
    const int width = kv::ConfigReadInteger(
        QStringLiteral("tables/") + grid->objectName() + QStringLiteral("/column/title/width"), defaultWidth);
    TVTGridColumn* column = grid->AddColumn(caption, fieldName, alignment, width, false);
    // Clears the one bit that lets the column be dragged and leaves its other options as they are.
    column->SetOptions(column->Options() & ~coDraggable);
    // Stretching applies to the first column alone, and just in grids created with the automatic
    // first column. The width read above does not hold for it then, as a stretched section takes
    // the space that is left.
    if (grid->property("kvAutoSizeFirst").toBool() && column->Index() == 0)
        grid->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    return column;
}

// Writes the column widths and the search mode to the grid's own store, or to the application's
// when it has none; with neither, nothing is saved. The writes are bracketed by BeginUpdate and
// EndUpdate, so a way out added between them must still reach EndUpdate.
void SaveGridLayout(TVTGrid* grid)
{
    kv::TIniFile* store = grid->ConfigStore() ? grid->ConfigStore() : kv::AppIni;
    if (!store)
        return;
    const QString prefix = grid->GetConfigPrefix();
    store->BeginUpdate();
    for (TVTGridColumn* column : grid->Columns())
        store->WriteInteger(QStringLiteral("config"),
                            prefix + QStringLiteral("column/") + column->FieldName().toLower() + QStringLiteral("/width"),
                            column->Width());
    // Settings already saved are found under the key as it is spelled here; another spelling would
    // lose them.
    store->WriteInteger(QStringLiteral("config"), prefix + QStringLiteral("seachmode"), grid->SearchBeginLine() ? 1 : 0);
    store->EndUpdate();
}

// Registers the save and does not perform it: the widths are read when the callback runs, so they
// are those the user left behind.
void SaveGridLayoutOnClose(kv::TfBaseChildForm* form, TVTGrid* grid)
{
    form->SaveOnClose(grid, [grid] { SaveGridLayout(grid); });
}

void LoadGridViews()
{
    // Cleared first, so that views loaded earlier do not stay beside the ones read now.
    kv::VTGridViewports().Clear();
    kv::VTGridViewports().LoadFromDatabase(kv::AppConnection);
}

// Deletes the focused record from the table, then from the grid, then tells other lists. Without a
// focused row or a field named by the key, nothing happens.
void DeleteFocusedRowFromTable(kv::TNativeConnection* connection, TVTGrid* grid, const QString& table,
                               const QString& key)
{
    TVTGridDataClass* row = grid->FocusedRow();
    const int field = grid->FieldIndexByName(key);
    if (!row || field == -1)
        return;
    // Read while the row exists; the text is needed again after the row has left the grid.
    const QString keyText = row->GetAsString(field);
    auto query = kv::CreateNativeQuery(connection);
    // The table and key names become part of the statement and must be plain identifiers; the
    // key's value goes in as a parameter.
    query->SetSQL(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ") + key + QStringLiteral("=:") + key);
    query->SetParamString(0, keyText);
    // The table comes first: if the statement throws, the row is still in the grid.
    query->ExecSQL();
    grid->DeleteFocusedRow();
    // A change is announced by a whole number, so a key of "15" is announced and one of "A15" is
    // not. The row has left this grid by now, so the grid's own listener finds nothing to do.
    bool whole = false;
    const qint64 keyValue = keyText.toLongLong(&whole);
    if (whole)
        kv::AnnounceRecordChange(table, keyValue, kv::TRecordChange::Deleted);
}

namespace {

// The record's columns (its key alone when none is named) read by its key; null when it is gone.
std::unique_ptr<kv::TNativeQuery> OpenRecordColumns(kv::TNativeConnection* connection, const QString& table,
                                                   const QString& key, qint64 keyValue, const QStringList& names)
{
    auto query = kv::CreateNativeQuery(connection);
    // The columns are selected in the order of `names`, so field i of the query is names[i]; both
    // callers read the values by that position.
    query->SetSQL(QStringLiteral("SELECT ") + (names.isEmpty() ? key : names.join(QLatin1Char(',')))
                  + QStringLiteral(" FROM ") + table + QStringLiteral(" WHERE ") + key + QStringLiteral(" = :KEYVALUE"));
    query->SetParamIntegerByName(QStringLiteral("KEYVALUE"), keyValue);
    query->Open();
    if (query->Eof())
        return nullptr;
    return query;
}

// A row holds a value the user typed that is not yet written.
bool RowHoldsEdits(TVTGrid* grid, const TVTGridDataClass* row)
{
    for (int field = 0; field < grid->FieldCount(); ++field)
        if (row->StoredDiffers(field))
            return true;
    return false;
}

// Finds the row of a record. When the key is the grid's key field, or is not among its fields, the
// row ID serves as the key; otherwise the rows are searched one by one for the key's value. Null
// means that the list does not show the record.
TVTGridDataClass* RecordRow(TVTGrid* grid, const QString& key, qint64 keyValue)
{
    const int field = grid->FieldIndexByName(key);
    if (field == -1 || grid->GetField(field).IsKey)
        return grid->FindRowByID(int(keyValue));
    for (int node = 0; node < grid->RowCount(); ++node) {
        TVTGridDataClass* row = grid->RowAt(node);
        if (row && row->GetAsString(field).toLongLong() == keyValue)
            return row;
    }
    return nullptr;
}

// The grid's listener: a child of the grid, so it goes with it.
class TRecordRowListener : public QObject {
public:
    // Subscribes for as long as the listener lives: with `this` as the context, Qt drops the
    // connection when the listener is destroyed together with its grid.
    TRecordRowListener(TVTGrid* grid, kv::TNativeConnection* connection, const QString& table, const QString& key)
        : QObject(grid), m_grid(grid), m_connection(connection), m_table(table.toUpper()), m_key(key)
    {
        setObjectName(QStringLiteral("RecordChangesListener"));
        connect(kv::TRecordChanges::Instance(), &kv::TRecordChanges::RecordChanged, this,
                [this](const QString& table, qint64 key, kv::TRecordChange kind) {
                    if (table == m_table)
                        Take(key, kind);
                });
    }
    QString Table() const { return m_table; }

private:
    void Take(qint64 keyValue, kv::TRecordChange kind)
    {
        if (kind == kv::TRecordChange::TableChanged) {
            TakeWholesale();
            return;
        }
        // A load on its way reads the record itself; its rows and focus are not yet the user's place.
        if (!m_grid->DataLoaded())
            return;
        // Passed over when the list does not show the record, when the row holds unsaved values or
        // when a cell editor is open anywhere in the grid, so that typed input is not overwritten.
        TVTGridDataClass* row = RecordRow(m_grid, m_key, keyValue);
        if (!row || RowHoldsEdits(m_grid, row) || m_grid->GetEditControl())
            return;
        bool gone = kind == kv::TRecordChange::Deleted;
        // The user stays on the row and cell where they were, the view where it was; only a
        // focused row that goes hands the focus on.
        const TVTGrid::TPlace place = m_grid->Place();
        // A reread that finds no record also counts as a deletion, so the row goes even if the
        // announcement spoke of another kind of change.
        if (!gone) {
            try {
                gone = !RereadRecordRow(m_grid, m_connection, row, m_table, m_key);
            } catch (const std::exception&) {
                return; // the row stays as it was; the next change or load shows the record
            }
        }
        if (gone)
            m_grid->RemoveRow(row);
        // The place refers to its row by pointer, so it must not be restored when that very row
        // has just been removed.
        if (!gone || place.Row != row)
            m_grid->RestorePlace(place);
        m_grid->viewport()->update();
    }

    // Many records changed at once: the list reads all it shows again, the user's place kept. A
    // list with a typed value not yet written or a cell open waits until that is done.
    void TakeWholesale()
    {
        bool busy = m_grid->GetEditControl() != nullptr;
        for (int node = 0; node < m_grid->RowCount() && !busy; ++node)
            busy = m_grid->RowAt(node) && RowHoldsEdits(m_grid, m_grid->RowAt(node));
        if (busy) {
            // One retry timer at a time. When it fires it runs the whole check again, so the list
            // looks every 300 ms until the input is finished, however many announcements arrive in
            // between.
            if (!m_wholesaleWaits) {
                m_wholesaleWaits = true;
                QTimer::singleShot(kWholesaleRetryMs, this, [this] {
                    m_wholesaleWaits = false;
                    TakeWholesale();
                });
            }
            return;
        }
        // Announcements that come in a burst (a job's chunks) load once.
        if (m_wholesalePending)
            return;
        // A timer of 0 ms fires once control is back in the event loop. Ten announcements made
        // before that find the flag set and lead to one reload.
        m_wholesalePending = true;
        QTimer::singleShot(0, this, [this] {
            m_wholesalePending = false;
            m_grid->ReloadInPlace();
        });
    }

    static constexpr int kWholesaleRetryMs = 300;
    // True while a retry timer runs.
    bool m_wholesaleWaits = false;
    // True while a reload is queued but has not begun.
    bool m_wholesalePending = false;

    TVTGrid* m_grid;
    // Not owned; it has to stay valid for as long as the grid listens.
    kv::TNativeConnection* m_connection;
    QString m_table;
    QString m_key;
};

} // namespace

// May be called repeatedly: a grid gets one listener per table, whatever the letter case of the
// name. The key is not compared, so a second call for the same table with another key changes
// nothing.
void ListenToRecordChanges(TVTGrid* grid, kv::TNativeConnection* connection, const QString& table, const QString& key)
{
    if (!grid || table.isEmpty())
        return;
    for (QObject* child : grid->children())
        if (auto* listener = dynamic_cast<TRecordRowListener*>(child); listener && listener->Table() == table.toUpper())
            return;
    // The listener is a child of the grid, which deletes it, so the pointer need not be kept.
    new TRecordRowListener(grid, connection, table, key);
}

// Brings one row up to date with its record and returns false when the record is gone. Database
// errors leave as exceptions, which the listener catches. A list with a refresh query of its own
// uses that and skips the rest.
bool RereadRecordRow(TVTGrid* grid, kv::TNativeConnection* connection, TVTGridDataClass* row, const QString& table,
                     const QString& key)
{
    if (grid->OnRefreshNativeQuery)
        return grid->RefreshRow(row);
    // No query of the list's own: the fields that are columns of the table, read by the key.
    const QStringList columns = kv::TableColumnNames(connection, table);
    // Two parallel lists: with grid fields FID, FCALC and FNAME, of which the table lacks FCALC,
    // names holds FID and FNAME and fields holds 0 and 2, so query field 1 goes to grid field 2.
    QStringList names;
    std::vector<int> fields;
    for (int field = 0; field < grid->FieldCount(); ++field) {
        const QString name = grid->GetField(field).Name.toUpper();
        if (columns.contains(name)) {
            names << name;
            fields.push_back(field);
        }
    }
    const int keyField = grid->FieldIndexByName(key);
    const qint64 keyValue = keyField == -1 || grid->GetField(keyField).IsKey ? qint64(row->ID)
                                                                             : row->GetAsString(keyField).toLongLong();
    auto query = OpenRecordColumns(connection, table, key, keyValue, names);
    if (!query)
        return false;
    // With no column in common the query read just the key, which still shows that the record
    // exists.
    if (names.isEmpty())
        return true;
    grid->ChangeRow(row, [&] {
        for (int i = 0; i < int(fields.size()); ++i) {
            const int field = fields[size_t(i)];
            switch (grid->GetField(field).FieldType) {
            case ftInteger: row->SetAsInteger(field, query->GetFieldInteger(i)); break;
            case ftFloat:
            case ftDateTime: row->SetAsFloat(field, query->GetFieldFloat(i)); break;
            default: row->SetAsString(field, query->GetFieldString(i)); break;
            }
        }
        // Makes the values just read the stored ones; otherwise they would count as the user's
        // unsaved edits and be written back.
        row->AcceptValues();
        row->Modified = false;
    });
    return true;
}

// Collects what a save has to write: for each changed field the value once read, which the guarded
// update checks against, and the value to write. An empty `tableColumns` means that the fields are
// not filtered by the table.
std::vector<kv::TGuardedColumn> ChangedRowColumns(TVTGrid* grid, const TVTGridDataClass* row, const QString& key,
                                                  const QStringList& tableColumns)
{
    std::vector<kv::TGuardedColumn> columns;
    for (int field = 0; field < grid->FieldCount(); ++field) {
        const QString name = grid->GetField(field).Name;
        // A field the table lacks (calculated, joined) is not written, nor the key.
        if (name.compare(key, Qt::CaseInsensitive) == 0
            || (!tableColumns.isEmpty() && !tableColumns.contains(name.toUpper())) || !row->StoredDiffers(field))
            continue;
        kv::TGuardedColumn column;
        column.Column = name;
        // The field name stands in as the caption unless a shown column has a title for it; the
        // caption is what the user sees in a conflict message.
        column.Caption = name;
        for (TVTGridColumn* shown : grid->Columns())
            if (shown->FieldName().compare(name, Qt::CaseInsensitive) == 0 && !shown->Text().isEmpty())
                column.Caption = shown->Text();
        // The kind fixes the type of both values. ReadStoredColumns goes by the same kind, so that
        // what it reads can be compared with Read.
        switch (grid->GetField(field).FieldType) {
        case ftInteger:
            column.Kind = kv::TGuardKind::Integer;
            column.Read = qint64(row->GetStoredAsInteger(field));
            column.Value = qint64(row->GetAsInteger(field));
            break;
        case ftFloat:
        case ftDateTime:
            column.Kind = kv::TGuardKind::Float;
            column.Read = row->GetStoredAsFloat(field);
            column.Value = row->GetAsFloat(field);
            break;
        default:
            column.Kind = kv::TGuardKind::Text;
            column.Read = row->GetStoredAsString(field);
            column.Value = row->GetAsString(field);
            break;
        }
        columns.push_back(column);
    }
    return columns;
}

namespace {

// What the table holds now of the columns, read after a refused write; false when the row is gone.
bool ReadStoredColumns(kv::TNativeConnection* connection, const QString& table, const QString& key, qint64 keyValue,
                       const std::vector<kv::TGuardedColumn>& columns, QVariantList& values)
{
    QStringList names;
    for (const kv::TGuardedColumn& column : columns)
        names << column.Column;
    auto query = OpenRecordColumns(connection, table, key, keyValue, names);
    if (!query)
        return false;
    // Values are appended in column order, so values[i] belongs to columns[i]. CellWriteRefused
    // compares the two sizes to tell whether the read was complete.
    for (int i = 0; i < int(columns.size()); ++i) {
        // A null number is returned as zero, while a null text stays an empty string.
        const bool null = query->GetFieldString(i).isEmpty();
        switch (columns[size_t(i)].Kind) {
        case kv::TGuardKind::Text: values << query->GetFieldString(i); break;
        case kv::TGuardKind::Integer: values << (null ? qint64(0) : qint64(query->GetFieldInteger(i))); break;
        default: values << (null ? 0.0 : query->GetFieldFloat(i)); break;
        }
    }
    return true;
}

// A value the table holds now, as the list's cells show it: a number with the column's marks and
// decimals, a date in our dotted form.
QString ShownStoredValue(TVTGrid* grid, const kv::TGuardedColumn& column, const QVariant& value)
{
    if (column.Kind == kv::TGuardKind::Text)
        return value.toString();
    if (column.Kind == kv::TGuardKind::Integer)
        return QString::number(value.toLongLong());
    // Dates travel as Float values, so the kind alone cannot tell them from numbers; the grid's
    // field type decides.
    const int field = grid->FieldIndexByName(column.Column);
    if (field != -1 && grid->GetField(field).FieldType == ftDateTime)
        return kv::DateToStrDotted(value.toDouble());
    for (TVTGridColumn* shown : grid->Columns())
        if (shown->FieldName().compare(column.Column, Qt::CaseInsensitive) == 0)
            return shown->NumberText(value.toDouble());
    // Used when the field has no visible column whose number format could be borrowed.
    return kv::ShownNumberText(value.toDouble());
}

// A refused cell write: the typed value stays in its cell while the user reads why and chooses
// to reload the row from the table or to edit the value again.
void CellWriteRefused(kv::TNativeConnection* connection, TVTGrid* grid, TVTGridDataClass* row, const QString& table,
                      const QString& key, qint64 keyValue, const std::vector<kv::TGuardedColumn>& columns,
                      const std::exception& failure)
{
    grid->NoteRefusedEdit();
    // Whatever the answer, the user stays on the row and cell where they typed, the view where it
    // was; only a row reloaded as deleted hands the focus on.
    const TVTGrid::TPlace place = grid->Place();
    // Stays empty when the record is gone or cannot be read. The size checks below then keep
    // missing values from being used.
    QVariantList stored;
    bool gone = false;
    try {
        gone = !ReadStoredColumns(connection, table, key, keyValue, columns, stored);
    } catch (const std::exception&) {
        stored.clear(); // the refusal is said all the same; the row is not re-read
    }
    QString reason;
    // A deleted row is the first explanation, whatever the failure was. Next comes a conflict,
    // which names just the columns whose stored value differs from the one read; anything else is
    // told from the exception itself.
    if (gone) {
        reason = QString::fromUtf16(kv::sCellRowDeleted);
    } else if (dynamic_cast<const kv::EEditConflict*>(&failure) && stored.size() == int(columns.size())) {
        QStringList changed;
        for (size_t i = 0; i < columns.size(); ++i)
            if (!kv::SameGuardedValue(columns[i].Kind, stored[int(i)], columns[i].Read))
                changed << QStringLiteral("«%1» — «%2»").arg(columns[i].Caption,
                                                             ShownStoredValue(grid, columns[i], stored[int(i)]));
        reason = QString::fromUtf16(kv::sCellEditConflict).arg(changed.join(QStringLiteral(", ")));
    } else {
        reason = kv::SaveRefusalText(failure, QStringLiteral("Введённое значение не сохранено и осталось в ячейке."));
    }
    // The reason is plain text and the message is HTML, so the reason is escaped before the line
    // breaks are added.
    const int answer = kv::HtmlMsgQuestion(reason.toHtmlEscaped() + QStringLiteral("<br><br>")
                                           + QString::fromUtf16(kv::sCellRefusedChoice).toHtmlEscaped());
    if (answer == kv::TfDialogHtml::ResultYes) {
        if (gone) {
            // A place that points to the row being removed is replaced by one without a row, which
            // keeps the scroll position.
            TVTGrid::TPlace away = place;
            if (away.Row == row)
                away = {nullptr, -1, -1, place.Horizontal, place.Vertical};
            grid->RemoveRow(row);
            grid->RestorePlace(away);
        } else if (stored.size() == int(columns.size())) {
            for (size_t i = 0; i < columns.size(); ++i) {
                const int field = grid->FieldIndexByName(columns[i].Column);
                if (columns[i].Kind == kv::TGuardKind::Text)
                    row->SetAsString(field, stored[int(i)].toString());
                else if (columns[i].Kind == kv::TGuardKind::Integer)
                    row->SetAsInteger(field, std::int32_t(stored[int(i)].toLongLong()));
                else
                    row->SetAsFloat(field, stored[int(i)].toDouble());
            }
            // After the reload the row has no unsaved values left, so it will not be offered for
            // writing again.
            row->AcceptValues();
            grid->RestorePlace(place);
        }
        grid->viewport()->update();
        return;
    }
    // An answer other than yes or no leaves the typed value in its cell, still unsaved.
    if (answer != kv::TfDialogHtml::ResultNo) {
        grid->RestorePlace(place);
        return;
    }
    // Edited again, the value is written over what the user has now been shown. The cell edited
    // shows what is stored while its editor holds the typed value: Escape leaves no unsaved value
    // in the list.
    const int column = grid->FocusedColumnIndex();
    const int editedField = grid->FieldIndexOfColumn(column);
    // Taken before the loop below puts the stored value into this cell; the reopened editor starts
    // from this text.
    const QString typed = grid->GetCellText(row, column);
    if (!gone && stored.size() == int(columns.size()))
        for (size_t i = 0; i < columns.size(); ++i) {
            // The stored value becomes the new basis for comparison. If 10 was read, the table now
            // holds 12 and the user typed 15, the cell shows 12, the editor holds 15, and the next
            // save expects 12.
            const int field = grid->FieldIndexByName(columns[i].Column);
            const bool text = columns[i].Kind == kv::TGuardKind::Text;
            if (text)
                row->SetStoredAsString(field, stored[int(i)].toString());
            else
                row->SetStoredAsNumber(field, stored[int(i)].toDouble());
            // Other changed fields keep their typed values; they have no editor that would hold
            // them.
            if (field != editedField)
                continue;
            // Showing the stored value is not an edit by the user, so the row's flag is put back
            // as it was.
            const bool wasModified = row->Modified;
            if (text)
                row->SetAsString(field, stored[int(i)].toString());
            else if (columns[i].Kind == kv::TGuardKind::Integer)
                row->SetAsInteger(field, std::int32_t(stored[int(i)].toLongLong()));
            else
                row->SetAsFloat(field, stored[int(i)].toDouble());
            row->Modified = wasModified;
        }
    grid->viewport()->update();
    // Opened once the edit that failed has ended. (A list keyed by another column than FID has
    // no row keys: the row is known by itself.)
    ReopenCellLater(grid, row, column, typed);
}

} // namespace

// Saves one row's changes. True means that nothing is left to write, also when there was no row or
// no change; false means that the write was refused and the user has already been asked what to
// do.
bool UpdateRowInTable(kv::TNativeConnection* connection, TVTGrid* grid, TVTGridDataClass* row, const QString& table,
                      const QString& key, const QStringList& writable)
{
    grid->SetModified(false);
    if (!row)
        return true;
    // The caller's list of writable columns replaces the table's own, which narrows what may be
    // written.
    const std::vector<kv::TGuardedColumn> columns =
        ChangedRowColumns(grid, row, key, writable.isEmpty() ? kv::TableColumnNames(connection, table) : writable);
    if (columns.empty())
        return true;
    const int keyField = grid->FieldIndexByName(key);
    const qint64 keyValue = keyField == -1 ? qint64(row->ID) : row->GetAsString(keyField).toLongLong();
    // Harmless on repeated saves, since a listener already present for the table is kept.
    ListenToRecordChanges(grid, connection, table, key);
    try {
        kv::GuardedUpdate(connection, table, key, keyValue, columns);
    } catch (const std::exception& failure) {
        CellWriteRefused(connection, grid, row, table, key, keyValue, columns, failure);
        return false;
    }
    // Reached after a successful update alone, so a refused value goes on differing from the
    // stored one and can be saved later.
    row->AcceptValues();
    return true;
}

bool UpdateFocusedRowInTable(kv::TNativeConnection* connection, TVTGrid* grid, const QString& table,
                             const QString& key)
{
    return UpdateRowInTable(connection, grid, grid->FocusedRow(), table, key);
}

// Writes a field as text in a form fit for substitution, not for display. It returns false and
// leaves `text` untouched when there is no row, the index is negative or the row has no such
// value.
bool RowValueFixedText(const TVTGridDataClass* row, int index, QString& text)
{
    TVTGridData_Field value;
    if (!row || index < 0 || !row->GetValue(index, value))
        return false;
    switch (value.Kind) {
    case ftFloat: text = kv::FloatToStrPoint(value.Float); break;
    case ftInteger: text = QString::number(value.Integer); break;
    case ftDateTime:
        // Zero means midnight for a time but no date for a date, so a date of 0 becomes an empty
        // text while a time of 0 is written out.
        if (value.DateKind == vdkTime)
            text = kv::TimeToStrHMS(value.Float);
        else
            text = value.Float == 0 ? QString() : kv::DateToStrDotted(value.Float);
        break;
    default: text = row->GetAsString(index); break;
    }
    return true;
}

// Picks where the attribute values come from: the query when there is no grid, nothing when the
// grid has no focused row, and the focused row otherwise.
QString MergeAttrListFromRow(kv::TNativeConnection* connection, const QString& text, TVTGrid* grid,
                             kv::TNativeQuery* query)
{
    if (!grid)
        return kv::MergeAttrListFromRow(connection, text, query);
    TVTGridDataClass* row = grid->FocusedRow();
    if (!row)
        return kv::MergeAttrListFromRow(connection, text, kv::TAttrRowValue());
    // A name that is not a field of the grid gives index -1, for which RowValueFixedText returns
    // false.
    return kv::MergeAttrListFromRow(connection, text, [grid, row](const QString& name, QString& value) {
        return RowValueFixedText(row, grid->FieldIndexByName(name), value);
    });
}
