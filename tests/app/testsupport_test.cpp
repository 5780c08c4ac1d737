// The local HTTP server is the stand-in for every web peer in the tests: check that it
// records requests byte for byte and plays its script.

#include "tests/support/httpserver.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace {

// Runs an event loop until the reply finishes or five seconds pass, and hands the same pointer
// back without taking ownership. A timeout is not reported, so callers check the reply. Pass one
// that is still running: finished is not emitted twice.
QNetworkReply* Wait(QNetworkReply* reply)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context, so a timer still pending when Wait returns dies with it.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    return reply;
}

TEST(LocalHttpServer, RecordsRequestsAndPlaysReplies)
{
    kvtest::LocalHttpServer server;
    server.enqueue(kvtest::ScriptedReply::Ok("первый"));
    // Replies are played in the order queued; the third request finds the script used up and gets
    // 404.
    server.enqueue(kvtest::ScriptedReply::Status(500, "Internal Server Error"));

    QNetworkAccessManager nam;
    QNetworkRequest post(QUrl(server.url("/index.php?route=update/catalog")));
    post.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
    // Declared after the manager, the reply is destroyed before it, so the manager does not delete
    // it a second time.
    std::unique_ptr<QNetworkReply> first(Wait(nam.post(post, QByteArray("a=1&b=2"))));
    EXPECT_EQ(first->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(QString::fromUtf8(first->readAll()), QStringLiteral("первый"));

    std::unique_ptr<QNetworkReply> second(Wait(nam.get(QNetworkRequest(QUrl(server.url("/x"))))));
    EXPECT_EQ(second->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 500);

    std::unique_ptr<QNetworkReply> third(Wait(nam.get(QNetworkRequest(QUrl(server.url("/y"))))));
    EXPECT_EQ(third->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);

    ASSERT_TRUE(server.waitForRequests(3));
    const auto requests = server.requests();
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/index.php?route=update/catalog");
    EXPECT_EQ(requests[0].body, "a=1&b=2");
    EXPECT_EQ(requests[0].header("content-type"), "text/plain");
    EXPECT_TRUE(requests[0].raw.startsWith("POST /index.php?route=update/catalog HTTP/1.1\r\n"));
    EXPECT_TRUE(requests[0].raw.endsWith("\r\n\r\na=1&b=2"));
    EXPECT_EQ(requests[2].target, "/y");
}

// The client's own 300 ms limit ends the request, well inside Wait's five seconds, and Qt reports
// that as a cancelled operation.
TEST(LocalHttpServer, SilentReplyLeavesTheClientWaiting)
{
    kvtest::LocalHttpServer server;
    kvtest::ScriptedReply silent;
    silent.silent = true;
    server.enqueue(silent);
    QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(server.url("/slow")));
    req.setTransferTimeout(300);
    std::unique_ptr<QNetworkReply> reply(Wait(nam.get(req)));
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
}

// A slow site: the body comes a byte at a time, past a client's bound on a stalled transfer,
// for as long as the test holds it, and whole once let go.
TEST(LocalHttpServer, TrickledReplyKeepsTheClientReceivingUntilLetGo)
{
    kvtest::LocalHttpServer server;
    // At a byte per 100 ms the whole body would take 400 seconds, so it can complete here only
    // after the release.
    kvtest::ScriptedReply slow = kvtest::ScriptedReply::Ok(QByteArray(4000, 'p'), "image/png");
    // Held by shared pointer so the test can still flip the flag after the reply has been handed
    // to the server.
    slow.trickleUntil = std::make_shared<std::atomic<bool>>(false);
    slow.trickleMs = 100;
    server.enqueue(slow);
    QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(server.url("/fotos/1.png")));
    // Ten times the gap between bytes; the limit starts again whenever data moves, so the trickle
    // does not trip it.
    req.setTransferTimeout(1000);
    std::unique_ptr<QNetworkReply> reply(nam.get(req));
    qint64 received = 0;
    // Connected before the check below because slots run in connection order, so that check sees
    // the new count.
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, [&](qint64 got, qint64) { received = got; });
    QEventLoop loop;
    // Three stall bounds' worth of the pace, then let go.
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, [&] {
        // 30 bytes at 100 ms each is about 3 seconds, against a limit of 1.
        if (received >= 30)
            loop.quit();
    });
    // A reply that fails early also leaves the loop, and the next check then shows its error
    // instead of the test hanging.
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(reply->isFinished()) << reply->errorString().toStdString();
    // Far below 4000, which shows the body was held back and not sent at once.
    EXPECT_LT(received, 100);
    *slow.trickleUntil = true;
    Wait(reply.get());
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(reply->readAll(), QByteArray(4000, 'p'));
}

} // namespace
