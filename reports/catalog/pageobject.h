#pragma once

// The editable objects of a printed-catalog page (text, picture and shape objects with a tag
// text) and the texts their settings are stored as.

#include <QFont>
#include <QString>

#include <cstdint>

namespace kv::report {


enum TPageObjectKind { pokText = 0, pokPicture = 1, pokShape = 2 };

struct TPageObject {
    int Kind = pokText;
    QString ObjectName;
    QString Caption;
    QString PageName;
    double Left = 0, Top = 0, Width = 0, Height = 0;
    std::uint8_t VAlign = 0, HAlign = 0;
};

// " fsBold ", " fsItalic ", " fsUnderline ", " fsStrikeOut " for the styles present, in that order.
QString FontStyleToText(const QFont& font);
// Applies the styles the text names (letter case as written) to `font`, clearing the others.
void TextToFontStyle(const QString& text, QFont& font);

// Object alignment codes <-> the size dialog's item indexes.
int HAlignToIndex(int code);
int VAlignToIndex(int code);
int HAlignFromIndex(int index);
int VAlignFromIndex(int index);

} // namespace kv::report
