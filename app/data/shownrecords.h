#pragma once

// What an open card or panel does when a record it shows is announced (recordchanges.h): it
// re-reads the record and takes, field by field, what is stored where the user left the field
// alone, while a field the user changed keeps the user's value. Where the stored value of such a
// field moved since the window read it, the window shows the stored value beside the user's and
// compares its next save with that stored value: the user has seen it, so the save may replace it.

#include "app/data/recordchanges.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <functional>
#include <utility>
#include <vector>

namespace kv {

// What became of one field when the stored record was read again.
enum class TStoredFate {
    Taken,            // left alone by the user (or typed as stored): it shows what is stored
    Kept,             // the user's value, over a stored value that did not move
    KeptBesideStored, // the user's value, with the stored value moved by another: shown beside it
};

struct TStoredMerge {
    QVariantList shown; // what the window shows now
    QVariantList read;  // what its next save compares with
    std::vector<TStoredFate> fates;
    bool AnyBeside() const;
};

// `read`: the values as the window read (or last wrote) them; `shown`: what it shows, the user's
// changes included; `stored`: what is stored now. All three of the same length, compared as
// values (a window hands them in one form: numbers as numbers, lists normalised).
TStoredMerge MergeStored(const QVariantList& read, const QVariantList& shown, const QVariantList& stored);

// One announcement a card heard.
struct TRecordNews {
    QString table;
    qint64 key = 0;
    TRecordChange kind = TRecordChange::Changed;
};

// The records a card or panel shows. An announcement of one of them, or of their table written
// wholesale (TableChanged), calls `reread` once for all announcements that arrived together (a
// save announces its row and its parts), in the windows' thread; the owner re-reads there. Made
// a child of the owner: it goes with it.
class TShownRecords : public QObject {
    Q_OBJECT
public:
    using TReread = std::function<void(const std::vector<TRecordNews>& news)>;
    TShownRecords(QObject* owner, TReread reread);

    // The record of `table` keyed `key`; with no key every record of the table (a list of them
    // the card shows, such as the groups a client may belong to).
    void Show(const QString& table, qint64 key);
    void ShowTable(const QString& table);
    void Clear();
    bool Shows(const QString& table, qint64 key) const;

private:
    void Heard(const QString& table, qint64 key, TRecordChange kind);
    bool ShowsRecordOf(const QString& table) const;

    TReread m_reread;
    QSet<std::pair<QString, qint64>> m_records;
    QSet<QString> m_tables;
    std::vector<TRecordNews> m_pending;
};

// The one call of a card: `owner` shows the record of `table` keyed `key` (more with Show).
TShownRecords* ListenAsCard(QObject* owner, const QString& table, qint64 key, TShownRecords::TReread reread);

// Whether `news` says the record of `table` keyed `key` is gone.
bool SaysDeleted(const std::vector<TRecordNews>& news, const QString& table, qint64 key);

} // namespace kv
