/*
 * Drives TBatchSQL against a real database and checks both the block texts it sends and the rows
 * they leave. A base statement is registered first and gets an index; lines then collect under
 * that index until Flush, the count limit, the byte limit or the destructor sends them as an
 * EXECUTE BLOCK. The tests share the table TB, created in SetUp, and the list of sent texts, which
 * an observer fills.
 */
#include "app/data/ubatchsql.h"
#include "tests/app/data/dbfixture.h"

namespace {

using namespace kv;
using kvtest::DbTest;

class Batch : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        Exec("CREATE TABLE TB (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(300) DEFAULT '' NOT NULL)");
    }
    int Rows() { return Scalar("SELECT COUNT(*) FROM TB").toInt(); }
    // The lambda writes into the fixture's own list, so texts sent by a batch's destructor at the
    // end of an inner scope are still recorded.
    void Watch(TBatchSQL& b) { b.SetBlockObserver([this](const QByteArray& text) { sent.push_back(text); }); }
    std::vector<QByteArray> sent;
};

TEST_F(Batch, SendsTheDocumentedBlockTextsByteForByte)
{
    Exec("INSERT INTO TDIRECTORIES (FID, FPARENT) VALUES (12, 0)");
    Exec("INSERT INTO TPRODUCTS (FID, FIDDIRECTORIES) VALUES (7, 0)");
    TBatchSQL b(conn.get());
    Watch(b);
    EXPECT_EQ(b.AddStatement("update tproducts set FIDDIRECTORIES=:a where fid=:b"), 0);
    EXPECT_EQ(b.AddStatement("insert into tb (id) values (:a)"), 1);
    b.AddExec2(0, "12", "7");
    b.AddExec2(0, "12", "9");
    b.AddExec1(1, "3");
    // The declared length is the base statement's length plus 20: 51 characters give VARCHAR(71),
    // and the 31 of the second statement give VARCHAR(51). Each line ends in a carriage return,
    // which the later tests count.
    const QByteArray first = "EXECUTE BLOCK AS DECLARE S0 VARCHAR(71); BEGIN S0 = 'update tproducts set "
                             "FIDDIRECTORIES=:a where fid=:b';  EXECUTE STATEMENT (:S0) (a:='12', b:='7'); \r"
                             " EXECUTE STATEMENT (:S0) (a:='12', b:='9'); \r END;";
    const QByteArray second = "EXECUTE BLOCK AS DECLARE S1 VARCHAR(51); BEGIN S1 = 'insert into tb (id) "
                              "values (:a)';  EXECUTE STATEMENT (:S1) (a:='3'); \r END;";
    EXPECT_EQ(b.BlockText(0), first);
    EXPECT_EQ(b.BlockText(1), second);
    b.Flush(-1);
    EXPECT_EQ(sent, (std::vector<QByteArray>{first, second}));
    EXPECT_EQ(Scalar("SELECT FIDDIRECTORIES FROM TPRODUCTS WHERE FID = 7"), "12");
    EXPECT_EQ(Rows(), 1);
    // A flushed entry is empty: nothing is sent twice.
    b.Flush(-1);
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(Batch, ValuesWithQuotesArriveIntact)
{
    const QString nasty = QString::fromUtf8("O'Hara'); DELETE FROM TB; -- «Ёж» '' 😀");
    {
        TBatchSQL b(conn.get());
        b.AddStatement("insert into tb (id, v) values (:a, :b || ' (it''s)')");
        b.AddExec2(0, "1", nasty);
        b.AddExec1(0, "2'"); // not a number: the block fails as a whole, nothing injected
        EXPECT_THROW(b.Flush(0), EDatabaseError);
        // The failed flush emptied the entry, so the good line has to be added again; its key 1 is
        // free only because the failed block left no row behind.
        b.AddExec2(0, "1", nasty);
        b.Flush(-1);
    }
    EXPECT_EQ(Scalar("SELECT V FROM TB WHERE ID = 1"), nasty + " (it's)");
    EXPECT_EQ(Rows(), 1);
}

TEST_F(Batch, CountLimitSendsEvery120Lines)
{
    TBatchSQL b(conn.get());
    Watch(b);
    b.SetCountLimit(true);
    b.AddStatement("insert into tb (id) values (:a)");
    for (int i = 1; i <= 119; ++i)
        b.AddExec1(0, QString::number(i));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(b.PendingLineCount(0), 119);
    // The 120th line triggers the send from inside AddExec1, without a Flush call.
    b.AddExec1(0, "120");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].count('\r'), 120);
    EXPECT_EQ(b.PendingLineCount(0), 0);
    EXPECT_EQ(Rows(), 120);
    b.AddExec1(0, "121");
    EXPECT_EQ(b.PendingLineCount(0), 1);
    b.Flush(-1);
    EXPECT_EQ(Rows(), 121);
}

TEST_F(Batch, BlocksStayBelowTheByteLimit)
{
    const QString value = QString(100, QChar(0x0416)); // 200 bytes of UTF-8
    {
        TBatchSQL b(conn.get());
        Watch(b);
        b.AddStatement("insert into tb (id, v) values (:a, :b)");
        for (int i = 1; i <= 1000; ++i)
            b.AddExec2(0, QString::number(i), value);
        // The destructor sends what is left.
    }
    EXPECT_EQ(Rows(), 1000);
    int lines = 0;
    // A line with a four-digit id takes 246 bytes here: 200 for the value and 46 around it. The
    // allowance of 250 below is therefore just above one line.
    for (const QByteArray& text : sent) {
        EXPECT_LT(text.size(), TBatchSQL::kBlockLimitBytes);
        lines += static_cast<int>(text.count('\r'));
    }
    EXPECT_EQ(lines, 1000);
    EXPECT_GE(sent.size(), 4u);
    // Each block was full: one more line would have crossed the limit.
    for (size_t i = 0; i + 1 < sent.size(); ++i)
        EXPECT_GE(sent[i].size() + 250, TBatchSQL::kBlockLimitBytes);
}

TEST_F(Batch, FailedBlockRaisesIsRolledBackAndEmptied)
{
    TBatchSQL b(conn.get());
    b.AddStatement("insert into tb (id) values (:a)");
    b.AddExec1(0, "1");
    b.Flush(-1);
    b.AddExec1(0, "2");
    b.AddExec1(0, "1");
    EXPECT_THROW(b.Flush(-1), EFirebirdError);
    EXPECT_EQ(b.PendingLineCount(0), 0);
    EXPECT_EQ(Rows(), 1);

    b.SetCountLimit(true);
    // Keys 10 to 128 make 119 lines; the duplicate key 1 is the 120th and sets off the send that
    // fails, so none of the 119 rows stays.
    for (int i = 10; i < 129; ++i)
        b.AddExec1(0, QString::number(i));
    EXPECT_THROW(b.AddExec1(0, "1"), EFirebirdError); // the automatic flush fails
    EXPECT_EQ(b.PendingLineCount(0), 0);
    EXPECT_EQ(Rows(), 1);
}

TEST_F(Batch, MissingBaseStatementRaisesAlsoFromTheDestructor)
{
    TBatchSQL b(conn.get());
    b.AddStatement("");
    b.AppendExec(0, "x");
    try {
        // This failed flush has to empty the entry too, or the destructor of b would raise again
        // at the end of the test.
        b.Flush(0);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("BatchSQL >> Не задан основной SQL запрос!"));
    }
    // The exception leaves the destructor of lost when the lambda ends, which works only while
    // that destructor is declared noexcept(false); otherwise the program would terminate.
    auto forgotten = [this] {
        TBatchSQL lost(conn.get());
        lost.AddStatement("");
        lost.AppendExec(0, "x");
    };
    EXPECT_THROW(forgotten(), EDatabaseError);
}

TEST_F(Batch, FlushWithoutLinesSendsNothing)
{
    TBatchSQL b(conn.get());
    Watch(b);
    b.AddStatement("insert into tb (id) values (:a)");
    b.AddStatement("delete from tb where id = :a");
    b.Flush(-1);
    b.Flush(1);
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(b.BlockText(0).isEmpty());
}

TEST_F(Batch, WholeStatementsFromTBuildSQL)
{
    TBatchSQL b(conn.get());
    b.SetCountLimit(true);
    // A base text is required even though the appended statements are complete in themselves. They
    // get their semicolon here because GetSQL ends without one.
    b.AddStatement("select 1 from rdb$database");
    TBuildSQL build;
    for (int i = 1; i <= 250; ++i) {
        build.NewInsert("ID", QString::number(i));
        build.AddValue("v", QString::fromUtf8("Товар «%1» d'Artagnan").arg(i));
        b.AppendExec(0, build.GetSQL("TB") + ";");
    }
    build.NewUpdate("ID", "7");
    build.AddValue("V", "seven", true);
    b.AppendExec(0, build.GetSQL("TB") + ";");
    b.Flush(-1);
    EXPECT_EQ(Rows(), 250);
    EXPECT_EQ(Scalar("SELECT V FROM TB WHERE ID = 8"), QString::fromUtf8("Товар «8» d'Artagnan"));
    EXPECT_EQ(Scalar("SELECT V FROM TB WHERE ID = 7"), "seven");
}

} // namespace
