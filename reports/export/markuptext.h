#pragma once

// Texts as the exports write them into markup: each escaped for where it goes (element text,
// attribute value, CSS string), without a character the format cannot carry.

#include <QString>

namespace kv::report {

// The text with every character markup cannot carry as it is replaced by one it can: a control
// character (but tab and line breaks) by its picture (U+2400…), a non-character or half a
// surrogate pair by U+FFFD. Nothing is dropped, so the text keeps its length and places.
QString MarkupSafeText(const QString& text);
// Text of an HTML or XML element, or the value of an attribute in double quotes.
QString MarkupText(const QString& text);
// A CSS string in single quotes (a font family): everything but letters, digits, blanks and
// hyphens written as a CSS escape, so nothing in it closes the string, the value or the
// attribute it stands in.
QString CssString(const QString& text);

} // namespace kv::report
