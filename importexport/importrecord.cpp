/*
 * Turns the cells of one sheet row into a TImportRecord and words the log lines for values that
 * could not be kept as given. The reader's Read first sorts out empty, caption and heading rows,
 * then passes each linked cell with its column's shape to FitImportValue, and last checks the keys
 * by stricter rules. A TImportValue carries the original cell, the fitted value and the fault with
 * its reason and limit, and the text functions later build their messages from these alone. The
 * reader's own state is fixed at construction, so rows can be read in any order.
 */
#include "importexport/importrecord.h"

#include "app/data/attrdatatype.h"
#include "app/data/guardedupdate.h"
#include "importexport/nativequeryspreadsheet.h"
#include "app/routines.h"

#include <QDate>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace kv::import {

namespace {

// A cell's value quoted in the log: a long one by its beginning and its length, so one cell of
// megabytes does not make a log of megabytes.
QString Quoted(const QString& value)
{
    constexpr int kQuoted = 200;
    if (value.size() <= kQuoted)
        return QStringLiteral("«%1»").arg(value);
    return QStringLiteral("«%1…» (первые %2 из %3 символов)").arg(value.left(kQuoted)).arg(kQuoted).arg(value.size());
}

// The Russian form of a word after a count: 1 знак, 2 знака, 5 знаков.
QString Counted(int n, const char* one, const char* few, const char* many)
{
    // The last two digits are tested before the last one, since 11 to 14 take the "many" form: 21
    // gives one, 22 gives few, 12 and 112 give many. The caller passes the words in the case its
    // sentence needs.
    const int tens = n % 100, ones = n % 10;
    const char* word = tens >= 11 && tens <= 14 ? many : ones == 1 ? one : ones >= 2 && ones <= 4 ? few : many;
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(word));
}

// A number as the log shows it to people: the decimal comma, no grouping.
QString Shown(const QString& pointText)
{
    QString text = pointText;
    return text.replace(u'.', u',');
}

// Empty for a row without a positive column index, so the message closes up with no gap.
QString ColumnPart(const TAttrLinkData& row)
{
    return row.ColIndex > 0 ? QStringLiteral(" (столбец %1)").arg(row.ColIndex) : QString();
}

// Works on a copy and clears only the stored value. The cell stays for the log to quote, and so
// does a limit set before the call, which the rounding message needs.
TImportValue Refuse(TImportValue v, TValueFault fault, const QString& reason)
{
    v.value.clear();
    v.fault = fault;
    v.reason = reason;
    return v;
}

} // namespace

QDate ReadImportDate(const QString& text)
{
    // Drops the time after a blank or a T: "05.03.2024 14:30" leaves "05.03.2024", and
    // "2024-03-05T10:00" leaves "2024-03-05".
    const QString day = text.trimmed().section(u' ', 0, 0).section(u'T', 0, 0);
    // The first format that gives a valid date wins. With slashes the day comes first, so
    // 03/05/2024 is the 3rd of May.
    for (const char* format : {"dd.MM.yyyy", "d.M.yyyy", "yyyy-MM-dd", "dd/MM/yyyy"}) {
        const QDate d = QDate::fromString(day, QString::fromLatin1(format));
        if (d.isValid())
            return d;
    }
    return {};
}

// Both texts are compared in the terms of the column's type, so that a mere difference in notation
// does not count as a change. When either side of a numeric column does not read as a number, the
// plain texts are compared instead.
bool TImportColumn::Differs(const QString& stored, const QString& value) const
{
    if (IsExact()) {
        // At the column's scale: 250.5 and 250.50 are one amount, 250.50 and 250.51 two.
        double a = 0, b = 0;
        if (!TryStrToFloatAnySep(stored, a) || !TryStrToFloatAnySep(value, b))
            return stored != value;
        return !SameGuardedValue(TGuardKind::Float, a, b, std::max(0, Decimals()));
    }
    if (IsFloat()) {
        // As the column gives it back: a FLOAT keeps 7 digits, a DOUBLE PRECISION 15.
        double a = 0, b = 0;
        if (!TryStrToFloatAnySep(stored, a) || !TryStrToFloatAnySep(value, b))
            return stored != value;
        // Both sides are narrowed to single precision first: 16777217 and 16777216 become the same
        // float, so writing one over the other changes nothing.
        if (type == TColumnType::Float)
            return float(a) != float(b);
        return QString::number(a, 'g', 15) != QString::number(b, 'g', 15);
    }
    // The time of day is ignored. Two texts that are no dates, such as two empty ones, both read
    // as the invalid date and count as equal.
    if (IsDate())
        return ReadImportDate(stored) != ReadImportDate(value);
    if (type == TColumnType::Char) { // CHAR pads with blanks
        QString a = stored, b = value;
        while (a.endsWith(u' '))
            a.chop(1);
        while (b.endsWith(u' '))
            b.chop(1);
        return a != b;
    }
    // The remaining types compare character by character, so letter case and trailing blanks count
    // as a change here.
    return stored != value;
}

// Only the currency depends on the run; the other columns start from constants. The row's own
// values have to be applied after these, or the presets would overwrite them.
std::vector<std::pair<QString, QString>> NewProductPresets(int baseCurrency)
{
    return {{QStringLiteral("FIDCURRENCY"), QString::number(baseCurrency)},
            {QStringLiteral("FIDRELATED_OPTIONS"), QStringLiteral("0")},
            {QStringLiteral("FCLIENTGROUPID"), QStringLiteral("0")},
            {QStringLiteral("FNEW"), QStringLiteral("0")},
            {QStringLiteral("FIDMEASURE"), QStringLiteral("0")},
            {QStringLiteral("FANALOGGROUP"), QString()},
            {QStringLiteral("FPICTURE"), QString()},
            {QStringLiteral("FSTATE"), QStringLiteral("1")},
            {QStringLiteral("FNDSMODE"), QStringLiteral("1")}};
}

QString NewProductNumber(int id)
{
    // Nine is a minimum width: 42 becomes 000000042, while a ten-digit id keeps all its digits.
    return QStringLiteral("%1").arg(id, 9, 10, QChar(u'0'));
}

QString NewProductValue(TAttrDataType dataType)
{
    // There is no default label, so a compiler that checks enum switches can point out a data type
    // added later. The types listed before the break get an empty string.
    switch (dataType) {
    case adtPrice:
    case adtState:
    case adtNds:
    case adtNew:
    case adtTop:
        return QStringLiteral("0");
    case adtString: case adtInteger: case adtFloat: case adtDate: case adtNumber: case adtName: case adtQty:
    case adtAmount: case adtMinPack: case adtPack: case adtCurrency: case adtBarcode: case adtManufacturer:
    case adtMeasure: case adtProductImage: case adtProductOptions: case adtProductDescr: case adtCategory:
    case adtCategoryImage: case adtProductRelated: case adtSeoUrl: case adtSeoTitle: case adtSeoH2: case adtSeoKeywords:
    case adtSeoDescription: case adtPricing: case adtSetGroup: break;
    }
    return QString();
}

TImportValue NewCurrencyShortName(const TAttrLinkData& row, const QString& text, const QString& findField)
{
    TImportValue v;
    v.row = &row;
    v.cell = v.value = text;
    // Only a text looked up by FNAME is cut; one looked up by another field is kept whole whatever
    // its length. A name of 20 characters keeps its first 15 and gets the Cut fault, with the full
    // text still in the cell for the log.
    if (findField.compare(u"FNAME", Qt::CaseInsensitive) == 0 && text.size() > kCurrencyShortChars) {
        v.value = text.left(kCurrencyShortChars);
        v.fault = TValueFault::Cut;
        v.limit = kCurrencyShortChars;
    }
    return v;
}

// Gives the form by data type alone. Quantities, amounts and packs count as Text here, and
// FitImportValue turns them into numbers when their column is numeric.
TValueForm FormOfType(TAttrDataType dataType)
{
    switch (dataType) {
    case adtPrice:
    case adtNds:
    case adtFloat:
        return TValueForm::Number;
    case adtState:
    case adtInteger:
        return TValueForm::Whole;
    case adtDate:
        return TValueForm::Date;
    case adtNew:
    case adtTop:
        return TValueForm::Flag;
    case adtCurrency:
    case adtManufacturer:
    case adtMeasure:
    case adtSetGroup:
    case adtProductImage:
    case adtProductOptions:
    case adtProductDescr:
    case adtCategory:
    case adtCategoryImage:
    case adtProductRelated:
        return TValueForm::Raw;
    case adtString: case adtNumber: case adtName: case adtQty: case adtAmount: case adtMinPack: case adtPack:
    case adtBarcode: case adtSeoUrl: case adtSeoTitle: case adtSeoH2: case adtSeoKeywords: case adtSeoDescription:
    case adtPricing: break;
    }
    return TValueForm::Text;
}

// Settles the form, then checks and normalises the cell by it. Problems are returned as a fault in
// the value: Cut and Rounded still carry something to store, while a value from Refuse is empty.
TImportValue FitImportValue(const TAttrLinkData& row, const TImportColumn* column, const QString& cell)
{
    TImportValue v;
    v.row = &row;
    v.cell = cell;
    v.value = cell;
    // Whatever the column: a cell the reader could not take is no value, and never an empty one.
    if (IsUnreadableCellText(cell))
        return Refuse(v, TValueFault::Unreadable, UnreadableCellWhat(cell));
    TValueForm form = FormOfType(row.DataType);
    // Has to come before the test for an empty cell, because an empty flag is stored as "0" and
    // not left out.
    if (form == TValueForm::Flag) {
        v.value = cell == u"1" ? cell : QStringLiteral("0");
        return v;
    }
    // An empty cell is returned empty and without a fault, so callers can tell it from a refused
    // one by the fault alone.
    if (cell.isEmpty())
        return v;
    // A text attribute over a column of numbers or dates takes the column's form.
    if (form == TValueForm::Text && column && (column->IsExact() || column->IsFloat()))
        form = column->Decimals() == 0 ? TValueForm::Whole : TValueForm::Number;
    else if (form == TValueForm::Text && column && column->IsDate())
        form = TValueForm::Date;
    switch (form) {
    case TValueForm::Raw:
    // Flags have already returned above; the label only completes the switch.
    case TValueForm::Flag:
        return v;
    case TValueForm::Text: {
        // The smaller of the attribute's length and the column's size applies: 100 and 80 give 80.
        // If one is zero the other decides, and if both are, the text is not cut.
        int limit = row.Length > 0 ? row.Length : 0;
        if (column && column->IsText() && column->chars > 0)
            limit = limit > 0 ? std::min(limit, column->chars) : column->chars;
        if (limit > 0 && cell.size() > limit) {
            // Cut, not dropped: a product keeps the part of its name that fits.
            v.value = cell.left(limit);
            v.fault = TValueFault::Cut;
            v.limit = limit;
        }
        return v;
    }
    case TValueForm::Date: {
        const QDate date = ReadImportDate(cell);
        if (!date.isValid())
            return Refuse(v, TValueFault::Unfit, QStringLiteral("не дата (ожидается дд.мм.гггг)"));
        // Every accepted notation is stored in one form: 2024-03-05 becomes 05.03.2024.
        v.value = date.toString(QStringLiteral("dd.MM.yyyy"));
        return v;
    }
    case TValueForm::Number:
    case TValueForm::Whole:
        break;
    }
    TNumberRules rules;
    // Prices and VAT rates are never below zero.
    rules.negative = row.DataType != adtPrice && row.DataType != adtNds;
    rules.percent = row.DataType == adtNds; // «20%» in a VAT column is the rate
    const TNumberReading read = ReadNumberText(cell, rules);
    if (read.kind != TNumberRead::Number)
        return Refuse(v, TValueFault::Unread, read.reason);
    double value = read.value;
    const bool exact = column && column->IsExact();
    // An exact column's own scale comes before the form: a scale of -2 gives 2 decimals. Without
    // such a column a Whole form gives 0, and -1 means the decimals are not bounded.
    const int decimals = exact ? column->Decimals() : form == TValueForm::Whole ? 0 : -1;
    const QString field = QStringLiteral("«%1»").arg(row.Title);
    // A fraction is refused here and not rounded: 2.5 fails, while 3.0 passes as 3.
    if (decimals == 0 && value != std::trunc(value))
        return Refuse(v, TValueFault::Unfit, QStringLiteral("дробное число, а в поле %1 только целые числа").arg(field));
    if (decimals > 0) {
        // The engine would round to the column's scale unsaid: the run rounds and says so.
        const double unit = std::pow(10.0, decimals);
        const double scaled = value * unit;
        const double whole = std::round(scaled);
        // The tolerance absorbs the error of binary fractions: 1.15 times 100 comes out just below
        // 115 and is not reported as rounded. With 2 decimals 12.346 scales to 1234.6, rounds to
        // 1235 and is stored as 12.35 with the Rounded fault.
        if (std::abs(scaled - whole) > 1e-7 * std::max(1.0, std::abs(scaled))) {
            // Set before the zero test, because Refuse copies the value as it stands and the
            // message names the decimals. With 2 decimals 0.004 scales to 0.4, rounds to 0 and is
            // refused, so that a small price does not turn into a zero one.
            v.limit = decimals;
            if (whole == 0)
                return Refuse(v, TValueFault::RoundsToZero, QString());
            v.fault = TValueFault::Rounded;
        }
        value = whole / unit;
    }
    if (exact) {
        // In the column's smallest units: the declared precision (else the storage) bounds them.
        const double unit = std::pow(10.0, std::max(0, decimals));
        // The bound is the first magnitude that no longer fits, the same for both signs. With
        // precision 9 and 2 decimals it is 1000000000 units, so the largest value accepted, and
        // shown in the message, is 9999999.99.
        double limit = column->type == TColumnType::Smallint  ? 32768.0
                       : column->type == TColumnType::Integer ? 2147483648.0
                                                              : 9223372036854775807.0;
        if (column->precision > 0)
            limit = std::min(limit, std::pow(10.0, column->precision));
        if (std::abs(std::round(value * unit)) >= limit) {
            // Rounding may already have put the decimals here, and Refuse replaces the fault but
            // leaves the limit, so it is cleared for a fault that has none.
            v.limit = 0;
            return Refuse(v, TValueFault::Unfit,
                          QStringLiteral("число вне пределов поля %1 (по модулю не больше %2)")
                              .arg(field, Shown(QString::number((limit - 1) / unit, 'f', std::max(0, decimals)))));
        }
    } else if ((column && column->type == TColumnType::Float && std::abs(value) > 3.4e38)
               || (!column && form == TValueForm::Whole && std::abs(value) >= 2147483648.0)) {
        // Covers a FLOAT column beyond single precision, and a whole number whose column is
        // unknown, which is held to the 32-bit range.
        return Refuse(v, TValueFault::Unfit, QStringLiteral("число вне пределов поля %1").arg(field));
    }
    // The text has a decimal point and exactly the column's decimals: 1200 at 2 decimals is
    // "1200.00". A whole number goes through qint64, so a large one is not written with an
    // exponent.
    v.value = decimals > 0    ? QString::number(value, 'f', decimals)
              : decimals == 0 ? QString::number(qint64(value))
                              : FloatToStrPoint(value);
    return v;
}

// The value must belong to a mapping row, since the row is dereferenced unchecked. The fate
// matters only for Unread, Unfit and Unreadable; the other messages state their own outcome.
QString ValueFaultText(const TImportValue& value, TRowFate fate)
{
    const TAttrLinkData& row = *value.row;
    const QString kept = fate == TRowFate::Existing  ? QStringLiteral("Прежнее значение оставлено.")
                         : fate == TRowFate::NewSunk ? QStringLiteral("Позиция не создана.")
                                                     : QStringLiteral("Значение не записано.");
    switch (value.fault) {
    case TValueFault::None:
        return QString();
    case TValueFault::Cut:
        // The single arg call for the limit fills both places marked %2. The quoted cell goes in
        // last, so a percent sign followed by a digit inside it is not taken for a marker.
        return QStringLiteral("Значение атрибута «%1» превышает «%2» символов! Значение: %3. Записано первых символов: %2.")
            .arg(row.Title)
            .arg(value.limit)
            .arg(Quoted(value.cell));
    case TValueFault::Rounded:
        // All arguments go in through one call, which replaces the markers together, so the cell's
        // text is not searched for markers of its own.
        return QStringLiteral("Значение атрибута «%1»%2 округлено: %3 записано как %4 (в поле %5 после запятой).")
            .arg(row.Title, ColumnPart(row), Quoted(value.cell), Shown(value.value),
                 Counted(value.limit, "знак", "знака", "знаков"));
    case TValueFault::RoundsToZero:
        // The words follow a preposition that takes the genitive, hence "1 знака" but "2 знаков"
        // and "5 знаков".
        return QStringLiteral("Значение атрибута «%1»%2 не записано: %3 — не ноль, а при округлении до %4 после "
                              "запятой стало бы нулём. Строка не импортирована.")
            .arg(row.Title, ColumnPart(row), Quoted(value.cell), Counted(value.limit, "знака", "знаков", "знаков"));
    case TValueFault::Unread:
        return QStringLiteral("Значение атрибута «%1»%2 не прочитано как число: %3 — %4. %5")
            .arg(row.Title, ColumnPart(row), Quoted(value.cell), value.reason, kept);
    case TValueFault::Unfit:
        return QStringLiteral("Значение атрибута «%1»%2 не записано: %3 — %4. %5")
            .arg(row.Title, ColumnPart(row), Quoted(value.cell), value.reason, kept);
    case TValueFault::Unreadable:
        return QStringLiteral("Значение атрибута «%1»%2 не прочитано из файла: в ячейке — %3. %4")
            .arg(row.Title, ColumnPart(row), value.reason, kept);
    }
    return QString();
}

QString CurrencyShortNameText(const TImportValue& value)
{
    return QStringLiteral("Краткое наименование новой валюты %1 сокращено до %2: «%3».")
        .arg(Quoted(value.cell), Counted(value.limit, "символа", "символов", "символов"), value.value);
}

// Words the same faults more strictly than ValueFaultText: a cut or a rounding, which an ordinary
// value survives, refuses the whole row when it hits a key.
QString KeyFaultText(const TImportValue& value)
{
    const TAttrLinkData& row = *value.row;
    QString why;
    switch (value.fault) {
    case TValueFault::Cut:
        // A cut key would find, or overwrite, the product of another row sharing its beginning.
        why = QStringLiteral("длиннее поля: %1, а в поле помещается %2")
                  .arg(Counted(int(value.cell.size()), "символ", "символа", "символов"))
                  .arg(value.limit);
        break;
    case TValueFault::Rounded:
    case TValueFault::RoundsToZero:
        why = QStringLiteral("в поле %1 после запятой, а ключ не округляется")
                  .arg(Counted(value.limit, "знак", "знака", "знаков"));
        break;
    case TValueFault::Unread:
        why = QStringLiteral("не число (%1)").arg(value.reason);
        break;
    case TValueFault::Unreadable:
        // Returns by itself because there is no usable cell text to quote; the reason says what
        // the cell holds.
        return QStringLiteral("Значение ключевого поля «%1»%2 не прочитано из файла: в ячейке — %3. Строка не "
                              "импортирована.")
            .arg(row.Title, ColumnPart(row), value.reason);
    default:
        why = value.reason;
        break;
    }
    return QStringLiteral("Значение ключевого поля «%1»%2 не подходит: %3 — %4. Строка не импортирована.")
        .arg(row.Title, ColumnPart(row), Quoted(value.cell), why);
}

// Rows are matched by address, so the argument has to be the mapping's own row and not a copy. The
// result points into the record's values and is good only while they stay unchanged.
const TImportValue* TImportRecord::Of(const TAttrLinkData* row) const
{
    if (!row)
        return nullptr;
    const auto it = std::find_if(values.begin(), values.end(), [&](const TImportValue& v) { return v.row == row; });
    return it == values.end() ? nullptr : &*it;
}

// An empty result may mean an unlinked row, a refused value or an empty cell; use Of and its fault
// to tell them apart.
QString TImportRecord::Value(const TAttrLinkData* row) const
{
    const TImportValue* v = Of(row);
    return v ? v->value : QString();
}

// The mapping is kept by reference and must outlive the reader. Whether heading rows are looked
// for is decided once here, not for each row.
TImportRecordReader::TImportRecordReader(const TImportMapping& mapping, TImportColumns columns, int categoryMode)
    : m_mapping(mapping), m_columns(std::move(columns)), m_categoryMode(categoryMode),
      m_headings(LooksForHeadingRows(mapping, categoryMode))
{
}

const TImportColumn* TImportRecordReader::Column(const TAttrLinkData& row) const
{
    // Group attributes live in the attribute-list text, not in their column.
    if (row.Group)
        return nullptr;
    // The lookup relies on the hash being keyed in upper case; a name without an entry gives
    // nullptr, and FitImportValue then works from the attribute alone. The pointer leads into the
    // reader's own hash.
    const auto it = m_columns.constFind(row.FieldName.trimmed().toUpper());
    return it == m_columns.cend() ? nullptr : &*it;
}

// Each early return leaves the later fields at their defaults, so a caller has to look at the
// empty, captions and key-fault marks before using the rest. The values are filled before the keys
// are checked, so a row with a bad key still carries them.
TImportRecord TImportRecordReader::Read(const QStringList& cells, int row) const
{
    TImportRecord record;
    record.row = row;
    // A row with no cells at all counts as empty too.
    record.empty = std::all_of(cells.begin(), cells.end(), [](const QString& c) { return c.isEmpty(); });
    if (record.empty)
        return record;
    record.captions = IsCaptionsRow(m_mapping, cells);
    if (record.captions)
        return record;
    if (m_categoryMode == cmAuto || m_categoryMode == cmCategories) {
        // Called for its second argument, which tells whether a category column is linked. Heading
        // rows are considered only when none is.
        m_mapping.MapDataTypeSlot(slCategory, &record.categoryLinked);
        if (record.categoryLinked) {
            // A category cell the reader could not take names no category (its value says why).
            record.categoryPath = MappedSlotValue(m_mapping, cells, slCategory);
            if (IsUnreadableCellText(record.categoryPath))
                record.categoryPath.clear();
        } else if (m_headings && IsHeadingRow(m_mapping, cells)) {
            // Does not end the reading: the values and keys of a heading row are still gathered,
            // and the caller decides by this mark.
            record.heading = true;
            record.categoryPath = MappedSlotValue(m_mapping, cells, slName);
        }
    }
    for (const TAttrLinkData& link : m_mapping.Rows())
        if (!link.IsHeading() && link.Linked())
            record.values.push_back(FitImportValue(link, Column(link), MappedCellValue(cells, &link)));

    // The keys: an empty one first (the row is counted toward the stop), then one that cannot be
    // stored as given. A key is never cut or rounded: the row would find another row's product.
    const auto keys = m_mapping.Keys();
    // A first pass over all keys, so that an empty one is reported even when an earlier key has a
    // fault. With "A1" and an empty second key the list is cleared again and HasKeys is false.
    for (const TAttrLinkData* key : keys) {
        const QString value = MappedCellValue(cells, key);
        if (value.isEmpty()) {
            record.emptyKey = key;
            record.keys.clear();
            return record;
        }
        record.keys << value;
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        const TAttrLinkData* key = keys[i];
        TImportValue fit;
        // The Raw form of a manufacturer gets no length check in FitImportValue, so it is made
        // here. An unreadable cell takes the other branch, where it is refused.
        if (key->DataType == adtManufacturer && !IsUnreadableCellText(record.keys[int(i)])) {
            // Matched by the manufacturer's name, which is looked up as it stands.
            fit.row = key;
            fit.cell = fit.value = record.keys[int(i)];
            if (!key->FitsLength(fit.cell)) {
                fit.value = fit.cell.left(key->Length);
                fit.fault = TValueFault::Cut;
                fit.limit = key->Length;
            }
        } else {
            fit = FitImportValue(*key, Column(*key), record.keys[int(i)]);
        }
        // Any fault will do, Cut and Rounded included. The list is cleared so that no partial key
        // can be used for a lookup.
        if (fit.fault != TValueFault::None) {
            record.keyFault = fit;
            record.keys.clear();
            return record;
        }
        // A number key is looked up by its value («1 250» finds 1250).
        if (FormOfType(key->DataType) == TValueForm::Number || FormOfType(key->DataType) == TValueForm::Whole)
            record.keys[int(i)] = fit.value;
    }
    return record;
}

} // namespace kv::import
