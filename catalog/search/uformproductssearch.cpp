/*
 * Searches the catalog's products either by words passed in as text or by a condition built in the
 * filter editor, and lists what is found for marking, editing or showing in the catalog. Both ways
 * end in StartSearch: a non-empty m_words selects the word search, an empty one the editor's
 * condition. StartSearch gives the grid handlers that own copies of the statement, the view and
 * the words, then starts the load. Conditions can be kept as templates in a file that is rewritten
 * whole on each addition or deletion. UpdateActions does nothing until InitForm has built all the
 * parts, and commands call it again before relying on an action's state.
 */
#include "catalog/search/uformproductssearch.h"

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/recordchanges.h"
#include "app/data/unativesqlfirebird.h"
#include "app/data/uvtgridviewport.h"
#include "app/rowmarks.h"
#include "app/uattrsetup.h"
#include "catalog/data/productsearch.h"
#include "catalog/data/udbproducts.h"
#include "catalog/editor/uformproductedit.h"
#include "catalog/filter/ffiltereditor.h"
#include "catalog/window/catalogwindowhooks.h"
#include "catalog/window/uformcatalog.h"
#include "controls/alignlayout.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ukvsplitter.h"
#include "controls/ushtmllabel.h"
#include "grid/gridroutines.h"
#include "grid/uinputdialog.h"
#include "grid/vtgriddataclass.h"

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTimer>

#include <algorithm>

namespace kv {

namespace {

const QString kSettingsName = QStringLiteral("catalogsearch");
// Leaves its p, font and b tags open: whoever appends a text must close them in reverse order, as
// the two status labels do.
const QString kStatusHead =
    QStringLiteral("<p align=\"left\"><IMG src=\"idx:0\" align=\"middle\"></img><font size=\"9px\"> <b>");
constexpr int kDefaultLeftWidth = 360;
constexpr int kTemplateIcon = 69;

QAction* NewAction(QObject* owner, const char* name, const QString& caption, const QIcon& icon = QIcon())
{
    auto* action = new QAction(icon, caption, owner);
    action->setObjectName(QLatin1String(name));
    return action;
}

// The caption may contain images as idx:N, which are taken from the 16-pixel list set here.
// Automatic sizing is off so that a long or empty caption does not change the height given.
TsHtmlLabel* HtmlLabel(QWidget* parent, const char* name, const QString& caption, int height, TAlign align)
{
    auto* label = new TsHtmlLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->SetImages(GridImages().Icons16);
    label->SetAutoSize(false);
    label->SetCaption(caption);
    label->setFixedHeight(height);
    AlignChild(label, align, {4, 2, 4, 2});
    return label;
}

// The parts are joined without a separator, giving windows/catalogsearchLeftSplitter/Width.
// BuildLeftPanel reads this key and ClosingWork writes it, so a change here loses the width users
// have saved.
QString LeftWidthKey()
{
    return QStringLiteral("windows/") + kSettingsName + QStringLiteral("LeftSplitter/Width");
}

// Gives windows/catalogsearchcatalogsearchproducts/Viewport, the doubled word being the settings
// name followed by the grid's name. Read in BuildResultGrid and written in ClosingWork.
QString ViewportKey()
{
    return QStringLiteral("windows/") + kSettingsName + QStringLiteral("catalogsearchproducts/Viewport");
}

} // namespace

// The order matters: the grid's focus handler starts the timer, and the toolbar, the buttons and
// UpdateActions use the actions, so both must exist before InitForm runs.
TfFormProductSearch::TfFormProductSearch(TChildDoc* doc, TNativeConnection* connection)
    : TfKeyedChildForm(doc, connection)
{
    setObjectName(QStringLiteral("fFormProductSearch"));
    setWindowTitle(QStringLiteral("Поиск по каталогу"));
    PCONTAINER = new QWidget(this);
    PCONTAINER->setObjectName(QStringLiteral("PCONTAINER"));
    m_focusTimer = new QTimer(this);
    m_focusTimer->setSingleShot(true);
    m_focusTimer->setInterval(200);
    connect(m_focusTimer, &QTimer::timeout, this, [this] { ShowFocusedPath(); });
    BuildActions();
    InitForm(QString());
    DockInTab(PCONTAINER);
}

// With the ready flag down, UpdateActions and ShowFocusedPath return at once if a child still
// calls back while the window is being destroyed.
TfFormProductSearch::~TfFormProductSearch()
{
    m_focusTimer->stop();
    SetControlsReady(false);
}

void TfFormProductSearch::BuildActions()
{
    aSearch = NewAction(this, "aSearch", QStringLiteral("Поиск"), ToolbarIcon(40));
    aSearch->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    aSearchClear = NewAction(this, "aSearchClear", QStringLiteral("Очистить"), ToolbarIcon(24));
    aSearchClear->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    aSelectAll = NewAction(this, "aSelectAll", QStringLiteral("Пометить все позиции"),
                           ImageListIcon(GridImages().Icons16, 121));
    aUnselectAll = NewAction(this, "aUnselectAll", QStringLiteral("Снять пометку со всех"), ToolbarIcon(26));
    aSelectProduct = NewAction(this, "aSelectProduct", QStringLiteral("Пометить позицию"));
    aSelectProduct->setShortcut(QKeySequence(Qt::Key_Insert));
    aEditProduct = NewAction(this, "aEditProduct", QStringLiteral("Изменить"), ToolbarIcon(29));
    aEditProduct->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    aShowInCatalog = NewAction(this, "aShowInCatalog", QStringLiteral("Показать в каталоге"));
    aShowInCatalog->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    aSelectViewPort = NewAction(this, "aSelectViewPort", QStringLiteral("Вид списка"), ToolbarIcon(42));
    aTPLSelect = NewAction(this, "aTPLSelect", QString(), ImageListIcon(GridImages().Icons16, 22));
    aTPLSelect->setToolTip(QStringLiteral("Выбрать шаблон"));
    aTPLAdd = NewAction(this, "aTPLAdd", QString(), ImageListIcon(GridImages().Icons16, 6));
    aTPLAdd->setToolTip(QStringLiteral("Добавить в список шаблонов"));
    aTPLDelete = NewAction(this, "aTPLDelete", QString(), ImageListIcon(GridImages().Icons16, 8));
    aTPLDelete->setToolTip(QStringLiteral("Удалить шаблон"));
    // These are the five actions with shortcuts. Adding them to the window makes the keys work
    // from any control inside it, and the context keeps the same keys free for other tabs while
    // the focus is elsewhere.
    for (QAction* a : {aSearch, aSearchClear, aSelectProduct, aEditProduct, aShowInCatalog}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }

    connect(aSearch, &QAction::triggered, this, [this] { aSearchExecute(); });
    // Clears the condition and the found rows together, which is why the action is enabled by
    // either of them. The path label is emptied too, and that also stops OpenFocusedCategory from
    // using the category of a row no longer shown.
    connect(aSearchClear, &QAction::triggered, this, [this] {
        UpdateActions();
        if (!aSearchClear->isEnabled())
            return;
        FilterEditor->Clear();
        Grid->ClearData();
        GridStatus->SetCaption(QString());
        UpdateActions();
    });
    connect(aSelectAll, &QAction::triggered, this, [this] { MarkRows(true, true); });
    connect(aUnselectAll, &QAction::triggered, this, [this] { MarkRows(false, true); });
    // Toggles the focused row: a checked one gives false and is unmarked, any other state gives
    // true and is marked. The enabled test comes first because it guarantees that there is a
    // focused row.
    connect(aSelectProduct, &QAction::triggered, this, [this] {
        UpdateActions();
        if (aSelectProduct->isEnabled())
            MarkRows(Grid->MarkRowState(Grid->MarkFocusedRow()) != IRowMarkGrid::msChecked, false);
    });
    connect(aEditProduct, &QAction::triggered, this, [this] { aEditProductExecute(); });
    connect(aShowInCatalog, &QAction::triggered, this, [this] { aShowInCatalogExecute(); });
    // The menu opens under the toolbar button that shows this action. An action may have several
    // associated widgets, so hidden ones are passed over; with none visible the menu opens at the
    // cursor.
    connect(aSelectViewPort, &QAction::triggered, this, [this] {
        FillViewPortMenu();
        QWidget* button = nullptr;
        for (QObject* o : aSelectViewPort->associatedObjects())
            if (auto* w = qobject_cast<QWidget*>(o); w && w->isVisible())
                button = w;
        ViewPortMenu->popup(button ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos());
    });
    connect(aTPLSelect, &QAction::triggered, this, [this] { aTPLSelectExecute(); });
    connect(aTPLAdd, &QAction::triggered, this, [this] { aTPLAddExecute(); });
    connect(aTPLDelete, &QAction::triggered, this, [this] { aTPLDeleteExecute(); });

    ViewPortMenu = new QMenu(this);
    ViewPortMenu->setObjectName(QStringLiteral("ViewPortPopupMenu"));
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PopupMenu->addAction(aEditProduct);
    PopupMenu->addAction(aShowInCatalog);
    PopupMenu->addSeparator();
    PopupMenu->addAction(aSelectAll);
    PopupMenu->addAction(aUnselectAll);
    PopupMenu->addAction(aSelectProduct);
    PopupMenu->addSeparator();
    BatchProcessingMenu = PopupMenu->addMenu(QStringLiteral("Пакетная обработка"));
    BatchProcessingMenu->setObjectName(QStringLiteral("BatchProcessingPopupMenu"));
    // The batch submenu depends on the marks of the moment, so it is filled each time its parent
    // menu is about to open instead of once here.
    connect(PopupMenu, &QMenu::aboutToShow, this, [this] {
        UpdateActions();
        FillBatchProcessingMenu();
    });
}

// BuildLeftPanel has to come before BuildTemplateGrid, which looks for its host inside PLEFT. The
// ready flag is raised after everything is built; callbacks arriving earlier find UpdateActions
// switched off, hence the explicit call that follows. A blank text starts no search.
void TfFormProductSearch::InitForm(const QString& text)
{
    SetSettingsName(kSettingsName);
    PTOOLBAR = new QWidget(PCONTAINER);
    PTOOLBAR->setObjectName(QStringLiteral("PTOOLBAR"));
    PTOOLBAR->setFixedHeight(28);
    AlignChild(PTOOLBAR, TAlign::alTop, {2, 2, 2, 0});
    BuildLeftPanel();
    BuildResultGrid();
    BuildTemplateGrid();

    SetToolbar(PTOOLBAR);
    // At least 100 pixels, and room on both sides of a longer caption so that neighbours stay apart.
    auto addButton = [this](QAction* action) {
        // A caption needing 80 pixels gives 92 and so stays at 100, while one needing 130 gets
        // 142.
        if (TSpeedButtonEx* button = AddToolbarButton(action, 100, true))
            button->setMinimumWidth(std::max(100, button->sizeHint().width() + 12));
    };
    addButton(aSearch);
    addButton(aSearchClear);
    AddToolbarSeparator();
    addButton(aSelectAll);
    addButton(aUnselectAll);
    addButton(aSelectViewPort);
    SetControlsReady(true);
    UpdateActions();
    if (!text.trimmed().isEmpty())
        SetSearchText(text);
}

void TfFormProductSearch::BuildLeftPanel()
{
    PLEFT = new QWidget(PCONTAINER);
    PLEFT->setObjectName(QStringLiteral("PLEFT"));
    // A saved width below 150 is raised to 150, so the panel cannot come back too narrow to use;
    // with nothing saved it is 360.
    PLEFT->resize(std::max(150, ConfigReadInteger(LeftWidthKey(), kDefaultLeftWidth)), PLEFT->height());
    AlignChild(PLEFT, TAlign::alLeft, {2, 2, 0, 2});
    LeftSplitter = new TKVSplitter(PCONTAINER, TAlign::alLeft);
    LeftSplitter->setObjectName(QStringLiteral("LeftSplitter"));

    LeftStatus = HtmlLabel(PLEFT, "LeftStatus", QString(), 22, TAlign::alBottom);
    // The label's double click is handled in eventFilter, as is that of GridStatus.
    LeftStatus->installEventFilter(this);
    auto* templates = new QWidget(PLEFT);
    templates->setObjectName(QStringLiteral("PTEMPLATES"));
    templates->setFixedHeight(190);
    AlignChild(templates, TAlign::alBottom);
    HtmlLabel(templates, "LabelTemplates",
              QStringLiteral("<img src=\"idx:17\"/><b>Шаблоны поиска</b><hr color=\"clsilver\">"), 24, TAlign::alTop);
    auto* buttons = new QWidget(templates);
    buttons->setObjectName(QStringLiteral("PTPLBUTTONS"));
    buttons->setFixedHeight(28);
    AlignChild(buttons, TAlign::alBottom);
    for (QAction* a : {aTPLSelect, aTPLAdd, aTPLDelete}) {
        auto* button = new TSpeedButtonEx(buttons);
        // Drops the leading letter of the action's name: aTPLSelect gives ButtonTPLSelect.
        button->setObjectName(QStringLiteral("Button") + a->objectName().mid(1));
        button->SetAction(a);
        button->setFixedSize(28, 24);
        AlignChild(button, TAlign::alLeft, {2, 2, 0, 2});
    }
    // Left empty here. BuildTemplateGrid finds it by this object name and puts the list into it,
    // so the name must be the same in both places.
    auto* tplHost = new QWidget(templates);
    tplHost->setObjectName(QStringLiteral("PTPLGRID"));
    AlignChild(tplHost, TAlign::alClient, {4, 0, 4, 0});

    HtmlLabel(PLEFT, "LabelCondition",
              QStringLiteral("<img src=\"idx:17\"/><b>Условие поиска</b><hr color=\"clsilver\">"), 24, TAlign::alTop);
    TfFilterEditor* editor = nullptr;
    CreateFilterEditor(editor, PLEFT);
    FilterEditor = editor;
    FilterEditor->SetConnection(Connection());
    FilterEditor->SetTwoLineLayout(true);
    FilterEditor->SetReadOnly(false);
    // Enter in a value goes through the action, and a disabled action ignores trigger, so an empty
    // condition starts nothing.
    FilterEditor->SetOnValueEnter([this](QObject*) { aSearch->trigger(); });
    const TIDList fields = SearchFields();
    // Each field is copied into an item owned by the editor, because the local list is gone when
    // this method returns.
    for (int i = 0; i < fields.Count(); ++i)
        *FilterEditor->Fields().AddItem() = *fields.Item(i);
    FilterEditor->UpdateActions();
    AlignChild(FilterEditor, TAlign::alClient, {4, 0, 4, 0});
    connect(FilterEditor, &TfFilterEditor::Changed, this, [this] { UpdateActions(); });
}

// Serves both the editor and the translation of its condition into SQL, so a field that can be
// chosen is also one the translation knows. Without an attribute list an empty one is used in its
// place.
TIDList TfFormProductSearch::SearchFields() const
{
    TIDList fields;
    const TAttrSetupListPtr attributes = GetAttrSetupList(Connection());
    const TAttrSetupList none;
    FillProductSearchFields(fields, attributes ? *attributes : none);
    return fields;
}

void TfFormProductSearch::BuildResultGrid()
{
    auto* client = new QWidget(PCONTAINER);
    client->setObjectName(QStringLiteral("PCLIENT"));
    AlignChild(client, TAlign::alClient, {0, 2, 2, 2});
    GridStatus = HtmlLabel(client, "GridStatus", QString(), 22, TAlign::alBottom);
    GridStatus->installEventFilter(this);
    // The query and statement handlers are left null, as StartSearch connects them for each
    // search. The focus handler starts the timer only if it is idle: moves at 0, 50 and 150 ms
    // cause a single path lookup at about 200 ms, for the row focused by then. The mark handler
    // stores the mark of one row as soon as it changes.
    Grid = CreateVTGrid(
        QStringLiteral("catalogsearchproducts"), client, nullptr, nullptr,
        [this](TVTGrid*, TVTGridDataClass*, int) {
            if (!m_focusTimer->isActive())
                m_focusTimer->start();
            UpdateActions();
        },
        [this](TVTGrid*) { aEditProduct->trigger(); },
        [this](TVTGrid* grid, TVTGridDataClass* row) {
            SaveRowMarkForMember(Connection(), *grid, grid->NodeIndexOf(row), QStringLiteral("tbookmarkproducts"),
                                 QStringLiteral("fidproducts"));
        },
        nullptr, nullptr, nullptr, false, false);
    Grid->SetSortSupport(true);
    // Every search is asked for on purpose: no pause before the query.
    Grid->SetDelayOpen(false);
    // The name is compared without regard to case, and other fields keep theirs.
    Grid->OnViewportGetFieldName.Connect(this, [](TVTGridViewport*, TVTGridViewportColumn*, QString& field) {
        // The price column shows the customer's price.
        if (field.compare(QLatin1String("FPRICE"), Qt::CaseInsensitive) == 0)
            field = QStringLiteral("FPRICECALC");
    });
    Grid->OnAfterDataLoad.Connect(this, [this](TVTGrid* grid) {
        LeftStatus->SetCaption(kStatusHead + QStringLiteral("Найдено позиций: ") + QString::number(grid->RowCount())
                               + QStringLiteral("</b></font></p>"));
        UpdateActions();
    });
    // A product found written anywhere in the program (a batch run over the found products), many
    // products at once, or the user's marks taken away: the search runs again where the user is.
    connect(TRecordChanges::Instance(), &TRecordChanges::RecordChanged, this,
            [this](const QString& table, qint64 key, TRecordChange kind) {
                // A change of the whole table concerns any list; a change of one product counts
                // only if its key is among the rows shown.
                const bool found = table == u"TPRODUCTS" && Grid
                                   && (kind == TRecordChange::TableChanged || Grid->FindRowByID(int(key)));
                if ((!found && table != u"TBOOKMARKPRODUCTS") || m_reloadPending)
                    return;
                // Merges a burst of changes: if a batch writes fifty found products before control
                // returns to the event loop, the first one schedules the reload and the other
                // forty-nine return above.
                m_reloadPending = true;
                // The zero delay lets the code that reported the change finish first. The flag is
                // lowered before the reload so that later changes can schedule another. While a
                // cell is being edited no reload is made, as it would take the row from under the
                // editor.
                QTimer::singleShot(0, this, [this] {
                    m_reloadPending = false;
                    if (Grid && Grid->DataLoaded() && !Grid->GetEditControl())
                        Grid->ReloadInPlace();
                });
            });
    Grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu->popup(Grid->viewport()->mapToGlobal(at)); });
    AlignChild(Grid, TAlign::alClient);
    // Only remembered here; StartSearch applies it to the grid. The program-wide default is used
    // until a view has been saved for this window.
    m_viewId = ConfigReadInteger(ViewportKey(), AppConst().ProductViewportId);
}

void TfFormProductSearch::BuildTemplateGrid()
{
    QWidget* host = PLEFT->findChild<QWidget*>(QStringLiteral("PTPLGRID"));
    const QString file = SearchTemplatesFile();
    // The rows come from the templates file through a query object made for it, so the statement
    // is cleared. The path is captured by value because the query is created after this method's
    // local is gone.
    TplGrid = CreateVTGrid(
        QStringLiteral("catalogsearchtpllist"), host,
        [file](TNativeQuery*& query) { query = new TNativeQueryProfilesList(file); },
        [](TVTGrid*, QString& sql) { sql.clear(); }, [this](TVTGrid*, TVTGridDataClass*, int) { UpdateActions(); },
        [this](TVTGrid*) { aTPLSelect->trigger(); }, nullptr,
        [](TVTGrid*, TVTGridDataClass*, int column, int& index, TImageList*& images) {
            if (column != 0)
                return;
            images = GridImages().Icons16;
            index = kTemplateIcon;
        },
        nullptr, nullptr, false, false);
    TplGrid->setHeaderHidden(true);
    TplGrid->SetDelayOpen(false);
    AddGridTitleColumn(TplGrid, QStringLiteral("Наименование"), QStringLiteral("title"), Qt::AlignLeft, 150);
    TplGrid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { UpdateActions(); });
    AlignChild(TplGrid, TAlign::alClient);
    TplGrid->LoadData(-1);
}

void TfFormProductSearch::UpdateActions()
{
    // Signals can arrive while the window is being built or closed. The flag covers both, and the
    // pointer tests cover parts not created yet.
    if (!ControlsReady() || !FilterEditor || !Grid || !TplGrid)
        return;
    // Search and the saving of a template need a condition; the row commands need a loaded list
    // with a focused row. DataLoaded is asked first, so a list still loading counts as having no
    // row.
    const bool hasText = !FilterEditor->GetWhereText().isEmpty();
    const bool hasRow = Grid->DataLoaded() && Grid->RowCount() > 0 && Grid->FocusedRow();
    aSearch->setEnabled(hasText);
    aSearchClear->setEnabled(hasText || (Grid->DataLoaded() && Grid->FocusedRow()));
    for (QAction* a : {aSelectAll, aUnselectAll, aSelectProduct, aEditProduct, aShowInCatalog})
        a->setEnabled(hasRow);
    const bool hasTemplate = TplGrid->DataLoaded() && TplGrid->FocusedRow();
    aTPLSelect->setEnabled(hasTemplate);
    aTPLDelete->setEnabled(hasTemplate);
    aTPLAdd->setEnabled(hasText);
}

// Words take precedence over the condition, and with neither the plain product list is returned.
// An empty result means that the condition could not be translated, with the reason in error;
// StartSearch relies on this to tell a refusal from a search without limits.
QString TfFormProductSearch::BuildSearchSQL(const QStringList& words, const QString& condition, QString* error) const
{
    QString sql;
    // The marks join: the marks column and the marks condition need it.
    BuildProductSelectSQL(sql, Connection(), -1, false, false, true, QString(), QString());
    // Only the number of words goes into the statement. Their values are bound by
    // SetProductSearchParams when the query runs, so both must be given the same list.
    if (!words.isEmpty()) {
        const TAttrSetupListPtr attributes = GetAttrSetupList(Connection());
        const TAttrSetupList none;
        return sql + ProductSearchWordsSQL(attributes ? *attributes : none, int(words.size()));
    }
    if (condition.isEmpty())
        return sql;
    const QString where = ProductConditionSQL(condition, SearchFields(), error);
    if (where.isEmpty())
        return QString();
    // The brackets keep the condition whole: without them, base AND a OR b would be read as (base
    // AND a) OR b and let in rows the base statement excludes.
    return sql + QStringLiteral(" AND (") + where + QLatin1Char(')');
}

// Returns true when the text is refused, after showing the reason. Both callers test their action
// first, and that action is enabled only by a non-empty condition.
bool TfFormProductSearch::RefuseCondition(const QString& text)
{
    QString error;
    if (!ProductConditionSQL(text, SearchFields(), &error).isEmpty())
        return false;
    HtmlMsgError(PlainInMessage(QString::fromUtf16(sConditionInvalid) + error));
    return true;
}

// Starts a word search and leaves the editor's condition untouched but unused. If splitting yields
// no words, StartSearch falls back to that condition.
void TfFormProductSearch::SetSearchText(const QString& text)
{
    m_searchText = text.trimmed();
    m_words = SplitSearchWords(m_searchText);
    StartSearch();
}

void TfFormProductSearch::aSearchExecute()
{
    UpdateActions();
    if (!aSearch->isEnabled() || RefuseCondition(FilterEditor->GetWhereText()))
        return;
    // Emptying the words is what switches back from a word search to the editor's condition.
    m_searchText.clear();
    m_words.clear();
    StartSearch();
}

// Drops the old result and sets the view before the handlers are connected, and connects them
// before LoadData, which needs all three. If the condition is refused, the list stays empty.
void TfFormProductSearch::StartSearch()
{
    GridStatus->SetCaption(QString());
    Grid->ClearData();
    Grid->SetIDViewPort(m_viewId);
    // What the load needs is copied now: the loading thread reads neither the window nor the builder.
    const QStringList words = m_words;
    QString error;
    const QString sql = BuildSearchSQL(words, words.isEmpty() ? FilterEditor->GetWhereText() : QString(), &error);
    if (sql.isEmpty()) {
        HtmlMsgError(PlainInMessage(QString::fromUtf16(sConditionInvalid) + error));
        return;
    }
    // The statement is held by value: when asked again, the handler gives the one this search was
    // started with, whatever the editor contains by then.
    Grid->OnGetSQL.Connect(this, [sql](TVTGrid*, QString& text) { text = sql; });
    // The view and the connection are captured too. release hands the new query over to the grid
    // as a raw pointer, so nothing here deletes it.
    Grid->OnCreateNativeQuery.Connect(this, [connection = Connection(), view = m_viewId](TNativeQuery*& query) {
        query = CreateProductListQuery(connection, view, true).release();
    });
    Grid->OnNativeQuerySetParams.Connect(this, [words](TNativeQuery*& query) {
        if (query)
            SetProductSearchParams(*query, words);
    });
    Grid->LoadData(-1);
    UpdateActions();
}

void TfFormProductSearch::MarkRows(bool mark, bool allRows)
{
    UpdateActions();
    // The state of aSelectAll stands for all the row commands, since UpdateActions sets them from
    // the same test.
    if (!aSelectAll->isEnabled())
        return;
    SaveProductBookmarks(Connection(), *Grid, mark, allRows, false);
}

// Gives -1 when nothing is loaded or focused. If the list has no such field the row's ID is
// returned; for fid that is the same key, as rows are looked up by product key elsewhere.
int TfFormProductSearch::FocusedInt(const char* field) const
{
    TVTGridDataClass* row = Grid && Grid->DataLoaded() ? Grid->FocusedRow() : nullptr;
    if (!row)
        return -1;
    const int index = Grid->FieldIndexByName(QLatin1String(field));
    return index >= 0 ? row->GetAsInteger(index) : row->ID;
}

void TfFormProductSearch::aEditProductExecute()
{
    // The user's right is asked for only once a focused row is certain, so a disabled command ends
    // without reaching that question. The same order is kept in aShowInCatalogExecute.
    UpdateActions();
    if (!aEditProduct->isEnabled() || !AppUser().HasRight(QStringLiteral("catalog_products"), rmView, true))
        return;
    OpenProductEditor(Connection(), Grid, FocusedInt("fid"), 0);
}

void TfFormProductSearch::aShowInCatalogExecute()
{
    UpdateActions();
    if (!aShowInCatalog->isEnabled() || !AppUser().HasRight(QStringLiteral("catalog"), rmView, true))
        return;
    const int category = FocusedInt("FIDDIRECTORIES");
    const int product = FocusedInt("fid");
    if (TfFormCatalog* catalog = OpenCatalogWindow(Connection()))
        catalog->ShowProductInCatalog(category, product);
}

void TfFormProductSearch::ShowFocusedPath()
{
    m_focusTimer->stop();
    if (!ControlsReady() || !Grid)
        return;
    // Kept for OpenFocusedCategory, so that a double click opens the category whose path is
    // displayed even if the focus has just moved on.
    m_pathCategory = FocusedInt("FIDDIRECTORIES");
    if (m_pathCategory < 0) {
        GridStatus->SetCaption(QString());
        return;
    }
    QString path;
    GetCategoryPath(path, Connection(), m_pathCategory, false);
    GridStatus->SetCaption(kStatusHead + path + QStringLiteral("\\</b></font></p>"));
}

void TfFormProductSearch::OpenFocusedCategory()
{
    // The caption is tested as well as the key: clearing and a new search empty the label but
    // leave m_pathCategory as it was, and an empty label must not open the earlier category.
    if (GridStatus->Caption().isEmpty() || m_pathCategory < 0
        || !AppUser().HasRight(QStringLiteral("catalog"), rmView, true))
        return;
    // Passes -1 where aShowInCatalogExecute passes the product's key: the category is opened
    // without a product.
    if (TfFormCatalog* catalog = OpenCatalogWindow(Connection()))
        catalog->ShowProductInCatalog(m_pathCategory, -1);
}

bool TfFormProductSearch::eventFilter(QObject* watched, QEvent* event)
{
    // Either label opens the category of the last path shown. Returning true ends the event here;
    // everything else goes on to the base class.
    if ((watched == LeftStatus || watched == GridStatus) && event->type() == QEvent::MouseButtonDblClick) {
        OpenFocusedCategory();
        return true;
    }
    return TfKeyedChildForm::eventFilter(watched, event);
}

// Built anew at each opening, so the check mark follows m_viewId and the entries follow the
// current list of views. Only views with a DocType of -1 are offered.
void TfFormProductSearch::FillViewPortMenu()
{
    ViewPortMenu->clear();
    const TVTGridViewportList& views = VTGridViewports();
    for (int i = 0; i < views.Count(); ++i) {
        const TVTGridViewport* view = views.GetItem(i);
        if (view->DocType != -1)
            continue;
        QAction* item = ViewPortMenu->addAction(view->Title);
        item->setCheckable(true);
        item->setChecked(view->ID == m_viewId);
        // The handler keeps the number rather than the view's pointer, so it does not depend on
        // the view object still existing when the item is chosen.
        const int id = view->ID;
        connect(item, &QAction::triggered, this, [this, id] { ChooseViewPort(id); });
    }
}

// The query is created for a particular view, so choosing another one has to run the search again.
// The choice is saved in ClosingWork, not here.
void TfFormProductSearch::ChooseViewPort(int viewId)
{
    m_viewId = viewId;
    StartSearch();
}

void TfFormProductSearch::FillBatchProcessingMenu()
{
    BatchProcessingMenu->clear();
    const TCatalogWindowHooks& hooks = CatalogWindowHooks();
    // Both hooks must be set and the list must have rows. HasProductBookmarks comes last, so the
    // connection is used only when the cheaper tests have passed.
    const bool can = hooks.FillBatchProcessingMenu && hooks.ShowBatchProcessing && Grid->DataLoaded()
                     && Grid->RowCount() > 0 && HasProductBookmarks(Connection());
    BatchProcessingMenu->setEnabled(can);
    BatchProcessingMenu->menuAction()->setEnabled(can);
    if (!can)
        return;
    // The menu's callback may outlive this window, so it holds a guarded pointer that turns null
    // when the window is destroyed.
    QPointer<TfFormProductSearch> self(this);
    hooks.FillBatchProcessingMenu(BatchProcessingMenu, [self](int mode) {
        if (!self)
            return;
        const TCatalogWindowHooks& h = CatalogWindowHooks();
        // If activating reports success, a batch window is already there and no second one is
        // opened.
        if (h.ActivateBatchProcessing && h.ActivateBatchProcessing())
            return;
        if (h.ShowBatchProcessing)
            h.ShowBatchProcessing(self->ChildDoc(), self->Connection(), self->Grid, mode);
    });
}

// Returns the templates in the order shown, which is that of the file, numbered from 0. Adding and
// deleting both start from this copy, change it and write the whole file.
std::vector<TProfileData> TfFormProductSearch::TemplateRows() const
{
    std::vector<TProfileData> rows;
    if (!TplGrid->DataLoaded())
        return rows;
    const int title = TplGrid->FieldIndexByName(QStringLiteral("title"));
    const int value = TplGrid->FieldIndexByName(QStringLiteral("value"));
    for (int i = 0; i < TplGrid->RowCount(); ++i) {
        TVTGridDataClass* row = TplGrid->RowAt(i);
        rows.push_back({i, row->GetAsString(title), row->GetAsString(value)});
    }
    return rows;
}

void TfFormProductSearch::SaveTemplates()
{
    SaveSearchTemplates(SearchTemplatesFile(), TemplateRows());
}

void TfFormProductSearch::aTPLAddExecute()
{
    UpdateActions();
    const QString value = FilterEditor->GetWhereText();
    // The condition is checked before the name is asked for, so one that cannot be translated does
    // not get into the file.
    if (!aTPLAdd->isEnabled() || RefuseCondition(value))
        return;
    QString name = FilterEditor->GetCaptionText().trimmed();
    if (!ShowInputDialog(QStringLiteral("Создание щаблона"), QStringLiteral("Наименование"), name, true))
        return;
    std::vector<TProfileData> templates = TemplateRows();
    // The new template's number is the count before it: with three saved as 0, 1 and 2 it becomes
    // 3, and LoadData below is given that same 3.
    templates.push_back({int(templates.size()), name, value});
    // The file must be written before the list is reloaded, since the list reads its rows from it.
    SaveSearchTemplates(SearchTemplatesFile(), templates);
    TplGrid->ClearData();
    TplGrid->LoadData(int(templates.size()) - 1);
}

// Puts the saved condition into the editor without searching, so the user can still change it. A
// value the editor cannot read is reported with the reason.
void TfFormProductSearch::aTPLSelectExecute()
{
    UpdateActions();
    if (!aTPLSelect->isEnabled())
        return;
    QString error;
    if (!FilterEditor->SetWhereText(TplGrid->GetValueAsString(QStringLiteral("value")), &error))
        HtmlMsgError(PlainInMessage(QString::fromUtf16(sConditionUnreadable).arg(error)));
    UpdateActions();
}

void TfFormProductSearch::aTPLDeleteExecute()
{
    UpdateActions();
    if (!aTPLDelete->isEnabled())
        return;
    // Rows are in file order: the focused one's position is its index.
    const int removed = TplGrid->NodeIndexOf(TplGrid->FocusedRow());
    std::vector<TProfileData> templates = TemplateRows();
    // Guards the erase against a position outside the copy; in that case the file is rewritten
    // with the same templates.
    if (removed >= 0 && removed < int(templates.size()))
        templates.erase(templates.begin() + removed);
    SaveSearchTemplates(SearchTemplatesFile(), templates);
    TplGrid->ClearData();
    TplGrid->LoadData(-1);
}

void TfFormProductSearch::ClosingWork()
{
    TConfigBatch batch;
    ConfigWriteInteger(ViewportKey(), m_viewId);
    if (PLEFT)
        ConfigWriteInteger(LeftWidthKey(), PLEFT->width());
    // Lowered before the editor is cleared: clearing changes the condition, and UpdateActions must
    // not react to that in a window that is closing.
    SetControlsReady(false);
    m_focusTimer->stop();
    if (FilterEditor)
        FilterEditor->Clear();
}

// One search window is reused: a blank text just returns it with its present results, any other
// starts a new search in it. Without a document container the new form has no document and gets a
// size of its own.
TfFormProductSearch* OpenProductSearch(TNativeConnection* connection, const QString& text)
{
    if (auto* open = FindChildForm<TfFormProductSearch>(0, true, false)) {
        if (!text.trimmed().isEmpty())
            open->SetSearchText(text);
        return open;
    }
    TChildDoc* doc = MultiDocContainer ? NewChildDoc(0) : nullptr;
    auto* form = new TfFormProductSearch(doc, connection);
    if (!doc)
        form->resize(900, 600);
    form->ShowInTab();
    if (!text.trimmed().isEmpty())
        form->SetSearchText(text);
    return form;
}

} // namespace kv
