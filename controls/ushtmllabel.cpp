/*
 * Measures and draws a mini-HTML caption and derives the label's size from it. Setting the caption
 * measures it when there is a parent, sizeHint() measures again for layouts, and painting measures
 * only to place text that is not at the top. The shared result is m_htmlWidth, which both
 * measuring and drawing overwrite, so sizeHint() reads it only after a fresh measurement.
 */
#include "controls/ushtmllabel.h"

#include <QPainter>

#include <algorithm>

namespace kv {

TsHtmlLabel::TsHtmlLabel(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

TsHtmlLabel::~TsHtmlLabel() = default;

// Measuring and drawing both start from these parameters, so they share images and caches.
THtmlDrawParams TsHtmlLabel::Params() const
{
    THtmlDrawParams p;
    p.images = m_images;
    p.linkColor = clBlue;
    p.pictureCache = const_cast<THTMLPictureCache*>(&m_cache);
    p.pictureContainer = const_cast<TPictureContainer*>(&m_container);
    p.repaintOwner = const_cast<TsHtmlLabel*>(this);
    return p;
}

void TsHtmlLabel::SetCaption(const QString& caption)
{
    m_caption = caption;
    if (parentWidget()) {
        // Only the width follows the caption here; the height is kept.
        MeasureHtml();
        if (m_autoSize)
            resize(m_htmlWidth, height());
    }
    updateGeometry();
    update();
}

void TsHtmlLabel::SetLayout(TTextLayout layout)
{
    m_layout = layout;
    update();
}

void TsHtmlLabel::SetBorderSpacing(int left, int right)
{
    // Used from the next MeasureHtml() on; nothing is measured again here.
    m_spacingLeft = left;
    m_spacingRight = right;
}

int TsHtmlLabel::MeasureHtml()
{
    TPainterHtmlCanvas canvas(nullptr, this, font(), palette().color(QPalette::WindowText));
    THtmlDrawParams p = Params();
    p.measureOnly = true;
    p.selectedItem = true;
    p.blinkVisible = false;
    p.wrapLines = false;
    THtmlDrawResult r;
    r.widthOut = 0;
    DrawMiniHtml(canvas, m_caption, THtmlRect::From(rect()), p, r);
    m_htmlWidth = r.widthOut;
    // A caption 100 wide with spacings 4 and 6 gives 112. Zero stays zero, which sizeHint() takes
    // as no width to ask for.
    if (m_htmlWidth > 0)
        m_htmlWidth += m_spacingLeft + m_spacingRight + 2;
    return r.heightOut;
}

int TsHtmlLabel::MeasureHtmlHeight(int width)
{
    TPainterHtmlCanvas canvas(nullptr, this, font(), palette().color(QPalette::WindowText));
    THtmlDrawParams p = Params();
    p.measureOnly = true;
    THtmlDrawResult r;
    // The height goes to the caller only; m_htmlWidth stays as it was.
    DrawMiniHtml(canvas, m_caption, THtmlRect{0, 0, width, height()}, p, r);
    return r.heightOut;
}

void TsHtmlLabel::DrawHtml(QPainter& painter, const QString& text, const THtmlRect& rect)
{
    TPainterHtmlCanvas canvas(&painter, this, font(), palette().color(QPalette::WindowText));
    const QColor back = palette().color(QPalette::Window);
    // Red goes into the lowest byte: red 255, green 128, blue 0 becomes 0x0080FF.
    canvas.brushColor = TColor(back.red()) | TColor(back.green()) << 8 | TColor(back.blue()) << 16;
    THtmlDrawResult r;
    r.widthOut = m_htmlWidth;
    DrawMiniHtml(canvas, text, rect, Params(), r);
    m_htmlWidth = r.widthOut;
}

QSize TsHtmlLabel::sizeHint() const
{
    QSize hint(0, fontMetrics().height());
    if (!parentWidget())
        return hint;
    // With word wrap the present width is the ceiling: a caption 300 wide in a label of 200 asks
    // for 200, unless the minimum or maximum width moves that limit.
    int limit = m_wordWrap ? width() : 10000;
    limit = std::clamp(limit, minimumWidth(), maximumWidth());
    auto* self = const_cast<TsHtmlLabel*>(this);
    const int height = self->MeasureHtml();
    if (m_htmlWidth > 0 && m_autoSize)
        hint.setWidth(std::min(limit, m_htmlWidth));
    // A picture or a larger font makes the text taller than one line; the label asks for
    // that height so a layout never cuts it.
    if (m_autoSize && height > hint.height())
        hint.setHeight(height);
    return hint;
}

void TsHtmlLabel::paintEvent(QPaintEvent*)
{
    THtmlRect r = THtmlRect::From(rect());
    if (m_layout != tlTop) {
        const int h = MeasureHtml();
        // With a bottom of 60 and a text height of 20, the top becomes 20 when centred and 40 at
        // the bottom. Text taller than the label starts at the top, so its beginning stays
        // visible.
        if (m_layout == tlCenter && h <= r.bottom)
            r.top = (r.bottom - h) / 2;
        else if (m_layout == tlBottom && h < r.bottom)
            r.top = r.bottom - h;
    }
    QPainter painter(this);
    DrawHtml(painter, m_caption, r);
}

} // namespace kv
