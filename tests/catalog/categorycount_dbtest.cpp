// Product counts of the category tree, counted on a copy of the connection.

#include "catalog/data/ucategoryproductscountthread.h"

#include "app/config/applicationuser.h"
#include "app/threadcommand.h"
#include "tests/support/upgradeddb.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <map>

using namespace kv;
using kvtest::SqlExec;

namespace {

class CategoryCount : public ::testing::Test {
protected:
    void SetUp() override
    {
        TCategoryWorkerThread::SetStartDelay(0);
        connection = kvtest::ConnectTo(db.path());
        // 10 holds 3 products and two sub-categories (11, 12) with 2 each; 13 is a description
        // page below 10 with a product of its own and a plain child (14) with one product; 20 is
        // a virtual category listing products priced above 100; 30 has a product whose client
        // group row is missing, which the list still shows, so it counts.
        for (const char* row : {"10, 0, 'A', 0, ''", "11, 10, 'B', 0, ''", "12, 10, 'C', 0, ''",
                                "13, 10, 'D', 1, ''", "14, 13, 'E', 0, ''", "20, 0, 'V', 0, ' P.FPRICE >= ''101'''",
                                "30, 0, 'N', 0, ''"})
            SqlExec(db.path(), QStringLiteral("insert into tdirectories (fid, fparent, fname, fdirtype, ffilterdata) "
                                              "values (%1)").arg(QString::fromLatin1(row)));
        int id = 100;
        const auto add = [&](int category, int count, double price = 1) {
            for (int i = 0; i < count; ++i)
                SqlExec(db.path(), QStringLiteral("insert into tproducts (fid, fiddirectories, fprice, fnumber) "
                                                  "values (%1, %2, %3, 'N%1')")
                                       .arg(id++).arg(category).arg(price));
        };
        add(10, 3);
        add(11, 2, 500);
        add(12, 2);
        add(13, 1);
        add(14, 1);
        add(30, 1);
        SqlExec(db.path(), QStringLiteral("update tproducts set fclientgroupid = 999 where fiddirectories = 30"));
    }
    std::vector<TCategoryCountItem> Items(const QString& condition20 = " P.FPRICE >= '101'")
    {
        return {{10, 0, 0, {}}, {11, 10, 0, {}}, {12, 10, 0, {}}, {13, 10, 1, {}},
                {14, 13, 0, {}}, {20, 0, 0, condition20}, {30, 0, 0, {}}};
    }
    // Runs a count for `tree` and waits until it is over.
    std::map<int, int> Count(QObject* tree, quint64 generation, const std::vector<TCategoryCountItem>& items)
    {
        std::map<int, int> counts;
        StartCategoryCount(connection.get(), tree, items, generation, [&](quint64 gen, const TCategoryCounts& c) {
            EXPECT_EQ(gen, generation);
            for (const auto& [id, n] : c)
                counts[id] = n;
        });
        EXPECT_TRUE(WaitForThreadCommands(30000));
        QCoreApplication::processEvents();
        return counts;
    }
    kvtest::UpgradedDatabase db;
    std::unique_ptr<TNativeConnectionFirebird> connection;
};

} // namespace

TEST_F(CategoryCount, SubcategoriesAddUpAndARecountEqualsTheFirst)
{
    QObject tree;
    const std::map<int, int> first = Count(&tree, 1, Items());
    const std::map<int, int> want = {{10, 3 + 2 + 2 + 1}, {11, 2}, {12, 2}, {13, 1}, {14, 1}, {20, 2}, {30, 1}};
    EXPECT_EQ(first, want);
    EXPECT_EQ(Count(&tree, 2, Items()), want);

    // Marks of the current user change no count but that of a marked-products category; the
    // marks of another user count nowhere.
    std::vector<TCategoryCountItem> items = Items();
    items.push_back({40, 0, 0, QStringLiteral(" BP.FCHECKED = '1'")});
    std::map<int, int> withMarks = want;
    withMarks[40] = 0;
    EXPECT_EQ(Count(&tree, 3, items), withMarks);
    for (const auto& [product, member] : {std::pair{100, AppUser().ID()}, {101, AppUser().ID()}, {102, AppUser().ID() + 77}})
        SqlExec(db.path(), QStringLiteral("insert into tbookmarkproducts (fidproducts, fidmember, fchecked) values "
                                          "(%1, %2, 1)").arg(product).arg(member));
    withMarks[40] = 2;
    EXPECT_EQ(Count(&tree, 4, items), withMarks);
}

TEST_F(CategoryCount, ConditionsTheBuilderRefusesCountNothing)
{
    QObject tree;
    const auto counts = Count(&tree, 1, Items("1=1) or (1=1"));
    EXPECT_EQ(counts.at(20), 0);
    EXPECT_EQ(counts.at(10), 8);
}

TEST_F(CategoryCount, ConditionsCountInEveryPassAndAFaultyOneSpoilsNoOther)
{
    // Conditions share passes of fifty with the plain counts; one naming the manufacturer needs
    // its join; one that fails when run counts 0, in the first pass and in a later one.
    SqlExec(db.path(), "insert into tmanufacturer (fid, fname) values (3, 'Марка')");
    SqlExec(db.path(), "update tproducts set fidmanufacturer = 3 where fid in (100, 101)");
    std::vector<TCategoryCountItem> items = Items();
    std::map<int, int> want = {{10, 8}, {11, 2}, {12, 2}, {13, 1}, {14, 1}, {20, 2}, {30, 1}};
    for (int id = 200; id < 260; ++id) {
        QString condition = QStringLiteral(" P.FPRICE >= '101'");
        int count = 2;
        if (id == 200) {
            condition = QStringLiteral(" M.FNAME = 'Марка'");
        } else if (id == 201 || id == 255) {
            condition = QStringLiteral(" P.FPRICE >= 'дорого'");
            count = 0;
        }
        items.push_back({id, 0, 0, condition});
        want[id] = count;
    }
    QObject tree;
    EXPECT_EQ(Count(&tree, 1, items), want);
}

TEST_F(CategoryCount, AFreedTreeOrANewStartDropsTheOldCounts)
{
    TCategoryWorkerThread::SetStartDelay(60000);
    int delivered = 0;
    {
        QObject tree;
        StartCategoryCount(connection.get(), &tree, Items(), 1, [&](quint64, const TCategoryCounts&) { ++delivered; });
        ASSERT_NE(RunningCategoryCount(&tree), nullptr);
    }
    // The long pause ends at once when the thread is asked to stop.
    EXPECT_TRUE(WaitForThreadCommands(30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0);

    QObject tree;
    std::vector<quint64> generations;
    StartCategoryCount(connection.get(), &tree, Items(), 1,
                       [&](quint64 g, const TCategoryCounts&) { generations.push_back(g); });
    TCategoryWorkerThread::SetStartDelay(0);
    StartCategoryCount(connection.get(), &tree, Items(), 2,
                       [&](quint64 g, const TCategoryCounts&) { generations.push_back(g); });
    EXPECT_TRUE(WaitForThreadCommands(30000));
    QCoreApplication::processEvents();
    ASSERT_FALSE(generations.empty());
    for (quint64 g : generations)
        EXPECT_EQ(g, 2u);
}
