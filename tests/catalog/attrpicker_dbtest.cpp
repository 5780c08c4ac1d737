// The attribute picker and the attribute group editor over an upgraded database: what they
// hand back, what they link and unlink, and what closing writes.

#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "app/uattrsetup.h"
#include "catalog/editor/uformaddattrtoproduct.h"
#include "catalog/editor/uformcatalogattrgroupedit.h"
#include "controls/ueditbtnex.h"
#include "grid/uinputdialog.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"
#include "grid/vtgriddatathread.h"
#include "tests/support/programhelpers.h"
#include "tests/support/tempdatafolder.h"
#include "tests/support/upgradeddb.h"
#include "tests/support/iconsetimages.h"
#include "tests/support/heardchanges.h"
#include "tests/support/inputanswer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace {

using kv::TfCatalogAttrGroupEdit;
using kv::TfFormAddAttrToProduct;

using kvtest::AnswerInput;

// Pumps the event loop for up to 20 seconds, since loading runs on a thread of its own. Both
// conditions are checked: the loader thread must be gone and the grid must report its data as
// loaded. Returns false on a timeout, so callers wrap it in EXPECT_TRUE or ASSERT_TRUE.
bool Loaded(TVTGrid* grid)
{
    return QTest::qWaitFor([grid] { return grid->DataThread() == nullptr && grid->DataLoaded(); }, 20000);
}

// Every test starts from three attributes and two groups: group 1 holds the first two attributes,
// group 2 is empty and the third attribute belongs to no group. The expected counts and key lists
// below depend on exactly this.
class AttrPickerTest : public ::testing::Test {
protected:
    kvtest::IconSetImages icons; // the windows draw with the program's own pictures
    void SetUp() override
    {
        kvtest::StartProgramHelpers(folder, db.path(), false);
        // The attribute list is shared by the whole program, so entries of an earlier test's
        // database are dropped before new attributes are made.
        kv::FreeAttrSetupList();
        for (const char* title : {"Цвет", "Размер", "Материал"})
            ids << kv::AddNewAttribute(kv::AppConnection, QString::fromUtf8(title), kv::adtString, kv::atGroup, QString())->ID;
        kvtest::SqlExec(db.path(), "insert into tattrgroup (fid, fname) values (1, 'Одежда')");
        kvtest::SqlExec(db.path(), "insert into tattrgroup (fid, fname) values (2, 'Мебель')");
        // Moves the generator past the fixed keys 1 and 2 used above, so a group made through the
        // picker cannot collide with them.
        kvtest::SqlExec(db.path(), "alter sequence tattrgroup restart with 10");
            Link(1, ids[0], 0);
        Link(1, ids[1], 1);
        mdi.resize(900, 600);
        mdi.show();
        // The pointer is program-wide while the area belongs to this fixture, so TearDown has to
        // set it back to null.
        kv::MultiDocContainer = &mdi;
    }
    void TearDown() override
    {
        // Loader threads must finish before the windows with their grids are deleted and the
        // database goes away.
        EXPECT_TRUE(TVTGridDataThread::WaitForAll(20000));
        for (QMdiSubWindow* doc : mdi.subWindowList())
            delete doc;
        // Carries out the deleteLater calls still queued now, while the attribute list and the
        // helpers exist; both are freed below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        kv::MultiDocContainer = nullptr;
        kv::FreeAttrSetupList();
        kv::FreeAppHelpers();
    }
    void Link(int group, int attr, int order)
    {
        kvtest::SqlExec(db.path(), QString("insert into tattr_to_group (fidgroup, fidattr, forder) values (%1, %2, %3)")
                                       .arg(group).arg(attr).arg(order));
    }
    // Gives one string per row with the columns joined by "|", so a row of two columns with the
    // values 2 and 0 reads "2|0".
    QStringList Rows(const QString& sql)
    {
        QStringList out;
        for (const QStringList& row : kvtest::SqlRows(db.path(), sql))
            out << row.join("|");
        return out;
    }
    // Opens the picker for all tests and waits for both grids. The callback stores the result code
    // and the first text as "code:text" in picked, which therefore has to outlive the picker.
    TfFormAddAttrToProduct* OpenPicker()
    {
        TfFormAddAttrToProduct* p = kv::OpenAttrPicker(kv::AppConnection, 0);
        p->SetOnSelect([this](QObject*, int code, const QString& t1, const QString&, const QString&, const QString&) {
            picked = QString::number(code) + ":" + t1;
        });
        EXPECT_TRUE(Loaded(p->GroupsGrid()));
        EXPECT_TRUE(Loaded(p->AttrGrid()));
        return p;
    }
    // Focusing a group reloads the attribute grid, so the helper waits again before the caller
    // looks for rows there. A failing ASSERT leaves only this helper; the calling test runs on.
    void FocusGroup(TfFormAddAttrToProduct* p, int id)
    {
        p->GroupsGrid()->FocusRow(p->GroupsGrid()->FindRowByID(id), false);
        ASSERT_EQ(p->CurrentGroup(), id);
        ASSERT_TRUE(Loaded(p->AttrGrid()));
    }
    // Builds the text the picker hands back for several attributes: keys in the given order with
    // CR LF between them, none after the last. Ids({3, 1}) gives "3\r\n1", so order counts in the
    // comparison.
    QString Ids(std::initializer_list<int> list)
    {
        QStringList out;
        for (int id : list)
            out << QString::number(id);
        return out.join("\r\n");
    }

    QMdiArea mdi;
    kvtest::TempDataFolder folder{false};
    kvtest::UpgradedDatabase db;
    QList<int> ids; // Цвет, Размер, Материал
    QString picked;
};

TEST_F(AttrPickerTest, HandsBackTheGroupsAttributesOrTheFocusedOne)
{
    // A QPointer, because the picker deletes itself after a choice and the test watches for that.
    QPointer<TfFormAddAttrToProduct> p = OpenPicker();
    EXPECT_EQ(p->windowTitle(), QString::fromUtf8("Выбор атрибута или группы атрибутов"));
    EXPECT_EQ(kv::OpenAttrPicker(kv::AppConnection, 0), p.data()) << "an open picker is reused";
    TVTGrid* groups = p->GroupsGrid();
    // Two groups are stored; the third row is the leading entry for all attributes, which has the
    // key 0.
    ASSERT_EQ(groups->RowCount(), 3);
    EXPECT_EQ(groups->RowAt(0)->ID, 0);
    EXPECT_EQ(groups->GetCellText(groups->RowAt(0), 0), QString::fromUtf8("Все атрибуты"));
    EXPECT_EQ(groups->GetCellText(groups->RowAt(1), 0), QString::fromUtf8("Мебель")) << "groups by name";

    // Expected order differs by group: the entry for all attributes gives Материал, Размер, Цвет,
    // while group 1 follows its stored forder, Цвет (0) then Размер (1). The last two cases share
    // group 1 and differ only in the active grid.
    struct Case {
        const char* name;
        int group;
        bool groupsFocused;
        QString expected;
    } cases[] = {
        {"all group attributes", 0, true, Ids({ids[2], ids[1], ids[0]})},
        {"the group's attributes", 1, true, Ids({ids[0], ids[1]})},
        {"the focused attribute", 1, false, Ids({ids[1]})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The choice in the previous case closed the picker and p became null, so a new one is
        // opened.
        if (!p)
            p = OpenPicker();
        FocusGroup(p, c.group);
        if (!c.groupsFocused) {
            p->AttrGrid()->FocusRow(p->AttrGrid()->FindRowByID(ids[1]), false);
            // The active grid decides what aSelect hands back: the groups grid gives both
            // attributes of group 1, the attribute grid only the focused ids[1].
            p->SetActiveGrid(p->AttrGrid());
        } else {
            p->SetActiveGrid(p->GroupsGrid());
        }
        // Without this an answer left from the case before could be mistaken for the new one.
        picked.clear();
        ASSERT_TRUE(p->aSelect->isEnabled());
        p->aSelect->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return picked == "0:" + c.expected; }, 5000)) << picked.toStdString();
        // Waits until the old picker is really gone; an open picker is reused, so the next
        // OpenPicker could otherwise return the closing one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !p; }, 5000));
    }

    // A group without attributes gives nothing to pick from the groups list.
    p = OpenPicker();
    FocusGroup(p, 2);
    p->SetActiveGrid(p->GroupsGrid());
    EXPECT_FALSE(p->aSelect->isEnabled());
}

TEST_F(AttrPickerTest, NewAttributesJoinTheFocusedGroupOnly)
{
    TfFormAddAttrToProduct* p = OpenPicker();
    FocusGroup(p, 0);
    // The name is supplied before the action is triggered, because the action asks for it while it
    // runs.
    AnswerInput(QString::fromUtf8("Вес"));
    p->aNewAttr->trigger();
    const QStringList made = Rows("select fid, fattrtype, fdatatype from tattrsetup where fname = 'Вес'");
    ASSERT_EQ(made.size(), 1);
    // The row reads "fid|fattrtype|fdatatype": section 0 is the new key and everything from
    // section 1 on is the "2|0" checked next.
    const int weight = made[0].section('|', 0, 0).toInt();
    EXPECT_EQ(made[0].section('|', 1), "2|0");
    EXPECT_TRUE(Rows("select fidgroup from tattr_to_group where fidattr = " + QString::number(weight)).isEmpty())
        << "made under all attributes: no link";
    EXPECT_TRUE(p->AttrGrid()->FindRowByID(weight));
    EXPECT_TRUE(kv::GetAttrSetupList(kv::AppConnection)->FindByID(weight)) << "known to the program at once";

    FocusGroup(p, 1);
    AnswerInput(QString::fromUtf8("Длина"));
    p->aNewAttr->trigger();
    // Длина goes last with forder 3, so 2 stays unused. The number is part of the expected text,
    // so a changed numbering shows up here even if the order of the names holds.
    EXPECT_EQ(Rows("select a.fname, g.forder from tattr_to_group g join tattrsetup a on a.fid = g.fidattr "
                   "where g.fidgroup = 1 order by g.forder"),
              (QStringList{QString::fromUtf8("Цвет|0"), QString::fromUtf8("Размер|1"), QString::fromUtf8("Длина|3")}));

    AnswerInput(QString::fromUtf8("Обувь"));
    p->aNewAttrGroup->trigger();
    const QStringList group = Rows("select fid from tattrgroup where fname = 'Обувь'");
    ASSERT_EQ(group.size(), 1);
    EXPECT_GT(group[0].toInt(), 2) << "a key from the generator";
    EXPECT_TRUE(p->GroupsGrid()->FindRowByID(group[0].toInt()));

    // QPixmap::save does not create folders, so the folder has to exist before the picture is
    // written.
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    FocusGroup(p, 1);
    p->ChildDoc()->resize(640, 420);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->ChildDoc()->isVisible(); }, 5000));
    EXPECT_TRUE(p->ChildDoc()->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/attrpicker.png")));
}

TEST_F(AttrPickerTest, GroupEditorMovesAttributesAndWritesTheTitleOnClose)
{
    QPointer<TfCatalogAttrGroupEdit> e = kv::OpenAttrGroupEditor(kv::AppConnection, 1);
    EXPECT_EQ(kv::OpenAttrGroupEditor(kv::AppConnection, 1), e.data());
    ASSERT_TRUE(Loaded(e->AvailableGrid()));
    ASSERT_TRUE(Loaded(e->GroupGrid()));
    EXPECT_EQ(e->EditTitle->Text(), QString::fromUtf8("Одежда"));
    // Only ids[2] is outside group 1, so one row is available and two are in the group.
    EXPECT_EQ(e->AvailableGrid()->RowCount(), 1);
    EXPECT_EQ(e->GroupGrid()->RowCount(), 2);
    EXPECT_TRUE(e->GroupGrid()->FindRowByID(ids[1])) << "group rows are keyed by the attribute";

    // In: the order is the number of rows the group showed before.
    e->AvailableGrid()->FocusRow(e->AvailableGrid()->FindRowByID(ids[2]), false);
    e->aAddToGroup->trigger();
    // The link is read from the database while the editor is still open: moves are written at
    // once, and only the title waits for closing.
    EXPECT_EQ(Rows("select forder from tattr_to_group where fidgroup = 1 and fidattr = " + QString::number(ids[2])),
              QStringList{"2"});
    EXPECT_EQ(e->AvailableGrid()->RowCount(), 0);
    // The last available row has moved to the group, so there is nothing left to add.
    EXPECT_FALSE(e->aAddToGroup->isEnabled());
    // And out again.
    e->GroupGrid()->FocusRow(e->GroupGrid()->FindRowByID(ids[2]), false);
    e->aDelFromGroup->trigger();
    EXPECT_TRUE(Rows("select forder from tattr_to_group where fidgroup = 1 and fidattr = " + QString::number(ids[2]))
                    .isEmpty());
    EXPECT_TRUE(e->AvailableGrid()->FindRowByID(ids[2]));
    EXPECT_FALSE(e->GroupGrid()->FindRowByID(ids[2]));

    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    e->ChildDoc()->resize(640, 420);
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->ChildDoc()->isVisible(); }, 5000));
    EXPECT_TRUE(e->ChildDoc()->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/attrgroupedit.png")));

    // Closing unchanged writes nothing, announces nothing.
    kvtest::HeardChanges heard;
    e->ChildDoc()->close();
    // Opening the same group returns the editor already open, so the cases below need this one
    // destroyed first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !e; }, 5000));
    EXPECT_TRUE(heard.Take().isEmpty());
    EXPECT_EQ(Rows("select fname from tattrgroup where fid = 1"), QStringList{QString::fromUtf8("Одежда")});

    // An emptied title is not stored and not announced. That case runs first, so the stored name
    // it expects is still the original; the rename then changes it and is announced exactly once.
    struct Case {
        const char* name;
        const char* typed;
        const char* stored;
        QStringList announced;
    } cases[] = {
        {"emptied", "", "Одежда", {}},
        {"renamed", "Одежда и обувь", "Одежда и обувь", {QStringLiteral("TATTRGROUP:1:changed")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e = kv::OpenAttrGroupEditor(kv::AppConnection, 1);
        e->EditTitle->SetText(QString::fromUtf8(c.typed));
        // Empties the record of changes heard so far, so that the comparison after closing covers
        // only what the close announces.
        heard.Take();
        e->ChildDoc()->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !e; }, 5000));
        EXPECT_EQ(Rows("select fname from tattrgroup where fid = 1"), QStringList{QString::fromUtf8(c.stored)});
        EXPECT_EQ(heard.Take(), c.announced);
    }
}

} // namespace
