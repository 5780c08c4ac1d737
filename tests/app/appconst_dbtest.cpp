// The settings store over a real database: plain and enciphered rows, parse defaults, the
// long-text key and a write that fails.

#include "app/config/appconst.h"
#include "app/data/guardedupdate.h"
#include "app/data/recordchanges.h"
#include "app/start/schemaupgrade.h"
#include "tests/support/upgradeddb.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

namespace {

using kvtest::SqlExec;
using kvtest::SqlRows;

class AppConstStore : public ::testing::Test {
protected:
    // A second store on the same database, as the next start of the program would see it.
    kv::TAppConst Reloaded()
    {
        // The store gets a bare pointer to the fixture's connection and does not load by itself,
        // so a store built without Load shows only initial values and what was written through it.
        kv::TAppConst store(connection.get());
        store.Load();
        return store;
    }
    // Reads the raw row through the database path, past the store, so a test sees what is really
    // in the table: the value, the first 4000 characters of the long text and the enciphered flag,
    // in that order. A missing row gives an empty list, so check the size before indexing where
    // the row may be absent.
    QStringList Row(int key)
    {
        const auto rows = SqlRows(db.path(), QStringLiteral("select fvalue, substring(fvalueblob from 1 for 4000), fenc from tconst where fid = %1").arg(key));
        return rows.empty() ? QStringList() : rows.at(0);
    }

    // Declared before the connection, whose initializer needs the path. Members are destroyed in
    // reverse, so the connection is also gone before the database is.
    kvtest::UpgradedDatabase db;
    std::unique_ptr<kv::TNativeConnectionFirebird> connection = kvtest::ConnectTo(db.path());
};

struct KeyCase {
    int key;
    const char* stored;                        // text in the table
    // Turning each field into text lets strings, numbers and flags share one table and one
    // comparison.
    std::function<QString(const kv::TAppConst&)> field; // the cache field as text
    const char* expected;
};

QString B(bool v) { return v ? "true" : "false"; }
QString I(int v) { return QString::number(v); }

// A key appears more than once where its parsing has a fallback. Text that is no number gives 3
// for key 55, false for key 124, true for key 301 and 1 for key 987, while empty text gives true
// for key 3002 and 15 for key 3003. These can differ from the value kept when the row is missing:
// key 301 then stays false and key 987 stays 0.
const KeyCase kKeys[] = {
    {11, "Каталог 2027", [](const kv::TAppConst& c) { return c.CatalogTitle; }, "Каталог 2027"},
    {16, "ООО «Ромашка»", [](const kv::TAppConst& c) { return c.CompanyName; }, "ООО «Ромашка»"},
    {17, "Москва", [](const kv::TAppConst& c) { return c.CompanyAddress; }, "Москва"},
    {18, "+7 495", [](const kv::TAppConst& c) { return c.CompanyPhone; }, "+7 495"},
    {19, "fax", [](const kv::TAppConst& c) { return c.CompanyFax; }, "fax"},
    {20, "a@b.ru", [](const kv::TAppConst& c) { return c.CompanyEmail; }, "a@b.ru"},
    {21, "b.ru", [](const kv::TAppConst& c) { return c.CompanyWebSite; }, "b.ru"},
    {22, "k22", [](const kv::TAppConst& c) { return c.Const22; }, "k22"},
    {34, "k34", [](const kv::TAppConst& c) { return c.Const34; }, "k34"},
    {55, "7", [](const kv::TAppConst& c) { return I(c.ProductMaxImages); }, "7"},
    {55, "x", [](const kv::TAppConst& c) { return I(c.ProductMaxImages); }, "3"},
    {124, "1", [](const kv::TAppConst& c) { return B(c.RelatedProducts); }, "true"},
    {124, "abc", [](const kv::TAppConst& c) { return B(c.RelatedProducts); }, "false"},
    {129, "1", [](const kv::TAppConst& c) { return B(c.OptionProducts); }, "true"},
    {130, "Аксессуары~\"Похожие товары\"", [](const kv::TAppConst& c) { return c.RelatedModuleNames; },
     "Аксессуары~\"Похожие товары\""},
    {301, "abc", [](const kv::TAppConst& c) { return B(c.ShowProductsCount); }, "true"},
    {301, "2", [](const kv::TAppConst& c) { return B(c.ShowProductsCount); }, "false"},
    {301, "0", [](const kv::TAppConst& c) { return B(c.ShowProductsCount); }, "false"},
    {404, "1", [](const kv::TAppConst& c) { return B(c.PricingMode); }, "true"},
    {987, "z", [](const kv::TAppConst& c) { return I(c.RelatedModulesCount); }, "1"},
    {987, "4", [](const kv::TAppConst& c) { return I(c.RelatedModulesCount); }, "4"},
    {989, "1", [](const kv::TAppConst& c) { return B(c.SetProducts); }, "true"},
    {990, "FATT_STR_5", [](const kv::TAppConst& c) { return c.ProductTypeSignField; }, "FATT_STR_5"},
    {992, "1", [](const kv::TAppConst& c) { return B(c.ImageFileNameTranslit); }, "true"},
    {3001, "1", [](const kv::TAppConst& c) { return B(c.CurrencyAutoUpdate); }, "true"},
    {3002, "0", [](const kv::TAppConst& c) { return B(c.ExchangeEnabled); }, "false"},
    {3002, "", [](const kv::TAppConst& c) { return B(c.ExchangeEnabled); }, "true"},
    {3003, "30", [](const kv::TAppConst& c) { return I(c.ExchangeInterval); }, "30"},
    {3003, "", [](const kv::TAppConst& c) { return I(c.ExchangeInterval); }, "15"},
    {3004, "0", [](const kv::TAppConst& c) { return B(c.ExchangeNotifications); }, "false"},
    {3005, "12", [](const kv::TAppConst& c) { return I(c.DefaultPriceAttr); }, "12"},
    {3005, "4.5", [](const kv::TAppConst& c) { return I(c.DefaultPriceAttr); }, "4"},
};

// Every key read back the same from a plain row and from an enciphered write.
TEST_F(AppConstStore, KeysRoundTripPlainAndEnciphered)
{
    for (const KeyCase& k : kKeys) {
        SCOPED_TRACE(QStringLiteral("key %1 text '%2'").arg(k.key).arg(QString::fromUtf8(k.stored)).toStdString());
        const QString stored = QString::fromUtf8(k.stored);
        const QString expected = QString::fromUtf8(k.expected);

        // The row may be there already, at the latest when a key comes up again: the previous case
        // left its enciphered row behind.
        SqlExec(db.path(), QStringLiteral("delete from tconst where fid = %1").arg(k.key));
        // Quotes are doubled for the SQL literal, on a copy because replace works in place. The
        // text goes in with the last arg call, so a percent sign in it would not be taken for a
        // placeholder.
        SqlExec(db.path(), QStringLiteral("insert into tconst (fid, fvalue, fenc) values (%1, '%2', 0)")
                               .arg(k.key)
                               .arg(QString(stored).replace("'", "''")));
        EXPECT_EQ(k.field(Reloaded()), expected) << "plain row";

        // This store is never loaded, so the field checked next can have got its value only from
        // WriteValue itself.
        kv::TAppConst writer(connection.get());
        writer.WriteValue(k.key, stored, true);
        EXPECT_EQ(k.field(writer), expected) << "cache after the write";
        const QStringList row = Row(k.key);
        // Fatal on purpose, since the lines below index into the row.
        ASSERT_EQ(row.size(), 3);
        EXPECT_EQ(row[2], "1");
        // The clear-text check covers only non-empty texts; the empty ones are judged by reading
        // them back.
        if (!stored.isEmpty()) {
            EXPECT_NE(row[0], stored) << "stored in clear";
        }
        // ReadValue gives the text as written, not the parsed setting: for key 55 with "x" it
        // returns "x" while the field holds 3.
        EXPECT_EQ(writer.ReadValue(k.key), stored);
        EXPECT_EQ(k.field(Reloaded()), expected) << "enciphered row";
    }
}

TEST_F(AppConstStore, MissingRowsKeepTheInitialValues)
{
    // Row -100 stays because the schema version is read from it, as the check on SchemaVersion
    // below shows.
    SqlExec(db.path(), "delete from tconst where fid <> -100");
    kv::TAppConst store = Reloaded();
    // Built without a connection and never loaded. Its version of 0 shows that the other store's
    // version came from the database and is no initial value.
    const kv::TAppConst initial;
    EXPECT_EQ(store.ShowProductsCount, false);
    EXPECT_EQ(store.RelatedModulesCount, 0);
    EXPECT_EQ(store.ProductMaxImages, 3);
    EXPECT_EQ(store.ExchangeInterval, 15);
    EXPECT_EQ(store.ExchangeEnabled, true);
    EXPECT_EQ(store.ProductTypeSignField, "None");
    EXPECT_EQ(store.DefaultPriceAttr, 4);
    EXPECT_EQ(store.ProductViewportId, 7);
    EXPECT_EQ(store.ProductDetailTemplate, "[@FNAME]");
    EXPECT_EQ(store.SchemaVersion, kv::kLastUpgradeStep + 1);
    EXPECT_EQ(store.BaseCurrencyId, 0);
    EXPECT_EQ(store.BaseCurrencyShortName, "₽");
    EXPECT_EQ(initial.SchemaVersion, 0);
    // A missing row reads as empty text and does not throw.
    EXPECT_EQ(store.ReadValue(17), "");
}

TEST_F(AppConstStore, WriteBoolLeavesOneEncipheredRow)
{
    kv::TAppConst store(connection.get());
    store.WriteBool(124, true, true);
    // The second write meets an existing row and has to replace it; a plain insert would fail or
    // leave two rows for the key.
    store.WriteBool(124, true, true);
    EXPECT_TRUE(store.RelatedProducts);
    EXPECT_EQ(SqlRows(db.path(), "select count(*) from tconst where fid = 124").at(0).at(0), "1");
    EXPECT_EQ(Row(124).at(2), "1");
    // With the last argument false the number is stored readable: value "45", no long text, flag
    // 0.
    store.WriteInteger(3003, 45, false);
    EXPECT_EQ(Row(3003), QStringList({"45", "", "0"}));
    EXPECT_EQ(Reloaded().ExchangeInterval, 45);
}

TEST_F(AppConstStore, LongTextKeyLivesInTheBlob)
{
    QString profiles;
    // The text comes to more than 13000 characters. The failing-write test below shows that the
    // value column refuses even 5000, so this can be kept in the blob alone.
    for (int i = 0; i < 300; ++i)
        profiles += QStringLiteral("<profile n=\"%1\">Сайт магазина № %1</profile>\n").arg(i);
    kv::TAppConst store(connection.get());
    store.WriteBlob(kv::kcSiteProfiles, profiles, true);
    const QStringList row = Row(kv::kcSiteProfiles);
    EXPECT_EQ(row.at(0), "");
    EXPECT_EQ(row.at(2), "1");
    // Row returns just the first 4000 characters, so this looks at the start of the blob; the full
    // text is compared through ReadBlob.
    EXPECT_FALSE(row.at(1).contains("profile"));
    EXPECT_EQ(store.ReadBlob(kv::kcSiteProfiles), profiles);
    // ReadValue looks at the value column, which is empty for this key, and must not fail on the
    // enciphered flag that belongs to the blob.
    EXPECT_EQ(store.ReadValue(kv::kcSiteProfiles), "");
    // The next start reads past the long-text row (empty value, enciphered flag).
    EXPECT_EQ(Reloaded().SchemaVersion, kv::kLastUpgradeStep + 1);

    // A plain write over an enciphered one has to change text and flag together; a flag left at 1
    // would make the next read try to decipher readable text.
    store.WriteBlob(kv::kcSiteProfiles, QStringLiteral("plain"), false);
    EXPECT_EQ(Row(kv::kcSiteProfiles), QStringList({"", "plain", "0"}));
}

// The site profiles window writes the long text whole, compared with what it read: another
// program's list stored since is not written over, the very list it writes is no conflict, and
// a key without a row is made.
TEST_F(AppConstStore, ALongTextIsWrittenOnlyOverTheTextTheWindowRead)
{
    kv::TAppConst store(connection.get());
    // The shown record carries the text the window read and whether a row existed. Each
    // WriteShownBlob compares it with the table, so it must be kept from one save to the next.
    kv::TConstShown shown = store.ReadShownBlob(kv::kcSiteProfiles);
    EXPECT_FALSE(shown.Stored);
    store.WriteShownBlob(kv::kcSiteProfiles, shown, QStringLiteral("<ProfilesList>первый</ProfilesList>"),
                         QStringLiteral("Профили сайтов"));
    // The write also brings the shown record up to date, otherwise the window's own next save
    // would look like a conflict.
    EXPECT_TRUE(shown.Stored);
    EXPECT_EQ(store.ReadBlob(kv::kcSiteProfiles), "<ProfilesList>первый</ProfilesList>");
    EXPECT_EQ(Row(kv::kcSiteProfiles).at(2), "1") << "enciphered";

    // Another program stores its list; the window's next save is refused and nothing is written.
    const auto otherConnection = kvtest::ConnectTo(db.path());
    // A separate connection stands for the other program. It reads after the first save, so its
    // own write finds the text it expects and goes through.
    kv::TAppConst other(otherConnection.get());
    kv::TConstShown otherShown = other.ReadShownBlob(kv::kcSiteProfiles);
    other.WriteShownBlob(kv::kcSiteProfiles, otherShown, QStringLiteral("<ProfilesList>другой</ProfilesList>"),
                         QStringLiteral("Профили сайтов"));
    try {
        // Here the window's record still holds "первый" while the table holds "другой", so the
        // save must throw.
        store.WriteShownBlob(kv::kcSiteProfiles, shown, QStringLiteral("<ProfilesList>второй</ProfilesList>"),
                             QStringLiteral("Профили сайтов"));
        ADD_FAILURE() << "written over another program's list";
    } catch (const kv::EEditConflict& conflict) {
        // The caption passed to the write comes back in the exception, which lets the caller name
        // the setting that clashed.
        EXPECT_EQ(conflict.Captions, QStringList({QStringLiteral("Профили сайтов")}));
    }
    EXPECT_EQ(store.ReadBlob(kv::kcSiteProfiles), "<ProfilesList>другой</ProfilesList>");

    // The very list another program stored is no conflict.
    store.WriteShownBlob(kv::kcSiteProfiles, shown, QStringLiteral("<ProfilesList>другой</ProfilesList>"),
                         QStringLiteral("Профили сайтов"));
    // The accepted write replaces the older text in the window's record, so a following save is
    // compared with the list now stored.
    EXPECT_EQ(shown.Text, "<ProfilesList>другой</ProfilesList>");
}

// A settings page's write, and its refusals over another program's text or a row it deleted, are
// each announced as the setting's record, so that every window showing the setting reads it again.
TEST_F(AppConstStore, AWriteAndItsRefusalsAreAnnouncedAsTheSettingsRecord)
{
    using kv::TRecordChange;
    using Heard = std::vector<std::tuple<QString, qint64, TRecordChange>>;
    Heard heard;
    // The connection ends when this object dies. It is declared after the list the lambda refers
    // to, so it goes first, and no later announcement can reach a destroyed list.
    QObject context;
    QObject::connect(kv::TRecordChanges::Instance(), &kv::TRecordChanges::RecordChanged, &context,
                     [&heard](const QString& table, qint64 key, TRecordChange kind) { heard.emplace_back(table, key, kind); });
    const int key = 11; // the catalog's title
    kv::TAppConst store(connection.get());
    kv::TConstShown shown = store.ReadShown({key}).at(key);
    struct Case {
        const char* name;
        const char* otherProgram; // what another program does first, if anything
        TRecordChange kind;
    };
    // The order matters, because the cases share one row and one shown record. The plain write
    // comes first, then a foreign change to the row, and the deletion last, since after it there
    // is no row left to change.
    const Case cases[] = {
        {"written", nullptr, TRecordChange::Changed},
        {"changed by another", "update tconst set fvalue = 'Чужой', fenc = 0 where fid = 11",
         TRecordChange::RefusedChangedByOther},
        {"deleted by another", "delete from tconst where fid = 11", TRecordChange::Deleted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherProgram)
            SqlExec(db.path(), QString::fromUtf8(c.otherProgram));
        QCoreApplication::processEvents(); // what earlier writes announced is heard first
        heard.clear();
        // The two refusals throw and the first case does not. The exception is swallowed because
        // the announcement is what is judged here.
        try {
            store.WriteShown(key, shown, QStringLiteral("Каталог %1").arg(QString::fromUtf8(c.name)),
                             QStringLiteral("Заголовок каталога"));
        } catch (const kv::EDatabaseError&) {
        }
        // Announcements may wait in the event queue, so the queue is run before the list is
        // compared.
        QCoreApplication::processEvents();
        // Comparing the whole list also demands exactly one announcement, so a refusal that was
        // announced as a change too would fail.
        EXPECT_EQ(heard, (Heard{{QStringLiteral("TCONST"), key, c.kind}}));
    }
}

// A write the database refuses leaves the previous value, in the table and in the cache.
// A row of a key the store does not know, even one that cannot be deciphered, is ignored.
TEST_F(AppConstStore, UnknownKeysDoNotStopTheLoad)
{
    // The flag says enciphered but the text is not valid Base64, so any attempt to decipher it
    // would raise and stop the load.
    SqlExec(db.path(), "insert into tconst (fid, fvalue, fenc) values (555, 'not a cipher text', 1)");
    SqlExec(db.path(), "insert into tconst (fid, fvalue, fenc) values (3003, '20', 0)");
    // The initial interval is 15, so 20 proves that the load got to the known row in spite of the
    // bad one.
    EXPECT_EQ(Reloaded().ExchangeInterval, 20);
}

TEST_F(AppConstStore, FailingWriteKeepsThePreviousValue)
{
    kv::TAppConst store(connection.get());
    // The first write is enciphered and the failing one is not, so the flag must survive along
    // with the text; a row left with flag 0 would read back as cipher text.
    store.WriteValue(11, QStringLiteral("Старый каталог"), true);
    // 5000 characters are more than the value column takes, so the database itself refuses the
    // write.
    EXPECT_ANY_THROW(store.WriteValue(11, QString(5000, QLatin1Char('x')), false));
    // Checked in three places: the cache, the row read through the same connection, which must
    // still work after the failure, and a freshly loaded store.
    EXPECT_EQ(store.CatalogTitle, "Старый каталог");
    EXPECT_EQ(store.ReadValue(11), "Старый каталог");
    EXPECT_EQ(Reloaded().CatalogTitle, "Старый каталог");
}

TEST_F(AppConstStore, FirstStartConversionSetsVersion800InClear)
{
    // Static, so that the lambda can count without capturing anything.
    static int conversions = 0;
    kv::SetLegacyConversion([](kv::TNativeConnection*) { ++conversions; });
    // This marker in row -100, in place of a version number, is what makes the store ask for the
    // conversion.
    SqlExec(db.path(), "update tconst set fvalue = 'prepared_for_v8', fenc = 0 where fid = -100");
    kv::TAppConst store(connection.get());
    ASSERT_TRUE(store.NeedsFirstStartConversion());
    store.RunFirstStartConversion();
    // The hook is set through a free function and outlasts the store, so it is cleared before
    // another test could run into it.
    kv::SetLegacyConversion(nullptr);
    EXPECT_EQ(conversions, 1);
    // The marker has given way to 800, stored readable with flag 0, and so the store no longer
    // asks for the conversion.
    EXPECT_EQ(Row(-100), QStringList({"800", "", "0"}));
    EXPECT_FALSE(store.NeedsFirstStartConversion());
}

} // namespace
