#include "app/start/upgradecopy.h"

#include "app/config/appconst.h"
#include "app/data/unativesql.h"
#include "app/start/schemaupgrade.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace kv {

namespace {

const QString kCopyPrefix = QStringLiteral("data-");
const QString kCopySuffix = QStringLiteral("-before-upgrade.fdb");

void Fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

bool SyncPath(const QString& path, bool directory)
{
    const int fd = ::open(QFile::encodeName(path).constData(), (directory ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Copies `from` to `to` so that `to` is either absent or whole, also after a power cut:
// the bytes go to a side file, reach the disk, and only then take the final name.
void CopyWhole(const QString& from, const QString& to)
{
    const QString part = to + QStringLiteral(".part");
    QFile::remove(part);
    if (!QFile::copy(from, part) || !SyncPath(part, false)) {
        QFile::remove(part);
        Fail(QStringLiteral("Не удалось скопировать %1 в %2").arg(from, part));
    }
    QFile::setPermissions(part, QFile::ReadOwner | QFile::WriteOwner);
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(to).constData()) != 0) {
        QFile::remove(part);
        Fail(QStringLiteral("Не удалось переименовать %1 в %2").arg(part, to));
    }
    SyncPath(QFileInfo(to).absolutePath(), true);
}

} // namespace

bool UpgradeDue(const QString& versionText)
{
    if (versionText == QLatin1String(kPreparedForConversion))
        return true;
    bool ok = false;
    const int version = versionText.toInt(&ok);
    return ok && version >= kFirstUpgradeStep && version <= kLastUpgradeStep;
}

QString UpgradeCopyPath(const QString& database, const QString& versionText)
{
    return QFileInfo(database).absolutePath() + QLatin1Char('/') + kCopyPrefix + versionText + kCopySuffix;
}

QString FindUpgradeCopy(const QString& database)
{
    const QDir dir = QFileInfo(database).absoluteDir();
    const QStringList found = dir.entryList({kCopyPrefix + QLatin1Char('*') + kCopySuffix}, QDir::Files, QDir::Name);
    return found.isEmpty() ? QString() : dir.filePath(found.first());
}

TUpgradeCopy::TUpgradeCopy(TNativeConnection* connection, const QString& database)
    : m_connection(connection)
    , m_database(database)
{
}

QString TUpgradeCopy::ReadVersion()
{
    TAppConst store(m_connection);
    return store.ReadValue(kcSchemaVersion);
}

QString TUpgradeCopy::Prepare()
{
    QString version = ReadVersion();
    const QString copy = FindUpgradeCopy(m_database);
    QString message;
    if (!copy.isEmpty()) {
        if (!UpgradeDue(version)) {
            // An upgrade that completed but could not remove its copy.
            QFile::remove(copy);
        } else {
            QString kept;
            Restore(copy, kept);
            m_copy = copy;
            // Told once the upgrade has run again, so in the past tense.
            message = QStringLiteral("Обновление структуры базы данных было прервано. База данных восстановлена "
                                     "из копии %1, сделанной перед обновлением, и обновлена заново. "
                                     "Прерванный файл сохранён как %2.")
                          .arg(QFileInfo(copy).fileName(), QDir::toNativeSeparators(kept));
            version = ReadVersion();
        }
    }
    if (m_copy.isEmpty() && UpgradeDue(version))
        Take(version);
    return message;
}

void TUpgradeCopy::Restore(const QString& copy, QString& kept)
{
    const QString dir = QFileInfo(m_database).absolutePath() + QLatin1Char('/');
    kept = dir + QStringLiteral("data-interrupted-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))
           + QStringLiteral(".fdb");
    for (int n = 2; QFileInfo::exists(kept); ++n)
        kept = dir + QStringLiteral("data-interrupted-%1-%2.fdb")
                         .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")))
                         .arg(n);
    m_connection->Disconnect();
    const QString restoring = m_database + QStringLiteral(".restoring");
    CopyWhole(copy, restoring);
    // The interrupted file gets its second name first; the restored one then replaces
    // data.fdb in one step, so a kill in between never leaves the folder without a database.
    if (::link(QFile::encodeName(m_database).constData(), QFile::encodeName(kept).constData()) != 0)
        CopyWhole(m_database, kept);
    if (::rename(QFile::encodeName(restoring).constData(), QFile::encodeName(m_database).constData()) != 0)
        Fail(QStringLiteral("Не удалось переименовать %1 в %2").arg(restoring, m_database));
    SyncPath(dir, true);
    // Only the newest interrupted file is kept: each is as large as the database.
    const QDir folder(dir);
    for (const QString& older : folder.entryList({QStringLiteral("data-interrupted-*.fdb")}, QDir::Files))
        if (folder.filePath(older) != kept)
            QFile::remove(folder.filePath(older));
    m_connection->Connect();
}

void TUpgradeCopy::Take(const QString& versionText)
{
    m_copy = UpgradeCopyPath(m_database, versionText);
    m_connection->Disconnect();
    CopyWhole(m_database, m_copy);
    m_connection->Connect();
}

void TUpgradeCopy::Finish()
{
    if (!m_copy.isEmpty())
        QFile::remove(m_copy);
    m_copy.clear();
}

} // namespace kv
