// The category, product and manufacturer records against an upgraded database, and the saves of
// every edited record beside another program.

#include "catalog/data/ucategorydata.h"
#include "catalog/data/umanufacturerdata.h"
#include "catalog/data/uproductdata.h"
#include "app/data/guardedupdate.h"
#include "documents/clients/uclientdata.h"
#include "documents/data/documentdataclass.h"
#include "documents/data/documentfieldlist.h"
#include "app/uattrsetup.h"
#include "tests/support/upgradeddb.h"
#include "app/data/unativesqlfirebird.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using kvtest::SqlExec;
using kvtest::SqlRows;

// Each test gets a fixture of its own and so starts from a new database. SqlExec and SqlRows take
// the database path instead of `connection`, which lets the tests use them as the other program
// that writes behind a loaded record.
class Records : public ::testing::Test {
protected:
    void SetUp() override { connection = kvtest::ConnectTo(db.path()); }
    // Gives the first row of the result and drops any others. A query without rows gives an empty
    // list, so a missing record shows up as a failed comparison and not as an access past the end.
    QStringList Row(const QString& sql)
    {
        const auto rows = SqlRows(db.path(), sql);
        return rows.empty() ? QStringList() : rows[0];
    }
    // Declared before `connection` so that it is destroyed after it: members go in reverse order,
    // and the connection must be closed while its database still exists.
    kvtest::UpgradedDatabase db;
    std::unique_ptr<kv::TNativeConnectionFirebird> connection;
};

TEST_F(Records, CategoryInsertNumbersOrdersAndLinksToEveryVariant)
{
    // The links and the variants are emptied first, so the two variants added here are the only
    // ones the new category can be linked to. The expected list "1:1,2:1" depends on that.
    SqlExec(db.path(), "delete from tcv_directories");
    SqlExec(db.path(), "delete from tcatalogvariant");
    SqlExec(db.path(), "insert into tcatalogvariant (fid, fname) values (1, 'a')");
    SqlExec(db.path(), "insert into tcatalogvariant (fid, fname) values (2, 'b')");
    // With the generator at 56 the next value is 57. The id, the sort order and the number, padded
    // with zeros to nine digits, are all expected to come from it.
    SqlExec(db.path(), "set generator tdirectories to 56");
    kv::TCategoryDataClass category;
    // The defaults of a record that was never loaded. Insert writes them to the row checked below.
    EXPECT_TRUE(category.Visible);
    EXPECT_EQ(category.ProductViewID, -1);
    category.SetName("Обувь");
    category.Insert(connection.get());
    EXPECT_EQ(category.ID, 57);
    EXPECT_EQ(category.Number, "000000057");
    // Insert clears the mark that SetName set, so a new category does not count as edited right
    // after it is stored.
    EXPECT_FALSE(category.Changed);
    EXPECT_EQ(Row("select fnumber, forder, fvisible, fvisible_eshop, fprodvidlist, feshopvidlist, fparent "
                  "from tdirectories where fid = 57"),
              QStringList({"000000057", "57", "1", "1", "-1", "0", "0"}));
    // Each pair is variant:checked. The inner query sorts the links, so the joined text does not
    // depend on the order in which they were stored.
    EXPECT_EQ(Row("select list(fidcatalogvariant || ':' || fcv_checked) from "
                  "(select * from tcv_directories where fiddirectories = 57 order by 1)"),
              QStringList({"1:1,2:1"}));

    // A number set before Insert is kept. The padded one is made for a category that has none.
    kv::TCategoryDataClass typed;
    typed.SetName("С кодом");
    typed.SetNumber("K-1");
    typed.Insert(connection.get());
    EXPECT_EQ(Row(QStringLiteral("select fnumber from tdirectories where fid = %1").arg(typed.ID)), QStringList({"K-1"}));
    EXPECT_TRUE(kv::CategoryNumberExists(connection.get(), "K-1"));
    EXPECT_FALSE(kv::CategoryNumberExists(connection.get(), "K-2"));
}

TEST_F(Records, CategorySaveWritesTheFilterOnlyWhenItChanged)
{
    // The view format is a font colour and a background colour with a bar between them. The empty
    // half after the bar loads as clNone.
    SqlExec(db.path(), "insert into tdirectories (fid, fparent, fname, ffilterdata, fviewformat) "
                       "values (70, 0, 'old', 'stored filter', 'clRed|')");
    kv::TCategoryDataClass category;
    category.Load(connection.get(), 70);
    EXPECT_EQ(category.Name, "old");
    EXPECT_EQ(category.FontColor, kv::clRed);
    EXPECT_EQ(category.BgColor, kv::clNone);
    EXPECT_FALSE(category.Changed);
    category.SetName("new");
    category.SetVisible(false);
    // The H1 text is stored in the column fseoh2, as the row read after the save shows.
    category.SetSeoH1("h1");
    category.Save(connection.get());
    // The filter was not touched, so the save leaves the stored text alone, and the view format
    // also keeps its stored form "clRed|".
    EXPECT_EQ(Row("select fname, fvisible, fseoh2, ffilterdata, fviewformat from tdirectories where fid = 70"),
              QStringList({"new", "0", "h1", "stored filter", "clRed|"}));
    category.SetFilterData("FPRICE > 10");
    // The filter has a change flag of its own beside Changed. SetFilterData raises it and the save
    // that writes the filter clears it.
    EXPECT_TRUE(category.FilterChanged);
    category.Save(connection.get());
    EXPECT_FALSE(category.FilterChanged);
    EXPECT_EQ(Row("select ffilterdata from tdirectories where fid = 70"), QStringList({"FPRICE > 10"}));

    // The image is written at once and does not count as an edit.
    category.SetImage(connection.get(), "cat70.jpg");
    EXPECT_FALSE(category.Changed);
    EXPECT_EQ(Row("select fimage from tdirectories where fid = 70"), QStringList({"cat70.jpg"}));
    // The column is changed behind the record's back, so a write of "cat70.jpg" by the next call
    // would show. The record compares the new name with the one it holds, not with the row.
    SqlExec(db.path(), "update tdirectories set fimage = 'elsewhere' where fid = 70");
    category.SetImage(connection.get(), "cat70.jpg"); // the same name: nothing written
    EXPECT_EQ(Row("select fimage from tdirectories where fid = 70"), QStringList({"elsewhere"}));

    // Loading an id that has no row leaves the fields as they were and does not mark the record as
    // changed.
    kv::TCategoryDataClass missing;
    missing.SetName("kept");
    missing.Load(connection.get(), 12345);
    EXPECT_EQ(missing.Name, "kept");
    EXPECT_FALSE(missing.Changed);
    // Both halves are empty, and reading the format back spells each of them out as clNone.
    missing.SetViewFormat("|");
    EXPECT_EQ(missing.GetViewFormat(), "clNone|clNone");
}

TEST_F(Records, CategoryDeleteTakesTheWholeSubtree)
{
    // The pairs are (fid, fparent): 82 lies in 81, which lies in 80; 83 stands apart and 84 is its
    // own parent. The subtree of 80 is therefore 80, 81 and 82.
    for (const char* row : {"(80, 0)", "(81, 80)", "(82, 81)", "(83, 0)", "(84, 84)"})
        SqlExec(db.path(), QStringLiteral("insert into tdirectories (fid, fparent) values %1").arg(row));
    kv::TCategoryDataClass category;
    category.SetID(80);
    category.SetName("Верх");
    // Both counts start at -1, a value no count can have, so the 0 expected for the products
    // proves that CountSubtree wrote it.
    int subCategories = -1;
    int products = -1;
    category.CountSubtree(connection.get(), subCategories, products);
    // The category itself is not counted: of 80, 81 and 82 only the last two are sub-categories.
    EXPECT_EQ(subCategories, 2);
    EXPECT_EQ(products, 0);
    // Delete takes the counts the user was shown and returns the reason for a refusal. An empty
    // text means the subtree is gone.
    EXPECT_EQ(category.Delete(connection.get(), subCategories, products), QString());
    EXPECT_EQ(Row("select list(fid) from (select fid from tdirectories where fid between 80 and 89 order by fid)"),
              QStringList({"83,84"}));
    category.SetID(84); // its own parent: the walk still ends
    // The counts passed are 0 and 0, so a category that is its own parent must not be counted as
    // its own sub-category, or the delete would be refused.
    EXPECT_EQ(category.Delete(connection.get(), 0, 0), QString());
    EXPECT_EQ(Row("select count(*) from tdirectories where fid = 84"), QStringList({"0"}));
}

// Between the question that named what goes and the user's yes, another program deleted the
// category or changed what it holds: nothing is deleted, and the user is told why.
TEST_F(Records, CategoryDeleteTakesOnlyWhatTheQuestionNamed)
{
    // `meanwhile` is the SQL the other program runs between the count and the delete. `said` is
    // the part of the refusal that differs from case to case.
    struct Case {
        const char* name;
        const char* meanwhile;
        const char* said;
    };
    const Case cases[] = {
        {"deleted", "delete from tdirectories where fid = 90", "его уже удалил другой пользователь"},
        {"a sub-category added", "insert into tdirectories (fid, fparent) values (92, 91)", "подразделов: 2, товаров: 1"},
        {"a product added", "insert into tproducts (fid, fiddirectories, fnumber) values (91, 91, 'N91')",
         "подразделов: 1, товаров: 2"},
    };
    // Every case starts by clearing ids 90 to 99, which also removes the row 92 or the product 91
    // that an earlier case added. The starting counts are then one sub-category and one product
    // each time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A category holding a sub-category and a product, made anew for each case.
        for (const char* sql : {"delete from tproducts where fid between 90 and 99",
                                "delete from tdirectories where fid between 90 and 99",
                                "insert into tdirectories (fid, fparent) values (90, 0)",
                                "insert into tdirectories (fid, fparent) values (91, 90)",
                                "insert into tproducts (fid, fiddirectories, fnumber) values (90, 90, 'N90')"})
            SqlExec(db.path(), sql);
        kv::TCategoryDataClass category;
        category.SetID(90);
        category.SetName("Верх");
        int subCategories = -1;
        int products = -1;
        category.CountSubtree(connection.get(), subCategories, products);
        // This has to run after CountSubtree and before Delete, so that the counts handed to
        // Delete are out of date.
        SqlExec(db.path(), c.meanwhile);
        const QString refused = category.Delete(connection.get(), subCategories, products);
        EXPECT_TRUE(refused.startsWith("Раздел «Верх» не удалён")) << refused.toStdString();
        // The refusal names the counts found now, not those passed in. With category 92 added
        // under 91 it says 2 sub-categories and 1 product, although Delete was given 1 and 1.
        EXPECT_TRUE(refused.contains(QString::fromUtf8(c.said))) << refused.toStdString();
        // Nothing of the subtree went with the refusal.
        EXPECT_EQ(Row("select count(*) from tdirectories where fid = 91"), QStringList({"1"}));
    }
}

// Adds product 10 with a category and a manufacturer to the empty fixture. The tests below rely on
// its values: name "Товар", the new mark set, the top mark not set.
class ProductRecord : public Records {
protected:
    void SetUp() override
    {
        // Opens the connection. Without this call it would stay null, because this SetUp replaces
        // the one of the base class.
        Records::SetUp();
        SqlExec(db.path(), "insert into tdirectories (fid, fparent, fname) values (5, 0, 'Раздел')");
        SqlExec(db.path(), "insert into tmanufacturer (fid, fname) values (3, 'Марка')");
        SqlExec(db.path(), "insert into tproducts (fid, fiddirectories, fidmanufacturer, fidcurrency, fnumber, fname, "
                           "fnew, fseourl, fpicture) values (10, 5, 3, 1, 'N-10', 'Товар', 1, 'url', 'a.jpg|00')");
    }
};

TEST_F(ProductRecord, LoadAndSaveRoundTrip)
{
    kv::TProductDataClass product;
    product.Load(connection.get(), 10);
    ASSERT_TRUE(product.Loaded());
    EXPECT_EQ(product.Name, "Товар");
    EXPECT_EQ(product.CategoryID, 5);
    EXPECT_TRUE(product.IsNew);
    EXPECT_FALSE(product.IsTop);
    // The product already has this mark, and setting a field to the value it holds is no edit.
    // Changed turns true only with SetTop and SetSeoTitle below.
    product.SetNew(true);
    EXPECT_FALSE(product.Changed);
    product.SetTop(true);
    product.SetSeoTitle("title");
    EXPECT_TRUE(product.Changed);
    product.Save(connection.get());
    EXPECT_FALSE(product.Changed);
    // The fields that were not edited come back as inserted, the picture list included. The last
    // column shows that the save also stamped the change time.
    EXPECT_EQ(Row("select fnumber, fname, fnew, ftop, fseourl, fseotitle, fpicture, iif(fupdatedate is null, 0, 1) "
                  "from tproducts where fid = 10"),
              QStringList({"N-10", "Товар", "1", "1", "url", "title", "a.jpg|00", "1"}));
    EXPECT_TRUE(kv::ProductNumberExists(connection.get(), "N-10"));
    EXPECT_FALSE(kv::ProductNumberExists(connection.get(), "N-11"));

    // A save that changes none of these columns (the editor saved the product's other parts)
    // still moves the change time, which the record then reads back.
    SqlExec(db.path(), "update tproducts set fupdatedate = '2020-01-01 10:00:00' where fid = 10");
    // Changed is false at this point, yet the save must still reach the row. The time was set back
    // to 2020 above, so any new stamp lies after the 2021 limit used in both checks.
    product.Save(connection.get());
    EXPECT_EQ(Row("select iif(fupdatedate > '2021-01-01', 'moved', 'kept') from tproducts where fid = 10"),
              QStringList{"moved"});
    product.ReadUpdateDate(connection.get());
    // UpdateDate is held as a day number, so the limit is converted the same way before the two
    // are compared.
    EXPECT_GT(product.UpdateDate, kv::DateTimeToDayNumber(QDateTime(QDate(2021, 1, 1), QTime(0, 0))));
}

TEST_F(ProductRecord, ProductsWithDeletedReferencesLoadAndUnloadedOnesAreNeverWritten)
{
    // The product now points at a manufacturer, a currency and a client group that do not exist.
    // It must load all the same, which a query using inner joins to those tables would prevent.
    SqlExec(db.path(), "delete from tmanufacturer where fid = 3");
    SqlExec(db.path(), "update tproducts set fidcurrency = 999, fclientgroupid = 999 where fid = 10");
    kv::TProductDataClass product;
    product.Load(connection.get(), 10);
    EXPECT_TRUE(product.Loaded());
    EXPECT_EQ(product.Name, "Товар");

    // No row has this id, so Loaded() stays false. The save must go by that and not by the id:
    // with the id set to 10 and an empty name, a write would blank the name of a real product.
    kv::TProductDataClass missing;
    missing.Load(connection.get(), 4711);
    EXPECT_FALSE(missing.Loaded());
    missing.SetName("");
    missing.SetID(10); // pointing at an existing row must not help
    try {
        missing.Save(connection.get());
        // Reached only if Save returns normally, which would otherwise let the test pass without
        // an exception.
        ADD_FAILURE() << "saved";
    } catch (const kv::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Товар не найден в базе данных. Изменения не сохранены.");
    }
    EXPECT_EQ(Row("select fname from tproducts where fid = 10"), QStringList({"Товар"}));
}

TEST_F(ProductRecord, GroupAttributesAreAddedKeepingExistingLines)
{
    // The call names no database, so what it frees is shared by the whole process. It is dropped
    // before and after the attributes are made, and again at the end, so that no list from another
    // database is used here or left for the next test.
    kv::FreeAttrSetupList();
    // The id is copied out at once, since the list that AddNewAttribute's result belongs to is
    // freed a few lines below.
    const int integer = kv::AddNewAttribute(connection.get(), "Число", kv::adtInteger, kv::atGroup, "")->ID;
    const int text = kv::AddNewAttribute(connection.get(), "Текст", kv::adtString, kv::atGroup, "")->ID;
    const int common = kv::AddNewAttribute(connection.get(), "Общее", kv::adtString, kv::atCommon, "")->ID;
    kv::FreeAttrSetupList();
    SqlExec(db.path(), "insert into tattrgroup (fid, fname) values (1, 'g')");
    SqlExec(db.path(), "insert into tattrgroup (fid, fname) values (2, 'empty')");
    // The common attribute is put into the group as well, to show that it is passed over: the
    // lists expected below hold only the two of kind atGroup.
    for (int attr : {integer, text, common})
        SqlExec(db.path(), QStringLiteral("insert into tattr_to_group (fidattr, fidgroup) values (%1, 1)").arg(attr));
    kv::TProductDataClass product;
    product.Load(connection.get(), 10);
    // Group 0 does not exist and group 2 has no attributes. Both calls return false and write
    // nothing, so the column stays null; coalesce tells that apart from an empty text.
    EXPECT_FALSE(product.AddGroupAttributes(connection.get(), 0));
    EXPECT_FALSE(product.AddGroupAttributes(connection.get(), 2));
    EXPECT_EQ(Row("select coalesce(fattrlistxml, '<null>') from tproducts where fid = 10"), QStringList({"<null>"}));
    EXPECT_TRUE(product.AddGroupAttributes(connection.get(), 1));
    // A line is the attribute id, ~t and the value, with ~n between lines. A new integer starts at
    // 0 and a new text empty, so ids 5 and 6 would give "5~t0~n6~t".
    EXPECT_EQ(Row("select fattrlistxml from tproducts where fid = 10"),
              QStringList({QStringLiteral("%1~t0~n%2~t").arg(integer).arg(text)}));

    // A copy already carries values: they stay, only missing attributes are appended.
    SqlExec(db.path(), QStringLiteral("update tproducts set fattrlistxml = '%1~tкрасный~n77~tx' where fid = 10").arg(text));
    // The product was loaded before the column was changed, so the list has to be read from the
    // row here. With ids 5 for the integer and 6 for the text, "6~tкрасный~n77~tx" gets "~n5~t0"
    // at its end, and the line of 77, which is not in the group, stays.
    EXPECT_TRUE(product.AddGroupAttributes(connection.get(), 1));
    EXPECT_EQ(Row("select fattrlistxml from tproducts where fid = 10"),
              QStringList({QStringLiteral("%1~tкрасный~n77~tx~n%2~t0").arg(text).arg(integer)}));
    // Nothing is missing any more, so the call reports that it added nothing.
    EXPECT_FALSE(product.AddGroupAttributes(connection.get(), 1));
    kv::FreeAttrSetupList();
}

// Another program writing the product's attribute list at the same moment: the list is read and
// written in one transaction under the row's lock, so the read waits for the other program's
// write and adds to what it stored (read before it, the list would be written over it or
// refused); a product another program deleted is refused, nothing written.
TEST_F(ProductRecord, GroupAttributesAreReadAndWrittenUnderTheRowsLock)
{
    kv::FreeAttrSetupList();
    const int integer = kv::AddNewAttribute(connection.get(), "Число", kv::adtInteger, kv::atGroup, "")->ID;
    kv::FreeAttrSetupList();
    SqlExec(db.path(), "insert into tattrgroup (fid, fname) values (1, 'g')");
    SqlExec(db.path(), QStringLiteral("insert into tattr_to_group (fidattr, fidgroup) values (%1, 1)").arg(integer));
    {
        // The update below is left uncommitted, which keeps the product's row locked until Commit.
        // The thread must run into that lock.
        kvtest::HeldTransaction other(db.path());
        other.Exec("update tproducts set fattrlistxml = '77~tx' where fid = 10");
        // The thread sets this while the test polls it, hence the atomic. `refusal` can be a plain
        // string because it is read only after the join.
        std::atomic<bool> done{false};
        QString refusal;
        std::thread add([&] {
            // The thread opens a connection of its own, so its wait for the lock does not block
            // the fixture's connection, and it closes it again before reporting that it is done.
            auto own = std::make_unique<kv::TNativeConnectionFirebird>();
            own->Params()[kv::kParamDatabase] = db.path();
            own->Params()[kv::kParamLockTimeout] = "10";
            own->Connect();
            kv::TProductDataClass product;
            product.Load(own.get(), 10);
            // An exception that left the thread function would end the whole test program, so its
            // text is kept and checked after the join.
            try {
                product.AddGroupAttributes(own.get(), 1);
            } catch (const std::exception& e) {
                refusal = QString::fromUtf8(e.what());
            }
            own.reset();
            done = true;
        });
        const bool readWaits = QTest::qWaitFor(
            [&] {
                // Polls until the thread is done or another attachment has an active statement
                // (state 1) that reads the list. The polling query contains the same text itself,
                // so its own connection is left out, or it would always find a match.
                return done
                       || Row("select count(*) from mon$statements where mon$state = 1 and mon$sql_text containing "
                              "'SELECT FATTRLISTXML FROM TPRODUCTS' and mon$attachment_id <> current_connection")
                              != QStringList{"0"};
            },
            8000);
        // The wait must have ended because the read was seen waiting. If `done` is set, the call
        // got through while the other program still held the row.
        EXPECT_TRUE(readWaits && !done) << "the list is read once the other program's write has ended";
        // The commit has to come before the join: the thread is waiting for this transaction, and
        // joining first would hold the test until the thread's lock wait ran out.
        other.Commit();
        add.join();
        EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        // The line of 77 comes from the other program's write, which was committed after the
        // thread had started. Finding it in front of the new line proves that the list was read
        // after the wait.
        EXPECT_EQ(Row("select fattrlistxml from tproducts where fid = 10"),
                  QStringList({QStringLiteral("77~tx~n%1~t0").arg(integer)}))
            << "the group's lines added to the other program's list";
    }
    // The second half of the rule: the record is loaded first and its row deleted afterwards, so
    // the call works with a product that was there when it was read.
    kv::TProductDataClass product;
    product.Load(connection.get(), 10);
    SqlExec(db.path(), "delete from tproducts where fid = 10");
    EXPECT_THROW(product.AddGroupAttributes(connection.get(), 1), kv::EEditedRecordDeleted);
    EXPECT_TRUE(Row("select fid from tproducts where fid = 10").isEmpty()) << "nothing made again";
    kv::FreeAttrSetupList();
}

TEST(PictureList, FilesAreAddedRefreshedAndRemovedByBareName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p1.jpg");
    // The lambda returns nothing because ASSERT_TRUE needs a void function, and a failure leaves
    // only the lambda. The file is closed, and so flushed, when `f` goes out of scope.
    auto write = [&](const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write("one");
    QString list;
    // The result tells whether the list changed. An entry is the file name without its folder, a
    // bar and a part that follows the file's state, which is why adding the same unchanged file
    // again gives false.
    EXPECT_TRUE(kv::AddFileToPictureList(path, list));
    EXPECT_TRUE(list.startsWith("p1.jpg|"));
    const QString first = list;
    EXPECT_FALSE(kv::AddFileToPictureList(path, list));
    // As long as the first content, so the file size alone could not reveal the change. The entry
    // must still be refreshed.
    write("two");
    EXPECT_TRUE(kv::AddFileToPictureList(path, list));
    EXPECT_NE(list, first);
    // A file that is not in the list leaves it alone and gives false. Taking out the last entry
    // leaves an empty text with no separator behind.
    EXPECT_FALSE(kv::RemoveFileFromPictureList(dir.filePath("other.jpg"), list));
    EXPECT_TRUE(kv::RemoveFileFromPictureList(path, list));
    EXPECT_EQ(list, "");
}

TEST_F(Records, ManufacturerRecord)
{
    SqlExec(db.path(), "insert into tmanufacturer (fid, fnumber, fname, forder, fseokeywords) "
                       "values (9, 'M9', 'Марка', 4, 'k')");
    kv::TManufacturerDataClass maker;
    maker.Load(connection.get(), 9);
    EXPECT_EQ(maker.Name, "Марка");
    EXPECT_EQ(maker.SeoKeywords, "k");
    // The row already has the sort order 4, so this is no edit.
    maker.SetSortOrder(4);
    EXPECT_FALSE(maker.Changed);
    maker.SetName("Марка 2");
    // As in the category record, the H1 text goes to the column fseoh2.
    maker.SetSeoH1("h");
    EXPECT_TRUE(maker.Changed);
    maker.Save(connection.get());
    EXPECT_FALSE(maker.Changed);
    EXPECT_EQ(Row("select fnumber, fname, forder, fseoh2, fseokeywords from tmanufacturer where fid = 9"),
              QStringList({"M9", "Марка 2", "4", "h", "k"}));
    // The picture is written at once, without Save, and does not mark the record as changed.
    maker.SetImage(connection.get(), "m9.png");
    EXPECT_FALSE(maker.Changed);
    EXPECT_EQ(Row("select fimage from tmanufacturer where fid = 9"), QStringList({"m9.png"}));
    // Another program's picture is not written over; a manufacturer it deleted is refused.
    SqlExec(db.path(), "update tmanufacturer set fimage = 'other.png' where fid = 9");
    // The record holds "m9.png" while the row says "other.png". Clearing the picture would remove
    // one the user never saw, so the call throws and leaves both as they are.
    EXPECT_THROW(maker.SetImage(connection.get(), QString()), kv::EEditConflict);
    EXPECT_EQ(Row("select fimage from tmanufacturer where fid = 9"), QStringList({"other.png"}));
    EXPECT_EQ(maker.Image, "m9.png") << "the record keeps what the window showed";
    SqlExec(db.path(), "delete from tmanufacturer where fid = 9");
    // The name is the one the record already holds, and the call still throws. Here the row is
    // looked at even when the name is the same, unlike the category's SetImage, which then does
    // nothing.
    EXPECT_THROW(maker.SetImage(connection.get(), "m9.png"), kv::EEditedRecordDeleted);
    EXPECT_TRUE(Row("select fid from tmanufacturer where fid = 9").isEmpty()) << "not made again";

    kv::TManufacturerDataClass missing;
    missing.SetName("kept");
    missing.Load(connection.get(), 999);
    EXPECT_EQ(missing.Name, "kept");
    EXPECT_FALSE(missing.Changed);
}

} // namespace

// Every edited record of the windows (product, category, manufacturer, client, document, and the extra fields
// of the last two) saves by one rule when another connection changed its row since it was read:
// what only the other changed stays, what the user changed is written; a field both changed is
// refused with nothing written and the record still changed; both making it the same value is
// no conflict.
TEST_F(Records, SavesWriteWhatTheUserChangedAndNeverOverAnotherProgramsChange)
{
    SqlExec(db.path(), "insert into tdirectories (fid, fparent, fname, fviewformat) values (5, 0, 'Раздел', 'clRed|')");
    SqlExec(db.path(), "insert into tproducts (fid, fiddirectories, fnumber, fname) values (10, 5, 'N-10', 'Товар')");
    SqlExec(db.path(), "insert into tadm_clients (fid, fclientid, fname, fstatelist) values (7, 'id00007', 'Клиент', "
                       "'FSTATE, FSTATE2')");
    // Document type 0 is the type that gets the extra field below. The values of that field are in
    // tadm_doc0, one row per document.
    SqlExec(db.path(), "insert into tadm_order (fid, fidadm_doctype, fnumberint, fnumber, fcreatedate, fidadm_clients, "
                       "fidadm_workplace, fsatus, fwayofpay, fidsalesrepresen, fidmembers) values (900, 0, 1, "
                       "'000000001', '2026-03-01', 0, 0, 0, 0, 0, 0)");
    const int docField = kv::AddDocTypeField(connection.get(), 0, "Склад", kv::dfText, kv::kDocFieldColumnKind, "");
    // Stops the test if the field was not made: the next statement takes the first row of its
    // query without asking whether there is one.
    ASSERT_GT(docField, 0);
    // The column name is given out when the field is made, so it is read back. It is trimmed
    // because it goes straight into the SQL texts below.
    const QString docColumn = SqlRows(db.path(), QString("select ffieldname from tadm_doctype_fields where fid = %1")
                                                     .arg(docField))[0][0].trimmed();

    SqlExec(db.path(), "insert into tmanufacturer (fid, fname, forder) values (3, 'Производитель', 1)");
    // The records are declared outside the case table because its lambdas hold references to them
    // and run later, inside the loop.
    kv::TProductDataClass product;
    kv::TCategoryDataClass category;
    kv::TClientDataClass client;
    kv::TDocumentDataClass document;
    kv::TManufacturerDataClass manufacturer;
    // The four texts describe the row as the other program sees it and are used to build its SQL.
    // The functions drive the record under test, so one loop can run the same steps on records
    // that share no base class.
    struct Case {
        const char* name;
        QString table, key, column, otherColumn;
        std::function<void()> load;
        std::function<void(const QString&)> edit; // the user's change of `column`
        std::function<void()> save;
        std::function<bool()> changed;
    };
    kv::TNativeConnection* c = connection.get();
    const std::vector<Case> cases = {
        {"product", "tproducts", "fid = 10", "fname", "fseotitle", [&] { product.Load(c, 10); },
         [&](const QString& v) { product.SetName(v); }, [&] { product.Save(c); }, [&] { return product.Changed; }},
        {"category", "tdirectories", "fid = 5", "fname", "fviewformat", [&] { category.Load(c, 5); },
         [&](const QString& v) { category.SetName(v); }, [&] { category.Save(c); }, [&] { return category.Changed; }},
        {"manufacturer", "tmanufacturer", "fid = 3", "fname", "fseotitle", [&] { manufacturer.Load(c, 3); },
         [&](const QString& v) { manufacturer.SetName(v); }, [&] { manufacturer.Save(c); },
         [&] { return manufacturer.Changed; }},
        {"client", "tadm_clients", "fid = 7", "fphone", "femail", [&] { client.Load(c, 7); },
         [&](const QString& v) { client.SetPhone(v); }, [&] { client.Save(c); }, [&] { return client.Modified(); }},
        {"client stock list", "tadm_clients", "fid = 7", "fstatelist", "fname", [&] { client.Load(c, 7); },
         [&](const QString& v) {
             // The list is changed in place, past any setter that could notice it, so the modified
             // mark has to be set by hand.
             client.GetStateList() = QStringList{v};
             client.SetModified(true);
         },
         [&] { client.Save(c); }, [&] { return client.Modified(); }},
        {"document header", "tadm_order", "fid = 900", "fannotation", "ftitle", [&] { document.Load(c, 900); },
         [&](const QString& v) { document.SetValue("FANNOTATION", v); }, [&] { document.Save(c); },
         [&] { return document.Modified; }},
        {"document extra field", "tadm_doc0", "fiddoc = 900", docColumn, "fiddoc", [&] { document.Load(c, 900); },
         [&](const QString& v) { document.Fields.GetField(0)->SetValue(v); }, [&] { document.Save(c); },
         [&] { return document.Fields.IsModified(); }},
    };
    // The extra fields need their row before the loop starts. The other program's change is an
    // UPDATE, which would hit nothing if the row were missing.
    SqlExec(db.path(), "insert into tadm_doc0 (fiddoc) values (900)");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const QString row = QString("select %1, %2 from %3 where %4").arg(k.column, k.otherColumn, k.table, k.key);
        // Plays the other program through a separate write to the same row. For the extra field
        // the second column is the key fiddoc, which must not be overwritten, so that write is
        // skipped.
        const auto other = [&](const QString& column, const QString& value) {
            if (column != "fiddoc")
                SqlExec(db.path(), QString("update %1 set %2 = '%3' where %4").arg(k.table, column, value, k.key));
        };
        k.load();
        // The category's second column holds a colour pair, so it gets a valid one. For the key
        // the value is its own 900, which keeps the row comparisons below valid for every case.
        const QString otherValue = k.otherColumn == "fiddoc" ? "900" : k.otherColumn == "fviewformat" ? "clBlue|" : "чужое";
        other(k.otherColumn, otherValue);
        // The edit comes after the other program's write, so the record saves from what it read
        // before that write. Writing back all its fields would undo the other change.
        k.edit("моё");
        k.save();
        EXPECT_FALSE(k.changed());
        EXPECT_EQ(Row(row), QStringList({"моё", otherValue})) << "the user's field written, the other's kept";

        // The reader drops the blanks around a text: a save after one whose value ended in a blank
        // is not taken for another program's change.
        k.edit("моё ");
        k.save();
        // The row now holds a value whose last blank the record may not have kept. The next save
        // compares the two and must not see a conflict in that difference.
        k.edit("моё 2");
        EXPECT_NO_THROW(k.save());
        EXPECT_EQ(Row(row), QStringList({"моё 2", otherValue}));

        // Now both sides change the same column: the row goes from "моё 2" to "чужое" while the
        // user types "моё снова".
        other(k.column, "чужое");
        k.edit("моё снова");
        // Only the conflict is caught. Any other exception leaves the test and fails it.
        try {
            k.save();
            ADD_FAILURE() << "saved over the other change";
        } catch (const kv::EEditConflict& e) {
            EXPECT_TRUE(e.Message().startsWith("Данные изменены другим пользователем")) << e.Message().toStdString();
        }
        EXPECT_TRUE(k.changed()) << "the edit stays";
        EXPECT_EQ(Row(row), QStringList({"чужое", otherValue})) << "nothing written";

        // The refused edit is still pending in the record. The other program now stores that very
        // value, so the row still differs from what the record last read but no longer from what
        // the user wants.
        other(k.column, "моё снова");
        k.save(); // both made it the same: no conflict
        EXPECT_FALSE(k.changed());
        EXPECT_EQ(Row(row), QStringList({"моё снова", otherValue}));
    }
}

// A record another program deleted while its window was open: the save says so and writes
// nothing, the edits stay, and none of the record's other rows (its extra fields) is made.
TEST_F(Records, ASaveOfARecordAnotherProgramDeletedIsRefused)
{
    SqlExec(db.path(), "insert into tproducts (fid, fiddirectories, fnumber, fname) values (12, 0, 'N-12', 'Товар')");
    SqlExec(db.path(), "insert into tadm_clients (fid, fclientid, fname) values (8, 'id00008', 'Клиент')");
    // The client gets an extra field so that one case can change it alone, without any edit to the
    // client's own row.
    const int clientField = kv::AddDocTypeField(connection.get(), kv::kClientDocType, "Склад", kv::dfText,
                                                kv::kDocFieldColumnKind, "");
    ASSERT_GT(clientField, 0);
    SqlExec(db.path(), "insert into tmanufacturer (fid, fname, forder) values (4, 'Производитель', 1)");
    kv::TProductDataClass product;
    kv::TClientDataClass client;
    kv::TManufacturerDataClass manufacturer;
    kv::TNativeConnection* c = connection.get();
    // Loading and editing are one step here, since the deletion has to come after both and before
    // the save.
    struct Case {
        const char* name;
        const char* deletion;
        std::function<void()> loadAndEdit, save;
        std::function<bool()> changed;
    };
    const Case cases[] = {
        {"product, a field changed", "delete from tproducts where fid = 12",
         [&] {
             product.Load(c, 12);
             product.SetName("моё");
         },
         [&] { product.Save(c); }, [&] { return product.Changed; }},
        {"client, its extra field changed alone", "delete from tadm_clients where fid = 8",
         [&] {
             // Only the extra field is edited. The save must still notice that the client is gone,
             // or it would store a value for a client that does not exist.
             client.Load(c, 8);
             client.Fields().GetField(0)->SetValue("моё");
         },
         [&] { client.Save(c); }, [&] { return client.Modified() || client.Fields().IsModified(); }},
        {"manufacturer, a field changed", "delete from tmanufacturer where fid = 4",
         [&] {
             manufacturer.Load(c, 4);
             manufacturer.SetSeoUrl("moe");
         },
         [&] { manufacturer.Save(c); }, [&] { return manufacturer.Changed; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.loadAndEdit();
        // The row goes while the record is loaded and edited, which is the state of a window left
        // open.
        SqlExec(db.path(), k.deletion);
        try {
            k.save();
            ADD_FAILURE() << "saved a deleted record";
        } catch (const kv::EDatabaseError& e) {
            // The three records must give the same message, the shared constant, which is stored
            // as UTF-16 text.
            EXPECT_EQ(e.Message(), QString::fromUtf16(kv::sEditedRecordDeleted));
        }
        // A failed save must not clear the change marks, or the window would take the lost edits
        // for stored ones.
        EXPECT_TRUE(k.changed()) << "the edits stay";
    }
    // Zero rows means that the save did not bring the deleted product back.
    EXPECT_EQ(Row("select count(*) from tproducts where fid = 12"), QStringList{"0"});
    // The table and the key column for the clients' extra fields come from the same document type
    // that was used to add the field, so the check does not repeat their names.
    EXPECT_EQ(Row(QString("select count(*) from %1 where %2 = 8")
                      .arg(kv::DocValueTable(kv::kClientDocType), kv::DocValueKeyColumn(kv::kClientDocType))),
              QStringList{"0"})
        << "no extra-field row for a deleted client";
}
