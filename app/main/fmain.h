#pragma once

// The main window: the start of the program in both modes (database, settings, upgrade, views,
// menu, plug-ins, order timer), its ordered shut-down, the actions with their rights, the menu,
// the message-log panel, the status line, the tray and the tabs of the child windows.

#include "app/threadcommand.h"
#include "controls/childopener.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QListWidget;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QSplitter;
class QSystemTrayIcon;
class QTimer;

namespace kv {

class TATTabs;
class TChildDoc;
class TNativeConnection;
class TSpeedButtonEx;
class TfBaseChildForm;
class TsHtmlLabel;
class TAppLogList;
class TProgramSession;

// What other parts of the program plug into the main window. Each may stay empty; the main
// window then leaves that step out.
struct TMainWindowHooks {
    // The four cell-template globals: no-image picture, currency name, picture suffix, folder.
    std::function<void(const QString&, const QString&, const QString&, const QString&)> SetTemplateGlobals;
    // Starts the order download unless one runs; its reports go to the progress handler.
    std::function<void(TNativeConnection*, TThreadProgressEvent)> StartLoadOrders;
    // Asks a running order download to stop.
    std::function<void()> StopLoadOrders;
    // Makes the plug-in toolbar on the menu area.
    std::function<QWidget*(QWidget* menuArea)> CreatePluginToolbar;
    // Opens the documents journal of one document type.
    std::function<void(TNativeConnection*, int docType)> ShowDocuments;
};
TMainWindowHooks& MainWindowHooks();

// The opener of the window behind a main action (by the action's name). An action whose
// window has no opener yet is shown disabled; its right is checked before the opener runs.
using TMainActionOpener = std::function<void(TNativeConnection* connection)>;
void SetMainActionOpener(const QString& actionName, TMainActionOpener opener);

inline constexpr int kLeftPanelWide = 220;
inline constexpr int kLeftPanelCollapsed = 60;

class TfMain : public QMainWindow {
    Q_OBJECT
public:
    // Runs the whole start. When the database cannot be opened the window abandons itself:
    // fMain is cleared and the window is deleted later; the entry then runs no message loop.
    explicit TfMain(TNativeConnection* connection);
    ~TfMain() override;

    void AddLogMessage(const QString& text, int kind, int code);
    void LoadOrdersProgress(int code, const QString& text, int value, bool flag);
    void ShowUpdateStatus(const QString& text);
    void ShowNewDataNotice(const QString& text);
    void SetLogPanelPosition(int position);
    int LogPanelPosition() const { return m_logPanelPosition; }
    void SetLeftPanelWidth(int width);
    void SetAppTitle(const QString& title);
    QString AppTitle() const { return m_appTitle; }
    // Files dropped on the window: to the frames it owns, then to the child windows.
    void DropFiles(const QStringList& files);
    // The shut-down without asking (command mode, and after the question was answered).
    void AbandonMainWindow();

    // Components, named as the window names them.
    QWidget* PMAIN_LEFT;
    QWidget* PanelLogo;
    TSpeedButtonEx* ButtonLogo;
    QWidget* PMENUBAR;
    QLabel* pMenuCatalogHeader;
    QLabel* pMenuDocuments;
    QLabel* pSettings;
    QWidget* PMAIN_CLIENT;
    QWidget* PMAIN_CLIENT_TOP;
    TSpeedButtonEx* ButtonResizeLeftPanel;
    TATTabs* Tabs;
    QMdiArea* MultiDocContainer;
    QSplitter* SAPPLOGPANEL;
    QWidget* PAPPLOGPANEL;
    TAppLogList* AppLogList;
    QWidget* PDocumentList;
    QWidget* PANEL_STATUSBAR;
    QLabel* pCustomerInfo;
    TsHtmlLabel* pUpdateStatus;
    // Over the status bar while the windows' thread waits on the database past a second.
    QLabel* pWaitStatus = nullptr;
    // Shows (or takes away) the busy cursor and the status line naming what waits; painted at
    // once, as the windows' thread goes on waiting.
    void ShowLongWait(const QString& what, bool waiting);
    QWidget* pInfoPanelSuccess;
    TsHtmlLabel* pInfoPanelTitle;
    QTimer* DocumentMenuHide;
    QTimer* LoadOrdersTimer;
    QMenu* MenuMain;
    QSystemTrayIcon* TrayIcon = nullptr;

    QAction* aButtonCatalog;
    QAction* aButtonImport;
    QAction* aButtonClients;
    QAction* aButtonOrders;
    QAction* aButtonSettings;
    QAction* aButtonDocs;
    QAction* aButtonPrint;
    QAction* aButtonEshop;
    QAction* aButtonExport;
    QAction* aButtonSearch;
    QAction* aQueryForm;
    QAction* aVocManufacturer;
    QAction* aOpenDataFolder;
    QAction* aAppHelp;
    QAction* aAppAbout;
    QAction* aCloseApp;
    QAction* aLeftPanelCollapse;
    QAction* aLeftPanelExpand;
    QAction* aAppLogHide;
    QAction* aAppLogClear;
    QAction* aAppLogCopy;
    QAction* aTIShowWindow;

    // Named menu items of MenuMain, for plug-ins.
    QAction* FindMenuItem(const QString& name) const;
    // Updates every main action's enabled state from the registered openers.
    void UpdateActionStates();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildWindow();
    void BuildActions();
    void BuildMenu();
    void BuildLeftMenu();
    void BuildTabs();
    void FormCreate();
    void ShowLogHere();
    void LetSplashPaint();
    void SetTitleAndPalette();
    void RestoreLogPanel(const QStringList& upgradeNotes);
    void SetTemplateGlobals();
    void StartOrderDownloadTimer();
    void BuildTrayIcon();
    // Tells why the start failed (dialog or message log, and errors.txt) and abandons the window.
    void StartFailed(const QString& error);
    bool FormCloseQuery();
    void FormClose();
    void RunMainAction(QAction* action, const QString& right);
    void LayoutLeftPanel();
    void ShowDocumentList();
    void HideDocumentList();
    void OpenDocumentsOfType(int docType);
    void RestartLoadOrders();
    void StartLoadOrders();
    void OnSubWindowActivated(QMdiSubWindow* window);
    void OnChildDocAdded(TChildDoc* doc);
    void DropTabOf(QObject* doc);
    void UpdateActiveTab();
    void UpdateCaption();
    void ShowFromTray();
    void ApplyInfoPanelAnchor();

    TNativeConnection* m_connection;
    // The database this window stands on; let go when the window goes.
    std::unique_ptr<TProgramSession> m_session;
    QString m_appTitle;
    int m_logPanelPosition = 0;
    bool m_closing = false;
    bool m_closed = false;
    bool m_firstActivation = true;
    Qt::WindowStates m_trayRestoreState = Qt::WindowNoState;
    QList<TSpeedButtonEx*> m_menuButtons;
    TSpeedButtonEx* m_buttonDocs = nullptr;
    QList<QLabel*> m_headers;
    QList<QAction*> m_menuItems;
    QAction* m_exitItem = nullptr;
};

// The main window of the process; nullptr before it exists and after it was abandoned.
extern QPointer<TfMain> fMain;

} // namespace kv
