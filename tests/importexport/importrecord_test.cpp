// A sheet row read into the record the import writes: values in their columns' form, what was
// cut, rounded or refused, keys that are never cut or rounded, and the sentences that say so.

#include "importexport/importrecord.h"

#include "app/data/attrdatatype.h"
#include "importexport/nativequeryspreadsheet.h"

#include <gtest/gtest.h>

namespace {

using namespace kv::import;

// Builds a link row the way the cases need it. ColIndex counts sheet columns from 1, so column 1
// is the first cell handed to Read; 0 means the row has no sheet column, and the sentences then
// leave out the "столбец" part. A Length of 0 sets no limit of the row's own, which leaves the
// column's length to decide where a text is cut.
TAttrLinkData Row(kv::TAttrDataType type, const QString& title, const QString& field, int column, int length = 0)
{
    TAttrLinkData row;
    row.ID = type == kv::adtPrice ? 4 : kv::StoredAttrDataType(type);
    row.DataType = type;
    row.Title = title;
    row.FieldName = field;
    row.ColIndex = column;
    row.Length = length;
    return row;
}

// The shapes of the catalog's columns as the system tables give them.
const TImportColumn kVarchar50{TColumnType::Varchar, 0, 0, 50};
const TImportColumn kVarchar500{TColumnType::Varchar, 0, 0, 500};
// 15 digits with 2 of them after the point leave 13 before it, so the largest amount is
// 9999999999999.99. The refusal of "1E20" in FaultSentences quotes exactly this bound.
const TImportColumn kMoney{TColumnType::Bigint, -2, 15, 0};  // NUMERIC(15,2)
const TImportColumn kRate{TColumnType::Integer, -1, 5, 0};     // NUMERIC(5,1)
const TImportColumn kRatio{TColumnType::Bigint, -3, 15, 0};  // NUMERIC(15,3)
// A whole-number column with scale 0 refuses a fraction instead of rounding it: "1,5" is Unfit,
// while the same text in a money column would simply become 1.50.
const TImportColumn kInteger{TColumnType::Integer, 0, 0, 0};
const TImportColumn kDouble{TColumnType::Double, 0, 0, 0};

// The faults fall into two groups. Cut and Rounded still give a value to write, while
// RoundsToZero, Unread, Unfit and Unreadable leave it empty. An empty value alone proves no fault,
// though: an empty price cell also gives "" with None. Halves round up, as "0,005" to 0.01 and
// "18,25" to 18.3 show; rounding to the even digit would give 0.00 and 18.2.
TEST(ImportRecord, ValuesTakeTheFormOfTheirColumn)
{
    const TAttrLinkData price = Row(kv::adtPrice, "Цена", "FPRICE", 3);
    const TAttrLinkData stock = Row(kv::adtState, "Остаток на складе", "FSTATE", 4);
    const TAttrLinkData number = Row(kv::adtNumber, "Код товара", "FNUMBER", 1);
    // The row's own length of 100 is smaller than the 500 of the column it is tried with, and the
    // smaller limit must win.
    const TAttrLinkData name = Row(kv::adtName, "Наименование", "FNAME", 2, 100);
    const TAttrLinkData date = Row(kv::adtDate, "Дата поступления", "FATT_DATE_7", 5);
    const TAttrLinkData weight = Row(kv::adtFloat, "Вес", "FATT_FLOAT_8", 6);
    // A manufacturer is looked up by its text, so the text passes through untouched although the
    // column is an integer one. Fitting it to the column would refuse every name as not a number.
    const TAttrLinkData maker = Row(kv::adtManufacturer, "Производитель", "FIDMANUFACTURER", 7);
    const TAttrLinkData vat = Row(kv::adtNds, "Ставка НДС", "FNDS", 8);
    // A flag is "1" or "0": a word and an empty cell both become "0". An unreadable cell must not,
    // because it would then clear the flag on no evidence, so it gives an empty value and a fault.
    const TAttrLinkData fresh = Row(kv::adtNew, "Новинка", "FNEW", 9);
    // 60 characters overrun the 50 of the number's column. 300 overrun the name row's 100 but fit
    // the column's 500, so a cut of that text can come only from the row's length.
    const QString long60(60, u'Ч'), long300(300, u'ж');
    const struct {
        const char* name;
        const TAttrLinkData& row;
        // Null where no column description is given. The row's data type alone then decides the
        // form: a date is still checked and rewritten as dd.mm.yyyy, and a number keeps its
        // digits, with "0,000001" becoming 1E-6 and not being rounded.
        const TImportColumn* column;
        QString cell, value;
        TValueFault fault;
        // Characters for a cut, decimals for the two rounding faults. It is compared for those
        // three faults alone, so the 0 in the other cases asserts nothing.
        int limit;
    } cases[] = {
        {"price as given", price, &kMoney, "1 250,50 руб.", "1250.50", TValueFault::None, 0},
        {"price rounded (comma)", price, &kMoney, "1,234", "1.23", TValueFault::Rounded, 2},
        {"price rounded (point)", price, &kMoney, "1.234", "1.23", TValueFault::Rounded, 2},
        {"price rounded up", price, &kMoney, "0,005", "0.01", TValueFault::Rounded, 2},
        {"price zero is no rounding", price, &kMoney, "0", "0.00", TValueFault::None, 0},
        {"price that rounds to zero", price, &kMoney, "0,000001", "", TValueFault::RoundsToZero, 2},
        {"price no sure number", price, &kMoney, "23О0", "", TValueFault::Unread, 0},
        {"price below zero", price, &kMoney, "-5", "", TValueFault::Unread, 0},
        {"price out of range", price, &kMoney, "1E20", "", TValueFault::Unfit, 0},
        {"rate with one decimal", vat, &kRate, "20%", "20.0", TValueFault::None, 0},
        {"rate rounded to one decimal", vat, &kRate, "18,25", "18.3", TValueFault::Rounded, 1},
        {"stock whole", stock, &kInteger, "-5", "-5", TValueFault::None, 0},
        {"stock fraction", stock, &kInteger, "1,5", "", TValueFault::Unfit, 0},
        {"stock out of range", stock, &kInteger, "3000000000", "", TValueFault::Unfit, 0},
        {"stock word", stock, &kInteger, "много", "", TValueFault::Unread, 0},
        {"number cut to its column", number, &kVarchar50, long60, long60.left(50), TValueFault::Cut, 50},
        {"name cut to its row's length", name, &kVarchar500, long300, long300.left(100), TValueFault::Cut, 100},
        {"date", date, nullptr, "05.03.2024", "05.03.2024", TValueFault::None, 0},
        {"date written the other way", date, nullptr, "2024-03-05", "05.03.2024", TValueFault::None, 0},
        {"date without leading zeros", date, nullptr, "5.3.2024", "05.03.2024", TValueFault::None, 0},
        {"date with slashes and a time", date, nullptr, "05/03/2024 10:15", "05.03.2024", TValueFault::None, 0},
        {"flag set", fresh, nullptr, "1", "1", TValueFault::None, 0},
        {"flag of a word", fresh, nullptr, "да", "0", TValueFault::None, 0},
        {"flag of an empty cell", fresh, nullptr, "", "0", TValueFault::None, 0},
        {"no date", date, nullptr, "35.01.2024", "", TValueFault::Unfit, 0},
        {"number of a double column kept whole", weight, &kDouble, "1,23456", "1.23456", TValueFault::None, 0},
        {"number of a group attribute", weight, nullptr, "0,000001", "1E-6", TValueFault::None, 0},
        {"a look-up text as it stands", maker, &kInteger, long300, long300, TValueFault::None, 0},
        {"empty cell", price, &kMoney, "", "", TValueFault::None, 0},
        {"unreadable price", price, &kMoney, kv::UnreadableCellText("ошибка #N/A"), "", TValueFault::Unreadable, 0},
        {"unreadable flag", fresh, nullptr, kv::UnreadableCellText("формула без значения"), "", TValueFault::Unreadable,
         0},
        {"unreadable look-up text", maker, &kInteger, kv::UnreadableCellText("ошибка #REF!"), "", TValueFault::Unreadable,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TImportValue v = FitImportValue(c.row, c.column, c.cell);
        // Compared as UTF-8 strings so that a failure prints readable Russian text.
        EXPECT_EQ(v.value.toStdString(), c.value.toStdString());
        EXPECT_EQ(int(v.fault), int(c.fault));
        // The cell's text must survive unchanged whatever the fault, since the sentences quote
        // what the user typed and not what was written.
        EXPECT_EQ(v.cell, c.cell);
        if (c.fault == TValueFault::Cut || c.fault == TValueFault::Rounded || c.fault == TValueFault::RoundsToZero) {
            EXPECT_EQ(v.limit, c.limit);
        }
    }
}

// Whether a written value changes what its column holds, as the column gives it back: amounts at
// the column's scale (never within a tolerance of their size), dates by the day, CHAR without its
// padding.
TEST(ImportRecord, AValueDiffersAtItsColumnsScale)
{
    // A FLOAT holds about 7 significant digits, so 0.1 and 0.1000000001 are the same stored
    // number, while 0.1001 is another. A DOUBLE is held to a stricter test: a change in the 15th
    // digit counts.
    const TImportColumn floatColumn{TColumnType::Float, 0, 0, 0};
    const TImportColumn dateColumn{TColumnType::Date, 0, 0, 0};
    // The time of day is left out of the comparison: 10:00:00 stored on 05.03.2024 equals the
    // plain date, so importing the date again is no change.
    const TImportColumn timestampColumn{TColumnType::Timestamp, 0, 0, 0};
    // Trailing spaces are padding in a CHAR but content in a VARCHAR: "AB" and "AB" with spaces
    // after it are equal here and differ in kVarchar50.
    const TImportColumn charColumn{TColumnType::Char, 0, 0, 10};
    const struct {
        const char* name;
        const TImportColumn& column;
        // The text as the database gives it back, which may be shorter than the written form
        // ("250.5") or carry a decimal comma ("0,001"). Both must compare by value and not by
        // spelling, or unchanged rows would count as changed.
        const char* stored;
        const char* value;
        bool differs;
    } cases[] = {
        {"the same amount written longer", kMoney, "250.5", "250.50", false},
        {"one kopeck", kMoney, "250.50", "250.51", true},
        {"one kopeck of a large price", kMoney, "12345678.90", "12345678.91", true},
        {"a thousandth", kRatio, "0.001", "0.002", true},
        {"a thousandth as a decimal comma", kRatio, "0,001", "0.001", false},
        {"a FLOAT as it gives it back", floatColumn, "0.1", "0.1000000001", false},
        {"a FLOAT that changed", floatColumn, "0.1", "0.1001", true},
        {"a DOUBLE with 15 digits", kDouble, "1.23456789012345", "1.23456789012346", true},
        {"a date written another way", dateColumn, "05.03.2024", "2024-03-05", false},
        {"a date a day later", dateColumn, "05.03.2024", "06.03.2024", true},
        {"a time stamp's day", timestampColumn, "05.03.2024 10:00:00", "05.03.2024", false},
        {"CHAR padding", charColumn, "AB", "AB   ", false},
        {"a text", kVarchar50, "AB", "AB ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.column.Differs(QString::fromUtf8(c.stored), QString::fromUtf8(c.value)), c.differs);
    }
}

// A currency the run makes by its full name gets a short name cut to 15 characters: said like
// every cut. Found by its short name or code, it keeps the text whole.
TEST(ImportRecord, ANewCurrencysShortName)
{
    const TAttrLinkData currency = Row(kv::adtCurrency, "Валюта", "FIDCURRENCY", 6);
    // 17 characters, so the cut to 15 drops the last two and leaves «Белорусский руб».
    const QString name = QStringLiteral("Белорусский рубль");
    // The last argument is the field the currency is looked up by. With FNAME the text is a full
    // name and the short name has to be derived from it; with FSHNAME, below, the same 17
    // characters stay whole.
    const TImportValue byName = NewCurrencyShortName(currency, name, "FNAME");
    EXPECT_EQ(byName.value, name.left(15));
    EXPECT_EQ(int(byName.fault), int(TValueFault::Cut));
    EXPECT_EQ(CurrencyShortNameText(byName).toStdString(),
              "Краткое наименование новой валюты «Белорусский рубль» сокращено до 15 символов: «Белорусский руб».");
    // Five characters fit, so even a currency found by its full name brings no fault when nothing
    // is lost.
    EXPECT_EQ(int(NewCurrencyShortName(currency, "Рубль", "FNAME").fault), int(TValueFault::None));
    const TImportValue byShort = NewCurrencyShortName(currency, name, "FSHNAME");
    EXPECT_EQ(byShort.value, name);
    EXPECT_EQ(int(byShort.fault), int(TValueFault::None));
}

// Every sentence the log says of a value, whole: the column as the user knows it, never the
// database's name, and Russian that reads.
TEST(ImportRecord, FaultSentences)
{
    const TAttrLinkData price = Row(kv::adtPrice, "Цена", "FPRICE", 3);
    const TAttrLinkData vat = Row(kv::adtNds, "Ставка НДС", "FNDS", 8);
    // Column 0: the expected sentence names the attribute without a column number.
    const TAttrLinkData ratio = Row(kv::adtFloat, "Коэффициент", "FATT_FLOAT_9", 0);
    const TAttrLinkData stock = Row(kv::adtState, "Остаток на складе", "FSTATE", 4);
    const TAttrLinkData date = Row(kv::adtDate, "Дата поступления", "FATT_DATE_7", 5);
    // A length of 10 against the 13 characters of «Кабель медный» forces the cut in the last case.
    const TAttrLinkData name = Row(kv::adtName, "Наименование", "FNAME", 2, 10);
    const struct {
        const TAttrLinkData& row;
        const TImportColumn* column;
        const char* cell;
        // What becomes of the row, which picks the closing words of a refusal: the old value stays
        // (Existing), the value is left out (NewWithout), or the item is not created (NewSunk). A
        // value that would round to zero ends with the row not being imported under both fates
        // tried here. Sentences for rounded and cut values have no such ending, because something
        // was written.
        TRowFate fate;
        const char* said;
    } cases[] = {
        {price, &kMoney, "1,234", TRowFate::Existing,
         "Значение атрибута «Цена» (столбец 3) округлено: «1,234» записано как 1,23 (в поле 2 знака после запятой)."},
        {vat, &kRate, "18,25", TRowFate::NewWithout,
         "Значение атрибута «Ставка НДС» (столбец 8) округлено: «18,25» записано как 18,3 (в поле 1 знак после "
         "запятой)."},
        {ratio, &kRatio, "0,12345", TRowFate::Existing,
         "Значение атрибута «Коэффициент» округлено: «0,12345» записано как 0,123 (в поле 3 знака после запятой)."},
        {price, &kMoney, "0,000001", TRowFate::Existing,
         "Значение атрибута «Цена» (столбец 3) не записано: «0,000001» — не ноль, а при округлении до 2 знаков после "
         "запятой стало бы нулём. Строка не импортирована."},
        {vat, &kRate, "0,01", TRowFate::NewSunk,
         "Значение атрибута «Ставка НДС» (столбец 8) не записано: «0,01» — не ноль, а при округлении до 1 знака после "
         "запятой стало бы нулём. Строка не импортирована."},
        {price, &kMoney, "1E20", TRowFate::Existing,
         "Значение атрибута «Цена» (столбец 3) не записано: «1E20» — число вне пределов поля «Цена» (по модулю не "
         "больше 9999999999999,99). Прежнее значение оставлено."},
        {stock, &kInteger, "1,5", TRowFate::NewWithout,
         "Значение атрибута «Остаток на складе» (столбец 4) не записано: «1,5» — дробное число, а в поле «Остаток на "
         "складе» только целые числа. Значение не записано."},
        {date, nullptr, "35.01.2024", TRowFate::Existing,
         "Значение атрибута «Дата поступления» (столбец 5) не записано: «35.01.2024» — не дата (ожидается "
         "дд.мм.гггг). Прежнее значение оставлено."},
        {price, &kMoney, "(100)", TRowFate::NewSunk,
         "Значение атрибута «Цена» (столбец 3) не прочитано как число: «(100)» — перед числом знак «(». Позиция не "
         "создана."},
        {price, &kMoney, "100)", TRowFate::NewSunk,
         "Значение атрибута «Цена» (столбец 3) не прочитано как число: «100)» — после числа знак «)». Позиция не "
         "создана."},
        {price, &kMoney, "штук 5", TRowFate::Existing,
         "Значение атрибута «Цена» (столбец 3) не прочитано как число: «штук 5» — перед числом слово «штук», а не "
         "денежная единица. Прежнее значение оставлено."},
        {price, &kMoney, "12½", TRowFate::Existing,
         "Значение атрибута «Цена» (столбец 3) не прочитано как число: «12½» — знак «½» — не цифра. Прежнее значение "
         "оставлено."},
        {price, &kMoney, "-5", TRowFate::Existing,
         "Значение атрибута «Цена» (столбец 3) не прочитано как число: «-5» — отрицательное значение, а это поле "
         "отрицательным не бывает. Прежнее значение оставлено."},
        {price, &kMoney, "$1,000", TRowFate::NewSunk,
         "Значение атрибута «Цена» (столбец 3) не прочитано как число: «$1,000» — «1,000» у денежной суммы читается "
         "и как тысячи, и как дробь. Позиция не создана."},
        {name, &kVarchar500, "Кабель медный", TRowFate::Existing,
         "Значение атрибута «Наименование» превышает «10» символов! Значение: «Кабель медный». Записано первых "
         "символов: 10."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        const TImportValue v = FitImportValue(c.row, c.column, QString::fromUtf8(c.cell));
        // The text is made from the fitted value and the fate alone, so the title, column number,
        // cell and limit must all be reachable through the value. Comparing whole sentences also
        // holds the Russian number forms in place: «1 знак» but «2 знака», «до 1 знака» but «до 2
        // знаков».
        EXPECT_EQ(ValueFaultText(v, c.fate).toStdString(), c.said);
    }
}

// A key is never cut or rounded: two codes sharing their first 50 characters would otherwise be
// one product. The row is refused naming the column and the value.
TEST(ImportRecord, KeysAreNeverCutOrRounded)
{
    const TImportMapping mapping({Row(kv::adtNumber, "Код товара", "FNUMBER", 1),
                                  Row(kv::adtName, "Наименование", "FNAME", 2), Row(kv::adtPrice, "Цена", "FPRICE", 3)});
    // Keyed by the field name, which is how a link row finds the shape of its column.
    TImportColumns columns{{"FNUMBER", kVarchar50}, {"FNAME", kVarchar500}, {"FPRICE", kMoney}};
    std::vector<TAttrLinkData> rows = mapping.Rows();
    // A nonzero Key makes the row part of the record's key. The flag is set on a copy of the rows,
    // and a new mapping is built from them.
    rows[0].Key = 1;
    const TImportMapping keyed(rows);
    const TImportRecordReader reader(keyed, columns, cmToCategory);

    // Exactly the 50 characters the column holds. The two endings add 7 each, giving the 57 in the
    // sentence below; cut to 50, both codes would be this same stem.
    const QString stem(50, u'К');
    const TImportRecord a = reader.Read({stem + "-первый", "Первый", "10"}, 1);
    const TImportRecord b = reader.Read({stem + "-второй", "Второй", "20"}, 2);
    for (const TImportRecord* r : {&a, &b}) {
        // An assertion that ends the test on failure, because the lines after it dereference the
        // optional.
        ASSERT_TRUE(r->keyFault.has_value());
        EXPECT_FALSE(r->HasKeys());
        EXPECT_EQ(int(r->keyFault->fault), int(TValueFault::Cut));
    }
    EXPECT_EQ(KeyFaultText(*a.keyFault).toStdString(),
              "Значение ключевого поля «Код товара» (столбец 1) не подходит: «" + (stem + "-первый").toStdString()
                  + "» — длиннее поля: 57 символов, а в поле помещается 50. Строка не импортирована.");

    // The boundary: 50 characters in a field of 50 are a good key. The price in the same row is
    // rounded, and since it is no key here, that fault stays with its value and does not refuse
    // the row.
    const TImportRecord fits = reader.Read({stem, "Пятьдесят", "1,234"}, 3);
    EXPECT_TRUE(fits.HasKeys());
    EXPECT_EQ(fits.keys, QStringList{stem});
    // Values are found by the address of their link row, so the pointer must come from the mapping
    // the reader was built on. An equal row in the local vector would be a different address.
    ASSERT_NE(fits.Of(&keyed.Rows()[2]), nullptr);
    EXPECT_EQ(int(fits.Of(&keyed.Rows()[2])->fault), int(TValueFault::Rounded));

    // An empty key is reported apart from a bad one: emptyKey points to the link row that had no
    // value, and keyFault stays unset.
    const TImportRecord empty = reader.Read({"", "Без кода", "5"}, 4);
    EXPECT_EQ(empty.emptyKey, &keyed.Rows()[0]);
    EXPECT_FALSE(empty.keyFault.has_value());

    // A price as the key: found by its value, never by a rounded one.
    rows[0].Key = 0;
    rows[2].Key = 1;
    // Moving the key from the code to the price takes a new mapping and a new reader.
    const TImportMapping byPrice(rows);
    const TImportRecordReader priceReader(byPrice, columns, cmToCategory);
    const TImportRecord grouped = priceReader.Read({"A", "Товар", "1 250,5"}, 5);
    // The key takes its column's form, two decimals and a point, so that "1 250,5" matches a
    // stored 1250.50.
    EXPECT_EQ(grouped.keys, QStringList{"1250.50"});
    // The same "1,234" that was merely rounded as an ordinary price is refused as a key: rounded
    // to 1.23, it would find whatever product costs 1.23.
    const TImportRecord rounded = priceReader.Read({"B", "Товар", "1,234"}, 6);
    ASSERT_TRUE(rounded.keyFault.has_value());
    EXPECT_EQ(KeyFaultText(*rounded.keyFault).toStdString(),
              "Значение ключевого поля «Цена» (столбец 3) не подходит: «1,234» — в поле 2 знака после запятой, а ключ "
              "не округляется. Строка не импортирована.");
    const TImportRecord unread = priceReader.Read({"C", "Товар", "12+3"}, 7);
    ASSERT_TRUE(unread.keyFault.has_value());
    EXPECT_EQ(KeyFaultText(*unread.keyFault).toStdString(),
              "Значение ключевого поля «Цена» (столбец 3) не подходит: «12+3» — не число (между цифрами знак «+»). "
              "Строка не импортирована.");
}

// What the row is before any value: empty, the file's captions, a category heading, the
// category path.
TEST(ImportRecord, RowKinds)
{
    std::vector<TAttrLinkData> rows{Row(kv::adtNumber, "Код товара", "FNUMBER", 1),
                                    Row(kv::adtName, "Наименование", "FNAME", 2), Row(kv::adtPrice, "Цена", "FPRICE", 3)};
    rows[0].Key = 1;
    const TImportMapping headings(rows);
    // The readers get no column shapes: telling the kind of a row depends on the mapping, the mode
    // and the cells.
    const TImportRecordReader auto_(headings, {}, cmAuto);
    const TImportRecordReader toCategory(headings, {}, cmToCategory);
    // Added after the first mapping was built, so the readers above work without a category column
    // and byColumn works with one.
    rows.push_back(Row(kv::adtCategory, "Раздел каталога", "FIDCATEGORY1", 4));
    const TImportMapping withCategory(rows);
    const TImportRecordReader byColumn(withCategory, {}, cmAuto);

    EXPECT_TRUE(auto_.Read({"", "", ""}, 0).empty);
    // The first cell is «Код» while the attribute's title is «Код товара», so captions are
    // recognised without every cell matching its title in full.
    EXPECT_TRUE(auto_.Read({"Код", "Наименование", "Цена"}, 0).captions);
    // A heading is a row with a name but neither key nor price; the name becomes the category
    // path.
    const TImportRecord heading = auto_.Read({"", "Инструменты", ""}, 0);
    EXPECT_TRUE(heading.heading);
    EXPECT_EQ(heading.categoryPath, "Инструменты");
    EXPECT_FALSE(toCategory.Read({"", "Инструменты", ""}, 0).heading) << "only the automatic modes look for headings";
    // A price the reader could not take is no "not a number": the row is a product's.
    EXPECT_FALSE(auto_.Read({"A-1", "Молоток", kv::UnreadableCellText("ошибка #N/A")}, 0).heading);
    // Here the name itself could not be read, so there is nothing to name a category after,
    // although key and price are empty as in a heading.
    EXPECT_FALSE(auto_.Read({"", kv::UnreadableCellText("ошибка #N/A"), ""}, 0).heading);
    // With a category column linked, the path comes from that cell, and its backslash between the
    // levels is kept as written.
    const TImportRecord product = byColumn.Read({"A-1", "Молоток", "100", "Инструменты\\Ручные"}, 0);
    EXPECT_FALSE(product.heading);
    EXPECT_TRUE(product.categoryLinked);
    EXPECT_EQ(product.categoryPath, "Инструменты\\Ручные");
    EXPECT_EQ(product.keys, QStringList{"A-1"});
    // No shape is known for the price column, so "100" stays as it is; with kMoney it would be
    // 100.00.
    EXPECT_EQ(product.Value(&withCategory.Rows()[2]), "100");
    // The same product with an error in the category cell: the path must come out empty, or the
    // error's text would be taken for a category's name.
    EXPECT_EQ(byColumn.Read({"A-1", "Молоток", "100", kv::UnreadableCellText("ошибка #N/A")}, 0).categoryPath, "")
        << "an unreadable category cell names no category";
}

} // namespace
