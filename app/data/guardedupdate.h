#pragma once

// The save of an edited record when other programs work on the same database: only the columns
// the user changed are written, and none of them over a value another program stored since the
// window read the row. Inside one write transaction the row is locked, the stored values of the
// changed columns are compared with the values the window read, and only then written. A column
// that only another program changed is neither written nor a conflict; a column that both changed
// to the same value is no conflict either.

#include "app/data/unativesql.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <exception>
#include <vector>

namespace kv {

// How a column's values are read and compared. A NULL reads as the empty text, 0, or day 0.
enum class TGuardKind {
    Text,
    Integer, // qint64
    Float,   // double, equal within a relative 1e-9
    Date,    // day number (double); compared by the day; 0 is written as NULL
};

struct TGuardedColumn {
    QString Column;   // the column of the table (a plain name)
    QString Caption;  // the field as the user knows it, for the message
    TGuardKind Kind = TGuardKind::Text;
    QVariant Read;    // what the window read; invalid: nothing read, written without a check
    QVariant Value;   // what the user made of it; invalid: NULL
    QString Expression{}; // what is assigned, when not the parameter itself (it must use :Column)
    // A value in the form the window reads it in, when the column holds several spellings of one
    // value (applied to the stored value and to the one written).
    QVariant (*Normalize)(const QVariant& stored) = nullptr;
};

// A column of a record's column table: the record gives its values in the table's order.
struct TGuardedColumnDef {
    const char* Column;
    const char16_t* Caption;
    TGuardKind Kind;
};
// The table's columns with the values read (none when `read` is not of the table's size) and
// the values now.
std::vector<TGuardedColumn> GuardedColumns(const TGuardedColumnDef* defs, int count, const QVariantList& read,
                                           const QVariantList& values);

// Another program changed, since the window read them, fields the user changed too.
inline constexpr const char16_t* sEditConflict =
    u"Данные изменены другим пользователем, пока окно было открыто: %1. Ваши изменения не сохранены и "
    u"остались в окне. Запишите их, закройте окно без сохранения, откройте запись снова и внесите их ещё раз.";

class EEditConflict : public EDatabaseError {
public:
    explicit EEditConflict(const QStringList& captions);
    QStringList Captions;
};

// The message of a conflict on these fields.
QString EditConflictText(const QStringList& captions);

bool SameGuardedValue(TGuardKind kind, const QVariant& a, const QVariant& b);
// The column's value changed since it was read (always true when nothing was read).
bool GuardedColumnChanged(const TGuardedColumn& column);

// Within a transaction (its own, or a savepoint of the caller's scope): locks the row whose key
// column holds `key` and raises EEditConflict when a changed column's stored value is neither
// what the window read nor what the user wants. Answers false when the row is gone (nothing is
// checked then).
bool CheckEditConflicts(TNativeConnection* connection, const QString& table, const QString& keyColumn, qint64 key,
                        const std::vector<TGuardedColumn>& columns);

// The row another program deleted while the window had it open.
inline constexpr const char16_t* sEditedRecordDeleted =
    u"Запись удалена другим пользователем, пока окно было открыто. Ваши изменения не сохранены и остались в окне.";

class EEditedRecordDeleted : public EDatabaseError {
public:
    EEditedRecordDeleted() : EDatabaseError(QString::fromUtf16(sEditedRecordDeleted)) {}
};

// A value edited in a list's cell that was not written: why, and the choice the user has.
inline constexpr const char16_t* sCellEditConflict =
    u"Строку изменил другой пользователь, пока она была в списке: %1. Введённое значение не сохранено и осталось в ячейке.";
inline constexpr const char16_t* sCellRowDeleted =
    u"Строка удалена другим пользователем, пока она была в списке. Введённое значение не сохранено и осталось в ячейке.";
inline constexpr const char16_t* sCellRefusedChoice =
    u"Перечитать строку из базы данных («Да») или изменить значение снова («Нет»)?";

// Why the database refused a save, in the user's words: a conflict or a deleted row as they are
// said above, the engine's refusals (a text longer than its column, a number out of range, a
// referenced record another program deleted, a value that must be unique and is taken, an empty
// required field) as one sentence each. `engineText` answers the engine's own text, for the
// error log, when the sentence replaces it (empty otherwise).
QString SaveRefusalReason(const std::exception& failure, QString* engineText = nullptr);

// When `alsoSet` is written: with the changed columns only, or on every save (a record's change
// time, which moves when its other rows changed and none of its own columns did).
enum class TAlsoSet { WithChanges, Always };

// CheckEditConflicts, then one UPDATE of the changed columns (and `alsoSet`, an assignment list
// without parameters, when anything is written, or always). Answers the number of columns written,
// 0 when nothing changed. Raises EEditConflict, or EEditedRecordDeleted when the row is gone, with
// nothing written; the row stays locked for the caller's transaction.
int GuardedUpdate(TNativeConnection* connection, const QString& table, const QString& keyColumn, qint64 key,
                  const std::vector<TGuardedColumn>& columns, const QString& alsoSet = QString(),
                  TAlsoSet when = TAlsoSet::WithChanges);

// The one way a window writes the record it edits: it keeps what the window read of the row and
// writes a record's values only through GuardedUpdate against that. A window that reads its record
// through it has no other write to skip to.
class TGuardedRow {
public:
    TGuardedRow(QString table, QString keyColumn, std::vector<TGuardedColumnDef> columns);

    // Reads the row's columns (NULL as the kind's empty value); false, with nothing read, when the
    // row is missing.
    bool Read(TNativeConnection* connection, qint64 key);
    // Takes values read by the caller's own query, in the order of the columns.
    void TakeRead(qint64 key, const QVariantList& values);
    qint64 Key() const { return m_key; }
    bool Loaded() const { return !m_read.isEmpty(); }
    // What was read, or last written, in the order of the columns (empty when nothing was read).
    const QVariantList& ReadValues() const { return m_read; }
    QVariant ReadValue(int column) const { return m_read.value(column); }
    // Some column of `values` differs from what was read.
    bool Changed(const QVariantList& values) const;
    // GuardedUpdate of `values` (in the order of the columns) against what was read; once written
    // they are what was read. Answers the number of columns written.
    int Write(TNativeConnection* connection, const QVariantList& values, const QString& alsoSet = QString());

private:
    QString m_table;
    QString m_keyColumn;
    std::vector<TGuardedColumnDef> m_columns;
    qint64 m_key = 0;
    QVariantList m_read;
};

} // namespace kv
