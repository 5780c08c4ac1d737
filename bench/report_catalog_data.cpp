// The catalog datasets of a report over 1,000 categories and 10,000 products: "qCategoryTree"
// opened and walked with "qProducts" reloaded per category, as a preparation does (no
// drawing), against the same product rows read in one query in the same order.

#include "app/config/appconst.h"
#include "app/data/ubatchsql.h"
#include "app/data/unativesqlfirebird.h"
#include "app/uattrsetup.h"
#include "bench/benchsupport.h"
#include "reports/frxdataset.h"
#include "reports/module/nativedataset.h"

#include <cstdio>

using namespace kv;
using namespace kv::report;

namespace {

constexpr int kCategories = 1000;
// Ten products for each category, as Fill deals them out in turn.
constexpr int kProducts = 10000;

void Fill(TNativeConnection* c)
{
    TBatchSQL batch(c);
    const int category = batch.AddStatement(
        QStringLiteral("insert into tdirectories (fid, fparent, forder, fname) values (:a, :b, :a, 'Раздел ' || :a)"));
    // Makes a tree of two levels: categories 1 to 50 are roots, and the other 950 go round them,
    // 19 to each. 51 goes under 1, 100 under 50 and 101 under 1 again. A parent always has the
    // lower number and is therefore added first.
    for (int id = 1; id <= kCategories; ++id)
        batch.AddExec2(category, QString::number(id), QString::number(id <= 50 ? 0 : 1 + (id - 51) % 50));
    batch.Flush(-1); // the products refer to them
    const int product = batch.AddStatement(
        QStringLiteral("insert into tproducts (fid, fiddirectories, fnumber, fname) values (:a, :b, 'N' || :a, "
                       "'Товар номер ' || :a)"));
    // Product 1000 goes to category 1000 and product 1001 to category 1 again, so neighbouring
    // numbers lie in different categories.
    for (int id = 1; id <= kProducts; ++id)
        batch.AddExec2(product, QString::number(id), QString::number(1 + (id - 1) % kCategories));
    batch.Flush(-1);
}

// The time includes registering the datasets, which are made anew for each walk.
double Walk(TNativeConnection* c, int* rows)
{
    QElapsedTimer timer;
    timer.start();
    TNativeDataList owned;
    TfrxDataSetList list;
    RegisterCatalogDataSets(c, QStringLiteral("bench.fr3"), owned, list);
    TfrxDataSet* tree = list.Find(QStringLiteral("qCategoryTree"));
    TfrxDataSet* products = list.Find(QStringLiteral("qProducts"));
    *rows = 0;
    tree->Open();
    for (tree->First(); !tree->Eof(); tree->Next()) {
        // Opened again at each step, because the rows depend on the category the tree stands on at
        // that moment.
        products->Open();
        for (products->First(); !products->Eof(); products->Next())
            *rows += products->GetValue(QStringLiteral("FNAME")).toString().isEmpty() ? 0 : 1;
    }
    return timer.nsecsElapsed() / 1e6;
}

// Reads the names with the same check as Walk, so both sides fetch the field for each row and
// their counts can be compared.
double FetchOnce(TNativeConnection* c, int* rows)
{
    QElapsedTimer timer;
    timer.start();
    TNativeDataSet ds(c);
    // the rows in the order the catalog lists them (the default sort field)
    ds.SQL() << BuildProductsSQL(c, QString()) << QStringLiteral("order by P.FNUMBER");
    ds.Open();
    *rows = 0;
    for (ds.First(); !ds.Eof(); ds.Next())
        *rows += ds.GetValue(QStringLiteral("FNAME")).toString().isEmpty() ? 0 : 1;
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    return kvbench::RunBenchmark(argc, argv, "report_catalog_data", [](int, QTemporaryDir& dir) {
        const QString path = kvbench::CopyTemplate(dir, QStringLiteral("data.fdb"));
        TNativeConnectionFirebird connection;
        connection.Params()[kParamDatabase] = path;
        connection.Connect();
        // The shared settings object needs the connection before Load can reach the database.
        AppConst().Connection = &connection;
        AppConst().Load(); // brings the copy to the current schema
        FreeAttrSetupList();
        Fill(&connection);
        int walked = 0, fetched = 0;
        const kvbench::TPairRuns runs =
            kvbench::Interleave([&] { return Walk(&connection, &walked); }, [&] { return FetchOnce(&connection, &fetched); });
        // Each call sets its counter back to zero, so these are the counts of the last walk and
        // the last fetch, not sums over the runs.
        if (walked != kProducts || fetched != kProducts)
            throw std::runtime_error("the walk did not reach every product");
        kvbench::Result("report_catalog_data_ms", runs.a, "ms");
        kvbench::Result("report_catalog_data_vs_fetch_ratio", runs.Ratio());
        // The connection is local to this function and ends with it; the shared settings object
        // must not keep its address.
        AppConst().Connection = nullptr;
    });
}
