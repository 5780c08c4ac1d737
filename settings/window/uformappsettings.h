#pragma once

// The settings window: the page list on the left, the page's header and panel on the right.
// Its own pages bind controls to settings keys and to the company's own client row; the list
// pages, the administration frames and the plug-in list are placed in their panels.
// Everything is written at once on change (no save button), only while the controls are ready
// and only with the right to modify the settings.

#include "controls/fbasechildform.h"

#include <QPointer>

#include <map>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class TVTGrid;

namespace kv {

class TEditButtonEx;
class TEditButtonPickList;
class TfFrameAttrList;
class TfFrameDocTypeList;
class TfFramePermissions;
class TfFramePluginsList;
class TfFrameTableList;
class TKVSplitter;
class TsHtmlLabel;
class TSettingsListPages;

// The key of the page list's width; the settings name is joined without a separator.
inline constexpr const char* kAppSettingsLeftSplitterKey = "windows/appsettingsLeftSplitter/Width";
// The product-sign list's "not set" item and the value it stores: the set-type editor takes any
// other text for a column name.
inline constexpr const char16_t* sProductSignNotSet = u"--- не задано ---";
inline constexpr const char16_t* sProductSignNone = u"None";

class TfFormAppSettings : public TfBaseChildForm {
    Q_OBJECT
public:
    TfFormAppSettings(TChildDoc* doc, TNativeConnection* connection);
    ~TfFormAppSettings() override;

    // Shows one page; the current page again does nothing, ids outside 1..24 neither.
    void SwitchPage(int pageId);
    int CurrentPage() const { return m_currentPage; }
    bool IsDba() const { return m_dba; }
    // The panel of a page; nullptr for an id without one.
    QWidget* PagePanel(int pageId) const;

    void ReceiveEvent(QObject* sender, const QString& eventName, QObject* payload) override;

    QPointer<QWidget> PCONTAINER;
    QWidget* PLEFT = nullptr;
    TKVSplitter* LeftSplitter = nullptr;
    QWidget* PCLIENT = nullptr;
    QWidget* PHEADER = nullptr;
    TsHtmlLabel* LabelSettingsHeader = nullptr;
    QWidget* PTABS = nullptr;
    TVTGrid* SettingsList = nullptr;
    QAction* aClose = nullptr;
    QAction* aRelatedModulesName = nullptr;

    TfFrameTableList* TableList = nullptr;
    TfFrameAttrList* AttrList = nullptr;
    TfFramePermissions* Permissions = nullptr;
    TfFramePluginsList* PluginsList = nullptr;
    TfFrameDocTypeList* DocTypeList = nullptr;
    QPointer<TSettingsListPages> ListPages;

    // Page 1.
    TEditButtonEx* EditCatalogTitle = nullptr;
    // Page 2.
    QLineEdit *EditMainName = nullptr, *EditMainAddr = nullptr, *EditMainPhone = nullptr, *EditMainFax = nullptr,
              *EditMainEmail = nullptr, *EditMainWWW = nullptr;
    // Page 3: the own company's details, each edit naming its column by TagString.
    QScrollArea* PSettingGroupYur_Scroll = nullptr;
    std::vector<TEditButtonEx*> CompanyEdits;
    TEditButtonEx* CompanyEdit(const QString& name) const;
    // Page 4.
    QSpinBox* EditProductMaxImages = nullptr;
    QCheckBox* EditOptionProduct = nullptr;
    QCheckBox* EditTYINGPRODUCTS = nullptr;
    QSpinBox* EditTYINGPRODUCTSMODSCOUNT = nullptr;
    QPushButton* ButtonRelatedModuleName = nullptr;
    QCheckBox* EditPricingMode = nullptr;
    QCheckBox* EditShowProductsCount = nullptr;
    QCheckBox* EditImageFileNameTranslit = nullptr;
    TEditButtonPickList* EditPRICEATTR = nullptr;
    // Page 13, below the currencies.
    QCheckBox* EditCurrencyAutoUpdate = nullptr;
    // Page 18.
    QCheckBox* ExchangeDataEnabled = nullptr;
    QSpinBox* EditExchangeDataInterval = nullptr;
    QCheckBox* ExchangeDataNotifications = nullptr;
    // Page 22.
    QCheckBox* EditSetProduct = nullptr;
    TEditButtonPickList* EditProductTypeAttrSign = nullptr;

    void aRelatedModulesNameUpdate();
    void aRelatedModulesNameExecute();
    // Writes the sender's column of the own company row.
    void EditCompanyNameFullChange(TEditButtonEx* sender);

protected:
    // Keeps the page list's width.
    void FormClosing() override;

private:
    void SetupSettingsWindow();
    // Fills the panel's parent with it and hides its siblings.
    void ShowPanel(QWidget* panel);
    void BuildLayout();
    void BuildPageList();
    void BuildListPages();
    void BuildFrames();
    void BuildMainPage(QWidget* panel);
    void BuildContactsPage(QWidget* panel);
    void BuildCompanyPage(QWidget* panel);
    void BuildCatalogPage(QWidget* panel);
    void BuildCurrencyBox(QWidget* panel);
    void BuildExchangePage(QWidget* panel);
    void BuildSetsPage(QWidget* panel);
    void FillProductSignList();
    void FillPriceTypeList();
    void LoadCompanyDetails();
    void LoadKeyControls();
    void ApplyRights();
    void PageListFocusChanged();
    void UpdateAttrRow(int attrId);
    // Binds a control's change to one key; the handler writes only when the window is ready.
    void BindCheck(QCheckBox* box, int key);
    void BindSpin(QSpinBox* spin, int key);
    void BindText(QLineEdit* edit, int key);
    bool MayWrite() const;

    int m_currentPage = 0;
    bool m_dba = false;
    bool m_canModify = false;
    bool m_priceTypesFilled = false;
    std::map<int, QWidget*> m_panels;
    QWidget* m_reportsPanel = nullptr;
};

// The header label's text for a page list title.
QString PageHeaderCaption(const QString& title);

// Makes the window in the child document on the connection.
TfFormAppSettings* ShowAppSettingsForm(TChildDoc* doc, TNativeConnection* connection);

} // namespace kv
