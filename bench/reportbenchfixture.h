/*
 * Builds the rows and the layout a report is prepared from, both generated in code so that each
 * run gets the same input. The two meet in the data set name "P" and its field names: MakeProducts
 * gives the rows that name, and the template's band, picture and memos refer to it, so a renamed
 * field has to change in both. LoadReportTemplate only parses the template; the caller supplies
 * the data set when preparing. Rows carry picture paths, not pictures, so the directory must stay
 * in place while the data set is in use.
 */
#pragma once

// The report benchmarks' fixture: 10,000 in-memory products, each with its own 600x450 JPEG
// (flat colour and a block) and four texts, ten to a page: 1,000 pages.

#include "reports/frxcomponents.h"
#include "reports/frxdataset.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace kvbench {

constexpr int kProducts = 10000;

inline QByteArray ReportTemplate()
{
    // The last two strings go into one arg() call, which fills %5 and %6 in a single pass. Given
    // one at a time, the "%2.2n" inside the price format would itself be taken for a place marker.
    // Escaping turns the quotes in [P."FNAME"] into entities, so they do not end the attribute.
    auto memo = [](const char* name, double left, double top, double width, const char* text, const char* extra = "") {
        return QStringLiteral("<TfrxMemoView Name=\"%1\" Left=\"%2\" Top=\"%3\" Width=\"%4\" Height=\"20\" Font.Name=\"Arial\" "
                              "Font.Height=\"-13\" Frame.Typ=\"0\" %5 Text=\"%6\"/>")
            .arg(QLatin1String(name)).arg(left).arg(top).arg(width).arg(QLatin1String(extra), QString::fromUtf8(text).toHtmlEscaped());
    };
    QString s = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport ReportOptions.Name=\"bench\">"
                               "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" "
                               "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">");
    // The 277 mm between the margins are about 1,047 units at 96 to the inch. Less the footer's 20
    // that leaves room for ten bands of 100 but not for an eleventh, so changing either height
    // changes the page count.
    s += QStringLiteral("<TfrxMasterData Name=\"MD\" Top=\"10\" Height=\"100\" Width=\"718\" DataSet=\"P\">");
    s += QStringLiteral("<TfrxPictureView Name=\"Pic\" Left=\"0\" Top=\"2\" Width=\"128\" Height=\"96\" DataField=\"FPIC\" DataSet=\"P\"/>");
    s += memo("Name", 140, 4, 560, "[P.\"FNAME\"]", "Font.Style=\"1\"");
    s += memo("Number", 140, 28, 200, "Артикул: [P.\"FNUMBER\"]");
    s += memo("Price", 500, 28, 200, "[P.\"FPRICE\"]", "HAlign=\"haRight\" DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2n\"");
    s += memo("Descr", 140, 52, 560, "[P.\"FDESCR\"]");
    s += QStringLiteral("</TfrxMasterData>");
    s += QStringLiteral("<TfrxPageFooter Name=\"PF\" Top=\"200\" Height=\"20\" Width=\"718\">") + memo("No", 500, 0, 200, "Страница [Page#]", "HAlign=\"haRight\"")
         + QStringLiteral("</TfrxPageFooter>");
    s += QStringLiteral("</TfrxReportPage></TfrxReport>");
    return s.toUtf8();
}

// The products "P", their pictures written into `dir`.
inline std::unique_ptr<kv::report::TfrxMemoryDataSet> MakeProducts(const QTemporaryDir& dir)
{
    auto owned = std::make_unique<kv::report::TfrxMemoryDataSet>(
        QStringList{"FID", "FNAME", "FNUMBER", "FPRICE", "FDESCR", "FPIC"});
    kv::report::TfrxMemoryDataSet& products = *owned;
    products.SetUserName(QStringLiteral("P"));
    for (int i = 0; i < kProducts; ++i) {
        QImage image(600, 450, QImage::Format_RGB32);
        // Hues repeat after 360 products and the block's offset after 200, so the same picture
        // comes back only after 1,800.
        image.fill(QColor::fromHsv((i * 37) % 360, 120, 230));
        QPainter p(&image);
        p.fillRect(100 + i % 200, 80, 200, 150, QColor::fromHsv((i * 71) % 360, 200, 150));
        p.end();
        const QString file = dir.filePath(QStringLiteral("p%1.jpg").arg(i));
        image.save(file, "JPEG", 80);
        // Values follow the order of the field list above. Keys and names count from 1, numbers
        // and files from 0: the first row is key 1, A-000000, p0.jpg, price 100.
        products.AddRow({i + 1, QStringLiteral("Товар номер %1 с довольно длинным названием").arg(i + 1),
                         QStringLiteral("A-%1").arg(i, 6, 10, QLatin1Char('0')), 100.0 + i * 1.25,
                         QStringLiteral("Описание товара %1: размер, вес, цвет").arg(i + 1), file});
    }
    return owned;
}

// The template; null (the reason on stderr) when it does not load.
inline std::unique_ptr<kv::report::TfrxReport> LoadReportTemplate()
{
    QString error;
    auto report = kv::report::TfrxReport::LoadFromData(ReportTemplate(), &error);
    if (!report)
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
    return report;
}

} // namespace kvbench
