/*
 * Runs a real grid widget against tables held in memory. A test registers a table under its SQL
 * text, then starts a load; the grid asks back through two handlers, one giving the current SQL
 * and one a new query over the shared tables and log. Waiting for the load keeps the event loop
 * running.
 */
#pragma once

// A shown grid over in-memory tables, and waiting for its loads.

#include "grid/uvtgrid.h"
#include "grid/vtgriddatathread.h"
#include "tests/grid/memoryquery.h"
#include "tests/support/desktopnumber.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTest>

#include <memory>

namespace kvtest {

struct GridFixture {
    GridFixture()
    {
        grid = std::make_unique<TVTGrid>();
        grid->setObjectName(QStringLiteral("testgrid"));
        grid->resize(500, 300);
        grid->show();
        (void)QTest::qWaitForWindowExposed(grid.get());
        grid->SetDelayOpen(false);
        grid->OnGetSQL.Connect(grid.get(), [this](TVTGrid*, QString& sql) { sql = nextSql; });
        grid->OnCreateNativeQuery.Connect(grid.get(), [this](kv::TNativeQuery*& query) { query = new MemoryQuery(tables, log); });
    }
    ~GridFixture()
    {
        // The grid goes first, while the members its handlers reach through `this` still exist;
        // then load threads get up to 10 seconds to end.
        grid.reset();
        TVTGridDataThread::WaitForAll(10000);
        QCoreApplication::sendPostedEvents();
    }

    // A second table under the same text replaces the first.
    void Table(const QString& sql, MemoryTable table) { (*tables)[sql] = std::move(table); }

    // Loads `sql` and waits until the load is over.
    bool Load(const QString& sql, int selectID = -1)
    {
        // Set before the load starts, because the OnGetSQL handler reads it when called.
        nextSql = sql;
        grid->LoadData(selectID);
        return WaitIdle();
    }
    bool WaitIdle(int ms = 10000)
    {
        // Both must hold: no thread is left and the data is in. False means the time ran out.
        return QTest::qWaitFor([this] { return grid->DataThread() == nullptr && grid->DataLoaded(); }, ms);
    }

    std::shared_ptr<std::map<QString, MemoryTable>> tables = std::make_shared<std::map<QString, MemoryTable>>();
    std::shared_ptr<MemoryQueryLog> log = std::make_shared<MemoryQueryLog>();
    QString nextSql;
    std::unique_ptr<TVTGrid> grid;
};

} // namespace kvtest
