/*
 * Checks the speed button and the frame base class by driving them as a user or a form would and
 * reading their state back. The button tests send mouse, key, enter and leave events or call
 * setters, then look at the down state, click counts, theme details and layout numbers. The frame
 * tests use small subclasses to count hook calls and to check the default prefix. The two meet in
 * the toolbar test, where a frame builds its buttons from an action. Widgets are shown before
 * simulated input or geometry checks that depend on it.
 */
#include "controls/speedbuttonex.h"
#include "controls/htmldrawing.h"
#include "controls/uframebase.h"

#include <QEnterEvent>
#include <QTest>
#include <gtest/gtest.h>

using namespace kv;

TEST(SpeedButton, GroupsReleaseEachOtherAndMayAllowAllUp)
{
    QWidget bar;
    auto* a = new TSpeedButtonEx(&bar);
    auto* b = new TSpeedButtonEx(&bar);
    auto* other = new TSpeedButtonEx(&bar);
    a->move(0, 0);
    b->move(30, 0);
    other->move(60, 0);
    for (auto* x : {a, b})
        x->SetGroupIndex(1);
    other->SetGroupIndex(2);
    bar.show();
    int clicks = 0;
    QObject::connect(b, &TSpeedButtonEx::clicked, [&] { ++clicks; });

    QTest::mouseClick(a, Qt::LeftButton);
    // Put down in group 2 so that the click in group 1 can be seen to leave it alone.
    other->SetDown(true);
    EXPECT_TRUE(a->Down());
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_FALSE(a->Down());
    EXPECT_TRUE(b->Down());
    EXPECT_TRUE(other->Down());   // another group is left alone
    QTest::mouseClick(b, Qt::LeftButton);   // a down button is not released by itself
    EXPECT_TRUE(b->Down());
    // The second click on b counts although its down state did not change.
    EXPECT_EQ(clicks, 2);

    a->SetAllowAllUp(true);   // told to the whole group
    EXPECT_TRUE(b->AllowAllUp());
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_FALSE(b->Down());
    EXPECT_FALSE(a->Down());

    // With no group index set, SetDown has no effect. Being declared after bar, this stack object
    // is destroyed before its parent, which would otherwise try to delete it.
    TSpeedButtonEx plain(&bar);
    plain.SetDown(true);
    EXPECT_FALSE(plain.Down());
}

TEST(SpeedButton, GlyphCountAndThemeDetails)
{
    TSpeedButtonEx b;
    EXPECT_EQ(b.size(), QSize(23, 22));
    // Out-of-range counts are brought to the nearest limit: 0 becomes 1 and 9 becomes 5.
    b.SetNumGlyphs(0);
    EXPECT_EQ(b.NumGlyphs(), 1);
    b.SetNumGlyphs(9);
    EXPECT_EQ(b.NumGlyphs(), 5);

    using D = TSpeedButtonDrawDetails;
    b.show();
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(b.GetDrawDetails(), (D{D::PushButton, D::Normal}));
    b.SetFlat(true);
    EXPECT_EQ(b.GetDrawDetails(), (D{D::ToolBarButton, D::Normal}));
    // Hover is simulated by sending the events directly, so the result doesn't depend on where the
    // real cursor is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&b, &enter);
    EXPECT_EQ(b.GetDrawDetails(), (D{D::ToolBarButton, D::Hot}));
    // The group has to be set first, since a button without one can't be put down.
    b.SetGroupIndex(3);
    b.SetDown(true);
    EXPECT_EQ(b.GetDrawDetails(), (D{D::ToolBarButton, D::CheckedHot}));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&b, &leave);
    EXPECT_EQ(b.GetDrawDetails(), (D{D::ToolBarButton, D::Checked}));
    // The button is still down here, so this shows that disabled takes precedence over checked.
    b.setEnabled(false);
    EXPECT_EQ(b.GetDrawDetails(), (D{D::ToolBarButton, D::Disabled}));
}

TEST(SpeedButton, LayoutCentresAGlyphAloneAndMeasuresCaption)
{
    TSpeedButtonEx b;
    b.resize(40, 30);
    QImage glyph(16, 16, QImage::Format_ARGB32);
    glyph.fill(Qt::blue);
    b.SetGlyph(glyph);
    b.SetCaption("Сохранить");
    b.SetShowCaption(false);
    QPoint g;
    QRect t;
    b.LayoutContent(QRect(0, 0, 40, 30), g, t);
    // (40 - 16) / 2 = 12 and (30 - 16) / 2 = 7: a hidden caption doesn't shift the glyph.
    EXPECT_EQ(g, QPoint(12, 7));
    // A margin of 2 on each side of the 16 pixel glyph gives 20 x 20.
    EXPECT_EQ(b.MeasureContent(), QSize(2 * 2 + 16, 16 + 2 * 2));
    b.SetShowCaption(true);
    // Measured with the button's own font, so the expected width holds whatever font the platform
    // supplies.
    const int tw = b.fontMetrics().boundingRect(QRect(0, 0, 100000, 100000), Qt::TextWordWrap, "Сохранить").width();
    // The further 4 is the gap between glyph and caption, counted only when the caption is shown.
    EXPECT_EQ(b.MeasureContent().width(), 2 * 2 + 4 + 16 + tw);
    b.SetLayout(TButtonLayout::blGlyphTop);
    b.LayoutContent(QRect(0, 0, 80, 60), g, t);
    EXPECT_EQ(g.x(), (80 - 16) / 2);
    // With the glyph on top the same gap of 4 lies between its lower edge and the text.
    EXPECT_EQ(t.top(), g.y() + 16 + 4);
}

TEST(SpeedButton, AcceleratorTogglesAGroupButtonAndClicks)
{
    QWidget window;
    auto* b = new TSpeedButtonEx(&window);
    b->SetCaption("&Find");
    b->SetGroupIndex(1);
    // Without this the second key stroke couldn't release the button.
    b->SetAllowAllUp(true);
    int clicks = 0;
    QObject::connect(b, &TSpeedButtonEx::clicked, [&] { ++clicks; });
    window.show();
    // Qt delivers shortcuts only in an active window, so the test stops here if activation fails.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The key goes to the window, not to the button; the "&F" in the caption is what leads it
    // there.
    QTest::keyClick(&window, Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(b->Down());
    EXPECT_EQ(clicks, 1);
    QTest::keyClick(&window, Qt::Key_F, Qt::AltModifier);
    EXPECT_FALSE(b->Down());
    EXPECT_EQ(clicks, 2);
}

TEST(SpeedButton, ActionDrivesCaptionAndClick)
{
    // Declared before the button, so the action outlives it.
    QAction action("Обновить");
    int triggered = 0;
    QObject::connect(&action, &QAction::triggered, [&] { ++triggered; });
    TSpeedButtonEx b;
    b.SetAction(&action);
    b.show();
    EXPECT_EQ(b.Caption(), "Обновить");
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_EQ(triggered, 1);
    action.setEnabled(false);
    EXPECT_FALSE(b.isEnabled());
}

// Counts the hook calls and rewrites captions that begin with "!". Q_OBJECT in a source file needs
// the moc include at the end of this file.
class CountingFrame : public TfFrameBase {
    Q_OBJECT
public:
    using TfFrameBase::TfFrameBase;
    void DoConfigPrefixChanged() override { ++prefixCalls; }
    // The caption comes by reference, so what the hook leaves in it is what the frame stores:
    // "!Заказы" becomes "<b>Заказы</b>".
    void DoSetCaption(QString& caption) override
    {
        ++captionCalls;
        if (caption.startsWith(u'!'))
            caption = "<b>" + caption.mid(1) + "</b>";
    }
    void DoShowToolbar(bool) override { ++toolbarCalls; }
    int prefixCalls = 0, captionCalls = 0, toolbarCalls = 0;
};

// Needed for its class name, which is expected back as the default prefix. Without Q_OBJECT its
// meta-object would report the base class.
class TfFrameProducts : public TfFrameBase {
    Q_OBJECT
public:
    using TfFrameBase::TfFrameBase;
};

TEST(FrameBase, HooksAreCalledOncePerChange)
{
    CountingFrame frame;
    frame.SetConfigPrefix("catalog/products/");
    // Setting an equal value must not call the hook again; the caption below follows the same
    // rule.
    frame.SetConfigPrefix("catalog/products/");
    EXPECT_EQ(frame.prefixCalls, 1);
    EXPECT_EQ(frame.ConfigPrefix(), "catalog/products/");
    frame.SetFrameCaption("Товары");
    frame.SetFrameCaption("Товары");
    EXPECT_EQ(frame.captionCalls, 1);
    EXPECT_EQ(frame.FrameCaption(), "Товары");
    frame.SetFrameCaption("!Заказы");   // the hook may change what is stored
    EXPECT_EQ(frame.FrameCaption(), "<b>Заказы</b>");
    frame.SetShowToolbar(true);
    frame.SetShowToolbar(true);   // told every time
    EXPECT_EQ(frame.toolbarCalls, 2);

    TfFrameProducts products;
    EXPECT_EQ(products.ConfigPrefix(), "TfFrameProducts");
}

TEST(FrameBase, ToolbarHelpersNeedABoundToolbar)
{
    TfFrameBase frame;
    QAction action("Добавить");
    // Before SetupToolbar the helpers return null and create no button.
    EXPECT_EQ(frame.AddToolbarButton(&action, true), nullptr);
    EXPECT_EQ(frame.AddToolbarSeparator(), nullptr);
    EXPECT_TRUE(frame.findChildren<TSpeedButtonEx*>().isEmpty());

    auto* bar = new QWidget(&frame);
    bar->resize(300, 26);
    bar->hide();
    AlignChild(bar, TAlign::alTop);
    frame.SetupToolbar(bar);
    // The frame isn't shown yet, so isVisible would be false in any case; isHidden tells whether
    // the bar itself was shown again.
    EXPECT_FALSE(bar->isHidden());
    TSpeedButtonEx* first = frame.AddToolbarButton(&action, true);
    QFrame* sep = frame.AddToolbarSeparator();
    TSpeedButtonEx* second = frame.AddToolbarButton(&action, false);
    ASSERT_TRUE(first && sep && second);
    frame.show();
    // Forces the layout now, because the positions are read straight away.
    AlignLayoutOf(bar)->Realign();
    EXPECT_TRUE(first->Flat());
    EXPECT_LT(first->geometry().right(), sep->geometry().left());
    // QRect::right() is left + width - 1, so the 1 leads to the true edge and the 4 is the gap.
    EXPECT_EQ(sep->geometry().left(), first->geometry().right() + 1 + 4);
    EXPECT_EQ(second->geometry().left(), sep->geometry().right() + 1 + 4);
    EXPECT_LT(second->width(), first->width());   // no caption
}

TEST(FrameBase, CollapsedFrameTurnsGrey)
{
    TfFrameBase frame;
    frame.show();
    frame.resize(5, 200);
    EXPECT_TRUE(frame.Collapsed());
    EXPECT_EQ(frame.palette().color(QPalette::Window), ColorToQColor(clBtnShadow));
    // At a width of 5 this margin takes up the whole frame and leaves the content no room. It goes
    // back to 0 once the frame is wide again.
    EXPECT_EQ(frame.layout()->contentsMargins().left(), 5);
    frame.resize(100, 200);
    EXPECT_FALSE(frame.Collapsed());
    EXPECT_EQ(frame.layout()->contentsMargins().left(), 0);
}

#include "speedbuttonex_test.moc"
