#pragma once

// The fixed text forms the program stores and exchanges (numbers with a point, dotted dates,
// "1"/"0", HTML colours, GUIDs), file-name cleaning and list splitting. Stored product,
// document and client numbers, prices in SQL texts and dates in exchange texts are written
// with these routines, so their exact output is a data format. None of them reads or changes
// the process locale, and all of them are safe in any thread.

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kv {

// Only the digits 0-9: a number in our fixed forms never uses other scripts' digits.
inline bool IsAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// A date-time as a day number: days since 30.12.1899, the time of day as the fraction.
using TDateTime = double;

// A text that cannot be converted to the value asked for.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Numbers ------------------------------------------------------------------------------------

// Shortest text of at most 15 significant digits, "." as decimal separator, no grouping;
// exponent form ("1E20", "1.5E-7") for values from 1E15 up and below 0.00001.
QString FloatToStrPoint(double value);
// Blanks and control characters at both ends are ignored; "," is the decimal separator when
// the text holds a comma, else "."; 0 when the text is no number in that form.
double StrToFloatAnySep(const QString& text);
// As StrToFloatAnySep, telling whether the text was a number (value is 0 when not).
bool TryStrToFloatAnySep(const QString& text, double& value);

// The same conversions under the names other modules call them by.
inline QString FloatToPointText(double value) { return FloatToStrPoint(value); }
inline double PointTextToFloat(const QString& text) { return StrToFloatAnySep(text); }

// The one reader of numbers people typed or files gave: ReadNumberText. Each caller says what its
// column takes in these switches; the rest is the same for all. Its rules are one table,
// NumberRules(), which the reader and its test both read.
struct TNumberRules {
    bool negative = true; // a minus may stand before the digits (a price takes none)
    bool words = true;    // a currency sign or word may stand around the number
    bool grouping = true; // blanks or the other mark may group digits in threes
    bool percent = false; // a "%" may follow the number (a column of percents: a VAT rate)
    QChar decimal{};      // the desktop's decimal mark when the text was typed; null for a file
    QChar group{};        // the desktop's group separator when the text was typed
};
enum class TNumberRead { None, Number, Refused }; // None: no digit at all (or empty)

// The rules of the reader, in the order of NumberRules().
enum class TNumberRuleId {
    Blanks,             // blanks and control characters at both ends; blanks group digits
    Empty,              // nothing but blanks: no number
    NoDigit,            // no digit at all: no number
    OtherScriptDigit,   // a digit of another script is refused
    NumberSign,         // a number sign that is no digit («½», «²») is refused
    Exponent,           // an exponent ends the number: "1,5E3", "1e-3"
    ExponentSign,       // anything but digits in the exponent
    SignBetweenDigits,  // a sign other than a mark or blank between digits
    BlankBetweenDigits, // a blank between digits where nothing groups them
    TwoMarksInARow,     // two marks with no digit between them
    LeadingMark,        // a mark just before the first digit: ".5"
    TrailingMark,       // a mark just after the last digit: "12."
    MarkBeforeWord,     // a trailing mark followed by more than a blank: «12.руб»
    ExtraMark,          // a leading or trailing mark beside marks between digits
    Minus,              // a minus before the digits
    Plus,               // a plus before the digits
    Negative,           // a minus where the column holds no negative value
    Percent,            // a "%" after the number in a column of percents
    NoWords,            // anything around the number where no word may stand
    WordGlued,          // a word touching the first digit belongs to the number
    CurrencySign,       // currency signs around the number
    CurrencyWord,       // currency words around the number
    SignAround,         // a sign around the number that is no currency
    MixedScripts,       // a word mixing Latin and Cyrillic letters
    NotCurrency,        // a word around the number that is no currency
    DecimalMark,        // "," or ".", the last of them when both occur
    TwoKinds,           // both marks where nothing groups digits
    DecimalNotOne,      // the decimal mark occurs more than once
    LoneMark,           // one mark before exactly three digits: the desktop's grouping decides
    ThousandsOrFraction,// that mark from a file beside a currency
    WrongDecimal,       // a typed decimal mark that is not the desktop's, nothing grouping
    MarkAfterDecimals,  // a mark after the decimal part
    GroupsOfThree,      // grouped digits in threes after the first group
    OutOfRange,         // beyond what a double holds
    Count
};
// One example of a rule: the text (UTF-8), the switches, what it reads as.
struct TNumberExample {
    const char* text;
    TNumberRules rules;
    TNumberRead kind;
    double value = 0; // of a Number
};
// One rule: what it says, the characters or words it concerns (those the reader goes by), the
// words of a refusal or of no number ("%1", "%2": what was found), and its examples.
struct TNumberRule {
    TNumberRuleId id;
    const char* says;
    QString marks;
    QStringList words;
    QString reason;
    std::vector<TNumberExample> examples;
};
// The table, one row per TNumberRuleId in its order.
const std::vector<TNumberRule>& NumberRules();
inline const TNumberRule& NumberRule(TNumberRuleId id) { return NumberRules()[size_t(id)]; }

struct TNumberReading {
    TNumberRead kind = TNumberRead::None;
    double value = 0;
    QString reason; // why it is no number, in words
    TNumberRuleId rule = TNumberRuleId::Count; // the rule that refused it or found no number
};
TNumberReading ReadNumberText(const QString& text, const TNumberRules& rules = {});
// ReadNumberText with the default rules: true for a number; value is 0 otherwise.
bool ParseLooseNumber(const QString& text, double& value);

// Dates and times ----------------------------------------------------------------------------

TDateTime DateTimeToDays(const QDateTime& value);
QDateTime DaysToDateTime(TDateTime days);
TDateTime DateToDays(const QDate& date);

// "d.M.yyyy" with one- or two-digit day and month; a one- or two-digit year falls in the
// hundred years around the current one. Raises EConvertError for any other text.
TDateTime StrToDateDotted(const QString& text);
// "dd.MM.yyyy" of the date part.
QString DateToStrDotted(TDateTime value);
// "hh:mm:ss" of the time part, 24-hour clock.
QString TimeToStrHMS(TDateTime value);

QString BoolToStr01(bool value);
// True exactly for "1".
bool StrToBool01(const QString& text);

// Value of one hexadecimal digit (either letter case), -1 for any other character.
int HexDigitValue(QChar c);

// Colours and identifiers --------------------------------------------------------------------

// Colour with red in the low byte -> "#RRGGBB" (upper-case digits).
QString ColorToHtmlText(std::int32_t color);
// "#RRGGBB" -> colour (red in the low byte); any text not starting with "#" (or "#" alone)
// gives white, 16777215. Raises EConvertError when fewer than five characters follow the "#"
// or a pair is not hexadecimal; with exactly five, blue is the last single digit.
std::int32_t HtmlTextToColor(const QString& text);

// 36 upper-case hexadecimal characters without braces, in the GUID's field order.
QString GuidToText(const QUuid& guid);

// File names ---------------------------------------------------------------------------------

// Cyrillic letters to Latin letter groups; Latin letters, digits, "_" and "-" stay; the
// characters | \ ? > < : / . * " are dropped; everything else becomes "-".
QString TranslitToLatin(const QString& text);
// Each of " * / : < > ? \ | becomes `replacement`.
QString ReplaceFileNameChars(const QString& text, QChar replacement);
// What the user is told when a value longer than its column holds was cut to it: the field's
// caption, the column's length and what was dropped (its start, when long, so that a message box
// holds it whole). It says nothing of saving: a field is cut as the value is pasted, long before
// it is saved.
QString CutValueText(const QString& caption, const QString& value, int length);

// Zero padding and lists ---------------------------------------------------------------------

// A text of at most `width` bytes (UTF-8) gets "0" in front until it is width + 1 long;
// a longer text comes back unchanged. Stored numbers depend on that extra character.
QString PadLeftZeros(const QString& text, int width);

// Delimited text: an item in `quote` characters is taken whole, a doubled quote inside it
// standing for one. Unless `strict`, blanks and control characters also separate items and
// are skipped around them.
QStringList DelimitedTextToList(const QString& text, QChar delimiter, QChar quote = u'"',
                                bool strict = false);
// The reverse: items holding a delimiter, a quote or (unless `strict`) a blank or control
// character are quoted, inner quotes doubled.
QString ListToDelimitedText(const QStringList& items, QChar delimiter, QChar quote = u'"',
                            bool strict = false);
// Replaces the list's content with the items of `text` split at `delimiter` (not strict).
void SplitToStrings(QChar delimiter, const QString& text, QStringList& list);

// A set of keys looked up with letter case ignored.
class TStringHashList {
public:
    void Add(const QString& key);
    bool Contains(const QString& key) const;
    int Count() const { return m_keys.size(); }

private:
    QSet<QString> m_keys;
};
// Every line of the text as a key.
TStringHashList TextToHashList(const QString& text);

// System -------------------------------------------------------------------------------------

// Login name of the user the program runs as, trimmed.
QString GetWindowsUserName();

} // namespace kv
