// The product attribute frame over an upgraded database: which rows each mode lists, what a
// save writes (and leaves), where picked values go, and loads that overlap or outlive the frame.

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "app/routines.h"
#include "app/uattrsetup.h"
#include "catalog/editor/catalogseams.h"
#include "catalog/editor/productattrlist.h"
#include "catalog/editor/uformaddattrtoproduct.h"
#include "catalog/editor/uframeproductattredit.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "grid/uvocab.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"
#include "grid/vtgriddatathread.h"
#include "grid/vtgrideditlink.h"
#include "tests/support/programhelpers.h"
#include "tests/support/tempdatafolder.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QDir>
#include <QMdiArea>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMdiSubWindow>
#include <QPaintEngine>
#include <QPointer>
#include <QTest>
#include <QToolTip>

namespace {

using kv::TfFrameProductAttrEdit;

// Each test works on a fresh database with three group attributes (a coded one, a number and one
// marked not visible) and two products, of which only the first has attribute values. Make creates
// the frame in the wanted mode, Load waits for its rows, and Edit, Cell and Db change and read a
// value in the grid or in the table.
class ProductAttrFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first, since the attribute calls below work through AppConnection.
        kvtest::StartProgramHelpers(folder, db.path());
        kv::AppUser().SetUserType(0);
        // The attribute list is cached for the whole program, so one left by an earlier test would
        // describe another database.
        kv::FreeAttrSetupList();
        color = kv::AddNewAttribute(kv::AppConnection, QString::fromUtf8("Цвет"), kv::adtString, kv::atGroup, QString())->ID;
        weight = kv::AddNewAttribute(kv::AppConnection, QString::fromUtf8("Вес"), kv::adtFloat, kv::atGroup, QString())->ID;
        hidden = kv::AddNewAttribute(kv::AppConnection, QString::fromUtf8("Служебный"), kv::adtString, kv::atGroup, QString())->ID;
        // The values of this attribute are picked from tattrvalues: a product stores the code,
        // such as A1, and the grid shows its text, Red.
        Sql(QString("update tattrsetup set fattrvaluestype = 3 where fid = %1").arg(color));
        Sql(QString("update tattrsetup set fvisible = 0 where fid = %1").arg(hidden));
        Sql(QString("update tattrsetup set fviewformat = 'clRed|clNone' where fid = %1").arg(weight));
        Sql(QString("insert into tattrvalues (fid, fidattr, fnumber, fvalue) values (1, %1, 'A1', 'Red')").arg(color));
        Sql(QString("insert into tattrvalues (fid, fidattr, fnumber, fvalue) values (2, %1, 'B2', 'Blue')").arg(color));
        // The updates above went past the cache straight to the table, so the list is dropped once
        // more and read again with them.
        kv::FreeAttrSetupList();
        // One attribute is "id~tvalue" and ~n stands between attributes. With ids 51, 52 and 53
        // the text is 51~tA1~n52~t2.5~n53~tx~n999~tghost. No attribute 999 exists; its line is
        // there to show that a save keeps what it does not know.
        list1 = QString("%1~tA1~n%2~t2.5~n%3~tx~n999~tghost").arg(color).arg(weight).arg(hidden);
        Sql("insert into tproducts (fid, fnumber, fname, fprice, fstate, fattrlistxml) values (1, 'A-1', 'Стол', 100, 3, '"
            + list1 + "')");
        Sql("insert into tproducts (fid, fnumber, fname, fprice) values (2, 'B-2', 'Стул', 50)");
        kv::AppConst().PricingMode = false;
        mdi.resize(900, 600);
        mdi.show();
        // Windows opened by the frame go into this area, and TearDown finds them there to delete
        // them.
        kv::MultiDocContainer = &mdi;
    }
    void TearDown() override
    {
        // The frame goes first, then the loading threads are waited for, and only then do the
        // windows, the connection and the helpers follow, so that nothing is taken from under a
        // running load.
        delete frame.data();
        EXPECT_TRUE(TVTGridDataThread::WaitForAll(20000));
        // subWindowList returns a list by value, so deleting the windows does not disturb the
        // loop.
        for (QMdiSubWindow* doc : mdi.subWindowList())
            delete doc;
        // Objects given to deleteLater are destroyed now, while the connection and the helpers
        // still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        kv::MultiDocContainer = nullptr;
        kv::AppConst().PricingMode = false;
        kv::FreeAttrSetupList();
        kv::AppUser().SetConnection(nullptr);
        kv::FreeAppHelpers();
    }
    void Sql(const QString& sql) { kvtest::SqlExec(db.path(), sql); }
    // Gives the first field of the first row, so the query must return at least one row.
    QString Db(const QString& sql) { return kvtest::SqlRows(db.path(), sql).at(0).at(0); }
    TfFrameProductAttrEdit* Make(bool immediate, bool pricing = false)
    {
        // The mode is global and is set before the frame is made. Because pricing defaults to
        // false, each plain Make also ends an earlier pricing mode.
        kv::AppConst().PricingMode = pricing;
        delete frame.data();
        frame = kv::CreateProductAttrFrame(&host, kv::AppConnection);
        frame->SetImmediateMode(immediate);
        host.resize(420, 500);
        host.show();
        return frame;
    }
    void Load(int id)
    {
        frame->LoadProduct(id, nullptr);
        // Rows are read in a thread, so the wait needs both: no thread at work and the data taken
        // in. A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !frame->Grid()->DataThread() && frame->Grid()->DataLoaded(); },
                                    20000));
    }
    QStringList Titles()
    {
        QStringList out;
        TVTGrid* g = frame->Grid();
        for (int i = 0; i < g->RowCount(); ++i)
            out << g->RowAt(i)->GetAsString(g->FieldIndexByName("title"));
        return out;
    }
    QString Cell(int attrId, const char* field)
    {
        TVTGridDataClass* row = frame->Grid()->FindRowByID(attrId);
        return row ? row->GetAsString(frame->Grid()->FieldIndexByName(field)) : "<none>";
    }
    void Edit(int attrId, const QString& text)
    {
        // Column 1 holds the value. The text goes straight to the grid, with no editor opened.
        ASSERT_TRUE(frame->Grid()->NewText(frame->Grid()->FindRowByID(attrId), 1, text));
    }

    kvtest::TempDataFolder folder{false};
    kvtest::UpgradedDatabase db;
    QMdiArea mdi;
    QWidget host;
    // Becomes null as soon as the frame is destroyed, so deleting frame.data() a second time does
    // nothing.
    QPointer<TfFrameProductAttrEdit> frame;
    int color = 0, weight = 0, hidden = 0;
    QString list1;
};

TEST_F(ProductAttrFrameTest, RowsPerMode)
{
    const QString groups = QString::fromUtf8("Групповые характеристики");
    struct Case {
        const char* name;
        bool immediate, pricing;
        QStringList present, absent;
    } cases[] = {
        {"edit mode", false, false,
         {QString::fromUtf8("Цены и остатки"), QString::fromUtf8("Цена"), QString::fromUtf8("Общие характеристики"),
          groups, QString::fromUtf8("Цвет"), QString::fromUtf8("Вес"), QString::fromUtf8("Служебный")},
         {QString::fromUtf8("Код товара"), QString::fromUtf8("Наименование"), QString::fromUtf8("Кол-во в корзине"),
          QString::fromUtf8("Ценовая политика")}},
        {"immediate mode", true, false,
         {QString::fromUtf8("Код товара"), QString::fromUtf8("Наименование"), QString::fromUtf8("Цвет")},
         {QString::fromUtf8("Служебный")}},
        {"pricing mode", false, true, {QString::fromUtf8("Ценовая политика")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new frame for each case, since both modes are set up when it is made.
        Make(c.immediate, c.pricing);
        Load(1);
        const QStringList titles = Titles();
        for (const QString& t : c.present)
            EXPECT_TRUE(titles.contains(t)) << t.toStdString() << " in " << titles.join(", ").toStdString();
        for (const QString& t : c.absent)
            EXPECT_FALSE(titles.contains(t)) << t.toStdString();
        EXPECT_FALSE(frame->Grid()->FindRowByID(999)) << "an unknown id adds no row";
        // The two fields of a coded attribute: "value" is the text for the user and "idvalue" the
        // code that gets stored.
        EXPECT_EQ(Cell(color, "value"), "Red");
        EXPECT_EQ(Cell(color, "idvalue"), "A1");
    }
    Make(false);
    // Product 2 was inserted without an attribute list.
    Load(2);
    EXPECT_FALSE(Titles().contains(groups)) << "no group section without group attributes";
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    Load(1);
    EXPECT_TRUE(frame->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/productattredit.png")));
    // An attribute with a font colour shows its value in it.
    const QImage cells = frame->Grid()->viewport()->grab().toImage();
    // The value cell in the weight row; SetUp gave this attribute a red font through its view
    // format.
    const QRect value = frame->Grid()->visualRect(frame->Grid()->model()->index(
        frame->Grid()->NodeIndexOf(frame->Grid()->FindRowByID(weight)), 1));
    bool red = false;
    for (int y = value.top(); y <= value.bottom() && !red; ++y)
        for (int x = value.left(); x <= value.right() && !red; ++x) {
            const QColor c = cells.pixelColor(x, y);
            // Smoothed letters mix their colour with the background, so the test looks for one
            // clearly red pixel instead of an exact colour.
            red = c.red() > 180 && c.green() < 90 && c.blue() < 90;
        }
    EXPECT_TRUE(red);
}

TEST_F(ProductAttrFrameTest, SavePlansWriteOnlyWhatChanged)
{
    auto attrs = kv::GetAttrSetupList(kv::AppConnection);
    const QString c = QString::number(color), w = QString::number(weight), h = QString::number(hidden);
    // The group attributes that had rows on the screen. Lines of the stored text whose ids are not
    // listed here are carried over as they are, which protects the hidden attribute and 999.
    const QList<int> shown{color, weight};
    struct Case {
        const char* name;
        // A row is the attribute id, the text, the code and whether the user changed it. Planning
        // needs no frame and writes nothing, so the cases can be given as plain data.
        std::vector<kv::TAttrSaveRow> rows;
        bool rewrite;
        QStringList columns; // of the product's row
        bool attrList;       // the group values written
        QString text;
    } cases[] = {
        {"a group value", {{4, "100", "0", false}, {color, "Red", "A1", false}, {weight, "3,75", "0", true}}, false,
         {}, true, c + "~tA1~n" + w + "~t3.75~n" + h + "~tx~n999~tghost"},
        {"the price", {{4, "120,5", "0", true}, {color, "Red", "A1", false}, {weight, "2.5", "0", false}}, false,
         {"FPRICE"}, false, ""},
        {"the last shown group rows removed", {{4, "100", "0", false}}, true,
         {}, true, h + "~tx~n999~tghost"},
        {"a coded value picked", {{color, "Blue", "B2", true}, {weight, "2.5", "0", false}}, false,
         {}, true, c + "~tB2~n" + w + "~t2.5~n" + h + "~tx~n999~tghost"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const kv::TAttrSavePlan plan = kv::PlanAttrSave(*attrs, k.rows, k.rewrite, list1, shown);
        EXPECT_EQ(plan.Columns, k.columns);
        EXPECT_EQ(plan.WriteAttrList, k.attrList);
        EXPECT_EQ(plan.AttrListText, k.text);
        EXPECT_FALSE(plan.WritePricing);
    }
    // Nothing shown at all in a product with no text: removing the last row writes "".
    const kv::TAttrSavePlan empty = kv::PlanAttrSave(*attrs, {}, true, c + "~tA1", {color});
    // The empty text has to be read together with the flag below. With WriteAttrList set it clears
    // the column; in the price case above, where the flag is not set, it means that the column is
    // left alone.
    EXPECT_EQ(empty.AttrListText, "");
    EXPECT_TRUE(empty.WriteAttrList);
}

TEST_F(ProductAttrFrameTest, EditsAreWrittenOnSaveOrAtOnceInImmediateMode)
{
    Make(false);
    Load(1);
    Edit(weight, "3,5");
    EXPECT_TRUE(frame->Modified());
    EXPECT_EQ(Db("select fattrlistxml from tproducts where fid = 1"), list1) << "edit mode waits for Save";
    frame->Save();
    EXPECT_FALSE(frame->Modified());
    EXPECT_EQ(Db("select fattrlistxml from tproducts where fid = 1"),
              QString("%1~tA1~n%2~t3.5~n%3~tx~n999~tghost").arg(color).arg(weight).arg(hidden))
        << "the coded value keeps its code, hidden and unknown lines stay";
    // The price row was on the screen but not changed, so the save left its column as it was.
    EXPECT_EQ(Db("select cast(fprice as integer) from tproducts where fid = 1"), "100");

    // Reloading shows the text again, saving the price writes only the price, as typed with a
    // decimal comma.
    frame->LoadProduct(-1, nullptr);
    // The frame was first sent to -1, which is no product, so this is a fresh load that has to
    // turn the stored code A1 back into Red.
    Load(1);
    EXPECT_EQ(Cell(color, "value"), "Red");
    Edit(4, "150,75");
    frame->Save();
    EXPECT_EQ(Db("select fprice from tproducts where fid = 1"), "150.75");

    // Immediate mode: removing a group row is written at once.
    Make(true);
    Load(1);
    // The delete action works on the focused row, and whether it is enabled depends on that row.
    frame->Grid()->FocusRow(frame->Grid()->FindRowByID(color), false);
    ASSERT_TRUE(frame->aAttrDel->isEnabled());
    frame->aAttrDel->trigger();
    // No Save was called. The line for color is gone, weight keeps the 3.5 saved earlier, and the
    // two lines after it are still there.
    EXPECT_EQ(Db("select fattrlistxml from tproducts where fid = 1"),
              QString("%1~t3.5~n%2~tx~n999~tghost").arg(weight).arg(hidden));
    frame->Grid()->FocusRow(frame->Grid()->FindRowByID(4), false);
    EXPECT_FALSE(frame->aAttrDel->isEnabled()) << "common attributes stay";
    EXPECT_FALSE(frame->Grid()->EditCell(frame->Grid()->FindRowByID(kv::kAttrSectionCommon), 1)) << "headers stay";
}

TEST_F(ProductAttrFrameTest, AValueWithTheLineMarkIsRefusedInWords)
{
    Sql(QString("update tattrsetup set fvisible = 1 where fid = %1").arg(hidden));
    kv::FreeAttrSetupList();
    Make(false);
    Load(1);
    // ~n ends a line in the stored text. Written as it is, this value would be read back as "a"
    // followed by a broken line "b".
    Edit(hidden, "a~nb");
    // Caught by hand and not with EXPECT_THROW, because the wording is checked too: it has to name
    // the attribute, so that the user can find the value.
    try {
        frame->Save();
        ADD_FAILURE() << "saved";
    } catch (const kv::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Значение атрибута «Служебный» содержит недопустимое сочетание знаков «~n». "
                               "Уберите его из значения и сохраните снова.");
    }
    // The refusal comes before anything is written.
    EXPECT_EQ(Db("select fattrlistxml from tproducts where fid = 1"), list1);
}

TEST_F(ProductAttrFrameTest, GroupAttributesMadeInThePickerAreSaved)
{
    Make(false);
    Load(2);
    // Created after the frame has loaded, so the frame could not have known this attribute from
    // its own load.
    const int fresh = kv::AddNewAttribute(kv::AppConnection, QString::fromUtf8("Новый"), kv::adtString, kv::atGroup, QString())->ID;
    // The ids come one per line, and color is listed twice: it still gets a single line in the
    // saved text below.
    frame->AddGroupAttributes(QString("%1\r\n%2\r\n%1").arg(color).arg(fresh));
    // Product 2 had no group section until now; it appears with the first attribute added.
    EXPECT_TRUE(frame->Grid()->FindRowByID(kv::kAttrSectionGroup));
    Edit(fresh, "abc");
    frame->Save();
    // An attribute that was added but left empty is saved as well, as its id and ~t with nothing
    // after it.
    EXPECT_EQ(Db("select fattrlistxml from tproducts where fid = 2"), QString("%1~t~n%2~tabc").arg(color).arg(fresh));
}

TEST_F(ProductAttrFrameTest, PicksGoToTheirRowOrNowhere)
{
    Make(false);
    Load(1);
    frame->Grid()->FocusRow(frame->Grid()->FindRowByID(color), false);
    // The target remembers the product and the row for which the picker was opened, so later moves
    // of the focus do not redirect the pick.
    auto target = frame->PickTarget();
    // The user moved on to another row before picking.
    frame->Grid()->FocusRow(frame->Grid()->FindRowByID(weight), false);
    target(color, "B2", "Blue");
    EXPECT_EQ(Cell(color, "value"), "Blue");
    EXPECT_EQ(Cell(color, "idvalue"), "B2");
    EXPECT_EQ(Cell(weight, "value"), "2.5");
    EXPECT_TRUE(frame->Modified());

    // Another product now: a pick for the old one is dropped.
    Load(2);
    // Gives product 2 a row with the same attribute id. Without it a late pick would have nowhere
    // to go, and the test would not show that the product is compared as well.
    frame->AddGroupAttributes(QString::number(color));
    target(color, "A1", "Red");
    EXPECT_EQ(Cell(color, "value"), "");

    // The frame is gone when the picker hands its ids over.
    frame->aAttrAdd->trigger();
    QPointer<kv::TfFormAddAttrToProduct> picker = kv::OpenAttrPicker(kv::AppConnection, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->AttrGrid()->DataLoaded() && !picker->AttrGrid()->DataThread(); },
                                20000));
    // The picker stays open, still holding the way back to a frame that no longer exists.
    delete frame.data();
    picker->GroupsGrid()->FocusRow(picker->GroupsGrid()->RowAt(0), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->AttrGrid()->DataLoaded() && !picker->AttrGrid()->DataThread(); },
                                20000));
    // Makes the list of groups the active one, so that Select takes the focused group and not a
    // single attribute.
    picker->SetActiveGrid(picker->GroupsGrid());
    // The grid reports a focus change after the call returns; the group's attributes then reload.
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->aSelect->isEnabled(); }, 20000));
    picker->aSelect->trigger();
    // The pointer becomes null when the picker has closed itself. Reaching this point shows that
    // handing over the ids did not touch the deleted frame.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picker; }, 5000));
}

TEST_F(ProductAttrFrameTest, TheCatalogPanelWritesAtOnceAndIsReadOnlyWithoutTheRight)
{
    struct Case {
        const char* name;
        int userType;
        bool editable;
    } cases[] = {{"administrator", 0, true}, {"no rights", 4711, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the frame is made, so that the frame is built for this user.
        kv::AppUser().SetUserType(c.userType);
        int written = 0;
        delete frame.data();
        // The catalogue gets the panel as a more general type, and the cast gives the test back
        // the members it needs. The callback counts the writes reported to the catalogue.
        frame = static_cast<TfFrameProductAttrEdit*>(kv::CreateCatalogAttrFrame(&host, kv::AppConnection,
                                                                                [&written] { ++written; }));
        kv::LoadCatalogProductAttrs(frame, 2, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !frame->Grid()->DataThread() && frame->Grid()->DataLoaded(); },
                                    20000));
        EXPECT_TRUE(frame->ImmediateMode());
        EXPECT_EQ(frame->ReadOnly(), !c.editable);
        // EditCell tells whether an editor was opened, so it follows the right exactly.
        EXPECT_EQ(frame->Grid()->EditCell(frame->Grid()->FindRowByID(4), 1), c.editable);
        // The check above leaves an editor open when editing is allowed. It is closed without a
        // change before the test sets a value itself.
        if (frame->Grid()->EditLink())
            frame->Grid()->EditLink()->CancelEdit();
        if (c.editable) {
            Edit(4, "75");
            // No Save is called, and the callback has to come once for the one value written.
            EXPECT_EQ(Db("select cast(fprice as integer) from tproducts where fid = 2"), "75") << "written at once";
            EXPECT_EQ(written, 1);
        }
    }
    kv::AppUser().SetUserType(0);
}

TEST_F(ProductAttrFrameTest, TheUnitPickerFillsItsRowAndReloadsOnAManufacturerChange)
{
    Sql("insert into tmeasure (fid, fname, fshname) values (50, 'Упаковка', 'уп')");
    Make(false);
    Load(1);
    // Row -15 is the unit of measure; the save at the end puts its value into fidmeasure.
    frame->Grid()->FocusRow(frame->Grid()->FindRowByID(-15), false);
    frame->ButtonClick();
    TfVocab* voc = kv::FindChildForm<TfVocab>(0, false, true);
    ASSERT_TRUE(voc);
    EXPECT_EQ(voc->VocName, "SelectVocMeasure");
    ASSERT_TRUE(QTest::qWaitFor([voc] { return voc->Grid->DataLoaded() && !voc->Grid->DataThread(); }, 20000));
    // Selects the new unit while the grid still holds the short name it was loaded with.
    voc->Grid->FocusRow(voc->Grid->FindRowByID(50), false);
    // Another reference window says a manufacturer changed: the focused row is read again.
    Sql("update tmeasure set fshname = 'упак' where fid = 50");
    kv::BroadcastChildEvent(voc, "ManufacturerChange", nullptr);
    // Read without any wait: the broadcast has to refresh the focused row before it returns.
    EXPECT_EQ(voc->Grid->GetValueAsString("fshname"), QString::fromUtf8("упак"));
    voc->Select();
    // The pick comes back through the event loop, so it is waited for. The row keeps the id 50 and
    // shows the short name as it was read again, not the one first loaded.
    ASSERT_TRUE(QTest::qWaitFor([this] { return Cell(-15, "idvalue") == "50"; }, 5000));
    EXPECT_EQ(Cell(-15, "value"), QString::fromUtf8("упак"));
    frame->Save();
    EXPECT_EQ(Db("select fidmeasure from tproducts where fid = 1"), "50");
}

TEST_F(ProductAttrFrameTest, AttributesFilteredInTheCatalogListAreMarked)
{
    // Plays the catalogue's product list. An attribute is matched to a column by its field name,
    // so FPRICE belongs to attribute 4, the price.
    TVTGrid source;
    TVTGridColumn* price = source.AddColumn("Цена", "FPRICE", Qt::AlignLeft, 80, false);
    source.AddColumn("Наименование", "FNAME", Qt::AlignLeft, 80, false);
    Make(true);
    // No wait for the rows: whether an attribute is filtered depends only on the list passed in.
    frame->LoadProduct(1, &source);
    EXPECT_FALSE(frame->FilteredInSource(4));
    // The filter is set after the load, so the frame has to ask the list each time and must not
    // remember an earlier answer.
    price->SetFilterText("100");
    EXPECT_TRUE(frame->FilteredInSource(4));
    EXPECT_FALSE(frame->FilteredInSource(color)) << "no column of its own in the list";
    // This also makes the frame let go of the local grid, which is destroyed at the end of the
    // test while the frame lives on until TearDown.
    frame->LoadProduct(1, nullptr);
    EXPECT_FALSE(frame->FilteredInSource(4)) << "without a list nothing is filtered";
}

TEST_F(ProductAttrFrameTest, LoadsThatOverlapOrOutliveTheFrame)
{
    Make(false);
    // Four loads without a wait in between. Whatever order their threads finish in, the last one
    // asked for has to win.
    for (int id : {1, 2, 1, 2})
        frame->LoadProduct(id, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !frame->Grid()->DataThread() && frame->Grid()->DataLoaded(); }, 20000));
    EXPECT_EQ(frame->ProductID(), 2);
    // Only product 1 has a value for color, so such a row would have come from an overtaken load.
    EXPECT_FALSE(frame->Grid()->FindRowByID(color)) << "the rows of product 2 only";
    frame->LoadProduct(1, nullptr);
    delete frame.data();
    // The load of product 1 was started just before the frame was deleted. Its thread has to end
    // by itself, and the events it posted are then sent with no frame to receive them.
    EXPECT_TRUE(TVTGridDataThread::WaitForAll(20000));
    QCoreApplication::sendPostedEvents();
}

} // namespace

namespace {

// A 600-character «SEO Title» failed at the database, and the failed editor stayed over the
// next product's rows. The catalog panel's cells hold what their columns hold, a longer paste
// is cut and said when the edit ends, and an open editor goes with the product.
TEST_F(ProductAttrFrameTest, ThePanelsCellsHoldWhatTheirColumnsHold)
{
    // The SEO attributes are made by the upgrade with ids of their own: the title is found by its
    // data type, and shown in the panel while empty.
    const int seoTitle =
        Db(QStringLiteral("select fid from tattrsetup where fdatatype = %1").arg(kv::StoredAttrDataType(kv::adtSeoTitle)))
            .toInt();
    Sql(QString("update tattrsetup set fvisible = 1, fvisible_empty = 0 where fid = %1").arg(seoTitle));
    kv::FreeAttrSetupList();
    QStringList said;
    // Collects the messages in a local list, so the log is taken away again at the end, before the
    // list is destroyed.
    kv::SetHtmlDialogLog([&said](const QString& text) { said << text; });
    Make(true);
    Load(1);
    struct Case {
        int attr;
        const char* column;
    } cases[] = {{seoTitle, "fseotitle"}, {-3, "fname"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        // The list is shared by both cases, and each of them expects exactly one message of its
        // own.
        said.clear();
        TVTGridDataClass* row = frame->Grid()->FindRowByID(c.attr);
        ASSERT_NE(row, nullptr);
        const QString title = row->GetAsString(frame->Grid()->FieldIndexByName("title"));
        ASSERT_TRUE(frame->Grid()->EditCell(row, 1));
        auto* editor = qobject_cast<kv::TEditButtonEx*>(frame->Grid()->GetEditControl());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->MaxLength(), 500);
        // 600 Cyrillic letters take 1200 bytes in UTF-8. The limit counts characters, so 500 of
        // them must remain; a limit counted in bytes would leave far fewer.
        const QString pasted = QString(600, QChar(u'ё'));
        QGuiApplication::clipboard()->setText(pasted);
        // Pastes with the keyboard, so the text passes through the editor as it would for a user
        // and does not skip the length limit.
        QTest::keySequence(editor->Edit(), QKeySequence::Paste);
        EXPECT_EQ(said, QStringList()) << "said when the edit ends, not while it is open";
        // Return ends the edit, and in immediate mode that also writes the value.
        QTest::keyClick(editor->Edit(), Qt::Key_Return);
        EXPECT_EQ(Db(QString("select char_length(%1) from tproducts where fid = 1").arg(c.column)), "500");
        // The message is built from the title, the whole pasted text and the limit, so the user
        // can see what was cut.
        EXPECT_EQ(said, QStringList{kv::CutValueText(title, pasted, 500)});
    }
    // An editor open when another product is chosen goes with the rows it stood over.
    ASSERT_TRUE(frame->Grid()->EditCell(frame->Grid()->FindRowByID(-3), 1));
    QPointer<QWidget> editor = frame->Grid()->GetEditControl();
    ASSERT_TRUE(editor);
    frame->LoadProduct(2, nullptr);
    // Checked without waiting for product 2, since the editor must not outlast the rows it belongs
    // to. Hidden is enough, because its deletion may be deferred.
    EXPECT_TRUE(!editor || !editor->isVisible());
    kv::SetHtmlDialogLog(nullptr);
}

} // namespace

namespace {

// A paint device that keeps the texts drawn on it, with their baselines, fonts and pens.
class TextRecorder final : public QPaintDevice {
public:
    struct Text {
        QString text;
        QPointF at;
        QFont font;
        QColor colour;
    };
    explicit TextRecorder(QSize size) : m_size(size) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    const std::vector<Text>& Texts() const { return m_engine.texts; }

protected:
    // QPainter asks the device for its size and resolution. Fixed values of 96 dpi and a pixel
    // ratio of 1 keep the positions equal to the grid's own coordinates on any screen.
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        // Qt expects this ratio as a whole number multiplied by its scale factor, so a ratio of 1
        // is the factor itself.
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return QPaintDevice::metric(m);
        }
    }

private:
    struct Engine final : QPaintEngine {
        // QPainter works around features that an engine does not claim. Claiming all of them lets
        // the calls come through directly, with the transform left for the engine to apply.
        Engine() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        // Pictures, polygons and paths are dropped, as only the texts matter here.
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override {}
        void drawTextItem(const QPointF& p, const QTextItem& item) override
        {
            // The point is given in the painter's own coordinates, which a delegate may have
            // shifted to its cell. Mapping it makes it comparable with the cell rectangles of the
            // viewport.
            texts.push_back({item.text(), painter()->transform().map(p), item.font(), painter()->pen().color()});
        }
        Type type() const override { return User; }
        std::vector<Text> texts;
    };
    QSize m_size;
    // Mutable because paintEngine is const but has to return an engine that can be written to.
    mutable Engine m_engine;
};

// Long titles wrapped onto a second line the row cut off. A title stays on one line, cut with an
// ellipsis when its column is too narrow, and the cell's hint holds all of it.
TEST_F(ProductAttrFrameTest, TitlesStayOnOneLine)
{
    const int seoUrl =
        Db(QStringLiteral("select fid from tattrsetup where fdatatype = %1").arg(kv::StoredAttrDataType(kv::adtSeoUrl)))
            .toInt();
    Sql(QString("update tattrsetup set fvisible = 1, fvisible_empty = 0 where fid = %1").arg(seoUrl));
    kv::FreeAttrSetupList();
    Make(true);
    Load(1);
    TVTGrid* grid = frame->Grid();
    // Narrow enough to cut the long SEO title, yet wide enough for the name's title and the
    // section title.
    grid->header()->resizeSection(0, 160);
    // Lets the events caused by the new width run before anything is drawn.
    QTest::qWait(0);
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(frame->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/productattredit_titles.png")));
    TextRecorder recorder(grid->viewport()->size());
    // Paints the viewport into the recorder from its top left corner, so recorded points and
    // visualRect use the same origin.
    grid->viewport()->render(&recorder);
    // The texts drawn inside the title cell of a row.
    const auto drawn = [&](int id) {
        const QRect cell = grid->visualRect(grid->model()->index(grid->NodeIndexOf(grid->FindRowByID(id)), 0));
        std::vector<TextRecorder::Text> out;
        // A text belongs to the cell in which its baseline starts.
        for (const TextRecorder::Text& t : recorder.Texts())
            if (cell.contains(t.at.toPoint()))
                out.push_back(t);
        return out;
    };
    // One title may be drawn in several pieces, for example where the font changes, so the pieces
    // are joined before they are compared.
    const auto joined = [](const std::vector<TextRecorder::Text>& texts) {
        QString out;
        for (const TextRecorder::Text& t : texts)
            out += t.text;
        return out;
    };
    // Has to match the title stored by the upgrade letter for letter, as both the cut text and the
    // hint are compared with it.
    const QString full = QString::fromUtf8("SEO URL (SEO адрес старницы)");
    // An empty "shown" marks the title that has to be cut. How many letters fit depends on the
    // font, so no exact text is given for it.
    struct Case {
        const char* name;
        int id;
        QString shown;
        bool bold;
    } cases[] = {
        {"a long title, cut", seoUrl, QString(), false},
        {"a title that fits, whole", -3, QString::fromUtf8("Наименование"), false},
        {"a section title, bold", kv::kAttrSectionCommon, QString::fromUtf8("Цены и остатки"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(grid->FindRowByID(c.id));
        const std::vector<TextRecorder::Text> texts = drawn(c.id);
        // An ASSERT, because front() below must not be called on an empty list.
        ASSERT_FALSE(texts.empty());
        for (const TextRecorder::Text& t : texts) {
            // A wrapped second line would have a baseline of its own, so all the pieces must share
            // one height.
            EXPECT_EQ(t.at.y(), texts.front().at.y()) << "one line: " << joined(texts).toStdString();
            EXPECT_EQ(t.font.bold(), c.bold) << t.text.toStdString();
        }
        const QString text = joined(texts);
        if (c.shown.isEmpty()) {
            EXPECT_TRUE(text.endsWith(QChar(0x2026))) << text.toStdString();
            // Without its last character, the ellipsis (U+2026), the rest has to be the beginning
            // of the full title.
            EXPECT_TRUE(full.startsWith(text.chopped(1))) << text.toStdString();
            EXPECT_LT(text.size(), full.size());
        } else {
            EXPECT_EQ(text, c.shown);
        }
    }
    EXPECT_EQ(drawn(kv::kAttrSectionCommon).front().colour, QColor(0x00, 0x84, 0xE6)) << "section titles in blue";

    const QRect seoCell = grid->visualRect(grid->model()->index(grid->NodeIndexOf(grid->FindRowByID(seoUrl)), 0));
    QHelpEvent hint(QEvent::ToolTip, seoCell.center(), grid->viewport()->mapToGlobal(seoCell.center()));
    // sendEvent handles the hint at once, so its text can be read on the next line without
    // hovering or waiting.
    QCoreApplication::sendEvent(grid->viewport(), &hint);
    EXPECT_EQ(QToolTip::text(), full);
    // The tooltip is shared by the whole program, so it is not left open for the next test.
    QToolTip::hideText();
}

} // namespace
