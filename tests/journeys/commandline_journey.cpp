// A desktop start with a command line the program cannot read: the user sees why, in a dialog,
// and the program ends without opening its window.

#include "tests/journeys/journey.h"

#include "app/main/programstart.h"
#include "app/start/commandmode.h"

#include <QAction>
#include <QDir>

namespace kvtest {
namespace {

class CommandLineJourney : public Journey {
protected:
    ~CommandLineJourney() override { kv::ReadProgramCommandLine({}); }
};

TEST_F(CommandLineJourney, AnUnreadableLineIsShownInADialogAndTheStartEnds)
{
    const TDialogSaid shown = WhenAnswered("aOK", QStringLiteral("commandline-refused"));
    QByteArray program("kovrel10"), option("/bogus");
    char* argv[] = {program.data(), option.data(), nullptr};
    EXPECT_EQ(kv::RunProgram(2, argv), 2);
    EXPECT_TRUE(*shown.seen) << "a desktop start shows the reason";
    EXPECT_TRUE(shown.text->contains(QStringLiteral("неизвестный параметр «bogus»"))) << shown.text->toStdString();
    EXPECT_EQ(Main(), nullptr) << "no main window was opened";
}

} // namespace
} // namespace kvtest
