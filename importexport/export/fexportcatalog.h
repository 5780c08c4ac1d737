#pragma once

// The export window: named export profiles kept in export.xml in the user's folder, their
// editors on four tabs, and the price-file export started for the current profile. Closing
// the window while an export runs stops the worker and waits for it.

#include "plugins/api/uprofilexml.h"
#include "controls/fbasechildform.h"
#include "importexport/export/exportcatalogthread.h"

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSpinBox;
class TLoadingPanel;
class TVTGrid;
class TVTGridTopFilter;

namespace kv {

class TfFrameCategory;
class TKVFileNameEdit;
class TTabbedPanel;

class TfExportCatalog : public TfBaseChildForm {
    Q_OBJECT
public:
    TfExportCatalog(TChildDoc* doc, TNativeConnection* connection);
    ~TfExportCatalog() override;

    TProfileXML& Profiles() { return m_profiles; }
    QString ProfilesFile() const;
    // The picker's profile shown in the editors; the previous one's editors saved first.
    void ProfileChange();
    void ShowProfile(int index);
    // Writes the editors into the current profile and the list to export.xml.
    void SaveProfile();
    // Appends a profile and shows it; refused (with the error message) for an empty name or
    // one that another profile has, letter case ignored.
    bool AddProfile(const QString& title);
    QString ProposedProfileName() const;
    // Deletes the current profile without asking.
    void DeleteCurrentProfile();
    void StartExport();
    bool Running() const { return m_worker != nullptr; }
    // Closing during a run asks «Прервать экспорт?» first.
    bool CloseQuery() override;
    void UpdateActions();
    void ShowTab(int index);

    QWidget* PCONTAINER = nullptr;
    QComboBox* EditProfileSelect = nullptr;
    TTabbedPanel* Tabs = nullptr;
    QWidget *PANEL_MAIN = nullptr, *PANEL_CATEGORY = nullptr, *PANEL_ATTR = nullptr, *PANEL_ADDON = nullptr;
    TKVFileNameEdit* EditPriceFileName = nullptr;
    QCheckBox* EditCategoryToColumn = nullptr;
    QComboBox* EditHeaderFormat = nullptr;
    QComboBox* EditDescriptionExport = nullptr;
    QCheckBox* EditCheckedProducts = nullptr;
    TfFrameCategory* CategoryTree = nullptr;
    TVTGrid* AttrGrid = nullptr;
    QLineEdit* EditChangeNumbersPrefix = nullptr;
    QSpinBox* EditChangeNumbersIndex = nullptr;
    QCheckBox* EditChangeNumbers = nullptr;
    QLabel* PNODATA = nullptr;
    QWidget* PEXPORTROGRESS = nullptr;
    QWidget* PEXPORTSTATE = nullptr;  // the strip's progress part, under the run's overlay
    TLoadingPanel* LoadingPanel = nullptr;
    QAction *aAddProfile, *aDelProfile, *aExport, *aCancelOp, *aAttrSelectAll, *aAttrUnSelectAll, *aClose;

protected:
    // The profiles and the one used last are written here: a refused write keeps the window open.
    void FormClosing() override;

private:
    void BuildMainPage();
    void BuildAttrPage();
    void BuildAddonPage();
    void AddProfileAsked();
    void DeleteAsked();
    void CheckAllAttrs(bool on);
    void ApplyAttrChecks();
    void OnExportThreadEvent(int kind, const QString& text);
    void ExportStarted();
    void ExportFinished();
    // Once the worker has ended: the user is told how the run ended and where the file is. A run
    // that ends while the close question is open is said in the log only: a result box over the
    // question would leave the user two boxes to answer, one hidden under the other.
    void ReportExportEnd();

    TProfileXML m_profiles;
    std::unique_ptr<TVTGridTopFilter> m_filter;
    std::unique_ptr<TExportCatalogThread> m_worker;
    QString m_exportFile;     // the file of the run under way
    int m_exportErrors = 0;   // errors it has reported
    int m_exportWritten = 0;  // products the last export wrote
    TExportLeftOut m_exportLeftOut; // and those it left out
    int m_exportRepeated = 0;       // rows of products written a second time
    bool m_exportStopped = false;
    QWidget* m_settings = nullptr;
    QMenu* m_attrMenu = nullptr;
};

// A new export window in the child document.
TfExportCatalog* ShowExportCatalog(TChildDoc* doc, TNativeConnection* connection);

} // namespace kv
