// Batch processing: products marked in the catalog list, the batch window opened from the
// list's pop-up menu, a markup applied to the marked products, then the marked products moved
// to another category chosen through the chooser; each change asked first and its result said.

#include "tests/journeys/journey.h"

#include "app/main/fmain.h"
#include "controls/attabs.h"
#include "controls/ueditbtnex.h"
#include "grid/uvtgrid.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <map>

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

    // The list's pop-up menu, as a right click on the focused row opens it, and the batch mode.
    void BatchFromList(TVTGrid* list, const QString& mode)
    {
        ASSERT_NE(list, nullptr);
        PopupMenuOn(list, list->currentIndex());
        ChooseFromMenu(QStringLiteral("Пакетная обработка"));
        ChooseFromMenu(mode);
        ExpectActiveTab(QStringLiteral("Пакетная обработка"));
        // The window lists the marked products; the user waits for them.
        TVTGrid* marked = ListInTab();
        ASSERT_NE(marked, nullptr);
        EXPECT_EQ(marked->RowCount(), 2);
    }
};

TEST_F(BatchJourney, MarkedProductsGetAMarkupAndMoveToAnotherCategory)
{
    StartProgram();
    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Инструмент"));

    // Two of the three products marked with Insert, as the list's "Пометить позицию" says.
    TVTGrid* list = ListInTab("FRAME_PRODUCTS");
    for (int id : {101, 102}) {
        ClickRow(list, id);
        QTest::keyClick(list, Qt::Key_Insert);
    }
    EXPECT_EQ(Rows("select fidproducts from tbookmarkproducts where fchecked = 1 order by 1"),
              (std::vector<QStringList>{{"101"}, {"102"}}));
    Screenshot(QStringLiteral("batch-01-marked"));
    // A marked product focused: the characteristics panel beside the list shows its price.
    ClickRow(list, 102);
    EXPECT_TRUE(QTest::qWaitFor([&] { return AttributeText(QStringLiteral("Цена")) == QStringLiteral("4\u00A0590,50"); }))
        << AttributeText(QStringLiteral("Цена")).toStdString();

    // A markup of 12,5 per cent on the price, typed with the decimal comma.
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
    Type(amount, QStringLiteral("12,5"));
    QTest::keyClick(amount, Qt::Key_Tab);
    Screenshot(QStringLiteral("batch-02-markup"));
    // Asked first, the result said after: the markup applied once.
    auto texts = std::make_shared<QStringList>();
    auto asked = WhenMessage(QStringLiteral("batch-02-markup-question"), texts, "aYes");
    Press("aExecute");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *asked; }, 10000)) << "the question before the change";
    auto told = WhenMessage(QStringLiteral("batch-02-markup-result"), texts);
    EXPECT_TRUE(QTest::qWaitFor([&] { return *told; }, 30000)) << "the result";
    EXPECT_EQ(*texts, (QStringList{QStringLiteral("Вопрос: Изменить цены 2 помеченных позиций на +12,5 %?"),
                                   QStringLiteral("Информация: Изменено позиций: 2")}));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return Rows("select fid, fprice from tproducts order by fid")
               == std::vector<QStringList>{{"101", "1687.50"}, {"102", "5164.31"}, {"103", "2000.00"}};
    }, 30000));
    EXPECT_EQ(Rows("select fid, fprice from tproducts order by fid"),
              (std::vector<QStringList>{{"101", "1687.50"}, {"102", "5164.31"}, {"103", "2000.00"}}));
    ExpectActiveTab(QStringLiteral("Пакетная обработка"));
    // The window lists the products again with their new prices.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return ShownPrices(ListInTab()) == std::map<QString, QString>{{"D-1", "1\u00A0687,50"}, {"S-2", "5\u00A0164,31"}};
    })) << ShownPrices(ListInTab()).size();
    Screenshot(QStringLiteral("batch-03-markup-done"));
    CloseActiveTab();
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    // The catalog's list shows the new prices as well.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return ShownPrices(ListInTab("FRAME_PRODUCTS"))
               == std::map<QString, QString>{{"D-1", "1\u00A0687,50"}, {"S-2", "5\u00A0164,31"}, {"L-3", "2\u00A0000,00"}};
    }));
    // The panel read the focused product again: its new price, as the list shows it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return AttributeText(QStringLiteral("Цена")) == QStringLiteral("5\u00A0164,31"); }))
        << AttributeText(QStringLiteral("Цена")).toStdString();

    // The marked products moved to "Распродажа", chosen through the chooser.
    list = ListInTab("FRAME_PRODUCTS");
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
    // Asked first and the result said, as the markup is.
    texts->clear();
    auto moveAsked = WhenMessage(QStringLiteral("batch-04-move-question"), texts, "aYes");
    Press("aExecute");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *moveAsked; }, 10000)) << "the question before the move";
    auto moveTold = WhenMessage(QStringLiteral("batch-04-move-result"), texts);
    EXPECT_TRUE(QTest::qWaitFor([&] { return *moveTold; }, 30000)) << "the result";
    EXPECT_EQ(*texts, (QStringList{QStringLiteral("Вопрос: Переместить 2 помеченных позиций в раздел «Распродажа»?"),
                                   QStringLiteral("Информация: Перемещено позиций: 2")}));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return Rows("select fid, fiddirectories from tproducts order by fid")
               == std::vector<QStringList>{{"101", "2"}, {"102", "2"}, {"103", "1"}};
    }, 30000));
    EXPECT_EQ(Rows("select fid, fiddirectories from tproducts order by fid"),
              (std::vector<QStringList>{{"101", "2"}, {"102", "2"}, {"103", "1"}}));
    // The window lists the two products again, now in their new category.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShownPrices(ListInTab()).size() == 2; }));
    Screenshot(QStringLiteral("batch-04-moved"));
    CloseActiveTab();
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    // "Инструмент" keeps only the product that was not marked.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return ShownPrices(ListInTab("FRAME_PRODUCTS")) == std::map<QString, QString>{{"L-3", "2\u00A0000,00"}};
    }));
    Screenshot(QStringLiteral("batch-05-catalog"));
}

} // namespace
} // namespace kvtest
