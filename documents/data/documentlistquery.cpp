/*
 * Joins a document list in memory: reference lists are loaded into hash tables first, and each
 * document row then carries keys that are looked up there. Open picks one of two modes. As a
 * single stream, m_documents is a live cursor that SeekMatch moves to rows whose references exist;
 * in parts, threads fill m_partList, and EnterPart and Next walk the stored rows. Both modes leave
 * the matched reference rows in Table::current, where the getters look before turning to the
 * documents' own columns. The part threads hold pointers into m_tables, so it must be complete
 * before they start and unchanged until they are joined.
 */
#include "documents/data/documentlistquery.h"

#include "app/clock.h"
#include "app/data/unativesqlfirebird.h"

#include <utility>

namespace kv {

namespace {

QString SqlDate(const QDate& date)
{
    return QStringLiteral("DATE '") + date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('\'');
}

// The definitions are copied because the callers' queries are local and end with the call, while
// the columns are still needed afterwards. It appends and does not clear.
void AppendFieldDefs(TNativeQuery& q, std::vector<TNativeFieldDef>& defs)
{
    for (int i = 0; i < q.GetFieldCount(); ++i) {
        TNativeFieldDef def(q.GetFieldName(i), q.GetFieldKind(i));
        def.SetDateKind(q.GetFieldDateKind(i));
        defs.push_back(def);
    }
}

} // namespace

QStringList DocumentListPartConditions(const QDate& first, const QDate& last, int count)
{
    QStringList conditions;
    // daysTo leaves out the last day, and a reversed period gives a negative number, so that too
    // ends here. An empty list tells Open to read one stream.
    if (count < 2 || !first.isValid() || !last.isValid() || first.daysTo(last) < kDocumentListMinSplitDays)
        return conditions;
    const qint64 days = first.daysTo(last) + 1;
    QDate from;
    for (int k = 0; k < count; ++k) {
        // Multiplying before dividing keeps rounding from adding up. For 2024-01-01 to 2024-03-31
        // in 3 parts, days is 91 and the offsets are 30 and 60: the cuts fall on January 31 and
        // March 1, giving parts of 30, 30 and 31 days.
        const QDate to = first.addDays(days * (k + 1) / count); // the next part's first day
        QString condition;
        // A comparison with null is not true in SQL, so undated documents need their own test, and
        // just one part may carry it.
        if (k == 0)
            condition = QStringLiteral("(O.FCREATEDATE < %1 or O.FCREATEDATE is null)").arg(SqlDate(to));
        else if (k == count - 1)
            condition = QStringLiteral("(O.FCREATEDATE >= %1)").arg(SqlDate(from));
        else
            condition = QStringLiteral("(O.FCREATEDATE >= %1 and O.FCREATEDATE < %2)").arg(SqlDate(from), SqlDate(to));
        conditions << condition;
        // One date serves as this part's excluded end and the next part's included start, which
        // leaves neither gap nor overlap.
        from = to;
    }
    return conditions;
}

TDocumentListQuery::TDocumentListQuery(const QMap<QString, QString>& params, TDocumentListParts parts)
    : m_databaseParams(params), m_parts(std::move(parts))
{
}

TDocumentListQuery::~TDocumentListQuery()
{
    // The threads use this object's members, so they must end before any member is destroyed.
    StopParts();
    m_documents.reset(); // before the attachment it reads on
}

void TDocumentListQuery::Open()
{
    Close();
    if (!m_connection) {
        // Held in a local until Connect succeeds: if it throws, m_connection stays null and the
        // next Open attaches anew. Close keeps the connection, so reopening reuses it.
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
            // Without exactly one row, the missing values become default cells (empty text,
            // zeros), one for each column, so that LookupCell can still index them.
            if (missing.size() == 1)
                table.missing = missing.begin().value();
            else
                table.missing.resize(table.defs.size());
        }
    }
    QStringList conditions;
    if (m_parts.split > 1) {
        QDate first = m_parts.first;
        if (!first.isValid() && !m_parts.firstDateSql.isEmpty()) {
            TNativeQueryFirebird q(m_connection.get());
            q.SetSQL(m_parts.firstDateSql);
            q.Open();
            // If no date is found, first stays invalid, no conditions are made and the list is
            // read as one stream.
            if (!q.Eof())
                first = DayNumberToDateTime(q.GetFieldFloat(0)).date();
        }
        conditions = DocumentListPartConditions(first, m_parts.last.isValid() ? m_parts.last : Now().date(),
                                                m_parts.split);
    }
    if (conditions.isEmpty()) {
        m_documents = std::make_unique<TNativeQueryFirebird>(m_connection.get());
        m_documents->SetSQL(SQL());
        m_documents->Open();
        m_open = true;
        SeekMatch();
    } else {
        m_stop = false;
        for (const QString& condition : conditions) {
            auto part = std::make_unique<Part>();
            // The condition is joined with "and", so SQL() must already end inside its WHERE
            // clause.
            part->sql = SQL() + QStringLiteral(" and ") + condition;
            // The Part lives on the heap, so this pointer stays valid for the thread while
            // m_partList grows.
            Part* raw = part.get();
            m_partList.push_back(std::move(part));
            raw->thread = std::thread([this, raw] { ReadPart(*raw); });
        }
        m_open = true;
        EnterPart(0);
    }
    // Must follow EnterPart(0), which has joined the first part's thread and so made its defs
    // complete, and come before a Next that drops that part.
    BuildFieldDefs();
}

// Runs on the part's own thread and attachment. It writes only to its part and merely reads the
// shared tables and parameters, so no lock is taken. An exception leaving a thread's function
// would end the program, so its text is kept for EnterPart to raise on the reader's thread.
void TDocumentListQuery::ReadPart(Part& part)
{
    try {
        TNativeConnectionFirebird connection;
        connection.Params() = m_databaseParams;
        connection.Connect();
        TNativeQueryFirebird q(&connection);
        q.SetSQL(part.sql);
        q.Open();
        bool eof = q.Eof();
        const int count = q.GetFieldCount();
        AppendFieldDefs(q, part.defs);
        std::vector<const std::vector<Cell>*> references(m_tables.size());
        // The stop flag is looked at between rows; connecting and opening the query are not cut
        // short by it.
        for (; !eof && !m_stop; eof = q.Eof()) {
            if (FindReferences(q, references)) {
                for (int i = 0; i < count; ++i) {
                    Slot slot{};
                    switch (part.defs[i].Kind()) {
                    case fkInteger:
                        slot.integer = q.GetFieldInteger(i);
                        break;
                    case fkFloat:
                    case fkDateTime:
                        slot.number = q.GetFieldFloat(i);
                        break;
                    default: {
                        const QString text = q.GetFieldString(i);
                        // The offset is taken before the text is appended: with 5 characters
                        // stored, "abc" gets offset 5 and length 3.
                        slot.text.offset = static_cast<quint32>(part.texts.size());
                        slot.text.length = static_cast<quint32>(text.size());
                        part.texts += text;
                    }
                    }
                    part.values.push_back(slot);
                }
                // Values and references grow by a whole row together, and only for matched
                // documents. With 4 lookups, the references of row 2 start at index 8.
                part.references.insert(part.references.end(), references.begin(), references.end());
                ++part.rows;
            }
            q.Next();
        }
    } catch (const std::exception& e) {
        part.error = QString::fromUtf8(e.what());
    }
}

// Joining the thread makes the part's data visible here without a lock. Empty parts are passed
// over; when none is left, m_part equals the list's size, which GetEof reads as the end.
void TDocumentListQuery::EnterPart(size_t index)
{
    for (m_part = index, m_row = 0; m_part < m_partList.size(); ++m_part) {
        Part& part = *m_partList[m_part];
        if (part.thread.joinable())
            part.thread.join();
        // A failed part raises its error even if it had stored rows before failing.
        if (!part.error.isEmpty())
            throw EDatabaseError(part.error);
        if (part.rows > 0)
            break;
    }
    if (m_part < m_partList.size())
        for (size_t k = 0; k < m_tables.size(); ++k)
            m_tables[k].current = m_partList[m_part]->references[m_tables.size() * m_row + k];
}

void TDocumentListQuery::StopParts()
{
    // The flag is set before the first join so that all threads wind down together, and the parts
    // are freed only after every thread has ended.
    m_stop = true;
    for (auto& part : m_partList)
        if (part->thread.joinable())
            part->thread.join();
    m_partList.clear();
}

void TDocumentListQuery::ReadRows(const QString& sql, QHash<qint64, std::vector<Cell>>& rows,
                                  std::vector<TNativeFieldDef>* defs)
{
    TNativeQueryFirebird q(m_connection.get());
    q.SetSQL(sql);
    q.Open();
    const bool empty = q.Eof();
    const int count = q.GetFieldCount();
    if (defs)
        AppendFieldDefs(q, *defs);
    for (bool eof = empty; !eof; eof = q.Eof()) {
        std::vector<Cell> cells(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            // Each value is kept in three forms because the getter used later is unknown and the
            // cursor is gone by then.
            cells[i].text = q.GetFieldString(i);
            cells[i].integer = q.GetFieldInteger(i);
            cells[i].number = q.GetFieldFloat(i);
        }
        // Rows are keyed by the first column; a repeated key replaces the earlier row.
        rows.insert(q.GetFieldInteger(0), std::move(cells));
        q.Next();
    }
}

bool TDocumentListQuery::SeekMatch()
{
    std::vector<const std::vector<Cell>*> references(m_tables.size());
    // Tests the current row before advancing, so it suits both a fresh Open and a call after Next.
    while (!m_documents->Eof()) {
        if (FindReferences(*m_documents, references)) {
            for (size_t k = 0; k < m_tables.size(); ++k)
                m_tables[k].current = references[k];
            return true;
        }
        m_documents->Next();
    }
    return false;
}

bool TDocumentListQuery::FindReferences(TNativeQuery& documents,
                                        std::vector<const std::vector<Cell>*>& references) const
{
    for (size_t k = 0; k < m_tables.size(); ++k) {
        const Table& table = m_tables[k];
        // The pointers taken from here last as long as the hash is not changed. On false,
        // references may be partly overwritten, so callers use it only on true.
        const auto row = table.rows.constFind(documents.GetFieldInteger(m_parts.lookups[k].keyColumn));
        if (row != table.rows.constEnd())
            references[k] = &row.value();
        else if (table.outer)
            references[k] = &table.missing;
        else
            return false;
    }
    return true;
}

bool TDocumentListQuery::GetEof()
{
    if (!m_open)
        return true;
    return m_documents ? m_documents->Eof() : m_part >= m_partList.size();
}

bool TDocumentListQuery::BuildFieldDefs()
{
    FieldDefs().Clear();
    if (!m_open)
        return false;
    for (const TDocumentListParts::Source& source : m_parts.columns) {
        if (source.lookup >= 0) {
            FieldDefs().Add(new TNativeFieldDef(m_tables[source.lookup].defs[source.column]));
        } else if (m_documents) {
            auto* def = new TNativeFieldDef(m_documents->GetFieldName(source.column),
                                            m_documents->GetFieldKind(source.column));
            def->SetDateKind(m_documents->GetFieldDateKind(source.column));
            FieldDefs().Add(def);
        } else {
            // Every part reads the same SELECT; the first one's columns stand for all.
            FieldDefs().Add(new TNativeFieldDef(m_partList.front()->defs.at(source.column)));
        }
    }
    return true;
}

void TDocumentListQuery::Next()
{
    if (GetEof())
        return;
    if (m_documents) {
        m_documents->Next();
        SeekMatch();
        return;
    }
    if (++m_row < m_partList[m_part]->rows) {
        for (size_t k = 0; k < m_tables.size(); ++k)
            m_tables[k].current = m_partList[m_part]->references[m_tables.size() * m_row + k];
        return;
    }
    // The part is read: its rows go before the next one is waited for.
    m_partList[m_part].reset(new Part);
    // May wait for the next part's thread and may raise its error. The finished part was replaced
    // by an empty one, not null, because StopParts dereferences each entry.
    EnterPart(m_part + 1);
}

const TDocumentListQuery::Cell* TDocumentListQuery::LookupCell(int index) const
{
    // Null sends the getters on to the documents' own columns, where the index is checked again.
    if (index < 0 || static_cast<size_t>(index) >= m_parts.columns.size())
        return nullptr;
    const TDocumentListParts::Source& source = m_parts.columns[index];
    if (source.lookup < 0 || !m_tables[source.lookup].current)
        return nullptr;
    return &(*m_tables[source.lookup].current)[source.column];
}

const TDocumentListQuery::Slot* TDocumentListQuery::PartSlot(int index) const
{
    const Part& part = *m_partList[m_part];
    // The caller must have ruled out the end and a bad index. With 6 columns, row 2 and column 3,
    // the slot is 6 * 2 + 3 = 15.
    return &part.values[part.defs.size() * m_row + m_parts.columns[index].column];
}

QString TDocumentListQuery::GetFieldString(int index)
{
    if (const Cell* cell = LookupCell(index))
        return cell->text;
    if (GetEof() || index < 0 || static_cast<size_t>(index) >= m_parts.columns.size())
        return QString();
    if (m_documents)
        return m_documents->GetFieldString(m_parts.columns[index].column);
    const Slot* slot = PartSlot(index);
    // The kind is copied from the part's defs, so it names the union member that ReadPart wrote;
    // reading another would give a meaningless value.
    switch (FieldDefs().GetItem(index)->Kind()) {
    case fkInteger:
        return QString::number(slot->integer);
    case fkFloat:
    case fkDateTime:
        return QString::number(slot->number);
    default:
        return m_partList[m_part]->texts.mid(slot->text.offset, slot->text.length);
    }
}

int TDocumentListQuery::GetFieldInteger(int index)
{
    if (const Cell* cell = LookupCell(index))
        return static_cast<int>(cell->integer);
    if (GetEof() || index < 0 || static_cast<size_t>(index) >= m_parts.columns.size())
        return 0;
    if (m_documents)
        return m_documents->GetFieldInteger(m_parts.columns[index].column);
    switch (FieldDefs().GetItem(index)->Kind()) {
    case fkInteger:
        return static_cast<int>(PartSlot(index)->integer);
    case fkFloat:
    case fkDateTime:
        // The fraction is cut off: 45.9 gives 45.
        return static_cast<int>(PartSlot(index)->number);
    default:
        return GetFieldString(index).toInt();
    }
}

double TDocumentListQuery::GetFieldFloat(int index)
{
    if (const Cell* cell = LookupCell(index))
        return cell->number;
    if (GetEof() || index < 0 || static_cast<size_t>(index) >= m_parts.columns.size())
        return 0;
    if (m_documents)
        return m_documents->GetFieldFloat(m_parts.columns[index].column);
    switch (FieldDefs().GetItem(index)->Kind()) {
    case fkInteger:
        return static_cast<double>(PartSlot(index)->integer);
    case fkFloat:
    case fkDateTime:
        return PartSlot(index)->number;
    default:
        // Text that is not a number gives 0.
        return GetFieldString(index).toDouble();
    }
}

void TDocumentListQuery::Close()
{
    m_open = false;
    // Threads are joined before m_tables is cleared, since they look up rows in it.
    StopParts();
    m_documents.reset();
    m_tables.clear();
    TNativeQuery::Close();
}

} // namespace kv
