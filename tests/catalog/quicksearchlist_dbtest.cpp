// The quick search list of the catalog window, read by a worker while the items are made.

#include "catalog/data/quicksearchlist.h"

#include "controls/upicklist.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

using namespace kv;
using kvtest::SqlExec;

TEST(QuickSearchList, EveryProductByNameAcrossManyChunks)
{
    kvtest::UpgradedDatabase db;
    SqlExec(db.path(), "insert into tdirectories (fid, fparent, fname) values (10, 0, 'A')");
    SqlExec(db.path(), "insert into tdirectories (fid, fparent, fname) values (11, 0, 'B')");
    // Names run against the ids, so the list's order comes from the names alone.
    constexpr int kProducts = 5000;
    SqlExec(db.path(), QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %1) DO BEGIN "
                                      "INSERT INTO TPRODUCTS (FID, FIDDIRECTORIES, FNUMBER, FNAME) VALUES (:I, "
                                      "IIF(MOD(:I, 2) = 0, 10, 11), 'N' || :I, 'Товар ' || LPAD(%1 - :I, 5, '0')); "
                                      "I = I + 1; END END")
                           .arg(kProducts));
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
