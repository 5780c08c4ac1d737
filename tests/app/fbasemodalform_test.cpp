// The modal dialog base on the offscreen platform: title bar, edge resizing, remembered place.

#include "app/ui/fbasemodalform.h"
#include "app/config/appfolders.h"
#include "app/ui/titlebar.h"
#include "tests/support/tempdatafolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

using namespace kv;

namespace {

// Runs `inside` once the dialog's modal loop is running; the dialog is closed afterwards.
int RunModal(TfBaseModalForm& form, const std::function<void()>& inside)
{
    QTimer::singleShot(0, &form, [&] {
        inside();
        if (form.isVisible())
            form.done(-5);
    });
    return form.ShowDialog();
}

void SendMouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButtons buttons,
               Qt::MouseButton button = Qt::NoButton)
{
    QMouseEvent ev(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

class ModalForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        form.setWindowTitle("Настройка");
        form.setObjectName("fTest");
        child = new QPushButton("x", &form);
        child->move(10, 10);
        form.setGeometry(100, 100, 300, 200);
    }
    TfBaseModalForm form;
    QPushButton* child;
};

TEST_F(ModalForm, TitleBarTakesTheCaptionAndTheTopAndClosesWithResultZero)
{
    const int result = RunModal(form, [&] {
        // The content moves below the title bar (and the border above it); the window grows by as much.
        const int below = form.TitleBar()->geometry().bottom() + 1;
        EXPECT_EQ(form.TitleBar()->Caption(), "Настройка");
        EXPECT_EQ(form.height(), 200 + below);
        EXPECT_EQ(child->y(), 10 + below);
        form.TitleBar()->CloseButton()->click();
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(form.Accepted());
}

TEST_F(ModalForm, EdgesResizeOnlyWhenResizableAndTheOppositeEdgeStays)
{
    RunModal(form, [&] {
        SendMouse(&form, QEvent::MouseMove, QPoint(form.width() - 3, 50), Qt::NoButton);
        EXPECT_EQ(form.cursor().shape(), Qt::ArrowCursor);
        SendMouse(&form, QEvent::MouseMove, QPoint(3, form.height() - 3), Qt::LeftButton);
        SendMouse(&form, QEvent::MouseMove, QPoint(-27, form.height() + 17), Qt::LeftButton);
        EXPECT_EQ(form.width(), 300);
    });

    TfBaseModalForm resizable;
    resizable.setGeometry(100, 100, 300, 200);
    resizable.SetResizable(true);
    RunModal(resizable, [&] {
        const QRect before = resizable.geometry();
        SendMouse(&resizable, QEvent::MouseMove, QPoint(resizable.width() - 3, 50), Qt::NoButton);
        EXPECT_EQ(resizable.cursor().shape(), Qt::SizeHorCursor);
        // Drag the bottom-left corner 30 px left and 20 px down.
        const QPoint corner(3, resizable.height() - 3);
        const QPoint global = resizable.mapToGlobal(corner);
        SendMouse(&resizable, QEvent::MouseMove, corner, Qt::LeftButton);
        EXPECT_EQ(resizable.cursor().shape(), Qt::SizeBDiagCursor);
        QMouseEvent drag(QEvent::MouseMove, QPointF(corner), QPointF(global + QPoint(-30, 20)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&resizable, &drag);
        const QRect after = resizable.geometry();
        EXPECT_EQ(after.left(), before.left() - 30);
        EXPECT_EQ(after.right(), before.right());
        EXPECT_EQ(after.top(), before.top());
        EXPECT_EQ(after.height(), before.height() + 20);
        SendMouse(&resizable, QEvent::MouseButtonRelease, corner, Qt::NoButton, Qt::LeftButton);

        // The top edge moves the top and keeps the bottom.
        const QRect start = resizable.geometry();
        const QPoint topEdge(150, 0);
        const QPoint topGlobal = resizable.mapToGlobal(topEdge);
        SendMouse(&resizable, QEvent::MouseMove, topEdge, Qt::LeftButton);
        QMouseEvent up(QEvent::MouseMove, QPointF(topEdge), QPointF(topGlobal + QPoint(0, -15)), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&resizable, &up);
        EXPECT_EQ(resizable.geometry().top(), start.top() - 15);
        EXPECT_EQ(resizable.geometry().bottom(), start.bottom());
    });
}

TEST_F(ModalForm, TitleBarDragMovesTheDialog)
{
    RunModal(form, [&] {
        const QPoint start = form.pos();
        TTitleBar* bar = form.TitleBar();
        SendMouse(bar, QEvent::MouseButtonPress, QPoint(40, 5), Qt::LeftButton, Qt::LeftButton);
        QMouseEvent move(QEvent::MouseMove, QPointF(40, 5), QPointF(bar->mapToGlobal(QPoint(40, 5)) + QPoint(25, 12)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        SendMouse(bar, QEvent::MouseButtonRelease, QPoint(40, 5), Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(form.pos(), start + QPoint(25, 12));
    });
}

// The place is saved once per showing, whatever else asks for it as the dialog ends (a finished
// handler of the dialog's own); shown again, the dialog saves it again.
TEST(ModalFormPosition, ThePlaceIsSavedOncePerShowing)
{
    kvtest::TempDataFolder folder{false};
    InitAppHelpers(folder.programDir() + "/kovrel10");
    {
        TfBaseModalForm form;
        form.setObjectName("fParams");
        form.setGeometry(50, 60, 200, 100);
        // A handler of the dialog's own asks again after the dialog has saved its place.
        QObject::connect(&form, &QDialog::finished, &form, [&] {
            form.move(300, 200);
            form.SavePosition();
        });
        RunModal(form, [&] { form.move(120, 80); });
        EXPECT_EQ(ConfigReadInteger("windows/fParams/Left", -1), 120);
        RunModal(form, [&] {
            form.move(140, 90);
            form.reject();
        });
        EXPECT_EQ(ConfigReadInteger("windows/fParams/Left", -1), 140);
    }
    FreeAppHelpers();
}

// The place is kept in the per-user settings: a dialog opened again, in the same run or the
// next, is shown where it was left.
TEST(ModalFormPosition, PlaceIsKeptInTheUserSettings)
{
    kvtest::TempDataFolder folder{false};
    InitAppHelpers(folder.programDir() + "/kovrel10");
    {
        TfBaseModalForm first;
        first.setObjectName("fSort");
        first.setGeometry(50, 60, 200, 100);
        RunModal(first, [&] {
            first.move(140, 90);
            first.SavePosition();
        });
    }
    EXPECT_EQ(ConfigReadInteger("windows/fSort/Left", -1), 140);
    EXPECT_EQ(ConfigReadInteger("windows/fSort/Top", -1), 90);
    {
        TfBaseModalForm again;
        again.setObjectName("fSort");
        again.setGeometry(0, 0, 200, 100);
        QPoint seen;
        RunModal(again, [&] { seen = again.pos(); });
        EXPECT_EQ(seen, QPoint(140, 90));
    }
    FreeAppHelpers();

    InitAppHelpers(folder.programDir() + "/kovrel10");   // the next run reads the file again
    TfBaseModalForm second;
    second.setObjectName("fSort");
    second.setGeometry(0, 0, 200, 100);
    QPoint seen;
    RunModal(second, [&] { seen = second.pos(); });
    EXPECT_EQ(seen, QPoint(140, 90));
    FreeAppHelpers();
}

} // namespace
