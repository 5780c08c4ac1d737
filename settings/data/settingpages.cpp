/*
 * Holds the fixed table of the settings pages and answers lookups in it. The order of the rows is
 * the order of the page list, and a sub page belongs under the nearest heading of level 0 above
 * it, as Contacts does under Main. The table is constant data with static storage, so the span and
 * the pointers handed out stay valid for the whole run.
 */
#include "settings/data/settingpages.h"

namespace kv::settings {

namespace {

using P = TSettingPage;

// The product-set pages follow the option sets, and users and rights come last: both were built
// but had no entry, so nobody could reach them.
constexpr TSettingPageDef kPages[] = {
    {P::Main, 0, u"Общие настройки", "PSettingGroupMain", false},
    {P::Contacts, 1, u"Контактная информация", "PSettingGroupContacts", false},
    {P::Company, 1, u"Реквизиты юр.лица", "PSettingGroupYur", false},
    {P::Catalog, 0, u"Каталог товаров", "PSettingGroupCatalog", false},
    {P::CatalogViews, 1, u"Виды окна каталога", "PSettingGroupCatalogVids", false},
    {P::Tables, 1, u"Виды таблиц", "PSettingGroupCatalogTables", false},
    {P::Attributes, 1, u"Атрибуты товаров (Характеристики)", "PSettingGroupCatalogAttrs", false},
    {P::AttrGroups, 1, u"Группировка атрибутов", "PSettingGroupCatalogAttrsGroup", false},
    {P::OptionTypes, 1, u"Виды опций товаров", "PSettingGroupCatalogOptionsTypeList", false},
    {P::OptionSets, 1, u"Наборы опций товаров", "PSettingGroupCatalogOptionsGroupList", false},
    {P::Sets, 1, u"Комплекты товаров", "PSettingGroupCatalogSet", false},
    {P::SetOptionTypes, 1, u"Виды опций комплектов", "PSettingGroupCatalogSetTypeList", false},
    {P::SetTypes, 1, u"Виды комплектов", "PSettingGroupCatalogSetGroupList", false},
    {P::Payment, 0, u"Способы оплаты", "PSettingGroupCatalogListPayment", false},
    {P::Shipping, 0, u"Способы доставки", "PSettingGroupCatalogListShipping", false},
    {P::Currencies, 0, u"Валюты", "PSettingGroupCatalogListCurrency", false},
    {P::DocumentStates, 0, u"Статусы документов", "PSettingGroupDocumentStatus", false},
    {P::Reports, 0, u"Отчеты общие", "PSettingGroupReports", false},
    {P::EditorReports, 1, u"Отчеты - для редактора", "PSettingGroupReports", false},
    {P::ClientReports, 1, u"Отчеты - для клиентского ПО", "PSettingGroupReports", false},
    {P::DocTypes, 0, u"Виды документов", "PSettingGroupDocTypeList", true},
    {P::Exchange, 0, u"Обмен данными", "PSettingExchangeData", false},
    {P::Plugins, 0, u"Подключаемые модули", "PSettingsPluginsList", false},
    {P::Users, 0, u"Пользователи и права доступа", "PSettingsPermissions", false},
};

} // namespace

std::span<const TSettingPageDef> SettingPages()
{
    return kPages;
}

// Scans the table from the top and answers the first match. TSettingPage::None has no row and so
// gives nullptr, which callers have to test for.
const TSettingPageDef* SettingPageDef(TSettingPage page)
{
    for (const TSettingPageDef& def : kPages)
        if (def.Page == page)
            return &def;
    return nullptr;
}

bool IsReportPage(TSettingPage page)
{
    // Has to name the same pages whose rows carry the panel PSettingGroupReports: Reports,
    // EditorReports and ClientReports. A further report page needs its row in the table and its
    // test here.
    return page == P::Reports || page == P::EditorReports || page == P::ClientReports;
}

} // namespace kv::settings
