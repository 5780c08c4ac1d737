#pragma once

// The HTTP service: the program's HTTP client lent to a plug-in. A request runs in a worker
// thread while the user-interface thread waits in a local event loop, so windows stay live
// and the plug-in can be asked to stop in the middle of it.

#include "plugins/host/basicprovider.h"

#include <memory>
#include <vector>

class THTTPRequest;

namespace kv {

class THTTPRequestProvider;

class T_HTTPRequest final : public IHTTPRequest, public IObjectSelf {
public:
    explicit T_HTTPRequest(THTTPRequestProvider* service);
    ~T_HTTPRequest();

    KV_UNCOUNTED_UNKNOWN
    void* GetSelfObject() noexcept override { return this; }

    void GetURL(KvBSTR* result) noexcept override;
    void SetURL(KvBSTR url) noexcept override;
    void GetUserValue(KvBSTR* result) noexcept override;
    void SetUserValue(KvBSTR value) noexcept override;
    void GetResponseText(KvBSTR* result) noexcept override;
    void GetCharset(KvBSTR* result) noexcept override;
    void SetCharset(KvBSTR value) noexcept override;
    std::int32_t GetStatusCode() noexcept override;
    void AddField(KvBSTR name, KvBSTR value) noexcept override;
    void AddFile(KvBSTR path, KvBSTR fieldName, KvBSTR fileName) noexcept override;
    void Clear() noexcept override;
    KvBool Execute() noexcept override;
    KvBool ExecuteRequest() noexcept override { return Execute(); }
    std::int32_t Reserved(std::int32_t value) noexcept override { return value; }
    KvBool Download(KvBSTR fileName) noexcept override;
    std::int32_t GetResponseSize() noexcept override;

    THTTPRequest* Request() const { return m_request.get(); }
    bool Running() const { return m_running; }

private:
    IUnknown* Answer(const KvGUID& iid);
    TPlugin* Plugin() const;
    // Runs the request (or the download into `fileName`) off the user-interface thread.
    bool Run(bool download, const QString& fileName);

    THTTPRequestProvider* m_service;
    std::unique_ptr<THTTPRequest> m_request;
    bool m_running = false;
};

class THTTPRequestProvider final : public IHTTPRequestManager, public TBasicProvider {
public:
    explicit THTTPRequestProvider(TPlugin* plugin) : TBasicProvider(plugin) {}
    ~THTTPRequestProvider() override { FreeMade(); }

    KV_PROVIDER_UNKNOWN
    void CreateRequest(IHTTPRequest** result) noexcept override;
    void ReleaseRequest(IHTTPRequest** request) noexcept override;
    int Count() const { return int(m_made.size()); }

protected:
    IUnknown* OwnInterface(const KvGUID& iid) override;
    void FreeMade() override;

private:
    std::vector<std::unique_ptr<T_HTTPRequest>> m_made;
};

} // namespace kv
