#pragma once

// The window service for plug-ins: windows a plug-in asks for (child windows in the main
// window's container, or modal dialogs), the controls it creates in them by class name, and
// the notices of a child window the user closed.

#include "app/ui/fbasemodalform.h"
#include "controls/fbasechildform.h"
#include "plugins/host/basicprovider.h"
#include "plugins/host/forms/objectref.h"

#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace kv {

class TPluginFormProvider;

// Letters, digits and underscores, not beginning with a digit.
bool IsValidComponentName(const QString& name);
QString InvalidNameText(const QString& name);

// A plug-in child window: every control sits on PCONTAINER, which the child document shows.
class TfPluginForm : public TfBaseChildForm {
    Q_OBJECT
public:
    TfPluginForm(TChildDoc* doc, TNativeConnection* connection);
    QWidget* PCONTAINER = nullptr;
    // Set by the window's owner: runs after the user closed the window.
    std::function<void()> OnCloseHook;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class TfPluginModalForm : public TfBaseModalForm {
    Q_OBJECT
public:
    explicit TfPluginModalForm(TNativeConnection* connection);
    // Holds the plug-in's controls below the title bar: their Left and Top count from here.
    QWidget* PCLIENT = nullptr;
};

class TPluginForm final : public IPluginForm, public IObjectSelf {
public:
    TPluginForm(TPluginFormProvider* service, bool modal, const QString& name);
    ~TPluginForm();

    KV_UNCOUNTED_UNKNOWN
    void* GetSelfObject() noexcept override { return this; }

    void GetCaption(KvBSTR* result) noexcept override;
    KvBool GetEnabled() noexcept override;
    KvBool GetVisible() noexcept override;
    std::int32_t GetLeft() noexcept override;
    std::int32_t GetTop() noexcept override;
    std::int32_t GetWidth() noexcept override;
    std::int32_t GetHeight() noexcept override;
    std::int32_t GetControlCount() noexcept override;
    void GetControl(IObjectRef** result, std::int32_t index) noexcept override;
    void SetCaption(KvBSTR value) noexcept override;
    void SetEnabled(KvBool value) noexcept override;
    void SetVisible(KvBool value) noexcept override;
    void SetLeft(std::int32_t value) noexcept override;
    void SetTop(std::int32_t value) noexcept override;
    void SetWidth(std::int32_t value) noexcept override;
    void SetHeight(std::int32_t value) noexcept override;
    void GetContainer(IObjectRef** result) noexcept override;
    std::int32_t NoOp1() noexcept override { return 0; }
    std::int32_t ShowModal() noexcept override;
    void Close() noexcept override;
    std::int32_t NoOp2() noexcept override { return 0; }
    std::int32_t NoOp3() noexcept override { return 0; }
    void SetEventSink(INotifyEvent* sink) noexcept override { HoldSink(m_sink, sink); }
    void CreateControl(IObjectRef** result, KvBSTR className, KvBSTR name) noexcept override;
    void RemoveControl(IObjectRef** control) noexcept override;
    void ReadSetting(KvBSTR* result, KvBSTR key, KvBSTR defaultValue) noexcept override;
    void WriteSetting(KvBSTR key, KvBSTR value) noexcept override;
    void LoadBounds() noexcept override;
    void SaveBounds() noexcept override;
    std::int32_t MessageBox(std::int32_t kind, KvBSTR text) noexcept override;

    TPlugin* Plugin() const;
    QString Name() const { return m_name; }
    // The window (the child form or the modal dialog) and the widget its controls sit on.
    QWidget* Window() const;
    QWidget* ControlsParent() const;
    // What moves and sizes: the child document of a child window, else the dialog.
    QWidget* Frame() const;

private:
    IUnknown* Answer(const KvGUID& iid);
    void ChildClosed();
    QString SettingKey(const QString& key) const;

    TPluginFormProvider* m_service;
    QString m_name;
    INotifyEvent* m_sink = nullptr;
    QPointer<TfPluginForm> m_child;
    QPointer<TChildDoc> m_doc;
    QPointer<TfPluginModalForm> m_modal;
    std::vector<std::unique_ptr<TObjectRef>> m_controls;
    std::unique_ptr<TObjectRef> m_container;
};

class TPluginFormProvider final : public IPluginFormManager, public TBasicProvider {
public:
    explicit TPluginFormProvider(TPlugin* plugin);
    ~TPluginFormProvider() override { FreeMade(); }

    KV_PROVIDER_UNKNOWN
    std::int32_t GetCount() noexcept override;
    void GetForm(IPluginForm** result, std::int32_t index) noexcept override;
    void CreateForm(IPluginForm** result, KvBSTR name) noexcept override;
    void CreateModalForm(IPluginForm** result, KvBSTR name) noexcept override;
    void RemoveForm(IPluginForm** form) noexcept override;

    // "ChildFormClose" for the plug-in, 100 ms after the user closed the child window; a
    // notice still waiting goes with the service.
    void NoticeClosed(const QString& windowName);

protected:
    IUnknown* OwnInterface(const KvGUID& iid) override;
    void FreeMade() override;

private:
    void Create(IPluginForm** result, KvBSTR name, bool modal);
    std::vector<std::unique_ptr<TPluginForm>> m_made;
    QObject m_timers;   // parent of the waiting notices
};

// The list-index error of the host.
QString ListIndexText(int index);

} // namespace kv
