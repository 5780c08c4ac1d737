#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

namespace kv {

class TImageList;

// Makes the folder's pictures (the border panel's tile, the field glyphs) available by name,
// also to mini-HTML as "RES://name". Safe to call any number of times.
void RegisterControlResources();
// A picture of the folder by its name in any letter case, e.g. "EDITBUTTONEXDATE".
QImage ControlResourceImage(const QString& name);

// The picture of the fixed icon set for `list` ("Toolbar16", ...) and index, rendered at
// `size`; a null image when the set has no such picture.
QImage IconSetImage(const QString& list, int index, int size);
// The same picture as an icon drawn when it is first shown (a menu's picture is seldom seen, and
// a start would otherwise draw every one); a null icon when the set has no such picture.
QIcon IconSetIcon(const QString& list, int index, int size);
// Appends every picture of `list` in index order; an index the set leaves out gets a
// transparent picture, so the indexes after it keep their meaning.
void FillIconSetList(TImageList* images, const QString& list, int size);

} // namespace kv
