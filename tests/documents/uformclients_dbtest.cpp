// The client journal on the offscreen platform over a real database: who is listed, marks,
// deleting (single, marked, refused), the merge guard, the choice in select mode, a saved
// card and a new client heard, filters kept by a refresh, rights, and the screenshot.

#include "controls/udialoghtml.h"
#include "documents/clients/uclientdata.h"
#include "documents/clients/uformclientedit.h"
#include "documents/clients/uformclients.h"
#include "documents/data/documentdataclass.h"
#include "grid/uvtgridfilterpanel.h"
#include "grid/vtgridcolumn.h"
#include "tests/documents/clientwindowsfixture.h"
#include "tests/documents/journalfilters.h"
#include "tests/support/dialoganswer.h"

#include <QAction>
#include <QDir>
#include <QPainter>

#include <set>

namespace {

using kv::TfFormCliens;
using kvtest::DialogAnswer;

// The listing as the journal first shipped it, for comparison.
QString DistinctJournalSQL(int member)
{
    // The joins give one row for each group link, so a client in two groups would appear twice
    // without the distinct. The left join keeps clients without a mark: their fchecked is null, so
    // iif gives 0. The two inner joins drop a client that has no group link or whose fstatus has
    // no row in the state table.
    return QString("select distinct(c.fid),c.fname,iif( bc.fchecked = 1, 1, 0 ) as check_state,cs.fname as "
                   "fstatusname from tadm_clients c left outer join tbookmarkclients bc on (c.fid = bc.fidclients) "
                   "and (bc.fidmember=%1) inner join TADM_CLIENTS_STATE cs on (cs.FID=c.fstatus) inner join "
                   "tclient_to_group ctg on (ctg.FIDCLIENT=c.FID) inner join TADM_CLIENTS_GROUP acg on "
                   "(ctg.fidclient_group=acg.fid) WHERE (c.fid>0) order by 1")
        .arg(member);
}

// Gives each test four clients, one of them in two groups and one with another status. A test adds
// its own rows first and then opens the journal with Open or SelectClient, because the journal
// reads the database when it loads.
class ClientJournalTest : public ClientWindowsTest {
protected:
    void SetUp() override
    {
        ClientWindowsTest::SetUp();
        Exec("insert into tadm_clients_group (fid,fname) values (5,'Оптовики')");
        a = Client("J001", "Альфа");
        b = Client("J002", "Бета");
        c = Client("J003", "Гамма");
        d = Client("J004", "Дельта");
        // Clients are listed through their group link, so this one adds a second link for a. A
        // plain join over the links would then return a twice, which makes it the probe for
        // duplicate rows.
        Exec(QString("insert into tclient_to_group (fidclient,fidclient_group) values (%1,5)").arg(a));
        // d is the one client with status 1 and with a site and country filled in. The tests use
        // it to check the status name, the bold text and the extra fields.
        Exec(QString("update tadm_clients set fstatus=1, fhttp='delta.ru', fcountry='Беларусь' where fid=%1").arg(d));
    }
    // Waits up to 20 seconds for the rows, then brings the actions up to date so that isEnabled
    // can be checked straight after. A failed ASSERT leaves only this helper, so the calling test
    // still runs on.
    void WaitLoaded()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return Loaded(journal->Grid()); }, 20000));
        journal->UpdateActions();
    }
    void Open()
    {
        journal = kv::ShowClients(conn.get(), 0);
        ASSERT_TRUE(journal);
        journal->ChildDoc()->resize(900, 420);
        WaitLoaded();
    }
    void Focus(int id) { journal->Grid()->FocusRow(journal->Grid()->FindRowByID(id), false); }
    // Reads every row in the grid, including those a column filter hides; compare
    // kvtest::ShownRowIds in the filter test. A set collapses repeated ids, so the once-per-client
    // check rests on comparing the SQL rows instead.
    std::set<int> Listed()
    {
        std::set<int> ids;
        for (int i = 0; i < journal->Grid()->RowCount(); ++i)
            ids.insert(journal->Grid()->RowAt(i)->ID);
        return ids;
    }
    // Joins the marked ids in ascending order, so the text can be compared directly. It does not
    // filter by fidmember, so marks of any member count, and an empty table gives an empty text.
    QString Marks() { return Value("select list(fidclients) from (select fidclients from tbookmarkclients order by 1)"); }

    int a = 0, b = 0, c = 0, d = 0;
    // A QPointer turns null when the window is destroyed, so a test cannot hold on to a deleted
    // journal.
    QPointer<TfFormCliens> journal;
};

TEST_F(ClientJournalTest, ListsEveryClientWithAGroupAndAKnownStatusOnce)
{
    // Each of the two extra clients breaks one condition of the listing: J005 has no group link,
    // and J006 has status 77, which the listing does not know.
    const int groupless = Client("J005", "Без группы");
    Exec(QString("delete from tclient_to_group where fidclient=%1").arg(groupless));
    const int unknown = Client("J006", "Без статуса");
    Exec(QString("update tadm_clients set fstatus=77 where fid=%1").arg(unknown));
    Exec(QString("insert into tbookmarkclients (fidclients,fchecked,fidmember) values (%1,1,0)").arg(b));
    Open();
    EXPECT_EQ(kv::ShowClients(conn.get(), 0), journal.data()); // one journal per mode
    EXPECT_EQ(journal->windowTitle(), "Журнал клиентов");
    EXPECT_EQ(Listed(), (std::set<int>{a, b, c, d}));

    // The same rows, marks and status names as the listing with DISTINCT over the joins.
    const QString ours = "select fid, fname, check_state, fstatusname from (" + kv::BuildClientJournalSQL(0)
                         + ") order by 1";
    // Compares whole rows in fid order, so a client returned twice, a wrong mark or a wrong status
    // name would all show up here.
    EXPECT_EQ(Rows(ours), Rows(DistinctJournalSQL(0)));

    TVTGrid* grid = journal->Grid();
    Focus(d);
    EXPECT_EQ(grid->GetValueAsString("fhttp"), "delta.ru");
    EXPECT_EQ(grid->GetValueAsString("fcountry"), "Беларусь");
    EXPECT_EQ(grid->GetValueAsString("fstatusname"), "Не активен");
    EXPECT_EQ(grid->GetCheckState(grid->FindRowByID(b)), Qt::Checked);
    // The image only gives the painter something to work on; the test looks at the font the
    // handler leaves set, not at pixels. Each pass makes its own painter because a QImage takes
    // one active painter at a time.
    QImage image(10, 10, QImage::Format_RGB32);
    for (const auto& [id, bold] : {std::pair{d, true}, std::pair{a, false}}) {
        QPainter painter(&image);
        grid->OnPainTextData(grid, 0, grid->FindRowByID(id), 0, &painter);
        EXPECT_EQ(painter.font().bold(), bold);
    }

    // A client whose last group link goes disappears at the next refresh.
    Exec(QString("delete from tclient_to_group where fidclient=%1").arg(c));
    journal->aRefreshExecute();
    WaitLoaded();
    EXPECT_EQ(Listed(), (std::set<int>{a, b, d}));

    journal->ChildDoc()->show();
    Focus(a);
    QDir().mkpath(KOVREL_BINARY_DIR "/screenshots");
    journal->ChildDoc()->grab().save(KOVREL_BINARY_DIR "/screenshots/clients.png");
}

TEST_F(ClientJournalTest, MarksAndTheMergeAction)
{
    // A mark of a client the journal does not list is left alone by the list's marking.
    const int unlisted = Client("J005", "Без группы");
    Exec(QString("delete from tclient_to_group where fidclient=%1").arg(unlisted));
    Exec(QString("insert into tbookmarkclients (fidclients,fchecked,fidmember) values (%1,1,0)").arg(unlisted));
    Open();
    TVTGrid* grid = journal->Grid();
    journal->aSelectAllExecute();
    journal->aSelectAllExecute(); // a second mark of the same rows is no error
    // Four listed clients plus the mark inserted for the unlisted one make 5. If the second pass
    // had stored the same rows again, the count would be 9.
    EXPECT_EQ(Value("select count(*) from tbookmarkclients where fidmember=0"), "5");
    for (int id : {a, b, c, d})
        EXPECT_EQ(grid->GetCheckState(grid->FindRowByID(id)), Qt::Checked);
    EXPECT_TRUE(journal->aMergeClients->isEnabled());
    journal->aUnSelectAllExecute();
    // Unmarking covers only the listed rows, so the mark of the client without a group is the one
    // left.
    EXPECT_EQ(Marks(), QString::number(unlisted));
    EXPECT_EQ(grid->GetCheckState(grid->FindRowByID(a)), Qt::Unchecked);
    Exec("delete from tbookmarkclients");
    // The delete above goes straight to the database, so the journal has to be told before its
    // merge action reflects the marks.
    journal->MarksChanged();
    EXPECT_FALSE(journal->aMergeClients->isEnabled());

    Focus(grid->RowAt(0)->ID);
    // The id is kept because aSelectExecute moves the focus to the next row; the later steps need
    // the row where marking began.
    const int first = grid->RowAt(0)->ID;
    journal->aSelectExecute();
    EXPECT_EQ(Marks(), QString::number(first));
    EXPECT_EQ(grid->FocusedRow(), grid->RowAt(1));
    // Exactly one mark: no merge.
    EXPECT_EQ(journal->MarkedCount(), 1);
    EXPECT_FALSE(journal->aMergeClients->isEnabled());
    // The focus already stands on row 1, so this marks a second client and the merge becomes
    // available at two marks.
    journal->aSelectExecute();
    EXPECT_EQ(journal->MarkedCount(), 2);
    EXPECT_TRUE(journal->aMergeClients->isEnabled());
    // Insert on a marked row unmarks it and moves on.
    Focus(first);
    journal->ChildDoc()->show();
    journal->ChildDoc()->activateWindow();
    // A widget has real keyboard focus only in an active window, so the test waits for activation
    // before it sends the key.
    grid->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(journal->ChildDoc()));
    QTest::keyClick(grid, Qt::Key_Insert);
    EXPECT_EQ(grid->GetCheckState(grid->FindRowByID(first)), Qt::Unchecked);
    EXPECT_EQ(grid->FocusedRow(), grid->RowAt(1));
    // Two marks were set and Insert removed the one on row 0, so the mark on row 1 remains.
    EXPECT_EQ(journal->MarkedCount(), 1);
    // A box ticked by hand is stored at once.
    Tick(grid, first, Qt::Checked);
    EXPECT_EQ(journal->MarkedCount(), 2);
}

TEST_F(ClientJournalTest, DeletingSingleAndMarkedClients)
{
    kv::TDocumentDataClass doc;
    doc.CreateDocument(conn.get(), 1, false);
    // Makes the new order name c, which is what blocks deleting that client in both parts of the
    // test.
    Exec(QString("update tadm_order set fidadm_clients=%1 where fid=%2").arg(c).arg(doc.ID));
    Open();
    {
        // A client a document names stays.
        Focus(c);
        // The answer is set up before the call that opens the dialog. It presses the named button
        // and keeps the shown text for the check below.
        DialogAnswer error("aOK");
        journal->aDelClientExecute();
        EXPECT_EQ(error.text, "Клиент «Гамма» указан в документах и не может быть удален.");
    }
    {
        Focus(a);
        DialogAnswer question("aYes");
        journal->aDelClientExecute();
        EXPECT_EQ(question.text, "Вы действительно хотите <b>удалить</b> клиента «Альфа»?");
    }
    EXPECT_EQ(Listed(), (std::set<int>{b, c, d}));
    EXPECT_EQ(Value(QString("select count(*) from tadm_clients where fid=%1").arg(a)), "0");

    for (int id : {b, c})
        Exec(QString("insert into tbookmarkclients (fidclients,fchecked,fidmember) values (%1,1,0)").arg(id));
    // With marks present the delete works on the marked clients and not on the focused row: d has
    // the focus here and is still listed at the end.
    Focus(d);
    {
        DialogAnswer question("aYes");
        // Two dialogs follow one another: the question about 2 records, then a message about the 1
        // that stayed. Both answers must be ready before the call, and the wait below allows the
        // second to come later.
        DialogAnswer stayed("aOK");
        journal->aDelClientExecute();
        EXPECT_TRUE(question.text.contains("количестве 2</font> записей")) << question.text.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return stayed.shown; }, 5000));
        EXPECT_TRUE(stayed.text.contains("1")) << stayed.text.toStdString();
    }
    WaitLoaded();
    // b was deleted, c stays because the order names it, and d was never marked.
    EXPECT_EQ(Listed(), (std::set<int>{c, d}));
}

TEST_F(ClientJournalTest, AnOpenCardBlocksItsDeleteAndTheMerge)
{
    Open();
    ASSERT_TRUE(kv::ShowClientEdit(conn.get(), journal->Grid(), b));
    Focus(b);
    {
        DialogAnswer error("aOK");
        journal->aDelClientExecute();
        EXPECT_EQ(error.text, "Ошибка удаления открытой на изменение карточки клиента «Бета».");
    }
    // The marks are inserted only now, so the delete above concerned the focused b alone. The
    // merge of a and b must then be refused because of b's open card.
    for (int id : {a, b})
        Exec(QString("insert into tbookmarkclients (fidclients,fchecked,fidmember) values (%1,1,0)").arg(id));
    journal->MarksChanged();
    ASSERT_TRUE(journal->aMergeClients->isEnabled());
    {
        DialogAnswer error("aOK");
        journal->aMergeClientsExecute();
        EXPECT_EQ(error.text, "Ошибка удаления открытой на изменение карточки клиента «Бета».");
    }
    EXPECT_EQ(Value("select count(*) from tadm_clients where fid>0"), "4");
}

// The card's save is heard by the journal: its row shows the name saved, a client left in no
// group leaves the list, and a client made new elsewhere is listed.
TEST_F(ClientJournalTest, ASavedCardShowsInItsRowAndANewClientIsListed)
{
    Open();
    Focus(c);
    auto* card = kv::ShowClientEdit(conn.get(), journal->Grid(), c);
    ASSERT_TRUE(card);
    // The group list must have loaded before its rows can be ticked and the card saved.
    ASSERT_TRUE(QTest::qWaitFor([card] { return Loaded(card->GroupGrid()); }, 20000));
    card->EditName->Edit()->setText("Гамма плюс");
    ASSERT_TRUE(card->SaveClient());
    const int name = journal->Grid()->FieldIndexByName("fname");
    // The journal hears of the save on its own, without a refresh from the test, so the new name
    // is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return journal->Grid()->FindRowByID(c)->GetAsString(name) == "Гамма плюс"; }));

    // Group 0 is the only link c has, so clearing it leaves the client in no group and takes it
    // off the list.
    Tick(card->GroupGrid(), 0, Qt::Unchecked);
    ASSERT_TRUE(card->SaveClient());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !journal->Grid()->FindRowByID(c); })) << "in no group: not listed";

    kv::TClientDataClass made;
    const int id = made.CreateClient(conn.get(), "J005", "Эпсилон", false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return journal->Grid()->FindRowByID(id) != nullptr; })) << "the new client";
    WaitLoaded();
    EXPECT_EQ(Listed(), (std::set<int>{a, b, d, id}));
}

TEST_F(ClientJournalTest, SelectModeHandsBackTheIdAndName)
{
    Exec(QString("insert into tbookmarkclients (fidclients,fchecked,fidmember) values (%1,1,0)").arg(a));
    int code = 0;
    QString text;
    // The callback writes to locals of this test, so the test waits for it before it ends. Its
    // parameter c hides the fixture's client c.
    journal = kv::SelectClient(
        conn.get(), 0,
        [&](QObject*, int c, const QString& t1, const QString&, const QString&, const QString&) {
            code = c;
            text = t1;
        },
        true);
    ASSERT_TRUE(journal);
    WaitLoaded();
    EXPECT_EQ(Marks(), ""); // select mode starts without marks
    Focus(d);
    ASSERT_TRUE(journal->aSelectClient->isEnabled());
    journal->aSelectClientExecute();
    // Client ids are above zero, so a code other than 0 means the callback has run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return code != 0; }, 5000));
    EXPECT_EQ(code, d);
    EXPECT_EQ(text, "Дельта");
}

TEST_F(ClientJournalTest, RefreshKeepsTheColumnFilters)
{
    Open();
    journal->ChildDoc()->show();
    TVTGrid* grid = journal->Grid();
    // The field is looked up anew at each use, so the check after the refresh does not rest on a
    // pointer taken before it.
    auto nameField = [&] { return kvtest::ColumnFilterField(journal, "fname"); };
    auto shown = [&] { return kvtest::ShownRowIds(grid); };
    ASSERT_TRUE(nameField());
    // Of the four names only «Гамма» contains this text. «Сумма», added below, contains it too, so
    // it must pass the kept filter.
    nameField()->SetText("мм");
    QTest::keyClick(nameField()->Edit(), Qt::Key_Return);
    ASSERT_EQ(shown(), (std::set<int>{c}));
    const int e = Client("J005", "Сумма");
    journal->aRefresh->trigger();
    WaitLoaded();
    // All five clients are loaded but only two are shown: the refresh read the new row and applied
    // the filter to it.
    EXPECT_EQ(Listed(), (std::set<int>{a, b, c, d, e}));
    EXPECT_EQ(shown(), (std::set<int>{c, e}));
    ASSERT_TRUE(nameField());
    EXPECT_EQ(nameField()->Text(), "мм");
    EXPECT_TRUE(journal->FilterBar()->HasActiveFilter());
}

TEST_F(ClientJournalTest, RightsOfTheJournal)
{
    Grant("fview", 0);
    EXPECT_FALSE(kv::ShowClients(conn.get(), 0));
    EXPECT_FALSE(kv::SelectClient(conn.get(), 0, nullptr, false));
    // Each refused attempt adds one entry, so the count rises by exactly one per refusal: two for
    // the windows here, then the merge, then the new client.
    EXPECT_EQ(denied.size(), 2);
    Grant("fview", 1);
    Open();
    // Merging deletes cards: it needs the delete right as well as modify.
    Grant("fdelete", 0);
    for (int id : {a, b})
        Exec(QString("insert into tbookmarkclients (fidclients,fchecked,fidmember) values (%1,1,0)").arg(id));
    journal->MarksChanged();
    journal->aMergeClientsExecute();
    EXPECT_EQ(denied.size(), 3);
    Grant("finsert", 0);
    journal->aAddClientExecute();
    EXPECT_EQ(denied.size(), 4);
    // Neither the refused merge nor the refused insert changed the table.
    EXPECT_EQ(Value("select count(*) from tadm_clients where fid>0"), "4");
}

} // namespace
