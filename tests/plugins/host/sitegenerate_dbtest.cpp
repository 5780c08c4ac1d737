// The two shipped generation plug-ins loaded by the real host: their identity, their settings
// pages through the real window service, the generation requests they send to a local shop
// site, stopping a run (by the user, during a slow reply, by unloading), and the Service
// menu's submenu that starts a run for a site profile.

#include "app/config/appconst.h"
#include "plugins/api/uprofilexml.h"
#include "app/data/unativesqlfirebird.h"
#include "plugins/host/exchange/sitepluginmenu.h"
#include "plugins/host/exchange/siteprofiles.h"
#include "plugins/host/forms/plugincontrols.h"
#include "plugins/host/hostcom.h"
#include "tests/plugins/host/pluginhostfixture.h"
#include "tests/support/dialoganswer.h"
#include "tests/support/httpserver.h"
#include "tests/support/tempdb.h"
#include "tests/support/iconsetimages.h"
#include "controls/uformpopupicklist.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <map>

namespace {

using kvtest::LocalHttpServer;
using kvtest::RecordedRequest;
using kvtest::ScriptedReply;

constexpr int kMarketFeed = 0; // modules load in file-name order
constexpr int kSiteMap = 1;
// Upper case matters: the plug-ins' handlers compare the id exactly, as the lower-case row in
// NothingSent shows.
const QString kAction = QStringLiteral("71AB72DB-E64B-4C2F-8B89-BBB3F0C7462D");

// A site profile as the tests describe it. The keys are written after the address as further
// settings; an empty address makes a profile that cannot be run.
struct Profile {
    QString title;
    QString address;
    std::map<QString, QString> keys = {};
};

// The fields of a multipart request in the order sent.
QList<QPair<QString, QString>> Fields(const RecordedRequest& request)
{
    // Matches a part whose name is followed directly by the blank line, then takes the value
    // lazily up to the next line break with "--", where the boundary begins. The dot also matches
    // line breaks, so a value may span several lines, but one that itself contains a line starting
    // with "--" would be cut there.
    static const QRegularExpression part(QStringLiteral("name=\"([^\"]*)\"\\r\\n\\r\\n(.*?)\\r\\n--"),
                                         QRegularExpression::DotMatchesEverythingOption);
    QList<QPair<QString, QString>> fields;
    const QString body = QString::fromUtf8(request.body);
    for (auto it = part.globalMatch(body); it.hasNext();) {
        const auto m = it.next();
        fields.append({m.captured(1), m.captured(2)});
    }
    return fields;
}

QString Field(const RecordedRequest& request, const QString& name)
{
    for (const auto& [key, value] : Fields(request))
        if (key == name)
            return value;
    return QStringLiteral("<none>");
}

// "genProducts 1000 1000" for a page, the method alone otherwise.
QString Call(const RecordedRequest& request)
{
    // For a page the offset and limit are added, which lets a whole run be compared as a list of
    // short texts such as "genProducts 1000 1000".
    QString text = Field(request, "method_name");
    if (text == "genProducts")
        text += " " + Field(request, "data_start") + " " + Field(request, "data_limit");
    return text;
}

// Fixture with both shipped modules loaded from copies and a local server in the shop's place. A
// test stores profiles, switches plug-ins on with SetOption, scripts the shop's answers and starts
// a run; what happened is then read from the server's requests and from the collected log. Through
// onLog a test can step in while a run is still going on.
class SiteGenerateTest : public kvtest::PluginHostTest {
protected:
    void SetUp() override
    {
        PluginHostTest::SetUp();
        // The data module answers the site-profile constant from the program's settings store.
        kv::AppConst().Connection = kv::AppConnection;
        // The modules load in file-name order, so these names are what gives the feed index 0 and
        // the site map index 1.
        marketfeed = PluginsDir() + "/marketfeed.kvp10";
        sitemapgen = PluginsDir() + "/sitemapgen.kvp10";
        ASSERT_TRUE(QFile::copy(QStringLiteral(KOVREL_MARKETFEED_PLUGIN), marketfeed));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KOVREL_SITEMAPGEN_PLUGIN), sitemapgen));
        Load();
        ASSERT_EQ(kv::Plugins().Count(), 2);
        submenu = kv::InstallSitePluginMenu(serviceMenu, kv::AppConnection);
        // The text is collected before the hook runs, so a hook that ends the run does not lose
        // the line that set it off.
        kv::AppLog().SetHandler([this](const QString& text, int, int) {
            logged << text;
            if (onLog)
                onLog(text);
        });
    }
    void TearDown() override
    {
        // The hook is cleared before the base class takes things down, because a line logged
        // during that must not call a lambda belonging to a test that has ended.
        onLog = nullptr;
        PluginHostTest::TearDown();
        // The constants object outlives the test, so it must not go on pointing to this test's
        // connection.
        kv::AppConst().Connection = nullptr;
    }

    void StoreProfiles(const QList<Profile>& profiles)
    {
        kv::TProfileXML xml;
        for (const Profile& p : profiles) {
            // SetValue writes into the current profile, so the new one has to be made current
            // before its address and keys are set. AddProfile's result less one is its index.
            xml.CurrentIndex = xml.AddProfile(p.title, 0) - 1;
            xml.SetValue("http-addr", p.address);
            for (const auto& [key, value] : p.keys)
                xml.SetValue(key, value);
        }
        // The store takes the text as it was last read together with the new one. It is read
        // afresh at each call because a test may store its profiles more than once.
        kv::TConstShown shown = kv::TAppConst(kv::AppConnection).ReadShownBlob(kv::kcSiteProfiles);
        kv::StoreSiteProfiles(kv::AppConnection, xml, shown);
    }
    // The Service menu opened and closed again, as the user looks into it.
    void OpenServiceMenu()
    {
        serviceMenu->popup(QPoint(0, 0));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(serviceMenu));
        serviceMenu->hide();
    }
    // One shop site profile on the local server (with a "/" after the address, which the
    // plug-in must not double).
    void StoreSite(std::map<QString, QString> keys = {})
    {
        // The second profile has no address, so there is also a profile that cannot be run beside
        // the working one.
        StoreProfiles({{"Магазин", server->url("/"), keys}, {"Без адреса", ""}});
    }

    QString Option(int plugin, const QString& name)
    {
        kv::TPlugin* p = kv::Plugins().GetPlugin(plugin);
        const kv::KvGUID id = p->GetPluginID();
        // The fallback tells an option that was never stored from one stored as an empty text.
        kv::TKvText result({}), key(name), fallback(QStringLiteral("<none>"));
        p->GetOption(result.Address(), &id, key, fallback);
        return result.Text();
    }
    void SetOption(int plugin, const QString& name, const QString& value)
    {
        // Written through the plug-in's own option service, so the value is stored just as if the
        // plug-in had saved it.
        kv::TPlugin* p = kv::Plugins().GetPlugin(plugin);
        const kv::KvGUID id = p->GetPluginID();
        kv::TKvText key(name), text(value);
        p->SetOption(&id, key, text);
    }

    QStringList Calls() const
    {
        QStringList calls;
        for (const RecordedRequest& r : server->requests())
            calls << Call(r);
        return calls;
    }
    static kv::TfPluginRunProgress* ProgressWindow()
    {
        // Hidden windows are passed over, so outside a run the result is null even if a finished
        // window still exists.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<kv::TfPluginRunProgress*>(w); window && window->isVisible())
                return window;
        return nullptr;
    }
    static void Shot(QWidget* widget, const QString& name)
    {
        const QString dir = QStringLiteral(KOVREL_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        EXPECT_TRUE(widget->grab().save(dir + "/" + name));
    }
    // A shop that announces `total` records and answers every page; `failPage` (a data_start)
    // answers 500.
    void Shop(const QByteArray& header, int headerStatus = 200, const QString& failPage = {})
    {
        // Everything is captured by value, because the handler is called long after Shop has
        // returned and its arguments are gone.
        server->setHandler([=](const RecordedRequest& r) {
            const QString method = Field(r, "method_name");
            if (method == "genHeader")
                return headerStatus == 200 ? ScriptedReply::Ok(header, "text/plain")
                                           : ScriptedReply::Status(headerStatus, "Error");
            // Without failPage the text is empty and equals no data_start that a page sends, so
            // all pages succeed. With "1000" it is the second page of 1000 records that fails.
            if (method == "genProducts" && Field(r, "data_start") == failPage)
                return ScriptedReply::Status(500, "Error");
            return ScriptedReply::Ok("ok", "text/plain");
        });
    }

    // Held by pointer so that a test can put a fresh server with no recorded requests in its
    // place. The address may change with it, so the profiles have to be stored again afterwards.
    std::unique_ptr<LocalHttpServer> server = std::make_unique<LocalHttpServer>();
    QString marketfeed, sitemapgen;
    QMenu* submenu = nullptr;
    // Called for each logged line from inside the run, which lets a test press a button or unload
    // the plug-ins at an exact point.
    std::function<void(const QString&)> onLog;
};

TEST_F(SiteGenerateTest, IdentityOfBothModules)
{
    struct Case {
        int index;
        const char* id;
        const char* name;
    } cases[] = {
        {kMarketFeed, "{19E919E7-AB6C-4518-9CAC-CB1D2198A980}", "YandexMarket - подключаемый модуль"},
        {kSiteMap, "{86C34D9C-63FE-4C9E-B736-26D0805C4705}", "Модуль для генерации файла sitemap.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::TPlugin* p = kv::Plugins().GetPlugin(c.index);
        EXPECT_EQ(kv::GUIDToBracedText(p->GetPluginID()), c.id);
        EXPECT_EQ(p->GetPluginName(), c.name);
        EXPECT_EQ(p->GetPluginVersion(), "1.0");
        EXPECT_EQ(p->GetPluginKind(), "cms");
        EXPECT_EQ(p->GetPluginAuthor(), "kovrel10");
        EXPECT_TRUE(p->HasSettings());
        // Both modules register one action under the same id; that shared id is how a single menu
        // item reaches the two of them.
        ASSERT_EQ(p->GetGlobalActions().size(), 1u);
        EXPECT_EQ(p->GetGlobalActions()[0]->ActionID, kAction);
    }
    EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
}

TEST_F(SiteGenerateTest, SettingsPagesStoreTheirOptionsPerProfile)
{
    kvtest::IconSetImages icons;
    auto exec = [](const QString& sql) {
        auto query = kv::CreateNativeQuery(kv::AppConnection);
        query->SetSQL(sql);
        query->ExecSQL();
    };
    // The marks refer to the variants, so they are removed first. The single variant put in
    // afterwards makes the picker's list predictable.
    exec("DELETE FROM TCV_DIRECTORIES");
    exec("DELETE FROM TCATALOGVARIANT");
    exec("INSERT INTO TCATALOGVARIANT (FID, FNAME) VALUES (5, 'Розница')");
    struct Case {
        int index;
        const char* window;
        int width;
        const char* screenshot;
    } cases[] = {
        {kMarketFeed, "fYandexMarketParams", 350, "marketfeed_params.png"},
        {kSiteMap, "fSiteMapParams", 300, "sitemapgen_params.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        kv::TPlugin* plugin = kv::Plugins().GetPlugin(c.index);
        // The feed alone works with a catalog variant; the site map's page must have neither the
        // picker nor its label.
        const bool withVariant = c.index == kMarketFeed;
        // What the page shows and does for one profile; runs inside the page's modal loop.
        auto onPage = [&](const QString& profile, bool first) {
            // ShowSettings does not return while the page is open, so the page can be reached only
            // from inside its loop, as the active modal window.
            QWidget* window = QApplication::activeModalWidget();
            ASSERT_TRUE(window);
            // Closed however the checks end, so the page's loop returns.
            const std::unique_ptr<QWidget, void (*)(QWidget*)> closer(window, [](QWidget* w) { w->close(); });
            EXPECT_EQ(window->objectName(), c.window);
            EXPECT_EQ(window->width(), c.width);
            auto* check = window->findChild<kv::TkvpCheckBox*>();
            ASSERT_TRUE(check);
            EXPECT_EQ(check->text(), "Выполнять выгрузку данных");
            EXPECT_FALSE(check->isChecked()); // nothing stored for the profile yet
            auto* picker = window->findChild<kv::TkvpSelectCatalogVariant*>();
            EXPECT_EQ(picker != nullptr, withVariant);
            EXPECT_EQ(window->findChild<kv::TkvpLabel*>() != nullptr, withVariant);
            if (picker) {
                EXPECT_EQ(picker->ItemValue(), "-1");
            }
            check->click();
            // The option is stored by the click itself, with no confirming button on the way,
            // under its name plus the profile's index.
            EXPECT_EQ(Option(c.index, "execute_" + profile), "1");
            if (first) {
                if (picker) {
                    QTest::mouseClick(picker->Button(), Qt::LeftButton);
                    ASSERT_TRUE(picker->Popup() && picker->Popup()->isVisible());
                    // With one variant in the table, two steps down and Enter choose it, and its
                    // id 5 is stored rather than its name.
                    QTest::keyClick(picker->Edit(), Qt::Key_Down);
                    QTest::keyClick(picker->Edit(), Qt::Key_Down);
                    QTest::keyClick(picker->Edit(), Qt::Key_Return);
                    EXPECT_EQ(Option(c.index, "variantcatalog_" + profile), "5");
                }
                // Lets the popup disappear and the page repaint before the picture is taken.
                kvtest::ProcessEvents();
                Shot(window, c.screenshot);
            } else {
                // On and off again leaves a stored "0", which is not the same as an option that
                // was never stored.
                check->click();
                EXPECT_EQ(Option(c.index, "execute_" + profile), "0");
            }
        };
        for (const QString profile : {"0", "1"}) {
            SCOPED_TRACE(profile.toStdString());
            // The timer fires inside the page's own loop. Capturing by reference holds because
            // ShowSettings returns only after the page has closed, while these locals still exist.
            QTimer::singleShot(0, [&] { onPage(profile, profile == "0"); });
            plugin->ShowSettings(profile, {});
            kvtest::ProcessEvents();
        }
        // Each profile keeps its own options.
        EXPECT_EQ(Option(c.index, "execute_0"), "1");
        EXPECT_EQ(Option(c.index, "execute_1"), "0");
        EXPECT_EQ(Option(c.index, "variantcatalog_0"), withVariant ? "5" : "<none>");
        // The second pass did not touch the picker, so nothing may be stored for it: the first
        // profile's choice must not spill over.
        EXPECT_EQ(Option(c.index, "variantcatalog_1"), "<none>");
    }
    EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
}

// An option the settings page showed is not written over another program's change of it, nor
// made again once another program deleted it: the user is told in words naming the option, and
// the page keeps the choice.
TEST_F(SiteGenerateTest, SettingsPageRefusesAnOptionAnotherProgramChangedOrDeleted)
{
    kvtest::IconSetImages icons;
    for (const char* sql : {"DELETE FROM TCV_DIRECTORIES", "DELETE FROM TCATALOGVARIANT",
                            "INSERT INTO TCATALOGVARIANT (FID, FNAME) VALUES (5, 'Розница')"})
        kvtest::SqlExec(folder().database(), sql);
    // Stored before the page opens, so the page shows the option as set and the later deletion
    // contradicts what the user sees.
    SetOption(kMarketFeed, "execute_0", "1");
    kv::TPlugin* plugin = kv::Plugins().GetPlugin(kMarketFeed);
    const QString guid = kv::GUIDToPlainText(plugin->GetPluginID());
    // The common tail of the statements below; each puts its verb in front and the quoted option
    // name behind.
    const QString row = QStringLiteral(" from TCONSTPLUGIN where FGUID = char_to_uuid('%1') and FOPTIONNAME = ").arg(guid);
    QStringList said;
    auto onPage = [&] {
        QWidget* window = QApplication::activeModalWidget();
        ASSERT_TRUE(window);
        const std::unique_ptr<QWidget, void (*)(QWidget*)> closer(window, [](QWidget* w) { w->close(); });
        auto* check = window->findChild<kv::TkvpCheckBox*>();
        auto* picker = window->findChild<kv::TkvpSelectCatalogVariant*>();
        ASSERT_TRUE(check && picker);
        EXPECT_TRUE(check->isChecked());
        // Another program chooses a variant, and deletes the option of the check, while the page is open.
        kvtest::SqlExec(folder().database(), "INSERT INTO TCONSTPLUGIN (FGUID, FOPTIONNAME, FOPTIONVALUE, FENC) VALUES "
                                             "(char_to_uuid('" + guid + "'), 'variantcatalog_0', '7', 0)");
        kvtest::SqlExec(folder().database(), "delete" + row + "'execute_0'");
        {
            // Prepared before the click that brings up the message. Each refusal gets its own
            // answer object in its own block, so the two texts cannot mix.
            kvtest::DialogAnswer answer("aOK");
            QTest::mouseClick(picker->Button(), Qt::LeftButton);
            ASSERT_TRUE(picker->Popup() && picker->Popup()->isVisible());
            QTest::keyClick(picker->Edit(), Qt::Key_Down);
            QTest::keyClick(picker->Edit(), Qt::Key_Down);
            QTest::keyClick(picker->Edit(), Qt::Key_Return);
            ASSERT_TRUE(QTest::qWaitFor([&] { return answer.shown; }));
            said << answer.text;
        }
        {
            kvtest::DialogAnswer answer("aOK");
            answer.screenshot = QStringLiteral(KOVREL_BINARY_DIR "/screenshots/marketfeed_option_refused.png");
            // The box was checked, so this click tries to store "0" into a row that has just been
            // deleted.
            check->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return answer.shown; }));
            said << answer.text;
        }
        EXPECT_FALSE(check->isChecked()) << "the choice stays on the page";
    };
    QTimer::singleShot(0, onPage);
    plugin->ShowSettings("0", {});
    kvtest::ProcessEvents();
    // Two refusals are expected, and the checks below index the list, so a missing one has to stop
    // the test here.
    ASSERT_EQ(said.size(), 2) << said.join("\n").toStdString();
    // Each option is named by the words the page shows for it, never by its stored name.
    EXPECT_TRUE(said[0].contains("«Вариант каталога»") && said[0].contains("другим пользователем")) << said[0].toStdString();
    EXPECT_TRUE(said[1].contains("«Выполнять выгрузку данных»") && said[1].contains("удалена")) << said[1].toStdString();
    // The stored names end in the profile's index, so a "_0" in a message would mean that the
    // internal name had reached the user.
    for (const QString& text : said)
        EXPECT_FALSE(text.contains("_0")) << text.toStdString();
    // The other program's 7 stands against the page's 5, and the deleted row below has not come
    // back.
    EXPECT_EQ(kvtest::SqlRows(folder().database(), "select FOPTIONVALUE" + row + "'variantcatalog_0'").at(0).at(0), "7");
    EXPECT_TRUE(kvtest::SqlRows(folder().database(), "select 1" + row + "'execute_0'").empty());
    EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
}

// The close event carries the feed page's name while the site map's page is open, so the page has
// to ignore it. That it is still alive and connected is shown by a click that is stored
// afterwards.
TEST_F(SiteGenerateTest, PageClosedByTheHostOnlyForItsOwnName)
{
    kv::TPlugin* plugin = kv::Plugins().GetPlugin(kSiteMap);
    QTimer::singleShot(0, [&] {
        QWidget* window = QApplication::activeModalWidget();
        ASSERT_TRUE(window);
        const std::unique_ptr<QWidget, void (*)(QWidget*)> closer(window, [](QWidget* w) { w->close(); });
        kv::TKvText event(QStringLiteral("ChildFormClose")), other(QStringLiteral("fYandexMarketParams"));
        plugin->Notify(nullptr, event, other);
        // still the page's: a click is stored
        auto* check = window->findChild<kv::TkvpCheckBox*>();
        ASSERT_TRUE(check);
        check->click();
        EXPECT_EQ(Option(kSiteMap, "execute_0"), "1");
    });
    plugin->ShowSettings("0", {});
    kvtest::ProcessEvents();
    EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
}

TEST_F(SiteGenerateTest, DisconnectTwiceThenUnload)
{
    kv::TPlugin* host = kv::Plugins().GetPlugin(kMarketFeed);
    kv::IPlugin* plugin = nullptr;
    // The interface comes back with a reference that the test has to release, and QueryInterface
    // below adds a second one.
    host->GetPlugin(&plugin, kMarketFeed);
    ASSERT_TRUE(plugin);
    void* out = nullptr;
    ASSERT_EQ(plugin->QueryInterface(&kv::IPluginDisconnect::IID, &out), kv::KV_S_OK);
    auto* disconnect = static_cast<kv::IPluginDisconnect*>(out);
    disconnect->Disconnect();
    // A repeated disconnect must do nothing harmful, since the plug-in can be told to disconnect
    // by more than one party.
    disconnect->Disconnect();
    disconnect->Release();
    // Both references are given back before the unload, because a Release after it would call into
    // a library that is no longer there.
    plugin->Release();
    // The host's own unload disconnects a third time.
    kv::Plugins().UnloadAll();
    // Checks the process itself, not the host's list: the library must really have left memory.
    EXPECT_FALSE(kvtest::LibraryMapped(marketfeed));
    EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
}

TEST_F(SiteGenerateTest, GenerationRequests)
{
    // 2500 records by 1000 give pages at 0, 1000 and 2000. The limit stays 1000 on the last page,
    // but the progress is capped at 2500 instead of 3000. An empty, zero or negative page size
    // falls back to 1000, so 1500 records take two pages. With a total of 0, or none in the
    // header, no page is asked for and the footer follows at once.
    struct Case {
        const char* name;
        int plugin;
        QByteArray header;
        std::map<QString, QString> keys;
        QStringList calls;
        QStringList progress; // texts in the log, in this order
        int headerStatus = 200;
        QString failPage = {};
    } cases[] = {
        {"2500 by 1000", kMarketFeed, "data_total=2500", {{"upload-record-count", "1000"}},
         {"genHeader", "genProducts 0 1000", "genProducts 1000 1000", "genProducts 2000 1000", "genFooter"},
         {"YandexMarket - подключаемый модуль", "data_total=2500", "ok", "Обработано 1000 из 2500", "ok",
          "Обработано 2000 из 2500", "ok", "Обработано 2500 из 2500", "ok"}},
        {"site map 2500 by 1000", kSiteMap, "data_total=2500", {{"upload-record-count", "1000"}},
         {"genHeader", "genProducts 0 1000", "genProducts 1000 1000", "genProducts 2000 1000", "genFooter"},
         {"SiteMap - подключаемый модуль", "data_total=2500", "ok", "Обработано 1000 из 2500", "ok",
          "Обработано 2000 из 2500", "ok", "Обработано 2500 из 2500", "ok"}},
        {"total 0", kMarketFeed, "data_total=0", {}, {"genHeader", "genFooter"}, {}},
        {"no total in a good header", kSiteMap, "status=ready", {}, {"genHeader", "genFooter"}, {}},
        {"total among other lines, capitals", kMarketFeed, "status=ok\r\nDATA_TOTAL=5\r\nversion=2", {},
         {"genHeader", "genProducts 0 1000", "genFooter"}, {"Обработано 5 из 5"}},
        {"empty page size", kMarketFeed, "data_total=1500", {{"upload-record-count", ""}},
         {"genHeader", "genProducts 0 1000", "genProducts 1000 1000", "genFooter"}, {}},
        {"page size 0", kSiteMap, "data_total=1500", {{"upload-record-count", "0"}},
         {"genHeader", "genProducts 0 1000", "genProducts 1000 1000", "genFooter"}, {}},
        {"negative page size", kSiteMap, "data_total=1500", {{"upload-record-count", "-5"}},
         {"genHeader", "genProducts 0 1000", "genProducts 1000 1000", "genFooter"}, {}},
        // a failed header or page still finishes the shop's file with the footer, then says so
        {"header 500", kMarketFeed, "", {}, {"genHeader", "genFooter"},
         {"Файл сформирован не полностью: запрос «genHeader» не выполнен"}, 500},
        {"second page fails", kMarketFeed, "data_total=2500", {{"upload-record-count", "1000"}},
         {"genHeader", "genProducts 0 1000", "genProducts 1000 1000", "genFooter"},
         {"Обработано 1000 из 2500", "Файл сформирован не полностью: запрос «genProducts» не выполнен"}, 200, "1000"},
        {"script path without a leading slash", kSiteMap, "data_total=0", {{"script-addr", "shop/update.php?x=1"}},
         {"genHeader", "genFooter"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case keeps the recorded calls apart; the profile is stored after
        // it because it needs the new server's address.
        server = std::make_unique<LocalHttpServer>();
        StoreSite(c.keys);
        SetOption(c.plugin, "execute_0", "1");
        // The two indices are 0 and 1, so 1 - plugin is the other module. It is switched off
        // explicitly because an earlier case may have switched it on.
        SetOption(1 - c.plugin, "execute_0", "0");
        SetOption(kMarketFeed, "variantcatalog_0", "12");
        Shop(c.header, c.headerStatus, c.failPage);
        logged.clear();
        kv::RunSitePluginAction(0);
        EXPECT_EQ(Calls(), c.calls) << logged.join(" / ").toStdString();
        // Each search starts behind the previous hit, so repeated texts such as "ok" have to occur
        // as often and in the order listed; other lines may lie between them. After a miss the
        // position stays, so one missing text does not fail all the later ones.
        qsizetype from = 0;
        for (const QString& text : c.progress) {
            const qsizetype at = logged.indexOf(text, from);
            EXPECT_GE(at, 0) << text.toStdString();
            from = at < 0 ? from : at + 1;
        }
        const QList<RecordedRequest> requests = server->requests();
        // The address ends in "/" and the key "shop/update.php?x=1" begins without one, and still
        // the target must have exactly one slash between them. Without the key the default script
        // is asked.
        const QString script = c.keys.count("script-addr") ? "/shop/update.php?x=1" : "/index.php?route=update/catalog";
        for (const RecordedRequest& r : requests) {
            EXPECT_EQ(QString::fromUtf8(r.target), script);
            QStringList names;
            for (const auto& field : Fields(r))
                names << field.first;
            // The lists are compared with their order: the common fields first, then the page's
            // offset and limit, and the feed's variant at the end.
            QStringList expected{"pass", "task", "extension_name", "method_name"};
            if (Field(r, "method_name") == "genProducts")
                expected << "data_start" << "data_limit";
            if (c.plugin == kMarketFeed)
                expected << "category_variant";
            EXPECT_EQ(names, expected);
            EXPECT_EQ(Field(r, "task"), "update_extension");
            EXPECT_EQ(Field(r, "extension_name"), c.plugin == kMarketFeed ? "yandexmarket" : "sitemap");
            if (c.plugin == kMarketFeed) {
                EXPECT_EQ(Field(r, "category_variant"), "12");
            }
        }
    }
    EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
}

TEST_F(SiteGenerateTest, NothingSent)
{
    StoreProfiles({{"Магазин", server->url("/"), {{"http-pass", "секрет"}}}, {"Второй", server->url("/")}});
    // The shop is ready to answer, so an empty request list means that nothing was sent, not that
    // nobody was there to receive it.
    Shop("data_total=0");
    // The order of the cases matters: stored options stay from one case to the next, so "options
    // missing" has to run before the others write theirs.
    struct Case {
        const char* name;
        QString marketfeedOption; // "execute_<param>"; empty: not stored
        QString sitemapOption;
        QString param;
        QString action = kAction;
        QString message = {};
    } cases[] = {
        {"options missing", "", "", "0"},
        {"options 0", "0", "0", "0"},
        {"action id in lower case", "1", "1", "0", kAction.toLower()},
        {"index past the list", "1", "1", "7", kAction, "Профиль сайта № 7 не найден"},
        {"index no number", "1", "1", "x", kAction, "Профиль сайта № x не найден"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.marketfeedOption.isEmpty())
            SetOption(kMarketFeed, "execute_" + c.param, c.marketfeedOption);
        if (!c.sitemapOption.isEmpty())
            SetOption(kSiteMap, "execute_" + c.param, c.sitemapOption);
        logged.clear();
        // Straight to the handlers, as registered: the host itself ignores the letter case.
        for (int i : {kMarketFeed, kSiteMap}) {
            // The handler is called without the host's run around it, so the test opens the run
            // scope itself.
            kv::TPluginRunScope run(kv::Plugins().GetPlugin(i));
            kv::TKvText id(c.action), param(c.param);
            kv::Plugins().GetPlugin(i)->GetGlobalActions()[0]->Handler->Execute(id, nullptr, param.Address(), 0);
        }
        EXPECT_TRUE(server->requests().isEmpty());
        if (!c.message.isEmpty()) {
            // One message from each of the two plug-ins. It repeats the parameter as it was given,
            // even when that is no number.
            EXPECT_EQ(logged.count(c.message), 2);
        }
    }
    EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
}

TEST_F(SiteGenerateTest, CancelAfterTheFirstPage)
{
    StoreSite({{"upload-record-count", "1000"}});
    SetOption(kMarketFeed, "execute_0", "1");
    // The site map is switched on as well, to show that cancelling ends the whole menu run and not
    // just the plug-in that was working.
    SetOption(kSiteMap, "execute_0", "1");
    Shop("data_total=2500");
    onLog = [this](const QString& text) {
        if (text != "Обработано 1000 из 2500")
            return;
        // The hook is called from inside the run, so the progress window must be visible at this
        // moment and already show the text just logged.
        kv::TfPluginRunProgress* window = ProgressWindow();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->Text(), text);
        Shot(window, "plugin_run_progress.png");
        window->btnCancel->click();
    };
    kv::RunSitePluginAction(0);
    // The feed stops after its first page; the site map, next in line, sends nothing.
    EXPECT_EQ(Calls(), QStringList({"genHeader", "genProducts 0 1000"}));
    EXPECT_FALSE(ProgressWindow());
    EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
}

TEST_F(SiteGenerateTest, CancelDuringASlowReply)
{
    StoreSite();
    SetOption(kSiteMap, "execute_0", "1");
    QElapsedTimer sinceCancel;
    // The handler captures the test's locals by reference, which holds because the run that calls
    // it ends within this test.
    server->setHandler([&](const RecordedRequest&) {
        // The user stops the run while the shop is still busy with the header: «Отмена» of the
        // window's wait for the site, which covers «Прервать» meanwhile.
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                // Queued, so the click is handled by the application's event loop during the wait
                // and the handler itself can return its delayed reply first.
                kv::TfPluginRunProgress* window = ProgressWindow();
                ASSERT_TRUE(window);
                auto* cancel = window->findChild<QPushButton*>("ButtonSiteCallCancel");
                ASSERT_TRUE(cancel);
                // While a request is pending the run's own button is disabled and the wait's
                // button takes its place, so the click has to go to that one.
                EXPECT_FALSE(window->btnCancel->isEnabled());
                sinceCancel.start();
                cancel->click();
            },
            Qt::QueuedConnection);
        ScriptedReply reply = ScriptedReply::Ok("data_total=2500", "text/plain");
        reply.delayMs = 5000;
        return reply;
    });
    // Set up before the run, since the message about the stopped request appears before
    // RunSitePluginAction returns.
    kvtest::DialogAnswer told("aOK");
    kv::RunSitePluginAction(0);
    ASSERT_TRUE(sinceCancel.isValid());
    // The aborted request ends the run long before the shop would have answered.
    EXPECT_LT(sinceCancel.elapsed(), 1000);
    // No footer here, unlike after a header that failed with status 500: a stop by the user ends
    // the exchange at once.
    EXPECT_EQ(Calls(), QStringList({"genHeader"}));
    EXPECT_TRUE(told.shown);
    EXPECT_TRUE(told.text.startsWith("Запрос к сайту http://127.0.0.1:")) << told.text.toStdString();
}

TEST_F(SiteGenerateTest, UnloadedDuringARun)
{
    StoreSite({{"upload-record-count", "1000"}});
    SetOption(kMarketFeed, "execute_0", "1");
    Shop("data_total=2500");
    onLog = [](const QString& text) {
        // What closing the main window does.
        if (text == "Обработано 1000 из 2500")
            kv::Plugins().UnloadAll();
    };
    kv::RunSitePluginAction(0);
    // The unload stops the run as a cancel does: neither the second page nor the footer is sent,
    // and the site map does not get its turn.
    EXPECT_EQ(Calls(), QStringList({"genHeader", "genProducts 0 1000"}));
    EXPECT_EQ(kv::Plugins().Count(), 0);
    EXPECT_FALSE(kvtest::LibraryMapped(marketfeed));
    EXPECT_FALSE(kvtest::LibraryMapped(sitemapgen));
}

TEST_F(SiteGenerateTest, ServiceMenuRunsBothPluginsWhereTheyAreOn)
{
    // No profile yet: the submenu has nothing to run, and is greyed rather than opening empty.
    ASSERT_TRUE(submenu);
    EXPECT_TRUE(submenu->menuAction()->isVisible());
    EXPECT_FALSE(submenu->menuAction()->isEnabled());
    EXPECT_TRUE(submenu->actions().isEmpty());

    // Profiles stored: the submenu holds their items before it is ever opened.
    StoreProfiles({{"Магазин", server->url()}, {"Склад", ""}, {"Витрина", server->url()}});
    SetOption(kMarketFeed, "execute_0", "1");
    SetOption(kSiteMap, "execute_0", "1");
    // Profile 2 is switched on for the site map alone, so its menu item must reach just one of the
    // two plug-ins.
    SetOption(kSiteMap, "execute_2", "1");
    Shop("data_total=0");
    EXPECT_TRUE(submenu->menuAction()->isEnabled());
    EXPECT_EQ(submenu->title(), "Подключаемые модули");
    const QList<QAction*> items = submenu->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "Выполнить для профиля «Магазин»");
    EXPECT_EQ(items[1]->text(), "Выполнить для профиля «Склад»");
    EXPECT_TRUE(items[0]->isEnabled());
    // «Склад» has no address to send to, so its item is listed but cannot be chosen. That keeps an
    // item's position equal to its profile's index.
    EXPECT_FALSE(items[1]->isEnabled());
    EXPECT_TRUE(items[2]->isEnabled());

    // Reads the server member at each call, so the same lambda also serves the new server put in
    // below.
    auto extensions = [this] {
        QStringList names;
        for (const RecordedRequest& r : server->requests())
            names << Field(r, "extension_name") + " " + Field(r, "method_name");
        return names;
    };
    items[0]->trigger();
    EXPECT_EQ(extensions(), QStringList({"yandexmarket genHeader", "yandexmarket genFooter", "sitemap genHeader",
                                         "sitemap genFooter"}));
    server = std::make_unique<LocalHttpServer>();
    Shop("data_total=0");
    StoreProfiles({{"Магазин", server->url()}, {"Склад", ""}, {"Витрина", server->url()}});
    // The items are asked for again instead of reusing the earlier list, as storing the profiles
    // may have rebuilt the submenu.
    submenu->actions()[2]->trigger();
    EXPECT_EQ(extensions(), QStringList({"sitemap genHeader", "sitemap genFooter"}));

    // A profile deleted: its item goes at once.
    kv::TProfileXML stored;
    kv::TConstShown storedText;
    // The deletion takes the profiles together with the text they were read from, so both come
    // from the same load.
    kv::LoadSiteProfiles(kv::AppConnection, stored, &storedText);
    kv::DeleteSiteProfile(kv::AppConnection, stored, 1, storedText);
    // Checked without opening the menu. With the middle profile gone, «Витрина» moves from
    // position 2 to 1.
    ASSERT_EQ(submenu->actions().size(), 2);
    EXPECT_EQ(submenu->actions()[1]->text(), "Выполнить для профиля «Витрина»");

    // Without a plug-in that has the action the submenu is not offered.
    kv::Plugins().UnloadAll();
    OpenServiceMenu();
    EXPECT_FALSE(submenu->menuAction()->isVisible());
    EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
}

// A plug-in disconnected by the host frees its action handler: a later run from the Service
// menu reaches the other plug-in only, and once neither has the action it is not offered.
TEST_F(SiteGenerateTest, ADisconnectedPluginIsNoLongerRunFromTheServiceMenu)
{
    StoreProfiles({{"Магазин", server->url()}});
    SetOption(kMarketFeed, "execute_0", "1");
    SetOption(kSiteMap, "execute_0", "1");
    Shop("data_total=0");
    kv::Plugins().GetPlugin(kMarketFeed)->Disconnect();
    QList<QPair<QString, kv::TGlobalEvent*>> found;
    // The disconnected feed's action must be gone from the search itself, so that no run can reach
    // a freed handler.
    ASSERT_TRUE(kv::Plugins().FindGlobalActions(kAction, found));
    EXPECT_EQ(found.size(), 1);
    OpenServiceMenu();
    ASSERT_TRUE(submenu->menuAction()->isVisible());
    ASSERT_EQ(submenu->actions().size(), 1);
    submenu->actions()[0]->trigger();
    QStringList extensions;
    for (const RecordedRequest& r : server->requests())
        extensions << Field(r, "extension_name") + " " + Field(r, "method_name");
    // The feed's option is still "1", so its absence here comes from the disconnect and not from
    // its settings.
    EXPECT_EQ(extensions, QStringList({"sitemap genHeader", "sitemap genFooter"}));

    // The index is still valid: a disconnected plug-in keeps its place in the host's list, unlike
    // an unloaded one.
    kv::Plugins().GetPlugin(kSiteMap)->Disconnect();
    OpenServiceMenu();
    EXPECT_FALSE(submenu->menuAction()->isVisible());
    EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
}

} // namespace
