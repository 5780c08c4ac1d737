// A window beside a command-mode job or a tool that someone stopped (SIGSTOP, as Ctrl+Z or a
// debugger stops it) while it wrote: the window's save waits on what the job holds, is given up at
// the bound and refused in words that name the stopped process; the program, every tab and its
// edits stay, and once the job has ended or gone on the same saves go through.

#include "tests/importexport/sheetfile.h"
#include "tests/shared/otherprograms.h"

#include "app/data/fbattachwatch.h"
#include "app/start/appexceptionhandler.h"
#include "controls/fbasechildform.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/ushtmllabel.h"
#include "app/main/fmain.h"
#include "app/threadcommand.h"
#include "catalog/window/uformcatalog.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <csignal>
#include <iostream>

namespace kvtest {
namespace {

class StoppedJobJourney : public SharedDataJourney {
protected:
    // The window's thread left to the engine a request no cancel brought back: its attachment
    // stays open in this process until the process ends, and the tool refuses to validate a file
    // a program has open. The file is validated as a copy made once the program closed.
    void TearDown() override
    {
        StopProgram();
        if (IsSkipped())
            return;
        const QString copy = folder.dataDir() + QStringLiteral("/validated.fdb");
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(folder.database(), copy));
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        ExpectSoundFile(copy);
    }

    // A command-mode import by a copy of the program, stopped once it wrote its first chunk (and
    // waits at the download of its first row's picture, which `site` holds).
    void StartAndStopImport(QProcess& import, const QString& log)
    {
        std::vector<QStringList> lines;
        for (int i = 0; i < 300; ++i)
            lines.push_back({QStringLiteral("L-%1").arg(i), QStringLiteral("Товар длинного списка %1").arg(i),
                             QStringLiteral("Длинный список"), i == 0 ? site.Address() : QString()});
        ImportProfile(WriteSheet(folder.dataDir() + "/price.xlsx", lines), true);
        import.setProcessEnvironment(ChildEnvironment());
        import.setProcessChannelMode(QProcess::MergedChannels);
        import.start(SecondCopy(), {"/importprice=1", "/logfile=" + log});
        ASSERT_TRUE(import.waitForStarted());
        ASSERT_TRUE(site.Reached(import)) << "the import ended before it could be stopped";
        ASSERT_EQ(::kill(pid_t(import.processId()), SIGSTOP), 0);
    }

    // Firebird's isql, started through kovrel10-firebird, that changes the order in a transaction
    // it keeps open and is stopped once it said so: the order's page stays with it.
    void StartAndStopOrderChange(QProcess& isql, const QString& orderId)
    {
        isql.setProcessEnvironment(ChildEnvironment());
        isql.setProcessChannelMode(QProcess::MergedChannels);
        isql.start(kToolCommand, {"isql-fb", "-q", "-user", "SYSDBA", folder.database()});
        ASSERT_TRUE(isql.waitForStarted());
        isql.write(QStringLiteral("update tadm_order set farrived_payment = 1 where fid = %1;\n"
                                  "select 'changed' || ' meanwhile' from rdb$database;\n")
                       .arg(orderId)
                       .toUtf8());
        QByteArray said;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                said += isql.readAll();
                return isql.state() != QProcess::Running || said.contains("changed meanwhile");
            },
            120000));
        ASSERT_EQ(isql.state(), QProcess::Running) << said.toStdString();
        ASSERT_EQ(::kill(pid_t(isql.processId()), SIGSTOP), 0);
    }

    static void EndImport(QProcess& import)
    {
        ::kill(pid_t(import.processId()), SIGKILL);
        import.waitForFinished();
    }
    // Continued, isql reads to the end of its input and ends, its change committed.
    static void ContinueToEnd(QProcess& isql)
    {
        ::kill(pid_t(isql.processId()), SIGCONT);
        isql.closeWriteChannel();
        QString why;
        EXPECT_TRUE(WaitForEnd(isql, {}, &why)) << why.toStdString();
    }

    bool SaveEnabled() const
    {
        auto* ok = ActiveForm() ? ActiveForm()->findChild<QAction*>(QStringLiteral("aOK")) : nullptr;
        return ok && ok->isEnabled();
    }

    // No worker alive, no pooled task running, no catalog about to follow its chosen product.
    bool ProgramRests() const
    {
        for (const kv::TfFormCatalog* catalog : Main()->findChildren<kv::TfFormCatalog*>())
            if (const auto* follow = catalog->findChild<QTimer*>(QStringLiteral("Timer"), Qt::FindDirectChildrenOnly);
                follow && follow->isActive())
                return false;
        return kv::LiveThreadCommandCount() == 0 && QThreadPool::globalInstance()->activeThreadCount() == 0;
    }

    QString ErrorLog() const
    {
        QFile file(kv::AppExceptionHandler().ErrorLogPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    SlowPictureSite site;
};

// Unsaved edits in two tabs, an order card and a product editor, beside a program someone stopped
// while it wrote. «Сохранить» pressed in one tab a case: the product's beside a stopped import,
// first with the window alone at the file before the import came (the window's thread ran its
// requests itself), then with another program at the file all along (the requests handed to a
// helper thread); the order's beside Firebird's isql stopped while it changed that order. Each
// case is a test of its own, from a fresh start.
struct StoppedCase {
    const char* name;
    bool besideAnotherProgram;
    bool inOrder;       // «Сохранить» pressed in the order card (else in the product editor)
    bool orderChanged;  // the stopped program changes the order (else it imports products)
};

class StoppedJobCase : public StoppedJobJourney {
protected:
    void Run(const StoppedCase& c)
    {
        SCOPED_TRACE(c.name);
        SqlExec(folder.database(), "insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')");
        SqlExec(folder.database(), "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) "
                                   "values (101, 1001, 'D-1', 'Дрель', 1500)");
        StartProgram();
        Main()->aButtonOrders->trigger();
        ExpectActiveTab(QStringLiteral("Журнал заказов"));
        Press("aAddDocument");
        ExpectActiveTab(QStringLiteral("Заказ №"));
        const QString order = ActiveTabCaption();
        const QString orderId = Value("select max(fid) from tadm_order");
        Type(InTab<QPlainTextEdit>("OrderAnnotation"), QStringLiteral("Позвонить до доставки"));
        OpenProductEditor(QStringLiteral("Инструмент"), 101);
        const QString product = ActiveTabCaption();
        Type(InTab<kv::TEditButtonEx>("ProductName")->Edit(), QStringLiteral("Дрель ударная"));
        const QString tab = c.inOrder ? order : product;

        QProcess other;
        if (c.besideAnotherProgram) {
            StartOpenProgram(other);
            ASSERT_TRUE(QTest::qWaitFor(kvtest::Paced([&] {
                                            return kv::fb::LockFolderHolders(qEnvironmentVariable("FIREBIRD_LOCK"))
                                                .join(' ')
                                                .contains(QStringLiteral("%1 (").arg(other.processId()));
                                        }),
                                        120000));
        } else {
            // The window's thread runs its requests itself: no other process has the file open.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !kv::fb::LookedAtFile(folder.database()).others; }, 120000));
        }
        // What the program does on its own after the clicks (the catalog following the chosen
        // product into its related panel, the category counts) is over before the job starts: a
        // read of it caught by the stop would be refused before the save and answer in its own
        // words, which is another case.
        ASSERT_TRUE(QTest::qWaitFor(kvtest::Paced([&] { return ProgramRests(); }), 120000))
            << kv::LiveThreadCommandCount() << " workers still alive";
        QProcess job;
        if (c.orderChanged)
            ASSERT_NO_FATAL_FAILURE(StartAndStopOrderChange(job, orderId));
        else
            ASSERT_NO_FATAL_FAILURE(StartAndStopImport(job, copyDir.filePath(QStringLiteral("import.log"))));

        ChooseTab(tab);
        QElapsedTimer waited;
        waited.start();
        const QString said = SaveRefused(QStringLiteral("shared-stoppedjob-%1").arg(c.inOrder ? "order" : c.besideAnotherProgram ? "beside" : "alone"), 120000);
        std::cout << c.name << ": refused after " << waited.elapsed() / 1000 << " s\n";
        EXPECT_TRUE(said.contains(QStringLiteral(" не ответила за "))) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("Действие не выполнено."))) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("остановлен (сигналом SIGSTOP, Ctrl+Z или отладчиком) процесс %1 (")
                                      .arg(job.processId())))
            << said.toStdString();
        EXPECT_TRUE(ErrorLog().contains(QStringLiteral(" не ответила за "))) << "the error log has it";
        if (c.orderChanged)
            ContinueToEnd(job);
        else
            EndImport(job);
        if (c.besideAnotherProgram) {
            other.kill();
            other.waitForFinished();
        }
        // The job gone, the request left waiting on it comes back (and its attachment is ended).
        ASSERT_TRUE(QTest::qWaitFor([] { return kv::fb::GivenUpWait().isEmpty(); }, 120000));

        // Both tabs stay with their edits, ready to be saved again.
        ExpectActiveTab(tab);
        ChooseTab(order);
        EXPECT_EQ(InTab<QPlainTextEdit>("OrderAnnotation")->toPlainText(), QStringLiteral("Позвонить до доставки"));
        EXPECT_TRUE(SaveEnabled());
        ChooseTab(product);
        EXPECT_EQ(InTab<kv::TEditButtonEx>("ProductName")->Text(), QStringLiteral("Дрель ударная"));
        EXPECT_TRUE(SaveEnabled());

        // The same saves go through, on a fresh attachment.
        ChooseTab(product);
        Press("aOK");
        EXPECT_FALSE(SaveEnabled());
        ChooseTab(order);
        Press("aOK");
        EXPECT_FALSE(SaveEnabled());
        EXPECT_EQ(Value("select fname from tproducts where fid = 101"), QStringLiteral("Дрель ударная"));
        EXPECT_EQ(Value("select fannotation from tadm_order where fid = " + orderId), QStringLiteral("Позвонить до доставки"));
        if (c.orderChanged) {
            EXPECT_EQ(Value("select farrived_payment from tadm_order where fid = " + orderId), "1")
                << "isql's change kept beside the user's note";
        }
    }
};

TEST_F(StoppedJobCase, TheProductsSaveAloneAtTheFileBesideAStoppedImportIsRefusedInWordsAndEveryTabKeepsItsEdits)
{
    Run({"the product, alone at the file", false, false, false});
}

TEST_F(StoppedJobCase, TheProductsSaveBesideAnotherProgramAndAStoppedImportIsRefusedInWordsAndEveryTabKeepsItsEdits)
{
    Run({"the product, beside another program", true, false, false});
}

TEST_F(StoppedJobCase, TheOrdersSaveBesideIsqlStoppedWhileItChangedTheOrderIsRefusedInWordsAndEveryTabKeepsItsEdits)
{
    Run({"the order, beside isql that changes it", false, true, true});
}

} // namespace
} // namespace kvtest
