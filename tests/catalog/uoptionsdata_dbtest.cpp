// The product options model on a real database: option strings store the options, values,
// links and the product's option set they describe; a failing fill leaves every table as it was
// and the model usable; the set kinds load whatever their number.

#include "app/data/guardedupdate.h"
#include "app/data/nativetransaction.h"
#include "app/data/ubatchsql.h"
#include "app/data/unativesqlfirebird.h"
#include "app/routines.h"
#include "catalog/data/uoptionsdata.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

namespace {

using kvtest::SqlExec;
using kvtest::SqlRows;

// Fills products with options through kv::TOptionsEdit and compares the tables with the expected
// rows. SetUp adds two products, three kinds and three sets; Model then gives a model that has
// read a product's current set. The model writes through the fixture's connection, while Rows and
// the helpers built on it read by the database path, so they show what the fill left in the
// database. Options, Links and ProductSet describe one product in readable form, and Tables takes
// a raw snapshot used to show that a failed fill changed nothing.
class OptionsDataTest : public ::testing::Test {
protected:
    // Set 1 joins kinds 1 and 2, set 2 joins all three, and set 3 has kind 1 alone. The links of
    // set 1 are inserted with kind 2 first, so the right order can come only from forder. Kinds
    // made by a fill get keys from 10 on, which lets a test tell them from these three and delete
    // them. The model's connection is opened after all this is in place.
    void SetUp() override
    {
        for (const char* sql : {
                 "insert into tdirectories (fid, fparent, fname) values (1, 0, 'A')",
                 "insert into tproducts (fid, fiddirectories, fnumber, fname) values (1, 1, '000000001', 'P1')",
                 "insert into tproducts (fid, fiddirectories, fnumber, fname) values (2, 1, '000000002', 'P2')",
                 "insert into tprod_options_type (fid, fname, forder) values (1, 'Цвет', 1)",
                 "insert into tprod_options_type (fid, fname, forder) values (2, 'Размер', 2)",
                 "insert into tprod_options_type (fid, fname, forder) values (3, 'Материал', 3)",
                 "insert into trelated_options (fid, fnumber, fname) values (1, '1', 'Цвет и размер')",
                 "insert into trelated_options (fid, fnumber, fname) values (2, '2', 'Тройной')",
                 "insert into trelated_options (fid, fnumber, fname) values (3, '3', 'Только цвет')",
                 "insert into trelated_options_type (fidrelated_options, fidoptions_type, forder) values (1, 2, 2)",
                 "insert into trelated_options_type (fidrelated_options, fidoptions_type, forder) values (1, 1, 1)",
                 "insert into trelated_options_type (fidrelated_options, fidoptions_type, forder) values (2, 1, 1)",
                 "insert into trelated_options_type (fidrelated_options, fidoptions_type, forder) values (2, 2, 2)",
                 "insert into trelated_options_type (fidrelated_options, fidoptions_type, forder) values (2, 3, 3)",
                 "insert into trelated_options_type (fidrelated_options, fidoptions_type, forder) values (3, 1, 1)",
                 "alter sequence tprod_options_type restart with 10",
             })
            SqlExec(db.path(), QString::fromUtf8(sql));
        connection = kvtest::ConnectTo(db.path());
    }

    // The model keeps using the fixture's connection, so it must not outlive the fixture. It reads
    // the product's set here, and a later change of that set by SQL stays unknown to it until a
    // new model is made.
    std::unique_ptr<kv::TOptionsEdit> Model(int product = 1)
    {
        auto model = std::make_unique<kv::TOptionsEdit>(connection.get());
        model->SetProductID(product);
        model->LoadProductRelatedOptions();
        return model;
    }
    // Turns each row into one text with its cells joined by '|', which lets a whole result be
    // compared with a plain list.
    QStringList Rows(const QString& sql)
    {
        QStringList out;
        for (const QStringList& row : SqlRows(db.path(), sql))
            out << row.join('|');
        return out;
    }
    // Kind name | option | price | stock of a product, in a fixed order.
    QStringList Options(int product = 1)
    {
        return Rows(QString("select coalesce(t.fname, '?'), o.fname, o.fprice, o.fstate from tprod_options o "
                            "left join tprod_options_type t on t.fid = o.fidoptions_type where o.fidproduct = %1 "
                            "order by 1, 2")
                        .arg(product));
    }
    // Option | kind | value of each link of a product.
    QStringList Links(int product = 1)
    {
        return Rows(QString("select o.fname, v.fidoptions_type, v.fname, l.fidrelated_options "
                            "from trelated_options_value l join tprod_options o on o.fid = l.fidprod_options "
                            "join tprod_options_value v on v.fid = l.fidoptions_value where l.fidproduct = %1 "
                            "order by 1, 2")
                        .arg(product));
    }
    // Returns "0" for a product without a set. The product has to exist, because the first row is
    // taken unchecked.
    QString ProductSet(int product = 1)
    {
        return SqlRows(db.path(), QString("select fidrelated_options from tproducts where fid = %1").arg(product))
            .at(0)
            .at(0);
    }
    // Everything a fill may touch.
    QStringList Tables()
    {
        // Each query is sorted by key, so two snapshots are equal only if the rows are. Keys are
        // included, which means that rows deleted and inserted again with the same texts would
        // still count as a change.
        QStringList all;
        all << Rows("select fid, fidproduct, fidoptions_type, fname, fprice, fstate from tprod_options order by fid");
        all << Rows("select * from trelated_options_value order by fidprod_options, fidoptions_value");
        all << Rows("select fid, fidoptions_type, fnumber, fname from tprod_options_value order by fid");
        all << Rows("select fid, fname, forder from tprod_options_type order by fid");
        all << Rows("select fid, fidrelated_options from tproducts order by fid");
        return all;
    }

    kvtest::UpgradedDatabase db;
    // Declared after db and therefore destroyed before it, so the connection is closed by the time
    // the database goes.
    std::unique_ptr<kv::TNativeConnectionFirebird> connection;
};

TEST_F(OptionsDataTest, OptionStringsStoreTheirOptionsValuesAndLinks)
{
    // The expected rows are written in the format and order that Options and Links give.
    struct Case {
        const char* name;
        const char* text;
        QStringList options;   // kind|option|price|stock
        QStringList links;     // option|kind|value|set
        const char* productSet;
        int kinds;             // rows of tprod_options_type afterwards (seed row 0 included)
    };
    // Every case is filled with default price 7 and stock 3. In "цвет И размер: красный/XL[1200]"
    // the slash separates the values in the order of the set's kinds, so красный goes to kind 1
    // and XL to kind 2. This gives one option "красный; XL" at 1200.00, two links, and set 1 on
    // the product. Four kinds afterwards are the seed row and the three from SetUp; the last case
    // makes a fifth, once, although it names it twice.
    const Case cases[] = {
        {"singles at the default price", "Цвет: красный,синий",
         {"Цвет|красный|7.00|3", "Цвет|синий|7.00|3"}, {}, "0", 4},
        {"a price in brackets applies to its value", "Цвет: красный[100],синий",
         {"Цвет|красный|100.00|3", "Цвет|синий|7.00|3"}, {}, "0", 4},
        {"a combination of a set named in another case", "цвет И размер: красный/XL[1200]",
         {"|красный; XL|1200.00|3"},
         {"красный; XL|1|красный|1", "красный; XL|2|XL|1"}, "1", 4},
        {"an empty value between commas", "Цвет: a,,b", {"Цвет||7.00|3", "Цвет|a|7.00|3", "Цвет|b|7.00|3"}, {},
         "0", 4},
        {"a trailing comma adds nothing", "Цвет: a,", {"Цвет|a|7.00|3"}, {}, "0", 4},
        {"a bracket right after the colon is text", "Цвет:[5]abc", {"Цвет|[5]abc|7.00|3"}, {}, "0", 4},
        {"a bracket after a blank is a price", "Цвет: [5]abc", {"Цвет|abc|5.00|3"}, {}, "0", 4},
        {"a comma inside brackets is the decimal separator", "Цвет: a[10,50]", {"Цвет|a|10.50|3"}, {}, "0", 4},
        {"kind names are trimmed on both sides", "цвет : x;  Размер: S",
         {"Размер|S|7.00|3", "Цвет|x|7.00|3"}, {}, "0", 4},
        {"an unknown kind is created", "Вес: 1 кг; Вес: 2 кг", {"Вес|1 кг|7.00|3", "Вес|2 кг|7.00|3"}, {}, "0", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts without options, without kinds made by earlier fills and without a
        // set. The values in tprod_options_value are left alone, so the XL made by the third case
        // is still there after the loop.
        SqlExec(db.path(), "delete from tprod_options");
        SqlExec(db.path(), "delete from tprod_options_type where fid >= 10");
        SqlExec(db.path(), "update tproducts set fidrelated_options = 0");
        // Made after the reset, because an older model would still hold the set and the kinds of
        // the round before.
        auto model = Model();
        model->AddOptionsFromString(QString::fromUtf8(c.text), 7, 3, true);
        EXPECT_EQ(Options(), c.options);
        EXPECT_EQ(Links(), c.links);
        EXPECT_EQ(ProductSet(), c.productSet);
        // The model must agree with the database about the set, since later calls on it work from
        // its own copy.
        EXPECT_EQ(model->RelatedOptionsID(), QString(c.productSet).toInt());
        EXPECT_EQ(SqlRows(db.path(), "select count(*) from tprod_options_type").at(0).at(0).toInt(), c.kinds);
        // Product 2 is never filled here, so a row under it would mean that a write had used the
        // wrong product.
        EXPECT_TRUE(Options(2).isEmpty());
    }
    // A kind made by a fill takes its key as its order; a value made for a set takes its padded key.
    EXPECT_EQ(Rows("select fname from tprod_options_type where fid >= 10 and forder = fid"), QStringList{"Вес"});
    // The number is the key padded with zeros to eight places: key 12 would give "00000012". The
    // first section below takes what follows the '|', the second what stands before it.
    const QStringList xl = Rows("select fid, fnumber from tprod_options_value where fname = 'XL'");
    ASSERT_EQ(xl.size(), 1);
    EXPECT_EQ(xl[0].section('|', 1), kv::PadLeftZeros(xl[0].section('|', 0, 0), 8));
}

TEST_F(OptionsDataTest, ReplacingKeepsOptionsNamedAgainAndDropsTheRest)
{
    auto model = Model();
    model->AddOptionsFromString(QString::fromUtf8("Цвет: красный[10],синий; Цвет и размер: красный/M"), 0, 1, true);
    // The key is remembered to show below that an option named again is updated in place; deleting
    // and inserting it would give it another key.
    const QStringList keptKey = Rows("select fid from tprod_options where fname = 'красный' and fidoptions_type = 1");
    // Sets a stock that neither fill passes, so the 4 expected below can come only from the second
    // fill.
    SqlExec(db.path(), "update tprod_options set fstate = 9");

    model->AddOptionsFromString(QString::fromUtf8("Цвет: красный[20]; Цвет и размер: белый/L"), 0, 4, true);
    // Of the first fill only красный is named again: it moves from price 10 to 20. The options
    // синий and "красный; M" are not named and go, together with the links of the latter.
    EXPECT_EQ(Options(), (QStringList{"|белый; L|0.00|4", "Цвет|красный|20.00|4"}));
    EXPECT_EQ(Rows("select fid from tprod_options where fname = 'красный' and fidoptions_type = 1"), keptKey);
    EXPECT_EQ(Links(), (QStringList{"белый; L|1|белый|1", "белый; L|2|L|1"}));

    // Adding without replace keeps what is there and takes the stock passed.
    model->AddOptionsFromString(QString::fromUtf8("Цвет: красный[30],зелёный"), 5, 2, false);
    // The option зелёный has no brackets and takes the default price 5, while красный takes its
    // own 30; both get stock 2. The combination is not named in this string and keeps its stock of
    // 4.
    EXPECT_EQ(Options(), (QStringList{"|белый; L|0.00|4", "Цвет|зелёный|5.00|2", "Цвет|красный|30.00|2"}));

    // An empty replacing string removes every option and link of the product.
    model->AddOptionsFromString(QString(), 0, 1, true);
    EXPECT_TRUE(Options().isEmpty());
    EXPECT_TRUE(Links().isEmpty());
}

TEST_F(OptionsDataTest, AFailingFillLeavesEveryTableAsItWasAndTheNextFillWorks)
{
    // At 600 characters the text is longer than an option's name may be, so the database itself
    // refuses the write, after earlier items of the same string have been handled.
    const QString tooLong = QString(600, QChar(u'я'));
    struct Case {
        const char* name;
        QString text;
        QString message;
    };
    // Most of the strings begin with something valid, so there is work to undo when the bad part
    // is met. In the second case the set has three kinds but a/b gives two values. The last two
    // messages end with the database's own words, so only their beginning is given.
    const Case cases[] = {
        {"unknown set", QString::fromUtf8("Цвет: новый1,новый2; Нет такого: a/b"),
         QString::fromUtf8("AddOptionsFromString > OptionAdd > Не задана настройка для набора связных опций с "
                           "именем \"Нет такого\"!")},
        {"count mismatch", QString::fromUtf8("Цвет: новый1; Тройной: a/b"),
         QString::fromUtf8("AddOptionsFromString > OptionAdd > Количество опций в наборе \"Тройной\" не совпадает "
                           "с количеством загружаемых значений!")},
        {"a value too long after two good items", QString::fromUtf8("Новый вид: a,b,") + tooLong,
         QString::fromUtf8("AddOptionsFromString > OptionAdd > InternalAddOption > ")},
        {"a set after a value too long for the set", QString::fromUtf8("Цвет и размер: новый/") + tooLong,
         QString::fromUtf8("AddOptionsFromString > OptionAdd > InternalAddOption > ")},
    };
    auto model = Model();
    model->AddOptionsFromString(QString::fromUtf8("Цвет: старый[5]; Цвет и размер: красный/M"), 0, 1, true);
    ASSERT_EQ(model->RelatedOptionsID(), 1);
    // The first fill chose set 1, and now the product is put on set 3. The last case names set 1
    // again, so a set left behind by a failed fill would differ from 3 and be noticed, in the
    // table as well as in the model.
    SqlExec(db.path(), "update tproducts set fidrelated_options = 3 where fid = 1");
    // The old model still believes in set 1, so a new one is needed to read set 3.
    model = Model();
    ASSERT_EQ(model->RelatedOptionsID(), 3);
    const QStringList before = Tables();
    // The one model and the one snapshot serve all eight failing fills, so a trace left by one of
    // them would also show in the next.
    for (const Case& c : cases)
        for (const bool replace : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (replace ? ", replacing" : ", adding"));
            try {
                model->AddOptionsFromString(c.text, 0, 1, replace);
                // Reached only if nothing was thrown; without it a fill that wrongly succeeds
                // would pass this block unnoticed.
                ADD_FAILURE() << "the fill succeeded";
            } catch (const kv::EOptionsError& e) {
                EXPECT_TRUE(e.Message().startsWith(c.message)) << e.Message().toStdString();
            }
            EXPECT_EQ(Tables(), before);
            // The database going back is not enough: the set and the list of kinds held in memory
            // must return too. Otherwise the model would know a kind "Новый вид" whose row doesn't
            // exist, and the next fill would use its key.
            EXPECT_EQ(model->RelatedOptionsID(), 3);
            EXPECT_EQ(model->RelatedOptionsName(), QString::fromUtf8("Только цвет"));
            EXPECT_EQ(model->FindOptionType(QString::fromUtf8("Новый вид")), nullptr);
        }
    // Uses the kind that the failed fills tried to create, so it must now be created properly, and
    // the options there before must not get in the way.
    model->AddOptionsFromString(QString::fromUtf8("Новый вид: после"), 0, 1, false);
    EXPECT_TRUE(Options().contains(QString::fromUtf8("Новый вид|после|0.00|1")));
}

TEST_F(OptionsDataTest, LongFillsKeepEveryTextAsWrittenAndFailLateWithoutTrace)
{
    // A fill sends its writes in blocks of statements with the values written out: texts
    // that look like quoting or SQL come back unchanged, also past the first block.
    const QStringList odd = {"O'Neil", "''", "a?b", "--x", "100%", "\\", "') END"};
    QStringList singles;
    // Gives v0[0,25] to v149[149,25]: the comma inside the brackets belongs to the price, although
    // commas also separate the items.
    for (int i = 0; i < 150; ++i)
        singles << QString("v%1[%2,25]").arg(i).arg(i);
    QStringList pairs;
    // The first part repeats after seven values but the second is different each time, so к0/р0 to
    // к3/р59 are 60 distinct combinations.
    for (int i = 0; i < 60; ++i)
        pairs << QString("к%1/р%2").arg(i % 7).arg(i);
    // None of the odd texts contains a character that separates items, kinds or prices, so each
    // has to come back whole. Two of them also form a combination, to take them through the values
    // and links as well.
    const QString text = QString::fromUtf8("Цвет: ") + singles.join(',') + ',' + odd.join(',') +
                         QString::fromUtf8("; Цвет и размер: ") + pairs.join(',') + ',' + odd.first() + '/' +
                         odd.last();
    auto model = Model();
    model->AddOptionsFromString(text, 0, 2, true);
    // 150 numbered and 7 odd single options make 157; 60 pairs and the odd one make 61; together
    // 218. Each of the 61 combinations has two links, hence 122 below.
    EXPECT_EQ(Rows("select count(*) from tprod_options where fidproduct = 1"), QStringList{"218"});
    EXPECT_EQ(Rows("select count(*) from trelated_options_value where fidproduct = 1"), QStringList{"122"});
    EXPECT_EQ(Rows("select fprice from tprod_options where fname = 'v149'"), QStringList{"149.25"});
    for (const QString& value : odd) {
        SCOPED_TRACE(value.toStdString());
        // The value is quoted for this query too, since it is placed between apostrophes in the
        // text of the statement.
        EXPECT_EQ(Rows("select count(*) from tprod_options where fidoptions_type = 1 and fname = '" +
                       kv::QuoteSQLText(value, false) + "'"),
                  QStringList{"1"});
    }
    EXPECT_EQ(Rows("select fname from tprod_options where fidoptions_type = 0 and fname starting with 'O'"),
              QStringList{"O'Neil; ') END"});
    // Both halves of the odd combination must be stored as values of their own kinds. In SQL an
    // apostrophe inside a text is doubled, so ''') END' stands for ') END.
    EXPECT_EQ(Rows("select count(*) from tprod_options_value where fname in ('O''Neil', ''') END')"), QStringList{"2"});

    // The same string with one value too long at its very end: nothing of it stays.
    const QStringList before = Tables();
    try {
        // The stock passed is 1 where the first fill used 2, so even an option rewritten with the
        // same name and price would differ from the snapshot.
        model->AddOptionsFromString(text + QString::fromUtf8("; Цвет: ") + QString(600, QChar(u'я')), 0, 1, true);
        ADD_FAILURE() << "the fill succeeded";
    } catch (const kv::EOptionsError& e) {
        EXPECT_TRUE(e.Message().startsWith("AddOptionsFromString > OptionAdd > InternalAddOption > "))
            << e.Message().toStdString();
    }
    EXPECT_EQ(Tables(), before);
}

TEST_F(OptionsDataTest, InsideAnOuterScopeAFailedFillUndoesOnlyItself)
{
    auto model = Model();
    {
        // The fill runs inside a transaction that is already open, so undoing it may not roll back
        // the whole transaction: the first fill is still uncommitted at that moment.
        kv::TNativeTransaction outer(connection.get());
        model->AddOptionsFromString(QString::fromUtf8("Цвет: первый"), 0, 1, true);
        // The second fill is a replacing one, so before it fails at the set of three kinds it may
        // already have dropped первый. The check after the commit shows that this option is back
        // and that второй has left nothing.
        EXPECT_THROW(model->AddOptionsFromString(QString::fromUtf8("Цвет: второй; Тройной: a/b"), 0, 1, true),
                     kv::EOptionsError);
        outer.Commit();
    }
    EXPECT_EQ(Options(), QStringList{QString::fromUtf8("Цвет|первый|0.00|1")});
}

TEST_F(OptionsDataTest, SetCombinationsKeepTheirValuesWhole)
{
    // Values chosen one per kind are never split again: "42,5" and "1/2" stay one value each.
    auto model = Model();
    // The caller gives both the key and the name of the set, as neither is looked up from the
    // other here.
    model->SetRelatedOptionsID(1);
    model->SetRelatedOptionsName(QString::fromUtf8("Цвет и размер"));
    // The values come in the order of the set's kinds, followed by price and stock: синий is the
    // colour, "42,5" the size, 15 the price and 2 the stock. In an option string the comma would
    // have started a new item and the slash a new kind.
    model->AddSetCombination({QString::fromUtf8("синий"), QStringLiteral("42,5")}, 15, 2);
    model->AddSetCombination({QStringLiteral("1/2"), QStringLiteral("S")}, 0, 1);
    EXPECT_EQ(Options(), (QStringList{"|1/2; S|0.00|1", "|синий; 42,5|15.00|2"}));
    // Two combinations with a value for each of the two kinds make four links.
    EXPECT_EQ(Links().size(), 4);

    // A set of one kind gives an option of that kind, not a kind named like the set.
    model = Model(2);
    model->SetRelatedOptionsID(3);
    model->SetRelatedOptionsName(QString::fromUtf8("Только цвет"));
    // One value is enough, because set 3 has kind 1 alone. The option is stored under Цвет as a
    // single option, so its row starts with the kind's name and not with an empty one.
    model->AddSetCombination({QStringLiteral("42,5")}, 3, 1);
    EXPECT_EQ(Options(2), QStringList{QString::fromUtf8("Цвет|42,5|3.00|1")});
    EXPECT_EQ(model->FindOptionType(QString::fromUtf8("Только цвет")), nullptr);
}

TEST_F(OptionsDataTest, ASetMadeAfterTheListsWereReadIsUsedAtOnce)
{
    // The product's editor is open (its lists read) when the set is made in the set editor.
    auto model = Model();
    // Inserted after the model has read its lists, so the fill has to find a set that was not in
    // them. The kinds of the set are written only by the next two statements and must be found as
    // well.
    SqlExec(db.path(), QString::fromUtf8("insert into trelated_options (fid, fnumber, fname) values (7, '7', 'Новый')"));
    SqlExec(db.path(), "insert into trelated_options_type (fidrelated_options, fidoptions_type, forder) values (7, 1, 1)");
    SqlExec(db.path(), "insert into trelated_options_type (fidrelated_options, fidoptions_type, forder) values (7, 2, 2)");
    model->AddOptionsFromString(QString::fromUtf8("Новый: красный/S[10]"), 0, 1, true);
    EXPECT_EQ(Options(), QStringList{QString::fromUtf8("|красный; S|10.00|1")});

    model = Model(2);
    SqlExec(db.path(), QString::fromUtf8("insert into trelated_options (fid, fnumber, fname) values (8, '8', 'Ещё')"));
    SqlExec(db.path(), "insert into trelated_options_type (fidrelated_options, fidoptions_type, forder) values (8, 2, 1)");
    SqlExec(db.path(), "insert into trelated_options_type (fidrelated_options, fidoptions_type, forder) values (8, 3, 2)");
    // The same for a set chosen in the editor: set 8 takes size first and material second, so the
    // option is named "M; лён" in that order.
    model->SetRelatedOptionsID(8);
    model->SetRelatedOptionsName(QString::fromUtf8("Ещё"));
    model->AddSetCombination({QStringLiteral("M"), QString::fromUtf8("лён")}, 5, 1);
    EXPECT_EQ(Options(2), QStringList{QString::fromUtf8("|M; лён|5.00|1")});
}

TEST_F(OptionsDataTest, SetsLoadWithAllTheirKindsInOrderAndNamesCompareWithoutCase)
{
    // Long lists of four-digit keys once overflowed the joined text.
    SqlExec(db.path(), "insert into trelated_options (fid, fname) values (4, 'Большой')");
    // Kinds 1000 to 1119 get orders 120 down to 1, the reverse of their keys. Reading them by key
    // or in the order of insertion would put 1000 first, whereas the set has to begin with 1119
    // and end with 1000.
    for (int i = 0; i < 120; ++i) {
        SqlExec(db.path(), QString("insert into tprod_options_type (fid, fname) values (%1, 'k%1')").arg(1000 + i));
        SqlExec(db.path(), QString("insert into trelated_options_type (fidrelated_options, fidoptions_type, forder) "
                                   "values (4, %1, %2)")
                               .arg(1000 + i)
                               .arg(120 - i));
    }
    SqlExec(db.path(), "insert into tprod_options_type (fid, fname) values (50, 'цвет')");
    auto model = Model();
    const kv::TRelatedOptions* big = model->FindRelatedOptions(QString::fromUtf8("большой"));
    // Stops the test here if the set is not found, because the next line uses the pointer.
    ASSERT_NE(big, nullptr);
    const std::vector<int> kinds = big->Kinds();
    ASSERT_EQ(kinds.size(), 120u);
    EXPECT_EQ(kinds.front(), 1119);
    EXPECT_EQ(kinds.back(), 1000);
    // OptionsList holds the kinds' keys in set order, one to a line. Kind 1 comes first by its
    // forder, although its link was inserted after that of kind 2.
    EXPECT_EQ(model->FindRelatedOptions(QString::fromUtf8("ЦВЕТ И РАЗМЕР"))->OptionsList, "1\r\n2");
    EXPECT_EQ(model->FindRelatedOptions(QString()), nullptr) << "set 0 is never listed";
    // Two kinds whose names differ only in case: the one loaded last is found.
    EXPECT_EQ(model->FindOptionType(QString::fromUtf8("ЦВЕТ"))->ID, 50);
}

TEST_F(OptionsDataTest, SingleEditsWriteOnlyTheirRow)
{
    auto model = Model();
    model->AddOptionsFromString(QString::fromUtf8("Цвет: a,b"), 1, 1, true);
    const int a = Rows("select fid from tprod_options where fname = 'a'").at(0).toInt();
    // Deletes by the option's key; b has the same kind, price and stock and must stay.
    model->DeleteOption(a);
    EXPECT_EQ(Options(), QStringList{"Цвет|b|1.00|1"});
    // Setting the key changes only the model. The product's row is written by
    // SaveProductRelatedOptions.
    model->SetRelatedOptionsID(2);
    model->SaveProductRelatedOptions();
    EXPECT_EQ(ProductSet(), "2");
    // No name was given to the first model, so the name checked below must have been found by the
    // new one from the stored key.
    auto reloaded = Model();
    EXPECT_EQ(reloaded->RelatedOptionsName(), QString::fromUtf8("Тройной"));
}

// The set chosen for a product is written against the one the model read: another program's
// other set or its deletion of the product is refused with nothing written.
TEST_F(OptionsDataTest, TheChosenSetIsCheckedAgainstTheOneRead)
{
    // None means that the save went through; the other two tell apart the exceptions it may throw.
    enum Refusal { None, Conflict, Deleted };
    struct Case {
        const char* name;
        const char* other;
        Refusal refusal;
        QStringList stored; // the product's set afterwards (none: the product is gone)
    };
    // The model reads set 2 and chooses set 1 in each case. Finding 1 already stored is no
    // conflict, since the result is what the user wanted; finding 3 is one, and the 3 stays.
    const Case cases[] = {
        {"nobody else", "", None, {"1"}},
        {"another program chose the same set", "update tproducts set fidrelated_options = 1 where fid = 1", None, {"1"}},
        {"another program chose another set", "update tproducts set fidrelated_options = 3 where fid = 1", Conflict,
         {"3"}},
        {"another program deleted the product", "delete from tproducts where fid = 1", Deleted, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Matching on the key restores the product whether or not it still exists, and puts it
        // back on set 2 for the round.
        SqlExec(db.path(), "update or insert into tproducts (fid, fiddirectories, fnumber, fname, fidrelated_options) "
                           "values (1, 1, '000000001', 'P1', 2) matching (fid)");
        auto model = Model();
        ASSERT_EQ(model->RelatedOptionsID(), 2);
        if (*c.other)
            SqlExec(db.path(), c.other);
        // Comes after the other program's statement, which itself ran after the model had read the
        // product. The save therefore meets a row that may differ from what was read.
        model->SetRelatedOptionsID(1);
        Refusal refused = None;
        // Only the two expected refusals are caught, so any other exception fails the test.
        try {
            model->SaveProductRelatedOptions();
        } catch (const kv::EEditConflict& e) {
            refused = Conflict;
            EXPECT_EQ(e.Captions, QStringList{"Набор опций"});
        } catch (const kv::EEditedRecordDeleted&) {
            refused = Deleted;
        }
        EXPECT_EQ(refused, c.refusal);
        // Rows and not ProductSet, because after the deletion there is no row to take and an empty
        // list is the expected answer.
        EXPECT_EQ(Rows("select fidrelated_options from tproducts where fid = 1"), c.stored);
    }
}

} // namespace
