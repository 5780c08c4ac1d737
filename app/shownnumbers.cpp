#include "app/shownnumbers.h"

#include "app/routines.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <string>

namespace kv {

namespace {

bool IsGroupingBlank(QChar c)
{
    // Plain, no-break, narrow no-break and thin spaces, as desktops group digits with them.
    return c.isSpace() || c == QChar(0x202F) || c == QChar(0x2009);
}

} // namespace

bool TryReadShownNumber(const QString& text, double& value, QChar decimal, QChar group)
{
    value = 0;
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && (IsGroupingBlank(text[first]) || text[first].unicode() < u' '))
        ++first;
    while (last > first && (IsGroupingBlank(text[last - 1]) || text[last - 1].unicode() < u' '))
        --last;
    if (first == last)
        return false;
    std::string sign;
    if (text[first] == u'+' || text[first] == u'-' || text[first] == QChar(0x2212)) {
        sign = text[first] == u'+' ? "" : "-";
        ++first;
    }
    // The mantissa's characters: digits, "," and "."; other grouping characters are marked '_'.
    QString mantissa;
    qsizetype i = first;
    for (; i < last; ++i) {
        const QChar c = text[i];
        if (IsAsciiDigit(c) || c == u',' || c == u'.')
            mantissa += c;
        else if (IsGroupingBlank(c) || (c == group && !group.isNull()))
            mantissa += u'_';
        else
            break;
    }
    std::string exponent;
    if (i < last && (text[i] == u'e' || text[i] == u'E')) {
        exponent = "e";
        ++i;
        if (i < last && (text[i] == u'+' || text[i] == u'-' || text[i] == QChar(0x2212))) {
            if (text[i] != u'+')
                exponent += '-';
            ++i;
        }
        const qsizetype digitsFrom = i;
        for (; i < last && IsAsciiDigit(text[i]); ++i)
            exponent += char(text[i].unicode());
        if (i == digitsFrom)
            return false;
    }
    if (i != last || mantissa.isEmpty())
        return false;

    // Which of "," and "." is the decimal mark; the other one, if any, groups.
    const qsizetype commas = mantissa.count(u',');
    const qsizetype points = mantissa.count(u'.');
    QChar mark;
    if (commas && points) {
        mark = mantissa.lastIndexOf(u',') > mantissa.lastIndexOf(u'.') ? u',' : u'.';
    } else if (commas + points == 1) {
        const QChar only = commas ? u',' : u'.';
        const qsizetype at = mantissa.indexOf(only);
        const qsizetype after = mantissa.size() - at - 1;
        qsizetype before = 0;
        while (at - before - 1 >= 0 && IsAsciiDigit(mantissa[at - before - 1]))
            ++before;
        const bool looksGrouped = after == 3 && mantissa.indexOf(u'_', at) < 0 && before >= 1 && before <= 3
                                  && mantissa[at - before] != u'0';
        mark = only != decimal && only == group && looksGrouped ? QChar() : only;
    } else if (commas + points > 1) {
        mark = QChar(); // one kind more than once: grouping
    }
    // Grouping: every group mark stands between digits, groups of three up to the decimal mark.
    std::string plain = sign;
    const qsizetype markAt = mark.isNull() ? -1 : mantissa.lastIndexOf(mark);
    if (!mark.isNull() && mantissa.count(mark) != 1)
        return false;
    const qsizetype intEnd = markAt < 0 ? mantissa.size() : markAt;
    int digits = 0;
    int sinceGroup = -1; // digits since the last group mark; -1 before any
    for (qsizetype k = 0; k < intEnd; ++k) {
        const QChar c = mantissa[k];
        if (IsAsciiDigit(c)) {
            plain += char(c.unicode());
            ++digits;
            if (sinceGroup >= 0)
                ++sinceGroup;
            continue;
        }
        // A group mark: digits on both sides, three since the previous one.
        if (k == 0 || !IsAsciiDigit(mantissa[k - 1]) || k + 1 >= intEnd || !IsAsciiDigit(mantissa[k + 1]))
            return false;
        if (sinceGroup >= 0 && sinceGroup != 3)
            return false;
        if (sinceGroup < 0 && digits > 3)
            return false;
        sinceGroup = 0;
    }
    if (sinceGroup >= 0 && sinceGroup != 3)
        return false;
    if (markAt >= 0) {
        plain += '.';
        for (qsizetype k = markAt + 1; k < mantissa.size(); ++k) {
            if (!IsAsciiDigit(mantissa[k]))
                return false;
            plain += char(mantissa[k].unicode());
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    plain += exponent;
    double result = 0;
    const auto res = std::from_chars(plain.data(), plain.data() + plain.size(), result);
    if (res.ec != std::errc() || res.ptr != plain.data() + plain.size() || !std::isfinite(result))
        return false;
    value = result;
    return true;
}

bool TryReadShownNumber(const QString& text, double& value)
{
    const QLocale locale;
    const QString decimal = locale.decimalPoint();
    const QString group = locale.groupSeparator();
    return TryReadShownNumber(text, value, decimal.size() == 1 ? decimal[0] : QChar(u'.'),
                              group.size() == 1 ? group[0] : QChar());
}

bool TryReadStoredOrShownNumber(const QString& text, double& value)
{
    return TryStrToFloatAnySep(text, value) || TryReadShownNumber(text, value);
}

double ReadShownNumber(const QString& text, double fallback)
{
    double value = 0;
    return TryReadShownNumber(text, value) ? value : fallback;
}

QString ShownMoneyText(double value, const QString& currency)
{
    const QString text = QLocale().toString(value, 'f', 2);
    return currency.isEmpty() ? text : text + QLatin1Char(' ') + currency;
}

QString ShownQuantityText(double value)
{
    const double whole = std::round(value);
    return whole == value ? QLocale().toString(qint64(whole)) : QLocale().toString(value, 'f', 2);
}

QString ShownNumberText(double value)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', 15);
}

} // namespace kv
