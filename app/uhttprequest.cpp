/*
 * Sends multipart or plain HTTP requests over libcurl, synchronously or on a worker thread, and
 * turns failures into Russian messages. Parts collect in a body that the next run consumes; the
 * run copies the shared proxy setting, lets curl call back into the private Impl, then reads
 * status, reason and data from there. Cookies and curl's handle last from run to run, so one
 * request object can carry a session. A thread object owns its request, runs it, and hands it to a
 * handler queued to the application's thread, where both are then deleted. The proxy setting and
 * the list of threads are process-wide and guarded by mutexes.
 */
#include "app/uhttprequest.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QUrl>
#include <QRandomGenerator>
#include <QSaveFile>

#include <curl/curl.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>
#include <mutex>

const char* const THTTPRequest::kUserAgent = "Mozilla/5.0 (Windows NT 6.1; WOW64)";

namespace {

// The mutex guards the five values together, so a reader sees one complete setting and not a new
// host with an old password.
struct ProxySetting {
    QMutex mutex;
    bool enabled = false;
    QString host, port, user, password;
};

// A function-local static is built on first use, so it does not depend on the initialisation order
// of other globals.
ProxySetting& Proxy()
{
    static ProxySetting proxy;
    return proxy;
}

// The constructor calls this before curl_easy_init. The once flag lets requests be constructed in
// several threads at the same time: one does the set-up and the others wait for it.
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A name inside a part header: a quote or a line break would end the header early, so they
// travel percent-encoded the way browsers send them.
QByteArray HeaderSafe(const QString& text)
{
    QByteArray out = text.toUtf8();
    // Example: a"b becomes a%22b. A percent sign already in the name is left alone, so this form
    // cannot be reversed exactly.
    out.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return out;
}

// Takes an unsigned byte on purpose: bytes of a multi-byte UTF-8 character are 0x80 or higher and
// must fall under the upper test. URL delimiters such as / ? # & = pass unchanged, so the
// structure of the address survives EncodeUrl.
bool NeedsEncoding(unsigned char c)
{
    if (c <= 0x20 || c >= 0x7F)
        return true;
    switch (c) {
    case '"': case '%': case '<': case '>': case '[': case '\\': case ']': case '^': case '`':
    case '{': case '|': case '}':
        return true;
    default:
        return false;
    }
}

// What curl gets: the stored address with its host in the ASCII form of international
// domain names. The conversion is done here, not by curl, whose conversion reads the text in
// the process's locale and fails for a Cyrillic name under the C locale of a scheduled run.
QByteArray AddressToSend(const QByteArray& encoded)
{
    const int scheme = encoded.indexOf("://");
    if (scheme < 0)
        return encoded;
    const int start = scheme + 3;
    int end = encoded.size();
    // The host part ends at whichever of the three comes first; a query may follow the host
    // directly, without a slash.
    for (const char stop : {'/', '?', '#'}) {
        const int at = encoded.indexOf(stop, start);
        if (at >= 0 && at < end)
            end = at;
    }
    // user:password@host:port; the user part stays as stored.
    const int hostStart = std::max(start, int(encoded.lastIndexOf('@', end - 1)) + 1);
    int hostEnd = end;
    if (hostStart < end && encoded.at(hostStart) != '[') {   // an IPv6 address has colons of its own
        const int colon = encoded.indexOf(':', hostStart);
        if (colon >= 0 && colon < end)
            hostEnd = colon;
    }
    // EncodeUrl has turned a non-ASCII host into percent-encoded UTF-8, so it must be decoded
    // before toAce can convert it. When toAce rejects the name it answers empty, and the decoded
    // name goes out instead, leaving it to curl to report the failure.
    const QString host = QString::fromUtf8(QByteArray::fromPercentEncoding(encoded.mid(hostStart, hostEnd - hostStart)));
    QByteArray ace = QUrl::toAce(host);
    if (ace.isEmpty())
        ace = host.toUtf8();
    return encoded.left(hostStart) + ace + encoded.mid(hostEnd);
}

} // namespace

// State shared between Perform and curl's callbacks, which are static functions and get this
// object through their user pointer. Perform resets the per-run fields before each transfer.
struct THTTPRequest::Impl {
    CURL* curl = nullptr;
    // per run
    int status = 0;
    QByteArray reason;
    QByteArray response;
    // Chooses where OnBody puts the data: the save file when true, the response buffer when false.
    bool toFile = false;
    // Points to a local of Perform, so it is set only while a download runs.
    QSaveFile* file = nullptr;
    // Remembers a failed open or write, so that OnBody does not try to open the file again.
    bool fileFailed = false;
    // Counts body bytes of error pages too, though a download does not store them.
    qint64 received = 0;
    // Starts at -1 so that position 0 is reported as well.
    qint64 lastReported = -1;
    THTTPRequest* owner = nullptr;
    // The sockets the handle has open, so that Abort can wake a transfer that waits on one.
    std::mutex socketLock;
    // Holds open descriptors, including those of idle connections that curl keeps for reuse.
    // Access only under socketLock, because Abort may come from another thread.
    std::vector<curl_socket_t> sockets;

    // Stands in for curl's own socket creation so that the descriptor can be recorded.
    // SOCK_CLOEXEC keeps child processes from inheriting the connection. On failure the bad
    // descriptor goes back to curl unrecorded, and curl treats the connection attempt as failed.
    static curl_socket_t OnOpenSocket(void* user, curlsocktype, struct curl_sockaddr* address)
    {
        auto* self = static_cast<Impl*>(user);
        const curl_socket_t s = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (s != CURL_SOCKET_BAD) {
            std::lock_guard<std::mutex> lock(self->socketLock);
            self->sockets.push_back(s);
        }
        return s;
    }

    // The descriptor leaves the list before it is closed. In the opposite order the system could
    // give its number to something else in between, and Abort would shut that down.
    static int OnCloseSocket(void* user, curl_socket_t s)
    {
        auto* self = static_cast<Impl*>(user);
        {
            std::lock_guard<std::mutex> lock(self->socketLock);
            self->sockets.erase(std::remove(self->sockets.begin(), self->sockets.end(), s), self->sockets.end());
        }
        return ::close(s);
    }

    // Called by curl once per header line. It must answer the full byte count, since another
    // number makes curl break the transfer off.
    static size_t OnHeader(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        const size_t n = size * count;
        const QByteArray line = QByteArray(data, int(n)).trimmed();
        if (line.startsWith("HTTP/")) {
            // A new status line (after "100 Continue", say) starts the answer afresh.
            const QList<QByteArray> parts = line.split(' ');
            // Example: "HTTP/1.1 404 Not Found" gives status 404 and, from behind the second
            // space, the reason "Not Found". A line without a reason phrase leaves the reason
            // empty, and a missing or unreadable code gives 0.
            self->status = parts.value(1).toInt();
            const int firstSpace = line.indexOf(' ');
            const int secondSpace = firstSpace < 0 ? -1 : line.indexOf(' ', firstSpace + 1);
            self->reason = secondSpace < 0 ? QByteArray() : line.mid(secondSpace + 1);
            self->response.clear();
        }
        return n;
    }

    // Receives the body in pieces of arbitrary size. The status is already known here because
    // headers arrive first. The target is opened only at the first piece of a 200 answer, so an
    // error page or an empty answer leaves an existing file alone.
    static size_t OnBody(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        const size_t n = size * count;
        self->received += qint64(n);
        if (!self->toFile) {
            self->response.append(data, qsizetype(n));
            return n;
        }
        if (self->status != 200)
            return n;                       // an error page is never stored
        if (!self->file->isOpen() && !self->fileFailed)
            self->fileFailed = !self->file->open(QIODevice::WriteOnly);
        if (self->fileFailed || self->file->write(data, qint64(n)) != qint64(n)) {
            self->fileFailed = true;
            // A count smaller than the one offered makes curl end with a write error, which
            // Perform handles as a transport failure.
            return 0;                       // breaks the transfer off
        }
        return n;
    }

    // Serves two purposes: a nonzero answer cancels the transfer with CURLE_ABORTED_BY_CALLBACK,
    // and downloads report their progress. It runs in the thread that called Perform, so the
    // cancel check and progress function do too.
    static int OnProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t ulNow)
    {
        auto* self = static_cast<Impl*>(user);
        if (self->owner->m_abort || (self->owner->m_cancelCheck && self->owner->m_cancelCheck()))
            return 1;
        if (self->toFile && self->owner->m_progress) {
            const qint64 position = qint64(dlNow) + qint64(ulNow);
            // Curl calls this repeatedly even when nothing has moved; only a changed position is
            // passed on.
            if (position != self->lastReported) {
                self->lastReported = position;
                self->owner->m_progress(self->owner, kProgressCode, position, qint64(dlTotal));
            }
        }
        return 0;
    }
};

THTTPRequest::THTTPRequest(const QString& method) : m_method(method), d(new Impl)
{
    GlobalInit();
    d->owner = this;
    d->curl = curl_easy_init();
    // The number is written in hexadecimal and padded to eight digits: 255 gives "Kov000000FF".
    // The boundary stays fixed for the object's life, because parts already in the body and the
    // later Content-Type header must agree on it.
    m_boundary = "Kov" + QByteArray::number(QRandomGenerator::global()->bounded(2147483647), 16)
                             .toUpper()
                             .rightJustified(8, '0');
    // Cookies live as long as the request object.
    curl_easy_setopt(d->curl, CURLOPT_COOKIEFILE, "");
    // The two socket functions belong together: sockets recorded on opening must be removed on
    // closing, or Abort would act on stale descriptors.
    curl_easy_setopt(d->curl, CURLOPT_OPENSOCKETFUNCTION, &Impl::OnOpenSocket);
    curl_easy_setopt(d->curl, CURLOPT_OPENSOCKETDATA, d);
    curl_easy_setopt(d->curl, CURLOPT_CLOSESOCKETFUNCTION, &Impl::OnCloseSocket);
    curl_easy_setopt(d->curl, CURLOPT_CLOSESOCKETDATA, d);
}

void THTTPRequest::Abort()
{
    // The flag is set before the sockets are shut down. The woken transfer may fail with an
    // ordinary receive error, and Perform recognises it as an abort by this flag. The flag stays
    // set, refusing further runs, until Clear.
    m_abort = true;
    // The progress check alone comes about once a second while the server is silent.
    std::lock_guard<std::mutex> lock(d->socketLock);
    // Shutdown wakes a waiting transfer but leaves the descriptor open; closing it remains curl's
    // task, through OnCloseSocket.
    for (curl_socket_t s : d->sockets)
        ::shutdown(s, SHUT_RDWR);
}

THTTPRequest::~THTTPRequest()
{
    // Must precede the delete: cleanup closes kept connections through OnCloseSocket, which still
    // uses the lock and list in d.
    curl_easy_cleanup(d->curl);
    delete d;
}

void THTTPRequest::SetURL(const QString& url)
{
    // Expects readable, unencoded text. A percent sign is itself encoded, so "%20" is stored as
    // "%2520" and GetURL gives back exactly "%20".
    m_url = EncodeUrl(url);
}

QString THTTPRequest::GetURL() const
{
    return DecodeUrl(m_url);
}

void THTTPRequest::AddField(const QString& name, const QString& value)
{
    // Parts are appended in call order and stay until the next run or Clear. The value follows the
    // blank line as raw UTF-8, unlike the name, which sits inside a header.
    m_body += "--" + m_boundary + "\r\n";
    m_body += "Content-Disposition: form-data; name=\"" + HeaderSafe(name) + "\"\r\n";
    m_body += "\r\n" + value.toUtf8() + "\r\n";
}

void THTTPRequest::AddFile(const QString& path, const QString& fieldName, const QString& fileName)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Не удается открыть файл \"%1\": %2")
                              .arg(path, file.errorString())
                              .toStdString());
    // The whole file is read into memory before the body is touched, so a failed open or read
    // throws and leaves the parts collected so far intact.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EFOpenError(QStringLiteral("Не удается прочитать файл \"%1\": %2")
                              .arg(path, file.errorString())
                              .toStdString());
    m_body += "--" + m_boundary + "\r\n";
    m_body += "Content-Disposition: form-data; name=\"" + HeaderSafe(fieldName)
              + "\"; filename=\"" + HeaderSafe(fileName) + "\"\r\n";
    m_body += "Content-Type: Application/octet-string\r\n\r\n";
    m_body += bytes;
    m_body += "\r\n";
}

// Returns a finished copy and leaves the collected parts open for additions. With no parts the
// result stays empty, which Perform uses to choose a plain GET.
QByteArray THTTPRequest::Body() const
{
    // The closing delimiter goes on once, at the end, whatever kinds of parts came before.
    if (m_body.isEmpty())
        return {};
    return m_body + "--" + m_boundary + "--\r\n";
}

bool THTTPRequest::Execute()
{
    // True means that an HTTP exchange took place, even with a status such as 404; the caller must
    // look at the status as well.
    return Perform(false, {});
}

bool THTTPRequest::DownloadToFile(const QString& fileName)
{
    // Stricter than Execute: true only for a 200 answer with a non-empty body that was committed
    // to the file.
    return Perform(true, fileName);
}

// Common path of Execute and DownloadToFile. It clears the previous results, sends the collected
// parts and fills in either the server's status or curl's failure code. It blocks until the
// transfer ends.
bool THTTPRequest::Perform(bool toFile, const QString& fileName)
{
    m_resultText.clear();
    m_libraryText.clear();
    m_transportFailure = 0;
    m_aborted = false;
    m_reason.clear();
    m_responseSize = 0;
    const QByteArray body = Body();
    // The parts are used up even when the run is cancelled or fails; a repeat must add them again.
    m_body.clear();
    // Cancelled before it went: nothing is sent at all.
    if (m_abort || (m_cancelCheck && m_cancelCheck())) {
        m_statusCode = 0;
        m_transportFailure = int(CURLE_ABORTED_BY_CALLBACK);
        m_aborted = true;
        m_libraryText = QString::fromUtf8(curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK));
        m_resultText = QStringLiteral("0: ") + m_libraryText;
        return false;
    }

    CURL* c = d->curl;
    d->status = 0;
    d->reason.clear();
    d->response.clear();
    d->toFile = toFile;
    d->fileFailed = false;
    d->received = 0;
    d->lastReported = -1;
    // Constructed for both kinds of run but opened only by OnBody. It writes to a temporary file,
    // and commit puts that in place of the target, so a broken download does not damage an earlier
    // copy.
    QSaveFile file(fileName);
    d->file = toFile ? &file : nullptr;

    const QByteArray address = AddressToSend(m_url);
    // The handle keeps its options between runs, so those that can vary are set again here. Curl
    // copies string options, which lets address and the proxy texts be locals.
    curl_easy_setopt(c, CURLOPT_URL, address.constData());
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    // Redirects are not followed: a 3xx answer ends the run, and HTTPStatusMeaning tells the user
    // to check the address.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its time-outs, which would not work reliably with requests
    // in several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    // The time-out bounds each wait, not the whole transfer: connecting, and any stretch in
    // which nothing moves. A long download that keeps flowing is never cut off.
    const long timeout = m_timeoutMs > 0 ? m_timeoutMs : kDefaultTimeoutMs;
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Curl counts this limit in whole seconds, so the time is rounded up: 1500 ms gives 2 s, and
    // 200 ms gives 1 s rather than 0, which would switch the limit off.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, (timeout + 999) / 1000));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);

    // The values are copied under the lock and used after its release, so SetHTTPProxy is not held
    // up by a transfer. A change made meanwhile applies from the next run on.
    QByteArray proxyAddress, proxyUser, proxyPassword;
    {
        ProxySetting& p = Proxy();
        QMutexLocker lock(&p.mutex);
        if (p.enabled && !p.host.isEmpty()) {
            proxyAddress = p.host.toUtf8();
            if (!p.port.isEmpty())
                proxyAddress += ':' + p.port.toUtf8();
            proxyUser = p.user.toUtf8();
            proxyPassword = p.password.toUtf8();
        }
    }
    // An empty proxy also keeps curl from taking one out of the environment.
    curl_easy_setopt(c, CURLOPT_PROXY, proxyAddress.constData());
    curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxyUser.isEmpty() ? nullptr : proxyUser.constData());
    curl_easy_setopt(c, CURLOPT_PROXYPASSWORD,
                     proxyPassword.isEmpty() ? nullptr : proxyPassword.constData());

    curl_slist* headers = nullptr;
    // A header name with nothing after the colon tells curl to leave that header out. Without
    // "Expect" curl does not wait for a "100 Continue" before sending a larger body.
    headers = curl_slist_append(headers, "Accept:");
    headers = curl_slist_append(headers, "Expect:");
    const bool isGet = m_method.compare(QLatin1String("GET"), Qt::CaseInsensitive) == 0;
    const QByteArray method = m_method.toUpper().toLatin1();
    if (!isGet || !body.isEmpty()) {
        const QByteArray type = "Content-Type: multipart/form-data, boundary=" + m_boundary;
        headers = curl_slist_append(headers, type.constData());
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    if (isGet && body.isEmpty()) {
        // A handle reused after another method would still carry its custom name, so the name is
        // cleared here.
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
    } else {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // The size is given explicitly because file parts may hold zero bytes, at which curl would
        // otherwise end the body.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        // Curl does not copy this data; body must live until the transfer is over.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.constData());
        // The POST option supplies the body handling, and the custom name only changes the word in
        // the request line. A GET with parts therefore goes out as "GET" with a body.
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method == "POST" ? nullptr : method.constData());
    }

    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, d);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, d);
    // Without this curl would not call the progress function, and cancelling would lose its
    // regular check.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, d);
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

    const CURLcode rc = curl_easy_perform(c);

    // The handle outlives this call, while the header list, body and error buffer do not. Their
    // pointers are detached before the memory goes.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(headers);
    d->file = nullptr;

    const bool exchanged = rc == CURLE_OK;
    if (!exchanged) {
        // The transport failed: no status from the server, the client's own account instead.
        m_statusCode = 0;
        m_transportFailure = int(rc);
        // The flag is checked beside the code because a socket shut down by Abort can surface as a
        // receive or send error.
        m_aborted = m_abort || rc == CURLE_ABORTED_BY_CALLBACK;
        // The buffer holds the more detailed account; when curl left it empty, the general text
        // for the code is used.
        m_libraryText = QString::fromUtf8(error[0] ? error : curl_easy_strerror(rc));
        m_resultText = QStringLiteral("0: ") + m_libraryText;
        if (toFile && file.isOpen())
            file.cancelWriting();
        return false;
    }
    m_statusCode = d->status;
    m_reason = QString::fromLatin1(d->reason);
    const QString statusText =
        QString::number(d->status) + QStringLiteral(": ") + QString::fromLatin1(d->reason);
    if (!toFile) {
        // Only a 200 answer yields its body as the result text. Another status gives, for example,
        // "404: Not Found", and its body is dropped.
        if (d->status == 200) {
            m_responseSize = int(std::min<qint64>(d->response.size(), INT_MAX));
            m_resultText = QString::fromUtf8(d->response);
        } else {
            m_resultText = statusText;
        }
        d->response.clear();
        return true;
    }
    m_resultText = statusText;
    // An empty 200 answer counts as a failed download too. Cancelling discards the temporary file
    // and leaves the target as it was.
    if (d->status != 200 || d->received == 0 || !file.isOpen()) {
        if (file.isOpen())
            file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    m_responseSize = int(std::min<qint64>(d->received, INT_MAX));
    return true;
}

QString THTTPRequest::FailureText() const
{
    // Code 0 without a transport failure means that nothing has been run since construction or
    // Clear, so there is nothing to report.
    if (m_transportFailure == 0 && (m_statusCode == 200 || m_statusCode == 0))
        return QString();
    return HTTPFailureText(m_transportFailure, m_statusCode, m_reason);
}

// Listed codes get their own wording, the rest one for their hundred: 410 reads as a refused
// request. What lies below 300, such as 204, gets the last text.
QString HTTPStatusMeaning(int status)
{
    switch (status) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308: return QStringLiteral("адрес перенесён: проверьте адрес сайта в профиле");
    case 400: return QStringLiteral("сайт не понял запрос");
    case 401: return QStringLiteral("нужна авторизация");
    case 403: return QStringLiteral("доступ запрещён");
    case 404: return QStringLiteral("страница не найдена: проверьте адрес сайта и скрипта обмена");
    case 405: return QStringLiteral("запрос такого вида не принимается");
    case 408: return QStringLiteral("сайт не дождался запроса");
    case 413: return QStringLiteral("запрос слишком велик для сайта");
    case 429: return QStringLiteral("слишком много запросов, повторите позже");
    case 500: return QStringLiteral("внутренняя ошибка сайта");
    case 502: return QStringLiteral("ошибка шлюза сайта");
    case 503: return QStringLiteral("сайт временно недоступен");
    case 504: return QStringLiteral("шлюз сайта не дождался ответа");
    default: break;
    }
    if (status >= 300 && status < 400)
        return QStringLiteral("перенаправление");
    if (status >= 400 && status < 500)
        return QStringLiteral("запрос отклонён сайтом");
    if (status >= 500)
        return QStringLiteral("ошибка на стороне сайта");
    return QStringLiteral("ответ не ожидался");
}

// Tells failures after which the site may have acted on the request from those where it was not
// reached, such as an unresolved name. True does not prove arrival: a time-out can also strike
// while connecting.
bool THTTPRequest::AnswerLost() const
{
    if (m_aborted)
        return true;
    switch (CURLcode(m_transportFailure)) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: return true;
    default: return false;
    }
}

QString HTTPFailureText(int transportFailure, int status, const QString& reason)
{
    // The server's own reason phrase is English and goes to the error log; the user reads the
    // status's meaning.
    Q_UNUSED(reason);
    // The transport failure takes precedence; the status is used only when curl itself reported
    // success.
    if (transportFailure == 0)
        return QStringLiteral("Сайт ответил кодом %1 (%2).").arg(status).arg(HTTPStatusMeaning(status));
    switch (CURLcode(transportFailure)) {
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Сайт не принимает соединение: адрес недоступен или программа сайта не запущена.");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("Сайт не ответил за отведённое время.");
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("Имя сайта не найдено: проверьте адрес сайта и подключение к интернету.");
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("Адрес сайта не задан или записан неверно: проверьте профиль сайта.");
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("Имя прокси-сервера не найдено: проверьте настройки прокси.");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
        return QStringLiteral("Защищённое соединение с сайтом не установлено: сертификат сайта не принят или "
                              "шифрование не согласовано.");
    case CURLE_ABORTED_BY_CALLBACK:
        return QStringLiteral("Запрос к сайту прерван.");
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("Соединение с сайтом оборвалось до конца ответа.");
    default:
        return QStringLiteral("Обмен с сайтом не состоялся: соединение с сайтом не удалось.");
    }
}

// Makes the object ready for a new request and lifts an earlier Abort. Address, method, boundary
// and cookies are kept. It must not run during a transfer, because the callbacks write the same
// buffers without a lock.
void THTTPRequest::Clear()
{
    m_body.clear();
    m_resultText.clear();
    m_libraryText.clear();
    m_transportFailure = 0;
    m_aborted = false;
    m_reason.clear();
    m_statusCode = 0;
    m_responseSize = 0;
    m_abort = false;
    d->response.clear();
    d->status = 0;
    d->reason.clear();
}

// ---------------------------------------------------------------------------------------

namespace {

QMutex& ThreadListLock()
{
    static QMutex lock;
    return lock;
}

// Callers hold ThreadListLock while they use the returned reference.
QList<THTTPRequestThread*>& ThreadList()
{
    static QList<THTTPRequestThread*> list;
    return list;
}

} // namespace

THTTPRequestThread::THTTPRequestThread(THTTPRequest* request, Handler handler, int delayMs)
    : m_request(request), m_handler(std::move(handler)), m_delayMs(delayMs)
{
    {
        // Registered before the start, so Running already lists the thread when its work begins.
        QMutexLocker lock(&ThreadListLock());
        ThreadList().append(this);
    }
    // Ties the stop request to the transfer: Perform asks before sending and OnProgress during it.
    // The check captures this thread, which owns the request and deletes it, so the pointer does
    // not dangle.
    m_request->SetCancelCheck([this] { return Terminated(); });
    // Has an effect only before the thread starts. Start comes last because Execute may run at
    // once and needs the members set.
    setStackSize(4 * 1024 * 1024);
    Start();
}

THTTPRequestThread::~THTTPRequestThread()
{
    // The worker must have finished before its request is deleted, as Execute may still be using
    // it.
    StopAndWait();
    {
        QMutexLocker lock(&ThreadListLock());
        ThreadList().removeOne(this);
    }
    delete m_request;
}

QList<THTTPRequestThread*> THTTPRequestThread::Running()
{
    // Returns a copy of the list made under the lock. The pointers carry no ownership: finished
    // threads are deleted in the application's thread, so code elsewhere cannot count on them
    // staying valid.
    QMutexLocker lock(&ThreadListLock());
    return ThreadList();
}

void THTTPRequestThread::Execute()
{
    // A delay of 120 ms is slept as 50, 50 and 20 ms, with the stop flag checked before each step.
    if (m_delayMs > 0) {
        // Sleep in short steps so that a stop request is not kept waiting for the delay.
        for (int left = m_delayMs; left > 0 && !Terminated(); left -= 50)
            msleep(std::min(left, 50));
    }
    // The result is not passed on; the handler has to read success or failure from the request.
    if (!Terminated())
        m_request->Execute();
    // The handler runs in the user-interface thread, which then frees this thread and its
    // request. The worker never blocks on that thread, so a shut-down that waits for workers
    // cannot deadlock against a pending hand-over.
    const bool stopped = Terminated();
    THTTPRequestThread* self = this;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // With the application object as context, the queued function runs in that object's thread
    // once its event loop gets to it.
    QMetaObject::invokeMethod(
        app,
        [self, stopped] {
            // A stopped thread skips the handler but is still freed. The handler must not delete
            // the thread or request, nor keep their pointers after it returns.
            if (!stopped && self->m_handler)
                self->m_handler(self, self->m_request);
            // The queued call can arrive before the worker has quite left its run function, and
            // destroying a QThread that is still running is fatal.
            self->wait();
            delete self;
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------

void SetHTTPProxy(bool enabled, const QString& host, const QString& port, const QString& user,
                  const QString& password)
{
    // Affects runs that start afterwards. Enabling the proxy with an empty host has the same
    // effect as disabling it.
    ProxySetting& p = Proxy();
    QMutexLocker lock(&p.mutex);
    p.enabled = enabled;
    p.host = host;
    p.port = port;
    p.user = user;
    p.password = password;
}

QString JoinUrl(const QString& base, const QString& path)
{
    // Adds a slash only when neither side has one: "site" and "x.php" give "site/x.php". Two
    // meeting slashes are both kept. If either part is empty the result is empty, not half an
    // address.
    if (base.isEmpty() || path.isEmpty())
        return {};
    if (base.endsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('/')))
        return base + path;
    return base + QLatin1Char('/') + path;
}

QByteArray EncodeUrl(const QString& url)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = url.toUtf8();
    QByteArray out;
    // Three output characters per byte is the worst case, so the loop does not need to reallocate.
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (NeedsEncoding(c)) {
            // The high half of the byte comes first: "я" is the bytes D1 8F in UTF-8 and becomes
            // "%D1%8F".
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

QString DecodeUrl(const QByteArray& encoded)
{
    // Undoes EncodeUrl exactly, since percent signs in the original were encoded as well.
    return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded));
}
