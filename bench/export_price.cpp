// The price-file export: 100,000 products in 1,000 categories written to XLSX with binding
// cells, against TSpreadSheetRW writing the same cells alone; then with the options column and
// one related-products column (two of each per product).

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "plugins/api/uprofilexml.h"
#include "app/sheet/uspreadsheet.h"
#include "app/threadcommand.h"
#include "app/uattrsetup.h"
#include "bench/benchsupport.h"
#include "importexport/export/exportcatalogthread.h"

#include <QElapsedTimer>

namespace {

// Runs one statement through its own short-lived query; Fill builds all its data with it, one
// server-side block per table group, so no row crosses the client one at a time.
void Exec(kv::TNativeConnection& connection, const QString& sql)
{
    kv::TNativeQueryFirebird q(&connection);
    // The blocks use :i as their own loop variable; with parameter checking on, it could be taken
    // for a query parameter to bind.
    q.SetParamCheck(false);
    q.SetSQL(sql);
    q.ExecSQL();
}

// Ids are computed rather than read back, so the blocks must agree: categories are 100 to 1099,
// products 1 to `products`, and the options of product p are 2p - 1 and 2p.
void Fill(kv::TNativeConnection& connection, int products)
{
    const int categories = 1000;
    Exec(connection, QStringLiteral("execute block as declare i int = 0; begin while (i < %1) do begin "
                                    "insert into tdirectories (fid, fparent, fname, forder) values "
                                    "(:i + 100, 0, 'Раздел ' || :i, :i); i = i + 1; end end")
                         .arg(categories));
    // For i = 1234 this gives id 1235, number '001234', fstate 34 - 5 = 29 and category 100 + 234
    // = 334. Over all rows fstate runs from -5 to 44, and the quotes put inside each name reach
    // the exported text.
    Exec(connection, QStringLiteral("execute block as declare i int = 0; begin while (i < %1) do begin "
                                    "insert into tproducts (fid, fnumber, fname, fprice, fstate, fiddirectories) values "
                                    "(:i + 1, lpad(:i, 6, '0'), 'Товар \"' || :i || '\" кабель', 100 + :i / 7.0, "
                                    "mod(:i, 50) - 5, 100 + mod(:i, %2)); i = i + 1; end end")
                         .arg(products)
                         .arg(categories));
    // Both options of every product below refer to this type by its id 1.
    Exec(connection, "insert into tprod_options_type (fid, fname) values (1, 'Цвет')");
    // The related ids form a ring, so they always name existing products: with 100,000 products,
    // product 1 gets 2 and 3, and the last gets 1 and 2. Fewer than three products would relate
    // some product to itself. The single arg call replaces every %1.
    Exec(connection, QStringLiteral("execute block as declare i int = 0; begin while (i < %1) do begin "
                                    "insert into tprod_options (fid, fidproduct, fidoptions_type, fname, fprice) values "
                                    "(2 * :i + 1, :i + 1, 1, 'красный', 0); "
                                    "insert into tprod_options (fid, fidproduct, fidoptions_type, fname, fprice) values "
                                    "(2 * :i + 2, :i + 1, 1, 'синий', 10.5); "
                                    "insert into ttyingproducts (fidproduct, fidtyingproduct, ftype) values "
                                    "(:i + 1, mod(:i + 1, %1) + 1, 0); "
                                    "insert into ttyingproducts (fidproduct, fidtyingproduct, ftype) values "
                                    "(:i + 1, mod(:i + 2, %1) + 1, 0); i = i + 1; end end")
                         .arg(products));
}

// Seconds of one export run of the profile.
double Export(kv::TNativeConnection& connection, const QString& profiles)
{
    kv::TExportCatalogThread worker(&connection, 0, profiles);
    QString error;
    // Keeps the latest error text and ignores other progress; the lambda refers to the local
    // `error`, so the wait below has to end before this function returns.
    worker.OnProgress = [&](kv::TThreadCommand*, int kind, const QString& text, int, bool) {
        if (kind == kv::TExportCatalogThread::ekError)
            error = text;
    };
    QElapsedTimer timer;
    timer.start();
    worker.Start();
    kv::WaitForThreadCommands(3600 * 1000);
    // A failed export becomes an exception, so its time never enters the results.
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    return timer.nsecsElapsed() / 1e9;
}

// The cells of a written file, by row.
std::vector<std::vector<QString>> ReadCells(const QString& file)
{
    auto reader = TSpreadSheetRW::CreateReader();
    reader->Open(file);
    // Blank cells are kept as empty strings, so a position in the inner vector is the column
    // number that WriterAlone writes to.
    std::vector<std::vector<QString>> cells(size_t(reader->RowCount()));
    for (int r = 0; r < reader->RowCount(); ++r)
        for (int c = 0; c < reader->ColCount(); ++c)
            cells[size_t(r)].push_back(reader->GetCellText(r, c));
    return cells;
}

// Seconds TSpreadSheetRW takes to write the cells alone.
double WriterAlone(const std::vector<std::vector<QString>>& cells, const QString& target)
{
    // The clock covers creating the writer, setting the cells and saving; the texts are already in
    // memory, so reading them costs nothing here.
    QElapsedTimer timer;
    timer.start();
    auto writer = TSpreadSheetRW::CreateWriter();
    for (size_t r = 0; r < cells.size(); ++r)
        for (size_t c = 0; c < cells[r].size(); ++c)
            if (!cells[r][c].isEmpty())
                writer->SetCellText(int(r), int(c), cells[r][c]);
    writer->SaveToFile(target);
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    return kvbench::RunBenchmark(argc, argv, "export_price", [](int rows, QTemporaryDir& dir) {
        const QString db = kvbench::CopyTemplate(dir, "bench.fdb");
        kv::TNativeConnectionFirebird connection;
        connection.Params()[kv::kParamDatabase] = db;
        connection.Connect();
        {
            kv::TAppConst store(&connection);
            store.Load(); // brings the copy to the current schema
        }
        kv::FreeAttrSetupList();
        Fill(connection, rows);
        // These settings come before GetAttrSetupList, so a list built there sees options and one
        // related-products column, which the second run exports.
        kv::AppConst().OptionProducts = true;
        kv::AppConst().RelatedProducts = true;
        kv::AppConst().RelatedModulesCount = 1;
        kv::GetAttrSetupList(&connection);

        QStringList categories;
        // The same ids Fill gives the categories; changing the count or the offset there means
        // changing it here.
        for (int i = 0; i < 1000; ++i)
            categories << QString::number(100 + i);
        // The export and the writer alone take turns; the cells are those of the first export.
        const auto run = [&](const char* name, const QString& fields) {
            const QString price = dir.filePath(QStringLiteral("%1.xlsx").arg(name));
            kv::TProfileXML profiles;
            // The SetValue calls name no profile, so the new one is made current first;
            // AddProfile's result is one above its index.
            profiles.CurrentIndex = profiles.AddProfile("bench", 0) - 1;
            profiles.SetValue("price-filename", price);
            profiles.SetValue("price-header-format", "2");
            profiles.SetValue("category-list", categories.join(','));
            profiles.SetValue("attr-list", fields);
            const QString file = dir.filePath("export.xml");
            // The worker is given only this path, so every value must be set before saving. The
            // second run overwrites the file.
            profiles.SaveToFile(file);
            std::vector<std::vector<QString>> cells;
            return kvbench::Interleave(
                [&] {
                    // The time is taken before ReadCells, which therefore stays out of it. This
                    // side must also run first, or WriterAlone would have no cells to write.
                    const double seconds = Export(connection, file);
                    if (cells.empty())
                        cells = ReadCells(price);
                    return seconds;
                },
                [&] { return WriterAlone(cells, dir.filePath("writer.xlsx")); });
        };
        const QString plain = "FNUMBER,FNAME,FPRICE,FSTATE";
        const kvbench::TPairRuns plainRuns = run("plain", plain);
        kvbench::Result("export_s", plainRuns.a, "s");
        kvbench::Result("writer_s", plainRuns.b, "s");
        kvbench::Result("export_vs_writer_ratio", plainRuns.Ratio());
        // The writer side of this run writes the cells of the wider sheet, so its ratio compares
        // like with like and does not reuse the plain writer time.
        const kvbench::TPairRuns linksRuns = run("links", plain + ",FOPTION,RELATEDPRODUCTS1");
        kvbench::Result("export_links_s", linksRuns.a, "s");
        kvbench::Result("export_links_vs_writer_ratio", linksRuns.Ratio());
        connection.Disconnect();
    });
}
