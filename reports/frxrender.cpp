#include "reports/frxrender.h"
#include "reports/export/markuptext.h"

#include "reports/frxpdfpictures.h"

#include <QBuffer>
#include <QFile>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextLayout>

#include <cmath>

namespace kv::report {

namespace {

// The lines run along the edges of the rectangle, so half their width lies outside it. Square caps
// fill the corners where two sides meet.
void DrawFrame(QPainter& p, const TfrxPreparedItem& item)
{
    if (!item.frameTyp || item.frameWidth <= 0)
        return;
    QPen pen(item.frameColor.isValid() ? item.frameColor : QColor(Qt::black));
    pen.setWidthF(item.frameWidth);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    const QRectF r = item.rect;
    if (item.frameTyp & 1)
        p.drawLine(QLineF(r.topLeft(), r.bottomLeft()));
    if (item.frameTyp & 2)
        p.drawLine(QLineF(r.topRight(), r.bottomRight()));
    if (item.frameTyp & 4)
        p.drawLine(QLineF(r.topLeft(), r.topRight()));
    if (item.frameTyp & 8)
        p.drawLine(QLineF(r.bottomLeft(), r.bottomRight()));
}

// For a natural size of 200 x 100 in a 100 x 100 rectangle: stretched with aspect kept it is 100 x
// 50, moved down by 25; stretched without, 100 x 100; unstretched, 200 x 100 from the top-left
// corner, or moved left by 50 when centred. DrawItem clips what sticks out.
QRectF PictureTarget(const TfrxPreparedItem& item, const QSizeF& natural)
{
    const QRectF r = item.rect;
    if (natural.isEmpty())
        return {};
    QSizeF size = natural;
    if (item.stretch) {
        size = r.size();
        if (item.keepAspect)
            size = natural.scaled(r.size(), Qt::KeepAspectRatio);
    }
    QPointF origin = r.topLeft();
    if (item.center || (item.stretch && item.keepAspect))
        origin = QPointF(r.left() + (r.width() - size.width()) / 2, r.top() + (r.height() - size.height()) / 2);
    return QRectF(origin, size);
}

// Where a drawn picture comes from: the decoded picture, or for the PDF a stand-in.
using TPictureSource = std::function<QImage(int id, const QSize& most)>;

// Justified text (HAlign haBlock): every line of a paragraph but its last fills the width.
void DrawJustified(QPainter& p, const QRectF& rect, int flags, const QString& text)
{
    // Works in two passes: all paragraphs are laid out first, because the total height is needed
    // before the first one can be placed vertically.
    std::vector<std::unique_ptr<QTextLayout>> paragraphs;
    std::vector<double> heights;
    double total = 0;
    QTextOption option(Qt::AlignJustify);
    option.setWrapMode(flags & Qt::TextWordWrap ? QTextOption::WordWrap : QTextOption::NoWrap);
    // Each paragraph has a layout of its own, so that its last line counts as a last line and is
    // not stretched.
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        auto layout = std::make_unique<QTextLayout>(paragraph, p.font(), p.device());
        layout->setTextOption(option);
        layout->beginLayout();
        double y = 0;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            // The width must be set first; the line takes its text and height from it.
            line.setLineWidth(rect.width());
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout->endLayout();
        total += y;
        heights.push_back(y);
        paragraphs.push_back(std::move(layout));
    }
    // Text taller than the rectangle starts above it when centred or aligned to the bottom; the
    // caller's clip cuts it off.
    double y = rect.top();
    if (flags & Qt::AlignVCenter)
        y += (rect.height() - total) / 2;
    else if (flags & Qt::AlignBottom)
        y += rect.height() - total;
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        paragraphs[i]->draw(&p, QPointF(rect.left(), y));
        y += heights[i];
    }
}

void DrawItem(QPainter& p, TfrxPreparedReport& report, const TfrxPreparedItem& item, double pictureDpi,
              const TPictureSource& pictures)
{
    // An empty clip means none. The save here is matched by the restore at the end, under the same
    // condition.
    const bool clipped = !item.clip.isEmpty();
    if (clipped) {
        p.save();
        p.setClipRect(item.clip, Qt::IntersectClip);
    }
    switch (item.kind) {
    case TfrxPreparedItem::Text: {
        if (item.fill.isValid())
            p.fillRect(item.rect, item.fill);
        // Without a font index the text is left out, but background and frame are still drawn.
        if (!item.text.isEmpty() && item.font >= 0) {
            p.setFont(report.Font(item.font));
            p.setPen(item.color.isValid() ? item.color : QColor(Qt::black));
            const QRectF textRect = item.rect.adjusted(item.gapX, item.gapY, -item.gapX, -item.gapY);
            int flags = item.align;
            if (item.wordWrap)
                flags |= Qt::TextWordWrap;
            // The text is clipped to its rectangle, and the clip is lifted again before the frame,
            // whose outer half would otherwise be cut away.
            p.save();
            p.setClipRect(item.rect, Qt::IntersectClip);
            if (item.align & Qt::AlignJustify)
                DrawJustified(p, textRect, flags, item.text);
            else
                p.drawText(textRect, flags, item.text);
            p.restore();
        }
        DrawFrame(p, item);
        break;
    }
    case TfrxPreparedItem::Picture: {
        if (item.fill.isValid())
            p.fillRect(item.rect, item.fill);
        // the size the picture takes on the device, or at the requested resolution
        QSizeF place = p.worldTransform().mapRect(item.rect).size();
        // At 150 dpi a rectangle 96 pixels wide needs 150 picture pixels. Without a given
        // resolution the device decides: the 600 dpi PDF would ask for 600.
        if (pictureDpi > 0)
            place = item.rect.size() * (pictureDpi / 96.0);
        // Rounded up with one pixel to spare, so that the picture is not decoded smaller than its
        // place.
        const QSize most(int(std::ceil(place.width())) + 1, int(std::ceil(place.height())) + 1);
        // the target first: a picture is asked for only where it is drawn
        const QRectF target = item.picture >= 0 ? PictureTarget(item, report.Pictures().NaturalSize(item.picture)) : QRectF();
        if (!target.isEmpty()) {
            const QImage image = pictures(item.picture, most);
            if (!image.isNull()) {
                p.save();
                p.setClipRect(item.rect, Qt::IntersectClip);
                p.drawImage(target, image);
                p.restore();
            }
        }
        DrawFrame(p, item);
        break;
    }
    case TfrxPreparedItem::Shape: {
        QPen pen(item.color.isValid() ? item.color : QColor(Qt::black));
        // A negative width is raised to 0, which Qt draws as its thinnest line.
        pen.setWidthF(std::max(0.0f, item.frameWidth));
        p.setPen(pen);
        p.setBrush(item.fill.isValid() ? QBrush(item.fill) : Qt::NoBrush);
        const QRectF r = item.rect;
        switch (item.shape) {
        case 1:
            // The corner radius is an eighth of the shorter side: 5 for a rectangle of 80 x 40.
            p.drawRoundedRect(r, std::min(r.width(), r.height()) / 8, std::min(r.width(), r.height()) / 8);
            break;
        case 2:
            p.drawEllipse(r);
            break;
        case 3: {
            const QPointF pts[3] = {QPointF(r.center().x(), r.top()), r.bottomRight(), r.bottomLeft()};
            p.drawPolygon(pts, 3);
            break;
        }
        case 4:
            p.drawLine(QLineF(r.bottomLeft(), r.topRight()));
            break;
        case 5:
            p.drawLine(QLineF(r.topLeft(), r.bottomRight()));
            break;
        default:
            p.drawRect(r);
            break;
        }
        // The painter is not saved for items without a clip, so a brush left set would carry over
        // to the items after this one.
        p.setBrush(Qt::NoBrush);
        break;
    }
    case TfrxPreparedItem::Line: {
        QPen pen(item.color.isValid() ? item.color : QColor(Qt::black));
        // Has a lower bound above 0, so that the width still scales with the page.
        pen.setWidthF(std::max(0.1f, item.frameWidth));
        p.setPen(pen);
        const QRectF r = item.rect;
        // The width and height are used as an offset from the top-left corner: a width of 0 gives
        // a vertical line.
        p.drawLine(QLineF(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()));
        break;
    }
    }
    if (clipped)
        p.restore();
}

QByteArray XmlEscape(const QString& text)
{
    return MarkupText(text).toUtf8();
}

// Builds the metadata as text, so each value has to pass through XmlEscape. Empty fields are left
// out, except the producer, which has a default. Author, subject, keywords and producer reach the
// PDF only this way, as ExportToPdf sets just title and creator on the writer.
QByteArray XmpPacket(const TfrxPdfInfo& info)
{
    QByteArray x;
    x += "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
         "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
         "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
         "xmlns:pdf='http://ns.adobe.com/pdf/1.3/' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>\n";
    x += "<dc:format>application/pdf</dc:format>\n";
    if (!info.title.isEmpty())
        x += "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>" + XmlEscape(info.title) + "</rdf:li></rdf:Alt></dc:title>\n";
    if (!info.author.isEmpty())
        x += "<dc:creator><rdf:Seq><rdf:li>" + XmlEscape(info.author) + "</rdf:li></rdf:Seq></dc:creator>\n";
    if (!info.subject.isEmpty())
        x += "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>" + XmlEscape(info.subject)
             + "</rdf:li></rdf:Alt></dc:description>\n";
    if (!info.keywords.isEmpty())
        x += "<pdf:Keywords>" + XmlEscape(info.keywords) + "</pdf:Keywords>\n";
    x += "<pdf:Producer>" + XmlEscape(info.producer.isEmpty() ? QStringLiteral("kovrel10") : info.producer) + "</pdf:Producer>\n";
    if (!info.creator.isEmpty())
        x += "<xmp:CreatorTool>" + XmlEscape(info.creator) + "</xmp:CreatorTool>\n";
    x += "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>";
    return x;
}

// A page index out of range paints nothing. The painter's state is restored afterwards.
void PaintPage(QPainter& painter, TfrxPreparedReport& report, int pageIndex, double pictureDpi,
               const TPictureSource& pictures)
{
    if (pageIndex < 0 || pageIndex >= report.PageCount())
        return;
    const TfrxPreparedPage& page = report.Pages()[size_t(pageIndex)];
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (page.backPicture >= 0) {
        const QSizeF place = page.size * (pictureDpi / 96.0);
        // The background fills the whole page, whatever its proportions. Without a resolution it
        // is asked for with an invalid size, which the picture store takes as no limit.
        const QImage back = pictures(page.backPicture, pictureDpi > 0 ? place.toSize() + QSize(1, 1) : QSize());
        if (!back.isNull())
            painter.drawImage(QRectF(QPointF(0, 0), page.size), back);
    }
    // Items are drawn in list order, later ones over earlier ones.
    for (const TfrxPreparedItem& item : page.items)
        DrawItem(painter, report, item, pictureDpi, pictures);
    painter.restore();
}

} // namespace

void PaintPreparedPage(QPainter& painter, TfrxPreparedReport& report, int pageIndex, double pictureDpi)
{
    PaintPage(painter, report, pageIndex, pictureDpi,
              [&report](int id, const QSize& most) { return report.Pictures().Image(id, most); });
}

QImage RenderPageImage(TfrxPreparedReport& report, int pageIndex, double dpi)
{
    if (pageIndex < 0 || pageIndex >= report.PageCount())
        return {};
    const QSizeF size = report.Pages()[size_t(pageIndex)].size;
    // A page of 794 x 1123 at 192 dpi has a scale of 2 and gives an image of 1588 x 2246. The
    // limits on dpi also bound the memory for the image.
    const double scale = std::clamp(dpi, 10.0, 1200.0) / 96.0;
    QImage image(QSize(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale))), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(scale, scale);
    PaintPreparedPage(painter, report, pageIndex);
    painter.end();
    return image;
}

bool ExportToPdf(TfrxPreparedReport& report, const QString& fileName, QString* error, const TfrxPdfOptions& options)
{
    std::vector<int> pages = options.pages;
    if (pages.empty())
        for (int i = 0; i < report.PageCount(); ++i)
            pages.push_back(i);
    // Numbers out of range are dropped; order and repeats are kept as given.
    std::erase_if(pages, [&](int i) { return i < 0 || i >= report.PageCount(); });

    // QSaveFile replaces the target only on commit, so a failed or stopped export leaves an
    // existing file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Paints the pages through QPdfWriter onto `device`; false when the painter cannot start
    // or the progress answer stops it.
    auto paint = [&](QIODevice& device, const TPictureSource& source) {
        // The writer is local because this function may run twice, on different devices.
        QPdfWriter writer(&device);
        writer.setPdfVersion(QPagedPaintDevice::PdfVersion_1_6);
        constexpr int kResolution = 600;
        writer.setResolution(kResolution);
        const TfrxPdfInfo& info = report.PdfInfo();
        writer.setTitle(info.title);
        writer.setCreator(info.creator.isEmpty() ? QStringLiteral("kovrel10") : info.creator);
        writer.setDocumentXmpMetadata(XmpPacket(info));
        auto pageSizeOf = [&](int i) {
            const QSizeF px = report.Pages()[size_t(i)].size;
            // 96 / 25.4 is about 3.78 pixels per millimetre, so 793.7 pixels become 210 mm.
            return QPageSize(QSizeF(px.width() / (96.0 / 25.4), px.height() / (96.0 / 25.4)), QPageSize::Millimeter);
        };
        // The first page starts with painter.begin, so its size has to be set before; later sizes
        // are set before newPage for the same reason.
        if (!pages.empty())
            writer.setPageSize(pageSizeOf(pages.front()));
        // Items are placed from the corner of the paper, so any margin would shift them.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        if (!painter.begin(&writer)) {
            if (error)
                *error = QStringLiteral("Не удалось создать PDF");
            return false;
        }
        for (size_t n = 0; n < pages.size(); ++n) {
            if (n > 0) {
                writer.setPageSize(pageSizeOf(pages[n]));
                writer.newPage();
            }
            painter.save();
            // One template pixel is 600 / 96 = 6.25 device units. The save and restore around each
            // page keep this scale from multiplying.
            painter.scale(kResolution / 96.0, kResolution / 96.0);
            PaintPage(painter, report, pages[n], options.pictureDpi, source);
            painter.restore();
            // Called after each page with the pages done, from 1, and the total. If the pages have
            // to be painted a second time, the count starts over.
            if (options.progress && !options.progress(int(n) + 1, int(pages.size()))) {
                painter.end();
                if (error)
                    *error = QStringLiteral("Экспорт прерван");
                return false;
            }
        }
        painter.end();
        return true;
    };
    // Qt's PDF goes to memory with stand-ins for the pictures; the file gets our own. Should
    // Qt's output ever not be in the form expected, the file is Qt's own, pictures and all.
    QBuffer qtPdf;
    qtPdf.open(QIODevice::WriteOnly);
    TfrxPdfPictures pictures(report.Pictures(), options.jpegQuality);
    // On failure `paint` has already set the error.
    if (!paint(qtPdf, [&pictures](int id, const QSize& most) { return pictures.StandIn(id, most); })) {
        file.cancelWriting();
        return false;
    }
    QString rewriteError;
    if (!pictures.Rewrite(qtPdf.data(), file, &rewriteError)) {
        // Once bytes are in the file it cannot be started afresh, so the export ends here. At
        // position 0 it is still empty and the second way is open.
        if (file.pos() > 0) {
            file.cancelWriting();
            if (error)
                *error = file.errorString().isEmpty() ? rewriteError : file.errorString();
            return false;
        }
        // Frees the PDF in memory before the pages are painted again.
        qtPdf.close();
        qtPdf.setData(QByteArray());
        if (!paint(file, [&report](int id, const QSize& most) { return report.Pictures().Image(id, most); })) {
            file.cancelWriting();
            return false;
        }
    }
    // Write errors that QSaveFile met earlier also surface here, which covers the direct painting
    // above.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace kv::report
