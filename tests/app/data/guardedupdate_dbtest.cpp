// The guarded save compares what it writes: a number at the digits its column keeps, whatever
// its size; a column without a read value only for a reason the data layer names; and a read
// list that does not fit its columns is a fault of the program, never a silent unchecked write.

// The data layer's inner parts are what this test tries.
#define KV_GUARDED_WRITE_LAYER
#include "app/data/guardedwrite.h"
#include "tests/app/data/dbfixture.h"

#include <QVariantList>

#include <functional>

namespace kvtest {
namespace {

std::vector<kv::TGuardedColumnDef> PriceColumns()
{
    return {{"FPRICE", u"Цена", kv::TGuardKind::Float}, {"FRATE", u"Курс", kv::TGuardKind::Float}};
}

class GuardedSave : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        Exec("create table tguarded (fid integer not null primary key, fprice numeric(15,2), frate numeric(15,4))");
        Exec("insert into tguarded (fid, fprice, frate) values (1, 1000000000.00, 1.2500)");
    }
};

TEST_F(GuardedSave, NumbersCompareAtTheDigitsTheirColumnKeepsWhateverTheirSize)
{
    struct Case {
        const char* name;
        bool readByRow;  // the row read by the save's reader (its columns' digits known), else given
        double price, rate; // what the user made of the values read (1000000000.00, 1.2500)
        int written;
        const char* stored; // FPRICE|FRATE afterwards
    };
    const Case cases[] = {
        {"a kopeck at a billion is a change", true, 1000000000.01, 1.25, 1, "1000000000.01|1.2500"},
        {"a kopeck at a billion, the values given by the window", false, 1000000000.01, 1.25, 1,
         "1000000000.01|1.2500"},
        {"less than the column keeps is no change", true, 1000000000.004, 1.25004, 0, "1000000000.00|1.2500"},
        {"a ten-thousandth of a rate kept to four digits is one", false, 1000000000.0, 1.2501, 1,
         "1000000000.00|1.2501"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("update tguarded set fprice = 1000000000.00, frate = 1.25 where fid = 1");
        kv::TGuardedRow row(QStringLiteral("TGUARDED"), QStringLiteral("FID"), PriceColumns());
        if (c.readByRow)
            ASSERT_TRUE(row.Read(conn.get(), 1));
        else
            row.TakeRead(1, {1000000000.0, 1.25});
        EXPECT_EQ(row.Write(conn.get(), {c.price, c.rate}), c.written);
        EXPECT_EQ(Scalar("select fprice || '|' || frate from tguarded where fid = 1"), c.stored);
    }
}

TEST_F(GuardedSave, AKopeckAnotherProgramStoredAtABillionIsAConflict)
{
    kv::TGuardedRow row(QStringLiteral("TGUARDED"), QStringLiteral("FID"), PriceColumns());
    ASSERT_TRUE(row.Read(conn.get(), 1));
    {
        auto other = OpenConnection();
        auto q = kv::CreateNativeQuery(other.get());
        q->SetSQL("update tguarded set fprice = 1000000000.02 where fid = 1");
        q->ExecSQL();
    }
    try {
        row.Write(conn.get(), {1000000000.01, 1.25});
        ADD_FAILURE() << "written over another program's change";
    } catch (const kv::EEditConflict& conflict) {
        EXPECT_EQ(conflict.Captions, QStringList({QStringLiteral("Цена")}));
    }
    EXPECT_EQ(Scalar("select fprice from tguarded where fid = 1"), "1000000000.02");
}

TEST_F(GuardedSave, AColumnWithoutAReadValueIsWrittenOnlyForANamedReason)
{
    // A change time follows a compared column's change and is not a change of its own.
    Exec("alter table tguarded add fchanged timestamp");
    kv::TGuardedRow row(QStringLiteral("TGUARDED"), QStringLiteral("FID"), PriceColumns());
    row.SetChangeTime(QStringLiteral("FCHANGED"));
    ASSERT_TRUE(row.Read(conn.get(), 1));
    EXPECT_EQ(row.Write(conn.get(), {1000000000.0, 1.25}), 0);
    EXPECT_EQ(Scalar("select coalesce(fchanged, 'none') from tguarded where fid = 1"), "none");
    EXPECT_EQ(row.Write(conn.get(), {5.0, 1.25}), 1);
    EXPECT_NE(Scalar("select coalesce(fchanged, 'none') from tguarded where fid = 1"), "none");

    // A declared reason writes the value as given.
    std::vector<kv::TGuardedColumn> columns = {
        kv::UncheckedColumn(QStringLiteral("FPRICE"), kv::unchecked::NotShown, 7.0)};
    columns[0].Kind = kv::TGuardKind::Float;
    EXPECT_EQ(kv::GuardedUpdate(conn.get(), QStringLiteral("TGUARDED"), QStringLiteral("FID"), 1, columns), 1);
    EXPECT_EQ(Scalar("select fprice from tguarded where fid = 1"), "7");
}

// A save against its rules is a fault of the program: a debug build stops at it, a release
// build refuses it before anything is written.
TEST(GuardedSaveRules, AReadListThatDoesNotFitOrAColumnWithoutReadValueOrReasonIsRefused)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto row = [] {
        return kv::TGuardedRow(QStringLiteral("TGUARDED"), QStringLiteral("FID"), PriceColumns());
    };
    const kv::TUncheckedReason ownReason{"Mine", false};
    struct Case {
        const char* name;
        std::function<void()> save;
    };
    const Case cases[] = {
        {"a read list shorter than the columns", [&] { row().TakeRead(1, {1.0}); }},
        {"a row never read", [&] { row().Write(nullptr, {1.0, 2.0}); }},
        {"values fewer than the columns", [&] {
             kv::TGuardedRow r = row();
             r.TakeRead(1, {1.0, 2.0});
             r.Write(nullptr, {1.0});
         }},
        {"a column without a read value", [&] {
             kv::GuardedUpdate(nullptr, QStringLiteral("TGUARDED"), QStringLiteral("FID"), 1,
                               {{QStringLiteral("FPRICE"), QString(), kv::TGuardKind::Float, QVariant(), 1.0}});
         }},
        {"a reason of its own", [&] {
             kv::GuardedUpdate(nullptr, QStringLiteral("TGUARDED"), QStringLiteral("FID"), 1,
                               {kv::UncheckedColumn(QStringLiteral("FPRICE"), ownReason, 1.0)});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#ifdef NDEBUG
        EXPECT_THROW(c.save(), kv::EGuardedWriteMisuse);
#else
        EXPECT_DEATH(c.save(), "guarded write used against its rules");
#endif
    }
}

} // namespace
} // namespace kvtest
