#include "plugins/host/httprequestprovider.h"

#include "app/sitecall.h"
#include "app/uhttprequest.h"
#include "controls/sitecallbar.h"
#include "controls/udialoghtml.h"
#include "plugins/host/forms/pluginform.h"
#include "plugins/host/pluginmanager.h"

#include <QApplication>
#include <QEventLoop>
#include <QUrl>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace kv {

T_HTTPRequest::T_HTTPRequest(THTTPRequestProvider* service)
    : m_service(service), m_request(std::make_unique<THTTPRequest>(QStringLiteral("POST")))
{
}

T_HTTPRequest::~T_HTTPRequest() = default;

IUnknown* T_HTTPRequest::Answer(const KvGUID& iid)
{
    if (iid == IUnknown::IID || iid == IHTTPRequest::IID)
        return static_cast<IHTTPRequest*>(this);
    if (iid == IObjectSelf::IID)
        return static_cast<IObjectSelf*>(this);
    return nullptr;
}

TPlugin* T_HTTPRequest::Plugin() const { return m_service ? m_service->Plugin() : nullptr; }

void T_HTTPRequest::GetURL(KvBSTR* result) noexcept
{
    HostGuard(Plugin(), [&] { SetKv(result, m_request->GetURL()); });
}

void T_HTTPRequest::SetURL(KvBSTR url) noexcept
{
    HostGuard(Plugin(), [&] { m_request->SetURL(FromKv(url)); });
}

void T_HTTPRequest::GetUserValue(KvBSTR* result) noexcept
{
    HostGuard(Plugin(), [&] { SetKv(result, m_request->GetUserValue()); });
}

void T_HTTPRequest::SetUserValue(KvBSTR value) noexcept
{
    HostGuard(Plugin(), [&] { m_request->SetUserValue(FromKv(value)); });
}

void T_HTTPRequest::GetResponseText(KvBSTR* result) noexcept
{
    HostGuard(Plugin(), [&] { SetKv(result, m_request->GetResultText()); });
}

void T_HTTPRequest::GetCharset(KvBSTR* result) noexcept
{
    HostGuard(Plugin(), [&] { SetKv(result, m_request->GetCharset()); });
}

void T_HTTPRequest::SetCharset(KvBSTR value) noexcept
{
    HostGuard(Plugin(), [&] { m_request->SetCharset(FromKv(value)); });
}

std::int32_t T_HTTPRequest::GetStatusCode() noexcept { return m_request->GetStatusCode(); }

void T_HTTPRequest::AddField(KvBSTR name, KvBSTR value) noexcept
{
    HostGuard(Plugin(), [&] { m_request->AddField(FromKv(name), FromKv(value)); });
}

void T_HTTPRequest::AddFile(KvBSTR path, KvBSTR fieldName, KvBSTR fileName) noexcept
{
    HostGuard(Plugin(), [&] { m_request->AddFile(FromKv(path), FromKv(fieldName), FromKv(fileName)); });
}

void T_HTTPRequest::Clear() noexcept
{
    HostGuard(Plugin(), [&] { m_request->Clear(); });
}

namespace {

// The site as the user knows it: the request's address without its script.
QString SiteOf(const QString& url)
{
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return url;
    return parsed.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString();
}

} // namespace

bool T_HTTPRequest::Run(bool download, const QString& fileName)
{
    TPlugin* plugin = Plugin();
    if (m_running || (plugin && plugin->Cancelled()))
        return false;
    m_running = true;
    THTTPRequest* request = m_request.get();
    const QString site = SiteOf(request->GetURL());
    bool ok = false;
    // The same off-thread call a window's request runs in (app/sitecall.h); the plug-in's own
    // request is its transfer, broken off by the call's cancel as the window's is.
    TSiteCall call(nullptr, site, [request, download, fileName, &ok](TSiteCall& running) {
        request->SetCancelCheck([&running] { return running.Cancelled() || running.Terminated(); });
        try {
            ok = download ? request->DownloadToFile(fileName) : request->Execute();
        } catch (...) {
            ok = false;
        }
        request->SetCancelCheck({});
    });
    QEventLoop loop;
    QObject::connect(&call, &TSiteCall::Finished, &loop, &QEventLoop::quit);
    if (plugin)
        plugin->SetAbortHandler([request] { request->Abort(); });
    // The window the plug-in works for names the site and offers «Отмена» meanwhile, as every
    // window that waits for a site does; the rest of the program goes on.
    bool cancelled = false;
    QWidget* window = TPluginWindowScope::Current();
    if (!window)
        window = QApplication::activeModalWidget();
    // A plug-in's own modal window does not hold the program while it waits.
    QPointer<TfPluginModalForm> modal = window ? qobject_cast<TfPluginModalForm*>(window->window()) : nullptr;
    if (modal)
        modal->HoldProgram(false);
    QPointer<QWidget> bar;
    if (window)
        bar = ShowSiteWait(window, site, [plugin, request, &cancelled, &call] {
            cancelled = true;
            call.Cancel();
            // The plug-in stops with its request: nothing more of it goes to the site.
            if (plugin)
                TPluginRunScope::Cancel(plugin);
            else
                request->Abort();
        });
    call.Start();
    // Bounded by the request's own time limit (THTTPRequest::Timeout) and ended early by the
    // plug-in's abort; the call's end is handed over through the loop.
    loop.exec();
    call.wait();
    delete bar.data();
    if (modal)
        modal->HoldProgram(true);
    if (plugin)
        plugin->SetAbortHandler({});
    m_running = false;
    if (cancelled && !ok)
        HtmlMsgError(QStringLiteral("Запрос к сайту %1 отменён до ответа сайта. Подключаемый модуль «%2» остановлен: "
                                    "на сайт больше ничего не отправлено.")
                         .arg(PlainInMessage(site), PlainInMessage(plugin ? plugin->GetPluginName() : QString())));
    return ok;
}

KvBool T_HTTPRequest::Execute() noexcept
{
    bool ok = false;
    HostGuard(Plugin(), [&] { ok = Run(false, {}); });
    return ok ? KvTrue : KvFalse;
}

KvBool T_HTTPRequest::Download(KvBSTR fileName) noexcept
{
    bool ok = false;
    HostGuard(Plugin(), [&] { ok = Run(true, FromKv(fileName)); });
    return ok ? KvTrue : KvFalse;
}

std::int32_t T_HTTPRequest::GetResponseSize() noexcept { return m_request->GetResponseSize(); }

// ---- THTTPRequestProvider ---------------------------------------------------------------

IUnknown* THTTPRequestProvider::OwnInterface(const KvGUID& iid)
{
    return iid == IUnknown::IID || iid == IHTTPRequestManager::IID ? static_cast<IHTTPRequestManager*>(this)
                                                                    : nullptr;
}

void THTTPRequestProvider::FreeMade()
{
    // A request still running (its plug-in was asked to stop) is waited for in its Run.
    while (!m_made.empty())
        m_made.pop_back();
}

void THTTPRequestProvider::CreateRequest(IHTTPRequest** result) noexcept
{
    SetIface<IHTTPRequest>(result, nullptr);
    HostGuard(Plugin(), [&] {
        m_made.push_back(std::make_unique<T_HTTPRequest>(this));
        if (result)
            *result = m_made.back().get();
    });
}

void THTTPRequestProvider::ReleaseRequest(IHTTPRequest** request) noexcept
{
    HostGuard(Plugin(), [&] {
        if (FindMade(m_made, request ? *request : nullptr)->Running())
            throw std::runtime_error("The request is running");
        TakeBackMade(m_made, request);
    });
}

} // namespace kv
