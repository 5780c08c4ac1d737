// Addresses as they appear in description src and href values.

#include "catalog/descr/parseurl.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseUrl, SplitsTheAddressesDescriptionsUse)
{
    struct Case {
        const char* name;
        QString url;
        QString scheme, user, password, host, port, directory, document, anchor;
        bool relative, mailto;
        std::vector<std::pair<QString, QString>> params;
    };
    const Case cases[] = {
        {"resource route", "index.php?route=resources&resource_id=logo.png", "http", "", "", "", "", "", "index.php",
         "", true, false, {{"route", "resources"}, {"resource_id", "logo.png"}}},
        {"user, password, comma host", "http://bob:s3cret@www,shop,ru/img/a.png?x=%41", "http", "bob", "s3cret",
         "www.shop.ru", "", "/img", "a.png", "", false, false, {{"x", "%41"}}},
        {"user without password", "ftp://bob@host.ru/a/b.png", "ftp", "bob", "", "host.ru", "", "/a", "b.png", "",
         false, false, {}},
        {"port and anchor", "https://h.ru:8080/p/q.html#top", "https", "", "", "h.ru", "8080", "/p", "q.html", "top",
         false, false, {}},
        {"up steps", "../../img/x.gif", "http", "", "", "", "", "img", "x.gif", "", true, false, {}},
        {"mailto", "MAILTO:shop@example.ru", "mailto", "", "", "", "", "", "", "", false, true, {}},
        {"quoted value and a name without value", "p.php?q=\"a b\"&a=1&b", "http", "", "", "", "", "", "p.php", "",
         true, false, {{"q", "a b"}, {"a", "1"}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto u = kv::ParseURL(k.url);
        EXPECT_EQ(u->Url, k.url);
        EXPECT_EQ(u->Scheme, k.scheme);
        EXPECT_EQ(u->User, k.user);
        EXPECT_EQ(u->Password, k.password);
        EXPECT_EQ(u->Host, k.host);
        EXPECT_EQ(u->Port, k.port);
        EXPECT_EQ(u->Directory, k.directory);
        EXPECT_EQ(u->Document, k.document);
        EXPECT_EQ(u->Anchor, k.anchor);
        EXPECT_EQ(u->Relative, k.relative);
        EXPECT_EQ(u->Mailto, k.mailto);
        ASSERT_EQ(u->Params.size(), k.params.size());
        for (size_t i = 0; i < k.params.size(); ++i) {
            EXPECT_EQ(u->Params[i].Name, k.params[i].first);
            EXPECT_EQ(u->Params[i].Value, k.params[i].second);
        }
    }
}

TEST(ParseUrl, DetailsOfTheParts)
{
    auto u = kv::ParseURL("index.php?route=resources&resource_id=logo.png");
    EXPECT_EQ(u->GetParam("ROUTE"), "resources");
    EXPECT_EQ(u->GetParam("missing"), "");

    u = kv::ParseURL("mailto:a@b.ru");
    EXPECT_EQ(u->MailAddress, "a@b.ru");
    EXPECT_TRUE(u->Host.isEmpty());
    EXPECT_TRUE(u->Path.isEmpty());

    u = kv::ParseURL("JavaScript:alert(1)");
    EXPECT_TRUE(u->Javascript);
    EXPECT_EQ(u->Scheme, "javascript");

    u = kv::ParseURL("file:///tmp/a@b/c.png");
    EXPECT_TRUE(u->File);
    EXPECT_EQ(u->Path, "/tmp/a@b/c.png");
    EXPECT_TRUE(u->User.isEmpty());

    u = kv::ParseURL("./a.png");
    EXPECT_EQ(u->Path, "a.png");
    EXPECT_EQ(u->Url, "./a.png");

    u = kv::ParseURL("http://host.ru/");
    EXPECT_TRUE(u->Root);
    EXPECT_EQ(kv::ParseURL("../../..")->UpSteps, 3);
}

} // namespace
