#pragma once

// The child window in which one catalog category is edited: name, code, parent, kind, icon,
// colours, visibility, picture, attribute group, list views, catalog variants, the product
// condition, the description and the SEO texts. It saves through the category record, whose
// write is announced: the trees and lists showing the category hear it there.

#include "app/colortext.h"
#include "catalog/data/categoryvariants.h"
#include "catalog/editor/fcatalogeditor.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QListWidget;
class QMenu;
class QPushButton;

namespace kv {

class TCategoryDataClass;
class TEditButtonEx;
class TfFilterEditor;
class TsHtmlLabel;

class TfFormCategoryEdit : public TfCatalogEditor {
    Q_OBJECT
public:
    TfFormCategoryEdit(TChildDoc* doc, TNativeConnection* connection);
    ~TfFormCategoryEdit() override;
    void aImageSelectExecute() override;
    void aImageDeleteExecute() override;

    void LoadCategory(int categoryId);
    // Saves what changed; false when nothing could be saved (no right, a wrong condition).
    bool SaveCategory();
    bool IsModified() const override;
    int CategoryID() const { return m_categoryId; }
    TCategoryDataClass* Record() const { return m_record.get(); }
    TfFilterEditor* FilterEditor() const;
    // The condition's text as the builder would store it, and its change flag.
    QString FilterText() const;
    bool FilterModified() const;
    // Puts a condition into the builder as if typed (nothing on a read-only window).
    void SetFilterText(const QString& text);
    void UpdateActions() override;

    // The colour the user chooses (the colour dialog unless replaced; false when cancelled).
    std::function<bool(TColor& color)> ChooseColor;

    void CategoryNumberButtonClick();
    void CategoryParentButtonClick();
    void AttributesGroupButtonClick();
    void VidListInAppButtonClick();
    void VidListInEShopButtonClick();
    void ImgIndexButtonClick();
    void SetImageIndex(int index);

    TEditButtonEx* CategoryParent = nullptr;
    TEditButtonEx* CategoryName = nullptr;
    TEditButtonEx* CategoryNumber = nullptr;
    QComboBox* CategoryDirType = nullptr;
    QCheckBox* SelectVisibleInApp = nullptr;
    QCheckBox* SelectVisibleInEShop = nullptr;
    QPushButton* ButtonSelectImgIndex = nullptr;
    QPushButton* ButtonSelectFontColor = nullptr;
    QPushButton* ButtonSelectBGColor = nullptr;
    TEditButtonEx* CategoryAttributesGroup = nullptr;
    TEditButtonEx* CategoryVidListInApp = nullptr;
    TEditButtonEx* CategoryVidListInEShop = nullptr;
    QListWidget* CategoryCatalogVariants = nullptr;
    TEditButtonEx* CategorySeoTitle = nullptr;
    TEditButtonEx* CategorySeoH1 = nullptr;
    TEditButtonEx* CategorySeoDescription = nullptr;
    TEditButtonEx* CategorySeoKeywords = nullptr;
    TEditButtonEx* CategorySeoUrl = nullptr;
    TsHtmlLabel* LABEL_DATES = nullptr;
    QWidget* PANEL_SETTINGS = nullptr;
    QWidget* PANEL_FILTER = nullptr;

protected:
    bool HasRecord() const override { return m_record != nullptr; }
    bool SaveChanges() override { return SaveCategory(); }

private:
    void SetupFilterEditor();
    void ShowPicture();
    void ShowColors();
    void ShowGroupAndViews();
    QString PictureFile() const;
    void Pick(const QString& key, const QString& title, const QString& sql,
              std::function<void(int id, const QString& title)> picked);

    int m_categoryId = -1;
    bool m_variantsChanged = false;
    std::unique_ptr<TCategoryDataClass> m_record;
    std::vector<TCategoryVariantTick> m_variants;
    QPointer<TfFilterEditor> m_filter;
};

// The open editor of the category (brought to the front) or a new one in a new tab of the
// child-window container.
TfFormCategoryEdit* OpenCategoryEditor(TNativeConnection* connection, int categoryId);
// Whether an editor of the category is open; an open one is brought to the front.
bool IsCategoryEditorOpen(int categoryId);

} // namespace kv
