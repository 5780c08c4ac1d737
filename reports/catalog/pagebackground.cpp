/*
 * Renders a report page's background to JPEG and stores it in the page as hex text, keeping one
 * result per page name. TPageBackgrounds::Update compares the current inputs with the kept ones
 * and calls RenderPageBackground only when they differ. That sizes the image from the paper, has
 * RenderBackgroundImage lay the fill and the pictures, and passes the bytes to SetPageBackPicture.
 * For gradients, TGradientDraw::Draw first turns the area into device pixels, which its private
 * painters then read from the shared fields, taking band colours from StepColor.
 */
#include "reports/catalog/pagebackground.h"

#include "app/config/appfolders.h"
#include "reports/frxcomponents.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <vector>

namespace kv::report {

namespace {

QColor ToQColor(std::int32_t c)
{
    // 0x0000FF gives pure red. Bits above the low 24 are dropped, so the colour is opaque.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

int Red(std::int32_t c) { return c & 0xFF; }
int Green(std::int32_t c) { return (c >> 8) & 0xFF; }
int Blue(std::int32_t c) { return (c >> 16) & 0xFF; }

// A filled rectangle covers its left and top edges, not its right and bottom ones.
void FillBox(QPainter& p, int left, int top, int right, int bottom, const QColor& color)
{
    // Bands can collapse to nothing on a small area; such a box is skipped here, so callers need
    // no test.
    if (right > left && bottom > top)
        p.fillRect(QRect(left, top, right - left, bottom - top), color);
}

QImage LoadPicture(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    QImageReader reader(path);
    // Applies the orientation stored in the picture file, so a rotated photo comes out upright. An
    // unreadable file gives a null image, which the caller skips.
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace

// The index is the stored fill kind, so the order must match the cases of GradientStyleOfKind.
const char* const kGradientKindTexts[7] = {"Сплошной цвет",  "Горизонтальная",           "Вертикальная",
                                           "Элипс",          "Прямоугольник",            "Горизонтальная по центру",
                                           "Вертикальная по центру"};

int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    // The product is formed in double, so it cannot overflow int before the division.
    return int(std::round(double(a) * double(b) / double(c)));
}

std::int32_t TGradientDraw::StepColor(int k, int n) const
{
    // Step 0 gives the begin colour and step n the end colour. With channels 255 and 128 and n =
    // 255, step 128 gives 255 + round(128 * -127 / 255) = 255 - 64 = 191. The mask keeps a channel
    // from spilling into its neighbour.
    const int r = (Red(BeginColor) + MulDiv(k, Red(EndColor) - Red(BeginColor), n)) & 0xFF;
    const int g = (Green(BeginColor) + MulDiv(k, Green(EndColor) - Green(BeginColor), n)) & 0xFF;
    const int b = (Blue(BeginColor) + MulDiv(k, Blue(EndColor) - Blue(BeginColor), n)) & 0xFF;
    return r | (g << 8) | (b << 16);
}

void TGradientDraw::Draw(QPainter& canvas, double scaleX, double scaleY, double offsetX, double offsetY)
{
    m_scaleX = scaleX;
    m_scaleY = scaleY;
    m_offsetX = offsetX;
    m_offsetY = offsetY;
    // Right and Bottom arrive as a size and serve as device edges while painting, so the size is
    // kept for restoring.
    const int width = Right, height = Bottom;
    Left = int(std::round(offsetX));
    Top = int(std::round(offsetY));
    Right = int(std::round(width * scaleX + offsetX));
    Bottom = int(std::round(height * scaleY + offsetY));
    // The painters work from this device size. A width of 100 at scale 2 and offset 10 gives Left
    // 10, Right 210 and m_width 200.
    m_width = Right - Left;
    m_height = Bottom - Top;
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, false);
    canvas.setPen(Qt::NoPen);
    switch (Style) {
    case gsHorizontal: DrawHorizontal(canvas, true); break;
    case gsVertical: DrawHorizontal(canvas, false); break;
    case gsElliptic: DrawElliptic(canvas); break;
    case gsRectangle: DrawRectangle(canvas); break;
    case gsVertCenter: DrawCentered(canvas, false); break;
    case gsHorizCenter: DrawCentered(canvas, true); break;
    }
    canvas.restore();
    // the area's size again, so a second Draw paints the same
    Right = width;
    Bottom = height;
}

void TGradientDraw::DrawHorizontal(QPainter& p, bool columns)
{
    const int X = Left, Y = Top, W = m_width, H = m_height;
    for (int i = 0; i <= 255; ++i) {
        const QColor c = ToQColor(StepColor(i, 255));
        // A band's right edge is computed exactly as the next one's left edge, so there are no
        // gaps or overlaps, and the last band ends at W. With W = 512 each band is 2 pixels wide;
        // with W = 100 band 0 runs from 0 to round(0.39) = 0 and is skipped.
        if (columns)
            FillBox(p, X + MulDiv(i, W, 256), Y, X + MulDiv(i + 1, W, 256), Y + H, c);
        else
            FillBox(p, X, Y + MulDiv(i, H, 256), X + W, Y + MulDiv(i + 1, H, 256), c);
    }
}

void TGradientDraw::DrawRectangle(QPainter& p)
{
    const int W = m_width, H = m_height;
    double l = Left, t = Top, r = Left + W, b = Top + H;
    // 255 steps reach the centre. The boxes shrink before they are stored, so the first is already
    // one step in: with W = H = 510 a rim of 1 pixel keeps what the canvas held, which in
    // RenderBackgroundImage is the begin colour.
    const double dx = W * 0.5 / 255, dy = H * 0.5 / 255;
    std::vector<QRect> boxes; // each inside the one before
    for (int i = 0; i <= 255; ++i) {
        l += dx;
        r -= dx;
        t += dy;
        b -= dy;
        // QRect takes inclusive corners, hence the minus one on the right and bottom.
        boxes.emplace_back(QPoint(int(std::trunc(l)), int(std::trunc(t))),
                           QPoint(int(std::trunc(r)) - 1, int(std::trunc(b)) - 1));
    }
    // each band paints only the frame its successor leaves, so every pixel is written once
    // with the colour the nested fills would leave on it
    for (int i = 0; i <= 255; ++i) {
        const QRect& box = boxes[size_t(i)];
        // The boxes are nested, so after the first empty one the rest are empty too.
        if (box.isEmpty())
            break;
        const QColor c = ToQColor(StepColor(i, 255));
        const QRect inner = i < 255 ? boxes[size_t(i + 1)] : QRect();
        if (inner.isEmpty()) {
            p.fillRect(box, c);
            continue;
        }
        // The top and bottom strips take the full width and the side strips only the height
        // between them, so corners are not painted twice. When truncation makes two successive
        // boxes equal, all four strips are empty and the later colour takes the place.
        FillBox(p, box.left(), box.top(), box.right() + 1, inner.top(), c);
        FillBox(p, box.left(), inner.bottom() + 1, box.right() + 1, box.bottom() + 1, c);
        FillBox(p, box.left(), inner.top(), inner.left(), inner.bottom() + 1, c);
        FillBox(p, inner.right() + 1, inner.top(), box.right() + 1, inner.bottom() + 1, c);
    }
}

void TGradientDraw::DrawElliptic(QPainter& p)
{
    const int W = m_width, H = m_height;
    if (W <= 0 || H <= 0)
        return;
    // The outer ellipses reach beyond the area; painting them into an image of its size clips them
    // there.
    QImage tmp(W, H, QImage::Format_RGB32);
    tmp.fill(ToQColor(BeginColor));
    // The first box is about half as large again as the area, giving half-axes near 0.75 of its
    // width and height. An ellipse needs about 0.71 to reach the corners, so the first rings cover
    // them too. With W = 400 the box starts from -100 to 500 and each side moves 300 / 155, about
    // 1.94, per step.
    const double l0 = W * 0.25, o0 = H * 0.25;
    double l = -l0, t = -o0, r = W + l0, b = H + o0;
    const double dx = (W * 0.5 + l0) / 155, dy = (H * 0.5 + o0) / 155;
    std::vector<QRectF> boxes; // the boxes of the 156 ellipses, each inside the one before
    for (int i = 0; i <= 155; ++i) {
        l += dx;
        t += dy;
        r -= dx;
        b -= dy;
        const int il = int(std::trunc(l)), it = int(std::trunc(t)), ir = int(std::trunc(r)), ib = int(std::trunc(b));
        // A null box marks an ellipse that has shrunk to nothing; the painting loop stops at the
        // first one.
        boxes.push_back(ir > il && ib > it ? QRectF(il, it, ir - il, ib - it) : QRectF());
    }
    {
        // The enclosing block ends this painter before tmp is drawn onto the canvas.
        QPainter tp(&tmp);
        tp.setRenderHint(QPainter::Antialiasing, false);
        // each ellipse paints only the ring the next one leaves (even-odd fill of the two):
        // the same pixels as filling them one over another, each written once
        for (int i = 0; i <= 155; ++i) {
            if (boxes[size_t(i)].isNull())
                break;
            QPainterPath ring;
            ring.setFillRule(Qt::OddEvenFill);
            ring.addEllipse(boxes[size_t(i)]);
            if (i < 155 && !boxes[size_t(i + 1)].isNull())
                ring.addEllipse(boxes[size_t(i + 1)]);
            tp.fillPath(ring, ToQColor(StepColor(i, 155)));
        }
    }
    p.drawImage(Left, Top, tmp);
}

void TGradientDraw::DrawCentered(QPainter& p, bool columns)
{
    const int X = Left, Y = Top, W = m_width, H = m_height;
    // Each step paints one pixel line from either edge, the begin colour outside and the end
    // colour in the middle. With W = 100, n is 50 and the last step repaints columns 50 and 49;
    // with W = 101 both sides meet on column 50.
    const int n = (columns ? W : H) / 2;
    for (int i = 0; i <= n; ++i) {
        const QColor c = ToQColor(StepColor(i, n));
        if (columns) {
            FillBox(p, X + i, Y, X + i + 1, Y + H, c);
            FillBox(p, X + W - 1 - i, Y, X + W - i, Y + H, c);
        } else {
            FillBox(p, X, Y + i, X + W, Y + i + 1, c);
            FillBox(p, X, Y + H - 1 - i, X + W, Y + H - i, c);
        }
    }
}

TGradientStyle GradientStyleOfKind(int kind)
{
    // Not simply kind - 1: kinds 5 and 6 stand in the opposite order to the enum's two centred
    // styles.
    switch (kind) {
    case 1: return gsHorizontal;
    case 2: return gsVertical;
    case 3: return gsElliptic;
    case 4: return gsRectangle;
    case 5: return gsHorizCenter;
    case 6: return gsVertCenter;
    default: return gsHorizontal;
    }
}

QSize PageBackgroundSize(double paperWidthMm, double paperHeightMm, int quality)
{
    // Adding 0.5 before rounding to nearest takes a fractional size up to the next pixel. Paper
    // 210 mm wide gives 930.12, so 931 pixels at 112.5 dpi, and 2480.31, so 2481 at 300 dpi.
    const double dpi = quality >= 95 ? 300.0 : 112.5;
    // nearbyint rounds ties to even in the default rounding mode
    return QSize(int(std::nearbyint(paperWidthMm * dpi / 25.4 + 0.5)),
                 int(std::nearbyint(paperHeightMm * dpi / 25.4 + 0.5)));
}

QImage RenderBackgroundImage(const QSize& size, const QString& foreground, const QString& background,
                             std::int32_t beginColor, std::int32_t endColor, int kind)
{
    // no alpha channel: the JPEG writer takes it as it is (a converted copy of a page this
    // large would be made on the thread pool)
    QImage image(size, QImage::Format_RGB32);
    // This is the whole fill for a solid kind, and the base that shows wherever the gradient or a
    // transparent picture leaves pixels uncovered.
    image.fill(ToQColor(beginColor));
    QPainter p(&image);
    if (kind >= 1 && kind <= 6) {
        TGradientDraw gradient;
        gradient.BeginColor = beginColor;
        gradient.EndColor = endColor;
        gradient.Style = GradientStyleOfKind(kind);
        gradient.Right = size.width();
        gradient.Bottom = size.height();
        gradient.Draw(p, 1, 1, 0, 0);
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The foreground is drawn last and so lies on top. Both are stretched to the page without
    // keeping their proportions.
    for (const QString& path : {background, foreground}) {
        const QImage picture = LoadPicture(path);
        if (!picture.isNull())
            p.drawImage(QRect(QPoint(0, 0), size), picture);
    }
    p.end();
    return image;
}

namespace {
// The class name before the bytes, as templates store pictures.
QString StoredPicture(const QByteArray& jpeg)
{
    // The first byte, 0x0A, is the length of the ten-letter class name, so 11 bytes precede the
    // JPEG data. Each byte becomes two upper-case hex digits.
    return QString::fromLatin1((QByteArray("\x0ATJPEGImage", 11) + jpeg).toHex().toUpper());
}
} // namespace

void SetPageBackPicture(TfrxReportPage& page, const QByteArray& jpeg)
{
    page.SetAttr(QStringLiteral("BackPicture.PropData"), StoredPicture(jpeg));
}

QByteArray RenderPageBackground(TfrxReportPage& page, const QString& foreground, const QString& background,
                                std::int32_t beginColor, std::int32_t endColor, int kind, int quality)
{
    // Quality sets the pixel size as well as the JPEG compression, so going from 94 to 95 also
    // enlarges the image.
    const QSize size = PageBackgroundSize(page.PaperWidth(), page.PaperHeight(), quality);
    const QImage image = RenderBackgroundImage(size, foreground, background, beginColor, endColor, kind);
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(quality);
        writer.write(image);
    }
    // The file name is appended directly, so the folder has to end with a separator;
    // QDir::tempPath() gives none, hence the added slash.
    const QString folder = AppFolders ? AppFolders->TempPath : QDir::tempPath() + QLatin1Char('/');
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("repbgimg.jpg"));
    // The name is the same for every page, so each render replaces the last copy. If the file
    // cannot be opened, the page still gets its picture from memory.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(jpeg);
    SetPageBackPicture(page, jpeg);
    return jpeg;
}

TPageBackgroundInputs TPageBackgroundInputs::Of(const TfrxReportPage& page, const QString& foreground,
                                                const QString& background, std::int32_t beginColor,
                                                std::int32_t endColor, int kind, int quality)
{
    TPageBackgroundInputs in;
    in.foreground = foreground;
    in.background = background;
    const QFileInfo fg(foreground), bg(background);
    // A missing file keeps size -1 and an invalid time, so one that appears later compares as
    // changed and causes a new render.
    if (!foreground.isEmpty() && fg.isFile()) {
        in.foregroundSize = fg.size();
        in.foregroundTime = fg.lastModified();
    }
    if (!background.isEmpty() && bg.isFile()) {
        in.backgroundSize = bg.size();
        in.backgroundTime = bg.lastModified();
    }
    in.beginColor = beginColor;
    // the end colour plays no part in a solid fill
    in.endColor = kind >= 1 && kind <= 6 ? endColor : 0;
    // Kinds outside 1..6 all paint a solid fill, so they are folded to 0 and compare equal.
    in.kind = kind >= 1 && kind <= 6 ? kind : 0;
    in.quality = quality;
    in.paperWidth = page.PaperWidth();
    in.paperHeight = page.PaperHeight();
    return in;
}

bool TPageBackgroundInputs::operator==(const TPageBackgroundInputs& o) const
{
    return foreground == o.foreground && background == o.background && foregroundSize == o.foregroundSize
           && backgroundSize == o.backgroundSize && foregroundTime == o.foregroundTime
           && backgroundTime == o.backgroundTime && beginColor == o.beginColor && endColor == o.endColor
           && kind == o.kind && quality == o.quality && paperWidth == o.paperWidth && paperHeight == o.paperHeight;
}

bool TPageBackgrounds::Update(TfrxReportPage& page, const QString& foreground, const QString& background,
                              std::int32_t beginColor, std::int32_t endColor, int kind, int quality)
{
    const auto inputs = TPageBackgroundInputs::Of(page, foreground, background, beginColor, endColor, kind, quality);
    // Page names differing only in case share one entry.
    const QString key = page.Name().toUpper();
    const auto it = m_pages.constFind(key);
    if (it != m_pages.constEnd() && it->inputs == inputs) {
        // a template loaded again may hold another picture; the kept one serves
        if (page.Attr(QStringLiteral("BackPicture.PropData")) != it->stored)
            page.SetAttr(QStringLiteral("BackPicture.PropData"), it->stored);
        return false;
    }
    ++m_renders;
    RenderPageBackground(page, foreground, background, beginColor, endColor, kind, quality);
    // The attribute is read back after rendering, so later calls compare the page with exactly the
    // text it was given. The insert replaces the page's older entry.
    m_pages.insert(key, {inputs, page.Attr(QStringLiteral("BackPicture.PropData"))});
    return true;
}

} // namespace kv::report
