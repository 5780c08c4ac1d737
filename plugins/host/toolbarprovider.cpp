/*
 * Puts a plug-in's buttons on the main window's toolbar panel and carries their clicks back to the
 * plug-in. The provider hands out the panel, builds buttons on it when asked, and takes them back
 * singly or all at once in FreeMade(). A click runs from the Qt signal through Clicked() to
 * TPlugin::Deliver, together with the sink the plug-in set earlier. Qt parentage owns the widgets,
 * while the provider follows them through guarded pointers, so a panel destroyed first leaves null
 * entries and not dangling ones.
 */
#include "plugins/host/toolbarprovider.h"

#include "plugins/host/pluginmanager.h"

#include <QFileInfo>
#include <QImage>
#include <QVBoxLayout>

#include <stdexcept>

namespace kv {

namespace {
constexpr int kButtonHeight = 35;
// The caption shows only above this width: at 60 pixels it is hidden, at 61 it appears.
constexpr int kCaptionMinWidth = 60;

// The button may be the one whose click is running: its sink goes now (before the library
// can close), the widget when the event loop comes back.
void Discard(TPluginToolbarButton* button)
{
    if (!button)
        return;
    button->SetEventSink(nullptr);
    // Deletion is deferred, so without this the button would stay on screen until the event loop
    // runs.
    button->hide();
    button->deleteLater();
}
} // namespace

TPluginTabToolbar::TPluginTabToolbar(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("PluginToolbar"));
    setFrameShape(QFrame::NoFrame);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(10, 0, 0, 0);
    m_layout->setSpacing(5);
    // The stretch stays the last item and pushes the buttons to the top; AddButton() relies on it
    // being there.
    m_layout->addStretch(1);
}

IUnknown* TPluginTabToolbar::Answer(const KvGUID& iid)
{
    // Both interface bases lead to IUnknown, so the cast has to name one. IUnknown is answered
    // through IPluginToolbar each time, which keeps the identity pointer the same for callers that
    // compare it.
    if (iid == IUnknown::IID || iid == IPluginToolbar::IID)
        return static_cast<IPluginToolbar*>(this);
    if (iid == IObjectSelf::IID)
        return static_cast<IObjectSelf*>(this);
    return nullptr;
}

void TPluginTabToolbar::AddButton(QWidget* button)
{
    // Inserts just before the trailing stretch: with two buttons present the count is 3, so the
    // new one goes to index 2, below them.
    m_layout->insertWidget(m_layout->count() - 1, button);
}

// ---- TPluginToolbarButton ---------------------------------------------------------------

TPluginToolbarButton::TPluginToolbarButton(TTabbedMenuProvider* service, TPluginTabToolbar* toolbar)
    : TSpeedButtonEx(toolbar), m_service(service)
{
    SetFlat(true);
    SetMargin(1);
    setFixedHeight(kButtonHeight);
    QFont f = font();
    f.setPointSize(10);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::ButtonText, QColor(0xC7, 0xC8, 0xCB));
    p.setColor(QPalette::WindowText, QColor(0xC7, 0xC8, 0xCB));
    setPalette(p);
    toolbar->AddButton(this);
    connect(this, &TSpeedButtonEx::clicked, this, [this] { Clicked(); });
}

TPluginToolbarButton::~TPluginToolbarButton()
{
    // The member is cleared before Release runs, so code reached from that call finds no sink
    // here.
    if (m_sink)
        std::exchange(m_sink, nullptr)->Release();
}

IUnknown* TPluginToolbarButton::Answer(const KvGUID& iid)
{
    if (iid == IUnknown::IID || iid == IPluginToolbarButton::IID)
        return static_cast<IPluginToolbarButton*>(this);
    if (iid == IObjectSelf::IID)
        return static_cast<IObjectSelf*>(this);
    return nullptr;
}

void TPluginToolbarButton::Clicked()
{
    // A click is dropped when there is no plug-in, no sink or the button is disabled. The sender
    // is the same interface pointer that AddButton() returned, so the plug-in can compare the two.
    // The handler may remove this very button, so nothing after Deliver touches a member.
    TPlugin* plugin = m_service->Plugin();
    if (plugin && m_sink && isEnabled())
        plugin->Deliver(m_sink, static_cast<IPluginToolbarButton*>(this), QStringLiteral("Click"), QString());
}

void TPluginToolbarButton::resizeEvent(QResizeEvent* event)
{
    TSpeedButtonEx::resizeEvent(event);
    SetShowCaption(width() > kCaptionMinWidth);
}

void TPluginToolbarButton::GetCaption(KvBSTR* result) noexcept
{
    // The text comes back with a space in front, "Save" as " Save", whereas SetCaption stores what
    // it is given.
    SetKv(result, QLatin1Char(' ') + Caption());
}

void TPluginToolbarButton::GetHint(KvBSTR* result) noexcept { SetKv(result, toolTip()); }

void TPluginToolbarButton::SetCaption(KvBSTR value) noexcept
{
    HostGuard(m_service->Plugin(), [&] { TSpeedButtonEx::SetCaption(FromKv(value)); });
}

void TPluginToolbarButton::SetHint(KvBSTR value) noexcept
{
    HostGuard(m_service->Plugin(), [&] { setToolTip(FromKv(value)); });
}

void TPluginToolbarButton::SetWidth(std::int32_t value) noexcept
{
    // A negative width counts as 0. The caption is switched here as well as in resizeEvent,
    // because Qt holds back the resize event of a widget that is not yet shown.
    setFixedWidth(qMax(0, value));
    SetShowCaption(width() > kCaptionMinWidth);
}

void TPluginToolbarButton::SetEventSink(INotifyEvent* sink) noexcept
{
    // The new sink is referenced before the old one is released; otherwise setting the same sink
    // again could drop its last reference.
    if (sink)
        sink->AddRef();
    if (m_sink)
        m_sink->Release();
    m_sink = sink;
}

QString TPluginToolbarButton::GlyphFile(const QString& libraryFile, const QString& resourceName)
{
    // For "/opt/p/feed.v2.dll" and "cart" this gives "/opt/p/feed.v2/cart.png": only the last
    // suffix is cut from the library's name.
    const QFileInfo library(libraryFile);
    return library.absolutePath() + QLatin1Char('/') + library.completeBaseName() + QLatin1Char('/') +
           resourceName + QStringLiteral(".png");
}

void TPluginToolbarButton::LoadGlyph(std::int64_t instance, KvBSTR resourceName) noexcept
{
    TPlugin* plugin = m_service->Plugin();
    HostGuard(plugin, [&] {
        const QString name = FromKv(resourceName);
        // A name is one file of the library's own folder, nothing above or beside it.
        if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.contains(QLatin1String("..")))
            throw std::runtime_error(QStringLiteral("Resource %1 not found").arg(name).toStdString());
        QString library;
        // Instance 0 stands for the calling plug-in's own library.
        if (instance == 0 && plugin)
            library = plugin->GetFileName();
        // Another handle is looked up among the loaded plug-ins, and the first one with a
        // non-empty file name ends the search.
        for (int i = 0; library.isEmpty() && plugin && i < plugin->Manager()->Count(); ++i)
            if (plugin->Manager()->GetPlugin(i)->GetLibraryHandle() == instance)
                library = plugin->Manager()->GetPlugin(i)->GetFileName();
        QImage image;
        // An unknown handle and an unreadable picture end in the same error, before SetGlyph, so
        // the button keeps the glyph it had.
        if (library.isEmpty() || !image.load(GlyphFile(library, name), "PNG"))
            throw std::runtime_error(QStringLiteral("Resource %1 not found").arg(name).toStdString());
        SetGlyph(image);
    });
}

// ---- TTabbedMenuProvider ----------------------------------------------------------------

TTabbedMenuProvider::TTabbedMenuProvider(TPlugin* plugin, TPluginTabToolbar* toolbar)
    : TBasicProvider(plugin), m_toolbar(toolbar)
{
}

IUnknown* TTabbedMenuProvider::OwnInterface(const KvGUID& iid)
{
    return iid == IUnknown::IID || iid == IPluginToolbarManager::IID ? static_cast<IPluginToolbarManager*>(this)
                                                                      : nullptr;
}

void TTabbedMenuProvider::FreeMade()
{
    // An entry may be null when Qt has already deleted the button along with its panel; Discard
    // ignores those.
    while (!m_made.empty()) {
        Discard(m_made.back().data());
        m_made.pop_back();
    }
}

void TTabbedMenuProvider::GetToolbar(IPluginToolbar** result) noexcept
{
    SetIface<IPluginToolbar>(result, m_toolbar.data());
}

void TTabbedMenuProvider::AddButton(IPluginToolbarButton** result, IPluginToolbar* toolbar) noexcept
{
    // Cleared first, so a refused call leaves the caller with null.
    SetIface<IPluginToolbarButton>(result, nullptr);
    HostGuard(Plugin(), [&] {
        // Only the panel this provider serves is accepted. The pointers are merely compared, so a
        // foreign one is never called through.
        if (!toolbar || !m_toolbar || toolbar != static_cast<IPluginToolbar*>(m_toolbar.data()))
            throw std::runtime_error(kInvalidTypeCast);
        auto* button = new TPluginToolbarButton(this, m_toolbar);
        m_made.emplace_back(button);
        if (result)
            *result = button;
    });
}

void TTabbedMenuProvider::RemoveButton(IPluginToolbarButton** button) noexcept
{
    HostGuard(Plugin(), [&] {
        IPluginToolbarButton* handed = button ? *button : nullptr;
        for (auto it = m_made.begin(); handed && it != m_made.end(); ++it) {
            if (!*it || static_cast<IPluginToolbarButton*>(it->data()) != handed)
                continue;
            *button = nullptr;
            // The entry leaves the list before Discard releases the sink. That release is a call
            // into the plug-in, and the list and the caller's pointer are already up to date by
            // then.
            TPluginToolbarButton* gone = it->data();
            m_made.erase(it);
            Discard(gone);
            return;
        }
        // Reached for a null handle, one already removed, or a button that another provider made.
        throw std::runtime_error(kInvalidTypeCast);
    });
}

} // namespace kv
