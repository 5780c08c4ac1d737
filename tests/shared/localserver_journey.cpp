// A shop that installed Debian's Firebird server: the server holds the data file and the
// program opens the same path through it (the embedded engine first, then the local server, as
// Firebird orders its providers). The test starts its own server on a free port with its own
// settings in the build folder; where it cannot start, the tests are skipped with a line saying
// why.

#include "tests/journeys/journey.h"
#include "tests/shared/otherprograms.h"
#include "tests/support/programwait.h"

#include "app/config/appfolders.h"
#include "app/data/fbembedded.h"
#include "app/data/nativetransaction.h"
#include "app/data/unativesqlfirebird.h"
#include "app/main/fmain.h"

#include <firebird/Interface.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QGuiApplication>
#include <QCursor>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>


#include <unistd.h>

namespace kvtest {
namespace {

const QString kServer = QStringLiteral("/usr/sbin/firebird");
const QString kSecurityTemplate = QStringLiteral("/var/lib/firebird/3.0/system/security3.fdb");
const QString kMessages = QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0/firebird.msg");

bool WriteText(const QString& file, const QByteArray& text)
{
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// An engine settings folder: firebird.conf with `settings` and the system's message texts.
bool SettingsFolder(const QString& folder, const QByteArray& settings)
{
    return QDir().mkpath(folder) && WriteText(folder + "/firebird.conf", settings)
           && QFile::link(kMessages, folder + "/firebird.msg");
}

class LocalServerJourney : public Journey {
protected:
    void SetUp() override
    {
        if (!QFileInfo(kServer).isExecutable())
            GTEST_SKIP() << "no Firebird server (firebird3.0-server, installed by scripts/setup): " << kServer.toStdString();
        if (!QFileInfo(kSecurityTemplate).isReadable())
            GTEST_SKIP() << "the server's user database cannot be read as this user: " << kSecurityTemplate.toStdString();
        // The engine of this process reads its settings once; a test run before this one in the
        // same process has set them up already.
        if (qEnvironmentVariableIsSet("FIREBIRD"))
            GTEST_SKIP() << "the database engine of this process was set up before this test; "
                            "run it in a process of its own (ctest -L shared)";
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
        probe.close();

        root = QStringLiteral(KOVREL_BINARY_DIR "/tests/firebird-server-%1").arg(::getpid());
        QDir(root).removeRecursively();
        const QString server = root + "/server";
        ASSERT_TRUE(SettingsFolder(server, QStringLiteral("ServerMode = Super\nRemoteServicePort = %1\n"
                                                          "RemoteBindAddress = 127.0.0.1\nSecurityDatabase = %2\n")
                                               .arg(port)
                                               .arg(server + "/security3.fdb")
                                               .toUtf8()));
        ASSERT_TRUE(QDir().mkpath(server + "/lock"));
        ASSERT_TRUE(QFile::copy(kSecurityTemplate, server + "/security3.fdb"));
        QFile::setPermissions(server + "/security3.fdb", QFile::ReadOwner | QFile::WriteOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("FIREBIRD", server);
        env.insert("FIREBIRD_LOCK", server + "/lock");
        // The server's account: the program's built-in one.
        QProcess isql;
        isql.setProcessEnvironment(env);
        isql.setProcessChannelMode(QProcess::MergedChannels);
        isql.start("isql-fb", {"-q", "-user", kv::kDefaultDbUser, server + "/security3.fdb"});
        isql.write(QStringLiteral("create or alter user %1 password '%2' using plugin Srp;\ncommit;\n")
                       .arg(kv::kDefaultDbUser, kv::kDefaultDbPassword)
                       .toUtf8());
        isql.closeWriteChannel();
        ASSERT_TRUE(WaitForEnd(isql));
        ASSERT_EQ(isql.exitCode(), 0) << isql.readAll().toStdString();

        serverProcess.setProcessEnvironment(env);
        serverProcess.setProcessChannelMode(QProcess::MergedChannels);
        serverProcess.start(kServer, {});
        if (!serverProcess.waitForStarted())
            GTEST_SKIP() << "the Firebird server did not start: " << serverProcess.errorString().toStdString();
        bool listening = false;
        WaitForProgram(serverProcess, [&] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            return listening = socket.waitForConnected(500);
        });
        if (!listening)
            GTEST_SKIP() << "the Firebird server did not start as this user on port " << port << ": "
                         << serverProcess.readAll().toStdString();

        // This process's engine: the program's shared mode, and the server's port for the
        // local server's provider.
        const QString client = root + "/client";
        ASSERT_TRUE(SettingsFolder(client, QStringLiteral("ServerMode = SuperClassic\nRemoteServicePort = %1\n")
                                               .arg(port)
                                               .toUtf8()));
        qputenv("FIREBIRD", client.toUtf8());
    }

    void TearDown() override
    {
        if (started)
            StopProgram();
        ReleaseHold();
        if (serverProcess.state() != QProcess::NotRunning) {
            // A server that sits still after the request to stop (its shut-down waiting on a
            // client) is killed.
            serverProcess.terminate();
            if (!WaitForEnd(serverProcess, WorkBound{WorkBound{}.workMs, 20000})) {
                serverProcess.kill();
                serverProcess.waitForFinished();
            }
        }
        // The file the server and the program shared is sound.
        if (!IsSkipped())
            ExpectSoundFile(folder.database());
        if (!root.isEmpty())
            QDir(root).removeRecursively();
    }

    // The server opens the data file for a client of its own and holds it from then on.
    void HoldThroughServer()
    {
        using namespace Firebird;
        IMaster* master = kv::fb::Master();
        ThrowStatusWrapper status(master->getStatus());
        IProvider* provider = master->getDispatcher();
        try {
            IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
            dpb->insertString(&status, isc_dpb_config, "Providers=Remote");
            dpb->insertString(&status, isc_dpb_user_name, kv::kDefaultDbUser);
            dpb->insertString(&status, isc_dpb_password, kv::kDefaultDbPassword);
            const QByteArray name = QStringLiteral("127.0.0.1/%1:%2").arg(port).arg(folder.database()).toUtf8();
            hold = provider->attachDatabase(&status, name.constData(), dpb->getBufferLength(&status),
                                            dpb->getBuffer(&status));
            dpb->dispose();
        } catch (const FbException& e) {
            char text[2048];
            master->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
            ADD_FAILURE() << text;
        }
        provider->release();
        status.dispose();
    }
    void ReleaseHold()
    {
        if (!hold)
            return;
        Firebird::CheckStatusWrapper status(kv::fb::Master()->getStatus());
        hold->detach(&status);
        if (status.getState() & Firebird::IStatus::STATE_ERRORS)
            hold->release();
        status.dispose();
        hold = nullptr;
    }
    // The way a connection reached the file: "TCPv4" through the server, empty when embedded.
    static QString Protocol(kv::TNativeConnection* connection)
    {
        auto q = kv::CreateNativeQuery(connection);
        q->SetSQL("select mon$remote_protocol from mon$attachments where mon$attachment_id = current_connection");
        q->Open();
        return q->GetFieldString(0);
    }
    std::unique_ptr<kv::TNativeConnectionFirebird> SecondProgram(const QString& password)
    {
        auto other = std::make_unique<kv::TNativeConnectionFirebird>();
        other->Params()[kv::kParamDatabase] = folder.database();
        other->Params()[kv::kParamPassword] = password;
        other->Params()[kv::kParamLockTimeout] = "1";
        return other;
    }

    quint16 port = 0;
    QString root;
    QProcess serverProcess;
    Firebird::IAttachment* hold = nullptr;
};

TEST_F(LocalServerJourney, TheProgramOpensTheFileTheServerHoldsAndAConflictIsTold)
{
    HoldThroughServer();
    ASSERT_NE(hold, nullptr);
    SqlExec(folder.database(), "insert into tadm_order (fid, fnumber, ftitle) values (gen_id(tadm_order, 1), '77', 'Заказ')");
    const QString order = Value("select fid from tadm_order where fnumber = '77'");

    StartProgram();
    EXPECT_EQ(Protocol(kv::AppConnection), "TCPv4") << "the program reaches the file through the server";
    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    Screenshot(QStringLiteral("shared-02-through-the-server"));

    // Two programs change the same order: the one that started first wins, the other is told
    // in the program's words and changes nothing; once the first is done, the other's change
    // goes in as well.
    auto other = SecondProgram(kv::kDefaultDbPassword);
    other->Connect();
    EXPECT_EQ(Protocol(other.get()), "TCPv4");
    {
        kv::TNativeTransaction first(kv::AppConnection);
        auto change = kv::CreateNativeQuery(kv::AppConnection);
        change->SetSQL("update tadm_order set ftitle = 'Первый' where fid = " + order);
        change->ExecSQL();
        auto second = kv::CreateNativeQuery(other.get());
        second->SetSQL("update tadm_order set ftitle = 'Второй' where fid = " + order);
        try {
            second->ExecSQL();
            ADD_FAILURE() << "the second change went in while the first held the order";
        } catch (const kv::EFirebirdError& e) {
            EXPECT_TRUE(e.IsLockConflict()) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Данные изменяются другой операцией")))
                << e.Message().toStdString();
        }
        first.Commit();
    }
    EXPECT_EQ(Value("select ftitle from tadm_order where fid = " + order), "Первый");
    auto again = kv::CreateNativeQuery(other.get());
    again->SetSQL("update tadm_order set ftitle = 'Второй' where fid = " + order);
    again->ExecSQL();
    EXPECT_EQ(Value("select ftitle from tadm_order where fid = " + order), "Второй");
}

// The order path of a shop whose server holds the file: the journal, a new order, its note
// typed and saved, through the server. Another program meanwhile marks the payment of the same
// order: the order card, saving while the other holds the order, is told in the program's words
// and keeps what was typed; saved again once the other is done, both changes stand.
TEST_F(LocalServerJourney, AnOrderMadeThroughTheServerWhileAnotherProgramChangesIt)
{
    HoldThroughServer();
    ASSERT_NE(hold, nullptr);
    StartProgram();
    ASSERT_EQ(Protocol(kv::AppConnection), "TCPv4");
    Main()->aButtonOrders->trigger();
    ExpectActiveTab(QStringLiteral("Журнал заказов"));
    Press("aAddDocument");
    ExpectActiveTab(QStringLiteral("Заказ №"));
    const QString order = Value("select max(fid) from tadm_order where fidadm_doctype = 0");
    ASSERT_FALSE(order.isEmpty()) << "the new order is stored through the server";

    auto other = SecondProgram(kv::kDefaultDbPassword);
    other->Connect();
    auto payment = std::make_unique<kv::TNativeTransaction>(other.get());
    auto mark = kv::CreateNativeQuery(other.get());
    mark->SetSQL("update tadm_order set farrived_payment = 1 where fid = " + order);
    mark->ExecSQL();

    auto* note = InTab<QPlainTextEdit>("OrderAnnotation");
    ASSERT_NE(note, nullptr);
    Type(note, QStringLiteral("Доставить до обеда"));
    const TDialogSaid told = WhenAnswered("aOK");
    // While the save waits for the row, the windows' thread waits too: the notice of a long wait
    // is placed and painted by hand, and what it and the cursor show is read as it comes up.
    struct NoticeShown : QObject {
        QString line;
        bool busy = false;
        bool eventFilter(QObject* notice, QEvent* event) override
        {
            if (event->type() == QEvent::Show) {
                line = static_cast<QLabel*>(notice)->text();
                busy = QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
            }
            return false;
        }
    } notice;
    Main()->pWaitStatus->installEventFilter(&notice);
    Press("aOK");
    Main()->pWaitStatus->removeEventFilter(&notice);
    EXPECT_TRUE(notice.line.contains(QStringLiteral("Ожидание базы данных: изменение заказов")))
        << notice.line.toStdString();
    EXPECT_TRUE(notice.busy) << "the busy cursor while it waits";
    EXPECT_FALSE(Main()->pWaitStatus->isVisible()) << "gone once the wait ended";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return *told.seen; }, 30000)) << "the card is told";
    const QString& said = *told.text;
    EXPECT_TRUE(said.contains(QStringLiteral("Данные изменяются другой операцией"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QRegularExpression(QStringLiteral("[A-Za-z]{4,}")))) << "the engine's English is for the log";
    ExpectActiveTab(QStringLiteral("Заказ №"));
    EXPECT_EQ(note->toPlainText(), QStringLiteral("Доставить до обеда")) << "the card keeps what was typed";
    Screenshot(QStringLiteral("shared-03-order-told"));

    payment->Commit();
    payment.reset();
    Press("aOK");
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return Rows("select fannotation, farrived_payment from tadm_order where fid = " + order)
               == std::vector<QStringList>{{"Доставить до обеда", "1"}};
    })) << "both changes stand";
}

TEST_F(LocalServerJourney, AServerThatRefusesTheAccountIsSaidInRussian)
{
    HoldThroughServer();
    ASSERT_NE(hold, nullptr);
    auto program = SecondProgram(QStringLiteral("не тот"));
    try {
        program->Connect();
        FAIL() << "a wrong password was taken";
    } catch (const kv::EDatabaseError& e) {
        const QString text = e.Message();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Файл базы данных «%1» открыт сервером Firebird, но сервер не "
                                                   "принял имя пользователя и пароль")
                                        .arg(folder.database())))
            << text.toStdString();
        EXPECT_TRUE(text.contains("Database already opened with engine instance")) << "the engine's text after it";
        EXPECT_FALSE(text.contains(QStringLiteral("не тот"))) << "the password is never shown";
    }
}

} // namespace
} // namespace kvtest
