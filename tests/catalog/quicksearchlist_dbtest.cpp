// The quick search list of the catalog window, read by workers, a large catalog in name ranges.

#include "catalog/data/quicksearchlist.h"

#include "controls/upicklist.h"
#include "tests/support/upgradeddb.h"

#include <QHash>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace kv;
using kvtest::SqlExec;

namespace {

// Products 1..count in two categories (even ones in 10, odd ones in 11), numbered "N<i>", with
// their ids and names made by SQL expressions of the loop's :I.
void AddProducts(const kvtest::UpgradedDatabase& db, int count, const QString& id, const QString& name)
{
    SqlExec(db.path(), "insert into tdirectories (fid, fparent, fname) values (10, 0, 'A')");
    SqlExec(db.path(), "insert into tdirectories (fid, fparent, fname) values (11, 0, 'B')");
    SqlExec(db.path(), QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %1) DO BEGIN "
                                      "INSERT INTO TPRODUCTS (FID, FIDDIRECTORIES, FNUMBER, FNAME) VALUES (%2, "
                                      "IIF(MOD(:I, 2) = 0, 10, 11), 'N' || :I, %3); I = I + 1; END END")
                           .arg(count)
                           .arg(id, name));
}

} // namespace

TEST(QuickSearchList, EveryProductByNameAcrossManyChunks)
{
    kvtest::UpgradedDatabase db;
    // Names run against the ids, so the list's order comes from the names alone.
    constexpr int kProducts = 5000;
    AddProducts(db, kProducts, ":I", QStringLiteral("'Товар ' || LPAD(%1 - :I, 5, '0')").arg(kProducts));
    auto connection = kvtest::ConnectTo(db.path());
    TPickList list;
    FillQuickSearchList(connection.get(), list);
    ASSERT_EQ(list.Count(), kProducts);
    for (int i = 0; i < kProducts; ++i) {
        const int id = kProducts - i;
        const TPickListItem& item = list.GetItem(i);
        SCOPED_TRACE(i);
        ASSERT_EQ(item.StoreValue, QString::number(id));
        ASSERT_EQ(item.DisplayText(), QStringLiteral("Товар %1 <font color=\"clblue\">N%2</font>")
                                          .arg(i, 5, 10, QLatin1Char('0'))
                                          .arg(id));
        ASSERT_EQ(item.Tag, id % 2 == 0 ? 10 : 11);
    }
}

TEST(QuickSearchList, NameRangesReadAtOnceGiveTheListOfOneReader)
{
    kvtest::UpgradedDatabase db;
    // Ids 25 apart (deleted products leave gaps), so the id range asks for four readers. Every
    // name is shared by 40 products, some with a trailing space the engine's comparison ignores:
    // each cut falls on a name whose products must all stay in one range, in the engine's order.
    constexpr int kProducts = 2000;
    AddProducts(db, kProducts, ":I * 25", "'Товар ' || MOD(:I * 7, 50) || IIF(MOD(:I, 3) = 0, ' ', '')");
    auto connection = kvtest::ConnectTo(db.path());
    EXPECT_EQ(QuickSearchRangeBounds(connection.get(), 4).size(), 3);
    EXPECT_TRUE(QuickSearchRangeBounds(connection.get(), 1).isEmpty());
    TPickList one, four;
    FillQuickSearchList(connection.get(), one, 1);
    FillQuickSearchList(connection.get(), four, 4);
    ASSERT_EQ(one.Count(), kProducts);
    ASSERT_EQ(four.Count(), kProducts);
    for (int i = 0; i < kProducts; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(four.GetItem(i).StoreValue, one.GetItem(i).StoreValue);
        ASSERT_EQ(four.GetItem(i).DisplayText(), one.GetItem(i).DisplayText());
        ASSERT_EQ(four.GetItem(i).SearchKey(), one.GetItem(i).SearchKey());
        ASSERT_EQ(four.GetItem(i).Tag, one.GetItem(i).Tag);
    }
}

TEST(QuickSearchList, AnEmptyCatalogGivesAnEmptyList)
{
    kvtest::UpgradedDatabase db;
    auto connection = kvtest::ConnectTo(db.path());
    EXPECT_TRUE(QuickSearchRangeBounds(connection.get(), 4).isEmpty());
    TPickList list;
    FillQuickSearchList(connection.get(), list);
    EXPECT_EQ(list.Count(), 0);
}

// Names and codes are shown as text, never as markup, and the filter searches what the user
// reads: the list's own markup around the code matches nothing.
TEST(QuickSearchList, NamesAndCodesAreTextAndTheFilterSearchesWhatIsShown)
{
    kvtest::UpgradedDatabase db;
    SqlExec(db.path(), "insert into tdirectories (fid, fparent, fname) values (10, 0, 'A')");
    const char* products[][3] = {
        {"1", "<script>alert(1)</script>", "S1"},
        {"2", "A&B <c> \"q\"", "K<0>&'\""},
        {"3", "Стол", "T-3"},
    };
    for (const auto& p : products)
        SqlExec(db.path(), QStringLiteral("insert into tproducts (fid, fiddirectories, fnumber, fname) values (%1, 10, '%2', '%3')")
                               .arg(QString::fromUtf8(p[0]), QString::fromUtf8(p[2]).replace("'", "''"),
                                    QString::fromUtf8(p[1]).replace("'", "''")));
    auto connection = kvtest::ConnectTo(db.path());
    TPickList list;
    FillQuickSearchList(connection.get(), list);
    ASSERT_EQ(list.Count(), 3);
    QHash<QString, const TPickListItem*> byId;
    for (int i = 0; i < list.Count(); ++i)
        byId.insert(list.GetItem(i).StoreValue, &list.GetItem(i));
    // What a rich-text label shows of each item is the name and the code as stored.
    for (const auto& p : products) {
        SCOPED_TRACE(p[0]);
        const TPickListItem* item = byId.value(QString::fromUtf8(p[0]));
        ASSERT_NE(item, nullptr);
        QTextDocument shown;
        shown.setHtml(item->DisplayText());
        EXPECT_EQ(shown.toPlainText(), QString::fromUtf8(p[1]) + " " + QString::fromUtf8(p[2]));
    }
    struct {
        const char* typed;
        QStringList found;
    } searches[] = {
        {"font", {}},
        {"color", {}},
        {"c", {"1", "2"}},
        {"<c>", {"2"}},
        {"&b", {"2"}},
        {"K<0>", {"2"}},
        {"стол t-3", {"3"}},
    };
    for (const auto& s : searches) {
        SCOPED_TRACE(s.typed);
        const QString typed = QString::fromUtf8(s.typed);
        QStringList found;
        for (int i = 0; i < list.Count(); ++i)
            if (PickListItemPasses(list.GetItem(i), typed, PickListFilterWords(typed), false))
                found << list.GetItem(i).StoreValue;
        found.sort();
        EXPECT_EQ(found, s.found);
    }
}
