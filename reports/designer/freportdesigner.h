#pragma once

// The report designer: a modal, maximised window over one template. Left the tree of pages,
// bands, objects and the data page's queries; in the middle the page; right the property
// table. Commands add and delete bands, objects, queries and pages, edit a memo's text, a
// query, the page set-up, the description lines and the script, show the report in the
// preview and save. Closing a changed template asks whether to save it; changes not saved
// are taken back.

#include "app/ui/fbasemodalform.h"
#include "reports/designer/reportdesignmodel.h"
#include "reports/frxdataset.h"

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QScrollArea;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace kv {
class TNativeConnection;
}

namespace kv::report {

class TfReportPageView;
class TfrxPreparedReport;

class TfReportDesigner : public TfBaseModalForm {
    Q_OBJECT
public:
    // `dataSets` are what the report reads besides its own queries (not owned; they must
    // outlive the window).
    TfReportDesigner(TfrxReport& report, const QString& path, TNativeConnection* connection,
                     const TfrxDataSetList& dataSets);
    ~TfReportDesigner() override;

    TReportDesignModel& Model() { return m_model; }
    bool Saved() const { return m_saved; }

    // Shows an element: its page in the view, its row in the tree, its properties.
    void SelectComponent(TfrxComponent* component);
    // Rebuilds tree, view and property table from the template.
    void RefreshAll();
    // Sets a property as if typed into the property table.
    void SetProperty(const QString& name, const QString& value);
    // The row of a property in the table; -1 when it is not shown.
    int PropertyRow(const QString& name) const;
    // Prepares the template as the preview shows it.
    bool PrepareReport(TfrxPreparedReport& out);
    bool Save();

    // Dialogs of the designer; tests set them to answer without a person.
    static std::function<bool(QFont&)>& FontDialogHook();
    static std::function<void(QDialog&)>& DialogHook();

    QTreeWidget* Tree;
    QScrollArea* PageScroll;
    TfReportPageView* PageView;
    QTableWidget* PropertyList;
    QMenu* MenuBands;
    QMenu* MenuObjects;
    QAction *aSave, *aPreview, *aDelete, *aEditObject, *aFont, *aAddQuery, *aAddPage, *aPageSetup, *aDescription,
        *aScript, *aClose;

    void aSaveExecute();
    void aPreviewExecute();
    void aDeleteExecute();
    void aEditObjectExecute();
    void aFontExecute();
    void aAddQueryExecute();
    void aAddPageExecute();
    void aPageSetupExecute();
    void aDescriptionExecute();
    void aScriptExecute();
    void AddBand(const QString& tag);
    void AddObject(const QString& tag);

protected:
    void reject() override;

private:
    void CreateControls();
    void FillTree();
    void FillProperties();
    void UpdateActions();
    void PropertyEdited(int row, int column);
    bool RunDialog(QDialog& dialog);
    TfrxReportPage* CurrentPage() const;
    // Where a new object goes: the selected band or the band of the selected object, the page
    // when it or an object on it is selected, else the first band.
    TfrxComponent* TargetContainer() const;
    QTreeWidgetItem* FindTreeItem(TfrxComponent* component) const;

    TfrxReport& m_report;
    std::unique_ptr<TfrxComponent> m_backup;
    TReportDesignModel m_model;
    QString m_path;
    TNativeConnection* m_connection;
    TfrxDataSetList m_dataSets;
    bool m_saved = false;
    bool m_filling = false;
};

// Opens the designer on a loaded template when the user has the right print_designer
// (refused with the denial message otherwise); true when the template was saved.
bool DesignReport(QWidget* parent, TfrxReport& report, const QString& path);
// Sets DesignReport as the program's report designer.
void InstallReportDesigner();

} // namespace kv::report
