#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

class QThread;

namespace kvtest {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// What the server answers to one request.
struct ScriptedReply {
    int status = 200;
    QByteArray reason = "OK";
    HeaderList headers;          // Content-Length is added unless given
    QByteArray body;
    int delayMs = 0;             // wait before answering
    bool silent = false;         // never answer (the client must time out)
    // Set: a slow site. The head goes out at once, the body a byte each `trickleMs` (so that a
    // client's bound on a stalled transfer never runs out) until the flag turns true, then the
    // rest of it at once.
    std::shared_ptr<std::atomic<bool>> trickleUntil;
    int trickleMs = 250;

    static ScriptedReply Ok(const QByteArray& body, const QByteArray& contentType = "text/html");
    static ScriptedReply Status(int status, const QByteArray& reason);
};

// One request as it arrived, byte for byte.
struct RecordedRequest {
    QByteArray raw;              // request line, headers and body as sent
    QByteArray method;
    QByteArray target;           // path and query, still percent-encoded
    HeaderList headers;
    QByteArray body;             // de-chunked when sent chunked

    QByteArray header(const QByteArray& name) const;  // case-insensitive, first match
};

// Answers a request from the test's own state (a shop site's script). Runs in the server's
// thread, one request at a time.
using RequestHandler = std::function<ScriptedReply(const RecordedRequest& request)>;

// A real HTTP/1.1 server on 127.0.0.1 in its own thread, standing in for the shop site or
// the rate feed. Replies are played in the order queued; when none is left, the handler (when
// set) answers, else the default reply. Clients may block the test's thread freely.
class LocalHttpServer {
public:
    LocalHttpServer();
    ~LocalHttpServer();

    quint16 port() const { return m_port; }
    QString url(const QString& pathAndQuery = QStringLiteral("/")) const;

    void enqueue(const ScriptedReply& reply);
    void setDefaultReply(const ScriptedReply& reply);
    void setHandler(RequestHandler handler);

    QList<RecordedRequest> requests() const;
    bool waitForRequests(int count, int timeoutMs = 5000) const;

    // Internal: used by the server thread.
    struct State;

private:
    std::shared_ptr<State> m_state;
    QThread* m_thread = nullptr;
    quint16 m_port = 0;
};

} // namespace kvtest
