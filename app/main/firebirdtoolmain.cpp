// kovrel10-firebird: the one way to start Firebird's tools (isql-fb, gbak, gfix, gstat) on a
// database the program uses, beside it. The engine shares a file between processes only when all
// of them keep their locks in one lock table: a tool given the program's engine settings but
// another lock folder would change the file without knowing of the program, and damage it (the
// program's own settings folder therefore opens no file for a tool). This command gives the tool
// a settings folder of its own for the run, made from the program's, together with the lock
// folder of the database, as the program itself prepares them:
//   kovrel10-firebird isql-fb -user SYSDBA ~/.local/share/kovrel10/data.fdb
// The database is the first argument that names an existing .fdb file, or else the data folder's
// data.fdb of the program beside this command. The tool's exit status is the command's.

#include "app/config/appfolders.h"
#include "app/data/fbembedded.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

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
        if (file.suffix().compare(QLatin1String("fdb"), Qt::CaseInsensitive) == 0 && file.isFile())
            database = file.absoluteFilePath();
    }
    // A lock folder given by the environment is the programs' as well (ConfigureEmbeddedEngine).
    if (database.isEmpty() && qEnvironmentVariableIsEmpty("FIREBIRD_LOCK")) {
        // The program beside this command names the data folder (config.def), as it does for itself.
        char self[4096] = {};
        const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
        const QString folder = length > 0 ? QFileInfo(QFile::decodeName(self)).absolutePath() : QDir::currentPath();
        kv::SetProgramFile(folder + QStringLiteral("/kovrel10"));
        database = QDir(kv::ReadBaseDataPath()).filePath(QStringLiteral("data.fdb"));
    }
    if (!database.isEmpty() && kv::fb::UseLockFolderOf(QFile::encodeName(database).toStdString()).empty()) {
        std::fprintf(stderr, "kovrel10-firebird: не удалось создать папку блокировок рядом с базой данных «%s»; "
                             "проверьте права на её папку.\n",
                     QFile::encodeName(database).constData());
        return 2;
    }
    const std::string settings = kv::fb::ToolSettingsFolder();
    if (settings.empty()) {
        std::fputs("kovrel10-firebird: не удалось подготовить настройки Firebird в папке кэша пользователя.\n", stderr);
        return 2;
    }
    const std::string lockFolder = kv::fb::LockFolder();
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
