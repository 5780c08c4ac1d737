#pragma once

#include "controls/htmldrawing.h"

#include <QPointer>
#include <QWidget>

namespace kv {

// A label whose caption is mini-HTML. It can size its width to the caption and place the
// caption at the top, middle or bottom.
class TsHtmlLabel : public QWidget {
    Q_OBJECT
public:
    enum TTextLayout { tlTop, tlCenter, tlBottom };

    explicit TsHtmlLabel(QWidget* parent = nullptr);
    ~TsHtmlLabel() override;

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    TImageList* Images() const { return m_images; }
    void SetImages(TImageList* images) { m_images = images; }
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool on) { m_autoSize = on; }
    TTextLayout Layout() const { return m_layout; }
    void SetLayout(TTextLayout layout);
    bool WordWrap() const { return m_wordWrap; }
    void SetWordWrap(bool on) { m_wordWrap = on; }
    void SetBorderSpacing(int left, int right);

    // Measures the caption unwrapped; sets HtmlWidth() and returns the height.
    int MeasureHtml();
    // The height of the caption wrapped at `width`, as it is drawn in a label that wide.
    int MeasureHtmlHeight(int width);
    int HtmlWidth() const { return m_htmlWidth; }
    void DrawHtml(QPainter& painter, const QString& text, const THtmlRect& rect);

    THTMLPictureCache& PictureCache() { return m_cache; }
    TPictureContainer& PictureContainer() { return m_container; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    THtmlDrawParams Params() const;

    QString m_caption;
    QPointer<TImageList> m_images;
    bool m_autoSize = true;
    bool m_wordWrap = false;
    TTextLayout m_layout = tlTop;
    int m_spacingLeft = 0, m_spacingRight = 0;
    int m_htmlWidth = 0;
    THTMLPictureCache m_cache;
    TPictureContainer m_container;
};

} // namespace kv
