#pragma once

// The product panels of the catalog window, in the shapes of the window's start-up hooks: the
// picture strip and the characteristics panel (immediate mode, read-only without the right to
// modify products).

#include <QString>

#include <functional>

class QWidget;
class TVTGrid;

namespace kv {

class TNativeConnection;
class TfFrameBase;

TfFrameBase* CreateCatalogImageFrame(QWidget* parent, TNativeConnection* connection);
void ShowCatalogProductImages(TfFrameBase* frame, int productId, const QString& number, const QString& pictures);
// `onModified` runs after each change the panel has written.
TfFrameBase* CreateCatalogAttrFrame(QWidget* parent, TNativeConnection* connection, std::function<void()> onModified);
void LoadCatalogProductAttrs(TfFrameBase* frame, int productId, TVTGrid* grid);
// The window's close question for the panel: an unsaved change asked about (save, drop, stay).
bool LeaveCatalogProductAttrs(TfFrameBase* frame);

} // namespace kv
