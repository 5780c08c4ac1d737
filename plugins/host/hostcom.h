#pragma once

// The host's side of the boundary's ground rules: the text allocator it hands to plug-ins,
// conversions between its texts and Qt's, identifier texts, and the guard every host
// operation runs in so that no exception ever reaches plug-in code.

#include "plugins/api/pluginapi.h"

#include <QString>

#include <exception>

namespace kv {

class TPlugin;

// The allocator given to every plug-in: a 32-bit byte length, the units, a zero unit.
const TKvStringApi& HostStringApi();

QString FromKv(const char16_t* text);
// A new text the receiver frees.
KvBSTR ToKv(const QString& text);
// Replaces the caller's text variable, freeing what it held; nothing without a variable.
void SetKv(KvBSTR* target, const QString& text);

// A text the host makes for one call into a plug-in and frees afterwards.
class TKvText {
public:
    explicit TKvText(const QString& text) : m_text(ToKv(text)) {}
    ~TKvText() { HostStringApi().Free(m_text); }
    TKvText(const TKvText&) = delete;
    TKvText& operator=(const TKvText&) = delete;
    operator KvBSTR() const { return m_text; }
    KvBSTR* Address() { return &m_text; }
    QString Text() const { return FromKv(m_text); }

private:
    KvBSTR m_text;
};

// Stores an interface result in the caller's variable, releasing what it held.
template <class T>
void SetIface(T** target, T* value)
{
    if (!target)
        return;
    T* old = *target;
    *target = value;
    if (old)
        old->Release();
}

// The identifier in braces, upper case (as shown to users) or the 36-character lower-case
// form without braces (as stored).
QString GUIDToBracedText(const KvGUID& id);
QString GUIDToPlainText(const KvGUID& id);
bool IsNullGUID(const KvGUID& id);

// The error of a plug-in handing back something its service did not make.
inline constexpr const char* kInvalidTypeCast = "Invalid type cast";

// The text of the exception being handled (inside a catch block).
QString CurrentExceptionText();

// Runs `body`; an exception is recorded on `plugin` (see TPlugin::RecordError) and false
// returned. Host operations set their empty result before calling it.
template <class F>
bool HostGuard(TPlugin* plugin, F&& body) noexcept;

void RecordPluginError(TPlugin* plugin, const QString& text) noexcept;

template <class F>
bool HostGuard(TPlugin* plugin, F&& body) noexcept
{
    try {
        body();
        return true;
    } catch (...) {
        RecordPluginError(plugin, CurrentExceptionText());
        return false;
    }
}

// The three IUnknown entries of a host object whose life the host alone decides: no count,
// QueryInterface answers what `Answer` (a member function) finds.
#define KV_UNCOUNTED_UNKNOWN                                                                    \
    std::int32_t QueryInterface(const KvGUID* iid, void** out) noexcept override                \
    {                                                                                           \
        if (!out)                                                                               \
            return KV_E_NOINTERFACE;                                                            \
        *out = iid ? Answer(*iid) : nullptr;                                                    \
        return *out ? KV_S_OK : KV_E_NOINTERFACE;                                               \
    }                                                                                           \
    std::int32_t AddRef() noexcept override { return -1; }                                      \
    std::int32_t Release() noexcept override { return -1; }

} // namespace kv
