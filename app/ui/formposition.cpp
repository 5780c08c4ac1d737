#include "app/ui/formposition.h"

#include "app/config/appfolders.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindowStateChangeEvent>
#include <QWidget>

#include <limits>

namespace kv {

namespace {
QString FormKey(QWidget* form, const QString& name)
{
    return QStringLiteral("windows/") + (name.isEmpty() ? form->objectName() : name);
}

// The splitters of the form in creation order, with the control each resizes; only those
// that are shown with the form count.
template <typename F>
void ForEachSplitter(QWidget* form, F&& f)
{
    for (QWidget* w : form->findChildren<QWidget*>()) {
        auto* splitter = dynamic_cast<TRememberedSplitter*>(w);
        if (!splitter || !w->isVisibleTo(form))
            continue;
        if (QWidget* control = splitter->ResizeControl())
            f(w, splitter, control);
    }
}

QString SplitterKey(QWidget* form, QWidget* splitter)
{
    return QStringLiteral("windows/") + form->objectName() + QLatin1Char('/') + splitter->objectName()
         + QStringLiteral("/Pos");
}
} // namespace

QString WindowStateToText(Qt::WindowStates state)
{
    if (state & Qt::WindowFullScreen)
        return QString();
    if (state & Qt::WindowMaximized)
        return QStringLiteral("Maximized");
    return QStringLiteral("Normal");
}

Qt::WindowState TextToWindowState(const QString& text)
{
    return text.compare(QLatin1String("Maximized"), Qt::CaseInsensitive) == 0 ? Qt::WindowMaximized
                                                                               : Qt::WindowNoState;
}

void SaveFormPosition(QWidget* form, const QString& name)
{
    if (!AppIni || !form)
        return;
    const QString key = FormKey(form, name);
    // A maximized window keeps the bounds it had before, so that it goes back to them when it
    // is made normal after the next start. Left and top are the frame's, as move() takes them.
    QRect bounds(form->pos(), form->size());
    const QRect normal = form->normalGeometry();
    if ((form->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) && normal.isValid())
        bounds = QRect(normal.topLeft() - (form->geometry().topLeft() - form->pos()), normal.size());
    TConfigBatch batch;
    ConfigWriteInteger(key + QStringLiteral("/Left"), bounds.x());
    ConfigWriteInteger(key + QStringLiteral("/Top"), bounds.y());
    ConfigWriteInteger(key + QStringLiteral("/Width"), bounds.width());
    ConfigWriteInteger(key + QStringLiteral("/Height"), bounds.height());
    ConfigWriteString(key + QStringLiteral("/WindowState"), WindowStateToText(form->windowState()));
    SaveSplitterPositions(form, name);
}

namespace {

// The window a form without a stored place opens over: its parent's window, else the active
// window, else the program's main window (the visible top-level one that is no dialog).
QWidget* CentringWindow(QWidget* form)
{
    auto usable = [form](QWidget* w) { return w && w != form && w->isVisible() ? w : nullptr; };
    if (QWidget* w = usable(form->parentWidget() ? form->parentWidget()->window() : nullptr))
        return w;
    if (QWidget* w = usable(QApplication::activeWindow()))
        return w;
    // The largest plain window: a splash, a pop-up or another dialog is never the main window.
    QWidget* main = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (usable(w) && w->windowType() == Qt::Window && !w->inherits("QDialog") && w->width() > form->width()
            && (!main || w->width() * w->height() > main->width() * main->height()))
            main = w;
    return main;
}

// A dialog keeps its stored place only where it then lies wholly on one screen and over the
// window it belongs to; a main window moved or made smaller since would leave it half outside.
bool StoredPlaceFits(QWidget* form, const QRect& place, QWidget* over)
{
    if (form->windowType() != Qt::Dialog)
        return true;
    if (over && !over->frameGeometry().contains(place))
        return false;
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().contains(place))
            return true;
    return false;
}

} // namespace

void RestoreFormPosition(QWidget* form, const QString& name)
{
    if (!AppIni || !form)
        return;
    const QString key = FormKey(form, name);
    const Qt::WindowState state = TextToWindowState(
        ConfigReadString(key + QStringLiteral("/WindowState"), WindowStateToText(form->windowState())));
    // The bounds first, also for a maximized window: they are where it goes when made normal.
    if (!(form->windowState() & Qt::WindowMaximized)) {
        form->resize(ConfigReadInteger(key + QStringLiteral("/Width"), form->width()), form->height());
        form->resize(form->width(), ConfigReadInteger(key + QStringLiteral("/Height"), form->height()));
        constexpr int kNone = std::numeric_limits<int>::min();
        const int left = ConfigReadInteger(key + QStringLiteral("/Left"), kNone);
        const int top = ConfigReadInteger(key + QStringLiteral("/Top"), kNone);
        QWidget* over = CentringWindow(form);
        if (left != kNone && top != kNone && StoredPlaceFits(form, QRect(QPoint(left, top), form->size()), over)) {
            form->move(left, top);
        } else if (over) {
            // Never placed before, or its place no longer fits: over the middle of its window.
            const QRect g = over->frameGeometry();
            form->move(g.center() - QPoint(form->width() / 2, form->height() / 2));
        }
    }
    form->setWindowState(state);
    // The form's own reaction to its state runs even when the state did not change.
    QWindowStateChangeEvent changed(form->windowState());
    QCoreApplication::sendEvent(form, &changed);
    RestoreSplitterPositions(form, name);
}

void SaveSplitterPositions(QWidget* form, const QString&)
{
    if (!AppIni || !form)
        return;
    ForEachSplitter(form, [&](QWidget* w, TRememberedSplitter* s, QWidget* control) {
        ConfigWriteInteger(SplitterKey(form, w), s->ResizesWidth() ? control->width() : control->height());
    });
}

void RestoreSplitterPositions(QWidget* form, const QString&)
{
    if (!AppIni || !form)
        return;
    ForEachSplitter(form, [&](QWidget* w, TRememberedSplitter* s, QWidget* control) {
        const bool byWidth = s->ResizesWidth();
        const int pos = ConfigReadInteger(SplitterKey(form, w), byWidth ? control->width() : control->height());
        if (pos != (byWidth ? w->x() : w->y())) {
            if (byWidth)
                control->resize(pos, control->height());
            else
                control->resize(control->width(), pos);
        }
    });
}

} // namespace kv
