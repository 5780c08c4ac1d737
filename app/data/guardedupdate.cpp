#include "app/data/guardedupdate.h"

#include "app/data/nativetransaction.h"
#include "app/data/recordchanges.h"
#include "app/data/unativesqlfirebird.h"

#include <ibase.h>

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <stdexcept>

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

namespace {

// Numbers come as numbers: the windows read what the user typed with the program's own reader
// (a decimal comma or point). QVariant's reading of a text takes the point only and would make
// "12,5" a 0, so a text here is a caller's fault, not a value.
void ExpectNumber(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        throw std::logic_error("a number column given as text: " + value.toString().toStdString());
}

double GuardNumber(const QVariant& value)
{
    ExpectNumber(value);
    return value.toDouble();
}

qint64 GuardWhole(const QVariant& value)
{
    ExpectNumber(value);
    return value.toLongLong();
}

} // namespace

bool SameGuardedValue(TGuardKind kind, const QVariant& a, const QVariant& b)
{
    switch (kind) {
    // The reader gives a text without the blanks around it: a value typed with them is the one
    // read back without, or a second save would take its own write for another program's.
    case TGuardKind::Text: return TrimText(a.toString()) == TrimText(b.toString());
    case TGuardKind::Integer: return GuardWhole(a) == GuardWhole(b);
    case TGuardKind::Float: {
        const double x = GuardNumber(a), y = GuardNumber(b);
        return std::fabs(x - y) <= 1e-9 * std::max({1.0, std::fabs(x), std::fabs(y)});
    }
    case TGuardKind::Date: return std::floor(GuardNumber(a)) == std::floor(GuardNumber(b));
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
    case TGuardKind::Integer: q.SetParamIntegerByName(column.Column, GuardWhole(column.Value)); break;
    case TGuardKind::Float: q.SetParamFloatByName(column.Column, GuardNumber(column.Value)); break;
    case TGuardKind::Date:
        if (GuardNumber(column.Value) != 0)
            q.SetParamFloatByName(column.Column, GuardNumber(column.Value));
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
                  const std::vector<TGuardedColumn>& columns, const QString& alsoSet, TAlsoSet when)
{
    std::vector<const TGuardedColumn*> written;
    for (const TGuardedColumn& column : columns)
        if (GuardedColumnChanged(column))
            written.push_back(&column);
    TNativeTransaction scope(connection);
    // Checked even when nothing of the row changed: the caller goes on to write the record's other
    // rows (its extra fields, its lines), which must not outlive a record another program deleted.
    bool found = false;
    try {
        found = CheckEditConflicts(connection, table, keyColumn, key, columns);
    } catch (const EEditConflict&) {
        AnnounceRecordChange(table, key, TRecordChange::RefusedChangedByOther);
        throw;
    }
    if (!found) {
        AnnounceRecordChange(table, key, TRecordChange::Deleted);
        throw EEditedRecordDeleted();
    }
    if (written.empty() && (when == TAlsoSet::WithChanges || alsoSet.isEmpty())) {
        scope.Commit();
        return 0;
    }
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
    AnnounceRecordChange(table, key, TRecordChange::Changed);
    return int(written.size());
}

namespace {

// The value the engine names in "Problematic key value is ("COLUMN" = value)", quotes taken off.
QString ProblematicValue(const QString& engine)
{
    static const QRegularExpression pattern(QStringLiteral("Problematic key value is \\(\"[^\"]*\" = (.*)\\)"));
    const QRegularExpressionMatch match = pattern.match(engine);
    if (!match.hasMatch())
        return QString();
    QString value = match.captured(1).trimmed();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
        value = value.mid(1, value.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    return value;
}

} // namespace

QString SaveRefusalReason(const std::exception& failure, QString* engineText)
{
    if (engineText)
        engineText->clear();
    const auto* fb = dynamic_cast<const EFirebirdError*>(&failure);
    if (!fb)
        return QString::fromUtf8(failure.what()); // our own words already
    const QString engine = fb->Message();
    const auto has = [&engine](const char* text) { return engine.contains(QLatin1String(text), Qt::CaseInsensitive); };
    // The sentence replaces the engine's text, which goes to the error log.
    const auto said = [&engine, engineText](const QString& sentence) {
        if (engineText)
            *engineText = engine;
        return sentence;
    };
    // The engine names the refusal by its code, or, within a statement's error (a parameterised
    // statement's primary code is the SQL error), by its text, which Firebird gives in English.
    const long code = fb->GdsCode();
    if (code == isc_string_truncation || has("string right truncation")) {
        static const QRegularExpression limit(QStringLiteral("expected length (\\d+)"));
        const QRegularExpressionMatch match = limit.match(engine);
        return said(match.hasMatch() ? QStringLiteral("Текст длиннее, чем вмещает поле: не больше %1 символов.")
                                           .arg(match.captured(1))
                                     : QStringLiteral("Текст длиннее, чем вмещает поле."));
    }
    if (code == isc_arith_except || code == isc_numeric_out_of_range || has("numeric overflow")
        || has("numeric value is out of range"))
        return said(QStringLiteral("Число слишком велико для поля."));
    if (code == isc_foreign_key || code == isc_foreign_key_target_doesnt_exist
        || code == isc_foreign_key_references_present || has("violation of FOREIGN KEY")) {
        if (has("references are present"))
            return said(QStringLiteral("Запись нельзя удалить: на неё ссылаются другие записи."));
        return said(QStringLiteral("Запись, к которой относится изменение, удалена другим пользователем."));
    }
    if (code == isc_unique_key_violation || code == isc_no_dup || has("violation of PRIMARY or UNIQUE KEY")
        || has("attempt to store duplicate value")) {
        const QString value = ProblematicValue(engine);
        return said(value.isEmpty()
                        ? QStringLiteral("Такое значение уже есть у другой записи, а оно должно быть единственным.")
                        : QStringLiteral("Значение «%1» уже есть у другой записи, а оно должно быть единственным.")
                              .arg(value));
    }
    if (code == isc_not_valid || has("validation error for column")) {
        if (has("*** null ***"))
            return said(QStringLiteral("Обязательное поле не заполнено."));
        return said(QStringLiteral("Значение не подходит для поля."));
    }
    if (code == isc_check_constraint || has("violates CHECK constraint"))
        return said(QStringLiteral("Значение не принято: оно не проходит проверку базы данных."));
    // A row another program holds: our sentence alone, the engine's English to the error log.
    if (!fb->Sentence().isEmpty())
        return said(fb->Sentence());
    // Another refusal keeps its whole text: a sentence of ours heads it where the database layer
    // has one (a damaged or read-only file).
    return engine;
}

TGuardedRow::TGuardedRow(QString table, QString keyColumn, std::vector<TGuardedColumnDef> columns)
    : m_table(std::move(table)), m_keyColumn(std::move(keyColumn)), m_columns(std::move(columns))
{
}

bool TGuardedRow::Read(TNativeConnection* connection, qint64 key)
{
    m_key = key;
    m_read.clear();
    QStringList names;
    for (const TGuardedColumnDef& column : m_columns)
        names << QLatin1String(column.Column);
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("SELECT ") + names.join(QLatin1Char(',')) + QStringLiteral(" FROM ") + m_table
              + QStringLiteral(" WHERE ") + m_keyColumn + QStringLiteral(" = :KEYVALUE"));
    q->SetParamIntegerByName(QStringLiteral("KEYVALUE"), key);
    q->Open();
    if (q->Eof())
        return false;
    for (int i = 0; i < int(m_columns.size()); ++i)
        m_read << StoredValue(*q, i, m_columns[size_t(i)].Kind);
    return true;
}

void TGuardedRow::TakeRead(qint64 key, const QVariantList& values)
{
    m_key = key;
    m_read = values;
}

bool TGuardedRow::Changed(const QVariantList& values) const
{
    const std::vector<TGuardedColumn> columns = GuardedColumns(m_columns.data(), int(m_columns.size()), m_read, values);
    return std::any_of(columns.begin(), columns.end(), [](const TGuardedColumn& c) { return GuardedColumnChanged(c); });
}

int TGuardedRow::Write(TNativeConnection* connection, const QVariantList& values, const QString& alsoSet)
{
    const std::vector<TGuardedColumn> columns = GuardedColumns(m_columns.data(), int(m_columns.size()), m_read, values);
    const int written = GuardedUpdate(connection, m_table, m_keyColumn, m_key, columns, alsoSet);
    m_read = values;
    return written;
}

} // namespace kv
