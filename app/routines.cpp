/*
 * Converts between texts and values: numbers, dates kept as day counts, colours, identifiers, file
 * names and delimited lists. The largest part reads loosely written numbers: ReadNumberText finds
 * the digits, splits them into groups and marks, checks what stands around them and only then
 * builds a plain text for from_chars. The marks, currency words and refusal texts it goes by come
 * from the table that NumberRules builds once, so editing a row changes how numbers are read.
 * Dates pass through one double, with DateTimeToDays and DaysToDateTime as the two directions. A
 * malformed date raises EConvertError, while ReadNumberText returns a refusal with its rule and
 * reason.
 */
#include "app/routines.h"

#include "app/clock.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include <pwd.h>
#include <unistd.h>

namespace kv {

namespace {

// Covers the codes up to and including the plain space. A no-break space (00A0) is not among them,
// unlike in IsBlankChar, which the number reader uses.
bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= u' ';
}

// Cuts both ends by moving two indexes towards each other. A text of blanks only makes them meet,
// and the result is empty.
QString TrimBlanksAndControls(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && IsBlankOrControl(text[first]))
        ++first;
    while (last > first && IsBlankOrControl(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

// An integer, so that the division and remainder in DaysToDateTime split a millisecond total
// exactly.
constexpr qint64 kMsecsPerDay = 86400000;
// Day 0 of the day count. Days before it are negative, and DateTimeToDays and DaysToDateTime treat
// their time of day specially.
const QDate kDayZero(1899, 12, 30);
// 01.01.0001 and the day after 31.12.9999 as day numbers.
constexpr double kFirstDay = -693593.0;
// An exclusive bound: the whole last day, up to its final millisecond, lies below it.
constexpr double kDayAfterLast = 2958466.0;

} // namespace

// Numbers ------------------------------------------------------------------------------------

QString FloatToStrPoint(double value)
{
    // NaN and the infinities have no digits or exponent to take apart, so they leave before the
    // formatting below.
    if (std::isnan(value))
        return QStringLiteral("Nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("+Inf") : QStringLiteral("-Inf");
    // Negative zero compares equal to 0 as well, so it is written without a sign.
    if (value == 0)
        return QStringLiteral("0");

    // 15 significant digits, rounded once; to_chars never looks at the locale.
    char buffer[64];
    // One digit before the point and 14 after it make the 15. The sign is left out here and put
    // back when the output is assembled, so the first character is certain to be a digit.
    const auto res = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                   std::chars_format::scientific, 14);
    const std::string sci(buffer, res.ptr);
    const auto ePos = sci.find('e');
    // Joins the digits without the point: 123.45 arrives as "1.23450000000000e+02" and gives
    // "123450000000000" with exponent 2.
    std::string digits = sci.substr(0, 1) + sci.substr(2, ePos - 2);
    const int exponent = std::atoi(sci.c_str() + ePos + 1);
    // Trailing zeros carry no value. At least one digit has to stay, since the first one is used
    // unconditionally below.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out = value < 0 ? "-" : "";
    // Very large and very small values keep the exponent form: 1e15 gives "1E15" and 0.000001
    // gives "1E-6", while 0.00001 is still written out as "0.00001".
    if (exponent >= 15 || exponent < -5) {
        out += digits[0];
        if (digits.size() > 1)
            out += '.' + digits.substr(1);
        out += 'E' + std::to_string(exponent);
    } else if (exponent >= 0) {
        // The exponent counts the digits after the first one of the whole part, so the whole part
        // has one digit more than the exponent says.
        const auto intLen = std::size_t(exponent) + 1;
        if (digits.size() <= intLen) {
            // Puts back whole-part zeros that were stripped above: 150 has digits "15" and intLen
            // 3, so one zero is added.
            out += digits + std::string(intLen - digits.size(), '0');
        } else {
            out += digits.substr(0, intLen) + '.' + digits.substr(intLen);
        }
    } else {
        // The zeros between the point and the first digit: 0.0012 has exponent -3 and digits "12",
        // which gives two zeros and "0.0012".
        out += "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
    }
    return QString::fromLatin1(out);
}

// Sets up strict rules and leaves the reading to ReadNumberText. On failure the value is set to 0
// and not left as it was.
bool TryStrToFloatAnySep(const QString& text, double& value)
{
    // Stored point forms: one decimal mark, "," when the text holds one, no grouping, no words.
    TNumberRules fixed;
    fixed.words = false;
    fixed.grouping = false;
    // The mark is chosen from the text itself, so both "12,5" and "12.5" read as 12.5. In
    // "1.234,5" the comma is chosen, and the point is then refused because nothing may group.
    fixed.decimal = text.contains(u',') ? QChar(u',') : QChar(u'.');
    const TNumberReading read = ReadNumberText(text, fixed);
    value = read.kind == TNumberRead::Number ? read.value : 0;
    return read.kind == TNumberRead::Number;
}

// An unreadable text gives 0, the same as a written zero. A caller that has to tell them apart
// needs TryStrToFloatAnySep.
double StrToFloatAnySep(const QString& text)
{
    double value = 0;
    TryStrToFloatAnySep(text, value);
    return value;
}

namespace {

// The switches the examples are read with.
const TNumberRules kFile{};                                                      // a file's cell
// No decimal mark is set here or in kFile, because the desktop's settings say nothing about a
// file's origin. That is what makes "$1,000" ambiguous and refused.
const TNumberRules kPrice{.negative = false};                                    // a price column
const TNumberRules kRate{.negative = false, .percent = true};                    // a VAT rate column
// The group separator is a no-break space, which never equals "," or ".", so a lone mark stays
// decimal: "1.500" typed here is 1.5, as is "1,500".
const TNumberRules kRussian{.decimal = u',', .group = QChar(0x00A0)};            // typed, Russian desktop
const TNumberRules kEnglish{.decimal = u'.', .group = u','};                     // typed, English desktop
const TNumberRules kGerman{.decimal = u',', .group = u'.'};                      // typed, German desktop
const TNumberRules kPointForm{.words = false, .grouping = false, .decimal = u','}; // a stored form
constexpr TNumberRead kNumber = TNumberRead::Number;
constexpr TNumberRead kNone = TNumberRead::None;
constexpr TNumberRead kRefused = TNumberRead::Refused;

// Builds the table behind both the reader and its messages. A row holds the rule id, its wording,
// the marks it covers, the words it covers, the refusal text and examples with the expected
// outcome. Refusal texts with %1 or %2 need the same number of arguments in the Refused call.
// Currency words have to be lower case and without a final ".", since IsCurrencyWord looks them up
// in that shape.
std::vector<TNumberRule> MakeNumberRules()
{
    using R = TNumberRuleId;
    std::vector<TNumberRule> rules = {
        {R::Blanks, "blanks and control characters at both ends are dropped; blanks between digits group them",
         QStringLiteral("\u200B\uFEFF\u2060\u202F\u2009"), {}, {},
         {{"\t 12,5\u00A0\r\n", kFile, kNumber, 12.5}, {"1\u202F250\u2009000", kFile, kNumber, 1250000},
          {"\u200B12\uFEFF", kFile, kNumber, 12}, {"1\u2060250", kFile, kNumber, 1250}}},
        {R::Empty, "nothing but blanks is no number", {}, {}, QStringLiteral("пусто"),
         {{"", kFile, kNone}, {" \t", kFile, kNone}}},
        {R::NoDigit, "a text without a digit is no number", {}, {}, QStringLiteral("нет ни одной цифры"),
         {{"руб.", kFile, kNone}, {"-", kPrice, kNone}}},
        {R::OtherScriptDigit, "digits are 0-9 only", {}, {}, QStringLiteral("цифры другого письма («%1»)"),
         {{"١٢", kFile, kRefused}}},
        {R::NumberSign, "a number sign that is no digit is refused", {}, {}, QStringLiteral("знак «%1» — не цифра"),
         {{"12½", kPrice, kRefused}}},
        {R::Exponent, "an exponent after a digit ends the number", QStringLiteral("eE"), {}, {},
         {{"1,5E3", kFile, kNumber, 1500}, {"1e-3", kFile, kNumber, 0.001}, {"1E20", kPrice, kNumber, 1e20}}},
        {R::ExponentSign, "the exponent holds a sign and digits only", {}, {}, QStringLiteral("в степени знак «%1»"),
         {{"2e1.5", kFile, kRefused}, {"1e-x5", kFile, kRefused}}},
        {R::SignBetweenDigits, "between digits stand only marks and blanks", {}, {},
         QStringLiteral("между цифрами знак «%1»"),
         {{"1/2", kFile, kRefused}, {"12+3", kFile, kRefused}, {"23О0", kPrice, kRefused}, {"12-15", kPrice, kRefused}}},
        {R::BlankBetweenDigits, "a blank between digits only where blanks group them", {}, {},
         QStringLiteral("между цифрами пробел"), {{"1 000", kPointForm, kRefused}}},
        {R::TwoMarksInARow, "a digit between any two marks (a run of blanks is one)", {}, {},
         QStringLiteral("два разделителя подряд"), {{"1,,5", kFile, kRefused}, {"12 ,5", kFile, kRefused}}},
        {R::LeadingMark, "a mark just before the first digit", {}, {}, {},
         {{".5", kFile, kNumber, 0.5}, {",5", kPointForm, kNumber, 0.5}}},
        {R::TrailingMark, "a mark just after the last digit, before a blank or the end", {}, {}, {},
         {{"12.", kFile, kNumber, 12}, {"5. руб", kPrice, kNumber, 5}}},
        {R::MarkBeforeWord, "a trailing mark ends the number only at a blank or the end", {}, {},
         QStringLiteral("после «%1» сразу «%2»"), {{"12.руб", kPrice, kRefused}, {"12..", kFile, kRefused}}},
        {R::ExtraMark, "a leading or trailing mark only where no mark stands between digits", {}, {},
         QStringLiteral("лишний разделитель"), {{".1,5", kFile, kRefused}, {"1,5.", kFile, kRefused}}},
        {R::Minus, "a minus before the digits, blanks between them", QStringLiteral("-\u2212\u2013"), {}, {},
         {{"\u2009-12,5", kFile, kNumber, -12.5}, {"\u22123,25", kFile, kNumber, -3.25},
          {"\u20137", kFile, kNumber, -7}, {"- 7", kFile, kNumber, -7}}},
        {R::Plus, "a plus before the digits", QStringLiteral("+"), {}, {}, {{"+7", kPrice, kNumber, 7}}},
        {R::Negative, "a minus only where the column holds negative values", {}, {},
         QStringLiteral("отрицательное значение, а это поле отрицательным не бывает"),
         {{"-5", kPrice, kRefused}, {"\u22125,00 руб.", kPrice, kRefused}, {"-20%", kRate, kRefused}}},
        {R::Percent, "a percent sign after the number of a column of percents", QStringLiteral("%"), {}, {},
         {{"20%", kRate, kNumber, 20}, {"10 %", kRate, kNumber, 10}}},
        {R::NoWords, "nothing around the number where no word may stand", {}, {},
         QStringLiteral("кроме числа, другие знаки"), {{"12 руб", kPointForm, kRefused}}},
        {R::WordGlued, "a word touching the first digit belongs to the number", {}, {},
         QStringLiteral("слово «%1» вплотную перед числом"), {{"c2", kFile, kRefused}, {"руб.5", kPrice, kRefused}}},
        {R::CurrencySign, "currency signs before or after the number, touching a word or each other", {}, {}, {},
         {{"$15", kPrice, kNumber, 15}, {"15 ₽", kPrice, kNumber, 15}, {"15 руб.₽", kPrice, kNumber, 15}}},
        {R::CurrencyWord, "currency words before or after the number, any letter case, a final \".\" or not", {},
         {QStringLiteral("руб"),  QStringLiteral("рубль"), QStringLiteral("рубля"), QStringLiteral("рублей"),
          QStringLiteral("р"),    QStringLiteral("rub"),   QStringLiteral("rur"),   QStringLiteral("usd"),
          QStringLiteral("eur"),  QStringLiteral("euro"),  QStringLiteral("евро"),  QStringLiteral("долл"),
          QStringLiteral("дол"),  QStringLiteral("у.е"),   QStringLiteral("уе"),    QStringLiteral("грн"),
          QStringLiteral("uah"),  QStringLiteral("тг"),    QStringLiteral("тенге"), QStringLiteral("kzt"),
          QStringLiteral("byn"),  QStringLiteral("cny"),   QStringLiteral("gbp"),   QStringLiteral("юань")},
         {},
         {{"1 250,50 руб.", kPrice, kNumber, 1250.5}, {"USD 99.90", kPrice, kNumber, 99.9},
          {"150руб", kPrice, kNumber, 150}, {"99,90р.", kPrice, kNumber, 99.9}}},
        {R::SignAround, "no other sign around the number", {}, {}, QStringLiteral("%1 знак «%2»"),
         {{"(100)", kPrice, kRefused}, {"~100", kPrice, kRefused}, {"20%", kPrice, kRefused}, {"0,5%", kFile, kRefused}}},
        {R::MixedScripts, "a word of one script", {}, {}, QStringLiteral("в слове «%1» смешаны латинские и русские буквы"),
         {{"15 pуб", kPrice, kRefused}}},
        {R::NotCurrency, "no other word around the number", {}, {}, QStringLiteral("%1 слово «%2», а не денежная единица"),
         {{"10 шт", kFile, kRefused}, {"2О", kFile, kRefused}}},
        {R::DecimalMark, "the decimal mark is \",\" or \".\": the last of them when both occur, the other grouping",
         QStringLiteral(",."), {}, {},
         {{"0,5", kFile, kNumber, 0.5}, {"99.90", kFile, kNumber, 99.9}, {"1,234.56", kFile, kNumber, 1234.56},
          {"1.234,56", kFile, kNumber, 1234.56}, {"1.250.000", kFile, kNumber, 1250000}}},
        {R::TwoKinds, "both marks only where marks group digits", {}, {}, QStringLiteral("два разных разделителя"),
         {{"1.234,5", kPointForm, kRefused}}},
        {R::DecimalNotOne, "one decimal mark", {}, {}, QStringLiteral("разделитель дробной части не один"),
         {{"12,5,1", kPointForm, kRefused}, {"1,000.5.5", kFile, kRefused}}},
        {R::LoneMark, "one mark before exactly three digits groups them when it is the desktop's group separator, "
                      "else it is the decimal mark",
         {}, {}, {},
         {{"1,500", kRussian, kNumber, 1.5}, {"1,500", kEnglish, kNumber, 1500}, {"1.500", kGerman, kNumber, 1500},
          {"1,250", kFile, kNumber, 1.25}}},
        {R::ThousandsOrFraction, "that mark from a file beside a currency reads two ways a thousand times apart", {}, {},
         QStringLiteral("«%1» у денежной суммы читается и как тысячи, и как дробь"),
         {{"$1,000", kPrice, kRefused}, {"1.000 руб.", kPrice, kRefused}}},
        {R::WrongDecimal, "where marks group nothing, a typed decimal mark is the desktop's", {}, {},
         QStringLiteral("разделитель «%1» не тот"), {{"12.5", kPointForm, kRefused}}},
        {R::MarkAfterDecimals, "nothing groups the decimals", {}, {}, QStringLiteral("после дробной части ещё разделитель"),
         {{"1,5 000", kFile, kRefused}}},
        {R::GroupsOfThree, "grouped digits come in threes after a first group of at most three", {}, {},
         QStringLiteral("цифры разбиты не по три"),
         {{"12 15", kPrice, kRefused}, {"12.5.2024", kFile, kRefused}, {"1 5000", kFile, kRefused},
          {"1234 567", kFile, kRefused}}},
        {R::OutOfRange, "a number a double holds", {}, {}, QStringLiteral("число вне пределов"),
         {{"1e999", kFile, kRefused}}},
    };
    return rules;
}

// Short access for the helpers below, which take their characters and texts from the table and
// keep no lists of their own.
const TNumberRule& Rule(TNumberRuleId id)
{
    return NumberRule(id);
}

// The wide notion of a blank used for numbers: whatever Unicode counts as space plus the
// characters in the Blanks row.
bool IsBlankChar(QChar c)
{
    // isSpace covers the no-break spaces; the zero-width ones are format characters.
    return c.isSpace() || Rule(TNumberRuleId::Blanks).marks.contains(c);
}

// Accepts the typographic minus and the dash in the table beside the plain hyphen. The reader
// writes a plain "-" for from_chars whichever of them was found.
bool IsMinusChar(QChar c)
{
    return Rule(TNumberRuleId::Minus).marks.contains(c);
}

bool IsPlusChar(QChar c)
{
    return Rule(TNumberRuleId::Plus).marks.contains(c);
}

// Tells only that the character can be a decimal or grouping mark. Which of the two it is depends
// on the whole number and is settled late in ReadNumberText.
bool IsMark(QChar c)
{
    return Rule(TNumberRuleId::DecimalMark).marks.contains(c);
}

bool IsExponentChar(QChar c)
{
    return Rule(TNumberRuleId::Exponent).marks.contains(c);
}

// Together with IsCyrillicLetter this exposes words that mix look-alike letters, such as a Latin
// "p" in front of Cyrillic "уб".
bool IsLatinLetter(QChar c)
{
    return c.isLetter() && c.script() == QChar::Script_Latin;
}

bool IsCyrillicLetter(QChar c)
{
    return c.isLetter() && c.script() == QChar::Script_Cyrillic;
}

// Currency words as price lists write them next to a number, lower case, without a final ".".
bool IsCurrencyWord(const QString& word)
{
    // Lower case first, then one final point goes: "РУБ." becomes "руб", and "у.е." becomes "у.е",
    // which is how the table spells it.
    QString w = word.toLower();
    if (w.endsWith(u'.'))
        w.chop(1);
    return Rule(TNumberRuleId::CurrencyWord).words.contains(w);
}

// The reading that `id` refuses (or finds no number in), its words filled in with `args`.
template <class... Args> TNumberReading Refused(TNumberRuleId id, const Args&... args)
{
    // The two rules about missing digits give None, the others Refused, so a caller can tell an
    // empty cell from a faulty one.
    TNumberReading read;
    read.kind = id == TNumberRuleId::Empty || id == TNumberRuleId::NoDigit ? TNumberRead::None : TNumberRead::Refused;
    read.rule = id;
    read.reason = Rule(id).reason;
    // All arguments go into one arg call, so a "%2" that happens to stand in the user's text is
    // not taken for a placeholder.
    if constexpr (sizeof...(Args) > 0)
        read.reason = read.reason.arg(QString(args)...);
    return read;
}

// Fills the first placeholder of the messages that say on which side of the number something
// stands.
QString Place(bool before)
{
    return before ? QStringLiteral("перед числом") : QStringLiteral("после числа");
}

// What stands before or after the number: currency signs and words only; the rule refusing it
// when not (Count: none).
TNumberReading CurrencyPartFault(const QString& part, bool before, bool& currency)
{
    // The list starts with one empty token so that back() is valid from the first character on. A
    // blank opens a new token only after a filled one, so runs of blanks add nothing.
    QStringList tokens{QString()};
    for (const QChar c : part) {
        if (!IsBlankChar(c))
            tokens.back() += c;
        else if (!tokens.back().isEmpty())
            tokens << QString();
    }
    // Each token is a copy that is worn down: signs come off both ends first, and what is left has
    // to be a currency word. "руб.₽" loses the sign and then passes as "руб.".
    for (QString token : tokens) {
        // Signs may touch a word or each other: "$", "₽", "руб.₽".
        while (!token.isEmpty() && token.front().category() == QChar::Symbol_Currency) {
            // Reported to the caller even when no word follows, because a sign alone is enough to
            // make a lone mark ambiguous.
            currency = true;
            token.remove(0, 1);
        }
        while (!token.isEmpty() && token.back().category() == QChar::Symbol_Currency) {
            currency = true;
            token.chop(1);
        }
        if (token.isEmpty())
            continue;
        // The checks go from the plainest fault to the most general, so the message names the
        // closest cause: a foreign sign first, then mixed scripts, then an unknown word.
        bool latin = false, cyrillic = false;
        for (const QChar c : token) {
            latin = latin || IsLatinLetter(c);
            cyrillic = cyrillic || IsCyrillicLetter(c);
            if (!c.isLetter() && c != u'.')
                return Refused(TNumberRuleId::SignAround, Place(before), c);
        }
        if (latin && cyrillic)
            return Refused(TNumberRuleId::MixedScripts, token);
        if (!IsCurrencyWord(token))
            return Refused(TNumberRuleId::NotCurrency, Place(before), token);
        currency = true;
    }
    // An untouched reading means no fault. The callers recognise it by kind None, so a rule that
    // Refused turns into None must not be returned from this function.
    return {};
}

} // namespace

// The table is built on the first call and then kept, so references to its rows stay valid for the
// rest of the run. MakeNumberRules must not call this function, as that would enter the
// initialisation again.
const std::vector<TNumberRule>& NumberRules()
{
    static const std::vector<TNumberRule> rules = MakeNumberRules();
    return rules;
}

// The rules are the rows of NumberRules(), each named where the reader goes by it.
TNumberReading ReadNumberText(const QString& text, const TNumberRules& rules)
{
    using R = TNumberRuleId;
    // Trims control characters as well as blanks, so tabs and line ends from a cell do not count
    // as something standing around the number.
    qsizetype from = 0, to = text.size();
    while (from < to && (IsBlankChar(text[from]) || text[from].unicode() < u' '))
        ++from;
    while (to > from && (IsBlankChar(text[to - 1]) || text[to - 1].unicode() < u' '))
        --to;
    const QString t = text.mid(from, to - from);
    // Finds the first and last digit of the whole text. All that lies between them must belong to
    // one number, so "12-15" is later refused instead of being read as 12.
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (IsAsciiDigit(c)) {
            if (first < 0)
                first = i;
            last = i;
        } else if (c.isDigit()) {
            // A digit of another script is refused wherever it stands, since skipping it would
            // silently change the value.
            return Refused(R::OtherScriptDigit, c);
        } else if (c.isNumber()) {
            // This catches fractions and raised digits, also inside a unit: "5 м²" is refused here
            // because of its last character.
            return Refused(R::NumberSign, c);
        }
    }
    if (first < 0)
        return Refused(t.isEmpty() ? R::Empty : R::NoDigit);
    // The exponent ends the number: "1,5E-3". Its letter stands before the last digit, so digits
    // follow it.
    qsizetype mantissaEnd = last + 1;
    // Collects the exponent in the plain form from_chars takes, such as "e-3". It stays empty when
    // there is none, and later steps test for that.
    std::string exponent;
    // The search ends at the last digit, so the "e" in "15eur" is left for the currency check. The
    // letter must directly follow a digit, which keeps "15 EUR 7" out as well.
    for (qsizetype i = first; i <= last; ++i) {
        if (IsExponentChar(t[i]) && i > first && IsAsciiDigit(t[i - 1])) {
            qsizetype j = i + 1;
            exponent = "e";
            if (j <= last && (IsPlusChar(t[j]) || IsMinusChar(t[j]))) {
                // Only a minus is written, always as "-". A plus adds nothing to the value and is
                // dropped.
                if (IsMinusChar(t[j]))
                    exponent += '-';
                ++j;
            }
            for (; j <= last; ++j) {
                if (!IsAsciiDigit(t[j]))
                    return Refused(R::ExponentSign, t[j]);
                exponent += char(t[j].unicode());
            }
            // For "1,5E3" the mantissa ends at index 3 and the exponent is "e3", so the grouping
            // checks below see only "1,5".
            mantissaEnd = i;
            break;
        }
    }
    // The mantissa: groups of digits between marks.
    QStringList groups{QString()};
    // marks[k] stands between groups[k] and groups[k + 1], so there is one group more than marks.
    // "1 250,50" gives the groups "1", "250", "50" and the marks " ,".
    QString marks; // one character per mark: ' ', ',' or '.'
    for (qsizetype i = first; i < mantissaEnd; ++i) {
        const QChar c = t[i];
        if (IsAsciiDigit(c)) {
            groups.back() += c;
            continue;
        }
        const bool blank = IsBlankChar(c);
        // Refuses look-alike letters too: in "23О0" a Cyrillic letter sits between digits, and
        // guessing a zero would invent a price.
        if (!blank && !IsMark(c))
            return Refused(R::SignBetweenDigits, c);
        if (blank && !rules.grouping)
            return Refused(R::BlankBetweenDigits);
        // An empty last group means that no digit came since the previous mark. Only a further
        // blank after a blank is let through. In "12 ,5" the comma meets the empty group and is
        // refused.
        if (groups.back().isEmpty()) {
            if (blank && marks.endsWith(u' '))
                continue; // a run of blanks is one
            return Refused(R::TwoMarksInARow);
        }
        marks += blank ? QChar(u' ') : c;
        groups << QString();
    }
    // A mark just before the first digit («.5») or just after the last («12.»).
    qsizetype begin = first;
    // The mark is moved into the number by shifting begin, otherwise it would end up in the prefix
    // and be judged as a foreign sign or word.
    bool leadingMark = false;
    if (begin > 0 && IsMark(t[begin - 1])) {
        leadingMark = true;
        --begin;
    }
    // Starts after the last digit, so an exponent lies inside the number. A mark after an exponent
    // is not taken as part of the number and stays in the suffix.
    qsizetype end = last + 1;
    bool trailingMark = false;
    if (exponent.empty() && end < t.size() && IsMark(t[end])) {
        trailingMark = true;
        ++end;
        // «12.руб», «12..»: a mark ends the number only at a blank or the end
        if (end < t.size() && !IsBlankChar(t[end]))
            return Refused(R::MarkBeforeWord, t.mid(first, end - first), t[end]);
    }
    // With another mark inside, a mark at the edge leaves unclear which one is decimal, as in
    // ".1,5".
    if ((leadingMark || trailingMark) && !marks.isEmpty())
        return Refused(R::ExtraMark);
    // The sign, then what stands around.
    qsizetype signAt = begin - 1;
    while (signAt >= 0 && IsBlankChar(t[signAt]))
        --signAt;
    // Blanks between sign and number were skipped only to look for the sign. When there is none,
    // begin keeps its place and the prefix keeps its blanks, which the check for a glued word
    // relies on.
    bool negative = false;
    if (signAt >= 0 && (IsMinusChar(t[signAt]) || IsPlusChar(t[signAt]))) {
        // The condition above allows just a plus or a minus, so whatever is no plus is a minus.
        negative = !IsPlusChar(t[signAt]);
        begin = signAt;
    }
    // The prefix ends before the sign or leading mark, if there is one. For "руб.5" the point was
    // taken as a leading mark, so the prefix is "руб" and counts as glued to the number.
    const QString prefix = t.left(begin);
    QString suffix = t.mid(end);
    // Only a lone percent sign is cleared, with or without a blank before it. Anything beside it
    // stays in the suffix and is checked like other text.
    if (rules.percent && suffix.trimmed() == Rule(R::Percent).marks)
        suffix.clear();
    // Set by either side of the number and read again below, where a lone mark beside a currency
    // is refused. The surroundings therefore have to be checked before the marks are weighed.
    bool currency = false;
    if (!prefix.isEmpty() || !suffix.isEmpty()) {
        if (!rules.words)
            return Refused(R::NoWords);
        // A word glued to the front belongs to the number («c2», «руб5»).
        if (!prefix.isEmpty() && prefix.back().isLetter())
            return Refused(R::WordGlued, prefix.section(u' ', -1));
        // A letter glued to the end that is no currency word reads as a digit or unit («2О», «5шт»).
        if (TNumberReading fault = CurrencyPartFault(prefix, true, currency); fault.kind != TNumberRead::None)
            return fault;
        // Here a letter may touch the number, so "150руб" passes, while "5шт" is refused as a word
        // that is no currency.
        if (TNumberReading fault = CurrencyPartFault(suffix, false, currency); fault.kind != TNumberRead::None)
            return fault;
    }
    // Comes after the surroundings, so a text with both faults is refused for what stands around
    // it.
    if (negative && !rules.negative)
        return Refused(R::Negative);

    // The decimal mark: the last of "," and "." when both occur (the other kind groups digits),
    // else one that occurs once; one kind occurring more than once groups digits.
    const QString decimalMarks = Rule(R::DecimalMark).marks;
    // kinds is how many of "," and "." occur, count is how often they occur together. "1.234,56"
    // gives 2 and 2, "1.250.000" gives 1 and 2, and "1 250,5" gives 1 and 1, since blanks are not
    // counted.
    qsizetype kinds = 0, count = 0;
    for (const QChar mark : decimalMarks) {
        kinds += marks.contains(mark) ? 1 : 0;
        count += marks.count(mark);
    }
    // Gives the index in marks of the rightmost comma or point. It is called only where at least
    // one of them is known to occur.
    const auto lastMark = [&] {
        qsizetype at = -1;
        for (const QChar mark : decimalMarks)
            at = std::max(at, marks.lastIndexOf(mark));
        return at;
    };
    // An index into marks, where -1 stands for a whole number whose marks only group digits.
    qsizetype decimal = -1;
    if (kinds > 1) {
        if (!rules.grouping)
            return Refused(R::TwoKinds);
        decimal = lastMark();
        // The decimal mark may not occur a second time: in "1,000.5.5" the last mark is a point,
        // and there are two points.
        if (marks.count(marks[decimal]) != 1)
            return Refused(R::DecimalNotOne);
    } else if (count == 1) {
        decimal = lastMark();
        const QChar only = marks[decimal];
        // One mark before exactly three digits: a decimal mark or grouping.
        const QString& before = groups[decimal];
        // Grouping is possible only with three digits after the mark, one to three before it, no
        // leading zero, no exponent and no later mark. So "0,500" and "1234,500" are decimal at
        // once, while "1,500" needs a closer look.
        const bool looksGrouped = rules.grouping && decimal == marks.size() - 1 && groups[decimal + 1].size() == 3
                                  && exponent.empty() && before.size() <= 3 && !before.startsWith(u'0');
        if (looksGrouped) {
            // With a known desktop the mark groups only if it is that desktop's group separator:
            // "1,500" is 1500 on the English one. Any other lone mark stays decimal, even if it is
            // not the desktop's own.
            if (!rules.decimal.isNull()) {
                if (only != rules.decimal && only == rules.group)
                    decimal = -1; // LoneMark
            } else if (currency) {
                // Without desktop settings "1.000 руб." could be one or a thousand, so it is
                // handed back to the user. Without a currency the mark stays decimal, and "1,250"
                // is 1.25.
                return Refused(R::ThousandsOrFraction, t.mid(first, last - first + 1));
            }
        }
    } else if (count > 1) {
        // With grouping allowed, decimal stays -1 and the repeated marks go on to the check for
        // groups of three.
        if (!rules.grouping)
            return Refused(R::DecimalNotOne);
    }
    // Applies only where grouping is off. With grouping on, a mark other than the desktop's was
    // already accepted as decimal above.
    if (decimal >= 0 && !rules.decimal.isNull() && !rules.grouping && marks[decimal] != rules.decimal)
        return Refused(R::WrongDecimal, marks[decimal]);
    // The decimal mark has to be the last one, or digits behind a later mark would be added to the
    // fraction: "1,5 000" is not 1.5000.
    if (decimal >= 0 && decimal != marks.size() - 1)
        return Refused(R::MarkAfterDecimals);
    // Grouped digits come in threes after the first group: «1 250 000», never «12 15».
    const qsizetype grouped = decimal >= 0 ? decimal : marks.size();
    // A whole part without grouping marks may have any length: in "1234,5" grouped is 0 and
    // neither check applies.
    if (grouped > 0 && groups[0].size() > 3)
        return Refused(R::GroupsOfThree);
    for (qsizetype g = 1; g <= grouped; ++g)
        if (groups[g].size() != 3)
            return Refused(R::GroupsOfThree);

    // Rebuilds the number in the one form from_chars accepts, without grouping and with "." as
    // decimal mark: "1 250,50" becomes "1250.50".
    std::string normal = negative ? "-" : "";
    if (leadingMark)
        normal += "0.";
    for (qsizetype g = 0; g < groups.size(); ++g) {
        // The second condition matters for whole numbers: with decimal at -1 the first one alone
        // would put a point before group 0.
        if (g == decimal + 1 && decimal >= 0)
            normal += '.';
        normal += groups[g].toStdString();
    }
    normal += exponent;
    double result = 0;
    // from_chars ignores the locale, so the result does not depend on the desktop. The whole text
    // has to be consumed, otherwise a partly read number would pass as complete.
    const auto res = std::from_chars(normal.data(), normal.data() + normal.size(), result);
    if (res.ec != std::errc() || res.ptr != normal.data() + normal.size() || !std::isfinite(result))
        return Refused(R::OutOfRange);
    TNumberReading read;
    read.kind = TNumberRead::Number;
    read.value = result;
    return read;
}

// Reads with the default rules, which take no decimal mark from the desktop. The value is 0 when
// the text is refused or holds no number, and the reason is lost here.
bool ParseLooseNumber(const QString& text, double& value)
{
    const TNumberReading read = ReadNumberText(text);
    value = read.kind == TNumberRead::Number ? read.value : 0;
    return read.kind == TNumberRead::Number;
}

// Dates and times ----------------------------------------------------------------------------

TDateTime DateToDays(const QDate& date)
{
    // Whole days from the zero day, negative for earlier dates: 29.12.1899 gives -1 and 31.12.1899
    // gives 1.
    return double(kDayZero.daysTo(date));
}

TDateTime DateTimeToDays(const QDateTime& value)
{
    const double day = DateToDays(value.date());
    // The time of day as a fraction of a day, so 06:00 is 0.25. It is always positive, and the
    // sign is applied below.
    const double time = double(value.time().msecsSinceStartOfDay()) / kMsecsPerDay;
    // Days before the zero day keep a positive time of day: -1.25 is 29.12.1899 06:00.
    return day < 0 ? day - time : day + time;
}

QDateTime DaysToDateTime(TDateTime days)
{
    // The lower bound reaches one day further because times on the first day lie below its number:
    // 18:00 on 01.01.0001 is -693593.75. The check also keeps NaN and huge values away from the
    // conversion to an integer.
    if (!std::isfinite(days) || days < kFirstDay - 1 || days >= kDayAfterLast)
        throw EConvertError(QStringLiteral("Недопустимое значение даты: %1")
                                .arg(FloatToStrPoint(days)).toStdString());
    // Rounded to whole milliseconds before it is split, so a value just short of midnight carries
    // over into the next day and does not give a time of 24 hours.
    const auto total = static_cast<qint64>(std::llround(days * double(kMsecsPerDay)));
    // Division truncates towards zero, which fits negative days: -1.25 is -108000000 ms, so the
    // day is -1 and the remainder without its sign is 21600000 ms, or 06:00.
    const qint64 day = total / kMsecsPerDay;
    const qint64 msecs = (total < 0 ? -total : total) % kMsecsPerDay;
    return QDateTime(kDayZero.addDays(day), QTime::fromMSecsSinceStartOfDay(int(msecs)));
}

TDateTime StrToDateDotted(const QString& text)
{
    // Builds the error from the text as it was passed in, before trimming, so the user sees what
    // was typed.
    const auto fail = [&text]() -> EConvertError {
        return EConvertError(QStringLiteral("«%1» не является правильной датой")
                                 .arg(text).toStdString());
    };
    const QStringList parts = TrimBlanksAndControls(text).split(u'.');
    if (parts.size() != 3)
        throw fail();
    // Day and month have up to two digits and the year up to four, so the numbers cannot overflow
    // while they are built up. An empty part is refused, so "1..2000" is no date.
    const int maxLen[3] = {2, 2, 4};
    int numbers[3] = {};
    for (int i = 0; i < 3; ++i) {
        const QString& part = parts[i];
        if (part.isEmpty() || part.size() > maxLen[i])
            throw fail();
        for (QChar c : part) {
            if (!IsAsciiDigit(c))
                throw fail();
            numbers[i] = numbers[i] * 10 + (c.unicode() - u'0');
        }
    }
    int year = numbers[2];
    // Only years of one or two digits are completed. Three or four digits are taken as written.
    if (parts[2].size() <= 2) {
        // A short year falls in the hundred years starting fifty years back.
        const int threshold = Now().date().year() - 50;
        // Puts the year into the century of the threshold and moves it on by a hundred when it
        // falls below. In 2030 the threshold is 1980: "80" gives 1980, and "79" gives first 1979
        // and then 2079.
        year += threshold / 100 * 100;
        if (year < threshold)
            year += 100;
    }
    // Only the calendar can reject days such as 31.02, since the digit checks above look at the
    // length alone.
    const QDate date(year, numbers[1], numbers[0]);
    if (!date.isValid())
        throw fail();
    return DateToDays(date);
}

// Any time of day in the value is ignored. Values outside the calendar raise EConvertError in
// DaysToDateTime.
QString DateToStrDotted(TDateTime value)
{
    return DaysToDateTime(value).date().toString(QStringLiteral("dd.MM.yyyy"));
}

// Milliseconds are cut off, not rounded. The day does not show, so -1.25 and 0.25 both give
// 06:00:00.
QString TimeToStrHMS(TDateTime value)
{
    return DaysToDateTime(value).time().toString(QStringLiteral("HH:mm:ss"));
}

QString BoolToStr01(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Only the exact text "1" is true. "01", " 1" and an empty text are all false, without an error.
bool StrToBool01(const QString& text)
{
    return text == u"1";
}

// Gives 0 to 15, or -1 for any other character, so a caller has to test the sign before using the
// result.
int HexDigitValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// Colours and identifiers --------------------------------------------------------------------

QString ColorToHtmlText(std::int32_t color)
{
    // The lowest byte is red, then green, then blue, the reverse of the order in the text:
    // 0x0080FF gives "#FF8000". The highest byte is ignored.
    const auto c = std::uint32_t(color);
    return QStringLiteral("#%1%2%3")
        .arg(c & 0xFF, 2, 16, QChar(u'0'))
        .arg((c >> 8) & 0xFF, 2, 16, QChar(u'0'))
        .arg((c >> 16) & 0xFF, 2, 16, QChar(u'0'))
        .toUpper();
}

std::int32_t HtmlTextToColor(const QString& text)
{
    // A text without "#", or with nothing after it, counts as white and raises no error. Errors
    // are kept for texts that start like a colour.
    if (text.size() <= 1 || text[0] != u'#')
        return 0xFFFFFF;
    const QString digits = text.mid(1);
    // Five digits are enough, and the last pair then has a single digit: in "#12345" blue is 5.
    if (digits.size() < 5)
        throw EConvertError(QStringLiteral("«%1» не является цветом").arg(text).toStdString());
    std::int32_t result = 0;
    for (int i = 0; i < 3; ++i) {
        const QString pair = digits.mid(i * 2, 2);
        int value = 0;
        for (QChar c : pair) {
            const int d = HexDigitValue(c);
            if (d < 0)
                throw EConvertError(
                    QStringLiteral("«%1» не является цветом").arg(text).toStdString());
            value = value * 16 + d;
        }
        // The first pair goes into the lowest byte, which turns the order round again as in
        // ColorToHtmlText.
        result |= value << (8 * i);
    }
    return result;
}

// Writes the parts in groups of 8, 4, 4, 4 and 12 digits in upper case, without braces. Each field
// is padded to its full width, so leading zeros are kept.
QString GuidToText(const QUuid& guid)
{
    QString out = QStringLiteral("%1-%2-%3-")
                      .arg(guid.data1, 8, 16, QChar(u'0'))
                      .arg(guid.data2, 4, 16, QChar(u'0'))
                      .arg(guid.data3, 4, 16, QChar(u'0'));
    for (int i = 0; i < 8; ++i) {
        // The first two bytes of data4 form the fourth group, and the other six form the last one.
        if (i == 2)
            out += u'-';
        out += QStringLiteral("%1").arg(guid.data4[i], 2, 16, QChar(u'0'));
    }
    return out.toUpper();
}

// File names ---------------------------------------------------------------------------------

namespace {

// Latin replacement of one Cyrillic letter, or nullptr when the character is no such letter.
const char* CyrillicToLatin(char32_t c)
{
    static const char* const lower[32] = {
        "a", "b", "v", "g", "d", "e", "zh", "z", "i", "i", "k", "l", "m", "n", "o", "p",
        "r", "s", "t", "y", "f", "h", "ts", "ch", "sh", "sh", "", "i", "", "e", "yu", "ya"};
    static const char* const upper[32] = {
        "A", "B", "V", "G", "D", "E", "ZH", "Z", "I", "I", "K", "L", "M", "N", "O", "P",
        "R", "S", "T", "Y", "F", "H", "TS", "CH", "SH", "SH", "", "I", "", "E", "YU", "YA"};
    // The letters from "а" to "я" have consecutive codes, so the distance from "а" is the index
    // into the table. "ё" lies outside that run and needs its own test.
    if (c >= U'а' && c <= U'я')
        return lower[c - U'а'];
    if (c >= U'А' && c <= U'Я')
        return upper[c - U'А'];
    // An empty text is not the same as nullptr: it drops the letter, while nullptr passes the
    // character on to the other rules of TranslitToLatin.
    if (c == U'ё' || c == U'Ё')
        return "";
    return nullptr;
}

} // namespace

QString TranslitToLatin(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Goes by whole code points, so a character made of two UTF-16 units gives one "-" and not
    // two.
    for (char32_t c : text.toUcs4()) {
        if (const char* latin = CyrillicToLatin(c)) {
            out += QLatin1String(latin);
        } else if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
                   (c >= U'0' && c <= U'9') || c == U'_' || c == U'-') {
            out += QChar(char16_t(c));
        } else if (c == U'|' || c == U'\\' || c == U'?' || c == U'>' || c == U'<' ||
                   c == U':' || c == U'/' || c == U'.' || c == U'*' || c == U'"') {
            // dropped
        } else {
            // Blanks and any other signs become a dash, so words stay apart: "Счёт 5" gives
            // "Scht-5".
            out += u'-';
        }
    }
    return out;
}

// Replaces one character by one, so the length stays the same. Letters of any script are kept,
// unlike in TranslitToLatin.
QString ReplaceFileNameChars(const QString& text, QChar replacement)
{
    static const QString forbidden = QStringLiteral("\"*/:<>?\\|");
    QString out = text;
    for (QChar& c : out) {
        if (forbidden.contains(c))
            c = replacement;
    }
    return out;
}

QString CutValueText(const QString& caption, const QString& value, int length)
{
    constexpr int kShown = 30;
    // What lies beyond the allowed length. At most 30 characters of it are shown, with an ellipsis
    // if there is more, to keep the message short.
    QString dropped = value.mid(length);
    if (dropped.size() > kShown)
        dropped = dropped.left(kShown) + QChar(u'…');
    return QStringLiteral("%1 длиннее %2 знаков, лишнее отброшено: «%3»").arg(caption).arg(length).arg(dropped);
}

// Zero padding and lists ---------------------------------------------------------------------

QString PadLeftZeros(const QString& text, int width)
{
    const qsizetype length = text.toUtf8().size();
    if (length > width)
        return text;
    return QString(width - length + 1, u'0') + text;
}

// Splits a text into items, reading quoted items with doubled quotes as one quote. When strict is
// off, blanks and control characters separate items too, so "a b,c" gives three items. An empty
// text gives an empty list.
QStringList DelimitedTextToList(const QString& text, QChar delimiter, QChar quote, bool strict)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        if (!strict) {
            while (i < n && IsBlankOrControl(text[i]))
                ++i;
        }
    };
    bool first = true;
    while (i < n) {
        // One delimiter is skipped before each item but the first. A leading delimiter therefore
        // yields an empty first item, and "a,,b" yields an empty one in the middle.
        if (!first && text[i] == delimiter)
            ++i;
        skipBlanks();
        if (i >= n) {
            // A delimiter at the very end still closes an empty item.
            if (!first)
                items.append(QString());
            break;
        }
        QString item;
        if (text[i] == quote) {
            ++i;
            while (i < n) {
                if (text[i] == quote) {
                    // Two quotes in a row stand for one quote inside the item, and a single one
                    // closes it. A text that ends without a closing quote gives what was read so
                    // far.
                    if (i + 1 < n && text[i + 1] == quote) {
                        item += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            const qsizetype start = i;
            // When strict is on, only the delimiter ends an unquoted item, so blanks inside it and
            // at its ends are kept.
            while (i < n && text[i] != delimiter && (strict || !IsBlankOrControl(text[i])))
                ++i;
            item = text.mid(start, i - start);
        }
        items.append(item);
        skipBlanks();
        first = false;
    }
    return items;
}

// Writes a list so that DelimitedTextToList with the same delimiter, quote and strict setting can
// take it apart again.
QString ListToDelimitedText(const QStringList& items, QChar delimiter, QChar quote, bool strict)
{
    QString out;
    for (qsizetype k = 0; k < items.size(); ++k) {
        const QString& item = items[k];
        if (k > 0)
            out += delimiter;
        // An empty item is written as two quotes. Otherwise a list with one empty item would give
        // an empty text, which reads back as no items.
        bool quoted = item.isEmpty();
        for (QChar c : item) {
            if (c == delimiter || c == quote || (!strict && IsBlankOrControl(c))) {
                quoted = true;
                break;
            }
        }
        if (!quoted) {
            out += item;
            continue;
        }
        QString doubled = item;
        // Quotes inside the item are doubled before the outer ones are added, so a"b is written as
        // "a""b".
        doubled.replace(quote, QString(2, quote));
        out += quote + doubled + quote;
    }
    return out;
}

// The previous contents of the list are replaced, not added to.
void SplitToStrings(QChar delimiter, const QString& text, QStringList& list)
{
    list = DelimitedTextToList(text, delimiter);
}

// Keys are stored case-folded and Contains folds its argument in the same way. Both must change
// together, or entries would no longer be found.
void TStringHashList::Add(const QString& key)
{
    m_keys.insert(key.toCaseFolded());
}

bool TStringHashList::Contains(const QString& key) const
{
    return m_keys.contains(key.toCaseFolded());
}

// Makes one key of each line, without trimming. An empty line in the middle adds an empty key,
// while a line break at the very end adds none.
TStringHashList TextToHashList(const QString& text)
{
    TStringHashList list;
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        list.Add(text.mid(start, end - start));
        // Steps over the second half of a CR LF pair, which would otherwise count as an empty
        // line.
        if (end < n && text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n')
            ++end;
        start = end + 1;
    }
    return list;
}

// System -------------------------------------------------------------------------------------

QString GetWindowsUserName()
{
    QString name;
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    // Looks up the effective user, which can differ from the one who logged in. A return of 0 with
    // no entry found is possible, so both are tested. The name is copied into the QString, as it
    // points into the local buffer.
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
        name = QString::fromLocal8Bit(found->pw_name);
    // The environment is asked only when the account lookup gave no name. The result is empty when
    // USER is not set either.
    if (name.isEmpty())
        name = qEnvironmentVariable("USER");
    return TrimBlanksAndControls(name);
}

} // namespace kv
