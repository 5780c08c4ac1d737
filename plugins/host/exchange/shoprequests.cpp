/*
 * Polls a shop site's script by rebuilding one shared request for each call and reading the JSON
 * that comes back. Download leaves its reply in that request and Records parses it from there, so
 * Records has to run before Count or Confirm reuses the request. Replies that cannot be used leave
 * their reason in m_badReply, while a failed request or another status leaves it empty.
 */
#include "plugins/host/exchange/shoprequests.h"

#include "app/jsonrecords.h"
#include "app/uhttprequest.h"

namespace kv {

namespace {

QString MethodName(TShopRecordKind kind, const char* orders, const char* customers)
{
    return QLatin1String(kind == TShopRecordKind::Orders ? orders : customers);
}

// Enough of a reply to tell a maintenance page or a PHP error by, on one line.
constexpr int kReplyBeginning = 100;

} // namespace

QString ShopConfirmationText(int id)
{
    TJsonRecords json;
    json.BeginRecord();
    json.AddInteger(QStringLiteral("id"), id);
    json.EndRecord();
    return QStringLiteral("{\"RecordSet\":[") + json.GetText(true) + QStringLiteral("]}");
}

TShopExchange::TShopExchange(THTTPRequest& request, const QString& url, const QString& password)
    : m_request(request), m_url(url), m_password(password)
{
}

void TShopExchange::Begin(const QString& method)
{
    // Clearing comes first, so a caller adds its own fields only after Begin; fields added earlier
    // would be lost.
    m_request.Clear();
    m_request.SetURL(m_url);
    m_request.AddField(QStringLiteral("task"), QStringLiteral("update_extension"));
    m_request.AddField(QStringLiteral("pass"), m_password);
    m_request.AddField(QStringLiteral("extension_name"), QStringLiteral("orders"));
    m_request.AddField(QStringLiteral("method_name"), method);
}

void TShopExchange::SetBadReply(const QString& reason)
{
    // Line breaks and runs of spaces fold into single spaces, so a body of blanks alone counts as
    // empty and `reason` is not used.
    const QString body = m_request.GetResultText().simplified();
    if (body.isEmpty()) {
        m_badReply = QString::fromUtf16(sEmptySiteReply);
        return;
    }
    QString beginning = body.left(kReplyBeginning);
    // The ellipsis marks a real cut: a body of 100 characters is shown whole, one of 101 as its
    // first 100 and the mark.
    if (beginning.size() < body.size())
        beginning += QChar(0x2026);
    // Both values go in through one arg call, so a "%1" or "%2" inside the site's reply is not
    // taken for a placeholder.
    m_badReply = QString::fromUtf16(sBadSiteReply).arg(reason, beginning);
}

std::optional<TJsonValue> TShopExchange::ReadReply()
{
    try {
        return ParseJSONText(m_request.GetResultText());
    } catch (const EJsonTooDeep& e) {
        SetBadReply(QString::fromUtf8(e.what()));
    } catch (const nlohmann::json::exception&) {
        SetBadReply(QStringLiteral("ответ не является текстом JSON"));
    }
    return std::nullopt;
}

int TShopExchange::Count(TShopRecordKind kind)
{
    m_badReply.clear();
    Begin(MethodName(kind, "orders_count", "customers_count"));
    if (!m_request.Execute() || m_request.GetStatusCode() != 200)
        return 0;
    const std::optional<TJsonValue> reply = ReadReply();
    if (!reply)
        return 0;
    // A reply without its count is no count of 0: the script did not answer as one.
    const auto total = reply->is_object() ? reply->find("total") : reply->end();
    // For a reply that is no object, `total` is just an end iterator; is_object() is tested first
    // so that it is not dereferenced.
    if (!reply->is_object() || total == reply->end() || !(total->is_string() || total->is_number())) {
        SetBadReply(QStringLiteral("нет числа ожидающих записей («total»)"));
        return 0;
    }
    // A "total" of text such as "abc" passes the check above but fails here, giving 0 with
    // BadReply() left empty.
    bool ok = false;
    const int count = JSONValueText(*total, QStringLiteral("total")).toInt(&ok);
    return ok ? count : 0;
}

bool TShopExchange::Download(TShopRecordKind kind)
{
    m_badReply.clear();
    Begin(MethodName(kind, "orders_download", "customers_download"));
    m_request.AddField(QStringLiteral("list_limit"), QStringLiteral("1"));
    // The status is looked at only after Execute succeeds; the body stays unparsed until Records.
    return m_request.Execute() && m_request.GetStatusCode() == 200;
}

std::optional<TJsonValue> TShopExchange::Records(TShopRecordKind kind)
{
    std::optional<TJsonValue> reply = ReadReply();
    if (!reply)
        return std::nullopt;
    const char* name = kind == TShopRecordKind::Orders ? "orders" : "customers";
    const auto records = reply->is_object() ? reply->find(name) : reply->end();
    // An empty list or object passes and is returned as such, so "no records" stays distinct from
    // a bad reply.
    if (!reply->is_object() || records == reply->end() || !(records->is_array() || records->is_object())) {
        SetBadReply(QStringLiteral("нет списка записей («%1»)").arg(QLatin1String(name)));
        return std::nullopt;
    }
    // `reply` is local and ends here, so the records are moved out instead of copied.
    return std::move(*records);
}

void TShopExchange::Confirm(TShopRecordKind kind, int id)
{
    // m_badReply is not cleared here, so it still describes the last reply that was read.
    Begin(MethodName(kind, "orders_status_export", "customers_status_export"));
    m_request.AddField(QStringLiteral("jsondata"), ShopConfirmationText(id));
    m_request.Execute();
}

} // namespace kv
