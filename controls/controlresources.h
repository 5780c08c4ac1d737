#pragma once

#include <QImage>
#include <QString>

namespace kv {

// Makes the folder's pictures (the border panel's tile, the field glyphs) available by name,
// also to mini-HTML as "RES://name". Safe to call any number of times.
void RegisterControlResources();
// A picture of the folder by its name in any letter case, e.g. "EDITBUTTONEXDATE".
QImage ControlResourceImage(const QString& name);

} // namespace kv
