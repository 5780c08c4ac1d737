// The attribute-list text: parsing, writing, look-ups by column name and the merge from a row.

#include "app/routines.h"
#include "app/uattrsetup.h"

#include <QSet>

namespace kv {

namespace {

// A stored text looks like "3~tred~n5~t10": an id, "~t" and a value per line, with "~n" between
// lines. Neither marker has an escaped form, so SetValue and the merge below refuse a value that
// holds "~n".
const QString kLineMarker = QStringLiteral("~n");
const QString kValueMarker = QStringLiteral("~t");

// Splits a text into its lines: at each "~n"; what follows the last one is the last line.
template <class F> void ForEachLine(const QString& text, F&& handle)
{
    // "a~nb" gives "a" and "b", "a~n" gives just "a", and an empty text gives no call at all. A
    // blank line before another marker is still handed over.
    qsizetype start = 0;
    for (;;) {
        const qsizetype p = text.indexOf(kLineMarker, start);
        if (p < 0)
            break;
        handle(text.mid(start, p - start));
        start = p + kLineMarker.size();
    }
    if (start < text.size())
        handle(text.mid(start));
}

// Characters counted as code points, as the stored texts are measured.
qsizetype CodePointCount(const QString& text)
{
    qsizetype n = 0;
    // A surrogate pair counts once, by its high half: an emoji followed by "b" is three UTF-16
    // units but two code points.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!text[i].isLowSurrogate())
            ++n;
    return n;
}

// The UTF-16 index of the code point numbered `points` (0-based); the end when beyond it.
qsizetype IndexOfCodePoint(const QString& text, qsizetype points)
{
    qsizetype i = 0;
    while (i < text.size() && points > 0) {
        // Steps two units over a whole pair, so the index cannot land between its halves; a lone
        // surrogate is one step.
        i += (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
        --points;
    }
    return i;
}

} // namespace

// The position is 1-based and 0 means not found. With one emoji before "b", the UTF-16 index is 2,
// one code point precedes it and the result is 2. An empty `sub` gives 1.
int PosInText(const QString& sub, const QString& text)
{
    const qsizetype i = text.indexOf(sub);
    if (i < 0)
        return 0;
    return int(CodePointCount(text.left(i))) + 1;
}

// Splits at the first delimiter, so `after` may hold further ones. Without a delimiter in the text
// the answer is false and `before` is empty: for "abc" and "~t" the skip is 1 and `after` becomes
// "bc".
bool SplitAtDelimiter(const QString& text, QString& before, QString& after, const QString& delimiter)
{
    const qsizetype i = delimiter.isEmpty() ? -1 : text.indexOf(delimiter);
    if (i < 0) {
        before.clear();
        // From the character numbered like the delimiter's length (1-based): the whole text for
        // a one-character delimiter.
        const qsizetype skip = std::max<qsizetype>(CodePointCount(delimiter) - 1, 0);
        after = text.mid(IndexOfCodePoint(text, skip));
        return false;
    }
    before = text.left(i);
    after = text.mid(i + delimiter.size());
    return true;
}

// ---- TAttrListGroup -----------------------------------------------------------------------

void TAttrListGroup::Clear()
{
    m_items.clear();
    Modified = false;
}

// Replaces the items held so far. A repeated id keeps its first place but takes the last value:
// "1~ta~n2~tb~n1~tc" gives 1=c, then 2=b. Lines without a value are dropped.
void TAttrListGroup::SetText(const QString& text)
{
    m_items.clear();
    ForEachLine(text, [this](const QString& line) {
        QString id, value;
        SplitAtDelimiter(line, id, value, kValueMarker);
        if (value.isEmpty())
            return;
        for (auto& item : m_items) {
            if (item.first == id) {
                item.second = value;
                return;
            }
        }
        m_items.emplace_back(id, value);
    });
    Modified = false;
}

QString TAttrListGroup::GetText() const
{
    QString text;
    for (const auto& item : m_items) {
        if (!text.isEmpty())
            text += kLineMarker;
        text += item.first + kValueMarker + item.second;
    }
    return text;
}

void TAttrListGroup::SetValue(const QString& id, const QString& value)
{
    // "~n" would start a new line at the next SetText, and "~t" in an id would move the split.
    // "~t" inside a value is accepted, because the split takes the first one.
    if (value.contains(kLineMarker) || id.contains(kLineMarker) || id.contains(kValueMarker))
        throw EDatabaseError(QStringLiteral("Значение атрибута не может содержать «~n»: %1").arg(value));
    Modified = true;
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (it->first == id) {
            // An empty value removes the item, in line with SetText, so the group keeps no empty
            // values.
            if (value.isEmpty())
                m_items.erase(it);
            else
                it->second = value;
            return;
        }
    }
    if (!value.isEmpty())
        m_items.emplace_back(id, value);
}

QString TAttrListGroup::Value(const QString& id) const
{
    for (const auto& item : m_items)
        if (item.first == id)
            return item.second;
    return QString();
}

// ---- look-ups -----------------------------------------------------------------------------

QString AttrListGetString(TNativeConnection* connection, const QString& text, const QString& fieldName)
{
    // Leaves before the setup list is asked for, which may mean a database read.
    if (text.isEmpty())
        return QString();
    const TAttrSetupListPtr list = GetAttrSetupList(connection);
    const TAttrSetupItem* attr = list->FindByFieldName(fieldName);
    if (!attr)
        return QString();
    // The markers on both sides of the id keep 5 from matching inside 15. For "3~tab~n5~tcd" and
    // ID 5 the key "~n5~t" is found in "~n3~tab~n5~tcd~n" and the result is "cd".
    const QString key = kLineMarker + QString::number(attr->ID) + kValueMarker;
    const QString framed = kLineMarker + text + kLineMarker;
    const qsizetype p = framed.indexOf(key);
    if (p < 0)
        return QString();
    const qsizetype start = p + key.size();
    // The marker added at the end of `framed` makes this search succeed for the last line too.
    const qsizetype q = framed.indexOf(kLineMarker, start);
    return framed.mid(start, q - start);
}

int AttrListGetInteger(TNativeConnection* connection, const QString& text, const QString& fieldName)
{
    QString value = AttrListGetString(connection, text, fieldName);
    // Blanks and control characters at both ends do not count.
    qsizetype b = 0, e = value.size();
    while (b < e && value[b].unicode() <= ' ')
        ++b;
    while (e > b && value[e - 1].unicode() <= ' ')
        --e;
    bool ok = false;
    // "12" gives 12; "12.5", an empty text or a number outside the int range gives 0.
    const int n = value.mid(b, e - b).toInt(&ok);
    return ok ? n : 0;
}

double AttrListGetFloat(TNativeConnection* connection, const QString& text, const QString& fieldName)
{
    return StrToFloatAnySep(AttrListGetString(connection, text, fieldName));
}

// ---- merge --------------------------------------------------------------------------------

QString MergeAttrListFromRow(TNativeConnection* connection, const QString& text, const TAttrRowValue& row)
{
    // Two passes: the lines of the text in their order, then the attributes not yet written, in
    // list order. With "3~tred~n5~t" and a row giving 10 for 5 and x for 7, the result is
    // "3~tred~n5~t10~n7~tx".
    const TAttrSetupListPtr list = GetAttrSetupList(connection);
    QString result;
    QSet<int> written;
    auto append = [&](const QString& id, const QString& value) {
        // A value holding the line marker would forge lines of other attributes.
        if (value.isEmpty() || value.contains(kLineMarker))
            return false;
        if (!result.isEmpty())
            result += kLineMarker;
        result += id + kValueMarker + value;
        return true;
    };
    ForEachLine(text, [&](const QString& line) {
        QString id, value;
        SplitAtDelimiter(line, id, value, kValueMarker);
        bool ok = false;
        int n = id.toInt(&ok);
        if (!ok)
            n = -1;
        // A value in the text wins; the row is asked just for an empty one.
        if (value.isEmpty() && row) {
            if (const TAttrSetupItem* attr = list->FindByID(n)) {
                QString fromRow;
                if (row(attr->FieldName, fromRow))
                    value = fromRow;
            }
        }
        if (append(id, value))
            written.insert(n);
    });
    // Without a row the result is the text rewritten without its empty values.
    if (!row)
        return result;
    for (int i = 0; i < list->Count(); ++i) {
        const TAttrSetupItem* attr = list->GetItem(i);
        if (written.contains(attr->ID) || attr->FieldName.isEmpty())
            continue;
        QString value;
        if (row(attr->FieldName, value))
            append(QString::number(attr->ID), value);
    }
    return result;
}

QString QueryFieldFixedText(TNativeQuery* query, int index)
{
    switch (query->GetFieldKind(index)) {
    case fkFloat: return FloatToStrPoint(query->GetFieldFloat(index));
    case fkDateTime: {
        const double days = query->GetFieldFloat(index);
        if (query->GetFieldDateKind(index) == dkTime)
            return TimeToStrHMS(days);
        // Day number 0 is also a real date, so the field's text decides: when that is empty too,
        // there is no date to write.
        return days == 0 && query->GetFieldString(index).isEmpty() ? QString() : DateToStrDotted(days);
    }
    default: return query->GetFieldString(index);
    }
}

QString MergeAttrListFromRow(TNativeConnection* connection, const QString& text, TNativeQuery* query)
{
    // An empty callback makes the merge skip its row steps, so a query without a current record
    // adds nothing.
    if (!query || query->Eof())
        return MergeAttrListFromRow(connection, text, TAttrRowValue());
    return MergeAttrListFromRow(connection, text, [query](const QString& name, QString& value) {
        const int index = query->FieldIndex(name);
        if (index < 0)
            return false;
        value = QueryFieldFixedText(query, index);
        return true;
    });
}

} // namespace kv
