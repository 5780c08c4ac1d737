// The main window on a real database in a temporary installation: its start, the actions with
// their rights, the log panel, the order-download progress codes, the tabs of the child
// windows, and the panel keys kept across a close and a new start. Also saves a picture of
// the window under the build folder.

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/main/apploglist.h"
#include "app/start/commandmode.h"
#include "app/main/dmdata.h"
#include "app/main/fappabout.h"
#include "app/main/fapplogo.h"
#include "controls/fbasechildform.h"
#include "app/main/fmain.h"
#include "app/main/showinfopanel.h"
#include "app/start/schemaupgrade.h"
#include "controls/attabs.h"
#include "controls/controlresources.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ushtmllabel.h"
#include "tests/support/upgradeddb.h"
#include "tests/support/tempdatafolder.h"
#include "tests/support/tempdb.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QThread>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

// Stands in for the catalogue window that the aButtonCatalog opener creates. It docks an empty
// widget in its constructor because a form that leaves this out makes its opener throw, as
// UndockedWindow shows below.
class TestCatalog : public kv::TfBaseChildForm {
    Q_OBJECT
public:
    TestCatalog(kv::TChildDoc* doc, kv::TNativeConnection* connection)
        : TfBaseChildForm(doc, connection)
    {
        DockInTab(new QWidget(this));
    }
    // Set by a test to make CloseQuery return false, which must stop the main window from closing
    // as well.
    bool refuseClose = false;
    bool CloseQuery() override { return !refuseClose; }
};

// A window that forgot to dock itself in its tab.
class UndockedWindow : public kv::TfBaseChildForm {
    Q_OBJECT
public:
    using TfBaseChildForm::TfBaseChildForm;
};

// A window busy with a job of its own: it cannot be closed until the job ends.
class BusyForm : public kv::TfBaseChildForm {
    Q_OBJECT
public:
    BusyForm(kv::TChildDoc* doc, kv::TNativeConnection* connection)
        : TfBaseChildForm(doc, connection)
    {
        // Docked like a normal window, so it gets a tab and only its refusal to close sets it
        // apart.
        DockInTab(new QWidget(this));
    }

    bool CloseQuery() override { return false; }
};

// Runs the event loop by hand for a few rounds, since handling one event can post others.
void ProcessEvents(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i) {
        QApplication::processEvents();
        // processEvents alone does not carry out deleteLater calls made outside a running event
        // loop, so the deferred deletions are sent explicitly. Checks that a closed window or its
        // tab is gone depend on this.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Presses the given button of the next modal message dialog.
void AnswerNextDialog(const char* button)
{
    // Must be called before the code that opens the dialog: a modal dialog blocks its caller in
    // its own event loop, and the timer fires inside that loop. It polls every 20 ms until a modal
    // widget exists.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, button] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* b = modal->findChild<QPushButton*>(QLatin1String(button)))
                b->click();
            // The timer has no parent and removes itself after the first modal widget it meets, so
            // each expected dialog needs its own call.
            timer->deleteLater();
        }
    });
    timer->start();
}

// Gives each test its own installation folder with a copy of an already upgraded database, so
// changes to rights or settings do not reach the next test. Tests create the window themselves
// through Start, after any preparation of the database.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QFile::copy does not overwrite, so a database already in the folder has to go first.
        QFile::remove(folder.database());
        ASSERT_TRUE(QFile::copy(upgraded.path(), folder.database()));
        // The copy takes over the permissions of its source, and the tests write to this database,
        // so write access is set explicitly.
        QFile::setPermissions(folder.database(), QFile::ReadOwner | QFile::WriteOwner);
        StartHelpers();
        kv::GuiMode = true;
        kv::AppConst().ExchangeNotifications = true;
        // Collects the dialog texts so that tests can count and read them. A test that has to
        // press a real button sets the handler to null first.
        kv::SetHtmlDialogLog([this](const QString& text) { dialogs << text; });
        // The counter rises each time the opener runs, also when ActivateOrCreateChild only brings
        // an existing window to the front and the creating lambda is not called.
        kv::SetMainActionOpener("aButtonCatalog", [this](kv::TNativeConnection* connection) {
            ++opened;
            kv::ActivateOrCreateChild(TestCatalog::staticMetaObject, [connection](kv::TChildDoc* doc) {
                auto* form = new TestCatalog(doc, connection);
                form->setWindowTitle(QStringLiteral("Каталог товаров"));
                return form;
            });
        });
    }
    // The window goes first, while the helpers and dmData it works with still exist. The openers
    // and the dialog handler are cleared because their lambdas capture the fixture or local
    // variables of a test, which do not outlive it.
    void TearDown() override
    {
        StopMain();
        kv::SetMainActionOpener("aButtonCatalog", nullptr);
        kv::SetMainActionOpener("aQueryForm", nullptr);
        kv::SetMainActionOpener("aVocManufacturer", nullptr);
        kv::SetHtmlDialogLog(nullptr);
        StopHelpers();
    }

    // Start and stop are separate from SetUp and TearDown so that a test can end one run of the
    // program and begin a second on the same folder.
    void StartHelpers()
    {
        kv::InitAppHelpers(folder.programDir() + "/kovrel10");
        kv::dmData = new kv::TdmData();
    }
    void StopHelpers()
    {
        // Reverse order of StartHelpers: dmData was created after the helpers, so it is deleted
        // before they are freed.
        delete kv::dmData;
        kv::FreeAppHelpers();
    }
    // Returns the global pointer and not the result of new: when the start is abandoned, as with a
    // missing database, fMain is null, and tests check for that before using the window.
    kv::TfMain* Start()
    {
        new kv::TfMain(kv::AppConnection);
        if (kv::fMain)
            kv::fMain->resize(1000, 650);
        return kv::fMain;
    }
    // Does nothing to the window if there is none, so it also serves after a failed start or a
    // test that deleted the window itself.
    void StopMain()
    {
        if (kv::fMain) {
            // Swallows messages raised while closing. It also covers tests that left the handler
            // at null, where a real dialog would wait for an answer.
            kv::SetHtmlDialogLog([](const QString&) {});
            kv::GuiMode = false;   // no question while tearing down
            kv::fMain->close();
            // close() can be refused by a child window and does not itself delete the main window
            // here, so the deletion follows whatever close() returned.
            delete kv::fMain.data();
            kv::GuiMode = true;
        }
        // Carries out deletions still pending before the caller frees the helpers.
        ProcessEvents();
    }

    kvtest::TempDataFolder folder;
    kvtest::UpgradedDatabase upgraded;
    QStringList dialogs;
    int opened = 0;
};

TEST_F(MainWindowTest, StartsWithCollapsedMenuNamedItemsAndUnbuiltWindowsDisabled)
{
    kv::TfMain* main = Start();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->windowTitle(), QString::fromUtf16(kv::kAppTitle));
    EXPECT_EQ(main->PMAIN_LEFT->width(), kv::kLeftPanelCollapsed);
    EXPECT_EQ(main->ButtonResizeLeftPanel->Action(), main->aLeftPanelExpand);
    EXPECT_EQ(main->pMenuCatalogHeader->height(), 1) << "headers become lines when collapsed";
    EXPECT_TRUE(main->aButtonCatalog->isEnabled());
    // An action without an opener is disabled. SetUp registers one for aButtonCatalog alone, so
    // these four stay grey; the rights test below registers one for aQueryForm and finds it
    // enabled.
    for (QAction* unbuilt : {main->aQueryForm, main->aVocManufacturer, main->aButtonImport, main->aButtonSettings})
        EXPECT_FALSE(unbuilt->isEnabled()) << unbuilt->objectName().toStdString();
    for (const char* item : {"MENU_ITEM_FILE", "MENU_ITEM_SERVICE", "MENU_ITEM_HELP", "MENU_ITEM_SEP5"})
        EXPECT_NE(main->FindMenuItem(item), nullptr) << item;
    EXPECT_EQ(main->FindMenuItem("MENU_ITEM_EXIT"), main->aCloseApp);
    EXPECT_EQ(main->FindMenuItem("MENU_ITEM_FILE")->text(), "Файл");
    ASSERT_NE(kv::dmData->ServiceMenu, nullptr);
    EXPECT_TRUE(kv::dmData->ServiceMenu->actions().contains(main->aQueryForm));
    EXPECT_TRUE(main->PAPPLOGPANEL->isHidden());
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join('\n').toStdString();

    main->aLeftPanelExpand->trigger();
    EXPECT_EQ(main->PMAIN_LEFT->width(), kv::kLeftPanelWide);
    EXPECT_EQ(main->ButtonResizeLeftPanel->Action(), main->aLeftPanelCollapse);
    EXPECT_EQ(main->pMenuCatalogHeader->text(), "КАТАЛОГ ТОВАРОВ");
    // The width is stored as soon as the panel expands, not only at closing. The default of 0
    // differs from the wide width, so a key that was never written fails here.
    EXPECT_EQ(kv::ConfigReadInteger("windows/fMain/LeftPanelWidth", 0), kv::kLeftPanelWide);
}

TEST_F(MainWindowTest, SameWindowTwiceActivatesTheOneWithItsTab)
{
    kv::TfMain* main = Start();
    ASSERT_NE(main, nullptr);
    main->show();
    main->aButtonCatalog->trigger();
    ProcessEvents();
    // A second form of the same class, on a document made with 3. Lookups and the opener must
    // still find the catalogue and not this one, although the class matches.
    auto* other = kv::NewChildDoc(3);
    auto* otherForm = new TestCatalog(other, kv::AppConnection);
    otherForm->setWindowTitle("Другое");
    otherForm->SetDockedPanel(otherForm);
    other->show();
    // Takes the focus away from the catalogue, so that the next trigger has something to bring
    // back.
    main->MultiDocContainer->setActiveSubWindow(other);
    ProcessEvents();
    EXPECT_EQ(main->windowTitle(), QString::fromUtf16(kv::kAppTitle) + " - Другое");

    main->aButtonCatalog->trigger();
    ProcessEvents();
    // The opener ran twice, yet there are two windows and not three: the second run activated the
    // existing catalogue.
    EXPECT_EQ(opened, 2);
    ASSERT_EQ(main->MultiDocContainer->subWindowList().size(), 2);
    auto* catalog = kv::FindChildForm<TestCatalog>(0, false, false);
    ASSERT_NE(catalog, nullptr);
    EXPECT_EQ(main->MultiDocContainer->activeSubWindow(), catalog->ChildDoc());
    EXPECT_EQ(main->windowTitle(), QString::fromUtf16(kv::kAppTitle) + " - Каталог товаров");
    ASSERT_EQ(main->Tabs->TabCount(), 2);
    EXPECT_EQ(main->Tabs->GetTabData(0)->TabCaption, "Каталог товаров");
    // Only the tab of the active window has a colour. The catalogue was activated last, so tab 0
    // has it and tab 1 has none.
    EXPECT_EQ(main->Tabs->GetTabData(0)->TabColor, 0x00E77A18u);
    EXPECT_EQ(main->Tabs->GetTabData(1)->TabColor, kv::clNone);

    // The tab's close button closes its document, and the tab goes with it.
    bool canClose = true, canContinue = false;
    // Calls the tab control's close handler directly in place of a mouse click; index 0 is the
    // catalogue's tab.
    main->Tabs->OnTabClose(main->Tabs, 0, canClose, canContinue);
    ProcessEvents();
    EXPECT_EQ(main->MultiDocContainer->subWindowList().size(), 1);
    EXPECT_EQ(main->Tabs->TabCount(), 1);
    // The other TestCatalog is still open, so a null result also shows that the lookup with 0 does
    // not fall back to a form of the same class on another document.
    EXPECT_EQ(kv::FindChildForm<TestCatalog>(0, false, false), nullptr);
}

TEST_F(MainWindowTest, DeniedRightShowsTheDenialAndOpensNothing)
{
    struct Case {
        const char* action;
        const char* right;
    };
    for (const Case& c : {Case{"aButtonCatalog", "catalog"}, Case{"aQueryForm", "sql_query"},
                          Case{"aVocManufacturer", "catalog_manufacturer"}}) {
        // Takes the view right from role 0 directly in the database file, before Start, so the
        // window works with the changed rows from its beginning.
        kvtest::SqlExec(folder.database(),
                        QStringLiteral("UPDATE TPERMISSIONS_TO_ROLES SET FVIEW=0 WHERE FIDROLE=0 AND FIDPERMISSIONS="
                                       "(SELECT FID FROM TMEMBERS_PERMISSIONS WHERE FNAME='%1')")
                            .arg(c.right));
    }
    int consoles = 0, manufacturers = 0;
    // Without openers these two actions would be disabled and trigger() would do nothing. With
    // them, it is the missing right that stops the action.
    kv::SetMainActionOpener("aQueryForm", [&](kv::TNativeConnection*) { ++consoles; });
    kv::SetMainActionOpener("aVocManufacturer", [&](kv::TNativeConnection*) { ++manufacturers; });
    kv::TfMain* main = Start();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->aQueryForm->isEnabled());
    for (QAction* action : {main->aButtonCatalog, main->aQueryForm, main->aVocManufacturer}) {
        // Cleared for each action, so that exactly one dialog has to come from this trigger.
        dialogs.clear();
        action->trigger();
        ProcessEvents();
        ASSERT_EQ(dialogs.size(), 1) << action->objectName().toStdString();
        EXPECT_TRUE(dialogs[0].contains("Ошибка доступа")) << dialogs[0].toStdString();
    }
    // None of the counters can be negative, so a sum of 0 means that each opener stayed uncalled.
    EXPECT_EQ(opened + consoles + manufacturers, 0);
    EXPECT_TRUE(main->MultiDocContainer->subWindowList().isEmpty());
}

TEST_F(MainWindowTest, LongLogMessageShowsCutAndCopiesWhole)
{
    kv::TfMain* main = Start();
    ASSERT_NE(main, nullptr);
    main->show();
    // The two texts sit on both sides of the display limit: 1024 characters are shown unchanged,
    // while 1025 are shown as the first 1024 followed by \" ...\".
    const QString exact(1024, QChar(u'ж'));
    const QString longer = QString(1024, QChar(u'я')) + "!";
    kv::AppLog().AddMessage(exact, kv::lkProgress, 0);
    EXPECT_FALSE(main->PAPPLOGPANEL->isHidden()) << "the first message shows the panel";
    kv::AppLog().Add(longer);
    ASSERT_EQ(main->AppLogList->Count(), 2);
    EXPECT_EQ(main->AppLogList->Item(0)->Text(), exact);
    // The picture depends on the kind of message: one added as lkProgress shows 17, and one added
    // through the plain Add shows 21.
    EXPECT_EQ(main->AppLogList->Item(0)->ImageIndex(), 17);
    EXPECT_EQ(main->AppLogList->Item(1)->Text(), QString(1024, QChar(u'я')) + " ...");
    EXPECT_EQ(main->AppLogList->Item(1)->ImageIndex(), 21);
    // The focus follows the newest message, and the copy action below takes the focused row.
    EXPECT_EQ(main->AppLogList->FocusedIndex(), 1);
    EXPECT_GT(main->AppLogList->RowHeight(1), main->AppLogList->DefaultRowHeight()) << "multi-line row";
    ASSERT_TRUE(main->aAppLogCopy->isEnabled());
    main->aAppLogCopy->trigger();
    // The clipboard gets the full 1025 characters, so the list must keep the original text beside
    // the shortened one.
    EXPECT_EQ(QApplication::clipboard()->text(), longer);

    main->aAppLogHide->trigger();
    EXPECT_TRUE(main->PAPPLOGPANEL->isHidden());
    // Hiding the panel keeps its rows: the new message shows the panel again and becomes row 2,
    // after rows 0 and 1.
    kv::AppLog().Add("again");
    EXPECT_FALSE(main->PAPPLOGPANEL->isHidden());
    EXPECT_EQ(main->AppLogList->FocusedIndex(), 2);
    kv::AppLog().Clear();
    EXPECT_EQ(main->AppLogList->Count(), 0);
    // With no rows there is nothing to copy, so clearing the log also disables the action.
    EXPECT_FALSE(main->aAppLogCopy->isEnabled());
}

TEST_F(MainWindowTest, OrderProgressCodes)
{
    kv::TfMain* main = Start();
    ASSERT_NE(main, nullptr);
    main->show();
    ProcessEvents();

    // 200 with new data: the notice only while notices are on.
    kv::AppConst().ExchangeNotifications = false;
    // In these calls a third argument above zero shows idx:0 in the status and zero shows idx:22.
    // With notices off the status still changes, but no information panel starts.
    main->LoadOrdersProgress(200, "Обновлено 14.12.2026", 3, false);
    EXPECT_TRUE(main->pUpdateStatus->Caption().contains("Обновлено 14.12.2026"));
    EXPECT_TRUE(main->pUpdateStatus->Caption().contains("idx:0"));
    EXPECT_EQ(kv::TShowInfoPanel::RunningCount(), 0);
    kv::AppConst().ExchangeNotifications = true;
    main->LoadOrdersProgress(200, "", 0, false);
    EXPECT_TRUE(main->pUpdateStatus->Caption().contains("idx:22"));
    EXPECT_EQ(kv::TShowInfoPanel::RunningCount(), 0) << "no new data";
    main->LoadOrdersProgress(200, "Обновлено", 1, false);
    EXPECT_EQ(kv::TShowInfoPanel::RunningCount(), 1);
    EXPECT_TRUE(main->pInfoPanelTitle->Caption().contains("Поступили новые заказы или клиенты"));
    // The panel comes to rest in the corner (or its thread ended).
    (void)QTest::qWaitFor([&] {
        return kv::TShowInfoPanel::RunningCount() == 0 || main->pInfoPanelSuccess->property("anchoredRight").toBool();
    }, 20000);
    EXPECT_TRUE(main->pInfoPanelSuccess->isVisible());
    // QRect::right() is the last column inside the rectangle, so 1 is added to compare it with a
    // width: a panel at x 700 that is 300 wide has right() 999 in a parent of 1000.
    EXPECT_EQ(main->pInfoPanelSuccess->geometry().right() + 1, main->pInfoPanelSuccess->parentWidget()->width());
    main->resize(main->width() + 100, main->height());
    ProcessEvents();
    EXPECT_EQ(main->pInfoPanelSuccess->geometry().right() + 1, main->pInfoPanelSuccess->parentWidget()->width())
        << "stays in the corner";

    // 500: the error goes to the message log as a plain message.
    main->LoadOrdersProgress(500, "Ошибка связи", 0, false);
    // A count of exactly 1 also shows that the earlier calls with code 200 wrote nothing to the
    // log.
    ASSERT_EQ(main->AppLogList->Count(), 1);
    EXPECT_EQ(main->AppLogList->Item(0)->Text(), "Ошибка связи");
    // A code that is not handled adds no row, even though it comes with a text and a count.
    main->LoadOrdersProgress(77, "ignored", 1, false);
    EXPECT_EQ(main->AppLogList->Count(), 1);
}

TEST_F(MainWindowTest, ClosingKeepsThePanelKeysAndAChildCanRefuse)
{
    kv::TfMain* main = Start();
    ASSERT_NE(main, nullptr);
    main->show();
    // The panel position and the width are changed from their starting state so that the second
    // start below can show they were read back.
    main->SetLogPanelPosition(1);
    main->aLeftPanelExpand->trigger();
    main->aButtonCatalog->trigger();
    ProcessEvents();
    auto* child = kv::FindChildForm<TestCatalog>(0, false, false);
    ASSERT_NE(child, nullptr);

    // "No" to the question keeps everything open; so does a child refusing.
    kv::SetHtmlDialogLog(nullptr);
    AnswerNextDialog("bNo");
    EXPECT_FALSE(main->close());
    // The user's \"Yes\" is not enough: each child is still asked through CloseQuery, and one
    // refusal makes close() return false.
    child->refuseClose = true;
    AnswerNextDialog("bYes");
    EXPECT_FALSE(main->close());
    ASSERT_TRUE(kv::fMain);
    EXPECT_NE(kv::FindChildForm<TestCatalog>(0, false, false), nullptr);

    child->refuseClose = false;
    AnswerNextDialog("bYes");
    EXPECT_TRUE(main->close());
    EXPECT_TRUE(kv::TfBaseChildForm::OpenForms().isEmpty()) << "children closed before the window went";
    // Closing leaves the object alive, so the test deletes it. The helpers go after it, in the
    // same order as in TearDown, which ends the first run of the program.
    delete main;
    StopHelpers();

    QFile ini(folder.userIni());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(ini.readAll());
    EXPECT_TRUE(text.contains("windows/fMain/LogPanelPosition=1")) << text.toStdString();
    // The literal 220 pins the stored value, while the second start compares with kLeftPanelWide.
    // Changing that constant means changing this line too.
    EXPECT_TRUE(text.contains("windows/fMain/LeftPanelWidth=220")) << text.toStdString();
    EXPECT_TRUE(text.contains("windows/fMain/Width=")) << "the window's own position";

    // Second run on the same folder: fresh helpers and a new window have to restore the panels
    // from the saved settings.
    StartHelpers();
    // The handler was set to null for the questions above, so it is put back before the new window
    // starts.
    kv::SetHtmlDialogLog([this](const QString& t) { dialogs << t; });
    main = Start();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->LogPanelPosition(), 1);
    EXPECT_EQ(main->PMAIN_LEFT->width(), kv::kLeftPanelWide);
    EXPECT_EQ(main->ButtonResizeLeftPanel->Action(), main->aLeftPanelCollapse);
}

// A window still open when the main window goes (its close refused) goes with it; its tab is
// taken down while the main window still stands.
TEST_F(MainWindowTest, AWindowStillOpenAtTheEndGoesWithTheMainWindow)
{
    kv::TfMain* main = Start();
    ASSERT_NE(main, nullptr);
    main->show();
    main->aButtonCatalog->trigger();
    kv::TChildDoc* doc = kv::NewChildDoc(7);
    // Its CloseQuery always refuses, so the close() in StopMain cannot end it and only the
    // deletion of the main window can.
    new BusyForm(doc, kv::AppConnection);
    doc->show();
    ProcessEvents();
    ASSERT_EQ(main->Tabs->TabCount(), 2);
    // A QPointer turns null when its object is destroyed, so the document can be checked after the
    // main window has gone without touching freed memory.
    QPointer<kv::TChildDoc> busy = doc;
    StopMain();
    EXPECT_TRUE(busy.isNull());
}

// The main window docks nothing itself: a window that does not dock is a fault its opener
// sees, and no empty tab stays behind.
TEST_F(MainWindowTest, AWindowThatDoesNotDockItselfIsAFault)
{
    kv::TfMain* main = Start();
    ASSERT_NE(main, nullptr);
    main->show();
    kv::SetMainActionOpener("aQueryForm", [](kv::TNativeConnection* connection) {
        kv::ActivateOrCreateChild(UndockedWindow::staticMetaObject,
                                  [connection](kv::TChildDoc* doc) { return new UndockedWindow(doc, connection); });
    });
    // trigger() runs the opener directly, so the exception thrown for the undocked form comes out
    // here.
    EXPECT_THROW(main->aQueryForm->trigger(), std::logic_error);
    // Lets pending deletions run first; otherwise the remains of the failed window could still be
    // counted below.
    ProcessEvents();
    EXPECT_EQ(main->Tabs->TabCount(), 0);
    EXPECT_TRUE(kv::TfBaseChildForm::OpenForms().isEmpty());
}

TEST_F(MainWindowTest, MissingDatabaseAbandonsTheWindowWithoutCreatingIt)
{
    // Removed after SetUp copied it, so the helpers are ready and only the database is absent when
    // the window starts.
    QFile::remove(folder.database());
    EXPECT_EQ(Start(), nullptr);
    ProcessEvents();
    ASSERT_EQ(dialogs.size(), 1);
    // Trying to connect must not leave an empty database behind, which a later start could take
    // for a real one.
    EXPECT_FALSE(QFile::exists(folder.database()));
}

// Pixels of `image` inside `area` that differ clearly from `background` (by more than
// `threshold` over the three channels).
int PixelsOtherThan(const QImage& image, const QRect& area, const QColor& background, int threshold = 60)
{
    // The three channel differences are added up and must exceed the threshold: on white,
    // 235,235,235 differs by exactly 60 and is not counted, while 234,235,235 differs by 61 and
    // is. The area has to lie inside the image; an area of 1 by 1 tests a single pixel.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                    + std::abs(c.blue() - background.blue()) > threshold)
                ++count;
        }
    return count;
}

void SaveShot(const QImage& shot, const char* name)
{
    // The folder is created on demand; mkpath also succeeds when it exists already, so the tests
    // can save their pictures in any order.
    const QString dir = QStringLiteral(KOVREL_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + "/" + name));
}

TEST_F(MainWindowTest, ChildWindowsShowOnlyTheirTabAndEveryWindowTheProgramsIcon)
{
    kv::TfMain* main = Start();
    ASSERT_NE(main, nullptr);
    main->show();
    main->aButtonCatalog->trigger();
    ProcessEvents();
    auto* catalog = kv::FindChildForm<TestCatalog>(0, false, false);
    ASSERT_NE(catalog, nullptr);
    kv::TChildDoc* doc = catalog->ChildDoc();
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->windowFlags() & Qt::FramelessWindowHint);
    // No title bar above the window: its contents begin at the document's top edge.
    ASSERT_NE(doc->widget(), nullptr);
    EXPECT_EQ(doc->widget()->mapTo(doc, QPoint(0, 0)), QPoint(0, 0));
    EXPECT_EQ(doc->contentsRect(), doc->rect());

    // QImage comparison needs equal formats as well as equal pixels, so the logo and each icon are
    // converted to ARGB32 before they are compared.
    const QImage logo = kv::dmData->Toolbar32->Image(2).convertToFormat(QImage::Format_ARGB32);
    for (const QIcon& icon : {QApplication::windowIcon(), main->windowIcon(), doc->windowIcon()}) {
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32), logo);
    }
}

TEST_F(MainWindowTest, LeftPanelShowsGlyphsCaptionsAndDisabledStates)
{
    kv::TfMain* main = Start();
    ASSERT_NE(main, nullptr);
    main->resize(1100, 700);
    main->show();
    main->aLeftPanelExpand->trigger();
    ProcessEvents();
    // The panel's own colour is the background that the glyph and the captions are measured
    // against.
    const QColor panel = main->PMAIN_LEFT->palette().color(QPalette::Window);

    // The logo button's glyph shows, also while the mouse is over it (another picture then).
    for (bool hover : {false, true}) {
        SCOPED_TRACE(hover ? "hover" : "rest");
        if (hover) {
            // The enter and leave events are sent to the button directly, so the result does not
            // depend on where the real mouse pointer is.
            QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
            QApplication::sendEvent(main->ButtonLogo, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(main->ButtonLogo, &leave);
        }
        const QImage button = main->ButtonLogo->grab().toImage();
        // At rest the button is the panel; under the mouse a lighter square. Either way the
        // glyph stands out from it.
        const QColor background = button.pixelColor(button.width() / 2, 2);
        if (!hover) {
            EXPECT_EQ(PixelsOtherThan(button, QRect(button.width() / 2, 2, 1, 1), panel), 0);
        }
        // The high threshold of 200 leaves out faint shading. More than 8 marked pixels prove that
        // a glyph is there, and fewer than a third of the area that it is not a filled block: a
        // button of 48 by 48 would have a limit of 768.
        const int marked = PixelsOtherThan(button, button.rect().adjusted(3, 3, -3, -3), background, 200);
        EXPECT_GT(marked, 8) << "no glyph";
        EXPECT_LT(marked, button.width() * button.height() / 3) << "a blank square";
    }

    // Enabled and disabled captions look different: only enabled ones are white.
    auto whiteIn = [&](const char* name) {
        auto* b = main->findChild<kv::TSpeedButtonEx*>(QLatin1String(name));
        // An ASSERT cannot be used in a lambda that returns a value, so the failure is recorded
        // here and the lambda returns 0 to avoid a null pointer.
        EXPECT_NE(b, nullptr) << name;
        if (!b)
            return 0;
        const QImage image = b->grab().toImage();
        int count = 0;
        // Starts at column 56 to leave out the glyph, and counts only pure white, so the blended
        // edges of grey letters do not count.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 56; x < image.width(); ++x)
                count += image.pixelColor(x, y) == QColor(Qt::white);
        return count;
    };
    ASSERT_TRUE(main->aButtonCatalog->isEnabled());
    ASSERT_FALSE(main->aButtonImport->isEnabled());
    EXPECT_GT(whiteIn("ButtonButtonCatalog"), 0);
    EXPECT_EQ(whiteIn("ButtonButtonImport"), 0) << "a disabled caption as bright as an enabled one";

    // A caption that wraps keeps both lines flush with the glyph's side.
    auto* print = main->findChild<kv::TSpeedButtonEx*>(QStringLiteral("ButtonButtonPrint"));
    ASSERT_NE(print, nullptr);
    const QImage image = print->grab().toImage();
    // For each pixel row, the first column from 50 on that differs from the panel; -1 marks a row
    // without text.
    std::vector<int> rowsLeft(size_t(image.height()), -1);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 50; x < image.width() && rowsLeft[size_t(y)] < 0; ++x)
            if (PixelsOtherThan(image, QRect(x, y, 1, 1), panel))
                rowsLeft[size_t(y)] = x;
    std::vector<int> lineLeft;   // the leftmost text column of each line of text
    // Joins neighbouring rows with text into lines, where an empty row ends a line. Rows of -1,
    // 60, 58, -1, 59, 61 give two lines that begin at 58 and 59, which the tolerance of 2 below
    // accepts.
    for (int y = 0; y < image.height(); ++y) {
        if (rowsLeft[size_t(y)] < 0)
            continue;
        if (y == 0 || rowsLeft[size_t(y - 1)] < 0)
            lineLeft.push_back(rowsLeft[size_t(y)]);
        else
            lineLeft.back() = std::min(lineLeft.back(), rowsLeft[size_t(y)]);
    }
    // Has to stop the test on failure, because the next check reads both entries.
    ASSERT_EQ(lineLeft.size(), 2u) << "the caption was meant to wrap here";
    EXPECT_LE(std::abs(lineLeft[0] - lineLeft[1]), 2) << "second line centred";

    // The last pass of the loop left the button in its hover state; this puts it back to rest for
    // the picture.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(main->ButtonLogo, &leave);
    SaveShot(main->grab().toImage(), "fmain_leftpanel.png");
}

// Every item of the main menu shows its command's picture: the one its left-panel button
// shows, at 16 pixels; the menu's own commands a picture of what they do.
TEST_F(MainWindowTest, MenuItemsShowThePicturesOfTheirCommands)
{
    kv::TfMain* main = Start();
    ASSERT_NE(main, nullptr);
    main->resize(1100, 720);
    main->show();
    const struct {
        const char* action;
        int large; // index of the picture in the large list
    } cases[] = {
        {"aButtonImport", 4},  {"aButtonExport", 5},   {"aOpenDataFolder", 15}, {"aButtonPrint", 6},
        {"aVocManufacturer", 18}, {"aButtonSettings", 12}, {"aQueryForm", 17}, {"aAppHelp", 16},
        {"aAppAbout", 13},     {"aCloseApp", 14},
    };
    QList<QAction*> items;
    // A std::function because the lambda calls itself for submenus. Submenu entries and separators
    // are not collected, only the commands.
    std::function<void(QMenu*)> collect = [&](QMenu* menu) {
        for (QAction* a : menu->actions()) {
            if (a->menu())
                collect(a->menu());
            else if (!a->isSeparator())
                items << a;
        }
    };
    collect(main->MenuMain);
    // Ties the menu to the table above: a command added to the menu without a row in the table
    // fails here.
    ASSERT_EQ(items.size(), int(std::size(cases)));
    const auto image = [](const QIcon& icon) {
        return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        auto* action = main->findChild<QAction*>(QLatin1String(c.action));
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(items.contains(action));
        // The expected picture is taken from the set at 16 pixels by its index in the large list,
        // so a command with a wrong index or a missing icon fails.
        const QImage expected = kv::IconSetImage(QStringLiteral("Toolbar32"), c.large, 16);
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(image(action->icon()), expected);
    }
    // The left panel's commands: the menu's picture is the button's (drawn light on the
    // panel, so only its shape is the same), smaller.
    const auto shape = [](const QImage& picture) {
        // Keeps only the transparency of the picture, so a light and a dark drawing of the same
        // glyph compare equal.
        return picture.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_Alpha8);
    };
    int buttons = 0;
    for (auto* button : main->PMENUBAR->findChildren<kv::TSpeedButtonEx*>()) {
        if (!button->Action() || !button->objectName().startsWith(QStringLiteral("ButtonButton")))
            continue;
        SCOPED_TRACE(button->objectName().toStdString());
        ++buttons;
        int large = -1;
        // Finds the button's glyph in the large list by its shape and stops at the first match;
        // that index then leads to the small picture its menu command should have.
        for (int i = 0; i < kv::dmData->Toolbar32->Count() && large < 0; ++i)
            if (shape(kv::dmData->Toolbar32->Image(i)) == shape(button->Glyph()))
                large = i;
        ASSERT_GE(large, 0) << "the button's picture is not in the large list";
        EXPECT_EQ(image(button->Action()->icon()), kv::IconSetImage(QStringLiteral("Toolbar32"), large, 16));
    }
    // Guards the loop above: if the name filter matched no buttons, its checks would pass without
    // having run.
    EXPECT_EQ(buttons, 10);

    // What the user sees: the menu with "Сервис" open.
    main->MenuMain->popup(main->ButtonLogo->mapToGlobal(QPoint(0, main->ButtonLogo->height())));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main->MenuMain));
    QMenu* service = kv::dmData->ServiceMenu;
    main->MenuMain->setActiveAction(service->menuAction());
    // setActiveAction only highlights the entry; the Right key opens its submenu, as it would for
    // a user.
    QTest::keyClick(main->MenuMain, Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->isVisible(); }));
    // Menu and submenu are separate windows, so they are grabbed one by one and drawn side by
    // side. The canvas takes the sum of their widths and the greater height.
    QImage shot(main->MenuMain->width() + service->width(), std::max(main->MenuMain->height(), service->height()),
                QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::white);
    {
        QPainter p(&shot);
        p.drawImage(0, 0, main->MenuMain->grab().toImage());
        // Moved down by the distance between the two windows on the screen, so the submenu stands
        // beside its entry as the user sees it.
        p.drawImage(main->MenuMain->width(), service->pos().y() - main->MenuMain->pos().y(), service->grab().toImage());
    }
    SaveShot(shot, "fmain_menu.png");
    main->MenuMain->close();
}

TEST_F(MainWindowTest, DocumentListOpensBesideItsButtonAndClosesOnAClickElsewhere)
{
    kv::TfMain* main = Start();
    ASSERT_NE(main, nullptr);
    main->show();
    main->aLeftPanelExpand->trigger();
    ProcessEvents();
    auto* docs = main->findChild<kv::TSpeedButtonEx*>(QStringLiteral("ButtonButtonDocs"));
    ASSERT_NE(docs, nullptr);
    main->aButtonDocs->trigger();
    ASSERT_TRUE(main->PDocumentList->isVisible());
    // The button lies deeper in the widget tree, so its top edge is converted to the central
    // widget's coordinates before it is compared with the list's y.
    EXPECT_EQ(main->PDocumentList->y(), docs->mapTo(main->centralWidget(), QPoint(0, 0)).y());
    // The documents windows are not there: their entries are disabled like the other actions.
    const auto entries = main->PDocumentList->findChildren<kv::TSpeedButtonEx*>();
    ASSERT_EQ(entries.size(), 5);
    for (kv::TSpeedButtonEx* entry : entries)
        EXPECT_FALSE(entry->isEnabled()) << entry->Caption().toStdString();
    // The settings button below is no longer taken for the documents button.
    auto* settings = main->findChild<kv::TSpeedButtonEx*>(QStringLiteral("ButtonButtonSettings"));
    ASSERT_NE(settings, nullptr);
    QEvent leave(QEvent::Leave);
    // Leaving the documents button would start the timer that hides the list; leaving the settings
    // button must not start it.
    QApplication::sendEvent(settings, &leave);
    EXPECT_FALSE(main->DocumentMenuHide->isActive());

    // The click goes to the viewport because that is the widget of the MDI area that receives
    // mouse events.
    QTest::mouseClick(main->MultiDocContainer->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    EXPECT_FALSE(main->PDocumentList->isVisible());
}

TEST_F(MainWindowTest, MessagesOfAWindowedSessionReachTheLogPanel)
{
    kv::TfMain* main = Start();
    ASSERT_NE(main, nullptr);
    main->show();
    ASSERT_TRUE(kv::GuiMode);
    // An order download's error, a plug-in's progress and a failed grid load without a handler
    // of its own: each shows as a row of the panel.
    main->LoadOrdersProgress(500, "Ошибка загрузки заказов: нет связи", 0, false);
    int state = -1;
    kv::dmData->PluginProgress("Выгрузка на сайт: 10 из 20", state);
    ASSERT_EQ(main->AppLogList->Count(), 2);
    EXPECT_FALSE(main->PAPPLOGPANEL->isHidden());
    // Showing the panel is not enough: it has to be taller than two default rows to have room for
    // both messages.
    EXPECT_GT(main->PAPPLOGPANEL->height(), main->AppLogList->DefaultRowHeight() * 2);
    EXPECT_EQ(main->AppLogList->Item(0)->Text(), "Ошибка загрузки заказов: нет связи");
    EXPECT_EQ(main->AppLogList->Item(1)->Text(), "Выгрузка на сайт: 10 из 20");
    // The rows are painted: the panel is not blank below its header.
    ProcessEvents();
    const QImage shot = main->AppLogList->grab().toImage();
    // Looks at the middle half of the height, from column 30 on: a grab of 400 by 100 gives x 30
    // to 398 and y 25 to 74. The background is taken near the bottom right corner, away from the
    // texts.
    EXPECT_GT(PixelsOtherThan(shot, QRect(30, shot.height() / 4, shot.width() - 31, shot.height() / 2),
                              shot.pixelColor(shot.width() - 2, shot.height() - 2)), 0);
}

// More messages than the panel holds: scrolled to its end as they come, it shows its last row
// whole and its top row whole, and a turn of the wheel either way leaves no row cut at the top.
TEST_F(MainWindowTest, LogPanelShowsNoRowCutAtItsTop)
{
    kv::TfMain* main = Start();
    ASSERT_NE(main, nullptr);
    main->resize(1100, 720);
    main->show();
    for (int i = 1; i <= 12; ++i) {
        int state = -1;
        kv::dmData->PluginProgress(QString("Выгрузка на сайт: %1 из 12").arg(i), state);
    }
    ProcessEvents();
    kv::TAppLogList* list = main->AppLogList;
    QScrollBar* bar = list->verticalScrollBar();
    // Without a scroll range the positions checked below would all be 0 and prove nothing.
    ASSERT_GT(bar->maximum(), 0) << "the rows need scrolling";
    // The scroll positions at which no row is cut: 0, the end of the header, then the end of each
    // row. A header of 20 and two rows of 18 give 0, 20, 38 and 56, the last being the height of
    // the whole content.
    std::vector<int> tops{0, list->HeaderHeight()};
    for (int i = 0; i < list->Count(); ++i)
        tops.push_back(tops.back() + list->RowHeight(i));
    const auto wheel = [list](int delta) {
        const QPointF at(list->viewport()->width() / 2, list->viewport()->height() / 2);
        // An angle of 120 is one notch of a common wheel, positive for up, so -1200 is ten notches
        // down, meant to reach the end from any position in this short list.
        QWheelEvent event(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &event);
    };
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    // The first step does nothing, so it checks the position the list took by itself while the
    // messages came in. The steps build on each other and have to stay in this order.
    const Step steps[] = {
        {"at the end", [] {}},
        {"a wheel turn up", [&] { wheel(120); }},
        {"another up", [&] { wheel(120); }},
        {"a wheel turn down", [&] { wheel(-120); }},
        {"down to the end", [&] { wheel(-1200); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        const int value = bar->value();
        // The last entry is left out of the search because it is the end of the content, where no
        // row begins.
        const bool atRowTop = std::find(tops.begin(), tops.end() - 1, value) != tops.end() - 1;
        EXPECT_TRUE(atRowTop) << "scrolled to " << value << ", inside a row";
    }
    EXPECT_EQ(bar->value(), bar->maximum());
    // What remains from the scroll position to the end of the content must fit in the viewport:
    // with 236 in all, scrolled to 160, a viewport of 80 holds the remaining 76.
    EXPECT_LE(tops.back() - bar->value(), list->viewport()->height()) << "the last row whole";
    ProcessEvents();
    SaveShot(main->grab().toImage(), "fmain_log_end.png");
}

TEST_F(MainWindowTest, AboutBoxShowsItsLinesWholeAndTheLogo)
{
    kv::TfAppAbout about;
    about.show();
    ProcessEvents();
    // The support and site lines carry a 16-pixel picture; the product line a 32-pixel logo.
    EXPECT_GE(about.LabelEmail->height(), 16);
    EXPECT_GE(about.LabelWWW->height(), 16);
    EXPECT_GE(about.LabelAppName->height(), 32);
    // A label lower than its size hint would cut off its text or picture.
    for (kv::TsHtmlLabel* label : {about.LabelAppName, about.LabelEmail, about.LabelWWW})
        EXPECT_GE(label->height(), label->sizeHint().height()) << label->objectName().toStdString();
    const QImage shot = about.grab().toImage();
    // The logo: more than a line of pixels in its 32 x 32 box.
    const QRect logo(about.LabelAppName->mapTo(&about, QPoint(4, 0)), QSize(32, 32));
    int first = -1, last = -1;
    // Records the first and last pixel row of the box that is not plain white. A logo squeezed to
    // a few rows gives a small difference and fails the check for more than 12.
    for (int y = logo.top(); y <= logo.bottom() && y < shot.height(); ++y)
        if (PixelsOtherThan(shot, QRect(logo.left(), y, logo.width(), 1), Qt::white) > 0) {
            if (first < 0)
                first = y;
            last = y;
        }
    ASSERT_GE(first, 0) << "no logo";
    EXPECT_GT(last - first, 12) << "the logo shows as a dash";
    SaveShot(shot, "fappabout.png");
}

// The step texts the splash showed, one for each paint.
class PaintedSteps : public QObject {
public:
    // Filled by the event filter, which reads the step at the moment of each paint; a text that
    // was set but never painted is therefore missing.
    QStringList texts;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && kv::fAppLogo)
            texts << kv::fAppLogo->StepText();
        // Returning false lets the paint event go on to the splash, so watching does not change
        // what is drawn.
        return false;
    }
};

// On a first start the upgrade runs long with no event loop: the splash is painted before it
// and between its steps, showing the step.
TEST_F(MainWindowTest, SplashIsPaintedWhileTheUpgradeRuns)
{
    // Replaces the upgraded copy from SetUp with the template database, so that Start has the
    // upgrade steps to run.
    QFile::remove(folder.database());
    ASSERT_TRUE(QFile::copy(QStringLiteral(KOVREL_TEMPLATE_DB), folder.database()));
    QFile::setPermissions(folder.database(), QFile::ReadOwner | QFile::WriteOwner);
    // Has to exist before Start, since the upgrade reports its steps to it while the window is
    // being created.
    kv::fAppLogo = new kv::TfAppLogo();
    kv::fAppLogo->Timer->setInterval(600000);   // it closes itself after a while; not during this test
    PaintedSteps painted;
    kv::fAppLogo->installEventFilter(&painted);
    ASSERT_NE(Start(), nullptr);
    // The number of steps from 800 up to the last one, both included: a last step of 804 would
    // give 5, and texts from 1 to 5 of 5.
    const int steps = kv::kLastUpgradeStep - 799;
    const auto step = [steps](int n) { return QStringLiteral("Обновление структуры базы данных: шаг %1 из %2").arg(n).arg(steps); };
    // Every step is painted as it begins, in their order, the first before anything ran.
    QStringList shown = painted.texts.filter(QStringLiteral("Обновление структуры базы данных"));
    // A step may be painted more than once. Duplicates are dropped while the first occurrences
    // keep their order, so the comparison still checks the sequence.
    shown.removeDuplicates();
    QStringList expected;
    for (int n = 1; n <= steps; ++n)
        expected << step(n);
    EXPECT_EQ(shown, expected);
    ASSERT_TRUE(kv::fAppLogo);
    const QImage shot = kv::fAppLogo->grab().toImage();
    const QString dir = QStringLiteral(KOVREL_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + "/fapplogo.png"));
    // The fixture closes only the main window, so the splash is deleted here, while the filter
    // object is still alive.
    delete kv::fAppLogo.data();
}

TEST_F(MainWindowTest, ScreenshotOfTheWorkingWindow)
{
    kv::TfMain* main = Start();
    ASSERT_NE(main, nullptr);
    main->resize(1100, 700);
    main->show();
    main->aLeftPanelExpand->trigger();
    main->aButtonCatalog->trigger();
    ProcessEvents();
    // One message with markup and one of the progress kind, so the picture shows both kinds of
    // rows.
    kv::AppLog().Add("Импорт завершён: <b>120</b> позиций");
    kv::AppLog().AddMessage("Загрузка заказов: новых заказов нет", kv::lkProgress, 0);
    main->ShowUpdateStatus("Заказы обновлены 14.12.2026 10:00");
    // More rounds than usual, to let the new rows, the status text and the layout settle before
    // the picture is taken.
    ProcessEvents(20);
    const QImage shot = main->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const QString dir = QStringLiteral(KOVREL_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + "/fmain.png"));
}

} // namespace

#include "fmain_dbtest.moc"
