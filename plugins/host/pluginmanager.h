#pragma once

// The plug-in manager: loads the plug-in libraries of a folder, keeps one host object per
// library (the plug-in's ICore and its companions), routes a plug-in's requests for host
// services, keeps plug-in options in the database, dispatches global actions and unloads
// everything at exit. One manager exists per program: Plugins().

#include "plugins/host/hostcom.h"
#include "plugins/host/pluginoptions.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kv {

class TBasicProvider;
class TNativeConnection;
class TPluginManager;

class EPluginManagerError : public std::runtime_error {
public:
    explicit EPluginManagerError(const QString& message);
    QString Message() const { return QString::fromUtf8(what()); }
    virtual const char* ClassName() const { return "EPluginManagerError"; }
};
class EPluginLoadError : public EPluginManagerError {
public:
    using EPluginManagerError::EPluginManagerError;
    const char* ClassName() const override { return "EPluginLoadError"; }
};
class EDuplicatePluginError : public EPluginLoadError {
public:
    using EPluginLoadError::EPluginLoadError;
    const char* ClassName() const override { return "EDuplicatePluginError"; }
};
class EPluginsLoadError : public EPluginLoadError {
public:
    EPluginsLoadError(const QString& message, const QStringList& failedNames)
        : EPluginLoadError(message), FailedNames(failedNames) {}
    const char* ClassName() const override { return "EPluginsLoadError"; }
    QStringList FailedNames;
};

// One registration of a global action.
struct TGlobalEvent {
    QString ActionID;
    QString Caption;
    QString Extra;
    IGlobalActionHandler* Handler = nullptr; // not counted
    IUnknown* Sender = nullptr;              // always nil
};

// The host's answer to a service request: a new service for a known identifier.
using TPluginServiceProvider = std::function<bool(TPlugin* plugin, const KvGUID& iid, void** out)>;
// "const:..." names: found is set to -1 with the value when the name is known.
using TPluginConstantCallback = std::function<void(const QString& name, QString& value, int& found)>;
// Progress text of a plug-in; the callback writes the state (500 asks the plug-in to stop).
using TPluginProgressCallback = std::function<void(const QString& text, int& state)>;

// The host object of one library file.
class TPlugin final : public ICore,
                      public IPluginList,
                      public IPluginDisconnect,
                      public INotifyEvent,
                      public IProviderRegistration,
                      public IHostError {
public:
    // Loads the library and creates the plug-in; raises EDuplicatePluginError (after undoing
    // the load) when a loaded plug-in has the same identifier. The caller holds one reference.
    static TPlugin* Create(TPluginManager* manager, const QString& path);

    // IUnknown
    std::int32_t QueryInterface(const KvGUID* iid, void** out) noexcept override;
    std::int32_t AddRef() noexcept override;
    std::int32_t Release() noexcept override;
    // ICore
    std::int32_t GetHostMode() noexcept override;
    std::int64_t GetAppHandle() noexcept override;
    void ProcessMessages() noexcept override;
    KvBool GetConstant(KvBSTR name, KvBSTR* value) noexcept override;
    void RegisterGlobalAction(KvBSTR actionID, IGlobalActionHandler* handler) noexcept override;
    void SetOption(const KvGUID* pluginID, KvBSTR name, KvBSTR value) noexcept override;
    void GetOption(KvBSTR* result, const KvGUID* pluginID, KvBSTR name, KvBSTR defaultValue) noexcept override;
    void ShowProgress(KvBSTR text, std::int32_t* state) noexcept override;
    void RegisterGlobalActionEx(KvBSTR actionID, KvBSTR caption, KvBSTR extra,
                                IGlobalActionHandler* handler) noexcept override;
    // IPluginList
    std::int32_t GetCount() noexcept override;
    void GetPlugin(IPlugin** result, std::int32_t index) noexcept override;
    // IPluginDisconnect
    void Disconnect() noexcept override;
    // INotifyEvent: forwarded to the library's object.
    void Notify(IUnknown* sender, KvBSTR eventName, KvBSTR param) noexcept override;
    // IProviderRegistration
    void RegisterProvider(IUnknown* provider) noexcept override;
    // IHostError
    KvBool GetLastErrorText(KvBSTR* text) noexcept override;

    ICore* Core() { return this; }
    IUnknown* Unknown() { return static_cast<ICore*>(this); }

    // The host's own view of the plug-in.
    int GetIndex() const;
    std::int64_t GetLibraryHandle() const { return std::int64_t(reinterpret_cast<quintptr>(m_library)); }
    QString GetFileName() const { return m_path; }
    KvGUID GetPluginID() const { return m_id; }
    QString GetPluginName() const { return m_name; }
    QString GetPluginVersion() const { return m_version; }
    QString GetPluginKind() const { return m_kind; }
    QString GetPluginAuthor() const { return m_author; }
    bool HasSettings() const { return m_hasSettings; }
    const std::vector<std::unique_ptr<TGlobalEvent>>& GetGlobalActions() const { return m_actions; }
    void ShowSettings(const QString& profile, const QString& param);
    // Runs the first registration of the action (letter case ignored); `param` is the text
    // variable handed to the handler, which may replace it.
    bool ExecuteGlobalAction(const QString& actionID, QString& param, std::int64_t extra);
    // Calls PluginsLoaded when the library's object answers it.
    void NotifyLoaded();
    // A "Click" or other event for one of the plug-in's sinks, inside a run of the plug-in.
    void Deliver(INotifyEvent* sink, IUnknown* sender, const QString& eventName, const QString& param);

    TPluginManager* Manager() const { return m_manager; }
    // The services made for this plug-in, in registration order.
    const std::vector<TBasicProvider*>& Services() const { return m_services; }
    void AddService(TBasicProvider* service);

    // Errors of host operations: kept until read through IHostError or shown when the
    // outermost call into the plug-in returns (at once when none runs).
    void RecordError(const QString& text);
    QStringList PendingErrors() const { return m_errors; }

    // Calls into the plug-in now running (0: none).
    int RunDepth() const { return m_depth; }
    // Set once the plug-in was asked to stop; ShowProgress then answers 500.
    bool Cancelled() const { return m_cancelled; }
    // What aborts the operation the plug-in now waits for (an HTTP request); cleared after.
    void SetAbortHandler(std::function<void()> abort) { m_abort = std::move(abort); }

    // Unloads now, or when the running call into the plug-in returns (asking it to stop).
    void RequestUnload();
    bool Unloaded() const { return m_unloaded; }

private:
    friend class TPluginRunScope;
    TPlugin(TPluginManager* manager, const QString& path);
    ~TPlugin();
    void Load();
    void ReadIdentity();
    void Teardown();
    void DetachServices();
    void DisconnectLibrary();
    void EndRun();
    void ShowErrors();

    std::atomic<int> m_refs{1};
    TPluginManager* m_manager;
    QString m_path;
    void* m_library = nullptr;
    TKovrel10PluginCreate m_create = nullptr;
    TKovrel10PluginDestroy m_destroy = nullptr;
    IPlugin* m_plugin = nullptr;
    KvGUID m_id{};
    QString m_name, m_version, m_kind, m_author;
    bool m_hasSettings = false;
    std::vector<TBasicProvider*> m_services;
    std::vector<std::unique_ptr<TGlobalEvent>> m_actions;
    QStringList m_errors;
    // What the plug-in read of each option (GUID text, name): its writes are compared with it.
    std::map<std::pair<QString, QString>, TPluginOptionRead> m_optionsRead;
    int m_depth = 0;
    bool m_cancelled = false;
    bool m_unloadPending = false;
    bool m_unloaded = false;
    bool m_tearingDown = false;
    std::function<void()> m_abort;
};

// One call of the host into a plug-in. Nested runs count; when the outermost ends, errors
// nobody read are shown and a requested unload is carried out.
class TPluginRunScope {
public:
    explicit TPluginRunScope(TPlugin* plugin);
    ~TPluginRunScope();
    TPluginRunScope(const TPluginRunScope&) = delete;
    TPluginRunScope& operator=(const TPluginRunScope&) = delete;
    // Asks the running plug-in to stop: ShowProgress answers 500 from now on and a request
    // it waits for is aborted.
    void Cancel();
    static void Cancel(TPlugin* plugin);

private:
    TPlugin* m_plugin;
};

// The window a call into a plug-in works for: the plug-in's window whose control the user used,
// or the window of a run of plug-ins. What the plug-in waits for meanwhile (a site's answer) shows
// there. Calls nest on the windows' thread, and so do their windows.
class TPluginWindowScope {
public:
    explicit TPluginWindowScope(QWidget* window);
    ~TPluginWindowScope();
    TPluginWindowScope(const TPluginWindowScope&) = delete;
    TPluginWindowScope& operator=(const TPluginWindowScope&) = delete;
    // The innermost call's window while it lives; null when none is known.
    static QWidget* Current();

private:
    QPointer<QWidget> m_previous;
};

// The plug-in's control whose event a call into the plug-in handles (a check box clicked, an
// item chosen): an option the plug-in stores meanwhile is the one that control shows, and a
// refusal names it by the words the user reads there (PluginOptionCaption).
class TPluginControlScope {
public:
    explicit TPluginControlScope(QObject* control);
    ~TPluginControlScope();
    TPluginControlScope(const TPluginControlScope&) = delete;
    TPluginControlScope& operator=(const TPluginControlScope&) = delete;
    static QObject* Current();

private:
    QPointer<QObject> m_previous;
};

// The words the user reads for the control of the innermost TPluginControlScope: its own caption
// (a check box's, a button's), else the caption of the label just above it or to its left in the
// same window; empty when none is known.
QString PluginOptionCaption();

class TPluginManager {
public:
    TPluginManager();
    ~TPluginManager();
    TPluginManager(const TPluginManager&) = delete;
    TPluginManager& operator=(const TPluginManager&) = delete;

    int Count() const { return int(m_plugins.size()); }
    TPlugin* GetPlugin(int index) const;
    void LoadPlugin(const QString& path);
    void Unload(int index);
    // Every plain, not hidden file of `folder` with the extension (letter case ignored; empty:
    // any), in name order. Failures are collected and raised together as EPluginsLoadError;
    // what loaded stays loaded.
    void LoadPlugins(const QString& folder, const QString& extension);
    void Disable(const QString& fileName);
    void Enable(const QString& fileName);
    int IndexOf(const KvGUID& id) const;
    void NotifyPluginsLoaded();
    void UnloadAll();
    int HostMode() const { return m_hostMode; }
    void SetHostMode(int mode) { m_hostMode = mode; }
    void SetHostCallbacks(TPluginServiceProvider provider, TPluginConstantCallback constant,
                          TPluginProgressCallback progress);
    // Who watches the progress of a run started by a command (before the host's own progress
    // callback; its answer 500 stops the plug-in), nil when none; answers the previous watcher.
    TPluginProgressCallback SetRunProgress(TPluginProgressCallback watcher);
    void ExecuteGlobalAction(const QString& actionID, QString& param, std::int64_t extra);
    // Captions of every registration of the action, with its event.
    bool FindGlobalActions(const QString& actionID, QList<QPair<QString, TGlobalEvent*>>& list) const;

    // Where the plug-ins' options live; the program's connection unless set.
    void SetConnection(TNativeConnection* connection) { m_connection = connection; }
    TNativeConnection* Connection() const;
    // The native window id of the main window, for GetAppHandle.
    void SetAppHandleSource(std::function<std::int64_t()> source) { m_appHandle = std::move(source); }

    // Used by the host objects.
    bool QueryService(TPlugin* plugin, const KvGUID& iid, void** out);
    bool GetConstant(const QString& name, QString& value);
    void Progress(const QString& text, int& state);
    std::int64_t AppHandle() const { return m_appHandle ? m_appHandle() : 0; }

private:
    std::vector<TPlugin*> m_plugins;
    QStringList m_disabled;
    int m_hostMode = 1;
    std::vector<TPluginServiceProvider> m_providers;
    TPluginConstantCallback m_constant;
    TPluginProgressCallback m_progress;
    TPluginProgressCallback m_runProgress;
    TNativeConnection* m_connection = nullptr;
    std::function<std::int64_t()> m_appHandle;
};

// The program-wide manager.
TPluginManager& Plugins();

} // namespace kv
