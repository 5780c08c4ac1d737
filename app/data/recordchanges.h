#pragma once

// The one announcement of what happened to a record: every write of a record, and every refusal
// of one (another program changed it, or deleted it), is announced here with its table and key,
// whichever thread wrote. Every open list and card that shows the record listens and re-reads it,
// so no window keeps its own "refresh after save".
//
// The announcement reaches the listeners through the event loop of the program's main thread,
// after the writer's statement and its transaction have ended: a listener re-reads what is stored
// then, and a writer's own question on screen (a refused cell) is not answered for it.

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>

namespace kv {

enum class TRecordChange {
    Changed,                // written
    RefusedChangedByOther,  // refused: another program changed it since the window read it
    Deleted,                // deleted, or found deleted when a write was refused
    TableChanged,           // many records of the table written at once, records added among them
                            // (key 0): a list re-reads all it shows
};

class TRecordChanges : public QObject {
    Q_OBJECT
public:
    // The one announcer of the program (made on first use; lives in the thread that first uses
    // it, the main thread in the program).
    static TRecordChanges* Instance();

signals:
    // `table` in upper case; `key` the record's key column value.
    void RecordChanged(const QString& table, qint64 key, kv::TRecordChange kind);

private:
    TRecordChanges() = default;
};

// Announces what happened to the record of `table` keyed `key`; from any thread.
void AnnounceRecordChange(const QString& table, qint64 key, TRecordChange kind);
// Announces that the table changed wholesale (TableChanged); from any thread.
void AnnounceTableChange(const QString& table);

// What a job wrote outside the guarded save, gathered while it writes and announced once its
// transaction has committed: one announcement a record while they are few, one of the whole
// table when they are many or when records were added (no list can tell whether a record it
// never read belongs to it). A job in another process announces nothing here: the program sees
// its writes where it already looks (a list loaded again, a save compared with what is stored).
class TJobWrites {
public:
    static constexpr int kFewRecords = 20;

    void Changed(const QString& table, qint64 key) { Note(table, key, TRecordChange::Changed); }
    void Deleted(const QString& table, qint64 key) { Note(table, key, TRecordChange::Deleted); }
    void Added(const QString& table) { m_tables[table.toUpper()].whole = true; }
    // Many records of the table at once (a statement over a condition).
    void Wholesale(const QString& table) { m_tables[table.toUpper()].whole = true; }
    bool Empty() const { return m_tables.isEmpty(); }
    // Announces what was gathered and forgets it: call once the writes have committed.
    void Announce();
    // Forgets what was gathered: the writes were rolled back.
    void Forget() { m_tables.clear(); }

private:
    void Note(const QString& table, qint64 key, TRecordChange kind);

    struct TTable {
        QHash<qint64, TRecordChange> records;
        bool whole = false;
    };
    QMap<QString, TTable> m_tables;
};

} // namespace kv

Q_DECLARE_METATYPE(kv::TRecordChange)
