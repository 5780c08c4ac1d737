#include "catalog/data/quicksearchlist.h"

#include "app/data/unativesqlfirebird.h"
#include "controls/upicklist.h"

#include <QScopeGuard>
#include <QStringBuilder>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kv {

namespace {

using TQuickSearchItems = std::vector<std::unique_ptr<TPickListItem>>;

// Items are handed over in chunks: one lock per chunk, not per product.
constexpr size_t kChunkRows = 2048;
// A reader is worth an attachment of its own from about this many products on.
constexpr int kRowsPerReader = 10000;
// Products sampled to cut the names into ranges of about equal size.
constexpr int kSampleSize = 64;

// The list's SELECT, with the name range of one reader put before its ORDER BY.
QString QuickSearchSQL(const QString& range)
{
    return QStringLiteral("select  p.FID, p.FIDDIRECTORIES, ") + QStringLiteral("p.fnumber,p.fname, p.FPICTURE ")
           + QStringLiteral("  from tproducts p") + range + QStringLiteral(" order by p.fname");
}

// The names of reader `index` of `bounds.size() + 1`: from its lower bound (inclusive) to the
// next reader's (exclusive); a NULL name goes first, where ORDER BY puts it.
QString RangeCondition(qsizetype index, const QStringList& bounds)
{
    const bool first = index == 0;
    const bool last = index == bounds.size();
    if (first && last)
        return {};
    if (first)
        return QStringLiteral(" where p.fname < :hi or p.fname is null");
    if (last)
        return QStringLiteral(" where p.fname >= :lo");
    return QStringLiteral(" where p.fname >= :lo and p.fname < :hi");
}

// Reads the names of one range and makes their items, handing them to `take` in name order.
void ReadItems(TNativeConnection* connection, qsizetype index, const QStringList& bounds,
               const std::function<void(TQuickSearchItems&&)>& take)
{
    // The cell template "[@FNAME] <font color="clblue">[@FNUMBER]</font>" put together directly:
    // expanding it for every product made the first key wait seconds on a large catalog.
    const QString before = QStringLiteral(" <font color=\"clblue\">");
    const QString after = QStringLiteral("</font>");
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QuickSearchSQL(RangeCondition(index, bounds)));
    if (index > 0)
        q->SetParamStringByName(QStringLiteral("lo"), bounds[index - 1]);
    if (index < bounds.size())
        q->SetParamStringByName(QStringLiteral("hi"), bounds[index]);
    q->Open();
    TQuickSearchItems chunk;
    chunk.reserve(kChunkRows);
    for (; !q->Eof(); q->Next()) {
        auto item = std::make_unique<TPickListItem>();
        // One allocation for the text (the builder sums the lengths first).
        // Names and codes shown as text, and searched as the user reads them.
        const QString name = q->GetFieldString(3), code = q->GetFieldString(2);
        item->SetDisplayText(name.toHtmlEscaped() % before % code.toHtmlEscaped() % after, name % u' ' % code);
        item->StoreValue = QString::number(q->GetFieldInteger(0));
        item->Tag = q->GetFieldInteger(1);
        chunk.push_back(std::move(item));
        if (chunk.size() == kChunkRows) {
            take(std::move(chunk));
            chunk = TQuickSearchItems();
            chunk.reserve(kChunkRows);
        }
    }
    q->Close();
    if (!chunk.empty())
        take(std::move(chunk));
}

} // namespace

// Sorted by the engine, as its order decides where a name falls, so the ranges never overlap.
// Products are sampled evenly over the id range, one range per `kRowsPerReader` ids; the id range
// and the sample are found by key look-ups inside the engine, in one statement.
QStringList QuickSearchRangeBounds(TNativeConnection* connection, int maxRanges)
{
    if (maxRanges < 2)
        return {};
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral(
                  "execute block returns (fid integer, ranges integer) as "
                  "declare lo bigint; declare hi bigint; declare top bigint = 2147483647; declare mid bigint; "
                  "declare found bigint; declare i integer = 0; "
                  "begin "
                  "  select first 1 p.FID from tproducts p order by p.FID into :lo; "
                  "  if (lo is null) then exit; "
                  "  hi = lo; "
                  "  while (hi < top) do begin "
                  "    mid = hi + (top - hi + 1) / 2; found = null; "
                  "    select first 1 p.FID from tproducts p where p.FID >= :mid order by p.FID into :found; "
                  "    if (found is null) then top = mid - 1; else hi = found; "
                  "  end "
                  "  ranges = minvalue(%1, maxvalue(1, (hi - lo + 1) / %2)); "
                  "  if (ranges < 2) then exit; "
                  "  while (i < %3) do begin "
                  "    mid = lo + (hi - lo) * i / %3; "
                  "    select first 1 p.FID from tproducts p where p.FID >= :mid order by p.FID into :fid; "
                  "    suspend; "
                  "    i = i + 1; "
                  "  end "
                  "end")
                  .arg(maxRanges)
                  .arg(kRowsPerReader)
                  .arg(kSampleSize));
    QStringList ids;
    int ranges = 1;
    for (q->Open(); !q->Eof(); q->Next()) {
        ids << QString::number(q->GetFieldInteger(0));
        ranges = q->GetFieldInteger(1);
    }
    q->Close();
    if (ranges < 2)
        return {};
    ids.removeDuplicates();
    q->SetSQL(QStringLiteral("select p.fname from tproducts p where p.FID in (%1) and p.fname is not null "
                             "order by p.fname")
                  .arg(ids.join(u',')));
    QStringList names;
    for (q->Open(); !q->Eof(); q->Next())
        names << q->GetFieldString(0);
    q->Close();
    QStringList bounds;
    for (int i = 1; i < ranges && !names.isEmpty(); ++i)
        bounds << names[names.size() * i / ranges];
    return bounds;
}

void FillQuickSearchList(TNativeConnection* connection, TPickList& list)
{
    // The engine unpacks every product row whole, which binds one reader to a processor. Beyond
    // four readers the gain flattens while the processor time grows; never more than processors.
    const int processors = int(std::thread::hardware_concurrency());
    FillQuickSearchList(connection, list, std::clamp(processors, 1, 4));
}

void FillQuickSearchList(TNativeConnection* connection, TPickList& list, int maxReaders)
{
    const QStringList bounds = QuickSearchRangeBounds(connection, maxReaders);
    struct TReader {
        std::deque<TQuickSearchItems> ready;
        bool done = false;
        bool attached = false;
        std::exception_ptr error;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<TReader> readers(size_t(bounds.size()) + 1);
    std::vector<std::thread> threads;
    // The readers never wait on this side, so they always end.
    const auto joinReaders = qScopeGuard([&threads] {
        for (std::thread& t : threads)
            t.join();
    });
    for (size_t i = 0; i < readers.size(); ++i) {
        threads.emplace_back([&, i] {
            TReader& reader = readers[i];
            try {
                // Only read here: the calling thread waits in this function meanwhile.
                std::unique_ptr<TNativeConnection> own = connection->CreateCopy();
                if (own && own->Connected()) {
                    {
                        const std::lock_guard lock(mutex);
                        reader.attached = true;
                    }
                    ReadItems(own.get(), qsizetype(i), bounds, [&](TQuickSearchItems&& items) {
                        {
                            const std::lock_guard lock(mutex);
                            reader.ready.push_back(std::move(items));
                        }
                        wake.notify_all();
                    });
                }
            } catch (...) {
                const std::lock_guard lock(mutex);
                if (reader.attached)
                    reader.error = std::current_exception();
            }
            {
                const std::lock_guard lock(mutex);
                reader.done = true;
            }
            wake.notify_all();
        });
    }
    // The ranges follow each other in name order: their items are taken range by range. A range
    // without an attachment of its own is read here, on the connection itself, in its turn.
    for (size_t i = 0; i < readers.size(); ++i) {
        TReader& reader = readers[i];
        for (;;) {
            TQuickSearchItems items;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return !reader.ready.empty() || reader.done; });
                if (reader.ready.empty()) {
                    if (reader.error)
                        std::rethrow_exception(reader.error);
                    break;
                }
                items = std::move(reader.ready.front());
                reader.ready.pop_front();
            }
            list.AddItems(std::move(items));
        }
        bool attached = false;
        {
            const std::lock_guard lock(mutex);
            attached = reader.attached;
        }
        if (!attached)
            ReadItems(connection, qsizetype(i), bounds, [&](TQuickSearchItems&& items) { list.AddItems(std::move(items)); });
    }
}

} // namespace kv
