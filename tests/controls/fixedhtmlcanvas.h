#pragma once

// A canvas with fixed metrics for layout checks: every character is size/2 pixels wide
// (one more in bold), a line is 2 x size pixels high, size 0 counts as 10. It records what
// would be drawn.

#include "controls/htmldrawing.h"

#include <QVector>

namespace kvtest {

class FixedHtmlCanvas final : public kv::THtmlCanvas {
public:
    struct Text {
        int x, y;
        QString text;
        kv::THtmlFont font;
        kv::TColor back;
    };
    struct Fill {
        kv::THtmlRect r;
        kv::TColor color;
    };
    struct Control {
        kv::THtmlControlKind kind;
        kv::THtmlRect r;
        bool on;
    };

    FixedHtmlCanvas()
    {
        font.size = 10;
        font.color = kv::clBlack;
    }

    static int Size(const kv::THtmlFont& f) { return f.size > 0 ? f.size : 10; }
    int TextWidth(const QString& text) override { return int(text.size()) * (Size(font) / 2 + (font.bold ? 1 : 0)); }
    int TextHeight() override { return 2 * Size(font); }
    int AverageCharWidth() override { return Size(font) / 2; }
    void TextOut(int x, int y, const QString& text, kv::TColor back) override { texts.append({x, y, text, font, back}); }
    void FillRect(const kv::THtmlRect& r, kv::TColor color) override { fills.append({r, color}); }
    void Line(int x1, int y1, int x2, int y2) override { lines.append({QPoint(x1, y1), QPoint(x2, y2)}); lineColors.append(penColor); }
    void Polyline(const QVector<QPoint>& points) override { polylines.append(points); }
    void FrameRect(const kv::THtmlRect& r) override { frames.append(r); }
    void DrawFocusRect(const kv::THtmlRect& r) override { focusRects.append(r); }
    void DrawImage(const kv::THtmlRect& target, const QImage&) override { images.append(target); }
    void DrawControl(kv::THtmlControlKind kind, const kv::THtmlRect& r, bool on) override { controls.append({kind, r, on}); }
    void SetClip(const kv::THtmlRect*) override {}

    // The texts drawn, joined, for quick checks.
    QString Drawn() const
    {
        QString s;
        for (const auto& t : texts)
            s += t.text;
        return s;
    }
    const Text* Find(const QString& text) const
    {
        for (const auto& t : texts)
            if (t.text == text)
                return &t;
        return nullptr;
    }
    void Clear()
    {
        texts.clear(); fills.clear(); lines.clear(); lineColors.clear(); polylines.clear();
        frames.clear(); focusRects.clear(); images.clear(); controls.clear();
    }

    QVector<Text> texts;
    QVector<Fill> fills;
    QVector<QPair<QPoint, QPoint>> lines;
    QVector<kv::TColor> lineColors;
    QVector<QVector<QPoint>> polylines;
    QVector<kv::THtmlRect> frames;
    QVector<kv::THtmlRect> focusRects;
    QVector<kv::THtmlRect> images;
    QVector<Control> controls;
};

// Draws (or measures) a text on a fixed canvas with the callers' usual options.
inline kv::THtmlDrawResult Render(FixedHtmlCanvas& canvas, const QString& text, kv::THtmlRect rect,
                                  kv::THtmlDrawParams params = {})
{
    kv::THtmlDrawResult result;
    kv::DrawMiniHtml(canvas, text, rect, params, result);
    return result;
}

} // namespace kvtest
