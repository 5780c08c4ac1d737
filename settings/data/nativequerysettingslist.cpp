#include "settings/data/nativequerysettingslist.h"

namespace kv::settings {

namespace {

struct PageEntry {
    int id;
    int level;
    const char16_t* title;
};

// The order of the list. The product-set pages follow the option sets, and users and rights
// come last: both were built but had no entry, so nobody could reach them.
constexpr PageEntry kPages[] = {
    {1, 0, u"Общие настройки"},
    {2, 1, u"Контактная информация"},
    {3, 1, u"Реквизиты юр.лица"},
    {4, 0, u"Каталог товаров"},
    {5, 1, u"Виды окна каталога"},
    {6, 1, u"Виды таблиц"},
    {7, 1, u"Атрибуты товаров (Характеристики)"},
    {8, 1, u"Группировка атрибутов"},
    {9, 1, u"Виды опций товаров"},
    {10, 1, u"Наборы опций товаров"},
    {22, 1, u"Комплекты товаров"},
    {23, 1, u"Виды опций комплектов"},
    {24, 1, u"Виды комплектов"},
    {11, 0, u"Способы оплаты"},
    {12, 0, u"Способы доставки"},
    {13, 0, u"Валюты"},
    {14, 0, u"Статусы документов"},
    {15, 0, u"Отчеты общие"},
    {16, 1, u"Отчеты - для редактора"},
    {17, 1, u"Отчеты - для клиентского ПО"},
    {21, 0, u"Виды документов"},
    {18, 0, u"Обмен данными"},
    {20, 0, u"Подключаемые модули"},
    {19, 0, u"Пользователи и права доступа"},
};

constexpr int kDocTypesPage = 21;

} // namespace

bool IsDbaLogin(const QString& login)
{
    return SameTextAscii(login, QStringLiteral("DBA"));
}

void FillSettingGroups(TSettingList& list, bool dba)
{
    for (const PageEntry& page : kPages) {
        if (page.id == kDocTypesPage && !dba)
            continue;
        const QString title = QString::fromUtf16(page.title);
        list.emplace_back(page.level == 1 ? QStringLiteral("   ") + title : title, TSettingItem{page.id, page.level});
    }
}

QString SettingPageTitle(int pageId)
{
    for (const PageEntry& page : kPages)
        if (page.id == pageId)
            return QString::fromUtf16(page.title);
    return {};
}

QString TNativeQuerySettingsList::GetFieldName(int index)
{
    static const char* const names[] = {"_id", "title", "type"};
    return index >= 0 && index < 3 ? QLatin1String(names[index]) : QString();
}

QString TNativeQuerySettingsList::GetFieldString(int index)
{
    if (GetEof())
        return {};
    const auto& [title, item] = m_list[size_t(m_position)];
    switch (index) {
    case 0: return QString::number(item.PageID);
    case 1: return title;
    case 2: return QString::number(item.Level);
    default: return {};
    }
}

int TNativeQuerySettingsList::GetFieldInteger(int index)
{
    if (GetEof())
        return 0;
    const TSettingItem& item = m_list[size_t(m_position)].second;
    return index == 0 ? item.PageID : index == 2 ? item.Level : 0;
}

void TNativeQuerySettingsList::Open()
{
    m_list.clear();
    m_position = 0;
    FillSettingGroups(m_list, m_dba);
}

void TNativeQuerySettingsList::Close()
{
    m_list.clear();
    m_position = 0;
}

} // namespace kv::settings
