// The conversion of older attribute texts on 100,000 products and 100,000 order lines,
// against TBatchSQL writing the same converted texts on another copy of the same data.

#include "app/data/ubatchsql.h"
#include "app/data/unativesqlfirebird.h"
#include "bench/benchsupport.h"
#include "catalog/data/legacyvalues.h"

#include <algorithm>
#include <cstdio>

using namespace kv;

namespace {

// Builds the text from the row number alone, so BatchWrite can make the same text again without
// reading the database. For i = 100 the values are "Красный 100", 3 (100 % 97) and 9.5 (100 % 13,
// then the literal ".5"). The "%" in "Хлопок, 100%" has no digit after it, so arg() leaves it in
// place.
QString OlderText(int i)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<ATTRLIST>\r\n"
                          "  <ATTR ID=\"12\">Красный %1</ATTR>\r\n  <ATTR ID=\"40\">%2</ATTR>\r\n"
                          "  <ATTR ID=\"41\">%3.5</ATTR>\r\n  <ATTR ID=\"42\">Хлопок, 100%</ATTR>\r\n</ATTRLIST>")
        .arg(i)
        .arg(i % 97)
        .arg(i % 13);
}

// Gives both tables the FIDs 1 to rowCount, with the same text under the same FID; BatchWrite
// relies on both when it indexes its texts by FID.
void Fill(const QString& database, int rowCount)
{
    TNativeConnectionFirebird c;
    c.Params()[kParamDatabase] = database;
    c.Connect();
    auto q = CreateNativeQuery(&c);
    // Every order line below refers to order 1, so this row goes in first.
    q->SetSQL(QStringLiteral("insert into tadm_order (fid) values (1)"));
    q->ExecSQL();
    TBatchSQL batch(&c);
    const int products = batch.AddStatement(QStringLiteral("insert into tproducts (fid, fattrlistxml) values (:a, :b)"));
    const int lines = batch.AddStatement(
        QStringLiteral("insert into tadm_orderproducts (fid, fidadm_order, fattrlistxml) values (:a, 1, :b)"));
    for (int i = 1; i <= rowCount; ++i) {
        batch.AddExec2(products, QString::number(i), OlderText(i));
        batch.AddExec2(lines, QString::number(i), OlderText(i));
    }
    batch.Flush(-1);
}

// Sets the database before connecting, and returns the address of the caller's own object, which
// stays the caller's to keep alive.
TNativeConnectionFirebird* Open(TNativeConnectionFirebird& c, const QString& database)
{
    c.Params()[kParamDatabase] = database;
    c.Connect();
    return &c;
}

// Times the conversion of both tables, with the connection opened before the clock starts.
double Convert(const QString& database)
{
    TNativeConnectionFirebird c;
    Open(c, database);
    QElapsedTimer timer;
    timer.start();
    int converted = 0;
    // The names go into the SQL unquoted, and Firebird ignores the case of such names.
    for (const char* table : {"tproducts", "TADM_ORDERPRODUCTS"}) {
        const QString t = QString::fromLatin1(table);
        const TLegacyConversionResult r = ConvertAttrListXml(
            &c, QStringLiteral("select P.FID, P.FATTRLISTXML  from ") + t + QStringLiteral(" P "),
            QStringLiteral("update ") + t + QStringLiteral(" set FATTRLISTXML=:FATTRLISTXML  where FID=:FID "));
        // A failed row ends the benchmark, so no time is reported for a partial conversion.
        if (!r.failedIds.isEmpty())
            throw std::runtime_error("rows failed");
        converted += r.converted;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::fprintf(stderr, "converted %d rows\n", converted);
    return seconds;
}

// Converts the texts before the clock starts, so the result covers the writes without the parsing.
// One list serves both tables.
double BatchWrite(const QString& database, int rowCount)
{
    std::vector<QString> texts;
    texts.reserve(size_t(rowCount));
    for (int i = 1; i <= rowCount; ++i) {
        QString text;
        LegacyAttrXmlToAttrList(OlderText(i), text);
        texts.push_back(text);
    }
    TNativeConnectionFirebird c;
    Open(c, database);
    QElapsedTimer timer;
    timer.start();
    {
        // The block destroys the batch before the time is read, so its clean-up counts too.
        TBatchSQL batch(&c);
        // Here :a is the text and :b the FID, the reverse of the inserts in Fill, so the AddExec2
        // arguments are swapped as well.
        const int products = batch.AddStatement(QStringLiteral("update tproducts set FATTRLISTXML=:a where FID=:b"));
        const int lines =
            batch.AddStatement(QStringLiteral("update TADM_ORDERPRODUCTS set FATTRLISTXML=:a where FID=:b"));
        for (int i = 1; i <= rowCount; ++i)
            batch.AddExec2(products, texts[size_t(i - 1)], QString::number(i));
        batch.Flush(products);
        for (int i = 1; i <= rowCount; ++i)
            batch.AddExec2(lines, texts[size_t(i - 1)], QString::number(i));
        batch.Flush(-1);
    }
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    return kvbench::RunBenchmark(argc, argv, "legacy_convert", [](int rowCount, QTemporaryDir& dir) {
        const QString filled = kvbench::CopyTemplate(dir, QStringLiteral("filled.fdb"));
        Fill(filled, rowCount);
        // The warm-up round converts a tenth of the rows, filled into a database of its own.
        const QString warmUpFilled = kvbench::CopyTemplate(dir, QStringLiteral("warmup.fdb"));
        // The size comes from the same TRound rule as r.Size() in the warm-up round, so BatchWrite
        // addresses just the rows filled here.
        Fill(warmUpFilled, kvbench::TRound(true).Size(rowCount));
        auto copyFilled = [&](const QString& from, const QString& name) {
            const QString path = dir.filePath(name);
            // QFile::copy does not overwrite, and each round uses the same two names again.
            QFile::remove(path);
            if (!QFile::copy(from, path))
                throw std::runtime_error("cannot copy the filled database");
            return path;
        };
        kvbench::TPairRuns runs;
        kvbench::Rounds(kvbench::kRuns, [&](const kvbench::TRound& r) {
            const QString& from = r.WarmUp() ? warmUpFilled : filled;
            // Both sides start from a new copy of the older texts; a database already converted
            // would leave the next round different work.
            r.Add(runs.a, Convert(copyFilled(from, QStringLiteral("ours.fdb"))));
            r.Add(runs.b, BatchWrite(copyFilled(from, QStringLiteral("batch.fdb")), r.Size(rowCount)));
        });
        // Two tables of rowCount rows are converted per run: 100,000 rows in 8 s would give 25,000
        // rows/s.
        kvbench::Result("legacy_convert_rows_per_s", runs.a.Map([&](double s) { return 2.0 * rowCount / s; }), "rows/s");
        kvbench::Result("legacy_convert_vs_batch_ratio", runs.Ratio());
        std::fprintf(stderr, "conversion %.2f s, batch writes %.2f s (medians)\n", runs.a.Median(), runs.b.Median());
    });
}
