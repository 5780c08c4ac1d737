// Reads 100,000 rows of ten mixed columns through TNativeQuery into row values, the way a grid
// loads, and compares the time with isql-fb reading the same query to /dev/null.
// The tool's fixed cost (process start, engine start, attach) is measured with a one-row query
// and taken off its figure, so both sides count the query and its rows only.

#include "app/data/unativesqlfirebird.h"
#include "bench/benchsupport.h"

#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kv;

namespace {

const char* const kQuery =
    "SELECT ID, FNUMBER, FNAME, FPRICE, FQTY, FDATE, FTS, FSTATE, FBIG, FNOTE FROM TBENCH";

using kvbench::Exec;

// One read of the whole result into typed row values; answers the number of rows.
size_t ReadAll(const QString& database)
{
    TNativeConnectionFirebird c;
    c.Params()[kParamDatabase] = database;
    c.Connect();
    auto q = CreateNativeQuery(&c);
    q->SetSQL(QString::fromLatin1(kQuery));
    q->Open();
    const int count = q->GetFieldCount();
    std::vector<TFieldKind> kinds;
    for (int i = 0; i < count; ++i)
        kinds.push_back(q->GetFieldKind(i));
    std::vector<std::vector<QVariant>> rows;
    while (!q->Eof()) {
        std::vector<QVariant> row(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            switch (kinds[static_cast<size_t>(i)]) {
            case fkInteger: row[static_cast<size_t>(i)] = q->GetFieldInteger(i); break;
            case fkFloat:
            case fkDateTime: row[static_cast<size_t>(i)] = q->GetFieldFloat(i); break;
            default: row[static_cast<size_t>(i)] = q->GetFieldString(i); break;
            }
        }
        rows.push_back(std::move(row));
        q->Next();
    }
    q->Close();
    return rows.size();
}

} // namespace

int main(int argc, char** argv)
{
    return kvbench::RunBenchmark(argc, argv, "db_fetch", [](int rowCount, QTemporaryDir& dir) {
        const QString database = kvbench::CopyTemplate(dir, QStringLiteral("fetch.fdb"));
        {
            TNativeConnectionFirebird c;
            c.Params()[kParamDatabase] = database;
            c.Connect();
            Exec(c, "CREATE TABLE TBENCH (ID INTEGER NOT NULL PRIMARY KEY, FNUMBER VARCHAR(20), "
                    "FNAME VARCHAR(200), FPRICE NUMERIC(15,2), FQTY DOUBLE PRECISION, FDATE DATE, "
                    "FTS TIMESTAMP, FSTATE SMALLINT, FBIG BIGINT, FNOTE VARCHAR(100))");
            Exec(c, QString::fromUtf8(
                        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < %1) DO BEGIN I = I + 1; "
                        "INSERT INTO TBENCH VALUES (:I, 'A' || LPAD(:I, 9, '0'), "
                        "'Товар номер ' || :I || ' с достаточно длинным названием', :I * 1.25, :I / 7.0, "
                        "DATEADD(MOD(:I, 3650) DAY TO DATE '2015-01-01'), "
                        "DATEADD(:I SECOND TO TIMESTAMP '2020-01-01 08:00:00'), MOD(:I, 5), "
                        ":I * 100000, IIF(MOD(:I, 4) = 0, NULL, 'заметка ' || :I)); END END")
                        .arg(rowCount));
        }

        const QString query = dir.filePath(QStringLiteral("query.sql"));
        const QString baseline = dir.filePath(QStringLiteral("baseline.sql"));
        kvbench::WriteFile(query, QByteArray(kQuery) + ";\nQUIT;\n");
        kvbench::WriteFile(baseline, "SELECT 1 FROM RDB$DATABASE;\nQUIT;\n");

        // Turns alternate, so a busy machine weighs on both sides alike.
        kvbench::TRuns ours, reference, full, fixed;
        kvbench::Rounds(kvbench::kRuns, [&](const kvbench::TRound& r) {
            QElapsedTimer timer;
            timer.start();
            const size_t rows = ReadAll(database);
            r.Add(ours, timer.nsecsElapsed() / 1e9);
            if (rows != static_cast<size_t>(rowCount))
                throw std::runtime_error("wrong number of rows read");
            const double all = r.Add(full, kvbench::RunIsql(database, query));
            const double start = r.Add(fixed, kvbench::RunIsql(database, baseline));
            r.Add(reference, std::max(all - start, 1e-6));
        });
        kvbench::Result("db_fetch_rows_per_s", ours.Map([&](double s) { return rowCount / s; }), "rows/s");
        kvbench::Result("db_fetch_vs_isql_ratio", kvbench::Ratio(ours, reference));
        std::fprintf(stderr, "ours %.3f s, isql-fb %.3f s (%.3f s with %.3f s fixed cost), medians\n", ours.Median(),
                     reference.Median(), full.Median(), fixed.Median());
    });
}
