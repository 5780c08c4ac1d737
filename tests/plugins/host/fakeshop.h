#pragma once

// A shop site's update script played by a local HTTP server: waiting orders and customers, one
// record per download request as real sites serve them (or a page of several where a case
// needs it), each forgotten once it is confirmed.

#include "app/jsonrecords.h"
#include "tests/support/httpserver.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace shoptest {

using Fields = std::vector<std::pair<QByteArray, QByteArray>>;

inline QByteArray Boundary(const kvtest::RecordedRequest& request)
{
    const QByteArray type = request.header("Content-Type");
    return type.mid(type.indexOf("boundary=") + 9);
}

// The form fields of a request in the order sent, values byte for byte.
inline Fields FormFields(const kvtest::RecordedRequest& request)
{
    Fields fields;
    const QByteArray delimiter = "--" + Boundary(request);
    const QList<QByteArray> parts = request.body.split('\n');
    QByteArray body = request.body;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        const qsizetype nameAt = body.indexOf("name=\"", pos);
        const qsizetype next = body.indexOf("\r\n" + delimiter, pos + delimiter.size());
        if (nameAt < 0 || next < 0)
            break;
        const qsizetype nameEnd = body.indexOf('"', nameAt + 6);
        const qsizetype valueAt = body.indexOf("\r\n\r\n", nameEnd) + 4;
        fields.emplace_back(body.mid(nameAt + 6, nameEnd - nameAt - 6), body.mid(valueAt, next - valueAt));
        pos = next + 2;
    }
    return fields;
}

inline QByteArray Field(const Fields& fields, const QByteArray& name)
{
    for (const auto& f : fields)
        if (f.first == name)
            return f.second;
    return "<absent>";
}

// The text as the pattern gives it, a * standing for any text.
inline bool Matches(const QString& text, const QString& pattern)
{
    const QStringList pieces = pattern.split('*');
    if (pieces.size() == 1)
        return text == pattern;
    if (!text.startsWith(pieces.first()) || !text.endsWith(pieces.last()))
        return false;
    qsizetype at = pieces.first().size();
    for (qsizetype i = 1; i + 1 < pieces.size(); ++i) {
        at = text.indexOf(pieces[i], at);
        if (at < 0)
            return false;
        at += pieces[i].size();
    }
    return at <= text.size() - pieces.last().size();
}

// One shop site: waiting orders and customers (JSON texts with their site ids), forgotten on
// confirmation unless told to ignore confirmations.
struct FakeShop {
    std::deque<std::pair<int, QByteArray>> orders;
    std::deque<std::pair<int, QByteArray>> customers;
    bool ignoreConfirmations = false;
    int dropConfirmations = 0;  // the first confirmations the site fails to take
    std::size_t pageSize = 1;  // records per download, from the front of the waiting ones
    int downloadStatus = 200;
    int unansweredDownload = 0;  // the download (counted from 1) the site never answers; 0: none
    int downloads = 0;
    QByteArray downloadBody;  // replaces the orders download's reply when set
    QByteArray countBody;     // replaces the count's reply when set
    std::function<void()> onCount;
    QList<QByteArray> methods;

    kvtest::ScriptedReply Handle(const kvtest::RecordedRequest& request)
    {
        const Fields fields = FormFields(request);
        const QByteArray method = Field(fields, "method_name");
        methods << method;
        const bool forOrders = method.startsWith("orders");
        auto& records = forOrders ? orders : customers;
        if (method.endsWith("_count")) {
            if (onCount)
                onCount();
            if (!countBody.isEmpty())
                return kvtest::ScriptedReply::Ok(countBody);
            return kvtest::ScriptedReply::Ok("{\"total\":\"" + QByteArray::number(records.size()) + "\"}");
        }
        if (method.endsWith("_download")) {
            if (++downloads == unansweredDownload) {
                kvtest::ScriptedReply never;
                never.silent = true;
                return never;
            }
            if (downloadStatus != 200)
                return kvtest::ScriptedReply::Status(downloadStatus, "Server Error");
            if (forOrders && !downloadBody.isEmpty())
                return kvtest::ScriptedReply::Ok(downloadBody);
            QByteArray list;
            for (std::size_t i = 0; i < records.size() && i < pageSize; ++i)
                list += (i ? "," : "") + records[i].second;
            return kvtest::ScriptedReply::Ok("{\"" + QByteArray(forOrders ? "orders" : "customers") + "\":[" + list
                                             + "]}");
        }
        if (method.endsWith("_status_export") && !ignoreConfirmations && dropConfirmations-- <= 0) {
            const auto json = kv::ParseJSONText(QString::fromUtf8(Field(fields, "jsondata")));
            const int id = kv::JSONGetString(json["RecordSet"][0], "id").toInt();
            for (auto it = records.begin(); it != records.end(); ++it)
                if (it->first == id) {
                    records.erase(it);
                    break;
                }
        }
        return kvtest::ScriptedReply::Ok("{}");
    }
};

struct Site {
    Site() { server.setHandler([this](const kvtest::RecordedRequest& r) { return shop.Handle(r); }); }
    QString Address() const { return server.url("/shop"); }
    FakeShop shop;
    kvtest::LocalHttpServer server;
};

inline QByteArray Order(int id, const QByteArray& email, const QByteArray& lines = "", const QByteArray& more = "")
{
    return "{\"internalid\":\"" + QByteArray::number(id) + "\",\"source_addr\":\"shop.example\","
           "\"number\":\"W-" + QByteArray::number(id) + "\",\"createdate\":\"14.03.2026\",\"qty\":\"2\","
           "\"total\":\"10,50\",\"customer\":{\"name\":\"Пётр\",\"email\":\"" + email
           + "\",\"phone\":\"+7 900\",\"city\":\"Тула\",\"source_addr\":\"shop.example\"},"
           "\"products\":[" + lines + "]" + more + "}";
}

} // namespace shoptest
