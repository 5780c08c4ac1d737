// Test entry shared by every test binary: a real QApplication on the offscreen platform, in the
// locale of the environment, as the program itself runs (scripts/test sets the Russian one).

#include "app/start/appexceptionhandler.h"
#include "tests/support/skipcode.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kv::KeepCNumberRules(); // as the program's own application object does
    ::testing::InitGoogleTest(&argc, argv);
    return kvtest::WithSkipCode(RUN_ALL_TESTS());
}
