/*
 * Holds the process's command line and answers questions about it. ReadProgramCommandLine sets the
 * reader and the log file name, FreeCommandLine drops both, and in between the option queries look
 * into the reader; without one they answer false or empty. A line that was refused never becomes
 * the reader, so ReportRefusedCommandLine scans the raw arguments itself. Both it and
 * WriteCommandLog write through AppendLogLine, which lets one thread at a time at the file.
 */
#include "app/start/commandmode.h"

#include "app/start/appexceptionhandler.h"
#include "app/start/commandlinereader.h"

#include <QFile>
#include <QMutex>

#include <atomic>
#include <cstdio>
#include <memory>

namespace kv {

bool GuiMode = true;
QString CommandLogFileName;

namespace {
std::unique_ptr<TCommandLineReader> gReader;
QMutex gLogMutex;
} // namespace

// The reader stays owned here; the pointer is dead after FreeCommandLine or after another
// successful ReadProgramCommandLine.
TCommandLineReader* CommandLine()
{
    return gReader.get();
}

void ReadProgramCommandLine(const QStringList& args)
{
    // Built in a local first: when Parse raises, this reader is freed and both gReader and
    // CommandLogFileName keep their former state.
    auto reader = std::make_unique<TCommandLineReader>();
    reader->SetAllowSlashPrefix(true);
    reader->DeclareFlag(QLatin1String(kOptionLoadOrders),
                        QStringLiteral("Получить новые заказы с из интернет-магазина или программ заказа товаров."));
    reader->DeclareString(QLatin1String(kOptionImportPrice),
                          QStringLiteral("Импортировать каталог товаров по указанному профилю настроек. "
                                         "Пример: kovrel10.exe /importprice=\"import1\""));
    reader->DeclareFlag(QLatin1String(kOptionMinimizeToTray), QStringLiteral("Свернуть в Tray при запуске."));
    reader->DeclareFlag(QLatin1String(kOptionHelp), QStringLiteral("Справка по командной строке."));
    reader->DeclareFile(QLatin1String(kOptionLogFile), QStringLiteral("Путь и имя файла для сохранения лога."));
    reader->Parse(args);
    CommandLogFileName = reader->ReadString(QLatin1String(kOptionLogFile));
    gReader = std::move(reader);
}

// With "/logfile=run.log /bogus" the reason goes to run.log and the answer is true; with
// "/minimizetotray /bogus" nothing is written and the answer is false.
bool ReportRefusedCommandLine(const QStringList& args, const QString& reason)
{
    // The line is read leniently here: only the option names and the log's value matter.
    QString logFile;
    bool command = false;
    for (int i = 0; i < args.size(); ++i) {
        TOptionArgument option;
        if (!ReadOptionArgument(args[i], true, option))
            continue;
        const QString name = option.name.toLower();
        // A start that names a log file is a scheduled run too: it must never wait on a dialog.
        if (name == QLatin1String(kOptionLoadOrders) || name == QLatin1String(kOptionImportPrice)
            || name == QLatin1String(kOptionHelp) || name == QLatin1String(kOptionLogFile))
            command = true;
        if (name != QLatin1String(kOptionLogFile))
            continue;
        // The value may follow as its own argument, under the same rule as in Parse. The loop
        // still visits that argument next, but without a prefix it is skipped as no option.
        if (option.hasValue)
            logFile = option.value;
        else if (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1Char('-'))
                 && !args[i + 1].startsWith(QLatin1Char('/')))
            logFile = args[i + 1];
    }
    // An empty path writes nothing, and a failed write is ignored: the answer depends on the
    // options alone.
    AppendLogLine(logFile, reason);
    return command;
}

// Differs from WindowPlatformAvailable for a platform such as "offscreen": a window can open
// there, but nobody sees it, so this answers false and the other true. The prefix test also
// accepts longer names such as "wayland-egl".
bool DisplayAvailable()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return false;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

bool WindowPlatformAvailable()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return true;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

void FreeCommandLine()
{
    gReader.reset();
    CommandLogFileName.clear();
}

bool ReadCommandFlag(const QString& name)
{
    return gReader && gReader->ReadFlag(name);
}

bool HasImportPriceOption()
{
    // The value is tested untrimmed, while ImportPriceProfile trims it: a value of blanks counts
    // as given but yields an empty profile.
    return gReader && !gReader->ReadString(QLatin1String(kOptionImportPrice)).isEmpty();
}

bool HasLoadOrdersOption()
{
    return ReadCommandFlag(QLatin1String(kOptionLoadOrders));
}

bool IsMinimizeToTray()
{
    return ReadCommandFlag(QLatin1String(kOptionMinimizeToTray));
}

bool IsCommandMode()
{
    // A log file or the tray option alone leaves the program in windowed mode.
    return gReader && (HasLoadOrdersOption() || HasImportPriceOption() || ReadCommandFlag(QLatin1String(kOptionHelp)));
}

QString ImportPriceProfile()
{
    return gReader ? gReader->ReadString(QLatin1String(kOptionImportPrice)).trimmed() : QString();
}

bool AppendLogLine(const QString& path, const QString& text)
{
    if (path.isEmpty() || text.isEmpty())
        return false;
    const QByteArray line = LogLine(text);
    // Held from opening to closing, so lines from several threads don't mix; the line is formatted
    // before the lock is taken.
    QMutexLocker lock(&gLogMutex);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // The write may only reach the buffer, and a full disk can show first when closing flushes it.
    // The error is therefore read after close.
    const bool written = file.write(line) == line.size();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

void WriteCommandLog(const QString& text)
{
    if (!gReader || CommandLogFileName.isEmpty() || text.isEmpty())
        return;
    // A scheduled run has nobody to tell; stderr is the one place left, once per process.
    static std::atomic_flag warned = ATOMIC_FLAG_INIT;
    // The flag is touched only after a failed write, so the first failure prints and later ones
    // stay silent; each new line still tries the file.
    if (!AppendLogLine(CommandLogFileName, text) && !warned.test_and_set()) {
        std::fprintf(stderr, "kovrel10: cannot write the command log %s\n", qPrintable(CommandLogFileName));
    }
}

} // namespace kv
