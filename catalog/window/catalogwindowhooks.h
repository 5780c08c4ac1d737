#pragma once

// What the catalog window and its tree reach of modules built above them.

#include <QString>

#include <functional>

class QMenu;
class QWidget;
class TVTGrid;

namespace kv {

class TNativeConnection;
class TfFrameBase;

// Panels and commands of modules built above the catalog window, set at start-up. While a
// hook is unset its frame is not made (the layout item stays without control) and its
// command stays disabled.
struct TCatalogWindowHooks {
    // The product image strip: made on the window's frame area; shows a product (id -1: none).
    std::function<TfFrameBase*(QWidget* parent, TNativeConnection* connection)> CreateProductImageFrame;
    std::function<void(TfFrameBase* frame, int productId, const QString& number, const QString& pictures)>
        ShowProductImages;
    // The attribute panel (only the attributes marked for it, each change saved at once);
    // onModified runs after a saved change.
    std::function<TfFrameBase*(QWidget* parent, TNativeConnection* connection, std::function<void()> onModified)>
        CreateProductAttrFrame;
    std::function<void(TfFrameBase* frame, int productId, TVTGrid* grid)> LoadProductAttrs;
    // The window's close question for the attribute panel: a change it holds unsaved (refused)
    // is asked about as a card's close asks; false keeps the window open with the change.
    std::function<bool(TfFrameBase* frame)> LeaveProductAttrs;
    // The catalog search window with a text to look for.
    std::function<void(TNativeConnection* connection, const QString& text)> OpenProductSearch;
    // The category editor of a category (brought to the front when open), and whether one is
    // open on the category.
    std::function<void(TNativeConnection* connection, int categoryId)> OpenCategoryEditor;
    std::function<bool(int categoryId)> IsCategoryEditorOpen;
    // Batch processing of the marked products, used by the product list and the search
    // window: the modes into a menu (each choice calls onChoose with its mode), bringing an
    // open batch window to the front (false when none is open), and opening one over a
    // product grid in a new child document.
    std::function<void(QMenu* menu, std::function<void(int mode)> onChoose)> FillBatchProcessingMenu;
    std::function<bool()> ActivateBatchProcessing;
    std::function<void(QWidget* childDocument, TNativeConnection* connection, TVTGrid* grid, int mode)>
        ShowBatchProcessing;
};
TCatalogWindowHooks& CatalogWindowHooks();

} // namespace kv
