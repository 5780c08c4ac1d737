#pragma once

// The report list pages without widgets: which template files may be named, which imported
// templates are ours, and the file and row work of adding, importing and renaming reports.
// Template files live only in the reports folder; a name from a row or a person that is no
// bare file name never reaches the file system.

#include "controls/fbasechildform.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <stdexcept>

namespace kv {

class TChildDoc;
class TNativeConnection;

// The report engine and module, which live above this library, set these at start-up.
struct TReportTemplateHooks {
    // Reads a template's description values "application" and "reporttype"; false when the
    // file does not load as a template.
    std::function<bool(const QString& path, QString* application, QString* reportType)> ReadTemplate;
    // Sets the report name and the two description values and writes the template back over
    // itself through a temporary file; false when it does not load or the write fails (the
    // old file then stays whole).
    std::function<bool(const QString& path, const QString& name, const QString& application, int reportType)>
        RewriteTemplate;
    // The program's own blank template.
    std::function<QByteArray()> BlankTemplate;
    // The new-report dialog for a report type, over the `launcher` document the user goes back to;
    // `onDone` gets code = chosen report id, text1 = mode "0"/"1"/"2", text2 = name, text3 =
    // file, text4 = type id.
    std::function<void(TNativeConnection* connection, int reportType, const QString& title, TChildDoc* launcher,
                       TSelectEvent onDone)>
        ShowReportAdd;
    // Opens the designer for a template of the reports folder.
    std::function<void(TNativeConnection* connection, const QString& fileName)> DesignReport;
};
TReportTemplateHooks& ReportTemplateHooks();

// A file or name refusal of the report pages, with the text the user sees.
class EReportFileError : public std::runtime_error {
public:
    explicit EReportFileError(const QString& message);
    QString Message() const { return QString::fromUtf8(what()); }
};

// A bare file name: not empty, no folder separator, no "..".
bool IsBareReportFileName(const QString& name);
// The name when it is bare; else raises EReportFileError "Недопустимое имя файла отчета".
QString CheckedReportFileName(const QString& name);
// `name` with its last extension replaced by (or given) ".fr3".
QString WithReportExtension(const QString& name);

// A template the import takes: our product marker and a report type of 0 to 17.
bool ImportableTemplate(const QString& application, int reportType);

// What a report type serves (TREPORTSTYPE.FTYPE), and so the settings page that lists it.
enum class TReportTask {
    None = 0,
    Editor = 1,    // printed from the order, client and journal windows
    Client = 2,    // the clients' own reports
    Catalog = 3,   // the printed catalog
};

// faccessclient of a new report: 0 for the editor's reports, else 1.
int ReportAccessClient(TReportTask task);

struct TNewReport {
    int Key = 0;
    QString Name;
    int Type = 0;
    QString FileName;   // bare name inside the reports folder
    TReportTask Task = TReportTask::None;   // the page's task: decides faccessclient
};
// Writes the template file of a new report (through a temporary file), then inserts its row:
// when the file cannot be written no row is made, when the insert fails the file goes again.
void AddReportWithFile(TNativeConnection* connection, const QString& reportsFolder, const TNewReport& report,
                       const QByteArray& bytes);
// Writes `bytes` over `path` through a temporary file renamed over it; raises
// EReportFileError when that fails (an old file then stays whole).
void WriteReportFile(const QString& path, const QByteArray& bytes);
// The bytes of a file; raises EReportFileError when it cannot be read.
QByteArray ReadReportFile(const QString& path);

struct TReportTypeInfo {
    bool Found = false;
    QString Name;       // FNAME
    QString DefTitle;   // FDEFTITLE
    int Task = -1;      // FTYPE
};
TReportTypeInfo ReadReportType(TNativeConnection* connection, int typeId);
// The key of the report stored with that file name, -1 when none is.
int ReportIdByFileName(TNativeConnection* connection, const QString& fileName);

} // namespace kv
