/*
 * Runs queries on real Firebird connections and checks what comes back, what is committed and what
 * a failure leaves behind. The fixture adds the table TX to the database DbTest prepares. The
 * usual path is CreateNativeQuery on a connection, SetSQL, parameters by name, then Open with Eof
 * and Next for rows, or ExecSQL for writes. A write outside a TNativeTransaction is committed by
 * the call itself, so other connections see it at once; inside one it waits for Commit and is
 * undone without it. Several tests therefore use a second connection to tell committed from merely
 * written.
 */
#include "app/data/nativetransaction.h"
#include "tests/app/data/dbfixture.h"

#include <ibase.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

using namespace kv;
using kvtest::DbTest;

class FirebirdQuery : public DbTest {
protected:
    // TX is created after the base SetUp, since that prepares the database. V defaults to 1 and
    // NAME to empty text, so tests may insert an ID alone.
    void SetUp() override
    {
        DbTest::SetUp();
        Exec("CREATE TABLE TX (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER DEFAULT 1 NOT NULL, "
             "NAME VARCHAR(200) DEFAULT '' NOT NULL)");
    }
    int Count(TNativeConnection* c, const QString& table = "TX")
    {
        auto q = CreateNativeQuery(c);
        q->SetSQL("SELECT COUNT(*) FROM " + table);
        q->Open();
        return q->GetFieldInteger(0);
    }
};

struct TypeCase {
    const char* column;
    TFieldKind kind;
    TFieldDateKind dateKind;
    QString text;
    int integer;
    double number;
};

TEST_F(FirebirdQuery, ReadsEveryColumnTypeThroughTheThreeGetters)
{
    Exec("CREATE TABLE TTYPES (ID INTEGER NOT NULL PRIMARY KEY, FSMALL SMALLINT, FINT INTEGER, "
         "FBIG BIGINT, FNUM NUMERIC(15,2), FDEC DECIMAL(18,4), FDBL DOUBLE PRECISION, FFLT FLOAT, "
         "FDATE DATE, FTIME TIME, FTS TIMESTAMP, FCHAR CHAR(10), FVAR VARCHAR(50), "
         "FBLOB BLOB SUB_TYPE TEXT, FBOOL BOOLEAN)");
    // Each round adds two Cyrillic letters and a digit, 5 bytes in UTF-8, so the text is 60,000
    // characters and 100,000 bytes long, more than one blob segment of at most 65,535 bytes can
    // carry.
    QString longText;
    for (int i = 0; i < 20000; ++i)
        longText += QString::fromUtf8("Ёж") + QString::number(i % 10);

    auto ins = CreateNativeQuery(conn.get());
    ins->SetSQL("INSERT INTO TTYPES VALUES (:id, :fsmall, :fint, :fbig, :fnum, :fdec, :fdbl, :fflt, "
                ":fdate, :ftime, :fts, :fchar, :fvar, :fblob, :fbool)");
    ins->SetParamIntegerByName("id", 1);
    ins->SetParamIntegerByName("fsmall", -7);
    ins->SetParamIntegerByName("fint", 123456);
    ins->SetParamIntegerByName("fbig", 5000000000LL);
    ins->SetParamFloatByName("fnum", 12.75);
    ins->SetParamStringByName("fdec", "-0.0625");
    ins->SetParamFloatByName("fdbl", 0.1);
    ins->SetParamFloatByName("fflt", 1.5);
    // Dates go in as day numbers: 45351 is 29.02.2024, 0.75 is 18:00 and 45351.25 is 06:00 on that
    // same day.
    ins->SetParamFloatByName("fdate", 45351);
    ins->SetParamFloatByName("ftime", 0.75);
    ins->SetParamFloatByName("fts", 45351.25);
    ins->SetParamStringByName("fchar", "abc");
    ins->SetParamStringByName("fvar", QString::fromUtf8("  Ёжик 😀 "));
    ins->SetParamStringByName("fblob", longText);
    ins->SetParamIntegerByName("fbool", 1);
    ins->ExecSQL();
    Exec("INSERT INTO TTYPES (ID) VALUES (2)");

    // The integer getter rounds fractions to the nearest (12.75 gives 13, 1.5 gives 2) but cuts
    // the time off a date (0.75 gives 0). Text is trimmed: FVAR loses the spaces it was given and
    // FCHAR the padding up to its 10 characters.
    const TypeCase cases[] = {
        {"FSMALL", fkInteger, dkDateTime, "-7", -7, -7},
        {"FINT", fkInteger, dkDateTime, "123456", 123456, 123456},
        {"FBIG", fkInteger, dkDateTime, "5000000000", 705032704, 5e9},
        {"FNUM", fkFloat, dkDateTime, "12.75", 13, 12.75},
        {"FDEC", fkFloat, dkDateTime, "-0.0625", 0, -0.0625},
        {"FDBL", fkFloat, dkDateTime, "0.1", 0, 0.1},
        {"FFLT", fkFloat, dkDateTime, "1.5", 2, 1.5},
        {"FDATE", fkDateTime, dkDate, "29.02.2024", 45351, 45351},
        {"FTIME", fkDateTime, dkTime, "18:00:00", 0, 0.75},
        {"FTS", fkDateTime, dkDateTime, "29.02.2024 06:00:00", 45351, 45351.25},
        {"FCHAR", fkText, dkDateTime, "abc", 0, 0},
        {"FVAR", fkText, dkDateTime, QString::fromUtf8("Ёжик 😀"), 0, 0},
        {"FBLOB", fkText, dkDateTime, longText, 0, 0},
        {"FBOOL", fkText, dkDateTime, "1", 1, 1},
    };
    auto q = CreateNativeQuery(conn.get());
    q->SetSQL("SELECT * FROM TTYPES ORDER BY ID");
    q->Open();
    ASSERT_FALSE(q->Eof());
    ASSERT_EQ(q->GetFieldCount(), 15);
    for (const TypeCase& c : cases) {
        const int i = q->FieldIndex(c.column);
        ASSERT_GE(i, 0) << c.column;
        EXPECT_EQ(q->GetFieldName(i), c.column);
        EXPECT_EQ(q->GetFieldKind(i), c.kind) << c.column;
        if (c.kind == fkDateTime) {
            EXPECT_EQ(q->GetFieldDateKind(i), c.dateKind) << c.column;
        }
        EXPECT_EQ(q->GetFieldString(i), c.text) << c.column;
        // 5000000000 does not fit in a 32-bit int, so its integer answer is not checked; 705032704
        // in the table is what remains after taking off 4294967296.
        if (std::string(c.column) != "FBIG") {
            EXPECT_EQ(q->GetFieldInteger(i), c.integer) << c.column;
        }
        EXPECT_NEAR(q->GetFieldFloat(i), c.number, 1e-9) << c.column;
        EXPECT_EQ(q->FieldAsString(QString(c.column).toLower()), c.text) << c.column;
    }
    q->Next();
    ASSERT_FALSE(q->Eof());
    for (const TypeCase& c : cases) { // NULL in every column
        const int i = q->FieldIndex(c.column);
        EXPECT_EQ(q->GetFieldString(i), QString()) << c.column;
        EXPECT_EQ(q->GetFieldInteger(i), 0) << c.column;
        EXPECT_EQ(q->GetFieldFloat(i), 0.0) << c.column;
    }
    // An index outside the columns answers as NULL does, with empty text or zero, and raises
    // nothing.
    EXPECT_EQ(q->GetFieldString(99), QString());
    EXPECT_EQ(q->GetFieldInteger(-1), 0);
    EXPECT_EQ(q->GetRecordCount(), 2);
    q->Next();
    EXPECT_TRUE(q->Eof());
    EXPECT_EQ(q->GetFieldString(0), QString()); // no current row
}

TEST_F(FirebirdQuery, ParametersBindEveryOccurrenceAndUnsetOnesAreNull)
{
    auto ins = CreateNativeQuery(conn.get());
    // '10:30' is a literal, not a parameter; :ID is used twice.
    ins->SetSQL("INSERT INTO TX (ID, V, NAME) VALUES (:id, :ID + 1, '10:30' || :suffix) -- :note");
    EXPECT_EQ(ins->GetParamNames(), (QStringList{"ID", "SUFFIX"}));
    ins->SetParamStringByName("Id", "4"); // text converted by the engine
    ins->SetParamStringByName("suffix", "h");
    ins->ExecSQL();
    EXPECT_EQ(Scalar("SELECT V || ' ' || NAME FROM TX WHERE ID=4"), "5 10:30h");

    auto nulls = CreateNativeQuery(conn.get());
    nulls->SetSQL("SELECT COUNT(*) FROM TX WHERE :missing IS NULL AND ID = :id");
    // Names are numbered in order of first appearance, so MISSING is 0 and ID is 1. MISSING is
    // left unset and binds NULL, which makes the first condition true; index 2 is past the end and
    // raises.
    nulls->SetParamInteger(1, 4);
    nulls->Open();
    EXPECT_EQ(nulls->GetFieldInteger(0), 1);
    EXPECT_THROW(nulls->SetParamInteger(2, 1), EDatabaseError);

    auto q = CreateNativeQuery(conn.get());
    q->SetSQL("SELECT ID FROM TX WHERE NAME = :n");
    try {
        q->SetParamStringByName("name", "x");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("Неизвестный параметр запроса name"));
    }
}

TEST_F(FirebirdQuery, DatesTravelAsDayNumbersOrDottedText)
{
    Exec("CREATE TABLE TD (ID INTEGER NOT NULL, D DATE, TS TIMESTAMP)");
    auto ins = CreateNativeQuery(conn.get());
    ins->SetSQL("INSERT INTO TD VALUES (1, :d, :ts)");
    ins->SetParamStringByName("d", "15.01.2024");
    // 23:59:59 is a fraction of a day that a double cannot hold exactly, so reading it back has to
    // round for the exact comparison below to hold.
    ins->SetParamFloatByName("ts", DateTimeToDayNumber(QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59))));
    ins->ExecSQL();
    auto q = CreateNativeQuery(conn.get());
    q->SetSQL("SELECT D, TS FROM TD WHERE D = :d");
    // A QDateTime built with a null time starts at midnight, so the value is the whole number
    // 45306 and equals the stored date.
    q->SetParamFloatByName("d", DateTimeToDayNumber(QDateTime(QDate(2024, 1, 15), QTime())));
    q->Open();
    ASSERT_FALSE(q->Eof());
    EXPECT_EQ(q->GetFieldString(0), "15.01.2024");
    EXPECT_EQ(DayNumberToDateTime(q->GetFieldFloat(1)), QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59)));
}

TEST_F(FirebirdQuery, MixedUseRaisesWithTheQuestionMarkText)
{
    // The unset id is NULL and matches no row; the open only fixes the query's use as a select,
    // after which ExecSQL is refused.
    auto q = CreateNativeQuery(conn.get());
    q->SetSQL("SELECT ID FROM TX WHERE ID = :id");
    q->Open();
    try {
        q->ExecSQL();
        FAIL();
    } catch (const EDatabaseError& e) {
        // The message shows the rewritten text, with question marks, and this one has no space
        // after the colon while the one for Open does. SQL() still gives the caller's text.
        EXPECT_EQ(e.Message(), QString::fromUtf8("Использование запроса Update для запроса Select:"
                                                 "SELECT ID FROM TX WHERE ID = ?"));
    }
    auto w = CreateNativeQuery(conn.get());
    w->SetSQL("DELETE FROM TX WHERE ID = :id");
    w->ExecSQL();
    try {
        w->Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("Использование запроса Select для запроса Update: "
                                                 "DELETE FROM TX WHERE ID = ?"));
    }
    EXPECT_EQ(w->SQL(), "DELETE FROM TX WHERE ID = :id");
}

TEST_F(FirebirdQuery, ExecuteBlockAndUncheckedTextsReachTheServerUntouched)
{
    for (const char* block :
         {"EXECUTE BLOCK AS DECLARE S0 VARCHAR(60); BEGIN S0 = 'insert into tx (id) values (:a)'; "
          "EXECUTE STATEMENT (:S0) (a:='5'); END",
          "execute block as declare s0 varchar(60); begin s0 = 'insert into tx (id) values (:a)'; "
          "execute statement (:s0) (a:='6'); end"}) {
        // SetSQL recognises the block and turns parameter checking off by itself, since the names
        // with colons belong to the block.
        auto q = CreateNativeQuery(conn.get());
        q->SetSQL(block);
        EXPECT_FALSE(q->ParamCheck());
        EXPECT_TRUE(q->GetParamNames().isEmpty());
        q->ExecSQL();
    }
    EXPECT_EQ(Count(conn.get()), 2);

    auto ddl = CreateNativeQuery(conn.get());
    // Checking is switched off before the text is given, so that :A stays the procedure's own
    // argument. Close switches it on again, so the next such text on this query needs the call
    // anew.
    ddl->SetParamCheck(false);
    ddl->SetSQL("CREATE PROCEDURE PDOUBLE (A INTEGER) RETURNS (B INTEGER) AS BEGIN B = :A * 2; SUSPEND; END");
    ddl->ExecSQL();
    ddl->Close();
    EXPECT_TRUE(ddl->ParamCheck());
    EXPECT_EQ(Scalar("SELECT B FROM PDOUBLE(21)"), "42");
}

TEST_F(FirebirdQuery, FailingStatementLeavesNoRowAndCarriesTheEngineCode)
{
    auto q = CreateNativeQuery(conn.get());
    // The first of the two rows is valid and the second repeats its key, so a count of 0
    // afterwards shows that the whole statement was undone.
    q->SetSQL("INSERT INTO TX (ID) SELECT 1 FROM RDB$DATABASE UNION ALL SELECT 1 FROM RDB$DATABASE");
    try {
        q->ExecSQL();
        FAIL();
    } catch (const EFirebirdError& e) {
        EXPECT_TRUE(e.GdsCode() == isc_unique_key_violation || e.GdsCode() == isc_no_dup) << e.what();
    }
    EXPECT_EQ(Count(conn.get()), 0);
    // The connection stays usable and the next write commits.
    Exec("INSERT INTO TX (ID) VALUES (1)");
    EXPECT_EQ(Count(conn.get()), 1);
}

// A cursor's rows are read from the engine several at a time: every row still comes once, in
// order, and a row the engine cannot make fails when it is reached, after the rows before it.
TEST_F(FirebirdQuery, RowsReadAheadComeInOrderAndAFailureInItsPlace)
{
    Exec("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 700) DO BEGIN I = I + 1; "
         "INSERT INTO TX (ID, V) VALUES (:I, :I * 3); END END");
    auto q = CreateNativeQuery(conn.get());
    q->SetSQL("SELECT ID, V FROM TX ORDER BY ID");
    int rows = 0;
    for (q->Open(); !q->Eof(); q->Next()) {
        ++rows;
        ASSERT_EQ(q->GetFieldInteger(0), rows);
        ASSERT_EQ(q->GetFieldInteger(1), 3 * rows);
    }
    EXPECT_EQ(rows, 700);
    EXPECT_EQ(q->GetRecordCount(), 700);

    q->Close();
    // Row 300 divides by zero. It may be fetched together with earlier rows, yet the loop must
    // still get rows 1 to 299 and meet the error only when it moves on to the next.
    q->SetSQL("SELECT ID, 1000 / (ID - 300) FROM TX ORDER BY ID");
    rows = 0;
    try {
        for (q->Open(); !q->Eof(); q->Next()) {
            ++rows;
            ASSERT_EQ(q->GetFieldInteger(0), rows);
        }
        ADD_FAILURE() << "the division by zero was not reported";
    } catch (const EFirebirdError& e) {
        EXPECT_EQ(e.GdsCode(), isc_arith_except) << e.what();
    }
    EXPECT_EQ(rows, 299);
    // A failed fetch also ends the result, so a caller that goes on after the error finds no row
    // instead of the old one.
    EXPECT_TRUE(q->Eof());
    // The query opens again as usual.
    q->Close();
    q->SetSQL("SELECT COUNT(*) FROM TX");
    q->Open();
    EXPECT_EQ(q->GetFieldInteger(0), 700);
}

TEST_F(FirebirdQuery, ReadersSeeCommittedWritesOfOtherConnections)
{
    auto reader = OpenConnection();
    EXPECT_EQ(Count(reader.get()), 0);
    Exec("INSERT INTO TX (ID) VALUES (1)");
    // The reader has already read once; had it kept that first view of the data, it would still
    // count 0 here.
    EXPECT_EQ(Count(reader.get()), 1);
    EXPECT_EQ(Count(conn.get()), 1);
    auto w = CreateNativeQuery(reader.get());
    w->SetSQL("UPDATE TX SET NAME = 'seen' WHERE ID = 1");
    w->ExecSQL();
    EXPECT_EQ(Scalar("SELECT NAME FROM TX"), "seen");
}

TEST_F(FirebirdQuery, AnUnconnectedConnectionRaisesInsteadOfAnsweringNothing)
{
    TNativeConnectionFirebird idle;
    auto q = CreateNativeQuery(&idle);
    q->SetSQL("SELECT 1 FROM RDB$DATABASE");
    EXPECT_THROW(q->Open(), EDatabaseError);
    auto w = CreateNativeQuery(&idle);
    w->SetSQL("DELETE FROM TX");
    EXPECT_THROW(w->ExecSQL(), EDatabaseError);
    EXPECT_THROW(idle.GetNextValue("TPRODUCTS"), EDatabaseError);
    EXPECT_THROW(idle.Connect(), EDatabaseError); // no path

    // With a path set, the same object may try again; a missing file is then an engine error, and
    // the failed attempt leaves it unconnected.
    idle.Params()[kParamDatabase] = db.folder() + "/missing.fdb";
    EXPECT_THROW(idle.Connect(), EFirebirdError);
    EXPECT_FALSE(idle.Connected());
}

TEST_F(FirebirdQuery, QueriesOutlivingTheirConnectionAreSafeToEnd)
{
    Exec("INSERT INTO TX (ID) VALUES (1)");
    Exec("INSERT INTO TX (ID) VALUES (2)");
    auto open = CreateNativeQuery(conn.get());
    open->SetSQL("SELECT ID FROM TX");
    open->Open();
    ASSERT_FALSE(open->Eof());
    // Disconnect ends the result while the query still has it open. Eof, Next, the getters and
    // Close must then cope without an attachment, while Open raises, because an empty answer would
    // look like an empty table.
    conn->Disconnect();
    EXPECT_FALSE(conn->Connected());
    EXPECT_TRUE(open->Eof()); // its result ended with the attachment
    open->Next();
    EXPECT_EQ(open->GetFieldString(0), QString());
    open->Close();
    EXPECT_THROW(open->Open(), EDatabaseError);
    open.reset();
    conn->Connect();
    EXPECT_EQ(Count(conn.get()), 2);

    auto other = OpenConnection();
    auto orphan = CreateNativeQuery(other.get());
    orphan->SetSQL("SELECT ID FROM TX");
    orphan->Open();
    // Here the connection object itself is destroyed, so the query must not reach for it any more,
    // neither in Eof nor in its destructor.
    other.reset(); // the connection object goes first
    EXPECT_TRUE(orphan->Eof());
    orphan.reset();
}

TEST_F(FirebirdQuery, GeneratorsCountUpAndNamesCannotChangeTheStatement)
{
    const qint64 first = conn->GetNextValue("TPRODVIDLIST");
    EXPECT_GE(first, 15);
    EXPECT_EQ(conn->GetNextValue("tprodvidlist"), first + 1);
    EXPECT_THROW(conn->GetNextValue("TPRODUCTS, 1000) FROM RDB$DATABASE --"), EFirebirdError);
    const qint64 product = conn->GetNextValue("TPRODUCTS");
    EXPECT_EQ(conn->GetNextValue("TPRODUCTS"), product + 1);
}

// Inside a scope a generator's statement is kept from one value to the next; restarts,
// dropping and re-creating the generator (from either attachment) and a reconnect must still
// give the generator's own next value, never one of a generator that is gone.
TEST_F(FirebirdQuery, GeneratorsFollowRestartsRecreationAndReconnects)
{
    Exec("CREATE SEQUENCE TGEN");
    auto other = OpenConnection();
    const auto execOnOther = [&](const QString& sql) {
        auto q = CreateNativeQuery(other.get());
        q->SetSQL(sql);
        q->ExecSQL();
    };
    {
        TNativeTransaction tx(conn.get());
        // Both attachments draw from one counter, so the value 3 taken by the other connection is
        // skipped here.
        EXPECT_EQ(conn->GetNextValue("TGEN"), 1);
        EXPECT_EQ(conn->GetNextValue("TGEN"), 2);
        EXPECT_EQ(other->GetNextValue("TGEN"), 3);
        EXPECT_EQ(conn->GetNextValue("TGEN"), 4);
        tx.Commit();
    }
    // A restart value counts as already taken: after RESTART WITH 100 the next value is 101. The
    // first restart comes from the other attachment, the second through Exec.
    execOnOther("ALTER SEQUENCE TGEN RESTART WITH 100");
    EXPECT_EQ(conn->GetNextValue("TGEN"), 101);
    Exec("ALTER SEQUENCE TGEN RESTART WITH 200");
    EXPECT_EQ(conn->GetNextValue("TGEN"), 201);
    {
        TNativeTransaction tx(conn.get());
        EXPECT_EQ(conn->GetNextValue("TGEN"), 202);
    } // rolled back: the value stays taken
    // Dropped from the other attachment, the name must raise rather than go on from 202; after
    // re-creation it counts from 1 again.
    execOnOther("DROP SEQUENCE TGEN");
    EXPECT_THROW(conn->GetNextValue("TGEN"), EFirebirdError);
    execOnOther("CREATE SEQUENCE TGEN");
    {
        TNativeTransaction tx(conn.get());
        EXPECT_EQ(conn->GetNextValue("TGEN"), 1);
        tx.Commit();
    }
    Exec("DROP SEQUENCE TGEN");
    Exec("CREATE SEQUENCE TGEN");
    {
        TNativeTransaction tx(conn.get());
        EXPECT_EQ(conn->GetNextValue("TGEN"), 1);
        tx.Commit();
    }
    // The count lives in the database, so a new attachment goes on with 2 after the 1 taken above.
    conn->Disconnect();
    conn->Connect();
    EXPECT_EQ(conn->GetNextValue("TGEN"), 2);
}

TEST_F(FirebirdQuery, CopyIsConnectedWithTheSameObjects)
{
    int folders = 0;
    conn->RegisterObject("folders", &folders);
    Exec("INSERT INTO TX (ID) VALUES (1)");
    std::unique_ptr<TNativeConnection> copy = conn->CreateCopy();
    ASSERT_TRUE(copy->Connected());
    EXPECT_EQ(copy->FindObject<int>("folders"), &folders);
    EXPECT_EQ(Count(copy.get()), 1);
    EXPECT_NE(copy->GetDatabase(), conn->GetDatabase());
}

// A worker's attachment is kept for the next worker while the program holds the database, so
// that each list load does not start with empty caches; one the engine no longer serves is not
// handed on, and none stays once the last connection lets go of the database.
TEST_F(FirebirdQuery, WorkerAttachmentsAreKeptOnlyWhileTheDatabaseIsOpen)
{
    // CURRENT_CONNECTION is the engine's number for the attachment, so equal numbers mean that the
    // same attachment was handed out again.
    const auto attachmentOf = [this](TNativeConnection* c) {
        auto q = CreateNativeQuery(c);
        q->SetSQL("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
        q->Open();
        return q->GetFieldInteger(0);
    };
    std::unique_ptr<TNativeConnection> worker = conn->CreateCopy();
    const int first = attachmentOf(worker.get());
    worker.reset();
    worker = conn->CreateCopy();
    EXPECT_EQ(attachmentOf(worker.get()), first);
    worker.reset();
    {
        TNativeQueryFirebird own;   // a list's query on an attachment of its own
        own.Params()[kParamDatabase] = db.path();
        own.SetSQL("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
        own.Open();
        EXPECT_EQ(own.GetFieldInteger(0), first);
    }

    // The kept attachment's reading transaction goes with it: the next worker reads what was
    // committed meanwhile, and the kept transaction holds back no cleaning of old row versions.
    worker = conn->CreateCopy();
    int reading = 0;
    {
        auto q = CreateNativeQuery(worker.get());
        q->SetSQL("SELECT CURRENT_TRANSACTION FROM RDB$DATABASE");
        q->Open();
        reading = q->GetFieldInteger(0);
    }
    worker.reset();
    Exec("INSERT INTO TX (ID) VALUES (1)");
    Exec("UPDATE TX SET V = 2");
    worker = conn->CreateCopy();
    EXPECT_EQ(attachmentOf(worker.get()), first);
    EXPECT_EQ(Count(worker.get()), 1);
    // An oldest active transaction beyond the worker's earlier one shows that the earlier one has
    // ended; were it still open, MON$OLDEST_ACTIVE could not exceed its number.
    EXPECT_GT(Scalar("SELECT MON$OLDEST_ACTIVE FROM MON$DATABASE").toInt(), reading);
    worker.reset();
    Exec("DELETE FROM TX");

    // Deleting a row of MON$ATTACHMENTS makes the engine end that attachment, as if it had been
    // lost while kept, so the next worker must get a new one.
    Exec(QString("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = %1").arg(first));
    worker = conn->CreateCopy();
    EXPECT_NE(attachmentOf(worker.get()), first);
    EXPECT_EQ(Count(worker.get()), 0);
    worker.reset();

    // Nothing else holds the database now, so this Disconnect must close the kept attachments too.
    // After reconnecting, only the connection's own is left; the system flag leaves out the
    // engine's internal ones.
    conn->Disconnect();
    conn->Connect();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0 "
                     "AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION"),
              "0");
}

TEST_F(FirebirdQuery, QueryWithoutConnectionConnectsByItself)
{
    // There is no connection object here: Open connects with the path in Params, so the path has
    // to be set first.
    TNativeQueryFirebird q;
    q.Params()[kParamDatabase] = db.path();
    q.SetSQL(QString::fromUtf8("SELECT _UTF8 'Ёж' || FVALUE FROM TCONST WHERE FID = -100"));
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.GetFieldString(0), QString::fromUtf8("Ёж800"));
    EXPECT_EQ(q.Mode(), 1);
}

TEST_F(FirebirdQuery, SchemaChangesAreSeenByLaterQueriesOfTheSameConnection)
{
    auto before = CreateNativeQuery(conn.get());
    before->SetSQL("SELECT ID FROM TX");
    before->Open();
    before->Close();
    Exec("ALTER TABLE TX ADD FNEW INTEGER DEFAULT 3 NOT NULL");
    Exec("INSERT INTO TX (ID) VALUES (1)");
    EXPECT_EQ(Scalar("SELECT FNEW FROM TX"), "3");
    // The same query object takes a text with a column that did not exist when it was first
    // opened; the default 3 plus 1 gives 4.
    before->SetSQL("SELECT FNEW + 1 AS X FROM TX");
    before->Open();
    EXPECT_EQ(before->FieldAsInteger("X"), 4);
}

// The price hook of the product lists works like this: it reads data columns and appends a
// calculated column of its own.
class PriceHook : public TNativeQueryCalcRow {
public:
    void Calculate() override
    {
        // The column is appended on the first calculated row only; without this test each row
        // would add another. FEXTRA carries no calc in its name, so the flag must be set by hand.
        if (m_added < 0) {
            m_added = Query()->FieldDefs().Add(new TNativeFieldDef("FEXTRA", fkFloat));
            Query()->FieldDefs().GetItem(m_added)->SetCalculated(true);
        }
        m_value = Query()->FieldAsFloat("V") * 1.5;
    }
    // The index tells the two calculated columns apart: -1 for the one added here, the computed
    // value for the one selected.
    double GetFloat(int index) override { return index == m_added ? -1 : m_value; }
    QString GetString(int) override { return "calc"; }
    int m_added = -1;
    double m_value = 0;
};

TEST_F(FirebirdQuery, HookAnswersCalculatedColumnsOnly)
{
    Exec("INSERT INTO TX (ID, V) VALUES (1, 4)");
    auto q = CreateNativeQuery(conn.get());
    q->SetCalcRow(new PriceHook);
    q->SetSQL("SELECT ID, V, 0.0 AS FPRICECALC FROM TX");
    q->Open();
    ASSERT_FALSE(q->Eof());
    // Three selected columns and the appended one. V still comes from the data as 4, while the
    // selected 0.0 of FPRICECALC gives way to the hook's 4 * 1.5 = 6.
    EXPECT_EQ(q->GetFieldCount(), 4);
    EXPECT_EQ(q->FieldAsFloat("V"), 4);
    EXPECT_EQ(q->FieldAsFloat("FPRICECALC"), 6);
    EXPECT_EQ(q->FieldAsString("FPRICECALC"), "calc");
    EXPECT_EQ(q->FieldAsFloat("FEXTRA"), -1);

    auto plain = CreateNativeQuery(conn.get());
    plain->SetCalcRow(new TNativeQueryCalcRow);
    plain->SetSQL("SELECT ID, V FROM TX");
    plain->Open();
    ASSERT_FALSE(plain->Eof());
    EXPECT_EQ(plain->GetFieldInteger(1), 4);
}

TEST_F(FirebirdQuery, ClosedQueryOpensAgainWithNewValues)
{
    Exec("INSERT INTO TX (ID, NAME) VALUES (1, 'a')");
    Exec("INSERT INTO TX (ID, NAME) VALUES (2, 'b')");
    auto q = CreateNativeQuery(conn.get());
    q->SetSQL("SELECT NAME FROM TX WHERE ID = :id");
    QStringList seen;
    for (int id : {1, 2, 3}) {
        q->SetParamIntegerByName("id", id);
        q->Open();
        seen << (q->Eof() ? QString("-") : q->GetFieldString(0));
        q->Close();
    }
    EXPECT_EQ(seen, (QStringList{"a", "b", "-"}));
}

// Two readers (one on the shared connection, one on a copy, as worker threads do) and one
// writer on the shared connection: every read sees a whole number of committed rows, counts
// never go back, and the end state is exact.
TEST_F(FirebirdQuery, TwoReadersAndOneWriterRunTogether)
{
    constexpr int kRows = 150;
    std::unique_ptr<TNativeConnection> copy = conn->CreateCopy();
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    auto reader = [&](TNativeConnection* c) {
        int last = 0;
        int rounds = 0;
        // At least one round runs even if the writer finishes before this thread starts.
        while (!done.load() || rounds == 0) {
            ++rounds;
            try {
                auto q = CreateNativeQuery(c);
                q->SetSQL("SELECT ID, V FROM TX ORDER BY ID");
                q->Open();
                int rows = 0;
                while (!q->Eof()) {
                    // The writer adds ids 1, 2, 3 and so on in order and commits each, so the n-th
                    // row read must have id n.
                    if (q->GetFieldInteger(0) != rows + 1 || q->GetFieldInteger(1) != 1)
                        ++failures;
                    ++rows;
                    q->Next();
                }
                if (rows < last)
                    ++failures;
                last = rows;
            } catch (const std::exception& e) {
                // An exception that left the thread function would end the program, so it is
                // recorded here.
                ADD_FAILURE() << e.what();
                ++failures;
                return;
            }
        }
    };
    std::thread r1(reader, conn.get());
    std::thread r2(reader, copy.get());
    std::thread writer([&] {
        try {
            for (int i = 1; i <= kRows; ++i) {
                auto q = CreateNativeQuery(conn.get());
                q->SetSQL("INSERT INTO TX (ID, V) VALUES (:id, 1)");
                q->SetParamIntegerByName("id", i);
                q->ExecSQL();
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        // Set outside the try block, so that the readers stop even when the writer fails;
        // otherwise the joins would wait forever.
        done = true;
    });
    writer.join();
    r1.join();
    r2.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Count(copy.get()), kRows);
}

} // namespace

namespace {

// Every row of an opened query, its columns joined by "|".
QStringList Rows(TNativeQuery* q)
{
    QStringList rows;
    // Reads the query to its end, so it can be used once per Open. NULL becomes empty text, so a
    // row with one NULL column is one empty string.
    for (; !q->Eof(); q->Next()) {
        QStringList fields;
        for (int i = 0; i < q->GetFieldCount(); ++i)
            fields << q->GetFieldString(i);
        rows << fields.join(QLatin1Char('|'));
    }
    return rows;
}

// A list with one empty string is a row whose single column is NULL, which differs from the empty
// list that marks a refusal.
struct OpenCase {
    const char* name;
    const char* sql;
    QStringList rows; // empty: Open raises
    const char* committedV; // V of row 1 as another connection then reads it
};

} // namespace

TEST_F(FirebirdQuery, OpenAnswersWritesThatReturnRowsAndCommitsThem)
{
    // Row 1 starts with V 2 and row 2 with V 5 in each case, so the update gives 3 and the block's
    // sum is 10 + 5 = 15. The casts make temporary blobs, which live no longer than the
    // transaction that made them, so their text must be taken before the write is committed.
    const OpenCase cases[] = {
        {"update returning, a text made inside the write",
         "UPDATE TX SET V = V + 1, NAME = 'changed' WHERE ID = 1 RETURNING V, CAST(NAME AS BLOB SUB_TYPE TEXT)",
         {"3|changed"}, "3"},
        {"block that writes and returns",
         "EXECUTE BLOCK RETURNS (TOTAL INTEGER, N INTEGER) AS BEGIN UPDATE TX SET V = 10 WHERE ID = 1; "
         "SELECT SUM(V), COUNT(*) FROM TX INTO :TOTAL, :N; SUSPEND; END",
         {"15|2"}, "10"},
        {"plain select", "SELECT V, NAME FROM TX ORDER BY ID", {"2|a", "5|b"}, "2"},
        {"block returning several rows, a text made inside it",
         "execute block returns (v integer, t blob sub_type text) as begin "
         "for select v, cast(name as blob sub_type text) from tx order by id into :v, :t do suspend; end",
         {"2|a", "5|b"}, "2"},
        {"update returning that meets no row", "UPDATE TX SET V = 0 WHERE ID = 99 RETURNING V", {""}, "2"},
        {"write without returning stays refused", "UPDATE TX SET V = 0 WHERE ID = 1", {}, "2"},
        {"failing write is undone", "UPDATE TX SET ID = 2, V = 0 WHERE ID = 1 RETURNING ID", {}, "2"},
    };
    auto other = OpenConnection();
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("DELETE FROM TX");
        Exec("INSERT INTO TX (ID, V, NAME) SELECT 1, 2, 'a' FROM RDB$DATABASE UNION ALL "
             "SELECT 2, 5, 'b' FROM RDB$DATABASE");
        auto q = CreateNativeQuery(conn.get());
        q->SetSQL(c.sql);
        if (c.rows.isEmpty()) {
            EXPECT_THROW(q->Open(), EDatabaseError);
            EXPECT_TRUE(q->Eof());
        } else {
            q->Open();
            EXPECT_EQ(Rows(q.get()), c.rows);
        }
        // The query q is still open here, so the other connection sees the new V only if Open
        // itself has committed the write.
        auto read = CreateNativeQuery(other.get());
        read->SetSQL("SELECT V FROM TX WHERE ID = 1");
        read->Open();
        EXPECT_EQ(read->GetFieldString(0), c.committedV);
    }
    // Inside a scope the write is part of it and goes with its rollback.
    {
        TNativeTransaction scope(conn.get());
        // The query is declared after scope and so destroyed before it; without Commit the scope
        // then rolls back.
        auto q = CreateNativeQuery(conn.get());
        q->SetSQL("UPDATE TX SET V = 7 WHERE ID = 1 RETURNING V");
        q->Open();
        EXPECT_EQ(q->GetFieldString(0), "7");
    }
    EXPECT_EQ(Scalar("SELECT V FROM TX WHERE ID = 1"), "2");
}
