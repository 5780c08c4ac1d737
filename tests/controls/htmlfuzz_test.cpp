// Arbitrary input never crashes the parser or the layout: a bounded run of random texts made
// of markup fragments and raw characters, measured, hit-tested and drawn, also in cells.

#include "controls/htmldrawing.h"
#include "tests/controls/fixedhtmlcanvas.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QRandomGenerator>

using namespace kv;

namespace {

// Joins random pieces into one text. Nothing balances the tags, so a closing tag may come first,
// an opening one may stay open, and nesting can cross.
QString RandomMarkup(QRandomGenerator& rng)
{
    // Several entries stop inside a tag or an attribute value, such as "<br" or a title with its
    // quote open, so the next piece is read as part of that tag.
    static const char* const kFragments[] = {
        "<", ">", "</", "<b>", "</b>", "<i>", "<u>", "</u>", "<s>", "<sh>", "</sh>", "<sub>", "<sup>", "</s",
        "<br>", "<br", "<hr color=\"clred\">", "<p align=\"center\" indent=\"5\" bgcolor=\"#ff00ff\">", "</p>",
        "<font color=\"clBlue\" bgcolor=\"\" size=\"9px\" face=\"x\">", "</font>", "<a href=\"t\" title=\"",
        "</a>", "<e>", "</e>", "<hi>", "</h>", "<z>", "</z>", "<ul>", "</ul>", "<li>", "</li>", "<r a=\"90\">",
        "</r>", "<in x=\"30\">", "<img src=\"idx:0\" align=\"middle\">", "<img src=\"pic\" width=\"9\" height=\"",
        "<img src=\"http://x/y\">", "<control type=\"BUTTON\" width=\"20\" id=\"b\" value=\"&amp;\">",
        "<control type=\"combo\" width=\"", "<col width=\"30\" bgcolor=\"clwhite\">", "</col>", "<col", "&amp;",
        "&", "&&", "&nbsp;", "&lt;", "&gt;", "&quot;", "&euro;", "<#", "\t", "\r\n", " ", "word ", "Слово",
        "\"", "<body bgcolor=\"clinfobk\" background=\"pic\">", "<blink>", "</blink>",
    };
    QString s;
    // The upper bound is exclusive: 0 to 29 pieces, so an empty text is tried too.
    const int parts = rng.bounded(0, 30);
    for (int i = 0; i < parts; ++i) {
        // About one piece in four is a single UTF-16 unit from 1 to 0x4FF, which takes in control
        // characters and Cyrillic but no NUL and no surrogates.
        if (rng.bounded(4) == 0)
            s += QChar(char16_t(rng.bounded(1, 0x500)));
        else
            s += QString::fromUtf8(kFragments[rng.bounded(int(std::size(kFragments)))]);
    }
    return s;
}

TEST(HtmlRandomInput, ParserAndLayoutSurviveArbitraryTexts)
{
    // The fixed seed gives the same texts and parameters on each run, so a failure repeats.
    // Adding, removing or reordering a draw below changes everything that follows it.
    QRandomGenerator rng(20261214);
    TImageList list(QSize(16, 16));
    list.Add(QImage(16, 16, QImage::Format_RGB32));
    TPictureContainer container;
    container.Add("pic", QImage(7, 5, QImage::Format_RGB32));
    // One cache serves all the texts, so what one text leaves in it is there for the next.
    THTMLPictureCache cache;
    QImage target(120, 60, QImage::Format_RGB32);

    for (int i = 0; i < 10000; ++i) {
        const QString text = RandomMarkup(rng);
        THtmlDrawParams p;
        p.images = &list;
        p.pictureContainer = &container;
        p.pictureCache = &cache;
        p.wrapLines = rng.bounded(2);
        // The hit point may lie outside the rectangle, on negative coordinates included.
        p.hitX = rng.bounded(-10, 130);
        p.hitY = rng.bounded(-10, 70);
        // Gives -1 to 2, whatever number of links the text has.
        p.focusedLink = rng.bounded(-1, 3);
        p.hoveredLink = rng.bounded(-1, 3);
        p.hoverOnly = rng.bounded(2);
        p.hoverBackColor = rng.bounded(2) ? clNone : clRed;
        p.selectedItem = rng.bounded(2);
        p.blinkVisible = rng.bounded(2);
        // Left can exceed right and top can exceed bottom, for example 19 against -5, so empty and
        // inverted rectangles are covered. Braces evaluate their items from left to right, which
        // keeps the draws in a fixed order.
        const THtmlRect rect{rng.bounded(-5, 20), rng.bounded(-5, 20), rng.bounded(-5, 120), rng.bounded(-5, 60)};

        kvtest::FixedHtmlCanvas fixed;
        // Mode 0 measures, mode 1 hit-tests and mode 2 sets neither flag and draws, all with the
        // same text and rectangle.
        for (int mode = 0; mode < 3; ++mode) {
            p.measureOnly = mode == 0;
            p.hitTestOnly = mode == 1;
            THtmlDrawResult r;
            DrawMiniHtml(fixed, text, rect, p, r);
            EXPECT_GE(r.heightOut, 0) << text.toStdString();
        }
        // One text in ten, 1000 in all, also goes through a real QPainter, with the application's
        // font in place of fixed metrics.
        if (i % 10 == 0) {
            QPainter painter(&target);
            TPainterHtmlCanvas canvas(&painter, &target, QApplication::font(), Qt::black);
            THtmlDrawResult r;
            p.measureOnly = p.hitTestOnly = false;
            DrawMiniHtml(canvas, text, rect, p, r);
        }
    }
}

} // namespace
