// The client journal over 50,000 clients (every tenth in two groups, 1,000 marked): the
// journal opened until loaded (the grid's 200 ms typing pause included), a reload against its
// SELECT read through TNativeQuery alone, that SELECT
// against the DISTINCT-over-joins form it replaced (both read alone), a client's name saved
// until the journal's row shows it (its save's announcement heard), marking every client, and a
// card with 20 accounts, addresses and agreements opened until its lists have loaded.
// Arguments: clients (50,000), runs (5, the fewest).

#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "app/data/uvtgridviewport.h"
#include "app/uattrsetup.h"
#include "bench/benchsupport.h"
#include "bench/benchwindow.h"
#include "controls/fbasechildform.h"
#include "documents/clients/uclientdata.h"
#include "documents/clients/uformclientedit.h"
#include "documents/clients/uformclients.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddatathread.h"

#include <QApplication>
#include <QEventLoop>

#include <algorithm>
#include <vector>

namespace {

using kvbench::FetchSeconds;

void WaitLoaded(const std::vector<TVTGrid*>& grids)
{
    const bool loaded = kvbench::WaitFor(
        [&] {
            for (TVTGrid* g : grids)
                if (!g->DataLoaded() || g->DataThread())
                    return false;
            return true;
        },
        120000);
    if (!loaded)
        throw std::runtime_error("a list did not load");
}

// The journal's listing as it first shipped: DISTINCT over the group joins.
QString DistinctSQL(const QString& ours)
{
    QString sql = ours;
    sql.replace(QStringLiteral("select c.fid,"), QStringLiteral("select distinct(c.fid),"));
    const int where = int(sql.indexOf(QStringLiteral("WHERE")));
    return sql.left(where)
           + QStringLiteral("inner join tclient_to_group ctg on (ctg.FIDCLIENT=c.FID) \r\ninner join TADM_CLIENTS_GROUP "
                            "acg on (ctg.fidclient_group=acg.fid)\r\nWHERE  (c.fid>0) \r\n");
}

using kvbench::Exec;

void Close(kv::TfBaseChildForm* form)
{
    delete form->ChildDoc();
    TVTGridDataThread::WaitForAll(10000);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

int main(int argc, char** argv)
{
    kvbench::HoldToOneProcessor();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "C");
    const int rows = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : kvbench::kRuns;
    try {
        QTemporaryDir dir;
        kv::TNativeConnectionFirebird conn;
        const QString path = kvbench::OpenUpgradedCopy(dir, conn);
        Exec(&conn, QStringLiteral("insert into tadm_clients_group (fid,fname) values (5,'Оптовики')"));
        Exec(&conn, QStringLiteral(
                        "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %1) DO BEGIN "
                        "INSERT INTO TADM_CLIENTS (FID, FCLIENTID, FNAME, FSTATUS, FORGSTATE, FTOWN, FADDR, FPHONE, "
                        "FEMAIL, FCLIENTFIO, FINN, FHTTP, FCOUNTRY) VALUES (:I, 'id' || LPAD(:I, 6, '0'), "
                        "'Клиент ' || :I, MOD(:I, 2), MOD(:I, 3), 'Тверь', 'ул. Мира, ' || MOD(:I, 300), "
                        "'+7 900 ' || :I, 'c' || :I || '@mail.ru', 'Иванов ' || :I, '77' || :I, 'site' || :I || "
                        "'.ru', 'Россия'); "
                        "INSERT INTO TCLIENT_TO_GROUP (FIDCLIENT, FIDCLIENT_GROUP) VALUES (:I, 0); "
                        "IF (MOD(:I, 10) = 0) THEN INSERT INTO TCLIENT_TO_GROUP (FIDCLIENT, FIDCLIENT_GROUP) "
                        "VALUES (:I, 5); "
                        "IF (MOD(:I, %2) = 0) THEN INSERT INTO TBOOKMARKCLIENTS (FIDCLIENTS, FCHECKED, FIDMEMBER) "
                        "VALUES (:I, 1, 0); I = I + 1; END END")
                        .arg(rows)
                        .arg(std::max(1, rows / 1000)));
        Exec(&conn, QStringLiteral("ALTER SEQUENCE TADM_CLIENTS RESTART WITH %1").arg(rows + 1));
        kv::AppUser().SetConnection(&conn);
        kv::VTGridViewports().LoadFromDatabase(&conn);
        // The card's client: 20 accounts, addresses and agreements.
        const int cardClient = rows / 2;
        {
            kv::TClientDataClass c;
            c.Load(&conn, cardClient);
            for (int i = 0; i < 20; ++i) {
                c.AddWorkPlace(&conn, QStringLiteral("http://shop.ru"), QStringLiteral("Контакт"),
                               QStringLiteral("a%1@mail.ru").arg(i), QStringLiteral("+7"), QStringLiteral("адрес"));
                c.AddAddress(&conn, QStringLiteral("Адрес %1").arg(i));
                c.AddContract(&conn, QStringLiteral("Договор %1").arg(i), QDate(2026, 1, 1));
            }
        }

        kvbench::TRuns markSql, open, reload, fetch, ours, distinct, refresh, markAll, card;
        int listed = 0, run = 0;
        // Each round measures every figure once, a side of a ratio right beside the other.
        kvbench::Rounds(runs, [&](const kvbench::TRound& r) {
            QElapsedTimer timer;
            timer.start();
            kv::TfFormCliens* journal = kv::ShowClients(&conn, 0);
            journal->ChildDoc()->resize(1200, 800);
            WaitLoaded({journal->Grid()});
            journal->Grid()->viewport()->repaint();
            r.Add(open, timer.nsecsElapsed() / 1e6);
            // Against the bare fetch, a reload without the grid's typing pause before it opens.
            journal->Grid()->SetDelayOpen(false);
            timer.restart();
            journal->aRefreshExecute();
            WaitLoaded({journal->Grid()});
            journal->Grid()->viewport()->repaint();
            r.Add(reload, timer.nsecsElapsed() / 1e9);
            listed = journal->Grid()->RowCount();
            const QString sql = kv::BuildClientJournalSQL(0);
            r.Add(fetch, FetchSeconds(path, sql));
            r.Add(ours, FetchSeconds(path, sql));
            r.Add(distinct, FetchSeconds(path, DistinctSQL(sql)));

            // The client's name saved as its card saves it, until the journal's row shows it.
            const QString name = QStringLiteral("Изменён %1").arg(run++);
            timer.restart();
            {
                kv::TClientDataClass saved;
                saved.Load(&conn, cardClient);
                saved.SetName(name);
                saved.Save(&conn);
            }
            const int nameField = journal->Grid()->FieldIndexByName(QStringLiteral("FNAME"));
            if (!kvbench::WaitFor(
                    [&] {
                        TVTGridDataClass* row = journal->Grid()->FindRowByID(cardClient);
                        return row && row->GetAsString(nameField) == name;
                    },
                    30000))
                throw std::runtime_error("the journal's row did not show the saved name");
            r.Add(refresh, timer.nsecsElapsed() / 1e6);

            timer.restart();
            kv::TfFormClientEdit* c = kv::ShowClientEdit(&conn, journal->Grid(), cardClient);
            WaitLoaded({c->AddressGrid(), c->ContractGrid(), c->GroupGrid(), c->WorkPlaceGrid()});
            r.Add(card, timer.nsecsElapsed() / 1e6);

            delete c->ChildDoc();
            Close(journal);
        });
        // Marking runs after the rounds above, in rounds of its own: each mark and unmark leaves
        // 50,000 deleted bookmark versions, and the engine cleans them up in the background at a
        // time of its own. Within the rounds above, that cleanup fell on the journal's reload in
        // one round and on the bare fetch in the next, and moved their ratio by a third.
        kv::TfFormCliens* journal = kv::ShowClients(&conn, 0);
        journal->ChildDoc()->resize(1200, 800);
        WaitLoaded({journal->Grid()});
        kvbench::Rounds(runs, [&](const kvbench::TRound& r) {
            QElapsedTimer timer;
            journal->Grid()->FocusRow(journal->Grid()->RowAt(0), false);
            journal->UpdateActions();
            timer.start();
            journal->aSelectAllExecute();
            r.Add(markAll, timer.nsecsElapsed() / 1e6);
            journal->aUnSelectAllExecute();
            timer.restart();
            kv::MarkJournalClients(&conn, true);
            r.Add(markSql, timer.nsecsElapsed() / 1e6);
            kv::MarkJournalClients(&conn, false);
            // The deleted versions read away untimed, so the next mark does not pay for them.
            FetchSeconds(path, QStringLiteral("select count(*) from tbookmarkclients"));
        });
        Close(journal);
        std::fprintf(stderr, "listed %d clients; the marking statement alone %.0f ms\n", listed, markSql.Median());
        kvbench::Result("client_journal_open_ms", open, "ms");
        kvbench::Result("client_journal_vs_fetch_ratio", kvbench::Ratio(reload, fetch), nullptr, kvbench::AtMost(1.3));
        kvbench::Result("client_journal_vs_distinct_ratio", kvbench::Ratio(ours, distinct));
        kvbench::Result("client_row_refresh_ms", refresh, "ms");
        kvbench::Result("client_mark_all_ms", markAll, "ms");
        kvbench::Result("client_card_open_ms", card, "ms");
        kv::AppUser().SetConnection(nullptr);
        conn.Disconnect();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "client_journal: %s\n", e.what());
        return 1;
    }
    kv::fb::ShutdownEngine();
    return 0;
}
