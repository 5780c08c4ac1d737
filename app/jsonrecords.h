#pragma once

// The JSON texts of the shop exchange: a small writer that appends records and name/value
// pairs straight into the text (no tree), with the exchange's own string escaping, and the
// reading helpers over nlohmann-json. Every value is written as a JSON string, numbers too.

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

namespace kv {

class TJsonRecords {
public:
    TJsonRecords() = default;

    void Clear();
    // A comma before every record but the first, then "{".
    void BeginRecord();
    void EndRecord();
    void AddString(const QString& name, const QString& value);
    // The number as a quoted decimal string.
    void AddInteger(const QString& name, int value);
    // The items text placed between brackets exactly as given.
    void AddArray(const QString& name, const QString& items);
    // The text so far (records joined by commas, not wrapped); with `clear` the writer empties.
    QString GetText(bool clear);
    int RecordCount() const { return m_recordCount; }

private:
    void BeginPair(const QString& name);

    QByteArray m_text;
    int m_fieldCount = 0;
    int m_recordCount = 0;
};

// The value as a quoted JSON string: control bytes, quote, solidus and backslash escaped,
// every other byte (letters outside ASCII as their UTF-8 bytes) unchanged.
QByteArray JSONQuoteString(const QString& value);

// A parsed reply; objects keep their members in the order sent (records sent as an object's
// members are taken in that order).
using TJsonValue = nlohmann::ordered_json;

// How deep arrays and objects may nest in a text read: the records of the exchange need a
// handful of levels, and a reply nested deeper is refused before any reading walks it.
inline constexpr int kJsonMaxDepth = 64;

// A text nested deeper than kJsonMaxDepth.
class EJsonTooDeep : public nlohmann::json::exception {
public:
    explicit EJsonTooDeep(const std::string& what) : nlohmann::json::exception(900, what.c_str()) {}
};

// Parses UTF-8 JSON; a text that is not JSON raises nlohmann::json::parse_error, one nested
// deeper than kJsonMaxDepth raises EJsonTooDeep (both are nlohmann::json::exception).
TJsonValue ParseJSONText(const QString& text);
// The member's value as text: a string as it is, a number or Boolean in its text form, ""
// when the member is absent (or `object` is no object). null, object and array members have
// no text form and raise nlohmann::json::type_error.
QString JSONGetString(const TJsonValue& object, const QString& name);
// The text of the value at `path`: member names joined by ".", array positions in brackets
// ("a.b[0].c"). "" when nothing is there; null, an object or array raises as JSONGetString does.
QString JSONGetStringByPath(const TJsonValue& data, const QString& path);
// The value at `path`, or nullptr when nothing is there.
const TJsonValue* JSONFindByPath(const TJsonValue& data, const QString& path);
// A value as text by the rules of JSONGetString.
QString JSONValueText(const TJsonValue& value, const QString& name);

} // namespace kv
