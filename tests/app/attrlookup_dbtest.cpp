// The database procedures GETATTRASSTRING / GETATTRASFLOAT and the program's own look-up
// read one value out of an attribute-list text by the same rule.

#include "app/uattrsetup.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

namespace {

using kvtest::SqlExec;
using kvtest::SqlRows;

// Checks one look-up rule in two places, the database procedures and AttrListGetString, by giving
// both the same attribute-list texts. Such a text holds entries of an id, ~t and a value, joined
// by ~n, and the attribute setup links a column name to an id. The last test covers
// AddNewAttribute, which extends that setup. The setup list is cached globally, so tests free it
// before using a new database and again at the end. The helper here doubles single quotes so that
// any text can stand in an SQL literal.
QString Literal(const QString& text)
{
    return QLatin1Char('\'') + QString(text).replace("'", "''") + QLatin1Char('\'');
}

struct LookupCase {
    const char* name;
    QString text;
    const char* field;
    QString expected; // the program's answer; the procedure gives its first 500 characters
};

std::vector<LookupCase> Cases()
{
    // Cyrillic letters take two bytes each in UTF-8, so the case shows that the cut at 500 counts
    // characters, not bytes.
    const QString longValue = QString(600, QChar(0x044F)); // "я" x 600
    // Puts the wanted entry behind position 4000: 3 characters of id and mark, 4100 of filler and
    // the separator come first.
    const QString filler = QString(4100, QLatin1Char('f'));
    // An id must match from the start of its entry: a plain search for 4~t in 14~tx~n4~t5 would
    // hit the end of 14~t and give x instead of 5. Only the first ~t of an entry separates, so
    // 14~ta~tb gives a~tb. Where an id occurs twice, the first entry counts.
    return {
        {"price by id 4", "4~t100~n14~tabc", "FPRICE", "100"},
        {"id 14 not taken for 4", "14~tx~n4~t5", "FPRICE", "5"},
        {"id 14", "4~t100~n14~tabc", "FATT_STR_14", "abc"},
        {"lower-case column name", "4~t100~n14~tabc", "fatt_str_14", "abc"},
        {"value containing ~t", "14~ta~tb~n4~t1", "FATT_STR_14", "a~tb"},
        {"first duplicate wins", "14~tfirst~n14~tsecond", "FATT_STR_14", "first"},
        {"missing id", "4~t1", "FATT_STR_14", ""},
        {"unknown column", "4~t1", "FNOSUCH", ""},
        {"empty value", "14~t~n4~t1", "FATT_STR_14", ""},
        {"empty text", "", "FPRICE", ""},
        {"value over 500 characters", "4~t1~n14~t" + longValue, "FATT_STR_14", longValue},
        {"text over 4000 characters", "4~t" + filler + "~n14~tend", "FATT_STR_14", "end"},
    };
}

TEST(AttributeLookup, ProcedureAndProgramAgree)
{
    kvtest::UpgradedDatabase db;
    // Gives id 14 its column name. FPRICE needs no such row here, as the upgraded database already
    // links it to id 4.
    SqlExec(db.path(), "insert into tattrsetup (fid, fname, fattrtype, fdatatype, ffieldname) "
                       "values (14, 'Цвет', 2, 0, 'FATT_STR_14')");
    // Has to follow the insert: a list loaded earlier would not know attribute 14.
    kv::FreeAttrSetupList();
    auto connection = kvtest::ConnectTo(db.path());
    for (const LookupCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kv::AttrListGetString(connection.get(), c.text, QString::fromLatin1(c.field)), c.expected);
        const auto rows = SqlRows(db.path(), QStringLiteral("select aresult from getattrasstring(%1, '%2')")
                                                 .arg(Literal(c.text), QLatin1String(c.field)));
        // The procedure returns one row even if the column or the id is not found.
        ASSERT_EQ(rows.size(), 1u);
        // Only the 600-character value is shortened here; left(500) leaves the others as they are.
        EXPECT_EQ(rows[0][0], c.expected.left(500));
    }
    kv::FreeAttrSetupList();
}

TEST(AttributeLookup, FloatProcedureCastsTheValue)
{
    kvtest::UpgradedDatabase db;
    // A missing id, an empty text and an empty value all give 0. In 4~t~n4~t7 the first entry wins
    // although it is empty, so the answer is 0 and not 7.
    const std::pair<const char*, double> cases[] = {
        {"4~t1.5~n14~t2", 1.5}, {"14~t2", 0.0}, {"", 0.0}, {"4~t~n4~t7", 0.0}, {"4~t-3", -3.0}};
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto rows = SqlRows(db.path(), QStringLiteral("select aresult from getattrasfloat(%1, 'FPRICE')")
                                                 .arg(Literal(QString::fromLatin1(text))));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_DOUBLE_EQ(rows[0][0].toDouble(), expected);
    }
}

} // namespace

namespace {

// New attributes: their ids, column names and, for common ones, their TPRODUCTS columns.
TEST(AddNewAttribute, NamesColumnsAndListEntries)
{
    kvtest::UpgradedDatabase db;
    kv::FreeAttrSetupList();
    auto connection = kvtest::ConnectTo(db.path());
    const QString p = db.path();
    // Describes a TPRODUCTS column from Firebird's system tables as type|length|not-null flag, or
    // none if there is no such column. A null flag is read as 0, so 37|200|0 is a column of length
    // 200 that accepts null.
    auto column = [&](const QString& name) {
        const auto rows = SqlRows(p, QStringLiteral("select f.rdb$field_type, f.rdb$character_length, "
                                                    "coalesce(r.rdb$null_flag, 0) from rdb$relation_fields r "
                                                    "join rdb$fields f on f.rdb$field_name = r.rdb$field_source "
                                                    "where r.rdb$relation_name = 'TPRODUCTS' and r.rdb$field_name = '%1'")
                                         .arg(name));
        return rows.empty() ? QStringLiteral("none") : rows[0].join(QLatin1Char('|'));
    };
    // New ids follow the highest one in the table, so the names expected below are counted from
    // here instead of being fixed.
    const int first = SqlRows(p, "select max(fid) from tattrsetup").at(0).at(0).toInt() + 1;

    kv::TAttrSetupItem* text = kv::AddNewAttribute(connection.get(), QStringLiteral("Материал"), kv::adtString, kv::atCommon, QString());
    EXPECT_EQ(text->ID, first);
    EXPECT_EQ(text->FieldName, QStringLiteral("FATT_STR_%1").arg(first));
    EXPECT_EQ(text->Length, 200);
    EXPECT_EQ(text->VisibleEmpty, 1);
    EXPECT_EQ(column(text->FieldName), "37|200|0");

    kv::TAttrSetupItem* price = kv::AddNewAttribute(connection.get(), QStringLiteral("Опт"), kv::adtPrice, kv::atCommon, QString());
    EXPECT_EQ(price->FieldName, QStringLiteral("FATT_PRICE_%1").arg(first + 1));
    // Section 2 is the third part, the not-null flag: a price column refuses null, unlike the text
    // column above.
    EXPECT_EQ(column(price->FieldName).section('|', 2), "1");

    kv::TAttrSetupItem* group = kv::AddNewAttribute(connection.get(), QStringLiteral("Вес"), kv::adtInteger, kv::atGroup, QString());
    EXPECT_EQ(group->FieldName, QStringLiteral("FATT_INT_%1").arg(first + 2));
    // A group attribute gets a column name too, but no column is added to TPRODUCTS.
    EXPECT_EQ(column(group->FieldName), "none");
    EXPECT_EQ(group->VisibleEmpty, 0);

    // A name given as the last argument is used as it stands, in place of one built from type and
    // id.
    kv::TAttrSetupItem* named = kv::AddNewAttribute(connection.get(), QStringLiteral("Код 1С"), kv::adtString, kv::atGroup,
                                                    QStringLiteral("FCODE1C"));
    EXPECT_EQ(named->FieldName, "FCODE1C");

    EXPECT_EQ(SqlRows(p, QStringLiteral("select fpartorder, fvisible, fimageindex, fname from tattrsetup where fid = %1")
                             .arg(first))
                  .at(0),
              QStringList({QString::number(first), "1", "10", "Материал"}));
    kv::TAttrSetupList* list = kv::GetAttrSetupList(connection.get());
    // Compares pointers: the list holds the very object that AddNewAttribute returned. The id is
    // first + 3 because this was the fourth attribute added.
    EXPECT_EQ(list->FindByID(first + 3), named);
    // The column is found although its name is given in lower case.
    EXPECT_EQ(list->FindByFieldName(QStringLiteral("fatt_price_%1").arg(first + 1)), price);

    // A row that cannot be inserted takes its new column away with it.
    SqlExec(p, QStringLiteral("insert into tattrsetup (fid, fname) values (%1, 'занято')").arg(first + 5));
    // The exception must exist before the trigger that names it.
    SqlExec(p, "create exception e_busy 'busy'");
    // Refuses every later insert into tattrsetup, so the row with id first + 5 had to be written
    // before it.
    SqlExec(p, "create trigger t_busy for tattrsetup before insert as begin exception e_busy; end");
    EXPECT_ANY_THROW(kv::AddNewAttribute(connection.get(), QStringLiteral("Лишний"), kv::adtString, kv::atCommon, QString()));
    // With first + 5 taken, the next id is first + 6, so this is the column the failed call would
    // have left behind.
    EXPECT_EQ(column(QStringLiteral("FATT_STR_%1").arg(first + 6)), "none");
    kv::FreeAttrSetupList();
}

} // namespace
