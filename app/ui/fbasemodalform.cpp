/*
 * Gives frameless dialogs a drawn border, a title bar of their own, edge resizing and a remembered
 * place. The title bar is built hidden in the constructor and takes effect when one of the show
 * methods calls ApplyTitleBar, which makes room for it before the stored position is restored.
 * Mouse moves pick an edge through EdgeModeAt and then resize from a snapshot of the geometry,
 * while title bar drags switch that edge handling off. Closing passes through done, which stores
 * the position while the window is still visible.
 */
#include "app/ui/fbasemodalform.h"

#include "app/ui/formposition.h"
#include "app/ui/titlebar.h"

#include <QApplication>
#include <QEventLoop>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>

namespace kv {

TfBaseModalForm::TfBaseModalForm(TNativeConnection* connection)
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint), m_connection(connection)
{
    m_titleBar = new TTitleBar(this);
    m_titleBar->hide();
    connect(m_titleBar, &TTitleBar::CloseClicked, this, &QDialog::reject);
    // The offset holds the grab point within the window: grabbed at (500,300) with the window at
    // (400,280) it is (100,20), so a drag to (550,310) moves the window to (450,290).
    connect(m_titleBar, &TTitleBar::DragStarted, this, [this](QPoint global) {
        m_edgeHover = false;
        m_dragOffset = global - pos();
    });
    connect(m_titleBar, &TTitleBar::Dragged, this, [this](QPoint global) { move(global - m_dragOffset); });
    connect(m_titleBar, &TTitleBar::DragEnded, this, [this] { m_edgeHover = true; });
}

TfBaseModalForm::~TfBaseModalForm() = default;

void TfBaseModalForm::SetAccepted(bool value)
{
    if (m_accepted != value)
        m_accepted = value;
}

void TfBaseModalForm::SetResizable(bool value)
{
    if (m_resizable != value)
        m_resizable = value;
}

void TfBaseModalForm::RestorePosition()
{
    // Dialogs keep their place in the per-user settings.
    RestoreFormPosition(this);
}

void TfBaseModalForm::SavePosition()
{
    // Once per showing, whoever asks first.
    if (m_placeSaved)
        return;
    m_placeSaved = true;
    SaveFormPosition(this);
}

void TfBaseModalForm::showEvent(QShowEvent* event)
{
    // Each showing may save its place once more, including the second showing that HoldProgram
    // causes.
    m_placeSaved = false;
    QDialog::showEvent(event);
}

// Later calls refresh only the caption; shifting the content and growing the window again would
// add another title bar's height at each showing.
void TfBaseModalForm::ApplyTitleBar()
{
    m_titleBar->SetCaption(windowTitle());
    if (m_titleBarApplied)
        return;
    m_titleBarApplied = true;
    // The title bar takes the top of the window below the border; the content moves down by both.
    const int th = m_titleBar->height() + kBorderWidth;
    if (QLayout* l = layout()) {
        QMargins m = l->contentsMargins();
        m.setTop(m.top() + th);
        l->setContentsMargins(m);
    } else {
        // Without a layout the direct child widgets are moved one by one; the title bar itself and
        // child windows stay where they are.
        for (QObject* child : children())
            if (auto* w = qobject_cast<QWidget*>(child); w && w != m_titleBar && !w->isWindow())
                w->move(w->x(), w->y() + th);
    }
    resize(width(), height() + th);
    setMouseTracking(true);
    m_titleBar->setGeometry(kBorderWidth, kBorderWidth, width() - 2 * kBorderWidth, th - kBorderWidth);
    m_titleBar->show();
    m_titleBar->raise();
}

void TfBaseModalForm::done(int result)
{
    // Whichever way the dialog ends (its buttons, Escape, the title bar's cross).
    if (!objectName().isEmpty() && isVisible())
        SavePosition();
    // This hides the window, so the visibility test and the save have to come before it.
    QDialog::done(result);
}

int TfBaseModalForm::ShowDialog()
{
    ApplyTitleBar();
    RestorePosition();
    return exec();
}

void TfBaseModalForm::ShowNoWait()
{
    ApplyTitleBar();
    RestorePosition();
    show();
}

// Waits in a local event loop instead of exec(). The handler is connected before the dialog is
// shown so that no finish is missed, and the loop as its context ends the connection before the
// captured locals go away.
int TfBaseModalForm::ShowDialogInOwnLoop()
{
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    int code = QDialog::Rejected;
    connect(this, &QDialog::finished, &loop, [&code, &loop](int result) {
        code = result;
        loop.quit();
    });
    ShowNoWait();
    loop.exec(QEventLoop::DialogExec);
    return code;
}

void TfBaseModalForm::HoldProgram(bool hold)
{
    const Qt::WindowModality wanted = hold ? Qt::ApplicationModal : Qt::NonModal;
    if (windowModality() == wanted)
        return;
    if (!isVisible()) {
        setWindowModality(wanted);
        return;
    }
    // Another dialog that holds the program now is not put behind this one: this one stays beside it.
    if (hold && QApplication::activeModalWidget())
        return;
    // A shown window takes a new modality only when shown anew, in its place.
    const QRect place = geometry();
    // Hiding this way does not pass through done, so neither a result nor a save comes of it.
    hide();
    setWindowModality(wanted);
    show();
    setGeometry(place);
}

void TfBaseModalForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (m_titleBarApplied)
        m_titleBar->setGeometry(kBorderWidth, kBorderWidth, width() - 2 * kBorderWidth, m_titleBar->height());
}

// Corners are tested before edges because a corner point satisfies both tests. At width 400, x
// from 0 to 9 counts as left and from 391 as right. The result is a set of flags, 0 meaning no
// resize.
int TfBaseModalForm::EdgeModeAt(QPoint pos, Qt::CursorShape* cursor) const
{
    const bool left = pos.x() < 10, right = pos.x() > width() - 10;
    const bool top = pos.y() < kBorderWidth, bottom = pos.y() > height() - 10;
    if (bottom && left) {
        *cursor = Qt::SizeBDiagCursor;
        return MoveLeft | GrowWidth | GrowHeight;
    }
    if (bottom && right) {
        *cursor = Qt::SizeFDiagCursor;
        return GrowWidth | GrowHeight;
    }
    if (top && (left || right)) {
        *cursor = Qt::ArrowCursor;      // the top corners take no action
        return 0;
    }
    if (top) {
        *cursor = Qt::SizeVerCursor;
        return MoveTop | GrowHeight;
    }
    if (bottom) {
        *cursor = Qt::SizeVerCursor;
        return GrowHeight;
    }
    if (left) {
        *cursor = Qt::SizeHorCursor;
        return MoveLeft | GrowWidth;
    }
    if (right) {
        *cursor = Qt::SizeHorCursor;
        return GrowWidth;
    }
    *cursor = Qt::ArrowCursor;
    return 0;
}

void TfBaseModalForm::mouseMoveEvent(QMouseEvent* event)
{
    QDialog::mouseMoveEvent(event);
    if (!m_resizable || !m_edgeHover)
        return;
    // Global coordinates are used because local ones shift when the left or top edge moves the
    // window.
    const QPoint global = event->globalPosition().toPoint();
    const bool leftHeld = event->buttons() & Qt::LeftButton;
    if (!m_resizing) {
        Qt::CursorShape shape;
        const int mode = EdgeModeAt(event->position().toPoint(), &shape);
        setCursor(shape);
        if (leftHeld && mode != 0) {
            m_resizing = true;
            m_edgeMode = mode;
            m_resizeStart = geometry();
            m_resizeStartPoint = global;
        }
        return;
    }
    if (!leftHeld)
        return;
    const int dx = global.x() - m_resizeStartPoint.x();
    const int dy = global.y() - m_resizeStartPoint.y();
    // Every move starts from the saved geometry, so steps do not add up. With left 100 and width
    // 400, a left drag of 20 gives left 120 and width 380; MoveLeft is tested first, so GrowWidth
    // is not applied on top.
    QRect g = m_resizeStart;
    // Moving an edge keeps the opposite edge where it is.
    if (m_edgeMode & MoveLeft)
        g.setLeft(g.left() + dx);
    else if (m_edgeMode & GrowWidth)
        g.setWidth(g.width() + dx);
    if (m_edgeMode & MoveTop)
        g.setTop(g.top() + dy);
    else if (m_edgeMode & GrowHeight)
        g.setHeight(g.height() + dy);
    setGeometry(g);
}

void TfBaseModalForm::mouseReleaseEvent(QMouseEvent* event)
{
    QDialog::mouseReleaseEvent(event);
    m_resizing = false;
    m_edgeMode = 0;
}

void TfBaseModalForm::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    QPainter p(this);
    p.setPen(isActiveWindow() ? QColor(0x01, 0x73, 0xC7) : palette().color(QPalette::Mid));
    // The outline is drawn one pixel beyond the rectangle's width and height, so without the
    // reduction the right and bottom lines would fall outside the window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TfBaseModalForm::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        // The border colour depends on whether the window is active.
        update();
        m_titleBar->update();
    }
}

} // namespace kv
