// The client card on the offscreen platform over a real database: one card per client, the
// fields and their columns, the discount field, the close question, groups, rights, a client
// without a row, the archive following the number, the price-policy window closing with the
// card, every text field held to its column's length, and the screenshots.

#include "app/uattrsetup.h"
#include "controls/udialoghtml.h"
#include "controls/kvflowpanel.h"
#include "controls/ueditbtnex.h"
#include "controls/utabbedpanel.h"
#include "documents/clients/clientcard.h"
#include "documents/clients/filelinkstorage.h"
#include "documents/clients/uformclientedit.h"
#include "documents/clients/uformclientpricing.h"
#include "documents/clients/uframefileslink.h"
#include "documents/data/documentfieldlist.h"
#include "tests/documents/clientwindowsfixture.h"
#include "tests/controls/widgetinput.h"
#include "tests/support/dialoganswer.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

namespace {

using kv::TfFormClientEdit;
using kvtest::DialogAnswer;

// Each test writes its own client with SQL, opens the card on it, drives the card's fields and
// actions, and reads the tables back with Value or Rows. The results are taken from the database
// rather than from the card, so a value that stays in the form without reaching its column makes
// the test fail.
class ClientCardTest : public ClientWindowsTest {
protected:
    // Gives null when the card is not opened, for example without the view right, so callers test
    // the pointer before they use it.
    TfFormClientEdit* Open(int id) { return OpenCard(id); }
    // Pending events are run before the grab, so that layouts and repaints caused by showing the
    // window or switching a page are in the picture. Nothing compares the image; it is there to be
    // looked at.
    void Shot(QWidget* w, const char* name)
    {
        QDir().mkpath(KOVREL_BINARY_DIR "/screenshots");
        QCoreApplication::processEvents();
        w->grab().save(QString(KOVREL_BINARY_DIR "/screenshots/") + name);
    }
    // A column's length as the schema declares it.
    int ColumnLength(const char* table, const char* column)
    {
        // The length comes from Firebird's system tables, so a test follows a schema change by
        // itself. Unquoted names are stored there in upper case, so callers pass "TADM_CLIENTS",
        // not "tadm_clients". The length is in characters, not bytes, which matters for Cyrillic
        // text. A result that is no number becomes 0.
        return Value(QString("select f.rdb$character_length from rdb$relation_fields r join rdb$fields f on "
                             "f.rdb$field_name = r.rdb$field_source where r.rdb$relation_name = '%1' and "
                             "r.rdb$field_name = '%2'")
                         .arg(table, column))
            .toInt();
    }
};

TEST_F(ClientCardTest, OneCardPerClientShowingItsRecord)
{
    const int id = Client("K001", "ООО «Ромашка»");
    // Type 1 with discount 5 is what the discount field shows as -5, and the ISO date is what the
    // card shows as 03.02.2020.
    Exec(QString("update tadm_clients set finn='7701234567', fdiscount_type=1, fdiscount=5, fsubscribe=1, "
                 "fhttp='romashka.ru', fcountry='Россия', fogrn_date='2020-02-03' where fid=%1")
             .arg(id));
    Exec("insert into tadm_clients_group (fid,fname) values (5,'Оптовики')");
    // The address, the contract and the workplace are added through the record class before the
    // card opens, so each of the three grids must list exactly one row.
    kv::TClientDataClass record;
    record.Load(conn.get(), id);
    record.AddAddress(conn.get(), "Тверь, ул. Советская, 1");
    record.AddContract(conn.get(), "Договор 12", QDate(2026, 1, 10));
    record.AddWorkPlace(conn.get(), "http://shop.ru", "Иванов Иван", "k001@mail.ru", "+7 900 000-00-00", "");

    TfFormClientEdit* card = Open(id);
    ASSERT_TRUE(card);
    // Asking again for an open client must return the same object, not a second card whose edits
    // could overwrite those of the first.
    EXPECT_EQ(kv::ShowClientEdit(conn.get(), nullptr, id), card);
    EXPECT_TRUE(kv::IsClientEditOpen(id));
    EXPECT_FALSE(kv::IsClientEditOpen(id + 1));
    EXPECT_EQ(card->windowTitle(), "Карточка клиента - ООО «Ромашка»");
    EXPECT_EQ(card->EditNumber->Text(), "K001");
    EXPECT_EQ(card->TextEdit("EditInn")->text(), "7701234567");
    EXPECT_EQ(card->TextEdit("EditHTTP")->text(), "romashka.ru");
    EXPECT_EQ(card->TextEdit("Editcountry")->text(), "Россия");
    EXPECT_EQ(card->EditOGRN_DATE->Text(), "03.02.2020");
    EXPECT_EQ(card->EditSTATUS->Edit()->text(), "Активный");
    EXPECT_EQ(card->EditORGSTATE->Edit()->text(), "Физ");
    EXPECT_TRUE(card->EditSUBSCRIBE->isChecked());
    EXPECT_EQ(card->EditDiscountValue->value(), -5.0);
    EXPECT_EQ(card->AddressGrid()->RowCount(), 1);
    EXPECT_EQ(card->ContractGrid()->RowCount(), 1);
    EXPECT_EQ(card->WorkPlaceGrid()->RowCount(), 1);
    // Two rows: group 0, which the test did not add and the client already belongs to, and group 5
    // from above, which is listed but not ticked.
    ASSERT_EQ(card->GroupGrid()->RowCount(), 2);
    EXPECT_EQ(card->GroupGrid()->GetCheckState(card->GroupGrid()->FindRowByID(0)), Qt::Checked);
    EXPECT_EQ(card->GroupGrid()->GetCheckState(card->GroupGrid()->FindRowByID(5)), Qt::Unchecked);
    // Filling the fields from the record must not count as editing. Otherwise a card that was just
    // opened would offer to save and would ask its question on closing.
    EXPECT_FALSE(card->IsModified());
    EXPECT_FALSE(card->aOK->isEnabled());
    // Printing needs the report module; the catalog-variant buttons need the catalog.
    EXPECT_FALSE(card->aPrint->isEnabled());
    EXPECT_FALSE(card->aAddCatalogVariant->isEnabled());
    // The price panel has this height with the pricing mode on; with the mode off the last card
    // test expects 60.
    EXPECT_EQ(card->PANEL_PRICE_TOP->height(), 96);

    card->ChildDoc()->show();
    Shot(card->ChildDoc(), "clientcard.png");
    // The prices page has tabs of its own, so both the page and its inner tab are set before the
    // picture is taken.
    card->Pages->SetActivePage(2);
    card->PriceTabs->SetActivePage(0);
    Shot(card->ChildDoc(), "clientcard_prices.png");
    card->Pages->SetActivePage(1);
    Shot(card->ChildDoc(), "clientcard_details.png");
    card->Pages->SetActivePage(3);
    Shot(card->ChildDoc(), "clientcard_files.png");
}

TEST_F(ClientCardTest, TheAttachedFilesFillTheirPanel)
{
    TfFormClientEdit* card = Open(Client("K020", "Ландыш"));
    ASSERT_TRUE(card);
    card->ChildDoc()->show();
    card->Pages->SetActivePage(3);
    // The panel gets its real size when its page is shown and the layout has run. Geometry read
    // before that would be out of date.
    QCoreApplication::processEvents();
    QWidget* panel = card->PANEl_FILELINK;
    ASSERT_TRUE(card->FilesFrame());
    EXPECT_EQ(card->FilesFrame()->geometry(), panel->rect());
    // The list is looked up by its object name, so renaming the widget breaks this test although
    // the card itself would still work.
    auto* list = card->FilesFrame()->findChild<QListWidget*>("ListFileLink");
    ASSERT_TRUE(list);
    // The list's corner is mapped into the panel's coordinates, because its own geometry is
    // relative to its direct parent, which need not be the panel.
    const QRect shown(list->mapTo(panel, QPoint(0, 0)), list->size());
    EXPECT_TRUE(panel->rect().contains(shown)) << "the list is cut off";
    // Up to 8 pixels may go to frames and margins: in a panel 600 wide the list has to be at least
    // 592 wide.
    EXPECT_GE(shown.width(), panel->width() - 8);
}

TEST_F(ClientCardTest, FieldsAreSavedToTheirColumnsInOneGo)
{
    const int id = Client("K002", "Лютик");
    TfFormClientEdit* card = Open(id);
    ASSERT_TRUE(card);
    // Pairs the object name of an editor with the column it is saved to. The texts are written and
    // read back by this one table, so a new pair needs one entry.
    const struct {
        const char* edit;
        const char* column;
    } texts[] = {{"EditTOWN", "ftown"},       {"EditADDR_POST", "faddr_post"}, {"EditKPP", "fkpp"},
                 {"EditBANK_RS", "fbank_rs"}, {"EditORGBOSR", "forgbosr"},     {"EditBASIS_ACT", "fbasis_act"},
                 {"EditHTTP", "fhttp"},       {"Editcountry", "fcountry"}};
    // Every text ends with its own column name, for example "значение ftown", so two fields saved
    // to each other's columns would be noticed.
    for (const auto& t : texts)
        card->TextEdit(t.edit)->setText(QString("значение ") + t.column);
    card->EditName->Edit()->setText("Лютик и К");
    card->EditDescription->setPlainText("Примечание");
    card->EditSUBSCRIBE->setChecked(true);
    // The title follows the name field at once, before anything is saved.
    EXPECT_EQ(card->windowTitle(), "Карточка клиента - Лютик и К");
    EXPECT_TRUE(card->aOK->isEnabled());
    // One trigger saves the plain fields, the name, the note and the check box together; the
    // modified mark must be gone afterwards.
    card->aOK->trigger();
    EXPECT_FALSE(card->IsModified());
    for (const auto& t : texts) {
        SCOPED_TRACE(t.column);
        EXPECT_EQ(Value(QString("select %1 from tadm_clients where fid=%2").arg(t.column).arg(id)),
                  QString("значение ") + t.column);
    }
    // The three values that are not in the table above: the name, the multi-line note, and the
    // tick, which is stored as 1.
    EXPECT_EQ(Rows(QString("select fname, fcomments, fsubscribe from tadm_clients where fid=%1").arg(id)),
              (std::vector<QStringList>{{"Лютик и К", "Примечание", "1"}}));
}

TEST_F(ClientCardTest, ExtraFieldsGetAnEditorEachAndAreSavedWithTheCard)
{
    const int id = Client("K012", "Астра");
    {
        TfFormClientEdit* card = Open(id);
        ASSERT_TRUE(card);
        // Without declared extra fields the panel holds no editors at all, so those found later
        // come from the two declarations below.
        EXPECT_TRUE(card->PCLIENTFIELDS->findChildren<kv::TEditButtonEx*>().isEmpty());
        // There is one card per client, so while this one lives Open would hand it back, still
        // without the new fields. Deleting its window and flushing the deferred deletions makes
        // the next Open build a fresh card.
        delete card->ChildDoc();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    kv::AddDocTypeField(conn.get(), kv::kClientDocType, "Менеджер", kv::dfText, 1, "FMANAGER");
    kv::AddDocTypeField(conn.get(), kv::kClientDocType, "Лимит", kv::dfInteger, 1, "FLIMIT");
    TfFormClientEdit* card = Open(id);
    ASSERT_TRUE(card);
    // The editor's object name is "EditField_" followed by the column name given when the field
    // was declared.
    auto* manager = card->PCLIENTFIELDS->findChild<kv::TEditButtonEx*>("EditField_FMANAGER");
    auto* limit = card->PCLIENTFIELDS->findChild<kv::TEditButtonEx*>("EditField_FLIMIT");
    ASSERT_TRUE(manager && limit);
    manager->SetText("Петров");
    EXPECT_TRUE(card->IsModified());
    // A value that is no number for its integer field is refused and nothing is written.
    limit->SetText("много");
    {
        kvtest::DialogAnswer told("aOK");
        EXPECT_FALSE(card->SaveClient());
        // The message names the field by the caption the user sees, not by its column FLIMIT.
        EXPECT_TRUE(told.text.contains("«Лимит»")) << told.text.toStdString();
    }
    // The count is of the whole row: the valid text for the other field must not be written either
    // when one field is refused.
    EXPECT_EQ(Value(QString("select count(*) from tadm_clients_fields where fidclient=%1").arg(id)), "0");
    // Only the wrong field is corrected. The manager's text has to survive the refused save and go
    // out with this one.
    limit->SetText("15");
    ASSERT_TRUE(card->SaveClient());
    EXPECT_EQ(Rows(QString("select fmanager, flimit from tadm_clients_fields where fidclient=%1").arg(id)),
              (std::vector<QStringList>{{"Петров", "15"}}));
}

TEST_F(ClientCardTest, TheStockListKeepsTheTickedStocksInListOrder)
{
    // The column name of a new attribute is taken from the returned object. The client's stock
    // list stores these names, not the captions.
    const QString moscow = kv::AddNewAttribute(conn.get(), "Склад Москва", kv::adtState, kv::atCommon, "")->FieldName;
    const QString tver = kv::AddNewAttribute(conn.get(), "Склад Тверь", kv::adtState, kv::atCommon, "")->FieldName;
    kv::FreeAttrSetupList();
    const int id = Client("K013", "Гвоздика");
    // Only the later of the two stocks is stored, so the card must open with one of them ticked
    // and the other not.
    Exec(QString("update tadm_clients set fstatelist='%1' where fid=%2").arg(tver).arg(id));
    TfFormClientEdit* card = Open(id);
    ASSERT_TRUE(card);
    // The stocks come in their order, after the one the database starts with.
    const int count = card->EditStateList->count();
    // The two new stocks are addressed from the end of the list, since others may stand before
    // them. With fewer than two items the index count - 2 would be negative and item() would
    // return null.
    ASSERT_GE(count, 2);
    QListWidgetItem* first = card->EditStateList->item(count - 2);
    EXPECT_EQ(first->text(), "Склад Москва");
    EXPECT_EQ(first->checkState(), Qt::Unchecked);
    EXPECT_EQ(card->EditStateList->item(count - 1)->checkState(), Qt::Checked);
    first->setCheckState(Qt::Checked);
    EXPECT_TRUE(card->IsModified());
    ASSERT_TRUE(card->SaveClient());
    // Tver was ticked first and Moscow second, yet Moscow is stored first: the text follows the
    // order of the list, not of the ticking. The names are joined by a comma without a space.
    EXPECT_EQ(Value(QString("select fstatelist from tadm_clients where fid=%1").arg(id)), moscow + "," + tver);
}

TEST_F(ClientCardTest, CatalogVariantsAreMadeAndRenamedThroughTheCatalog)
{
    const int id = Client("K015", "Мимоза");
    // The catalog's variant services, as the catalog module sets them at start-up.
    kv::ModuleHooks().CreateCatalogVariant = [this](kv::TNativeConnection*, int& variant, QString& name) {
        // The number and the name go back to the card through the reference parameters. The row is
        // really inserted, so that variant 7 exists in the table as well.
        variant = 7;
        name = "Новый вариант каталога 7";
        Exec("insert into tcatalogvariant (fid,fname) values (7,'Новый вариант каталога 7')");
        return true;
    };
    QStringList edited;
    // The edit service records which variant it was called for and hands back a new name through
    // the reference, leaving the table row as it was.
    kv::ModuleHooks().EditCatalogVariant = [&](kv::TNativeConnection*, int variant, QString& name) {
        edited << QString::number(variant);
        name = "Опт";
        return true;
    };
    TfFormClientEdit* card = Open(id);
    ASSERT_TRUE(card);
    // The client's variant 0 is in no list: nothing to edit.
    EXPECT_EQ(card->EditCatalogVariant->ItemIndex(), -1);
    EXPECT_FALSE(card->aEditCatalogVariant->isEnabled());
    EXPECT_TRUE(card->aAddCatalogVariant->isEnabled());
    card->aAddCatalogVariant->trigger();
    // One trigger ran both services: the variant just created was passed straight on to editing,
    // exactly once.
    EXPECT_EQ(edited, QStringList{"7"});
    // The field shows the name returned by editing, not the one given at creation, which the table
    // row still holds.
    EXPECT_EQ(card->EditCatalogVariant->Edit()->text(), "Опт");
    EXPECT_TRUE(card->aEditCatalogVariant->isEnabled());
    // Shown, not chosen: the client's variant changes only when the user picks one.
    EXPECT_EQ(card->Client()->CatalogVariantId(), 0);
    EXPECT_FALSE(card->IsModified());
}

TEST_F(ClientCardTest, TheDiscountFieldStoresTheSignAsTheType)
{
    const int id = Client("K003", "Василёк");
    TfFormClientEdit* card = Open(id);
    ASSERT_TRUE(card);
    // The field holds one signed number and the row an amount with a type. Minus is a discount, so
    // -5 is stored as 5 with type 1; plus is a mark-up, so 5 becomes 5 with type 2; zero has type
    // 0. -150 is held at the limit and stored as 100 with type 1.
    const struct {
        const char* name;
        double field;
        const char* discount;
        const char* type;
    } cases[] = {{"discount", -5, "5", "1"}, {"mark-up", 5, "5", "2"}, {"none", 0, "0", "0"}, {"limit", -150, "100", "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All the cases run on the same card, one save after another, and each differs from the
        // one before it, so every save has something to write.
        card->EditDiscountValue->setValue(c.field);
        card->aOK->trigger();
        // The cast makes the amount read as "5" whatever number of decimals the column keeps.
        EXPECT_EQ(Rows(QString("select cast(fdiscount as integer), fdiscount_type from tadm_clients where fid=%1").arg(id)),
                  (std::vector<QStringList>{{c.discount, c.type}}));
    }
}

TEST_F(ClientCardTest, ClosingAsksToSave)
{
    const int id = Client("K004", "Клевер");
    TfFormClientEdit* card = Open(id);
    ASSERT_TRUE(card);
    card->TextEdit("EditTOWN")->setText("Москва");
    {
        // The answer has to be set up before the call that asks, because the question is modal and
        // CloseQuery does not return until it is answered. The object also keeps the text that was
        // shown.
        DialogAnswer answer("aCancel");
        EXPECT_FALSE(card->CloseQuery());
        EXPECT_EQ(answer.text, "Сохранить изменения?");
    }
    {
        DialogAnswer answer("aNo");
        // CloseQuery only reports whether closing is allowed. After "no" the card is still here
        // with its edit, so the same change can be asked about again below.
        EXPECT_TRUE(card->CloseQuery());
        EXPECT_TRUE(answer.shown);
    }
    // The town written when the client was created is still there: "no" allows closing without
    // saving.
    EXPECT_EQ(Value(QString("select ftown from tadm_clients where fid=%1").arg(id)), "Тверь");
    {
        DialogAnswer answer("aYes");
        EXPECT_TRUE(card->CloseQuery());
    }
    EXPECT_EQ(Value(QString("select ftown from tadm_clients where fid=%1").arg(id)), "Москва");
    // Nothing changed: no question.
    EXPECT_TRUE(card->CloseQuery());
}

// A save inside the close question that the database refuses is said once, and the card stays
// with its changes.
TEST_F(ClientCardTest, ASaveRefusedInTheCloseQuestionIsSaidOnceAndKeepsTheCard)
{
    const int id = Client("K006", "Астра");
    TfFormClientEdit* card = Open(id);
    ASSERT_TRUE(card);
    card->TextEdit("EditTOWN")->setText("Москва");
    // A number longer than its column: the row cannot be written.
    card->Client()->SetClientNumber(QString(60, QLatin1Char('7')));
    {
        // The answers are used in order: "yes" to the question, then OK to the message about the
        // failed save.
        kvtest::DialogAnswers answers({"aYes", "aOK"});
        EXPECT_FALSE(card->CloseQuery());
        // Exactly two dialogs. A third would mean that both the save and the close question had
        // reported the same failure.
        ASSERT_EQ(answers.texts.size(), 2) << answers.texts.join('\n').toStdString();
        EXPECT_EQ(answers.texts[0], "Сохранить изменения?");
    }
    EXPECT_TRUE(card->IsModified()) << "the changes stay";
    EXPECT_EQ(card->TextEdit("EditTOWN")->text(), "Москва");
    // The town was a valid value, but it belongs to the refused row and so must not reach the
    // database alone.
    EXPECT_EQ(Value(QString("select ftown from tadm_clients where fid=%1").arg(id)), "Тверь");
}

TEST_F(ClientCardTest, GroupsAreSavedWithTheRowOrNotAtAll)
{
    const int id = Client("K005", "Ирис");
    Exec("insert into tadm_clients_group (fid,fname) values (5,'Оптовики')");
    TfFormClientEdit* card = Open(id);
    ASSERT_TRUE(card);
    TVTGrid* groups = card->GroupGrid();
    Tick(groups, 5, Qt::Checked);
    // Group ticks are tracked apart from the record's fields, and the card has to know that they
    // changed.
    EXPECT_TRUE(card->GroupsChanged());
    // A row that cannot be written (a number longer than its column) undoes the groups too.
    card->Client()->SetClientNumber(QString(60, QLatin1Char('7')));
    {
        kvtest::DialogAnswer told("aOK");
        EXPECT_FALSE(card->SaveClient());
        EXPECT_TRUE(told.shown);
    }
    // The client is still in group 0 alone. Group 5 is written in the same transaction as the row,
    // so it goes when the row is refused.
    EXPECT_EQ(Rows(QString("select fidclient_group from tclient_to_group where fidclient=%1").arg(id)),
              (std::vector<QStringList>{{"0"}}));

    // With the old number back the row can be written again. The tick on group 5 is still pending
    // from the refused save, so unticking group 0 now swaps 0 for 5.
    card->Client()->SetClientNumber("K005");
    Tick(groups, 0, Qt::Unchecked);
    ASSERT_TRUE(card->SaveClient());
    EXPECT_EQ(Rows(QString("select fidclient_group from tclient_to_group where fidclient=%1").arg(id)),
              (std::vector<QStringList>{{"5"}}));
    Tick(groups, 5, Qt::Unchecked);
    ASSERT_TRUE(card->SaveClient());
    // A client may be in no group at all; unticking the last one removes its link and puts no
    // default group in its place.
    EXPECT_EQ(Value(QString("select count(*) from tclient_to_group where fidclient=%1").arg(id)), "0");
    // After a successful save the stored ticks become the new base for comparison.
    EXPECT_FALSE(card->GroupsChanged());
}

TEST_F(ClientCardTest, RightsDecideWhatTheCardMayChange)
{
    const int id = Client("K006", "Мак");
    // The last case has the right to modify but not to view: modifying does not include viewing,
    // so no card opens.
    const struct {
        const char* name;
        int view, modify;
        bool opens, editable;
    } cases[] = {{"full", 1, 1, true, true}, {"view only", 1, 0, true, false}, {"no view", 0, 1, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rights are set before the card is opened, and each case gets a newly built card, so
        // no state is carried over from the previous case.
        Grant("fview", c.view);
        Grant("fmodify", c.modify);
        TfFormClientEdit* card = Open(id);
        ASSERT_EQ(bool(card), c.opens);
        if (!card)
            continue;
        EXPECT_EQ(card->Editable(), c.editable);
        // Text fields become read-only, while the pick list is disabled altogether.
        EXPECT_EQ(card->EditName->Edit()->isReadOnly(), !c.editable);
        EXPECT_EQ(card->EditSTATUS->isEnabled(), c.editable);
        EXPECT_EQ(card->FilesFrame() && card->FilesFrame()->Editable(), c.editable);
        EXPECT_EQ(card->aNewAdd->isEnabled(), c.editable);
        EXPECT_EQ(card->aWorkplaceAdd->isEnabled(), c.editable);
        EXPECT_EQ(card->aSendMessage->isEnabled(), false); // no accounts
        // A change that slips through is never asked about nor written.
        card->Client()->SetTown("Калуга");
        EXPECT_EQ(card->IsModified(), c.editable);
        // The mark is cleared so that the card is dropped without a pending change in the case
        // where the change counted.
        card->Client()->SetModified(false);
        // Deleting the window sends no close event, so no question is asked. The deletion must be
        // complete before the next case, or Open would return this card with the old rights.
        delete card->ChildDoc();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // One refusal over the three cases: the card that may be viewed but not changed opens without
    // complaint.
    EXPECT_EQ(denied.size(), 1);
}

TEST_F(ClientCardTest, AClientWithoutARowOpensNoCardAndAGoneRowIsNotSaved)
{
    {
        DialogAnswer answer("aOK");
        EXPECT_EQ(kv::ShowClientEdit(conn.get(), nullptr, 987654), nullptr);
        EXPECT_EQ(answer.text, "Клиент удалён другим пользователем: карточка не открыта.");
        // A failed opening must not leave the client registered as open, or a later call would
        // look for a card that does not exist.
        EXPECT_FALSE(kv::IsClientEditOpen(987654));
    }

    const int id = Client("K007", "Пион");
    TfFormClientEdit* card = Open(id);
    ASSERT_TRUE(card);
    card->EditName->Edit()->setText("Пион 2");
    // The row is deleted behind the open card, as another user could do it.
    Exec(QString("delete from tadm_clients where fid=%1").arg(id));
    DialogAnswer answer("aOK");
    EXPECT_FALSE(card->SaveClient());
    EXPECT_EQ(answer.text, "Клиент не найден в базе данных. Изменения не сохранены.");
    // The save updates an existing row and must not bring the deleted client back by inserting
    // one.
    EXPECT_EQ(Value(QString("select count(*) from tadm_clients where fid=%1").arg(id)), "0");
    // The edit stays in the card, so the user can still read or copy what was typed.
    EXPECT_TRUE(card->IsModified());
}

TEST_F(ClientCardTest, ASavedNumberChangeMovesTheFileArchive)
{
    const int id = Client("K008", "Роза");
    // The folder's path already ends with a separator: the archive names below are appended to it
    // directly.
    const QString attach = kv::ClientAttachFolder();
    QDir().mkpath(attach);
    const QString file = folder.dataDir() + "/счёт.txt";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("данные");
    }
    ASSERT_TRUE(kv::TFileLinkStorage(attach + "K008.zip").AddFiles(file));
    // Both archives exist before the card opens: K008 belongs to this client, and K009 stands for
    // a number whose archive name is already in use.
    ASSERT_TRUE(kv::TFileLinkStorage(attach + "K009.zip").AddFiles(file));
    // The arguments are the folder, the present number and the wanted one. K009 is taken because
    // its file exists, K010 is free, and keeping K008 is no conflict although its file exists too.
    EXPECT_TRUE(kv::ClientArchiveTaken(attach, "K008", "K009"));
    EXPECT_FALSE(kv::ClientArchiveTaken(attach, "K008", "K008"));
    EXPECT_FALSE(kv::ClientArchiveTaken(attach, "K008", "K010"));

    TfFormClientEdit* card = Open(id);
    ASSERT_TRUE(card);
    ASSERT_TRUE(card->FilesFrame() && card->FilesFrame()->Storage());
    EXPECT_EQ(card->FilesFrame()->Storage()->Count(), 1);
    {
        // A number whose archive name is taken is refused.
        kvtest::InputAnswer input("K009");
        // Two dialogs follow each other, the input and the refusal, so both answers have to be
        // ready before the button's handler runs.
        DialogAnswer refusal("aOK");
        card->EditNumberButtonClick();
        EXPECT_TRUE(input.shown);
        EXPECT_TRUE(refusal.text.contains("K009")) << refusal.text.toStdString();
        EXPECT_EQ(card->EditNumber->Text(), "K008");
    }
    {
        kvtest::InputAnswer input("K010");
        card->EditNumberButtonClick();
        EXPECT_EQ(input.caption, "Изменение кода клиента");
    }
    EXPECT_EQ(card->EditNumber->Text(), "K010");
    ASSERT_TRUE(card->SaveClient());
    EXPECT_FALSE(QFile::exists(attach + "K008.zip"));
    EXPECT_TRUE(QFile::exists(attach + "K010.zip"));
    // The open panel must follow the renamed file. With the old path it would go on working with
    // an archive that is no longer there.
    EXPECT_EQ(card->FilesFrame()->Storage()->ArchiveFileName(), attach + "K010.zip");
    EXPECT_EQ(Value(QString("select fclientid from tadm_clients where fid=%1").arg(id)), "K010");
}

TEST_F(ClientCardTest, ThePricePolicyWindowClosesWithTheCardAfterWritingBack)
{
    const int id = Client("K011", "Лилия");
    TfFormClientEdit* card = Open(id);
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->aEditPricing->isEnabled());
    card->aEditPricing->trigger();
    // Guarded pointers are used because closing the card destroys both windows, and the test asks
    // afterwards whether they are gone.
    QPointer<kv::TfFormClientPricing> pricing = card->PricingWindow();
    ASSERT_TRUE(pricing);
    // The grid reads its rows in a background thread, so the test waits for it, at most 20
    // seconds, before adding a rule.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Loaded(pricing->Grid()); }, 20000));
    card->aEditPricing->trigger();
    EXPECT_EQ(card->PricingWindow(), pricing.data()); // one window per client
    // Adds a rule with default values. Its text, with the zeros and the two wide ranges, is what
    // the checks below expect.
    pricing->aAddExecute();
    // The question comes first: «Отмена» keeps the card and its price policy.
    QPointer<TfFormClientEdit> alive = card;
    {
        DialogAnswer answer("aCancel");
        // Closing goes through the real window this time, not through CloseQuery, so the order of
        // the steps is tested too: write back, ask, then close the price policy.
        EXPECT_FALSE(card->ChildDoc()->close());
        EXPECT_TRUE(answer.shown);
    }
    ASSERT_TRUE(alive);
    EXPECT_TRUE(pricing) << "the price policy stays with the card";
    // No field of the card itself was touched. The question appears because the price-policy
    // window first writes its rules into the record, which makes the card modified.
    EXPECT_EQ(card->Client()->Pricing().toStdString(),
              "000001\t0\t0\t\t0/100000000000000\t\t\t\t0/10000000000000\r\n")
        << "written back for the question";
    {
        DialogAnswer answer("aYes");
        EXPECT_TRUE(card->ChildDoc()->close());
        EXPECT_TRUE(answer.shown);
    }
    // Closing only schedules the deletion; the pointers become null once the deferred deletions
    // have been run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(pricing) << "closed with the card";
    EXPECT_FALSE(alive);
    // (The query layer reads texts trimmed.)
    EXPECT_EQ(Value(QString("select fcomments1 from tadm_clients where fid=%1").arg(id)).toStdString(),
              "000001\t0\t0\t\t0/100000000000000\t\t\t\t0/10000000000000");

    // With the pricing mode off, a new card has its price-policy action disabled and the price
    // panel shrinks from 96 to 60.
    kv::AppConst().PricingMode = false;
    TfFormClientEdit* other = Open(Client("K014", "Ландыш"));
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->aEditPricing->isEnabled());
    EXPECT_EQ(other->PANEL_PRICE_TOP->height(), 60);
}

// These rules are plain functions, so they are tested without the fixture and without a database.
TEST(ClientCardRules, DiscountFieldAndPricingCaption)
{
    // Type 0 shows 0 even when a discount of 7 is stored. Types 1 and 2 turn 5 into -5 and 5. For
    // the unknown type -1 the function returns false and the field stays at 0.
    const struct {
        int type;
        double discount;
        bool shown;
        double field;
    } cases[] = {{0, 7, true, 0}, {1, 5, true, -5}, {2, 5, true, 5}, {-1, 5, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        double field = 0;
        EXPECT_EQ(kv::DiscountFieldValue(c.type, c.discount, field), c.shown);
        EXPECT_EQ(field, c.field);
    }
    EXPECT_EQ(kv::PricingStateCaption(true),
              "<p align=\"left\"><IMG src=\"idx:28\" align=\"middle\"></img><font size=\"9px\"> Ценовая политика: "
              "<b>Да</b> </font><font size=\"9px\" color=\"clBlue\"> <u>Изменить</u></font></p>  ");
    EXPECT_TRUE(kv::PricingStateCaption(false).contains("idx:21"));
    EXPECT_TRUE(kv::PricingStateCaption(false).contains("<b>Нет</b>"));
}

} // namespace

// Every text field of the card holds no more than its column: typed keys stop at its length, a
// longer paste is cut to it and said in the program's one message naming the field, and what is
// saved is what the fields show. The code goes through its dialog, which stops typing the same.
TEST_F(ClientCardTest, EveryTextFieldHoldsWhatItsColumnHolds)
{
    // The extra field is declared before the card opens, because its editor is created together
    // with the card.
    kv::AddDocTypeField(conn.get(), kv::kClientDocType, "Менеджер", kv::dfText, 1, "FMANAGER");
    const int id = Client("K030", "Ромашка");
    QStringList said;
    // Each message's text is collected in the list, so the number and the wording can be checked
    // per field. The handler refers to a local variable and is therefore removed at the end of the
    // test.
    kv::SetHtmlDialogLog([&said](const QString& text) { said << text; });
    TfFormClientEdit* card = Open(id);
    ASSERT_TRUE(card);
    card->ChildDoc()->show();
    // The table and column names are in upper case because ColumnLength looks them up in the
    // system tables.
    const struct Case {
        const char* field;
        const char* table;
        const char* column;
        const char* caption;
    } cases[] = {
        {"EditName", "TADM_CLIENTS", "FNAME", "Наименование"},
        {"Editcountry", "TADM_CLIENTS", "FCOUNTRY", "Страна"},
        {"EditTOWNINDEX", "TADM_CLIENTS", "FTOWNINDEX", "Индекс"},
        {"EditREGION", "TADM_CLIENTS", "FREGION", "Регион"},
        {"EditTOWN", "TADM_CLIENTS", "FTOWN", "Город"},
        {"EditADDR", "TADM_CLIENTS", "FADDR", "Адрес"},
        {"EditADDR_POST", "TADM_CLIENTS", "FADDR_POST", "Почтовый адрес"},
        {"EditCLIENTFIO", "TADM_CLIENTS", "FCLIENTFIO", "Контактное лицо"},
        {"EditPHONE", "TADM_CLIENTS", "FPHONE", "Телефоны"},
        {"EditEMAIL", "TADM_CLIENTS", "FEMAIL", "Email"},
        {"EditHTTP", "TADM_CLIENTS", "FHTTP", "Сайт"},
        {"EditInn", "TADM_CLIENTS", "FINN", "ИНН"},
        {"EditKPP", "TADM_CLIENTS", "FKPP", "КПП"},
        {"EditOGRN", "TADM_CLIENTS", "FOGRN", "ОГРН"},
        {"EditADDR_YUR", "TADM_CLIENTS", "FADDR_YUR", "Юр. адрес"},
        {"EditBANK_NAME", "TADM_CLIENTS", "FBANK_NAME", "Банк"},
        {"EditBANK_BIK", "TADM_CLIENTS", "FBANK_BIK", "БИК"},
        {"EditBANK_KS", "TADM_CLIENTS", "FBANK_KS", "К/с"},
        {"EditBANK_RS", "TADM_CLIENTS", "FBANK_RS", "Р/с"},
        {"EditORGBOS", "TADM_CLIENTS", "FORGBOS", "Руководитель"},
        {"EditORGBOS_POST", "TADM_CLIENTS", "FORGBOS_POST", "Должность руководителя"},
        {"EditORGBUH", "TADM_CLIENTS", "FORGBUH", "Бухгалтер"},
        {"EditORGBUH_POST", "TADM_CLIENTS", "FORGBUH_POST", "Должность бухгалтера"},
        {"EditORGBOSR", "TADM_CLIENTS", "FORGBOSR", "Руководитель (в соглашениях)"},
        {"EditORGBOSR_POST", "TADM_CLIENTS", "FORGBOSR_POST", "Должность руководителя (в соглашениях)"},
        {"EditBASIS_ACT", "TADM_CLIENTS", "FBASIS_ACT", "Действует на основании"},
        {"EditField_FMANAGER", "TADM_CLIENTS_FIELDS", "FMANAGER", "Менеджер"},
    };
    // Every text field of the card is in the table.
    int fields = 0;
    // Counts the editors the user types into directly, leaving out pick lists and dates. A text
    // field added to the card without an entry above makes the numbers differ and the test fail.
    for (kv::TEditButtonEx* f : card->ChildDoc()->findChildren<kv::TEditButtonEx*>())
        if (f->Edit() && f->DirectInput() && !qobject_cast<kv::TEditButtonPickList*>(f)
            && !qobject_cast<kv::TEditButtonDate*>(f) && f->objectName().startsWith("Edit"))
            ++fields;
    EXPECT_EQ(fields, int(std::size(cases)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        auto* field = card->ChildDoc()->findChild<kv::TEditButtonEx*>(c.field);
        ASSERT_NE(field, nullptr);
        const int length = ColumnLength(c.table, c.column);
        ASSERT_GT(length, 0);
        EXPECT_EQ(field->MaxLength(), length);
        // The field's page is shown, as the user clicks its tab.
        for (int page = 0; page < 4 && !field->isVisible(); ++page)
            card->Pages->SetActivePage(page);
        ASSERT_TRUE(field->isVisible());
        said.clear();
        // 50 characters too many: for a column of 20 the paste has 70 and 20 must remain. The
        // Cyrillic letter takes two bytes in UTF-8, so a limit counted in bytes would cut too
        // early.
        const QString pasted = QString(length + 50, QChar(u'ж'));
        QGuiApplication::clipboard()->setText(pasted);
        QLineEdit* line = field->Edit();
        line->setFocus();
        // Selecting everything first lets the paste replace the old value, which would otherwise
        // use up part of the length.
        QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
        QTest::keySequence(line, QKeySequence::Paste);
        EXPECT_EQ(field->Text(), pasted.left(length));
        // The list was emptied for this field, so the single message belongs to this paste.
        ASSERT_EQ(said.size(), 1);
        EXPECT_EQ(said[0], kv::CutValueText(QString::fromUtf8(c.caption), pasted, length));
        QTest::keyClick(line, Qt::Key_End);
        // The field is already full, so the extra letter must be dropped.
        QTest::keyClicks(line, "x");
        EXPECT_EQ(field->Text().size(), length) << "typing stops at the column's length";
    }
    ASSERT_TRUE(card->aOK->isEnabled());
    card->aOK->trigger();
    EXPECT_FALSE(card->IsModified());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        // The extra fields are kept in a table of their own, where the client's id is in fidclient
        // instead of fid.
        const QString key = QString(c.table) == "TADM_CLIENTS" ? "fid" : "fidclient";
        // The stored length must equal the column's full length: nothing was lost on the way, and
        // the database accepted the longest value of every field.
        EXPECT_EQ(Value(QString("select char_length(%1) from %2 where %3=%4").arg(c.column, c.table, key).arg(id)),
                  QString::number(ColumnLength(c.table, c.column)));
    }

    // The code is typed into its dialog, which stops at the column's length too.
    int typedLength = -1;
    // The timer is started before the click because the dialog runs its own event loop and the
    // click does not return until it closes. The function runs inside that loop, types 60 digits,
    // notes how many were kept and accepts with Return.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TfInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        kvtest::TypeText(dialog->EditValue->Edit(), QString(60, QChar(u'7')));
        typedLength = int(dialog->EditValue->Text().size());
        QTest::keyClick(dialog->EditValue->Edit(), Qt::Key_Return);
    });
    QTest::mouseClick(card->EditNumber->Button(), Qt::LeftButton);
    // If the function never reached the typing, the value would still be -1 and fail here.
    EXPECT_EQ(typedLength, ColumnLength("TADM_CLIENTS", "FCLIENTID"));
    EXPECT_EQ(card->EditNumber->Text(), QString(typedLength, QChar(u'7')));
    card->aOK->trigger();
    EXPECT_EQ(Value(QString("select fclientid from tadm_clients where fid=%1").arg(id)), QString(typedLength, QChar(u'7')));
    Shot(card->ChildDoc(), "clientcard_limits.png");
    kv::SetHtmlDialogLog(nullptr);
}
