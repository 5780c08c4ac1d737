// Batch processing: products marked in the catalog list, the batch window opened from the
// list's pop-up menu, a markup applied to the marked products, then the marked products moved
// to another category chosen through the chooser.

#include "tests/journeys/journey.h"

#include "app/main/fmain.h"
#include "controls/attabs.h"
#include "controls/ueditbtnex.h"
#include "grid/uvtgrid.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QContextMenuEvent>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QTest>

namespace kvtest {
namespace {

class BatchJourney : public Journey {
protected:
    void SetUp() override
    {
        // The shop's catalog exists already.
        for (const char* sql :
             {"insert into tdirectories (fid, fparent, fname) values (1, 0, 'Инструмент')",
              "insert into tdirectories (fid, fparent, fname) values (2, 0, 'Распродажа')",
              "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) values (101, 1, 'D-1', 'Дрель', 1500)",
              "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) values (102, 1, 'S-2', 'Шуруповёрт', 4590.5)",
              "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) values (103, 1, 'L-3', 'Лобзик', 2000)"})
            SqlExec(folder.database(), sql);
    }

    // The item of the pop-up menu showing now (a sub-menu opens the next one), clicked.
    static void ChooseFromMenu(const QString& text)
    {
        QMenu* menu = nullptr;
        QAction* item = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            item = nullptr;
            for (QAction* a : menu ? menu->actions() : QList<QAction*>())
                if (a->text() == text && a->isVisible())
                    item = a;
            return item != nullptr;
        })) << "no item " << text.toStdString();
        ASSERT_TRUE(item->isEnabled()) << text.toStdString() << " is disabled";
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    }

    // The list's pop-up menu, as a right click on the focused row opens it, and the batch mode.
    void BatchFromList(TVTGrid* list, const QString& mode)
    {
        ASSERT_NE(list, nullptr);
        const QPoint at = list->visualRect(list->currentIndex()).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &click);
        QWidget* popup = QApplication::activePopupWidget();
        fprintf(stderr, "DBG popup %p %s\n", (void*)popup, popup ? qPrintable(popup->objectName()) : "");
        if (auto* m = qobject_cast<QMenu*>(popup))
            for (QAction* a : m->actions())
                fprintf(stderr, "DBG  item '%s' vis %d en %d\n", qPrintable(a->text()), a->isVisible(), a->isEnabled());
        ChooseFromMenu(QStringLiteral("Пакетная обработка"));
        ChooseFromMenu(mode);
        ExpectActiveTab(QStringLiteral("Пакетная обработка"));
    }

    // The active tab closed by the cross on its tab.
    void CloseActiveTab()
    {
        kv::TATTabs* strip = Main()->Tabs;
        const QRect cross = strip->GetTabRectX(strip->GetTabRect(strip->TabIndex()));
        QTest::mouseClick(strip, Qt::LeftButton, {}, cross.center());
    }
};

TEST_F(BatchJourney, MarkedProductsGetAMarkupAndMoveToAnotherCategory)
{
    StartProgram();
    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Инструмент"));

    // Two of the three products marked with Insert, as the list's "Пометить позицию" says.
    TVTGrid* list = ListInTab();
    for (int id : {101, 102}) {
        ClickRow(list, id);
        QTest::keyClick(list, Qt::Key_Insert);
    }
    EXPECT_EQ(Rows("select fidproducts from tbookmarkproducts where fchecked = 1 order by 1"),
              (std::vector<QStringList>{{"101"}, {"102"}}));
    Screenshot(QStringLiteral("batch-01-marked"));

    // A markup of 10 per cent on the price.
    BatchFromList(list, QStringLiteral("Наценка"));
    auto* prices = InTab<QListWidget>("EditPriceAttributes");
    ASSERT_NE(prices, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return prices->count() > 0; })) << "the price fields";
    const QList<QListWidgetItem*> price = prices->findItems(QStringLiteral("Цена"), Qt::MatchExactly);
    ASSERT_FALSE(price.isEmpty());
    prices->scrollToItem(price.front());
    QTest::mouseClick(prices->viewport(), Qt::LeftButton, {}, prices->visualItemRect(price.front()).center());
    if (price.front()->checkState() != Qt::Checked)
        QTest::keyClick(prices, Qt::Key_Space);
    EXPECT_EQ(price.front()->checkState(), Qt::Checked);
    auto* amount = InTab<QAbstractSpinBox>("EditPriceValue");
    ASSERT_NE(amount, nullptr);
    Type(amount, QStringLiteral("10"));
    QTest::keyClick(amount, Qt::Key_Tab);
    Screenshot(QStringLiteral("batch-02-markup"));
    Press("aExecute");
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return Rows("select fid, fprice from tproducts order by fid")
               == std::vector<QStringList>{{"101", "1650.00"}, {"102", "5049.55"}, {"103", "2000.00"}};
    }, 30000));
    EXPECT_EQ(Rows("select fid, fprice from tproducts order by fid"),
              (std::vector<QStringList>{{"101", "1650.00"}, {"102", "5049.55"}, {"103", "2000.00"}}));
    ExpectActiveTab(QStringLiteral("Пакетная обработка"));
    Screenshot(QStringLiteral("batch-03-markup-done"));
    CloseActiveTab();
    ExpectActiveTab(QStringLiteral("Каталог товаров"));

    // The marked products moved to "Распродажа", chosen through the chooser.
    list = ListInTab();
    ClickRow(list, 101);
    BatchFromList(list, QStringLiteral("Переместить в заданный раздел"));
    auto* category = InTab<kv::TEditButtonEx>("EditProductCategory");
    ASSERT_NE(category, nullptr);
    QTest::mouseClick(category->Button(), Qt::LeftButton);
    ExpectActiveTab(QStringLiteral("Редактирование варианта каталога"));
    ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Распродажа"));
    Press("aSelect");
    ExpectActiveTab(QStringLiteral("Пакетная обработка"));
    EXPECT_EQ(category->Text(), QStringLiteral("Распродажа"));
    Press("aExecute");
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return Rows("select fid, fiddirectories from tproducts order by fid")
               == std::vector<QStringList>{{"101", "2"}, {"102", "2"}, {"103", "1"}};
    }, 30000));
    EXPECT_EQ(Rows("select fid, fiddirectories from tproducts order by fid"),
              (std::vector<QStringList>{{"101", "2"}, {"102", "2"}, {"103", "1"}}));
    Screenshot(QStringLiteral("batch-04-moved"));
    CloseActiveTab();
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
}

} // namespace
} // namespace kvtest
