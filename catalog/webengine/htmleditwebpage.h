#pragma once

// The description editor's page in the web engine. It shows only the editor page: alerts go to
// the frame and are never shown, confirmations and prompts are refused, new windows are not
// opened and the page never navigates away from the editor.

#include "catalog/descr/htmleditpage.h"

#include <QPointer>
#include <QWebEngineView>

namespace kv {

class TEditorWebPage;

class THtmlEditWebPage : public THtmlEditPage {
    Q_OBJECT
public:
    explicit THtmlEditWebPage(QWidget* parent);
    ~THtmlEditWebPage() override;
    QWidget* View() override;
    void Load(const QUrl& url) override;
    void RunScript(const QString& script) override;

private:
    QPointer<QWebEngineView> m_view;
    TEditorWebPage* m_page = nullptr;
};

// The program's start-up plugs the page into the description editor with this.
void UseWebEngineForHtmlEdit();

// Prepares a window, before its first show, to host the page later without a black flash.
void ComposeWindowForWebEngine(QWidget* window);

} // namespace kv
