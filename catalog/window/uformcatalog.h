#pragma once

// The catalog window: category tree, product lists and product panels placed by the layout of
// the chosen catalog view. Opened for browsing, or for selection, when another window asks the
// user to pick one product.

#include "catalog/window/catalogwindowhooks.h"
#include "catalog/window/uframecategory.h"
#include "catalog/window/uframeproducts.h"
#include "catalog/window/windowframelist.h"
#include "controls/fbasechildform.h"

#include <QAction>
#include <QPointer>
#include <QTimer>

#include <array>
#include <functional>
#include <map>
#include <vector>

class TVTGrid;
class TVTGridDataClass;

namespace kv {

class TEditButtonPickList;
class TPickList;
class TfFrameProductDescr;


inline constexpr int kCatalogFollowMs = 700;

class TfFormCatalog : public TfBaseChildForm {
    Q_OBJECT
public:
    TfFormCatalog(TChildDoc* doc, TNativeConnection* connection);
    ~TfFormCatalog() override;

    // Builds the frames once, after creation.
    void BuildFrames();
    // Reads a layout text into the list and places the controls.
    void ApplyLayout(const QString& text);
    // The window view it shows laid out as stored now, once the window is shown.
    void ApplyStoredLayout();
    // The layout of the remembered catalog view, else of the view with the lowest id, else the
    // standard one.
    QString StoredLayoutText();
    void CategorySelected(TfFrameCategory* sender);
    // The focus handler of every product list: the characteristics panel follows at once, the
    // other dependent panels 700 ms after the last change.
    void ProductFocusChanged(TVTGrid* grid, TVTGridDataClass* row);
    // Brings the panels up to the reported product.
    void ProductChanged();
    // Focuses the category and reloads its list focused on the product; false when the
    // category is not in the tree.
    bool ShowProductInCatalog(int categoryId, int productId);
    void ReceiveEvent(QObject* sender, const QString& eventName, QObject* payload) override;

    // The quick search list: every product by name, the number in blue; tag = category id.
    void FillFindList(TPickList& list);
    void FindProductChosen();

    TfFrameCategory* FrameCategory() const { return m_frameCategory; }
    TfFrameProducts* FrameProducts() const { return m_frameProducts; }
    TfFrameProducts* FrameRelated(int index) const { return m_related.at(size_t(index)); }
    TfFrameProductDescr* FrameDescr() const { return m_frameDescr; }
    TfFrameProductDescr* FrameCategoryDescr() const { return m_frameCategoryDescr; }
    TfFrameBase* FrameImages() const { return m_frameImages; }
    TfFrameBase* FrameAttr() const { return m_frameAttr; }
    TWindowFrameList& Layout() { return m_layout; }
    // The product the panels last followed (-1: none) and how often they followed.
    int ShownProductID() const { return m_shownProductID; }
    int FollowCount() const { return m_followCount; }

    QWidget* PCATALOG = nullptr;
    QWidget* CATALOGTOOLBAR = nullptr;
    QWidget* FRAME_CATALOG = nullptr;
    QWidget* FRAME_TOP = nullptr;
    QWidget* FRAME_LEFT = nullptr;
    QWidget* FRAME_CENTER = nullptr;
    QWidget* FRAME_RIGHT = nullptr;
    QWidget* FRAME_BOTTOM = nullptr;
    TEditButtonPickList* EditFindProduct = nullptr;
    QTimer* Timer = nullptr;
    QAction* aRefresh = nullptr;
    QAction* aSelectCatalogProduct = nullptr;
    QAction* aFindProductClear = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A change the characteristics panel holds unsaved is asked about.
    bool CloseQuery() override;
    // The panes' widths the user chose are saved (a refused write keeps the window open).
    void FormClosing() override;

private:
    void aRefreshExecute();
    void aSelectCatalogProductExecute();
    void ReloadTree();
    void BindFrame(const char* itemName, QWidget* frame);
    TVTGridDataClass* ReportedRow() const;
    // Keeps the toolbar's buttons clear of each other and of the search field: captions go
    // when the row is too narrow for them, then the search field narrows.
    void FitToolbar();
    // Side panes keep the widths the user gave them (restored or dragged) while the window has
    // room; in a narrower one they give way, `first` before the other, down to their minimum,
    // so the product list between them keeps its own.
    void FitPanes(QWidget* first = nullptr);
    std::vector<QWidget*> SidePanes() const;
    // Puts the chosen widths back, so that they, not the narrowed ones, are saved.
    void ShowChosenPaneWidths();

    TWindowFrameList m_layout;
    QString m_layoutText; // the layout as last applied
    bool m_storedLayoutPending = false; // its view written while the window was behind another tab
    TfFrameCategory* m_frameCategory = nullptr;
    TfFrameProducts* m_frameProducts = nullptr;
    std::array<TfFrameProducts*, 5> m_related{};
    TfFrameProductDescr* m_frameDescr = nullptr;
    TfFrameProductDescr* m_frameCategoryDescr = nullptr;
    TfFrameBase* m_frameImages = nullptr;
    TfFrameBase* m_frameAttr = nullptr;
    // The grid that last reported a focus change and its row's id: rows may be freed by a
    // reload, so no row is kept.
    QPointer<TVTGrid> m_focusGrid;
    int m_focusRowId = -1;
    int m_shownProductID = -1;
    int m_followCount = 0;
    QWidget* m_windowButtons = nullptr;
    bool m_fittingToolbar = false;
    std::map<QWidget*, int> m_chosenPaneWidths;
    bool m_fittingPanes = false;
    bool m_draggingSplitter = false;
};

TfFormCatalog* CreateCatalogForm(TChildDoc* doc, TNativeConnection* connection);
// What the main window's catalog button does: brings the open catalog window (not one opened
// for selection) to the front, else opens one.
TfFormCatalog* OpenCatalogWindow(TNativeConnection* connection);
// A new catalog window in selection mode: the product the user chooses reaches onSelect as code =
// product id, first text = price with "." as decimal separator, second text = attribute-list text.
// A choice made after the requester is gone is dropped.
TfFormCatalog* OpenCatalogForSelection(QObject* sender, TNativeConnection* connection, TSelectEvent onSelect);

} // namespace kv
