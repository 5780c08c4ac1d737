// Pictures named by mini-HTML: generated PNG, JPEG and garbage files decoded in workers,
// the fit rectangle, the cache bound and the one repaint of the owner.

#include "controls/htmldrawing.h"
#include "tests/controls/fixedhtmlcanvas.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

using namespace kv;

namespace {

// Its counter is how the tests see whether a finished load has asked its owner to repaint.
class CountingWidget : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// Each test gets its own folder, owner, cache and container. Measure and Paint pass them to the
// drawing code through Params, and Settle lets the background loads finish before results are
// checked.
class HtmlPictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        owner.resize(50, 50);
        owner.show();
        // Showing the window causes paint events of its own. They are used up here and the counter
        // is then cleared, so later counts come from picture loads.
        Settle();
        owner.paints = 0;
    }
    // Runs before the fields are destroyed, so no worker is still busy when the cache, the owner
    // and the folder go away.
    void TearDown() override { WaitForHtmlPictureLoads(); }

    QString Write(const QString& name, const QImage& image, const char* format)
    {
        const QString path = dir.filePath(name);
        // EXPECT and not ASSERT, because ASSERT returns without a value and compiles only in a
        // void function.
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    QString WriteBytes(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is closed by its destructor on return, so the bytes are on disk before the
        // caller uses the path.
        f.write(bytes);
        return path;
    }
    static QImage Solid(int w, int h, QColor color)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(color);
        return img;
    }
    static void Settle()
    {
        // The order matters: first the workers end, then the event loop delivers what is waiting
        // for the GUI thread. Several passes are made because handling one event can post another,
        // such as a paint.
        WaitForHtmlPictureLoads();
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    // Measuring is also what starts a load: the first call with a new file source puts an entry in
    // the cache, and the tests rely on that.
    THtmlDrawResult Measure(const QString& text)
    {
        kvtest::FixedHtmlCanvas canvas;
        THtmlDrawParams params = Params();
        params.measureOnly = true;
        return kvtest::Render(canvas, text, {0, 0, 500, 500}, params);
    }
    // The white fill makes any pixel the drawing leaves alone read as 255, 255, 255.
    QImage Paint(const QString& text)
    {
        QImage image(200, 120, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        TPainterHtmlCanvas canvas(&painter, &image, QApplication::font(), Qt::black);
        THtmlDrawResult r;
        DrawMiniHtml(canvas, text, {0, 0, 200, 120}, Params(), r);
        return image;
    }
    THtmlDrawParams Params()
    {
        THtmlDrawParams p;
        p.pictureCache = &cache;
        p.pictureContainer = &container;
        p.repaintOwner = &owner;
        return p;
    }

    QTemporaryDir dir;
    CountingWidget owner;
    THTMLPictureCache cache;
    TPictureContainer container;
};

TEST(FitPictureRect, ShrinksProportionallyAndCentres)
{
    // Picture size, box size, the three flags, then the expected left, top, right and bottom.
    struct Case {
        int pw, ph, bw, bh;
        bool proportional, stretch, centre;
        THtmlRect expected;
    };
    // For 400 x 200 in 100 x 100 the width limits: the scale is 1/4, the size 100 x 50, and half
    // of the 50 spare pixels goes above, giving top 25 and bottom 75. For 300 x 100 in 100 x 20
    // the width alone would allow a height of 33, so the height limits: the scale is 1/5 and the
    // size 60 x 20. An empty picture must come out as an empty rectangle at the box centre, 16,
    // 16.
    const Case cases[] = {
        {400, 200, 100, 100, true, false, true, {0, 25, 100, 75}},
        {200, 400, 100, 100, true, false, true, {25, 0, 75, 100}},
        {50, 50, 100, 100, true, false, true, {25, 25, 75, 75}},     // never enlarged
        {50, 50, 100, 100, true, true, false, {0, 0, 100, 100}},     // stretch enlarges
        {400, 200, 100, 100, false, false, false, {0, 0, 400, 200}},
        {400, 200, 100, 100, false, true, false, {0, 0, 100, 100}},
        {300, 100, 100, 20, true, false, false, {0, 0, 60, 20}},     // landscape limited by height
        {0, 0, 32, 32, true, false, true, {16, 16, 16, 16}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitPictureRect(c.pw, c.ph, c.bw, c.bh, c.proportional, c.stretch, c.centre), c.expected)
            << c.pw << "x" << c.ph << " in " << c.bw << "x" << c.bh;
}

TEST_F(HtmlPictures, FileIsDecodedInTheBackgroundThenFittedAndOwnerRepaintedOnce)
{
    const QString png = Write("wide.png", Solid(400, 200, Qt::red), "PNG");
    const QString text = "<img src=\"file://" + png + "\" width=\"100\" height=\"100\">";

    EXPECT_EQ(Measure(text).widthOut, 0);          // still decoding: no room yet
    // The entry exists as soon as the text is measured, before there is a picture in it.
    ASSERT_EQ(cache.Count(), 1);
    EXPECT_TRUE(cache.Item(0)->NotLoaded());
    Measure(text);
    EXPECT_EQ(cache.Count(), 1);                    // the same source is loaded once
    Settle();
    // Two measurements asked for the picture, yet the owner is painted once.
    EXPECT_EQ(owner.paints, 1);
    EXPECT_FALSE(cache.Item(0)->NotLoaded());
    EXPECT_EQ(cache.Item(0)->GetWidth(), 400);
    EXPECT_EQ(Measure(text).widthOut, 100);

    const QImage image = Paint(text);               // 100 x 50, 25 px below the box top
    // The picture covers rows 25 to 74, so rows 20 and 80 stay white while 30 and 70 are red.
    EXPECT_EQ(image.pixel(50, 20), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(50, 30), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(50, 70), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(50, 80), qRgb(255, 255, 255));
}

TEST_F(HtmlPictures, SmallJpegIsCentredInItsBoxAtItsOwnSize)
{
    const QString jpg = Write("small.jpg", Solid(50, 50, Qt::blue), "JPEG");
    // The upper-case scheme must be accepted like the lower-case one.
    const QString text = "<img src=\"FILE://" + jpg + "\" width=\"100\" height=\"100\">";
    Measure(text);
    Settle();
    EXPECT_EQ(cache.Item(0)->GetWidth(), 50);
    const QImage image = Paint(text);
    // A 50 pixel picture centred in 100 covers columns 25 to 74, so columns 20 and 80 are white
    // and 50 is inside.
    EXPECT_EQ(image.pixel(20, 50), qRgb(255, 255, 255));
    // JPEG is lossy, so the colour is checked against limits and not for an exact value.
    EXPECT_LT(qRed(image.pixel(50, 50)), 40);
    EXPECT_GT(qBlue(image.pixel(50, 50)), 200);
    EXPECT_EQ(image.pixel(80, 50), qRgb(255, 255, 255));
    // The source is the same string as before, so the decoded picture is already in the cache. The
    // 5 is the width of "x" on the fixed canvas.
    EXPECT_EQ(Measure("<img src=\"FILE://" + jpg + "\">x").widthOut, 50 + 5);   // own size without a box
}

TEST_F(HtmlPictures, GarbageMissingAndWebSourcesDrawNothing)
{
    const QString junk = WriteBytes("junk.png", QByteArray("this is neither a JPEG nor a PNG"));
    const QString boxed = "<img src=\"file://" + junk + "\" width=\"32\" height=\"32\">";
    Measure(boxed);
    Settle();
    THTMLPicture* pic = cache.PictureBySource("file://" + junk);
    ASSERT_NE(pic, nullptr);
    // An undecodable file leaves an entry that is not empty but has width 0. The web source
    // further down gives the other combination: empty, and not waiting for a load either.
    EXPECT_FALSE(pic->GetEmpty());
    EXPECT_EQ(pic->GetWidth(), 0);
    EXPECT_EQ(owner.paints, 0);                      // a failed decode asks for no repaint
    EXPECT_EQ(Measure(boxed).widthOut, 32);          // a blank box keeps its room
    EXPECT_EQ(Measure("<img src=\"file://" + junk + "\">").widthOut, 0);
    EXPECT_EQ(Paint(boxed).pixel(16, 16), qRgb(255, 255, 255));

    // A missing file and a web address take no room even with a box given, unlike the undecodable
    // file, which keeps its 32 pixels.
    EXPECT_EQ(Measure("<img src=\"file://" + dir.filePath("missing.png") + "\" width=\"9\" height=\"9\">").widthOut, 0);
    EXPECT_EQ(Measure("<img src=\"http://example.invalid/a.png\" width=\"9\" height=\"9\">").widthOut, 0);
    Settle();
    THTMLPicture* web = cache.PictureBySource("http://example.invalid/a.png");
    ASSERT_NE(web, nullptr);
    EXPECT_TRUE(web->GetEmpty());
    EXPECT_FALSE(web->NotLoaded());                  // nothing was started for it
}

TEST_F(HtmlPictures, CacheAndContainerLookUps)
{
    for (int i = 0; i < 101; ++i)
        cache.NewPicture()->source = QString("src%1").arg(i);
    // The cache holds 101 entries. The next one pushes out the oldest, so "src0" is gone and
    // "src1" remains.
    EXPECT_EQ(cache.Count(), 101);
    cache.NewPicture()->source = "new";
    EXPECT_EQ(cache.Count(), 101);
    EXPECT_EQ(cache.PictureBySource("src0"), nullptr);
    EXPECT_NE(cache.PictureBySource("src1"), nullptr);
    EXPECT_EQ(cache.PictureBySource("SRC1"), nullptr);   // sources match exactly
    cache.ReleaseAll();
    EXPECT_EQ(cache.Count(), 0);

    container.Add("Logo", Solid(20, 10, Qt::green));
    // Container names ignore case, unlike the sources in the cache.
    EXPECT_NE(container.PictureByName("LOGO"), nullptr);
    EXPECT_EQ(container.PictureByName("other"), nullptr);
    EXPECT_EQ(Measure("<img src=\"logo\">").widthOut, 20);
    // A given box decides the width, 40 here, although the picture is only 20 wide.
    EXPECT_EQ(Measure("<img src=\"logo\" width=\"40\" height=\"40\">").widthOut, 40);
    EXPECT_EQ(Paint("<img src=\"logo\">").pixel(5, 5), qRgb(0, 255, 0));
}

TEST_F(HtmlPictures, PictureFreedWhileDecodingIsNeverWritten)
{
    const QString png = Write("big.png", Solid(800, 600, Qt::red), "PNG");
    for (int i = 0; i < 20; ++i)
        Measure(QString("<img src=\"file://%1?%2\">").arg(png).arg(i));   // missing files: no load
    Measure("<img src=\"file://" + png + "\" width=\"10\" height=\"10\">");
    THTMLPicture* pic = cache.PictureBySource("file://" + png);
    ASSERT_NE(pic, nullptr);
    // No events have been processed since the measurement, so the load still counts as pending
    // when the cache is emptied.
    EXPECT_TRUE(pic->NotLoaded());
    // The pointer pic dangles from here on and must not be used again.
    cache.ReleaseAll();                              // freed during the load
    Settle();                                        // the sanitizer watches the late write
    // The late result is dropped, so no repaint is asked for either.
    EXPECT_EQ(owner.paints, 0);
}

} // namespace
