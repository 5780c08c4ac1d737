/*
 * Exercises TNativeTransaction, a scope object under which statements run on one connection by one
 * thread share a transaction. Commit keeps the work, while Rollback or leaving the block without
 * Commit undoes it, and a scope opened inside another acts as a savepoint. The tests write to
 * table TS through the fixture's connection and read it back through a second one, which sees only
 * committed rows. That difference shows whether a statement joined the scope.
 */
#include "app/data/nativetransaction.h"
#include "app/data/ubatchsql.h"
#include "tests/app/data/dbfixture.h"

#include <chrono>
#include <future>

namespace {

using namespace kv;
using kvtest::DbTest;

class Scope : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        Exec("CREATE TABLE TS (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(20) DEFAULT '' NOT NULL)");
    }
    // A second attachment, as a worker thread would have, with a short lock timeout.
    std::unique_ptr<TNativeConnectionFirebird> Other()
    {
        auto c = std::make_unique<TNativeConnectionFirebird>();
        c->Params()[kParamDatabase] = db.path();
        c->Params()[kParamLockTimeout] = "1";
        c->Connect();
        return c;
    }
    // Opens no transaction of its own: inside a scope the row belongs to that scope, outside it
    // the statement commits by itself. A repeated id throws from ExecSQL.
    void Insert(TNativeConnection* c, int id, const QString& v = QString())
    {
        auto q = CreateNativeQuery(c);
        q->SetSQL("INSERT INTO TS (ID, V) VALUES (:id, :v)");
        q->SetParamIntegerByName("id", id);
        q->SetParamStringByName("v", v);
        q->ExecSQL();
    }
    QString Ids(TNativeConnection* c)
    {
        auto q = CreateNativeQuery(c);
        // LIST over no rows gives NULL, which the tests compare as an empty string; the ordered
        // subquery is there to give the ids in ascending order.
        q->SetSQL("SELECT LIST(ID, ',') FROM (SELECT ID FROM TS ORDER BY ID)");
        q->Open();
        return q->GetFieldString(0);
    }
};

TEST_F(Scope, CommitKeepsAndEndWithoutCommitUndoesEverything)
{
    auto other = Other();
    {
        TNativeTransaction tx(conn.get());
        Insert(conn.get(), 1);
        Insert(conn.get(), 2);
        EXPECT_EQ(Ids(conn.get()), "1,2");      // its own writes are seen
        EXPECT_EQ(Ids(other.get()), QString()); // others see nothing yet
    }
    // Rows 1 and 2 went with the block, since it ended without Commit.
    EXPECT_EQ(Ids(conn.get()), QString());
    {
        TNativeTransaction tx(conn.get());
        Insert(conn.get(), 3);
        tx.Commit();
        EXPECT_FALSE(tx.Active());
        Insert(conn.get(), 4); // after Commit statements stand by themselves again
    }
    EXPECT_EQ(Ids(other.get()), "3,4");
    {
        TNativeTransaction tx(conn.get());
        Insert(conn.get(), 5);
        tx.Rollback();
        // After Rollback the scope is over, so a late Commit throws instead of passing for
        // success; row 5 stays undone.
        EXPECT_THROW(tx.Commit(), EDatabaseError);
    }
    EXPECT_EQ(Ids(other.get()), "3,4");
}

TEST_F(Scope, AFailingStatementUndoesOnlyItselfAndTheScopeDecides)
{
    TNativeTransaction tx(conn.get());
    Insert(conn.get(), 1);
    // The second id 1 breaks the primary key. Only that statement is undone: the first row 1 stays
    // and the scope still takes row 2, so the commit leaves "1,2".
    EXPECT_THROW(Insert(conn.get(), 1), EFirebirdError);
    Insert(conn.get(), 2);
    tx.Commit();
    EXPECT_EQ(Ids(Other().get()), "1,2");
}

TEST_F(Scope, NestedScopesAreSavepoints)
{
    {
        TNativeTransaction outer(conn.get());
        Insert(conn.get(), 1);
        {
            TNativeTransaction inner(conn.get());
            EXPECT_TRUE(inner.Nested());
            Insert(conn.get(), 2);
            {
                TNativeTransaction deepest(conn.get());
                Insert(conn.get(), 3);
                // This commit only hands row 3 to the enclosing savepoint, so it is still lost
                // when that one ends without Commit.
                deepest.Commit();
            }
        } // undoes 2 and 3
        {
            TNativeTransaction inner(conn.get());
            Insert(conn.get(), 4);
            inner.Commit();
        }
        EXPECT_EQ(Ids(conn.get()), "1,4");
        // Row 4's savepoint is committed, yet another connection sees nothing until the outermost
        // scope commits.
        EXPECT_EQ(Ids(Other().get()), QString());
        outer.Commit();
    }
    EXPECT_EQ(Ids(Other().get()), "1,4");
    {
        TNativeTransaction outer(conn.get());
        Insert(conn.get(), 5);
        // Declared after the outer scope in the same block, so it is destroyed before it, as
        // nesting requires.
        TNativeTransaction inner(conn.get());
        Insert(conn.get(), 6);
        inner.Commit();
    } // the outer end undoes the committed savepoint too
    EXPECT_EQ(Ids(conn.get()), "1,4");
}

TEST_F(Scope, BatchBlocksAndGeneratorsJoinTheScope)
{
    auto other = Other();
    TNativeTransaction tx(conn.get());
    const qint64 first = conn->GetNextValue("TPRODUCTS");
    {
        TBatchSQL batch(conn.get());
        batch.AddStatement("insert into ts (id, v) values (:a, :b)");
        batch.AddExec2(0, "10", "a");
        batch.AddExec2(0, "11", "b");
        batch.Flush(-1);
    }
    // Seen here but not by the other connection, so the batch ran in the scope's transaction
    // rather than in one of its own.
    EXPECT_EQ(Ids(conn.get()), "10,11");
    EXPECT_EQ(Ids(other.get()), QString());
    // The generator moved by exactly one since the first call; the batch, which gives its ids
    // itself, did not advance it.
    EXPECT_EQ(conn->GetNextValue("TPRODUCTS"), first + 1);
    tx.Commit();
    EXPECT_EQ(Ids(other.get()), "10,11");
}

TEST_F(Scope, OnlyItsOwnConnectionAndThreadJoin)
{
    auto copy = Other();
    TNativeTransaction tx(conn.get());
    Insert(copy.get(), 1); // another connection of the same thread commits by itself
    // Uses the scope's own connection, but from another thread. Calling get() waits for the insert
    // and rethrows its exception here.
    std::async(std::launch::async, [&] { Insert(conn.get(), 2); }).get(); // another thread too
    // Both rows are visible while the scope is still open and uncommitted, so neither insert
    // joined it.
    EXPECT_EQ(Ids(copy.get()), "1,2");
}

TEST_F(Scope, OtherThreadsReadOnWhileAScopeIsOpen)
{
    Insert(conn.get(), 1, "old");
    TNativeTransaction tx(conn.get());
    auto q = CreateNativeQuery(conn.get());
    q->SetSQL("UPDATE TS SET V = 'new' WHERE ID = 1");
    q->ExecSQL();
    auto worker = conn->CreateCopy();
    // The worker connection is declared before this future, whose destructor waits for the thread,
    // so the connection outlives the read.
    auto reading = std::async(std::launch::async, [&] {
        auto r = CreateNativeQuery(worker.get());
        r->SetSQL("SELECT V FROM TS WHERE ID = 1");
        r->Open();
        return r->GetFieldString(0);
    });
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The reader gets the last committed version of the row and does not wait for the open update.
    EXPECT_EQ(reading.get(), "old");
    tx.Commit();
}

TEST_F(Scope, AConflictingWriteFailsAfterTheTimeoutInsteadOfWaitingForever)
{
    Insert(conn.get(), 1, "old");
    auto worker = Other();
    TNativeTransaction tx(conn.get());
    auto q = CreateNativeQuery(conn.get());
    q->SetSQL("UPDATE TS SET V = 'mine' WHERE ID = 1");
    q->ExecSQL();
    // Gives true only for a lock conflict with the expected user message; a write that went
    // through or another engine error gives false.
    auto writing = std::async(std::launch::async, [&]() -> bool {
        try {
            TNativeTransaction theirs(worker.get());
            auto w = CreateNativeQuery(worker.get());
            w->SetSQL("UPDATE TS SET V = 'theirs' WHERE ID = 1");
            w->ExecSQL();
            theirs.Commit();
            return false;
        } catch (const EFirebirdError& e) {
            return e.IsLockConflict() && e.Message().startsWith(QStringLiteral("Данные изменяются"));
        }
    });
    ASSERT_EQ(writing.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(writing.get());
    // The scope must stay open until the worker has finished, because its uncommitted update is
    // what the worker's write collides with.
    tx.Commit();
    EXPECT_EQ(Scalar("SELECT V FROM TS WHERE ID = 1"), "mine");
}

TEST_F(Scope, ResultsOpenedInsideEndWithTheScope)
{
    Insert(conn.get(), 1);
    Insert(conn.get(), 2);
    // Created outside the scope so that the query object outlives it and its state can be looked
    // at afterwards.
    auto q = CreateNativeQuery(conn.get());
    {
        TNativeTransaction tx(conn.get());
        q->SetSQL("SELECT ID FROM TS ORDER BY ID");
        q->Open();
        ASSERT_FALSE(q->Eof());
        tx.Commit();
    }
    // Two rows were selected and none was stepped over, yet the result is at its end, because the
    // commit closed it.
    EXPECT_TRUE(q->Eof());
    q->Close();
    // The query keeps its SQL, so closing and opening it runs the select afresh outside the scope,
    // starting again at id 1.
    q->Open();
    EXPECT_EQ(q->GetFieldInteger(0), 1);
}

TEST_F(Scope, NeedsAConnectedDatabase)
{
    TNativeConnectionFirebird idle;
    // The constructor itself throws on a connection that was never opened, so no scope comes into
    // being.
    EXPECT_THROW(TNativeTransaction tx(&idle), EDatabaseError);
}

} // namespace
