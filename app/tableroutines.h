#pragma once

// Shared routines between the windows and the database: the view ids of a document type,
// the file names of product pictures, the titles of the related-products panels and a few
// small form helpers. The grid routines are in grid/gridroutines.h, the field helpers in
// controls/ueditbtnex.h.

#include <QString>
#include <QStringList>

namespace kv {

class TAppFolders;
class TNativeConnection;

// The upper-case column names of a table (none when it does not exist).
QStringList TableColumnNames(TNativeConnection* connection, const QString& table);
// The length in characters of a text column as the schema declares it; 0 for a column that is
// no text or does not exist.
int TextColumnLength(TNativeConnection* connection, const QString& table, const QString& column);

// The id of a document type's list view; -1 when the type has no row.
int GetDocTypeViewport(TNativeConnection* connection, int docType);
// The id of a document type's line view; 7 when the type has no row.
int GetDocTypeDetailViewport(TNativeConnection* connection, int docType);

// Picture number `n` (from 1) of a product: from its stored file list when it has one, else
// number + ImageFileExt, number + "." + (n - 1) + ImageFileExt for n >= 2. Empty when there
// is no such picture. Names from a stored list that would lead out of the images folder are
// skipped.
QString BuildProductImageFileName(const TAppFolders& folders, const QString& number, int n, const QString& fileList,
                                  bool withFolder, bool onlyExisting);
inline QString GetProductImageFileName(const TAppFolders& folders, const QString& number, int n,
                                       const QString& fileList, bool withFolder, bool onlyExisting)
{
    return BuildProductImageFileName(folders, number, n, fileList, withFolder, onlyExisting);
}
// Adds the file to the digest list text or refreshes its digest; true when the text changed.
bool UpdateFileListText(const QString& fileName, QString& fileListText);

// The title of related-products panel `index` (0-4) from the stored names (key 130), filled
// up with "Сопутсвующие товары " and a number. Throws std::out_of_range outside the list.
QString GetRelatedPanelTitle(int index);
QString RelatedPanelTitle(const QString& storedNames, int index);

// The open-file dialog; true and the chosen name when accepted.
bool ExecuteOpenDialog(const QString& title, const QString& filter, const QString& startPath, QString& fileName);

} // namespace kv
