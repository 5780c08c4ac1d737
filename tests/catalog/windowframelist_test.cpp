// The catalog window's layout: the text read and written, and the controls placed from it.

#include "catalog/window/windowframelist.h"

#include "app/config/appfolders.h"
#include "controls/alignlayout.h"
#include "controls/attabs.h"
#include "controls/ukvsplitter.h"
#include "tests/support/tempdatafolder.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {

// Gives the names in the order the list holds them at the moment, so a test can compare the whole
// order as one joined string.
QStringList Names(const TWindowFrameList& list)
{
    QStringList names;
    for (int i = 0; i < list.Count(); ++i)
        names << list.GetItem(i)->Name;
    return names;
}

// The items exist here without any controls, which is enough for reading and writing text. The
// argument sets how many FRAME_PRODUCTS_RELATED items follow the fixed ones: 2 gives the twelve
// names that the first test lists.
std::unique_ptr<TWindowFrameList> CatalogList(int related = 2)
{
    auto list = std::make_unique<TWindowFrameList>();
    AddCatalogItems(*list, related);
    return list;
}

// One entry of a layout text: fields parted by ^ inside a pair of tildes, with | between entries.
// The fields run name, caption, parent, alignment, visible, resizable, hide when empty, width,
// height. Tildes within the fields are not doubled here, so a caller that wants one in a caption
// writes ~~ itself.
QString Entry(const QString& fields)
{
    return u'~' + fields + u'~';
}

} // namespace

// Layout one is BuiltInLayoutText(0): the index counts from zero.
TEST(WindowFrameList, ReadingLayoutOneOrdersByTextAndKeepsUnnamedFirst)
{
    auto list = CatalogList();
    list->LoadFromText(BuiltInLayoutText(0));
    // The first entry shares order 0 with the items no entry names; among equals the list keeps
    // its own order.
    EXPECT_EQ(Names(*list).join(u',').toStdString(),
              "FRAME_CENTER,FRAME_PRODUCTS_RELATED1,FRAME_PRODUCTS_RELATED2,FRAME_PRODUCTS,FRAME_LEFT,"
              "FRAME_CATEGORY,FRAME_IMAGES,FRAME_TOP,FRAME_BOTTOM,FRAME_RIGHT,FRAME_ATTR,FRAME_DESCR");
    // FRAME_TOP has an entry, which gives it its place in the order, but the entry does not switch
    // it on. The related items have no entry at all, which is what Included tells apart.
    EXPECT_FALSE(list->ItemByName("FRAME_TOP")->Visible);
    EXPECT_FALSE(list->ItemByName("frame_products_related1")->Visible);
    EXPECT_FALSE(list->ItemByName("FRAME_PRODUCTS_RELATED1")->Included);
    const TFrameDataItem* images = list->ItemByName("FRAME_IMAGES");
    EXPECT_TRUE(images->Included);
    EXPECT_TRUE(images->Resizable);
    EXPECT_EQ(images->AlignText, "Bottom");
    EXPECT_EQ(images->Height, 200);
}

TEST(WindowFrameList, TextCases)
{
    struct Case {
        const char* name;
        QString text;
        std::function<void(const TWindowFrameList&)> check;
    };
    // Each case starts from a new list, so a value left by one text cannot satisfy the check of
    // the next.
    const Case cases[] = {
        {"unknown names and FRAME_CART are skipped",
         Entry("FRAME_CART^Корзина^^Bottom^1^1^^^200") + "|" + Entry("NOPE^x") + "|" + Entry("FRAME_LEFT^L"),
         [](const TWindowFrameList& l) {
             EXPECT_EQ(l.IndexOfName("FRAME_CART"), -1);
             // Skipped entries still use up a position: FRAME_CART is 0, NOPE is 1, so FRAME_LEFT
             // gets 2 and not 0.
             EXPECT_EQ(l.ItemByName("FRAME_LEFT")->Order, 2);
             EXPECT_EQ(l.ItemByName("FRAME_LEFT")->Caption, "L");
         }},
        {"missing fields keep the old values",
         Entry("FRAME_DESCR^Описание^^Bottom^1^1^^^150") + "|" + Entry("FRAME_DESCR^Новое"),
         [](const TWindowFrameList& l) {
             // The second entry for the same frame stops after the caption. Only the caption is
             // replaced, while height 150, the alignment and the flag come from the first entry.
             // The order is that of the later entry, 1.
             const TFrameDataItem* d = l.ItemByName("FRAME_DESCR");
             EXPECT_EQ(d->Caption, "Новое");
             EXPECT_EQ(d->Height, 150);
             EXPECT_EQ(d->AlignText, "Bottom");
             EXPECT_TRUE(d->Resizable);
             EXPECT_EQ(d->Order, 1);
         }},
        {"bad sizes read as zero, flags only for 1",
         Entry("FRAME_ATTR^A^^Left^yes^2^1^12x^-") ,
         [](const TWindowFrameList& l) {
             // "12x" and "-" are not whole numbers, and a number at the start is not salvaged: the
             // width is 0, not 12. The flags "yes" and "2" count as off, and only the "1" in the
             // seventh field switches HideEmpty on.
             const TFrameDataItem* a = l.ItemByName("FRAME_ATTR");
             EXPECT_EQ(a->Width, 0);
             EXPECT_EQ(a->Height, 0);
             EXPECT_FALSE(a->Visible);
             EXPECT_FALSE(a->Resizable);
             EXPECT_TRUE(a->HideEmpty);
         }},
        {"tilde quoting and doubled tildes",
         Entry("FRAME_IMAGES^Фото ~~1~~^^Bottom^1"),
         [](const TWindowFrameList& l) { EXPECT_EQ(l.ItemByName("FRAME_IMAGES")->Caption, "Фото ~1~"); }},
        {"name matched ignoring case",
         Entry("frame_images^X^FRAME_RIGHT^Bottom^1^^^^^^^^"),
         [](const TWindowFrameList& l) {
             EXPECT_EQ(l.ItemByName("FRAME_IMAGES")->Caption, "X");
             EXPECT_TRUE(l.ItemByName("FRAME_IMAGES")->Included);
         }},
        {"an empty text hides everything and names nothing",
         QString(),
         [](const TWindowFrameList& l) {
             for (int i = 0; i < l.Count(); ++i)
                 EXPECT_FALSE(l.GetItem(i)->Visible) << l.GetItem(i)->Name.toStdString();
         }},
    };
    for (const Case& c : cases) {
        // The checks run inside lambdas shared by one loop, so the case name has to be put into
        // the failure message here.
        SCOPED_TRACE(c.name);
        auto list = CatalogList();
        list->LoadFromText(c.text);
        c.check(*list);
    }
}

TEST(WindowFrameList, WritingLayoutOneGivesItBackButEmptyFrameParents)
{
    auto list = CatalogList(7);
    list->LoadFromText(BuiltInLayoutText(0));
    QString expected = BuiltInLayoutText(0);
    // The writer leaves the parent of a frame inside a column empty, while the areas keep
    // FRAME_CATALOG. Nothing is lost when the text is read again, because the order of the entries
    // decides which area a frame goes into.
    expected.replace("^FRAME_LEFT^Bottom", "^^Bottom").replace("^FRAME_RIGHT^Client", "^^Client");
    const QStringList want = expected.split(u'|');
    const QString written = list->SaveToText();
    const QStringList got = written.split(u'|');
    // Equal sizes show that items without an entry, such as FRAME_PRODUCTS_RELATED1, are not
    // written. It must be an ASSERT, since the loop below indexes got by the size of want.
    ASSERT_EQ(got.size(), want.size()) << written.toStdString();
    for (qsizetype i = 0; i < want.size(); ++i)
        EXPECT_EQ(got[i], want[i]);

    // Written text reads back to the same text.
    auto again = CatalogList(7);
    again->LoadFromText(written);
    EXPECT_EQ(again->SaveToText(), written);
    // Items past the fifth related list are read and written like any other.
    again->LoadFromText(written + "|" + Entry("FRAME_PRODUCTS_RELATED7^R7^^Tabs^1"));
    EXPECT_TRUE(again->SaveToText().contains("FRAME_PRODUCTS_RELATED7^R7"));
}

// Layouts 2 and 3 are layouts 0 and 1 with one more entry at index 2. Taking that entry out must
// give the shorter text back exactly, so a change to one layout of a pair has to be made in the
// other too.
TEST(WindowFrameList, BuiltInLayoutsWithCartInsertItAfterTheProducts)
{
    for (int i : {2, 3}) {
        SCOPED_TRACE(i);
        QStringList entries = BuiltInLayoutText(i).split(u'|');
        ASSERT_GT(entries.size(), 3);
        EXPECT_TRUE(entries[2].startsWith("~FRAME_CART^Корзина товаров^^Bottom^1^1^^^200"));
        entries.removeAt(2);
        EXPECT_EQ(entries.join(u'|'), BuiltInLayoutText(i - 2));
    }
    EXPECT_FALSE(BuiltInLayoutText(1).contains("FRAME_ATTR"));
    EXPECT_TRUE(BuiltInLayoutText(1).endsWith("~FRAME_RIGHT^Правая колонка^FRAME_CATALOG^Right^^^^^^^^^~"));
    EXPECT_TRUE(BuiltInLayoutText(0).startsWith(
        "~FRAME_CENTER^Центральная колонка^FRAME_CATALOG^Client^1^^^^^^^^~|"));
}

// A window with the catalog's five panels and a plain widget per frame.
struct CatalogPanels {
    QWidget window;
    QWidget* catalog;
    // Declared after the window, so it is destroyed first, while the controls its items point to
    // are still alive.
    TWindowFrameList list;
    explicit CatalogPanels(int related = 2)
    {
        window.setObjectName("fFormCatalog");
        window.resize(900, 600);
        catalog = new QWidget(&window);
        catalog->setObjectName("FRAME_CATALOG");
        AlignChild(catalog, TAlign::alClient);
        AddCatalogItems(list, related);
        const std::pair<const char*, TAlign> areas[] = {{"FRAME_TOP", TAlign::alTop},
                                                        {"FRAME_LEFT", TAlign::alLeft},
                                                        {"FRAME_CENTER", TAlign::alClient},
                                                        {"FRAME_RIGHT", TAlign::alRight},
                                                        {"FRAME_BOTTOM", TAlign::alBottom}};
        for (const auto& [name, align] : areas) {
            auto* panel = new QWidget(catalog);
            panel->setObjectName(name);
            // Only one of the two numbers matters for a side area: the width 180 for the left and
            // right columns, the height 60 for the top and bottom. The settings test relies on 180
            // as the starting width.
            panel->resize(180, 60);
            AlignChild(panel, align);
            TFrameDataItem* item = list.ItemByName(name);
            item->Control = panel;
            item->OwnerName = "fFormCatalog";
        }
        for (const char* name : {"FRAME_CATEGORY", "FRAME_PRODUCTS", "FRAME_IMAGES", "FRAME_DESCR", "FRAME_ATTR"}) {
            auto* frame = new QWidget(catalog);
            // The object name differs from the item name in case on purpose of the checks: the
            // splitter is found as frame_images_SPLITTER and the saved height under frame_images,
            // so both names are built from the control and not from the item.
            frame->setObjectName(QString::fromLatin1(name).toLower());
            frame->resize(100, 100);
            TFrameDataItem* item = list.ItemByName(name);
            item->Control = frame;
            item->OwnerName = "FRAME_CATALOG";
        }
        // Showing the window shows the children made so far, so isHidden() afterwards tells what
        // the layout did to a control.
        window.show();
    }
    // Serves the five areas and the five frames set up above. The related items get no control
    // here.
    QWidget* Control(const char* name) { return list.ItemByName(name)->Control; }
    // Follows the order the window needs: read the text, place the controls, then lay out.
    // Realign() and activate() do at once what would otherwise wait for the event loop, so a test
    // can read geometry right after this call. It may be called again with another text on the
    // same panels.
    void Apply(const QString& text)
    {
        list.LoadFromText(text);
        ApplyFrameLayout(list, catalog, nullptr);
        AlignLayoutOf(catalog)->Realign();
        for (QWidget* w : catalog->findChildren<QWidget*>())
            if (w->layout())
                w->layout()->activate();
    }
};

// The program's helpers on a data folder of the test's own, freed again at its end so the next
// test of the process starts from nothing.
struct AppHelpers {
    // As a member it is created before InitAppHelpers() runs in the constructor body and removed
    // after FreeAppHelpers() has run in the destructor body, so the helpers have their folder for
    // their whole life.
    kvtest::TempDataFolder folder{false};
    AppHelpers() { InitAppHelpers(folder.programDir() + "/kovrel10"); }
    ~AppHelpers() { FreeAppHelpers(); }
};

TEST(WindowFrameList, PlacingLayoutOne)
{
    // The helpers come before the panels in these tests, so that the panels and their list are
    // destroyed while the helpers still exist.
    AppHelpers helpers;
    CatalogPanels p;
    p.Apply(BuiltInLayoutText(0));
    EXPECT_TRUE(p.Control("FRAME_TOP")->isHidden());
    EXPECT_TRUE(p.Control("FRAME_BOTTOM")->isHidden());
    QWidget* left = p.Control("FRAME_LEFT");
    QWidget* images = p.Control("FRAME_IMAGES");
    // The entry of the images follows that of FRAME_LEFT, so the frame is moved from the catalog
    // panel into the left column.
    EXPECT_EQ(images->parentWidget(), left);
    EXPECT_EQ(AlignLayoutOf(left)->Align(images), TAlign::alBottom);
    EXPECT_EQ(images->height(), 200);
    auto* splitter = p.catalog->findChild<TKVSplitter*>("frame_images_SPLITTER");
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->parentWidget(), left);
    EXPECT_EQ(splitter->ResizedControl(), images);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: the splitter touches
    // the top edge of the control it resizes.
    EXPECT_EQ(splitter->geometry().bottom() + 1, images->geometry().top());
    EXPECT_EQ(p.Control("FRAME_ATTR")->parentWidget(), p.Control("FRAME_RIGHT"));
    EXPECT_EQ(p.Control("FRAME_PRODUCTS")->parentWidget(), p.Control("FRAME_CENTER"));
    // The description comes after the right column: it goes into that area, at its bottom.
    EXPECT_EQ(p.Control("FRAME_DESCR")->parentWidget(), p.Control("FRAME_RIGHT"));
    EXPECT_TRUE(p.list.Applied);
}

TEST(WindowFrameList, OrderDecidesTheAreaAndCartChangesNothing)
{
    AppHelpers helpers;
    CatalogPanels p;
    // Every area is named, as the layout editor writes them all.
    const QString text = Entry("FRAME_CENTER^C^FRAME_CATALOG^Client^1") + "|" + Entry("FRAME_TOP^T^^Top") + "|"
        + Entry("FRAME_BOTTOM^B^^Bottom") + "|" + Entry("FRAME_RIGHT^R^^Right") + "|"
        + Entry("FRAME_LEFT^L^FRAME_CATALOG^Left^1^1") + "|"
        + Entry("frame_images^X^FRAME_RIGHT^Bottom^1^^^^^^^^") + "|" + Entry("FRAME_CART^C^^Bottom^1^1^^^200");
    p.Apply(text);
    // The entry names FRAME_RIGHT as its parent, but the last area before it in the text is
    // FRAME_LEFT, and that one wins.
    EXPECT_EQ(p.Control("FRAME_IMAGES")->parentWidget(), p.Control("FRAME_LEFT"));
    EXPECT_FALSE(p.Control("FRAME_IMAGES")->isHidden());
    // Frames no text named stay hidden.
    EXPECT_TRUE(p.Control("FRAME_PRODUCTS")->isHidden());
}

TEST(WindowFrameList, UnalignedFramesGoOnOneStripPerArea)
{
    AppHelpers helpers;
    CatalogPanels p;
    // "Tabs" and "whatever" are both no alignment, so these two frames become tabs of the centre.
    // FRAME_CATEGORY has Client and goes straight into the left column, which therefore gets no
    // strip.
    const QString text = Entry("FRAME_TOP^T^^Top") + "|" + Entry("FRAME_BOTTOM^B^^Bottom") + "|"
        + Entry("FRAME_RIGHT^R^^Right") + "|" + Entry("FRAME_CENTER^C^FRAME_CATALOG^Client^1") + "|"
        + Entry("FRAME_PRODUCTS^Товары^^Tabs^1^1")
        + "|" + Entry("FRAME_DESCR^Описание^^whatever^1") + "|" + Entry("FRAME_LEFT^L^FRAME_CATALOG^Left^1^1")
        + "|" + Entry("FRAME_CATEGORY^K^^Client^1");
    // The second round applies the same text to panels already placed: the strip and the splitter
    // must be reused and the tabs must not double.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        p.Apply(text);
        QWidget* center = p.Control("FRAME_CENTER");
        const auto strips = center->findChildren<TATTabs*>();
        ASSERT_EQ(strips.size(), 1);
        TATTabs* tabs = strips[0];
        EXPECT_EQ(tabs->objectName(), "FRAME_CENTER_TABS");
        ASSERT_EQ(tabs->TabCount(), 2);
        EXPECT_EQ(tabs->GetTabData(0)->TabCaption, "Товары");
        EXPECT_EQ(tabs->TabIndex(), 0);
        EXPECT_FALSE(p.Control("FRAME_PRODUCTS")->isHidden());
        // Its visible flag is 1, yet it is hidden because the first tab is the selected one.
        EXPECT_TRUE(p.Control("FRAME_DESCR")->isHidden());
        EXPECT_EQ(tabs->GetTabData(0)->TabColor, 0xE77A18u);
        // The text asks for a resizable frame, but going onto a strip switches that off. This is
        // why the left column's splitter is the only one counted below.
        EXPECT_FALSE(p.list.ItemByName("FRAME_PRODUCTS")->Resizable);
        // One splitter per resizable control, however often the layout is applied.
        EXPECT_EQ(p.catalog->findChildren<TKVSplitter*>("FRAME_LEFT_SPLITTER").size(), 1);
        EXPECT_EQ(p.catalog->findChildren<TKVSplitter*>().size(), 1);
        EXPECT_TRUE(p.Control("FRAME_LEFT")->findChildren<TATTabs*>().isEmpty());
    }
    TATTabs* tabs = p.Control("FRAME_CENTER")->findChild<TATTabs*>();
    // Selecting a tab shows its frame and moves the highlight colour with it; the tab left behind
    // goes back to clNone.
    tabs->SetTabIndex(1);
    EXPECT_FALSE(p.Control("FRAME_DESCR")->isHidden());
    EXPECT_EQ(tabs->GetTabData(1)->TabColor, 0xE77A18u);
    EXPECT_EQ(tabs->GetTabData(0)->TabColor, clNone);

    // A layout without unaligned frames empties and hides the strip.
    p.Apply(BuiltInLayoutText(1));
    // The strip is emptied but not deleted, so the pointer taken before the new layout is still
    // good.
    EXPECT_TRUE(tabs->isHidden());
    EXPECT_EQ(tabs->TabCount(), 0);
}

TEST(WindowFrameList, SizesRoundTripThroughTheUserSettings)
{
    AppHelpers helpers;
    {
        CatalogPanels p;
        p.Apply(BuiltInLayoutText(0));
        EXPECT_EQ(p.Control("FRAME_LEFT")->width(), 180);
        // The 10 in each call is filler: the left column keeps only its width, and the images at
        // the bottom only their height.
        p.Control("FRAME_LEFT")->resize(240, 10);
        p.Control("FRAME_IMAGES")->resize(10, 170);
        p.list.Clear();
    }
    // The key is made of the item's OwnerName and the control's object name. The default 0 makes a
    // size that was not saved fail the check.
    EXPECT_EQ(ConfigReadInteger("windows/fFormCatalog/FRAME_LEFT/Width", 0), 240);
    EXPECT_EQ(ConfigReadInteger("windows/FRAME_CATALOG/frame_images/Height", 0), 170);
    CatalogPanels p;
    p.Apply(BuiltInLayoutText(0));
    // New panels start at 180 wide and the layout text gives the images 200, so 240 and 170 can
    // only come from the settings: a saved size goes before both.
    EXPECT_EQ(p.Control("FRAME_LEFT")->width(), 240);
    EXPECT_EQ(p.Control("FRAME_IMAGES")->height(), 170);
}
