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
#include <utility>
#include <vector>

namespace kv {

// How a column's values are read and compared. A NULL reads as the empty text, 0, or day 0.
enum class TGuardKind {
    Text,
    Integer, // qint64
    Float,   // double, compared at the digits its column keeps (a NUMERIC's scale)
    Date,    // day number (double); compared by the day; 0 is written as NULL
};

// Why a column is written without comparing it with a value read: one of the reasons named in
// app/data/guardedwrite.h, the data layer's own; no other column goes unchecked.
struct TUncheckedReason;

struct TGuardedColumn {
    QString Column;   // the column of the table (a plain name)
    QString Caption;  // the field as the user knows it, for the message
    TGuardKind Kind = TGuardKind::Text;
    QVariant Read;    // what the window read; invalid only for a column declared unchecked
    QVariant Value;   // what the user made of it; invalid: NULL
    QString Expression{}; // what is assigned, when not the parameter itself (it must use :Column)
    // A value in the form the window reads it in, when the column holds several spellings of one
    // value (applied to the stored value and to the one written).
    QVariant (*Normalize)(const QVariant& stored) = nullptr;
    // Set only for a column written without a read value, with the reason it needs none.
    const TUncheckedReason* Unchecked = nullptr;
    // The digits its column keeps after the point (-1: not known yet; the save reads it from the
    // column itself).
    int Scale = -1;
};

// A column of a record's column table: the record gives its values in the table's order.
struct TGuardedColumnDef {
    TGuardedColumnDef(const char* column, const char16_t* caption, TGuardKind kind,
                      QVariant (*normalize)(const QVariant&) = nullptr)
        : Column(QLatin1String(column)), Caption(QString::fromUtf16(caption)), Kind(kind), Normalize(normalize)
    {
    }
    TGuardedColumnDef(QString column, QString caption, TGuardKind kind)
        : Column(std::move(column)), Caption(std::move(caption)), Kind(kind)
    {
    }
    QString Column;
    QString Caption;
    TGuardKind Kind;
    QVariant (*Normalize)(const QVariant& stored) = nullptr;
};

// Another program changed, since the window read them, fields the user changed too.
inline constexpr const char16_t* sEditConflict =
    u"Данные изменены другим пользователем, пока окно было открыто: %1. Ваши изменения не сохранены и "
    u"остались в окне. Запишите их, закройте окно без сохранения, откройте запись снова и внесите их ещё раз.";

// The same refusal in a window that listens to its record: it shows the stored values beside the
// user's, and a save given over them replaces them.
inline constexpr const char16_t* sEditConflictShown =
    u"Данные изменены другим пользователем, пока окно было открыто: %1. Ваши изменения не сохранены и "
    u"остались в окне; сохранённые значения показаны рядом с ними. Повторное сохранение запишет ваши значения "
    u"вместо сохранённых.";

class EEditConflict : public EDatabaseError {
public:
    explicit EEditConflict(const QStringList& captions);
    QStringList Captions;
};

// The message of a conflict on these fields.
QString EditConflictText(const QStringList& captions);
QString EditConflictShownText(const QStringList& captions);

// Two values of a column are one: a text without the blanks around it, a number at the digits
// its column keeps after the point (`scale`; a floating column or one not known: exactly, never
// within a tolerance that grows with the number), a date by the day.
bool SameGuardedValue(TGuardKind kind, const QVariant& a, const QVariant& b, int scale = -1);

// A save used against its rules (a read list of another size than the columns', a column
// without a read value and without a declared reason): a fault of the program. A debug build
// stops at it; a release build refuses the save with nothing written.
class EGuardedWriteMisuse : public EDatabaseError {
public:
    explicit EGuardedWriteMisuse(const QString& what);
};
[[noreturn]] void RefuseGuardedMisuse(const QString& what);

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

// When a record's change time is written: with the changed columns only, or on every save (it
// moves when the record's other rows changed and none of its own columns did).
enum class TAlsoSet { WithChanges, Always };

// The one way a window writes the record it edits: it keeps what the window read of the row and
// writes a record's values only against that, every column compared (the data layer's
// GuardedUpdate, app/data/guardedwrite.h, which no window reaches). A window that reads its
// record through it has no other write to skip to.
class TGuardedRow {
public:
    TGuardedRow(QString table, QString keyColumn, std::vector<TGuardedColumnDef> columns);
    // A row whose values the caller read itself (TakeRead).
    TGuardedRow(QString table, QString keyColumn, std::vector<TGuardedColumnDef> columns, qint64 key,
                const QVariantList& read);

    // The record's change time (`column` = current_timestamp), written with the changed columns
    // or on every save; the one column written without comparison a window may name.
    void SetChangeTime(QString column, TAlsoSet when = TAlsoSet::WithChanges);

    // Reads the row's columns (NULL as the kind's empty value) and the digits each keeps; false,
    // with nothing read, when the row is missing.
    bool Read(TNativeConnection* connection, qint64 key);
    // Takes values read by the caller's own query, in the order of the columns (as many as they).
    void TakeRead(qint64 key, const QVariantList& values);
    // The row was looked for and not found: a write is refused as of a row another program deleted.
    void TakeMissing(qint64 key);
    qint64 Key() const { return m_key; }
    bool Loaded() const { return !m_read.isEmpty(); }
    // What was read, or last written, in the order of the columns (empty when nothing was read).
    const QVariantList& ReadValues() const { return m_read; }
    QVariant ReadValue(int column) const { return m_read.value(column); }
    void SetReadValue(int column, const QVariant& value) { m_read[column] = value; }
    // Some column of `values` differs from what was read.
    bool Changed(const QVariantList& values) const;
    // Writes `values` (in the order of the columns) against what was read: the changed ones,
    // none over another program's change. Once written they are what was read. Answers the
    // number of columns written. A row not found is refused (EEditedRecordDeleted), one never read
    // as well (EGuardedWriteMisuse).
    int Write(TNativeConnection* connection, const QVariantList& values);

private:
    QString m_table;
    QString m_keyColumn;
    std::vector<TGuardedColumnDef> m_columns;
    QString m_changeTime;
    TAlsoSet m_changeTimeWhen = TAlsoSet::WithChanges;
    qint64 m_key = 0;
    bool m_missing = false;
    QVariantList m_read;
    std::vector<int> m_scales; // from the columns' metadata when Read read them
};

} // namespace kv
