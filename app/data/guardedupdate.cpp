#include "app/data/guardedwrite.h"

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

namespace {

QString ConflictText(const char16_t* text, const QStringList& captions)
{
    QStringList quoted;
    for (const QString& caption : captions)
        quoted << QStringLiteral("«") + caption + QStringLiteral("»");
    return QString::fromUtf16(text).arg(quoted.join(QStringLiteral(", ")));
}

} // namespace

QString EditConflictText(const QStringList& captions)
{
    return ConflictText(sEditConflict, captions);
}

QString EditConflictShownText(const QStringList& captions)
{
    return ConflictText(sEditConflictShown, captions);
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

EGuardedWriteMisuse::EGuardedWriteMisuse(const QString& what)
    : EDatabaseError(QStringLiteral("Изменения не сохранены: запись не сравнена с прочитанными значениями (%1). "
                                    "Это ошибка программы.")
                         .arg(what))
{
}

void RefuseGuardedMisuse(const QString& what)
{
#ifndef NDEBUG
    qFatal("guarded write used against its rules: %s", qPrintable(what));
#endif
    throw EGuardedWriteMisuse(what);
}

bool SameGuardedValue(TGuardKind kind, const QVariant& a, const QVariant& b, int scale)
{
    switch (kind) {
    // The reader gives a text without the blanks around it: a value typed with them is the one
    // read back without, or a second save would take its own write for another program's.
    case TGuardKind::Text: return TrimText(a.toString()) == TrimText(b.toString());
    case TGuardKind::Integer: return GuardWhole(a) == GuardWhole(b);
    case TGuardKind::Float: {
        const double x = GuardNumber(a), y = GuardNumber(b);
        // As the column stores them: a kopeck is a change at a billion as at one.
        if (scale >= 0) {
            const double unit = std::pow(10.0, scale);
            return std::llround(x * unit) == std::llround(y * unit);
        }
        return x == y;
    }
    case TGuardKind::Date: return std::floor(GuardNumber(a)) == std::floor(GuardNumber(b));
    }
    return false;
}

namespace {

const TUncheckedReason* const kUncheckedReasons[] = {&unchecked::ChangeTime, &unchecked::Derived, &unchecked::NotShown,
                                                     &unchecked::Replaces, &unchecked::NotStored};

// A column is compared with its read value, or declared unchecked for one of the named reasons,
// never both and never neither.
void ExpectComparedOrDeclared(const TGuardedColumn& column)
{
    if (column.Unchecked) {
        if (std::find(std::begin(kUncheckedReasons), std::end(kUncheckedReasons), column.Unchecked)
            == std::end(kUncheckedReasons))
            RefuseGuardedMisuse(QStringLiteral("столбец %1 записывается без сравнения по неназванной причине")
                                    .arg(column.Column));
        if (column.Read.isValid())
            RefuseGuardedMisuse(QStringLiteral("столбец %1 и сравнивается, и нет").arg(column.Column));
    } else if (!column.Read.isValid()) {
        RefuseGuardedMisuse(QStringLiteral("нет прочитанного значения столбца %1").arg(column.Column));
    }
}

} // namespace

bool GuardedColumnChanged(const TGuardedColumn& column)
{
    ExpectComparedOrDeclared(column);
    return column.Unchecked || !SameGuardedValue(column.Kind, column.Read, column.Value, column.Scale);
}

TGuardedColumn UncheckedColumn(QString column, const TUncheckedReason& why, const QVariant& value, QString expression)
{
    TGuardedColumn c;
    c.Column = std::move(column);
    c.Value = value;
    c.Expression = std::move(expression);
    c.Unchecked = &why;
    return c;
}

std::vector<TGuardedColumn> GuardedColumns(const std::vector<TGuardedColumnDef>& defs, const QVariantList& read,
                                           const QVariantList& values)
{
    if (read.size() != qsizetype(defs.size()))
        RefuseGuardedMisuse(QStringLiteral("прочитано значений: %1, столбцов: %2").arg(read.size()).arg(defs.size()));
    if (values.size() != qsizetype(defs.size()))
        RefuseGuardedMisuse(QStringLiteral("значений: %1, столбцов: %2").arg(values.size()).arg(defs.size()));
    std::vector<TGuardedColumn> columns;
    for (size_t i = 0; i < defs.size(); ++i) {
        TGuardedColumn column;
        column.Column = defs[i].Column;
        column.Caption = defs[i].Caption;
        column.Kind = defs[i].Kind;
        column.Read = read[qsizetype(i)];
        column.Value = values[qsizetype(i)];
        column.Normalize = defs[i].Normalize;
        columns.push_back(std::move(column));
    }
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

// The digits the query's column keeps after the point (-1 when its metadata says none).
int ColumnScale(TNativeQuery& q, int index)
{
    return index < q.FieldDefs().Count() ? q.FieldDefs().GetItem(index)->Scale() : -1;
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
                        const std::vector<TGuardedColumn>& columns, std::vector<bool>* changed)
{
    // Every compared column is read with the lock: whether it changed is decided at the digits
    // its column keeps, which the statement's metadata gives.
    std::vector<size_t> compared;
    for (size_t i = 0; i < columns.size(); ++i) {
        ExpectComparedOrDeclared(columns[i]);
        if (!columns[i].Unchecked)
            compared.push_back(i);
    }
    if (changed)
        changed->assign(columns.size(), true);
    QStringList names;
    for (size_t i : compared)
        names << columns[i].Column;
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
    for (size_t n = 0; n < compared.size(); ++n) {
        const TGuardedColumn& column = columns[compared[n]];
        const int scale = column.Scale >= 0 ? column.Scale : ColumnScale(*q, int(n));
        const bool isChanged = !SameGuardedValue(column.Kind, column.Read, column.Value, scale);
        if (changed)
            (*changed)[compared[n]] = isChanged;
        if (!isChanged)
            continue;
        QVariant stored = StoredValue(*q, int(n), column.Kind);
        QVariant wanted = column.Value;
        if (column.Normalize) {
            stored = column.Normalize(stored);
            wanted = column.Normalize(wanted);
        }
        if (!SameGuardedValue(column.Kind, stored, column.Read, scale)
            && !SameGuardedValue(column.Kind, stored, wanted, scale))
            conflicts << (column.Caption.isEmpty() ? column.Column : column.Caption);
    }
    q->Close();
    if (!conflicts.isEmpty())
        throw EEditConflict(conflicts);
    return true;
}

namespace {

// Where every guarded write ends: committed (`written`: the row was written) or refused
// (`refusal`, nothing written). One place, so that what follows a write's end is said once for
// all of them: the record's open lists and cards hear of it and read it again.
void GuardedWriteEnded(const QString& table, qint64 key, bool written, const std::exception* refusal)
{
    if (!refusal) {
        if (written)
            AnnounceRecordChange(table, key, TRecordChange::Changed);
        return;
    }
    // Only the refusals that say something of the stored record; a failed statement says nothing.
    if (dynamic_cast<const EEditConflict*>(refusal))
        AnnounceRecordChange(table, key, TRecordChange::RefusedChangedByOther);
    else if (dynamic_cast<const EEditedRecordDeleted*>(refusal))
        AnnounceRecordChange(table, key, TRecordChange::Deleted);
}

// Answers the compared columns written; `rowWritten` says whether the row was written at all
// (the unchecked columns that follow are written alone when asked always).
int WriteGuardedRow(TNativeConnection* connection, const QString& table, const QString& keyColumn, qint64 key,
                    const std::vector<TGuardedColumn>& columns, TAlsoSet when, bool* rowWritten)
{
    TNativeTransaction scope(connection);
    // Checked even when nothing of the row changed: the caller goes on to write the record's other
    // rows (its extra fields, its lines), which must not outlive a record another program deleted.
    std::vector<bool> changed;
    if (!CheckEditConflicts(connection, table, keyColumn, key, columns, &changed))
        throw EEditedRecordDeleted();
    std::vector<const TGuardedColumn*> written;
    std::vector<const TGuardedColumn*> following;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].Unchecked && columns[i].Unchecked->Follows)
            following.push_back(&columns[i]);
        else if (changed[i])
            written.push_back(&columns[i]);
    }
    if (written.empty() && (when == TAlsoSet::WithChanges || following.empty())) {
        scope.Commit();
        return 0;
    }
    QStringList set;
    for (const TGuardedColumn* column : written)
        set << column->Column + QStringLiteral(" = ")
                   + (column->Expression.isEmpty() ? QStringLiteral(":") + column->Column : column->Expression);
    for (const TGuardedColumn* column : following)
        set << column->Column + QStringLiteral(" = ") + column->Expression;
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + set.join(QStringLiteral(", "))
              + QStringLiteral(" WHERE ") + keyColumn + QStringLiteral(" = :KEYVALUE"));
    for (const TGuardedColumn* column : written)
        BindValue(*q, *column);
    q->SetParamIntegerByName(QStringLiteral("KEYVALUE"), key);
    q->ExecSQL();
    scope.Commit();
    *rowWritten = true;
    return int(written.size());
}

} // namespace

int GuardedUpdate(TNativeConnection* connection, const QString& table, const QString& keyColumn, qint64 key,
                  const std::vector<TGuardedColumn>& columns, TAlsoSet when)
{
    // A column list against the rules is refused before anything of the database is touched.
    for (const TGuardedColumn& column : columns)
        ExpectComparedOrDeclared(column);
    int written = 0;
    bool rowWritten = false;
    try {
        written = WriteGuardedRow(connection, table, keyColumn, key, columns, when, &rowWritten);
    } catch (const std::exception& refusal) {
        GuardedWriteEnded(table, key, false, &refusal);
        throw;
    }
    GuardedWriteEnded(table, key, rowWritten, nullptr);
    return written;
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

TGuardedRow::TGuardedRow(QString table, QString keyColumn, std::vector<TGuardedColumnDef> columns, qint64 key,
                         const QVariantList& read)
    : TGuardedRow(std::move(table), std::move(keyColumn), std::move(columns))
{
    TakeRead(key, read);
}

void TGuardedRow::SetChangeTime(QString column, TAlsoSet when)
{
    m_changeTime = std::move(column);
    m_changeTimeWhen = when;
}

bool TGuardedRow::Read(TNativeConnection* connection, qint64 key)
{
    m_key = key;
    m_read.clear();
    m_scales.clear();
    QStringList names;
    for (const TGuardedColumnDef& column : m_columns)
        names << column.Column;
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("SELECT ") + names.join(QLatin1Char(',')) + QStringLiteral(" FROM ") + m_table
              + QStringLiteral(" WHERE ") + m_keyColumn + QStringLiteral(" = :KEYVALUE"));
    q->SetParamIntegerByName(QStringLiteral("KEYVALUE"), key);
    q->Open();
    m_missing = q->Eof();
    if (m_missing)
        return false;
    for (int i = 0; i < int(m_columns.size()); ++i) {
        m_read << StoredValue(*q, i, m_columns[size_t(i)].Kind);
        m_scales.push_back(ColumnScale(*q, i));
    }
    return true;
}

void TGuardedRow::TakeRead(qint64 key, const QVariantList& values)
{
    if (values.size() != qsizetype(m_columns.size()))
        RefuseGuardedMisuse(QStringLiteral("%1: прочитано значений: %2, столбцов: %3")
                                .arg(m_table)
                                .arg(values.size())
                                .arg(m_columns.size()));
    m_key = key;
    m_missing = false;
    m_read = values;
    m_scales.clear();
}

void TGuardedRow::TakeMissing(qint64 key)
{
    m_key = key;
    m_missing = true;
    m_read.clear();
    m_scales.clear();
}

bool TGuardedRow::Changed(const QVariantList& values) const
{
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const int scale = i < m_scales.size() ? m_scales[i] : -1;
        if (!SameGuardedValue(m_columns[i].Kind, m_read.value(qsizetype(i)), values.value(qsizetype(i)), scale))
            return true;
    }
    return false;
}

int TGuardedRow::Write(TNativeConnection* connection, const QVariantList& values)
{
    if (!Loaded() && m_missing)
        throw EEditedRecordDeleted();
    if (!Loaded())
        RefuseGuardedMisuse(QStringLiteral("%1: запись не прочитана").arg(m_table));
    std::vector<TGuardedColumn> columns = GuardedColumns(m_columns, m_read, values);
    for (size_t i = 0; i < columns.size() && i < m_scales.size(); ++i)
        columns[i].Scale = m_scales[i];
    if (!m_changeTime.isEmpty())
        columns.push_back(UncheckedColumn(m_changeTime, unchecked::ChangeTime, QVariant(),
                                          QStringLiteral("current_timestamp")));
    const int written = GuardedUpdate(connection, m_table, m_keyColumn, m_key, columns, m_changeTimeWhen);
    m_read = values;
    return written;
}

} // namespace kv
