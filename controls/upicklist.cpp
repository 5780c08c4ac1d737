/*
 * Keeps the items of a pick list and does the text work behind filtering them. Setting a display
 * text also sets an upper-case search key, which PickListItemPasses compares with words that
 * PickListFilterWords has upper-cased too. HighlightFilterWords works on the markup itself, using
 * StripHtmlTags in caret mode to tell tags from text. TPickList also remembers its last successful
 * lookup, and adding, deleting or clearing items drops it.
 */
#include "controls/upicklist.h"

#include <iterator>
#include <utility>

namespace kv {

namespace {

// What the user reads of a display text: its tags dropped and its character entities as the
// characters they stand for.
QString ShownPlainText(const QString& markup)
{
    // Tags go before entities are decoded, or an escaped angle bracket would be taken for the
    // start of a tag.
    QString plain = StripHtmlTags(markup, TTagStrip::Drop);
    if (!plain.contains(u'&'))
        return plain;
    // The ampersand comes last: an escaped ampersand followed by "lt;" must end as those visible
    // characters and not be decoded a second time into a bracket.
    static const std::pair<const char16_t*, const char16_t*> entities[] = {
        {u"&lt;", u"<"}, {u"&gt;", u">"}, {u"&quot;", u"\""}, {u"&#39;", u"'"}, {u"&nbsp;", u" "}, {u"&amp;", u"&"}};
    for (const auto& [entity, character] : entities)
        plain.replace(QString::fromUtf16(entity), QString::fromUtf16(character));
    return plain;
}

} // namespace

void TPickListItem::SetDisplayText(const QString& text)
{
    m_displayText = text;
    // The filter searches what the user sees, never the markup around it.
    m_searchKey = ShownPlainText(text).toUpper();
}

// The plain text must be what the markup shows, since the filter searches it without comparing the
// two.
void TPickListItem::SetDisplayText(const QString& markup, const QString& plain)
{
    m_displayText = markup;
    m_searchKey = plain.toUpper();
}

TPickListItem& TPickList::AddItem(const QString& displayText, const QString& storeValue,
                                  const QString& pickListText, int tag)
{
    m_hit.valid = false;
    auto item = std::make_unique<TPickListItem>();
    item->SetDisplayText(displayText);
    item->StoreValue = storeValue;
    item->PickListText = pickListText;
    item->Tag = tag;
    m_items.push_back(std::move(item));
    return *m_items.back();
}

void TPickList::AddItems(std::vector<std::unique_ptr<TPickListItem>>&& items)
{
    m_hit.valid = false;
    m_items.insert(m_items.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    // The moved-from pointers are null by now; clearing leaves the caller an empty list instead.
    items.clear();
}

void TPickList::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    m_hit.valid = false;
    m_items.erase(m_items.begin() + index);
}

void TPickList::Clear()
{
    m_hit.valid = false;
    m_items.clear();
}

int TPickList::IndexOfStoreValue(const QString& text, int mode)
{
    m_lastRemembered = false;
    if (m_hit.valid && m_hit.mode == mode && m_hit.text.compare(text, Qt::CaseInsensitive) == 0
        && m_hit.index >= 0 && m_hit.index < Count()) {
        // Items can be edited in place: the remembered item must still carry the text.
        const TPickListItem& it = *m_items[m_hit.index];
        const QString& have = mode == 1 ? it.DisplayText() : mode == 2 ? it.PickListText : it.StoreValue;
        // The remembered text was compared without regard to case, so this exact test decides; on
        // a mismatch the full scan below runs.
        if (have == text) {
            m_lastRemembered = true;
            return m_hit.index;
        }
    }
    for (int i = 0; i < Count(); ++i) {
        const TPickListItem& it = *m_items[i];
        const QString& have = mode == 1 ? it.DisplayText() : mode == 2 ? it.PickListText : it.StoreValue;
        if (have == text) {
            m_hit = {true, mode, i, text};
            return i;
        }
    }
    // A miss leaves the earlier hit remembered.
    return -1;
}

QString StripHtmlTags(const QString& markup, TTagStrip mode)
{
    QString out, tag;
    bool inTag = false;
    for (QChar c : markup) {
        if (inTag) {
            tag += c;
            if (c == u'>') {
                // One caret per character, brackets included, so a tag of three characters becomes
                // three carets and the text after it keeps its position.
                if (mode == TTagStrip::Caret)
                    out += QString(tag.size(), u'^');
                tag.clear();
                inTag = false;
            }
        } else if (c == u'<') {
            inTag = true;
            tag = c;
        } else {
            out += c;
        }
    }
    // A bracket that is never closed counts as text, together with all that follows it.
    return out + tag;
}

QStringList PickListFilterWords(const QString& filterText)
{
    return filterText.trimmed().toUpper().split(u' ', Qt::SkipEmptyParts);
}

bool PickListItemPasses(const TPickListItem& item, const QString& filterText, const QStringList& words,
                        bool singleWord)
{
    if (filterText.isEmpty())
        return true;
    if (singleWord)
        return item.SearchKey().startsWith(filterText.toUpper());
    // A filter of spaces alone is not empty but has no words, so in word mode it lets nothing
    // pass.
    if (words.isEmpty())
        return false;
    for (const QString& w : words)
        if (!item.SearchKey().contains(w))
            return false;
    return true;
}

QString HighlightFilterWords(const QString& displayText, const QStringList& words)
{
    // Positions that are markup (tags and entities) may not be part of a match; the caret form
    // keeps character positions of the plain text equal to those of the markup.
    const QString carets = StripHtmlTags(displayText, TTagStrip::Caret);
    std::vector<bool> blocked(displayText.size(), false);
    for (qsizetype i = 0; i < displayText.size(); ++i)
        if (carets[i] == u'^' && displayText[i] != u'^')
            blocked[i] = true;
    for (qsizetype i = 0; i < displayText.size(); ++i) {
        if (blocked[i] || displayText[i] != u'&')
            continue;
        const qsizetype end = displayText.indexOf(u';', i);
        // An ampersand counts as an entity only if a semicolon follows within 8 characters;
        // otherwise it stays searchable text.
        if (end > i && end - i <= 8) {
            for (qsizetype k = i; k <= end; ++k)
                blocked[k] = true;
            i = end;
        }
    }
    const QString upper = carets.toUpper();
    struct Range {
        qsizetype from, len;
    };
    std::vector<Range> marks;
    for (const QString& w : words) {
        if (w.isEmpty())
            continue;
        qsizetype from = 0;
        while ((from = upper.indexOf(w, from)) >= 0) {
            bool ok = true;
            for (qsizetype k = from; k < from + w.size() && ok; ++k)
                ok = !blocked[k];
            // Marks may not overlap: for the words AB and B in "abab" the first takes positions 0
            // and 1, so B is refused at 1 and marked at 3. A word without a free place stays
            // unmarked.
            for (const Range& r : marks)
                if (ok && from < r.from + r.len && r.from < from + w.size())
                    ok = false;
            if (ok) {
                marks.push_back({from, w.size()});
                break;
            }
            ++from;
        }
    }
    // Inserting from the back keeps the positions of the earlier ranges valid; for the same reason
    // the closing tags go in before the opening ones.
    std::sort(marks.begin(), marks.end(), [](const Range& a, const Range& b) { return a.from > b.from; });
    QString out = displayText;
    for (const Range& r : marks) {
        out.insert(r.from + r.len, QStringLiteral("</E></FONT>"));
        out.insert(r.from, QStringLiteral("<FONT color=\"clBlack\" bgcolor=\"clYellow\"><E>"));
    }
    return out;
}

} // namespace kv
