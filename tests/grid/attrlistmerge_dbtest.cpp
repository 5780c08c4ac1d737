// An attribute-list text completed from a grid's focused row gets the same text as from a
// query row: numbers with ".", dates "dd.mm.yyyy", whatever the user's display formats.

#include "app/uattrsetup.h"
#include "grid/gridroutines.h"
#include "tests/grid/gridfixture.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

namespace {

using namespace kvtest;

TEST(AttrListMerge, GridRowGivesTheFixedForms)
{
    // The attribute list is shared by the whole process and outlives a test. It is dropped at both
    // ends so that attributes of one temporary database do not reach another test.
    kv::FreeAttrSetupList();
    UpgradedDatabase db;
    auto connection = ConnectTo(db.path());
    const int text = kv::AddNewAttribute(connection.get(), "Цвет", kv::adtString, kv::atGroup, "FATT_COLOR")->ID;
    const int number = kv::AddNewAttribute(connection.get(), "Вес", kv::adtFloat, kv::atGroup, "FATT_WEIGHT")->ID;
    const int date = kv::AddNewAttribute(connection.get(), "Поставка", kv::adtDate, kv::atGroup, "FATT_DELIVERY")->ID;

    GridFixture f;
    // 45356.0 is a day count from 30.12.1899 and stands for 05.03.2024. FPRICE belongs to no
    // attribute, so its text, which contains the separator ~n, must not reach the result.
    f.Table("ROWS", MemoryTable{{{"FID", kv::fkInteger},
                                 {"FATT_COLOR", kv::fkText},
                                 {"FATT_WEIGHT", kv::fkFloat},
                                 {"FATT_DELIVERY", kv::fkDateTime, kv::dkDate},
                                 {"FPRICE", kv::fkText}},
                                {{1, "abc", 1.25, 45356.0, "x~ny"}}});
    // Only FID and the weight become columns. Colour and delivery date are still found, so the
    // merge reads the row's fields and not just the displayed columns.
    f.grid->AddColumn("Код", "FID", Qt::AlignRight, 50, false);
    f.grid->AddColumn("Вес", "FATT_WEIGHT", Qt::AlignRight, 50, false);
    ASSERT_TRUE(f.Load("ROWS", 1));
    ASSERT_NE(f.grid->FocusedRow(), nullptr);

    // Entries are parted by ~n, and id and value by ~t. The empty colour is filled with "abc", the
    // weight keeps "kept", and the missing date is appended.
    const QString merged =
        MergeAttrListFromRow(connection.get(), QStringLiteral("%1~t~n%2~tkept").arg(text).arg(number), f.grid.get(), nullptr);
    EXPECT_EQ(merged, QStringLiteral("%1~tabc~n%2~tkept~n%3~t05.03.2024").arg(text).arg(number).arg(date));
    EXPECT_EQ(MergeAttrListFromRow(connection.get(), QStringLiteral("%1~t").arg(number), f.grid.get(), nullptr),
              QStringLiteral("%1~t1.25~n%2~tabc~n%3~t05.03.2024").arg(number).arg(text).arg(date));
    // With neither a grid nor a query row the result is empty, even though an entry was passed in.
    EXPECT_EQ(MergeAttrListFromRow(connection.get(), QStringLiteral("%1~t").arg(text), nullptr, nullptr), "");
    kv::FreeAttrSetupList();
}

} // namespace
