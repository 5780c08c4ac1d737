#include "app/data/shownrecords.h"

#include <QMetaObject>

namespace kv {

bool TStoredMerge::AnyBeside() const
{
    for (TStoredFate fate : fates)
        if (fate == TStoredFate::KeptBesideStored)
            return true;
    return false;
}

TStoredMerge MergeStored(const QVariantList& read, const QVariantList& shown, const QVariantList& stored)
{
    TStoredMerge merge{shown, read, {}};
    const qsizetype count = std::min({read.size(), shown.size(), stored.size()});
    for (qsizetype i = 0; i < count; ++i) {
        TStoredFate fate = TStoredFate::Taken;
        if (shown[i] == read[i] || shown[i] == stored[i])
            merge.shown[i] = stored[i];
        else
            fate = stored[i] == read[i] ? TStoredFate::Kept : TStoredFate::KeptBesideStored;
        // The next save is compared with what is stored, whatever the fate: a value taken, one
        // shown beside the user's, or (kept) the very value read.
        merge.read[i] = stored[i];
        merge.fates.push_back(fate);
    }
    return merge;
}

TShownRecords::TShownRecords(QObject* owner, TReread reread) : QObject(owner), m_reread(std::move(reread))
{
    connect(TRecordChanges::Instance(), &TRecordChanges::RecordChanged, this,
            [this](const QString& table, qint64 key, TRecordChange kind) { Heard(table, key, kind); });
}

void TShownRecords::Show(const QString& table, qint64 key)
{
    m_records.insert({table.toUpper(), key});
}

void TShownRecords::ShowTable(const QString& table)
{
    m_tables.insert(table.toUpper());
}

void TShownRecords::Clear()
{
    m_records.clear();
    m_tables.clear();
    m_pending.clear();
}

bool TShownRecords::Shows(const QString& table, qint64 key) const
{
    const QString name = table.toUpper();
    return m_tables.contains(name) || m_records.contains({name, key});
}

bool TShownRecords::ShowsRecordOf(const QString& table) const
{
    const QString name = table.toUpper();
    for (const auto& record : m_records)
        if (record.first == name)
            return true;
    return false;
}

void TShownRecords::Heard(const QString& table, qint64 key, TRecordChange kind)
{
    // Records of a table written wholesale (an import, a batch run) may be the card's own.
    if (!Shows(table, key) && !(kind == TRecordChange::TableChanged && ShowsRecordOf(table)))
        return;
    const bool first = m_pending.empty();
    m_pending.push_back({table, key, kind});
    if (!first)
        return;
    // The announcements of one save arrive one after another: the card reads once after them.
    QMetaObject::invokeMethod(
        this,
        [this] {
            std::vector<TRecordNews> news;
            news.swap(m_pending);
            if (!news.empty() && m_reread)
                m_reread(news);
        },
        Qt::QueuedConnection);
}

TShownRecords* ListenAsCard(QObject* owner, const QString& table, qint64 key, TShownRecords::TReread reread)
{
    auto* shown = new TShownRecords(owner, std::move(reread));
    shown->Show(table, key);
    return shown;
}

bool SaysDeleted(const std::vector<TRecordNews>& news, const QString& table, qint64 key)
{
    for (const TRecordNews& one : news)
        if (one.kind == TRecordChange::Deleted && one.key == key && one.table == table.toUpper())
            return true;
    return false;
}

} // namespace kv
