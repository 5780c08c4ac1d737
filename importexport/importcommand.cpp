#include "importexport/importcommand.h"

#include "app/applog.h"
#include "app/config/appfolders.h"
#include "plugins/api/uprofilexml.h"
#include "app/sheet/uspreadsheet.h"
#include "app/start/commandjobs.h"
#include "app/start/terminationsignal.h"
#include "importexport/columnbinding.h"
#include "importexport/importcatalogthread.h"
#include "importexport/wizard/importwizardcore.h"
#include "importexport/nativequeryspreadsheet.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>

namespace kv::import {

namespace {
// The profile a command line names: by its title (as the option's help shows), else by its
// position from 1; -1 when none matches.
int FindCommandProfile(TProfileXML& profiles, const QString& profile)
{
    for (int i = 0; i < profiles.Count(); ++i) {
        profiles.CurrentIndex = i;
        if (profiles.GetValue(QStringLiteral("title"), QString(), true).trimmed().compare(profile, Qt::CaseInsensitive)
            == 0)
            return i;
    }
    bool isNumber = false;
    const int number = profile.toInt(&isNumber);
    return isNumber && number >= 1 && number <= profiles.Count() ? number - 1 : -1;
}
} // namespace

bool RunImportProfile(TNativeConnection* connection, const QString& profilesFile, const QString& profile,
                      const TImportLogLine& log)
{
    const auto fail = [&](const QString& text) {
        log(QStringLiteral("Ошибка: ") + text);
        return false;
    };
    TProfileXML profiles;
    try {
        if (!profiles.LoadFromFile(profilesFile))
            return fail(QStringLiteral("файл профилей импорта «%1» не найден.").arg(profilesFile));
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    const int index = FindCommandProfile(profiles, profile.trimmed());
    if (index < 0)
        return fail(QStringLiteral("профиль импорта «%1» не найден (профилей: %2).").arg(profile).arg(profiles.Count()));
    profiles.CurrentIndex = index;
    const QString priceFile = profiles.GetValue(QStringLiteral("price-filename"), QString());
    if (priceFile.isEmpty() || !QFileInfo(priceFile).isFile())
        return fail(QStringLiteral("файл прайс-листа «%1» не найден.").arg(priceFile));
    TNativeQuerySpreadSheet source;
    source.SetFileName(priceFile);
    source.SetDelimiter(DelimiterOfIndex(profiles.GetValue(QStringLiteral("csv-file-column-delim"), "0").toInt()));
    std::shared_ptr<const TImportSheet> sheet;
    try {
        source.Open();
        sheet = LoadImportSheet(source);
    } catch (const std::exception& e) {
        return fail(QStringLiteral("файл прайс-листа «%1» не прочитан: %2").arg(priceFile, ImportErrorText(e)));
    }
    if (!SheetHasRows(*sheet))
        return fail(QString::fromUtf16(sEmptySheet).arg(priceFile));

    TImportJob job = MakeImportJob(connection, profiles, std::move(sheet));
    job.Unattended = true;
    job.Profile.Warnings << source.ReadNotes();
    try {
        // A file written with binding cells links itself; the links live only in this run.
        ApplyColumnBinding(connection, job);
    } catch (const std::exception& e) {
        return fail(QStringLiteral("атрибуты заголовка прайс-листа не созданы: %1").arg(QString::fromUtf8(e.what())));
    }
    // A signal while the file was read: nothing was written, and nothing starts now.
    if (TerminationRequested())
        return fail(QStringLiteral("импорт не начат: программа получила сигнал завершения."));
    TImportCatalogThread worker(connection, std::move(job));
    bool ended = false;
    worker.OnProgress = [&](TThreadCommand*, int kind, const QString& text, int, bool) {
        if (kind == TImportCatalogThread::ikError || kind == TImportCatalogThread::ikLog)
            log(text);
        ended = ended || kind == TImportCatalogThread::ikEnd;
    };
    QEventLoop loop;
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker.Start();
    // The worker's reports run in this thread, so the loop must turn until it has finished.
    if (!worker.isFinished())
        loop.exec();
    // A termination signal ends every event loop of this thread, this one too, while the worker
    // still runs: it is stopped, and its last reports (what it did and did not do) still arrive
    // here before anything they go to is freed. A loop cannot be entered again after that.
    if (!worker.isFinished()) {
        worker.Terminate();
        while (!worker.wait(QDeadlineTimer(20)))
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // A worker that ended is not yet an import that wrote its rows; a row or value of the file
    // left out, or stored other than as the file gives it (cut, rounded), is a job not done either.
    return ended && !worker.Failed() && worker.AllStored();
}

void InstallImportCommandJob()
{
    SetImportCommandJob([](TNativeConnection* connection, const QString& profile) {
        const QString file = (AppFolders ? AppFolders->UserPath : QString()) + QStringLiteral("import.xml");
        return RunImportProfile(connection, file, profile, [](const QString& line) { AppLog().Add(line); });
    });
}

} // namespace kv::import
