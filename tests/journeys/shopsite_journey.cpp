// Changes that go to the shop site from the windows, against a stand-in site on 127.0.0.1 that
// counts what it is sent: an order's state and a site account's lock take their row before
// anything is sent (another program holding it sends nothing, and the user is told in words); a
// state the site took that the program then could not store is said so and not sent again; the
// window that waits for the site names it and offers «Отмена», while the rest of the program goes
// on; and whatever a site answers is shown as the text it is.

#include "tests/journeys/journey.h"

#include "app/config/appconst.h"
#include "app/main/fmain.h"
#include "controls/htmldrawing.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ushtmllabel.h"
#include "grid/uvtgrid.h"
#include "plugins/api/uprofilexml.h"
#include "tests/plugins/host/fakeshop.h"
#include "tests/support/httpserver.h"
#include "tests/support/upgradeddb.h"

#include <QAction>
#include <QTimer>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <memory>
#include <optional>

namespace kvtest {
namespace {

const QByteArray kStateTask = "name=\"task\"\r\n\r\nupdate_orderstatus";
const QByteArray kCustomerTask = "name=\"task\"\r\n\r\nupdate_customers";
const QByteArray kMessageTask = "name=\"method_name\"\r\n\r\ncustomers_notify";
const QByteArray kSiteMapTask = "name=\"extension_name\"\r\n\r\nsitemap";

class ShopSiteJourney : public Journey {
protected:
    void SetUp() override
    {
        const QString site = Site();
        for (const QString& sql :
             {QStringLiteral("insert into torder_state (fid, fname) values (1, 'Оплачен')"),
              QStringLiteral("insert into tadm_clients (fid, fclientid, fname, fstatus) values (1, 'K1', 'ООО Ромашка', 0)"),
              QStringLiteral("insert into tclient_to_group (fidclient, fidclient_group) values (1, 0)"),
              QStringLiteral("insert into tadm_workplace (fid, fidadm_clients, forgname, fcontactfio, femail, fphone, "
                             "fserver_name, flocked) values (10, 1, 'ООО Ромашка', 'Пётр', 'petr@romashka.ru', '+7 900', "
                             "'%1', 1)")
                  .arg(site),
              QStringLiteral("insert into tadm_order (fid, fidadm_doctype, fnumber, fcreatedate, fidadm_clients, fqty, "
                             "famount, fapptype, fserver_name, fsyncid, fsatus) values (1, 0, 'W-77', current_date, 1, "
                             "1, 100, 'ESHOP', '%1', 77, 0)")
                  .arg(site),
              QStringLiteral("insert into tadm_order (fid, fidadm_doctype, fnumber, fcreatedate, fidadm_clients, fqty, "
                             "famount) values (2, 0, 'W-78', current_date, 1, 1, 50)")})
            SqlExec(folder.database(), sql);
        kv::TProfileXML profiles;
        profiles.CurrentIndex = profiles.AddProfile(QStringLiteral("магазин"), 0) - 1;
        profiles.SetValue(QStringLiteral("http-addr"), site);
        profiles.SetValue(QStringLiteral("http-pass"), QStringLiteral("secret"));
        kv::TAppConst(ConnectTo(folder.database()).get()).WriteBlob(kv::kcSiteProfiles, profiles.SaveToText(), true);
        server.setHandler([this](const RecordedRequest& request) { return Answer(request); });
    }

    QString Site() const { return server.url(QStringLiteral("/")); }

    // The stand-in site's script: what it answers to each kind of request, and how many came.
    ScriptedReply Answer(const RecordedRequest& request)
    {
        QMutexLocker guard(&lock);
        // The program's own order download asks the site too: nothing waits there.
        if (request.body.contains("_count\r\n"))
            return ScriptedReply::Ok("{\"total\":\"0\"}");
        if (request.body.contains(kStateTask)) {
            ++stateRequests;
            if (onState)
                onState();
            return stateReply;
        }
        if (request.body.contains(kSiteMapTask)) {
            ++pluginRequests;
            return pluginReply;
        }
        if (request.body.contains(kCustomerTask)) {
            ++customerRequests;
            if (onCustomer)
                onCustomer();
            return customerReply;
        }
        ++messageRequests;
        return messageReply;
    }
    int StateRequests()
    {
        QMutexLocker guard(&lock);
        return stateRequests;
    }
    int CustomerRequests()
    {
        QMutexLocker guard(&lock);
        return customerRequests;
    }
    int PluginRequests()
    {
        QMutexLocker guard(&lock);
        return pluginRequests;
    }

    // The order's card opened from the orders' journal.
    void OpenOrder()
    {
        Main()->aButtonOrders->trigger();
        ExpectActiveTab(QStringLiteral("Журнал заказов"));
        ClickRow(ListInTab(), 1);
        Press("aEditDocument");
        ExpectActiveTab(QStringLiteral("Заказ №"));
    }
    // «Новый статус»: «Оплачен» chosen in the dialog and «ОК»; `then` sees the dialog after it.
    std::shared_ptr<bool> ChooseState(std::function<void(QWidget* dialog)> then = {}, int state = 1)
    {
        auto seen = WhenDialog([then, state](QWidget* dialog) {
            auto* states = dialog->findChild<TVTGrid*>(QStringLiteral("orderstatuslist"));
            ASSERT_NE(states, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([states] { return states->DataLoaded() && states->RowCount() > 0; }));
            ClickRow(states, state);
            PressIn(dialog, "aOK");
            if (then)
                then(dialog);
        });
        Press("aNewState");
        return seen;
    }
    // The client's card on its page of site accounts, the account focused.
    void OpenAccounts()
    {
        OpenClientCard(1);
        ChooseInnerPage(QStringLiteral("Цены и скидки"));
        ChooseInnerPage(QStringLiteral("Рабочие места"));
        TVTGrid* accounts = ListInTab("clientworkplacelist");
        ASSERT_NE(accounts, nullptr);
        ClickRow(accounts, 10);
    }
    QString Stored(const char* sql) const { return Value(QString::fromUtf8(sql)); }
    // The message that shows next (over `over`, a dialog that stays open, when given): "title:
    // text", pictured, closed with its button.
    QString Message(const QString& picture, QWidget* over = nullptr, int waitMs = 30000)
    {
        const TDialogSaid told = WhenAnswered("aOK", picture, over);
        EXPECT_TRUE(QTest::qWaitFor([&] { return *told.seen; }, waitMs)) << "no message";
        if (!over)
            BackToMainWindow();
        return told.Titled();
    }
    // While a window waits for the site, the program is the user's: the other order opened from the
    // orders' journal and typed into, the keys handed over as the window system hands them (a modal
    // window would hold them back); the picture taken with `waiting` over it.
    void TypeIntoTheOtherOrder(const QString& picture, QWidget* waiting)
    {
        Main()->aButtonOrders->trigger();
        ExpectActiveTab(QStringLiteral("Журнал заказов"));
        ClickRow(ListInTab(), 2);
        Press("aEditDocument");
        ExpectActiveTab(QStringLiteral("Заказ № W-78"));
        auto* annotation = InTab<QPlainTextEdit>("OrderAnnotation");
        ASSERT_NE(annotation, nullptr);
        TypeAsTheUser(annotation, QStringLiteral("позвонить"));
        EXPECT_EQ(annotation->toPlainText(), QStringLiteral("позвонить")) << "the other order takes the keys";
        Screenshot(picture, waiting);
    }
    // What was typed into the other order is the user's to keep or drop: dropped as its card closes.
    void DropTheOtherOrder()
    {
        ChooseTab(QStringLiteral("Заказ № W-78"));
        const TDialogSaid asked = WhenAnswered("aNo");
        CloseActiveTab();
        EXPECT_TRUE(QTest::qWaitFor([&] { return *asked.seen; })) << "the question whether to save";
    }
    // The bar of a window waiting for the site: its text and its «Отмена».
    static QLabel* WaitText(QWidget* window) { return window->findChild<QLabel*>(QStringLiteral("SiteCallText")); }
    static QPushButton* WaitCancel(QWidget* window)
    {
        return window->findChild<QPushButton*>(QStringLiteral("ButtonSiteCallCancel"));
    }

    LocalHttpServer server;
    QMutex lock;
    int stateRequests = 0;
    int customerRequests = 0;
    int messageRequests = 0;
    int pluginRequests = 0;
    ScriptedReply stateReply = ScriptedReply::Ok("update_orderstatus: ok");
    ScriptedReply customerReply = ScriptedReply::Ok("{\"error\":false}");
    ScriptedReply messageReply = ScriptedReply::Ok("{\"error\":false}");
    ScriptedReply pluginReply = ScriptedReply::Ok("data_total=0", "text/plain");
    std::function<void()> onState;
    std::function<void()> onCustomer;
};

// An order's state: while another program holds the order's row nothing goes to the site and the
// user is told why; a state the site took that the program could not store is said so, and the
// next try stores it without sending it again; with its row free the state goes and is stored
// with its history row.
TEST_F(ShopSiteJourney, AnOrdersStateGoesToTheSiteOnlyWithItsRowTakenAndIsNeverSentTwice)
{
    StartProgram();
    OpenOrder();

    {
        HeldTransaction other(folder.database());
        other.Exec(QStringLiteral("update tadm_order set ftitle = 'другая программа' where fid = 1"));
        QString told;
        auto seen = ChooseState([&](QWidget* dialog) {
            told = Message(QStringLiteral("shopsite-01-state-row-held"), dialog);
            PressIn(dialog, "aCancel");
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return *seen; }, 60000)) << "the state dialog";
        EXPECT_EQ(told, QStringLiteral("Ошибка: Ошибка смены статуса!<br>Статус «Оплачен» не отправлен на сайт и не "
                                       "изменён: заказ сейчас изменяет другая программа. Повторите действие позже."));
        EXPECT_EQ(StateRequests(), 0) << "nothing went to the site";
        EXPECT_EQ(Stored("select fsatus from tadm_order where fid = 1"), QStringLiteral("0"));
    }

    // The site takes the state; meanwhile another program took the number the history row was to
    // get, so the program's write is refused.
    onState = [this] {
        SqlExec(folder.database(), QStringLiteral("insert into tadmorder_state_histroy (fid, fidorder_state, "
                                                  "fidadmorder, fdate, fdata) values (gen_id(tadmorder_state_histroy, 0) "
                                                  "+ 1, 1, 2, current_date, 'другая программа')"));
    };
    QString told;
    auto seen = ChooseState([&](QWidget* dialog) {
        told = Message(QStringLiteral("shopsite-02-state-taken-not-stored"), dialog);
        PressIn(dialog, "aCancel");
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return *seen; }, 60000)) << "the state dialog";
    EXPECT_TRUE(told.startsWith(QStringLiteral("Ошибка: Ошибка смены статуса!<br>Сайт %1 уже принял статус «Оплачен», но "
                                               "в программе это не сохранено: ")
                                    .arg(Site())))
        << told.toStdString();
    EXPECT_TRUE(told.endsWith(QStringLiteral("Повторите действие: на сайт изменение повторно не отправится.")))
        << told.toStdString();
    EXPECT_EQ(StateRequests(), 1);
    EXPECT_EQ(Stored("select fsatus from tadm_order where fid = 1"), QStringLiteral("0"));
    EXPECT_EQ(Stored("select count(*) from tadmorder_state_histroy where fidadmorder = 1 and fidorder_state = 1"),
              QStringLiteral("0"));

    // The program knows the site has it, after a restart too: kept with the database.
    EXPECT_EQ(Stored("select count(*) from tsite_sent"), QStringLiteral("1"));
    StopProgram();
    StartProgram();
    OpenOrder();

    // Done again as the message says: stored, and the site is not asked a second time.
    onState = {};
    seen = ChooseState();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *seen; }, 60000)) << "the state dialog";
    EXPECT_TRUE(QTest::qWaitFor([&] { return Stored("select fsatus from tadm_order where fid = 1") == "1"; }, 30000));
    EXPECT_EQ(Stored("select count(*) from tadmorder_state_histroy where fidadmorder = 1 and fidorder_state = 1"),
              QStringLiteral("1"));
    EXPECT_EQ(StateRequests(), 1) << "the state the site has is not sent again";
    EXPECT_EQ(Stored("select count(*) from tsite_sent"), QStringLiteral("0")) << "the note goes with the state stored";
    Screenshot(QStringLiteral("shopsite-03-state-stored"));
}

// The note of a change the site took stands for that very change only: sequences of changes
// through the windows, some taken by the site and not stored (another program makes the write
// fail meanwhile), with the stand-in site counting what it is sent. The very change again is
// stored without a request; any other change of the record, or the same one after another was
// stored, goes to the site.
TEST_F(ShopSiteJourney, ANoteOfAChangeTheSiteTookStandsForThatChangeOnly)
{
    // Another program's rule that refuses the account push's transaction while a row of its table
    // is there (an update writes no column of the account that differs, so its transaction is
    // refused where it takes the note away).
    for (const QString& sql :
         {QStringLiteral("insert into torder_state (fid, fname) values (2, 'Доставлен')"),
          QStringLiteral("update tadm_workplace set flocked = 0 where fid = 10"),
          QStringLiteral("create table TREFUSE_WRITE (F integer)"),
          QStringLiteral("create trigger TREFUSE_WRITE_SENT for TSITE_SENT before delete as declare variable x integer; "
                         "begin if (exists(select 1 from TREFUSE_WRITE)) then x = 1 / 0; end")})
        SqlExec(folder.database(), sql);
    StartProgram();
    enum Kind { State, Push };
    struct Step {
        Kind kind;
        int state;            // the state chosen (State)
        const char* action;   // the card's action (Push)
        bool storeFails;      // the site takes it, the program's write then fails
        bool sent;            // the site is asked
        const char* newName;  // typed into the card's name first (Push)
    };
    struct Sequence {
        const char* name;
        std::vector<Step> steps;
    };
    const Sequence sequences[] = {
        {"A taken not stored, B sent and stored, A again: sent",
         {{State, 1, nullptr, true, true, nullptr}, {State, 2, nullptr, false, true, nullptr},
          {State, 1, nullptr, false, true, nullptr}}},
        {"A taken not stored, A again: not sent",
         {{State, 2, nullptr, true, true, nullptr}, {State, 2, nullptr, false, false, nullptr}}},
        {"an update taken not stored, a block sent, an unblock after it: sent",
         {{Push, 0, "aWorkplaceUpdate", true, true, nullptr}, {Push, 0, "aWorkplaceBlock", false, true, nullptr},
          {Push, 0, "aWorkplaceUnblock", false, true, nullptr}}},
        {"an update taken not stored, a new name: sent",
         {{Push, 0, "aWorkplaceUpdate", true, true, nullptr},
          {Push, 0, "aWorkplaceUpdate", false, true, "ООО Ромашка и партнёры"}}},
        {"an update taken not stored, the same update again: not sent",
         {{Push, 0, "aWorkplaceUpdate", true, true, nullptr}, {Push, 0, "aWorkplaceUpdate", false, false, nullptr}}},
    };
    const auto history = [this](int state) {
        return Value(QStringLiteral("select count(*) from tadmorder_state_histroy where fidadmorder = 1 and "
                                    "fidorder_state = %1")
                         .arg(state))
            .toInt();
    };
    int picture = 20;
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        for (const Step& step : sequence.steps) {
            SCOPED_TRACE(step.kind == State ? QStringLiteral("state %1").arg(step.state).toStdString() : step.action);
            const QString shot = QStringLiteral("shopsite-%1-note-step").arg(picture++);
            const int requestsBefore = step.kind == State ? StateRequests() : CustomerRequests();
            if (step.kind == State) {
                onState = step.storeFails ? std::function<void()>([this] {
                    SqlExec(folder.database(), QStringLiteral("insert into tadmorder_state_histroy (fid, fidorder_state, "
                                                              "fidadmorder, fdate, fdata) values (gen_id("
                                                              "tadmorder_state_histroy, 0) + 1, 1, 2, current_date, "
                                                              "'другая программа')"));
                })
                                          : std::function<void()>();
                const int before = history(step.state);
                OpenOrder();
                QString told;
                auto seen = ChooseState(
                    [&](QWidget* dialog) {
                        if (!step.storeFails)
                            return;
                        told = Message(shot, dialog);
                        PressIn(dialog, "aCancel");
                    },
                    step.state);
                ASSERT_TRUE(QTest::qWaitFor([&] { return *seen; }, 60000)) << "the state dialog";
                if (step.storeFails) {
                    EXPECT_TRUE(told.contains(QStringLiteral("уже принял"))) << told.toStdString();
                    EXPECT_EQ(history(step.state), before);
                } else {
                    EXPECT_TRUE(QTest::qWaitFor(
                        [&] { return Stored("select fsatus from tadm_order where fid = 1").toInt() == step.state; }, 30000));
                    EXPECT_EQ(history(step.state), before + 1);
                    Screenshot(shot);
                }
                CloseAllTabs();
            } else {
                onCustomer = step.storeFails ? std::function<void()>([this] {
                    SqlExec(folder.database(), QStringLiteral("insert into TREFUSE_WRITE (F) values (1)"));
                })
                                             : std::function<void()>();
                OpenAccounts();
                std::optional<TDialogSaid> saveAsked;
                if (step.newName) {
                    Type(InTab<QWidget>("EditName"), QString::fromUtf8(step.newName));
                    saveAsked = WhenAnswered("aYes");
                }
                Press(step.action);
                if (saveAsked)
                    EXPECT_TRUE(QTest::qWaitFor([&] { return *saveAsked->seen; })) << "«Сохранить изменения?»";
                const QString told = Message(shot);
                if (step.storeFails)
                    EXPECT_TRUE(told.contains(QStringLiteral("уже принял"))) << told.toStdString();
                else
                    EXPECT_EQ(told, QStringLiteral("Внимание: Инфомация о клиенте обновлена."));
                SqlExec(folder.database(), QStringLiteral("delete from TREFUSE_WRITE"));
                CloseAllTabs();
            }
            const int requestsAfter = step.kind == State ? StateRequests() : CustomerRequests();
            EXPECT_EQ(requestsAfter - requestsBefore, step.sent ? 1 : 0) << "requests to the site";
        }
    }
    EXPECT_EQ(Stored("select flocked from tadm_workplace where fid = 10"), QStringLiteral("0"));
    EXPECT_EQ(Stored("select fname from tadm_clients where fid = 1"), QStringLiteral("ООО Ромашка и партнёры"));
    EXPECT_EQ(Stored("select count(*) from tsite_sent"), QStringLiteral("0")) << "every note went with its write";
}

// A state another program set while the dialog was open refuses the change and nothing goes to the
// site; the dialog then shows the state stored now, and «ОК» again is compared with it: the retry
// goes to the site and is stored.
TEST_F(ShopSiteJourney, AfterARefusalTheStateDialogShowsTheStoredStateAndARetrySucceeds)
{
    SqlExec(folder.database(), QStringLiteral("insert into torder_state (fid, fname) values (2, 'Доставлен')"));
    StartProgram();
    OpenOrder();
    QString told;
    QString shownAfter;
    auto seen = WhenDialog([&](QWidget* dialog) {
        auto* states = dialog->findChild<TVTGrid*>(QStringLiteral("orderstatuslist"));
        ASSERT_NE(states, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([states] { return states->DataLoaded() && states->RowCount() > 0; }));
        SqlExec(folder.database(), QStringLiteral("update tadm_order set fsatus = 2 where fid = 1"));
        ClickRow(states, 1);
        PressIn(dialog, "aOK");
        told = Message(QStringLiteral("shopsite-32-state-changed-meanwhile"), dialog);
        shownAfter = kv::HtmlToPlainText(dialog->findChild<kv::TsHtmlLabel*>(QStringLiteral("cCaption"))->Caption());
        Screenshot(QStringLiteral("shopsite-33-state-dialog-shows-the-stored-state"), dialog);
        PressIn(dialog, "aOK");
    });
    Press("aNewState");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *seen; }, 60000)) << "the state dialog";
    EXPECT_EQ(told, QStringLiteral("Ошибка: Ошибка смены статуса!<br>Статус «Оплачен» не отправлен на сайт и не изменён: "
                                   "статус заказа изменён другим пользователем, пока окно было открыто. Повторите "
                                   "действие позже."));
    EXPECT_TRUE(shownAfter.contains(QStringLiteral("Текущий статус: Доставлен"))) << shownAfter.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Stored("select fsatus from tadm_order where fid = 1") == "1"; }, 30000))
        << "the retry is stored";
    EXPECT_EQ(StateRequests(), 1) << "only the retry went to the site";
}

// A site that does not answer: the dialog says for which site it waits and offers «Отмена»; the
// cancel is said, and the order keeps its state.
TEST_F(ShopSiteJourney, AStateSendTheUserCancelsStoresNothing)
{
    stateReply.silent = true;
    StartProgram();
    OpenOrder();
    QString waitText;
    QString told;
    auto seen = ChooseState([&](QWidget* dialog) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return WaitCancel(dialog) && StateRequests() == 1; }, 30000));
        waitText = WaitText(dialog)->text();
        Screenshot(QStringLiteral("shopsite-04-state-waits-for-the-site"), dialog);
        EXPECT_FALSE(dialog->findChild<TVTGrid*>(QStringLiteral("orderstatuslist"))->isEnabled())
            << "the dialog's own controls wait";
        // The card the dialog works for is not closed under it: the user is told what it waits for.
        ChooseTab(QStringLiteral("Заказ № W-77"));
        const TDialogSaid asked = WhenAnswered("aOK", QStringLiteral("shopsite-04b-card-waits-for-the-site"));
        CloseActiveTab();
        EXPECT_TRUE(QTest::qWaitFor([&] { return *asked.seen; })) << "the card says why it stays";
        EXPECT_TRUE(asked.text->startsWith(QStringLiteral("Карточка ждёт ответа сайта"))) << asked.text->toStdString();
        ExpectActiveTab(QStringLiteral("Заказ № W-77"));
        Click(WaitCancel(dialog));
        told = Message(QStringLiteral("shopsite-05-state-cancelled"), dialog);
        PressIn(dialog, "aCancel");
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return *seen; }, 60000)) << "the state dialog";
    EXPECT_EQ(waitText, QStringLiteral("Ожидание ответа сайта %1…").arg(Site()));
    EXPECT_EQ(told, QStringLiteral("Ошибка: Ошибка смены статуса!<br>Запрос к сайту %1 отменён до ответа сайта.<br>Запрос "
                                   "мог уже дойти до сайта, и сайт мог принять статус «Оплачен», хотя в программе ничего "
                                   "не изменено. Повторите действие: программа сначала снова спросит сайт и сохранит "
                                   "изменение только после его подтверждения.")
                        .arg(Site()));
    EXPECT_EQ(Stored("select fsatus from tadm_order where fid = 1"), QStringLiteral("0"));
    EXPECT_EQ(Stored("select count(*) from tadmorder_state_histroy where fidadmorder = 1 and fidorder_state = 1"),
              QStringLiteral("0"));
}

// While the state dialog waits for a site that does not answer, the program is the user's: another
// order is opened from the journal's tab and typed into (the keys come as the window system hands
// them over, which a modal dialog would hold back), the card of the order waits; «Отмена» then ends
// the wait, said in words, and nothing is stored.
TEST_F(ShopSiteJourney, WhileTheStateDialogWaitsForTheSiteTheProgramTakesTheUsersKeys)
{
    stateReply.silent = true;
    StartProgram();
    OpenOrder();
    QWidget* card = ActivePanel();
    QPointer<QWidget> dialog;
    auto seen = ChooseState([&](QWidget* shown) { dialog = shown; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return *seen && dialog && WaitCancel(dialog) && StateRequests() == 1; }, 30000));
    EXPECT_EQ(WaitText(dialog)->text(), QStringLiteral("Ожидание ответа сайта %1…").arg(Site()));
    EXPECT_FALSE(card->isEnabled()) << "the order's card waits for its dialog";

    TypeIntoTheOtherOrder(QStringLiteral("shopsite-14-state-waits-program-goes-on"), dialog);
    EXPECT_TRUE(dialog->isVisible()) << "the dialog still waits";

    Click(WaitCancel(dialog));
    EXPECT_TRUE(Message(QStringLiteral("shopsite-15-state-wait-cancelled"), dialog)
                    .startsWith(QStringLiteral("Ошибка: Ошибка смены статуса!<br>Запрос к сайту %1 отменён до ответа "
                                               "сайта.<br>Запрос мог уже дойти до сайта")
                                    .arg(Site())));
    PressIn(dialog, "aCancel");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog && card->isEnabled(); })) << "the card goes on";
    EXPECT_EQ(Stored("select fsatus from tadm_order where fid = 1"), QStringLiteral("0"));
    EXPECT_EQ(Stored("select count(*) from tadmorder_state_histroy where fidadmorder = 1"), QStringLiteral("0"));
    EXPECT_EQ(Stored("select count(*) from tsite_sent"), QStringLiteral("0"));
    DropTheOtherOrder();
}

// A plug-in's run against a site that does not answer, started from «Сервис → Подключаемые модули»:
// the run's window names the site and offers «Отмена» while the program is the user's (another
// order opened and typed into); «Отмена» stops the plug-in, said in words, and the site is sent
// nothing more (not even the end of the file the run began).
TEST_F(ShopSiteJourney, APlugInsRequestWaitsInItsWindowWhileTheProgramGoesOn)
{
    InstallPlugin(QStringLiteral("sitemapgen.kvp10"));
    SqlExec(folder.database(), QStringLiteral("insert into tconstplugin (fguid, foptionname, foptionvalue, fenc) values "
                                              "(char_to_uuid('86C34D9C-63FE-4C9E-B736-26D0805C4705'), 'execute_0', '1', 0)"));
    pluginReply.silent = true;
    const QString site = Site().chopped(1);
    StartProgram();

    bool looked = false;
    QString waitText;
    TDialogSaid told;
    QTimer whileItWaits;
    whileItWaits.setInterval(20);
    QObject::connect(&whileItWaits, &QTimer::timeout, [&] {
        QWidget* run = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("fPluginRunProgress") && w->isVisible())
                run = w;
        if (!run || !WaitCancel(run) || PluginRequests() < 1)
            return;
        whileItWaits.stop();
        looked = true;
        waitText = WaitText(run)->text();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "nothing holds the program";
        TypeIntoTheOtherOrder(QStringLiteral("shopsite-16-plugin-waits-program-goes-on"), run);
        told = WhenAnswered("aOK", QStringLiteral("shopsite-17-plugin-request-cancelled"));
        Click(WaitCancel(run));
    });
    whileItWaits.start();
    Click(Main()->ButtonLogo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Main()->MenuMain->isVisible(); })) << "the main menu";
    ChooseFromMenu(QStringLiteral("Сервис"));
    ChooseFromMenu(QStringLiteral("Подключаемые модули"));
    // The run's window stays until the run ends; the item returns then.
    ChooseFromMenu(QStringLiteral("Выполнить для профиля «магазин»"));
    ASSERT_TRUE(looked) << "the run's window never waited for the site";
    ASSERT_TRUE(QTest::qWaitFor([&] { return *told.seen; }));
    BackToMainWindow();
    EXPECT_EQ(waitText, QStringLiteral("Ожидание ответа сайта %1…").arg(site));
    EXPECT_EQ(told.Titled(), QStringLiteral("Ошибка: Запрос к сайту %1 отменён до ответа сайта. Подключаемый модуль "
                                            "«Модуль для генерации файла sitemap.xml» остановлен: на сайт больше "
                                            "ничего не отправлено.")
                                 .arg(site));
    EXPECT_EQ(PluginRequests(), 1) << "the end of the file is not asked for";
    DropTheOtherOrder();
}

// A plug-in's own dialog whose button asks a site that does not answer: the dialog names the site
// and offers «Отмена» and lets the program go on meanwhile (another order typed into); «Отмена»
// is said in words, and the dialog holds the program again as it was.
TEST_F(ShopSiteJourney, APlugInsDialogWaitsForTheSiteWithoutHoldingTheProgram)
{
    InstallTestPlugin(QStringLiteral("menu=Выгрузка на сайт\n"
                                     "click=form-new\tmodal\tPluginSend\n"
                                     "click=form-op\tcaption\tВыгрузка на сайт\n"
                                     "click=form-op\tbounds\t0\t0\t360\t140\n"
                                     "click=ctl-new\tTkvpButton\tButtonSend\n"
                                     "click=ctl\t0\tsetstr\tCaption\tОтправить\n"
                                     "click=ctl\t0\tsetord\tLeft\t20\n"
                                     "click=ctl\t0\tsetord\tTop\t20\n"
                                     "click=ctl\t0\tsetord\tWidth\t120\n"
                                     "click=ctl-press\n"
                                     "click=form-op\tshowmodal\n"
                                     "press=http\t%1index.php\textension_name\tsitemap\n")
                                 .arg(Site()));
    pluginReply.silent = true;
    const QString site = Site().chopped(1);
    StartProgram();

    QString waitText;
    TDialogSaid told;
    bool heldAgain = false;
    auto seen = WhenDialog([&](QWidget* dialog) {
        QPushButton* send = nullptr;
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Отправить"))
                send = button;
        ASSERT_NE(send, nullptr) << "the plug-in's button";
        QTimer whileItWaits;
        whileItWaits.setInterval(20);
        QObject::connect(&whileItWaits, &QTimer::timeout, [&] {
            if (!WaitCancel(dialog) || PluginRequests() < 1)
                return;
            whileItWaits.stop();
            waitText = WaitText(dialog)->text();
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "nothing holds the program";
            EXPECT_FALSE(send->isEnabled()) << "the dialog's own controls wait";
            TypeIntoTheOtherOrder(QStringLiteral("shopsite-18-plugin-dialog-waits"), dialog);
            told = WhenAnswered("aOK", QStringLiteral("shopsite-19-plugin-dialog-cancelled"));
            Click(WaitCancel(dialog));
        });
        whileItWaits.start();
        // The plug-in's work for the button is done when the click returns.
        Click(send);
        heldAgain = QApplication::activeModalWidget() == dialog;
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    Click(Main()->ButtonLogo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Main()->MenuMain->isVisible(); })) << "the main menu";
    ChooseFromMenu(QStringLiteral("Сервис"));
    ChooseFromMenu(QStringLiteral("Выгрузка на сайт"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return *seen && QApplication::activeModalWidget() == nullptr; }));
    ASSERT_TRUE(*told.seen) << "no word of the cancel";
    BackToMainWindow();
    EXPECT_EQ(waitText, QStringLiteral("Ожидание ответа сайта %1…").arg(site));
    EXPECT_EQ(told.Titled(), QStringLiteral("Ошибка: Запрос к сайту %1 отменён до ответа сайта. Подключаемый модуль "
                                            "«Тестовый модуль» остановлен: на сайт больше ничего не отправлено.")
                                 .arg(site));
    EXPECT_TRUE(heldAgain) << "the dialog holds the program again after the wait";
    EXPECT_EQ(PluginRequests(), 1);
    DropTheOtherOrder();
}

// A site account's unblock: with its row held by another program nothing is sent and the user is
// told; while the card waits for a silent site, the other tabs go on and «Отмена» ends the wait
// with the account as it was; with the row free and the site's yes the account is unblocked.
TEST_F(ShopSiteJourney, AnAccountsUnblockTakesItsRowFirstAndTheCardWaitsWithoutHoldingTheProgram)
{
    StartProgram();
    OpenAccounts();
    {
        HeldTransaction other(folder.database());
        other.Exec(QStringLiteral("update tadm_workplace set fphone = '+7 901' where fid = 10"));
        Press("aWorkplaceUnblock");
        const QString told = Message(QStringLiteral("shopsite-06-account-row-held"));
        EXPECT_EQ(told, QStringLiteral("Ошибка: Ошибка обновления информации на сервере!<br>Разблокировка рабочего места "
                                       "не отправлена на сайт и не изменена: рабочее место сейчас изменяет другая "
                                       "программа. Повторите действие позже."));
        EXPECT_EQ(CustomerRequests(), 0) << "nothing went to the site";
    }
    EXPECT_EQ(Stored("select flocked from tadm_workplace where fid = 10"), QStringLiteral("1"));

    customerReply.silent = true;
    Press("aWorkplaceUnblock");
    QWidget* card = ActivePanel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return WaitCancel(card) && CustomerRequests() == 1; }, 30000));
    EXPECT_EQ(WaitText(card)->text(), QStringLiteral("Ожидание ответа сайта %1…").arg(Site()));
    Screenshot(QStringLiteral("shopsite-07-card-waits-for-the-site"));
    // The rest of the program goes on meanwhile.
    ChooseTab(QStringLiteral("Журнал клиентов"));
    ExpectActiveTab(QStringLiteral("Журнал клиентов"));
    ChooseTab(QStringLiteral("Карточка клиента"));
    ExpectActiveTab(QStringLiteral("Карточка клиента"));
    Click(WaitCancel(card));
    EXPECT_EQ(Message(QStringLiteral("shopsite-08-account-cancelled")),
              QStringLiteral("Ошибка: Ошибка обновления информации на сервере!<br>Запрос к сайту %1 отменён до ответа "
                             "сайта.<br>Запрос мог уже дойти до сайта, и сайт мог принять разблокировку рабочего места, "
                             "хотя в программе ничего не изменено. Повторите действие: программа сначала снова спросит "
                             "сайт и сохранит изменение только после его подтверждения.")
                  .arg(Site()));
    EXPECT_EQ(Stored("select flocked from tadm_workplace where fid = 10"), QStringLiteral("1"));

    customerReply = ScriptedReply::Ok("{\"error\":false}");
    Press("aWorkplaceUnblock");
    EXPECT_EQ(Message(QStringLiteral("shopsite-09-account-unblocked")),
              QStringLiteral("Внимание: Инфомация о клиенте обновлена."));
    EXPECT_EQ(Stored("select flocked from tadm_workplace where fid = 10"), QStringLiteral("0"));
    EXPECT_EQ(CustomerRequests(), 2);
}

// The orders' journal open while the download brings a new order lists it, drawn bold, without
// the user asking for a refresh; the order opened from it is drawn plain, and the note saved in
// its card shows in its row.
TEST_F(ShopSiteJourney, TheOpenOrdersJournalShowsWhatTheDownloadAndTheCardStore)
{
    // The rows made above took their keys by hand: the program's next ones come after them.
    for (const char* sequence : {"tadm_order", "tadm_clients", "tadm_workplace"})
        SqlExec(folder.database(), QStringLiteral("alter sequence %1 restart with 100").arg(QLatin1String(sequence)));
    // The site's orders live as long as its server answers (the program may ask on its way out).
    auto shop = std::make_shared<shoptest::FakeShop>();
    server.setHandler([this, shop](const RecordedRequest& request) {
        if (request.body.contains("name=\"method_name\"\r\n\r\norders_")) {
            QMutexLocker guard(&lock);
            return shop->Handle(request);
        }
        return Answer(request);
    });
    StartProgram();
    Main()->aButtonOrders->trigger();
    ExpectActiveTab(QStringLiteral("Журнал заказов"));
    TVTGrid* journal = ListInTab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return journal->DataLoaded() && journal->RowCount() == 2; }));
    // The start's own download has ended: the status line says what it brought.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Main()->pUpdateStatus->Caption().contains(QStringLiteral("заказов")); }, 30000));
    {
        QMutexLocker guard(&lock);
        shop->orders.push_back({501, shoptest::Order(501, "anna@example.ru")});
    }
    // The status line double-clicked: the download runs again.
    QTest::mouseDClick(Main()->pUpdateStatus, Qt::LeftButton);
    TVTGridDataClass* row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (row = RowOf(journal, "FNUMBER", QStringLiteral("W-501"))) != nullptr; },
                                30000))
        << "the downloaded order is listed";
    const int id = row->ID;
    EXPECT_EQ(Value(QStringLiteral("select fnumber from tadm_order where fid = %1").arg(id)), QStringLiteral("W-501"));
    EXPECT_EQ(CellText(journal, id, "FHIGHLIGHT"), QStringLiteral("1")) << "drawn bold: not yet opened";
    EXPECT_EQ(journal->RowCount(), 3);
    Screenshot(QStringLiteral("shopsite-40-journal-after-download"));

    ClickRow(journal, id);
    Press("aEditDocument");
    ExpectActiveTab(QStringLiteral("Заказ № W-501"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return CellText(journal, id, "FHIGHLIGHT") == QStringLiteral("0"); }))
        << "opened: drawn plain";
    Type(InTab<QPlainTextEdit>("OrderAnnotation"), QStringLiteral("позвонить до обеда"));
    Press("aOK");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return CellText(journal, id, "FANNOTATION") == QStringLiteral("позвонить до обеда"); }))
        << CellText(journal, id, "FANNOTATION").toStdString();
    ChooseTab(QStringLiteral("Журнал заказов"));
    Screenshot(QStringLiteral("shopsite-41-journal-after-the-cards-save"));
}

// Whatever a site answers is shown as the text it is: markup, a link and a script in a reply
// appear as written, in every message that quotes a site; a site that cannot be reached is said
// in words, without the transport library's text.
TEST_F(ShopSiteJourney, ASitesReplyIsShownAsTextInEveryMessageThatQuotesIt)
{
    const QByteArray markup = "<b>Данные клиента обновлены успешно</b> <a href=\"http://evil.example/\">Войти "
                              "снова</a><script>alert(1)</script>";
    stateReply = ScriptedReply::Ok(markup);
    customerReply = ScriptedReply::Ok(markup);
    messageReply = ScriptedReply::Ok(markup);
    StartProgram();
    const QString reply = QString::fromUtf8(markup);
    struct Case {
        const char* name;
        std::function<QString()> act;  // the message's text, once shown
    };
    const Case cases[] = {
        {"the state dialog's refusal",
         [&] {
             OpenOrder();
             QString told;
             auto seen = ChooseState([&](QWidget* dialog) {
                 told = Message(QStringLiteral("shopsite-10-state-reply-as-text"), dialog);
                 PressIn(dialog, "aCancel");
             });
             EXPECT_TRUE(QTest::qWaitFor([&] { return *seen; }, 60000));
             CloseAllTabs();
             return told;
         }},
        {"the card's «Ошибка обновления информации на сервере!»",
         [&] {
             OpenAccounts();
             Press("aWorkplaceUnblock");
             const QString told = Message(QStringLiteral("shopsite-11-update-reply-as-text"));
             CloseAllTabs();
             return told;
         }},
        {"the card's «Ошибка отправки сообщения!»",
         [&] {
             OpenAccounts();
             auto typed = WhenInputDialog(QStringLiteral("Ваш заказ готов"));
             Press("aSendMessage");
             EXPECT_TRUE(QTest::qWaitFor([&] { return *typed; }));
             const QString told = Message(QStringLiteral("shopsite-12-message-reply-as-text"));
             CloseAllTabs();
             return told;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString told = c.act();
        // What the message shows: its markup read, its entities as the characters they stand for.
        const QString shown = kv::DecodeHtmlEntities(kv::HtmlToPlainText(told));
        EXPECT_TRUE(shown.contains(reply)) << "shown: " << shown.toStdString();
        EXPECT_FALSE(told.contains(QStringLiteral("<a "))) << told.toStdString();
        EXPECT_FALSE(told.contains(QStringLiteral("<script"))) << told.toStdString();
    }
}

// A site that refuses the connection is said in Russian; the library's own text stays out of the
// message.
TEST_F(ShopSiteJourney, ASiteThatCannotBeReachedIsSaidInWords)
{
    quint16 closed = 0;
    {
        LocalHttpServer gone;
        closed = gone.port();
    }
    const QString site = QStringLiteral("http://127.0.0.1:%1/").arg(closed);
    SqlExec(folder.database(), QStringLiteral("update tadm_workplace set fserver_name = '%1'").arg(site));
    kv::TProfileXML profiles;
    profiles.CurrentIndex = profiles.AddProfile(QStringLiteral("магазин"), 0) - 1;
    profiles.SetValue(QStringLiteral("http-addr"), site);
    kv::TAppConst(ConnectTo(folder.database()).get()).WriteBlob(kv::kcSiteProfiles, profiles.SaveToText(), true);
    StartProgram();
    OpenAccounts();
    Press("aWorkplaceUnblock");
    const QString told = Message(QStringLiteral("shopsite-13-site-refuses-connection"));
    EXPECT_EQ(told, QStringLiteral("Ошибка: Ошибка обновления информации на сервере!<br>Обмен с сайтом %1 не состоялся: "
                                   "Сайт не принимает соединение: адрес недоступен или программа сайта не запущена.<br>"
                                   "Разблокировка рабочего места не принята сайтом; в программе ничего не изменено.")
                        .arg(site));
    EXPECT_EQ(Stored("select flocked from tadm_workplace where fid = 10"), QStringLiteral("1"));
}

} // namespace
} // namespace kvtest
