// The PDF's picture objects: a JPEG that fits its place passes through byte for byte, a larger
// one is scaled down and stays a JPEG, other pictures are stored losslessly (transparency as a
// soft mask), and every entry of the rewritten cross-reference table points at its object.

#include "reports/frxpdfpictures.h"
#include "reports/frxrender.h"
#include "tests/reports/reportfixture.h"

#include <QBuffer>
#include <QImageWriter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv::report;
using namespace kvtest;

namespace {

// Exports a one-page report with a single picture, then reads the PDF back as raw bytes.
// PdfOfPicture writes the file, PdfImages follows its cross-reference table to the image objects,
// and Inflate unpacks the lossless streams so that single pixels can be compared with the source
// colour. A second test gives JPEG data straight to PdfJpegComponents, which reports the colour
// components and the frame size.
struct PdfImage {
    int object = 0;
    QByteArray dict;
    QByteArray stream;
    // Takes the first number after the key, so "/SMask 7 0 R" gives 7, the object number of the
    // reference. The space added to the key keeps a longer key with the same beginning from
    // matching. A missing key gives -1.
    int Number(const char* key) const
    {
        const qsizetype at = dict.indexOf(QByteArray(key) + ' ');
        return at < 0 ? -1 : dict.mid(at + qstrlen(key) + 1).split('\n')[0].split(' ')[0].toInt();
    }
};

// The image objects, reached through the cross-reference table, each of whose entries must
// point at "<n> 0 obj"; the trailer's size must match the table.
std::vector<PdfImage> PdfImages(const QByteArray& pdf)
{
    std::vector<PdfImage> images;
    const qsizetype startxref = pdf.lastIndexOf("startxref");
    // Skips the nine letters of "startxref"; the line after it holds the byte offset of the table.
    const qsizetype xref = pdf.mid(startxref + 9).trimmed().split('\n')[0].toLongLong();
    EXPECT_TRUE(pdf.mid(xref).startsWith("xref\n0 "));
    const QList<QByteArray> lines = pdf.mid(xref, startxref - xref).split('\n');
    const int count = lines.value(1).split(' ').value(1).toInt();
    EXPECT_GT(count, 1);
    EXPECT_EQ(QRegularExpression("/Size (\\d+)").match(QString::fromLatin1(pdf.mid(xref))).captured(1).toInt(), count);
    for (int n = 1; n < count; ++n) {
        const QByteArray entry = lines.value(2 + n);
        // An entry ends in a two-byte line end, of which splitting at the newline leaves a space
        // or a carriage return. Free entries carry "f" in place of "n" and are passed over.
        if (!entry.endsWith("n ") && !entry.endsWith("n\r"))
            continue;
        const qsizetype at = entry.left(10).toLongLong();
        EXPECT_TRUE(pdf.mid(at).startsWith(QByteArray::number(n) + " 0 obj\n")) << "object " << n;
        const QByteArray object = pdf.mid(at, pdf.indexOf("endobj", at) - at);
        if (!object.contains("/Subtype /Image"))
            continue;
        PdfImage image;
        image.object = n;
        // The marker is ten bytes long, hence the start + 10 below. The dictionary keeps the
        // newline after its last entry, which the checks for "/Filter ...\n" count on.
        const qsizetype start = object.indexOf(">>\nstream\n");
        image.dict = object.left(start);
        // The stream is cut by its stated length, because packed data may hold any bytes. The next
        // check, that "endstream" follows directly, proves the length right.
        image.stream = object.mid(start + 10, image.Number("/Length"));
        EXPECT_TRUE(object.mid(start + 10 + image.stream.size()).startsWith("\nendstream")) << "object " << n;
        images.push_back(image);
    }
    return images;
}

// qUncompress wants the unpacked size as four big-endian bytes before the zlib data, and a PDF
// stream has only the zlib data. For a 30 x 20 grey picture the size is 600, so the prefix is 0,
// 0, 2, 88. Data that can't be unpacked gives an empty array, which the callers' size checks
// catch.
QByteArray Inflate(const QByteArray& stream, int size)
{
    QByteArray prefixed(4, 0);
    prefixed[0] = char((size >> 24) & 0xFF);
    prefixed[1] = char((size >> 16) & 0xFF);
    prefixed[2] = char((size >> 8) & 0xFF);
    prefixed[3] = char(size & 0xFF);
    return qUncompress(prefixed + stream);
}

// One page with the picture in a 128 x 96 place: at 150 dpi it needs at most 201 x 151 pixels.
QByteArray PdfOfPicture(const QString& file, const QString& pdf)
{
    // The page is A4 in units of 1/96 inch. A place 128 units wide is 128 / 96 * 150 = 200 pixels
    // at 150 dpi, and 96 units high is 150 pixels; the limits in the test allow one pixel more.
    TfrxPreparedReport report;
    TfrxPreparedPage page;
    page.size = QSizeF(794, 1123);
    TfrxPreparedItem item;
    item.kind = TfrxPreparedItem::Picture;
    item.rect = QRectF(40, 40, 128, 96);
    // The item refers to the picture by its index in the report's store; a negative index means
    // the file was not taken.
    item.picture = report.Pictures().AddFile(file);
    EXPECT_GE(item.picture, 0);
    page.items.push_back(item);
    report.Pages().push_back(page);
    QString error;
    EXPECT_TRUE(ExportToPdf(report, pdf, &error)) << error.toStdString();
    return ReadFileBytes(pdf);
}

TEST(FrxPdfPictures, EachKindOfPictureGetsItsOwnObject)
{
    QTemporaryDir dir;
    auto image = [](int w, int h, QColor colour, QImage::Format format = QImage::Format_RGB32) {
        QImage i(w, h, format);
        i.fill(colour);
        return i;
    };
    ASSERT_TRUE(image(100, 75, QColor(200, 40, 40)).save(dir.filePath("small.jpg"), "JPEG", 80));
    ASSERT_TRUE(image(600, 450, QColor(30, 160, 30)).save(dir.filePath("large.jpg"), "JPEG", 80));
    QImage alpha = image(40, 30, QColor(0, 0, 255), QImage::Format_ARGB32);
    // Clears rows 0 to 14 of 30, leaving the lower half opaque blue. That is why the colour is
    // sampled in the bottom row.
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 40; ++x)
            alpha.setPixelColor(x, y, Qt::transparent);
    ASSERT_TRUE(alpha.save(dir.filePath("alpha.png")));
    ASSERT_TRUE(image(30, 20, QColor(90, 90, 90)).save(dir.filePath("grey.png")));
    ASSERT_TRUE(image(30, 20, QColor(10, 20, 250)).save(dir.filePath("plain.bmp")));

    struct Case {
        const char* name;
        const char* file;
        const char* filter;
        const char* colorSpace;
        QSize size;        // expected pixel size; empty: at most the place
        bool verbatim;     // the file's bytes are the stream
        QColor colour;     // the decoded colour at the bottom centre
        bool mask;
    };
    const Case cases[] = {
        {"a JPEG that fits passes through", "small.jpg", "/DCTDecode", "/DeviceRGB", {100, 75}, true, {200, 40, 40}, false},
        {"a larger JPEG is scaled down", "large.jpg", "/DCTDecode", "/DeviceRGB", {}, false, {30, 160, 30}, false},
        {"transparency becomes a soft mask", "alpha.png", "/FlateDecode", "/DeviceRGB", {40, 30}, false, {0, 0, 255}, true},
        {"a grey picture is stored grey", "grey.png", "/FlateDecode", "/DeviceGray", {30, 20}, false, {90, 90, 90}, false},
        {"a bitmap is stored losslessly", "plain.bmp", "/FlateDecode", "/DeviceRGB", {30, 20}, false, {10, 20, 250}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(c.file);
        const std::vector<PdfImage> images = PdfImages(PdfOfPicture(file, dir.filePath(QString(c.file) + ".pdf")));
        // A mask is an image object of its own, so a transparent picture yields two. They come in
        // order of object number, and the checks rely on the picture standing before its mask.
        ASSERT_EQ(images.size(), c.mask ? 2u : 1u);
        const PdfImage& picture = images.front();
        EXPECT_TRUE(picture.dict.contains("/Filter " + QByteArray(c.filter) + "\n"));
        EXPECT_TRUE(picture.dict.contains("/ColorSpace " + QByteArray(c.colorSpace) + "\n"));
        const QSize size(picture.Number("/Width"), picture.Number("/Height"));
        // A default QSize is empty and marks the scaled case. The lower bound of 190 keeps the
        // picture from being shrunk much further than its place needs; 600 x 450 has the same 4:3
        // shape as the place, so the full width of about 200 is reachable.
        if (c.size.isEmpty()) {
            EXPECT_LE(size.width(), 201);
            EXPECT_LE(size.height(), 151);
            EXPECT_GE(size.width(), 190);
        } else {
            EXPECT_EQ(size, c.size);
        }
        if (c.verbatim) {
            EXPECT_EQ(picture.stream, ReadFileBytes(file));
        }
        QColor decoded;
        if (QByteArray(c.filter) == "/DCTDecode") {
            const QImage jpeg = QImage::fromData(picture.stream, "JPEG");
            ASSERT_EQ(jpeg.size(), size);
            decoded = jpeg.pixelColor(size.width() / 2, size.height() - 1);
        } else {
            const int components = QByteArray(c.colorSpace) == "/DeviceGray" ? 1 : 3;
            const QByteArray raw = Inflate(picture.stream, size.width() * size.height() * components);
            ASSERT_EQ(raw.size(), size.width() * size.height() * components);
            // Rows are packed without padding. For the 40 x 30 colour picture the sample starts at
            // (29 * 40 + 20) * 3 = 3540 of 3600 bytes.
            const qsizetype at = (qsizetype(size.height() - 1) * size.width() + size.width() / 2) * components;
            decoded = components == 1 ? QColor(uchar(raw[at]), uchar(raw[at]), uchar(raw[at]))
                                      : QColor(uchar(raw[at]), uchar(raw[at + 1]), uchar(raw[at + 2]));
        }
        // The tolerance is for JPEG, which doesn't keep colours exactly.
        EXPECT_NEAR(decoded.red(), c.colour.red(), 6);
        EXPECT_NEAR(decoded.green(), c.colour.green(), 6);
        EXPECT_NEAR(decoded.blue(), c.colour.blue(), 6);
        if (c.mask) {
            EXPECT_EQ(picture.Number("/SMask"), images[1].object);
            const QByteArray alphas = Inflate(images[1].stream, size.width() * size.height());
            ASSERT_EQ(alphas.size(), size.width() * size.height());
            EXPECT_EQ(uchar(alphas.front()), 0);   // top half clear
            EXPECT_EQ(uchar(alphas.back()), 255);  // bottom half opaque
        }
    }
}

TEST(FrxPdfPictures, JpegFramesAPdfReaderTakesAsTheyAre)
{
    // Returns a 20 x 10 JPEG built in memory; the frame size checked below is this one.
    auto jpeg = [](QImage::Format format, bool progressive) {
        QImage image(20, 10, format);
        image.fill(QColor(100, 150, 200));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(progressive);
        EXPECT_TRUE(writer.write(image));
        return bytes;
    };
    const QByteArray colour = jpeg(QImage::Format_RGB32, false);
    struct Case {
        const char* name;
        QByteArray data;
        int components;
    };
    // Zero components means the data is not taken as a JPEG, and the size is then not checked. The
    // first 20 bytes of a real file have the right start but end before the frame header that
    // holds size and components.
    const Case cases[] = {
        {"baseline colour", colour, 3},
        {"progressive", jpeg(QImage::Format_RGB32, true), 3},
        {"grey", jpeg(QImage::Format_Grayscale8, false), 1},
        {"cut before the frame", colour.left(20), 0},
        {"no JPEG start", QByteArray("\x89PNG\r\n\x1a\n0000"), 0},
        {"a start and nonsense", QByteArray("\xFF\xD8\xFF\xE0 not really a JPEG"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSize size;
        EXPECT_EQ(PdfJpegComponents(c.data, &size), c.components);
        if (c.components) {
            EXPECT_EQ(size, QSize(20, 10));
        }
    }
}

} // namespace
