#include "documents/card/fformdocumentsetstate.h"

#include "app/data/unativesqlfirebird.h"
#include "controls/alignlayout.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/ukvborderpanel.h"
#include "controls/ushtmllabel.h"
#include "documents/data/documentdataclass.h"
#include "grid/gridroutines.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddatathread.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>

namespace kv {

namespace {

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
    aOKUpdate();
}

TfFormDocumentSetState::~TfFormDocumentSetState()
{
    delete m_grid.data();
}

void TfFormDocumentSetState::SetDocument(TDocumentDataClass* document)
{
    if (document == m_document)
        return;
    m_document = document;
    ShowDocumentInfo();
}

void TfFormDocumentSetState::ShowDocumentInfo()
{
    cCaption->SetCaption(QStringLiteral("<b>%1 № %2 от %3</b> Клиент: <i>%4</i><br>Текущий статус: <i>%5</i>")
                             .arg(m_document->GetString(QStringLiteral("FDOCNAME")),
                                  m_document->GetString(QStringLiteral("FNUMBER")),
                                  m_document->GetString(QStringLiteral("fcreatedate")),
                                  m_document->GetString(QStringLiteral("FCLIENTNAME")),
                                  m_document->GetString(QStringLiteral("fstatename"))));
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
    m_grid->OnAfterDataLoad = [this](TVTGrid*) { aOKUpdate(); };
    AlignChild(m_grid, TAlign::alClient, {2, 2, 2, 2});
    m_grid->SetDelayOpen(false);
    m_grid->LoadData(-1);
}

void TfFormDocumentSetState::aOKUpdate()
{
    aOK->setEnabled(m_grid && m_grid->DataLoaded() && !m_grid->DataThread() && m_grid->FocusedRow());
}

bool TfFormDocumentSetState::ApplyState()
{
    if (!m_document || !m_grid || !m_grid->FocusedRow())
        return false;
    TVTGridDataClass* row = m_grid->FocusedRow();
    const QString state = row->GetAsString(row->FieldIndexByName(QStringLiteral("FNAME")));
    // The reason of a refused send is told by the document's log; it goes into the message.
    QStringList reasons;
    const TDocumentLogEvent previous = m_document->OnLog;
    m_document->OnLog = [&reasons, previous](TDocumentDataClass* sender, int code, const QString& text) {
        reasons << text;
        if (previous)
            previous(sender, code, text);
    };
    int result = 0;
    try {
        result = m_document->SetDocumentStatus(Connection(), state, EditComments->toPlainText(), EditFileName->Text(),
                                               true);
    } catch (...) {
        m_document->OnLog = previous;
        throw;
    }
    m_document->OnLog = previous;
    if (result < 1) {
        QString message = QStringLiteral("Ошибка смены статуса!");
        if (!reasons.isEmpty())
            message += QStringLiteral("<br>") + reasons.join(QStringLiteral("<br>")).toHtmlEscaped();
        HtmlMsgError(message);
        return false;
    }
    Applied = true;
    return true;
}

bool ShowDocumentSetState(TNativeConnection* connection, TDocumentDataClass* document)
{
    TfFormDocumentSetState dialog(connection);
    dialog.SetDocument(document);
    dialog.ShowDialog();
    return dialog.Applied;
}

} // namespace kv
