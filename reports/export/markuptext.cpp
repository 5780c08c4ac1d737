/*
 * Makes texts fit for markup in two stages: characters the format cannot carry are first swapped
 * for visible ones, then the result is escaped for an element, an attribute value or a CSS string.
 */
#include "reports/export/markuptext.h"

namespace kv::report {

QString MarkupSafeText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Whole pairs come first, since the surrogate test further down would turn each half into
        // U+FFFD.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            out += text[i];
            out += text[++i];
        } else if (c == u'\t' || c == u'\n' || c == u'\r') {
            out += QChar(c);
        } else if (c < 0x20) {
            out += QChar(char16_t(0x2400 + c));
        } else if (c == 0x7F) {
            out += QChar(char16_t(0x2421));
        } else if ((c >= 0x80 && c < 0xA0) || QChar::isSurrogate(c) || c == 0xFFFE || c == 0xFFFF) {
            out += QChar(QChar::ReplacementCharacter);
        } else {
            out += QChar(c);
        }
    }
    return out;
}

QString MarkupText(const QString& text)
{
    return MarkupSafeText(text).toHtmlEscaped();
}

QString CssString(const QString& text)
{
    QString out = QStringLiteral("'");
    for (const char32_t u : MarkupSafeText(text).toUcs4()) {
        // The blank ends the escape, so a hex letter behind it stays apart: &a becomes \26 a.
        if (QChar::isLetterOrNumber(u) || u == U' ' || u == U'-' || u == U'_')
            out += QString::fromUcs4(&u, 1);
        else
            out += QStringLiteral("\\%1 ").arg(uint(u), 0, 16);
    }
    return out + QLatin1Char('\'');
}

} // namespace kv::report
