/*
 * Turns the fixed table of settings pages into the rows of the page list. Open has
 * FillSettingGroups rebuild m_list for the administrator flag given at construction, and the
 * getters read the entry at m_position.
 */
#include "settings/data/nativequerysettingslist.h"

namespace kv::settings {

bool IsDbaLogin(const QString& login)
{
    return SameTextAscii(login, QStringLiteral("DBA"));
}

// Appends without clearing, so a caller wanting a fresh list empties it first, as Open does.
void FillSettingGroups(TSettingList& list, bool dba)
{
    for (const TSettingPageDef& page : SettingPages()) {
        if (page.DbaOnly && !dba)
            continue;
        const QString title = QString::fromUtf16(page.Title);
        // The blanks are part of the listed text only; SettingPageTitle gives the title without
        // them.
        list.emplace_back(page.Level == 1 ? QStringLiteral("   ") + title : title, TSettingItem{page.Page, page.Level});
    }
}

QString SettingPageTitle(TSettingPage page)
{
    const TSettingPageDef* def = SettingPageDef(page);
    return def ? QString::fromUtf16(def->Title) : QString();
}

// The order must match the indices in the two getters and in GetFieldKind.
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
    case 0: return QString::number(int(item.PageID));
    case 1: return title;
    case 2: return QString::number(item.Level);
    default: return {};
    }
}

// The title has no number and gives 0, as does a position past the end.
int TNativeQuerySettingsList::GetFieldInteger(int index)
{
    if (GetEof())
        return 0;
    const TSettingItem& item = m_list[size_t(m_position)].second;
    return index == 0 ? int(item.PageID) : index == 2 ? item.Level : 0;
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
