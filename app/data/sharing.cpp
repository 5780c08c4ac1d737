#include "app/data/sharing.h"

#include "app/data/fbattachwatch.h"
#include "app/data/fbembedded.h"
#include "app/data/unativesqlfirebird.h"

#include <ibase.h>

#include <QDir>
#include <QElapsedTimer>
#include <QHash>

#include <mutex>

namespace kv::sharing {

namespace {

template <typename Match>
bool AnyCode(const intptr_t* errors, Match match)
{
    for (const intptr_t* p = errors; p && *p != isc_arg_end; p += 2) {
        if (*p == isc_arg_gds && match(p[1]))
            return true;
        if (*p == isc_arg_cstring)   // its length and its text take two places
            ++p;
    }
    return false;
}

bool LockCode(intptr_t code)
{
    return code == isc_lock_timeout || code == isc_deadlock || code == isc_update_conflict || code == isc_lock_conflict;
}

bool UniqueKeyCode(intptr_t code)
{
    return code == isc_unique_key_violation || code == isc_no_dup;
}

} // namespace

bool IsLockRefusalStatus(const intptr_t* errors)
{
    return AnyCode(errors, LockCode);
}

bool IsUniqueKeyRefusalStatus(const intptr_t* errors)
{
    return AnyCode(errors, UniqueKeyCode);
}

bool IsLockRefusal(const std::exception& error)
{
    const auto* fb = dynamic_cast<const EFirebirdError*>(&error);
    return fb && (fb->IsLockConflict() || LockCode(fb->GdsCode()));
}

bool IsUniqueKeyRefusal(const std::exception& error, const char* key)
{
    const auto* fb = dynamic_cast<const EFirebirdError*>(&error);
    if (!fb || !UniqueKeyCode(fb->GdsCode()))
        return false;
    // The engine names the constraint or index among its arguments, which its text carries.
    return !key || fb->Message().contains(QLatin1String(key), Qt::CaseInsensitive);
}

QString ForeignLockTableSentence(const QString& database, const QStringList& processes)
{
    return QStringLiteral("Файл базы данных «%1» открыт программой, которая согласует работу с ним через другую папку "
                          "блокировок: %2. Так работать с ним вместе нельзя: изменения обеих программ повредили бы "
                          "базу. Закройте её и запустите программу снова; программы Firebird (isql-fb, gbak, gfix) "
                          "запускайте только командой kovrel10-firebird, которая лежит рядом с программой, например: "
                          "kovrel10-firebird isql-fb -user SYSDBA %1.")
        .arg(QDir::toNativeSeparators(database), processes.join(QStringLiteral(", ")));
}

void CheckSharedFile(const QString& database)
{
    static std::mutex lock;
    struct TSeen {
        QElapsedTimer checked;
        QStringList foreign;   // once seen, kept to the end of the process
    };
    static QHash<QString, TSeen> files;
    std::lock_guard<std::mutex> guard(lock);
    TSeen& seen = files[database];
    if (seen.foreign.isEmpty() && (!seen.checked.isValid() || seen.checked.hasExpired(100))) {
        seen.checked.start();
        seen.foreign = fb::ForeignLockTableHolders(QString::fromStdString(fb::LockFolder()), database);
    }
    if (!seen.foreign.isEmpty())
        throw EFirebirdError(ForeignLockTableSentence(database, seen.foreign), 0);
}

} // namespace kv::sharing
