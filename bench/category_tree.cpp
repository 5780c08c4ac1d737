// The category tree source on 10,000 categories with paths, against the same SELECT fetched
// alone through a query (every column read as the source reads it), and 100,000 look-ups of
// three-level paths that all exist.

#include "app/data/ubatchsql.h"
#include "app/data/unativesqlfirebird.h"
#include "bench/benchsupport.h"
#include "catalog/data/ucategorysql.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

using namespace kv;

namespace {

constexpr int kTop = 20;
constexpr int kMid = 20; // per top category; the rest are leaves under the middle level

void FillCategories(TNativeConnection* c, int count)
{
    // The fixed seed gives the same tree on each run, so figures can be compared between runs.
    QRandomGenerator random(104);
    TBatchSQL batch(c);
    // The id also serves as the sort order and the number in the name, so names are unique.
    const int entry = batch.AddStatement(
        QStringLiteral("insert into tdirectories (fid, fparent, forder, fname) values (:a, :b, :a, 'Раздел ' || :a)"));
    for (int id = 1; id <= count; ++id) {
        int parent = 0;
        // Ids 1 to 20 are top categories with parent 0. Ids 21 to 420 are the middle level, 20 in
        // a row per parent: 21 to 40 go under 1, 401 to 420 under 20. The rest draw a parent from
        // 21 to 420, as bounded excludes its upper limit. A parent's id is thus lower than its
        // children's, and it is queued before them.
        if (id > kTop && id <= kTop + kTop * kMid)
            parent = 1 + (id - kTop - 1) / kMid;
        else if (id > kTop + kTop * kMid)
            parent = kTop + 1 + int(random.bounded(kTop * kMid));
        batch.AddExec2(entry, QString::number(id), QString::number(parent));
    }
    batch.Flush(-1);
}

// Returns seconds, as LoadTree does; main multiplies by 1000 for printing.
double FetchAlone(TNativeConnection* c, const QString& sql)
{
    QElapsedTimer timer;
    timer.start();
    auto q = CreateNativeQuery(c);
    q->SetSQL(sql);
    q->Open();
    const qint64 sink = kvbench::ReadEveryField(*q);
    q->Close();
    if (sink == 42)
        std::fprintf(stderr, " ");
    return timer.nsecsElapsed() / 1e9;
}

double LoadTree(TNativeConnection* c, int expected)
{
    QElapsedTimer timer;
    timer.start();
    TNativeQueryCategoryTree tree(c);
    tree.WithPathNames = true;
    tree.Open();
    int rows = 0;
    while (!tree.Eof()) {
        // Counting only rows with a path makes the check below catch a missing path as well as a
        // missing row, and reading it is part of the timed work.
        rows += tree.GetFieldString(tree.IndexPathName).isEmpty() ? 0 : 1;
        tree.Next();
    }
    tree.Close();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (rows != expected)
        throw std::runtime_error("wrong number of tree rows");
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    return kvbench::RunBenchmark(argc, argv, "category_tree", [](int, QTemporaryDir& dir) {
        const int count = 10000;
        TNativeConnectionFirebird c;
        c.Params()[kParamDatabase] = kvbench::CopyTemplate(dir, QStringLiteral("tree.fdb"));
        c.Connect();
        FillCategories(&c, count);

        // Never opened: it only supplies the SQL, with the same WithPathNames setting as LoadTree,
        // so both sides run the same SELECT.
        TNativeQueryCategoryTree probe(&c);
        probe.WithPathNames = true;
        const QString sql = probe.BuildSQL();
        const kvbench::TPairRuns runs =
            kvbench::Interleave([&] { return LoadTree(&c, count); }, [&] { return FetchAlone(&c, sql); });
        kvbench::Result("category_tree_vs_fetch_ratio", runs.Ratio());
        std::fprintf(stderr, "tree %.1f ms, fetch alone %.1f ms (medians)\n", runs.a.Median() * 1000,
                     runs.b.Median() * 1000);

        // Paths of existing leaves: top \ middle \ leaf.
        TNativeQueryCategoryTree source(&c);
        source.WithPathNames = true;
        source.Open();
        QStringList paths;
        // Level 3 holds the leaves, ids 421 to 10,000, which gives 9,580 paths. The look-ups go
        // through them ten times and then repeat the first 4,200.
        for (const auto& row : source.Rows)
            if (row->GetAsInteger(source.IndexLevel) == 3)
                paths << row->GetAsString(source.IndexPathName);
        constexpr int kLookups = 100000;
        const kvbench::TRuns perSecond = kvbench::Repeat([&] {
            QElapsedTimer timer;
            timer.start();
            qint64 sum = 0;
            for (int i = 0; i < kLookups; ++i)
                sum += source.FindOrCreateCategoryPath(paths[i % paths.size()], 0, u'\\');
            const double seconds = timer.nsecsElapsed() / 1e9;
            // The call creates a path it can't find, so an unchanged record count shows that each
            // one was found. Testing the sum also keeps the results in use.
            if (source.GetRecordCount() != count || sum == 0)
                throw std::runtime_error("a path was created");
            // Each path has three parts: 100,000 look-ups in 0.5 s would give 600,000 parts per
            // second.
            return 3.0 * kLookups / seconds;
        });
        kvbench::Result("category_path_parts_per_s", perSecond, "parts/s");
    });
}
