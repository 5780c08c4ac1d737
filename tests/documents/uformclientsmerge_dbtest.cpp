// The merge dialog over the marked clients: who is listed, the merge into the focused client,
// and closing without a merge.

#include "documents/clients/uclientdata.h"
#include "documents/clients/uformclientsmerge.h"
#include "grid/uvtgrid.h"
#include "tests/documents/documentsfixture.h"
#include "tests/support/iconsetimages.h"

#include <QAction>
#include <QDir>
#include <QtTest/QTest>

namespace {

// Builds clients with contact data for the merge dialog, each with or without a mark of member 0.
class ClientsMergeFormDbTest : public DocumentsDbTest {
protected:
    int Client(const QString& number, const QString& name, bool marked)
    {
        kv::TClientDataClass c;
        const int id = c.CreateClient(conn.get(), number, name, true);
        c.SetInn("77" + number);
        c.SetClientFio("Контакт " + number);
        c.SetEmail(number.toLower() + "@mail.ru");
        c.SetPhone("+7 900 000-00-0" + number.right(1));
        c.Save(conn.get());
        if (marked)
            Exec(QString("insert into tbookmarkclients (fidclients,fchecked,fidmember) values (%1,1,0)").arg(id));
        return id;
    }
    kvtest::IconSetImages icons;
};

TEST_F(ClientsMergeFormDbTest, MergesTheListedClientsIntoTheFocusedOne)
{
    // The clients are created in this order, and the check at the end expects the surviving ids to
    // ascend in the same order.
    const int a = Client("K1", "Ромашка", true), b = Client("K2", "Ромашка ООО", true),
              c = Client("K3", "ООО «Ромашка»", true), groupless = Client("K4", "Без группы", true),
              unmarked = Client("K5", "Лютик", false);
    Exec(QString("delete from tclient_to_group where fidclient=%1").arg(groupless));

    kv::TfFormClientsMerge form(conn.get());
    form.InitForm(conn.get());
    form.show();
    // Five clients exist, but K4 is marked without a group link and K5 is not marked, so three
    // rows remain.
    QTRY_COMPARE(form.Grid()->RowCount(), 3);
    EXPECT_EQ(form.windowTitle(), "Объеденить карточки клиентов");
    EXPECT_EQ(form.aExecute->text(), "Объеденить");
    // The focused row decides which card survives, so it must be set before the action runs.
    form.Grid()->FocusRow(form.Grid()->FindRowByID(b), false);
    QDir().mkpath(KOVREL_BINARY_DIR "/screenshots");
    form.grab().save(KOVREL_BINARY_DIR "/screenshots/clientsmerge.png");

    form.aExecute->trigger();
    EXPECT_TRUE(form.Accepted());
    // a and c are gone and b is kept. The two clients the dialog did not list are untouched,
    // including the marked one without a group.
    EXPECT_EQ(Rows("select fid from tadm_clients where fid>0 order by fid"),
              (std::vector<QStringList>{{QString::number(b)}, {QString::number(groupless)},
                                        {QString::number(unmarked)}}));
    (void)a;
    (void)c;
}

TEST_F(ClientsMergeFormDbTest, ClosingChangesNothing)
{
    Client("K1", "Первый", true);
    Client("K2", "Второй", true);
    kv::TfFormClientsMerge form(conn.get());
    form.InitForm(conn.get());
    form.show();
    QTRY_COMPARE(form.Grid()->RowCount(), 2);
    // Closing leaves Accepted false and both marked cards in the table.
    form.aClose->trigger();
    EXPECT_FALSE(form.Accepted());
    EXPECT_EQ(Value("select count(*) from tadm_clients where fid>0"), "2");
}

} // namespace
