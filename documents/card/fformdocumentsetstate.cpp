/*
 * Lets the user pick a new state for a document and records it, either at once or through a
 * request to a shop site. SetDocument loads the states into a grid, the focused row enables OK,
 * and ApplyState turns that row, the comment and the file name into a change. Both routes end in
 * TakeResult, which updates the document, words the outcome and sets Applied. While a site request
 * runs, a second OK starts nothing and cancelling stops the request instead of closing the dialog.
 */
#include "documents/card/fformdocumentsetstate.h"

#include "app/data/unativesqlfirebird.h"
#include "app/sitecall.h"
#include "app/start/appexceptionhandler.h"
#include "controls/sitecallbar.h"
#include "controls/alignlayout.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/ukvborderpanel.h"
#include "controls/ushtmllabel.h"
#include "documents/data/documentdataclass.h"
#include "documents/data/sitechange.h"
#include "grid/gridroutines.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddatathread.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>

namespace kv {

namespace {

// Captions and fields are all aligned to the top, so the order in which the constructor creates
// them is their order on screen.
TsHtmlLabel* SectionCaption(QWidget* parent, const QString& title)
{
    auto* label = new TsHtmlLabel(parent);
    label->SetImages(GridImages().Icons16);
    label->SetCaption(QStringLiteral("<img src=\"idx:17\"/><b>") + title + QStringLiteral("</b><hr color=\"clsilver\">"));
    label->setFixedHeight(26);
    AlignChild(label, TAlign::alTop, {8, 6, 8, 0});
    return label;
}

} // namespace

TfFormDocumentSetState::TfFormDocumentSetState(TNativeConnection* connection) : TfBaseModalForm(connection)
{
    setObjectName(QStringLiteral("fFormDocumentSetState"));
    setWindowTitle(QStringLiteral("Изменение статуса документа"));
    resize(460, 520);
    aOK = new QAction(ImageListIcon(GridImages().Toolbar16, 28), QStringLiteral("ОК"), this);
    aOK->setObjectName(QStringLiteral("aOK"));
    aCancel = new QAction(ImageListIcon(GridImages().Toolbar16, 13), QStringLiteral("Отмена"), this);
    aCancel->setObjectName(QStringLiteral("aCancel"));
    aCancel->setShortcut(QKeySequence(Qt::Key_Escape));
    addActions({aOK, aCancel});
    // Closes only for a change recorded at once. For a site change ApplyState returns false, and
    // accept comes later from the completion handler of the call. The enabled test matters because
    // the grid triggers this action too, whatever row state it is in.
    connect(aOK, &QAction::triggered, this, [this] {
        if (aOK->isEnabled() && ApplyState())
            accept();
    });
    connect(aCancel, &QAction::triggered, this, &QDialog::reject);

    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("PBOTTOM"));
    footer->setFixedHeight(34);
    AlignChild(footer, TAlign::alBottom, {8, 0, 8, 6});
    auto* buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    for (QAction* a : {aOK, aCancel}) {
        auto* button = new TSpeedButtonEx(footer);
        button->SetAction(a);
        button->SetShowCaption(true);
        button->setMinimumWidth(90);
        buttons->addWidget(button);
    }

    cCaption = new TsHtmlLabel(this);
    cCaption->setObjectName(QStringLiteral("cCaption"));
    cCaption->SetWordWrap(true);
    cCaption->setFixedHeight(40);
    AlignChild(cCaption, TAlign::alTop, {8, 8, 8, 0});
    SectionCaption(this, QStringLiteral("Выберите новый статус"));
    PSTATUSLIST = new TKVBorderPanel(this);
    PSTATUSLIST->setObjectName(QStringLiteral("PSTATUSLIST"));
    PSTATUSLIST->setFixedHeight(200);
    AlignChild(PSTATUSLIST, TAlign::alTop, {8, 2, 8, 0});
    SectionCaption(this, QStringLiteral("Комментарий"));
    EditComments = new QPlainTextEdit(this);
    EditComments->setObjectName(QStringLiteral("EditComments"));
    EditComments->setFixedHeight(80);
    AlignChild(EditComments, TAlign::alTop, {8, 2, 8, 0});
    SectionCaption(this, QStringLiteral("Вложение"));
    EditFileName = new TKVFileNameEdit(this);
    EditFileName->setObjectName(QStringLiteral("EditFileName"));
    EditFileName->setFixedHeight(24);
    AlignChild(EditFileName, TAlign::alTop, {8, 2, 8, 0});
    // No grid exists yet, so this leaves OK disabled until the states have loaded.
    aOKUpdate();
}

TfFormDocumentSetState::~TfFormDocumentSetState()
{
    // The grid's callbacks capture this dialog and reach aOKUpdate. Left to the base class
    // destructor, which deletes child widgets, the grid would go after m_grid and the other
    // members. Deleting null is harmless when no document was set.
    delete m_grid.data();
}

void TfFormDocumentSetState::SetDocument(TDocumentDataClass* document)
{
    // The same pointer again keeps the loaded grid and the chosen row; only a different document
    // rebuilds them.
    if (document == m_document)
        return;
    m_document = document;
    ShowDocumentInfo();
}

void TfFormDocumentSetState::ShowCaption()
{
    // The five texts are passed to one arg call, so a value that happens to contain "%2" is not
    // taken for a placeholder.
    cCaption->SetCaption(QStringLiteral("<b>%1 № %2 от %3</b> Клиент: <i>%4</i><br>Текущий статус: <i>%5</i>")
                             .arg(m_document->GetString(QStringLiteral("FDOCNAME")),
                                  m_document->GetString(QStringLiteral("FNUMBER")),
                                  m_document->GetString(QStringLiteral("fcreatedate")),
                                  m_document->GetString(QStringLiteral("FCLIENTNAME")),
                                  m_document->GetString(QStringLiteral("fstatename"))));
}

void TfFormDocumentSetState::ShowDocumentInfo()
{
    ShowCaption();
    // Removes the grid of an earlier document; the QPointer is null the first time.
    delete m_grid.data();
    TNativeConnection* connection = Connection();
    m_grid = CreateVTGrid(
        QStringLiteral("orderstatuslist"), PSTATUSLIST,
        [connection](TNativeQuery*& query) {
            // Loading runs in the grid's thread, which gets an attachment of its own.
            auto* own = new TNativeQueryFirebird();
            own->Params() = connection->Params();
            query = own;
        },
        [](TVTGrid*, QString& sql) { sql = QStringLiteral("select fid,fname from TORDER_STATE"); },
        [this](TVTGrid*, TVTGridDataClass*, int) { aOKUpdate(); }, [this](TVTGrid*) { aOK->trigger(); }, nullptr,
        [](TVTGrid*, TVTGridDataClass*, int, int& index, TImageList*&) { index = 12; }, nullptr, nullptr, false, true);
    AddGridTitleColumn(m_grid, QString(), QStringLiteral("fname"), Qt::AlignLeft, 200);
    m_grid->header()->hide();
    // Connected before LoadData below, so the end of the first load cannot be missed and OK is
    // judged again once rows are there.
    m_grid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { aOKUpdate(); });
    AlignChild(m_grid, TAlign::alClient, {2, 2, 2, 2});
    m_grid->SetDelayOpen(false);
    m_grid->LoadData(-1);
}

void TfFormDocumentSetState::aOKUpdate()
{
    // The grid test comes first because the constructor calls this without one. A running load
    // keeps OK off even if rows of an earlier load are still there.
    aOK->setEnabled(m_grid && m_grid->DataLoaded() && !m_grid->DataThread() && m_grid->FocusedRow());
}

// Refuses without a message when there is no document, no chosen row, or a site request of this
// dialog still running, so one dialog never has two changes under way.
bool TfFormDocumentSetState::ApplyState()
{
    if (!m_document || !m_grid || !m_grid->FocusedRow() || RunningSiteCall(this))
        return false;
    TVTGridDataClass* row = m_grid->FocusedRow();
    const QString state = row->GetAsString(row->FieldIndexByName(QStringLiteral("FNAME")));
    // The change is built here, on the window's thread, from the document and the editors; the
    // request then works on its own copy of it.
    const TStateChange change =
        m_document->StateChange(state, EditComments->toPlainText(), EditFileName->Text(), true);
    if (change.appType == 0) {
        // No site takes part: the state is stored at once.
        THTTPRequest unused(QStringLiteral("POST"));
        return TakeResult(change, RunStateChange(Connection(), change, unused));
    }
    // The site's answer is waited for off the window's thread; the dialog says for what it waits.
    auto result = std::make_shared<TStateChangeResult>();
    auto* call = new TSiteCall(Connection(), m_document->GetString(QStringLiteral("FSERVER_NAME")),
                               [change, result](TSiteCall& running) {
                                   *result = RunStateChange(running.Connection(), change, running.Request());
                               });
    StartSiteCall(this, call, [this, change, result](TSiteCall& done) {
        // After a fatal error the result may never have been filled, so TakeResult is skipped: the
        // document is left as it was and the dialog stays open for another try.
        if (!done.FatalError().isEmpty()) {
            AppExceptionHandler().WriteErrorLog(done.FatalError());
            HoldProgram(true);
            HtmlMsgError(QStringLiteral("Ошибка смены статуса!<br>") + PlainInMessage(done.FatalError()));
            return;
        }
        if (TakeResult(change, *result))
            accept();
    });
    // A site may take the request's whole time limit to answer: the program is not held meanwhile.
    HoldProgram(false);
    // Means "not recorded yet", which keeps the OK handler from closing the dialog; the completion
    // handler above closes it.
    return false;
}

bool TfFormDocumentSetState::TakeResult(const TStateChange& change, const TStateChangeResult& result)
{
    // Called for failed outcomes too, before anything is said to the user.
    m_document->TakeStateChange(change, result);
    // Only unexpected failures with a detail go to the log; a cancelled request and a refusal by
    // the site are told to the user alone.
    if (!result.detail.isEmpty() && !result.cancelled && result.outcome != TSiteOutcome::Refused)
        AppExceptionHandler().WriteErrorLog(result.detail);
    TSiteChangeWording wording;
    wording.title = QStringLiteral("Ошибка смены статуса!");
    wording.subject = QStringLiteral("статус «%1»").arg(PlainInMessage(change.stateName));
    // A copy, since the result is const: when it carries no address, the server of the change
    // stands in for the message.
    TStateChangeResult said = result;
    if (said.address.isEmpty())
        said.address = change.server;
    const QString message = SiteOutcomeText(said, wording);
    if (result.outcome == TSiteOutcome::Stored) {
        // Must be set before accept runs, because the finished handler in ShowDocumentSetState
        // hands this flag to the card. A message with a stored change is information and does not
        // undo it.
        Applied = true;
        if (!message.isEmpty()) {
            HoldProgram(true);
            HtmlMsgInformation(message);
        }
        return true;
    }
    // What is stored now is what the next try is compared with, and what the dialog shows.
    if (m_document->RereadState(Connection()))
        ShowCaption();
    HoldProgram(true);
    HtmlMsgError(message);
    return false;
}

void TfFormDocumentSetState::reject()
{
    // While the site is asked, «Отмена» and Escape stop the request; the dialog stays to say how it ended.
    if (TSiteCall* call = RunningSiteCall(this)) {
        // Cancel does not close anything here; the completion handler still runs and reports the
        // end. A later reject, with no request running, closes the dialog with Applied false.
        call->Cancel();
        return;
    }
    TfBaseModalForm::reject();
}

TfFormDocumentSetState* ShowDocumentSetState(TNativeConnection* connection, TDocumentDataClass* document,
                                             QWidget* card, std::function<void(bool applied)> done)
{
    // The flags are passed again because setParent without them would clear the window flags and
    // embed the dialog in the window as a plain child.
    auto* dialog = new TfFormDocumentSetState(connection);
    // Over the program's window, as a dialog of it; it goes with the card, whose document it holds.
    dialog->setParent(card->window(), dialog->windowFlags());
    // The dialog is the context object, so if it goes first the connection goes with it and the
    // pointer is not deleted twice.
    QObject::connect(card, &QObject::destroyed, dialog, [dialog] { delete dialog; });
    card->setEnabled(false);
    // With the card as context, nothing is delivered to a card already destroyed. The dialog is
    // the sender of this signal, so it is freed with deleteLater, which lets it finish first and
    // keeps Applied readable for done.
    QObject::connect(dialog, &QDialog::finished, card, [dialog, card, done = std::move(done)] {
        card->setEnabled(true);
        dialog->deleteLater();
        if (done)
            done(dialog->Applied);
    });
    dialog->SetDocument(document);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->ShowNoWait();
    return dialog;
}

} // namespace kv
