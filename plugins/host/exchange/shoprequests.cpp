#include "plugins/host/exchange/shoprequests.h"

#include "app/jsonrecords.h"
#include "app/uhttprequest.h"

namespace kv {

namespace {

QString MethodName(TShopRecordKind kind, const char* orders, const char* customers)
{
    return QLatin1String(kind == TShopRecordKind::Orders ? orders : customers);
}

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
    m_request.Clear();
    m_request.SetURL(m_url);
    m_request.AddField(QStringLiteral("task"), QStringLiteral("update_extension"));
    m_request.AddField(QStringLiteral("pass"), m_password);
    m_request.AddField(QStringLiteral("extension_name"), QStringLiteral("orders"));
    m_request.AddField(QStringLiteral("method_name"), method);
}

int TShopExchange::Count(TShopRecordKind kind)
{
    Begin(MethodName(kind, "orders_count", "customers_count"));
    if (!m_request.Execute() || m_request.GetStatusCode() != 200)
        return 0;
    try {
        bool ok = false;
        const int total = JSONGetString(ParseJSONText(m_request.GetResultText()), QStringLiteral("total")).toInt(&ok);
        return ok ? total : 0;
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
}

bool TShopExchange::Download(TShopRecordKind kind)
{
    Begin(MethodName(kind, "orders_download", "customers_download"));
    m_request.AddField(QStringLiteral("list_limit"), QStringLiteral("1"));
    return m_request.Execute() && m_request.GetStatusCode() == 200;
}

void TShopExchange::Confirm(TShopRecordKind kind, int id)
{
    Begin(MethodName(kind, "orders_status_export", "customers_status_export"));
    m_request.AddField(QStringLiteral("jsondata"), ShopConfirmationText(id));
    m_request.Execute();
}

} // namespace kv
