#pragma once

// Shared pieces of the report-engine tests: the hand-written fixture template, small
// templates made from band texts, in-memory datasets and readers of prepared pages.

#include "controls/htmldrawing.h"
#include "reports/frxcomponents.h"
#include "reports/frxdataset.h"
#include "reports/frxengine.h"
#include "reports/frxprepared.h"
#include "reports/frxrender.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <memory>

#include <zip.h>

#include <gtest/gtest.h>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// The program's icon set lives in the core library's resource.
inline void InitIconSet()
{
    Q_INIT_RESOURCE(iconset);
}

namespace kvtest {

// One 16-pixel list of the program's icon set ("Toolbar16", "Icons16"), as the main window loads it.
inline std::unique_ptr<kv::TImageList> ToolbarIconSet(const QString& list = QStringLiteral("Toolbar16"))
{
    InitIconSet();
    auto toolbar = std::make_unique<kv::TImageList>(QSize(16, 16));
    for (int i = 0;; ++i) {
        const QString path = QStringLiteral(":/iconset/%1/%2.svg").arg(list).arg(i);
        if (!QFile::exists(path))
            break;
        toolbar->Add(QIcon(path).pixmap(16, 16).toImage());
    }
    return toolbar;
}

inline QString ReportFixturePath()
{
    return QStringLiteral(KOVREL_SOURCE_DIR "/tests/reports/data/fixture.fr3");
}

inline QByteArray ReadFileBytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A one-page template (A4, margins 10 mm) holding `bands`, with `script` and report attributes.
inline QByteArray TemplateText(const QString& bands, const QString& script = QString(), const QString& reportAttrs = QString(),
                               const QString& pageAttrs = QString(), const QString& extraPages = QString())
{
    QString s = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport ScriptLanguage=\"PascalScript\" "
                               "ReportOptions.Name=\"Тест\" %1 ScriptText.Text=\"%2\">\n"
                               "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" "
                               "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\" %3>\n%4\n</TfrxReportPage>\n%5</TfrxReport>\n")
                    .arg(reportAttrs, script.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("&#10;")), pageAttrs,
                         bands, extraPages);
    return s.toUtf8();
}

inline std::unique_ptr<kv::report::TfrxReport> LoadTemplate(const QByteArray& text)
{
    QString error;
    auto report = kv::report::TfrxReport::LoadFromData(text, &error);
    if (!report)
        throw std::runtime_error(error.toStdString());
    return report;
}

// A memo inside a band: <TfrxMemoView Name=… Left Top Width Height Text=…/> plus attributes.
inline QString Memo(const QString& name, const QString& text, const QString& attrs = QString(), double left = 0,
                    double width = 300, double height = 18)
{
    return QStringLiteral("<TfrxMemoView Name=\"%1\" Left=\"%2\" Top=\"0\" Width=\"%3\" Height=\"%4\" %5 Text=\"%6\"/>")
        .arg(name)
        .arg(left)
        .arg(width)
        .arg(height)
        .arg(attrs, text.toHtmlEscaped());
}

inline QString Band(const QString& tag, const QString& name, double top, double height, const QString& content,
                    const QString& attrs = QString())
{
    return QStringLiteral("<%1 Name=\"%2\" Top=\"%3\" Height=\"%4\" Width=\"718\" %5>%6</%1>")
        .arg(tag, name)
        .arg(top)
        .arg(height)
        .arg(attrs, content);
}

// The texts of every text item, page by page, in output order.
inline std::vector<QStringList> PageTexts(const kv::report::TfrxPreparedReport& report)
{
    std::vector<QStringList> pages;
    for (const auto& page : report.Pages()) {
        QStringList texts;
        for (const auto& item : page.items)
            if (item.kind == kv::report::TfrxPreparedItem::Text)
                texts << item.text;
        pages.push_back(texts);
    }
    return pages;
}

inline QStringList AllTexts(const kv::report::TfrxPreparedReport& report)
{
    QStringList all;
    for (const QStringList& p : PageTexts(report))
        all << p;
    return all;
}

// Products of the fixture: groups, names, numbers, prices, pictures.
inline std::unique_ptr<kv::report::TfrxMemoryDataSet> ProductsDataSet(const QString& pictureDir)
{
    auto ds = std::make_unique<kv::report::TfrxMemoryDataSet>(
        QStringList{"FID", "FGROUP", "FNAME", "FNUMBER", "FPRICE", "FPIC"});
    ds->SetUserName(QStringLiteral("Products"));
    ds->AddRow({1, "Инструмент", "Молоток слесарный", "m-100", 450.5, pictureDir + "/p1.png"});
    ds->AddRow({2, "Инструмент", "Отвертка крестовая", "o-200", 120.0, pictureDir + "/p2.jpg"});
    ds->AddRow({3, "Крепеж", "Саморез 3,5×35 (1000 шт.)", "s-35", 1250.75, pictureDir + "/p3.bmp"});
    ds->AddRow({4, "Крепеж", "Дюбель 6×40", "d-640", 89.9, pictureDir + "/garbage.jpg"});
    ds->AddRow({5, "Крепеж", "Шуруп 4×50", "sh-450", 310.0, pictureDir + "/missing.png"});
    return ds;
}

inline std::unique_ptr<kv::report::TfrxMemoryDataSet> LinesDataSet(kv::report::TfrxDataSet* master)
{
    auto ds = std::make_unique<kv::report::TfrxMemoryDataSet>(QStringList{"FPRODUCT", "FTEXT"});
    ds->SetUserName(QStringLiteral("Lines"));
    ds->AddRow({1, "рукоять из фибергласса"});
    ds->AddRow({1, "вес 500 г"});
    ds->AddRow({3, "оцинкованный"});
    ds->SetFilter([master](const std::vector<QVariant>& row) { return row[0] == master->GetValue(QStringLiteral("FID")); });
    return ds;
}

inline std::unique_ptr<kv::report::TfrxMemoryDataSet> TermsDataSet()
{
    auto ds = std::make_unique<kv::report::TfrxMemoryDataSet>(QStringList{"FTEXT"});
    ds->SetUserName(QStringLiteral("Terms"));
    ds->AddRow({"Доставка по городу бесплатно"});
    ds->AddRow({"Оплата в течение 5 дней"});
    return ds;
}

// The part of an item that shows: its box within its clip.
inline QRectF ShownRect(const kv::report::TfrxPreparedItem& item)
{
    const QRectF r = item.rect.normalized();
    return item.clip.isEmpty() ? r : r.intersected(item.clip);
}

inline QString DescribeItem(const kv::report::TfrxPreparedItem& item)
{
    using kv::report::TfrxPreparedItem;
    const QRectF r = ShownRect(item);
    const QString what = item.kind == TfrxPreparedItem::Text      ? QStringLiteral("\"%1\"").arg(item.text.left(40))
                         : item.kind == TfrxPreparedItem::Picture ? QStringLiteral("picture")
                         : item.kind == TfrxPreparedItem::Shape   ? QStringLiteral("shape")
                                                                  : QStringLiteral("line");
    return QStringLiteral("%1 at %2,%3 %4×%5").arg(what).arg(r.left()).arg(r.top()).arg(r.width()).arg(r.height());
}

// Items of a prepared page that cover each other, as "page N: a / b": what one band printed
// over another's. What one placement of a band printed may lie over itself, and the page's own
// objects under the bands, by design; lines are left out (rules drawn over frames).
inline QStringList OverlappingItems(const kv::report::TfrxPreparedReport& report)
{
    using kv::report::TfrxPreparedItem;
    QStringList out;
    for (size_t p = 0; p < report.Pages().size(); ++p) {
        const auto& items = report.Pages()[p].items;
        for (size_t i = 0; i < items.size(); ++i)
            for (size_t j = i + 1; j < items.size(); ++j) {
                const TfrxPreparedItem& a = items[i];
                const TfrxPreparedItem& b = items[j];
                if (a.kind == TfrxPreparedItem::Line || b.kind == TfrxPreparedItem::Line || a.placement == b.placement
                    || a.placement == 0 || b.placement == 0)
                    continue;
                const QRectF common = ShownRect(a).intersected(ShownRect(b));
                if (common.width() > 0.5 && common.height() > 0.5)
                    out << QStringLiteral("page %1: %2 / %3").arg(p + 1).arg(DescribeItem(a), DescribeItem(b));
            }
    }
    return out;
}

// The PDF has the pages the preview shows: as many, of the same size.
inline void ExpectPdfHasThePages(kv::report::TfrxPreparedReport& report)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("pages.pdf");
    ASSERT_TRUE(kv::report::ExportToPdf(report, pdf));
    const QString text = QString::fromLatin1(ReadFileBytes(pdf));
    static const QRegularExpression kPage(QStringLiteral("/Type\\s*/Page[^s]"));
    EXPECT_EQ(int(text.count(kPage)), report.PageCount());
    for (const auto& page : report.Pages()) {
        // template pixels to points
        const QString box = QStringLiteral("/MediaBox [0 0 %1").arg(qRound(page.size.width() * 72 / 96));
        EXPECT_TRUE(text.contains(box)) << box.toStdString();
    }
}

// One entry of a zip package (an Office file), empty when it is not there.
inline QByteArray ZipEntry(const QString& archive, const char* name)
{
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
    if (!za)
        return {};
    QByteArray out;
    zip_stat_t st;
    if (zip_stat(za, name, 0, &st) == 0) {
        out.resize(qsizetype(st.size));
        zip_file_t* f = zip_fopen(za, name, 0);
        zip_fread(f, out.data(), st.size);
        zip_fclose(f);
    }
    zip_discard(za);
    return out;
}

inline bool WellFormed(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

// The prepared pages as pictures to be looked at: screenshots/reports/<name>-<page>.png.
inline void SaveReportPages(kv::report::TfrxPreparedReport& report, const QString& name)
{
    const QString folder = QStringLiteral(KOVREL_BINARY_DIR "/screenshots/reports");
    QDir().mkpath(folder);
    for (int page = 0; page < report.PageCount(); ++page)
        EXPECT_TRUE(kv::report::RenderPageImage(report, page).save(QStringLiteral("%1/%2-%3.png").arg(folder, name).arg(page + 1)));
}

} // namespace kvtest
