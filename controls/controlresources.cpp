#include "controls/controlresources.h"

#include <QtGlobal>

// Outside any namespace, as the resource initialiser requires; a static library's resources
// are only linked in when something calls it.
static void InitControlsResources()
{
    Q_INIT_RESOURCE(controls);
}

namespace kv {

void RegisterControlResources()
{
    static const bool done = (InitControlsResources(), true);
    Q_UNUSED(done);
}

QImage ControlResourceImage(const QString& name)
{
    RegisterControlResources();
    return QImage(QStringLiteral(":/") + name.toLower(), "PNG");
}

} // namespace kv
