/*
 * Feeds grids through callbacks: a load asks for a query object, or for the SQL text to run, and
 * the after-load handlers then build columns or set check marks. Grid events go on to the plug-in
 * as named reports. Since queries are made and read in the loading thread, the SELECT text and the
 * pending sections are each guarded by a mutex. Texts, sections and checked ids are stored first
 * and show up in the grid only with the next load.
 */
#include "plugins/host/forms/plugingrids.h"

#include "app/config/applicationuser.h"
#include "app/config/appfolders.h"
#include "app/data/unativesqlfirebird.h"
#include "app/data/uvtgridviewport.h"
#include "app/routines.h"
#include "app/uattrsetup.h"
#include "catalog/data/udbproducts.h"
#include "catalog/editor/uformproductedit.h"
#include "controls/alignlayout.h"
#include "grid/gridroutines.h"
#include "grid/uvtgridfilterpanel.h"
#include "grid/vtgridcolumn.h"
#include "grid/vtgriddataclass.h"

#include <QHeaderView>
#include <QMenu>
#include <QMutexLocker>
#include <QPointer>

namespace kv {

void plugins::TNativeQuerySettingsList::Add(int id, int kind, const QString& title)
{
    // The indent becomes part of the stored title: "Color" with kind 1 is kept as three spaces and
    // "Color". Copies taken through Items() already carry it, and the vector constructor adds
    // none.
    m_items.push_back({id, kind, kind == 1 ? QStringLiteral("   ") + title : title});
}

QString plugins::TNativeQuerySettingsList::GetFieldName(int index)
{
    // The order here fixes the field indexes: 0 is the id, 1 the title, 2 the kind. GetFieldKind,
    // GetFieldString, GetFieldInteger and the count of 3 must stay in step with it.
    static const char* const names[] = {"_id", "title", "type"};
    return index >= 0 && index < 3 ? QLatin1String(names[index]) : QString();
}

QString plugins::TNativeQuerySettingsList::GetFieldString(int index)
{
    // An empty list is at its end from the start, so this test also keeps m_position from indexing
    // outside m_items.
    if (GetEof())
        return {};
    const plugins::TSettingItem& item = m_items[size_t(m_position)];
    // Fields other than the title are the integer value as text, so kind 1 reads "1" and an
    // unknown index reads "0".
    return index == 1 ? item.Title : QString::number(GetFieldInteger(index));
}

int plugins::TNativeQuerySettingsList::GetFieldInteger(int index)
{
    if (GetEof())
        return 0;
    const plugins::TSettingItem& item = m_items[size_t(m_position)];
    return index == 0 ? item.ID : index == 2 ? item.Kind : 0;
}

void plugins::TNativeQuerySettingsList::Close()
{
    // Open() does nothing, so a closed list has no records until Add() supplies new ones.
    m_items.clear();
    m_position = 0;
}

TkvpDataGrid::TkvpDataGrid(QWidget* owner) : TVTGrid(owner)
{
    // the column layout is stored under the grid's name, so a plug-in's name is kept
    setProperty("kvKeepsName", true);
    SetConfigStore(AppIni);
    const TGridImages images = GridImages();
    if (images.LoadingImages)
        SetTemplateImages(images.LoadingImages);
    SetImages(images.Icons16);
    setFrameShape(QFrame::NoFrame);
    SetFilterSupport(false);
    SetDelayOpen(true);
    OnCreateNativeQuery.Connect(this, OwnAttachmentQueries(AppConnection));
    // The text is fetched anew through the locking getter when the grid asks for it, so a SELECT
    // set after construction is used by the next load.
    OnGetSQL.Connect(this, [this](TVTGrid*, QString& sql) { sql = SelectSQL(); });
    OnFocusChange.Connect(this, [this](TVTGrid*, TVTGridDataClass*, int) { Report(QStringLiteral("AfterScroll")); });
    OnAfterDataLoad.Connect(this, [this](TVTGrid*) {
        // a SELECT without a stored view still shows its columns, those of this load's fields
        if (VTGridViewports().IndexOfID(IDViewPort()) < 0 && (ColumnCount() == 0 || m_columnsFromFields)) {
            ClearColumns();
            CreateColumnsFromFields();
            m_columnsFromFields = true;
            // The field getters answer from the focused row, so one is focused before AfterLoad is
            // reported.
            if (!FocusedRow() && RowCount() > 0)
                FocusRow(RowAt(0), false);
        }
        Report(QStringLiteral("AfterLoad"));
    });
    OnDblClick.Connect(this, [](TVTGrid*) {});
    OnUTF8KeyPress.Connect(this, [](TVTGrid*, QString&) {});
}

TkvpDataGrid::~TkvpDataGrid()
{
    // the bar's strips are the grid's children; it goes first
    m_filter.reset();
}

QString TkvpDataGrid::SelectSQL() const
{
    // The returned copy is made before the lock is released, so the caller never shares
    // m_selectSQL itself with a writer.
    QMutexLocker lock(&m_sqlLock);
    return m_selectSQL;
}

void TkvpDataGrid::SetSelectSQL(const QString& sql)
{
    QMutexLocker lock(&m_sqlLock);
    if (sql != m_selectSQL)
        m_selectSQL = sql;
}

void TkvpDataGrid::ExecuteLoad()
{
    // The bar is built at the first load that finds FilterMode set, and the same bar serves later
    // loads.
    if (m_filterMode && !m_filter)
        m_filter = std::make_unique<TVTGridTopFilter>(this, GridImages().Toolbar16);
    LoadData(-1);
}

QString TkvpDataGrid::GetFieldValueAsString(const QString& fieldName)
{
    return FocusedRow() ? GetValueAsString(fieldName) : QString();
}

int TkvpDataGrid::GetFieldValueAsInteger(const QString& fieldName)
{
    // A result of 0 can mean either a stored zero or no focused row.
    return FocusedRow() ? GetValueAsInteger(fieldName) : 0;
}

void TkvpDataGrid::SetFieldValueAsString(const QString& fieldName, const QString& value)
{
    SetValueAsString(fieldName, value);
}

void TkvpDataGrid::SetViewPortByName(const QString& name)
{
    const int index = VTGridViewports().IndexOfName(name);
    // An unknown name leaves the current view as it is.
    if (index >= 0)
        SetIDViewPort(VTGridViewports().GetItem(index)->ID);
}

TkvpGridProducts::TkvpGridProducts(QWidget* owner) : TkvpDataGrid(owner)
{
    SetFilterSupport(true);
    SetSortSupport(true);
    OnDblClick.Connect(this, [this](TVTGrid*) { EditProduct(); });
    OnUTF8KeyPress.Connect(this, [this](TVTGrid*, QString& key) {
        if (key == QLatin1String("\r"))
            EditProduct();
    });
    QString sql;
    // Only the text is prepared here; rows arrive with ExecuteLoad(), and the SelectSQL property
    // can still replace the text before that.
    BuildProductSelectSQL(sql, AppConnection, -1, false, false, false, QString(), QString());
    SetSelectSQL(sql);
}

void TkvpGridProducts::EditProduct()
{
    // Enter and double click can come before a load or on an empty list, so a focused row is
    // required before the right is checked and its ID is used.
    if (!DataLoaded() || RowCount() == 0 || !FocusedRow())
        return;
    if (!AppUser().HasRight(QStringLiteral("catalog_products"), rmView, true))
        return;
    OpenProductEditor(AppConnection, this, FocusedRow()->ID, 0);
}

namespace {

// Opens a second attachment with the parameters of AppConnection, leaving the shared connection
// out of the grid's thread.
struct TOwnConnection {
    TOwnConnection()
    {
        own.Params() = AppConnection->Params();
        own.Connect();
    }
    TNativeConnectionFirebird own;
};

// The attribute definitions read on a connection of their own, closed with them.
class TOwnAttrSetupList : private TOwnConnection, public TNativeQueryAttrSetuplist {
public:
    // Bases are built in the order declared, so own is already connected when its address is
    // passed on. They are destroyed in reverse, so the list goes before its connection; swapping
    // the bases would break both.
    TOwnAttrSetupList() : TNativeQueryAttrSetuplist(&own) {}
};

} // namespace

TkvpAttrListPanel::TkvpAttrListPanel(QWidget* owner) : TKVBorderPanel(owner)
{
    auto* menu = new QMenu(this);
    m_grid = CreateVTGrid(
        QStringLiteral("cpappattrlist"), this,
        [](TNativeQuery*& query) {
            // the definitions are read in the grid's thread: on an attachment of its own
            auto* list = new TOwnAttrSetupList();
            list->SetHideCartAndSeo(true);
            query = list;
        },
        nullptr, nullptr, nullptr, nullptr,
        [](TVTGrid*, TVTGridDataClass* row, int column, int& index, TImageList*&) {
            // Only the first column takes its image index from field 3; elsewhere the index stays
            // as the grid passed it.
            if (column == 0)
                index = row->GetAsInteger(3);
        },
        nullptr, nullptr, false, false);
    AddGridTitleColumn(m_grid, QStringLiteral("Наименование"), QStringLiteral("title"), Qt::AlignLeft, 200);
    AddGridTitleColumn(m_grid, QStringLiteral("Описание"), QStringLiteral("description"), Qt::AlignLeft, 200);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, menu,
            [menu](const QPoint&) { menu->popup(QCursor::pos()); });
    m_grid->SetCheckSupport(true);
    m_grid->SetCustomCheckImages(GridImages().CheckImages);
    AlignChild(m_grid, TAlign::alClient);
    m_filter = std::make_unique<TVTGridTopFilter>(m_grid, GridImages().Toolbar16);
    m_grid->SetImages(GridImages().Icons16);
    // Check states belong to rows, so they are set again after each load.
    m_grid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { ApplyChecks(); });
}

// The filter bar works on m_grid, so it is freed here, before the QWidget destructor deletes the
// child grid.
TkvpAttrListPanel::~TkvpAttrListPanel() { m_filter.reset(); }

void TkvpAttrListPanel::ApplyChecks()
{
    // Null means no list was ever set, and the rows keep their states. Once a list is set, rows
    // missing from it are unchecked.
    if (!m_checked)
        return;
    m_grid->setUpdatesEnabled(false);
    for (int i = 0; i < m_grid->RowCount(); ++i) {
        TVTGridDataClass* row = m_grid->RowAt(i);
        // Ids are compared as text: with the list "3,7" the row whose field 0 is 7 gives "7" and
        // is checked.
        const bool on = m_checked->contains(QString::number(row->GetAsInteger(0)));
        m_grid->SetCheckState(row, on ? Qt::Checked : Qt::Unchecked);
    }
    m_grid->setUpdatesEnabled(true);
}

QString TkvpAttrListPanel::CheckedList() const
{
    // The answer comes from the rows as they stand, including the user's own clicks, and not from
    // m_checked.
    QStringList ids;
    for (int i = 0; i < m_grid->RowCount(); ++i) {
        TVTGridDataClass* row = m_grid->RowAt(i);
        if (m_grid->GetCheckState(row) == Qt::Checked)
            ids << QString::number(row->GetAsInteger(0));
    }
    return ListToDelimitedText(ids, u',');
}

void TkvpAttrListPanel::SetCheckedList(const QString& text)
{
    const QStringList items = DelimitedTextToList(text, u',');
    // Nothing changes in the grid yet; ApplyChecks() uses the set after the next load, so set the
    // list before calling Execute().
    m_checked = std::make_unique<QSet<QString>>(items.begin(), items.end());
}

void TkvpAttrListPanel::Execute()
{
    m_grid->ClearData();
    m_grid->LoadData(-1);
}

TkvpSectionList::TkvpSectionList(QWidget* owner) : QFrame(owner)
{
    setFrameShape(QFrame::NoFrame);
    m_grid = CreateVTGrid(
        QStringLiteral("cpappsettingslist"), this,
        [this](TNativeQuery*& query) {
            QMutexLocker lock(&m_pendingLock);
            query = new plugins::TNativeQuerySettingsList(std::move(m_pending));
            // A moved-from vector has unspecified contents, so it is emptied explicitly.
            m_pending.clear();
        },
        nullptr, [this](TVTGrid*, TVTGridDataClass* row, int) { FocusChanged(row); }, nullptr, nullptr,
        [](TVTGrid*, TVTGridDataClass* row, int, int& index, TImageList*& images) {
            const int kind = row->GetAsInteger(2);
            images = GridImages().Toolbar16;
            index = kind == 0 ? 34 : kind == 1 ? 35 : -1;
        },
        nullptr, nullptr, false, true);
    m_grid->SetImages(GridImages().Toolbar16);
    m_grid->header()->hide();
    m_grid->SetGridLines(false, false);
    TVTGridColumn* column = AddGridTitleColumn(m_grid, QString(), QStringLiteral("title"), Qt::AlignLeft, 250);
    // The markup depends on the kind: titles of kind 0 are bold, those of a greater kind plain.
    column->SetTemplate(QStringLiteral("[If Equal][@TYPE][Store:0][Begin]<p><b>[@TITLE]</b></p>[End][If Greater]"
                                       "[@TYPE][Store:0][Begin]<p>[@TITLE]</p>[End]"));
    column->SetUseTemplate(true);
    AlignChild(m_grid, TAlign::alClient);
}

void TkvpSectionList::AddSection(const QString& title, int id, int kind) { m_sections.Add(id, kind, title); }

void TkvpSectionList::Execute()
{
    {
        // The inner block frees the lock before LoadData(), because the query callback takes the
        // same non-recursive mutex.
        QMutexLocker lock(&m_pendingLock);
        m_pending = m_sections.Items();
    }
    m_grid->LoadData(-1);
}

void TkvpSectionList::FocusChanged(TVTGridDataClass* row)
{
    // Focus returning to the active section is not reported again. The initial -1 lets the first
    // section focused through, unless its own id is -1.
    if (!row || row->ID == m_activeSection)
        return;
    // Stored before the report, so a handler reading ActiveSection sees the new section.
    m_activeSection = row->ID;
    Report(QStringLiteral("SectionChange"));
}

} // namespace kv
