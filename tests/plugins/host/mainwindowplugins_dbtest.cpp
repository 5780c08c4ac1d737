// The main window's start with the plug-in host installed as the program installs it: a bad
// file in the plugins folder is reported and the start goes on to its order timer, the
// loaded plug-in hears that loading ended and reaches the main window's menu and toolbar.

#include "app/config/appfolders.h"
#include "app/start/commandmode.h"
#include "app/main/fmain.h"
#include "controls/udialoghtml.h"
#include "plugins/host/forms/plugincontrols.h"
#include "plugins/host/pluginhostsetup.h"
#include "tests/support/upgradeddb.h"
#include "tests/plugins/host/pluginhostfixture.h"

#include <QTimer>

namespace {

using kvtest::Tab;

// Starts the main window over a copy of an upgraded database with the plug-in host installed.
// Texts from the HTML dialogs and from the exception handler both land in `shown`, so a test can
// count messages in one list. The setup changes program-wide state, hence TearDown takes it back
// in steps: the window first, then the modules, then the hooks and helpers.
class MainWindowPluginsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QFile::copy does not overwrite, so a database already in the folder has to go first.
        QFile::remove(folder.database());
        ASSERT_TRUE(QFile::copy(upgraded.path(), folder.database()));
        QFile::setPermissions(folder.database(), QFile::ReadOwner | QFile::WriteOwner);
        kv::InitAppHelpers(folder.programDir() + "/kovrel10");
        kv::dmData = new kv::TdmData();
        kv::InstallPluginHost();
        kv::GuiMode = true;
        kv::SetHtmlDialogLog([this](const QString& text) { shown << text; });
        kv::AppExceptionHandler().SetErrorDialog([this](const QString& text) { shown << text; });
        QDir().mkpath(folder.programDir() + "/plugins");
    }
    void TearDown() override
    {
        // A test may have closed the window with GuiMode off; the flag is on again for the rest of
        // the teardown.
        if (kv::fMain) {
            kv::GuiMode = false;
            kv::fMain->close();
            delete kv::fMain.data();
            kv::GuiMode = true;
        }
        kvtest::ProcessEvents();
        kv::Plugins().UnloadAll();
        // Both callbacks capture this fixture, so they are taken out before it is destroyed.
        kv::SetHtmlDialogLog(nullptr);
        kv::AppExceptionHandler().SetErrorDialog(nullptr);
        delete kv::dmData;
        kv::dmData = nullptr;
        kv::MainWindowHooks().CreatePluginToolbar = nullptr;
        kv::CatalogVariantHooks() = {};
        kv::FreeAppHelpers();
    }
    void AddModule(const QString& file, int n)
    {
        const QString dir = folder.programDir() + "/plugins/";
        ASSERT_TRUE(QFile::copy(QStringLiteral(KOVREL_TEST_PLUGIN), dir + file));
        // The identity goes into a file beside the module with the same base name: a.kvp10 gets
        // a.id.
        QFile side(dir + file.left(file.lastIndexOf('.')) + ".id");
        ASSERT_TRUE(side.open(QIODevice::WriteOnly));
        side.write(kvtest::PluginHostTest::Identity(n));
    }

    kvtest::TempDataFolder folder;
    kvtest::UpgradedDatabase upgraded;
    QStringList shown;
};

TEST_F(MainWindowPluginsTest, BadFileIsReportedAndTheStartGoesOn)
{
    AddModule("a.kvp10", 1);
    // Same identity number as a.kvp10: one of the two copies loads and the other causes the single
    // message expected below.
    AddModule("b.kvp10", 1);
    // The pointer is not kept: kv::fMain refers to the window from here on, and TearDown deletes
    // it through that.
    new kv::TfMain(kv::AppConnection);
    ASSERT_TRUE(kv::fMain);
    EXPECT_TRUE(kv::fMain->LoadOrdersTimer->isActive());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("Один или несколько плагинов не могут быть загружены:")));
    ASSERT_EQ(kv::Plugins().Count(), 1);
    // Carries the command in and the answer out, so it is filled anew before each call.
    QString param = "log";
    kv::Plugins().GetPlugin(0)->ExecuteGlobalAction("kvtest", param, 0);
    EXPECT_EQ(param, "loaded;");

    // The plug-in reaches the main window's Service menu and its plug-in toolbar.
    param = Tab({"menu", "Выгрузка"});
    kv::Plugins().GetPlugin(0)->ExecuteGlobalAction("kvtest", param, 0);
    EXPECT_EQ(param, "Выгрузка");
    EXPECT_EQ(kv::dmData->ServiceMenu->actions().last()->text(), "Выгрузка");
    param = Tab({"button", "Фид", "120"});
    kv::Plugins().GetPlugin(0)->ExecuteGlobalAction("kvtest", param, 0);
    EXPECT_EQ(param, " Фид|120|err=0|");
    ASSERT_TRUE(kv::dmData->PluginToolbar);
    EXPECT_TRUE(kv::fMain->PMENUBAR->isAncestorOf(kv::dmData->PluginToolbar));
    param = "apphandle";
    kv::Plugins().GetPlugin(0)->ExecuteGlobalAction("kvtest", param, 0);
    EXPECT_EQ(param, "set");

    // Closing the main window unloads the plug-ins.
    kv::GuiMode = false;
    kv::fMain->close();
    EXPECT_EQ(kv::Plugins().Count(), 0);
}

} // namespace
