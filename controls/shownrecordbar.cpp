/*
 * Tells the user that another user deleted or changed the record on screen, by a bar at the top of
 * the parent and a tint on the fields concerned. The bar keeps the deletion and the kept values as
 * separate messages, so setting one leaves the other; each change rebuilds the text, visibility
 * and height together. MarkMerged tints the fields and returns the list that SayBeside expects.
 */
#include "controls/shownrecordbar.h"

#include "controls/alignlayout.h"

#include <QHash>

namespace kv {

namespace {

// Remembers which fields carry a mark.
const char* const kMarkProperty = "kvKeptBesideStored";

} // namespace

TShownRecordBar::TShownRecordBar(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("ShownRecordBar"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setMargin(6);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("QLabel#ShownRecordBar { background: #fff4c2; color: #5a3d00; }"));
    AlignChild(this, TAlign::alTop);
    hide();
}

void TShownRecordBar::SayDeleted(const QString& what, bool editsKept)
{
    m_deleted = true;
    m_deletedText = what + QStringLiteral(" другим пользователем.")
                    + (editsKept ? QStringLiteral(" Изменения остались в окне и не будут сохранены.") : QString());
    Show();
}

void TShownRecordBar::SayBeside(const QList<QPair<QString, QString>>& fields)
{
    QStringList said;
    for (const auto& [caption, stored] : fields)
        said << QStringLiteral("«%1» — «%2»").arg(caption, stored);
    // An empty list removes this message only; a deletion message stays.
    m_besideText = said.isEmpty() ? QString()
                                  : QStringLiteral("Другой пользователь сохранил: %1. В окне остались ваши значения; "
                                                   "сохранение запишет их вместо этих.")
                                        .arg(said.join(QStringLiteral(", ")));
    Show();
}

void TShownRecordBar::Clear()
{
    m_deleted = false;
    m_deletedText.clear();
    m_besideText.clear();
    Show();
}

void TShownRecordBar::Show()
{
    QStringList lines;
    if (m_deleted)
        lines << m_deletedText;
    if (!m_besideText.isEmpty())
        lines << m_besideText;
    setText(lines.join(QLatin1Char('\n')));
    // The bar shows only while there is at least one message, the deletion first.
    setVisible(!lines.isEmpty());
    FitHeight();
}

void TShownRecordBar::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    FitHeight();
}

void TShownRecordBar::FitHeight()
{
    // The floor of 100 avoids a very tall bar while the width is still tiny.
    const int height = heightForWidth(std::max(width(), 100));
    // Setting the height causes another resizeEvent, which comes back here; the comparison ends
    // that loop.
    if (height > 0 && height != this->height())
        setFixedHeight(height);
}

void MarkKeptBesideStored(QWidget* field, bool on, const QString& stored)
{
    // Clearing a field that was never marked does nothing, so a hint or style it got elsewhere
    // survives.
    if (!field || (!on && !field->property(kMarkProperty).toBool()))
        return;
    field->setProperty(kMarkProperty, on);
    if (on) {
        field->setToolTip(QStringLiteral("Другой пользователь сохранил «%1»").arg(stored));
        field->setStyleSheet(QStringLiteral("background: #fff4c2;"));
    } else {
        field->setToolTip(QString());
        field->setStyleSheet(QString());
    }
}

QList<QPair<QString, QString>> MarkMerged(const TStoredMerge& merge, const std::function<QWidget*(int)>& field,
                                          const std::function<QString(int)>& caption,
                                          const std::function<QString(int)>& storedText)
{
    QList<QPair<QString, QString>> beside;
    // Collected first and applied in a second pass: marking directly, a widget showing two values
    // could lose its mark to the second one. If both are kept, the hint shows the later stored
    // text.
    QHash<QWidget*, QString> marked;
    for (int i = 0; i < int(merge.fates.size()); ++i)
        if (merge.fates[size_t(i)] == TStoredFate::KeptBesideStored) {
            // Listed for the bar even when no widget shows the value.
            beside << qMakePair(caption(i), storedText(i));
            if (QWidget* w = field(i))
                marked.insert(w, beside.back().second);
        }
    // One widget may show two values (an amount and its kind): marked when either is kept.
    for (int i = 0; i < int(merge.fates.size()); ++i)
        if (QWidget* w = field(i))
            MarkKeptBesideStored(w, marked.contains(w), marked.value(w));
    return beside;
}

} // namespace kv
