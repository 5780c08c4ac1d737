// Client records on a real database: creation with number and group, load and save with extra
// fields, accounts, addresses, agreements, marks and the merge of client cards.

#include "app/routines.h"
#include "documents/data/documentdataclass.h"
#include "documents/clients/filelinkstorage.h"
#include "documents/clients/uclientdata.h"
#include "tests/documents/documentsfixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

using kv::TClientDataClass;

// Runs the client card class and the functions around it against a real database. The fixtures
// create clients, orders and marks, partly through the tested classes and partly by plain SQL
// where a state is needed that those classes refuse or do not offer. Results are then read back by
// query or through a second TClientDataClass, so that values held in memory cannot hide a missing
// write. The merge fixture adds folders with attachment archives, because a merge has to keep rows
// and files in step.
class ClientsDbTest : public DocumentsDbTest {
protected:
    int NewClient(const QString& number = QString(), const QString& name = QString())
    {
        TClientDataClass client;
        return client.CreateClient(conn.get(), number, name, false);
    }
    QString ClientValue(int id, const QString& column)
    {
        return Value(QString("select %1 from tadm_clients where fid=%2").arg(column).arg(id));
    }
    void Mark(int id) { Exec(QString("insert into tbookmarkclients (fidclients,fchecked,fidmember) values (%1,1,0)").arg(id)); }
    // Creates the document the usual way and then points it at a client, an account or both by
    // SQL. Zero stands for none: NewOrder(0, wp) makes an order that reaches its client only
    // through the account.
    int NewOrder(int clientId, int workPlaceId)
    {
        kv::TDocumentDataClass doc;
        doc.CreateDocument(conn.get(), 0, false);
        Exec(QString("update tadm_order set fidadm_clients=%1, fidadm_workplace=%2 where fid=%3")
                 .arg(clientId)
                 .arg(workPlaceId)
                 .arg(doc.ID));
        return doc.ID;
    }
};

TEST_F(ClientsDbTest, NewClientsAreNumberedAndJoinTheMainGroup)
{
    // With the generator at 6 the next id is 7, and a client created without a number gets one
    // from its id, padded to five digits: id00007. The width is a minimum, so 123456 further down
    // keeps its six digits.
    Exec("SET GENERATOR TADM_CLIENTS TO 6");
    TClientDataClass client;
    const int id = client.CreateClient(conn.get(), QString(), QString(), true);
    ASSERT_EQ(id, 7);
    EXPECT_EQ(client.ClientNumber(), "id00007");
    EXPECT_EQ(client.Name(), "Новый клиент");
    EXPECT_EQ(client.OrgState(), 1);
    EXPECT_EQ(client.Status(), 0);
    EXPECT_EQ(client.PriceAttr(), "4");
    EXPECT_FALSE(client.Modified());
    EXPECT_EQ(Rows("select fidclient_group from tclient_to_group where fidclient=7"),
              (std::vector<QStringList>{{"0"}}));

    Exec("SET GENERATOR TADM_CLIENTS TO 123455");
    EXPECT_EQ(ClientValue(NewClient(), "fclientid"), "id123456");
    const int named = NewClient("K-1", "Ромашка");
    EXPECT_EQ(ClientValue(named, "fclientid"), "K-1");
    EXPECT_EQ(ClientValue(named, "fname"), "Ромашка");
}

TEST_F(ClientsDbTest, AFailingGroupLinkLeavesNoClient)
{
    // New clients are linked to group 0. With that group gone the link fails after the client's id
    // is drawn, and the client row must not survive it.
    Exec("delete from tadm_clients_group where fid=0");
    Exec("SET GENERATOR TADM_CLIENTS TO 40");
    TClientDataClass client;
    EXPECT_ANY_THROW(client.CreateClient(conn.get(), QString(), QString(), false));
    EXPECT_EQ(Value("select count(*) from tadm_clients where fid>0"), "0");
}

TEST_F(ClientsDbTest, SaveWritesTheCardAndKeepsTheLegacyColumns)
{
    const int id = NewClient();
    // These columns are filled by SQL and, except for the date, left alone afterwards. A Save that
    // wrote blanks for values the test never set would be caught by the query below.
    Exec(QString("update tadm_clients set fclientfio1='Петров', fphone2='+7 900', femail1='a@b.ru', "
                 "fdiscountcode='DC1', fogrn_date=DATE '2020-05-17' where fid=%1")
             .arg(id));
    TClientDataClass client;
    ASSERT_TRUE(client.Load(conn.get(), id));
    EXPECT_EQ(kv::DateToStrDotted(client.OgrnDate()), "17.05.2020");
    client.SetName("ООО \"Вектор\"");
    client.SetInn("7701234567");
    client.SetDiscountType(1);
    client.SetDiscount(7.5);
    client.SetPricing("rules");
    client.SetOrgBosRPost("директор");
    // Zero is the card's form of no date: it is stored as NULL, which the query turns into the
    // word null through coalesce, and is loaded back as 0.
    client.SetOgrnDate(0);
    client.GetStateList() = QStringList{"FSTATE", "FSTATE2"};
    client.Save(conn.get());
    EXPECT_FALSE(client.Modified());

    EXPECT_EQ(Rows(QString("select fname, finn, fdiscount_type, fcomments1, forgbosr_post, fstatelist, fclientfio1, "
                           "fphone2, femail1, fdiscountcode, coalesce(fogrn_date, 'null') from tadm_clients where fid=%1")
                       .arg(id)),
              (std::vector<QStringList>{{"ООО \"Вектор\"", "7701234567", "1", "rules", "директор", "FSTATE,FSTATE2",
                                         "Петров", "+7 900", "a@b.ru", "DC1", "null"}}));
    TClientDataClass again;
    ASSERT_TRUE(again.Load(conn.get(), id));
    EXPECT_EQ(again.Discount(), 7.5);
    EXPECT_EQ(again.OgrnDate(), 0);
    EXPECT_EQ(again.GetStateList(), (QStringList{"FSTATE", "FSTATE2"}));
    again.GetStateList().clear();
    // The list was cleared through the reference that GetStateList returns, not by a setter, so
    // the card is marked as modified by hand before the save.
    again.SetModified(true);
    again.Save(conn.get());
    EXPECT_EQ(ClientValue(id, "fstatelist"), "");

    // A Load that finds no row returns false and leaves the fields as they were, but ID already
    // holds the id asked for.
    TClientDataClass missing;
    missing.SetName("как было");
    EXPECT_FALSE(missing.Load(conn.get(), 999));
    EXPECT_EQ(missing.Name(), "как было");
    EXPECT_EQ(missing.ID, 999);
}

// A client code is one client's: a save that gives a client the code of another is refused,
// also when another program gives that code away in a transaction not yet ended as the save
// looks (the save waits for it and then sees the code taken, or free after its rollback).
// Codes shared before stay as they are: a card of such a client still saves.
TEST_F(ClientsDbTest, AClientCodeIsOneClientsEvenWhileAnotherProgramGivesItAway)
{
    const int first = NewClient("K1", "Ромашка");
    const int second = NewClient("K2", "Лютик");
    // A card that shares its code from before codes were kept unique.
    const int twin = second + 1;
    // Written by SQL because a card cannot be given a code in use through Save, and the test needs
    // two clients that share K2.
    Exec(QString("insert into tadm_clients (fid, fclientid, fname) values (%1, 'K2', 'Лютик (старая карточка)')").arg(twin));
    // The row above took its id without the sequence. Moving the sequence on makes the next new
    // client twin + 1, which the expected codes below are built from.
    Exec(QString("alter sequence tadm_clients restart with %1").arg(twin));
    const QString taken = QStringLiteral("Код «K2» уже присвоен клиенту «Лютик», «Лютик (старая карточка)».");
    {
        TClientDataClass client;
        ASSERT_TRUE(client.Load(conn.get(), first));
        client.SetClientNumber("K2");
        try {
            client.Save(conn.get());
            ADD_FAILURE() << "a taken code saved";
        } catch (const kv::EDatabaseError& e) {
            EXPECT_TRUE(e.Message().startsWith(taken)) << e.Message().toStdString();
        }
        EXPECT_EQ(ClientValue(first, "fclientid"), "K1");
        // After a refused save the card keeps its changes and stays modified, while the row still
        // has K1.
        EXPECT_TRUE(client.Modified());
    }
    // The last argument is a client to leave out of the search. Both second and twin hold K2, so
    // leaving out twin gives second alone; in the K1 check below the only holder is left out and
    // the list is empty.
    EXPECT_EQ(kv::ClientsWithNumber(conn.get(), "K2", twin), QStringList{"«Лютик»"});
    // A new client numbered from its id, whose code a client was given by hand, is not made.
    Exec(QString("update tadm_clients set fclientid='id%1' where fid=%2").arg(twin + 1, 5, 10, QChar('0')).arg(first));
    try {
        NewClient();
        ADD_FAILURE() << "a client made with a taken code";
    } catch (const kv::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), QString("Новый клиент не создан: код «id%1» уже присвоен клиенту «Ромашка».")
                                   .arg(twin + 1, 5, 10, QChar('0')));
    }
    EXPECT_EQ(Value(QString("select count(*) from tadm_clients where fid > %1").arg(twin)), "0");
    // A sequence is not rolled back with its transaction: the refused attempt used up twin + 1, so
    // this client gets twin + 2.
    EXPECT_EQ(ClientValue(NewClient(), "fclientid"), QString("id%1").arg(twin + 2, 5, 10, QChar('0')));
    Exec(QString("update tadm_clients set fclientid='K1' where fid=%1").arg(first));
    EXPECT_TRUE(kv::ClientsWithNumber(conn.get(), "K1", first).isEmpty());
    {
        TClientDataClass client;
        // The twin shares K2 with another client, yet saving it must work because its code is not
        // being changed.
        ASSERT_TRUE(client.Load(conn.get(), twin));
        client.SetTown("Тверь");
        client.Save(conn.get());
        EXPECT_EQ(ClientValue(twin, "ftown"), "Тверь");
        EXPECT_EQ(ClientValue(twin, "fclientid"), "K2");
    }

    enum Other { Commits, RollsBack, KeepsItOpen };
    struct Case {
        const char* name;
        Other other;
        const char* stored;  // the first client's code afterwards
        const char* refusal; // how the save's refusal starts
    };
    // The first client asks for K9 in each case. If the other program commits, K9 belongs to the
    // second client and K1 stays; after a rollback K9 is free and is stored; if the transaction
    // stays open, the save gives up at its lock limit and K1 stays.
    const Case cases[] = {
        {"the other program commits", Commits, "K1", "Код «K9» уже присвоен клиенту «Лютик»."},
        {"it rolls back", RollsBack, "K9", ""},
        {"it keeps its transaction past the row lock's limit", KeepsItOpen, "K1",
         "Код «K9» сейчас присваивается или меняется другой программой. Изменения не сохранены"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases leave different codes behind, such as K9 on the first client after the
        // rollback, so both rows are reset before the next transaction opens.
        Exec(QString("update tadm_clients set fclientid='K1' where fid=%1").arg(first));
        Exec(QString("update tadm_clients set fclientid='K2' where fid=%1").arg(second));
        // The update is left uncommitted, which keeps the second client's row locked until Commit
        // or Rollback below.
        kvtest::HeldTransaction other(db.path());
        other.Exec(QString("update tadm_clients set fclientid='K9' where fid=%1").arg(second));
        // This program's save runs on a thread of its own, as another window would.
        std::atomic<bool> done{false};
        QString refusal;
        // The save needs a connection of its own: the fixture's connection is used by this thread
        // meanwhile, and the lock limit has to apply to the save alone.
        std::thread save([&] {
            // A row lock's limit of 1 s, so the case that waits it out is quick.
            auto own = std::make_unique<kv::TNativeConnectionFirebird>();
            own->Params()[kv::kParamDatabase] = db.path();
            own->Params()[kv::kParamLockTimeout] = "1";
            own->Connect();
            TClientDataClass client;
            client.Load(own.get(), first);
            client.SetClientNumber("K9");
            try {
                client.Save(own.get());
            } catch (const std::exception& e) {
                // An exception that left the thread's function would end the whole process, so the
                // refusal is carried out as text and judged after the join.
                refusal = QString::fromUtf8(e.what());
            }
            // The connection is closed on the thread that opened it and before done is set, so
            // done also means that the save's connection is gone.
            own.reset();
            done = true;
        });
        // The save waits in the engine for the other program's row.
        const bool waited = QTest::qWaitFor(
            [&] {
                return done
                       || Value("select count(*) from mon$statements where mon$state = 1 and mon$sql_text "
                                "containing 'from tadm_clients where fclientid'")
                              != "0";
            },
            8000);
        EXPECT_TRUE(waited && !done) << "the save did not wait for the other program's code";
        // Here the save must give up while the other transaction is still open, so its end is
        // awaited before the Rollback below. In the other two cases it is the end of that
        // transaction that lets the save go on.
        if (c.other == KeepsItOpen) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return bool(done); }, 20000)) << "the save's wait has no end";
        }
        if (c.other == Commits)
            other.Commit();
        else
            other.Rollback();
        // The join must come before refusal is read: the string is a plain one written by the
        // other thread, and only done is atomic.
        save.join();
        EXPECT_EQ(ClientValue(first, "fclientid"), c.stored);
        // startsWith accepts any text when the expected start is empty, so a case without a
        // refusal asks for an empty message instead.
        EXPECT_TRUE(QString(c.refusal).isEmpty() ? refusal.isEmpty() : refusal.startsWith(QString(c.refusal)))
            << refusal.toStdString();
    }
}

TEST_F(ClientsDbTest, SettersNotifyOnlyOnChange)
{
    TClientDataClass client;
    int calls = 0;
    client.SetOnChange([&](TClientDataClass*) { ++calls; });
    // Setting a value equal to the one already held is no change: it neither marks the card nor
    // calls the handler. The second SetTown below repeats this for a value set earlier.
    client.SetName("");
    client.SetDiscount(0);
    EXPECT_FALSE(client.Modified());
    EXPECT_EQ(calls, 0);
    client.SetTown("Тверь");
    EXPECT_TRUE(client.Modified());
    EXPECT_EQ(calls, 1);
    client.SetTown("Тверь");
    EXPECT_EQ(calls, 1);

    // Loading notifies nobody.
    const int id = NewClient();
    // The card was modified by SetTown, so this also shows that Load clears the mark, besides
    // leaving the call count at 1.
    client.Load(conn.get(), id);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(client.Modified());
}

TEST_F(ClientsDbTest, ExtraFieldsAreWrittenCheckedAndTogetherWithTheRow)
{
    // The fields are defined before the card is loaded, and the indexes used below follow the
    // order of these calls: 1 is the integer field, 2 the date.
    kv::AddDocTypeField(conn.get(), kv::kClientDocType, "Код 1С", kv::dfText, 1, QString());
    const int boxes = kv::AddDocTypeField(conn.get(), kv::kClientDocType, "Коробок", kv::dfInteger, 1, QString());
    kv::AddDocTypeField(conn.get(), kv::kClientDocType, "С даты", kv::dfDate, 1, QString());
    const int id = NewClient();

    TClientDataClass client;
    client.Load(conn.get(), id);
    ASSERT_EQ(client.Fields().Count(), 3);
    const QString boxesColumn = client.Fields().GetField(1)->FieldName;
    // Saving an untouched card must not create a row in the extra fields table, which is why the
    // count stays 0.
    client.Save(conn.get());
    EXPECT_EQ(Value(QString("select count(*) from tadm_clients_fields where fidclient=%1").arg(id)), "0");

    client.SetName("новое имя");
    // The text is no integer, so Save throws. The new name was set in the same card and must not
    // reach the database either: the row and its extra fields are stored together or not at all.
    client.Fields().GetField(1)->SetValue("много");
    EXPECT_THROW(client.Save(conn.get()), kv::EDocumentValueError);
    EXPECT_EQ(ClientValue(id, "fname"), "Новый клиент");
    EXPECT_EQ(Value(QString("select count(*) from tadm_clients_fields where fidclient=%1").arg(id)), "0");

    client.Fields().GetField(1)->SetValue("12");
    client.Fields().GetField(2)->SetValue("01.02.2026");
    client.Save(conn.get());
    EXPECT_EQ(ClientValue(id, "fname"), "новое имя");
    EXPECT_EQ(Value(QString("select %1 from tadm_clients_fields where fidclient=%2").arg(boxesColumn).arg(id)), "12");

    TClientDataClass again;
    again.Load(conn.get(), id);
    EXPECT_EQ(again.Fields().GetField(1)->Value, "12");
    EXPECT_EQ(again.Fields().GetField(2)->Value, "01.02.2026");
    EXPECT_FALSE(again.Fields().IsModified());
    (void)boxes;
}

TEST_F(ClientsDbTest, AccountsAddressesAndAgreements)
{
    TClientDataClass client;
    client.CreateClient(conn.get(), "C1", "Вектор", true);
    // The new account is in the card's own list at once, without another Load.
    const int wp = client.AddWorkPlace(conn.get(), "https://shop.ru", "Иванов", "i@shop.ru", "123", "Москва");
    ASSERT_EQ(client.GetWorkPlaces().Count(), 1);
    client.AddAddress(conn.get(), "Тверь, Мира 1");
    const int contract = client.AddContract(conn.get(), "Д-5", QDate(2026, 3, 15));

    TClientDataClass again;
    again.Load(conn.get(), client.ID);
    ASSERT_EQ(again.GetWorkPlaces().Count(), 1);
    const kv::TClientWorkPlaceItem& item = again.GetWorkPlaces().GetItem(0);
    EXPECT_EQ(item.ID, wp);
    // No organisation was passed to AddWorkPlace; the account has the name of its client.
    EXPECT_EQ(item.OrgName, "Вектор");
    EXPECT_EQ(item.ServerName, "https://shop.ru");
    EXPECT_EQ(item.Locked, 0);
    // The number and the date come from the call, while the price type, state and discount are
    // defaults that AddContract supplies.
    EXPECT_EQ(Rows(QString("select fnumber, fdate, fprice_type, fstate_type, fdiscoint_value from "
                           "tadm_clients_contract where fid=%1")
                       .arg(contract)),
              (std::vector<QStringList>{{"Д-5", "15.03.2026", "fprice", "fstate", "0.00"}}));
    EXPECT_EQ(Value(QString("select faddr from tadm_clients_addr where fidadm_clients=%1").arg(client.ID)),
              "Тверь, Мира 1");
}

TEST_F(ClientsDbTest, MarkedClientsThatDocumentsNameStay)
{
    EXPECT_EQ(kv::DeleteMarkedClients(conn.get()), 0);
    // Two marked clients are free to go. Of the other two marked ones, one is named by an order
    // directly and the other only through its account, so a check of the order's client column
    // alone would delete it. The unmarked one must stay although no document names it.
    const int free1 = NewClient(), free2 = NewClient(), ordered = NewClient(), viaAccount = NewClient(),
              unmarked = NewClient();
    TClientDataClass owner;
    owner.Load(conn.get(), viaAccount);
    const int wp = owner.AddWorkPlace(conn.get(), "shop.ru", "", "", "", "");
    NewOrder(ordered, 0);
    NewOrder(0, wp);
    for (int id : {free1, free2, ordered, viaAccount})
        Mark(id);
    EXPECT_EQ(kv::CountMarkedClients(conn.get()), 4);
    EXPECT_EQ(kv::DeleteMarkedClients(conn.get()), 2);
    EXPECT_EQ(Rows("select fid from tadm_clients where fid>0 order by fid"),
              (std::vector<QStringList>{{QString::number(ordered)}, {QString::number(viaAccount)},
                                        {QString::number(unmarked)}}));
    kv::UnmarkAllClients(conn.get());
    EXPECT_EQ(kv::CountMarkedClients(conn.get()), 0);
}

class ClientMergeDbTest : public ClientsDbTest {
protected:
    // Adds the files one at a time, opening the archive anew for each, and closes the source first
    // so that its bytes are on disk. The archive is named after the client's number, which is how
    // the merge finds it. A failing ASSERT leaves this helper but not the test that called it.
    void WriteArchive(const QString& number, const std::vector<std::pair<QString, QByteArray>>& files)
    {
        for (const auto& [name, bytes] : files) {
            const QString source = src.filePath(name);
            QFile f(source);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            f.close();
            kv::TFileLinkStorage storage(attach.filePath(number + ".zip"));
            ASSERT_TRUE(storage.AddFiles(source));
        }
    }
    QStringList Entries(const QString& number)
    {
        kv::TFileLinkStorage storage(attach.filePath(number + ".zip"));
        QStringList names;
        for (int i = 0; i < storage.Count(); ++i)
            names << storage.GetItem(i).Name;
        return names;
    }
    QTemporaryDir attach, src;
};

TEST_F(ClientMergeDbTest, ThreeCardsBecomeOne)
{
    // Each card gets one account, one address, one agreement and one order, so after the merge
    // each of the four tables must hold three rows for the kept client.
    int ids[3];
    for (int i = 0; i < 3; ++i) {
        TClientDataClass c;
        ids[i] = c.CreateClient(conn.get(), QString("C%1").arg(i + 1), QString("Клиент %1").arg(i + 1), true);
        c.AddWorkPlace(conn.get(), "shop.ru", "", "", "", "");
        c.AddAddress(conn.get(), QString("адрес %1").arg(i + 1));
        c.AddContract(conn.get(), QString("Д%1").arg(i + 1), QDate(2026, 1, 1));
        NewOrder(ids[i], 0);
    }
    Exec(QString("update tadm_clients set finn='111' where fid=%1").arg(ids[1]));
    WriteArchive("C1", {{"договор.pdf", "first"}});
    WriteArchive("C2", {{"договор.pdf", "kept"}});
    WriteArchive("C3", {{"фото.jpg", "third"}});

    QString error;
    // The card to keep is itself in the list, and in the middle of it, so the merge has to pass it
    // over when it deletes the others.
    ASSERT_TRUE(kv::MergeClientCards(conn.get(), {ids[0], ids[1], ids[2]}, ids[1], attach.path(), error)) << error.toStdString();
    EXPECT_EQ(Rows("select fid, fname, finn from tadm_clients where fid>0"),
              (std::vector<QStringList>{{QString::number(ids[1]), "Клиент 2", "111"}}));
    for (const char* table : {"tadm_workplace", "tadm_clients_addr", "tadm_clients_contract", "tadm_order"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(Value(QString("select count(*) from %1 where fidadm_clients=%2").arg(table).arg(ids[1])), "3");
    }
    // C1 and C2 both hold договор.pdf. The kept card's entry retains its name, the incoming one
    // gets (2) before the extension, and фото.jpg, which clashes with nothing, moves over
    // unchanged.
    EXPECT_EQ(Entries("C2"), (QStringList{"договор.pdf", "договор (2).pdf", "фото.jpg"}));
    EXPECT_FALSE(QFile::exists(attach.filePath("C1.zip")));
    EXPECT_FALSE(QFile::exists(attach.filePath("C3.zip")));
}

TEST_F(ClientMergeDbTest, AFailureChangesNothing)
{
    const int a = NewClient("A"), b = NewClient("B"), c = NewClient("C");
    TClientDataClass ca;
    ca.Load(conn.get(), a);
    const int wp = ca.AddWorkPlace(conn.get(), "shop.ru", "", "", "", "");
    WriteArchive("A", {{"a.txt", "a"}});
    Exec("CREATE EXCEPTION E_KEEP 'keep'");
    // The trigger refuses the deletion of C alone, so the merge fails in the course of its work
    // and not at an early check, with two other cards that could already have been handled.
    Exec(QString("CREATE TRIGGER T_KEEP FOR TADM_CLIENTS BEFORE DELETE AS BEGIN IF (OLD.FID = %1) THEN "
                 "EXCEPTION E_KEEP; END")
             .arg(c));
    QString error;
    EXPECT_ANY_THROW(kv::MergeClientCards(conn.get(), {a, b, c}, b, attach.path(), error));
    EXPECT_EQ(Value("select count(*) from tadm_clients where fid>0"), "3");
    // The account must still belong to A, which shows that rows moved to B are rolled back
    // together with the deletions.
    EXPECT_EQ(Value(QString("select fidadm_clients from tadm_workplace where fid=%1").arg(wp)), QString::number(a));
    EXPECT_EQ(Entries("A"), QStringList{"a.txt"});
    // B had no archive before the merge, so a file here would be a leftover of copying A's
    // attachments.
    EXPECT_FALSE(QFile::exists(attach.filePath("B.zip")));
}

} // namespace
