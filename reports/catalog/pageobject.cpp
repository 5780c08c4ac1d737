#include "reports/catalog/pageobject.h"

namespace kv::report {

QString FontStyleToText(const QFont& font)
{
    QString text;
    if (font.bold())
        text += QStringLiteral(" fsBold ");
    if (font.italic())
        text += QStringLiteral(" fsItalic ");
    if (font.underline())
        text += QStringLiteral(" fsUnderline ");
    if (font.strikeOut())
        text += QStringLiteral(" fsStrikeOut ");
    return text;
}

void TextToFontStyle(const QString& text, QFont& font)
{
    font.setBold(text.contains(QLatin1String("fsBold")));
    font.setItalic(text.contains(QLatin1String("fsItalic")));
    font.setUnderline(text.contains(QLatin1String("fsUnderline")));
    font.setStrikeOut(text.contains(QLatin1String("fsStrikeOut")));
}

// Object codes: left 0, right 1, centre 2, justified 3; top 0, bottom 1, centre 2.
// Dialog order: left, centre, right, justified; top, centre, bottom.
int HAlignToIndex(int code)
{
    switch (code) {
    case 2: return 1;
    case 1: return 2;
    case 3: return 3;
    default: return 0;
    }
}

int VAlignToIndex(int code)
{
    switch (code) {
    case 2: return 1;
    case 1: return 2;
    default: return 0;
    }
}

int HAlignFromIndex(int index)
{
    switch (index) {
    case 1: return 2;
    case 2: return 1;
    case 3: return 3;
    default: return 0;
    }
}

int VAlignFromIndex(int index)
{
    switch (index) {
    case 1: return 2;
    case 2: return 1;
    default: return 0;
    }
}

} // namespace kv::report
