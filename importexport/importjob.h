#pragma once

// Everything one price-list import needs, made in the user-interface thread (by the import
// window or the command job) and handed to the worker: the profile values, the mapping rows,
// the settings and the loaded sheet. The worker reads nothing else of the window's state.

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "importexport/nativequeryattrlistsetup.h"

#include <QString>
#include <QStringList>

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
    int CategoryMode = 0;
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

// The sheet's rows, cells trimmed, in file order; shared and never changed once made.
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
};
// The job of the profile's current profile over a loaded sheet, on the settings store's values.
TImportJob MakeImportJob(TNativeConnection* connection, const TProfileXML& profile,
                         std::shared_ptr<const TImportSheet> sheet);

// The product filter of the stock clearing: the WHERE text over TPRODUCTS for a user's filter
// text, read and rewritten by the catalog's condition builder; nothing when it is refused.
std::optional<QString> ImportProductCondition(TNativeConnection* connection, const QString& filter);

} // namespace import
} // namespace kv
