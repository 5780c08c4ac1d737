#include "catalog/data/legacyvalues.h"

#include "app/start/appexceptionhandler.h"
#include "app/applog.h"
#include "app/data/ubatchsql.h"
#include "app/data/unativesqlfirebird.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <functional>

#include <vector>

namespace kv {

namespace {

// Rows go to a block until its text would pass this many bytes, as TBatchSQL fills its own
// blocks: each block is one commit, the cost that matters.
constexpr qsizetype kBlockBytes = TBatchSQL::kBlockLimitBytes - 2000;

struct PendingRow {
    int id;
    QString text;
};

// The update statement with its value parameter as :a and :FID as :b, for TBatchSQL.
QString BatchStatement(const QString& updateSQL, const QString& valueName)
{
    QString sql = updateSQL;
    sql.replace(QRegularExpression(QStringLiteral(":") + QRegularExpression::escape(valueName) + QStringLiteral("\\b"),
                                   QRegularExpression::CaseInsensitiveOption),
                QStringLiteral(":a"));
    sql.replace(QRegularExpression(QStringLiteral(":FID\\b"), QRegularExpression::CaseInsensitiveOption),
                QStringLiteral(":b"));
    return sql;
}

void UpdateOne(TNativeConnection* connection, const QString& updateSQL, const QString& valueName,
               const PendingRow& row)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(updateSQL);
    q->SetParamStringByName(valueName, row.text);
    q->SetParamIntegerByName(QStringLiteral("FID"), row.id);
    q->ExecSQL();
}

// Writes rows in EXECUTE BLOCK texts; a block that fails is written again row by row with
// parameters (a text too long for a block literal goes through that way too). Rows that fail
// alone go to failed, or, without failed, raise.
class TBlockWriter {
public:
    TBlockWriter(TNativeConnection* connection, const QString& updateSQL, const QString& valueName,
                 QList<int>* failed)
        : m_connection(connection), m_updateSQL(updateSQL), m_valueName(valueName),
          m_batchSQL(BatchStatement(updateSQL, valueName)), m_failed(failed)
    {
    }

    void Add(int id, const QString& text)
    {
        // The line's UTF-8 size: the text (quotes doubled), the id and the statement frame.
        qsizetype bytes = 48;
        for (QChar c : text)
            bytes += c.unicode() < 0x80 ? (c == u'\'' ? 2 : 1) : c.unicode() < 0x800 ? 2 : 3;
        if (!m_rows.empty() && m_bytes + bytes >= kBlockBytes)
            Flush();
        m_bytes += bytes;
        m_rows.push_back({id, text});
    }

    void Flush()
    {
        if (m_rows.empty())
            return;
        try {
            TBatchSQL batch(m_connection);
            const int index = batch.AddStatement(m_batchSQL);
            for (const PendingRow& row : m_rows)
                batch.AddExec2(index, row.text, QString::number(row.id));
            batch.Flush(-1);
            m_written += int(m_rows.size());
        } catch (const std::exception&) {
            for (const PendingRow& row : m_rows) {
                try {
                    UpdateOne(m_connection, m_updateSQL, m_valueName, row);
                    ++m_written;
                } catch (const std::exception&) {
                    if (!m_failed)
                        throw;
                    m_failed->append(row.id);
                }
            }
        }
        m_rows.clear();
        m_bytes = 0;
    }
    int Written() const { return m_written; }

private:
    TNativeConnection* m_connection;
    QString m_updateSQL;
    QString m_valueName;
    QString m_batchSQL;
    QList<int>* m_failed;
    std::vector<PendingRow> m_rows;
    qsizetype m_bytes = 0;
    int m_written = 0;
};

// The name of the text parameter of an update statement (the one that is not FID).
QString ValueParameter(const QString& updateSQL)
{
    for (const QString& name : ScanSqlParameters(updateSQL).names)
        if (name != QLatin1String("FID"))
            return name;
    return QString();
}

bool StartsAsXml(const QString& text)
{
    for (QChar c : text) {
        if (c.isSpace())
            continue;
        return c == u'<';
    }
    return false;
}

} // namespace

bool LegacyAttrXmlToAttrListGeneral(const QString& xml, QString& result)
{
    QString text = xml;
    const qsizetype declared = text.indexOf(QLatin1String(" encoding=\"windows-1251\""));
    if (declared >= 0)
        text.remove(declared, 24);
    // One reader per thread, refilled for each text: making a reader costs more than reading
    // a short text with it.
    thread_local QXmlStreamReader reader;
    reader.clear();
    reader.addData(text);
    QString out;
    bool rootSeen = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        if (rootSeen)
            break; // a second root: the reader reports the error below
        rootSeen = true;
        // Element children of the root, in order; text between them is layout.
        while (reader.readNextStartElement()) {
            const QXmlStreamAttributes attributes = reader.attributes();
            if (!attributes.hasAttribute(QLatin1String("ID")))
                return false;
            const QString id = attributes.value(QLatin1String("ID")).toString();
            const QString value = reader.readElementText(QXmlStreamReader::IncludeChildElements);
            if (reader.hasError())
                return false;
            // A value holding the line marker would forge lines of other attributes.
            if (value.contains(QLatin1String("~n")) || id.contains(QLatin1String("~")))
                return false;
            if (!out.isEmpty())
                out += QStringLiteral("~n");
            out += id + QStringLiteral("~t") + value;
        }
    }
    if (reader.hasError()) {
        // Only a declaration or comments, no element at all: an empty document.
        if (!rootSeen && reader.error() == QXmlStreamReader::PrematureEndOfDocumentError)
            return result = QString(), true;
        return false;
    }
    result = out;
    return true;
}

namespace {

// The usual shape of the older texts, read without the general reader: an optional plain
// declaration, a root without attributes, children <NAME ID="id">text</NAME> with the five
// standard entities, blanks between them. Anything else (comments, CDATA, other entities,
// nested elements, carriage returns, control characters, non-ASCII names) answers false
// and the general reader decides, so both give the same result.
class TFastAttrXml {
public:
    explicit TFastAttrXml(QStringView text) : m_t(text) {}

    bool Read(QString& result)
    {
        SkipBlanks();
        if (Take(u"<?xml")) {
            if (!Take(u" version=\"1.0\"?>") )
                return false;
            SkipBlanks();
        }
        QStringView root;
        if (!TakeChar(u'<') || !TakeName(root))
            return false;
        QString out;
        if (Take(u"/>")) {
            SkipBlanks();
            return AtEnd() && (result = out, true);
        }
        if (!TakeChar(u'>'))
            return false;
        for (;;) {
            SkipBlanks();
            if (Take(u"</")) {
                QStringView closing;
                if (!TakeName(closing) || closing != root)
                    return false;
                SkipBlanks();
                if (!TakeChar(u'>'))
                    return false;
                SkipBlanks();
                if (!AtEnd())
                    return false;
                result = out;
                return true;
            }
            QStringView child, id;
            if (!TakeChar(u'<') || !TakeName(child) || !TakeChar(u' ') || !Take(u"ID=\""))
                return false;
            const qsizetype idStart = m_i;
            while (m_i < m_t.size() && m_t[m_i] != u'"') {
                const char16_t c = m_t[m_i].unicode();
                if (c < 0x20 || c == u'<' || c == u'&' || c == u'~' || c == u'>')
                    return false;
                ++m_i;
            }
            id = m_t.mid(idStart, m_i - idStart);
            if (!TakeChar(u'"') || !TakeChar(u'>'))
                return false;
            QString value;
            if (!TakeText(value))
                return false;
            QStringView closing;
            if (!Take(u"</") || !TakeName(closing) || closing != child || !TakeChar(u'>'))
                return false;
            if (value.contains(QLatin1String("~n")))
                return false;
            if (!out.isEmpty())
                out += QLatin1String("~n");
            out += id;
            out += QLatin1String("~t");
            out += value;
        }
    }

private:
    bool AtEnd() const { return m_i >= m_t.size(); }
    void SkipBlanks()
    {
        while (m_i < m_t.size() && (m_t[m_i] == u' ' || m_t[m_i] == u'\n' || m_t[m_i] == u'\t' || m_t[m_i] == u'\r'))
            ++m_i;
    }
    bool TakeChar(char16_t c)
    {
        if (m_i < m_t.size() && m_t[m_i] == c) {
            ++m_i;
            return true;
        }
        return false;
    }
    bool Take(QStringView s)
    {
        if (!m_t.mid(m_i).startsWith(s))
            return false;
        m_i += s.size();
        return true;
    }
    bool TakeName(QStringView& name)
    {
        const qsizetype start = m_i;
        while (m_i < m_t.size()) {
            const char16_t c = m_t[m_i].unicode();
            const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
            const bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
            if (!letter && !(other && m_i > start))
                break;
            ++m_i;
        }
        name = m_t.mid(start, m_i - start);
        return m_i > start;
    }
    // Text up to the next "<", with the standard entities decoded.
    bool TakeText(QString& value)
    {
        const qsizetype start = m_i;
        bool entities = false;
        while (m_i < m_t.size() && m_t[m_i] != u'<') {
            const char16_t c = m_t[m_i].unicode();
            if ((c < 0x20 && c != u'\n' && c != u'\t') || c == u'>' || c == 0xFFFE || c == 0xFFFF
                || QChar::isSurrogate(c))
                return false;
            entities = entities || c == u'&';
            ++m_i;
        }
        const QStringView raw = m_t.mid(start, m_i - start);
        if (!entities) {
            value = raw.toString();
            return true;
        }
        value.reserve(raw.size());
        for (qsizetype i = 0; i < raw.size();) {
            if (raw[i] != u'&') {
                value += raw[i++];
                continue;
            }
            static const struct {
                const char16_t* name;
                char16_t c;
            } kEntities[] = {{u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&apos;", u'\''}};
            bool known = false;
            for (const auto& e : kEntities) {
                const QStringView name(e.name);
                if (raw.mid(i).startsWith(name)) {
                    value += QChar(e.c);
                    i += name.size();
                    known = true;
                    break;
                }
            }
            if (!known)
                return false;
        }
        return true;
    }

    QStringView m_t;
    qsizetype m_i = 0;
};

} // namespace

bool LegacyAttrXmlToAttrList(const QString& xml, QString& result)
{
    QString text = xml;
    const qsizetype declared = text.indexOf(QLatin1String(" encoding=\"windows-1251\""));
    if (declared >= 0)
        text.remove(declared, 24);
    if (TFastAttrXml(text).Read(result))
        return true;
    return LegacyAttrXmlToAttrListGeneral(xml, result);
}

QString CompactPriceXml(const QString& text)
{
    QString result = text;
    if (result.isEmpty())
        return result;
    const QString declaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>");
    const qsizetype at = result.indexOf(declaration);
    if (at >= 0)
        result.remove(at, declaration.size());
    result.replace(u'\r', u' ');
    result.remove(u'\n');
    result.remove(QStringLiteral("<DISCOUNT>"));
    result.remove(QStringLiteral("</DISCOUNT>"));
    result.replace(QStringLiteral("<GROUP>"), QStringLiteral("<G>"));
    result.replace(QStringLiteral("</GROUP>"), QStringLiteral("</G>"));
    return result;
}

namespace {

enum class TRowAction { Skip, Write, Fail };

// Reads the id and text of selectSQL's rows, lets convert decide on each non-empty text and
// writes the converted texts with updateSQL in blocks. Answers the rows written.
int ConvertRows(TNativeConnection* connection, const QString& selectSQL, const QString& updateSQL,
                QList<int>* failed, const std::function<TRowAction(const QString& text, QString& converted)>& convert)
{
    const QString valueName = ValueParameter(updateSQL);
    TBlockWriter writer(connection, updateSQL, valueName, failed);
    auto q = CreateNativeQuery(connection);
    q->SetSQL(selectSQL);
    q->Open();
    const int idColumn = q->FieldIndex(QStringLiteral("FID"));
    const int textColumn = q->FieldIndex(valueName);
    // Read and converted first, written after the result is closed: writing rows of the table
    // a result is still reading from costs the engine more than keeping the new texts.
    std::vector<PendingRow> rows;
    while (!q->Eof()) {
        const int id = q->GetFieldInteger(idColumn);
        const QString text = q->GetFieldString(textColumn);
        q->Next();
        if (text.isEmpty())
            continue;
        QString converted;
        switch (convert(text, converted)) {
        case TRowAction::Skip: break;
        case TRowAction::Write: rows.push_back({id, std::move(converted)}); break;
        case TRowAction::Fail: failed->append(id); break;
        }
    }
    q->Close();
    for (PendingRow& row : rows)
        writer.Add(row.id, std::move(row.text));
    writer.Flush();
    return writer.Written();
}

} // namespace

TLegacyConversionResult ConvertAttrListXml(TNativeConnection* connection, const QString& selectSQL,
                                           const QString& updateSQL)
{
    TLegacyConversionResult result;
    result.converted = ConvertRows(connection, selectSQL, updateSQL, &result.failedIds,
                                   [](const QString& text, QString& converted) {
                                       if (!StartsAsXml(text))
                                           return TRowAction::Skip; // already current
                                       return LegacyAttrXmlToAttrList(text, converted) ? TRowAction::Write
                                                                                       : TRowAction::Fail;
                                   });
    return result;
}

int ConvertPriceXml(TNativeConnection* connection, const QString& selectSQL, const QString& updateSQL)
{
    return ConvertRows(connection, selectSQL, updateSQL, nullptr, [](const QString& text, QString& converted) {
        converted = CompactPriceXml(text);
        return converted == text ? TRowAction::Skip : TRowAction::Write;
    });
}

void RunLegacyXmlConversion(TNativeConnection* connection)
{
    QList<int> failed;
    for (const char* table : {"tproducts", "TADM_ORDERPRODUCTS"}) {
        const QString t = QString::fromLatin1(table);
        const TLegacyConversionResult r = ConvertAttrListXml(
            connection, QStringLiteral("select P.FID, P.FATTRLISTXML  from ") + t + QStringLiteral(" P "),
            QStringLiteral("update ") + t + QStringLiteral(" set FATTRLISTXML=:FATTRLISTXML  where FID=:FID "));
        if (!r.failedIds.isEmpty()) {
            QStringList ids;
            for (int id : r.failedIds)
                ids << QString::number(id);
            const QString text = QStringLiteral("Не удалось преобразовать значения атрибутов (%1): %2 записей, "
                                                "FID: %3. Эти записи сохранили прежний текст.")
                                     .arg(t.toUpper())
                                     .arg(r.failedIds.size())
                                     .arg(ids.join(QStringLiteral(", ")));
            AppLog().Add(text);
            AppExceptionHandler().WriteErrorLog(text);
        }
    }
    ConvertPriceXml(connection, QStringLiteral("select P.FID, P.FPRICEXML  from tproducts P "),
                    QStringLiteral("update tproducts set FPRICEXML=:FPRICEXML  where FID=:FID "));
}

} // namespace kv
