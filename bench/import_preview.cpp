// The import wizard previewing a 100,000-row x 20-column XLSX price list offscreen: from
// "Далее >>" on the profile page until the columns page shows the painted preview (the sheet
// read in the grid's thread, the rows copied into the grid, the mapping built, the heading
// rows tested for the visible rows). The reference is TSpreadSheetRW::Open of the same file
// alone, in the same run. Arguments: runs (5, the fewest).

#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "app/sheet/uspreadsheet.h"
#include "app/uattrsetup.h"
#include "bench/benchsupport.h"
#include "bench/benchwindow.h"
#include "bench/pricelisttable.h"
#include "controls/ueditbtnex.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddatathread.h"
#include "importexport/nativequeryspreadsheet.h"
#include "importexport/wizard/fimportcatalog.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>

#include <cstdio>

namespace {

using kvbench::CellValue;
using kvbench::kCols;
using kvbench::kRows;

struct TPreviewTimes {
    double loaded = 0; // the category page shown: sheet read, rows in the grid, mapping built
    double shown = 0;  // the columns page with the preview painted
};

TPreviewTimes PreviewMs(const QString& file)
{
    auto* window = new kv::TfImportCatalog(nullptr, kv::AppConnection);
    window->resize(1000, 640);
    window->show();
    if (window->EditProfileSelect->count() == 0 && !window->AddProfile(QStringLiteral("Прайс")))
        throw std::runtime_error("cannot add a profile");
    // Name and price linked, so the preview looks for heading rows as a run would.
    window->Profiles().SetValue(QStringLiteral("col-field--1"), QStringLiteral("1"));
    window->Profiles().SetValue(QStringLiteral("col-field--3"), QStringLiteral("2"));
    window->Profiles().SetValue(QStringLiteral("col-field-4"), QStringLiteral("3"));
    window->EditPriceFileName->SetText(file);
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    window->Next();
    // Sleeps until events come, as the program's own event loop does, so the wait takes no
    // processor time from the grid's loading thread.
    kvbench::WaitFor([&] { return window->Page() != kv::TfImportCatalog::pgLoading; }, 120000);
    if (window->Page() != kv::TfImportCatalog::pgCategoryMode)
        throw std::runtime_error("the preview did not load");
    TPreviewTimes times;
    times.loaded = timer.nsecsElapsed() / 1e6;
    window->Next();
    if (window->Page() != kv::TfImportCatalog::pgColumns)
        throw std::runtime_error("the columns page did not open");
    window->PreviewGrid->viewport()->repaint();
    times.shown = timer.nsecsElapsed() / 1e6;
    if (window->PreviewGrid->RowCount() != kRows)
        throw std::runtime_error("the preview holds another row count");
    delete window;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TVTGridDataThread::WaitForAll(60000);
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "C");
    const int runs = argc > 1 ? std::atoi(argv[1]) : kvbench::kRuns;
    try {
        QTemporaryDir dir;
        kv::InitAppHelpers(dir.path() + QStringLiteral("/kovrel10"));
        kvbench::OpenUpgradedCopy(dir, *kv::AppConnection);
        kv::AppUser().SetConnection(kv::AppConnection);
        kv::AppUser().SetLoginName(QStringLiteral("DBA"));

        const QString file = dir.filePath(QStringLiteral("price.xlsx"));
        {
            auto writer = TSpreadSheetRW::CreateWriter();
            for (int r = 0; r < kRows; ++r)
                for (int c = 0; c < kCols; ++c)
                    writer->SetCellText(r, c, CellValue(r, c));
            writer->SaveToFile(file);
        }

        // Alternate the two so a busy spell of the shared machine hits both alike.
        kvbench::TRuns read, source, preview, loaded;
        kvbench::Rounds(runs, [&](const kvbench::TRound& r) {
            r.Add(read, kvbench::Seconds([&] {
                auto reader = TSpreadSheetRW::CreateReader();
                reader->Open(file);
                if (reader->RowCount() != kRows)
                    throw std::runtime_error("the reader holds another row count");
            }) * 1000);
            // The record source alone: the file read and every field of every row taken once.
            r.Add(source, kvbench::Seconds([&] {
                kv::TNativeQuerySpreadSheet sheet;
                sheet.SetFileName(file);
                sheet.Open();
                qint64 length = 0;
                for (sheet.First(); !sheet.Eof(); sheet.Next())
                    for (int f = 0; f < sheet.GetFieldCount(); ++f)
                        length += sheet.GetFieldString(f).size();
                if (length == 0)
                    throw std::runtime_error("the source is empty");
            }) * 1000);
            const TPreviewTimes times = PreviewMs(file);
            r.Add(preview, times.shown);
            r.Add(loaded, times.loaded);
        });
        kvbench::Result("read_ms", read, "ms");
        kvbench::Result("source_ms", source, "ms");
        kvbench::Result("preview_loaded_ms", loaded, "ms");
        kvbench::Result("preview_ms", preview, "ms");
        kvbench::Result("preview_vs_read_ratio", kvbench::Ratio(preview, read));
        kv::AppUser().SetConnection(nullptr);
        kv::FreeAttrSetupList();
        kv::FreeAppHelpers();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "import_preview: %s\n", e.what());
        return 1;
    }
    return 0;
}
