#include "app/start/upgradecopy.h"

#include "app/applog.h"
#include "app/config/appconst.h"
#include "app/data/fbattachwatch.h"
#include "app/data/unativesql.h"
#include "app/data/unativesqlfirebird.h"
#include "app/start/schemaupgrade.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QSysInfo>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <stdexcept>
#include <unistd.h>

namespace kv {

namespace {

const QString kCopyPrefix = QStringLiteral("data-");
const QString kCopySuffix = QStringLiteral("-before-upgrade.fdb");

// The database file itself, not the name it was reached by: programs that reach one file by a
// link and by its own path must meet at one guard, and a copy put back must replace the file,
// not the link to it.
QString FileItself(const QString& database)
{
    const QString canonical = QFileInfo(database).canonicalFilePath();
    return canonical.isEmpty() ? database : canonical;
}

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

// The restored database takes the place of the original with its mode and, where the process
// may, its owner and group: a data folder shared by several users keeps working.
void TakeOwnershipOf(const QString& original, const QString& file)
{
    struct stat st {};
    if (::stat(QFile::encodeName(original).constData(), &st) != 0)
        return;
    const QByteArray path = QFile::encodeName(file);
    if (::chown(path.constData(), st.st_uid, st.st_gid) != 0)
        (void)::chown(path.constData(), uid_t(-1), st.st_gid);
    ::chmod(path.constData(), st.st_mode & 07777);
}

const QString kInterruptedPattern = QStringLiteral("data-interrupted-*.fdb");
constexpr int kKeepInterruptedDays = 30;

// When the interrupted file was kept: the time in its name, else its file time.
QDateTime KeptAt(const QFileInfo& file)
{
    const QString stamp = file.completeBaseName().mid(QStringLiteral("data-interrupted-").size(), 15);
    const QDateTime named = QDateTime::fromString(stamp, QStringLiteral("yyyyMMdd-HHmmss"));
    return named.isValid() ? named : file.lastModified();
}

} // namespace

QStringList RemoveOldInterruptedFiles(const QString& database, const QDateTime& now)
{
    QStringList said;
    const QDir folder = QFileInfo(database).absoluteDir();
    for (const QFileInfo& file : folder.entryInfoList({kInterruptedPattern}, QDir::Files)) {
        if (KeptAt(file).daysTo(now) <= kKeepInterruptedDays)
            continue;
        const QString path = QDir::toNativeSeparators(file.absoluteFilePath());
        said << (QFile::remove(file.absoluteFilePath())
                     ? QStringLiteral("Удален файл прерванного обновления базы данных %1: он старше %2 дней.")
                     : QStringLiteral("Не удалось удалить файл прерванного обновления базы данных %1 (старше %2 дней)."))
                    .arg(path)
                    .arg(kKeepInterruptedDays);
    }
    return said;
}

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

TUpgradeGuard::TUpgradeGuard(const QString& database)
{
    const QFileInfo file(FileItself(database));
    m_file = file.absolutePath() + QStringLiteral("/.") + file.fileName() + QStringLiteral(".upgrade-lock");
}

TUpgradeGuard::~TUpgradeGuard()
{
    Release();
}

bool TUpgradeGuard::Take(const std::function<void(bool first)>& waiting, int limitMs)
{
    if (m_fd >= 0)
        return true;
    const QByteArray path = QFile::encodeName(m_file);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    if (fd < 0)
        return true;   // a folder this user may not write to: nothing the start could upgrade there
    // The users of a shared data folder share the guard: its group and group rights.
    struct stat folder {};
    if (::stat(QFile::encodeName(QFileInfo(m_file).absolutePath()).constData(), &folder) == 0)
        (void)::fchmod(fd, 0600 | (folder.st_mode & 0060));
    QDeadlineTimer deadline(limitMs);
    for (bool first = true; ::flock(fd, LOCK_EX | LOCK_NB) != 0; first = false) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd);
            return false;
        }
        if (deadline.hasExpired()) {
            ::close(fd);
            return false;
        }
        if (waiting)
            waiting(first);
        QThread::msleep(200);
    }
    m_fd = fd;
    // A waiting start names the holder; the text ends with the lock, whoever reads it after.
    const QString name = QCoreApplication::applicationName();
    const QByteArray self = QStringLiteral("%1, процесс %2%3, с %4")
                                .arg(QSysInfo::machineHostName())
                                .arg(QCoreApplication::applicationPid())
                                .arg(name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(name),
                                     DateTimeAsText(QDateTime::currentDateTime()))
                                .toUtf8();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, self.constData(), size_t(self.size()), 0) != self.size()) {
        // only the waiting start's message lacks the name
    }
    return true;
}

QString TUpgradeGuard::Holder() const
{
    if (m_fd >= 0)
        return QString();
    QFile file(m_file);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.read(1000)).trimmed() : QString();
}

void TUpgradeGuard::Release()
{
    if (m_fd < 0)
        return;
    if (::ftruncate(m_fd, 0) != 0) {
        // a stale name is read only while the lock is held, and then written anew
    }
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

bool NothingToPrepare(TNativeConnection* connection, const QString& database)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select 1 from rdb$relations where rdb$relation_name = 'TCONST'"));
    q->Open();
    if (q->Eof())
        return false;
    TAppConst store(connection);
    const QString version = store.ReadValue(kcSchemaVersion);
    return !version.isEmpty() && !UpgradeDue(version) && FindUpgradeCopy(database).isEmpty();
}

int OtherAttachments(TNativeConnection* connection)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select count(*) from mon$attachments where mon$attachment_id <> current_connection "
                             "and mon$system_flag = 0"));
    q->Open();
    return q->Eof() ? 0 : q->FieldAsInteger(QStringLiteral("COUNT"));
}

TUpgradeCopy::TUpgradeCopy(TNativeConnection* connection, const QString& database)
    : m_connection(connection)
    , m_database(FileItself(database))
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
    const bool due = UpgradeDue(version);
    // A file copied while others change it is no sound copy, and one put back under them would
    // undo their work: with other programs attached the upgrade runs on the database as it is.
    if (due && OtherAttachments(m_connection) > 0) {
        if (!copy.isEmpty())
            return QStringLiteral("Обновление структуры базы данных было прервано. Копия %1, сделанная перед "
                                  "обновлением, не восстановлена, так как с базой данных работают другие "
                                  "программы; обновление продолжено с места остановки.")
                .arg(QFileInfo(copy).fileName());
        return message;
    }
    if (!copy.isEmpty()) {
        if (!due) {
            // An upgrade that completed but could not remove its copy.
            QFile::remove(copy);
        } else {
            QString kept;
            Restore(copy, kept);
            m_copy = copy;
            // Told once the upgrade has run again, so in the past tense.
            message = QStringLiteral("Обновление структуры базы данных было прервано. База данных восстановлена "
                                     "из копии %1, сделанной перед обновлением, и обновлена заново. "
                                     "Прерванный файл сохранён как %2; когда программа работает, его можно "
                                     "удалить, а через %3 дней программа удалит его сама.")
                          .arg(QFileInfo(copy).fileName(), QDir::toNativeSeparators(kept))
                          .arg(kKeepInterruptedDays);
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
    // The file the first interruption left is the one worth keeping: a later one is only a
    // partly repeated upgrade of the same copy. Each is as large as the database, so one stays.
    const QDir folder(dir);
    const QStringList earlier = folder.entryList({kInterruptedPattern}, QDir::Files, QDir::Name);
    const bool keepThis = earlier.isEmpty();
    if (!keepThis) {
        kept = folder.filePath(earlier.first());
    } else {
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        kept = dir + QStringLiteral("data-interrupted-") + stamp + QStringLiteral(".fdb");
        for (int n = 2; QFileInfo::exists(kept); ++n)
            kept = dir + QStringLiteral("data-interrupted-%1-%2.fdb").arg(stamp).arg(n);
    }
    m_connection->Disconnect();
    const QString restoring = m_database + QStringLiteral(".restoring");
    CopyWhole(copy, restoring);
    TakeOwnershipOf(m_database, restoring);
    // The interrupted file gets its second name first; the restored one then replaces
    // data.fdb in one step, so a kill in between never leaves the folder without a database.
    if (keepThis && ::link(QFile::encodeName(m_database).constData(), QFile::encodeName(kept).constData()) != 0)
        CopyWhole(m_database, kept);
    if (::rename(QFile::encodeName(restoring).constData(), QFile::encodeName(m_database).constData()) != 0)
        Fail(QStringLiteral("Не удалось переименовать %1 в %2").arg(restoring, m_database));
    SyncPath(dir, true);
    fb::NoteFileReplaced(m_database);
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
