#pragma once

// The mini-HTML renderer: the markup language of every caption, label, message, tab caption
// and grid cell, its layout, and the pictures it names. Layout works against the small
// THtmlCanvas interface so it can be checked with fixed metrics; TPainterHtmlCanvas draws
// on a QPainter.

#include "app/colortext.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QPainter;
class QPaintDevice;

namespace kv {

// Reads "#RRGGBB"; the first character is not examined, missing pairs give 0.
TColor HtmlColorToColor(const QString& text);
// Six upper-case hex digits, red first; a system colour is not resolved.
QString ColorToHtmlHex(TColor color);
// One of the 40 colour words (already lower case); anything else is black.
TColor HtmlColorNameToColor(const QString& word);
// &lt; &gt; &amp; &quot; in any letter case.
QString DecodeHtmlEntities(const QString& text);
// The text outside tags, BR and HR as CR LF.
QString HtmlToPlainText(const QString& markup);
// The drawable colour, system colours taken from the application palette.
QColor ColorToQColor(TColor color);

// Left/top/right/bottom rectangle with exclusive right and bottom, as the layout rules count.
struct THtmlRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    QRect ToQRect() const { return QRect(left, top, right - left, bottom - top); }
    static THtmlRect From(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
    bool operator==(const THtmlRect&) const = default;
};

struct THtmlFont {
    QString name;
    int size = 0;             // points; 0 is the platform default
    TColor color = clBlack;
    bool bold = false, italic = false, underline = false, strikeOut = false;
    int orientation = 0;      // tenths of a degree, counter-clockwise
    bool operator==(const THtmlFont&) const = default;
};

enum class THtmlControlKind { Check, Radio, Button, ComboArrow };

// What the renderer needs of a canvas. The font, pen and brush are state, as on a device
// context; metrics refer to the current font.
class THtmlCanvas {
public:
    virtual ~THtmlCanvas() = default;

    THtmlFont font;
    TColor penColor = clBlack;
    int penWidth = 1;
    TColor brushColor = clWhite;

    virtual int TextWidth(const QString& text) = 0;
    virtual int TextHeight() = 0;          // height of a line of the current font
    virtual int AverageCharWidth() = 0;
    virtual int PixelsPerInchX() { return 96; }
    virtual int PixelsPerInchY() { return 96; }

    // Text with its top-left at (x, y) in the current font; back is its background or clNone.
    virtual void TextOut(int x, int y, const QString& text, TColor back) = 0;
    virtual void FillRect(const THtmlRect& r, TColor color) = 0;
    virtual void Line(int x1, int y1, int x2, int y2) = 0;           // current pen
    virtual void Polyline(const QVector<QPoint>& points) = 0;        // current pen
    virtual void FrameRect(const THtmlRect& r) = 0;                  // current pen, no fill
    virtual void DrawFocusRect(const THtmlRect& r) = 0;
    virtual void DrawImage(const THtmlRect& target, const QImage& image) = 0;
    virtual void DrawControl(THtmlControlKind kind, const THtmlRect& r, bool on) = 0;
    virtual void SetClip(const THtmlRect* r) = 0;                    // nullptr removes it
};

// A canvas over a QPainter (or, without one, only the metrics of a paint device).
class TPainterHtmlCanvas final : public THtmlCanvas {
public:
    TPainterHtmlCanvas(QPainter* painter, QPaintDevice* device, const QFont& startFont, const QColor& textColor);
    ~TPainterHtmlCanvas() override;

    int TextWidth(const QString& text) override;
    int TextHeight() override;
    int AverageCharWidth() override;
    int PixelsPerInchX() override;
    int PixelsPerInchY() override;
    void TextOut(int x, int y, const QString& text, TColor back) override;
    void FillRect(const THtmlRect& r, TColor color) override;
    void Line(int x1, int y1, int x2, int y2) override;
    void Polyline(const QVector<QPoint>& points) override;
    void FrameRect(const THtmlRect& r) override;
    void DrawFocusRect(const THtmlRect& r) override;
    void DrawImage(const THtmlRect& target, const QImage& image) override;
    void DrawControl(THtmlControlKind kind, const THtmlRect& r, bool on) override;
    void SetClip(const THtmlRect* r) override;

    static THtmlFont FontFrom(const QFont& font, const QColor& color);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// An ordered set of same-sized pictures addressed by index ("IDX:n").
class TImageList : public QObject {
    Q_OBJECT
public:
    explicit TImageList(QSize size, QObject* parent = nullptr) : QObject(parent), m_size(size) {}
    QSize Size() const { return m_size; }
    int Count() const { return int(m_images.size()); }
    int Add(const QImage& image);
    // Appends a picture that `draw` makes when it is first asked for: a start draws only the
    // pictures its windows show.
    int AddDrawn(std::function<QImage()> draw);
    // Puts another picture in the place of one; the indexes of the others stay.
    void Replace(int index, const QImage& image);
    const QImage& Image(int index) const;

private:
    QSize m_size;
    mutable QList<QImage> m_images;
    // The makers of the pictures not drawn yet, by index (an empty one: drawn or given).
    mutable QList<std::function<QImage()>> m_draw;
    mutable QMutex m_drawing;
};

// --- Pictures ---------------------------------------------------------------------------

// The fitted rectangle of a picture in a box; see the rules in htmldrawing.cpp.
THtmlRect FitPictureRect(int picWidth, int picHeight, int boxWidth, int boxHeight,
                         bool proportional, bool stretch, bool centre);

// A picture named by a mini-HTML text. Decoding runs in a short-lived worker; everything the
// user-interface thread reads is guarded, and a picture freed during a load is never written
// by that load.
class THTMLPicture {
public:
    THTMLPicture();
    ~THTMLPicture();
    THTMLPicture(const THTMLPicture&) = delete;
    THTMLPicture& operator=(const THTMLPicture&) = delete;

    QPointer<QWidget> owner;          // repainted when decoding has finished
    int boxWidth = 0, boxHeight = 0;  // requested box, 0 when none
    QString id, source;

    bool GetEmpty() const;
    int GetWidth() const;
    int GetHeight() const;
    bool NotLoaded() const;
    // Starts decoding the bytes in a worker; returns at once.
    void LoadFromStream(const QByteArray& data);
    // The same for a file, read by the worker so a large file does not hold up the caller.
    void LoadFromFile(const QString& path);
    // Sets the decoded image directly (named pictures of a container).
    void Assign(const QImage& image);
    void Draw(THtmlCanvas& canvas, const THtmlRect& r);

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

// Waits until every decoding worker has ended and delivers their repaint requests.
void WaitForHtmlPictureLoads();

// Loads a picture by its source: "RES://name" (a resource of the program), "FILE://path";
// anything else (a web address) is never fetched and the picture stays empty.
void LoadHtmlPicture(THTMLPicture* picture, const QString& source);

class THTMLPictureCache {
public:
    THTMLPictureCache() = default;
    ~THTMLPictureCache();
    THTMLPictureCache(const THTMLPictureCache&) = delete;
    THTMLPictureCache& operator=(const THTMLPictureCache&) = delete;

    THTMLPicture* NewPicture();
    THTMLPicture* PictureBySource(const QString& source) const;
    void ReleaseAll();
    int Count() const { return int(m_items.size()); }
    THTMLPicture* Item(int i) const { return m_items[i].get(); }

private:
    std::vector<std::unique_ptr<THTMLPicture>> m_items;
};

struct TPictureItem {
    QString name;
    int tag = 0;
    std::unique_ptr<THTMLPicture> picture = std::make_unique<THTMLPicture>();
};

class TPictureContainer {
public:
    TPictureItem& Add(const QString& name, const QImage& image);
    THTMLPicture* PictureByName(const QString& name) const;   // any letter case
    int Count() const { return int(m_items.size()); }

private:
    std::vector<std::unique_ptr<TPictureItem>> m_items;
};

// --- Drawing ----------------------------------------------------------------------------

struct THtmlDrawParams {
    const TImageList* images = nullptr;
    int hitX = 0, hitY = 0;
    int focusedLink = -1;       // zero-based
    int hoveredLink = -1;       // one-based
    int shadeShift = 1;
    bool hitTestOnly = false;
    bool measureOnly = false;
    bool printing = false;
    bool selectedItem = false;
    bool blinkVisible = true;
    bool hoverOnly = false;
    bool wrapLines = true;
    bool buttonDown = false;
    double printScale = 1.0;
    TColor linkColor = clBlue;
    TColor hoverBackColor = clNone;
    TColor hoverTextColor = clNone;
    TColor shadeColor = 0x808080;
    THTMLPictureCache* pictureCache = nullptr;
    TPictureContainer* pictureContainer = nullptr;
    QWidget* repaintOwner = nullptr;
};

struct THtmlDrawResult {
    QString hitTarget;          // in/out: not cleared by the call
    QString plainText;
    QString focusedTarget;
    QString linkTitle;
    int widthOut = 0;
    int heightOut = 0;
    int linkCount = 0;
    int hitLink = -1;
    THtmlRect hitLinkRect;
    THtmlRect hitControlRect;
    QString controlId;          // in/out with hitTestOnly
    QString controlValue;
    QString controlType;
};

// Lays out, measures or draws a mini-HTML text in a rectangle of the canvas.
void DrawMiniHtml(THtmlCanvas& canvas, const QString& text, const THtmlRect& rect,
                  const THtmlDrawParams& params, THtmlDrawResult& result);

} // namespace kv
