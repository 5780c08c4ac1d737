#pragma once

// The plug-in's main object, its global-action handler and the borrowed HTTP request, with
// the text helpers every part of the module uses. Nothing raises across the boundary: each
// operation the host calls catches everything.

#include "plugins/api/pluginapi.h"

#include <QString>

#include <atomic>

namespace kv::cms {

class TFormParams;

// The generation action both plug-ins answer.
inline constexpr char16_t kGenerateActionID[] = u"71AB72DB-E64B-4C2F-8B89-BBB3F0C7462D";

// The host's texts as Qt texts and back.
QString FromBstr(KvBSTR text);
void SetBstr(KvBSTR* target, const QString& text);

// A text of the host's allocator owned for one call.
class TBstr {
public:
    TBstr() = default;
    explicit TBstr(const QString& text);
    ~TBstr();
    TBstr(const TBstr&) = delete;
    TBstr& operator=(const TBstr&) = delete;
    operator KvBSTR() const { return m_text; }
    KvBSTR* Address() { return &m_text; }
    QString Text() const { return FromBstr(m_text); }

private:
    KvBSTR m_text = nullptr;
};

// Runs `body`, dropping whatever it raises: nothing may leave a call from the host.
template <class F>
void Guarded(F&& body) noexcept
{
    try {
        body();
    } catch (...) {
    }
}

template <class Iface>
Iface* QueryOf(IUnknown* object)
{
    void* out = nullptr;
    if (!object || object->QueryInterface(&Iface::IID, &out) != KV_S_OK)
        return nullptr;
    return static_cast<Iface*>(out);
}

// Runs the generation for a profile when the plug-in's option says so; no state.
class TGloabalActionEvent final : public IGlobalActionHandler {
public:
    std::int32_t QueryInterface(const KvGUID* iid, void** out) noexcept override;
    std::int32_t AddRef() noexcept override { return -1; }
    std::int32_t Release() noexcept override { return -1; }
    void Execute(KvBSTR actionID, IUnknown* sender, KvBSTR* param, std::int64_t extra) noexcept override;
};

class TPlugin final : public IPlugin, public INotifyEvent, public IPluginDisconnect, public IPluginSettings {
public:
    explicit TPlugin(ICore* core);

    // IUnknown
    std::int32_t QueryInterface(const KvGUID* iid, void** out) noexcept override;
    std::int32_t AddRef() noexcept override;
    std::int32_t Release() noexcept override;
    // IPlugin
    void GetID(KvGUID* result) noexcept override;
    void GetName(KvBSTR* result) noexcept override;
    void GetVersion(KvBSTR* result) noexcept override;
    void GetKind(KvBSTR* result) noexcept override;
    void GetAuthor(KvBSTR* result) noexcept override;
    // INotifyEvent
    void Notify(IUnknown* sender, KvBSTR eventName, KvBSTR param) noexcept override;
    // IPluginDisconnect
    void Disconnect() noexcept override;
    // IPluginSettings
    void ShowSettings(KvBSTR profile, KvBSTR param) noexcept override;

    ICore* Core() const { return m_core; }
    // The plug-in's own option; `defaultValue` when never stored or without a host.
    QString GetOption(const QString& name, const QString& defaultValue) const;
    void SetOption(const QString& name, const QString& value) const;
    // The page forgets itself here when it goes.
    void PageFreed(TFormParams* page);

private:
    ~TPlugin();
    void FreePage();

    std::atomic<int> m_refs{1};
    ICore* m_core = nullptr;
    TGloabalActionEvent* m_handler = nullptr;
    TFormParams* m_params = nullptr;
};

// The one main object of the library; nil before creation and after it was freed.
extern TPlugin* Plugin;
// The host's text allocator.
extern const TKvStringApi* Strings;

// One HTTP request borrowed from the host for as long as this object lives.
class THttpRequest {
public:
    THttpRequest();
    ~THttpRequest();
    THttpRequest(const THttpRequest&) = delete;
    THttpRequest& operator=(const THttpRequest&) = delete;
    // nil when the host has no HTTP service.
    IHTTPRequest* Request() const { return m_request; }

private:
    IHTTPRequestManager* m_manager = nullptr;
    IHTTPRequest* m_request = nullptr;
};

} // namespace kv::cms
