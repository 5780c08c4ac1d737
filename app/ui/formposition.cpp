#include "app/ui/formposition.h"

#include "app/config/appfolders.h"

#include <QCoreApplication>
#include <QWindowStateChangeEvent>
#include <QWidget>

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

void RestoreFormPosition(QWidget* form, const QString& name)
{
    if (!AppIni || !form)
        return;
    const QString key = FormKey(form, name);
    const Qt::WindowState state = TextToWindowState(
        ConfigReadString(key + QStringLiteral("/WindowState"), WindowStateToText(form->windowState())));
    // The bounds first, also for a maximized window: they are where it goes when made normal.
    if (!(form->windowState() & Qt::WindowMaximized)) {
        form->move(ConfigReadInteger(key + QStringLiteral("/Left"), form->x()), form->y());
        form->move(form->x(), ConfigReadInteger(key + QStringLiteral("/Top"), form->y()));
        form->resize(ConfigReadInteger(key + QStringLiteral("/Width"), form->width()), form->height());
        form->resize(form->width(), ConfigReadInteger(key + QStringLiteral("/Height"), form->height()));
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
