/*
 * Lets one instance per program path and user run: the key built from both is hashed into a lock
 * file name in the temp folder, and Acquire holds that file.
 */
#include "app/start/singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <pwd.h>
#include <unistd.h>

namespace kv {

QString CurrentUserName()
{
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

QString SingleInstanceKey(const QString& programFile, const QString& userName)
{
    const QFileInfo info(programFile);
    QString path = info.absoluteFilePath();
    // Only the part after the last dot goes, plus the dot: tool.tar.gz becomes tool.tar.
    if (!info.suffix().isEmpty())
        path.chop(info.suffix().size() + 1);
    return path + userName;
}

QString SingleInstanceLockFile(const QString& key)
{
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir::tempPath() + QStringLiteral("/kovrel10-") + QString::fromLatin1(digest.left(32))
         + QStringLiteral(".lock");
}

TSingleInstance::TSingleInstance(const QString& key)
    : m_key(key)
{
}

// Defined here because unique_ptr needs the complete QLockFile to delete it; that deletion
// releases the lock.
TSingleInstance::~TSingleInstance() = default;

bool TSingleInstance::Acquire()
{
    // Replacing m_lock on a repeated call would drop the held lock for a moment.
    if (m_lock && m_lock->isLocked())
        return true;
    m_lock = std::make_unique<QLockFile>(SingleInstanceLockFile(m_key));
    // A lock is stale only when its process is gone, never because it is old.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return true;
    m_lock.reset();
    return false;
}

} // namespace kv
