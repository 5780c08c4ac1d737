#pragma once

// A record source held in memory: rows of values in field order, every column text but one
// integer column. The catalog's lists of choices and templates read through it; each fills
// the rows in its Open.

#include "app/data/unativesql.h"

#include <QStringList>

#include <vector>

namespace kv {

class TNativeQueryTextRows : public TNativeQuery {
public:
    // `integerField` is the index of the integer column (-1: none).
    TNativeQueryTextRows(const QStringList& fieldNames, int integerField);
    ~TNativeQueryTextRows() override;

    bool GetEof() override;
    int GetFieldCount() override;
    QString GetFieldName(int index) override;
    TFieldKind GetFieldKind(int index) override;
    void Next() override;
    int GetRecordCount() override;
    QString GetFieldString(int index) override;
    int GetFieldInteger(int index) override;
    double GetFieldFloat(int index) override { return GetFieldInteger(index); }
    void SetSQL(const QString&) override {}
    // Drops the rows; the position goes back to the first.
    void Close() override;

protected:
    std::vector<QStringList> m_rows;

private:
    QStringList m_fieldNames;
    int m_integerField;
    size_t m_position = 0;
};

} // namespace kv
