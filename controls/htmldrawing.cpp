/*
 * Draws, measures and hit-tests a small HTML dialect on a THtmlCanvas, with the colour, entity and
 * image-list helpers this needs. DrawMiniHtml splits text into col cells, or takes it whole, and
 * hands it to a BlockRenderer, whose Run goes line by line. For a line, RenderLine first runs a
 * layout pass that consumes source text, picks the break and returns the markup of that line.
 * Unless only measuring is wanted, that markup runs again for hits or drawing, from the state
 * saved before layout. The tag handlers change that shared state and the canvas font, so the
 * second pass must replay the same tags in order.
 */
#include "controls/htmldrawing.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace kv {

// --- Colours, entities, plain text ------------------------------------------------------

namespace {

struct NamedColor {
    const char* word;
    TColor value;
};

// Words are in lower case because the lookup compares exactly. Values keep red in the low byte, so
// 0x0000FF is red. Entries with the top bit set, such as 0x80000005, carry a palette index in the
// low byte, which ColorToQColor resolves at the time of the call.
constexpr NamedColor kColorWords[] = {
    {"clred", 0x0000FF},          {"clblack", 0x000000},          {"clblue", 0xFF0000},
    {"clgreen", 0x008000},        {"claqua", 0xFFFF00},           {"clyellow", 0x00FFFF},
    {"clfuchsia", 0xFF00FF},      {"clwhite", 0xFFFFFF},          {"cllime", 0x00FF00},
    {"clsilver", 0xC0C0C0},       {"clgray", 0x808080},           {"clolive", 0x008080},
    {"clnavy", 0x800000},         {"clpurple", 0x800080},         {"clteal", 0x808000},
    {"clmaroon", 0x000080},       {"clbackground", 0x80000001},   {"clactivecaption", 0x80000002},
    {"clinactivecaption", 0x80000003}, {"clmenu", 0x80000004},    {"clwindow", 0x80000005},
    {"clwindowframe", 0x80000006}, {"clmenutext", 0x80000007},    {"clwindowtext", 0x80000008},
    {"clcaptiontext", 0x80000009}, {"clactiveborder", 0x8000000A}, {"clinactiveborder", 0x8000000B},
    {"clappworkspace", 0x8000000C}, {"clhighlight", 0x8000000D},  {"clhighlighttext", 0x8000000E},
    {"clbtnface", 0x8000000F},    {"clbtnshadow", 0x80000010},    {"clgraytext", 0x80000011},
    {"clbtntext", 0x80000012},    {"clinactivecaptiontext", 0x80000013}, {"clbtnhighlight", 0x80000014},
    {"cl3ddkshadow", 0x80000015}, {"cl3dlight", 0x80000016},      {"clinfotext", 0x80000017},
    {"clinfobk", 0x80000018},
};

// Gives -1 for a character that is no hexadecimal digit; HexPair relies on that to reject the
// pair.
int HexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// A pair that runs past the end of the text, or holds a bad digit, counts as 0, so short or
// malformed colours still give a value and never read outside the string.
int HexPair(const QString& text, int at)
{
    if (at + 1 >= text.size())
        return 0;
    const int hi = HexDigit(text[at]), lo = HexDigit(text[at + 1]);
    return (hi < 0 || lo < 0) ? 0 : hi * 16 + lo;
}

} // namespace

// Expects a leading character before the digits, since the pairs are read at 1, 3 and 5. "#FF8000"
// gives 0xFF, 0x80 shifted by 8 and 0x00 shifted by 16, which is 0x0080FF: red ends up in the low
// byte.
TColor HtmlColorToColor(const QString& text)
{
    return TColor(HexPair(text, 1)) | TColor(HexPair(text, 3)) << 8 | TColor(HexPair(text, 5)) << 16;
}

// Writes the low byte first, the reverse of HtmlColorToColor, and adds no "#": 0x0080FF becomes
// "FF8000". A palette colour is not resolved here; its top byte is simply left out.
QString ColorToHtmlHex(TColor color)
{
    return QString::asprintf("%02X%02X%02X", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// The word must already be in lower case. An unknown word gives black, so a caller cannot tell it
// from "clblack".
TColor HtmlColorNameToColor(const QString& word)
{
    for (const auto& c : kColorWords)
        if (word == QLatin1String(c.word))
            return c.value;
    return clBlack;
}

QString DecodeHtmlEntities(const QString& text)
{
    QString s = text;
    // The lt and gt entities are replaced before amp, so an escaped ampersand followed by "lt;"
    // ends as the literal entity text and not as an angle bracket.
    s.replace(QLatin1String("&lt;"), QLatin1String("<"), Qt::CaseInsensitive);
    s.replace(QLatin1String("&gt;"), QLatin1String(">"), Qt::CaseInsensitive);
    s.replace(QLatin1String("&amp;"), QLatin1String("&"), Qt::CaseInsensitive);
    s.replace(QLatin1String("&quot;"), QLatin1String("\""), Qt::CaseInsensitive);
    return s;
}

QString HtmlToPlainText(const QString& markup)
{
    QString s = markup;
    // Line-breaking tags become line ends before the loop below drops whatever still stands
    // between angle brackets. Entities are left as they are.
    s.replace(QLatin1String("<BR>"), QLatin1String("\r\n"), Qt::CaseInsensitive);
    s.replace(QLatin1String("<HR>"), QLatin1String("\r\n"), Qt::CaseInsensitive);
    QString out;
    int pos = 0;
    while (pos < s.size()) {
        const int lt = s.indexOf(QLatin1Char('<'), pos);
        // With no further bracket, or one that is never closed, the loop stops and the remainder
        // is copied unchanged after it, an open bracket included.
        if (lt < 0)
            break;
        const int gt = s.indexOf(QLatin1Char('>'), lt);
        if (gt < 0)
            break;
        out += QStringView(s).mid(pos, lt - pos);
        pos = gt + 1;
    }
    out += QStringView(s).mid(pos);
    return out;
}

QColor ColorToQColor(TColor color)
{
    // The top bit marks a palette colour and the low byte is its index. The palette is fetched on
    // each call, so a changed application palette shows at the next paint. An index without a case
    // falls back to the window colour.
    if (color & 0x80000000u) {
        const QPalette pal = QGuiApplication::palette();
        switch (color & 0xFF) {
        case 1: return pal.color(QPalette::Dark);                            // desktop
        case 2: return pal.color(QPalette::Active, QPalette::Highlight);     // active caption
        case 3: return pal.color(QPalette::Inactive, QPalette::Highlight);
        case 4: return pal.color(QPalette::Button);                          // menu
        case 5: return pal.color(QPalette::Base);                            // window
        case 6: return pal.color(QPalette::Shadow);
        case 7: return pal.color(QPalette::ButtonText);
        case 8: return pal.color(QPalette::Text);
        case 9: return pal.color(QPalette::Active, QPalette::HighlightedText);
        case 10: case 11: return pal.color(QPalette::Mid);
        case 12: return pal.color(QPalette::Dark);
        case 13: return pal.color(QPalette::Highlight);
        case 14: return pal.color(QPalette::HighlightedText);
        case 15: return pal.color(QPalette::Button);
        case 16: return pal.color(QPalette::Mid);
        case 17: return pal.color(QPalette::Disabled, QPalette::Text);
        case 18: return pal.color(QPalette::ButtonText);
        case 19: return pal.color(QPalette::Inactive, QPalette::HighlightedText);
        case 20: return pal.color(QPalette::Light);
        case 21: return pal.color(QPalette::Shadow);
        case 22: return pal.color(QPalette::Midlight);
        case 23: return pal.color(QPalette::ToolTipText);
        case 24: return pal.color(QPalette::ToolTipBase);
        default: return pal.color(QPalette::Window);
        }
    }
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

// Both lists grow together under the lock, so one index stands for the same picture in m_images
// and m_draw. An empty function marks a picture that is ready to use.
int TImageList::Add(const QImage& image)
{
    QMutexLocker guard(&m_drawing);
    m_images.append(image);
    m_draw.append(std::function<QImage()>());
    return int(m_images.size()) - 1;
}

// Stores a null image as a placeholder and keeps the function; Image runs it at the first request
// for this index.
int TImageList::AddDrawn(std::function<QImage()> draw)
{
    QMutexLocker guard(&m_drawing);
    m_images.append(QImage());
    m_draw.append(std::move(draw));
    return int(m_images.size()) - 1;
}

void TImageList::Replace(int index, const QImage& image)
{
    QMutexLocker guard(&m_drawing);
    if (index >= 0 && index < m_images.size()) {
        m_images[index] = image;
        // The pending function has to go too, or the next call of Image would run it and overwrite
        // the picture just set.
        m_draw[index] = {};
    }
}

// Unlike Replace, this does not check the index; HandleImage compares it with Count first. A
// delayed picture is produced while the lock is held, so two threads asking at once run the
// function only once.
const QImage& TImageList::Image(int index) const
{
    // Pictures may be painted from a report's worker as well as from the windows.
    QMutexLocker guard(&m_drawing);
    if (std::function<QImage()>& draw = m_draw[index]) {
        m_images[index] = draw();
        // Clearing the function marks the picture as ready and releases whatever the function had
        // captured.
        draw = {};
    }
    return std::as_const(m_images)[index];
}

// --- Layout -------------------------------------------------------------------------------

namespace {

// Gives 0 for empty or unreadable text, so a missing number and a written 0 look the same to the
// callers. "12px" is unreadable as a whole and gives 0 as well.
int ReadInt(const QString& s)
{
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// The text between the first pair of double quotes after the first occurrence of `name`;
// nothing when the name is absent, an empty text when the quotes are missing.
std::optional<QString> Attr(QStringView tag, QStringView name, Qt::CaseSensitivity cs, int from = 0)
{
    // The name is matched anywhere from the start position on, even as part of a longer word.
    // Callers therefore pass a later position or a name with "=" where a short name could hit the
    // wrong place.
    const int p = tag.indexOf(name, from, cs);
    if (p < 0)
        return std::nullopt;
    const int q1 = tag.indexOf(QLatin1Char('"'), p + name.size());
    if (q1 < 0)
        return QString();
    const int q2 = tag.indexOf(QLatin1Char('"'), q1 + 1);
    if (q2 < 0)
        return QString();
    return tag.mid(q1 + 1, q2 - q1 - 1).toString();
}

// Colour of FONT COLOR / FONT BGCOLOR / P BGCOLOR / HR COLOR values.
std::optional<TColor> TagColor(const QString& value)
{
    // Only an empty value gives nothing. A word that is not in the table gives black, through
    // HtmlColorNameToColor.
    if (value.isEmpty())
        return std::nullopt;
    if (value.startsWith(QLatin1Char('#')))
        return HtmlColorToColor(value);
    return HtmlColorNameToColor(value.toLower());
}

// Colour of BODY BGCOLOR and cell BGCOLOR values.
std::optional<TColor> WordOrHexColor(const QString& value)
{
    // Stricter than TagColor: a value with neither "CL" nor "#" gives nothing, so the caller
    // leaves the background alone instead of painting it black.
    if (value.contains(QLatin1String("CL"), Qt::CaseInsensitive))
        return HtmlColorNameToColor(value.toLower());
    if (value.contains(QLatin1Char('#')))
        return HtmlColorToColor(value);
    return std::nullopt;
}

// The text must be in upper case for "PX" to be seen. "14PX" gives 14 as written, a plain 3 is an
// HTML size step and gives 12, and other numbers pass through, so 20 stays 20.
int FontSizeValue(const QString& upperValue)
{
    if (upperValue.contains(QLatin1String("PX"))) {
        QString v = upperValue;
        v.remove(QLatin1String("PX"));
        return ReadInt(v);
    }
    const int n = ReadInt(upperValue);
    switch (n) {
    case 1: return 8;
    case 2: return 10;
    case 3: return 12;
    case 4: return 14;
    case 5: return 16;
    default: return n;
    }
}

// Prepares the source once, before it is split into lines. The lt, gt and nbsp entities are left
// for ReplacePieceEntities: an angle bracket decoded here would be parsed as the start of a tag,
// and a space decoded here would become a place to wrap.
QString PrepareBlock(QString s)
{
    // An ampersand becomes "&&" because ResolvePrefixes reads a single one as the mark for an
    // underlined character and a double one as a literal.
    static const std::pair<QLatin1String, QString> kEntities[] = {
        {QLatin1String("&amp;"), QStringLiteral("&&")},   {QLatin1String("&quot;"), QStringLiteral("\"")},
        {QLatin1String("&sect;"), QStringLiteral("§")},   {QLatin1String("&permil;"), QStringLiteral("‰")},
        {QLatin1String("&reg;"), QStringLiteral("®")},    {QLatin1String("&copy;"), QStringLiteral("©")},
        {QLatin1String("&para;"), QStringLiteral("¶")},   {QLatin1String("&trade;"), QStringLiteral("™")},
        {QLatin1String("&euro;"), QStringLiteral("€")},
    };
    if (s.contains(QLatin1Char('&'))) {
        bool replaced = true;
        // Each round replaces at most one occurrence of each entity and then looks again. The loop
        // ends because each replacement is shorter than its entity.
        while (replaced) {
            replaced = false;
            for (const auto& [entity, with] : kEntities) {
                const int at = s.indexOf(entity, 0, Qt::CaseInsensitive);
                if (at >= 0) {
                    s.replace(at, entity.size(), with);
                    replaced = true;
                }
            }
        }
    }
    // An unfilled data placeholder "<#name>" stays visible as "#name".
    int i = 0;
    while ((i = s.indexOf(QLatin1String("<#"), i)) >= 0) {
        // Only the brackets go. After the removal i stands on the "#", so the search for the
        // closing bracket and for the next placeholder goes on from there.
        s.remove(i, 1);
        const int gt = s.indexOf(QLatin1Char('>'), i);
        if (gt >= 0)
            s.remove(gt, 1);
    }
    // Line ends in the source carry no meaning; lines break at tags or by wrapping.
    s.remove(QLatin1Char('\r'));
    s.remove(QLatin1Char('\n'));
    return s;
}

// Runs on a piece already cut out at a space or tag, so a decoded bracket is not parsed and an
// nbsp is not a point where the piece is cut. RenderLine keeps the undecoded markup beside it,
// since that is what the second pass parses again.
QString ReplacePieceEntities(const QString& markup)
{
    if (!markup.contains(QLatin1Char('&')))
        return markup;
    QString s = markup;
    s.replace(QLatin1String("&nbsp;"), QLatin1String(" "), Qt::CaseInsensitive);
    s.replace(QLatin1String("&lt;"), QLatin1String("<"), Qt::CaseInsensitive);
    s.replace(QLatin1String("&gt;"), QLatin1String(">"), Qt::CaseInsensitive);
    return s;
}

// A text piece as it is shown: ampersand prefixes resolved, tabs expanded.
struct ShownText {
    // Tabs are still in this text; TextWidthOf and DrawShown turn them into positions when they
    // measure and draw.
    QString text;
    QVector<int> underlined;   // indexes into text
};

// "&File" gives "File" with index 0 underlined, and "A&&B" gives "A&B" with nothing underlined.
// The indexes count in the resulting text, not in the piece.
ShownText ResolvePrefixes(const QString& piece)
{
    ShownText out;
    if (!piece.contains(QLatin1Char('&'))) {
        out.text = piece;
        return out;
    }
    out.text.reserve(piece.size());
    for (int i = 0; i < piece.size(); ++i) {
        if (piece[i] != QLatin1Char('&')) {
            out.text += piece[i];
            continue;
        }
        if (i + 1 >= piece.size())
            break;                                 // a trailing lone prefix shows nothing
        if (piece[i + 1] == QLatin1Char('&')) {
            out.text += QLatin1Char('&');
            ++i;
        } else {
            out.underlined.append(int(out.text.size()));
        }
    }
    return out;
}

// Layout measures and chooses line breaks; HitTest and Draw replay the markup Layout returned. A
// block uses one of the two for its second pass, never both.
enum class Pass { Layout, HitTest, Draw };
enum Align { AlignLeft, AlignRight, AlignCenter };

// What open tags have set and later lines inherit. Run copies it before the layout pass and puts
// it back before the second pass, so counters and flags go through a line's markup twice from the
// same start. The saved values hold one level each: a nested tag of the same kind overwrites what
// the outer one noted.
struct RenderState {
    TColor back = clNone;
    TColor fontBackRestore = clNone;
    int align = AlignLeft;
    int indent = 0;
    bool band = false;
    TColor bandRestore = clNone;
    bool inLink = false;
    QString linkTarget;
    bool error = false, shadow = false, sub = false, sup = false, hidden = false;
    int listLevel = 0;
    int savedOrientation = 0;
    int picCounter = 0;
    int linkCounter = 0;
    bool aBackNoted = false, aTextNoted = false;
    TColor aBack = clNone, aText = clBlack;
    bool hiNoted = false;
    TColor hiBack = clNone, hiText = clBlack;
    bool mouseInLink = false;
    int linkStartX = 0, linkStartTop = 0;
    bool focusOpen = false;
};

// Filled by the layout pass and needed by the second: w is the width, h the height of the tallest
// content, subh and suph the extra room for lowered and raised text, and imgali how far text is
// lifted from the bottom beside an aligned picture.
struct LineMetrics {
    int w = 0, h = 0, subh = 0, suph = 0, imgali = 0;
};

class BlockRenderer {
public:
    BlockRenderer(THtmlCanvas& canvas, const THtmlDrawParams& p, THtmlDrawResult& res, const THtmlRect& block)
        : c(canvas), p(p), res(res), block(block) {}

    void Run(const QString& source);

private:
    QString RenderLine(Pass pass, QString& text, const THtmlRect& line, LineMetrics& m);
    void HandleTag(const QString& tag, bool closed);
    void HandleOpenTag(const QString& text, const QString& tag, bool closed);
    void HandleCloseTag(const QString& text);
    void HandleLink(const QString& tag);
    void HandleCloseLink();
    void HandleFont(const QString& tag, bool closed);
    void HandleParagraph(const QString& tag);
    void HandleBody(const QString& tag);
    void HandleImage(const QString& tag);
    void HandleControl(const QString& tag);
    void HandleListItem();
    void HandleRule(const QString& tag);
    THTMLPicture* FindPicture(const QString& source, int boxW, int boxH);

    int TextWidthOf(const ShownText& s);
    ShownText Ellipsize(const ShownText& s, int avail);
    int DrawShown(int x, int y, const ShownText& s, TColor back);
    int DrawPiece(const QString& piece, int x);
    void DrawWavyLine(int left, int right, int bottom);
    void DrawFocusPart(int from, int to);
    // With hoverOnly set, only the hovered link gets the hover style, otherwise each link does. It
    // goes by the current link number, so HandleLink must raise the counter before asking.
    bool HoverStyled() const { return !p.hoverOnly || st.linkCounter == p.hoveredLink; }
    // The distance from the start of the line. Text advances only w in the measuring passes and
    // only x in the draw pass, so the one that is current must be chosen here. Pictures, controls
    // and indents advance both.
    int Pos() const { return measuring ? w : x - line.left; }

    THtmlCanvas& c;
    const THtmlDrawParams& p;
    THtmlDrawResult& res;
    THtmlRect block;
    THtmlFont startFont;
    TColor startBrush = clWhite;
    RenderState st;
    int picUnderPoint = -1;

    // per line
    Pass pass = Pass::Layout;
    bool measuring = true;
    THtmlRect line;
    LineMetrics* m = nullptr;
    QString* L = nullptr;
    int w = 0, x = 0;
    int textBottom = 0;
    bool lineEnded = false, leftOver = false, dropRest = false, sawListItem = false;
};

int BlockRenderer::TextWidthOf(const ShownText& s)
{
    if (!s.text.contains(QLatin1Char('\t')))
        return c.TextWidth(s.text);
    // At least 1, as the width is divided by it.
    const int stop = std::max(1, 8 * c.AverageCharWidth());
    int width = 0;
    const auto parts = QStringView(s.text).split(QLatin1Char('\t'));
    for (int i = 0; i < parts.size(); ++i) {
        // A tab goes to the next stop, even when the text ends exactly on one. With stops 56
        // apart, width 60 moves to 112, and so does width 56. DrawShown uses the same rule, and
        // the two must agree or drawn text leaves its measured place.
        if (i > 0)
            width = (width / stop + 1) * stop;
        width += c.TextWidth(parts[i].toString());
    }
    return width;
}

ShownText BlockRenderer::Ellipsize(const ShownText& s, int avail)
{
    if (TextWidthOf(s) <= avail)
        return s;
    // Binary search: a prefix of lo characters is known to fit, or lo is 0, and none longer than
    // hi does. Rounding mid up makes lo advance when only two lengths remain, so the loop ends. If
    // nothing fits, the dots alone are returned.
    int lo = 0, hi = int(s.text.size());
    ShownText t;
    while (lo < hi) {       // longest prefix that still fits with the dots
        const int mid = (lo + hi + 1) / 2;
        t.text = s.text.left(mid) + QLatin1String("...");
        if (TextWidthOf(t) <= avail)
            lo = mid;
        else
            hi = mid - 1;
    }
    ShownText out;
    out.text = s.text.left(lo) + QLatin1String("...");
    // Marks beyond the cut would point at the dots or past the end.
    for (int u : s.underlined)
        if (u < lo)
            out.underlined.append(u);
    return out;
}

// Draws the text in runs, cut at tabs and around underlined characters, and returns the width
// covered. For "Open" with index 0 underlined, "O" is drawn underlined and then "pen" without it.
int BlockRenderer::DrawShown(int x0, int y, const ShownText& s, TColor back)
{
    const int stop = std::max(1, 8 * c.AverageCharWidth());
    // Kept apart so that a prefix mark adds an underline without switching off the one already set
    // by a U tag or a link.
    const bool baseUnderline = c.font.underline;
    int px = 0;
    int start = 0;
    auto flush = [&](int end, bool underline) {
        if (end <= start)
            return;
        const QString chunk = s.text.mid(start, end - start);
        c.font.underline = baseUnderline || underline;
        c.TextOut(x0 + px, y, chunk, back);
        px += c.TextWidth(chunk);
        start = end;
    };
    for (int i = 0; i < s.text.size(); ++i) {
        if (s.text[i] == QLatin1Char('\t')) {
            flush(i, false);
            px = (px / stop + 1) * stop;
            // The tab itself is not drawn, so the next run starts after it.
            start = i + 1;
        } else if (s.underlined.contains(i)) {
            flush(i, false);
            flush(i + 1, true);
        }
    }
    flush(int(s.text.size()), false);
    c.font.underline = baseUnderline;
    return px;
}

void BlockRenderer::DrawWavyLine(int left, int right, int bottom)
{
    // Points sit on even columns, and their height depends on the column and not on the start of
    // the piece, so neighbouring pieces join in one wave. From 10 to 16 the points at 10 and 14
    // lie at bottom - 1, those at 12 and 16 at bottom + 1.
    const int x0 = (left / 2) * 2;
    QVector<QPoint> pts;
    for (int px = x0; px <= right; px += 2)
        pts.append(QPoint(px, bottom - 1 + ((((px % 4) + 4) % 4) == 0 ? 2 : 0)));
    if (pts.size() < 2)
        return;
    const TColor pen = c.penColor;
    const int width = c.penWidth;
    c.penColor = clRed;
    c.penWidth = 1;
    c.Polyline(pts);
    c.penColor = pen;
    c.penWidth = width;
}

// Finds the bottom edge of the text, then draws shadow, text and error line in that order, so the
// text covers its shadow. In a line with h 16 and suph 4 starting at 0, normal text ends at 20 and
// raised text at 16.
int BlockRenderer::DrawPiece(const QString& piece, int px)
{
    int bottom = textBottom;
    if (st.sup)
        bottom -= m->suph;
    if (st.sub)
        bottom += m->subh;
    bottom -= m->imgali;
    ShownText shown = ResolvePrefixes(piece);
    // Without wrapping, the piece is cut to the room left up to the right edge and ends in dots.
    if (!p.wrapLines)
        shown = Ellipsize(shown, line.right - px);
    const int top = bottom - c.TextHeight();
    if (st.shadow) {
        const TColor color = c.font.color;
        c.font.color = p.shadeColor;
        DrawShown(px + p.shadeShift, top + p.shadeShift, shown, clNone);
        c.font.color = color;
    }
    const int drawn = DrawShown(px, top, shown, st.back);
    if (st.error)
        DrawWavyLine(px, px + drawn, bottom);
    return drawn;
}

void BlockRenderer::DrawFocusPart(int from, int to)
{
    const int gh = c.TextHeight();
    const int bottom = textBottom - m->imgali;
    c.DrawFocusRect({from - 1, bottom - gh, to + 1, bottom});
}

// A source without a colon is a name in the picture container, and one with "://" goes through the
// cache. Others, such as a path with a drive letter, give nothing.
THTMLPicture* BlockRenderer::FindPicture(const QString& source, int boxW, int boxH)
{
    if (!source.contains(QLatin1Char(':')))
        return p.pictureContainer ? p.pictureContainer->PictureByName(source) : nullptr;
    if (!source.contains(QLatin1String("://")) || !p.pictureCache)
        return nullptr;
    if (THTMLPicture* found = p.pictureCache->PictureBySource(source))
        return found;
    THTMLPicture* pic = p.pictureCache->NewPicture();
    // Owner and box are set before loading starts. The result is then looked up again by source,
    // so it is the cache that decides whether there is a picture to return. A picture found at
    // once keeps the box it already has.
    pic->owner = p.repaintOwner;
    pic->boxWidth = boxW;
    pic->boxHeight = boxH;
    LoadHtmlPicture(pic, source);
    return p.pictureCache->PictureBySource(source);
}

void BlockRenderer::HandleImage(const QString& tag)
{
    // Pictures are numbered from 1 in the order of their tags. The number is taken back below when
    // the picture moves to the next line, because its tag is then handled again.
    st.picCounter++;
    QString src = Attr(tag, u"SRC", Qt::CaseInsensitive).value_or(QString());
    if (const auto alt = Attr(tag, u"ALT", Qt::CaseInsensitive); alt && picUnderPoint == st.picCounter)
        src = *alt;
    const int boxW = ReadInt(Attr(tag, u"WIDTH", Qt::CaseInsensitive).value_or(QString()));
    const int boxH = ReadInt(Attr(tag, u"HEIGHT", Qt::CaseInsensitive).value_or(QString()));
    const QString up = src.toUpper();

    int pw = 0, ph = 0;
    int listIndex = -1;
    THTMLPicture* pic = nullptr;
    if (up.startsWith(QLatin1String("IDX:"))) {
        const int n = ReadInt(src.mid(4));
        if (p.images && n >= 0 && n < p.images->Count()) {
            listIndex = n;
            // List pictures are measured at 96 dots per inch and scaled to the canvas: a width of
            // 16 at 144 dots per inch takes 24.
            pw = int(std::lround(p.images->Size().width() * c.PixelsPerInchX() / 96.0));
            ph = int(std::lround(p.images->Size().height() * c.PixelsPerInchY() / 96.0));
        }
    } else if (up.startsWith(QLatin1String("SSYS:")) || up.startsWith(QLatin1String("LSYS:"))) {
        // Platform file icons: nothing of ours uses them, so they take no room.
    } else {
        pic = FindPicture(src, boxW, boxH);
        if (pic && !pic->GetEmpty()) {
            if (boxW > 0 && boxH > 0) {
                pw = boxW;
                ph = boxH;
            } else {
                pw = pic->GetWidth();
                ph = pic->GetHeight();
            }
        } else {
            // A picture that is missing or still empty takes no room and is neither drawn nor hit.
            pic = nullptr;
        }
    }
    const bool any = listIndex >= 0 || pic;

    // Moves the picture to the next line only if it would fit there. One wider than the whole line
    // stays here; otherwise its tag would be left over again on each following line and the text
    // would never get shorter.
    if (any && pass == Pass::Layout && w + pw > line.Width() && pw <= line.Width()) {
        leftOver = true;
        st.picCounter--;
        return;
    }
    if (any && pass != Pass::Layout && st.inLink) {
        const int hx = p.hitX - line.left;
        const int pos = Pos();
        if (pos < hx && hx < pos + pw && line.top < p.hitY && p.hitY < line.top + ph) {
            picUnderPoint = st.picCounter;
            res.hitTarget = st.linkTarget;
        }
    }
    if (any && pass == Pass::Draw) {
        if (listIndex >= 0) {
            if (!p.printing) {
                const QSize s = p.images->Size();
                c.DrawImage({x, line.top, x + s.width(), line.top + s.height()}, p.images->Image(listIndex));
            }
        } else if (boxW > 0 && boxH > 0) {
            // The fitted rectangle is relative to the picture's box, so it is then shifted to the
            // current place in the line.
            THtmlRect r = FitPictureRect(pic->GetWidth(), pic->GetHeight(), boxW, boxH, true, false, true);
            r = {r.left + x, r.top + line.top, r.right + x, r.bottom + line.top};
            pic->Draw(c, r);
        } else {
            pic->Draw(c, {x, line.top, x + pw, line.top + ph});
        }
    }
    if (any) {
        w += pw;
        x += pw;
    }
    // Only layout sets the height and the lift, and Run hands them to the second pass. With a
    // picture 48 high and text 16 high, "TOP" lifts the text by 32 and "MIDDLE" by 16.
    if (pass == Pass::Layout) {
        m->h = std::max(m->h, ph);
        const QString upTag = tag.toUpper();
        if (upTag.contains(QLatin1String("ALIGN"))) {
            const int gh = c.TextHeight();
            if (upTag.contains(QLatin1String("\"TOP")))
                m->imgali = m->h - gh;
            else if (upTag.contains(QLatin1String("\"MIDDLE")))
                m->imgali = (m->h - gh) / 2;
        }
    }
}

void BlockRenderer::HandleControl(const QString& tag)
{
    // The names below include "=", which keeps the search for ID from stopping at the letters
    // inside WIDTH. A control without a width is ignored.
    const QString a = tag.mid(8);
    const QString type = Attr(a, u"TYPE=", Qt::CaseInsensitive).value_or(QString()).toUpper();
    const QString widthText = Attr(a, u"WIDTH=", Qt::CaseInsensitive).value_or(QString());
    const QString id = Attr(a, u"ID=", Qt::CaseInsensitive).value_or(QString());
    const QString value = DecodeHtmlEntities(Attr(a, u"VALUE=", Qt::CaseInsensitive).value_or(QString()));
    if (widthText.isEmpty())
        return;
    int cw = ReadInt(widthText);
    int ch = c.TextHeight() + 6;
    if (type == QLatin1String("COMBO"))
        ch = 25;
    else if (type == QLatin1String("BUTTON"))
        ch = 18;
    else if (type == QLatin1String("CHECK") || type == QLatin1String("RADIO"))
        cw = ch = 16;

    // The same rule as for pictures: wrap only if an empty line has room for the control, or the
    // tag would be left over without end.
    if (pass == Pass::Layout && w + cw > line.Width() && cw <= line.Width()) {
        leftOver = true;
        return;
    }
    bool mouseOn = false;
    if (pass != Pass::Layout) {
        const int hx = p.hitX - line.left;
        const int pos = Pos();
        mouseOn = pos < hx && hx < pos + cw && line.top < p.hitY && p.hitY < line.top + ch;
        // In a pure hit test the caller can put an id into the result beforehand and get back that
        // control's rectangle, value and type, wherever the pointer is.
        const bool byId = p.hitTestOnly && !id.isEmpty() && id == res.controlId;
        if (mouseOn || byId) {
            picUnderPoint = st.picCounter;
            res.hitTarget = QStringLiteral("ctrl");
            res.hitControlRect = {line.left + pos, line.top, line.left + pos + cw, line.top + ch};
            res.controlValue = value;
            res.controlId = id;
            res.controlType = type;
        }
    }
    if (pass == Pass::Draw) {
        // Controls are placed upwards from the bottom of the line, using the height that layout
        // settled, so they line up with their neighbours.
        const int b = line.bottom;
        const int h = m->h;
        const TColor pen = c.penColor;
        c.penColor = 0x808080;
        if (type == QLatin1String("EDIT") || type == QLatin1String("PASSWORD") || type == QLatin1String("MASK")) {
            c.FrameRect({x, b - h + 3, x + cw, b + 1});
            const QString shown = type == QLatin1String("PASSWORD") ? QString(value.size(), QLatin1Char('*')) : value;
            c.TextOut(x + 2, b - h + 4, shown, clNone);
        } else if (type == QLatin1String("COMBO")) {
            c.FrameRect({x, b - h + 3, x + cw, b + 1});
            // The text is clipped to end before the arrow button, and the clip is lifted again
            // before the arrow is drawn.
            const THtmlRect clip{x + 2, b - h + 6, x + cw - 17, b};
            c.SetClip(&clip);
            c.TextOut(x + 2, b - h + 6, value, clNone);
            c.SetClip(nullptr);
            c.DrawControl(THtmlControlKind::ComboArrow, {x + cw - 19, b - h + 6, x + cw - 3, b - 2}, false);
        } else if (type == QLatin1String("CHECK")) {
            c.DrawControl(THtmlControlKind::Check, {x + 2, b - 15, x + 15, b},
                          value.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0);
        } else if (type == QLatin1String("RADIO")) {
            c.DrawControl(THtmlControlKind::Radio, {x + 2, b - 14, x + 14, b},
                          value.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0);
        } else if (type == QLatin1String("BUTTON")) {
            const THtmlRect r{x + 2, b - 20, x + cw - 2, b};
            c.DrawControl(THtmlControlKind::Button, r, mouseOn && p.buttonDown);
            const int tw = c.TextWidth(value);
            c.TextOut(r.left + 2 + (r.Width() - 4 - tw) / 2, r.top + 2 + (r.Height() - 4 - c.TextHeight()) / 2,
                      value, clNone);
        }
        c.penColor = pen;
    }
    // Both counters move, so Pos stays right in whichever pass is running.
    w += cw;
    x += cw;
    if (pass == Pass::Layout)
        m->h = std::max(m->h, ch);
}

void BlockRenderer::HandleListItem()
{
    if (sawListItem) {
        // The tag stays in the source text, so the next line begins with it. By then sawListItem
        // has been reset and the item is accepted.
        leftOver = true;    // a second item starts a new line
        return;
    }
    sawListItem = true;
    const int level = st.listLevel;
    // Bullet and indent follow the list depth: at level 2 the bullet stands 12 to the right and
    // the text 24. An item outside a list has level 0 and gets neither. The whole font is saved,
    // as the bullet needs another face.
    if (pass == Pass::Draw && level > 0) {
        const THtmlFont font = c.font;
        c.font.name = QStringLiteral("Symbol");
        const QString bullet = (level % 2) ? QStringLiteral("·") : QStringLiteral("o");
        c.TextOut(x + 12 * (level - 1), textBottom - m->imgali - c.TextHeight(), bullet, st.back);
        c.font = font;
    }
    w += 12 * level;
    x += 12 * level;
}

void BlockRenderer::HandleRule(const QString& tag)
{
    // Set in each pass, so that text after the rule goes to the next line in layout and the replay
    // stops at the same place.
    lineEnded = true;
    if (pass != Pass::Draw)
        return;
    TColor color = clBlack;
    if (tag.contains(QLatin1String("COLOR"), Qt::CaseInsensitive)) {
        const QString up = tag.toUpper();
        const int q1 = up.indexOf(QLatin1Char('"'));
        const int q2 = q1 < 0 ? -1 : up.indexOf(QLatin1Char('"'), q1 + 1);
        // The first quoted value of the tag is taken as the colour; without one the rule stays
        // black.
        if (q2 > q1)
            color = TagColor(up.mid(q1 + 1, q2 - q1 - 1)).value_or(color);
    }
    const TColor pen = c.penColor;
    c.penColor = color;
    c.Line(line.left, line.bottom, line.right, line.bottom);
    c.penColor = pen;
}

void BlockRenderer::HandleLink(const QString& tag)
{
    // Links count from 1, and hoveredLink uses the same numbers, while focusedLink counts from 0,
    // hence the "- 1" further down. The counter must rise before HoverStyled is asked.
    st.linkCounter++;
    const bool hovered = st.linkCounter == p.hoveredLink;
    if (HoverStyled() && pass == Pass::Draw) {
        c.font.underline = true;
        st.aBackNoted = st.aTextNoted = false;
        if (p.hoverBackColor != clNone) {
            st.aBack = st.back;
            st.aBackNoted = true;
            st.back = p.hoverBackColor;
        }
        if (p.hoverTextColor != clNone) {
            st.aText = c.font.color;
            st.aTextNoted = true;
            c.font.color = p.hoverTextColor;
        }
    }
    // The link colour replaces the current one, even a hover colour set just above, unless this
    // very link is hovered and has such a colour. So without hoverOnly all links may be
    // underlined, yet only the hovered one keeps the hover text colour. A selected item keeps its
    // own colour.
    if (!p.selectedItem && !(hovered && p.hoverTextColor != clNone && HoverStyled()))
        c.font.color = p.linkColor;
    if (const auto href = Attr(tag, u"HREF", Qt::CaseInsensitive)) {
        st.linkTarget = *href;
        st.inLink = true;
    }
    if (const auto title = Attr(tag, u"TITLE", Qt::CaseInsensitive))
        res.linkTitle = *title;
    // The top of the line is noted together with the position, so that HandleCloseLink can tell
    // whether the link began on the line where it ends.
    st.linkStartX = line.left + Pos();
    st.linkStartTop = line.top;
    if (pass == Pass::Draw && st.linkCounter - 1 == p.focusedLink) {
        st.focusOpen = true;
        st.linkStartX = x;
    }
}

void BlockRenderer::HandleCloseLink()
{
    if (HoverStyled() && pass == Pass::Draw) {
        c.font.underline = false;
        if (st.aBackNoted)
            st.back = st.aBack;
        if (st.aTextNoted)
            c.font.color = st.aText;
        st.aBackNoted = st.aTextNoted = false;
    }
    // This comes after the saved hover colour is put back and so has the last word: unless the
    // item is selected, text after a link takes the block's starting colour, even inside a FONT
    // tag.
    if (!p.selectedItem)
        c.font.color = startFont.color;
    st.inLink = false;
    // Set by the hit-test pass when the pointer is on the link's text. The rectangle covers the
    // part on the line where the link closes; if the link began on an earlier line, that part
    // starts at the left edge.
    if (st.mouseInLink) {
        const int startX = st.linkStartTop == line.top ? st.linkStartX : line.left;
        res.hitLinkRect = {startX, line.top, line.left + Pos(), textBottom};
        res.hitLink = st.linkCounter;
        st.mouseInLink = false;
    }
    if (pass == Pass::Draw && st.focusOpen) {
        DrawFocusPart(st.linkStartTop == line.top ? st.linkStartX : line.left, x);
        st.focusOpen = false;
    }
}

void BlockRenderer::HandleFont(const QString& tag, bool closed)
{
    // A tag without its closing bracket runs to the end of the text, so attributes found in it
    // could belong to something else.
    if (!closed)
        return;
    const QString up = tag.toUpper();
    if (const auto face = Attr(up, u"FACE", Qt::CaseSensitive))
        c.font.name = *face;
    // COLOR on its own, not the tail of BGCOLOR.
    for (int at = up.indexOf(QLatin1String("COLOR")); at >= 0; at = up.indexOf(QLatin1String("COLOR"), at + 1)) {
        if (at > 0 && up[at - 1].isLetterOrNumber())
            continue;
        // The search starts at this match, so the value read belongs to COLOR even when BGCOLOR
        // stands before it. A selected item keeps its own colours.
        if (!p.selectedItem)
            if (const auto color = TagColor(Attr(up, u"COLOR", Qt::CaseSensitive, at).value_or(QString())))
                c.font.color = *color;
        break;
    }
    if (pass == Pass::Draw && !p.selectedItem)
        if (const auto bg = Attr(up, u"BGCOLOR", Qt::CaseSensitive))
            if (const auto color = TagColor(*bg)) {
                // Noted for the closing tag. HandleBody sets the same field, so closing a FONT tag
                // returns to the body colour.
                st.fontBackRestore = st.back;
                st.back = *color;
            }
    if (const auto size = Attr(up, u"SIZE", Qt::CaseSensitive))
        c.font.size = FontSizeValue(*size);
}

// Run reads alignment and indent after the layout pass, so they already apply to the line that
// holds the tag. The closing tag does not reset them; they last until another P tag changes them.
void BlockRenderer::HandleParagraph(const QString& tag)
{
    const QString up = tag.toUpper();
    if (const auto align = Attr(up, u"ALIGN", Qt::CaseSensitive)) {
        // Checked in this order; the last word found wins.
        if (align->contains(QLatin1String("RIGHT")))
            st.align = AlignRight;
        if (align->contains(QLatin1String("LEFT")))
            st.align = AlignLeft;
        if (align->contains(QLatin1String("CENTER")))
            st.align = AlignCenter;
    }
    if (const auto indent = Attr(up, u"INDENT", Qt::CaseSensitive))
        st.indent = ReadInt(*indent);
    if (pass == Pass::Draw)
        if (const auto bg = Attr(up, u"BGCOLOR", Qt::CaseSensitive)) {
            // The band is painted here for the rest of this line. RenderLine paints it again at
            // the start of each following line until the paragraph closes.
            st.band = true;
            st.bandRestore = st.back;
            st.back = TagColor(*bg).value_or(clNone);
            c.FillRect({block.left, line.top, block.right, line.top + m->h}, st.back);
        }
}

void BlockRenderer::HandleBody(const QString& tag)
{
    if (pass != Pass::Draw)
        return;
    if (const auto bgPic = Attr(tag, u"BACKGROUND", Qt::CaseInsensitive); bgPic && !bgPic->isEmpty()) {
        // The source keeps its letter case: file paths are case-sensitive here.
        THTMLPicture* pic = (!bgPic->contains(QLatin1Char(':')) || bgPic->contains(QLatin1String("://")))
                                ? FindPicture(*bgPic, 0, 0) : nullptr;
        // Zero sizes are refused because the picture's size is the step of the loops below. The
        // clip cuts tiles that reach past the right or bottom edge of the block.
        if (pic && !pic->GetEmpty() && pic->GetWidth() > 0 && pic->GetHeight() > 0) {
            c.SetClip(&block);
            for (int ty = block.top; ty < block.bottom; ty += pic->GetHeight())
                for (int tx = block.left; tx < block.right; tx += pic->GetWidth())
                    pic->Draw(c, {tx, ty, tx + pic->GetWidth(), ty + pic->GetHeight()});
            c.SetClip(nullptr);
        }
    }
    if (const auto bg = Attr(tag.toUpper(), u"BGCOLOR", Qt::CaseSensitive))
        if (const auto color = WordOrHexColor(*bg)) {
            // Later text is drawn on this colour, and closing a FONT tag returns to it.
            st.back = *color;
            st.fontBackRestore = *color;
            c.FillRect(block, *color);
        }
}

void BlockRenderer::HandleOpenTag(const QString& text, const QString& tag, bool closed)
{
    const bool drawing = pass == Pass::Draw;
    // Tags are told apart by their first one or two letters, so longer names with the same start
    // share a case. RenderLine makes sure there are at least three characters. A tag without a
    // case is swallowed silently.
    const QChar c1 = text[1].toUpper();
    const QChar c2 = text[2].toUpper();
    switch (c1.unicode()) {
    case 'A':
        HandleLink(tag);
        break;
    case 'B':
        if (c2 == QLatin1Char('>'))
            c.font.bold = true;
        else if (c2 == QLatin1Char('R')) {
            lineEnded = true;
            // Only layout collects the plain text; adding to it in the replay as well would double
            // it.
            if (pass == Pass::Layout)
                res.plainText += QLatin1Char('\r');
        } else if (c2 == QLatin1Char('L')) {
            // In the hidden phase the text takes the colour of the original brush. It is still
            // measured and drawn, so nothing around it moves.
            if (!p.blinkVisible)
                c.font.color = startBrush;
        } else if (c2 == QLatin1Char('O'))
            HandleBody(tag);
        break;
    case 'C':
        HandleControl(tag);
        break;
    case 'E':
        if (drawing)
            st.error = true;
        break;
    case 'F':
        HandleFont(tag, closed);
        break;
    case 'H':
        if (c2 == QLatin1Char('I')) {
            if (drawing) {
                st.hiText = c.font.color;
                st.hiBack = st.back;
                st.hiNoted = true;
                st.back = clHighlight;
                c.font.color = clHighlightText;
            }
        } else if (c2 == QLatin1Char('R'))
            HandleRule(tag);
        break;
    case 'I':
        if (c2 == QLatin1Char('>'))
            c.font.italic = true;
        else if (c2 == QLatin1Char('N')) {
            const int v = ReadInt(Attr(tag, u"x", Qt::CaseInsensitive).value_or(QString()));
            // Only ever moves to the right: a position that has already been passed is ignored, so
            // text cannot run back over text.
            if (v > Pos()) {
                w = v;
                x = line.left + v;
            }
        } else if (c2 == QLatin1Char('M'))
            HandleImage(tag);
        break;
    case 'L':
        HandleListItem();
        break;
    case 'P':
        HandleParagraph(tag);
        break;
    case 'R': {
        const int a = tag.indexOf(QLatin1Char('a'), 2, Qt::CaseInsensitive);
        if (a >= 0) {
            st.savedOrientation = c.font.orientation;
            // The quoted number is stored times ten, so 45 becomes 450. The value before it is
            // kept for the closing tag.
            c.font.orientation = 10 * ReadInt(Attr(tag, u"a", Qt::CaseInsensitive, a).value_or(QString()));
        }
        break;
    }
    case 'S':
        if (tag.startsWith(QLatin1String("<SUB>"), Qt::CaseInsensitive))
            st.sub = true;
        else if (tag.startsWith(QLatin1String("<SUP>"), Qt::CaseInsensitive))
            st.sup = true;
        else if (c2 == QLatin1Char('>'))
            c.font.strikeOut = true;
        else if (c2 == QLatin1Char('H'))
            st.shadow = true;
        break;
    case 'U':
        if (c2 == QLatin1Char('>'))
            c.font.underline = true;
        else {
            // Opens one more list level and ends the line, so that the first item starts on a line
            // of its own.
            st.listLevel++;
            lineEnded = true;
        }
        break;
    case 'Z':
        st.hidden = true;
        break;
    default:
        break;
    }
}

void BlockRenderer::HandleCloseTag(const QString& text)
{
    // Judged on the remaining text: a closing tag needs four characters of it.
    if (text.size() < 4)
        return;
    const bool drawing = pass == Pass::Draw;
    const QChar c1 = text[2].toUpper();
    const QChar c2 = text[3].toUpper();
    switch (c1.unicode()) {
    case 'A':
        HandleCloseLink();
        break;
    case 'B':
        // The short form ends bold; other closing tags with B give the text back its starting
        // colour, which also undoes a hidden blink.
        if (c2 == QLatin1Char('>'))
            c.font.bold = false;
        else
            c.font.color = startFont.color;
        break;
    case 'E':
        if (drawing)
            st.error = false;
        break;
    case 'F':
        // Returns to the font the block started with and not to an enclosing FONT tag; nested ones
        // are not tracked.
        c.font.name = startFont.name;
        c.font.size = startFont.size;
        if (drawing && !p.selectedItem) {
            c.font.color = startFont.color;
            st.back = st.fontBackRestore;
        }
        break;
    case 'H':
        if (drawing && st.hiNoted) {
            c.font.color = st.hiText;
            st.back = st.hiBack;
        }
        break;
    case 'I':
        c.font.italic = false;
        break;
    case 'L':
        lineEnded = true;
        break;
    case 'P':
        lineEnded = true;
        if (drawing) {
            st.back = st.bandRestore;
            st.band = false;
        }
        break;
    case 'R':
        c.font.orientation = st.savedOrientation;
        break;
    case 'S':
        if (c2 == QLatin1Char('U'))
            st.sub = st.sup = false;
        else if (c2 == QLatin1Char('H'))
            st.shadow = false;
        else
            c.font.strikeOut = false;
        break;
    case 'U':
        // The check on the level keeps an unmatched list end from taking it below 0.
        if (c2 == QLatin1Char('>') || st.listLevel == 0)
            c.font.underline = false;
        else
            st.listLevel--;
        break;
    case 'Z':
        st.hidden = false;
        break;
    default:
        break;
    }
}

// Handles one line. It removes from text what it uses up and returns the markup that belongs to
// the line, which the second pass then gets as its text. Whatever does not fit stays in text for
// the next call.
QString BlockRenderer::RenderLine(Pass thePass, QString& text, const THtmlRect& theLine, LineMetrics& metrics)
{
    pass = thePass;
    measuring = pass != Pass::Draw;
    line = theLine;
    m = &metrics;
    QString markup;
    L = &markup;
    w = 0;
    x = line.left;
    // Lowered text needs subh below the normal text. It is still 0 during layout and has its final
    // value in the second pass.
    textBottom = line.bottom - m->subh;
    lineEnded = leftOver = dropRest = sawListItem = false;
    int trailing = 0;
    QString lineText;
    const int lineWidth = line.Width();

    if (pass == Pass::Draw && st.band)
        c.FillRect({block.left, line.top, block.right, line.top + m->h}, st.back);
    if (pass == Pass::Draw && st.focusOpen)
        st.linkStartTop = -1;   // the focused link goes on from an earlier line

    for (;;) {
        if (text.isEmpty() || lineEnded || leftOver) {
            // A space at the end of the line does not count, or right-aligned and centred text
            // would sit too far left.
            w -= trailing;
            res.widthOut = std::max(res.widthOut, w);
            if (pass == Pass::Draw && st.focusOpen)
                DrawFocusPart(st.linkStartTop == line.top ? st.linkStartX : line.left, x);
            m->w = w;
            return markup;
        }
        if (text[0] != QLatin1Char('<')) {
            const int lt = text.indexOf(QLatin1Char('<'));
            int len = lt < 0 ? int(text.size()) : lt;
            // A piece is a word with the space after it, so "one two" gives "one " and "two".
            // Without wrapping, a piece reaches to the next tag or the end.
            if (p.wrapLines) {
                const int sp = text.indexOf(QLatin1Char(' '));
                if (sp >= 0 && (lt < 0 || sp < lt))
                    len = sp + 1;
            }
            const QString pieceMarkup = text.left(len);
            const QString piece = ReplacePieceEntities(pieceMarkup);
            const int th = c.TextHeight();
            if (pass == Pass::Layout) {
                if (st.sub)
                    m->subh = std::max(m->subh, th / 4);
                if (st.sup)
                    m->suph = std::max(m->suph, th / 4);
                m->h = std::max(m->h, th);
            }
            if (st.hidden) {
                // Hidden text goes into the plain text but not into the returned markup, so the
                // second pass never meets it.
                if (pass == Pass::Layout)
                    res.plainText += piece;
                text.remove(0, len);
                continue;
            }
            int pw = 0;
            if (pass == Pass::Draw) {
                x += DrawPiece(piece, x);
                if (st.focusOpen)
                    res.focusedTarget = st.linkTarget;
            } else {
                pw = TextWidthOf(ResolvePrefixes(piece));
                // The width is added first, so the piece lies between w - pw and w when the
                // pointer is compared with it.
                w += pw;
                const int hx = p.hitX - line.left;
                if (pass == Pass::HitTest && st.inLink && w - pw <= hx && hx <= w
                    && line.top < p.hitY && p.hitY < line.bottom) {
                    res.hitTarget = st.linkTarget;
                    st.mouseInLink = true;
                }
            }
            // Only the layout pass breaks lines; the later pass replays what it decided.
            const bool fits = pass != Pass::Layout || w < lineWidth || pw >= lineWidth
                              || !lineText.endsWith(QLatin1Char(' '));
            const bool firstPiece = lineText.isEmpty();
            lineText += piece;
            // A piece fails to fit if it reaches the line width, is itself narrower than the line,
            // and follows a space. With width 100 and w at 90, a piece of 30 is taken back and
            // left for the next line. The first piece always passes, so a line of text makes
            // progress.
            if (!fits && p.wrapLines) {
                w -= pw;
                lineEnded = true;
                continue;
            }
            markup += pieceMarkup;
            text.remove(0, len);
            if (pass == Pass::Layout)
                res.plainText += piece;
            // Without wrapping, the piece that overflows stays in the line, to be shortened by
            // DrawPiece, and everything after it is dropped.
            if (!fits && !firstPiece)
                text.clear();
            // Remembers the width of a closing space for the end of the line. A piece with an
            // ampersand in its markup is left out, so a space written as nbsp keeps its width.
            trailing = (piece.endsWith(QLatin1Char(' ')) && !pieceMarkup.contains(QLatin1Char('&')))
                           ? c.TextWidth(QStringLiteral(" ")) : 0;
            // Back to the check at the top, since the code below reads the first character.
            if (text.isEmpty())
                continue;
        }
        if (text[0] == QLatin1Char('<')) {
            // HandleOpenTag reads the third character, so a shorter remainder is thrown away.
            if (text.size() < 3) {
                text.clear();
                continue;
            }
            const int gt = text.indexOf(QLatin1Char('>'));
            const bool closed = gt >= 0;
            const QString tag = closed ? text.left(gt + 1) : text;
            const int before = w;
            if (tag[1] == QLatin1Char('/'))
                HandleCloseTag(text);
            else
                HandleOpenTag(text, tag, closed);
            // Something with a width now follows the space, so it is no longer at the end of the
            // line.
            if (w != before)
                trailing = 0;
            // The tag goes neither out of the text nor into the markup; the next line handles it
            // from the beginning.
            if (leftOver)
                continue;
            if (closed) {
                markup += tag;
                text.remove(0, gt + 1);
            } else {
                // An unclosed tag has taken the whole remainder, so nothing is left to show. It is
                // not added to the markup either, and so takes effect in the layout pass only.
                text.clear();
            }
        }
    }
}

void BlockRenderer::Run(const QString& source)
{
    const TColor pen = c.penColor;
    const int penWidth = c.penWidth;
    startBrush = c.brushColor;
    startFont = c.font;
    c.brushColor = clNone;

    res.widthOut = 0;
    res.heightOut = 0;
    res.linkCount = 0;
    res.plainText.clear();
    res.focusedTarget.clear();
    res.linkTitle.clear();

    THtmlRect r = block;
    // Leaves one pixel free at the left for text; background fills use the full block.
    r.left += 1;
    QString text = PrepareBlock(source);
    // The two passes carry their fonts from line to line separately, because drawing adds hover,
    // highlight and other colours that layout does not apply.
    THtmlFont measureFont = c.font, drawFont = c.font;

    while (!text.isEmpty()) {
        st.sub = st.sup = false;
        c.font = measureFont;
        LineMetrics metrics;
        // Starting from the text height gives a line without text, such as one with only a BR tag,
        // a normal height.
        metrics.h = c.TextHeight();
        const int gh = metrics.h;
        const RenderState lineStart = st;

        QString L = RenderLine(Pass::Layout, text, r, metrics);
        measureFont = c.font;

        int lx = r.left;
        // Shifts only if there is room to spare. From 1 to 201 with a width of 50, right alignment
        // starts at 151 and centring at 76. The indent is added afterwards, whatever the
        // alignment.
        if (st.align == AlignRight && r.left < r.right - metrics.w)
            lx = r.right - metrics.w;
        else if (st.align == AlignCenter && r.right - r.left - metrics.w > 0)
            lx = r.left + (r.right - r.left - metrics.w) / 2;
        lx += st.indent;
        const int lineHeight = metrics.h + metrics.subh + metrics.suph;

        if (!p.measureOnly) {
            // Layout has already moved counters and flags to the end of the line, so the replay
            // must begin from the copy, or links and pictures would be counted twice.
            st = lineStart;
            c.font = drawFont;
            LineMetrics again = metrics;
            RenderLine(p.hitTestOnly ? Pass::HitTest : Pass::Draw, L, {lx, r.top, r.right, r.top + lineHeight}, again);
            drawFont = c.font;
        }
        r.top += lineHeight;
        res.heightOut += lineHeight;
        // Stops once another line of text would not fit in the height, so the first line is shown
        // even in a low block. Pure measuring goes on to the end to get the full height.
        if (!p.measureOnly && r.bottom < r.top + gh)
            break;
    }
    // Happens when nothing was left to lay out, for example a source of line ends only; the block
    // then counts as one line high.
    if (res.heightOut == 0) {
        c.font = startFont;
        res.heightOut = c.TextHeight();
    }
    res.linkCount = st.linkCounter;
    c.penColor = pen;
    c.penWidth = penWidth;
    c.brushColor = startBrush;
    c.font = startFont;
}

} // namespace

void DrawMiniHtml(THtmlCanvas& canvas, const QString& text, const THtmlRect& rect,
                  const THtmlDrawParams& params, THtmlDrawResult& result)
{
    if (text.isEmpty()) {
        result.heightOut = 0;
        return;
    }
    // Hit outputs belong to the whole call, so a hit in an earlier cell is not lost.
    result.hitLink = -1;
    result.hitLinkRect = {};
    result.hitControlRect = {};
    result.controlValue.clear();
    result.controlType.clear();
    // In a hit test the id is an input: HandleControl looks for the control that bears it.
    if (!params.hitTestOnly)
        result.controlId.clear();

    if (!text.contains(QLatin1String("<col"))) {
        BlockRenderer(canvas, params, result, rect).Run(text);
        return;
    }

    struct Cell {
        int width = 0;
        QString content;
    };
    std::vector<Cell> cells;
    QString rest = text;
    for (int at = rest.indexOf(QLatin1String("<col")); at >= 0; at = rest.indexOf(QLatin1String("<col"))) {
        const int gt = rest.indexOf(QLatin1Char('>'), at);
        const QString tag = gt < 0 ? rest.mid(at) : rest.mid(at, gt - at + 1);
        rest.remove(0, gt < 0 ? rest.size() : gt + 1);   // text before a cell is not drawn
        Cell cell;
        cell.width = ReadInt(Attr(tag, u"width", Qt::CaseInsensitive).value_or(QString()));
        // The cell colour is read only for drawing and, as before, does not fill the cell.
        const int end = rest.indexOf(QLatin1String("</col>"));
        // A cell without its closing tag ends the search and is not drawn.
        if (end < 0)
            break;
        cell.content = rest.left(end);
        // Six characters is the length of the closing tag.
        rest.remove(0, end + 6);
        cells.push_back(std::move(cell));
    }

    const int total = rect.Width();
    int given = 0, unsized = 0;
    for (const Cell& cell : cells) {
        given += cell.width;
        if (cell.width == 0)
            ++unsized;
    }
    int left = rect.left;
    int highest = 0;
    for (Cell& cell : cells) {
        // Cells without a width share what the others leave: with 300 in total, 100 given and two
        // unsized cells, each gets 100. The division is reached only for such a cell, so unsized
        // is at least 1.
        const int width = cell.width != 0 ? cell.width : (total - given) / unsized;
        BlockRenderer(canvas, params, result, {left, rect.top, left + width, rect.bottom}).Run(cell.content);
        // Run starts heightOut afresh for each cell, so the tallest is tracked here and stored
        // after the loop.
        highest = std::max(highest, result.heightOut);
        left += width;
    }
    result.heightOut = highest;
}

} // namespace kv
