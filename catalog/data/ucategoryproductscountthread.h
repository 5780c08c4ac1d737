#pragma once

// Product counts beside the category names, computed in the background on a copy of the
// connection. The tree hands over a snapshot of its categories (made in the user-interface
// thread) and receives the counts in queued calls tagged with its load generation, so a tree
// that reloaded or went away simply gets nothing.

#include "app/threadcommand.h"
#include "catalog/filter/ufiltereditor.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kv {

class TNativeConnection;
class TNativeQuery;

// One category as the counter needs it, in tree order (parents before children).
struct TCategoryCountItem {
    int id = 0;
    int parent = 0;
    int type = 0;          // 1: a description page, which lists no products of its own
    QString condition;     // the category's own condition text, empty for a plain category
};

// Counts handed to the tree: (category id, count so far).
using TCategoryCounts = std::vector<std::pair<int, int>>;
using TCategoryCountReceiver = std::function<void(quint64 generation, const TCategoryCounts& counts)>;

class TCategoryWorkerThread : public TThreadCommand {
    Q_OBJECT
public:
    // `receiver` guards the delivery: once it is gone, counts are dropped.
    TCategoryWorkerThread(TNativeConnection* connection, std::vector<TCategoryCountItem> items,
                          quint64 generation, QObject* receiver, TCategoryCountReceiver onCounts);
    ~TCategoryWorkerThread() override;

    // The pause before counting starts (3 s), changeable for tests and benchmarks.
    static void SetStartDelay(int ms);
    static int StartDelay();

protected:
    void Execute() override;

private:
    int CountOne(const std::unordered_map<int, int>& counts, const TCategoryCountItem& item);
    // Each category's own products (`plain`) and what each condition lists (`counts`).
    void CountAll(std::unordered_map<int, int>& plain, std::unordered_map<int, int>& counts);
    void Deliver(const TCategoryCounts& counts);

    std::unique_ptr<TNativeConnection> m_connection;
    QString m_fromWhere; // of the product list, made in the user-interface thread
    std::vector<TCategoryCountItem> m_items;
    TIDList m_fields; // what a category's condition may name, read before the thread starts
    quint64 m_generation;
    QPointer<QObject> m_receiver;
    TCategoryCountReceiver m_onCounts;
};

// The count's statement over the list's FROM and WHERE: per category its products, and how
// many of them meet each condition (one column per condition, in order; summed over the rows).
QString CategoryCountSQL(const QString& fromWhere, const QStringList& conditions);
// How many of the list's products meet each condition: one row, one column per condition.
QString CategoryConditionsSQL(const QString& fromWhere, const QStringList& conditions);

// Stops the count running for `tree` (without waiting) and starts a new one.
void StartCategoryCount(TNativeConnection* connection, QObject* tree, std::vector<TCategoryCountItem> items,
                        quint64 generation, TCategoryCountReceiver onCounts);
// Asks the count of `tree` to stop; does not wait.
void StopCategoryCount(QObject* tree);
// The count running for `tree`, if any.
TCategoryWorkerThread* RunningCategoryCount(QObject* tree);

} // namespace kv
