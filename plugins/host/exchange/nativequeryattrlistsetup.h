#pragma once

// The record source of the site profiles window's attribute grid: the product attribute
// definitions in list order, without the cart quantity, the order amount and the SEO fields.
// Rows are taken in the user-interface thread; the grid reads them in its loading thread.

#include "app/data/unativesql.h"

#include <vector>

namespace kv {

class TAttrSetupList;

namespace exchange {

// One row. `descr` holds the attribute's description until a profile is shown, then the
// number of the site field the attribute goes to (empty when none).
struct TFilterAttrData {
    int id = 0;
    QString title;
    QString info;
    QString descr;
    int imageindex = 0;
    int filter_checked = 0;
    int filter_multival = 0;
};

// The rows of the definitions that are product data.
std::vector<TFilterAttrData> SiteAttrRows(const TAttrSetupList& list);

// Fields: "_id", "title", "info", "descr", "imageindex", "filter_checked", "filter_multival".
class TNativeQueryAttrListSetup : public TNativeQuery {
public:
    explicit TNativeQueryAttrListSetup(std::vector<TFilterAttrData> rows);

    bool GetEof() override { return m_position >= m_rows.size(); }
    void SetSQL(const QString&) override {}
    int GetFieldCount() override { return 7; }
    QString GetFieldName(int index) override;
    TFieldKind GetFieldKind(int index) override;
    void Next() override { ++m_position; }
    int GetRecordCount() override { return int(m_rows.size()); }
    QString GetFieldString(int index) override;
    int GetFieldInteger(int index) override;
    double GetFieldFloat(int index) override { return GetFieldInteger(index); }
    void Close() override { m_position = 0; }
    void Open() override { m_position = 0; }

private:
    std::vector<TFilterAttrData> m_rows;
    size_t m_position = 0;
};

} // namespace exchange
} // namespace kv
