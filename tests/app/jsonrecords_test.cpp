// The exchange's JSON writer and reader helpers.

#include "app/jsonrecords.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonRecords, RecordsPairsAndEscapes)
{
    kv::TJsonRecords json;
    EXPECT_EQ(json.GetText(false), "");
    json.BeginRecord();
    json.AddInteger("id", 17);
    json.EndRecord();
    EXPECT_EQ("{\"RecordSet\":[" + json.GetText(false) + "]}", R"({"RecordSet":[{"id":"17"}]})");
    json.BeginRecord();
    json.EndRecord();
    EXPECT_EQ(json.GetText(true), R"({"id":"17"},{})");
    EXPECT_EQ(json.RecordCount(), 0);

    struct Case {
        const char* name;
        QString value;
        QByteArray written;
    };
    const Case cases[] = {
        {"quote and solidus", "a\"b/c\\d", R"("a\"b\/c\\d")"},
        {"control bytes", QString("\b\t\n\f\r") + QChar(11) + QChar(1), R"("\b\t\n\f\r\u000B\u0001")"},
        {"Cyrillic stays UTF-8", "Заказ", "\"Заказ\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kv::JSONQuoteString(c.value), c.written);
    }
    json.BeginRecord();
    json.AddString("name", "x");
    json.AddArray("items", "");
    json.EndRecord();
    EXPECT_EQ(json.GetText(true), R"({"name":"x","items":[]})");
}

TEST(JsonRecords, ReadingMembersAsText)
{
    const auto object = kv::ParseJSONText(R"({"total":3,"text":"3","flag":true,"none":null,"list":[1]})");
    EXPECT_EQ(kv::JSONGetString(object, "total"), "3");
    EXPECT_EQ(kv::JSONGetString(object, "text"), "3");
    EXPECT_EQ(kv::JSONGetString(object, "flag"), "true");
    EXPECT_EQ(kv::JSONGetString(object, "absent"), "");
    EXPECT_ANY_THROW(kv::JSONGetString(object, "none"));
    EXPECT_ANY_THROW(kv::JSONGetString(object, "list"));
    EXPECT_ANY_THROW(kv::ParseJSONText("{not json"));
}

} // namespace
