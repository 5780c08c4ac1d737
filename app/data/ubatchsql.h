#pragma once

// Batched SQL: mass changes collected as lines of Firebird EXECUTE BLOCK texts, each block
// run in one write transaction (committed as a whole or rolled back as a whole), and
// TBuildSQL, which composes one INSERT or UPDATE text with literal values.

#include "app/data/unativesql.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kv {

// Every single quote of the value doubled; enclosed in single quotes when withQuotes is set.
QString QuoteSQLText(const QString& value, bool withQuotes);

// Collects statement lines per registered base statement and sends them as
//   EXECUTE BLOCK AS DECLARE S<n> VARCHAR(<len>); BEGIN S<n> = '<base>'; <lines> END;
// A block is sent before its UTF-8 text would reach kBlockLimitBytes and, with the count
// limit on, when it holds kCountLimitLines lines. Values given to AddExec1/AddExec2 are quoted
// here, so data never becomes SQL. Running an entry empties it, whether it succeeded or not;
// a failure raises (the block's work is rolled back, earlier blocks stay committed).
//
// Keep a batcher as a local object and end its use with Flush(-1). Lines still pending at
// destruction are sent then; a failure there raises from the destructor unless the stack is
// already unwinding from another exception.
class TBatchSQL {
public:
    static constexpr int kBlockLimitBytes = 60000;
    static constexpr int kCountLimitLines = 120;

    explicit TBatchSQL(TNativeConnection* connection);
    ~TBatchSQL() noexcept(false);
    TBatchSQL(const TBatchSQL&) = delete;
    TBatchSQL& operator=(const TBatchSQL&) = delete;

    // Registers a parameterised statement (markers :a and :b); answers its index (0, 1, ...).
    int AddStatement(const QString& sql);
    void SetCountLimit(bool on) { m_countLimit = on; }
    // " EXECUTE STATEMENT (:S<index>) (a:='<value>'); "
    void AddExec1(int index, const QString& value);
    // " EXECUTE STATEMENT (:S<index>) (a:='<value1>', b:='<value2>'); "
    void AddExec2(int index, const QString& value1, const QString& value2);
    // Appends one line of block code (a carriage return follows it), e.g. a whole statement
    // made by TBuildSQL ending in ";". Whole statements each take one of the engine's 255
    // contexts of a block: send them with the count limit on.
    void AppendExec(int index, const QString& line);
    // Runs the pending lines of entry index, or of every entry in order for -1.
    void Flush(int index = -1);

    int StatementCount() const { return static_cast<int>(m_entries.size()); }
    int PendingLineCount(int index) const;
    // The text the pending lines of entry index would be sent as (empty when none).
    QByteArray BlockText(int index) const;
    // Called with each block text just before it runs.
    void SetBlockObserver(std::function<void(const QByteArray&)> observer) { m_observer = std::move(observer); }

private:
    struct Entry {
        QString baseSql;
        QByteArray header; // everything before the lines
        QByteArray lines;
        int lineCount = 0;
    };
    Entry& At(int index);
    const Entry& At(int index) const;
    void Run(int index);
    static constexpr int kFooterBytes = 5; // " END;"

    TNativeConnection* m_connection;
    bool m_countLimit = false;
    std::vector<Entry> m_entries;
    std::function<void(const QByteArray&)> m_observer;
    int m_uncaught;
};

// Composes one INSERT or UPDATE with literal values. Names must be plain SQL names; quoted
// values (and the key value) are escaped here. An unquoted value is written bare and must be
// a number, NULL or a single keyword such as CURRENT_TIMESTAMP; anything else raises.
class TBuildSQL {
public:
    enum TMode { bmInsert = 0, bmUpdate = 1 };

    void NewInsert(const QString& keyField, const QString& keyValue);
    void NewUpdate(const QString& keyField, const QString& keyValue);
    // Sets the value of a column (name upper-cased), replacing an earlier one in its place.
    void AddValue(const QString& name, const QString& value, bool quoted = true);
    QString GetSQL(const QString& table) const;

    TMode Mode() const { return m_mode; }
    const QString& KeyField() const { return m_keyField; }
    const QString& KeyValue() const { return m_keyValue; }

private:
    struct Value {
        QString name;
        QString value; // escaped, without surrounding quotes
        bool quoted;
    };
    void Start(TMode mode, const QString& keyField, const QString& keyValue);

    TMode m_mode = bmInsert;
    QString m_keyField;
    QString m_keyValue;
    std::vector<Value> m_values;
};

} // namespace kv
