/*
 * Serves rows of strings held in memory through the query interface, so a caller walks them as it
 * would a database result. A position moves over the rows that a derived class puts in m_rows.
 */
#include "catalog/data/textrowsquery.h"

namespace kv {

TNativeQueryTextRows::TNativeQueryTextRows(const QStringList& fieldNames, int integerField)
    : m_fieldNames(fieldNames), m_integerField(integerField)
{
    for (int i = 0; i < fieldNames.size(); ++i)
        FieldDefs().Add(new TNativeFieldDef(fieldNames[i], i == integerField ? fkInteger : fkText));
}

TNativeQueryTextRows::~TNativeQueryTextRows() = default;

bool TNativeQueryTextRows::GetEof()
{
    return m_position >= m_rows.size();
}

int TNativeQueryTextRows::GetFieldCount()
{
    return int(m_fieldNames.size());
}

QString TNativeQueryTextRows::GetFieldName(int index)
{
    return m_fieldNames.value(index);
}

TFieldKind TNativeQueryTextRows::GetFieldKind(int index)
{
    return index == m_integerField ? fkInteger : fkText;
}

void TNativeQueryTextRows::Next()
{
    TNativeQuery::Next();
    ++m_position;
}

int TNativeQueryTextRows::GetRecordCount()
{
    return int(m_rows.size());
}

QString TNativeQueryTextRows::GetFieldString(int index)
{
    // Past the last row, or in a row shorter than the field list, the answer is an empty string.
    return GetEof() ? QString() : m_rows[m_position].value(index);
}

int TNativeQueryTextRows::GetFieldInteger(int index)
{
    // Text that is not a whole number reads as 0, as does any field past the end.
    return GetEof() ? 0 : m_rows[m_position].value(index).toInt();
}

void TNativeQueryTextRows::Close()
{
    m_rows.clear();
    m_position = 0;
}

} // namespace kv
