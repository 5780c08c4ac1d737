#pragma once

// One typed row of a list grid: an ordered list of values, one per loaded field, the row's
// key (ID) and a modified flag. Values are stored compactly: a 16-byte cell per value and
// one shared text buffer per row, so a row of any width costs three allocations.

#include <QBasicMutex>
#include <QMutex>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TVTGrid;

// Kinds of loaded fields and of the values that hold them.
enum TVTGridFieldType : int {
    ftString = 0,
    ftInteger = 1,
    ftFloat = 2,
    ftDateTime = 3,
};

// Date kinds of date-time values: both parts, date only, time only.
enum TVTGridDateKind : std::uint8_t {
    vdkDateTime = 0,
    vdkDate = 1,
    vdkTime = 2,
};

// One value. Text lives in the row's buffer; the cell keeps its place there.
struct TVTGridData_Field {
    std::uint8_t Kind = ftString;
    std::uint8_t DateKind = 0; // meaningful for date-time values only
    std::uint32_t Length = 0;  // text length in UTF-16 units
    union {
        std::int32_t Integer;
        double Float; // also the date-time day number (days since 30.12.1899)
        std::uint32_t Offset;
    };
    TVTGridData_Field() : Float(0) {}
};
static_assert(sizeof(TVTGridData_Field) == 16, "a value cell must stay compact");

// One field of the loaded data, in declaration order.
struct TVTGridData_FieldDef {
    QString Name;
    int FieldType = ftString;
    std::uint8_t DateKind = 0;
    bool IsKey = false;
    int Index = 0;
    int Length = 0; // the characters a text field's column holds (0: not known)
};

class TVTGridModel;

// A row's value storage: its cells and its text buffer.
struct TVTGridRowStorage {
    std::vector<TVTGridData_Field> Values;
    QString Text;
};

// The storage of the rows a reload replaces, kept for the rows it makes. Freed, 50,000 rows'
// storage (about 50 MB) goes back to the system and the new rows fault as much in again,
// which cost a reload a third of its time; reused, it is never handed back. The old rows'
// disposal puts storage in while the load takes it out; once the load ends, what is left is
// freed and nothing more is kept.
class TVTGridSpareStorage {
public:
    // Keeps `items` for the load, or frees them when it has ended.
    void Put(std::vector<TVTGridRowStorage>&& items);
    // Moves up to `count` items into `into` (emptied first); false when none are there.
    bool Take(std::vector<TVTGridRowStorage>& into, size_t count);
    // The load has ended: frees what is left and keeps nothing from now on.
    void Close();

private:
    QMutex FLock;
    std::vector<TVTGridRowStorage> FItems;
    bool FClosed = false;
};

class TVTGridDataClass {
public:
    explicit TVTGridDataClass(TVTGrid* AGrid);
    virtual ~TVTGridDataClass();
    TVTGridDataClass(const TVTGridDataClass&) = delete;
    TVTGridDataClass& operator=(const TVTGridDataClass&) = delete;

    bool Modified = false;
    TVTGrid* Grid = nullptr;
    std::int32_t ID = 0;

    // Filling (the loading thread before hand-over, the user-interface thread afterwards).
    void ClearValues();
    void Reserve(int count);
    void AddString(const QString& text);
    void AddString(const QChar* text, qsizetype length);
    void AddInteger(std::int32_t value);
    void AddFloat(double value);
    void AddDateTime(double value, std::uint8_t dateKind);
    // Replaces all values at once; string cells hold their place in `text`.
    void AssignValues(std::vector<TVTGridData_Field>&& values, QString&& text);
    // Gives the row's storage away, leaving it without values (a row about to be freed).
    TVTGridRowStorage TakeStorage();
    void SetID(std::int32_t value) { ID = value; }
    int ValueCount() const;

    // Reading by field position. A negative index is a caller error.
    bool GetValue(int index, TVTGridData_Field& value) const;
    int ValueKind(int index) const; // -1 when there is no value at index
    QString GetAsString(int index) const;
    QString GetDisplayText(int index) const;
    double GetAsFloat(int index) const;
    std::int32_t GetAsInteger(int index) const;

    // Writing by field position; each does nothing for -1 or a missing value.
    void SetAsString(int index, const QString& text);
    void SetAsInteger(int index, std::int32_t value);
    void SetAsFloat(int index, double value);

    // What the row held when it was loaded, or last written or reloaded: the first change of a
    // value keeps the loaded values, so a write can send only what changed and compare it with
    // what the table holds now.
    bool StoredDiffers(int index) const;
    QString GetStoredAsString(int index) const;
    double GetStoredAsFloat(int index) const;
    std::int32_t GetStoredAsInteger(int index) const;
    // The values now are what the table holds (written, reloaded, or inserted just now).
    void AcceptValues();
    // The values go back to what the table holds (the edits not written are dropped).
    void RevertValues();
    // The value at index is no edit (a calculated one): a write does not send it.
    void KeepAsStored(int index);
    // What the table holds now for one value, while the row keeps the user's value.
    void SetStoredAsString(int index, const QString& text);
    void SetStoredAsNumber(int index, double number);

    // The position of a field by name through the owning grid (Latin letters A-Z compared
    // without regard to case); -1 without a grid or such a field. With GetAsString it is all
    // that readers by name (cell templates) need of a row.
    int FieldIndexByName(const QString& name) const;

    // Writing by field name, only while the owning grid holds loaded data.
    void SetStringByName(const QString& name, const QString& text);
    void SetIntegerByName(const QString& name, std::int32_t value);
    void SetFloatByName(const QString& name, double value);

private:
    friend class TVTGridModel;
    QString TextOf(const TVTGridData_Field& value) const;
    void AppendText(TVTGridData_Field& value, const QChar* text, qsizetype length);
    int FieldIndexForName(const QString& name) const;

    void KeepStoredLocked();
    bool StoredValueLocked(int index, TVTGridData_Field& value) const;

    mutable QBasicMutex FLock;
    std::vector<TVTGridData_Field> FValues;
    // The cells as loaded, from the first change on (their texts stay in FText, which only grows
    // until the values are replaced).
    std::unique_ptr<std::vector<TVTGridData_Field>> FStored;
    QString FText;
    int FNode = -1; // position in the owning model, kept by the model
};

namespace kvgrid {

// The text of a value as its kind shows it (the text, decimal digits, the shortest
// floating text, or the date and/or time in the fixed forms "dd.MM.yyyy" and "HH:mm:ss").
QString ValueText(const TVTGridData_Field& value, const QString& text);
// Day number (days since 30.12.1899, fraction = time of day) to text by date kind.
QString DateTimeText(double dayNumber, int dateKind);
// A date-time text in the fixed forms back to a day number; throws kv::EConvertError when it
// is none.
double ParseDateTimeText(const QString& text);
// The text with the Latin letters A-Z lowered and every other character kept, the form in
// which field names are compared and settings keys are built.
QString AsciiLower(const QString& text);
// A floating value in a format of the "0.00" / "#,##0.###" family with the user's separators.
QString FormatFloat(const QString& format, double value);

// One key of a row sort, computed once per row: texts when Texts is filled, else numbers; a key
// with neither (a column bound to no field) finds all rows equal.
struct TSortKey {
    bool Descending = false;
    std::vector<double> Numbers;
    std::vector<QString> Texts;
};
// The indexes 0..count-1 in the keys' order; rows that compare equal keep their order.
std::vector<int> SortedOrder(const std::vector<TSortKey>& keys, int count);

} // namespace kvgrid
