/*
 * Checks what listeners on the shared change notifier hear after a job's gathered writes are
 * announced. Each case fills a fresh TJobWrites through its own function; Announced connects a
 * listener, announces, and returns the signals as a set of table, key and kind. The set is then
 * compared with the expected one, so the order of signals does not matter.
 */
#include "app/data/recordchanges.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <tuple>

namespace {

using Heard = std::set<std::tuple<QString, qint64, kv::TRecordChange>>;

// What the program's listeners hear once a job announces what `write` gathered.
Heard Announced(const std::function<void(kv::TJobWrites&)>& write)
{
    Heard heard;
    QObject context;
    // Declared after the set the lambda fills, so it is destroyed first and the connection ends
    // before that set goes; the notifier outlives this call.
    QObject::connect(kv::TRecordChanges::Instance(), &kv::TRecordChanges::RecordChanged, &context,
                     [&heard](const QString& table, qint64 key, kv::TRecordChange kind) {
                         heard.insert({table, key, kind});
                     });
    kv::TJobWrites writes;
    write(writes);
    writes.Announce();
    // Lets signals that were queued arrive before the set is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(writes.Empty()) << "announced once";
    return heard;
}

TEST(JobWrites, AnnouncesFewRecordsOneByOneAndManyOrNewOnesAsTheTable)
{
    using kv::TRecordChange;
    struct Case {
        const char* name;
        std::function<void(kv::TJobWrites&)> write;
        Heard heard;
    };
    const Case cases[] = {
        {"few changed",
         [](kv::TJobWrites& w) {
             // The lower-case name is expected back as TPRODUCTS, and key 101 given twice counts
             // as one record.
             w.Changed("tproducts", 101);
             w.Changed("TPRODUCTS", 102);
             w.Changed("TPRODUCTS", 101);
         },
         {{"TPRODUCTS", 101, TRecordChange::Changed}, {"TPRODUCTS", 102, TRecordChange::Changed}}},
        {"changed, then deleted",
         [](kv::TJobWrites& w) {
             w.Changed("TPRODUCTS", 101);
             w.Deleted("TPRODUCTS", 101);
             // A change recorded after a delete does not bring the record back: only Deleted is
             // heard for 101.
             w.Changed("TPRODUCTS", 101);
         },
         {{"TPRODUCTS", 101, TRecordChange::Deleted}}},
        {"as many as few",
         [](kv::TJobWrites& w) {
             for (int key = 1; key <= kv::TJobWrites::kFewRecords; ++key)
                 w.Changed("TPRODUCTS", key);
         },
         [] {
             Heard h;
             for (int key = 1; key <= kv::TJobWrites::kFewRecords; ++key)
                 h.insert({"TPRODUCTS", key, TRecordChange::Changed});
             return h;
         }()},
        {"one more than few",
         [](kv::TJobWrites& w) {
             // One key past kFewRecords replaces the single records with one TableChanged signal,
             // whose key is 0.
             for (int key = 1; key <= kv::TJobWrites::kFewRecords + 1; ++key)
                 w.Changed("TPRODUCTS", key);
         },
         {{"TPRODUCTS", 0, TRecordChange::TableChanged}}},
        {"one added among changed, each table apart",
         [](kv::TJobWrites& w) {
             w.Changed("TPRODUCTS", 101);
             // Added takes no key, so the whole table is announced and 101 is no longer named.
             // TDIRECTORIES keeps its own single record.
             w.Added("TPRODUCTS");
             w.Changed("TDIRECTORIES", 7);
         },
         {{"TPRODUCTS", 0, TRecordChange::TableChanged}, {"TDIRECTORIES", 7, TRecordChange::Changed}}},
        {"rolled back",
         [](kv::TJobWrites& w) {
             w.Changed("TPRODUCTS", 101);
             w.Added("TMANUFACTURER");
             w.Forget();
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Announced(c.write), c.heard);
    }
}

} // namespace
