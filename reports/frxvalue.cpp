/*
 * Converts the report script's values between kinds and turns them into text. Variants come in
 * through FromVariant; the To… methods then read a value as another kind, falling back on
 * TryTextToFloat and TryTextToDate when it holds text, and give 0, false or empty text when
 * nothing fits. Dates travel as a double: whole days from a fixed day zero, with the time of day
 * as the fraction. Each path that prints a date first takes that number apart with SplitDays.
 * Formatting and comparison build on the same conversions, and no state is kept between calls.
 */
#include "reports/frxvalue.h"

#include "app/routines.h"
#include "grid/templatenumbers.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace kv::report {

namespace {

// Thousands separator, a no-break space so a number is not split at a line end. TryTextToFloat
// strips it again, so grouped output can be read back; FormatFloatText passes the same character.
const QChar kGroup(0x00A0);
// Day number 0; 2 is therefore 01.01.1900. Both directions of the date conversion count from here,
// so they must share it.
const QDate kDayZero(1899, 12, 30);

const char* const kMonthShort[] = {"янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"};
const char* const kMonthLong[] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                  "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
// Monday comes first because QDate::dayOfWeek() gives 1 for Monday; these tables, like the month
// ones, are read at the number minus one.
const char* const kDayShort[] = {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};
const char* const kDayLong[] = {"понедельник", "вторник", "среда", "четверг", "пятница", "суббота", "воскресенье"};

struct TDateParts {
    QDate date;
    int hour = 0, minute = 0, second = 0, msec = 0;
};

// Splits a day number into calendar date and time. 2.25 gives 01.01.1900 06:00; floor keeps the
// time part non-negative, so -0.25 gives 29.12.1899 18:00.
TDateParts SplitDays(double days)
{
    TDateParts p;
    // Keeps the cast to an integer in range and the date valid; an invalid date would index the
    // day and month name tables below zero. Out-of-range input becomes day zero.
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
        days = 0;
    double whole = std::floor(days);
    qint64 ms = std::llround((days - whole) * 86400000.0);
    // Rounding to milliseconds can reach a full 24 hours, e.g. for a fraction of 0.999999999999;
    // that is midnight of the next day, not hour 24.
    if (ms >= 86400000) {
        whole += 1;
        ms -= 86400000;
    }
    p.date = kDayZero.addDays(static_cast<qint64>(whole));
    p.hour = int(ms / 3600000);
    p.minute = int(ms / 60000 % 60);
    p.second = int(ms / 1000 % 60);
    p.msec = int(ms % 1000);
    return p;
}

// Expects bare digits without sign or fraction. A separator goes in wherever the digits left are a
// multiple of three: 1234567 breaks before 2 and before 5.
QString GroupDigits(const QString& digits)
{
    QString out;
    const int n = digits.size();
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += kGroup;
        out += digits[i];
    }
    return out;
}

QString FixedText(double value, int decimals, bool grouped)
{
    decimals = std::clamp(decimals, 0, 18);
    QString text = QString::number(std::fabs(value), 'f', decimals);
    QString intPart = text.section('.', 0, 0);
    QString frac = text.section('.', 1, 1);
    if (grouped)
        intPart = GroupDigits(intPart);
    QString out = intPart;
    if (decimals > 0)
        out += QLatin1Char(',') + frac;
    // The sign depends on the rounded text: -0.004 with 2 decimals prints 0,00 rather than -0,00.
    const bool negative = value < 0 && text.contains(QRegularExpression(QStringLiteral("[1-9]")));
    return negative ? QLatin1Char('-') + out : out;
}

} // namespace

// An invalid or null variant gives a default value. Dates are stored as day numbers, and types not
// listed go in as their text.
TfrxValue TfrxValue::FromVariant(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::Bool:
        return FromBool(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return FromInt(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return FromFloat(v.toDouble());
    case QMetaType::QDate:
        return FromDate(double(kDayZero.daysTo(v.toDate())));
    case QMetaType::QDateTime:
        return FromDate(DateTimeToDays(v.toDateTime()));
    default:
        return FromText(v.toString());
    }
}

// Text counts as true only when it is "true" in any case or exactly "1"; null and objects are
// false.
bool TfrxValue::ToBool() const
{
    switch (m_kind) {
    case Bool:
    case Int:
        return m_int != 0;
    case Float:
    case Date:
        return m_float != 0;
    case Str:
        return m_text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || m_text == QLatin1String("1");
    default:
        return false;
    }
}

qint64 TfrxValue::ToInt() const
{
    const double f = ToFloat();
    // Returned directly, since a double cannot hold every 64-bit integer exactly beyond 2^53.
    if (m_kind == Int || m_kind == Bool)
        return m_int;
    // Casting a double outside the qint64 range is undefined, so the bound sits just under 2^63.
    // Within it the fraction is cut toward zero: the text "-12,7" gives -12.
    if (!std::isfinite(f) || std::fabs(f) > 9.0e18)
        return 0;
    return static_cast<qint64>(std::trunc(f));
}

double TfrxValue::ToFloat() const
{
    switch (m_kind) {
    case Bool:
    case Int:
        return double(m_int);
    case Float:
    case Date:
        return m_float;
    // A number is tried first, then a date: "12.05" reads as 12.05, while "01.01.1900" is no
    // number and gives day 2.
    case Str: {
        double v = 0;
        if (TryTextToFloat(m_text, v))
            return v;
        double d = 0;
        return TryTextToDate(m_text, d) ? d : 0;
    }
    default:
        return 0;
    }
}

double TfrxValue::ToDate() const
{
    if (m_kind == Str) {
        double d = 0;
        if (TryTextToDate(m_text, d))
            return d;
    }
    return ToFloat();
}

bool TfrxValue::IsDateLike() const
{
    double d = 0;
    return m_kind == Date || (m_kind == Str && TryTextToDate(m_text, d));
}

// The time is added only when hour, minute or second is not zero, so midnight prints as a bare
// date. The layout is one TryTextToDate accepts.
QString TfrxValue::ToText() const
{
    switch (m_kind) {
    case Null:
        return {};
    case Bool:
        return m_int ? QStringLiteral("True") : QStringLiteral("False");
    case Int:
        return QString::number(m_int);
    case Float:
        return FloatToText(m_float);
    case Date: {
        const TDateParts p = SplitDays(m_float);
        QString text = p.date.toString(QStringLiteral("dd.MM.yyyy"));
        if (p.hour || p.minute || p.second)
            text += QStringLiteral(" %1:%2:%3").arg(p.hour, 2, 10, QLatin1Char('0')).arg(p.minute, 2, 10, QLatin1Char('0'))
                        .arg(p.second, 2, 10, QLatin1Char('0'));
        return text;
    }
    case Str:
    case Object:
        return m_text;
    }
    return {};
}

QString FloatToText(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    return QString::fromStdString(FloatToGeneralText(value, ","));
}

// Accepts comma or point as the decimal sign and ignores spaces: "1 234,5" gives 1234.5, but
// "1.234,5" ends up with two points and fails. On empty text `value` is left as it was.
bool TryTextToFloat(const QString& text, double& value)
{
    QString t = text.trimmed();
    t.remove(kGroup);
    t.remove(QLatin1Char(' '));
    if (t.isEmpty())
        return false;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    value = t.toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        value = 0;
        return false;
    }
    return true;
}

// Needs day, month and a four-digit year, with an optional time: "01.01.1900 12:00" gives 2.5. Use
// `days` only on true, because a bad time is found after the date has been written to it.
bool TryTextToDate(const QString& text, double& days)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})(?:\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?\\s*$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return false;
    const QDate date(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    if (!date.isValid())
        return false;
    days = double(kDayZero.daysTo(date));
    if (m.capturedLength(4)) {
        const int h = m.captured(4).toInt(), mi = m.captured(5).toInt(), s = m.captured(6).toInt();
        if (h > 23 || mi > 59 || s > 59)
            return false;
        days += (h * 3600 + mi * 60 + s) / 86400.0;
    }
    return true;
}

QString FormatFloatText(const QString& pattern, double value)
{
    const TNumberSeparators seps{",", "\u00A0"};
    if (!std::isfinite(value))
        value = 0;
    return QString::fromStdString(FormatFloatPattern(value, pattern.toStdString(), seps));
}

// Fills specifiers of the form %[-][width][.precision]letter, taking arguments in order: "%8.2f"
// with 3.14159 gives 3,14 padded on the left to 8 characters.
QString FormatValues(const QString& format, const QList<TfrxValue>& args)
{
    QString out;
    int argIndex = 0;
    const int n = format.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = format[i];
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        if (i + 1 < n && format[i + 1] == QLatin1Char('%')) {
            out += c;
            ++i;
            continue;
        }
        int j = i + 1;
        bool left = false;
        if (j < n && format[j] == QLatin1Char('-')) {
            left = true;
            ++j;
        }
        int width = -1, precision = -1;
        // Moves j past at most four digits, which keeps the number small. With no digits the
        // target keeps its value, so "%.f" has precision 0 while "%f" keeps -1 and gets the
        // default of 2.
        auto readInt = [&](int& target) {
            int start = j;
            while (j < n && format[j].isDigit() && j - start < 4)
                ++j;
            if (j > start)
                target = format.mid(start, j - start).toInt();
        };
        readInt(width);
        if (j < n && format[j] == QLatin1Char('.')) {
            ++j;
            precision = 0;
            readInt(precision);
        }
        // The format ended inside a specifier; what was begun is copied as it stands.
        if (j >= n) {
            out += format.mid(i);
            break;
        }
        const QChar kind = format[j].toLower();
        // Missing arguments read as a default value. An argument is used up even when the letter
        // turns out to be unknown and the specifier is printed literally.
        const TfrxValue v = argIndex < args.size() ? args[argIndex] : TfrxValue();
        ++argIndex;
        QString piece;
        switch (kind.unicode()) {
        case 'd': {
            // Precision is the least number of digits here, with the sign outside the count:
            // "%.3d" of -5 gives -005.
            QString digits = QString::number(std::llabs(v.ToInt()));
            if (precision > 0 && digits.size() < precision)
                digits = QString(precision - digits.size(), QLatin1Char('0')) + digits;
            piece = (v.ToInt() < 0 ? QStringLiteral("-") : QString()) + digits;
            break;
        }
        case 's':
            piece = v.ToText();
            if (precision >= 0)
                piece = piece.left(precision);
            break;
        case 'f':
            piece = FixedText(v.ToFloat(), precision < 0 ? 2 : precision, false);
            break;
        case 'n':
            piece = FixedText(v.ToFloat(), precision < 0 ? 2 : precision, true);
            break;
        case 'm':
            piece = FixedText(v.ToFloat(), precision < 0 ? 2 : precision, true) + QStringLiteral(" р.");
            break;
        case 'e':
            piece = QString::number(v.ToFloat(), 'E', precision < 0 ? 15 : std::min(precision, 18)).replace('.', ',');
            break;
        case 'g':
            piece = FloatToText(v.ToFloat());
            break;
        case 'x':
            // The unsigned cast shows a negative number in two's complement: -1 prints as sixteen
            // F.
            piece = QString::number(static_cast<quint64>(v.ToInt()), 16).toUpper();
            break;
        default:
            piece = format.mid(i, j - i + 1);
            break;
        }
        // Width only pads, it does not cut longer text; the cap at 256 bounds the padding a format
        // can ask for.
        if (width > 0 && piece.size() < width)
            piece = left ? piece.leftJustified(std::min(width, 256)) : piece.rightJustified(std::min(width, 256));
        out += piece;
        i = j;
    }
    return out;
}

// Reads the pattern as runs of one letter regardless of case, the run length choosing the form:
// for day 5, "d" gives 5 and "dd" gives 05. Unknown characters are copied.
QString FormatDateTimeText(const QString& pattern, double days)
{
    const TDateParts p = SplitDays(days);
    QString out;
    const int n = pattern.size();
    bool lastWasHour = false;
    auto count = [&](int i, QChar ch) {
        int k = i;
        while (k < n && pattern[k].toLower() == ch)
            ++k;
        return k - i;
    };
    for (int i = 0; i < n;) {
        const QChar c = pattern[i];
        const QChar lc = c.toLower();
        // Quoted text is copied without its quotes, to the end of the pattern if the quote is not
        // closed. The jump leaves lastWasHour alone, so minutes may still follow a quoted unit
        // after the hour.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const int end = pattern.indexOf(c, i + 1);
            out += pattern.mid(i + 1, (end < 0 ? n : end) - i - 1);
            i = end < 0 ? n : end + 1;
            continue;
        }
        const int k = count(i, lc);
        if (lc == QLatin1Char('d')) {
            if (k == 1)
                out += QString::number(p.date.day());
            else if (k == 2)
                out += QStringLiteral("%1").arg(p.date.day(), 2, 10, QLatin1Char('0'));
            else if (k == 3)
                out += QString::fromUtf8(kDayShort[p.date.dayOfWeek() - 1]);
            else if (k == 4)
                out += QString::fromUtf8(kDayLong[p.date.dayOfWeek() - 1]);
            else if (k == 5)
                out += p.date.toString(QStringLiteral("dd.MM.yyyy"));
            else
                out += p.date.toString(QStringLiteral("d MMMM yyyy"));
            i += k;
            lastWasHour = false;
        } else if (lc == QLatin1Char('m')) {
            // "m" means minutes right after an hour, otherwise the month: in "dd.mm hh:mm" the
            // first is the month, the second the minutes. Three or more letters are a month name
            // even after an hour.
            if (lastWasHour && k <= 2) {
                out += k == 1 ? QString::number(p.minute) : QStringLiteral("%1").arg(p.minute, 2, 10, QLatin1Char('0'));
            } else if (k == 1) {
                out += QString::number(p.date.month());
            } else if (k == 2) {
                out += QStringLiteral("%1").arg(p.date.month(), 2, 10, QLatin1Char('0'));
            } else if (k == 3) {
                out += QString::fromUtf8(kMonthShort[p.date.month() - 1]);
            } else {
                out += QString::fromUtf8(kMonthLong[p.date.month() - 1]);
            }
            i += k;
            lastWasHour = false;
        } else if (lc == QLatin1Char('y')) {
            out += k <= 2 ? QStringLiteral("%1").arg(p.date.year() % 100, 2, 10, QLatin1Char('0'))
                          : QString::number(p.date.year());
            i += k;
        } else if (lc == QLatin1Char('h')) {
            out += k == 1 ? QString::number(p.hour) : QStringLiteral("%1").arg(p.hour, 2, 10, QLatin1Char('0'));
            i += k;
            lastWasHour = true;
            continue;
        } else if (lc == QLatin1Char('n')) {
            out += k == 1 ? QString::number(p.minute) : QStringLiteral("%1").arg(p.minute, 2, 10, QLatin1Char('0'));
            i += k;
        } else if (lc == QLatin1Char('s')) {
            out += k == 1 ? QString::number(p.second) : QStringLiteral("%1").arg(p.second, 2, 10, QLatin1Char('0'));
            i += k;
        } else if (lc == QLatin1Char('z')) {
            out += k < 3 ? QString::number(p.msec) : QStringLiteral("%1").arg(p.msec, 3, 10, QLatin1Char('0'));
            i += k;
        } else if (c == QLatin1Char('/')) {
            out += QLatin1Char('.');
            ++i;
        } else {
            out += c;
            ++i;
        }
        // Only spaces and colons may stand between the hour and an "m" that means minutes; the
        // hour branch skips this line, so anything else arriving here clears the flag.
        if (lc != QLatin1Char(' ') && lc != QLatin1Char(':'))
            lastWasHour = lastWasHour && (lc == QLatin1Char('h'));
    }
    return out;
}

// Returns -1, 0 or 1. The order of the tests matters: dates, then numbers, then text that reads as
// a number, and plain text last.
int CompareValues(const TfrxValue& a, const TfrxValue& b)
{
    auto cmp = [](double x, double y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (a.IsNull() && b.IsNull())
        return 0;
    // One real date is enough for the other side's text to be read as a date; two texts that both
    // look like dates are not compared as dates.
    if ((a.kind() == TfrxValue::Date || b.kind() == TfrxValue::Date) && a.IsDateLike() && b.IsDateLike())
        return cmp(a.ToDate(), b.ToDate());
    if (a.IsNumeric() && b.IsNumeric())
        return cmp(a.ToFloat(), b.ToFloat());
    double x = 0, y = 0;
    // Null counts as 0 against a number; against text it falls through to the end and compares as
    // empty text.
    if ((a.IsNumeric() || a.IsNull()) && (b.IsNumeric() || b.IsNull()))
        return cmp(a.ToFloat(), b.ToFloat());
    // A number against numeric text compares by value: 10 is above "9", though as text it would
    // sort below. Two texts, "10" and "9", do compare as text.
    if (a.IsNumeric() && b.IsText() && TryTextToFloat(b.ToText(), y))
        return cmp(a.ToFloat(), y);
    if (b.IsNumeric() && a.IsText() && TryTextToFloat(a.ToText(), x))
        return cmp(x, b.ToFloat());
    const int c = QString::compare(a.ToText(), b.ToText());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace kv::report
