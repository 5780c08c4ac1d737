// A card's fields after the stored record is read again: a field the user left alone shows what
// is stored, a field the user changed keeps the user's value, and the value a save is compared
// with moves only to a stored value the window shows. The announcements of one save reach a card
// as one re-read, and only those of the records it shows.

#include "app/data/shownrecords.h"

#include <gtest/gtest.h>

#include <QTest>

namespace kv {
namespace {

TEST(MergeStored, EachFieldShowsStoredUnlessTheUserChangedIt)
{
    struct Case {
        const char* name;
        QVariant read, shown, stored;
        QVariant shownAfter, readAfter;
        TStoredFate fate;
    };
    const Case cases[] = {
        {"untouched, stored moved", "a", "a", "b", "b", "b", TStoredFate::Taken},
        {"untouched, stored same", 5, 5, 5, 5, 5, TStoredFate::Taken},
        {"typed, stored same as read", "a", "x", "a", "x", "a", TStoredFate::Kept},
        {"typed, stored moved elsewhere", "a", "x", "b", "x", "b", TStoredFate::KeptBesideStored},
        {"typed what another stored", "a", "b", "b", "b", "b", TStoredFate::Taken},
        {"unticked while another ticked nothing", true, false, true, false, true, TStoredFate::Kept},
        {"a number typed, another number stored", 1.5, 2.0, 3.25, 2.0, 3.25, TStoredFate::KeptBesideStored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TStoredMerge merge = MergeStored({c.read, "r"}, {c.shown, "r"}, {c.stored, "s"});
        ASSERT_EQ(merge.fates.size(), 2u);
        EXPECT_EQ(merge.shown[0], c.shownAfter);
        EXPECT_EQ(merge.read[0], c.readAfter);
        EXPECT_EQ(merge.fates[0], c.fate);
        // The field beside it, left alone, takes its stored value whatever the first one does.
        EXPECT_EQ(merge.shown[1], QVariant("s"));
        EXPECT_EQ(merge.fates[1], TStoredFate::Taken);
        EXPECT_EQ(merge.AnyBeside(), c.fate == TStoredFate::KeptBesideStored);
    }
}

TEST(ShownRecords, OneRereadForTheAnnouncementsOfOneSaveOfTheRecordsShown)
{
    QObject card;
    std::vector<std::vector<TRecordNews>> heard;
    TShownRecords* shown = ListenAsCard(&card, "tadm_clients", 7, [&](const std::vector<TRecordNews>& news) {
        heard.push_back(news);
    });
    shown->Show("TCLIENT_TO_GROUP", 7);

    AnnounceRecordChange("TADM_CLIENTS", 8, TRecordChange::Changed);      // another client
    AnnounceRecordChange("TPRODUCTS", 7, TRecordChange::Changed);         // another table
    AnnounceTableChange("TPRODUCTS");                                     // another table, wholesale
    AnnounceRecordChange("TADM_CLIENTS", 7, TRecordChange::Changed);
    AnnounceRecordChange("tclient_to_group", 7, TRecordChange::Changed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.empty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(heard.size(), 1u);
    ASSERT_EQ(heard[0].size(), 2u);
    EXPECT_FALSE(SaysDeleted(heard[0], "TADM_CLIENTS", 7));

    AnnounceRecordChange("TADM_CLIENTS", 7, TRecordChange::Deleted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() == 2; }));
    EXPECT_TRUE(SaysDeleted(heard[1], "tadm_clients", 7));
    EXPECT_FALSE(SaysDeleted(heard[1], "TADM_CLIENTS", 8));

    // The shown record's table written wholesale (a job's many records) may hold the record.
    AnnounceTableChange("tadm_clients");
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() == 3; }));
    EXPECT_EQ(heard[2].front().kind, TRecordChange::TableChanged);

    // A card that no longer shows the record hears nothing of it (a card still showing one,
    // announced after it, hears it after it would have).
    shown->Clear();
    bool probeHeard = false;
    ListenAsCard(&card, "TADM_CLIENTS", 9, [&](const std::vector<TRecordNews>&) { probeHeard = true; });
    AnnounceRecordChange("TADM_CLIENTS", 7, TRecordChange::Changed);
    AnnounceRecordChange("TADM_CLIENTS", 9, TRecordChange::Changed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return probeHeard; }));
    EXPECT_EQ(heard.size(), 3u);
}

} // namespace
} // namespace kv
