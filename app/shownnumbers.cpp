/*
 * Converts between numbers and the text people see, using the default QLocale. Reading ends in
 * ReadNumberText, with the locale's marks passed as rules; the writing functions format through
 * QLocale directly and differ in decimals and grouping.
 */
#include "app/shownnumbers.h"

#include "app/routines.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <string>

namespace kv {

bool TryReadShownNumber(const QString& text, double& value, QChar decimal, QChar group)
{
    // The one number reader, told the desktop's marks. A number field holds the number alone:
    // its currency is shown beside it, so a word typed into it is no number.
    TNumberRules rules;
    rules.words = false;
    rules.decimal = decimal;
    rules.group = group;
    const TNumberReading read = ReadNumberText(text, rules);
    value = read.kind == TNumberRead::Number ? read.value : 0;
    return read.kind == TNumberRead::Number;
}

bool TryReadShownNumber(const QString& text, double& value)
{
    const QLocale locale;
    const QString decimal = locale.decimalPoint();
    const QString group = locale.groupSeparator();
    // The rules take one QChar per mark, so a locale mark of another length is replaced by a
    // point, or by no group separator.
    return TryReadShownNumber(text, value, decimal.size() == 1 ? decimal[0] : QChar(u'.'),
                              group.size() == 1 ? group[0] : QChar());
}

bool TryReadStoredOrShownNumber(const QString& text, double& value)
{
    // The stored form goes first, so its reading wins when both readers would accept the text.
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
    // Only an exactly whole value drops its decimals: 3.0 gives "3", but 2.004 still shows two, as
    // 2.00.
    return whole == value ? QLocale().toString(qint64(whole)) : QLocale().toString(value, 'f', 2);
}

QString ShownNumberText(double value)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 shows as 0.3.
    return locale.toString(value, 'g', 15);
}

} // namespace kv
