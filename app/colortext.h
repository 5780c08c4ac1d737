#pragma once

// Class-library colours and their text form: the name of a colour constant where the value
// has one ("clNone", "clRed", "clWindow" …), else "$" and eight hexadecimal digits. Stored view
// formats of attributes and categories keep colours in this form.

#include <QString>

#include <cstdint>

namespace kv {

// A class-library colour: 0x00BBGGRR, 0x80000000 + index for a system colour, clNone.
using TColor = std::uint32_t;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clWindow = 0x80000005;
inline constexpr TColor clHighlight = 0x8000000D;
inline constexpr TColor clHighlightText = 0x8000000E;
inline constexpr TColor clBtnShadow = 0x80000010;

// The constant's name, or "$" + eight upper-case hexadecimal digits.
QString ColorToText(TColor color);
// A constant name (letter case ignored) or an integer text ("$1F", "0x1F", "255", "-1");
// false when the text is neither, and color is left alone.
bool TextToColor(const QString& text, TColor& color);
// As TextToColor, clNone for an empty or unreadable text.
TColor TextToColorOrNone(const QString& text);

// A display colour pair as stored: font colour "|" background colour.
QString ViewFormatText(TColor font, TColor back);
// Splits at the first "|"; an empty or unreadable part gives clNone; a text without "|" is
// all background.
void ReadViewFormat(const QString& text, TColor& font, TColor& back);

} // namespace kv
