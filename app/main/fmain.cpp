/*
 * Runs the main window: it builds the panels, actions and menus, opens the database session, keeps
 * a tab for each child document and takes everything down at the end. The constructor makes the
 * widgets, then the actions; FormCreate opens the session and adds what depends on stored
 * settings, and a failure there closes the window. Other parts join in through the table of action
 * openers and the hooks, and a window action without an opener stays disabled. Events of the
 * document container drive the tab strip and the title. The flag m_closed keeps the shut-down to a
 * single run.
 */
#include "app/main/fmain.h"

#include "app/config/appconst.h"
#include "app/start/appexceptionhandler.h"
#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/main/apploglist.h"
#include "app/start/commandmode.h"
#include "app/start/currencyupdate.h"
#include "app/data/fbattachwatch.h"
#include "app/data/unativesql.h"
#include "app/data/unativesqlfirebird.h"
#include "app/data/uvtgridviewport.h"
#include "app/main/dmdata.h"
#include "app/main/fappabout.h"
#include "app/main/fapplogo.h"
#include "app/main/programsession.h"
#include "controls/controlresources.h"
#include "controls/fbasechildform.h"
#include "app/ui/formposition.h"
#include "app/main/showinfopanel.h"
#include "app/start/schemaupgrade.h"
#include "app/uresourcestring.h"
#include "controls/alignlayout.h"
#include "controls/attabs.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/uframebase.h"
#include "controls/ushtmllabel.h"
#include "grid/gridroutines.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMap>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace kv {

// Set at the start of the constructor and cleared when the window is destroyed or abandoned. A
// QPointer also turns null by itself when its object goes.
QPointer<TfMain> fMain;

namespace {

const char* const kHelpAddress = "https://kovrel10.org/docs";

// The map is a function-local static, so it exists as soon as the first opener registers, even if
// that happens before the window is made.
QMap<QString, TMainActionOpener>& Openers()
{
    static QMap<QString, TMainActionOpener> openers;
    return openers;
}

// Builds the settings key of one value of this window: LeftPanelWidth becomes
// windows/fMain/LeftPanelWidth.
QString Key(const char* name)
{
    return QStringLiteral("windows/fMain/") + QLatin1String(name);
}

const QColor kDisabledMenuText(0x7a, 0x8b, 0x9c);
// The index in the large picture list of a main command's picture.
const char* const kLargeImageProperty = "largeImage";
const QColor kMenuHover(0x3d, 0x56, 0x6e);

// A missing list or an index past its end gives a null image, which LightGlyph passes through.
// Only the upper bound is tested, so the index must not be negative.
QImage ToolbarImage(TImageList* list, int index)
{
    return list && index < list->Count() ? list->Image(index) : QImage();
}

// The icon set is drawn for light backgrounds; the dark menu panel shows it in a light tone.
QImage LightGlyph(const QImage& image)
{
    if (image.isNull())
        return image;
    // SourceIn replaces the colour and keeps the alpha, so the flat tone appears in the shape of
    // the glyph and a half-transparent edge stays half-transparent. That needs a format with an
    // alpha channel, hence the conversion.
    QImage light = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&light);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(light.rect(), QColor(0xdf, 0xe6, 0xee));
    return light;
}

} // namespace

// One shared table of callbacks, filled by other parts. A part that is not there leaves its hook
// empty, so test a hook before calling it, as the code here does.
TMainWindowHooks& MainWindowHooks()
{
    static TMainWindowHooks hooks;
    return hooks;
}

// An opener may be registered before or after the window is made. BuildActions picks up the
// earlier ones when it sets the states; for a later one the states are refreshed at once. A second
// opener for the same name replaces the first, and an empty one disables the action.
void SetMainActionOpener(const QString& actionName, TMainActionOpener opener)
{
    Openers()[actionName] = std::move(opener);
    if (fMain)
        fMain->UpdateActionStates();
}

// --- Construction --------------------------------------------------------------------------

TfMain::TfMain(TNativeConnection* connection)
    : m_connection(connection)
    , m_session(std::make_unique<TProgramSession>(connection))
{
    setObjectName(QStringLiteral("fMain"));
    // Set before anything is built, so code called during the construction can already reach the
    // window through it.
    fMain = this;
    resize(1100, 720);
    setAcceptDrops(true);
    // The widgets come first, because the actions connect to some of them, such as AppLogList.
    // FormCreate needs both.
    BuildWindow();
    BuildActions();
    FormCreate();
}

TfMain::~TfMain()
{
    // A window destroyed without having been closed still saves its state and unloads the plug-ins
    // here. An abandoned window has m_closed set and skips this.
    if (!m_closed && fMain == this)
        FormClose();
    // Documents still open (a close refused, a window slow to go) go now, while the tab strip
    // and the rest of this window that they report to on their way out still stand.
    if (MultiDocContainer)
        for (QMdiSubWindow* w : MultiDocContainer->subWindowList())
            delete w;
    // The handler holds a plain pointer to this window, so it must not outlive it.
    AppLog().SetHandler(nullptr);
    if (fMain == this)
        fMain = nullptr;
    // Closed last, after the documents that may still work with the connection have been deleted.
    m_session->Close();
}

// Makes the widgets that need neither the settings nor the database. The tab strip, the menus and
// the buttons of the left panel follow in FormCreate, once the session is open.
void TfMain::BuildWindow()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("PMAIN"));
    setCentralWidget(central);
    auto* root = new TAlignLayout(central);

    TImageList* small = dmData ? dmData->Toolbar16 : nullptr;
    TImageList* large = dmData ? dmData->Toolbar32 : nullptr;

    PANEL_STATUSBAR = new QWidget(central);
    PANEL_STATUSBAR->setObjectName(QStringLiteral("PANEL_STATUSBAR"));
    PANEL_STATUSBAR->setFixedHeight(22);
    auto* statusLayout = new TAlignLayout(PANEL_STATUSBAR);
    pCustomerInfo = new QLabel(PANEL_STATUSBAR);
    pCustomerInfo->setObjectName(QStringLiteral("pCustomerInfo"));
    pCustomerInfo->setFixedWidth(300);
    statusLayout->AddWidget(pCustomerInfo, TAlign::alLeft, TBorderSpacing{4, 0, 0, 0});
    pUpdateStatus = new TsHtmlLabel(PANEL_STATUSBAR);
    pUpdateStatus->setObjectName(QStringLiteral("pUpdateStatus"));
    pUpdateStatus->SetImages(small);
    pUpdateStatus->SetAutoSize(false);
    pUpdateStatus->SetLayout(TsHtmlLabel::tlCenter);
    // Lets eventFilter turn a double click on the status text into a new order download.
    pUpdateStatus->installEventFilter(this);
    statusLayout->AddWidget(pUpdateStatus, TAlign::alClient, TBorderSpacing{0, 0, 4, 0});
    root->AddWidget(PANEL_STATUSBAR, TAlign::alBottom);
    // Deliberately not added to the status bar's layout: ShowLongWait lays it over the whole bar
    // by hand.
    pWaitStatus = new QLabel(PANEL_STATUSBAR);
    pWaitStatus->setObjectName(QStringLiteral("pWaitStatus"));
    pWaitStatus->setAutoFillBackground(true);
    pWaitStatus->hide();

    PMAIN_LEFT = new QWidget(central);
    PMAIN_LEFT->setObjectName(QStringLiteral("PMAIN_LEFT"));
    // A plain child widget does not paint its own background, so without this the dark Window
    // colour below would not show.
    PMAIN_LEFT->setAutoFillBackground(true);
    {
        QPalette pal = PMAIN_LEFT->palette();
        pal.setColor(QPalette::Window, QColor(0x2b, 0x3e, 0x50));
        pal.setColor(QPalette::WindowText, Qt::white);
        pal.setColor(QPalette::ButtonText, Qt::white);
        // The buttons' hover and pressed shades are drawn from these: a lighter tone of the
        // panel, on which the light glyphs and captions stay visible.
        pal.setColor(QPalette::Button, kMenuHover);
        // The factors scale the brightness of the colour in percent. The brightest channel of
        // kMenuHover is 0x6e, or 110, so lighter(115) gives about 126 and darker(160) about 69.
        pal.setColor(QPalette::Light, kMenuHover.lighter(115));
        pal.setColor(QPalette::Midlight, kMenuHover.lighter(108));
        pal.setColor(QPalette::Mid, kMenuHover.darker(115));
        pal.setColor(QPalette::Dark, kMenuHover.darker(130));
        pal.setColor(QPalette::Shadow, kMenuHover.darker(160));
        // Disabled buttons are told apart by a dimmed caption.
        pal.setColor(QPalette::Disabled, QPalette::WindowText, kDisabledMenuText);
        pal.setColor(QPalette::Disabled, QPalette::ButtonText, kDisabledMenuText);
        PMAIN_LEFT->setPalette(pal);
    }
    // Only a starting width; SetLeftPanelWidth replaces it with the stored one during FormCreate.
    PMAIN_LEFT->setFixedWidth(kLeftPanelWide);
    auto* leftLayout = new TAlignLayout(PMAIN_LEFT);
    PanelLogo = new QWidget(PMAIN_LEFT);
    PanelLogo->setObjectName(QStringLiteral("PanelLogo"));
    PanelLogo->setFixedHeight(50);
    auto* logoLayout = new TAlignLayout(PanelLogo);
    ButtonLogo = new TSpeedButtonEx(PanelLogo);
    ButtonLogo->setObjectName(QStringLiteral("ButtonLogo"));
    ButtonLogo->SetFlat(true);
    ButtonLogo->SetGlyph(LightGlyph(ToolbarImage(large, 2)));
    ButtonLogo->setToolTip(QStringLiteral("Нажмите, чтобы открыть меню"));
    ButtonLogo->setFixedWidth(50);
    // Lets eventFilter change the picture while the pointer is over the logo.
    ButtonLogo->installEventFilter(this);
    logoLayout->AddWidget(ButtonLogo, TAlign::alLeft, TBorderSpacing{5, 0, 0, 0});
    auto* appName = new QLabel(QStringLiteral("Торвелл"), PanelLogo);
    appName->setObjectName(QStringLiteral("LabelLogo"));
    {
        QFont f = appName->font();
        f.setPointSize(14);
        f.setBold(true);
        appName->setFont(f);
    }
    logoLayout->AddWidget(appName, TAlign::alClient, TBorderSpacing{6, 0, 0, 0});
    leftLayout->AddWidget(PanelLogo, TAlign::alTop);
    PMENUBAR = new QWidget(PMAIN_LEFT);
    PMENUBAR->setObjectName(QStringLiteral("PMENUBAR"));
    leftLayout->AddWidget(PMENUBAR, TAlign::alClient);
    root->AddWidget(PMAIN_LEFT, TAlign::alLeft);

    PMAIN_CLIENT = new QWidget(central);
    PMAIN_CLIENT->setObjectName(QStringLiteral("PMAIN_CLIENT"));
    auto* clientLayout = new TAlignLayout(PMAIN_CLIENT);
    PMAIN_CLIENT_TOP = new QWidget(PMAIN_CLIENT);
    PMAIN_CLIENT_TOP->setObjectName(QStringLiteral("PMAIN_CLIENT_TOP"));
    PMAIN_CLIENT_TOP->setFixedHeight(31);
    // Stands here only until BuildTabs moves it onto the tab strip. SetLeftPanelWidth gives it its
    // action and so its picture.
    ButtonResizeLeftPanel = new TSpeedButtonEx(PMAIN_CLIENT_TOP);
    ButtonResizeLeftPanel->setObjectName(QStringLiteral("ButtonResizeLeftPanel"));
    ButtonResizeLeftPanel->SetFlat(true);
    ButtonResizeLeftPanel->setGeometry(2, 2, 27, 27);
    clientLayout->AddWidget(PMAIN_CLIENT_TOP, TAlign::alTop);

    SAPPLOGPANEL = new QSplitter(Qt::Vertical, PMAIN_CLIENT);
    SAPPLOGPANEL->setObjectName(QStringLiteral("SAPPLOGPANEL"));
    // Keeps a drag from closing either side, so the log panel goes away only by being hidden.
    SAPPLOGPANEL->setChildrenCollapsible(false);
    MultiDocContainer = new QMdiArea(SAPPLOGPANEL);
    MultiDocContainer->setObjectName(QStringLiteral("MultiDocContainer"));
    MultiDocContainer->setBackground(QColor(0xc1, 0xc1, 0xc1));
    SAPPLOGPANEL->addWidget(MultiDocContainer);
    PAPPLOGPANEL = new QWidget(SAPPLOGPANEL);
    PAPPLOGPANEL->setObjectName(QStringLiteral("PAPPLOGPANEL"));
    auto* logLayout = new QVBoxLayout(PAPPLOGPANEL);
    logLayout->setContentsMargins(0, 0, 0, 0);
    AppLogList = new TAppLogList(PAPPLOGPANEL);
    AppLogList->Images = small;
    logLayout->addWidget(AppLogList);
    SAPPLOGPANEL->addWidget(PAPPLOGPANEL);
    // Stretch 1 against 0: when the window grows, the documents take the new room and the log
    // keeps its size.
    SAPPLOGPANEL->setStretchFactor(0, 1);
    SAPPLOGPANEL->setStretchFactor(1, 0);
    PAPPLOGPANEL->hide();
    clientLayout->AddWidget(SAPPLOGPANEL, TAlign::alClient);
    root->AddWidget(PMAIN_CLIENT, TAlign::alClient);
    // Height and width are stored under separate keys, so each position of the log panel remembers
    // its own size.
    connect(SAPPLOGPANEL, &QSplitter::splitterMoved, this, [this] {
        if (m_logPanelPosition == 0)
            ConfigWriteInteger(Key("LogPanelHeight"), PAPPLOGPANEL->height());
        else
            ConfigWriteInteger(Key("LogPanelWidth"), PAPPLOGPANEL->width());
    });

    // A child of the central widget outside every layout, so that ShowDocumentList can float it
    // over the other panels.
    PDocumentList = new QWidget(central);
    PDocumentList->setObjectName(QStringLiteral("PDocumentList"));
    PDocumentList->setAutoFillBackground(true);
    PDocumentList->hide();
    PDocumentList->installEventFilter(this);
    auto* docLayout = new QVBoxLayout(PDocumentList);
    docLayout->setContentsMargins(2, 2, 2, 2);
    docLayout->setSpacing(0);
    // Each number is a document type: it ends the name of the right, as in register_doctype_1, and
    // is passed to the ShowDocuments hook. Type 0 belongs to the orders journal, which has its own
    // action.
    static const std::pair<const char16_t*, int> kDocTypes[] = {
        {u"Счета", 1}, {u"Акты", 2}, {u"Накладные", 3}, {u"Счета-фактуры", 4}, {u"Договора", 5}};
    for (const auto& [caption, type] : kDocTypes) {
        auto* button = new TSpeedButtonEx(PDocumentList);
        button->SetFlat(true);
        button->SetCaption(QString::fromUtf16(caption));
        button->setFixedHeight(28);
        button->setProperty("docType", type);
        // Copied into a plain variable, since C++17 does not let a lambda capture a structured
        // binding.
        const int docType = type;
        connect(button, &TSpeedButtonEx::clicked, this, [this, docType] { OpenDocumentsOfType(docType); });
        docLayout->addWidget(button);
    }
    PDocumentList->setFixedWidth(160);
    PDocumentList->adjustSize();

    // Also outside the layouts: ShowNewDataNotice puts it at its starting place and
    // ApplyInfoPanelAnchor moves it when the window changes size.
    pInfoPanelSuccess = new QWidget(central);
    pInfoPanelSuccess->setObjectName(QStringLiteral("pInfoPanelSuccess"));
    pInfoPanelSuccess->setFixedSize(230, 50);
    pInfoPanelSuccess->setAutoFillBackground(true);
    {
        QPalette pal = pInfoPanelSuccess->palette();
        pal.setColor(QPalette::Window, QColor(0xdf, 0xf0, 0xd8));
        pInfoPanelSuccess->setPalette(pal);
    }
    pInfoPanelTitle = new TsHtmlLabel(pInfoPanelSuccess);
    pInfoPanelTitle->setObjectName(QStringLiteral("pInfoPanelTitle"));
    pInfoPanelTitle->SetAutoSize(false);
    pInfoPanelTitle->SetImages(small);
    pInfoPanelTitle->setGeometry(8, 8, 196, 34);
    auto* infoClose = new TSpeedButtonEx(pInfoPanelSuccess);
    infoClose->SetFlat(true);
    infoClose->SetGlyph(ToolbarImage(small, 13));
    infoClose->setGeometry(208, 4, 18, 18);
    connect(infoClose, &TSpeedButtonEx::clicked, this, [this] { pInfoPanelSuccess->hide(); });
    pInfoPanelSuccess->hide();

    // The pointer has 200 ms to cross from the button to the list. Leaving either starts this
    // timer, and entering either stops it through ShowDocumentList.
    DocumentMenuHide = new QTimer(this);
    DocumentMenuHide->setObjectName(QStringLiteral("DocumentMenuHide"));
    DocumentMenuHide->setInterval(200);
    connect(DocumentMenuHide, &QTimer::timeout, this, &TfMain::HideDocumentList);
    // Neither given an interval nor started here, because the settings that decide on both are not
    // loaded yet.
    LoadOrdersTimer = new QTimer(this);
    LoadOrdersTimer->setObjectName(QStringLiteral("LoadOrdersTimer"));
    connect(LoadOrdersTimer, &QTimer::timeout, this, &TfMain::StartLoadOrders);
}

// Searches by the menuItemName property and not by object name, because an entry made from an
// action keeps the action's object name: MENU_ITEM_IMPORT finds aButtonImport. The answer is null
// for an unknown name and before BuildMenu has run.
QAction* TfMain::FindMenuItem(const QString& name) const
{
    for (QAction* item : m_menuItems)
        if (item->property("menuItemName").toString() == name)
            return item;
    return nullptr;
}

// The helpers build on one another: make creates a bare action, command adds the number of its
// large picture, and window connects it to RunMainAction with the right it needs.
void TfMain::BuildActions()
{
    TImageList* small = dmData ? dmData->Toolbar16 : nullptr;
    auto make = [&](const char* name, const QString& caption, int icon = -1) {
        auto* action = new QAction(caption, this);
        action->setObjectName(QLatin1String(name));
        // With no small list, or an index outside it, the action simply goes without an icon.
        if (icon >= 0 && small && icon < small->Count())
            action->setIcon(QIcon(QPixmap::fromImage(small->Image(icon))));
        return action;
    };
    // A command of the left panel and the main menu: both show the same picture of the large
    // list, the menu at 16 pixels.
    auto command = [&](const char* name, const QString& caption, int large) {
        QAction* action = make(name, caption);
        // The number travels with the action, because BuildLeftMenu draws the button's glyph from
        // the large list itself.
        action->setProperty(kLargeImageProperty, large);
        if (const QIcon icon = IconSetIcon(QStringLiteral("Toolbar32"), large, 16); !icon.isNull())
            action->setIcon(icon);
        return action;
    };
    // Actions that open a window of another part: the right first, then the opener.
    auto window = [&](QAction*& action, const char* name, const QString& caption, const QString& right, int large) {
        action = command(name, caption, large);
        // Here action is a reference to the member. The capture copies the pointer it refers to,
        // so command must have set it first.
        connect(action, &QAction::triggered, this, [this, action, right] { RunMainAction(action, right); });
    };
    window(aButtonCatalog, "aButtonCatalog", QStringLiteral("Каталог товаров"), QStringLiteral("catalog"), 1);
    window(aButtonImport, "aButtonImport", QStringLiteral("Импорт"), QStringLiteral("import_price"), 4);
    window(aButtonClients, "aButtonClients", QStringLiteral("Журнал клиентов"), QStringLiteral("register_clients"), 9);
    window(aButtonOrders, "aButtonOrders", QStringLiteral("Журнал заказов"), QStringLiteral("register_doctype_0"), 10);
    window(aButtonSettings, "aButtonSettings", QStringLiteral("Настройки программы"), QStringLiteral("app_settings"),
           12);
    window(aButtonPrint, "aButtonPrint", QStringLiteral("Печать/экспорт каталога"), QStringLiteral("print_catalog"), 6);
    window(aButtonEshop, "aButtonEshop", QStringLiteral("Интернет магазин"), QStringLiteral("send_update"), 8);
    window(aButtonExport, "aButtonExport", QStringLiteral("Экспорт"), QStringLiteral("export_price"), 5);
    // The search asks for the same right as the catalogue, not for one of its own.
    window(aButtonSearch, "aButtonSearch", QStringLiteral("Поиск по каталогу"), QStringLiteral("catalog"), 3);
    window(aQueryForm, "aQueryForm", QStringLiteral("Консоль SQL запросов"), QStringLiteral("sql_query"), 17);
    window(aVocManufacturer, "aVocManufacturer", QStringLiteral("Справочник производителей"),
           QStringLiteral("catalog_manufacturer"), 18);

    aButtonDocs = command("aButtonDocs", QStringLiteral("Документы"), 11);
    // No right is tested for opening the list; OpenDocumentsOfType tests the one for the chosen
    // type.
    connect(aButtonDocs, &QAction::triggered, this, &TfMain::ShowDocumentList);
    aOpenDataFolder = command("aOpenDataFolder", QStringLiteral("Открыть каталог данных"), 15);
    connect(aOpenDataFolder, &QAction::triggered, this, [] {
        if (AppFolders)
            QDesktopServices::openUrl(QUrl::fromLocalFile(AppFolders->BasePath));
    });
    aAppHelp = command("aAppHelp", QStringLiteral("Документация (online)"), 16);
    connect(aAppHelp, &QAction::triggered, this, [] { QDesktopServices::openUrl(QUrl(QLatin1String(kHelpAddress))); });
    aAppAbout = command("aAppAbout", QStringLiteral("О программе"), 13);
    connect(aAppAbout, &QAction::triggered, this, [] { ShowAbout(); });
    aCloseApp = command("aCloseApp", QStringLiteral("Закрыть программу"), 14);
    // Closes by way of closeEvent, so the question and the shut-down run just as for the window's
    // own close button.
    connect(aCloseApp, &QAction::triggered, this, &QWidget::close);
    aLeftPanelCollapse = make("aLeftPanelCollapse", QString(), 18);
    aLeftPanelCollapse->setToolTip(QStringLiteral("Свернуть панель меню"));
    connect(aLeftPanelCollapse, &QAction::triggered, this, [this] { SetLeftPanelWidth(kLeftPanelCollapsed); });
    aLeftPanelExpand = make("aLeftPanelExpand", QString(), 19);
    aLeftPanelExpand->setToolTip(QStringLiteral("Развернуть панель меню"));
    connect(aLeftPanelExpand, &QAction::triggered, this, [this] { SetLeftPanelWidth(kLeftPanelWide); });
    aAppLogHide = make("aAppLogHide", QStringLiteral("Скрыть"));
    connect(aAppLogHide, &QAction::triggered, this, [this] { PAPPLOGPANEL->hide(); });
    // AddLogMessage triggers this action too, when a message of the clear kind arrives.
    aAppLogClear = make("aAppLogClear", QStringLiteral("Очистить журнал"), 24);
    connect(aAppLogClear, &QAction::triggered, this, [this] { AppLogList->Clear(); });
    aAppLogCopy = make("aAppLogCopy", QStringLiteral("Копировать значение"), 44);
    // No log line has the focus yet; FocusChanged enables the action once the focused index is 0
    // or more.
    aAppLogCopy->setEnabled(false);
    connect(aAppLogCopy, &QAction::triggered, this,
            [this] { QApplication::clipboard()->setText(AppLogList->FocusedFullText()); });
    connect(AppLogList, &TAppLogList::FocusChanged, this,
            [this] { aAppLogCopy->setEnabled(AppLogList->FocusedIndex() >= 0); });
    aTIShowWindow = make("aTIShowWindow", QStringLiteral("Восстановить"));
    // There is nothing to restore until the window is minimised; changeEvent keeps this up to
    // date.
    aTIShowWindow->setEnabled(false);
    connect(aTIShowWindow, &QAction::triggered, this, &TfMain::ShowFromTray);

    // The log list's pop-up menu.
    AppLogList->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* logMenu = new QMenu(this);
    logMenu->addAction(aAppLogCopy);
    logMenu->addAction(aAppLogClear);
    QMenu* place = logMenu->addMenu(QStringLiteral("Положение"));
    place->addAction(QStringLiteral("Справа"), this, [this] { SetLogPanelPosition(1); });
    place->addAction(QStringLiteral("Снизу"), this, [this] { SetLogPanelPosition(0); });
    logMenu->addAction(aAppLogHide);
    connect(AppLogList, &QWidget::customContextMenuRequested, this,
            [this, logMenu](const QPoint& at) { logMenu->popup(AppLogList->mapToGlobal(at)); });

    // Has to come after the actions are made, because it uses their pointers without testing them.
    UpdateActionStates();
}

void TfMain::UpdateActionStates()
{
    // Only the presence of an opener decides here. The user's right is tested when the action
    // runs.
    for (QAction* action : {aButtonCatalog, aButtonImport, aButtonClients, aButtonOrders, aButtonSettings,
                            aButtonPrint, aButtonEshop, aButtonExport, aButtonSearch, aQueryForm, aVocManufacturer}) {
        // A window that does not exist yet is not offered.
        action->setEnabled(bool(Openers().value(action->objectName())));
    }
}

void TfMain::RunMainAction(QAction* action, const QString& right)
{
    if (!right.isEmpty() && !AppUser().HasRight(right, rmView, true))
        return;
    // Looked up anew on each run, so an opener replaced in the meantime is the one that is called.
    // Without one the action does nothing.
    const TMainActionOpener opener = Openers().value(action->objectName());
    if (opener)
        opener(m_connection);
}

void TfMain::BuildMenu()
{
    MenuMain = new QMenu(this);
    MenuMain->setObjectName(QStringLiteral("MenuMain"));
    QMap<QString, QMenu*> menus;
    // Makes one of three things: a separator for the caption "-", an entry for a given action, or
    // else a submenu. A submenu is remembered under its name, so it has to be built before its
    // entries: MENU_ITEM_IMPORT can be placed only because MENU_ITEM_FILE was made earlier. A null
    // parent means the main menu itself.
    auto item = [&](const char* name, const QString& caption, const char* parent, QAction* action) {
        QMenu* into = parent ? menus.value(QLatin1String(parent)) : MenuMain;
        QAction* made = nullptr;
        if (caption == QLatin1String("-")) {
            made = into->addSeparator();
        } else if (action) {
            into->addAction(action);
            made = action;
        } else {
            QMenu* sub = into->addMenu(caption);
            sub->setObjectName(QLatin1String(name));
            menus.insert(QLatin1String(name), sub);
            made = sub->menuAction();
        }
        // The item's own name, so plug-ins can find it; an action keeps its own object name.
        made->setProperty("menuItemName", QLatin1String(name));
        if (!action)
            made->setObjectName(QLatin1String(name));
        m_menuItems.append(made);
        return made;
    };
    item("MENU_ITEM_FILE", QString::fromUtf16(sMenuFile), nullptr, nullptr);
    item("MENU_ITEM_IMPORT", {}, "MENU_ITEM_FILE", aButtonImport);
    item("MENU_ITEM_EXPORT", {}, "MENU_ITEM_FILE", aButtonExport);
    item("MENU_ITEM_SEP0", QStringLiteral("-"), "MENU_ITEM_FILE", nullptr);
    item("MENU_ITEM_OPEN_DATA_FOLDER", {}, "MENU_ITEM_FILE", aOpenDataFolder);
    item("MENU_ITEM_PRINT", {}, nullptr, aButtonPrint);
    item("MENU_ITEM_SERVICE", QString::fromUtf16(sMenuService), nullptr, nullptr);
    item("MENU_ITEM_VOC_MANUFACTURER", {}, "MENU_ITEM_SERVICE", aVocManufacturer);
    item("MENU_ITEM_SEP1", QStringLiteral("-"), "MENU_ITEM_SERVICE", nullptr);
    item("MENU_ITEM_APP_SETUP", {}, "MENU_ITEM_SERVICE", aButtonSettings);
    item("MENU_ITEM_QUERY_FORM", {}, "MENU_ITEM_SERVICE", aQueryForm);
    item("MENU_ITEM_HELP", QString::fromUtf16(sMenuHelp), nullptr, nullptr);
    item("MENU_ITEM_MANUAL", {}, "MENU_ITEM_HELP", aAppHelp);
    item("MENU_ITEM_MANUAL_SEP", QStringLiteral("-"), "MENU_ITEM_HELP", nullptr);
    item("MENU_ITEM_ABOUT", {}, "MENU_ITEM_HELP", aAppAbout);
    item("MENU_ITEM_SEP5", QStringLiteral("-"), nullptr, nullptr);
    m_exitItem = item("MENU_ITEM_EXIT", {}, nullptr, aCloseApp);
    // Must be set before LoadPlugins runs, since plug-ins extend these menus.
    if (dmData) {
        dmData->FileMenu = menus.value(QStringLiteral("MENU_ITEM_FILE"));
        dmData->ServiceMenu = menus.value(QStringLiteral("MENU_ITEM_SERVICE"));
    }
    // The point is the lower left corner of the logo panel, so the menu drops down directly below
    // it.
    connect(ButtonLogo, &TSpeedButtonEx::clicked, this,
            [this] { MenuMain->popup(PanelLogo->mapToGlobal(QPoint(0, PanelLogo->height()))); });
    // The toolbar becomes a child of PMENUBAR here, but gets its place only when BuildLeftMenu
    // adds it to the layout. That is why the menu is built before the left panel.
    if (MainWindowHooks().CreatePluginToolbar) {
        QWidget* toolbar = MainWindowHooks().CreatePluginToolbar(PMENUBAR);
        if (dmData)
            dmData->PluginToolbar = toolbar;
    }
}

void TfMain::BuildLeftMenu()
{
    auto* layout = new QVBoxLayout(PMENUBAR);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    TImageList* large = dmData ? dmData->Toolbar32 : nullptr;
    auto header = [&](const char* name, const QString& caption) {
        auto* label = new QLabel(caption, PMENUBAR);
        label->setObjectName(QLatin1String(name));
        QFont f = label->font();
        f.setPointSize(8);
        f.setBold(true);
        label->setFont(f);
        label->setIndent(10);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, QColor(0x9f, 0xb6, 0xcd));
        // Seen only while the panel is collapsed: LayoutLeftPanel then fills the header with this
        // colour as a thin line.
        pal.setColor(QPalette::Window, QColor(0x71, 0xa0, 0xc3));
        label->setPalette(pal);
        layout->addWidget(label);
        m_headers.append(label);
        return label;
    };
    auto button = [&](QAction* action) {
        const int icon = action->property(kLargeImageProperty).toInt();
        auto* b = new TSpeedButtonEx(PMENUBAR);
        // The action's first letter is dropped and the prefix added: aButtonCatalog gives
        // ButtonButtonCatalog.
        b->setObjectName(QStringLiteral("Button") + action->objectName().mid(1));
        b->SetFlat(true);
        // The glyph first: the button then never draws the action's own (menu) picture.
        b->SetGlyph(LightGlyph(ToolbarImage(large, icon)));
        b->SetAction(action);
        b->SetLayout(TButtonLayout::blGlyphLeft);
        b->SetMargin(14);
        b->SetSpacing(10);
        b->setFixedHeight(35);
        layout->addWidget(b);
        m_menuButtons.append(b);
    };
    pMenuCatalogHeader = header("pMenuCatalogHeader", QStringLiteral("КАТАЛОГ ТОВАРОВ"));
    button(aButtonCatalog);
    button(aButtonSearch);
    button(aButtonImport);
    button(aButtonExport);
    button(aButtonPrint);
    button(aButtonEshop);
    pMenuDocuments = header("pMenuDocuments", QStringLiteral("КЛИЕНТЫ И ЗАКАЗЫ"));
    button(aButtonClients);
    button(aButtonOrders);
    button(aButtonDocs);
    // Remembered because the document list is lined up with this button, and because entering and
    // leaving it open and close the list.
    m_buttonDocs = m_menuButtons.last();
    m_buttonDocs->installEventFilter(this);
    pSettings = header("pSettings", QStringLiteral("НАСТРОЙКИ"));
    button(aButtonSettings);
    // Plug-in buttons go below the program's own.
    if (dmData && dmData->PluginToolbar)
        layout->addWidget(dmData->PluginToolbar);
    // Takes up the spare height, so the buttons stay together at the top.
    layout->addStretch(1);
}

// Switches the left panel between captions and bare pictures. While it is collapsed, a header is a
// line one pixel high and its text is kept in the tool tip; once the panel is wide again, the text
// is taken back from there. Calling it twice with the same width changes nothing more.
void TfMain::LayoutLeftPanel()
{
    const int width = PMAIN_LEFT->width();
    for (TSpeedButtonEx* b : m_menuButtons)
        b->SetShowCaption(width > kLeftPanelCollapsed);
    for (QLabel* header : m_headers) {
        if (width > kLeftPanelCollapsed) {
            if (!header->toolTip().isEmpty()) {
                header->setText(header->toolTip());
                header->setToolTip(QString());
            }
            header->setFixedHeight(25);
            header->setContentsMargins(0, 10, 0, 0);
            header->setAutoFillBackground(false);
        } else {
            // On a second collapsed pass the label's text is already empty; copying it again would
            // lose the saved caption.
            if (header->toolTip().isEmpty())
                header->setToolTip(header->text());
            header->setText(QString());
            header->setFixedHeight(1);
            header->setContentsMargins(0, 0, 0, 0);
            header->setAutoFillBackground(true);
        }
    }
}

// Sets the width, the button and the layout together and stores the width for the next start. The
// order matters: LayoutLeftPanel reads the width back from the panel.
void TfMain::SetLeftPanelWidth(int width)
{
    PMAIN_LEFT->setFixedWidth(width);
    // Offers the opposite step: a collapsed panel gets the expand action, and any other width the
    // collapse action.
    ButtonResizeLeftPanel->SetAction(width == kLeftPanelCollapsed ? aLeftPanelExpand : aLeftPanelCollapse);
    ButtonResizeLeftPanel->SetCaption(QString());
    ButtonResizeLeftPanel->SetShowCaption(false);
    LayoutLeftPanel();
    ConfigWriteInteger(Key("LeftPanelWidth"), width);
}

void TfMain::BuildTabs()
{
    Tabs = new TATTabs(PMAIN_CLIENT_TOP);
    Tabs->setObjectName(QStringLiteral("Tabs"));
    Tabs->Images = dmData ? dmData->Toolbar16 : nullptr;
    QFont f = Tabs->font();
    f.setPointSize(9);
    Tabs->setFont(f);
    Tabs->TabAngle = 0;
    Tabs->TabIndentInter = 2;
    Tabs->TabIndentTop = 3;
    Tabs->TabIndentXSize = 13;
    Tabs->TabWidthMin = 50;
    Tabs->TabWidthMax = 170;
    Tabs->TabShowClose = tbShowAll;
    Tabs->TabShowPlus = false;
    Tabs->TabShowMenu = true;
    Tabs->TabDragEnabled = false;
    Tabs->TabDoubleClickClose = false;
    Tabs->TabDoubleClickPlus = false;
    Tabs->ColorFont = 0x80000008;   // clWindowText
    Tabs->ColorBg = 0xFFFFFF;
    Tabs->ColorBorderActive = 0xC3A071;   // #71a0c3
    Tabs->ColorBorderPassive = Tabs->ColorBg;
    Tabs->ColorTabActive = 0x00F0F0F0;
    Tabs->ColorTabPassive = 0x00F0F0F0;
    Tabs->ColorTabOver = Tabs->ColorTabActive;
    Tabs->ColorCloseBg = clNone;
    // Red sits in the lowest byte of these values, so 0x00D5C9BD is the colour #bdc9d5.
    Tabs->ColorCloseBgOver = 0x00D5C9BD;
    Tabs->ColorCloseBorderOver = 0x00B0B0B0;
    Tabs->ColorCloseX = 0x00808080;
    Tabs->ColorArrow = 0x00808080;
    Tabs->ColorArrowOver = Tabs->ColorArrow;
    Tabs->setGeometry(0, 0, PMAIN_CLIENT_TOP->width(), 32);
    auto* topLayout = new TAlignLayout(PMAIN_CLIENT_TOP);
    topLayout->AddWidget(Tabs, TAlign::alClient);
    ButtonResizeLeftPanel->setParent(Tabs);
    ButtonResizeLeftPanel->setGeometry(2, 2, 27, 27);
    // Qt hides a widget when its parent changes, so it has to be shown again.
    ButtonResizeLeftPanel->show();
    // Leaves room for the button in front of the first tab: 2 for its position, 27 for its width
    // and 1 for a gap make an indent of 30.
    Tabs->TabIndentInit = ButtonResizeLeftPanel->x() + ButtonResizeLeftPanel->width() + 1;

    // Only brings the document forward. The colours and the title follow when the container
    // reports the activation.
    Tabs->OnTabClick = [this](QObject*) {
        TATTabData* data = Tabs->GetTabData(Tabs->TabIndex());
        if (auto* doc = data ? qobject_cast<TChildDoc*>(data->TabObject) : nullptr)
            ActivateChildDoc(doc);
    };
    Tabs->OnTabClose = [this](QObject*, int index, bool& canClose, bool& canContinue) {
        canClose = false;   // the tab goes when its document has closed
        canContinue = true;
        TATTabData* data = Tabs->GetTabData(index);
        auto* doc = data ? qobject_cast<TChildDoc*>(data->TabObject) : nullptr;
        if (!doc)
            return;
        // A document that holds a docked form is closed through that form; a bare one is closed as
        // a window. Either may refuse, and its tab then stays.
        if (doc->DockedObject)
            doc->DockedObject->CloseChild();
        else
            doc->close();
    };
    // The strip and the title follow the container, however a document came to the front.
    connect(MultiDocContainer, &QMdiArea::subWindowActivated, this, &TfMain::OnSubWindowActivated);
    // Child documents are children of the container's viewport.
    MultiDocContainer->viewport()->installEventFilter(this);
}

void TfMain::OnChildDocAdded(TChildDoc* doc)
{
    // The mark eventFilter looks for, so that a document gets one tab however often its scan runs.
    doc->setProperty("tabbed", true);
    // The tab draws its caption as markup; a window's title is plain text (a client's or a
    // document type's name among it), shown as the text it is.
    Tabs->AddTab(-1, doc->windowTitle().toHtmlEscaped(), doc);
    // The index -1 appends the tab, so its data is found at the last place.
    doc->DockedTab = Tabs->GetTabData(Tabs->TabCount() - 1);
    // The document's own part is gone before its sub-window's ends: a sub-window still active
    // when it is deleted outright (the run ended by a signal over an unsaved tab) says it is no
    // longer active from its own destructor, and its end reaches `destroyed` as a bare object.
    // The handlers hold it as what it still is then and ask for the document each time.
    QObject* const tabObject = doc;
    QMdiSubWindow* const subWindow = doc;
    connect(doc, &QWidget::windowTitleChanged, this, [this, subWindow](const QString& title) {
        auto* doc = qobject_cast<TChildDoc*>(subWindow);
        const int index = doc ? Tabs->IndexOfTabData(doc->DockedTab) : -1;
        if (index >= 0) {
            Tabs->GetTabData(index)->TabCaption = title.toHtmlEscaped();
            Tabs->update();
        }
        UpdateCaption();
    });
    // From here on the pointer serves only as an address: DropTabOf compares it and calls nothing
    // on the object that is going.
    connect(doc, &QObject::destroyed, this, [this, tabObject] { DropTabOf(tabObject); });
    connect(doc, &QMdiSubWindow::windowStateChanged, this, [subWindow](Qt::WindowStates, Qt::WindowStates) {
        auto* doc = qobject_cast<TChildDoc*>(subWindow);
        if (!doc)
            return;
        // The container makes the document it leaves normal while it shows the next one, its
        // updates held back meanwhile: that is not the user's choice, and a tab closed in the
        // background keeps the state its document had when it was last shown.
        if (doc->mdiArea() && !doc->mdiArea()->updatesEnabled())
            return;
        // The document's own state, not the signal's: the activation of a document brought back
        // to the front reports the state it had before the container maximised it again.
        if (!doc->isMinimized())
            doc->Maximized = doc->isMaximized();
    });
    UpdateActiveTab();
    UpdateCaption();
}

// Finding no tab is normal: a document taken out of the container has lost its tab already, and
// its later destruction calls this again.
void TfMain::DropTabOf(QObject* doc)
{
    for (int i = 0; i < Tabs->TabCount(); ++i)
        if (Tabs->GetTabData(i)->TabObject == doc) {
            // Deleting shifts the tabs that follow, so the loop must not go on with the old
            // indexes.
            Tabs->DeleteTab(i, false, false);
            break;
        }
    UpdateActiveTab();
    UpdateCaption();
}

void TfMain::OnSubWindowActivated(QMdiSubWindow*)
{
    UpdateActiveTab();
    UpdateCaption();
}

// Brings the strip into line with the container: the tab of the active document gets the colour
// and becomes the current one. With no active document no tab is coloured.
void TfMain::UpdateActiveTab()
{
    QMdiSubWindow* active = MultiDocContainer->activeSubWindow();
    for (int i = 0; i < Tabs->TabCount(); ++i) {
        TATTabData* data = Tabs->GetTabData(i);
        const bool isActive = data->TabObject == active;
        // With red in the lowest byte, 0x00E77A18 is the blue #187ae7.
        data->TabColor = isActive ? 0x00E77A18 : clNone;
        // Set only when it differs, so a click that has already moved the strip does not cause a
        // second change.
        if (isActive && Tabs->TabIndex() != i)
            Tabs->SetTabIndex(i);
    }
    Tabs->update();
}

void TfMain::UpdateCaption()
{
    QMdiSubWindow* active = MultiDocContainer->activeSubWindow();
    setWindowTitle(active ? m_appTitle + QStringLiteral(" - ") + active->windowTitle() : m_appTitle);
}

// --- Start ---------------------------------------------------------------------------------

// The start, step by step in the order the steps run. Whatever fails from attaching the
// database to the end is told to the user and ends the program: a half-started window over a
// database that cannot be read would only fail again at every step.
void TfMain::FormCreate()
{
    // Comes first, so that messages from opening the session already have somewhere to go.
    ShowLogHere();
    // The member hides the namespace's variable of the same name, hence the qualified name on the
    // left.
    kv::MultiDocContainer = MultiDocContainer;
    // The splash shows what the database's preparation waits for and does.
    TProgramSession::TStartView view;
    // The session reports through these callbacks while Open runs. The splash can close itself in
    // the meantime, so each callback tests fAppLogo anew.
    view.UpgradeWaitBegins = [](const QString& text) {
        if (GuiMode && fAppLogo) {
            // The splash is not shown yet this early, and would close itself after its 3 s: it
            // stays for the whole wait.
            fAppLogo->show();
            fAppLogo->Timer->stop();
            fAppLogo->ShowStep(text);
        } else {
            AppLog().Add(text);
        }
    };
    // A splash held through the wait closes as it would have, 3 s on.
    view.UpgradeWaitEnded = [] {
        // A timer that is already running is left alone; starting it again would give the splash
        // another 3 seconds.
        if (GuiMode && fAppLogo && fAppLogo->isVisible() && !fAppLogo->Timer->isActive())
            fAppLogo->Timer->start();
    };
    view.LoadingSettings = [] {
        if (GuiMode && fAppLogo) {
            fAppLogo->show();
            fAppLogo->ShowStep(QStringLiteral("Загрузка настроек…"));
        }
    };
    view.UpgradeStep = [](int step) {
        // The step numbers are turned into a count from 1. If the first step were 10 and the last
        // 14, step 12 would read as 3 of 5.
        if (GuiMode && fAppLogo)
            fAppLogo->ShowStep(QStringLiteral("Обновление структуры базы данных: шаг %1 из %2")
                                   .arg(step - kFirstUpgradeStep + 1)
                                   .arg(kLastUpgradeStep - kFirstUpgradeStep + 1));
    };
    try {
        // The steps below read settings and stored data, so the session has to be open first. Its
        // notes wait until the log panel is ready.
        const QStringList upgradeNotes = m_session->Open(view);
        LetSplashPaint();
        SetTitleAndPalette();
        // The tab strip before the log panel and the left panel, which act on its button.
        BuildTabs();
        RestoreLogPanel(upgradeNotes);
        // The left menu before the left panel's width, which lays it out.
        BuildMenu();
        BuildLeftMenu();
        // Without a stored width the panel starts collapsed.
        SetLeftPanelWidth(ConfigReadInteger(Key("LeftPanelWidth"), kLeftPanelCollapsed));
        MultiDocContainer->setBackground(QColor(0xc1, 0xc1, 0xc1));
        SetTemplateGlobals();
        VTGridViewports().LoadFromDatabase(m_connection);
        KeepStoredViewsCurrent(this, m_connection);
        pCustomerInfo->hide();
        if (dmData)
            dmData->LoadPlugins();
        StartOrderDownloadTimer();
        BuildTrayIcon();
        if (GuiMode)
            RestoreFormPosition(this);
        // Taken after the position is restored, so a window that starts maximised also comes back
        // from the tray maximised.
        m_trayRestoreState = windowState();
    } catch (const std::exception& e) {
        StartFailed(QString::fromUtf8(e.what()));
    } catch (...) {
        StartFailed(QStringLiteral("Unknown exception"));
    }
}

// The message log shows here from now on; the dialogs, the windows and the grids get the
// program's pictures.
void TfMain::ShowLogHere()
{
    // Holds a plain pointer to this window; the destructor, FormClose and AbandonMainWindow each
    // take the handler off again.
    AppLog().SetHandler([this](const QString& text, int kind, int code) { AddLogMessage(text, kind, code); });
    SetRightDeniedHandler([](const QString& message) { HtmlMsgError(message); });
    if (dmData)
        SetHtmlDialogImages(dmData->Toolbar16);
    // Every window and dialog of the program shows the program's picture, not the toolkit's.
    if (const QImage logo = ToolbarImage(dmData ? dmData->Toolbar32 : nullptr, 2); !logo.isNull()) {
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(logo)));
        setWindowIcon(QApplication::windowIcon());
    }
    // The lists are looked up on each call, so after the data module has gone the answer is an
    // empty set and not old pointers.
    SetGridImageSource([] {
        return dmData ? TGridImages{dmData->Toolbar16, dmData->LoadingImages, dmData->Icons16, dmData->CheckImages,
                                    dmData->Toolbar32, dmData->FirstUserIcon()}
                      : TGridImages{};
    });
}

// Lets the splash paint while the start goes on.
void TfMain::LetSplashPaint()
{
    if (GuiMode && fAppLogo) {
        // Eleven rounds of 100 ms hold the start for about 1.1 seconds. Without a splash there is
        // no delay.
        for (int i = 0; i < 11; ++i) {
            QApplication::processEvents();
            QThread::msleep(100);
        }
    }
}

void TfMain::SetTitleAndPalette()
{
    SetAppTitle(QString::fromUtf16(kAppTitle));
    setWindowTitle(m_appTitle);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xf0, 0xf0, 0xf0));
    setPalette(pal);
}

// The message-log panel where the user left it, hidden until a message comes; the upgrade's notes
// are its first lines.
void TfMain::RestoreLogPanel(const QStringList& upgradeNotes)
{
    // The value -1 matches no position, so SetLogPanelPosition does not return early and lays out
    // the splitter even for the default 0.
    m_logPanelPosition = -1;
    SetLogPanelPosition(ConfigReadInteger(Key("LogPanelPosition"), 0));
    PAPPLOGPANEL->hide();
    // Each note comes back through the handler set in ShowLogHere, and AddLogMessage then opens
    // the panel. Without notes it stays hidden.
    for (const QString& note : upgradeNotes)
        AppLog().Add(note);
}

void TfMain::SetTemplateGlobals()
{
    // Uses the base currency from the settings, so it belongs after the session has been opened.
    if (MainWindowHooks().SetTemplateGlobals && AppFolders)
        MainWindowHooks().SetTemplateGlobals(AppFolders->ProductImagesPath + QStringLiteral("no_image.jpg"),
                                             AppConst().BaseCurrencyShortName, ImageFileExt,
                                             AppFolders->ProductImagesPath);
}

// Enabling the timer starts the first download at once.
void TfMain::StartOrderDownloadTimer()
{
    if (GuiMode && AppConst().ExchangeEnabled) {
        // The setting is in minutes and the timer counts milliseconds: 15 becomes 900000.
        LoadOrdersTimer->setInterval(AppConst().ExchangeInterval * 60000);
        LoadOrdersTimer->start();
        // Queued and not called directly, so the remaining steps of the start are not held up by
        // it.
        QTimer::singleShot(0, this, &TfMain::StartLoadOrders);
    }
}

void TfMain::BuildTrayIcon()
{
    // No icon object is made without a tray, and changeEvent tests for that before it hides the
    // window.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    TrayIcon = new QSystemTrayIcon(this);
    TrayIcon->setIcon(QIcon(QPixmap::fromImage(ToolbarImage(dmData ? dmData->Toolbar32 : nullptr, 2))));
    TrayIcon->setToolTip(m_appTitle);
    auto* trayMenu = new QMenu(this);
    trayMenu->addAction(aTIShowWindow);
    trayMenu->addSeparator();
    trayMenu->addAction(aCloseApp);
    TrayIcon->setContextMenu(trayMenu);
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            aTIShowWindow->trigger();
    });
    if (GuiMode)
        TrayIcon->show();
}

// Tells the user why the start failed and gives the window up. With a GUI the reason is shown in a
// dialog, otherwise it goes to the log.
void TfMain::StartFailed(const QString& error)
{
    // The splash goes first, so that it does not cover the message.
    if (fAppLogo)
        fAppLogo->hide();
    const QString text = m_session->StartFailed(error);
    // The dialog draws markup, so the database name and the error are escaped. Line breaks are
    // turned into markup only after that, or the escaping would spell the tags out.
    if (GuiMode)
        HtmlMsgError((QString::fromUtf16(sDatabaseNotOpened) + m_session->Database()).toHtmlEscaped()
                     + QStringLiteral("<br><br>")
                     + error.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
    else
        AppLog().Add(text);   // and so the command log
    AbandonMainWindow();
}

void TfMain::SetAppTitle(const QString& title)
{
    if (title != m_appTitle)
        m_appTitle = title;
}

// Drops a window whose start failed, without the question and the saving of an ordinary close.
void TfMain::AbandonMainWindow()
{
    // The object lives on until its deferred deletion, but from here on other code no longer finds
    // it through the global.
    if (fMain == this)
        fMain = nullptr;
    AppLog().SetHandler(nullptr);
    setEnabled(false);
    m_closed = true;   // nothing of the start ran: no question, no saving
    close();
    // This can run inside the constructor, by way of FormCreate and StartFailed, so the object
    // must not be deleted on the spot.
    deleteLater();
}

// --- Log panel, status, notices -------------------------------------------------------------

void TfMain::SetLogPanelPosition(int position)
{
    // Any value other than 1 counts as the bottom position: a stored 7 becomes 0.
    position = position == 1 ? 1 : 0;
    if (position == m_logPanelPosition)
        return;
    m_logPanelPosition = position;
    ConfigWriteInteger(Key("LogPanelPosition"), position);
    if (position == 0) {
        SAPPLOGPANEL->setOrientation(Qt::Vertical);
        const int h = ConfigReadInteger(Key("LogPanelHeight"), 137);
        // At the start the splitter may not have its final size. With a height of 50 and a stored
        // 137 the total becomes 237, so the documents are given 100. Qt treats the sizes as
        // proportions and fits them to the real height.
        const int total = std::max(SAPPLOGPANEL->height(), h + 100);
        SAPPLOGPANEL->setSizes({total - h, h});
    } else {
        SAPPLOGPANEL->setOrientation(Qt::Horizontal);
        const int w = ConfigReadInteger(Key("LogPanelWidth"), 200);
        // The same for the right-hand position, with widths: at least 100 is left for the
        // documents.
        const int total = std::max(SAPPLOGPANEL->width(), w + 100);
        SAPPLOGPANEL->setSizes({total - w, w});
    }
}

void TfMain::AddLogMessage(const QString& text, int kind, int code)
{
    // A message of the clear kind adds no line and does not open the panel.
    if (kind == lkClear) {
        aAppLogClear->trigger();
        return;
    }
    // isHidden reads the panel's own flag. A message that comes while the whole window is in the
    // tray therefore does not resize a panel that is already open.
    if (PAPPLOGPANEL->isHidden()) {
        PAPPLOGPANEL->show();
        const int size = m_logPanelPosition == 0 ? ConfigReadInteger(Key("LogPanelHeight"), 137)
                                                 : ConfigReadInteger(Key("LogPanelWidth"), 200);
        const int total = m_logPanelPosition == 0 ? SAPPLOGPANEL->height() : SAPPLOGPANEL->width();
        // The documents keep at least 50. With a stored 200, a splitter of 600 is shared as 400
        // and 200, and one of 220 as 50 and 200.
        SAPPLOGPANEL->setSizes({std::max(50, total - size), size});
    }
    auto item = std::make_unique<TLogDataClass>();
    item->SetKind(qint8(kind));
    item->SetText(text);
    item->SetID(code);
    item->SetImageIndex(kind == lkMessage ? 21 : 17);
    // The list becomes the owner of the item, so the item must not be used after this.
    AppLogList->AddItem(std::move(item));
}

void TfMain::ShowUpdateStatus(const QString& text)
{
    if (!GuiMode)
        return;
    // Picture 0 goes with a text and picture 22 with an empty one.
    pUpdateStatus->SetCaption(QStringLiteral("<p align=\"right\"><IMG src=\"idx:") + QString::number(text.isEmpty() ? 22 : 0)
                              + QStringLiteral("\" align=\"middle\"></img><font size=\"9px\"> ") + text
                              + QStringLiteral(" </font></p>"));
}

void TfMain::ShowNewDataNotice(const QString& text)
{
    pInfoPanelTitle->SetCaption(QStringLiteral("<col><p align=\"left\"><font size=\"9px\"><b>") + text
                                + QStringLiteral("</b></font></p></col>"));
    // Placed with its left edge on the parent's right edge, just out of sight, ready to slide in.
    pInfoPanelSuccess->move(pInfoPanelSuccess->parentWidget()->width(), 0);
    // No pointer is kept here; FormClose ends slides that are still running through TerminateAll.
    new TShowInfoPanel(pInfoPanelSuccess, TShowInfoPanel::SlideInOut);
}

// Takes the reports of the order download. Code 200 sets the status text and, for a value other
// than 0, shows the notice if the settings allow it. Code 500 goes to the log, and other codes are
// ignored.
void TfMain::LoadOrdersProgress(int code, const QString& text, int value, bool)
{
    // What the download stored reaches the open lists through its own announcement.
    switch (code) {
    case 200:
        ShowUpdateStatus(text);
        if (AppConst().ExchangeNotifications && value != 0 && GuiMode)
            ShowNewDataNotice(QStringLiteral("Поступили новые заказы или клиенты"));
        break;
    case 500:
        // The download's words quote what sites sent: the log shows them as text, not markup.
        AppLog().Add(PlainInMessage(text));
        break;
    default:
        break;
    }
}

void TfMain::StartLoadOrders()
{
    if (!MainWindowHooks().StartLoadOrders)
        return;
    // Due while the windows' thread waits on the database (the start's splash paints meanwhile):
    // the download's own requests wait for that wait's end.
    if (fb::MainThreadWaiting()) {
        // Tries again in a second, and so on until the wait is over.
        QTimer::singleShot(1000, this, &TfMain::StartLoadOrders);
        return;
    }
    // The worker frees itself and may outlive a shut-down whose wait ran out.
    QPointer<TfMain> self(this);
    MainWindowHooks().StartLoadOrders(m_connection,
                                      [self](TThreadCommand*, int code, const QString& text, int value, bool flag) {
                                          if (self)
                                              self->LoadOrdersProgress(code, text, value, flag);
                                      });
}

void TfMain::RestartLoadOrders()
{
    if (!AppConst().ExchangeEnabled || !GuiMode)
        return;
    // Starts the interval afresh, so the next automatic download comes a full interval after this
    // one and not shortly behind it.
    LoadOrdersTimer->stop();
    LoadOrdersTimer->start();
    StartLoadOrders();
}

void TfMain::ApplyInfoPanelAnchor()
{
    // Keeps the notice at the right edge when the window changes size: in a parent 1100 wide, the
    // panel of 230 goes to x 870. A panel without the property stays where it is.
    if (pInfoPanelSuccess->property("anchoredRight").toBool())
        pInfoPanelSuccess->move(pInfoPanelSuccess->parentWidget()->width() - pInfoPanelSuccess->width(),
                                pInfoPanelSuccess->y());
}

// --- Document list -------------------------------------------------------------------------

void TfMain::ShowDocumentList()
{
    // This also runs when the pointer enters the open list, and stopping the timer then cancels a
    // pending hide.
    DocumentMenuHide->stop();
    // The documents windows come from a part that may not be there: without it the entries
    // are disabled, as the other actions without their windows are.
    const bool available = bool(MainWindowHooks().ShowDocuments);
    for (QWidget* entry : PDocumentList->findChildren<TSpeedButtonEx*>())
        entry->setEnabled(available);
    // Worked out in the coordinates of the central widget, because that is the list's parent.
    const int top = m_buttonDocs ? m_buttonDocs->mapTo(centralWidget(), QPoint(0, 0)).y() : 0;
    PDocumentList->move(PMAIN_CLIENT->x(), top);
    // The application-wide filter lets eventFilter see a press in any widget, and it is installed
    // only for as long as the list is open.
    if (!PDocumentList->isVisible())
        qApp->installEventFilter(this);
    PDocumentList->show();
    PDocumentList->raise();
}

void TfMain::HideDocumentList()
{
    DocumentMenuHide->stop();
    PDocumentList->hide();
    // Takes off only the filter on the application; those installed on single widgets stay.
    qApp->removeEventFilter(this);
}

void TfMain::OpenDocumentsOfType(int docType)
{
    // The list closes whether or not the user holds the right for the chosen type.
    HideDocumentList();
    if (!AppUser().HasRight(QStringLiteral("register_doctype_") + QString::number(docType), rmView, true))
        return;
    if (MainWindowHooks().ShowDocuments)
        MainWindowHooks().ShowDocuments(m_connection, docType);
}

// --- Tray ----------------------------------------------------------------------------------

void TfMain::ShowFromTray()
{
    // This is the last state that was not minimised, as recorded by changeEvent, so a maximised
    // window comes back maximised.
    if (m_trayRestoreState & Qt::WindowMaximized)
        showMaximized();
    else
        showNormal();
    show();
    activateWindow();
}

void TfMain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_firstActivation) {
        // Cleared on the first activation even if the program does not start in the tray, so later
        // activations do not hide the window.
        m_firstActivation = false;
        if (IsMinimizeToTray() && TrayIcon) {
            // Makes the first restore a maximised one. The state change caused by showMinimized is
            // a minimised one and does not overwrite this.
            m_trayRestoreState = Qt::WindowMaximized;
            showMinimized();
            hide();
        }
    } else if (event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates state = windowState();
        aTIShowWindow->setEnabled(state & Qt::WindowMinimized);
        // The hiding is queued, so it happens after the state change has been handled in full.
        if (state & Qt::WindowMinimized) {
            // Without a tray the window stays reachable from the task bar.
            if (IsMinimizeToTray() && TrayIcon)
                QTimer::singleShot(0, this, &QWidget::hide);
        } else {
            m_trayRestoreState = state;
        }
    }
}

// --- Events --------------------------------------------------------------------------------

void TfMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    ApplyInfoPanelAnchor();
}

// Serves several watched objects: the application while the document list is open, the container's
// viewport, the logo, the status text, and the documents button with its list. Nothing is
// swallowed here; the base class gets each event in the end.
bool TfMain::eventFilter(QObject* watched, QEvent* event)
{
    // A press anywhere outside the open document list (and its button) closes it.
    if (event->type() == QEvent::MouseButtonPress && PDocumentList->isVisible()) {
        // The application filter also sees presses on objects that are not widgets, such as native
        // windows. They are passed over, since the widget under the pointer gets its own press.
        auto* target = qobject_cast<QWidget*>(watched);
        const bool inside = target && (target == PDocumentList || PDocumentList->isAncestorOf(target)
                                       || target == m_buttonDocs);
        if (target && !inside)
            HideDocumentList();
    }
    if (watched == MultiDocContainer->viewport() && event->type() == QEvent::ChildRemoved) {
        // A document taken out of the container while it lives on (a plug-in's window closed
        // by the user stays with its plug-in) leaves the tab strip with it. A document that
        // closes is still the container's here (its own close says so before the container
        // hears of it); its tab goes once it is destroyed, after the container has moved on.
        auto* doc = qobject_cast<TChildDoc*>(static_cast<QChildEvent*>(event)->child());
        if (doc && !MultiDocContainer->subWindowList().contains(doc)) {
            // Cleared before the tab is deleted, so the document does not keep a pointer to data
            // that is gone.
            doc->DockedTab = nullptr;
            DropTabOf(doc);
        }
    }
    if (watched == MultiDocContainer->viewport() && event->type() == QEvent::ChildAdded) {
        // A new child document of the container gets its tab (once it is fully made).
        QTimer::singleShot(0, this, [this] {
            // Takes every document that has no mark yet, so one pass serves several added together
            // and later passes find nothing left to do.
            for (QMdiSubWindow* w : MultiDocContainer->subWindowList())
                if (auto* cd = qobject_cast<TChildDoc*>(w); cd && !cd->property("tabbed").toBool())
                    OnChildDocAdded(cd);
        });
    } else if (watched == ButtonLogo) {
        TImageList* large = dmData ? dmData->Toolbar32 : nullptr;
        if (event->type() == QEvent::Enter)
            ButtonLogo->SetGlyph(LightGlyph(ToolbarImage(large, 7)));
        else if (event->type() == QEvent::Leave)
            ButtonLogo->SetGlyph(LightGlyph(ToolbarImage(large, 2)));
    } else if (watched == pUpdateStatus && event->type() == QEvent::MouseButtonDblClick) {
        RestartLoadOrders();
    } else if (watched == PDocumentList || (m_buttonDocs && watched == m_buttonDocs)) {
        if (event->type() == QEvent::Enter)
            ShowDocumentList();
        else if (event->type() == QEvent::Leave)
            DocumentMenuHide->start();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfMain::dragEnterEvent(QDragEnterEvent* event)
{
    // Any drag with addresses is accepted; dropEvent then keeps only those that name local files.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TfMain::dropEvent(QDropEvent* event)
{
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    DropFiles(files);
}

void TfMain::DropFiles(const QStringList& files)
{
    // Offers the files first to the frames directly under this window, then to the open forms that
    // have a handler. Each receiver gets the whole list, even when it is empty, and nothing marks
    // a file as taken.
    for (TfFrameBase* frame : findChildren<TfFrameBase*>(QString(), Qt::FindDirectChildrenOnly))
        frame->DoDropFiles(this, files);
    for (TfBaseChildForm* form : TfBaseChildForm::OpenForms())
        if (form->OnDropFiles)
            form->OnDropFiles(form, files);
}

// --- Shut-down -----------------------------------------------------------------------------

bool TfMain::FormCloseQuery()
{
    // Without a GUI there is nobody to answer, so the closing is agreed to at once.
    if (!GuiMode)
        return true;
    if (HtmlMsgQuestion(QStringLiteral("Вы действительно хотите <b>закрыть программу</b> ?"))
        != TfDialogHtml::ResultYes)
        return false;
    // Every window is asked now; the answers hold for the closing that follows, unless one of
    // them keeps the program open.
    const QList<QPointer<TfBaseChildForm>> forms = [] {
        // The forms are copied into guarded pointers first: a question can let other events run,
        // and a form destroyed meanwhile turns null and is skipped.
        QList<QPointer<TfBaseChildForm>> list;
        for (TfBaseChildForm* form : TfBaseChildForm::OpenForms())
            list.append(form);
        return list;
    }();
    for (const QPointer<TfBaseChildForm>& form : forms) {
        if (!form)
            continue;
        // Brought to the front before it is asked, so the user sees which document a question is
        // about.
        if (form->ChildDoc())
            ActivateChildDoc(form->ChildDoc());
        if (!form->QueryClose()) {
            // One refusal calls off the whole closing. KeepOpen goes to every form still alive,
            // including those not asked yet, so no earlier answer carries over to the next
            // attempt.
            for (const QPointer<TfBaseChildForm>& asked : forms)
                if (asked)
                    asked->KeepOpen();
            return false;
        }
    }
    return true;
}

void TfMain::closeEvent(QCloseEvent* event)
{
    // Reached when the shut-down has already run, or from AbandonMainWindow: no question is asked
    // and nothing is saved again.
    if (m_closed) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TfMain::FormClose()
{
    // Both closeEvent and the destructor come here, and the first of them does the work.
    if (m_closed)
        return;
    // Set before anything else, because the events processed below can bring another close.
    m_closed = true;
    // The windows that close now store their layouts; the settings file is written once.
    TConfigBatch batch;
    if (GuiMode)
        SaveFormPosition(this);
    // No download starts or reports any more.
    LoadOrdersTimer->stop();
    // The timer is stopped before this, so it cannot start another download behind the stop.
    if (MainWindowHooks().StopLoadOrders)
        MainWindowHooks().StopLoadOrders();
    TShowInfoPanel::TerminateAll();
    // Later messages reach only the command log.
    AppLog().SetHandler(nullptr);
    // Done while the menus, the toolbar and the documents that plug-ins may have added to are
    // still there.
    if (dmData)
        dmData->UnloadPlugins();
    // The windows have had their questions; they close without asking again.
    for (QMdiSubWindow* w : MultiDocContainer->subWindowList())
        QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
    // Waits a little for them to go.
    for (int i = 0; i < 20 && !TfBaseChildForm::OpenForms().isEmpty(); ++i) {
        // The closes above are only queued, so they happen here.
        QApplication::processEvents();
        // Needed as well, because processEvents leaves objects marked with deleteLater to the
        // outer event loop.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Tested again, so the last pause is skipped once the forms are gone.
        if (TfBaseChildForm::OpenForms().isEmpty())
            break;
        // The pauses add up to about 2 seconds. Documents still open after that are deleted by the
        // destructor.
        QThread::msleep(100);
    }
}

// Calls have to come in pairs: Qt keeps override cursors on a stack, so each start of a wait needs
// one end, or the wait cursor stays.
void TfMain::ShowLongWait(const QString& what, bool waiting)
{
    if (!waiting) {
        pWaitStatus->hide();
        QApplication::restoreOverrideCursor();
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Placed by hand: no layout pass runs while the windows' thread waits.
    pWaitStatus->setText(QStringLiteral("  Ожидание базы данных: %1 ждёт, пока другая программа или операция "
                                        "освободит данные…")
                             .arg(what));
    pWaitStatus->setGeometry(PANEL_STATUSBAR->rect());
    pWaitStatus->raise();
    pWaitStatus->show();
    // Paints at once; an ordinary update would wait for the event loop, which does not run during
    // the wait.
    pWaitStatus->repaint();
}

} // namespace kv
