/*
 * Counts the products of each category on a worker thread and sends the totals to a tree in
 * batches. Starting a count stops the tree's earlier one and registers the new thread. The thread
 * waits out a delay, gets the plain and the condition counts from the database, adds plain counts
 * up the parent chain and queues the results to the receiver's thread. Stopping is a request that
 * the worker checks between steps.
 */
#include "catalog/data/ucategoryproductscountthread.h"

#include "app/data/unativesqlfirebird.h"
#include "app/uattrsetup.h"
#include "catalog/data/udbproducts.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <unordered_map>

namespace kv {

namespace {

// Milliseconds before a started count touches the database; atomic because worker threads read it.
std::atomic<int> g_startDelay{3000};
// Results go out in batches so that the tree repaints a few times a second, not per category.
constexpr int kDeliverEveryMs = 100;

// One entry per tree. The threads free themselves, and QPointer then turns null instead of
// dangling, so an entry can outlive its thread. The map has no lock: starting, stopping and
// looking up belong on one thread.
QHash<QObject*, QPointer<TCategoryWorkerThread>>& Running()
{
    static QHash<QObject*, QPointer<TCategoryWorkerThread>> running;
    return running;
}

// The list's FROM and WHERE without the outer joins that none of `conditions` names: an outer
// join on a key neither drops nor repeats a product, and each costs a look-up per product.
QString CountFromWhere(const QString& fromWhere, const QStringList& conditions)
{
    // Relies on each join standing at the start of its own line.
    QStringList lines = fromWhere.split(QStringLiteral("\r\n"));
    lines.removeIf([&conditions](const QString& line) {
        if (!line.startsWith(QLatin1String("left outer join"), Qt::CaseInsensitive))
            return false;
        // "left outer join <table> <alias> on ..."
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() < 5)
            return false;
        // The fifth word is the alias. For the alias B, a condition with B.FNAME or "b .FNAME"
        // keeps the join, while AB.FNAME does not count as naming it.
        const QRegularExpression named(QStringLiteral("(?<![A-Za-z0-9_$])") + QRegularExpression::escape(words[4])
                                           + QStringLiteral("\\s*\\."),
                                       QRegularExpression::CaseInsensitiveOption);
        return std::none_of(conditions.begin(), conditions.end(),
                            [&named](const QString& condition) { return condition.contains(named); });
    });
    return lines.join(QStringLiteral("\r\n"));
}

QString ConditionSums(const QStringList& conditions)
{
    QString sums;
    // One column per condition, in list order, each with a leading comma so it can follow other
    // columns. IIF gives 0 when a condition is null.
    for (const QString& condition : conditions)
        sums += QStringLiteral(", SUM(IIF((") + condition + QStringLiteral("), 1, 0))");
    return sums;
}

} // namespace

QString CategoryCountSQL(const QString& fromWhere, const QStringList& conditions)
{
    // The group clause is appended without a separator, so the FROM and WHERE text must end in a
    // line break or space.
    return QStringLiteral("SELECT P.FIDDIRECTORIES, count(P.FID)") + ConditionSums(conditions) + QLatin1Char(' ')
           + CountFromWhere(fromWhere, conditions) + QStringLiteral("group by P.FIDDIRECTORIES");
}

QString CategoryConditionsSQL(const QString& fromWhere, const QStringList& conditions)
{
    // mid(2) cuts the leading comma and space. At least one condition is needed, or the SELECT
    // would have no columns.
    return QStringLiteral("SELECT ") + ConditionSums(conditions).mid(2) + QLatin1Char(' ')
           + CountFromWhere(fromWhere, conditions);
}

TCategoryWorkerThread::TCategoryWorkerThread(TNativeConnection* connection, std::vector<TCategoryCountItem> items,
                                             quint64 generation, QObject* receiver,
                                             TCategoryCountReceiver onCounts)
    : m_connection(connection->CreateCopy()), m_fromWhere(ProductSelectFromWhere(connection)), m_items(std::move(items)), m_generation(generation),
      m_receiver(receiver), m_onCounts(std::move(onCounts))
{
    // Prepared here, on the caller's thread, as is the connection copy: the worker never uses the
    // caller's connection.
    if (const TAttrSetupListPtr attributes = GetAttrSetupList(connection))
        FillProductConditionFields(m_fields, *attributes, false);
    else
        FillProductConditionFields(m_fields, TAttrSetupList(), false);
}

TCategoryWorkerThread::~TCategoryWorkerThread()
{
    // Execute uses this class's members, so the thread must have ended before they are destroyed.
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
    // A category without products has no group in the result and counts 0; so does a refused
    // condition.
    return it == plain.end() ? 0 : it->second;
}

void TCategoryWorkerThread::CountAll(std::unordered_map<int, int>& plain, std::unordered_map<int, int>& counts)
{
    // Only a condition as the builder rewrites it reaches the query; a refused one counts nothing.
    std::vector<int> ids;
    // Runs parallel to ids: the condition at index i belongs to the category ids[i].
    QStringList conditions;
    for (const TCategoryCountItem& item : m_items) {
        if (item.type == 1 || item.condition.isEmpty())
            continue;
        QString condition = ProductConditionSQL(item.condition, m_fields);
        if (!condition.isEmpty()) {
            ids.push_back(item.id);
            conditions << std::move(condition);
        }
    }
    // The plain counts and the first conditions share one pass over the list, grouped by
    // category: a condition's count is the sum over the groups. Further conditions go in passes
    // of their own. A pass that fails is counted piece by piece, so one faulty condition counts
    // 0 and spoils no other.
    constexpr qsizetype kChunk = 50;
    const auto countChunk = [&](qsizetype from, qsizetype to, bool grouped) {
        const QStringList chunk = conditions.mid(from, to - from);
        TNativeQueryFirebird q(m_connection.get());
        q.SetParamCheck(false);
        q.SetSQL(grouped ? CategoryCountSQL(m_fromWhere, chunk) : CategoryConditionsSQL(m_fromWhere, chunk));
        q.Open();
        // In the grouped form columns 0 and 1 hold the category and its product count, so the sums
        // begin at 2; the fourth condition of the chunk is column 5.
        const int first = grouped ? 2 : 0;
        // Zeroed after the query opens, so sums left by a pass that broke off are not added to on
        // a retry.
        for (qsizetype i = from; i < to; ++i)
            counts[ids[i]] = 0;
        for (; !q.Eof() && !Terminated(); q.Next()) {
            if (grouped)
                plain[q.GetFieldInteger(0)] = q.GetFieldInteger(1);
            for (qsizetype i = from; i < to; ++i)
                counts[ids[i]] += q.GetFieldInteger(first + int(i - from));
        }
    };
    const auto oneByOne = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to && !Terminated(); ++i) {
            try {
                countChunk(i, i + 1, false);
            } catch (const std::exception&) {
                counts[ids[i]] = 0;
            }
        }
    };
    // The first pass runs even without conditions, since the plain counts come from it. With 120
    // conditions the passes cover 0 to 49, 50 to 99 and 100 to 119.
    const qsizetype firstTo = std::min(conditions.size(), kChunk);
    try {
        countChunk(0, firstTo, true);
    } catch (const std::exception&) {
        // Without conditions a retry would repeat the same query, so the error goes to the caller.
        if (firstTo == 0)
            throw;
        // The plain counts alone, then the conditions one by one.
        plain.clear();
        countChunk(0, 0, true);
        oneByOne(0, firstTo);
    }
    for (qsizetype from = firstTo; from < conditions.size() && !Terminated(); from += kChunk) {
        const qsizetype to = std::min(conditions.size(), from + kChunk);
        try {
            countChunk(from, to, false);
        } catch (const std::exception&) {
            oneByOne(from, to);
        }
    }
}

// The generation goes with the counts, so the receiver can tell a replaced run's late batch from
// the current one.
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
    // Sleeps at most 20 ms at a time, so a stop during the delay takes effect quickly.
    const QDeadlineTimer start(g_startDelay.load());
    while (!start.hasExpired() && !Terminated())
        QThread::msleep(std::min<qint64>(20, std::max<qint64>(1, start.remainingTime())));
    if (Terminated() || !m_connection || !m_connection->Connected())
        return;
    std::unordered_map<int, int> plain, virtualCounts;
    CountAll(plain, virtualCounts);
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
        // Sends totals, not increments, for the entries touched since the last batch. A parent can
        // go out several times as its children are added.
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
        // Marked even when the count is 0, so the tree gets a number for an empty category too.
        changed[i] = 1;
        // A plain category's products also count for every ancestor; a virtual one's do not.
        if (item.condition.isEmpty() && own != 0) {
            int parent = item.parent;
            // The guard ends the climb when parents form a loop. With 5 products in a category
            // under 7, and 7 at the top, 7 gains 5 and the climb stops at parent 0; a parent
            // absent from the list stops it as well.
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
    // The dying tree serves here as a map key and is not used as an object. With the thread as
    // context, the connection goes when the thread object does.
    QObject::connect(tree, &QObject::destroyed, thread, [tree] { StopCategoryCount(tree); });
    thread->Start();
}

void StopCategoryCount(QObject* tree)
{
    const auto it = Running().find(tree);
    if (it == Running().end())
        return;
    // Null when the thread has already finished and freed itself. The entry is removed without
    // waiting for a running thread to end.
    if (*it)
        (*it)->Terminate();
    Running().erase(it);
}

TCategoryWorkerThread* RunningCategoryCount(QObject* tree)
{
    const auto it = Running().constFind(tree);
    // Null both when no count was started and when the thread object is already gone.
    return it == Running().constEnd() ? nullptr : it->data();
}

} // namespace kv
