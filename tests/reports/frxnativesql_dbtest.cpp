// Query elements of templates run on the program's connection, whatever connection the
// template stores; parameters are bound from their expressions; ExecSQL changes the database.

#include "app/data/unativesqlfirebird.h"
#include "app/uattrsetup.h"
#include "reports/frxengine.h"
#include "reports/frxnativesql.h"
#include "reports/reportfunctions.h"
#include "reports/reportvariables.h"
#include "tests/reports/reportfixture.h"
#include "tests/support/tempdb.h"

#include <gtest/gtest.h>

using namespace kv::report;
using namespace kvtest;

namespace {

// Splices a data page holding a query element into a report template, prepares the report on a
// Firebird connection opened here, and checks the printed texts or the changed row. The template
// names a different database, so a passing query shows that the connection in the prepare options
// was used. The connection has to outlive the engine, which gets it as a plain pointer. The
// attribute functions are tested without a template, by calling them directly with the same kind
// of connection.
std::unique_ptr<kv::TNativeConnectionFirebird> Connect(const QString& path)
{
    auto connection = std::make_unique<kv::TNativeConnectionFirebird>();
    connection->Params()[kv::kParamDatabase] = path;
    connection->Connect();
    return connection;
}

// The SQL is escaped here because it sits in an attribute and may hold "<>" or ">=". The parameter
// items go in as ready XML, so callers escape their own expressions. The three-argument arg()
// fills the places in one pass, so a percent sign in the SQL is not taken for a place.
QString QueryTemplate(const QString& queryClass, const QString& sql, const QString& params)
{
    return QStringLiteral("<TfrxDataPage Name=\"Data\">"
                          "<TfrxLazNativeSQLConnection Name=\"Conn\" CharSet=\"win1251\" DatabaseName=\"C:\\other.fdb\" "
                          "UserName=\"SYSDBA\" Password=\"secret\" LoginPrompt=\"False\"/>"
                          "<%1 Name=\"qCur\" UserName=\"qCur\" SQL.Text=\"%2\"><Parameters>%3</Parameters></%1>"
                          "</TfrxDataPage>")
        .arg(queryClass, sql.toHtmlEscaped(), params);
}

} // namespace

TEST(FrxNativeSQL, QueriesRunOnTheProgramConnection)
{
    TempDatabase db;
    auto connection = Connect(db.path());
    for (const char* queryClass : {"TfrxNativeSQL", "TfrxFIBQuery"}) {
        SCOPED_TRACE(queryClass);
        // Once the XML is decoded, MINID is the expression <MinId>, answered by the variable set
        // below. SKIP is a quoted literal whose doubled quote yields the value Евро' OR 1=1. No
        // FNAME equals that text, so all three rows must come back.
        const QString data = QueryTemplate(queryClass, "select FID, FNAME, FVALUE from TCURRENCY where FID >= :MINID and FNAME <> :SKIP order by FID",
                                           "<item Name=\"MINID\" Expression=\"&lt;MinId&gt;\"/>"
                                           "<item Name=\"SKIP\" Expression=\"'Евро'' OR 1=1'\"/>");
        const QString bands = Band("TfrxMasterData", "MD", 20, 20, Memo("M", "[qCur.\"FID\"] [qCur.\"FNAME\"] [qCur.\"FVALUE\"]"),
                                   "DataSet=\"qCur\"");
        // The script probes what it can read: had CharSet still read as the stored win1251,
        // Password would become 'x' and the check for "secret" below would fail.
        QByteArray text = TemplateText(bands, "begin\n  if Conn.CharSet <> 'utf8' then Conn.Password := 'x';\nend.");
        // The data page goes in front of the report page. replace() acts on each match, so this
        // relies on the template having a single report page.
        text.replace("<TfrxReportPage", data.toUtf8() + "<TfrxReportPage");
        auto report = LoadTemplate(text);
        TVariableDataSet vars;
        vars.SetVariable("MinId", 1);
        TfrxPrepareOptions o;
        o.connection = connection.get();
        o.registerDataSets = [&](TfrxDataSetList& l) { l.Add(&vars); };
        TfrxEngine engine(*report, o);
        TfrxPreparedReport prepared;
        ASSERT_TRUE(engine.Prepare(prepared));
        EXPECT_TRUE(engine.Faults().isEmpty()) << engine.Faults().join("\n").toStdString();
        // the quote in the parameter value stays a value: every row but the one named is read
        EXPECT_EQ(AllTexts(prepared), QStringList({"1 Евро 100", "2 Доллар США 90", "3 Украинская гривна 2,2"}));
        auto* conn = dynamic_cast<TfrxLazNativeSQLConnection*>(report->FindByName("Conn"));
        ASSERT_TRUE(conn);
        EXPECT_EQ(conn->Property("CharSet"), "utf8");
        EXPECT_EQ(conn->Property("UserName"), "");
        EXPECT_EQ(conn->Property("Password"), "secret");
        EXPECT_EQ(conn->Property("Connected"), "True");
    }
}

TEST(FrxNativeSQL, ExecSQLAndConnectedFromScript)
{
    TempDatabase db;
    auto connection = Connect(db.path());
    // The items list ID before NAME while the SQL uses :NAME first, so binding has to go by name;
    // by position, 2 would land in FSHNAME.
    const QString data = QueryTemplate("TfrxNativeSQL", "update TCURRENCY set FSHNAME = :NAME where FID = :ID",
                                       "<item Name=\"ID\" Expression=\"2\"/><item Name=\"NAME\" Expression=\"'USD'\"/>");
    QByteArray text = TemplateText(Band("TfrxReportTitle", "T", 0, 20, Memo("M", "готово")),
                                   "begin\n  Conn.Connected := True;\n  Conn.CharSet := 'win1251';\n  qCur.EXECSQL;\n"
                                   "  qCur.NoSuchMember;\nend.");
    text.replace("<TfrxReportPage", data.toUtf8() + "<TfrxReportPage");
    auto report = LoadTemplate(text);
    QStringList connects;
    TfrxPrepareOptions o;
    o.connection = connection.get();
    o.beforeConnect = [&](const QString& name, bool value) { connects << QString("%1=%2").arg(name).arg(value); };
    TfrxEngine engine(*report, o);
    TfrxPreparedReport prepared;
    ASSERT_TRUE(engine.Prepare(prepared));
    // One entry only: setting Connected reports to the callback, while setting CharSet and running
    // EXECSQL do not.
    EXPECT_EQ(connects, QStringList({"Conn=1"}));
    EXPECT_EQ(SqlRows(db.path(), "select FSHNAME from TCURRENCY where FID = 2")[0][0], "USD");
    // any other member name does nothing
    EXPECT_TRUE(engine.Faults().isEmpty()) << engine.Faults().join("\n").toStdString();
}

TEST(FrxNativeSQL, AttributeFunctions)
{
    TempDatabase db;
    auto connection = Connect(db.path());
    // Ties attribute 14 to the field name FATT_STR_14, which the cases below ask for.
    SqlExec(db.path(), "insert into tattrsetup (fid, fname, fattrtype, fdatatype, ffieldname) values (14, 'Вес', 2, 0, 'FATT_STR_14')");
    kv::FreeAttrSetupList();
    struct Case {
        const char* name;
        const char* function;
        const char* attrList;
        const char* field;
        QString expected;
    };
    // The text after "14~t" answers FATT_STR_14 and the text after "4~t" answers FPRICE. Comma and
    // point both work as the decimal sign and come out as a comma. An integer is read whole or not
    // at all: " 12 " gives 12, but "12,5" gives 0, not 12.
    const std::vector<Case> cases = {
        {"string", "GetAttrValueAsString", "14~t12,5 кг~n4~t100", "FATT_STR_14", "12,5 кг"},
        {"float", "GetAttrValueAsFloat", "14~t12,5~n4~t100", "FATT_STR_14", "12,5"},
        {"integer", "GetAttrValueAsInteger", "14~t 12 ~n4~t100", "fatt_str_14", "12"},
        {"integer of a fraction", "GetAttrValueAsInteger", "14~t12,5~n4~t100", "FATT_STR_14", "0"},
        {"price", "GetAttrValueAsFloat", "14~tx~n4~t100.25", "FPRICE", "100,25"},
        {"missing", "GetAttrValueAsString", "4~t1", "FATT_STR_14", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<TfrxValue> args{TfrxValue::FromText(QString::fromUtf8(c.attrList)), TfrxValue::FromText(c.field)};
        TfrxValue result;
        ASSERT_TRUE(CallReportFunction(c.function, args, result, connection.get()));
        EXPECT_EQ(result.ToText(), c.expected);
    }
    kv::FreeAttrSetupList();
}
