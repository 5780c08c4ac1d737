// Objects, sinks and texts crossing the boundary in both directions, without a database, in
// a binary where leaks are detected: every text the host hands over is freed by the module
// and every sink the module hands over is released by the host by the time it unloads.

#include "plugins/host/pluginmanager.h"
#include "tests/plugins/host/pluginhostfixture.h"
#include "tests/support/httpserver.h"

#include <QAction>
#include <QTimer>

namespace {

using kvtest::Tab;

class BoundaryTest : public kvtest::PluginHostTest {
protected:
    bool WithDatabase() const override { return false; }
};

TEST_F(BoundaryTest, TextsSinksAndObjectsAreFreedByTheirOwners)
{
    const QString path = AddModule("one.kvp10", Identity(1));
    Load();
    ASSERT_EQ(kv::Plugins().Count(), 1);
    EXPECT_EQ(Run(0, "log"), "loaded;");
    EXPECT_EQ(Run(0, Tab({"const", "const:other"})), "found=0 value=untouched");
    EXPECT_EQ(Run(0, Tab({"menu", "Пункт"})), "Пункт");
    serviceMenu->actions().last()->trigger();
    EXPECT_EQ(Run(0, "log"), "Пункт:Click;");
    EXPECT_EQ(Run(0, Tab({"button", "Кнопка", "90"})), " Кнопка|90|err=0|");
    EXPECT_EQ(Run(0, "file-sink"), "Файл");
    EXPECT_EQ(Run(0, "xls-last"), "3 7 0 255 1");
    kvtest::LocalHttpServer server;
    server.enqueue(kvtest::ScriptedReply::Status(404, "Not Found"));
    EXPECT_EQ(Run(0, Tab({"http", server.url("/x"), "a", "1"})), "ok=-1 status=404 text=404: Not Found");
    // A misuse leaves an error nobody reads: shown once, then gone.
    Run(0, Tab({"take-back", "nil"}));
    EXPECT_EQ(shown.size(), 0);
    kv::Plugins().UnloadAll();
    kvtest::ProcessEvents();
    EXPECT_FALSE(kvtest::LibraryMapped(path));
}

TEST_F(BoundaryTest, ProcessMessagesRunsPendingEventsAndExtendedRegistrationsAreFound)
{
    AddModule("one.kvp10", Identity(1));
    Load();
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    EXPECT_EQ(Run(0, "process"), "processed");
    EXPECT_TRUE(ran);
    QList<QPair<QString, kv::TGlobalEvent*>> found;
    ASSERT_TRUE(kv::Plugins().FindGlobalActions("KVTEST-EX", found));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].first, "Выгрузка на сайт");
    EXPECT_EQ(found[0].second->Extra, "доп");
    EXPECT_FALSE(kv::Plugins().FindGlobalActions("другое", found));
}

} // namespace
