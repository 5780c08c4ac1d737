#include "app/data/guardedupdate.h"

#include "app/data/nativetransaction.h"
#include "app/data/unativesqlfirebird.h"

#include <algorithm>
#include <cmath>

namespace kv {

EEditConflict::EEditConflict(const QStringList& captions) : EDatabaseError(EditConflictText(captions)), Captions(captions)
{
}

QString EditConflictText(const QStringList& captions)
{
    QStringList quoted;
    for (const QString& caption : captions)
        quoted << QStringLiteral("«") + caption + QStringLiteral("»");
    return QString::fromUtf16(sEditConflict).arg(quoted.join(QStringLiteral(", ")));
}

bool SameGuardedValue(TGuardKind kind, const QVariant& a, const QVariant& b)
{
    switch (kind) {
    case TGuardKind::Text: return a.toString() == b.toString();
    case TGuardKind::Integer: return a.toLongLong() == b.toLongLong();
    case TGuardKind::Float: {
        const double x = a.toDouble(), y = b.toDouble();
        return std::fabs(x - y) <= 1e-9 * std::max({1.0, std::fabs(x), std::fabs(y)});
    }
    case TGuardKind::Date: return std::floor(a.toDouble()) == std::floor(b.toDouble());
    }
    return false;
}

bool GuardedColumnChanged(const TGuardedColumn& column)
{
    return !column.Read.isValid() || !SameGuardedValue(column.Kind, column.Read, column.Value);
}

std::vector<TGuardedColumn> GuardedColumns(const TGuardedColumnDef* defs, int count, const QVariantList& read,
                                           const QVariantList& values)
{
    std::vector<TGuardedColumn> columns;
    for (int i = 0; i < count; ++i)
        columns.push_back({QLatin1String(defs[i].Column), QString::fromUtf16(defs[i].Caption), defs[i].Kind,
                           read.size() == count ? read[i] : QVariant(), values.value(i), QString(), nullptr});
    return columns;
}

namespace {

QVariant StoredValue(TNativeQuery& q, int index, TGuardKind kind)
{
    switch (kind) {
    case TGuardKind::Text: return q.GetFieldString(index);
    case TGuardKind::Integer: return q.GetFieldString(index).isEmpty() ? qint64(0) : qint64(q.GetFieldInteger(index));
    case TGuardKind::Float:
    case TGuardKind::Date: return q.GetFieldString(index).isEmpty() ? 0.0 : q.GetFieldFloat(index);
    }
    return QVariant();
}

void BindValue(TNativeQuery& q, const TGuardedColumn& column)
{
    if (!column.Value.isValid())
        return; // unset: NULL
    switch (column.Kind) {
    case TGuardKind::Text: q.SetParamStringByName(column.Column, column.Value.toString()); break;
    case TGuardKind::Integer: q.SetParamIntegerByName(column.Column, column.Value.toLongLong()); break;
    case TGuardKind::Float: q.SetParamFloatByName(column.Column, column.Value.toDouble()); break;
    case TGuardKind::Date:
        if (column.Value.toDouble() != 0)
            q.SetParamFloatByName(column.Column, column.Value.toDouble());
        break;
    }
}

} // namespace

bool CheckEditConflicts(TNativeConnection* connection, const QString& table, const QString& keyColumn, qint64 key,
                        const std::vector<TGuardedColumn>& columns)
{
    std::vector<const TGuardedColumn*> checked;
    for (const TGuardedColumn& column : columns)
        if (column.Read.isValid() && GuardedColumnChanged(column))
            checked.push_back(&column);
    QStringList names;
    for (const TGuardedColumn* column : checked)
        names << column->Column;
    if (names.isEmpty())
        names << keyColumn;
    // WITH LOCK: no other transaction changes the row between this look and the write.
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("SELECT ") + names.join(QLatin1Char(',')) + QStringLiteral(" FROM ") + table
              + QStringLiteral(" WHERE ") + keyColumn + QStringLiteral(" = :KEYVALUE WITH LOCK"));
    q->SetParamIntegerByName(QStringLiteral("KEYVALUE"), key);
    q->Open();
    if (q->Eof())
        return false;
    QStringList conflicts;
    for (size_t i = 0; i < checked.size(); ++i) {
        const TGuardedColumn& column = *checked[i];
        QVariant stored = StoredValue(*q, int(i), column.Kind);
        QVariant wanted = column.Value;
        if (column.Normalize) {
            stored = column.Normalize(stored);
            wanted = column.Normalize(wanted);
        }
        if (!SameGuardedValue(column.Kind, stored, column.Read) && !SameGuardedValue(column.Kind, stored, wanted))
            conflicts << (column.Caption.isEmpty() ? column.Column : column.Caption);
    }
    q->Close();
    if (!conflicts.isEmpty())
        throw EEditConflict(conflicts);
    return true;
}

int GuardedUpdate(TNativeConnection* connection, const QString& table, const QString& keyColumn, qint64 key,
                  const std::vector<TGuardedColumn>& columns, const QString& alsoSet)
{
    std::vector<const TGuardedColumn*> written;
    for (const TGuardedColumn& column : columns)
        if (GuardedColumnChanged(column))
            written.push_back(&column);
    if (written.empty())
        return 0;
    TNativeTransaction scope(connection);
    if (!CheckEditConflicts(connection, table, keyColumn, key, columns))
        return -1;
    QStringList set;
    for (const TGuardedColumn* column : written)
        set << column->Column + QStringLiteral(" = ")
                   + (column->Expression.isEmpty() ? QStringLiteral(":") + column->Column : column->Expression);
    if (!alsoSet.isEmpty())
        set << alsoSet;
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + set.join(QStringLiteral(", "))
              + QStringLiteral(" WHERE ") + keyColumn + QStringLiteral(" = :KEYVALUE"));
    for (const TGuardedColumn* column : written)
        BindValue(*q, *column);
    q->SetParamIntegerByName(QStringLiteral("KEYVALUE"), key);
    q->ExecSQL();
    scope.Commit();
    return int(written.size());
}

} // namespace kv
