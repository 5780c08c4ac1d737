// What every export writes into markup, from a template anyone may have made: texts, font
// families, titles and links that look like markup or hold characters markup cannot carry. Each
// output is parsed (libxml2's HTML parser, QXmlStreamReader for every XML part of a package and
// for the PDF's metadata) and has the very elements and attributes of the same report with plain
// values: nothing the report did not draw. The texts read back as the page shows them.

#include "app/sheet/uspreadsheet.h"
#include "reports/export/frxexport.h"
#include "tests/reports/reportfixture.h"

#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <libxml/HTMLparser.h>
#include <zip.h>

#include <functional>

#include <gtest/gtest.h>

using namespace kv::report;
using namespace kvtest;

namespace {

// The values a template and its data give the report.
struct TValues {
    QString text, font, title, link;
};

const TValues kPlain{QStringLiteral("простой текст\tпосле табуляции\nвторая строка"), QStringLiteral("DejaVu Sans"),
                     QStringLiteral("Отчет"), QStringLiteral("https://example.com/price")};

const TValues kHostile{
    QStringLiteral("<script>alert(1)</script> & \"q\" 'a' ]]> _x0041_ \x01 \x1f \U0001F600 שלום\tпосле табуляции\nвторая строка"),
    QStringLiteral("DejaVu Sans\"><script>alert(4)</script>';}</style><img src=x onerror=alert(5)>"),
    QStringLiteral("Отчет</title><script>alert(2)</script> \x02 ]]> \"'&"), QStringLiteral("javascript:alert(6)\"><script>")};

// The hostile text as the page shows it: a control character by its picture.
const QString kHostileShown =
    QStringLiteral("<script>alert(1)</script> & \"q\" 'a' ]]> _x0041_ \u2401 \u241F \U0001F600 שלום\tпосле табуляции\nвторая строка");
const QString kHostileTitleShown = QStringLiteral("Отчет</title><script>alert(2)</script> \u2402 ]]> \"'&");

void Prepare(const TValues& v, TfrxPreparedReport& out)
{
    TfrxMemoryDataSet data(QStringList{"T"});
    data.SetUserName(QStringLiteral("D"));
    data.AddRow({v.text});
    const QString attrs = QStringLiteral("Font.Name=\"%1\" URL=\"%2\"").arg(v.font.toHtmlEscaped(), v.link.toHtmlEscaped());
    auto report = LoadTemplate(TemplateText(Band("TfrxMasterData", "MD", 20, 60, Memo("Cell", "[D.\"T\"]", attrs, 0, 600, 60),
                                                 "DataSet=\"D\"")));
    TfrxPrepareOptions options;
    options.registerDataSets = [&](TfrxDataSetList& list) { list.Add(&data); };
    TfrxEngine engine(*report, options);
    ASSERT_TRUE(engine.Prepare(out));
    TfrxPdfInfo& info = out.PdfInfo();
    info.title = info.author = info.subject = info.keywords = v.title;
}

// An XML document's elements in order, each with the names of its attributes; empty with the
// reader's error when it is not well-formed.
QStringList XmlOutline(const QByteArray& xml, QString* error)
{
    QStringList out;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            QStringList attrs;
            for (const QXmlStreamAttribute& a : reader.attributes())
                attrs << a.qualifiedName().toString();
            attrs.sort();
            out << reader.qualifiedName().toString() + '[' + attrs.join(',') + ']';
        }
    if (reader.hasError()) {
        *error = reader.errorString() + QStringLiteral(" at line %1").arg(reader.lineNumber());
        return {};
    }
    return out;
}

// The XML parts of a package and their outlines.
QStringList PackageOutline(const QString& file, QString* error)
{
    QStringList out;
    int code = 0;
    zip_t* za = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &code);
    if (!za) {
        *error = QStringLiteral("not a zip");
        return {};
    }
    QStringList names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i)
        names << QString::fromUtf8(zip_get_name(za, zip_uint64_t(i), 0));
    zip_discard(za);
    names.sort();
    for (const QString& name : names) {
        out << QStringLiteral("part ") + name;
        if (!name.endsWith(".xml") && !name.endsWith(".rels"))
            continue;
        QString partError;
        const QStringList part = XmlOutline(ZipEntry(file, name.toUtf8().constData()), &partError);
        if (!partError.isEmpty())
            *error += name + ": " + partError + '\n';
        out << part;
    }
    return out;
}

// A CSS string's value, its escapes read.
QString CssStringValue(QString css)
{
    css = css.trimmed();
    if (css.size() < 2 || css.front() != '\'' || css.back() != '\'')
        return QStringLiteral("(not a string: %1)").arg(css);
    static const QRegularExpression kEscape(QStringLiteral("\\\\([0-9a-fA-F]{1,6}) ?|\\\\(.)"));
    QString out, inner = css.mid(1, css.size() - 2);
    qsizetype at = 0;
    for (auto it = kEscape.globalMatch(inner); it.hasNext();) {
        const auto m = it.next();
        out += inner.mid(at, m.capturedStart() - at);
        const char32_t u = m.captured(1).isEmpty() ? m.captured(2).at(0).unicode() : m.captured(1).toUInt(nullptr, 16);
        out += QString::fromUcs4(&u, 1);
        at = m.capturedEnd();
    }
    return out + inner.mid(at);
}

// An HTML file as libxml2's HTML parser reads it: its elements with their attributes' names and
// the properties of their style, the texts of its text blocks, the font families they name.
struct THtml {
    QStringList outline, texts, families;
    int errors = 0;
    QString title;
};

THtml ReadHtml(const QByteArray& bytes)
{
    THtml html;
    htmlParserCtxtPtr ctxt = htmlNewParserCtxt();
    xmlSetStructuredErrorFunc(&html.errors, [](void* count, auto) { ++*static_cast<int*>(count); });
    htmlDocPtr doc = htmlCtxtReadMemory(ctxt, bytes.constData(), int(bytes.size()), nullptr, "utf-8", HTML_PARSE_NONET);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (!doc) {
        htmlFreeParserCtxt(ctxt);
        ++html.errors;
        return html;
    }
    auto text = [](xmlNodePtr node) {
        xmlChar* t = xmlNodeGetContent(node);
        const QString s = QString::fromUtf8(reinterpret_cast<const char*>(t));
        xmlFree(t);
        return s;
    };
    std::function<void(xmlNodePtr)> walk = [&](xmlNodePtr node) {
        for (; node; node = node->next) {
            if (node->type != XML_ELEMENT_NODE)
                continue;
            const QString name = QString::fromUtf8(reinterpret_cast<const char*>(node->name));
            QStringList attrs;
            for (xmlAttrPtr a = node->properties; a; a = a->next) {
                const QString attr = QString::fromUtf8(reinterpret_cast<const char*>(a->name));
                xmlChar* value = xmlGetProp(node, a->name);
                const QString v = QString::fromUtf8(reinterpret_cast<const char*>(value));
                xmlFree(value);
                if (attr == "style") {
                    // its declarations by property; a font family as the string it names
                    QStringList properties;
                    for (const QString& declaration : v.split(';', Qt::SkipEmptyParts)) {
                        const QString property = declaration.section(':', 0, 0).trimmed();
                        properties << property;
                        if (property == "font-family")
                            html.families << CssStringValue(declaration.section(':', 1));
                    }
                    attrs << "style(" + properties.join(',') + ')';
                } else {
                    attrs << attr;
                }
                if (attr == "class" && v == "t")
                    html.texts << text(node);
            }
            if (name == "title")
                html.title = text(node);
            html.outline << name + '[' + attrs.join(',') + ']';
            walk(node->children);
        }
    };
    walk(xmlDocGetRootElement(doc));
    xmlFreeDoc(doc);
    htmlFreeParserCtxt(ctxt);
    return html;
}

// The paragraphs of a DOCX body or a slide, their runs' texts and tabs joined.
QStringList OfficeParagraphs(const QByteArray& xml, const QString& paragraph, const QString& text, const QString& tab)
{
    QStringList out;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        if (reader.qualifiedName() == paragraph)
            out << QString();
        else if (reader.qualifiedName() == text && !out.isEmpty())
            out.back() += reader.readElementText();
        else if (reader.qualifiedName() == tab && !out.isEmpty())
            out.back() += '\t';
    }
    return out;
}

// The XMP packet of a PDF.
QByteArray XmpPacket(const QByteArray& pdf)
{
    const qsizetype from = pdf.indexOf("<x:xmpmeta");
    const qsizetype to = pdf.indexOf("</x:xmpmeta>", from);
    return from < 0 || to < 0 ? QByteArray() : pdf.mid(from, to + 12 - from);
}

// Bytes below a space other than tab and line ends: invalid in HTML and XML alike.
QString ControlBytes(const QByteArray& bytes)
{
    QString out;
    for (const char c : bytes)
        if (uchar(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
            out += QStringLiteral("\\x%1 ").arg(uint(uchar(c)), 2, 16, QLatin1Char('0'));
    return out;
}

} // namespace

TEST(ReportExport, WhatATemplateGivesIsEscapedWhereverAnExportWritesIt)
{
    TfrxPreparedReport plain, hostile;
    Prepare(kPlain, plain);
    Prepare(kHostile, hostile);
    ASSERT_EQ(hostile.PageCount(), 1);
    QTemporaryDir dir;
    struct Case {
        const char* name;
        std::function<bool(TfrxPreparedReport&, const QString&)> write;
    } cases[] = {
        {"report.html", [](TfrxPreparedReport& r, const QString& f) { return ExportToHtml(r, f); }},
        {"report.docx", [](TfrxPreparedReport& r, const QString& f) { return ExportToOffice(r, f, TfrxOfficeKind::Docx); }},
        {"report.pptx", [](TfrxPreparedReport& r, const QString& f) { return ExportToOffice(r, f, TfrxOfficeKind::Pptx); }},
        {"report.xlsx", [](TfrxPreparedReport& r, const QString& f) { return ExportToSpreadSheet(r, f); }},
        {"report.ods", [](TfrxPreparedReport& r, const QString& f) { return ExportToSpreadSheet(r, f); }},
        {"report.pdf", [](TfrxPreparedReport& r, const QString& f) { return ExportToPdf(r, f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        const QString plainFile = dir.filePath("plain-" + name), hostileFile = dir.filePath("hostile-" + name);
        ASSERT_TRUE(c.write(plain, plainFile));
        ASSERT_TRUE(c.write(hostile, hostileFile));
        const QByteArray bytes = ReadFileBytes(hostileFile);
        // a link the report does not carry is in no output
        EXPECT_FALSE(bytes.contains("javascript:"));
        if (name.endsWith(".html")) {
            EXPECT_EQ(ControlBytes(bytes), QString());
            const THtml expected = ReadHtml(ReadFileBytes(plainFile));
            const THtml got = ReadHtml(bytes);
            EXPECT_EQ(got.errors, expected.errors);
            EXPECT_EQ(got.outline, expected.outline);
            EXPECT_EQ(got.texts, QStringList{kHostileShown});
            EXPECT_EQ(got.title, kHostileTitleShown);
            ASSERT_EQ(got.families.size(), 1);
            EXPECT_EQ(got.families[0], hostile.Font(hostile.Pages()[0].items[0].font).family());
        } else if (name.endsWith(".pdf")) {
            QString plainError, error;
            const QByteArray xmp = XmpPacket(bytes);
            const QStringList expected = XmlOutline(XmpPacket(ReadFileBytes(plainFile)), &plainError);
            ASSERT_FALSE(expected.isEmpty()) << plainError.toStdString();
            EXPECT_EQ(XmlOutline(xmp, &error), expected) << error.toStdString();
            QXmlStreamReader reader(xmp);
            QStringList titles;
            while (!reader.atEnd())
                if (reader.readNext() == QXmlStreamReader::StartElement && reader.qualifiedName() == QLatin1String("rdf:li"))
                    titles << reader.readElementText();
            EXPECT_EQ(titles, QStringList(3, kHostileTitleShown)) << "title, author, subject";
        } else {
            QString plainError, error;
            const QStringList expected = PackageOutline(plainFile, &plainError);
            ASSERT_EQ(plainError, QString());
            EXPECT_EQ(PackageOutline(hostileFile, &error), expected);
            EXPECT_EQ(error, QString());
        }
        if (name.endsWith(".docx") || name.endsWith(".pptx")) {
            // the text reads back as the page shows it: its tab a tab, its lines paragraphs
            const bool docx = name.endsWith(".docx");
            const QByteArray part = ZipEntry(hostileFile, docx ? "word/document.xml" : "ppt/slides/slide1.xml");
            const QStringList paragraphs = docx ? OfficeParagraphs(part, "w:p", "w:t", "w:tab") : OfficeParagraphs(part, "a:p", "a:t", "a:tab");
            EXPECT_EQ(paragraphs.filter(QRegularExpression("\\S")), kHostileShown.split('\n'));
        }
        if (name.endsWith(".xlsx") || name.endsWith(".ods")) {
            auto sheet = TSpreadSheetRW::CreateReader();
            sheet->Open(hostileFile);
            EXPECT_TRUE(sheet->GetCellText(0, 0).startsWith("<script>alert(1)</script> & \"q\" 'a' ]]>"))
                << sheet->GetCellText(0, 0).toStdString();
        }
    }
}
