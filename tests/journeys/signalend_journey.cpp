// A run ended by a termination signal (a logout, a service stop, Ctrl+C) while a window holds
// typed values: its windows go, the active one among them, without writing what nobody saved.

#include "tests/journeys/journey.h"

#include "controls/fbasechildform.h"
#include "controls/ueditbtnex.h"

namespace kvtest {
namespace {

using SignalEndJourney = Journey;

// The catalog and a product's editor open, the editor the active tab, a new name and price typed
// and not saved; then the run ends as a signal ends it. The editor asks about its edits and the
// user cancels, keeping it open: the run ends all the same, every window goes, the active editor
// among them, and the product stays as it was stored.
TEST_F(SignalEndJourney, TheActiveWindowKeptOpenWithUnsavedEditsGoesAndWritesNothing)
{
    SqlExec(folder.database(), "insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')");
    SqlExec(folder.database(), "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) "
                               "values (101, 1001, 'D-1', 'Дрель', 1500)");
    StartProgram();
    OpenProductEditor(QStringLiteral("Инструмент"), 101);
    auto* name = InTab<kv::TEditButtonEx>("ProductName");
    ASSERT_NE(name, nullptr);
    Type(name->Edit(), QStringLiteral("Дрель ударная"));
    TypeIntoAttribute(QStringLiteral("Цена"), QStringLiteral("1750,50"));
    ASSERT_TRUE(ActiveForm() && ActiveForm()->HasUnsavedChanges());

    const TDialogSaid asked = WhenAnswered("aCancel");
    EndAsASignalDoes();
    EXPECT_TRUE(*asked.seen);
    EXPECT_EQ(*asked.text, QStringLiteral("Сохранить изменения?"));
    EXPECT_TRUE(kv::TfBaseChildForm::OpenForms().empty()) << "every window went with the run";
    const std::vector<QStringList> asStored = {{QStringLiteral("Дрель"), "1500.00"}};
    EXPECT_EQ(Rows("select fname, fprice from tproducts where fid = 101"), asStored);
}

} // namespace
} // namespace kvtest
