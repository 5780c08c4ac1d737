/*
 * Makes, shows and takes back the windows of plug-ins. The provider owns the TPluginForm objects;
 * a TPluginForm owns either a modal dialog or a child form with its document, plus the references
 * to the controls made on it. Errors are raised with Fail inside HostGuard, which keeps exceptions
 * within the noexcept interface methods. When the user closes a child window, the event filter
 * hides it and calls the hook, ChildClosed delivers "FormClose", and NoticeClosed starts the timer
 * for "ChildFormClose". The window object lives on until RemoveForm or the end of the service.
 */
#include "plugins/host/forms/pluginform.h"

#include "app/config/appfolders.h"
#include "app/data/unativesqlfirebird.h"
#include "controls/alignlayout.h"
#include "controls/udialoghtml.h"
#include "plugins/host/forms/plugincontrols.h"
#include "plugins/host/pluginmanager.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QRegularExpression>
#include <QSet>

#include <stdexcept>

namespace kv {

namespace {

// To be called inside HostGuard when the caller is noexcept: an exception leaving such a method
// would end the program.
[[noreturn]] void Fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

// Names of the live plug-in windows of every plug-in: Qt does not keep names unique.
QStringList& LiveWindowNames()
{
    // Created at first use and shared by the windows of all plug-ins. The constructor of
    // TPluginForm adds a name and the destructor takes it out. There is no lock, so it belongs to
    // the GUI thread.
    static QStringList names;
    return names;
}

// Letter case is ignored: while "Orders" is open, "orders" counts as taken.
bool NameInUse(const QString& name)
{
    for (const QString& live : LiveWindowNames())
        if (live.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Runs `work` with the window's positions read and written under the design name.
template <typename Work>
void WithSettingsName(TfBaseChildForm* form, Work work)
{
    const QString own = form->SettingsName();
    form->SetSettingsName(QStringLiteral("fPluginForm"));
    try {
        work();
    } catch (...) {
        // The own name goes back on failure too; otherwise the position saved at closing would
        // land under the shared design name.
        form->SetSettingsName(own);
        throw;
    }
    form->SetSettingsName(own);
}

} // namespace

bool IsValidComponentName(const QString& name)
{
    // ASCII letters only, and at least one character: "fMain1" passes, while "1fMain", "my-form"
    // and an empty name do not.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return pattern.match(name).hasMatch();
}

QString InvalidNameText(const QString& name)
{
    return QStringLiteral("\"%1\" is not a valid component name").arg(name);
}

QString ListIndexText(int index) { return QStringLiteral("List index out of bounds (%1)").arg(index); }

TfPluginForm::TfPluginForm(TChildDoc* doc, TNativeConnection* connection) : TfBaseChildForm(doc, connection)
{
    // A starting name; TPluginForm replaces it with the name the plug-in chose.
    setObjectName(QStringLiteral("fPluginForm"));
    resize(400, 248);
    PCONTAINER = new QWidget(this);
    PCONTAINER->setObjectName(QStringLiteral("PCONTAINER"));
    AlignLayoutOf(PCONTAINER);
    AlignChild(PCONTAINER, TAlign::alClient);
    SetDockedPanel(PCONTAINER);
    if (doc) {
        // The document is what moves and sizes (see TPluginForm::Frame), so it gets the same
        // starting size as the form.
        doc->resize(400, 248);
        // The user closes the document and not the form inside it, so the close event has to be
        // caught there.
        doc->installEventFilter(this);
    }
}

bool TfPluginForm::eventFilter(QObject* watched, QEvent* event)
{
    // Closed by the user: the window is hidden and lives on, with its controls, until the
    // plug-in hands it back.
    if (event->type() == QEvent::Close && watched == ChildDoc()) {
        // Refusing the event keeps Qt from deleting the document on close, and returning true
        // below keeps the document from handling the event itself.
        event->ignore();
        // Saved while the document is still visible and in its container, before the next steps
        // change its state.
        SavePosition();
        ChildDoc()->hide();
        // Out of the container, and so of the tab strip: the window cannot be shown again.
        if (QMdiArea* area = ChildDoc()->mdiArea())
            area->removeSubWindow(ChildDoc());
        // Comes last, so the owner finds the window already hidden and without an mdiArea(), which
        // is the state SetVisible tests for.
        if (OnCloseHook)
            OnCloseHook();
        return true;
    }
    return TfBaseChildForm::eventFilter(watched, event);
}

TfPluginModalForm::TfPluginModalForm(TNativeConnection* connection) : TfBaseModalForm(connection)
{
    setObjectName(QStringLiteral("fPluginModalForm"));
    resize(320, 240);
    PCLIENT = new QWidget(this);
    PCLIENT->setObjectName(QStringLiteral("PCLIENT"));
    AlignLayoutOf(PCLIENT);
    AlignChild(PCLIENT, TAlign::alClient);
}

TPluginForm::TPluginForm(TPluginFormProvider* service, bool modal, const QString& name)
    : m_service(service), m_name(name)
{
    // Exactly one side is set up: m_modal, or m_child together with m_doc. Window, ControlsParent
    // and Frame choose by which of them is there.
    if (modal) {
        m_modal = new TfPluginModalForm(AppConnection);
        m_modal->setObjectName(name);
    } else {
        m_doc = NewChildDoc();
        m_child = new TfPluginForm(m_doc.data(), AppConnection);
        m_child->setObjectName(name);
        // Must come before RestorePosition below, which otherwise would not look under this
        // window's own name.
        m_child->SetSettingsName(name);
        // Captures `this`; the destructor deletes the child form, so the hook does not outlive the
        // object it calls.
        m_child->OnCloseHook = [this] { ChildClosed(); };
        m_doc->show();
        m_child->RestorePosition();
    }
    // Needs Window(), so it follows the creation of the form. It has no parent reference itself
    // and serves as the parent of the control references.
    m_container = std::make_unique<TObjectRef>(nullptr, Window(), this);
    // Added at the very end: if an earlier step throws, the destructor does not run and the name
    // would stay taken for good.
    LiveWindowNames().append(name);
}

TPluginForm::~TPluginForm()
{
    LiveWindowNames().removeOne(m_name);
    // The plug-in's sink is let go before the window is taken apart.
    HoldSink(m_sink, nullptr);
    // Last made, first removed, and ahead of m_container, which the control references were given
    // as their parent.
    while (!m_controls.empty())
        m_controls.pop_back();
    m_container.reset();
    delete m_modal.data();
    // the document holds PCONTAINER and with it the controls
    if (m_doc)
        m_doc->removeEventFilter(m_child);
    // After a close by the user the document has left the container and has no parent to delete
    // it. The filter is removed first, so the form no longer sees the document's events while it
    // goes. Both pointers are QPointers: if deleting the document took the form with it, the next
    // line deletes null, which does nothing.
    delete m_doc.data();
    delete m_child.data();
}

IUnknown* TPluginForm::Answer(const KvGUID& iid)
{
    // IUnknown is answered through the IPluginForm base each time, so that asking twice gives the
    // same pointer; COM callers compare objects that way.
    if (iid == IUnknown::IID || iid == IPluginForm::IID)
        return static_cast<IPluginForm*>(this);
    if (iid == IObjectSelf::IID)
        return static_cast<IObjectSelf*>(this);
    return nullptr;
}

TPlugin* TPluginForm::Plugin() const { return m_service ? m_service->Plugin() : nullptr; }

QWidget* TPluginForm::Window() const
{
    return m_modal ? static_cast<QWidget*>(m_modal.data()) : static_cast<QWidget*>(m_child.data());
}

QWidget* TPluginForm::ControlsParent() const
{
    return m_modal ? m_modal->PCLIENT : (m_child ? m_child->PCONTAINER : nullptr);
}

QWidget* TPluginForm::Frame() const
{
    if (m_modal)
        return m_modal;
    // A child form without a document is its own frame.
    return m_doc ? static_cast<QWidget*>(m_doc.data()) : static_cast<QWidget*>(m_child.data());
}

void TPluginForm::GetCaption(KvBSTR* result) noexcept
{
    // Declared outside the guard, so the plug-in gets an empty string if reading the title fails.
    QString text;
    HostGuard(Plugin(), [&] { text = Window()->windowTitle(); });
    SetKv(result, text);
}

KvBool TPluginForm::GetEnabled() noexcept { return Frame()->isEnabled() ? KvTrue : KvFalse; }
KvBool TPluginForm::GetVisible() noexcept { return Frame()->isVisible() ? KvTrue : KvFalse; }
// Position counts from the frame's parent: the container for a child window, the screen for a
// top-level one. For a top-level window Qt includes the border in x() and y() but leaves it out of
// width() and height().
std::int32_t TPluginForm::GetLeft() noexcept { return Frame()->x(); }
std::int32_t TPluginForm::GetTop() noexcept { return Frame()->y(); }
std::int32_t TPluginForm::GetWidth() noexcept { return Frame()->width(); }
std::int32_t TPluginForm::GetHeight() noexcept { return Frame()->height(); }
std::int32_t TPluginForm::GetControlCount() noexcept { return std::int32_t(m_controls.size()); }

void TPluginForm::GetControl(IObjectRef** result, std::int32_t index) noexcept
{
    // Cleared first, so a failed call leaves null and not an old pointer. With three controls the
    // indexes 0 to 2 are good, and 3 fails with "List index out of bounds (3)".
    if (result)
        *result = nullptr;
    HostGuard(Plugin(), [&] {
        if (index < 0 || index >= std::int32_t(m_controls.size()))
            Fail(ListIndexText(index));
        // A borrowed pointer: m_controls stays the owner, and RemoveControl ends its life.
        if (result)
            *result = m_controls[std::size_t(index)].get();
    });
}

void TPluginForm::SetCaption(KvBSTR value) noexcept
{
    // the child window's caption is also its tab text (the base passes it to its document)
    HostGuard(Plugin(), [&] { Window()->setWindowTitle(FromKv(value)); });
}

void TPluginForm::SetEnabled(KvBool value) noexcept { Frame()->setEnabled(value != 0); }
// MultiDocContainer is tested as well because a document has no mdiArea() when the program has no
// container, and such a window must still obey.
void TPluginForm::SetVisible(KvBool value) noexcept
{
    // A child window the user closed has left the container: it is not shown again, on its own.
    if (m_doc && MultiDocContainer && !m_doc->mdiArea())
        return;
    Frame()->setVisible(value != 0);
}
// Qt moves and resizes by pairs, so the other value is read back from the frame. A minimum or
// maximum size may make the result differ from the value asked for.
void TPluginForm::SetLeft(std::int32_t value) noexcept { Frame()->move(value, Frame()->y()); }
void TPluginForm::SetTop(std::int32_t value) noexcept { Frame()->move(Frame()->x(), value); }
void TPluginForm::SetWidth(std::int32_t value) noexcept { Frame()->resize(value, Frame()->height()); }
void TPluginForm::SetHeight(std::int32_t value) noexcept { Frame()->resize(Frame()->width(), value); }

void TPluginForm::GetContainer(IObjectRef** result) noexcept
{
    if (result)
        *result = m_container.get();
}

std::int32_t TPluginForm::ShowModal() noexcept
{
    // A child window cannot be shown this way; the 0 returned equals mrNone.
    if (!m_modal)
        return 0;
    std::int32_t result = 0;
    HostGuard(Plugin(), [&] {
        // closed without a result (Close, Escape, the title bar): cancel, as the class library has it
        // In a loop of its own: while the plug-in waits for a site, the window lets the program go on.
        result = m_modal->ShowDialogInOwnLoop();
        // QDialog::Rejected is 0, which would read as mrNone, so it becomes mrCancel (2). Accepted
        // is 1 and already equals mrOk; other codes pass unchanged.
        if (result == QDialog::Rejected)
            result = TModalResults::mrCancel;
    });
    return result;
}

// Ends a running ShowModal, which then returns mrCancel. It does nothing for a child window.
void TPluginForm::Close() noexcept
{
    if (m_modal)
        m_modal->reject();
}

void TPluginForm::CreateControl(IObjectRef** result, KvBSTR className, KvBSTR name) noexcept
{
    if (result)
        *result = nullptr;
    HostGuard(Plugin(), [&] {
        const QString cls = FromKv(className);
        const QString controlName = FromKv(name);
        QObject* made = CreateRegisteredControl(cls, Window());
        if (!made)
            Fail(ClassNotFoundText(cls));
        // Deletes the control again if a later step fails, such as a bad grid name; without it a
        // half-made control would stay on the window.
        std::unique_ptr<QObject> guard(made);
        if (auto* widget = qobject_cast<QWidget*>(made)) {
            // a control that placed itself at creation (a splitter) keeps its edge
            auto* layout = widget->parentWidget() ? qobject_cast<TAlignLayout*>(widget->parentWidget()->layout()) : nullptr;
            const TAlign align = layout ? layout->Align(widget) : TAlign::alNone;
            // The edge had to be read before this, since it belongs to the old parent's layout.
            // Changing the parent also hides a widget, so show() must follow.
            widget->setParent(ControlsParent());
            AlignChild(widget, align);
            widget->show();
        }
        // only grids keep their name (their column layout is stored under it)
        if (made->property("kvKeepsName").toBool()) {
            if (!IsValidComponentName(controlName))
                Fail(InvalidNameText(controlName));
            // Compared within this window and without regard to letter case. Object() is tested
            // first because a control may already be gone while its reference remains.
            for (const auto& other : m_controls)
                if (other->Object() && other->Object()->objectName().compare(controlName, Qt::CaseInsensitive) == 0)
                    Fail(QStringLiteral("A component named %1 already exists").arg(controlName));
            made->setObjectName(controlName);
        }
        auto ref = std::make_unique<TObjectRef>(m_container.get(), made, this);
        // A cast across the bases, since QObject and IPluginControl are unrelated. It gives null
        // for TOpenFileDialog, which then gets no sink.
        if (auto* control = dynamic_cast<IPluginControl*>(made))
            control->SetEventSink(ref.get());
        // Nothing after the reference is made may delete the control here any more; a widget is
        // now kept by its Qt parent.
        guard.release();
        m_controls.push_back(std::move(ref));
        if (result)
            *result = m_controls.back().get();
    });
}

void TPluginForm::RemoveControl(IObjectRef** control) noexcept
{
    HostGuard(Plugin(), [&] {
        // Taken out of the list but held until the end of the block, so the control's sink still
        // points to a live reference while the control is being deleted.
        std::unique_ptr<TObjectRef> ref = TakeBackMade(m_controls, control);
        delete ref->Object();
    });
}

QString TPluginForm::SettingKey(const QString& key) const
{
    return QStringLiteral("windows/") + m_name + QLatin1Char('/') + key;
}

// Plug-ins share their settings under "windows//<Key>" whatever the window (plug-ins of other
// makers read them there); values an earlier version kept under the window's own name are
// read from there until the shared key has one.
void TPluginForm::ReadSetting(KvBSTR* result, KvBSTR key, KvBSTR defaultValue) noexcept
{
    // Read before the guard, so the plug-in gets its default even when reading the settings fails.
    QString text = FromKv(defaultValue);
    HostGuard(Plugin(), [&] {
        // A marker used as the default to tell a missing key from one that holds an empty string;
        // an empty value counts as found.
        static const QString absent = QStringLiteral("\x01kv-absent\x01");
        const QString shared = ConfigReadString(QStringLiteral("windows//") + FromKv(key), absent);
        // For key "Width" in window "fMain" the order is "windows//Width", then
        // "windows/fMain/Width", then the plug-in's default.
        text = shared != absent ? shared : ConfigReadString(SettingKey(FromKv(key)), text);
    });
    SetKv(result, text);
}

void TPluginForm::WriteSetting(KvBSTR key, KvBSTR value) noexcept
{
    // Writes the shared key alone. From the first write on, ReadSetting finds that value and no
    // longer looks under the window's own name.
    HostGuard(Plugin(), [&] { ConfigWriteString(QStringLiteral("windows//") + FromKv(key), FromKv(value)); });
}

// The plug-in's own bounds calls keep the position under the child-window design name, the
// same for every plug-in window; the window's own name keeps the one it shows and closes with.
void TPluginForm::LoadBounds() noexcept
{
    // A modal dialog has no m_child, so both bounds calls do nothing for it.
    if (m_child)
        HostGuard(Plugin(), [&] { WithSettingsName(m_child, [this] { m_child->RestorePosition(); }); });
}

void TPluginForm::SaveBounds() noexcept
{
    if (m_child)
        HostGuard(Plugin(), [&] { WithSettingsName(m_child, [this] { m_child->SavePosition(); }); });
}

std::int32_t TPluginForm::MessageBox(std::int32_t kind, KvBSTR text) noexcept
{
    std::int32_t result = 0;
    HostGuard(Plugin(), [&] {
        const QString message = FromKv(text);
        switch (kind) {
        case 0:
            result = HtmlMsgInformation(message);
            break;
        case 1:
            result = HtmlMsgQuestion(message);
            break;
        case 2:
            result = HtmlMsgQuestionCancel(message);
            break;
        case 3:
            result = HtmlMsgError(message);
            break;
        // An unknown kind shows no box and returns 0, the same as when the guard stops an error.
        default:
            break;
        }
    });
    return result;
}

void TPluginForm::ChildClosed()
{
    // "FormClose" needs a sink set on this window and goes out at once. The notice below does not
    // depend on that sink and follows after the timer.
    if (m_sink && Plugin())
        Plugin()->Deliver(m_sink, static_cast<IPluginForm*>(this), QStringLiteral("FormClose"), QString());
    if (m_service)
        m_service->NoticeClosed(m_name);
}

TPluginFormProvider::TPluginFormProvider(TPlugin* plugin) : TBasicProvider(plugin)
{
    RegisterPluginControls();
}

IUnknown* TPluginFormProvider::OwnInterface(const KvGUID& iid)
{
    return iid == IPluginFormManager::IID ? static_cast<IPluginFormManager*>(this) : nullptr;
}

void TPluginFormProvider::FreeMade()
{
    // waiting notices go with the service
    const auto timers = m_timers.findChildren<QTimer*>();
    // findChildren returned a separate list, so deleting the timers does not disturb the loop.
    for (QTimer* timer : timers)
        delete timer;
    // Last made, first removed. A second call finds no timers and no windows and does nothing.
    while (!m_made.empty())
        m_made.pop_back();
}

std::int32_t TPluginFormProvider::GetCount() noexcept { return std::int32_t(m_made.size()) - 1; }

void TPluginFormProvider::GetForm(IPluginForm** result, std::int32_t index) noexcept
{
    if (result)
        *result = nullptr;
    HostGuard(Plugin(), [&] {
        if (index < 0 || index >= std::int32_t(m_made.size()))
            Fail(ListIndexText(index));
        if (result)
            *result = m_made[std::size_t(index)].get();
    });
}

void TPluginFormProvider::Create(IPluginForm** result, KvBSTR name, bool modal)
{
    if (result)
        *result = nullptr;
    HostGuard(Plugin(), [&] {
        const QString text = FromKv(name);
        // Checked before anything is built, because the name becomes the object name, the settings
        // name and part of a settings key.
        if (!IsValidComponentName(text))
            Fail(InvalidNameText(text));
        if (NameInUse(text))
            Fail(QStringLiteral("A component named %1 already exists").arg(text));
        // The list owns the window; the plug-in gets a borrowed pointer that is good until
        // RemoveForm.
        m_made.push_back(std::make_unique<TPluginForm>(this, modal, text));
        if (result)
            *result = m_made.back().get();
    });
}

void TPluginFormProvider::CreateForm(IPluginForm** result, KvBSTR name) noexcept { Create(result, name, false); }

void TPluginFormProvider::CreateModalForm(IPluginForm** result, KvBSTR name) noexcept { Create(result, name, true); }

void TPluginFormProvider::RemoveForm(IPluginForm** form) noexcept
{
    // The returned owner is not kept, so the window and its controls are destroyed right here.
    HostGuard(Plugin(), [&] { TakeBackMade(m_made, form); });
}

void TPluginFormProvider::NoticeClosed(const QString& windowName)
{
    // Both the parent and the connection's context are m_timers, so a waiting notice cannot fire
    // once the service has gone. The name is captured by value because the window may be removed
    // within the 100 ms.
    auto* timer = new QTimer(&m_timers);
    timer->setSingleShot(true);
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, &m_timers, [this, timer, windowName] {
        // Deleted later and not at once, since this code runs inside the timer's own signal.
        timer->deleteLater();
        // Goes to the plug-in's own event interface and not to a window's sink, so it arrives even
        // for a window that has none. The window is told by name, with no source pointer.
        if (TPlugin* plugin = Plugin())
            plugin->Deliver(static_cast<INotifyEvent*>(plugin), nullptr, QStringLiteral("ChildFormClose"), windowName);
    });
    timer->start();
}

} // namespace kv
