/*
 * Lets the user choose which of the marked client cards survives a merge. The grid lists the
 * current user's marked clients, the focused row is the card to keep, and the ids of all rows go
 * to MergeClientCards. ShowClientsMerge runs the dialog and tells the caller whether a merge was
 * accepted. The attachment folder has to be set before the dialog is shown, since the merge uses
 * it.
 */
#include "documents/clients/uformclientsmerge.h"

#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "controls/alignlayout.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ukvborderpanel.h"
#include "controls/ushtmllabel.h"
#include "documents/data/documentdataclass.h"
#include "documents/clients/uclientdata.h"
#include "grid/gridroutines.h"

#include <QAction>
#include <QHBoxLayout>

namespace kv {

// Builds everything except the grid, which InitForm adds. Until then UpdateActions leaves the
// merge action disabled.
TfFormClientsMerge::TfFormClientsMerge(TNativeConnection* connection) : TfBaseModalForm(connection)
{
    setObjectName(QStringLiteral("fFormClientsMerge"));
    setWindowTitle(QStringLiteral("Объеденить карточки клиентов"));
    resize(920, 420);

    aExecute = new QAction(QStringLiteral("Объеденить"), this);
    aExecute->setObjectName(QStringLiteral("aExecute"));
    aClose = new QAction(QStringLiteral("Закрыть"), this);
    aClose->setObjectName(QStringLiteral("aClose"));
    aClose->setShortcut(QKeySequence(Qt::Key_Escape));
    // In Qt a shortcut works only when its action belongs to a widget, so the actions are added to
    // the window itself and Escape closes it wherever the focus is inside.
    addActions({aExecute, aClose});
    connect(aExecute, &QAction::triggered, this, &TfFormClientsMerge::aExecuteExecute);
    connect(aClose, &QAction::triggered, this, &TfFormClientsMerge::aCloseExecute);
    aExecute->setIcon(ImageListIcon(GridImages().Toolbar16, 28));
    aClose->setIcon(ImageListIcon(GridImages().Toolbar16, 13));

    TOOLBARPANEL = NewToolbarPanel(this);
    auto* layout = new QHBoxLayout(TOOLBARPANEL);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (QAction* a : {aExecute, aClose}) {
        auto* button = new TSpeedButtonEx(TOOLBARPANEL);
        button->SetFlat(true);
        button->SetAutoSize(true);
        button->SetAction(a);
        button->SetShowCaption(true);
        button->setMinimumWidth(100);
        layout->addWidget(button);
    }
    layout->addStretch();

    PANEL_INFO = new TKVBorderPanel(this);
    PANEL_INFO->setObjectName(QStringLiteral("PANEL_INFO"));
    PANEL_INFO->setFixedHeight(36);
    AlignChild(PANEL_INFO, TAlign::alTop, {2, 2, 2, 0});
    LabelInfo = new TsHtmlLabel(PANEL_INFO);
    LabelInfo->setObjectName(QStringLiteral("LabelInfo"));
    LabelInfo->SetWordWrap(true);
    LabelInfo->SetCaption(QStringLiteral("Выберите клиента, к которому будут привязаны все рабочие места и нажмите "
                                         "на кнопку \"Объединить\"."));
    AlignChild(LabelInfo, TAlign::alClient, {6, 4, 6, 4});
}

TfFormClientsMerge::~TfFormClientsMerge() = default;

// The joins to the group tables repeat a client for each of its groups. DISTINCT applies to the
// whole row despite the brackets around c.fid, and since no group column is selected, a client in
// three groups still comes out as one row. A marked client without a group is not listed and so
// takes no part in the merge.
QString TfFormClientsMerge::BuildSQL() const
{
    return QStringLiteral(
               "select distinct(c.fid),c.fguid,c.fclientid,c.fname,c.forgstate,c.ftown,c.fregion,c.ftownindex,c.faddr,"
               "c.fphone,c.femail,c.fclientfio,c.fdiscount_type,c.fdiscount,c.fcomments,c.fstatus,c.faddr_yur,c.finn,"
               "c.fkpp,c.fokpo,c.fokonx,c.fogrn,c.fosb,c.fbank_name,c.fbank_bik,c.fbank_ks,c.fbank_rs,c.fbank_addr,"
               "c.forgbos,c.fclientfio1,c.fclientfio2,c.fphone1,c.fphone2,c.femail1,c.femail2,c.fcomments1,"
               "c.fdiscountcode,c.FSUBSCRIBE,bc.fchecked "
               "from tadm_clients c, tbookmarkclients bc, tclient_to_group ctg, TADM_CLIENTS_GROUP acg "
               "WHERE (c.fid = bc.fidclients) and ctg.FIDCLIENT=c.FID AND ctg.fidclient_group=acg.fid and "
               "bc.fidmember=")
           + QString::number(CurrentMemberId(Connection()));
}

void TfFormClientsMerge::InitForm(TNativeConnection* connection)
{
    Q_UNUSED(connection);
    m_grid = CreateVTGrid(
        QStringLiteral("clientsmerge"), this,
        [this](TNativeQuery*& query) {
            // The grid gets a query object of its own, set up with the parameters of the form's
            // connection. Its SQL comes from the next callback.
            auto* own = new TNativeQueryFirebird();
            own->Params() = Connection()->Params();
            query = own;
        },
        [this](TVTGrid*, QString& sql) { sql = BuildSQL(); },
        [this](TVTGrid*, TVTGridDataClass*, int) { UpdateActions(); }, nullptr, nullptr, nullptr, nullptr, nullptr,
        false, false);
    m_grid->setObjectName(QStringLiteral("clientsmerge"));
    struct Column {
        const char* caption;
        const char* field;
        int width;
    };
    const Column columns[] = {{"Номер", "FCLIENTID", 80},          {"Наименование", "fname", 250},
                              {"ИНН", "FINN", 80},                 {"КПП", "FKPP", 80},
                              {"Контактное лицо", "FCLIENTFIO", 200}, {"Email", "FEMAIL", 100},
                              {"Телефон", "FPHONE", 100}};
    for (const Column& c : columns)
        AddGridTitleColumn(m_grid, QString::fromUtf8(c.caption), QLatin1String(c.field), Qt::AlignLeft, c.width);
    // Connected before LoadData, so the end of the load enables the merge action if there are
    // enough rows.
    m_grid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { UpdateActions(); });
    AlignChild(m_grid, TAlign::alClient, {2, 2, 2, 2});
    m_grid->LoadData(-1);
    UpdateActions();
}

// Two rows are the least that can be merged, and a focused row is needed to say which card is
// kept.
void TfFormClientsMerge::UpdateActions()
{
    aExecute->setEnabled(m_grid && m_grid->RowCount() > 1 && m_grid->FocusedRow());
}

void TfFormClientsMerge::aExecuteExecute()
{
    if (!m_grid || !m_grid->FocusedRow())
        return;
    // The kept id is passed separately but is also in the list. With rows 11, 12 and 15 and the
    // focus on 12, ids is {11, 12, 15} and kept is 12.
    const int kept = m_grid->FocusedRow()->ID;
    std::vector<int> ids;
    for (int i = 0; i < m_grid->RowCount(); ++i)
        ids.push_back(m_grid->RowAt(i)->ID);
    // Filled when the call returns false. The message is then shown, but the dialog still goes on
    // to close as accepted, so the journal is refreshed. Only an exception skips the lines below
    // and leaves the rows in place.
    QString error;
    // A database error rolls the whole merge back and reaches the global handler; the
    // dialog stays open.
    if (!MergeClientCards(Connection(), ids, kept, m_attachFolder, error))
        HtmlMsgError(PlainInMessage(QStringLiteral("Ошибка создания архива: ") + error));
    m_grid->Clear();
    // ShowClientsMerge returns this flag, so it has to be set before the dialog ends.
    SetAccepted(true);
    accept();
}

void TfFormClientsMerge::aCloseExecute()
{
    reject();
}

// The form lives on the stack and ShowDialog returns when it is closed, so the flag can be read
// right after. Closing without a merge leaves it unset by this dialog.
bool ShowClientsMerge(TNativeConnection* connection, const QString& attachFolder)
{
    TfFormClientsMerge form(connection);
    form.SetResizable(true);
    form.SetAttachFolder(attachFolder);
    form.InitForm(connection);
    form.ShowDialog();
    return form.Accepted();
}

} // namespace kv
