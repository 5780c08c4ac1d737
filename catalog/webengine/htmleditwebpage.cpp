#include "catalog/webengine/htmleditwebpage.h"

#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace kv {

class TEditorWebPage : public QWebEnginePage {
public:
    TEditorWebPage(QWebEngineProfile* profile, THtmlEditWebPage* owner) : QWebEnginePage(profile, owner), m_owner(owner)
    {
    }
    QUrl Allowed;

protected:
    void javaScriptAlert(const QUrl&, const QString& msg) override { emit m_owner->Alert(msg); }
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
    THtmlEditWebPage* m_owner;
};

THtmlEditWebPage::THtmlEditWebPage(QWidget* parent) : THtmlEditPage(parent)
{
    m_view = new QWebEngineView(parent);
    m_page = new TEditorWebPage(QWebEngineProfile::defaultProfile(), this);
    QWebEngineSettings* s = m_page->settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    m_view->setPage(m_page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    connect(m_page, &QWebEnginePage::loadFinished, this, &THtmlEditPage::Loaded);
}

THtmlEditWebPage::~THtmlEditWebPage()
{
    // The view must let go of the page before the page goes.
    if (m_view)
        m_view->setPage(nullptr);
    delete m_page;
}

QWidget* THtmlEditWebPage::View()
{
    return m_view;
}

void THtmlEditWebPage::Load(const QUrl& url)
{
    m_page->Allowed = url;
    m_page->load(url);
}

void THtmlEditWebPage::RunScript(const QString& script)
{
    m_page->runJavaScript(script);
}

void UseWebEngineForHtmlEdit()
{
#ifdef NDEBUG
    // The engine reports its graphics set-up and the pages' consoles as information lines;
    // a user's terminal gets none of them.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false\njs.info=false\njs.debug=false"));
#endif
    SetHtmlEditPageFactory([](QWidget* parent) -> THtmlEditPage* { return new THtmlEditWebPage(parent); });
}

void ComposeWindowForWebEngine(QWidget* window)
{
    // The engine's view draws through the graphics card. Qt composes a window holding such a view
    // on the card too, and a window already on screen that gets its first one has its native
    // window replaced: the whole window stays black until the engine's first frame. A hidden
    // child of that kind makes the window composed so from its first show; nothing is replaced later.
    // Without a working graphics context (no display, a plain frame buffer) the view draws in
    // software and nothing is switched; a card-composed window could not even be drawn there.
    const QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    if (!shared || !shared->isValid())
        return;
    auto* composer = new QOpenGLWidget(window);
    composer->setObjectName(QStringLiteral("webEngineComposer"));
    composer->hide();
}

} // namespace kv
