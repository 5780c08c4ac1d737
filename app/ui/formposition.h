#pragma once

#include <QString>
#include <qnamespace.h>

class QWidget;

namespace kv {

// A splitter whose position is remembered with its form: a widget beside the control it
// resizes, measured by that control's width (splitter at its left or right side) or height.
// Splitter classes implement this so the geometry helpers can find them among a form's
// children.
class TRememberedSplitter {
public:
    virtual ~TRememberedSplitter() = default;
    virtual QWidget* ResizeControl() const = 0;
    virtual bool ResizesWidth() const = 0;
};

// The two text forms of a window state: "Normal" (normal and minimized), "Maximized", and
// "" for full screen. Any text but "Maximized" (in any letter case) reads as normal.
QString WindowStateToText(Qt::WindowStates state);
Qt::WindowState TextToWindowState(const QString& text);

// Window geometry in the per-user settings under "windows/" + name (the form's object name
// when `name` is empty). Splitter positions always use the form's object name. All do
// nothing while the settings file does not exist.
void SaveFormPosition(QWidget* form, const QString& name = QString());
void RestoreFormPosition(QWidget* form, const QString& name = QString());
void SaveSplitterPositions(QWidget* form, const QString& name = QString());
void RestoreSplitterPositions(QWidget* form, const QString& name = QString());

} // namespace kv
