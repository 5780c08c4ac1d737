// Plug-in windows and their controls, driven through the test module as a plug-in drives them.

#include "app/config/appfolders.h"
#include "app/ui/fbasemodalform.h"
#include "app/ui/titlebar.h"
#include "controls/fbasechildform.h"
#include "plugins/host/forms/plugincontrols.h"
#include "plugins/host/forms/pluginform.h"
#include "plugins/host/pluginhostsetup.h"
#include "app/main/fmain.h"
#include "app/config/applicationuser.h"
#include "catalog/category/uformcatalogvariantedit.h"
#include <QLineEdit>
#include "tests/plugins/host/pluginhostfixture.h"
#include "tests/support/httpserver.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>

namespace {

using kvtest::Tab;

// Drives one loaded copy of the test module by text commands and compares its text answers. R
// sends a command to the module; Ctl addresses one control of the current window by its zero-based
// index, or the window's client area by "c". An answer ends in "|err=0|", which Ok appends to the
// expected value, or in "|err=-1|" and the error text. Tests also look up the real widgets with
// WindowNamed, to check that a command changed the window and not just the answer.
class PluginFormsTest : public kvtest::PluginHostTest {
public:
    void SetUp() override
    {
        PluginHostTest::SetUp();
        // The module has to lie in the plugins folder before Load looks for it; each test then
        // starts with exactly one plug-in, at index 0.
        AddModule(QStringLiteral("forms.kvp10"), Identity(1));
        Load();
        ASSERT_EQ(kv::Plugins().Count(), 1);
    }

    // Presses the button named `button` of the next modal window that comes up.
    void AnswerNextModal(const QString& button)
    {
        // A modal call does not return until its window closes, so the answer is prepared
        // beforehand: arm this first, then make the call. The timer polls every 10 ms until it
        // finds a modal window, so use it just before a step that does open one.
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, button] {
            // The window is not up yet; the next tick looks again.
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            // A name that no button has, such as "none", falls through to reject(), which is how
            // the tests cancel a dialog.
            if (auto* b = modal->findChild<QAbstractButton*>(button))
                b->click();
            else if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            // One answer per call: the timer goes after the first modal window it has met.
            timer->deleteLater();
        });
        timer->start();
    }

    QWidget* WindowNamed(const QString& name)
    {
        // Searches hidden and parentless widgets too, so a window that was closed but not
        // destroyed is still found. Unlike the module's own check for duplicates, this comparison
        // is case-sensitive.
        for (QWidget* w : QApplication::allWidgets())
            if (w->objectName() == name)
                return w;
        return nullptr;
    }
};

TEST_F(PluginFormsTest, WindowsAreNamedCountedAndHandedBack)
{
    // With no window the answer is -1, not 0; the first window made then gets number 0.
    EXPECT_EQ(R({"form-count"}), "-1");
    EXPECT_EQ(R({"form-new", "child", "PluginList"}), "form 0 err=0|");
    // names are unique among live windows (letter case ignored) and must be component names
    EXPECT_TRUE(R({"form-new", "child", "pluginlist"}).startsWith("nil 0 err=-1|A component named pluginlist"));
    for (const char* bad : {"", "1abc", "имя", "a b"}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(R({"form-new", "modal", bad}).startsWith("nil 0 err=-1|"));
    }
    // Number 1 and not higher: the refused attempts above took no place in the list.
    EXPECT_EQ(R({"form-new", "modal", "PluginDialog"}), "form 1 err=0|");
    // Two windows hold the numbers 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(R({"form-select", "2"}), "nil err=-1|List index out of bounds (2)");
    EXPECT_EQ(R({"form-select", "0"}), "form err=0|");
    // Acts on the window selected last, here number 0, and clears the module's reference to it.
    EXPECT_EQ(R({"form-remove"}), "cleared 0 err=0|");
    // The name is free again after the removal, and the number is 1 because only PluginDialog is
    // left before it.
    EXPECT_EQ(R({"form-new", "child", "PluginList"}), "form 1 err=0|");
    EXPECT_EQ(R({"form-remove"}), "cleared 0 err=0|");
    // nothing left to hand back: refused
    EXPECT_EQ(R({"form-remove"}), "cleared 0 err=-1|Invalid type cast");
}

TEST_F(PluginFormsTest, WindowStateAndModalOnlyOperations)
{
    // The created window becomes the current one, so the form-op commands that follow need no
    // number.
    ASSERT_EQ(R({"form-new", "child", "PluginChild"}), "form 0 err=0|");
    EXPECT_EQ(R({"form-op", "caption", "Выгрузка товаров"}), Ok("Выгрузка товаров"));
    EXPECT_EQ(R({"form-op", "bounds", "10", "120", "300", "200"}), Ok("10,120,300,200"));
    // Booleans cross the boundary as -1 for true and 0 for false.
    EXPECT_EQ(R({"form-op", "state"}), Ok("visible=-1 enabled=-1 controls=0"));
    // a child window is not shown modally and does not close on request
    EXPECT_EQ(R({"form-op", "showmodal"}), Ok("0"));
    EXPECT_EQ(R({"form-op", "close"}), Ok());
    EXPECT_EQ(R({"form-op", "state"}), Ok("visible=-1 enabled=-1 controls=0"));
    EXPECT_EQ(R({"form-op", "noop"}), Ok("0"));

    ASSERT_EQ(R({"form-new", "modal", "PluginModal"}), "form 1 err=0|");
    // closed without a result: cancel
    AnswerNextModal(QStringLiteral("none"));
    // No button is called "none", so the helper rejects the dialog and ShowModal answers 2, the
    // number of mrCancel.
    EXPECT_EQ(R({"form-op", "showmodal"}), Ok("2"));
    // a button's modal result closes the window with it
    ASSERT_TRUE(R({"ctl-new", "TkvpButton", ""}).startsWith("ref"));
    EXPECT_EQ(Ctl({"0", "setenum", "ModalResult", "mrOk"}), Ok());
    EXPECT_EQ(Ctl({"0", "setord", "Top", "0"}), Ok());
    bool belowTitle = false;
    // Queued before the blocking call below, so it runs inside the modal window's own event loop.
    QTimer::singleShot(0, [&belowTitle] {
        auto* modal = qobject_cast<kv::TfBaseModalForm*>(QApplication::activeModalWidget());
        if (!modal)
            return;
        // Left and Top count from the client area: a control at the top is not under the title bar.
        auto* button = modal->findChild<kv::TkvpButton*>();
        // The layout may settle only after the window is shown, so the position is awaited for up
        // to 5 seconds. mapTo turns the button's corner into window coordinates, the ones the
        // title bar's geometry uses.
        belowTitle = QTest::qWaitFor(
            [&] { return button->mapTo(modal, QPoint(0, 0)).y() > modal->TitleBar()->geometry().bottom(); }, 5000);
        // Clicked whether or not the wait succeeded, because the ShowModal call in the test
        // returns only once the window closes. The button's mrOk makes the answer 1.
        button->click();
    });
    EXPECT_EQ(R({"form-op", "showmodal"}), Ok("1"));
    EXPECT_TRUE(belowTitle);
}

TEST_F(PluginFormsTest, SettingsAreSharedAndBoundsUseTheDesignName)
{
    // a value an earlier version kept under the window's own name is read until the shared
    // key has one
    kv::ConfigWriteString(QStringLiteral("windows/First/Profile"), QStringLiteral("старое"));
    ASSERT_EQ(R({"form-new", "child", "First"}), "form 0 err=0|");
    EXPECT_EQ(R({"form-op", "read", "Profile", "нет"}), Ok("старое"));
    // Neither the shared key nor the window's own one exists, so the caller's default comes back.
    EXPECT_EQ(R({"form-op", "read", "Other", "нет"}), Ok("нет"));
    EXPECT_EQ(R({"form-op", "write", "Profile", "первое"}), Ok());
    // The shared key has a value now and wins over the one stored under windows/First.
    EXPECT_EQ(R({"form-op", "read", "Profile", "нет"}), Ok("первое"));
    // The shared key is the window path with an empty name part, hence the two slashes.
    EXPECT_EQ(kv::ConfigReadString(QStringLiteral("windows//Profile"), {}), "первое");

    // another window reads the same key
    ASSERT_EQ(R({"form-new", "child", "Second"}), "form 1 err=0|");
    // Nothing was ever written under windows/Second, so this value can only come from the shared
    // key.
    EXPECT_EQ(R({"form-op", "read", "Profile", "нет"}), Ok("первое"));

    EXPECT_EQ(R({"form-op", "bounds", "15", "25", "310", "210"}), Ok("15,25,310,210"));
    EXPECT_EQ(R({"form-op", "savebounds"}), Ok());
    // 25 is the second of the four bounds given above, which run left, top, width, height.
    EXPECT_EQ(kv::ConfigReadInteger(QStringLiteral("windows/fPluginForm/Top"), -1), 25);
    // The explicit save leaves the window's own name alone. Closing a child window is different:
    // it stores the position under that name, as ClosingAChildWindowNotifiesThePlugin shows.
    EXPECT_EQ(kv::ConfigReadInteger(QStringLiteral("windows/Second/Top"), -1), -1);
    EXPECT_EQ(R({"form-op", "bounds", "0", "0", "200", "150"}), Ok("0,0,200,150"));
    EXPECT_EQ(R({"form-op", "loadbounds"}), Ok());
    EXPECT_EQ(R({"form-op", "bounds", "15", "25", "310", "210"}), Ok("15,25,310,210"));
}

TEST_F(PluginFormsTest, MessageBoxKinds)
{
    ASSERT_EQ(R({"form-new", "modal", "Questions"}), "form 0 err=0|");
    struct Case {
        // The kind decides which buttons the box has: OK for 0 and 3, Yes and No for 1, and Cancel
        // among those of 2.
        const char* kind;
        // Object name of the button that AnswerNextModal looks for.
        const char* press;
        // Number the plug-in gets back: 1 for OK, 2 for Cancel, 6 for Yes, 7 for No.
        const char* result;
    } cases[] = {{"0", "bOK", "1"}, {"1", "bYes", "6"}, {"1", "bNo", "7"}, {"2", "bCancel", "2"}, {"3", "bOK", "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.press);
        // Armed anew for each box, since the helper answers just one window.
        AnswerNextModal(QString::fromLatin1(c.press));
        EXPECT_EQ(R({"form-op", "msg", c.kind, "Продолжить <b>выгрузку</b>?"}), Ok(c.result));
    }
    // other kinds show nothing
    for (const char* kind : {"7", "-1", "4"})
        EXPECT_EQ(R({"form-op", "msg", kind, "ничего"}), Ok("0"));
}

TEST_F(PluginFormsTest, ControlsAreMadeByClassNameIgnoringCase)
{
    ASSERT_EQ(R({"form-new", "modal", "Classes"}), "form 0 err=0|");
    // The number in the answer is the count after adding, so "ref 1" is the control that Ctl
    // addresses as "0".
    EXPECT_EQ(R({"ctl-new", "TKVPCHECKBOX", "x"}), "ref 1 err=0|");
    EXPECT_EQ(R({"ctl-new", "tkvpbutton", "x"}), "ref 2 err=0|");
    for (const char* bad : {"", "TkvpCheckBx", "QWidget"}) {
        SCOPED_TRACE(bad);
        // The count stays at 2: a class name that is not found adds nothing, and the name comes
        // back in the message as it was given.
        EXPECT_EQ(R({"ctl-new", bad, "x"}), QStringLiteral("nil 2 err=-1|Class %1 not found").arg(bad));
    }
    // references are not counted and lead back to the window's container
    EXPECT_EQ(Ctl({"0", "self"}), Ok("-1 -1 -1 -1"));
    // labels keep no name
    EXPECT_EQ(R({"ctl-new", "TkvpLabel", "Label1"}), "ref 3 err=0|");
    EXPECT_EQ(R({"ctl-new", "TkvpLabel", "Label1"}), "ref 4 err=0|");
    EXPECT_EQ(Ctl({"3", "getname"}), Ok());
    EXPECT_EQ(Ctl({"3", "remove"}), Ok("cleared 3"));
    // Skips the first two space-separated fields, visible and enabled, and keeps the control
    // count: four were made and one removed.
    EXPECT_EQ(R({"form-op", "state"}).section(' ', 2), "controls=3|err=0|");
}

TEST_F(PluginFormsTest, PropertiesAndOperationsByName)
{
    ASSERT_EQ(R({"form-new", "modal", "ByName"}), "form 0 err=0|");
    // The order of creation fixes the indexes that the cases below use.
    for (const char* cls : {"TkvpCheckBox", "TkvpPickList", "TkvpComboBox", "TkvpButton", "TkvpEdit", "TkvpPanel"})
        ASSERT_TRUE(R({"ctl-new", cls, ""}).startsWith("ref"));
    // 0 check box, 1 pick list, 2 combo box, 3 button, 4 edit, 5 panel
    struct Case {
        // Shown in the failure trace only. The cases share one set of controls and run in order,
        // so some rest on earlier ones: the combo box counts one item because the case before
        // added "Склад", and the later shape mismatch must leave that item in place.
        const char* name;
        // Command run first; it has to answer with no value and no error.
        std::initializer_list<QString> set;   // may be empty
        // Command whose answer is compared with the expected text.
        std::initializer_list<QString> get;
        // Whole answer, error part included. A true boolean reads as -1 through getbool but as 1
        // through getord, and other non-zero input counts as true: ReadOnly set to 5 reads back as
        // -1. A missing function or procedure gives 0 or an empty text without an error, while a
        // missing property is an error.
        QString expected;
    } cases[] = {
        {"checked with -1", {"0", "setbool", "Checked", "-1"}, {"0", "getbool", "checked"}, Ok("-1")},
        {"unchecked", {"0", "setbool", "Checked", "0"}, {"0", "getbool", "Checked"}, Ok("0")},
        {"checked with 1", {"0", "setbool", "Checked", "1"}, {"0", "getord", "Checked"}, Ok("1")},
        {"state by name", {"0", "setenum", "AllowGrayed", "True"}, {"0", "getenum", "AllowGrayed"}, Ok("True")},
        {"grayed", {"0", "setenum", "State", "cbGrayed"}, {"0", "getord", "State"}, Ok("2")},
        {"state ordinal", {"0", "setord", "State", "1"}, {"0", "getenum", "State"}, Ok("cbChecked")},
        {"left", {"0", "setord", "Left", "20"}, {"0", "getord", "LEFT"}, Ok("20")},
        {"caption", {"0", "setstr", "Caption", "Только новые"}, {"0", "getstr", "caption"}, Ok("Только новые")},
        {"hint", {"3", "setstr", "Hint", "Подсказка"}, {"3", "getstr", "Hint"}, Ok("Подсказка")},
        {"modal result", {"3", "setenum", "ModalResult", "mrOk"}, {"3", "getord", "ModalResult"}, Ok("1")},
        {"modal result cancel", {"3", "setord", "ModalResult", "2"}, {"3", "getenum", "ModalResult"}, Ok("mrCancel")},
        {"font", {"3", "setstr", "Font", "DejaVu Sans;11;BI"}, {"3", "getstr", "Font"}, Ok("DejaVu Sans;11;BI")},
        {"colour", {"5", "setord", "Color", "255"}, {"5", "getord", "Color"}, Ok("255")},
        {"kept help keyword", {"5", "setstr", "HelpKeyword", "plugins"}, {"5", "getstr", "HelpKeyword"}, Ok("plugins")},
        {"kept anchor side", {"5", "setstr", "AnchorSideLeft", "x"}, {"5", "getstr", "anchorsideleft"}, Ok("x")},
        {"kept help type", {"5", "setenum", "HelpType", "htKeyword"}, {"5", "getord", "HelpType"}, Ok("0")},
        {"align", {"5", "setenum", "Align", "alClient"}, {"5", "getenum", "Align"}, Ok("alClient")},
        {"align ordinal", {"5", "setord", "Align", "1"}, {"5", "getenum", "Align"}, Ok("alTop")},
        {"edit text", {"4", "setstr", "Text", "abc"}, {"4", "getstr", "Text"}, Ok("abc")},
        {"edit read-only", {"4", "setbool", "ReadOnly", "5"}, {"4", "getbool", "ReadOnly"}, Ok("-1")},
        {"pick list items", {"1", "procstrstr", "ItemAdd", "Первый", "1"}, {"1", "funcint", "ItemsCount"}, Ok("1")},
        {"items cleared in lower case", {"1", "proc", "itemsclear"}, {"1", "funcint", "ItemsCount"}, Ok("0")},
        {"combo item", {"2", "procstr", "ItemAdd", "Склад"}, {"2", "funcintstr", "ItemText", "0"}, Ok("Склад")},
        {"combo count", {}, {"2", "funcord", "ItemsCount"}, Ok("1")},
        {"no such function", {}, {"2", "funcint", "Nothing"}, Ok("0")},
        {"no such text function", {}, {"2", "funcintstr", "Nothing", "1"}, Ok()},
        {"no such str function", {}, {"2", "funcstrstr", "Nothing", "a"}, Ok()},
        {"no such bool function", {}, {"2", "funcstrbool", "Nothing", "a"}, Ok("0")},
        {"no such procedure", {}, {"2", "proc", "Nothing"}, Ok()},
        // errors: nil or empty results, the text through the error channel
        {"unknown property", {}, {"0", "getstr", "Nonsense"}, "|err=-1|Unknown property: \"Nonsense\""},
        {"text of an integer", {}, {"0", "getstr", "Left"}, "|err=-1|Invalid property type: Left"},
        {"bad element", {}, {"0", "setenum", "State", "cbMaybe"}, "|err=-1|Invalid enumeration value: cbMaybe"},
        {"list index", {}, {"2", "funcintstr", "ItemText", "5"}, "|err=-1|List index out of bounds (5)"},
        {"shape mismatch", {}, {"2", "procint", "ItemsClear", "1"},
         "|err=-1|Method ItemsClear cannot be called with these arguments"},
        {"mismatch called nothing", {}, {"2", "funcint", "ItemsCount"}, Ok("1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases with an empty first list only read, or provoke an error.
        if (c.set.size()) {
            EXPECT_EQ(Ctl(c.set), Ok());
        }
        EXPECT_EQ(Ctl(c.get), c.expected);
    }

    // "Align" is honoured by the window's layout
    QWidget* window = WindowNamed(QStringLiteral("ByName"));
    ASSERT_TRUE(window);
    // Looks at the widget itself: the caption and the left position of 20 were set by name in the
    // cases above.
    auto* checkBox = window->findChild<QCheckBox*>();
    ASSERT_TRUE(checkBox);
    EXPECT_EQ(checkBox->text(), "Только новые");
    EXPECT_EQ(checkBox->x(), 20);
    // The panel was left at alTop by the last align case, so it takes height from the edit but no
    // width.
    EXPECT_EQ(Ctl({"4", "setenum", "Align", "alClient"}), Ok());
    window->show();
    window->resize(330, 250);
    // Compares two answers, not numbers: the edit has to become as wide as the client area. The
    // layout may follow the resize later, so the check is repeated until it holds.
    QTRY_COMPARE(Ctl({"4", "getord", "Width"}), Ctl({"c", "getord", "Width"}));
    window->hide();
}

TEST_F(PluginFormsTest, ReparentingStaysInsideTheWindow)
{
    ASSERT_EQ(R({"form-new", "modal", "Parents"}), "form 0 err=0|");
    ASSERT_TRUE(R({"ctl-new", "TkvpPanel", ""}).startsWith("ref"));
    ASSERT_TRUE(R({"ctl-new", "TkvpButton", ""}).startsWith("ref"));
    ASSERT_TRUE(R({"ctl-new", "TkvpLabel", ""}).startsWith("ref"));
    // Moves the button, index 1, into the panel, index 0; index 2 is the label.
    EXPECT_EQ(Ctl({"1", "setparent", "0"}), Ok());
    QWidget* window = WindowNamed(QStringLiteral("Parents"));
    auto* button = window->findChild<kv::TkvpButton*>();
    ASSERT_TRUE(button);
    EXPECT_TRUE(qobject_cast<kv::TkvpPanel*>(button->parentWidget()));
    // a label holds no controls
    EXPECT_EQ(Ctl({"1", "setparent", "2"}), "|err=-1|Control cannot hold other controls");
    // The refused move must leave the button where it was.
    EXPECT_TRUE(qobject_cast<kv::TkvpPanel*>(button->parentWidget()));
    // "c" stands for the window's client area, the widget that carries the object name PCLIENT.
    EXPECT_EQ(Ctl({"1", "setparent", "c"}), Ok());
    EXPECT_EQ(button->parentWidget(), window->findChild<QWidget*>(QStringLiteral("PCLIENT")))
        << "back on the window's client area";

}

TEST_F(PluginFormsTest, EventsReachTheControlsSink)
{
    ASSERT_EQ(R({"form-new", "modal", "Events"}), "form 0 err=0|");
    for (const char* cls : {"TkvpButton", "TkvpCheckBox", "TkvpEdit", "TkvpComboBox"})
        ASSERT_TRUE(R({"ctl-new", cls, ""}).startsWith("ref"));
    // Reading the log also empties it, so entries made during loading and setup do not mix with
    // those expected below.
    R({"log"});
    QWidget* window = WindowNamed(QStringLiteral("Events"));
    window->findChild<kv::TkvpButton*>()->click();
    window->findChild<kv::TkvpCheckBox*>()->click();
    window->findChild<kv::TkvpEdit*>()->SetText(QStringLiteral("новый текст"));
    auto* combo = window->findChild<kv::TkvpComboBox*>();
    combo->addItem(QStringLiteral("Склад"));
    // Adding an item is not a choice by the user, so the signal for one is emitted by hand.
    emit combo->activated(0);
    // The prefix is the control's index. Each control reports exactly once, in the order of the
    // actions above.
    EXPECT_EQ(R({"log"}), "c0:Click;c1:Click;c2:Change;c3:Select;");
}

TEST_F(PluginFormsTest, ClosingAChildWindowNotifiesThePlugin)
{
    ASSERT_EQ(R({"form-new", "child", "Closing"}), "form 0 err=0|");
    ASSERT_TRUE(R({"ctl-new", "TkvpLabel", ""}).startsWith("ref"));
    // Empties the log before the close, so that the first entry read is the close event itself.
    R({"log"});
    auto* form = qobject_cast<kv::TfPluginForm*>(WindowNamed(QStringLiteral("Closing")));
    ASSERT_TRUE(form);
    // Started before the close, so the time measured covers the whole delay of the second notice.
    QElapsedTimer clock;
    clock.start();
    form->ChildDoc()->close();
    // This event is sent during the close itself; the notice to the main sink follows later from a
    // timer.
    EXPECT_EQ(R({"log"}), "form:FormClose;");
    QString log;
    // Each read empties the log, so the pieces are collected over the repeated attempts.
    QTRY_VERIFY((log += R({"log"})).contains("ChildFormClose"));
    // Holds the notice to its delay: one sent directly from the close would arrive well before 90
    // ms.
    EXPECT_GE(clock.elapsed(), 90);
    // The window's name follows the event's name without a separator: "ChildFormClose" and then
    // "Closing".
    EXPECT_EQ(log, "main:ChildFormCloseClosing;");
    // hidden, alive, controls kept, position saved under its name
    EXPECT_EQ(R({"form-op", "state"}), Ok("visible=0 enabled=-1 controls=1"));
    // The default of -1 would come back if the close had stored nothing.
    EXPECT_NE(kv::ConfigReadInteger(QStringLiteral("windows/Closing/Width"), -1), -1);
}

TEST_F(PluginFormsTest, NoCloseNoticeAfterUnloading)
{
    ASSERT_EQ(R({"form-new", "child", "Gone"}), "form 0 err=0|");
    auto* form = qobject_cast<kv::TfPluginForm*>(WindowNamed(QStringLiteral("Gone")));
    ASSERT_TRUE(form);
    form->ChildDoc()->close();
    // Unloads while the notice is still pending; the test above shows that it takes at least 90 ms
    // to arrive.
    kv::Plugins().UnloadAll();
    // the notice's timer went with the service: nothing runs into the unloaded module by the
    // time a later timer of our own has fired (ASan reports a call into it)
    bool later = false;
    QTimer::singleShot(150, [&later] { later = true; });
    QTRY_VERIFY(later);
    EXPECT_EQ(kv::Plugins().Count(), 0);
    // Unloading destroys the plug-in's windows as well, including one that was merely hidden by
    // its close.
    EXPECT_FALSE(WindowNamed(QStringLiteral("Gone")));
}

// Makes a small one-coloured picture in memory, so the tests need no image files of their own.
QByteArray PngBytes(const QColor& colour)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    // Writes straight into `bytes`, which is declared first and so outlives the buffer.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST_F(PluginFormsTest, ImageFetchesAMissingFileFromItsLink)
{
    kvtest::LocalHttpServer server;
    const QString dir = folder().programDir();
    // Hides the fixture's list of messages, which has the same name, for the rest of this test.
    QFile shown(dir + "/shown.png");
    ASSERT_TRUE(shown.open(QIODevice::WriteOnly));
    shown.write(PngBytes(Qt::red));
    // Closed before the control reads it, so that the buffered bytes are on disk.
    shown.close();
    ASSERT_EQ(R({"form-new", "modal", "Pictures"}), "form 0 err=0|");
    ASSERT_TRUE(R({"ctl-new", "TkvpImage", ""}).startsWith("ref"));
    auto* image = WindowNamed(QStringLiteral("Pictures"))->findChild<kv::TkvpImage*>();
    ASSERT_TRUE(image);
    EXPECT_EQ(Ctl({"0", "setstr", "FileName", shown.fileName()}), Ok());
    // A file that exists is loaded at once, with no waiting and no request.
    EXPECT_TRUE(image->HasPicture());

    // missing, no link: the picture stays
    EXPECT_EQ(Ctl({"0", "setstr", "FileName", dir + "/missing.png"}), Ok());
    EXPECT_TRUE(image->HasPicture());
    EXPECT_TRUE(server.requests().isEmpty());

    // a link that answers 404: cleared once the fetch ends, nothing written
    server.enqueue(kvtest::ScriptedReply::Status(404, "Not Found"));
    // The link comes first because setting FileName is what starts the fetch.
    EXPECT_EQ(Ctl({"0", "setstr", "FileNameLink", server.url("/img/404.png")}), Ok());
    EXPECT_EQ(Ctl({"0", "setstr", "FileName", dir + "/missing.png"}), Ok());
    // The fetch runs in the background, so the old picture stays until the reply has been handled.
    QTRY_VERIFY(!image->HasPicture());
    EXPECT_FALSE(QFile::exists(dir + "/missing.png"));

    // 200 with a body: written and shown
    server.enqueue(kvtest::ScriptedReply::Ok(PngBytes(Qt::blue), "image/png"));
    EXPECT_EQ(Ctl({"0", "setstr", "FileNameLink", server.url("/img/1.png")}), Ok());
    EXPECT_EQ(Ctl({"0", "setstr", "FileName", dir + "/fetched.png"}), Ok());
    // The 404 had cleared the picture, so having one again proves that the fetched bytes are
    // shown.
    QTRY_VERIFY(image->HasPicture());
    EXPECT_TRUE(QFile::exists(dir + "/fetched.png"));
    EXPECT_EQ(server.requests().last().target, "/img/1.png");

    // the control goes while a slow reply is on its way: the fetch calls no one
    auto slow = kvtest::ScriptedReply::Ok(PngBytes(Qt::green), "image/png");
    slow.delayMs = 1000;
    server.enqueue(slow);
    // FileNameLink is left as it was, so this fetch asks for /img/1.png again.
    EXPECT_EQ(Ctl({"0", "setstr", "FileName", dir + "/slow.png"}), Ok());
    // The third request after the 404 and the blue picture. Waiting for it makes sure that the
    // fetch is under way when the control is removed.
    ASSERT_TRUE(server.waitForRequests(3));
    EXPECT_EQ(Ctl({"0", "remove"}), Ok("cleared 0"));
    bool later = false;
    QTimer::singleShot(300, [&later] { later = true; });
    QTRY_VERIFY(later);
    EXPECT_FALSE(QFile::exists(dir + "/slow.png"));
}

TEST_F(PluginFormsTest, SplitterAndHeaderLabel)
{
    ASSERT_EQ(R({"form-new", "modal", "Split"}), "form 0 err=0|");
    ASSERT_TRUE(R({"ctl-new", "TkvpPanel", ""}).startsWith("ref"));
    EXPECT_EQ(Ctl({"0", "setenum", "Align", "alLeft"}), Ok());
    EXPECT_EQ(Ctl({"0", "setord", "Width", "120"}), Ok());
    ASSERT_TRUE(R({"ctl-new", "TkvpSplitter", ""}).startsWith("ref"));
    // The splitter was given no Align; it answers with that of the panel made before it.
    EXPECT_EQ(Ctl({"1", "getenum", "Align"}), Ok("alLeft"));
    // Reads and writes the neighbouring panel's width: 120 as set above, and 150 written here is
    // what the panel then reports.
    EXPECT_EQ(Ctl({"1", "getord", "WidthResizeControl"}), Ok("120"));
    EXPECT_EQ(Ctl({"1", "setord", "WidthResizeControl", "150"}), Ok());
    EXPECT_EQ(Ctl({"0", "getord", "Width"}), Ok("150"));

    ASSERT_TRUE(R({"ctl-new", "TkvpHeaderLabel", ""}).startsWith("ref"));
    EXPECT_EQ(Ctl({"2", "getord", "Height"}), Ok("21"));
    EXPECT_EQ(Ctl({"2", "setstr", "Title", "Общие"}), Ok());
    // Setting Title builds the caption: an image, the title in bold and a line below it.
    const QString caption = "<img src=\"idx:17\"/><b>Общие</b><hr color=\"clsilver\">";
    EXPECT_EQ(Ctl({"2", "getstr", "Caption"}), Ok(caption));
    // the same title again leaves the caption alone
    EXPECT_EQ(Ctl({"2", "setstr", "Caption", "своё"}), Ok());
    EXPECT_EQ(Ctl({"2", "setstr", "Title", "Общие"}), Ok());
    EXPECT_EQ(Ctl({"2", "getstr", "Caption"}), Ok("своё"));

    ASSERT_TRUE(R({"ctl-new", "TkvpProductImages", ""}).startsWith("ref"));
    EXPECT_EQ(Ctl({"3", "setord", "ProductID", "12"}), Ok());
    // Writing the same number again is accepted and changes nothing that can be read back.
    EXPECT_EQ(Ctl({"3", "setord", "ProductID", "12"}), Ok());
    EXPECT_EQ(Ctl({"3", "getord", "ProductID"}), Ok("12"));
    // Frees index 3, which the loading panel made next takes over.
    EXPECT_EQ(Ctl({"3", "remove"}), Ok("cleared 3"));

    ASSERT_TRUE(R({"ctl-new", "TkvpLoadingPanel", ""}).startsWith("ref"));
    // This caption is the control's default; nothing has set it.
    EXPECT_EQ(Ctl({"3", "getstr", "Caption"}), Ok("Выполняется операция"));
    EXPECT_EQ(Ctl({"3", "setbool", "ProgressEnabled", "-1"}), Ok());
    EXPECT_EQ(Ctl({"3", "getbool", "ProgressEnabled"}), Ok("-1"));
}

// The catalog's variant dialog checks the user's rights, which the current schema holds.
class PluginFormsCurrentSchemaTest : public PluginFormsTest {
public:
    kvtest::Schema DatabaseSchema() const override { return kvtest::Schema::Current; }
};

TEST_F(PluginFormsCurrentSchemaTest, CatalogVariantPicker)
{
    // Runs one statement on the application's connection, which the picker's data come from as
    // well.
    auto exec = [](const QString& sql) {
        auto query = kv::CreateNativeQuery(kv::AppConnection);
        query->SetSQL(sql);
        query->ExecSQL();
    };
    // With both tables empty the picker has no variants to offer, and the query at the end can
    // take its first row as the variant made here.
    exec(QStringLiteral("DELETE FROM TCV_DIRECTORIES"));
    exec(QStringLiteral("DELETE FROM TCATALOGVARIANT"));
    ASSERT_EQ(R({"form-new", "modal", "Variants"}), "form 0 err=0|");
    ASSERT_TRUE(R({"ctl-new", "TkvpSelectCatalogVariant", ""}).startsWith("ref"));
    auto* picker = WindowNamed(QStringLiteral("Variants"))->findChild<kv::TkvpSelectCatalogVariant*>();
    ASSERT_TRUE(picker);
    // Nothing is chosen yet, so there is nothing to edit; after the variant is made the button is
    // enabled.
    EXPECT_FALSE(picker->EditButton()->isEnabled());
    // "Изменить" stands before "Создать"
    EXPECT_LT(picker->EditButton()->geometry().right(), picker->CreateButton()->geometry().left());
    // writing the value fills the list first: only the "no limit" item
    EXPECT_EQ(Ctl({"0", "setstr", "ItemValue", "-1"}), Ok());
    ASSERT_EQ(picker->PickList().Count(), 1);
    EXPECT_EQ(Ctl({"0", "getstr", "Text"}), Ok("--- без ограничений  ---"));
    EXPECT_EQ(Ctl({"0", "getstr", "ItemValue"}), Ok("-1"));

    // the start-up's installer wires the catalog's own variant dialog: "Создать" makes a
    // variant, chooses it and opens the dialog, whose saved name the picker shows
    kv::InstallPluginHost();
    // the main window gives the user's rights their connection at start
    kv::AppUser().SetConnection(kv::AppConnection);
    bool dialogSeen = false;
    // Queued before the click, which blocks until the variant dialog closes.
    QTimer::singleShot(0, [&dialogSeen] {
        // The cast succeeds only for the catalog's own dialog, so `dialogSeen` also proves that
        // the right one opened.
        auto* dialog = qobject_cast<kv::TfFormCatalogVariantEdit*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialogSeen = true;
        dialog->CatalogVariantName->setText(QStringLiteral("Опт"));
        dialog->aOK->trigger();
    });
    // Drops earlier messages, so the emptiness check below speaks for this click alone.
    shown.clear();
    picker->CreateButton()->click();
    EXPECT_TRUE(dialogSeen);
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
    auto query = kv::CreateNativeQuery(kv::AppConnection);
    query->SetSQL(QStringLiteral("SELECT FID,FNAME FROM TCATALOGVARIANT"));
    query->Open();
    ASSERT_FALSE(query->Eof());
    const QString id = QString::number(query->GetFieldInteger(0));
    EXPECT_EQ(query->GetFieldString(1), "Опт");
    // The picker has chosen the new row: its value is the row's FID and its text the name typed
    // into the dialog.
    EXPECT_EQ(Ctl({"0", "getstr", "ItemValue"}), Ok(id));
    EXPECT_EQ(Ctl({"0", "getstr", "Text"}), Ok("Опт"));
    EXPECT_TRUE(picker->EditButton()->isEnabled());
    picker->resize(220, 22);
    // Saving a picture does not create folders, so the target folder is made first.
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(picker->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/pluginvariantpicker.png")));
    // The hooks and the user's connection are program-wide and would outlast this test, so they
    // are reset here.
    kv::CatalogVariantHooks() = {};
    kv::MainWindowHooks().CreatePluginToolbar = nullptr;
    kv::AppUser().SetConnection(nullptr);
}

TEST_F(PluginFormsTest, FileDialogCancelledKeepsTheFileName)
{
    ASSERT_EQ(R({"form-new", "modal", "Files"}), "form 0 err=0|");
    // A dialog object is made and counted like a control, although it is nothing visible on the
    // window.
    ASSERT_EQ(R({"ctl-new", "TOpenFileDialog", ""}), "ref 1 err=0|");
    EXPECT_EQ(Ctl({"0", "setstr", "FileName", "/tmp/prices.xls"}), Ok());
    EXPECT_EQ(Ctl({"0", "setstr", "Filter", "Таблицы|*.xls"}), Ok());
    AnswerNextModal(QStringLiteral("none"));
    // Answers 0 when the user cancels, and the file name set before has to survive that.
    EXPECT_EQ(Ctl({"0", "funcint", "ExecuteDialog"}), Ok("0"));
    EXPECT_EQ(Ctl({"0", "getstr", "FileName"}), Ok("/tmp/prices.xls"));
    // not a visible control: no position
    EXPECT_EQ(Ctl({"0", "getord", "Left"}), "0|err=-1|Unknown property: \"Left\"");
}

TEST_F(PluginFormsTest, Screenshot)
{
    ASSERT_EQ(R({"form-new", "modal", "PluginSettings"}), "form 0 err=0|");
    EXPECT_EQ(R({"form-op", "caption", "Параметры модуля"}), Ok("Параметры модуля"));
    // A row's position is also its control's index, on which the calls after the loop depend.
    struct Item {
        const char* cls;
        int left, top, width, height;
        const char* prop;
        const char* value;
    } items[] = {
        {"TkvpHeaderLabel", 8, 36, 300, 21, "Title", "Выгрузка на сайт"},
        {"TkvpLabel", 8, 66, 90, 22, "Caption", "Адрес сайта:"},
        {"TkvpEdit", 100, 64, 208, 22, "Text", "https://shop.example"},
        {"TkvpLabel", 8, 94, 90, 22, "Caption", "Склад:"},
        {"TkvpComboBox", 100, 92, 208, 22, "Text", ""},
        {"TkvpCheckBox", 8, 122, 300, 22, "Caption", "Выгружать только новые товары"},
        {"TkvpHtmlLabel", 8, 150, 300, 36, "Caption", "Обновлено: <b>14.12.2026</b>"},
        {"TkvpFileNameEdit", 8, 188, 300, 22, "FileName", "/tmp/export.csv"},
        {"TkvpButton", 148, 214, 80, 24, "Caption", "ОК"},
        {"TkvpButton", 232, 214, 80, 24, "Caption", "Отмена"},
    };
    int index = 0;
    for (const Item& item : items) {
        SCOPED_TRACE(item.cls);
        ASSERT_TRUE(R({"ctl-new", item.cls, ""}).startsWith("ref"));
        const QString i = QString::number(index++);
        // Same order as the property names in the loop below, which `b` steps through alongside.
        const QStringList bounds{QString::number(item.left), QString::number(item.top), QString::number(item.width),
                                 QString::number(item.height)};
        int b = 0;
        for (const char* name : {"Left", "Top", "Width", "Height"})
            EXPECT_EQ(Ctl({i, "setord", name, bounds[b++]}), Ok());
        // Skips the combo box, whose text is empty here; it gets its item after the loop.
        if (*item.value) {
            EXPECT_EQ(Ctl({i, "setstr", item.prop, item.value}), Ok());
        }
    }
    // Index 4 is the combo box and 5 the check box. The item has to exist before ItemIndex can
    // choose it.
    EXPECT_EQ(Ctl({"4", "procstr", "ItemAdd", "Основной склад"}), Ok());
    EXPECT_EQ(Ctl({"4", "setord", "ItemIndex", "0"}), Ok());
    EXPECT_EQ(Ctl({"5", "setbool", "Checked", "-1"}), Ok());
    // taken while the plug-in waits in ShowModal, with the window's title bar
    bool saved = false;
    // Queued beforehand, because the ShowModal call below does not return until this has rejected
    // the window.
    QTimer::singleShot(0, [&saved] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
        saved = modal->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/pluginform.png"));
        // Rejecting gives the plug-in the cancel result, 2.
        qobject_cast<QDialog*>(modal)->reject();
    });
    EXPECT_EQ(R({"form-op", "showmodal"}), Ok("2"));
    EXPECT_TRUE(saved);
}

} // namespace
