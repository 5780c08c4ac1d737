// Typed rows: reading, writing and display formats by value kind.

#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"
#include "tests/grid/gridfixture.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <stdexcept>

namespace {

// A row with a text, an integer, a floating and a date-time value.
struct RowFixture : ::testing::Test {
    // Built without a grid, so texts fall back on default formats. The tests address the values by
    // position: 0 is the text, 1 the integer, 2 the floating value.
    TVTGridDataClass row{nullptr};
    void SetUp() override
    {
        // The text reads as a number, so a getter that parsed it would give 12 where the tests
        // expect 0.
        row.AddString(QStringLiteral("12"));
        row.AddInteger(7);
        row.AddFloat(2.5);
    }
};

TEST_F(RowFixture, ReadingOutsideTheValuesGivesEmptyAndZero)
{
    EXPECT_EQ(row.ValueCount(), 3);
    EXPECT_EQ(row.GetAsString(5), QString());
    EXPECT_EQ(row.GetAsFloat(5), 0.0);
    EXPECT_EQ(row.GetAsInteger(5), 0);
    // Writes beyond either end of the values are dropped silently and do not count as a change.
    row.SetAsString(5, QStringLiteral("x"));
    row.SetAsString(-1, QStringLiteral("x"));
    EXPECT_FALSE(row.Modified);
}

TEST_F(RowFixture, NumbersAreReadOnlyFromTheirKinds)
{
    // A floating value is not rounded or cut to an integer: 2.5 reads as 0, not 2. The other
    // direction works, as the integer 7 reads as 7.0.
    EXPECT_EQ(row.GetAsInteger(2), 0);   // floating
    EXPECT_EQ(row.GetAsFloat(1), 7.0);   // integer
    EXPECT_EQ(row.GetAsFloat(0), 0.0);   // text "12"
    EXPECT_EQ(row.GetAsInteger(0), 0);
    // The string form keeps the value's own digits, while the display form applies the format with
    // two decimals.
    EXPECT_EQ(row.GetAsString(2), kvtest::DesktopNumber("2.5"));
    EXPECT_EQ(row.GetDisplayText(2), kvtest::DesktopNumber("2.50")); // no grid: the default format
}

TEST_F(RowFixture, SettingTextConvertsByKind)
{
    struct Case {
        const char* text;
        double expected;
    };
    // Comma and point both serve as the decimal sign. When both occur, the earlier one groups
    // thousands, so "1.234,5" is 1234.5. Spaces, the no-break one included, are dropped. Text that
    // is no number becomes 0 and still counts as a change.
    for (const Case& c : {Case{"1,5", 1.5}, Case{"1.5", 1.5}, Case{" 3 ", 3}, Case{"abc", 0}, Case{"1.234,5", 1234.5},
                          Case{"1 234,5", 1234.5}, Case{"1\u00A0234.5", 1234.5}}) {
        // Cleared for each case, otherwise the mark left by the first would satisfy all the later
        // checks.
        row.Modified = false;
        row.SetAsString(2, QString::fromUtf8(c.text));
        EXPECT_DOUBLE_EQ(row.GetAsFloat(2), c.expected) << c.text;
        EXPECT_TRUE(row.Modified) << c.text;
    }
    // Text that does not parse overwrites the 7 with 0; the old value is not kept.
    row.SetAsString(1, QStringLiteral("x1"));
    EXPECT_EQ(row.GetAsInteger(1), 0);
    row.SetAsString(1, QStringLiteral("-42"));
    EXPECT_EQ(row.GetAsString(1), QStringLiteral("-42"));
    // Text values may be rewritten repeatedly without disturbing their neighbours.
    row.SetAsString(0, QStringLiteral("длинный текст"));
    // A short text after a longer one must leave no remainder of it, and the integer stored next
    // to it must keep its -42.
    row.SetAsString(0, QStringLiteral("ok"));
    EXPECT_EQ(row.GetAsString(0), QStringLiteral("ok"));
    EXPECT_EQ(row.GetAsString(1), QStringLiteral("-42"));
}

TEST_F(RowFixture, TypedSettersTouchOnlyTheirKinds)
{
    row.SetAsInteger(0, 5); // text value
    EXPECT_FALSE(row.Modified);
    EXPECT_EQ(row.GetAsString(0), QStringLiteral("12"));
    // A setter of the wrong kind does nothing at all: 3.5 is neither cut to 3 nor stored, and the
    // row stays unmarked.
    row.SetAsFloat(1, 3.5); // integer value
    EXPECT_FALSE(row.Modified);
    row.SetAsInteger(1, 9);
    EXPECT_TRUE(row.Modified);
    EXPECT_EQ(row.GetAsInteger(1), 9);
}

TEST(GridRow, DateTimeShowsTheDateKindsPart)
{
    // 14.03.2021 10:30:00 as a day number.
    const double when = 44269 + 10.5 / 24;
    TVTGridDataClass row(nullptr);
    row.AddDateTime(when, vdkDateTime);
    row.AddDateTime(when, vdkDate);
    row.AddDateTime(when, vdkTime);
    // 7 is none of the three date kinds used above, and its text comes out empty.
    row.AddDateTime(when, 7);
    const QString both = row.GetAsString(0), date = row.GetAsString(1), time = row.GetAsString(2);
    EXPECT_TRUE(date.contains(QStringLiteral("2021"))) << date.toStdString();
    EXPECT_FALSE(date.contains(QStringLiteral("10:30")));
    EXPECT_TRUE(time.startsWith(QStringLiteral("10:30"))) << time.toStdString();
    EXPECT_FALSE(time.contains(QStringLiteral("2021")));
    EXPECT_TRUE(both.contains(date) && both.contains(time)) << both.toStdString();
    EXPECT_EQ(row.GetAsString(3), QString());
    // The kind governs only the text. A value shown as a bare date still holds its time of day.
    EXPECT_DOUBLE_EQ(row.GetAsFloat(1), when);

    // Written back as text in the same form, the value survives; a non-date raises.
    row.SetAsString(0, both);
    // The text carries whole seconds, so the value may come back off by a fraction of one; 1 /
    // 86400 of a day is one second.
    EXPECT_NEAR(row.GetAsFloat(0), when, 1.0 / 86400);
    // Unlike number values, where bad text becomes 0, a date-time value raises on text it cannot
    // read.
    EXPECT_THROW(row.SetAsString(0, QStringLiteral("not a date")), std::runtime_error);
}

TEST(GridRow, DatesUseTheFixedFormsWhateverTheLocale)
{
    // 13.12.2025 09:05:07 as a day number.
    const double when = 46004 + (9 * 3600 + 5 * 60 + 7) / 86400.0;
    // A default-constructed QLocale copies the current default. It is restored after the loop,
    // since the setting is global to the process and would carry over into other tests.
    const QLocale saved;
    for (const char* name : {"ru_RU", "en_US", "de_DE"}) {
        SCOPED_TRACE(name);
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        TVTGridDataClass row(nullptr);
        row.AddDateTime(when, vdkDate);
        row.AddDateTime(when, vdkTime);
        row.AddDateTime(when, vdkDateTime);
        EXPECT_EQ(row.GetAsString(0), QStringLiteral("13.12.2025"));
        EXPECT_EQ(row.GetAsString(1), QStringLiteral("09:05:07"));
        EXPECT_EQ(row.GetAsString(2), QStringLiteral("13.12.2025 09:05:07"));
        // A date without a time parses to the whole day number, with no fraction.
        EXPECT_DOUBLE_EQ(kvgrid::ParseDateTimeText(QStringLiteral("13.12.2025")), 46004);
        EXPECT_NEAR(kvgrid::ParseDateTimeText(QStringLiteral("13.12.2025 09:05:07")), when, 1.0 / 86400);
    }
    QLocale::setDefault(saved);
}

TEST(GridRow, FloatFormatsRoundAndGroup)
{
    struct Case {
        const char* format;
        double value;
        const char* text;
    };
    // "0" positions are always filled and "#" positions only when needed, so 2 gives "2.00" with
    // one format and "2" with the other. A negative value that rounds to zero loses its sign:
    // -0.001 becomes "0.00".
    for (const Case& c : {Case{"0.00", 2.5, "2.50"}, Case{"0.00", 3, "3.00"}, Case{"0.00", -0.001, "0.00"},
                          Case{"0.000", 1.0006, "1.001"}, Case{"0.##", 1.5, "1.5"}, Case{"0.##", 2, "2"},
                          Case{"#,##0.00", 1234567.891, "1,234,567.89"}, Case{"0", 2.6, "3"}}) {
        EXPECT_EQ(kvgrid::FormatFloat(QString::fromLatin1(c.format), c.value), kvtest::DesktopNumber(c.text))
            << c.format << " " << c.value;
    }
}

TEST(GridFieldDefs, NamesIgnoreLatinCaseOnlyAndIndexesAreChecked)
{
    TVTGrid grid;
    grid.AddFieldDef(QStringLiteral("FID"), ftInteger, 0, true);
    grid.AddFieldDef(QStringLiteral("Имя"), ftString, 0, false);
    // A name differing only in Latin case is accepted as a third field. Lookup returns the first
    // match, so "fid" still gives 0.
    grid.AddFieldDef(QStringLiteral("fid"), ftString, 0, false);
    EXPECT_EQ(grid.FieldCount(), 3);
    EXPECT_EQ(grid.FieldIndexByName(QStringLiteral("fid")), 0);
    EXPECT_EQ(grid.FieldIndexByName(QStringLiteral("Имя")), 1);
    // Cyrillic letters are compared exactly, so the upper-case spelling is not found.
    EXPECT_EQ(grid.FieldIndexByName(QStringLiteral("ИМЯ")), -1);
    EXPECT_EQ(grid.GetField(1).Index, 1);
    try {
        // Valid indexes here are 0 to 2, so 3 is the first one past the end. FAIL is reached only
        // if no exception comes.
        grid.GetField(3);
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Index of Bounds TVTGrid.GetField");
    }
    grid.ClearFieldDefs();
    EXPECT_EQ(grid.FieldIndexByName(QStringLiteral("fid")), -1);
}

TEST(GridFieldDefs, WritingByNameNeedsLoadedData)
{
    TVTGrid grid;
    grid.AddFieldDef(QStringLiteral("FNAME"), ftString, 0, false);
    TVTGridDataClass row(&grid);
    row.AddString(QStringLiteral("a"));
    // The name does match the field, yet nothing is written, because this grid has not loaded any
    // data.
    row.SetStringByName(QStringLiteral("fname"), QStringLiteral("b"));
    EXPECT_EQ(row.GetAsString(0), QStringLiteral("a"));
    EXPECT_FALSE(row.Modified);
}

} // namespace
