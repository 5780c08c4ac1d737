// The settings window's page list without a window: which pages, in which order, at which
// level, for which login.

#include "settings/data/nativequerysettingslist.h"

#include <gtest/gtest.h>

namespace {

using kv::settings::TNativeQuerySettingsList;

// One expected row of the page list: id is compared with field 0, title with field 1 and level
// with field 2. The titles of level 1 carry three leading spaces that belong to the compared text,
// so trimming them here would break the match.
struct Entry {
    int id;
    const char* title;
    int level;
};

// Every page; the document types page (21) only for the administrator.
const Entry kAll[] = {
    {1, "Общие настройки", 0},
    {2, "   Контактная информация", 1},
    {3, "   Реквизиты юр.лица", 1},
    {4, "Каталог товаров", 0},
    {5, "   Виды окна каталога", 1},
    {6, "   Виды таблиц", 1},
    {7, "   Атрибуты товаров (Характеристики)", 1},
    {8, "   Группировка атрибутов", 1},
    {9, "   Виды опций товаров", 1},
    {10, "   Наборы опций товаров", 1},
    {22, "   Комплекты товаров", 1},
    {23, "   Виды опций комплектов", 1},
    {24, "   Виды комплектов", 1},
    {11, "Способы оплаты", 0},
    {12, "Способы доставки", 0},
    {13, "Валюты", 0},
    {14, "Статусы документов", 0},
    {15, "Отчеты общие", 0},
    {16, "   Отчеты - для редактора", 1},
    {17, "   Отчеты - для клиентского ПО", 1},
    {21, "Виды документов", 0},
    {18, "Обмен данными", 0},
    {20, "Подключаемые модули", 0},
    {19, "Пользователи и права доступа", 0},
};

TEST(SettingsPageList, EntriesByLogin)
{
    struct Case {
        const char* login;
        bool docTypes;
    };
    // The case of the login does not matter, but the whole name must match: "Dba" counts, while
    // "dbadmin" and the empty login do not.
    for (const Case c : {Case{"", false}, Case{"dba", true}, Case{"DBA", true}, Case{"Dba", true},
                         Case{"admin", false}, Case{"dbadmin", false}}) {
        SCOPED_TRACE(c.login);
        TNativeQuerySettingsList q(kv::settings::IsDbaLogin(QString::fromUtf8(c.login)));
        q.Open();
        std::vector<Entry> expected;
        // kAll holds 24 pages, so the administrator expects 24 rows and the other logins 23, with
        // the rest in unchanged order.
        for (const Entry& e : kAll)
            if (e.id != 21 || c.docTypes)
                expected.push_back(e);
        ASSERT_EQ(q.GetRecordCount(), int(expected.size()));
        for (const Entry& e : expected) {
            ASSERT_FALSE(q.GetEof());
            EXPECT_EQ(q.GetFieldInteger(0), e.id);
            // The id is an integer field, yet it must also be readable as text.
            EXPECT_EQ(q.GetFieldString(0), QString::number(e.id));
            EXPECT_EQ(q.GetFieldString(1), QString::fromUtf8(e.title));
            EXPECT_EQ(q.GetFieldInteger(2), e.level);
            q.Next();
        }
        EXPECT_TRUE(q.GetEof());
        q.Close();
        // Closing drops the rows, so the count falls back to 0.
        EXPECT_EQ(q.GetRecordCount(), 0);
    }
}

TEST(SettingsPageList, FieldsAndTitles)
{
    TNativeQuerySettingsList q(false);
    // The query is not opened in this test: the field names and kinds are known without any rows.
    ASSERT_EQ(q.GetFieldCount(), 3);
    EXPECT_EQ(q.GetFieldName(0), "_id");
    EXPECT_EQ(q.GetFieldName(1), "title");
    EXPECT_EQ(q.GetFieldName(2), "type");
    EXPECT_EQ(q.GetFieldKind(1), kv::fkText);
    EXPECT_EQ(q.GetFieldKind(2), kv::fkInteger);
    // Past the end nothing is read.
    EXPECT_TRUE(q.GetEof());
    EXPECT_EQ(q.GetFieldString(1), "");
    // The title looked up by page comes without the indent that the list puts before it.
    EXPECT_EQ(kv::settings::SettingPageTitle(kv::settings::TSettingPage::Attributes), QString::fromUtf8("Атрибуты товаров (Характеристики)"));
    // 25 is one above the highest id in kAll; a page that does not exist has an empty title.
    EXPECT_EQ(kv::settings::SettingPageTitle(kv::settings::TSettingPage(25)), "");
}

} // namespace
