/*
 * Paints a list of pictures in one widget and lets the mouse choose which is shown large. Items
 * decode their file on construction, FitRect works out where a picture lands, and Draw does the
 * layout for both paintEvent and Render. Draw also stores each preview's rectangle in its item,
 * and mouseMoveEvent tests the pointer against these, so hovering needs a painted preview row
 * first. Changes ask for a repaint through Redraw, which stays silent between BeginUpdate and
 * EndUpdate.
 */
#include "controls/usimageslider.h"

#include "app/uhttprequest.h"
#include "controls/htmldrawing.h"

#include <QFile>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>

namespace kv {

namespace {
constexpr int kMargin = 2;
const char16_t* const simageslidernoimages = u"<b>Нет <br>изображения</b>";
}

// With both keepProportions and enlarge the picture fills the box on one side. 400 x 200 in 100 x
// 100 has ratio 2, so it becomes 100 x 50 and is centred at (0, 25). Without enlarge a picture
// that already fits keeps its size.
QRect FitRect(int w, int h, int boxW, int boxH, bool keepProportions, bool enlarge, bool center)
{
    int rw = w, rh = h;
    if (enlarge || (keepProportions && (w > boxW || h > boxH))) {
        if (keepProportions) {
            // A zero side would divide by zero, so such a picture keeps its w x h.
            if (w > 0 && h > 0) {
                const double ratio = double(w) / double(h);
                if (w < h) {
                    rh = boxH;
                    rw = int(ratio * boxH);
                    // Height is tried first for an upright picture: 200 x 400 in 40 x 100 gives 50
                    // x 100, too wide, so the width decides and the result is 40 x 80.
                    if (rw > boxW) {
                        rw = boxW;
                        rh = int(boxW / ratio);
                    }
                } else {
                    rw = boxW;
                    rh = int(boxW / ratio);
                    if (rh > boxH) {
                        rh = boxH;
                        rw = int(ratio * boxH);
                    }
                }
            }
        } else {
            rw = boxW;
            rh = boxH;
        }
    }
    QRect r(0, 0, rw, rh);
    if (center)
        r.translate((boxW - rw) / 2, (boxH - rh) / 2);
    return r;
}

TsImageSlideItem::TsImageSlideItem(const QString& fileName) : FileName(fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Не удается открыть файл \"%1\": %2")
                              .arg(fileName, file.errorString())
                              .toStdString());
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    // The size is asked for before decoding, because a reduced size must be set before read():
    // 8000 x 4000 is decoded as 2048 x 1024.
    const QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > kMaxDecodedSide)
        reader.setScaledSize(size.scaled(kMaxDecodedSide, kMaxDecodedSide, Qt::KeepAspectRatio));
    if (!reader.read(&m_picture)) {
        // A failed read leaves a null picture and size 0 x 0; the item still takes its place in
        // the list and DrawPicture skips it.
        m_picture = QImage();
        return;
    }
    Width = size.isValid() ? size.width() : m_picture.width();
    Height = size.isValid() ? size.height() : m_picture.height();
}

QPixmap TsImageSlideItem::Scaled(QSize size)
{
    // Width goes in the upper 32 bits and height in the lower. The cast to quint32 keeps a
    // negative height from spilling into the width's half.
    const quint64 key = (quint64(quint32(size.width())) << 32) | quint32(size.height());
    auto it = m_scaled.constFind(key);
    if (it != m_scaled.constEnd())
        return *it;
    // At most four sizes are held, since resizing the window asks for a new size again and again;
    // a fifth empties the cache first.
    if (m_scaled.size() >= 4)
        m_scaled.clear();
    // The proportions are ignored because DrawPicture asks for a size FitRect has already worked
    // out.
    const QPixmap pm = QPixmap::fromImage(m_picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    m_scaled.insert(key, pm);
    return pm;
}

TsImageSlider::TsImageSlider(QWidget* owner) : QWidget(owner)
{
    resize(100, 32);
    m_fontSize = font().pointSize();
    // Without tracking, move events arrive only while a button is held and hovering would choose
    // nothing.
    setMouseTracking(true);
}

TsImageSlider::~TsImageSlider() = default;

const QImage& TsImageSlider::Tile()
{
    // Built once, on the first call. The squares are 8 pixels, 24 to a side; the even number lets
    // the pattern continue unbroken where tiles meet.
    static const QImage tile = [] {
        QImage img(192, 192, QImage::Format_RGB32);
        for (int y = 0; y < 192; ++y)
            for (int x = 0; x < 192; ++x)
                img.setPixel(x, y, ((x / 8 + y / 8) % 2) ? 0xFFFFFFFF : 0xFFCCCCCC);
        return img;
    }();
    return tile;
}

bool TsImageSlider::AddImage(const QString& fileName, std::unique_ptr<TsImageSlideItem> item)
{
    // Reading the file may throw; that happens before push_back, so the list is then unchanged.
    m_items.push_back(item ? std::move(item) : std::make_unique<TsImageSlideItem>(fileName));
    if (m_imageIndex < 0)
        m_imageIndex = 0;
    Redraw();
    return true;
}

void TsImageSlider::Clear()
{
    m_items.clear();
    m_imageIndex = -1;
    Redraw();
}

void TsImageSlider::EndUpdate()
{
    m_paintAllowed = true;
    Redraw();
}

void TsImageSlider::SetPreviewWidth(int value)
{
    m_previewWidth = value;
    Redraw();
}

void TsImageSlider::SetPreviewHeight(int value)
{
    m_previewHeight = value;
    Redraw();
}

void TsImageSlider::SetImageIndex(int value)
{
    m_imageIndex = value;
    MarkActive();
    Redraw();
}

void TsImageSlider::MarkActive()
{
    for (int i = 0; i < Count(); ++i)
        m_items[size_t(i)]->Active = i == m_imageIndex;
}

void TsImageSlider::Redraw()
{
    if (m_paintAllowed)
        update();
}

void TsImageSlider::DrawPicture(QPainter& p, TsImageSlideItem* item, const QRect& rect)
{
    if (item->Picture().isNull())
        return;
    // One pixel is left free on each side, which keeps the preview's frame off the picture.
    const QRect inner = rect.adjusted(1, 1, -1, -1);
    QRect fit = FitRect(item->Width, item->Height, inner.width(), inner.height(), true, true, true);
    fit.translate(inner.topLeft());
    if (fit.width() > 0 && fit.height() > 0)
        p.drawPixmap(fit.topLeft(), item->Scaled(fit.size()));
}

void TsImageSlider::Draw(QPainter& p, QPaintDevice* device) const
{
    auto* self = const_cast<TsImageSlider*>(this);
    p.fillRect(rect(), Qt::white);
    const int n = Count();
    int previewRow = 0;
    bool drawn = false;
    if (n >= 2) {
        // Previews narrow when many share the row. At width 300 with three pictures, min(296 / 3,
        // 40) is 40, and the row starts at (300 - 3 * 42) / 2 = 87.
        const int pw = std::min((width() - 2 * kMargin) / n, m_previewWidth);
        int x = (width() - n * (pw + kMargin)) / 2;
        for (const auto& item : m_items) {
            item->PreviewRect = QRect(x, 0, pw, m_previewHeight);
            DrawPicture(p, item.get(), item->PreviewRect);
            p.setPen(ColorToQColor(item->Active ? PreviewActiveColor : PreviewColor));
            p.setBrush(Qt::NoBrush);
            p.drawRect(item->PreviewRect.adjusted(0, 0, -1, -1));
            x += pw + kMargin;
            drawn = true;
        }
        previewRow = m_previewHeight;
    }
    if (m_imageIndex >= 0 && m_imageIndex < n) {
        TsImageSlideItem* item = self->m_items[size_t(m_imageIndex)].get();
        const int boxW = width() - 2 * kMargin;
        const int boxH = height() - previewRow - 2 * kMargin;
        QRect fit = FitRect(item->Width, item->Height, boxW, boxH, true, true, true);
        // FitRect places the picture from the origin, so it is moved down below the previews.
        fit.translate(0, previewRow);
        DrawPicture(p, item, fit);
        drawn = true;
    }
    if (!drawn) {
        if (m_drawEmptyTile) {
            p.drawTiledPixmap(rect(), QPixmap::fromImage(Tile()));
        } else {
            QFont f = font();
            f.setPointSize(std::max(1, m_fontSize));
            TPainterHtmlCanvas canvas(&p, device, f, QColor(Qt::black));
            THtmlDrawParams params;
            THtmlDrawResult result;
            const QString text = QStringLiteral("<p align=\"center\"><font size=\"%1\">").arg(m_fontSize)
                + QString::fromUtf16(simageslidernoimages) + QStringLiteral("</font></p>");
            DrawMiniHtml(canvas, text, THtmlRect{0, height() / 2 - 10, width(), height()}, params, result);
        }
    }
}

QImage TsImageSlider::Render() const
{
    // The image starts with undefined pixels; Draw's white fill covers them all.
    QImage img(size(), QImage::Format_RGB32);
    QPainter p(&img);
    Draw(p, &img);
    return img;
}

void TsImageSlider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    Draw(p, this);
}

void TsImageSlider::resizeEvent(QResizeEvent*)
{
    Redraw();
}

void TsImageSlider::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    int hovered = -1;
    for (int i = 0; i < Count(); ++i) {
        const QRect& r = m_items[size_t(i)]->PreviewRect;
        if (r.isValid() && pos.x() >= r.left() && pos.x() <= r.left() + r.width() && pos.y() >= r.top()
            && pos.y() <= r.top() + r.height())
            hovered = i;
    }
    // Only a change of picture repaints, and leaving the previews keeps the last one chosen.
    if (hovered >= 0 && hovered != m_imageIndex)
        SetImageIndex(hovered);
}

void TsImageSlider::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (OnClick)
        OnClick(this);
}

} // namespace kv
