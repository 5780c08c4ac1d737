/*
 * Runs the client journal on top of the common journal form: it supplies the SQL, the names and
 * tables of the client record, and the client's own actions. The FROM, state and WHERE pieces are
 * shared by the list and by the statements that mark or unmark everything, so both cover the same
 * clients. Marks are kept in the database per user, and the merge and group deletion work from
 * them rather than from the grid. ListSQL has to run before RowSQL, which extends the stored text.
 */
#include "documents/clients/uformclients.h"

#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "app/tableroutines.h"
#include "controls/udialoghtml.h"
#include "documents/clients/clientcard.h"
#include "documents/clients/uclientdata.h"
#include "documents/clients/uformclientedit.h"
#include "documents/clients/uformclientsmerge.h"
#include "documents/data/documentdataclass.h"
#include "documents/data/documentfieldlist.h"
#include "grid/gridroutines.h"
#include "grid/uvtgrid.h"

#include <QAction>

namespace kv {

namespace {

// Reads the ids from the mark table itself, so it also returns marked clients that the journal
// does not list.
std::vector<int> MarkedClientIds(TNativeConnection* connection)
{
    std::vector<int> ids;
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select fidclients from tbookmarkclients where fidmember=")
              + QString::number(CurrentMemberId(connection)));
    q->Open();
    for (; !q->Eof(); q->Next())
        ids.push_back(q->GetFieldInteger(0));
    return ids;
}

// Gives an empty string when no client has this id.
QString ClientName(TNativeConnection* connection, int id)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select fname from tadm_clients where fid=") + QString::number(id));
    q->Open();
    return q->Eof() ? QString() : q->GetFieldString(0);
}

} // namespace

namespace {

// The clients the journal lists: a known status and at least one group link.
const QString kJournalFrom = QStringLiteral("from tadm_clients c\r\n");
// An inner join, so a client whose status is not in the state table drops out of the list. It also
// supplies cs.fname for the status column.
const QString kJournalState = QStringLiteral("inner join TADM_CLIENTS_STATE cs on (cs.FID=c.fstatus) \r\n");
// The group test is an EXISTS, so a client in three groups still gives one row. RowSQL and the
// unmark statement append "and ..." to this text, so it has to stay the last clause and end inside
// the WHERE condition.
const QString kJournalWhere = QStringLiteral(
    "WHERE  (c.fid>0) and exists (select 1 from tclient_to_group ctg inner join TADM_CLIENTS_GROUP acg on "
    "(ctg.fidclient_group=acg.fid) where ctg.FIDCLIENT=c.FID) \r\n");

} // namespace

// The member id belongs in the join condition, not in WHERE: a client without a mark by this user
// then stays in the list with nulls from bc, and iif turns that into check_state 0. In WHERE it
// would remove every unmarked client.
QString BuildClientJournalSQL(int memberId)
{
    const QString crlf = QStringLiteral("\r\n");
    return QStringLiteral("select c.fid,c.fguid,c.fclientid,c.fname,c.forgstate, c.ftown,c.fregion,c.ftownindex,") + crlf
           + QStringLiteral("c.faddr,c.fphone,c.femail,c.fclientfio,c.fdiscount_type,c.fdiscount,c.FPRICEATTR,") + crlf
           + QStringLiteral("c.fcomments,c.fstatus,c.faddr_yur,c.finn,c.fkpp,c.fokpo,") + crlf
           + QStringLiteral("c.fokonx,c.fogrn,c.fosb,c.fbank_name,c.fbank_bik,c.fbank_ks,c.fbank_rs,") + crlf
           + QStringLiteral("c.fbank_addr,c.forgbos,c.fclientfio1,c.fclientfio2,c.fphone1,c.fphone2,") + crlf
           + QStringLiteral("c.femail1,c.femail2,c.fcomments1,c.fdiscountcode, c.FSUBSCRIBE,c.fhttp,c.fcountry,"
                            "iif( bc.fchecked = 1, 1, 0 ) as check_state,cs.fname as fstatusname")
           + crlf + kJournalFrom
           + QStringLiteral("left outer join tbookmarkclients bc on (c.fid = bc.fidclients) and  (bc.fidmember=")
           + QString::number(memberId) + QStringLiteral(") ") + crlf + kJournalState + kJournalWhere;
}

// Marking uses MERGE because some clients may have a mark row already: those are set to 1, the
// others get a new row. Unmarking deletes the rows, but only for clients the journal lists, so
// marks on other clients remain. Both forms name the parameter m, which is set once below.
void MarkJournalClients(TNativeConnection* connection, bool mark)
{
    auto q = CreateNativeQuery(connection);
    if (mark)
        q->SetSQL(QStringLiteral("merge into tbookmarkclients b using (select c.fid ") + kJournalFrom + kJournalState
                  + kJournalWhere
                  + QStringLiteral(") s on (b.fidclients=s.fid and b.fidmember=:m) when matched then update set "
                                   "b.fchecked=1 when not matched then insert (fidclients,fchecked,fidmember) values "
                                   "(s.fid,1,:m)"));
    else
        q->SetSQL(QStringLiteral("delete from tbookmarkclients b where b.fidmember=:m and exists (select 1 ")
                  + kJournalFrom + kJournalState + kJournalWhere + QStringLiteral(" and c.fid=b.fidclients)"));
    q->SetParamIntegerByName(QStringLiteral("m"), CurrentMemberId(connection));
    q->ExecSQL();
}

// The two conditions are joined by OR over one row per order, so an order that names the client
// both directly and through a workplace counts once.
int CountClientDocuments(TNativeConnection* connection, int clientId)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select count(*) from TADM_ORDER o where o.FIDADM_CLIENTS=:id or exists (select 1 from "
                             "TADM_WORKPLACE w where w.FID=o.FIDADM_WORKPLACE and w.FIDADM_CLIENTS=:id)"));
    q->SetParamIntegerByName(QStringLiteral("id"), clientId);
    q->Open();
    return q->Eof() ? 0 : q->GetFieldInteger(0);
}

// The settings tell the base form which tables and fields to work with. TCLIENT_TO_GROUP is listed
// as a part of the record, tied to it by FIDCLIENT.
TfFormCliens::TfFormCliens(TChildDoc* doc, TNativeConnection* connection)
    : TfBaseJournalForm(doc, connection,
                        {.objectName = "fFormCliens",
                         .caption = QStringLiteral("Журнал клиентов"),
                         .record = "Client",
                         .addText = QStringLiteral("Новый клиент"),
                         .markText = QStringLiteral("Пометить клиента"),
                         .markAllText = QStringLiteral("Пометить всех клиентов"),
                         .unmarkAllText = QStringLiteral("Снять пометку со всех"),
                         .markTable = QStringLiteral("tbookmarkclients"),
                         .markKey = QStringLiteral("fidclients"),
                         .boldField = QStringLiteral("FSTATUS"),
                         .printVariable = QStringLiteral("IDClient"),
                         .recordTable = QStringLiteral("TADM_CLIENTS"),
                         .recordParts = {{QStringLiteral("TCLIENT_TO_GROUP"), QStringLiteral("FIDCLIENT")}}})
{
    connect(aAddClient, &QAction::triggered, this, &TfFormCliens::aAddClientExecute);
    connect(aEditClient, &QAction::triggered, this, &TfFormCliens::aEditClientExecute);
    connect(aDelClient, &QAction::triggered, this, &TfFormCliens::aDelClientExecute);
    // The shortcut works only while the focus is in a widget that holds the action or in one of
    // its children, so Insert in another window does not mark a client here.
    aSelect->setShortcut(Qt::Key_Insert);
    aSelect->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The docked panel is what the user sees: its key press reaches the action.
    PCONTAINER->addAction(aSelect);
    // The pointer has no initial value in the class, and UpdateOwnActions uses it without a check,
    // so the action has to exist before InitForm starts the journal.
    aMergeClients = AddAction("aMergeClients", QStringLiteral("Объединить карточки помеченных клиентов"),
                              &TfFormCliens::aMergeClientsExecute, QIcon());
}

// The modal and select flags must be set before this call, since both are read here. The mode is
// part of the settings and grid names, so each mode has its own: mode 2 gives "formclients2", or
// "formclientselect2" for a modal form, and the grid "clientslist2".
void TfFormCliens::InitForm(int mode)
{
    m_mode = mode;
    SetSettingsName((ModalMode() ? QStringLiteral("formclientselect") : QStringLiteral("formclients"))
                    + QString::number(mode));
    // Old marks are removed before the list is loaded, so a selection starts with no client
    // ticked.
    if (SelectMode())
        UnmarkAllClients(Connection());
    CreateJournalGrid(QStringLiteral("clientslist") + QString::number(mode), kClientDocType,
                      OwnAttachmentQueries(Connection()), {}, {aMergeClients});
    StartJournal();
}

// Keeps the text in m_baseSQL, so that a single row is later read with the same columns and
// conditions as the list.
QString TfFormCliens::ListSQL()
{
    m_baseSQL = BuildClientJournalSQL(CurrentMemberId(Connection()));
    return m_baseSQL;
}

// Narrows the list query to one client: for id 42 the text ends in "and c.fid=42". A client that
// no longer meets the journal's conditions gives no row.
QString TfFormCliens::RowSQL(int id) const
{
    return m_baseSQL + QStringLiteral(" and c.fid=") + QString::number(id);
}

QString TfFormCliens::ChoiceText() const
{
    return RowText(QStringLiteral("FNAME"));
}

// The count comes from the database, not from the grid, and must be stored before UpdateActions,
// because the merge action is enabled from it.
void TfFormCliens::MarksChanged()
{
    m_markedCount = Connection() ? CountMarkedClients(Connection()) : 0;
    UpdateActions();
}

// A merge needs at least two cards: with one marked client the action stays off, with two it turns
// on.
void TfFormCliens::UpdateOwnActions(bool, bool, bool marks)
{
    aMergeClients->setEnabled(marks && m_markedCount > 1);
}

// The database is changed first by one statement; the loop then only brings the check boxes of the
// loaded rows in line with it.
void TfFormCliens::StoreAllMarks(bool mark)
{
    MarkJournalClients(Connection(), mark);
    Grid()->MarkBeginBulk();
    for (int row = 0; row < Grid()->RowCount(); ++row)
        Grid()->MarkSetRowChecked(row, mark);
    Grid()->MarkEndBulk();
}

void TfFormCliens::aAddClientExecute()
{
    if (!Ready() || !AppUser().HasRight(kRightClients, rmInsert, true))
        return;
    // The value -1 means that no client was created. It is checked after the guarded call, so no
    // card opens in that case.
    int id = -1;
    {
        // Refused in words: a code made from the id that a client was given by hand already.
        TClientDataClass client;
        if (!SaveGuarded([&] { id = client.CreateClient(Connection(), QString(), QString(), false); }))
            return;
    }
    if (id == -1)
        return;
    // The new client is put into the journal before its card opens over the same grid.
    ShowNewRecord(id);
    ShowClientEdit(Connection(), Grid(), id);
}

void TfFormCliens::aEditClientExecute()
{
    if (!HasFocusedRow())
        return;
    ShowClientEdit(Connection(), Grid(), Grid()->FocusedRow()->ID);
}

// Marks take priority over the focused row. With three clients marked and the focus on a fourth,
// the question is about the three, and the fourth is left alone. The count is read from the
// database again instead of using m_markedCount.
void TfFormCliens::aDelClientExecute()
{
    if (!HasFocusedRow() || !AppUser().HasRight(kRightClients, rmDelete, true))
        return;
    const int marked = CountMarkedClients(Connection());
    if (marked >= 1) {
        if (!ConfirmDeleteMarked(QStringLiteral("помеченных клиентов"), marked))
            return;
        // Clients that documents name stay: the document list joins them.
        const int stayed = DeleteMarkedClients(Connection());
        // The list is refreshed before the message, so the user reads it with the remaining
        // clients already on screen.
        aRefreshExecute();
        if (stayed > 0)
            HtmlMsgInformation(
                QStringLiteral("Помеченные клиенты, указанные в документах, не удалены: %1.").arg(stayed));
        return;
    }
    const int id = Grid()->FocusedRow()->ID;
    const QString name = RowText(QStringLiteral("FNAME"));
    // An open card would go on editing a deleted record, so the user has to close it first. Both
    // refusals come before the question, so nobody confirms a deletion that cannot be done.
    if (IsClientEditOpen(id)) {
        HtmlMsgError(PlainInMessage(QStringLiteral("Ошибка удаления открытой на изменение карточки клиента «%1».").arg(name)));
        return;
    }
    if (CountClientDocuments(Connection(), id) > 0) {
        HtmlMsgError(PlainInMessage(QStringLiteral("Клиент «%1» указан в документах и не может быть удален.").arg(name)));
        return;
    }
    if (HtmlMsgQuestion(QStringLiteral("Вы действительно хотите <b>удалить</b> клиента «%1»?").arg(name))
        != TfDialogHtml::ResultYes)
        return;
    DeleteRecord(QStringLiteral("TADM_CLIENTS"), id);
}

// Merging keeps one card and deletes the others, so it asks for the right to modify and the right
// to delete. The first marked client with an open card stops it.
void TfFormCliens::aMergeClientsExecute()
{
    if (!Ready() || !AppUser().HasRight(kRightClients, rmModify, true) || !AppUser().HasRight(kRightClients, rmDelete, true))
        return;
    // A merged card would be deleted under its open window.
    for (int id : MarkedClientIds(Connection()))
        if (IsClientEditOpen(id)) {
            HtmlMsgError(QStringLiteral("Ошибка удаления открытой на изменение карточки клиента «%1».")
                             .arg(ClientName(Connection(), id)));
            return;
        }
    // The list is read again only after an accepted merge, but the mark count is refreshed either
    // way.
    if (ShowClientsMerge(Connection(), ClientAttachFolder()))
        aRefreshExecute();
    MarksChanged();
}

// One journal is kept per mode: a second call with the same mode returns the form already open.
TfFormCliens* ShowClients(TNativeConnection* connection, int mode)
{
    if (!AppUser().HasRight(kRightClients, rmView, true))
        return nullptr;
    if (auto* open = FindChildForm<TfFormCliens>(mode, true, false))
        return open;
    TChildDoc* doc = NewChildDoc(mode);
    auto* form = new TfFormCliens(doc, connection);
    form->InitForm(mode);
    return form;
}

// Opens a new form each time, unlike ShowClients, because each selection has its own receiver.
TfFormCliens* SelectClient(TNativeConnection* connection, int mode, TSelectEvent onSelect, bool selectFlag)
{
    if (!AppUser().HasRight(kRightClients, rmView, true))
        return nullptr;
    TChildDoc* doc = NewChildDoc(0);
    auto* form = new TfFormCliens(doc, connection);
    // These three calls have to come before InitForm, which picks the settings name and clears the
    // marks according to them.
    form->SetModalMode(true);
    form->SetSelectMode(selectFlag);
    form->SetOnSelect(std::move(onSelect));
    form->InitForm(mode);
    return form;
}

} // namespace kv
