#pragma once

// A journey: the real program started in this process as its entry starts it (the real main
// window with its tabs and every hook the start-up installs, nothing more), in a temporary
// installation, at 1100×720, driven through the buttons, menu items and keys a user uses.
// After each step a journey checks the database and the tab the user sees.

#include "tests/support/dialoganswer.h"
#include "tests/support/tempdatafolder.h"
#include "tests/support/tempdb.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAbstractItemView;
class QTimer;
class QAction;
class QModelIndex;
class QWidget;
class TVTGrid;
class TVTGridDataClass;

namespace kv::settings {
enum class TSettingPage;
} // namespace kv::settings

namespace kv {
class TfBaseChildForm;
class TfMain;
struct TWindowLife;
} // namespace kv

namespace kvtest {

class Journey : public ::testing::Test {
protected:
    Journey();
    ~Journey() override;

    // The program's windowed start and its end, as the user closes it. A journey may start
    // it again on the same installation.
    void StartProgram();
    void StopProgram();
    // The run ended as a termination signal (SIGTERM, Ctrl+C) ends it: its windows go as they
    // stand, without the closing question or their own.
    void EndAsASignalDoes();
    // Before the start: a shipped plug-in module put beside the program as the package puts it, or
    // the host tests' module with the lines of its side file.
    void InstallPlugin(const QString& fileName);
    void InstallTestPlugin(const QString& identity);
    kv::TfMain* Main() const;

    // A main-window command (aButtonClients, …) pressed on its button in the left panel.
    void MainCommand(const char* actionName);
    // The clients' journal opened from its button in the main window: its list, once loaded.
    TVTGrid* OpenClientJournal();
    // A client's card opened from the journal as the user opens it: its row clicked, then «Изменить».
    void OpenClientCard(int id);
    // The command pressed on the button showing it in the active tab (its toolbar), or, when no
    // button shows it, chosen from the menu holding it.
    void Press(const char* actionName);
    // The same in a given window (a dialog): its button showing the command clicked.
    static void PressIn(QWidget* window, const char* actionName);
    // Waits until the active tab is the one whose caption starts so and its window is shown with a
    // size the user can see; fails the test otherwise.
    void ExpectActiveTab(const QString& caption);
    // The cross on the active tab clicked, as the user closes a window that has no button for it.
    void CloseActiveTab();
    // Every tab closed by its cross, as the user ends one task before the next; every window gone.
    void CloseAllTabs();
    // The settings window opened from the main window and the page clicked in its list: its panel,
    // once shown (the test fails otherwise).
    QWidget* OpenSettingsPage(kv::settings::TSettingPage page);
    // A tab of the main window chosen by a click on it; its window is shown.
    void ChooseTab(const QString& caption);
    // The item of the pop-up menu that shows now (a sub-menu opens the next one), clicked.
    static void ChooseFromMenu(const QString& text);
    // The pop-up menu of a list, as a right click on a cell opens it.
    static void PopupMenuOn(QAbstractItemView* view, const QModelIndex& index);
    QString ActiveTabCaption() const;
    QWidget* ActivePanel() const;   // the window in the active tab
    kv::TfBaseChildForm* ActiveForm() const;
    // A widget of the active tab by object name.
    template <class T> T* InTab(const char* name) const;

    // The first shown list of the active tab, once its rows have loaded.
    TVTGrid* ListInTab() const;
    // The shown list of the active tab with this object name, once its rows have loaded: a tab
    // with several lists (the catalog: its products, the product's attributes) names the one.
    TVTGrid* ListInTab(const char* name) const;
    // The shown attribute list of the active tab (the product editor's, or the catalog's panel
    // beside its list) once loaded, and the row of an attribute in it (-1: none).
    TVTGrid* AttributeList() const;
    static int AttributeNode(TVTGrid* attrs, const QString& attribute);
    // The value an attribute row shows.
    QString AttributeText(const QString& attribute) const;
    // The value cell of an attribute row: a click, a double click to edit; answers the in-place
    // editor that has the focus (null, the test failed, when there is no such row).
    QWidget* OpenAttributeCell(const QString& attribute) const;
    // That cell typed into as the user does, and Enter.
    void TypeIntoAttribute(const QString& attribute, const QString& text) const;
    // A click on the row with this key (a list) or this text (a tree, searched through every
    // level), after scrolling it into view.
    static void ClickRow(TVTGrid* grid, int id);
    static void ClickItem(QAbstractItemView* view, const QString& text);
    // The cell of a list's column with this title in the row with this key, and a click on a
    // cell (twice: a double click), after scrolling it into view.
    static QModelIndex CellOf(TVTGrid* list, int id, const QString& title);
    // The cell's text of the row with this key, as the list holds it.
    static QString CellText(TVTGrid* grid, int id, const char* field);
    // The row of the list whose field shows this text (lists keyed by another column than FID
    // have no row keys); null when none does.
    static TVTGridDataClass* RowOf(TVTGrid* grid, const char* field, const QString& text);
    static void ClickCell(TVTGrid* list, const QModelIndex& cell, bool twice = false);
    // What a list shows in its column "Цена" for each product number, as the user reads it.
    static std::map<QString, QString> ShownPrices(TVTGrid* list);
    // The catalog opened from the main window and the category clicked in its tree: its products.
    TVTGrid* CatalogList(const QString& category);
    // A click on the check box drawn at the left of an item (a tree's category, a list's row).
    static void ClickCheckBox(QAbstractItemView* view, const QModelIndex& index);
    // Types into the cell editor that has the focus now and ends the edit with Enter.
    static void TypeIntoOpenCell(const QString& typed);

    // Types text into a widget as the user does: focus, select all, keys.
    static void Type(QWidget* widget, const QString& text);
    // Pastes text over a widget's whole text as the user does: copied, focus, select all, Ctrl+V.
    static void PasteOver(QWidget* widget, const QString& text);
    // A left click in the middle of a widget (a button, a radio button, a check box).
    static void Click(QWidget* widget);
    // A click into a widget and keys typed there, handed over as the window system hands the
    // user's input: a window a modal dialog holds back takes none of it.
    static void TypeAsTheUser(QWidget* widget, const QString& text);
    // The button the user sees for an action of the active tab (a toolbar button or a plain
    // button showing it); null when none shows.
    QWidget* ButtonFor(const char* actionName) const;
    // The name typed into the program's one-line input dialog (a new profile's name), "ОК".
    static std::shared_ptr<bool> WhenInputDialog(const QString& text);
    // The path typed into the next file dialog (open or save) and Enter, as the user does once
    // the dialog has the focus; a dialog that does not take it fails the test and is cancelled.
    // `look` sees the dialog first, as it shows.
    static std::shared_ptr<bool> WhenFileDialog(const QString& path, std::function<void(QWidget*)> look = {});
    // The main window's picture at 1100×720, under build/test/screenshots/journeys/, with a
    // dialog shown over it painted where it lies.
    void Screenshot(const QString& name, QWidget* dialog = nullptr);
    // The same at any size of the main window.
    void Picture(const QString& name, QWidget* dialog = nullptr);

    // The catalog opened from the main window, the category clicked in its tree and the product
    // in its list, then «Редактировать»: the product's editor is the active tab, its attributes
    // loaded.
    void OpenProductEditor(const QString& category, int product);
    // A page of the active editor chosen by a click on its tab.
    void ChoosePage(const QString& caption);
    // A page of any tab strip of the active tab (a card's pages, the pages within one, an editor
    // whose strip has no name) chosen by a click on its tab.
    void ChooseInnerPage(const QString& caption);
    // On the product editor's «Опции» page, the option set chosen through its picker.
    void ChooseOptionSet(int set);
    // «Добавить» on the «Опции» page of a product whose set has one kind: its value cell's
    // button, the value with this key chosen; the new option's window is the tab shown.
    void AddOptionOfValue(int value);

    // The card's «Печать» with the report «Заказ» chosen: its preview is the tab shown; the texts
    // of its pages.
    QStringList PrintOrder();

    // Rows of the journey's database.
    std::vector<QStringList> Rows(const QString& sql) const { return SqlRows(folder.database(), sql); }
    QString Value(const QString& sql) const;

    // Answers the next modal dialog when it shows (one shown over `over`, when given, which stays
    // open meanwhile): `answer` gets it and presses what the user would. Returns a flag set once
    // the dialog was seen.
    static std::shared_ptr<bool> WhenDialog(std::function<void(QWidget* dialog)> answer, QWidget* over = nullptr);
    // What a dialog answered by WhenAnswered showed, filled in once it was answered.
    struct TDialogSaid {
        std::shared_ptr<bool> seen = std::make_shared<bool>(false);
        std::shared_ptr<QString> title = std::make_shared<QString>();
        std::shared_ptr<QString> text = std::make_shared<QString>();   // a message box's words
        QString Titled() const { return *title + QStringLiteral(": ") + *text; }
    };
    // The next modal dialog when it shows (over `over`, when given, which stays open meanwhile):
    // its title and words kept, `look` lets the test see it (and the windows beneath) as it
    // shows, its picture taken over the main window (when `picture` is given), and the button
    // showing `action` (aOK, aYes, aNo, aCancel) clicked; the test fails when none shows it.
    TDialogSaid WhenAnswered(const char* action, const QString& picture = {}, QWidget* over = nullptr,
                             std::function<void(QWidget* dialog)> look = {});
    // «Сохранить» (aOK) of the active tab pressed and refused: the message's text, its picture
    // taken, the message closed; the test fails when none shows within `waitMs`.
    QString SaveRefused(const QString& picture, int waitMs = 5000);
    // The main window clicked back into after a dialog closed, as the user goes on in it.
    void BackToMainWindow();
    // WhenAnswered that adds "title: text" to `said`, for a test that follows several messages.
    std::shared_ptr<bool> WhenMessage(const QString& picture, std::shared_ptr<QStringList> said,
                                      const char* action = "aOK");

    // Waits, each within a bound, until the dialog is exposed and is the active window; whether
    // it got there (true too when it closed meanwhile).
    static bool TakesInput(const QPointer<QWidget>& dialog);
    // The button of a dialog clicked once it takes input, and clicked again while the dialog
    // stays open, a few times; the test fails when it stays open.
    static void ClickUntilClosed(QWidget* dialog, QWidget* button);

    TempDataFolder folder{true, Schema::Current};
    bool started = false;

private:
    // Every window a journey opens keeps the rules of the window skeleton: docked once, its place
    // restored at most once and saved once per close, every worker stopped once, and nothing
    // written to the settings while it is destroyed.
    void CheckWindowLife(int step, const kv::TWindowLife& life);
    const void* m_destroying = nullptr;   // the window whose document is being deleted
    QByteArray m_iniBeforeDestroy;
    // What ends every run: the program's windows and its helpers freed.
    static void EndRun();
    // A dialog nobody answers would hold the journey until the suite's limit, its text unknown:
    // after a minute open it fails the test with its text and is closed.
    void CloseUnanswered();
    std::unique_ptr<QTimer> m_unanswered;
    QPointer<QWidget> m_modal;
    QElapsedTimer m_modalSince;
};

QWidget* FindInActiveTab(const char* name);

template <class T> T* Journey::InTab(const char* name) const
{
    return qobject_cast<T*>(FindInActiveTab(name));
}

} // namespace kvtest
