#include "reports/export/frxexport.h"

#include "app/sheet/uspreadsheet.h"
#include "reports/frxrender.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace kv::report {

namespace {

std::vector<int> PageIndexes(const TfrxPreparedReport& report, const std::vector<int>& numbers)
{
    std::vector<int> pages;
    if (numbers.empty()) {
        for (int i = 0; i < report.PageCount(); ++i)
            pages.push_back(i);
        return pages;
    }
    for (int n : numbers)
        if (n >= 1 && n <= report.PageCount())
            pages.push_back(n - 1);
    return pages;
}

QString NumberedFileName(const QString& fileName, int pageNumber)
{
    const QFileInfo info(fileName);
    const QString suffix = info.suffix().isEmpty() ? QStringLiteral("jpg") : info.suffix();
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    return info.dir().filePath(base + QLatin1Char('.') + QString::number(pageNumber) + QLatin1Char('.') + suffix);
}

// Positions closer than this (template pixels) count as the same row or column.
constexpr double kSnap = 2.0;

// Sorted distinct values, each closer than kSnap to the previous merged into it.
std::vector<double> Distinct(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::vector<double> out;
    for (double v : values)
        if (out.empty() || v - out.back() > kSnap)
            out.push_back(v);
    return out;
}

int SlotOf(const std::vector<double>& marks, double v)
{
    auto it = std::upper_bound(marks.begin(), marks.end(), v + kSnap);
    return int(std::distance(marks.begin(), it)) - 1;
}

bool IsCellText(const TfrxPreparedItem& item)
{
    return item.kind == TfrxPreparedItem::Text && !item.text.trimmed().isEmpty();
}

QByteArray PngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString CssColor(const QColor& c)
{
    return c.name(QColor::HexRgb);
}

QString Px(double v)
{
    return QString::number(v, 'f', 1) + QStringLiteral("px");
}

QString Escape(const QString& text)
{
    return text.toHtmlEscaped();
}

// A zip package whose entries stay in memory until it is closed.
class TPackage {
public:
    void Add(const QString& name, QByteArray data) { m_entries.emplace_back(name.toStdString(), std::move(data)); }
    void AddText(const QString& name, const QString& text) { Add(name, text.toUtf8()); }

    bool Write(const QString& fileName, QString* error)
    {
        int code = 0;
        zip_t* za = zip_open(QFile::encodeName(fileName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        if (!za) {
            zip_error_t ze;
            zip_error_init_with_code(&ze, code);
            if (error)
                *error = QString::fromUtf8(zip_error_strerror(&ze));
            zip_error_fini(&ze);
            return false;
        }
        for (const auto& [name, data] : m_entries) {
            zip_source_t* src = zip_source_buffer(za, data.constData(), zip_uint64_t(data.size()), 0);
            if (!src || zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
                if (src)
                    zip_source_free(src);
                if (error)
                    *error = QString::fromUtf8(zip_strerror(za));
                zip_discard(za);
                return false;
            }
        }
        if (zip_close(za) != 0) {
            if (error)
                *error = QString::fromUtf8(zip_strerror(za));
            zip_discard(za);
            return false;
        }
        return true;
    }

private:
    std::vector<std::pair<std::string, QByteArray>> m_entries;
};

const QString kXmlHead = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
const QString kRelNs = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString kOfficeRel = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");
const QString kNsA = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main");
const QString kNsR = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString kNsP = QStringLiteral("http://schemas.openxmlformats.org/presentationml/2006/main");

QString Relationships(const std::vector<std::pair<QString, QString>>& typeAndTarget, int firstId = 1)
{
    QString s = kXmlHead + QStringLiteral("<Relationships xmlns=\"%1\">").arg(kRelNs);
    int id = firstId;
    for (const auto& [type, target] : typeAndTarget)
        s += QStringLiteral("<Relationship Id=\"rId%1\" Type=\"%2%3\" Target=\"%4\"/>")
                 .arg(id++)
                 .arg(kOfficeRel, type, target);
    return s + QStringLiteral("</Relationships>");
}

qint64 Emu(double px)
{
    return qint64(std::llround(px * 9525.0));
}

QString EmptyTree()
{
    return QStringLiteral("<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
                          "<p:grpSpPr/>");
}

QString Theme()
{
    QString colors;
    const std::pair<const char*, const char*> scheme[] = {
        {"dk1", "000000"},     {"lt1", "FFFFFF"},     {"dk2", "1F497D"},     {"lt2", "EEECE1"},
        {"accent1", "4F81BD"}, {"accent2", "C0504D"}, {"accent3", "9BBB59"}, {"accent4", "8064A2"},
        {"accent5", "4BACC6"}, {"accent6", "F79646"}, {"hlink", "0000FF"},   {"folHlink", "800080"}};
    for (const auto& [name, rgb] : scheme)
        colors += QStringLiteral("<a:%1><a:srgbClr val=\"%2\"/></a:%1>").arg(QLatin1String(name), QLatin1String(rgb));
    const QString fill = QStringLiteral("<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>");
    const QString line = QStringLiteral("<a:ln w=\"9525\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>");
    const QString effect = QStringLiteral("<a:effectStyle><a:effectLst/></a:effectStyle>");
    return kXmlHead + QStringLiteral("<a:theme xmlns:a=\"%1\" name=\"Office\"><a:themeElements>"
                                     "<a:clrScheme name=\"Office\">%2</a:clrScheme>"
                                     "<a:fontScheme name=\"Office\"><a:majorFont><a:latin typeface=\"Liberation Sans\"/>"
                                     "<a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont><a:minorFont>"
                                     "<a:latin typeface=\"Liberation Sans\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>"
                                     "</a:minorFont></a:fontScheme><a:fmtScheme name=\"Office\">"
                                     "<a:fillStyleLst>%3%3%3</a:fillStyleLst><a:lnStyleLst>%4%4%4</a:lnStyleLst>"
                                     "<a:effectStyleLst>%5%5%5</a:effectStyleLst><a:bgFillStyleLst>%3%3%3</a:bgFillStyleLst>"
                                     "</a:fmtScheme></a:themeElements></a:theme>")
                          .arg(kNsA, colors, fill, line, effect);
}

void BuildDocx(TPackage& pkg, const std::vector<QSizeF>& sizes)
{
    QString types = kXmlHead + QStringLiteral(
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Default Extension=\"png\" ContentType=\"image/png\"/>"
        "<Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>");
    pkg.AddText(QStringLiteral("[Content_Types].xml"), types);
    pkg.AddText(QStringLiteral("_rels/.rels"), Relationships({{QStringLiteral("officeDocument"), QStringLiteral("word/document.xml")}}));
    std::vector<std::pair<QString, QString>> rels;
    QString body;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const int n = int(i) + 1;
        rels.push_back({QStringLiteral("image"), QStringLiteral("media/page%1.png").arg(n)});
        const qint64 cx = Emu(sizes[i].width());
        const qint64 cy = Emu(sizes[i].height());
        body += QStringLiteral(
                    "<w:p><w:pPr>%1<w:spacing w:before=\"0\" w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr>"
                    "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
                    "<wp:extent cx=\"%2\" cy=\"%3\"/><wp:docPr id=\"%4\" name=\"Page %4\"/>"
                    "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
                    "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"%4\" name=\"page%4.png\"/><pic:cNvPicPr/></pic:nvPicPr>"
                    "<pic:blipFill><a:blip r:embed=\"rId%4\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
                    "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"%2\" cy=\"%3\"/></a:xfrm>"
                    "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>"
                    "</wp:inline></w:drawing></w:r></w:p>")
                    .arg(i ? QStringLiteral("<w:pageBreakBefore/>") : QString())
                    .arg(cx)
                    .arg(cy)
                    .arg(n);
    }
    const QSizeF first = sizes.empty() ? QSizeF(793.7, 1122.5) : sizes.front();
    // twips: 15 per template pixel
    body += QStringLiteral("<w:sectPr><w:pgSz w:w=\"%1\" w:h=\"%2\"%3/><w:pgMar w:top=\"0\" w:right=\"0\" "
                           "w:bottom=\"0\" w:left=\"0\" w:header=\"0\" w:footer=\"0\" w:gutter=\"0\"/></w:sectPr>")
                .arg(std::lround(first.width() * 15))
                .arg(std::lround(first.height() * 15))
                .arg(first.width() > first.height() ? QStringLiteral(" w:orient=\"landscape\"") : QString());
    pkg.AddText(QStringLiteral("word/_rels/document.xml.rels"), Relationships(rels));
    pkg.AddText(QStringLiteral("word/document.xml"),
                kXmlHead + QStringLiteral("<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                                          "xmlns:r=\"%1\" "
                                          "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
                                          "xmlns:a=\"%2\" "
                                          "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
                                          "<w:body>%3</w:body></w:document>")
                               .arg(kNsR, kNsA, body));
}

void BuildPptx(TPackage& pkg, const std::vector<QSizeF>& sizes)
{
    const QString ml = QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.");
    QString types = kXmlHead + QStringLiteral(
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Default Extension=\"png\" ContentType=\"image/png\"/>"
        "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"%1presentation.main+xml\"/>"
        "<Override PartName=\"/ppt/slideMasters/slideMaster1.xml\" ContentType=\"%1slideMaster+xml\"/>"
        "<Override PartName=\"/ppt/slideLayouts/slideLayout1.xml\" ContentType=\"%1slideLayout+xml\"/>"
        "<Override PartName=\"/ppt/theme/theme1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>").arg(ml);
    for (size_t i = 0; i < sizes.size(); ++i)
        types += QStringLiteral("<Override PartName=\"/ppt/slides/slide%1.xml\" ContentType=\"%2slide+xml\"/>")
                     .arg(i + 1)
                     .arg(ml);
    pkg.AddText(QStringLiteral("[Content_Types].xml"), types + QStringLiteral("</Types>"));
    pkg.AddText(QStringLiteral("_rels/.rels"),
                Relationships({{QStringLiteral("officeDocument"), QStringLiteral("ppt/presentation.xml")}}));

    const QString ns = QStringLiteral("xmlns:a=\"%1\" xmlns:r=\"%2\" xmlns:p=\"%3\"").arg(kNsA, kNsR, kNsP);
    std::vector<std::pair<QString, QString>> presRels = {{QStringLiteral("slideMaster"), QStringLiteral("slideMasters/slideMaster1.xml")},
                                                         {QStringLiteral("theme"), QStringLiteral("theme/theme1.xml")}};
    QString slideIds;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const int n = int(i) + 1;
        presRels.push_back({QStringLiteral("slide"), QStringLiteral("slides/slide%1.xml").arg(n)});
        slideIds += QStringLiteral("<p:sldId id=\"%1\" r:id=\"rId%2\"/>").arg(255 + n).arg(2 + n);
        const qint64 cx = Emu(sizes[i].width());
        const qint64 cy = Emu(sizes[i].height());
        pkg.AddText(QStringLiteral("ppt/slides/slide%1.xml").arg(n),
                    kXmlHead + QStringLiteral("<p:sld %1><p:cSld><p:spTree>%2<p:pic><p:nvPicPr>"
                                              "<p:cNvPr id=\"2\" name=\"Page %3\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>"
                                              "<p:blipFill><a:blip r:embed=\"rId2\"/><a:stretch><a:fillRect/></a:stretch>"
                                              "</p:blipFill><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
                                              "<a:ext cx=\"%4\" cy=\"%5\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/>"
                                              "</a:prstGeom></p:spPr></p:pic></p:spTree></p:cSld>"
                                              "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>")
                                   .arg(ns, EmptyTree())
                                   .arg(n)
                                   .arg(cx)
                                   .arg(cy));
        pkg.AddText(QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(n),
                    Relationships({{QStringLiteral("slideLayout"), QStringLiteral("../slideLayouts/slideLayout1.xml")},
                                   {QStringLiteral("image"), QStringLiteral("../media/page%1.png").arg(n)}}));
    }
    const QSizeF first = sizes.empty() ? QSizeF(793.7, 1122.5) : sizes.front();
    // PowerPoint's limits of a slide's side
    const auto side = [](double px) { return std::clamp<qint64>(Emu(px), 914400, 51206400); };
    pkg.AddText(QStringLiteral("ppt/presentation.xml"),
                kXmlHead + QStringLiteral("<p:presentation %1><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" "
                                          "r:id=\"rId1\"/></p:sldMasterIdLst><p:sldIdLst>%2</p:sldIdLst>"
                                          "<p:sldSz cx=\"%3\" cy=\"%4\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/>"
                                          "</p:presentation>")
                               .arg(ns, slideIds)
                               .arg(side(first.width()))
                               .arg(side(first.height())));
    pkg.AddText(QStringLiteral("ppt/_rels/presentation.xml.rels"), Relationships(presRels));
    pkg.AddText(QStringLiteral("ppt/slideMasters/slideMaster1.xml"),
                kXmlHead + QStringLiteral("<p:sldMaster %1><p:cSld><p:spTree>%2</p:spTree></p:cSld>"
                                          "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" "
                                          "accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" "
                                          "accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"/>"
                                          "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/>"
                                          "</p:sldLayoutIdLst></p:sldMaster>")
                               .arg(ns, EmptyTree()));
    pkg.AddText(QStringLiteral("ppt/slideMasters/_rels/slideMaster1.xml.rels"),
                Relationships({{QStringLiteral("slideLayout"), QStringLiteral("../slideLayouts/slideLayout1.xml")},
                               {QStringLiteral("theme"), QStringLiteral("../theme/theme1.xml")}}));
    pkg.AddText(QStringLiteral("ppt/slideLayouts/slideLayout1.xml"),
                kXmlHead + QStringLiteral("<p:sldLayout %1 type=\"blank\"><p:cSld name=\"Blank\"><p:spTree>%2</p:spTree>"
                                          "</p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>")
                               .arg(ns, EmptyTree()));
    pkg.AddText(QStringLiteral("ppt/slideLayouts/_rels/slideLayout1.xml.rels"),
                Relationships({{QStringLiteral("slideMaster"), QStringLiteral("../slideMasters/slideMaster1.xml")}}));
    pkg.AddText(QStringLiteral("ppt/theme/theme1.xml"), Theme());
}

} // namespace

QStringList ExportToJpeg(TfrxPreparedReport& report, const QString& fileName, const TfrxJpegOptions& options,
                         QString* error)
{
    QStringList written;
    for (int index : PageIndexes(report, options.pages)) {
        const QString name = NumberedFileName(fileName, index + 1);
        QSaveFile file(name);
        QImage image = RenderPageImage(report, index, options.dpi);
        image.setDotsPerMeterX(int(std::lround(options.dpi / 0.0254)));
        image.setDotsPerMeterY(int(std::lround(options.dpi / 0.0254)));
        if (!file.open(QIODevice::WriteOnly) || !image.convertToFormat(QImage::Format_RGB32).save(&file, "JPEG", options.quality)
            || !file.commit()) {
            if (error)
                *error = name + QStringLiteral(": ") + file.errorString();
            return {};
        }
        written << name;
    }
    return written;
}

std::vector<QStringList> TextGrid(const TfrxPreparedReport& report)
{
    std::vector<double> lefts;
    for (const auto& page : report.Pages())
        for (const auto& item : page.items)
            if (IsCellText(item))
                lefts.push_back(item.rect.left());
    const std::vector<double> columns = Distinct(std::move(lefts));

    std::vector<QStringList> rows;
    for (const auto& page : report.Pages()) {
        std::vector<double> tops;
        for (const auto& item : page.items)
            if (IsCellText(item))
                tops.push_back(item.rect.top());
        const std::vector<double> pageRows = Distinct(std::move(tops));
        const size_t base = rows.size();
        rows.resize(base + pageRows.size(), QStringList());
        for (size_t r = base; r < rows.size(); ++r)
            for (size_t c = 0; c < columns.size(); ++c)
                rows[r] << QString();
        for (const auto& item : page.items) {
            if (!IsCellText(item))
                continue;
            QString& cell = rows[base + size_t(SlotOf(pageRows, item.rect.top()))][SlotOf(columns, item.rect.left())];
            cell = cell.isEmpty() ? item.text : cell + QLatin1Char(' ') + item.text;
        }
    }
    return rows;
}

bool ExportToSpreadSheet(const TfrxPreparedReport& report, const QString& fileName, QString* error)
{
    try {
        auto sheet = TSpreadSheetRW::CreateWriter();
        const std::vector<QStringList> grid = TextGrid(report);
        for (size_t r = 0; r < grid.size(); ++r)
            for (int c = 0; c < grid[r].size(); ++c)
                if (!grid[r][c].isEmpty())
                    sheet->SetCellText(int(r), c, grid[r][c]);
        sheet->SaveToFile(fileName);
        return true;
    } catch (const ESpreadSheetError& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

bool ExportToHtml(TfrxPreparedReport& report, const QString& fileName, QString* error)
{
    QString html = QStringLiteral(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title><style>\n"
        "body{background:#808080;margin:0;padding:8px}\n"
        ".page{position:relative;background:#fff;margin:0 auto 8px auto;overflow:hidden}\n"
        ".page div,.page img{position:absolute;box-sizing:border-box}\n"
        ".t{white-space:pre-wrap;overflow:hidden;padding:1px 2px;display:flex;flex-direction:column}\n"
        "</style></head><body>\n")
                       .arg(Escape(report.PdfInfo().title));
    for (int p = 0; p < report.PageCount(); ++p) {
        const TfrxPreparedPage& page = report.Pages()[size_t(p)];
        html += QStringLiteral("<div class=\"page\" id=\"page%1\" style=\"width:%2;height:%3\">\n")
                    .arg(p + 1)
                    .arg(Px(page.size.width()), Px(page.size.height()));
        for (const TfrxPreparedItem& item : page.items) {
            const QRectF r = item.rect;
            QString style = QStringLiteral("left:%1;top:%2;width:%3;height:%4;")
                                .arg(Px(r.left()), Px(r.top()), Px(r.width()), Px(r.height()));
            if (item.fill.isValid())
                style += QStringLiteral("background:%1;").arg(CssColor(item.fill));
            if (item.frameTyp && item.frameWidth > 0) {
                const QString border = QStringLiteral("%1 solid %2;")
                                           .arg(Px(item.frameWidth),
                                                CssColor(item.frameColor.isValid() ? item.frameColor : QColor(Qt::black)));
                if (item.frameTyp & 1)
                    style += QStringLiteral("border-left:") + border;
                if (item.frameTyp & 2)
                    style += QStringLiteral("border-right:") + border;
                if (item.frameTyp & 4)
                    style += QStringLiteral("border-top:") + border;
                if (item.frameTyp & 8)
                    style += QStringLiteral("border-bottom:") + border;
            }
            switch (item.kind) {
            case TfrxPreparedItem::Text: {
                if (item.font >= 0) {
                    const QFont& f = report.Font(item.font);
                    const double px = f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF() * 96.0 / 72.0;
                    style += QStringLiteral("font-family:'%1';font-size:%2;").arg(f.family(), Px(px));
                    if (f.bold())
                        style += QStringLiteral("font-weight:bold;");
                    if (f.italic())
                        style += QStringLiteral("font-style:italic;");
                    if (f.underline())
                        style += QStringLiteral("text-decoration:underline;");
                }
                if (item.color.isValid())
                    style += QStringLiteral("color:%1;").arg(CssColor(item.color));
                if (item.align & Qt::AlignHCenter)
                    style += QStringLiteral("text-align:center;");
                else if (item.align & Qt::AlignRight)
                    style += QStringLiteral("text-align:right;");
                else if (item.align & Qt::AlignJustify)
                    style += QStringLiteral("text-align:justify;");
                if (item.align & Qt::AlignVCenter)
                    style += QStringLiteral("justify-content:center;");
                else if (item.align & Qt::AlignBottom)
                    style += QStringLiteral("justify-content:flex-end;");
                if (!item.wordWrap)
                    style += QStringLiteral("white-space:pre;");
                html += QStringLiteral("<div class=\"t\" style=\"%1\">%2</div>\n").arg(style, Escape(item.text));
                break;
            }
            case TfrxPreparedItem::Picture: {
                const QImage image = report.Pictures().Image(item.picture, r.size().toSize());
                if (image.isNull()) {
                    html += QStringLiteral("<div style=\"%1\"></div>\n").arg(style);
                    break;
                }
                style += QStringLiteral("object-fit:%1;").arg(item.stretch ? (item.keepAspect ? "contain" : "fill") : "none");
                html += QStringLiteral("<img style=\"%1\" alt=\"\" src=\"data:image/png;base64,%2\">\n")
                            .arg(style, QString::fromLatin1(PngBytes(image).toBase64()));
                break;
            }
            case TfrxPreparedItem::Shape:
                if (item.shape == 2)
                    style += QStringLiteral("border-radius:50%;");
                else if (item.shape == 1)
                    style += QStringLiteral("border-radius:8px;");
                if (!item.frameTyp)
                    style += QStringLiteral("border:1px solid %1;")
                                 .arg(CssColor(item.frameColor.isValid() ? item.frameColor : QColor(Qt::black)));
                html += QStringLiteral("<div style=\"%1\"></div>\n").arg(style);
                break;
            case TfrxPreparedItem::Line: {
                const QString color = CssColor(item.color.isValid() ? item.color : QColor(Qt::black));
                const QString width = Px(std::max<double>(item.frameWidth, 1));
                html += QStringLiteral("<div style=\"left:%1;top:%2;width:%3;height:%4;%5\"></div>\n")
                            .arg(Px(r.left()), Px(r.top()), Px(std::max<double>(r.width(), 0)),
                                 Px(std::max<double>(r.height(), 0)),
                                 r.height() > r.width() ? QStringLiteral("border-left:%1 solid %2").arg(width, color)
                                                        : QStringLiteral("border-top:%1 solid %2").arg(width, color));
                break;
            }
            }
        }
        html += QStringLiteral("</div>\n");
    }
    html += QStringLiteral("</body></html>\n");
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(html.toUtf8()) < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool ExportToOfficePictures(TfrxPreparedReport& report, const QString& fileName, TfrxOfficeKind kind, QString* error,
                            double dpi)
{
    TPackage pkg;
    std::vector<QSizeF> sizes;
    const QString media = kind == TfrxOfficeKind::Docx ? QStringLiteral("word/media/") : QStringLiteral("ppt/media/");
    for (int p = 0; p < report.PageCount(); ++p) {
        sizes.push_back(report.Pages()[size_t(p)].size);
        pkg.Add(media + QStringLiteral("page%1.png").arg(p + 1), PngBytes(RenderPageImage(report, p, dpi)));
    }
    if (kind == TfrxOfficeKind::Docx)
        BuildDocx(pkg, sizes);
    else
        BuildPptx(pkg, sizes);
    return pkg.Write(fileName, error);
}

} // namespace kv::report
