/*
 * Drives the real main window with synthetic mouse and key events and checks on the way that tabs,
 * lists and child windows behave. A journey starts the program, presses commands found by their
 * action's object name, waits for the expected tab, works in the lists and fields there, and
 * finally ends the program. A modal dialog holds up the call that opens it, so its answer is armed
 * beforehand through WhenDialog, whose timer fires inside the dialog's own event loop. Two
 * watchers run beside the steps: an observer of each child window's life and a timer that closes a
 * forgotten dialog. The waits process events, so a widget found before a wait may be gone after
 * it.
 */
#include "tests/journeys/journey.h"

#include <QTextDocumentFragment>

#include "tests/support/keptattachments.h"
#include "tests/support/savefileanswer.h"
#include "tests/support/typekeys.h"

#include "app/config/appfolders.h"
#include "app/main/fmain.h"
#include "app/main/programstart.h"
#include "app/uattrsetup.h"
#include "controls/attabs.h"
#include "controls/utabbedpanel.h"
#include "controls/fbasechildform.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/ushtmllabel.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"
#include "reports/preview/freportpreview.h"
#include "settings/data/settingpages.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QPushButton>
#include <QToolButton>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QMdiSubWindow>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace kvtest {

Journey::Journey()
{
    // The observer captures this and is set on the class, not on a window, so it must be taken off
    // before the journey dies; the destructor does that.
    kv::TfBaseChildForm::SetLifeObserver(
        [this](kv::TWindowStep step, const kv::TWindowLife& life) { CheckWindowLife(int(step), life); });
    // The connection has no context object: it lasts as long as the timer, which the journey owns.
    m_unanswered = std::make_unique<QTimer>();
    m_unanswered->setInterval(1000);
    QObject::connect(m_unanswered.get(), &QTimer::timeout, [this] { CloseUnanswered(); });
    m_unanswered->start();
}

// Runs on each one-second tick. A change of the active modal widget restarts the clock, so time is
// counted for one dialog at a time: one opened just after a tick is first noticed almost a second
// later and is closed some 61 seconds after it opened. An inner dialog that comes and goes gives
// the outer one a new minute.
void Journey::CloseUnanswered()
{
    constexpr qint64 kUnansweredMs = 60000;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != m_modal) {
        m_modal = modal;
        m_modalSince.start();
        return;
    }
    if (!modal || m_modalSince.elapsed() < kUnansweredMs)
        return;
    // The words are read while the dialog is still there; closing it may destroy it.
    const QString text = modal->windowTitle() + QStringLiteral(": ") + DialogWords(modal);
    ADD_FAILURE() << "a dialog nobody answered for a minute: " << text.toStdString();
    // Forgotten before the close, so a dialog that stays open in spite of it gets a new minute and
    // does not add a failure on every tick.
    m_modal = nullptr;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

// The program is stopped while the observer is still set, so the windows that go at the end are
// checked too.
Journey::~Journey()
{
    if (started)
        StopProgram();
    kv::TfBaseChildForm::SetLifeObserver(nullptr);
}

// Called at the steps of a child window's life. At DocumentGoes the settings file is read and
// removed, at Destroyed its absence is checked and the file put back, and then the window's
// counters are judged. Closed needs no check of its own, as life.Closed is read at the end.
void Journey::CheckWindowLife(int step, const kv::TWindowLife& life)
{
    // The plug-in's window keeps the close its plug-in gives it.
    if (life.ClassName == QLatin1String("TfPluginForm"))
        return;
    const QString ini = folder.userIni();
    switch (kv::TWindowStep(step)) {
    case kv::TWindowStep::Closed:
        return;
    case kv::TWindowStep::DocumentGoes:
        // A docked window goes with its document next: the settings file is taken away meanwhile,
        // and a write of its destructor brings it back.
        if (m_destroying || life.Docks == 0 || !QFile::exists(ini))
            return;
        if (QFile file(ini); file.open(QIODevice::ReadOnly))
            m_iniBeforeDestroy = file.readAll();
        // The window is marked only when the file is really gone; otherwise its presence at
        // Destroyed would be blamed on the destructor. The address of life is the mark, so both
        // steps must be given the same object.
        if (QFile::remove(ini))
            m_destroying = &life;
        return;
    case kv::TWindowStep::Destroyed:
        break;
    }
    const std::string cls = life.ClassName.toStdString();
    if (m_destroying == &life) {
        m_destroying = nullptr;
        // A file that is there again was written between the two steps, and it is left as written.
        // Otherwise the bytes read before are put back, so the settings survive the test for the
        // windows that follow.
        if (QFile::exists(ini)) {
            ADD_FAILURE() << cls << " writes to the settings in its destructor";
        } else if (QFile file(ini); file.open(QIODevice::WriteOnly)) {
            file.write(m_iniBeforeDestroy);
        }
    }
    if (life.Docks == 0 && !life.Closed)
        return;   // made and freed without ever being shown
    EXPECT_EQ(life.Docks, 1) << cls << " docked once";
    // A closed window must have saved once, and one destroyed without a close not at all: a count
    // of 2 fails in both cases.
    EXPECT_EQ(life.PlaceSaves, life.Closed ? 1 : 0) << cls << " saves its place once per close";
    EXPECT_EQ(life.WorkersLeftRunning, 0) << cls << " leaves a worker running after its stop";
}

// Null while there is no main window. StopProgram, Picture, ActivePanel and ActiveForm allow for
// that; the steps that press, click or choose tabs need a started program.
kv::TfMain* Journey::Main() const
{
    return kv::fMain.data();
}

void Journey::StartProgram()
{
    // As the entry does once the command line is read: the folders beside the program file,
    // then the window's start.
    kv::InitAppHelpers(folder.programDir() + QStringLiteral("/kovrel10"));
    // The start (and its upgrade) finds the file as a user's start does, with no statement of
    // the test's attached; the test's later statements attach once again and stay.
    kvtest::EndSqlAttachments();
    // Set before the start is tried, so that a start that fails half way is still cleaned up by
    // the destructor.
    started = true;
    ASSERT_TRUE(kv::StartWindowedProgram()) << "the program did not start";
    // Screenshot expects exactly this size later.
    Main()->resize(1100, 720);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main()));
    QTest::qWait(1);
}

// Does nothing when the program is not running, so a journey may stop it itself and leave the
// destructor nothing to do. The flag is cleared first for the same reason.
void Journey::StopProgram()
{
    if (!started)
        return;
    started = false;
    // What the end says on the error stream about the windows (Qt's own warnings).
    static QStringList warnings;
    // The list is static because the message handler is a plain function pointer and its lambda
    // can capture nothing; it has to be emptied for each run.
    warnings.clear();
    // While this handler is installed, messages that do not mention QMdiArea are dropped, not
    // passed on.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (text.contains(QStringLiteral("QMdiArea")))
            warnings << text;
    });
    if (Main()) {
        // The user closes the main window and confirms.
        auto seen = WhenDialog([](QWidget* dialog) {
            if (auto* yes = dialog->findChild<QAction*>(QStringLiteral("aYes")))
                yes->trigger();
        });
        // The answer is armed before the close, because the question is asked inside this call;
        // that is why the flag can be read right after it.
        Main()->close();
        EXPECT_TRUE(*seen) << "closing asks first";
        // Every window went with its tab: the end did not wait for one in vain.
        QStringList left;
        for (kv::TfBaseChildForm* form : kv::TfBaseChildForm::OpenForms())
            left << QString::fromLatin1(form->metaObject()->className());
        EXPECT_TRUE(left.isEmpty()) << "windows left open: " << left.join(QStringLiteral(", ")).toStdString();
    }
    EndRun();
    // Put back only after EndRun, so warnings given while the windows are destroyed are collected
    // as well.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// The common end of StopProgram and EndAsASignalDoes. The order matters: the program ends, the
// objects it left to deleteLater are destroyed, and only then are the attribute list and the
// application helpers freed.
void Journey::EndRun()
{
    kv::EndWindowedProgram();
    // Such objects wait for control to return to an event loop, which may not happen between two
    // journeys, so their deletion is forced here and their destructors still find the helpers.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The next start is a new process for the user: nothing read from this database's
    // attributes is carried over to the next journey's database.
    kv::FreeAttrSetupList();
    kv::FreeAppHelpers();
}

// Unlike StopProgram, this closes no window and asks nothing, so child windows may be destroyed
// without a close. CheckWindowLife then expects no saved place from them.
void Journey::EndAsASignalDoes()
{
    if (!started)
        return;
    started = false;
    // A termination signal ends the event loop; the run then ends with whatever windows are open,
    // unasked.
    EndRun();
}

// Clicks the visible button that carries the action, or triggers the action when there is none. It
// waits for the action to be enabled first. A failed ASSERT leaves only this method: the caller
// goes on, and its next check of the tab fails too.
void Journey::MainCommand(const char* actionName)
{
    auto* action = Main()->findChild<QAction*>(QLatin1String(actionName));
    ASSERT_NE(action, nullptr) << actionName;
    ASSERT_TRUE(QTest::qWaitFor([&] { return action->isEnabled(); })) << actionName << " is disabled";
    for (auto* button : Main()->findChildren<kv::TSpeedButtonEx*>())
        if (button->Action() == action && button->isVisible()) {
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            return;
        }
    // A command with no button of its own is a menu item.
    action->trigger();
}

// Maps the shown code to the shown price, reading display texts through the model. The columns are
// found by their headings, so their order does not matter. A null list or a missing heading gives
// an empty map, and of two rows with the same code the later one wins.
std::map<QString, QString> Journey::ShownPrices(TVTGrid* list)
{
    std::map<QString, QString> shown;
    if (!list)
        return shown;
    QAbstractItemModel* model = list->model();
    int code = -1, price = -1;
    for (int c = 0; c < model->columnCount(); ++c) {
        const QString header = model->headerData(c, Qt::Horizontal).toString();
        if (header == QStringLiteral("Код"))
            code = c;
        else if (header == QStringLiteral("Цена"))
            price = c;
    }
    for (int r = 0; r < model->rowCount() && code >= 0 && price >= 0; ++r)
        shown[model->index(r, code).data().toString()] = model->index(r, price).data().toString();
    return shown;
}

// Opens the catalogue, picks the category and returns the product list once it has loaded, or null
// when it does not.
TVTGrid* Journey::CatalogList(const QString& category)
{
    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    ClickItem(InTab<QAbstractItemView>("vstCategory"), category);
    return ListInTab("FRAME_PRODUCTS");
}

// Ends by waiting for the attribute list, so the steps after it find the attributes loaded.
void Journey::OpenProductEditor(const QString& category, int product)
{
    ClickRow(CatalogList(category), product);
    Press("aEditProduct");
    ExpectActiveTab(QStringLiteral("Редактирование товара"));
    ASSERT_NE(AttributeList(), nullptr);
}

// Looks through the whole active document window, not just its panel, and returns null when there
// is no main window, no document area or no active tab.
QWidget* FindInActiveTab(const char* name)
{
    QMdiSubWindow* active = kv::fMain && kv::fMain->MultiDocContainer ? kv::fMain->MultiDocContainer->activeSubWindow()
                                                                      : nullptr;
    if (!active)
        return nullptr;
    return active->findChild<QWidget*>(QLatin1String(name));
}

// Presses a command of the active tab. The action is sought in the tab first and then in the form
// behind it, which is where it stays when only the form's panel was docked.
void Journey::Press(const char* actionName)
{
    QMdiSubWindow* active = Main()->MultiDocContainer->activeSubWindow();
    ASSERT_NE(active, nullptr) << "no active tab for " << actionName;
    // A window that puts only its panel into the tab (a reference list) keeps its commands itself;
    // their buttons are in the tab.
    QWidget* owner = active->findChild<QAction*>(QLatin1String(actionName)) ? static_cast<QWidget*>(active)
                                                                            : ActiveForm();
    auto* action = owner ? owner->findChild<QAction*>(QLatin1String(actionName)) : nullptr;
    ASSERT_NE(action, nullptr) << actionName << " in " << ActiveTabCaption().toStdString();
    // The action belongs to the form but its buttons sit in the tab, so PressIn, which searches
    // under the owner, would miss them. Without a visible button in the tab, PressIn still
    // triggers the action.
    if (owner != active) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return action->isEnabled(); })) << actionName << " is disabled";
        for (auto* button : active->findChildren<kv::TSpeedButtonEx*>())
            if (button->Action() == action && button->isVisible()) {
                QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
                return;
            }
    }
    PressIn(owner, actionName);
}

// Tries the program's own speed buttons, then tool buttons whose default action this is, and last
// the action itself. Hidden buttons are passed over, since a user could not click them.
void Journey::PressIn(QWidget* window, const char* actionName)
{
    ASSERT_NE(window, nullptr) << "no window for " << actionName;
    auto* action = window->findChild<QAction*>(QLatin1String(actionName));
    ASSERT_NE(action, nullptr) << actionName << " in " << window->objectName().toStdString();
    // As a user, the journey waits for the window to be ready (its list loaded) to press.
    ASSERT_TRUE(QTest::qWaitFor([&] { return action->isEnabled(); })) << actionName << " is disabled";
    for (auto* button : window->findChildren<kv::TSpeedButtonEx*>())
        if (button->Action() == action && button->isVisible()) {
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            return;
        }
    for (auto* button : window->findChildren<QToolButton*>())
        if (button->defaultAction() == action && button->isVisible()) {
            Click(button);
            return;
        }
    action->trigger();
}

// Finds the button that Press would click, without waiting or clicking. Null means there is no
// such action or no visible button for it, as with a command found only in a menu.
QWidget* Journey::ButtonFor(const char* actionName) const
{
    QMdiSubWindow* active = Main()->MultiDocContainer->activeSubWindow();
    if (!active)
        return nullptr;
    // The command of the tab itself, or of the window that put only its panel into the tab.
    auto* action = active->findChild<QAction*>(QLatin1String(actionName));
    if (!action && ActiveForm())
        action = ActiveForm()->findChild<QAction*>(QLatin1String(actionName));
    if (!action)
        return nullptr;
    for (auto* button : active->findChildren<kv::TSpeedButtonEx*>())
        if (button->Action() == action && button->isVisible())
            return button;
    for (auto* button : active->findChildren<QToolButton*>())
        if (button->defaultAction() == action && button->isVisible())
            return button;
    return nullptr;
}

// Does not wait: the widget must be visible and enabled at the moment of the call.
void Journey::Click(QWidget* widget)
{
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isVisible() && widget->isEnabled()) << widget->objectName().toStdString();
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Arm this before the step that opens the dialog. The returned flag turns true when the dialog is
// found, before the text is typed, so it does not tell that OK was clicked.
std::shared_ptr<bool> Journey::WhenInputDialog(const QString& text)
{
    return WhenDialog([text](QWidget* dialog) {
        auto* edit = dialog->findChild<kv::TEditButtonEx*>(QStringLiteral("EditValue"));
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("ButtonOK"));
        if (!edit || !ok)
            return;
        Type(edit->Edit(), text);
        QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    });
}

// The optional look sees the dialog before the path is typed. Both arguments are copied into the
// answer, because it runs after this method has returned.
std::shared_ptr<bool> Journey::WhenFileDialog(const QString& path, std::function<void(QWidget*)> look)
{
    return WhenDialog([path, look](QWidget* dialog) {
        if (look)
            look(dialog);
        EXPECT_TRUE(TypeIntoFileDialog(dialog, path)) << "the file dialog took the name " << path.toStdString();
    });
}

QString Journey::ActiveTabCaption() const
{
    if (!Main() || Main()->Tabs->TabIndex() < 0 || Main()->Tabs->TabIndex() >= Main()->Tabs->TabCount())
        return QString();
    // As the user reads it: the tab draws its caption as markup.
    return QTextDocumentFragment::fromHtml(Main()->Tabs->GetTabData(Main()->Tabs->TabIndex())->TabCaption).toPlainText();
}

// The widget docked in the active document window, which for some windows is only a panel of the
// form; ActiveForm gives the form itself.
QWidget* Journey::ActivePanel() const
{
    QMdiSubWindow* active = Main() ? Main()->MultiDocContainer->activeSubWindow() : nullptr;
    return active ? active->widget() : nullptr;
}

// Null when no document is active, when the active one is not a TChildDoc, or when its form is
// already gone.
kv::TfBaseChildForm* Journey::ActiveForm() const
{
    auto* doc = qobject_cast<kv::TChildDoc*>(Main() ? Main()->MultiDocContainer->activeSubWindow() : nullptr);
    return doc ? doc->DockedObject.data() : nullptr;
}

// Waits until the tab caption, the document window's title and the docked panel agree. The caption
// need only begin with the given text, so "Заказ" also accepts "Заказ 15". The least size, 400 by
// 200, rejects a panel that is present but was not laid out in its tab.
void Journey::ExpectActiveTab(const QString& caption)
{
    const bool shown = QTest::qWaitFor([&] {
        QWidget* panel = ActivePanel();
        QMdiSubWindow* active = Main()->MultiDocContainer->activeSubWindow();
        return ActiveTabCaption().startsWith(caption) && active && active->windowTitle() == ActiveTabCaption() && panel
               && panel->isVisible() && panel->width() >= 400 && panel->height() >= 200;
    });
    // Looked up again for the message, as the panel may have changed during the wait.
    QWidget* panel = ActivePanel();
    EXPECT_TRUE(shown) << "the active tab is \"" << ActiveTabCaption().toStdString() << "\", wanted \"" 
                       << caption.toStdString() << "\"; its window "
                       << (panel ? (panel->isVisible() ? "shown " : "hidden ") : "missing ")
                       << (panel ? panel->width() : 0) << "x" << (panel ? panel->height() : 0);
}

// Clicks the close cross of the current tab and returns without waiting for the tab to go;
// CloseAllTabs does that wait itself.
void Journey::CloseActiveTab()
{
    kv::TATTabs* tabs = Main()->Tabs;
    ASSERT_GE(tabs->TabIndex(), 0) << "no tab to close";
    const QRect cross = tabs->GetTabRectX(tabs->GetTabRect(tabs->TabIndex()));
    QTest::mouseMove(tabs, cross.center());
    QTest::mouseClick(tabs, Qt::LeftButton, {}, cross.center());
}

// Takes the first tab whose caption begins with the text. The raw caption is compared here, markup
// included, while ExpectActiveTab compares the plain text, so the text must begin both.
void Journey::ChooseTab(const QString& caption)
{
    kv::TATTabs* tabs = Main()->Tabs;
    for (int i = 0; i < tabs->TabCount(); ++i)
        if (tabs->GetTabData(i)->TabCaption.startsWith(caption)) {
            const QPoint at = tabs->GetTabRect(i).center();
            QTest::mouseMove(tabs, at);
            QTest::mouseClick(tabs, Qt::LeftButton, {}, at);
            ExpectActiveTab(caption);
            return;
        }
    FAIL() << "no tab " << caption.toStdString();
}

// Picks an item of the open popup menu by its exact text, including any ampersand that marks a
// shortcut letter. Only the active popup is searched, and of several visible items with the same
// text the last is taken.
void Journey::ChooseFromMenu(const QString& text)
{
    QMenu* menu = nullptr;
    QAction* item = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Cleared on each try, so an item of a menu that has closed meanwhile is not kept.
        item = nullptr;
        for (QAction* a : menu ? menu->actions() : QList<QAction*>())
            if (a->text() == text && a->isVisible())
                item = a;
        return item != nullptr;
    })) << "no item " << text.toStdString();
    ASSERT_TRUE(item->isEnabled()) << text.toStdString() << " is disabled";
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

// The event is sent directly, because a simulated right click on a widget does not produce a
// context menu event. The index should already be in view: nothing is scrolled here. If the
// handler runs its menu with exec, this call returns only after the menu has closed.
void Journey::PopupMenuOn(QAbstractItemView* view, const QModelIndex& index)
{
    ASSERT_NE(view, nullptr);
    const QPoint at = view->visualRect(index).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &click);
}

TVTGrid* Journey::OpenClientJournal()
{
    MainCommand("aButtonClients");
    ExpectActiveTab(QStringLiteral("Журнал клиентов"));
    return ListInTab();
}

// The id is that of the client's row in the journal, not its position.
void Journey::OpenClientCard(int id)
{
    TVTGrid* journal = OpenClientJournal();
    ASSERT_NE(journal, nullptr);
    ClickRow(journal, id);
    Press("aEditClient");
    ExpectActiveTab(QStringLiteral("Карточка клиента"));
}

TVTGrid* Journey::ListInTab() const
{
    return ListInTab(nullptr);
}

// Waits for a visible list of that name, or for the first visible one when the name is null, with
// its data loaded and no load thread left. On a timeout it records a failure and returns null,
// which callers have to check before using the list.
TVTGrid* Journey::ListInTab(const char* name) const
{
    TVTGrid* found = nullptr;
    const bool loaded = QTest::qWaitFor([&] {
        // Searched afresh on each try, since the active panel and its lists can be replaced while
        // events are processed.
        found = nullptr;
        if (QWidget* panel = ActivePanel())
            for (TVTGrid* grid : panel->findChildren<TVTGrid*>())
                if (grid->isVisible() && (!name || grid->objectName() == QLatin1String(name))) {
                    found = grid;
                    break;
                }
        return found && found->DataLoaded() && !found->DataThread();
    });
    EXPECT_TRUE(loaded) << "no list " << (name ? name : "") << " shown in \"" << ActiveTabCaption().toStdString()
                        << "\"";
    return loaded ? found : nullptr;
}

// Needs an exact caption and the panel named TabbedPanel. It returns once the page is active, so
// its controls can be used at once.
void Journey::ChoosePage(const QString& caption)
{
    kv::TTabbedPanel* pages = InTab<kv::TTabbedPanel>("TabbedPanel");
    ASSERT_NE(pages, nullptr);
    kv::TATTabs* tabs = pages->Tabs();
    for (int i = 0; i < tabs->TabCount(); ++i)
        if (tabs->GetTabData(i)->TabCaption == caption) {
            const QPoint at = tabs->GetTabRect(i).center();
            QTest::mouseMove(tabs, at);
            QTest::mouseClick(tabs, Qt::LeftButton, {}, at);
            ASSERT_TRUE(QTest::qWaitFor([&] { return pages->ActivePage() == i; })) << caption.toStdString();
            return;
        }
    FAIL() << "no page " << caption.toStdString();
}

// Looks through every tabbed panel under the active one, for pages nested in pages. The first
// panel found with that caption is used, so a caption present at two levels may pick the outer
// one.
void Journey::ChooseInnerPage(const QString& caption)
{
    for (auto* pages : ActivePanel()->findChildren<kv::TTabbedPanel*>()) {
        kv::TATTabs* tabs = pages->Tabs();
        for (int i = 0; i < tabs->TabCount(); ++i)
            if (tabs->GetTabData(i)->TabCaption == caption) {
                const QPoint at = tabs->GetTabRect(i).center();
                QTest::mouseClick(tabs, Qt::LeftButton, {}, at);
                ASSERT_TRUE(QTest::qWaitFor([&] { return pages->ActivePage() == i; })) << caption.toStdString();
                return;
            }
    }
    FAIL() << "no page " << caption.toStdString();
}

// Starts from the product editor and ends in the tab for a new option with the value filled in;
// confirming that tab is left to the caller.
void Journey::AddOptionOfValue(int value)
{
    Press("aAddOption");
    ExpectActiveTab(QStringLiteral("Добавление новой опции"));
    TVTGrid* kinds = ListInTab("relatedoptionsadd");
    ASSERT_NE(kinds, nullptr);
    ASSERT_EQ(kinds->RowCount(), 1);
    // Column 1 holds the value, and the double click opens its editor.
    ClickCell(kinds, kinds->model()->index(0, 1), true);
    kv::TEditButtonEx* valueBox = nullptr;
    // The keyboard focus is in a widget inside the editor, so the parents are climbed until the
    // field that owns the button is reached.
    for (QWidget* w = QApplication::focusWidget(); w && !valueBox; w = w->parentWidget())
        valueBox = qobject_cast<kv::TEditButtonEx*>(w);
    ASSERT_NE(valueBox, nullptr) << "the value cell's editor with its button";
    QTest::mouseClick(valueBox->Button(), Qt::LeftButton);
    ExpectActiveTab(QStringLiteral("Выбор значения опции"));
    ClickRow(ListInTab(), value);
    Press("aSelect");
    ExpectActiveTab(QStringLiteral("Добавление новой опции"));
}

// Expects the product editor to be the active tab and returns to it after the choice.
void Journey::ChooseOptionSet(int set)
{
    ChoosePage(QStringLiteral("Опции"));
    Click(InTab<kv::TEditButtonEx>("EditRelatedOptions")->Button());
    ExpectActiveTab(QStringLiteral("Выбор набора опций"));
    ClickRow(ListInTab(), set);
    Press("aSelect");
    ExpectActiveTab(QStringLiteral("Редактирование товара"));
}

// Prints from the active tab and returns the text of the items of all prepared pages, page by
// page. When the active form is not the preview the list stays empty, which is recorded as a
// failure.
QStringList Journey::PrintOrder()
{
    auto reportSeen = WhenDialog([](QWidget* dialog) {
        auto* reports = dialog->findChild<TVTGrid*>(QStringLiteral("reportslistselect"));
        EXPECT_NE(reports, nullptr);
        ClickRow(reports, 1); // "Заказ"
        PressIn(dialog, "aReportPrint");
    });
    Press("aPrint");
    EXPECT_TRUE(QTest::qWaitFor([&] { return *reportSeen; })) << "the report choice";
    ExpectActiveTab(QStringLiteral("Заказ"));
    auto* pages = InTab<QLabel>("OfNL");
    // The label reads "из 0" until the pages have been counted; preparing them may take long,
    // hence 20 seconds.
    EXPECT_TRUE(pages && QTest::qWaitFor([&] { return pages->text() != QStringLiteral("из 0"); }, 20000))
        << "the preview's pages";
    QStringList printed;
    if (auto* preview = qobject_cast<kv::report::TfReportPreview*>(ActiveForm()))
        for (const auto& page : preview->Prepared().Pages())
            for (const auto& item : page.items)
                printed << item.text;
    EXPECT_FALSE(printed.isEmpty()) << "the printed order";
    return printed;
}

// Unlike ListInTab, this waits only for the loading: the list must already be visible when it is
// called. Of several visible lists with the name the last is used, and null is returned when
// loading does not finish.
TVTGrid* Journey::AttributeList() const
{
    TVTGrid* attrs = nullptr;
    for (TVTGrid* grid : ActivePanel()->findChildren<TVTGrid*>())
        if (grid->objectName() == QLatin1String("productattrlistedit") && grid->isVisible())
            attrs = grid;
    EXPECT_NE(attrs, nullptr);
    return attrs && QTest::qWaitFor([&] { return attrs->DataLoaded() && !attrs->DataThread(); }) ? attrs : nullptr;
}

// Returns the position of the first row with that title, which also serves as the model's row
// number, or -1 when there is none.
int Journey::AttributeNode(TVTGrid* attrs, const QString& attribute)
{
    const int title = attrs->FieldIndexByName(QStringLiteral("title"));
    for (int n = 0; n < attrs->RowCount(); ++n)
        if (attrs->RowAt(n)->GetAsString(title) == attribute)
            return n;
    return -1;
}

// Reads the shown text of column 1. An empty result means an empty value, a missing attribute or a
// list that did not load.
QString Journey::AttributeText(const QString& attribute) const
{
    TVTGrid* attrs = AttributeList();
    const int node = attrs ? AttributeNode(attrs, attribute) : -1;
    return node < 0 ? QString() : attrs->model()->index(node, 1).data().toString();
}

// Closes tabs one by one and waits for the count to drop each time. The assertion also ends the
// loop when a tab refuses to close, so it cannot run for ever.
void Journey::CloseAllTabs()
{
    while (Main()->Tabs->TabCount() > 0) {
        const int before = Main()->Tabs->TabCount();
        CloseActiveTab();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Main()->Tabs->TabCount() < before; }))
            << "the tab " << ActiveTabCaption().toStdString() << " did not close";
    }
    // A form may outlive its tab for a moment, so the tabs being gone is not enough.
    ASSERT_TRUE(QTest::qWaitFor([] { return kv::TfBaseChildForm::OpenForms().isEmpty(); }));
}

// The page's enum value is used as the row id in the settings list, and the definition names the
// panel to wait for. Null comes back for a page without a definition or a panel that is not found.
QWidget* Journey::OpenSettingsPage(kv::settings::TSettingPage page)
{
    const kv::settings::TSettingPageDef* def = kv::settings::SettingPageDef(page);
    EXPECT_NE(def, nullptr);
    if (!def)
        return nullptr;
    MainCommand("aButtonSettings");
    ExpectActiveTab(QStringLiteral("Настройки программы"));
    ClickRow(ListInTab("settingslist"), int(page));
    auto* panel = InTab<QWidget>(def->Panel);
    EXPECT_TRUE(panel && QTest::qWaitFor([&] { return panel->isVisible(); })) << def->Panel;
    return panel;
}

// Scrolls to the attribute's value, clicks and double-clicks it, and returns whatever then has the
// focus. That is the editor if the cell opened one; otherwise it can be the list itself or null.
QWidget* Journey::OpenAttributeCell(const QString& attribute) const
{
    TVTGrid* attrs = AttributeList();
    if (!attrs)
        return nullptr;
    const int node = AttributeNode(attrs, attribute);
    EXPECT_GE(node, 0) << "the row " << attribute.toStdString();
    if (node < 0)
        return nullptr;
    const QModelIndex cell = attrs->model()->index(node, 1);
    attrs->scrollTo(cell);
    QTest::mouseClick(attrs->viewport(), Qt::LeftButton, {}, attrs->visualRect(cell).center());
    QTest::mouseDClick(attrs->viewport(), Qt::LeftButton, {}, attrs->visualRect(cell).center());
    return QApplication::focusWidget();
}

// Return ends the editing, so the value goes from the editor to the list.
void Journey::TypeIntoAttribute(const QString& attribute, const QString& text) const
{
    QWidget* editor = OpenAttributeCell(attribute);
    ASSERT_NE(editor, nullptr);
    Type(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
}

// Waits for the row with this id, as the list may still be loading. The column is min(1, columns -
// 1): with five columns that is column 1, with a single one column 0.
void Journey::ClickRow(TVTGrid* grid, int id)
{
    ASSERT_NE(grid, nullptr);
    TVTGridDataClass* row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (row = grid->FindRowByID(id)) != nullptr; })) << "no row " << id;
    // The second column, clear of a mark box; a list of one column has only that one.
    const int column = std::min(1, grid->model()->columnCount() - 1);
    const QModelIndex index = grid->model()->index(grid->NodeIndexOf(row), column);
    // A row outside the visible part has its rectangle outside the viewport, and a click there
    // would miss it.
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
}

// Reads the row's stored field, not what the column shows, and does not wait. A null grid or an
// unknown id gives an empty string, the same as an empty field.
QString Journey::CellText(TVTGrid* grid, int id, const char* field)
{
    TVTGridDataClass* row = grid ? grid->FindRowByID(id) : nullptr;
    return row ? row->GetAsString(grid->FieldIndexByName(QLatin1String(field))) : QString();
}

// Finds a cell by row id and column heading. A missing row or heading records a failure and gives
// an invalid index, which ClickCell refuses.
QModelIndex Journey::CellOf(TVTGrid* list, int id, const QString& title)
{
    TVTGridDataClass* row = list ? list->FindRowByID(id) : nullptr;
    for (int c = 0; row && c < list->model()->columnCount(); ++c)
        if (list->model()->headerData(c, Qt::Horizontal).toString() == title)
            return list->model()->index(list->NodeIndexOf(row), c);
    ADD_FAILURE() << "no cell " << title.toStdString() << " of " << id;
    return {};
}

// With twice set, a double click follows the single one, as when a user opens a cell for editing.
void Journey::ClickCell(TVTGrid* list, const QModelIndex& cell, bool twice)
{
    ASSERT_TRUE(cell.isValid());
    list->scrollTo(cell);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(cell).center());
    if (twice)
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(cell).center());
}

// Returns the first row whose field has exactly this text, or null. The grid itself must not be
// null.
TVTGridDataClass* Journey::RowOf(TVTGrid* grid, const char* field, const QString& text)
{
    const int f = grid->FieldIndexByName(QLatin1String(field));
    for (int i = 0; i < grid->RowCount(); ++i)
        if (grid->RowAt(i)->GetAsString(f) == text)
            return grid->RowAt(i);
    return nullptr;
}

// For a cell already opened: waits until the focus is in a line edit or a spin box, replaces the
// text and ends the editing with Return.
void Journey::TypeIntoOpenCell(const QString& typed)
{
    QWidget* editor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        editor = QApplication::focusWidget();
        return qobject_cast<QLineEdit*>(editor) || qobject_cast<QAbstractSpinBox*>(editor);
    })) << "no cell editor";
    Type(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
}

// Waits until the model holds an item with exactly this text at any depth and clicks the first
// one. In a tree view scrollTo also opens collapsed parents, without which the item would have no
// rectangle to click.
void Journey::ClickItem(QAbstractItemView* view, const QString& text)
{
    ASSERT_NE(view, nullptr);
    QModelIndexList found;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        found = view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, text, 1,
                                     Qt::MatchExactly | Qt::MatchRecursive);
        return !found.isEmpty();
    })) << "no item " << text.toStdString();
    view->scrollTo(found.front());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(found.front()).center());
}

void Journey::Type(QWidget* widget, const QString& text)
{
    ASSERT_NE(widget, nullptr);
    // The program's edit field is typed into its line, as a click there gives it the keys.
    if (auto* field = qobject_cast<kv::TEditButtonEx*>(widget))
        widget = field->Edit();
    widget->setFocus(Qt::MouseFocusReason);
    // Selects the old text so that typing replaces it: "7" typed over "12" leaves "7", not "127".
    QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
    TypeKeys(widget, text);
}

// Like Type, but the whole text arrives in one insertion instead of key by key. The clipboard's
// earlier content is lost.
void Journey::PasteOver(QWidget* widget, const QString& text)
{
    ASSERT_NE(widget, nullptr);
    if (auto* field = qobject_cast<kv::TEditButtonEx*>(widget))
        widget = field->Edit();
    QGuiApplication::clipboard()->setText(text);
    widget->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
    QTest::keySequence(widget, QKeySequence::Paste);
}

// Records a failure when the main window no longer has the size StartProgram gave it, and still
// takes the picture.
void Journey::Screenshot(const QString& name, QWidget* dialog)
{
    // Before the main window opens (a start refused), the dialog alone.
    if (Main()) {
        EXPECT_EQ(Main()->size(), QSize(1100, 720));
    }
    Picture(name, dialog);
}

// Saves the main window as a PNG with the dialog painted over it, overwriting a picture of the
// same name. Without a main window the dialog is required, and a null one fails the check.
void Journey::Picture(const QString& name, QWidget* dialog)
{
    const QString dir = QStringLiteral(KOVREL_BINARY_DIR "/screenshots/journeys");
    QDir().mkpath(dir);
    // Lets pending layout and painting finish before the window is grabbed.
    QApplication::processEvents();
    if (!Main()) {
        EXPECT_TRUE(dialog && dialog->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
        return;
    }
    QPixmap picture = Main()->grab();
    if (dialog) {
        QPainter painter(&picture);
        // Grabbing a widget leaves out other windows, so the dialog is drawn in at its offset:
        // with the main window at (100, 50) and the dialog at (400, 250) it goes to (300, 200).
        painter.drawPixmap(dialog->frameGeometry().topLeft() - Main()->frameGeometry().topLeft(), dialog->grab());
    }
    EXPECT_TRUE(picture.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// The first column of the first row. No rows and an empty value both give an empty string.
QString Journey::Value(const QString& sql) const
{
    const auto rows = Rows(sql);
    return rows.empty() || rows.front().isEmpty() ? QString() : rows.front().front();
}

// Activation is granted by the window system after the request, so it is waited for before keys
// are sent.
void Journey::BackToMainWindow()
{
    if (QApplication::activeWindow() != Main())
        Main()->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == Main(); }));
}

// Clicks the check mark itself, as a click elsewhere in the cell may only select the row. The
// style is asked where it would draw the mark.
void Journey::ClickCheckBox(QAbstractItemView* view, const QModelIndex& index)
{
    ASSERT_TRUE(index.isValid());
    view->scrollTo(index);
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.rect = view->visualRect(index);
    // Without this feature the style reserves no place for a mark and its rectangle would be
    // empty.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
}

// Copies a built plug-in into the journey's own program folder. QFile::copy does not overwrite, so
// installing the same file twice fails.
void Journey::InstallPlugin(const QString& fileName)
{
    const QString plugins = folder.programDir() + QStringLiteral("/plugins");
    ASSERT_TRUE(QDir().mkpath(plugins));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KOVREL_BINARY_DIR "/plugins/") + fileName, plugins + QLatin1Char('/') + fileName))
        << fileName.toStdString();
}

// Puts the test plug-in beside a side file holding the identity in UTF-8. The file is closed, and
// so fully written, when this method returns.
void Journey::InstallTestPlugin(const QString& identity)
{
    const QString plugins = folder.programDir() + QStringLiteral("/plugins");
    ASSERT_TRUE(QDir().mkpath(plugins));
    // Built where the host tests find it.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KOVREL_BINARY_DIR "/tests/plugins/testplugin.kvp10"),
                            plugins + QStringLiteral("/testplugin.kvp10")));
    QFile side(plugins + QStringLiteral("/testplugin.id"));
    ASSERT_TRUE(side.open(QIODevice::WriteOnly));
    side.write(identity.toUtf8());
}

// Sends the click and the keys to the native window, so Qt itself decides which widget gets them;
// Type instead hands them straight to the widget. Nothing is selected first, so the text is added
// where the click put the cursor.
void Journey::TypeAsTheUser(QWidget* widget, const QString& text)
{
    ASSERT_NE(widget, nullptr);
    QWindow* window = widget->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    // The window counts from its own corner, so the middle of the widget is converted to the
    // window's coordinates.
    QTest::mouseClick(window, Qt::LeftButton, {}, widget->mapTo(widget->window(), widget->rect().center()));
    // Each character travels as the event's text with an unknown key code, so letters with no Qt
    // key of their own can be typed.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QCoreApplication::processEvents();
}

// Arms an answer that notes the dialog's title and words, lets look inspect it, takes the picture
// and only then presses the action. The words reach the caller through pointers shared by both
// copies of said. The action name is kept as a bare pointer until the dialog comes, so it should
// be a string literal.
Journey::TDialogSaid Journey::WhenAnswered(const char* action, const QString& picture, QWidget* over,
                                           std::function<void(QWidget* dialog)> look)
{
    TDialogSaid said;
    said.seen = WhenDialog(
        [this, said, action, picture, look](QWidget* dialog) {
            *said.title = dialog->windowTitle();
            *said.text = DialogWords(dialog);
            if (look)
                look(dialog);
            if (!picture.isEmpty())
                Screenshot(picture, dialog);
            auto* html = qobject_cast<kv::TfDialogHtml*>(dialog);
            // Other dialogs carry their commands as named actions, which PressIn can find.
            if (!html) {
                PressIn(dialog, action);
                return;
            }
            // A message box's actions are shown on its push buttons.
            const std::pair<QAction*, QPushButton*> buttons[] = {
                {html->aOK, html->bOK}, {html->aYes, html->bYes}, {html->aNo, html->bNo}, {html->aCancel, html->bCancel}};
            for (const auto& [shown, button] : buttons)
                if (shown->objectName() == QLatin1String(action) && button->isVisible()) {
                    ClickUntilClosed(html, button);
                    return;
                }
            ADD_FAILURE() << "no button for " << action << " in «" << said.Titled().toStdString() << "»";
            // Closed all the same, or the call that opened the box would not return.
            html->reject();
        },
        over);
    return said;
}

// Adds one "title: words" entry to the caller's list when the message comes, so a single list can
// gather several messages in order.
std::shared_ptr<bool> Journey::WhenMessage(const QString& picture, std::shared_ptr<QStringList> said,
                                           const char* action)
{
    return WhenAnswered(action, picture, nullptr, [said](QWidget* dialog) {
               *said << dialog->windowTitle() + QStringLiteral(": ") + DialogWords(dialog);
           }).seen;
}

// Presses aOK in the active tab and expects a message in reply, which the same action name then
// confirms. The answer is armed before the press, as the message may open inside it.
QString Journey::SaveRefused(const QString& picture, int waitMs)
{
    const TDialogSaid told = WhenAnswered("aOK", picture);
    Press("aOK");
    EXPECT_TRUE(QTest::qWaitFor([&] { return *told.seen; }, waitMs)) << "no message";
    return *told.text;
}

// Answers one modal dialog, looked for every 20 ms. The dialog passed as over is ignored, so a
// second one opened on top of it can be awaited. The timer has no parent and deletes itself after
// answering; until then it stays armed and takes whichever other dialog comes next.
std::shared_ptr<bool> Journey::WhenDialog(std::function<void(QWidget* dialog)> answer, QWidget* over)
{
    auto seen = std::make_shared<bool>(false);
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, seen, answer, over = QPointer<QWidget>(over)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == over)
            return;
        // Stopped because TakesInput processes events, and another tick in the middle of it would
        // answer the same dialog twice.
        timer->stop();
        // As the user answers a box they see: once it is on the screen and has the keyboard. A
        // box made modal a moment ago may not take clicks yet on a busy machine.
        QPointer<QWidget> dialog = modal;
        TakesInput(dialog);
        if (!dialog || !dialog->isVisible()) {
            timer->start();   // it closed by itself meanwhile: the next one is answered
            return;
        }
        // Deleted later, as this code runs inside the timer's own signal.
        timer->deleteLater();
        *seen = true;
        // The flag is already true here, so it says that a dialog was met, not that the answer has
        // finished or closed it.
        answer(dialog);
    });
    timer->start();
    return seen;
}

// Waits up to 10 seconds for the dialog to be exposed and 2 more for it to become active. A dialog
// that closes meanwhile ends both waits early and also gives true, so callers look at the dialog
// again and not at the result.
bool Journey::TakesInput(const QPointer<QWidget>& dialog)
{
    // Shown, then active. A box shown as another window is brought to the front (a tab that
    // closes gives the main window back its activation) may stay inactive, as it would on a
    // desktop, and take the click all the same: that wait is shorter, and not a fault.
    constexpr int kExposeMs = 10000;
    constexpr int kActivateMs = 2000;
    const auto closed = [&] { return !dialog || !dialog->isVisible(); };
    const bool exposed = QTest::qWaitFor(
        [&] { return closed() || (dialog->windowHandle() && dialog->windowHandle()->isExposed()); }, kExposeMs);
    return exposed && QTest::qWaitFor([&] { return closed() || dialog->isActiveWindow(); }, kActivateMs);
}

void Journey::ClickUntilClosed(QWidget* dialog, QWidget* button)
{
    // The click is handled as it is sent: a box still open after it did not take it (it was not
    // ready for input yet). Clicked again, a few times, once events have been processed.
    constexpr int kTries = 5;
    // Guarded, because a click that closes the box may also delete it.
    QPointer<QWidget> box = dialog;
    for (int tried = 0; tried < kTries; ++tried) {
        // From the second try on, up to 200 ms are allowed for a late close before clicking again.
        if (tried > 0 && QTest::qWaitFor([&] { return !box || !box->isVisible(); }, 200))
            return;
        if (!box || !box->isVisible())
            return;
        TakesInput(box);
        // The box is checked before the button, which is a plain pointer and may have gone with
        // it.
        if (!box || !box->isVisible() || !button->isVisible())
            return;
        Click(button);
        if (!box || !box->isVisible())
            return;
    }
    // Reached only when the box was still visible after the fifth click, so it can be named here.
    // It is then rejected, to let the call that opened it return.
    ADD_FAILURE() << "the dialog «" << box->windowTitle().toStdString() << "» stayed open after " << kTries
                  << " clicks on «" << button->objectName().toStdString() << "»";
    if (auto* modal = qobject_cast<QDialog*>(box.data()))
        modal->reject();
}

} // namespace kvtest
