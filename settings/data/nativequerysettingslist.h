#pragma once

// The page list of the settings window: which pages it offers, in which order and at which
// level, and the in-memory record source the list grid reads them through. Free of widgets.

#include "app/data/unativesql.h"
#include "settings/data/settingpages.h"

#include <utility>
#include <vector>

namespace kv::settings {

// One entry of the page list; its title is the text it is listed under.
struct TSettingItem {
    TSettingPage PageID = TSettingPage::None;
    int Level = 0;   // 0 group heading (bold), 1 sub page (indented)
};

using TSettingList = std::vector<std::pair<QString, TSettingItem>>;

// Whether the login is the database administrator's ("DBA", ASCII letters in any case).
bool IsDbaLogin(const QString& login);

// The entries the window offers, in the order of SettingPages(). A level-1 entry is listed under
// three blanks and its title; a page for the administrator only to the administrator.
void FillSettingGroups(TSettingList& list, bool dba);

// The title of a page as listed (without leading blanks); empty for a value naming no page.
QString SettingPageTitle(TSettingPage page);

// Fields "_id" (the page id), "title" (the list text) and "type" (the level).
class TNativeQuerySettingsList : public TNativeQuery {
public:
    explicit TNativeQuerySettingsList(bool dba) : m_dba(dba) {}

    bool GetEof() override { return m_position >= int(m_list.size()); }
    void SetSQL(const QString&) override {}
    int GetFieldCount() override { return 3; }
    QString GetFieldName(int index) override;
    TFieldKind GetFieldKind(int index) override { return index == 1 ? fkText : fkInteger; }
    void Next() override { ++m_position; }
    int GetRecordCount() override { return int(m_list.size()); }
    QString GetFieldString(int index) override;
    int GetFieldInteger(int index) override;
    double GetFieldFloat(int index) override { return GetFieldInteger(index); }
    void Open() override;
    void Close() override;

private:
    bool m_dba;
    TSettingList m_list;
    int m_position = 0;
};

} // namespace kv::settings
