// The catalog search window over a fixture database: word searches, condition searches with
// the marks, refused conditions, templates kept in the user's file, one window only, batch
// processing from the result grid.

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "plugins/api/uprofilexml.h"
#include "app/data/unativesqlfirebird.h"
#include "app/data/uvtgridviewport.h"
#include "app/uattrsetup.h"
#include "catalog/data/productsearch.h"
#include "catalog/data/uproductdata.h"
#include "catalog/filter/ffiltereditor.h"
#include "catalog/search/uformproductssearch.h"
#include "catalog/window/catalogwindowhooks.h"
#include "catalog/window/uformcatalog.h"
#include "catalog/window/uframeproducts.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/ushtmllabel.h"
#include "grid/uinputdialog.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"
#include "grid/vtgriddatathread.h"
#include "tests/support/programhelpers.h"
#include "tests/support/iconsetimages.h"
#include "tests/support/inputanswer.h"
#include "tests/support/tempdatafolder.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTest>
#include <QTimer>

namespace {

using kv::TfFormProductSearch;

constexpr int kView = 7;

using kvtest::AnswerInput;

bool Loaded(TVTGrid* grid)
{
    // qWaitFor keeps handling events, so the loading thread's results can reach the grid while the
    // test waits. Both conditions have to hold, and after 20 seconds the answer is false instead
    // of a hang.
    return QTest::qWaitFor([grid] { return grid->DataThread() == nullptr && grid->DataLoaded(); }, 20000);
}

// Each test gets its own database and data folder, but the connection, user, hooks and viewport
// list are global. Whatever SetUp points at members of this object must be undone in TearDown,
// before those members are destroyed.
class ProductSearchTest : public ::testing::Test {
protected:
    kvtest::IconSetImages icons; // the window draws with the program's own pictures
    void SetUp() override
    {
        using kvtest::SqlExec;
        // Category 2 lies inside category 1, so a product in it has the path Мебель\Столы\, while
        // one in category 1 has only Мебель\.
        SqlExec(db.path(), "insert into tdirectories (fid, fparent, fname) values (1, 0, 'Мебель')");
        SqlExec(db.path(), "insert into tdirectories (fid, fparent, fname) values (2, 1, 'Столы')");
        // The expected ids in all the tests follow from these four rows, so changing a name,
        // number or category here shifts results further down.
        const char* products[][4] = {
            {"1", "2", "СТОЛ-ДУБ-1", "Стол обеденный"},     // both words in the number
            {"2", "2", "ST-2", "Стол дубовый"},           // both words in the name
            {"3", "1", "ДУБ-3", "Стол письменный"},       // one word in each column: no hit
            {"4", "1", "ST-4", "Стул дубовый"},
        };
        for (const auto& p : products)
            SqlExec(db.path(), QString("insert into tproducts (fid, fiddirectories, fnumber, fname) values (%1, %2, '%3', '%4')")
                                   .arg(p[0], p[1], QString::fromUtf8(p[2]), QString::fromUtf8(p[3])));
        kvtest::StartProgramHelpers(folder, db.path(), false);
        // The attribute list is kept globally, so it is dropped here to be read again from this
        // test's database.
        kv::FreeAttrSetupList();
        kv::AppUser().SetConnection(kv::AppConnection);
        // Type 0 passes the right checks in these tests; ShowsTheProductInTheCatalogWithTheRight
        // switches to type 2 to be refused.
        kv::AppUser().SetUserType(0);
        // The result grid's view: number, name and price.
        kv::AppConst().ProductViewportId = kView;
        // The viewport list is global and TearDown doesn't take the view out, so the check keeps a
        // later test from adding a second view with the same ID.
        if (kv::VTGridViewports().IndexOfID(kView) < 0) {
            auto* view = new kv::TVTGridViewport;
            view->ID = kView;
            view->Title = QStringLiteral("Вид %1").arg(kView);
            for (const auto& [field, title] : {std::pair{"FNUMBER", "Артикул"}, std::pair{"FNAME", "Наименование"},
                                               std::pair{"FPRICE", "Цена"}}) {
                auto* column = new kv::TVTGridViewportColumn;
                column->FieldName = QLatin1String(field);
                column->Title = QString::fromUtf8(title);
                column->Width = 160;
                column->UserWidth = true;
                view->AddColumn(column);
            }
            kv::VTGridViewports().Add(view);
        }
        mdi.resize(1000, 640);
        mdi.show();
        kv::MultiDocContainer = &mdi;
        // The texts of message dialogs are collected here, so a test can check what was said or
        // that nothing was. The handler holds this fixture's address, which is why TearDown
        // removes it.
        kv::SetHtmlDialogLog([this](const QString& text) { dialogs << text; });
    }
    void TearDown() override
    {
        // Loading threads must have ended before the windows with their grids are deleted and the
        // connection is taken away.
        EXPECT_TRUE(TVTGridDataThread::WaitForAll(20000));
        // subWindowList returns a copy, so deleting the windows during the loop is fine. They go
        // here because mdi is declared before db and would otherwise outlive the database.
        for (QMdiSubWindow* doc : mdi.subWindowList())
            delete doc;
        // Objects released with deleteLater normally wait for an event loop. Sending their events
        // now destroys them while the connection and helpers still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        kv::SetHtmlDialogLog(nullptr);
        kv::AppUser().SetConnection(nullptr);
        // The batch test's hooks capture its local variables by reference, so they must not
        // survive into the next test.
        kv::CatalogWindowHooks() = {};
        kv::MultiDocContainer = nullptr;
        kv::FreeAttrSetupList();
        kv::FreeAppHelpers();
    }
    TfFormProductSearch* Open(const QString& text = QString())
    {
        TfFormProductSearch* w = kv::OpenProductSearch(kv::AppConnection, text);
        EXPECT_TRUE(Loaded(w->TplGrid));
        // A blank text starts no search, so waiting for the result grid would only run into the
        // time limit; the template grid loads in either case.
        if (!text.trimmed().isEmpty()) {
            EXPECT_TRUE(Loaded(w->Grid));
        }
        return w;
    }
    static QList<int> Ids(TVTGrid* grid)
    {
        QList<int> ids;
        for (int i = 0; i < grid->RowCount(); ++i)
            ids << grid->RowAt(i)->ID;
        // Sorting makes the comparison independent of the order in which the grid shows its rows.
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    void Close(TfFormProductSearch* w)
    {
        QPointer<QMdiSubWindow> doc = w->ChildDoc();
        doc->close();
        // The form may be destroyed only after close() has returned. Waiting until it can't be
        // found matters because OpenProductSearch would otherwise hand back the old window instead
        // of a new one.
        QTRY_VERIFY(!kv::FindChildForm<TfFormProductSearch>(0, false, false));
    }

    QMdiArea mdi;
    kvtest::TempDataFolder folder{false};
    kvtest::UpgradedDatabase db;
    QStringList dialogs;
};

TEST_F(ProductSearchTest, WordsMustAllStandInOneColumn)
{
    // The outer spaces are dropped and the inner double space stays in the search text, yet it
    // yields two words and no empty one between them.
    TfFormProductSearch* w = Open(QString::fromUtf8("  стол  дуб "));
    EXPECT_EQ(w->SearchText(), QString::fromUtf8("стол  дуб"));
    EXPECT_EQ(w->Words(), (QStringList{QString::fromUtf8("стол"), QString::fromUtf8("дуб")}));
    const QString sql = w->BuildSearchSQL(w->Words(), QString(), nullptr);
    // AND binds tighter than OR, so this reads as both words in the number or both words in the
    // name. Each word is one parameter, used again for the second column.
    EXPECT_TRUE(sql.endsWith(" AND ( ( p.FNUMBER CONTAINING CAST(:pValue1 AS VARCHAR(8191))) AND  ( p.FNUMBER CONTAINING CAST(:pValue2 AS VARCHAR(8191))) OR  "
                             "( p.FNAME CONTAINING CAST(:pValue1 AS VARCHAR(8191))) AND  ( p.FNAME CONTAINING CAST(:pValue2 AS VARCHAR(8191))))"))
        << sql.right(200).toStdString();
    // CONTAINING ignores case, so СТОЛ-ДУБ-1 is found. Product 3 has ДУБ in its number but Стол in
    // its name, and product 4 is a Стул, so neither has both words in one column.
    EXPECT_EQ(Ids(w->Grid), (QList<int>{1, 2}));
    EXPECT_TRUE(w->LeftStatus->Caption().contains(QString::fromUtf8("Найдено позиций: 2")));
    // The focused product's category path follows the focus.
    w->Grid->FocusRow(w->Grid->FindRowByID(2), false);
    QTRY_VERIFY(w->GridStatus->Caption().contains(QString::fromUtf8("Мебель\\Столы\\</b>")));

    // Opening again with a text searches in the same window; the builder is left alone.
    w->FilterEditor->SetWhereText(" P.FNAME LIKE '%Стул%'");
    // The same pointer comes back, so the earlier w stays valid. The condition left in the builder
    // plays no part: Стул alone would give only product 4, but the word дубовый gives 2 and 4.
    EXPECT_EQ(kv::OpenProductSearch(kv::AppConnection, QString::fromUtf8("дубовый")), w);
    ASSERT_TRUE(Loaded(w->Grid));
    EXPECT_EQ(Ids(w->Grid), (QList<int>{2, 4}));
    EXPECT_EQ(mdi.subWindowList().size(), 1);
    EXPECT_EQ(w->FilterEditor->RowCount(), 1);

    // Without a number or name attribute the words still look in both columns.
    kvtest::SqlExec(db.path(), QStringLiteral("update tattrsetup set fdatatype = %1 where fdatatype in (%2, %3)")
                                   .arg(kv::StoredAttrDataType(kv::adtString))
                                   .arg(kv::StoredAttrDataType(kv::adtNumber))
                                   .arg(kv::StoredAttrDataType(kv::adtName)));
    // Without dropping the cached list the window would go on using the attribute types read
    // before the update.
    kv::FreeAttrSetupList();
    // Setting the text starts the search by itself; no action is triggered.
    w->SetSearchText(QString::fromUtf8("ДУБ-3"));
    ASSERT_TRUE(Loaded(w->Grid));
    EXPECT_EQ(Ids(w->Grid), QList<int>{3});
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join("\n").toStdString();
}

// A word longer than the number column (VARCHAR(50)) is no value that column refuses: it matches
// no product there, the name column is searched with it all the same, and nothing is said.
TEST_F(ProductSearchTest, AWordLongerThanAColumnMatchesNothingThereAndIsNoError)
{
    const QString longName = QString(60, QChar(u'Д'));
    kvtest::SqlExec(db.path(), QString("insert into tproducts (fid, fiddirectories, fnumber, fname) values (5, 1, 'L-5', '%1')")
                                   .arg(longName));
    // The lengths step over two limits: 60 letters exceed the number column's 50 characters, and
    // 9000 exceed even the 8191 characters of the cast in the search statement.
    struct {
        const char* label;
        QString typed;
        QList<int> found;
    } cases[] = {
        {"60 letters, held by a name", longName, {5}},
        {"60 letters, held by none", QString(60, QChar(u'Ж')), {}},
        {"a word of 9000 letters", QString(9000, QChar(u'Ж')), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        dialogs.clear();
        TfFormProductSearch* w = Open(c.typed);
        EXPECT_EQ(Ids(w->Grid), c.found);
        EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join("|").left(300).toStdString();
        // Closing makes the next case start with a new window, so its rows can't be left over from
        // this one.
        Close(w);
    }
}

TEST_F(ProductSearchTest, ConditionSearchUsesTheMarksAndForgetsTheWords)
{
    kvtest::SqlExec(db.path(), QString("insert into tbookmarkproducts (fidproducts, fidmember, fchecked) values (3, %1, 1)")
                                   .arg(kv::AppUser().ID()));
    TfFormProductSearch* w = Open(QString::fromUtf8("дубовый"));
    // Product 3 meets the condition by its mark and product 4 by its number. Had the word дубовый
    // still applied, product 3, a Стол письменный, would be missing from the result.
    w->FilterEditor->SetWhereText(" BP.FCHECKED = '1' OR P.FNUMBER = 'ST-4'");
    // Triggering a disabled action does nothing, so the enabled states are refreshed after the
    // builder or the focus changes and before an action is used.
    w->UpdateActions();
    ASSERT_TRUE(w->aSearch->isEnabled());
    w->aSearch->trigger();
    // The load has the text it started with, whatever the builder shows next.
    w->FilterEditor->SetWhereText(" P.FNUMBER = 'ST-2'");
    ASSERT_TRUE(Loaded(w->Grid));
    EXPECT_TRUE(w->Words().isEmpty());
    EXPECT_EQ(Ids(w->Grid), (QList<int>{3, 4}));
    // MarkRowState takes a node index, not a product ID, hence the way through FindRowByID and
    // NodeIndexOf.
    const int checked = w->Grid->NodeIndexOf(w->Grid->FindRowByID(3));
    EXPECT_EQ(w->Grid->MarkRowState(checked), kv::IRowMarkGrid::msChecked);

    // Marking from the grid is stored for the user at once.
    w->Grid->FocusRow(w->Grid->FindRowByID(4), false);
    w->UpdateActions();
    w->aSelectProduct->trigger();
    EXPECT_EQ(kvtest::SqlRows(db.path(), "select fidproducts from tbookmarkproducts order by fidproducts"),
              (std::vector<QStringList>{{"3"}, {"4"}}));
    w->aUnselectAll->trigger();
    // Unmarking deletes the stored rows; none stays behind with a cleared flag.
    EXPECT_TRUE(kvtest::SqlRows(db.path(), "select fidproducts from tbookmarkproducts").empty());

    // Clearing removes the rows of the builder and of the grid.
    w->aSearchClear->trigger();
    EXPECT_EQ(w->FilterEditor->RowCount(), 0);
    EXPECT_EQ(w->Grid->RowCount(), 0);
    EXPECT_FALSE(w->aSearch->isEnabled());
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join("\n").toStdString();
}

TEST_F(ProductSearchTest, BrokenSentencesAreRefusedWithTheReason)
{
    TfFormProductSearch* w = Open();
    struct Case {
        const char* name;
        std::function<void()> build;
    };
    // The sentences are put together through the builder's own actions, the way a user would do
    // it, and not handed over as text.
    const Case cases[] = {
        {"unclosed bracket",
         [w] {
             w->FilterEditor->aAddOpenBracket->trigger();
             w->FilterEditor->aAddCondition->trigger();
         }},
        {"two connectors",
         [w] {
             w->FilterEditor->aAddCondition->trigger();
             w->FilterEditor->aAddOr->trigger();
             w->FilterEditor->aAddAnd->trigger();
             w->FilterEditor->aAddCondition->trigger();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->FilterEditor->Clear();
        c.build();
        w->UpdateActions();
        // A broken sentence doesn't disable the two actions. It is checked when one is triggered,
        // and each trigger gives exactly one message.
        for (QAction* a : {w->aSearch, w->aTPLAdd}) {
            ASSERT_TRUE(a->isEnabled());
            dialogs.clear();
            a->trigger();
            ASSERT_EQ(dialogs.size(), 1);
            EXPECT_TRUE(dialogs[0].startsWith(QString::fromUtf8("Условие отбора составлено неверно: ")))
                << dialogs[0].toStdString();
            // The fixed opening is 35 characters long, so this asks for a reason of at least two
            // characters after it.
            EXPECT_GT(dialogs[0].size(), 36);
        }
        EXPECT_FALSE(w->Grid->DataLoaded() && w->Grid->RowCount() > 0);
        // The refusal comes before anything is stored: even the templates file has not been
        // created.
        EXPECT_FALSE(QFile::exists(kv::SearchTemplatesFile()));
    }
}

TEST_F(ProductSearchTest, TemplatesRoundTripThroughTheUsersFile)
{
    // Products 1 and 2 match through the category Столы. Product 3 is in Мебель and its number
    // contains ДУБ, so both sides of the bracket fail; product 4 has no стол in its name.
    const QString sentence = " P.FNAME CONTAINING 'стол' AND ( D.fname = 'Столы' OR P.FNUMBER NOT LIKE '%ДУБ%' )";
    TfFormProductSearch* w = Open();
    w->FilterEditor->SetWhereText(sentence);
    w->UpdateActions();
    // The answer is prepared before the trigger, because the action asks for the template's name
    // while it runs; the answer then becomes the title.
    AnswerInput(QString::fromUtf8("Столы без дуба"));
    w->aTPLAdd->trigger();
    ASSERT_TRUE(Loaded(w->TplGrid));
    ASSERT_EQ(w->TplGrid->RowCount(), 1);
    EXPECT_EQ(w->TplGrid->GetValueAsString("title"), QString::fromUtf8("Столы без дуба"));

    kv::TProfileXML file;
    ASSERT_TRUE(file.LoadFromFile(kv::AppFolders->UserPath + "catalogsearch.prof"));
    ASSERT_EQ(file.Count(), 1);
    // GetValue and SetValue work on the profile that CurrentIndex selects, so it has to be set
    // before either is used.
    file.CurrentIndex = 0;
    EXPECT_EQ(file.GetValue("title", QString()), QString::fromUtf8("Столы без дуба"));
    // The sentence is stored exactly as the builder gives it, including the leading space.
    EXPECT_EQ(file.GetValue("value", QString()), sentence);

    // A template naming an attribute that no longer exists gives an empty text, said once: no search.
    file.CurrentIndex = file.AddProfile(QString(), 0) - 1;
    file.SetValue("title", "old");
    file.SetValue("value", " P.FATT_GONE = '1'");
    file.SaveToFile(kv::AppFolders->UserPath + "catalogsearch.prof");

    // The file was changed behind the window's back, so the window is closed and opened again to
    // read both templates.
    Close(w);
    w = Open();
    ASSERT_EQ(w->TplGrid->RowCount(), 2);
    w->TplGrid->FocusRow(w->TplGrid->RowAt(0), false);
    w->UpdateActions();
    w->aTPLSelect->trigger();
    EXPECT_EQ(w->FilterEditor->GetWhereText(), sentence);
    EXPECT_EQ(w->Grid->RowCount(), 0); // selecting does not search
    w->aSearch->trigger();
    ASSERT_TRUE(Loaded(w->Grid));
    EXPECT_EQ(Ids(w->Grid), (QList<int>{1, 2}));

    // The first template's sentence is still in the builder at this point. An unreadable template
    // replaces it with nothing, so the user can't search with the old condition by mistake.
    w->TplGrid->FocusRow(w->TplGrid->RowAt(1), false);
    w->UpdateActions();
    w->aTPLSelect->trigger();
    EXPECT_EQ(w->FilterEditor->GetWhereText(), QString());
    EXPECT_FALSE(w->aSearch->isEnabled());
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(dialogs[0].startsWith(QString::fromUtf8("Сохраненное условие отбора не удалось прочитать (неизвестное "
                                                        "имя «P.FATT_GONE»)")))
        << dialogs[0].toStdString();
    dialogs.clear();

    // Deleting rewrites the file without the row.
    w->TplGrid->FocusRow(w->TplGrid->RowAt(0), false);
    w->UpdateActions();
    w->aTPLDelete->trigger();
    ASSERT_TRUE(Loaded(w->TplGrid));
    // Only the focused row is removed. The template that couldn't be read is still in the file, so
    // a rewrite doesn't drop entries the builder can't use.
    const std::vector<kv::TProfileData> left = kv::LoadSearchTemplates(kv::SearchTemplatesFile());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].Title, "old");
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join("\n").toStdString();
}

TEST_F(ProductSearchTest, BatchProcessingFromTheResultGrid)
{
    TfFormProductSearch* w = Open(QString::fromUtf8("стол"));
    // The menu has to be opened for its batch entry to be brought up to date. popup() returns at
    // once, unlike exec(), so the state can be read before the menu is hidden again.
    auto batchEnabled = [w] {
        w->PopupMenu->popup(QPoint(0, 0));
        const bool on = w->BatchProcessingMenu->menuAction()->isEnabled();
        w->PopupMenu->hide();
        return on;
    };
    EXPECT_FALSE(batchEnabled()); // no hooks yet

    TVTGrid* shownGrid = nullptr;
    int shownMode = -1;
    kv::TCatalogWindowHooks& hooks = kv::CatalogWindowHooks();
    // choose is copied into the action's lambda because the menu entry is used after this hook has
    // returned.
    hooks.FillBatchProcessingMenu = [](QMenu* menu, std::function<void(int)> choose) {
        menu->addAction("mode 7", [choose] { choose(7); });
    };
    // With false as the answer here, choosing a mode goes on to ShowBatchProcessing.
    hooks.ActivateBatchProcessing = [] { return false; };
    hooks.ShowBatchProcessing = [&](QWidget*, kv::TNativeConnection*, TVTGrid* grid, int mode) {
        shownGrid = grid;
        shownMode = mode;
    };
    EXPECT_FALSE(batchEnabled()); // nothing marked
    w->UpdateActions();
    w->aSelectAll->trigger();
    // This call also opens the menu with the hooks in place, so the entry triggered next exists.
    ASSERT_TRUE(batchEnabled());
    w->BatchProcessingMenu->actions().at(0)->trigger();
    EXPECT_EQ(shownGrid, w->Grid);
    EXPECT_EQ(shownMode, 7);

    // A found product written elsewhere (a batch run over the found products) is shown as stored,
    // the focus kept.
    w->Grid->FocusRow(w->Grid->FindRowByID(2), false);
    const kv::TGuardedColumnDef name("FNAME", u"Наименование", kv::TGuardKind::Text);
    // The fourth argument is the value now stored, read fresh from the database, and the fifth is
    // the new one.
    kv::WriteProductColumn(kv::AppConnection, 2, name, kvtest::SqlRows(db.path(), "select fname from tproducts where fid = 2")[0][0],
                           QString::fromUtf8("Стол раздвижной"));
    // The grid takes up the change through the event loop, so the test waits. The value is read
    // from the focused row, which therefore has to be product 2 throughout.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return w->Grid->DataLoaded() && w->Grid->GetValueAsString("FNAME") == QString::fromUtf8("Стол раздвижной");
    }));
    ASSERT_NE(w->Grid->FocusedRow(), nullptr);
    EXPECT_EQ(w->Grid->FocusedRow()->ID, 2);
}

TEST_F(ProductSearchTest, ShowsTheProductInTheCatalogWithTheRight)
{
    QStringList denied;
    kv::SetRightDeniedHandler([&denied](const QString& text) { denied << text; });
    TfFormProductSearch* w = Open(QString::fromUtf8("письменный"));
    w->Grid->FocusRow(w->Grid->FindRowByID(3), false);
    QTRY_VERIFY(!w->GridStatus->Caption().isEmpty());

    // Without the rights nothing opens.
    kv::AppUser().SetUserType(2);
    // The actions stay enabled for a user without the rights; the check happens on use. That gives
    // three refusals: show in catalog, edit, and the double click on the path.
    w->UpdateActions();
    w->aShowInCatalog->trigger();
    w->aEditProduct->trigger();
    QTest::mouseDClick(w->GridStatus, Qt::LeftButton);
    EXPECT_EQ(denied.size(), 3);
    EXPECT_EQ(mdi.subWindowList().size(), 1);
    kv::AppUser().SetUserType(0);

    // The catalog window opens at the product's category with the product focused.
    w->aShowInCatalog->trigger();
    auto* catalog = kv::FindChildForm<kv::TfFormCatalog>(0, false, false);
    ASSERT_NE(catalog, nullptr);
    ASSERT_TRUE(Loaded(catalog->FrameProducts()->Grid()));
    // Product 3 is stored in category 1, so the catalog has to open there.
    EXPECT_EQ(catalog->FrameProducts()->CategoryID(), 1);
    ASSERT_NE(catalog->FrameProducts()->Grid()->FocusedRow(), nullptr);
    EXPECT_EQ(catalog->FrameProducts()->Grid()->FocusedRow()->ID, 3);

    // A double click on the path shows that category in the open catalog window.
    const kv::TGuardedColumnDef category("FIDDIRECTORIES", u"Раздел", kv::TGuardKind::Integer);
    // Product 3 moves from category 1 to 2. The status line must show the new path before the
    // double click, since the click goes to the category of the path.
    kv::WriteProductColumn(kv::AppConnection, 3, category, qint64(1), qint64(2));
    QTRY_VERIFY(w->GridStatus->Caption().contains(QString::fromUtf8("Столы")));
    QTest::mouseDClick(w->GridStatus, Qt::LeftButton);
    QTRY_COMPARE(catalog->FrameProducts()->CategoryID(), 2);
    // Still two windows, the search and the catalog: the double click used the open catalog.
    EXPECT_EQ(mdi.subWindowList().size(), 2);
    // The handler refers to the local list `denied`, so it is removed before that list goes out of
    // scope.
    kv::SetRightDeniedHandler(nullptr);
}

TEST_F(ProductSearchTest, Screenshot)
{
    TfFormProductSearch* w = Open(QString::fromUtf8("стол"));
    w->FilterEditor->SetWhereText(" P.FNAME CONTAINING 'стол' AND ( D.fname = 'Столы' OR P.FNEW = '1' )");
    kv::SaveSearchTemplates(kv::SearchTemplatesFile(), {{0, QString::fromUtf8("Столы"), " D.fname = 'Столы'"}});
    // The templates were written directly to the file, so the grid is emptied and loaded again to
    // show them.
    w->TplGrid->ClearData();
    w->TplGrid->LoadData(-1);
    ASSERT_TRUE(Loaded(w->TplGrid));
    w->Grid->FocusRow(w->Grid->FindRowByID(1), false);
    QTRY_VERIFY(!w->GridStatus->Caption().isEmpty());
    mdi.resize(1000, 700);
    QCoreApplication::processEvents();
    // The marking buttons carry their pictures and keep apart, their captions whole.
    std::vector<kv::TSpeedButtonEx*> buttons;
    for (QAction* a : {w->aSelectAll, w->aUnselectAll})
        for (kv::TSpeedButtonEx* b : mdi.findChildren<kv::TSpeedButtonEx*>())
            if (b->Action() == a)
                buttons.push_back(b);
    // One button is expected for each action, in the order of the loop above: select all first,
    // then unselect all.
    ASSERT_EQ(buttons.size(), 2u);
    for (kv::TSpeedButtonEx* b : buttons) {
        EXPECT_FALSE(b->Glyph().isNull());
        // Eight pixels beyond the size hint leave room around picture and caption.
        EXPECT_GE(b->width(), b->sizeHint().width() + 8);
    }
    EXPECT_FALSE(buttons[0]->geometry().intersects(buttons[1]->geometry()));
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(mdi.grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/catalogsearch.png")));
}

} // namespace
