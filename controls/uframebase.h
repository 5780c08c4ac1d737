#pragma once

// The common ancestor of the program's frames: a caption, a settings-key prefix, a toolbar
// panel with helpers for action buttons and separators, a set-up flag, and the hooks through
// which a hosting window talks to a frame without knowing its class.

#include "controls/alignlayout.h"
#include "controls/speedbuttonex.h"

#include <QFrame>
#include <QStringList>
#include <QWidget>

namespace kv {

class TfFrameBase : public QWidget {
    Q_OBJECT
public:
    explicit TfFrameBase(QWidget* owner = nullptr);

    // Whether the frame holds changes (non-zero: yes).
    virtual int GetStateValue() { return 0; }
    virtual void DoConfigPrefixChanged() {}
    virtual void DoNotify(int code) {}
    virtual void DoSetCaption(QString& caption) { m_caption = caption; }
    virtual void DoShowToolbar(bool value) {}
    // Files dropped on the main window.
    virtual void DoDropFiles(QObject* sender, const QStringList& fileNames) {}
    // Binds the toolbar panel and shows it; frames add their buttons after calling this.
    virtual void SetupToolbar(QWidget* panel);

    QString FrameCaption() const { return m_caption; }
    void SetFrameCaption(const QString& caption);
    // The prefix of the frame's settings keys; at first the frame's class name.
    QString ConfigPrefix() const;
    void SetConfigPrefix(const QString& prefix);
    bool Initialized() const { return m_initialized; }
    void SetInitialized(bool value) { m_initialized = value; }
    bool ShowToolbar() const { return m_showToolbar; }
    void SetShowToolbar(bool value);
    QWidget* Toolbar() const { return m_toolbar; }

    TSpeedButtonEx* AddToolbarButton(QAction* action, bool showCaption);
    QFrame* AddToolbarSeparator();

    // Collapsed by a splitter to 5 pixels or less it turns grey with a wide border.
    void FrameResize();
    bool Collapsed() const { return m_collapsed; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_caption;
    bool m_initialized = false;
    QWidget* m_toolbar = nullptr;
    int m_minHeight = 5;
    bool m_showToolbar = true;
    mutable QString m_prefix;
    mutable bool m_prefixSet = false;
    bool m_collapsed = false;
};

} // namespace kv
