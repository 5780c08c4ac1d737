#pragma once

// The plug-in's settings page for one site profile: a modal window the host builds from our
// description, whose choices are stored as the plug-in's options the moment they change.

#include "plugins/api/pluginapi.h"

#include <QString>

namespace kv::cms {

class TFormParams final : public INotifyEvent {
public:
    explicit TFormParams(const QString& profile);
    ~TFormParams();
    TFormParams(const TFormParams&) = delete;
    TFormParams& operator=(const TFormParams&) = delete;

    // Shows the window modally; returns when it closes.
    void Show();

    std::int32_t QueryInterface(const KvGUID* iid, void** out) noexcept override;
    std::int32_t AddRef() noexcept override { return -1; }
    std::int32_t Release() noexcept override { return -1; }
    void Notify(IUnknown* sender, KvBSTR eventName, KvBSTR param) noexcept override;

private:
    IObjectRef* MakeControl(const QString& className, const QString& name, int left, int top);

    QString m_profile;
    IPluginFormManager* m_manager = nullptr;
    IPluginForm* m_form = nullptr;
    IObjectRef* m_check = nullptr;
    IObjectRef* m_caption = nullptr;
    IObjectRef* m_variant = nullptr;
};

} // namespace kv::cms
