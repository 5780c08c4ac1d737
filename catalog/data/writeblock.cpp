/*
 * Runs SQL statements with named markers in two ways: ExecBound binds the values and runs one
 * statement at once, while TWriteBlock writes the values into the text and collects statements
 * until Send runs them as one EXECUTE BLOCK. Both find a marker's value by name through ValueOf.
 * Add sends by itself only to make room, so the caller must finish with Send, or the last
 * statements stay unsent.
 */
#include "catalog/data/writeblock.h"

#include "app/data/ubatchsql.h"
#include "app/data/unativesql.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

// Names compare without regard to case, and the first of two equal names wins. The pointer leads
// into the caller's list, so it must not be kept beyond the call.
const QVariant* ValueOf(TWriteValues values, const QString& marker)
{
    const auto it = std::find_if(values.begin(), values.end(), [&](const std::pair<QString, QVariant>& value) {
        return value.first.compare(marker, Qt::CaseInsensitive) == 0;
    });
    return it == values.end() ? nullptr : &it->second;
}

// A marker without a value becomes NULL; types other than the integers and double go out as quoted
// text.
QString Literal(const QVariant* value)
{
    if (!value)
        return QStringLiteral("NULL");
    switch (value->typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QString::number(value->toLongLong());
    // For example 0.5 is written as 5e-01.
    case QMetaType::Double: {
        const double number = value->toDouble();
        if (!std::isfinite(number))
            throw EDatabaseError(QStringLiteral("Нет записи для числа ") + QString::number(number));
        // With an exponent the server reads a double, as it takes a bound one; the shortest
        // digits that give the same double back.
        return QString::number(number, 'e', QLocale::FloatingPointShortest);
    }
    default:
        return QuoteSQLText(value->toString(), true);
    }
}

// The footer and some room.
constexpr qsizetype kReserveBytes = 64;

} // namespace

void ExecBound(TNativeQuery& query, const QString& sql, TWriteValues values)
{
    query.SetSQL(sql);
    for (const QString& marker : query.GetParamNames()) {
        const QVariant* value = ValueOf(values, marker);
        if (!value)
            continue;
        switch (value->typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            query.SetParamIntegerByName(marker, value->toLongLong());
            break;
        case QMetaType::Double:
            query.SetParamFloatByName(marker, value->toDouble());
            break;
        default:
            query.SetParamStringByName(marker, value->toString());
        }
    }
    query.ExecSQL();
}

void TWriteBlock::Add(TNativeQuery& query, const QString& sql, TWriteValues values)
{
    // scan.markers holds, for each "?" in order, the index of its name, so several markers can
    // share one literal.
    const TSqlParameterScan scan = ScanSqlParameters(sql);
    QStringList literals;
    for (const QString& marker : scan.names)
        literals << Literal(ValueOf(values, marker));
    // The statements given hold no quoted text, so every "?" is a marker.
    QString statement;
    size_t marker = 0;
    for (const QChar c : scan.text)
        statement += c == u'?' ? literals.at(scan.markers.at(marker++)) : QString(c);
    statement += QStringLiteral(";\n");
    // The limit is in bytes, not characters: a Cyrillic letter counts as two.
    const qsizetype bytes = statement.toUtf8().size();
    // Each whole statement takes one of the block's contexts: at most TBatchSQL's count.
    if (m_statements > 0 && (m_statements >= TBatchSQL::kCountLimitLines ||
                             m_bytes + bytes > TBatchSQL::kBlockLimitBytes - kReserveBytes))
        Send(query);
    // A statement over the limit by itself still goes in, since the size test applies only when
    // something is already collected.
    m_text += statement;
    m_bytes += bytes;
    ++m_statements;
}

void TWriteBlock::Send(TNativeQuery& query)
{
    if (m_statements == 0)
        return;
    const QString text = QStringLiteral("EXECUTE BLOCK AS BEGIN\n") + m_text + QStringLiteral("END");
    // Emptied before the server is asked, so that an exception from ExecSQL does not leave refused
    // statements to be sent again with the next block.
    m_text.clear();
    m_bytes = 0;
    m_statements = 0;
    query.SetSQL(text);
    query.ExecSQL();
}

} // namespace kv
