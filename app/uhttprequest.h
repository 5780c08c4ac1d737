#pragma once

// The program's one HTTP client: multipart/form-data requests, plain GETs and downloads to a
// file, over libcurl. A request object belongs to one thread at a time.

#include <QByteArray>
#include <QString>

#include "app/threadcommand.h"

#include <atomic>
#include <functional>
#include <stdexcept>

class THTTPRequest;

// Raised by AddFile when the file cannot be opened.
class EFOpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reported by DownloadToFile while bytes move: code 997, running byte count, announced size
// (0 until the server has told it). Runs in the thread that runs the request.
using THTTPProgressHandler =
    std::function<void(THTTPRequest* sender, int code, qint64 position, qint64 maximum)>;

class THTTPRequest {
public:
    static constexpr int kDefaultTimeoutMs = 90000;
    static constexpr int kProgressCode = 997;
    static const char* const kUserAgent;

    explicit THTTPRequest(const QString& method);
    ~THTTPRequest();
    THTTPRequest(const THTTPRequest&) = delete;
    THTTPRequest& operator=(const THTTPRequest&) = delete;

    // The address is kept percent-encoded (see EncodeUrl); GetURL gives it back decoded.
    void SetURL(const QString& url);
    QString GetURL() const;
    QByteArray EncodedURL() const { return m_url; }

    void SetCharset(const QString& charset) { m_charset = charset; }
    QString GetCharset() const { return m_charset; }
    void SetUserValue(const QString& value) { m_userValue = value; }
    QString GetUserValue() const { return m_userValue; }
    int Timeout() const { return m_timeoutMs; }
    void SetTimeout(int ms) { m_timeoutMs = ms; }
    QString Method() const { return m_method; }
    QByteArray Boundary() const { return m_boundary; }

    void AddField(const QString& name, const QString& value);
    // Throws EFOpenError when `path` cannot be read; the body then stays as it was.
    void AddFile(const QString& path, const QString& fieldName, const QString& fileName);
    // The body as it would be sent now, closing delimiter included.
    QByteArray Body() const;

    // True when the exchange with the server took place, whatever the status.
    bool Execute();
    // True only when a non-empty body came with status 200 and was stored in `fileName`;
    // an existing file is replaced only then.
    bool DownloadToFile(const QString& fileName);

    int GetStatusCode() const { return m_statusCode; }
    QString GetResultText() const { return m_resultText; }
    // Why the last run brought no answer of status 200, in the user's words (empty after one
    // that did): the transport's failure (refused, time-out, name not found, TLS) or the
    // status the server answered. The transport library's own text is LibraryText().
    QString FailureText() const;
    QString LibraryText() const { return m_libraryText; }
    // The last run was broken off by Abort or the cancel check before its answer.
    bool Aborted() const { return m_aborted; }
    // The last run's request may have reached the server although no answer came: broken off,
    // out of time, or the connection lost while it waited.
    bool AnswerLost() const;
    int GetResponseSize() const { return m_responseSize; }

    void SetProgressHandler(THTTPProgressHandler handler) { m_progress = std::move(handler); }
    // Stops a running transfer from another thread at once (its connections are shut down);
    // this run and later ones fail until Clear.
    void Abort();
    // Asked while bytes move (in the running thread); answering true breaks the transfer off.
    void SetCancelCheck(std::function<bool()> check) { m_cancelCheck = std::move(check); }

    void Clear();

    struct Impl;

private:
    bool Perform(bool toFile, const QString& fileName);

    QString m_method;
    QByteArray m_url;
    QString m_charset = QStringLiteral("UTF8");
    QString m_userValue;
    QByteArray m_boundary;
    QByteArray m_body;         // the parts added so far, without the closing delimiter
    int m_timeoutMs = kDefaultTimeoutMs;
    QString m_resultText;
    QString m_libraryText;
    int m_transportFailure = 0;
    bool m_aborted = false;   // the library's code of the last transport failure, 0 none
    QString m_reason;             // the server's reason phrase of the last answer
    int m_statusCode = 0;
    int m_responseSize = 0;
    THTTPProgressHandler m_progress;
    std::atomic<bool> m_abort{false};
    std::function<bool()> m_cancelCheck;
    Impl* d;
};

// Runs one request in its own thread and hands it to `handler` in the user-interface thread.
// The thread and the request are freed after the handler has run; the caller keeps no
// reference. A thread asked to stop (Terminate, or the shut-down's stop of all workers) breaks
// its transfer off and skips the handler.
class THTTPRequestThread : public kv::TThreadCommand {
public:
    using Handler = std::function<void(THTTPRequestThread* sender, THTTPRequest* request)>;

    THTTPRequestThread(THTTPRequest* request, Handler handler, int delayMs = 0);
    ~THTTPRequestThread() override;

    THTTPRequest* Request() const { return m_request; }
    // The request threads alive now (guarded).
    static QList<THTTPRequestThread*> Running();

protected:
    void Execute() override;

private:
    THTTPRequest* m_request;
    Handler m_handler;
    int m_delayMs;
};

// The proxy every later request uses (off until set).
void SetHTTPProxy(bool enabled, const QString& host, const QString& port, const QString& user,
                  const QString& password);

QString JoinUrl(const QString& base, const QString& path);

// The words of a transport failure (the library's code) or, for code 0, of an answer with
// `status` other than 200 (`reason` its phrase).
QString HTTPFailureText(int transportFailure, int status, const QString& reason);
// What an HTTP status means, in the user's words.
QString HTTPStatusMeaning(int status);

// Percent-encodes control bytes, bytes 0x7F-0xFF and " % < > [ \ ] ^ ` { | } (upper-case hex).
QByteArray EncodeUrl(const QString& url);
QString DecodeUrl(const QByteArray& encoded);
