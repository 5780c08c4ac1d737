#pragma once

// The one product information window: a title line from the configurable template and the
// product's pictures large. It is a tool window over its caller's window; the image frame keeps
// it in step with the product it shows.

#include <QPointer>
#include <QWidget>

class QAction;
class QMenu;

namespace kv {

class TNativeConnection;
class TsHtmlLabel;
class TfFrameProductImage;

class TfProductDetail : public QWidget {
    Q_OBJECT
public:
    TfProductDetail(QWidget* owner, TNativeConnection* connection);
    ~TfProductDetail() override;

    void SetProduct(int productId, int pictureIndex, const QString& number, const QString& pictureList);
    void Load();
    // The title as expanded for the product (empty without a row or a template).
    QString Title() const { return m_title; }
    void SetShowTitle(bool show);
    bool TitleShown() const;
    TfFrameProductImage* Frame() const { return m_frame; }

    TsHtmlLabel* LabelProduct = nullptr;
    QWidget* PANEL_LEFT = nullptr;
    QMenu* pmModules = nullptr;
    QAction* miShowTitle = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    TNativeConnection* m_connection;
    TfFrameProductImage* m_frame = nullptr;
    int m_productId = -1;
    int m_pictureIndex = -1;
    QString m_number;
    QString m_pictureList;
    QString m_title;
};

// Creates the window on first use (over the caller's window), switches it to the product and
// shows it unless it is visible already.
TfProductDetail* ShowProductDetail(QWidget* caller, TNativeConnection* connection, int productId, int pictureIndex,
                                   const QString& number, const QString& pictureList);
bool IsProductDetailShown();
// The window while it exists.
TfProductDetail* ProductDetailInstance();

} // namespace kv
