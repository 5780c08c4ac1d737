/*
 * Gathers what a price-list import needs before it runs and keeps the record of a run under way.
 * MakeImportJob joins the profile's values, the mapping rows, the settings and an already loaded
 * sheet into one job that no longer depends on the profile object. The run mark is an ini file in
 * the user's folder: it is written, read back and removed here, and a mark still present when no
 * import holds the lock becomes a notice about an unfinished run. The remaining functions build
 * log texts, test a sheet for data and turn a user's filter into an SQL condition.
 */
#include "importexport/importjob.h"

#include "app/config/inifile.h"
#include "plugins/api/uprofilexml.h"
#include "app/data/sharing.h"
#include "app/data/unativesqlfirebird.h"
#include "importexport/nativequeryspreadsheet.h"
#include "catalog/data/udbproducts.h"
#include "catalog/filter/ufiltereditor.h"
#include "app/uattrsetup.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <mutex>
#include <new>

namespace kv::import {

TImportProfileValues ReadImportProfile(const TProfileXML& p)
{
    TImportProfileValues v;
    const auto text = [&](const char* key, const QString& def = QString()) {
        return p.GetValue(QString::fromLatin1(key), def);
    };
    // The default takes effect only where GetValue falls back to it; stored text that is not a
    // number, such as "abc", becomes 0 through toInt, whatever the default is.
    const auto number = [&](const char* key, int def) { return text(key, QString::number(def)).toInt(); };
    v.PriceFileName = text("price-filename");
    v.ImagesDir = text("product-images-dir");
    v.ImagesEmptyDownload = number("product-images-empty-download", 0);
    v.DescrDir = text("product-descr-dir");
    v.DescrFormat = text("product-descr-format", QStringLiteral(".txt"));
    // Trimmed and upper-cased before the comparison, so " fname " is taken as FNAME. A refused
    // name leaves the struct's own default in place and adds a warning for the log.
    const QString find = text("product-currency-find-field", QStringLiteral("FSHNAME")).trimmed().toUpper();
    // The field becomes part of the look-up's SQL: only the three columns are taken.
    if (find == u"FNAME" || find == u"FSHNAME" || find == u"FCHARCODE")
        v.CurrencyFindField = find;
    else
        v.Warnings << QStringLiteral("Поле поиска валюты «%1» недопустимо, используется FSHNAME.").arg(find);
    // Rows count from 1, so a stored 0, a negative number or unreadable text all start at the
    // first row.
    v.StartRow = std::max(1, number("start-row", 1));
    v.CategoryMode = TCategoryMode(number("category-load-mode", cmAuto));
    const QString sep = text("category-load-mode-auto-sepchar", QStringLiteral("\\"));
    // Only the first character separates category levels: a stored "->" splits at "-".
    v.AutoSepChar = sep.isEmpty() ? QChar(u'\\') : sep[0];
    v.AutoCatId = number("category-load-mode-auto-catid", 0);
    v.ToCategoryCatId = number("category-load-mode-tocategory-catid", 0);
    v.UpdateOnly = number("category-load-mode-update-only", 0) == 1;
    v.StateClear = number("state-clear", 0) == 1;
    v.StateClearIf = number("state-clear-if", 0) == 1;
    v.StateClearFilter = text("state-clear-filter");
    return v;
}

std::shared_ptr<const TImportSheet> LoadImportSheet(TNativeQuerySpreadSheet& source)
{
    auto sheet = std::make_shared<TImportSheet>();
    for (source.First(); !source.Eof(); source.Next()) {
        const int width = source.RowWidth();
        QStringList row;
        row.reserve(width);
        // Cells are asked for from 1 to the row's width, so cell k of the source stands at index k
        // - 1 of the list.
        for (int k = 1; k <= width; ++k)
            row << source.GetFieldString(k);
        // Only trailing empty cells go: "a", "", "b", "", "" keeps three cells, and the inner
        // empty one holds "b" in its column. Whoever indexes a row must therefore check its length
        // first.
        while (!row.isEmpty() && row.back().isEmpty())
            row.removeLast();
        // A blank row is stored as an empty list rather than skipped, so a row's index still tells
        // its place in the source.
        sheet->push_back(std::move(row));
    }
    return sheet;
}

TImportJob MakeImportJob(TNativeConnection* connection, const TProfileXML& profile,
                         std::shared_ptr<const TImportSheet> sheet)
{
    TImportJob job;
    job.Profile = ReadImportProfile(profile);
    job.Settings = TAttrLinkSettings::FromAppConst();
    // The settings must be filled before this call, because the mapping rows are built from them
    // as well as from the profile.
    job.Rows = BuildAttrLinks(connection, &profile, job.Settings, false);
    job.Sheet = std::move(sheet);
    return job;
}

QString CaptionsRowSkippedText(int fileRow, const QString& name)
{
    return QStringLiteral("Строка %1 «%2» похожа на заголовки столбцов файла и пропущена: она не раздел каталога и "
                          "не позиция.")
        .arg(fileRow)
        .arg(name);
}

QString FilteredCategoryName(TNativeConnection* connection, int categoryId)
{
    const auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select fname, ffilterdata from tdirectories where fid = :pid"));
    q->SetParamIntegerByName(QStringLiteral("PID"), categoryId);
    q->Open();
    // A category that does not exist, or whose condition is null or only blanks, gives an empty
    // name, which callers read as "not filtered".
    const QString name = !q->Eof() && !q->GetFieldString(1).trimmed().isEmpty() ? q->GetFieldString(0) : QString();
    q->Close();
    return name;
}

QString FilteredCategoryText(const QString& name)
{
    return QStringLiteral("Раздел «%1» показывает позиции по условию отбора: позиции, записанные в него импортом, "
                          "в нём видны только если подходят под это условие.")
        .arg(name);
}

namespace {
const QString kMarkSection = QStringLiteral("import");
} // namespace

QString ImportRunMarkFile(const TAppFolders& folders)
{
    // The file name is appended as it is, so UserPath has to end with a separator.
    return folders.UserPath.isEmpty() ? QString() : folders.UserPath + QStringLiteral("import-running.ini");
}

std::optional<TImportRunMark> ReadImportRunMark(const TAppFolders& folders)
{
    const QString file = ImportRunMarkFile(folders);
    // Without this test a missing file would be read as a mark with empty texts and zeros, and be
    // taken for an unfinished run.
    if (file.isEmpty() || !QFile::exists(file))
        return std::nullopt;
    const TIniFile ini(file);
    TImportRunMark mark;
    mark.File = ini.ReadString(kMarkSection, QStringLiteral("file"), QString());
    mark.Started = ini.ReadString(kMarkSection, QStringLiteral("started"), QString());
    mark.Rows = ini.ReadInteger(kMarkSection, QStringLiteral("rows"), 0);
    mark.Products = ini.ReadInteger(kMarkSection, QStringLiteral("products"), 0);
    mark.FilesFrom = ini.ReadInteger(kMarkSection, QStringLiteral("files-from"), 0);
    return mark;
}

void WriteImportRunMark(const TAppFolders& folders, const TImportRunMark& mark)
{
    const QString file = ImportRunMarkFile(folders);
    if (file.isEmpty())
        return;
    TIniFile ini(file);
    ini.BeginUpdate();
    ini.WriteString(kMarkSection, QStringLiteral("file"), mark.File);
    ini.WriteString(kMarkSection, QStringLiteral("started"), mark.Started);
    ini.WriteInteger(kMarkSection, QStringLiteral("rows"), mark.Rows);
    ini.WriteInteger(kMarkSection, QStringLiteral("products"), mark.Products);
    ini.WriteInteger(kMarkSection, QStringLiteral("files-from"), mark.FilesFrom);
    ini.EndUpdate();
}

void RemoveImportRunMark(const TAppFolders& folders)
{
    if (const QString file = ImportRunMarkFile(folders); !file.isEmpty())
        QFile::remove(file);
}

QString UnfinishedImportText(const TImportRunMark& mark)
{
    // The mark is written after its chunk commits, so a kill between the two leaves it one chunk
    // behind the database: what it counts is a lower bound.
    QString text = QStringLiteral("Предыдущий импорт из файла «%1» (начат %2) не был завершен: записано строк файла: не "
                                 "менее %3, позиций: не менее %4.")
                       .arg(mark.File, mark.Started)
                       .arg(mark.Rows)
                       .arg(mark.Products);
    // FilesFrom 0 means no files are outstanding and the sentence is left out; 121 says that
    // pictures and descriptions from file row 121 on may be missing.
    if (mark.FilesFrom > 0)
        text += QStringLiteral(" Картинки и описания позиций начиная со строки %1 не импортированы или импортированы не "
                               "полностью.")
                    .arg(mark.FilesFrom);
    return text;
}

QString UnfinishedImportTextOnce(const TImportRunMark& mark)
{
    // A command-mode import's start and its run read the same mark: the line is said once.
    static std::mutex lock;
    // Kept for the life of the process and shared by its threads, hence the lock around both the
    // test and the insert.
    static QSet<QString> told;
    const std::lock_guard<std::mutex> guard(lock);
    // The separator character keeps file and start time apart, so two different pairs cannot run
    // together into the same key. A later run of the same file has another start time and is told
    // anew.
    const QString key = mark.File + QChar(0x1f) + mark.Started;
    if (told.contains(key))
        return QString();
    told.insert(key);
    return UnfinishedImportText(mark);
}

QString UnfinishedImportNotice()
{
    if (!AppFolders || !ReadImportRunMark(*AppFolders))
        return QString();
    // The mark is read while this program holds the import's lock: a run removes its mark before
    // it lets the lock go, so a mark found then is one a run left unfinished. While another
    // program's import runs, the mark is that run's, not a left-over; so is it when the lock could
    // not be asked (a program stopped while it held the engine's lock table may be that run): the
    // next start says it then.
    if (!AppConnection || !AppConnection->Connected())
        return QString();
    std::optional<TImportRunMark> mark;
    try {
        sharing::TJobLock importLock(AppConnection, sharing::kImportJobTable);
        // Does not wait: a lock held elsewhere means an import is running, and its mark is no
        // left-over.
        if (!importLock.TryTake(QString()))
            return QString();
        // The first look was made without the lock, and a run may have ended and removed its mark
        // since, so only this second read decides.
        mark = ReadImportRunMark(*AppFolders);
    } catch (const std::exception&) {
        // A failure here costs only the notice; the start of the program goes on.
        return QString();
    }
    return mark ? UnfinishedImportTextOnce(*mark) : QString();
}

QString ImportErrorText(const std::exception& error)
{
    // The cast also matches classes derived from std::bad_alloc.
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return QStringLiteral("Недостаточно памяти для импорта.");
    return QString::fromUtf8(error.what());
}

bool SheetHasRows(const TImportSheet& sheet)
{
    // Stops at the first cell with a value; a sheet with no rows, or with blank rows only, gives
    // false.
    return std::any_of(sheet.begin(), sheet.end(), [](const QStringList& row) {
        return std::any_of(row.begin(), row.end(), [](const QString& cell) { return !cell.isEmpty(); });
    });
}

// The products the filter selects are named through the product list's FROM, so fields of its
// joins work.
std::optional<QString> ImportProductCondition(TNativeConnection* connection, const QString& filter)
{
    TIDList fields;
    const TAttrSetupListPtr attributes = GetAttrSetupList(connection);
    if (attributes)
        FillProductConditionFields(fields, *attributes, true);
    else
        FillProductConditionFields(fields, TAttrSetupList(), true);
    // Without an attribute list the filter is still read, against the fields that an empty list
    // yields.
    const QString condition = ProductConditionSQL(filter, fields);
    if (condition.isEmpty())
        return std::nullopt;
    // The condition is joined with AND, so the text from ProductSelectFromWhere must already hold
    // a WHERE. The inner parentheses keep a filter such as "A OR B" whole; without them B alone
    // would select products past the list's own restrictions.
    return QStringLiteral("FID IN (SELECT P.FID ") + ProductSelectFromWhere(connection) + QStringLiteral(" AND (")
           + condition + QStringLiteral("))");
}

} // namespace kv::import
