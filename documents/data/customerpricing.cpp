/*
 * Works out a customer's price for a product from a base price, personal prices, rules and two
 * percentages. LoadFromText turns the lines into personal prices or into rules, depending on the
 * pricemode flag, and GetPrice follows the same flag when it picks which to apply. Product details
 * reach the rules as a tagged text that WritePricingText builds and ReadPricingText takes apart,
 * so the two must agree on the tags.
 */
#include "documents/data/customerpricing.h"

#include "app/routines.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace kv {

// The amount is held in ten-thousandths: 12.5 becomes 125000.
TCurrency FloatToCurrency(double value)
{
    // nearbyint follows the default rounding mode: to nearest, ties to even.
    return TCurrency(std::nearbyint(value * 10000.0));
}

// Ties go to the even digit: with two decimals 0.125 gives 0.12 and 0.375 gives 0.38.
double RoundHalfEven(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::nearbyint(value * scale) / scale;
}

namespace {

QString Element(const QString& tag, const QString& value)
{
    return QLatin1Char('<') + tag + QLatin1Char('>') + value + QStringLiteral("</") + tag + QLatin1Char('>');
}

// The text between the first opening tag and the first closing tag at or after it.
QString ElementValue(const QString& text, const QString& tag)
{
    const QString open = QLatin1Char('<') + tag + QLatin1Char('>');
    const int start = int(text.indexOf(open));
    if (start < 0)
        return QString();
    const int end = int(text.indexOf(QStringLiteral("</") + tag + QLatin1Char('>'), start));
    if (end <= start)
        return QString();
    // For "<PN>A1</PN>" the start is 0, the opening tag is 4 long and the end is 6, which leaves 2
    // characters.
    return text.mid(start + open.size(), end - start - open.size());
}

// "low/high"; without "/" both are 0.
void ReadRange(const QString& text, double& low, double& high)
{
    low = high = 0;
    const int slash = int(text.indexOf(QLatin1Char('/')));
    if (slash < 0)
        return;
    low = StrToFloatAnySep(text.left(slash));
    high = StrToFloatAnySep(text.mid(slash + 1));
}

} // namespace

// Empty codes and zero limits are left out: price types "A=10" and number "X1" alone give
// "<G>A=10</G><PN>X1</PN>". Without price types there is no G element, and GetPrice then tries no
// rules for the product.
QString WritePricingText(double min, double max, const QString& priceTypes, const QString& number,
                         const QString& numberGroup, const QString& brand, const QString& category)
{
    QString text;
    if (!priceTypes.isEmpty())
        text += Element(QStringLiteral("G"), priceTypes);
    const std::pair<const char*, const QString*> codes[] = {
        {"PN", &number}, {"GN", &numberGroup}, {"BN", &brand}, {"CN", &category}};
    for (const auto& [tag, value] : codes)
        if (!value->isEmpty())
            text += Element(QLatin1String(tag), *value);
    if (min != 0)
        text += Element(QStringLiteral("MIN"), FloatToPointText(min));
    if (max != 0)
        text += Element(QStringLiteral("MAX"), FloatToPointText(max));
    return text;
}

// Fills all the outputs in any case; the answer says only whether a G element was opened.
bool ReadPricingText(const QString& text, double& min, double& max, QString& priceTypes, QString& number,
                     QString& numberGroup, QString& brand, QString& category)
{
    priceTypes = ElementValue(text, QStringLiteral("G"));
    number = ElementValue(text, QStringLiteral("PN"));
    numberGroup = ElementValue(text, QStringLiteral("GN"));
    brand = ElementValue(text, QStringLiteral("BN"));
    category = ElementValue(text, QStringLiteral("CN"));
    min = PointTextToFloat(ElementValue(text, QStringLiteral("MIN")));
    max = PointTextToFloat(ElementValue(text, QStringLiteral("MAX")));
    return text.contains(QStringLiteral("<G>"));
}

void TCustomerPricing::Clear()
{
    NoMinMax = NoDiscount = PriceMode = false;
    m_personal.clear();
    Rules.Clear();
}

void TCustomerPricing::LoadFromText(const QString& text)
{
    FlagsText.clear();
    Clear();
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(lineBreak);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // a closing line break starts no line
    // The flags line must be taken off before the loop, since PriceMode decides how every
    // following line is read.
    if (!lines.isEmpty() && lines.first().startsWith(QStringLiteral("flags:"))) {
        FlagsText = lines.takeFirst();
        const QString words = FlagsText.mid(6);
        PriceMode = words.contains(QStringLiteral("pricemode"));
        NoMinMax = words.contains(QStringLiteral("nominmax"));
        NoDiscount = words.contains(QStringLiteral("nodiscount"));
    }
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (PriceMode) {
            const int slash = int(line->indexOf(QLatin1Char('/')));
            if (slash < 0)
                continue;
            // The key ends at the first slash, so "A1/12" gives key "A1" and price 12. It is cut
            // to 255 characters, and FindPersonalPrice must cut the same way or long keys would
            // not be found.
            const QString key = line->left(std::min(slash, 255));
            // Lines are read from the last: the lowest line of a key is the one kept.
            if (!m_personal.contains(key))
                m_personal.insert(key, TPersonalPriceItem{StrToFloatAnySep(line->mid(slash + 1))});
            continue;
        }
        const QStringList fields = line->split(QLatin1Char('\t'));
        const int tabs = int(fields.size()) - 1;
        if (tabs == 0 || tabs == 7)
            continue;
        // Fields ending with a tab are read; from the eighth tab on the rest is the ninth.
        auto field = [&](int n) -> QString {
            // A line with three tabs gives its first three fields; the text after the third tab is
            // ignored and the other fields are empty.
            if (n < 8)
                return n < tabs ? fields.at(n) : QString();
            return tabs >= 8 ? QStringList(fields.mid(8)).join(QLatin1Char('\t')) : QString();
        };
        auto* rule = new TPricingItem;
        rule->FCategoryPrice = field(0);
        rule->FDiscountPercent = StrToFloatAnySep(field(1));
        rule->FDiscountPrice = StrToFloatAnySep(field(2));
        rule->FProductNumber = field(3);
        ReadRange(field(4), rule->FSumMin, rule->FSumMax);
        rule->FProductDates = field(5);
        rule->FBrand = field(6);
        rule->FProductCategory = field(7);
        ReadRange(field(8), rule->FPriceMin, rule->FPriceMax);
        Rules.Add(rule);
    }
}

// Leaves `price` untouched when the key is unknown, so GetPrice goes on with the base price.
bool TCustomerPricing::FindPersonalPrice(double& price, const QString& key) const
{
    const auto it = m_personal.constFind(key.left(255));
    if (it == m_personal.cend())
        return false;
    price = it->Price;
    return true;
}

// Stops at the first rule that fits. Answers 1 when the price came from a price type, 2 when it
// came from the rule's own price for a product number, and 0 with `price` unchanged when no rule
// fits.
int TCustomerPricing::ApplyRules(double& price, double, double, const QString& priceTypes, const QString& number,
                                 const QString& numberGroup, const QString& brand, const QString& category) const
{
    // The added spaces and commas make the searches match whole entries: type "A" is not found
    // inside "BA=5", nor group "12" inside "112". The closing space also ends the last price: in "
    // A=10 B=8 " type "B" gives 8.
    const QString types = QLatin1Char(' ') + priceTypes + QLatin1Char(' ');
    const QString groups = QLatin1Char(',') + numberGroup + QLatin1Char(',');
    for (int i = 0; i < Rules.Count(); ++i) {
        const TPricingItem* rule = Rules.GetItem(i);
        double d = 0;
        if (!rule->FCategoryPrice.isEmpty()) {
            const QString key = QLatin1Char(' ') + rule->FCategoryPrice + QLatin1Char('=');
            const int at = int(types.indexOf(key));
            if (at < 0)
                continue;
            const int from = at + int(key.size());
            const int to = int(types.indexOf(QLatin1Char(' '), from));
            d = PointTextToFloat(types.mid(from, to - from));
        } else {
            if (rule->FProductNumber.isEmpty())
                continue;
            d = rule->FDiscountPrice;
        }
        // The range is tested on the price as found, before the percent and the fixed amount
        // change it.
        if (d == 0 || d < rule->FPriceMin || d > rule->FPriceMax)
            continue;
        // A product number in the rule may name the product itself or one of its comma-separated
        // groups.
        if (!rule->FProductNumber.isEmpty() && rule->FProductNumber != number
            && !groups.contains(QLatin1Char(',') + rule->FProductNumber + QLatin1Char(',')))
            continue;
        if (!rule->FBrand.isEmpty() && rule->FBrand != brand)
            continue;
        if (!rule->FProductCategory.isEmpty() && rule->FProductCategory != category)
            continue;
        // The percent comes first and the fixed amount second: 100 with -10 percent and 5 gives
        // 90, then 95. In a rule without a price type the fixed amount is the price itself.
        if (rule->FDiscountPercent != 0 && !rule->FCategoryPrice.isEmpty())
            d = d + rule->FDiscountPercent * d / 100;
        if (rule->FDiscountPrice != 0)
            d = rule->FCategoryPrice.isEmpty() ? rule->FDiscountPrice : d + rule->FDiscountPrice;
        if (d != 0) {
            price = d;
            return rule->FCategoryPrice.isEmpty() ? 2 : 1;
        }
    }
    return 0;
}

bool TCustomer::NeedsProductTexts() const
{
    return !Pricing.IsEmpty();
}

// `applied` means the price is final and the customer's percentages are skipped. That holds for a
// personal price and a product number rule; a price type rule is final only with NoDiscount, and
// otherwise its price still gets the percentages.
TCurrency TCustomer::GetPrice(const QString& key, const QString& pricingText, double basePrice) const
{
    double price = basePrice;
    bool applied = false;
    // Without personal prices and rules nothing below can apply: the text is not parsed.
    if (Pricing.PriceMode) {
        applied = !Pricing.IsEmpty() && Pricing.FindPersonalPrice(price, key);
    } else if (!Pricing.IsEmpty()) {
        double min = 0, max = 0;
        QString types, number, group, brand, category;
        if (ReadPricingText(pricingText, min, max, types, number, group, brand, category)) {
            const int r = Pricing.ApplyRules(price, min, max, types, number, group, brand, category);
            applied = (r == 1 && Pricing.NoDiscount) || r == 2;
        }
    }
    if (Percent1 == 0 && Percent2 == 0)
        return FloatToCurrency(price);
    // The percentages are summed, not chained: 10 and 5 turn 100 into 115.
    if (!applied)
        price = price + (Percent1 + Percent2) * price / 100;
    return FloatToCurrency(price);
}

// All callers share this one object and must not delete it.
TCustomer* GetCurrentCustomer()
{
    static TCustomer customer; // made once, even when two loading threads ask first
    return &customer;
}

} // namespace kv
