#include "catalog/data/quicksearchlist.h"

#include "app/data/unativesqlfirebird.h"
#include "controls/upicklist.h"

#include <QScopeGuard>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kv {

namespace {

struct TQuickSearchRow {
    int id = 0;
    int category = 0;
    QString number;
    QString name;
};
using TQuickSearchRows = std::vector<TQuickSearchRow>;

// Rows are handed over in chunks: one lock per chunk, not per product.
constexpr size_t kChunkRows = 2048;

void ReadRows(TNativeConnection* connection, const std::function<void(TQuickSearchRows&&)>& take)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select  p.FID, p.FIDDIRECTORIES, ") + QStringLiteral("p.fnumber,p.fname, p.FPICTURE ")
              + QStringLiteral("  from tproducts p order by p.fname"));
    q->Open();
    TQuickSearchRows chunk;
    chunk.reserve(kChunkRows);
    for (; !q->Eof(); q->Next()) {
        chunk.push_back({q->GetFieldInteger(0), q->GetFieldInteger(1), q->GetFieldString(2), q->GetFieldString(3)});
        if (chunk.size() == kChunkRows) {
            take(std::move(chunk));
            chunk = {};
            chunk.reserve(kChunkRows);
        }
    }
    q->Close();
    if (!chunk.empty())
        take(std::move(chunk));
}

} // namespace

void FillQuickSearchList(TNativeConnection* connection, TPickList& list)
{
    // The cell template "[@FNAME] <font color="clblue">[@FNUMBER]</font>" put together directly:
    // expanding it for every product made the first key wait seconds on a large catalog.
    const QString before = QStringLiteral(" <font color=\"clblue\">");
    const QString after = QStringLiteral("</font>");
    const auto add = [&](const TQuickSearchRows& rows) {
        for (const TQuickSearchRow& row : rows)
            list.AddItem(row.name + before + row.number + after, QString::number(row.id), QString(), row.category);
    };
    std::unique_ptr<TNativeConnection> own;
    try {
        own = connection->CreateCopy();
    } catch (...) {
        // read on the connection itself
    }
    if (!own || !own->Connected()) {
        ReadRows(connection, [&](TQuickSearchRows&& rows) { add(rows); });
        return;
    }
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<TQuickSearchRows> ready;
    bool done = false;
    std::exception_ptr error;
    std::thread reader([&] {
        try {
            ReadRows(own.get(), [&](TQuickSearchRows&& rows) {
                {
                    const std::lock_guard lock(mutex);
                    ready.push_back(std::move(rows));
                }
                wake.notify_one();
            });
        } catch (...) {
            const std::lock_guard lock(mutex);
            error = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex);
            done = true;
        }
        wake.notify_one();
    });
    // The reader never waits on this side, so it always ends.
    const auto joinReader = qScopeGuard([&reader] { reader.join(); });
    for (;;) {
        TQuickSearchRows rows;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return !ready.empty() || done; });
            if (ready.empty())
                break;
            rows = std::move(ready.front());
            ready.pop_front();
        }
        add(rows);
    }
    if (error)
        std::rethrow_exception(error);
}

} // namespace kv
