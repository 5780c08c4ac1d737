#pragma once

// The report choice dialog of client and document windows, and the new-report dialog of the
// settings window's report pages.

#include "app/ui/fbasemodalform.h"
#include "controls/fbasechildform.h"

#include <QList>

#include <functional>

class QAction;
class QButtonGroup;
class QLineEdit;
class QListWidget;
class QRadioButton;
class TVTGrid;

namespace kv {
class TKVFileNameEdit;
class TSpeedButtonEx;
} // namespace kv

namespace kv::report {

// The report windows' buttons: a flat button with caption for an action; an action with an
// icon of the toolbar set (-1: none).
TSpeedButtonEx* ReportToolbarButton(QWidget* parent, QAction* action);
QAction* NewReportAction(QObject* owner, const char* name, const QString& caption, int icon);
// The report list grid "reportslistselect" (one column "fname", row image 3, rows 35 high) on
// `parent`, filled by `sql`; `onChange` runs on focus changes and after loading.
TVTGrid* CreateReportListGrid(QWidget* parent, TNativeConnection* connection, std::function<QString()> sql,
                              std::function<void()> onChange, std::function<void()> onDoubleClick);

class TFFormDocumentReportSelect : public TfBaseModalForm {
    Q_OBJECT
public:
    enum TResult { rsNone = 0, rsPrint = 1, rsDesigner = 2 };

    TFFormDocumentReportSelect(TNativeConnection* connection, const QString& reportTypes);
    ~TFFormDocumentReportSelect() override;

    // The grid's statement for the type list (integers only).
    static QString BuildSQL(const QString& reportTypes);

    TVTGrid* Grid() const { return m_grid; }
    int Result() const { return m_result; }
    int ReportId() const { return m_reportId; }

    QWidget* PREPORTS = nullptr;
    QAction *aReportPrint = nullptr, *aClose = nullptr, *aEditDesign = nullptr, *aReportToPdf = nullptr;
    TSpeedButtonEx* ButtonReportToPdf = nullptr;

    void aReportPrintExecute();
    void aReportPrintUpdate();
    void aReportToPdfExecute() {}
    void aEditDesignExecute();
    void aCloseExecute();

private:
    void Choose(int result);

    QString m_reportTypes;
    TVTGrid* m_grid = nullptr;
    int m_result = rsNone;
    int m_reportId = 0;
};

// Modal; true for print or designer, the focused row's FID in `reportId`.
bool SelectDocumentReport(TNativeConnection* connection, const QString& reportTypes, int* reportId, bool* designer);

class TfFormReportAdd : public TfBaseChildForm {
    Q_OBJECT
public:
    TfFormReportAdd(TChildDoc* doc, TNativeConnection* connection);

    void LoadReportList(int reportType, const QString& reportName);

    QWidget* PCONTAINER = nullptr;   // the tab's panel, the dialog's box centred in it
    QLineEdit* eReportName = nullptr;
    QRadioButton *rbList = nullptr, *rbFile = nullptr, *rbBlank = nullptr;
    QListWidget* lbReportsList = nullptr;
    TKVFileNameEdit* feFile = nullptr;
    QAction *aOK = nullptr, *aClose = nullptr;

    void aOKExecute();
    void aOKUpdate();
    void aCloseExecute();

    int ReportType() const { return m_reportType; }
    const QList<int>& ReportIds() const { return m_ids; }

private:
    int m_reportType = 0;
    QList<int> m_ids;
    int m_chosenId = -1;
};

// Brings an open new-report window forward or makes one; `onDone` receives the result:
// code = chosen report id or -1, text1 = mode "0"/"1"/"2", text2 = name, text3 = file,
// text4 = the report type. A new window goes back to `launcher` when it closes.
TfFormReportAdd* ShowReportAddForm(TNativeConnection* connection, int reportType, const QString& reportName,
                                   TChildDoc* launcher, TSelectEvent onDone);

} // namespace kv::report
