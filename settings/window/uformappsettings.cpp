/*
 * Builds the settings window and switches between its pages. The list on the left gives a page
 * number, SwitchPage shows the panel that m_panels holds for it, and ShowPageStored has the
 * controls and frames on that panel read their values again. Set-up runs in the constructor in a
 * fixed order: panels, rights, pages, values, listening for changes, and at last the release of
 * the controls for user input. Pages can share one panel, so a panel is not the same thing as a
 * page.
 */
#include "settings/window/uformappsettings.h"

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/shownrecords.h"
#include "controls/alignlayout.h"
#include "controls/shownrecordbar.h"
#include "controls/ukvsplitter.h"
#include "controls/ushtmllabel.h"
#include "grid/gridroutines.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"
#include "plugins/host/uframepluginslist.h"
#include "settings/data/nativequerysettingslist.h"
#include "settings/pages/settingslistpages.h"
#include "settings/ui/ucatalogtableedit.h"
#include "settings/ui/uframeattrlist.h"
#include "settings/ui/uframedoctypelist.h"
#include "settings/ui/uframepermissions.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QHeaderView>

#include <algorithm>
#include <map>
#include <vector>

namespace kv {

namespace {

// Type 0 makes a bold heading and a greater type a plain line; BuildPageList picks the icon by the
// same field.
const char* const kPageListTemplate = "[If Equal][@TYPE][Store:0][Begin]<p><b>[@TITLE]</b></p>[End]"
                                      "[If Greater][@TYPE][Store:0][Begin]<p>[@TITLE]</p>[End]";

using settings::TSettingPage;

} // namespace

// BuildLayout leaves PCONTAINER hidden, and it is shown once SetupSettingsWindow has filled it, so
// the user does not see the pages being built.
TfFormAppSettings::TfFormAppSettings(TChildDoc* doc, TNativeConnection* connection) : TfBaseChildForm(doc, connection)
{
    setObjectName(QStringLiteral("fFormAppSettings"));
    setWindowTitle(QStringLiteral("Настройки программы"));
    resize(960, 640);
    BuildLayout();
    DockInTab(PCONTAINER);
    SetupSettingsWindow();
    PCONTAINER->show();
}

TfFormAppSettings::~TfFormAppSettings()
{
    // The grids and frames call back into the window and the list pages: they go first.
    delete PCONTAINER.data();
    delete ListPages.data();
}

void TfFormAppSettings::FormClosing()
{
    // Stored under the key that SetupSettingsWindow reads when the next window opens.
    if (PLEFT)
        ConfigWriteInteger(QLatin1String(kAppSettingsLeftSplitterKey), PLEFT->width());
}

void TfFormAppSettings::BuildLayout()
{
    PCONTAINER = new QWidget(this);
    PCONTAINER->setObjectName(QStringLiteral("PCONTAINER"));
    PCONTAINER->hide();
    PCONTAINER->resize(size());
    aClose = new QAction(QStringLiteral("Закрыть"), this);
    aClose->setObjectName(QStringLiteral("aClose"));
    aClose->setShortcut(Qt::Key_Escape);
    // Escape then works while the focus is in the container or one of its children. The context
    // goes by the widget that holds the action, which is why the action is also added to
    // PCONTAINER.
    aClose->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    PCONTAINER->addAction(aClose);
    connect(aClose, &QAction::triggered, this, &TfBaseChildForm::CloseChild);

    PLEFT = new QWidget(PCONTAINER);
    PLEFT->setObjectName(QStringLiteral("PLEFT"));
    // The 300 is the first width; SetupSettingsWindow passes it as the default when no stored
    // width is found.
    PLEFT->resize(300, PLEFT->height());
    AlignChild(PLEFT, TAlign::alLeft);
    LeftSplitter = new TKVSplitter(PCONTAINER, TAlign::alLeft);
    LeftSplitter->setObjectName(QStringLiteral("LeftSplitter"));
    PCLIENT = new QWidget(PCONTAINER);
    PCLIENT->setObjectName(QStringLiteral("PCLIENT"));
    AlignChild(PCLIENT, TAlign::alClient);
    PHEADER = new QWidget(PCLIENT);
    PHEADER->setObjectName(QStringLiteral("PHEADER"));
    PHEADER->setFixedHeight(30);
    AlignChild(PHEADER, TAlign::alTop);
    LabelSettingsHeader = new TsHtmlLabel(PHEADER);
    LabelSettingsHeader->setObjectName(QStringLiteral("LabelSettingsHeader"));
    LabelSettingsHeader->SetImages(GridImages().Toolbar16);
    AlignChild(LabelSettingsHeader, TAlign::alClient, {4, 4, 8, 2});
    LabelSettingsHeader->SetCaption(PageHeaderCaption(settings::SettingPageTitle(TSettingPage::Main)));
    StoredBar = new TShownRecordBar(PCLIENT);
    StoredBar->setObjectName(QStringLiteral("StoredBar"));
    PTABS = new QWidget(PCLIENT);
    PTABS->setObjectName(QStringLiteral("PTABS"));
    AlignChild(PTABS, TAlign::alClient);
    // One panel per name, made in the pages' number order; pages naming the same panel share it.
    std::vector<const settings::TSettingPageDef*> pages;
    for (const settings::TSettingPageDef& def : settings::SettingPages())
        pages.push_back(&def);
    std::sort(pages.begin(), pages.end(), [](auto* a, auto* b) { return a->Page < b->Page; });
    std::map<QString, QWidget*> byName;
    for (const settings::TSettingPageDef* def : pages) {
        // A reference into the map: the first page with this name finds null and creates the panel
        // through it, a later page finds that panel and reuses it.
        QWidget*& panel = byName[QLatin1String(def->Panel)];
        if (!panel) {
            panel = new QWidget(PTABS);
            panel->setObjectName(QLatin1String(def->Panel));
            panel->hide();
            // Unshown panels take no part in the layout; ShowPanel gives the client area to the
            // one it shows.
            AlignChild(panel, TAlign::alNone);
        }
        m_panels[def->Page] = panel;
    }
}

QString PageHeaderCaption(const QString& title)
{
    return QStringLiteral("<p align=\"right\"><font size=\"10px\"><b>") + title
           + QStringLiteral("</b></font></p>");
}

// Returns null for a page without a panel. SwitchPage and ShowPageStored test for it, while
// ShowPanel needs a real one.
QWidget* TfFormAppSettings::PagePanel(TSettingPage page) const
{
    const auto it = m_panels.find(page);
    return it == m_panels.end() ? nullptr : it->second;
}

void TfFormAppSettings::SetupSettingsWindow()
{
    // The window's set-up: flags, place and width.
    m_dba = settings::IsDbaLogin(AppUser().LoginName());
    // The rights are settled before the pages are built: BuildPageList and BuildFrames already
    // depend on m_dba.
    m_canModify = AppUser().HasRight(kRightSettings, rmModify, false);
    ShowPanel(PagePanel(TSettingPage::Main));
    SetSettingsName(QStringLiteral("appsettings"));
    PLEFT->resize(ConfigReadInteger(QLatin1String(kAppSettingsLeftSplitterKey), PLEFT->width()), PLEFT->height());
    // The pages.
    BuildPageList();
    BuildMainPage(PagePanel(TSettingPage::Main));
    BuildContactsPage(PagePanel(TSettingPage::Contacts));
    BuildCompanyPage(PagePanel(TSettingPage::Company));
    BuildCatalogPage(PagePanel(TSettingPage::Catalog));
    BuildExchangePage(PagePanel(TSettingPage::Exchange));
    BuildSetsPage(PagePanel(TSettingPage::Sets));
    BuildListPages();
    BuildFrames();
    // Values: the settings as stored now, the company, the product-sign items, then every key
    // control.
    ReadShownKeys();
    LoadCompanyDetails();
    FillProductSignList();
    LoadKeyControls();
    ApplyRights();
    // Another part of the program writing (or refused) a setting shown here or the own company's
    // details: the pages read what they show again.
    for (const TKeyField& field : m_keyFields)
        m_readText[field.key] = StoredKeyText(field.key);
    // front() needs at least one key field, so this has to stay behind the page builders. The loop
    // below then registers the keys one by one, and news about any of them ends in ShowStored.
    m_listened = ListenAsCard(this, QLatin1String(kConstTable), m_keyFields.front().key,
                              [this](const std::vector<TRecordNews>&) { ShowStored(); });
    for (const TKeyField& field : m_keyFields)
        m_listened->Show(QLatin1String(kConstTable), field.key);
    m_listened->Show(QStringLiteral("TADM_CLIENTS"), -1);
    // The window's tab chosen again: the page shown reads what is stored, as when it is chosen
    // again in the page list.
    OnTabChosenAgain([this] { ShowPageStored(m_currentPage, true); });
    // From here on a change is the user's and is written.
    SetControlsReady(true);
    aRelatedModulesNameUpdate();
}

void TfFormAppSettings::BuildPageList()
{
    // A local copy lets the query factory work without reaching into the window.
    const bool dba = m_dba;
    SettingsList = CreateVTGrid(
        QStringLiteral("settingslist"), PLEFT,
        [dba](TNativeQuery*& query) { query = new settings::TNativeQuerySettingsList(dba); }, nullptr,
        [this](TVTGrid*, TVTGridDataClass*, int) { PageListFocusChanged(); }, nullptr, nullptr,
        [](TVTGrid* grid, TVTGridDataClass* row, int column, int& index, TImageList*& images) {
            // Without an icon for other columns, index and images stay as the grid passed them.
            if (column != 0)
                return;
            images = GridImages().Toolbar16;
            index = row->GetAsInteger(grid->FieldIndexByName(QStringLiteral("type"))) == 0 ? 34 : 35;
        },
        nullptr, nullptr, false, true);
    TVTGridColumn* title = AddGridTitleColumn(SettingsList, QString(), QStringLiteral("title"), Qt::AlignLeft, 250);
    title->SetTemplate(QString::fromUtf8(kPageListTemplate));
    title->SetUseTemplate(true);
    SettingsList->header()->hide();
    AlignChild(SettingsList, TAlign::alClient);
    SettingsList->LoadData(-1);
}

// Runs when the focus moves in the page list. With no focused row the present page and header
// stay.
void TfFormAppSettings::PageListFocusChanged()
{
    TVTGridDataClass* row = SettingsList->FocusedRow();
    if (!row)
        return;
    // The row's id is cast to the page number as it is, so the ids delivered by the list query
    // must match the TSettingPage values.
    SwitchPage(TSettingPage(row->GetAsInteger(SettingsList->FieldIndexByName(QStringLiteral("_id")))));
    LabelSettingsHeader->SetCaption(
        PageHeaderCaption(row->GetAsString(SettingsList->FieldIndexByName(QStringLiteral("title")))));
}

void TfFormAppSettings::BuildListPages()
{
    // Has to exist before BuildCurrencyBox, which also builds its page through it.
    ListPages = new TSettingsListPages(this, Connection(), this);
    // In the page list's order: each grid starts loading as it is built.
    ListPages->BuildPage(TSettingPage::CatalogViews, PagePanel(TSettingPage::CatalogViews));
    TableList = CreateTableListFrame(PagePanel(TSettingPage::Tables), Connection(), -1, 0);
    AlignChild(TableList, TAlign::alClient);
    AttrList = CreateAttrListFrame(PagePanel(TSettingPage::Attributes), Connection());
    AlignChild(AttrList, TAlign::alClient);
    BuildCurrencyBox(PagePanel(TSettingPage::Currencies));
    for (TSettingPage page : {TSettingPage::DocumentStates, TSettingPage::Payment, TSettingPage::Shipping,
                              TSettingPage::AttrGroups, TSettingPage::OptionTypes, TSettingPage::OptionSets,
                              TSettingPage::SetOptionTypes, TSettingPage::SetTypes, TSettingPage::Reports})
        ListPages->BuildPage(page, PagePanel(page));
}

void TfFormAppSettings::BuildCurrencyBox(QWidget* panel)
{
    auto* box = new QWidget(panel);
    box->setObjectName(QStringLiteral("PCurrencyAutoUpdate"));
    box->setFixedHeight(30);
    AlignChild(box, TAlign::alBottom);
    EditCurrencyAutoUpdate = new QCheckBox(QStringLiteral("Автоматическое обновление курсов валют"), box);
    EditCurrencyAutoUpdate->setObjectName(QStringLiteral("EditCurrencyAutoUpdate"));
    AlignChild(EditCurrencyAutoUpdate, TAlign::alClient, {8, 4, 8, 4});
    BindCheck(EditCurrencyAutoUpdate, kcCurrencyAutoUpdate);
    // The list page gets a panel of its own, without a layout, above the box.
    auto* list = new QWidget(panel);
    list->setObjectName(QStringLiteral("PCurrencyList"));
    AlignChild(list, TAlign::alClient);
    ListPages->BuildPage(TSettingPage::Currencies, list);
}

// Builds the pages that are frames of their own. DocTypeList stays unset unless m_dba is true,
// hence the test in ShowPageStored.
void TfFormAppSettings::BuildFrames()
{
    Permissions = CreatePermissionsFrame(PagePanel(TSettingPage::Users), Connection());
    AlignChild(Permissions, TAlign::alClient);
    PluginsList = CreatePluginsListFrame(PagePanel(TSettingPage::Plugins), QString(), QStringLiteral("cms"));
    AlignChild(PluginsList, TAlign::alClient);
    if (m_dba) {
        DocTypeList = CreateDocTypeListFrame(PagePanel(TSettingPage::DocTypes), Connection());
        AlignChild(DocTypeList, TAlign::alClient);
    }
}

// Makes one panel visible among those with the same parent. The panel must not be null, as its
// parent is used at once.
void TfFormAppSettings::ShowPanel(QWidget* panel)
{
    for (auto [id, other] : m_panels) {
        // Compares panels, not pages: a panel shared by several pages turns up once for each of
        // them and must not be hidden when it is the one wanted.
        if (other == panel || other->parentWidget() != panel->parentWidget())
            continue;
        other->hide();
        AlignLayoutOf(other->parentWidget())->SetAlign(other, TAlign::alNone);
    }
    // Done after the others were set to alNone, so that just one panel claims the client area.
    AlignLayoutOf(panel->parentWidget())->SetAlign(panel, TAlign::alClient);
    panel->raise();
    panel->show();
}

void TfFormAppSettings::SwitchPage(TSettingPage page)
{
    // The same page again does nothing here; a renewed choice of the window's tab goes straight to
    // ShowPageStored.
    if (page == m_currentPage)
        return;
    // The first page shown after None has just had its values read by the set-up, so a second
    // reading is skipped.
    const bool opening = m_currentPage == TSettingPage::None;
    m_currentPage = page;
    QWidget* panel = PagePanel(page);
    // The page already counts as current at this point, but without a panel the earlier one stays
    // in view.
    if (!panel)
        return;
    ShowPanel(panel);
    if (ListPages)
        ListPages->PageShown(page);
    // Passes false because PageShown has already dealt with the list pages; true here would make
    // them read twice.
    if (!opening)
        ShowPageStored(page, false);
}

// Reads again whatever sits on the page's panel. listPages is true when the window's tab is chosen
// again, a case in which SwitchPage and its PageShown do not run.
void TfFormAppSettings::ShowPageStored(TSettingPage page, bool listPages)
{
    // A page shown again shows what is stored now: another program may have changed it meanwhile
    // (the list pages read their lists again themselves as the page list switches to them).
    QWidget* panel = PagePanel(page);
    if (!panel || Closing())
        return;
    if (listPages && ListPages)
        ListPages->ShowAgain(page);
    if (page == TSettingPage::Users && Permissions)
        Permissions->ShowStored();
    if (page == TSettingPage::Attributes && AttrList)
        AttrList->ShowStored();
    if (page == TSettingPage::Tables && TableList)
        TableList->ShowStored();
    if (page == TSettingPage::DocTypes && DocTypeList)
        DocTypeList->ShowStored();
    // Looks for fields at any depth below the panel. ShowStored runs at most once, however many
    // key fields or company edits are found, and not at all for a page without them.
    const auto onPanel = [panel](const QWidget* field) { return panel->isAncestorOf(field); };
    if (std::any_of(m_keyFields.begin(), m_keyFields.end(), [&](const TKeyField& f) { return onPanel(f.control); })
        || std::any_of(CompanyEdits.begin(), CompanyEdits.end(), onPanel))
        ShowStored();
}

TfFormAppSettings* ShowAppSettingsForm(TChildDoc* doc, TNativeConnection* connection)
{
    // The constructor does the whole set-up, so the window returned is already built and filled.
    return new TfFormAppSettings(doc, connection);
}

} // namespace kv
