// The client journal as a shop works with it beside another program copy: a long journal
// refreshed after the other copy renamed, added and took out clients shows exactly what the
// database holds, each client under its own name (a long list's reload fills the rows it
// replaces in place, so a name left over from the row before would show here); and two marked
// cards of one client merged into the one the user chooses.

#include "tests/journeys/journey.h"

#include "controls/ueditbtnex.h"
#include "documents/clients/uformclients.h"
#include "grid/uvtgrid.h"

#include <QAbstractItemModel>
#include <QTest>
#include <QTimer>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <string>

namespace kvtest {
namespace {

constexpr int kClients = 3000;

class JournalJourney : public Journey {
protected:
    // kClients clients in the journal's group.
    void AddClients()
    {
        // Names of several lengths, so that a row refilled in place meets a longer and a
        // shorter text than it held.
        SqlExec(folder.database(),
                QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %1) DO BEGIN "
                               "INSERT INTO TADM_CLIENTS (FID, FCLIENTID, FNAME, FSTATUS, FTOWN) VALUES (:I, "
                               "'id' || :I, 'Клиент ' || :I || LPAD('', MOD(:I, 7) * 5, 'ж'), 0, 'Тверь'); "
                               "INSERT INTO TCLIENT_TO_GROUP (FIDCLIENT, FIDCLIENT_GROUP) VALUES (:I, 0); "
                               "I = I + 1; END END")
                    .arg(kClients));
        SqlExec(folder.database(), QStringLiteral("ALTER SEQUENCE TADM_CLIENTS RESTART WITH %1").arg(kClients + 1));
    }

    // The journal's clients as the database holds them: key and name.
    QMap<int, QString> Expected() const
    {
        QMap<int, QString> clients;
        for (const QStringList& row : Rows(kv::BuildClientJournalSQL(0)))
            clients.insert(row.at(0).toInt(), row.at(3));
        return clients;
    }

    // The list's rows as the user sees them: key and the text of the name column.
    static QMap<int, QString> Shown(TVTGrid* list)
    {
        QMap<int, QString> clients;
        if (list->RowCount() == 0)
            return clients;
        QAbstractItemModel* model = list->model();
        const int column = CellOf(list, list->RowAt(0)->ID, QStringLiteral("Наименование")).column();
        for (int n = 0; column >= 0 && n < list->RowCount(); ++n)
            clients.insert(list->RowAt(n)->ID, model->data(model->index(n, column)).toString());
        return clients;
    }

    // The first rows where the list and the database differ, readable; empty when they agree.
    static std::string Differences(const QMap<int, QString>& shown, const QMap<int, QString>& expected)
    {
        QStringList lines;
        QList<int> keys = shown.keys() + expected.keys();
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        for (int id : keys)
            if (lines.size() < 5 && (shown.contains(id) != expected.contains(id) || shown.value(id) != expected.value(id)))
                lines << QStringLiteral("%1: shown «%2», stored «%3»")
                             .arg(id)
                             .arg(shown.value(id, QStringLiteral("—")), expected.value(id, QStringLiteral("—")));
        return lines.join(QLatin1Char('\n')).toStdString();
    }
};

TEST_F(JournalJourney, ARefreshShowsWhatAnotherCopyChanged)
{
    AddClients();
    StartProgram();
    TVTGrid* list = OpenClientJournal();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->RowCount(), kClients);
    EXPECT_EQ(Differences(Shown(list), Expected()), "");

    // Another copy of the program works on the same clients meanwhile.
    for (const char* sql :
         {"update tadm_clients set fname = 'Переименован' where fid = 1500",
          "update tadm_clients set fname = 'ООО «Очень длинное название клиента, переименованного в другой копии»' "
          "where fid = 10",
          "delete from tclient_to_group where fidclient = 700",
          "insert into tadm_clients (fid, fclientid, fname, fstatus) values (next value for tadm_clients, 'new', "
          "'Новый из другой копии', 0)",
          "insert into tclient_to_group (fidclient, fidclient_group) values (gen_id(tadm_clients, 0), 0)"})
        SqlExec(folder.database(), QString::fromUtf8(sql));
    EXPECT_EQ(Shown(list).value(1500).toStdString(), (QStringLiteral("Клиент 1500") + QString(1500 % 7 * 5, QChar(u'ж'))).toStdString())
        << "the open list shows what it loaded until it is refreshed";

    Press("aRefresh");
    list = ListInTab();
    ASSERT_NE(list, nullptr);
    const QMap<int, QString> expected = Expected();
    ASSERT_EQ(expected.size(), kClients);
    EXPECT_FALSE(expected.contains(700));
    const int added = Value("select fid from tadm_clients where fclientid = 'new'").toInt();
    EXPECT_EQ(expected.value(added).toStdString(), "Новый из другой копии");
    const QMap<int, QString> shown = Shown(list);
    EXPECT_EQ(shown.size(), kClients);
    EXPECT_EQ(shown.value(1500).toStdString(), "Переименован");
    EXPECT_TRUE(shown.contains(added));
    EXPECT_EQ(Differences(shown, expected), "");
    Screenshot(QStringLiteral("journal-01-refreshed"));
}

// «Добавить» in the open client journal: the new client's card, a name typed and «ОК»; back in
// the journal, which the user never refreshed, the client is listed under the name stored.
TEST_F(JournalJourney, ANewClientNamedInItsCardShowsInTheOpenJournal)
{
    AddClients();
    StartProgram();
    TVTGrid* list = OpenClientJournal();
    ASSERT_NE(list, nullptr);
    Press("aAddClient");
    ExpectActiveTab(QStringLiteral("Карточка клиента"));
    auto* name = InTab<kv::TEditButtonEx>("EditName");
    ASSERT_NE(name, nullptr);
    Type(name->Edit(), QStringLiteral("Новый покупатель"));
    Press("aOK");
    const int added = Value("select fid from tadm_clients where fname = 'Новый покупатель'").toInt();
    ASSERT_GT(added, kClients);
    Press("aCancel");
    ExpectActiveTab(QStringLiteral("Журнал клиентов"));
    list = ListInTab();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shown(list).value(added) == QStringLiteral("Новый покупатель"); }))
        << Shown(list).value(added).toStdString();
    EXPECT_EQ(list->RowCount(), kClients + 1);
    EXPECT_EQ(list->FocusedRow() ? int(list->FocusedRow()->ID) : -1, added) << "the user is on the new client";
    Screenshot(QStringLiteral("journal-03-new-client"));
}

// Two cards of one client: both marked with Insert, «Объединить карточки помеченных клиентов»
// from the list's pop-up menu, the card to keep chosen in the dialog and «Объеденить»; the other
// card is gone and its order belongs to the kept one.
TEST_F(JournalJourney, TwoMarkedCardsMergedIntoTheOneChosen)
{
    for (const char* sql :
         {"insert into tadm_clients (fid, fclientid, fname, fstatus) values (1, 'K1', 'Ромашка', 0)",
          "insert into tadm_clients (fid, fclientid, fname, fstatus) values (2, 'K2', 'ООО «Ромашка»', 0)",
          "insert into tadm_clients (fid, fclientid, fname, fstatus) values (3, 'K3', 'Лютик', 0)",
          "insert into tclient_to_group (fidclient, fidclient_group) values (1, 0)",
          "insert into tclient_to_group (fidclient, fidclient_group) values (2, 0)",
          "insert into tclient_to_group (fidclient, fidclient_group) values (3, 0)",
          "insert into tadm_order (fid, fidadm_doctype, fnumber, fcreatedate, fidadm_clients, fqty, famount) "
          "values (1, 0, '000001', current_date, 1, 1, 100)"})
        SqlExec(folder.database(), QString::fromUtf8(sql));
    StartProgram();
    TVTGrid* list = OpenClientJournal();
    ASSERT_NE(list, nullptr);
    for (int id : {1, 2}) {
        ClickRow(list, id);
        QTest::keyClick(list, Qt::Key_Insert);
    }
    ASSERT_EQ(Rows("select fidclients from tbookmarkclients where fchecked = 1 order by 1"),
              (std::vector<QStringList>{{"1"}, {"2"}}));

    auto merged = WhenDialog([this](QWidget* dialog) {
        auto* cards = dialog->findChild<TVTGrid*>(QStringLiteral("clientsmerge"));
        if (!cards || !QTest::qWaitFor([&] { return cards->DataLoaded() && cards->RowCount() == 2; })) {
            ADD_FAILURE() << "the two marked cards in the merge dialog";
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        ClickRow(cards, 2);
        Screenshot(QStringLiteral("journal-02-merge"), dialog);
        PressIn(dialog, "aExecute");
    });
    // The journal's pop-up menu runs until an item is chosen: the choice is made from within it.
    QTimer::singleShot(0, [] { ChooseFromMenu(QStringLiteral("Объединить карточки помеченных клиентов")); });
    PopupMenuOn(list, list->currentIndex());
    ASSERT_TRUE(QTest::qWaitFor([&] { return *merged; })) << "the merge dialog";

    EXPECT_EQ(Rows("select fid, fname from tadm_clients where fid > 0 order by fid"),
              (std::vector<QStringList>{{"2", "ООО «Ромашка»"}, {"3", "Лютик"}}));
    EXPECT_EQ(Value("select fidadm_clients from tadm_order where fid = 1"), "2");
    list = ListInTab();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->RowCount() == 2 && !list->FindRowByID(1); }))
        << list->RowCount() << " clients listed";
    Screenshot(QStringLiteral("journal-03-merged"));
}

} // namespace
} // namespace kvtest
