#pragma once

// The order and customer exchange with a shop site's update script: multipart POSTs with the
// fields in a fixed order, JSON replies, confirmations as one-record record sets.

#include <QString>

class THTTPRequest;

namespace kv {

// Which records a download cycle moves.
enum class TShopRecordKind { Orders, Customers };

// The record-set text confirming the record with the site's id, e.g. {"RecordSet":[{"id":"7"}]}.
QString ShopConfirmationText(int id);

// One site's endpoint over a request object that is reused (cleared) for every call.
class TShopExchange {
public:
    TShopExchange(THTTPRequest& request, const QString& url, const QString& password);

    // The number of waiting records; 0 when the request, the reply or its "total" fails.
    int Count(TShopRecordKind kind);
    // Asks for the next waiting record; true when the site answered with status 200 (the body
    // is then the request's result text).
    bool Download(TShopRecordKind kind);
    // The outcome is not used: an unconfirmed record is offered again.
    void Confirm(TShopRecordKind kind, int id);

    THTTPRequest& Request() const { return m_request; }
    const QString& Url() const { return m_url; }

private:
    void Begin(const QString& method);

    THTTPRequest& m_request;
    QString m_url;
    QString m_password;
};

} // namespace kv
