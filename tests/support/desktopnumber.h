#pragma once

// Expected texts of numbers as the desktop shows them.

#include <QLocale>
#include <QString>

namespace kvtest {

// A text as the desktop shows it, given in the C forms: "." between digits is the decimal
// mark, "," between digits the grouping; other characters stay.
inline QString DesktopNumber(const char* cForm)
{
    const QLocale locale;
    const QString c = QString::fromUtf8(cForm);
    QString text;
    for (qsizetype i = 0; i < c.size(); ++i) {
        const bool between = i > 0 && i + 1 < c.size() && c[i - 1].isDigit() && c[i + 1].isDigit();
        if (between && c[i] == u'.')
            text += locale.decimalPoint();
        else if (between && c[i] == u',')
            text += locale.groupSeparator();
        else
            text += c[i];
    }
    return text;
}

} // namespace kvtest
