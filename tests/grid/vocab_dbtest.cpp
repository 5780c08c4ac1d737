// The reference-list window and the table routines over a real database: adding with the
// generator's key and column defaults, inline updates, deleting after the question, failing
// statements that leave database and grid alone, and the focused-row routines.

#include "app/data/unativesqlfirebird.h"
#include "app/tableroutines.h"
#include "controls/udialoghtml.h"
#include "grid/gridroutines.h"
#include "grid/uvocab.h"
#include "grid/vtgridcolumn.h"
#include "grid/vtgriddatathread.h"
#include "tests/support/dialoganswer.h"
#include "tests/support/tempdb.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace {

using kvtest::DialogAnswer;

// Drives the reference-list window and the table routines against a real table with two rows. Open
// passes in the insert, update and delete statements, adds two columns with their defaults, shows
// the window and waits for the loading thread. The tests then focus a row by key, act through the
// window or its grid, and read the table back with Rows, so that what was written is compared with
// what is shown. A DialogAnswer is set up before any call that asks the user something. TearDown
// deletes the window while the connection and the database still exist.
class VocabDbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The 20 characters of FNUMBER are the limit that the refused update runs into, and FGUID
        // may be null because the starting rows have none.
        kvtest::SqlExec(db.path(), "CREATE TABLE TVOCTEST (FID INTEGER NOT NULL PRIMARY KEY,"
                                   " FNUMBER VARCHAR(20) DEFAULT '' NOT NULL, FVALUE VARCHAR(50) NOT NULL,"
                                   " FGUID VARCHAR(40))");
        kvtest::SqlExec(db.path(), "CREATE SEQUENCE GEN_VOCTEST");
        // Keeps new keys clear of rows 1 and 2; the first key an added row gets is expected to be
        // 101.
        kvtest::SqlExec(db.path(), "ALTER SEQUENCE GEN_VOCTEST RESTART WITH 100");
        kvtest::SqlExec(db.path(), "INSERT INTO TVOCTEST VALUES (1, 'A1', 'Красный', NULL)");
        kvtest::SqlExec(db.path(), "INSERT INTO TVOCTEST VALUES (2, 'A2', 'Синий', NULL)");
        conn.Params()[kv::kParamDatabase] = db.path();
        conn.Connect();
    }
    void TearDown() override
    {
        // Null is fine here: the pick-list test deletes its own windows and resets the pointer.
        delete vocab;
        EXPECT_TRUE(TVTGridDataThread::WaitForAll(20000));
        // Delivers events still queued by the window or its threads while the fixture's members
        // exist.
        QCoreApplication::sendPostedEvents();
    }
    // An empty statement means that the opener does not allow that action. The last argument of
    // AddGridColumn is the value a new row starts with.
    void Open(const QString& insert, const QString& update, const QString& del)
    {
        vocab = CreateVocab(nullptr, &conn, "TestVoc", "Тест",
                            "select fid, fnumber, fvalue, fguid from tvoctest order by fid", insert, update, del,
                            QString(), "GEN_VOCTEST", nullptr);
        vocab->AddGridColumn("Номер", "fnumber", Qt::AlignLeft, 60, "N-new");
        vocab->AddGridColumn("Значение", "fvalue", Qt::AlignLeft, 120, "Новое значение");
        vocab->resize(400, 300);
        vocab->ShowVocab(false);
        // The rows arrive from another thread, so focusing or editing before this wait ends would
        // find an empty grid.
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return vocab->Grid->DataThread() == nullptr && vocab->Grid->DataLoaded(); }, 20000));
    }
    // Looks the row up by key, so it stays right when additions or deletions shift the positions.
    void Focus(int id) { vocab->Grid->FocusRow(vocab->Grid->FindRowByID(id), false); }
    // Reads the database, not the grid. Sorted by fid, so at the start index 0 is row 1 and index
    // 1 is row 2.
    std::vector<QStringList> Rows() { return kvtest::SqlRows(db.path(), "select fid, fnumber, fvalue, fguid from tvoctest order by fid"); }

    kvtest::TempDatabase db;
    // Declared after db and therefore destroyed first, which closes the connection before the
    // temporary database goes.
    kv::TNativeConnectionFirebird conn;
    TfVocab* vocab = nullptr;
};

// The name :gen_guid_str matches no column; it is filled with a newly made GUID for each added
// row.
const QString kInsert = "insert into tvoctest (fid, fnumber, fvalue, fguid) values (:fid, :fnumber, :fvalue, :gen_guid_str)";
// :FID in capitals against fid in the query shows that parameter names are matched without regard
// to case.
const QString kUpdate = "update tvoctest set fvalue = :fvalue, fnumber = :fnumber where (fid = :FID)";
const QString kDelete = "delete from tvoctest where (fid = :fid)";

TEST_F(VocabDbTest, AddTakesTheGeneratorsKeyTheDefaultsAndAFreshGuid)
{
    Open(kInsert, kUpdate, kDelete);
    ASSERT_EQ(vocab->Grid->RowCount(), 2);
    vocab->Add();
    // The second call shows that key and GUID are made afresh: the rows get 101 and 102, and the
    // focus ends on the later one.
    vocab->Add();
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2][0], "101");
    EXPECT_EQ(rows[2][1], "N-new");
    EXPECT_EQ(rows[2][2], "Новое значение");
    // Braces around 36 characters, each a capital hex digit or a hyphen.
    EXPECT_TRUE(QRegularExpression("^\\{[0-9A-F-]{36}\\}$").match(rows[2][3]).hasMatch()) << rows[2][3].toStdString();
    EXPECT_NE(rows[2][3], rows[3][3]);
    EXPECT_EQ(vocab->Grid->RowCount(), 4);
    EXPECT_EQ(vocab->Grid->FocusedRow()->ID, 102);
}

TEST_F(VocabDbTest, InlineEditIsWrittenByKey)
{
    Open(kInsert, kUpdate, kDelete);
    EXPECT_TRUE(vocab->Grid->InlineEdit());
    // Values are changed in the cells here, so the separate edit action is off.
    EXPECT_FALSE(vocab->aEdit->isEnabled());
    Focus(2);
    TVTGridDataClass* row = vocab->Grid->FocusedRow();
    const int column = FindGridColumnIndex(vocab->Grid, "fvalue");
    ASSERT_TRUE(vocab->Grid->EditCell(row, column));
    // NewText plays the part of the user finishing the edit; true means that the value was
    // accepted and written.
    ASSERT_TRUE(vocab->Grid->NewText(row, column, "Зелёный"));
    EXPECT_EQ(Rows()[1][2], "Зелёный");
    // The untouched neighbour shows that the update reached only the row with the focused key.
    EXPECT_EQ(Rows()[0][2], "Красный");
    // Once written, the value no longer counts as a pending change.
    EXPECT_FALSE(vocab->Grid->Modified());
}

TEST_F(VocabDbTest, ARefusedInlineUpdateIsSaidKeptInItsCellAndReloadedOnRequest)
{
    // The column is limited to 20 characters.
    Open(kInsert, "update tvoctest set fnumber = :fnumber where (fid = :fid)", kDelete);
    Focus(1);
    TVTGridDataClass* row = vocab->Grid->FocusedRow();
    const int column = FindGridColumnIndex(vocab->Grid, "fnumber");
    ASSERT_TRUE(vocab->Grid->EditCell(row, column));
    // Has to exist before NewText, which opens the question and does not return until it is
    // answered.
    DialogAnswer answer("aYes");
    // 40 characters against a limit of 20, so the value cannot be stored.
    vocab->Grid->NewText(row, column, QString(40, QLatin1Char('x')));
    EXPECT_TRUE(answer.shown);
    EXPECT_TRUE(answer.text.startsWith(
        "Текст длиннее, чем вмещает поле: не больше 20 символов. Введённое значение не сохранено и осталось в ячейке."))
        << "said in words, not in the engine's: " << answer.text.toStdString();
    EXPECT_EQ(Rows()[0][1], "A1");
    EXPECT_EQ(vocab->Grid->GetValueAsString("fnumber"), "A1") << "«Да» reloads the row";
}

// A statement of another shape than "update <table> set <column> = :<column>, … where (<key> =
// :<key>)" cannot be written guarded: it is not run.
TEST_F(VocabDbTest, AnUpdateTheListCannotGuardIsNotRun)
{
    // The refused statements each leave the accepted form in one place: a function around the
    // parameter, a parameter named after another column, or a comparison other than equality.
    // Letter case and the brackets make no difference.
    const struct {
        const char* name;
        const char* sql;
        bool parsed;
    } cases[] = {
        {"the lists' own shape", "update tmeasure set fname = :fname, fshname = :fshname where (fid = :fid)", true},
        {"upper case, no brackets", "UPDATE TVOCTEST SET FVALUE = :FVALUE WHERE FID = :FID", true},
        {"a calculated value", "update tvoctest set fvalue = upper(:fvalue) where (fid = :fid)", false},
        {"a column from another parameter", "update tvoctest set fvalue = :fnumber where (fid = :fid)", false},
        {"a wider condition", "update tvoctest set fvalue = :fvalue where fid > :fid", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TVocabUpdate update;
        EXPECT_EQ(ParseVocabUpdate(c.sql, update), c.parsed);
    }
}

// Another program's change of a column the list sets but the user did not edit stays; its change
// of the edited value is not written over.
TEST_F(VocabDbTest, AnInlineUpdateWritesOnlyTheEditedColumnNeverOverAnotherProgramsValue)
{
    Open(kInsert, kUpdate, kDelete);
    Focus(2);
    TVTGridDataClass* row = vocab->Grid->FocusedRow();
    // Changed behind the grid's back after loading, so the grid still holds 'A2'. kUpdate sets
    // both columns, and running it as it stands would put 'A2' back.
    kvtest::SqlExec(db.path(), "update tvoctest set fnumber = 'B2' where fid = 2");
    const int column = FindGridColumnIndex(vocab->Grid, "fvalue");
    ASSERT_TRUE(vocab->Grid->EditCell(row, column));
    ASSERT_TRUE(vocab->Grid->NewText(row, column, "Зелёный"));
    EXPECT_EQ(Rows()[1][1], "B2") << "the other program's column kept";
    EXPECT_EQ(Rows()[1][2], "Зелёный");

    // Now the edited column itself differs: the grid remembers "Зелёный" while the table holds
    // 'Чужой'. The write is given up and the message names the value found.
    kvtest::SqlExec(db.path(), "update tvoctest set fvalue = 'Чужой' where fid = 2");
    ASSERT_TRUE(vocab->Grid->EditCell(row, column));
    DialogAnswer answer("aYes");
    vocab->Grid->NewText(row, column, "Жёлтый");
    EXPECT_TRUE(answer.shown);
    EXPECT_TRUE(answer.text.contains("«Чужой»")) << answer.text.toStdString();
    EXPECT_EQ(Rows()[1][2], "Чужой");
}

TEST_F(VocabDbTest, DeleteAfterTheQuestionOnly)
{
    Open(kInsert, kUpdate, kDelete);
    Focus(1);
    {
        // The block ends this answer before the next one is set up, so that two never wait for the
        // same question.
        DialogAnswer no("aNo");
        vocab->Delete();
        EXPECT_TRUE(no.shown);
    }
    EXPECT_EQ(Rows().size(), 2u);
    {
        DialogAnswer yes("aYes");
        vocab->Delete();
    }
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "2");
    EXPECT_EQ(vocab->Grid->RowCount(), 1);
}

TEST_F(VocabDbTest, FailingStatementsLeaveDatabaseAndGridUnchanged)
{
    // A parameter that matches no field is an error, not a NULL key that deletes nothing.
    Open("insert into tvoctest (fid, fvalue, fnumber) values (:fid, :fvalue, :fextra)",
         kUpdate, "delete from tvoctest where fid = :fkey");
    Focus(1);
    {
        DialogAnswer yes("aYes");
        // The question comes first, so "yes" is needed to reach the statement, which then fails on
        // :fkey.
        EXPECT_THROW(vocab->Delete(), kv::EDatabaseError);
    }
    EXPECT_EQ(vocab->Grid->RowCount(), 2);
    EXPECT_THROW(vocab->Add(), kv::EDatabaseError);
    // The failed insert must not leave a row in the grid that the table does not have.
    EXPECT_EQ(vocab->Grid->RowCount(), 2);
    EXPECT_EQ(Rows().size(), 2u);
}

TEST_F(VocabDbTest, ActionsFollowWhatTheOpenerAllows)
{
    Open(QString(), QString(), QString());
    Focus(1);
    EXPECT_FALSE(vocab->Grid->InlineEdit());
    EXPECT_FALSE(vocab->aAdd->isEnabled());
    EXPECT_FALSE(vocab->aDelete->isEnabled());
    EXPECT_FALSE(vocab->aSelect->isEnabled()); // not a pick window
    // Called directly, past the disabled actions, to show that the methods themselves do nothing
    // without a statement.
    vocab->Add();
    vocab->Delete();
    EXPECT_EQ(Rows().size(), 2u);
    EXPECT_FALSE(vocab->ShowVocab(false)); // a second show does nothing
}

TEST_F(VocabDbTest, EnterPicksTheFocusedRowOfAReadOnlyPickList)
{
    struct Case {
        const char* name;
        QString update;
        int picked;
    };
    // -1 stands for no pick and is also the starting value of picked, so a handler that is not
    // called passes the second case.
    const Case cases[] = {
        {"read-only list: Enter picks", QString(), 2},
        {"inline editing: Enter picks nothing", kUpdate, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vocab = CreateVocab(nullptr, &conn, "TestVoc", "Тест", "select fid, fnumber, fvalue from tvoctest order by fid",
                            QString(), c.update, QString(), QString(), "GEN_VOCTEST", nullptr);
        // The window may delete itself once a row is picked. The QPointer then becomes null and
        // prevents a second delete below.
        QPointer<TfVocab> window(vocab);
        int picked = -1;
        QString title;
        vocab->SetOnSelect([&](QObject*, int code, const QString& text1, const QString&, const QString&,
                               const QString&) {
            picked = code;
            title = text1;
        });
        // Chooses the field whose text reaches the handler as text1, here "Синий" for row 2.
        vocab->SetResultTitleField("fvalue");
        vocab->AddGridColumn("Значение", "fvalue", Qt::AlignLeft, 120, QString());
        vocab->resize(400, 300);
        vocab->ShowVocab(true);
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return vocab->Grid->DataThread() == nullptr && vocab->Grid->DataLoaded(); }, 20000));
        Focus(2);
        QTest::keyClick(vocab->Grid, Qt::Key_Return);
        EXPECT_EQ(picked, c.picked);
        EXPECT_EQ(title, c.picked == -1 ? QString() : QString("Синий"));
        if (window)
            delete window.data();
        vocab = nullptr;
        // Deferred deletions normally wait for an event loop to run. Asking for them by type
        // carries them out now, before the next case creates its window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(VocabDbTest, GeneratorMissingRaisesItsMessage)
{
    // The insert statement is a valid one; only the generator name is empty, so Add has no source
    // for the key and stops before writing anything.
    vocab = CreateVocab(nullptr, &conn, "TestVoc", "Тест", "select fid, fvalue from tvoctest", kInsert, kUpdate,
                        kDelete, QString(), QString(), nullptr);
    try {
        vocab->Add();
        FAIL();
    } catch (const kv::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Не задано имя генератора для GEN_ID!");
    }
    EXPECT_EQ(Rows().size(), 2u);
}

TEST_F(VocabDbTest, FocusedRowRoutinesWriteOnlyTheTablesColumns)
{
    Open(kInsert, kUpdate, kDelete);
    TVTGrid* grid = vocab->Grid;
    // If the update included this column, the database would reject the whole statement as naming
    // an unknown column.
    grid->AddColumn("Расчёт", "FCALC", Qt::AlignLeft, 40, false); // not a column of the table
    Focus(2);
    // Changes only the value held by the grid; the table gets it from the next call.
    grid->SetValueAsString("fvalue", "Жёлтый");
    UpdateFocusedRowInTable(&conn, grid, "TVOCTEST", "FID");
    EXPECT_EQ(Rows()[1][2], "Жёлтый");
    // No answer is set up because this routine, unlike the window's Delete, asks nothing. The row
    // leaves both the table and the grid.
    DeleteFocusedRowFromTable(&conn, grid, "TVOCTEST", "FID");
    EXPECT_EQ(Rows().size(), 1u);
    EXPECT_EQ(grid->RowCount(), 1);
}

TEST_F(VocabDbTest, DocTypeViewsOfAMissingType)
{
    // The view columns come with a later schema version.
    kvtest::SqlExec(db.path(), "ALTER TABLE TADM_DOCTYPE ADD FIDVIEWPORT INTEGER, ADD FIDVIEWPORT_DETAIL INTEGER");
    kvtest::SqlExec(db.path(), "UPDATE TADM_DOCTYPE SET FIDVIEWPORT = 21, FIDVIEWPORT_DETAIL = 22 WHERE FID = 1");
    // Reconnects so that the lookups run on a connection opened after the columns were added.
    conn.Disconnect();
    conn.Connect();
    EXPECT_EQ(kv::GetDocTypeViewport(&conn, 1), 21);
    EXPECT_EQ(kv::GetDocTypeDetailViewport(&conn, 1), 22);
    // An unknown type gets a different fallback from each lookup: -1 for the main view and 7 for
    // the detail view.
    EXPECT_EQ(kv::GetDocTypeViewport(&conn, 987654), -1);
    EXPECT_EQ(kv::GetDocTypeDetailViewport(&conn, 987654), 7);
}

} // namespace
