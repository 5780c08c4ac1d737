/*
 * Lets the catalog window drive the picture and attribute panels through the general frame type.
 * The creating functions return a TfFrameBase pointer, and the others cast it back with
 * qobject_cast, so a null frame or one of another class is ignored instead of being misread.
 */
#include "catalog/editor/catalogseams.h"

#include "app/config/applicationuser.h"
#include "catalog/editor/uframeproductattredit.h"
#include "catalog/editor/uframeproductimage.h"

namespace kv {

TfFrameBase* CreateCatalogImageFrame(QWidget* parent, TNativeConnection* connection)
{
    return CreateProductImageFrame(parent, connection);
}

void ShowCatalogProductImages(TfFrameBase* frame, int productId, const QString& number, const QString& pictures)
{
    if (auto* images = qobject_cast<TfFrameProductImage*>(frame))
        images->ShowProduct(productId, number, pictures);
}

TfFrameBase* CreateCatalogAttrFrame(QWidget* parent, TNativeConnection* connection, std::function<void()> onModified)
{
    TfFrameProductAttrEdit* frame = CreateProductAttrFrame(parent, connection);
    frame->SetImmediateMode(true);
    frame->SetReadOnly(!AppUser().HasRight(QStringLiteral("catalog_products"), rmModify, false));
    // Immediate mode writes every change at once: a cleared flag means a change was written.
    frame->SetOnModified([frame, onModified = std::move(onModified)](QObject*) {
        // While the flag is still set a change is pending, and onModified is skipped.
        if (!frame->Modified() && onModified)
            onModified();
    });
    return frame;
}

void LoadCatalogProductAttrs(TfFrameBase* frame, int productId, TVTGrid* grid)
{
    if (auto* attrs = qobject_cast<TfFrameProductAttrEdit*>(frame))
        attrs->LoadProduct(productId, grid);
}

bool LeaveCatalogProductAttrs(TfFrameBase* frame)
{
    auto* attrs = qobject_cast<TfFrameProductAttrEdit*>(frame);
    // A frame that is not the attribute panel has nothing to hold the window back, so the answer
    // is true.
    return !attrs || attrs->LeaveProduct();
}

} // namespace kv
