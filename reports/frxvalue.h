#pragma once

// The values report expressions and scripts work with, and the fixed Russian text forms the
// engine converts them by: "," as the decimal separator, a no-break space between thousands,
// dates as "dd.MM.yyyy". Nothing here reads the process locale.

#include <QString>
#include <QVariant>

#include <cstdint>

namespace kv::report {

class TfrxValue {
public:
    enum Kind : std::uint8_t { Null, Bool, Int, Float, Str, Date, Object };

    TfrxValue() = default;
    static TfrxValue FromBool(bool v) { TfrxValue r; r.m_kind = Bool; r.m_int = v ? 1 : 0; return r; }
    static TfrxValue FromInt(qint64 v) { TfrxValue r; r.m_kind = Int; r.m_int = v; return r; }
    static TfrxValue FromFloat(double v) { TfrxValue r; r.m_kind = Float; r.m_float = v; return r; }
    static TfrxValue FromText(const QString& v) { TfrxValue r; r.m_kind = Str; r.m_text = v; return r; }
    // A day number (days since 30.12.1899, time as the fraction).
    static TfrxValue FromDate(double days) { TfrxValue r; r.m_kind = Date; r.m_float = days; return r; }
    // A reference to a named report object (the script's Sender and the like).
    static TfrxValue FromObject(const QString& name) { TfrxValue r; r.m_kind = Object; r.m_text = name; return r; }
    static TfrxValue FromVariant(const QVariant& v);

    Kind kind() const { return m_kind; }
    bool IsNull() const { return m_kind == Null; }
    bool IsNumeric() const { return m_kind == Int || m_kind == Float || m_kind == Bool; }
    bool IsText() const { return m_kind == Str; }
    const QString& ObjectName() const { return m_text; }

    bool ToBool() const;
    qint64 ToInt() const;
    double ToFloat() const;
    // Day number; a text "dd.MM.yyyy" (with an optional time) reads as that date.
    double ToDate() const;
    bool IsDateLike() const;
    // The text form: integers plain, floats with "," and up to 15 significant digits,
    // dates "dd.MM.yyyy" (with " hh:mm:ss" when the time is not midnight), "True"/"False".
    QString ToText() const;

private:
    Kind m_kind = Null;
    qint64 m_int = 0;
    double m_float = 0;
    QString m_text;
};

// A text as a number: "," or "." as the decimal separator, blanks (also no-break) ignored.
bool TryTextToFloat(const QString& text, double& value);
// A text "d.M.yyyy" with an optional " h:m[:s]" as a day number.
bool TryTextToDate(const QString& text, double& days);

// Delphi-style Format with one argument per placeholder: %d %s %f %n %m %e %g %x with
// width and precision ("%2.2n" = two decimals with thousand separators).
QString FormatValues(const QString& format, const QList<TfrxValue>& args);
// Pattern of "0", "#", ".", "," and literals, as FormatFloat.
QString FormatFloatText(const QString& pattern, double value);
// FormatDateTime: d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz am/pm, '…' and "…" literals,
// "/" the date separator ".", ":" the time separator.
QString FormatDateTimeText(const QString& pattern, double days);
// The general float text with "," as the decimal separator.
QString FloatToText(double value);

// Equal, less: numbers compare as numbers, dates as dates, everything else as text.
int CompareValues(const TfrxValue& a, const TfrxValue& b);

} // namespace kv::report
