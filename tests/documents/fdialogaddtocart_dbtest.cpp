// The quantity-and-amount dialog over a real database: the pack rules, whole quantities, the
// total with the currency, the write on OK and none on Cancel, and a screenshot.

#include "app/config/appconst.h"
#include "app/data/unativesqlfirebird.h"
#include "app/shownnumbers.h"
#include "controls/ueditbtnex.h"
#include "controls/ushtmllabel.h"
#include "documents/card/fdialogaddtocart.h"
#include "documents/data/documentdataclass.h"
#include "grid/gridroutines.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddatathread.h"
#include "tests/controls/widgetinput.h"
#include "tests/documents/documentsfixture.h"
#include "tests/support/iconsetimages.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <QTimer>

namespace {

using kv::TfDialogAddToCart;

// Splitting drops the pieces that are no numbers. A quantity passes when it is a multiple of at
// least one size: 24 passes {"12", "5"} through 12 alone, while 10 fits neither 6 nor 12. With no
// sizes there is no rule, and zero passes whatever the sizes are.
TEST(PackSizes, PiecesThatReadAsNumbersAndMultiplesInHundredths)
{
    EXPECT_EQ(kv::PackSizesFromText("6/12"), QStringList({"6", "12"}));
    EXPECT_EQ(kv::PackSizesFromText("abc/5"), QStringList({"5"}));
    EXPECT_EQ(kv::PackSizesFromText(""), QStringList());
    struct Case {
        const char* name;
        double quantity;
        QStringList sizes;
        bool multiple;
    } cases[] = {
        {"zero always", 0, {"6"}, true},
        {"negative never", -6, {"6"}, false},
        {"no sizes", 2.5, {}, true},
        {"first size", 18, {"6", "12"}, true},
        {"second size", 24, {"12", "5"}, true},
        {"neither", 10, {"6", "12"}, false},
        {"a fraction is no multiple of a whole pack", 2.5, {"1"}, false},
        {"a size that is no whole number counts as 1", 7, {"2.5"}, true},
        {"a pack of nothing matches nothing", 5, {"0"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kv::IsPackMultipleOf(c.quantity, c.sizes), c.multiple);
    }
}

// Each test gets a document of type 1 with one stored line, and checks both the dialog and what
// ends up in that line.
class AddToCartTest : public DocumentsDbTest {
protected:
    kvtest::IconSetImages icons; // the windows draw with the program's own pictures
    void SetUp() override
    {
        // The base set-up comes first because the steps below already write through conn.
        DocumentsDbTest::SetUp();
        // The total's label ends with this short name, so the expected texts depend on it.
        kv::AppConst().BaseCurrencyShortName = "руб.";
        kv::TDocumentDataClass doc;
        doc.CreateDocument(conn.get(), 1, false);
        docId = doc.ID;
        bool inserted = false;
        // The line starts with quantity 4 and price 10, hence the stored amount of 40 that the
        // tests compare with. The product is 5, the same id the dialogs get below.
        lineId = kv::SaveOrderLine(conn.get(), docId, 0, 5, 2, "000000005", "Гвозди", "Крепёж", "", "", 0, "", 4,
                                   10, inserted);
    }
    // A dialog ready for input, as EditCartLine prepares it, with the pack text of the product.
    std::unique_ptr<TfDialogAddToCart> Dialog(double qty, double price, const QString& packText)
    {
        // The caller owns the dialog, so in a loop each case starts with a new one and no accepted
        // quantity carries over.
        auto dialog = std::make_unique<TfDialogAddToCart>(conn.get());
        dialog->DocumentId = docId;
        dialog->LineId = lineId;
        dialog->ProductId = 5;
        dialog->SetPrice(price);
        dialog->SetQuantity(qty);
        // Prepare comes after the ids, the price and the quantity, which it finds already set.
        dialog->Prepare();
        // A null string means that no pack text is applied at all. An empty but non-null string
        // would still go through ApplyPackText.
        if (!packText.isNull())
            dialog->ApplyPackText(packText);
        return dialog;
    }
    // The lines as a list the program makes shows them, loading `sql` on its own attachment.
    TVTGrid* LinesGrid(QWidget* parent, const QString& sql)
    {
        // The parent takes the grid, so callers don't delete it. They add their columns and call
        // LoadData themselves.
        TVTGrid* grid = CreateVTGrid(
            "gridLines", parent,
            [this](kv::TNativeQuery*& query) {
                // The grid gets a query of its own with the connection parameters of conn. The
                // lambda holds the fixture's pointer, so a load must be over before the fixture
                // goes.
                auto* q = new kv::TNativeQueryFirebird();
                q->Params() = conn->Params();
                query = q;
            },
            [sql](TVTGrid*, QString& text) { text = sql; }, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            false, false);
        grid->SetDelayOpen(false);
        return grid;
    }
    // Quantity, price and amount as the database holds them, in this order. It reads the row
    // afresh at each call and needs the line to exist, since rows[0] is taken unchecked.
    std::vector<double> Line()
    {
        std::vector<double> values;
        const auto rows = Rows("select fqty, fprice, famount from tadm_orderproducts where fid=" + QString::number(lineId));
        for (const QString& v : rows[0])
            values.push_back(v.toDouble());
        return values;
    }

    int docId = 0;
    int lineId = 0;
};

TEST_F(AddToCartTest, PackRulesOnTheQuantity)
{
    struct Case {
        const char* name;
        QString packText;
        // The quantity set before Prepare, and so the one that Quantity() must still return when
        // the entered number is refused.
        double startQty;
        int entered;
        bool packShown;
        bool accepted;
        double quantity;
    } cases[] = {
        {"12 of 6/12", "6/12", 0, 12, true, true, 12},
        {"18 of 6/12", "6/12", 0, 18, true, true, 18},
        {"24 of 6/12", "6/12", 0, 24, true, true, 24},
        {"10 of 6/12 keeps the last accepted", "6/12", 6, 10, true, false, 6},
        {"the single size 1 sets no rule", "1", 0, 7, false, true, 7},
        {"without a pack text any whole quantity", QString(), 0, 5, false, true, 5},
        {"abc/5 offers only 5", "abc/5", 0, 15, true, true, 15},
    };
    // For 10 with the packs 6/12 and a start of 6, the field holds 10, the message appears, OK is
    // disabled and Quantity() stays 6. For 18 the rule holds through 6, so the new number is taken
    // over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dialog = Dialog(c.startQty, 2, c.packText);
        // A single size of 1 leaves the pack panel disabled, as does a missing pack text.
        EXPECT_EQ(dialog->pPack->isEnabled(), c.packShown);
        dialog->eQuantity->setValue(c.entered);
        // isHidden() is used because this dialog is not shown: isVisible() would be false for its
        // children whatever their own state.
        EXPECT_EQ(dialog->lPackError->isHidden(), c.accepted);
        EXPECT_EQ(dialog->lTotalValue->isHidden(), !c.accepted) << "no total beside the pack message";
        EXPECT_EQ(dialog->aOK->isEnabled(), c.accepted);
        EXPECT_DOUBLE_EQ(dialog->Quantity(), c.quantity);
    }
}

TEST_F(AddToCartTest, PacksReplaceTheirShareOfTheQuantity)
{
    // The piece "abc" is dropped, which leaves one size to choose. 17 / 5 gives 3 whole packs with
    // 2 pieces over, and the pack field shows the 3.
    auto single = Dialog(17, 1, "abc/5");
    EXPECT_EQ(single->cbPack->count(), 1);
    EXPECT_EQ(single->ePackQuantity->value(), 3) << "17 holds three packs of 5";
    EXPECT_EQ(single->ePackQuantity->maximum(), 100);

    // With the sizes 6 and 1 loose pieces may go beside the packs.
    auto dialog = Dialog(5, 1, QString());
    // Size 6 comes first and is the one chosen at the start; size 1 makes any whole quantity
    // acceptable.
    dialog->ApplyPackText("6/1");
    // Five is less than one pack of 6, so all five count as loose pieces.
    dialog->eQuantity->setValue(5);
    // Two packs add 2 * 6 = 12 to the 5 loose pieces.
    dialog->ePackQuantity->setValue(2);
    EXPECT_DOUBLE_EQ(dialog->eQuantity->value(), 17) << "12 from packs + 5";
    // Only the packs' share is exchanged: 17 - 12 + 18 = 23. Adding 18 to the 17 already shown
    // would give 35.
    dialog->ePackQuantity->setValue(3);
    EXPECT_DOUBLE_EQ(dialog->eQuantity->value(), 23);
    // Index 1 is the size 1. The pack count starts again at 0, but the 18 pieces from the earlier
    // packs stay in the quantity.
    dialog->cbPack->setCurrentIndex(1);
    EXPECT_EQ(dialog->ePackQuantity->value(), 0);
    EXPECT_DOUBLE_EQ(dialog->eQuantity->value(), 23) << "choosing another size keeps the quantity";
}

TEST_F(AddToCartTest, TotalWithCurrencyAndZeroQuantity)
{
    // A zero quantity still shows a total, unlike a refused one, but it can't be confirmed.
    auto dialog = Dialog(0, 12.5, QString());
    EXPECT_EQ(dialog->lTotalValue->text(), "0,00 руб.");
    EXPECT_FALSE(dialog->aOK->isEnabled());
    // 3 * 12.5 = 37.5, shown with a decimal comma and two decimals. Changing the price to 10 below
    // recalculates it to 30 without touching the quantity.
    dialog->eQuantity->setValue(3);
    EXPECT_EQ(dialog->lTotalValue->text(), "37,50 руб.");
    EXPECT_TRUE(dialog->aOK->isEnabled());
    dialog->ePrice->setValue(10);
    EXPECT_EQ(dialog->lTotalValue->text(), "30,00 руб.");
}

TEST_F(AddToCartTest, TheQuantityIsTypedAndShownInWholePieces)
{
    auto dialog = Dialog(12, 10, QString());
    // The quantity was set as a double and must read without decimals.
    EXPECT_EQ(dialog->eQuantity->text(), "12");
    dialog->show();
    // A fraction was taken as another whole number ("2,5" became 25): it stays as typed, is named
    // as no whole number and OK is unavailable.
    dialog->eQuantity->selectAll();
    // Real key events pass through the field's own handling of each character, which setValue
    // would bypass.
    QTest::keyClicks(dialog->eQuantity, "2,5");
    EXPECT_EQ(dialog->eQuantity->text(), "2,5");
    EXPECT_EQ(kv::TypedNumberError(dialog->eQuantity), "«2,5» не является числом");
    EXPECT_FALSE(dialog->aOK->isEnabled());
    dialog->eQuantity->selectAll();
    // Typing over the selection replaces the wrong text, and the dialog recovers without being
    // reopened: 25 * 10 = 250.
    QTest::keyClicks(dialog->eQuantity, "25");
    EXPECT_TRUE(dialog->aOK->isEnabled());
    EXPECT_EQ(dialog->lTotalValue->text(), "250,00 руб.");
}

TEST_F(AddToCartTest, OkWritesTheLineAndCancelNothing)
{
    // EditCartLine takes these as its starting values and changes them on OK, so they are checked
    // after each call along with the stored line.
    double qty = 4, basePrice = 9, price = 10, amount = 40;
    int optionId = 0;
    QString optionName;
    // EditCartLine returns only once its dialog is closed, so the answer has to be queued before
    // the call. The zero timer then fires in the dialog's own event loop.
    auto answer = [](bool ok) {
        // The flag is captured by value because the timer runs after this helper has returned.
        QTimer::singleShot(0, [ok] {
            auto* dialog = qobject_cast<TfDialogAddToCart*>(QApplication::activeModalWidget());
            // A failed assertion leaves only the timer's function, not the test around it.
            ASSERT_NE(dialog, nullptr);
            // The fields are changed for both answers, so Cancel has something to discard.
            dialog->eQuantity->setValue(3);
            dialog->ePrice->setValue(12.5);
            (ok ? dialog->aOK : dialog->aCancel)->trigger();
        });
    };
    answer(false);
    // A false result means cancelled: the line keeps 4, 10 and 40, although the fields held 3 and
    // 12.5 when the dialog closed.
    EXPECT_FALSE(kv::EditCartLine(conn.get(), 0, nullptr, lineId, 5, docId, qty, basePrice, price, amount, optionId,
                                  optionName));
    EXPECT_EQ(Line(), std::vector<double>({4, 10, 40}));
    EXPECT_DOUBLE_EQ(qty, 4);

    answer(true);
    // On OK the amount is derived from the new fields, 3 * 12.5 = 37.5, and reaches both the
    // variables and the database.
    ASSERT_TRUE(kv::EditCartLine(conn.get(), 0, nullptr, lineId, 5, docId, qty, basePrice, price, amount, optionId,
                                 optionName));
    EXPECT_DOUBLE_EQ(qty, 3);
    EXPECT_DOUBLE_EQ(price, 12.5);
    EXPECT_DOUBLE_EQ(amount, 37.5);
    // The base price is not derived from the price entered, so it stays 9.
    EXPECT_DOUBLE_EQ(basePrice, 9);
    EXPECT_EQ(Line(), std::vector<double>({3, 12.5, 37.5}));
}

// Typing "12,5" into «Цена» made the field read "1,00", "12,00", "12,,00": the price was written
// back into the field on every keystroke, and OK wrote 12. The field keeps what is typed, the
// total follows it and OK writes that price; while the price is no number OK is unavailable.
TEST_F(AddToCartTest, ThePriceTypedIsKeptFollowedByTheTotalAndWritten)
{
    double qty = 4, basePrice = 9, price = 10, amount = 40;
    int optionId = 0;
    QString optionName;
    // What the dialog shows is collected here while it is open and compared after it has closed.
    QStringList shown;
    std::vector<double> totals;
    QString refusal;
    // Each flag starts with the value that fails, so a timer that stopped early can't pass the
    // checks below.
    bool okWhileWrong = true, totalWhileWrong = true, totalShown = false;
    // Capturing by reference is sound because the call below blocks until the dialog closes, while
    // these locals still exist.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TfDialogAddToCart*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // The inner line edit gives the raw text, which is what the user sees while the number is
        // still incomplete.
        QLineEdit* line = dialog->ePrice->findChild<QLineEdit*>();
        dialog->ePrice->setFocus();
        // First a slip: a letter in the price keeps OK unavailable.
        line->selectAll();
        // The last character is the letter О, not a zero, so the text looks like 120 but is no
        // number.
        kvtest::TypeText(line, QStringLiteral("12О"));
        // These three are read now, before the text is corrected, because they describe only the
        // moment of the wrong price.
        okWhileWrong = dialog->aOK->isEnabled();
        totalWhileWrong = dialog->lTotalValue->isVisible();
        refusal = kv::TypedNumberError(dialog->ePrice);
        QDir().mkpath(KOVREL_BINARY_DIR "/screenshots");
        dialog->grab().save(KOVREL_BINARY_DIR "/screenshots/addtocart_wrongprice.png");
        line->selectAll();
        // One key at a time, so that a field that rewrites itself between two keystrokes is caught
        // at the step where it happens.
        for (const QChar c : QStringLiteral("12,5")) {
            QTest::keyClicks(line, QString(c));
            shown << line->text();
            // The quantity is 4, so the totals run 4, 48, 48 and 50. After "12," the text still
            // counts as 12 and the total doesn't move until the 5 arrives.
            totals.push_back(dialog->Total());
        }
        dialog->grab().save(KOVREL_BINARY_DIR "/screenshots/addtocart_typedprice.png");
        totalShown = dialog->lTotalValue->isVisible();
        // Enter confirms, as «ОК» does.
        QTest::keyClick(line, Qt::Key_Return);
    });
    // Runs the queued keystrokes inside the dialog and returns true because Enter confirmed it.
    ASSERT_TRUE(kv::EditCartLine(conn.get(), 0, nullptr, lineId, 5, docId, qty, basePrice, price, amount, optionId,
                                 optionName));
    EXPECT_FALSE(okWhileWrong);
    EXPECT_FALSE(totalWhileWrong) << "no total for a price that is no number";
    EXPECT_TRUE(totalShown);
    EXPECT_EQ(refusal, "«12О» не является числом");
    EXPECT_EQ(shown, QStringList({"1", "12", "12,", "12,5"}));
    EXPECT_EQ(totals, std::vector<double>({4, 48, 48, 50}));
    EXPECT_DOUBLE_EQ(price, 12.5);
    EXPECT_DOUBLE_EQ(amount, 50);
    // The quantity was not touched, so only the price and the amount of the stored line differ
    // from the set-up.
    EXPECT_EQ(Line(), std::vector<double>({4, 12.5, 50}));
}

// The same money showed as «1500.00 ₽» in this dialog, «4590.5» and «4590,5» elsewhere and
// left-aligned in the lists. One rule on a Russian desktop: grouping, a decimal comma, two
// decimals, the currency's short name after it; quantities whole; numbers right in the lists.
TEST_F(AddToCartTest, MoneyAndQuantitiesReadOneWay)
{
    // Written directly to the table so that the list has a price above a thousand and with a
    // fraction: 3 * 4590.5 = 13771.5.
    Exec("update tadm_orderproducts set fqty = 3, fprice = 4590.5, famount = 13771.5 where fid = "
         + QString::number(lineId));
    // Declared before the grid, which it owns and takes along at the end of the test.
    QWidget parent;
    parent.resize(400, 200);
    TVTGrid* grid = LinesGrid(&parent, "select fid, fname, fprice, famount from tadm_orderproducts");
    AddGridTitleColumn(grid, "Наименование", "fname", Qt::AlignLeft, 150);
    // The numeric columns ask for left alignment on purpose: the checks at the end expect them to
    // stand right all the same.
    AddGridTitleColumn(grid, "Цена", "fprice", Qt::AlignLeft, 90);
    AddGridTitleColumn(grid, "Сумма", "famount", Qt::AlignLeft, 90);
    parent.show();
    grid->LoadData(-1);
    // Loading runs on a thread and finishes through the event loop, so the wait has to process
    // events. Both conditions count: the thread must be gone and the rows must be there.
    ASSERT_TRUE(QTest::qWaitFor([grid] { return grid->DataThread() == nullptr && grid->DataLoaded(); }, 20000));
    ASSERT_EQ(grid->RowCount(), 1);
    auto dialog = Dialog(3, 4590.5, QString());

    // Texts from the formatting functions, the dialog and the grid side by side. A whole quantity
    // has no decimals, while 2.5 gets two, like money.
    const struct {
        const char* place;
        QString shown;
        const char* expected;   // "_" stands for the desktop's group separator
    } cases[] = {
        {"a price", kv::ShownMoneyText(4590.5), "4_590,50"},
        {"a sum with its currency", kv::ShownMoneyText(1500, "руб."), "1_500,00 руб."},
        {"a whole quantity", kv::ShownQuantityText(3), "3"},
        {"a fraction of a quantity", kv::ShownQuantityText(2.5), "2,50"},
        {"the dialog's total", dialog->lTotalValue->text(), "13_771,50 руб."},
        {"a list's price", grid->GetCellText(grid->RowAt(0), 1), "4_590,50"},
        {"a list's sum", grid->GetCellText(grid->RowAt(0), 2), "13_771,50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        // The group separator depends on the locale and may be a character that looks like a plain
        // space, so it is taken from QLocale instead of being written into the table.
        EXPECT_EQ(c.shown, QString::fromUtf8(c.expected).replace(QLatin1Char('_'), QLocale().groupSeparator()));
    }
    // The mask leaves out the vertical part of the alignment, which would otherwise make the
    // comparison fail.
    for (int column : {1, 2})
        EXPECT_EQ(grid->Columns()[size_t(column)]->Alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight)
            << "numbers stand right";
    EXPECT_EQ(grid->Columns()[0]->Alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
}

TEST_F(AddToCartTest, PackSizesComeFromTheFocusedLineOfTheGrid)
{
    QWidget parent;
    parent.resize(400, 200);
    // FPACK is a constant made by the select, and no column is added for it. The dialog must
    // therefore find it by field name in the row, not among the visible columns.
    TVTGrid* grid =
        LinesGrid(&parent, "select fid, fname, fnumber, cast('6/12' as varchar(20)) as FPACK from tadm_orderproducts");
    AddGridTitleColumn(grid, "Наименование", "fname", Qt::AlignLeft, 150);
    parent.show();
    grid->LoadData(-1);
    ASSERT_TRUE(QTest::qWaitFor([grid] { return grid->DataThread() == nullptr && grid->DataLoaded(); }, 20000));
    ASSERT_EQ(grid->RowCount(), 1);
    // The dialog takes the pack text from the focused row, so a row must have the focus before
    // Prepare.
    grid->FocusRow(grid->RowAt(0), false);
    ASSERT_TRUE(grid->FocusedRow());
    ASSERT_GE(grid->FieldIndexByName("FPACK"), 0);
    ASSERT_EQ(grid->FocusedRow()->GetAsString(grid->FocusedRow()->FieldIndexByName("FPACK")), "6/12");

    // Built directly rather than with the fixture's helper, because here no pack text is handed
    // over: it has to come from the grid.
    TfDialogAddToCart dialog(conn.get());
    // Set before Prepare, which otherwise has no row to read the sizes from.
    dialog.Grid = grid;
    dialog.SetPrice(12.5);
    dialog.SetQuantity(10);
    dialog.Prepare();
    EXPECT_TRUE(dialog.pPack->isEnabled());
    // The rule is applied as soon as the dialog is prepared, not only after an edit.
    EXPECT_FALSE(dialog.lPackError->isHidden()) << "a stored 10 is no multiple of 6 or 12";
    // 12 is one pack of 12, so the message gives way to the total, 12 * 12.5 = 150.
    dialog.eQuantity->setValue(12);
    EXPECT_EQ(dialog.lTotalValue->text(), "150,00 руб.");
    dialog.show();
    QDir().mkpath(KOVREL_BINARY_DIR "/screenshots");
    dialog.grab().save(KOVREL_BINARY_DIR "/screenshots/addtocart.png");
    // Back to a refused quantity, so that the second picture shows the pack message.
    dialog.eQuantity->setValue(10);
    dialog.grab().save(KOVREL_BINARY_DIR "/screenshots/addtocart_packerror.png");
}

} // namespace
