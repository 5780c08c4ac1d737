// The document journal over 100,000 orders spread over five years (20,000 a year): the year's
// journal opened until loaded, the whole journal without a period, the year's load against
// the same list read through the journal's list query alone, and the creation of one numbered document
// against one committed single-row INSERT. Arguments: documents (100,000), runs (5, the fewest). With
// DOC_JOURNAL_PLAIN set, the year is also fetched with the record's whole column list ordered
// by the database, to show what the engine's sort of the wide rows costs.

#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "app/clock.h"
#include "app/data/unativesqlfirebird.h"
#include "app/data/uvtgridviewport.h"
#include "app/uattrsetup.h"
#include "bench/benchsupport.h"
#include "controls/fbasechildform.h"
#include "documents/data/dateperiod.h"
#include "documents/data/documentdataclass.h"
#include "documents/journal/fformdocuments.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddatathread.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

constexpr int kCreates = 40; // a run

// The process's processor time in seconds, all threads: on a shared machine it shows what a
// change saves when the wall-clock figures wander with the other load.
double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

double gLastCpu = 0; // processor seconds of the last TimeLoad

// Seconds until the journal's grid has loaded, after `start` began the load.
double TimeLoad(kv::TfFormDocuments* journal, const std::function<void()>& start)
{
    QEventLoop waiting;
    QElapsedTimer timer;
    const double cpu = CpuSeconds();
    timer.start();
    start();
    TVTGrid* grid = journal->Grid();
    // The journal keeps its own handler of the load: the wait asks the grid whether it has loaded.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &waiting, [&] {
        if (!grid->DataThread() && grid->DataLoaded())
            waiting.quit();
    });
    tick.start(1);
    if (grid->DataThread() || !grid->DataLoaded())
        waiting.exec();
    grid->viewport()->repaint();
    const double seconds = timer.nsecsElapsed() / 1e9;
    gLastCpu = CpuSeconds() - cpu;
    return seconds;
}

// Seconds to read every row of the SQL through the query alone.
double FetchSeconds(kv::TNativeQuery& query, const QString& sql)
{
    QElapsedTimer timer;
    timer.start();
    query.SetSQL(sql);
    query.Open();
    const int count = query.GetFieldCount();
    std::vector<kv::TFieldKind> kinds;
    for (int i = 0; i < count; ++i)
        kinds.push_back(query.GetFieldKind(i));
    long long checksum = 0;
    while (!query.Eof()) {
        for (int i = 0; i < count; ++i) {
            if (kinds[i] == kv::fkInteger)
                checksum += query.GetFieldInteger(i);
            else if (kinds[i] == kv::fkText)
                checksum += query.GetFieldString(i).size();
            else
                checksum += static_cast<long long>(query.GetFieldFloat(i));
        }
        query.Next();
    }
    return checksum == -1 ? 0 : timer.nsecsElapsed() / 1e9;
}

std::unique_ptr<kv::TNativeQuery> PathQuery(const QString& path)
{
    auto query = std::make_unique<kv::TNativeQueryFirebird>();
    query->Params()[kv::kParamDatabase] = path;
    return query;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "C");
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : kvbench::kRuns;
    try {
        QTemporaryDir dir;
        if (qEnvironmentVariableIsSet("DOC_JOURNAL_KEEP")) { // to look into the database
            dir.setAutoRemove(false);
            std::fprintf(stderr, "database in %s\n", dir.path().toUtf8().constData());
        }
        kv::SetFixedNow(QDateTime(QDate(2026, 6, 15), QTime(12, 0)));
        kv::TNativeConnectionFirebird conn;
        const QString path = kvbench::OpenUpgradedCopy(dir, conn);
        {
            auto q = kv::CreateNativeQuery(&conn);
            q->SetSQL(QStringLiteral(
                          "EXECUTE BLOCK AS DECLARE I INTEGER = 1; DECLARE D DATE; BEGIN WHILE (I <= %1) DO BEGIN "
                          "D = DATEADD(MOD(I, 1825) DAY TO DATE '2022-01-01'); "
                          "INSERT INTO TADM_ORDER (FID, FIDADM_DOCTYPE, FNUMBERINT, FNUMBER, FCREATEDATE, FRECEIVEDATE, "
                          "FRECEIVETIME, FTITLE, FQTY, FAMOUNT, FSHIPADDR) VALUES (:I, 0, :I, LPAD(:I, 9, '0'), :D, :D, "
                          "TIME '10:00:00', 'Заказ с сайта ' || :I, MOD(:I, 7) + 1, MOD(:I, 1000) * 10.5, "
                          "'г. Тверь, ул. Мира, ' || MOD(:I, 300)); I = I + 1; END END")
                          .arg(rows));
            q->ExecSQL();
        }
        {
            auto q = kv::CreateNativeQuery(&conn);
            q->SetSQL(QStringLiteral("ALTER SEQUENCE TADM_ORDER RESTART WITH %1").arg(rows + 1));
            q->ExecSQL();
        }
        kv::AppUser().SetConnection(&conn);
        kv::VTGridViewports().LoadFromDatabase(&conn);

        // Each run opens a fresh journal of the year.
        kvbench::TRuns year, all, fetch, yearCpu, allCpu;
        QString yearSql;
        int yearRows = 0, allRows = 0;
        kvbench::Rounds(runs, [&](const kvbench::TRound& r) {
            kv::TChildDoc* doc = kv::NewChildDoc(0);
            auto* journal = new kv::TfFormDocuments(doc, &conn);
            doc->resize(1200, 800);
            doc->show();
            // The first load (no stored period here) is left to finish; the pause a grid
            // makes before opening its query is not counted.
            TimeLoad(journal, [&] { journal->InitForm(0); });
            journal->Grid()->SetDelayOpen(false);
            journal->DatePeriod()->SetBeginMode(kv::pmYear);
            journal->DatePeriod()->SetEndMode(kv::pmYear);
            r.Add(year, TimeLoad(journal, [&] { journal->Reload(-1); }) * 1000);
            r.Add(yearCpu, gLastCpu * 1000);
            yearRows = journal->Grid()->RowCount();
            yearSql = journal->BuildListSQL();
            // The year's list read alone right after the window's load of it.
            r.Add(fetch, FetchSeconds(*journal->CreateListQuery(), yearSql) * 1000);
            journal->DatePeriod()->SetBeginMode(kv::pmUnlimited);
            journal->DatePeriod()->SetEndMode(kv::pmUnlimited);
            r.Add(all, TimeLoad(journal, [&] { journal->Reload(-1); }) * 1000);
            r.Add(allCpu, gLastCpu * 1000);
            allRows = journal->Grid()->RowCount();
            delete doc;
            TVTGridDataThread::WaitForAll(10000);
            app.processEvents();
        });
        std::fprintf(stderr, "year rows %d, all rows %d; processor time (median) year %.1f ms, all %.1f ms\n",
                     yearRows, allRows, yearCpu.Median(), allCpu.Median());
        if (qEnvironmentVariableIsSet("DOC_JOURNAL_PLAIN"))
            std::fprintf(stderr, "the year's SQL: %s\n", yearSql.toUtf8().constData());
        if (qEnvironmentVariableIsSet("DOC_JOURNAL_PLAIN"))
            std::fprintf(stderr, "fetch of whole records ordered by the database %.3f s\n",
                         FetchSeconds(*PathQuery(path), kv::BuildDocumentSelectSQL(&conn, 0)
                                                + yearSql.mid(yearSql.indexOf(QStringLiteral(" where (O.FIDADM")))
                                                + QStringLiteral(" ORDER BY O.FCREATEDATE, O.FID")));
        kvbench::Result("doc_journal_year_ms", year, "ms");
        kvbench::Result("doc_journal_all_ms", all, "ms");
        kvbench::Result("doc_journal_vs_fetch_ratio", kvbench::Ratio(year, fetch));

        // Creating a document against one committed single-row insert, 40 of each a run.
        int inserted = 0;
        const kvbench::TPairRuns creates = kvbench::Interleave(
            [&] {
                return kvbench::Seconds([&] {
                    for (int i = 0; i < kCreates; ++i) {
                        kv::TDocumentDataClass doc;
                        doc.CreateDocument(&conn, 1, false);
                    }
                }) * 1000 / kCreates;
            },
            [&] {
                return kvbench::Seconds([&] {
                    for (int i = 0; i < kCreates; ++i, ++inserted) {
                        auto q = kv::CreateNativeQuery(&conn);
                        q->SetSQL(QStringLiteral("insert into tadm_order (fid, fidadm_doctype, fnumberint, fnumber, "
                                                 "fcreatedate) values (:fid, 2, :n, :s, :d)"));
                        q->SetParamIntegerByName(QStringLiteral("fid"), conn.GetNextValue(QStringLiteral("TADM_ORDER")));
                        q->SetParamIntegerByName(QStringLiteral("n"), inserted + 1);
                        q->SetParamStringByName(QStringLiteral("s"), QString::number(inserted + 1));
                        q->SetParamFloatByName(QStringLiteral("d"), 46000);
                        q->ExecSQL();
                    }
                }) * 1000 / kCreates;
            },
            runs);
        kvbench::Result("doc_create_ms", creates.a, "ms");
        kvbench::Result("doc_create_commit_ratio", creates.Ratio());
        kv::AppUser().SetConnection(nullptr);
        conn.Disconnect();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "doc_journal: %s\n", e.what());
        return 1;
    }
    kv::fb::ShutdownEngine();
    return 0;
}
