#pragma once

// The child window in which one product is edited: category, name and code, the new and top
// flags, pictures, attribute values, description and SEO texts, and the pages of the modes
// switched on. It saves through the product record and tells the window it was opened from.

#include "catalog/editor/fcatalogeditor.h"

#include <QAction>
#include <QSet>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class TVTGrid;

namespace kv {

class TEditButtonEx;
class TKVBorderPanel;
class TProductDataClass;
class TShownRecordBar;
class TShownRecords;
struct TRecordNews;
class TfFrameProductAttrEdit;
class TsHtmlLabel;

// A page of a mode (options, sets, related products) built by its own module.
struct TProductEditPage {
    QWidget* Frame = nullptr;
    std::function<void(int productId)> LoadProduct;
};
using TProductEditPageFactory = std::function<TProductEditPage(QWidget* panel, TNativeConnection* connection,
                                                               bool readOnly)>;

class TfFormProductEdit : public TfCatalogEditor {
    Q_OBJECT
public:
    TfFormProductEdit(TChildDoc* doc, TNativeConnection* connection);
    ~TfFormProductEdit() override;
    void aImageSelectExecute() override;
    void aImageDeleteExecute() override;

    // Fills the window; false (nothing shown) when the product's row does not load.
    bool LoadProduct(int productId, TVTGrid* callerGrid, int attrGroupId);
    // False when nothing could be saved (a required field is empty); true also when there was
    // nothing to save.
    bool Save();
    bool IsModified() const override;
    int ProductID() const { return m_productId; }
    TProductDataClass* Record() const { return m_record.get(); }
    TfFrameProductAttrEdit* AttrFrame() const { return m_attrFrame; }
    void ReloadImages();
    void UpdateActions() override;

    void ProductCategoryButtonClick();
    void ProductNumberButtonClick();
    // The product was made for this editor («Новый товар»): closed without the user having
    // changed anything, it is deleted again.
    void SetMadeForEditor() { m_madeForEditor = true; }

    TEditButtonEx* ProductCategory = nullptr;
    TEditButtonEx* ProductName = nullptr;
    TEditButtonEx* ProductNumber = nullptr;
    TKVBorderPanel* PANEL_ATTR = nullptr;
    QWidget* PanelNewsTop = nullptr;
    QCheckBox* ProductNew = nullptr;
    QCheckBox* ProductTop = nullptr;
    QWidget* PANEL_OPTIONS = nullptr;
    QWidget* PANEL_SET = nullptr;
    QWidget* PANEL_RELATED[5] = {};
    TEditButtonEx* ProductSeoTitle = nullptr;
    TEditButtonEx* ProductSeoH1 = nullptr;
    TEditButtonEx* ProductSeoDescription = nullptr;
    TEditButtonEx* ProductSeoKeywords = nullptr;
    TEditButtonEx* ProductSeoUrl = nullptr;
    TsHtmlLabel* LABEL_CREATE = nullptr;

    // Builders of the mode pages: options and sets are built in; related-products pages are set by
    // their module at start-up (none: an empty page).
    static TProductEditPageFactory& OptionsPageFactory();
    static TProductEditPageFactory& SetPageFactory();
    static TProductEditPageFactory& RelatedPageFactory(int kind);
    static TProductEditPageFactory RelatedListPage(int kind);

protected:
    bool HasRecord() const override { return m_record != nullptr; }
    bool SaveChanges() override { return Save(); }
    void FormClosing() override;

private:
    QString DescriptionFile() const;
    // The product announced (a save here or elsewhere, a refusal, a delete): its fields as stored
    // where the user left them alone, the user's beside the stored ones where both changed.
    void RereadStored(const std::vector<TRecordNews>& news);
    void ShowRecordFields();
    QWidget* MergedField(int field) const;
    QString PictureList() const;

    int m_productId = 0;
    std::unique_ptr<TProductDataClass> m_record;
    TfFrameProductAttrEdit* m_attrFrame = nullptr;
    std::vector<TProductEditPage> m_pages;
    int m_maxImages = 3;
    bool m_madeForEditor = false;
    bool m_touched = false; // the user changed something once, saved or not
    TShownRecordBar* m_shownBar = nullptr;
    TShownRecords* m_shown = nullptr;
    QSet<int> m_besideFields; // TProductField kept beside another program's value
};

// The open editor of the product (brought to the front) or a new one, whose document is opened
// from the document of the window holding `callerGrid` (else the active one). Nullptr, after a
// message, when the product does not load; `callerGrid` then drops the product's row.
TfFormProductEdit* OpenProductEditor(TNativeConnection* connection, TVTGrid* callerGrid, int productId,
                                     int attrGroupId);
// True when an editor of the product is open; it is brought to the front.
bool IsProductEditorOpen(int productId);

} // namespace kv
