/*
 * Converts colours to and from their stored text through one table of names, with a number as the
 * fallback in both directions. ColorToText and TextToColor search the same table, so a written
 * name reads back as the same value. The view-format pair builds on these two and adds only the
 * "|" between font and background.
 */
#include "app/colortext.h"

#include <array>

namespace kv {

namespace {

struct NamedColor {
    TColor value;
    const char* name;
};

// One name per value; the first entry of a value names it.
constexpr std::array<NamedColor, 52> kNamedColors{{
    {0x000000, "clBlack"},          {0x000080, "clMaroon"},         {0x008000, "clGreen"},
    {0x008080, "clOlive"},          {0x800000, "clNavy"},           {0x800080, "clPurple"},
    {0x808000, "clTeal"},           {0x808080, "clGray"},           {0xC0C0C0, "clSilver"},
    {0x0000FF, "clRed"},            {0x00FF00, "clLime"},           {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},           {0xFF00FF, "clFuchsia"},        {0xFFFF00, "clAqua"},
    {0xFFFFFF, "clWhite"},          {0xC0DCC0, "clMoneyGreen"},     {0xF0CAA6, "clSkyBlue"},
    {0xF0FBFF, "clCream"},          {0xA4A0A0, "clMedGray"},        {0x8000000A, "clActiveBorder"},
    {0x80000002, "clActiveCaption"}, {0x8000000C, "clAppWorkSpace"}, {0x80000001, "clBackground"},
    {0x8000000F, "clBtnFace"},      {0x80000014, "clBtnHighlight"}, {0x80000010, "clBtnShadow"},
    {0x80000012, "clBtnText"},      {0x80000009, "clCaptionText"},  {0x20000000, "clDefault"},
    {0x8000001B, "clGradientActiveCaption"}, {0x8000001C, "clGradientInactiveCaption"},
    {0x80000011, "clGrayText"},     {0x8000000D, "clHighlight"},    {0x8000000E, "clHighlightText"},
    {0x8000001A, "clHotLight"},     {0x8000000B, "clInactiveBorder"}, {0x80000003, "clInactiveCaption"},
    {0x80000013, "clInactiveCaptionText"}, {0x80000018, "clInfoBk"}, {0x80000017, "clInfoText"},
    {0x80000004, "clMenu"},         {0x8000001E, "clMenuBar"},      {0x8000001D, "clMenuHighlight"},
    {0x80000007, "clMenuText"},     {0x1FFFFFFF, "clNone"},         {0x80000000, "clScrollBar"},
    {0x80000015, "cl3DDkShadow"},   {0x80000016, "cl3DLight"},      {0x80000005, "clWindow"},
    {0x80000006, "clWindowFrame"},  {0x80000008, "clWindowText"},
}};

} // namespace

QString ColorToText(TColor color)
{
    for (const NamedColor& c : kNamedColors)
        if (c.value == color)
            return QString::fromLatin1(c.name);
    // Padding to eight digits keeps the form fixed: 0x123456 becomes "$00123456", which
    // TextToColor reads back as the same value.
    return QStringLiteral("$") + QStringLiteral("%1").arg(color, 8, 16, QLatin1Char('0')).toUpper();
}

bool TextToColor(const QString& text, TColor& color)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    for (const NamedColor& c : kNamedColors) {
        if (t.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) {
            color = c.value;
            return true;
        }
    }
    bool ok = false;
    qlonglong value = 0;
    // The sign is taken off first so that the "$" and "0x" prefixes are recognised behind it:
    // "-$1" is read as 1 and negated below.
    const bool negative = t.startsWith(u'-');
    QString digits = negative || t.startsWith(u'+') ? t.mid(1) : t;
    if (digits.startsWith(u'$'))
        value = digits.mid(1).toLongLong(&ok, 16);
    else if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = digits.mid(2).toLongLong(&ok, 16);
    else
        value = digits.toLongLong(&ok, 10);
    // A colour is a 32-bit integer; a wider number is no colour.
    if (!ok || value > 0xFFFFFFFFLL)
        return false;
    if (negative)
        value = -value;
    // Together with the upper limit this accepts -2147483648 to 4294967295, so both the signed and
    // the unsigned notation of a 32-bit colour can be read.
    if (value < -2147483648LL)
        return false;
    // The conversion wraps modulo 2^32: "-1" becomes 0xFFFFFFFF, and "-2147483643" becomes
    // 0x80000005, which is clWindow.
    color = static_cast<TColor>(static_cast<std::uint32_t>(value));
    return true;
}

// The text "clNone" and an unreadable text give the same answer; a caller that must tell them
// apart needs TextToColor.
TColor TextToColorOrNone(const QString& text)
{
    TColor color = clNone;
    return TextToColor(text, color) ? color : clNone;
}

QString ViewFormatText(TColor font, TColor back)
{
    return ColorToText(font) + u'|' + ColorToText(back);
}

void ReadViewFormat(const QString& text, TColor& font, TColor& back)
{
    // For "clRed|clWhite" the bar is at 5, so the font is "clRed" and the background starts at 6.
    // A second bar would stay in the background part and make it unreadable, hence clNone.
    const qsizetype bar = text.indexOf(u'|');
    font = bar < 0 ? clNone : TextToColorOrNone(text.left(bar));
    back = TextToColorOrNone(bar < 0 ? text : text.mid(bar + 1));
}

} // namespace kv
