/*
 * Loads plug-in libraries, gives them the host's interfaces and takes them down without closing
 * code that is still running. The manager keeps a reference to each TPlugin in its list, and a
 * TPlugin holds the library handle, the plug-in object, its services and its actions.
 * TPluginRunScope counts nested runs and keeps the TPlugin alive; when the outermost one ends,
 * EndRun shows collected errors and carries out an unload requested meanwhile. Teardown has a
 * fixed order: actions, services, plug-in object, destroy export, dlclose.
 */
#include "plugins/host/pluginmanager.h"

#include "app/config/appcipher.h"
#include "app/start/appexceptionhandler.h"
#include "app/config/appfolders.h"
#include "app/applog.h"
#include "app/data/unativesqlfirebird.h"
#include "controls/udialoghtml.h"
#include "plugins/host/basicprovider.h"
#include "plugins/host/pluginoptions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace kv {

namespace {

const char16_t rspluginsloaderror[] = u"Один или несколько плагинов не могут быть загружены:\r\n%1";
const char16_t rsduplicateplugin[] =
    u"Повторная попытка загрузки плагина.\r\nID: %1; Name: %2;\r\nFile name 1: %3\r\nFile name 2: %4";
const char16_t rspluginerror[] = u"Ошибка подключаемого модуля «%1»: %2";

// On success the caller owns the reference that QueryInterface added and has to release it; a null
// object or an unsupported interface gives null.
template <class Iface>
Iface* QueryOf(IUnknown* object)
{
    void* out = nullptr;
    if (!object || object->QueryInterface(&Iface::IID, &out) != KV_S_OK)
        return nullptr;
    return static_cast<Iface*>(out);
}

} // namespace

EPluginManagerError::EPluginManagerError(const QString& message) : std::runtime_error(message.toStdString()) {}

// ---- TPlugin ----------------------------------------------------------------------------

TPlugin::TPlugin(TPluginManager* manager, const QString& path) : m_manager(manager), m_path(path)
{
#ifndef NDEBUG
    qDebug().noquote() << "TPlugin.Create:" << path;
#endif
}

TPlugin::~TPlugin()
{
#ifndef NDEBUG
    qDebug().noquote() << "TPlugin.Destroy:" << m_path;
#endif
}

// The starting reference passes to the caller: LoadPlugin puts it in the manager's list, and
// Unload or UnloadAll gives it back.
TPlugin* TPlugin::Create(TPluginManager* manager, const QString& path)
{
    auto* plugin = new TPlugin(manager, path);
    try {
        plugin->Load();
    } catch (...) {
        // Torn down before the reference is dropped, so the library is closed even if something
        // else still holds the object.
        plugin->Teardown();
        plugin->Release();
        throw;
    }
    return plugin;
}

void TPlugin::Load()
{
    // RTLD_NOW makes a missing symbol fail here and not at some later call. RTLD_LOCAL keeps one
    // plug-in's symbols from resolving those of another, which matters because they share export
    // names.
    m_library = dlopen(QFile::encodeName(m_path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library) {
        // Kept in the list without identity; why it failed is worth a line in the log.
        const char* reason = dlerror();
        AppLog().Add(QString::fromLocal8Bit(reason ? reason : "dlopen"));
        return;
    }
    m_destroy = reinterpret_cast<TKovrel10PluginDestroy>(dlsym(m_library, kPluginDestroyExport));
    m_create = reinterpret_cast<TKovrel10PluginCreate>(dlsym(m_library, kPluginCreateExport));
    // Without the create export the entry stays loaded but has no plug-in object. The destroy
    // export was looked up first, so Teardown can still call it.
    if (!m_create)
        return;
    {
        // The scope closes before m_plugin is tested. An unload requested during creation is
        // carried out at that point and leaves m_plugin null, so loading ends at the test.
        TPluginRunScope run(this);
        m_create(&m_plugin, this, &HostStringApi());
    }
    if (!m_plugin)
        return;
    KvGUID id{};
    {
        TPluginRunScope run(this);
        m_plugin->GetID(&id);
    }
    // This object joins the manager's list only after Create returns, so a match here is a
    // different entry.
    const int other = m_manager->IndexOf(id);
    if (other >= 0) {
        TKvText name({});
        {
            TPluginRunScope run(this);
            m_plugin->GetName(name.Address());
        }
        throw EDuplicatePluginError(QString::fromUtf16(rsduplicateplugin)
                                        .arg(GUIDToBracedText(id), name.Text(),
                                             m_manager->GetPlugin(other)->GetFileName(), m_path));
    }
    m_id = id;
    ReadIdentity();
}

void TPlugin::ReadIdentity()
{
    TPluginRunScope run(this);
    auto read = [this](void (IPlugin::*getter)(KvBSTR*)) {
        TKvText text({});
        (m_plugin->*getter)(text.Address());
        return text.Text();
    };
    m_name = read(&IPlugin::GetName);
    m_version = read(&IPlugin::GetVersion);
    m_kind = read(&IPlugin::GetKind);
    m_author = read(&IPlugin::GetAuthor);
    // Queried only to learn whether the plug-in has settings; the reference goes back at once, and
    // ShowSettings asks again when it needs the interface.
    if (auto* settings = QueryOf<IPluginSettings>(m_plugin)) {
        m_hasSettings = true;
        settings->Release();
    }
}

// Looks in three places in turn: the host interfaces of this object, the plug-in object, then the
// services. A request for ICore ends at the first; one for a menu manager that the plug-in doesn't
// answer itself goes on to the services already registered and then to the manager's providers.
// Null arguments give KV_E_NOINTERFACE.
std::int32_t TPlugin::QueryInterface(const KvGUID* iid, void** out) noexcept
{
    if (!out)
        return KV_E_NOINTERFACE;
    *out = nullptr;
    if (!iid)
        return KV_E_NOINTERFACE;
    const KvGUID& id = *iid;
    if (id == IUnknown::IID || id == ICore::IID)
        *out = static_cast<ICore*>(this);
    else if (id == IPluginList::IID)
        *out = static_cast<IPluginList*>(this);
    else if (id == IPluginDisconnect::IID)
        *out = static_cast<IPluginDisconnect*>(this);
    else if (id == INotifyEvent::IID)
        *out = static_cast<INotifyEvent*>(this);
    else if (id == IProviderRegistration::IID)
        *out = static_cast<IProviderRegistration*>(this);
    else if (id == IHostError::IID)
        *out = static_cast<IHostError*>(this);
    if (*out) {
        AddRef();
        return KV_S_OK;
    }
    if (m_plugin && m_plugin->QueryInterface(iid, out) == KV_S_OK && *out)
        return KV_S_OK;
    *out = nullptr;
    bool found = false;
    HostGuard(this, [&] {
        // Registered services come before the manager, so one that already answers the interface
        // is used instead of having a provider make another.
        for (TBasicProvider* service : m_services)
            if ((found = service->QueryService(id, out)))
                return;
        // Once torn down, the plug-in gets no new services from the manager.
        if (!m_unloaded)
            found = m_manager->QueryService(this, id, out);
    });
    if (found && *out)
        return KV_S_OK;
    *out = nullptr;
    return KV_E_NOINTERFACE;
}

std::int32_t TPlugin::AddRef() noexcept { return ++m_refs; }

std::int32_t TPlugin::Release() noexcept
{
    const int left = --m_refs;
    if (left == 0) {
        Teardown();
        delete this;
    }
    return left;
}

std::int32_t TPlugin::GetHostMode() noexcept { return m_manager->HostMode(); }

std::int64_t TPlugin::GetAppHandle() noexcept
{
    std::int64_t handle = 0;
    HostGuard(this, [&] { handle = m_manager->AppHandle(); });
    return handle;
}

void TPlugin::ProcessMessages() noexcept
{
    // Other event handlers run before this returns. An unload they request while a run is open is
    // put off by RequestUnload, so the calling library stays loaded.
    HostGuard(this, [] { QApplication::processEvents(); });
}

KvBool TPlugin::GetConstant(KvBSTR name, KvBSTR* value) noexcept
{
    KvBool result = KvFalse;
    HostGuard(this, [&] {
        QString text = FromKv(name);
        int from = 0, to = int(text.size());
        // Strips characters with codes below 33 from both ends, then lowers only A to Z. A name
        // passed as " AppName" and a tab is looked up as "appname", while Cyrillic letters keep
        // their case.
        while (from < to && text.at(from).unicode() < 33)
            ++from;
        while (to > from && text.at(to - 1).unicode() < 33)
            --to;
        text = text.mid(from, to - from);
        for (QChar& c : text)
            if (c >= u'A' && c <= u'Z')
                c = QChar(c.unicode() + 32);
        QString found;
        if (m_manager->GetConstant(text, found)) {
            SetKv(value, found);
            result = KvTrue;
        }
    });
    return result;
}

void TPlugin::RegisterGlobalAction(KvBSTR actionID, IGlobalActionHandler* handler) noexcept
{
    RegisterGlobalActionEx(actionID, nullptr, nullptr, handler);
}

void TPlugin::RegisterGlobalActionEx(KvBSTR actionID, KvBSTR caption, KvBSTR extra,
                                     IGlobalActionHandler* handler) noexcept
{
    HostGuard(this, [&] {
        auto event = std::make_unique<TGlobalEvent>();
        event->ActionID = FromKv(actionID);
        event->Caption = FromKv(caption);
        event->Extra = FromKv(extra);
        event->Handler = handler;
        m_actions.push_back(std::move(event));
    });
}

void TPlugin::SetOption(const KvGUID* pluginID, KvBSTR name, KvBSTR value) noexcept
{
    HostGuard(this, [&] {
        const QString guid = GUIDToPlainText(pluginID ? *pluginID : KvGUID{});
        const QString option = FromKv(name);
        // Against what the plug-in read of it (its window shows that): never over another
        // program's value since. Refused, the plug-in's window keeps the user's choice, and the
        // option counts as read anew: a second choice is written against what is stored now.
        const auto read = m_optionsRead.find({guid, option});
        // The option as the user knows it: the words of the control that stores it.
        const QString caption = PluginOptionCaption();
        try {
            WritePluginOption(m_manager->Connection(), guid, option, FromKv(value),
                              read == m_optionsRead.end() ? nullptr : &read->second,
                              caption.isEmpty() ? QStringLiteral("параметр модуля") : caption);
        } catch (const std::exception& failure) {
            if (read != m_optionsRead.end())
                read->second = ReadPluginOption(m_manager->Connection(), guid, option);
            const QString who = m_name.isEmpty() ? QFileInfo(m_path).fileName() : m_name;
            const QString what = caption.isEmpty()
                                     ? QStringLiteral("Параметр подключаемого модуля «%1» не сохранён. ").arg(who)
                                     : QStringLiteral("Параметр «%1» подключаемого модуля «%2» не сохранён. ")
                                           .arg(caption, who);
            // The message is shown as HTML, so a caption or plug-in name containing < or & must be
            // escaped to appear as text.
            HtmlMsgError((what + SaveRefusalText(failure, QString())).toHtmlEscaped());
            return;
        }
        // The value just written becomes the one to compare with next time: after reading 1 and
        // writing 2, a later write of 3 is checked against 2 and is not refused because of the
        // plug-in's own change.
        if (read != m_optionsRead.end())
            read->second = {FromKv(value), true};
    });
}

void TPlugin::GetOption(KvBSTR* result, const KvGUID* pluginID, KvBSTR name, KvBSTR defaultValue) noexcept
{
    TPluginOptionRead read;
    HostGuard(this, [&] {
        const QString guid = GUIDToPlainText(pluginID ? *pluginID : KvGUID{});
        read = ReadPluginOption(m_manager->Connection(), guid, FromKv(name));
        if (!read.Stored)
            read.Text = FromKv(defaultValue);
        // Remembered under the id and name as SetOption looks them up, so a later write can be
        // checked against what the plug-in saw here, including that nothing was stored.
        m_optionsRead[{guid, FromKv(name)}] = read;
    });
    if (read.Stored)
        SetKv(result, read.Text);
    else if (result) // the default exactly as passed
        HostStringApi().ReAlloc(result, defaultValue, KvBSTRLength(defaultValue));
}

void TPlugin::ShowProgress(KvBSTR text, std::int32_t* state) noexcept
{
    HostGuard(this, [&] {
        int answer = state ? *state : 0;
        m_manager->Progress(FromKv(text), answer);
        // A cancelled run reports 500 whatever the callbacks answered: with a state of 40 that
        // they leave alone, the plug-in still gets 500.
        if (m_cancelled)
            answer = 500;
        if (state)
            *state = answer;
    });
}

std::int32_t TPlugin::GetCount() noexcept { return m_manager->Count(); }

void TPlugin::GetPlugin(IPlugin** result, std::int32_t index) noexcept
{
    if (!result)
        return;
    // The result slot may come in holding an interface. It is emptied before that one is released,
    // so code run by Release doesn't find the old pointer there.
    if (*result) {
        IPlugin* old = *result;
        *result = nullptr;
        old->Release();
    }
    HostGuard(this, [&] {
        TPlugin* other = m_manager->GetPlugin(index);
        // An index out of range, or an entry whose library gave no plug-in object, leaves the
        // result null.
        if (other && other->m_plugin)
            *result = QueryOf<IPlugin>(other->m_plugin);
    });
}

void TPlugin::Disconnect() noexcept
{
    // Frees the services and the plug-in object but leaves the library open, since the plug-in's
    // own code may be making this call; dlclose is left to Teardown.
    HostGuard(this, [&] {
        DetachServices();
        DisconnectLibrary();
    });
}

void TPlugin::Notify(IUnknown* sender, KvBSTR eventName, KvBSTR param) noexcept
{
    if (!m_plugin)
        return;
    if (auto* sink = QueryOf<INotifyEvent>(m_plugin)) {
        sink->Notify(sender, eventName, param);
        sink->Release();
    }
}

void TPlugin::RegisterProvider(IUnknown* provider) noexcept
{
    HostGuard(this, [&] {
        TBasicProvider* service = TBasicProvider::FromUnknown(provider);
        if (!service || service->Plugin() != this)
            throw std::runtime_error(kInvalidTypeCast);
        // A second registration of the same service is ignored; a second entry would take another
        // reference and be detached twice.
        if (std::find(m_services.begin(), m_services.end(), service) == m_services.end())
            AddService(service);
    });
}

KvBool TPlugin::GetLastErrorText(KvBSTR* text) noexcept
{
    // Takes the oldest error off the list, so one the plug-in fetches itself is not shown to the
    // user when the run ends.
    if (m_errors.isEmpty())
        return KvFalse;
    HostGuard(this, [&] { SetKv(text, m_errors.takeFirst()); });
    return KvTrue;
}

int TPlugin::GetIndex() const { return m_manager->IndexOf(m_id); }

void TPlugin::AddService(TBasicProvider* service)
{
    service->AddRefService();
    m_services.push_back(service);
}

void TPlugin::ShowSettings(const QString& profile, const QString& param)
{
    if (!m_plugin)
        return;
    TPluginRunScope run(this);
    if (auto* settings = QueryOf<IPluginSettings>(m_plugin)) {
        TKvText p(profile), q(param);
        settings->ShowSettings(p, q);
        settings->Release();
    }
}

bool TPlugin::ExecuteGlobalAction(const QString& actionID, QString& param, std::int64_t extra)
{
    for (const auto& event : m_actions) {
        if (event->ActionID.compare(actionID, Qt::CaseInsensitive) != 0)
            continue;
        if (!event->Handler)
            return false;
        TPluginRunScope run(this);
        TKvText id(event->ActionID), text(param);
        // The handler may change `text`, which goes back through `param`. The method returns
        // without touching m_actions again, because the handler may have disconnected the plug-in
        // and so emptied that list.
        event->Handler->Execute(id, nullptr, text.Address(), extra);
        param = text.Text();
        return true;
    }
    return false;
}

void TPlugin::NotifyLoaded()
{
    if (!m_plugin)
        return;
    TPluginRunScope run(this);
    if (auto* loaded = QueryOf<IPluginsLoaded>(Unknown())) {
        loaded->PluginsLoaded();
        loaded->Release();
    }
}

void TPlugin::Deliver(INotifyEvent* sink, IUnknown* sender, const QString& eventName, const QString& param)
{
    // Events for an unloaded plug-in are dropped, because the sink's code went with the library.
    if (!sink || m_unloaded)
        return;
    TPluginRunScope run(this);
    TKvText name(eventName), text(param);
    sink->Notify(sender, name, text);
}

void TPlugin::RecordError(const QString& text)
{
    m_errors.append(text);
    // During a run the error waits, which gives the plug-in a chance to fetch it with
    // GetLastErrorText; outside a run it is shown at once.
    if (m_depth == 0)
        ShowErrors();
}

void TPlugin::ShowErrors()
{
    // The list is emptied before the first message, so an error recorded while messages are being
    // shown starts a new list and none is shown twice.
    const QStringList errors = std::exchange(m_errors, {});
    const QString who = m_name.isEmpty() ? QFileInfo(m_path).fileName() : m_name;
    for (const QString& error : errors)
        AppExceptionHandler().HandleException(nullptr, QString::fromUtf16(rspluginerror).arg(who, error));
}

void TPlugin::RequestUnload()
{
    if (m_unloaded)
        return;
    // The library can't be closed while its code is on the stack. At depth 2 this only marks the
    // unload and cancels the run; as the two scopes end, the depth falls to 1 and then 0, and
    // EndRun does the teardown.
    if (m_depth > 0) {
        m_unloadPending = true;
        TPluginRunScope::Cancel(this);
        return;
    }
    Teardown();
}

void TPlugin::EndRun()
{
    if (m_errors.size())
        ShowErrors();
    m_cancelled = false;
    // Teardown opens a run scope of its own while disconnecting, and that scope ends here as well;
    // the m_tearingDown test keeps it from starting a second teardown.
    if (m_unloadPending && !m_tearingDown) {
        m_unloadPending = false;
        Teardown();
    }
}

void TPlugin::DetachServices()
{
    // Last made first; each frees what it made while the library is still there.
    std::vector<TBasicProvider*> services = std::exchange(m_services, {});
    // All services are detached before the first is released, so each object still exists while
    // the others free what they made.
    for (auto it = services.rbegin(); it != services.rend(); ++it)
        (*it)->Detach();
    for (auto it = services.rbegin(); it != services.rend(); ++it)
        (*it)->ReleaseService();
}

void TPlugin::DisconnectLibrary()
{
    // A plug-in frees its action handlers when it disconnects: no later run may reach them.
    m_actions.clear();
    // The pointer is cleared before the plug-in is called. If the plug-in has already disconnected
    // itself, the later call from Teardown finds null and does nothing twice.
    IPlugin* plugin = std::exchange(m_plugin, nullptr);
    if (!plugin)
        return;
    {
        TPluginRunScope run(this);
        if (auto* disconnect = QueryOf<IPluginDisconnect>(plugin)) {
            disconnect->Disconnect();
            disconnect->Release();
        }
        plugin->Release();
    }
}

void TPlugin::Teardown()
{
    if (m_unloaded || m_tearingDown)
        return;
    m_tearingDown = true;
    m_actions.clear();
    DetachServices();
    DisconnectLibrary();
    // The destroy export is code inside the library, so it runs after the plug-in object is
    // released and before dlclose.
    if (m_destroy)
        m_destroy();
    m_create = nullptr;
    m_destroy = nullptr;
    if (m_library)
        dlclose(m_library);
    m_library = nullptr;
    m_unloaded = true;
    m_tearingDown = false;
    if (m_errors.size() && m_depth == 0)
        ShowErrors();
}

// ---- TPluginRunScope --------------------------------------------------------------------

TPluginRunScope::TPluginRunScope(TPlugin* plugin) : m_plugin(plugin)
{
    m_plugin->AddRef();
    ++m_plugin->m_depth;
}

TPluginRunScope::~TPluginRunScope()
{
    // The depth reaches 0 before EndRun, so errors can be shown and a pending unload can go
    // through. The scope's own reference goes last, because it may be the final one and delete the
    // object.
    if (--m_plugin->m_depth == 0)
        m_plugin->EndRun();
    m_plugin->Release();
}

void TPluginRunScope::Cancel() { Cancel(m_plugin); }

void TPluginRunScope::Cancel(TPlugin* plugin)
{
    // Outside a run there is nothing to cancel, and a flag set then would stop the next run;
    // EndRun clears it after each outermost run.
    if (!plugin || plugin->m_depth == 0)
        return;
    plugin->m_cancelled = true;
    if (plugin->m_abort)
        plugin->m_abort();
}

// ---- TPluginWindowScope ------------------------------------------------------------------

namespace {

// A QPointer turns null when the window is destroyed, so Current never returns a dead window, and
// neither does a scope that puts an outer one back.
QPointer<QWidget>& CurrentPluginWindow()
{
    static QPointer<QWidget> window;
    return window;
}

} // namespace

TPluginWindowScope::TPluginWindowScope(QWidget* window) : m_previous(CurrentPluginWindow())
{
    CurrentPluginWindow() = window;
}

TPluginWindowScope::~TPluginWindowScope() { CurrentPluginWindow() = m_previous; }

QWidget* TPluginWindowScope::Current() { return CurrentPluginWindow(); }

// ---- TPluginControlScope -----------------------------------------------------------------

namespace {

QPointer<QObject>& CurrentPluginControl()
{
    static QPointer<QObject> control;
    return control;
}

// Turns a caption into plain words: "&Folder :" loses the mnemonic mark, then the one closing
// colon and the space before it, and comes out as "Folder".
QString CaptionWords(QString text)
{
    text.remove(QLatin1Char('&'));
    text = text.trimmed();
    return text.endsWith(QLatin1Char(':')) ? text.chopped(1).trimmed() : text;
}

} // namespace

TPluginControlScope::TPluginControlScope(QObject* control) : m_previous(CurrentPluginControl())
{
    CurrentPluginControl() = control;
}

TPluginControlScope::~TPluginControlScope() { CurrentPluginControl() = m_previous; }

QObject* TPluginControlScope::Current() { return CurrentPluginControl(); }

QString PluginOptionCaption()
{
    QObject* control = TPluginControlScope::Current();
    if (!control)
        return QString();
    // A button's own text names the option before any label is considered. With no control in
    // scope the result is empty, and SetOption falls back to general wording.
    if (auto* button = qobject_cast<QAbstractButton*>(control); button && !CaptionWords(button->text()).isEmpty())
        return CaptionWords(button->text());
    auto* widget = qobject_cast<QWidget*>(control);
    if (!widget || !widget->parentWidget())
        return QString();
    // A control without words of its own is named by the label placed for it: the nearest one
    // starting above it over the same columns, or starting to its left on the same lines (a
    // plug-in places a label by its corner and often leaves its height as it comes).
    const QRect own = widget->geometry();
    QLabel* nearest = nullptr;
    int best = 0;
    for (auto* label : widget->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label == widget || CaptionWords(label->text()).isEmpty())
            continue;
        const QRect at = label->geometry();
        int distance = -1;
        // For a control at left 100, top 50, 80 wide and 20 high, a label at left 100, top 30 and
        // 60 wide overlaps its columns and gets distance 20. A label of the same width at left 10,
        // top 52 and 16 high shares its lines and gets 90, so the upper one wins. Anything else
        // keeps -1 and is passed over.
        if (at.top() < own.top() && at.left() < own.right() && at.right() > own.left())
            distance = own.top() - at.top();
        else if (at.left() < own.left() && at.top() < own.bottom() && at.bottom() > own.top())
            distance = own.left() - at.left();
        if (distance >= 0 && (!nearest || distance < best)) {
            nearest = label;
            best = distance;
        }
    }
    return nearest ? CaptionWords(nearest->text()) : QString();
}

// ---- TPluginManager ---------------------------------------------------------------------

// The trace lines are a developer's aid: a release build keeps them off the user's terminal.
TPluginManager::TPluginManager()
{
#ifndef NDEBUG
    qDebug() << "TPluginManager.Create";
#endif
}

TPluginManager::~TPluginManager()
{
#ifndef NDEBUG
    qDebug() << "TPluginManager.Destroy";
#endif
    UnloadAll();
}

TPlugin* TPluginManager::GetPlugin(int index) const
{
    return index >= 0 && index < Count() ? m_plugins[size_t(index)] : nullptr;
}

void TPluginManager::LoadPlugin(const QString& path)
{
    const QString fileName = QFileInfo(path).fileName();
    // Disabled entries are compared by file name alone, so they apply in any folder, while the
    // check for already loaded plug-ins uses the full path. Both ignore case and return without an
    // error.
    for (const QString& disabled : m_disabled)
        if (disabled.compare(fileName, Qt::CaseInsensitive) == 0)
            return;
    for (TPlugin* plugin : m_plugins)
        if (plugin->GetFileName().compare(path, Qt::CaseInsensitive) == 0)
            return;
    TPlugin* plugin = nullptr;
    try {
        plugin = TPlugin::Create(this, path);
    } catch (const EPluginManagerError& e) {
        // Both handlers rethrow as EPluginLoadError, with the original kind in brackets at the
        // front of the message.
        throw EPluginLoadError(QStringLiteral("[%1] %2").arg(QLatin1String(e.ClassName()), e.Message()));
    } catch (const std::exception& e) {
        throw EPluginLoadError(QStringLiteral("[Exception] %1").arg(QString::fromUtf8(e.what())));
    }
    m_plugins.push_back(plugin);
}

void TPluginManager::Unload(int index)
{
    TPlugin* plugin = GetPlugin(index);
    if (!plugin)
        return;
    // Removed from the list before teardown, so plug-in code that runs during it no longer finds
    // the entry. If the plug-in is in the middle of a run, the scope's reference keeps it alive
    // past the Release below.
    m_plugins.erase(m_plugins.begin() + index);
    plugin->RequestUnload();
    plugin->Release();
}

void TPluginManager::LoadPlugins(const QString& folder, const QString& extension)
{
    QDir dir(folder);
    if (!dir.exists())
        return;
    // Sorting by name fixes the load order, and with it which of two plug-ins with the same id is
    // refused.
    const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Name);
    QStringList failed, messages;
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        if (!extension.isEmpty()) {
            // The extension is compared with its dot and without regard to case: "tools.v2.KVP10"
            // yields ".KVP10" and matches ".kvp10". A name without a dot is skipped, and an empty
            // extension accepts every file.
            const int dot = name.lastIndexOf(u'.');
            if (dot < 0 || name.mid(dot).compare(extension, Qt::CaseInsensitive) != 0)
                continue;
        }
        try {
            LoadPlugin(file.absoluteFilePath());
        } catch (const EPluginManagerError& e) {
            // One bad file does not stop the rest. The exception comes after the loop, so plug-ins
            // that loaded stay in the list when this method throws.
            failed << name;
            messages << QStringLiteral("%1: %2").arg(name, e.Message());
        }
    }
    if (!messages.isEmpty()) {
        QString list;
        for (const QString& m : messages)
            list += m + QStringLiteral("\r\n");
        throw EPluginsLoadError(QString::fromUtf16(rspluginsloaderror).arg(list), failed);
    }
}

void TPluginManager::Disable(const QString& fileName)
{
    // Runs backwards so that a removal doesn't shift entries still to be checked. Older spellings
    // of the name go first, which leaves it in the list once. A plug-in already loaded is not
    // affected.
    for (int i = int(m_disabled.size()) - 1; i >= 0; --i)
        if (m_disabled[i].compare(fileName, Qt::CaseInsensitive) == 0)
            m_disabled.removeAt(i);
    m_disabled << fileName;
}

void TPluginManager::Enable(const QString& fileName)
{
    for (int i = 0; i < m_disabled.size(); ++i)
        if (m_disabled[i].compare(fileName, Qt::CaseInsensitive) == 0) {
            m_disabled.removeAt(i);
            return;
        }
}

int TPluginManager::IndexOf(const KvGUID& id) const
{
    for (int i = 0; i < Count(); ++i)
        if (m_plugins[size_t(i)]->GetPluginID() == id)
            return i;
    return -1;
}

void TPluginManager::NotifyPluginsLoaded()
{
    // A plug-in may unload itself on the way; walk a counted copy.
    std::vector<TPlugin*> plugins = m_plugins;
    for (TPlugin* p : plugins)
        p->AddRef();
    for (TPlugin* p : plugins) {
        p->NotifyLoaded();
        p->Release();
    }
}

void TPluginManager::UnloadAll()
{
    // The list is emptied first, so plug-in code running during the unload sees a manager with no
    // plug-ins. The last loaded goes first.
    std::vector<TPlugin*> plugins = std::exchange(m_plugins, {});
    for (auto it = plugins.rbegin(); it != plugins.rend(); ++it)
        (*it)->RequestUnload();
    for (auto it = plugins.rbegin(); it != plugins.rend(); ++it)
        (*it)->Release();
    // The service providers go too, so loading again needs a new SetHostCallbacks call; the
    // constant and progress callbacks stay.
    m_providers.clear();
}

void TPluginManager::SetHostCallbacks(TPluginServiceProvider provider, TPluginConstantCallback constant,
                                      TPluginProgressCallback progress)
{
    // Providers add up over several calls, while the constant and progress callbacks are replaced
    // each time, even by empty ones.
    if (provider)
        m_providers.push_back(std::move(provider));
    m_constant = std::move(constant);
    m_progress = std::move(progress);
}

void TPluginManager::ExecuteGlobalAction(const QString& actionID, QString& param, std::int64_t extra)
{
    std::vector<TPlugin*> plugins = m_plugins;
    for (TPlugin* p : plugins)
        p->AddRef();
    for (TPlugin* p : plugins) {
        // Every plug-in with the action gets it in load order, and a change one makes to `param`
        // is seen by the next. One that an earlier handler caused to unload is skipped.
        if (!p->Unloaded())
            p->ExecuteGlobalAction(actionID, param, extra);
        p->Release();
    }
}

bool TPluginManager::FindGlobalActions(const QString& actionID, QList<QPair<QString, TGlobalEvent*>>& list) const
{
    bool found = false;
    for (TPlugin* p : m_plugins)
        for (const auto& event : p->GetGlobalActions())
            if (event->ActionID.compare(actionID, Qt::CaseInsensitive) == 0) {
                // The pointer belongs to the plug-in's action list and is valid only until the
                // plug-in disconnects or is torn down.
                list.append({event->Caption, event.get()});
                found = true;
            }
    return found;
}

TNativeConnection* TPluginManager::Connection() const
{
    return m_connection ? m_connection : AppConnection;
}

bool TPluginManager::QueryService(TPlugin* plugin, const KvGUID& iid, void** out)
{
    // Providers are asked in the order they were added, and the first that answers ends the
    // search.
    for (const auto& provider : m_providers)
        if (provider && provider(plugin, iid, out))
            return true;
    return false;
}

bool TPluginManager::GetConstant(const QString& name, QString& value)
{
    if (!m_constant)
        return false;
    int found = 0;
    m_constant(name, value, found);
    return found != 0;
}

void TPluginManager::Progress(const QString& text, int& state)
{
    // The watcher shows the text before the host's callback lets the window repaint; its stop
    // stands whatever that callback answers.
    int watched = state;
    if (m_runProgress)
        m_runProgress(text, watched);
    if (m_progress)
        m_progress(text, state);
    // Only a stop is taken from the watcher: if it sets 500 and the host answers 10, the result is
    // 500; if it sets 20, the host's 10 stands.
    if (watched == 500)
        state = 500;
}

TPluginProgressCallback TPluginManager::SetRunProgress(TPluginProgressCallback watcher)
{
    // Returns the previous watcher, so a caller can put it back when its own run is over.
    return std::exchange(m_runProgress, std::move(watcher));
}

TPluginManager& Plugins()
{
    // Made on the first call and destroyed at program exit, when the destructor unloads the
    // plug-ins still in the list.
    static TPluginManager manager;
    return manager;
}

} // namespace kv
