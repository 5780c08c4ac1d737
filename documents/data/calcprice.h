#pragma once

// The calculated-row hook of product list queries: the customer price (FPRICECALC), the line
// amounts of document lines and one text column per attribute column of the grid's stored
// view, filled from the row's attribute-list text.
//
// It runs where the query is read, usually the grid's loading thread: it keeps the view id
// it was given, never touches the grid afterwards and runs no SQL.

#include "app/data/unativesql.h"

#include <QHash>
#include <QString>

#include <vector>

class TVTGrid;

namespace kv {

class TCustomer;

class TCalcPrice : public TNativeQueryCalcRow {
public:
    TCalcPrice() = default;

    // Takes the grid's stored view id now; the grid itself is not kept.
    void SetGrid(TVTGrid* grid);
    // The stored view whose attribute columns are added (-1: none).
    void SetViewID(int viewID) { m_viewID = viewID; }
    int ViewID() const { return m_viewID; }

    void Calculate() override;
    double GetFloat(int fieldIndex) override;
    int GetInteger(int fieldIndex) override { return 0; }
    QString GetString(int fieldIndex) override;
    bool HandlesField(int fieldIndex) override;

    // One added attribute column.
    struct TColumn {
        int AttrID = 0;
        QString Title;
        QString FieldName;
        int FieldIndex = -1;
        QString Text;
    };
    const std::vector<TColumn>& Columns() const { return m_columns; }

private:
    void Bind();
    void AddAttributeColumns();
    void SpreadAttributes(const QString& text);

    bool m_bound = false;
    int m_viewID = -1;
    int m_price = -1, m_amount = -1, m_amountBase = -1, m_amountDisc = -1, m_amountDisp = -1, m_qty = -1;
    int m_id = -1, m_priceXml = -1, m_customerPrice = -1, m_priceCalc = -1, m_attrList = -1;
    double m_discountAmount = 0, m_discountPercent = 0, m_baseAmount = 0, m_customerPriceValue = 0;
    const TCustomer* m_customer = nullptr;
    std::vector<TColumn> m_columns;
    QHash<int, std::vector<int>> m_columnsOfAttr; // attribute id -> indexes into m_columns
    QHash<int, int> m_columnOfField;              // query field index -> index into m_columns
};

} // namespace kv
