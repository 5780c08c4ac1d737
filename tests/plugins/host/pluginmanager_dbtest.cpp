// The plug-in host with a real loaded module: loading a folder, the core operations, the
// host's answer to a plug-in that breaks the take-back rules, the menu and toolbar services,
// the query service and unloading while a plug-in still holds everything it can hold.

#include "app/config/appconst.h"
#include "app/config/appcipher.h"
#include "plugins/host/pluginmanager.h"
#include "tests/plugins/host/pluginhostfixture.h"
#include "tests/support/tempdb.h"

#include <QAction>
#include <QFileInfo>
#include <QImage>

#include <functional>

namespace {

using kvtest::PluginHostTest;
using kvtest::Tab;
using kvtest::ProcessEvents;

// Captions of the visible items in menu order. In the Service menu the first one is the fixture's
// own item, which is why callers drop it with mid(1).
QStringList Captions(const QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        if (a->isVisible())
            out << a->text();
    return out;
}

// ---- loading ----------------------------------------------------------------------------

struct LoadCase {
    const char* name;
    // Fills the freshly emptied plug-ins folder before it is loaded.
    std::function<void(PluginHostTest&)> prepare;
    // Entries in the plug-in list and not working plug-ins: a file with the right extension that
    // cannot be loaded still counts as one, without a name.
    int count;
    QString firstName;
    // Whether the error dialog is expected. Here a duplicate raises it, while a file that is no
    // plug-in does not.
    bool errorShown;
};

using LoadingTest = PluginHostTest;

// Runs many folder contents through one fixture, so each round has to put the folder, the
// collected texts and the plug-in list back to their starting state itself.
TEST_F(LoadingTest, FolderContents)
{
    const QString one = QStringLiteral("Модуль 1");
    const std::vector<LoadCase> cases = {
        {"empty folder", [](PluginHostTest&) {}, 0, {}, false},
        {"missing folder", [](PluginHostTest& t) { QDir(t.PluginsDir()).removeRecursively(); }, 0, {}, false},
        {"extension in capitals", [](PluginHostTest& t) { t.AddModule("X.KVP10", LoadingTest::Identity(1)); }, 1, one, false},
        {"further extension", [](PluginHostTest& t) { t.AddModule("x.kvp10.bak", LoadingTest::Identity(1)); }, 0, {}, false},
        {"hidden file", [](PluginHostTest& t) { t.AddModule(".h.kvp10", LoadingTest::Identity(1)); }, 0, {}, false},
        {"text file",
         [](PluginHostTest& t) {
             // The file is closed when the lambda ends, and so is complete before Load reads the
             // folder. A failed ASSERT leaves only the lambda; the count check after loading then
             // stops the test.
             QFile f(t.PluginsDir() + "/note.kvp10");
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("не библиотека");
         },
         1, {}, false},
        {"library without the create export",
         [](PluginHostTest& t) {
             // A real library that opens without trouble but is no plug-in, so the load gets
             // further than with the text file and stops at the absent export.
             ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/lib/x86_64-linux-gnu/libz.so.1"),
                                     t.PluginsDir() + "/z.kvp10"));
         },
         1, {}, false},
        {"two copies of one plug-in",
         [](PluginHostTest& t) {
             // Both copies carry identity 1 and thus the same GUID, so only the first stays in the
             // list.
             t.AddModule("a.kvp10", LoadingTest::Identity(1));
             t.AddModule("b.kvp10", LoadingTest::Identity(1));
         },
         1, one, true},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, so files of the round before would be loaded again
        // and spoil the count.
        QDir(PluginsDir()).removeRecursively();
        QDir().mkpath(PluginsDir());
        shown.clear();
        logged.clear();
        c.prepare(*this);
        Load();
        // Fatal, because the next check asks for the plug-in at index 0.
        ASSERT_EQ(kv::Plugins().Count(), c.count);
        if (c.count) {
            EXPECT_EQ(kv::Plugins().GetPlugin(0)->GetPluginName(), c.firstName);
        }
        EXPECT_EQ(!shown.isEmpty(), c.errorShown) << shown.join("\n").toStdString();
        // Empties the list for the next round; the events that follow carry out deletions that
        // were put off.
        kv::Plugins().UnloadAll();
        ProcessEvents();
    }
}

TEST_F(LoadingTest, NotALibraryIsListedWithoutIdentityAndItsReasonLogged)
{
    QFile f(PluginsDir() + "/note.kvp10");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("text");
    // Unlike in the table above, the file object lives on during Load, so the text has to be
    // written out by closing it.
    f.close();
    Load();
    ASSERT_EQ(kv::Plugins().Count(), 1);
    kv::TPlugin* plugin = kv::Plugins().GetPlugin(0);
    // The entry is there but empty: a null GUID, no name and a library handle of 0. Code that
    // walks the list has to be ready for such entries.
    EXPECT_TRUE(kv::IsNullGUID(plugin->GetPluginID()));
    EXPECT_TRUE(plugin->GetPluginName().isEmpty());
    EXPECT_EQ(plugin->GetLibraryHandle(), 0);
    // The reason goes to the log, once, and names the file.
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains("note.kvp10")) << logged[0].toStdString();
}

// Three files, the second a duplicate of the first: the third still has to load, which makes two
// plug-ins and one message.
TEST_F(LoadingTest, DuplicateNamesBothPathsUnmapsTheSecondAndTheFirstHearsLoaded)
{
    const QString first = AddModule("a.kvp10", Identity(1));
    const QString second = AddModule("b.kvp10", Identity(1));
    AddModule("c.kvp10", Identity(2));
    Load();
    ASSERT_EQ(kv::Plugins().Count(), 2);
    // The failure is reported in a single text, which the checks below take apart.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("Один или несколько плагинов не могут быть загружены:")));
    EXPECT_TRUE(shown[0].contains(QStringLiteral("[EDuplicatePluginError] Повторная попытка загрузки плагина.")));
    EXPECT_TRUE(shown[0].contains(QStringLiteral("{6B1F0D3A-8C2E-4F51-9A7D-2E4C5B6A7D01}")));
    // File 1 is the copy that was loaded already, file 2 the one refused.
    EXPECT_TRUE(shown[0].contains(QStringLiteral("File name 1: ") + first)) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("File name 2: ") + second));
    // The copies are separate files, so the path tells which one is mapped. LibraryMapped only
    // asks and does not load the library.
    EXPECT_TRUE(kvtest::LibraryMapped(first));
    EXPECT_FALSE(kvtest::LibraryMapped(second));
    // Loading went on past the bad file, and every loaded plug-in heard the end of it.
    EXPECT_EQ(kv::Plugins().GetPlugin(1)->GetPluginName(), QStringLiteral("Модуль 2"));
    // The word stands there once for each plug-in, so the notice of the finished load was not
    // repeated.
    EXPECT_EQ(Run(0, "log"), "loaded;");
    EXPECT_EQ(Run(1, "log"), "loaded;");
}

// Calls LoadPlugin directly, without reading the folder.
TEST_F(LoadingTest, OnePathTwiceInOtherLetterCaseLoadsOnce)
{
    const QString path = AddModule("one.kvp10", Identity(1));
    kv::Plugins().LoadPlugin(path);
    // On a file system that tells letter case apart the path in capitals names no file, so it has
    // to be recognised by comparison with the path already loaded. A count of 1 and no message
    // show that it was.
    kv::Plugins().LoadPlugin(path.toUpper());
    EXPECT_EQ(kv::Plugins().Count(), 1);
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(LoadingTest, UnloadAllClosesTheLibraryAfterDisconnect)
{
    const QString path = AddModule("one.kvp10", Identity(1));
    Load();
    // Checked first, so that the same question answered with no at the end really means the
    // library was closed.
    ASSERT_TRUE(kvtest::LibraryMapped(path));
    kv::Plugins().UnloadAll();
    EXPECT_EQ(kv::Plugins().Count(), 0);
    // Asked without running events in between: with no call into the plug-in under way, UnloadAll
    // closes the library before it returns.
    EXPECT_FALSE(kvtest::LibraryMapped(path));
}

// ---- the core -----------------------------------------------------------------------------

class CoreTest : public PluginHostTest {
protected:
    // Two plug-ins for the tests below: index 0 is "Модуль 1", index 1 is "Модуль 2" of another
    // kind and without settings. Several tests rely on this order.
    void SetUp() override
    {
        PluginHostTest::SetUp();
        AddModule("one.kvp10", Identity(1));
        AddModule("two.kvp10", Identity(2, "cms", false));
        Load();
        ASSERT_EQ(kv::Plugins().Count(), 2);
        // Also empties the logs, so each test starts with only its own events to read.
        EXPECT_EQ(Run(0, "log"), "loaded;");
        EXPECT_EQ(Run(1, "log"), "loaded;");
    }
};

TEST_F(CoreTest, Operations)
{
    // The constant looked up by the table is read from the database, so it needs the connection
    // and a stored value first.
    kv::AppConst().Connection = kv::AppConnection;
    kv::AppConst().WriteBlob(kv::kcSiteProfiles, QStringLiteral("<ProfilesList/>"), true);
    struct Case {
        const char* name;
        QString scenario;
        QString expected;
    } cases[] = {
        {"unknown interface", "qi-unknown", "80004002 nil"},
        {"one HTTP service per plug-in", "qi-twice", "same"},
        {"uncounted objects live until taken back", "uncounted", "-1 -1 -1 -1 -1 -1 alive cleared"},
        {"host mode", "hostmode", "1"},
        {"constant with blanks and capitals", Tab({"const", " \nCONST:ESHOP-Profiles  "}),
         "found=-1 value=<ProfilesList/>"},
        {"unknown constant", Tab({"const", "const:other"}), "found=0 value=untouched"},
        {"option never stored", Tab({"opt-get", "nothing", "Дефолт "}), "Дефолт |14|copy"},
        {"progress state", Tab({"progress", "Шаг первый"}), "state=0"},
        {"plug-in list", "list", "2|Модуль 1|Модуль 2"},
    };
    // All scenarios run in plug-in 0 one after the other, and the whole answer is compared. In the
    // option case the number is the size of the text in bytes, two for each UTF-16 character:
    // "Дефолт " has 7 characters with its blank, which gives 14.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(0, c.scenario), c.expected);
    }
    // The progress text reached the application's log, and nothing in the table raised the error
    // dialog.
    EXPECT_TRUE(logged.contains(QStringLiteral("Шаг первый")));
    EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
}

TEST_F(CoreTest, OptionsAreStoredEncipheredAndPlainOnesReadAsTheyAre)
{
    // An option is stored under the plug-in's GUID and the option name, and comes back as it was:
    // "значение" has 8 characters, so the size is 16.
    EXPECT_EQ(Run(0, Tab({"opt-set", "execute_1", "значение"})), "err=0|");
    EXPECT_EQ(Run(0, Tab({"opt-get", "execute_1", "x"})), "значение|16|copy");
    // Looks at the stored row itself, as the plug-in's answer alone could not tell whether the
    // value was enciphered.
    const auto rows = kvtest::SqlRows(folder().database(),
                                      "select uuid_to_char(FGUID), FOPTIONNAME, FOPTIONVALUE, FENC from TCONSTPLUGIN");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].toLower(), "6b1f0d3a-8c2e-4f51-9a7d-2e4c5b6a7d01");
    // FENC is 1 for an enciphered value. The row added by hand below has 0 and a readable text,
    // and the host has to give that text back unchanged.
    EXPECT_EQ(rows[0][3], "1");
    EXPECT_EQ(kv::DecryptAppString(rows[0][2]), "значение");
    kvtest::SqlExec(folder().database(),
                    "insert into TCONSTPLUGIN values (char_to_uuid('6b1f0d3a-8c2e-4f51-9a7d-2e4c5b6a7d01'), "
                    "'plain', 'открыто', 0)");
    // The empty default would come back if the row were not found. The last check does miss, since
    // the name is in capitals, and gets its default "нет": 3 characters, 6 bytes.
    EXPECT_EQ(Run(0, Tab({"opt-get", "plain", ""})), "открыто|14|copy");
    // Names match exactly.
    EXPECT_EQ(Run(0, Tab({"opt-get", "PLAIN", "нет"})), "нет|6|copy");
}

// The action is looked up in capitals and run in mixed case, though the other tests call it
// "kvtest".
TEST_F(CoreTest, GlobalActionsFindEveryRegistrationWhateverTheCase)
{
    QList<QPair<QString, kv::TGlobalEvent*>> found;
    EXPECT_TRUE(kv::Plugins().FindGlobalActions("KVTEST", found));
    // One registration for each of the two plug-ins.
    EXPECT_EQ(found.size(), 2);
    // Every plug-in gets the parameter in turn; with one left, it comes back from that one.
    kv::Plugins().Unload(1);
    // The parameter carries the scenario in and the answer out, so it is overwritten by the call.
    // With two plug-ins the second would get the first one's answer as its scenario.
    QString param = "hostmode";
    kv::Plugins().ExecuteGlobalAction("KvTest", param, 0);
    EXPECT_EQ(param, "1");
}

// The take-back rules broken in every way: the plug-in goes on, the host keeps the error for
// it, and nothing another owner holds is freed.
TEST_F(CoreTest, MisuseIsRefusedKeptForThePlugInAndTheOwnersKeepTheirObjects)
{
    // Plug-in 1 makes a menu item and keeps it; its answer is handed to plug-in 0 below, which
    // tries to give back what is not its own.
    const QString foreign = Run(1, "keep-item");
    // Counted after the foreign item was made, so the number at the end also proves that this item
    // is still there.
    const int serviceItems = serviceMenu->actions().size();
    struct Case {
        const char* name;
        QString scenario;
        QString expectedStart;
    } cases[] = {
        {"nil", Tab({"take-back", "nil"}), "err=-1|Invalid type cast"},
        {"the File menu", Tab({"take-back", "file"}), "err=-1|Invalid type cast"},
        {"another plug-in's item", Tab({"take-back", "foreign", foreign}), "err=-1|Invalid type cast"},
        {"an object of the plug-in's own making", Tab({"take-back", "fake"}), "err=-1|Invalid type cast"},
        {"a query handed to the menu service", Tab({"take-back", "query-as-item"}), "err=-1|Invalid type cast"},
        {"the same item twice", Tab({"take-back", "twice"}), "err=-1|Invalid type cast"},
        {"SQL error", Tab({"take-back", "sql"}), "err=-1|"},
        {"missing spreadsheet", Tab({"take-back", "sheet", folder().programDir() + "/missing.xlsx"}), "err=-1|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = Run(0, c.scenario);
        // Only the start is compared, because the texts for the SQL error and the missing
        // spreadsheet come from elsewhere and are not fixed here.
        EXPECT_TRUE(out.startsWith(c.expectedStart)) << out.toStdString();
        EXPECT_TRUE(out.endsWith("|alive")) << out.toStdString();
        // With no error text the answer would be "err=-1||alive", 13 characters. Anything longer
        // means that there is a message between the bars.
        EXPECT_GT(out.size(), QString("err=-1||alive").size()) << out.toStdString();
    }
    // The plug-in read its errors itself, so none was left over for the dialog.
    EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
    // Runs deletions that were put off, so that an item freed by mistake would be missing from the
    // count.
    ProcessEvents();
    EXPECT_EQ(serviceMenu->actions().size(), serviceItems);
    EXPECT_TRUE(serviceMenu->menuAction() && fileMenu->menuAction());
}

// Each scenario causes two errors, a bad take-back and a missing workbook. The host keeps them in
// order; the plug-in may fetch them, and what it leaves is shown when its call returns.
TEST_F(CoreTest, ErrorsNotReadAreShownOnceWhenTheCallReturns)
{
    const QString missing = folder().programDir() + "/missing.xlsx";
    EXPECT_EQ(Run(0, Tab({"two-errors", missing, "unread"})), "unread");
    // Neither was fetched, so both are shown, oldest first and with the plug-in's name in front.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], QStringLiteral("Ошибка подключаемого модуля «Модуль 1»: Invalid type cast"));
    EXPECT_TRUE(shown[1].startsWith(QStringLiteral("Ошибка подключаемого модуля «Модуль 1»: ")));
    shown.clear();
    // This time the plug-in fetches one error and gets the oldest, so only the one about the
    // workbook is left to show.
    EXPECT_EQ(Run(0, Tab({"two-errors", missing, "read"})), "err=-1|Invalid type cast");
    ASSERT_EQ(shown.size(), 1);
    EXPECT_FALSE(shown[0].contains("Invalid type cast"));
    shown.clear();
    // A later call without errors shows nothing: what was shown has been dropped from the list.
    Run(0, "hostmode");
    EXPECT_TRUE(shown.isEmpty());
}

// ---- menu and toolbar ---------------------------------------------------------------------

TEST_F(CoreTest, MenuItemsGoLastUnderTheirParentAndClickTheirSink)
{
    EXPECT_EQ(Run(0, Tab({"menu", "Выгрузка фида"})), "Выгрузка фида");
    EXPECT_EQ(Run(0, Tab({"menu", "Карта сайта"})), "Карта сайта");
    EXPECT_EQ(Run(0, Tab({"menu-disabled", "Выключен"})), "Выключен");
    const QList<QAction*> actions = serviceMenu->actions();
    // The fixture's own item and the three of the plug-in, which are therefore at index 1 to 3.
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(Captions(serviceMenu).mid(1), QStringList({"Выгрузка фида", "Карта сайта", "Выключен"}));
    // Index 1 is enabled and 3 is disabled. QAction ignores trigger on a disabled action, so the
    // log has one click and not two.
    actions[1]->trigger();
    actions[3]->trigger();
    EXPECT_EQ(Run(0, "log"), "Выгрузка фида:Click;");
    EXPECT_EQ(Run(0, "file-sink"), "Файл");
}

TEST_F(CoreTest, ToolbarButtonCaptionWidthAndPicture)
{
    // Pictures are looked for in a folder beside the library with the library's own name:
    // one.kvp10 reads from "one".
    QDir().mkpath(PluginsDir() + "/one");
    QImage picture(24, 24, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(PluginsDir() + "/one/feed.png"));
    struct Case {
        const char* name;
        QString scenario;
        QString expected;
        bool captionShown;
    } cases[] = {
        {"width 60", Tab({"button", "Фид", "60"}), " Фид|60|err=0|", false},
        {"width 61", Tab({"button", "Фид", "61"}), " Фид|61|err=0|", true},
        {"picture from the library's folder", Tab({"button", "Картинка", "80", "feed"}), " Картинка|80|err=0|", true},
        {"picture name leaving the folder", Tab({"button", "Вне", "80", "../one/feed"}), " Вне|80|err=-1|", true},
    };
    // Each case adds one more button. The caption gets a blank in front and is drawn only above a
    // width of 60: 60 hides it, 61 shows it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = Run(0, c.scenario);
        EXPECT_TRUE(out.startsWith(c.expected)) << out.toStdString();
        auto buttons = toolbar->findChildren<kv::TPluginToolbarButton*>();
        // Fatal, since last() must not be called on an empty list.
        ASSERT_FALSE(buttons.isEmpty());
        EXPECT_EQ(buttons.last()->ShowCaption(), c.captionShown);
    }
    auto buttons = toolbar->findChildren<kv::TPluginToolbarButton*>();
    // One button for each case, so the index is the case's place in the table. The last case has
    // its error and no picture, yet its button was made.
    ASSERT_EQ(buttons.size(), 4);
    EXPECT_FALSE(buttons[2]->Glyph().isNull());
    EXPECT_TRUE(buttons[3]->Glyph().isNull());
    buttons[1]->Click();
    EXPECT_EQ(Run(0, "log"), "Фид:Click;");
}

// ---- queries -----------------------------------------------------------------------------

TEST_F(CoreTest, QueryFieldKindsAndChanges)
{
    EXPECT_EQ(Run(0, "db-kinds"), "D=[] F=[1.5] I=[7] T=[текст] Dfloat=0 Fint=0 Ifloat=7 idx-1=[] none=-1 "
                                  "empty=-1 eof=0 next-eof=-1 err=0|");
    // After the statement come the parameters as pairs of name and value.
    EXPECT_EQ(Run(0, Tab({"db-exec",
                          "insert into TCONSTPLUGIN values (char_to_uuid('00000000-0000-0000-0000-000000000001'), "
                          ":N, :V, 0)",
                          "N", "имя", "V", "значение"})),
              "err=0|");
    // Read from the database itself, so the check does not rest on the plug-in's answer.
    const auto rows = kvtest::SqlRows(folder().database(), "select FOPTIONNAME, FOPTIONVALUE from TCONSTPLUGIN");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], QStringList({"имя", "значение"}));
    // The statement knows only :E, so the name NOPE is refused with an error the plug-in can read.
    const QString unknown = Run(0, Tab({"db-exec", "delete from TCONSTPLUGIN where FENC = :E", "NOPE", "1"}));
    EXPECT_TRUE(unknown.startsWith(QStringLiteral("err=-1|Неизвестный параметр запроса"))) << unknown.toStdString();
    // The first number for a table into which this test has put no rows.
    EXPECT_EQ(Run(0, Tab({"db-nextvalue", "TPRODUCTS"})), "1");
}

// ---- unloading ----------------------------------------------------------------------------

// Unloading is asked for while the plug-in sits in ShowProgress holding menu items, a File
// menu sink, a toolbar button, an open query, a request and a workbook: the plug-in sees 500,
// returns, and only then is everything freed and the library closed.
TEST_F(CoreTest, UnloadAskedInsideShowProgressWaitsForTheCallAndFreesEverything)
{
    // Taken now, because the plug-in's entry is gone by the time the path is needed.
    const QString path = kv::Plugins().GetPlugin(0)->GetFileName();
    const int ownItems = serviceMenu->actions().size();
    bool asked = false;
    // Takes the place of the fixture's handler. Progress texts go to the log, so this code runs
    // while the plug-in is still inside its ShowProgress call. The flag lets it ask for the unload
    // only once.
    kv::AppLog().SetHandler([&](const QString& text, int, int) {
        if (text == QStringLiteral("Шаг 3") && !asked) {
            asked = true;
            kv::Plugins().UnloadAll();
            // The plug-in's code is still on the call stack and has to be returned to, so the
            // library must stay mapped although UnloadAll has come back.
            EXPECT_TRUE(kvtest::LibraryMapped(path));
        }
    });
    // The plug-in learned of the request in the very step in which it was made and ended its work
    // by itself.
    EXPECT_EQ(Run(0, "live-then-progress"), "stopped at 3");
    EXPECT_EQ(kv::Plugins().Count(), 0);
    // Runs what was put off until the call was over, before the library, the menu and the toolbar
    // are checked.
    ProcessEvents();
    EXPECT_FALSE(kvtest::LibraryMapped(path));
    // Back to the number from before the scenario: the plug-in's items are gone and the fixture's
    // own is left.
    EXPECT_EQ(serviceMenu->actions().size(), ownItems);
    EXPECT_TRUE(toolbar->findChildren<kv::TPluginToolbarButton*>().isEmpty());
    // The File menu lost the plug-in's sink with it: triggering it reaches nobody.
    fileMenu->menuAction()->trigger();
    EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
}

// Each plug-in adds one menu item, then the first is unloaded; its item has to go while the
// other's stays and still answers.
TEST_F(CoreTest, UnloadingOnePlugInLeavesTheOtherWorking)
{
    Run(0, Tab({"menu", "Первый"}));
    Run(1, Tab({"menu", "Второй"}));
    kv::Plugins().Unload(0);
    // Carries out deletions that were put off, before the captions are read.
    ProcessEvents();
    EXPECT_EQ(Captions(serviceMenu).mid(1), QStringList({"Второй"}));
    serviceMenu->actions().last()->trigger();
    // With index 0 unloaded the second plug-in has moved up, so Run(0) now speaks to "Модуль 2".
    EXPECT_EQ(Run(0, "log"), "Второй:Click;");
}

} // namespace
