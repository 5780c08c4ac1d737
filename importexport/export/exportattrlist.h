#pragma once

// The columns the export window offers: every attribute but the cart quantity and the order
// amount, then the built-in columns (new, top seller, picture, description, options and the
// related-products lists while they are switched on), served as a record source for the
// window's attribute grid.

#include "app/data/unativesql.h"
#include "importexport/export/exportcatalogthread.h"

#include <QString>

#include <vector>

namespace kv::exportcatalog {

struct TExportAttrData {
    int ID = 0;
    int ImageIndex = -1;
    QString Title;
    QString Info; // the column's field name
    QString Description;
};

std::vector<TExportAttrData> BuildExportAttrRows(const TAttrSetupList* attributes, const TExportSettings& settings);

// Fields "_id", "title", "info", "descr", "imageindex".
class TNativeQueryAttrListSetup : public TNativeQuery {
public:
    // Both are snapshots taken in the user-interface thread; Open may run in another.
    TNativeQueryAttrListSetup(TAttrSetupListPtr attributes, TExportSettings settings);
    ~TNativeQueryAttrListSetup() override;

    void Open() override;
    void Close() override;
    bool GetEof() override { return size_t(m_position) >= m_rows.size(); }
    bool BuildFieldDefs() override;
    void First() override { m_position = 0; }
    void Next() override { ++m_position; }
    int GetRecordCount() override { return int(m_rows.size()); }
    QString GetFieldString(int index) override;
    int GetFieldInteger(int index) override;
    double GetFieldFloat(int index) override { return GetFieldInteger(index); }
    void SetSQL(const QString&) override {}
    void ExecSQL() override {}

private:
    TAttrSetupListPtr m_attributes;
    TExportSettings m_settings;
    std::vector<TExportAttrData> m_rows;
    int m_position = 0;
};

} // namespace kv::exportcatalog
