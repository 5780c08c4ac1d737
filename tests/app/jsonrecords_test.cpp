// The exchange's JSON writer and reader helpers.

#include "app/jsonrecords.h"

#include <gtest/gtest.h>

namespace {

// Records are built with TJsonRecords and JSON text is read back through the kv helpers, with
// exact text compared in both directions. Pairs go between BeginRecord and EndRecord; GetText
// joins the records with commas and leaves the outer brackets to the caller, and its argument true
// also empties the list. On the reading side an absent member gives empty text, while null, an
// object or a list throws.
TEST(JsonRecords, RecordsPairsAndEscapes)
{
    kv::TJsonRecords json;
    EXPECT_EQ(json.GetText(false), "");
    json.BeginRecord();
    // The number is written as a quoted string, "17".
    json.AddInteger("id", 17);
    json.EndRecord();
    EXPECT_EQ("{\"RecordSet\":[" + json.GetText(false) + "]}", R"({"RecordSet":[{"id":"17"}]})");
    json.BeginRecord();
    json.EndRecord();
    // The first record is still there because the earlier calls passed false. A record without
    // pairs is written as {}.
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
        {"emoji stays UTF-8", QString::fromUtf8("\xF0\x9F\x98\x80"), "\"\xF0\x9F\x98\x80\""},
        {"byte 127 stays raw", QString(QChar(127)), "\"\x7F\""},
        {"bad UTF-8 becomes the replacement character", QString::fromUtf8("a\xFF" "b"), "\"a\xEF\xBF\xBD" "b\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kv::JSONQuoteString(c.value), c.written);
    }
    // The same object is used again after being emptied, and the new record gets no leading comma.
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
    // null is no text: reading it fails as an object or a list does
    EXPECT_ANY_THROW(kv::JSONGetString(object, "none"));
    EXPECT_ANY_THROW(kv::JSONGetString(object, "list"));
    EXPECT_ANY_THROW(kv::ParseJSONText("{not json"));
}

TEST(JsonRecords, ReadingByPathAndMemberOrder)
{
    const auto data = kv::ParseJSONText(QString::fromUtf8(
        R"({"z":1,"a":{"b":[{"c":"Ёж \ud83d\ude00"},{"c":2.5}],"n":null,"t":true},"m":"x"})"));
    struct Case {
        const char* path;
        QString text;
    };
    // The last four paths lead nowhere: an index past the end, a missing member, an index on a
    // string and an index that is no number. Each gives empty text instead of an exception.
    const Case cases[] = {
        {"a.b[0].c", QString::fromUtf8("Ёж \xF0\x9F\x98\x80")},
        {"a.b[1].c", "2.5"},
        {"a.t", "true"},
        {"m", "x"},
        {"a.b[2].c", ""},
        {"a.x.y", ""},
        {"m[0]", ""},
        {"a.b[x]", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(kv::JSONGetStringByPath(data, c.path), c.text);
    }
    EXPECT_ANY_THROW(kv::JSONGetStringByPath(data, "a.b"));
    EXPECT_ANY_THROW(kv::JSONGetStringByPath(data, "a"));
    EXPECT_ANY_THROW(kv::JSONGetStringByPath(data, "a.n"));
    // Records sent as an object's members are taken in the order sent.
    QStringList keys;
    for (const auto& [key, value] : data.items())
        keys << QString::fromStdString(key);
    // Sorted by name the keys would be a, m, z.
    EXPECT_EQ(keys, QStringList({"z", "a", "m"}));
}

} // namespace
