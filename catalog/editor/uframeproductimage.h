#pragma once

// The pictures of the product that is current in the catalog window or in the product
// information window. The files are found and decoded by a worker; the frame only puts the
// finished pictures into its strip, in one redraw.

#include "catalog/editor/loadimagesthread.h"
#include "controls/uframebase.h"

namespace kv {

class TNativeConnection;
class TsHtmlLabel;
class TsImageSlider;

class TfFrameProductImage : public TfFrameBase {
    Q_OBJECT
public:
    TfFrameProductImage(QWidget* owner, TNativeConnection* connection);
    ~TfFrameProductImage() override;

    // Shows a product's pictures (id -1: no product; the strip shows what the list names).
    void ShowProduct(int productId, const QString& number, const QString& pictureList);
    void Clear();
    // Click on the frame or its strip: opens or updates the product information window.
    void FrameClick();

    int ProductID() const { return m_productId; }
    bool ProductShown() const { return m_productShown; }
    TsImageSlider* Slider() const { return m_slider; }

    void DoSetCaption(QString& caption) override;
    void DoShowToolbar(bool value) override;

    QWidget* pHeader = nullptr;
    TsHtmlLabel* LABEL_IMAGE = nullptr;
    QWidget* pImage = nullptr;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void HandOver(int productId, quint64 generation, TImageItems& items);

    TNativeConnection* m_connection;
    TsImageSlider* m_slider = nullptr;
    int m_productId = -1;
    bool m_productShown = false;
    QString m_number;
    QString m_pictureList;
    // Each ShowProduct starts a new generation; a hand-over of an older one is dropped even
    // when it is for the same id (the information window always shows id -1).
    quint64 m_generation = 0;
};

TfFrameProductImage* CreateProductImageFrame(QWidget* parent, TNativeConnection* connection);

// The folders and the number of pictures a connection's session works with.
const TAppFolders& ProductFolders(TNativeConnection* connection);
int ProductMaxImagesOf(TNativeConnection* connection);

} // namespace kv
