// The attributes page's work on an upgraded database: the kinds offered for a new attribute,
// the longest stored values, storing an order and widening a text column.

#include "app/data/nativetransaction.h"
#include "app/uattrsetup.h"
#include "settings/data/attrroutines.h"
#include "settings/data/nativequeryattrlistsetup.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

namespace {

using kvtest::SqlExec;
using kvtest::SqlRows;

// Gives each test a database and a connection of its own. The attribute list is freed through a
// call without arguments, so it lives outside the fixture and would otherwise carry over from one
// test to the next; this is why it is freed both before and after a test.
class AttrSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        kv::FreeAttrSetupList();
        connection = kvtest::ConnectTo(db.path());
    }
    void TearDown() override { kv::FreeAttrSetupList(); }
    // For statements that return at least one row; only the first column of the first row is used.
    QString One(const QString& sql) { return SqlRows(db.path(), sql).at(0).at(0); }
    QStringList PickTitles()
    {
        // Each offered kind becomes one string of columns 2, 3, 1 and 4. "Строка/Общее/0/1" is
        // therefore title "Строка", group "Общее", stored type 0 and a last column of 1, which is
        // 2 for the group attributes.
        QStringList titles;
        for (const QStringList& row : SqlRows(db.path(), kv::BuildNewAttrPickSQL(kv::GetAttrSetupList(connection.get()))))
            titles << row[2] + "/" + row[3] + "/" + row[1] + "/" + row[4];
        return titles;
    }
    kv::TAttrSetupItem* Add(const QString& title, kv::TAttrDataType dataType, kv::TAttrKind kind = kv::atCommon)
    {
        return kv::AddNewAttribute(connection.get(), title, dataType, kind, QString());
    }

    // Declared before the connection so that it is destroyed after it: members go in reverse
    // order, and the connection must be closed while its database still exists.
    kvtest::UpgradedDatabase db;
    std::unique_ptr<kv::TNativeConnectionFirebird> connection;
};

TEST_F(AttrSettings, OneOfAKindTypesLeaveThePickListOnceTaken)
{
    // Attributes of these four types may already be in the database and would hide their kinds, so
    // they are removed before the full pick list is counted.
    SqlExec(db.path(), QStringLiteral("delete from tattrsetup where fdatatype in (%1, %2, %3, %4)")
                           .arg(kv::StoredAttrDataType(kv::adtManufacturer))
                           .arg(kv::StoredAttrDataType(kv::adtPack))
                           .arg(kv::StoredAttrDataType(kv::adtMinPack))
                           .arg(kv::StoredAttrDataType(kv::adtBarcode)));
    const QStringList all = PickTitles();
    // Stops the test on a wrong size, because the positions read below need the entries to exist.
    ASSERT_EQ(all.size(), 14) << all.join(", ").toStdString();
    EXPECT_EQ(all.first(), QString::fromUtf8("Строка/Общее/0/1"));
    EXPECT_EQ(all.at(4), QString::fromUtf8("Строка/Групповое/0/2"));
    EXPECT_TRUE(all.contains(QString::fromUtf8("Стоимость товара/Специальное/-2/1")));
    EXPECT_TRUE(all.contains(QString::fromUtf8("Остаток на складе/Специальное/-6/1")));

    struct Case {
        kv::TAttrDataType dataType;
        const char* title;
    };
    for (const Case c : {Case{kv::adtManufacturer, "Производитель"}, Case{kv::adtPack, "Продажа упаковками"},
                         Case{kv::adtMinPack, "Минимальный заказ"}, Case{kv::adtBarcode, "Штрих-код"}}) {
        SCOPED_TRACE(c.title);
        const QString row = QString::fromUtf8(c.title) + QString::fromUtf8("/Специальное/") +
                            QString::number(kv::StoredAttrDataType(c.dataType)) + "/1";
        // The kind must be on offer just before it is taken; otherwise its absence afterwards
        // would prove nothing. The price kind is checked as well, to show that other special kinds
        // stay on offer.
        EXPECT_TRUE(PickTitles().contains(row));
        Add(QString::fromUtf8(c.title), c.dataType);
        const QStringList now = PickTitles();
        EXPECT_FALSE(now.contains(row));
        EXPECT_TRUE(now.contains(QString::fromUtf8("Стоимость товара/Специальное/-2/1")));
    }
    // Four of the 14 kinds are taken by now, which leaves 10.
    EXPECT_EQ(PickTitles().size(), 10);
}

TEST_F(AttrSettings, TheListShowsDeclaredAndLongestLengthsOfTextColumns)
{
    kv::TAttrSetupItem* colour = Add("Цвет", kv::adtString);
    kv::TAttrSetupItem* empty = Add("Пусто", kv::adtString);
    kv::TAttrSetupItem* weight = Add("Вес", kv::adtInteger);
    kv::TAttrSetupItem* group = Add("Размер", kv::adtString, kv::atGroup);
    // Names and ids are copied out of the list's items, so the checks below do not depend on the
    // items themselves.
    const QString colourColumn = colour->FieldName, emptyColumn = empty->FieldName;
    const int ids[] = {colour->ID, empty->ID, weight->ID, group->ID};
    SqlExec(db.path(), QString("insert into tproducts (fid, %1) values (1, 'синий')").arg(colourColumn));
    // 13 characters, the longest value of the column. The length is counted in characters and not
    // in bytes: in UTF-8 this text takes 25.
    SqlExec(db.path(), QString("insert into tproducts (fid, %1) values (2, 'тёмно-зелёный')").arg(colourColumn));
    SqlExec(db.path(), "insert into tproducts (fid) values (3)");

    kv::TNativeQueryAttrListSetup q(connection.get());
    q.Open();
    // Keyed by id, so the checks do not depend on the order in which the query returns the
    // attributes.
    std::map<int, QStringList> rows;
    while (!q.Eof()) {
        rows[q.FieldAsInteger("_id")] = {q.FieldAsString("title"), q.FieldAsString("infotype"),
                                         q.FieldAsString("infodatatype"), q.FieldAsString("len"),
                                         q.FieldAsString("datalen"), q.FieldAsString("fieldname")};
        q.Next();
    }
    EXPECT_EQ(int(rows.size()), One("select count(*) from tattrsetup").toInt());
    EXPECT_EQ(rows[ids[0]], (QStringList{"Цвет", "Общее", "Строка", "200", "13", colourColumn}));
    // mid(3, 2) picks the declared length and the longest stored one. A column without values
    // still reports its declared 200.
    EXPECT_EQ(rows[ids[1]].mid(3, 2), (QStringList{"200", "0"})) << "a column without values";
    EXPECT_EQ(rows[ids[2]].mid(3, 2), (QStringList{"0", "0"})) << "no text column";
    // A group attribute shows 0 for its declared length although its data type is text.
    EXPECT_EQ(rows[ids[3]].mid(1, 4), (QStringList{"Групповое", "Строка", "0", "0"}));

    // Names that are no columns of the products give 0 and never reach the statement.
    EXPECT_EQ(kv::LongestValueLengths(connection.get(), {colourColumn, "FNAME) FROM RDB$DATABASE --", "NOSUCHCOLUMN",
                                                         emptyColumn.toLower()}),
              (std::vector<int>{13, 0, 0, 0}));
}

TEST_F(AttrSettings, AnOrderIsStoredInBlocksOrNotAtAll)
{
    // 1,200 positions: three blocks of 500, 500 and 200 in one transaction.
    SqlExec(db.path(), "create table TORDERTEST (FID integer not null primary key, FPOS integer)");
    // Every position starts at -1, a value that no stored order contains, so a row that was passed
    // over would show.
    SqlExec(db.path(), "execute block as declare i integer = 1; begin while (i <= 1200) do begin "
                       "insert into TORDERTEST values (:i, -1); i = i + 1; end end");
    std::vector<int> ids;
    // The ids run downwards: FID 1200 stands at index 0 and FID 1 at index 1199. The stored
    // position is therefore 1200 - FID, which the checks below count.
    for (int id = 1200; id >= 1; --id)
        ids.push_back(id);
    const QString update = "UPDATE TORDERTEST SET FPOS=:a WHERE FID=:b";
    // The statement takes the position as :a and the id as :b.
    kv::SaveRowOrder(connection.get(), update, ids);
    EXPECT_EQ(One("select count(*) from TORDERTEST where FPOS = 1200 - FID"), "1200");

    // A failure in the last block undoes the first two as well.
    SqlExec(db.path(), "create exception EORDERTEST 'refused'");
    SqlExec(db.path(), "create trigger TORDERTEST_BU for TORDERTEST before update as begin "
                       "if (new.FID = 1100) then exception EORDERTEST; end");
    // The order has to be turned for the refusal to come late. Ascending, FID 1100 stands at index
    // 1099, in the third block; in the first order it stood at index 100, in the first block.
    std::reverse(ids.begin(), ids.end());
    EXPECT_THROW(kv::SaveRowOrder(connection.get(), update, ids), kv::EDatabaseError);
    // The ascending order would store FID - 1, which equals 1200 - FID for no whole FID. A single
    // row left over from the first two blocks would therefore lower the count.
    EXPECT_EQ(One("select count(*) from TORDERTEST where FPOS = 1200 - FID"), "1200");
}

TEST_F(AttrSettings, ReorderingTheAttributesNumbersThemFromZero)
{
    std::vector<int> ids;
    const auto list = kv::GetAttrSetupList(connection.get());
    // Taken from last to first, so the stored order has to differ from the one the list was loaded
    // with.
    for (int i = list->Count() - 1; i >= 0; --i)
        ids.push_back(list->GetItem(i)->ID);
    kv::SaveRowOrder(connection.get(), "UPDATE TATTRSETUP SET FPARTORDER=:a WHERE FID=:b", ids);
    // SaveRowOrder gets only a connection, a statement and ids and writes to the table. The list
    // must be freed so that the next GetAttrSetupList reads the new order.
    kv::FreeAttrSetupList();
    const auto reloaded = kv::GetAttrSetupList(connection.get());
    ASSERT_EQ(reloaded->Count(), int(ids.size()));
    for (int i = 0; i < reloaded->Count(); ++i)
        EXPECT_EQ(reloaded->GetItem(i)->ID, ids[size_t(i)]) << i;
    // With n attributes the positions must lie within 0 to n - 1; a row that kept a larger number
    // would be missing from the count.
    EXPECT_EQ(One(QString("select count(*) from tattrsetup where fpartorder between 0 and %1").arg(ids.size() - 1)),
              QString::number(ids.size()));
}

TEST_F(AttrSettings, TextColumnsOnlyGrowUpToTheRowLimit)
{
    kv::TAttrSetupItem* item = Add("Артикул поставщика", kv::adtString);
    // Name and id are kept instead of the item, because a change of length makes the list be read
    // anew. The lambda listed looks the item up by id each time for the same reason.
    const QString column = item->FieldName;
    const int id = item->ID;
    SqlExec(db.path(), QString("insert into tproducts (fid, %1) values (1, 'abcdefghij')").arg(column));
    // Two views of the same length that must agree after each change: declared asks the database,
    // listed asks the attribute list.
    auto declared = [&] { return kv::ReadFieldLength(connection.get(), column).length; };
    auto listed = [&] { return kv::GetAttrSetupList(connection.get())->FindByID(id)->Length; };

    // The name may come in lower case; the answer carries it as the database stores it.
    const kv::TFieldLengthInfo info = kv::ReadFieldLength(connection.get(), column.toLower());
    EXPECT_EQ(info.column, column);
    EXPECT_EQ(info.length, 200);
    EXPECT_EQ(info.longest, 10);

    kv::ChangeFieldLength(connection.get(), column, 300);
    EXPECT_EQ(declared(), 300);
    EXPECT_EQ(listed(), 300) << "the list is read anew after a change";
    EXPECT_EQ(One(QString("select %1 from tproducts where fid = 1").arg(column)), "abcdefghij");

    // Refused although the longest value has only 10 characters: the declared length decides, not
    // the data.
    EXPECT_THROW(kv::ChangeFieldLength(connection.get(), column, 250), kv::EDatabaseError) << "no shortening";
    EXPECT_EQ(declared(), 300);
    EXPECT_EQ(listed(), 300);

    // A request for 8192 raises no error and leaves the column at kMaxFieldLength.
    kv::ChangeFieldLength(connection.get(), column, 8192);
    EXPECT_EQ(declared(), kv::kMaxFieldLength);

    // A second wide column pushes the row over the engine's limit: its message, no change.
    kv::TAttrSetupItem* other = Add("Примечание", kv::adtString);
    const QString otherColumn = other->FieldName;
    try {
        // The first column was widened this far without trouble. The refusal comes from the two
        // wide columns sharing one row, so it is the database that has to report it.
        kv::ChangeFieldLength(connection.get(), otherColumn, 8191);
        ADD_FAILURE() << "a row over 64 KB was accepted";
    } catch (const kv::EDatabaseError& e) {
        EXPECT_FALSE(e.Message().isEmpty());
    }
    EXPECT_EQ(kv::ReadFieldLength(connection.get(), otherColumn).length, 200);

    struct Bad {
        const char* name;
        const char* column;
    };
    // A name must be that of an existing text column. FPRICE exists but holds no text, so it is
    // refused like a name that is not there.
    for (const Bad b : {Bad{"hostile", "FNAME TYPE VARCHAR(1); --"}, Bad{"missing", "FNOSUCHCOLUMN"},
                        Bad{"not text", "FPRICE"}}) {
        SCOPED_TRACE(b.name);
        EXPECT_THROW(kv::ChangeFieldLength(connection.get(), b.column, 300), kv::EDatabaseError);
    }
    // The first refused name begins with FNAME, so the column of that name must still be there.
    EXPECT_EQ(One("select count(*) from rdb$relation_fields where rdb$relation_name = 'TPRODUCTS' and "
                  "rdb$field_name = 'FNAME'"),
              "1");
}

} // namespace
