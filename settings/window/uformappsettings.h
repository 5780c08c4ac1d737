#pragma once

// The settings window: the page list on the left, the page's header and panel on the right.
// Its own pages bind controls to settings keys and to the company's own client row; the list
// pages, the administration frames and the plug-in list are placed in their panels.
// Everything is written at once on change (no save button), only while the controls are ready
// and only with the right to modify the settings.

#include "app/config/appconst.h"
#include "controls/fbasechildform.h"
#include "settings/data/settingpages.h"

#include <QPointer>

#include <map>
#include <memory>
#include <set>
#include <vector>

class QAbstractSpinBox;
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
class TShownRecordBar;
class TShownRecords;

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

    // Shows one page; the current page again does nothing, a value naming no page neither.
    void SwitchPage(settings::TSettingPage page);
    settings::TSettingPage CurrentPage() const { return m_currentPage; }
    bool IsDba() const { return m_dba; }
    // The panel of a page (the report pages share one); nullptr for a value naming no page.
    QWidget* PagePanel(settings::TSettingPage page) const;

    // The window's own pages read what they show again from the database: on the announcement of
    // a setting they show or of the own company's row, and as such a page is shown again (chosen
    // in the page list, or the window's tab chosen again after another; its frames and list
    // pages read their lists again then too). A
    // field the user left alone takes what is stored; one holding what the user typed and is not
    // stored (refused, a number not yet entered) keeps it, marked, with the stored value on the
    // bar when another program stored another one.
    void ShowStored();

    QPointer<QWidget> PCONTAINER;
    QWidget* PLEFT = nullptr;
    TKVSplitter* LeftSplitter = nullptr;
    QWidget* PCLIENT = nullptr;
    QWidget* PHEADER = nullptr;
    TsHtmlLabel* LabelSettingsHeader = nullptr;
    // Under the header: the values kept beside those another program stored.
    TShownRecordBar* StoredBar = nullptr;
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

    // The main page.
    TEditButtonEx* EditCatalogTitle = nullptr;
    // Contacts.
    QLineEdit *EditMainName = nullptr, *EditMainAddr = nullptr, *EditMainPhone = nullptr, *EditMainFax = nullptr,
              *EditMainEmail = nullptr, *EditMainWWW = nullptr;
    // Company: the own company's details, each edit naming its column by TagString.
    QScrollArea* PSettingGroupYur_Scroll = nullptr;
    std::vector<TEditButtonEx*> CompanyEdits;
    TEditButtonEx* CompanyEdit(const QString& name) const;
    // Catalog.
    QSpinBox* EditProductMaxImages = nullptr;
    QCheckBox* EditOptionProduct = nullptr;
    QCheckBox* EditTYINGPRODUCTS = nullptr;
    QSpinBox* EditTYINGPRODUCTSMODSCOUNT = nullptr;
    QPushButton* ButtonRelatedModuleName = nullptr;
    QCheckBox* EditPricingMode = nullptr;
    QCheckBox* EditShowProductsCount = nullptr;
    QCheckBox* EditImageFileNameTranslit = nullptr;
    TEditButtonPickList* EditPRICEATTR = nullptr;
    // Currencies, below their list.
    QCheckBox* EditCurrencyAutoUpdate = nullptr;
    // Exchange.
    QCheckBox* ExchangeDataEnabled = nullptr;
    QSpinBox* EditExchangeDataInterval = nullptr;
    QCheckBox* ExchangeDataNotifications = nullptr;
    // Sets.
    QCheckBox* EditSetProduct = nullptr;
    TEditButtonPickList* EditProductTypeAttrSign = nullptr;

    void aRelatedModulesNameUpdate();
    void aRelatedModulesNameExecute();
    // Writes the sender's column of the own company row.
    void EditCompanyNameFullChange(TEditButtonEx* sender);

protected:
    // A setting the user changed that is not stored (refused, or a number field holding no
    // number) makes the close ask «Сохранить изменения?», listing each with what is stored.
    bool CloseQuery() override;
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
    void ReadShownKeys();
    void LoadCompanyDetails();
    void LoadKeyControls();
    void ApplyRights();
    void PageListFocusChanged();
    // The page reads what it shows again as it is shown again (`listPages`: a list page too,
    // which the page list's switch reloads itself).
    void ShowPageStored(settings::TSettingPage page, bool listPages);
    // Binds a control's change to one key; the handler writes only when the window is ready.
    void BindCheck(QCheckBox* box, int key);
    void BindSpin(QSpinBox* spin, int key, const QString& caption);
    void BindText(QLineEdit* edit, int key, const QString& caption);
    // The control that shows a setting, named as messages name it; ShowStored reads it again.
    void ShowKey(int key, QWidget* control, const QString& caption);
    // A setting's stored text as its control holds it.
    QString StoredKeyText(int key) const;
    // A field written or taken as stored: no longer kept beside another value.
    void Unmark(QWidget* field);
    void ShowBeside();
    bool MayWrite() const;
    // The one write of a setting: against what the window showed of it, refused in words that
    // name it (`caption`).
    void WriteKey(int key, const QString& text, const QString& caption);
    // What the window holds and the database does not: a setting or a detail refused (the user's
    // text beside the one stored now), a number field holding no number.
    struct TUnstored {
        int key = 0;                 // a setting's key; 0: a detail of the own company
        TEditButtonEx* detail = nullptr;
        QAbstractSpinBox* field = nullptr;   // a number field holding no number
        QString caption, text;
        TConstShown stored;          // what is stored as the question is asked
    };
    std::vector<TUnstored> UnstoredChanges();
    // A setting's stored text as its control shows it.
    QString ShownWords(int key, const QString& text);
    // «Да» of the close question: each written against what the question showed as stored;
    // false (the window stays) when one is refused again or cannot be stored.
    bool StoreUnstored(std::vector<TUnstored>& unstored);

    settings::TSettingPage m_currentPage = settings::TSettingPage::None;
    bool m_dba = false;
    bool m_canModify = false;
    bool m_priceTypesFilled = false;
    std::map<settings::TSettingPage, QWidget*> m_panels;
    std::map<int, TConstShown> m_shownKeys;
    // A refused setting: its caption and the text the window holds for it now.
    std::map<int, std::pair<QString, QString>> m_refusedKeys;
    std::vector<std::pair<QAbstractSpinBox*, QString>> m_numberFields;
    std::set<int> m_flagKeys;   // settings of a check box
    struct TKeyField {
        int key = 0;
        QWidget* control = nullptr;
        QString caption;
    };
    std::vector<TKeyField> m_keyFields;
    // Each shown setting as the window read (or last wrote) it, as its control holds it.
    std::map<int, QString> m_readText;
    // The fields keeping the user's value beside another stored one: what is stored, in words.
    std::map<QWidget*, QString> m_beside;
    TShownRecords* m_listened = nullptr;
};

// The header label's text for a page list title.
QString PageHeaderCaption(const QString& title);

// Makes the window in the child document on the connection.
TfFormAppSettings* ShowAppSettingsForm(TChildDoc* doc, TNativeConnection* connection);

} // namespace kv
