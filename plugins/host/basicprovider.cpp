/*
 * Counts the references to each host service, answers interface requests with the plug-in as
 * fallback, and keeps the existing services in one shared set so that a raw interface pointer can
 * be matched to its service.
 */
#include "plugins/host/basicprovider.h"

#include "plugins/host/pluginmanager.h"

#include <QSet>

namespace kv {

namespace {

QSet<TBasicProvider*>& LiveProviders()
{
    static QSet<TBasicProvider*> live;
    return live;
}

} // namespace

TBasicProvider::TBasicProvider(TPlugin* plugin) : m_plugin(plugin)
{
    LiveProviders().insert(this);
    if (m_plugin)
        m_plugin->AddService(this);
}

TBasicProvider::~TBasicProvider() { LiveProviders().remove(this); }

bool TBasicProvider::QueryService(const KvGUID& iid, void** out)
{
    IUnknown* own = OwnInterface(iid);
    if (!own)
        return false;
    AddRefService();
    *out = own;
    return true;
}

void TBasicProvider::Detach()
{
    if (!m_plugin)
        return;
    FreeMade();
    m_plugin = nullptr;
}

std::int32_t TBasicProvider::ReleaseService()
{
    const std::int32_t left = --m_refs;
    if (left == 0) {
        // Has to happen before the delete: FreeMade is virtual, and in the base destructor the
        // derived part is already gone.
        Detach();
        delete this;
    }
    return left;
}

std::int32_t TBasicProvider::QueryProvider(const KvGUID* iid, void** out)
{
    if (!out)
        return KV_E_NOINTERFACE;
    *out = nullptr;
    if (!iid)
        return KV_E_NOINTERFACE;
    if (QueryService(*iid, out))
        return KV_S_OK;
    // Any service reaches every other one through its plug-in.
    return m_plugin ? m_plugin->QueryInterface(iid, out) : KV_E_NOINTERFACE;
}

TBasicProvider* TBasicProvider::FromUnknown(IUnknown* unknown)
{
    if (!unknown)
        return nullptr;
    // The pointer is only compared with each live service's own IUnknown and never followed, so a
    // foreign one simply finds no match.
    for (TBasicProvider* p : LiveProviders())
        if (p->OwnInterface(IUnknown::IID) == unknown)
            return p;
    return nullptr;
}

} // namespace kv
