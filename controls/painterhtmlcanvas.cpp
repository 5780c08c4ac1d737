// The mini-HTML canvas on a QPainter; without a painter it only answers metrics.

#include "controls/htmldrawing.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QStyle>
#include <QStaticText>
#include <QStyleOptionButton>

#include <array>

namespace kv {

struct TPainterHtmlCanvas::Impl {
    // May be null: the drawing methods then do nothing, while text can still be measured.
    QPainter* painter = nullptr;
    QPaintDevice* device = nullptr;
    QFont base;

    struct Entry {
        THtmlFont key;
        QFont font;
        QFontMetrics metrics;
        // Prefix of this font's keys in the shaped text cache.
        QString cacheKey;
    };
    // Grids repaint the same short texts again and again: their shaped form and width are
    // kept per font, so a repaint does not lay the glyphs out anew.
    struct Shaped {
        QStaticText text;
        int width = 0;
    };
    static QHash<QString, Shaped>& ShapedCache()
    {
        // One cache per thread, shared by its canvases and outliving them, so no lock is needed.
        thread_local QHash<QString, Shaped> cache;
        return cache;
    }
    // Answers the text laid out in the entry's font, from the cache when it is there. The
    // reference points into the hash, so use it before the next call, which may insert or clear.
    Shaped& Shape(const Entry& e, const QString& text)
    {
        auto& cache = ShapedCache();
        const QString key = e.cacheKey + text;
        auto it = cache.find(key);
        if (it != cache.end())
            return *it;
        // Bounds the memory by starting over. This comes before the insertion, so the entry
        // returned below survives.
        if (cache.size() > 20000)
            cache.clear();
        Shaped s;
        s.text = QStaticText(text);
        // Otherwise Qt would guess the format, and text that looks like markup would be shown as
        // rich text.
        s.text.setTextFormat(Qt::PlainText);
        s.text.setPerformanceHint(QStaticText::AggressiveCaching);
        // Prepared with the font that TextOut later sets on the painter; with a different font Qt
        // would have to lay the text out again.
        s.text.prepare(QTransform(), e.font);
        s.width = e.metrics.horizontalAdvance(text);
        return *cache.insert(key, s);
    }
    std::vector<Entry> fonts;      // a few fonts per text, so a short list is enough
    // Index of the entry answered last, tried first because successive calls often use the same
    // font; -1 until there is one.
    int last = -1;

    // Finds or builds the entry for a font: the last one used, then a search of the list, then a
    // new one. The reference points into a vector, so a later call that adds a font can invalidate
    // it.
    const Entry& Get(const THtmlFont& f)
    {
        if (last >= 0 && SameFace(fonts[last].key, f))
            return fonts[last];
        for (int i = 0; i < int(fonts.size()); ++i)
            if (SameFace(fonts[i].key, f)) {
                last = i;
                return fonts[i];
            }
        QFont q = base;
        if (!f.name.isEmpty())
            q.setFamily(f.name);
        // A size of 0 means the base font's size. A base font set in pixels has no point size, and
        // then 9 is used.
        q.setPointSize(f.size > 0 ? f.size : (base.pointSize() > 0 ? base.pointSize() : 9));
        q.setBold(f.bold);
        q.setItalic(f.italic);
        q.setUnderline(f.underline);
        q.setStrikeOut(f.strikeOut);
        // Removing the first entry shifts the others, so last is wrong until it is set again
        // below.
        if (fonts.size() >= 32)
            fonts.erase(fonts.begin());
        // The separators keep the parts from running together: without them, 9 dpi with text "6a"
        // and 96 dpi with text "a" would give the same key.
        const QString cacheKey = q.toString() + QChar(0x1F) + QString::number(device ? device->logicalDpiY() : 0)
                                 + QChar(0x1F);
        fonts.push_back({f, q, device ? QFontMetrics(q, device) : QFontMetrics(q), cacheKey});
        last = int(fonts.size()) - 1;
        return fonts[last];
    }

    static bool SameFace(const THtmlFont& a, const THtmlFont& b)
    {
        // Colour and orientation are left out because they do not change the metrics; TextOut
        // applies them itself, so recoloured text reuses the same entry.
        return a.size == b.size && a.bold == b.bold && a.italic == b.italic && a.underline == b.underline
               && a.strikeOut == b.strikeOut && a.name == b.name;
    }
};

TPainterHtmlCanvas::TPainterHtmlCanvas(QPainter* painter, QPaintDevice* device, const QFont& startFont,
                                       const QColor& textColor)
    : d(std::make_unique<Impl>())
{
    d->painter = painter;
    // An explicit device wins over the painter's own, so text can be measured for a device other
    // than the one painted on.
    d->device = device ? device : (painter ? painter->device() : nullptr);
    d->base = startFont;
    font = FontFrom(startFont, textColor);
    if (painter)
        painter->setRenderHint(QPainter::TextAntialiasing);
}

TPainterHtmlCanvas::~TPainterHtmlCanvas() = default;

THtmlFont TPainterHtmlCanvas::FontFrom(const QFont& f, const QColor& color)
{
    THtmlFont out;
    out.name = f.family();
    // A font sized in pixels reports -1; it is stored as 0, which Get replaces by the base size.
    out.size = f.pointSize() > 0 ? f.pointSize() : 0;
    out.bold = f.bold();
    out.italic = f.italic();
    out.underline = f.underline();
    out.strikeOut = f.strikeOut();
    // Red goes in the lowest byte: red 255, green 128, blue 0 gives 0x0080FF.
    out.color = TColor(color.red()) | TColor(color.green()) << 8 | TColor(color.blue()) << 16;
    return out;
}

int TPainterHtmlCanvas::TextWidth(const QString& text)
{
    // Measuring also stores the shaped text, so a TextOut of the same text and font that follows
    // finds it ready.
    return d->Shape(d->Get(font), text).width;
}

int TPainterHtmlCanvas::TextHeight()
{
    return d->Get(font).metrics.height();
}

int TPainterHtmlCanvas::AverageCharWidth()
{
    return d->Get(font).metrics.averageCharWidth();
}

int TPainterHtmlCanvas::PixelsPerInchX()
{
    // Without a device 96 dots per inch are assumed.
    return d->device ? d->device->logicalDpiX() : 96;
}

int TPainterHtmlCanvas::PixelsPerInchY()
{
    return d->device ? d->device->logicalDpiY() : 96;
}

void TPainterHtmlCanvas::TextOut(int x, int y, const QString& text, TColor back)
{
    if (!d->painter || text.isEmpty())
        return;
    // Stays valid to the end, as Shape adds no fonts.
    const Impl::Entry& e = d->Get(font);
    QPainter& p = *d->painter;
    // Turned text skips the shaped cache. The origin moves to x, y first, so the text and its
    // background turn about that point.
    if (font.orientation != 0) {
        p.save();
        p.translate(x, y);
        // Orientation is in tenths of a degree, counterclockwise, while QPainter turns clockwise:
        // 900 becomes -90 and the text runs upwards.
        p.rotate(-font.orientation / 10.0);
        if (back != clNone)
            p.fillRect(QRect(0, 0, e.metrics.horizontalAdvance(text), e.metrics.height()), ColorToQColor(back));
        p.setFont(e.font);
        p.setPen(ColorToQColor(font.color));
        // drawText expects the baseline, so the ascent is added; drawStaticText below takes the
        // top left corner and needs no such shift.
        p.drawText(0, e.metrics.ascent(), text);
        p.restore();
        return;
    }
    Impl::Shaped& shaped = d->Shape(e, text);
    if (back != clNone)
        p.fillRect(QRect(x, y, shaped.width, e.metrics.height()), ColorToQColor(back));
    p.setFont(e.font);
    p.setPen(ColorToQColor(font.color));
    p.drawStaticText(x, y, shaped.text);
}

void TPainterHtmlCanvas::FillRect(const THtmlRect& r, TColor color)
{
    // clNone stands for no fill, as it does for the background in TextOut.
    if (d->painter && color != clNone)
        d->painter->fillRect(r.ToQRect(), ColorToQColor(color));
}

void TPainterHtmlCanvas::Line(int x1, int y1, int x2, int y2)
{
    if (!d->painter)
        return;
    d->painter->setPen(QPen(ColorToQColor(penColor), penWidth));
    d->painter->drawLine(x1, y1, x2, y2);
}

void TPainterHtmlCanvas::Polyline(const QVector<QPoint>& points)
{
    if (!d->painter)
        return;
    d->painter->setPen(QPen(ColorToQColor(penColor), penWidth));
    d->painter->drawPolyline(points.constData(), int(points.size()));
}

void TPainterHtmlCanvas::FrameRect(const THtmlRect& r)
{
    if (!d->painter || r.Width() < 1 || r.Height() < 1)
        return;
    d->painter->setPen(QPen(ColorToQColor(penColor), penWidth));
    d->painter->setBrush(Qt::NoBrush);
    // With a pen one pixel wide, drawRect covers one pixel more than the given size, so a
    // rectangle 10 wide is passed as 9 to stay inside its bounds.
    d->painter->drawRect(r.left, r.top, r.Width() - 1, r.Height() - 1);
}

void TPainterHtmlCanvas::DrawFocusRect(const THtmlRect& r)
{
    if (!d->painter || r.Width() < 1 || r.Height() < 1)
        return;
    // Follows the text colour, not penColor.
    QPen pen(ColorToQColor(font.color));
    pen.setStyle(Qt::DotLine);
    d->painter->setPen(pen);
    d->painter->setBrush(Qt::NoBrush);
    d->painter->drawRect(r.left, r.top, r.Width() - 1, r.Height() - 1);
}

void TPainterHtmlCanvas::DrawImage(const THtmlRect& target, const QImage& image)
{
    if (d->painter && !image.isNull())
        d->painter->drawImage(target.ToQRect(), image);
}

void TPainterHtmlCanvas::DrawControl(THtmlControlKind kind, const THtmlRect& r, bool on)
{
    if (!d->painter)
        return;
    QStyle* style = QApplication::style();
    QStyleOptionButton opt;
    opt.rect = r.ToQRect();
    opt.palette = QApplication::palette();
    opt.state = QStyle::State_Enabled;
    switch (kind) {
    case THtmlControlKind::Check:
        // The style expects one of the two states explicitly, so off is passed as a flag as well.
        opt.state |= on ? QStyle::State_On : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, d->painter);
        break;
    case THtmlControlKind::Radio:
        opt.state |= on ? QStyle::State_On : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorRadioButton, &opt, d->painter);
        break;
    case THtmlControlKind::Button:
        // For a button, on means pressed.
        opt.state |= on ? QStyle::State_Sunken : QStyle::State_Raised;
        style->drawControl(QStyle::CE_PushButtonBevel, &opt, d->painter);
        break;
    case THtmlControlKind::ComboArrow:
        style->drawPrimitive(QStyle::PE_IndicatorArrowDown, &opt, d->painter);
        break;
    }
}

void TPainterHtmlCanvas::SetClip(const THtmlRect* r)
{
    if (!d->painter)
        return;
    // A new rectangle replaces the previous clip; null switches clipping off altogether.
    if (r)
        d->painter->setClipRect(r->ToQRect());
    else
        d->painter->setClipping(false);
}

} // namespace kv
