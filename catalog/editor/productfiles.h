#pragma once

// The picture and description files of one product, as the product editor changes them: a new
// picture never replaces a kept one, and a change of code moves every file or none.

#include "app/config/appfolders.h"

#include <QString>
#include <QStringList>

namespace kv {

// The description archive of a product code (characters not allowed in file names as "-").
QString ProductDescriptionFile(const TAppFolders& folders, const QString& number);

// The file a new picture goes to: the first generated name (code.jpg, code.1.jpg, …) that no
// entry of the picture list uses. `leftOver` tells that a file of that name exists (one the
// list does not name). Empty for an empty code.
QString NewProductImageFile(const TAppFolders& folders, const QString& number, const QString& pictureList,
                            bool& leftOver);

// Writes a whole copy of `source` to `target` through a temporary file, so that a failure
// leaves no half-written picture. False with the reason in `error`.
bool CopyImageFile(const QString& source, const QString& target, QString& error);

// Moves a product's files from the old code to the new one: the description archive (when it
// exists) and the pictures (existing files, in order) to the generated names of the new code.
// Every target is checked first: a file there that is not one of the product's own refuses the
// change. Files pass through temporary names, so names that overlap ("a" -> "a.1") work; a
// failure moves back what was moved. `pictureList` becomes the list of the moved pictures.
bool RenameProductFiles(const TAppFolders& folders, const QString& oldNumber, const QString& newNumber,
                        const QStringList& images, QString& pictureList, QString& error);

} // namespace kv
