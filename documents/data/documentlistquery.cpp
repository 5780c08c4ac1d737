#include "documents/data/documentlistquery.h"

#include "app/data/unativesqlfirebird.h"

#include <utility>

namespace kv {

TDocumentListQuery::TDocumentListQuery(const QMap<QString, QString>& params, TDocumentListParts parts)
    : m_databaseParams(params), m_parts(std::move(parts))
{
}

TDocumentListQuery::~TDocumentListQuery()
{
    m_documents.reset(); // before the attachment it reads on
}

void TDocumentListQuery::Open()
{
    Close();
    if (!m_connection) {
        auto connection = std::make_unique<TNativeConnectionFirebird>();
        connection->Params() = m_databaseParams;
        connection->Connect();
        m_connection = std::move(connection);
    }
    m_tables.resize(m_parts.lookups.size());
    for (size_t k = 0; k < m_parts.lookups.size(); ++k) {
        Table& table = m_tables[k];
        ReadRows(m_parts.lookups[k].sql, table.rows, &table.defs);
        table.outer = m_parts.lookups[k].outer;
        if (table.outer) {
            QHash<qint64, std::vector<Cell>> missing;
            ReadRows(m_parts.lookups[k].missingSql, missing, nullptr);
            if (missing.size() == 1)
                table.missing = missing.begin().value();
            else
                table.missing.resize(table.defs.size());
        }
    }
    m_documents = std::make_unique<TNativeQueryFirebird>(m_connection.get());
    m_documents->SetSQL(SQL());
    m_documents->Open();
    m_open = true;
    SeekMatch();
    BuildFieldDefs();
}

void TDocumentListQuery::ReadRows(const QString& sql, QHash<qint64, std::vector<Cell>>& rows,
                                  std::vector<TNativeFieldDef>* defs)
{
    TNativeQueryFirebird q(m_connection.get());
    q.SetSQL(sql);
    q.Open();
    const bool empty = q.Eof();
    const int count = q.GetFieldCount();
    for (int i = 0; defs && i < count; ++i) {
        TNativeFieldDef def(q.GetFieldName(i), q.GetFieldKind(i));
        def.SetDateKind(q.GetFieldDateKind(i));
        defs->push_back(def);
    }
    for (bool eof = empty; !eof; eof = q.Eof()) {
        std::vector<Cell> cells(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            cells[i].text = q.GetFieldString(i);
            cells[i].integer = q.GetFieldInteger(i);
            cells[i].number = q.GetFieldFloat(i);
        }
        rows.insert(q.GetFieldInteger(0), std::move(cells));
        q.Next();
    }
}

bool TDocumentListQuery::SeekMatch()
{
    while (!m_documents->Eof()) {
        bool found = true;
        for (size_t k = 0; k < m_tables.size() && found; ++k) {
            Table& table = m_tables[k];
            const auto row = table.rows.constFind(m_documents->GetFieldInteger(m_parts.lookups[k].keyColumn));
            found = row != table.rows.constEnd() || table.outer;
            table.current = row != table.rows.constEnd() ? &row.value() : found ? &table.missing : nullptr;
        }
        if (found)
            return true;
        m_documents->Next();
    }
    return false;
}

bool TDocumentListQuery::GetEof()
{
    return !m_open || m_documents->Eof();
}

bool TDocumentListQuery::BuildFieldDefs()
{
    FieldDefs().Clear();
    if (!m_open)
        return false;
    for (const TDocumentListParts::Source& source : m_parts.columns) {
        if (source.lookup >= 0) {
            FieldDefs().Add(new TNativeFieldDef(m_tables[source.lookup].defs[source.column]));
        } else {
            auto* def = new TNativeFieldDef(m_documents->GetFieldName(source.column),
                                            m_documents->GetFieldKind(source.column));
            def->SetDateKind(m_documents->GetFieldDateKind(source.column));
            FieldDefs().Add(def);
        }
    }
    return true;
}

void TDocumentListQuery::Next()
{
    if (GetEof())
        return;
    m_documents->Next();
    SeekMatch();
}

const TDocumentListQuery::Cell* TDocumentListQuery::LookupCell(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_parts.columns.size())
        return nullptr;
    const TDocumentListParts::Source& source = m_parts.columns[index];
    if (source.lookup < 0 || !m_tables[source.lookup].current)
        return nullptr;
    return &(*m_tables[source.lookup].current)[source.column];
}

QString TDocumentListQuery::GetFieldString(int index)
{
    if (const Cell* cell = LookupCell(index))
        return cell->text;
    return GetEof() || index < 0 || static_cast<size_t>(index) >= m_parts.columns.size()
               ? QString()
               : m_documents->GetFieldString(m_parts.columns[index].column);
}

int TDocumentListQuery::GetFieldInteger(int index)
{
    if (const Cell* cell = LookupCell(index))
        return static_cast<int>(cell->integer);
    return GetEof() || index < 0 || static_cast<size_t>(index) >= m_parts.columns.size()
               ? 0
               : m_documents->GetFieldInteger(m_parts.columns[index].column);
}

double TDocumentListQuery::GetFieldFloat(int index)
{
    if (const Cell* cell = LookupCell(index))
        return cell->number;
    return GetEof() || index < 0 || static_cast<size_t>(index) >= m_parts.columns.size()
               ? 0
               : m_documents->GetFieldFloat(m_parts.columns[index].column);
}

void TDocumentListQuery::Close()
{
    m_open = false;
    m_documents.reset();
    m_tables.clear();
    TNativeQuery::Close();
}

} // namespace kv
