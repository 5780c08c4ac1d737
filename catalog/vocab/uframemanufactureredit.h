/*
 * Declares a card that is created once and then reused for one manufacturer after another by
 * passing keys to LoadManufacturer. Edits gather in the card until SaveManufacturer is called or
 * another load saves them first.
 */
#pragma once

// The manufacturer card beside the manufacturers' list: name, code, sort order, picture,
// HTML description and SEO texts of one manufacturer.

#include "controls/uframebase.h"

#include <functional>
#include <memory>

class QAction;
class QMenu;

namespace kv {

class TEditButtonEx;
class TKVBorderPanel;
// Only declared here, although m_record owns one: std::unique_ptr needs the full type just where
// it is destroyed, which is why the destructor is defined in the .cpp.
class TManufacturerDataClass;
class TNativeConnection;
class TTabbedPanel;
class TfFrameHtmlEdit;
class TsImageSlider;

class TfFrameManufacturerEdit : public TfFrameBase {
    Q_OBJECT
public:
    TfFrameManufacturerEdit(QWidget* owner, TNativeConnection* connection);
    ~TfFrameManufacturerEdit() override;

    // Saves pending changes, then shows the manufacturer (the same key again reloads nothing).
    void LoadManufacturer(int key);
    // Does nothing when there are no changes, so callers need not ask IsModified first.
    void SaveManufacturer();
    bool IsModified() const;
    int GetStateValue() override { return IsModified() ? 1 : 0; }
    void DoConfigPrefixChanged() override;
    void ShowImage();

    int Key() const { return m_key; }
    bool ReadOnly() const { return m_readOnly; }
    // The reference holds only until a different key is loaded, which replaces the record object.
    TManufacturerDataClass& Record() const { return *m_record; }
    TfFrameHtmlEdit* HtmlEdit() const { return m_htmlEdit; }
    TKVBorderPanel* ImagePanel() const { return m_imagePanel; }
    TsImageSlider* Slider() const { return m_slider; }
    TTabbedPanel* TabbedPanel() const { return m_tabs; }

    QAction* aImageSelect = nullptr;
    QAction* aImageDelete = nullptr;
    // The picture dialog; tests put their own choice in place.
    std::function<QString()> ChooseImage;

    void ImageSelect();
    void ImageDelete();

private:
    // Returns the new field, owned by its page.
    TEditButtonEx* AddField(QWidget* page, const char* name, const QString& label, int row,
                            std::function<void(const QString&)> setter);
    QString ImageFolder() const;
    void UpdateActions();

    TNativeConnection* m_connection = nullptr;
    // 0 means that no manufacturer is shown; the picture commands are then disabled.
    int m_key = 0;
    // Fixed in the constructor from the user's right to modify manufacturers.
    bool m_readOnly = false;
    std::unique_ptr<TManufacturerDataClass> m_record;
    TKVBorderPanel* m_imagePanel = nullptr;
    TsImageSlider* m_slider = nullptr;
    QMenu* m_pmImage = nullptr;
    TTabbedPanel* m_tabs = nullptr;
    TfFrameHtmlEdit* m_htmlEdit = nullptr;
    TEditButtonEx* m_name = nullptr;
    TEditButtonEx* m_number = nullptr;
    TEditButtonEx* m_sortOrder = nullptr;
    TEditButtonEx* m_seoTitle = nullptr;
    TEditButtonEx* m_seoH1 = nullptr;
    TEditButtonEx* m_seoDescription = nullptr;
    TEditButtonEx* m_seoKeywords = nullptr;
    TEditButtonEx* m_seoUrl = nullptr;
};

TfFrameManufacturerEdit* CreateManufacturerEditFrame(QWidget* owner, TNativeConnection* connection);

} // namespace kv
