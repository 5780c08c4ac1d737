// The first start on a database of the previous generation converts its value texts once.

#include "app/config/appconst.h"
#include "app/start/appexceptionhandler.h"
#include "app/applog.h"
#include "catalog/data/legacyvalues.h"
#include "tests/support/tempdb.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

using kvtest::SqlExec;
using kvtest::SqlRows;

QString Quoted(const QString& text)
{
    return u'\'' + QString(text).replace("'", "''") + u'\'';
}

class LegacyConversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        connection = kvtest::ConnectTo(db.path());
        SqlExec(db.path(), "update tconst set fvalue = 'prepared_for_v8', fenc = 0 where fid = -100");
        SqlExec(db.path(), "insert into tadm_order (fid) values (1)");
        kv::AppExceptionHandler().SetErrorLogPath(dir.filePath("errors.txt"));
        kv::AppLog().SetHandler([this](const QString& text, int, int) { messages << text; });
    }
    void TearDown() override
    {
        kv::SetLegacyConversion(nullptr);
        kv::AppLog().SetHandler(nullptr);
        kv::AppExceptionHandler().SetErrorLogPath(QString());
    }
    void Product(int id, const QString& attrs, const QString& prices = QString())
    {
        SqlExec(db.path(), QStringLiteral("insert into tproducts (fid, fattrlistxml, fpricexml) values (%1, %2, %3)")
                               .arg(id)
                               .arg(attrs.isNull() ? QStringLiteral("null") : Quoted(attrs))
                               .arg(Quoted(prices)));
    }
    QString Version() { return SqlRows(db.path(), "select fvalue from tconst where fid = -100")[0][0]; }
    std::vector<QStringList> Texts()
    {
        auto rows = SqlRows(db.path(), "select fid, coalesce(fattrlistxml, '<null>'), fpricexml from tproducts order by fid");
        for (const QStringList& r : SqlRows(db.path(), "select -fid, fattrlistxml, '' from tadm_orderproducts"))
            rows.push_back(r);
        return rows;
    }
    void Start()
    {
        kv::TAppConst store(connection.get());
        ASSERT_TRUE(store.NeedsFirstStartConversion());
        store.RunFirstStartConversion();
    }

    kvtest::TempDatabase db; // a database as the previous generation left it
    std::unique_ptr<kv::TNativeConnectionFirebird> connection;
    QTemporaryDir dir;
    QStringList messages;
};

TEST_F(LegacyConversion, OneStartConvertsReportsTheBadRowAndASecondChangesNothing)
{
    const QString cyrillic = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"
                                            "<ATTRLIST><ATTR ID=\"12\">Красный</ATTR><ATTR ID=\"40\">5</ATTR></ATTRLIST>");
    const QString pretty = "<ATTRLIST>\r\n  <ATTR ID=\"1\">x</ATTR>\r\n  <ATTR ID=\"2\">y &amp; z</ATTR>\r\n</ATTRLIST>\r\n";
    const QString prices = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<PRICE>\r\n"
                           "<DISCOUNT><GROUP>1</GROUP></DISCOUNT>\r\n</PRICE>";
    Product(1, cyrillic, prices);
    Product(2, pretty, " <PRICE><G>2</G></PRICE>");
    Product(3, "<ATTRLIST/>");
    Product(4, "<ATTRLIST><ATTR ID=1>broken");
    Product(5, "12~t5~n40~t7");
    Product(6, QString());
    Product(7, "<ATTRLIST><ATTR>no id</ATTR></ATTRLIST>");
    SqlExec(db.path(), "insert into tadm_orderproducts (fid, fidadm_order, fattrlistxml) values "
                       "(1, 1, '<L><A ID=\"12\">синий</A></L>')");

    kv::SetLegacyConversion(kv::RunLegacyXmlConversion);
    Start();
    EXPECT_EQ(Version(), "800");
    const std::vector<QStringList> expected = {
        {"1", "12~tКрасный~n40~t5", "<PRICE> <G>1</G> </PRICE>"},
        {"2", "1~tx~n2~ty & z", "<PRICE><G>2</G></PRICE>"},
        {"3", "", ""},
        {"4", "<ATTRLIST><ATTR ID=1>broken", ""},
        {"5", "12~t5~n40~t7", ""},
        {"6", "<null>", ""},
        {"7", "<ATTRLIST><ATTR>no id</ATTR></ATTRLIST>", ""},
        {"-1", "12~tсиний", ""},
    };
    EXPECT_EQ(Texts(), expected);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("2 записей")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains("FID: 4, 7")) << messages[0].toStdString();
    QFile errors(dir.filePath("errors.txt"));
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(errors.readAll()).contains("FID: 4, 7"));

    SqlExec(db.path(), "update tconst set fvalue = 'prepared_for_v8' where fid = -100");
    Start();
    EXPECT_EQ(Texts(), expected);
    EXPECT_EQ(Version(), "800");
}

TEST_F(LegacyConversion, AFailedOrMissingConversionKeepsTheMarkForTheNextStart)
{
    Start(); // nothing installed
    EXPECT_EQ(Version(), "prepared_for_v8");
    kv::SetLegacyConversion([](kv::TNativeConnection*) { throw kv::EDatabaseError("price conversion failed"); });
    kv::TAppConst store(connection.get());
    EXPECT_THROW(store.RunFirstStartConversion(), kv::EDatabaseError);
    EXPECT_EQ(Version(), "prepared_for_v8");
}

TEST_F(LegacyConversion, ALongTextGoesThroughTheRowByRowPath)
{
    QString xml = "<L>";
    for (int i = 1; i <= 3000; ++i)
        xml += QStringLiteral("<A ID=\"%1\">значение %1</A>").arg(i);
    xml += "</L>";
    Product(1, "<L><A ID=\"1\">a</A></L>");
    kvtest::SqlExec(db.path(), "update tproducts set fattrlistxml = '' where fid = 1");
    auto q = kv::CreateNativeQuery(connection.get());
    q->SetSQL("update tproducts set fattrlistxml = :t where fid = 1");
    q->SetParamStringByName("t", xml);
    q->ExecSQL();
    const kv::TLegacyConversionResult r = kv::ConvertAttrListXml(
        connection.get(), "select P.FID, P.FATTRLISTXML  from tproducts P ",
        "update tproducts set FATTRLISTXML=:FATTRLISTXML  where FID=:FID ");
    EXPECT_EQ(r.converted, 1);
    EXPECT_TRUE(r.failedIds.isEmpty());
    auto read = kv::CreateNativeQuery(connection.get());
    read->SetSQL("select fattrlistxml from tproducts where fid = 1");
    read->Open();
    const QString text = read->GetFieldString(0);
    EXPECT_TRUE(text.startsWith("1~tзначение 1~n2~t"));
    EXPECT_TRUE(text.endsWith("3000~tзначение 3000"));
}

TEST(LegacyTexts, AttributeXmlAndPriceTexts)
{
    struct {
        const char* name;
        QString xml;
        bool ok;
        QString text;
    } cases[] = {
        {"no children", "<R></R>", true, ""},
        {"declaration only", "<?xml version=\"1.0\"?>", true, ""},
        {"nested text counts", "<R><A ID=\"3\">a<b>c</b></A></R>", true, "3~tac"},
        {"value with ~t", "<R><A ID=\"3\">a~tb</A></R>", true, "3~ta~tb"},
        {"value with ~n forges lines", "<R><A ID=\"3\">a~n4~tb</A></R>", false, ""},
        {"second root", "<R/><S/>", false, ""},
        {"not XML", "<R><A ID=\"3\">", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString text = "untouched";
        EXPECT_EQ(kv::LegacyAttrXmlToAttrList(c.xml, text), c.ok);
        EXPECT_EQ(text, c.ok ? c.text : QString("untouched"));
    }
    // The quick reader of the usual shape agrees with the general one on every text.
    const QString texts[] = {
        "<R/>", " <R></R> ", "<?xml version=\"1.0\"?>\r\n<R>\r\n <A ID=\"1\">x</A>\r\n</R>\r\n",
        "<R><A ID=\"1\">a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos;</A><B ID=\"22\"></B></R>",
        "<R><A ID=\"1\">line\r\nbreak</A></R>", "<R><A ID=\"1\">&#1046;</A></R>", "<R><A ID=\"1\">a</B></R>",
        "<R><A ID=\"1\">a</A></S>", "<R><A ID=\"1\">a</A></R>trailing", "<R><A ID=\"1\"><![CDATA[<x>]]></A></R>",
        "<R><A ID='1'>single quotes</A></R>", "<R><A  ID=\"1\">two blanks</A></R>", "<R><A ID=\"\">empty id</A></R>",
        "<R><A ID=\"1\">Ёж 😀</A><!-- note --></R>", "<R x=\"1\"><A ID=\"1\">root attribute</A></R>",
        "<R><A ID=\"1\">a~n2~tb</A></R>", "<R><A ID=\"1\">&bad;</A></R>", "<R><A ID=\"1\">\x01</A></R>",
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><R><A ID=\"7\">Красный</A></R>",
        "<R><A ID=\"1\">text</A>loose text<A ID=\"2\">more</A></R>", "<Р><А ID=\"1\">кириллица</А></Р>",
    };
    for (const QString& xml : texts) {
        SCOPED_TRACE(xml.toStdString());
        QString quick = "q", general = "g";
        EXPECT_EQ(kv::LegacyAttrXmlToAttrList(xml, quick), kv::LegacyAttrXmlToAttrListGeneral(xml, general));
        if (quick != "q") {
            EXPECT_EQ(quick, general);
        }
    }
    EXPECT_EQ(kv::CompactPriceXml(""), "");
    EXPECT_EQ(kv::CompactPriceXml("<P><G>1</G></P>"), "<P><G>1</G></P>");
    EXPECT_EQ(kv::CompactPriceXml("<group>1</group>\r\n"), "<group>1</group> ");
}

} // namespace
