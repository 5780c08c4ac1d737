// Report engine speed: 1,000 pages from in-memory data (10,000 products, each with its own
// 600x450 JPEG and four texts, ten to a page): preparation alone, preparation plus PDF, the
// same texts and pictures written by QPdfWriter alone, PDF size per page and peak memory.
// An argument sets the PDF picture resolution (default: the export's own).

#include "bench/benchsupport.h"
#include "reports/frxcomponents.h"
#include "reports/frxengine.h"
#include "reports/frxrender.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

#include <sys/resource.h>

namespace {

constexpr int kProducts = 10000;

QByteArray Template()
{
    auto memo = [](const char* name, double left, double top, double width, const char* text, const char* extra = "") {
        return QStringLiteral("<TfrxMemoView Name=\"%1\" Left=\"%2\" Top=\"%3\" Width=\"%4\" Height=\"20\" Font.Name=\"Arial\" "
                              "Font.Height=\"-13\" Frame.Typ=\"0\" %5 Text=\"%6\"/>")
            .arg(QLatin1String(name)).arg(left).arg(top).arg(width).arg(QLatin1String(extra), QString::fromUtf8(text).toHtmlEscaped());
    };
    QString s = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport ReportOptions.Name=\"bench\">"
                               "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" "
                               "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">");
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

double PeakMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    using namespace kv::report;
    QTemporaryDir dir;
    if (qEnvironmentVariableIsSet("REPORT_BENCH_KEEP")) { // to look into the written files
        dir.setAutoRemove(false);
        std::fprintf(stderr, "files in %s\n", dir.path().toUtf8().constData());
    }

    // the pictures: each product its own JPEG
    TfrxMemoryDataSet products(QStringList{"FID", "FNAME", "FNUMBER", "FPRICE", "FDESCR", "FPIC"});
    products.SetUserName(QStringLiteral("P"));
    for (int i = 0; i < kProducts; ++i) {
        QImage image(600, 450, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((i * 37) % 360, 120, 230));
        QPainter p(&image);
        p.fillRect(100 + i % 200, 80, 200, 150, QColor::fromHsv((i * 71) % 360, 200, 150));
        p.end();
        const QString file = dir.filePath(QStringLiteral("p%1.jpg").arg(i));
        image.save(file, "JPEG", 80);
        products.AddRow({i + 1, QStringLiteral("Товар номер %1 с довольно длинным названием").arg(i + 1),
                         QStringLiteral("A-%1").arg(i, 6, 10, QLatin1Char('0')), 100.0 + i * 1.25,
                         QStringLiteral("Описание товара %1: размер, вес, цвет").arg(i + 1), file});
    }
    QString error;
    auto report = TfrxReport::LoadFromData(Template(), &error);
    if (!report) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 1;
    }
    TfrxPrepareOptions options;
    options.registerDataSets = [&](TfrxDataSetList& list) { list.Add(&products); };

    // preparation alone
    QElapsedTimer timer;
    timer.start();
    TfrxPreparedReport prepared;
    TfrxEngine engine(*report, options);
    engine.Prepare(prepared);
    const double prepareSeconds = timer.nsecsElapsed() / 1e9;
    const int pages = prepared.PageCount();
    kvbench::Result("report_pages", pages, "pages");
    kvbench::Result("report_prepare_pages_per_s", pages / prepareSeconds, "pages/s");

    // preparation and PDF
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    timer.restart();
    {
        TfrxPreparedReport again;
        TfrxEngine second(*report, options);
        second.Prepare(again);
        TfrxPdfOptions pdfOptions;
        if (argc > 1)
            pdfOptions.pictureDpi = std::atof(argv[1]); // to try other picture resolutions
        if (!ExportToPdf(again, pdf, &error, pdfOptions)) {
            std::fprintf(stderr, "%s\n", error.toUtf8().constData());
            return 1;
        }
    }
    const double pdfSeconds = timer.nsecsElapsed() / 1e9;
    kvbench::Result("report_pdf_pages_per_s", pages / pdfSeconds, "pages/s");

    // the same texts and pictures through QPdfWriter alone
    const QString reference = dir.filePath(QStringLiteral("reference.pdf"));
    timer.restart();
    {
        QPdfWriter writer(reference);
        writer.setPdfVersion(QPagedPaintDevice::PdfVersion_1_6);
        writer.setResolution(600);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&writer);
        p.scale(600 / 96.0, 600 / 96.0);
        QFont plain(QStringLiteral("Arial"));
        plain.setPixelSize(13);
        QFont bold = plain;
        bold.setBold(true);
        const double left = 10 * 96 / 25.4, top = 10 * 96 / 25.4;
        products.Open();
        int row = 0;
        for (products.First(); !products.Eof(); products.Next(), ++row) {
            if (row > 0 && row % 10 == 0)
                writer.newPage();
            const double y = top + (row % 10) * 100;
            const QImage image(products.GetValue(QStringLiteral("FPIC")).toString());
            p.drawImage(QRectF(left, y + 2, 128, 96), image);
            p.setFont(bold);
            p.drawText(QRectF(left + 142, y + 5, 556, 18), Qt::AlignLeft | Qt::TextWordWrap, products.GetValue(QStringLiteral("FNAME")).toString());
            p.setFont(plain);
            p.drawText(QRectF(left + 142, y + 29, 196, 18), Qt::AlignLeft | Qt::TextWordWrap,
                       QStringLiteral("Артикул: ") + products.GetValue(QStringLiteral("FNUMBER")).toString());
            p.drawText(QRectF(left + 502, y + 29, 196, 18), Qt::AlignRight | Qt::TextWordWrap,
                       QString::number(products.GetValue(QStringLiteral("FPRICE")).toDouble(), 'f', 2));
            p.drawText(QRectF(left + 142, y + 53, 556, 18), Qt::AlignLeft | Qt::TextWordWrap,
                       products.GetValue(QStringLiteral("FDESCR")).toString());
            if (row % 10 == 9 || row == kProducts - 1)
                p.drawText(QRectF(left + 502, 297 * 96 / 25.4 - top - 20, 196, 18), Qt::AlignRight,
                           QStringLiteral("Страница %1").arg(row / 10 + 1));
        }
    }
    const double referenceSeconds = timer.nsecsElapsed() / 1e9;
    kvbench::Result("report_pdf_vs_qpdfwriter_ratio", pdfSeconds / referenceSeconds);
    kvbench::Result("report_page_kb", QFileInfo(pdf).size() / 1024.0 / std::max(1, pages), "KB");
    kvbench::Result("report_peak_mb", PeakMb(), "MB");
    return 0;
}
