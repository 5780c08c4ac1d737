// The price-file export on a real database: what each profile writes, the files beside the
// price file, and a file written with binding cells read back by the import into a fresh
// database.

#include "importexport/export/exportcatalogthread.h"
#include "importexport/importcommand.h"
#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "plugins/api/uprofilexml.h"
#include "app/sheet/uspreadsheet.h"
#include "app/uattrsetup.h"
#include "tests/catalog/descrfiles.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

#include <map>

namespace {

using kvtest::SqlExec;
using kvtest::SqlRows;

// Rows as "a|b" lines, readable in failure messages.
std::string Lines(const std::vector<QStringList>& rows)
{
    // Rows and cells are joined into one string, so a mismatch prints both whole sheets instead of
    // two nested lists.
    QStringList lines;
    for (const QStringList& row : rows)
        lines << row.join('|');
    return lines.join('\n').toStdString();
}

// One call of the worker's OnProgress: its kind and its text. The calls are kept in the order they
// came, so a test can check what was said, how often, and what was said last.
struct Report {
    int kind;
    QString text;
};

// Runs the export worker against a database and a folder tree made for each test. Export saves a
// profile and collects what the worker reports, Sheet reads the written file back as text, and
// Texts picks the reports of one kind. A test compares both with tables written out in the test
// itself.
class ExportWorker : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The attribute list is held outside the fixture and would outlive the database it was
        // read from, so it is dropped before this test's database is used and again in TearDown.
        kv::FreeAttrSetupList();
        saved = kv::AppFolders;
        folders.ProductImagesPath = dir.filePath("images/");
        folders.ProductDescriptionsPath = dir.filePath("descr/");
        folders.UserPath = dir.filePath("user/");
        for (const QString& f : {folders.ProductImagesPath, folders.ProductDescriptionsPath, folders.UserPath})
            QDir().mkpath(f);
        // AppFolders is a global pointer and now points into this fixture object. TearDown has to
        // put the old pointer back before the object dies, or later tests would read freed memory.
        kv::AppFolders = &folders;
        kv::TAppConst& c = kv::AppConst(); // every test gets its settings back after it
        c.OptionProducts = true;
        c.RelatedProducts = true;
        // Two related lists give the columns RELATEDPRODUCTS1 and RELATEDPRODUCTS2. The ftype of a
        // ttyingproducts row picks the list: 0 goes to the first, 1 to the second.
        c.RelatedModulesCount = 2;
        c.ProductMaxImages = 3;
        connection = kvtest::ConnectTo(db.path());
        // Runs last, because adding attributes and products needs the connection and the database
        // that the lines above prepare.
        Fixture();
    }
    void TearDown() override
    {
        kv::AppFolders = saved;
        kv::FreeAttrSetupList();
    }

    // Categories A (10) with child B (11), C (12), an empty one (15), a condition category
    // (13) and one whose stored condition is refused (14). Products 1 and 2 carry everything a
    // price file can hold; product 3 (in C) lies in the condition's price range, product 4 is
    // marked.
    void Fixture()
    {
        const QString p = db.path();
        SqlExec(p, "insert into tdirectories (fid, fparent, fname, forder) values (10, 0, 'Кабели', 1)");
        SqlExec(p, "insert into tdirectories (fid, fparent, fname, forder) values (11, 10, 'Силовые', 1)");
        SqlExec(p, "insert into tdirectories (fid, fparent, fname, forder) values (12, 0, 'Станки', 2)");
        SqlExec(p, "insert into tdirectories (fid, fparent, fname, forder) values (15, 0, 'Пустой', 5)");
        // The doubled quotes are SQL escaping; the stored text is " P.FPRICE >= '1000'". Of the
        // four products only product 3 with its price of 2000 meets it.
        SqlExec(p, "insert into tdirectories (fid, fparent, fname, forder, ffilterdata) "
                   "values (13, 0, 'Дорогие', 3, ' P.FPRICE >= ''1000''')");
        // The stored text closes a bracket it never opened, so it balances only inside another
        // pair, where it would be true for every row. ProfilesWriteTheirCells expects it to be
        // refused with an error, not run.
        SqlExec(p, "insert into tdirectories (fid, fparent, fname, forder, ffilterdata) "
                   "values (14, 0, 'Плохой', 4, '1=1) or (1=1')");
        SqlExec(p, "insert into tmanufacturer (fid, fname) values (1, 'Acme')");
        // The field names are given by AddNewAttribute, so they are kept in color and released,
        // and the tests build their column lists from these instead of fixed names.
        color = kv::AddNewAttribute(connection.get(), "Цвет корпуса", kv::adtString, kv::atGroup, "")->FieldName;
        released = kv::AddNewAttribute(connection.get(), "Дата выпуска", kv::adtDate, kv::atGroup, "")->FieldName;
        // Fetched after both attributes are added, because their IDs are needed: a product stores
        // its attribute values by attribute ID, not by field name.
        const kv::TAttrSetupListPtr list = kv::GetAttrSetupList(connection.get());
        kv::TAttrListGroup group;
        // The semicolon inside the value is deliberate test data: it also separates the parts of a
        // binding cell, and the value must still come back whole after the round trip.
        group.SetValue(QString::number(list->FindByFieldName(color)->ID), "Серый; матовый");
        group.SetValue(QString::number(list->FindByFieldName(released)->ID), "01.02.2024");
        // Product 1 holds the awkward values: a number with leading zeros, quotes and Ё in the
        // name, a fractional price and a negative state.
        Product(1, "000123", "Кабель \"ВВГ\" Ёлка", "150.5", "-5", 1, 10, group.GetText());
        // Manufacturer 999 has no row in tmanufacturer, so the manufacturer cell of this product
        // is expected to be empty, and so is its manufacturer after the import.
        Product(2, "AB/12", "Розетка", "99", "3", 999, 11, "");
        Product(3, "D-1", "Станок", "2000", "1", 0, 12, "");
        Product(4, "M-1", "Помеченный", "5", "0", 0, 11, "");
        SqlExec(p, "insert into tprod_options_type (fid, fname) values (1, 'Цвет')");
        // An option with price 0 is written as its name alone and one with a price gets it in
        // brackets, so product 1 gives "Цвет:красный,синий[150.5]".
        SqlExec(p, "insert into tprod_options (fid, fidproduct, fidoptions_type, fname, fprice) "
                   "values (1, 1, 1, 'красный', 0)");
        SqlExec(p, "insert into tprod_options (fid, fidproduct, fidoptions_type, fname, fprice) "
                   "values (2, 1, 1, 'синий', 150.5)");
        // Product 1 is related to products 2 and 3 in the first list and to product 4 in the
        // second, which the export writes as "AB/12 ; D-1" and "M-1".
        SqlExec(p, "insert into ttyingproducts (fidproduct, fidtyingproduct, ftype) values (1, 2, 0)");
        SqlExec(p, "insert into ttyingproducts (fidproduct, fidtyingproduct, ftype) values (1, 3, 0)");
        SqlExec(p, "insert into ttyingproducts (fidproduct, fidtyingproduct, ftype) values (1, 4, 1)");
        SqlExec(p, "insert into tbookmarkproducts (fidproducts, fidmember, fchecked) values (4, 0, 1)");
    }
    // Price and state are put into the statement without quotes, so they must be valid SQL numbers
    // with a decimal point. Apostrophes are doubled in the name and the attributes only, so the
    // number must not contain one.
    void Product(int id, const QString& number, const QString& name, const QString& price, const QString& state,
                 int manufacturer, int category, const QString& attrs)
    {
        QString n = name;
        SqlExec(db.path(), QStringLiteral("insert into tproducts (fid, fnumber, fname, fprice, fstate, fidmanufacturer, "
                                          "fiddirectories, fattrlistxml) values (%1, '%2', '%3', %4, %5, %6, %7, '%8')")
                               .arg(id)
                               .arg(number, n.replace("'", "''"), price, state)
                               .arg(manufacturer)
                               .arg(category)
                               .arg(QString(attrs).replace("'", "''")));
    }

    // Writes one profile into export.xml and runs the worker to its end.
    void Export(const std::map<QString, QString>& values, const std::function<void(kv::TExportCatalogThread&)>& onStart = {})
    {
        // The profile holds just the given keys, so a case that leaves a key out also tests the
        // worker's default for it. Without price-header-format, for instance, no header row is
        // written.
        kv::TProfileXML profiles;
        // AddProfile returns one more than the index of the new profile. CurrentIndex must be set
        // before SetValue, which writes into the current profile.
        profiles.CurrentIndex = profiles.AddProfile("Прайс", 0) - 1;
        for (const auto& [key, value] : values)
            profiles.SetValue(key, value);
        // The worker takes its settings from export.xml in the user folder, not from this object,
        // so the file has to be complete before Start.
        profiles.SaveToFile(folders.UserPath + "export.xml");
        // Cleared for each run, so the counts a test makes afterwards describe the last run only.
        reports.clear();
        kv::TExportCatalogThread worker(connection.get(), 0);
        // The callback refers to this function's locals and to the fixture, so the worker must
        // have finished before Export returns; the wait at the end sees to that.
        worker.OnProgress = [&](kv::TThreadCommand*, int kind, const QString& text, int, bool) {
            reports.push_back({kind, text});
            // onStart runs inside the worker's own start report, before any product row is
            // written. That gives a test a fixed point at which to stop the run.
            if (kind == kv::TExportCatalogThread::ekStart && onStart)
                onStart(worker);
        };
        worker.Start();
        // A failed ASSERT leaves only this helper, not the test that called it, so the test goes
        // on and its own checks report the missing results.
        ASSERT_TRUE(kv::WaitForThreadCommands(120000));
    }
    // Reads every cell as text. Empty cells at the end of a row are cut, so the expected tables
    // leave them out, while empty cells before a filled one stay and keep the columns in place.
    std::vector<QStringList> Sheet(const QString& file) const
    {
        auto reader = TSpreadSheetRW::CreateReader();
        reader->Open(file);
        std::vector<QStringList> rows;
        for (int r = 0; r < reader->RowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < reader->ColCount(); ++c)
                row << reader->GetCellText(r, c);
            while (!row.isEmpty() && row.last().isEmpty())
                row.removeLast();
            // A row without text is kept as an empty list, so row numbers in the result match
            // those of the file.
            rows.push_back(row);
        }
        return rows;
    }
    // Keeps the order of arrival, which WhatTheExportLeavesOutIsSaidByReason compares as well.
    QStringList Texts(int kind) const
    {
        QStringList out;
        for (const Report& r : reports)
            if (r.kind == kind)
                out << r.text;
        return out;
    }
    // The extension decides the format the worker writes. The out folder is not made here or by
    // the worker, so each test that expects a file creates it first.
    QString Price(const char* ext = "xlsx") const { return dir.filePath(QStringLiteral("out/price.") + ext); }

    // Declared before connection, so it is destroyed after it: members go in reverse order and the
    // database must outlast the connection to it.
    kvtest::UpgradedDatabase db;
    std::unique_ptr<kv::TNativeConnectionFirebird> connection;
    QTemporaryDir dir;
    kv::TAppFolders folders;
    kv::TAppFolders* saved = nullptr;
    QString color, released;
    std::vector<Report> reports;
};

TEST_F(ExportWorker, ProfilesWriteTheirCells)
{
    QDir().mkpath(dir.filePath("out"));
    // A binding cell holds field name, title and type, as in "<setup>FPRICE;Цена;double</setup>".
    // This is the header that format 2 writes and the import reads.
    const QString bind = "<setup>%1;%2;%3</setup>";
    // The columns come in the export's own order, not that of attr-list: "FPRICE,FNAME" is written
    // as name, then price. Sections likewise follow the tree, so "14,13" writes 13 before 14. A
    // "^" before an ID marks a partly checked category: its heading and own products are left out,
    // but its name stays in the path of its children. FSEOURL and fseourl make one column. With
    // export-checked-products set, M-1 is written although its category 11 is not listed.
    const struct {
        const char* name;
        std::map<QString, QString> values;
        std::vector<QStringList> want;
    } cases[] = {
        {"binding header, category column, name and price",
         {{"price-header-format", "2"}, {"category-to-price-column", "1"}, {"attr-list", "FPRICE,FNAME"},
          {"category-list", "^10,11"}},
         {{bind.arg("FCATEGORYNAME", "Раздел каталога", "string"), bind.arg("FNAME", "Наименование", "string"),
           bind.arg("FPRICE", "Цена", "double")},
          {"Кабели\\Силовые", "Розетка", "99"},
          {"Кабели\\Силовые", "Помеченный", "5"}}},
        {"titles, headings of a tree, empty category keeps its heading",
         {{"price-header-format", "1"}, {"attr-list", "FNUMBER,FNAME,FMANUFACTURER"}, {"category-list", "10,11,15"}},
         {{"Код товара", "Наименование", "Производитель"},
          {"", "Кабели"},
          {"000123", "Кабель \"ВВГ\" Ёлка", "Acme"},
          {"", "Кабели\\Силовые"},
          {"AB/12", "Розетка"},
          {"M-1", "Помеченный"},
          {"", "Пустой"}}},
        {"partly checked parent: no heading, none of its own products",
         {{"attr-list", "FNUMBER,FNAME"}, {"category-list", "^10,11"}},
         {{"", "Кабели\\Силовые"}, {"AB/12", "Розетка"}, {"M-1", "Помеченный"}}},
        {"marked products with the category column",
         {{"attr-list", "FNUMBER"}, {"export-checked-products", "1"}, {"category-to-price-column", "1"},
          {"category-list", "10"}},
         {{"Помеченные позиции", "M-1"}}},
        {"options, related lists, group attributes, SEO chosen twice",
         {{"attr-list", "FNUMBER,FOPTION,RELATEDPRODUCTS1,RELATEDPRODUCTS2,FSEOURL,fseourl," + color + "," + released},
          {"category-list", "10"}},
         {{},
          {"000123", "", "Серый; матовый", "01.02.2024", "Цвет:красный,синий[150.5]", "AB/12 ; D-1", "M-1"}}},
        {"condition category; a refused condition skips only its own products",
         {{"attr-list", "FNUMBER,FNAME"}, {"category-list", "14,13"}},
         {{"", "Дорогие"}, {"D-1", "Станок"}, {"", "Плохой"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<QString, QString> values = c.values;
        // All cases write to the same path, so each comparison also shows that a run replaces the
        // previous file instead of adding to it.
        values["price-filename"] = Price();
        Export(values);
        const auto rows = Sheet(Price());
        // Without a name column a heading row stays empty.
        EXPECT_EQ(Lines(rows), Lines(c.want));
        // The end is reported exactly once and nothing follows it, so a listener can take it as
        // the signal that the run is over.
        EXPECT_EQ(Texts(kv::TExportCatalogThread::ekEnd).size(), 1u);
        EXPECT_EQ(reports.back().kind, kv::TExportCatalogThread::ekEnd);
    }
    // Export clears the reports, so these are the errors of the last case, the one that includes
    // category 14. That case has to stay last in the table.
    const QStringList errors = Texts(kv::TExportCatalogThread::ekError);
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors[0].contains("Плохой") && errors[0].contains("Условие отбора составлено неверно"))
        << errors[0].toStdString();
}

// A profile with no category checked writes the whole catalog, not a header row alone.
TEST_F(ExportWorker, NoCategoryCheckedExportsTheWholeCatalog)
{
    // Category 14 would be part of the whole catalog, and its refused condition would bring an
    // error into a run that is expected to have none.
    SqlExec(db.path(), "delete from tdirectories where fid = 14");
    QDir().mkpath(dir.filePath("out"));
    Export({{"price-filename", Price()}, {"price-header-format", "1"}, {"attr-list", "FNUMBER,FNAME"},
            {"category-list", ""}});
    // Sections follow forder, with children straight after their parent. D-1 stands under its own
    // category and again under the condition category, whose price range it meets.
    EXPECT_EQ(Lines(Sheet(Price())), Lines({{"Код товара", "Наименование"},
                                            {"", "Кабели"},
                                            {"000123", "Кабель \"ВВГ\" Ёлка"},
                                            {"", "Кабели\\Силовые"},
                                            {"AB/12", "Розетка"},
                                            {"M-1", "Помеченный"},
                                            {"", "Станки"},
                                            {"D-1", "Станок"},
                                            {"", "Дорогие"},
                                            {"D-1", "Станок"},
                                            {"", "Пустой"}}));
    EXPECT_TRUE(Texts(kv::TExportCatalogThread::ekError).isEmpty());
}

// What a run asked for does not write is said by reason and product: the root category's
// products, a condition category's own products its condition does not select, those of a
// category the tree does not reach; a product a condition selects besides its own category is
// written twice, and said.
TEST_F(ExportWorker, WhatTheExportLeavesOutIsSaidByReason)
{
    SqlExec(db.path(), "delete from tdirectories where fid = 14");
    // No category has the ID 99, so category 20 cannot be reached from the root and its products
    // belong to no section of the file.
    SqlExec(db.path(), "insert into tdirectories (fid, fparent, fname, forder) values (20, 99, 'Оторванный', 1)");
    // Category 0 is the root, which has no section of its own in the file.
    Product(5, "R-1", "В корне", "10", "0", 0, 0, "");
    // With a price of 10 the product fails the condition of its own category, which selects from
    // 1000 up.
    Product(6, "F-1", "Дешевый", "10", "0", 0, 13, "");
    Product(7, "O-1", "Без дерева", "10", "0", 0, 20, "");
    QDir().mkpath(dir.filePath("out"));
    const QString root = "Не выгружена позиция «R-1» («В корне»): она в корневом разделе.";
    const QString filtered = "Не выгружена позиция «F-1» («Дешевый»): она в разделе «Дорогие», который выгружает позиции "
                             "по своему условию, а под условие она не подходит.";
    const QString outside = "Не выгружена позиция «O-1» («Без дерева»): ее раздел (код 20) не входит в дерево каталога.";
    const QString twice = "Позиция «D-1» записана повторно в разделе «Дорогие»: она подходит под его условие и уже "
                          "записана в разделе «Станки».";
    // The lines are compared in order: first what is written twice, then the left-out products,
    // then the totals. For the whole catalog the total of 3 is one product for each of the three
    // reasons. With category 13 alone, D-1 is written once, because its own category is not
    // chosen, and the root product is not mentioned, as nobody asked for it. Plain categories
    // leave nothing to say.
    const struct {
        const char* name;
        QString categories;
        QStringList said;
    } cases[] = {
        {"the whole catalog", "",
         {twice, filtered, outside, root,
          "Не выгружено позиций: 3 — в корневом разделе: 1, в разделах с условием: 1, в разделах вне дерева "
          "каталога: 1.",
          "Записано повторно позиций: 1 — они подходят под условие раздела и записаны также в своем разделе."}},
        {"the condition category alone", "13",
         {filtered, "Не выгружено позиций: 1 — в корневом разделе: 0, в разделах с условием: 1."}},
        {"plain categories", "10,11,12", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Export({{"price-filename", Price()}, {"attr-list", "FNUMBER,FNAME"}, {"category-list", c.categories}});
        // Comparing the joined text catches an extra line or a changed order as well as a missing
        // line.
        EXPECT_EQ(Texts(kv::TExportCatalogThread::ekLog).join('\n').toStdString(), c.said.join('\n').toStdString());
        EXPECT_TRUE(Texts(kv::TExportCatalogThread::ekError).isEmpty());
    }
}

// A character the file's format cannot hold (an ODS file holds no control characters) is never
// dropped unsaid: the log names the product and the column.
TEST_F(ExportWorker, ACharacterTheFormatCannotHoldIsSaidByProductAndColumn)
{
    // The control character is made by the database function ascii_char, so the source file does
    // not have to contain it.
    SqlExec(db.path(), QStringLiteral("update tproducts set fname = 'Звонок' || ascii_char(1) || 'дверной' where fid = 2"));
    QDir().mkpath(dir.filePath("out"));
    // The run writes AB/12 and M-1, and only AB/12 has the character, so exactly one line about it
    // is expected.
    Export({{"price-filename", Price("ods")}, {"attr-list", "FNUMBER,FNAME"}, {"category-list", "^10,11"}});
    // The message names the character by its code point, since the character itself could not be
    // seen in a log.
    const QStringList said = Texts(kv::TExportCatalogThread::ekLog).filter("U+0001");
    ASSERT_EQ(said.size(), 1) << Texts(kv::TExportCatalogThread::ekLog).join('\n').toStdString();
    EXPECT_TRUE(said[0].startsWith("Позиция «AB/12», столбец «Наименование»: ")) << said[0].toStdString();
}

TEST_F(ExportWorker, PicturesAndDescriptionsBesideTheFile)
{
    // Each picture is stored as a name with "|0" after it, and pictures are separated by
    // semicolons. The price file gets the names alone, "a.jpg;b.jpg".
    SqlExec(db.path(), "update tproducts set fpicture = 'a.jpg|0;b.jpg|0' where fid = 1");
    SqlExec(db.path(), "update tproducts set fpicture = '' where fid = 2");
    kvtest::WriteFile(folders.ProductImagesPath + "a.jpg", "A");
    kvtest::WriteFile(folders.ProductImagesPath + "b.jpg", "B");
    // A file name cannot hold the slash of the number AB/12, so the description is looked up with
    // a dash in its place. The same replacement turns P/000000008 into P-000000008.html.
    kvtest::MakeZip(folders.ProductDescriptionsPath + "AB-12.zip", {{"index.html", "<p>Белая <b>розетка</b></p>"}});
    // New numbers start at the given index and are padded to nine digits: 7 gives P/000000007 and
    // the next product gets 8. The first picture takes the new number as its name and the second
    // adds ".1". Description format 0 puts plain text into the cell; 2 and 3 keep the HTML in the
    // cell and also write a .txt or .html file to products_descr.
    const struct {
        const char* name;
        std::map<QString, QString> values;
        QStringList cells;
        QStringList files;
    } cases[] = {
        {"new numbers with prefix",
         {{"change-product-numbers", "1"}, {"change-product-numbers-prefix", "P/"},
          {"change-product-numbers-index", "7"}, {"product-descr-format", "3"}},
         {"P/000000007", "P-000000007.jpg;P-000000007.1.jpg", "", "P/000000008", "", "<p>Белая <b>розетка</b></p>"},
         {"products_image/P-000000007.jpg", "products_image/P-000000007.1.jpg", "products_descr/P-000000008.html"}},
        {"own names, address before them, text description",
         {{"http-pictureadrr", "https://shop.example/img/"}, {"product-descr-format", "0"}},
         {"000123", "https://shop.example/img/a.jpg;https://shop.example/img/b.jpg", "", "AB/12", "", "Белая розетка"},
         {"products_image/a.jpg", "products_image/b.jpg"}},
        {"text file description named without the slash",
         {{"product-descr-format", "2"}},
         {"000123", "a.jpg;b.jpg", "", "AB/12", "", "<p>Белая <b>розетка</b></p>"},
         {"products_descr/AB-12.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied before each case, so a file left by the case before cannot satisfy the checks
        // that files exist.
        QDir(dir.filePath("out")).removeRecursively();
        QDir().mkpath(dir.filePath("out"));
        std::map<QString, QString> values = c.values;
        values["price-filename"] = Price("csv");
        values["attr-list"] = "FNUMBER,FPICTURE,FANNOTATION";
        values["category-list"] = "10,11";
        Export(values);
        const auto rows = Sheet(Price("csv"));
        // There is no header row, so the five rows are heading, product 1, heading, AB/12 and M-1.
        // The two products under test are therefore rows 1 and 3.
        ASSERT_EQ(rows.size(), 5u);
        QStringList cells;
        for (int r : {1, 3})
            for (int k = 0; k < 3; ++k)
                cells << rows[size_t(r)].value(k);
        EXPECT_EQ(cells, c.cells);
        for (const QString& f : c.files)
            EXPECT_TRUE(QFileInfo::exists(dir.filePath("out/" + f))) << f.toStdString();
    }
    // The out folder is emptied before each case, so this file comes from the last one, which must
    // stay last. The tags are gone in the file although the cell keeps them.
    EXPECT_EQ(kvtest::ReadFile(dir.filePath("out/products_descr/AB-12.txt")), "Белая розетка");
    EXPECT_TRUE(Texts(kv::TExportCatalogThread::ekError).isEmpty());
}

TEST_F(ExportWorker, RunsThatCannotWriteEndOnceWithAnErrorLine)
{
    // The fragment is what the error line must name: the missing profile file in the first case,
    // the price file in the other two.
    const struct {
        const char* name;
        bool profileFile;
        const char* file;
        const char* fragment;
    } cases[] = {
        {"no export.xml", false, "price.xlsx", "export.xml"},
        {"another extension", true, "price.xml", "price.xml"},
        {"folder that does not exist", true, "missing/folder/price.xlsx", "price.xlsx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the fixture or an earlier case may have saved, so the case without a
        // profile file really runs without one.
        QFile::remove(folders.UserPath + "export.xml");
        const QString file = dir.filePath(c.file);
        if (c.profileFile) {
            Export({{"price-filename", file}, {"attr-list", "FNAME"}, {"category-list", "10"}});
        } else {
            // Export would save an export.xml, so this case starts the worker itself and collects
            // the reports in the same way.
            reports.clear();
            kv::TExportCatalogThread worker(connection.get(), 0);
            worker.OnProgress = [&](kv::TThreadCommand*, int kind, const QString& text, int, bool) {
                reports.push_back({kind, text});
            };
            worker.Start();
            ASSERT_TRUE(kv::WaitForThreadCommands(60000));
        }
        const QStringList errors = Texts(kv::TExportCatalogThread::ekError);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].contains(c.fragment)) << errors[0].toStdString();
        // A run that fails still reports its end once and last, after the error, so whoever waits
        // for the end is not left waiting.
        EXPECT_EQ(Texts(kv::TExportCatalogThread::ekEnd).size(), 1u);
        EXPECT_EQ(reports.back().kind, kv::TExportCatalogThread::ekEnd);
        EXPECT_FALSE(QFileInfo::exists(file));
    }
}

TEST_F(ExportWorker, StopSavesTheRowsSoFar)
{
    QDir().mkpath(dir.filePath("out"));
    // Terminate is called from the start report, before the first product. The file is still saved
    // and holds the header row alone, and the end is reported as in a full run.
    Export({{"price-filename", Price()}, {"price-header-format", "1"}, {"attr-list", "FNAME"}, {"category-list", "10,11"}},
           [](kv::TExportCatalogThread& worker) { worker.Terminate(); });
    EXPECT_EQ(Lines(Sheet(Price())), "Наименование");
    EXPECT_EQ(Texts(kv::TExportCatalogThread::ekEnd).size(), 1u);
}

// Format 2 written, imported by the command job into a fresh database: the same products,
// categories, attributes, options and related products come back.
TEST_F(ExportWorker, RoundTripThroughEveryFormat)
{
    const QString attrs = "FNUMBER,FNAME,FPRICE,FSTATE,FMANUFACTURER,FOPTION,RELATEDPRODUCTS1," + color + "," + released;
    // Manufacturers are joined with a left join because product 2 has none that exists; an inner
    // join would drop it from the comparison. Categories are compared by their own name, not by
    // the whole path.
    const QString products = "select p.fnumber, p.fname, p.fprice, p.fstate, coalesce(m.fname, ''), d.fname "
                             "from tproducts p left join tmanufacturer m on m.fid = p.fidmanufacturer "
                             "join tdirectories d on d.fid = p.fiddirectories order by p.fnumber";
    const QString options = "select p.fnumber, o.fname, o.fprice from tprod_options o "
                            "join tproducts p on p.fid = o.fidproduct order by 1, 2";
    // Only the first related list is exported here, so only rows with ftype 0 can come back.
    const QString related = "select p.fnumber, t.fnumber, y.ftype from ttyingproducts y "
                            "join tproducts p on p.fid = y.fidproduct join tproducts t on t.fid = y.fidtyingproduct "
                            "where y.ftype = 0 order by 1, 2";
    const auto rows = [](const QString& path, const QString& sql) {
        QStringList lines;
        for (const QStringList& row : SqlRows(path, sql))
            lines << row.join('|');
        return lines.join('\n').toStdString();
    };
    for (const char* ext : {"xlsx", "xls", "ods", "csv"}) {
        SCOPED_TRACE(ext);
        QDir().mkpath(dir.filePath("out"));
        // Categories 13 and 14 are left out on purpose: the first would write D-1 a second time
        // and the second would report an error.
        Export({{"price-filename", Price(ext)}, {"price-header-format", "2"}, {"attr-list", attrs},
                {"category-list", "10,11,12,15"}});
        ASSERT_TRUE(Texts(kv::TExportCatalogThread::ekError).isEmpty());
        // A spreadsheet gets numbers and dates it can count with; a code stays the text it is
        // (its leading zeros with it). CSV has no cell types.
        {
            // The reader lives only in this block, so it has let go of the file before the archive
            // check and the import open it.
            auto reader = TSpreadSheetRW::CreateReader();
            reader->Open(Price(ext));
            // Finds a column by the field name inside its binding cell and returns -1 if no header
            // cell contains it.
            const auto column = [&](const QString& field) {
                for (int c = 0; c < reader->ColCount(); ++c)
                    if (reader->GetCellText(0, c).contains(field))
                        return c;
                return -1;
            };
            // Category headings stand between the products, so the row is found by the number.
            // Comparing with "000123" also fails if the leading zeros were lost.
            int row = -1;
            for (int r = 1; r < reader->RowCount() && row < 0; ++r)
                if (reader->GetCellText(r, column("FNUMBER")) == "000123")
                    row = r;
            ASSERT_GT(row, 0);
            using T = TSpreadSheetRW::CellType;
            // The expected type depends on the format but the text does not: a price cell reads
            // "150.5" whether it is a number or CSV text.
            const bool typed = QString(ext) != "csv";
            const struct {
                QString field;
                T type;
                const char* text;
            } cells[] = {{"FNUMBER", T::Text, "000123"},
                         {"FPRICE", typed ? T::Number : T::Text, "150.5"},
                         {"FSTATE", typed ? T::Number : T::Text, "-5"},
                         {released, typed ? T::Date : T::Text, "01.02.2024"}};
            for (const auto& c : cells) {
                SCOPED_TRACE(c.field.toStdString());
                const int col = column(c.field);
                ASSERT_GE(col, 0);
                EXPECT_EQ(int(reader->GetCellType(row, col)), int(c.type));
                if (typed || c.type == T::Text) {
                    EXPECT_EQ(reader->GetCellText(row, col), QString::fromUtf8(c.text));
                }
            }
        }
        if (QString(ext) == "xlsx") {
            // The price column's two decimals as its cells' number format.
            int error = 0;
            // An xlsx file is a zip archive, and the number formats of its cells are kept in
            // xl/styles.xml.
            zip_t* za = zip_open(QFile::encodeName(Price(ext)).constData(), ZIP_RDONLY, &error);
            ASSERT_NE(za, nullptr);
            zip_stat_t st;
            QByteArray styles;
            if (zip_stat(za, "xl/styles.xml", 0, &st) == 0) {
                zip_file_t* f = zip_fopen(za, "xl/styles.xml", 0);
                // st.size is the unpacked size, so the buffer has room for the whole entry before
                // it is read.
                styles.resize(qsizetype(st.size));
                zip_fread(f, styles.data(), st.size);
                zip_fclose(f);
            }
            // Closes the archive without writing anything back, so the import below gets the file
            // just as the export left it.
            zip_discard(za);
            EXPECT_TRUE(styles.contains("formatCode=\"0.00\"")) << styles.toStdString();
        }

        // A new database for each format, so what is found in it was brought by this file alone.
        kvtest::UpgradedDatabase fresh;
        auto target = kvtest::ConnectTo(fresh.path());
        // The list still describes the source database. Dropped here, it is read again for the
        // target, which does not have the two attributes yet.
        kv::FreeAttrSetupList();
        kv::TProfileXML profiles;
        profiles.CurrentIndex = profiles.AddProfile("Импорт", 0) - 1;
        profiles.SetValue("price-filename", Price(ext));
        // Saved under another name, so the import profile does not replace the export.xml the
        // worker reads.
        const QString profilesFile = dir.filePath("import.xml");
        profiles.SaveToFile(profilesFile);
        QStringList log;
        ASSERT_TRUE(kv::import::RunImportProfile(target.get(), profilesFile, "1",
                                                 [&](const QString& line) { log << line; }));
        // Prices come back with two decimals, so 150.5 reads 150.50. The import log is printed on
        // a mismatch, as it may say why a row was not taken.
        EXPECT_EQ(rows(fresh.path(), products),
                  "000123|Кабель \"ВВГ\" Ёлка|150.50|-5|Acme|Кабели\n"
                  "AB/12|Розетка|99.00|3||Силовые\n"
                  "D-1|Станок|2000.00|1||Станки\n"
                  "M-1|Помеченный|5.00|0||Силовые")
            << log.join('\n').toStdString();
        // An option without a price is read back with the product's price.
        EXPECT_EQ(rows(fresh.path(), options), "000123|красный|150.50\n000123|синий|150.50");
        EXPECT_EQ(rows(fresh.path(), related), "000123|AB/12|0\n000123|D-1|0");
        // The attributes are found by field name, because their IDs in the fresh database need not
        // be those of the source. The values are then looked up by the new IDs.
        const kv::TAttrSetupListPtr list = kv::GetAttrSetupList(target.get());
        const kv::TAttrSetupItem* c = list->FindByFieldName(color);
        const kv::TAttrSetupItem* d = list->FindByFieldName(released);
        ASSERT_TRUE(c && d);
        EXPECT_EQ(c->AttrKind, kv::atGroup);
        EXPECT_EQ(d->DataType, kv::adtDate);
        kv::TAttrListGroup group;
        group.SetText(SqlRows(fresh.path(), "select fattrlistxml from tproducts where fnumber = '000123'")[0][0]);
        EXPECT_EQ(group.Value(QString::number(c->ID)), "Серый; матовый");
        EXPECT_EQ(group.Value(QString::number(d->ID)), "01.02.2024");
        // Closes the target before its database goes, then drops the target's attribute list and
        // reads the source's again, so the next format is exported with the right attributes.
        target.reset();
        kv::FreeAttrSetupList();
        kv::GetAttrSetupList(connection.get());
    }
}

} // namespace
