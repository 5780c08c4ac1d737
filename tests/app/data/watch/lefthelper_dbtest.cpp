// A request of the windows' thread that its cancel did not bring back, left to its helper while
// the window went on, really waiting inside the engine on a row another program holds: the
// program's shut-down ends it and joins its helper before the engine's own shut-down, and the
// process ends clean under the sanitizers; or, when nothing reaches the request, it says so
// within its bound and the process ends without the engine's shut-down.

#include "app/data/fbattachwatch.h"
#include "app/data/fbembedded.h"
#include "app/data/unativesqlfirebird.h"
#include "tests/support/tempdb.h"

#include <firebird/Interface.h>
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace kvtest {
namespace {

using namespace Firebird;

// The program is this test binary started again (the death test's own process): it finds the
// database here, its row held by this process, another program to it.
constexpr const char* kHeldDatabase = "KV_TEST_LEFT_REQUEST_DATABASE";

// An attachment of its own to `path`, as the program's connection makes one.
IAttachment* Attach(const QString& path)
{
    IMaster* master = kv::fb::Master();
    ThrowStatusWrapper status(master->getStatus());
    IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&status, isc_dpb_config, kv::fb::kEmbeddedProviders);
    dpb->insertString(&status, isc_dpb_user_name, kv::kDefaultDbUser);
    dpb->insertString(&status, isc_dpb_password, kv::kDefaultDbPassword);
    IProvider* provider = master->getDispatcher();
    const QByteArray file = QFile::encodeName(path);
    IAttachment* attachment =
        provider->attachDatabase(&status, file.constData(), dpb->getBufferLength(&status), dpb->getBuffer(&status));
    dpb->dispose();
    provider->release();
    status.dispose();
    return attachment;
}

// The request's own status, disposed however its frame is left.
struct OwnStatus {
    CheckStatusWrapper w{kv::fb::Master()->getStatus()};
    ~OwnStatus() { w.dispose(); }
};

// On a fresh attachment the windows' thread changes the row the other program holds: its request
// waits inside the engine on that row's lock. Its own cancel never reaches it (as none reaches an
// engine waiting on a stopped program); the abort of the attachment's work does when
// `abortReaches`. The window goes on without it, with the sentence it was told.
QString LeaveARequestInTheEngine(const QString& path, bool abortReaches)
{
    IAttachment* attachment = Attach(path);
    try {
        kv::fb::RunWatched(
            attachment, path,
            [attachment] {
                static const unsigned char kWait[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                                      isc_tpb_no_rec_version, isc_tpb_wait};
                OwnStatus status;
                ITransaction* transaction = attachment->startTransaction(&status.w, sizeof kWait, kWait);
                kv::fb::AfterEngineCall();
                attachment->execute(&status.w, transaction, 0, "update tconst set fvalue = 'окно' where fid = 1",
                                    SQL_DIALECT_V6, nullptr, nullptr, nullptr, nullptr);
                kv::fb::AfterEngineCall();
                std::fprintf(stderr, "went back into a frame its caller had left\n");
            },
            [attachment, abortReaches](kv::fb::TCancel what) {
                if (what == kv::fb::TCancel::Attachment && abortReaches)
                    kv::fb::CancelOnAttachment(attachment, what);
            },
            300);
    } catch (const kv::ELockWaitGivenUp& e) {
        return e.Message();
    }
    return QString();
}

// The threads of this process that run or end the windows' thread's requests.
int HelperThreads()
{
    int found = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == kv::fb::kHelperThreadName)
            ++found;
    }
    return found;
}

QStringList& Told()
{
    static QStringList& told = *new QStringList;
    return told;
}

// The program's end as its entry makes it, after a request was left to its helper: said on stderr
// for the test, then exit() (LeakSanitizer's look at the threads runs) once the engine was shut
// down, or the immediate end the program takes when it was not.
[[noreturn]] void LeaveARequestAndEnd(bool abortReaches)
{
    const QString path = qEnvironmentVariable(kHeldDatabase);
    const QString said = LeaveARequestInTheEngine(path, abortReaches);
    const bool engineEnded = kv::fb::ShutdownEngine(kv::fb::kShutdownLimitMs, nullptr,
                                                    [](const QString& sentence) { Told() << sentence; });
    std::fprintf(stderr, "went on: %s; engine shut down: %s; helper threads: %d; told: %s\n",
                 said.isEmpty() ? "no" : "yes", engineEnded ? "yes" : "no", HelperThreads(),
                 Told().join(u' ').toUtf8().constData());
    std::fflush(nullptr);
    if (!engineEnded)
        std::_Exit(0);
    std::exit(0);
}

TEST(LeftRequest, TheShutdownEndsAndJoinsItsHelperBeforeTheEngineOrSaysItCouldNot)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::optional<TempDatabase> db;
    std::unique_ptr<HeldTransaction> holder;
    const QByteArray asanOptions = qgetenv("ASAN_OPTIONS");
    if (!qEnvironmentVariableIsSet(kHeldDatabase)) {
        db.emplace(Schema::Current);
        SqlExec(db->path(), "update or insert into tconst (fid, fvalue, fenc) values (1, 'было', 0) matching (fid)");
        holder = std::make_unique<HeldTransaction>(db->path());
        holder->Exec(QStringLiteral("update tconst set fvalue = 'другая программа' where fid = 1"));
        qputenv(kHeldDatabase, QFile::encodeName(db->path()));
        // The program's leak check is on, as in the program itself.
        qputenv("ASAN_OPTIONS", asanOptions + ":detect_leaks=1");
    }
    struct Case {
        const char* name;
        bool abortReaches;
        const char* said;
    };
    for (const Case& c : {
             Case{"the abort reaches it: joined, the engine shut down, the process ends clean", true,
                  "went on: yes; engine shut down: yes; helper threads: 0; told: \n"},
             Case{"nothing reaches it: said within the bound, the engine left to the process's end", false,
                  "went on: yes; engine shut down: no; helper threads: 1; told: Запрос к базе данных .* не "
                  "закончился за 3.0 с"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(LeaveARequestAndEnd(c.abortReaches), ::testing::ExitedWithCode(0), c.said);
    }
    qunsetenv(kHeldDatabase);
    qputenv("ASAN_OPTIONS", asanOptions);
}

} // namespace
} // namespace kvtest
