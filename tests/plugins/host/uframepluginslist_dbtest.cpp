// The plug-in list frame over really loaded plug-ins: the kind filters of its two hosts, the
// settings action that only a plug-in with a settings page enables, the profile key it hands
// over, and a picture of the frame.

#include "grid/uvtgrid.h"
#include "plugins/host/uframepluginslist.h"
#include "tests/plugins/host/pluginhostfixture.h"

#include <QAction>
#include <QTest>

namespace {

using kvtest::PluginHostTest;

// Loads three plug-ins that differ in kind and in having a settings page. Identity numbers start
// at 1, while Run and Focus count from 0, so plug-in 2 is the one listed as "Модуль 3".
class PluginsListTest : public PluginHostTest {
protected:
    void SetUp() override
    {
        PluginHostTest::SetUp();
        AddModule("a.kvp10", Identity(1, "cms"));
        AddModule("b.kvp10", Identity(2, "CMS", false));
        AddModule("c.kvp10", Identity(3, "", true));
        Load();
        // A fatal failure here leaves SetUp, so the loop never asks for a plug-in that did not
        // load, and the test body is skipped.
        ASSERT_EQ(kv::Plugins().Count(), 3);
        // Each log is read once up front, because the tests later compare a log's whole text with
        // what a settings call alone should produce.
        for (int i = 0; i < 3; ++i)
            Run(i, "log");
    }
    void TearDown() override
    {
        // The window goes before the base fixture is torn down. Deleting null does nothing, so a
        // test may delete the host itself if it then resets the pointer.
        delete host;
        PluginHostTest::TearDown();
    }

    kv::TfFramePluginsList* Make(const QString& onlyKind, const QString& exceptKind)
    {
        // The previous pointer is overwritten, so a test that calls this again must delete the old
        // host first.
        host = new QWidget();
        host->resize(420, 260);
        auto* frame = kv::CreatePluginsListFrame(host, onlyKind, exceptKind);
        frame->resize(host->size());
        host->show();
        // The grid fills from a thread, so events are processed for up to 20 seconds until the
        // thread is gone and the data is in. EXPECT is used because ASSERT cannot stand in a
        // function that returns a value.
        EXPECT_TRUE(QTest::qWaitFor(
            [frame] { return frame->Grid->DataThread() == nullptr && frame->Grid->DataLoaded(); }, 20000));
        return frame;
    }
    static QStringList Names(kv::TfFramePluginsList* frame)
    {
        QStringList names;
        for (TVTGridDataClass* row = frame->Grid->FirstRow(); row; row = frame->Grid->NextRow())
            names << row->GetAsString(frame->Grid->FieldIndexByName("name"));
        return names;
    }
    static void Focus(kv::TfFramePluginsList* frame, int plugin)
    {
        frame->Grid->FocusRow(frame->Grid->FindRowByID(plugin), false);
        // The action's state is refreshed by hand, so a test can check it right after the focus
        // moves.
        frame->aParamsUpdate();
    }

    QWidget* host = nullptr;
};

TEST_F(PluginsListTest, KindFiltersOfTheTwoHosts)
{
    // Kinds are compared with case: "CMS" is not "cms", so "Модуль 2" stays in the first list and
    // drops out of the second. An empty filter excludes nothing.
    struct Case {
        const char* name;
        QString onlyKind, exceptKind;
        QStringList expected;
    } cases[] = {
        {"settings window: all but cms", "", "cms", {"Модуль 2", "Модуль 3"}},
        {"site profiles window: only cms", "cms", "", {"Модуль 1"}},
        {"no filter", "", "", {"Модуль 1", "Модуль 2", "Модуль 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::TfFramePluginsList* frame = Make(c.onlyKind, c.exceptKind);
        EXPECT_EQ(Names(frame), c.expected);
        delete host;
        host = nullptr;
    }
}

TEST_F(PluginsListTest, SettingsActionOnlyForAPlugInWithSettingsAndWithTheProfileKey)
{
    kv::TfFramePluginsList* frame = Make("", "");
    Focus(frame, 1);
    EXPECT_FALSE(frame->aParams->isEnabled());
    // A double click must respect the disabled action too, so the log stays empty.
    frame->Grid->OnDblClick(frame->Grid);
    EXPECT_EQ(Run(1, "log"), "");

    Focus(frame, 2);
    EXPECT_TRUE(frame->aParams->isEnabled());
    frame->aParams->trigger();
    // No profile key has been set yet, so nothing stands between the colon and the comma; after
    // SetProfileID("2") the same place holds 2.
    EXPECT_EQ(Run(2, "log"), "settings:,;");

    Focus(frame, 0);
    frame->SetProfileID("2");
    frame->Grid->OnDblClick(frame->Grid);
    EXPECT_EQ(Run(0, "log"), "settings:2,;");
}

TEST_F(PluginsListTest, Screenshot)
{
    kv::TfFramePluginsList* frame = Make("", "");
    Focus(frame, 0);
    kvtest::ProcessEvents(5);
    const QImage shot = host->grab().toImage();
    // Stops here on an empty picture, before anything is written to disk.
    ASSERT_FALSE(shot.isNull());
    const QString dir = QStringLiteral(KOVREL_BINARY_DIR "/screenshots");
    // QImage::save does not create missing folders.
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + "/pluginslist.png"));
}

} // namespace
