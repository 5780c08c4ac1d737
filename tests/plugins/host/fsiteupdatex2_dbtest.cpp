// The site profiles window on the offscreen platform: profiles added, switched and deleted,
// the plug-in options of later profiles moved down with them, an unreadable list left alone,
// the address dialog and the upload buttons; pictures of the window and the dialog.

#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "catalog/window/uframecategory.h"
#include "controls/udialoghtml.h"
#include "controls/ukvpanelswitcher.h"
#include "grid/uvtgrid.h"
#include "plugins/host/exchange/fsiteupdateaddr.h"
#include "plugins/host/exchange/fsiteupdatex2.h"
#include "plugins/host/exchange/siteprofiles.h"
#include "tests/plugins/host/pluginhostfixture.h"
#include "tests/support/dialoganswer.h"
#include "tests/support/tempdb.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

namespace {

using kvtest::PluginHostTest;

class SiteProfilesWindowTest : public PluginHostTest {
protected:
    void SetUp() override
    {
        PluginHostTest::SetUp();
        kv::AppUser().SetConnection(kv::AppConnection);
        kv::AppUser().SetUserType(0);
    }
    void TearDown() override
    {
        delete window;
        kv::SetSiteUploadStarter(nullptr);
        kv::AppUser().SetConnection(nullptr);
        PluginHostTest::TearDown();
    }
    void Exec(const QString& sql) { kvtest::SqlExec(folder().database(), sql); }
    QStringList Column(const QString& sql)
    {
        QStringList values;
        for (const QStringList& row : kvtest::SqlRows(folder().database(), sql))
            values << row.value(0);
        return values;
    }
    QString Key700() { return kv::TAppConst(kv::AppConnection).ReadBlob(kv::kcSiteProfiles); }
    void StoreProfiles(const QStringList& addresses)
    {
        kv::TProfileXML xml;
        for (const QString& addr : addresses) {
            xml.CurrentIndex = xml.AddProfile("Сайт " + addr, 0) - 1;
            xml.SetValue("http-addr", addr);
        }
        kv::TAppConst(kv::AppConnection).WriteBlob(kv::kcSiteProfiles, xml.SaveToText(), true);
    }
    kv::TfSiteUpdateX2* Open()
    {
        window = new kv::TfSiteUpdateX2(nullptr, kv::AppConnection);
        window->resize(980, 640);
        window->show();
        kvtest::ProcessEvents();
        return window;
    }
    void Select(int profile, int page = -1)
    {
        QTreeWidgetItem* node = window->vstProfiles->topLevelItem(profile);
        window->vstProfiles->setCurrentItem(page < 0 ? node : node->child(page));
    }
    QCheckBox* Flag(const char* name) { return window->findChild<QCheckBox*>(name); }
    static void Shot(QWidget* widget, const QString& name)
    {
        const QString dir = QStringLiteral(KOVREL_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        EXPECT_TRUE(widget->grab().save(dir + "/" + name));
    }

    kv::TfSiteUpdateX2* window = nullptr;
};

TEST_F(SiteProfilesWindowTest, AddSwitchAndDeleteKeepEditsAndMoveOptions)
{
    StoreProfiles({"http://a.example", "http://b.example", "http://c.example"});
    for (const char* option : {"execute_0", "execute_1", "execute_2", "other"})
        Exec(QStringLiteral("insert into TCONSTPLUGIN (FGUID, FOPTIONNAME, FOPTIONVALUE) values "
                            "(CHAR_TO_UUID('6B1F0D3A-8C2E-4F51-9A7D-2E4C5B6A7D01'), '%1', 'v')")
                 .arg(option));
    Exec("insert into tdirectories (fid, fparent, fname) values (10, 0, 'Чай')");
    Exec("insert into tdirectories (fid, fparent, fname) values (11, 10, 'Зелёный')");
    Exec("insert into tdirectories (fid, fparent, fname) values (12, 10, 'Чёрный')");
    Open();
    ASSERT_EQ(window->vstProfiles->topLevelItemCount(), 3);
    EXPECT_EQ(window->vstProfiles->topLevelItem(0)->childCount(), 8);
    EXPECT_EQ(window->CurrentProfile(), 0);
    EXPECT_EQ(window->EditHttpAddr->text(), "http://a.example");

    // An edit of the first profile survives a switch to the second and back.
    Flag("cbDownloadClients")->setChecked(true);
    window->CategoryTree->Model()->setData(window->CategoryTree->FindNodeByID(11), Qt::Checked, Qt::CheckStateRole);
    Select(1, 4);
    EXPECT_EQ(window->KVPanelSwitcher->ActivePanel()->objectName(), "pProfTree");
    EXPECT_FALSE(Flag("cbDownloadClients")->isChecked());
    Select(0);
    EXPECT_TRUE(Flag("cbDownloadClients")->isChecked());
    window->Profiles().CurrentIndex = 0;
    EXPECT_EQ(window->Profiles().GetValue("category-list", ""), "^10,11");
    EXPECT_EQ(window->CategoryTree->Model()->data(window->CategoryTree->FindNodeByID(11), Qt::CheckStateRole),
              Qt::Checked);

    // A new profile: every attribute marked, the defaults shown.
    window->AddProfile("Новый", 0);
    EXPECT_EQ(window->CurrentProfile(), 3);
    ASSERT_GT(window->AttrGrid->RowCount(), 0);
    for (int i = 0; i < window->AttrGrid->RowCount(); ++i)
        EXPECT_EQ(window->AttrGrid->GetCheckState(window->AttrGrid->RowAt(i)), Qt::Checked);
    EXPECT_TRUE(Flag("cbDownloadOrders")->isChecked());
    EXPECT_FALSE(Flag("cbDownloadClients")->isChecked());

    // Deleting the second profile is stored at once, with the options of the later ones.
    Select(1);
    Flag("cbDownloadClients")->setChecked(true);
    kvtest::DialogAnswer answer("aYes");
    window->aDel->trigger();
    EXPECT_EQ(answer.text, "Вы действительно хотите <b>удалить</b> профиль «Сайт http://b.example»?");
    EXPECT_EQ(Column("select FOPTIONNAME from TCONSTPLUGIN order by FOPTIONNAME"),
              QStringList({"execute_0", "execute_1", "other"}));
    EXPECT_EQ(Column("select cast(FOPTIONVALUE as varchar(10)) from TCONSTPLUGIN where FOPTIONNAME='execute_1'"),
              QStringList({"v"}));
    kv::TProfileXML stored;
    stored.LoadFromText(Key700());
    EXPECT_EQ(stored.Count(), 3);
    EXPECT_EQ(window->vstProfiles->topLevelItemCount(), 3);
    EXPECT_EQ(window->CurrentProfile(), 1);
    EXPECT_EQ(window->EditHttpAddr->text(), "http://c.example");

    // Closing writes every profile with its keys; the deleted one's edit is gone.
    ASSERT_TRUE(window->close());
    delete window;
    window = nullptr;
    stored.LoadFromText(Key700());
    ASSERT_EQ(stored.Count(), 3);
    const QStringList titles = {"Сайт http://a.example", "Сайт http://c.example", "Новый"};
    const QStringList clients = {"1", "0", "0"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        stored.CurrentIndex = i;
        EXPECT_EQ(stored.GetValue("title", "", true), titles[i]);
        EXPECT_EQ(stored.GetValue("download-clients", "?"), clients[i]);
        EXPECT_EQ(stored.GetValue("upload-record-count", "?"), "1000");
        EXPECT_EQ(stored.GetValue("script-addr", "absent"), "absent");
    }
    stored.CurrentIndex = 2;
    EXPECT_FALSE(stored.GetValue("attr-list", "").isEmpty());
}

TEST_F(SiteProfilesWindowTest, UnreadableProfilesAreReportedAndNeverWritten)
{
    kv::TAppConst(kv::AppConnection).WriteBlob(kv::kcSiteProfiles, "<ProfilesList><ProfItem", true);
    kvtest::DialogAnswer answer("aOK");
    Open();
    EXPECT_TRUE(answer.text.startsWith("Не удалось прочитать профили сайтов: ")) << answer.text.toStdString();
    EXPECT_FALSE(window->PPROFPANELS->isVisible());
    EXPECT_FALSE(window->aDel->isEnabled());
    window->close();
    delete window;
    window = nullptr;
    EXPECT_EQ(Key700(), "<ProfilesList><ProfItem");
}

TEST_F(SiteProfilesWindowTest, AddressDialogStoresBothTextsAndUploadChecksTheAddress)
{
    StoreProfiles({""});
    Open();
    EXPECT_FALSE(window->sBitBtn1->isVisible());
    EXPECT_FALSE(window->sBitBtn2->isVisible());
    delete window;

    std::vector<int> started;
    kv::SetSiteUploadStarter([&](kv::TNativeConnection*, int index, bool stockOnly) -> kv::TThreadCommand* {
        started.push_back(index * 10 + (stockOnly ? 1 : 0));
        return nullptr;
    });
    Open();
    EXPECT_TRUE(window->sBitBtn1->isVisible());
    {
        kvtest::DialogAnswer error("aOK");
        window->aUpdate->trigger();
        EXPECT_EQ(error.text, "Не задан <b>http адрес</b> сайта!");
    }
    EXPECT_TRUE(started.empty());

    bool seen = false;
    QTimer::singleShot(20, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<kv::TfSiteUpdateAddr*>(w); d && d->isVisible()) {
                seen = true;
                EXPECT_EQ(d->ePassword->echoMode(), QLineEdit::Password);
                d->aeSite->setText("https://магазин.example/");
                d->ePassword->setText("код-1");
                kvtest::ProcessEvents();
                Shot(d, "siteaddr.png");
                d->aOK->trigger();
            }
    });
    window->EditHttpAddrButton->click();
    EXPECT_TRUE(seen);
    EXPECT_EQ(window->EditHttpAddr->text(), "https://магазин.example/");
    window->aUpdateStock->trigger();
    EXPECT_EQ(started, std::vector<int>({1}));
    EXPECT_TRUE(window->PPROGRESS->isVisible());
    kv::TProfileXML stored;
    stored.LoadFromText(Key700());
    stored.CurrentIndex = 0;
    EXPECT_EQ(stored.GetValue("http-pass", ""), "код-1");
    window->aUploadBack->trigger();
    EXPECT_TRUE(window->PPROFPANELS->isVisible());
}

// A dialog with a settings name is shown again where the user left it.
TEST_F(SiteProfilesWindowTest, AddressDialogOpensWhereItWasClosed)
{
    StoreProfiles({"http://a.example"});
    Open();
    auto answer = [](std::function<void(kv::TfSiteUpdateAddr*)> act) {
        QTimer::singleShot(20, [act] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<kv::TfSiteUpdateAddr*>(w); d && d->isVisible())
                    act(d);
        });
    };
    answer([](kv::TfSiteUpdateAddr* d) {
        d->move(137, 91);
        d->aCancel->trigger();
    });
    window->EditHttpAddrButton->click();
    EXPECT_EQ(kv::ConfigReadInteger("windows/fSiteUpdateAddr/Left", -1), 137);
    QPoint shownAt;
    answer([&shownAt](kv::TfSiteUpdateAddr* d) {
        shownAt = d->pos();
        d->aCancel->trigger();
    });
    window->EditHttpAddrButton->click();
    EXPECT_EQ(shownAt, QPoint(137, 91));
}

TEST_F(SiteProfilesWindowTest, AttributeGridShowsEditsAndStoresTheProfileLists)
{
    using kv::TfSiteUpdateX2;
    StoreProfiles({"http://a.example"});
    Open();
    Select(0, 5);
    TVTGrid* grid = window->AttrGrid;
    ASSERT_TRUE(grid->DataLoaded());
    ASSERT_GE(grid->RowCount(), 2);
    EXPECT_NE(window->findChild<QWidget*>("FilterPaneleshopattrlistsettings"), nullptr);
    auto value = [grid](int row, const char* field) {
        return grid->RowAt(row)->GetAsString(grid->FieldIndexByName(field));
    };
    const QString a = value(0, "info"), b = value(1, "info");
    const QString idA = QString::number(grid->RowAt(0)->ID), idB = QString::number(grid->RowAt(1)->ID);

    kv::TProfileXML& profiles = window->Profiles();
    profiles.CurrentIndex = 0;
    profiles.SetValue("attr-list", a);
    profiles.SetValue("attr-fields", b + "=3");
    profiles.SetValue("update_multifilter_attrlist", idB);
    profiles.SetValue("update_multifilter_attrlist_multival", idA);
    window->LoadProfileToControls(0);
    const struct {
        const char* name;
        int row;
        Qt::CheckState check;
        const char* descr;
        const char* filter;
        const char* multi;
    } shown[] = {{"first row", 0, Qt::Checked, "", "0", "1"}, {"second row", 1, Qt::Unchecked, "3", "1", "0"}};
    for (const auto& c : shown) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(grid->GetCheckState(grid->RowAt(c.row)), c.check);
        EXPECT_EQ(value(c.row, "descr"), c.descr);
        EXPECT_EQ(value(c.row, "filter_checked"), c.filter);
        EXPECT_EQ(value(c.row, "filter_multival"), c.multi);
    }
    EXPECT_TRUE(grid->GetCellText(grid->RowAt(1), TfSiteUpdateX2::acField).contains("Поле 3"));

    // A click on the first row's filter cell marks it; its popups act on that row.
    const QRect cell = grid->visualRect(grid->model()->index(0, TfSiteUpdateX2::acFilter));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(value(0, "filter_checked"), "1");
    EXPECT_EQ(grid->FocusedRow(), grid->RowAt(0));
    std::unique_ptr<QMenu> fields(window->AttrPopupMenu(TfSiteUpdateX2::acField));
    QStringList captions;
    for (QAction* item : fields->actions())
        captions << item->text();
    EXPECT_FALSE(captions.contains("Удалить поле"));
    EXPECT_FALSE(captions.contains("Поле 3"));
    EXPECT_EQ(captions.size(), 14);
    fields->actions().at(3)->trigger();   // "Поле 5"
    EXPECT_EQ(value(0, "descr"), "5");
    std::unique_ptr<QMenu> filter(window->AttrPopupMenu(TfSiteUpdateX2::acFilter));
    QAction* multi = filter->actions().at(0);
    EXPECT_TRUE(multi->isChecked());
    multi->trigger();
    EXPECT_EQ(value(0, "filter_multival"), "0");
    kvtest::ProcessEvents(5);
    Shot(window, "siteprofiles_attrgrid.png");

    fields.reset();
    filter.reset();
    ASSERT_TRUE(window->close());
    delete window;
    window = nullptr;
    kv::TProfileXML stored;
    stored.LoadFromText(Key700());
    stored.CurrentIndex = 0;
    EXPECT_EQ(stored.GetValue("attr-list", "?"), a);
    EXPECT_EQ(stored.GetValue("attr-fields", "?"), a + "=5," + b + "=3");
    EXPECT_EQ(stored.GetValue("update_multifilter_attrlist", "?"), idA + "," + idB);
    EXPECT_EQ(stored.GetValue("update_multifilter_attrlist_multival", ""), "");
}

TEST_F(SiteProfilesWindowTest, Screenshot)
{
    kv::SetSiteUploadStarter([](kv::TNativeConnection*, int, bool) -> kv::TThreadCommand* { return nullptr; });
    StoreProfiles({"https://shop.example.ru/", "https://opt.example.ru/"});
    Open();
    Select(0);
    kvtest::ProcessEvents(5);
    Shot(window, "siteprofiles.png");
    Select(0, 4);
    kvtest::ProcessEvents(5);
    Shot(window, "siteprofiles_tree.png");
    Select(0, 5);
    kvtest::ProcessEvents(5);
    Shot(window, "siteprofiles_attr.png");
}

} // namespace
