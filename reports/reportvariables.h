#pragma once

// Report variables: name and value pairs every template reads as the fields of the dataset
// "qData". Names compare without regard to ASCII letter case.

#include "reports/frxdataset.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace kv::report {

class TVariable {
public:
    TVariable(const QString& name, const QVariant& value) : Name(name), Value(value) {}
    QString Name;
    QVariant Value; // integer, double or text
};

// Owns its items.
class TVariableList {
public:
    int Count() const { return int(m_items.size()); }
    TVariable* Item(int index) const { return m_items.at(size_t(index)).get(); }
    TVariable* Find(const QString& name) const;
    // Changes an existing variable's value or appends a new one; answers true when it was new.
    bool Set(const QString& name, const QVariant& value);
    void Clear() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<TVariable>> m_items;
};

// The user dataset "qData": one record whose fields are the variables. Setting a variable
// through SetVariable adds its name to the field list once.
class TVariableDataSet : public TfrxUserDataSet {
public:
    TVariableDataSet();
    TVariableList& Variables() { return m_variables; }
    void SetVariable(const QString& name, const QVariant& value);
    // Empties the variables and the field list.
    void ClearVariables();

private:
    TVariableList m_variables;
};

class TfrxReport;

// "PRODUCT_FIELD_PRICE" and "PRODUCT_FIELD_SPECPRICE" from the template's description lines
// (the product columns a catalog shows as price and special price; the price "FPRICE" when
// the line is missing or empty).
void SetPriceFieldVariables(const TfrxReport& report, TVariableDataSet& variables);

} // namespace kv::report
