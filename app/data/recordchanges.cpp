#include "app/data/recordchanges.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kv {

TRecordChanges* TRecordChanges::Instance()
{
    static TRecordChanges* instance = [] {
        qRegisterMetaType<kv::TRecordChange>("kv::TRecordChange");
        auto* made = new TRecordChanges();
        // Delivered in the main thread whichever thread announced.
        if (QCoreApplication::instance() && made->thread() != QCoreApplication::instance()->thread())
            made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return instance;
}

void AnnounceRecordChange(const QString& table, qint64 key, TRecordChange kind)
{
    TRecordChanges* changes = TRecordChanges::Instance();
    const QString name = table.toUpper();
    // Queued even from the main thread: the writer's transaction has ended by the time a
    // listener re-reads.
    QMetaObject::invokeMethod(
        changes, [changes, name, key, kind] { emit changes->RecordChanged(name, key, kind); }, Qt::QueuedConnection);
}

} // namespace kv

namespace kv {

void AnnounceTableChange(const QString& table)
{
    AnnounceRecordChange(table, 0, TRecordChange::TableChanged);
}

void TJobWrites::Note(const QString& table, qint64 key, TRecordChange kind)
{
    TTable& written = m_tables[table.toUpper()];
    if (written.whole)
        return;
    // A record deleted after it was written is announced as deleted.
    TRecordChange& noted = written.records[key];
    if (noted != TRecordChange::Deleted)
        noted = kind;
    if (written.records.size() > kFewRecords) {
        written.records.clear();
        written.whole = true;
    }
}

void TJobWrites::Announce()
{
    for (auto table = m_tables.cbegin(); table != m_tables.cend(); ++table) {
        if (table->whole) {
            AnnounceTableChange(table.key());
            continue;
        }
        for (auto record = table->records.cbegin(); record != table->records.cend(); ++record)
            AnnounceRecordChange(table.key(), record.key(), record.value());
    }
    m_tables.clear();
}

} // namespace kv
