#pragma once

// Number reading and writing for cell templates and the calculation script. These run in
// worker threads too, so every routine takes its separators as arguments and none of them
// touches process-wide number settings.

#include <string>
#include <string_view>

namespace kv {

// The decimal and group separators of the user's number settings (the default QLocale).
struct TNumberSeparators {
    std::string Decimal = ".";
    std::string Group = ",";
};
TNumberSeparators SystemNumberSeparators();

// The text without blanks and control characters at both ends.
std::string_view TrimBlanks(std::string_view text);

// Reads blanks/control characters, optional sign, digits with at most one `decimal`
// separator, optional exponent, blanks. False (and 0) when the text is no such number.
bool TryReadNumber(std::string_view text, std::string_view decimal, double& value);

// The general floating text (FloatToStrPoint) with the given decimal separator.
std::string FloatToGeneralText(double value, std::string_view decimal);

// The value formatted by a number pattern of digit placeholders "0" and "#", a decimal
// point ".", thousands "," and exponent "E+"/"E-", with quoted literals and up to three
// ";"-separated sections (positive; negative; zero). An empty pattern gives the general text.
std::string FormatFloatPattern(double value, std::string_view pattern, const TNumberSeparators& separators);

} // namespace kv
