/*
 * Edits the profiles for exchanging data with shop sites: a tree of profiles and their pages on
 * the left, the chosen page on the right. BuildPages enters most controls with their profile keys
 * in lists such as m_flags and m_picks, and loading and saving a profile walk those lists.
 * m_current is the profile the controls show; moving to another one first saves the controls to
 * the profile in memory, then loads the new one. The stored list is written when the window closes
 * or a profile is deleted. The attribute grid gets its rows in a thread of its own, so profile
 * code must cope with rows that are not there yet.
 */
#include "plugins/host/exchange/fsiteupdatex2.h"
#include "app/data/attrdatatype.h"

#include "plugins/api/uprofilexml.h"
#include "app/data/guardedupdate.h"
#include "app/data/unativesqlfirebird.h"
#include "app/threadcommand.h"
#include "app/uattrsetup.h"
#include "catalog/window/uframecategory.h"
#include "controls/udialoghtml.h"
#include "controls/ushtmllabel.h"
#include "controls/alignlayout.h"
#include "controls/ukvpanelswitcher.h"
#include "grid/gridroutines.h"
#include "grid/uinputdialog.h"
#include "grid/uvtgrid.h"
#include "grid/uvtgridfilterpanel.h"
#include "grid/vtgriddataclass.h"
#include "plugins/host/exchange/nativequeryattrlistsetup.h"
#include "plugins/host/exchange/fsiteupdateaddr.h"
#include "plugins/host/exchange/siteprofiles.h"
#include "plugins/host/uframepluginslist.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kv {

namespace {

// Holds what a tree node stands for: -1 for the profile itself, otherwise the page's position in
// kPageCaptions.
constexpr int kPageRole = Qt::UserRole + 1;
// The highest site field number the grid's menu offers; the numbers start at 1.
constexpr int kSiteFields = 15;
// The attribute grid's cells: "Поле" shows the site field's number, "Фильтр" an empty or a
// checked box from the grid's template pictures.
const char16_t* const kFieldTemplate =
    u"[If Equal][@TYPE][Store:0][Begin] [End][If Greater][@descr][Store:0][Begin]<p>Поле [@descr]</p>[End]";
// The value 1 shows picture 13 and any other value picture 9, so code that sets filter_checked has
// to use 1 for a marked row.
const char* const kFilterTemplate = "<p align=\"center\">[If not Equal][@filter_checked][Store:1][Begin]<img "
                                    "src=\"idx:9\"></img>[End][If Equal][@filter_checked][Store:1][Begin]<img "
                                    "src=\"idx:13\"></img>[End]</p>";

// Runs parallel to kPageNames. The position is the page number kept in the tree, so a page added
// or moved here must be moved in kPageNames and in BuildPages as well.
const char16_t* const kPageCaptions[] = {u"Основные параметры", u"Стоимость", u"Наличие", u"Изображения",
                                         u"Разделы каталога", u"Атрибуты товаров", u"SEO", u"Подключаемые модули"};
const char* const kPageNames[] = {"pProfMain", "pProfPrice", "pProfState", "pProfImages",
                                  "pProfTree", "pProfAttr",  "pProfSeo",   "pProfPlugins"};

QAction* MakeAction(QObject* owner, const char* name, const QString& caption)
{
    auto* action = new QAction(caption, owner);
    action->setObjectName(QLatin1String(name));
    return action;
}

QToolButton* ActionButton(QWidget* parent, QAction* action, const char* name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    // The button takes its text, icon and enabled state from the action, so disabling an action in
    // UpdateActions disables its button too.
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    return button;
}

QGridLayout* PageGrid(QWidget* page)
{
    // Gives null for a widget whose layout is not a grid. AddRow uses the result unchecked, so a
    // page needs its QGridLayout before the first row is added.
    auto* grid = qobject_cast<QGridLayout*>(page->layout());
    return grid;
}

void AddRow(QWidget* page, const QString& caption, QWidget* field)
{
    QGridLayout* grid = PageGrid(page);
    // rowCount is one past the last row, so the field goes below those already there. A new grid
    // already reports 1, which puts the first field in row 1 and leaves row 0 empty.
    const int row = grid->rowCount();
    // Fields without a caption, such as check boxes and whole panels, take both columns.
    if (caption.isEmpty()) {
        grid->addWidget(field, row, 0, 1, 2);
        return;
    }
    auto* label = new QLabel(caption, page);
    label->setBuddy(field);
    grid->addWidget(label, row, 0);
    // Fields of a fixed width stay beside their captions.
    if (field->maximumWidth() < QWIDGETSIZE_MAX)
        grid->addWidget(field, row, 1, Qt::AlignLeft);
    else
        grid->addWidget(field, row, 1);
}

} // namespace

// The order of the steps matters. Actions come before the buttons that show them, and the pages
// before the pick lists that fill their combo boxes. The pick lists must be full before the first
// profile is loaded, because loading looks its values up among their items.
TfSiteUpdateX2::TfSiteUpdateX2(TChildDoc* doc, TNativeConnection* connection) : TfBaseChildForm(doc, connection)
{
    setObjectName(QStringLiteral("fSiteUpdateX2"));
    setWindowTitle(QStringLiteral("Обновление интернет-магазина и каталога товаров"));
    PCONTAINER = new QWidget(this);
    PCONTAINER->setObjectName(QStringLiteral("PCONTAINER"));
    auto* outer = new QVBoxLayout(PCONTAINER);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* pComments = new TsHtmlLabel(PCONTAINER);
    pComments->setObjectName(QStringLiteral("pComments"));
    pComments->SetCaption(QStringLiteral("<b>Обновление интернет-магазина и каталога товаров</b>"));
    pComments->setMinimumHeight(24);
    outer->addWidget(pComments);

    // Actions.
    aAdd = MakeAction(this, "aAdd", QStringLiteral("Новый профиль"));
    aAdd->setIcon(ImageListIcon(GridImages().Icons16, 6));
    aAddSite = MakeAction(this, "aAddSite", QStringLiteral("Интернет магазин"));
    aAddAndroid = MakeAction(this, "aAddAndroid", QStringLiteral("Android каталог"));
    aAddCrossPlatform = MakeAction(this, "aAddCrossPlatform", QStringLiteral("Windows/Linux каталог"));
    aDel = MakeAction(this, "aDel", QStringLiteral("Удалить"));
    aDel->setIcon(ImageListIcon(GridImages().Icons16, 8));
    aClose = MakeAction(this, "aClose", QStringLiteral("Закрыть"));
    aAttrSelectAll = MakeAction(this, "aAttrSelectAll", QStringLiteral("Пометить все"));
    aAttrUnSelectAll = MakeAction(this, "aAttrUnSelectAll", QStringLiteral("Снять пометку со всех"));
    aAttrFilterSelectAll = MakeAction(this, "aAttrFilterSelectAll", QStringLiteral("Пометить все"));
    aAttrFilterUnSelectAll = MakeAction(this, "aAttrFilterUnSelectAll", QStringLiteral("Снять пометку со всех"));
    aFilterClear = MakeAction(this, "aFilterClear", QStringLiteral("Очистить кеш значений фильтра"));
    AddProfilePopupMenu = new QMenu(this);
    AddProfilePopupMenu->setObjectName(QStringLiteral("AddProfilePopupMenu"));
    AddProfilePopupMenu->addActions({aAddSite, aAddAndroid, aAddCrossPlatform});
    // Only shop sites are made here; the catalog applications' kinds are read, not created.
    for (QAction* a : {aAddAndroid, aAddCrossPlatform}) {
        a->setVisible(false);
        a->setEnabled(false);
    }

    // Profiles on the left, pages on the right.
    auto* middle = new QHBoxLayout();
    auto* FRAME_DIR = new QWidget(PCONTAINER);
    FRAME_DIR->setObjectName(QStringLiteral("FRAME_DIR"));
    FRAME_DIR->setFixedWidth(300);
    auto* dirLayout = new QVBoxLayout(FRAME_DIR);
    dirLayout->setContentsMargins(0, 0, 0, 0);
    auto* dirBar = new QHBoxLayout();
    auto* BTNAddProfile = ActionButton(FRAME_DIR, aAdd, "BTNAddProfile");
    dirBar->addWidget(BTNAddProfile);
    dirBar->addWidget(ActionButton(FRAME_DIR, aDel, "sSpeedButton21"));
    dirBar->addStretch();
    dirLayout->addLayout(dirBar);
    vstProfiles = new QTreeWidget(FRAME_DIR);
    vstProfiles->setObjectName(QStringLiteral("vstProfiles"));
    vstProfiles->setHeaderHidden(true);
    dirLayout->addWidget(vstProfiles);
    // At the left also while no profile's pages show beside it.
    middle->addWidget(FRAME_DIR, 0, Qt::AlignLeft);
    PPROFPANELS = new QWidget(PCONTAINER);
    PPROFPANELS->setObjectName(QStringLiteral("PPROFPANELS"));
    auto* panels = new QVBoxLayout(PPROFPANELS);
    panels->setContentsMargins(6, 0, 0, 0);
    pCaption = new TsHtmlLabel(PPROFPANELS);
    pCaption->setObjectName(QStringLiteral("pCaption"));
    pCaption->SetImages(GridImages().Toolbar16);
    pCaption->setMinimumHeight(26);
    panels->addWidget(pCaption);
    // The pages share one place; the switcher shows one of them over all of it.
    pPages = new QWidget(PPROFPANELS);
    pPages->setObjectName(QStringLiteral("pPages"));
    panels->addWidget(pPages, 1);
    KVPanelSwitcher = new TKVPanelSwitcher(this);
    KVPanelSwitcher->setObjectName(QStringLiteral("KVPanelSwitcher"));
    KVPanelSwitcher->DefaultAlign = TAlign::alClient;
    KVPanelSwitcher->DefaultHeight = -1;
    middle->addWidget(PPROFPANELS, 1);
    outer->addLayout(middle, 1);

    auto* pBottom = new QWidget(PCONTAINER);
    pBottom->setObjectName(QStringLiteral("pBottom"));
    auto* bottom = new QHBoxLayout(pBottom);
    bottom->setContentsMargins(0, 4, 0, 0);
    bottom->addStretch();
    bottom->addWidget(ActionButton(pBottom, aClose, "bCancel"));
    outer->addWidget(pBottom);

    connect(aAdd, &QAction::triggered, this, [this, BTNAddProfile] {
        AddProfilePopupMenu->popup(BTNAddProfile->mapToGlobal(BTNAddProfile->rect().bottomLeft()));
    });
    connect(aAddSite, &QAction::triggered, this, [this] { AddProfileAsked(spmShopSite); });
    connect(aAddAndroid, &QAction::triggered, this, [this] { AddProfileAsked(spmAndroid); });
    connect(aAddCrossPlatform, &QAction::triggered, this, [this] { AddProfileAsked(spmCrossPlatform); });
    connect(aDel, &QAction::triggered, this, [this] { DeleteAsked(); });
    connect(aClose, &QAction::triggered, this, [this] { CloseChild(); });

    // Opening: the profiles, the pages, the trees.
    try {
        // m_shown takes the stored state as it was read. It is passed back on storing and
        // deleting, where a change made by another program in the meantime shows up as a conflict.
        LoadSiteProfiles(connection, m_profiles, &m_shown);
    } catch (const std::exception& e) {
        // An unreadable list is shown as such and never written over.
        m_readFailed = true;
        m_profiles.LoadFromText(QString());
        HtmlMsgError(PlainInMessage(QString::fromUtf16(sSiteProfilesUnreadable).arg(QString::fromUtf8(e.what()))));
    }
    BuildPages();
    FillPickLists();
    for (int i = 0; i < m_profiles.Count(); ++i)
        AddProfileNode(i);
    // Connected after the nodes are added and before the first one is made current, so that
    // selection runs FocusChanged and loads the first profile into the controls.
    connect(vstProfiles, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { FocusChanged(current); });
    if (vstProfiles->topLevelItemCount() > 0)
        vstProfiles->setCurrentItem(vstProfiles->topLevelItem(0));
    PPROFPANELS->setVisible(m_profiles.Count() > 0);

    SetControlsReady(true);
    UpdateActions();
    DockInTab(PCONTAINER);
}

TfSiteUpdateX2::~TfSiteUpdateX2()
{
    // The filter was made over AttrGrid, so it is let go here, before the base class destructors
    // run.
    m_attrFilter.reset();
}

void TfSiteUpdateX2::FormClosing()
{
    SaveProfiles();
}

// The switcher numbers its panels in the order of these calls. pProfName is added first and gets
// 0, so page n of kPageNames becomes panel n + 1, which is what ShowPage counts on.
QWidget* TfSiteUpdateX2::AddPage(const QString& name)
{
    auto* page = new QWidget(pPages);
    page->setObjectName(name);
    page->hide();
    auto* grid = new QGridLayout(page);
    grid->setColumnStretch(1, 1);
    grid->setAlignment(Qt::AlignTop);
    KVPanelSwitcher->AddPanel(page);
    // Every page but the plug-ins' sets up the catalog upload, which this program leaves to
    // the site's own tools: the user is told so rather than left to wonder.
    for (int i = 0; i < 7; ++i)
        if (name == QLatin1String(kPageNames[i])) {
            auto* note = new QLabel(QStringLiteral("Только для выгрузки каталога на сайт: программа её не выполняет."), page);
            note->setObjectName(QStringLiteral("lUploadNote"));
            note->setStyleSheet(QStringLiteral("color: palette(dark);"));
            AddRow(page, QString(), note);
        }
    return page;
}

QCheckBox* TfSiteUpdateX2::AddFlag(QWidget* page, const QString& name, const QString& caption, const QString& key)
{
    auto* box = new QCheckBox(caption, page);
    box->setObjectName(name);
    AddRow(page, QString(), box);
    // Being in this list is what makes the box load from and save to its key; no other code is
    // needed for a new flag unless it controls another field.
    m_flags.emplace_back(box, key);
    return box;
}

QSpinBox* TfSiteUpdateX2::AddNumber(QWidget* page, const QString& name, const QString& caption, const QString& key,
                                   int min, int max, int step)
{
    auto* spin = new QSpinBox(page);
    spin->setObjectName(name);
    // The spin box clamps what is set into it. With the range 1 to 2000, a stored 5000 shows as
    // 2000 and is written back as 2000 at the next save.
    spin->setRange(min, max);
    spin->setSingleStep(step);
    spin->setMaximumWidth(120);
    AddRow(page, caption, spin);
    m_numbers.emplace_back(spin, key);
    return spin;
}

QComboBox* TfSiteUpdateX2::AddPick(QWidget* page, const QString& name, const QString& caption, const QString& key,
                                   bool withNone)
{
    auto* pick = new QComboBox(page);
    pick->setObjectName(name);
    pick->setMaximumWidth(320);
    // The "not set" item carries kNoAttrColumn as its data, so choosing it stores that value in
    // the profile. Picks made without it offer only the entries that FillPickLists adds.
    if (withNone)
        pick->addItem(QStringLiteral("--- не задано ---"), QString::fromUtf16(kNoAttrColumn));
    AddRow(page, caption, pick);
    m_picks.emplace_back(pick, key);
    return pick;
}

// Creates the pages in panel order: pProfName, then the eight of kPageNames. Controls go into the
// key lists as they are made. No profile values are read here, since the pick lists are still
// empty at this point.
void TfSiteUpdateX2::BuildPages()
{
    // The profile's own page: address, steps of the upload, the download switches.
    QWidget* pProfName = AddPage(QStringLiteral("pProfName"));
    {
        auto* row = new QWidget(pProfName);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        EditHttpAddr = new QLineEdit(row);
        EditHttpAddr->setObjectName(QStringLiteral("EditHttpAddr"));
        EditHttpAddr->setReadOnly(true);
        EditHttpAddrButton = new QToolButton(row);
        EditHttpAddrButton->setObjectName(QStringLiteral("EditHttpAddrButton"));
        EditHttpAddrButton->setText(QStringLiteral("..."));
        layout->addWidget(EditHttpAddr);
        layout->addWidget(EditHttpAddrButton);
        AddRow(pProfName, QStringLiteral("http адрес и пароль доступа"), row);
        connect(EditHttpAddrButton, &QToolButton::clicked, this, [this] { EditHttpAddrButtonClick(); });
    }
    // The record count up to the related products applies to shop sites only.
    pProfNameP2 = new QWidget(pProfName);
    pProfNameP2->setObjectName(QStringLiteral("pProfNameP2"));
    auto* p2 = new QGridLayout(pProfNameP2);
    p2->setContentsMargins(0, 0, 0, 0);
    p2->setColumnStretch(1, 1);
    AddRow(pProfName, QString(), pProfNameP2);
    AddNumber(pProfNameP2, QStringLiteral("seUploadRecordCount"), QStringLiteral("Число передаваемых записей за шаг"),
              QStringLiteral("upload-record-count"), 1, 2000);
    AddNumber(pProfNameP2, QStringLiteral("EditUploadDelay"), QStringLiteral("Задержка (мл.сек) между шагами"),
              QStringLiteral("upload-delay"), 0, 10000, 100);
    cbShowAllProducts = AddFlag(pProfNameP2, QStringLiteral("cbShowAllProducts"),
                                QStringLiteral("Загружать товары, которых нет в наличии"),
                                QStringLiteral("visible-all-products"));
    cbShowAllProductsDay = AddNumber(pProfNameP2, QStringLiteral("cbShowAllProductsDay"),
                                     QStringLiteral("Кол-во дней с момента обновления  товара не более (дней)"),
                                     QStringLiteral("visible-all-products-day"), 0, 100000);
    // clicked comes from the user and not from setChecked, so loading a profile does not pass
    // through here. LoadProfileToControls sets the enabled state of the day count itself.
    connect(cbShowAllProducts, &QCheckBox::clicked, cbShowAllProductsDay, &QWidget::setEnabled);
    AddFlag(pProfNameP2, QStringLiteral("cbUploadRelatedProducts"), QStringLiteral("Загружать сопутствующие товары"),
            QStringLiteral("relatedproducts-upload"));
    AddFlag(pProfName, QStringLiteral("cbDownloadOrders"), QStringLiteral("Разрешить загрузку заказов в журнал заказов"),
            QStringLiteral("download-orders"));
    AddFlag(pProfName, QStringLiteral("cbDownloadClients"),
            QStringLiteral("Разрешить загрузку списка зарегистрированных клиентов магазина"),
            QStringLiteral("download-clients"));
    cbClientSearchKeyField = new QComboBox(pProfName);
    cbClientSearchKeyField->setObjectName(QStringLiteral("cbClientSearchKeyField"));
    cbClientSearchKeyField->addItems({QStringLiteral("электронная почта"), QStringLiteral("телефон")});
    cbClientSearchKeyField->setMaximumWidth(320);
    AddRow(pProfName, QStringLiteral("Идентификация клиентов по атрибуту:"), cbClientSearchKeyField);
    // The shop-only rows have a grid of their own (they are hidden together); its captions
    // take the width of the page's, so that every field of the page starts on one line.
    int captionWidth = 0;
    // Measured after the last row of both grids is in place. If the widest caption is 200 pixels
    // in one grid and 260 in the other, both caption columns become at least 260 wide. Check boxes
    // are not labels and do not count.
    for (QGridLayout* grid : {PageGrid(pProfName), p2})
        for (int i = 0; i < grid->count(); ++i)
            if (auto* label = qobject_cast<QLabel*>(grid->itemAt(i)->widget()))
                captionWidth = std::max(captionWidth, label->sizeHint().width());
    for (QGridLayout* grid : {PageGrid(pProfName), p2})
        grid->setColumnMinimumWidth(0, captionWidth);
    // The gap between the columns has to match as well, or the fields of the inner grid would
    // start at a different place despite equal captions.
    p2->setHorizontalSpacing(PageGrid(pProfName)->horizontalSpacing());

    QWidget* main = AddPage(QLatin1String(kPageNames[0]));
    struct Pick {
        const char* name;
        const char16_t* caption;
        const char* key;
        bool none;
        // The list the new pick joins. FillPickLists later fills a whole list at once with the
        // attributes whose data type suits it.
        std::vector<QComboBox*>* group;
    };
    const Pick attrs[] = {
        {"ceAttrNumber", u"Артикул товара", "attr-number", false, &m_textPicks},
        {"ceAttrManufacturer", u"Производитель (бренд)", "attr-brand", true, &m_textPicks},
        {"ceAttrLength", u"Длинна", "attr-length", true, &m_sizePicks},
        {"ceAttrWidth", u"Ширина", "attr-width", true, &m_sizePicks},
        {"ceAttrHeight", u"Высота", "attr-height", true, &m_sizePicks},
        {"ceAttrWeight", u"Вес", "attr-weight", true, &m_sizePicks},
    };
    for (const Pick& p : attrs)
        p.group->push_back(
            AddPick(main, QLatin1String(p.name), QString::fromUtf16(p.caption), QLatin1String(p.key), p.none));
    QWidget* cost = AddPage(QLatin1String(kPageNames[1]));
    // Belongs to none of the attribute groups, because its items are currencies and come from a
    // query of their own.
    ceCurrency = AddPick(cost, QStringLiteral("ceCurrency"), QStringLiteral("Валюта магазина"),
                         QStringLiteral("attr-currency"), false);
    m_pricePicks.push_back(AddPick(cost, QStringLiteral("cePrice"), QStringLiteral("Базовая цена"),
                                   QStringLiteral("attr-price"), false));
    m_pricePicks.push_back(AddPick(cost, QStringLiteral("cePriceSpec"), QStringLiteral("Цена по акции"),
                                   QStringLiteral("attr-price-spec"), true));
    m_pricePicks.push_back(AddPick(cost, QStringLiteral("cePriceSpec2"), QStringLiteral("Цена по акции 2"),
                                   QStringLiteral("attr-price-spec-2"), true));
    // Makes cePrice1 to cePrice5 with the keys attr-price-level-1 to attr-price-level-5. The stock
    // levels below follow the same pattern.
    for (int level = 1; level <= 5; ++level)
        m_pricePicks.push_back(AddPick(cost, QStringLiteral("cePrice%1").arg(level),
                                       QStringLiteral("Цена уровень %1").arg(level),
                                       QStringLiteral("attr-price-level-%1").arg(level), true));
    QWidget* state = AddPage(QLatin1String(kPageNames[2]));
    m_statePicks.push_back(AddPick(state, QStringLiteral("ceState"), QStringLiteral("Базовые остатки"),
                                   QStringLiteral("attr-state"), false));
    for (int level = 1; level <= 5; ++level)
        m_statePicks.push_back(AddPick(state, QStringLiteral("ceState%1").arg(level),
                                       QStringLiteral("Остатки уровень %1").arg(level),
                                       QStringLiteral("attr-state-level-%1").arg(level), true));

    QWidget* images = AddPage(QLatin1String(kPageNames[3]));
    cbUpdateImages = AddFlag(images, QStringLiteral("cbUpdateImages"), QStringLiteral("Загружать изображения товаров"),
                             QStringLiteral("images-upload"));
    // A radio group is stored as the position of its chosen button: 0 for new pictures, 1 for
    // those of marked products, 2 for all. Changing the order of the buttons changes the meaning
    // of stored profiles.
    RadioKey imageState{QStringLiteral("images-upload-state"), {}};
    const std::pair<const char*, const char16_t*> imageRadios[] = {
        {"rgUpdateImagesNew", u"Только НОВЫЕ изображения"},
        {"rgUpdateImagesChecked", u"Изображения ПОМЕЧЕННЫХ товаров"},
        {"rgUpdateImagesAll", u"Перезагрузить ВСЕ изображения товаров"}};
    for (const auto& [name, caption] : imageRadios) {
        auto* radio = new QRadioButton(QString::fromUtf16(caption), images);
        radio->setObjectName(QLatin1String(name));
        AddRow(images, QString(), radio);
        imageState.buttons.push_back(radio);
        connect(cbUpdateImages, &QCheckBox::clicked, radio, &QWidget::setEnabled);
    }
    // This group has to stay first in m_radios: LoadProfileToControls takes the front entry as the
    // picture buttons when it enables or disables them.
    m_radios.push_back(imageState);

    QWidget* tree = AddPage(QLatin1String(kPageNames[4]));
    RadioKey categoryState{QStringLiteral("category-state"), {}};
    const std::pair<const char*, const char16_t*> categoryRadios[] = {
        {"rbSelection", u"Разделы видимые в интернет-магазине"},
        {"rbCategories", u"Помеченные разделы каталога"},
        {"rbFindResult", u"Все разделы"}};
    for (const auto& [name, caption] : categoryRadios) {
        // Each sits on a panel of its own: the window keeps them exclusive itself.
        auto* holder = new QWidget(tree);
        auto* layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* radio = new QRadioButton(QString::fromUtf16(caption), holder);
        radio->setObjectName(QLatin1String(name));
        // With this off, a click on the button already chosen would uncheck it. The click handler
        // below checks the clicked button again and clears the others, so one stays chosen.
        radio->setAutoExclusive(false);
        layout->addWidget(radio);
        AddRow(tree, QString(), holder);
        categoryState.buttons.push_back(radio);
    }
    // The handler keeps its own copy of the button list, since categoryState is gone when this
    // method returns.
    for (QRadioButton* radio : categoryState.buttons)
        connect(radio, &QRadioButton::clicked, this, [radio, buttons = categoryState.buttons] {
            for (QRadioButton* other : buttons)
                other->setChecked(other == radio);
        });
    m_radios.push_back(categoryState);
    CategoryTree = CreateCategoryPickFrame(tree, Connection(), -1, {}, true);
    // The variant and the way marks follow child categories are set before Reload, so the tree is
    // loaded with them. A profile's own marks are put in later by LoadProfileToControls.
    CategoryTree->CatalogVariantID = -1;
    CategoryTree->Model()->SetMarksFollowChildren(true);
    CategoryTree->Reload();
    CategoryTree->setMinimumHeight(220);
    AddRow(tree, QString(), CategoryTree);
    AddFlag(tree, QStringLiteral("cbSubCategoryAddToParent"), QStringLiteral("Отображать товары в вышестоящих категориях"),
            QStringLiteral("subcategory-add-toparent"));

    QWidget* attr = AddPage(QLatin1String(kPageNames[5]));
    pProfAttrClient = new QWidget(attr);
    pProfAttrClient->setObjectName(QStringLiteral("pProfAttrClient"));
    pProfAttrClient->setMinimumHeight(280);
    AddRow(attr, QString(), pProfAttrClient);
    // The grid is placed in pProfAttrClient, so that panel has to exist first. The "mark all"
    // actions connected next work on this grid.
    BuildAttrGrid();
    connect(aAttrSelectAll, &QAction::triggered, this, [this] { SetAttrChecks(Qt::Checked); });
    connect(aAttrUnSelectAll, &QAction::triggered, this, [this] { SetAttrChecks(Qt::Unchecked); });
    connect(aAttrFilterSelectAll, &QAction::triggered, this, [this] { SetAttrFilters(1); });
    connect(aAttrFilterUnSelectAll, &QAction::triggered, this, [this] { SetAttrFilters(0); });
    connect(aFilterClear, &QAction::triggered, this, [this] {
        // Restarts the sequence first, then deletes the rows of the table. The delete has no
        // condition, so it covers the whole table and not just what belongs to the profile shown.
        for (const char* sql : {"ALTER SEQUENCE TFILTER_ESHOP_INDEX RESTART WITH 1", "delete from TFILTER_ESHOP_INDEX"}) {
            auto q = CreateNativeQuery(Connection());
            q->SetSQL(QLatin1String(sql));
            q->ExecSQL();
        }
    });
    cbUploadMultifilter = AddFlag(attr, QStringLiteral("cbUploadMultifilter"),
                                  QStringLiteral("Выгружать фильтр по атрибутам"), QStringLiteral("update-multifilter"));
    cbUploadMultifilterPrice = AddFlag(attr, QStringLiteral("cbUploadMultifilterPrice"), QStringLiteral("Фильтр по цене"),
                                       QStringLiteral("update_multifilter_price"));
    // toggled, unlike clicked, also fires when loading a profile changes the box, so the price
    // filter follows in both cases.
    connect(cbUploadMultifilter, &QCheckBox::toggled, cbUploadMultifilterPrice, &QWidget::setEnabled);

    QWidget* seo = AddPage(QLatin1String(kPageNames[6]));
    const std::tuple<const char*, const char16_t*, const char*> seoTexts[] = {
        {"eSEOCategory", u"Генерация SEO-URL для разделов каталога", "seo-url-category"},
        {"eSEOProduct", u"Генерация SEO-URL для товаров каталога", "seo-url-product"},
        {"eSEOManufacturer", u"Генерация SEO-URL для справочника производителей", "seo-url-manufacturer"}};
    for (const auto& [name, caption, key] : seoTexts) {
        auto* edit = new QLineEdit(seo);
        edit->setObjectName(QLatin1String(name));
        AddRow(seo, QString::fromUtf16(caption), edit);
        // Same idea as the other key lists: the text is loaded and saved under its key without
        // further code.
        m_texts.emplace_back(edit, QLatin1String(key));
    }
    auto* seoCaption = new TsHtmlLabel(seo);
    seoCaption->SetImages(GridImages().Toolbar16);
    seoCaption->SetCaption(QStringLiteral(
        "<img src=\"idx:17\"/><b>Приводить ссылки к заданному регистру букв</b><hr color=\"clsilver\">"));
    seoCaption->setMinimumHeight(26);
    AddRow(seo, QString(), seoCaption);
    // Stored by position again: 0 leaves the case as it is, 1 is lower case, 2 upper case. The
    // buttons share one parent, so Qt keeps them exclusive.
    RadioKey wordType{QStringLiteral("seo-word-type"), {}};
    const std::pair<const char*, const char16_t*> wordRadios[] = {
        {"SEOWordType0", u"Как есть"}, {"SEOWordType1", u"Строчные буквы"}, {"SEOWordType2", u"Прописные буквы"}};
    for (const auto& [name, caption] : wordRadios) {
        auto* radio = new QRadioButton(QString::fromUtf16(caption), seo);
        radio->setObjectName(QLatin1String(name));
        AddRow(seo, QString(), radio);
        wordType.buttons.push_back(radio);
    }
    m_radios.push_back(wordType);

    QWidget* plugins = AddPage(QLatin1String(kPageNames[7]));
    // The frame is not tied to a profile yet; LoadProfileToControls gives it the profile's
    // position each time another one is shown.
    PluginsList = CreatePluginsListFrame(plugins, QStringLiteral("cms"), QString());
    PluginsList->setMinimumHeight(300);
    AddRow(plugins, QString(), PluginsList);
}

// Each item shows the attribute's title and carries its field name as data, and the field name is
// what the profile stores. One attribute may go into several groups. Without an attribute list,
// the attribute picks keep just the "not set" entry where they have one.
void TfSiteUpdateX2::FillPickLists()
{
    TAttrSetupList* attrs = GetAttrSetupList(Connection());
    for (int i = 0; attrs && i < attrs->Count(); ++i) {
        const TAttrSetupItem* a = attrs->GetItem(i);
        auto add = [&](const std::vector<QComboBox*>& picks) {
            for (QComboBox* pick : picks)
                pick->addItem(a->Title, a->FieldName);
        };
        if (a->DataType == adtPrice)
            add(m_pricePicks);
        if (a->DataType == adtState)
            add(m_statePicks);
        // Attributes of the group kind stop here: they can be offered as a price or a stock
        // source, but not as text or size.
        if (a->AttrKind == atGroup)
            continue;
        if (IsTextDataType(a->DataType))
            add(m_textPicks);
        if (a->DataType == adtInteger || a->DataType == adtFloat)
            add(m_sizePicks);
    }
    auto q = CreateNativeQuery(Connection());
    // Field 0 is the id kept in the profile and field 1 the text shown: the name "Рубль" with the
    // short name "руб" appears as "Рубль  (руб)".
    q->SetSQL(QStringLiteral("select FID, FNAME||'  ('||FSHNAME||')' as FNAME , FSHNAME from tcurrency order by fid"));
    q->Open();
    for (; !q->Eof(); q->Next())
        ceCurrency->addItem(q->GetFieldString(1), q->GetFieldString(0));
}

void TfSiteUpdateX2::BuildAttrGrid()
{
    // Taken here: the grid reads its source in a thread of its own.
    std::vector<exchange::TFilterAttrData> rows;
    if (TAttrSetupList* attrs = GetAttrSetupList(Connection()))
        rows = exchange::SiteAttrRows(*attrs);
    // The source callback builds a new query over its own copy of the rows at each call, so it
    // touches neither the window nor the connection. acTitle, acField and acFilter are compared
    // with column numbers and must agree with the order of the AddColumn calls.
    AttrGrid = CreateVTGrid(
        QStringLiteral("eshopattrlistsettings"), pProfAttrClient,
        [rows](TNativeQuery*& query) { query = new exchange::TNativeQueryAttrListSetup(rows); }, nullptr, nullptr,
        nullptr, [](TVTGrid*, TVTGridDataClass*) {},
        [](TVTGrid* grid, TVTGridDataClass* row, int column, int& index, TImageList*& images) {
            // Only the title column has a picture; its number comes from the row's imageindex
            // field.
            if (column != acTitle)
                return;
            images = GridImages().Icons16;
            index = row->GetAsInteger(grid->FieldIndexByName(QStringLiteral("imageindex")));
        },
        nullptr, nullptr, false, false);
    // "Наименование" takes what the two narrow columns leave.
    AttrGrid->AddColumn(QStringLiteral("Наименование"), QStringLiteral("title"), Qt::AlignLeft, 260, false);
    TVTGridColumn* field = AttrGrid->AddColumn(QStringLiteral("Поле"), QStringLiteral("descr"), Qt::AlignLeft, 90, false);
    field->SetTemplate(QString::fromUtf16(kFieldTemplate));
    field->SetUseTemplate(true);
    TVTGridColumn* filter =
        AttrGrid->AddColumn(QStringLiteral("Фильтр"), QStringLiteral("filter_checked"), Qt::AlignCenter, 70, false);
    filter->SetTemplate(QString::fromUtf8(kFilterTemplate));
    filter->SetUseTemplate(true);
    for (TVTGridColumn* column : AttrGrid->Columns())
        column->SetOptions(column->Options() & ~coDraggable);
    // Otherwise the last column, "Фильтр", would take spare width along with the title.
    AttrGrid->header()->setStretchLastSection(false);
    AttrGrid->header()->setSectionResizeMode(acTitle, QHeaderView::Stretch);
    AttrGrid->OnLoadError.Connect(this, [](TVTGrid*, const QString& message) { HtmlMsgError(message); });
    AttrGrid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { AttrRowsArrived(); });
    AlignLayoutOf(pProfAttrClient)->AddWidget(AttrGrid, TAlign::alClient);
    m_attrFilter = std::make_unique<TVTGridTopFilter>(AttrGrid, GridImages().Toolbar16);

    connect(AttrGrid, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        // The row is taken from the grid's focus and the column from the click. The cell flips
        // between 1 and 0, and any value other than 1 becomes 1.
        TVTGridDataClass* row = AttrGrid->FocusedRow();
        if (index.column() == acFilter && row)
            SetAttrValue(row, "filter_checked", AttrValue(row, "filter_checked") == 1 ? 0 : 1);
    });
    AttrGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(AttrGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Built anew at each request, since its entries depend on the focused column and on the
        // field numbers in use. The row pointers its handlers hold are needed only while exec
        // runs.
        QMenu* menu = AttrPopupMenu(AttrGrid->FocusedColumnIndex());
        menu->exec(AttrGrid->viewport()->mapToGlobal(at));
        menu->deleteLater();
    });
    // Started last, once the columns and the load handlers are in place, so that neither the
    // arrival of the rows nor an error is missed.
    AttrGrid->LoadData(-1);
}

// Brings late rows into line with the profile on screen. LoadAttrRows may have run for that
// profile while the grid was still empty, so it is repeated now. With no profile chosen there is
// nothing to apply.
void TfSiteUpdateX2::AttrRowsArrived()
{
    if (m_current < 0)
        return;
    // LoadAttrRows reads through CurrentIndex, so it must point at the profile on screen first.
    m_profiles.CurrentIndex = m_current;
    LoadAttrRows();
    // Comes after LoadAttrRows, which would clear these marks again: a new profile asked for all
    // attributes before the rows were there.
    if (m_markAllAttrs)
        SetAttrChecks(Qt::Checked);
    m_markAllAttrs = false;
}

int TfSiteUpdateX2::AttrValue(TVTGridDataClass* row, const char* field) const
{
    return row->GetAsInteger(AttrGrid->FieldIndexByName(QLatin1String(field)));
}

QString TfSiteUpdateX2::AttrText(TVTGridDataClass* row, const char* field) const
{
    return row->GetAsString(AttrGrid->FieldIndexByName(QLatin1String(field)));
}

void TfSiteUpdateX2::SetAttrValue(TVTGridDataClass* row, const char* field, int value)
{
    row->SetAsInteger(AttrGrid->FieldIndexByName(QLatin1String(field)), value);
    // Redraws just this row. LoadAttrRows writes the cells directly and repaints once at its end,
    // which avoids a redraw for each of its changes.
    AttrGrid->RefreshRow(row);
}

void TfSiteUpdateX2::SetAttrText(TVTGridDataClass* row, const char* field, const QString& text)
{
    row->SetAsString(AttrGrid->FieldIndexByName(QLatin1String(field)), text);
    AttrGrid->RefreshRow(row);
}

// Changes the grid alone; the marks reach the profile when SaveAttrRows next runs. While no rows
// are loaded it does nothing, which is why AddProfile also sets m_markAllAttrs.
void TfSiteUpdateX2::SetAttrChecks(Qt::CheckState state)
{
    for (int i = 0; i < AttrGrid->RowCount(); ++i)
        AttrGrid->SetCheckState(AttrGrid->RowAt(i), state);
    AttrGrid->viewport()->update();
}

void TfSiteUpdateX2::SetAttrFilters(int on)
{
    for (int i = 0; i < AttrGrid->RowCount(); ++i)
        SetAttrValue(AttrGrid->RowAt(i), "filter_checked", on);
}

// The focused column decides the entries: field numbers, filter settings, or marking for any other
// column. The menu is a child of the window and the caller deletes it. The shared actions belong
// to the window and outlive it.
QMenu* TfSiteUpdateX2::AttrPopupMenu(int column)
{
    auto* menu = new QMenu(this);
    TVTGridDataClass* row = AttrGrid->FocusedRow();
    if (column == acField) {
        if (row && !AttrText(row, "descr").isEmpty())
            menu->addAction(QStringLiteral("Удалить поле"), this, [this, row] { SetAttrText(row, "descr", QString()); });
        QSet<int> used;
        // A row without a number has an empty text, which converts to 0 and so blocks none of the
        // numbers from 1 up.
        for (int i = 0; i < AttrGrid->RowCount(); ++i)
            used.insert(AttrText(AttrGrid->RowAt(i), "descr").toInt());
        // Offers only free numbers, so two attributes do not get the same site field through this
        // menu. With 1 and 3 in use it lists 2 and 4 to 15. The row's own number counts as used,
        // and without a focused row nothing is listed.
        for (int n = 1; n <= kSiteFields; ++n)
            if (!used.contains(n) && row)
                menu->addAction(QStringLiteral("Поле %1").arg(n), this,
                                [this, row, n] { SetAttrText(row, "descr", QString::number(n)); });
    } else if (column == acFilter) {
        QAction* multi = menu->addAction(QStringLiteral("Несколько значений через символ «;»"));
        multi->setCheckable(true);
        multi->setChecked(row && AttrValue(row, "filter_multival") == 1);
        multi->setEnabled(row != nullptr);
        // The action has already switched its check mark when this runs, so "on" is the new state
        // and is written as it comes.
        connect(multi, &QAction::triggered, this,
                [this, row](bool on) { SetAttrValue(row, "filter_multival", on ? 1 : 0); });
        menu->addSeparator();
        menu->addActions({aAttrFilterSelectAll, aAttrFilterUnSelectAll});
        menu->addSeparator();
        menu->addAction(aFilterClear);
    } else {
        menu->addActions({aAttrSelectAll, aAttrUnSelectAll});
    }
    return menu;
}

// Nodes are appended, so calls must come in profile order: the rest of the window takes a
// top-level node's position as the profile's index.
void TfSiteUpdateX2::AddProfileNode(int index)
{
    m_profiles.CurrentIndex = index;
    const int mode = m_profiles.GetMode();
    auto* node = new QTreeWidgetItem(vstProfiles);
    node->setText(0, m_profiles.GetValue(QStringLiteral("title"), QString(), true));
    // The title and mode were read by moving CurrentIndex. It goes back to the profile on screen,
    // as later reads and writes use whichever profile it points at.
    m_profiles.CurrentIndex = m_current;
    node->setIcon(0, ToolbarIcon(mode == spmAndroid ? 7 : 55));
    node->setData(0, kPageRole, -1);
    QFont bold = node->font(0);
    bold.setBold(true);
    node->setFont(0, bold);
    // A shop site gets all eight pages. The other modes get page 3 alone, the pictures, and their
    // nodes still carry 3 as the page number.
    for (int page = 0; page < 8; ++page) {
        if (mode != spmShopSite && page != 3)
            continue;
        auto* child = new QTreeWidgetItem(node);
        child->setText(0, QString::fromUtf16(kPageCaptions[page]));
        // a page, not a branch: a sheet rather than an arrow
        child->setIcon(0, ToolbarIcon(35));
        child->setData(0, kPageRole, page);
    }
    node->setExpanded(true);
}

int TfSiteUpdateX2::ProfileIndexOf(QTreeWidgetItem* item) const
{
    if (!item)
        return -1;
    // The tree has two levels, so one step up from a page reaches its profile.
    if (item->parent())
        item = item->parent();
    return vstProfiles->indexOfTopLevelItem(item);
}

void TfSiteUpdateX2::FocusChanged(QTreeWidgetItem* item)
{
    const int index = ProfileIndexOf(item);
    if (index < 0)
        return;
    // Moving between pages of one profile leaves the controls alone. For another profile the save
    // must come before the load, which replaces m_current and overwrites the edits still in the
    // controls.
    if (index != m_current) {
        SaveControlsToProfile();
        LoadProfileToControls(index);
    }
    ShowPage(item);
    UpdateActions();
}

void TfSiteUpdateX2::ShowPage(QTreeWidgetItem* item)
{
    QTreeWidgetItem* node = item->parent() ? item->parent() : item;
    const int page = item->data(0, kPageRole).toInt();
    QString caption = QStringLiteral("<img src=\"idx:17\"/><b>") + node->text(0);
    if (page >= 0)
        caption += QStringLiteral(" <img src=\"idx:17\"/> ") + item->text(0);
    pCaption->SetCaption(caption + QStringLiteral("</b><hr color=\"clsilver\">"));
    // The profile node carries -1 and shows panel 0, its own page. The others are one further on:
    // page 2, stock, is panel 3.
    KVPanelSwitcher->SetActivePanelIndex(page < 0 ? 0 : page + 1);
}

// Makes the profile at index current and fills the controls from it. It does not save what they
// held before; callers do that first.
void TfSiteUpdateX2::LoadProfileToControls(int index)
{
    m_current = index;
    m_profiles.CurrentIndex = index;
    const bool shopSite = m_profiles.GetMode() == spmShopSite;
    EditHttpAddr->setText(SiteProfileValue(m_profiles, QStringLiteral("http-addr")));
    for (const auto& [box, key] : m_flags) {
        const QString value = SiteProfileValue(m_profiles, key);
        // Keys that begin with "update" are read as numbers, the others compared as text. A stored
        // "01" therefore counts as set for update-multifilter but not for download-orders.
        box->setChecked(key.startsWith(QLatin1String("update")) ? value.toInt() == 1 : value == QLatin1String("1"));
    }
    for (const auto& [spin, key] : m_numbers)
        spin->setValue(SiteProfileNumber(m_profiles, key));
    // A value that is not among the items gives -1 and leaves the pick empty.
    // SaveControlsToProfile skips an empty pick, so the stored value survives, for example when
    // its attribute no longer exists.
    for (const auto& [pick, key] : m_picks)
        pick->setCurrentIndex(pick->findData(SiteProfileValue(m_profiles, key)));
    for (const auto& [edit, key] : m_texts)
        edit->setText(SiteProfileValue(m_profiles, key));
    for (const RadioKey& radio : m_radios) {
        const int chosen = SiteProfileNumber(m_profiles, radio.key);
        for (size_t i = 0; i < radio.buttons.size(); ++i)
            radio.buttons[i]->setChecked(int(i) == chosen);
    }
    // 1 selects the phone; any other stored number falls back to the e-mail, the first item.
    cbClientSearchKeyField->setCurrentIndex(
        SiteProfileNumber(m_profiles, QStringLiteral("client-search-key-field")) == 1 ? 1 : 0);
    // setChecked sends no clicked signal, so the fields that depend on these boxes are set by
    // hand.
    cbShowAllProductsDay->setEnabled(cbShowAllProducts->isChecked());
    for (QRadioButton* radio : m_radios.front().buttons)
        radio->setEnabled(cbUpdateImages->isChecked());
    // Needed although the box is connected by toggled: that signal stays silent when the loaded
    // value equals the one already shown.
    cbUploadMultifilterPrice->setEnabled(cbUploadMultifilter->isChecked());
    pProfNameP2->setVisible(shopSite);

    // Category marks: the fully marked ids only; a partial mark is not restored.
    CategoryTree->Model()->SetCheckedEntries(ReadCommaList(SiteProfileValue(m_profiles, QStringLiteral("category-list"))));

    LoadAttrRows();
    // The plug-in options go by the profile's position, passed as text: the first profile is "0".
    PluginsList->SetProfileID(QString::number(index));
}

// Fills the rows from four stored lists of the profile at CurrentIndex. attr-list and attr-fields
// go by the field name in the row's "info", the two filter lists by the row's ID. An entry
// "FSIZE=3" in attr-fields puts 3 into the field cell of the row FSIZE. Rows missing from a list
// are cleared, so nothing is left over from the profile shown before.
void TfSiteUpdateX2::LoadAttrRows()
{
    const QStringList attrList = ReadCommaList(SiteProfileValue(m_profiles, QStringLiteral("attr-list")));
    const QStringList attrFields = ReadCommaList(SiteProfileValue(m_profiles, QStringLiteral("attr-fields")));
    const QStringList filter = ReadCommaList(SiteProfileValue(m_profiles, QStringLiteral("update_multifilter_attrlist")));
    const QStringList multi =
        ReadCommaList(SiteProfileValue(m_profiles, QStringLiteral("update_multifilter_attrlist_multival")));
    for (int i = 0; i < AttrGrid->RowCount(); ++i) {
        TVTGridDataClass* row = AttrGrid->RowAt(i);
        const QString field = AttrText(row, "info");
        const QString id = QString::number(row->ID);
        AttrGrid->SetCheckState(row, attrList.contains(field) ? Qt::Checked : Qt::Unchecked);
        row->SetAsString(AttrGrid->FieldIndexByName(QStringLiteral("descr")), CommaListValue(attrFields, field));
        row->SetAsInteger(AttrGrid->FieldIndexByName(QStringLiteral("filter_checked")), filter.contains(id) ? 1 : 0);
        row->SetAsInteger(AttrGrid->FieldIndexByName(QStringLiteral("filter_multival")), multi.contains(id) ? 1 : 0);
    }
    AttrGrid->viewport()->update();
}

// Copies the controls into the profile in memory; SaveProfiles does the storing. With m_current at
// -1 it does nothing, and other methods use that to keep stale controls from being written. The
// address and the access code are not handled here, as EditHttpAddrButtonClick writes them
// directly.
void TfSiteUpdateX2::SaveControlsToProfile()
{
    if (m_current < 0 || m_current >= m_profiles.Count())
        return;
    m_profiles.CurrentIndex = m_current;
    for (const auto& [box, key] : m_flags)
        SetSiteProfileFlag(m_profiles, key, box->isChecked());
    for (const auto& [spin, key] : m_numbers)
        m_profiles.SetValue(key, QString::number(spin->value()));
    for (const auto& [pick, key] : m_picks)
        if (pick->currentIndex() >= 0)
            m_profiles.SetValue(key, pick->currentData().toString());
    for (const auto& [edit, key] : m_texts)
        m_profiles.SetValue(key, edit->text());
    // Writes the position of the checked button. If no button of the group is checked, the stored
    // value stays as it was.
    for (const RadioKey& radio : m_radios)
        for (size_t i = 0; i < radio.buttons.size(); ++i)
            if (radio.buttons[i]->isChecked())
                m_profiles.SetValue(radio.key, QString::number(i));
    m_profiles.SetValue(QStringLiteral("client-search-key-field"), QString::number(cbClientSearchKeyField->currentIndex()));

    m_profiles.SetValue(QStringLiteral("category-list"), WriteCommaList(CategoryTree->Model()->CheckedEntries()));
    SaveAttrRows();
}

void TfSiteUpdateX2::SaveAttrRows()
{
    // Rows not there yet have nothing to say about the stored lists.
    if (!AttrGrid->DataLoaded())
        return;
    QStringList attrList, attrFields, filter, multi;
    for (int i = 0; i < AttrGrid->RowCount(); ++i) {
        TVTGridDataClass* row = AttrGrid->RowAt(i);
        const QString field = AttrText(row, "info");
        const QString id = QString::number(row->ID);
        if (AttrGrid->GetCheckState(row) == Qt::Checked)
            attrList << field;
        const QString descr = AttrText(row, "descr");
        if (!descr.isEmpty()) {
            const QString prefix = field + QLatin1Char('=');
            // Leaves one entry for a field name: after "FSIZE=2" a later row with "FSIZE=5"
            // replaces it. The "=" belongs to the prefix, so an entry such as "FSIZE2=4" is not
            // touched.
            attrFields.erase(std::remove_if(attrFields.begin(), attrFields.end(),
                                            [&](const QString& e) { return e.startsWith(prefix); }),
                             attrFields.end());
            attrFields << prefix + descr;
        }
        if (AttrValue(row, "filter_checked") == 1)
            filter << id;
        if (AttrValue(row, "filter_multival") == 1)
            multi << id;
    }
    // The four lists are replaced whole, so a mark the user removed disappears from the profile
    // too.
    m_profiles.SetValue(QStringLiteral("attr-list"), WriteCommaList(attrList));
    m_profiles.SetValue(QStringLiteral("attr-fields"), WriteCommaList(attrFields));
    m_profiles.SetValue(QStringLiteral("update_multifilter_attrlist"), WriteCommaList(filter));
    m_profiles.SetValue(QStringLiteral("update_multifilter_attrlist_multival"), WriteCommaList(multi));
}

void TfSiteUpdateX2::SaveProfiles()
{
    // Without this, closing the window after a failed read would store the empty list in place of
    // the profiles that could not be read.
    if (m_readFailed)
        return;
    SaveControlsToProfile();
    try {
        StoreSiteProfiles(Connection(), m_profiles, m_shown);
    } catch (const EEditConflict&) {
        // Said once (the window stays open with its list): the user has seen that another
        // program changed the profiles, and the next close writes this list over them.
        m_shown = TAppConst(Connection()).ReadShownBlob(kcSiteProfiles);
        // Passed on so that the caller learns the save did not happen.
        throw;
    }
}

void TfSiteUpdateX2::EditHttpAddrButtonClick()
{
    if (m_current < 0)
        return;
    // Points the list at the profile on screen, because both the reads and the writes below go
    // through CurrentIndex.
    m_profiles.CurrentIndex = m_current;
    TfSiteUpdateAddr dialog;
    dialog.aeSite->setText(SiteProfileValue(m_profiles, QStringLiteral("http-addr")));
    dialog.ePassword->setText(SiteProfileValue(m_profiles, QStringLiteral("http-pass")));
    dialog.ShowDialog();
    // Decided by the flag and not by the result of ShowDialog. Nothing in the profile has changed
    // up to here.
    if (!dialog.Confirmed)
        return;
    m_profiles.SetValue(QStringLiteral("http-addr"), dialog.aeSite->text());
    m_profiles.SetValue(QStringLiteral("http-pass"), dialog.ePassword->text());
    EditHttpAddr->setText(dialog.aeSite->text());
}

void TfSiteUpdateX2::AddProfileAsked(int mode)
{
    SaveControlsToProfile();
    static const char16_t* const titles[] = {u"Обновление интернет магазина", u"Обновление Android каталога",
                                             u"Обновление Windows/Linux каталога Версии 8.X"};
    static const char16_t* const names[] = {u"Профиль № %1", u"Профиль Android каталога № %1",
                                            u"Профиль Windows/Linux каталога № %1"};
    // mode is the position in both arrays, so their order must match the spm values. The suggested
    // number is the count plus one: with two profiles it is 3. It is only a suggestion, and after
    // a deletion it can repeat an existing title.
    QString title = QString::fromUtf16(names[mode]).arg(m_profiles.Count() + 1);
    if (!ShowInputDialog(QString::fromUtf16(titles[mode]), QStringLiteral("Наименование"), title, true))
        return;
    AddProfile(title, mode);
}

void TfSiteUpdateX2::AddProfile(const QString& title, int mode)
{
    SaveControlsToProfile();
    // The value returned is one more than the new profile's index.
    const int index = m_profiles.AddProfile(title, mode) - 1;
    m_readFailed = false;
    AddProfileNode(index);
    SaveControlsToProfile();
    // Makes FocusChanged treat the new node as another profile and load it. The save it runs first
    // then does nothing, as the old profile's controls were saved already.
    m_current = -1;
    vstProfiles->setCurrentItem(vstProfiles->topLevelItem(index));
    // Has to follow the selection, because loading the profile sets the marks from its stored
    // list. If the rows are still on their way, the flag set next makes AttrRowsArrived do the
    // marking.
    aAttrSelectAll->trigger();
    m_markAllAttrs = !AttrGrid->DataLoaded();
    PPROFPANELS->show();
    UpdateActions();
}

void TfSiteUpdateX2::DeleteAsked()
{
    // A page node counts as its profile, so the command works from any node. FocusChanged keeps
    // m_current on the same profile, and that is the one deleted after the question.
    const int index = ProfileIndexOf(vstProfiles->currentItem());
    if (index < 0)
        return;
    if (HtmlMsgQuestion(QStringLiteral("Вы действительно хотите <b>удалить</b> профиль «%1»?")
                            .arg(vstProfiles->topLevelItem(index)->text(0)))
        != TfDialogHtml::ResultYes)
        return;
    DeleteCurrentProfile();
}

void TfSiteUpdateX2::DeleteCurrentProfile()
{
    const int index = m_current;
    if (index < 0 || m_readFailed)
        return;
    // The other profiles' edits stay; the deleted one's are dropped. The list is stored at
    // once, so the plug-in options kept by position move with their profiles.
    try {
        DeleteSiteProfile(Connection(), m_profiles, index, m_shown);
    } catch (const std::exception& failure) {
        // On failure the tree, m_current and the controls stay as they were, so the user can go on
        // or try again.
        HtmlMsgError((QStringLiteral("Профиль не удалён. ") + SaveRefusalText(failure, QString())).toHtmlEscaped());
        return;
    }
    // The controls still show the deleted profile. Without this, the next focus change would save
    // them into the profile that moved up to its position.
    m_current = -1;
    // Taking the node out can move the current item by itself. With signals on, FocusChanged would
    // run in the middle of the removal.
    QSignalBlocker block(vstProfiles);
    // takeTopLevelItem hands the node over to the caller, so it is deleted here together with its
    // page nodes.
    delete vstProfiles->takeTopLevelItem(index);
    block.unblock();
    const int count = vstProfiles->topLevelItemCount();
    if (count > 0) {
        // Keeps the position where possible: deleting the first of three shows the one that moved
        // up to 0. Deleting the last of three gives min(2, 1) = 1, the new last one.
        QTreeWidgetItem* next = vstProfiles->topLevelItem(std::min(index, count - 1));
        vstProfiles->setCurrentItem(next);
        // Called directly because setCurrentItem sends no signal when the tree had already moved
        // to this node while signals were blocked. If the signal did come, this second call finds
        // the profile loaded and only shows its page again.
        FocusChanged(next);
    }
    PPROFPANELS->setVisible(count > 0);
    UpdateActions();
}

void TfSiteUpdateX2::UpdateActions()
{
    // Also puts CurrentIndex back on the profile on screen after methods that moved it.
    m_profiles.CurrentIndex = m_current;
    // Deleting stores the list at once, so it is not offered while the stored list could not be
    // read.
    aDel->setEnabled(m_profiles.Count() > 0 && !m_readFailed);
}

} // namespace kv
