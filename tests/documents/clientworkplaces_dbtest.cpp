// The site-accounts page of the client card against a local HTTP server standing in for the
// shop sites: the server list, new accounts, which pushes an account allows, blocking before
// deleting, the block button turning into the unblock button and back, the masked password, messages to each account's own site, and the refusals.

#include "plugins/api/uprofilexml.h"
#include "app/jsonrecords.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "documents/clients/uformclientedit.h"
#include "documents/data/documentdataclass.h"
#include "tests/documents/clientwindowsfixture.h"
#include "tests/support/dialoganswer.h"
#include "tests/support/httpserver.h"

#include <QAction>
#include <QRegularExpression>
#include <QTest>

namespace {

using kv::TfFormClientEdit;
using kvtest::DialogAnswer;
using kvtest::InputAnswer;
using kvtest::ScriptedReply;

// Written without a blank after the colon, because the confirmation is recognised by these exact
// characters.
const QByteArray kConfirmed = "{\"error\":false}";

// A value of the one record a customer request carries.
QString RecordField(const QByteArray& body, const char* name)
{
    // Tied to the "jsondata" part. It skips the remaining part headers up to the blank line and
    // takes the value up to the line break before the next boundary.
    static const QRegularExpression field(QStringLiteral("name=\"jsondata\"[^\\r]*\\r\\n(?:[^\\r\\n]+\\r\\n)*\\r\\n(.*?)\\r\\n--"),
                                          QRegularExpression::DotMatchesEverythingOption);
    // A body without the field gives a marker text, so the comparison in the test fails with a
    // readable value.
    const auto m = field.match(QString::fromUtf8(body));
    if (!m.hasMatch())
        return QStringLiteral("<no record>");
    const nlohmann::json json = kv::ParseJSONText(m.captured(1));
    // Works for customer updates only. A message carries its object directly, without "RecordSet",
    // so message tests search the raw body instead.
    return kv::JSONGetString(json["RecordSet"][0], name);
}

class ClientWorkPlacesTest : public ClientWindowsTest {
protected:
    // All profiles get the same password here, as these tests tell sites apart by server and not
    // by the "pass" field.
    void StoreProfiles(const QStringList& addresses)
    {
        kv::TProfileXML xml;
        for (const QString& addr : addresses) {
            xml.CurrentIndex = xml.AddProfile("site", 0) - 1;
            xml.SetValue("http-addr", addr);
            xml.SetValue("http-pass", "pw");
        }
        kv::TAppConst(conn.get()).WriteBlob(kv::kcSiteProfiles, addresses.isEmpty() ? QString() : xml.SaveToText(),
                                            true);
    }
    TfFormClientEdit* Open(int id) { return OpenCard(id); }
    // The column goes into the query as it stands, so an expression works too: "count(*)" gives
    // "0" once the account is deleted.
    QString Account(const char* column, int id)
    {
        return Value(QString("select %1 from tadm_workplace where fid=%2").arg(column).arg(id));
    }
    // The push goes off the card's thread: its answer shows once the site has answered.
    static void Answered(const DialogAnswer& answer)
    {
        // A failed assertion leaves only this helper, not the calling test, which then goes on to
        // its own checks of the answer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.shown; }, 30000)) << "no message";
    }
    // Lives until the fixture is destroyed, which is after TearDown has closed the cards and
    // waited for the grid threads.
    kvtest::LocalHttpServer site;
};

// Follows one account through its whole life on the card: added with defaults, refused deletion
// while active, blocked through the site, then deleted. The steps depend on each other, as only a
// blocked account gets to the delete question.
TEST_F(ClientWorkPlacesTest, ANewAccountIsPushedBlockedAndThenDeleted)
{
    StoreProfiles({site.url("/")});
    const int id = Client("W001", "ООО «Ромашка»");
    TfFormClientEdit* card = Open(id);
    ASSERT_TRUE(card);
    kv::TPickList& servers = card->EditUpdateServer->PickList();
    // One stored profile gives two entries, because the list starts with "not set".
    ASSERT_EQ(servers.Count(), 2);
    EXPECT_EQ(servers.GetItem(0).DisplayText(), "--- не задано ---");
    EXPECT_EQ(servers.GetItem(1).StoreValue, site.url("/"));
    // With no accounts there is nothing to edit and nobody to write to.
    EXPECT_FALSE(card->PANEL_PRICE_TABS_WORKPLACE_ITEM->isEnabled());
    EXPECT_FALSE(card->aSendMessage->isEnabled());

    // The new account takes the first profile as its server and the email from the client, and its
    // row gets the focus. The next lines rely on that focus to learn its ID.
    card->aWorkplaceAdd->trigger();
    TVTGrid* grid = card->WorkPlaceGrid();
    ASSERT_EQ(grid->RowCount(), 1);
    const int account = grid->FocusedRow()->ID;
    EXPECT_EQ(Account("fserver_name", account), site.url("/"));
    EXPECT_EQ(Account("femail", account), "w001@mail.ru");
    EXPECT_EQ(grid->GetValueAsString("forgname"), "ООО «Ромашка»");
    EXPECT_EQ(card->EditAccountEmail->Text(), "w001@mail.ru");
    EXPECT_TRUE(card->PANEL_PRICE_TABS_WORKPLACE_ITEM->isEnabled());
    EXPECT_TRUE(card->aWorkplaceBlock->isEnabled());
    EXPECT_FALSE(card->aWorkplaceUnblock->isEnabled());

    {
        // An active account is blocked before it may be deleted.
        DialogAnswer info("aOK");
        // The account is not locked yet, so this ends in an information message and the row stays.
        card->aWorkplaceDelete->trigger();
        EXPECT_TRUE(info.text.startsWith("Перед удалением, рабочее место необходимо заблокировать."));
    }
    EXPECT_EQ(grid->RowCount(), 1);

    // Queued before the action is triggered, because the push runs on another thread and may reach
    // the site at once.
    site.enqueue(ScriptedReply::Ok(kConfirmed));
    {
        DialogAnswer info("aOK");
        card->aWorkplaceBlock->trigger();
        Answered(info);
        EXPECT_EQ(info.text, "Инфомация о клиенте обновлена.");
    }
    // The lock has to agree in three places: the grid row, the table and the value sent to the
    // site.
    EXPECT_EQ(grid->GetValueAsInteger("flocked"), 1);
    EXPECT_EQ(Account("flocked", account), "1");
    EXPECT_EQ(RecordField(site.requests().value(0).body, "right_locked"), "1");
    // A blocked account can be unblocked, but its data and password can't be pushed until then.
    EXPECT_TRUE(card->aWorkplaceUnblock->isEnabled());
    EXPECT_FALSE(card->aWorkplaceUpdate->isEnabled());
    EXPECT_FALSE(card->aWorkplaceChangePass->isEnabled());

    {
        DialogAnswer question("aYes");
        // The same action as before now asks for confirmation, since the account is locked.
        card->aWorkplaceDelete->trigger();
        EXPECT_TRUE(question.text.contains("рабочее место с Email «w001@mail.ru»")) << question.text.toStdString();
    }
    EXPECT_EQ(grid->RowCount(), 0);
    // The row must be gone from the table as well as from the grid.
    EXPECT_EQ(Account("count(*)", account), "0");
    EXPECT_FALSE(card->PANEL_PRICE_TABS_WORKPLACE_ITEM->isEnabled());
}

// One button serves both directions. Its caption has to follow the account's lock after each push
// and also when the card is opened afresh.
TEST_F(ClientWorkPlacesTest, TheBlockButtonUnblocksABlockedAccount)
{
    StoreProfiles({site.url("/")});
    const int id = Client("W009", "ИП Сидоров");
    TfFormClientEdit* card = Open(id);
    ASSERT_TRUE(card);
    card->aWorkplaceAdd->trigger();
    const int account = card->WorkPlaceGrid()->FocusedRow()->ID;
    // Found by its object name, so the spelling here must equal the one on the card.
    auto* button = card->PANEL_PRICE_TABS_WORKPLACE_ITEM->findChild<kv::TSpeedButtonEx*>("ButtonWorkplacrBlockUnblock");
    ASSERT_TRUE(button);
    // Three presses go there, back and there again, which leaves the account blocked for the
    // reopened card below.
    const struct {
        const char* caption; // what the button offers
        const char* locked;  // the account's lock once it was pressed
    } steps[] = {{"Заблокировать", "1"}, {"Разблокировать", "0"}, {"Заблокировать", "1"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.caption);
        // Checked before the press: from the second step on, it shows that the previous push has
        // switched the caption.
        EXPECT_EQ(button->Caption(), step.caption);
        ASSERT_TRUE(button->isEnabled());
        // Each press sends one request and uses up one queued reply.
        site.enqueue(ScriptedReply::Ok(kConfirmed));
        DialogAnswer info("aOK");
        button->Click();
        Answered(info);
        EXPECT_EQ(info.text, "Инфомация о клиенте обновлена.");
        EXPECT_EQ(Account("flocked", account), step.locked);
    }
    // Opened again on the blocked account, the card offers to unblock it.
    delete card->ChildDoc();
    // Carries out deletions that closing the card may have postponed, so the old form is gone
    // before the client is opened again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The earlier card and button pointers are dead after the deletion, so both are fetched again.
    card = Open(id);
    ASSERT_TRUE(card);
    button = card->PANEL_PRICE_TABS_WORKPLACE_ITEM->findChild<kv::TSpeedButtonEx*>("ButtonWorkplacrBlockUnblock");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->Caption(), "Разблокировать");
    EXPECT_TRUE(button->isEnabled());
}

// Compares three accounts of one client that differ in phone and lock, and checks which actions
// each leaves enabled.
TEST_F(ClientWorkPlacesTest, WhatAnAccountAllows)
{
    StoreProfiles({site.url("/")});
    const int id = Client("W002", "Лютик");
    kv::TClientDataClass record;
    record.Load(conn.get(), id);
    // The empty phone is what matters here: it rules out every push, blocking included.
    const int noPhone = record.AddWorkPlace(conn.get(), site.url("/"), "", "a@mail.ru", "", "");
    const int blocked = record.AddWorkPlace(conn.get(), site.url("/"), "", "b@mail.ru", "+7", "");
    // Set directly in the table to skip the push, and before the card opens so that its grid loads
    // the lock.
    Exec(QString("update tadm_workplace set flocked=1 where fid=%1").arg(blocked));
    const int active = record.AddWorkPlace(conn.get(), site.url("/"), "", "c@mail.ru", "+7", "");
    TfFormClientEdit* card = Open(id);
    ASSERT_TRUE(card);
    const struct {
        const char* name;
        int account;
        bool block, unblock, update, password;
    } cases[] = {{"no phone", noPhone, false, false, false, false},
                 {"blocked", blocked, false, true, false, false},
                 {"active", active, true, false, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The actions follow the focused row, so the focus moves first and the states are worked
        // out again after it.
        card->WorkPlaceGrid()->FocusRow(card->WorkPlaceGrid()->FindRowByID(c.account), false);
        card->UpdateActions();
        EXPECT_EQ(card->aWorkplaceBlock->isEnabled(), c.block);
        EXPECT_EQ(card->aWorkplaceUnblock->isEnabled(), c.unblock);
        EXPECT_EQ(card->aWorkplaceUpdate->isEnabled(), c.update);
        EXPECT_EQ(card->aWorkplaceChangePass->isEnabled(), c.password);
    }
}

// A push sends what is stored, so a changed card has to be saved first. The test goes through
// declining that, accepting it, and a refusal by the site.
TEST_F(ClientWorkPlacesTest, PushesSaveTheCardFirstOrSendNothing)
{
    StoreProfiles({site.url("/")});
    const int id = Client("W003", "Ирис");
    kv::TClientDataClass record;
    record.Load(conn.get(), id);
    const int account = record.AddWorkPlace(conn.get(), site.url("/"), "", "w003@mail.ru", "+7", "");
    TfFormClientEdit* card = Open(id);
    ASSERT_TRUE(card);
    card->WorkPlaceGrid()->FocusRow(card->WorkPlaceGrid()->FindRowByID(account), false);
    // Leaves the card with an unsaved change, which is what brings up the save question on the
    // next push.
    card->TextEdit("EditTOWN")->setText("Псков");
    {
        DialogAnswer question("aNo");
        EXPECT_FALSE(card->UpdateWorkPlaceOnServer(false, QString()));
        EXPECT_EQ(question.text, "Сохранить изменения?");
    }
    // Declining the question stops the push completely: nothing is sent and the table keeps the
    // old town.
    EXPECT_TRUE(site.requests().isEmpty());
    EXPECT_EQ(Value(QString("select ftown from tadm_clients where fid=%1").arg(id)), "Тверь");

    site.enqueue(ScriptedReply::Ok(kConfirmed));
    {
        // Three windows are answered here: the password input, the save question and the final
        // message. The answers are set up before the action that opens them.
        InputAnswer password("тайна-1");
        kvtest::DialogAnswers answers({"aYes", "aOK"});
        card->aWorkplaceChangePass->trigger();
        // Waits for both message texts, because the second appears only after the site has
        // answered.
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers.texts.size() == 2; }, 30000));
        EXPECT_TRUE(password.masked);
        EXPECT_EQ(password.caption, "Изменить пароль клиента");
        EXPECT_EQ(answers.texts, (QStringList{"Сохранить изменения?", "Инфомация о клиенте обновлена."}));
    }
    ASSERT_TRUE(site.waitForRequests(1));
    const QByteArray body = site.requests().value(0).body;
    EXPECT_EQ(RecordField(body, "password"), "тайна-1");
    // The new town in the request shows that the card was saved before the record was built.
    EXPECT_EQ(RecordField(body, "city"), "Псков");
    EXPECT_EQ(RecordField(body, "right_locked"), "0");
    EXPECT_EQ(Value(QString("select ftown from tadm_clients where fid=%1").arg(id)), "Псков");

    // A refusal shows the site's answer and changes nothing.
    site.enqueue(ScriptedReply::Ok("{\"error\":true,\"text\":\"нет\"}"));
    {
        // No save question is expected now, since the previous push saved the card, so a single
        // answer is enough.
        DialogAnswer error("aOK");
        card->aWorkplaceBlock->trigger();
        Answered(error);
        EXPECT_TRUE(error.text.startsWith("Ошибка обновления информации на сервере!<br>")) << error.text.toStdString();
    }
    // The lock is stored only after a confirmation, so a refused block leaves the account active.
    EXPECT_EQ(Account("flocked", account), "0");
}

// Without stored profiles an account can still be added, but it gets no server and so can't be
// pushed.
TEST_F(ClientWorkPlacesTest, WithoutProfilesTheServerIsNotSet)
{
    const int id = Client("W004", "Мак");
    TfFormClientEdit* card = Open(id);
    ASSERT_TRUE(card);
    // Only the "not set" entry is left.
    ASSERT_EQ(card->EditUpdateServer->PickList().Count(), 1);
    card->aWorkplaceAdd->trigger();
    const int account = card->WorkPlaceGrid()->FocusedRow()->ID;
    EXPECT_EQ(Account("fserver_name", account), "");
    EXPECT_FALSE(card->aWorkplaceUpdate->isEnabled());
}

// One message text goes to all accounts of the client, each through the site it belongs to. Two
// servers make it visible which account was sent where.
TEST_F(ClientWorkPlacesTest, MessagesGoToEachAccountsOwnSite)
{
    kvtest::LocalHttpServer other;
    StoreProfiles({site.url("/"), other.url("/")});
    const int id = Client("W005", "Пион");
    kv::TClientDataClass record;
    record.Load(conn.get(), id);
    record.AddWorkPlace(conn.get(), site.url("/"), "", "first@mail.ru", "+7 1", "");
    record.AddWorkPlace(conn.get(), other.url("/"), "", "second@mail.ru", "+7 2", "");
    // An account without a server is skipped and not sent to the first site, which is why each
    // server ends up with exactly one request.
    record.AddWorkPlace(conn.get(), "", "", "nosite@mail.ru", "+7 3", "");
    TfFormClientEdit* card = Open(id);
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->aSendMessage->isEnabled());
    // One site confirms and the other refuses, so the report has to tell the two accounts apart.
    site.enqueue(ScriptedReply::Ok(kConfirmed));
    other.enqueue(ScriptedReply::Ok("{\"error\":true}"));
    {
        InputAnswer text("Ваш заказ готов");
        DialogAnswer error("aOK");
        card->aSendMessage->trigger();
        Answered(error);
        EXPECT_TRUE(text.shown);
        // Only the refusing site is reported.
        EXPECT_TRUE(error.text.contains("second@mail.ru")) << error.text.toStdString();
        EXPECT_FALSE(error.text.contains("first@mail.ru"));
    }
    ASSERT_EQ(site.requests().size(), 1);
    ASSERT_EQ(other.requests().size(), 1);
    EXPECT_TRUE(site.requests()[0].body.contains("first@mail.ru"));
    EXPECT_TRUE(other.requests()[0].body.contains("second@mail.ru"));
    EXPECT_TRUE(other.requests()[0].body.contains("Ваш заказ готов"));
}

// An account that an order refers to must stay, even when it is blocked and could otherwise be
// deleted.
TEST_F(ClientWorkPlacesTest, AnAccountADocumentNamesIsNotDeleted)
{
    const int id = Client("W006", "Роза");
    kv::TClientDataClass record;
    record.Load(conn.get(), id);
    const int account = record.AddWorkPlace(conn.get(), "", "", "w006@mail.ru", "+7", "");
    // Locked in the table beforehand, so that the deletion gets past the demand to block first and
    // reaches the check for documents.
    Exec(QString("update tadm_workplace set flocked=1 where fid=%1").arg(account));
    kv::TDocumentDataClass doc;
    doc.CreateDocument(conn.get(), 1, false);
    // The link is written straight to the order, as only the reference matters here.
    Exec(QString("update tadm_order set fidadm_workplace=%1 where fid=%2").arg(account).arg(doc.ID));
    TfFormClientEdit* card = Open(id);
    ASSERT_TRUE(card);
    {
        DialogAnswer error("aOK");
        card->aWorkplaceDelete->trigger();
        EXPECT_EQ(error.text, "Рабочее место указано в документах и не может быть удалено.");
    }
    // Both the table and the grid still have the account after the refusal.
    EXPECT_EQ(Account("count(*)", account), "1");
    EXPECT_EQ(card->WorkPlaceGrid()->RowCount(), 1);
}

} // namespace
