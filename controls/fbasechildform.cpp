#include "controls/fbasechildform.h"

#include "app/config/appfolders.h"
#include "controls/alignlayout.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/windowpart.h"

#include <QAction>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QApplication>
#include <QFrame>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kv {

QPointer<QMdiArea> MultiDocContainer;

namespace {

std::vector<TfBaseChildForm*>& FormList()
{
    static std::vector<TfBaseChildForm*> forms;
    return forms;
}

TWindowLifeObserver& LifeObserver()
{
    static TWindowLifeObserver observer;
    return observer;
}

void TellLife(TWindowStep step, const TWindowLife& life)
{
    if (LifeObserver())
        LifeObserver()(step, life);
}

// A close refused by a failed save: the failure's own text (plain text, a database layer's
// message), in the error dialog.
void ShowCloseFailure(const std::exception& failure)
{
    HtmlMsgError(SaveRefusalText(failure).toHtmlEscaped());
}

// Every part of `window` whose events call into it, disarmed before the window's own members go:
// below the window and below its docked panel (the document's widget once docked), at any depth.
void DisarmWindowParts(TfBaseChildForm* window)
{
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    if (QWidget* panel = window->DockedPanel(); panel && panel != window && !window->isAncestorOf(panel))
        widgets << panel << panel->findChildren<QWidget*>();
    for (QWidget* widget : widgets)
        if (auto* part = dynamic_cast<IWindowPart*>(widget))
            part->DisarmForWindowEnd();
}

// A window closed by a click (its «ОК», «Закрыть») goes between the two clicks of a double
// click: the second one would land on whatever shows behind it (a list that opens its row). The
// double click that follows such a close, with no button released since, is dropped.
class TClickAfterClose : public QObject {
public:
    static TClickAfterClose& Instance()
    {
        static TClickAfterClose* filter = [] {
            auto* made = new TClickAfterClose();
            qApp->installEventFilter(made);
            return made;
        }();
        return *filter;
    }
    // A window closes now: by a click when a button was released just before.
    void WindowCloses()
    {
        m_armed = m_sinceRelease.isValid() && m_sinceRelease.elapsed() < kClickCloses;
        if (m_armed)
            m_sinceClose.start();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
            // One event reaches the filter once per widget it passes: time it, once.
            m_sinceRelease.start();
            m_armed = false;
            break;
        case QEvent::MouseButtonDblClick:
            if (m_armed && m_sinceClose.elapsed() <= QApplication::doubleClickInterval())
                return true;
            break;
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr int kClickCloses = 250;
    QElapsedTimer m_sinceRelease;
    QElapsedTimer m_sinceClose;
    bool m_armed = false;
};

void FreeIfBroadcastObject(QObject* payload)
{
    if (qobject_cast<TBroadcastEventObject*>(payload))
        delete payload;
}

} // namespace

TChildDoc::TChildDoc(QWidget* parent)
    : QMdiSubWindow(parent, Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // The main window's tab strip is the child's caption: no title bar and frame of its own,
    // and the program's icon wherever the toolkit still shows one.
    setWindowIcon(QApplication::windowIcon());
}

TChildDoc::~TChildDoc()
{
    if (DockedObject) {
        DockedObject->NoteClass();
        TellLife(TWindowStep::DocumentGoes, DockedObject->Life());
        DockedObject->RunStops();
        DisarmWindowParts(DockedObject);
    }
}

void TChildDoc::closeEvent(QCloseEvent* event)
{
    QMdiArea* area = mdiArea();
    const bool wasActive = area && area->activeSubWindow() == this;
    // Where the user goes back to: the opener, else the document left of this one.
    QPointer<TChildDoc> back = Opener;
    if (area && (!back || back == this)) {
        back = nullptr;
        const QList<QMdiSubWindow*> list = area->subWindowList(QMdiArea::CreationOrder);
        const qsizetype at = list.indexOf(this);
        for (qsizetype i = at - 1; i >= 0 && !back; --i)
            back = qobject_cast<TChildDoc*>(list[i]);
        for (qsizetype i = at + 1; i < list.size() && !back; ++i)
            back = qobject_cast<TChildDoc*>(list[i]);
    }
    QMdiSubWindow::closeEvent(event);
    if (!event->isAccepted() || !wasActive || !back)
        return;
    // After the container's own choice of the next window, which is the first one. A document
    // opened in the meantime (a menu command run before this turn came) stays the one shown.
    QList<QPointer<QMdiSubWindow>> before;
    for (QMdiSubWindow* w : area->subWindowList())
        before.append(w);
    QPointer<QMdiArea> guardArea = area;
    QMetaObject::invokeMethod(
        back,
        [back, before, guardArea] {
            if (!back || !guardArea)
                return;
            QMdiSubWindow* now = guardArea->activeSubWindow();
            if (now && !before.contains(now))
                return;
            ActivateChildDoc(back);
        },
        Qt::QueuedConnection);
}

TChildDoc* ChildDocOf(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* doc = qobject_cast<TChildDoc*>(w))
            return doc;
    return nullptr;
}

TChildDoc* NewChildDoc(int documentId, TChildDoc* launcher)
{
    auto* doc = new TChildDoc();
    doc->DocumentID = documentId;
    doc->LaunchChild = launcher;
    doc->Opener = launcher;
    if (!doc->Opener && MultiDocContainer)
        doc->Opener = qobject_cast<TChildDoc*>(MultiDocContainer->activeSubWindow());
    if (MultiDocContainer)
        MultiDocContainer->addSubWindow(doc);
    return doc;
}

TfBaseChildForm::TfBaseChildForm(TChildDoc* doc, TNativeConnection* connection)
    : m_connection(connection)
    , m_doc(doc)
{
    FormList().push_back(this);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xf0, 0xf0, 0xf0));
    setPalette(pal);
    if (m_doc) {
        m_doc->DockedObject = this;
        // Its first show docks the window, whoever shows it.
        m_doc->installEventFilter(this);
        connect(this, &QWidget::windowTitleChanged, m_doc, [this](const QString& title) {
            if (m_doc) {
                m_doc->FormCaption = title;
                m_doc->setWindowTitle(title);
            }
        });
    }
}

TfBaseChildForm::~TfBaseChildForm()
{
    auto& forms = FormList();
    forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
    // A window without a document deleted outright: its workers are stopped here, the stops
    // reaching only the workers.
    RunStops();
    // Its own destructor has run by now: for such a window this is only in time for the freeing
    // of its children, which calls nothing of it any more.
    DisarmWindowParts(this);
    TellLife(TWindowStep::Destroyed, m_life);
}

void TfBaseChildForm::SetLifeObserver(TWindowLifeObserver observer)
{
    LifeObserver() = std::move(observer);
}

QList<TfBaseChildForm*> TfBaseChildForm::OpenForms()
{
    return QList<TfBaseChildForm*>(FormList().begin(), FormList().end());
}

void TfBaseChildForm::SetDockedPanel(QWidget* panel)
{
    if (panel == m_dockedPanel)
        return;
    m_dockedPanel = panel;
    if (panel) {
        ++m_life.Docks;
        NoteClass();
    }
    if (!m_doc)
        return;
    m_doc->FormCaption = windowTitle();
    m_doc->setWindowTitle(windowTitle());
    m_doc->DockedPanel = panel;
    m_doc->setWidget(panel);
    QPalette pal = m_doc->palette();
    pal.setColor(QPalette::Window, palette().color(QPalette::Window));
    m_doc->setPalette(pal);
}

void TfBaseChildForm::DockInTab(QWidget* panel)
{
    m_panelToDock = panel;
    if (!m_doc)
        Dock();
}

void TfBaseChildForm::NoteClass()
{
    const QString cls = QString::fromLatin1(metaObject()->className());
    m_life.ClassName = cls.mid(cls.lastIndexOf(QLatin1Char(':')) + 1);
}

void TfBaseChildForm::Dock()
{
    if (m_dockDone || !m_panelToDock)
        return;
    m_dockDone = true;
    NoteClass();
    if (m_doc)
        m_docObject = m_doc.data();
    // A panel set already (SetDockedPanel) stays what the tab shows.
    if (m_dockedPanel)
        return;
    QWidget* panel = m_panelToDock;
    // A window that is its own panel is the document's widget itself.
    if (m_doc && panel != this) {
        setParent(m_doc);
        hide();
    }
    SetDockedPanel(panel);
    if (!m_doc && panel != this)
        AlignChild(panel, TAlign::alClient);
    // Docked as its document shows: the panel shows with it, not a turn of the event loop later.
    if (m_doc && m_doc->isVisible() && panel->isHidden())
        panel->show();
}

void TfBaseChildForm::SaveOnClose(QObject* guard, std::function<void()> save)
{
    m_closeSaves.push_back({guard, std::move(save)});
}

void TfBaseChildForm::StopOnClose(QObject* worker, std::function<void()> stop)
{
    if (!worker)
        return;
    // The runs that have ended and gone leave nothing to stop.
    std::erase_if(m_closeStops, [](const TCloseStop& s) { return !s.Worker; });
    m_closeStops.push_back({worker, std::move(stop)});
}

void TfBaseChildForm::RunStops()
{
    // Taken out first: a stop that closes something again finds nothing left to run.
    const std::vector<TCloseStop> stops = std::move(m_closeStops);
    m_closeStops.clear();
    for (const TCloseStop& stop : stops) {
        if (!stop.Worker)
            continue;
        ++m_life.Stops;
        stop.Stop();
        // A stop joins its worker: one still running has been left to run on its own.
        if (auto* thread = qobject_cast<QThread*>(stop.Worker.data()); thread && thread->isRunning())
            ++m_life.WorkersLeftRunning;
    }
}

bool TfBaseChildForm::WaitForWorker(QThread* worker, const QString& what, int limitMs)
{
    QPointer<QThread> run(worker);
    if (!run || !run->isRunning())
        return true;
    QPointer<TfBaseChildForm> self(this);
    QEventLoop loop;
    connect(run, &QThread::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    // What the window waits for, over its panel; the window's own buttons stay usable.
    QWidget* host = m_dockedPanel ? m_dockedPanel.data() : static_cast<QWidget*>(this);
    QPointer<QLabel> note = new QLabel(what + QStringLiteral("…"), host);
    note->setObjectName(QStringLiteral("WorkerWaitNote"));
    note->setAlignment(Qt::AlignCenter);
    note->setFrameShape(QFrame::Box);
    note->setAutoFillBackground(true);
    note->setMargin(12);
    note->adjustSize();
    note->move((host->width() - note->width()) / 2, (host->height() - note->height()) / 2);
    note->show();
    note->raise();
    if (run && run->isRunning())
        loop.exec();
    // The worker's last reports (the cancel's log line) reach the window and the log.
    QCoreApplication::processEvents();
    delete note.data();
    if (!run || !run->isRunning())
        return true;
    if (self)
        HtmlMsgError(QStringLiteral("%1 не завершилась за %2 с. Окно остаётся открытым: закройте его ещё раз, когда "
                                    "она завершится.")
                         .arg(what.toHtmlEscaped())
                         .arg((limitMs + 999) / 1000));
    return false;
}

bool TfBaseChildForm::eventFilter(QObject* watched, QEvent* event)
{
    // On the document's close and not in the destructor: by then the tab is half destroyed.
    // (Compared as plain objects: the filter also sees the document while it is destroyed.)
    // A document shown by its opener before the window restored its place gets it now: no
    // window opens at the size it happened to be made with.
    if (event->type() == QEvent::Show && watched == static_cast<QObject*>(m_doc.data()) && !m_dockDone
        && m_panelToDock) {
        Dock();
        RestorePosition();
    }
    if (event->type() == QEvent::Show && watched == static_cast<QObject*>(m_docObject) && !m_placeRestored)
        RestorePosition();
    if (event->type() == QEvent::Close && watched == static_cast<QObject*>(m_docObject)) {
        if (!m_closing && !RunCloseSequence()) {
            event->ignore();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfBaseChildForm::closeEvent(QCloseEvent* event)
{
    if (!m_closing && !RunCloseSequence()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

bool TfBaseChildForm::QueryClose()
{
    if (m_closeAgreed)
        return true;
    // A second close while the question is on screen (the tab's cross pressed again) waits for
    // the answer to the first.
    if (m_asking)
        return false;
    m_asking = true;
    QPointer<TfBaseChildForm> self(this);
    bool agreed = false;
    try {
        agreed = CloseQuery();
    } catch (const std::exception& e) {
        // A save inside the question failed: the window stays with its edits, the failure said
        // once here, not by the event loop's handler, which would let the close go on.
        if (!self)
            return false;
        m_asking = false;
        ShowCloseFailure(e);
        return false;
    } catch (...) {
        if (self)
            m_asking = false;
        throw;
    }
    if (!self)
        return false;
    m_asking = false;
    m_closeAgreed = agreed;
    return agreed;
}

bool TfBaseChildForm::Docked() const
{
    if (!m_dockedPanel)
        return false;
    return m_doc ? m_doc->widget() == m_dockedPanel.data() : true;
}

bool TfBaseChildForm::RunCloseSequence()
{
    if (m_closing)
        return true;
    if (!QueryClose())
        return false;
    m_closing = true;
    TClickAfterClose::Instance().WindowCloses();
    try {
        FormClosing();
    } catch (const std::exception& e) {
        m_closing = false;
        m_closeAgreed = false;
        ShowCloseFailure(e);
        return false;
    }
    for (const TCloseSave& save : m_closeSaves)
        if (save.Guard)
            save.Save();
    SavePosition();
    RunStops();
    // The window goes now: nothing of its parts calls into it any more.
    DisarmWindowParts(this);
    NoteClass();
    m_life.Closed = true;
    TellLife(TWindowStep::Closed, m_life);
    return true;
}

void TfBaseChildForm::SetModalMode(bool on)
{
    if (on == m_modalMode)
        return;
    m_modalMode = on;
    if (m_doc)
        m_doc->ModalMode = on;
}

void TfBaseChildForm::ReceiveEvent(QObject* sender, const QString& eventName, QObject* payload)
{
    if (m_onBroadcast)
        m_onBroadcast(sender, this, eventName, payload);
}

void TfBaseChildForm::SetToolbar(QWidget* toolbar)
{
    m_toolbar = toolbar;
    if (toolbar)
        toolbar->setVisible(true);
}

namespace {

QHBoxLayout* ToolbarLayout(QWidget* toolbar)
{
    auto* layout = qobject_cast<QHBoxLayout*>(toolbar->layout());
    if (!layout) {
        layout = new QHBoxLayout(toolbar);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addStretch(1);
    }
    return layout;
}

} // namespace

TSpeedButtonEx* TfBaseChildForm::AddToolbarButton(QAction* action, int width, bool showCaption)
{
    if (!m_toolbar)
        return nullptr;
    QHBoxLayout* layout = ToolbarLayout(m_toolbar);
    auto* button = new TSpeedButtonEx(m_toolbar);
    button->setParent(m_toolbar);
    button->SetFlat(true);
    button->SetAutoSize(true);
    button->SetAction(action);
    button->SetShowCaption(showCaption);
    if (width > 0)
        button->setMinimumWidth(width);
    layout->insertWidget(layout->count() - 1, button);
    return button;
}

QWidget* TfBaseChildForm::AddToolbarSeparator()
{
    if (!m_toolbar)
        return nullptr;
    QHBoxLayout* layout = ToolbarLayout(m_toolbar);
    auto* bevel = new QFrame(m_toolbar);
    bevel->setFrameShape(QFrame::VLine);
    bevel->setFixedWidth(2);
    bevel->setContentsMargins(0, 2, 0, 2);
    layout->insertSpacing(layout->count() - 1, 4);
    layout->insertWidget(layout->count() - 1, bevel);
    layout->insertSpacing(layout->count() - 1, 4);
    return bevel;
}

void TfBaseChildForm::CloseChild()
{
    if (!m_doc) {
        if (close())
            deleteLater();
        return;
    }
    // Deferred, so that the caller's own code returns before its window is destroyed; the close
    // sequence asks the window's question on the way.
    QPointer<TChildDoc> doc = m_doc;
    QMetaObject::invokeMethod(
        doc,
        [doc] {
            if (doc)
                doc->close();
        },
        Qt::QueuedConnection);
}

void TfBaseChildForm::SelectAndClose(int code, const QString& text1, const QString& text2, const QString& text3,
                                     const QString& text4)
{
    // One selection per window: a second OK pressed before the window has gone hands nothing.
    if (m_closing)
        return;
    TSelectEvent handler = m_onSelect;
    if (!m_doc) {
        // As in a tab: a window that stays open (its question answered «Отмена») has chosen nothing.
        if (!close())
            return;
        if (handler)
            handler(this, code, text1, text2, text3, text4);
        deleteLater();
        return;
    }
    QPointer<TChildDoc> doc = m_doc;
    QPointer<TfBaseChildForm> self(this);
    QMetaObject::invokeMethod(
        doc,
        [doc, self, handler, code, text1, text2, text3, text4] {
            if (!doc || !self || self->Closing())
                return;
            // A window that stays open (its question answered «Отмена») has chosen nothing.
            if (!doc->close())
                return;
            if (handler)
                handler(nullptr, code, text1, text2, text3, text4);
        },
        Qt::QueuedConnection);
}

QString TfBaseChildForm::GeometryKey(const char* name) const
{
    // The window's name, which its splitters' keys go by too; a window without one goes by its
    // class, without the namespace.
    QString settings = m_settingsName.isEmpty() ? objectName() : m_settingsName;
    if (settings.isEmpty()) {
        settings = QString::fromLatin1(metaObject()->className());
        settings = settings.mid(settings.lastIndexOf(QLatin1Char(':')) + 1);
    }
    return QStringLiteral("windows/") + settings + QLatin1Char('/') + QLatin1String(name);
}

void TfBaseChildForm::RestorePosition()
{
    // Before the window is docked (a call in its constructor) the first show restores it.
    if (!m_doc || m_placeRestored || !m_dockedPanel)
        return;
    m_placeRestored = true;
    ++m_life.Restores;
    const int storedWidth = ConfigReadInteger(GeometryKey("Width"), 0);
    const int storedHeight = ConfigReadInteger(GeometryKey("Height"), 0);
    // A window with no stored size fills its tab like every other document of the tab strip;
    // a stored size of 0 (a window closed before it was ever laid out) counts as none. A
    // document outside the container keeps the size it was made with.
    const bool noSize = storedWidth <= 0 || storedHeight <= 0;
    if (ConfigReadInteger(GeometryKey("Maximized"), 0) == 1 || (noSize && m_doc->mdiArea())) {
        m_doc->Maximized = true;
        m_doc->showMaximized();
        return;
    }
    const QSize area = m_doc->mdiArea() ? m_doc->mdiArea()->viewport()->size() : QSize(1 << 20, 1 << 20);
    const QRect g = m_doc->geometry();
    int left = ConfigReadInteger(GeometryKey("Left"), g.left());
    if (left < 0 || left >= area.width())
        left = 0;
    int top = ConfigReadInteger(GeometryKey("Top"), g.top());
    if (top < 0 || top >= area.height())
        top = 0;
    int width = storedWidth;
    if (width <= 0 || width >= area.width())
        width = g.width();
    int height = storedHeight;
    if (height - top <= 0 || height - top >= area.height())
        height = g.height();
    m_doc->setGeometry(left, top, width, height);
}

void TfBaseChildForm::ShowInTab()
{
    Dock();
    if (!Docked())
        throw std::logic_error(std::string("the window ") + metaObject()->className()
                               + " is not docked in its tab (DockInTab is missing from its constructor)");
    if (!m_doc) {
        show();
        return;
    }
    RestorePosition();
    if (!m_doc->isVisible())
        m_doc->show();
    ActivateChildDoc(m_doc);
}

void TfBaseChildForm::SavePosition()
{
    if (!m_doc)
        return;
    ++m_life.PlaceSaves;
    TConfigBatch batch;
    // A document in the background may have been made normal by the container; its own state is
    // the one it was last shown in.
    if (!m_doc->isMaximized() && !m_doc->Maximized) {
        const QRect g = m_doc->geometry();
        // A window never laid out has no size worth keeping: it would reopen invisible.
        if (g.width() <= 0 || g.height() <= 0)
            return;
        ConfigWriteInteger(GeometryKey("Left"), g.left());
        ConfigWriteInteger(GeometryKey("Top"), g.top());
        ConfigWriteInteger(GeometryKey("Width"), g.width());
        ConfigWriteInteger(GeometryKey("Height"), g.height());
        ConfigWriteInteger(GeometryKey("Maximized"), 0);
    } else {
        ConfigWriteInteger(GeometryKey("Maximized"), 1);
    }
}

void TfBaseChildForm::OnTabChosenAgain(std::function<void()> show)
{
    if (!MultiDocContainer)
        return;
    auto last = std::make_shared<QPointer<QMdiSubWindow>>(ChildDoc());
    connect(MultiDocContainer, &QMdiArea::subWindowActivated, this, [this, last, show](QMdiSubWindow* active) {
        if (!active)
            return;
        QMdiSubWindow* const before = *last;
        *last = active;
        if (active == ChildDoc() && before && before != active)
            show();
    });
}

void TfBaseChildForm::BroadcastToLinkedChildren(QObject* sender, const QString& eventName, QObject* payload)
{
    const TChildDoc* launcher = m_doc ? m_doc->LaunchChild.data() : nullptr;
    if (launcher) {
        for (const QPointer<TfBaseChildForm>& form : [] {
                 QList<QPointer<TfBaseChildForm>> list;
                 for (TfBaseChildForm* f : FormList())
                     list.append(f);
                 return list;
             }()) {
            if (form && form != this && form->ChildDoc() == launcher)
                form->ReceiveEvent(sender, eventName, payload);
        }
    }
    FreeIfBroadcastObject(payload);
}

TfBaseChildForm* FindChildForm(const QMetaObject& cls, int documentId, bool activate, bool modalMode)
{
    for (TfBaseChildForm* form : FormList()) {
        TChildDoc* doc = form->ChildDoc();
        if (!form->metaObject()->inherits(&cls) || !doc || doc->DocumentID != documentId
            || doc->ModalMode != modalMode)
            continue;
        if (activate)
            ActivateChildDoc(doc);
        return form;
    }
    return nullptr;
}

bool CloseChildAndWait(TfBaseChildForm* form, int limitMs)
{
    const QPointer<TfBaseChildForm> open(form);
    const auto gone = [&open] { return !open || !open->ChildDoc(); };
    if (gone())
        return true;
    form->CloseChild();
    const QDeadlineTimer deadline(limitMs);
    // The tick wakes the wait for events now and then, so the limit is seen in time.
    QTimer tick;
    tick.start(20);
    while (!gone() && !deadline.hasExpired()) {
        // The closed document is deleted later: here, not only once the caller's loop runs again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return gone();
}

void ActivateChildDoc(TChildDoc* doc)
{
    if (!doc)
        return;
    if (doc->isMinimized()) {
        if (doc->Maximized)
            doc->showMaximized();
        else
            doc->showNormal();
    }
    if (QMdiArea* area = doc->mdiArea()) {
        // A document already closed (the program's end closes them all) is not shown again.
        if (!area->subWindowList().contains(doc))
            return;
        area->setActiveSubWindow(doc);
        // The keyboard goes with it: when the main window is activated again (a pop-up menu
        // that opened the document closes), its focus, and so the active tab, stays here.
        QWidget* focus = QApplication::focusWidget();
        if (doc->isVisible() && focus != doc && !doc->isAncestorOf(focus))
            doc->setFocus(Qt::OtherFocusReason);
    } else {
        doc->activateWindow();
    }
}

void BroadcastChildEvent(QObject* sender, const QString& eventName, QObject* payload)
{
    QList<QPointer<TfBaseChildForm>> forms;
    for (TfBaseChildForm* f : FormList())
        forms.append(f);
    for (const QPointer<TfBaseChildForm>& form : forms)
        if (form)
            form->ReceiveEvent(sender, eventName, payload);
    FreeIfBroadcastObject(payload);
}

} // namespace kv
