// Report preview and export speed on the engine benchmark's 1,000 pages: an unvisited page
// shown at 100 %, a page redrawn at 200 %, JPEG pages per second, and the spreadsheet export
// against the same texts written through TSpreadSheetRW alone.

#include "app/sheet/uspreadsheet.h"
#include "bench/benchsupport.h"
#include "bench/reportbenchfixture.h"
#include "reports/export/frxexport.h"
#include "reports/frxengine.h"
#include "reports/preview/frxpreviewex.h"

#include <clocale>
#include <QApplication>
#include <QElapsedTimer>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // RESULT lines keep the decimal point whatever the desktop locale the application took.
    std::setlocale(LC_NUMERIC, "C");
    using namespace kv::report;
    QTemporaryDir dir;
    auto productsOwned = kvbench::MakeProducts(dir);
    TfrxMemoryDataSet& products = *productsOwned;
    auto report = kvbench::LoadReportTemplate();
    if (!report)
        return 1;
    QString error;
    TfrxPrepareOptions options;
    options.registerDataSets = [&](TfrxDataSetList& list) { list.Add(&products); };
    TfrxPreparedReport prepared;
    TfrxEngine engine(*report, options);
    engine.Prepare(prepared);
    const int pages = prepared.PageCount();
    kvbench::Result("report_pages", pages, "pages");

    TfrxPreviewEx preview;
    preview.resize(1000, 1200);
    preview.show();
    preview.SetReport(&prepared);
    preview.viewport()->grab(); // paints the viewport as on the screen

    // pages never shown before, spread over the report, each drawn once at 100 %; each run
    // its own pages
    constexpr int kShown = 50;
    int run = 0;
    const kvbench::TRuns pageMs = kvbench::Repeat([&] {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kShown; ++i) {
            preview.SetPageNo(1 + i * pages / kShown + run);
            preview.viewport()->grab(); // paints the viewport as on the screen
        }
        ++run;
        return timer.nsecsElapsed() / 1e6 / kShown;
    });
    kvbench::Result("report_preview_page_ms", pageMs, "ms");

    // a page on the screen redrawn at 200 % (not cached at that zoom); each run its own pages
    constexpr int kZooms = 20;
    run = 0;
    const kvbench::TRuns zoomMs = kvbench::Repeat([&] {
        qint64 zoomNs = 0;
        for (int i = 0; i < kZooms; ++i) {
            preview.SetZoom(1.0);
            preview.SetPageNo(1 + i * 7 + run * 150);
            preview.viewport()->grab(); // paints the viewport as on the screen
            QElapsedTimer timer;
            timer.start();
            preview.SetZoom(2.0);
            preview.viewport()->grab(); // paints the viewport as on the screen
            zoomNs += timer.nsecsElapsed();
        }
        ++run;
        return zoomNs / 1e6 / kZooms;
    });
    kvbench::Result("report_preview_zoom_ms", zoomMs, "ms");

    // JPEG pages at the screen's resolution
    constexpr int kJpegPages = 200;
    TfrxJpegOptions jpeg;
    for (int i = 1; i <= kJpegPages; ++i)
        jpeg.pages.push_back(i);
    const kvbench::TRuns jpegSeconds = kvbench::Repeat(
        [&] { return kvbench::Seconds([&] { ExportToJpeg(prepared, dir.filePath(QStringLiteral("page.jpg")), jpeg, &error); }); });
    kvbench::Result("report_jpeg_pages_per_s", jpegSeconds.Map([](double s) { return kJpegPages / s; }), "pages/s");

    // the texts by position: ours, then the writer alone with the grid made beforehand
    const std::vector<QStringList> grid = TextGrid(prepared);
    const kvbench::TPairRuns xlsx = kvbench::Interleave(
        [&] {
            return kvbench::Seconds([&] {
                if (!ExportToSpreadSheet(prepared, dir.filePath(QStringLiteral("ours.xlsx")), &error))
                    throw std::runtime_error(error.toStdString());
            });
        },
        [&] {
            return kvbench::Seconds([&] {
                auto sheet = TSpreadSheetRW::CreateWriter();
                for (size_t r = 0; r < grid.size(); ++r)
                    for (int c = 0; c < grid[r].size(); ++c)
                        if (!grid[r][c].isEmpty())
                            sheet->SetCellText(int(r), c, grid[r][c]);
                sheet->SaveToFile(dir.filePath(QStringLiteral("reference.xlsx")));
            });
        });
    kvbench::Result("report_xlsx_vs_sheetwriter_ratio", xlsx.Ratio());
    return 0;
}
