// The category tree frame on a real database: pick mode, moving targets and product counts.

#include "catalog/window/uframecategory.h"
#include "catalog/window/uformcategoryselect.h"
#include "catalog/window/uformcatalog.h"
#include "controls/ukvsplitter.h"

#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "app/threadcommand.h"
#include "catalog/window/catalogwindowhooks.h"
#include "tests/support/dialoganswer.h"
#include "tests/support/iconsetimages.h"
#include "tests/support/upgradeddb.h"

#include <QTextDocument>
#include <QDir>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

using namespace kv;
using kvtest::SqlExec;

namespace {

// Each test gets a fresh database with six categories and eight products, and a connection that
// AppUser knows of. The tests also change process-wide settings (user type, ShowProductsCount, the
// worker's start delay, the window hooks). SetUp and TearDown put the first three back, and a test
// that sets a hook clears it itself, so a new global setting needs the same care.
class FrameCategory : public ::testing::Test {
protected:
    void SetUp() override
    {
        connection = kvtest::ConnectTo(db.path());
        AppUser().SetConnection(connection.get());
        // User type 0 passes the rights checks below. The tests switch to 777 where a user without
        // the right is needed, and this line undoes that for the next test.
        AppUser().SetUserType(0);
        // 10 > 12 > 13 > 14, 10 > 11, and 20 on its own.
        for (const char* row : {"10, 0, 'A', 1", "11, 10, 'B', 1", "12, 10, 'C', 2", "13, 12, 'D', 1",
                                "14, 13, 'E', 1", "20, 0, 'F', 2"})
            SqlExec(db.path(), QStringLiteral("insert into tdirectories (fid, fparent, fname, forder) values (%1)")
                                   .arg(QString::fromLatin1(row)));
        // Products get the ids 100 to 107, and the one arg(id++) fills both %1 places, giving
        // numbers such as N100. Categories hold 3 (10), 2 (11), 2 (12) and 1 (14) products, with
        // none in 13 and 20. The totals in the counting and deleting tests are worked out from
        // this list.
        int id = 100;
        for (int category : {10, 10, 10, 11, 11, 12, 12, 14})
            SqlExec(db.path(), QStringLiteral("insert into tproducts (fid, fiddirectories, fnumber) values (%1, %2, 'N%1')")
                                   .arg(id++).arg(category));
    }
    void TearDown() override
    {
        // AppUser holds a plain pointer, so it has to let go of the connection before the
        // fixture's members are destroyed.
        AppUser().SetConnection(nullptr);
        AppConst().ShowProductsCount = false;
        TCategoryWorkerThread::SetStartDelay(3000);
        // Worker threads may still be counting when a test ends. They have to finish here, while
        // the database still exists, because members are destroyed only after TearDown.
        EXPECT_TRUE(WaitForThreadCommands(30000));
    }
    kvtest::IconSetImages images;
    kvtest::UpgradedDatabase db;
    // Declared after db and so destroyed before it: the connection is closed while the database
    // object is still there.
    std::unique_ptr<TNativeConnectionFirebird> connection;
};

// Gives -1 when nothing is selected. Zero would not do, because it is the id of the root node.
int FocusedId(TfFrameCategory* frame)
{
    const TCategoryDataClass* r = frame->GetSelectedCategory();
    return r ? r->ID : -1;
}

// "id:order" of a parent's categories in their stored order.
QStringList StoredOrder(TNativeConnection* connection, int parent)
{
    auto q = CreateNativeQuery(connection);
    // Reads the table and not the model, so it shows what was really saved. The fid <> 0 condition
    // keeps a row with id 0 out of the top level's list, and equal orders are sorted by id to make
    // the result stable.
    q->SetSQL(QStringLiteral("select fid, forder from tdirectories where fparent = %1 and fid <> 0 order by forder, fid").arg(parent));
    q->Open();
    QStringList out;
    for (; !q->Eof(); q->Next())
        out << QStringLiteral("%1:%2").arg(q->GetFieldInteger(0)).arg(q->GetFieldInteger(1));
    return out;
}

int CountOf(TNativeConnection* connection, const QString& sql)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(sql);
    q->Open();
    // Takes the first field without looking at Eof, so the query must return a row, as select
    // count(*) does.
    return q->GetFieldInteger(0);
}

} // namespace

TEST_F(FrameCategory, PickModeFocusesTheChosenCategoryWithItsAncestorsOpen)
{
    struct Case {
        const char* name;
        int selectId;
        int focused;
    };
    // An id that is not in the tree falls back to the root and does not leave the tree without a
    // selection.
    const Case cases[] = {{"deep category", 14, 14}, {"unknown id gives the root", 999, 0}, {"root", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        int selections = 0;
        TfFrameCategory* frame = CreateCategoryPickFrame(&host, connection.get(), c.selectId,
                                                         [&](TfFrameCategory*) { ++selections; }, false);
        frame->Reload();
        EXPECT_EQ(FocusedId(frame), c.focused);
        // The counter is new for each case, so this expects one report per load, however many
        // ancestors had to be opened on the way to the node.
        EXPECT_EQ(selections, 1);
        // The walk starts at the parent, since the chosen node itself need not be open. For 14 it
        // passes 13, 12 and 10.
        for (QModelIndex i = frame->FindNodeByID(c.focused).parent(); i.isValid(); i = i.parent())
            EXPECT_TRUE(frame->vstCategory->isExpanded(i));
        EXPECT_EQ(frame->Model()->data(frame->FindNodeByID(0), Qt::DisplayRole).toString(), "Корневой раздел");
    }
}

TEST_F(FrameCategory, AMovedCategoryCannotGoIntoItsOwnSubtree)
{
    QWidget host;
    TfFrameCategory* frame = CreateCategoryPickFrame(&host, connection.get(), 12, {}, false);
    frame->Reload();
    struct Case {
        const char* name;
        int own;
        int target;
        bool allowed;
    };
    // The focused node is the target and the argument is the category to move. Only the category
    // itself and its descendants are refused; its present parent is accepted although nothing
    // would change.
    const Case cases[] = {
        {"itself", 12, 12, false},      {"its child", 12, 13, false}, {"its grandchild", 12, 14, false},
        {"its parent", 12, 10, true},   {"the root", 12, 0, true},    {"a sibling", 12, 11, true},
        {"another tree", 12, 20, true}, {"the root is never moved", 0, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame->FocusNode(frame->FindNodeByID(c.target));
        EXPECT_EQ(frame->CanMoveUnder(c.own), c.allowed);
    }
    // A role without the modify right on categories cannot move one.
    AppUser().SetUserType(777);
    // Moving 12 to the root was allowed in the table above, so the only thing that can refuse it
    // now is the user's right, which is looked up at the time of the call.
    frame->FocusNode(frame->FindNodeByID(0));
    EXPECT_FALSE(frame->CanMoveUnder(12));
}

TEST_F(FrameCategory, CountsFillInAfterLoadingAndARefreshRestartsThem)
{
    AppConst().ShowProductsCount = true;
    // Without this the worker would hold back for its usual start delay. It is set before Reload,
    // which starts the counting.
    TCategoryWorkerThread::SetStartDelay(0);
    QWidget host;
    TfFrameCategory* frame = CreateCategoryFrame(&host, connection.get(), {}, false);
    frame->Reload();
    EXPECT_EQ(FocusedId(frame), 10);
    // Looks the node up again on each call, because an index kept from before a reload would no
    // longer be valid.
    const auto count = [&](int id) { return frame->Model()->data(frame->FindNodeByID(id), TCategoryTreeModel::CountRole).toInt(); };
    // A count covers the whole subtree: 3 products in 10 itself, 2 in 11, 2 in 12 and 1 in 14 make
    // 8. The wait runs the event loop while the worker's results come in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(10) == 8; }, 30000)) << count(10);
    // 2 of its own, none in 13 and 1 in 14.
    EXPECT_EQ(count(12), 3);
    EXPECT_EQ(count(13), 1);
    EXPECT_EQ(count(20), 0);
    // A reload starts from zero and comes to the same counts.
    frame->Reload();
    // Read straight after Reload, before the test itself turns the event loop again, so the old 8
    // must already be gone and the new counts not yet delivered.
    EXPECT_EQ(count(10), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(10) == 8; }, 30000)) << count(10);
    EXPECT_EQ(count(11), 2);
}

TEST_F(FrameCategory, AFrameFreedWhileCountingIsSafe)
{
    AppConst().ShowProductsCount = true;
    TCategoryWorkerThread::SetStartDelay(0);
    // Several rounds, because the moment at which the worker meets the deleted frame differs from
    // run to run.
    for (int round = 0; round < 3; ++round) {
        auto* host = new QWidget;
        TfFrameCategory* frame = CreateCategoryFrame(host, connection.get(), {}, false);
        frame->Reload();
        // The frame is a child of the host and goes with it, right after Reload has started the
        // count and before the test has turned the event loop.
        delete host;
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(WaitForThreadCommands(30000));
    // Once the workers are done, the results they posted last are delivered too. The test passes
    // if none of them reaches a deleted frame.
    QCoreApplication::processEvents();
}

TEST_F(FrameCategory, ChooserRefusesTheMovedCategorysSubtreeAndHandsBackIdAndName)
{
    struct Case {
        const char* name;
        int own;
        int target;
        bool enabled;
    };
    // An own id of -1 means that no category is being moved, so no subtree is closed to the choice
    // and even the root may be taken.
    const Case cases[] = {
        {"moving 12 onto itself", 12, 12, false}, {"moving 12 below its child", 12, 14, false},
        {"moving 12 to the root", 12, 0, true},   {"a product's category: any node", -1, 14, true},
        {"a product's category: the root", -1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfFormCategorySelect* form = OpenCategorySelect(connection.get(), c.own, c.target);
        EXPECT_TRUE(form->ModalMode());
        EXPECT_EQ(form->ChosenCategory ? form->ChosenCategory->ID : -1, c.target);
        EXPECT_EQ(form->aSelect->isEnabled(), c.enabled);
        // A mark for "not called". Zero cannot serve, because it is the valid answer when the root
        // is chosen.
        int code = -5;
        QString name;
        form->SetOnSelect([&](QObject*, int id, const QString& t1, const QString&, const QString&, const QString&) {
            code = id;
            name = t1;
        });
        // Triggering a disabled QAction does nothing, so the same call serves the refused cases as
        // well.
        form->aSelect->trigger();
        if (c.enabled) {
            // The answer may come through the event loop after trigger has returned, so it is
            // waited for.
            ASSERT_TRUE(QTest::qWaitFor([&] { return code != -5; }, 5000));
            EXPECT_EQ(code, c.target);
            EXPECT_EQ(name, c.target == 0 ? QString("Корневой раздел") : QString("E"));
        } else {
            // Gives a late callback the chance to arrive before the test concludes that there was
            // none.
            QCoreApplication::processEvents();
            EXPECT_EQ(code, -5);
            // A refused chooser stays open, so the test deletes its window, and the form goes with
            // it.
            delete form->ChildDoc();
        }
    }
    AppUser().SetUserType(777);
    // Moving 12 to the root was enabled above, so the missing right alone disables the action
    // here.
    TfFormCategorySelect* refused = OpenCategorySelect(connection.get(), 12, 0);
    EXPECT_FALSE(refused->aSelect->isEnabled());
    delete refused->ChildDoc();
}

TEST_F(FrameCategory, ChooserScreenshot)
{
    // The one-letter names give way to real words before the chooser opens and reads them, so that
    // the picture looks like a working catalogue.
    SqlExec(db.path(), "update tdirectories set fname = 'Электроинструмент' where fid = 10");
    SqlExec(db.path(), "update tdirectories set fname = 'Дрели и шуруповёрты' where fid = 12");
    SqlExec(db.path(), "update tdirectories set fname = 'Аккумуляторные' where fid = 13");
    SqlExec(db.path(), "update tdirectories set fname = 'Бесщёточные' where fid = 14");
    SqlExec(db.path(), "update tdirectories set fname = 'Садовая техника' where fid = 20");
    SqlExec(db.path(), "update tdirectories set fname = 'Перфораторы' where fid = 11");
    TfFormCategorySelect* form = OpenCategorySelect(connection.get(), -1, 13);
    QWidget* doc = form->ChildDoc();
    doc->resize(420, 360);
    doc->show();
    // Lets layout and painting finish before the window is grabbed.
    QCoreApplication::processEvents();
    // QPixmap::save does not create folders. The test checks only that the picture was written,
    // not how it looks.
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(doc->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/categoryselect.png")));
    delete doc;
}

TEST_F(FrameCategory, CatalogWindowPlacesTheTreeByTheStandardLayout)
{
    SqlExec(db.path(), "delete from TMAINVIDLIST");
    TChildDoc* doc = NewChildDoc(0);
    TfFormCatalog* form = CreateCatalogForm(doc, connection.get());
    EXPECT_EQ(form->SettingsName(), "formcatalog");
    TfFrameCategory* tree = form->FrameCategory();
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->parentWidget(), form->FRAME_LEFT);
    // isHidden tells whether a widget was hidden itself, which holds even while its window is not
    // on the screen; isVisible would be false for both frames then.
    EXPECT_FALSE(form->FRAME_LEFT->isHidden());
    EXPECT_TRUE(form->FRAME_TOP->isHidden());
    EXPECT_EQ(form->PCATALOG->findChildren<TKVSplitter*>("FRAME_LEFT_SPLITTER").size(), 1);
    EXPECT_EQ(tree->GetSelectedCategory()->ID, 10);
    // A second layout replaces the splitters, never doubles them.
    form->ApplyLayout(BuiltInLayoutText(0));
    // A splitter that was only waiting for a deferred delete would still be found here, so the old
    // one must be gone as soon as ApplyLayout returns.
    EXPECT_EQ(form->PCATALOG->findChildren<TKVSplitter*>("FRAME_LEFT_SPLITTER").size(), 1);

    // F5 reads the tree again.
    SqlExec(db.path(), "insert into tdirectories (fid, fparent, fname) values (30, 0, 'G')");
    form->aRefresh->trigger();
    EXPECT_TRUE(tree->FindNodeByID(30).isValid());
    delete doc;
}

TEST_F(FrameCategory, MarksThatFollowTheChildrenShowPartlyMarkedParents)
{
    QWidget host;
    TfFrameCategory* frame = CreateCategoryPickFrame(&host, connection.get(), 0, {}, true);
    frame->Reload();
    TCategoryTreeModel* model = frame->Model();
    // With this set, a mark also works upwards: a parent's state is worked out from the states of
    // its children.
    model->SetMarksFollowChildren(true);
    auto state = [&](int id) { return model->data(frame->FindNodeByID(id), Qt::CheckStateRole).toInt(); };
    // 10 > 12 > 13 > 14, 10 > 11.
    model->setData(frame->FindNodeByID(12), Qt::Checked, Qt::CheckStateRole);
    // The mark on 12 goes down through 13 to 14.
    EXPECT_EQ(state(14), Qt::Checked);
    // Of the children of 10 only 12 is marked, not 11, which also leaves the root partly marked.
    EXPECT_EQ(state(10), Qt::PartiallyChecked);
    EXPECT_EQ(state(0), Qt::PartiallyChecked);
    model->setData(frame->FindNodeByID(11), Qt::Checked, Qt::CheckStateRole);
    // Both 11 and 12 are marked now, so 10 becomes fully marked without being touched itself.
    EXPECT_EQ(state(10), Qt::Checked);
    model->setData(frame->FindNodeByID(14), Qt::Unchecked, Qt::CheckStateRole);
    // 12 and 13 have no other child: they lose their marks; 10 keeps 11.
    EXPECT_EQ(state(13), Qt::Unchecked);
    EXPECT_EQ(state(12), Qt::Unchecked);
    EXPECT_EQ(state(10), Qt::PartiallyChecked);
    // Unmarking the root clears everything.
    model->setData(frame->FindNodeByID(0), Qt::Unchecked, Qt::CheckStateRole);
    for (int id : {0, 10, 11, 12, 13, 14, 20})
        EXPECT_EQ(state(id), Qt::Unchecked) << id;
}

TEST_F(FrameCategory, AddingPlacesTheNewCategoryAndRenumbersItsSiblings)
{
    QWidget host;
    TfFrameCategory* frame = CreateCategoryFrame(&host, connection.get(), {}, false);
    frame->Reload();
    ASSERT_EQ(FocusedId(frame), 10);
    int opened = 0;
    // Takes the place of the editor window and only notes the id it would have been opened for.
    CatalogWindowHooks().OpenCategoryEditor = [&](TNativeConnection*, int id) { opened = id; };

    const int above = frame->AddCategory(TfFrameCategory::TAddPosition::Before);
    ASSERT_GT(above, 0);
    EXPECT_EQ(FocusedId(frame), above);
    EXPECT_EQ(opened, above);
    EXPECT_EQ(frame->GetSelectedCategory()->Name, "Новый раздел");
    EXPECT_EQ(frame->FindNodeByID(above).row(), 0);
    // The siblings are numbered from 0 in their new order, so 10 and 20 follow the new category
    // with 1 and 2. The parentheses around the list keep its commas from splitting the macro's
    // arguments.
    EXPECT_EQ(StoredOrder(connection.get(), 0), (QStringList{QStringLiteral("%1:0").arg(above), "10:1", "20:2"}));

    frame->FocusNode(frame->FindNodeByID(13));
    const int child = frame->AddCategory(TfFrameCategory::TAddPosition::Child);
    EXPECT_TRUE(frame->vstCategory->isExpanded(frame->FindNodeByID(13)));
    EXPECT_EQ(frame->FindNodeByID(child).parent(), frame->FindNodeByID(13));
    // 14 was stored with order 1; the renumbering gives it 0 and the new last child 1.
    EXPECT_EQ(StoredOrder(connection.get(), 13), (QStringList{"14:0", QStringLiteral("%1:1").arg(child)}));
    // The hook refers to a local variable of this test, so it must not outlive it.
    CatalogWindowHooks() = {};
}

TEST_F(FrameCategory, DeletingTakesTheSubtreeUnlessAnEditorIsOpenInIt)
{
    // A name that came from a price list is shown as it is written, never read as markup.
    SqlExec(db.path(), "update tdirectories set fname = 'C <i>1</i> & <a href=\"x\">y</a>' where fid = 12");
    QWidget host;
    TfFrameCategory* frame = CreateCategoryFrame(&host, connection.get(), {}, false);
    frame->Reload();
    // An editor open on a grandchild refuses the delete of 12.
    CatalogWindowHooks().IsCategoryEditorOpen = [](int id) { return id == 14; };
    frame->FocusNode(frame->FindNodeByID(12));
    {
        // The answer has to be in place before DeleteCategory opens its dialog. Each one lives in
        // a block of its own, so that it serves one dialog only.
        kvtest::DialogAnswer ok("aOK");
        EXPECT_FALSE(frame->DeleteCategory());
        // The message names the category whose editor is open (14, «E»), not the one that was to
        // be deleted.
        EXPECT_TRUE(ok.text.contains("«E»")) << ok.text.toStdString();
    }
    CatalogWindowHooks() = {};
    // Saying no keeps everything.
    {
        kvtest::DialogAnswer no("aNo");
        EXPECT_FALSE(frame->DeleteCategory());
        // The dialog's text is HTML, so it is rendered first and compared as the user would see
        // it. A name put in without escaping would lose its tags here.
        QTextDocument shown;
        shown.setHtml(no.text);
        EXPECT_TRUE(shown.toPlainText().contains("«C <i>1</i> & <a href=\"x\">y</a>»")) << no.text.toStdString();
    }
    {
        kvtest::DialogAnswer yes("aYes");
        EXPECT_TRUE(frame->DeleteCategory());
    }
    EXPECT_EQ(CountOf(connection.get(), "select count(*) from tdirectories where fid in (12, 13, 14)"), 0);
    EXPECT_EQ(CountOf(connection.get(), "select count(*) from tproducts where fiddirectories in (12, 13, 14)"), 0);
    // Of the 8 products, 2 were in 12 and 1 in 14, which leaves 5.
    EXPECT_EQ(CountOf(connection.get(), "select count(*) from tproducts"), 5);
    EXPECT_FALSE(frame->FindNodeByID(14).isValid());
    EXPECT_EQ(FocusedId(frame), 11); // the previous sibling

    // After the last child goes, its parent has the focus.
    frame->FocusNode(frame->FindNodeByID(11));
    kvtest::DialogAnswer yes("aYes");
    EXPECT_TRUE(frame->DeleteCategory());
    EXPECT_EQ(FocusedId(frame), 10);
}

TEST_F(FrameCategory, MovingAndDroppingKeepTheStoredOrderAndRefuseTheSubtree)
{
    QWidget host;
    TfFrameCategory* frame = CreateCategoryFrame(&host, connection.get(), {}, false);
    frame->Reload();
    frame->FocusNode(frame->FindNodeByID(11));
    // 11 is the first child of 10, so it can only go down.
    EXPECT_FALSE(frame->aDirUp->isEnabled());
    EXPECT_TRUE(frame->aDirDown->isEnabled());
    EXPECT_TRUE(frame->MoveFocused(false));
    // The new order is stored from 0, in place of the 11:1 and 12:2 that SetUp wrote.
    EXPECT_EQ(StoredOrder(connection.get(), 10), (QStringList{"12:0", "11:1"}));
    EXPECT_EQ(FocusedId(frame), 11);

    struct Case {
        const char* name;
        int dragged;
        int target; // 0: the top level
        bool allowed;
    };
    const Case cases[] = {
        {"onto itself", 12, 12, false}, {"into its subtree", 12, 14, false}, {"onto another", 12, 20, true},
        {"to the top level", 14, 0, true}, {"an unknown category", 99, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frame->CanDropCategory(c.dragged, frame->FindNodeByID(c.target)), c.allowed);
    }
    // Dropped on a category it becomes its last child, stored with its new parent.
    QMimeData* data = frame->Model()->mimeData({frame->FindNodeByID(12)});
    // Row -1 means a drop on the item itself, not between two rows. The result is false although
    // the category has moved: after an accepted move a Qt view removes the dragged rows itself.
    EXPECT_FALSE(frame->Model()->dropMimeData(data, Qt::MoveAction, -1, 0, frame->FindNodeByID(20)));
    // mimeData creates a new object that belongs to the caller.
    delete data;
    EXPECT_EQ(frame->FindNodeByID(12).parent(), frame->FindNodeByID(20));
    EXPECT_EQ(StoredOrder(connection.get(), 20), QStringList{"12:0"});
    // The group it left is renumbered as well: 11 goes from 1 to 0.
    EXPECT_EQ(StoredOrder(connection.get(), 10), QStringList{"11:0"});
    EXPECT_TRUE(frame->FindNodeByID(14).isValid());

    // A category of a negative type stays where it is; a user without the right drops nothing.
    frame->GetSelectedCategory()->DirType = -1;
    // The type was changed only in memory, so the actions have to be told to look at it again.
    frame->UpdateActions();
    EXPECT_FALSE(frame->aDirUp->isEnabled() || frame->aDirDown->isEnabled());
    AppUser().SetUserType(777);
    EXPECT_FALSE(frame->CanDropCategory(14, frame->FindNodeByID(20)));
}

// The selected category is filled with the blended selection colour: the stronger one while the
// tree has the focus, the paler one once the focus has gone elsewhere.
TEST_F(FrameCategory, TheSelectionIsBlendedAndPalerWithoutTheFocus)
{
    QWidget window;
    window.resize(400, 300);
    TfFrameCategory* frame = CreateCategoryFrame(&window, connection.get(), {}, false);
    frame->resize(300, 300);
    auto* other = new QLineEdit(&window);
    // Placed to the right of the 300-pixel frame, so that it does not cover the tree. It is there
    // only to take the focus away.
    other->move(310, 10);
    frame->Reload();
    window.show();
    // A widget reports hasFocus only in the active window, so that has to come first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTreeView* tree = frame->vstCategory;
    tree->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->hasFocus(); }));
    const QModelIndex selected = tree->currentIndex();
    ASSERT_TRUE(selected.isValid());
    // A point of the row right of its text, where only the fill shows.
    const auto fill = [&] {
        const QRect row = tree->visualRect(selected);
        return tree->viewport()->grab().toImage().pixelColor(row.right() - 3, row.center().y());
    };
    const QColor white(255, 255, 255);
    struct Case {
        const char* name;
        bool focused;
        QColor expected;
    };
    // The names write the colours as $BBGGRR. Red of the focused one is $24 = 36: (36 * 200 + 255
    // * 55) / 255 = 83 = 0x53. Green $92 = 146 gives 169.5, rounded to 170 = 0xAA. The focused
    // case comes first because the tree has the focus at this point.
    for (const Case& c : {Case{"focused: $FF9224 blended 200 over white", true, QColor(0x53, 0xAA, 0xFF)},
                          Case{"unfocused: $FFD5AA blended 200 over white", false, QColor(0xBC, 0xDE, 0xFF)}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CategorySelectionColor(c.focused, white), c.expected);
        if (!c.focused) {
            other->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
        }
        // The repaint follows the focus change through the event loop, so the pixel is polled
        // until it has the new colour.
        EXPECT_TRUE(QTest::qWaitFor([&] { return fill() == c.expected; })) << fill().name().toStdString();
    }
}
