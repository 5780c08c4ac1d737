#pragma once

// The one announcement of what happened to a record: every write of a record, and every refusal
// of one (another program changed it, or deleted it), is announced here with its table and key,
// whichever thread wrote. Every open list and card that shows the record listens and re-reads it,
// so no window keeps its own "refresh after save".
//
// The announcement reaches the listeners through the event loop of the program's main thread,
// after the writer's statement and its transaction have ended: a listener re-reads what is stored
// then, and a writer's own question on screen (a refused cell) is not answered for it.

#include <QObject>
#include <QString>

namespace kv {

enum class TRecordChange {
    Changed,                // written
    RefusedChangedByOther,  // refused: another program changed it since the window read it
    Deleted,                // deleted, or found deleted when a write was refused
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

} // namespace kv

Q_DECLARE_METATYPE(kv::TRecordChange)
