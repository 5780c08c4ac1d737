// A journal's refresh: a long client journal is open while another program copy renames a
// client, adds one and takes one out of the journal's groups; the refresh button shows exactly
// what the database holds then, each client under its own name. A long list's reload fills the
// rows it replaces in place, so a name left over from the row before would show here.

#include "tests/journeys/journey.h"

#include "documents/clients/uformclients.h"
#include "grid/uvtgrid.h"

#include <QAbstractItemModel>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <string>

namespace kvtest {
namespace {

constexpr int kClients = 3000;

class JournalJourney : public Journey {
protected:
    void SetUp() override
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
        QAbstractItemModel* model = list->model();
        int column = -1;
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->headerData(c, Qt::Horizontal).toString() == QStringLiteral("Наименование"))
                column = c;
        EXPECT_GE(column, 0) << "no column Наименование";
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
    StartProgram();
    MainCommand("aButtonClients");
    ExpectActiveTab(QStringLiteral("Журнал клиентов"));
    TVTGrid* list = ListInTab();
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

} // namespace
} // namespace kvtest
