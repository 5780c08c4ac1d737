/*
 * Presents the rules of a price policy as query rows and turns edited rows back into policy text.
 * LoadFromText parses the text, Open lists the rules, Next and the field getters walk them, and
 * Close empties the list. The rows are pointers to the rules of m_pricing, not copies, so the text
 * must be loaded before Open and not replaced while the rows are in use.
 */
#include "documents/clients/pricinglistquery.h"

#include "app/routines.h"

namespace kv {

namespace {

// The position here is the field index that IsFloatField, FloatOf and TextOf switch on, so a new
// or moved field must change in all four places and in kFieldCount.
const char* const kFieldNames[] = {"_id",          "FCategoryPrice", "FDiscountPercent", "FDiscountPrice",
                                   "FProductNumber", "FSumMin",       "FSumMax",          "FProductDates",
                                   "FBrand",        "FProductCategory", "FPriceMin",      "FPriceMax"};
constexpr int kFieldCount = 12;

bool IsFloatField(int index)
{
    return index == 2 || index == 3 || index == 5 || index == 6 || index == 10 || index == 11;
}

double FloatOf(const TPricingItem& rule, int index)
{
    switch (index) {
    case 2: return rule.FDiscountPercent;
    case 3: return rule.FDiscountPrice;
    case 5: return rule.FSumMin;
    case 6: return rule.FSumMax;
    case 10: return rule.FPriceMin;
    case 11: return rule.FPriceMax;
    default: return 0;
    }
}

// The numeric fields fall to the default branch and get a decimal point whatever the locale.
QString TextOf(const TPricingItem& rule, int index)
{
    switch (index) {
    case 0: return QStringLiteral("0");
    case 1: return rule.FCategoryPrice;
    case 4: return rule.FProductNumber;
    case 7: return rule.FProductDates;
    case 8: return rule.FBrand;
    case 9: return rule.FProductCategory;
    default: return FloatToStrPoint(FloatOf(rule, index));
    }
}

} // namespace

TNativeQueryPricingList::TNativeQueryPricingList() = default;
TNativeQueryPricingList::~TNativeQueryPricingList() = default;

void TNativeQueryPricingList::LoadFromText(const QString& text)
{
    m_pricing.LoadFromText(text);
}

// True before Open and after Close as well, since there are no rows then; the getters rely on it
// before they index m_rows.
bool TNativeQueryPricingList::GetEof()
{
    return m_position >= qint32(m_rows.size());
}

void TNativeQueryPricingList::SetSQL(const QString& text)
{
    TNativeQuery::SetSQL(text);
}

int TNativeQueryPricingList::GetFieldCount()
{
    return kFieldCount;
}

QString TNativeQueryPricingList::GetFieldName(int index)
{
    return index >= 0 && index < kFieldCount ? QLatin1String(kFieldNames[index]) : QString();
}

TFieldKind TNativeQueryPricingList::GetFieldKind(int index)
{
    if (index == 0)
        return fkInteger;
    return IsFloatField(index) ? fkFloat : fkText;
}

void TNativeQueryPricingList::Next()
{
    TNativeQuery::Next();
    ++m_position;
}

int TNativeQueryPricingList::GetRecordCount()
{
    return int(m_rows.size());
}

QString TNativeQueryPricingList::GetFieldString(int index)
{
    if (GetEof() || index < 0 || index >= kFieldCount)
        return QString();
    return TextOf(*m_rows[size_t(m_position)], index);
}

double TNativeQueryPricingList::GetFieldFloat(int index)
{
    if (GetEof())
        return 0;
    return FloatOf(*m_rows[size_t(m_position)], index);
}

// Field 0 is the one field of integer kind, and it is 0 on each row.
int TNativeQueryPricingList::GetFieldInteger(int)
{
    return 0;
}

void TNativeQueryPricingList::Close()
{
    m_position = 0;
    m_rows.clear();
}

// Adds to m_rows without clearing it, so Close must come between two Opens.
void TNativeQueryPricingList::Open()
{
    m_position = 0;
    // The policy keeps its rules from the last line to the first.
    for (int i = m_pricing.Rules.Count() - 1; i >= 0; --i)
        m_rows.push_back(m_pricing.Rules.GetItem(i));
}

// An empty value still leaves its tab, so the later values keep their places. A sum from 0 to 5000
// is written as "0/5000".
QString PricingRuleLine(const TPricingRowTexts& row)
{
    const QChar tab(QLatin1Char('\t'));
    return row.CategoryPrice + tab + row.DiscountPercent + tab + row.DiscountPrice + tab + row.ProductNumber + tab
           + row.SumMin + QLatin1Char('/') + row.SumMax + tab + row.ProductDates + tab + row.Brand + tab
           + row.ProductCategory + tab + row.PriceMin + QLatin1Char('/') + row.PriceMax;
}

QString PricingTextAfterEdit(const QString& currentText, const std::vector<TPricingRowTexts>& rows)
{
    TCustomerPricing current;
    current.LoadFromText(currentText);
    const QString crlf = QStringLiteral("\r\n");
    QString flags = current.FlagsText;
    if (rows.empty()) {
        // Nothing the grid showed was removed.
        if (current.Rules.Count() == 0)
            return currentText;
        // All the rules were removed, so what remains is the flags line, or an empty text when
        // there was none.
        return flags.isEmpty() ? QString() : flags + crlf;
    }
    if (current.PriceMode) {
        // The rules replace the personal prices: the flag would make them unreadable.
        QString words = flags.mid(6);
        words.remove(QStringLiteral("pricemode"));
        // Looks for a flag left beside "pricemode". "flags: pricemode" leaves no letter and the
        // line goes; "flags: pricemode extra" becomes "flags: extra".
        bool anyLetter = false;
        for (QChar c : words)
            anyLetter = anyLetter || c.isLetter();
        flags = anyLetter ? QStringLiteral("flags: ") + words.simplified() : QString();
    }
    QString text = flags.isEmpty() ? QString() : flags + crlf;
    for (const TPricingRowTexts& row : rows)
        text += PricingRuleLine(row) + crlf;
    return text;
}

} // namespace kv
