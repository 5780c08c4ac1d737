#pragma once

// The commands of a product list: new, copy, edit and delete products, linking and unlinking
// related products, marks, the "new" and "top" flags, batch processing of the marked products,
// copying a cell and the column set-up, as actions of the list and items of its pop-up menu.

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;

namespace kv {

class TfFormProductEdit;
class TfFrameProducts;

class TProductListCommands : public QObject {
    Q_OBJECT
public:
    // Takes over the frame's command actions and fills its pop-up menu; owned by the frame.
    explicit TProductListCommands(TfFrameProducts* frame);

    // Enables the actions by the state of the list (after loads and focus changes).
    void UpdateActions();
    // What the pop-up menu does when it opens: the flags, the related and batch submenus.
    void PrepareMenu();

    // The commands themselves (the actions call them).
    void AddProduct();
    void CopyProduct();
    void EditProduct();
    void DeleteProduct();
    void AddRelatedProduct();
    void DeleteRelatedProduct();
    // The chosen product of the selection catalog becomes related to the list's product.
    void RelatedProductChosen(int productId);
    // Links the user's marked products to the focused product in related list `list`.
    void LinkMarkedProducts(int list);
    // Sets the focused product's FNEW or FTOP flag.
    void SetFlag(const QString& field, bool on);
    void ChooseBatchMode(int mode);

    QAction* aSelectProduct;
    QAction* aSelectAll;
    QAction* aUnSelectAll;
    QAction* aUnSelectAllProductsFromCatalog;
    QAction* aClipbrdCopy;
    QAction* aColumnsSetup;
    QAction* miSearchMode;
    QMenu* miAddRelatedProducts;
    QAction* MIBatchProcessing;
    QAction* miProductIsNew;
    QAction* miProductIsTop;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Loaded() const;
    bool HasFocusedRow() const;
    bool MainList() const;
    // A category with a product list is shown: new products go there.
    bool CategoryShown() const;
    // A new product row in the list and the table; its id, -1 when none was made.
    int AppendNewProduct();
    // The new-record event of the grid: the default product row of an appended grid row.
    void InsertNewProduct(int id);
    TfFormProductEdit* OpenEditorOnFocused();
    bool MarksUsable() const;
    void FillRelatedMenu();
    void FillBatchMenu();

    TfFrameProducts* m_frame;
};

} // namespace kv
