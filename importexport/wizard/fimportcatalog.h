#pragma once

// The import wizard: import profiles kept in import.xml in the user's folder, the source file
// previewed, the category mode chosen, catalog attributes linked to the preview's columns and
// the import run with exactly the links the window shows. Closing the window while the
// import runs stops the worker and waits for it.

#include "plugins/api/uprofilexml.h"
#include "controls/fbasechildform.h"
#include "importexport/importjob.h"
#include "importexport/nativequeryattrlistsetup.h"

#include <QPointer>

#include <atomic>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class TLoadingPanel;
class TVTGrid;
class TVTGridDataClass;

namespace kv {

class TEditButtonEx;
class TfFilterEditor;
class TKVDirectoryEdit;
class TKVFileNameEdit;

namespace import {
class TImportCatalogThread;
}

class TfImportCatalog : public TfBaseChildForm {
    Q_OBJECT
public:
    enum TPage { pgProfile = 0, pgLoading = 1, pgCategoryMode = 2, pgColumns = 3, pgProgress = 4 };

    TfImportCatalog(TChildDoc* doc, TNativeConnection* connection);
    ~TfImportCatalog() override;

    TProfileXML& Profiles() { return m_profiles; }
    QString ProfilesFile() const;
    void ShowProfile(int index);
    // Writes the list to import.xml.
    void SaveProfiles();
    bool AddProfile(const QString& title);
    QString ProposedProfileName() const;
    void DeleteCurrentProfile();
    int Page() const;
    void Next();
    void Back();
    bool Running() const { return m_worker != nullptr; }
    // Closing during a run asks «Прервать импорт?» first.
    bool CloseQuery() override;
    bool PreviewHoldsBinding() const { return m_bound; }
    const std::vector<import::TAttrLinkData>& Links() const { return m_links; }
    // Links the focused mapping row to the preview's focused column.
    void LinkFocused();
    void UnlinkFocused();
    void UnlinkAll();
    void ToggleKey();
    // Focuses the mapping row of that attribute id; false when there is none.
    bool FocusLink(int id);
    void FocusPreviewColumn(int column);
    void UpdateActions();
    // How the preview shows a row (0-based): before the start row (skipped by the run), a row
    // the run takes as a category heading, or a plain row. The start row is marked besides.
    enum TPreviewRow { prSkipped, prHeading, prPlain };
    TPreviewRow PreviewRowKind(int node);
    int PreviewStartNode() const;

    QStackedWidget* KVPanelSwitcher = nullptr;
    QComboBox* EditProfileSelect = nullptr;
    QLabel* PNODATA = nullptr;
    TKVFileNameEdit* EditPriceFileName = nullptr;
    TKVDirectoryEdit* EditImagesDirectory = nullptr;
    QComboBox* EditImagesFormat = nullptr;
    TKVDirectoryEdit* EditDescrDirectory = nullptr;
    QComboBox* EditDescrFormat = nullptr;
    QWidget* PCSVFILEPARAMS = nullptr;
    QComboBox* EditCSVSep = nullptr;
    QWidget* PCLEARSTATE = nullptr;
    QCheckBox* EditClearState = nullptr;
    QCheckBox* EditClearStateIf = nullptr;
    QWidget* PANEL_FILTER = nullptr;
    QPointer<TfFilterEditor> FilterEditor;
    QWidget* PLOADINGTABLE = nullptr;
    QRadioButton *EditCatLoadModeAuto, *EditCatLoadModeManual, *EditCatLoadModeToCategory, *EditCatLoadModeUpdate,
        *EditCatLoadModeCategory;
    QWidget *PCatLoadModeAuto = nullptr, *PCatLoadModeToCategory = nullptr;
    TEditButtonEx* EditCatLoadModeAutoSelect = nullptr;
    QLineEdit* EditCatLoadModeAutoSepChar = nullptr;
    TEditButtonEx* EditCatLoadModeToCategorySelect = nullptr;
    QCheckBox* EditCatLoadModeUpdateOnly = nullptr;
    TVTGrid* MappingGrid = nullptr;
    TVTGrid* PreviewGrid = nullptr;
    QWidget* PTABLE = nullptr;
    QSpinBox* EditStartRow = nullptr;
    QWidget *PATTRPARAMSDEFVALUE = nullptr, *PATTRPARAMSIMAGE = nullptr, *PATTRPARAMSCURRENCY = nullptr;
    QLineEdit* EditAttrDefValue = nullptr;
    QCheckBox* EditAttrDefValueOnlyEmpty = nullptr;
    QCheckBox* EditEmptyImgDownload = nullptr;
    QComboBox* EditAttrCurrency = nullptr;
    QWidget* PIMPORTPROGRESS = nullptr;
    QLabel* LImportResult = nullptr; // the run's end: its counts and where its error list is
    TLoadingPanel* LoadingPanel = nullptr;
    QAction *aAddProfile, *aDelProfile, *aClose, *aCancel, *aNext, *aBack, *aAttrLink, *aAttrUnLink, *aAttrAllUnLink;

protected:
    // The profiles and the one used last are written here: a refused write keeps the window open.
    void FormClosing() override;

private:
    QWidget* BuildProfilePage();
    QWidget* BuildModePage();
    QWidget* BuildColumnsPage();
    void Store(const QString& key, const QString& value);
    void SetMode(int mode);
    void SetupFilterEditor();
    void ChooseCategory(bool start);
    void ShowCategoryPaths();
    void LoadPreview();
    void OnPreviewLoaded();
    void OnPreviewFailed(const QString& message);
    void ReloadMapping();
    void LoadMapping();
    void AutoBindColumns();
    void StoreLink(import::TAttrLinkData& row);
    void RefreshLinkRow(const import::TAttrLinkData& row);
    import::TAttrLinkData* FocusedLink();
    void MappingFocusChanged();
    std::shared_ptr<import::TImportSheet> PreviewSheet() const;
    bool ConfirmImport();
    void StartImport();
    void OnImportThreadEvent(int kind, const QString& text);
    void ImportFinished();
    void ShowImportResult(const import::TImportCatalogThread& worker);
    void ShowLoading(QWidget* on, const QString& text);
    void HideLoading();
    void ShowPage(int page);
    // The links or the mode changed: the preview's heading rows are found again.
    void LinksChanged();
    // A row from the start row on: a category heading, the file's column captions (which the run
    // skips), or a plain row.
    TPreviewRow PreviewHeadingRow(int node, const TVTGridDataClass* row);

    TProfileXML m_profiles;
    std::vector<import::TAttrLinkData> m_links;
    // The run's filing of m_links, made when the preview first needs it after a change, and what
    // it says of each preview row (-1 not yet asked).
    std::unique_ptr<import::TImportMapping> m_previewMapping;
    std::vector<signed char> m_headingRows;
    std::unique_ptr<import::TImportCatalogThread> m_worker;
    QWidget* m_page0Settings = nullptr;
    QWidget* m_attrPanels = nullptr;
    QWidget *m_closeButton = nullptr, *m_cancelButton = nullptr;
    int m_mode = import::cmAuto;
    bool m_loading = false;
    bool m_bound = false;
    // The mapping row whose panels and linked column were shown last (-1 none): the grid tells
    // its focus again when it only gets the keyboard focus, which must not move the preview.
    int m_shownLinkRow = -1;
    int m_previewFields = 0;
    // The widest row of the previewed file in values, past what the preview shows too.
    std::shared_ptr<std::atomic<int>> m_previewWidest = std::make_shared<std::atomic<int>>(0);
};

TfImportCatalog* ShowImportCatalog(TChildDoc* doc, TNativeConnection* connection);

} // namespace kv
