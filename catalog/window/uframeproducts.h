#pragma once

// A list of products in the program's grid: the products of a category (the catalog window's
// main list, also in selection mode) or the products linked to one product (a related list).
// Rows come from the shared product SELECT with the calculated price columns.

#include "controls/uframebase.h"
#include "app/data/recordchanges.h"
#include "grid/uvtgrid.h"

#include <QSet>
#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>

#include <functional>
#include <memory>

class TVTGridTopFilter;

namespace kv {

class TCategoryDataClass;
class TNativeConnection;
class TNativeQuery;
class TsHtmlLabel;
class TProductListCommands;
class TfFrameProducts;

// Called with the grid and its focused row (may be null) whenever the list's focus changes.
using TProductFocusHandler = std::function<void(TVTGrid* grid, TVTGridDataClass* row)>;

class TfFrameProducts : public TfFrameBase {
    Q_OBJECT
public:
    TfFrameProducts(QWidget* parent, TNativeConnection* connection, TProductFocusHandler onFocus, int relatedIndex,
                    bool selectMode);
    ~TfFrameProducts() override;

    // Shows the products of a category; the category's own list view wins over viewId, which
    // wins over the remembered one (-1: not given).
    void LoadCategory(const TCategoryDataClass* category, int viewId);
    // Shows the products linked to the product (-1 empties the list without a query).
    void LoadRelated(int productId);
    // Reloads the grid and focuses the row with that id (-1: none).
    void Reload(int focusId);
    // Empties the grid; answers the id of the row that had the focus (-1 when none).
    int ClearRows();
    // Reads the product's row again as announced (`kind`); a product the list does not hold joins
    // it when the list's query returns it.
    void RefreshProductRow(int id, TRecordChange kind = TRecordChange::Changed);
    void RefreshFocusedRow();
    // Reads the list shown again, the user's place in it kept (many products changed at once);
    // announcements in a burst load once.
    void ReloadInPlace();

    void SetupToolbar(QWidget* panel) override;
    void DoSetCaption(QString& caption) override;
    void DoShowToolbar(bool value) override;

    // The SQL of the next load (what the grid asks for).
    QString BuildSQL();
    // A filter category's stored condition as SQL over the list's fields; empty when refused.
    QString CategoryConditionSQL(const QString& text, QString* error) const;
    // The category shown lists the products its condition selects, not those stored in it.
    bool ListsByCondition() const;
    QString CategoryName() const;
    // Whether the list, as its category selects now, holds the product.
    bool ListsProduct(int productId);
    // The last base SELECT, before any category or related-product condition.
    QString LastBaseSQL() const { return m_baseSQL; }
    // What was wrong with the category's condition at the last load; empty when nothing.
    QString ConditionError() const { return m_conditionError; }

    // The list views menu: one item per product-list view; choosing one remembers and applies it.
    void FillViewPortMenu();
    void ChooseViewPort(int viewId);
    // The catalog views menu: choosing a view tells every catalog window to take its layout.
    void FillCatalogVidMenu();
    // The key the list's view is remembered under.
    QString ViewPortKey() const;

    TVTGrid* Grid() const { return m_grid; }
    TVTGridTopFilter* FilterBar() const { return m_filter.get(); }
    TNativeConnection* Connection() const { return m_connection; }
    int RelatedIndex() const { return m_relatedIndex; }
    bool SelectMode() const { return m_selectMode; }
    int RelatedProductID() const { return m_relatedProductID; }
    int CategoryID() const { return m_categoryID; }
    // The shown category's kind (1: a text page) and attribute group; 0 without a category.
    int CategoryDirType() const { return m_category ? m_category->dirType : 0; }
    int CategoryAttrGroupID() const { return m_category ? m_category->attrGroup : 0; }
    TProductListCommands* Commands() const { return m_commands; }
    int ViewPort() const { return m_viewPort; }
    TProductFocusHandler FocusHandler() const { return m_onFocus; }

    QWidget* pHeaderTitle = nullptr;
    TsHtmlLabel* FrameCaptionLabel = nullptr;
    QWidget* TOOLBARPANEL = nullptr;
    QAction* aAddProduct = nullptr;
    QAction* aDelProduct = nullptr;
    QAction* aEditProduct = nullptr;
    QAction* aCopyProduct = nullptr;
    QAction* aAddRelatedProduct = nullptr;
    QAction* aDelRelatedProduct = nullptr;
    QAction* aSelectCatalogVid = nullptr;
    QAction* aSelectViewPort = nullptr;
    QMenu* ProductsPopupMenu = nullptr;
    QMenu* ViewPortPopupMenu = nullptr;
    QMenu* CatalogVidPopupMenu = nullptr;
    QMenu* BatchProcessingPopupMenu = nullptr;

private:
    // The column of a table view (announced so) belongs to the view the list shows.
    bool ShowsViewColumn(qint64 column, TRecordChange kind) const;
    struct TCategoryKey {
        int id = -1;
        int dirType = 0;
        int attrGroup = 0;
        QString name;
        QString condition;
    };
    void CreateGrid();
    // The product `id` as the list's last load would list it (no row when it does not belong).
    std::unique_ptr<TNativeQuery> ListedProductQuery(int id) const;
    void FocusChanged(TVTGridDataClass* row);
    void ShowMenuBelow(QMenu* menu, QAction* action);

    TNativeConnection* m_connection;
    TProductFocusHandler m_onFocus;
    TProductListCommands* m_commands = nullptr;
    int m_relatedIndex;
    bool m_selectMode;
    int m_relatedProductID = -1;
    int m_categoryID = -1;
    // A copy of what the list needs of the category: the tree may reload under it.
    std::unique_ptr<TCategoryKey> m_category;
    int m_viewPort = -1;
    QString m_baseSQL;
    QString m_listSQL;   // the last load's text: the base with the category's or the link's condition
    QString m_conditionError;
    // The conditions already reported: a category clicked again is not said again.
    QSet<QString> m_reportedConditions;
    QPointer<TVTGrid> m_grid;
    std::unique_ptr<TVTGridTopFilter> m_filter;
    int m_qtyField = -2;
    QElapsedTimer m_sinceLoad;
    bool m_reloadPending = false;
    static constexpr int kRepeatedLoadMs = 200;
};

TfFrameProducts* CreateProductsFrame(QWidget* parent, TNativeConnection* connection, TProductFocusHandler onFocus,
                                     bool selectMode);
TfFrameProducts* CreateRelatedProductsFrame(QWidget* parent, TNativeConnection* connection,
                                            TProductFocusHandler onFocus, int relatedIndex);

} // namespace kv
