// Money and quantities read one way wherever the program shows them: the catalog's
// characteristics panel, the product editor, the quantity dialog, the order card's footer and
// lines, the order journal, the printed order and the import preview. One walk through the real
// program gathers what each place shows; one table says what it must show.

#include "tests/journeys/journey.h"
#include "tests/support/desktopnumber.h"

#include "app/main/fmain.h"
#include "controls/htmldrawing.h"
#include "controls/ueditbtnex.h"
#include "controls/ushtmllabel.h"
#include "grid/uvtgrid.h"
#include "grid/vtgridcolumn.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <map>

namespace kvtest {
namespace {

class MoneyFormsJourney : public Journey {
protected:
    void SetUp() override
    {
        SqlExec(folder.database(), "insert into tdirectories (fid, fparent, fname) values (1, 0, 'Инструмент')");
        SqlExec(folder.database(), "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) "
                                   "values (101, 1, 'S-2', 'Шуруповёрт', 4590.5)");
        SqlExec(folder.database(), "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) "
                                   "values (102, 1, 'D-1', 'Дрель', 1158.68)");
        SqlExec(folder.database(), "insert into tadm_clients (fid, fname) values (1, 'ООО Ромашка')");
        SqlExec(folder.database(), "insert into tadm_order (fid, fidadm_doctype, fnumber, fcreatedate, fidadm_clients, "
                                   "fqty, famount) values (1, 0, '000001', current_date, 1, 4, 8066.54)");
        SqlExec(folder.database(), "insert into tadm_orderproducts (fid, fidadm_order, fidproducts, fnumber, fname, "
                                   "fqty, fprice, famount) values (1, 1, 101, 'S-2', 'Шуруповёрт', 1, 4590.5, 4590.5)");
        SqlExec(folder.database(), "insert into tadm_orderproducts (fid, fidadm_order, fidproducts, fnumber, fname, "
                                   "fqty, fprice, famount) values (2, 1, 102, 'D-1', 'Дрель', 3, 1158.68, 3476.04)");
    }

    // What a list shows in the row with this key under the column of this field, and whether it
    // stands right.
    void Cell(const QString& place, TVTGrid* grid, int id, const char* field)
    {
        ASSERT_NE(grid, nullptr) << place.toStdString();
        const int column = FindGridColumnIndex(grid, QLatin1String(field));
        TVTGridDataClass* row = grid->FindRowByID(id);
        ASSERT_TRUE(column >= 0 && row) << place.toStdString();
        const QModelIndex cell = grid->model()->index(grid->NodeIndexOf(row), column);
        shown[place] = cell.data().toString();
        right[place] = (cell.data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight) != 0;
    }
    // The footer sum a list shows under the column of this field.
    void Footer(const QString& place, TVTGrid* grid, const char* field)
    {
        ASSERT_NE(grid, nullptr);
        TVTGridColumn* column = GetGridColumn(grid, FindGridColumnIndex(grid, QLatin1String(field)));
        auto* label = column ? qobject_cast<QLabel*>(column->FooterControl()) : nullptr;
        ASSERT_NE(label, nullptr) << place.toStdString();
        shown[place] = label->text();
        right[place] = (label->alignment() & Qt::AlignRight) != 0;
    }
    static void Picture(QWidget* window, const QString& name)
    {
        const QString dir = QStringLiteral(KOVREL_BINARY_DIR "/screenshots/journeys");
        QDir().mkpath(dir);
        EXPECT_TRUE(window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    std::map<QString, QString> shown;
    std::map<QString, bool> right;
};

// The order journal's footer sums what it lists: a filter by value leaves one order's sum, and
// «Сбросить фильтр» brings every order's sum back, not the filtered one.
TEST_F(MoneyFormsJourney, TheJournalsFooterSumsEveryOrderAgainOnceItsFilterIsCleared)
{
    SqlExec(folder.database(), "insert into tadm_order (fid, fidadm_doctype, fnumber, fcreatedate, fidadm_clients, "
                               "fqty, famount) values (2, 0, '000002', current_date, 1, 2, 1000)");
    StartProgram();
    Main()->aButtonOrders->trigger();
    ExpectActiveTab(QStringLiteral("Журнал заказов"));
    TVTGrid* journal = ListInTab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return journal->FindRowByID(1) && journal->FindRowByID(2); }));
    const auto sum = [&] {
        Footer(QStringLiteral("итог"), journal, "FAMOUNT");
        return shown[QStringLiteral("итог")];
    };
    const auto listed = [journal](int id) { return journal->IsRowVisible(journal->FindRowByID(id)); };
    EXPECT_EQ(sum(), DesktopNumber("9,066.54"));
    EXPECT_TRUE(right[QStringLiteral("итог")]) << "the sum stands right, under the column's numbers";

    const auto sumCell = [journal](int id) {
        return journal->model()->index(journal->NodeIndexOf(journal->FindRowByID(id)),
                                       FindGridColumnIndex(journal, QLatin1String("FAMOUNT")));
    };
    const QModelIndex second = sumCell(2);
    // The journal's menu is its own actions, shown modally: the item is chosen from inside it.
    const auto choose = [](const QString& item) { QTimer::singleShot(0, [item] { ChooseFromMenu(item); }); };
    ClickCell(journal, second);
    choose(QStringLiteral("Фильтр по значению"));
    PopupMenuOn(journal, second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed(2) && !listed(1); })) << "the journal filtered by the sum";
    EXPECT_EQ(sum(), DesktopNumber("1,000.00"));

    choose(QStringLiteral("Сбросить фильтр"));
    PopupMenuOn(journal, sumCell(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed(1) && listed(2); })) << "the filter cleared";
    EXPECT_EQ(sum(), DesktopNumber("9,066.54"));
    Screenshot(QStringLiteral("money-07-journal-filter-cleared"));
}

// A line's price changed in the quantity dialog: while «Цена» holds a slip no total is shown,
// Enter confirms the dialog, and the journal's footer follows the changed order at once (it
// stayed at the old sum until «Обновить»).
TEST_F(MoneyFormsJourney, AnOrderChangedInItsCardMovesTheJournalsFooter)
{
    StartProgram();
    Main()->aButtonOrders->trigger();
    ExpectActiveTab(QStringLiteral("Журнал заказов"));
    TVTGrid* journal = ListInTab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return journal->FindRowByID(1) != nullptr; }));
    const auto sum = [&] {
        Footer(QStringLiteral("итог"), journal, "FAMOUNT");
        return shown[QStringLiteral("итог")];
    };
    EXPECT_EQ(sum(), DesktopNumber("8,066.54"));
    ClickRow(journal, 1);
    Press("aEditDocument");
    ExpectActiveTab(QStringLiteral("Заказ №"));
    TVTGrid* lines = ListInTab("gridProducts");
    ClickRow(lines, 2);
    bool totalWithSlip = true, totalTyped = false;
    QString slipSaid, typedSaid = QStringLiteral("none");
    auto dialogSeen = WhenDialog([&](QWidget* dialog) {
        auto* price = dialog->findChild<QAbstractSpinBox*>(QStringLiteral("ePrice"));
        auto* total = dialog->findChild<QLabel*>(QStringLiteral("lTotalValue"));
        auto* why = dialog->findChild<kv::TsHtmlLabel*>(QStringLiteral("lNumberError"));
        ASSERT_TRUE(price && total && why);
        Type(price, QStringLiteral("1О00"));
        totalWithSlip = total->isVisible();
        slipSaid = why->isVisible() ? kv::HtmlToPlainText(why->Caption()).trimmed() : QString();
        Picture(dialog, QStringLiteral("money-08-quantity-dialog-slip"));
        Type(price, QStringLiteral("1000"));
        totalTyped = total->isVisible() && total->text() == DesktopNumber("3,000.00 ₽");
        typedSaid = why->isVisible() ? why->Caption() : QString();
        Picture(dialog, QStringLiteral("money-09-quantity-dialog-typed"));
        QTest::keyClick(price, Qt::Key_Return);
    });
    Press("aCartEditQty");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *dialogSeen; })) << "the quantity dialog";
    EXPECT_FALSE(totalWithSlip) << "no total while the price is no number";
    EXPECT_EQ(slipSaid, QStringLiteral("Цена: «1О00» не является числом")) << "and the words why";
    EXPECT_TRUE(totalTyped);
    EXPECT_EQ(typedSaid, QString()) << "the words go with the slip";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QApplication::activeModalWidget(); })) << "Enter confirmed it";
    EXPECT_EQ(Value("select fprice from tadm_orderproducts where fid = 2"), "1000.00");
    Press("aCancel");
    ExpectActiveTab(QStringLiteral("Журнал заказов"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return sum() == DesktopNumber("7,590.50"); })) << sum().toStdString();
    Screenshot(QStringLiteral("money-10-journal-footer-followed"));
}

TEST_F(MoneyFormsJourney, EveryPlaceShowsMoneyAndQuantitiesInOneForm)
{
    // The price file a supplier sends: its price in the point form of another program.
    const QString csv = folder.dataDir() + QStringLiteral("/price.csv");
    {
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Код;Наименование;Цена\nK-7;Ключ;349.9\n");
    }
    StartProgram();

    // The catalog's characteristics panel beside the list, then the product's editor.
    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Инструмент"));
    TVTGrid* products = ListInTab("FRAME_PRODUCTS");
    Cell(QStringLiteral("список товаров, цена"), products, 101, "FPRICECALC"); // the customer's price
    ClickRow(products, 101);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !AttributeText(QStringLiteral("Цена")).isEmpty(); }));
    shown["панель, цена"] = AttributeText(QStringLiteral("Цена"));
    // The narrow panel scrolled to its values, as the user reads them.
    if (TVTGrid* attrs = AttributeList())
        attrs->horizontalScrollBar()->setValue(attrs->horizontalScrollBar()->maximum());
    Screenshot(QStringLiteral("money-01-panel"));
    ClickRow(products, 102);
    Press("aEditProduct");
    ExpectActiveTab(QStringLiteral("Редактирование товара"));
    shown["редактор товара, цена"] = AttributeText(QStringLiteral("Цена"));
    Press("aCancel");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));

    // The order journal, the order's card, its lines and the quantity dialog of a line.
    Main()->aButtonOrders->trigger();
    ExpectActiveTab(QStringLiteral("Журнал заказов"));
    TVTGrid* journal = ListInTab();
    Cell(QStringLiteral("журнал, кол-во"), journal, 1, "FQTY");
    Cell(QStringLiteral("журнал, сумма"), journal, 1, "FAMOUNT");
    Footer(QStringLiteral("журнал, итог кол-ва"), journal, "FQTY");
    Footer(QStringLiteral("журнал, итог суммы"), journal, "FAMOUNT");
    Screenshot(QStringLiteral("money-02-journal"));
    ClickRow(journal, 1);
    Press("aEditDocument");
    ExpectActiveTab(QStringLiteral("Заказ №"));
    TVTGrid* lines = ListInTab("gridProducts");
    Cell(QStringLiteral("позиции, кол-во"), lines, 2, "FQTY");
    Cell(QStringLiteral("позиции, цена"), lines, 2, "FPRICE");
    Cell(QStringLiteral("позиции, сумма"), lines, 2, "FAMOUNT");
    shown["карточка, кол-во"] = InTab<kv::TEditButtonEx>("EditQTY")->Text();
    shown["карточка, итого"] = InTab<kv::TEditButtonEx>("EditTotal")->Text();
    Screenshot(QStringLiteral("money-03-order-card"));
    ClickRow(lines, 2);
    auto dialogSeen = WhenDialog([this](QWidget* dialog) {
        shown["диалог количества, итого"] = dialog->findChild<QLabel*>(QStringLiteral("lTotalValue"))->text();
        Picture(dialog, QStringLiteral("money-04-quantity-dialog"));
        PressIn(dialog, "aCancel");
    });
    Press("aCartEditQty");
    EXPECT_TRUE(QTest::qWaitFor([&] { return *dialogSeen; })) << "the quantity dialog";

    // The order printed: its preview's texts.
    shown["печатный заказ"] = PrintOrder().join(QLatin1Char('|'));
    Screenshot(QStringLiteral("money-05-printed-order"));
    Press("aClose");
    Press("aCancel");

    // The import wizard's preview with the price column linked to «Цена».
    MainCommand("aButtonImport");
    ExpectActiveTab(QStringLiteral("Импорт каталога товаров"));
    auto named = WhenInputDialog(QStringLiteral("Поставщик"));
    Press("aAddProfile");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *named; }));
    Type(InTab<kv::TEditButtonEx>("EditPriceFileName")->Edit(), csv);
    Press("aNext");
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* mode = InTab<QRadioButton>("EditCatLoadModeAuto");
        return mode && mode->isVisible();
    }, 30000)) << "the mode page";
    Press("aNext");
    auto* startRow = InTab<QSpinBox>("EditStartRow");
    ASSERT_TRUE(startRow && QTest::qWaitFor([&] { return startRow->isVisible(); })) << "the columns page";
    TVTGrid* sheet = nullptr;
    for (TVTGrid* grid : ActivePanel()->findChildren<TVTGrid*>())
        if (grid->objectName() == QLatin1String("importpreview"))
            sheet = grid;
    ASSERT_NE(sheet, nullptr);
    const QModelIndex priceCell = sheet->model()->index(1, 3);
    QTest::mouseClick(sheet->viewport(), Qt::LeftButton, {}, sheet->visualRect(priceCell).center());
    ClickRow(ListInTab("importattrlist"), 4); // «Цена»
    Press("aAttrLink");
    shown["предпросмотр импорта, цена"] = priceCell.data().toString();
    right["предпросмотр импорта, цена"] = (priceCell.data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight) != 0;
    Screenshot(QStringLiteral("money-06-import-preview"));

    // Money with the desktop's marks, grouping and two decimals, the currency's short name where
    // one is shown; whole quantities without decimals; numbers right in the lists. (C forms:
    // DesktopNumber turns them into the desktop's.)
    const struct {
        const char* place;
        double value; // as stored
        const char* expected;
        bool inList;  // a list's cell: stands right
    } cases[] = {
        {"список товаров, цена", 4590.5, "4,590.50", true},
        {"панель, цена", 4590.5, "4,590.50", false},
        {"редактор товара, цена", 1158.68, "1,158.68", false},
        {"журнал, кол-во", 4, "4", true},
        {"журнал, сумма", 8066.54, "8,066.54", true},
        {"журнал, итог кол-ва", 4, "4", false},
        {"журнал, итог суммы", 8066.54, "8,066.54", false},
        {"позиции, кол-во", 3, "3", true},
        {"позиции, цена", 1158.68, "1,158.68", true},
        {"позиции, сумма", 3476.04, "3,476.04", true},
        {"карточка, кол-во", 4, "4", false},
        {"карточка, итого", 8066.54, "8,066.54 ₽", false},
        {"диалог количества, итого", 3476.04, "3,476.04 ₽", false},
        {"предпросмотр импорта, цена", 349.9, "349.90", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        EXPECT_EQ(shown[QString::fromUtf8(c.place)], DesktopNumber(c.expected)) << c.value;
        if (c.inList) {
            EXPECT_TRUE(right[QString::fromUtf8(c.place)]) << "stands right";
        }
    }
    // The printed order: each line's price and amount, the quantities and the total.
    const QStringList printedCells = shown["печатный заказ"].split(QLatin1Char('|'));
    for (const char* text : {"4,590.50", "1,158.68", "3,476.04", "1", "3", "Итого: 8,066.54"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(printedCells.contains(DesktopNumber(text))) << shown["печатный заказ"].toStdString();
    }
}

} // namespace
} // namespace kvtest
