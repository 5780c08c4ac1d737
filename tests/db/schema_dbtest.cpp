// The template database is what every installation starts from, and the upgrade relies on
// its exact contents: check tables, generators and seed rows through the system tables.

#include "tests/support/tempdb.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

// Compares a temporary database with lists written out in the tests, reading it with plain SQL
// whose rows come back as lists of strings. The fixture gives each test its own database object.
// Tables, generators and seed keys are matched exactly, so an extra entry fails just as a missing
// one does. A deliberate change to the template therefore has to be repeated in these lists.
class BaseSchema : public ::testing::Test {
protected:
    kvtest::TempDatabase db;
};

TEST_F(BaseSchema, HasEveryBaseTableAndNothingTheUpgradeCreates)
{
    // The spelling must match the stored names letter for letter, upper case included, because the
    // sets are compared as plain strings.
    const QStringList expected = {
        "TCONST", "TCONSTPLUGIN", "TMEMBERS", "TATTRSETUP", "TATTRVALUES", "TATTRGROUP",
        "TATTR_TO_GROUP", "TDIRECTORIES", "TCATALOGVARIANT", "TCV_DIRECTORIES", "TPRODUCTS",
        "TMANUFACTURER", "TCURRENCY", "TTYINGPRODUCTS", "TBOOKMARKPRODUCTS", "TPROD_OPTIONS_TYPE",
        "TPROD_OPTIONS_VALUE", "TPROD_OPTIONS", "TRELATED_OPTIONS", "TRELATED_OPTIONS_TYPE",
        "TRELATED_OPTIONS_VALUE", "TPRODVIDLIST", "TPRODVIDDATA", "TMAINVIDLIST", "TADM_DOCTYPE",
        "TADM_ORDER", "TADM_ORDERPRODUCTS", "TORDER_STATE", "TADMORDER_STATE_HISTROY", "TWAYOFPAY",
        "TSALESREPRESEN", "TBOOKMARKORDERS", "TADM_CLIENTS", "TADM_CLIENTS_STATE",
        "TADM_CLIENTS_GROUP", "TCLIENT_TO_GROUP", "TADM_WORKPLACE", "TADM_CLIENTS_ADDR",
        "TADM_CLIENTS_CONTRACT", "TBOOKMARKCLIENTS", "TPAYMENT_METHOD", "TSHIPPING_METHOD",
        "TREPORTS", "TREPORTSTYPE", "TFILTER_ESHOP_INDEX", "TNEWS"};
    QSet<QString> actual;
    // User tables have a system flag of 0 or null, hence the coalesce; views are in the same
    // system table and are left out by their non-null view_blr.
    for (const QStringList& row : kvtest::SqlRows(db.path(),
             "select rdb$relation_name from rdb$relations "
             "where coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is null"))
        actual.insert(row[0]);
    EXPECT_EQ(actual, QSet<QString>(expected.begin(), expected.end()));
}

TEST_F(BaseSchema, GeneratorsStandAtTheHighestSeededKey)
{
    // A generator holds the last key given out. TCURRENCY is seeded with 0 to 3, so its generator
    // stands at 3 and the next step of one gives 4; a lower value would collide with a seeded row.
    const std::pair<const char*, int> generators[] = {
        {"TADM_CLIENTS", 0}, {"TADM_CLIENTS_ADDR", 0}, {"TADM_CLIENTS_CONTRACT", 0},
        {"TADM_CLIENTS_GROUP", 0}, {"TADM_CLIENTS_STATE", 1}, {"TADM_DOCTYPE", 5},
        {"TADM_ORDER", 0}, {"TADM_ORDERPRODUCTS", 0}, {"TADM_WORKPLACE", 0},
        {"TADMORDER_STATE_HISTROY", 0}, {"TATTRGROUP", 0}, {"TATTRVALUES", 0},
        {"TCATALOGVARIANT", 0}, {"TCURRENCY", 3}, {"TDIRECTORIES", 0},
        {"TFILTER_ESHOP_INDEX", 0}, {"TMAINVIDLIST", 0}, {"TMANUFACTURER", 0}, {"TMEMBERS", 1},
        {"TNEWS", 0}, {"TORDER_STATE", 0}, {"TPAYMENT_METHOD", 0}, {"TPRODUCTS", 0},
        {"TPRODVIDDATA", 7}, {"TPRODVIDLIST", 14}, {"TPROD_OPTION", 0},
        {"TPROD_OPTIONS_TYPE", 0}, {"TPROD_OPTIONS_VALUE", 0}, {"TRELATED_OPTIONS", 0},
        {"TREPORTS", 4}, {"TSALESREPRESEN", 0}, {"TSHIPPING_METHOD", 0}, {"TWAYOFPAY", 0}};
    QString sql = "select ";
    // A step of 0 reads a generator without moving it. All the values come back in one row, since
    // rdb$database holds a single row, with columns in the order of the array.
    for (const auto& [name, value] : generators)
        sql += QStringLiteral("gen_id(%1, 0), ").arg(name);
    // Drops the comma and space left after the last column.
    sql.chop(2);
    sql += " from rdb$database";
    const QStringList values = kvtest::SqlRows(db.path(), sql).at(0);
    for (size_t i = 0; i < std::size(generators); ++i)
        EXPECT_EQ(values[int(i)].toInt(), generators[i].second) << generators[i].first;

    // The loop above notices only generators that are listed; the count catches one that was added
    // to the database but not here.
    const auto count = kvtest::SqlRows(db.path(),
        "select count(*) from rdb$generators where coalesce(rdb$system_flag, 0) = 0");
    EXPECT_EQ(count.at(0).at(0).toInt(), int(std::size(generators)));
}

TEST_F(BaseSchema, SeedRowsArePresent)
{
    struct Seed {
        const char* table;
        const char* key;
        QList<int> ids;
    };
    // The ids must be in ascending order, as the query sorts by the key and the lists are compared
    // in order.
    const Seed seeds[] = {
        {"TCONST", "FID", {-100}},
        {"TMEMBERS", "FID", {0, 1}},
        {"TATTRSETUP", "FID", {-13, -9, -6, -5, -4, -3, -1, 4}},
        {"TATTRGROUP", "FID", {0}},
        {"TDIRECTORIES", "FID", {0}},
        {"TMANUFACTURER", "FID", {0}},
        {"TCURRENCY", "FID", {0, 1, 2, 3}},
        {"TPROD_OPTIONS_TYPE", "FID", {0}},
        {"TRELATED_OPTIONS", "FID", {0}},
        {"TPRODVIDLIST", "FID", {7, 13, 14}},
        {"TPRODVIDDATA", "FID", {1, 2, 3, 4, 5, 6, 7}},
        {"TADM_DOCTYPE", "FID", {0, 1, 2, 3, 4, 5}},
        {"TORDER_STATE", "FID", {0}},
        {"TWAYOFPAY", "FID", {0}},
        {"TSALESREPRESEN", "FID", {0}},
        {"TADM_CLIENTS", "FID", {-1, 0}},
        {"TADM_CLIENTS_STATE", "FID", {0, 1}},
        {"TADM_CLIENTS_GROUP", "FID", {0}},
        {"TADM_WORKPLACE", "FID", {0}},
        {"TPAYMENT_METHOD", "PM_ID", {0}},
        {"TSHIPPING_METHOD", "SM_ID", {0}},
        {"TREPORTSTYPE", "FID", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
    };
    for (const Seed& s : seeds) {
        QList<int> ids;
        // Table and key names are put into the text because SQL parameters can stand only for
        // values, not identifiers.
        for (const QStringList& row : kvtest::SqlRows(db.path(),
                 QStringLiteral("select %1 from %2 order by %1").arg(s.key, s.table)))
            ids << row[0].toInt();
        EXPECT_EQ(ids, s.ids) << s.table;
    }
    // Both fields are compared as text, so 800 must come back without decimals or padding.
    const auto version = kvtest::SqlRows(db.path(), "select fvalue, fenc from tconst where fid = -100");
    EXPECT_EQ(version.at(0), (QStringList{"800", "0"}));
}

TEST_F(BaseSchema, CyrillicSeedTextsSurvive)
{
    // The template is built through the UTF8 connection character set; a wrong one would
    // store mojibake in every Russian seed text.
    const auto rows = kvtest::SqlRows(db.path(), "select ftitle from tprodvidlist where fid = 7");
    // ASSERT stops here on an empty result, before rows[0] is read.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0][0].isEmpty());
    bool cyrillic = false;
    // One letter from the Cyrillic block is enough, so digits and spaces may be in the title.
    // UTF-8 Cyrillic misread as Latin-1 would give characters such as U+00D0, which lie below this
    // range.
    for (QChar c : rows[0][0])
        cyrillic |= (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF);
    EXPECT_TRUE(cyrillic) << rows[0][0].toStdString();
}

} // namespace
