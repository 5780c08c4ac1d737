// Customer updates and messages to the shop site, against a local HTTP server standing in
// for the site.

#include "app/config/appconst.h"
#include "app/jsonrecords.h"
#include "plugins/api/uprofilexml.h"
#include "documents/clients/uclientdata.h"
#include "tests/documents/documentsfixture.h"
#include "tests/support/httpserver.h"

#include <QRegularExpression>

namespace {

using kv::TClientDataClass;

// The form fields of a request in the order sent.
std::vector<std::pair<QString, QString>> FormFields(const QByteArray& body)
{
    // Fields go into a vector of pairs, not a map, so the order of sending and any repeated name
    // survive for the checks.
    std::vector<std::pair<QString, QString>> fields;
    // Matches one multipart part: the name, the rest of that header line, any further header
    // lines, the blank line, then the value. The value is taken lazily up to the first line break
    // followed by "--", where the boundary starts, so a value containing that sequence would be
    // cut short. The dot must match line breaks for values of several lines.
    static const QRegularExpression field(
        QStringLiteral("name=\"([^\"]+)\"[^\\r]*\\r\\n(?:[^\\r\\n]+\\r\\n)*\\r\\n(.*?)\\r\\n--"),
        QRegularExpression::DotMatchesEverythingOption);
    // Each match ends just after the "--" of a boundary, so the search resumes inside the boundary
    // and runs on to the next name.
    auto it = field.globalMatch(QString::fromUtf8(body));
    while (it.hasNext()) {
        const auto m = it.next();
        fields.emplace_back(m.captured(1), m.captured(2));
    }
    return fields;
}

// Drops the values but keeps the order, so one comparison covers missing, extra and misplaced
// fields.
QStringList Names(const std::vector<std::pair<QString, QString>>& fields)
{
    QStringList names;
    for (const auto& f : fields)
        names << f.first;
    return names;
}

// Returns the first field of that name. A missing field gives a marker text, not an empty string,
// so it can't pass for a field sent empty.
QString Field(const std::vector<std::pair<QString, QString>>& fields, const QString& name)
{
    for (const auto& f : fields)
        if (f.first == name)
            return f.second;
    return QStringLiteral("<absent>");
}

// Each test gets its own fixture object and with it a new server, so request counts start from
// zero in every test.
class ClientRequestsDbTest : public DocumentsDbTest {
protected:
    // Replaces the stored site profiles. The passwords are numbered by position, "pw-0", "pw-1"
    // and so on, so the "pass" field of a request shows which profile was used.
    void StoreProfiles(const QStringList& addresses, const QString& searchKey = QString())
    {
        kv::TProfileXML xml;
        for (const QString& addr : addresses) {
            // SetValue takes no index and writes to the current profile, so CurrentIndex has to
            // move to the new one first. AddProfile's result is one more than that index.
            xml.CurrentIndex = xml.AddProfile("site", 0) - 1;
            xml.SetValue("http-addr", addr);
            xml.SetValue("http-pass", "pw-" + QString::number(xml.CurrentIndex));
            if (!searchKey.isEmpty())
                xml.SetValue("client-search-key-field", searchKey);
        }
        // An empty list is stored as an empty text, not as a profile document without entries.
        // That is the state in which sending returns -1.
        kv::TAppConst(conn.get()).WriteBlob(kv::kcSiteProfiles, addresses.isEmpty() ? QString() : xml.SaveToText(),
                                            true);
    }
    kvtest::LocalHttpServer server;
};

// Checks the matching of an account's server to a profile without a database or a server. The
// result is the profile's position in the list, or -1.
TEST(SiteProfiles, AnAccountBelongsToTheProfileOfItsHostAndPath)
{
    // Two profiles share a host and differ by path, and the last address is blank. The blank one
    // must not match anything, not even an empty account server.
    const QStringList profiles{"http://shop.ru", "https://www.MyShop.ru/", "http://shop.ru/opt/", ""};
    const std::pair<const char*, int> cases[] = {
        {"shop.ru", 0},
        {"https://shop.ru/", 0},
        {"HTTP://WWW.SHOP.RU", 0},
        {"myshop.ru", 1},
        {"http://myshop.ru", 1},
        {"notmyshop.ru", -1},
        {"shop.ru.evil.com", -1},
        {"shop.ru/opt", 2},
        {"http://shop.ru/opt/x/", 2},
        {"shop.ru/optics", 0},
        {"", -1},
        {"   ", -1},
    };
    for (const auto& [server, index] : cases) {
        SCOPED_TRACE(server);
        EXPECT_EQ(kv::FindSiteProfile(profiles, QString::fromUtf8(server)), index);
    }
    // A host that merely ends with the other one is a different site, whichever side the longer
    // name is on.
    EXPECT_EQ(kv::FindSiteProfile({"shop.ru"}, "myshop.ru"), -1);
    EXPECT_EQ(kv::FindSiteProfile({"myshop.ru"}, "shop.ru"), -1);
}

// Sends one new account per case and follows it through the result, the reply text, the stored row
// and the request itself. All accounts belong to the same client, and the profiles are stored anew
// before each send.
TEST_F(ClientRequestsDbTest, CustomerUpdates)
{
    // Both sites share one host and port, so the path alone decides which profile an account
    // belongs to.
    const QString site = server.url("/a/");
    const QString other = server.url("/b/");
    const QString host = QString("127.0.0.1:%1").arg(server.port());
    enum Profiles { NoText, Empty, OneSite, TwoSites, ForeignOnly };
    struct Case {
        const char* name;
        Profiles profiles;
        const char* account; // %1: host
        // Counts only when the account has no server of its own. The "path sites" case passes 0
        // and still reaches "/b/", the profile at index 1.
        int index;
        bool lock;
        const char* password;
        // An empty text is not the same as nullptr: it makes the server answer with status 500.
        const char* reply;   // nullptr: nothing sent
        const char* path;    // the script path reached
        // 1 when the site confirmed, 0 when it did not or no profile matched, -1 when no profiles
        // are stored at all.
        int result;
        // With nullptr the exact wording is left open and the reply only has to mention the status
        // 500.
        const char* replyText; // expected Reply; %1: the server
        const char* storedServer; // %1: host
        // The requested lock is stored after a confirmation only. A case that asks for a lock and
        // gets no confirmation keeps 0 here.
        int storedLock;
    };
    const Case cases[] = {
        {"no profile text", NoText, "http://%1/a/", 0, false, "", nullptr, nullptr, -1,
         "Ошибка: Не настроен профиль для обновления данных!", "http://%1/a/", 0},
        {"confirmed, account gets the profile address", OneSite, "%1/a", 0, true, "", "{\"error\":false}", "/a/", 1,
         "{\"error\":false}", "http://%1/a/", 1},
        {"empty account server takes the index", TwoSites, "", 1, false, "s3cr\"et", "ok \"error\":false", "/b/", 1,
         "ok \"error\":false", "http://%1/b/", 0},
        {"path sites: the second", TwoSites, "https://%1/b", 0, false, "", "{\"error\":false}", "/b/", 1,
         "{\"error\":false}", "http://%1/b/", 0},
        {"blank before false", OneSite, "http://%1/a/", 0, true, "", "{\"error\": false}", "/a/", 0,
         "{\"error\": false}", "http://%1/a/", 0},
        {"http error", OneSite, "http://%1/a/", 0, true, "", "", "/a/", 0, nullptr, "http://%1/a/", 0},
        {"no matching profile", ForeignOnly, "http://%1/a/", 0, false, "", nullptr, nullptr, 0,
         "Не найден профиль сайта для: %1", "http://%1/a/", 0},
        {"empty server, index outside", OneSite, "", 3, false, "", nullptr, nullptr, 0, "Не найден профиль сайта для: ",
         "", 0},
    };
    TClientDataClass client;
    client.CreateClient(conn.get(), "K-7", "ООО \"Ромашка\"", true);
    client.SetOrgState(0);
    client.SetDiscountType(1);
    client.SetDiscount(5);
    client.SetTown("Тверь");
    client.SetPricing("policy");
    client.GetStateList() = QStringList{"FSTATE", "FSTATE2"};
    client.SetModified(true);
    client.Save(conn.get());
    client.AddAddress(conn.get(), "ул. Мира, 1");
    client.AddContract(conn.get(), "Д-1", QDate(2026, 3, 15));

    // Counts the requests that should have reached the server so far. Cases that send nothing
    // leave it alone, so it is also the position of the next request.
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        switch (c.profiles) {
        case NoText: StoreProfiles({}); break;
        case Empty: StoreProfiles({}); break;
        case OneSite: StoreProfiles({site}, "2"); break;
        case TwoSites: StoreProfiles({site, other}, "2"); break;
        case ForeignOnly: StoreProfiles({"http://shop.example/a/"}); break;
        }
        // The placeholder is looked for first because arg() on a text without one only prints a
        // warning.
        const QString account = QString(c.account).contains("%1") ? QString(c.account).arg(host) : QString(c.account);
        const int wp = client.AddWorkPlace(conn.get(), account, "Иванов И.", "i@r.ru", "+7 1", "адрес");
        // The answer has to be queued before the send, which gets its result from it.
        if (c.reply)
            server.enqueue(QByteArray(c.reply).isEmpty() ? kvtest::ScriptedReply::Status(500, "Internal")
                                                          : kvtest::ScriptedReply::Ok(c.reply));
        QString reply;
        EXPECT_EQ(client.SendWorkPlace(conn.get(), wp, c.lock, reply, c.index, c.password), c.result);
        if (c.replyText) {
            const QString text = QString(c.replyText);
            EXPECT_EQ(reply.toStdString(), (text.contains("%1") ? text.arg(account) : text).toStdString());
        } else {
            EXPECT_TRUE(reply.contains("500")) << reply.toStdString();
        }
        const QString stored = QString(c.storedServer).contains("%1") ? QString(c.storedServer).arg(host)
                                                                      : QString(c.storedServer);
        // Read from the table, so this shows what was saved and not what the client object holds
        // in memory.
        EXPECT_EQ(Rows(QString("select fserver_name, flocked from tadm_workplace where fid=%1").arg(wp)),
                  (std::vector<QStringList>{{stored, QString::number(c.storedLock)}}));
        // For a refusal before sending, the proof is that the server's request count has not
        // moved.
        if (!c.reply) {
            EXPECT_EQ(server.requests().size(), sent);
            continue;
        }
        // Must be an assertion that stops the test, as the next line reads the request at that
        // position.
        ASSERT_TRUE(server.waitForRequests(sent + 1));
        const kvtest::RecordedRequest request = server.requests().at(sent++);
        EXPECT_EQ(request.target, QByteArray(c.path) + "index.php?route=update/catalog");
        const auto fields = FormFields(request.body);
        EXPECT_EQ(Names(fields), (QStringList{"pass", "task", "state", "search_key_field", "recordset", "jsondata"}));
        // The numbered password confirms that address and password came from the same profile.
        EXPECT_EQ(Field(fields, "pass"), QString(c.path) == "/b/" ? "pw-1" : "pw-0");
        EXPECT_EQ(Field(fields, "task"), "update_customers");
        EXPECT_EQ(Field(fields, "search_key_field"), "2");
        const nlohmann::json json = kv::ParseJSONText(Field(fields, "jsondata"));
        // Accounts of earlier cases are still on this client, yet only the one being sent goes
        // into the record set.
        ASSERT_EQ(json["RecordSet"].size(), 1u);
        const nlohmann::json& r = json["RecordSet"][0];
        EXPECT_EQ(kv::JSONGetString(r, "number"), "K-7");
        EXPECT_EQ(kv::JSONGetString(r, "orgstate"), "0");
        // For organisation state 0 the contact of the account is the name and the client's own
        // name goes to "company".
        EXPECT_EQ(kv::JSONGetString(r, "name"), "Иванов И.");
        EXPECT_EQ(kv::JSONGetString(r, "company"), "ООО \"Ромашка\"");
        // Discount type 1 with the value 5 is sent as a negative number.
        EXPECT_EQ(kv::JSONGetString(r, "discount_value"), "-5");
        EXPECT_EQ(kv::JSONGetString(r, "price_type"), "fprice");
        // The state list is joined with commas and put in lower case.
        EXPECT_EQ(kv::JSONGetString(r, "state_type"), "fstate,fstate2");
        EXPECT_EQ(kv::JSONGetString(r, "right_locked"), c.lock ? "1" : "0");
        // Without a new password the key is left out altogether, not sent empty. The case with a
        // quote in the password also shows that it survives the JSON escaping.
        EXPECT_EQ(r.contains("password"), QByteArray(c.password).size() > 0);
        if (r.contains("password")) {
            EXPECT_EQ(kv::JSONGetString(r, "password"), QString(c.password));
        }
        ASSERT_EQ(r["address_list"].size(), 1u);
        EXPECT_EQ(kv::JSONGetString(r["address_list"][0], "address"), "ул. Мира, 1");
        // 36 characters is the text form of a GUID with its hyphens and without braces.
        EXPECT_EQ(kv::JSONGetString(r["address_list"][0], "uid").size(), 36);
        ASSERT_EQ(r["contract_list"].size(), 1u);
        EXPECT_EQ(kv::JSONGetString(r["contract_list"][0], "date"), "15.03.2026");
        EXPECT_EQ(kv::JSONGetString(r["contract_list"][0], "price_type"), "fprice");
    }
}

// Varies the organisation state and the discount type, which decide how name, company and discount
// value are filled. Everything else stays at what a new client has.
TEST_F(ClientRequestsDbTest, RecordFieldsFollowTheKindAndDiscount)
{
    StoreProfiles({server.url("/")});
    // A default reply serves every case, so nothing has to be queued per send.
    server.setDefaultReply(kvtest::ScriptedReply::Ok("{\"error\":false}"));
    struct Case {
        const char* name;
        int orgState, discountType;
        double discount;
        const char* nameKey, *company, *discountValue;
    };
    // State 0 puts the contact in "name" and the client in "company"; states 1 and 2 put the
    // client in "name" and leave "company" empty. Type 1 turns 5 into "-5", type 2 keeps 7.5
    // positive, and type 0 sends "0" although 3 is set.
    const Case cases[] = {
        {"legal entity, discount", 0, 1, 5, "Контакт", "Клиент", "-5"},
        {"private person, mark-up", 1, 2, 7.5, "Клиент", "", "7.5"},
        {"sole proprietor, none", 2, 0, 3, "Клиент", "", "0"},
    };
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TClientDataClass client;
        client.CreateClient(conn.get(), QString(), "Клиент", true);
        client.SetOrgState(c.orgState);
        client.SetDiscountType(c.discountType);
        client.SetDiscount(c.discount);
        client.Save(conn.get());
        const int wp = client.AddWorkPlace(conn.get(), server.url("/"), "Контакт", "", "", "");
        QString reply;
        ASSERT_EQ(client.SendWorkPlace(conn.get(), wp, false, reply, 0, QString()), 1);
        ASSERT_TRUE(server.waitForRequests(sent + 1));
        const auto fields = FormFields(server.requests().at(sent++).body);
        // The record is copied out of the parsed document, which is a temporary and gone after
        // this line.
        const nlohmann::json r = kv::ParseJSONText(Field(fields, "jsondata"))["RecordSet"][0];
        EXPECT_EQ(kv::JSONGetString(r, "name"), c.nameKey);
        EXPECT_EQ(kv::JSONGetString(r, "company"), c.company);
        EXPECT_EQ(kv::JSONGetString(r, "discount_value"), c.discountValue);
        EXPECT_FALSE(r.contains("password"));
        EXPECT_EQ(r["contract_list"].size(), 0u);
    }
}

// Messages choose their site by the same rules as customer updates but send other form fields, and
// their JSON is a single object without a record set.
TEST_F(ClientRequestsDbTest, MessagesGoToEachAccountsOwnSite)
{
    const QString a = server.url("/a/"), b = server.url("/b/");
    StoreProfiles({a, b});
    // Replies are handed out in the order queued, so the first send is confirmed and the second
    // refused.
    server.enqueue(kvtest::ScriptedReply::Ok("{\"error\":false}"));
    server.enqueue(kvtest::ScriptedReply::Ok("{\"error\":true}"));
    TClientDataClass client;
    client.CreateClient(conn.get(), QString(), QString(), true);
    QString reply;
    EXPECT_EQ(client.SendMessage(conn.get(), b, "x@y.ru", "1", "Заказ", "Готов \"к выдаче\"", reply, 0), 1);
    // With no server given, index 0 decides, so this goes to "/a/" although the message before it
    // went to "/b/".
    EXPECT_EQ(client.SendMessage(conn.get(), QString(), "x@y.ru", "1", "Заказ", "Ещё", reply, 0), 0);
    EXPECT_EQ(reply, "{\"error\":true}");
    ASSERT_TRUE(server.waitForRequests(2));
    const auto first = server.requests().at(0);
    const auto second = server.requests().at(1);
    EXPECT_TRUE(first.target.startsWith("/b/"));
    EXPECT_TRUE(second.target.startsWith("/a/"));
    const auto fields = FormFields(first.body);
    EXPECT_EQ(Names(fields), (QStringList{"pass", "task", "extension_name", "method_name", "search_key_field",
                                          "recordset", "jsondata"}));
    EXPECT_EQ(Field(fields, "pass"), "pw-1");
    EXPECT_EQ(Field(fields, "method_name"), "customers_notify");
    const nlohmann::json r = kv::ParseJSONText(Field(fields, "jsondata"));
    EXPECT_EQ(kv::JSONGetString(r, "message"), "Готов \"к выдаче\"");
    EXPECT_EQ(kv::JSONGetString(r, "email"), "x@y.ru");

    // The refusal names the server as it was passed in, and reply no longer holds the previous
    // answer.
    EXPECT_EQ(client.SendMessage(conn.get(), "myshop.ru", "", "", "", "", reply, 0), 0);
    EXPECT_EQ(reply, "Не найден профиль сайта для: myshop.ru");
    StoreProfiles({});
    EXPECT_EQ(client.SendMessage(conn.get(), b, "", "", "", "", reply, 0), -1);
    EXPECT_EQ(reply, "Ошибка: Не настроен профиль для обновления данных!");
    // Still the two requests from above: neither refusal got as far as the network.
    EXPECT_EQ(server.requests().size(), 2);
}

} // namespace
