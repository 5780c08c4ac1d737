// The date period of journals: bounds computed for a fixed today, captions, SQL conditions,
// the stored JSON text and damaged stored texts; the period dialog on the offscreen platform.

#include "app/config/appfolders.h"
#include "app/clock.h"
#include "app/config/inifile.h"
#include "controls/ueditbtnex.h"
#include "documents/data/dateperiod.h"
#include "documents/journal/fformdateperiod.h"
#include "tests/support/tempdatafolder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QRadioButton>

namespace {

using kv::TDatePeriod;

// Each test starts with the config helpers pointed at a temporary folder and the clock held at
// noon on Wednesday 7 January 2026, so a month bound in these tests means January 2026 unless a
// test moves the day. Store and Stored reach the same config entry that a TDatePeriod named
// "grid1" loads from and saves to, which lets a test plant a text before construction or inspect
// it after Save.
class DatePeriodTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kv::InitAppHelpers(folder.programDir() + "/kovrel10");
        Today(QDate(2026, 1, 7));
    }
    void TearDown() override
    {
        // The held clock is global state and would leak into later tests if it were not reset
        // here. TearDown runs before the fixture's members are destroyed, so the helpers are
        // released while the folder object still exists.
        kv::FreeAppHelpers();
        kv::ResetClock();
    }
    // May be called again in the middle of a test to move the day; a period constructed afterwards
    // is computed for the new date.
    static void Today(const QDate& day) { kv::SetFixedNow(QDateTime(day, QTime(12, 0))); }
    static void Store(const QString& text) { kv::ConfigWriteString("tables/grid1/date_period", text); }
    static QString Stored() { return kv::ConfigReadString("tables/grid1/date_period", QString()); }

    kvtest::TempDataFolder folder{false};
};

TEST_F(DatePeriodTest, BoundsAreComputedForToday)
{
    struct Case {
        const char* name;
        QDate today;
        int mode;
        const char* begin;
        const char* end;
    };
    // Weeks run from Monday to Sunday. 1 January 2027 is a Friday, so its week begins four days
    // earlier, on 28.12.2026, and Sunday 11.01.2026 still belongs to the week begun on the 5th.
    // Modes without a computed bound give an empty text, not an error.
    const Case cases[] = {
        {"week from a Wednesday", {2026, 1, 7}, kv::pmWeek, "05.01.2026", "11.01.2026"},
        {"week across the year end", {2027, 1, 1}, kv::pmWeek, "28.12.2026", "03.01.2027"},
        {"week on a Sunday", {2026, 1, 11}, kv::pmWeek, "05.01.2026", "11.01.2026"},
        {"second quarter", {2026, 5, 15}, kv::pmQuarter, "01.04.2026", "30.06.2026"},
        {"last quarter on its last day", {2026, 12, 31}, kv::pmQuarter, "01.10.2026", "31.12.2026"},
        {"February of a leap year", {2028, 2, 10}, kv::pmMonth, "01.02.2028", "29.02.2028"},
        {"February otherwise", {2026, 2, 28}, kv::pmMonth, "01.02.2026", "28.02.2026"},
        {"year", {2026, 7, 1}, kv::pmYear, "01.01.2026", "31.12.2026"},
        {"unlimited", {2026, 7, 1}, kv::pmUnlimited, "", ""},
        {"fixed date is no computed bound", {2026, 7, 1}, kv::pmDate, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Today(c.today);
        EXPECT_EQ(kv::PeriodBeginDate(c.mode), c.begin);
        EXPECT_EQ(kv::PeriodEndDate(c.mode), c.end);
    }
}

TEST_F(DatePeriodTest, CaptionsAndConditions)
{
    struct Case {
        const char* name;
        int beginMode;
        const char* beginDate;
        int endMode;
        const char* endDate;
        const char* caption;
        const char* condition;
    };
    // An unlimited bound shows as < or > in the caption and drops its half of the condition; with
    // both unlimited the two texts are empty. Relative modes need no date text: with today at
    // 07.01.2026 a month ends on 31.01.2026. The texts are compared exactly, double spaces
    // included. In the last case the caption still shows the typed text, but the condition leaves
    // it out because it does not parse as a date.
    const Case cases[] = {
        {"no bounds", kv::pmUnlimited, "", kv::pmUnlimited, "", "", ""},
        {"open begin", kv::pmUnlimited, "", kv::pmMonth, "", "( <  - 31.01.2026)", "( (F <='31.01.2026'))"},
        {"open end", kv::pmWeek, "", kv::pmUnlimited, "", "(05.01.2026 -  > )", "( (F >='05.01.2026'))"},
        {"the year", kv::pmYear, "", kv::pmYear, "", "(01.01.2026 - 31.12.2026)",
         "( (F >='01.01.2026') and  (F <='31.12.2026'))"},
        {"fixed dates", kv::pmDate, "03.01.2026", kv::pmDate, "04.01.2026", "(03.01.2026 - 04.01.2026)",
         "( (F >='03.01.2026') and  (F <='04.01.2026'))"},
        {"a fixed bound that is no date filters nothing", kv::pmDate, "01.01.2026') or (1=1", kv::pmUnlimited, "",
         "(01.01.2026') or (1=1 -  > )", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDatePeriod period("grid1");
        // The mode goes first because switching to pmDate fills in today's date, which the case's
        // own date then replaces.
        period.SetBeginMode(c.beginMode);
        period.SetBeginDate(c.beginDate);
        period.SetEndMode(c.endMode);
        period.SetEndDate(c.endDate);
        EXPECT_EQ(period.GetCaption(), QString::fromUtf8(c.caption));
        EXPECT_EQ(period.GetSQLCondition("F"), QString::fromUtf8(c.condition));
    }
}

TEST_F(DatePeriodTest, ThePeriodIsStoredAsJsonAndReadBack)
{
    {
        // Each block builds a new object, so what it sees comes from the stored text and not from
        // memory. With nothing stored yet, both bounds are unlimited and the caption is empty.
        TDatePeriod period("grid1");
        EXPECT_EQ(period.GetCaption(), "");
        period.SetBeginMode(kv::pmDate);
        EXPECT_EQ(period.BeginDate(), "07.01.2026");
        period.SetBeginDate("05.01.2026");
        period.SetEndMode(kv::pmMonth);
        period.Save();
        EXPECT_FALSE(period.Modified());
    }
    // All values are written as strings, 10 being pmDate and 3 pmMonth. The month bound has no
    // date of its own, so the "ed" key is left out.
    EXPECT_EQ(Stored(), R"({"today":"0","bdt":"10","edt":"3","bd":"05.01.2026"})");
    {
        TDatePeriod period("grid1");
        EXPECT_EQ(period.BeginMode(), kv::pmDate);
        EXPECT_EQ(period.EndMode(), kv::pmMonth);
        EXPECT_EQ(period.GetCaption(), "(05.01.2026 - 31.01.2026)");
        // Ticking today overrides both bounds: the month end (3) becomes a fixed date (10), and
        // both dates become the current day.
        period.SetToday(true);
        period.Save();
    }
    EXPECT_EQ(Stored(), R"({"today":"1","bdt":"10","edt":"10","bd":"07.01.2026","ed":"07.01.2026"})");
    // Stored today follows the clock; unticking it is saved too.
    Today(QDate(2026, 1, 9));
    {
        TDatePeriod period("grid1");
        EXPECT_TRUE(period.Today());
        EXPECT_EQ(period.GetCaption(), "(09.01.2026 - 09.01.2026)");
        // After unticking, the bounds stay as fixed dates on the day last shown, 09.01.2026,
        // instead of going back to the month end chosen earlier.
        period.SetToday(false);
        EXPECT_TRUE(period.Modified());
        period.Save();
    }
    EXPECT_EQ(Stored(), R"({"today":"0","bdt":"10","edt":"10","bd":"09.01.2026","ed":"09.01.2026"})");
}

TEST_F(DatePeriodTest, DamagedStoredTextsGiveSoundBounds)
{
    struct Case {
        const char* name;
        const char* stored;
        int beginMode;
        int endMode;
        const char* caption;
    };
    // Each bound is repaired alone: "abc" makes the begin unlimited while the end keeps its month.
    // Mode 10 survives only with a real calendar date, so 31.02.2026 falls back to 0. Unlike a
    // text given through the setter, a stored text that is no date does not reach the caption
    // either.
    const Case cases[] = {
        {"mode not a number", R"({"today":"0","bdt":"abc","edt":"3"})", 0, 3, "( <  - 31.01.2026)"},
        {"unknown mode", R"({"today":"0","bdt":"7","edt":"-1"})", 0, 0, ""},
        {"fixed bound without a date", R"({"today":"0","bdt":"10","edt":"10","ed":"31.02.2026"})", 0, 0, ""},
        {"fixed bound with SQL in it", R"({"bdt":"10","bd":"01.01.2026') or (1=1"})", 0, 0, ""},
        {"numbers as JSON numbers", R"({"today":0,"bdt":1,"edt":1})", 1, 1, "(01.01.2026 - 31.12.2026)"},
        {"not JSON", "today=1", 0, 0, ""},
        {"a JSON array", "[1,2]", 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store(QString::fromUtf8(c.stored));
        TDatePeriod period("grid1");
        EXPECT_EQ(period.BeginMode(), c.beginMode);
        EXPECT_EQ(period.EndMode(), c.endMode);
        EXPECT_EQ(period.GetCaption(), QString::fromUtf8(c.caption));
        // Repairing a damaged text while loading does not count as an edit.
        EXPECT_FALSE(period.Modified());
    }
}

TEST_F(DatePeriodTest, TheDialogEditsAndSavesThePeriod)
{
    TDatePeriod period("grid1");
    {
        // The dialog works on the period through a pointer, so the period has to outlive it.
        kv::TfFormDatePeriod dialog(&period);
        EXPECT_EQ(dialog.windowTitle(), "Выбор периода");
        EXPECT_TRUE(dialog.EditBD1->isChecked());
        dialog.EditBD4->setChecked(true);
        // The date is entered before the fixed-date button is ticked and must survive the ticking:
        // 20.01.2026 is saved, not today's date.
        dialog.EditEndDate->SetDate(kv::DateToDays(QDate(2026, 1, 20)));
        dialog.EditEDD->setChecked(true);
        dialog.aOK->trigger();
        EXPECT_TRUE(dialog.Result());
    }
    EXPECT_EQ(period.GetCaption(), "(01.01.2026 - 20.01.2026)");
    EXPECT_EQ(Stored(), R"({"today":"0","bdt":"3","edt":"10","ed":"20.01.2026"})");
    {
        kv::TfFormDatePeriod dialog(&period);
        EXPECT_TRUE(dialog.EditBD4->isChecked());
        EXPECT_TRUE(dialog.EditEDD->isChecked());
        EXPECT_EQ(dialog.EditEndDate->Text(), "20.01.2026");
        dialog.show();
        // Saving an image does not create missing folders, so the path is made first. The picture
        // is only a by-product; no check depends on it.
        QDir().mkpath(KOVREL_BINARY_DIR "/screenshots");
        dialog.grab().save(KOVREL_BINARY_DIR "/screenshots/dateperiod.png");
        // Ticking today greys out the bounds and shows 07.01.2026, but only in the controls. After
        // Cancel both the period and the stored text must be as OK left them.
        dialog.EditToday->click();
        EXPECT_FALSE(dialog.EditBD1->isEnabled());
        EXPECT_FALSE(dialog.EditEndDate->isEnabled());
        EXPECT_TRUE(dialog.EditBDD->isChecked());
        EXPECT_EQ(dialog.EditBegDate->Text(), "07.01.2026");
        dialog.aCancel->trigger();
        EXPECT_FALSE(dialog.Result());
    }
    EXPECT_FALSE(period.Today());
    EXPECT_EQ(Stored(), R"({"today":"0","bdt":"3","edt":"10","ed":"20.01.2026"})");
}

} // namespace
