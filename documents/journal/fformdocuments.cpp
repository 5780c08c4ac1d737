#include "documents/journal/fformdocuments.h"

#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "app/data/uvtgridviewport.h"
#include "app/modulehooks.h"
#include "app/routines.h"
#include "app/rowmarks.h"
#include "app/tableroutines.h"
#include "controls/alignlayout.h"
#include "controls/htmldrawing.h"
#include "controls/udialoghtml.h"
#include "documents/data/dateperiod.h"
#include "documents/data/documentdataclass.h"
#include "documents/data/documentfieldlist.h"
#include "grid/gridroutines.h"
#include "grid/uvtgrid.h"
#include "grid/uvtgridfilterpanel.h"
#include "grid/vtgriddatathread.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QThread>

#include <algorithm>

namespace kv {

// The journal's grid as the row-mark routines see it. While they walk the rows, the grid's
// own check event (which writes one mark) stays quiet.
class TDocumentMarkGrid : public IRowMarkGrid {
public:
    explicit TDocumentMarkGrid(TVTGrid* grid) : m_grid(grid) {}
    bool Bulk() const { return m_bulk; }

    bool MarkCheckSupport() const override { return m_grid->CheckSupport(); }
    int MarkRowCount() const override { return m_grid->RowCount(); }
    int MarkFocusedRow() const override
    {
        return m_grid->FocusedRow() ? m_grid->NodeIndexOf(m_grid->FocusedRow()) : -1;
    }
    int MarkRowID(int row) const override { return m_grid->RowAt(row)->ID; }
    TMarkState MarkRowState(int row) const override
    {
        switch (m_grid->GetCheckState(m_grid->RowAt(row))) {
        case Qt::Checked: return msChecked;
        case Qt::Unchecked: return msUnchecked;
        default: return msOther;
        }
    }
    void MarkSetRowChecked(int row, bool checked) override
    {
        m_grid->SetCheckState(m_grid->RowAt(row), checked ? Qt::Checked : Qt::Unchecked);
    }
    void MarkBeginBulk() override
    {
        m_bulk = true;
        m_grid->setUpdatesEnabled(false);
    }
    void MarkEndBulk() override
    {
        m_grid->setUpdatesEnabled(true);
        m_grid->viewport()->update();
        m_bulk = false;
    }
    void MarkFocusRow(int row) override { m_grid->FocusRow(m_grid->RowAt(row), false); }

private:
    TVTGrid* m_grid;
    bool m_bulk = false;
};

namespace {

const QString kMarkInsert = QStringLiteral(
    "update or insert into TBOOKMARKORDERS (FIDORDERS,fchecked,fidmember) values (:a,1,:b) matching (FIDORDERS,fidmember)");
const QString kMarkDelete = QStringLiteral("delete from TBOOKMARKORDERS where (FIDORDERS=:a and fidmember=:b)");

} // namespace

TfFormDocuments::TfFormDocuments(TChildDoc* doc, TNativeConnection* connection) : TfBaseChildForm(doc, connection)
{
    setObjectName(QStringLiteral("fFormDocuments"));
    setWindowTitle(QStringLiteral("Журнал документов"));
    PCONTAINER = new QWidget(this);
    PCONTAINER->setObjectName(QStringLiteral("PCONTAINER"));
    TOOLBARPANEL = new QWidget(PCONTAINER);
    TOOLBARPANEL->setObjectName(QStringLiteral("TOOLBARPANEL"));
    TOOLBARPANEL->setFixedHeight(28);
    AlignChild(TOOLBARPANEL, TAlign::alTop, {2, 2, 2, 0});

    auto action = [this](const char* name, const QString& text, void (TfFormDocuments::*slot)(), const QIcon& icon) {
        auto* a = new QAction(icon, text, this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    // The same pictures as the client journal's commands.
    aAddDocument = action("aAddDocument", QStringLiteral("Новый документ"), &TfFormDocuments::aAddDocumentExecute,
                          ImageListIcon(GridImages().Icons16, 6));
    aDelDocument =
        action("aDelDocument", QStringLiteral("Удалить"), &TfFormDocuments::aDelDocumentExecute, ToolbarIcon(26));
    aEditDocument = action("aEditDocument", QStringLiteral("Изменить"), &TfFormDocuments::aEditDocumentExecute,
                           ToolbarIcon(29));
    aDatePeriod = action("aDatePeriod", QStringLiteral("Период"), &TfFormDocuments::aDatePeriodExecute,
                         ImageListIcon(GridImages().Icons16, 11));
    aSelectDocument = action("aSelectDocument", QStringLiteral("Выбрать"), &TfFormDocuments::aSelectDocumentExecute,
                             ToolbarIcon(28));
    aPrint = action("aPrint", QStringLiteral("Печать"), &TfFormDocuments::aPrintExecute, ToolbarIcon(41));
    aRefresh = action("aRefresh", QString(), &TfFormDocuments::aRefreshExecute, ToolbarIcon(46));
    aRefresh->setToolTip(QStringLiteral("Обновить список"));
    aSelectAll = action("aSelectAll", QStringLiteral("Пометить все документы"), &TfFormDocuments::aSelectAllExecute,
                        QIcon());
    aSelect = action("aSelect", QStringLiteral("Пометить документ"), &TfFormDocuments::aSelectExecute, QIcon());
    aUnSelectAll = action("aUnSelectAll", QStringLiteral("Снять пометку со всех документов"),
                          &TfFormDocuments::aUnSelectAllExecute, QIcon());
    aExportCSV = action("aExportCSV", QStringLiteral("Экспорт таблицы"), &TfFormDocuments::aExportCSVExecute,
                        ToolbarIcon(5));

    ExportDialog = [this](const QString& start) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить таблицу"), start,
                                            QStringLiteral("Текстковый файл с разделителем ; (*.csv)"));
    };
    if (doc) {
        // The window goes with its document, before the docked panel (made its child after
        // this), so the grid and the filter bar outlive nothing that refers to them.
        setParent(doc);
        hide();
        doc->installEventFilter(this);
    }
    SetDockedPanel(PCONTAINER);
    if (!doc)
        AlignChild(PCONTAINER, TAlign::alClient);
}

TfFormDocuments::~TfFormDocuments()
{
    // The grid's events refer to this window: the grid goes first.
    m_filter.reset();
    m_marks.reset();
    delete m_grid.data();
}

bool TfFormDocuments::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && watched == ChildDoc())
        FormClose();
    return TfBaseChildForm::eventFilter(watched, event);
}

void TfFormDocuments::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_grid)
        SaveGridLayout(m_grid, GetDocTypeViewport(Connection(), m_docType));
    SavePosition();
}

void TfFormDocuments::InitForm(int docTypeId)
{
    m_docType = docTypeId;
    GetDocTypeInfo(Connection(), docTypeId, m_docName, m_listName, m_reportTypesList, m_reportTypesDoc);
    m_rightName = QStringLiteral("register_doctype_") + QString::number(docTypeId);
    const QString settings = (ModalMode() ? QStringLiteral("documentslistselect") : QStringLiteral("documentslist"))
                             + QString::number(docTypeId);
    SetSettingsName(settings);
    RestorePosition();

    m_grid = CreateVTGrid(
        settings, PCONTAINER,
        [this](TNativeQuery*& query) { query = CreateListQuery().release(); },
        [this](TVTGrid*, QString& sql) { sql = BuildListSQL(); }, [this](TVTGrid*, TVTGridDataClass*, int) { UpdateActions(); },
        [this](TVTGrid*) { aEditDocument->trigger(); },
        [this](TVTGrid*, TVTGridDataClass* row) {
            if (m_marks->Bulk())
                return;
            SaveRowMarkForMember(Connection(), *m_marks, m_grid->NodeIndexOf(row), QStringLiteral("tbookmarkorders"),
                                 QStringLiteral("fidorders"));
        },
        nullptr, nullptr, nullptr, false, false);
    m_marks = std::make_unique<TDocumentMarkGrid>(m_grid);
    m_grid->SetSortSupport(true);
    m_grid->SetFilterSupport(true);
    // The grid's context menu; the filter bar adds its own items after these.
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto separator = [this] {
        auto* a = new QAction(m_grid);
        a->setSeparator(true);
        return a;
    };
    m_grid->addActions({aAddDocument, aEditDocument, aDelDocument, separator(), aPrint, aExportCSV, separator(),
                        aSelect, aSelectAll, aUnSelectAll});
    m_grid->OnRefreshNativeQuery = [this](TNativeQuery*& query, int id) {
        auto q = CreateNativeQuery(Connection());
        q->SetSQL(m_baseSQL + QStringLiteral(" where (O.fid=") + QString::number(id) + QLatin1Char(')'));
        query = q.release();
    };
    m_grid->OnPainTextData = [this](TVTGrid*, std::uint32_t, TVTGridDataClass* row, int, QPainter* painter) {
        if (m_highlightField == -1)
            m_highlightField = m_grid->FieldIndexByName(QStringLiteral("FHIGHLIGHT"));
        if (m_highlightField >= 0 && row->GetAsInteger(m_highlightField) == 1) {
            QFont font = painter->font();
            font.setBold(true);
            painter->setFont(font);
        }
    };
    m_grid->OnAfterDataLoad = [this](TVTGrid*) {
        m_highlightField = -1;
        UpdateActions();
    };
    // The marking actions follow the grid's input focus.
    connect(qApp, &QApplication::focusChanged, this, [this] { UpdateActions(); });
    const int view = GetDocTypeViewport(Connection(), docTypeId);
    m_grid->LoadLayout(view);
    AlignChild(m_grid, TAlign::alClient);
    // The list reads only the columns its view shows (and those the window itself uses), and
    // the grid puts them in date order: the database would sort the whole wide record.
    m_listFields.clear();
    const int viewIndex = VTGridViewports().IndexOfID(view);
    if (viewIndex >= 0 && VTGridViewports().GetItem(viewIndex)->Count() > 0)
        m_listFields = VTGridViewports().GetItem(viewIndex)->GetFieldNames()
                       + QStringList{QStringLiteral("FID"), QStringLiteral("FHIGHLIGHT"), QStringLiteral("CHECK_STATE"),
                                     QStringLiteral("FDOCNAME"), QStringLiteral("FNUMBER"),
                                     QStringLiteral("FCREATEDATE")};
    m_grid->SetLoadOrder({QStringLiteral("FCREATEDATE"), QStringLiteral("FID")});

    m_filter = std::make_unique<TVTGridTopFilter>(m_grid, GridImages().Toolbar16);
    m_period = std::make_unique<TDatePeriod>(settings);

    SetToolbar();
    UpdateCaption();
    // The journal the user asked for is the tab shown, whichever tab was active before.
    ShowInTab();
    m_grid->LoadData(-1);
    SetControlsReady(true);
    UpdateActions();
}

QString TfFormDocuments::BuildListSQL()
{
    const QString condition = m_period->GetSQLCondition(QStringLiteral("O.FCREATEDATE"));
    m_baseSQL = BuildDocumentListSQL(Connection(), m_listFields, m_docType);
    TDocumentListParts parts = BuildDocumentListParts(Connection(), m_listFields, m_docType);
    // A long period is read in two parts at once where the processor has threads to spare:
    // more parts cost more processor time than they save waiting.
    parts.split = std::clamp(QThread::idealThreadCount() / 2, 1, 2);
    parts.first = QDate::fromString(m_period->GetBeginDateText(), QStringLiteral("dd.MM.yyyy"));
    parts.last = QDate::fromString(m_period->GetEndDateText(), QStringLiteral("dd.MM.yyyy"));
    parts.firstDateSql = QStringLiteral("select first 1 O.FCREATEDATE from TADM_ORDER O where O.FIDADM_DOCTYPE=%1 "
                                        "and O.FCREATEDATE is not null order by O.FIDADM_DOCTYPE, O.FCREATEDATE")
                             .arg(m_docType);
    QString sql = parts.sql + QStringLiteral(" where (O.FIDADM_DOCTYPE=") + QString::number(m_docType) + QLatin1Char(')');
    {
        QMutexLocker lock(&m_listPartsLock);
        m_listParts = std::move(parts);
    }
    if (!condition.isEmpty())
        sql += QStringLiteral(" and ") + condition;
    return sql; // ordered by the grid: FCREATEDATE, FID
}

std::unique_ptr<TNativeQuery> TfFormDocuments::CreateListQuery()
{
    QMutexLocker lock(&m_listPartsLock);
    return std::make_unique<TDocumentListQuery>(Connection()->Params(), m_listParts);
}

void TfFormDocuments::SetToolbar()
{
    TfBaseChildForm::SetToolbar(TOOLBARPANEL);
    if (ModalMode()) {
        AddToolbarButton(aSelectDocument, 100, true);
        AddToolbarSeparator();
    }
    AddToolbarButton(aDatePeriod, 100, true);
    AddToolbarSeparator();
    AddToolbarButton(aRefresh, 0, false);
    AddToolbarSeparator();
    for (QAction* a : {aAddDocument, aEditDocument, aDelDocument})
        AddToolbarButton(a, 100, true);
    AddToolbarSeparator();
    AddToolbarButton(aPrint, 100, true);
}

void TfFormDocuments::ReceiveEvent(QObject* sender, const QString& eventName, QObject* payload)
{
    if (eventName == QStringLiteral("DocumentChange") + QString::number(m_docType)) {
        if (auto* event = qobject_cast<TBroadcastEventObject*>(payload))
            if (TVTGridDataClass* row = m_grid->FindRowByID(event->ID))
                m_grid->RefreshRow(row);
    } else if (eventName == QStringLiteral("DocumentListChange") + QString::number(m_docType)) {
        aRefreshExecute();
    }
    TfBaseChildForm::ReceiveEvent(sender, eventName, payload);
}

void TfFormDocuments::UpdateCaption()
{
    setWindowTitle(m_listName + QLatin1Char(' ') + m_period->GetCaption());
}

bool TfFormDocuments::Ready() const
{
    return m_grid && !m_grid->DataThread();
}

bool TfFormDocuments::HasFocusedRow() const
{
    return Ready() && m_grid->RowCount() > 0 && m_grid->FocusedRow();
}

void TfFormDocuments::UpdateActions()
{
    if (!m_grid)
        return;
    const bool ready = Ready();
    const bool focused = HasFocusedRow();
    aAddDocument->setEnabled(ready);
    aEditDocument->setEnabled(focused && bool(ModuleHooks().ShowDocumentEdit));
    aDelDocument->setEnabled(focused);
    aPrint->setEnabled(focused && bool(ModuleHooks().PrintRecordReport));
    aExportCSV->setEnabled(ready && m_grid->RowCount() > 0);
    aSelectDocument->setEnabled(focused && ModalMode());
    const bool marks = m_grid->CheckSupport() && focused && m_grid->hasFocus();
    for (QAction* a : {aSelect, aSelectAll, aUnSelectAll})
        a->setEnabled(marks);
}

QString TfFormDocuments::RowText(const QString& field) const
{
    const int index = m_grid->FieldIndexByName(field);
    TVTGridDataClass* row = m_grid->FocusedRow();
    if (index < 0 || !row)
        return QString();
    if (row->ValueKind(index) == ftDateTime)
        return row->GetAsString(index).isEmpty() ? QString() : DateToStrDotted(row->GetAsFloat(index));
    return row->GetAsString(index);
}

void TfFormDocuments::Reload(int focusId)
{
    m_grid->Clear();
    if (m_filter->HasActiveFilter())
        m_filter->ClearFilter();
    m_grid->LoadData(focusId);
    UpdateActions();
}

void TfFormDocuments::aRefreshExecute()
{
    Reload(m_grid->FocusedRow() ? m_grid->FocusedRow()->ID : -1);
}

void TfFormDocuments::aAddDocumentExecute()
{
    if (!Ready() || !AppUser().HasRight(m_rightName, rmInsert, true))
        return;
    TDocumentDataClass document;
    document.CreateDocument(Connection(), m_docType, false);
    if (document.ID <= 0)
        return;
    TVTGridDataClass* row = m_grid->AppendRow(document.ID);
    m_grid->RefreshRow(row);
    m_grid->FocusRow(row, false);
    UpdateActions();
    if (ModuleHooks().ShowDocumentEdit)
        ModuleHooks().ShowDocumentEdit(Connection(), m_grid, document.ID);
}

void TfFormDocuments::aEditDocumentExecute()
{
    if (!HasFocusedRow() || !ModuleHooks().ShowDocumentEdit || !AppUser().HasRight(m_rightName, rmView, true))
        return;
    ModuleHooks().ShowDocumentEdit(Connection(), m_grid, m_grid->FocusedRow()->ID);
}

void TfFormDocuments::aDelDocumentExecute()
{
    if (!HasFocusedRow() || !AppUser().HasRight(m_rightName, rmDelete, true))
        return;
    const int marked = CountMarkedDocuments(Connection(), m_docType);
    if (marked >= 1) {
        if (HtmlMsgQuestion(QStringLiteral("Вы действительно хотите <b>удалить</b> помеченные документы в "
                                           "<font color=\"#7D0F0F\">количестве %1</font> записей ?")
                                .arg(marked))
            == TfDialogHtml::ResultYes) {
            DeleteMarkedDocuments(Connection(), m_docType);
            aRefreshExecute();
        }
        return;
    }
    const int id = m_grid->FocusedRow()->ID;
    const QString docName = RowText(QStringLiteral("FDOCNAME"));
    const QString number = RowText(QStringLiteral("FNUMBER"));
    const QString date = RowText(QStringLiteral("FCREATEDATE"));
    if (ModuleHooks().IsDocumentEditOpen && ModuleHooks().IsDocumentEditOpen(id)) {
        HtmlMsgError(QStringLiteral("Ошибка удаления открытого на изменение документа: %1 № %2 от %3.")
                         .arg(docName, number, date));
        return;
    }
    if (HtmlMsgQuestion(QStringLiteral("Вы действительно хотите <b>удалить</b> документ: %1 № %2 от %3?")
                            .arg(docName, number, date))
        != TfDialogHtml::ResultYes)
        return;
    auto q = CreateNativeQuery(Connection());
    q->SetSQL(QStringLiteral("DELETE FROM tadm_order WHERE (FID = :FID)"));
    q->SetParamIntegerByName(QStringLiteral("FID"), id);
    q->ExecSQL();
    if (m_grid->FocusedRow() && m_grid->FocusedRow()->ID == id)
        m_grid->DeleteFocusedRow();
    UpdateActions();
}

void TfFormDocuments::aPrintExecute()
{
    if (!HasFocusedRow() || !ModuleHooks().PrintRecordReport)
        return;
    ModuleHooks().PrintRecordReport(Connection(), QStringLiteral("IDOrder"), m_reportTypesDoc, m_reportTypesList,
                                    m_grid->FocusedRow()->ID);
}

void TfFormDocuments::MarkRows(bool mark, bool allRows)
{
    if (!Ready() || m_grid->RowCount() == 0 || (!allRows && !m_grid->FocusedRow()))
        return;
    SaveProductBookmarks(Connection(), *m_marks, mark, allRows, false, kMarkInsert, kMarkDelete);
}

void TfFormDocuments::aSelectAllExecute()
{
    MarkRows(true, true);
}

void TfFormDocuments::aUnSelectAllExecute()
{
    MarkRows(false, true);
}

void TfFormDocuments::aSelectExecute()
{
    if (!m_grid->FocusedRow())
        return;
    MarkRows(m_grid->GetCheckState(m_grid->FocusedRow()) != Qt::Checked, false);
}

void TfFormDocuments::aExportCSVExecute()
{
    if (!Ready() || m_grid->RowCount() == 0)
        return;
    const QString key = QStringLiteral("windows/") + SettingsName() + QStringLiteral("/ExportDialog/FileName");
    const QString start = ConfigReadString(key, m_listName + QStringLiteral(".csv"));
    const QString path = ExportDialog ? ExportDialog(start) : QString();
    if (path.isEmpty())
        return;
    ConfigWriteString(key, path);
    try {
        m_grid->SaveToTextFile(path);
    } catch (const std::exception& e) {
        HtmlMsgError(QString::fromUtf8(e.what()));
        return;
    }
    const QFileInfo file(path);
    HtmlMsgInformation(QStringLiteral("Файл \"%1\" сохранен по пути: \"%2\"").arg(file.fileName(), file.absolutePath()));
}

void TfFormDocuments::aSelectDocumentExecute()
{
    if (!HasFocusedRow() || !ModalMode())
        return;
    SelectAndClose(m_grid->FocusedRow()->ID, QString::fromUtf16(sDocumentNumberDate)
                                                 .arg(RowText(QStringLiteral("FNUMBER")),
                                                      RowText(QStringLiteral("FCREATEDATE"))));
}

void TfFormDocuments::aDatePeriodExecute()
{
    if (!m_period->Execute())
        return;
    UpdateCaption();
    Reload(-1);
}

void TfFormDocuments::closeEvent(QCloseEvent* event)
{
    FormClose();
    TfBaseChildForm::closeEvent(event);
}

TfFormDocuments* ShowDocuments(TNativeConnection* connection, int docTypeId)
{
    if (auto* open = FindChildForm<TfFormDocuments>(docTypeId, true, false))
        return open;
    TChildDoc* doc = NewChildDoc(docTypeId);
    auto* form = new TfFormDocuments(doc, connection);
    form->InitForm(docTypeId);
    return form;
}

TfFormDocuments* SelectDocument(TNativeConnection* connection, int docTypeId, TSelectEvent onSelect)
{
    if (!AppUser().HasRight(QStringLiteral("register_doctype_") + QString::number(docTypeId), rmView, true))
        return nullptr;
    TChildDoc* doc = NewChildDoc(docTypeId);
    auto* form = new TfFormDocuments(doc, connection);
    form->SetModalMode(true);
    form->SetSelectMode(true);
    form->SetOnSelect(std::move(onSelect));
    form->InitForm(docTypeId);
    return form;
}

} // namespace kv
