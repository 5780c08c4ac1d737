/*
 * Gives each test its own database file and a known process-wide state, then takes both down.
 * SetUp starts the helpers on that file, points the program's global hooks at members of the
 * fixture and shows the container for child windows. TearDown waits for loading threads, deletes
 * the windows and then clears the hooks and helpers. Tests read `dialogs` and `denied` for what
 * was reported, and One for what the database itself stores, whatever the program's lists hold.
 */
#pragma once

// The frame of the administration window tests: the program's helpers on a fresh upgraded
// database, the child-window container, the program's pictures, and message dialogs and
// rights refusals collected instead of shown.

#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/uattrsetup.h"
#include "controls/fbasechildform.h"
#include "controls/udialoghtml.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddatathread.h"
#include "tests/support/programhelpers.h"
#include "tests/support/iconsetimages.h"
#include "tests/support/tempdatafolder.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

namespace kvtest {

// Processes events for up to 20 seconds; false means the time ran out.
inline bool GridLoaded(TVTGrid* grid)
{
    return QTest::qWaitFor([grid] { return grid->DataLoaded() && grid->DataThread() == nullptr; }, 20000);
}

inline QString ScreenshotPath(const char* name)
{
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    return QStringLiteral(KOVREL_BINARY_DIR "/screenshots/") + QLatin1String(name);
}

class AdminFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvtest::StartProgramHelpers(folder, upgraded.path());
        kv::AppUser().SetUserType(0);
        kv::FreeAttrSetupList();
        kv::SetHtmlDialogLog([this](const QString& text) { dialogs << text; });
        kv::SetRightDeniedHandler([this](const QString& text) { denied << text; });
        mdi.resize(1000, 700);
        mdi.show();
        kv::MultiDocContainer = &mdi;
    }
    void TearDown() override
    {
        // Comes before the deletions, so that no loading thread outlives the grid it works for.
        EXPECT_TRUE(TVTGridDataThread::WaitForAll(20000));
        for (QMdiSubWindow* doc : mdi.subWindowList())
            delete doc;
        // No event loop runs between tests, so objects given to deleteLater are deleted here,
        // while the helpers still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        kv::MultiDocContainer = nullptr;
        // The handlers capture this fixture and must not outlast it.
        kv::SetHtmlDialogLog(nullptr);
        kv::SetRightDeniedHandler(nullptr);
        kv::FreeAttrSetupList();
        kv::AppUser().SetUserType(0);
        kv::AppUser().SetConnection(nullptr);
        kv::FreeAppHelpers();
    }
    // The first column of the first row, "<none>" without rows.
    QString One(const QString& sql)
    {
        const auto rows = SqlRows(upgraded.path(), sql);
        return rows.empty() ? QStringLiteral("<none>") : rows.at(0).at(0);
    }

    IconSetImages images;
    QMdiArea mdi;
    TempDataFolder folder{false};
    UpgradedDatabase upgraded;
    QStringList dialogs, denied;
};

} // namespace kvtest
