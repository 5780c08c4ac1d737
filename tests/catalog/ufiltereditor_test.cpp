// Product conditions without a database: the tokenizer, the builder's rows and texts, and the
// rewriting that alone lets a stored condition into a product query.

#include "catalog/filter/ufiltereditor.h"

#include "app/uattrsetup.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>

namespace {

using kv::TFilterRows;
using kv::ufiltereditor::TLexAnalyst;
using kv::ufiltereditor::TToken;

// "kind:text" of every token up to the end or the first error.
QStringList Tokens(const QString& text)
{
    TLexAnalyst lex(text);
    QStringList out;
    TToken token;
    // The limit keeps a tokenizer that stops advancing from hanging the run; the overlong list
    // then fails the comparison.
    for (int guard = 0; guard < 100; ++guard) {
        lex.NextToken(token);
        out << QStringLiteral("%1:%2").arg(token.Kind).arg(token.Text);
        // Kind 0 is an error, with the message as its text, and kind 1 is the end. Either is added
        // to the list before the loop stops, so each expected list closes with one of them.
        if (token.Kind <= 1)
            break;
    }
    return out;
}

// The table fixes the kind numbers: 2 separator, 3 string, 4 whole number, 5 decimal, 6 arithmetic
// sign, 7 comparison, 8 name, 9 opening and 10 closing bracket.
TEST(ConditionTokenizer, Cases)
{
    struct Case {
        const char* name;
        QString text;
        QStringList expected;
    };
    // Only <>, <= and >= are read as pairs, so "=<" gives "=" and then "<". On the first line
    // columns count from zero: the second point of 12.5.1 has index 4 and is reported as 1:4, and
    // the number before it is not returned. A string may run to the end of the text, but a
    // carriage return inside it is an error.
    const Case cases[] = {
        {"empty", "", {"1:"}},
        {"white space only", " \t\r\n ", {"1:"}},
        {"like with blanks in the string", "P.FNAME LIKE '%a b%'", {"8:P.FNAME", "8:LIKE", "3:%a b%", "1:"}},
        {"comparisons", "<> <= >= =< >>", {"7:<>", "7:<=", "7:>=", "7:=", "7:<", "7:>", "7:>", "1:"}},
        {"signs, brackets, separators", "a,b;(x)[1]+2*3-4/5:_y",
         {"8:a", "2:,", "8:b", "2:;", "9:(", "8:x", "10:)", "9:[", "4:1", "10:]", "6:+", "4:2", "6:*", "4:3", "6:-",
          "4:4", "6:/", "4:5", "2::", "8:_y", "1:"}},
        {"decimal then name", "1.5 x", {"5:1.5", "8:x", "1:"}},
        {"second point", "12.5.1", {"0:Строка(1:4): Недопусптимый символ: \".\""}},
        {"string to the end", "'abc", {"3:abc", "1:"}},
        {"carriage return in a string", "'ab\r", {"0:Строка(1:3): Незаконченная строка"}},
        {"Cyrillic outside quotes", "a я", {"8:a", "0:Строка(1:2): Недопусптимый символ \"я\""}},
        {"Cyrillic inside quotes", "'я б'", {"3:я б", "1:"}},
        {"doubled quote is one quote", "'ab''cd'", {"3:ab'cd", "1:"}},
        {"two strings", "'ab' 'cd'", {"3:ab", "3:cd", "1:"}},
        {"the other quote is text", "'27\" x' \"ab' x", {"3:27\" x", "3:ab' x", "1:"}},
        {"column after CR LF", "\r\n#", {"0:Строка(2:3): Недопусптимый символ \"#\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Tokens(c.text), c.expected);
    }
}

// A caller may go on asking after the last token: the end and the error are both final and come
// back unchanged, so no text after an error is ever read.
TEST(ConditionTokenizer, EndAndErrorRepeat)
{
    TLexAnalyst lex(QStringLiteral(" x #"));
    TToken token;
    lex.NextToken(token);
    EXPECT_EQ(token.Text, "x");
    lex.NextToken(token);
    // The message is copied because the next call writes into the same token.
    const QString error = token.Text;
    EXPECT_EQ(token.Kind, 0);
    lex.NextToken(token);
    EXPECT_EQ(token.Kind, 0);
    EXPECT_EQ(token.Text, error);

    TLexAnalyst empty(QStringLiteral("  "));
    empty.NextToken(token);
    empty.NextToken(token);
    EXPECT_EQ(token.Kind, 1);
    // Token() gives the token last read without moving on.
    EXPECT_EQ(empty.Token().Kind, 1);
}

// The field list of the catalog search over a small attribute list.
kv::TIDList SearchFields()
{
    // This list is destroyed on return, while the tests go on reading captions and SQL texts from
    // the fields, so the fields must not depend on it.
    kv::TAttrSetupList attributes;
    // The last argument is the picture index, which the field takes over as its ImageIndex.
    attributes.AddItem(new kv::TAttrSetupItem(&attributes, kv::atSystem, kv::adtString, QStringLiteral("Наименование"),
                                              QStringLiteral("FNAME"), 1));
    attributes.AddItem(new kv::TAttrSetupItem(&attributes, kv::atGroup, kv::adtString, QStringLiteral("Цвет"),
                                              QStringLiteral("FATT_STR_14"), 2));
    attributes.AddItem(new kv::TAttrSetupItem(&attributes, kv::atSystem, kv::adtManufacturer, QStringLiteral("Производитель"),
                                              QStringLiteral("FIDMANUFACTURER"), 3));
    // The quote in this field name would end the quoted name inside an SQL text. The expected
    // table below has no such field: an attribute with a name like this is left out, not escaped.
    attributes.AddItem(new kv::TAttrSetupItem(&attributes, kv::atCommon, kv::adtString, QStringLiteral("Плохое"),
                                              QStringLiteral("F') OR 1=1 --"), 4));
    kv::TIDList fields;
    kv::FillProductConditionFields(fields, attributes, true);
    return fields;
}

// The fixed fields come first and the attributes follow in list order. SQLText is the key by which
// a condition's name is looked up. For a group attribute it is the TATTRASSTRING form, although
// the rows write the attribute as a sub-select.
TEST(ConditionFields, ProductFieldTable)
{
    const kv::TIDList fields = SearchFields();
    QStringList rows;
    for (int i = 0; i < fields.Count(); ++i)
        rows << QStringLiteral("%1|%2|%3").arg(fields.Item(i)->Caption, fields.Item(i)->SQLText).arg(fields.Item(i)->ImageIndex);
    EXPECT_EQ(rows, QStringList({"Новинка|P.FNEW|5", "Хит|P.FTOP|19",
                                 "Изображение|IIF(P.FPICTURE is null,'',P.FPICTURE)|33",
                                 "Помеченные позиции|BP.FCHECKED|121", "Раздел каталога|D.fname|0",
                                 "Наименование|P.FNAME|1", "Цвет|TATTRASSTRING(P.FATTRLISTXML,'FATT_STR_14')|2",
                                 "Производитель|M.FNAME|3"}));

    // With false the picture field is left out, and with no attributes four of the five fixed
    // fields remain.
    kv::TIDList category;
    kv::FillProductConditionFields(category, kv::TAttrSetupList(), false);
    EXPECT_FALSE(category.FindBySQLText(QStringLiteral("IIF(P.FPICTURE is null,'',P.FPICTURE)")));
    EXPECT_EQ(category.Count(), 4);
}

TFilterRows SearchRows()
{
    // Only the fields have to be supplied; a new TFilterRows already has its operators.
    TFilterRows rows;
    rows.Fields = SearchFields();
    return rows;
}

TEST(ConditionRows, AddingRows)
{
    TFilterRows rows = SearchRows();
    // as "Добавить условие" does: the default field, "LIKE"
    rows.AddRow(QString(), QString(), QStringLiteral("LIKE"));
    // The second condition brings its own AND, which is why two calls make three rows. An empty
    // field name means P.FNAME, though it is not first in the list, and an empty value gets no
    // percent signs under LIKE.
    rows.AddRow(QString(), QString(), QStringLiteral("LIKE"));
    ASSERT_EQ(rows.Rows.size(), 3u);
    EXPECT_EQ(rows.Rows[1].Kind, kv::TFilterRow::Connector);
    EXPECT_EQ(rows.GetWhereText(), " P.FNAME LIKE '' AND P.FNAME LIKE ''");
    EXPECT_TRUE(rows.Modified);

    // Clear drops the rows but keeps the fields, so P.FNEW is still found. No connector is put in
    // after an opening bracket or before a closing one, and p.fnew is matched without regard to
    // case and written as the field spells it.
    rows.Clear();
    rows.AddRow(QStringLiteral("("));
    rows.AddRow(QString(), QStringLiteral("p.fnew"), QStringLiteral("="), QStringLiteral("1"));
    rows.AddRow(QStringLiteral(")"));
    EXPECT_EQ(rows.GetWhereText(), " ( P.FNEW = '1' )");
    EXPECT_EQ(rows.GetCaptionText(), " ( Новинка Равно '1' )");

    // a row without a known field or operator spoils the whole text
    rows.AddRow(QStringLiteral("OR"));
    // The text becomes empty as a whole instead of losing one condition, since a filter short of a
    // condition would select other products than the rows show.
    rows.AddRow(QString(), QStringLiteral("P.FNOSUCH"), QStringLiteral("LIKE"), QStringLiteral("x"));
    EXPECT_EQ(rows.GetWhereText(), "");
    EXPECT_EQ(rows.GetCaptionText(), "");
}

// These texts are already in the form the rows write, with a leading blank and blanks around
// brackets. Reading and writing must therefore return them to the letter, and ProductConditionSQL
// must leave them alone.
TEST(ConditionRows, RoundTrips)
{
    struct Case {
        const char* name;
        QString text;
        QString firstValue;
    };
    // LIKE values are stored between two added percent signs, and reading removes just that outer
    // pair: '%%x%%' gives %x% and '%%%' gives a single %. CONTAINING and the comparisons store the
    // value without them.
    const Case cases[] = {
        {"plain", " P.FNEW = '1'", "1"},
        {"attribute, brackets, OR, NOT CONTAINING",
         " (SELECT ARESULT FROM GETATTRASSTRING(P.FATTRLISTXML,'FATT_STR_14')) CONTAINING 'ab' AND ( P.FNAME LIKE "
         "'%x%' OR D.fname NOT CONTAINING 'y' )",
         "ab"},
        {"typed percent signs", " P.FNAME LIKE '%%x%%'", "%x%"},
        {"a single percent sign", " P.FNAME NOT LIKE '%%%'", "%"},
        {"a quote", " P.FNAME = 'O''Brien'", "O'Brien"},
        {"picture", " IIF(P.FPICTURE is null,'',P.FPICTURE) <> ''", ""},
        {"manufacturer, marks, Cyrillic", " M.FNAME >= 'Ёж' OR BP.FCHECKED <= '1'", "Ёж"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFilterRows rows = SearchRows();
        rows.SetWhereText(c.text);
        // Reading a text that needs no conversion is not an edit, so the flag stays down.
        EXPECT_FALSE(rows.Modified);
        ASSERT_FALSE(rows.Rows.empty());
        // Brackets and connectors are rows too, so the value is taken from the first row that is a
        // condition.
        const auto first = std::find_if(rows.Rows.begin(), rows.Rows.end(),
                                        [](const kv::TFilterRow& r) { return r.Kind == kv::TFilterRow::Condition; });
        ASSERT_NE(first, rows.Rows.end());
        EXPECT_EQ(first->Value, c.firstValue);
        EXPECT_EQ(rows.GetWhereText(), c.text);
        QString error;
        EXPECT_EQ(kv::ProductConditionSQL(c.text, rows.Fields, &error), c.text);
        EXPECT_EQ(error, "");
    }
}

// Whatever the user types as a value comes back the same from the text the rows write.
TEST(ConditionRows, TypedValuesReadBackUnchanged)
{
    // The values mix both quote characters, percent signs and outer blanks. A lone ' is written as
    // '''' after =, and as '%''%' after LIKE.
    const QString values[] = {"27\"", "27\" Full HD", "\"", "'", "''", "\"'\"", "x\"y'z", "%", "%x%", " a ", ""};
    // This object only supplies the operator list, so every operator known to the rows is tried
    // with every value.
    TFilterRows ops;
    for (const QString& value : values) {
        for (int i = 0; i < ops.Operators.Count(); ++i) {
            const QString op = ops.Operators.Item(i)->SQLText;
            SCOPED_TRACE((value + " " + op).toStdString());
            TFilterRows written = SearchRows();
            written.AddRow(QString(), QStringLiteral("P.FNAME"), op, value);
            written.AddRow(QStringLiteral("OR"));
            // The second condition shows whether the first value ended where it should. A quote
            // written wrongly in the first would swallow the OR or shift the row count.
            written.AddRow(QString(), QStringLiteral("D.fname"), op, value);
            const QString text = written.GetWhereText();
            TFilterRows read = SearchRows();
            read.SetWhereText(text);
            EXPECT_FALSE(read.Modified);
            ASSERT_EQ(read.Rows.size(), 3u);
            EXPECT_EQ(read.Rows[0].Value, value);
            EXPECT_EQ(read.Rows[2].Value, value);
            QString error;
            // The strict rewriting has to accept everything the rows can write; otherwise a filter
            // made in the editor would be refused by the product query.
            EXPECT_EQ(kv::ProductConditionSQL(text, read.Fields, &error), text);
            EXPECT_EQ(error, "");
        }
    }
}

TEST(ConditionRows, OlderAttributeFormIsConverted)
{
    TFilterRows rows = SearchRows();
    rows.SetWhereText(QStringLiteral("ATTRASSTRING(P.FATTRLISTXML,'FATT_STR_14') = 'red'"));
    // The name in the text is an older spelling that the rows replace by the sub-select, so the
    // text now differs from the stored one and the rows report themselves as modified.
    EXPECT_TRUE(rows.Modified);
    EXPECT_EQ(rows.GetWhereText(), " (SELECT ARESULT FROM GETATTRASSTRING(P.FATTRLISTXML,'FATT_STR_14')) = 'red'");
    EXPECT_EQ(rows.GetCaptionText(), " Цвет Равно 'red'");
}

// Texts of other shapes are read only as far as they go, as a stored filter always was.
TEST(ConditionRows, LenientReading)
{
    struct Case {
        const char* name;
        QString text;
        QString where;
        bool modified;
    };
    // Only an unknown name clears the rows and raises Modified. A tokenizer error stops the
    // reading and keeps what came before it, here including the dangling AND. NOT followed by a
    // value leaves a row without an operator, and such a row makes the whole text empty.
    const Case cases[] = {
        {"unknown name clears the rows", " P.FNEW = '1' AND FOO = '2'", "", true},
        {"error keeps the rows read", " P.FNEW = '1' AND # P.FTOP = '1'", " P.FNEW = '1' AND", false},
        {"bare number reads as the quoted value", " P.FNEW = 1", " P.FNEW = '1'", false},
        {"NOT before a value leaves no operator", " P.FNEW NOT '1'", "", false},
        {"empty", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFilterRows rows = SearchRows();
        rows.SetWhereText(c.text);
        EXPECT_EQ(rows.GetWhereText(), c.where);
        EXPECT_EQ(rows.Modified, c.modified);
    }
}

// Unlike the lenient reading of the rows, this either rewrites the whole text or refuses it. The
// result is put together from known fields, operators and quoted values, so no part of the input
// reaches the query as SQL of its own.
TEST(ConditionSQL, RewritesOrRefuses)
{
    struct Case {
        const char* name;
        QString text;
        QString sql; // empty: refused
    };
    // A bare number becomes a quoted value together with its sign, so -1 gives '-1', and under
    // LIKE 12 gives '%12%'. A sign must be followed by a number, and NOT goes with LIKE or
    // CONTAINING but not with a comparison. A name in a text is accepted only if the field list
    // has it: P.FID is a real column and is still refused.
    const Case cases[] = {
        {"quote in a value stays inside it", "P.FNAME LIKE '%x'') OR 1=1 --%'", " P.FNAME LIKE '%x'') OR 1=1 --%'"},
        {"lower case words", "p.fnew = '1' or p.fname not like '%a%'", " P.FNEW = '1' OR P.FNAME NOT LIKE '%a%'"},
        {"nested brackets", "((P.FNEW = '1'))", " ( ( P.FNEW = '1' ) )"},
        {"a bare number, as typed by hand", "P.FNEW = 1", " P.FNEW = '1'"},
        {"bare numbers with a sign and a point", "P.FTOP <> -1 OR P.FNEW >= 0.5", " P.FTOP <> '-1' OR P.FNEW >= '0.5'"},
        {"a bare number to contain", "P.FNAME LIKE 12", " P.FNAME LIKE '%12%'"},
        {"a sign without a number", "P.FNEW = -'1'", ""},
        {"empty", "", ""},
        {"blanks only", "  ", ""},
        {"bare comparison", "P.FNEW = '1' OR 1=1", ""},
        {"statement after", "P.FNEW = '1'; delete from tproducts", ""},
        {"comment", "P.FNEW = '1' -- x", ""},
        {"unknown column", "P.FNEW = '1' AND P.FID = '2'", ""},
        {"sub-select", "P.FNEW = '1' OR (SELECT FIRST 1 FNAME FROM TUSERS) = 'x'", ""},
        {"IN list", "P.FNEW IN ('1','2')", ""},
        {"extra name", "P.FNEW = '1' P.FTOP", ""},
        {"unknown attribute", "TATTRASSTRING(P.FATTRLISTXML,'FPASSWORD') = 'x'", ""},
        {"unfinished attribute", "TATTRASSTRING(P.FATTRLISTXML,'FATT_STR_14'", ""},
        {"missing connector", "P.FNEW = '1' P.FTOP = '1'", ""},
        {"condition after a bracket", "(P.FNEW = '1') P.FTOP = '1'", ""},
        {"open bracket left", "(P.FNEW = '1'", ""},
        {"extra closing bracket", "P.FNEW = '1')", ""},
        {"empty brackets", "() AND P.FNEW = '1'", ""},
        {"leading connector", "AND P.FNEW = '1'", ""},
        {"trailing connector", "P.FNEW = '1' OR", ""},
        {"two connectors", "P.FNEW = '1' AND OR P.FTOP = '1'", ""},
        {"no value", "P.FNEW =", ""},
        {"NOT with a comparison", "P.FNEW NOT = '1'", ""},
        {"lone sign", "P.FNEW < '1'", ""},
        {"value without field", "'1'", ""},
        {"unterminated string", "P.FNEW = 'a\r'", ""},
        {"invalid character", "P.FNEW = '1' || 'x'", ""},
    };
    const kv::TIDList fields = SearchFields();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_EQ(kv::ProductConditionSQL(c.text, fields, &error), c.sql);
        // The error text and the SQL exclude each other: a refusal always gives a reason, and a
        // success leaves the reason empty.
        EXPECT_EQ(error.isEmpty(), !c.sql.isEmpty()) << error.toStdString();
    }
}

// The reasons are compared word for word. An unknown name is quoted in its message, so the user
// can find it in a long condition.
TEST(ConditionSQL, SentenceReasons)
{
    struct Case {
        const char* name;
        QString text;
        QString reason;
    };
    const Case cases[] = {
        {"empty", "", "условие не задано"},
        {"brackets", "(P.FNEW = '1'", "не закрыта скобка"},
        {"empty brackets", "()", "пустые скобки"},
        {"unknown name", "P.FNEW = '1' AND FOO = '1'", "неизвестное имя «FOO»"},
    };
    const kv::TIDList fields = SearchFields();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_EQ(kv::ProductConditionSQL(c.text, fields, &error), "");
        EXPECT_EQ(error, c.reason);
    }
}

} // namespace
