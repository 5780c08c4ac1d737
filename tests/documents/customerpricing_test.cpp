// Product pricing texts, client price policies and the customer's price evaluation.

#include "documents/data/customerpricing.h"

#include <gtest/gtest.h>

namespace {

// Collects what ReadPricingText hands back through its reference parameters. The fields start at
// zero and empty, so a tag missing from the text shows up as these values.
struct PricingValues {
    double min = 0, max = 0;
    QString types, number, group, brand, category;
    bool result = false;
};

PricingValues Read(const QString& text)
{
    PricingValues v;
    v.result = kv::ReadPricingText(text, v.min, v.max, v.types, v.number, v.group, v.brand, v.category);
    return v;
}

// The numeric limits come first among the arguments but last in the text. Elements with an empty
// text or a zero are left out, so all of them empty gives an empty string and no tags.
TEST(PricingText, WritesPresentElementsInOrderAndReadsThemBack)
{
    EXPECT_EQ(kv::WritePricingText(0, 0, "", "", "", "", ""), QString());
    EXPECT_EQ(kv::WritePricingText(5.5, 120, "opt=100 retail=120.5", "A1", "B,C", "BR", "CN1"),
              QStringLiteral("<G>opt=100 retail=120.5</G><PN>A1</PN><GN>B,C</GN><BN>BR</BN><CN>CN1</CN>"
                             "<MIN>5.5</MIN><MAX>120</MAX>"));
    const PricingValues v = Read(kv::WritePricingText(5.5, 120, "opt=100", "A1", "B,C", "BR", "CN1"));
    EXPECT_TRUE(v.result);
    EXPECT_EQ(v.types, "opt=100");
    EXPECT_EQ(v.number, "A1");
    EXPECT_EQ(v.group, "B,C");
    EXPECT_EQ(v.brand, "BR");
    EXPECT_EQ(v.category, "CN1");
    EXPECT_DOUBLE_EQ(v.min, 5.5);
    EXPECT_DOUBLE_EQ(v.max, 120);
}

// The result tells whether the text counts as pricing, which is separate from whether any values
// were read.
TEST(PricingText, ReadCases)
{
    struct Case {
        const char* name;
        QString text;
        bool result;
        QString types, number;
        double min;
    };
    // The opening G tag alone decides the result. A text with only a code returns false yet still
    // fills the number, while an unclosed G returns true with empty types. Limits accept a decimal
    // comma, and one that isn't a number stays 0.
    const Case cases[] = {
        {"empty", "", false, "", "", 0},
        {"types and comma minimum", "<G>opt=100</G><MIN>5,5</MIN>", true, "opt=100", "", 5.5},
        {"code alone has no pricing", "<PN>A1</PN>", false, "", "A1", 0},
        {"closing tag before opening", "</PN>x<PN>", false, "", "", 0},
        {"opening G without closing still counts", "<G>opt=1<PN>Z</PN>", true, "", "Z", 0},
        {"unknown tags and text between are ignored", "x<Q>1</Q><G>a=1</G>y<MIN>abc</MIN>", true, "a=1", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PricingValues v = Read(c.text);
        EXPECT_EQ(v.result, c.result);
        EXPECT_EQ(v.types, c.types);
        EXPECT_EQ(v.number, c.number);
        EXPECT_DOUBLE_EQ(v.min, c.min);
    }
}

// How much of a rule line is read depends on its number of tabs, so short lines give a partial
// rule or none.
TEST(CustomerPricing, RuleLinesByTabCount)
{
    struct Case {
        const char* name;
        QString line;
        int rules;
        QString categoryPrice;
        double percent;
        QString number, brand;
        double priceMin, priceMax;
    };
    // One tab gives the price type only; four and six add percent and code but leave the brand
    // out, even where the line has it. Seven tabs give no rule, eight give all fields. The band
    // splits at the slash: "2/3" with more text behind it keeps the minimum 2 but has no valid
    // maximum, and "500" without a slash gives 0 for both.
    const Case cases[] = {
        {"no tab", "opt", 0, "", 0, "", "", 0, 0},
        {"one tab: first field only", "opt\t10", 1, "opt", 0, "", "", 0, 0},
        {"four tabs", "opt\t10\t5\tA1\t0/100", 1, "opt", 10, "A1", "", 0, 0},
        {"six tabs", "opt\t10\t5\tA1\t0/100\tdates\tBR", 1, "opt", 10, "A1", "", 0, 0},
        {"seven tabs: no price band, no rule", "opt\t10\t5\tA1\t0/100\td\tBR\tCN", 0, "", 0, "", "", 0, 0},
        {"eight tabs", "opt\t10,5\t5\tA1\t0/100\td\tBR\tCN\t1/1000", 1, "opt", 10.5, "A1", "BR", 1, 1000},
        {"band keeps the rest of the line", "opt\t1\t0\t\t\t\t\t\t2/3\textra", 1, "opt", 1, "", "", 2, 0},
        {"band without slash", "opt\t1\t0\t\t\t\t\t\t500", 1, "opt", 1, "", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::TCustomerPricing pricing;
        pricing.LoadFromText(c.line);
        ASSERT_EQ(pricing.Rules.Count(), c.rules);
        // There is no first rule to look at when the line was rejected.
        if (c.rules == 0)
            continue;
        const kv::TPricingItem* rule = pricing.Rules.GetItem(0);
        EXPECT_EQ(rule->FCategoryPrice, c.categoryPrice);
        EXPECT_DOUBLE_EQ(rule->FDiscountPercent, c.percent);
        EXPECT_EQ(rule->FProductNumber, c.number);
        EXPECT_EQ(rule->FBrand, c.brand);
        EXPECT_DOUBLE_EQ(rule->FPriceMin, c.priceMin);
        EXPECT_DOUBLE_EQ(rule->FPriceMax, c.priceMax);
    }
}

// A policy may start with a flags line, and lines of the form key/price are personal prices, not
// rules.
TEST(CustomerPricing, FlagsLineAndPersonalPrices)
{
    kv::TCustomerPricing pricing;
    // Mixes three kinds of line ends, all of which separate lines. "15" without a slash is
    // dropped, and 16 appears twice, so two personal prices remain.
    pricing.LoadFromText("flags: nodiscount pricemode\r\n15/99,90\n15\r16/1.5\n16/2");
    EXPECT_EQ(pricing.FlagsText, "flags: nodiscount pricemode");
    EXPECT_TRUE(pricing.PriceMode);
    EXPECT_TRUE(pricing.NoDiscount);
    EXPECT_FALSE(pricing.NoMinMax);
    EXPECT_EQ(pricing.Rules.Count(), 0);
    EXPECT_EQ(pricing.PersonalPriceCount(), 2);
    double price = 0;
    EXPECT_TRUE(pricing.FindPersonalPrice(price, "15"));
    EXPECT_DOUBLE_EQ(price, 99.9);
    EXPECT_TRUE(pricing.FindPersonalPrice(price, "16"));
    EXPECT_DOUBLE_EQ(price, 2); // the lower line of a key decides
    EXPECT_FALSE(pricing.FindPersonalPrice(price, "17"));

    // Loading replaces the whole policy: flags and personal prices of the earlier text must not
    // stay behind.
    pricing.LoadFromText("opt\t1\t0\t\t\t\t\t\t0/10");
    EXPECT_TRUE(pricing.FlagsText.isEmpty());
    EXPECT_FALSE(pricing.PriceMode);
    EXPECT_EQ(pricing.PersonalPriceCount(), 0);
    EXPECT_EQ(pricing.Rules.Count(), 1);
}

// Raises the price type "opt" by 10 percent, then adds 5, for a band of 0 to 1000.
const QString kPriceTypeRule = "opt\t10\t5\t\t\t\t\t\t0/1000";
// Names no price type, which makes it a fixed price: 50 for the product or group code A1, in a
// band up to 100.
const QString kFixedRule = "\t0\t50\tA1\t\t\t\t\t0/100";

// The result is 1 for a price worked out from a price type, 2 for a fixed price and 0 when no rule
// applied.
TEST(CustomerPricing, ApplyRulesCases)
{
    struct Case {
        const char* name;
        QString policy;
        QString types, number, group, brand, category;
        int result;
        double price; // from a base of 1
    };
    // For "opt=100" the first case gives 100 + 10% + 5 = 115; adding 5 before the percentage would
    // give 115.5. "xopt=100" must not be taken for "opt", and the brand comparison respects letter
    // case. With two matching rules the lower one wins, so 10 becomes 12 and not 11.
    const Case cases[] = {
        {"price type: percent then amount", kPriceTypeRule, "opt=100 retail=120", "", "", "", "", 1, 115},
        {"price type name must follow a space", kPriceTypeRule, "xopt=100", "", "", "", "", 0, 1},
        {"price type outside band", "opt\t0\t0\t\t\t\t\t\t0/50", "opt=100", "", "", "", "", 0, 1},
        {"band left 0/0 never applies", "opt\t0\t1\t\t\t\t\t\t0/0", "opt=100", "", "", "", "", 0, 1},
        {"fixed price by code", kFixedRule, "", "A1", "", "", "", 2, 50},
        {"fixed price by group code", kFixedRule, "", "X", "B,A1,C", "", "", 2, 50},
        {"group code must match whole", kFixedRule, "", "X", "A12", "", "", 0, 1},
        {"fixed rule without code never applies", "\t0\t50\t\t\t\t\t\t0/100", "", "A1", "", "", "", 0, 1},
        {"brand must match", "opt\t0\t1\t\t\t\tBR\t\t0/1000", "opt=10", "", "", "br", "", 0, 1},
        {"brand and category match", "opt\t0\t1\t\t\t\tBR\tCN\t0/1000", "opt=10", "", "", "BR", "CN", 1, 11},
        {"lower line decides", "opt\t0\t1\t\t\t\t\t\t0/1000\nopt\t0\t2\t\t\t\t\t\t0/1000", "opt=10", "", "", "",
         "", 1, 12},
        {"rule giving 0 lets the next try", "opt\t-100\t0\t\t\t\t\t\t0/1000\nretail\t0\t0\t\t\t\t\t\t0/1000",
         "opt=10 retail=20", "", "", "", "", 1, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::TCustomerPricing pricing;
        pricing.LoadFromText(c.policy);
        // Starts at 1, a value no matching case ends with, so an unchanged price shows that no
        // rule touched it.
        double price = 1;
        EXPECT_EQ(pricing.ApplyRules(price, 0, 0, c.types, c.number, c.group, c.brand, c.category), c.result);
        EXPECT_DOUBLE_EQ(price, c.price);
    }
}

// Runs the whole evaluation from policy text to final price, including the customer's two
// percentages and the rounding.
TEST(Customer, GetPriceCases)
{
    struct Case {
        const char* name;
        QString policy;
        double percent1, percent2;
        QString key, pricingText;
        double base;
        // Counted in ten-thousandths: 12.345 is 123450.
        kv::TCurrency expected;
    };
    const QString optText = "<G>opt=100</G>";
    // The percentages are added, not compounded: 100 with 3 and 2 gives 105. They raise the base
    // price and price-type results, so 115 becomes 120.75 unless "nodiscount" is set; fixed and
    // personal prices stay as they are. Halves round to the even neighbour: 0.00125 is 12.5 units
    // and gives 12, 0.00135 is 13.5 and gives 14.
    const Case cases[] = {
        {"no policy: base price", "", 0, 0, "1", optText, 12.345, 123450},
        {"no policy, percentages raise base", "", 3, 2, "1", optText, 100, 1050000},
        {"nodiscount keeps a price-type result", "flags: nodiscount\n" + kPriceTypeRule, 3, 2, "1", optText, 1,
         1150000},
        {"without nodiscount it is raised", kPriceTypeRule, 3, 2, "1", optText, 1, 1207500},
        {"no rule applies: base raised", kPriceTypeRule, 3, 2, "1", "<G>retail=1</G>", 100, 1050000},
        {"fixed price is never raised", kFixedRule, 3, 2, "1", "<G></G><PN>A1</PN>", 1, 500000},
        {"text without G is no pricing", kFixedRule, 0, 0, "1", "<PN>A1</PN>", 7, 70000},
        {"personal price", "flags:pricemode\n15/99,90", 0, 0, "15", "", 1, 999000},
        {"personal price is not raised", "flags:pricemode\n15/99,90", 10, 0, "15", "", 1, 999000},
        {"no personal price: base raised", "flags:pricemode\n15/99,90", 10, 0, "16", "", 10, 110000},
        {"half a ten-thousandth to even, down", "", 0, 0, "1", "", 0.00125, 12},
        {"half a ten-thousandth to even, up", "", 0, 0, "1", "", 0.00135, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::TCustomer customer;
        customer.Percent1 = c.percent1;
        customer.Percent2 = c.percent2;
        customer.Pricing.LoadFromText(c.policy);
        EXPECT_EQ(customer.GetPrice(c.key, c.pricingText, c.base), c.expected);
    }
}

// Every caller shares this one customer, so a test that changed it would affect those running
// after it.
TEST(Customer, ProgramWideCustomerIsOneObjectWithDefaults)
{
    kv::TCustomer* customer = kv::GetCurrentCustomer();
    EXPECT_EQ(customer, kv::GetCurrentCustomer());
    EXPECT_EQ(customer->PriceField, "FPRICE");
    // With no policy loaded there are no rules to match, so the pricing text in the next call
    // makes no difference and 2.5 comes out as 25000.
    EXPECT_FALSE(customer->NeedsProductTexts());
    EXPECT_EQ(customer->GetPrice("1", "<G>x=1</G>", 2.5), 25000);
}

} // namespace
