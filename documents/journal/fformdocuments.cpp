/*
 * Drives the journal of one document type, from opening its window to creating, editing, deleting
 * and exporting documents. InitForm fixes the type, the name of its access right and the columns
 * to read, and starts the journal last. Loading takes two steps: BuildListSQL composes the
 * statement and leaves its parts behind a mutex, and CreateListQuery later makes the query from
 * those parts. Record actions check the state of the grid and the user's right before they touch
 * data, and the document card is reached through module hooks that may be unset.
 */
#include "documents/journal/fformdocuments.h"

#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "app/data/uvtgridviewport.h"
#include "app/modulehooks.h"
#include "app/tableroutines.h"
#include "controls/udialoghtml.h"
#include "documents/data/dateperiod.h"
#include "documents/data/documentdataclass.h"
#include "documents/data/documentfieldlist.h"
#include "grid/uvtgrid.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

namespace kv {

// Hands the base form the texts, table names and behaviour flags of this journal. The document
// type is still 0 after construction, so InitForm has to follow before the form is put to use.
TfFormDocuments::TfFormDocuments(TChildDoc* doc, TNativeConnection* connection)
    : TfBaseJournalForm(doc, connection,
                        {.objectName = "fFormDocuments",
                         .caption = QStringLiteral("Журнал документов"),
                         .record = "Document",
                         .addText = QStringLiteral("Новый документ"),
                         .markText = QStringLiteral("Пометить документ"),
                         .markAllText = QStringLiteral("Пометить все документы"),
                         .unmarkAllText = QStringLiteral("Снять пометку со всех документов"),
                         .markTable = QStringLiteral("tbookmarkorders"),
                         .markKey = QStringLiteral("fidorders"),
                         .boldField = QStringLiteral("FHIGHLIGHT"),
                         .printVariable = QStringLiteral("IDOrder"),
                         .recordTable = QStringLiteral("TADM_ORDER"),
                         .period = true,
                         .marksFollowFocus = true,
                         .readyWhileUnloaded = true,
                         .refreshKeepsFilters = false})
{
    connect(aAddDocument, &QAction::triggered, this, &TfFormDocuments::aAddDocumentExecute);
    connect(aEditDocument, &QAction::triggered, this, &TfFormDocuments::aEditDocumentExecute);
    connect(aDelDocument, &QAction::triggered, this, &TfFormDocuments::aDelDocumentExecute);
    aExportCSV = AddAction("aExportCSV", QStringLiteral("Экспорт таблицы"), &TfFormDocuments::aExportCSVExecute,
                           ToolbarIcon(5));
    ExportDialog = [this](const QString& start) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить таблицу"), start,
                                            QStringLiteral("Текстковый файл с разделителем ; (*.csv)"));
    };
}

TfFormDocuments::~TfFormDocuments() = default;

void TfFormDocuments::InitForm(int docTypeId)
{
    m_docType = docTypeId;
    m_rightName = QStringLiteral("register_doctype_") + QString::number(docTypeId);
    // A modal journal keeps its settings apart from the ordinary one: for type 5 the names are
    // documentslistselect5 and documentslist5. The modal mode must therefore be set before
    // InitForm is called.
    const QString settings = (ModalMode() ? QStringLiteral("documentslistselect") : QStringLiteral("documentslist"))
                             + QString::number(docTypeId);
    SetSettingsName(settings);
    // The grid is given a callback and not a finished query, so a query is made when one is asked
    // for. With release() the ownership passes to whoever receives the pointer.
    CreateJournalGrid(
        settings, docTypeId, [this](TNativeQuery*& query) { query = CreateListQuery().release(); }, {aExportCSV}, {});
    // The list reads only the columns its view shows (and those the window itself uses), and
    // the grid puts them in date order: the database would sort the whole wide record.
    m_listFields.clear();
    const int viewIndex = VTGridViewports().IndexOfID(GetDocTypeViewport(Connection(), docTypeId));
    if (viewIndex >= 0 && VTGridViewports().GetItem(viewIndex)->Count() > 0)
        m_listFields = VTGridViewports().GetItem(viewIndex)->GetFieldNames()
                       + QStringList{QStringLiteral("FID"), QStringLiteral("FHIGHLIGHT"), QStringLiteral("CHECK_STATE"),
                                     QStringLiteral("FDOCNAME"), QStringLiteral("FNUMBER"),
                                     QStringLiteral("FCREATEDATE")};
    // FID settles the order of documents that share a creation date.
    Grid()->SetLoadOrder({QStringLiteral("FCREATEDATE"), QStringLiteral("FID")});
    // Last, because the list is built from the type and the field names set above.
    StartJournal();
}

// Prepares the list for the current period and returns its full text. It leaves m_baseSQL for
// RowSQL and the parts for CreateListQuery, so it has to run before either of them is useful. The
// number of parts is half the thread count held between 1 and 2: 8 threads give 2, while 3 give 1
// and a single thread gives 0, raised to 1.
QString TfFormDocuments::BuildListSQL()
{
    const QString condition = DatePeriod()->GetSQLCondition(QStringLiteral("O.FCREATEDATE"));
    // Kept without a condition, so that RowSQL can append a where clause of its own.
    m_baseSQL = BuildDocumentListSQL(Connection(), m_listFields, m_docType);
    TDocumentListParts parts = BuildDocumentListParts(Connection(), m_listFields, m_docType);
    // A long period is read in two parts at once where the processor has threads to spare:
    // more parts cost more processor time than they save waiting.
    parts.split = std::clamp(QThread::idealThreadCount() / 2, 1, 2);
    // fromString yields an invalid QDate for an empty text, so a bound without a date reaches the
    // parts as an invalid date.
    parts.first = QDate::fromString(DatePeriod()->GetBeginDateText(), QStringLiteral("dd.MM.yyyy"));
    parts.last = QDate::fromString(DatePeriod()->GetEndDateText(), QStringLiteral("dd.MM.yyyy"));
    // Yields the earliest creation date among the documents of this type, with undated ones left
    // out.
    parts.firstDateSql = QStringLiteral("select first 1 O.FCREATEDATE from TADM_ORDER O where O.FIDADM_DOCTYPE=%1 "
                                        "and O.FCREATEDATE is not null order by O.FIDADM_DOCTYPE, O.FCREATEDATE")
                             .arg(m_docType);
    QString sql = parts.sql + QStringLiteral(" where (O.FIDADM_DOCTYPE=") + QString::number(m_docType) + QLatin1Char(')');
    {
        // The parts are built before the lock is taken and only moved under it, so a thread that
        // waits to read them waits for the move alone.
        QMutexLocker lock(&m_listPartsLock);
        m_listParts = std::move(parts);
    }
    if (!condition.isEmpty())
        sql += QStringLiteral(" and ") + condition;
    return sql; // ordered by the grid: FCREATEDATE, FID
}

// The lock is held until the query is constructed, so the query takes its parts from one
// BuildListSQL call and not from a mixture of two.
std::unique_ptr<TNativeQuery> TfFormDocuments::CreateListQuery()
{
    QMutexLocker lock(&m_listPartsLock);
    return std::make_unique<TDocumentListQuery>(Connection()->Params(), m_listParts);
}

// Selects one document with the same columns and joins as the list: for id 12 the text ends in
// "where (O.fid=12)". The period is left out, so it is no obstacle to reading the row.
QString TfFormDocuments::RowSQL(int id) const
{
    return m_baseSQL + QStringLiteral(" where (O.fid=") + QString::number(id) + QLatin1Char(')');
}

QString TfFormDocuments::ChoiceText() const
{
    // Both values go into one arg call, so a document number that happens to contain a marker such
    // as %2 is not substituted again.
    return QString::fromUtf16(sDocumentNumberDate).arg(RowText(QStringLiteral("FNUMBER")),
                                                       RowText(QStringLiteral("FCREATEDATE")));
}

void TfFormDocuments::UpdateOwnActions(bool ready, bool focused, bool)
{
    // The card opens through the module that registers it.
    aEditDocument->setEnabled(focused && bool(ModuleHooks().ShowDocumentEdit));
    // The handler repeats this test, as it is public and can be called without going through the
    // action.
    aExportCSV->setEnabled(ready && Grid()->RowCount() > 0);
}

// The record is created in the database first, since both the new row and the card need its ID. A
// value of 0 or less means that no document was made and ends the action. Without a registered
// card the new row is simply left in the list.
void TfFormDocuments::aAddDocumentExecute()
{
    if (!Ready() || !AppUser().HasRight(m_rightName, rmInsert, true))
        return;
    TDocumentDataClass document;
    document.CreateDocument(Connection(), m_docType, false);
    if (document.ID <= 0)
        return;
    ShowNewRecord(document.ID);
    if (ModuleHooks().ShowDocumentEdit)
        ModuleHooks().ShowDocumentEdit(Connection(), Grid(), document.ID);
}

// The view right is enough to open the card here.
void TfFormDocuments::aEditDocumentExecute()
{
    if (!HasFocusedRow() || !ModuleHooks().ShowDocumentEdit || !AppUser().HasRight(m_rightName, rmView, true))
        return;
    ModuleHooks().ShowDocumentEdit(Connection(), Grid(), Grid()->FocusedRow()->ID);
}

// Marks take precedence over the focus: with at least one marked document of the type, the focused
// one is not deleted on its own, even if the question about the marked ones is declined. A focused
// row is required in either case.
void TfFormDocuments::aDelDocumentExecute()
{
    if (!HasFocusedRow() || !AppUser().HasRight(m_rightName, rmDelete, true))
        return;
    const int marked = CountMarkedDocuments(Connection(), m_docType);
    if (marked >= 1) {
        if (ConfirmDeleteMarked(QStringLiteral("помеченные документы"), marked)) {
            DeleteMarkedDocuments(Connection(), m_docType);
            aRefreshExecute();
        }
        return;
    }
    // The id and the texts are read before the question is asked, so the document deleted is the
    // one named in it, even if the focus moves meanwhile.
    const int id = Grid()->FocusedRow()->ID;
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
    // Reached when no document is marked, the card of this one is not reported open and the user
    // has agreed.
    DeleteRecord(QStringLiteral("tadm_order"), id);
}

void TfFormDocuments::aExportCSVExecute()
{
    if (!Ready() || Grid()->RowCount() == 0)
        return;
    const QString key = QStringLiteral("windows/") + SettingsName() + QStringLiteral("/ExportDialog/FileName");
    // Offers the path of the previous export, or the list's name with .csv when none is stored
    // yet.
    const QString start = ConfigReadString(key, ListName() + QStringLiteral(".csv"));
    // An unset ExportDialog gives an empty path, which ends the export just like a cancelled
    // dialog.
    const QString path = ExportDialog ? ExportDialog(start) : QString();
    if (path.isEmpty())
        return;
    // Stored before the file is written, so after a failed export the same path is offered again.
    ConfigWriteString(key, path);
    try {
        Grid()->SaveToTextFile(path);
    } catch (const std::exception& e) {
        HtmlMsgError(QString::fromUtf8(e.what()));
        return;
    }
    // Splits the path for the message: /home/u/list.csv gives list.csv and the folder /home/u.
    const QFileInfo file(path);
    HtmlMsgInformation(PlainInMessage(QStringLiteral("Файл \"%1\" сохранен по пути: \"%2\"").arg(file.fileName(), file.absolutePath())));
}

// A journal already open for the type is returned as it is, without a second InitForm. Otherwise
// the child document is made first, because the form is built on it.
TfFormDocuments* ShowDocuments(TNativeConnection* connection, int docTypeId)
{
    if (auto* open = FindChildForm<TfFormDocuments>(docTypeId, true, false))
        return open;
    TChildDoc* doc = NewChildDoc(docTypeId);
    auto* form = new TfFormDocuments(doc, connection);
    form->InitForm(docTypeId);
    return form;
}

// Returns null without the view right, so callers must check the result. The modes and the choice
// handler are set before InitForm, which picks the settings name by the modal mode and starts the
// journal.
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
