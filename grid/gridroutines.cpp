#include "grid/gridroutines.h"

#include "app/config/appfolders.h"
#include "app/data/unativesqlfirebird.h"
#include "app/data/uvtgridviewport.h"
#include "app/config/inifile.h"
#include "app/routines.h"
#include "app/tableroutines.h"
#include "app/uattrsetup.h"
#include "controls/fbasechildform.h"
#include "controls/htmldrawing.h"
#include "grid/vtgridcolumn.h"
#include "grid/vtgriddataclass.h"

#include <QHeaderView>
#include <QPixmap>

namespace {
std::function<kv::TGridImages()>& GridImageSource()
{
    static std::function<kv::TGridImages()> source;
    return source;
}
} // namespace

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

kv::TGridImages kv::GridImages()
{
    return GridImageSource() ? GridImageSource()() : TGridImages{};
}

QIcon kv::ToolbarIcon(int index)
{
    return ImageListIcon(GridImages().Toolbar16, index);
}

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
    grid->OnCreateNativeQuery = std::move(onCreateNativeQuery);
    grid->OnGetSQL = std::move(onGetSQL);
    grid->OnFocusChange = std::move(onFocusChange);
    grid->OnDataImageIndex = std::move(onDataImageIndex);
    grid->OnBeforeDataPaint = std::move(onBeforeDataPaint);
    grid->OnAfterModifyData = std::move(onAfterModifyData);
    grid->OnDblClick = std::move(onDblClick);
    if (autoSizeFirstColumn)
        grid->header()->setStretchLastSection(false);
    if (onChecked) {
        grid->SetCheckSupport(true);
        grid->SetCustomCheckImages(images.CheckImages);
        grid->OnChecked = std::move(onChecked);
    }
    grid->setFrameShape(QFrame::NoFrame);
    // Money reads one way in every list: the desktop's marks, grouping, two decimals.
    grid->SetFloatFormat(QStringLiteral("#,##0.00"));
    grid->SetMultilines(false);
    grid->SetInlineEdit(inlineEdit);
    grid->setProperty("kvAutoSizeFirst", autoSizeFirstColumn);
    return grid;
}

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
    column->SetOptions(column->Options() & ~coDraggable);
    if (grid->property("kvAutoSizeFirst").toBool() && column->Index() == 0)
        grid->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    return column;
}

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
    store->WriteInteger(QStringLiteral("config"), prefix + QStringLiteral("seachmode"), grid->SearchBeginLine() ? 1 : 0);
    store->EndUpdate();
}

void SaveGridLayoutOnClose(kv::TfBaseChildForm* form, TVTGrid* grid)
{
    form->SaveOnClose(grid, [grid] { SaveGridLayout(grid); });
}

void LoadGridViews()
{
    kv::VTGridViewports().Clear();
    kv::VTGridViewports().LoadFromDatabase(kv::AppConnection);
}

// Fills every parameter of the statement named like a loaded field with the row's value.
static void SetParamsFromRow(kv::TNativeQuery& query, TVTGrid* grid, const TVTGridDataClass* row)
{
    const QStringList names = query.GetParamNames();
    for (int i = 0; i < names.size(); ++i) {
        const int field = grid->FieldIndexByName(names[i]);
        if (field != -1)
            query.SetParamString(i, row->GetAsString(field));
    }
}

void DeleteFocusedRowFromTable(kv::TNativeConnection* connection, TVTGrid* grid, const QString& table,
                               const QString& key)
{
    TVTGridDataClass* row = grid->FocusedRow();
    const int field = grid->FieldIndexByName(key);
    if (!row || field == -1)
        return;
    auto query = kv::CreateNativeQuery(connection);
    query->SetSQL(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ") + key + QStringLiteral("=:") + key);
    query->SetParamString(0, row->GetAsString(field));
    query->ExecSQL();
    grid->DeleteFocusedRow();
}

QString BuildRowUpdateSQL(TVTGrid* grid, const TVTGridDataClass* row, const QString& table, const QString& key,
                          const QStringList& tableColumns)
{
    QStringList items;
    for (TVTGridColumn* column : grid->Columns()) {
        const QString name = column->FieldName();
        const int field = grid->FieldIndexByName(name);
        // A column the table lacks (calculated, joined) or one without loaded data is not
        // written: the statement would fail or store NULL over the record's value.
        if (field == -1 || (!tableColumns.isEmpty() && !tableColumns.contains(name.toUpper())))
            continue;
        QString value;
        switch (grid->GetField(field).FieldType) {
        case ftInteger: value = QString::number(row->GetAsInteger(field)); break;
        case ftFloat: value = kv::FloatToStrPoint(row->GetAsFloat(field)); break;
        default: value = QLatin1Char(':') + name; break;
        }
        items << name + QLatin1Char('=') + value;
    }
    if (items.isEmpty())
        return {};
    return QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + items.join(QStringLiteral(", "))
           + QStringLiteral(" WHERE ") + key + QStringLiteral("=:") + key;
}

void UpdateFocusedRowInTable(kv::TNativeConnection* connection, TVTGrid* grid, const QString& table,
                             const QString& key)
{
    TVTGridDataClass* row = grid->FocusedRow();
    if (!row)
        return;
    const QString sql = BuildRowUpdateSQL(grid, row, table, key, kv::TableColumnNames(connection, table));
    if (sql.isEmpty())
        return;
    auto query = kv::CreateNativeQuery(connection);
    query->SetSQL(sql);
    SetParamsFromRow(*query, grid, row);
    query->ExecSQL();
    grid->SetModified(false);
}

bool RowValueFixedText(const TVTGridDataClass* row, int index, QString& text)
{
    TVTGridData_Field value;
    if (!row || index < 0 || !row->GetValue(index, value))
        return false;
    switch (value.Kind) {
    case ftFloat: text = kv::FloatToStrPoint(value.Float); break;
    case ftInteger: text = QString::number(value.Integer); break;
    case ftDateTime:
        if (value.DateKind == vdkTime)
            text = kv::TimeToStrHMS(value.Float);
        else
            text = value.Float == 0 ? QString() : kv::DateToStrDotted(value.Float);
        break;
    default: text = row->GetAsString(index); break;
    }
    return true;
}

QString MergeAttrListFromRow(kv::TNativeConnection* connection, const QString& text, TVTGrid* grid,
                             kv::TNativeQuery* query)
{
    if (!grid)
        return kv::MergeAttrListFromRow(connection, text, query);
    TVTGridDataClass* row = grid->FocusedRow();
    if (!row)
        return kv::MergeAttrListFromRow(connection, text, kv::TAttrRowValue());
    return kv::MergeAttrListFromRow(connection, text, [grid, row](const QString& name, QString& value) {
        return RowValueFixedText(row, grid->FieldIndexByName(name), value);
    });
}
