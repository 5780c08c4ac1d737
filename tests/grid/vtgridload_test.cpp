// Loading a grid from in-memory queries: values and formats, focusing a row, cancelling and
// superseding loads, destroying mid-load, failures, load-more and field definitions.

#include "app/start/appexceptionhandler.h"
#include "grid/loadingpanel.h"
#include "tests/grid/gridfixture.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QThreadPool>

#include <atomic>
#include <semaphore>

namespace {

using kvtest::GridFixture;
using kvtest::MemoryTable;

MemoryTable Numbers(int count, int firstID = 1)
{
    MemoryTable table;
    table.columns = {{"FID", kv::fkInteger}, {"FNAME", kv::fkText}, {"FPRICE", kv::fkFloat}};
    for (int i = 0; i < count; ++i)
        table.rows.push_back({firstID + i, QStringLiteral("name %1").arg(firstID + i), 1.25 * (firstID + i)});
    return table;
}

QString Cell(TVTGrid* grid, int row, int column)
{
    return grid->model()->index(row, column).data().toString();
}

TEST(GridLoad, ShowsValuesInTheirFormats)
{
    GridFixture f;
    MemoryTable table;
    table.columns = {{"_id", kv::fkText},
                     {"FNAME", kv::fkText},
                     {"FQTY", kv::fkInteger},
                     {"FPRICE", kv::fkFloat},
                     {"FDATE", kv::fkDateTime, kv::dkDate},
                     {"FMISSING_IN_ROW", kv::fkText}};
    table.rows = {{7, QStringLiteral("Чай"), -3, 2.5, 44269.75, QString()}};
    f.Table("q", table);
    f.grid->AddColumn("Имя", "fname", Qt::AlignLeft, 100, false);
    f.grid->AddColumn("Кол", "FQTY", Qt::AlignRight, 60, false);
    f.grid->AddColumn("Цена", "FPRICE", Qt::AlignRight, 60, false);
    f.grid->AddColumn("Дата", "FDATE", Qt::AlignLeft, 60, false);
    f.grid->AddColumn("Нет", "NOSUCH", Qt::AlignLeft, 60, false);
    ASSERT_TRUE(f.Load("q"));

    EXPECT_EQ(f.grid->RowCount(), 1);
    EXPECT_EQ(Cell(f.grid.get(), 0, 0), QStringLiteral("Чай"));
    EXPECT_EQ(Cell(f.grid.get(), 0, 1), QStringLiteral("-3"));
    EXPECT_EQ(Cell(f.grid.get(), 0, 2), kvtest::DesktopNumber("2.50"));
    EXPECT_EQ(Cell(f.grid.get(), 0, 3), kvgrid::DateTimeText(44269.75, vdkDate));
    EXPECT_EQ(Cell(f.grid.get(), 0, 4), QString());
    EXPECT_EQ(f.grid->Columns()[4]->FieldIndex(), -1);

    // The key field reads as an integer whatever the query says, and gives the row its ID.
    EXPECT_EQ(f.grid->GetField(0).FieldType, ftInteger);
    EXPECT_TRUE(f.grid->GetField(0).IsKey);
    EXPECT_EQ(f.grid->FocusedRow()->ID, 7);

    f.grid->SetFloatFormat(QStringLiteral("0.000"));
    EXPECT_EQ(Cell(f.grid.get(), 0, 2), kvtest::DesktopNumber("2.500"));

    // Reading and writing by name.
    TVTGridDataClass* row = f.grid->FocusedRow();
    EXPECT_EQ(row->GetAsString(row->FieldIndexByName(QStringLiteral("fname"))), QStringLiteral("Чай"));
    EXPECT_EQ(row->FieldIndexByName(QStringLiteral("nosuch")), -1);
    row->SetFloatByName(QStringLiteral("fprice"), 4);
    EXPECT_TRUE(row->Modified);
    EXPECT_EQ(row->GetAsFloat(3), 4.0);
}

TEST(GridLoad, OnlyTheFirstKeyNamedFieldIsTheKey)
{
    GridFixture f;
    MemoryTable table;
    table.columns = {{"FID", kv::fkInteger}, {"_id", kv::fkInteger}};
    table.rows = {{5, 6}};
    f.Table("q", table);
    ASSERT_TRUE(f.Load("q"));
    EXPECT_TRUE(f.grid->GetField(0).IsKey);
    EXPECT_FALSE(f.grid->GetField(1).IsKey);
    EXPECT_EQ(f.grid->RowAt(0)->ID, 5);
}

TEST(GridLoad, EmptyResultStillDefinesFieldsAndFinishes)
{
    GridFixture f;
    f.Table("q", Numbers(0));
    int after = 0;
    f.grid->OnAfterDataLoad.Connect(f.grid.get(), [&](TVTGrid*) { ++after; });
    ASSERT_TRUE(f.Load("q"));
    EXPECT_EQ(after, 1);
    EXPECT_EQ(f.grid->RowCount(), 0);
    EXPECT_EQ(f.grid->FieldCount(), 3);
    EXPECT_FALSE(f.grid->LoadingPanel()->isVisible());
    f.grid->CreateColumnsFromFields();
    ASSERT_EQ(f.grid->ColumnCount(), 3);
    EXPECT_EQ(f.grid->Columns()[0]->Width(), 80);
    EXPECT_EQ(f.grid->Columns()[1]->Width(), 200);
    EXPECT_EQ(f.grid->Columns()[2]->Alignment(), Qt::AlignRight);
}

TEST(GridLoad, SelectIdFocusesThatRowInTheMiddle)
{
    GridFixture f;
    // ID 42 is the 500th row.
    MemoryTable table = Numbers(1000, 1000);
    table.rows[499][0] = 42;
    f.Table("q", table);
    f.grid->AddColumn("Имя", "FNAME", Qt::AlignLeft, 100, false);
    ASSERT_TRUE(f.Load("q", 42));
    ASSERT_NE(f.grid->FocusedRow(), nullptr);
    EXPECT_EQ(f.grid->FocusedRow()->ID, 42);
    EXPECT_EQ(f.grid->NodeIndexOf(f.grid->FocusedRow()), 499);
    EXPECT_TRUE(f.grid->selectionModel()->isRowSelected(499, {}));
    const QRect rect = f.grid->visualRect(f.grid->currentIndex());
    const int middle = f.grid->viewport()->height() / 2;
    EXPECT_LE(std::abs(rect.center().y() - middle), rect.height()) << rect.center().y() << " vs " << middle;

    // Without such a row the first row is focused.
    ASSERT_TRUE(f.Load("q", 99999));
    EXPECT_EQ(f.grid->NodeIndexOf(f.grid->FocusedRow()), 0);
}

TEST(GridLoad, QuickSecondLoadOpensOnlyTheSecondQuery)
{
    GridFixture f;
    f.grid->SetDelayOpen(true);
    f.Table("first", Numbers(3, 1));
    f.Table("second", Numbers(2, 100));
    int after = 0;
    f.grid->OnAfterDataLoad.Connect(f.grid.get(), [&](TVTGrid*) { ++after; });
    // The first load waits far longer than the test takes, so the second one supersedes it
    // while it is still waiting, however slow the machine.
    TVTGridDataThread::SetOpenDelayMs(600000);
    f.nextSql = "first";
    f.grid->LoadData(-1);
    TVTGridDataThread::SetOpenDelayMs(0);
    const bool loaded = f.Load("second");
    TVTGridDataThread::SetOpenDelayMs(200);
    ASSERT_TRUE(loaded);
    // Every load has ended; whatever it posted is delivered now.
    ASSERT_TRUE(TVTGridDataThread::WaitForAll(10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.log->opened_sql(), QStringList{"second"});
    EXPECT_EQ(f.log->created.load(), 1);
    EXPECT_EQ(after, 1);
    ASSERT_EQ(f.grid->RowCount(), 2);
    EXPECT_EQ(f.grid->RowAt(0)->ID, 100);
}

TEST(GridLoad, SupersededLoadDeliversNothing)
{
    GridFixture f;
    f.log->openDelayMs = 150;
    f.Table("first", Numbers(3, 1));
    f.Table("second", Numbers(2, 100));
    std::vector<int> loaded;
    f.grid->OnAfterDataLoad.Connect(f.grid.get(), [&](TVTGrid* g) { loaded.push_back(g->RowCount()); });
    f.nextSql = "first";
    f.grid->LoadData(-1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.log->created.load() == 1; }, 5000));
    ASSERT_TRUE(f.Load("second")); // the first is opening meanwhile
    ASSERT_TRUE(TVTGridDataThread::WaitForAll(5000));
    QCoreApplication::processEvents(); // anything the first posted arrives now
    EXPECT_EQ(loaded, std::vector<int>{2});
    EXPECT_EQ(f.grid->RowAt(0)->ID, 100);
    EXPECT_EQ(f.log->freed.load(), 2);
}

TEST(GridLoad, DestroyingTheGridMidLoadIsSafe)
{
    auto f = std::make_unique<GridFixture>();
    f->log->openDelayMs = 200;
    f->Table("q", Numbers(20000));
    int calls = 0;
    f->grid->OnAfterDataLoad.Connect(f->grid.get(), [&](TVTGrid*) { ++calls; });
    f->grid->OnNativeQuerySetParams.Connect(f->grid.get(), [&](kv::TNativeQuery*&) { ++calls; });
    f->nextSql = "q";
    f->grid->LoadData(-1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f->log->created.load() == 1; }, 5000));
    const int before = calls; // the parameters may have been set already
    auto log = f->log;
    f->grid.reset(); // the load is opening or reading now
    ASSERT_TRUE(TVTGridDataThread::WaitForAll(10000));
    QCoreApplication::processEvents(); // anything the load posted arrives now
    EXPECT_EQ(calls, before);
    EXPECT_EQ(log->freed.load(), 1);
    f.reset();
}

// A load superseded by the next one is cancelled but stays linked to the grid: held between its
// owner's two calls while the grid reloads and goes, it must not reach the owner (nor the grid).
TEST(GridLoad, ALoadSupersededThenLeftByItsGridCallsNothingOfIt)
{
    auto f = std::make_unique<GridFixture>();
    f->Table("first", Numbers(3, 1));
    f->Table("second", Numbers(2, 100));
    std::atomic<int> setParams{0};
    f->grid->OnNativeQuerySetParams.Connect(f->grid.get(), [&](kv::TNativeQuery*&) { ++setParams; });
    std::binary_semaphore held{0}, release{0};
    std::atomic<bool> first{true};
    f->log->onSetSQL = [&] {
        if (first.exchange(false)) {
            held.release();
            release.acquire();
        }
    };
    f->nextSql = "first";
    f->grid->LoadData(-1);
    held.acquire(); // the first load between its query's creation and its parameters
    f->nextSql = "second";
    f->grid->LoadData(-1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return setParams.load() == 1; }, 5000)) << "the second load sets its own";
    auto log = f->log;
    f->grid.reset();
    release.release();
    ASSERT_TRUE(TVTGridDataThread::WaitForAll(10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(setParams.load(), 1) << "the superseded load asked the owner after all";
    EXPECT_EQ(log->freed.load(), 2);
    f.reset();
}

TEST(GridLoad, FailureUncoversTheGridAndReachesTheOwner)
{
    GridFixture f;
    f.log->failOpen = true;
    f.Table("q", Numbers(1));
    QString error;
    f.grid->OnLoadError.Connect(f.grid.get(), [&](TVTGrid*, const QString& message) { error = message; });
    f.nextSql = "q";
    f.grid->LoadData(-1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !error.isEmpty(); }, 5000));
    EXPECT_TRUE(error.contains(QStringLiteral("Table unknown"))) << error.toStdString();
    EXPECT_FALSE(f.grid->LoadingPanel()->isVisible());
    EXPECT_EQ(f.grid->DataThread(), nullptr);

    // The next load works as usual.
    f.log->failOpen = false;
    ASSERT_TRUE(f.Load("q"));
    EXPECT_EQ(f.grid->RowCount(), 1);
}

// A caller waiting for the rows goes on when the load ends, whether it brought rows or failed,
// and at the latest when its limit has passed.
TEST(GridLoad, WaitForLoadEndsWithTheLoadOrItsLimit)
{
    const struct {
        const char* name;
        bool fail;
        int openDelayMs;
        int limitMs;
        bool loaded;
        bool endsBeforeLimit;
    } cases[] = {
        {"rows arrive", false, 0, 60000, true, true},
        {"the load fails", true, 0, 60000, false, true},
        {"the load outlasts the limit", false, 3000, 200, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GridFixture f;
        f.log->failOpen = c.fail;
        f.log->openDelayMs = c.openDelayMs;
        f.Table("q", Numbers(3));
        QString error;
        f.grid->OnLoadError.Connect(f.grid.get(), [&](TVTGrid*, const QString& message) { error = message; });
        f.nextSql = "q";
        f.grid->LoadData(-1);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(f.grid->WaitForLoad(c.limitMs), c.loaded);
        EXPECT_EQ(timer.elapsed() < c.limitMs, c.endsBeforeLimit) << timer.elapsed();
        EXPECT_EQ(f.grid->RowCount(), c.loaded ? 3 : 0);
        EXPECT_EQ(!error.isEmpty(), c.fail);
        f.log->openDelayMs = 0;
    }
}

TEST(GridLoad, PanelCoversTheGridWhileLoading)
{
    GridFixture f;
    f.log->openDelayMs = 300;
    f.Table("q", Numbers(5));
    f.nextSql = "q";
    f.grid->LoadData(-1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.grid->LoadingPanel()->isVisible(); }, 5000));
    EXPECT_EQ(f.grid->LoadingPanel()->Text(), QStringLiteral("Загрузка"));
    EXPECT_EQ(f.grid->LoadingPanel()->geometry(), f.grid->viewport()->rect());
    EXPECT_FALSE(f.grid->DataLoaded());
    ASSERT_TRUE(f.WaitIdle());
    EXPECT_FALSE(f.grid->LoadingPanel()->isVisible());
}

TEST(GridLoad, NoQueryLeavesTheGridUncovered)
{
    GridFixture f;
    f.grid->OnCreateNativeQuery.Connect(f.grid.get(), [](kv::TNativeQuery*&) {});
    ASSERT_TRUE(f.Load("q"));
    EXPECT_FALSE(f.grid->LoadingPanel()->isVisible());
    EXPECT_EQ(f.grid->RowCount(), 0);
}

// Paints the grid so that the last row's cells are drawn (and load-more is checked).
void PaintAll(TVTGrid* grid)
{
    grid->scrollToBottom();
    grid->viewport()->repaint();
}

TEST(GridLoad, LoadMoreFiresOncePerPageAndStopsAfterAnEmptyPage)
{
    struct Case {
        int firstPage;
        int expectedFirstFires;
    };
    for (const Case& c : {Case{8, 0}, Case{10, 1}}) {
        GridFixture f;
        f.Table("page1", Numbers(c.firstPage, 1));
        f.Table("page2", Numbers(10, 100));
        f.Table("page3", Numbers(0));
        f.grid->AddColumn("Имя", "FNAME", Qt::AlignLeft, 100, false);
        int fires = 0;
        ASSERT_TRUE(f.Load("page1"));
        // Armed once the first page is in: a paint while the test waited for the load would
        // otherwise fetch the next page before the test looks.
        f.grid->OnLoadMoreData.Connect(f.grid.get(), [&](TVTGrid*) {
            ++fires;
            f.nextSql = fires == 1 ? "page2" : "page3";
        });
        PaintAll(f.grid.get());
        PaintAll(f.grid.get());
        EXPECT_EQ(fires, c.expectedFirstFires) << c.firstPage;
        if (c.expectedFirstFires == 0)
            continue;
        ASSERT_TRUE(f.WaitIdle());
        EXPECT_EQ(f.grid->RowCount(), 20);
        // The focus moves to the last row that was there before the page.
        EXPECT_EQ(f.grid->FocusedRow()->ID, 10);
        PaintAll(f.grid.get());
        EXPECT_EQ(fires, 2);
        ASSERT_TRUE(f.WaitIdle());
        EXPECT_EQ(f.grid->RowCount(), 20);
        PaintAll(f.grid.get());
        PaintAll(f.grid.get());
        EXPECT_EQ(fires, 2); // the empty page disarmed it
    }
}

TEST(GridLoad, ClearDataForgetsRowsAndLoads)
{
    GridFixture f;
    f.Table("q", Numbers(3000)); // enough rows to be freed away from the window's thread
    ASSERT_TRUE(f.Load("q"));
    f.log->openDelayMs = 100;
    f.nextSql = "q";
    f.grid->LoadData(-1);
    f.grid->ClearData();
    ASSERT_TRUE(TVTGridDataThread::WaitForAll(5000));
    QCoreApplication::processEvents(); // anything the load posted arrives now
    EXPECT_EQ(f.grid->RowCount(), 0);
    EXPECT_FALSE(f.grid->DataLoaded());
    EXPECT_EQ(f.grid->FocusedRow(), nullptr);
    EXPECT_FALSE(f.grid->LoadingPanel()->isVisible());
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
}

// Rows whose texts run from empty to long and whose fields change kind and place from one
// table to the next: a reload that takes over the replaced rows' storage finds another row's
// cells and texts there, and none of them may show in its own rows.
MemoryTable Mixed(int count, int variant)
{
    MemoryTable table;
    if (variant % 2)
        table.columns = {{"FID", kv::fkInteger},
                         {"FNAME", kv::fkText},
                         {"FDATE", kv::fkDateTime, kv::dkDate},
                         {"FNOTE", kv::fkText}};
    else
        table.columns = {{"FID", kv::fkInteger}, {"FQTY", kv::fkInteger}, {"FNOTE", kv::fkText}, {"FPRICE", kv::fkFloat}};
    for (int i = 0; i < count; ++i) {
        const QString text(i % 41 * (variant + 1), QChar(u'а' + variant));
        if (variant % 2)
            table.rows.push_back({variant * 100000 + i, text, 46000.0 + i, QString::number(i)});
        else
            table.rows.push_back({variant * 100000 + i, -i, text, 0.5 * i});
    }
    return table;
}

void ExpectRowsAre(TVTGrid* grid, const MemoryTable& table)
{
    ASSERT_EQ(grid->RowCount(), int(table.rows.size()));
    for (int r = 0; r < grid->RowCount(); ++r) {
        const TVTGridDataClass* row = grid->RowAt(r);
        ASSERT_EQ(row->ValueCount(), int(table.columns.size())) << r;
        EXPECT_EQ(row->ID, table.rows[r][0].toInt()) << r;
        for (int c = 0; c < row->ValueCount(); ++c) {
            const QVariant& expected = table.rows[r][c];
            TVTGridData_Field value;
            ASSERT_TRUE(row->GetValue(c, value));
            SCOPED_TRACE(testing::Message() << "row " << r << ", field " << c);
            switch (table.columns[c].kind) {
            case kv::fkInteger:
                EXPECT_EQ(value.Kind, ftInteger);
                EXPECT_EQ(value.Integer, expected.toInt());
                break;
            case kv::fkFloat:
                EXPECT_EQ(value.Kind, ftFloat);
                EXPECT_EQ(value.Float, expected.toDouble());
                break;
            case kv::fkDateTime:
                EXPECT_EQ(value.Kind, ftDateTime);
                EXPECT_EQ(value.DateKind, vdkDate);
                EXPECT_EQ(value.Float, expected.toDouble());
                break;
            default:
                EXPECT_EQ(value.Kind, ftString);
                EXPECT_EQ(row->GetAsString(c), expected.toString());
                break;
            }
        }
        if (testing::Test::HasFailure())
            return;
    }
}

TEST(GridLoad, AReloadShowsExactlyItsOwnRowsWhereItReusesTheReplacedRowsStorage)
{
    GridFixture f;
    f.Table("a", Mixed(3000, 1)); // enough rows to be freed away from the window's thread
    f.Table("b", Mixed(2500, 2));
    f.Table("c", Mixed(4000, 3));
    ASSERT_TRUE(f.Load("a"));
    ExpectRowsAre(f.grid.get(), (*f.tables)["a"]);
    // The old rows are freed while the query opens, so their storage is there to take.
    f.log->openDelayMs = 50;

    // A journal's reload: the rows cleared, then the load started. Fewer rows, other kinds.
    f.grid->Clear();
    ASSERT_TRUE(f.Load("b"));
    ExpectRowsAre(f.grid.get(), (*f.tables)["b"]);

    // A load started over shown rows replaces them once it runs. More rows than there were.
    ASSERT_TRUE(f.Load("c"));
    ExpectRowsAre(f.grid.get(), (*f.tables)["c"]);

    // Cleared with no load after it: nothing is kept, and a load later still reads right.
    f.grid->Clear();
    QCoreApplication::processEvents();
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    ASSERT_TRUE(f.Load("a"));
    ExpectRowsAre(f.grid.get(), (*f.tables)["a"]);
}

} // namespace

namespace {

TEST(GridFocus, InputFocusReportsTheFocusedRow)
{
    GridFixture f;
    f.Table("q", Numbers(3));
    f.grid->AddColumn("Имя", "FNAME", Qt::AlignLeft, 100, false);
    f.grid->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.grid.get()));
    std::vector<int> reported;
    f.grid->OnFocusChange.Connect(f.grid.get(), [&](TVTGrid*, TVTGridDataClass* row, int) { reported.push_back(row ? row->ID : 0); });
    f.grid->clearFocus();
    f.grid->setFocus();
    ASSERT_TRUE(f.grid->hasFocus());
    EXPECT_TRUE(reported.empty()); // no focused row yet
    ASSERT_TRUE(f.Load("q", 2));
    EXPECT_EQ(reported, std::vector<int>{2}); // the load focused it
    f.grid->clearFocus();
    f.grid->setFocus();
    EXPECT_EQ(reported, (std::vector<int>{2, 2}));
}

TEST(GridDefaults, NewGridState)
{
    TVTGrid grid;
    EXPECT_EQ(grid.RowCount(), 0);
    EXPECT_EQ(grid.FocusedRow(), nullptr);
    EXPECT_EQ(grid.FloatFormat(), QStringLiteral("0.00"));
    EXPECT_EQ(grid.FloatDecimals(), 2);
    EXPECT_TRUE(grid.DelayOpen());
    EXPECT_EQ(grid.LoadMoreLimit(), 10);
    EXPECT_EQ(grid.IDViewPort(), -1);
    EXPECT_FALSE(grid.DataLoaded() || grid.CheckSupport() || grid.SortSupport() || grid.InlineEdit()
                 || grid.FilterSupport() || grid.Multilines() || grid.SearchBeginLine());
    EXPECT_EQ(grid.header()->height(), 22);
    EXPECT_EQ(grid.SpecialChars().size(), 31);
    EXPECT_EQ(grid.SpecialChars().first(), QString());
    EXPECT_EQ(grid.SpecialChars().join(QString()), QStringLiteral("\\/:;*+?\"<>|.,_$#%&@!~`()[]={}-"));
}

} // namespace

namespace {

TEST(GridLoad, FailureWithoutOwnerHandlerGoesToTheErrorHandler)
{
    GridFixture f;
    f.log->failOpen = true;
    QStringList shown;
    kv::AppExceptionHandler().SetErrorDialog([&](const QString& text) { shown << text; });
    f.nextSql = "q";
    f.grid->LoadData(-1);
    const bool reached = QTest::qWaitFor([&] { return !shown.isEmpty(); }, 5000);
    kv::AppExceptionHandler().SetErrorDialog({});
    ASSERT_TRUE(reached);
    EXPECT_EQ(kv::AppExceptionHandler().LastSenderClass(), QStringLiteral("TVTGrid"));
    EXPECT_TRUE(shown.first().contains(QStringLiteral("Table unknown")));
    EXPECT_FALSE(f.grid->LoadingPanel()->isVisible());
}

TEST(LoadingPanel, TurnsTheFirstOfTheGridsPictures)
{
    QWidget parent;
    parent.resize(300, 200);
    TLoadingPanel panel(&parent);
    kv::TImageList images(QSize(16, 16));
    for (QColor colour : {Qt::red, Qt::green, Qt::blue}) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(colour);
        images.Add(image);
    }
    panel.SetImages(&images);
    parent.show();
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    EXPECT_EQ(panel.geometry(), parent.rect());
    // Twelve turns make a circle; the other pictures are the cell templates' and never shown.
    panel.PictureIndex = 10;
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        panel.Redraw();
        seen.push_back(panel.PictureIndex);
    }
    EXPECT_EQ(seen, (std::vector<int>{11, 0, 1}));
    // The picture is drawn left of the centred text.
    const QImage shot = panel.grab().toImage();
    bool red = false, other = false;
    for (int x = 0; x < shot.width(); ++x) {
        red = red || shot.pixelColor(x, 100) == QColor(Qt::red);
        other = other || shot.pixelColor(x, 100) == QColor(Qt::green) || shot.pixelColor(x, 100) == QColor(Qt::blue);
    }
    EXPECT_TRUE(red);
    EXPECT_FALSE(other);
    panel.CoverParent(25);
    EXPECT_EQ(panel.geometry(), QRect(0, 175, 300, 25));
}

} // namespace

namespace {

TEST(GridLoad, OwnerMayDestroyTheGridWhenTheLoadEnds)
{
    GridFixture f;
    f.Table("q", Numbers(3));
    TVTGrid* grid = f.grid.release();
    bool done = false;
    grid->OnAfterDataLoad.Connect(grid, [&](TVTGrid* sender) {
        delete sender;
        done = true;
    });
    grid->OnGetSQL.Connect(grid, [](TVTGrid*, QString& sql) { sql = "q"; });
    grid->LoadData(-1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
}

} // namespace
