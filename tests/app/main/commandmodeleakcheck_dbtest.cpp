// Command-mode runs under LeakSanitizer, as a scheduler starts them from the sanitizer build:
// alone at the database and beside another program that has it open (the windows' thread then
// hands its requests to a helper thread), each run ends with the exit status its log says and no
// leak report.

#include "app/sheet/uspreadsheet.h"
#include "plugins/api/uprofilexml.h"
#include "tests/support/importprofiles.h"
#include "tests/support/programprocess.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include <memory>

namespace {

using kvtest::Installation;
using kvtest::Messages;
using kvtest::ReadAll;

TEST(CommandModeLeakCheck, EachRunEndsAsItsLogSaysWithoutALeakReport)
{
    Installation inst;
    // A price list of three products, and the import's profile for it.
    const QString price = inst.folder.dataDir() + "/price.csv";
    const QStringList rows[] = {{"L-1", "Первый", "Раздел"}, {"L-2", "Второй", "Раздел"}, {"L-3", "Третий", "Другой"}};
    auto writer = TSpreadSheetRW::CreateWriter();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            writer->SetCellText(r, c, rows[r][c]);
    writer->SaveToFile(price);
    kv::TProfileXML profiles;
    kvtest::AddCodeNameCategoryProfile(profiles, QStringLiteral("прайс"), price);
    QDir().mkpath(inst.folder.dataDir() + "/userdata");
    profiles.SaveToFile(inst.folder.dataDir() + "/userdata/import.xml");

    struct Job {
        const char* name;
        QStringList args;
        int exitCode;
    };
    const Job jobs[] = {
        {"an import", {"/importprice=прайс"}, 0},
        {"a download with nothing to download", {"/loadorders"}, 0},
        {"an import of an unknown profile", {"/importprice=нет такого"}, 1},
    };
    for (const bool beside : {false, true}) {
        // Another program's attachment: the file is open in another process for the whole run.
        std::unique_ptr<kv::TNativeConnectionFirebird> other;
        if (beside)
            other = kvtest::ConnectTo(inst.folder.database());
        for (const Job& job : jobs) {
            SCOPED_TRACE(std::string(job.name) + (beside ? ", beside another program" : ", alone"));
            // The sanitizer runtime of this compiler guesses where a thread's block of a library's
            // thread-local data begins from the memory before it; now and then (a block that starts
            // just past a page's start) the guess reads garbage and its tracer fails with a fatal
            // error of its own, which is no leak. Whether it does depends on where the run's memory
            // lies, so the same run made again fails again: each new attempt names a log file of
            // another length, which moves what the run allocates. A few attempts at most.
            QString errors;
            QString logName;
            QProcess p;
            for (int attempt = 0; attempt < 5; ++attempt) {
                logName = QString(attempt + 1, u'x') + QStringLiteral(".log");
                QFile::remove(inst.logFile(logName));
                inst.prepare(p);
                QProcessEnvironment env = p.processEnvironment();
                env.insert("ASAN_OPTIONS", "detect_leaks=1");
                p.setProcessEnvironment(env);
                p.start(inst.program, job.args + QStringList{"/logfile=" + logName});
                QString why;
                ASSERT_TRUE(kvtest::WaitForEnd(p, {}, &why)) << why.toStdString();
                errors = QString::fromLocal8Bit(p.readAllStandardError());
                if (!errors.contains("LeakSanitizer has encountered a fatal error") || errors.contains("detected memory leaks"))
                    break;
            }
            const QStringList log = Messages(ReadAll(inst.logFile(logName)));
            ASSERT_FALSE(log.isEmpty());
            EXPECT_EQ(log.last(), job.exitCode == 0 ? kvtest::kEnd : kvtest::kEndFailed) << log.join('|').toStdString();
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p.exitCode(), job.exitCode) << errors.toStdString();
            EXPECT_FALSE(errors.contains("LeakSanitizer")) << errors.toStdString();
            EXPECT_FALSE(errors.contains("AddressSanitizer")) << errors.toStdString();
        }
    }
}

} // namespace
