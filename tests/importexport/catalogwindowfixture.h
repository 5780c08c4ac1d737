#pragma once

// A window of the catalog's import or export on the offscreen platform, over a database of its
// own: the program's helpers and connection set up as the start sets them, the log heard, and
// the window closed as the user closes it.

#include "app/applog.h"
#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "app/uattrsetup.h"
#include "grid/vtgriddatathread.h"
#include "tests/support/programhelpers.h"
#include "tests/support/dialoganswer.h"
#include "tests/support/iconsetimages.h"
#include "tests/support/tempdatafolder.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

namespace kvtest {

template <class Window>
class CatalogWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvtest::StartProgramHelpers(folder, db.path());
        kv::FreeAttrSetupList();
        kv::AppLog().SetHandler([this](const QString& text, int kind, int) { Heard(text, kind); });
    }
    void TearDown() override
    {
        delete window;
        EXPECT_TRUE(TVTGridDataThread::WaitForAll(20000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        kv::AppLog().SetHandler(nullptr);
        kv::AppUser().SetConnection(nullptr);
        kv::FreeAttrSetupList();
        kv::FreeAppHelpers();
    }
    // A line of the program's log, as the window's log list would show it.
    virtual void Heard(const QString& text, int /*kind*/) { log << text; }
    // Closed as the user closes it: its close work writes the profiles; a run still going is
    // stopped with «Да» to the question.
    void CloseWindow()
    {
        if (window && window->Running()) {
            DialogAnswer stop("aYes");
            window->close();
        } else if (window) {
            window->close();
        }
        delete window;
        window = nullptr;
    }

    IconSetImages icons;
    TempDataFolder folder{false};
    UpgradedDatabase db;
    Window* window = nullptr;
    QStringList log;
};

} // namespace kvtest
