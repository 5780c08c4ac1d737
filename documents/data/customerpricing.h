#pragma once

// Prices beyond a product's base price: the product pricing text (price types and the codes
// client rules find a product by), a client's price-policy text (rules or personal prices)
// and the customer that evaluates a product's price from both.

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

namespace kv {

// Fixed-point money: ten-thousandths of the unit.
using TCurrency = qint64;
// value * 10000, rounded to the nearest integer, ties to even.
TCurrency FloatToCurrency(double value);
inline double CurrencyToFloat(TCurrency value) { return double(value) / 10000.0; }
// Round half to even at `decimals` places.
double RoundHalfEven(double value, int decimals);

// "<G>…</G><PN>…</PN><GN>…</GN><BN>…</BN><CN>…</CN><MIN>…</MIN><MAX>…</MAX>" with the elements
// whose value is present.
QString WritePricingText(double min, double max, const QString& priceTypes, const QString& number,
                         const QString& numberGroup, const QString& brand, const QString& category);
// The values of the elements present (0 and empty for the others); true when "<G>" occurs.
bool ReadPricingText(const QString& text, double& min, double& max, QString& priceTypes, QString& number,
                     QString& numberGroup, QString& brand, QString& category);

// One rule of a policy.
class TPricingItem {
public:
    QString FCategoryPrice;
    double FDiscountPercent = 0;
    double FDiscountPrice = 0;
    QString FProductNumber;
    double FSumMin = 0;
    double FSumMax = 0;
    QString FProductDates;
    QString FBrand;
    QString FProductCategory;
    double FPriceMin = 0;
    double FPriceMax = 0;
};

class TPersonalPriceItem {
public:
    double Price = 0;
};

// The rules, owned; the first item is the last line of the text.
class TPricingList {
public:
    int Count() const { return int(m_items.size()); }
    TPricingItem* GetItem(int index) const { return m_items.at(size_t(index)).get(); }
    void Add(TPricingItem* item) { m_items.emplace_back(item); }
    void Clear() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<TPricingItem>> m_items;
};

// A client's price policy.
class TCustomerPricing {
public:
    void Clear();
    // Clears the flags text and the flags, clears, then parses the policy text.
    void LoadFromText(const QString& text);
    bool FindPersonalPrice(double& price, const QString& key) const;
    // 0 no rule applied, 1 a price-type rule, 2 a fixed-price rule; min and max are not used.
    int ApplyRules(double& price, double min, double max, const QString& priceTypes, const QString& number,
                   const QString& numberGroup, const QString& brand, const QString& category) const;
    // No personal price and no rule: an evaluation cannot change a price.
    bool IsEmpty() const { return m_personal.isEmpty() && Rules.Count() == 0; }
    int PersonalPriceCount() const { return int(m_personal.size()); }

    QString FlagsText;
    bool NoMinMax = false;
    bool NoDiscount = false;
    bool PriceMode = false;
    TPricingList Rules;

private:
    QHash<QString, TPersonalPriceItem> m_personal;
};

// The customer prices are calculated for.
class TCustomer {
public:
    // The price for the product with that key (its FID text) and pricing text, from its base
    // price; read-only, so loading threads may share one customer.
    TCurrency GetPrice(const QString& key, const QString& pricingText, double basePrice) const;
    // True when GetPrice reads the key and the pricing text at all.
    bool NeedsProductTexts() const;

    QString PriceField = QStringLiteral("FPRICE");
    double Percent1 = 0;
    double Percent2 = 0;
    TCustomerPricing Pricing;
};

// The program-wide customer, made on first use (safe from any thread).
TCustomer* GetCurrentCustomer();

} // namespace kv
