// Attribute-list texts, attribute captions and empty tests, and the colour text form, without
// a database.

#include "app/colortext.h"
#include "app/uattrsetup.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

using namespace kv;

// A missing delimiter leaves the first part empty and puts the text in the second, less as many
// leading characters as the delimiter has beyond one: "12abc" at "~t" gives "2abc", "abc" at "|"
// stays whole.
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
        // Both outputs start with a text no case expects, so a split that finds no delimiter must
        // still overwrite them.
        QString before = "old", after = "old";
        EXPECT_EQ(SplitAtDelimiter(c.text, before, after, c.delimiter), c.found);
        EXPECT_EQ(before, c.before);
        EXPECT_EQ(after, c.after);
    }
    // Positions count from 1, and 0 means not found. The emoji fills two UTF-16 units of the
    // QString but counts as one character, so the mark stands at 2, not 3.
    EXPECT_EQ(PosInText("~t", QString::fromUtf8("😀~t")), 2);
    EXPECT_EQ(PosInText("x", "abc"), 0);
}

TEST(AttrListGroup, ParsesWritesAndRoundTrips)
{
    struct {
        const char* name;
        QString text;
        // An entry is an id, "~t" and a value; "~n" parts the entries. An id given twice keeps its
        // first place and its last value, so "12~t1~n40~t2~n12~t3" is written as "12~t3~n40~t2".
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
        // Set beforehand, so that the check below proves SetText resets the flag: a freshly read
        // text counts as unchanged.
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
    // An unknown id is appended, a known one changes in place and an empty value removes its
    // entry: 3 comes last, 1 becomes z, 2 is gone.
    group.SetValue("3", "c");
    group.SetValue("1", "z");
    group.SetValue("2", "");
    EXPECT_TRUE(group.Modified);
    EXPECT_EQ(group.GetText(), "1~tz~n3~tc");
    // Written out, a value holding "~n" would read back as a further entry, here one for id 5. It
    // is refused and the list stays as it was, whereas a "~t" inside a value is allowed, since
    // only the first one in an entry separates.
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
        TAttrDataType dataType;
        // Whether zero is empty depends on the type: it is for integer, price and date, but a
        // string "0" or a manufacturer 0 is a value. Text that is no number, such as "abc" for a
        // stock, is not empty either.
        QVariant value;
        bool empty;
    } cases[] = {
        {"integer text 0", adtInteger, QVariant(QString("0")), true},
        {"integer empty text", adtInteger, QVariant(QString("")), true},
        {"integer 5", adtInteger, QVariant(5), false},
        {"price number 0", adtPrice, QVariant(0.0), true},
        {"price text 0.00", adtPrice, QVariant(QString("0.00")), true},
        {"stock text abc", adtState, QVariant(QString("abc")), false},
        {"date null", adtDate, QVariant(), true},
        {"date zero", adtDate, QVariant(0), true},
        {"date set", adtDate, QVariant(QDateTime(QDate(2024, 3, 5), QTime())), false},
        {"text 0", adtString, QVariant(QString("0")), false},
        {"text empty", adtString, QVariant(QString("")), true},
        {"manufacturer number 0", adtManufacturer, QVariant(0), false},
        {"null text", adtString, QVariant(QMetaType(QMetaType::QString)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsAttrValueEmpty(c.dataType, c.value), c.empty);
    }
    // Two items judge the same 0 differently: the stock attribute FSTATE counts it as a value, the
    // common integer as empty.
    TAttrSetupItem stock(nullptr, atSystem, adtState, "Остаток", "FSTATE", 99);
    stock.SetValue(0);
    EXPECT_FALSE(stock.IsValueEmpty());
    TAttrSetupItem number(nullptr, atCommon, adtInteger, "Число", "FATT_INT_1", 10);
    EXPECT_TRUE(number.IsValueEmpty());
    number.SetValue(0);
    EXPECT_TRUE(number.IsValueEmpty());
    number.SetValue(2);
    EXPECT_FALSE(number.IsValueEmpty());
}

TEST(AttrValues, CaptionsTypesAndDefaults)
{
    TAttrSetupItem special(nullptr, atSpecial, adtString, "Особое", "", 10);
    // The flags ask for title, kind and data type, in that order. The special kind has no text, so
    // alone it gives an empty caption, and between title and type it leaves no doubled separator.
    EXPECT_EQ(GetAttrSetupCaption(&special, false, true, false), "");
    EXPECT_EQ(GetAttrSetupCaption(&special, true, true, true), "Особое; Строка");
    TAttrSetupItem price(nullptr, atCommon, adtPrice, "Цена опт", "FATT_PRICE_3", 10);
    EXPECT_EQ(GetAttrSetupCaption(&price, true, true, true), "Цена опт; Общее; Стоимость товара");
    EXPECT_EQ(GetAttrSetupCaption(&price, false, false, true), "Стоимость товара");
    TAttrSetupItem odd(nullptr, atGroup, adtSetGroup, "", "", 10);
    EXPECT_EQ(GetAttrSetupCaption(&odd, true, true, true), "Групповое");

    struct {
        TAttrDataType dataType;
        const char* exportType;
        // This does not follow from the export type: currency and adtNds export as strings and
        // default to an empty text, yet are no text types.
        bool text;
        QVariant empty;
    } types[] = {{adtString, "string", true, QString()},   {adtInteger, "int", false, 0},
                 {adtFloat, "double", false, 0},             {adtDate, "date", false, 0},
                 {adtPrice, "double", false, 0},             {adtState, "int", false, 0},
                 {adtMinPack, "int", false, 0},              {adtPack, "string", true, QString()},
                 {adtCurrency, "string", false, QString()},  {adtManufacturer, "string", true, QString()},
                 {adtNds, "string", false, QString()},       {adtSeoH2, "string", true, QString()}};
    for (const auto& t : types) {
        SCOPED_TRACE(StoredAttrDataType(t.dataType));
        EXPECT_EQ(GetAttrExportTypeName(t.dataType), t.exportType);
        EXPECT_EQ(IsTextDataType(t.dataType), t.text);
        EXPECT_EQ(GetAttrDefaultValue(t.dataType), t.empty);
    }
    // Only the manufacturer's key field differs from its field name here; the plain text attribute
    // is its own key.
    EXPECT_EQ(TAttrSetupItem(nullptr, atCommon, adtManufacturer, "", "FMANUFACTURER", 10).GetKeyFieldName(), "FIDMANUFACTURER");
    EXPECT_EQ(TAttrSetupItem(nullptr, atCommon, adtString, "", "FATT_STR_1", 10).GetKeyFieldName(), "FATT_STR_1");
}

// A stored number comes back as its type or kind; a number none has is refused, never taken for one.
TEST(AttrValues, StoredNumbersOfTypesAndKinds)
{
    // The refused numbers lie just past the ends, 4 and -37, and in the gaps, -10 and -33, so
    // checking only the range from -36 to 3 would let two of them through.
    struct {
        const char* name;
        int stored;
        std::optional<TAttrDataType> type;
    } types[] = {{"text", 0, adtString},
                 {"date", 3, adtDate},
                 {"product code", -1, adtNumber},
                 {"SEO description", -32, adtSeoDescription},
                 {"pricing", -35, adtPricing},
                 {"set group", -36, adtSetGroup},
                 {"past the date", 4, std::nullopt},
                 {"between currency and barcode", -10, std::nullopt},
                 {"between SEO and pricing", -33, std::nullopt},
                 {"past the set group", -37, std::nullopt}};
    for (const auto& c : types) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AttrDataTypeFromStored(c.stored), c.type);
        if (c.type) {
            EXPECT_EQ(StoredAttrDataType(*c.type), c.stored);
            EXPECT_EQ(CheckedAttrDataType(c.stored), *c.type);
        } else {
            try {
                CheckedAttrDataType(c.stored);
                ADD_FAILURE() << "taken";
            } catch (const EDatabaseError& e) {
                EXPECT_EQ(e.Message(), QString("Неизвестный тип данных атрибута: %1").arg(c.stored));
            }
        }
    }
    struct {
        int stored;
        std::optional<TAttrKind> kind;
    } kinds[] = {{0, atSystem}, {1, atCommon}, {2, atGroup}, {3, atSpecial}, {4, std::nullopt}, {-1, std::nullopt}};
    for (const auto& c : kinds) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(AttrKindFromStored(c.stored), c.kind);
        if (c.kind)
            EXPECT_EQ(CheckedAttrKind(c.stored), *c.kind);
        else
            EXPECT_THROW(CheckedAttrKind(c.stored), EDatabaseError);
    }
}

TEST(AttrValues, ViewFormatsAndColourTexts)
{
    struct {
        const char* name;
        QString text;
        TColor font, back;
        // Without a bar the whole text is the background, as with SplitAtDelimiter. Writing
        // settles on one spelling, a name where the colour has one, otherwise "$" and eight hex
        // digits: 255 returns as clRed, 0x10 as $00000010. Unreadable parts become clNone.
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
        // 1 is none of the listed colours, so a conversion that reports success without writing
        // its result is caught.
        TColor back = 1;
        ASSERT_TRUE(TextToColor(ColorToText(color), back));
        EXPECT_EQ(back, color);
    }
    EXPECT_EQ(ColorToText(0x8000000F), "clBtnFace");
    // Above 4294967295, the largest 32-bit number, a text must give clNone and not a colour made
    // of its low bits.
    EXPECT_EQ(TextToColorOrNone("99999999999"), clNone);
}

} // namespace
