/*
 * Works out the calculated columns of a product query row by row: the customer's price, the line
 * amounts with their discount, and the attribute texts. The first Calculate binds field positions
 * and may add fields to the query; each Calculate then keeps its row's results in members, which
 * GetFloat and GetString hand out by field index. Those results belong to the last calculated row,
 * so Calculate must come before the getters, and the view id must be set before the first
 * Calculate.
 */
#include "documents/data/calcprice.h"

#include "app/data/uvtgridviewport.h"
#include "documents/data/customerpricing.h"
#include "grid/uvtgrid.h"

namespace kv {

namespace {
constexpr int kPriceDecimals = 2;
} // namespace

void TCalcPrice::SetGrid(TVTGrid* grid)
{
    m_viewID = grid ? grid->IDViewPort() : -1;
}

// Runs once, so a view id set later adds no columns. A field the query lacks leaves a negative
// index, which switches off the values that need it. The attribute columns come last because they
// depend on m_attrList.
void TCalcPrice::Bind()
{
    m_bound = true;
    TNativeFieldList& fields = Query()->FieldDefs();
    m_price = fields.IndexOfName(QStringLiteral("FPRICE"));
    m_amountBase = fields.IndexOfName(QStringLiteral("FAMOUNTBASECALC"));
    m_qty = fields.IndexOfName(QStringLiteral("FQTY"));
    m_amount = fields.IndexOfName(QStringLiteral("FAMOUNT"));
    m_amountDisc = fields.IndexOfName(QStringLiteral("FAMOUNTDISCCALC"));
    m_amountDisp = fields.IndexOfName(QStringLiteral("FAMOUNTDISPCALC"));
    m_customer = GetCurrentCustomer();
    m_customerPrice = fields.IndexOfName(m_customer->PriceField);
    m_priceXml = fields.IndexOfName(QStringLiteral("FPRICEXML"));
    m_id = fields.IndexOfName(QStringLiteral("FID"));
    m_priceCalc = fields.IndexOfName(QStringLiteral("FPRICECALC"));
    m_attrList = fields.IndexOfName(QStringLiteral("FATTRLISTXML"));
    AddAttributeColumns();
}

void TCalcPrice::AddAttributeColumns()
{
    if (m_attrList < 0 || m_viewID < 0)
        return;
    TVTGridViewportList& views = VTGridViewports();
    const int viewIndex = views.IndexOfID(m_viewID);
    if (viewIndex < 0)
        return;
    TVTGridViewport* view = views.GetItem(viewIndex);
    TNativeFieldList& fields = Query()->FieldDefs();
    for (int i = 0; i < view->Count(); ++i) {
        const TVTGridViewportColumn* column = view->GetColumn(i);
        // A name the query already has keeps its own field and gets no attribute text.
        if (column->FieldName.isEmpty() || fields.IndexOfName(column->FieldName) >= 0)
            continue;
        auto* def = new TNativeFieldDef(column->FieldName, fkText);
        def->SetCalculated(true);
        TColumn added;
        added.AttrID = column->AttrSetupID;
        added.Title = column->Title;
        added.FieldName = column->FieldName;
        added.FieldIndex = fields.Add(def);
        // Both maps take the vector's size as the index the new column is about to get, so they
        // must be filled before the push_back. One attribute can feed several columns.
        m_columnOfField.insert(added.FieldIndex, int(m_columns.size()));
        m_columnsOfAttr[added.AttrID].push_back(int(m_columns.size()));
        m_columns.push_back(std::move(added));
    }
}

// Spreads text such as "5~tRed~n7~t10": columns of attribute 5 get "Red", those of 7 get "10".
// Only the first "~t" of a line splits it, and a repeated id overwrites the earlier value.
void TCalcPrice::SpreadAttributes(const QString& text)
{
    // Without this, attributes missing from the row would still show the previous row's texts.
    for (TColumn& column : m_columns)
        column.Text.clear();
    static const QString lineBreak = QStringLiteral("~n");
    static const QString tab = QStringLiteral("~t");
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = text.indexOf(lineBreak, from);
        if (end < 0)
            end = text.size();
        const QStringView line = QStringView(text).mid(from, end - from);
        from = end + lineBreak.size();
        const qsizetype split = line.indexOf(tab);
        bool ok = false;
        const int id = (split < 0 ? line : line.left(split)).toInt(&ok);
        const auto it = m_columnsOfAttr.constFind(ok ? id : -1);
        if (it == m_columnsOfAttr.cend())
            continue;
        const QString value = split < 0 ? QString() : line.mid(split + tab.size()).toString();
        for (int index : *it)
            m_columns[size_t(index)].Text = value;
    }
}

void TCalcPrice::Calculate()
{
    if (!m_bound)
        Bind();
    TNativeQuery* query = Query();
    m_customerPriceValue = 0;
    if (m_customerPrice >= 0 && m_priceCalc >= 0) {
        QString pricingText, key;
        // The texts are read only when the customer has personal prices or rules that could use
        // them.
        if (m_customer->NeedsProductTexts()) {
            if (m_priceXml >= 0)
                pricingText = query->GetFieldString(m_priceXml);
            if (m_id >= 0)
                key = query->GetFieldString(m_id);
        }
        const TCurrency price = m_customer->GetPrice(key, pricingText, query->GetFieldFloat(m_customerPrice));
        m_customerPriceValue = RoundHalfEven(CurrencyToFloat(price), kPriceDecimals);
    }
    const bool lineFields = m_price >= 0 && m_amountBase >= 0 && m_qty >= 0;
    // With quantity 3, price 10 and amount 27 the base is 30, the discount 3 and the percent -10:
    // a reduction is positive as an amount but negative as a percent. A zero base leaves the
    // percent at 0 and avoids the division.
    m_baseAmount = m_discountAmount = m_discountPercent = 0;
    if (lineFields) {
        m_baseAmount = RoundHalfEven(query->GetFieldFloat(m_qty) * query->GetFieldFloat(m_price), kPriceDecimals);
        if (m_amount >= 0) {
            const double amount = query->GetFieldFloat(m_amount);
            if (m_amountDisc >= 0)
                m_discountAmount = m_baseAmount - amount;
            if (m_amountDisp >= 0 && m_baseAmount != 0)
                m_discountPercent = amount * 100 / m_baseAmount - 100;
        }
    }
    if (m_attrList >= 0 && !m_columns.empty())
        SpreadAttributes(query->GetFieldString(m_attrList));
}

double TCalcPrice::GetFloat(int fieldIndex)
{
    // Absent fields are stored as -1, so a negative index has to be turned away before the
    // comparisons or it would match one of them.
    if (fieldIndex < 0)
        return 0;
    if (fieldIndex == m_priceCalc)
        return m_customerPriceValue;
    if (fieldIndex == m_amountBase)
        return m_baseAmount;
    if (fieldIndex == m_amountDisc)
        return m_discountAmount;
    if (fieldIndex == m_amountDisp)
        return m_discountPercent;
    return 0;
}

QString TCalcPrice::GetString(int fieldIndex)
{
    const auto it = m_columnOfField.constFind(fieldIndex);
    return it == m_columnOfField.cend() ? QString() : m_columns[size_t(*it)].Text;
}

bool TCalcPrice::HandlesField(int fieldIndex)
{
    return fieldIndex >= 0 && fieldIndex == m_priceCalc;
}

} // namespace kv
