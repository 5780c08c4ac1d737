#pragma once

// The background picture of a printed-catalog page: a fill (solid or one of six two-colour
// gradients), a background picture and a foreground picture, each stretched over the page,
// saved as JPEG and set as the page's back picture. No widgets.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QString>

#include <cstdint>

class QPainter;

namespace kv::report {

class TfrxReportPage;

enum TGradientStyle : std::uint8_t {
    gsHorizontal = 0,
    gsVertical = 1,
    gsElliptic = 2,
    gsRectangle = 3,
    gsVertCenter = 4,
    gsHorizCenter = 5,
};

// a·b/c in floating point, rounded half away from zero; -1 when c is 0.
int MulDiv(int a, int b, int c);

// Paints a two-colour gradient in bands over an area. Colours hold red in the low byte.
class TGradientDraw {
public:
    std::int32_t BeginColor = 0xFFFFFF;
    std::int32_t EndColor = 0x808080;
    TGradientStyle Style = gsHorizontal;
    // The area: before drawing Right and Bottom hold its width and height.
    int Left = 0, Top = 0, Right = 0, Bottom = 0;

    void Draw(QPainter& canvas, double scaleX, double scaleY, double offsetX, double offsetY);
    // Step colour k of n between the two colours.
    std::int32_t StepColor(int k, int n) const;

private:
    void DrawHorizontal(QPainter& p, bool columns);
    void DrawRectangle(QPainter& p);
    void DrawElliptic(QPainter& p);
    void DrawCentered(QPainter& p, bool columns);

    double m_scaleX = 1, m_scaleY = 1, m_offsetX = 0, m_offsetY = 0;
    int m_width = 0, m_height = 0;
};

// The fill kinds the designer stores (0 solid, 1..6 gradients) and the combo's texts.
TGradientStyle GradientStyleOfKind(int kind);
extern const char* const kGradientKindTexts[7];

// 300 dpi for quality 95 and above, else 112.5; the page's paper at that resolution.
QSize PageBackgroundSize(double paperWidthMm, double paperHeightMm, int quality);
// The page picture as an image (the fill, then the background and the foreground picture);
// a missing or empty picture path is skipped.
QImage RenderBackgroundImage(const QSize& size, const QString& foreground, const QString& background,
                             std::int32_t beginColor, std::int32_t endColor, int kind);

// Renders the page's picture, writes it as repbgimg.jpg into the user's temporary folder
// and sets it as the page's back picture. Answers the JPEG bytes.
QByteArray RenderPageBackground(TfrxReportPage& page, const QString& foreground, const QString& background,
                                std::int32_t beginColor, std::int32_t endColor, int kind, int quality);

// Every input one page's picture depends on; pictures by path, size and time.
struct TPageBackgroundInputs {
    QString foreground, background;
    qint64 foregroundSize = -1, backgroundSize = -1;
    QDateTime foregroundTime, backgroundTime;
    std::int32_t beginColor = 0, endColor = 0;
    int kind = 0, quality = 0;
    double paperWidth = 0, paperHeight = 0;

    static TPageBackgroundInputs Of(const TfrxReportPage& page, const QString& foreground, const QString& background,
                                    std::int32_t beginColor, std::int32_t endColor, int kind, int quality);
    bool operator==(const TPageBackgroundInputs& other) const;
};

// Page pictures by page name: a page is rendered again only when its inputs changed.
class TPageBackgrounds {
public:
    // True when the picture was rendered, false when the kept one served.
    bool Update(TfrxReportPage& page, const QString& foreground, const QString& background, std::int32_t beginColor,
                std::int32_t endColor, int kind, int quality);
    void Clear() { m_pages.clear(); }
    int RenderCount() const { return m_renders; }

private:
    struct TEntry {
        TPageBackgroundInputs inputs;
        QString stored; // the page attribute's text
    };
    QHash<QString, TEntry> m_pages;
    int m_renders = 0;
};

// The page's back picture from JPEG bytes, stored the way templates hold pictures.
void SetPageBackPicture(TfrxReportPage& page, const QByteArray& jpeg);

} // namespace kv::report
