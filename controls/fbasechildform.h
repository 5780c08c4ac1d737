#pragma once

// The base of every window that opens inside the main window's child-window container: its
// child document, the look-up that activates an open window instead of opening a second one,
// the select mode that hands a chosen row back to the opener, the toolbar, the remembered
// geometry, the deferred closing and the named broadcast events between windows.

#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QAction;
class QMdiArea;
class QThread;

namespace kv {

class TATTabData;
class TNativeConnection;
class TSpeedButtonEx;
class TfBaseChildForm;

// A child document of the container: it hosts one child window.
class TChildDoc : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit TChildDoc(QWidget* parent = nullptr);
    // A document deleted outright (not closed) stops its window's workers before anything of the
    // window is freed.
    ~TChildDoc() override;

    QPointer<TfBaseChildForm> DockedObject;
    QPointer<QWidget> DockedPanel;
    TATTabData* DockedTab = nullptr;   // the main window's tab of this document
    QString FormCaption;
    bool Maximized = false;            // the state to come back to from minimised
    bool Minimized() const { return isMinimized(); }
    QPointer<TChildDoc> LaunchChild;   // the document this one was opened from
    // The document the user was in when this one opened: closing this one returns there (or,
    // when it has gone, to the document left of this one).
    QPointer<TChildDoc> Opener;
    int DocumentID = 0;
    bool ModalMode = false;

protected:
    void closeEvent(QCloseEvent* event) override;
};

// The container published by the main window; nullptr before it exists.
extern QPointer<QMdiArea> MultiDocContainer;

// A new child document in the container (shown when its window is docked), with `launcher`
// as the document it was opened from. Without a container it is a free-standing window.
TChildDoc* NewChildDoc(int documentId = 0, TChildDoc* launcher = nullptr);
// The child document a widget lies in (the widget itself or its nearest such parent), or nullptr.
TChildDoc* ChildDocOf(QWidget* widget);

// The payload object that a broadcast frees after delivery. Any other payload stays with
// its sender.
class TBroadcastEventObject : public QObject {
    Q_OBJECT
public:
    int ID = 0;
    QString Text1;
    QString Text2;
};

// What a picker hands back to the window that asked, maybe after that window has gone. The one
// rule for every late call (pickers, editors opened with a launcher, worker reports, timers,
// HTTP replies): hold what it writes to by QPointer, `QPointer self(this); [self](...) { if
// (self) self->Take(...); }`, or give connect the receiver as its context, and do nothing once
// it is gone. A window stops and joins the workers it owns when it closes; a window found again
// by a key is keyed by everything it writes to.
using TSelectEvent = std::function<void(QObject* sender, int code, const QString& text1, const QString& text2,
                                        const QString& text3, const QString& text4)>;
using TBroadcastEvent =
    std::function<void(QObject* sender, TfBaseChildForm* receiver, const QString& eventName, QObject* payload)>;

// What happened to one window from its making to its end, for the checks over every window of
// what a window can get wrong against its base: a panel docked a second time (SetDockedPanel
// called again), its place saved outside the close sequence, a registered worker whose stop left
// it running.
struct TWindowLife {
    QString ClassName;         // the window's class, without the namespace
    int Docks = 0;             // its panel put into its tab (or into the window without one)
    int Restores = 0;          // its place restored
    int PlaceSaves = 0;        // its place saved
    int Stops = 0;             // registered stops whose worker still lived when the window went
    int WorkersLeftRunning = 0;   // of those, workers (threads) still running after their stop
    bool Closed = false;       // the close sequence ran to its end
};
enum class TWindowStep {
    Closed,        // the close sequence has ended
    DocumentGoes,  // the window's document is being deleted: the window goes with it next
    Destroyed,     // the base's destructor: the window's own destructor has run
};
using TWindowLifeObserver = std::function<void(TWindowStep step, const TWindowLife& life)>;

class TfBaseChildForm : public QWidget {
    Q_OBJECT
public:
    // `doc` is the child document the window lives in (may be nullptr); `connection` is the
    // opener's connection, on which the window runs its queries.
    TfBaseChildForm(TChildDoc* doc, TNativeConnection* connection);
    ~TfBaseChildForm() override;

    TNativeConnection* Connection() const { return m_connection; }
    void SetConnection(TNativeConnection* connection) { m_connection = connection; }
    TChildDoc* ChildDoc() const { return m_doc; }
    QWidget* DockedPanel() const { return m_dockedPanel; }
    void SetDockedPanel(QWidget* panel);
    // Names `panel` as what the window's tab holds; one call, in the constructor. The base docks
    // it once the window is made, when the window is first shown (ShowInTab, or its document
    // shown by its opener), never in the middle of a constructor: in a child document the window
    // goes with its document (parented to it, hidden, watching its close) and the panel becomes
    // the document's widget. Free-standing, the panel fills the window at once.
    void DockInTab(QWidget* panel);
    // `save` runs when the window closes, before its position is saved and anything is freed,
    // while `guard` still lives (a grid's layout: SaveGridLayoutOnClose in the grid library).
    void SaveOnClose(QObject* guard, std::function<void()> save);
    // `stop` stops and joins `worker`, a run of the window (register it when the run starts). It
    // runs once, while the worker lives, whichever comes first: the window's close, its document
    // deleted outright, or the base's destructor (a window without a document deleted outright).
    // So it reaches the worker only (captured by value), never the window's own parts, and no
    // window stops a worker in its own destructor.
    void StopOnClose(QObject* worker, std::function<void()> stop);
    // The close question's wait for a worker told to stop: at most `limitMs`, with a note in the
    // window saying what it waits for (`what`, «Остановка импорта»); events go on meanwhile, so
    // the worker's last reports and the window's «Прервать» still reach it. True once the worker
    // has ended; after the limit the user is told, the window stays open and answers false (the
    // next close asks again).
    bool WaitForWorker(QThread* worker, const QString& what, int limitMs = kWorkerWaitMs);
    static constexpr int kWorkerWaitMs = 30000;
    // True from the start of the close sequence on: a late report checks it before it shows
    // anything.
    bool Closing() const { return m_closing; }
    bool SelectMode() const { return m_selectMode; }
    void SetSelectMode(bool on) { m_selectMode = on; }
    bool ModalMode() const { return m_modalMode; }
    void SetModalMode(bool on);
    bool ControlsReady() const { return m_controlsReady; }
    void SetControlsReady(bool on) { m_controlsReady = on; }
    const TSelectEvent& OnSelect() const { return m_onSelect; }
    void SetOnSelect(TSelectEvent handler) { m_onSelect = std::move(handler); }
    void SetOnBroadcast(TBroadcastEvent handler) { m_onBroadcast = std::move(handler); }
    QString SettingsName() const { return m_settingsName; }
    void SetSettingsName(const QString& name) { m_settingsName = name; }

    // The one "may I close" hook: a window with a question of its own asks it here («Сохранить
    // изменения?», «Прервать импорт?»), a window that cannot close now (a job of its own still
    // running) answers false without one. The base asks it inside the close sequence, once per
    // close, whichever way the window is closed; true lets the window close.
    virtual bool CloseQuery() { return true; }
    // Whether the window holds changes the user has not saved (a card's edits): named when the
    // program has to end without asking.
    virtual bool HasUnsavedChanges() const { return false; }
    // Asks CloseQuery unless this close has already been agreed to (the program's end asks every
    // window first and closes them later). False while a question of this window is on screen.
    // A save inside the question that throws (a conflict, a deleted row, a lost connection, any
    // failure) is said once, in its own words, and answers false: the window stays with its edits.
    bool QueryClose();
    // True while this window's close question is on screen: a late report of the window says
    // nothing over it (its log has it).
    bool Asking() const { return m_asking; }
    // The close agreed to by QueryClose did not happen (the program's end was refused by another
    // window): the next close asks again.
    void KeepOpen() { m_closeAgreed = false; }
    // True once the window is docked (DockInTab) where it is shown: in its child document, or
    // filling itself when it has none.
    bool Docked() const;

    // Receives a broadcast; the base hands it to the broadcast handler.
    virtual void ReceiveEvent(QObject* sender, const QString& eventName, QObject* payload);

    QWidget* Toolbar() const { return m_toolbar; }
    void SetToolbar(QWidget* toolbar);
    TSpeedButtonEx* AddToolbarButton(QAction* action, int width, bool showCaption);
    QWidget* AddToolbarSeparator();

    // Closes the window; in a child document the closing runs after the caller's code has
    // returned.
    void CloseChild();
    // Hands the selection to the select handler and closes the window.
    void SelectAndClose(int code, const QString& text1, const QString& text2 = QString(),
                        const QString& text3 = QString(), const QString& text4 = QString());

    // Geometry of the child document under "windows/" + settings name (the window's name when
    // empty, its class name without the namespace when it has none either);
    // with none stored (or a stored size of 0) the document fills its tab. The place is restored
    // once per opening (a second call does nothing) and saved by the close sequence only.
    void RestorePosition();
    void SavePosition();
    // Shows the window's document as the active tab, at its restored geometry. A window that has
    // not docked itself is a fault of that window: it throws, naming the window's class.
    void ShowInTab();

    // `show` runs whenever the window's tab is chosen again after another tab (another program's
    // writes are heard nowhere else); the main window going inactive and coming back is no switch.
    // Nothing without the container.
    void OnTabChosenAgain(std::function<void()> show);

    // The window that sends reaches the windows opened from the same launching document.
    void BroadcastToLinkedChildren(QObject* sender, const QString& eventName, QObject* payload);

    // Drop-files event of the window; empty unless a window sets it.
    std::function<void(QObject* sender, const QStringList& files)> OnDropFiles;

    // The open child windows in the order they were made.
    static QList<TfBaseChildForm*> OpenForms();
    // Told of every window's steps (one observer; empty: none). The checks of the skeleton use it.
    static void SetLifeObserver(TWindowLifeObserver observer);
    const TWindowLife& Life() const { return m_life; }

protected:
    // A window's own close work. The close sequence runs once, when the document closes or the
    // free-standing window closes, whichever comes first: the close question (CloseQuery), then
    // FormClosing(), then the registered grid layouts are saved, then the position, then the
    // registered workers are stopped. A window never watches its document's close itself,
    // keeps no closed flag of its own, does not save its position and saves nothing in its
    // destructor. A close work that throws (a write refused) keeps the window open with
    // everything typed: the error is shown and the next close runs it again.
    virtual void FormClosing() {}
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class TChildDoc;
    QString GeometryKey(const char* name) const;
    // False when the window's own close work failed and the window stays open.
    bool RunCloseSequence();
    // Puts the panel named by DockInTab into the document, once.
    void Dock();
    // The window's class into its life record (known once the window is made).
    void NoteClass();
    // Runs the registered stops whose workers live, each once.
    void RunStops();

    struct TCloseSave {
        QPointer<QObject> Guard;
        std::function<void()> Save;
    };
    QPointer<QObject> m_docObject;   // the document watched for its close
    std::vector<TCloseSave> m_closeSaves;
    struct TCloseStop {
        QPointer<QObject> Worker;
        std::function<void()> Stop;
    };
    std::vector<TCloseStop> m_closeStops;
    QPointer<QWidget> m_panelToDock;   // named by DockInTab, docked on the first show
    bool m_dockDone = false;
    TWindowLife m_life;
    bool m_closing = false;
    bool m_closeAgreed = false;   // this close's question has been answered with yes
    bool m_asking = false;        // the close question is on screen
    bool m_placeRestored = false;

    TNativeConnection* m_connection;
    QPointer<QWidget> m_dockedPanel;
    bool m_selectMode = false;
    QPointer<QWidget> m_toolbar;
    QPointer<TChildDoc> m_doc;
    bool m_controlsReady = false;
    TSelectEvent m_onSelect;
    TBroadcastEvent m_onBroadcast;
    bool m_modalMode = false;
    QString m_settingsName;
};

// The first open child window of class `cls` (or a descendant) whose document has the id
// and whose modal mode matches; with `activate` its document becomes the active one
// (restored or maximised as it was when it is minimised).
TfBaseChildForm* FindChildForm(const QMetaObject& cls, int documentId, bool activate, bool modalMode);
template <class T> T* FindChildForm(int documentId, bool activate, bool modalMode)
{
    return static_cast<T*>(FindChildForm(T::staticMetaObject, documentId, activate, modalMode));
}

// Closes an open window and waits, the events going on, until its document has gone or `limitMs`
// has passed (the close may ask first, and may be refused). True when it has gone.
bool CloseChildAndWait(TfBaseChildForm* form, int limitMs);

// Makes `doc` the container's active document, restoring it when it is minimised.
void ActivateChildDoc(TChildDoc* doc);

// Delivers the event to every open child window (the sender too when it is one), then frees a
// TBroadcastEventObject payload.
void BroadcastChildEvent(QObject* sender, const QString& eventName, QObject* payload);

} // namespace kv
