// A desktop start with a command line the program cannot read: the user sees why, in a dialog,
// and the program ends without opening its window.

#include "tests/journeys/journey.h"

#include "app/main/programstart.h"
#include "app/start/commandmode.h"
#include "controls/udialoghtml.h"
#include "controls/ushtmllabel.h"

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
    QString shown;
    auto seen = WhenDialog([&shown](QWidget* dialog) {
        if (auto* html = qobject_cast<kv::TfDialogHtml*>(dialog)) {
            shown = html->Label()->Caption();
            const QString dir = QStringLiteral(KOVREL_BINARY_DIR "/screenshots/journeys");
            QDir().mkpath(dir);
            EXPECT_TRUE(html->grab().save(dir + QStringLiteral("/commandline-refused.png")));
            html->aOK->trigger();
        }
    });
    QByteArray program("kovrel10"), option("/bogus");
    char* argv[] = {program.data(), option.data(), nullptr};
    EXPECT_EQ(kv::RunProgram(2, argv), 2);
    EXPECT_TRUE(*seen) << "a desktop start shows the reason";
    EXPECT_TRUE(shown.contains(QStringLiteral("неизвестный параметр «bogus»"))) << shown.toStdString();
    EXPECT_EQ(Main(), nullptr) << "no main window was opened";
}

} // namespace
} // namespace kvtest
