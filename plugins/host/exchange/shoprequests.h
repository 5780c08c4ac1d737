#pragma once

// The order and customer exchange with a shop site's update script: multipart POSTs with the
// fields in a fixed order, JSON replies, confirmations as one-record record sets.

#include "app/jsonrecords.h"

#include <QString>

#include <optional>

class THTTPRequest;

namespace kv {

// A reply with status 200 that is not what the protocol answers (a maintenance page, a PHP
// error, the shop's front page): %1 what is wrong with it, %2 its first characters.
inline constexpr const char16_t* sBadSiteReply = u"Неверный ответ сайта: %1. Начало ответа: «%2»";
inline constexpr const char16_t* sEmptySiteReply = u"Неверный ответ сайта: пустой ответ";

// Which records a download cycle moves.
enum class TShopRecordKind { Orders, Customers };

// The record-set text confirming the record with the site's id, e.g. {"RecordSet":[{"id":"7"}]}.
QString ShopConfirmationText(int id);

// One site's endpoint over a request object that is reused (cleared) for every call.
class TShopExchange {
public:
    TShopExchange(THTTPRequest& request, const QString& url, const QString& password);

    // The number of waiting records; 0 when the request fails (its status says why), when
    // "total" is no number, and when the reply is not the protocol's (BadReply() says why).
    int Count(TShopRecordKind kind);
    // Asks for the next waiting record; true when the site answered with status 200 (the body
    // is then the request's result text).
    bool Download(TShopRecordKind kind);
    // The records of a download's reply: the member "orders" or "customers", a list or an
    // object whose members are the records. Nothing when the reply is not the protocol's
    // (BadReply() says why).
    std::optional<TJsonValue> Records(TShopRecordKind kind);
    // What was wrong with the last reply read, with its first characters; empty when nothing was.
    const QString& BadReply() const { return m_badReply; }
    // The outcome is not used: an unconfirmed record is offered again.
    void Confirm(TShopRecordKind kind, int id);

    THTTPRequest& Request() const { return m_request; }
    const QString& Url() const { return m_url; }

private:
    void Begin(const QString& method);
    // The reply read as JSON; nothing when it is none (BadReply() is set then).
    std::optional<TJsonValue> ReadReply();
    void SetBadReply(const QString& reason);

    THTTPRequest& m_request;
    QString m_url;
    QString m_password;
    QString m_badReply;
};

} // namespace kv
