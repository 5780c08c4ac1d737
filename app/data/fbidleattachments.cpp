/*
 * Keeps a small process-wide pool of open attachments, sorted by key, and counts how many
 * connections hold each key. A connection asks TakeIdleAttachment first, reports what it ends up
 * using through AttachmentOpened, and hands it back through ReleaseAttachment, which keeps or
 * detaches it. One mutex guards both the counts and the kept entries; pings, commits and detaches
 * run outside it, so a slow engine call does not hold up other threads.
 */
#include "app/data/fbidleattachments.h"

#include "app/data/fbembedded.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace kv::fb {

using namespace Firebird;

namespace {

// A list's load, the product counts, the quick search and an import at once.
constexpr size_t kMostKept = 4;

struct TKept {
    QByteArray key;
    TIdleAttachment idle;
};

struct TPool {
    std::mutex lock;
    // Connections in use by key; kept attachments are not counted here, so taking one must be
    // followed by AttachmentOpened.
    std::map<QByteArray, int> open;
    std::vector<TKept> kept;
};

// Never destroyed: the engine may be gone when static objects are.
TPool& Pool()
{
    static TPool* pool = new TPool;
    return *pool;
}

bool Answers(IAttachment* attachment)
{
    CheckStatusWrapper status(Master()->getStatus());
    attachment->ping(&status);
    const bool ok = !(status.getState() & IStatus::STATE_ERRORS);
    status.dispose();
    return ok;
}

// No transaction of the connection is left open on it: the next one starts clean. Its reading
// transaction (read-only, read committed) is not counted: the engine marks such a transaction
// committed as it starts.
bool NoTransactionOpen(IAttachment* attachment)
{
    CheckStatusWrapper status(Master()->getStatus());
    const unsigned char items[] = {isc_info_active_tran_count, isc_info_end};
    unsigned char answer[16] = {};
    attachment->getInfo(&status, sizeof items, items, sizeof answer, answer);
    const bool failed = status.getState() & IStatus::STATE_ERRORS;
    status.dispose();
    if (failed || answer[0] != isc_info_active_tran_count)
        return false;
    const int length = answer[1] | (answer[2] << 8);
    int count = 0;
    // The value arrives low byte first after a tag byte and a two-byte length: length 4 with bytes
    // 1, 0, 0, 0 gives 1, so the attachment is not clean.
    for (int i = 0; i < length && i < 4; ++i)
        count |= answer[3 + i] << (8 * i);
    return count == 0;
}

} // namespace

void EndReading(ITransaction* read)
{
    if (!read)
        return;
    CheckStatusWrapper status(Master()->getStatus());
    read->commit(&status);
    // A successful commit already gives up the interface, so release is called only after an
    // error; doing both would release it twice.
    if (status.getState() & IStatus::STATE_ERRORS)
        read->release();
    status.dispose();
}

void Detach(const TIdleAttachment& idle)
{
    EndReading(idle.read);
    CheckStatusWrapper status(Master()->getStatus());
    idle.attachment->detach(&status);
    if (status.getState() & IStatus::STATE_ERRORS)
        idle.attachment->release();
    status.dispose();
}

TIdleAttachment TakeIdleAttachment(const QByteArray& key)
{
    TPool& pool = Pool();
    for (;;) {
        TIdleAttachment idle;
        {
            // The entry leaves the pool under the lock, before the ping, so two threads can never
            // receive the same attachment.
            std::lock_guard<std::mutex> guard(pool.lock);
            // Searching from the back finds the most recently kept entry of the key.
            const auto found = std::find_if(pool.kept.rbegin(), pool.kept.rend(),
                                            [&](const TKept& k) { return k.key == key; });
            if (found == pool.kept.rend())
                return {};
            idle = found->idle;
            // base() points one element past the reverse iterator's own, so the iterator is
            // advanced first to erase exactly the entry found.
            pool.kept.erase(std::next(found).base());
        }
        if (Answers(idle.attachment)) {
            // A transaction begun 1200 ms ago is ended here and the attachment is returned with a
            // null read; one of 300 ms is handed on with it.
            if (idle.read && std::chrono::steady_clock::now() - idle.readStarted > kKeptReadingLife) {
                EndReading(idle.read);
                idle.read = nullptr;
            }
            return idle;
        }
        Detach(idle);
    }
}

void AttachmentOpened(const QByteArray& key)
{
    TPool& pool = Pool();
    std::lock_guard<std::mutex> guard(pool.lock);
    ++pool.open[key];
}

void ReleaseAttachment(const QByteArray& key, IAttachment* attachment, ITransaction* read,
                       std::chrono::steady_clock::time_point readStarted)
{
    // Asked before the lock is taken, since it is a call into the engine.
    const bool clean = NoTransactionOpen(attachment);
    TPool& pool = Pool();
    std::vector<TIdleAttachment> detach;
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        const auto open = pool.open.find(key);
        const int left = open == pool.open.end() ? 0 : --open->second;
        // The room is shared by all keys, so entries of other databases can fill it too. With two
        // connections of a key open, the first release leaves 1 and may keep its attachment; the
        // second leaves 0 and detaches both.
        if (left > 0 && clean && pool.kept.size() < kMostKept) {
            pool.kept.push_back({key, {attachment, read, readStarted}});
            return;
        }
        detach.push_back({attachment, read, readStarted});
        if (left <= 0) {
            if (open != pool.open.end())
                pool.open.erase(open);
            for (auto k = pool.kept.begin(); k != pool.kept.end();) {
                if (k->key == key) {
                    detach.push_back(k->idle);
                    k = pool.kept.erase(k);
                } else {
                    ++k;
                }
            }
        }
    }
    // The entries collected are out of the pool by now, so no other thread can take one while it
    // is being detached.
    for (const TIdleAttachment& a : detach)
        Detach(a);
}

int IdleAttachmentCount(const QByteArray& key)
{
    TPool& pool = Pool();
    std::lock_guard<std::mutex> guard(pool.lock);
    return int(std::count_if(pool.kept.begin(), pool.kept.end(), [&](const TKept& k) { return k.key == key; }));
}

} // namespace kv::fb
