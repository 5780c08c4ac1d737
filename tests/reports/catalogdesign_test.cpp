// Printed-catalog design storage (real folders and files) and page backgrounds checked pixel
// by pixel on the rendered pictures.

#include "app/config/appfolders.h"
#include "reports/catalog/catalogreportsettings.h"
#include "reports/catalog/pagebackground.h"
#include "reports/catalog/pageobject.h"
#include "reports/catalog/uprintcatalogmaketselect.h"
#include "reports/frxcomponents.h"
#include "tests/support/iconsetimages.h"
#include "tests/support/tempdatafolder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kv::report;

namespace {

// A file that cannot be opened gives an empty string, so a missing file and an empty one look the
// same here. Where the difference matters the tests ask QFile::exists as well.
QString ReadText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// An ASSERT macro returns from the function it stands in, so this helper has to be void, and a
// failed open ends the helper but not the test that called it. An existing file is truncated
// first, and the bytes are on disk once f goes out of scope.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// PNG is lossless, so the colour passed in is exactly the colour a later decode gives back. The
// size can be changed to make a second picture that differs in more than colour.
QByteArray PngOf(const QColor& color, QSize size = {4, 4})
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// temporary tree and a settings object bound to the design folder "cat3x4". No data file exists
// there until a test saves.
class CatalogDesignStorage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folders come first because the load needs folders.Default, which ends in a separator
        // and can take the design name directly. The logo is written to the root of the tree,
        // outside the design folder, so a save has to copy it in.
        folders = CreateCatalogDesignFolders(dir.path());
        settings.LoadReportSettings(folders.Default + "cat3x4", true);
        WriteBytes(dir.filePath("logo.png"), PngOf(Qt::red));
    }
    // Declared before the members that use its path, so it is destroyed after them and removes the
    // whole tree from disk.
    QTemporaryDir dir;
    TCatalogDesignFolders folders;
    TCatalogReportSettings settings;
    const QString key = "pages.title.bg1.image";
};

} // namespace

TEST_F(CatalogDesignStorage, FoldersAndTemplateNames)
{
    for (const char* sub : {"default", "templates", "elements/front", "elements/pages", "elements/back",
                               "elements/images"})
        EXPECT_TRUE(QDir(dir.filePath(sub)).exists()) << sub;
    // The ".fr3" ending is cut off and the rest becomes the folder name below Default.
    EXPECT_EQ(CatalogDesignFolder("cat3x4.fr3", dir.path()), folders.Default + "cat3x4");

    // A name has to work as a single folder name. One dot inside is fine ("a.b"), while two in a
    // row, a leading dot, either slash, an empty name and the characters : ? * | are refused.
    struct Case {
        const char* name;
        bool fit;
    } cases[] = {{"Зимний каталог", true}, {"a.b", true},       {"", false},        {"../x", false},
                 {"a/b", false},           {"a\\b", false},     {".hidden", false}, {"x..y", false},
                 {"a:b", false},           {"what?", false},    {"a*b", false},     {"a|b", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The function returns the error text, so an empty result means that the name fits.
        EXPECT_EQ(DesignTemplateNameError(QString::fromUtf8(c.name)).isEmpty(), c.fit);
    }
    // a template named with a folder part has no design folder and loads nothing
    for (const char* bad : {"../cat.fr3", "sub/cat.fr3", "..\\cat.fr3", ".fr3"}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(CatalogDesignFolder(bad, dir.path()).isEmpty());
    }
}

TEST_F(CatalogDesignStorage, ValuesSaveAndPictureCopies)
{
    // The copy is named after its key plus the extension of the chosen file:
    // "pages.title.bg1.image" and "logo.png" give "pages.title.bg1.image.png".
    const QString copy = settings.Folder + "/pages.title.bg1.image.png";
    settings.SetValue("pages.toc.gradient.color1", "#FF0000");
    settings.SetValue(key, dir.filePath("logo.png"));
    // The leading, doubled and trailing spaces belong to the value and must come back from the
    // data file untrimmed; this is the form FontStyleToText produces.
    settings.SetValue("objects.PAGE_TITLE.Memo1.Font.Style", " fsBold  fsUnderline ");
    settings.SetValue("PAGES.TOC.GRADIENT.COLOR1", "#00FF00"); // same name, other case: in place
    // An empty value of an ordinary key keeps its line in the file. An empty picture key loses its
    // line, as ClearedAndMissingPicturesDropTheirLines checks.
    settings.SetValue("pages.back.gradient.color2", "");
    // This key has not been set yet, so the second argument comes back as the default.
    EXPECT_EQ(settings.GetValue("pages.toc.gradient.type", "0"), "0");
    ASSERT_TRUE(settings.SaveReportSettings());
    EXPECT_FALSE(settings.Modified);
    // Lines stand in the order in which the keys were first set, with their first spelling: the
    // upper-case SetValue changed the colour but neither the place nor the name. The picture line
    // holds a bare file name, which keeps the folder movable.
    EXPECT_EQ(ReadText(settings.DataFile()), "pages.toc.gradient.color1=#00FF00\n"
                                             "pages.title.bg1.image=pages.title.bg1.image.png\n"
                                             "objects.PAGE_TITLE.Memo1.Font.Style= fsBold  fsUnderline \n"
                                             "pages.back.gradient.color2=\n");
    // GetValue puts the design folder in front of the stored picture name, whereas RawValue
    // returns the name as stored.
    EXPECT_EQ(settings.GetValue(key), copy);
    EXPECT_EQ(ReadText(copy).toLatin1(), ReadText(dir.filePath("logo.png")).toLatin1());

    // without a change nothing is written
    QFile::remove(settings.DataFile());
    // Having nothing to write counts as success. The data file was removed just before, so its
    // continued absence proves that the save was skipped.
    EXPECT_TRUE(settings.SaveReportSettings());
    EXPECT_FALSE(QFile::exists(settings.DataFile()));

    // a stored copy is not copied again, even when its source is gone
    QFile::remove(dir.filePath("logo.png"));
    // Some other key has to change, or the save would be skipped as above and the handling of the
    // stored picture would not be reached.
    settings.SetValue("pages.toc.gradient.type", "3");
    ASSERT_TRUE(settings.SaveReportSettings());
    EXPECT_EQ(settings.RawValue(key), "pages.title.bg1.image.png");
    EXPECT_TRUE(QFile::exists(copy));

    // choosing the folder's own copy again keeps the picture
    settings.SetValue(key, copy);
    // Source and target are the same file here. Removing the old target before copying would
    // destroy the picture, so the save has to notice that case.
    ASSERT_TRUE(settings.SaveReportSettings());
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_EQ(settings.RawValue(key), "pages.title.bg1.image.png");

    // reading back in another object
    TCatalogReportSettings again;
    again.SetValue("kept", "1"); // replaced by the file
    ASSERT_TRUE(again.LoadReportSettings(settings.Folder, true));
    // The five are the toc colour and type, the title picture, the font style and the empty back
    // colour. With "kept" surviving the load there would be six.
    EXPECT_EQ(again.Values.size(), 5);
    // Lookup ignores letter case after a load too, not just for values set in the same object.
    EXPECT_EQ(again.GetValue("Pages.Toc.Gradient.Type"), "3");
    EXPECT_EQ(again.GetValue(key), copy);
}

TEST_F(CatalogDesignStorage, ClearedAndMissingPicturesDropTheirLines)
{
    const QString copy = settings.Folder + "/pages.title.bg1.image.png";
    settings.SetValue(key, dir.filePath("logo.png"));
    // This file is never created. The save still succeeds, but no line for pages.toc.bg2.image is
    // written, so the data file cannot point at a picture that is not there.
    settings.SetValue("pages.toc.bg2.image", dir.filePath("gone.jpg"));
    settings.SetValue("pages.title.gradient.type", "1");
    ASSERT_TRUE(settings.SaveReportSettings());
    EXPECT_EQ(ReadText(settings.DataFile()), "pages.title.bg1.image=pages.title.bg1.image.png\n"
                                             "pages.title.gradient.type=1\n");
    // Clearing a picture removes its line and nothing more; the gradient line stays where it was.
    settings.SetValue(key, "");
    ASSERT_TRUE(settings.SaveReportSettings());
    EXPECT_EQ(ReadText(settings.DataFile()), "pages.title.gradient.type=1\n");
    EXPECT_TRUE(QFile::exists(copy)); // the old copy stays
}

TEST_F(CatalogDesignStorage, MissingDataFileKeepsValues)
{
    // A separate object is used because the fixture's settings have already been loaded for
    // another folder.
    TCatalogReportSettings s;
    s.SetValue("a", "1");
    // With true as the second argument a missing folder is created, and a folder without a data
    // file still counts as loaded. Values set earlier stay, unlike in a load that finds a file.
    ASSERT_TRUE(s.LoadReportSettings(folders.Default + "fresh", true));
    // The load leaves the flag clear although a value was set just before it.
    EXPECT_FALSE(s.Modified);
    EXPECT_EQ(s.GetValue("a"), "1");
    EXPECT_TRUE(QDir(folders.Default + "fresh").exists());
}

TEST_F(CatalogDesignStorage, DesignTemplateCarriesFilesToAnotherDesign)
{
    settings.SetValue(key, dir.filePath("logo.png"));
    settings.SetValue("pages.title.gradient.type", "4");
    ASSERT_TRUE(settings.SaveReportSettings());
    // Files that the data file does not mention may lie in a design folder as well. The content
    // need not be a real JPEG, since nothing decodes it here.
    WriteBytes(settings.Folder + "/trumb.1.jpg", "jpeg");
    // The template folder does not exist before this call; the copy back further down relies on it
    // having been made.
    CopyDesignFolder(settings.Folder, folders.Templates + "Зима");

    TCatalogReportSettings other;
    // This first load creates the folder of the second design and sets other.Folder, which the
    // next lines use.
    ASSERT_TRUE(other.LoadReportSettings(folders.Default + "other", true));
    // A file of the target's own, to show that the copy adds to a folder instead of replacing it.
    WriteBytes(other.Folder + "/own.txt", "mine");
    CopyDesignFolder(folders.Templates + "Зима", other.Folder);
    // The object still holds what it had before the copy, so it has to load again to see the data
    // file that has just arrived.
    ASSERT_TRUE(other.LoadReportSettings(other.Folder, true));
    EXPECT_EQ(other.GetValue("pages.title.gradient.type"), "4");
    // The path now leads into the second design's folder. That works because the data file stores
    // just the picture's name and GetValue adds the folder of the object that asks.
    EXPECT_EQ(other.GetValue(key), other.Folder + "/pages.title.bg1.image.png");
    EXPECT_TRUE(QFile::exists(other.GetValue(key)));
    EXPECT_TRUE(QFile::exists(other.Folder + "/own.txt"));
}

TEST(CatalogPageObjects, FontStylesAndAlignmentCodes)
{
    QFont font;
    font.setBold(true);
    font.setUnderline(true);
    // Each style is written with a space on both sides, so two styles in a row have two spaces
    // between them.
    EXPECT_EQ(FontStyleToText(font), " fsBold  fsUnderline ");
    QFont back;
    // Italic is set beforehand to show that TextToFontStyle also clears the styles its text does
    // not name.
    back.setItalic(true);
    TextToFontStyle(" fsBold  fsUnderline ", back);
    EXPECT_TRUE(back.bold() && back.underline() && !back.italic() && !back.strikeOut());

    // index -> code -> index for each dialog item; other values fall back to 0
    const int hCodes[] = {0, 2, 1, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(HAlignFromIndex(i), hCodes[i]);
        EXPECT_EQ(HAlignToIndex(hCodes[i]), i);
    }
    const int vCodes[] = {0, 2, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(VAlignFromIndex(i), vCodes[i]);
        EXPECT_EQ(VAlignToIndex(vCodes[i]), i);
    }
    EXPECT_EQ(HAlignFromIndex(-1), 0);
    EXPECT_EQ(VAlignFromIndex(3), 0);
    EXPECT_EQ(HAlignToIndex(7), 0);
}

// --- Backgrounds -----------------------------------------------------------------------------

namespace {

// Colours are 0xBBGGRR integers with red in the lowest byte, so 0x0000FF is red and 0xFF0000 is
// blue, the reverse of Qt's QRgb.
constexpr std::int32_t kWhite = 0xFFFFFF, kBlack = 0, kRed = 0x0000FF, kBlue = 0xFF0000;

// Repacks Qt's 0xAARRGGBB into the 0xBBGGRR order of the constants and drops alpha, so results can
// be compared with them and with StepColor directly.
std::int32_t Pixel(const QImage& image, int x, int y)
{
    const QRgb c = image.pixel(x, y);
    return qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16);
}

// Colours after a JPEG round trip differ a little.
bool Near(std::int32_t a, std::int32_t b, int tolerance = 12)
{
    // Channels are compared one by one. On the whole integers one step of blue would count as
    // 65536 and one step of red as 1.
    for (int shift : {0, 8, 16})
        if (std::abs(((a >> shift) & 0xFF) - ((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// Attributes are texts, as in a template file. The paper size in millimetres decides the pixel
// size of the rendered background: 210 x 297 at quality 95 gives 2481 x 3508.
std::unique_ptr<TfrxReportPage> A4Page(const QString& name)
{
    auto page = std::make_unique<TfrxReportPage>();
    page->SetAttr("Name", name);
    page->SetAttr("PaperWidth", "210");
    page->SetAttr("PaperHeight", "297");
    return page;
}

// Data that is empty or cannot be decoded gives a null image, whose size matches none of the
// expected ones.
QImage BackPicture(const TfrxReportPage& page)
{
    return QImage::fromData(page.BackPictureData());
}

} // namespace

TEST(CatalogBackground, FillKindsPixelByPixel)
{
    // 512 columns divide into 256 bands of exactly two, so the expected colour of a column can be
    // told without rounding. Column 2 is the first of band 1, hence StepColor(1, 255).
    const QSize size(512, 300);
    // Used for its StepColor alone, to compute expected colours; nothing is drawn with it.
    TGradientDraw steps;
    steps.BeginColor = kWhite;
    steps.EndColor = kBlack;
    struct Probe {
        int x, y;
        std::int32_t color;
        int tolerance = 0; // the innermost band lies a step or two before the end colour
    };
    // Centred kinds run from both edges to the middle, so their step count is half the side: 256
    // for the 512 columns of kind 5 and 150 for the 300 rows of kind 6. In the rectangle, band i
    // starts at column int((i + 1) * 256 / 255), which makes column 3 part of band 2.
    struct Case {
        const char* name;
        int kind;
        std::vector<Probe> probes;
    } cases[] = {
        {"solid: the end colour plays no part", 0, {{0, 0, kWhite}, {511, 299, kWhite}, {256, 150, kWhite}}},
        {"horizontal: 256 bands of two columns", 1,
         {{0, 0, kWhite}, {1, 299, kWhite}, {2, 0, steps.StepColor(1, 255)}, {511, 0, kBlack}, {510, 150, kBlack}}},
        {"vertical", 2, {{0, 0, kWhite}, {511, 0, kWhite}, {0, 299, kBlack}}},
        {"ellipse: start outside, end in the centre", 3, {{0, 0, kWhite, 16}, {511, 299, kWhite, 16}, {256, 150, kBlack, 4}}},
        {"rectangle: end in the centre", 4, {{256, 150, kBlack, 4}, {3, 150, steps.StepColor(2, 255)}}},
        {"kind 5 is centred columns", 5,
         {{0, 0, kWhite}, {511, 299, kWhite}, {256, 0, kBlack}, {255, 299, kBlack}, {1, 0, steps.StepColor(1, 256)}}},
        {"kind 6 is centred rows", 6,
         {{0, 0, kWhite}, {511, 299, kWhite}, {0, 150, kBlack}, {0, 149, kBlack}, {0, 1, steps.StepColor(1, 150)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = RenderBackgroundImage(size, {}, {}, kWhite, kBlack, c.kind);
        // Stops here on a wrong size, since the probes below would read pixels outside the
        // picture.
        ASSERT_EQ(image.size(), size);
        for (const Probe& p : c.probes) {
            SCOPED_TRACE(QString("%1,%2").arg(p.x).arg(p.y).toStdString());
            if (p.tolerance)
                EXPECT_TRUE(Near(Pixel(image, p.x, p.y), p.color, p.tolerance));
            else
                EXPECT_EQ(Pixel(image, p.x, p.y), p.color);
        }
    }
    // a solid red page is red everywhere, whatever the end colour
    const QImage red = RenderBackgroundImage(size, {}, {}, kRed, kBlue, 0);
    // QImage equality also compares the pixel format, so the result is brought to the format of
    // the expected picture first.
    EXPECT_EQ(red.convertToFormat(QImage::Format_RGB32), [&] {
        QImage expected(size, QImage::Format_RGB32);
        expected.fill(QColor(255, 0, 0));
        return expected;
    }());
}

// The rectangle and ellipse kinds paint each band once; the result must be that of filling the
// bands one over another, as the kinds are defined.
TEST(CatalogBackground, BandsPaintedOnceEqualNestedFills)
{
    // One size has odd sides, where the half is not a whole number and the bands are narrower than
    // a pixel; the other is taller than wide. Together they exercise the rounding in both
    // directions.
    for (const QSize size : {QSize(97, 61), QSize(300, 512)})
        for (const int kind : {3, 4}) {
            SCOPED_TRACE(QString("%1 %2x%3").arg(kind).arg(size.width()).arg(size.height()).toStdString());
            TGradientDraw steps;
            steps.BeginColor = kRed;
            steps.EndColor = kBlue;
            const int W = size.width(), H = size.height();
            QImage expected(size, QImage::Format_RGB32);
            expected.fill(QColor(255, 0, 0));
            QPainter p(&expected);
            p.setPen(Qt::NoPen);
            // The ellipse is built from 155 steps and the rectangle from 255.
            const int n = kind == 3 ? 155 : 255;
            // The ellipse starts a quarter of each side outside the picture. A corner then lies at
            // 0.5 * sqrt(2) / 0.75, about 0.94 of the outer radius, some eight of the 155 steps in
            // and about 12 levels off the begin colour. FillKindsPixelByPixel allows 16 there for
            // this reason.
            const double grow = kind == 3 ? 0.25 : 0;
            double l = -W * grow, t = -H * grow, r = W + W * grow, b = H + H * grow;
            // The step is half the grown side divided by n, so the box shrinks to the centre after
            // n steps. With W = 300 the ellipse goes from -75 to 375 in steps of 225 / 155, about
            // 1.45.
            const double dx = (W * 0.5 + W * grow) / n, dy = (H * 0.5 + H * grow) / n;
            for (int i = 0; i <= n; ++i) {
                // The box moves in before it is painted, so even band 0 leaves a rim of the begin
                // colour. The loop makes n + 1 moves, and the last one carries the edges past each
                // other.
                l += dx, t += dy, r -= dx, b -= dy;
                // The corners of a QRect are inclusive, hence the -1 on the right and bottom
                // edges.
                const QRect box(QPoint(int(l), int(t)), QPoint(int(r) - 1, int(b) - 1));
                // Near the centre the edges meet or cross and nothing is left to fill.
                if (box.isEmpty())
                    continue;
                const std::int32_t c = steps.StepColor(i, n);
                // Takes the 0xBBGGRR value apart, red from the lowest byte.
                const QColor color(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
                if (kind == 4) {
                    p.fillRect(box, color);
                } else {
                    QPainterPath path;
                    path.addEllipse(QRectF(box.left(), box.top(), box.width(), box.height()));
                    p.fillPath(path, color);
                }
            }
            p.end();
            // Compared without conversion, so the renderer has to return Format_RGB32 and match in
            // every pixel, including the edges of the ellipses.
            EXPECT_EQ(RenderBackgroundImage(size, {}, {}, kRed, kBlue, kind), expected);
        }
}

TEST(CatalogBackground, GradientArithmetic)
{
    // 255 / 2 is 127.5 and becomes 128; the negative case below becomes -128, not -127.
    EXPECT_EQ(MulDiv(1, 255, 2), 128);   // half away from zero
    EXPECT_EQ(MulDiv(1, -255, 2), -128);
    // A zero divisor gives -1 and does not divide.
    EXPECT_EQ(MulDiv(5, 7, 0), -1);
    EXPECT_EQ(MulDiv(7, 3, 7), 3);
    EXPECT_EQ(GradientStyleOfKind(5), gsHorizCenter);
    EXPECT_EQ(GradientStyleOfKind(6), gsVertCenter);
    // From quality 95 the page is sized for 300 dots per inch: 210 / 25.4 * 300 = 2480.3, rounded
    // up to 2481. At 90 and 94 it is smaller, and the landscape case shows that width and height
    // just swap.
    struct Case {
        double w, h;
        int quality;
        QSize size;
    } cases[] = {{210, 297, 95, {2481, 3508}}, {210, 297, 100, {2481, 3508}}, {210, 297, 90, {931, 1316}},
                 {297, 210, 94, {1316, 931}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        EXPECT_EQ(PageBackgroundSize(c.w, c.h, c.quality), c.size);
    }
    // drawn into an offset area: nothing outside it changes
    QImage image(100, 60, QImage::Format_RGB32);
    image.fill(Qt::green);
    QPainter p(&image);
    TGradientDraw g;
    g.BeginColor = kWhite;
    g.EndColor = kBlack;
    g.Right = 40;
    g.Bottom = 20;
    // The area is 40 x 20 with its corner at (10, 5), so it covers columns 10 to 49 and rows 5 to
    // 24. The probes below sit on the first and last pixel inside and directly outside.
    g.Draw(p, 1, 1, 10, 5);
    p.end();
    // 40 columns: bands 0-2 and 253-255 round to nothing
    EXPECT_EQ(image.pixelColor(9, 5), QColor(Qt::green));
    // Band i begins at i * 40 / 256, rounded. Band 3 begins at 0.47, so 0, and band 4 at 0.63, so
    // 1: the first column belongs to band 3. At the other end band 252 covers the last column,
    // from 39 to 40.
    EXPECT_EQ(Pixel(image, 10, 5), g.StepColor(3, 255));
    EXPECT_EQ(Pixel(image, 49, 24), g.StepColor(252, 255));
    EXPECT_EQ(image.pixelColor(50, 24), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(10, 25), QColor(Qt::green));
}

TEST(CatalogBackground, PicturesLayerOverTheFill)
{
    QTemporaryDir dir;
    // the foreground: left half transparent, right half blue
    QImage fg(4, 2, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so the transparent half has to be filled explicitly.
    fg.fill(Qt::transparent);
    for (int y = 0; y < 2; ++y)
        for (int x = 2; x < 4; ++x)
            fg.setPixelColor(x, y, Qt::blue);
    ASSERT_TRUE(fg.save(dir.filePath("front.png")));
    QImage bg(2, 2, QImage::Format_RGB32);
    bg.fill(Qt::green);
    ASSERT_TRUE(bg.save(dir.filePath("back.png")));

    // The same 2:1 shape as the foreground, so each of its pixels becomes 100 wide. The probes at
    // x = 20 and x = 380 lie well away from the seam at 200, where scaling might mix the colours.
    const QSize size(400, 200);
    const QImage onFill = RenderBackgroundImage(size, dir.filePath("front.png"), {}, kRed, kBlack, 0);
    EXPECT_EQ(Pixel(onFill, 20, 100), kRed);
    EXPECT_EQ(Pixel(onFill, 380, 100), kBlue);
    // The second path is the background picture. It hides the gradient completely, and it shows
    // through the transparent half of the foreground.
    const QImage onPicture =
        RenderBackgroundImage(size, dir.filePath("front.png"), dir.filePath("back.png"), kRed, kBlack, 1);
    EXPECT_EQ(onPicture.pixelColor(20, 100), QColor(Qt::green));
    EXPECT_EQ(Pixel(onPicture, 380, 100), kBlue);
    // missing and empty paths are skipped
    const QImage none = RenderBackgroundImage(size, dir.filePath("nothing.png"), "", kRed, kBlack, 0);
    EXPECT_EQ(Pixel(none, 200, 100), kRed);
}

TEST(CatalogBackground, PagePicturesFileAndCache)
{
    kvtest::TempDataFolder files(false);
    kv::TAppFolders folders;
    folders.Init(files.dataDir());
    // The renderer finds its temporary folder through this global pointer, so it is set before the
    // first render and cleared at the end, before the local object it points to is gone.
    kv::AppFolders = &folders;
    const QString jpegFile = folders.TempPath + "repbgimg.jpg";

    auto cover = A4Page("PAGE_TITLE");
    auto toc = A4Page("PAGE_TOC");
    RenderPageBackground(*cover, {}, {}, kRed, kBlack, 0, 95);
    // Decoded before the second render, so a wrong size or colour here belongs to the cover alone.
    const QImage coverPicture = BackPicture(*cover);
    EXPECT_EQ(coverPicture.size(), QSize(2481, 3508));
    EXPECT_TRUE(Near(Pixel(coverPicture, 1000, 1000), kRed));
    RenderPageBackground(*toc, {}, {}, kBlue, kBlack, 0, 90);
    EXPECT_EQ(BackPicture(*toc).size(), QSize(931, 1316));
    // the file holds the last render; each page keeps its own picture
    EXPECT_TRUE(Near(Pixel(QImage(jpegFile), 10, 10), kBlue));
    EXPECT_TRUE(Near(Pixel(BackPicture(*cover), 10, 10), kRed));

    QTemporaryDir dir;
    const QString front = dir.filePath("front.png");
    WriteBytes(front, PngOf(Qt::yellow));
    TPageBackgrounds cache;
    // The steps run in order on one cache, and each changes at most one input of the step before.
    // A new row must therefore be judged by its predecessor: the end colour counts with kind 1 but
    // not with the solid kind 0.
    struct Step {
        const char* name;
        std::function<void()> change;
        int kind;
        std::int32_t begin, end;
        bool rendered;
    } steps[] = {
        {"first", [] {}, 1, kWhite, kBlack, true},
        {"same inputs", [] {}, 1, kWhite, kBlack, false},
        {"end colour", [] {}, 1, kWhite, kRed, true},
        {"kind", [] {}, 0, kWhite, kRed, true},
        {"end colour of a solid fill", [] {}, 0, kWhite, kBlue, false},
        {"picture rewritten", [&] { WriteBytes(front, PngOf(Qt::cyan, {8, 8})); }, 0, kWhite, kBlue, true},
        {"template loaded again", [&] { toc->RemoveAttr("BackPicture.PropData"); }, 0, kWhite, kBlue, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Runs before Update, which has to notice by itself that the picture at the same path has
        // been rewritten.
        s.change();
        EXPECT_EQ(cache.Update(*toc, front, {}, s.begin, s.end, s.kind, 90), s.rendered);
        // Checked after the steps without a render too. Once the template has been reloaded the
        // page has lost its picture, and Update must put the kept one back although it returns
        // false.
        EXPECT_FALSE(toc->BackPictureData().isEmpty());
    }
    EXPECT_TRUE(Near(Pixel(BackPicture(*toc), 10, 10), 0xFFFF00)); // cyan foreground over all
    kv::AppFolders = nullptr;
}

// --- The layout chooser ----------------------------------------------------------------------

namespace {

// Fills the design folders with things the chooser must offer and things it must leave out, so
// that the item lists in the tests prove the filtering as well.
class MaketSelect : public ::testing::Test {
protected:
    void SetUp() override
    {
        folders = CreateCatalogDesignFolders(dir.path());
        for (const char* name : {"Весна", "Лето", "Зима"}) {
            QDir().mkpath(folders.Templates + name);
            QImage thumb(60, 85, QImage::Format_RGB32);
            thumb.fill(QColor(name == QString("Лето") ? Qt::yellow : Qt::cyan));
            ASSERT_TRUE(thumb.save(folders.Templates + name + "/trumb.1.jpg"));
        }
        // A folder without trumb.1.jpg and a loose file among the templates: neither may be
        // offered.
        QDir().mkpath(folders.Templates + "Без картинки");
        WriteBytes(folders.Templates + "loose.jpg", PngOf(Qt::red));
        // For elements it is the other way round: the subfolder is left out, while any file is
        // offered, even one that is no picture.
        QDir().mkpath(folders.Front + "sub");
        WriteBytes(folders.Front + "a.png", PngOf(Qt::red));
        WriteBytes(folders.Front + "notes.txt", "text");
    }
    // Makes the comparison independent of the order in which the form lists its items; the
    // expected lists are written in sorted order.
    static QStringList Sorted(QStringList list)
    {
        list.sort();
        return list;
    }
    // A list widget receives mouse events on its viewport, and the item's rectangle is in viewport
    // coordinates. The form has to be shown first so that the row has a place.
    static void Click(TfPrintCatalogMaketSelect& form, int row)
    {
        const QRect r = form.lvItems->visualItemRect(form.lvItems->item(row));
        QTest::mouseClick(form.lvItems->viewport(), Qt::LeftButton, {}, r.center());
    }

    kvtest::IconSetImages images;
    QTemporaryDir dir;
    TCatalogDesignFolders folders;
};

// Acts on the next layout chooser that shows up (it is modal).
void OnMaketSelect(std::function<void(TfPrintCatalogMaketSelect&)> act)
{
    // Has to be called before the dialog opens, because the modal call blocks and the timer fires
    // inside its event loop. The action is captured by value since this function has returned by
    // then.
    QTimer::singleShot(20, [act] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TfPrintCatalogMaketSelect*>(w); d && d->isVisible()) {
                act(*d);
                return;
            }
        // No visible chooser yet, so it looks again after another 20 ms. After acting once it does
        // not re-arm.
        OnMaketSelect(act);
    });
}

} // namespace

TEST_F(MaketSelect, OffersTemplatesWithAPreviewAndFilesOfElements)
{
    // Mode 0 lists template folders and mode 1 lists files. Folder texts end in a slash because
    // ResultPath is the folder followed directly by the item.
    struct Case {
        const char* name;
        QString folder;
        int mode;
        QStringList items;
    } cases[] = {
        {"templates: folders with trumb.1.jpg", folders.Templates, 0, {"Весна", "Зима", "Лето"}},
        {"elements: every file, no folder", folders.Front, 1, {"a.png", "notes.txt"}},
        {"empty folder", folders.Back, 1, {}},
        {"missing folder", dir.filePath("none/"), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfPrintCatalogMaketSelect form(c.folder, c.mode);
        // Child widgets report isVisible as false until their window is shown, so the checks below
        // depend on this.
        form.show();
        EXPECT_EQ(Sorted(form.Items()), c.items);
        EXPECT_EQ(form.iBackground->isVisible(), c.mode == 0);
        EXPECT_EQ(form.sBGRect->isVisible(), c.mode == 1);
        // Nothing is selected at first, so there is nothing to choose yet.
        EXPECT_FALSE(form.aSelect->isEnabled());
        if (c.items.isEmpty())
            continue;
        form.lvItems->setCurrentRow(form.Items().indexOf(c.items.first()));
        EXPECT_TRUE(form.aSelect->isEnabled());
        // Enter in the list chooses
        QTest::keyClick(form.lvItems, Qt::Key_Return);
        EXPECT_TRUE(form.Accepted());
        EXPECT_EQ(form.ResultPath(), c.folder + c.items.first());
    }
}

TEST_F(MaketSelect, PreviewFollowsTheLastOfQuickClicks)
{
    TfPrintCatalogMaketSelect form(folders.Templates, 0);
    form.resize(520, 360);
    form.show();
    ASSERT_EQ(form.Items().size(), 3);
    // The clicks go straight to the widget and no event loop runs between them, so the preview
    // timer cannot fire before the last click.
    for (int row : {0, 1, 2})
        Click(form, row);
    EXPECT_EQ(form.PreviewLoads(), 0);
    EXPECT_TRUE(form.PreviewTimer->isActive());
    // Runs the event loop until the timer has fired. One load for three clicks shows that each
    // click restarted the wait, and the path below shows that the last row won.
    QTRY_COMPARE(form.PreviewLoads(), 1);
    EXPECT_EQ(form.PreviewPath(), folders.Templates + form.Items().at(2) + "/trumb.1.jpg");
    EXPECT_TRUE(form.iPreview->isVisible());
    EXPECT_FALSE(form.PreviewTimer->isActive());
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(form.grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/maketselect.png")));

    // an element that is no picture file hides the preview
    TfPrintCatalogMaketSelect elements(folders.Front, 1);
    elements.show();
    elements.lvItems->setCurrentRow(elements.Items().indexOf("a.png"));
    // Called directly to check the result without waiting for the timer.
    elements.ShowPreview();
    EXPECT_TRUE(elements.iPreview->isVisible());
    // The row stays selected while its file disappears, so the preview has to go by what can be
    // loaded, not by the selection.
    QFile::remove(folders.Front + "a.png");
    elements.ShowPreview();
    EXPECT_FALSE(elements.iPreview->isVisible());
}

TEST_F(MaketSelect, ModalChoiceAndCancel)
{
    // Starts with a text so that the cancelled call has to clear it, not just leave it alone.
    QString result = "stale";
    OnMaketSelect([](TfPrintCatalogMaketSelect& d) { d.aCloseExecute(); });
    EXPECT_FALSE(SelectCatalogLayout(folders.Templates, 0, result));
    EXPECT_TRUE(result.isEmpty());

    OnMaketSelect([](TfPrintCatalogMaketSelect& d) {
        // The row is looked up by name because the order of the list is not fixed here.
        d.lvItems->setCurrentRow(d.Items().indexOf("Лето"));
        d.aSelectExecute();
    });
    EXPECT_TRUE(SelectCatalogLayout(folders.Templates, 0, result));
    EXPECT_EQ(result, folders.Templates + "Лето");
}
