// The program's command line: what the reader accepts, what it refuses, and how the options
// decide between windowed and command mode.

#include "app/start/commandlinereader.h"
#include "app/start/commandmode.h"

#include <gtest/gtest.h>

namespace {

using kv::TCommandLineError;
using kv::TCommandLineReader;

// Ties the program-wide reader to a scope, so a failed ASSERT that leaves the test early still
// frees it. When reading throws, the destructor does not run, and the reading itself must leave no
// reader behind.
struct ProgramCommandLine {
    explicit ProgramCommandLine(const QStringList& args) { kv::ReadProgramCommandLine(args); }
    ~ProgramCommandLine() { kv::FreeCommandLine(); }
};

TEST(CommandLineReader, AcceptsEveryFormOfADeclaredOption)
{
    // The cases fix these rules: names match in any letter case, "=0" turns a flag off, a value
    // may follow "=" or be the next argument, and of repeated options the last wins. The value
    // starts after the first "=", so "/Text=x=y" gives "x=y".
    struct Case {
        QStringList args;
        bool flag;
        QString text;
    } cases[] = {
        {{"/flag"}, true, "dflt"},
        {{"--flag", "-text=a b"}, true, "a b"},
        {{"-FLAG=0", "/Text=x=y"}, false, "x=y"},
        {{"/text", "value"}, false, "value"},
        {{"/flag=true", "/text=1", "/text=2"}, true, "2"},
        {{}, false, "dflt"},
    };
    for (const Case& c : cases) {
        TCommandLineReader reader;
        reader.SetAllowSlashPrefix(true);
        reader.DeclareFlag("flag", "f");
        // The default shows in the cases that do not name the option, which tells "not given" from
        // "given".
        reader.DeclareString("text", "t", "dflt");
        reader.Parse(c.args);
        EXPECT_EQ(reader.ReadFlag("flag"), c.flag) << c.args.join(' ').toStdString();
        EXPECT_EQ(reader.ReadString("text"), c.text) << c.args.join(' ').toStdString();
    }
}

// Positions count from 1 over the arguments joined by single spaces. In "/flag /bogus=1" the first
// argument takes 1 to 5 and the space 6, so the unknown option is at 7. A missing value is
// reported where it would have begun: after "/text" that is 7, and after "/flag --text=", 13
// characters long, it is 14.
TEST(CommandLineReader, RefusesWhatIsNotDeclaredAndSaysWhere)
{
    struct Case {
        QStringList args;
        QString error;
    } cases[] = {
        {{"/bogus"}, "Ошибка в командной строке перед позицией 1: неизвестный параметр «bogus»"},
        {{"/flag", "/bogus=1"}, "Ошибка в командной строке перед позицией 7: неизвестный параметр «bogus»"},
        {{"/flag", "stray"}, "Ошибка в командной строке перед позицией 7: лишний аргумент «stray»"},
        {{"/text"}, "Ошибка в командной строке перед позицией 7: параметру «text» нужно значение"},
        {{"/text", "/flag"}, "Ошибка в командной строке перед позицией 7: параметру «text» нужно значение"},
        {{"/flag=maybe"}, "Ошибка в командной строке перед позицией 1: параметр «flag» не принимает значения"},
        // An empty value is refused in both forms: the job it named would not run.
        {{"/flag", "--text="}, "Ошибка в командной строке перед позицией 14: параметру «text» нужно значение"},
        {{"/text", ""}, "Ошибка в командной строке перед позицией 7: параметру «text» нужно значение"},
        {{"/"}, "Ошибка в командной строке перед позицией 1: неизвестный параметр «»"},
    };
    for (const Case& c : cases) {
        TCommandLineReader reader;
        reader.SetAllowSlashPrefix(true);
        reader.DeclareFlag("flag", "f");
        reader.DeclareString("text", "t");
        try {
            reader.Parse(c.args);
            // Reached only when Parse() accepts the line; without it, a wrongly accepted case
            // would pass unnoticed.
            ADD_FAILURE() << "accepted " << c.args.join(' ').toStdString();
        } catch (const TCommandLineError& e) {
            EXPECT_EQ(e.Text(), c.error);
        }
    }
    // Without the slash form a leading "/" is no option.
    TCommandLineReader plain;
    plain.DeclareFlag("flag", "f");
    EXPECT_THROW(plain.Parse({"/flag"}), TCommandLineError);
}

// Help and the two jobs switch to command mode; a log file name or the tray option alone leaves
// the program windowed.
TEST(ProgramCommandLine, OptionsChooseTheMode)
{
    struct Case {
        QStringList args;
        bool commandMode, importPrice, loadOrders, tray;
    } cases[] = {
        {{}, false, false, false, false},
        {{"/minimizetotray"}, false, false, false, true},
        {{"/logfile=x.log"}, false, false, false, false},
        {{"/help"}, true, false, false, false},
        {{"/loadorders"}, true, false, true, false},
        {{"/importprice=2", "/loadorders"}, true, true, true, false},
    };
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so the options of one case are gone before the next is
        // read.
        ProgramCommandLine line(c.args);
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(kv::IsCommandMode(), c.commandMode) << what;
        EXPECT_EQ(kv::HasImportPriceOption(), c.importPrice) << what;
        EXPECT_EQ(kv::HasLoadOrdersOption(), c.loadOrders) << what;
        EXPECT_EQ(kv::IsMinimizeToTray(), c.tray) << what;
    }
    // The last case's reader went with its loop pass, so these calls check that the questions can
    // be asked with no command line read and answer false.
    EXPECT_FALSE(kv::IsCommandMode()) << "no reader, no command mode";
    EXPECT_FALSE(kv::ReadCommandFlag("help"));
}

TEST(ProgramCommandLine, ImportProfileIsTheValueAsGiven)
{
    // The profile stays text: "-2" and "import1" pass through unjudged, and whether a number means
    // an import is settled when the jobs run. Only the outer spaces go, so " Прайс xlsx " keeps
    // the one inside.
    const std::pair<QString, QString> cases[] = {
        {"/importprice=3", "3"}, {"/importprice=-2", "-2"}, {"/importprice=import1", "import1"},
        {"/importprice= Прайс xlsx ", "Прайс xlsx"},
    };
    for (const auto& [arg, profile] : cases) {
        ProgramCommandLine line({arg});
        EXPECT_EQ(kv::ImportPriceProfile(), profile) << arg.toStdString();
    }
}

TEST(ProgramCommandLine, LogFileNameAndHelpList)
{
    {
        // The inner block ends this reader before the check below that the log file name is
        // cleared along with it.
        ProgramCommandLine line({"/logfile=/tmp/журнал.log"});
        EXPECT_EQ(kv::CommandLogFileName, "/tmp/журнал.log");
        const QStringList help = kv::CommandLine()->AvailableOptions().split('\n', Qt::SkipEmptyParts);
        // One line per option is expected. The exact count also guards the indexes 0 and 4 used
        // next, hence ASSERT.
        ASSERT_EQ(help.size(), 5);
        EXPECT_TRUE(help[0].startsWith("/loadorders"));
        EXPECT_TRUE(help[4].contains("Путь и имя файла для сохранения лога."));
    }
    EXPECT_TRUE(kv::CommandLogFileName.isEmpty());
    // Called without the scope helper, since each of these is expected to throw and leave nothing
    // to free; the last check confirms it.
    EXPECT_THROW(kv::ReadProgramCommandLine({"/bogus"}), TCommandLineError);
    EXPECT_THROW(kv::ReadProgramCommandLine({"/importprice="}), TCommandLineError);
    EXPECT_THROW(kv::ReadProgramCommandLine({"/logfile="}), TCommandLineError);
    EXPECT_EQ(kv::CommandLine(), nullptr) << "a refused line keeps no reader";
}

} // namespace
