#include "reports/export/frxexport.h"

#include "app/sheet/uspreadsheet.h"
#include "reports/export/markuptext.h"
#include "reports/frxrender.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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
                *error = Reason(&ze);
            zip_error_fini(&ze);
            return false;
        }
        for (const auto& [name, data] : m_entries) {
            zip_source_t* src = zip_source_buffer(za, data.constData(), zip_uint64_t(data.size()), 0);
            if (!src || zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
                if (src)
                    zip_source_free(src);
                if (error)
                    *error = Reason(zip_get_error(za));
                zip_discard(za);
                return false;
            }
        }
        if (zip_close(za) != 0) {
            if (error)
                *error = Reason(zip_get_error(za));
            zip_discard(za);
            return false;
        }
        return true;
    }

private:
    // libzip says what failed in English: the user reads it in Russian, with the system's own
    // reason (in the user's language) where there is one.
    static QString Reason(zip_error_t* ze)
    {
        QString what;
        switch (zip_error_code_zip(ze)) {
        case ZIP_ER_OPEN: what = QStringLiteral("не удается открыть файл"); break;
        case ZIP_ER_TMPOPEN: what = QStringLiteral("не удается создать временный файл"); break;
        case ZIP_ER_RENAME:
        case ZIP_ER_REMOVE: what = QStringLiteral("не удается заменить файл"); break;
        case ZIP_ER_WRITE:
        case ZIP_ER_CLOSE: what = QStringLiteral("ошибка записи файла"); break;
        case ZIP_ER_MEMORY: what = QStringLiteral("недостаточно памяти"); break;
        default: what = QStringLiteral("ошибка архива ZIP (код %1)").arg(zip_error_code_zip(ze)); break;
        }
        const int system = zip_error_code_system(ze);
        if (zip_error_system_type(ze) == ZIP_ET_SYS && system != 0)
            what += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(system));
        return what;
    }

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

// A part's relationships: each picture is related once, the first time the part shows it.
struct TPartRelationships {
    std::vector<std::pair<QString, QString>> list; // type and target, in id order (rId1 …)
    QString mediaFolder;                           // the pictures' folder as seen from the part
    QHash<QString, QString> idOfMedia;

    QString PictureId(const QString& name)
    {
        if (auto it = idOfMedia.constFind(name); it != idOfMedia.cend())
            return it.value();
        list.push_back({QStringLiteral("image"), mediaFolder + name});
        const QString id = QStringLiteral("rId%1").arg(list.size());
        idOfMedia.insert(name, id);
        return id;
    }
};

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

// The lines of a text as it shows them: a line ends at a line feed, a carriage return or both.
QStringList TextLines(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return t.split(u'\n');
}

QString RgbHex(const QColor& c, const QColor& fallback = QColor(Qt::black))
{
    return (c.isValid() ? c : fallback).name(QColor::HexRgb).mid(1).toUpper();
}

// The look of a text as Office formats name it.
struct TRunLook {
    QString family;
    double points = 10;
    bool bold = false, italic = false, underline = false;
    QString color; // RRGGBB
};

TRunLook LookOf(const TfrxPreparedReport& report, const TfrxPreparedItem& item)
{
    TRunLook look;
    if (item.font >= 0) {
        const QFont& f = report.Font(item.font);
        look.family = f.family();
        look.points = f.pointSizeF() > 0 ? f.pointSizeF() : (f.pixelSize() > 0 ? f.pixelSize() * 72.0 / 96.0 : 10);
        look.bold = f.bold();
        look.italic = f.italic();
        look.underline = f.underline();
    }
    look.color = RgbHex(item.color);
    return look;
}

// The pictures of an Office package, each written once under the media folder: a JPEG as it
// is stored, any other picture as PNG.
class TOfficeMedia {
public:
    TOfficeMedia(TPackage& pkg, TfrxPictureStore& store, QString folder)
        : m_pkg(pkg), m_store(store), m_folder(std::move(folder))
    {
    }
    // The media file name of picture `id`; empty when it cannot be decoded.
    QString Name(int id)
    {
        if (auto it = m_names.constFind(id); it != m_names.cend())
            return it.value();
        QString name;
        const QByteArray bytes = m_store.SourceBytes(id);
        if (bytes.startsWith("\xFF\xD8\xFF")) {
            name = QStringLiteral("image%1.jpeg").arg(m_names.size() + 1);
            m_pkg.Add(m_folder + name, bytes);
        } else if (const QImage image = m_store.Image(id); !image.isNull()) {
            name = QStringLiteral("image%1.png").arg(m_names.size() + 1);
            m_pkg.Add(m_folder + name, PngBytes(image));
        }
        m_names.insert(id, name);
        return name;
    }
    // The picture's place inside `rect`: the whole rectangle, or fitted and centred when its
    // aspect is kept.
    QRectF Place(const TfrxPreparedItem& item)
    {
        const QSize natural = m_store.NaturalSize(item.picture);
        if (!item.keepAspect || natural.isEmpty() || item.rect.isEmpty())
            return item.rect;
        QSizeF size = QSizeF(natural).scaled(item.rect.size(), Qt::KeepAspectRatio);
        if (!item.stretch && natural.width() <= item.rect.width() && natural.height() <= item.rect.height())
            size = QSizeF(natural);
        QRectF placed(QPointF(), size);
        placed.moveCenter(item.rect.center());
        if (!item.center)
            placed.moveTopLeft(item.rect.topLeft());
        return placed;
    }

private:
    TPackage& m_pkg;
    TfrxPictureStore& m_store;
    QString m_folder;
    QHash<int, QString> m_names;
};

const QString kOfficeTypesHead = QStringLiteral(
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"png\" ContentType=\"image/png\"/>"
    "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>");

bool IsOfficePicture(const TfrxPreparedItem& item)
{
    return item.kind == TfrxPreparedItem::Picture && item.picture >= 0 && !item.rect.isEmpty();
}

// ---- DOCX: each page a table laid out on the left edges and tops of its texts and pictures,
// so rows of a band stay rows and the texts stay text.

QString DocxRun(const TRunLook& look, const QString& text)
{
    QString props;
    if (!look.family.isEmpty())
        props += QStringLiteral("<w:rFonts w:ascii=\"%1\" w:hAnsi=\"%1\" w:cs=\"%1\"/>").arg(MarkupText(look.family));
    if (look.bold)
        props += QStringLiteral("<w:b/>");
    if (look.italic)
        props += QStringLiteral("<w:i/>");
    // in the order the format prescribes: colour, size, underline
    props += QStringLiteral("<w:color w:val=\"%1\"/><w:sz w:val=\"%2\"/>")
                 .arg(look.color)
                 .arg(std::max(2L, std::lround(look.points * 2)));
    if (look.underline)
        props += QStringLiteral("<w:u w:val=\"single\"/>");
    // a tab is the format's own tab, so the text reads back as written
    QStringList parts;
    for (const QString& part : text.split(u'\t'))
        parts << (part.isEmpty() ? QString() : QStringLiteral("<w:t xml:space=\"preserve\">%1</w:t>").arg(MarkupText(part)));
    return QStringLiteral("<w:r><w:rPr>%1</w:rPr>%2</w:r>").arg(props, parts.join(QStringLiteral("<w:tab/>")));
}

QString DocxAlign(int align)
{
    if (align & Qt::AlignHCenter)
        return QStringLiteral("center");
    if (align & Qt::AlignRight)
        return QStringLiteral("right");
    if (align & Qt::AlignJustify)
        return QStringLiteral("both");
    return QStringLiteral("left");
}

QString DocxTextParagraphs(const TfrxPreparedReport& report, const TfrxPreparedItem& item)
{
    const TRunLook look = LookOf(report, item);
    QString out;
    for (const QString& l : TextLines(item.text)) {
        out += QStringLiteral("<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\"/><w:jc w:val=\"%1\"/></w:pPr>%2</w:p>")
                   .arg(DocxAlign(item.align), l.isEmpty() ? QString() : DocxRun(look, l));
    }
    return out;
}

QString DocxPicture(const QString& relId, int docPrId, const QSizeF& size)
{
    return QStringLiteral(
               "<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\"/></w:pPr><w:r><w:drawing>"
               "<wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"%1\" cy=\"%2\"/>"
               "<wp:docPr id=\"%3\" name=\"Picture %3\"/><a:graphic>"
               "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>"
               "<pic:nvPicPr><pic:cNvPr id=\"%3\" name=\"Picture %3\"/><pic:cNvPicPr/></pic:nvPicPr>"
               "<pic:blipFill><a:blip r:embed=\"%4\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
               "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"%1\" cy=\"%2\"/></a:xfrm>"
               "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>"
               "</wp:inline></w:drawing></w:r></w:p>")
        .arg(Emu(size.width()))
        .arg(Emu(size.height()))
        .arg(docPrId)
        .arg(relId);
}

QString DocxBorders(const TfrxPreparedItem& item)
{
    QString out;
    const std::pair<int, const char*> sides[] = {{4, "top"}, {1, "left"}, {8, "bottom"}, {2, "right"}};
    for (const auto& [bit, side] : sides)
        out += (item.frameTyp & bit) && item.frameWidth > 0
                   ? QStringLiteral("<w:%1 w:val=\"single\" w:sz=\"%2\" w:space=\"0\" w:color=\"%3\"/>")
                         .arg(QLatin1String(side))
                         .arg(std::clamp(std::lround(item.frameWidth * 6), 2L, 96L)) // eighths of a point
                         .arg(RgbHex(item.frameColor))
                   : QStringLiteral("<w:%1 w:val=\"nil\"/>").arg(QLatin1String(side));
    return QStringLiteral("<w:tcBorders>%1</w:tcBorders>").arg(out);
}

void BuildDocx(TPackage& pkg, TfrxPreparedReport& report)
{
    pkg.AddText(QStringLiteral("[Content_Types].xml"),
                kXmlHead + kOfficeTypesHead
                    + QStringLiteral("<Override PartName=\"/word/document.xml\" ContentType=\"application/"
                                     "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"));
    pkg.AddText(QStringLiteral("_rels/.rels"), Relationships({{QStringLiteral("officeDocument"), QStringLiteral("word/document.xml")}}));
    TOfficeMedia media(pkg, report.Pictures(), QStringLiteral("word/media/"));
    TPartRelationships rels{{}, QStringLiteral("media/"), {}};
    int drawingId = 0;
    const auto twips = [](double px) { return std::max(1L, std::lround(px * 15)); };

    QString body;
    for (int p = 0; p < report.PageCount(); ++p) {
        const TfrxPreparedPage& page = report.Pages()[size_t(p)];
        if (p > 0)
            body += QStringLiteral("<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>");
        std::vector<const TfrxPreparedItem*> cells;
        for (const TfrxPreparedItem& item : page.items)
            if (IsCellText(item) || (IsOfficePicture(item) && !media.Name(item.picture).isEmpty()))
                cells.push_back(&item);
        if (cells.empty()) {
            body += QStringLiteral("<w:p/>");
            continue;
        }
        std::vector<double> lefts, tops;
        for (const TfrxPreparedItem* item : cells) {
            lefts.push_back(item->rect.left());
            tops.push_back(item->rect.top());
        }
        const std::vector<double> columns = Distinct(std::move(lefts));
        const std::vector<double> rows = Distinct(std::move(tops));
        // What stands in each row, by its first column.
        std::vector<std::map<int, std::vector<const TfrxPreparedItem*>>> grid(rows.size());
        for (const TfrxPreparedItem* item : cells)
            grid[size_t(SlotOf(rows, item->rect.top()))][SlotOf(columns, item->rect.left())].push_back(item);
        const auto columnEnd = [&](size_t c) { return c + 1 < columns.size() ? columns[c + 1] : page.size.width(); };

        // The space above the first row.
        body += QStringLiteral("<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"%1\" "
                               "w:lineRule=\"exact\"/></w:pPr></w:p>")
                    .arg(twips(std::max(1.0, rows.front())));
        QString table = QStringLiteral("<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblInd w:w=\"%1\" "
                                       "w:type=\"dxa\"/><w:tblLayout w:type=\"fixed\"/><w:tblCellMar>"
                                       "<w:top w:w=\"0\" w:type=\"dxa\"/><w:left w:w=\"30\" w:type=\"dxa\"/>"
                                       "<w:bottom w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"30\" w:type=\"dxa\"/>"
                                       "</w:tblCellMar></w:tblPr><w:tblGrid>")
                            .arg(std::lround(columns.front() * 15));
        for (size_t c = 0; c < columns.size(); ++c)
            table += QStringLiteral("<w:gridCol w:w=\"%1\"/>").arg(twips(columnEnd(c) - columns[c]));
        table += QStringLiteral("</w:tblGrid>");
        for (size_t r = 0; r < rows.size(); ++r) {
            double height = 1;
            for (const auto& [c, items] : grid[r])
                for (const TfrxPreparedItem* item : items)
                    height = std::max(height, item->rect.height());
            // A row reaches down to the next one, so the texts keep their places on the page.
            if (r + 1 < rows.size())
                height = std::max(height, rows[r + 1] - rows[r]);
            table += QStringLiteral("<w:tr><w:trPr><w:trHeight w:val=\"%1\" w:hRule=\"atLeast\"/></w:trPr>").arg(twips(height));
            for (size_t c = 0; c < columns.size();) {
                const auto it = grid[r].find(int(c));
                if (it == grid[r].end()) {
                    table += QStringLiteral("<w:tc><w:tcPr><w:tcW w:w=\"%1\" w:type=\"dxa\"/></w:tcPr><w:p/></w:tc>")
                                 .arg(twips(columnEnd(c) - columns[c]));
                    ++c;
                    continue;
                }
                const std::vector<const TfrxPreparedItem*>& items = it->second;
                // A text wider than its column spans the columns it covers, up to the next text.
                double right = 0;
                for (const TfrxPreparedItem* item : items)
                    right = std::max(right, item->rect.right());
                size_t span = 1;
                while (c + span < columns.size() && columns[c + span] < right - kSnap
                       && grid[r].find(int(c + span)) == grid[r].end())
                    ++span;
                const TfrxPreparedItem& first = *items.front();
                QString props = QStringLiteral("<w:tcW w:w=\"%1\" w:type=\"dxa\"/>").arg(twips(columnEnd(c + span - 1) - columns[c]));
                if (span > 1)
                    props += QStringLiteral("<w:gridSpan w:val=\"%1\"/>").arg(span);
                props += DocxBorders(first);
                if (first.fill.isValid() && first.fill.alpha() > 0)
                    props += QStringLiteral("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"%1\"/>").arg(RgbHex(first.fill));
                props += QStringLiteral("<w:vAlign w:val=\"%1\"/>")
                             .arg(first.align & Qt::AlignVCenter ? QStringLiteral("center")
                                  : first.align & Qt::AlignBottom ? QStringLiteral("bottom")
                                                                  : QStringLiteral("top"));
                QString content;
                for (const TfrxPreparedItem* item : items) {
                    if (item->kind == TfrxPreparedItem::Text)
                        content += DocxTextParagraphs(report, *item);
                    else
                        content += DocxPicture(rels.PictureId(media.Name(item->picture)), ++drawingId, media.Place(*item).size());
                }
                table += QStringLiteral("<w:tc><w:tcPr>%1</w:tcPr>%2</w:tc>").arg(props, content);
                c += span;
            }
            table += QStringLiteral("</w:tr>");
        }
        body += table + QStringLiteral("</w:tbl>");
    }
    // Word keeps a paragraph after a table that ends the document.
    body += QStringLiteral("<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" "
                           "w:lineRule=\"exact\"/></w:pPr></w:p>");
    const QSizeF first = report.PageCount() ? report.Pages().front().size : QSizeF(793.7, 1122.5);
    body += QStringLiteral("<w:sectPr><w:pgSz w:w=\"%1\" w:h=\"%2\"%3/><w:pgMar w:top=\"0\" w:right=\"0\" "
                           "w:bottom=\"0\" w:left=\"0\" w:header=\"0\" w:footer=\"0\" w:gutter=\"0\"/></w:sectPr>")
                .arg(twips(first.width()))
                .arg(twips(first.height()))
                .arg(first.width() > first.height() ? QStringLiteral(" w:orient=\"landscape\"") : QString());
    pkg.AddText(QStringLiteral("word/_rels/document.xml.rels"), Relationships(rels.list));
    pkg.AddText(QStringLiteral("word/document.xml"),
                kXmlHead + QStringLiteral("<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                                          "xmlns:r=\"%1\" "
                                          "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
                                          "xmlns:a=\"%2\" "
                                          "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
                                          "<w:body>%3</w:body></w:document>")
                               .arg(kNsR, kNsA, body));
}

// ---- PPTX: each page a slide; each text a text box, each picture a picture, shapes and
// lines as shapes, all at their places.

QString Xfrm(const QRectF& r)
{
    return QStringLiteral("<a:xfrm><a:off x=\"%1\" y=\"%2\"/><a:ext cx=\"%3\" cy=\"%4\"/></a:xfrm>")
        .arg(Emu(r.left()))
        .arg(Emu(r.top()))
        .arg(std::max<qint64>(0, Emu(r.width())))
        .arg(std::max<qint64>(0, Emu(r.height())));
}

QString SolidFill(const QColor& c)
{
    return QStringLiteral("<a:solidFill><a:srgbClr val=\"%1\"/></a:solidFill>").arg(RgbHex(c));
}

QString PptxParagraphs(const TfrxPreparedReport& report, const TfrxPreparedItem& item)
{
    const TRunLook look = LookOf(report, item);
    QString runProps = QStringLiteral("lang=\"ru-RU\" sz=\"%1\"").arg(std::max(100L, std::lround(look.points * 100)));
    if (look.bold)
        runProps += QStringLiteral(" b=\"1\"");
    if (look.italic)
        runProps += QStringLiteral(" i=\"1\"");
    if (look.underline)
        runProps += QStringLiteral(" u=\"sng\"");
    QString inner = QStringLiteral("<a:solidFill><a:srgbClr val=\"%1\"/></a:solidFill>").arg(look.color);
    if (!look.family.isEmpty())
        inner += QStringLiteral("<a:latin typeface=\"%1\"/><a:cs typeface=\"%1\"/>").arg(MarkupText(look.family));
    const QString algn = item.align & Qt::AlignHCenter ? QStringLiteral("ctr")
                         : item.align & Qt::AlignRight ? QStringLiteral("r")
                         : item.align & Qt::AlignJustify ? QStringLiteral("just")
                                                         : QStringLiteral("l");
    QString out;
    for (const QString& l : TextLines(item.text)) {
        out += QStringLiteral("<a:p><a:pPr algn=\"%1\"/>").arg(algn);
        // a tab stays a tab character in the run, as the format keeps it
        if (!l.isEmpty())
            out += QStringLiteral("<a:r><a:rPr %1>%2</a:rPr><a:t>%3</a:t></a:r>").arg(runProps, inner, MarkupText(l));
        out += QStringLiteral("<a:endParaRPr %1/></a:p>").arg(runProps);
    }
    return out;
}

QString PptxOutline(const TfrxPreparedItem& item)
{
    if ((item.frameTyp & 15) == 15 && item.frameWidth > 0)
        return QStringLiteral("<a:ln w=\"%1\">%2</a:ln>")
            .arg(Emu(item.frameWidth))
            .arg(SolidFill(item.frameColor.isValid() ? item.frameColor : QColor(Qt::black)));
    return QStringLiteral("<a:ln><a:noFill/></a:ln>");
}

QString PptxLine(int id, const QPointF& from, const QPointF& to, double width, const QColor& color)
{
    const QRectF box = QRectF(from, to).normalized();
    const bool flip = (to.x() - from.x()) * (to.y() - from.y()) < 0;
    return QStringLiteral("<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"%1\" name=\"Line %1\"/><p:cNvCxnSpPr/><p:nvPr/>"
                          "</p:nvCxnSpPr><p:spPr>%2<a:prstGeom prst=\"line\"><a:avLst/></a:prstGeom>"
                          "<a:ln w=\"%3\">%4</a:ln></p:spPr></p:cxnSp>")
        .arg(id)
        .arg(flip ? Xfrm(box).replace(QStringLiteral("<a:xfrm>"), QStringLiteral("<a:xfrm flipV=\"1\">")) : Xfrm(box))
        .arg(Emu(std::max<double>(width, 0.75)))
        .arg(SolidFill(color.isValid() ? color : QColor(Qt::black)));
}

// Sides of a frame that is not a whole rectangle, drawn as lines.
QString PptxFrameSides(int& id, const TfrxPreparedItem& item)
{
    if ((item.frameTyp & 15) == 15 || !(item.frameTyp & 15) || item.frameWidth <= 0)
        return QString();
    const QRectF r = item.rect;
    QString out;
    if (item.frameTyp & 1)
        out += PptxLine(++id, r.topLeft(), r.bottomLeft(), item.frameWidth, item.frameColor);
    if (item.frameTyp & 2)
        out += PptxLine(++id, r.topRight(), r.bottomRight(), item.frameWidth, item.frameColor);
    if (item.frameTyp & 4)
        out += PptxLine(++id, r.topLeft(), r.topRight(), item.frameWidth, item.frameColor);
    if (item.frameTyp & 8)
        out += PptxLine(++id, r.bottomLeft(), r.bottomRight(), item.frameWidth, item.frameColor);
    return out;
}

QString PptxPicture(int id, const QString& relId, const QRectF& place)
{
    return QStringLiteral("<p:pic><p:nvPicPr><p:cNvPr id=\"%1\" name=\"Picture %1\"/><p:cNvPicPr>"
                          "<a:picLocks noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill>"
                          "<a:blip r:embed=\"%2\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr>%3"
                          "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>")
        .arg(id)
        .arg(relId, Xfrm(place));
}

void BuildPptx(TPackage& pkg, TfrxPreparedReport& report)
{
    const QString ml = QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.");
    QString types = kXmlHead + kOfficeTypesHead
                    + QStringLiteral("<Override PartName=\"/ppt/presentation.xml\" ContentType=\"%1presentation.main+xml\"/>"
                                     "<Override PartName=\"/ppt/slideMasters/slideMaster1.xml\" ContentType=\"%1slideMaster+xml\"/>"
                                     "<Override PartName=\"/ppt/slideLayouts/slideLayout1.xml\" ContentType=\"%1slideLayout+xml\"/>"
                                     "<Override PartName=\"/ppt/theme/theme1.xml\" "
                                     "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>")
                          .arg(ml);
    for (int i = 0; i < report.PageCount(); ++i)
        types += QStringLiteral("<Override PartName=\"/ppt/slides/slide%1.xml\" ContentType=\"%2slide+xml\"/>").arg(i + 1).arg(ml);
    pkg.AddText(QStringLiteral("[Content_Types].xml"), types + QStringLiteral("</Types>"));
    pkg.AddText(QStringLiteral("_rels/.rels"),
                Relationships({{QStringLiteral("officeDocument"), QStringLiteral("ppt/presentation.xml")}}));

    TOfficeMedia media(pkg, report.Pictures(), QStringLiteral("ppt/media/"));
    const QString ns = QStringLiteral("xmlns:a=\"%1\" xmlns:r=\"%2\" xmlns:p=\"%3\"").arg(kNsA, kNsR, kNsP);
    std::vector<std::pair<QString, QString>> presRels = {{QStringLiteral("slideMaster"), QStringLiteral("slideMasters/slideMaster1.xml")},
                                                         {QStringLiteral("theme"), QStringLiteral("theme/theme1.xml")}};
    QString slideIds;
    for (int p = 0; p < report.PageCount(); ++p) {
        const TfrxPreparedPage& page = report.Pages()[size_t(p)];
        const int n = p + 1;
        presRels.push_back({QStringLiteral("slide"), QStringLiteral("slides/slide%1.xml").arg(n)});
        slideIds += QStringLiteral("<p:sldId id=\"%1\" r:id=\"rId%2\"/>").arg(255 + n).arg(2 + n);
        TPartRelationships slideRels{
            {{QStringLiteral("slideLayout"), QStringLiteral("../slideLayouts/slideLayout1.xml")}}, QStringLiteral("../media/"), {}};
        int id = 1;
        QString tree;
        if (page.backPicture >= 0)
            if (const QString name = media.Name(page.backPicture); !name.isEmpty())
                tree += PptxPicture(++id, slideRels.PictureId(name), QRectF(QPointF(), page.size));
        for (const TfrxPreparedItem& item : page.items) {
            switch (item.kind) {
            case TfrxPreparedItem::Text: {
                const bool filled = item.fill.isValid() && item.fill.alpha() > 0;
                if (item.text.trimmed().isEmpty() && !filled && !(item.frameTyp & 15))
                    break;
                const QString anchor = item.align & Qt::AlignVCenter ? QStringLiteral("ctr")
                                       : item.align & Qt::AlignBottom ? QStringLiteral("b")
                                                                      : QStringLiteral("t");
                ++id;
                tree += QStringLiteral("<p:sp><p:nvSpPr><p:cNvPr id=\"%1\" name=\"Text %1\"/><p:cNvSpPr txBox=\"1\"/>"
                                       "<p:nvPr/></p:nvSpPr><p:spPr>%2<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
                                       "%3%4</p:spPr><p:txBody><a:bodyPr wrap=\"%5\" lIns=\"19050\" tIns=\"0\" "
                                       "rIns=\"19050\" bIns=\"0\" anchor=\"%6\"><a:noAutofit/></a:bodyPr><a:lstStyle/>%7"
                                       "</p:txBody></p:sp>")
                            .arg(id)
                            .arg(Xfrm(item.rect), filled ? SolidFill(item.fill) : QStringLiteral("<a:noFill/>"),
                                 PptxOutline(item), item.wordWrap ? QStringLiteral("square") : QStringLiteral("none"),
                                 anchor, PptxParagraphs(report, item));
                tree += PptxFrameSides(id, item);
                break;
            }
            case TfrxPreparedItem::Picture:
                if (IsOfficePicture(item))
                    if (const QString name = media.Name(item.picture); !name.isEmpty())
                        tree += PptxPicture(++id, slideRels.PictureId(name), media.Place(item));
                tree += PptxFrameSides(id, item);
                break;
            case TfrxPreparedItem::Shape: {
                static const char* const kinds[] = {"rect", "roundRect", "ellipse", "triangle"};
                if (item.shape > 3) {
                    const QRectF r = item.rect;
                    tree += item.shape == 4 ? PptxLine(++id, r.topLeft(), r.bottomRight(), item.frameWidth, item.frameColor)
                                            : PptxLine(++id, r.bottomLeft(), r.topRight(), item.frameWidth, item.frameColor);
                    break;
                }
                ++id;
                tree += QStringLiteral("<p:sp><p:nvSpPr><p:cNvPr id=\"%1\" name=\"Shape %1\"/><p:cNvSpPr/><p:nvPr/>"
                                       "</p:nvSpPr><p:spPr>%2<a:prstGeom prst=\"%3\"><a:avLst/></a:prstGeom>%4"
                                       "<a:ln w=\"%5\">%6</a:ln></p:spPr></p:sp>")
                            .arg(id)
                            .arg(Xfrm(item.rect), QLatin1String(kinds[item.shape]),
                                 item.fill.isValid() && item.fill.alpha() > 0 ? SolidFill(item.fill)
                                                                               : QStringLiteral("<a:noFill/>"))
                            .arg(Emu(std::max<double>(item.frameWidth, 0.75)))
                            .arg(SolidFill(item.frameColor.isValid() ? item.frameColor : QColor(Qt::black)));
                break;
            }
            case TfrxPreparedItem::Line:
                tree += PptxLine(++id, item.rect.topLeft(), item.rect.bottomRight(), item.frameWidth, item.color);
                break;
            }
        }
        pkg.AddText(QStringLiteral("ppt/slides/slide%1.xml").arg(n),
                    kXmlHead + QStringLiteral("<p:sld %1><p:cSld><p:spTree>%2%3</p:spTree></p:cSld>"
                                              "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>")
                                   .arg(ns, EmptyTree(), tree));
        pkg.AddText(QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(n), Relationships(slideRels.list));
    }
    const QSizeF first = report.PageCount() ? report.Pages().front().size : QSizeF(793.7, 1122.5);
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

namespace {

// A cell of the grid: its text, and the number when one numeric text alone fills it.
struct TGridCell {
    QString text;
    const TfrxPreparedItem* item = nullptr;
    int texts = 0;
};

// The texts of the report's rows and columns. Page footers (page numbers, «Страница N») are
// no row of the report's table: they would add a line and a column of their own.
std::vector<std::vector<TGridCell>> CellGrid(const TfrxPreparedReport& report)
{
    const auto inGrid = [](const TfrxPreparedItem& item) { return IsCellText(item) && !item.pageFooter; };
    std::vector<double> lefts;
    for (const auto& page : report.Pages())
        for (const auto& item : page.items)
            if (inGrid(item))
                lefts.push_back(item.rect.left());
    const std::vector<double> columns = Distinct(std::move(lefts));

    std::vector<std::vector<TGridCell>> rows;
    for (const auto& page : report.Pages()) {
        std::vector<double> tops;
        for (const auto& item : page.items)
            if (inGrid(item))
                tops.push_back(item.rect.top());
        const std::vector<double> pageRows = Distinct(std::move(tops));
        const size_t base = rows.size();
        rows.resize(base + pageRows.size(), std::vector<TGridCell>(columns.size()));
        for (const auto& item : page.items) {
            if (!inGrid(item))
                continue;
            TGridCell& cell = rows[base + size_t(SlotOf(pageRows, item.rect.top()))][SlotOf(columns, item.rect.left())];
            cell.text = cell.text.isEmpty() ? item.text : cell.text + QLatin1Char(' ') + item.text;
            cell.item = &item;
            ++cell.texts;
        }
    }
    return rows;
}

} // namespace

std::vector<QStringList> TextGrid(const TfrxPreparedReport& report)
{
    std::vector<QStringList> rows;
    for (const auto& cells : CellGrid(report)) {
        QStringList row;
        for (const TGridCell& cell : cells)
            row << cell.text;
        rows.push_back(row);
    }
    return rows;
}

bool ExportToSpreadSheet(const TfrxPreparedReport& report, const QString& fileName, QString* error)
{
    try {
        auto sheet = TSpreadSheetRW::CreateWriter();
        // A spreadsheet gets the numbers themselves, shown with the report's decimals; CSV the
        // texts as the report shows them.
        const bool typed = TSpreadSheetRW::FormatFromExtension(fileName) != TSpreadSheetRW::Format::Csv;
        const auto grid = CellGrid(report);
        for (size_t r = 0; r < grid.size(); ++r)
            for (size_t c = 0; c < grid[r].size(); ++c) {
                const TGridCell& cell = grid[r][c];
                if (cell.text.isEmpty())
                    continue;
                if (typed && cell.texts == 1 && cell.item->numberDecimals >= -1)
                    sheet->SetCellNumber(int(r), int(c), cell.item->number, cell.item->numberDecimals);
                else
                    sheet->SetCellText(int(r), int(c), cell.text);
            }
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
                       .arg(MarkupText(report.PdfInfo().title));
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
                    style += QStringLiteral("font-family:%1;font-size:%2;").arg(CssString(f.family()), Px(px));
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
                html += QStringLiteral("<div class=\"t\" style=\"%1\">%2</div>\n").arg(MarkupText(style), MarkupText(item.text));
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

bool ExportToOffice(TfrxPreparedReport& report, const QString& fileName, TfrxOfficeKind kind, QString* error)
{
    TPackage pkg;
    if (kind == TfrxOfficeKind::Docx)
        BuildDocx(pkg, report);
    else
        BuildPptx(pkg, report);
    return pkg.Write(fileName, error);
}

} // namespace kv::report
