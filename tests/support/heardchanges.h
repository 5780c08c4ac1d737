#pragma once

// What the program announced of its records while a test listens, as "TABLE:key:kind" in the
// order announced. Make it before the writes it is to hear.

#include "app/data/recordchanges.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QStringList>

namespace kvtest {

class HeardChanges : public QObject {
public:
    HeardChanges()
    {
        connect(kv::TRecordChanges::Instance(), &kv::TRecordChanges::RecordChanged, this,
                [this](const QString& table, qint64 key, kv::TRecordChange kind) { m_heard << Text(table, key, kind); });
    }

    static QString Text(const QString& table, qint64 key, kv::TRecordChange kind)
    {
        const char* said = kind == kv::TRecordChange::Changed                 ? "changed"
                           : kind == kv::TRecordChange::RefusedChangedByOther ? "refused"
                           : kind == kv::TRecordChange::Deleted               ? "deleted"
                                                                              : "table";
        return QStringLiteral("%1:%2:%3").arg(table.toUpper()).arg(key).arg(QLatin1String(said));
    }

    // Everything announced since the last call: the announcements on their way (they travel
    // through the event loop) are delivered first.
    QStringList Take()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QStringList heard;
        heard.swap(m_heard);
        return heard;
    }

private:
    QStringList m_heard;
};

} // namespace kvtest
