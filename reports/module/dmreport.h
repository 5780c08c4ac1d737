#pragma once

// The report module: runs a template over the program's data for a PDF export or the
// designer, owns the report variables every template reads through "qData", and serves the
// print action of client and document windows.

#include "reports/frxcomponents.h"
#include "reports/module/nativedataset.h"
#include "reports/reportvariables.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QWidget;

namespace kv {
class TNativeConnection;
}

namespace kv::report {

class TfrxPreparedReport;

// Reads one TREPORTS row; false when there is none.
bool GetReportInfo(TNativeConnection* connection, int reportId, QString* fileName, QString* reportName, int* reportType,
                   bool* preview);

// The variables every template gets, in their order; `set` receives each (name, value).
void SetReportVariables(TNativeConnection* connection, int reportType,
                        const std::function<void(const QString&, const QVariant&)>& set);

// A comma list of ids kept as integers only (stored lists never reach SQL raw).
QString IntegerList(const QString& text);
// The report types PrintRecordReport offers: the types, or extra types + "," + types.
QString RecordReportTypes(const QString& reportTypes, const QString& extraReportTypes);

// A template's file name as stored: a bare file name, never a path. Empty when refused.
QString ReportTemplatePath(const QString& fileName);

// The report designer: opens a loaded template modally and saves it to `path`. No designer
// is installed by default; LoadAndDesignReport then only prepares.
using TReportDesignerHook = std::function<bool(QWidget* parent, TfrxReport& report, const QString& path)>;
void SetReportDesignerHook(TReportDesignerHook hook);
bool ReportDesignerInstalled();
// Runs the installed designer on a loaded template; false while none is installed.
bool RunReportDesigner(QWidget* parent, TfrxReport& report, const QString& path);

class TdmReport {
public:
    TdmReport();
    ~TdmReport();
    TdmReport(const TdmReport&) = delete;
    TdmReport& operator=(const TdmReport&) = delete;

    void SetVariable(const QString& name, const QVariant& value);
    // Variables and, for report type 0, the catalog datasets, made anew.
    void RegisterDataSets();
    bool LoadAndDesignReport();
    // With `toPdf` asks for the file (default name: `title`, else the template's report name)
    // and exports; without it shows the report in a preview window when the show flag is set.
    bool LoadAndRunReport(bool toPdf, const QString& title = QString());

    TNativeConnection* Connection() const { return m_connection; }
    const QString& FileName() const { return m_fileName; }
    int ReportType() const { return m_reportType; }
    bool Show() const { return m_show; }
    TVariableDataSet& qData() { return m_qData; }
    TNativeDataList& DataSets() { return m_dataSets; }
    TfrxReport* Report() const { return m_report.get(); }
    // The pages of the last preparation.
    TfrxPreparedReport& Prepared() { return *m_prepared; }
    // Adds the module's datasets to a preparation (the engine's seam).
    void AddToPreparation(TfrxDataSetList& list);

private:
    friend TdmReport* PrepareReportModule(TNativeConnection*, const QString&, int);
    // Loads the template (an empty report when it is missing) and sets the price fields.
    void LoadTemplate();
    bool PrepareReport();

    TNativeConnection* m_connection = nullptr;
    QString m_fileName;
    int m_reportType = 0;
    bool m_show = false;
    TNativeDataList m_dataSets;
    TVariableDataSet m_qData;
    std::unique_ptr<TfrxReport> m_report;
    std::unique_ptr<TfrxPreparedReport> m_prepared;
};

extern TdmReport* dmReport;

TdmReport* PrepareReportModule(TNativeConnection* connection, const QString& fileName, int reportType);

// The print action of client and document windows.
void PrintRecordReport(TNativeConnection* connection, const QString& variableName, const QString& reportTypes,
                       const QString& extraReportTypes, int recordId);

// Creates dmReport and sets the module's hooks (print action, preview datasets); the
// shipped templates missing from the reports folder are copied there.
void CreateReportModule();
void FreeReportModule();

// Copies each shipped template that the reports folder lacks (never over a file); answers
// the names copied.
QStringList CopyShippedTemplates(const QString& sourceFolder, const QString& reportsFolder);
// The blank template new reports are made from.
QByteArray ReportMaket();
// The folder the program's templates are installed in.
QString ShippedTemplatesFolder();

} // namespace kv::report
