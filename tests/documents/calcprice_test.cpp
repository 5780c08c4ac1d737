// The calculated price columns on an in-memory query read the way a grid reads it.

#include "app/data/uvtgridviewport.h"
#include "documents/data/calcprice.h"
#include "documents/data/customerpricing.h"
#include "grid/uvtgrid.h"

#include <gtest/gtest.h>

#include <QVariant>

#include <vector>

namespace {

// Rows of named columns; calculated columns answer from the hook like a database query's.
class RowsQuery : public kv::TNativeQuery {
public:
    RowsQuery(QStringList names, std::vector<std::vector<QVariant>> rows)
        : m_names(std::move(names)), m_rows(std::move(rows))
    {
    }
    bool GetEof() override { return m_pos >= m_rows.size(); }
    // Fields are defined in the order of the names, so a field index is also the cell index. Every
    // column is declared as a float, text columns too; the string getter reads the cell directly,
    // so their text is not lost.
    bool BuildFieldDefs() override
    {
        for (const QString& name : m_names)
            FieldDefs().Add(new kv::TNativeFieldDef(name, kv::fkFloat));
        return false;
    }
    void Next() override { ++m_pos; }
    // The calculated case must be tested first: columns added by the hook have indexes past the
    // stored cells, and only the base class can answer for them.
    QString GetFieldString(int i) override { return IsCalcField(i) ? TNativeQuery::GetFieldString(i) : Cell(i).toString(); }
    double GetFieldFloat(int i) override { return IsCalcField(i) ? TNativeQuery::GetFieldFloat(i) : Cell(i).toDouble(); }
    int GetFieldInteger(int i) override { return IsCalcField(i) ? TNativeQuery::GetFieldInteger(i) : Cell(i).toInt(); }

private:
    // A row may be shorter than the list of names; the lacking cells read as an empty string or 0.
    // The row itself is not checked, so fields must not be read once Eof is true.
    QVariant Cell(int i) const { return i < int(m_rows[m_pos].size()) ? m_rows[m_pos][size_t(i)] : QVariant(); }
    QStringList m_names;
    std::vector<std::vector<QVariant>> m_rows;
    size_t m_pos = 0;
};

// Called before the first Eof() in each test, so the hook is in place when the fields and added
// columns are looked up. The default of -1 means no view.
kv::TCalcPrice* Attach(kv::TNativeQuery& query, int viewID = -1)
{
    auto* calc = new kv::TCalcPrice;
    query.SetCalcRow(calc);
    calc->SetViewID(viewID);
    return calc;
}

TEST(CalcPrice, LineAmountsAndCustomerPrice)
{
    struct Case {
        const char* name;
        double qty, price, amount;
        double base, discount, percent, customerPrice;
    };
    // In the first row the base is 4 * 2.5 = 10, the discount 10 - 9 = 1 and the percent (9 - 10)
    // / 10 * 100 = -10, so a reduction is negative. In the fourth, 0.125 rounds to the even 0.12,
    // which makes the discount 0.12 - 0.125 = -0.005. With a base of 0 the percent is 0 instead of
    // a division by zero.
    const Case cases[] = {
        {"discounted line", 4, 2.5, 9, 10, 1, -10, 2.5},
        {"base amount rounded to two decimals", 3, 0.333, 1, 1, 0, 0, 0.33},
        {"zero amounts: percent 0, no fault", 0, 0, 0, 0, 0, 0, 0},
        {"half a cent goes to even", 1, 0.125, 0.125, 0.12, -0.005, 4.1666666666666714, 0.12},
        {"line above base", 2, 5, 11, 10, -1, 10, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stored FPRICECALC of 0.01 differs from every expected price, so returning the raw
        // cell would fail.
        RowsQuery query({"FID", "FQTY", "FPRICE", "FAMOUNT", "FPRICECALC", "FAMOUNTBASECALC", "FAMOUNTDISCCALC",
                         "FAMOUNTDISPCALC"},
                        {{1, c.qty, c.price, c.amount, 0.01, 0, 0, 0}});
        Attach(query);
        ASSERT_FALSE(query.Eof());
        EXPECT_DOUBLE_EQ(query.FieldAsFloat("FAMOUNTBASECALC"), c.base);
        // Differences and quotients of doubles are not exact, hence the tolerance.
        EXPECT_NEAR(query.FieldAsFloat("FAMOUNTDISCCALC"), c.discount, 1e-9);
        EXPECT_NEAR(query.FieldAsFloat("FAMOUNTDISPCALC"), c.percent, 1e-9);
        EXPECT_DOUBLE_EQ(query.FieldAsFloat("FPRICECALC"), c.customerPrice);
        EXPECT_TRUE(query.CalcRow()->HandlesField(query.FieldIndex("FPRICECALC")));
        // The base amount is computed as well, yet HandlesField reports only the price column of
        // these two.
        EXPECT_FALSE(query.CalcRow()->HandlesField(query.FieldIndex("FAMOUNTBASECALC")));
    }
}

TEST(CalcPrice, CustomerPolicyReachesThePriceColumn)
{
    // The program-wide customer as a client's policy would make it; put back afterwards.
    kv::TCustomer* customer = kv::GetCurrentCustomer();
    // A failed ASSERT returns from the test at once; the destructor still runs then. It loads an
    // empty policy, not the one that was there before.
    struct Restore {
        kv::TCustomer* c;
        ~Restore() { c->Pricing.LoadFromText(QString()); }
    } restore{customer};
    struct Case {
        const char* name;
        QString policy;
        std::vector<double> expected; // FPRICECALC of products 15 and 16
    };
    // In the first policy 99,904 has a decimal comma and is rounded to 99.90; product 16 has no
    // personal price and keeps its 10. In the second, product 16 has opt=20 in its pricing text
    // and the rule's 0.5 makes it 20.5, while product 15 has no such text and stays at 10.
    const Case cases[] = {
        {"personal price by id", "flags:pricemode\n15/99,904", {99.9, 10}},
        {"price-type rule from the pricing text", "opt\t0\t0.5\t\t\t\t\t\t0/1000", {10, 20.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        customer->Pricing.LoadFromText(c.policy);
        RowsQuery query({"FID", "FPRICE", "FPRICEXML", "FPRICECALC"},
                        {{15, 10.0, "", 0.01}, {16, 10.0, "<G>opt=20</G>", 0.01}});
        Attach(query);
        for (double expected : c.expected) {
            // Stops the test before a cell is read past the last row.
            ASSERT_FALSE(query.Eof());
            EXPECT_DOUBLE_EQ(query.FieldAsFloat("FPRICECALC"), expected);
            query.Next();
        }
    }
}

TEST(CalcPrice, MissingFieldsGiveZero)
{
    // No FPRICECALC, no FQTY: nothing is computed and nothing fails.
    RowsQuery query({"FID", "FPRICE", "FAMOUNT", "FAMOUNTBASECALC", "FAMOUNTDISPCALC"}, {{1, 7.0, 3.0, 0, 0}});
    kv::TCalcPrice* calc = Attach(query);
    ASSERT_FALSE(query.Eof());
    EXPECT_DOUBLE_EQ(query.FieldAsFloat("FAMOUNTBASECALC"), 0);
    EXPECT_DOUBLE_EQ(query.FieldAsFloat("FAMOUNTDISPCALC"), 0);
    // An index of -1 must be answered with 0, not used to look up a field.
    EXPECT_DOUBLE_EQ(calc->GetFloat(-1), 0);
    EXPECT_FALSE(calc->HandlesField(-1));
    EXPECT_EQ(calc->GetInteger(0), 0);
}

class CalcPriceView : public ::testing::Test {
protected:
    static constexpr int kViewID = 9001;
    // Runs before each test of the fixture, while the list outlives them all, so the lookup by id
    // keeps the view from being added twice. The id is set before the view goes into the list.
    void SetUp() override
    {
        if (kv::VTGridViewports().IndexOfID(kViewID) >= 0)
            return; // the program-wide list keeps it for the other tests
        auto* view = new kv::TVTGridViewport;
        view->ID = kViewID;
        // The attribute id links a view column to the entry with the same number in a row's
        // attribute list.
        auto add = [&](const QString& field, int attr) {
            auto* column = new kv::TVTGridViewportColumn;
            column->FieldName = field;
            column->AttrSetupID = attr;
            column->Title = field;
            view->AddColumn(column);
        };
        add("FNAME", 0);      // in the query: not added
        add("FATT_COLOR", 5);
        add("FATT_EMPTY", 7);
        add("FATT_SIZE", 9);
        add("FATT_SIZE2", 9); // a second column of the same attribute
        add("FATT_NONE", 11);
        kv::VTGridViewports().Add(view);
    }
};

TEST_F(CalcPriceView, AttributeListSpreadsOverTheViewColumns)
{
    // Entries are separated by ~n, and ~t stands between id and value. The first row gives 5 =
    // red, 7 = empty and 9 = big. In the second, the entry with the id x matches no column and 11
    // has no value, so both leave the columns empty.
    RowsQuery query({"FID", "FNAME", "FATTRLISTXML"},
                    {{1, "a", "5~tred~n7~t~n9~tbig"}, {2, "b", "9~tsmall~nx~ty~n~n11"}, {3, "c", ""}});
    // The grid's view id is taken once, when the grid is set.
    TVTGrid grid;
    grid.SetIDViewPort(kViewID);
    kv::TCalcPrice* calc = Attach(query);
    calc->SetGrid(&grid);
    grid.SetIDViewPort(-1);
    EXPECT_EQ(calc->ViewID(), kViewID);
    ASSERT_FALSE(query.Eof());
    ASSERT_EQ(calc->Columns().size(), 5u);
    // Three columns of the query plus five added ones; FNAME is already there and is not doubled.
    ASSERT_EQ(query.FieldDefs().Count(), 8);
    for (const char* name : {"FATT_COLOR", "FATT_EMPTY", "FATT_SIZE", "FATT_SIZE2", "FATT_NONE"}) {
        SCOPED_TRACE(name);
        const int index = query.FieldIndex(name);
        ASSERT_GE(index, 3);
        EXPECT_TRUE(query.FieldDefs().GetItem(index)->Calculated());
        EXPECT_EQ(query.FieldDefs().GetItem(index)->Kind(), kv::fkText);
    }
    struct Expected {
        QString color, empty, size, size2, none;
    };
    const Expected rows[] = {{"red", "", "big", "big", ""}, {"", "", "small", "small", ""}, {"", "", "", "", ""}};
    // Values must not carry over between rows: the second row has no entry for 5, so its colour is
    // empty and not the red of the first.
    for (const Expected& e : rows) {
        ASSERT_FALSE(query.Eof());
        EXPECT_EQ(query.FieldAsString("FATT_COLOR"), e.color);
        EXPECT_EQ(query.FieldAsString("FATT_EMPTY"), e.empty);
        EXPECT_EQ(query.FieldAsString("FATT_SIZE"), e.size);
        EXPECT_EQ(query.FieldAsString("FATT_SIZE2"), e.size2);
        EXPECT_EQ(query.FieldAsString("FATT_NONE"), e.none);
        query.Next();
    }
    EXPECT_TRUE(query.Eof());
    EXPECT_EQ(query.FieldDefs().Count(), 8); // bound once
}

TEST_F(CalcPriceView, NoColumnsWithoutAttributeListOrView)
{
    RowsQuery noList({"FID", "FNAME"}, {{1, "a"}});
    kv::TCalcPrice* calc = Attach(noList, kViewID);
    ASSERT_FALSE(noList.Eof());
    EXPECT_TRUE(calc->Columns().empty());

    // No view at all, then an id that is not registered in these tests; in both cases the
    // attribute list is present but adds no fields.
    for (int viewID : {-1, 424242}) {
        SCOPED_TRACE(viewID);
        RowsQuery query({"FID", "FATTRLISTXML"}, {{1, "5~tred"}});
        kv::TCalcPrice* c = Attach(query, viewID);
        ASSERT_FALSE(query.Eof());
        EXPECT_TRUE(c->Columns().empty());
        EXPECT_EQ(query.FieldDefs().Count(), 2);
    }
}

} // namespace
