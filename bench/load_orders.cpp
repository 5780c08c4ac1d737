// The order download against an in-process shop site: 10,000 orders of 5 lines each, stored
// into a database that already holds 100,000 orders of the last five years and 10,000 site
// accounts for each of the two mailbox families (the download's and the store-only run's
// customers). Compared with its parts in the same run: the same requests through THTTPRequest
// alone, and the same orders stored without HTTP. Arguments: orders (10,000), stored orders (100,000).
// "command" as the third argument runs the download instead through the program's command-mode
// path (the loadorders job with its command log, one order per request as the site hands them
// out), with the processor time of the waiting main thread and of the whole process.

#include "app/clock.h"
#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "app/jsonrecords.h"
#include "app/start/commandjobs.h"
#include "app/start/commandmode.h"
#include "app/uattrsetup.h"
#include "app/uhttprequest.h"
#include "bench/benchsupport.h"
#include "documents/data/documentdataclass.h"
#include "plugins/host/exchange/loadorders.h"
#include "plugins/host/exchange/shoprequests.h"

#include <QEventLoop>
#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <deque>

#include <cstring>
#include <ctime>
#include <sys/resource.h>

namespace {

constexpr int kAccounts = 10000;
constexpr int kLines = 5;

// `mail` names the customers' mailbox family: half of them have a site account already.
QByteArray OrderJson(int id, const char* mail = "c")
{
    QByteArray lines;
    for (int l = 1; l <= kLines; ++l)
        lines += (l > 1 ? "," : "") + QByteArray(R"({"product_id":"0","number":"N-)") + QByteArray::number(l)
                 + R"(","name":"Товар )" + QByteArray::number(l) + R"(","qty":"2","price":"10,5"})";
    return R"({"internalid":")" + QByteArray::number(id) + R"(","source_addr":"bench.site","number":"W-)"
           + QByteArray::number(id) + R"(","createdate":"14.03.2026","qty":"10","total":"105",)"
           + R"("customer":{"name":"Покупатель","email":")" + QByteArray(mail) + QByteArray::number(id % (2 * kAccounts))
           + R"(@x","source_addr":"bench.site"},"products":[)" + lines + "]}";
}

// A shop site's script: counts, hands out and forgets its orders.
class Site : public QObject {
public:
    explicit Site(int orders)
    {
        for (int i = 1; i <= orders; ++i)
            m_orders.push_back(i);
    }
    quint16 Listen()
    {
        m_server = new QTcpServer(this);
        m_server->listen(QHostAddress::LocalHost, 0);
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server->nextPendingConnection())
                Serve(s);
        });
        return m_server->serverPort();
    }

private:
    QByteArray Answer(const QByteArray& body)
    {
        QMutexLocker lock(&m_lock);
        if (body.contains("orders_count"))
            return "{\"total\":\"" + QByteArray::number(qsizetype(m_orders.size())) + "\"}";
        if (body.contains("orders_download"))
            return m_orders.empty() ? "{\"orders\":[]}" : "{\"orders\":[" + OrderJson(m_orders.front()) + "]}";
        if (body.contains("orders_status_export")) {
            const int at = body.indexOf("{\"id\":\"") + 7;
            const int id = body.mid(at, body.indexOf('"', at) - at).toInt();
            if (!m_orders.empty() && m_orders.front() == id)
                m_orders.pop_front();
        }
        return "{}";
    }
    void Serve(QTcpSocket* socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [=, this] {
            buffer->append(socket->readAll());
            for (;;) {
                const int head = buffer->indexOf("\r\n\r\n");
                if (head < 0)
                    return;
                const QByteArray lower = buffer->left(head).toLower();
                const int at = lower.indexOf("content-length:");
                const int length = at < 0 ? 0 : lower.mid(at + 15, lower.indexOf('\r', at) - at - 15).trimmed().toInt();
                if (lower.contains("expect: 100-continue") && buffer->size() == head + 4 && length > 0)
                    socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                if (buffer->size() < head + 4 + length)
                    return;
                const QByteArray reply = Answer(buffer->mid(head + 4, length));
                buffer->remove(0, head + 4 + length);
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                              + QByteArray::number(reply.size()) + "\r\n\r\n" + reply);
            }
        });
    }

    QMutex m_lock;
    std::deque<int> m_orders;
    QTcpServer* m_server = nullptr;
};

struct RunningSite {
    explicit RunningSite(int orders) : site(new Site(orders))
    {
        site->moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(site, [this] { port = site->Listen(); }, Qt::BlockingQueuedConnection);
    }
    ~RunningSite()
    {
        QMetaObject::invokeMethod(site, [this] { delete site; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    QString Address() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port); }
    QThread thread;
    Site* site;
    quint16 port = 0;
};

using kvbench::Exec;

void StoreProfile(kv::TNativeConnection* conn, const QString& address)
{
    kv::TProfileXML xml;
    xml.CurrentIndex = xml.AddProfile(QStringLiteral("bench"), 0) - 1;
    xml.SetValue(QStringLiteral("http-addr"), address);
    kv::TAppConst(conn).WriteBlob(kv::kcSiteProfiles, xml.SaveToText(), true);
}

// The same kind of orders stored without HTTP, by the download's own store, in one run.
double StoreOnly(kv::TNativeConnection* conn, int orders, int firstId)
{
    QElapsedTimer timer;
    timer.start();
    kv::TSiteOrderStore store(conn);
    for (int id = firstId; id < firstId + orders; ++id) {
        const kv::TJsonValue order = kv::ParseJSONText(QString::fromUtf8(OrderJson(id - firstId + 1, "d")));
        // the look-up of a stored one comes with the store, in its transaction
        store.StoreOrder(order, id, 0, {});
    }
    return timer.nsecsElapsed() / 1e9;
}

// The same requests as the download makes, through the HTTP client alone.
double HttpOnly(int orders)
{
    RunningSite site(orders);
    THTTPRequest request(QStringLiteral("POST"));
    kv::TShopExchange exchange(request, JoinUrl(site.Address(), QStringLiteral("index.php?route=update/catalog")),
                               QString());
    QElapsedTimer timer;
    timer.start();
    while (exchange.Count(kv::TShopRecordKind::Orders) > 0) {
        exchange.Download(kv::TShopRecordKind::Orders);
        const kv::TJsonValue reply = kv::ParseJSONText(request.GetResultText());
        exchange.Confirm(kv::TShopRecordKind::Orders,
                         kv::JSONGetStringByPath(reply, QStringLiteral("orders[0].internalid")).toInt());
    }
    return timer.nsecsElapsed() / 1e9;
}

int OrderCount(kv::TNativeConnection* conn)
{
    auto q = kv::CreateNativeQuery(conn);
    q->SetSQL(QStringLiteral("select count(*) from TADM_ORDER"));
    q->Open();
    return q->GetFieldInteger(0);
}

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

double ProcessCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct TCommandRun {
    double seconds = 0, mainCpu = 0, processCpu = 0;
};

// The scheduled run's way: "/loadorders /logfile=…" read as the program reads it, the job the
// program installs, run by the command mode; the main thread waits in it until the run ends.
TCommandRun CommandRun(kv::TNativeConnection* conn, const QTemporaryDir& dir, int orders)
{
    RunningSite site(orders);
    StoreProfile(conn, site.Address());
    kv::ReadProgramCommandLine({QStringLiteral("/loadorders"), QStringLiteral("/logfile=") + dir.filePath("command.log")});
    kv::SetLoadOrdersCommandJob([](kv::TNativeConnection* c) { return kv::RunLoadOrdersJob(c); });
    const int before = OrderCount(conn);
    TCommandRun result;
    QElapsedTimer timer;
    timer.start();
    const double mainBefore = ThreadCpuSeconds();
    const double processBefore = ProcessCpuSeconds();
    const bool ran = kv::RunCommandJobs(conn);
    result.mainCpu = ThreadCpuSeconds() - mainBefore;
    result.processCpu = ProcessCpuSeconds() - processBefore;
    result.seconds = timer.nsecsElapsed() / 1e9;
    kv::SetLoadOrdersCommandJob(nullptr);
    kv::FreeCommandLine();
    const int stored = OrderCount(conn) - before;
    if (!ran || stored != orders)
        throw std::runtime_error("the command run stored " + std::to_string(stored) + " of " + std::to_string(orders));
    return result;
}

// Seconds of one download in the window's way, to its end.
double WindowRun(kv::TNativeConnection* conn, int orders)
{
    RunningSite site(orders);
    StoreProfile(conn, site.Address());
    QElapsedTimer timer;
    timer.start();
    QString error;
    kv::StartLoadOrders(conn, [&](kv::TThreadCommand*, int code, const QString& text, int, bool) {
        if (code == kv::lpError)
            error = text;
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!kv::LoadOrdersRunning())
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_ALL, "C");
    const int orders = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int stored = argc > 2 ? std::atoi(argv[2]) : 100000;
    const bool command = argc > 3 && std::strcmp(argv[3], "command") == 0;
    try {
        QTemporaryDir dir;
        kv::SetFixedNow(QDateTime(QDate(2026, 6, 15), QTime(12, 0)));
        // The stored orders and accounts, which every run starts from a fresh copy of: the site
        // hands out the same orders each time.
        QString filled;
        {
            kv::TNativeConnectionFirebird conn;
            filled = kvbench::OpenUpgradedCopy(dir, conn, QStringLiteral("filled.fdb"));
            Exec(&conn, QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %1) DO BEGIN "
                                       "INSERT INTO TADM_ORDER (FID, FIDADM_DOCTYPE, FNUMBERINT, FNUMBER, FSYNCID, "
                                       "FSERVER_NAME, FCREATEDATE) VALUES (:I + 1000000, 0, :I, :I, :I + 1000000, "
                                       "'bench.site', DATE '2021-06-15' + :I * 1826 / %1); I = I + 1; END END")
                            .arg(stored));
            Exec(&conn, QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %1) DO BEGIN "
                                       "INSERT INTO TADM_CLIENTS (FID, FCLIENTID, FNAME, FEMAIL) VALUES (:I + 1000000, "
                                       "'b' || :I, 'Клиент', IIF(:I > %2, 'd' || (:I - %2), 'c' || :I) || '@x'); "
                                       "INSERT INTO TADM_WORKPLACE (FID, FIDADM_CLIENTS, FEMAIL, FSERVER_NAME) VALUES "
                                       "(:I + 1000000, :I + 1000000, IIF(:I > %2, 'd' || (:I - %2), 'c' || :I) || '@x', "
                                       "'bench.site'); I = I + 1; END END")
                            .arg(2 * kAccounts)
                            .arg(kAccounts));
            conn.Disconnect();
        }
        // Runs `work` on a fresh copy of the filled database, as the program's connection.
        // A file of its own per run: the engine may still hold the last run's file when the next starts.
        int copies = 0;
        const auto onFreshCopy = [&](const std::function<double(kv::TNativeConnection*)>& work) {
            const QString path = dir.filePath(QStringLiteral("run%1.fdb").arg(++copies));
            if (!QFile::copy(filled, path))
                throw std::runtime_error("cannot copy the filled database");
            kv::TNativeConnectionFirebird conn;
            conn.Params()[kv::kParamDatabase] = path;
            conn.Connect();
            kv::AppUser().SetConnection(&conn);
            const double result = work(&conn);
            kv::AppUser().SetConnection(nullptr);
            conn.Disconnect();
            QFile::remove(path);
            return result;
        };
        // The warm-up run downloads a tenth of the orders.
        if (command) {
            kvbench::TRuns seconds, mainShare, processShare;
            kvbench::Rounds(kvbench::kRuns, [&](const kvbench::TRound& r) {
                onFreshCopy([&](kv::TNativeConnection* conn) {
                    const TCommandRun run = CommandRun(conn, dir, r.Size(orders));
                    r.Add(seconds, run.seconds);
                    r.Add(mainShare, run.mainCpu / run.seconds);
                    r.Add(processShare, run.processCpu / run.seconds);
                    return run.seconds;
                });
            });
            kvbench::Result("loadorders_command_docs_per_s", seconds.Map([&](double s) { return orders / s; }), "docs/s",
                            kvbench::AtLeast(25));
            kvbench::Result("loadorders_command_run_s", seconds, "s");
            kvbench::Result("loadorders_command_main_thread_cpu_share", mainShare);
            kvbench::Result("loadorders_command_process_cpu_share", processShare);
            return 0;
        }

        // A round: the download, then its parts alone: the requests, and the orders stored on
        // an attachment of its own, as the download's worker has. The warm-up round downloads a
        // tenth of the orders.
        kvbench::TRuns run, http, store, parts;
        kvbench::Rounds(kvbench::kRuns, [&](const kvbench::TRound& r) {
            r.Add(run, onFreshCopy([&](kv::TNativeConnection* conn) { return WindowRun(conn, r.Size(orders)); }));
            const double requests = r.Add(http, HttpOnly(r.Size(orders)));
            const double stores = r.Add(store, onFreshCopy([&](kv::TNativeConnection* conn) {
                return StoreOnly(conn->CreateCopy().get(), r.Size(orders), 2000000);
            }));
            r.Add(parts, requests + stores);
        });
        kvbench::Result("loadorders_docs_per_s", run.Map([&](double s) { return orders / s; }), "docs/s");
        kvbench::Result("loadorders_run_s", run, "s");
        kvbench::Result("loadorders_http_only_s", http, "s");
        kvbench::Result("loadorders_store_only_s", store, "s");
        kvbench::Result("loadorders_vs_parts_ratio", kvbench::Ratio(run, parts), nullptr, kvbench::AtMost(1.3));
        kvbench::Result("loadorders_vs_http_ratio", kvbench::Ratio(run, http));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "load_orders: %s\n", e.what());
        return 1;
    }
    return 0;
}
