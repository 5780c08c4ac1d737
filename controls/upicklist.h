#pragma once

// The items of a pick-list field: a text to show (mini-HTML), a value to store and a text for
// other lists; plus the filtering and highlighting of the drop-down. Free of widgets.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kv {

class TPickListItem {
public:
    QString StoreValue;
    QString PickListText;
    int Tag = 0;

    const QString& DisplayText() const { return m_displayText; }
    // The display text is mini-HTML: a name shown as it stands is escaped by its maker.
    void SetDisplayText(const QString& text);
    // The same with the text the user reads of it given (saves the reading of the markup).
    void SetDisplayText(const QString& markup, const QString& plain);
    // What the user reads of the display text, upper-cased: what the filter searches.
    const QString& SearchKey() const { return m_searchKey; }
    QString DisplayName() const { return PickListText.isEmpty() ? QStringLiteral("TPickListItem") : PickListText; }

private:
    QString m_displayText;
    QString m_searchKey;
};

class TPickList {
public:
    TPickListItem& AddItem(const QString& displayText, const QString& storeValue,
                           const QString& pickListText = {}, int tag = 0);
    // Appends items made beforehand; an item is plain data, so another thread may have made them.
    void AddItems(std::vector<std::unique_ptr<TPickListItem>>&& items);
    TPickListItem& GetItem(int index) { return *m_items[index]; }
    const TPickListItem& GetItem(int index) const { return *m_items[index]; }
    int Count() const { return int(m_items.size()); }
    void Delete(int index);
    void Clear();
    // First item whose value (mode 0), display text (1) or pick-list text (2) equals `text`
    // exactly; -1 when none. A repeated question is answered from the last hit.
    int IndexOfStoreValue(const QString& text, int mode);
    // Whether the last answer came from the remembered hit (for checking the cache).
    bool LastAnswerRemembered() const { return m_lastRemembered; }

private:
    std::vector<std::unique_ptr<TPickListItem>> m_items;
    // The remembered hit is dropped on every change of the list, so it is never stale.
    struct Hit {
        bool valid = false;
        int mode = 0;
        int index = -1;
        QString text;
    } m_hit;
    bool m_lastRemembered = false;
};

enum class TTagStrip { Drop, Caret };
// Mini-HTML to plain text: tags dropped, or each replaced by as many "^" as it has characters.
QString StripHtmlTags(const QString& markup, TTagStrip mode);

// The words of a filter text: trimmed, upper-cased and cut at spaces.
QStringList PickListFilterWords(const QString& filterText);
// Whether an item passes: every word occurs in the search key (word mode), or the key begins
// with the whole upper-cased filter (single-word mode).
bool PickListItemPasses(const TPickListItem& item, const QString& filterText, const QStringList& words,
                        bool singleWord);
// The display text with the first occurrence of every filter word marked in yellow. Words are
// looked for in the visible text only (never inside tags or entities) and each from the start.
QString HighlightFilterWords(const QString& displayText, const QStringList& words);

} // namespace kv
