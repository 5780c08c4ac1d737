#pragma once

// The editor of one product attribute's presentation (title, unit, description, icon,
// colours, visibility, how values are entered). It edits a copy of the definition: Cancel
// leaves the published one alone, OK stores the copy and publishes the list anew.

#include "controls/fbasechildform.h"

#include <QVariantList>

#include <vector>

#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kv {

class TAttrSetupItem;
class TAttrSetupList;
class TShownRecordBar;
struct TRecordNews;
class TSpeedButtonEx;
class TsHtmlLabel;

class TfFormAttrEdit : public TfBaseChildForm {
    Q_OBJECT
public:
    TfFormAttrEdit(TChildDoc* doc, TNativeConnection* connection);
    ~TfFormAttrEdit() override;

    // Shows the attribute; false (with "Атрибут не найден.") when the list has no such id.
    bool LoadAttr(int id);
    int AttrID() const { return m_id; }
    // The edited copy (nullptr before LoadAttr).
    TAttrSetupItem* Item() const { return m_item; }

    QWidget* PCONTAINER = nullptr;
    // Along the top: the attribute gone, or the values kept beside those another program stored.
    TShownRecordBar* StoredBar = nullptr;
    QLineEdit* EditTitle = nullptr;
    TsHtmlLabel* EditType = nullptr;
    QLineEdit* EditSuffix = nullptr;
    QPlainTextEdit* EditDescription = nullptr;
    TSpeedButtonEx* ButtonSelectImgIndex = nullptr;
    QPushButton* ButtonSelectFontColor = nullptr;
    QPushButton* ButtonSelectBGColor = nullptr;
    QCheckBox* EditVisible = nullptr;
    QCheckBox* EditNotVisibleEmpty = nullptr;
    QComboBox* EditValuesType = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;
    QAction* aOK = nullptr;
    QAction* aCancel = nullptr;
    QAction* aSetupAttrListValues = nullptr;

    void UpdateActions();
    void aOKExecute();
    void aSetupAttrListValuesExecute();
    void ButtonSelectImgIndexClick();
    // Colour buttons: the chosen colour (class-library form) goes to the copy.
    void SetFontColor(unsigned colour);
    void SetBgColor(unsigned colour);

private:
    // The definition read again on its announcement: a field the user left alone takes what is
    // stored, one the user changed keeps the user's value (beside the stored one when another
    // program changed it too), and the next «ОК» is compared with what is stored now.
    void ShowStored(const std::vector<TRecordNews>& news);
    // The controls show the copy's values.
    void ShowItem();
    void ShowColour(QPushButton* button, unsigned colour);
    void PickColour(bool font);
    void ShowIcon();

    std::unique_ptr<TAttrSetupList> m_copy;
    TAttrSetupItem* m_item = nullptr;
    QVariantList m_read; // the item's written values as the editor read them
    int m_id = 0;
    bool m_canModify = false;
};

// Brings the open editor of the attribute forward, or opens one; nullptr when the attribute
// is not listed. `launcher`: the document it was opened from (the settings window's).
TfFormAttrEdit* ShowAttrEdit(TNativeConnection* connection, int id, TChildDoc* launcher = nullptr);
bool IsAttrEditOpen(int id);

} // namespace kv
