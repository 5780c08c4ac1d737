/*
 * Runs a scripted HTTP server for tests, split between the caller's thread and a server thread
 * that owns the sockets. Bytes from a client gather in a buffer per connection until TakeRequest
 * can cut a whole request off its front. The Worker then records the request, picks its reply and
 * sends it from a timer. Both threads meet only in State, whose mutex guards the script and the
 * recorded requests. Replies should be set up before the client sends, as the choice is made when
 * the request is complete.
 */
#include "tests/support/httpserver.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <stdexcept>

namespace kvtest {

// Held by the server object and the Worker through a shared pointer. Apart from the mutex itself,
// the members are touched only with `mutex` locked; `arrived` is woken after each recorded
// request.
struct LocalHttpServer::State {
    mutable QMutex mutex;
    mutable QWaitCondition arrived;
    std::deque<ScriptedReply> queue;
    ScriptedReply fallback = ScriptedReply::Status(404, "Not Found");
    QList<RecordedRequest> requests;
    RequestHandler handler;
};

ScriptedReply ScriptedReply::Ok(const QByteArray& body, const QByteArray& contentType)
{
    ScriptedReply r;
    r.body = body;
    r.headers.append({"Content-Type", contentType});
    return r;
}

ScriptedReply ScriptedReply::Status(int status, const QByteArray& reason)
{
    ScriptedReply r;
    r.status = status;
    r.reason = reason;
    return r;
}

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

namespace {

// Parses as much of `buf` as makes one whole request. Returns false while more bytes are needed.
bool TakeRequest(QByteArray& buf, RecordedRequest& req, bool& expectContinueSent, QTcpSocket* socket)
{
    // Parsing starts over from the head on every call, so `buf` and `req` stay untouched until the
    // request is whole.
    const int headEnd = buf.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    const QList<QByteArray> lines = buf.left(headEnd).split('\n');
    RecordedRequest r;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    r.method = first.value(0);
    r.target = first.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    const int bodyStart = headEnd + 4;
    // The client may hold its body back until this interim answer comes. The flag outlives the
    // call because the same head is parsed again with each new read, and it is cleared once the
    // request is complete.
    if (r.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0 && !expectContinueSent) {
        socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        expectContinueSent = true;
    }
    int consumed = 0;
    if (r.header("Transfer-Encoding").compare("chunked", Qt::CaseInsensitive) == 0) {
        int pos = bodyStart;
        QByteArray body;
        for (;;) {
            const int lineEnd = buf.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return false;
            bool ok = false;
            // The size is hexadecimal and anything after ";" is dropped. With
            // "5\r\nhello\r\n0\r\n\r\n" at offset 0, lineEnd is 1, the data starts at 3 and the
            // next size line at 10; there lineEnd is 11 and consumed becomes 15.
            const int size = buf.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toInt(&ok, 16);
            if (!ok)
                return false;
            if (buf.size() < lineEnd + 2 + size + 2)
                return false;
            if (size == 0) {
                consumed = lineEnd + 4;
                break;
            }
            body += buf.mid(lineEnd + 2, size);
            pos = lineEnd + 2 + size + 2;
        }
        r.body = body;
    } else {
        // Without a Content-Length this gives 0, so the request ends with its head.
        const int length = r.header("Content-Length").toInt();
        if (buf.size() < bodyStart + length)
            return false;
        r.body = buf.mid(bodyStart, length);
        consumed = bodyStart + length;
    }
    r.raw = buf.left(consumed);
    buf.remove(0, consumed);
    expectContinueSent = false;
    req = r;
    return true;
}

class Worker : public QObject {
public:
    Worker(std::shared_ptr<LocalHttpServer::State> state) : m_state(std::move(state)) {}

    quint16 listen()
    {
        // Created here rather than in the constructor, because listen() runs in the server thread
        // and the socket objects must belong to it.
        m_server = new QTcpServer(this);
        // Port 0 lets the system pick a free port; a returned 0 means that listening failed.
        if (!m_server->listen(QHostAddress::LocalHost, 0))
            return 0;
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server->nextPendingConnection())
                serve(s);
        });
        return m_server->serverPort();
    }

private:
    void serve(QTcpSocket* socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        auto continued = std::make_shared<bool>(false);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [=, this] {
            buffer->append(socket->readAll());
            RecordedRequest req;
            // One read can bring several requests, or only part of one; what is left over stays in
            // the buffer for the next read.
            while (TakeRequest(*buffer, req, *continued, socket)) {
                ScriptedReply reply;
                {
                    QMutexLocker lock(&m_state->mutex);
                    m_state->requests.append(req);
                    if (!m_state->queue.empty()) {
                        reply = m_state->queue.front();
                        m_state->queue.pop_front();
                    } else if (m_state->handler) {
                        // The handler runs with the mutex held, so it must not call the server's
                        // locking methods, such as requests() or enqueue(): the mutex is not
                        // recursive.
                        reply = m_state->handler(req);
                    } else {
                        reply = m_state->fallback;
                    }
                    m_state->arrived.wakeAll();
                }
                if (reply.silent)
                    continue;
                // The client may disconnect during the delay and the socket be deleted; the timer
                // belongs to the Worker and still fires, so it checks the guard first.
                QPointer<QTcpSocket> guard(socket);
                QTimer::singleShot(reply.delayMs, this, [guard, reply] {
                    if (!guard)
                        return;
                    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
                                     + reply.reason + "\r\n";
                    bool hasLength = false;
                    for (const auto& h : reply.headers) {
                        hasLength |= h.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
                        out += h.first + ": " + h.second + "\r\n";
                    }
                    if (!hasLength)
                        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
                    out += "\r\n";
                    if (!reply.trickleUntil) {
                        guard->write(out + reply.body);
                        return;
                    }
                    guard->write(out);
                    Trickle(guard, reply, 0);
                });
            }
        });
    }

    // The body from `sent` on: a byte now and the next a pace later while the reply is held, the
    // rest at once when it is let go (the last byte only then).
    static void Trickle(const QPointer<QTcpSocket>& socket, const ScriptedReply& reply, qsizetype sent)
    {
        if (!socket)
            return;
        // With the body "hello" held, "hell" goes out byte by byte, then the flag is polled at the
        // same pace and "o" follows once it is set. If it is set when `sent` is 2, "llo" goes out
        // at once.
        if (*reply.trickleUntil || sent + 1 >= reply.body.size()) {
            if (*reply.trickleUntil)
                socket->write(reply.body.mid(sent));
            else
                QTimer::singleShot(reply.trickleMs, socket, [socket, reply, sent] { Trickle(socket, reply, sent); });
            return;
        }
        socket->write(reply.body.mid(sent, 1));
        QTimer::singleShot(reply.trickleMs, socket, [socket, reply, sent] { Trickle(socket, reply, sent + 1); });
    }

    std::shared_ptr<LocalHttpServer::State> m_state;
    QTcpServer* m_server = nullptr;
};

} // namespace

LocalHttpServer::LocalHttpServer() : m_state(std::make_shared<State>())
{
    m_thread = new QThread;
    auto* worker = new Worker(m_state);
    worker->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);
    m_thread->start();
    // Blocks until listen() has returned in the server thread, so m_port is set before it is
    // tested and the captured references stay valid.
    QMetaObject::invokeMethod(worker, [&] { m_port = worker->listen(); },
                              Qt::BlockingQueuedConnection);
    if (m_port == 0)
        throw std::runtime_error("the local HTTP server cannot listen on 127.0.0.1");
}

LocalHttpServer::~LocalHttpServer()
{
    // The thread must have ended before its object is deleted; its finished signal disposes of the
    // Worker, and with it the listening server.
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

QString LocalHttpServer::url(const QString& pathAndQuery) const
{
    // The path is put in last, so percent escapes in it are not taken for place markers.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery);
}

void LocalHttpServer::enqueue(const ScriptedReply& reply)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->queue.push_back(reply);
}

void LocalHttpServer::setDefaultReply(const ScriptedReply& reply)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->fallback = reply;
}

void LocalHttpServer::setHandler(RequestHandler handler)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->handler = std::move(handler);
}

QList<RecordedRequest> LocalHttpServer::requests() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->requests;
}

// `count` is the total since the server started, not since this call. Waiting releases the mutex
// so that the Worker can record, and the fixed deadline keeps repeated wake-ups from extending the
// timeout.
bool LocalHttpServer::waitForRequests(int count, int timeoutMs) const
{
    QMutexLocker lock(&m_state->mutex);
    QDeadlineTimer deadline(timeoutMs);
    while (m_state->requests.size() < count)
        if (!m_state->arrived.wait(&m_state->mutex, deadline))
            return m_state->requests.size() >= count;
    return true;
}

} // namespace kvtest
