/*
 * Supplies the sitemap plug-in's constant identity, built on the first call and shared by
 * reference afterwards.
 */
#include "plugins/marketfeed/pluginidentity.h"

namespace kv::cms {

const TPluginIdentity& PluginIdentity()
{
    // The values are positional and must follow the field order of TPluginIdentity.
    static const TPluginIdentity identity{
        MakeGUID("86C34D9C-63FE-4C9E-B736-26D0805C4705"),
        QStringLiteral("Модуль для генерации файла sitemap.xml"),
        QStringLiteral("SiteMap - подключаемый модуль"),
        QStringLiteral("fSiteMapParams"),
        QStringLiteral("sitemap"),
        QStringLiteral("0"),
        false,
        300};
    return identity;
}

} // namespace kv::cms
