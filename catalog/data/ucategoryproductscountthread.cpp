#include "catalog/data/ucategoryproductscountthread.h"

#include "app/data/unativesqlfirebird.h"
#include "app/uattrsetup.h"
#include "catalog/data/udbproducts.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QStringList>

#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <thread>
#include <unordered_map>

namespace kv {

namespace {

std::atomic<int> g_startDelay{3000};
// Results go out in batches so that the tree repaints a few times a second, not per category.
constexpr int kDeliverEveryMs = 100;

QHash<QObject*, QPointer<TCategoryWorkerThread>>& Running()
{
    static QHash<QObject*, QPointer<TCategoryWorkerThread>> running;
    return running;
}

} // namespace

TCategoryWorkerThread::TCategoryWorkerThread(TNativeConnection* connection, std::vector<TCategoryCountItem> items,
                                             quint64 generation, QObject* receiver,
                                             TCategoryCountReceiver onCounts)
    : m_connection(connection->CreateCopy()), m_fromWhere(ProductSelectFromWhere(connection)), m_items(std::move(items)), m_generation(generation),
      m_receiver(receiver), m_onCounts(std::move(onCounts))
{
    // the count's query has no marks join
    if (const TAttrSetupListPtr attributes = GetAttrSetupList(connection))
        FillProductConditionFields(m_fields, *attributes, false, false);
}

TCategoryWorkerThread::~TCategoryWorkerThread()
{
    StopAndWait();
}

void TCategoryWorkerThread::SetStartDelay(int ms)
{
    g_startDelay = ms;
}

int TCategoryWorkerThread::StartDelay()
{
    return g_startDelay;
}

int TCategoryWorkerThread::CountOne(const std::unordered_map<int, int>& plain, const TCategoryCountItem& item)
{
    const auto it = plain.find(item.id);
    return it == plain.end() ? 0 : it->second;
}

void TCategoryWorkerThread::CountConditions(TNativeConnection* connection, std::unordered_map<int, int>& counts)
{
    // Only a condition as the builder rewrites it reaches the query; a refused one counts nothing.
    struct TPending {
        int id;
        QString condition;
    };
    std::vector<TPending> pending;
    for (const TCategoryCountItem& item : m_items) {
        if (item.type == 1 || item.condition.isEmpty())
            continue;
        QString condition = ProductConditionSQL(item.condition, m_fields);
        if (!condition.isEmpty())
            pending.push_back({item.id, std::move(condition)});
    }
    // Many conditions share one pass over the list; a chunk that fails is counted one by one,
    // so one faulty condition counts 0 and spoils no other.
    constexpr size_t kChunk = 50;
    for (size_t from = 0; from < pending.size() && !Terminated(); from += kChunk) {
        const size_t to = std::min(pending.size(), from + kChunk);
        QStringList sums;
        for (size_t i = from; i < to; ++i)
            sums << QStringLiteral("SUM(IIF((") + pending[i].condition + QStringLiteral("), 1, 0))");
        try {
            TNativeQueryFirebird q(connection);
            q.SetParamCheck(false);
            q.SetSQL(QStringLiteral("SELECT ") + sums.join(QStringLiteral(", ")) + QLatin1Char(' ') + m_fromWhere);
            q.Open();
            for (size_t i = from; i < to; ++i)
                counts[pending[i].id] = q.Eof() ? 0 : q.GetFieldInteger(int(i - from));
            continue;
        } catch (const std::exception&) {
        }
        for (size_t i = from; i < to && !Terminated(); ++i) {
            try {
                TNativeQueryFirebird q(connection);
                q.SetParamCheck(false);
                q.SetSQL(QStringLiteral("SELECT count(P.FID) ") + m_fromWhere + QStringLiteral("and (")
                         + pending[i].condition + QStringLiteral(")"));
                q.Open();
                counts[pending[i].id] = q.Eof() ? 0 : q.GetFieldInteger(0);
            } catch (const std::exception&) {
                counts[pending[i].id] = 0;
            }
        }
    }
}

void TCategoryWorkerThread::Deliver(const TCategoryCounts& counts)
{
    if (counts.empty())
        return;
    QObject* receiver = m_receiver.data();
    if (!receiver)
        return;
    // Queued to the receiver's thread: dropped with the receiver if it goes first.
    QMetaObject::invokeMethod(
        receiver, [receiver = QPointer<QObject>(receiver), on = m_onCounts, gen = m_generation, counts] {
            if (receiver && on)
                on(gen, counts);
        },
        Qt::QueuedConnection);
}

void TCategoryWorkerThread::Execute()
{
    const QDeadlineTimer start(g_startDelay.load());
    while (!start.hasExpired() && !Terminated())
        QThread::msleep(std::min<qint64>(20, std::max<qint64>(1, start.remainingTime())));
    if (Terminated() || !m_connection || !m_connection->Connected())
        return;
    // The conditions' pass runs beside the grouped pass, on an attachment of its own: the two
    // scans of the list overlap instead of adding up.
    std::unordered_map<int, int> virtualCounts;
    std::unique_ptr<TNativeConnection> conditionsConnection;
    const bool anyCondition = std::any_of(m_items.begin(), m_items.end(), [](const TCategoryCountItem& item) {
        return item.type != 1 && !item.condition.isEmpty();
    });
    if (anyCondition)
        conditionsConnection = m_connection->CreateCopy();
    std::thread conditions;
    if (conditionsConnection) {
        conditions = std::thread([this, &conditionsConnection, &virtualCounts] {
            try {
                CountConditions(conditionsConnection.get(), virtualCounts);
            } catch (...) {
                // A condition pass that cannot run counts nothing; the plain counts still arrive.
            }
        });
    }
    const auto joinConditions = qScopeGuard([&conditions] {
        if (conditions.joinable())
            conditions.join();
    });
    // The plain categories in one pass over the list: one statement for the whole tree.
    std::unordered_map<int, int> plain;
    {
        TNativeQueryFirebird q(m_connection.get());
        // Outer joins on a key neither drop nor repeat a product, so the plain counts go without
        // them; conditions may name their tables and keep the whole FROM.
        QStringList lines = m_fromWhere.split(QStringLiteral("\r\n"));
        lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("left outer join")); });
        q.SetSQL(QStringLiteral("SELECT P.FIDDIRECTORIES, count(P.FID) ") + lines.join(QStringLiteral("\r\n"))
                 + QStringLiteral("group by P.FIDDIRECTORIES"));
        q.Open();
        for (; !q.Eof() && !Terminated(); q.Next())
            plain[q.GetFieldInteger(0)] = q.GetFieldInteger(1);
    }
    if (conditions.joinable())
        conditions.join();
    else if (anyCondition)
        CountConditions(m_connection.get(), virtualCounts);
    // Every run starts from zero: a recount equals the first count.
    std::unordered_map<int, size_t> indexOf;
    std::vector<int> counts(m_items.size(), 0);
    std::vector<char> changed(m_items.size(), 0);
    for (size_t i = 0; i < m_items.size(); ++i)
        indexOf.emplace(m_items[i].id, i);
    QElapsedTimer sinceDelivery;
    sinceDelivery.start();
    const auto flush = [&] {
        TCategoryCounts out;
        for (size_t i = 0; i < m_items.size(); ++i) {
            if (changed[i]) {
                out.emplace_back(m_items[i].id, counts[i]);
                changed[i] = 0;
            }
        }
        Deliver(out);
        sinceDelivery.restart();
    };
    for (size_t i = 0; i < m_items.size() && !Terminated(); ++i) {
        const TCategoryCountItem& item = m_items[i];
        const int own = item.type == 1 ? 0 : CountOne(item.condition.isEmpty() ? plain : virtualCounts, item);
        counts[i] += own;
        changed[i] = 1;
        // A plain category's products also count for every ancestor; a virtual one's do not.
        if (item.condition.isEmpty() && own != 0) {
            int parent = item.parent;
            for (size_t guard = 0; parent > 0 && guard < m_items.size(); ++guard) {
                const auto it = indexOf.find(parent);
                if (it == indexOf.end())
                    break;
                counts[it->second] += own;
                changed[it->second] = 1;
                parent = m_items[it->second].parent;
            }
        }
        if (sinceDelivery.elapsed() >= kDeliverEveryMs)
            flush();
    }
    if (!Terminated())
        flush();
}

void StartCategoryCount(TNativeConnection* connection, QObject* tree, std::vector<TCategoryCountItem> items,
                        quint64 generation, TCategoryCountReceiver onCounts)
{
    StopCategoryCount(tree);
    auto* thread = new TCategoryWorkerThread(connection, std::move(items), generation, tree, std::move(onCounts));
    thread->SetFreeOnTerminate(true);
    Running().insert(tree, thread);
    QObject::connect(tree, &QObject::destroyed, thread, [tree] { StopCategoryCount(tree); });
    thread->Start();
}

void StopCategoryCount(QObject* tree)
{
    const auto it = Running().find(tree);
    if (it == Running().end())
        return;
    if (*it)
        (*it)->Terminate();
    Running().erase(it);
}

TCategoryWorkerThread* RunningCategoryCount(QObject* tree)
{
    const auto it = Running().constFind(tree);
    return it == Running().constEnd() ? nullptr : it->data();
}

} // namespace kv
