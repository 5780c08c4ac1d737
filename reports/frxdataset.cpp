/*
 * Finds datasets by name and reads the current record from a callback, from filtered rows in
 * memory or from copied query rows, giving an invalid QVariant once past the last record.
 */
#include "reports/frxdataset.h"

namespace kv::report {

bool TfrxDataSet::HasField(const QString& field) const
{
    for (const QString& f : FieldNames())
        if (f.compare(field, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QVariant TfrxUserDataSet::GetValue(const QString& field) const
{
    if (Eof() || !m_getValue)
        return {};
    return m_getValue(field, m_recNo);
}

TfrxMemoryDataSet::TfrxMemoryDataSet(const QStringList& columns) : m_columns(columns) {}

void TfrxMemoryDataSet::Open()
{
    // m_visible holds row indexes: when rows 0 and 2 pass the filter it is {0, 2}. Rows added
    // later stay out of sight until the next Open.
    m_visible.clear();
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (!m_filter || m_filter(m_rows[size_t(i)]))
            m_visible.push_back(i);
    m_opened = true;
    m_pos = 0;
}

int TfrxMemoryDataSet::ColumnIndex(const QString& field) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant TfrxMemoryDataSet::GetValue(const QString& field) const
{
    const int col = ColumnIndex(field);
    if (col < 0 || Eof())
        return {};
    const auto& row = m_rows[size_t(m_visible[size_t(m_pos)])];
    // A row may be shorter than the column list; its missing cells read as invalid.
    return col < int(row.size()) ? row[size_t(col)] : QVariant();
}

TfrxDataSet* TfrxDataSetList::Find(const QString& name) const
{
    for (TfrxDataSet* d : m_items)
        if (d->UserName().compare(name, Qt::CaseInsensitive) == 0)
            return d;
    return nullptr;
}

QVariant TfrxRowsDataSet::GetValue(const QString& field) const
{
    if (Eof())
        return {};
    // Relies on m_fields being upper case and on each row holding a value for each field.
    const qsizetype col = m_fields.indexOf(field.toUpper());
    if (col < 0)
        return {};
    return m_rows[size_t(m_pos)][size_t(col)];
}

void TfrxRowsDataSet::ClearRows()
{
    m_rows.clear();
    m_fields.clear();
    m_pos = 0;
}

} // namespace kv::report
