/*
 * Shows the pictures of one product in a strip that a worker thread fills. ShowProduct stores the
 * product's data, empties the strip and starts the worker; the answer comes back through HandOver,
 * which drops it when the product or the generation has changed since. The stored id, number and
 * picture list are also what a click passes to the product information window. That window holds a
 * frame of this same class, loaded with id -1, so several steps here depend on whether a real
 * product is shown.
 */
#include "catalog/editor/uframeproductimage.h"

#include "app/config/appconst.h"
#include "app/data/unativesql.h"
#include "catalog/editor/uproductdetail.h"
#include "controls/alignlayout.h"
#include "controls/ushtmllabel.h"
#include "controls/usimageslider.h"

#include <QMouseEvent>

namespace kv {

// Looks first for the object named "folders" on the connection, then for the application's own.
// The last resort is static because the function returns a reference, which must outlive the call.
const TAppFolders& ProductFolders(TNativeConnection* connection)
{
    if (connection)
        if (auto* folders = connection->FindObject<TAppFolders>(QStringLiteral("folders")))
            return *folders;
    static const TAppFolders none;
    return AppFolders ? *AppFolders : none;
}

// Without a connection or its "const" object, the limit is the one a newly constructed TAppConst
// starts with.
int ProductMaxImagesOf(TNativeConnection* connection)
{
    if (connection)
        if (auto* store = connection->FindObject<TAppConst>(QStringLiteral("const")))
            return store->ProductMaxImages;
    return AppConst().ProductMaxImages;
}

TfFrameProductImage::TfFrameProductImage(QWidget* owner, TNativeConnection* connection)
    : TfFrameBase(owner), m_connection(connection)
{
    setObjectName(QStringLiteral("FrameProductImage"));
    pHeader = new QWidget(this);
    pHeader->setObjectName(QStringLiteral("pHeader"));
    pHeader->setFixedHeight(22);
    AlignChild(pHeader, TAlign::alTop);
    LABEL_IMAGE = new TsHtmlLabel(pHeader);
    LABEL_IMAGE->setObjectName(QStringLiteral("LABEL_IMAGE"));
    AlignChild(LABEL_IMAGE, TAlign::alClient);
    pImage = new QWidget(this);
    pImage->setObjectName(QStringLiteral("pImage"));
    AlignChild(pImage, TAlign::alClient);
    m_slider = new TsImageSlider(pImage);
    m_slider->setObjectName(QStringLiteral("ImageSlider"));
    m_slider->SetDrawEmptiTile(true);
    m_slider->OnClick = [this](QObject*) { FrameClick(); };
    AlignChild(m_slider, TAlign::alClient);
}

TfFrameProductImage::~TfFrameProductImage() = default;

void TfFrameProductImage::DoSetCaption(QString& caption)
{
    // The base gets the same reference first, so the label shows the caption as the base leaves
    // it.
    TfFrameBase::DoSetCaption(caption);
    LABEL_IMAGE->SetCaption(QStringLiteral("  <b>") + caption + QStringLiteral("</b><hr color=\"clsilver\">"));
}

void TfFrameProductImage::DoShowToolbar(bool value)
{
    pHeader->setVisible(value);
}

void TfFrameProductImage::Clear()
{
    // A load still running carries the old number, so its pictures cannot turn up in the strip
    // after it was emptied.
    ++m_generation;
    m_slider->Clear();
}

void TfFrameProductImage::ShowProduct(int productId, const QString& number, const QString& pictureList)
{
    m_productId = productId;
    m_number = number;
    m_pictureList = pictureList;
    m_productShown = productId != -1;
    Clear();
    // An open information window follows at once, with an empty list until HandOver brings the
    // pictures. The test for a real product also stops a recursion: the window's own frame is
    // loaded with id -1 and must not call back into the window.
    if (m_productShown && IsProductDetailShown())
        ShowProductDetail(window(), m_connection, productId, -1, QString(), QString());
    if (pictureList.isEmpty())
        return;
    // The generation is read after Clear raised it: from 4, this load gets 5, and an answer still
    // carrying 4 is dropped.
    auto* thread = new TLoadImagesThread(ProductFolders(m_connection), ProductMaxImagesOf(m_connection), productId,
                                         m_generation, number, pictureList, this,
                                         [this](int id, quint64 generation, TImageItems& items) {
                                             HandOver(id, generation, items);
                                         });
    thread->Start();
}

void TfFrameProductImage::HandOver(int productId, quint64 generation, TImageItems& items)
{
    // The user has moved on: the items go with the hand-over.
    if (productId != m_productId || generation != m_generation)
        return;
    m_slider->BeginUpdate();
    m_slider->Clear();
    for (auto& item : items) {
        // The name is copied first because the next statement gives the item away.
        const QString name = item->FileName;
        m_slider->AddImage(name, std::move(item));
    }
    items.clear();
    m_slider->EndUpdate();
    // The open window was given an empty list when the load began; now it gets the real one.
    if (m_productShown && IsProductDetailShown())
        ShowProductDetail(window(), m_connection, m_productId, m_slider->ImageIndex(), m_number, m_pictureList);
}

void TfFrameProductImage::FrameClick()
{
    if (m_slider->ImageIndex() >= 0 && m_productShown)
        ShowProductDetail(window(), m_connection, m_productId, m_slider->ImageIndex(), m_number, m_pictureList);
}

void TfFrameProductImage::mouseReleaseEvent(QMouseEvent* event)
{
    TfFrameBase::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        FrameClick();
}

TfFrameProductImage* CreateProductImageFrame(QWidget* parent, TNativeConnection* connection)
{
    auto* frame = new TfFrameProductImage(parent, connection);
    AlignChild(frame, TAlign::alClient);
    return frame;
}

} // namespace kv
