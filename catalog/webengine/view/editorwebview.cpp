// The web engine's view of the description editor, built as a module of its own: the engine's
// libraries are large, and a program that links them pays for loading them at every start, a
// command-mode run included, although only the description editor shows a web page. The program
// loads this module when the editor is first opened (catalog/webengine/htmleditwebpage.cpp) and
// reaches the view through Qt's meta-object calls alone, so neither side needs the other's code.
//
// The page shows only the editor page: alerts go to the frame and are never shown, confirmations
// and prompts are refused, new windows are not opened and the page never navigates away.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <functional>

namespace {

class TEditorWebView;

class TEditorWebPage : public QWebEnginePage {
public:
    TEditorWebPage(QWebEngineProfile* profile, QObject* parent, std::function<void(const QString&)> alert)
        : QWebEnginePage(profile, parent), m_alert(std::move(alert))
    {
    }
    QUrl Allowed;

protected:
    void javaScriptAlert(const QUrl&, const QString& msg) override { m_alert(msg); }
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    // The editor script's console is a developer's aid: a release build keeps it off stderr.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override
    {
#ifdef NDEBUG
        Q_UNUSED(level);
        Q_UNUSED(message);
        Q_UNUSED(line);
        Q_UNUSED(source);
#else
        QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
#endif
    }
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (isMainFrame)
            return url.adjusted(QUrl::RemoveFragment) == Allowed.adjusted(QUrl::RemoveFragment);
        // The editor's own editing frame; content frames never load anything.
        const QString scheme = url.scheme();
        return scheme == u"about" || scheme == u"javascript" || scheme == u"data" || scheme == u"blob";
    }

private:
    std::function<void(const QString&)> m_alert;
};

// What the program calls and hears, by name: OpenEditor, RunEditorScript; EditorLoaded, EditorAlert.
class TEditorWebView : public QWebEngineView {
    Q_OBJECT
public:
    explicit TEditorWebView(QWidget* parent) : QWebEngineView(parent)
    {
        setObjectName(QStringLiteral("editorWebView"));
        m_page = new TEditorWebPage(QWebEngineProfile::defaultProfile(), this,
                                    [this](const QString& text) { emit EditorAlert(text); });
        QWebEngineSettings* s = m_page->settings();
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        setPage(m_page);
        setContextMenuPolicy(Qt::NoContextMenu);
        connect(m_page, &QWebEnginePage::loadFinished, this, &TEditorWebView::EditorLoaded);
    }
    ~TEditorWebView() override
    {
        // The view must let go of the page before the page goes.
        setPage(nullptr);
        delete m_page;
    }

    Q_INVOKABLE void OpenEditor(const QUrl& url)
    {
        m_page->Allowed = url;
        m_page->load(url);
    }
    Q_INVOKABLE void RunEditorScript(const QString& script) { m_page->runJavaScript(script); }

signals:
    void EditorLoaded(bool ok);
    void EditorAlert(const QString& text);

private:
    TEditorWebPage* m_page = nullptr;
};

} // namespace

extern "C" __attribute__((visibility("default"))) QWidget* Kovrel10EditorViewCreate(QWidget* parent)
{
    return new TEditorWebView(parent);
}

#include "editorwebview.moc"
