/*
 * Prints, exports and designs reports from templates in the reports folder, and connects this to
 * the rest of the program through hooks. CreateReportModule installs the hooks; PrintRecordReport
 * then asks for a report, reads its row and goes either to a preview window or, for the designer,
 * through the shared dmReport object. Both ways fill their variables with SetReportVariables.
 * PrepareReportModule has to run before the load methods of TdmReport, because they read the
 * connection, file name, type and show flag it stores. Variables for one record are set after it,
 * since it clears the earlier ones.
 */
#include "reports/module/dmreport.h"

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/data/unativesqlfirebird.h"
#include "app/modulehooks.h"
#include "controls/udialoghtml.h"
#include "reports/frxengine.h"
#include "reports/frxprepared.h"
#include "reports/frxrender.h"
#include "reports/module/freportselect.h"
#include "reports/preview/freportpreview.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

// Resources of a static library are registered by hand, outside any namespace.
static void InitReportTemplates()
{
    // A linker can drop a static library's resource object that nothing refers to, and its ":/"
    // files would then not be found.
    Q_INIT_RESOURCE(templates);
}

namespace kv::report {

TdmReport* dmReport = nullptr;

namespace {

// The static is built on first use, so a hook can be set at any point of start-up without
// depending on initialisation order between source files.
TReportDesignerHook& DesignerHook()
{
    static TReportDesignerHook hook;
    return hook;
}

// The company columns of the own organisation's row, named as the variables after "company_".
const char* const kCompanySQL =
    "select fname as FULL_NAME, FADDR_YUR as ADDR_YUR,FINN as INN ,FKPP as KPP ,FOKPO as OKPO,FOKONX as "
    "OKONX,FOGRN as OGRN,FBANK_NAME as BANK_NAME, FBANK_ADDR as BANK_ADDR, FBANK_BIK as BANK_BIK, FBANK_KS as "
    "BAK_KS, FBANK_RS as BANK_RS,FORGBUH as BUH_NAME,FORGBOS as DIR_NAME, FORGBOS_POST as DIR_POST, FORGBUH_POST "
    "as BUH_POST, FORGBOSR as DIR_NAME_R, FORGBOSR_POST as DIR_POST_R, FBASIS_ACT as BASIS_ACT  from tadm_clients "
    "where fid=-1";

// The preview windows' share of the module: the common variables (the window keeps its own,
// set before) and, for a catalog, the catalog datasets.
void RegisterPreviewDataSets(TfReportPreview& window, TfrxDataSetList&, std::vector<std::unique_ptr<TfrxDataSet>>& owned)
{
    TNativeConnection* connection = window.Connection() ? window.Connection() : AppConnection;
    TVariableDataSet& vars = window.Variables();
    SetReportVariables(connection, window.ReportType(), [&vars](const QString& name, const QVariant& value) {
        // A name the window already holds keeps its value. So what PrintRecordReport or
        // LoadAndRunReport put there, such as the record id, is not overwritten by the common
        // variables.
        if (!vars.Variables().Find(name))
            vars.SetVariable(name, value);
    });
    if (window.ReportType() != 0)
        return;
    TNativeDataList list;
    TfrxDataSetList unused; // the window adds what it owns itself
    RegisterCatalogDataSets(connection, window.TemplateFileName(), list, unused);
    // The local list is destroyed on return, so ownership of each dataset moves to `owned`, which
    // outlives this call.
    for (auto& ds : list.TakeAll())
        owned.push_back(std::move(ds));
}

} // namespace

// An empty function uninstalls the designer, as ReportDesignerInstalled tests only whether the
// hook holds something.
void SetReportDesignerHook(TReportDesignerHook hook)
{
    DesignerHook() = std::move(hook);
}

bool ReportDesignerInstalled()
{
    return bool(DesignerHook());
}

bool RunReportDesigner(QWidget* parent, TfrxReport& report, const QString& path)
{
    // Calling an empty std::function throws, so the hook is tested first; otherwise the result is
    // the designer's own.
    return DesignerHook() && DesignerHook()(parent, report, path);
}

// Each output pointer may be null, and none is written when the row is missing, so callers keep
// their initial values. The id is an int, so joining it to the SQL text cannot bring in anything
// but a number.
bool GetReportInfo(TNativeConnection* connection, int reportId, QString* fileName, QString* reportName, int* reportType,
                   bool* preview)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("SELECT FIRST 1 *  FROM TREPORTS WHERE FID=") + QString::number(reportId));
    q->Open();
    if (q->Eof())
        return false;
    if (fileName)
        *fileName = q->FieldAsString(QStringLiteral("FSOURCEFILENAME")).trimmed();
    if (reportName)
        *reportName = q->FieldAsString(QStringLiteral("FNAME"));
    if (reportType)
        *reportType = q->FieldAsInteger(QStringLiteral("FTYPE"));
    if (preview)
        *preview = q->FieldAsInteger(QStringLiteral("FPREVIEW")) == 1;
    q->Close();
    return true;
}

void SetReportVariables(TNativeConnection* connection, int reportType,
                        const std::function<void(const QString&, const QVariant&)>& set)
{
    set(QStringLiteral("report_type"), reportType);
    const TAppConst& c = AppConst();
    // The settings a report prints are read as stored at print time: another program, or a
    // settings page of this one, may have changed them since the program read its settings.
    TAppConst stored(connection);
    // With a connection the stored value wins; without one the value cached in AppConst is all
    // there is. The currency and member id below come from the cache in both cases.
    const auto now = [&stored, connection](TAppConstKey key, const QString& cached) {
        return connection ? stored.ReadValue(key) : cached;
    };
    set(QStringLiteral("catalog_title"), now(kcCatalogTitle, c.CatalogTitle));
    set(QStringLiteral("company_name"), now(kcCompanyName, c.CompanyName));
    set(QStringLiteral("company_addr"), now(kcCompanyAddress, c.CompanyAddress));
    set(QStringLiteral("company_phone"), now(kcCompanyPhone, c.CompanyPhone));
    set(QStringLiteral("company_email"), now(kcCompanyEmail, c.CompanyEmail));
    set(QStringLiteral("company_www"), now(kcCompanyWebSite, c.CompanyWebSite));
    if (connection) {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QString::fromLatin1(kCompanySQL));
        q->Open();
        // Each column alias becomes a variable in lower case: FULL_NAME gives "company_full_name".
        // Without the row these variables are not set at all, so renaming an alias in the query
        // renames what templates have to ask for.
        if (!q->Eof())
            for (int i = 0; i < q->GetFieldCount(); ++i)
                set(QStringLiteral("company_") + q->GetFieldName(i).toLower(), q->GetFieldString(i));
        q->Close();
    }
    set(QStringLiteral("currency_suffix"), c.BaseCurrencyShortName);
    set(QStringLiteral("main_currency"), c.BaseCurrencyShortName);
    // Without folders the path variables are still set, as empty strings, so a template finds the
    // names in either case.
    const TAppFolders* f = AppFolders;
    set(QStringLiteral("CategoryImgDir"), f ? f->CategoryImagesPath : QString());
    set(QStringLiteral("ProdImgDir"), f ? f->ProductImagesPath : QString());
    set(QStringLiteral("ProdImgExt"), QStringLiteral(".jpg"));
    set(QStringLiteral("ProdInfDir"), f ? f->ProductDescriptionsPath : QString());
    set(QStringLiteral("ProdInfExt"), QStringLiteral(".zip"));
    set(QStringLiteral("idmember"), c.MemberId);
}

// Parts that are not whole numbers are dropped and the rest are written anew: "1, 2,x,,03" gives
// "1,2,3". Duplicates and order are kept. The result can be empty, which callers have to handle
// before building an "in (...)" list.
QString IntegerList(const QString& text)
{
    QStringList ids;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = part.trimmed().toLongLong(&ok);
        if (ok)
            ids << QString::number(id);
    }
    return ids.join(QLatin1Char(','));
}

// The extra types go first: types "5" with extras "7,8" give "7,8,5". When no valid type is left
// the result is empty even if there are extras, and BuildSQL then leaves out its type filter.
QString RecordReportTypes(const QString& reportTypes, const QString& extraReportTypes)
{
    const QString types = IntegerList(reportTypes);
    const QString extra = IntegerList(extraReportTypes);
    if (types.isEmpty() || extra.isEmpty())
        return types;
    return extra + QLatin1Char(',') + types;
}

// "a.fr3" passes, while "sub/a.fr3" and ".." give an empty path, so a stored name cannot lead out
// of the reports folder. Folder and name are joined as they stand, so ReportsPath has to end with
// a separator.
QString ReportTemplatePath(const QString& fileName)
{
    const QString name = fileName.trimmed();
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name == QLatin1String(".")
        || name == QLatin1String(".."))
        return {};
    return (AppFolders ? AppFolders->ReportsPath : QString()) + name;
}

// --- TdmReport ---------------------------------------------------------------------------------

TdmReport::TdmReport() : m_prepared(std::make_unique<TfrxPreparedReport>())
{
    m_qData.SetUserName(QStringLiteral("qData"));
}

TdmReport::~TdmReport()
{
    // datasets first: their handlers reach the lists
    m_dataSets.Clear();
}

void TdmReport::SetVariable(const QString& name, const QVariant& value)
{
    m_qData.SetVariable(name, value);
}

// Everything is cleared first, so a repeated call does not pile up a second set of catalog
// datasets. Variables set before this call are lost with it; record variables therefore belong
// after PrepareReportModule.
void TdmReport::RegisterDataSets()
{
    m_dataSets.Clear();
    m_qData.ClearVariables();
    SetReportVariables(m_connection, m_reportType,
                       [this](const QString& name, const QVariant& value) { SetVariable(name, value); });
    if (m_reportType == 0) {
        TfrxDataSetList unused;
        RegisterCatalogDataSets(m_connection, m_fileName, m_dataSets, unused);
    }
}

void TdmReport::AddToPreparation(TfrxDataSetList& list)
{
    // The list gets the address of a member, so this object has to outlive the preparation that
    // uses the list.
    list.Add(&m_qData);
    for (int i = 0; i < m_dataSets.Count(); ++i)
        list.Add(m_dataSets.Item(i));
}

// One shared object serves every caller, and it is created here if start-up has not done so. A new
// call replaces the file, type and variables of the previous one.
TdmReport* PrepareReportModule(TNativeConnection* connection, const QString& fileName, int reportType)
{
    if (!dmReport)
        dmReport = new TdmReport();
    dmReport->m_connection = connection;
    if (dmReport->m_fileName != fileName)
        dmReport->m_fileName = fileName;
    dmReport->m_reportType = reportType;
    // Comes after the three assignments, because it reads the connection, file name and type.
    dmReport->RegisterDataSets();
    // Raised again on each call, since a PDF export leaves the flag lowered.
    dmReport->m_show = true;
    return dmReport;
}

void TdmReport::LoadTemplate()
{
    // The old report goes first, so a failed load cannot leave the previous template in place
    // under the new file name.
    m_report.reset();
    const QString path = ReportTemplatePath(m_fileName);
    // Only a refused name is reported here; an empty one passes silently and ends in the empty
    // report below.
    if (path.isEmpty() && !m_fileName.trimmed().isEmpty())
        HtmlMsgError(QStringLiteral("Файл отчета <b>%1</b> должен лежать в папке отчетов: имя файла без папки.")
                         .arg(m_fileName.toHtmlEscaped()));
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        QString error;
        m_report = TfrxReport::LoadFromFile(path, &error);
        if (m_report)
            SetPriceFieldVariables(*m_report, m_qData);
    }
    // Callers dereference m_report without a check, so it is never left null.
    if (!m_report)
        m_report = std::make_unique<TfrxReport>();
}

// Needs LoadTemplate to have run. A preparation that succeeds but yields no pages counts as
// failure, so callers have at least one page to export when this returns true.
bool TdmReport::PrepareReport()
{
    TfrxPrepareOptions options;
    options.connection = m_connection;
    options.templateName = m_fileName;
    options.registerDataSets = [this](TfrxDataSetList& list) { AddToPreparation(list); };
    TfrxEngine engine(*m_report, options);
    return engine.Prepare(*m_prepared) && m_prepared->PageCount() > 0;
}

bool TdmReport::LoadAndDesignReport()
{
    LoadTemplate();
    if (m_show && DesignerHook()) {
        const QString path = ReportTemplatePath(m_fileName);
        // The designer saves to this path, so without one it is not opened. LoadTemplate has
        // already told the user about a refused name.
        if (path.isEmpty())
            return false;
        DesignerHook()(nullptr, *m_report, path);
        return true;
    }
    return PrepareReport();
}

bool TdmReport::LoadAndRunReport(bool toPdf, const QString& title)
{
    LoadTemplate();
    if (toPdf) {
        // Stays lowered after the export until PrepareReportModule raises it again.
        m_show = false;
        if (!PrepareReport())
            return false;
        // The name is the given title, then the template's report name, then the file name without
        // its last suffix: "sales.q1.fr3" gives "sales.q1". The document title keeps it as it is;
        // only the suggested file name has its characters replaced.
        QString name = title.isEmpty() ? m_report->ReportName() : title;
        if (name.trimmed().isEmpty())
            name = QFileInfo(m_fileName).completeBaseName();
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QString fileName = AskReportSaveFile(nullptr, QStringLiteral("Экспорт в PDF"),
                                             QDir(folder).filePath(ReplaceFileNameChars(name, QLatin1Char('-')) +
                                                                   QStringLiteral(".pdf")),
                                             QStringLiteral("PDF (*.pdf)"));
        // Cancelling the file dialog returns false, just as a failed preparation or export does.
        if (fileName.isEmpty())
            return false;
        fileName = CleanReportFileName(fileName, QLatin1Char(' '));
        m_prepared->PdfInfo().title = name;
        QString error;
        if (!ExportToPdf(*m_prepared, fileName, &error)) {
            HtmlMsgError(QStringLiteral("Не удалось записать файл <b>%1</b>: %2")
                             .arg(fileName.toHtmlEscaped(), error.toHtmlEscaped()));
            return false;
        }
        return true;
    }
    if (m_show) {
        TfReportPreview* window = ShowReportPreview(m_connection, m_fileName, m_reportType, title);
        // The window keeps its own variables, so the module's are handed over before it is queued;
        // RegisterPreviewDataSets later leaves these names alone.
        for (int i = 0; i < m_qData.Variables().Count(); ++i)
            window->SetVariable(m_qData.Variables().Item(i)->Name, m_qData.Variables().Item(i)->Value);
        QueueReportPreview(window);
        return true;
    }
    return PrepareReport();
}

// --- The print action ------------------------------------------------------------------------

void PrintRecordReport(TNativeConnection* connection, const QString& variableName, const QString& reportTypes,
                       const QString& extraReportTypes, int recordId)
{
    int reportId = 0;
    bool designer = false;
    // Cancelling the choice, or a report row that has gone by now, ends the action without a
    // message.
    if (!SelectDocumentReport(connection, RecordReportTypes(reportTypes, extraReportTypes), &reportId, &designer))
        return;
    QString fileName, name;
    int type = 0;
    bool preview = false;
    if (!GetReportInfo(connection, reportId, &fileName, &name, &type, &preview))
        return;
    if (!designer) {
        TfReportPreview* window = ShowReportPreview(connection, fileName, type, name);
        window->SetVariable(variableName, recordId);
        QueueReportPreview(window);
        return;
    }
    TdmReport* module = PrepareReportModule(connection, fileName, type);
    // Set after PrepareReportModule, which clears the variables.
    module->SetVariable(variableName, recordId);
    module->LoadAndDesignReport();
}

// --- Start-up ----------------------------------------------------------------------------------

QString ShippedTemplatesFolder()
{
    return QStringLiteral(":/reports/shipped/");
}

QStringList CopyShippedTemplates(const QString& sourceFolder, const QString& reportsFolder)
{
    QStringList copied;
    // An empty path would make QDir mean the current directory, and the templates would land
    // there.
    if (reportsFolder.isEmpty())
        return copied;
    // QFile::copy does not create directories, so the folder has to be there first.
    MakeDataFolder(reportsFolder);
    const QDir source(sourceFolder);
    for (const QString& name : source.entryList({QStringLiteral("*.fr3")}, QDir::Files, QDir::Name)) {
        const QString target = QDir(reportsFolder).filePath(name);
        if (QFileInfo::exists(target))
            continue; // never over a file
        if (QFile::copy(source.filePath(name), target)) {
            // a copy from the resources is read-only; the user edits it later
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
            // A failed copy is left out of the answer; the file is still missing then, so the next
            // start tries it again.
            copied << name;
        }
    }
    return copied;
}

QByteArray ReportMaket()
{
    QFile f(QStringLiteral(":/reports/reportmaket"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void CreateReportModule()
{
    // Goes before the copying below, which reads the templates from these resources.
    InitReportTemplates();
    if (!dmReport)
        dmReport = new TdmReport();
    ModuleHooks().PrintRecordReport = PrintRecordReport;
    SetReportPreviewDataSetsHook(RegisterPreviewDataSets);
    if (AppFolders)
        CopyShippedTemplates(ShippedTemplatesFolder(), AppFolders->ReportsPath);
}

void FreeReportModule()
{
    // The hooks go before the object: a print action arriving later would reach
    // PrepareReportModule, which creates dmReport anew.
    ModuleHooks().PrintRecordReport = nullptr;
    SetReportPreviewDataSetsHook(nullptr);
    delete dmReport;
    dmReport = nullptr;
}

} // namespace kv::report
