#pragma once

// The report pages (15 general, 16 for the editor, 17 for the client program): one grid
// over the reports of the page's task, adding from a copy, a file or the blank template,
// importing a template file, renaming a report or its file, deleting and the designer.
// Template files never leave the reports folder; a template is rewritten through a
// temporary file, and a new report's row is made only once its file is written.

#include "settings/data/reportlistdata.h"
#include "settings/data/settingpages.h"

#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QWidget;
class TVTGrid;

namespace kv {

class TNativeConnection;

class TReportListPage : public QObject {
    Q_OBJECT
public:
    TReportListPage(QWidget* window, TNativeConnection* connection, QObject* parent);

    void Build(QWidget* panel);
    TVTGrid* Grid() const { return m_grid; }
    // The task of the shown page (none on a page of no reports); clears and reloads the grid.
    void ShowTask(settings::TSettingPage page);
    TReportTask Task() const { return m_task; }
    void UpdateActions();
    // The folder the templates live in, ending with "/".
    QString ReportsFolder() const;

    QAction *aReportAdd = nullptr, *aReportRename = nullptr, *aReportDel = nullptr, *aReportEdit = nullptr,
            *aReportRenameFileName = nullptr, *aReportSetupFromFile = nullptr;
    QMenu* pmReportsList = nullptr;

    void aReportAddExecute();
    // The new-report dialog's result: mode 0 copy of `existingId`, 1 the file at `path`, 2 blank.
    void AddReportFromTemplate(int existingId, int mode, const QString& name, const QString& path, int typeId);
    void aReportSetupFromFileExecute();
    // Import of a chosen file (what the open-file dialog hands over).
    void ImportReportFile(const QString& path);
    void aReportRenameExecute();
    // Answers false when the name was refused (said to the user). After a refusal over another
    // program's name the list shows the stored name, and it is what the next rename compares with.
    bool RenameReport(const QString& text);
    // The name another program stored that refused the last rename (empty when none).
    QString RefusedOverName() const { return m_refusedOver; }
    void aReportRenameFileNameExecute();
    bool RenameReportFile(const QString& text);
    void aReportDelExecute();
    void aReportEditExecute();

private:
    bool Rights(int mode, bool showMessage) const;
    void AppendReportRow(int key, const QString& name, const QString& fileName, const QString& typeName, int type);

    QWidget* m_window;
    QString m_refusedOver;
    TNativeConnection* m_connection;
    TVTGrid* m_grid = nullptr;
    TReportTask m_task = TReportTask::None;
    bool m_canInsert = false, m_canModify = false;
    bool m_renamedGone = false; // the report being renamed was deleted by another program
};

} // namespace kv
