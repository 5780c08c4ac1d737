/*
 * Supplies the constant record that sets this module apart, built on the first call and returned
 * by reference to the same object ever after.
 */
#include "plugins/marketfeed/pluginidentity.h"

namespace kv::cms {

const TPluginIdentity& PluginIdentity()
{
    static const TPluginIdentity identity{
        MakeGUID("19E919E7-AB6C-4518-9CAC-CB1D2198A980"),
        QStringLiteral("YandexMarket - подключаемый модуль"),
        QStringLiteral("YandexMarket - подключаемый модуль"),
        QStringLiteral("fYandexMarketParams"),
        QStringLiteral("yandexmarket"),
        QString(),
        true,
        350};
    return identity;
}

} // namespace kv::cms
