/*
 * Converts between numbers and text, in a general form or by a pattern of placeholders. For a
 * pattern, FormatFloatPattern picks the section that fits the sign, AnalyseSection counts its
 * placeholders, and FormatSection rounds the digits and writes them into the section. Both of the
 * latter go through WalkSection, so they agree on what is a placeholder and what is literal text.
 * Rounding works on decimal digits instead of the binary value. Sections are views into the
 * caller's pattern and are not kept after the call.
 */
#include "grid/templatenumbers.h"

#include "app/routines.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kv {

namespace {

// The space and the control characters below it. Without the cast, bytes from 128 up could be
// negative and pass for blanks, and trimming would eat into UTF-8 letters.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The significant decimal digits of |value|, at most 15 and without trailing zeros, and the
// exponent e with |value| = 0.digits * 10^e. Zero gives no digits.
struct TDecimalDigits {
    std::string Digits;
    int Exponent = 0;
};

// 1234.5 is written as 1.23450000000000e+03 and gives the digits "12345" with exponent 4. An
// infinity or NaN gives no digits, just like zero, so callers have to sort those out beforehand.
TDecimalDigits DecimalDigits(double value)
{
    TDecimalDigits result;
    value = std::fabs(value);
    if (value == 0 || !std::isfinite(value))
        return result;
    char buffer[40];
    // d.dddddddddddddde[+-]xx; to_chars, as snprintf would write the process locale's mark.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    std::string_view text(buffer, size_t(written.ptr - buffer));
    const auto ePos = text.find('e');
    result.Digits.push_back(text[0]);
    result.Digits.append(text.substr(2, ePos - 2));
    int exponent = 0;
    // from_chars accepts a minus but no plus, so the plus is stepped over.
    std::from_chars(text.data() + ePos + (text[ePos + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    // One more than the written exponent, because the point moves from behind the first digit to
    // before it.
    result.Exponent = exponent + 1;
    while (!result.Digits.empty() && result.Digits.back() == '0')
        result.Digits.pop_back();
    return result;
}

// Rounds the digits (half away from zero) so that at most `keep` of them remain.
void RoundDigits(TDecimalDigits& d, int keep)
{
    if (keep >= static_cast<int>(d.Digits.size()))
        return;
    // Here the value is below a tenth of the last kept place and cannot round up to it: 0.0004 at
    // two decimals has exponent -3, so keep is -1.
    if (keep < 0) {
        d.Digits.clear();
        d.Exponent = 0;
        return;
    }
    const bool up = d.Digits[keep] >= '5';
    d.Digits.resize(keep);
    // Carries through nines. For 9.95 with two digits kept, "99" turns into "00", a 1 goes in
    // front and the exponent rises from 1 to 2, giving 10. With keep = 0 the same path turns 0.006
    // at two decimals into 0.01.
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.Digits[i] == '9') {
            d.Digits[i] = '0';
            --i;
        }
        if (i >= 0) {
            ++d.Digits[i];
        } else {
            d.Digits.insert(d.Digits.begin(), '1');
            ++d.Exponent;
        }
    }
    while (!d.Digits.empty() && d.Digits.back() == '0')
        d.Digits.pop_back();
    // Keeps the rule that zero is no digits with exponent 0.
    if (d.Digits.empty())
        d.Exponent = 0;
}

// One section of a number pattern, taken apart.
struct TPatternSection {
    // A view into the pattern; the pattern has to outlive the section.
    std::string_view Text;
    int IntPlaceholders = 0;
    int MinInt = 0;         // placeholders from the first "0" up to the decimal point
    int FracPlaceholders = 0;
    int MinFrac = 0;        // up to and including the last "0" after the point
    bool Thousands = false;
    bool Scientific = false;
    int ExpDigits = 0;
};

// Calls visit(kind, position, length) for each element of a section: 'q' quoted literal
// (position/length of its content), 'l' plain literal character, '0'/'#' placeholders,
// '.' decimal point, ',' thousands flag, 'E' exponent mark (length covers "E+" and its zeros).
template <typename Visit>
void WalkSection(std::string_view s, Visit visit)
{
    // These flags turn later marks into literals: a second point, and any placeholder, point or
    // comma behind the exponent mark. An "E" without a sign after it is a literal as well.
    bool pointSeen = false;
    bool expSeen = false;
    for (size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '"' || c == '\'') {
            const size_t end = s.find(c, i + 1);
            // A quote that is never closed runs to the end of the section.
            const size_t stop = end == std::string_view::npos ? s.size() : end;
            visit('q', i + 1, stop - i - 1);
            i = stop == s.size() ? stop : stop + 1;
        } else if ((c == '0' || c == '#') && !expSeen) {
            visit(c, i, 1);
            ++i;
        } else if (c == '.' && !pointSeen && !expSeen) {
            pointSeen = true;
            visit('.', i, 1);
            ++i;
        } else if (c == ',' && !expSeen) {
            visit(',', i, 1);
            ++i;
        } else if ((c == 'E' || c == 'e') && !expSeen && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
            expSeen = true;
            size_t j = i + 2;
            while (j < s.size() && s[j] == '0')
                ++j;
            visit('E', i, j - i);
            i = j;
        } else {
            visit('l', i, 1);
            ++i;
        }
    }
}

// For "#,##0.0#" this finds four integer placeholders with MinInt 1, two decimal ones with MinFrac
// 1, and Thousands set.
TPatternSection AnalyseSection(std::string_view s)
{
    TPatternSection section;
    section.Text = s;
    bool afterPoint = false;
    // Stays -1 when there is no "0" before the point. MinInt is then 0, and 0.5 under "#.0" is
    // written without a leading zero.
    int firstZeroInt = -1;
    WalkSection(s, [&](char kind, size_t pos, size_t len) {
        switch (kind) {
        case '0':
        case '#':
            if (afterPoint) {
                ++section.FracPlaceholders;
                if (kind == '0')
                    section.MinFrac = section.FracPlaceholders;
            } else {
                if (kind == '0' && firstZeroInt < 0)
                    firstZeroInt = section.IntPlaceholders;
                ++section.IntPlaceholders;
            }
            break;
        case '.':
            afterPoint = true;
            break;
        case ',':
            // A comma anywhere before the point turns grouping on for the whole number; its
            // position does not matter.
            if (!afterPoint)
                section.Thousands = true;
            break;
        case 'E':
            section.Scientific = true;
            // The length covers "E" and its sign, so the remainder is the number of zeros.
            section.ExpDigits = static_cast<int>(len) - 2;
            break;
        default:
            break;
        }
    });
    if (firstZeroInt >= 0)
        section.MinInt = section.IntPlaceholders - firstZeroInt;
    return section;
}

// Gives one to three sections, so sections[0] exists even for an empty pattern. Semicolons inside
// quotes do not split, and a third one stays in the last section as literal text.
std::vector<std::string_view> SplitSections(std::string_view pattern)
{
    std::vector<std::string_view> sections;
    size_t start = 0;
    char quote = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';' && sections.size() < 2) {
            sections.push_back(pattern.substr(start, i - start));
            start = i + 1;
        }
    }
    sections.push_back(pattern.substr(start));
    return sections;
}

std::string FormatSection(double value, const TPatternSection& section, bool withSign,
                          const TNumberSeparators& separators)
{
    TDecimalDigits d = DecimalDigits(value);
    std::string intDigits;
    std::string fracDigits;
    int exponent = 0;
    if (section.Scientific) {
        // The integer part takes as many digits as it has placeholders, and the exponent makes up
        // the difference. 1234.5 under "0.00E+00" keeps "123", gets exponent 4 - 1 = 3 and is
        // written 1.23E+03.
        const int intCount = std::max(section.IntPlaceholders, 1);
        RoundDigits(d, intCount + section.FracPlaceholders);
        if (!d.Digits.empty())
            exponent = d.Exponent - intCount;
        std::string all = d.Digits;
        all.resize(intCount + section.FracPlaceholders, '0');
        intDigits = all.substr(0, intCount);
        fracDigits = all.substr(intCount);
        // Only zero can have leading zeros here, since the digits of other values start with a
        // non-zero one.
        while (intDigits.size() > 1 && intDigits.front() == '0' && static_cast<int>(intDigits.size()) > section.MinInt)
            intDigits.erase(0, 1);
    } else {
        // The exponent counts the digits before the point, so this keeps those and the decimals.
        // 1.005 at two decimals has the digits "1005" and exponent 1; three are kept and the 5
        // rounds up to 1.01, though the stored double lies slightly below 1.005.
        RoundDigits(d, d.Exponent + section.FracPlaceholders);
        if (d.Exponent > 0) {
            intDigits = d.Digits.substr(0, std::min<size_t>(d.Exponent, d.Digits.size()));
            // Restores the zeros that were trimmed: 1200 is held as "12" with exponent 4.
            intDigits.resize(d.Exponent, '0');
            if (static_cast<int>(d.Digits.size()) > d.Exponent)
                fracDigits = d.Digits.substr(d.Exponent);
        } else if (!d.Digits.empty()) {
            // A negative exponent stands for zeros behind the point: 0.05 is "5" with exponent -1
            // and becomes "05".
            fracDigits.assign(-d.Exponent, '0');
            fracDigits += d.Digits;
        }
        fracDigits.resize(section.FracPlaceholders, '0');
        if (static_cast<int>(intDigits.size()) < section.MinInt)
            intDigits.insert(0, section.MinInt - intDigits.size(), '0');
    }
    // Optional decimals disappear when they are zero: 1.5 under "0.0##" goes from "500" back to
    // "5".
    while (static_cast<int>(fracDigits.size()) > section.MinFrac && fracDigits.back() == '0')
        fracDigits.pop_back();
    // Judged after rounding, so -0.001 under "0.00" is written without a minus.
    const bool isZero = d.Digits.empty();

    std::string out;
    if (withSign && !isZero)
        out.push_back('-');
    const int length = static_cast<int>(intDigits.size());
    int intIndex = 0;
    int fracIndex = 0;
    bool intWritten = false;
    auto writeIntDigit = [&](int idx) {
        out.push_back(intDigits[idx]);
        // The number of digits still to come. In 1234567 a group mark follows the 1, with six to
        // come, and the 4, with three.
        const int place = length - 1 - idx;
        if (section.Thousands && place > 0 && place % 3 == 0)
            out += separators.Group;
    };
    // Serves sections without integer placeholders: under ".00" the value 12.5 still gets its
    // whole part, written just before the point. The flag prevents writing it twice.
    auto writeRemainingInt = [&]() {
        if (intWritten)
            return;
        intWritten = true;
        for (int idx = 0; idx < length; ++idx)
            writeIntDigit(idx);
    };
    std::string_view s = section.Text;
    WalkSection(s, [&](char kind, size_t pos, size_t len) {
        switch (kind) {
        case 'q':
            out.append(s.substr(pos, len));
            break;
        case 'l':
            out.push_back(s[pos]);
            break;
        case '0':
        case '#':
            if (intIndex < section.IntPlaceholders) {
                // The first integer placeholder also takes every digit the pattern has no room for.
                const int first = intIndex == 0 ? 0 : length - section.IntPlaceholders + intIndex;
                // Digits are aligned to the right over the placeholders. 12345 under "00-00" puts
                // "12" at the first placeholder and gives "123-45". For a number shorter than the
                // pattern, the index is negative at the leading placeholders and they write
                // nothing.
                const int last = length - section.IntPlaceholders + intIndex;
                for (int idx = std::max(first, 0); idx <= last; ++idx)
                    if (idx >= 0)
                        writeIntDigit(idx);
                ++intIndex;
                if (intIndex == section.IntPlaceholders)
                    intWritten = true;
            } else {
                if (fracIndex < static_cast<int>(fracDigits.size()))
                    out.push_back(fracDigits[fracIndex]);
                ++fracIndex;
            }
            break;
        case '.':
            writeRemainingInt();
            // With no decimals left the mark goes too, so 5 under "0.##" is "5" and not "5" with a
            // bare mark.
            if (!fracDigits.empty())
                out += separators.Decimal;
            break;
        case 'E': {
            writeRemainingInt();
            out.push_back(s[pos]);
            // A minus is written under "E-" and "E+" alike; a plus appears only under "E+".
            if (exponent < 0)
                out.push_back('-');
            else if (s[pos + 1] == '+')
                out.push_back('+');
            std::string e = std::to_string(std::abs(exponent));
            if (static_cast<int>(e.size()) < section.ExpDigits)
                e.insert(0, section.ExpDigits - e.size(), '0');
            out += e;
            break;
        }
        default:
            break;
        }
    });
    return out;
}

} // namespace

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The locale is asked on each call. The marks are UTF-8 strings and not single characters, because
// a mark such as a no-break space takes more than one byte.
TNumberSeparators SystemNumberSeparators()
{
    const QLocale locale;
    TNumberSeparators result;
    result.Decimal = locale.decimalPoint().toStdString();
    result.Group = locale.groupSeparator().toStdString();
    return result;
}

// Rebuilds the number in the plain form from_chars reads, with a point as the mark and no leading
// plus, and accepts it only if the whole text was used. Group separators are not understood, so "1
// 234" is refused. After a refusal value is 0.
bool TryReadNumber(std::string_view text, std::string_view decimal, double& value)
{
    value = 0;
    text = TrimBlanks(text);
    std::string plain;
    plain.reserve(text.size());
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            plain.push_back('-');
        ++i;
    }
    // Counted on both sides of the mark, so ".5" is a number while a lone mark or sign is not.
    int mantissaDigits = 0;
    while (i < text.size() && IsDigit(text[i])) {
        plain.push_back(text[i++]);
        ++mantissaDigits;
    }
    // The user's decimal mark, or either of "." and ",": field texts come from the grid in
    // the desktop's form and from queries in the point form.
    size_t mark = 0;
    // The user's mark is tried first because it may be longer than one byte.
    if (!decimal.empty() && text.substr(i, decimal.size()) == decimal)
        mark = decimal.size();
    else if (i < text.size() && (text[i] == '.' || text[i] == ','))
        mark = 1;
    if (mark > 0) {
        i += mark;
        plain.push_back('.');
        while (i < text.size() && IsDigit(text[i])) {
            plain.push_back(text[i++]);
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        plain.push_back('e');
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            plain.push_back(text[i++]);
        int expDigits = 0;
        while (i < text.size() && IsDigit(text[i])) {
            plain.push_back(text[i++]);
            ++expDigits;
        }
        // An exponent mark needs digits: "2e" and "2e+" are refused.
        if (expDigits == 0)
            return false;
    }
    // Anything left over refuses the text, such as the unit in "12 kg" or the second point in
    // "1.2.3".
    if (i != text.size())
        return false;
    double parsed = 0;
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), parsed);
    if (end != plain.data() + plain.size())
        return false;
    if (ec == std::errc::result_out_of_range) {
        // Too small rounds to zero, too large is no number we can compute with.
        if (std::fabs(parsed) > 1)
            return false;
        parsed = 0;
    } else if (ec != std::errc()) {
        return false;
    }
    value = parsed;
    return true;
}

std::string FloatToGeneralText(double value, std::string_view decimal)
{
    std::string text = FloatToStrPoint(value).toStdString();
    const size_t point = text.find('.');
    // A text without a point is returned as it is.
    if (point != std::string::npos)
        text.replace(point, 1, decimal);
    return text;
}

std::string FormatFloatPattern(double value, std::string_view pattern, const TNumberSeparators& separators)
{
    // Infinities, NaN and magnitudes from 1e18 up bypass the pattern. FormatSection relies on
    // this, as DecimalDigits would turn a non-finite value into zero.
    if (!std::isfinite(value) || std::fabs(value) >= 1e18)
        return FloatToGeneralText(value, separators.Decimal);
    const auto sections = SplitSections(pattern);
    std::string_view chosen = sections[0];
    bool withSign = value < 0;
    // The value before rounding decides. An empty section falls back to the first: -5 under "0;"
    // is "-5".
    if (value == 0 && sections.size() > 2 && !sections[2].empty()) {
        chosen = sections[2];
    } else if (value < 0 && sections.size() > 1 && !sections[1].empty()) {
        chosen = sections[1];
        // The negative section shows the sign in its own way: -5 under "0;(0)" is "(5)".
        withSign = false;
    }
    if (chosen.empty())
        return FloatToGeneralText(value, separators.Decimal);
    return FormatSection(value, AnalyseSection(chosen), withSign, separators);
}

} // namespace kv
