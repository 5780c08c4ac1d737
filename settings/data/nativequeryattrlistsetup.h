#pragma once

// The attributes page's record source: the definitions of the process-wide attribute list in
// list order, each with the declared length of its text column and the length of the longest
// value stored there.

#include "app/data/unativesql.h"
#include "app/uattrsetup.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kv {

class TAttrSetupList;

// One statement that measures every column at once: "SELECT MAX(CHAR_LENGTH(P.c1)), … FROM
// TPRODUCTS P". The names must already be checked column names.
QString LongestValuesSQL(const QStringList& columns);
// The longest stored value of each column, in the order given; columns that are no plain
// name or no column of TPRODUCTS give 0 and are left out of the statement.
std::vector<int> LongestValueLengths(TNativeConnection* connection, const QStringList& columns);

// Fields: "_id", "title", "infotype", "descr", "imageindex", "fieldtype", "datatype",
// "fieldname", "textclolor", "bgcolor", "len", "infodatatype", "datalen".
class TNativeQueryAttrListSetup : public TNativeQuery {
public:
    // The lengths are measured on `connection`. Without a list given, Open reads the
    // process-wide one on that connection.
    explicit TNativeQueryAttrListSetup(TNativeConnection* connection, std::shared_ptr<TAttrSetupList> list = {});
    // Only the definition with this id (a row read again); none when the list has no such one.
    void SetOnlyID(int id) { m_only = true, m_onlyID = id; }
    // A grid's loading thread hands over an attachment of its own, which the query keeps.
    void AdoptConnection(std::unique_ptr<TNativeConnection> connection);
    ~TNativeQueryAttrListSetup() override;

    bool GetEof() override;
    void Next() override;
    int GetRecordCount() override;
    QString GetFieldString(int index) override;
    int GetFieldInteger(int index) override;
    double GetFieldFloat(int index) override;
    void SetSQL(const QString&) override {}
    void Close() override;
    void Open() override;

    struct Row {
        int id = 0;
        QString title, kindName, description, fieldName, dataTypeName;
        int imageIndex = 0, fontColor = 0, bgColor = 0, length = 0, dataLength = 0;
        TAttrKind kind = atSystem;
        TAttrDataType dataType = adtString;
    };

private:
    std::unique_ptr<TNativeConnection> m_own;
    std::shared_ptr<TAttrSetupList> m_list;
    std::vector<Row> m_rows;
    size_t m_position = 0;
    bool m_only = false;
    int m_onlyID = 0;
};

} // namespace kv
