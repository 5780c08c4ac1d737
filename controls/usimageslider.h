#pragma once

// The picture control of products, categories and manufacturers: one picture large and, from
// two pictures on, a row of small previews above it; hovering a preview shows that picture.
// Without pictures it shows a checkerboard tile or the caption "no image".

#include "app/colortext.h"

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace kv {

// The box a picture of w x h takes in a box of boxW x boxH.
QRect FitRect(int w, int h, int boxW, int boxH, bool keepProportions, bool enlarge, bool center);

class TsImageSlideItem {
public:
    // Decodes the picture; a file that is no picture gives size 0 x 0. A missing or unreadable
    // file throws EFOpenError. Safe off the user-interface thread.
    explicit TsImageSlideItem(const QString& fileName);

    // Pictures are kept decoded no larger than this on their longest side.
    static constexpr int kMaxDecodedSide = 2048;

    QString FileName;
    int Width = 0;
    int Height = 0;
    QRect PreviewRect;
    bool Active = false;

    const QImage& Picture() const { return m_picture; }
    // The picture scaled to `size`, cached per size (user-interface thread only).
    QPixmap Scaled(QSize size);

private:
    QImage m_picture;
    QHash<quint64, QPixmap> m_scaled;
};

class TsImageSlider : public QWidget {
    Q_OBJECT
public:
    explicit TsImageSlider(QWidget* owner = nullptr);
    ~TsImageSlider() override;

    // Appends `item` or, when none is given, one read from the file. The first picture becomes
    // the shown one.
    bool AddImage(const QString& fileName, std::unique_ptr<TsImageSlideItem> item = nullptr);
    void Clear();
    void BeginUpdate() { m_paintAllowed = false; }
    void EndUpdate();
    int Count() const { return int(m_items.size()); }
    TsImageSlideItem* Items(int index) const { return m_items[size_t(index)].get(); }

    int PreviewWidth() const { return m_previewWidth; }
    void SetPreviewWidth(int value);
    int PreviewHeight() const { return m_previewHeight; }
    void SetPreviewHeight(int value);
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int value);
    TColor PreviewActiveColor = 0x0000FF;
    TColor PreviewColor = 0xD6D6D6;
    int FontSize() const { return m_fontSize; }
    void SetFontSize(int value) { m_fontSize = value; Redraw(); }
    bool DrawEmptiTile() const { return m_drawEmptyTile; }
    void SetDrawEmptiTile(bool value) { m_drawEmptyTile = value; Redraw(); }

    std::function<void(QObject*)> OnClick;

    // The control's picture as it is painted.
    QImage Render() const;
    // The checkerboard drawn when there are no pictures.
    static const QImage& Tile();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Redraw();
    void MarkActive();
    void Draw(QPainter& p, QPaintDevice* device) const;
    static void DrawPicture(QPainter& p, TsImageSlideItem* item, const QRect& rect);

    std::vector<std::unique_ptr<TsImageSlideItem>> m_items;
    int m_previewWidth = 40;
    int m_previewHeight = 40;
    int m_imageIndex = -1;
    int m_fontSize = 9;
    bool m_drawEmptyTile = false;
    bool m_paintAllowed = true;
};

} // namespace kv
