// kovrel10-firebird: the one way to start Firebird's tools (isql-fb, gbak, gfix, gstat) on a
// database the program uses, beside it. The engine shares a file between processes only when all
// of them keep their locks in one lock table: a tool given the program's engine settings but
// another lock folder would change the file without knowing of the program, and damage it (the
// program's own settings folder therefore opens no file for a tool). This command gives the tool
// a settings folder of its own for the run, made from the program's, together with the lock
// folder of the database, as the program itself prepares them:
//   kovrel10-firebird isql-fb -user SYSDBA ~/.local/share/kovrel10/data.fdb
// The database is the first argument that names an existing Firebird database file, whatever its
// name (read from its first page: a symbolic link of any name counts), or an existing .fdb file,
// or else the data folder's data.fdb of the program beside this command; its lock folder is the
// one beside the file itself, whatever path names it. Refused in words (exit 2): a file with more
// than one name (hard links), a file that programs have open through another lock folder (they
// opened it by a name it no longer has), a FIREBIRD_LOCK that names another folder while programs
// use the database's own, and a validation (gfix -v) while programs have the file open. Otherwise
// the tool's exit status is the command's.

#include "app/config/appfolders.h"
#include "app/data/fbattachwatch.h"
#include "app/data/fbembedded.h"
#include "app/data/fbsharing.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool SameFolder(const QString& a, const QString& b)
{
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    const QString canonicalB = QFileInfo(b).canonicalFilePath();
    return !canonicalA.isEmpty() ? canonicalA == canonicalB : QDir::cleanPath(a) == QDir::cleanPath(b);
}

// gfix asked to validate the file: its switch "-validate", shortened to "-v" at least, any case.
bool ValidatesWithGfix(int argc, char** argv)
{
    if (QFileInfo(QFile::decodeName(argv[1])).fileName() != QLatin1String("gfix"))
        return false;
    const QString validate = QStringLiteral("-validate");
    for (int i = 2; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]).toLower();
        if (arg.size() >= 2 && validate.startsWith(arg))
            return true;
    }
    return false;
}

// Whether `path` names a Firebird database file: its first page is the database's header (page
// type 1) and names a Firebird on-disk structure (its version word with the Firebird flag).
bool IsDatabaseFile(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(20);
    if (head.size() < 20 || head[0] != 1)
        return false;
    const unsigned ods = unsigned(uchar(head[18])) | unsigned(uchar(head[19])) << 8;
    return (ods & 0x8000) != 0 && (ods & 0x7fff) >= 8 && (ods & 0x7fff) <= 16;
}

// The command line of the process a holder "pid (name)" names, or its name when it is gone.
QString CommandLineOf(const QString& holder)
{
    const QString pid = holder.section(QLatin1Char(' '), 0, 0);
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    QByteArray line = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    while (line.endsWith('\0'))
        line.chop(1);
    line.replace('\0', ' ');
    return line.isEmpty() ? holder : QString::fromLocal8Bit(line);
}

// "  pid (name): command line", a line for each process.
QString CommandLinesOf(const QStringList& holders)
{
    QStringList lines;
    for (const QString& holder : holders)
        lines << QStringLiteral("  %1: %2").arg(holder, CommandLineOf(holder));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("kovrel10-firebird: укажите программу Firebird и её параметры, например:\n"
                   "  kovrel10-firebird isql-fb -user SYSDBA ~/.local/share/kovrel10/data.fdb\n",
                   stderr);
        return 2;
    }
    QString database;
    for (int i = 2; i < argc && database.isEmpty(); ++i) {
        const QFileInfo file(QFile::decodeName(argv[i]));
        if (IsDatabaseFile(file.filePath()))
            database = file.absoluteFilePath();
    }
    for (int i = 2; i < argc && database.isEmpty(); ++i) {
        const QFileInfo file(QFile::decodeName(argv[i]));
        if (file.suffix().compare(QLatin1String("fdb"), Qt::CaseInsensitive) == 0 && file.isFile())
            database = file.absoluteFilePath();
    }
    if (database.isEmpty()) {
        // The program beside this command names the data folder (config.def), as it does for itself.
        char self[4096] = {};
        const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
        const QString folder = length > 0 ? QFileInfo(QFile::decodeName(self)).absolutePath() : QDir::currentPath();
        kv::SetProgramFile(folder + QStringLiteral("/kovrel10"));
        database = QDir(kv::ReadBaseDataPath()).filePath(QStringLiteral("data.fdb"));
    }
    const std::string databaseFile = QFile::encodeName(database).toStdString();
    // The lock folder is the one beside the name given: a second name of the file in another folder
    // would lead the tool into another lock table than the programs'.
    if (const QString several = kv::fb::SeveralNamesSentence(database); !several.isEmpty()) {
        std::fprintf(stderr, "kovrel10-firebird: %s\n", qPrintable(several));
        return 2;
    }
    // A lock folder given by the environment is the programs' as well (ConfigureEmbeddedEngine),
    // as an administrator or a test sets it for all of them. One beside the programs that work
    // in the database's own folder would let the tool change the file without their knowing.
    if (const QString given = qEnvironmentVariable("FIREBIRD_LOCK"); !given.isEmpty()) {
        const QString own = QString::fromStdString(kv::fb::DatabaseLockFolderOf(databaseFile));
        const QStringList users = kv::fb::DatabaseUsers(own, database);
        if (!SameFolder(given, own) && !users.isEmpty()) {
            std::fprintf(stderr, "%s\n",
                         qPrintable(QStringLiteral(
                                        "kovrel10-firebird: переменная FIREBIRD_LOCK называет папку блокировок «%1», а "
                                        "программы базы данных «%2» работают с ней через её собственную папку «%3» "
                                        "(процессы: %4). Программа Firebird, запущенная с другой папкой, изменяла бы "
                                        "файл, не зная о них, и повредила бы его. Запустите команду без FIREBIRD_LOCK.")
                                        .arg(given, database, own, users.join(QStringLiteral(", ")))));
            return 2;
        }
    }
    if (kv::fb::UseLockFolderOf(databaseFile).empty()) {
        std::fprintf(stderr, "kovrel10-firebird: не удалось создать папку блокировок рядом с базой данных «%s»; "
                             "проверьте права на её папку.\n",
                     QFile::encodeName(database).constData());
        return 2;
    }
    const std::string lockFolder = kv::fb::LockFolder();
    // A program that opened the file by another name (the file renamed or moved since) works with
    // it through the lock folder beside that name: the tool would change the file without its
    // knowing.
    if (const QStringList elsewhere =
            kv::fb::HoldersThroughOtherLockFolders(QString::fromStdString(lockFolder), database);
        !elsewhere.isEmpty()) {
        std::fprintf(stderr, "%s\n",
                     qPrintable(QStringLiteral("kovrel10-firebird: файл базы данных «%1» открыт программами, которые "
                                               "работают с ним через другую папку блокировок (они открыли его под "
                                               "другим именем, а файл с тех пор переименован или перемещён):\n%2\n"
                                               "Программа Firebird, запущенная рядом с ними, изменяла бы файл, не зная "
                                               "о них, и повредила бы его. Дождитесь их завершения (или закройте их) и "
                                               "запустите команду снова.")
                                    .arg(database, CommandLinesOf(elsewhere))));
        return 2;
    }
    // The engine validates a file only while no other process has it open ("secondary server
    // attachments cannot validate databases"): said in words, with the programs to close.
    if (ValidatesWithGfix(argc, argv)) {
        const QStringList users = kv::fb::DatabaseUsers(QString::fromStdString(lockFolder), database);
        if (!users.isEmpty()) {
            std::fprintf(stderr, "%s\n",
                         qPrintable(QStringLiteral("kovrel10-firebird: проверка базы данных «%1» (gfix -v) возможна, "
                                                   "только когда закрыты все программы, работающие с ней. Сейчас с ней "
                                                   "работают:\n%2\nЗакройте их и запустите проверку снова.")
                                        .arg(database, CommandLinesOf(users))));
            return 2;
        }
    }
    const std::string settings = kv::fb::ToolSettingsFolder();
    if (settings.empty()) {
        std::fputs("kovrel10-firebird: не удалось подготовить настройки Firebird в папке кэша пользователя.\n", stderr);
        return 2;
    }
    // The tool runs in this process (its exit status and signals are the command's); a helper
    // process removes the folder when the tool has ended, which it learns from the end of a pipe
    // only the tool holds open. The folder is named for this process, so that a helper killed
    // with it leaves a folder the next run removes.
    int ended[2];
    if (::pipe(ended) == 0) {
        const pid_t helper = ::fork();
        if (helper == 0) {
            ::close(ended[1]);
            ::signal(SIGINT, SIG_IGN);
            ::signal(SIGQUIT, SIG_IGN);
            ::signal(SIGHUP, SIG_IGN);
            const int none = ::open("/dev/null", O_RDWR);
            for (int fd = 0; fd <= 2; ++fd)
                ::dup2(none, fd);
            char byte = 0;
            while (::read(ended[0], &byte, 1) < 0 && errno == EINTR) {
            }
            std::error_code ec;
            std::filesystem::remove_all(settings, ec);
            ::_exit(0);
        }
        ::close(ended[0]);
    }
    ::setenv("FIREBIRD", settings.c_str(), 1);
    ::setenv("FIREBIRD_LOCK", lockFolder.c_str(), 1);
    ::execvp(argv[1], argv + 1);
    std::fprintf(stderr, "kovrel10-firebird: не удалось запустить «%s»: %s\n", argv[1], std::strerror(errno));
    return 127;
}
