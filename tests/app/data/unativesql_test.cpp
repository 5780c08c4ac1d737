/*
 * Covers the parts of the data layer that can be tested without a database: finding parameters in
 * SQL text, field definitions, the connection's object registry, day numbers, calculated columns,
 * the SQL builder and the field names of a grid view. The query base class is tested through
 * TwoRows, a two-row source in memory whose calculated column is answered by the hook DoubleQty.
 * That hook reads the query's current row back, so data flows from query to hook and from the hook
 * to the caller. ExecSQL and GetNextValue have no engine behind them here and are expected to
 * raise.
 */
#include "app/data/ubatchsql.h"
#include "app/data/unativesql.h"
#include "app/data/uvtgridviewport.h"

#include <gtest/gtest.h>

namespace {

using namespace kv;

// The markers list has one entry for each question mark in the resulting text, giving the index in
// names of the value bound there. For a=:v, b=:w, c=:V the names are V and W and the markers 0, 1,
// 0; a question mark already in the source gets -1.
struct ScanCase {
    const char* sql;
    const char* text;
    QStringList names;
    std::vector<int> markers;
};

TEST(ScanSqlParameters, FindsMarkersOnlyOutsideLiteralsAndComments)
{
    // Names come back in upper case and the text trimmed at both ends. A colon followed by an
    // equals sign, as in x := 1, starts no parameter.
    const ScanCase cases[] = {
        {"select * from t where a=:A and b=:b_2", "select * from t where a=? and b=?", {"A", "B_2"}, {0, 1}},
        // Cyrillic before a parameter: every character kept, to the last one.
        {"  update t set name='Ёжик' where id=:id;\n", "update t set name='Ёжик' where id=?;", {"ID"}, {0}},
        {"select '10:30' from t where x=:x", "select '10:30' from t where x=?", {"X"}, {0}},
        {"select 'it''s :no' from t -- :comment\nwhere a=:a /* :b */", "select 'it''s :no' from t -- :comment\nwhere a=? /* :b */", {"A"}, {0}},
        {"select \"odd:name\" from t", "select \"odd:name\" from t", {}, {}},
        {"select q'{x :y}' from t where a=:a", "select q'{x :y}' from t where a=?", {"A"}, {0}},
        // A name used twice is one parameter bound at both places.
        {"update t set a=:v, b=:w where c=:V", "update t set a=?, b=? where c=?", {"V", "W"}, {0, 1, 0}},
        {"select a from t where b = ?", "select a from t where b = ?", {}, {-1}},
        {"x := 1", "x := 1", {}, {}},
    };
    for (const ScanCase& c : cases) {
        const TSqlParameterScan scan = ScanSqlParameters(QString::fromUtf8(c.sql));
        EXPECT_EQ(scan.text, QString::fromUtf8(c.text)) << c.sql;
        EXPECT_EQ(scan.names, c.names) << c.sql;
        EXPECT_EQ(scan.markers, c.markers) << c.sql;
    }
}

TEST(ScanSqlParameters, RecognisesExecuteBlockInAnyCase)
{
    EXPECT_TRUE(ScanSqlParameters("EXECUTE BLOCK AS BEGIN END").executeBlock);
    EXPECT_TRUE(ScanSqlParameters("execute\n  block as begin end").executeBlock);
    EXPECT_FALSE(ScanSqlParameters("select 'EXECUTE BLOCK' from rdb$database").executeBlock);
    EXPECT_FALSE(ScanSqlParameters("execute procedure block_it").executeBlock);
}

TEST(TNativeFieldDef, NameWithCalcMarksCalculatedAndNeverClears)
{
    TNativeFieldDef def;
    def.SetName("fPriceCalc");
    EXPECT_TRUE(def.Calculated());
    def.SetName("FNAME");
    EXPECT_TRUE(def.Calculated());
    EXPECT_FALSE(TNativeFieldDef("FNAME", fkText).Calculated());

    TNativeFieldList list;
    list.Add(new TNativeFieldDef("fid", fkInteger));
    list.Add(new TNativeFieldDef("FNAME", fkText));
    EXPECT_EQ(list.IndexOfName("FID"), 0);
    EXPECT_EQ(list.IndexOfName("fname"), 1);
    EXPECT_EQ(list.IndexOfName("none"), -1);
}

TEST(TNativeConnection, RegistryKeepsFirstNameAndChecksType)
{
    struct Folders { int x = 1; };
    struct Settings { int y = 2; };
    Folders folders;
    Settings settings, other;
    TNativeConnection connection;
    connection.RegisterObject("const", &settings);
    // The second registration under the same name, differing only in case, is ignored without an
    // error. A lookup with the wrong type gives null instead of a miscast pointer, and the copy
    // below receives the same addresses, not copies of the objects.
    connection.RegisterObject("CONST", &other);
    connection.RegisterObject("folders", &folders);
    EXPECT_EQ(connection.FindObject<Settings>("Const"), &settings);
    EXPECT_EQ(connection.FindObject<Folders>("const"), nullptr);
    EXPECT_EQ(connection.FindObject<Settings>("user"), nullptr);

    TNativeConnection copy;
    connection.CopyObjectsTo(copy);
    EXPECT_EQ(copy.FindObject<Folders>("FOLDERS"), &folders);
    EXPECT_EQ(copy.FindObject<Settings>("const"), &settings);
    EXPECT_THROW(connection.GetNextValue("TPRODUCTS"), EDatabaseError);
}

TEST(DayNumbers, RoundTripWithDelphiEpoch)
{
    struct Case {
        QDateTime when;
        double day;
    };
    // Day 0 is 30.12.1899, the whole part counts days and the fraction is the time of day. For
    // negative days the fraction still counts forward from midnight: 29.12.1899 06:00 is -1.25,
    // not the -0.75 that plain subtraction gives.
    const Case cases[] = {
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
        {QDateTime(QDate(1900, 1, 1), QTime(12, 0)), 2.5},
        {QDateTime(QDate(2024, 2, 29), QTime(6, 0)), 45351.25},
        {QDateTime(QDate(1899, 12, 29), QTime(6, 0)), -1.25},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(DateTimeToDayNumber(c.when), c.day) << c.day;
        EXPECT_EQ(DayNumberToDateTime(c.day), c.when) << c.day;
    }
}

// A record source of the kind other subsystems build: two rows, one data column and a
// calculated one answered by the hook.
class TwoRows : public TNativeQuery {
public:
    TwoRows()
    {
        FieldDefs().Add(new TNativeFieldDef("FQTY", fkInteger));
        FieldDefs().Add(new TNativeFieldDef("FAMOUNTCALC", fkFloat));
    }
    bool GetEof() override { return m_pos >= 2; }
    void Next() override { ++m_pos; }
    int GetRecordCount() override { return 2; }
    // Calculated columns go to the base class, which asks the hook; the data column gives 10 on
    // the first row and 20 on the second.
    int GetFieldInteger(int index) override
    {
        return IsCalcField(index) ? TNativeQuery::GetFieldInteger(index) : (m_pos + 1) * 10;
    }
    double GetFieldFloat(int index) override
    {
        // The -1 marks an answer that came from the source itself, so a hook wrongly asked for
        // FQTY would show.
        return IsCalcField(index) ? TNativeQuery::GetFieldFloat(index) : -1;
    }
    int m_pos = 0;
};

class DoubleQty : public TNativeQueryCalcRow {
public:
    void Calculate() override
    {
        ++calls;
        value = Query()->GetFieldInteger(0) * 2.0;
    }
    double GetFloat(int) override { return value; }
    int calls = 0;
    double value = 0;
};

TEST(TNativeQuery, HookCalculatesEachCurrentRowForCalculatedColumnsOnly)
{
    TwoRows q;
    auto* hook = new DoubleQty;
    q.SetCalcRow(hook);
    EXPECT_EQ(hook->Query(), &q);
    std::vector<double> amounts;
    while (!q.Eof()) {
        EXPECT_EQ(q.FieldAsFloat("FQTY"), -1);
        amounts.push_back(q.FieldAsFloat("famountcalc"));
        q.Next();
    }
    EXPECT_EQ(amounts, (std::vector<double>{20, 40}));
    // One calculation per row, and none for the position after the last one.
    EXPECT_EQ(hook->calls, 2);
    EXPECT_EQ(q.FieldAsInteger("missing"), 0);
    EXPECT_EQ(q.FieldAsString("missing"), QString());
    EXPECT_THROW(q.ExecSQL(), EDatabaseError);
}

TEST(TNativeQuery, UnknownParameterNamesTheCallersName)
{
    TwoRows q;
    q.SetSQL("select * from t where a=:A");
    try {
        q.SetParamStringByName("b_x", "1");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("Неизвестный параметр запроса b_x"));
    }
}

TEST(TBuildSQL, BuildsInsertAndUpdateWithEscapedValues)
{
    TBuildSQL b;
    b.NewInsert("FID", "5");
    b.AddValue("fname", "O'Hara", true);
    b.AddValue("fprice", "10.5", false);
    EXPECT_EQ(b.GetSQL("TPRODUCTS"), "INSERT INTO TPRODUCTS (FNAME,FPRICE,FID) VALUES ('O''Hara',10.5,'5')");
    // Starting a new statement drops the values of the previous one, while GetSQL keeps them, so
    // values may be added after it, as below. The key stands last in an insert and in the WHERE of
    // an update, and is quoted in both.
    b.NewUpdate("FID", "5");
    b.AddValue("fname", "O'Hara", true);
    b.AddValue("fprice", "10.5", false);
    EXPECT_EQ(b.GetSQL("TPRODUCTS"), "UPDATE TPRODUCTS SET FNAME='O''Hara',FPRICE=10.5 WHERE FID='5'");
    b.AddValue("FNAME", "second", true); // replaces in its place
    b.AddValue("FUPDATEDATE", "current_timestamp", false);
    EXPECT_EQ(b.GetSQL("T"), "UPDATE T SET FNAME='second',FPRICE=10.5,FUPDATEDATE=current_timestamp WHERE FID='5'");

    b.NewInsert("FID", "5");
    EXPECT_EQ(b.GetSQL("T"), "INSERT INTO T (FID) VALUES ('5')");
    b.AddValue("FNAME", "x");
    EXPECT_EQ(b.GetSQL("T"), "INSERT INTO T (FNAME,FID) VALUES ('x','5')");
    b.NewUpdate("FID", "5' OR '1'='1");
    EXPECT_EQ(b.GetSQL("T"), "UPDATE T SET  WHERE FID='5'' OR ''1''=''1'");
}

TEST(TBuildSQL, RefusesNamesAndBareValuesThatWouldBeSql)
{
    TBuildSQL b;
    b.NewInsert("FID", "1");
    EXPECT_THROW(b.AddValue("FPRICE", "1; DELETE FROM T", false), EDatabaseError);
    EXPECT_THROW(b.AddValue("FPRICE", "(select 1)", false), EDatabaseError);
    EXPECT_THROW(b.AddValue("F NAME", "x", true), EDatabaseError);
    EXPECT_THROW(b.NewUpdate("FID=1 --", "1"), EDatabaseError);
    EXPECT_THROW(b.GetSQL("T; DROP TABLE X"), EDatabaseError);
    // The refused calls above left no trace: the builder still holds the insert with key 1, and
    // FPRICE appears once.
    b.AddValue("FPRICE", "-1.5e3", false);
    b.AddValue("FNOTE", "null", false);
    EXPECT_EQ(b.GetSQL("T"), "INSERT INTO T (FPRICE,FNOTE,FID) VALUES (-1.5e3,null,'1')");
}

TEST(QuoteSQLText, DoublesQuotes)
{
    // Each quote is doubled whatever stands beside it, so the pair in b''c becomes four.
    EXPECT_EQ(QuoteSQLText("a'b''c", false), "a''b''''c");
    EXPECT_EQ(QuoteSQLText("x", true), "'x'");
}

TVTGridViewportColumn* Column(const char* field, bool html, const char* script)
{
    auto* c = new TVTGridViewportColumn;
    c->FieldName = field;
    c->IsHTML = html;
    c->Script = QString::fromUtf8(script);
    return c;
}

TEST(TVTGridViewport, FieldNamesOfPlainAndTemplateColumns)
{
    TVTGridViewport view;
    EXPECT_TRUE(view.GetFieldNames().isEmpty());

    TVTGridViewport v2;
    // A plain column gives its FieldName, an HTML column the names in its [@...] marks. The mark
    // "value", even when split by a line break, stands for the column's own field; a format after
    // a colon is cut off, an unclosed mark and an empty name give nothing, and repeated names
    // stay.
    v2.AddColumn(Column("FNUMBER", false, ""));
    v2.AddColumn(Column("FNAME", true, "[@va\r\nlue]"));
    v2.AddColumn(Column("FIGNORED", true, "Цена: [@FPRICE:2] <b>[@FCURRENCY]</b>"));
    v2.AddColumn(Column("", false, ""));
    v2.AddColumn(Column("FNUMBER", false, ""));
    v2.AddColumn(Column("X", true, "[@A] and [@B"));
    const QStringList expected{"FNUMBER", "FNAME", "FPRICE", "FCURRENCY", "FNUMBER", "A"};
    EXPECT_EQ(v2.GetFieldNames(), expected);
    v2.AddColumn(Column("LATE", false, ""));
    EXPECT_EQ(v2.GetFieldNames(), expected); // built once

    TVTGridViewport v3;
    // The handler changes the name through its reference before it enters the list.
    v3.OnGetFieldName = [](TVTGridViewport*, TVTGridViewportColumn*, QString& name) { name = "P." + name; };
    v3.AddColumn(Column("FID", false, ""));
    EXPECT_EQ(v3.GetFieldNames(), QStringList{"P.FID"});
    EXPECT_EQ(v3.GetColumn(0)->Owner, &v3);
}

TEST(TVTGridViewportList, FindsByIdAndByTitleIgnoringLatinCaseOnly)
{
    TVTGridViewportList list;
    auto* a = new TVTGridViewport;
    a->ID = 7;
    a->Title = "Catalog";
    auto* b = new TVTGridViewport;
    b->ID = 20;
    b->Title = QString::fromUtf8("Журнал заказов");
    list.Add(a);
    list.Add(b);
    EXPECT_EQ(list.IndexOfID(20), 1);
    EXPECT_EQ(list.IndexOfID(8), -1);
    EXPECT_EQ(list.IndexOfName("CATALOG"), 0);
    EXPECT_EQ(list.IndexOfName(QString::fromUtf8("Журнал заказов")), 1);
    // Cyrillic letters must match exactly, so a comparison that folds case for all of Unicode
    // would break this check.
    EXPECT_EQ(list.IndexOfName(QString::fromUtf8("ЖУРНАЛ ЗАКАЗОВ")), -1);
}

} // namespace
