#pragma once

// The columns a table view can show: every attribute of the process-wide list, the
// calculated price and amount columns after the price and amount attributes, and a free field.

#include "app/data/unativesql.h"

#include <memory>
#include <vector>

namespace kv {

class TAttrSetupList;

// The product attribute frame of the catalog has a record source of the same name; this one
// lives in its own namespace.
namespace settings {

class TNativeQueryProductAttrlistData {
public:
    QString Title;
    QString FieldName;
    int ID = 0;
    int ImageIndex = 0;
};

// Fields "title", "fid", "imageindex", "fieldname".
class TNativeQueryProductAttrlist : public TNativeQuery {
public:
    // Without a list given, Open reads the process-wide one on the connection.
    explicit TNativeQueryProductAttrlist(TNativeConnection* connection, std::shared_ptr<TAttrSetupList> list = {});
    ~TNativeQueryProductAttrlist() override;

    bool GetEof() override { return m_position >= m_rows.size(); }
    void Next() override;
    int GetRecordCount() override { return int(m_rows.size()); }
    QString GetFieldString(int index) override;
    int GetFieldInteger(int index) override;
    double GetFieldFloat(int index) override { return GetFieldInteger(index); }
    void SetSQL(const QString&) override {}
    void Close() override;
    void Open() override;

    const std::vector<TNativeQueryProductAttrlistData>& Rows() const { return m_rows; }

private:
    std::shared_ptr<TAttrSetupList> m_list;
    std::vector<TNativeQueryProductAttrlistData> m_rows;
    size_t m_position = 0;
};

} // namespace settings
} // namespace kv
