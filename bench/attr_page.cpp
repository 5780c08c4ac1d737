// The attributes settings page over 500 attributes (40 of them common text columns) and
// 100,000 products: the page opened until its list is loaded, against the one longest-value
// query alone through TNativeQuery, and storing the order of 1,200 attributes. Arguments:
// products (100,000), runs (5, the fewest).

#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "app/uattrsetup.h"
#include "bench/benchsupport.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddatathread.h"
#include "settings/data/attrroutines.h"
#include "settings/data/nativequeryattrlistsetup.h"
#include "settings/ui/uframeattrlist.h"

#include <QApplication>
#include <QEventLoop>

#include <algorithm>
#include <vector>

int main(int argc, char** argv)
{
    kvbench::HoldToOneProcessor();
    // Must be set before QApplication is constructed, since that picks the platform plugin. A
    // platform already named in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // QApplication may take over the locale of the environment on Unix; going back to "C" keeps
    // the decimal point in printed numbers.
    std::setlocale(LC_ALL, "C");
    const int products = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : kvbench::kRuns;
    try {
        // Declared before conn so that it is destroyed after it: the connection goes first, then
        // the folder with the database file.
        QTemporaryDir dir;
        kv::TNativeConnectionFirebird conn;
        const QString path = kvbench::OpenUpgradedCopy(dir, conn);
        kvbench::AddAttributeFixture(&conn, products);
        kv::AppUser().SetConnection(&conn);
        const int attributes = kv::GetAttrSetupList(&conn)->Count();

        // Every text column of the list is measured, as the page does.
        QStringList textColumns;
        const auto list = kv::GetAttrSetupList(&conn);
        for (int i = 0; i < list->Count(); ++i)
            if (list->GetItem(i)->AttrKind != kv::atGroup && list->GetItem(i)->Length > 0)
                textColumns << list->GetItem(i)->FieldName;

        // The page and the query alone take turns; each round's ratio pairs the two.
        const kvbench::TPairRuns load = kvbench::Interleave(
            [&] {
                QWidget host;
                host.resize(900, 600);
                host.show();
                QEventLoop waiting;
                QElapsedTimer timer;
                timer.start();
                auto* frame = new kv::TfFrameAttrList(&host, &conn);
                frame->Setup();
                // Connected before the test below. If the list is already loaded, the loop must
                // not be entered: a quit() sent before exec() has no effect, and the wait would
                // never end.
                frame->Grid->OnAfterDataLoad.Connect(frame->Grid, [&](TVTGrid*) { waiting.quit(); });
                if (!frame->Grid->DataLoaded())
                    waiting.exec();
                // The clock stops here, so the row check and the wait for grid threads below don't
                // count towards the page's time.
                const double ms = timer.nsecsElapsed() / 1e6;
                if (frame->Grid->RowCount() != attributes)
                    throw std::runtime_error("the page lost attributes");
                // Gives the grid's threads up to a minute to finish before host goes and the other
                // side is timed.
                TVTGridDataThread::WaitForAll(60000);
                return ms;
            },
            [&] {
                QElapsedTimer timer;
                timer.start();
                auto q = kv::CreateNativeQuery(&conn);
                q->SetSQL(kv::LongestValuesSQL(textColumns));
                q->Open();
                // Reads to the end so that fetching every row is part of the time, not just
                // opening the query.
                while (!q->Eof())
                    q->Next();
                return timer.nsecsElapsed() / 1e6;
            },
            runs);
        kvbench::Result("attr_page_load_ms", load.a, "ms");
        kvbench::Result("attr_page_maxquery_ms", load.b, "ms");
        // The bound is on the ratio, not on milliseconds: a page taking 120 ms against a query of
        // 100 ms gives 1.2, just within it.
        kvbench::Result("attr_page_vs_maxquery_ratio", load.Ratio(), nullptr, kvbench::AtMost(1.2));

        // Tops the list up to 1,200: starting from 500, i runs from 500 to 1199 and adds 700
        // groups.
        for (int i = attributes; i < 1200; ++i)
            kv::AddNewAttribute(&conn, QStringLiteral("Группа %1").arg(i), kv::adtString, kv::atGroup, QString());
        // Has to come before the list is asked for again, as ids must include the groups just
        // added.
        kv::FreeAttrSetupList();
        std::vector<int> ids;
        const auto all = kv::GetAttrSetupList(&conn);
        for (int i = all->Count() - 1; i >= 0; --i)
            ids.push_back(all->GetItem(i)->ID);
        const kvbench::TRuns reorder = kvbench::Repeat(
            [&] {
                // Turned round before the clock starts, so no two runs in a row store the same
                // order. With a list of 1, 2, 3, ids starts as 3, 2, 1; the first run stores 1, 2,
                // 3 and the second 3, 2, 1.
                std::reverse(ids.begin(), ids.end());
                QElapsedTimer timer;
                timer.start();
                kv::SaveRowOrder(&conn, QStringLiteral("UPDATE TATTRSETUP SET FPARTORDER=:a WHERE FID=:b"), ids);
                return timer.nsecsElapsed() / 1e6;
            },
            runs);
        kvbench::Result("attr_reorder_positions", double(ids.size()));
        kvbench::Result("attr_reorder_ms", reorder, "ms");
        // The user object outlives conn, which is destroyed at the end of this block, so it must
        // let go of it first.
        kv::AppUser().SetConnection(nullptr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "attr_page: %s\n", e.what());
        return 1;
    }
    return 0;
}
