// Imports a 100,000-row price list (ten columns: code, name, price, stock, manufacturer out of
// 500, category path out of 1,000, unit, bar code, VAT, a group attribute) written as XLSX by
// TSpreadSheetRW into a fresh database, then imports it again as updates. The same INSERT and
// UPDATE lines, read back from the imported rows, go through TBatchSQL alone (chunks of 120
// rows, each committed) on other copies for the ratios. While the worker runs, the user-interface
// thread runs a query every 50 ms on its own attachment; its worst wait is the stall figure.

#include "plugins/api/uprofilexml.h"
#include "app/data/attrdatatype.h"
#include "app/data/nativetransaction.h"
#include "app/data/ubatchsql.h"
#include "app/sheet/uspreadsheet.h"
#include "bench/benchsupport.h"
#include "importexport/importcatalogthread.h"
#include "importexport/nativequeryspreadsheet.h"

#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace kv;

namespace {

const QStringList kColumns = {"FIDCURRENCY", "FIDRELATED_OPTIONS", "FCLIENTGROUPID", "FNEW",     "FTOP",
                              "FIDMEASURE",  "FANALOGGROUP",       "FPICTURE",       "FSTATE",   "FNDSMODE",
                              "FIDDIRECTORIES", "FNUMBER",          "FNAME",          "FNDS",     "FIDMANUFACTURER",
                              "FPRICE",      "FATTRLISTXML"};

void WriteSheet(const QString& file, int rowCount)
{
    auto writer = TSpreadSheetRW::CreateWriter();
    const QStringList heading = {"Код", "Наименование", "Цена", "Остаток", "Производитель",
                                 "Раздел", "Ед.", "Штрихкод", "НДС", "Цвет"};
    for (int c = 0; c < heading.size(); ++c)
        writer->SetCellText(0, c, heading[c]);
    for (int i = 1; i <= rowCount; ++i) {
        const int category = i % 1000;
        const QStringList row = {QStringLiteral("A%1").arg(i, 9, 10, QChar(u'0')),
                                 QStringLiteral("Товар «%1» d'Artagnan").arg(i),
                                 QStringLiteral("%1,50").arg(i % 1000),
                                 QString::number(i % 37),
                                 QStringLiteral("Производитель %1").arg(i % 500),
                                 QStringLiteral("Группа %1\\Раздел %2").arg(category / 50).arg(category),
                                 i % 2 ? QStringLiteral("шт") : QStringLiteral("упак"),
                                 QStringLiteral("46%1").arg(i, 11, 10, QChar(u'0')),
                                 i % 3 ? QStringLiteral("20") : QStringLiteral("10"),
                                 QStringLiteral("Цвет %1").arg(i % 12)};
        for (int c = 0; c < row.size(); ++c)
            writer->SetCellText(i, c, row[c]);
    }
    writer->SaveToFile(file);
}

struct TImportRun {
    double seconds = 0;
    double worstStallMs = 0;
};

TImportRun Import(TNativeConnectionFirebird& connection, const TProfileXML& profile,
                  std::shared_ptr<const import::TImportSheet> sheet, const QTemporaryDir& dir)
{
    import::TImportJob job = import::MakeImportJob(&connection, profile, std::move(sheet));
    job.Folders.ProductImagesPath = dir.filePath(QStringLiteral("images/"));
    job.Folders.ProductDescriptionsPath = dir.filePath(QStringLiteral("descriptions/"));
    job.Folders.CategoryImagesPath = dir.filePath(QStringLiteral("categories/"));

    // The window's side: a short query every 50 ms, as a list refreshing would.
    TNativeConnectionFirebird ui;
    ui.Params() = connection.Params();
    ui.Connect();
    auto probe = CreateNativeQuery(&ui);
    TImportRun run;
    QElapsedTimer since;
    since.start();
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const double late = std::max(0.0, since.nsecsElapsed() / 1e6 - 50);
        QElapsedTimer query;
        query.start();
        probe->SetSQL(QStringLiteral("select count(*) from tdirectories"));
        probe->Open();
        probe->Close();
        run.worstStallMs = std::max(run.worstStallMs, late + query.nsecsElapsed() / 1e6);
        since.restart();
    });

    QElapsedTimer clock;
    clock.start();
    import::TImportCatalogThread worker(&connection, std::move(job));
    int errors = 0;
    worker.OnProgress = [&errors](TThreadCommand*, int kind, const QString& text, int, bool) {
        if (kind == import::TImportCatalogThread::ikError && ++errors <= 5)
            std::fprintf(stderr, "import error: %s\n", qPrintable(text));
    };
    timer.start();
    since.restart();
    worker.Start();
    if (!WaitForThreadCommands(3600 * 1000))
        throw std::runtime_error("the import did not end");
    run.seconds = clock.nsecsElapsed() / 1e9;
    timer.stop();
    if (errors)
        throw std::runtime_error("the import reported errors");
    return run;
}

// The imported products as the statements that would write them: INSERT lines keyed by FID, or
// UPDATE lines with the update stamp, as the worker makes them.
std::vector<QString> ProductLines(TNativeConnection& connection, const QStringList& columns, bool update)
{
    auto q = CreateNativeQuery(&connection);
    q->SetSQL(QStringLiteral("select fid, ") + columns.join(',') + QStringLiteral(" from tproducts order by fid"));
    q->Open();
    std::vector<QString> lines;
    TBuildSQL build;
    for (; !q->Eof(); q->Next()) {
        const QString id = QString::number(q->GetFieldInteger(0));
        if (update) {
            build.NewUpdate(QStringLiteral("FID"), id);
            build.AddValue(QStringLiteral("FUPDATEDATE"), QStringLiteral("CURRENT_TIMESTAMP"), false);
        } else {
            build.NewInsert(QStringLiteral("FID"), id);
        }
        for (int c = 0; c < columns.size(); ++c)
            build.AddValue(columns[c], q->GetFieldString(c + 1));
        lines.push_back(build.GetSQL(QStringLiteral("TPRODUCTS")) + u';');
    }
    return lines;
}

double BatchSeconds(const QString& database, const std::vector<QString>& lines)
{
    TNativeConnectionFirebird c;
    c.Params()[kParamDatabase] = database;
    c.Connect();
    QElapsedTimer timer;
    timer.start();
    for (size_t start = 0; start < lines.size(); start += import::TImportCatalogThread::kChunkRows) {
        TNativeTransaction tx(&c);
        TBatchSQL batch(&c);
        batch.SetCountLimit(true);
        const int entry = batch.AddStatement(QStringLiteral("none"));
        const size_t end = std::min(lines.size(), start + import::TImportCatalogThread::kChunkRows);
        for (size_t i = start; i < end; ++i)
            batch.AppendExec(entry, lines[i]);
        batch.Flush();
        tx.Commit();
    }
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    return kvbench::RunBenchmark(argc, argv, "import_price", [](int rowCount, QTemporaryDir& dir) {
        // The price list, and its first tenth for the warm-up round.
        const auto sheetOf = [&dir](int rows, const QString& name) {
            const QString file = dir.filePath(name);
            WriteSheet(file, rows);
            TNativeQuerySpreadSheet source;
            source.SetFileName(file);
            source.Open();
            return import::LoadImportSheet(source);
        };
        const auto sheet = sheetOf(rowCount, QStringLiteral("price.xlsx"));
        const auto warmUpSheet = sheetOf(kvbench::TRound(true).Size(rowCount), QStringLiteral("warmup.xlsx"));

        // The upgraded database with the attribute, which each round starts from a copy of.
        TNativeConnectionFirebird connection;
        const QString prepared = kvbench::OpenUpgradedCopy(dir, connection, QStringLiteral("prepared.fdb"));
        const int color = AddNewAttribute(&connection, QStringLiteral("Цвет"), adtString, atGroup, QString())->ID;
        FreeAttrSetupList();
        connection.Disconnect();
        TProfileXML profile;
        profile.CurrentIndex = profile.AddProfile(QStringLiteral("bench"), 0) - 1;
        profile.SetValue(QStringLiteral("start-row"), QStringLiteral("2"));
        const std::pair<int, int> links[] = {{-1, 1}, {-3, 2}, {4, 3}, {-6, 4}, {-13, 5},
                                             {-25, 6}, {-15, 7}, {-12, 8}, {-14, 9}, {color, 10}};
        for (const auto& [id, column] : links)
            profile.SetValue(QStringLiteral("col-field-%1").arg(id), QString::number(column));
        const auto copyOf = [&](const QString& from, const QString& name) {
            const QString path = dir.filePath(name);
            QFile::remove(path);
            if (!QFile::copy(from, path))
                throw std::runtime_error("cannot copy a database");
            return path;
        };

        // A round: the import into a fresh copy and again as updates, then the same lines through
        // TBatchSQL on a copy of the result without its products. The warm-up round imports a
        // tenth of the rows.
        std::vector<QString> insertLines, updateLines;
        kvbench::TRuns insertRuns, updateRuns, batchInsertRuns, batchUpdateRuns, stalls;
        kvbench::Rounds(kvbench::kRuns, [&](const kvbench::TRound& r) {
            const QString database = copyOf(prepared, QStringLiteral("import.fdb"));
            TNativeConnectionFirebird imported;
            imported.Params()[kParamDatabase] = database;
            imported.Connect();
            const TImportRun inserted = Import(imported, profile, r.WarmUp() ? warmUpSheet : sheet, dir);
            const TImportRun updated = Import(imported, profile, r.WarmUp() ? warmUpSheet : sheet, dir);
            r.Add(insertRuns, inserted.seconds);
            r.Add(updateRuns, updated.seconds);
            r.Add(stalls, std::max(inserted.worstStallMs, updated.worstStallMs));
            // The lines of the warm-up's import, then of the first whole one.
            if (insertLines.size() != size_t(r.Size(rowCount))) {
                QStringList columns = kColumns;
                auto q = CreateNativeQuery(&imported);
                q->SetSQL(QStringLiteral("select first 1 ffieldname from tattrsetup where fdatatype = %1")
                              .arg(StoredAttrDataType(adtBarcode)));
                q->Open();
                if (!q->Eof() && !q->GetFieldString(0).trimmed().isEmpty())
                    columns << q->GetFieldString(0).trimmed();
                q.reset();
                insertLines = ProductLines(imported, columns, false);
                updateLines = ProductLines(imported, columns, true);
                if (int(insertLines.size()) != r.Size(rowCount))
                    throw std::runtime_error("the import left a wrong number of products");
            }
            imported.Disconnect();

            // A copy with the categories and reference rows the import made, without products.
            const QString batchDb = copyOf(database, QStringLiteral("batch.fdb"));
            {
                TNativeConnectionFirebird c;
                c.Params()[kParamDatabase] = batchDb;
                c.Connect();
                kvbench::Exec(c, QStringLiteral("delete from tproducts"));
            }
            r.Add(batchInsertRuns, BatchSeconds(batchDb, insertLines));
            r.Add(batchUpdateRuns, BatchSeconds(batchDb, updateLines));
        });

        kvbench::Result("import_new_s", insertRuns, "s");
        kvbench::Result("import_update_s", updateRuns, "s");
        kvbench::Result("batch_insert_s", batchInsertRuns, "s");
        kvbench::Result("batch_update_s", batchUpdateRuns, "s");
        kvbench::Result("import_new_vs_batch_ratio", kvbench::Ratio(insertRuns, batchInsertRuns));
        kvbench::Result("import_update_vs_batch_ratio", kvbench::Ratio(updateRuns, batchUpdateRuns));
        kvbench::Result("import_ui_stall_ms", stalls, "ms");
    });
}
