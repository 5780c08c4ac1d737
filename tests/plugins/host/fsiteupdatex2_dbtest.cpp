// The site profiles window on the offscreen platform: profiles added, switched and deleted,
// the plug-in options of later profiles moved down with them, an unreadable list left alone,
// the attribute rows marked as they arrive, the address dialog; pictures of the window and the
// dialog.

#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "catalog/window/uframecategory.h"
#include "controls/udialoghtml.h"
#include "controls/ukvpanelswitcher.h"
#include "controls/ushtmllabel.h"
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

// Holds one window at a time over the fixture's database. A test stores its profiles, opens the
// window, drives its controls, then closes it and reads the stored text back. A test that deletes
// the window itself must set the pointer to null, because TearDown deletes whatever is left there.
class SiteProfilesWindowTest : public PluginHostTest {
protected:
    void SetUp() override
    {
        // The base fixture comes up first and goes down last, so the application user holds the
        // connection only while the base is up.
        PluginHostTest::SetUp();
        kv::AppUser().SetConnection(kv::AppConnection);
        kv::AppUser().SetUserType(0);
    }
    void TearDown() override
    {
        // The window was built on the application connection, so it goes before that connection is
        // detached. After Close the pointer is null and the delete does nothing.
        delete window;
        kv::AppUser().SetConnection(nullptr);
        PluginHostTest::TearDown();
    }
    void Exec(const QString& sql) { kvtest::SqlExec(folder().database(), sql); }
    // Keeps the first field of each row, in the order the query gives; the rest of a row is
    // dropped.
    QStringList Column(const QString& sql)
    {
        QStringList values;
        for (const QStringList& row : kvtest::SqlRows(folder().database(), sql))
            values << row.value(0);
        return values;
    }
    // Reads the stored text anew on each call, so a test compares what reached the database, not
    // the profiles the window holds in memory.
    QString Key700() { return kv::TAppConst(kv::AppConnection).ReadBlob(kv::kcSiteProfiles); }
    // Writes one profile per address, titled "Сайт " plus the address, and replaces the stored
    // list. Call it before Open, so that the window finds the profiles when it is made.
    void StoreProfiles(const QStringList& addresses)
    {
        kv::TProfileXML xml;
        for (const QString& addr : addresses) {
            // AddProfile's result less one serves as the index of the profile just added, so the
            // SetValue below writes to that one: a result of 1 selects index 0.
            xml.CurrentIndex = xml.AddProfile("Сайт " + addr, 0) - 1;
            xml.SetValue("http-addr", addr);
        }
        kv::TAppConst(kv::AppConnection).WriteBlob(kv::kcSiteProfiles, xml.SaveToText(), true);
    }
    // Makes and shows the window, then runs the event loop until the grid has its rows. The wait
    // is checked with EXPECT because gtest's ASSERT macros return without a value, which a
    // function returning a pointer can't do.
    kv::TfSiteUpdateX2* Open()
    {
        window = new kv::TfSiteUpdateX2(nullptr, kv::AppConnection);
        window->resize(980, 640);
        window->show();
        // The attribute rows come from the grid's own thread, after the window is made.
        EXPECT_TRUE(QTest::qWaitFor([this] { return window->AttrGrid->DataLoaded(); }));
        kvtest::ProcessEvents();
        return window;
    }
    void Close()
    {
        // A failed ASSERT leaves only this helper, not the test that called it. The window pointer
        // then stays set and TearDown frees the window.
        ASSERT_TRUE(window->close());
        delete window;
        window = nullptr;
    }
    // The site names of the attribute rows, in the grid's order.
    QStringList AttrNames()
    {
        QStringList names;
        for (int i = 0; i < window->AttrGrid->RowCount(); ++i)
            names << window->AttrGrid->RowAt(i)->GetAsString(window->AttrGrid->FieldIndexByName("info"));
        return names;
    }
    // Both indexes count from 0. Without a page the profile's own node is chosen; with one, its
    // child node, so Select(1, 4) changes profile and page in one step.
    void Select(int profile, int page = -1)
    {
        QTreeWidgetItem* node = window->vstProfiles->topLevelItem(profile);
        window->vstProfiles->setCurrentItem(page < 0 ? node : node->child(page));
    }
    // Finds the check box by object name; a name the window lacks gives null, which callers don't
    // test for.
    QCheckBox* Flag(const char* name) { return window->findChild<QCheckBox*>(name); }
    // Saves the widget as it looks now, so pending events should be processed first. The folder is
    // made when it is absent.
    static void Shot(QWidget* widget, const QString& name)
    {
        const QString dir = QStringLiteral(KOVREL_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        EXPECT_TRUE(widget->grab().save(dir + "/" + name));
    }

    // Owned by the fixture; null whenever no window is open.
    kv::TfSiteUpdateX2* window = nullptr;
};

TEST_F(SiteProfilesWindowTest, AddSwitchAndDeleteKeepEditsAndMoveOptions)
{
    StoreProfiles({"http://a.example", "http://b.example", "http://c.example"});
    // The number in execute_N is a profile's index. The option "other" carries none, so deleting a
    // profile must leave it alone.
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
    // Only 11 is ticked, while its sibling 12 stays clear. The stored list below is therefore
    // "^10,11": the parent with a caret, the ticked child without, and no 12.
    window->CategoryTree->Model()->setData(window->CategoryTree->FindNodeByID(11), Qt::Checked, Qt::CheckStateRole);
    Select(1, 4);
    EXPECT_EQ(window->KVPanelSwitcher->ActivePanel()->objectName(), "pProfTree");
    // The second profile was stored without this setting, so the box must fall back to unchecked
    // instead of keeping the first profile's tick.
    EXPECT_FALSE(Flag("cbDownloadClients")->isChecked());
    Select(0);
    EXPECT_TRUE(Flag("cbDownloadClients")->isChecked());
    // GetValue reads from the profile CurrentIndex points at, so the index is set before the list
    // is read.
    window->Profiles().CurrentIndex = 0;
    EXPECT_EQ(window->Profiles().GetValue("category-list", ""), "^10,11");
    EXPECT_EQ(window->CategoryTree->Model()->data(window->CategoryTree->FindNodeByID(11), Qt::CheckStateRole),
              Qt::Checked);

    // A new profile: every attribute marked, the defaults shown.
    window->AddProfile("Новый", 0);
    // The new profile goes behind the three stored ones, at index 3, and is selected at once.
    EXPECT_EQ(window->CurrentProfile(), 3);
    // Without rows the loop below would pass having checked nothing.
    ASSERT_GT(window->AttrGrid->RowCount(), 0);
    for (int i = 0; i < window->AttrGrid->RowCount(); ++i)
        EXPECT_EQ(window->AttrGrid->GetCheckState(window->AttrGrid->RowAt(i)), Qt::Checked);
    EXPECT_TRUE(Flag("cbDownloadOrders")->isChecked());
    EXPECT_FALSE(Flag("cbDownloadClients")->isChecked());

    // Deleting the second profile is stored at once, with the options of the later ones.
    Select(1);
    // An edit left unsaved on the profile about to go. It must not end up in the profile that
    // takes over index 1.
    Flag("cbDownloadClients")->setChecked(true);
    // The answer has to be in place before the action is triggered, since the question is asked
    // and answered within that call.
    kvtest::DialogAnswer answer("aYes");
    window->aDel->trigger();
    EXPECT_EQ(answer.text, "Вы действительно хотите <b>удалить</b> профиль «Сайт http://b.example»?");
    // With index 1 deleted, its execute_1 goes, execute_2 is renamed to execute_1, and execute_0
    // and "other" stay.
    EXPECT_EQ(Column("select FOPTIONNAME from TCONSTPLUGIN order by FOPTIONNAME"),
              QStringList({"execute_0", "execute_1", "other"}));
    EXPECT_EQ(Column("select cast(FOPTIONVALUE as varchar(10)) from TCONSTPLUGIN where FOPTIONNAME='execute_1'"),
              QStringList({"v"}));
    // Loaded while the window is still open, so the three profiles found (four less one) were
    // written by the deletion, not by closing.
    kv::TProfileXML stored;
    stored.LoadFromText(Key700());
    EXPECT_EQ(stored.Count(), 3);
    EXPECT_EQ(window->vstProfiles->topLevelItemCount(), 3);
    // The selection stays at index 1, which now belongs to the former third profile.
    EXPECT_EQ(window->CurrentProfile(), 1);
    EXPECT_EQ(window->EditHttpAddr->text(), "http://c.example");

    // Closing writes every profile with its keys; the deleted one's edit is gone.
    ASSERT_TRUE(window->close());
    delete window;
    window = nullptr;
    stored.LoadFromText(Key700());
    ASSERT_EQ(stored.Count(), 3);
    const QStringList titles = {"Сайт http://a.example", "Сайт http://c.example", "Новый"};
    // The first profile keeps its tick. The second value is "0" because the tick set just before
    // the deletion belonged to the removed profile.
    const QStringList clients = {"1", "0", "0"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        stored.CurrentIndex = i;
        EXPECT_EQ(stored.GetValue("title", "", true), titles[i]);
        // The fallback "?" is no value the window would store here, so a key that was never
        // written fails the comparison.
        EXPECT_EQ(stored.GetValue("download-clients", "?"), clients[i]);
        EXPECT_EQ(stored.GetValue("upload-record-count", "?"), "1000");
        // Here the fallback is the expected result: it shows that closing writes no script-addr
        // key.
        EXPECT_EQ(stored.GetValue("script-addr", "absent"), "absent");
    }
    stored.CurrentIndex = 2;
    // Every row of the new profile was marked, so its attribute list can't be empty.
    EXPECT_FALSE(stored.GetValue("attr-list", "").isEmpty());
}

TEST_F(SiteProfilesWindowTest, UnreadableProfilesAreReportedAndNeverWritten)
{
    // The text breaks off inside a tag, so it can't be parsed as XML.
    kv::TAppConst(kv::AppConnection).WriteBlob(kv::kcSiteProfiles, "<ProfilesList><ProfItem", true);
    // Set up before Open, because the message appears while the window is being opened.
    kvtest::DialogAnswer answer("aOK");
    Open();
    EXPECT_TRUE(answer.text.startsWith("Не удалось прочитать профили сайтов: ")) << answer.text.toStdString();
    // With no profiles to work on, the pages are hidden and deletion is disabled.
    EXPECT_FALSE(window->PPROFPANELS->isVisible());
    EXPECT_FALSE(window->aDel->isEnabled());
    window->close();
    delete window;
    window = nullptr;
    // The broken text must survive closing character for character; writing the window's empty
    // list would destroy what could still be recovered by hand.
    EXPECT_EQ(Key700(), "<ProfilesList><ProfItem");
}

TEST_F(SiteProfilesWindowTest, AddressDialogStoresBothTexts)
{
    StoreProfiles({""});
    Open();
    bool seen = false;
    // The timer is started before the click because click() returns only once the dialog is
    // closed. The lambda runs inside the dialog's event loop, finds the dialog among the top-level
    // widgets, fills it in and accepts it.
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
    // Shows that the lambda found the dialog, as otherwise its checks would have been skipped
    // without notice.
    EXPECT_TRUE(seen);
    EXPECT_EQ(window->EditHttpAddr->text(), "https://магазин.example/");
    Close();
    kv::TProfileXML stored;
    stored.LoadFromText(Key700());
    stored.CurrentIndex = 0;
    // The address and the password entered in one dialog are stored under separate keys of the
    // profile, and reach the database when the window closes.
    EXPECT_EQ(stored.GetValue("http-addr", ""), "https://магазин.example/");
    EXPECT_EQ(stored.GetValue("http-pass", ""), "код-1");
}

// The window is shown before its attribute rows are read: the profile's marks go on the rows
// when they arrive, and a window closed before that leaves the stored lists as they were.
TEST_F(SiteProfilesWindowTest, AttributeMarksWaitForTheirRows)
{
    StoreProfiles({"http://a.example"});
    Open();
    // The names come from a first window rather than being written out here, so the test doesn't
    // depend on which attributes the database holds.
    const QStringList names = AttrNames();
    ASSERT_GE(names.size(), 2);
    Close();

    kv::TProfileXML profiles;
    profiles.LoadFromText(Key700());
    profiles.CurrentIndex = 0;
    // Only the second row is named, with field 4, so that marks put on the wrong row, or on all of
    // them, would show.
    profiles.SetValue("attr-list", names[1]);
    profiles.SetValue("attr-fields", names[1] + "=4");
    kv::TAppConst(kv::AppConnection).WriteBlob(kv::kcSiteProfiles, profiles.SaveToText(), true);

    // Made and closed at once: no event has delivered the rows yet.
    window = new kv::TfSiteUpdateX2(nullptr, kv::AppConnection);
    // Makes sure the case is the intended one: if the rows were already there, closing early would
    // prove nothing.
    ASSERT_FALSE(window->AttrGrid->DataLoaded());
    EXPECT_EQ(window->CurrentProfile(), 0);
    Close();
    kv::TProfileXML stored;
    stored.LoadFromText(Key700());
    stored.CurrentIndex = 0;
    // Closing normally gathers these lists from the grid's rows. With none loaded the stored
    // values must stay, not be replaced by empty lists.
    EXPECT_EQ(stored.GetValue("attr-list", "?"), names[1]);
    EXPECT_EQ(stored.GetValue("attr-fields", "?"), names[1] + "=4");

    // Shown: the rows arrive with the profile's marks on them.
    Open();
    TVTGrid* grid = window->AttrGrid;
    EXPECT_EQ(grid->GetCheckState(grid->RowAt(0)), Qt::Unchecked);
    EXPECT_EQ(grid->GetCheckState(grid->RowAt(1)), Qt::Checked);
    // The stored number 4 appears in the field column as the caption "Поле 4".
    EXPECT_TRUE(grid->GetCellText(grid->RowAt(1), kv::TfSiteUpdateX2::acField).contains("Поле 4"));
    Close();

    // A profile added before the rows are there has every row marked once they are.
    window = new kv::TfSiteUpdateX2(nullptr, kv::AppConnection);
    // Open isn't used here because it waits for the rows, and the profile must be added before
    // they arrive.
    window->AddProfile("Новый", 0);
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->AttrGrid->DataLoaded(); }));
    grid = window->AttrGrid;
    for (int i = 0; i < grid->RowCount(); ++i)
        EXPECT_EQ(grid->GetCheckState(grid->RowAt(i)), Qt::Checked) << i;
}

// A dialog with a settings name is shown again where the user left it.
TEST_F(SiteProfilesWindowTest, AddressDialogOpensWhereItWasClosed)
{
    StoreProfiles({"http://a.example"});
    Open();
    // Schedules act for the dialog that the next click opens. The timer's lambda copies act, since
    // the parameter is gone by the time it fires.
    auto answer = [](std::function<void(kv::TfSiteUpdateAddr*)> act) {
        QTimer::singleShot(20, [act] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<kv::TfSiteUpdateAddr*>(w); d && d->isVisible())
                    act(d);
        });
    };
    // The dialog is moved and then cancelled, so the position has to be saved even when the input
    // is discarded.
    answer([](kv::TfSiteUpdateAddr* d) {
        d->move(137, 91);
        d->aCancel->trigger();
    });
    window->EditHttpAddrButton->click();
    // The fallback -1 tells a setting that was never written from the saved 137.
    EXPECT_EQ(kv::ConfigReadInteger("windows/fSiteUpdateAddr/Left", -1), 137);
    QPoint shownAt;
    // The position is read while the dialog is still visible. Capturing shownAt by reference works
    // because click() below returns after the lambda has run.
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
    // Reads the row afresh on each call, so the same helper serves before and after an edit.
    auto value = [grid](int row, const char* field) {
        return grid->RowAt(row)->GetAsString(grid->FieldIndexByName(field));
    };
    const QString a = value(0, "info"), b = value(1, "info");
    // The two filter lists hold row IDs, while attr-list and attr-fields hold attribute names;
    // both forms are needed below.
    const QString idA = QString::number(grid->RowAt(0)->ID), idB = QString::number(grid->RowAt(1)->ID);

    // A reference to the window's own profiles, not a copy: the values set here are what
    // LoadProfileToControls then puts on the grid.
    kv::TProfileXML& profiles = window->Profiles();
    profiles.CurrentIndex = 0;
    profiles.SetValue("attr-list", a);
    profiles.SetValue("attr-fields", b + "=3");
    profiles.SetValue("update_multifilter_attrlist", idB);
    profiles.SetValue("update_multifilter_attrlist_multival", idA);
    window->LoadProfileToControls(0);
    // The four lists are crossed on purpose: the first row is marked and multi-valued, the second
    // has field 3 and the filter. A mix-up of rows or lists would thus fail.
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
    // The cell's rectangle is in viewport coordinates, so the click is sent to the viewport, not
    // to the grid.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(value(0, "filter_checked"), "1");
    // The popup menus below take the focused row as their target, so the click must have focused
    // the first row too.
    EXPECT_EQ(grid->FocusedRow(), grid->RowAt(0));
    std::unique_ptr<QMenu> fields(window->AttrPopupMenu(TfSiteUpdateX2::acField));
    QStringList captions;
    for (QAction* item : fields->actions())
        captions << item->text();
    // The first row has no field yet, so there is nothing to remove. "Поле 3" is missing as well,
    // because the second row already uses it.
    EXPECT_FALSE(captions.contains("Удалить поле"));
    EXPECT_FALSE(captions.contains("Поле 3"));
    EXPECT_EQ(captions.size(), 14);
    // With field 3 left out, the entries run 1, 2, 4, 5, which puts field 5 at index 3.
    fields->actions().at(3)->trigger();   // "Поле 5"
    EXPECT_EQ(value(0, "descr"), "5");
    std::unique_ptr<QMenu> filter(window->AttrPopupMenu(TfSiteUpdateX2::acFilter));
    QAction* multi = filter->actions().at(0);
    // The first row's ID was put in the multi-value list above, so the entry starts checked and
    // triggering it clears the flag.
    EXPECT_TRUE(multi->isChecked());
    multi->trigger();
    EXPECT_EQ(value(0, "filter_multival"), "0");
    kvtest::ProcessEvents(5);
    Shot(window, "siteprofiles_attrgrid.png");

    // The menus are freed while the window that made them still exists, so neither pointer is left
    // to free a menu after the window has gone.
    fields.reset();
    filter.reset();
    ASSERT_TRUE(window->close());
    delete window;
    window = nullptr;
    kv::TProfileXML stored;
    stored.LoadFromText(Key700());
    stored.CurrentIndex = 0;
    EXPECT_EQ(stored.GetValue("attr-list", "?"), a);
    // Entries follow the order of the rows, not of the edits: field 5, chosen last, comes first
    // because it belongs to the first row.
    EXPECT_EQ(stored.GetValue("attr-fields", "?"), a + "=5," + b + "=3");
    // The second ID was loaded from the profile and the first was added by the click.
    EXPECT_EQ(stored.GetValue("update_multifilter_attrlist", "?"), idA + "," + idB);
    // The only multi-value flag was cleared. The empty fallback accepts both an empty key and an
    // absent one.
    EXPECT_EQ(stored.GetValue("update_multifilter_attrlist_multival", ""), "");
}

// Each picture shows what its step names: the chosen profile and page in the caption and in the
// tree, that page's controls over the others, the profile's own values.
TEST_F(SiteProfilesWindowTest, Screenshot)
{
    // Two profiles are stored and the second is shown, so a window stuck on the first would fail
    // the caption and tree checks.
    StoreProfiles({"https://shop.example.ru/", "https://opt.example.ru/"});
    Exec("insert into tdirectories (fid, fparent, fname) values (10, 0, 'Чай')");
    Open();
    window->resize(1100, 720);
    const struct {
        const char* file;
        int page;                  // -1: the profile itself
        const char* panel;         // the page shown
        const char* caption;       // the page's caption after the profile's
        const char* shownChild;    // a control only that page has, visible
    } steps[] = {
        {"siteprofiles.png", -1, "pProfName", nullptr, "EditHttpAddr"},
        {"siteprofiles_tree.png", 4, "pProfTree", "Разделы каталога", "vstCategory"},
        {"siteprofiles_attr.png", 5, "pProfAttr", "Атрибуты товаров", "pProfAttrClient"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.file);
        Select(1, step.page);
        kvtest::ProcessEvents(5);
        QWidget* panel = window->KVPanelSwitcher->ActivePanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->objectName(), step.panel);
        EXPECT_TRUE(panel->isVisible());
        // Only direct children are pages; a deeper search would also return the controls inside
        // them.
        for (QWidget* other : window->pPages->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (other != panel) {
                EXPECT_FALSE(other->isVisible()) << other->objectName().toStdString();
            }
        QWidget* child = panel->findChild<QWidget*>(step.shownChild);
        ASSERT_NE(child, nullptr) << step.shownChild;
        EXPECT_TRUE(child->isVisible()) << step.shownChild;
        // A visible control can still be squeezed to no width by its layout, so the width is
        // checked as well.
        EXPECT_GT(child->width(), 0);
        const QString caption = window->pCaption->Caption();
        EXPECT_TRUE(caption.contains("Сайт https://opt.example.ru/")) << caption.toStdString();
        if (step.caption) {
            EXPECT_TRUE(caption.contains(QString::fromUtf8(step.caption))) << caption.toStdString();
        }
        QTreeWidgetItem* current = window->vstProfiles->currentItem();
        ASSERT_NE(current, nullptr);
        // For a page the current node is a child, so its parent is compared; for the profile
        // itself the node is already top-level. Both must lead to the second profile.
        EXPECT_EQ((current->parent() ? current->parent() : current), window->vstProfiles->topLevelItem(1));
        Shot(window, step.file);
    }
    // The second profile's own values, on its pages.
    EXPECT_EQ(window->EditHttpAddr->text(), "https://opt.example.ru/");
    // The first profile's node keeps its own title although the second has been selected
    // throughout.
    EXPECT_EQ(window->vstProfiles->topLevelItem(0)->text(0), "Сайт https://shop.example.ru/");
    EXPECT_GT(window->AttrGrid->RowCount(), 0);
    // The grid is visible because the last step left the attribute page selected; another order of
    // steps would break this check.
    EXPECT_TRUE(window->AttrGrid->isVisible());
    EXPECT_TRUE(window->CategoryTree->FindNodeByID(10).isValid());
}

} // namespace
