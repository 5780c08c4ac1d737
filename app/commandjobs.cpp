/*
 * Keeps one installable function per command-mode job and runs it after writing the job's log
 * lines. The setters replace the stored function, so they have to be called before the matching
 * run for any work to happen.
 */
#include "app/commandjobs.h"

#include "app/commandmode.h"
#include "app/uresourcestring.h"

#include <QString>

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

void RunImportCommand(TNativeConnection* connection)
{
    WriteCommandLog(QString::fromUtf16(sCommandJobLine).arg(QLatin1String(kOptionImportPrice)));
    const int profile = ImportPriceProfileNumber();
    WriteCommandLog(QString::fromUtf16(sCommandProfileLine).arg(profile));
    // Calling an empty std::function would throw, so with no job installed, as with profile 0,
    // only the two log lines are written.
    if (profile > 0 && ImportJob())
        ImportJob()(connection, profile);
}

void RunLoadOrdersCommand(TNativeConnection* connection)
{
    WriteCommandLog(QString::fromUtf16(sCommandJobLine).arg(QLatin1String(kOptionLoadOrders)));
    if (LoadOrdersJob())
        LoadOrdersJob()(connection);
}

} // namespace kv
