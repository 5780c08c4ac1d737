#include "catalog/data/ucategoryproductscountthread.h"

#include "app/data/unativesqlfirebird.h"
#include "catalog/data/udbproducts.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>

#include <atomic>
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

bool CheckConditionText(const QString& condition, QString& error)
{
    int depth = 0;
    QChar quote;
    const qsizetype n = condition.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = condition[i];
        if (!quote.isNull()) {
            if (c == quote) {
                if (i + 1 < n && condition[i + 1] == quote)
                    ++i;
                else
                    quote = QChar();
            }
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            if (--depth < 0) {
                error = QStringLiteral("лишняя закрывающая скобка в условии раздела");
                return false;
            }
        } else if (c == u';') {
            error = QStringLiteral("символ \";\" в условии раздела");
            return false;
        } else if ((c == u'-' && i + 1 < n && condition[i + 1] == u'-')
                   || (c == u'/' && i + 1 < n && condition[i + 1] == u'*')) {
            error = QStringLiteral("комментарий в условии раздела");
            return false;
        }
    }
    if (!quote.isNull()) {
        error = QStringLiteral("незакрытая кавычка в условии раздела");
        return false;
    }
    if (depth != 0) {
        error = QStringLiteral("незакрытая скобка в условии раздела");
        return false;
    }
    return true;
}

TCategoryWorkerThread::TCategoryWorkerThread(TNativeConnection* connection, std::vector<TCategoryCountItem> items,
                                             quint64 generation, QObject* receiver,
                                             TCategoryCountReceiver onCounts)
    : m_connection(connection->CreateCopy()), m_fromWhere(ProductSelectFromWhere(connection)), m_items(std::move(items)), m_generation(generation),
      m_receiver(receiver), m_onCounts(std::move(onCounts))
{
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

int TCategoryWorkerThread::CountOne(TNativeQuery& plain, const TCategoryCountItem& item)
{
    if (item.condition.isEmpty()) {
        plain.SetParamInteger(0, item.id);
        plain.Open();
        const int count = plain.Eof() ? 0 : plain.GetFieldInteger(0);
        plain.Close();
        return count;
    }
    QString error;
    if (!CheckConditionText(item.condition, error))
        return 0;
    TNativeQueryFirebird q(m_connection.get());
    q.SetParamCheck(false);
    q.SetSQL(QStringLiteral("SELECT count(P.FID) ") + m_fromWhere + QStringLiteral("and (")
             + item.condition + QStringLiteral(")"));
    q.Open();
    return q.Eof() ? 0 : q.GetFieldInteger(0);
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
    TNativeQueryFirebird plain(m_connection.get());
    plain.SetSQL(QStringLiteral("SELECT count(P.FID) ") + m_fromWhere
                 + QStringLiteral("and (P.FIDDIRECTORIES = :id)"));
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
        const int own = item.type == 1 ? 0 : CountOne(plain, item);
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
