// A grid loading from a real embedded database: value kinds and formats, focusing by id,
// quick reloads, destruction mid-load, check marks from a column and a failing query.

#include "app/data/unativesqlfirebird.h"
#include "grid/loadingpanel.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddatathread.h"
#include "tests/grid/gridfixture.h"
#include "tests/support/tempdb.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QTest>

#include <atomic>
#include <memory>

namespace {

// The fixture behind these tests gives each one a temporary database with 600 rows and a shown
// grid that loads from it. A test's SQL travels through nextSql: Load stores it, the OnGetSQL
// handler hands it to the grid, and the loading thread reads it through a query built by the
// OnCreateNativeQuery handler. Load then runs the event loop until the thread is gone and the data
// is in.
class GridDbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvtest::SqlExec(db.path(), "CREATE TABLE TGRIDTEST (FID INTEGER NOT NULL PRIMARY KEY, FNAME VARCHAR(40),"
                                   " FPRICE NUMERIC(15,2), FWEIGHT DOUBLE PRECISION, FDAY DATE, FAT TIME,"
                                   " FSTAMP TIMESTAMP, CHECK_STATE SMALLINT)");
        // The spaces after the name feed the trimming check. This row is marked although 1 is not
        // a multiple of three, so the marked ids are 1, 3, 6, 9 and so on.
        kvtest::SqlExec(db.path(), "INSERT INTO TGRIDTEST VALUES (1, 'Чай  ', 12.5, 0.25, '2021-03-14', '10:30:00',"
                                   " '2021-03-14 10:30:00', 1)");
        // More rows: ids 2..600, every third one marked.
        kvtest::SqlExec(db.path(), "EXECUTE BLOCK AS DECLARE I INTEGER = 2; BEGIN WHILE (I <= 600) DO BEGIN"
                                   " INSERT INTO TGRIDTEST VALUES (:I, 'row ' || :I, :I * 1.5, NULL, NULL, NULL,"
                                   " NULL, IIF(MOD(:I, 3) = 0, 1, 0)); I = I + 1; END END");
        grid = std::make_unique<TVTGrid>();
        grid->resize(500, 300);
        grid->show();
        (void)QTest::qWaitForWindowExposed(grid.get());
        grid->SetDelayOpen(false);
        grid->OnGetSQL.Connect(grid.get(), [this](TVTGrid*, QString& sql) { sql = nextSql; });
        // The loading thread reads through a query with its own attachment.
        const QString path = db.path();
        // The query goes back through the reference argument. The path is copied into the handler,
        // so no call of it has to reach into db.
        grid->OnCreateNativeQuery.Connect(grid.get(), [this, path](kv::TNativeQuery*& query) {
            ++created;
            auto* q = new kv::TNativeQueryFirebird();
            q->Params()[kv::kParamDatabase] = path;
            query = q;
        });
    }
    void TearDown() override
    {
        // The grid goes first, so a load still running loses its receiver. The wait then makes
        // sure no thread is still reading when db is destroyed along with the fixture.
        grid.reset();
        EXPECT_TRUE(TVTGridDataThread::WaitForAll(20000));
    }
    bool Load(const QString& sql, int selectID = -1)
    {
        nextSql = sql;
        grid->LoadData(selectID);
        // qWaitFor keeps processing events, without which results posted to this thread would not
        // arrive. The outcome is false once 20 seconds pass.
        return QTest::qWaitFor([this] { return grid->DataThread() == nullptr && grid->DataLoaded(); }, 20000);
    }
    QString Cell(int row, int column) { return grid->model()->index(row, column).data().toString(); }

    kvtest::TempDatabase db;
    std::unique_ptr<TVTGrid> grid;
    QString nextSql;
    // Atomic, so the count holds whichever thread the handler is called on.
    std::atomic<int> created{0};
};

TEST_F(GridDbTest, ValuesKeepTheirKindsAndFormats)
{
    grid->CreateColumnsFromFields(); // no fields yet: no columns
    EXPECT_EQ(grid->ColumnCount(), 0);
    ASSERT_TRUE(Load("SELECT FID, FNAME, FPRICE, FWEIGHT, FDAY, FAT, FSTAMP FROM TGRIDTEST ORDER BY FID"));
    grid->CreateColumnsFromFields();
    ASSERT_EQ(grid->ColumnCount(), 7);
    // NUMERIC and DOUBLE PRECISION both become ftFloat, and DATE, TIME and TIMESTAMP all become
    // ftDateTime. Only DateKind, checked below, tells the last three apart.
    const std::vector<int> kinds{ftInteger, ftString, ftFloat, ftFloat, ftDateTime, ftDateTime, ftDateTime};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(grid->GetField(i).FieldType, kinds[i]) << i;
    EXPECT_TRUE(grid->GetField(0).IsKey);
    EXPECT_EQ(grid->GetField(4).DateKind, vdkDate);
    EXPECT_EQ(grid->GetField(5).DateKind, vdkTime);
    EXPECT_EQ(grid->GetField(6).DateKind, vdkDateTime);

    EXPECT_EQ(grid->RowCount(), 600);
    EXPECT_EQ(Cell(0, 0), QStringLiteral("1"));
    EXPECT_EQ(Cell(0, 1), QStringLiteral("Чай")); // trimmed
    EXPECT_EQ(Cell(0, 2), kvtest::DesktopNumber("12.50"));
    EXPECT_EQ(Cell(0, 3), kvtest::DesktopNumber("0.25"));
    // 2021-03-14 is day number 44269 and 10:30 is the fraction 10.5 / 24 = 0.4375, so the
    // timestamp is 44269.4375.
    const double day = 44269, time = 10.5 / 24;
    EXPECT_EQ(Cell(0, 4), kvgrid::DateTimeText(day, vdkDate));
    EXPECT_EQ(Cell(0, 5), kvgrid::DateTimeText(time, vdkTime));
    EXPECT_EQ(Cell(0, 6), kvgrid::DateTimeText(day + time, vdkDateTime));
    EXPECT_DOUBLE_EQ(grid->RowAt(0)->GetAsFloat(4), day);
    EXPECT_EQ(Cell(1, 3), kvtest::DesktopNumber("0.00")); // NULL
    // The row's ID comes from the key field: ids start at 1 and rows at 0, so index 599 holds 600.
    EXPECT_EQ(grid->RowAt(599)->ID, 600);
}

TEST_F(GridDbTest, SelectIdFocusesItsRow)
{
    grid->AddColumn("Имя", "FNAME", Qt::AlignLeft, 100, false);
    // In descending order id 600 is at index 0, so id 42 lands at 600 - 42 = 558.
    ASSERT_TRUE(Load("SELECT FID, FNAME FROM TGRIDTEST ORDER BY FID DESC", 42));
    ASSERT_NE(grid->FocusedRow(), nullptr);
    EXPECT_EQ(grid->FocusedRow()->ID, 42);
    EXPECT_EQ(grid->NodeIndexOf(grid->FocusedRow()), 558);
    // Row 558 cannot fit in a grid 300 pixels high that still stands at its top, so this holds
    // only if focusing also scrolled.
    EXPECT_TRUE(grid->viewport()->rect().contains(grid->visualRect(grid->currentIndex()).center()));
}

TEST_F(GridDbTest, QuickSecondLoadOpensOnlyTheSecondQuery)
{
    // The fixture turned the delay off; superseding a load before it opens its query needs it on.
    grid->SetDelayOpen(true);
    int loads = 0;
    grid->OnAfterDataLoad.Connect(grid.get(), [&](TVTGrid*) { ++loads; });
    // The first load waits far longer than the test takes: the second supersedes it for certain.
    TVTGridDataThread::SetOpenDelayMs(600000);
    nextSql = "SELECT FID FROM TGRIDTEST";
    grid->LoadData(-1);
    TVTGridDataThread::SetOpenDelayMs(0);
    const bool loaded = Load("SELECT FID FROM TGRIDTEST WHERE FID <= 5");
    // Put back before the first ASSERT, because the delay is static and shared with later tests,
    // and a failed ASSERT leaves the function at once.
    TVTGridDataThread::SetOpenDelayMs(200);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(TVTGridDataThread::WaitForAll(10000));
    QCoreApplication::processEvents(); // anything the first load posted arrives now
    // One query for two loads: the superseded one ended without asking for its own.
    EXPECT_EQ(created.load(), 1);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(grid->RowCount(), 5);
}

TEST_F(GridDbTest, DestroyingMidLoadDeliversNothing)
{
    int calls = 0;
    grid->OnAfterDataLoad.Connect(grid.get(), [&](TVTGrid*) { ++calls; });
    // The join yields 600 * 600 = 360000 rows, enough for the load to be still under way when the
    // grid is destroyed.
    nextSql = "SELECT A.FID, A.FNAME, B.FID FROM TGRIDTEST A CROSS JOIN TGRIDTEST B";
    grid->LoadData(-1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Tag > 0; }, 20000)); // reading now
    grid.reset();
    ASSERT_TRUE(TVTGridDataThread::WaitForAll(20000));
    QCoreApplication::processEvents(); // anything the load posted arrives now
    EXPECT_EQ(calls, 0);
}

TEST_F(GridDbTest, CheckMarksComeFromTheCheckStateColumn)
{
    grid->AddColumn("Код", "FID", Qt::AlignRight, 60, false);
    grid->SetCheckSupport(true);
    ASSERT_TRUE(Load("SELECT FID, CHECK_STATE FROM TGRIDTEST WHERE FID <= 6 ORDER BY FID"));
    std::vector<Qt::CheckState> states;
    for (int i = 0; i < grid->RowCount(); ++i)
        states.push_back(grid->GetCheckState(grid->RowAt(i)));
    // Id 1 was inserted with a mark, and 3 and 6 are the multiples of three within the first six
    // rows.
    EXPECT_EQ(states, (std::vector<Qt::CheckState>{Qt::Checked, Qt::Unchecked, Qt::Checked, Qt::Unchecked,
                                                   Qt::Unchecked, Qt::Checked}));
}

TEST_F(GridDbTest, FailingQueryReachesTheOwnerAndUncoversTheGrid)
{
    QString error;
    grid->OnLoadError.Connect(grid.get(), [&](TVTGrid*, const QString& message) { error = message; });
    nextSql = "SELECT NOSUCHFIELD FROM TGRIDTEST";
    // Load is not used here, because it waits for loaded data while this test waits for the error
    // message.
    grid->LoadData(-1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !error.isEmpty(); }, 20000));
    EXPECT_FALSE(grid->LoadingPanel()->isVisible());
    EXPECT_TRUE(error.contains(QStringLiteral("NOSUCHFIELD"), Qt::CaseInsensitive)) << error.toStdString();
}

} // namespace
