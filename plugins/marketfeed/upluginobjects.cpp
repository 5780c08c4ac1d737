/*
 * Connects the plug-in to its host: it creates the main object, answers the host's calls and wraps
 * host texts and HTTP requests. The exported create function stores the text allocator and builds
 * TPlugin, which publishes itself in the global Plugin and registers the action handler. The
 * handler, the generation run and THttpRequest reach the host through that global. Disconnect
 * gives up the page, the handler and the host reference, and the last Release calls it again
 * before deleting the object.
 */
#include "plugins/marketfeed/upluginobjects.h"

#include "plugins/marketfeed/pluginidentity.h"
#include "plugins/marketfeed/ugenerate.h"
#include "plugins/marketfeed/uformparams.h"

namespace kv::cms {

TPlugin* Plugin = nullptr;
const TKvStringApi* Strings = nullptr;

QString FromBstr(KvBSTR text)
{
    // A null host text becomes a null QString, which Qt compares as equal to an empty one.
    return text ? QString::fromUtf16(text, qsizetype(KvBSTRLength(text))) : QString();
}

void SetBstr(KvBSTR* target, const QString& text)
{
    if (target && Strings)
        Strings->ReAlloc(target, reinterpret_cast<const char16_t*>(text.utf16()), std::uint32_t(text.size()));
}

TBstr::TBstr(const QString& text)
    : m_text(Strings ? Strings->Alloc(reinterpret_cast<const char16_t*>(text.utf16()), std::uint32_t(text.size()))
                     : nullptr)
{
}

TBstr::~TBstr()
{
    // Frees whatever the slot holds now, including a text the host stored through Address().
    if (Strings)
        Strings->Free(m_text);
}

// ---- TGloabalActionEvent -----------------------------------------------------------------

std::int32_t TGloabalActionEvent::QueryInterface(const KvGUID* iid, void** out) noexcept
{
    if (!out)
        return KV_E_NOINTERFACE;
    *out = nullptr;
    // No reference is counted here: AddRef and Release of the handler are stubs, and TPlugin owns
    // it until Disconnect.
    if (iid && (*iid == IUnknown::IID || *iid == IGlobalActionHandler::IID))
        *out = static_cast<IGlobalActionHandler*>(this);
    return *out ? KV_S_OK : KV_E_NOINTERFACE;
}

void TGloabalActionEvent::Execute(KvBSTR actionID, IUnknown*, KvBSTR* param, std::int64_t) noexcept
{
    Guarded([&] {
        // The identifier must match exactly, letter case included.
        if (!Plugin || FromBstr(actionID) != QString::fromUtf16(kGenerateActionID))
            return;
        // A missing parameter reads as an empty profile. For profile "2" the option asked for
        // below is "execute_2", and only the exact value "1" lets the run start.
        const QString profile = FromBstr(param ? *param : nullptr);
        const TPluginIdentity& identity = PluginIdentity();
        if (Plugin->GetOption(QStringLiteral("execute_") + profile, identity.ExecuteDefault) != QLatin1String("1"))
            return;
        TGenerate generate(profile);
        generate.Run();
    });
}

// ---- TPlugin ---------------------------------------------------------------------------

TPlugin::TPlugin(ICore* core) : m_core(core)
{
    // Paired with the Release in Disconnect.
    if (m_core)
        m_core->AddRef();
    // Set before the handler is registered, because Execute does nothing while Plugin is null.
    Plugin = this;
    m_handler = new TGloabalActionEvent();
    if (m_core)
        m_core->RegisterGlobalAction(TBstr(QString::fromUtf16(kGenerateActionID)), m_handler);
}

TPlugin::~TPlugin()
{
    // A later TPlugin may have taken over the global, which must then stay as it is.
    if (Plugin == this)
        Plugin = nullptr;
}

std::int32_t TPlugin::QueryInterface(const KvGUID* iid, void** out) noexcept
{
    if (!out)
        return KV_E_NOINTERFACE;
    *out = nullptr;
    if (!iid)
        return KV_E_NOINTERFACE;
    // IUnknown is a base of several of these interfaces, so it is answered through IPlugin to give
    // one unambiguous pointer.
    if (*iid == IUnknown::IID || *iid == IPlugin::IID)
        *out = static_cast<IPlugin*>(this);
    else if (*iid == INotifyEvent::IID)
        *out = static_cast<INotifyEvent*>(this);
    else if (*iid == IPluginDisconnect::IID)
        *out = static_cast<IPluginDisconnect*>(this);
    else if (*iid == IPluginSettings::IID)
        *out = static_cast<IPluginSettings*>(this);
    if (!*out)
        return KV_E_NOINTERFACE;
    AddRef();
    return KV_S_OK;
}

std::int32_t TPlugin::AddRef() noexcept { return ++m_refs; }

std::int32_t TPlugin::Release() noexcept
{
    // The count is kept in a local because the object may be gone by the time it is returned.
    const int left = --m_refs;
    if (left == 0)
        Guarded([this] {
            // The host drops its last reference after Disconnect; this frees what is left.
            Disconnect();
            delete this;
        });
    return left;
}

void TPlugin::GetID(KvGUID* result) noexcept
{
    if (result)
        *result = PluginIdentity().ID;
}

void TPlugin::GetName(KvBSTR* result) noexcept
{
    Guarded([&] { SetBstr(result, PluginIdentity().Name); });
}

void TPlugin::GetVersion(KvBSTR* result) noexcept
{
    Guarded([&] { SetBstr(result, QStringLiteral("1.0")); });
}

void TPlugin::GetKind(KvBSTR* result) noexcept
{
    Guarded([&] { SetBstr(result, QStringLiteral("cms")); });
}

void TPlugin::GetAuthor(KvBSTR* result) noexcept
{
    Guarded([&] { SetBstr(result, QStringLiteral("kovrel10")); });
}

void TPlugin::Notify(IUnknown*, KvBSTR eventName, KvBSTR param) noexcept
{
    Guarded([&] {
        if (FromBstr(eventName) == QLatin1String("ChildFormClose") && FromBstr(param) == PluginIdentity().FormName)
            FreePage();
    });
}

void TPlugin::Disconnect() noexcept
{
    Guarded([this] {
        // Each pointer is cleared as it is given up, so a second call finds nothing left to free.
        // Once the core is gone, GetOption returns its defaults and THttpRequest gets no request.
        FreePage();
        delete std::exchange(m_handler, nullptr);
        if (ICore* core = std::exchange(m_core, nullptr))
            core->Release();
    });
}

void TPlugin::ShowSettings(KvBSTR profile, KvBSTR) noexcept
{
    Guarded([&] {
        FreePage();
        if (!m_core)
            return;
        auto* page = new TFormParams(FromBstr(profile));
        // Stored before Show so that a close notice arriving while the page is shown can find and
        // free it.
        m_params = page;
        // Guarded on its own, so that an exception from Show still leads to the clean-up below.
        Guarded([page] { page->Show(); });
        // The host may have closed the page meanwhile (see Notify).
        if (m_params == page)
            FreePage();
    });
}

QString TPlugin::GetOption(const QString& name, const QString& defaultValue) const
{
    if (!m_core)
        return defaultValue;
    const KvGUID id = PluginIdentity().ID;
    TBstr result, key(name), fallback(defaultValue);
    m_core->GetOption(result.Address(), &id, key, fallback);
    // Text() copies into a QString before the TBstr destructors free the host texts.
    return result.Text();
}

void TPlugin::SetOption(const QString& name, const QString& value) const
{
    if (!m_core)
        return;
    const KvGUID id = PluginIdentity().ID;
    m_core->SetOption(&id, TBstr(name), TBstr(value));
}

void TPlugin::PageFreed(TFormParams* page)
{
    if (m_params == page)
        m_params = nullptr;
}

void TPlugin::FreePage()
{
    // The member is cleared before the delete, so a PageFreed or FreePage call made while the page
    // is being destroyed cannot delete it twice.
    delete std::exchange(m_params, nullptr);
}

// ---- THttpRequest ------------------------------------------------------------------------

THttpRequest::THttpRequest()
{
    if (!Plugin || !Plugin->Core())
        return;
    // The reference gained here is given back in the destructor, after the request has been
    // returned to the manager.
    m_manager = QueryOf<IHTTPRequestManager>(Plugin->Core());
    if (m_manager)
        m_manager->CreateRequest(&m_request);
}

THttpRequest::~THttpRequest()
{
    if (!m_manager)
        return;
    if (m_request)
        m_manager->ReleaseRequest(&m_request);
    m_manager->Release();
}

} // namespace kv::cms

using namespace kv;

KV_PLUGIN_EXPORT void Kovrel10PluginCreate(IPlugin** plugin, ICore* core, const TKvStringApi* strings)
{
    cms::Guarded([&] {
        // Has to precede the construction of TPlugin, whose constructor already allocates a host
        // text for the action identifier.
        cms::Strings = strings;
        auto* made = new cms::TPlugin(core);
        // The new object starts with one reference, which passes to the caller; with nowhere to
        // put it, Release drops it and the object is destroyed at once.
        if (plugin)
            *plugin = made;
        else
            made->Release();
    });
}

// Nothing to free here, since TPlugin deletes itself on its last Release.
KV_PLUGIN_EXPORT void Kovrel10PluginDestroy() {}
