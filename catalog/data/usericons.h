#pragma once

// The user's own icons behind the standard ones in the shared 16-pixel icon list, and their
// archive "addicons.zip" (one PNG per icon index, in index order) that the data module reads
// at start-up.

#include <QImage>
#include <QString>

namespace kv {

class TImageList;

// A deleted user icon leaves a fully transparent picture in its place, so that the icon
// indexes stored with categories and attributes keep naming the same icons.
QImage EmptyIconSlot(QSize size);
bool IsEmptyIconSlot(const QImage& image);

// Appends the picture of a raster image file, fitted to the list's size; its index, -1 (the
// list unchanged) when the file is no readable raster image.
int AddUserIcon(TImageList& icons, const QString& fileName);

// Writes every icon from firstUser on as "<index>.png" into a new archive beside `path` and
// then puts it in the place of the old one; false (the old archive untouched) on failure.
bool WriteUserIconArchive(const TImageList& icons, int firstUser, const QString& path, QString* error);

} // namespace kv
