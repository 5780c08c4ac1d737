/*
 * Turns many small changes into few requests: each registered statement has its own buffer of
 * block lines, sent as one EXECUTE BLOCK when it fills or is flushed. Lines enter through
 * AppendExec, which decides when to send, and leave through Run, which empties the buffer before
 * executing. The builder in the second half gathers column values after a New call; GetSQL only
 * reads them, so it can be called again.
 */
#include "app/data/ubatchsql.h"

#include "app/data/unativesqlfirebird.h"

#include <QRegularExpression>

#include <exception>

namespace kv {

QString QuoteSQLText(const QString& value, bool withQuotes)
{
    QString escaped = value;
    escaped.replace(u'\'', QStringLiteral("''"));
    return withQuotes ? u'\'' + escaped + u'\'' : escaped;
}

// ---- TBatchSQL ----------------------------------------------------------------------------

TBatchSQL::TBatchSQL(TNativeConnection* connection)
    : m_connection(connection), m_uncaught(std::uncaught_exceptions())
{
}

TBatchSQL::~TBatchSQL() noexcept(false)
{
    try {
        // The first entry that fails ends this flush, so the entries after it are not sent.
        Flush(-1);
    } catch (...) {
        // Two exceptions cannot leave at once; the one already in flight tells the failure.
        if (std::uncaught_exceptions() > m_uncaught)
            return;
        throw;
    }
}

int TBatchSQL::AddStatement(const QString& sql)
{
    Entry e;
    e.baseSql = sql;
    const QString n = QString::number(m_entries.size());
    // VARCHAR counts characters, so the length is taken in code points, not UTF-16 units, with 20
    // to spare: the 17 characters of UPDATE T SET X=:a declare VARCHAR(37).
    const qsizetype length = sql.toUcs4().size() + 20;
    e.header = (QStringLiteral("EXECUTE BLOCK AS DECLARE S") + n + QStringLiteral(" VARCHAR(")
                + QString::number(length) + QStringLiteral("); BEGIN S") + n + QStringLiteral(" = ")
                + QuoteSQLText(sql, true) + QStringLiteral("; "))
                   .toUtf8();
    m_entries.push_back(std::move(e));
    return static_cast<int>(m_entries.size()) - 1;
}

TBatchSQL::Entry& TBatchSQL::At(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_entries.size())
        throw EDatabaseError(QStringLiteral("BatchSQL >> Нет запроса с номером %1").arg(index));
    return m_entries[static_cast<size_t>(index)];
}

const TBatchSQL::Entry& TBatchSQL::At(int index) const
{
    return const_cast<TBatchSQL*>(this)->At(index);
}

void TBatchSQL::AddExec1(int index, const QString& value)
{
    AppendExec(index, QStringLiteral(" EXECUTE STATEMENT (:S") + QString::number(index)
                          + QStringLiteral(") (a:=") + QuoteSQLText(value, true) + QStringLiteral("); "));
}

void TBatchSQL::AddExec2(int index, const QString& value1, const QString& value2)
{
    AppendExec(index, QStringLiteral(" EXECUTE STATEMENT (:S") + QString::number(index)
                          + QStringLiteral(") (a:=") + QuoteSQLText(value1, true)
                          + QStringLiteral(", b:=") + QuoteSQLText(value2, true) + QStringLiteral("); "));
}

void TBatchSQL::AppendExec(int index, const QString& line)
{
    Entry& e = At(index);
    // The carriage return counts towards the limit too. With a 200-byte header and 59,700 bytes
    // pending, a line of 100 bytes with its return makes 60,005 with the footer, so the pending
    // lines go first.
    QByteArray bytes = line.toUtf8();
    bytes.append('\r');
    // The engine takes statements of at most 64 KB: send what is pending before this line
    // would carry the block over the limit.
    if (e.lineCount > 0 && e.header.size() + e.lines.size() + bytes.size() + kFooterBytes >= kBlockLimitBytes)
        Run(index);
    e.lines.append(bytes);
    ++e.lineCount;
    // After the test above, the byte limit can be met here only by a line alone in its block,
    // which is sent at once whatever its size. The count limit sends the block as its 120th line
    // arrives.
    const bool full = (m_countLimit && e.lineCount >= kCountLimitLines)
                      || e.header.size() + e.lines.size() + kFooterBytes >= kBlockLimitBytes;
    if (full)
        Run(index);
}

void TBatchSQL::Flush(int index)
{
    if (index != -1) {
        Run(index);
        return;
    }
    // Entries run in the order of their registration, not in the order their lines were added.
    // Lines of different entries that depend on each other need a flush between them.
    for (int i = 0; i < StatementCount(); ++i)
        Run(i);
}

int TBatchSQL::PendingLineCount(int index) const
{
    return At(index).lineCount;
}

QByteArray TBatchSQL::BlockText(int index) const
{
    const Entry& e = At(index);
    if (e.lines.isEmpty())
        return QByteArray();
    return e.header + e.lines + " END;";
}

void TBatchSQL::Run(int index)
{
    Entry& e = At(index);
    if (e.lines.isEmpty())
        return;
    const QByteArray text = BlockText(index);
    // Emptied whatever happens: a failed block is reported once, never sent again.
    e.lines.clear();
    e.lineCount = 0;
    // Tested after the emptying, so lines put on an entry with an empty statement are dropped as
    // it raises.
    if (e.baseSql.isEmpty())
        throw EDatabaseError(QStringLiteral("BatchSQL >> Не задан основной SQL запрос!"));
    if (m_observer)
        m_observer(text);
    TNativeQueryFirebird query(m_connection);
    query.SetSQL(QString::fromUtf8(text));
    query.ExecSQL();
}

// ---- TBuildSQL ----------------------------------------------------------------------------

namespace {

void CheckName(const QString& name)
{
    // Names go into the text without quotes: a dotted name, one with a space or an empty one
    // raises, while RDB$DB_KEY passes.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    if (!plain.match(name).hasMatch())
        throw EDatabaseError(QStringLiteral("Недопустимое имя в запросе: %1").arg(name));
}

void CheckBareValue(const QString& value)
{
    // For example -12.5e3, .5 and NULL pass, while 1+1 and an empty value raise.
    static const QRegularExpression bare(
        QStringLiteral("^([+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?|[A-Za-z_][A-Za-z0-9_]*)$"));
    if (!bare.match(value).hasMatch())
        throw EDatabaseError(QStringLiteral("Недопустимое значение без кавычек в запросе: %1").arg(value));
}

} // namespace

void TBuildSQL::Start(TMode mode, const QString& keyField, const QString& keyValue)
{
    // Tested before anything is stored, so a refused name leaves the previous statement as it was.
    // The key value needs no such test, as GetSQL writes it as a quoted literal.
    if (!keyField.isEmpty())
        CheckName(keyField);
    m_values.clear();
    m_mode = mode;
    m_keyField = keyField;
    m_keyValue = keyValue;
}

void TBuildSQL::NewInsert(const QString& keyField, const QString& keyValue)
{
    Start(bmInsert, keyField, keyValue);
}

void TBuildSQL::NewUpdate(const QString& keyField, const QString& keyValue)
{
    Start(bmUpdate, keyField, keyValue);
}

void TBuildSQL::AddValue(const QString& name, const QString& value, bool quoted)
{
    CheckName(name);
    if (!quoted)
        CheckBareValue(value);
    const QString upper = name.toUpper();
    Value v{upper, quoted ? QuoteSQLText(value, false) : value, quoted};
    for (Value& existing : m_values) {
        if (existing.name == upper) {
            existing = v;
            return;
        }
    }
    m_values.push_back(v);
}

QString TBuildSQL::GetSQL(const QString& table) const
{
    CheckName(table);
    auto literal = [](const Value& v) { return v.quoted ? u'\'' + v.value + u'\'' : v.value; };
    // The key is a quoted literal even when it is a number. NewUpdate("ID", "5"), AddValue("name",
    // "O'Neil") and GetSQL("T") give UPDATE T SET NAME='O''Neil' WHERE ID='5'.
    const QString key = QuoteSQLText(m_keyValue, true);
    QString sql;
    if (m_mode == bmUpdate) {
        sql = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ");
        for (size_t i = 0; i < m_values.size(); ++i)
            sql += (i ? QStringLiteral(",") : QString()) + m_values[i].name + u'=' + literal(m_values[i]);
        return sql + QStringLiteral(" WHERE ") + m_keyField + u'=' + key;
    }
    QString names, values;
    for (size_t i = 0; i < m_values.size(); ++i) {
        const QString sep = i ? QStringLiteral(",") : QString();
        names += sep + m_values[i].name;
        values += sep + literal(m_values[i]);
    }
    // The key joins the columns last, and only when both its name and its value are given;
    // otherwise this step adds nothing to the insert.
    if (!m_keyField.isEmpty() && !m_keyValue.isEmpty()) {
        const QString sep = m_values.empty() ? QString() : QStringLiteral(",");
        names += sep + m_keyField;
        values += sep + key;
    }
    return QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + names
           + QStringLiteral(") VALUES (") + values + u')';
}

} // namespace kv
