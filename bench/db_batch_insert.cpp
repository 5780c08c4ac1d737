// Inserts 100,000 product-like rows through TBatchSQL (whole INSERT lines made by TBuildSQL,
// 120 to a block, as the price-list import sends them) and compares the time with isql-fb running the same
// EXECUTE BLOCK texts, each committed, on another fresh copy of the database. The tool's fixed
// cost (process start, engine start, attach) is measured with an empty script and taken off.

#include "app/data/ubatchsql.h"
#include "app/data/unativesqlfirebird.h"
#include "bench/benchsupport.h"


#include <algorithm>
#include <cstdio>

using namespace kv;

namespace {

// Answers the seconds taken; each block text goes to `script` when given.
double InsertRows(const QString& database, int rowCount, QByteArray* script)
{
    TNativeConnectionFirebird c;
    c.Params()[kParamDatabase] = database;
    c.Connect();
    QElapsedTimer timer;
    timer.start();
    {
        TBatchSQL batch(&c);
        if (script)
            batch.SetBlockObserver([script](const QByteArray& text) {
                script->append(text);
                script->append("^\nCOMMIT^\n");
            });
        // Whole statements each take one of the engine's 255 contexts of a block.
        batch.SetCountLimit(true);
        const int entry = batch.AddStatement(QStringLiteral("select 1 from rdb$database"));
        TBuildSQL build;
        for (int i = 1; i <= rowCount; ++i) {
            const QString n = QString::number(i);
            build.NewInsert(QStringLiteral("FID"), n);
            build.AddValue(QStringLiteral("FIDDIRECTORIES"), QStringLiteral("0"), false);
            build.AddValue(QStringLiteral("FNUMBER"), QStringLiteral("A") + n.rightJustified(9, u'0'));
            build.AddValue(QStringLiteral("FNAME"), QString::fromUtf8("Товар «%1» с названием d'Artagnan").arg(n));
            build.AddValue(QStringLiteral("FPRICE"), QString::number(i % 1000) + QStringLiteral(".50"), false);
            batch.AppendExec(entry, build.GetSQL(QStringLiteral("TPRODUCTS")) + u';');
        }
        batch.Flush(-1);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    auto q = CreateNativeQuery(&c);
    q->SetSQL(QStringLiteral("SELECT COUNT(*) FROM TPRODUCTS"));
    q->Open();
    if (q->GetFieldInteger(0) != rowCount)
        throw std::runtime_error("wrong number of rows inserted");
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    return kvbench::RunBenchmark(argc, argv, "db_batch_insert", [](int rowCount, QTemporaryDir& dir) {
        // The script is the block texts of our warm-up run; the tool's warm-up runs its first
        // tenth.
        QByteArray script = "SET TERM ^ ;\n";
        const QString scriptFile = dir.filePath(QStringLiteral("blocks.sql"));
        const QString warmUpFile = dir.filePath(QStringLiteral("warmup.sql"));
        const QString emptyFile = dir.filePath(QStringLiteral("empty.sql"));
        kvbench::WriteFile(emptyFile, "QUIT;\n");
        const QByteArray end = "SET TERM ; ^\nQUIT;\n";

        // Turns alternate, so a busy machine weighs on both sides alike.
        kvbench::TRuns ours, reference, full, fixed;
        kvbench::Rounds(kvbench::kRuns, [&](const kvbench::TRound& r) {
            r.Add(ours, InsertRows(kvbench::CopyTemplate(dir, QStringLiteral("ours.fdb")), rowCount,
                                   r.WarmUp() ? &script : nullptr));
            if (r.WarmUp()) {
                const QByteArray commit = "COMMIT^\n";
                const qsizetype tenth = script.indexOf(commit, script.size() / 10) + commit.size();
                kvbench::WriteFile(warmUpFile, script.left(tenth) + end);
                kvbench::WriteFile(scriptFile, script + end);
            }
            const QString database = kvbench::CopyTemplate(dir, QStringLiteral("isql.fdb"));
            const double start = r.Add(fixed, kvbench::RunIsql(database, emptyFile));
            const double all = r.Add(full, kvbench::RunIsql(database, r.WarmUp() ? warmUpFile : scriptFile));
            r.Add(reference, std::max(all - start, 1e-6));
        });
        kvbench::Result("batch_insert_rows_per_s", ours.Map([&](double s) { return rowCount / s; }), "rows/s");
        kvbench::Result("batch_insert_vs_isql_ratio", kvbench::Ratio(ours, reference));
        std::fprintf(stderr, "ours %.3f s, isql-fb %.3f s (%.3f s with %.3f s fixed cost), medians; script %lld bytes\n",
                     ours.Median(), reference.Median(), full.Median(), fixed.Median(),
                     static_cast<long long>(script.size()));
    });
}
