#include "documents/clients/uformclients.h"

#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "app/modulehooks.h"
#include "app/rowmarks.h"
#include "app/tableroutines.h"
#include "controls/alignlayout.h"
#include "controls/udialoghtml.h"
#include "documents/clients/clientcard.h"
#include "documents/clients/uclientdata.h"
#include "documents/clients/uformclientedit.h"
#include "documents/clients/uformclientsmerge.h"
#include "documents/data/documentdataclass.h"
#include "documents/data/documentfieldlist.h"
#include "grid/gridroutines.h"
#include "grid/uvtgrid.h"
#include "grid/uvtgridfilterpanel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QPainter>

namespace kv {

namespace {

const QString kMarkInsert = QStringLiteral(
    "update or insert into TBOOKMARKCLIENTS (fidclients,fchecked,fidmember) values (:a,1,:b) matching (fidclients,fidmember)");
const QString kMarkDelete = QStringLiteral("delete from TBOOKMARKCLIENTS where (fidclients=:a and fidmember=:b)");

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
const QString kJournalState = QStringLiteral("inner join TADM_CLIENTS_STATE cs on (cs.FID=c.fstatus) \r\n");
const QString kJournalWhere = QStringLiteral(
    "WHERE  (c.fid>0) and exists (select 1 from tclient_to_group ctg inner join TADM_CLIENTS_GROUP acg on "
    "(ctg.fidclient_group=acg.fid) where ctg.FIDCLIENT=c.FID) \r\n");

} // namespace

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

int CountClientDocuments(TNativeConnection* connection, int clientId)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select count(*) from TADM_ORDER o where o.FIDADM_CLIENTS=:id or exists (select 1 from "
                             "TADM_WORKPLACE w where w.FID=o.FIDADM_WORKPLACE and w.FIDADM_CLIENTS=:id)"));
    q->SetParamIntegerByName(QStringLiteral("id"), clientId);
    q->Open();
    return q->Eof() ? 0 : q->GetFieldInteger(0);
}

TfFormCliens::TfFormCliens(TChildDoc* doc, TNativeConnection* connection) : TfBaseChildForm(doc, connection)
{
    setObjectName(QStringLiteral("fFormCliens"));
    setWindowTitle(QStringLiteral("Журнал клиентов"));
    PCONTAINER = new QWidget(this);
    PCONTAINER->setObjectName(QStringLiteral("PCONTAINER"));
    TOOLBARPANEL = new QWidget(PCONTAINER);
    TOOLBARPANEL->setObjectName(QStringLiteral("TOOLBARPANEL"));
    TOOLBARPANEL->setFixedHeight(28);
    AlignChild(TOOLBARPANEL, TAlign::alTop, {2, 2, 2, 0});

    auto action = [this](const char* name, const QString& text, void (TfFormCliens::*slot)(), const QIcon& icon) {
        auto* a = new QAction(icon, text, this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    aAddClient = action("aAddClient", QStringLiteral("Новый клиент"), &TfFormCliens::aAddClientExecute,
                        ImageListIcon(GridImages().Icons16, 6));
    aDelClient = action("aDelClient", QStringLiteral("Удалить"), &TfFormCliens::aDelClientExecute, ToolbarIcon(26));
    aEditClient = action("aEditClient", QStringLiteral("Изменить"), &TfFormCliens::aEditClientExecute, ToolbarIcon(29));
    aSelectClient = action("aSelectClient", QStringLiteral("Выбрать"), &TfFormCliens::aSelectClientExecute,
                           ToolbarIcon(28));
    aPrint = action("aPrint", QStringLiteral("Печать"), &TfFormCliens::aPrintExecute, ToolbarIcon(41));
    aRefresh = action("aRefresh", QString(), &TfFormCliens::aRefreshExecute, ToolbarIcon(46));
    aRefresh->setToolTip(QStringLiteral("Обновить список"));
    aSelectAll = action("aSelectAll", QStringLiteral("Пометить всех клиентов"), &TfFormCliens::aSelectAllExecute,
                        QIcon());
    aSelect = action("aSelect", QStringLiteral("Пометить клиента"), &TfFormCliens::aSelectExecute, QIcon());
    aSelect->setShortcut(Qt::Key_Insert);
    aSelect->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The docked panel is what the user sees: its key press reaches the action.
    PCONTAINER->addAction(aSelect);
    aUnSelectAll = action("aUnSelectAll", QStringLiteral("Снять пометку со всех"), &TfFormCliens::aUnSelectAllExecute,
                          QIcon());
    aMergeClients = action("aMergeClients", QStringLiteral("Объединить карточки помеченных клиентов"),
                           &TfFormCliens::aMergeClientsExecute, QIcon());
    if (doc) {
        // The window goes with its document, before the docked panel, so the grid and the
        // filter bar outlive nothing that refers to them.
        setParent(doc);
        hide();
        doc->installEventFilter(this);
    }
    SetDockedPanel(PCONTAINER);
    if (!doc)
        AlignChild(PCONTAINER, TAlign::alClient);
}

TfFormCliens::~TfFormCliens()
{
    // The grid's events refer to this window: the grid goes first.
    m_filter.reset();
    delete m_grid.data();
}

bool TfFormCliens::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && watched == ChildDoc())
        FormClose();
    return TfBaseChildForm::eventFilter(watched, event);
}

void TfFormCliens::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_grid)
        SaveGridLayout(m_grid, GetDocTypeViewport(Connection(), kClientDocType));
    SavePosition();
}

void TfFormCliens::closeEvent(QCloseEvent* event)
{
    FormClose();
    TfBaseChildForm::closeEvent(event);
}

void TfFormCliens::InitForm(int mode)
{
    m_mode = mode;
    const QString settings = (ModalMode() ? QStringLiteral("formclientselect") : QStringLiteral("formclients"))
                             + QString::number(mode);
    SetSettingsName(settings);
    if (SelectMode())
        UnmarkAllClients(Connection());
    RestorePosition();
    GetDocTypeInfo(Connection(), kClientDocType, m_docName, m_listName, m_reportTypesList, m_reportTypesDoc);

    m_grid = CreateVTGrid(
        QStringLiteral("clientslist") + QString::number(mode), PCONTAINER,
        OwnAttachmentQueries(Connection()),
        [this](TVTGrid*, QString& sql) {
            m_baseSQL = BuildClientJournalSQL(CurrentMemberId(Connection()));
            sql = m_baseSQL;
        },
        [this](TVTGrid*, TVTGridDataClass*, int) { UpdateActions(); }, [this](TVTGrid*) { aEditClient->trigger(); },
        [this](TVTGrid*, TVTGridDataClass* row) {
            SaveRowMarkForMember(Connection(), *m_grid, m_grid->NodeIndexOf(row), QStringLiteral("tbookmarkclients"),
                                 QStringLiteral("fidclients"));
            MarksChanged();
        },
        nullptr, nullptr, nullptr, false, false);
    m_grid->SetCheckSupport(true);
    m_grid->SetSortSupport(true);
    m_grid->SetFilterSupport(true);
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto separator = [this] {
        auto* a = new QAction(m_grid);
        a->setSeparator(true);
        return a;
    };
    m_grid->addActions({aAddClient, aEditClient, aDelClient, separator(), aPrint, separator(), aSelect, aSelectAll,
                        aUnSelectAll, separator(), aMergeClients});
    m_grid->OnRefreshNativeQuery = [this](TNativeQuery*& query, int id) {
        auto q = CreateNativeQuery(Connection());
        q->SetSQL(m_baseSQL + QStringLiteral(" and c.fid=") + QString::number(id));
        query = q.release();
    };
    m_grid->OnPainTextData = [this](TVTGrid*, std::uint32_t, TVTGridDataClass* row, int, QPainter* painter) {
        if (m_statusField == -1)
            m_statusField = m_grid->FieldIndexByName(QStringLiteral("FSTATUS"));
        if (m_statusField >= 0 && row->GetAsInteger(m_statusField) == 1) {
            QFont font = painter->font();
            font.setBold(true);
            painter->setFont(font);
        }
    };
    m_grid->OnAfterDataLoad = [this](TVTGrid*) {
        m_statusField = -1;
        if (m_filter)
            m_filter->ReapplyKeptFilter();
        MarksChanged();
    };
    m_grid->LoadLayout(GetDocTypeViewport(Connection(), kClientDocType));
    AlignChild(m_grid, TAlign::alClient);
    m_filter = std::make_unique<TVTGridTopFilter>(m_grid, GridImages().Toolbar16);

    SetToolbar();
    // The journal the user asked for is the tab shown, whichever tab was active before.
    ShowInTab();
    m_grid->LoadData(-1);
    SetControlsReady(true);
    UpdateActions();
}

void TfFormCliens::SetToolbar()
{
    TfBaseChildForm::SetToolbar(TOOLBARPANEL);
    if (ModalMode()) {
        AddToolbarButton(aSelectClient, 100, true);
        AddToolbarSeparator();
    }
    AddToolbarButton(aRefresh, 0, false);
    AddToolbarSeparator();
    for (QAction* a : {aAddClient, aEditClient, aDelClient})
        AddToolbarButton(a, 100, true);
    AddToolbarSeparator();
    AddToolbarButton(aPrint, 100, true);
}

void TfFormCliens::ReceiveEvent(QObject* sender, const QString& eventName, QObject* payload)
{
    if (eventName == QLatin1String("ClientChange") && m_grid) {
        if (auto* event = qobject_cast<TBroadcastEventObject*>(payload))
            if (TVTGridDataClass* row = m_grid->FindRowByID(event->ID))
                m_grid->RefreshRow(row);
    }
    TfBaseChildForm::ReceiveEvent(sender, eventName, payload);
}

bool TfFormCliens::Ready() const
{
    return m_grid && m_grid->DataLoaded() && !m_grid->DataThread();
}

bool TfFormCliens::HasFocusedRow() const
{
    return Ready() && m_grid->RowCount() > 0 && m_grid->FocusedRow();
}

QString TfFormCliens::FocusedName() const
{
    const int index = m_grid->FieldIndexByName(QStringLiteral("FNAME"));
    return index >= 0 && m_grid->FocusedRow() ? m_grid->FocusedRow()->GetAsString(index) : QString();
}

void TfFormCliens::MarksChanged()
{
    m_markedCount = Connection() ? CountMarkedClients(Connection()) : 0;
    UpdateActions();
}

void TfFormCliens::UpdateActions()
{
    if (!m_grid)
        return;
    const bool ready = Ready();
    const bool focused = HasFocusedRow();
    aAddClient->setEnabled(ready);
    aEditClient->setEnabled(focused);
    aDelClient->setEnabled(focused);
    aPrint->setEnabled(focused && bool(ModuleHooks().PrintRecordReport));
    aSelectClient->setEnabled(focused && ModalMode());
    const bool marks = m_grid->CheckSupport() && focused;
    for (QAction* a : {aSelect, aSelectAll, aUnSelectAll})
        a->setEnabled(marks);
    aMergeClients->setEnabled(marks && m_markedCount > 1);
}

void TfFormCliens::aRefreshExecute()
{
    if (!m_grid)
        return;
    const int focus = m_grid->FocusedRow() ? m_grid->FocusedRow()->ID : -1;
    // The user's column filters stay: they are put on the new rows once these are in.
    m_filter->KeepFilterForReload();
    m_grid->Clear();
    m_grid->LoadData(focus);
    UpdateActions();
}

void TfFormCliens::aAddClientExecute()
{
    if (!Ready() || !AppUser().HasRight(kRightClients, rmInsert, true))
        return;
    int id = -1;
    {
        TClientDataClass client;
        id = client.CreateClient(Connection(), QString(), QString(), false);
    }
    if (id == -1)
        return;
    TVTGridDataClass* row = m_grid->AppendRow(id);
    m_grid->RefreshRow(row);
    m_grid->FocusRow(row, false);
    UpdateActions();
    ShowClientEdit(Connection(), m_grid, id);
}

void TfFormCliens::aEditClientExecute()
{
    if (!HasFocusedRow())
        return;
    ShowClientEdit(Connection(), m_grid, m_grid->FocusedRow()->ID);
}

void TfFormCliens::aDelClientExecute()
{
    if (!HasFocusedRow() || !AppUser().HasRight(kRightClients, rmDelete, true))
        return;
    const int marked = CountMarkedClients(Connection());
    if (marked >= 1) {
        if (HtmlMsgQuestion(QStringLiteral("Вы действительно хотите <b>удалить</b> помеченных клиентов в "
                                           "<font color=\"#7D0F0F\">количестве %1</font> записей ?")
                                .arg(marked))
            != TfDialogHtml::ResultYes)
            return;
        // Clients that documents name stay: the document list joins them.
        const int stayed = DeleteMarkedClients(Connection());
        aRefreshExecute();
        if (stayed > 0)
            HtmlMsgInformation(
                QStringLiteral("Помеченные клиенты, указанные в документах, не удалены: %1.").arg(stayed));
        return;
    }
    const int id = m_grid->FocusedRow()->ID;
    const QString name = FocusedName();
    if (IsClientEditOpen(id)) {
        HtmlMsgError(QStringLiteral("Ошибка удаления открытой на изменение карточки клиента «%1».").arg(name));
        return;
    }
    if (CountClientDocuments(Connection(), id) > 0) {
        HtmlMsgError(QStringLiteral("Клиент «%1» указан в документах и не может быть удален.").arg(name));
        return;
    }
    if (HtmlMsgQuestion(QStringLiteral("Вы действительно хотите <b>удалить</b> клиента «%1»?").arg(name))
        != TfDialogHtml::ResultYes)
        return;
    auto q = CreateNativeQuery(Connection());
    q->SetSQL(QStringLiteral("DELETE FROM TADM_CLIENTS WHERE (FID = :FID)"));
    q->SetParamIntegerByName(QStringLiteral("FID"), id);
    q->ExecSQL();
    if (m_grid->FocusedRow() && m_grid->FocusedRow()->ID == id)
        m_grid->DeleteFocusedRow();
    UpdateActions();
}

void TfFormCliens::aPrintExecute()
{
    if (!HasFocusedRow() || !ModuleHooks().PrintRecordReport)
        return;
    ModuleHooks().PrintRecordReport(Connection(), QStringLiteral("IDClient"), m_reportTypesDoc, m_reportTypesList,
                                    m_grid->FocusedRow()->ID);
}

void TfFormCliens::aSelectClientExecute()
{
    if (!HasFocusedRow() || !ModalMode())
        return;
    SelectAndClose(m_grid->FocusedRow()->ID, FocusedName());
}

void TfFormCliens::MarkFocusedRow(bool mark)
{
    if (!Ready() || m_grid->RowCount() == 0 || !m_grid->FocusedRow())
        return;
    SaveProductBookmarks(Connection(), *m_grid, mark, false, false, kMarkInsert, kMarkDelete);
    MarksChanged();
}

void TfFormCliens::MarkAllRows(bool mark)
{
    if (!Ready() || m_grid->RowCount() == 0)
        return;
    // One statement on the server; a row-by-row walk of a long journal took seconds.
    MarkJournalClients(Connection(), mark);
    m_grid->MarkBeginBulk();
    for (int row = 0; row < m_grid->RowCount(); ++row)
        m_grid->MarkSetRowChecked(row, mark);
    m_grid->MarkEndBulk();
    MarksChanged();
}

void TfFormCliens::aSelectAllExecute()
{
    MarkAllRows(true);
}

void TfFormCliens::aUnSelectAllExecute()
{
    MarkAllRows(false);
}

void TfFormCliens::aSelectExecute()
{
    if (!m_grid || !m_grid->FocusedRow())
        return;
    MarkFocusedRow(m_grid->GetCheckState(m_grid->FocusedRow()) != Qt::Checked);
}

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
    if (ShowClientsMerge(Connection(), ClientAttachFolder()))
        aRefreshExecute();
    MarksChanged();
}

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

TfFormCliens* SelectClient(TNativeConnection* connection, int mode, TSelectEvent onSelect, bool selectFlag)
{
    if (!AppUser().HasRight(kRightClients, rmView, true))
        return nullptr;
    TChildDoc* doc = NewChildDoc(0);
    auto* form = new TfFormCliens(doc, connection);
    form->SetModalMode(true);
    form->SetSelectMode(selectFlag);
    form->SetOnSelect(std::move(onSelect));
    form->InitForm(mode);
    return form;
}

} // namespace kv
