/*
 * Exercises THTTPRequest over loopback sockets: a LocalHttpServer plays back scripted replies and
 * records what arrived, so a test can compare the raw bytes sent as well as the result the caller
 * sees. The usual path is to enqueue a reply, set URL and fields, run Execute, wait for the
 * request count and then index into requests(). The proxy and the C locale belong to the whole
 * process, so small guard objects put them back even when an assertion ends a test early. Later
 * tests turn to time-outs, cancelling, downloads to a file and a worker thread that reports back
 * through the event loop.
 */
#include "app/uhttprequest.h"
#include "tests/support/httpserver.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <string>

using kvtest::LocalHttpServer;
using kvtest::ScriptedReply;

namespace {

// Cuts the raw request just after the blank line: indexOf gives the position of the first of the
// four separator bytes, and adding 4 keeps them. With no separator it yields three bytes at most,
// so a comparison with a full head fails rather than passing by accident.
QByteArray HeadOf(const kvtest::RecordedRequest& r)
{
    return r.raw.left(r.raw.indexOf("\r\n\r\n") + 4);
}

// Name and value go in unescaped, so a caller expecting an escaped name passes it already escaped.
// The part ends in CRLF, which lets parts be joined directly and followed by the next delimiter.
QByteArray TextPart(const QByteArray& boundary, const QByteArray& name, const QByteArray& value)
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n"
           + value + "\r\n";
}

// Restores the process-wide proxy setting whatever a test did to it.
struct ProxyOff {
    // Runs on an early return from a failed ASSERT too; otherwise later tests in this process
    // would send their requests to a proxy that is gone.
    ~ProxyOff() { SetHTTPProxy(false, {}, {}, {}, {}); }
};

} // namespace

TEST(HttpRequest, TextFieldsGoOutAsExactMultipartBytes)
{
    LocalHttpServer server;
    server.enqueue(ScriptedReply::Ok("{\"result\":\"ок\"}", "application/json"));
    THTTPRequest request("POST");
    ASSERT_TRUE(QRegularExpression("^Kov[0-9A-F]{8}$").match(QString::fromLatin1(request.Boundary())).hasMatch());
    request.SetURL(server.url("/index.php?route=update/catalog"));
    request.AddField("pass", "секрет");
    request.AddField("task", "update_extension");

    ASSERT_TRUE(request.Execute());
    ASSERT_TRUE(server.waitForRequests(1));
    const auto sent = server.requests().at(0);
    const QByteArray b = request.Boundary();
    // Built as bytes because Content-Length counts bytes, not characters: "секрет" is 6 letters
    // but adds 12 to the length.
    const QByteArray body = TextPart(b, "pass", "секрет") + TextPart(b, "task", "update_extension")
                            + "--" + b + "--\r\n";
    const QByteArray head = "POST /index.php?route=update/catalog HTTP/1.1\r\n"
                            "Host: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n"
                            "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64)\r\n"
                            "Content-Type: multipart/form-data, boundary=" + b + "\r\n"
                            "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    // Comparing the whole raw request also fixes the order of the headers and rules out additional
    // ones the library might add by itself.
    EXPECT_EQ(sent.raw, head + body);

    EXPECT_EQ(request.GetStatusCode(), 200);
    EXPECT_EQ(request.GetResultText(), QString::fromUtf8("{\"result\":\"ок\"}"));
    // The size is that of the received bytes: 17 here, although the decoded text has 15
    // characters, since each of the two Cyrillic letters takes two bytes.
    EXPECT_EQ(request.GetResponseSize(), QByteArray("{\"result\":\"ок\"}").size());
    EXPECT_TRUE(request.Body().isEmpty()) << "each run empties the body";
}

TEST(HttpRequest, FilePartAfterTextPartClosesOnceAndNamesCannotBreakHeaders)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("price.bin");
    {
        // The inner scope closes the file, so its bytes are written out before AddFile reads them.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The explicit length is needed because the data begins with a zero byte, where a plain C
        // string would end. The CRLF and "--Kov" imitate the start of a delimiter inside the
        // content.
        f.write(QByteArray("\x00\x01\r\n--Kov\xff", 9));
    }
    // Nothing is enqueued for this server; the 404 expected at the end is its answer to a request
    // without a script.
    LocalHttpServer server;
    THTTPRequest request("POST");
    request.SetURL(server.url("/upload"));
    // A quote would end the quoted name and a CRLF would start a new header line, so they must
    // arrive as %22 and %0D%0A.
    request.AddField("a\"b\r\nX-Injected: 1", "v");
    request.AddFile(path, "file", "прайс \"новый\".xls");
    const QByteArray bodyBefore = request.Body();
    EXPECT_THROW(request.AddFile(dir.filePath("missing.bin"), "file", "x"), EFOpenError);
    EXPECT_EQ(request.Body(), bodyBefore) << "a failed AddFile leaves the body as it was";

    ASSERT_TRUE(request.Execute());
    ASSERT_TRUE(server.waitForRequests(1));
    const QByteArray b = request.Boundary();
    // The file content goes out unchanged, with one CRLF between it and the closing delimiter.
    // That CRLF belongs to the delimiter, not to the file.
    const QByteArray expected =
        TextPart(b, "a%22b%0D%0AX-Injected: 1", "v") + "--" + b + "\r\n"
        "Content-Disposition: form-data; name=\"file\"; filename=\"прайс %22новый%22.xls\"\r\n"
        "Content-Type: Application/octet-string\r\n\r\n" + QByteArray("\x00\x01\r\n--Kov\xff", 9)
        + "\r\n--" + b + "--\r\n";
    const auto sent = server.requests().at(0);
    EXPECT_EQ(sent.body, expected);
    // Adding a file after a text field must not leave an earlier closing delimiter in the middle,
    // as a receiver would stop reading there.
    EXPECT_EQ(sent.body.count("--" + b + "--"), 1);
    EXPECT_TRUE(sent.header("X-Injected").isEmpty());
    EXPECT_EQ(request.GetResultText(), "404: Not Found");
}

TEST(HttpRequest, StatusesOtherThan200GiveStatusAndReasonAndAreNotFollowed)
{
    struct Case {
        ScriptedReply reply;
        int status;
        QString text;
    };
    ScriptedReply moved = ScriptedReply::Status(302, "Found");
    // A real Location header is needed here, since without one there would be nothing to follow
    // and the check would prove nothing.
    moved.headers.append(qMakePair(QByteArray("Location"), QByteArray("/elsewhere")));
    const Case cases[] = {
        {ScriptedReply::Ok("тело ответа"), 200, QString::fromUtf8("тело ответа")},
        {ScriptedReply::Status(404, "Not Found"), 404, "404: Not Found"},
        {moved, 302, "302: Found"},
        {ScriptedReply::Status(500, "Internal Server Error"), 500, "500: Internal Server Error"},
    };
    for (const Case& c : cases) {
        // Each case gets its own server, so the unused second reply cannot answer the next case's
        // request.
        LocalHttpServer server;
        server.enqueue(c.reply);
        // A followed redirect would be answered by this one, within Execute.
        server.enqueue(ScriptedReply::Ok("после перехода"));
        THTTPRequest request("GET");
        request.SetURL(server.url("/start"));
        // Execute reports that an answer arrived, not that it was a good one: 404 and 500 return
        // true as well, and callers must look at the status.
        EXPECT_TRUE(request.Execute()) << c.status;
        EXPECT_EQ(request.GetStatusCode(), c.status);
        EXPECT_EQ(request.GetResultText(), c.text);
        EXPECT_EQ(server.requests().size(), 1) << "no redirect is followed";
        const auto sent = server.requests().at(0);
        // A GET without fields carries neither Content-Type nor Content-Length; the exact
        // comparison would show either.
        EXPECT_EQ(HeadOf(sent), "GET /start HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port())
                                    + "\r\nUser-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64)\r\n\r\n");
    }
}

TEST(HttpRequest, UrlIsPercentEncodedAsStoredAndSent)
{
    struct Case {
        QString given;
        QByteArray encoded;
    };
    // A percent sign is itself encoded, so "%20" becomes "%2520" and decoding brings back "%20"
    // rather than a space. Non-ASCII letters are encoded per UTF-8 byte: "ё" gives %D1%91. The
    // characters ~!*()' and the query separators stay as they are.
    const Case cases[] = {
        {"http://h/a b", "http://h/a%20b"},
        {"http://h/%20", "http://h/%2520"},
        {"http://h/\"<>[\\]^`{|}", "http://h/%22%3C%3E%5B%5C%5D%5E%60%7B%7C%7D"},
        {"http://h/?a=1&b=~!*()'", "http://h/?a=1&b=~!*()'"},
        {QString::fromUtf8("http://h/ё\x7f"), "http://h/%D1%91%7F"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeUrl(c.given), c.encoded) << c.given.toStdString();
        EXPECT_EQ(DecodeUrl(c.encoded), c.given);
    }

    LocalHttpServer server;
    server.enqueue(ScriptedReply::Ok("ok"));
    THTTPRequest request("GET");
    request.SetURL(server.url(QString::fromUtf8("/каталог/товар 1?имя=да")));
    // The getter hands back the readable form although the encoded one is sent.
    EXPECT_EQ(request.GetURL(), server.url(QString::fromUtf8("/каталог/товар 1?имя=да")));
    ASSERT_TRUE(request.Execute());
    ASSERT_TRUE(server.waitForRequests(1));
    // In "%201" the space is %20 and the 1 is the digit from "товар 1". Path and query are encoded
    // alike, while "?" and "=" keep their meaning.
    EXPECT_EQ(server.requests().at(0).target,
              "/%D0%BA%D0%B0%D1%82%D0%B0%D0%BB%D0%BE%D0%B3/%D1%82%D0%BE%D0%B2%D0%B0%D1%80%201"
              "?%D0%B8%D0%BC%D1%8F=%D0%B4%D0%B0");
}

// Restores the process's locale (a scheduled run may have none but C).
struct LocaleRestore {
    // The name is copied into a string before the second call, because a later setlocale may
    // overwrite the buffer the first one returned.
    explicit LocaleRestore(const char* locale) : saved(std::setlocale(LC_ALL, nullptr)) { std::setlocale(LC_ALL, locale); }
    ~LocaleRestore() { std::setlocale(LC_ALL, saved.c_str()); }
    std::string saved;
};

TEST(HttpRequest, ProxyCarriesCyrillicDomainAsInternationalName)
{
    ProxyOff restore;
    LocalHttpServer proxy;
    // The same address is run under both locales to show that the conversion of the domain does
    // not depend on the locale. The last case adds a capital letter, which is lower-cased before
    // encoding, and a port, which must survive in both target and Host.
    struct Case {
        const char* locale;
        QString url;
        QByteArray target, host;
    } cases[] = {
        {"C.UTF-8", QString::fromUtf8("http://пример.рф/путь"), "http://xn--e1afmkfd.xn--p1ai/%D0%BF%D1%83%D1%82%D1%8C",
         "xn--e1afmkfd.xn--p1ai"},
        {"C", QString::fromUtf8("http://пример.рф/путь"), "http://xn--e1afmkfd.xn--p1ai/%D0%BF%D1%83%D1%82%D1%8C",
         "xn--e1afmkfd.xn--p1ai"},
        {"C", QString::fromUtf8("http://Магазин.рф:8080/"), "http://xn--80aairftm.xn--p1ai:8080/",
         "xn--80aairftm.xn--p1ai:8080"},
    };
    SetHTTPProxy(true, "127.0.0.1", QString::number(proxy.port()), "user", "pw");
    int served = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        SCOPED_TRACE(c.url.toStdString());
        LocaleRestore locale(c.locale);
        proxy.enqueue(ScriptedReply::Ok("через прокси"));
        THTTPRequest request("GET");
        request.SetURL(c.url);
        ASSERT_TRUE(request.Execute()) << request.GetResultText().toStdString();
        // The proxy lives through the whole loop, so requests add up: in the second case served
        // becomes 2 and the request just sent is at index 1.
        ASSERT_TRUE(proxy.waitForRequests(++served));
        const auto sent = proxy.requests().at(served - 1);
        // A proxy gets the full address, scheme and host included, in the request line instead of
        // the path alone.
        EXPECT_EQ(sent.target, c.target);
        EXPECT_EQ(sent.header("Host"), c.host);
        EXPECT_EQ(sent.header("Proxy-Authorization"), "Basic " + QByteArray("user:pw").toBase64());
        EXPECT_EQ(request.GetResultText(), QString::fromUtf8("через прокси"));
    }

    // A request made after the proxy is switched off goes straight to the server.
    SetHTTPProxy(false, {}, {}, {}, {});
    LocalHttpServer direct;
    direct.enqueue(ScriptedReply::Ok("напрямую"));
    THTTPRequest second("GET");
    second.SetURL(direct.url("/"));
    ASSERT_TRUE(second.Execute());
    EXPECT_EQ(second.GetResultText(), QString::fromUtf8("напрямую"));
    // An unchanged count shows that the last request did not pass through the proxy, which is
    // still listening and would have recorded it.
    EXPECT_EQ(proxy.requests().size(), served);
}

TEST(HttpRequest, SilentServerEndsAtTheSetTimeoutAndRefusedConnectionFails)
{
    LocalHttpServer server;
    ScriptedReply silent;
    silent.silent = true;
    server.enqueue(silent);
    THTTPRequest request("GET");
    EXPECT_EQ(request.Timeout(), 90000);
    request.SetTimeout(1000);
    request.SetURL(server.url("/slow"));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(request.DownloadToFile(QDir::temp().filePath("kv-never-written.bin")));
    const qint64 elapsed = clock.elapsed();
    // The lower limit sits a little under the 1000 ms set, leaving room for timer inaccuracy; the
    // upper one is generous for slow machines yet far from the default.
    EXPECT_GE(elapsed, 900);
    EXPECT_LT(elapsed, 30000) << "the set time-out, not the default 90 s, ends the wait";
    EXPECT_EQ(request.GetStatusCode(), 0);
    // Status 0 means that no HTTP answer came, and the text then keeps the usual "status: reason"
    // form with 0 in front.
    EXPECT_TRUE(request.GetResultText().startsWith("0: ")) << request.GetResultText().toStdString();
    EXPECT_FALSE(QFile::exists(QDir::temp().filePath("kv-never-written.bin")));

    quint16 closedPort;
    {
        LocalHttpServer gone;
        // Taking the port of a server that is then destroyed gives an address where nothing
        // listens, so the connection is refused at once instead of timing out.
        closedPort = gone.port();
    }
    THTTPRequest refused("POST");
    refused.SetURL(QString("http://127.0.0.1:%1/").arg(closedPort));
    refused.AddField("a", "b");
    EXPECT_FALSE(refused.Execute());
    EXPECT_EQ(refused.GetStatusCode(), 0);
    // A failed run empties the body just as a successful one does, so fields must be added again
    // before a retry.
    EXPECT_TRUE(refused.Body().isEmpty());
}

// Why a request brought no answer is said in the user's words, one sentence per kind of failure;
// the library's own text is kept apart for the error log. An answer of 200 has no failure.
TEST(HttpRequest, FailuresAreSaidInWordsAndTheLibrarysTextKeptApart)
{
    LocalHttpServer server;
    ScriptedReply silent;
    silent.silent = true;
    // Replies are chosen by target instead of from a queue, so the order of the cases below does
    // not matter to this server.
    server.setHandler([silent](const kvtest::RecordedRequest& r) {
        if (r.target.startsWith("/silent"))
            return silent;
        if (r.target.startsWith("/broken"))
            return ScriptedReply::Status(503, "Service Unavailable");
        return ScriptedReply::Ok("ok");
    });
    quint16 closedPort;
    {
        LocalHttpServer gone;
        closedPort = gone.port();
    }
    // A server that answers in plain text whatever comes, as one that speaks no TLS does to a
    // handshake.
    const int plain = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which lets the system pick a free one; getsockname then writes it back
    // into address for the TLS case's URL.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(plain, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(plain, 1), 0);
    ASSERT_EQ(::getsockname(plain, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Accepts a single connection and ends. The join further down waits for that, so one case has
    // to connect to this port, and the loop between uses EXPECT alone: an early return would
    // destroy a joinable thread and terminate the program.
    std::thread plainServer([plain] {
        const int client = ::accept(plain, nullptr, nullptr);
        if (client < 0)
            return;
        const char answer[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        // The length leaves out the literal's terminating zero. The result is ignored since the
        // client may already have hung up.
        [[maybe_unused]] const auto sent = ::write(client, answer, sizeof answer - 1);
        ::close(client);
    });
    const struct {
        const char* name;
        QString url;
        QString words;  // empty: no failure
    } cases[] = {
        {"answered", server.url("/ok"), QString()},
        {"refused", QString("http://127.0.0.1:%1/").arg(closedPort),
         "Сайт не принимает соединение: адрес недоступен или программа сайта не запущена."},
        {"time-out", server.url("/silent"), "Сайт не ответил за отведённое время."},
        {"name not found", "http://nonexistent.invalid/", "Имя сайта не найдено: проверьте адрес сайта и подключение к интернету."},
        {"TLS to a plain server", QString("https://127.0.0.1:%1/").arg(ntohs(address.sin_port)),
         "Защищённое соединение с сайтом не установлено: сертификат сайта не принят или шифрование не согласовано."},
        {"HTTP status", server.url("/broken"), "Сайт ответил кодом 503 (сайт временно недоступен)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        THTTPRequest request("POST");
        request.SetTimeout(1000);
        request.SetURL(c.url);
        request.AddField("a", "b");
        request.Execute();
        EXPECT_EQ(request.FailureText(), c.words);
        const bool transport = request.GetStatusCode() == 0;
        // The library's text is expected exactly when no answer came: a refused connection has
        // status 0 and some text, while 503 has words for the user but an empty library text.
        EXPECT_EQ(request.LibraryText().isEmpty(), !transport || c.words.isEmpty()) << request.LibraryText().toStdString();
        EXPECT_FALSE(request.Aborted());
    }
    plainServer.join();
    ::close(plain);

    // Cancelled before it went, nothing is sent at all.
    THTTPRequest cancelled("POST");
    cancelled.SetCancelCheck([] { return true; });
    cancelled.SetURL(server.url("/ok"));
    cancelled.AddField("a", "b");
    // The earlier cases have already reached this server, so the check compares with the count up
    // to here instead of with zero.
    const int before = server.requests().size();
    EXPECT_FALSE(cancelled.Execute());
    EXPECT_TRUE(cancelled.Aborted());
    EXPECT_EQ(server.requests().size(), before);
}

TEST(HttpRequest, DownloadWritesFileOnlyForNonEmpty200)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("picture.jpg");
    LocalHttpServer server;
    const QByteArray picture(70000, 'x');
    server.enqueue(ScriptedReply::Ok(picture, "image/jpeg"));
    server.enqueue(ScriptedReply::Ok(""));
    server.enqueue(ScriptedReply::Status(404, "Not Found"));

    THTTPRequest request("GET");
    request.SetURL(server.url("/p.jpg"));
    // Starting at -1 lets a first report at position 0 pass the check for non-decreasing
    // positions.
    qint64 lastPosition = -1, lastMaximum = -1;
    int calls = 0;
    // The locals are captured by reference and lastPosition ends at 70000, so the handler is taken
    // off before the next download, whose positions would start again from the beginning.
    request.SetProgressHandler([&](THTTPRequest* sender, int code, qint64 position, qint64 maximum) {
        EXPECT_EQ(sender, &request);
        EXPECT_EQ(code, 997);
        EXPECT_GE(position, lastPosition);
        lastPosition = position;
        lastMaximum = maximum;
        ++calls;
    });
    ASSERT_TRUE(request.DownloadToFile(target));
    // A download puts status and reason in the result text, where a successful Execute gives the
    // decoded body.
    EXPECT_EQ(request.GetResultText(), "200: OK");
    EXPECT_EQ(request.GetResponseSize(), picture.size());
    EXPECT_GT(calls, 0);
    EXPECT_EQ(lastPosition, picture.size());
    EXPECT_EQ(lastMaximum, picture.size());
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), picture);
    f.close();

    // An empty 200 and a 404 leave the file from before untouched.
    request.SetProgressHandler(nullptr);
    // Replies are used up in the order queued: this call gets the empty 200, the next one the 404.
    EXPECT_FALSE(request.DownloadToFile(target));
    EXPECT_EQ(request.GetResultText(), "200: OK");
    EXPECT_FALSE(request.DownloadToFile(target));
    EXPECT_EQ(request.GetResultText(), "404: Not Found");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), picture);

    server.enqueue(ScriptedReply::Ok(""));
    EXPECT_FALSE(request.DownloadToFile(dir.filePath("empty.jpg")));
    EXPECT_FALSE(QFile::exists(dir.filePath("empty.jpg")));
    // Hidden files are listed too, so a temporary file left behind by any of the four downloads
    // would show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"picture.jpg"});
}

TEST(HttpRequest, ThreadCallsBackInUserInterfaceThreadAndFreesItself)
{
    LocalHttpServer server;
    server.enqueue(ScriptedReply::Ok("курс"));
    auto* request = new THTTPRequest("POST");
    request->SetURL(server.url("/rates"));
    request->AddField("task", "rates");
    request->SetUserValue("метка");
    bool called = false;
    QThread* calledIn = nullptr;
    QString text, tag;
    // Neither the request nor the thread object is deleted by the test. The callback writes to
    // locals by reference, so the wait below must see it before they go out of scope.
    new THTTPRequestThread(
        request,
        [&](THTTPRequestThread* sender, THTTPRequest* r) {
            called = true;
            calledIn = QThread::currentThread();
            EXPECT_EQ(sender->Request(), r);
            text = r->GetResultText();
            tag = r->GetUserValue();
        },
        30);
    // qWaitFor keeps the event loop running, which the callback needs to reach this thread; a
    // plain blocking wait would hold it up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return called; }, 10000));
    EXPECT_EQ(calledIn, QCoreApplication::instance()->thread());
    EXPECT_EQ(text, QString::fromUtf8("курс"));
    EXPECT_EQ(tag, QString::fromUtf8("метка"));
    // Waited for separately, as the thread may still be listed as running when its callback has
    // already been made.
    EXPECT_TRUE(QTest::qWaitFor([] { return THTTPRequestThread::Running().isEmpty(); }, 5000));

    // A thread told to stop breaks its transfer off and never calls back.
    ScriptedReply slow = ScriptedReply::Ok("late");
    slow.delayMs = 3000;
    server.enqueue(slow);
    auto* second = new THTTPRequest("GET");
    second->SetURL(server.url("/slow"));
    bool secondCalled = false;
    auto* thread = new THTTPRequestThread(second, [&](THTTPRequestThread*, THTTPRequest*) { secondCalled = true; });
    // Waits until the request has reached the server, the second one it sees, so that the stop
    // hits a transfer under way and not one that has yet to begin.
    ASSERT_TRUE(server.waitForRequests(2));
    kv::StopAllThreadCommands();   // what shut-down does
    (void)thread;
    EXPECT_TRUE(QTest::qWaitFor([] { return THTTPRequestThread::Running().isEmpty(); }, 5000));
    EXPECT_FALSE(secondCalled);
}

TEST(HttpRequest, JoinUrl)
{
    struct Case {
        QString base, path, joined;
    };
    // One slash is put in when neither side has one, but two are not merged into one, hence
    // "//index.php". If either side is empty the result is empty, so a missing base cannot produce
    // a relative address.
    const Case cases[] = {
        {"http://shop.ru/", "index.php", "http://shop.ru/index.php"},
        {"http://shop.ru", "index.php", "http://shop.ru/index.php"},
        {"http://shop.ru", "/index.php", "http://shop.ru/index.php"},
        {"http://shop.ru/", "/index.php", "http://shop.ru//index.php"},
        {QString::fromUtf8("http://магазин.рф/"), "index.php", QString::fromUtf8("http://магазин.рф/index.php")},
        {"", "index.php", ""},
        {"http://shop.ru", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JoinUrl(c.base, c.path), c.joined) << c.base.toStdString() << " + " << c.path.toStdString();
}

TEST(HttpRequest, ClearForgetsBodyAndResultButKeepsBoundary)
{
    LocalHttpServer server;
    THTTPRequest request("POST");
    const QByteArray boundary = request.Boundary();
    request.SetURL(server.url("/x"));
    ASSERT_TRUE(request.Execute());
    EXPECT_EQ(request.GetStatusCode(), 404);
    // Added after the run because Execute empties the body; without this field Clear would have no
    // body to forget.
    request.AddField("a", "1");
    request.Clear();
    EXPECT_EQ(request.GetStatusCode(), 0);
    EXPECT_TRUE(request.GetResultText().isEmpty());
    EXPECT_TRUE(request.Body().isEmpty());
    EXPECT_EQ(request.Boundary(), boundary);
    EXPECT_EQ(request.GetCharset(), "UTF8");
}
