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
