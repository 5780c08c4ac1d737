#include "app/jsonrecords.h"

namespace kv {

void TJsonRecords::Clear()
{
    m_text.clear();
    m_fieldCount = 0;
    m_recordCount = 0;
}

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

nlohmann::json ParseJSONText(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return nlohmann::json::parse(bytes.constBegin(), bytes.constEnd());
}

QString JSONGetString(const nlohmann::json& object, const QString& name)
{
    if (!object.is_object())
        return QString();
    const auto it = object.find(name.toStdString());
    if (it == object.end())
        return QString();
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    if (it->is_number() || it->is_boolean())
        return QString::fromStdString(it->dump());
    throw nlohmann::json::type_error::create(302, "member " + name.toStdString() + " cannot be read as text",
                                             &*it);
}

} // namespace kv
