#pragma once

// Everything one price-list import needs, made in the user-interface thread (by the import
// window or the command job) and handed to the worker: the profile values, the mapping rows,
// the settings and the loaded sheet. The worker reads nothing else of the window's state.

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "importexport/nativequeryattrlistsetup.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

class TProfileXML;
class TNativeQuerySpreadSheet;

namespace import {

// The profile keys the run uses, with their defaults.
struct TImportProfileValues {
    QString PriceFileName;
    QString ImagesDir;
    int ImagesEmptyDownload = 0;
    QString DescrDir;
    QString DescrFormat = QStringLiteral(".txt");
    QString CurrencyFindField = QStringLiteral("FSHNAME");
    int StartRow = 1;
    TCategoryMode CategoryMode = cmAuto; // the stored number as it stands
    QChar AutoSepChar = u'\\';
    int AutoCatId = 0;
    int ToCategoryCatId = 0;
    bool UpdateOnly = false;
    bool StateClear = false;
    bool StateClearIf = false;
    QString StateClearFilter;
    // Lines for the log about values that were refused while reading (e.g. the find field).
    QStringList Warnings;
};
TImportProfileValues ReadImportProfile(const TProfileXML& profile);

// The sheet's rows, cells trimmed, in file order; shared and never changed once made. A row ends
// with its last value: one wide row does not widen the others.
using TImportSheet = std::vector<QStringList>;
std::shared_ptr<const TImportSheet> LoadImportSheet(TNativeQuerySpreadSheet& source);

struct TImportJob {
    TImportProfileValues Profile;
    std::vector<TAttrLinkData> Rows; // without heading rows
    TAttrLinkSettings Settings;
    std::shared_ptr<const TImportSheet> Sheet;
    // Where pictures and descriptions go, and how many pictures a product has (settings key 55),
    // taken when the job is made, so every maker of a job hands them on.
    TAppFolders Folders = AppFolders ? *AppFolders : TAppFolders();
    int MaxImages = AppConst().ProductMaxImages;
    // A run no one watches (command mode): a stop can only come from a termination signal, and
    // a stopped run keeps its mark, so the next run says what it left undone.
    bool Unattended = false;
};
// The job of the profile's current profile over a loaded sheet, on the settings store's values.
TImportJob MakeImportJob(TNativeConnection* connection, const TProfileXML& profile,
                         std::shared_ptr<const TImportSheet> sheet);

// The mark a running import keeps in the user's folder (import-running.ini): made when the run
// starts, brought up to date after every committed chunk, removed when the run ends. A run
// killed on its way leaves it, and the next start and the next import say so.
struct TImportRunMark {
    QString File;      // the price-list file
    QString Started;   // when the run started, "dd.MM.yyyy hh:mm:ss"
    int Rows = 0;      // file rows written by committed chunks
    int Products = 0;  // products added or updated by them
    int FilesFrom = 0; // the first file row whose pictures and descriptions may be missing; 0: none
};
// The mark's file in the folders' user folder; empty without one.
QString ImportRunMarkFile(const TAppFolders& folders);
std::optional<TImportRunMark> ReadImportRunMark(const TAppFolders& folders);
void WriteImportRunMark(const TAppFolders& folders, const TImportRunMark& mark);
void RemoveImportRunMark(const TAppFolders& folders);
// The log line about the run the mark was left by.
QString UnfinishedImportText(const TImportRunMark& mark);
// The same line, unless this process has said it of this mark already (at its start, say).
QString UnfinishedImportTextOnce(const TImportRunMark& mark);
// At the program's start: that line when an import of the current user did not finish (read
// under the import's lock, so not of an import running now), else an empty text.
QString UnfinishedImportNotice();

// The log line of a run about a row that holds the file's own column captions (the file's row
// number, from 1, and its name cell): the row is neither a category nor a product.
QString CaptionsRowSkippedText(int fileRow, const QString& name);
// The category's name when it shows its products by a stored condition (so products written
// into it do not show there unless they match); empty otherwise.
QString FilteredCategoryName(TNativeConnection* connection, int categoryId);
// What the wizard asks and the run logs about such a category.
QString FilteredCategoryText(const QString& name);

// The text of an error for the log; a failed allocation is said in words, not as the library's
// "std::bad_alloc".
QString ImportErrorText(const std::exception& error);

// The sheet holds at least one cell with a value.
bool SheetHasRows(const TImportSheet& sheet);
// Said instead of running an import over a sheet without rows.
inline constexpr const char16_t* sEmptySheet = u"В файле прайс-листа «%1» нет ни одной строки с данными.";

// The product filter of the stock clearing: the WHERE text over TPRODUCTS for a user's filter
// text, read and rewritten by the catalog's condition builder; nothing when it is refused.
std::optional<QString> ImportProductCondition(TNativeConnection* connection, const QString& filter);

} // namespace import
} // namespace kv
