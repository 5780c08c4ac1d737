// The category tree frame on a real database: pick mode, moving targets and product counts.

#include "catalog/window/uframecategory.h"
#include "catalog/window/uformcategoryselect.h"
#include "catalog/window/uformcatalog.h"
#include "controls/ukvsplitter.h"

#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "app/threadcommand.h"
#include "tests/support/upgradeddb.h"

#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace kv;
using kvtest::SqlExec;

namespace {

class FrameCategory : public ::testing::Test {
protected:
    void SetUp() override
    {
        connection = kvtest::ConnectTo(db.path());
        AppUser().SetConnection(connection.get());
        AppUser().SetUserType(0);
        // 10 > 12 > 13 > 14, 10 > 11, and 20 on its own.
        for (const char* row : {"10, 0, 'A', 1", "11, 10, 'B', 1", "12, 10, 'C', 2", "13, 12, 'D', 1",
                                "14, 13, 'E', 1", "20, 0, 'F', 2"})
            SqlExec(db.path(), QStringLiteral("insert into tdirectories (fid, fparent, fname, forder) values (%1)")
                                   .arg(QString::fromLatin1(row)));
        int id = 100;
        for (int category : {10, 10, 10, 11, 11, 12, 12, 14})
            SqlExec(db.path(), QStringLiteral("insert into tproducts (fid, fiddirectories, fnumber) values (%1, %2, 'N%1')")
                                   .arg(id++).arg(category));
    }
    void TearDown() override
    {
        AppUser().SetConnection(nullptr);
        AppConst().ShowProductsCount = false;
        TCategoryWorkerThread::SetStartDelay(3000);
        EXPECT_TRUE(WaitForThreadCommands(30000));
    }
    kvtest::UpgradedDatabase db;
    std::unique_ptr<TNativeConnectionFirebird> connection;
};

int FocusedId(TfFrameCategory* frame)
{
    const TCategoryDataClass* r = frame->GetSelectedCategory();
    return r ? r->ID : -1;
}

} // namespace

TEST_F(FrameCategory, PickModeFocusesTheChosenCategoryWithItsAncestorsOpen)
{
    struct Case {
        const char* name;
        int selectId;
        int focused;
    };
    const Case cases[] = {{"deep category", 14, 14}, {"unknown id gives the root", 999, 0}, {"root", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        int selections = 0;
        TfFrameCategory* frame = CreateCategoryPickFrame(&host, connection.get(), c.selectId,
                                                         [&](TfFrameCategory*) { ++selections; }, false);
        frame->Reload();
        EXPECT_EQ(FocusedId(frame), c.focused);
        EXPECT_EQ(selections, 1);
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
    frame->FocusNode(frame->FindNodeByID(0));
    EXPECT_FALSE(frame->CanMoveUnder(12));
}

TEST_F(FrameCategory, CountsFillInAfterLoadingAndARefreshRestartsThem)
{
    AppConst().ShowProductsCount = true;
    TCategoryWorkerThread::SetStartDelay(0);
    QWidget host;
    TfFrameCategory* frame = CreateCategoryFrame(&host, connection.get(), {}, false);
    frame->Reload();
    EXPECT_EQ(FocusedId(frame), 10);
    const auto count = [&](int id) { return frame->Model()->data(frame->FindNodeByID(id), TCategoryTreeModel::CountRole).toInt(); };
    QTRY_COMPARE_WITH_TIMEOUT(count(10), 8, 30000);
    EXPECT_EQ(count(12), 3);
    EXPECT_EQ(count(13), 1);
    EXPECT_EQ(count(20), 0);
    // A reload starts from zero and comes to the same counts.
    frame->Reload();
    EXPECT_EQ(count(10), 0);
    QTRY_COMPARE_WITH_TIMEOUT(count(10), 8, 30000);
    EXPECT_EQ(count(11), 2);
}

TEST_F(FrameCategory, AFrameFreedWhileCountingIsSafe)
{
    AppConst().ShowProductsCount = true;
    TCategoryWorkerThread::SetStartDelay(0);
    for (int round = 0; round < 3; ++round) {
        auto* host = new QWidget;
        TfFrameCategory* frame = CreateCategoryFrame(host, connection.get(), {}, false);
        frame->Reload();
        delete host;
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(WaitForThreadCommands(30000));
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
        int code = -5;
        QString name;
        form->SetOnSelect([&](QObject*, int id, const QString& t1, const QString&, const QString&, const QString&) {
            code = id;
            name = t1;
        });
        form->aSelect->trigger();
        if (c.enabled) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return code != -5; }, 5000));
            EXPECT_EQ(code, c.target);
            EXPECT_EQ(name, c.target == 0 ? QString("Корневой раздел") : QString("E"));
        } else {
            QCoreApplication::processEvents();
            EXPECT_EQ(code, -5);
            delete form->ChildDoc();
        }
    }
    AppUser().SetUserType(777);
    TfFormCategorySelect* refused = OpenCategorySelect(connection.get(), 12, 0);
    EXPECT_FALSE(refused->aSelect->isEnabled());
    delete refused->ChildDoc();
}

TEST_F(FrameCategory, ChooserScreenshot)
{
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
    QCoreApplication::processEvents();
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
    EXPECT_FALSE(form->FRAME_LEFT->isHidden());
    EXPECT_TRUE(form->FRAME_TOP->isHidden());
    EXPECT_EQ(form->PCATALOG->findChildren<TKVSplitter*>("FRAME_LEFT_SPLITTER").size(), 1);
    EXPECT_EQ(tree->GetSelectedCategory()->ID, 10);
    // A second layout replaces the splitters, never doubles them.
    form->ApplyLayout(BuiltInLayoutText(0));
    EXPECT_EQ(form->PCATALOG->findChildren<TKVSplitter*>("FRAME_LEFT_SPLITTER").size(), 1);

    SqlExec(db.path(), "update tdirectories set fname = 'Электроинструмент' where fid = 10");
    SqlExec(db.path(), "update tdirectories set fname = 'Садовая техника' where fid = 20");
    form->aRefresh->trigger();
    doc->resize(900, 560);
    doc->show();
    QCoreApplication::processEvents();
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(doc->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/catalog.png")));
    delete doc;
}

TEST_F(FrameCategory, MarksThatFollowTheChildrenShowPartlyMarkedParents)
{
    QWidget host;
    TfFrameCategory* frame = CreateCategoryPickFrame(&host, connection.get(), 0, {}, true);
    frame->Reload();
    TCategoryTreeModel* model = frame->Model();
    model->SetMarksFollowChildren(true);
    auto state = [&](int id) { return model->data(frame->FindNodeByID(id), Qt::CheckStateRole).toInt(); };
    // 10 > 12 > 13 > 14, 10 > 11.
    model->setData(frame->FindNodeByID(12), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(state(14), Qt::Checked);
    EXPECT_EQ(state(10), Qt::PartiallyChecked);
    EXPECT_EQ(state(0), Qt::PartiallyChecked);
    model->setData(frame->FindNodeByID(11), Qt::Checked, Qt::CheckStateRole);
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
