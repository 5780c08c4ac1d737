// The catalog search without a database: the words of a typed text, the condition they make,
// and the templates file.

#include "catalog/data/productsearch.h"

#include "app/uattrsetup.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Runs of spaces, at the ends or between words, leave no empty words behind, so text made of
// spaces alone gives an empty list. A tab does not split: "a\tb c" gives two words.
TEST(ProductSearchWords, SplitAtBlanks)
{
    struct Case {
        const char* name;
        QString text;
        QStringList words;
    };
    const Case cases[] = {
        {"two blanks between", "стол  дуб", {"стол", "дуб"}},
        {"blanks around", "  стол дуб ", {"стол", "дуб"}},
        {"one word", "ST-2", {"ST-2"}},
        {"only blanks", "   ", {}},
        {"a tab stays inside a word", "a\tb c", {"a\tb", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kv::SplitSearchWords(c.text), c.words);
    }
}

TEST(ProductSearchWords, ConditionOverNumberAndNameColumns)
{
    kv::TAttrSetupList attributes;
    attributes.AddItem(new kv::TAttrSetupItem(&attributes, kv::atSystem, kv::adtName, "Наименование", "FNAME", 1));
    attributes.AddItem(new kv::TAttrSetupItem(&attributes, kv::atCommon, kv::adtString, "Цвет", "FATT_STR_14", 2));
    attributes.AddItem(new kv::TAttrSetupItem(&attributes, kv::atSystem, kv::adtNumber, "Артикул", "FNUMBER", 3));
    // The two system attributes appear in list order, FNAME before FNUMBER, and the common one,
    // FATT_STR_14, is left out. AND binds tighter than OR, so both words must occur in the same
    // column. Both columns reuse :pValue1 and :pValue2, one parameter per word.
    EXPECT_EQ(kv::ProductSearchWordsSQL(attributes, 2),
              " AND ( ( p.FNAME CONTAINING CAST(:pValue1 AS VARCHAR(8191))) AND  ( p.FNAME CONTAINING CAST(:pValue2 AS VARCHAR(8191))) OR  "
              "( p.FNUMBER CONTAINING CAST(:pValue1 AS VARCHAR(8191))) AND  ( p.FNUMBER CONTAINING CAST(:pValue2 AS VARCHAR(8191))))");
    EXPECT_EQ(kv::ProductSearchWordsSQL(attributes, 0), QString());
    // Without such attributes the words look in the number and the name, never " AND ()".
    EXPECT_EQ(kv::ProductSearchWordsSQL(kv::TAttrSetupList(), 1),
              " AND ( ( p.FNUMBER CONTAINING CAST(:pValue1 AS VARCHAR(8191))) OR  ( p.FNAME CONTAINING CAST(:pValue1 AS VARCHAR(8191))))");
}

TEST(ProductSearchTemplates, FileRoundTrip)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("catalogsearch.prof");
    EXPECT_TRUE(kv::LoadSearchTemplates(file).empty()); // no file: no templates
    // The second template carries what a careless XML writer or reader would lose: markup
    // characters in the title, doubled quotes and a leading blank in the value.
    kv::SaveSearchTemplates(file, {{0, "Стулья", " P.FNAME LIKE '%стул%'"}, {1, "O'Brien <&>", " P.FNAME = 'O''B'"}});
    const std::vector<kv::TProfileData> back = kv::LoadSearchTemplates(file);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].Index, 1);
    EXPECT_EQ(back[1].Title, "O'Brien <&>");
    EXPECT_EQ(back[1].Value, " P.FNAME = 'O''B'");

    // The same file is read again as a query, one row per template with its index in "_id", so
    // both readers must agree on what was saved.
    kv::TNativeQueryProfilesList query(file);
    query.Open();
    QStringList rows;
    for (; !query.Eof(); query.Next())
        rows << QString::number(query.FieldAsInteger("_id")) + "|" + query.FieldAsString("title");
    EXPECT_EQ(rows, (QStringList{"0|Стулья", "1|O'Brien <&>"}));

    // A file that is no profile list lists nothing.
    QFile broken(file);
    // WriteOnly truncates the file, so none of the templates saved above remain. The close further
    // down flushes the text before it is loaded.
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not xml at all");
    broken.close();
    EXPECT_TRUE(kv::LoadSearchTemplates(file).empty());
}

} // namespace
