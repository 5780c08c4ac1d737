#pragma once

// The rules of a client's price policy as a read-only query, so a grid can list them, and the
// policy text built back from the grid's rows. Widget-free.

#include "app/data/unativesql.h"
#include "documents/data/customerpricing.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kv {

// The grid's record source: one row per rule, in the order of the text's lines. Field 0 is
// "_id" (0 on every row), then the rule's eleven values.
class TNativeQueryPricingList : public TNativeQuery {
public:
    TNativeQueryPricingList();
    ~TNativeQueryPricingList() override;

    void LoadFromText(const QString& text);
    TCustomerPricing& Pricing() { return m_pricing; }

    bool GetEof() override;
    void SetSQL(const QString& text) override;
    int GetFieldCount() override;
    QString GetFieldName(int index) override;
    TFieldKind GetFieldKind(int index) override;
    void Next() override;
    int GetRecordCount() override;
    QString GetFieldString(int index) override;
    double GetFieldFloat(int index) override;
    int GetFieldInteger(int index) override;
    void Close() override;
    void Open() override;

private:
    TCustomerPricing m_pricing;
    std::vector<const TPricingItem*> m_rows;
    qint32 m_position = 0;
};

// One rule line: the values joined by tabs, the two ranges as "min/max". Values come as the
// grid's texts.
struct TPricingRowTexts {
    QString CategoryPrice, DiscountPercent, DiscountPrice, ProductNumber, SumMin, SumMax, ProductDates, Brand,
        ProductCategory, PriceMin, PriceMax;
};
QString PricingRuleLine(const TPricingRowTexts& row);

// The policy text after the editor closed with these rows, from the text it opened on. The
// flags line stays (without "pricemode" once rules replace personal prices); removing every
// rule leaves the flags line alone; a personal-price text with no rows stays as it was.
QString PricingTextAfterEdit(const QString& currentText, const std::vector<TPricingRowTexts>& rows);

} // namespace kv
