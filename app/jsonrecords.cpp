/*
 * Writes JSON straight into one UTF-8 buffer and reads received JSON through a parsed tree. When
 * writing, a record is opened, filled with pairs and closed; two counters, one of records and one
 * of pairs in the open record, decide where commas go. When reading, nesting is checked before the
 * text is parsed, and the lookups then walk the tree by member name or by path and turn the value
 * found into text.
 */
#include "app/jsonrecords.h"

namespace kv {

void TJsonRecords::Clear()
{
    m_text.clear();
    m_fieldCount = 0;
    m_recordCount = 0;
}

// Needs a matching EndRecord before the next record. Two records of one pair each give
// {"a":"1"},{"b":"2"}; brackets round the whole are left to the caller.
void TJsonRecords::BeginRecord()
{
    m_fieldCount = 0;
    if (m_recordCount > 0)
        m_text += ',';
    m_text += '{';
    ++m_recordCount;
}

void TJsonRecords::EndRecord()
{
    m_text += '}';
}

void TJsonRecords::BeginPair(const QString& name)
{
    if (m_fieldCount > 0)
        m_text += ',';
    m_text += '"';
    m_text += name.toUtf8();
    m_text += "\":";
    ++m_fieldCount;
}

void TJsonRecords::AddString(const QString& name, const QString& value)
{
    BeginPair(name);
    m_text += JSONQuoteString(value);
}

void TJsonRecords::AddInteger(const QString& name, int value)
{
    BeginPair(name);
    m_text += '"';
    m_text += QByteArray::number(value);
    m_text += '"';
}

void TJsonRecords::AddArray(const QString& name, const QString& items)
{
    BeginPair(name);
    m_text += '[';
    m_text += items.toUtf8();
    m_text += ']';
}

QString TJsonRecords::GetText(bool clear)
{
    // Copied out before Clear empties the buffer it comes from.
    const QString text = QString::fromUtf8(m_text);
    if (clear)
        Clear();
    return text;
}

QByteArray JSONQuoteString(const QString& value)
{
    const QByteArray bytes = value.toUtf8();
    QByteArray out;
    out.reserve(bytes.size() + 2);
    out += '"';
    for (const char ch : bytes) {
        // Unsigned because plain char may be signed: a byte of a non-ASCII letter would then be
        // negative and pass the test below 32 as a control byte.
        const auto b = static_cast<unsigned char>(ch);
        switch (b) {
        case 8: out += "\\b"; break;
        case 9: out += "\\t"; break;
        case 10: out += "\\n"; break;
        case 12: out += "\\f"; break;
        case 13: out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '/': out += "\\/"; break;
        case '\\': out += "\\\\"; break;
        default:
            if (b < 32) {
                static const char hex[] = "0123456789ABCDEF";
                out += "\\u00";
                out += hex[b >> 4];
                out += hex[b & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

namespace {

// Refuses a text nested deeper than the limit, counting brackets outside strings: a hostile
// reply must not reach the reader or, later, any walk over the tree that recurses.
void CheckJsonDepth(const QByteArray& bytes)
{
    // Stray closing brackets can take this below zero, but the parser rejects such a text at the
    // first of them.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (inString) {
            // The character after a backslash is passed over whatever it is, so \" does not end
            // the string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kJsonMaxDepth)
                throw EJsonTooDeep("вложенность JSON глубже " + std::to_string(kJsonMaxDepth) + " уровней (байт "
                                   + std::to_string(i + 1) + ")");
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

} // namespace

TJsonValue ParseJSONText(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    CheckJsonDepth(bytes);
    return TJsonValue::parse(bytes.constBegin(), bytes.constEnd());
}

QString JSONValueText(const TJsonValue& value, const QString& name)
{
    // null has no text form, as an object or a list: the caller decides what a record
    // without that value is worth
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number() || value.is_boolean())
        return QString::fromStdString(value.dump());
    throw nlohmann::json::type_error::create(302, "member " + name.toStdString() + " cannot be read as text", &value);
}

QString JSONGetString(const TJsonValue& object, const QString& name)
{
    if (!object.is_object())
        return QString();
    const auto it = object.find(name.toStdString());
    return it == object.end() ? QString() : JSONValueText(*it, name);
}

// Each pass consumes one step of the path and moves node one level down: "a.b[0].c" goes through
// member a, member b, element 0 and member c. An empty path gives the root itself. The result
// points into `data`, so it must not outlive that tree.
const TJsonValue* JSONFindByPath(const TJsonValue& data, const QString& path)
{
    const TJsonValue* node = &data;
    const QByteArray p = path.toUtf8();
    qsizetype i = 0;
    const qsizetype n = p.size();
    while (i < n) {
        if (p[i] == '[') {
            const qsizetype close = p.indexOf(']', i);
            if (close < 0)
                return nullptr;
            bool ok = false;
            const qulonglong index = p.mid(i + 1, close - i - 1).toULongLong(&ok);
            // Empty or non-numeric brackets fail the conversion and count as nothing found, like
            // an index past the end.
            if (!ok || !node->is_array() || index >= node->size())
                return nullptr;
            node = &(*node)[size_t(index)];
            i = close + 1;
            if (i < n && p[i] == '.')
                ++i;
            continue;
        }
        qsizetype end = i;
        // Stops at "[" without consuming it, so that the next pass reads the index.
        while (end < n && p[end] != '.' && p[end] != '[')
            ++end;
        if (!node->is_object())
            return nullptr;
        const auto it = node->find(p.mid(i, end - i).toStdString());
        if (it == node->end())
            return nullptr;
        node = &*it;
        i = end;
        if (i < n && p[i] == '.')
            ++i;
    }
    return node;
}

QString JSONGetStringByPath(const TJsonValue& data, const QString& path)
{
    const TJsonValue* value = JSONFindByPath(data, path);
    return value ? JSONValueText(*value, path) : QString();
}

} // namespace kv
