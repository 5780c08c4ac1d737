// A form's splitters keep their positions between runs: the panel a splitter resizes comes
// back with the size it had when the form was saved.

#include "app/config/appfolders.h"
#include "app/ui/formposition.h"
#include "controls/alignlayout.h"
#include "controls/ukvsplitter.h"
#include "tests/support/tempdatafolder.h"

#include <gtest/gtest.h>

namespace {

// Builds the same form each time, with the tree 180 wide and the log 90 high, so any other size
// after a restore comes from the stored settings.
struct CatalogForm {
    QWidget window;
    QWidget* tree;
    kv::TKVSplitter* splitter;
    QWidget* log;
    kv::TKVSplitter* logSplitter;
    QWidget* grid;
    CatalogForm()
    {
        // The object names of the window and the splitters become parts of the settings path, as
        // in windows/fCatalog/SplitterTree/Pos.
        window.setObjectName("fCatalog");
        auto* layout = new kv::TAlignLayout(&window);
        tree = new QWidget;
        layout->AddWidget(tree, kv::TAlign::alLeft);
        tree->resize(180, 10);
        splitter = new kv::TKVSplitter(&window, kv::TAlign::alLeft);
        splitter->setObjectName("SplitterTree");
        log = new QWidget;
        layout->AddWidget(log, kv::TAlign::alBottom);
        log->resize(10, 90);
        logSplitter = new kv::TKVSplitter(&window, kv::TAlign::alBottom);
        logSplitter->setObjectName("SplitterLog");
        grid = new QWidget;
        layout->AddWidget(grid, kv::TAlign::alClient);
        // The final size is applied and laid out at once, so a test starts from settled geometry.
        window.resize(800, 600);
        layout->Realign();
    }
};

TEST(SplitterPosition, ResizedPanelsComeBackWithTheForm)
{
    kvtest::TempDataFolder folder(false);
    kv::InitAppHelpers(folder.programDir() + "/kovrel10");
    {
        CatalogForm form;
        form.tree->resize(260, form.tree->height());
        form.log->resize(form.log->width(), 140);
        kv::SaveFormPosition(&form.window);
    }
    // A left splitter stores the width of its panel and a bottom one the height. The default 0
    // would show a missing key.
    EXPECT_EQ(kv::ConfigReadInteger("windows/fCatalog/SplitterTree/Pos", 0), 260);
    EXPECT_EQ(kv::ConfigReadInteger("windows/fCatalog/SplitterLog/Pos", 0), 140);

    CatalogForm again;
    kv::RestoreSplitterPositions(&again.window);
    EXPECT_EQ(again.tree->width(), 260);
    EXPECT_EQ(again.log->height(), 140);
    // Called while the temporary folder still exists.
    kv::FreeAppHelpers();
}

} // namespace
