// Site profile keys, their defaults, flags and comma lists.

#include "plugins/api/uprofilexml.h"
#include "plugins/host/exchange/shoprequests.h"
#include "plugins/host/exchange/siteprofiles.h"

#include <gtest/gtest.h>

namespace {

TEST(SiteProfiles, DefaultsAndFlags)
{
    kv::TProfileXML profiles;
    profiles.LoadFromText(R"(<ProfilesList><ProfItem title="A" mode="1"><download-orders>yes</download-orders>)"
                          R"(<download-clients>1</download-clients><upload-record-count>x</upload-record-count>)"
                          R"(</ProfItem></ProfilesList>)");
    // The lookups below take no index, so the profile has to be picked before any of them runs.
    profiles.CurrentIndex = 0;
    struct Case {
        const char* key;
        QString value;
    };
    // None of these keys occurs in profile A, so each row checks what a lookup gives for an absent
    // key: a fixed default, the word None or an empty text.
    const Case values[] = {
        {"script-addr", "index.php?route=update/catalog"},
        {"http-addr", ""},
        {"attr-number", "FNUMBER"},
        {"attr-brand", "None"},
        {"attr-price", "FPRICE"},
        {"attr-price-level-5", "None"},
        {"attr-state", "FSTATE"},
        {"attr-state-level-1", "None"},
        {"seo-url-manufacturer", "manufacturer-[@FID]"},
        {"category-list", ""},
        {"images-upload", "1"},
    };
    for (const Case& c : values) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(kv::SiteProfileValue(profiles, c.key), c.value);
    }
    // A flag is set by "1" only; the kind does not matter to the download.
    EXPECT_FALSE(kv::SiteProfileFlag(profiles, "download-orders"));
    // Together with the check above this pins the rule: the stored text "yes" reads as false, "1"
    // as true.
    EXPECT_TRUE(kv::SiteProfileFlag(profiles, "download-clients"));
    // The key is absent from the XML, so the true comes from its default.
    EXPECT_TRUE(kv::SiteProfileFlag(profiles, "visible-all-products"));
    EXPECT_EQ(profiles.GetMode(), 1);
    // The stored "x" is not a number, so the result is 1000 instead of a failed conversion's 0.
    EXPECT_EQ(kv::SiteProfileNumber(profiles, "upload-record-count"), 1000);
    EXPECT_EQ(kv::SiteProfileNumber(profiles, "upload-delay"), 0);
}

// Each row is checked in both directions: writing the items must give exactly the text, and
// reading that text must give the same items back.
TEST(SiteProfiles, CommaListsKeepBlanksCommasAndQuotes)
{
    struct Case {
        const char* name;
        QStringList items;
        QString text;
    };
    // A blank, a comma or a quote puts the item in quotes, and an inner quote is doubled. An empty
    // item is written as a quoted empty text, which keeps it apart from an empty list, whose text
    // is empty.
    const Case cases[] = {
        {"plain ids and a partial mark", {"12", "30", "^7"}, "12,30,^7"},
        {"blank in a column name", {"MY COL=3", "FNAME=1"}, R"("MY COL=3",FNAME=1)"},
        {"comma and quote", {"a,b", "say \"hi\""}, R"("a,b","say ""hi""")"},
        {"empty item", {"", "x"}, R"("",x)"},
        {"nothing", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kv::WriteCommaList(c.items), c.text);
        EXPECT_EQ(kv::ReadCommaList(c.text), c.items);
    }
    const QStringList fields = kv::ReadCommaList(R"("MY COL=3",FNAME=1)");
    EXPECT_EQ(kv::CommaListValue(fields, "MY COL"), "3");
    EXPECT_EQ(kv::CommaListValue(fields, "FNAME"), "1");
    // FNAM is only the beginning of FNAME, so this fails if names are matched by prefix instead of
    // in full.
    EXPECT_EQ(kv::CommaListValue(fields, "FNAM"), "");
}

TEST(ShopRequests, ConfirmationIsOneQuotedId)
{
    // The id goes in as a number but must come out as a JSON string, in quotes.
    EXPECT_EQ(kv::ShopConfirmationText(1042), R"({"RecordSet":[{"id":"1042"}]})");
    EXPECT_EQ(kv::ShopConfirmationText(7), R"({"RecordSet":[{"id":"7"}]})");
}

} // namespace
