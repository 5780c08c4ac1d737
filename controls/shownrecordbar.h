#pragma once

// What a card or panel says of its record after another program's change heard through the
// announcement: the record is gone (the user's edits stay in the window and are not stored), or
// fields the user changed keep the user's values beside the values stored meanwhile. A line along
// the window's top, hidden while there is nothing to say, and a mark on each such field.

#include "app/data/shownrecords.h"

#include <QLabel>
#include <QPair>
#include <QStringList>

#include <functional>

namespace kv {

class TShownRecordBar : public QLabel {
    Q_OBJECT
public:
    // Aligned along the top of `parent`.
    explicit TShownRecordBar(QWidget* parent);

    // `what`: the record as the window names it, with its verb («Клиент удалён», «Товар удалён»).
    // `editsKept`: the window keeps the user's edits of it (a card); a list page that lets the
    // record go says only that it is gone.
    void SayDeleted(const QString& what, bool editsKept = true);
    bool SaysDeleted() const { return m_deleted; }
    // The fields kept over another program's values: caption and stored value each. Empty: none.
    void SayBeside(const QList<QPair<QString, QString>>& fields);
    // Nothing to say (another record shown).
    void Clear();

protected:
    // As tall as its words at its width: a narrow panel's bar wraps them, whole.
    void resizeEvent(QResizeEvent* event) override;

private:
    void Show();
    void FitHeight();

    bool m_deleted = false;
    QString m_deletedText;
    QString m_besideText;
};

// Marks `field` as keeping the user's value while `stored` is stored (its hint says it); with
// `on` false takes the mark away.
void MarkKeptBesideStored(QWidget* field, bool on, const QString& stored = QString());

// Marks the fields of a card after `merge` (`field(i)` shows value i, null when none does) and
// answers, for the bar, the caption and stored text of each value kept beside a stored one.
QList<QPair<QString, QString>> MarkMerged(const TStoredMerge& merge, const std::function<QWidget*(int)>& field,
                                          const std::function<QString(int)>& caption,
                                          const std::function<QString(int)>& storedText);

} // namespace kv
