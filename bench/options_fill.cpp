// Fills a product's options from a 1,000-item option string (500 singles of 5 kinds and 500
// combinations of a two-kind set) on a product without options, then with the same string
// again, and compares the first fill with the same option, value and link rows inserted
// through TBatchSQL. A 5-item fill of a product without options is compared with one
// committed statement, and so are the rows that fill wrote, inserted for another product by
// one committed block without any read or key statement: what the database alone asks of
// those rows.

#include "app/data/ubatchsql.h"
#include "app/data/unativesqlfirebird.h"
#include "bench/benchsupport.h"
#include "catalog/data/uoptionsdata.h"

#include <algorithm>

using namespace kv;

namespace {

using kvbench::Exec;

// Products without options that take the 5-item fill.
constexpr int kSmallFills = 5;

QString OptionString()
{
    QStringList items;
    for (int kind = 1; kind <= 5; ++kind) {
        QStringList values;
        for (int i = 0; i < 100; ++i)
            values << QStringLiteral("v%1_%2[%3]").arg(kind).arg(i).arg(i + 10);
        items << QStringLiteral("Вид %1: ").arg(kind) + values.join(u',');
    }
    QStringList pairs;
    for (int i = 0; i < 500; ++i)
        pairs << QStringLiteral("a%1/b%2[%3]").arg(i % 25).arg(i / 25).arg(i);
    items << QStringLiteral("Набор: ") + pairs.join(u',');
    return items.join(QStringLiteral("; "));
}

// The option and link rows the fill made for `from` as literal INSERT lines for `to`, their keys
// moved by `shift`; with `values`, every option value too (and the links point at the copies).
QStringList SameRows(TNativeConnection& c, int from, int to, int shift, bool values)
{
    QStringList lines;
    auto q = CreateNativeQuery(&c);
    q->SetSQL(QStringLiteral("select fid, fidoptions_type, fname, fprice, fstate from tprod_options "
                             "where fidproduct = %1 order by fid")
                  .arg(from));
    q->Open();
    while (!q->Eof()) {
        lines << QStringLiteral("insert into tprod_options (fid,fidproduct,fname,fprice,fstate,forder,fimageindex,"
                                "fviewformat,fidoptions_type) values (%1,%2,%3,%4,%5,0,69,'',%6);")
                     .arg(q->GetFieldInteger(0) + shift)
                     .arg(to)
                     .arg(QuoteSQLText(q->GetFieldString(2), true), q->GetFieldString(3))
                     .arg(q->GetFieldInteger(4))
                     .arg(q->GetFieldInteger(1));
        q->Next();
    }
    q->Close();
    if (values) {
        q->SetSQL(QStringLiteral("select fid, fidoptions_type, fnumber, fname from tprod_options_value"));
        q->Open();
        while (!q->Eof()) {
            lines << QStringLiteral("insert into tprod_options_value (fid,fidoptions_type,fnumber,fname) values "
                                    "(%1,%2,%3,%4);")
                         .arg(q->GetFieldInteger(0) + shift)
                         .arg(q->GetFieldInteger(1))
                         .arg(QuoteSQLText(q->GetFieldString(2), true), QuoteSQLText(q->GetFieldString(3), true));
            q->Next();
        }
        q->Close();
    }
    q->SetSQL(QStringLiteral("select fidrelated_options, fidprod_options, fidoptions_value from trelated_options_value "
                             "where fidproduct = %1")
                  .arg(from));
    q->Open();
    while (!q->Eof()) {
        lines << QStringLiteral("insert into trelated_options_value (fidproduct,fidrelated_options,fidprod_options,"
                                "fidoptions_value) values (%1,%2,%3,%4);")
                     .arg(to)
                     .arg(q->GetFieldInteger(0))
                     .arg(q->GetFieldInteger(1) + shift)
                     .arg(q->GetFieldInteger(2) + (values ? shift : 0));
        q->Next();
    }
    q->Close();
    return lines;
}

// The rows the fill made for product 1, inserted for product 2 through TBatchSQL.
double BatchSameRows(TNativeConnection& c)
{
    const QStringList lines = SameRows(c, 1, 2, 100000, true);
    return kvbench::Seconds([&] {
        TBatchSQL batch(&c);
        batch.SetCountLimit(true);
        const int entry = batch.AddStatement(QStringLiteral("select 1 from rdb$database"));
        for (const QString& line : lines)
            batch.AppendExec(entry, line);
        batch.Flush(-1);
    });
}

// The option and link rows of `from` inserted for `to` by one committed EXECUTE BLOCK.
double CommitSameRows(TNativeConnection& c, int from, int to)
{
    const QStringList lines = SameRows(c, from, to, 1000000, false);
    const QString block = QStringLiteral("EXECUTE BLOCK AS BEGIN\n") + lines.join(u'\n') + QStringLiteral("\nEND");
    return kvbench::Seconds([&] { Exec(c, block); });
}

} // namespace

int main(int argc, char** argv)
{
    return kvbench::RunBenchmark(argc, argv, "options_fill", [](int, QTemporaryDir& dir) {
        kvbench::TRuns fill, refill, batch, small, commit, rows;
        const QString text = OptionString();
        // Each round on a fresh database.
        kvbench::Rounds(kvbench::kRuns, [&](const kvbench::TRound& r) {
            TNativeConnectionFirebird c;
            c.Params()[kParamDatabase] = kvbench::CopyTemplate(dir, QStringLiteral("options.fdb"));
            c.Connect();
            Exec(c, QStringLiteral("insert into tdirectories (fid, fparent, fname) values (1, 0, 'A')"));
            for (int p = 1; p <= 2 + 2 * kSmallFills; ++p)
                Exec(c, QStringLiteral("insert into tproducts (fid, fiddirectories, fnumber, fname) values "
                                       "(%1, 1, '%1', 'P%1')")
                            .arg(p));
            for (int kind = 1; kind <= 7; ++kind)
                Exec(c, QStringLiteral("insert into tprod_options_type (fid, fname, forder) values (%1, 'Вид %1', %1)")
                            .arg(kind));
            Exec(c, QStringLiteral("insert into trelated_options (fid, fname) values (1, 'Набор')"));
            Exec(c, QStringLiteral("insert into trelated_options_type (fidrelated_options, fidoptions_type, forder) "
                                   "values (1, 6, 1)"));
            Exec(c, QStringLiteral("insert into trelated_options_type (fidrelated_options, fidoptions_type, forder) "
                                   "values (1, 7, 2)"));
            Exec(c, QStringLiteral("alter sequence tprod_options_type restart with 10"));

            TOptionsEdit model(&c);
            model.SetProductID(1);
            r.Add(fill, kvbench::Seconds([&] { model.AddOptionsFromString(text, 1, 1, true); }));
            r.Add(refill, kvbench::Seconds([&] { model.AddOptionsFromString(text, 1, 1, true); }));
            r.Add(batch, BatchSameRows(c));

            // Both sides wait on the disk: of a round, the median of several of each.
            std::vector<double> smallRuns, commitRuns, rowsRuns;
            for (int p = 3; p < 3 + kSmallFills; ++p) {
                model.SetProductID(p);
                smallRuns.push_back(kvbench::Seconds([&] {
                    model.AddOptionsFromString(QStringLiteral("Вид 1: s1,s2,s3; Набор: a1/b1, a2/b2"), 1, 1, true);
                }));
                commitRuns.push_back(kvbench::Seconds([&] {
                    Exec(c, QStringLiteral("update tproducts set fprice = fprice + 1 where fid = 3"));
                }));
            }
            // Apart from the loop above, so that its two sides run as they always did.
            for (int p = 3; p < 3 + kSmallFills; ++p)
                rowsRuns.push_back(CommitSameRows(c, p, p + kSmallFills));
            r.Add(small, kvbench::TRuns(smallRuns).Median());
            r.Add(commit, kvbench::TRuns(commitRuns).Median());
            r.Add(rows, kvbench::TRuns(rowsRuns).Median());
        });
        std::fprintf(stderr,
                     "fill %.1f ms, refill %.1f ms, batch %.1f ms, small fill %.2f ms, commit %.2f ms, "
                     "same rows committed %.2f ms (medians)\n",
                     fill.Median() * 1000, refill.Median() * 1000, batch.Median() * 1000, small.Median() * 1000,
                     commit.Median() * 1000, rows.Median() * 1000);
        const auto ms = [](double seconds) { return seconds * 1000; };
        kvbench::Result("options_fill_ms", fill.Map(ms), "ms");
        kvbench::Result("options_refill_ms", refill.Map(ms), "ms");
        kvbench::Result("options_fill_vs_batch_ratio", kvbench::Ratio(fill, batch));
        kvbench::Result("options_small_fill_vs_commit_ratio", kvbench::Ratio(small, commit));
        // Not a goal: how far below the fill the database itself allows.
        kvbench::Result("options_small_rows_vs_commit_ratio", kvbench::Ratio(rows, commit));
    });
}
