// Attribute-list texts, attribute captions and empty tests, and the colour text form, without
// a database.

#include "app/colortext.h"
#include "app/uattrsetup.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

using namespace kv;

TEST(SplitAtDelimiter, SplitsAtTheFirstOccurrenceCountingCharacters)
{
    struct {
        const char* name;
        QString text, delimiter, before, after;
        bool found;
    } cases[] = {
        {"no bar", "abc", "|", "", "abc", false},
        {"two bars", "a|b|c", "|", "a", "b|c", true},
        {"leading", "|x", "|", "", "x", true},
        {"trailing", "x|", "|", "x", "", true},
        {"two-character delimiter absent drops one character", "12abc", "~t", "", "2abc", false},
        {"two-character delimiter", "12~tab~tc", "~t", "12", "ab~tc", true},
        {"non-Latin text", "Цвет|синий", "|", "Цвет", "синий", true},
        {"emoji before a missing ~t", QString::fromUtf8("😀x"), "~t", "", "x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString before = "old", after = "old";
        EXPECT_EQ(SplitAtDelimiter(c.text, before, after, c.delimiter), c.found);
        EXPECT_EQ(before, c.before);
        EXPECT_EQ(after, c.after);
    }
    EXPECT_EQ(PosInText("~t", QString::fromUtf8("😀~t")), 2);
    EXPECT_EQ(PosInText("x", "abc"), 0);
}

TEST(AttrListGroup, ParsesWritesAndRoundTrips)
{
    struct {
        const char* name;
        QString text;
        QString written; // GetText after SetText
        int count;
    } cases[] = {
        {"two lines", "12~t5~n40~t7", "12~t5~n40~t7", 2},
        {"empty text", "", "", 0},
        {"empty value dropped", "12~t~n40~t7", "40~t7", 1},
        {"value containing ~t", "12~ta~tb", "12~ta~tb", 1},
        {"later line of an id replaces", "12~t1~n40~t2~n12~t3", "12~t3~n40~t2", 2},
        {"trailing marker", "12~t1~n", "12~t1", 1},
        {"Cyrillic and emoji", QString::fromUtf8("7~tЁж 😀"), QString::fromUtf8("7~tЁж 😀"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TAttrListGroup group;
        group.Modified = true;
        group.SetText(c.text);
        EXPECT_FALSE(group.Modified);
        EXPECT_EQ(group.Count(), c.count);
        EXPECT_EQ(group.GetText(), c.written);
    }
}

TEST(AttrListGroup, SetValueAppendsReplacesRemovesAndRefusesForgedLines)
{
    TAttrListGroup group;
    group.SetText("1~ta~n2~tb");
    group.SetValue("3", "c");
    group.SetValue("1", "z");
    group.SetValue("2", "");
    EXPECT_TRUE(group.Modified);
    EXPECT_EQ(group.GetText(), "1~tz~n3~tc");
    EXPECT_THROW(group.SetValue("4", "x~n5~tforged"), EDatabaseError);
    EXPECT_EQ(group.GetText(), "1~tz~n3~tc");
    EXPECT_EQ(group.Value("3"), "c");
    group.Clear();
    EXPECT_FALSE(group.Modified);
    EXPECT_EQ(group.GetText(), "");
}

TEST(AttrValues, EmptyTestsByDataType)
{
    struct {
        const char* name;
        int dataType;
        QVariant value;
        bool empty;
    } cases[] = {
        {"integer text 0", 1, QVariant(QString("0")), true},
        {"integer empty text", 1, QVariant(QString("")), true},
        {"integer 5", 1, QVariant(5), false},
        {"price number 0", -2, QVariant(0.0), true},
        {"price text 0.00", -2, QVariant(QString("0.00")), true},
        {"stock text abc", -6, QVariant(QString("abc")), false},
        {"date null", 3, QVariant(), true},
        {"date zero", 3, QVariant(0), true},
        {"date set", 3, QVariant(QDateTime(QDate(2024, 3, 5), QTime())), false},
        {"text 0", 0, QVariant(QString("0")), false},
        {"text empty", 0, QVariant(QString("")), true},
        {"manufacturer number 0", -13, QVariant(0), false},
        {"null text", 0, QVariant(QMetaType(QMetaType::QString)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsAttrValueEmpty(c.dataType, c.value), c.empty);
    }
    TAttrSetupItem stock(nullptr, atSystem, -6, "Остаток", "FSTATE", 99);
    stock.SetValue(0);
    EXPECT_FALSE(stock.IsValueEmpty());
    TAttrSetupItem number(nullptr, atCommon, 1, "Число", "FATT_INT_1", 10);
    EXPECT_TRUE(number.IsValueEmpty());
    number.SetValue(0);
    EXPECT_TRUE(number.IsValueEmpty());
    number.SetValue(2);
    EXPECT_FALSE(number.IsValueEmpty());
}

TEST(AttrValues, CaptionsTypesAndDefaults)
{
    TAttrSetupItem special(nullptr, atSpecial, 0, "Особое", "", 10);
    EXPECT_EQ(GetAttrSetupCaption(&special, false, true, false), "");
    EXPECT_EQ(GetAttrSetupCaption(&special, true, true, true), "Особое; Строка");
    TAttrSetupItem price(nullptr, atCommon, -2, "Цена опт", "FATT_PRICE_3", 10);
    EXPECT_EQ(GetAttrSetupCaption(&price, true, true, true), "Цена опт; Общее; Стоимость товара");
    EXPECT_EQ(GetAttrSetupCaption(&price, false, false, true), "Стоимость товара");
    TAttrSetupItem odd(nullptr, atGroup, -99, "", "", 10);
    EXPECT_EQ(GetAttrSetupCaption(&odd, true, true, true), "Групповое");

    struct {
        int dataType;
        const char* exportType;
        bool text;
        QVariant empty;
    } types[] = {{0, "string", true, QString()},    {1, "int", false, 0},      {2, "double", false, 0},
                 {3, "date", false, 0},             {-2, "double", false, 0},  {-6, "int", false, 0},
                 {-7, "int", false, 0},             {-8, "string", true, QString()},
                 {-9, "string", false, QString()},  {-13, "string", true, QString()},
                 {-14, "string", false, QString()}, {-30, "string", true, QString()}};
    for (const auto& t : types) {
        SCOPED_TRACE(t.dataType);
        EXPECT_EQ(GetAttrExportTypeName(t.dataType), t.exportType);
        EXPECT_EQ(IsTextDataType(t.dataType), t.text);
        EXPECT_EQ(GetAttrDefaultValue(t.dataType), t.empty);
    }
    EXPECT_EQ(TAttrSetupItem(nullptr, atCommon, -13, "", "FMANUFACTURER", 10).GetKeyFieldName(), "FIDMANUFACTURER");
    EXPECT_EQ(TAttrSetupItem(nullptr, atCommon, 0, "", "FATT_STR_1", 10).GetKeyFieldName(), "FATT_STR_1");
}

TEST(AttrValues, ViewFormatsAndColourTexts)
{
    struct {
        const char* name;
        QString text;
        TColor font, back;
        QString written;
    } cases[] = {
        {"red then bar", "clRed|", clRed, clNone, "clRed|clNone"},
        {"empty", "", clNone, clNone, "clNone|clNone"},
        {"red alone is background", "clRed", clNone, clRed, "clNone|clRed"},
        {"bar alone", "|", clNone, clNone, "clNone|clNone"},
        {"hex and system name", "$00123456|clWindow", 0x00123456, clWindow, "$00123456|clWindow"},
        {"decimal and lower-case name", "255|clwhite", clRed, clWhite, "clRed|clWhite"},
        {"unreadable parts", "rot|$XYZ", clNone, clNone, "clNone|clNone"},
        {"negative integer", "-16777201|0x10", 0xFF00000F, 0x10, "$FF00000F|$00000010"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TAttrSetupItem item;
        item.SetViewFormat(c.text);
        EXPECT_EQ(item.FontColor, c.font);
        EXPECT_EQ(item.BgColor, c.back);
        EXPECT_EQ(item.GetViewFormat(), c.written);
    }
    for (TColor color : {clNone, clDefault, clBlack, clHighlight, TColor(0x00ABCDEF), TColor(0x8000001E)}) {
        TColor back = 1;
        ASSERT_TRUE(TextToColor(ColorToText(color), back));
        EXPECT_EQ(back, color);
    }
    EXPECT_EQ(ColorToText(0x8000000F), "clBtnFace");
    EXPECT_EQ(TextToColorOrNone("99999999999"), clNone);
}

} // namespace
