/*
 * Stores the cells of one grid row and converts them to and from text, with helpers for date
 * texts, sorting and reuse of row buffers. A row is a vector of small typed records plus one
 * shared text buffer, in which string cells are ranges given by offset and length. The first edit
 * copies the records into a snapshot, FStored, against which later calls compare, accept or
 * revert. FLock guards records, text and snapshot, and methods ending in Locked, like AppendText
 * and TextOf, expect the caller to hold it. The by-name setters resolve a field through the grid
 * and then use the index setters.
 */
#include "grid/vtgriddataclass.h"

#include "grid/uvtgrid.h"

#include "app/routines.h"
#include "app/shownnumbers.h"
#include "grid/templatenumbers.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QMutexLocker>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>

namespace kvgrid {

namespace {

// Uses the default QLocale's separator; where that is a point, the text stays as it is.
QString ReplaceDecimalPoint(QString text)
{
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    return text;
}

} // namespace

// The program's fixed date and time forms, whatever the process locale: a grid, its export
// and its edit fields all read and write the same text.
const QString kDateForm = QStringLiteral("dd.MM.yyyy");
const QString kTimeForm = QStringLiteral("HH:mm:ss");

// Turns a day number into text: the date, the time of day, or both with a blank between. A kind
// outside 0 to 2 gives an empty text.
QString DateTimeText(double dayNumber, int dateKind)
{
    if (dateKind < 0 || dateKind > 2)
        return {};
    QDateTime when;
    try {
        when = kv::DaysToDateTime(dayNumber);
    } catch (const std::exception&) {
        return {}; // outside the calendar: nothing to show
    }
    switch (dateKind) {
    case vdkDate:
        return when.date().toString(kDateForm);
    case vdkTime:
        return when.time().toString(kTimeForm);
    default:
        return when.date().toString(kDateForm) + QLatin1Char(' ') + when.time().toString(kTimeForm);
    }
}

// Tries the forms from the fullest to the shortest: date with time, date alone, time alone, the
// time with or without seconds. Each form must match the whole trimmed text, so at most one kind
// of reading fits. Text that fits none throws EConvertError, which callers must expect.
double ParseDateTimeText(const QString& source)
{
    const QString text = source.trimmed();
    static const QString shortTime = QStringLiteral("HH:mm");
    for (const QString& timeForm : {kTimeForm, shortTime}) {
        const QDateTime both = QDateTime::fromString(text, kDateForm + QLatin1Char(' ') + timeForm);
        if (both.isValid())
            return kv::DateTimeToDays(both);
    }
    const QDate date = QDate::fromString(text, kDateForm);
    if (date.isValid())
        return kv::DateToDays(date);
    for (const QString& timeForm : {kTimeForm, shortTime}) {
        const QTime time = QTime::fromString(text, timeForm);
        // A time alone becomes a fraction of a day: "18:00" is 64800000 ms of 86400000, so 0.75.
        if (time.isValid())
            return time.msecsSinceStartOfDay() / 86400000.0;
    }
    throw kv::EConvertError(QStringLiteral("\"%1\" is not a valid date and time").arg(source).toStdString());
}

// Returns row numbers in sorted order and leaves the rows themselves in place. Earlier keys decide
// first, and a later key counts only where the earlier ones are equal. Each key in use must hold
// at least count entries in Texts or Numbers, since both are indexed by row number; a key with
// neither is passed over.
std::vector<int> SortedOrder(const std::vector<TSortKey>& keys, int count)
{
    std::vector<int> order(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&keys](int a, int b) {
        for (const TSortKey& key : keys) {
            int r = 0;
            if (!key.Texts.empty())
                r = QString::compare(key.Texts[size_t(a)], key.Texts[size_t(b)]);
            else if (!key.Numbers.empty())
                r = key.Numbers[size_t(a)] < key.Numbers[size_t(b)] ? -1 : key.Numbers[size_t(a)] > key.Numbers[size_t(b)] ? 1 : 0;
            // Reversing the comparison, not the finished order, keeps equal rows in their loaded
            // order. Numbers 3, 1, 3 give rows 1, 0, 2 ascending and 0, 2, 1 descending.
            if (key.Descending)
                r = -r;
            if (r != 0)
                return r < 0;
        }
        return false;
    });
    return order;
}

// Changes A to Z alone, whatever the locale; Cyrillic and accented letters keep their case.
QString AsciiLower(const QString& text)
{
    QString result = text;
    for (QChar& c : result)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return result;
}

QString FormatFloat(const QString& format, double value)
{
    // The cell-template formatter knows every pattern a grid's float format can hold.
    return QString::fromStdString(
        kv::FormatFloatPattern(value, format.toStdString(), kv::SystemNumberSeparators()));
}

QString ValueText(const TVTGridData_Field& value, const QString& text)
{
    switch (value.Kind) {
    case ftString:
        return text;
    case ftInteger:
        return QString::number(value.Integer);
    case ftFloat:
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 reads as 0.3. Very large or
        // small values come out in exponent form, such as 1e+20.
        return ReplaceDecimalPoint(QString::number(value.Float, 'g', 15));
    case ftDateTime:
        return DateTimeText(value.Float, value.DateKind);
    }
    return {};
}

} // namespace kvgrid

TVTGridDataClass::TVTGridDataClass(TVTGrid* AGrid) : Grid(AGrid) {}

TVTGridDataClass::~TVTGridDataClass() = default;

void TVTGridDataClass::ClearValues()
{
    QMutexLocker lock(&FLock);
    FValues.clear();
    FText.clear();
    FStored.reset();
}

void TVTGridDataClass::Reserve(int count)
{
    QMutexLocker lock(&FLock);
    FValues.reserve(count);
}

// Points the record at text added to the end of the buffer and leaves the earlier range untouched.
// Replacing "abc" (offset 0, length 3) with "xy" makes the buffer "abcxy" and the record 3 and 2,
// while a snapshot record of 0 and 3 still reads "abc".
void TVTGridDataClass::AppendText(TVTGridData_Field& value, const QChar* text, qsizetype length)
{
    value.Offset = static_cast<std::uint32_t>(FText.size());
    value.Length = static_cast<std::uint32_t>(length);
    FText.append(text, length);
}

void TVTGridDataClass::AddString(const QString& text)
{
    AddString(text.constData(), text.size());
}

void TVTGridDataClass::AddString(const QChar* text, qsizetype length)
{
    QMutexLocker lock(&FLock);
    TVTGridData_Field value;
    value.Kind = ftString;
    AppendText(value, text, length);
    FValues.push_back(value);
}

void TVTGridDataClass::AddInteger(std::int32_t number)
{
    QMutexLocker lock(&FLock);
    TVTGridData_Field value;
    value.Kind = ftInteger;
    value.Integer = number;
    FValues.push_back(value);
}

void TVTGridDataClass::AddFloat(double number)
{
    QMutexLocker lock(&FLock);
    TVTGridData_Field value;
    value.Kind = ftFloat;
    value.Float = number;
    FValues.push_back(value);
}

void TVTGridDataClass::AddDateTime(double number, std::uint8_t dateKind)
{
    QMutexLocker lock(&FLock);
    TVTGridData_Field value;
    value.Kind = ftDateTime;
    value.DateKind = dateKind;
    value.Float = number;
    FValues.push_back(value);
}

// Takes over a whole row built elsewhere. The offsets in values must refer to this text, so the
// two have to come as a pair; a snapshot of the former row would point into the wrong buffer and
// is dropped.
void TVTGridDataClass::AssignValues(std::vector<TVTGridData_Field>&& values, QString&& text)
{
    QMutexLocker lock(&FLock);
    FValues = std::move(values);
    FText = std::move(text);
    FStored.reset();
}

// Gives the row's buffers away by move, so their memory can be used again. The row has no values
// afterwards until it is filled anew.
TVTGridRowStorage TVTGridDataClass::TakeStorage()
{
    QMutexLocker lock(&FLock);
    FStored.reset();
    return {std::move(FValues), std::move(FText)};
}

// Adds buffers to the pool and empties the caller's list. Once the pool is closed the list is left
// as it was, and its memory stays with the caller.
void TVTGridSpareStorage::Put(std::vector<TVTGridRowStorage>&& items)
{
    QMutexLocker lock(&FLock);
    if (FClosed)
        return; // the caller frees them
    if (FItems.empty())
        FItems = std::move(items);
    else
        std::move(items.begin(), items.end(), std::back_inserter(FItems));
    items.clear();
}

// Moves up to count buffers from the end of the pool, so the rest need no shifting. With 5 held
// and 8 asked for, it gives 5 and returns true; callers must look at the size of into, as false
// means only that nothing was given.
bool TVTGridSpareStorage::Take(std::vector<TVTGridRowStorage>& into, size_t count)
{
    into.clear();
    QMutexLocker lock(&FLock);
    const size_t n = std::min(count, FItems.size());
    std::move(FItems.end() - static_cast<std::ptrdiff_t>(n), FItems.end(), std::back_inserter(into));
    FItems.resize(FItems.size() - n);
    return n > 0;
}

void TVTGridSpareStorage::Close()
{
    // Declared outside the inner block so that it outlives the locker, and a long release of
    // memory does not hold up threads waiting in Put or Take.
    std::vector<TVTGridRowStorage> left; // freed once the lock is let go
    {
        QMutexLocker lock(&FLock);
        FClosed = true;
        left.swap(FItems);
    }
}

int TVTGridDataClass::ValueCount() const
{
    QMutexLocker lock(&FLock);
    return static_cast<int>(FValues.size());
}

bool TVTGridDataClass::GetValue(int index, TVTGridData_Field& value) const
{
    // A negative index stops a debug build here; with assertions off, the check below turns it
    // into a plain false.
    Q_ASSERT(index >= 0);
    QMutexLocker lock(&FLock);
    if (index < 0 || static_cast<size_t>(index) >= FValues.size())
        return false;
    value = FValues[index];
    return true;
}

int TVTGridDataClass::ValueKind(int index) const
{
    TVTGridData_Field value;
    return GetValue(index, value) ? value.Kind : -1;
}

QString TVTGridDataClass::TextOf(const TVTGridData_Field& value) const
{
    if (value.Kind != ftString)
        return {};
    return FText.mid(value.Offset, value.Length);
}

QString TVTGridDataClass::GetAsString(int index) const
{
    QMutexLocker lock(&FLock);
    if (index < 0 || static_cast<size_t>(index) >= FValues.size())
        return {};
    const TVTGridData_Field& value = FValues[index];
    return kvgrid::ValueText(value, TextOf(value));
}

// Differs from GetAsString for floats alone, which take the grid's float format, or "0.00" when
// the row has no grid.
QString TVTGridDataClass::GetDisplayText(int index) const
{
    TVTGridData_Field value;
    if (!GetValue(index, value))
        return {};
    if (value.Kind == ftFloat)
        return kvgrid::FormatFloat(Grid ? Grid->FloatFormat() : QStringLiteral("0.00"), value.Float);
    return GetAsString(index);
}

// Dates give their day number. A string cell gives 0 even if its text reads as a number, and so
// does an index past the end.
double TVTGridDataClass::GetAsFloat(int index) const
{
    TVTGridData_Field value;
    if (!GetValue(index, value))
        return 0;
    switch (value.Kind) {
    case ftInteger:
        return value.Integer;
    case ftFloat:
    case ftDateTime:
        return value.Float;
    }
    return 0;
}

std::int32_t TVTGridDataClass::GetAsInteger(int index) const
{
    TVTGridData_Field value;
    if (!GetValue(index, value))
        return 0;
    return value.Kind == ftInteger ? value.Integer : 0;
}

// Converts the text to the kind the cell already has; the kind itself does not change. Text that
// is no whole number stores 0 in an integer cell, while a bad date throws and leaves the cell's
// value as it was.
void TVTGridDataClass::SetAsString(int index, const QString& text)
{
    if (index < 0)
        return;
    double dayNumber = 0;
    {
        QMutexLocker lock(&FLock);
        if (static_cast<size_t>(index) >= FValues.size())
            return;
        // Must come before any change to the record, or the snapshot would hold the new value as
        // the stored one.
        KeepStoredLocked();
        TVTGridData_Field& value = FValues[index];
        switch (value.Kind) {
        case ftString:
            AppendText(value, text.constData(), text.size());
            Modified = true;
            return;
        case ftInteger: {
            bool ok = false;
            const int number = text.toInt(&ok);
            value.Integer = ok ? number : 0;
            Modified = true;
            return;
        }
        case ftFloat:
            // The point form, or the desktop's form as written or shown; 0 for no number.
            kv::TryReadStoredOrShownNumber(text, value.Float);
            Modified = true;
            return;
        case ftDateTime:
            break;
        default:
            return;
        }
    }
    // Parsed outside the lock: a text that is no date-time throws.
    dayNumber = kvgrid::ParseDateTimeText(text);
    QMutexLocker lock(&FLock);
    // The lock was released during parsing and another thread may have replaced the row's values,
    // so index and kind are checked again.
    if (static_cast<size_t>(index) < FValues.size() && FValues[index].Kind == ftDateTime) {
        KeepStoredLocked();
        FValues[index].Float = dayNumber;
        Modified = true;
    }
}

void TVTGridDataClass::SetAsInteger(int index, std::int32_t number)
{
    QMutexLocker lock(&FLock);
    if (index < 0 || static_cast<size_t>(index) >= FValues.size() || FValues[index].Kind != ftInteger)
        return;
    KeepStoredLocked();
    FValues[index].Integer = number;
    Modified = true;
}

// For a date cell the number is a day number, as GetAsFloat returns it. Other kinds are left
// alone, without setting Modified.
void TVTGridDataClass::SetAsFloat(int index, double number)
{
    QMutexLocker lock(&FLock);
    if (index < 0 || static_cast<size_t>(index) >= FValues.size())
        return;
    TVTGridData_Field& value = FValues[index];
    if (value.Kind != ftFloat && value.Kind != ftDateTime)
        return;
    KeepStoredLocked();
    value.Float = number;
    Modified = true;
}

// Copies all records of the row once, at the first edit; later edits find the snapshot and keep
// it, so it still shows the row before any of them. The texts need no copy, because edits append
// to FText and the old ranges remain valid.
void TVTGridDataClass::KeepStoredLocked()
{
    if (!FStored)
        FStored = std::make_unique<std::vector<TVTGridData_Field>>(FValues);
}

bool TVTGridDataClass::StoredValueLocked(int index, TVTGridData_Field& value) const
{
    // Without a snapshot nothing has been edited, so the current records are also the stored ones.
    const std::vector<TVTGridData_Field>& cells = FStored ? *FStored : FValues;
    if (index < 0 || static_cast<size_t>(index) >= cells.size())
        return false;
    value = cells[size_t(index)];
    return true;
}

bool TVTGridDataClass::StoredDiffers(int index) const
{
    QMutexLocker lock(&FLock);
    TVTGridData_Field stored;
    if (!FStored || index < 0 || static_cast<size_t>(index) >= FValues.size() || !StoredValueLocked(index, stored))
        return false;
    const TVTGridData_Field& now = FValues[size_t(index)];
    switch (now.Kind) {
    // Compares the characters and not the offsets: typing the same text again appends a second
    // copy at a new offset, yet the cell has not changed.
    case ftString: return TextOf(now) != TextOf(stored);
    case ftInteger: return now.Integer != stored.Integer;
    default: return now.Float != stored.Float;
    }
}

QString TVTGridDataClass::GetStoredAsString(int index) const
{
    QMutexLocker lock(&FLock);
    TVTGridData_Field stored;
    return StoredValueLocked(index, stored) ? kvgrid::ValueText(stored, TextOf(stored)) : QString();
}

double TVTGridDataClass::GetStoredAsFloat(int index) const
{
    QMutexLocker lock(&FLock);
    TVTGridData_Field stored;
    if (!StoredValueLocked(index, stored))
        return 0;
    return stored.Kind == ftInteger ? stored.Integer : stored.Kind == ftString ? 0 : stored.Float;
}

std::int32_t TVTGridDataClass::GetStoredAsInteger(int index) const
{
    QMutexLocker lock(&FLock);
    TVTGridData_Field stored;
    return StoredValueLocked(index, stored) && stored.Kind == ftInteger ? stored.Integer : 0;
}

// Makes the current values the stored ones by dropping the snapshot; the next edit takes a fresh
// one. Modified is left as it is.
void TVTGridDataClass::AcceptValues()
{
    QMutexLocker lock(&FLock);
    FStored.reset();
}

void TVTGridDataClass::RevertValues()
{
    QMutexLocker lock(&FLock);
    if (!FStored)
        return;
    FValues = std::move(*FStored); // their texts are still in FText, which only grows
    FStored.reset();
    Modified = false;
}

// Accepts a single cell while the others keep their stored values. With no snapshot the current
// value already counts as stored, so there is nothing to do.
void TVTGridDataClass::KeepAsStored(int index)
{
    QMutexLocker lock(&FLock);
    if (FStored && index >= 0 && static_cast<size_t>(index) < FValues.size())
        (*FStored)[size_t(index)] = FValues[size_t(index)];
}

void TVTGridDataClass::SetStoredAsString(int index, const QString& text)
{
    QMutexLocker lock(&FLock);
    if (index < 0 || static_cast<size_t>(index) >= FValues.size() || FValues[size_t(index)].Kind != ftString)
        return;
    // Creates the snapshot if there is none, so that the new text changes the stored side alone:
    // GetAsString still returns the current value, and StoredDiffers reports the cell if the two
    // texts differ.
    KeepStoredLocked();
    AppendText((*FStored)[size_t(index)], text.constData(), text.size());
}

void TVTGridDataClass::SetStoredAsNumber(int index, double number)
{
    QMutexLocker lock(&FLock);
    if (index < 0 || static_cast<size_t>(index) >= FValues.size())
        return;
    KeepStoredLocked();
    TVTGridData_Field& stored = (*FStored)[size_t(index)];
    // The conversion drops the fraction, so 2.9 is stored as 2; the number must fit in 32 bits.
    if (stored.Kind == ftInteger)
        stored.Integer = std::int32_t(number);
    else if (stored.Kind != ftString)
        stored.Float = number;
}

int TVTGridDataClass::FieldIndexByName(const QString& name) const
{
    return Grid ? Grid->FieldIndexByName(name) : -1;
}

// Answers -1 until the grid has loaded its data. The index setters ignore a negative index, so
// writing by name before then does nothing.
int TVTGridDataClass::FieldIndexForName(const QString& name) const
{
    if (!Grid || !Grid->DataLoaded())
        return -1;
    return Grid->FieldIndexByName(name);
}

void TVTGridDataClass::SetStringByName(const QString& name, const QString& text)
{
    SetAsString(FieldIndexForName(name), text);
}

void TVTGridDataClass::SetIntegerByName(const QString& name, std::int32_t value)
{
    SetAsInteger(FieldIndexForName(name), value);
}

void TVTGridDataClass::SetFloatByName(const QString& name, double value)
{
    SetAsFloat(FieldIndexForName(name), value);
}
