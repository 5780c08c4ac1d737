#pragma once

// The base of every host service offered to a plug-in: it belongs to one plug-in, registers
// itself there when made (so the plug-in gets the same service on every later request), and
// is detached when the plug-in unloads, freeing everything it made for it.

#include "plugins/host/hostcom.h"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kv {

class TPlugin;

class TBasicProvider {
public:
    // Registers the service with the plug-in, which keeps one reference.
    explicit TBasicProvider(TPlugin* plugin);
    virtual ~TBasicProvider();
    TBasicProvider(const TBasicProvider&) = delete;
    TBasicProvider& operator=(const TBasicProvider&) = delete;

    // The service's own interface for `iid`, counted, or nullptr.
    bool QueryService(const KvGUID& iid, void** out);
    // Forgets the plug-in and frees what the service made; later calls do nothing.
    void Detach();
    TPlugin* Plugin() const { return m_plugin; }

    std::int32_t AddRefService() { return ++m_refs; }
    std::int32_t ReleaseService();
    // Own interfaces first, then everything the plug-in's ICore reaches.
    std::int32_t QueryProvider(const KvGUID* iid, void** out);

    // The service behind an interface pointer the host gave out, or nullptr.
    static TBasicProvider* FromUnknown(IUnknown* unknown);

protected:
    // The service's interface for `iid` (not counted), or nullptr.
    virtual IUnknown* OwnInterface(const KvGUID& iid) = 0;
    // Frees the objects the service made, last first.
    virtual void FreeMade() = 0;

private:
    std::atomic<std::int32_t> m_refs{0};
    TPlugin* m_plugin;
};

// The object a service made behind an interface the plug-in hands back; anything else (nil,
// another service's object, a main-window object, one already handed back) is refused with
// kInvalidTypeCast.
template <class Iface, class T>
T* FindMade(const std::vector<std::unique_ptr<T>>& made, Iface* handed)
{
    for (const auto& object : made)
        if (handed && static_cast<Iface*>(object.get()) == handed)
            return object.get();
    throw std::runtime_error(kInvalidTypeCast);
}

// As FindMade, then clears the caller's variable and takes the object off the list.
template <class Iface, class T>
std::unique_ptr<T> TakeBackMade(std::vector<std::unique_ptr<T>>& made, Iface** variable)
{
    T* object = FindMade(made, variable ? *variable : nullptr);
    *variable = nullptr;
    for (auto it = made.begin(); it != made.end(); ++it)
        if (it->get() == object) {
            std::unique_ptr<T> gone = std::move(*it);
            made.erase(it);
            return gone;
        }
    return nullptr;
}

// The three IUnknown entries of a service: counted, QueryInterface through the provider.
#define KV_PROVIDER_UNKNOWN                                                                     \
    std::int32_t QueryInterface(const KvGUID* iid, void** out) noexcept override                \
    {                                                                                           \
        return QueryProvider(iid, out);                                                         \
    }                                                                                           \
    std::int32_t AddRef() noexcept override { return AddRefService(); }                         \
    std::int32_t Release() noexcept override { return ReleaseService(); }

} // namespace kv
