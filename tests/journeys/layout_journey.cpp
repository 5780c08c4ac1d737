// Window places and sizes as a new user meets them: the catalog at the first-start size and in a
// main window made smaller, a dialog that opens over a main window moved since, and the windows
// that keep their place when their tab closes (the icon picker, the printed-catalog designer,
// the site update, the catalog window's set-up editor, whose view is renamed there too).

#include "tests/journeys/journey.h"

#include "settings/data/settingpages.h"

#include "app/config/appfolders.h"
#include "app/main/fmain.h"
#include "app/ui/titlebar.h"
#include "controls/fbasechildform.h"
#include "controls/ukvsplitter.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"
#include "tests/controls/widgetinput.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <map>

namespace kvtest {
namespace {

class LayoutJourney : public Journey {
protected:
    void SetUp() override
    {
        for (const char* sql :
             {"insert into tdirectories (fid, fparent, fname) values (1, 0, 'Инструмент')",
              "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) values (101, 1, 'D-1', "
              "'Дрель ударная с регулировкой оборотов', 1500)",
              "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) values (102, 1, 'S-2', "
              "'Шуруповёрт аккумуляторный', 4590.5)"})
            SqlExec(folder.database(), sql);
    }

    // The catalog opened from the main window, the drill chosen in it.
    void OpenCatalogOnTheDrill()
    {
    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Инструмент"));
    ClickRow(ListInTab("FRAME_PRODUCTS"), 101);
    }

    // The settings window's page of the catalog window's views, its list loaded.
    QWidget* OpenViewsPage()
    {
        return OpenSettingsPage(kv::settings::TSettingPage::CatalogViews);
    }

    // The catalog's panes lie side by side within the window, none over another, and the
    // product list keeps its room.
    void ExpectPanesApart()
    {
        auto* window = InTab<QWidget>("PCATALOG");
        ASSERT_NE(window, nullptr) << ActiveTabCaption().toStdString();
        std::vector<std::pair<QString, QRect>> panes;
        for (const char* name : {"FRAME_LEFT", "FRAME_CENTER", "FRAME_RIGHT"})
            if (auto* pane = InTab<QWidget>(name); pane && pane->isVisible())
                panes.emplace_back(QLatin1String(name), QRect(pane->mapTo(window, QPoint(0, 0)), pane->size()));
        ASSERT_EQ(panes.size(), 3u);
        for (size_t i = 0; i < panes.size(); ++i) {
            const auto& [name, at] = panes[i];
            EXPECT_TRUE(window->rect().contains(at)) << name.toStdString() << " " << at.x() << "+" << at.width()
                                                     << " in " << window->width();
            EXPECT_GT(at.width(), 50) << name.toStdString();
            for (size_t j = i + 1; j < panes.size(); ++j)
                EXPECT_FALSE(at.intersects(panes[j].second))
                    << name.toStdString() << " " << at.x() << "+" << at.width() << " / "
                    << panes[j].first.toStdString() << " " << panes[j].second.x() << "+" << panes[j].second.width();
        }
    }

    // Nothing the window made lies over the product list: a pane the layout does not place (a
    // related products list the settings do not ask for) stays hidden.
    void ExpectNothingOverTheProductList()
    {
        TVTGrid* products = ListInTab("FRAME_PRODUCTS");
        ASSERT_NE(products, nullptr);
        for (QWidget* level = products; level->parentWidget() && !level->isWindow(); level = level->parentWidget()) {
            const QObjectList siblings = level->parentWidget()->children();
            for (qsizetype i = siblings.indexOf(level) + 1; i < siblings.size(); ++i) {
                auto* over = qobject_cast<QWidget*>(siblings[i]);
                if (over && over->isVisible() && !over->isWindow()
                    && over->geometry().intersects(level->geometry()))
                    ADD_FAILURE() << over->objectName().toStdString() << " ("
                                  << over->metaObject()->className() << ") lies over "
                                  << level->objectName().toStdString();
            }
        }
    }

    // What the user sees whole without scrolling: the price column of the product list and the
    // value column of the characteristics beside it.
    void ExpectColumnsOnScreen()
    {
        TVTGrid* products = ListInTab("FRAME_PRODUCTS");
        ASSERT_NE(products, nullptr);
        QHeaderView* header = products->header();
        int price = -1;
        for (int c = 0; c < header->count(); ++c)
            if (products->model()->headerData(c, Qt::Horizontal).toString() == QStringLiteral("Цена"))
                price = c;
        ASSERT_GE(price, 0) << "the price column";
        EXPECT_LE(header->sectionViewportPosition(price) + header->sectionSize(price), header->viewport()->width())
            << "«Цена» whole";
        TVTGrid* attrs = ListInTab("productattrlistedit");
        ASSERT_NE(attrs, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return attrs->RowCount() > 0; }));
        QHeaderView* attrHeader = attrs->header();
        EXPECT_LE(attrHeader->sectionViewportPosition(1) + 60, attrHeader->viewport()->width())
            << "the value column shows";
        EXPECT_GE(attrHeader->sectionViewportPosition(1), 0);
    }
};

TEST_F(LayoutJourney, TheCatalogFitsAtTheFirstStartSizeAndInASmallerWindow)
{
    StartProgram();
    OpenCatalogOnTheDrill();
    ExpectPanesApart();
    ExpectNothingOverTheProductList();
    ExpectColumnsOnScreen();
    Screenshot(QStringLiteral("layout-01-catalog-1100x720"));

    // In a main window made smaller the panes still lie apart.
    Main()->resize(900, 600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Main()->size() == QSize(900, 600); }));
    ExpectPanesApart();
    Picture(QStringLiteral("layout-02-catalog-900x600"));
}

TEST_F(LayoutJourney, PaneWidthsSetInABigWindowYieldToTheProductListInASmallerOne)
{
    StartProgram();
    Main()->resize(1600, 1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Main()->size() == QSize(1600, 1000); }));
    OpenCatalogOnTheDrill();
    // The user widens the category tree and the characteristics by their splitters.
    const std::pair<const char*, int> drags[] = {{"FRAME_LEFT", 300}, {"FRAME_RIGHT", -350}};
    std::map<std::string, int> chosen;
    for (const auto& [pane, dx] : drags) {
        SCOPED_TRACE(pane);
        auto* splitter = InTab<kv::TKVSplitter>(qPrintable(QLatin1String(pane) + QStringLiteral("_SPLITTER")));
        auto* panel = InTab<QWidget>(pane);
        ASSERT_NE(splitter, nullptr);
        ASSERT_NE(panel, nullptr);
        const int before = panel->width();
        Drag(splitter, QPoint(splitter->width() / 2, splitter->height() / 2), QPoint(dx, 0));
        EXPECT_EQ(panel->width(), before + std::abs(dx)) << "dragged wider";
        chosen[pane] = panel->width();
    }
    ExpectPanesApart();
    CloseActiveTab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !InTab<QWidget>("PCATALOG"); })) << "the catalog closed";

    // Opened again in a main window made smaller: the stored widths give way to the product list.
    Main()->resize(900, 600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Main()->size() == QSize(900, 600); }));
    OpenCatalogOnTheDrill();
    ExpectPanesApart();
    // The picture once the characteristics have their rows and scroll bar.
    TVTGrid* attrs = ListInTab("productattrlistedit");
    ASSERT_NE(attrs, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return attrs->RowCount() > 0 && attrs->verticalScrollBar()->isVisible(); }))
        << attrs->RowCount() << " characteristics";
    Picture(QStringLiteral("layout-04-catalog-900x600-after-wide-panes"));

    // Made big again, the window shows the widths the user chose.
    Main()->resize(1600, 1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Main()->size() == QSize(1600, 1000); }));
    for (const auto& [pane, width] : chosen) {
        auto* panel = InTab<QWidget>(pane.c_str());
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->width(), width) << pane;
    }
    ExpectPanesApart();
    Main()->resize(1100, 720);
}

TEST_F(LayoutJourney, ADialogOpensOverTheMainWindowWhereverItWasLeft)
{
    StartProgram();
    Main()->move(0, 0);
    // The about box, moved by the user within the main window and closed there.
    QPoint left;
    auto first = WhenDialog([&left](QWidget* dialog) {
        auto* bar = dialog->findChild<kv::TTitleBar*>();
        ASSERT_NE(bar, nullptr);
        const QPoint grip(40, bar->height() / 2), start = dialog->pos();
        Drag(bar, grip, QPoint(-200, -150));
        left = dialog->pos();
        EXPECT_EQ(left, start - QPoint(200, 150)) << "dragged by its title bar";
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    MainCommand("aAppAbout");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *first; }));

    // Opened again over the same main window: where it was left.
    QPoint again;
    auto second = WhenDialog([&again](QWidget* dialog) {
        again = dialog->pos();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    MainCommand("aAppAbout");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *second; }));
    EXPECT_EQ(again, left);

    // The main window moved and made smaller: the old place is outside it, so the box opens
    // over its middle.
    Main()->setGeometry(QRect(QPoint(250, 120), QSize(900, 600)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Main()->size() == QSize(900, 600); }));
    QRect shown;
    auto third = WhenDialog([this, &shown](QWidget* dialog) {
        shown = dialog->frameGeometry();
        Picture(QStringLiteral("layout-03-dialog-over-moved-window"), dialog);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    MainCommand("aAppAbout");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *third; }));
    const auto text = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    };
    // Centred to the pixel (a middle falls between two pixels).
    EXPECT_LE((shown.center() - Main()->frameGeometry().center()).manhattanLength(), 2)
        << text(shown) << " over " << text(Main()->frameGeometry()) << " screen "
        << text(Main()->screen()->availableGeometry()) << " active " << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "-");
    EXPECT_TRUE(Main()->frameGeometry().contains(shown));
    Main()->setGeometry(QRect(QPoint(0, 0), QSize(1100, 720)));
}

// The windows that open in a tab of their own fill it and keep that when their tab closes: each
// is opened as the user opens it, the main window is made bigger with it open, it is closed by
// its own button, and opened again the same way it fills the same place. Its place is kept in
// the user's settings under the window's name. A tab document has no frame to move or size it
// by: filling its tab is the place the user sees.
TEST_F(LayoutJourney, WindowsInTabsOpenAgainWhereTheyWereClosed)
{
    SqlExec(folder.database(), "insert into tmainvidlist (fid, ftitle, fparams) values (1, 'Витрина', '')");
    struct TabWindow {
        const char* name;          // the window's name, under which its place is kept
        QString caption;           // of its tab
        QString openerCaption;     // the tab it was opened from, shown again once it closes
        std::function<void()> toOpener, open, close;
    };
    const int catalogReport = Value("select fid from treports where fsourcefilename = 'catalog.fr3'").toInt();
    const TabWindow windows[] = {
        {"fFormImgListEdit", QStringLiteral("Выбор значка"), QStringLiteral("Редактирование раздела"),
         [this] {
             MainCommand("aButtonCatalog");
             ExpectActiveTab(QStringLiteral("Каталог товаров"));
             ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Инструмент"));
             Press("aEditCategory");
         },
         [this] { Click(InTab<QPushButton>("ButtonSelectImgIndex")); },
         [this] { Click(InTab<QPushButton>("ButtonCancel")); }},
        {"fPrintCatalogDesigner", QStringLiteral("Макет и дизайн печатного каталога"),
         QStringLiteral("Печать/Экспорт каталога"),
         [this, catalogReport] {
             MainCommand("aButtonPrint");
             ExpectActiveTab(QStringLiteral("Печать/Экспорт каталога"));
             ClickRow(ListInTab(), catalogReport);
         },
         [this] { Press("aEditDesign"); }, [this] { Press("aClose"); }},
        {"fSiteUpdateX2", QStringLiteral("Обновление интернет-магазина"), QStringLiteral("Каталог товаров"),
         [this] { MainCommand("aButtonCatalog"); }, [this] { MainCommand("aButtonEshop"); },
         [this] { Press("aClose"); }},
        {"fMainWindowSetup", QStringLiteral("Оформление главного окна"), QStringLiteral("Настройки программы"),
         [this] {
             QWidget* page = OpenViewsPage();
             ASSERT_NE(page, nullptr);
             ClickRow(page->findChild<TVTGrid*>(QStringLiteral("settingcvatalogvidlist")), 1);
         },
         [this] { PressIn(InTab<QWidget>("PSettingGroupCatalogVids"), "aCatalogVidEdit"); },
         [this] { Press("aClose"); }},
    };
    StartProgram();
    QMdiArea* container = Main()->MultiDocContainer;
    for (const TabWindow& window : windows) {
        SCOPED_TRACE(window.name);
        window.toOpener();
        ExpectActiveTab(window.openerCaption);
        window.open();
        ExpectActiveTab(window.caption);
        ASSERT_NE(ActiveForm(), nullptr);
        QPointer<kv::TChildDoc> doc = ActiveForm()->ChildDoc();
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->geometry(), container->viewport()->rect()) << "fills its tab";
        Screenshot(QStringLiteral("layout-05-%1").arg(QLatin1String(window.name)));

        Main()->resize(1300, 820);
        ASSERT_TRUE(QTest::qWaitFor([&] { return doc->size() == container->viewport()->size(); }))
            << "follows the main window";
        const QRect closedAt = doc->geometry();
        window.close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !doc; })) << "closed by its button";
        ExpectActiveTab(window.openerCaption);
        EXPECT_EQ(kv::ConfigReadInteger(QStringLiteral("windows/%1/Maximized").arg(QLatin1String(window.name)), -1), 1)
            << "its place kept under its name";

        window.open();
        ExpectActiveTab(window.caption);
        doc = ActiveForm() ? ActiveForm()->ChildDoc() : nullptr;
        ASSERT_NE(doc, nullptr);
        EXPECT_TRUE(doc->isMaximized());
        EXPECT_EQ(doc->geometry(), closedAt) << "where it was closed";
        window.close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !doc; }));
        Main()->resize(1100, 720);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Main()->size() == QSize(1100, 720); }));
    }
}

// The catalog window's view renamed in its set-up editor, opened from the settings' list of
// views: «ОК» stores the name, closes the editor and the list shows it. The catalog showing that
// view, chosen from its «Вид окна» menu, is laid out as the view is stored after the editor's next
// «ОК»: the description taken out of the window goes from the catalog.
TEST_F(LayoutJourney, ACatalogViewRenamedInItsSetUpEditor)
{
    StartProgram();
    QWidget* page = OpenViewsPage();
    ASSERT_NE(page, nullptr);
    PressIn(page, "aCatalogVidAdd");
    ExpectActiveTab(QStringLiteral("Оформление главного окна"));
    const QString view = Value("select max(fid) from tmainvidlist");
    auto* title = InTab<QLineEdit>("eTitle");
    ASSERT_NE(title, nullptr);
    Type(title, QStringLiteral("Витрина для зала"));
    Screenshot(QStringLiteral("layout-06-view-setup"));
    Press("aSave");
    ExpectActiveTab(QStringLiteral("Настройки программы"));
    EXPECT_EQ(Value("select ftitle from tmainvidlist where fid = " + view), "Витрина для зала");
    TVTGrid* views = page->findChild<TVTGrid*>(QStringLiteral("settingcvatalogvidlist"));
    ASSERT_NE(views, nullptr);
    const int titleField = views->FieldIndexByName(QStringLiteral("ftitle"));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        TVTGridDataClass* row = views->FindRowByID(view.toInt());
        return row && row->GetAsString(titleField) == QStringLiteral("Витрина для зала");
    })) << "the list shows the new name";

    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    Press("aSelectCatalogVid");
    ChooseFromMenu(QStringLiteral("Витрина для зала"));
    auto* description = InTab<QWidget>("FrameProductDescr");
    ASSERT_TRUE(description && QTest::qWaitFor([&] { return description->isVisible(); })) << "the description shows";
    ChooseTab(QStringLiteral("Настройки программы"));
    ClickRow(views, view.toInt());
    PressIn(page, "aCatalogVidEdit");
    ExpectActiveTab(QStringLiteral("Оформление главного окна"));
    auto* chosen = InTab<QListWidget>("lbFramesActive");
    ASSERT_NE(chosen, nullptr);
    const QList<QListWidgetItem*> lines = chosen->findItems(QStringLiteral("Описание товара"), Qt::MatchExactly);
    ASSERT_EQ(lines.size(), 1);
    chosen->scrollToItem(lines[0]);
    QTest::mouseClick(chosen->viewport(), Qt::LeftButton, {}, chosen->visualItemRect(lines[0]).center());
    Press("aDelete");
    Press("aSave");
    ExpectActiveTab(QStringLiteral("Настройки программы"));
    ChooseTab(QStringLiteral("Каталог товаров"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !description->isVisible(); })) << "the description still shows";
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    // Laid out in its own room, though its view was written while it was behind another tab.
    auto* tree = InTab<QWidget>("vstCategory");
    EXPECT_TRUE(tree && tree->isVisible() && tree->width() >= 100) << (tree ? tree->width() : -1);
    Screenshot(QStringLiteral("layout-07-catalog-follows-its-view"));
}

} // namespace
} // namespace kvtest
