/*
 * Declares the shared toolbar panel, the button a plug-in sees through an interface, and the
 * per-plug-in service that joins them. The panel and the buttons are ordinary Qt widgets whose
 * interface getters and setters mostly pass straight on to the widget. A button asks its service
 * for the plug-in when it has an event to deliver, so the service has to be alive while its
 * buttons are in use.
 */
#pragma once

// The plug-in toolbar of the main window and the service that puts a plug-in's buttons on it.

#include "controls/speedbuttonex.h"
#include "plugins/host/basicprovider.h"

#include <QFrame>
#include <QPointer>

#include <vector>

class QVBoxLayout;

namespace kv {

class TTabbedMenuProvider;

// The panel the main window keeps for plug-in buttons, one below the other.
class TPluginTabToolbar final : public QFrame, public IPluginToolbar, public IObjectSelf {
    Q_OBJECT
public:
    explicit TPluginTabToolbar(QWidget* parent = nullptr);

    KV_UNCOUNTED_UNKNOWN
    void* GetSelfObject() noexcept override { return this; }

    KvBool GetEnabled() noexcept override { return isEnabled() ? KvTrue : KvFalse; }
    // Asks for visibility relative to the parent, so a panel that was not hidden itself still
    // reports true while the window around it is hidden.
    KvBool GetVisible() noexcept override { return isVisibleTo(parentWidget()) ? KvTrue : KvFalse; }
    // Any non-zero value enables, not just KvTrue.
    void SetEnabled(KvBool value) noexcept override { setEnabled(value != 0); }
    void SetVisible(KvBool value) noexcept override { setVisible(value != 0); }

    // Places a button below those already there.
    void AddButton(QWidget* button);

private:
    IUnknown* Answer(const KvGUID& iid);
    // The last item is a stretch, and buttons go in front of it.
    QVBoxLayout* m_layout;
};

class TPluginToolbarButton final : public TSpeedButtonEx, public IPluginToolbarButton, public IObjectSelf {
    Q_OBJECT
public:
    TPluginToolbarButton(TTabbedMenuProvider* service, TPluginTabToolbar* toolbar);
    ~TPluginToolbarButton() override;

    KV_UNCOUNTED_UNKNOWN
    void* GetSelfObject() noexcept override { return this; }

    void GetCaption(KvBSTR* result) noexcept override;
    KvBool GetEnabled() noexcept override { return isEnabled() ? KvTrue : KvFalse; }
    KvBool GetVisible() noexcept override { return isVisibleTo(parentWidget()) ? KvTrue : KvFalse; }
    void GetHint(KvBSTR* result) noexcept override;
    std::int32_t GetWidth() noexcept override { return width(); }
    void SetCaption(KvBSTR value) noexcept override;
    void SetEnabled(KvBool value) noexcept override { setEnabled(value != 0); }
    void SetVisible(KvBool value) noexcept override { setVisible(value != 0); }
    void SetHint(KvBSTR value) noexcept override;
    void SetWidth(std::int32_t value) noexcept override;
    void SetEventSink(INotifyEvent* sink) noexcept override;
    void LoadGlyph(std::int64_t instance, KvBSTR resourceName) noexcept override;

    // The picture file LoadGlyph reads for a library file and resource name.
    static QString GlyphFile(const QString& libraryFile, const QString& resourceName);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    IUnknown* Answer(const KvGUID& iid);
    void Clicked();

    // Not owned, and used without a null check. The provider discards its buttons in its
    // destructor.
    TTabbedMenuProvider* m_service;
    // Holds one reference, taken in SetEventSink and given back when the sink is replaced or the
    // button destroyed.
    INotifyEvent* m_sink = nullptr;
};

class TTabbedMenuProvider final : public IPluginToolbarManager, public TBasicProvider {
public:
    TTabbedMenuProvider(TPlugin* plugin, TPluginTabToolbar* toolbar);
    // Called here because m_made is gone by the time the base destructor runs.
    ~TTabbedMenuProvider() override { FreeMade(); }

    KV_PROVIDER_UNKNOWN
    void GetToolbar(IPluginToolbar** result) noexcept override;
    void AddButton(IPluginToolbarButton** result, IPluginToolbar* toolbar) noexcept override;
    void RemoveButton(IPluginToolbarButton** button) noexcept override;
    // Counts entries, including those whose widget Qt has already deleted, since an entry goes
    // only through RemoveButton() or FreeMade().
    int Count() const { return int(m_made.size()); }

protected:
    IUnknown* OwnInterface(const KvGUID& iid) override;
    void FreeMade() override;

private:
    // Becomes null when the panel is destroyed; AddButton then refuses and GetToolbar passes null.
    QPointer<TPluginTabToolbar> m_toolbar;
    // Buttons this provider made and has not taken back. Only these can be removed through it.
    std::vector<QPointer<TPluginToolbarButton>> m_made;
};

} // namespace kv
