/*
 * Keeps report variables in a list and serves them to templates as a one-record dataset.
 * SetVariable stores the value and adds a field name for a new variable; reads then go through the
 * OnGetValue handler, which looks the name up in the same list.
 */
#include "reports/reportvariables.h"

#include "reports/frxcomponents.h"

#include "app/data/unativesql.h"

namespace kv::report {

// The pointer stays valid while variables are added, as each lives in its own allocation; Clear
// ends it.
TVariable* TVariableList::Find(const QString& name) const
{
    for (const auto& v : m_items)
        if (SameTextAscii(v->Name, name))
            return v.get();
    return nullptr;
}

bool TVariableList::Set(const QString& name, const QVariant& value)
{
    if (TVariable* v = Find(name)) {
        v->Value = value;
        return false;
    }
    m_items.push_back(std::make_unique<TVariable>(name, value));
    return true;
}

TVariableDataSet::TVariableDataSet()
{
    SetUserName(QStringLiteral("qData"));
    SetRangeCount(1);
    // no answer for an unknown name
    SetOnGetValue([this](const QString& field, int) {
        const TVariable* v = m_variables.Find(field);
        return v ? v->Value : QVariant();
    });
}

void TVariableDataSet::SetVariable(const QString& name, const QVariant& value)
{
    if (m_variables.Set(name, value))
        Fields() << name;
}

void TVariableDataSet::ClearVariables()
{
    m_variables.Clear();
    Fields().clear();
}

void SetPriceFieldVariables(const TfrxReport& report, TVariableDataSet& variables)
{
    QString price, special;
    // A later line with the same key replaces an earlier one. The special price has no fallback:
    // without a line it is set to empty text.
    for (const QString& line : report.DescriptionLines()) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (key.compare(QLatin1String("PRODUCT_FIELD_PRICE"), Qt::CaseInsensitive) == 0)
            price = line.mid(eq + 1).trimmed();
        else if (key.compare(QLatin1String("PRODUCT_FIELD_SPECPRICE"), Qt::CaseInsensitive) == 0)
            special = line.mid(eq + 1).trimmed();
    }
    variables.SetVariable(QStringLiteral("PRODUCT_FIELD_PRICE"), price.isEmpty() ? QStringLiteral("FPRICE") : price);
    variables.SetVariable(QStringLiteral("PRODUCT_FIELD_SPECPRICE"), special);
}

} // namespace kv::report
