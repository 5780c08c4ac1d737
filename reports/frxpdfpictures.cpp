#include "reports/frxpdfpictures.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QIODevice>
#include <QRegularExpression>

#include <algorithm>
#include <map>

namespace kv::report {

namespace {

// QPdfWriter writes an image object when a picture is first drawn, so the stand-ins' objects
// come in the file in the order the stand-ins were made; a small size pattern (width 1 + k % 7,
// height 1 + k / 7 % 7) checks that order. Stand-ins stay tiny however many pictures there are.
constexpr int kPattern = 7;

// For k = 9 this gives 1 + 9 % 7 = 3 by 1 + 9 / 7 % 7 = 2. The pattern repeats after 49 pictures,
// so k = 49 is 1 by 1 again.
QSize StandInSize(int k)
{
    return QSize(1 + k % kPattern, 1 + k / kPattern % kPattern);
}

// An image stream with the dictionary values that describe it. `size` is the pixel size of the
// encoded data, not the place on the page.
struct TEncodedPicture {
    QByteArray data;
    QByteArray filter;     // "/DCTDecode" or "/FlateDecode"
    QByteArray colorSpace; // "/DeviceRGB" or "/DeviceGray"
    QSize size;
    QByteArray mask;       // Flate-compressed 8-bit alpha, empty when opaque
};

// The four length bytes are not part of the zlib format, so a FlateDecode reader would stumble
// over them.
QByteArray Flate(const QByteArray& raw)
{
    return qCompress(raw, 6).mid(4); // qCompress puts the length before the zlib stream
}

// The pixel rows without padding: `bytes` per pixel of a converted copy.
QByteArray Rows(const QImage& image, int bytes)
{
    QByteArray raw;
    // The product is computed in qsizetype, so a large picture does not overflow int.
    raw.reserve(qsizetype(image.width()) * image.height() * bytes);
    // QImage pads its rows to a multiple of four bytes while the PDF wants them packed: a row of 3
    // RGB pixels holds 9 bytes of data in 12.
    for (int y = 0; y < image.height(); ++y)
        raw.append(reinterpret_cast<const char*>(image.constScanLine(y)), qsizetype(image.width()) * bytes);
    return raw;
}

TEncodedPicture Lossless(const QImage& image)
{
    TEncodedPicture out;
    out.size = image.size();
    out.filter = "/FlateDecode";
    // A picture without colour is stored with one byte per pixel instead of three.
    const bool gray = image.allGray();
    out.colorSpace = gray ? "/DeviceGray" : "/DeviceRGB";
    out.data = Flate(gray ? Rows(image.convertToFormat(QImage::Format_Grayscale8), 1)
                          : Rows(image.convertToFormat(QImage::Format_RGB888), 3));
    // An alpha channel alone does not call for a mask: only when some pixel is not fully opaque is
    // `mask` filled, and Rewrite adds a second object just for a filled one.
    if (image.hasAlphaChannel()) {
        const QImage alpha = image.convertToFormat(QImage::Format_Alpha8);
        const QByteArray raw = Rows(alpha, 1);
        if (std::any_of(raw.begin(), raw.end(), [](char c) { return uchar(c) != 0xFF; }))
            out.mask = Flate(raw);
    }
    return out;
}

// On false `out` may already be partly filled, so the caller has to replace it as a whole, as
// Rewrite does with the result of Lossless.
bool Jpeg(const QImage& image, int quality, TEncodedPicture& out)
{
    QBuffer buffer(&out.data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setOptimizedWrite(true);
    if (!writer.write(image.allGray() ? image.convertToFormat(QImage::Format_Grayscale8) : image))
        return false;
    // Size and colour components are read back from the encoded bytes, so the dictionary describes
    // what the encoder really wrote.
    const int components = PdfJpegComponents(out.data, &out.size);
    out.filter = "/DCTDecode";
    out.colorSpace = components == 1 ? "/DeviceGray" : "/DeviceRGB";
    return components > 0;
}

// Gives the object only up to the word "stream"; the caller writes the data and "endstream" after
// it. Length counts the data alone, without the line break before "endstream". A `maskNumber` of 0
// means no soft mask.
QByteArray ImageObject(int number, const TEncodedPicture& p, int maskNumber)
{
    QByteArray o = QByteArray::number(number) + " 0 obj\n<<\n/Type /XObject\n/Subtype /Image\n/Width "
                   + QByteArray::number(p.size.width()) + "\n/Height " + QByteArray::number(p.size.height())
                   + "\n/BitsPerComponent 8\n/ColorSpace " + p.colorSpace + "\n/Filter " + p.filter + "\n";
    if (maskNumber > 0)
        o += "/SMask " + QByteArray::number(maskNumber) + " 0 R\n";
    o += "/Length " + QByteArray::number(p.data.size()) + "\n>>\nstream\n";
    return o;
}

} // namespace

// Walks from marker to marker until a frame header gives the size and components; no pixel is
// decoded. `size` is left untouched when the result is 0.
int PdfJpegComponents(const QByteArray& b, QSize* size)
{
    // Without the cast to uchar, bytes from 0x80 up could turn negative and no comparison with a
    // marker would hold.
    auto at = [&b](qsizetype i) { return int(uchar(b[i])); };
    if (b.size() < 4 || at(0) != 0xFF || at(1) != 0xD8)
        return 0;
    qsizetype i = 2;
    while (i + 4 <= b.size()) {
        if (at(i) != 0xFF)
            return 0;
        const int marker = at(i + 1);
        if (marker == 0xFF) { // fill byte
            // Steps one byte only, because the second 0xFF may itself begin the marker.
            ++i;
            continue;
        }
        // These markers stand alone, with no length field to read.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA)
            return 0; // a scan or an end before any frame header
        // The length includes its own two bytes. A segment at 2 with length 16 is followed by the
        // next marker at 2 + 2 + 16 = 20.
        const int length = (at(i + 2) << 8) | at(i + 3);
        if (length < 2 || i + 2 + length > b.size())
            return 0;
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            // With a length of at least 8 and the segment inside the data, the reads up to i + 9
            // stay in range.
            if (length < 8 || at(i + 4) != 8)
                return 0;
            const int height = (at(i + 5) << 8) | at(i + 6), width = (at(i + 7) << 8) | at(i + 8);
            const int components = at(i + 9);
            // Four components (CMYK) are refused, as the callers choose only between gray and RGB.
            if (width == 0 || height == 0 || (components != 1 && components != 3))
                return 0;
            if (size)
                *size = QSize(width, height);
            return components;
        }
        // The three values left out are not frame headers, so their segments are skipped like any
        // other.
        if (marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return 0; // lossless, hierarchical or arithmetic-coded frames
        i += 2 + length;
    }
    return 0;
}

// The first request for a picture makes its entry, and later ones only enlarge `most`, width and
// height separately: 100 x 20 and then 50 x 80 gives 100 x 80. The same image is returned each
// time, so that a repeated picture stays one object.
QImage TfrxPdfPictures::StandIn(int id, const QSize& most)
{
    auto it = m_byPicture.constFind(id);
    if (it == m_byPicture.constEnd()) {
        const int k = int(m_entries.size());
        QImage standIn(StandInSize(k), QImage::Format_RGB32);
        standIn.fill(Qt::white);
        m_entries.push_back({id, most, standIn});
        it = m_byPicture.insert(id, k);
    }
    Entry& e = m_entries[size_t(*it)];
    e.most = e.most.expandedTo(most);
    return e.standIn;
}

// Everything up to the first write only reads and checks, so a PDF of an unexpected form fails
// with nothing written to `out`. ExportToPdf relies on this to start again on the same file. A
// later failure can leave part of the output behind.
bool TfrxPdfPictures::Rewrite(const QByteArray& pdf, QIODevice& out, QString* error) const
{
    auto fail = [error](const char* text) {
        if (error)
            *error = QString::fromLatin1(text);
        return false;
    };
    // The cross-reference table: one section "0 N" of fixed 20-byte entries.
    const qsizetype startxref = pdf.lastIndexOf("startxref");
    if (startxref < 0)
        return fail("PDF: no startxref");
    bool ok = false;
    // Skips the 9 letters of "startxref" and takes the first line after it as the offset of the
    // table.
    const qsizetype xref = pdf.mid(startxref + 9, 24).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
    if (!ok || xref <= 0 || xref >= startxref || !pdf.mid(xref).startsWith("xref"))
        return fail("PDF: no cross-reference table");
    // A line break that is not found gives -1 + 1 = 0, which the check below rejects.
    const qsizetype sectionStart = pdf.indexOf('\n', xref) + 1;
    const qsizetype entriesStart = pdf.indexOf('\n', sectionStart) + 1;
    const QList<QByteArray> section = pdf.mid(sectionStart, entriesStart - sectionStart).trimmed().split(' ');
    const int count = section.value(1).toInt(&ok);
    if (sectionStart <= 0 || entriesStart <= 0 || section.value(0) != "0" || !ok || count < 1
        || entriesStart + qsizetype(count) * 20 > startxref)
        return fail("PDF: unexpected cross-reference section");
    const qsizetype trailer = pdf.indexOf("trailer", entriesStart + qsizetype(count) * 20);
    if (trailer < 0 || trailer > startxref)
        return fail("PDF: no trailer");

    std::map<qsizetype, int> objectAt; // in file order
    // Entry 0 is the head of the free list and never an object.
    for (int n = 1; n < count; ++n) {
        const QByteArray entry = pdf.mid(entriesStart + qsizetype(n) * 20, 20);
        // An entry is ten digits, a space, five digits, a space and the type, which puts the type
        // at index 17; 'n' marks an object in use.
        if (entry.size() < 18 || entry[17] != 'n')
            continue;
        const qsizetype offset = entry.left(10).toLongLong();
        // The map sorts by offset, because an object's end is known only from the start of the one
        // that follows.
        if (offset > 0 && offset < xref)
            objectAt[offset] = n;
    }
    if (objectAt.empty())
        return fail("PDF: no objects");
    const QString size = QRegularExpression(QStringLiteral("/Size \\d+"))
                             .match(QString::fromLatin1(pdf.mid(trailer, startxref - trailer)))
                             .captured(0);
    if (size.isEmpty())
        return fail("PDF: no size in the trailer");

    // Every object in file order with the stand-in entry it holds (-1: none), all checked
    // before anything is written.
    struct Part {
        qsizetype begin, end;
        int number, entry;
    };
    std::vector<Part> parts;
    int nextEntry = 0;
    const QRegularExpression widthRe(QStringLiteral("/Width (\\d+)")), heightRe(QStringLiteral("/Height (\\d+)"));
    for (auto it = objectAt.begin(); it != objectAt.end(); ++it) {
        // The last object ends where the cross-reference table begins.
        Part part{it->first, std::next(it) == objectAt.end() ? xref : std::next(it)->first, it->second, -1};
        const QByteArray object = pdf.mid(part.begin, part.end - part.begin);
        // Only the text before the stream is searched, so compressed data that happens to contain
        // the same words is not taken for a picture. An object without a stream cannot be one.
        const qsizetype streamAt = object.indexOf("stream");
        const QString dict = QString::fromLatin1(object.left(streamAt < 0 ? 0 : streamAt));
        if (dict.contains(QLatin1String("/Subtype /Image"))) {
            // The n-th image object belongs to the n-th entry. Its size must match the pattern,
            // otherwise a picture could end up in another one's place.
            part.entry = nextEntry++;
            const auto w = widthRe.match(dict), h = heightRe.match(dict);
            if (part.entry >= int(m_entries.size())
                || QSize(w.captured(1).toInt(), h.captured(1).toInt()) != StandInSize(part.entry))
                return fail("PDF: pictures out of order");
        }
        parts.push_back(part);
    }
    if (nextEntry != int(m_entries.size()))
        return fail("PDF: pictures missing");

    // 0 marks a number with no object in use; such a number keeps its old entry in the new table.
    std::vector<qsizetype> newOffsets(size_t(count), 0);
    int next = count; // numbers of the soft masks added
    std::vector<qsizetype> maskOffsets;
    qint64 written = 0;
    auto write = [&](const QByteArray& bytes) {
        if (out.write(bytes) != bytes.size())
            return false;
        written += bytes.size();
        return true;
    };
    // The file header, that is everything before the first object.
    if (!write(pdf.left(parts.front().begin)))
        return fail("PDF: write error");
    for (const Part& part : parts) {
        newOffsets[size_t(part.number)] = written;
        if (part.entry < 0) {
            if (!write(pdf.mid(part.begin, part.end - part.begin)))
                return fail("PDF: write error");
            continue;
        }
        // The picture: the original JPEG where it needs no scaling, else scaled to its place.
        const Entry& e = m_entries[size_t(part.entry)];
        TEncodedPicture picture;
        const QByteArray source = m_store.SourceBytes(e.id);
        QSize natural;
        QBuffer buffer;
        buffer.setData(source);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // False also for CMYK JPEGs and for a source that can no longer be read.
        const bool jpeg = PdfJpegComponents(source, &natural) > 0;
        // A JPEG with an orientation tag cannot pass through, since a PDF reader would show it
        // unturned; TfrxPictureStore::Image applies the turn while decoding. An 800 x 600 JPEG
        // passes for a place of 900 x 700 but is scaled for one of 401 x 301.
        if (jpeg && reader.transformation() == QImageIOHandler::TransformationNone && natural.width() <= e.most.width()
            && natural.height() <= e.most.height()) {
            picture.data = source;
            picture.size = natural;
            picture.filter = "/DCTDecode";
            picture.colorSpace = PdfJpegComponents(source) == 1 ? "/DeviceGray" : "/DeviceRGB";
        } else {
            const QImage image = m_store.Image(e.id, e.most);
            // Any JPEG source, even one that cannot pass through, is encoded as JPEG again; other
            // formats, pictures with alpha and failed encodings go to Lossless.
            if (image.isNull()) {
                QImage clear(1, 1, QImage::Format_ARGB32); // unreadable now: nothing shows, as on screen
                clear.fill(Qt::transparent);
                picture = Lossless(clear);
            } else if (!(jpeg || reader.format() == "jpeg") || image.hasAlphaChannel()
                       || !Jpeg(image, m_quality, picture)) {
                picture = Lossless(image);
            }
        }
        // The mask gets its number before the picture is written, because the picture's dictionary
        // has to name it.
        const int mask = picture.mask.isEmpty() ? 0 : next++;
        if (!write(ImageObject(part.number, picture, mask)) || !write(picture.data) || !write("\nendstream\nendobj\n"))
            return fail("PDF: write error");
        if (mask) {
            // Masks are written in the order of their numbers, so the offsets can simply be
            // appended to the table.
            maskOffsets.push_back(written);
            TEncodedPicture alpha;
            alpha.size = picture.size;
            alpha.filter = "/FlateDecode";
            alpha.colorSpace = "/DeviceGray";
            alpha.data = picture.mask;
            if (!write(ImageObject(mask, alpha, 0)) || !write(alpha.data) || !write("\nendstream\nendobj\n"))
                return fail("PDF: write error");
        }
    }

    // The new table: the same numbers at their new places, then the soft masks.
    const qsizetype newXref = written;
    QByteArray table = "xref\n0 " + QByteArray::number(next) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes: 1234 becomes "0000001234 00000 n " and a line break.
    auto entryLine = [](qsizetype offset) {
        return QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    };
    for (int n = 1; n < count; ++n)
        table += newOffsets[size_t(n)] > 0 ? entryLine(newOffsets[size_t(n)])
                                           : pdf.mid(entriesStart + qsizetype(n) * 20, 20);
    for (const qsizetype offset : maskOffsets)
        table += entryLine(offset);
    // The trailer's references stay right because no object was renumbered; only the size grows by
    // the masks added.
    QByteArray tail = pdf.mid(trailer, startxref - trailer);
    tail.replace(size.toLatin1(), "/Size " + QByteArray::number(next));
    if (!write(table) || !write(tail) || !write("startxref\n" + QByteArray::number(newXref) + "\n%%EOF\n"))
        return fail("PDF: write error");
    return true;
}

} // namespace kv::report
