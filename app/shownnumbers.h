#pragma once

// Numbers in the texts the program shows and users type, as against the fixed point forms of
// stored data (routines.h): the desktop decides the decimal mark and the grouping.

#include <QChar>
#include <QString>

namespace kv {

// A number as the program showed it or a user typed it, read back as exactly that number:
// the desktop's decimal mark (`decimal`) or the other of "," and "."; grouping by blanks of
// every kind (no-break and narrow no-break spaces too) or by the desktop's group separator
// (`group`) or, when both "," and "." occur, by the first of them, in groups of three; a
// leading sign and an exponent. A single "," or "." that is not the desktop's decimal mark
// and is followed by exactly three digits is grouping only when it is the desktop's group
// separator ("1,500" is 1500 on an English desktop, 1.5 on a Russian one). This is ReadNumberText
// (routines.h) told the desktop's marks and no words: a number field holds the number alone. False, with value 0, for an empty text and for anything else: the caller can tell the user.
bool TryReadShownNumber(const QString& text, double& value, QChar decimal, QChar group);
// The same with the separators of the desktop (the default QLocale).
bool TryReadShownNumber(const QString& text, double& value);
// A value's text that is either in the point form stored data and queries give, or a number as
// the desktop shows it or a user typed it (grouping included).
bool TryReadStoredOrShownNumber(const QString& text, double& value);
// The number, or `fallback` when the text shows none.
double ReadShownNumber(const QString& text, double fallback = 0);
// Money and prices as every screen, printout and export people read shows them: the desktop's
// decimal mark and grouping, two decimals, and the currency's short name after it when one is
// given ("1 500,00 руб." on a Russian desktop).
QString ShownMoneyText(double value, const QString& currency = QString());
// A quantity: whole numbers without decimals ("3"), a fraction with two ("2,50").
QString ShownQuantityText(double value);
// A number in the desktop's form without grouping ("1500,5" on a Russian desktop), as an
// editor hands it back: TryReadShownNumber reads it as this same value on every desktop.
QString ShownNumberText(double value);

} // namespace kv
