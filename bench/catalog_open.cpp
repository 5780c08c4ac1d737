// The catalog window on 10,000 categories (3 levels, 20 with conditions) and 100,000 products
// (20,000 in one category), offscreen:
// - opening: window made to tree filled and first list loaded;
// - the tree load against its SELECT fetched alone;
// - switching between 100 small categories (20 a run, focus to list loaded, a beat between clicks);
// - the 20,000-product category against its SELECT fetched alone with the price columns;
// - the product counts (start pause excluded) and the longest user-interface stall meanwhile;
// - the quick search: the first key (list filled) and a further key;
// - the characteristics panel following the focused row: a key Down in the 20,000-product list
//   to the panel showing the next product's values.

#include "app/config/appconst.h"
#include "app/start/schemaupgrade.h"
#include "app/config/applicationuser.h"
#include "app/data/ubatchsql.h"
#include "app/data/unativesqlfirebird.h"
#include "app/data/uvtgridviewport.h"
#include "app/uattrsetup.h"
#include "bench/benchsupport.h"
#include "bench/benchwindow.h"
#include "catalog/data/ucategoryproductscountthread.h"
#include "catalog/data/ucategorysql.h"
#include "catalog/data/quicksearchlist.h"
#include "catalog/data/udbproducts.h"
#include "catalog/editor/catalogseams.h"
#include "catalog/editor/uframeproductattredit.h"
#include "catalog/window/catalogwindowhooks.h"
#include "catalog/window/uformcatalog.h"
#include "controls/ueditbtnex.h"
#include "controls/uformpopupicklist.h"
#include "controls/upicklist.h"
#include "grid/uvtgrid.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace kv;

namespace {

constexpr int kCategories = 10000;
constexpr int kTop = 20;
constexpr int kMid = 20; // per top category; the rest are leaves under the middle level
constexpr int kBig = kTop + kTop * kMid + 1; // the first leaf
constexpr int kBigSize = 20000;
constexpr int kView = 7;

using kvbench::Exec;

void Fill(TNativeConnection* c, int products)
{
    TBatchSQL batch(c);
    const int entry = batch.AddStatement(QStringLiteral(
        "insert into tdirectories (fid, fparent, forder, fname) values (:a, :b, :a, 'Раздел ' || :a)"));
    for (int id = 1; id <= kCategories; ++id) {
        int parent = 0;
        if (id > kTop && id <= kTop + kTop * kMid)
            parent = 1 + (id - kTop - 1) / kMid;
        else if (id > kTop + kTop * kMid)
            parent = kTop + 1 + (id * 7919) % (kTop * kMid);
        batch.AddExec2(entry, QString::number(id), QString::number(parent));
    }
    batch.Flush(-1);
    // 20 leaves list by a condition on the price.
    Exec(c, QStringLiteral("update tdirectories set ffilterdata = ' P.FPRICE >= ''' || (fid * 10) || '''' "
                           "where fid > %1 and mod(fid, 450) = 0").arg(kBig));
    // The big category, then the rest spread over the leaves.
    const int leaves = kCategories - kTop - kTop * kMid;
    Exec(c, QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %1) DO BEGIN "
                           "INSERT INTO TPRODUCTS (FID, FIDDIRECTORIES, FNUMBER, FNAME, FPRICE) VALUES (:I, "
                           "IIF(:I <= %2, %3, %3 + 1 + MOD(:I * 31, %4)), LPAD(:I, 9, '0'), 'Товар ' || :I, "
                           "MOD(:I * 37, 100000) / 100.0); I = I + 1; END END")
                .arg(products)
                .arg(kBigSize)
                .arg(kBig)
                .arg(leaves - 1));
    // The top categories list a few products of their own too, so the first list is not empty.
    Exec(c, QStringLiteral("update tproducts set fiddirectories = 1 where fid between %1 and %2")
                .arg(kBigSize + 1)
                .arg(kBigSize + 50));
    auto* view = new TVTGridViewport;
    view->ID = kView;
    for (const char* field : {"FNUMBER", "FNAME", "FPRICE"}) {
        auto* column = new TVTGridViewportColumn;
        column->FieldName = QLatin1String(field);
        column->Title = column->FieldName;
        column->Width = 120;
        column->UserWidth = true;
        view->AddColumn(column);
    }
    VTGridViewports().Add(view);
}

double FetchAlone(std::unique_ptr<TNativeQuery> q, const QString& sql)
{
    QElapsedTimer timer;
    timer.start();
    q->SetSQL(sql);
    q->Open();
    const qint64 sink = kvbench::ReadEveryField(*q);
    q->Close();
    if (sink == 42)
        std::fprintf(stderr, " ");
    return timer.nsecsElapsed() / 1e6;
}

using kvbench::WaitFor;
using kvbench::WaitLoaded;

// One typed character, as the keyboard sends it.
void Type(QWidget* edit, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QCoreApplication::sendEvent(edit, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text);
    QCoreApplication::sendEvent(edit, &release);
    QCoreApplication::processEvents();
}

// Processor time of the whole process (every thread), in ms.
double ProcessorMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The first key typed in the quick search, from the key to the list filled; the processor time
// it took goes to stderr.
double QuickSearchFirstKey(TfFormCatalog* form, int products)
{
    QLineEdit* edit = form->EditFindProduct->Edit();
    edit->setFocus();
    const double processor = ProcessorMs();
    QElapsedTimer timer;
    timer.start();
    Type(edit, QStringLiteral("Т"));
    const double first = timer.nsecsElapsed() / 1e6;
    if (form->EditFindProduct->PickList().Count() != products)
        throw std::runtime_error("the quick search list is not filled");
    std::fprintf(stderr, "quick search first key %.1f ms, processor %.1f ms\n", first, ProcessorMs() - processor);
    return first;
}

// Where the first key goes: the list's SELECT read row by row alone, read with every field, the
// list filled without a window by one to eight readers; then the whole key.
void QuickSearchRuns(TNativeConnection* c, TfFormCatalog* form, int products, int runs)
{
    const QString sql = QStringLiteral("select  p.FID, p.FIDDIRECTORIES, p.fnumber,p.fname, p.FPICTURE "
                                       "  from tproducts p order by p.fname");
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        {
            auto q = CreateNativeQuery(c);
            q->SetSQL(sql);
            int rows = 0;
            for (q->Open(); !q->Eof(); q->Next())
                ++rows;
            if (rows != products)
                throw std::runtime_error("the quick search SELECT misses rows");
        }
        const double rowsOnly = timer.nsecsElapsed() / 1e6;
        const double fields = FetchAlone(CreateNativeQuery(c), sql);
        QString filled;
        for (const int readers : {1, 2, 3, 4, 6, 8}) {
            const double processor = ProcessorMs();
            timer.restart();
            TPickList list;
            FillQuickSearchList(c, list, readers);
            filled += QStringLiteral(", %1 reader(s) %2 ms (processor %3 ms)")
                          .arg(readers)
                          .arg(timer.nsecsElapsed() / 1e6, 0, 'f', 1)
                          .arg(ProcessorMs() - processor, 0, 'f', 1);
        }
        const double first = QuickSearchFirstKey(form, products);
        std::fprintf(stderr, "quick search: rows alone %.1f ms, with fields %.1f ms; list filled%s; first key %.1f ms\n",
                     rowsOnly, fields, qPrintable(filled), first);
        form->aFindProductClear->trigger();
        QCoreApplication::processEvents();
    }
}

// A key Down in the list, to the panel showing the focused product's values; of ten keys with a
// beat between them, the median.
double PanelFollowRound(TfFormCatalog* form)
{
    TVTGrid* list = form->FrameProducts()->Grid();
    auto* panel = qobject_cast<TfFrameProductAttrEdit*>(form->FrameAttr());
    if (!panel)
        throw std::runtime_error("the catalog window has no characteristics panel");
    std::vector<double> steps;
    for (int i = 0; i < 10; ++i) {
        WaitFor([] { return false; }, 100);
        QElapsedTimer timer;
        timer.start();
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &down);
        const int id = list->FocusedRow() ? list->FocusedRow()->ID : -1;
        if (!WaitFor([&] { return panel->ProductID() == id && panel->Grid()->DataLoaded() && !panel->Grid()->DataThread(); },
                     10000))
            throw std::runtime_error("the panel did not follow the row");
        steps.push_back(timer.nsecsElapsed() / 1e6);
    }
    return kvbench::TRuns(steps).Median();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "C");
    const int products = argc > 1 ? std::atoi(argv[1]) : 100000;
    try {
        QTemporaryDir dir;
        TNativeConnectionFirebird c;
        c.Params()[kParamDatabase] = kvbench::CopyTemplate(dir, QStringLiteral("catalog.fdb"));
        c.Connect();
        {
            TAppConst store(&c);
            store.Load(); // brings the copy to the current schema
            if (store.SchemaVersion != kv::kLastUpgradeStep + 1)
                throw std::runtime_error("the upgrade did not reach its last version");
        }
        FreeAttrSetupList();
        AppUser().SetConnection(&c);
        AppUser().SetUserType(0);
        AppConst().ProductViewportId = kView;
        AppConst().ShowProductsCount = true;
        Fill(&c, products);

        // Opening, with the counts waiting their usual pause; each run a new window.
        TChildDoc* doc = nullptr;
        TfFormCatalog* form = nullptr;
        const auto openCatalog = [&] {
            QElapsedTimer timer;
            timer.start();
            doc = NewChildDoc(0);
            form = CreateCatalogForm(doc, &c);
            doc->resize(1000, 700);
            doc->show();
            WaitLoaded(form->FrameProducts()->Grid());
            const double ms = timer.nsecsElapsed() / 1e6;
            StopCategoryCount(form->FrameCategory());
            return ms;
        };
        // KOVREL_OPEN_RUNS=n: the opening alone, n times (for profiling).
        const int openRuns = qEnvironmentVariableIntValue("KOVREL_OPEN_RUNS");
        // The characteristics panel following the row; KOVREL_PANEL_ONLY=1: that alone (for profiling).
        const auto panelFollow = [&] {
            AppConst().ShowProductsCount = false;
            CatalogWindowHooks().CreateProductAttrFrame = CreateCatalogAttrFrame;
            CatalogWindowHooks().LoadProductAttrs = LoadCatalogProductAttrs;
            CatalogWindowHooks().LeaveProductAttrs = LeaveCatalogProductAttrs;
            openCatalog();
            form->FrameCategory()->ShowCategory(kBig);
            WaitLoaded(form->FrameProducts()->Grid());
            form->FrameProducts()->Grid()->setFocus();
            kvbench::Result("product_panel_follow_ms",
                            kvbench::Repeat([&] { return PanelFollowRound(form); },
                                            std::max(kvbench::kRuns, qEnvironmentVariableIntValue("KOVREL_PANEL_RUNS"))),
                            "ms", kvbench::AtMost(100));
            delete doc;
            AppUser().SetConnection(nullptr);
        };
        if (qEnvironmentVariableIntValue("KOVREL_PANEL_ONLY") > 0) {
            panelFollow();
            return 0;
        }
        const kvbench::TRuns open = kvbench::Repeat(
            [&] {
                const double ms = openCatalog();
                delete doc;
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return ms;
            },
            std::max(kvbench::kRuns, openRuns));
        kvbench::Result("catalog_open_ms", open, "ms");
        if (openRuns > 0) {
            AppUser().SetConnection(nullptr);
            return 0;
        }
        openCatalog();
        TfFrameCategory* tree = form->FrameCategory();
        // KOVREL_QUICKSEARCH_RUNS=n: the quick search's first key alone, n times (for profiling).
        if (const int runs = qEnvironmentVariableIntValue("KOVREL_QUICKSEARCH_RUNS"); runs > 0) {
            QuickSearchRuns(&c, form, products, runs);
            delete doc;
            AppUser().SetConnection(nullptr);
            return 0;
        }

        // The tree against its SELECT.
        TNativeQueryCategoryTree probe(&c);
        const QString treeSql = probe.BuildSQL();
        AppConst().ShowProductsCount = false;
        const kvbench::TPairRuns treeRuns = kvbench::Interleave(
            [&] {
                QElapsedTimer timer;
                timer.start();
                tree->Reload();
                return timer.nsecsElapsed() / 1e6;
            },
            [&] { return FetchAlone(CreateNativeQuery(&c), treeSql); });
        WaitLoaded(form->FrameProducts()->Grid());
        kvbench::Result("catalog_tree_vs_fetch_ratio", treeRuns.Ratio());
        std::fprintf(stderr, "tree %.1f ms, fetch alone %.1f ms (medians)\n", treeRuns.a.Median(), treeRuns.b.Median());

        // Switching between 100 small categories, 20 a run: of a run, the median.
        std::vector<double> inCall;
        int switched = 0;
        const kvbench::TRuns switches = kvbench::Repeat([&] {
            std::vector<double> steps;
            for (int i = 0; i < 20; ++i, ++switched) {
                const int id = kBig + 1 + switched * 37;
                // A click after a beat, as a user makes it: loads in quick succession wait on purpose.
                WaitFor([] { return false; }, 250);
                QElapsedTimer timer;
                timer.start();
                tree->ShowCategory(id);
                inCall.push_back(timer.nsecsElapsed() / 1e6);
                WaitLoaded(form->FrameProducts()->Grid());
                steps.push_back(timer.nsecsElapsed() / 1e6);
            }
            return kvbench::TRuns(steps).Median();
        });
        kvbench::Result("catalog_switch_ms", switches, "ms");
        {
            // Where a switch goes: its SELECT on a fresh attachment of its own and on an open one.
            const QString sql = form->FrameProducts()->BuildSQL();
            const kvbench::TPairRuns where = kvbench::Interleave(
                [&] { return FetchAlone(CreateProductListQuery(&c, kView, true), sql); },
                [&] { return FetchAlone(CreateProductListQuery(&c, kView, false), sql); });
            std::fprintf(stderr, "small category: own attachment %.1f ms, open attachment %.1f ms, in the call %.1f ms\n",
                         where.a.Median(), where.b.Median(), kvbench::TRuns(inCall).Median());
        }

        // The big category against its SELECT with the price columns.
        const kvbench::TPairRuns bigRuns = kvbench::Interleave(
            [&] {
                tree->ShowCategory(kBig - 1);
                WaitLoaded(form->FrameProducts()->Grid());
                QElapsedTimer timer;
                timer.start();
                tree->ShowCategory(kBig);
                WaitLoaded(form->FrameProducts()->Grid());
                const double ms = timer.nsecsElapsed() / 1e6;
                if (form->FrameProducts()->Grid()->RowCount() != std::min(products, kBigSize))
                    throw std::runtime_error("wrong number of rows in the big category");
                return ms;
            },
            [&] { return FetchAlone(CreateProductListQuery(&c, kView, false), form->FrameProducts()->BuildSQL()); });
        kvbench::Result("catalog_bigcategory_vs_fetch_ratio", bigRuns.Ratio());
        std::fprintf(stderr, "big category %.1f ms, fetch alone %.1f ms (medians)\n", bigRuns.a.Median(),
                     bigRuns.b.Median());

        // Counting, pause excluded, with the longest stall of the user-interface thread. The
        // tree reloads on the first category, as it opens: with the pause the list has long
        // loaded when the count begins, so the big category's load should not run beside it.
        tree->ShowCategory(1);
        WaitLoaded(form->FrameProducts()->Grid());
        TCategoryWorkerThread::SetStartDelay(0);
        AppConst().ShowProductsCount = true;
        QElapsedTimer sinceTick;
        double stall = 0;
        QTimer ticker;
        ticker.setInterval(2);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            stall = std::max(stall, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        kvbench::TRuns count, stalls;
        kvbench::Rounds(kvbench::kRuns, [&](const kvbench::TRound& r) {
            tree->Reload();
            QElapsedTimer timer;
            timer.start();
            stall = 0;
            sinceTick.start();
            ticker.start();
            // Waits on the ticker's events instead of spinning, so the wait takes no processor from
            // the count on a busy machine.
            const QDeadlineTimer countDeadline(120000);
            while (RunningCategoryCount(tree) != nullptr) {
                if (countDeadline.hasExpired())
                    throw std::runtime_error("the count did not end");
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            r.Add(count, timer.nsecsElapsed() / 1e6);
            ticker.stop();
            r.Add(stalls, stall);
            WaitLoaded(form->FrameProducts()->Grid());
        });
        kvbench::Result("catalog_count_ms", count, "ms");
        {
            // Where the count goes: its one statement, and the same without the conditions.
            const QString from = ProductSelectFromWhere(&c);
            QStringList conditions;
            {
                TNativeQueryFirebird q(&c);
                q.SetSQL(QStringLiteral("select ffilterdata from tdirectories where ffilterdata <> ''"));
                for (q.Open(); !q.Eof(); q.Next())
                    conditions << q.GetFieldString(0);
            }
            const double all = FetchAlone(CreateNativeQuery(&c), CategoryCountSQL(from, conditions));
            const double plain = FetchAlone(CreateNativeQuery(&c), CategoryCountSQL(from, {}));
            std::fprintf(stderr, "count: one statement with %lld conditions %.1f ms, without them %.1f ms\n",
                         static_cast<long long>(conditions.size()), all, plain);
        }
        kvbench::Result("catalog_count_ui_stall_ms", stalls, "ms");
        WaitLoaded(form->FrameProducts()->Grid());

        // Quick search: the first key fills the list, further keys filter it; then it is cleared.
        QLineEdit* edit = form->EditFindProduct->Edit();
        kvbench::TRuns first, keys;
        kvbench::Rounds(kvbench::kRuns, [&](const kvbench::TRound& r) {
            r.Add(first, QuickSearchFirstKey(form, products));
            std::vector<double> steps;
            for (const QString& key : {QStringLiteral("о"), QStringLiteral("в"), QStringLiteral("а")}) {
                QElapsedTimer timer;
                timer.start();
                Type(edit, key);
                steps.push_back(timer.nsecsElapsed() / 1e6);
            }
            r.Add(keys, kvbench::TRuns(steps).Median());
            form->aFindProductClear->trigger();
            QCoreApplication::processEvents();
        });
        kvbench::Result("catalog_quicksearch_fill_ms", first, "ms");
        kvbench::Result("catalog_quicksearch_key_ms", keys, "ms");
        delete doc;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // The characteristics panel, made as the program's start-up makes it, following the row.
        panelFollow();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "catalog_open: %s\n", e.what());
        return 1;
    }
    return 0;
}
