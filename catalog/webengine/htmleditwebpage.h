#pragma once

// The description editor's page in the web engine. The engine itself lives in a module beside the
// program (lib/, built from view/), loaded when the first editor opens: a program start that
// shows no description does not load the engine's libraries at all. Without the module the frame
// says so in a line of its own and stays empty.

#include "catalog/descr/htmleditpage.h"

#include <QPointer>
#include <QString>

class QLabel;

namespace kv {

class THtmlEditWebPage : public THtmlEditPage {
    Q_OBJECT
public:
    // `view` is the module's view (OpenEditor, RunEditorScript; EditorLoaded, EditorAlert), or
    // null with `missing` saying why there is none.
    THtmlEditWebPage(QWidget* parent, QWidget* view, const QString& missing);
    QWidget* View() override;
    void Load(const QUrl& url) override;
    void RunScript(const QString& script) override;

private:
    QPointer<QWidget> m_view;
};

// The module's file: lib/ beside the program.
QString HtmlEditWebModulePath();

// The program's start-up plugs the page into the description editor with this.
void UseWebEngineForHtmlEdit();

// Prepares a window, before its first show, to host the page later without a black flash.
void ComposeWindowForWebEngine(QWidget* window);

} // namespace kv
