// The fixed text forms are data formats: every case here is checked three times, under the C
// locale, under a comma-decimal locale (process and Qt default), and from a worker thread.

#include "app/clock.h"
#include "app/routines.h"
#include "app/shownnumbers.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>

#include <clocale>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>

using namespace kv;

namespace {

// Seventeen significant digits tell any two doubles apart, so 0.1 + 0.2 shows as
// 0.30000000000000004 in a message and not as 0.3. QString::number ignores the locale, so messages
// read the same in every run.
QString Show(double v)
{
    return QString::number(v, 'g', 17);
}

// Gathers failures as text instead of asserting on the spot, so the same checks can run in worker
// threads and the test's own thread reports them afterwards. A failed check does not stop those
// after it.
struct Failures {
    QStringList items;
    void Expect(bool ok, const QString& what)
    {
        if (!ok)
            items << what;
    }
    void Equal(const QString& got, const QString& want, const QString& what)
    {
        Expect(got == want, what + QStringLiteral(": got «%1», want «%2»").arg(got, want));
    }
    // Only EConvertError counts as the expected refusal. Any other exception passes through to the
    // caller and is not recorded as a failure here.
    template <typename F>
    void Throws(F&& f, const QString& what)
    {
        try {
            f();
            items << what + QStringLiteral(": no EConvertError");
        } catch (const EConvertError&) {
        }
    }
};

void CheckNumbers(Failures& f)
{
    // The text holds at most 15 significant digits, which is why 0.1 + 0.2 gives 0.3 and 2/3 ends
    // in 7. The exponent form starts at 1E15 upwards and at 1E-6 downwards: 0.00001 is still
    // written out in full, and so is the 15-digit 123456789012345.
    const struct {
        double value;
        const char* text;
    } toText[] = {
        {1234.5, "1234.5"},
        {0.1, "0.1"},
        {0, "0"},
        {-2.5, "-2.5"},
        {100, "100"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {-1.5e20, "-1.5E20"},
        {0.00001, "0.00001"},
        {0.000012, "0.000012"},
        {1e-6, "1E-6"},
        {1.5e-7, "1.5E-7"},
        {std::numeric_limits<double>::quiet_NaN(), "Nan"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
    };
    // Both writers must give the same text for each value, so a change to one has to be made to
    // the other.
    for (const auto& c : toText) {
        f.Equal(FloatToStrPoint(c.value), QString::fromUtf8(c.text), "FloatToStrPoint " + Show(c.value));
        f.Equal(FloatToPointText(c.value), QString::fromUtf8(c.text), "FloatToPointText " + Show(c.value));
    }

    // Either mark may be the decimal one, but only once, and blanks count only around the number:
    // "1.234,5" and "1 000" are refused, not read as grouped. Digits of other scripts, hex and
    // values beyond a double's range are refused too.
    const struct {
        const char* text;
        bool ok;
        double value;
    } fromText[] = {
        {" 12,5 ", true, 12.5},
        {"12.5", true, 12.5},
        {"\t-3.25\r\n", true, -3.25},
        {"+7", true, 7},
        {"1e3", true, 1000},
        {"1,5E2", true, 150},
        {",5", true, 0.5},
        {"5.", true, 5},
        {"1.234,5", false, 0},
        {"12,5,1", false, 0},
        {"1 000", false, 0},
        {"", false, 0},
        {"abc", false, 0},
        {".", false, 0},
        {"1e", false, 0},
        {"0x10", false, 0},
        {"1e999", false, 0},
        {"١٢", false, 0},
    };
    for (const auto& c : fromText) {
        const QString text = QString::fromUtf8(c.text);
        // Starts at a value no case expects, so a refusal that left the variable untouched would
        // show: refused text must set it to 0.
        double value = 99;
        const bool ok = TryStrToFloatAnySep(text, value);
        f.Expect(ok == c.ok && value == c.value,
                 QStringLiteral("TryStrToFloatAnySep «%1» gave %2 %3").arg(text).arg(ok).arg(Show(value)));
        // The two readers without a success flag give 0 for refused text, the same value the table
        // holds for those rows.
        f.Expect(StrToFloatAnySep(text) == c.value, "StrToFloatAnySep " + text);
        f.Expect(PointTextToFloat(text) == c.value, "PointTextToFloat " + text);
    }
    // Whatever the point form writes, the reader takes back.
    for (double v : {1234.5, -0.001, 6.02214076e23, 1.0 / 7})
        f.Expect(std::fabs(StrToFloatAnySep(FloatToStrPoint(v)) - v) <= std::fabs(v) * 1e-14,
                 "round trip " + Show(v));
}

void CheckDates(Failures& f)
{
    // A date is a count of days with the time as its fraction: 5 March 2021 is 44260, and 44260.75
    // is 18:00 on that day.
    const TDateTime march5 = DateToDays(QDate(2021, 3, 5));
    f.Equal(DateToStrDotted(march5), "05.03.2021", "DateToStrDotted");
    f.Equal(DateToStrDotted(march5 + 0.99), "05.03.2021", "DateToStrDotted drops the time");
    f.Expect(DateToDays(QDate(1899, 12, 30)) == 0 && DateToDays(QDate(2000, 1, 1)) == 36526,
             "day numbers count from 30.12.1899");

    // Two-digit years are resolved against the clock, which the fixture holds at 2026: 75 becomes
    // 2075, 49 years ahead, while 80 becomes 1980. With the real clock these rows would start to
    // fail as years pass.
    const struct {
        const char* text;
        QDate date;
    } dates[] = {
        {"5.3.2021", QDate(2021, 3, 5)},
        {"05.03.2021", QDate(2021, 3, 5)},
        {" 29.02.2024 ", QDate(2024, 2, 29)},
        {"1.1.21", QDate(2021, 1, 1)},
        {"1.1.80", QDate(1980, 1, 1)},
        {"1.1.75", QDate(2075, 1, 1)},
    };
    for (const auto& c : dates) {
        // An unexpected refusal is recorded with its text, so the remaining dates are still
        // checked.
        try {
            f.Expect(StrToDateDotted(QString::fromUtf8(c.text)) == DateToDays(c.date),
                     QStringLiteral("StrToDateDotted %1").arg(c.text));
        } catch (const EConvertError& e) {
            f.items << QStringLiteral("StrToDateDotted %1 raised %2").arg(c.text, e.what());
        }
    }
    // Refused are a day the month does not have, other separators, a missing or a fourth part,
    // letters, a three-digit day, a five-digit year and a time after the date.
    for (const char* bad : {"31.02.2021", "5-3-2021", "", "05.03", "05.03.2021.1", "a.b.c",
                            "123.1.2021", "1.1.20211", "05.03.2021 10:00"})
        f.Throws([&] { StrToDateDotted(QString::fromUtf8(bad)); },
                 QStringLiteral("StrToDateDotted «%1»").arg(bad));

    f.Equal(TimeToStrHMS(0.5), "12:00:00", "TimeToStrHMS noon");
    // 3661 seconds are one hour, one minute and one second; the whole days in front must not
    // affect the time.
    f.Equal(TimeToStrHMS(36526 + 3661.0 / 86400), "01:01:01", "TimeToStrHMS");
    // Before day zero the whole part still counts days and the fraction's size is the time: -1.25
    // is one day back, 29.12.1899, at 0.25 of a day, 06:00. Rounding down instead would give
    // 28.12.1899 at 18:00.
    f.Equal(TimeToStrHMS(-1.25), "06:00:00", "TimeToStrHMS before day zero");
    f.Equal(DateToStrDotted(-1.25), "29.12.1899", "DateToStrDotted before day zero");
    f.Expect(DateTimeToDays(QDateTime(QDate(1899, 12, 29), QTime(6, 0))) == -1.25,
             "DateTimeToDays before day zero");
    // Exact comparison works because .75 has an exact binary form.
    f.Expect(DateTimeToDays(DaysToDateTime(44260.75)) == 44260.75, "DaysToDateTime round trip");
    // Neither NaN nor 1e300 stands for a calendar day, so both must raise an error and not give
    // some text.
    f.Throws([] { DateToStrDotted(std::numeric_limits<double>::quiet_NaN()); }, "NaN date");
    f.Throws([] { DateToStrDotted(1e300); }, "date out of range");

    f.Equal(BoolToStr01(true), "1", "BoolToStr01 true");
    f.Equal(BoolToStr01(false), "0", "BoolToStr01 false");
    // The match is exact: a leading blank or the word true gives false, and nothing is raised for
    // unknown text.
    f.Expect(StrToBool01("1") && !StrToBool01("0") && !StrToBool01(" 1") && !StrToBool01("true") &&
                 !StrToBool01(""),
             "StrToBool01 is true for \"1\" only");
}

void CheckColoursAndGuids(Failures& f)
{
    // The number keeps red in its lowest byte while the text puts red first, so the bytes are
    // swapped: 255 is #FF0000, and 0x563412 is #123456.
    const struct {
        std::int32_t color;
        const char* text;
    } colours[] = {{255, "#FF0000"}, {0x563412, "#123456"}, {0, "#000000"}, {0xFFFFFF, "#FFFFFF"}};
    for (const auto& c : colours) {
        f.Equal(ColorToHtmlText(c.color), QString::fromUtf8(c.text), "ColorToHtmlText");
        f.Expect(HtmlTextToColor(QString::fromUtf8(c.text)) == c.color,
                 QStringLiteral("HtmlTextToColor %1").arg(c.text));
    }
    // The reader takes the digits in pairs: #12345 leaves a lone 5 for blue, giving 0x053412, and
    // a seventh digit is ignored. Text without the leading # or with nothing after it gives white,
    // 0xFFFFFF, not an error.
    const struct {
        const char* text;
        std::int32_t color;
    } parsed[] = {{"#ff00ff", 0xFF00FF}, {"#12345", 0x053412}, {"#1234567", 0x563412},
                  {"red", 0xFFFFFF},    {"", 0xFFFFFF},       {"#", 0xFFFFFF}};
    for (const auto& c : parsed)
        f.Expect(HtmlTextToColor(QString::fromUtf8(c.text)) == c.color,
                 QStringLiteral("HtmlTextToColor «%1»").arg(c.text));
    // These do start with # but cannot be read: #1234 has no digit left for blue, and the others
    // hold a character that is no hex digit.
    for (const char* bad : {"#1234", "#GG0000", "#12 456", "#12345Ж"})
        f.Throws([&] { HtmlTextToColor(QString::fromUtf8(bad)); },
                 QStringLiteral("HtmlTextToColor «%1»").arg(bad));

    f.Equal(GuidToText(QUuid(QStringLiteral("{01234567-89ab-cdef-0123-456789abcdef}"))),
            "01234567-89AB-CDEF-0123-456789ABCDEF", "GuidToText");
    // A null id is written as zeros, not as empty text.
    f.Equal(GuidToText(QUuid()), "00000000-0000-0000-0000-000000000000", "GuidToText null");
}

void CheckFileNamesAndLists(Failures& f)
{
    // Blanks, plus signs and unknown characters become a dash, while the dot, the characters
    // barred from file names, ё and the hard and soft signs vanish. So «Щука ёж.jpg» gives SH, y,
    // k, a, a dash, then zh and jpg. The emoji takes two UTF-16 units but gives only one dash.
    const struct {
        const char* text;
        const char* latin;
    } translit[] = {
        {"Щука ёж.jpg", "SHyka-zhjpg"},
        {"Юла 2", "YUla-2"},
        {"абвгдежзийклмнопрстуфхцчшщъыьэюяё", "abvgdezhziiklmnoprstyfhtschshshieyuya"},
        {"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯЁ", "ABVGDEZHZIIKLMNOPRSTYFHTSCHSHSHIEYUYA"},
        {"a|b\\c?d>e<f:g/h.i*j\"k", "abcdefghijk"},
        {"Az_09-", "Az_09-"},
        {"x+y", "x-y"},
        {"😀é", "--"},
        {"", ""},
    };
    for (const auto& c : translit)
        f.Equal(TranslitToLatin(QString::fromUtf8(c.text)), QString::fromUtf8(c.latin),
                QStringLiteral("TranslitToLatin %1").arg(c.text));

    f.Equal(ReplaceFileNameChars("a/b:c", u'-'), "a-b-c", "ReplaceFileNameChars");
    // Nine barred characters in, nine underscores out: each is replaced by itself and runs are not
    // merged.
    f.Equal(ReplaceFileNameChars("\"*/:<>?\\|", u'_'), "_________", "ReplaceFileNameChars all nine");
    f.Equal(ReplaceFileNameChars("Прайс (1).xls", u'_'), "Прайс (1).xls", "ReplaceFileNameChars keeps others");

    // What a cut tells: never «сохранено» (a pasted field is cut long before saving), and the
    // dropped end only, its start when long, so the message box holds the whole text.
    f.Equal(CutValueText("Код", "абвгдеж", 5), "Код длиннее 5 знаков, лишнее отброшено: «еж»", "CutValueText");
    // The value is 600 characters with a limit of 500, so the 100 dropped ones are all щ; the
    // message shows the first 30 of them and an ellipsis, and no ш that was kept.
    f.Equal(CutValueText("Наименование", QString(500, u'ш') + QString(100, u'щ'), 500),
            "Наименование длиннее 500 знаков, лишнее отброшено: «" + QString(30, u'щ') + "…»", "CutValueText long");

    // The padded text is one character longer than the width given: "123" with width 8 gets six
    // zeros, nine characters in all, and empty text with width 3 becomes four zeros. Text already
    // longer than the width is left as it is.
    const struct {
        const char* text;
        int width;
        const char* padded;
    } pads[] = {{"123", 8, "000000123"}, {"12345678", 8, "012345678"}, {"123456789", 8, "123456789"},
                {"7", 4, "00007"},       {"", 3, "0000"}};
    for (const auto& c : pads)
        f.Equal(PadLeftZeros(c.text, c.width), c.padded, QStringLiteral("PadLeftZeros %1").arg(c.text));

    // Outside quotes a blank separates items as well as the delimiter, yet blanks next to a
    // delimiter add no empty item. Inside quotes blanks are kept and a doubled quote stands for
    // one; a quote never closed runs to the end. A delimiter at either end gives an empty item,
    // but empty text gives no items at all.
    const struct {
        char delimiter;
        const char* text;
        QStringList items;
    } splits[] = {
        {';', "a;b;c", {"a", "b", "c"}},
        {';', "a b;c", {"a", "b", "c"}},
        {';', " a ; b ", {"a", "b"}},
        {';', "\"a b\";c", {"a b", "c"}},
        {';', "\"say \"\"hi\"\"\";x", {"say \"hi\"", "x"}},
        {';', "a;;b", {"a", "", "b"}},
        {';', "a;", {"a", ""}},
        {';', ";a", {"", "a"}},
        {';', "\"open", {"open"}},
        {';', "", {}},
        {',', "1, 2,3", {"1", "2", "3"}},
    };
    for (const auto& c : splits) {
        // The list starts with an old item to prove that splitting replaces the contents and does
        // not append.
        QStringList list{"stale"};
        SplitToStrings(QChar(c.delimiter), QString::fromUtf8(c.text), list);
        f.Expect(list == c.items, QStringLiteral("SplitToStrings «%1» gave [%2]")
                                      .arg(c.text, list.join(QStringLiteral("|"))));
    }

    // The text mixes both kinds of line end and closes with one, which must not add an empty
    // entry. Lookups ignore case, for Cyrillic letters too.
    const TStringHashList hash = TextToHashList(QStringLiteral("Alpha\r\nbeta\nГамма\n"));
    f.Expect(hash.Count() == 3 && hash.Contains("ALPHA") && hash.Contains("Beta") &&
                 hash.Contains("гамма") && !hash.Contains("delta") && !hash.Contains(""),
             "TextToHashList");

    // The name depends on the machine, so only its form can be checked: not empty and without
    // blanks around it.
    const QString user = GetWindowsUserName();
    f.Expect(!user.isEmpty() && user == user.trimmed(), "GetWindowsUserName");
}

// One complete run of the checks on its own Failures object; the only thing it hands out is the
// returned list, so several threads can call it at once.
QStringList RoutineFailures()
{
    Failures f;
    CheckNumbers(f);
    CheckDates(f);
    CheckColoursAndGuids(f);
    CheckFileNamesAndLists(f);
    return f.items;
}

// Makes the process and Qt use Russian number formats (decimal comma) for the test's time.
class CommaLocale {
public:
    // setlocale(LC_ALL, nullptr) only asks for the current locale. The answer is copied into a
    // string because later setlocale calls may overwrite the C library's buffer.
    CommaLocale() : m_saved(std::setlocale(LC_ALL, nullptr))
    {
        // A null result means the locale could not be set and the process still has its former
        // one.
        if (!std::setlocale(LC_ALL, "ru_RU.UTF-8")) {
            // Not installed: use one compiled into the build folder, made once per build.
            const QString folder = BuiltLocaleFolder();
            if (!folder.isEmpty()) {
                // The C library looks in LOCPATH for a folder named after the locale, so this is
                // the parent folder and must be set before the second attempt. Should that fail as
                // well, Active() tells the test.
                qputenv("LOCPATH", QFile::encodeName(folder));
                std::setlocale(LC_ALL, "ru_RU.UTF-8");
            }
        }
        // Qt's default locale is separate from the process's, so it is set even when setlocale
        // failed.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    }
    // Puts back what the process had before, so that no later test sees this locale's traces.
    ~CommaLocale()
    {
        qunsetenv("LOCPATH");
        std::setlocale(LC_ALL, m_saved.c_str());
        QLocale::setDefault(m_savedQt);
    }
    // Asks the C library which mark is really in use, so a locale that failed to load cannot pass
    // for a comma one.
    bool Active() const { return std::localeconv()->decimal_point == std::string(","); }

private:
    // The folder holding ru_RU.UTF-8, compiled by the first test process that needs it (the
    // others wait on the lock); empty when it cannot be made.
    static QString BuiltLocaleFolder()
    {
        const QString folder = QStringLiteral(KOVREL_BINARY_DIR "/tests/locale");
        const QString made = folder + QStringLiteral("/ru_RU.UTF-8");
        // The lock file lives in this folder, so the folder has to exist before the lock is taken.
        QDir().mkpath(folder);
        // Held until the function returns on any path, since the destructor releases it.
        QLockFile lock(folder + QStringLiteral("/make.lock"));
        if (!lock.lock())
            return QString();
        // Looked up only under the lock: a process that waited finds the finished folder here and
        // does not compile it again.
        if (!QFileInfo::exists(made)) {
            // Compiled aside and moved into place, so a broken run never leaves half a locale.
            const QString part = made + QStringLiteral(".part");
            // An interrupted run may have left this folder behind, and leftovers would get in the
            // way of the new attempt.
            QDir(part).removeRecursively();
            // The rename happens only after localedef ended with 0, so the final name stands for a
            // complete locale. A localedef that cannot be started gives a non-zero result too and
            // leads to the empty answer.
            if (QProcess::execute("localedef", {"-i", "ru_RU", "-f", "UTF-8", part}) != 0 || !QDir().rename(part, made))
                return QString();
        }
        return folder;
    }

    std::string m_saved;
    // Built before the constructor's body runs, so it holds the default QLocale from before the
    // change.
    QLocale m_savedQt;
};

class RoutinesTest : public ::testing::Test {
protected:
    // Two-digit years depend on the current year.
    void SetUp() override { SetFixedNow(QDateTime(QDate(2026, 6, 1), QTime(12, 0))); }
    // The clock is shared by the whole process; left fixed, it would give later tests the year
    // 2026.
    void TearDown() override { ResetClock(); }
};

TEST_F(RoutinesTest, FixedFormsUnderCLocale)
{
    const QStringList failures = RoutineFailures();
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
}

TEST_F(RoutinesTest, FixedFormsUnderCommaDecimalLocale)
{
    CommaLocale locale;
    // Without the comma locale the checks would only repeat the C run, so the test is reported as
    // skipped and not as passed.
    if (!locale.Active())
        GTEST_SKIP() << "no comma-decimal locale can be made on this machine";
    // Confirms the Qt half of the switch; Active() has confirmed only the C library's half.
    ASSERT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    const QStringList failures = RoutineFailures();
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
}

TEST_F(RoutinesTest, FixedFormsFromWorkerThreads)
{
    // Made before the threads start and destroyed after they are joined, so the process-wide
    // locale does not change while they work.
    CommaLocale locale;
    // Each thread writes to its own slot, so no lock is needed; the slots are read only after the
    // joins.
    QStringList failures[4];
    std::vector<std::thread> threads;
    for (auto& slot : failures)
        threads.emplace_back([&slot] {
            // Three rounds make it likelier that the threads overlap inside the routines, which is
            // where shared state would show.
            for (int round = 0; round < 3; ++round)
                slot += RoutineFailures();
        });
    for (auto& t : threads)
        t.join();
    // Reported from the test's own thread, once no worker can still be adding.
    for (const auto& slot : failures)
        EXPECT_TRUE(slot.isEmpty()) << slot.join('\n').toStdString();
}

} // namespace

// Numbers as the program shows them and users type them, read back on the desktops our users
// have: each case with the separators of a Russian, a C, an English and a German desktop.
TEST(ShownNumbers, ReadBackAsShownOnEveryDesktop)
{
    struct Desktop {
        const char* name;
        QChar decimal;
        QChar group;
    };
    // The order must match the ru, c, en and de columns of the cases, as both are walked with one
    // index. The Russian group mark is the no-break space.
    const Desktop desktops[] = {
        {"ru", u',', QChar(0x00A0)}, {"C", u'.', u','}, {"en", u'.', u','}, {"de", u',', u'.'}};
    constexpr double kNo = -999; // no number: refused
    // Blanks group digits on all four desktops. With both marks present the last one is the
    // decimal: "1.099,89" is 1099.89 even on an English desktop. A mark that repeats is grouping,
    // but only with three digits after each, so "1,000,000" is a million and "12,5,1" is refused.
    // "1234,567" and "0,125" cannot be grouped numbers, so they are decimals everywhere.
    const struct {
        const char* text;
        double ru, c, en, de;
    } cases[] = {
        {"1500", 1500, 1500, 1500, 1500},
        {"4590,50", 4590.5, 4590.5, 4590.5, 4590.5},
        {"4590.50", 4590.5, 4590.5, 4590.5, 4590.5},
        {"1 500,5", 1500.5, 1500.5, 1500.5, 1500.5},
        {"1\u00A0500,5", 1500.5, 1500.5, 1500.5, 1500.5},
        {"1\u202F099,89", 1099.89, 1099.89, 1099.89, 1099.89},
        {"\u00A0-12\u00A0345\u00A0678,25 ", -12345678.25, -12345678.25, -12345678.25, -12345678.25},
        {"1,099.89", 1099.89, 1099.89, 1099.89, 1099.89},
        {"1.099,89", 1099.89, 1099.89, 1099.89, 1099.89},
        {"1,000,000", 1e6, 1e6, 1e6, 1e6},
        {"12,5", 12.5, 12.5, 12.5, 12.5},
        {"92.5", 92.5, 92.5, 92.5, 92.5},
        // One separator before three digits: the desktop's grouping shows it so, else a decimal.
        {"1,500", 1.5, 1500, 1500, 1.5},
        {"1.500", 1.5, 1.5, 1.5, 1500},
        {"1234,567", 1234.567, 1234.567, 1234.567, 1234.567},
        {"0,125", 0.125, 0.125, 0.125, 0.125},
        {",5", 0.5, 0.5, 0.5, 0.5},
        {"+7", 7, 7, 7, 7},
        {"\u22123,25", -3.25, -3.25, -3.25, -3.25},
        {"1e+20", 1e20, 1e20, 1e20, 1e20},
        {"1,5E-3", 0.0015, 0.0015, 0.0015, 0.0015},
        {"", kNo, kNo, kNo, kNo},
        {"   ", kNo, kNo, kNo, kNo},
        {"abc", kNo, kNo, kNo, kNo},
        {"12abc", kNo, kNo, kNo, kNo},
        {"12,5,1", kNo, kNo, kNo, kNo},
        {"1 50", kNo, kNo, kNo, kNo},
        {"1 5000", kNo, kNo, kNo, kNo},
        {"1,2.3,4", kNo, kNo, kNo, kNo},
        {"12 ,5", kNo, kNo, kNo, kNo},
        {"-", kNo, kNo, kNo, kNo},
        {"1e", kNo, kNo, kNo, kNo},
        {"1e999", kNo, kNo, kNo, kNo},
        {"0x10", kNo, kNo, kNo, kNo},
    };
    QStringList failures;
    for (const auto& c : cases) {
        const double wants[] = {c.ru, c.c, c.en, c.de};
        for (int d = 0; d < 4; ++d) {
            const QString text = QString::fromUtf8(c.text);
            // Not 0 at the start, because a refusal must set it to 0 and that is checked below.
            double value = 99;
            const bool ok = TryReadShownNumber(text, value, desktops[d].decimal, desktops[d].group);
            // A refusal needs both the false result and the cleared value; otherwise the number
            // must match exactly, without tolerance.
            const bool good = wants[d] == kNo ? !ok && value == 0 : ok && value == wants[d];
            if (!good)
                failures << QStringLiteral("%1 «%2» gave %3 %4").arg(desktops[d].name, text).arg(ok).arg(Show(value));
        }
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
}

// What an editor hands back is read as the same value on the desktop of the process, whatever
// it is (the suite runs under the Russian one, a C-locale run covers the other).
TEST(ShownNumbers, EditorTextReadsBackOnThisDesktop)
{
    // The values include 1.125, whose three decimals are the case where a lone mark might be taken
    // for grouping, and 1e20, which is too long for plain digits to be certain.
    for (double v : {1500.0, 4590.5, 1099.89, -0.001, 1.125, 1234567.5, 92.5, 1e20}) {
        const QString text = ShownNumberText(v);
        double back = 0;
        EXPECT_TRUE(TryReadShownNumber(text, back) && back == v) << text.toStdString();
        // What the desktop's full form shows (with grouping) reads back too.
        EXPECT_DOUBLE_EQ(ReadShownNumber(QLocale().toString(v, 'f', 3), -1), std::round(v * 1000) / 1000)
            << QLocale().toString(v, 'f', 3).toStdString();
    }
    // For text that is no number the caller's fallback comes back, here -1.
    EXPECT_EQ(ReadShownNumber(QStringLiteral("мусор"), -1), -1);
}

// The one number reader, as a file's cell gives it (no desktop), as a price column takes it (no
// minus) and as a desktop's user types it: what it reads, and what it refuses with which words.
TEST(NumberReader, OneRuleTableForWhatIsTypedOrImported)
{
    // File allows a minus and knows no desktop, Price refuses negatives, Ru and En add a desktop's
    // marks, and Vat refuses negatives but takes a percent sign.
    enum Rules { File, Price, Ru, En, Vat };
    // Markers for the outcome, not expected values; no row reads as a number of this size.
    constexpr double kNone = -1e300;   // no digit at all: not a number, nothing refused
    constexpr double kRefused = 1e300; // refused, `why` is part of the reason
    // Rows with an empty `why` check only that the text is refused with some reason, since every
    // string contains the empty one. A lone comma before three digits depends on its surroundings:
    // "1,250" from a file is 1.25, while "$1,000" beside a currency is refused as possible
    // thousands.
    const struct {
        const char* name;
        const char* text;
        Rules rules;
        double want;
        const char* why = "";
    } cases[] = {
        // accepted forms
        {"digits", "1250", File, 1250},
        {"decimal comma", "0,5", File, 0.5},
        {"decimal point", "99.90", File, 99.9},
        {"grouping blanks and a ruble word", "1 250,50 руб.", Price, 1250.5},
        {"no-break and narrow blanks", "1\u00a0250\u202f000", File, 1250000},
        {"comma groups, point decimal", "1,234.56", File, 1234.56},
        {"point groups, comma decimal", "1.234,56", File, 1234.56},
        {"points group", "1.250.000", File, 1250000},
        {"exponent", "1.5E3", File, 1500},
        {"exponent as a sheet writes it", "1E20", Price, 1e20},
        {"currency word before", "USD 99.90", Price, 99.9},
        {"currency word after", "15 EUR", Price, 15},
        {"currency word glued", "150руб", Price, 150},
        {"short ruble", "99,90р.", Price, 99.9},
        {"currency sign", "$15", Price, 15},
        {"ruble sign", "15 ₽", Price, 15},
        {"leading mark", ".5", File, 0.5},
        {"trailing mark", "12.", File, 12},
        {"leading zeros", "000123", File, 123},
        {"minus where negatives are held", "\u2009-12,5", File, -12.5},
        {"minus and blank", "- 7", File, -7},
        {"plus", "+7", Price, 7},
        {"one comma before three digits from a file", "1,250", File, 1.25},
        // no digit
        {"empty", "", File, kNone},
        {"word only", "руб.", File, kNone},
        {"dash only", "-", Price, kNone},
        // refused
        {"half sign", "12½", Price, kRefused, "½"},
        {"brackets", "(100)", Price, kRefused, "("},
        {"tilde", "~100", Price, kRefused, "~"},
        {"percent", "0,5%", File, kRefused, "%"},
        {"sum", "12+3", File, kRefused, "+"},
        {"fraction", "1/2", File, kRefused, "/"},
        {"thousands beside a dollar", "$1,000", Price, kRefused, "тысячи"},
        {"thousands beside rubles", "1.000 руб.", Price, kRefused, "тысячи"},
        {"negative price", "-5", Price, kRefused, "отрицательн"},
        {"negative price with a minus sign", "\u22125,00 руб.", Price, kRefused, "отрицательн"},
        {"Cyrillic O for a zero", "23О0", Price, kRefused, "О"},
        {"range", "12-15", Price, kRefused, "-"},
        {"two numbers", "12 15", Price, kRefused, "по три"},
        {"Latin and Cyrillic in one word", "15 pуб", Price, kRefused, "смешаны"},
        {"word that is no currency", "10 шт", File, kRefused, "шт"},
        {"word glued to the front", "c2", File, kRefused, "вплотную"},
        {"letter read as a digit", "2О", File, kRefused, "О"},
        {"Arabic-Indic digits", "١٢", File, kRefused, "друг"},
        {"date", "12.5.2024", File, kRefused, "по три"},
        {"two decimal marks", "12,5,1", File, kRefused, ""},
        {"mark after the decimals", "1,5 000", File, kRefused, ""},
        {"doubled mark", "1,,5", File, kRefused, "подряд"},
        {"hex", "0x10", File, kRefused, "x"},
        {"out of range", "1e999", File, kRefused, "пределов"},
        {"phone", "+7 (900) 123", File, kRefused, "("},
        {"dash for kopecks", "12,-", Price, kRefused, ""},
        {"word after a trailing mark", "12.руб", Price, kRefused, ""},
        {"word glued before a mark", "руб.5", Price, kRefused, "вплотную"},
        // a column of percents takes the sign after the number, and no other takes it
        {"a VAT rate", "20%", Vat, 20},
        {"a VAT rate with a blank", "10 %", Vat, 10},
        {"a percent in a price", "20%", Price, kRefused, "%"},
        {"a negative VAT rate", "-20%", Vat, kRefused, "отрицательн"},
        // the desktop decides a lone mark before three digits
        {"typed on a Russian desktop", "1,500", Ru, 1.5},
        {"typed on an English desktop", "1,500", En, 1500},
        {"typed grouped", "1 500,5", Ru, 1500.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kv::TNumberRules rules;
        rules.negative = c.rules != Price && c.rules != Vat;
        rules.percent = c.rules == Vat;
        // For File, Price and Vat the two marks keep their defaults, which is how the reader is
        // told that no desktop settles a doubtful mark.
        if (c.rules == Ru) {
            rules.decimal = u',';
            rules.group = QChar(0x00A0);
        } else if (c.rules == En) {
            rules.decimal = u'.';
            rules.group = u',';
        }
        const QString text = QString::fromUtf8(c.text);
        const kv::TNumberReading read = kv::ReadNumberText(text, rules);
        // No digit at all is its own outcome, so a caller can tell an empty cell or a lone dash
        // from a number that was refused.
        if (c.want == kNone) {
            EXPECT_EQ(int(read.kind), int(kv::TNumberRead::None)) << read.reason.toStdString();
        } else if (c.want == kRefused) {
            EXPECT_EQ(int(read.kind), int(kv::TNumberRead::Refused)) << read.value;
            // Only a piece of the reason is compared, so its wording may change as long as it
            // still names the cause.
            EXPECT_TRUE(read.reason.contains(QString::fromUtf8(c.why))) << read.reason.toStdString();
            EXPECT_FALSE(read.reason.isEmpty());
        } else {
            EXPECT_EQ(int(read.kind), int(kv::TNumberRead::Number)) << read.reason.toStdString();
            EXPECT_EQ(read.value, c.want);
        }
        // A number field reads through the same reader, the number alone: no word around it.
        if (c.rules == Ru) {
            // The shorter call gets the same text and the same marks, so it must agree on both
            // success and value.
            double shown = 0;
            EXPECT_EQ(kv::TryReadShownNumber(text, shown, u',', QChar(0x00A0)), read.kind == kv::TNumberRead::Number);
            EXPECT_EQ(shown, read.value);
        }
    }
    // "12,5 руб" has a form the full reader takes in a price, yet a number field must refuse it,
    // because there only the number may stand.
    for (const char* typed : {"12,5 руб", "$15", "12abc"}) {
        double shown = 0;
        EXPECT_FALSE(kv::TryReadShownNumber(QString::fromUtf8(typed), shown, u',', QChar(0x00A0))) << typed;
    }
}

// The reader's table holds for its own examples: each refusing rule refuses its examples by itself
// (a rule without an example of its own fails here), each taking rule reads its examples as the
// numbers they give, and every mark and word a rule goes by stands in a number it reads.
TEST(NumberReader, EveryRuleOfTheTableHoldsForItsExamples)
{
    const std::vector<kv::TNumberRule>& rules = kv::NumberRules();
    // Stops the test on a difference, since a missing or extra row would make the comparison of
    // ids with positions below meaningless.
    ASSERT_EQ(rules.size(), size_t(kv::TNumberRuleId::Count));
    for (size_t i = 0; i < rules.size(); ++i) {
        const kv::TNumberRule& rule = rules[i];
        SCOPED_TRACE(rule.says);
        EXPECT_EQ(size_t(rule.id), i) << "the rows follow the enumeration";
        EXPECT_FALSE(rule.examples.empty()) << "a rule without an example";
        // Collects the texts of all the rule's examples, so that the marks can be looked up in
        // them after the loop.
        QString examples;
        for (const kv::TNumberExample& e : rule.examples) {
            const QString text = QString::fromUtf8(e.text);
            SCOPED_TRACE(e.text);
            examples += text;
            const kv::TNumberReading read = kv::ReadNumberText(text, e.rules);
            EXPECT_EQ(int(read.kind), int(e.kind)) << read.reason.toStdString();
            // An empty reason marks a rule that takes numbers. Its examples must all be read, and
            // those of a rule with a reason must all be refused.
            EXPECT_EQ(e.kind == kv::TNumberRead::Number, rule.reason.isEmpty()) << "a rule refuses or takes";
            if (e.kind == kv::TNumberRead::Number) {
                EXPECT_EQ(read.value, e.value);
            } else {
                // The refusal must come from this very rule. If another rule caught the text
                // first, the example would prove nothing about its own row.
                EXPECT_EQ(int(read.rule), int(rule.id)) << read.reason.toStdString();
                // The reason is a pattern with places such as %1, so only the part before the
                // first percent sign is fixed and can be compared.
                EXPECT_TRUE(read.reason.startsWith(rule.reason.section(u'%', 0, 0))) << read.reason.toStdString();
                // A place still standing in the finished message means that its argument was not
                // filled in.
                EXPECT_FALSE(read.reason.contains(QRegularExpression(QStringLiteral("%[0-9]")))) << read.reason.toStdString();
            }
        }
        // A mark added to a rule without an example that uses it fails here.
        for (const QChar mark : rule.marks)
            EXPECT_TRUE(examples.contains(mark)) << "no example with U+" << QString::number(mark.unicode(), 16).toStdString();
        // Each word has to work after the number, and also before it in capitals with a full stop,
        // as in "12 руб" and "РУБ. 12".
        for (const QString& word : rule.words) {
            double value = 0;
            EXPECT_TRUE(kv::ParseLooseNumber(QStringLiteral("12 ") + word, value) && value == 12) << word.toStdString();
            EXPECT_TRUE(kv::ParseLooseNumber(word.toUpper() + QStringLiteral(". 12"), value) && value == 12)
                << word.toStdString();
        }
    }
}
