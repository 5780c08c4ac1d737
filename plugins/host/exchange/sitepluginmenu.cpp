#include "plugins/host/exchange/sitepluginmenu.h"

#include "plugins/api/uprofilexml.h"
#include "app/start/appexceptionhandler.h"
#include "plugins/host/exchange/siteprofiles.h"
#include "plugins/host/pluginmanager.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace kv {

namespace {

const QString kSubmenuName = QStringLiteral("miSitePlugins");

bool ActionRegistered()
{
    QList<QPair<QString, TGlobalEvent*>> found;
    return Plugins().FindGlobalActions(QLatin1String(kSiteGenerateActionID), found);
}

void FillSubmenu(QMenu* menu, TNativeConnection* connection)
{
    menu->clear();
    TProfileXML profiles;
    try {
        LoadSiteProfiles(connection, profiles);
    } catch (const std::exception& e) {
        // An unreadable list offers nothing to run; the reason is kept as the menu's hint.
        menu->setToolTip(QString::fromUtf8(e.what()));
        return;
    }
    for (int i = 0; i < profiles.Count(); ++i) {
        profiles.CurrentIndex = i;
        QAction* item = menu->addAction(QStringLiteral("Выполнить для профиля «%1»")
                                            .arg(profiles.GetValue(QStringLiteral("title"), QString(), true)));
        item->setEnabled(!SiteProfileValue(profiles, QStringLiteral("http-addr")).isEmpty());
        QObject::connect(item, &QAction::triggered, menu, [i] { RunSitePluginAction(i); });
    }
}

// The submenu made to match the plug-ins and the stored profiles. Qt opens a submenu that is
// still empty after its own aboutToShow at 0×0, which the user sees as nothing: an empty
// one is greyed instead, and it is kept filled ahead of being opened.
void RefreshSubmenu(QMenu* submenu, TNativeConnection* connection)
{
    const bool registered = ActionRegistered();
    submenu->menuAction()->setVisible(registered);
    if (registered)
        FillSubmenu(submenu, connection);
    else
        submenu->clear();
    submenu->menuAction()->setEnabled(!submenu->isEmpty());
}

} // namespace

QMenu* InstallSitePluginMenu(QMenu* serviceMenu, TNativeConnection* connection)
{
    if (!serviceMenu)
        return nullptr;
    auto* submenu = serviceMenu->findChild<QMenu*>(kSubmenuName, Qt::FindDirectChildrenOnly);
    if (!submenu) {
        submenu = new QMenu(QStringLiteral("Подключаемые модули"), serviceMenu);
        submenu->setObjectName(kSubmenuName);
        serviceMenu->addMenu(submenu);
        // Plug-ins come and go without a word: the Service menu looks again as it opens.
        QObject::connect(serviceMenu, &QMenu::aboutToShow, submenu,
                         [submenu, connection] { RefreshSubmenu(submenu, connection); });
        QObject::connect(&SiteProfilesNotifier(), &TSiteProfilesNotifier::Stored, submenu,
                         [submenu, connection] { RefreshSubmenu(submenu, connection); });
    }
    RefreshSubmenu(submenu, connection);
    return submenu;
}

void RunSitePluginAction(int index)
{
    static bool running = false;
    if (running)
        return;
    running = true;
    // No parent: the main window may go while the run is under way.
    TfPluginRunProgress window;
    TPluginManager& manager = Plugins();
    TPluginProgressCallback previous = manager.SetRunProgress([&window](const QString& text, int& state) {
        window.SetText(text);
        if (window.Cancelled())
            state = 500;
    });
    window.Execute([index, &manager, &window] {
        // The plug-ins' requests to the site show their wait in the run's window.
        TPluginWindowScope scope(&window);
        QString param = QString::number(index);
        manager.ExecuteGlobalAction(QLatin1String(kSiteGenerateActionID), param, 0);
    });
    manager.SetRunProgress(std::move(previous));
    running = false;
}

// ---- TfPluginRunProgress -----------------------------------------------------------------

TfPluginRunProgress::TfPluginRunProgress()
{
    setObjectName(QStringLiteral("fPluginRunProgress"));
    setWindowTitle(QStringLiteral("Подключаемые модули"));
    resize(420, 130);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12 + TfBaseModalForm::kBorderWidth, 12, 12);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("lbProgress"));
    m_text->setWordWrap(true);
    m_text->setMinimumHeight(40);
    layout->addWidget(m_text, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    btnCancel = new QPushButton(QStringLiteral("Прервать"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnCancel, &QPushButton::clicked, this, &TfPluginRunProgress::Cancel);
}

void TfPluginRunProgress::Execute(const std::function<void()>& run)
{
    // Not modal: the run mostly waits for the site, and the program is the user's meanwhile. It
    // stays over the program's window.
    setWindowModality(Qt::NonModal);
    if (QWidget* over = QApplication::activeWindow(); over && over != this) {
        winId();
        windowHandle()->setTransientParent(over->windowHandle());
    }
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    // The run starts once the window is up and ends it; the window cannot go before.
    QTimer::singleShot(0, this, [this, run] {
        // Nothing may leave through the event loop; plug-in calls report their own errors.
        try {
            run();
        } catch (const std::exception& e) {
            AppExceptionHandler().HandleException(nullptr, QString::fromUtf8(e.what()));
        }
        m_finished = true;
        accept();
    });
    ShowNoWait();
    loop.exec();
}

void TfPluginRunProgress::SetText(const QString& text) { m_text->setText(text); }

QString TfPluginRunProgress::Text() const { return m_text->text(); }

void TfPluginRunProgress::Cancel()
{
    m_cancelled = true;
    btnCancel->setEnabled(false);
    TPluginManager& manager = Plugins();
    for (int i = 0; i < manager.Count(); ++i)
        TPluginRunScope::Cancel(manager.GetPlugin(i));
}

void TfPluginRunProgress::reject()
{
    if (m_finished)
        TfBaseModalForm::reject();
    else
        Cancel();
}

} // namespace kv
