// Report engine speed: 1,000 pages from in-memory data (10,000 products, each with its own
// 600x450 JPEG and four texts, ten to a page): preparation alone, preparation plus PDF, the
// same texts and pictures written by QPdfWriter alone, PDF size per page and peak memory.
// An argument sets the PDF picture resolution (default: the export's own).

#include "bench/benchsupport.h"
#include "bench/reportbenchfixture.h"
#include "reports/frxcomponents.h"
#include "reports/frxengine.h"
#include "reports/frxrender.h"

#include <clocale>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

#include <sys/resource.h>

namespace {

using kvbench::kProducts;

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
    // RESULT lines keep the decimal point whatever the desktop locale the application took.
    std::setlocale(LC_NUMERIC, "C");
    using namespace kv::report;
    QTemporaryDir dir;
    if (qEnvironmentVariableIsSet("REPORT_BENCH_KEEP")) { // to look into the written files
        dir.setAutoRemove(false);
        std::fprintf(stderr, "files in %s\n", dir.path().toUtf8().constData());
    }

    // the pictures: each product its own JPEG
    auto productsOwned = kvbench::MakeProducts(dir);
    TfrxMemoryDataSet& products = *productsOwned;
    auto report = kvbench::LoadReportTemplate();
    if (!report)
        return 1;
    QString error;
    TfrxPrepareOptions options;
    options.registerDataSets = [&](TfrxDataSetList& list) { list.Add(&products); };

    // the same texts and pictures through QPdfWriter alone
    const QString reference = dir.filePath(QStringLiteral("reference.pdf"));
    const auto writeReference = [&] {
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
    };

    // Each round: preparation alone, preparation and PDF, then the reference.
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    int pages = 0;
    kvbench::TRuns prepareSeconds, pdfSeconds, referenceSeconds;
    kvbench::Rounds(kvbench::kRuns, [&](const kvbench::TRound& r) {
        r.Add(prepareSeconds, kvbench::Seconds([&] {
            TfrxPreparedReport prepared;
            TfrxEngine engine(*report, options);
            engine.Prepare(prepared);
            pages = prepared.PageCount();
        }));
        r.Add(pdfSeconds, kvbench::Seconds([&] {
            TfrxPreparedReport again;
            TfrxEngine second(*report, options);
            second.Prepare(again);
            TfrxPdfOptions pdfOptions;
            if (argc > 1)
                pdfOptions.pictureDpi = std::atof(argv[1]); // to try other picture resolutions
            if (!ExportToPdf(again, pdf, &error, pdfOptions))
                throw std::runtime_error(error.toStdString());
        }));
        r.Add(referenceSeconds, kvbench::Seconds(writeReference));
    });
    const auto perSecond = [&](double seconds) { return pages / seconds; };
    kvbench::Result("report_pages", pages, "pages");
    kvbench::Result("report_prepare_pages_per_s", prepareSeconds.Map(perSecond), "pages/s");
    kvbench::Result("report_pdf_pages_per_s", pdfSeconds.Map(perSecond), "pages/s", kvbench::AtLeast(15));
    kvbench::Result("report_pdf_vs_qpdfwriter_ratio", kvbench::Ratio(pdfSeconds, referenceSeconds), nullptr,
                    kvbench::AtMost(1.3));
    kvbench::Result("report_page_kb", QFileInfo(pdf).size() / 1024.0 / std::max(1, pages), "KB");
    kvbench::Result("report_peak_mb", PeakMb(), "MB");
    return 0;
}
