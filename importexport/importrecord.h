#pragma once

// One sheet row read once into what the import writes: every linked value in the form its
// column takes, with what could not be stored as the file gives it (a key that does not fit, a
// text cut, a number rounded or refused, a date that is none), and the row's category path and
// key values. Free of the database and of widgets: the worker reads the columns' shapes once a
// run and writes the record.

#include "importexport/nativequeryattrlistsetup.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kv::import {

// How a column is stored, as the system tables number it (RDB$FIELD_TYPE).
enum class TColumnType : int {
    None = 0,
    Smallint = 7,
    Integer = 8,
    Float = 10,
    Date = 12,
    Time = 13,
    Char = 14,
    Bigint = 16,
    Boolean = 23,
    Double = 27,
    Timestamp = 35,
    Varchar = 37,
    Blob = 261,
};

// A column of TPRODUCTS as the system tables describe it.
struct TImportColumn {
    TColumnType type = TColumnType::None;
    int scale = 0, precision = 0, chars = 0;

    bool IsText() const { return type == TColumnType::Char || type == TColumnType::Varchar; }
    // Scaled integers: NUMERIC and DECIMAL are stored in them.
    bool IsExact() const
    {
        return type == TColumnType::Smallint || type == TColumnType::Integer || type == TColumnType::Bigint;
    }
    bool IsFloat() const { return type == TColumnType::Float || type == TColumnType::Double; }
    bool IsDate() const { return type == TColumnType::Date || type == TColumnType::Timestamp; }
    int Decimals() const { return IsExact() ? -scale : -1; } // -1: not bounded
    // Whether writing `value` (as the record gives it) changes what the column holds, read back
    // as text: numbers at the column's own scale or precision, dates by the day, CHAR without
    // its padding.
    bool Differs(const QString& stored, const QString& value) const;
};
// By upper-case column name.
using TImportColumns = QHash<QString, TImportColumn>;

// A date as sheets hold it (dd.MM.yyyy, d.M.yyyy, yyyy-MM-dd, dd/MM/yyyy, a time of day after
// it dropped); invalid when it is none. The one reader of the import's dates.
QDate ReadImportDate(const QString& text);

// How a value reaches its column.
enum class TValueForm {
    Raw,    // as the cell gives it: look-up texts, files, options, category path
    Flag,   // "1", or "0" for any other value, an empty one included (new, hit)
    Text,   // a text, cut to its length
    Number, // a number (prices and VAT rates are never below zero)
    Whole,  // a whole number
    Date    // a date, stored dd.MM.yyyy
};
TValueForm FormOfType(TAttrDataType dataType);

enum class TValueFault {
    None,
    Cut,          // stored cut to its column's length
    Rounded,      // stored rounded to its column's decimals
    Unread,       // no sure number: not stored
    Unfit,        // out of the column's range, a fraction in a whole column, no date: not stored
    RoundsToZero, // not zero, and rounding to the column would make it zero: the row is refused
    Unreadable,   // the file holds something there the reader could not take: not stored
};

struct TImportValue {
    const TAttrLinkData* row = nullptr;
    QString cell;  // as the file gives it (trimmed, or the default value)
    QString value; // as it is stored; empty when it is not
    TValueFault fault = TValueFault::None;
    QString reason; // in words, why it was not stored or how it was changed
    int limit = 0;  // Cut: the length kept; Rounded, RoundsToZero: the decimals kept

    bool Refused() const
    {
        return fault == TValueFault::Unread || fault == TValueFault::Unfit || fault == TValueFault::RoundsToZero
               || fault == TValueFault::Unreadable;
    }
};

// The value a cell gives a mapping row, fitted to its column (nullptr: a column the run does not
// know, or a group attribute).
TImportValue FitImportValue(const TAttrLinkData& row, const TImportColumn* column, const QString& cell);

// What becomes of the product of a row a refused value belongs to.
enum class TRowFate { Existing, NewSunk, NewWithout };
// The error line of a value that was not stored as the file gives it (with the row's fate where
// the value was not stored at all).
QString ValueFaultText(const TImportValue& value, TRowFate fate);
// The error line of a key value that cannot be stored as the file gives it: the row is refused.
QString KeyFaultText(const TImportValue& value);

// What a new product is made with before its row's values: column and value.
std::vector<std::pair<QString, QString>> NewProductPresets(int baseCurrency);
// The number of a new product whose row gives none: its id with leading zeros to nine digits.
QString NewProductNumber(int id);
// The value a new product gets in a column of the data type when its row gives none (a price,
// a stock), or when no column is linked (VAT rate, new, hit); empty: none.
QString NewProductValue(TAttrDataType dataType);

// The short name of a currency the run makes from the text it was looked up by: the text, cut
// to the first kCurrencyShortChars characters when it was looked up by its full name (a Cut
// fault then, said and counted like every cut).
constexpr int kCurrencyShortChars = 15;
TImportValue NewCurrencyShortName(const TAttrLinkData& row, const QString& text, const QString& findField);
// The error line of a currency short name that was cut.
QString CurrencyShortNameText(const TImportValue& value);

struct TImportRecord {
    int row = 0;            // index of the sheet row
    bool empty = false;     // every cell empty
    bool captions = false;  // the file's own column captions
    bool heading = false;   // a category heading row (only where the run looks for them)
    bool categoryLinked = false;
    QString categoryPath;   // the category column's value, or a heading row's name
    QStringList keys;       // the key values the product is found by
    const TAttrLinkData* emptyKey = nullptr;
    std::optional<TImportValue> keyFault;
    std::vector<TImportValue> values; // every linked row's value, in mapping order

    const TImportValue* Of(const TAttrLinkData* row) const;
    // The fitted value of a row (empty when it is not linked or was refused).
    QString Value(const TAttrLinkData* row) const;
    bool HasKeys() const { return !emptyKey && !keyFault && !keys.isEmpty(); }
    // The key of the run's own list of products written.
    QString RunKey() const { return keys.join(QChar(0x1f)); }
};

class TImportRecordReader {
public:
    TImportRecordReader(const TImportMapping& mapping, TImportColumns columns, int categoryMode);

    TImportRecord Read(const QStringList& cells, int row) const;
    const TImportColumn* Column(const TAttrLinkData& row) const;
    const TImportColumns& Columns() const { return m_columns; }

private:
    const TImportMapping& m_mapping;
    TImportColumns m_columns;
    int m_categoryMode;
    bool m_headings;
};

} // namespace kv::import
