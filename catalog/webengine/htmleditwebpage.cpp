#include "catalog/webengine/htmleditwebpage.h"

#include "app/config/appfolders.h"

#include <QHash>
#include <QLabel>
#include <QLibrary>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QOpenGLWidget>

namespace kv {

namespace {

using TCreateView = QWidget* (*)(QWidget* parent);

// The module's entry, loaded once for good (its view's code must stay while any view lives);
// null with `error` set when it cannot be loaded.
TCreateView ViewFactory(QString* error)
{
    static QHash<QString, TCreateView> loaded;
    const QString path = HtmlEditWebModulePath();
    if (const TCreateView create = loaded.value(path))
        return create;
    QLibrary module(path);
    module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    const auto create = reinterpret_cast<TCreateView>(module.resolve("Kovrel10EditorViewCreate"));
    if (create)
        loaded.insert(path, create);
    else
        *error = module.errorString();
    return create;
}

THtmlEditPage* CreateWebPage(QWidget* parent)
{
    QString error;
    const TCreateView create = ViewFactory(&error);
    QWidget* view = create ? create(parent) : nullptr;
    return new THtmlEditWebPage(parent, view, error);
}

} // namespace

THtmlEditWebPage::THtmlEditWebPage(QWidget* parent, QWidget* view, const QString& missing)
    : THtmlEditPage(parent), m_view(view)
{
    if (view) {
        connect(view, SIGNAL(EditorLoaded(bool)), this, SIGNAL(Loaded(bool)));
        connect(view, SIGNAL(EditorAlert(QString)), this, SIGNAL(Alert(QString)));
        return;
    }
    auto* line = new QLabel(QStringLiteral("Редактор описания недоступен: не загружен модуль встроенного браузера "
                                           "%1 (%2).")
                                .arg(HtmlEditWebModulePath(), missing),
                            parent);
    line->setObjectName(QStringLiteral("lbEditorMissing"));
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    line->setMargin(8);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_view = line;
}

QWidget* THtmlEditWebPage::View()
{
    return m_view;
}

void THtmlEditWebPage::Load(const QUrl& url)
{
    if (m_view)
        QMetaObject::invokeMethod(m_view, "OpenEditor", Q_ARG(QUrl, url));
}

void THtmlEditWebPage::RunScript(const QString& script)
{
    if (m_view)
        QMetaObject::invokeMethod(m_view, "RunEditorScript", Q_ARG(QString, script));
}

QString HtmlEditWebModulePath()
{
    return AppPath + QStringLiteral("lib/kovrel10-htmledit.so");
}

void UseWebEngineForHtmlEdit()
{
#ifdef NDEBUG
    // The engine reports its graphics set-up and the pages' consoles as information lines;
    // a user's terminal gets none of them.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false\njs.info=false\njs.debug=false"));
#endif
    SetHtmlEditPageFactory(CreateWebPage);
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
