// The image strip: fitting pictures into boxes, previews, hovering and the empty state.

#include "controls/usimageslider.h"

#include "app/uhttprequest.h"

#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace kv;

// Checks the fitting arithmetic as a pure function, then the widget through what can be seen from
// outside: rendered pixels, preview rectangles, the current index and the click callback. The
// picture tests write real files first, because items are built from paths. Previews are rendered
// before their rectangles are read, and those rectangles then supply the points for the mouse
// events. The empty-state test needs no files and looks only at the rendered image.
TEST(ImageSlider, FitRect)
{
    struct Case {
        const char* name;
        int w, h, bw, bh;
        bool keep, enlarge, center;
        QRect want;
    };
    // The scale is the smaller of the two side ratios. For 40 x 20 in 100 x 100 that is min(2.5,
    // 5) = 2.5, giving 100 x 50, and centring puts the top at (100 - 50) / 2 = 25. For 3 x 2 in 10
    // x 10 the height is 2 * 10 / 3 = 6.67, cut to 6. A picture of no size must not lead to a
    // division by zero.
    const Case cases[] = {
        {"wide picture enlarged to the box width", 40, 20, 100, 100, true, true, true, QRect(0, 25, 100, 50)},
        {"tall picture enlarged to the box height", 20, 40, 100, 100, true, true, true, QRect(25, 0, 50, 100)},
        {"tall picture limited by a narrow box", 20, 40, 30, 100, true, true, true, QRect(0, 20, 30, 60)},
        {"wide picture limited by a low box", 80, 20, 100, 10, true, true, true, QRect(30, 0, 40, 10)},
        {"small picture kept without enlarging", 20, 10, 100, 100, true, false, true, QRect(40, 45, 20, 10)},
        {"large picture shrunk without enlarging", 300, 100, 90, 90, true, false, false, QRect(0, 0, 90, 30)},
        {"without proportions the box size", 10, 10, 70, 30, false, true, false, QRect(0, 0, 70, 30)},
        {"truncated to whole pixels", 3, 2, 10, 10, true, true, false, QRect(0, 0, 10, 6)},
        {"a picture of no size stays so", 0, 0, 50, 50, true, true, true, QRect(25, 25, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FitRect(c.w, c.h, c.bw, c.bh, c.keep, c.enlarge, c.center), c.want);
    }
}

// A new fixture object is made for each test, so each has its own directory, removed together with
// the pictures when the test ends.
class ImageSliderFiles : public ::testing::Test {
protected:
    // One flat colour per file lets a single pixel tell which picture was drawn, and PNG is
    // lossless, so colours can be compared exactly. The check is EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    QString Picture(const QString& name, QSize size, QColor color)
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(color);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(img.save(path, "PNG"));
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(ImageSliderFiles, ItemsReadTheirSizeAndFailOnMissingFiles)
{
    TsImageSlideItem item(Picture("a.png", {30, 20}, Qt::red));
    EXPECT_EQ(item.Width, 30);
    EXPECT_EQ(item.Height, 20);
    // A file that exists but cannot be decoded still gives an item, of size 0 x 0; only a path
    // that cannot be opened throws.
    QFile bad(dir.filePath("bad.jpg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    // Closing flushes the bytes to disk before the item opens the same path.
    bad.close();
    TsImageSlideItem notPicture(bad.fileName());
    EXPECT_EQ(notPicture.Width, 0);
    EXPECT_EQ(notPicture.Height, 0);
    EXPECT_THROW(TsImageSlideItem(dir.filePath("missing.png")), EFOpenError);
    // A huge picture is kept decoded smaller but reports its own size.
    TsImageSlideItem big(Picture("big.png", {4000, 100}, Qt::blue));
    EXPECT_EQ(big.Width, 4000);
    EXPECT_EQ(big.Picture().width(), TsImageSlideItem::kMaxDecodedSide);
}

TEST_F(ImageSliderFiles, OneImageFillsTheControlWithoutPreviews)
{
    TsImageSlider slider;
    slider.resize(104, 84);
    slider.AddImage(Picture("a.png", {10, 10}, Qt::red));
    EXPECT_EQ(slider.ImageIndex(), 0);
    const QImage img = slider.Render();
    // 100 x 80 box, square picture 80 x 80 centred, drawn inside a 1-pixel inset.
    EXPECT_EQ(img.pixelColor(52, 42), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(52, 2), QColor(Qt::red));
    // The picture starts at x = (104 - 80) / 2 = 12, so x = 5 lies in the white margin beside it.
    EXPECT_EQ(img.pixelColor(5, 42), QColor(Qt::white));
    EXPECT_FALSE(slider.Items(0)->PreviewRect.isValid());
}

TEST_F(ImageSliderFiles, PreviewsShrinkToFitAndHoverKeepsTheLastImage)
{
    TsImageSlider slider;
    slider.resize(120, 100);
    const QColor colors[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan};
    for (int i = 0; i < 5; ++i)
        slider.AddImage(Picture(QStringLiteral("p%1.png").arg(i), {20, 20}, colors[i]));
    EXPECT_EQ(slider.ImageIndex(), 0);
    slider.show();
    slider.Render();
    const QRect first = slider.Items(0)->PreviewRect;
    // Five previews share the width left after 4 pixels: 116 / 5 = 23 in whole pixels.
    EXPECT_EQ(first.width(), (120 - 4) / 5);
    EXPECT_LT(first.width(), slider.PreviewWidth());
    EXPECT_LE(slider.Items(4)->PreviewRect.right(), 120);

    const QPoint over3 = slider.Items(3)->PreviewRect.center();
    QTest::mouseMove(&slider, over3);
    // Sent directly and with no button held, so the hover handler runs before the next line,
    // whatever the platform does with the simulated pointer.
    QMouseEvent move(QEvent::MouseMove, over3, slider.mapToGlobal(over3), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&slider, &move);
    EXPECT_EQ(slider.ImageIndex(), 3);
    EXPECT_TRUE(slider.Items(3)->Active);
    EXPECT_FALSE(slider.Items(0)->Active);
    const QPoint below(60, 90);
    QMouseEvent away(QEvent::MouseMove, below, slider.mapToGlobal(below), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&slider, &away);
    EXPECT_EQ(slider.ImageIndex(), 3);
    // Yellow is colors[3], so the large picture follows the index as well.
    EXPECT_EQ(slider.Render().pixelColor(60, 70), QColor(Qt::yellow));

    int clicks = 0;
    // The handler holds clicks by reference and must not be called after this test's locals are
    // gone.
    slider.OnClick = [&](QObject* sender) {
        EXPECT_EQ(sender, &slider);
        ++clicks;
    };
    QTest::mouseClick(&slider, Qt::LeftButton, {}, below);
    EXPECT_EQ(clicks, 1);
    slider.Clear();
    EXPECT_EQ(slider.ImageIndex(), -1);
    EXPECT_EQ(slider.Count(), 0);
}

TEST(ImageSlider, EmptyStateShowsTileOrCaption)
{
    TsImageSlider slider;
    slider.resize(160, 120);
    slider.SetDrawEmptiTile(true);
    QImage img = slider.Render();
    // The three samples fit a chequerboard of 8-pixel squares: one step along x turns grey to
    // white, a further step along y turns it back.
    EXPECT_EQ(img.pixelColor(0, 0), QColor(0xCC, 0xCC, 0xCC));
    EXPECT_EQ(img.pixelColor(8, 0), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(8, 8), QColor(0xCC, 0xCC, 0xCC));
    slider.SetDrawEmptiTile(false);
    img = slider.Render();
    // The caption: dark pixels only in the lower half, on both sides of the middle.
    int darkTop = 0, darkLow = 0;
    // Glyph shapes depend on the font, so dark pixels (lightness below 100 of 255) are counted
    // instead of compared with a picture.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y).lightness() < 100)
                ++(y < 50 ? darkTop : darkLow);
    EXPECT_EQ(darkTop, 0);
    EXPECT_GT(darkLow, 20);
}
