// Batch processing over 100,000 marked products of an upgraded database, listed in a real
// product grid as the batch window lists them:
// - the part of "Выполнить" that runs in the user-interface thread (the snapshot of the list
//   and the worker with its attachment), for each change;
// - a whole run of the worker for: a text attribute set to "[@FNAME] new", a 15 % markup on
//   two prices, a move to another category;
// - the same statements with the same values sent through TBatchSQL alone in one transaction.
// Runs alternate between the worker and the reference, each on a fresh copy of the filled
// database; each figure is the median of the runs after a warm-up on a tenth of the products.

#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "app/data/nativetransaction.h"
#include "app/data/ubatchsql.h"
#include "app/data/unativesqlfirebird.h"
#include "app/routines.h"
#include "app/uattrsetup.h"
#include "bench/benchsupport.h"
#include "catalog/data/udbproducts.h"
#include "grid/gridroutines.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddatathread.h"
#include "importexport/batch/batchprocessingthread.h"
#include "importexport/batch/fformbatchprocessing.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <functional>

namespace {

void Exec(kv::TNativeConnection* connection, const QString& sql)
{
    auto query = kv::CreateNativeQuery(connection);
    query->SetParamCheck(false);
    query->SetSQL(sql);
    query->ExecSQL();
}

void Fill(kv::TNativeConnection* connection, int rows)
{
    kv::AddNewAttribute(connection, QStringLiteral("Примечание"), kv::adtString, kv::atCommon, QStringLiteral("FBENCHTEXT"));
    kv::AddNewAttribute(connection, QStringLiteral("Опт"), kv::adtPrice, kv::atCommon, QStringLiteral("FBENCHPRICE"));
    Exec(connection, QStringLiteral("insert into tdirectories (fid, fparent, fname) values (1, 0, 'Первый')"));
    Exec(connection, QStringLiteral("insert into tdirectories (fid, fparent, fname) values (2, 0, 'Второй')"));
    Exec(connection, QStringLiteral("execute block as declare i integer = 1; begin while (i <= %1) do begin "
                                    "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice, fbenchprice) "
                                    "values (:i, 1, 'N' || :i, 'Товар номер ' || :i, 100 + mod(:i, 50), 80); "
                                    "insert into tbookmarkproducts (fidproducts, fchecked, fidmember) values (:i, 1, 0); "
                                    "i = i + 1; end end")
                           .arg(rows));
}

// The marked products up to `lastId` in a grid, as the batch window loads them.
std::unique_ptr<TVTGrid> LoadGrid(kv::TNativeConnection* connection, int lastId)
{
    QString sql;
    kv::BuildProductSelectSQL(sql, connection, -1, true, false, true, QString(), QString());
    sql += QStringLiteral(" AND (bp.fchecked = 1) AND (P.FID <= %1)").arg(lastId);
    std::unique_ptr<TVTGrid> grid(CreateVTGrid(
        QStringLiteral("BatchBenchGrid"), nullptr,
        [connection](kv::TNativeQuery*& query) {
            query = kv::CreateProductListQuery(connection, -1, true).release();
        },
        [sql](TVTGrid*, QString& text) { text = sql; }, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        false, false));
    grid->SetDelayOpen(false);
    grid->LoadData(-1);
    while (!grid->DataLoaded() || grid->DataThread())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return grid;
}

// Seconds of one worker run to its end; the UI-thread part of the start in startMs.
double RunWorker(kv::TNativeConnection* connection, TVTGrid* grid, const kv::TBatchSettings& settings, double& startMs)
{
    QElapsedTimer timer;
    timer.start();
    kv::TBatchSnapshot snapshot = kv::TakeBatchSnapshot(grid, kv::BatchSnapshotFields(settings),
                                                         kv::BatchSnapshotNumeric(settings.Mode));
    QString failure;
    kv::TBatchProcessingThread worker(connection, settings, std::move(snapshot), {});
    startMs = timer.nsecsElapsed() / 1e6;
    worker.Start();
    if (!kv::WaitForThreadCommands(600000))
        throw std::runtime_error("the worker did not end");
    if (!worker.FailureText().isEmpty())
        throw std::runtime_error(worker.FailureText().toStdString());
    return timer.nsecsElapsed() / 1e9;
}

// Seconds to send the statements with their values through TBatchSQL alone, in one transaction
// on an attachment of its own; the values are worked out before the clock starts.
double RunReference(kv::TNativeConnection* connection, const QStringList& statements,
                    const std::vector<std::vector<std::pair<QString, QString>>>& lines)
{
    auto copy = connection->CreateCopy();
    QElapsedTimer timer;
    timer.start();
    {
        kv::TNativeTransaction transaction(copy.get());
        {
            kv::TBatchSQL batch(copy.get());
            for (const QString& sql : statements)
                batch.AddStatement(sql);
            for (size_t s = 0; s < lines.size(); ++s)
                for (const auto& [a, b] : lines[s])
                    batch.AddExec2(int(s), a, b);
            batch.Flush(-1);
        }
        transaction.Commit();
    }
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "C");
    const int rowCount = argc > 1 ? std::atoi(argv[1]) : 100000;
    try {
        QTemporaryDir dir;
        // The filled database every timed run starts from a fresh copy of, so that no run meets
        // the record versions another one left.
        const QString filled = kvbench::CopyTemplate(dir, QStringLiteral("filled.fdb"));
        {
            kv::TNativeConnectionFirebird connection;
            connection.Params()[kv::kParamDatabase] = filled;
            connection.Connect();
            {
                kv::TAppConst store(&connection);
                store.Load(); // brings the copy to the current schema
            }
            kv::FreeAttrSetupList();
            Fill(&connection, rowCount);
            connection.Disconnect();
        }
        auto freshCopy = [&dir, &filled](const QString& name) {
            const QString path = dir.filePath(name);
            QFile::remove(path);
            if (!QFile::copy(filled, path))
                throw std::runtime_error("cannot copy the filled database");
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
            auto connection = std::make_unique<kv::TNativeConnectionFirebird>();
            connection->Params()[kv::kParamDatabase] = path;
            connection->Connect();
            return connection;
        };
        // The list the window shows, on a copy of its own.
        auto listed = freshCopy(QStringLiteral("list.fdb"));
        kv::AppUser().SetConnection(listed.get());
        kv::FreeAttrSetupList();
        std::unique_ptr<TVTGrid> grid = LoadGrid(listed.get(), rowCount);
        if (grid->RowCount() != rowCount)
            throw std::runtime_error("the grid did not list every product");
        // The warm-up round changes a tenth of them.
        std::unique_ptr<TVTGrid> warmUpGrid = LoadGrid(listed.get(), kvbench::TRound(true).Size(rowCount));

        kv::TBatchSettings set;
        set.Mode = kv::bmSetAttrValue;
        set.FieldName = QStringLiteral("FBENCHTEXT");
        set.ValueText = QStringLiteral("[@FNAME] new");
        kv::TBatchSettings markup;
        markup.Mode = kv::bmMarkup;
        markup.MarkupAmount = 15;
        markup.PriceFields = {QStringLiteral("FPRICE"), QStringLiteral("FBENCHPRICE")};
        kv::TBatchSettings move;
        move.Mode = kv::bmMoveToCategory;
        move.CategoryID = 2;

        // The reference values of each change (set, markup, move), worked out from a grid as the
        // worker would.
        using TLines = std::vector<std::vector<std::pair<QString, QString>>>;
        const auto linesOf = [](const TVTGrid& listedGrid) {
            const int nameField = listedGrid.FieldIndexByName(QStringLiteral("FNAME"));
            const int priceField = listedGrid.FieldIndexByName(QStringLiteral("FPRICE"));
            const int optField = listedGrid.FieldIndexByName(QStringLiteral("FBENCHPRICE"));
            std::array<TLines, 3> lines{TLines(1), TLines(2), TLines(1)};
            for (int i = 0; i < listedGrid.RowCount(); ++i) {
                const TVTGridDataClass* row = listedGrid.RowAt(i);
                const QString id = QString::number(row->ID);
                lines[0][0].push_back({row->GetAsString(nameField) + QStringLiteral(" new"), id});
                lines[1][0].push_back(
                    {kv::FloatToStrPoint(kv::ApplyPriceMarkup(row->GetAsFloat(priceField), 15, 0)), id});
                lines[1][1].push_back(
                    {kv::FloatToStrPoint(kv::ApplyPriceMarkup(row->GetAsFloat(optField), 15, 0)), id});
                lines[2][0].push_back({QStringLiteral("2"), id});
            }
            return lines;
        };
        const std::array<TLines, 3> lines = linesOf(*grid), warmUpLines = linesOf(*warmUpGrid);
        struct Figure {
            const char* name;
            kv::TBatchSettings settings;
            QStringList statements;
            kvbench::TRuns worker, reference;
        };
        Figure figures[] = {
            {"batch_set_s", set, {QStringLiteral("update tproducts set FBENCHTEXT=:a where fid=:b")}, {}, {}},
            {"batch_markup_s", markup,
             {QStringLiteral("update tproducts set FPRICE=:a where fid=:b"),
              QStringLiteral("update tproducts set FBENCHPRICE=:a where fid=:b")},
             {}, {}},
            {"batch_move_s", move, {QStringLiteral("update tproducts set FIDDIRECTORIES=:a where fid=:b")}, {}, {}},
        };
        kvbench::TRuns snapshotMs; // of a round, the slowest start of its three changes
        int run = 0;
        kvbench::Rounds(kvbench::kRuns, [&](const kvbench::TRound& r) {
            double slowestStart = 0;
            for (size_t c = 0; c < std::size(figures); ++c) {
                Figure& f = figures[c];
                double startMs = 0;
                double worker = 0, reference = 0;
                {
                    auto connection = freshCopy(QStringLiteral("run.fdb"));
                    worker = r.Add(f.worker, RunWorker(connection.get(), r.WarmUp() ? warmUpGrid.get() : grid.get(),
                                                       f.settings, startMs));
                }
                slowestStart = std::max(slowestStart, startMs);
                {
                    auto connection = freshCopy(QStringLiteral("run.fdb"));
                    reference = r.Add(f.reference, RunReference(connection.get(), f.statements,
                                                                r.WarmUp() ? warmUpLines[c] : lines[c]));
                }
                std::fprintf(stderr, "run %d %s: worker %.2f s, TBatchSQL %.2f s, start %.1f ms\n", run, f.name, worker,
                             reference, startMs);
            }
            r.Add(snapshotMs, slowestStart);
            ++run;
        });
        for (const Figure& f : figures) {
            kvbench::Result(f.name, f.worker, "s");
            const std::string ratio = std::string(f.name).substr(0, std::string(f.name).size() - 2) + "_vs_tbatchsql_ratio";
            kvbench::Result(ratio.c_str(), kvbench::Ratio(f.worker, f.reference));
        }
        kvbench::Result("batch_snapshot_ms", snapshotMs, "ms");
        grid.reset();
        warmUpGrid.reset();
        TVTGridDataThread::WaitForAll(10000);
        kv::AppUser().SetConnection(nullptr);
        listed.reset();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "batch_change: %s\n", e.what());
        return 1;
    }
    kv::fb::ShutdownEngine();
    return 0;
}
