#pragma once

#include <chrono>

// The Firebird connection and query over fbclient's OO API, embedded engine only (the
// database is opened by file path, no server process). Character set UTF8.
//
// Transactions: each connection keeps one read-committed read-only transaction, started at
// Connect, in which every Open of every query on it reads (committed changes of others become
// visible to later reads). Each ExecSQL runs in a short write transaction of its own that is
// committed at once, or rolled back when the statement fails. A query serves either reading
// (Open) or writing (ExecSQL) for its whole life. While a TNativeTransaction (nativetransaction.h)
// is open on a connection, that thread's statements on it run in the scope's transaction instead.
// A write that meets a row locked by another transaction waits at most kParamLockTimeout seconds
// and then fails with an EFirebirdError whose IsLockConflict() is true.

#include "app/data/unativesql.h"

#include <QByteArray>

#include <memory>
#include <mutex>
#include <vector>

namespace Firebird {
class IStatement;
class IMessageMetadata;
} // namespace Firebird

namespace kv {

// Keys of TNativeConnection::Params().
inline constexpr const char* kParamDatabase = "DBName";   // database file path (UTF-8)
inline constexpr const char* kParamUser = "UserName";     // default kDefaultDbUser
inline constexpr const char* kParamPassword = "Password"; // default kDefaultDbPassword
inline constexpr const char* kParamLockTimeout = "LockTimeout"; // seconds, default kDefaultLockTimeout
inline constexpr int kDefaultLockTimeout = 10;
// Defaults of config.def's db_user / db_password.
inline constexpr const char* kDefaultDbUser = "SYSDBA";
inline constexpr const char* kDefaultDbPassword = "lanternox";

// A database error raised by the engine. GdsCode() is the primary engine error code
// (for example isc_unique_key_violation), 0 when unknown.
class EFirebirdError : public EDatabaseError {
public:
    EFirebirdError(const QString& message, long gdsCode) : EDatabaseError(message), m_gds(gdsCode) {}
    EFirebirdError(const QString& message, long gdsCode, bool lockConflict)
        : EDatabaseError(message), m_gds(gdsCode), m_lockConflict(lockConflict)
    {
    }
    long GdsCode() const { return m_gds; }
    // The statement met a row that another transaction holds and gave up after the lock timeout.
    bool IsLockConflict() const { return m_lockConflict; }
    // What the user is told, in our words alone, where the message heads the engine's text with
    // it (the engine's text is for the error log); empty otherwise.
    QString Sentence() const { return m_sentence; }
    void SetSentence(const QString& sentence) { m_sentence = sentence; }

private:
    long m_gds;
    bool m_lockConflict = false;
    QString m_sentence;
};

class TNativeQueryFirebird;

class TNativeConnectionFirebird : public TNativeConnection {
public:
    TNativeConnectionFirebird();
    ~TNativeConnectionFirebird() override;

    Firebird::IAttachment* GetDatabase() override;
    Firebird::ITransaction* GetTransaction() override;
    std::unique_ptr<TNativeConnection> CreateCopy() override;
    // Attaches to Params()[kParamDatabase] and starts the read transaction. Already connected:
    // nothing happens. Raises EDatabaseError without a path or when the engine refuses.
    bool Connect() override;
    // Ends the results and statements of every query on it, then lets go of the attachment
    // (kept for the next connection while another one holds the database, see
    // fbidleattachments.h). Call it only when no other thread is using the connection.
    void Disconnect() override;
    // GEN_ID(name, 1); raises when not connected. Inside a TNativeTransaction scope each
    // generator's statement is prepared once and kept until the scope ends or a DDL statement
    // runs here: mass inserts ask for one value per row.
    qint64 GetNextValue(const QString& sequenceName) override;

private:
    friend class TNativeQueryFirebird;
    friend class TNativeTransaction;
    // The parameter block of every write transaction (with the lock timeout of Params()).
    const std::vector<unsigned char>& WriteTpb() const { return m_writeTpb; }
    // Ends the results that queries of this connection opened in the transaction.
    void EndResultsOf(Firebird::ITransaction* transaction);
    // Queries holding statement handles of this attachment; they let go of them before it
    // detaches, since the client library must not see them used afterwards.
    void AddQuery(TNativeQueryFirebird* query);
    void RemoveQuery(TNativeQueryFirebird* query);
    void FreeSequenceStatements();
    bool HasSequenceStatements() const { return !m_sequences.empty(); }
    // An attachment whose request the window went on without is ended once that request came back
    // (fbattachwatch.h): the connection lets go of it, its handles left, and attaches anew. A new
    // attachment given up in turn (another program still holds the engine's lock) is tried again
    // at the next request, so the connection comes back once that program goes on or ends.
    void AttachAnewIfEnded();
    // Whether the engine may still be using this attachment for a request given up.
    bool EngineStillUses() const;

    Firebird::IAttachment* m_attachment = nullptr;
    bool m_attachAgain = false; // the attachment ended and its successor is still to be made
    // The database and account of the attachment, under which it is kept for the next
    // connection when this one lets go of it.
    QByteArray m_attachmentKey;
    Firebird::ITransaction* m_read = nullptr;
    std::chrono::steady_clock::time_point m_readStarted; // when m_read began (kept with the attachment)
    std::vector<unsigned char> m_writeTpb;
    std::mutex m_queriesLock;
    std::vector<TNativeQueryFirebird*> m_queries;
    // Prepared GEN_ID statements by generator name, and their one-column output form.
    std::vector<std::pair<QString, Firebird::IStatement*>> m_sequences;
    Firebird::IMessageMetadata* m_sequenceOut = nullptr;
};

class TNativeQueryFirebird : public TNativeQuery {
public:
    // A query without connection: it connects by itself (Params()[kParamDatabase]) when its
    // SQL is set.
    TNativeQueryFirebird();
    // The query on a connection, which must be a TNativeConnectionFirebird and outlive it.
    explicit TNativeQueryFirebird(TNativeConnection* connection);
    ~TNativeQueryFirebird() override;

    // 0 unused, 1 reading (Open), 2 writing (ExecSQL).
    int Mode() const;

    bool GetEof() override;
    bool BuildFieldDefs() override;
    void SetSQL(const QString& text) override;
    void Next() override;
    // Rows read so far, the current one included.
    int GetRecordCount() override;
    // Texts are trimmed; NULL gives "", 0 and 0; an index beyond the columns too.
    // Fixed forms: numbers with ".", dates "dd.MM.yyyy", times "hh:mm:ss", Booleans "1"/"0".
    QString GetFieldString(int index) override;
    int GetFieldInteger(int index) override;
    double GetFieldFloat(int index) override;
    void SetParamString(int index, const QString& value) override;
    void SetParamInteger(int index, qint64 value) override;
    void SetParamFloat(int index, double value) override;
    void Close() override;
    // Raises after ExecSQL on the same object, and when there is no open connection.
    // A statement with results that may write (UPDATE … RETURNING, EXECUTE PROCEDURE, an
    // EXECUTE BLOCK with RETURNS) runs as ExecSQL would, committed at once or in the open scope;
    // its rows are read to the end first and then served. A write without results is refused.
    void Open() override;
    // Raises after Open on the same object, and when there is no open connection.
    void ExecSQL() override;

private:
    friend class TNativeConnectionFirebird;
    // Without `callEngine` (its attachment still busy with a request given up) nothing is asked of
    // the engine.
    void ReleaseHandles(bool callEngine = true);
    void EndResultIn(Firebird::ITransaction* transaction);

    struct Impl;
    std::unique_ptr<Impl> d;
};

// The factory of every database query: a TNativeQueryFirebird on the connection, made under
// QueryLock. The caller owns the query.
std::unique_ptr<TNativeQuery> CreateNativeQuery(TNativeConnection* connection);

} // namespace kv
