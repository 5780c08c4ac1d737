// The document card on the offscreen platform over a real database: one card per document,
// the unopened mark, the copy menu and copies, the history page, the close question, the state
// change, rights, a document that did not load, the header and the lines, and screenshots.

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "plugins/api/uprofilexml.h"
#include "app/data/uvtgridviewport.h"
#include "app/modulehooks.h"
#include "app/routines.h"
#include "controls/attabs.h"
#include "controls/fbasechildform.h"
#include "controls/ueditbtnex.h"
#include "controls/kvflowpanel.h"
#include "controls/ukvborderpanel.h"
#include "controls/utabbedpanel.h"
#include "documents/card/fdialogaddtocart.h"
#include "documents/card/fformdocumentsetstate.h"
#include "documents/card/fformdocumetedit.h"
#include "documents/card/fframedocumentheader.h"
#include "documents/card/fframedocumentproducts.h"
#include "documents/data/documentdataclass.h"
#include "documents/journal/fformdocuments.h"
#include "grid/uvtgrid.h"
#include "grid/vtgridcolumn.h"
#include "grid/vtgriddatathread.h"
#include "tests/controls/widgetinput.h"
#include "tests/documents/clientwindowsfixture.h"
#include "tests/documents/documentsfixture.h"
#include "tests/support/desktopnumber.h"
#include "tests/support/dialoganswer.h"
#include "tests/support/httpserver.h"
#include "tests/support/tempdatafolder.h"
#include "tests/support/iconsetimages.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <optional>

namespace {

using kv::TfFormDocumetEdit;

// A fixture for tests that drive the card through its own methods and actions, then compare what
// its widgets show with what the database holds. SetUp opens a launcher window whose child
// `opener` stands for the window the card is opened from, and stores one catalog product, 501. A
// test usually calls NewDocument, then Open, and reads results back with Field or Value.
// OpenJournal must come before Listed and ListedAmount, which use `journal` unchecked. TearDown
// closes the windows first and lets grid threads end before the base fixture goes.
class CardTest : public DocumentsDbTest {
protected:
    kvtest::IconSetImages icons; // the windows draw with the program's own pictures
    void SetUp() override
    {
        // The helpers come up before the base fixture and are freed after it in TearDown, so the
        // two orders mirror each other.
        kv::InitAppHelpers(folder.programDir() + "/kovrel10");
        DocumentsDbTest::SetUp();
        kv::AppConst().BaseCurrencyShortName = "руб.";
        // The viewports outlive a single test, so they are emptied before loading from this test's
        // database; otherwise sizes an earlier test left could show up here.
        kv::VTGridViewports().Clear();
        kv::VTGridViewports().LoadFromDatabase(conn.get());
        // The handler captures the fixture, so TearDown has to take it away again before the
        // fixture object is gone.
        kv::SetRightDeniedHandler([this](const QString& message) { denied << message; });
        launcher = kv::NewChildDoc(77);
        opener = new QWidget(launcher);
        Exec("insert into tproducts (fid, fname, fnumber, fiddirectories) values (501, 'Шуруп', '000000501', 0)");
    }
    void TearDown() override
    {
        // Cards are found through the list of open forms, because a test may open more than one
        // and some, like the copy CloneInto opens, are not kept in the fixture.
        for (kv::TfBaseChildForm* form : kv::TfBaseChildForm::OpenForms())
            if (qobject_cast<TfFormDocumetEdit*>(form) && form->ChildDoc())
                delete form->ChildDoc();
        if (journal)
            delete journal->ChildDoc();
        delete launcher.data();
        // Grids load on their own threads. These must have finished before the base fixture is
        // torn down, and a thread that does not end in time fails the test.
        EXPECT_TRUE(TVTGridDataThread::WaitForAll(20000));
        // Objects released with deleteLater are destroyed here; without an event loop running
        // between tests they would linger into the next one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Tests install hooks that capture their local variables by reference, so a hook left in
        // place would refer to variables that no longer exist.
        kv::ModuleHooks() = kv::TModuleHooks();
        kv::SetRightDeniedHandler(nullptr);
        DocumentsDbTest::TearDown();
        kv::FreeAppHelpers();
    }
    // No Save follows CreateDocument, yet callers update and read the row by the returned id at
    // once, so with false as its last argument CreateDocument has to store the row itself.
    int NewDocument(int type)
    {
        kv::TDocumentDataClass doc;
        doc.CreateDocument(conn.get(), type, false);
        return doc.ID;
    }
    // Returns only once the lines have loaded, so a test can count rows straight away. The fixed
    // size keeps the screenshots comparable.
    TfFormDocumetEdit* Open(int id)
    {
        TfFormDocumetEdit* card = kv::ShowDocumentEdit(conn.get(), opener, id);
        card->ChildDoc()->resize(900, 560);
        card->ChildDoc()->show();
        WaitLines(card);
        return card;
    }
    void WaitLines(TfFormDocumetEdit* card)
    {
        // A card may have no grid for its lines, and then there is nothing to wait for. A
        // timed-out ASSERT leaves only this helper, not the calling test, and skips the refresh of
        // the actions below.
        TVTGrid* grid = card->Lines()->Grid();
        if (grid) {
            ASSERT_TRUE(QTest::qWaitFor([grid] { return grid->DataThread() == nullptr && grid->DataLoaded(); }, 20000));
        }
        card->Lines()->UpdateActions();
    }
    // The journal of the type, loaded.
    void OpenJournal(int type)
    {
        journal = kv::ShowDocuments(conn.get(), type);
        ASSERT_TRUE(journal);
        TVTGrid* grid = journal->Grid();
        ASSERT_TRUE(QTest::qWaitFor([grid] { return grid->DataThread() == nullptr && grid->DataLoaded(); }, 20000));
    }
    // What the journal's row of the document shows in the field; "gone" when it lists no such row.
    QString Listed(int id, const char* field) const
    {
        TVTGrid* grid = journal->Grid();
        TVTGridDataClass* row = grid->FindRowByID(id);
        return row ? row->GetAsString(grid->FieldIndexByName(field)) : QStringLiteral("gone");
    }
    // The journal's total of the document; -1 when it lists no such row.
    double ListedAmount(int id) const
    {
        TVTGrid* grid = journal->Grid();
        TVTGridDataClass* row = grid->FindRowByID(id);
        return row ? row->GetAsFloat(grid->FieldIndexByName("FAMOUNT")) : -1;
    }
    QString Field(int id, const char* column)
    {
        return Value(QString("select %1 from tadm_order where fid=%2").arg(column).arg(id));
    }
    // The open state dialog, its list loaded and the state focused; nullptr when none is open.
    static kv::TfFormDocumentSetState* StateDialogOn(int stateId)
    {
        auto* dialog = qobject_cast<kv::TfFormDocumentSetState*>(QApplication::activeModalWidget());
        if (!dialog)
            return nullptr;
        TVTGrid* grid = dialog->Grid();
        if (!QTest::qWaitFor([grid] { return grid->DataThread() == nullptr && grid->DataLoaded(); }, 20000))
            return nullptr;
        // When no row has the wanted id the focus stays where it was and the dialog is still
        // returned, so a test must have inserted the state before opening the dialog.
        for (int i = 0; i < grid->RowCount(); ++i)
            if (grid->RowAt(i)->ID == stateId)
                grid->FocusRow(grid->RowAt(i), false);
        // Brings the OK action in line with the row just focused, because triggering a disabled
        // action does nothing.
        dialog->aOKUpdate();
        return dialog;
    }
    void Shot(TfFormDocumetEdit* card, const char* name)
    {
        // Saving a pixmap does not create missing folders. The result of save is not checked, so a
        // failed screenshot never fails a test.
        QDir().mkpath(KOVREL_BINARY_DIR "/screenshots");
        card->ChildDoc()->grab().save(QString(KOVREL_BINARY_DIR "/screenshots/") + name + ".png");
    }

    kvtest::TempDataFolder folder{false};
    // Guarded pointers: they turn null when the window is destroyed elsewhere, which lets TearDown
    // delete without a double free.
    QPointer<kv::TChildDoc> launcher;
    QPointer<kv::TfFormDocuments> journal;
    // A child of `launcher` and destroyed with it, so it is not deleted separately.
    QWidget* opener = nullptr;
    // Messages of the refused actions in the order they came; its size tells how often the user
    // was told about a missing right.
    QStringList denied;
};

TEST_F(CardTest, OneCardPerDocumentAndTheUnopenedMarkIsClearedAlone)
{
    const int id = NewDocument(0);
    Exec(QString("update tadm_order set fhighlight=1, fannotation='старое' where fid=%1").arg(id));
    // The journal is loaded before the card opens, so its row still carries the mark and the later
    // check proves that an open journal is brought up to date.
    OpenJournal(0);
    EXPECT_EQ(Listed(id, "FHIGHLIGHT"), "1") << "drawn bold";
    TfFormDocumetEdit* card = Open(id);
    // A second request for the same document gives back the very same card and not a new window.
    EXPECT_EQ(kv::ShowDocumentEdit(conn.get(), opener, id), card);
    EXPECT_TRUE(kv::IsDocumentEditOpen(id));
    EXPECT_FALSE(kv::IsDocumentEditOpen(id + 1));
    EXPECT_EQ(Field(id, "fhighlight"), "0");
    // The database is already changed at this point, but the journal follows through the event
    // loop, so its row is polled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Listed(id, "FHIGHLIGHT") == "0"; })) << "the journal's row is plain";
    EXPECT_FALSE(card->aOK->isEnabled()) << "opening is no edit";
    EXPECT_TRUE(card->windowTitle().startsWith("Заказ № ")) << card->windowTitle().toStdString();

    // An order: number and date fixed, no agreement, the shipping panels shown.
    kv::TfFrameDocumentHeader* header = card->Header();
    EXPECT_FALSE(header->EditNumber->Button()->isEnabled());
    EXPECT_FALSE(header->EditDate->Button()->isEnabled());
    // isHidden looks at the panel's own flag. isVisible would also be false when just a parent is
    // not shown, and would prove nothing about the panel.
    EXPECT_TRUE(header->PAGREEMENT->isHidden());
    EXPECT_FALSE(header->POrderShipping->isHidden());
    Shot(card, "documentcard");
    card->Tabs()->SetActivePage(1);
    Shot(card, "documentcard_history");
}

TEST_F(CardTest, TheAnnotationKeepsTheSizeItWasDraggedToForItsType)
{
    // Both orders have the same type, as the size is shared by cards of one type. The second stays
    // closed until the first card is gone.
    const int first = NewDocument(0), second = NewDocument(0);
    TfFormDocumetEdit* card = Open(first);
    kv::TKVBorderPanel* memo = card->Header()->PanelOrderAnnotation;
    const QSize before = memo->size();
    kv::TSizeDragPanel* grip = memo->Grip();
    ASSERT_TRUE(grip->isVisible());
    // Grabs the handle two pixels inside its right and top edges and drags it 30 right and 40
    // down; the panel must grow by exactly that much.
    kvtest::Drag(grip, QPoint(grip->width() - 2, 2), QPoint(30, 40));
    EXPECT_EQ(memo->size(), before + QSize(30, 40));
    EXPECT_EQ(card->Header()->POrderAnnotation->height(), memo->height() + 5);
    EXPECT_EQ(card->Header()->height(), card->Header()->PHEADER->height()) << "the header grows with it";
    // With the first card gone, the second can only get the dragged size from what was stored.
    delete card->ChildDoc();

    // Another order's card takes the stored size.
    card = Open(second);
    EXPECT_EQ(card->Header()->PanelOrderAnnotation->size(), before + QSize(30, 40));
}

TEST_F(CardTest, CopyMenuOffersOtherTypesAndTheCopyOpensWithItsLines)
{
    const int id = NewDocument(0);
    OpenJournal(1);
    TfFormDocumetEdit* card = Open(id);
    // One price has a decimal comma and the other a point, and both must be read: 12.5 + 2.5 gives
    // the 15.00 checked on the copy. The same product added twice stays two lines of quantity 1.
    card->Lines()->AddCatalogProduct(501, "12,5", "");
    card->Lines()->AddCatalogProduct(501, "2.5", "");
    // The menu is filled when it is about to pop up, so the handler is called directly instead of
    // showing the menu.
    card->CloneDocumentPopupMenuPopup();
    QStringList types;
    for (QAction* a : card->CloneDocumentPopupMenu->actions()) {
        // Each entry carries its document type number as data. Orders are type 0, so a value above
        // 0 shows they are not offered as a target.
        EXPECT_GT(a->data().toInt(), 0) << "never the orders";
        types << a->text();
    }
    EXPECT_EQ(types.first(), "Счет");
    EXPECT_EQ(types.size(), 5);

    // Returns the id of the new document, or 0 when the copy is refused, as the rights test shows.
    // The copy's card is opened as well and is looked up by that id.
    const int copyId = card->CloneInto(1, "Счет");
    ASSERT_GT(copyId, id);
    auto* copy = kv::FindChildForm<TfFormDocumetEdit>(copyId, false, false);
    ASSERT_TRUE(copy);
    WaitLines(copy);
    EXPECT_EQ(copy->Lines()->Grid()->RowCount(), 2);
    EXPECT_EQ(copy->EditQTY->Text(), "2");
    EXPECT_EQ(copy->EditTotal->Text(), kvtest::DesktopNumber("15.00") + " руб.");
    EXPECT_TRUE(QTest::qWaitFor([&] { return ListedAmount(copyId) == 15; })) << "the invoices' journal lists it";
    EXPECT_EQ(ListedAmount(id), -1) << "the order is no invoice";
}

TEST_F(CardTest, HistoryCaptionCountsEntriesAndCommentsLoadNothing)
{
    const int id = NewDocument(1);
    // A new document already comes with a history entry, so it is removed to see the caption
    // without any. The state change test counts that entry: one change there gives "(2)".
    Exec(QString("delete from tadmorder_state_histroy where fidadmorder=%1").arg(id));
    TfFormDocumetEdit* card = Open(id);
    const QString emptyCaption = card->Tabs()->Tabs()->GetTabData(1)->TabCaption;
    EXPECT_TRUE(emptyCaption.contains("История"));
    EXPECT_FALSE(emptyCaption.contains("(")) << emptyCaption.toStdString();

    // An entry with an empty comment counts like the others. The image tag names a local file, to
    // show that text in a comment cannot make the page read from the disk.
    for (const char* comment : {"первый", "<img src=\"/etc/hostname\">", ""})
        kv::AddStateHistory(conn.get(), id, 0, comment);
    card->ShowStateHistory();
    EXPECT_TRUE(card->Tabs()->Tabs()->GetTabData(1)->TabCaption.contains("(3)"));
    EXPECT_TRUE(card->History()->toPlainText().contains("Новый заказ"));
    EXPECT_TRUE(card->History()->toPlainText().contains("первый"));
    // Asks the browser for the file directly; an invalid result means the page refuses to load it,
    // whether or not the file exists on the machine.
    EXPECT_FALSE(card->History()
                     ->loadResource(QTextDocument::ImageResource, QUrl::fromLocalFile("/etc/hostname"))
                     .isValid());
    EXPECT_FALSE(card->History()->openLinks());
}

TEST_F(CardTest, LinesFollowTheCatalogChoiceAndTheTotals)
{
    const int id = NewDocument(1);
    OpenJournal(1);
    TfFormDocumetEdit* card = Open(id);
    kv::TfFrameDocumentProducts* lines = card->Lines();
    lines->AddCatalogProduct(501, "12,5", "");
    TVTGrid* grid = lines->Grid();
    ASSERT_EQ(grid->RowCount(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ListedAmount(id) == 12.5; })) << ListedAmount(id);
    EXPECT_EQ(grid->GetValueAsFloat("FQTY"), 1);
    EXPECT_EQ(grid->GetValueAsFloat("FAMOUNT"), 12.5);
    EXPECT_EQ(card->EditTotal->Text(), kvtest::DesktopNumber("12.50") + " руб.");
    EXPECT_EQ(Field(id, "famount").toDouble(), 12.5);
    // Only product 501 was inserted by SetUp, so 999 is unknown and the call must leave the lines
    // as they were.
    lines->AddCatalogProduct(999, "1", "");
    EXPECT_EQ(grid->RowCount(), 1) << "no such product";

    // Deleting recomputes the totals as adding does.
    {
        // Answers the confirmation question, and lives only for this block so that it cannot
        // answer a later dialog unnoticed.
        kvtest::DialogAnswer yes("aYes");
        lines->aCartPosDeleteExecute();
    }
    EXPECT_EQ(grid->RowCount(), 0);
    EXPECT_EQ(card->EditTotal->Text(), kvtest::DesktopNumber("0.00") + " руб.");
    EXPECT_EQ(Field(id, "famount").toDouble(), 0);

    // The export offers the type's name.
    lines->AddCatalogProduct(501, "3", "");
    QString offered;
    // Replaces the file dialog. The empty path returned is what a cancelled dialog gives, so just
    // the suggested name is looked at.
    lines->ExportDialog = [&](const QString& start) {
        offered = start;
        return QString();
    };
    lines->UpdateActions();
    lines->aExportCSVExecute();
    EXPECT_EQ(QFileInfo(offered).fileName(), "Счет.csv");

    // The journal's row shows the totals the lines left.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ListedAmount(id) == 3; })) << ListedAmount(id);
    // No dialog answer is prepared here: changed lines are already stored along with their totals,
    // so closing has nothing to ask.
    EXPECT_TRUE(card->CloseQuery());
}

TEST_F(CardTest, AnEditedLineShowsInItsRowTheFooterAndTheCardTotals)
{
    const int id = NewDocument(1);
    TfFormDocumetEdit* card = Open(id);
    kv::TfFrameDocumentProducts* lines = card->Lines();
    lines->AddCatalogProduct(501, "12,5", "");
    lines->AddCatalogProduct(501, "12,5", "");
    TVTGrid* grid = lines->Grid();
    ASSERT_EQ(grid->RowCount(), 2);
    grid->FocusRow(grid->RowAt(0), false);
    lines->UpdateActions();
    // The edit dialog blocks inside aCartEditQtyExecute, so the answer is queued first and runs
    // from the dialog's own event loop. Queued afterwards it would never be reached.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<kv::TfDialogAddToCart*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->eQuantity->setValue(3);
        dialog->ePrice->setValue(2.5);
        dialog->aOK->trigger();
    });
    lines->aCartEditQtyExecute();
    // The edited row becomes 3 × 2.5 = 7.5. With the untouched row of 1 × 12.5 the card must show
    // a quantity of 4 and a total of 20.
    EXPECT_EQ(grid->RowAt(0)->GetAsFloat(grid->RowAt(0)->FieldIndexByName("FAMOUNT")), 7.5);
    EXPECT_EQ(card->EditQTY->Text(), "4"); // whole pieces, no decimals
    EXPECT_EQ(card->EditTotal->Text(), kvtest::DesktopNumber("20.00") + " руб.");
    EXPECT_EQ(Field(id, "famount").toDouble(), 20);
    EXPECT_EQ(Field(id, "fqty").toDouble(), 4);
    EXPECT_TRUE(lines->LinesChanged);
    // The footer moved by the row's difference to what a full count gives.
    std::vector<double> shown;
    // The totals as left by the edit are noted before CalcColumnTotals overwrites them with a full
    // count; a wrong difference in any column shows up as a mismatch.
    for (TVTGridColumn* column : grid->Columns())
        shown.push_back(column->FooterTotal);
    grid->CalcColumnTotals();
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_DOUBLE_EQ(shown[i], grid->Columns()[i]->FooterTotal) << i;
}

// Changing only a line's quantity keeps its price and amount on every desktop: the dialog
// opens with the line's own numbers, also a price of 1000 and more and one with a fraction.
TEST_F(CardTest, ChangingOnlyTheQuantityKeepsThePrice)
{
    const struct {
        const char* name;
        const char* price;
        double newQty;
        double wantPrice;
    } cases[] = {
        {"price with a decimal comma", "12,5", 2, 12.5},
        {"price of 1000 and more", "1099.89", 3, 1099.89},
        {"price with a fraction", "4590.5", 7, 4590.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int id = NewDocument(1);
        TfFormDocumetEdit* card = Open(id);
        kv::TfFrameDocumentProducts* lines = card->Lines();
        lines->AddCatalogProduct(501, c.price, "");
        TVTGrid* grid = lines->Grid();
        ASSERT_EQ(grid->RowCount(), 1);
        grid->FocusRow(grid->RowAt(0), false);
        lines->UpdateActions();
        // Starts at -1, which no line has, so a dialog that never opened cannot pass for one with
        // the right numbers.
        double openedQty = -1, openedPrice = -1;
        // Opens the line's edit dialog once and notes the numbers it starts with. With a quantity
        // it changes only that and accepts; with nullopt it just looks and cancels.
        auto answer = [&](std::optional<double> qty) {
            QTimer::singleShot(0, [&openedQty, &openedPrice, qty] {
                auto* dialog = qobject_cast<kv::TfDialogAddToCart*>(QApplication::activeModalWidget());
                ASSERT_NE(dialog, nullptr);
                openedQty = dialog->eQuantity->value();
                openedPrice = dialog->ePrice->value();
                if (qty) {
                    dialog->eQuantity->setValue(*qty);
                    dialog->aOK->trigger();
                } else {
                    dialog->aCancel->trigger();
                }
            });
            lines->aCartEditQtyExecute();
        };
        answer(c.newQty);
        EXPECT_DOUBLE_EQ(openedQty, 1);
        EXPECT_DOUBLE_EQ(openedPrice, c.wantPrice);
        const auto stored = Rows(QString("select fqty, fprice, famount from tadm_orderproducts where fidadm_order = %1")
                                     .arg(id));
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_DOUBLE_EQ(kv::StrToFloatAnySep(stored[0][0]), c.newQty);
        EXPECT_DOUBLE_EQ(kv::StrToFloatAnySep(stored[0][1]), c.wantPrice);
        // The amount is compared to within half a hundredth, as it is money computed from
        // fractions: for example 3 × 1099.89 = 3299.67.
        EXPECT_NEAR(kv::StrToFloatAnySep(stored[0][2]), c.newQty * c.wantPrice, 0.005);
        // Opened again: the changed quantity and the same price.
        answer(std::nullopt);
        EXPECT_DOUBLE_EQ(openedQty, c.newQty);
        EXPECT_DOUBLE_EQ(openedPrice, c.wantPrice);
    }
}

TEST_F(CardTest, AddingAProductAsksToSaveHeaderEditsFirst)
{
    int catalogOpened = 0;
    // Counts the calls instead of opening a catalog, so the test sees whether the add action got
    // past the question.
    kv::ModuleHooks().OpenCatalogForSelection = [&](kv::TNativeConnection*, auto) { ++catalogOpened; };
    const int id = NewDocument(1);
    TfFormDocumetEdit* card = Open(id);
    card->Lines()->UpdateActions();
    card->Header()->OrderAnnotation->setPlainText("новое");
    {
        // Answering no stops the adding but does not discard the edit: the next attempt asks again
        // and then still has the text to save.
        kvtest::DialogAnswer no("aNo");
        card->Lines()->aAddProductExecute();
        EXPECT_TRUE(no.shown);
    }
    EXPECT_EQ(catalogOpened, 0);
    {
        kvtest::DialogAnswer yes("aYes");
        card->Lines()->aAddProductExecute();
    }
    EXPECT_EQ(catalogOpened, 1);
    EXPECT_EQ(Field(id, "fannotation"), "новое");
    card->Lines()->aAddProductExecute();
    EXPECT_EQ(catalogOpened, 2) << "nothing left to save: no question";
}

TEST_F(CardTest, NoDiscardsHeaderEditsAndKeepsTheLines)
{
    const int id = NewDocument(1);
    TfFormDocumetEdit* card = Open(id);
    // The line is written when it is added, so the answer no below can drop only the header text
    // and the line must still be in the database.
    card->Lines()->AddCatalogProduct(501, "4", "");
    card->Header()->OrderAnnotation->setPlainText("не сохранять");
    EXPECT_TRUE(card->aOK->isEnabled());
    kvtest::DialogAnswer no("aNo");
    EXPECT_TRUE(card->CloseQuery());
    EXPECT_TRUE(no.shown);
    EXPECT_EQ(Field(id, "fannotation"), "");
    EXPECT_EQ(Value(QString("select count(*) from tadm_orderproducts where fidadm_order=%1").arg(id)), "1");
}

TEST_F(CardTest, ANewStateSurvivesALaterSave)
{
    Exec("insert into torder_state (fid, fname) values (7, 'Оплачен')");
    const int id = NewDocument(1);
    TfFormDocumetEdit* card = Open(id);
    card->aNewStateExecute();
    // aNewStateExecute returns while the dialog is still open, unlike the blocking line editor, so
    // the dialog can be used directly and no timer is needed.
    kv::TfFormDocumentSetState* dialog = StateDialogOn(7);
    ASSERT_TRUE(dialog);
    dialog->EditComments->setPlainText("оплата получена");
    QDir().mkpath(KOVREL_BINARY_DIR "/screenshots");
    dialog->grab().save(KOVREL_BINARY_DIR "/screenshots/documentstate.png");
    dialog->aOK->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == nullptr; }));
    EXPECT_EQ(Field(id, "fsatus"), "7");
    // The card reads its history again when the state change is announced, after the dialog's write.
    EXPECT_TRUE(QTest::qWaitFor([&] { return card->Tabs()->Tabs()->GetTabData(1)->TabCaption.contains("(2)"); }));
    // The card was loaded before the state changed. Saving another field from it must not write
    // the old state back over 7.
    card->Header()->OrderAnnotation->setPlainText("после оплаты");
    card->SaveDocument();
    EXPECT_EQ(Field(id, "fsatus"), "7");
    EXPECT_EQ(Field(id, "fannotation"), "после оплаты");
}

TEST_F(CardTest, TheStateDialogStaysOpenOnARefusedChangeAndCancelRecordsNothing)
{
    kvtest::LocalHttpServer server;
    Exec("insert into torder_state (fid, fname) values (7, 'Оплачен')");
    struct Case {
        const char* name;
        const char* profileAddr; // %1: the local server's shop
        const char* reply;       // nullptr: no request expected
        const char* reason;      // what the error message tells
    };
    // In the first case the profile points at the local server, which answers with an error. In
    // the second no profile matches the order's site, so the change has to fail before any request
    // is sent.
    const Case cases[] = {
        {"the site refuses", "%1", "update_orderstatus: error", "не подтвердил статус «Оплачен»"},
        {"no profile serves the site", "http://shop.example/", nullptr, "Нет профиля сайта для"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::TProfileXML profiles;
        // AddProfile's result is one above the index of the profile it added, hence the
        // subtraction before the values are set on it.
        profiles.CurrentIndex = profiles.AddProfile("site", 0) - 1;
        profiles.SetValue("http-addr", QString(c.profileAddr).arg(server.url("/shop/")));
        profiles.SetValue("http-pass", "secret");
        profiles.SetValue("download-orders", "1");
        kv::TAppConst(conn.get()).WriteBlob(kv::kcSiteProfiles, profiles.SaveToText(), true);
        // A reply is queued only when a request is expected; one left over would be taken by a
        // later request.
        if (c.reply)
            server.enqueue(kvtest::ScriptedReply::Ok(c.reply));
        const int requestsBefore = server.requests().size();
        kv::TDocumentDataClass doc;
        doc.CreateDocument(conn.get(), 0, true);
        doc.SetValue("FAPPTYPE", "ESHOP");
        doc.SetValue("FSERVER_NAME", QString("http://127.0.0.1:%1").arg(server.port()));
        // Each case's order has a site id of its own: the site and its id name one order.
        doc.SetValue("FSYNCID", QString::number(345 + int(&c - cases)));
        doc.Save(conn.get());

        bool stayedOpen = false;
        QString told;
        QWidget card; // the order's card, which waits for the dialog
        bool ended = false;
        // Starts as true, so the false checked below must have come from the callback, which is
        // also called when the dialog is cancelled.
        bool applied = true;
        kv::ShowDocumentSetState(conn.get(), &doc, &card, [&](bool recorded) {
            ended = true;
            applied = recorded;
        });
        kv::TfFormDocumentSetState* dialog = StateDialogOn(7);
        ASSERT_TRUE(dialog);
        EXPECT_FALSE(card.isEnabled()) << "the card waits for the dialog";
        {
            kvtest::DialogAnswer answer("aOK");
            dialog->aOK->trigger();
            // The site is asked off the dialog's thread; the refusal shows once it has answered.
            ASSERT_TRUE(QTest::qWaitFor([&] { return answer.shown; }, 30000));
            told = answer.text;
        }
        // Noted before cancelling, since the point is that the refusal itself left the dialog open
        // for another try.
        stayedOpen = dialog->isVisible();
        dialog->aCancel->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }));
        EXPECT_FALSE(applied);
        EXPECT_TRUE(card.isEnabled());
        EXPECT_TRUE(stayedOpen);
        EXPECT_TRUE(told.startsWith("Ошибка смены статуса!")) << told.toStdString();
        EXPECT_TRUE(told.contains(c.reason)) << told.toStdString();
        EXPECT_EQ(Field(doc.ID, "fsatus"), "0");
        EXPECT_EQ(Value(QString("select count(*) from TADMORDER_STATE_HISTROY where fidadmorder = %1 and "
                                "fidorder_state = 7").arg(doc.ID)),
                  "0");
        // The first case adds exactly one request and the second none, so the refusal without a
        // profile came without asking the site.
        EXPECT_EQ(server.requests().size(), requestsBefore + (c.reply ? 1 : 0));
    }
}

TEST_F(CardTest, WithoutTheRightToChangeTheCardOnlyShows)
{
    const int id = NewDocument(1);
    kv::AppUser().SetUserType(2);
    Exec("delete from tpermissions_to_roles where fidrole = 2");
    // With a catalog hook in place, its absence cannot be the reason why the add action is
    // disabled below.
    kv::ModuleHooks().OpenCatalogForSelection = [](kv::TNativeConnection*, auto) {};
    TfFormDocumetEdit* card = Open(id);
    EXPECT_FALSE(card->Editable());
    EXPECT_FALSE(card->aNewState->isEnabled());
    EXPECT_TRUE(card->Header()->OrderAnnotation->isReadOnly());
    EXPECT_FALSE(card->Header()->EditNumber->Button()->isEnabled());
    EXPECT_FALSE(card->Lines()->aAddProduct->isEnabled());
    // Called past the disabled action to show that the method checks for itself. It adds nothing,
    // and the single message expected for the whole test means the two refused calls do not both
    // report.
    card->Lines()->AddCatalogProduct(501, "3", "");
    EXPECT_EQ(Value(QString("select count(*) from tadm_orderproducts where fidadm_order=%1").arg(id)), "0");
    EXPECT_EQ(card->CloneInto(3, "Накладная"), 0);
    EXPECT_EQ(denied.size(), 1);
    EXPECT_EQ(Value("select count(*) from tadm_order where fidadm_doctype=3"), "0");
}

TEST_F(CardTest, ACardWhoseDocumentDidNotLoadNeverSaves)
{
    {
        // A document without a row opens no card at all.
        kvtest::DialogAnswer answer("aOK");
        EXPECT_EQ(kv::ShowDocumentEdit(conn.get(), opener, 424242), nullptr);
        EXPECT_EQ(answer.text, "Документ удалён другим пользователем: он не открыт.");
    }
    // One deleted as its card loads stays read-only.
    auto* card = new TfFormDocumetEdit(kv::NewChildDoc(424242, nullptr), conn.get());
    card->LoadDocument(424242, opener);
    card->ShowInTab();
    EXPECT_FALSE(card->Loaded());
    EXPECT_FALSE(card->Editable());
    // Changes the data behind the read-only editors, so that SaveDocument has something it could
    // write and must still write nothing.
    card->Document()->SetValue("FANNOTATION", "x");
    card->SaveDocument();
    EXPECT_FALSE(card->aOK->isEnabled());
    EXPECT_TRUE(card->CloseQuery());
    EXPECT_EQ(Value("select count(*) from tadm_order where fannotation='x'"), "0");
}

TEST_F(CardTest, HeaderRenumbersAndMarksOnlyTheEditedField)
{
    Exec("update tadm_doctype set fnumprefix='Д-', fnumsuffix='' where fid=3");
    const int id = NewDocument(3);
    TfFormDocumetEdit* card = Open(id);
    kv::TfFrameDocumentHeader* header = card->Header();
    EXPECT_FALSE(header->PAGREEMENT->isHidden());
    EXPECT_TRUE(header->POrderShipping->isHidden());
    const QString number = card->Document()->GetString("FNUMBER");
    // A null number means the entry is refused and the old number stays: zero, negative and
    // non-numeric input. The accepted 15 is padded to nine digits after the type's prefix, giving
    // Д-000000015.
    struct Case {
        const char* entered;
        const char* number;
    } cases[] = {{"0", nullptr}, {"-3", nullptr}, {"abc", nullptr}, {"15", "Д-000000015"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entered);
        kvtest::InputAnswer answer(c.entered);
        header->EditNumberButtonClick();
        EXPECT_TRUE(answer.shown);
        EXPECT_EQ(card->Document()->GetString("FNUMBER"), c.number ? QString(c.number) : number);
        EXPECT_EQ(header->EditNumber->Text(), c.number ? QString(c.number) : number);
    }
    // The bare number is kept beside the formatted one, without prefix or padding.
    EXPECT_EQ(card->Document()->GetString("FNUMBERINT"), "15");
    card->SaveDocument();
    EXPECT_EQ(Field(id, "fnumber"), "Д-000000015");
}

TEST_F(CardTest, AnExtraFieldEditorMarksOnlyItsFieldAndLoadingMarksNothing)
{
    kv::AddDocTypeField(conn.get(), 3, "Склад", kv::dfText, 1, QString());
    kv::AddDocTypeField(conn.get(), 3, "Водитель", kv::dfText, 1, QString());
    const int id = NewDocument(3);
    TfFormDocumetEdit* card = Open(id);
    const QList<kv::TEditButtonEx*> editors = card->Header()->ExtraFieldEditors();
    ASSERT_EQ(editors.size(), 2);
    // Filling the editors while loading must not count as typing, or each card would open with
    // unsaved changes.
    EXPECT_FALSE(card->IsDocumentModified());
    EXPECT_FALSE(card->aOK->isEnabled());
    editors[0]->Edit()->setText("Главный");
    kv::TDocumentDataClass* doc = card->Document();
    EXPECT_TRUE(doc->Fields.GetField(0)->Modified);
    EXPECT_FALSE(doc->Fields.GetField(1)->Modified);
    // The document's own flag stays clear, since an extra field keeps its own, yet the card must
    // still offer saving: it has to look at both.
    EXPECT_FALSE(doc->Modified);
    EXPECT_TRUE(card->aOK->isEnabled());
    card->SaveDocument();
    EXPECT_EQ(Value(QString("select %1 from tadm_doc3 where fiddoc=%2").arg(doc->Fields.GetField(0)->FieldName).arg(id)),
              "Главный");
}

TEST_F(CardTest, AnEmptyDocumentDateIsRefusedNamingTheField)
{
    const int id = NewDocument(3);
    TfFormDocumetEdit* card = Open(id);
    QLineEdit* date = card->Header()->EditDate->Edit();
    // Clears the date by keyboard, as a user would, so the editor's own change handling runs.
    date->selectAll();
    QTest::keyClick(date, Qt::Key_Delete);
    ASSERT_TRUE(card->Header()->EditDate->Text().isEmpty());
    ASSERT_TRUE(card->aOK->isEnabled());
    {
        kvtest::DialogAnswer told("aOK");
        EXPECT_FALSE(card->SaveDocument()) << "saved without a date";
        EXPECT_TRUE(told.text.contains("«Дата документа»")) << told.text.toStdString();
    }
    // The refused save must leave the date stored earlier in place and not write an empty one.
    EXPECT_EQ(Value(QString("select count(*) from tadm_order where fid=%1 and fcreatedate is not null").arg(id)), "1");
    // A date typed in again is saved.
    QTest::keyClicks(date, "20.03.2026");
    card->SaveDocument();
    EXPECT_EQ(Value(QString("select count(*) from tadm_order where fid=%1 and fcreatedate=date '2026-03-20'").arg(id)),
              "1");
}

TEST_F(CardTest, AnExtraFieldWhoseColumnIsGoneIsReportedAndTheOthersAreSaved)
{
    // The returned number is part of the column's name in the type's value table, which the last
    // check uses to read the value back.
    const int kept = kv::AddDocTypeField(conn.get(), 3, "Склад", kv::dfText, 1, QString());
    // A definition whose column the value table does not have.
    Exec("insert into tadm_doctype_fields (fid, fiddoctype, fname, ffieldname, ffieldtype, fdatatype, fpartorder) "
         "values (900, 3, 'Водитель', 'FDRIVER', 1, 0, 900)");
    const int id = NewDocument(3);
    TfFormDocumetEdit* card = Open(id);
    const QList<kv::TEditButtonEx*> editors = card->Header()->ExtraFieldEditors();
    ASSERT_EQ(editors.size(), 2);
    editors[0]->Edit()->setText("Главный");
    editors[1]->Edit()->setText("Петров");
    kvtest::DialogAnswer answer("aOK");
    // Saving meets one field it can write and one it cannot. The message must name only the
    // failing one, and the failure must not undo the other.
    card->aOK->trigger();
    EXPECT_TRUE(answer.shown);
    EXPECT_TRUE(answer.text.contains("«Водитель»")) << answer.text.toStdString();
    EXPECT_FALSE(answer.text.contains("Склад"));
    EXPECT_EQ(Value(QString("select ffield_str_%1 from tadm_doc3 where fiddoc=%2").arg(kept).arg(id)), "Главный");
}

} // namespace
