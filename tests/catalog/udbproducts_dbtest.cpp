// The product SELECT, the category path and the product copy on an upgraded database, and a
// grid loading the product SELECT with its calculated price columns through its thread.

#include "catalog/data/udbproducts.h"

#include "app/config/applicationuser.h"
#include "app/config/appfolders.h"
#include "app/data/unativesqlfirebird.h"
#include "app/data/uvtgridviewport.h"
#include "app/uattrsetup.h"
#include "documents/data/calcprice.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddatathread.h"
#include "tests/support/tempdatafolder.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

namespace {

// The view list outlives a test and AddView skips an id it already holds, so views with different
// columns need different ids.
constexpr int kViewOnlyInt5 = 9101;
constexpr int kViewGroupColumns = 9102;

// Tests share one connection per fixture for setting up rows, building the SELECT text and running
// it. The attribute list is reached without the fixture and can outlast a test, so it is emptied
// both before and after.
class ProductDbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kv::FreeAttrSetupList();
        connection = kvtest::ConnectTo(db.path());
    }
    void TearDown() override
    {
        // Closed here rather than left to the destructor, so it is gone before the attribute list
        // is emptied and before the members of a derived fixture are destroyed.
        connection.reset();
        kv::FreeAttrSetupList();
    }
    void Exec(const QString& sql)
    {
        auto query = kv::CreateNativeQuery(connection.get());
        query->SetSQL(sql);
        query->ExecSQL();
    }
    // Reads the first columns of each row as text, by position. The caller gives the count, so a
    // long SELECT can be checked through its first column alone.
    std::vector<QStringList> Rows(const QString& sql, int columns)
    {
        std::vector<QStringList> rows;
        auto query = kv::CreateNativeQuery(connection.get());
        query->SetSQL(sql);
        query->Open();
        for (; !query->Eof(); query->Next()) {
            QStringList row;
            for (int i = 0; i < columns; ++i)
                row << query->GetFieldString(i);
            rows.push_back(row);
        }
        query->Close();
        return rows;
    }
    // The vector's at throws when the query gives no row, so an empty result fails the test
    // instead of reading past the end.
    QString Value(const QString& sql) { return Rows(sql, 1).at(0).at(0); }
    kv::TAttrSetupItem* AddAttribute(const QString& title, kv::TAttrDataType dataType, kv::TAttrKind kind, const QString& field = {})
    {
        return kv::AddNewAttribute(connection.get(), title, dataType, kind, field);
    }
    // The order of these calls matters: the tests expect the columns in the SELECT as INT_5,
    // DATE_1, INT_6, which is neither alphabetical nor grouped by type.
    void AddCommonAttributes()
    {
        AddAttribute("Вес", kv::adtInteger, kv::atCommon, "FATT_INT_5");
        AddAttribute("Поставка", kv::adtDate, kv::atCommon, "FATT_DATE_1");
        AddAttribute("Коробка", kv::adtInteger, kv::atCommon, "FATT_INT_6");
    }
    // A second call with the same id changes nothing, even if its columns differ. The raw pointers
    // are handed over to the view and the list, and nothing here deletes them.
    static void AddView(int id, const std::vector<std::pair<QString, int>>& columns)
    {
        if (kv::VTGridViewports().IndexOfID(id) >= 0)
            return; // the program-wide list keeps it for the later tests
        auto* view = new kv::TVTGridViewport;
        view->ID = id;
        for (const auto& [field, attr] : columns) {
            auto* column = new kv::TVTGridViewportColumn;
            column->FieldName = field;
            column->Title = field;
            column->AttrSetupID = attr;
            view->AddColumn(column);
        }
        kv::VTGridViewports().Add(view);
    }
    // Returns the text without running it. It ends in a line break after the where clause, so a
    // test can append "order by" directly.
    QString Select(int viewID, bool seo, bool pricing, bool check, const QString& columns = {},
                   const QString& joins = {})
    {
        QString sql;
        kv::BuildProductSelectSQL(sql, connection.get(), viewID, seo, pricing, check, columns, joins);
        return sql;
    }

    // Must stay above the connection: members are destroyed in reverse order, so the database
    // object outlives its connection.
    kvtest::UpgradedDatabase db;
    std::unique_ptr<kv::TNativeConnectionFirebird> connection;
};

TEST_F(ProductDbTest, SelectTextCases)
{
    AddCommonAttributes();
    // The field name is in lower case on purpose: the view must still select the column
    // FATT_INT_5.
    AddView(kViewOnlyInt5, {{"FNAME", 0}, {"fatt_int_5", 0}});
    Exec("INSERT INTO TDIRECTORIES (FID, FPARENT, FNAME) VALUES (1, 0, 'A')");
    Exec("INSERT INTO TPRODUCTS (FID, FIDDIRECTORIES, FNUMBER, FNAME, FPRICE) VALUES (1, 1, '000000001', 'x', 2)");
    // The insert does not set fchecked, yet check_state is expected to be 1, so the test relies on
    // the database filling in 1.
    Exec("INSERT INTO TBOOKMARKPRODUCTS (FIDPRODUCTS, FIDMEMBER) VALUES (1, 7)");
    kv::TApplicationUser& user = kv::AppUser();
    const int savedUser = user.ID();

    // The extra columns and joins are passed to the builder as they stand. The parts in has must
    // occur in the text with their line breaks, which also pins down what stands next to what;
    // those in hasNot must be absent.
    struct Case {
        const char* name;
        bool withGroup;
        int viewID;
        bool seo, pricing, check;
        QString extraColumns, extraJoins;
        QStringList has, hasNot;
    };
    const QString allCommon = ",P.FATT_INT_5,P.FATT_DATE_1,P.FATT_INT_6\r\n";
    const Case cases[] = {
        {"no group attribute: empty list column", false, -1, false, false, false, {}, {}, {", '' as FATTRLISTXML\r\n"},
         {"P.FATTRLISTXML", "check_state", "FPRICEXML", "FSEOURL"}},
        {"view -1: every common column", false, -1, false, false, false, {}, {}, {"\r\n" + allCommon}, {}},
        {"view of FATT_INT_5 only", false, kViewOnlyInt5, false, false, false, {}, {}, {"\r\n,P.FATT_INT_5\r\n"},
         {"FATT_DATE_1", "FATT_INT_6"}},
        {"unknown view: every common column", false, 424242, false, false, false, {}, {}, {allCommon}, {}},
        {"check state of user 7", true, -1, false, false, true, {}, {},
         {",iif( bp.fchecked = 1, 1, 0 ) as check_state \r\n",
          "left outer join tbookmarkproducts bp on ((p.fid = bp.fidproducts) and  (bp.fidmember=7))\r\n",
          ",P.FATTRLISTXML\r\n"},
         {}},
        {"seo and pricing", true, -1, true, true, false, {}, {},
         {",P.FSEOURL,P.FSEOTITLE,P.FSEOH2,P.FSEOKEYWORDS,P.FSEODESCRIPTION\r\n",
          ",PP.FPRICING AS FPRICEXML\r\n",
          "left outer join TPRODUCTS_PRICING PP on  (PP.FPRODUCTID=P.FID) \r\n"},
         {}},
        {"extra column after pricing, extra join before where", true, -1, false, true, false, "P.FQTY AS FQTY2",
         "left outer join TCURRENCY C2 on (C2.FID=P.FIDCURRENCY) ",
         {",PP.FPRICING AS FPRICEXML\r\n, P.FQTY AS FQTY2\r\n",
          "left outer join TCURRENCY C2 on (C2.FID=P.FIDCURRENCY) \r\nwhere (P.FID<>0) \r\n"},
         {}},
    };
    // The group attribute stays once added, so the cases that need none have to stand first in the
    // table.
    bool groupAdded = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.withGroup && !groupAdded) {
            AddAttribute("Цвет", kv::adtString, kv::atGroup);
            groupAdded = true;
        }
        // The user id is program-wide and ends up in the bookmark join. It is put back right after
        // the text is built, before the first check, so a failed assertion cannot leave user 7 set
        // for later tests.
        user.SetID(c.check ? 7 : 0);
        const QString sql =
            Select(c.viewID, c.seo, c.pricing, c.check, c.extraColumns, c.extraJoins);
        user.SetID(savedUser);
        EXPECT_TRUE(sql.startsWith("SELECT P.fid, P.fiddirectories,")) << sql.toStdString();
        EXPECT_TRUE(sql.endsWith("where (P.FID<>0) \r\n"));
        for (const QString& part : c.has)
            EXPECT_TRUE(sql.contains(part)) << part.toStdString() << "\n" << sql.toStdString();
        for (const QString& part : c.hasNot)
            EXPECT_FALSE(sql.contains(part)) << part.toStdString();
        // Every text opens: the one product, marked for user 7 only.
        const auto rows = Rows(sql + (c.check ? " order by check_state" : ""), 1);
        // A single row also shows that the joins do not multiply the product.
        ASSERT_EQ(rows.size(), 1u);
        if (c.check) {
            auto query = kv::CreateNativeQuery(connection.get());
            query->SetSQL(sql);
            query->Open();
            ASSERT_FALSE(query->Eof());
            EXPECT_EQ(query->FieldAsInteger("check_state"), 1);
            query->Close();
        }
    }
}

// The joined tables may lack the row a product points to. An inner join on one of them would drop
// the product from the list without an error.
TEST_F(ProductDbTest, ProductOfDeletedManufacturerCurrencyAndGroupIsListed)
{
    Exec("INSERT INTO TDIRECTORIES (FID, FPARENT, FNAME) VALUES (1, 0, 'A')");
    Exec("INSERT INTO TMANUFACTURER (FID, FNAME) VALUES (5, 'Завод')");
    Exec("INSERT INTO TCURRENCY (FID, FNAME, FSHNAME, FVALUE) VALUES (7, 'Тугрик', 'т', 3)");
    Exec("INSERT INTO TADM_CLIENTS_GROUP (FID, FNAME) VALUES (9, 'Опт')");
    Exec("INSERT INTO TPRODUCTS (FID, FIDDIRECTORIES, FIDMANUFACTURER, FIDCURRENCY, FCLIENTGROUPID, FNUMBER, FNAME)"
         " VALUES (1, 1, 5, 7, 9, '1', 'Сирота')");
    Exec("INSERT INTO TPRODUCTS (FID, FIDDIRECTORIES, FNUMBER, FNAME) VALUES (2, 1, '2', 'Обычный')");
    // The SEO, pricing and check options are all on, so their joins take part too. Sorting by id
    // puts the orphaned product first, which the reads below rely on.
    const QString sql = Select(-1, true, true, true) + "order by P.FID";
    auto names = [&] { return Rows(sql, 1); };
    ASSERT_EQ(names().size(), 2u);
    // Shows that the manufacturer is found before the deletes, so the empty value later comes from
    // them. As a derived table, the SELECT must also have unique column names.
    EXPECT_EQ(Value("select FMANUFACTURER from (" + sql + ") where FID=1"), "Завод");

    // Product 1 keeps the ids 5, 7 and 9, which now lead nowhere.
    Exec("DELETE FROM TMANUFACTURER WHERE FID=5");
    Exec("DELETE FROM TCURRENCY WHERE FID=7");
    Exec("DELETE FROM TADM_CLIENTS_GROUP WHERE FID=9");
    auto query = kv::CreateNativeQuery(connection.get());
    query->SetSQL(sql);
    query->Open();
    ASSERT_FALSE(query->Eof());
    EXPECT_EQ(query->FieldAsString("FNAME"), "Сирота");
    // Columns of a join without a match are null and must read as empty text, or as 0 for the
    // rate.
    EXPECT_EQ(query->FieldAsString("FMANUFACTURER"), "");
    EXPECT_EQ(query->FieldAsString("FCURSNAME"), "");
    EXPECT_DOUBLE_EQ(query->FieldAsFloat("FCURVALUE"), 0);
    EXPECT_EQ(query->FieldAsString("fdirname"), "A");
    query->Next();
    ASSERT_FALSE(query->Eof());
    // The insert of product 2 names no currency and the row still shows the rouble sign, unlike
    // product 1, whose currency was deleted.
    EXPECT_EQ(query->FieldAsString("FCURSNAME"), "₽");
    query->Next();
    EXPECT_TRUE(query->Eof());
    query->Close();
    // A count over the products alone matches the list.
    EXPECT_EQ(Value("select count(*) from TPRODUCTS where FID<>0"), "2");
}

TEST_F(ProductDbTest, ColumnlessCommonDefinitionLeavesTheListWorking)
{
    AddCommonAttributes();
    Exec("INSERT INTO TPRODUCTS (FID, FIDDIRECTORIES, FNUMBER, FNAME) VALUES (1, 0, '1', 'x')");
    // The column goes, the definition stays (a delete that failed on the row, an older base).
    Exec("ALTER TABLE TPRODUCTS DROP FATT_INT_6");
    // Empties the list filled by AddCommonAttributes, so that the definitions are loaded again and
    // meet the table as it is after the drop.
    kv::FreeAttrSetupList();
    const QString sql = Select(-1, false, false, false);
    EXPECT_FALSE(sql.contains("FATT_INT_6"));
    EXPECT_TRUE(sql.contains(",P.FATT_INT_5,P.FATT_DATE_1\r\n"));
    // Running the text matters as well, since a column missing from the table would make the whole
    // query fail.
    EXPECT_EQ(Rows(sql, 1).size(), 1u);
}

TEST_F(ProductDbTest, CategoryPathCases)
{
    // Categories 1 to 3 form the chain A, B, C. Category 4 points to a missing parent, and 10 and
    // 11 are each other's parent.
    Exec("INSERT INTO TDIRECTORIES (FID, FPARENT, FNAME) VALUES (1, 0, 'A')");
    Exec("INSERT INTO TDIRECTORIES (FID, FPARENT, FNAME) VALUES (2, 1, 'B')");
    Exec("INSERT INTO TDIRECTORIES (FID, FPARENT, FNAME) VALUES (3, 2, 'C')");
    Exec("INSERT INTO TDIRECTORIES (FID, FPARENT, FNAME) VALUES (4, 77, 'Сирота')");
    Exec("INSERT INTO TDIRECTORIES (FID, FPARENT, FNAME) VALUES (10, 11, 'X')");
    Exec("INSERT INTO TDIRECTORIES (FID, FPARENT, FNAME) VALUES (11, 10, 'Y')");
    struct Case {
        const char* name;
        int id;
        bool withRoot;
        QString path;
    };
    // A missing parent counts as an empty name, which leaves a leading backslash before the
    // orphan. In the loop, 10 gives X and its parent 11 gives Y; the next parent is 10 again, so
    // the path ends as "Y\X".
    const Case cases[] = {
        {"top level", 1, false, "A"},
        {"nested", 3, false, "A\\B\\C"},
        {"nested with root", 3, true, "Корневой раздел\\A\\B\\C"},
        {"id 0 with root", 0, true, "Корневой раздел"},
        {"id 0", 0, false, ""},
        {"missing row", 999, false, ""},
        {"missing parent row", 4, false, "\\Сирота"},
        {"cycle stops", 10, false, "Y\\X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with other text, so the cases that expect an empty path prove that the result is
        // overwritten rather than appended to or left alone.
        QString path = "stale";
        kv::GetCategoryPath(path, connection.get(), c.id, c.withRoot);
        EXPECT_EQ(path, c.path);
    }
}

// Adds picture and description folders on disk and two products: 10 is the full source with files,
// 11 the target with other values and no files.
class ProductCopyDbTest : public ProductDbTest {
protected:
    void SetUp() override
    {
        // Has to come first, as the steps below use the connection it opens.
        ProductDbTest::SetUp();
        // The paths end in a slash because file names are joined to them directly.
        folders.ProductImagesPath = files.dataDir() + "/images/product/";
        folders.ProductDescriptionsPath = files.dataDir() + "/descriptions/product/";
        QDir().mkpath(folders.ProductImagesPath);
        QDir().mkpath(folders.ProductDescriptionsPath);
        // CopyProductData gets just the connection and two ids, so the folders have to reach it
        // through the connection. The registered address is that of a member, which stays alive
        // until after TearDown has closed the connection.
        connection->RegisterObject(QStringLiteral("folders"), &folders);
        AddCommonAttributes();
        Exec("INSERT INTO TDIRECTORIES (FID, FPARENT, FNAME) VALUES (1, 0, 'A')");
        Exec("INSERT INTO TMANUFACTURER (FID, FNAME) VALUES (5, 'Завод')");
        Exec("INSERT INTO TPRODUCTS (FID, FIDDIRECTORIES, FIDCURRENCY, FIDMANUFACTURER, FNUMBER, FNAME, FQTY, FSTATE,"
             " FNDS, FNDSMODE, FPRICE, FNEW, FTOP, FATTRLISTXML, FATT_INT_5, FATT_DATE_1, FATT_INT_6)"
             " VALUES (10, 1, 2, 5, '000000010', 'Чайник', 3, 4, 20, 0, 99.5, 1, 1, '5~tred', 42, NULL, NULL)");
        // The target has a date and a number where the source has null, so a copy that skipped
        // nulls would leave them behind and be noticed.
        Exec("INSERT INTO TPRODUCTS (FID, FIDDIRECTORIES, FNUMBER, FNAME, FATT_INT_5, FATT_DATE_1, FATT_INT_6)"
             " VALUES (11, 0, '000000011', 'Старый', 1, '2020-01-01', 2)");
        // File names are built from the product number, not the id; further pictures carry an
        // index before the extension.
        Write(folders.ProductImagesPath + "000000010.jpg", "first");
        Write(folders.ProductImagesPath + "000000010.1.jpg", "second");
        Write(folders.ProductDescriptionsPath + "000000010.zip", "archive");
    }
    // A failed assertion leaves just this helper, not the test that called it. The file is closed
    // when the local object is destroyed.
    static void Write(const QString& path, const QByteArray& data)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    // The marker text tells a file that is not there from one that is empty.
    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Sorting by name makes two listings comparable with a plain equality check.
    QStringList Files() const
    {
        return QDir(folders.ProductImagesPath).entryList(QDir::Files, QDir::Name)
               + QDir(folders.ProductDescriptionsPath).entryList(QDir::Files, QDir::Name);
    }

    kvtest::TempDataFolder files{false};
    kv::TAppFolders folders;
};

TEST_F(ProductCopyDbTest, CopiesRowPicturesAndDescription)
{
    ASSERT_TRUE(kv::CopyProductData(connection.get(), 10, 11));
    // Nulls are turned into 'null' and -1, so a real null can be told from empty text or 0.
    // FPICTURE is last, at index 16, and is checked separately.
    const QStringList row = Rows("select FIDDIRECTORIES, FIDCURRENCY, FIDMANUFACTURER, FNUMBER, FNAME, FQTY, FSTATE,"
                                 " FNDS, FNDSMODE, FPRICE, FNEW, FTOP, FATTRLISTXML, FATT_INT_5,"
                                 " coalesce(FATT_DATE_1, 'null'), coalesce(FATT_INT_6, -1), FPICTURE"
                                 " from TPRODUCTS where FID=11",
                                 17)
                                .at(0);
    // Category, currency and manufacturer come from product 10, the number stays that of 11, and
    // the name gets the copy suffix.
    const QStringList expected{"1", "2",      "5",  "000000011", "Чайник (копия)", "3", "4", "20",
                               "0", "99.5",   "1",  "1",         "5~tred",         "42", "null", "-1"};
    // Joined into one string, so a failure prints both whole rows.
    EXPECT_EQ(row.mid(0, 16).join('|').toStdString(), expected.join('|').toStdString());
    // The copies take the target's number and keep the rest of the name, so 000000010.1.jpg
    // becomes 000000011.1.jpg.
    EXPECT_EQ(Read(folders.ProductImagesPath + "000000011.jpg"), "first");
    EXPECT_EQ(Read(folders.ProductImagesPath + "000000011.1.jpg"), "second");
    EXPECT_EQ(Read(folders.ProductDescriptionsPath + "000000011.zip"), "archive");
    const QString pictures = row.at(16);
    EXPECT_TRUE(pictures.contains("000000011.jpg")) << pictures.toStdString();
    EXPECT_TRUE(pictures.contains("000000011.1.jpg"));
    // The picture column also holds the MD5 of the file's content. toHex gives lower case, so the
    // comparison ignores case.
    EXPECT_TRUE(pictures.contains(QCryptographicHash::hash("first", QCryptographicHash::Md5).toHex(), Qt::CaseInsensitive));
    EXPECT_FALSE(pictures.contains("000000010"));
    // The source stays as it was.
    EXPECT_EQ(Value("select FNAME from TPRODUCTS where FID=10"), "Чайник");
}

// The first three cases must return false and leave the rows alone. The last one succeeds, but
// with an empty number there is no name to give the files.
TEST_F(ProductCopyDbTest, RefusedCopiesChangeNothing)
{
    Exec("INSERT INTO TPRODUCTS (FID, FIDDIRECTORIES, FNUMBER, FNAME) VALUES (12, 0, '', 'Без кода')");
    // Taken once before the cases, so a file left by an earlier case would also show up in the
    // later ones.
    const QStringList before = Files();
    struct Case {
        const char* name;
        int source, target;
        bool result;
    };
    const Case cases[] = {
        {"missing target", 10, 999, false},
        {"missing source", 999, 11, false},
        {"source is target", 10, 10, false},
        {"empty target number: row copied, no file", 10, 12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kv::CopyProductData(connection.get(), c.source, c.target), c.result);
        EXPECT_EQ(Files(), before);
    }
    // Copying a product onto itself must not add the suffix to its name.
    EXPECT_EQ(Value("select FNAME from TPRODUCTS where FID=10"), "Чайник");
    EXPECT_EQ(Value("select FNAME from TPRODUCTS where FID=11"), "Старый");
    // The name and the attribute value together show that the row of product 12 was really copied.
    EXPECT_EQ(Value("select FNAME || '|' || FATT_INT_5 from TPRODUCTS where FID=12"), "Чайник (копия)|42");
}

TEST_F(ProductDbTest, GridLoadsProductSelectWithCalculatedColumns)
{
    kv::TAttrSetupItem* colour = AddAttribute("Цвет", kv::adtString, kv::atGroup);
    kv::TAttrSetupItem* size = AddAttribute("Размер", kv::adtString, kv::atGroup);
    kv::TAttrSetupItem* mark = AddAttribute("Марка", kv::adtString, kv::atGroup);
    // The ids are given out when the attributes are added, so the view and the attribute text
    // below are built from them instead of fixed numbers.
    const int ids[] = {colour->ID, size->ID, mark->ID};
    const QString fields[] = {colour->FieldName, size->FieldName, mark->FieldName};
    AddView(kViewGroupColumns, {{"FNAME", 0}, {"FPRICE", 0}, {"FPRICECALC", 0}, {fields[0], ids[0]},
                                {fields[1], ids[1]}, {fields[2], ids[2]}});
    Exec("INSERT INTO TDIRECTORIES (FID, FPARENT, FNAME) VALUES (1, 0, 'A')");
    // Each list entry is an attribute id, ~t and a value, with ~n between entries. Product 4 gets
    // price 5, the value red for the first attribute, 4 for the second and an empty value for the
    // third.
    Exec(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 300) DO BEGIN"
                        " INSERT INTO TPRODUCTS (FID, FIDDIRECTORIES, FNUMBER, FNAME, FPRICE, FATTRLISTXML)"
                        " VALUES (:I, 1, :I, 'p' || :I, :I * 1.25, '%1~tred~n%2~t' || :I || '~n%3~t');"
                        " I = I + 1; END END")
             .arg(ids[0])
             .arg(ids[1])
             .arg(ids[2]));
    const QString sql = Select(kViewGroupColumns, false, true, false) + "order by P.FID";

    auto grid = std::make_unique<TVTGrid>();
    grid->SetDelayOpen(false);
    grid->SetIDViewPort(kViewGroupColumns);
    // The handler refers to the local text, which must therefore outlive the grid; the grid is
    // reset before the test ends.
    grid->OnGetSQL.Connect(grid.get(), [&](TVTGrid*, QString& text) { text = sql; });
    // The loading thread gets a query of its own attachment with the price columns of the
    // grid's view, as the product list frame wires it.
    const int viewID = grid->IDViewPort();
    // The handler holds a plain pointer that does not keep the connection alive. Loading must be
    // over before TearDown closes it, which the wait at the end ensures.
    kv::TNativeConnection* uiConnection = connection.get();
    grid->OnCreateNativeQuery.Connect(grid.get(), [uiConnection, viewID](kv::TNativeQuery*& query) {
        // The handler's parameter is a raw pointer, so release hands the query over; otherwise the
        // unique_ptr would delete it at once.
        query = kv::CreateProductListQuery(uiConnection, viewID, true).release();
    });
    grid->LoadData(-1);
    // The wait keeps the event loop running, so results that the thread posts to the grid can
    // arrive. Both conditions are needed: the thread must be gone and the data marked as loaded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->DataThread() == nullptr && grid->DataLoaded(); }, 30000));
    ASSERT_EQ(grid->RowCount(), 300);
    const int price = grid->FieldIndexByName("FPRICE");
    const int priceCalc = grid->FieldIndexByName("FPRICECALC");
    // Stops here if a field is not found, as the indexes are used on the rows below.
    ASSERT_GE(price, 0);
    ASSERT_GE(priceCalc, 0);
    int attrFields[3];
    for (int i = 0; i < 3; ++i) {
        attrFields[i] = grid->FieldIndexByName(fields[i]);
        ASSERT_GE(attrFields[i], 0) << fields[i].toStdString();
    }
    for (int r = 0; r < grid->RowCount(); ++r) {
        const TVTGridDataClass* row = grid->RowAt(r);
        SCOPED_TRACE(row->ID);
        // The test adds no pricing rows, so the calculated price must equal the plain one, for
        // example 5 for product 4.
        EXPECT_DOUBLE_EQ(row->GetAsFloat(priceCalc), row->GetAsFloat(price));
        EXPECT_EQ(row->GetAsString(attrFields[0]), "red");
        // The second attribute differs from row to row, so values that slipped to a neighbouring
        // row would be caught.
        EXPECT_EQ(row->GetAsString(attrFields[1]), QString::number(row->ID));
        EXPECT_EQ(row->GetAsString(attrFields[2]), "");
    }
    // The grid goes first and then its loading threads get up to 20 seconds to finish, so that
    // none is still at work when the connection and the database are taken down.
    grid.reset();
    EXPECT_TRUE(TVTGridDataThread::WaitForAll(20000));
}

} // namespace
