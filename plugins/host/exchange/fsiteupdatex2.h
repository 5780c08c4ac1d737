#pragma once

// The site profiles window: the profiles of the shop sites and catalog applications on the
// left, the chosen profile's pages on the right, and the catalog upload's buttons and progress
// panel below.

#include "app/config/appconst.h"
#include "plugins/api/uprofilexml.h"
#include "controls/fbasechildform.h"

#include <QPointer>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QSpinBox;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TVTGrid;
class TVTGridDataClass;
class TVTGridTopFilter;

namespace kv {

class TfFrameCategory;
class TfFramePluginsList;
class TKVPanelSwitcher;
class TsHtmlLabel;

inline constexpr const char16_t* sSiteProfilesUnreadable = u"Не удалось прочитать профили сайтов: %1";

// The catalog upload itself is left to the site's own tools: the window keeps the profiles the
// upload and the plug-ins read, and says on each upload page that the program does not upload.
class TfSiteUpdateX2 : public TfBaseChildForm {
    Q_OBJECT
public:
    TfSiteUpdateX2(TChildDoc* doc, TNativeConnection* connection);
    ~TfSiteUpdateX2() override;

    // Writes the current profile's controls into it and the list to the settings store.
    void SaveProfiles();
    void SaveControlsToProfile();
    void LoadProfileToControls(int index);
    int CurrentProfile() const { return m_current; }
    TProfileXML& Profiles() { return m_profiles; }
    // Appends a profile of the kind with the title, as the add actions do after asking.
    void AddProfile(const QString& title, int mode);
    // Deletes the current profile without asking.
    void DeleteCurrentProfile();

    QWidget* PCONTAINER = nullptr;
    QTreeWidget* vstProfiles = nullptr;
    QWidget* PPROFPANELS = nullptr;
    TsHtmlLabel* pCaption = nullptr;
    TKVPanelSwitcher* KVPanelSwitcher = nullptr;
    QWidget* pPages = nullptr;
    QWidget* pProfNameP2 = nullptr;
    QLineEdit* EditHttpAddr = nullptr;
    QToolButton* EditHttpAddrButton = nullptr;
    QCheckBox* cbShowAllProducts = nullptr;
    QSpinBox* cbShowAllProductsDay = nullptr;
    QCheckBox* cbUpdateImages = nullptr;
    QCheckBox* cbUploadMultifilter = nullptr;
    QCheckBox* cbUploadMultifilterPrice = nullptr;
    QComboBox* cbClientSearchKeyField = nullptr;
    QComboBox* ceCurrency = nullptr;
    QWidget* pProfAttrClient = nullptr;
    TVTGrid* AttrGrid = nullptr;
    TfFrameCategory* CategoryTree = nullptr;
    TfFramePluginsList* PluginsList = nullptr;
    QMenu* AddProfilePopupMenu = nullptr;
    QAction *aAdd, *aAddSite, *aAddAndroid, *aAddCrossPlatform, *aDel, *aClose;
    QAction *aAttrSelectAll, *aAttrUnSelectAll;
    QAction *aAttrFilterSelectAll, *aAttrFilterUnSelectAll, *aFilterClear;

    // The attribute rows' columns.
    enum AttrColumn { acTitle = 0, acField = 1, acFilter = 2 };
    // The popup of the attribute grid for a column, over the focused row (built anew each time).
    QMenu* AttrPopupMenu(int column);

protected:
    // The profiles are written here: a refused write keeps the window open.
    void FormClosing() override;

private:
    struct RadioKey {
        QString key;
        std::vector<QRadioButton*> buttons;
    };

    void BuildPages();
    QWidget* AddPage(const QString& name);
    QComboBox* AddPick(QWidget* page, const QString& name, const QString& caption, const QString& key, bool withNone);
    QCheckBox* AddFlag(QWidget* page, const QString& name, const QString& caption, const QString& key);
    QSpinBox* AddNumber(QWidget* page, const QString& name, const QString& caption, const QString& key, int min,
                        int max, int step = 1);
    void FillPickLists();
    void BuildAttrGrid();
    // The attribute rows arrive after the window is made: the current profile's marks are put
    // on them then, and while they are not there a profile's attribute lists are left as stored.
    void AttrRowsArrived();
    void LoadAttrRows();
    void SaveAttrRows();
    int AttrValue(TVTGridDataClass* row, const char* field) const;
    QString AttrText(TVTGridDataClass* row, const char* field) const;
    void SetAttrValue(TVTGridDataClass* row, const char* field, int value);
    void SetAttrText(TVTGridDataClass* row, const char* field, const QString& text);
    void SetAttrChecks(Qt::CheckState state);
    void SetAttrFilters(int on);
    void AddProfileNode(int index);
    void FocusChanged(QTreeWidgetItem* item);
    void ShowPage(QTreeWidgetItem* item);
    void EditHttpAddrButtonClick();
    void AddProfileAsked(int mode);
    void DeleteAsked();
    void UpdateActions();
    int ProfileIndexOf(QTreeWidgetItem* item) const;

    TProfileXML m_profiles;
    TConstShown m_shown; // key 700 as read or last written: what a save is compared with
    int m_current = -1;
    bool m_readFailed = false;
    std::unique_ptr<TVTGridTopFilter> m_attrFilter;
    std::vector<std::pair<QCheckBox*, QString>> m_flags;
    std::vector<std::pair<QSpinBox*, QString>> m_numbers;
    std::vector<std::pair<QComboBox*, QString>> m_picks;
    std::vector<std::pair<QLineEdit*, QString>> m_texts;
    std::vector<RadioKey> m_radios;
    std::vector<QComboBox*> m_pricePicks, m_statePicks, m_textPicks, m_sizePicks;
    bool m_markAllAttrs = false;   // a profile added before the rows arrived: all marked then
};

} // namespace kv
