#include "app/start/commandjobs.h"

#include "app/start/commandmode.h"
#include "app/uresourcestring.h"

#include "app/applog.h"
#include "app/start/commandlinereader.h"
#include "app/start/terminationsignal.h"
#include "app/threadcommand.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace kv {

namespace {
TImportCommandJob& ImportJob()
{
    static TImportCommandJob job;
    return job;
}

TLoadOrdersCommandJob& LoadOrdersJob()
{
    static TLoadOrdersCommandJob job;
    return job;
}
} // namespace

void SetImportCommandJob(TImportCommandJob job)
{
    ImportJob() = std::move(job);
}

void SetLoadOrdersCommandJob(TLoadOrdersCommandJob job)
{
    LoadOrdersJob() = std::move(job);
}

namespace {
// Follows the end line of a run whose job failed or could not run (exit status 1).
constexpr const char16_t* sCommandModeFailed = u": задание завершено с ошибками (код завершения 1)";

// Said for a job a termination signal came before; the run then ends as failed.
constexpr const char16_t* sCommandJobNotRun = u"Пакетная команда «%1» не выполнена: получен сигнал завершения программы";

// A job whose work this build does not have must not end like one that ran.
bool Unavailable(const char* option)
{
    AppLog().Add(QString::fromUtf16(sCommandJobUnavailable).arg(QLatin1String(option)));
    return false;
}
} // namespace

bool RunImportCommand(TNativeConnection* connection)
{
    WriteCommandLog(QString::fromUtf16(sCommandJobLine).arg(QLatin1String(kOptionImportPrice)));
    const QString profile = ImportPriceProfile();
    WriteCommandLog(QString::fromUtf16(sCommandProfileLine).arg(profile));
    bool isNumber = false;
    if (const int number = profile.toInt(&isNumber); isNumber && number <= 0)
        return true;
    if (!ImportJob())
        return Unavailable(kOptionImportPrice);
    return ImportJob()(connection, profile);
}

bool RunLoadOrdersCommand(TNativeConnection* connection)
{
    WriteCommandLog(QString::fromUtf16(sCommandJobLine).arg(QLatin1String(kOptionLoadOrders)));
    if (!LoadOrdersJob())
        return Unavailable(kOptionLoadOrders);
    return LoadOrdersJob()(connection);
}

void BeginCommandMode()
{
    WriteCommandLog(QString::fromUtf16(sCommandModeStart));
    if (ReadCommandFlag(QLatin1String(kOptionHelp))) {
        const QStringList lines = CommandLine()->AvailableOptions().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : lines)
            AppLog().Add(line);
    }
}

namespace {
// A job is not begun once a termination signal came: the run is ending, and a worker started
// now would be stopped at once anyway.
template <class Job>
bool RunUnlessTerminated(const char* option, Job&& job)
{
    if (TerminationRequested()) {
        AppLog().Add(QString::fromUtf16(sCommandJobNotRun).arg(QLatin1String(option)));
        return false;
    }
    return job();
}
} // namespace

bool RunCommandJobs(TNativeConnection* connection)
{
    bool ran = true;
    if (HasImportPriceOption())
        ran = RunUnlessTerminated(kOptionImportPrice, [&] { return RunImportCommand(connection); }) && ran;
    if (HasLoadOrdersOption())
        ran = RunUnlessTerminated(kOptionLoadOrders, [&] { return RunLoadOrdersCommand(connection); }) && ran;
    return ran;
}

void EndCommandMode(bool failed, int stopWaitMs)
{
    WriteCommandLog(failed ? QString::fromUtf16(sCommandModeEnd) + QString::fromUtf16(sCommandModeFailed)
                           : QString::fromUtf16(sCommandModeEnd));
    StopAllThreadCommands();
    if (!WaitForThreadCommands(stopWaitMs))
        std::fprintf(stderr, "kovrel10: workers still running after %d ms\n", stopWaitMs);
}

void AbortCommandMode(const QString& reason)
{
    WriteCommandLog(reason);
    WriteCommandLog(QString::fromUtf16(sCommandModeEnd) + QString::fromUtf16(sCommandModeFailed));
    std::fflush(nullptr);
    std::_Exit(1);
}

} // namespace kv
