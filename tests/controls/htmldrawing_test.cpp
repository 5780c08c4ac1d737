// The mini-HTML language and its layout, on a canvas with fixed metrics (size 10: a character
// is 5 px wide, 6 in bold, a line 20 px high) and, for a few pixel checks, on real images.

#include "controls/htmldrawing.h"
#include "tests/controls/fixedhtmlcanvas.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

using namespace kv;
using kvtest::FixedHtmlCanvas;
using kvtest::Render;

namespace {

// Text starts one pixel in from the left, so 199 pixels are left for a line, or 39 plain
// characters of 5.
const THtmlRect kWide{0, 0, 200, 100};

// A TColor holds blue, green, red from high to low byte, the reverse of the HTML order: "#71a0c3"
// becomes 0xC3A071.
TEST(HtmlColors, ConversionsAndWords)
{
    // The first character is skipped whatever it is, as "x00FF00" shows. Short forms are not
    // expanded: "#abc" gives red AB and nothing else. Input that cannot be read gives 0, which is
    // also black.
    const std::pair<const char*, TColor> hex[] = {
        {"#FF0000", 0x0000FF}, {"#ff0000", 0x0000FF}, {"#f0f0f0", 0xF0F0F0}, {"#71a0c3", 0xC3A071},
        {"#abc", 0x0000AB},    {"x00FF00", 0x00FF00}, {"#", 0},               {"#zz0000", 0},
    };
    for (const auto& [text, value] : hex)
        EXPECT_EQ(HtmlColorToColor(QString::fromLatin1(text)), value) << text;

    EXPECT_EQ(ColorToHtmlHex(0x0000FF), "FF0000");
    EXPECT_EQ(ColorToHtmlHex(0xC3A071), "71A0C3");
    // The high byte is dropped and the low one is written as red, so callers must resolve system
    // colours first.
    EXPECT_EQ(ColorToHtmlHex(0x80000005), "050000");   // a system colour is not resolved
    EXPECT_EQ(HtmlColorToColor("#" + ColorToHtmlHex(0x123456)), 0x123456u);

    // This lookup knows lower-case names with the "cl" prefix only; "ClRed" and "black" both give
    // 0. Tags accept "clYellow" all the same, so the name has to be lowered before it gets here.
    const std::pair<const char*, TColor> words[] = {
        {"clred", 0x0000FF}, {"clnavy", 0x800000}, {"clmaroon", 0x000080}, {"clwindow", 0x80000005},
        {"clinfobk", 0x80000018}, {"cl3ddkshadow", 0x80000015}, {"black", 0}, {"ClRed", 0},
    };
    for (const auto& [word, value] : words)
        EXPECT_EQ(HtmlColorNameToColor(QString::fromLatin1(word)), value) << word;
}

TEST(HtmlText, EntitiesAndPlainText)
{
    // Entity names ignore case, and the text is decoded once: "&amp;amp;" becomes "&amp;" and is
    // not read again.
    EXPECT_EQ(DecodeHtmlEntities("&LT;b&gt; &amp;amp; &Quot;x&quot;"), "<b> &amp; \"x\"");

    const std::pair<const char*, const char*> plain[] = {
        {"a<br>b<HR>c", "a\r\nb\r\nc"},
        {"<b>bold</b> text", "bold text"},
        {"a>b<c", "a>b<c"},            // a ">" before a "<" is text; an unclosed "<" stays
        {"x<b>y<z", "xy<z"},
        {"&amp;<i>", "&amp;"},          // entities are left as they are
    };
    for (const auto& [markup, text] : plain)
        EXPECT_EQ(HtmlToPlainText(QString::fromUtf8(markup)), QString::fromUtf8(text)) << markup;
}

TEST(HtmlTags, FontStyleAndColourTable)
{
    // One markup and the font expected on one drawn piece. Cases with piece "y" look behind the
    // closing tag, to see that the earlier font comes back.
    struct Case {
        const char* markup;
        const char* piece;     // the drawn text to look at
        bool bold, italic, underline, strike;
        TColor color;
        int size;
    };
    // Sizes follow two scales: "3" is an HTML step and gives 12, while "9" and "20" are taken as
    // they are, with or without "px". A size that is not a number gives 0, which the canvas
    // measures as 10.
    const Case cases[] = {
        {"<b>x</b>", "x", true, false, false, false, clBlack, 10},
        {"<b >x", "x", false, false, false, false, clBlack, 10},   // third character is a space
        {"<i>x", "x", false, true, false, false, clBlack, 10},
        {"<i>a</img>x", "x", false, false, false, false, clBlack, 10},   // closing IMG ends italic
        {"<u>x", "x", false, false, true, false, clBlack, 10},
        {"<s>x", "x", false, false, false, true, clBlack, 10},
        {"<span>x", "x", false, false, false, false, clBlack, 10},  // unknown tag: no-op
        {"<font color=\"black\">x", "x", false, false, false, false, clBlack, 10},
        {"<font color=\"#ff0000\">x", "x", false, false, false, false, 0x0000FF, 10},
        {"<font color=\"#FF0000\">x", "x", false, false, false, false, 0x0000FF, 10},
        {"<font color=\"clBlue\">x</font>y", "y", false, false, false, false, clBlack, 10},
        {"<font bgcolor=\"clYellow\">x", "x", false, false, false, false, clBlack, 10},
        {"<font size=\"9px\">x", "x", false, false, false, false, clBlack, 9},
        {"<font size=\"9PX\">x", "x", false, false, false, false, clBlack, 9},
        {"<font size=\"9\">x", "x", false, false, false, false, clBlack, 9},
        {"<font size=\"3\">x", "x", false, false, false, false, clBlack, 12},
        {"<font size=\"big\">x", "x", false, false, false, false, clBlack, 0},
        {"<font size=\"20\">x</font>y", "y", false, false, false, false, clBlack, 10},
        {"<hi>x</h>y", "y", false, false, false, false, clBlack, 10},
    };
    for (const Case& c : cases) {
        // A new canvas for each case, since Find returns the first match and would otherwise pick
        // up an earlier case's "x".
        FixedHtmlCanvas canvas;
        Render(canvas, QString::fromUtf8(c.markup), kWide);
        const auto* t = canvas.Find(QString::fromUtf8(c.piece));
        ASSERT_NE(t, nullptr) << c.markup << " drew " << canvas.Drawn().toStdString();
        EXPECT_EQ(t->font.bold, c.bold) << c.markup;
        EXPECT_EQ(t->font.italic, c.italic) << c.markup;
        EXPECT_EQ(t->font.underline, c.underline) << c.markup;
        EXPECT_EQ(t->font.strikeOut, c.strike) << c.markup;
        EXPECT_EQ(t->font.color, c.color) << c.markup;
        EXPECT_EQ(t->font.size, c.size) << c.markup;
    }
}

TEST(HtmlTags, BackgroundsHighlightAndErrorMarking)
{
    FixedHtmlCanvas canvas;
    Render(canvas, "<font bgcolor=\"clYellow\">x</font>y", kWide);
    // Yellow is red plus green, so 0x00FFFF in this byte order. clNone behind "y" means that no
    // background is painted there.
    EXPECT_EQ(canvas.Find("x")->back, 0x00FFFFu);
    EXPECT_EQ(canvas.Find("y")->back, clNone);

    canvas.Clear();
    Render(canvas, "<hi>x</h>y", kWide);
    EXPECT_EQ(canvas.Find("x")->back, clHighlight);
    EXPECT_EQ(canvas.Find("x")->font.color, clHighlightText);
    EXPECT_EQ(canvas.Find("y")->back, clNone);

    canvas.Clear();   // any tag starting with E marks errors
    Render(canvas, "<em>ab</em>cd", kWide);
    ASSERT_EQ(canvas.polylines.size(), 1);
    EXPECT_EQ(canvas.polylines[0].first().x(), 0);     // x0 = 1 rounded down to even
    EXPECT_EQ(canvas.polylines[0].first().y(), 19 + 2);  // text bottom 20 - 1, +2 at a multiple of 4
    // The wave swings between the text's bottom line and two pixels below it: 21 at the first
    // point, 19 at the next.
    EXPECT_EQ(canvas.polylines[0][1].y(), 19);

    canvas.Clear();   // selected items keep the caller's colours
    THtmlDrawParams selected;
    selected.selectedItem = true;
    Render(canvas, "<font color=\"clRed\" bgcolor=\"clYellow\">x", kWide, selected);
    EXPECT_EQ(canvas.Find("x")->font.color, clBlack);
    EXPECT_EQ(canvas.Find("x")->back, clNone);
}

// The drawn text and the plain text differ on purpose in several rows, so both are listed.
TEST(HtmlText, EntitiesAmpersandsAndPlaceholders)
{
    struct Case {
        const char* markup;
        const char* drawn;
        const char* plain;
    };
    // Plain text doubles a real ampersand, since a single one would count as a mnemonic prefix. It
    // also keeps what an unknown tag hides from drawing and marks a break with a carriage return,
    // while raw line ends vanish from both. An unclosed tag at the end is dropped here, though
    // HtmlToPlainText keeps it.
    const Case cases[] = {
        {"x&amp;y", "x&y", "x&&y"},
        {"&lt;b&gt;x&lt;/b&gt;", "<b>x</b>", "<b>x</b>"},
        {"a&nbsp;b", "a b", "a b"},
        {"&quot;q&quot; &copy;&euro;", "\"q\" ©€", "\"q\" ©€"},
        {"<#name> left", "#name left", "#name left"},
        {"line\r\nbreak", "linebreak", "linebreak"},
        {"ab<", "ab", "ab"},
        {"ab<b", "ab", "ab"},
        {"a<z>hidden</z>b", "ab", "ahiddenb"},
        {"a<br>b", "ab", "a\rb"},
    };
    for (const Case& c : cases) {
        FixedHtmlCanvas canvas;
        const auto r = Render(canvas, QString::fromUtf8(c.markup), kWide);
        EXPECT_EQ(canvas.Drawn(), QString::fromUtf8(c.drawn)) << c.markup;
        EXPECT_EQ(r.plainText, QString::fromUtf8(c.plain)) << c.markup;
    }

    // A bare ampersand is a mnemonic prefix: it is not drawn and underlines what follows.
    FixedHtmlCanvas canvas;
    Render(canvas, "& b", kWide);
    ASSERT_NE(canvas.Find(" "), nullptr);
    EXPECT_TRUE(canvas.Find(" ")->font.underline);
    EXPECT_FALSE(canvas.Drawn().contains('&'));
}

// The sums follow from the fixed metrics. The width is that of the widest line and the height is
// the total of all lines, so "a<br>b" is 5 wide and 40 high.
TEST(HtmlLayout, LinesHeightsAndWidths)
{
    struct Case {
        const char* markup;
        int width, height;
    };
    // Worked rows: the mixed sizes give 20 / 2 + 9 / 2 = 14 across and 2 x 20 = 40 down; the
    // superscript adds 20 / 4 to a line of 20. The list item has an indent of 12 plus one
    // character, and the list takes a line before and after it, 60 in all.
    const Case cases[] = {
        {"abcd", 20, 20},
        {"ab ", 10, 20},                                // the trailing space does not count
        {"<b>ab</b>", 12, 20},
        {"<b>", 0, 20},                                 // tags only: one line of "gh"
        {"a<br>b", 5, 40},
        {"a<brb", 5, 20},                               // BR without ">" breaks and ends the block
        {"<font size=\"20\">A</font><font size=\"9\">b</font>", 14, 40},
        {"a<sup>b</sup>", 10, 25},                      // superscript adds a quarter of its height
        {"<sub>a<br>b", 5, 45},                         // SUB does not carry over to the next line
        {"a<hr>b", 5, 40},
        {"<ul><li>a</li></ul>", 17, 60},
        {"a<z>hidden</z>", 5, 20},
    };
    for (const Case& c : cases) {
        FixedHtmlCanvas canvas;
        THtmlDrawParams params;
        params.measureOnly = true;
        const auto r = Render(canvas, QString::fromUtf8(c.markup), kWide, params);
        EXPECT_EQ(r.widthOut, c.width) << c.markup;
        EXPECT_EQ(r.heightOut, c.height) << c.markup;
        EXPECT_TRUE(canvas.texts.isEmpty()) << "measuring draws nothing";
    }

    FixedHtmlCanvas canvas;
    THtmlDrawResult r;
    // An empty text sets the height to 0 but leaves the width as the caller had it, so a result
    // that is used again can hold an old width.
    r.widthOut = 77;
    DrawMiniHtml(canvas, QString(), kWide, {}, r);
    EXPECT_EQ(r.heightOut, 0);
    EXPECT_EQ(r.widthOut, 77);
}

TEST(HtmlLayout, WrappingAndEllipsis)
{
    FixedHtmlCanvas canvas;
    // Both words need 55 of the 40 pixels, so the break falls at the space and "world" starts the
    // second line at x = 1.
    Render(canvas, "hello world", {0, 0, 41, 100});     // line width 40: "hello " 30 + "world" 25
    ASSERT_EQ(canvas.texts.size(), 2);
    EXPECT_EQ(canvas.texts[1].text, "world");
    EXPECT_EQ(canvas.texts[1].x, 1);
    EXPECT_EQ(canvas.texts[1].y, 20);

    canvas.Clear();   // one word wider than the line stays on it and overflows
    // Sixteen characters need 80 pixels. The word is not split, so the height stays that of one
    // line.
    EXPECT_EQ(Render(canvas, "abcdefghijklmnop", {0, 0, 41, 100}).heightOut, 20);

    canvas.Clear();   // without wrapping the overflowing piece is shortened and ends the block
    THtmlDrawParams noWrap;
    noWrap.wrapLines = false;
    // The line has 30 pixels: "ab " takes 15 and the dots the other 15, so no letter of "cdef"
    // fits beside them. They start at 1 + 15 = 16, and "next" is dropped although a break comes
    // before it.
    Render(canvas, "ab <i>cdef</i><br>next", {0, 0, 31, 100}, noWrap);
    EXPECT_EQ(canvas.Drawn(), "ab ...");
    EXPECT_EQ(canvas.Find("...")->x, 16);

    canvas.Clear();   // measuring counts every line; drawing stops at the rectangle's bottom
    THtmlDrawParams measure;
    measure.measureOnly = true;
    // Three lines make 60. In a rectangle 30 high the second line would end at 40, so only the
    // first is drawn and the height returned is 20, not the full one. To size a control, measure.
    EXPECT_EQ(Render(canvas, "a<br>b<br>c", {0, 0, 100, 30}, measure).heightOut, 60);
    EXPECT_EQ(Render(canvas, "a<br>b<br>c", {0, 0, 100, 30}).heightOut, 20);
    EXPECT_EQ(canvas.Drawn(), "a");
}

TEST(HtmlLayout, AlignmentIndentTabsAndLists)
{
    struct Case {
        const char* markup;
        const char* piece;
        int x;
    };
    // The rectangle is 101 wide, which leaves 100 from x = 1. Centred, the 20 pixels of "abcd"
    // start at 1 + 40 = 41; each list level adds 12, giving 13 and then 25.
    const Case cases[] = {
        {"<p align=\"center\">abcd", "abcd", 1 + (100 - 20) / 2},
        {"<p align=\"right\">abcd", "abcd", 101 - 20},
        {"<p align=\"left\">abcd", "abcd", 1},
        {"<p indent=\"7\">abcd", "abcd", 8},
        {"ab<in x=\"40\">cd", "cd", 41},
        {"<ul><li>x", "x", 13},
        {"<ul><ul><li>x", "x", 25},
    };
    for (const Case& c : cases) {
        FixedHtmlCanvas canvas;
        Render(canvas, QString::fromUtf8(c.markup), {0, 0, 101, 100});
        const auto* t = canvas.Find(QString::fromUtf8(c.piece));
        ASSERT_NE(t, nullptr) << c.markup;
        EXPECT_EQ(t->x, c.x) << c.markup;
    }
    // The alignment holds for later lines; bullets: middle dot on odd, "o" on even levels.
    FixedHtmlCanvas canvas;
    Render(canvas, "<p align=\"right\">ab<br>abcd<ul><li>x<ul><li>y", {0, 0, 101, 200});
    EXPECT_EQ(canvas.Find("ab")->x, 91);
    EXPECT_EQ(canvas.Find("abcd")->x, 81);
    EXPECT_NE(canvas.Find(QStringLiteral("·")), nullptr);
    EXPECT_NE(canvas.Find("o"), nullptr);
}

TEST(HtmlLayout, CellsShareTheWidth)
{
    struct Case {
        const char* markup;
        QVector<int> xs;
    };
    // Cells without a width share what the others leave: after 150 of 200, two cells get 25 each
    // and start at 151 and 176. Attribute names ignore case.
    const Case cases[] = {
        {"<col>A</col><col>B</col>", {1, 101}},
        {"<col width=\"150\">A</col><col>B</col><col>C</col>", {1, 151, 176}},
        {"<col WIDTH=\"50\" bgcolor=\"clwhite\">A</col><col bgcolor=\"#ffffff\">B</col>", {1, 51}},
    };
    for (const Case& c : cases) {
        FixedHtmlCanvas canvas;
        Render(canvas, QString::fromUtf8(c.markup), {0, 0, 200, 100});
        // Must stop the test on a mismatch, as the loop below indexes the drawn texts by cell.
        ASSERT_EQ(canvas.texts.size(), c.xs.size()) << c.markup;
        for (int i = 0; i < c.xs.size(); ++i)
            EXPECT_EQ(canvas.texts[i].x, c.xs[i]) << c.markup << " cell " << i;
    }

    FixedHtmlCanvas canvas;   // text outside the cells and an unclosed cell are not drawn
    Render(canvas, "<col>A</col>between<col>B</col>after<col>C", kWide);
    EXPECT_EQ(canvas.Drawn(), "AB");

    THtmlDrawParams measure;
    measure.measureOnly = true;
    // The tallest cell sets the height: the cells have two, three and one lines, so 3 x 20 = 60.
    EXPECT_EQ(Render(canvas, "<col>x<br>y</col><col>x<br>y<br>z</col><col>z</col>", kWide, measure).heightOut, 60);
}

TEST(HtmlLayout, PicturesFromImageListsRaiseAndWrap)
{
    TImageList list(QSize(32, 32));
    QImage img(32, 32, QImage::Format_RGB32);
    img.fill(Qt::red);
    list.Add(img);

    THtmlDrawParams params;
    // Only the address is passed, so the list has to outlive the drawing calls that use these
    // options. The "IDX:" prefix is accepted in either case.
    params.images = &list;
    FixedHtmlCanvas canvas;
    const auto r = Render(canvas, "<img src=\"IDX:0\" align=\"middle\">x", kWide, params);
    ASSERT_EQ(canvas.images.size(), 1);
    EXPECT_EQ(canvas.images[0], (THtmlRect{1, 0, 33, 32}));
    // The picture, not the text, sets the line height of 32, and the width is 32 + 5. The letter
    // is 20 high and lifted by 6 from the bottom, so it starts at y = 6.
    EXPECT_EQ(r.heightOut, 32);
    EXPECT_EQ(r.widthOut, 37);
    EXPECT_EQ(canvas.Find("x")->y, 32 - (32 - 20) / 2 - 20);   // raised by (32 - 20) div 2

    canvas.Clear();
    Render(canvas, "<img src=\"idx:0\" align=\"top\">x", kWide, params);
    EXPECT_EQ(canvas.Find("x")->y, 0);

    canvas.Clear();   // a picture that does not fit moves to the next line
    // The text takes 30 of 50 pixels and the picture needs 32, so it moves to a second line at y =
    // 20; 20 + 32 gives the height of 52.
    const auto wrapped = Render(canvas, "abcdef<img src=\"idx:0\">", {0, 0, 51, 100}, params);
    EXPECT_EQ(canvas.images[0].top, 20);
    EXPECT_EQ(wrapped.heightOut, 52);

    canvas.Clear();   // out of range, no list, printing, system icons, web addresses: no room
    THtmlDrawParams printing = params;
    printing.printing = true;
    EXPECT_EQ(Render(canvas, "<img src=\"idx:1\">", kWide, params).widthOut, 0);
    EXPECT_EQ(Render(canvas, "<img src=\"idx:0\">", kWide).widthOut, 0);
    EXPECT_EQ(Render(canvas, "<img src=\"ssys:a.txt\">", kWide, params).widthOut, 0);
    // When printing, a picture from the list still takes its 32 pixels of width but is not drawn,
    // unlike the cases above, which take no room.
    EXPECT_EQ(Render(canvas, "<img src=\"idx:0\">", kWide, printing).widthOut, 32);
    EXPECT_TRUE(canvas.images.isEmpty());
}

// A list filled from the icon set draws each picture at its first use, once; a picture put in
// its place before that is never drawn.
TEST(HtmlImageList, APictureIsDrawnWhenFirstAskedForAndOnce)
{
    TImageList list(QSize(4, 4));
    int drawn = 0;
    // Makes a drawing function for one colour. The counter is captured by reference so that all
    // calls add to it; the colour is copied, because the parameter is gone by the time the list
    // calls the function.
    const auto coloured = [&drawn](QRgb colour) {
        return [&drawn, colour] {
            ++drawn;
            QImage image(4, 4, QImage::Format_RGB32);
            image.fill(colour);
            return image;
        };
    };
    QImage given(4, 4, QImage::Format_RGB32);
    given.fill(qRgb(0, 0, 255));
    EXPECT_EQ(list.Add(given), 0);
    EXPECT_EQ(list.AddDrawn(coloured(qRgb(255, 0, 0))), 1);
    EXPECT_EQ(list.AddDrawn(coloured(qRgb(0, 255, 0))), 2);
    EXPECT_EQ(list.Count(), 3);
    // Adding and counting must not draw anything, so a long list costs nothing until a picture is
    // used.
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(list.Image(1).pixel(1, 1), qRgb(255, 0, 0));
    // The second request returns the stored picture, so the counter below stays at 1.
    EXPECT_EQ(list.Image(1).pixel(2, 2), qRgb(255, 0, 0));
    EXPECT_EQ(drawn, 1);
    // Index 2 has not been asked for yet. Replacing it discards its drawing function, so the
    // counter does not move when the picture is read.
    list.Replace(2, given);
    EXPECT_EQ(list.Image(2), given);
    EXPECT_EQ(list.Image(0), given);
    EXPECT_EQ(drawn, 1);
}

// Options for asking what lies at a point. Nothing is drawn, so one canvas can serve several such
// calls without being cleared.
THtmlDrawParams HitAt(int x, int y)
{
    THtmlDrawParams p;
    p.hitTestOnly = true;
    p.hitX = x;
    p.hitY = y;
    return p;
}

TEST(HtmlLayout, LinksHitTestsAndFocus)
{
    // With 5 pixels a character, "ab" covers x = 1 to 11, "link" 11 to 31, the space 31 to 36 and
    // "two" 36 to 51.
    const QString text = "ab<a href=\"t1\" title=\"Tip\">link</a> <a href=\"t2\">two</a>";
    THtmlDrawParams hit = HitAt(20, 10);
    FixedHtmlCanvas canvas;
    auto r = Render(canvas, text, kWide, hit);
    EXPECT_TRUE(canvas.texts.isEmpty());
    EXPECT_EQ(r.hitTarget, "t1");
    // Links hit by a point count from 1 and -1 means none, while focusedLink below counts from 0.
    // A hit link's number needs 1 taken off before it is used as the focus.
    EXPECT_EQ(r.hitLink, 1);
    EXPECT_EQ(r.hitLinkRect, (THtmlRect{11, 0, 31, 20}));
    EXPECT_EQ(r.linkCount, 2);
    EXPECT_EQ(r.linkTitle, "Tip");

    hit.hitX = 40;   // over the second link
    r = Render(canvas, text, kWide, hit);
    EXPECT_EQ(r.hitTarget, "t2");
    EXPECT_EQ(r.hitLink, 2);

    hit.hitY = 50;   // below the text: nothing is hit
    r = Render(canvas, text, kWide, hit);
    EXPECT_EQ(r.hitTarget, "");
    EXPECT_EQ(r.hitLink, -1);

    THtmlDrawParams focus;
    // Index 1 is the second link, "t2".
    focus.focusedLink = 1;
    focus.linkColor = clRed;
    r = Render(canvas, text, kWide, focus);
    EXPECT_EQ(r.focusedTarget, "t2");
    ASSERT_EQ(canvas.focusRects.size(), 1);
    // The focus frame is one pixel wider than the link on both sides: 35 to 52 around 36 to 51.
    EXPECT_EQ(canvas.focusRects[0], (THtmlRect{35, 0, 52, 20}));
    EXPECT_EQ(canvas.Find("link")->font.color, clRed);
    EXPECT_TRUE(canvas.Find("link")->font.underline);
    EXPECT_FALSE(canvas.Find("ab")->font.underline);
}

TEST(HtmlLayout, ControlPlaceholders)
{
    // The adjacent literals join into one text, so the two controls stand side by side on one
    // line.
    const QString text = "<control type=\"edit\" width=\"50\" id=\"e1\" value=\"v&lt;w\">"
                         "<control type=\"check\" width=\"1\" id=\"c1\" value=\"True\">";
    THtmlDrawParams hit = HitAt(20, 10);
    FixedHtmlCanvas canvas;
    auto r = Render(canvas, text, kWide, hit);
    EXPECT_EQ(r.hitTarget, "ctrl");
    EXPECT_EQ(r.controlId, "e1");
    // The type comes back in capitals and the value with its entities decoded, whatever the markup
    // used.
    EXPECT_EQ(r.controlType, "EDIT");
    EXPECT_EQ(r.controlValue, "v<w");
    EXPECT_EQ(r.hitControlRect, (THtmlRect{1, 0, 51, 26}));

    hit.hitX = 500;     // by its ID, wherever the point is
    // The control's ID goes in through the result, not the options, so Render cannot be used here:
    // it starts with an empty result. A new one also clears what the first hit left behind.
    r = THtmlDrawResult();
    r.controlId = "c1";
    DrawMiniHtml(canvas, text, kWide, hit, r);
    EXPECT_EQ(r.controlType, "CHECK");
    // A check box is 16 by 16 and ignores its WIDTH of 1. It begins at 51, right after the edit
    // field.
    EXPECT_EQ(r.hitControlRect, (THtmlRect{51, 0, 67, 16}));

    Render(canvas, text, kWide);
    ASSERT_EQ(canvas.frames.size(), 1);
    // The field is drawn as a frame from y = 3 to 27, while the hit test above reports 0 to 26.
    // The frame and the hit rectangle are separate results, so do not use one for the other.
    EXPECT_EQ(canvas.frames[0], (THtmlRect{1, 3, 51, 27}));
    ASSERT_EQ(canvas.controls.size(), 1);
    // The value "True" makes the box checked. The edit field appears as a frame with its text, so
    // only the check box is recorded as a control.
    EXPECT_TRUE(canvas.controls[0].on);
    EXPECT_NE(canvas.Find("v<w"), nullptr);

    THtmlDrawParams measure;
    measure.measureOnly = true;
    EXPECT_EQ(Render(canvas, "<control type=\"edit\">", kWide, measure).widthOut, 0);   // no WIDTH
}

// Pixel checks on a real image with the application font.
QImage Paint(const QString& text, QSize size, THtmlDrawResult* out = nullptr)
{
    // Starts from plain white, so pixels the drawing leaves alone can be told from painted ones.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    TPainterHtmlCanvas canvas(&painter, &image, QApplication::font(), Qt::black);
    THtmlDrawResult r;
    DrawMiniHtml(canvas, text, THtmlRect{0, 0, size.width(), size.height()}, {}, r);
    if (out)
        *out = r;
    return image;
}

TEST(HtmlPixels, WavyUnderlineAndBackgrounds)
{
    THtmlDrawResult r;
    const QImage wavy = Paint("<e>wwwwwwwwww</e>", QSize(200, 60), &r);
    // The line height of the application font as measured for this image, whose resolution may
    // differ from the screen's. The cast is there because the constructor takes a pointer that is
    // not const.
    const int bottom = QFontMetrics(QApplication::font(), const_cast<QImage*>(&wavy)).height();
    ASSERT_EQ(r.heightOut, bottom);
    // Visits multiples of 4, where the wave is lowest, and two pixels further on, where it is
    // highest. This is the pattern of 21 and 19 on the fixed canvas, here in unblended red.
    for (int x = 8; x < 40; x += 4) {
        EXPECT_EQ(wavy.pixel(x, bottom + 1), qRgb(255, 0, 0)) << x;
        EXPECT_EQ(wavy.pixel(x + 2, bottom - 1), qRgb(255, 0, 0)) << x;
    }

    const QImage back = Paint("<font bgcolor=\"clYellow\">MMMM</font>", QSize(200, 60));
    EXPECT_EQ(back.pixel(2, 1), qRgb(255, 255, 0));
    // Far to the right of the four letters the picture is still white: the background covers the
    // text, not the whole line.
    EXPECT_EQ(back.pixel(150, 1), qRgb(255, 255, 255));

    const QImage body = Paint("<body bgcolor=\"#00ff00\">x", QSize(50, 50));
    // A body colour fills the whole rectangle: the far corner and column 0, which lies before the
    // start of the text, are both green.
    EXPECT_EQ(body.pixel(49, 49), qRgb(0, 255, 0));
    EXPECT_EQ(body.pixel(0, 0), qRgb(0, 255, 0));
}

} // namespace
