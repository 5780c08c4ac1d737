/*
 * Checks the names of report template files, writes and reads their bytes, and keeps the matching
 * rows of TREPORTS. A new report passes through the name check, then the file write, then the
 * insert, so no row is made for a file that failed. Refusals of a name or a file are thrown as
 * EReportFileError; database errors pass through unchanged. The hooks are one shared object that
 * has to be filled before its functions are called.
 */
#include "settings/data/reportlistdata.h"

#include "app/data/unativesqlfirebird.h"

#include <QFile>
#include <QSaveFile>

namespace kv {

TReportTemplateHooks& ReportTemplateHooks()
{
    // Made on the first call and shared by all callers. Its functions start empty, and calling an
    // empty std::function throws std::bad_function_call.
    static TReportTemplateHooks hooks;
    return hooks;
}

EReportFileError::EReportFileError(const QString& message) : std::runtime_error(message.toStdString()) {}

bool IsBareReportFileName(const QString& name)
{
    // The name is trimmed for the emptiness test alone; spaces around it stay. Two dots in a row
    // are refused anywhere, so «a..b» fails as well.
    return !name.trimmed().isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QStringLiteral(".."));
}

QString CheckedReportFileName(const QString& name)
{
    if (!IsBareReportFileName(name))
        throw EReportFileError(QStringLiteral("Недопустимое имя файла отчета «%1».").arg(name));
    return name;
}

QString WithReportExtension(const QString& name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const int sep = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    // A dot counts as an extension only after the last separator: «old.dir/list» has its dot at 3
    // and its separator at 7, so it becomes «old.dir/list.fr3», while «list.txt» becomes
    // «list.fr3». With neither, both are -1 and the extension is appended.
    return (dot > sep ? name.left(dot) : name) + QStringLiteral(".fr3");
}

bool ImportableTemplate(const QString& application, int reportType)
{
    // "kovrel10" is what this program writes into every new report.
    const bool ours = SameTextAscii(application, QStringLiteral("kovrel")) ||
                      SameTextAscii(application, QStringLiteral("kovrel8")) ||
                      SameTextAscii(application, QStringLiteral("kovrel10"));
    return ours && reportType >= 0 && reportType <= 17;
}

int ReportAccessClient(TReportTask task)
{
    return task == TReportTask::Editor ? 0 : 1;
}

void WriteReportFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // A write cut short can flush without an error: the size is checked before the commit.
    const bool whole = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush() &&
                       file.size() == bytes.size();
    if (!whole)
        file.cancelWriting();
    // The commit is tried only for a whole file; it is what puts the new bytes at `path`.
    if (!whole || !file.commit())
        throw EReportFileError(QStringLiteral("Не удалось записать файл отчета «%1»: %2").arg(path, file.errorString()));
}

QByteArray ReadReportFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EReportFileError(QStringLiteral("Не удалось прочитать файл отчета «%1»: %2").arg(path, file.errorString()));
    return file.readAll();
}

void AddReportWithFile(TNativeConnection* connection, const QString& reportsFolder, const TNewReport& report,
                       const QByteArray& bytes)
{
    const QString path = reportsFolder + CheckedReportFileName(report.FileName);
    WriteReportFile(path, bytes);
    try {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("insert into treports (fid,fname,ftype,fsortorder,faccessclient,fsourcefilename,fparams,"
                                 "FPREVIEW) values (:fid,:fname,:ftype,:fsortorder,:faccessclient,:fsourcefilename,"
                                 ":fparams,:FPREVIEW)"));
        q->SetParamIntegerByName(QStringLiteral("fid"), report.Key);
        q->SetParamStringByName(QStringLiteral("fname"), report.Name);
        q->SetParamIntegerByName(QStringLiteral("ftype"), report.Type);
        q->SetParamIntegerByName(QStringLiteral("fsortorder"), report.Key);
        q->SetParamIntegerByName(QStringLiteral("faccessclient"), ReportAccessClient(report.Task));
        q->SetParamStringByName(QStringLiteral("fsourcefilename"), report.FileName);
        q->SetParamStringByName(QStringLiteral("fparams"), QString());
        q->SetParamIntegerByName(QStringLiteral("FPREVIEW"), 1);
        q->ExecSQL();
    } catch (...) {
        // The file was written before the insert, so a failed insert takes it away again; the bare
        // throw then hands the caller the original error.
        QFile::remove(path);
        throw;
    }
}

TReportTypeInfo ReadReportType(TNativeConnection* connection, int typeId)
{
    TReportTypeInfo info;
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select first 1 * from TREPORTSTYPE where FID=:PID"));
    q->SetParamIntegerByName(QStringLiteral("PID"), typeId);
    q->Open();
    if (!q->Eof()) {
        info.Found = true;
        info.Name = q->FieldAsString(QStringLiteral("FNAME"));
        info.DefTitle = q->FieldAsString(QStringLiteral("FDEFTITLE"));
        info.Task = q->FieldAsInteger(QStringLiteral("FTYPE"));
    }
    // Without a row Found stays false and Task stays -1, which no TReportTask value equals.
    return info;
}

int ReportIdByFileName(TNativeConnection* connection, const QString& fileName)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select first 1 fid from TREPORTS where FSOURCEFILENAME=:PSOURCEFILENAME"));
    q->SetParamStringByName(QStringLiteral("PSOURCEFILENAME"), fileName);
    q->Open();
    return q->Eof() ? -1 : q->FieldAsInteger(QStringLiteral("fid"));
}

} // namespace kv
