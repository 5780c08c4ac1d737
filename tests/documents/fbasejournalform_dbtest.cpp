// The journal frame as each journal fills it in: the grid's context menu and the toolbar of
// the client and document journals, in the list and in select mode, in the kind's order.

#include "controls/speedbuttonex.h"
#include "documents/clients/uformclients.h"
#include "documents/journal/fformdocuments.h"
#include "tests/documents/clientwindowsfixture.h"

#include <QAction>
#include <QLayout>

#include <functional>

namespace {

// The actions' names in order, "|" for a separator.
QStringList MenuNames(const QWidget* grid)
{
    QStringList names;
    // Actions come in the order they were added to the grid. A separator has no name worth
    // comparing, so it becomes "|" and a group that moved or merged shows up as a difference.
    for (const QAction* a : grid->actions())
        names << (a->isSeparator() ? QStringLiteral("|") : a->objectName());
    return names;
}

// Reads the layout rather than an action list. Items without a widget, such as stretches, are
// skipped, and a widget that is no TSpeedButtonEx counts as a separator, so another kind of
// control on the toolbar would also read as "|".
QStringList ToolbarNames(QWidget* toolbar)
{
    QStringList names;
    for (int i = 0; i < toolbar->layout()->count(); ++i)
        if (QWidget* w = toolbar->layout()->itemAt(i)->widget()) {
            auto* button = qobject_cast<kv::TSpeedButtonEx*>(w);
            names << (button ? button->Action()->objectName() : QStringLiteral("|"));
        }
    return names;
}

class JournalFrameTest : public ClientWindowsTest {};

TEST_F(JournalFrameTest, EachJournalsMenuAndToolbarInItsOrder)
{
    struct Case {
        const char* name;
        // A std::function hides the differing arguments of the Show and Select functions and
        // returns the common base, so one loop can check both kinds of journal.
        std::function<kv::TfBaseJournalForm*(kv::TNativeConnection*)> open;
        QString menu;    // the grid's own items; the filter bar's follow
        QString toolbar;
    };
    const Case cases[] = {
        {"clients", [](kv::TNativeConnection* c) { return kv::ShowClients(c, 0); },
         "aAddClient aEditClient aDelClient | aPrint | aSelect aSelectAll aUnSelectAll | aMergeClients",
         "aRefresh | aAddClient aEditClient aDelClient | aPrint"},
        {"clients to choose from", [](kv::TNativeConnection* c) { return kv::SelectClient(c, 0, nullptr, false); },
         "aAddClient aEditClient aDelClient | aPrint | aSelect aSelectAll aUnSelectAll | aMergeClients",
         "aSelectClient | aRefresh | aAddClient aEditClient aDelClient | aPrint"},
        {"documents", [](kv::TNativeConnection* c) { return kv::ShowDocuments(c, 1); },
         "aAddDocument aEditDocument aDelDocument | aPrint aExportCSV | aSelect aSelectAll aUnSelectAll",
         "aDatePeriod | aRefresh | aAddDocument aEditDocument aDelDocument | aPrint"},
        {"documents to choose from", [](kv::TNativeConnection* c) { return kv::SelectDocument(c, 1, nullptr); },
         "aAddDocument aEditDocument aDelDocument | aPrint aExportCSV | aSelect aSelectAll aUnSelectAll",
         "aSelectDocument | aDatePeriod | aRefresh | aAddDocument aEditDocument aDelDocument | aPrint"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::TfBaseJournalForm* journal = c.open(conn.get());
        // A null journal ends the test here, because the following lines use the pointer.
        ASSERT_TRUE(journal);
        const QStringList menu = c.menu.split(' ');
        // Only as many entries as expected are compared, 11 for the clients with the separators
        // counted. A menu that is too short still fails, since mid() then returns fewer.
        EXPECT_EQ(MenuNames(journal->Grid()).mid(0, menu.size()), menu);
        // The toolbar is compared whole, so an additional button fails the case.
        EXPECT_EQ(ToolbarNames(journal->TOOLBARPANEL), c.toolbar.split(' '));
        // The window goes before the next case opens its own on the same connection.
        delete journal->ChildDoc();
    }
}

} // namespace
