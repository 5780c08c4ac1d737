// The message log: the cut of long texts for the panel, and the copy of every message into the
// command log when the program runs without a window.

#include "app/applog.h"
#include "app/clock.h"
#include "app/start/commandmode.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Checks the way of a message from AppLog to its two receivers: the handler that shows it and, in
// command mode, the command log file. The cut of long texts is tested apart, on TLogDataClass
// alone. The fixture sets the clock, the parsed command line and GuiMode, all of them global, so
// its TearDown must put each back.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A command-mode run with a command log in a temporary folder and a fixed clock.
class CommandModeLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        logFile = dir.filePath("команды.log");
        kv::SetFixedNow(QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9)));
        // The file name reaches the log only through the /logfile= argument.
        kv::ReadProgramCommandLine({"/loadorders", "/logfile=" + logFile});
        kv::GuiMode = false;
    }
    void TearDown() override
    {
        // The handlers capture local variables of a test by reference, so none may outlive its
        // test.
        kv::AppLog().SetHandler(nullptr);
        kv::GuiMode = true;
        kv::FreeCommandLine();
        kv::ResetClock();
    }
    QTemporaryDir dir;
    QString logFile;
};

TEST(LogDataClass, CutsAfter1024CodePoints)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one code point, two UTF-16 units
    // The limit counts code points, not UTF-16 units: 1024 emoji take 2048 units and stay whole.
    // In the mixed case 1023 letters and one emoji fill the limit, so only the b is cut and the
    // emoji is not split.
    struct Case {
        QString text;
        bool cut;
        QString shown;
    } cases[] = {
        {QString(1024, 'a'), false, QString(1024, 'a')},
        {QString(1025, 'a'), true, QString(1024, 'a') + " ..."},
        {emoji.repeated(1024), false, emoji.repeated(1024)},
        {emoji.repeated(1025), true, emoji.repeated(1024) + " ..."},
        {QString(1023, 'a') + emoji + "b", true, QString(1023, 'a') + emoji + " ..."},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        kv::TLogDataClass item;
        // A text set beforehand makes each case, the empty one included, prove that the old text
        // is replaced.
        item.SetText("previous");
        item.SetText(c.text);
        EXPECT_EQ(item.isTextLong(), c.cut) << c.text.size();
        EXPECT_EQ(item.Text(), c.shown) << c.text.size();
        // TextLong is filled only when the text was cut, so FullText is the one to read for the
        // whole text in both cases.
        EXPECT_EQ(item.TextLong(), c.cut ? c.text : QString());
        EXPECT_EQ(item.FullText(), c.text);
    }
    // A short text after a long one leaves nothing of the long one behind.
    kv::TLogDataClass item;
    item.SetText(QString(2000, 'x'));
    item.SetText("коротко");
    EXPECT_FALSE(item.isTextLong());
    EXPECT_TRUE(item.TextLong().isEmpty());
}

TEST_F(CommandModeLog, EveryMessageReachesTheCommandLogAndTheHandler)
{
    std::vector<std::tuple<QString, int, int>> shown;
    kv::AppLog().SetHandler([&](const QString& t, int k, int c) { shown.emplace_back(t, k, c); });
    kv::AppLog().AddMessage("Импорт: строка 5", kv::lkProgress, 7);
    kv::AppLog().Add("Ошибка загрузки");
    kv::AppLog().Clear(); // leaves the hidden list alone in command mode
    // A Clear passed on to the handler would have made a third entry.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], std::make_tuple(QString("Импорт: строка 5"), 0, 7));
    // Add without further arguments arrives as kind 2 with 0 as the last value.
    EXPECT_EQ(shown[1], std::make_tuple(QString("Ошибка загрузки"), 2, 0));
    // The file gets the time, three spaces and the text; the kind and the 7 are not written.
    EXPECT_EQ(ReadAll(logFile), QString("05.03.2026 07:08:09   Импорт: строка 5\r\n"
                                        "05.03.2026 07:08:09   Ошибка загрузки\r\n").toUtf8());
}

TEST_F(CommandModeLog, AppendsToAnExistingFileWithoutByteOrderMark)
{
    {
        // The inner block closes the file, so the old line is on disk before the log appends to
        // it.
        QFile f(logFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old line\r\n");
    }
    kv::WriteCommandLog("первая");
    kv::SetFixedNow(QDateTime(QDate(2026, 3, 5), QTime(7, 8, 10)));
    kv::WriteCommandLog("вторая");
    kv::WriteCommandLog(""); // nothing for an empty text
    EXPECT_EQ(ReadAll(logFile), QString("old line\r\n05.03.2026 07:08:09   первая\r\n"
                                        "05.03.2026 07:08:10   вторая\r\n").toUtf8());
}

TEST_F(CommandModeLog, NothingIsWrittenWithoutReaderOrFileOrInWindowedMode)
{
    // Takes away one condition at a time: first command mode, then the file name, then the parsed
    // command line while a file name is set.
    kv::GuiMode = true;
    kv::AppLog().Add("в окне");
    kv::GuiMode = false;
    kv::CommandLogFileName.clear();
    kv::AppLog().Add("без файла");
    kv::FreeCommandLine();
    kv::CommandLogFileName = logFile;
    kv::WriteCommandLog("без читателя");
    kv::CommandLogFileName.clear();
    // Asks for the file itself, because ReadAll gives the same empty result for a missing file and
    // an empty one.
    EXPECT_FALSE(QFile::exists(logFile));
}

TEST_F(CommandModeLog, ClearReachesTheHandlerInWindowedModeOnly)
{
    int clears = 0;
    // Counts only a clear that comes with an empty text.
    kv::AppLog().SetHandler([&](const QString& t, int k, int) { clears += (k == kv::lkClear && t.isEmpty()); });
    kv::AppLog().Clear();
    EXPECT_EQ(clears, 0);
    kv::GuiMode = true;
    kv::AppLog().Clear();
    EXPECT_EQ(clears, 1);
}

TEST(CommandLogLine, UnwritableFileFailsQuietly)
{
    // Failure comes back as false, with no exception, for a missing folder as well as for an empty
    // file name.
    EXPECT_FALSE(kv::AppendLogLine("/nonexistent-folder/x.log", "text"));
    EXPECT_FALSE(kv::AppendLogLine("", "text"));
}

} // namespace
