#pragma once

// Mouse input delivered straight to a widget with explicit screen positions, so that a drag
// whose widget moves under the pointer is still described exactly.

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace kvtest {

inline void SendMouse(QWidget* w, QEvent::Type type, QPoint globalPos, Qt::MouseButton button = Qt::LeftButton,
                      Qt::MouseButtons buttons = Qt::LeftButton)
{
    const QPointF local = w->mapFromGlobal(QPointF(globalPos));
    QMouseEvent e(type, local, QPointF(globalPos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Press at `from` (local to w), move in `steps` to from + delta, release there.
inline void Drag(QWidget* w, QPoint from, QPoint delta, int steps = 3)
{
    const QPoint g0 = w->mapToGlobal(from);
    SendMouse(w, QEvent::MouseButtonPress, g0);
    for (int i = 1; i <= steps; ++i)
        SendMouse(w, QEvent::MouseMove, g0 + delta * i / steps, Qt::NoButton, Qt::LeftButton);
    SendMouse(w, QEvent::MouseButtonRelease, g0 + delta, Qt::LeftButton, Qt::NoButton);
}

// Types Unicode text (QTest's own typing knows only ASCII).
inline void TypeText(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, c.toUpper().unicode(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

} // namespace kvtest
