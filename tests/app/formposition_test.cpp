// Window geometry kept between runs in the user's settings file.

#include "app/config/appfolders.h"
#include "app/ui/formposition.h"
#include "tests/support/tempdatafolder.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace {

// A splitter at the right side of the panel it resizes.
class TestSplitter : public QWidget, public kv::TRememberedSplitter {
public:
    // The control is borrowed, not owned: in Form it is a child of the same window, which deletes
    // both it and the splitter.
    TestSplitter(QWidget* parent, QWidget* control, bool byWidth)
        : QWidget(parent), m_control(control), m_byWidth(byWidth) {}
    // The position that is saved and restored is the size of this control, not the place of the
    // splitter: its width where ResizesWidth is true, otherwise its height.
    QWidget* ResizeControl() const override { return m_control; }
    bool ResizesWidth() const override { return m_byWidth; }

private:
    QWidget* m_control;
    bool m_byWidth;
};

// A form that counts how often it is told about its window state.
class StateForm : public QWidget {
public:
    int stateChanges = 0;

protected:
    void changeEvent(QEvent* e) override
    {
        // The comparison adds 1 for a window state event and 0 for another kind.
        stateChanges += e->type() == QEvent::WindowStateChange;
        QWidget::changeEvent(e);
    }
};

// A window with a panel at the left and one at the bottom, each with its splitter. The window is
// declared first because the children are built with its address; its destructor deletes them, so
// the raw pointers need no delete.
struct Form {
    StateForm window;
    QWidget* left = new QWidget(&window);
    QWidget* bottom = new QWidget(&window);
    TestSplitter* leftSplitter = new TestSplitter(&window, left, true);
    TestSplitter* bottomSplitter = new TestSplitter(&window, bottom, false);
    Form()
    {
        // The object name becomes part of the settings keys, as in windows/fCatalog/SLeft/Pos, and
        // stands in for the form name when the caller passes none.
        window.setObjectName("fCatalog");
        leftSplitter->setObjectName("SLeft");
        bottomSplitter->setObjectName("SBottom");
        window.setGeometry(40, 50, 600, 400);
        left->setGeometry(0, 0, 150, 400);
        leftSplitter->setGeometry(150, 0, 4, 400);
        // The bottom panel fills what the left one leaves: it starts at 150 + 4 = 154, is 600 -
        // 154 = 446 wide and ends at 300 + 100 = 400, the window's height.
        bottom->setGeometry(154, 300, 446, 100);
        bottomSplitter->setGeometry(154, 296, 446, 4);
    }
};

class FormPosition : public ::testing::Test {
protected:
    // The settings must be open before a form is saved or restored. TearDown closes them again,
    // since FormPositionWithoutSettings expects AppIni to be null.
    void SetUp() override { kv::InitAppHelpers(folder.programDir() + "/kovrel10"); }
    void TearDown() override { kv::FreeAppHelpers(); }
    kvtest::TempDataFolder folder{false};
};

TEST(WindowStateText, BothDirections)
{
    EXPECT_EQ(kv::WindowStateToText(Qt::WindowNoState), "Normal");
    // A minimized window is stored as a normal one, and the text "Minimized" is read as normal
    // too, so a form doesn't start minimized.
    EXPECT_EQ(kv::WindowStateToText(Qt::WindowMinimized), "Normal");
    EXPECT_EQ(kv::WindowStateToText(Qt::WindowMaximized), "Maximized");
    // Full screen has no text of its own; the empty text it gives reads back as the normal state.
    EXPECT_EQ(kv::WindowStateToText(Qt::WindowFullScreen), "");
    EXPECT_EQ(kv::TextToWindowState("mAXIMIZED"), Qt::WindowMaximized);
    EXPECT_EQ(kv::TextToWindowState("Minimized"), Qt::WindowNoState);
    EXPECT_EQ(kv::TextToWindowState(""), Qt::WindowNoState);
}

TEST_F(FormPosition, SavedGeometryAndSplittersComeBack)
{
    {
        // The block destroys the first form before the second is made, so the second can get the
        // values only from the settings. All of them differ from those the Form constructor sets.
        Form saved;
        saved.window.move(70, 80);
        saved.window.resize(640, 480);
        saved.left->resize(210, 480);
        saved.bottom->resize(446, 120);
        kv::SaveFormPosition(&saved.window, "catalog2");
    }
    EXPECT_EQ(kv::ConfigReadInteger("windows/catalog2/Left", 0), 70);
    EXPECT_EQ(kv::ConfigReadString("windows/catalog2/WindowState", ""), "Normal");
    // Splitters go under the form's own name, whatever name the caller passes.
    EXPECT_EQ(kv::ConfigReadInteger("windows/fCatalog/SLeft/Pos", 0), 210);
    EXPECT_EQ(kv::ConfigReadInteger("windows/fCatalog/SBottom/Pos", 0), 120);
    // The default of -1 comes back, which proves that no splitter key was written under the passed
    // name.
    EXPECT_EQ(kv::ConfigReadInteger("windows/catalog2/SLeft/Pos", -1), -1);

    Form restored;
    kv::RestoreFormPosition(&restored.window, "catalog2");
    EXPECT_EQ(restored.window.pos(), QPoint(70, 80));
    EXPECT_EQ(restored.window.size(), QSize(640, 480));
    EXPECT_EQ(restored.left->width(), 210);
    EXPECT_EQ(restored.bottom->height(), 120);
    // Qt itself sends no WindowStateChange when the state stays the same, so the single event
    // counted here comes from RestoreFormPosition.
    EXPECT_EQ(restored.window.stateChanges, 1) << "told once, though the state stayed normal";
}

// A window closed maximized starts maximized and, made normal, takes the bounds it had
// before it was maximized, not some default.
TEST_F(FormPosition, MaximizedRoundTripKeepsTheNormalBounds)
{
    QPoint framePos;   // Left and Top are the frame's, as for a normal window
    {
        Form saved;
        saved.window.setGeometry(70, 80, 640, 480);
        saved.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&saved.window));
        // pos() includes the window frame while setGeometry places the area inside it. The frame
        // is known only once the window is on screen, so the position is read after the wait.
        framePos = saved.window.pos();
        saved.window.showMaximized();
        // The maximized flag can be set before the new size arrives, so both are awaited. Saving
        // earlier could find the width still at 640 and prove nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return saved.window.isMaximized() && saved.window.width() > 640; }));
        kv::SaveFormPosition(&saved.window);
    }
    EXPECT_EQ(kv::ConfigReadString("windows/fCatalog/WindowState", ""), "Maximized");
    EXPECT_EQ(kv::ConfigReadInteger("windows/fCatalog/Left", 0), framePos.x());
    EXPECT_EQ(kv::ConfigReadInteger("windows/fCatalog/Top", 0), framePos.y());
    // The window is wider than 640 at the time of saving, so this value must come from its normal
    // bounds.
    EXPECT_EQ(kv::ConfigReadInteger("windows/fCatalog/Width", 0), 640);

    Form restored;
    kv::RestoreFormPosition(&restored.window);
    // The form is restored while still hidden and shown afterwards; show() must keep the maximized
    // state set by then.
    restored.window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return restored.window.isMaximized() && restored.window.width() > 640; }));
    restored.window.showNormal();
    // The window system may apply the normal size later than showNormal returns, hence the wait in
    // place of a direct comparison.
    EXPECT_TRUE(QTest::qWaitFor([&] { return restored.window.geometry() == QRect(70, 80, 640, 480); }))
        << restored.window.geometry().x() << "," << restored.window.geometry().y() << " "
        << restored.window.width() << "x" << restored.window.height();
}

TEST_F(FormPosition, NeverSavedChangesNothing)
{
    Form fresh;
    fresh.window.setObjectName("fNeverSaved");
    kv::RestoreFormPosition(&fresh.window);
    EXPECT_EQ(fresh.window.geometry(), QRect(40, 50, 600, 400));
    EXPECT_EQ(fresh.left->width(), 150);
    EXPECT_EQ(fresh.bottom->height(), 100);
}

// A dialog never placed before opens over the middle of the window it belongs to, not at the
// screen's top-left corner; its stored size still applies.
TEST_F(FormPosition, NeverPlacedDialogIsCentredOnItsWindow)
{
    QWidget main;
    main.setGeometry(100, 60, 1100, 720);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    // Only the width is stored. The height stays at the dialog's own 200, and with neither Left
    // nor Top stored the dialog counts as never placed.
    kv::ConfigWriteInteger("windows/fDialog/Width", 400);
    QWidget dialog(&main, Qt::Dialog);
    dialog.setObjectName("fDialog");
    dialog.resize(300, 200);
    kv::RestoreFormPosition(&dialog);
    EXPECT_EQ(dialog.size(), QSize(400, 200));
    // The offset is half of the restored size, 400 x 200, not of the 300 x 200 set before.
    // Centring therefore has to come after the stored size is applied.
    EXPECT_EQ(dialog.pos(), main.frameGeometry().center() - QPoint(200, 100));
}

// A dialog's stored place is taken only where the dialog then lies wholly on a screen and over
// the window it belongs to; otherwise (that window moved or made smaller since) it opens over the
// window's middle. Other windows keep their place as stored.
TEST_F(FormPosition, ADialogTakesItsStoredPlaceOnlyOverItsWindowAndOnAScreen)
{
    QWidget main;
    main.setGeometry(50, 40, 700, 500);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    const QRect screen = main.screen()->availableGeometry();
    ASSERT_TRUE(screen.contains(main.frameGeometry())) << "the offscreen screen holds the window";
    // Half of the 300 x 200 size that each case stores below.
    const QPoint centred = main.frameGeometry().center() - QPoint(150, 100);
    const QPoint inside = main.frameGeometry().topLeft() + QPoint(20, 30);
    struct Case {
        const char* name;
        QPoint stored;
        Qt::WindowType type;
        QPoint expected;
    };
    // The second case starts 100 pixels left of the right edge, so about 200 of its 300 pixels
    // stick out. The third starts 30 pixels above the top edge. The last two share one off-screen
    // place and differ only in window type, which shows that the type decides, not the parent.
    const Case cases[] = {
        {"wholly over the window", inside, Qt::Dialog, inside},
        {"half beyond the window's right edge", main.frameGeometry().topRight() - QPoint(100, -10), Qt::Dialog,
         centred},
        {"above the window", main.frameGeometry().topLeft() - QPoint(-10, 30), Qt::Dialog, centred},
        {"off every screen", screen.bottomRight() + QPoint(50, 50), Qt::Dialog, centred},
        {"a window that is no dialog keeps its place", screen.bottomRight() + QPoint(50, 50), Qt::Window,
         screen.bottomRight() + QPoint(50, 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The keys are the same in each pass, so all four are written again and nothing carries
        // over from the case before.
        kv::ConfigWriteInteger("windows/fDialog/Left", c.stored.x());
        kv::ConfigWriteInteger("windows/fDialog/Top", c.stored.y());
        kv::ConfigWriteInteger("windows/fDialog/Width", 300);
        kv::ConfigWriteInteger("windows/fDialog/Height", 200);
        QWidget dialog(&main, c.type);
        dialog.setObjectName("fDialog");
        kv::RestoreFormPosition(&dialog);
        EXPECT_EQ(dialog.pos(), c.expected);
        EXPECT_EQ(dialog.size(), QSize(300, 200));
    }
}

TEST_F(FormPosition, HiddenSplittersAreNeitherSavedNorRestored)
{
    Form form;
    // The window is never shown here, so isVisible() is false for both splitters. SLeft is saved
    // all the same: what counts is that a splitter was hidden explicitly.
    form.bottomSplitter->hide();
    kv::SaveSplitterPositions(&form.window);
    EXPECT_EQ(kv::ConfigReadInteger("windows/fCatalog/SBottom/Pos", -1), -1);
    EXPECT_EQ(kv::ConfigReadInteger("windows/fCatalog/SLeft/Pos", -1), 150);
}

TEST(FormPositionWithoutSettings, DoesNothing)
{
    ASSERT_EQ(kv::AppIni, nullptr);
    Form form;
    // Without a settings file both calls must return without touching AppIni's target, and the
    // form keeps the bounds from its constructor.
    kv::SaveFormPosition(&form.window);
    kv::RestoreFormPosition(&form.window);
    EXPECT_EQ(form.window.geometry(), QRect(40, 50, 600, 400));
}

} // namespace
