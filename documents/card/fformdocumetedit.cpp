/*
 * Shows one document in a tab with its header, lines, totals and state history, and saves, prints,
 * copies it or gives it a new state. ShowDocumentEdit reuses an open card or checks that the row
 * exists, then creates the card and calls LoadDocument, which has to run before the card is
 * usable. The header and lines frames work on the card's single document object, whose OnChange
 * refreshes caption, totals and actions. Printing, copying and changing state first go through
 * SaveDocument and stop if it fails. Writes announced from elsewhere arrive in RereadStored, which
 * merges stored values into the open card.
 */
#include "documents/card/fformdocumetedit.h"

#include "controls/sitecallbar.h"

#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "app/modulehooks.h"
#include "app/shownnumbers.h"
#include "controls/alignlayout.h"
#include "controls/attabs.h"
#include "controls/shownrecordbar.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/utabbedpanel.h"
#include "documents/card/fformdocumentsetstate.h"
#include "documents/card/fframedocumentheader.h"
#include "documents/card/fframedocumentproducts.h"
#include "documents/data/documentdataclass.h"
#include "grid/gridroutines.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTextBrowser>

#include <cmath>

namespace kv {

namespace {

// The history view shows comments as they were written; they may hold markup, but it never
// follows a link nor reads a file or other resource they name.
class THistoryView : public QTextBrowser {
public:
    explicit THistoryView(QWidget* parent) : QTextBrowser(parent)
    {
        // Turns off following links inside the view; the next call does the same for handing them
        // to an external program.
        setOpenLinks(false);
        setOpenExternalLinks(false);
    }
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

} // namespace

// Builds the empty card only: no document is known yet, so the toolbar buttons, rights and
// contents wait for LoadDocument.
TfFormDocumetEdit::TfFormDocumetEdit(TChildDoc* doc, TNativeConnection* connection)
    : TfEditorFrame(doc, connection, true)
{
    setObjectName(QStringLiteral("fFormDocumetEdit"));
    setWindowTitle(QStringLiteral("Документ"));
    aCloneDocument = AddAction("aCloneDocument", QStringLiteral("Копировать"), ToolbarIcon(44));
    aPrint = AddAction("aPrint", QStringLiteral("Печать"), ToolbarIcon(41), &TfFormDocumetEdit::aPrintExecute);
    aNewState = AddAction("aNewState", QStringLiteral("Новый статус"), ImageListIcon(GridImages().Icons16, 12),
                          &TfFormDocumetEdit::aNewStateExecute);
    CloneDocumentPopupMenu = new QMenu(this);
    CloneDocumentPopupMenu->setObjectName(QStringLiteral("CloneDocumentPopupMenu"));
    // The menu starts empty and is filled from the document types each time it is about to show.
    connect(CloneDocumentPopupMenu, &QMenu::aboutToShow, this, &TfFormDocumetEdit::CloneDocumentPopupMenuPopup);
    connect(aCloneDocument, &QAction::triggered, this, [this] {
        // The button is created in LoadDocument; until then the menu opens below the card itself.
        QWidget* anchor = m_cloneButton ? static_cast<QWidget*>(m_cloneButton) : this;
        CloneDocumentPopupMenu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
    });

    TOOLBARPANEL = AddToolbarPanel("TOOLBARPANEL", TAlign::alTop, {2, 2, 2, 0});
    m_shownBar = new TShownRecordBar(PCONTAINER);

    PFOOTER = new QWidget(PCONTAINER);
    PFOOTER->setObjectName(QStringLiteral("PFOOTER"));
    PFOOTER->setFixedHeight(30);
    AlignChild(PFOOTER, TAlign::alBottom, {4, 0, 4, 4});
    auto* total = new QHBoxLayout(PFOOTER);
    total->setContentsMargins(0, 2, 0, 2);
    total->addStretch();
    // Makes one caption with a read-only, right-aligned field in the footer; the button of the
    // edit is hidden because the totals are not typed.
    auto field = [this, total](const QString& caption, const char* name) {
        total->addWidget(new QLabel(caption, PFOOTER));
        auto* edit = new TEditButtonEx(PFOOTER);
        edit->setObjectName(QLatin1String(name));
        edit->Button()->hide();
        edit->Edit()->setReadOnly(true);
        edit->Edit()->setAlignment(Qt::AlignRight);
        edit->setFixedWidth(130);
        total->addWidget(edit);
        return edit;
    };
    EditQTY = field(QStringLiteral("Кол-во:"), "EditQTY");
    EditTotal = field(QStringLiteral("Сумма:"), "EditTotal");

    PFRAMES = new QWidget(PCONTAINER);
    PFRAMES->setObjectName(QStringLiteral("PFRAMES"));
    AlignChild(PFRAMES, TAlign::alClient, {2, 0, 2, 0});
    m_header = new TfFrameDocumentHeader(PFRAMES, connection);
    AlignChild(m_header, TAlign::alTop);
    m_tabs = new TTabbedPanel(PFRAMES);
    m_tabs->setObjectName(QStringLiteral("PTABS"));
    m_tabs->SetImages(GridImages().Icons16);
    AlignChild(m_tabs, TAlign::alClient);
    PPRODUCTS = new QWidget(m_tabs);
    PPRODUCTS->setObjectName(QStringLiteral("PPRODUCTS"));
    PSTATUSLIST = new QWidget(m_tabs);
    PSTATUSLIST->setObjectName(QStringLiteral("PSTATUSLIST"));
    // The order of these two calls fixes the tab indexes: 0 for the lines, 1 for the history.
    // LoadDocument activates page 0 and ShowStateHistory writes its count into tab 1.
    AddPage(m_tabs, QStringLiteral("Позиции"), PPRODUCTS);
    AddPage(m_tabs, QStringLiteral("История"), PSTATUSLIST);
    m_lines = new TfFrameDocumentProducts(PPRODUCTS, connection);
    AlignChild(m_lines, TAlign::alClient);
    // An edit in the lines refreshes the footer, and one in the header refreshes the actions, so
    // the save button follows typing at once.
    m_lines->OnLinesChanged = [this] { ShowTotals(); };
    m_header->OnChanged = [this] { UpdateActions(); };
    m_history = new THistoryView(PSTATUSLIST);
    m_history->setObjectName(QStringLiteral("HistoryView"));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    m_history->document()->setDefaultFont(font);
    AlignChild(m_history, TAlign::alClient);

    DockInTab(PCONTAINER);
    UpdateActions();
}

TfFormDocumetEdit::~TfFormDocumetEdit()
{
    // The frames refer to the document: they go first.
    delete m_lines;
    delete m_header;
}

// Fills the card in a fixed order: document, rights, toolbar, frames, then totals and history.
// When the row cannot be loaded, the card stays up with empty values, the frames get no document,
// and editing, copying and printing are off.
void TfFormDocumetEdit::LoadDocument(int documentId, QWidget* openerGrid)
{
    m_openerGrid = openerGrid;
    m_document = std::make_unique<TDocumentDataClass>();
    m_loaded = m_document->Load(Connection(), documentId);
    // Attached after Load, so the handler does not run while the card is only half set up.
    m_document->OnChange = [this](TDocumentDataClass*) {
        UpdateCaption();
        ShowTotals();
        UpdateActions();
    };
    // The type number forms both the settings name and the right's name: type 3 gives
    // "formdocument3" and "register_doctype_3".
    m_typeId = m_document->GetInteger(QStringLiteral("FIDADM_DOCTYPE"));
    // Its header and its lines (their totals are the header's), written or refused anywhere.
    TShownRecords* shown = nullptr;
    // The listener is registered under this condition and used under the same one below, so shown
    // is never null where it is dereferenced.
    if (m_loaded)
        shown = ListenAsCard(this, QStringLiteral("TADM_ORDER"), documentId, [this](const std::vector<TRecordNews>& news) {
            RereadStored(news);
        });
    if (m_loaded) {
        shown->ShowTable(QStringLiteral("TADM_ORDERPRODUCTS"));
        shown->Show(DocValueTable(m_typeId), documentId); // its extra fields
    }
    SetSettingsName(QStringLiteral("formdocument") + QString::number(m_typeId));
    m_rightName = QStringLiteral("register_doctype_") + QString::number(m_typeId);
    // A document that did not load stays read-only: saving its empty header would overwrite the row.
    m_editable = m_loaded && AppUser().HasRight(m_rightName, rmModify, false);

    SetToolbar(TOOLBARPANEL);
    AddToolbarButton(aPrint, 100, true);
    AddToolbarSeparator();
    m_cloneButton = AddToolbarButton(aCloneDocument, 100, true);
    AddToolbarSeparator();
    AddToolbarButton(aNewState, 100, true);
    AddToolbarSeparator();
    AddToolbarButton(aOK, 100, true);
    AddToolbarButton(aCancel, 100, true);

    // Fills the type's names and report types; aPrintExecute passes m_reportTypesDoc on to the
    // print hook.
    GetDocTypeInfo(Connection(), m_typeId, m_docName, m_listName, m_reportTypesList, m_reportTypesDoc);
    m_header->SetConfigPrefix(SettingsName());
    m_header->SetEditable(m_editable);
    m_lines->SetEditable(m_editable);
    if (m_loaded) {
        m_header->ShowDocument(m_document.get());
        m_lines->ShowLines(m_document.get());
    }
    UpdateCaption();
    ShowTotals();
    ShowStateHistory();
    if (m_loaded && m_document->GetInteger(QStringLiteral("FHIGHLIGHT")) == 1) {
        // Only the mark is written: opening is no edit of the header.
        auto q = CreateNativeQuery(Connection());
        q->SetSQL(QStringLiteral("update tadm_order set fhighlight=0 where fid=") + QString::number(documentId));
        q->ExecSQL();
        // SetValue may mark the document as modified, so the flag is kept and put back. A freshly
        // opened document with Modified false stays false, and the save button and the close
        // question stay quiet.
        const bool modified = m_document->Modified;
        m_document->SetValue(QStringLiteral("FHIGHLIGHT"), QStringLiteral("0"));
        m_document->Modified = modified;
        // The journals draw the order plain from now on.
        AnnounceRecordChange(QStringLiteral("TADM_ORDER"), documentId, TRecordChange::Changed);
    }
    m_tabs->SetActivePage(0);
    // Ends the setup phase begun in the frame's constructor; the actions are judged once more with
    // everything in place.
    SetControlsReady(true);
    UpdateActions();
}

void TfFormDocumetEdit::UpdateActions()
{
    // The same condition as HasChanges, so the card asks on closing exactly when saving is
    // possible.
    aOK->setEnabled(m_editable && IsDocumentModified());
    aNewState->setEnabled(m_editable);
    aCloneDocument->setEnabled(m_loaded);
    // Printing is done by a hook that may not be installed; without it the action stays disabled.
    aPrint->setEnabled(m_loaded && bool(ModuleHooks().PrintRecordReport));
}

bool TfFormDocumetEdit::IsDocumentModified() const
{
    // Changes live in two places, the document's own values and its extra fields, and either one
    // counts. The null test is needed because the constructor updates the actions before a
    // document exists.
    return m_document && (m_document->Modified || m_document->Fields.IsModified());
}

void TfFormDocumetEdit::UpdateCaption()
{
    if (!m_document)
        return;
    const QString caption = QStringLiteral("%1 № %2 от %3 (%4)")
                                .arg(m_document->GetString(QStringLiteral("FDOCNAME")),
                                     m_document->GetString(QStringLiteral("FNUMBER")),
                                     m_document->GetString(QStringLiteral("FCREATEDATE")),
                                     m_document->GetString(QStringLiteral("FCLIENTNAME")));
    setWindowTitle(caption);
    // The caption goes to the child document as well as the window, so both name the record alike.
    if (ChildDoc()) {
        ChildDoc()->FormCaption = caption;
        ChildDoc()->setWindowTitle(caption);
    }
}

void TfFormDocumetEdit::ShowTotals()
{
    if (!m_document)
        return;
    // Both totals come from the document's FQTY and FAMOUNT values; nothing is summed here from
    // the rows on screen.
    EditQTY->SetText(ShownQuantityText(m_document->GetFloat(QStringLiteral("FQTY"))));
    EditTotal->SetText(ShownMoneyText(m_document->GetFloat(QStringLiteral("FAMOUNT")), AppConst().BaseCurrencyShortName));
}

// True means the caller may go on, not that something was written: a read-only or unchanged
// document returns true without touching the database. Only a failed write returns false, which
// stops printing, copying, the state dialog or closing.
bool TfFormDocumetEdit::SaveDocument()
{
    if (!m_editable || !IsDocumentModified())
        return true;
    if (!SaveGuardedShown([this] { m_document->Save(Connection()); }))
        return false;
    UpdateActions();
    // Extra fields that could not be stored are named to the user, but the result stays true
    // because the document itself was saved.
    if (!m_document->Fields.Unsaved.isEmpty())
        HtmlMsgError(UnsavedFieldsText(m_document->Fields.Unsaved));
    return true;
}

// Handles news of writes to this order, its lines or its extra fields. It does nothing for a
// document that did not load, nor once the card has said that the document is deleted.
void TfFormDocumetEdit::RereadStored(const std::vector<TRecordNews>& news)
{
    if (!m_loaded || !m_document || m_shownBar->SaysDeleted())
        return;
    TStoredMerge merge;
    TStoredMerge extra;
    QStringList names;
    // The news is tested first, so no read is tried for a row reported as deleted. A failed
    // TakeStored is treated as a deletion too, which covers a row that is gone without the news
    // saying so.
    if (SaysDeleted(news, QStringLiteral("TADM_ORDER"), m_document->ID)
        || !m_document->TakeStored(Connection(), merge, names, &extra)) {
        m_shownBar->SayDeleted(QStringLiteral("Документ удалён"));
        UpdateActions();
        return;
    }
    m_header->ShowValues();
    // Positions in merge are positions in names, which is how an index leads to its editor, its
    // caption and the stored value. The header shows its values before this, so the marks go on
    // fields that are already up to date.
    QList<QPair<QString, QString>> beside = MarkMerged(
        merge, [&](int i) { return m_header->ValueField(names[i]); },
        [&](int i) { return TDocumentDataClass::ValueCaption(names[i]); },
        [&](int i) { return merge.read[i].toString(); });
    // Here an index is the position of an extra field. If there are fewer editors than fields, say
    // 4 editors and index 4, the field gets null instead of an access past the end.
    const QList<TEditButtonEx*> extraEditors = m_header->ExtraFieldEditors();
    beside << MarkMerged(
        extra, [&](int i) { return i < extraEditors.size() ? extraEditors[i] : nullptr; },
        [this](int i) { return m_document->Fields.GetField(i)->Name; },
        [&extra](int i) { return extra.read[i].toString(); });
    // Both lists go to the bar in one call, the header's values first and the extra fields after
    // them.
    m_shownBar->SayBeside(beside);
    UpdateCaption();
    ShowTotals();
    ShowStateHistory();
    UpdateActions();
}

// Rebuilds the whole history as one HTML page, newest entry first, and puts the number of entries
// on the tab. A document that did not load gets an empty page and no number.
void TfFormDocumetEdit::ShowStateHistory()
{
    int count = 0;
    QString html = QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
                                  "</head><body bgcolor=\"#ffffff\" style=\"margin:5px\">");
    if (m_loaded) {
        auto q = CreateNativeQuery(Connection());
        // The outer join keeps an entry whose state is no longer in TORDER_STATE; it then shows
        // with an empty name but keeps its date and comment.
        q->SetSQL(QStringLiteral(
            "SELECT  SH.FID, SH.FDATA, SH.FDATE, SH.FTIME, SH.FIDORDER_STATE,OS.FNAME FROM TADMORDER_STATE_HISTROY SH "
            "left outer join TORDER_STATE OS on (OS.FID=SH.FIDORDER_STATE) WHERE (SH.FIDADMORDER=:PID)  ORDER BY SH.FID "
            "DESC"));
        q->SetParamIntegerByName(QStringLiteral("PID"), m_document->ID);
        q->Open();
        for (; !q->Eof(); q->Next()) {
            ++count;
            // Date and time are stored in separate columns, so each is converted by itself and
            // only its own part is formatted.
            const QString date = DayNumberToDateTime(q->FieldAsFloat(QStringLiteral("FDATE"))).toString(QStringLiteral("dd.MM.yyyy"));
            const QString time = DayNumberToDateTime(q->FieldAsFloat(QStringLiteral("FTIME"))).toString(QStringLiteral("hh:mm:ss"));
            html += QStringLiteral("<p style=\"font-size:12px\"><b><font color=\"#0000ff\">%1</font></b> "
                                   "<font color=\"#9E9E9E\">(%2 %3)</font></p>")
                        .arg(q->FieldAsString(QStringLiteral("FNAME")).toHtmlEscaped(), date, time);
            // An entry without a comment gets no empty paragraph, only its heading and the
            // dividing line.
            const QString comment = q->FieldAsString(QStringLiteral("FDATA"));
            if (!comment.isEmpty())
                html += QStringLiteral("<p style=\"font-size:12px\">") + comment + QStringLiteral("</p>");
            html += QStringLiteral("<hr>");
        }
    }
    html += QStringLiteral("</body></html>");
    m_history->setHtml(html);
    QString caption = QStringLiteral("<img src=\"idx:3\"/> <b><font size=\"9\">История</font></b>");
    // With three entries the caption ends in "(3)"; with none it stays bare.
    if (count > 0)
        caption += QStringLiteral(" <font color=\"clblue\">(%1)</font>").arg(count);
    if (TATTabData* tab = m_tabs->Tabs()->GetTabData(1))
        tab->TabCaption = caption;
    // The caption was assigned to the tab's data directly, so the strip is asked to repaint.
    m_tabs->Tabs()->update();
}

void TfFormDocumetEdit::CloneDocumentPopupMenuPopup()
{
    // Clearing deletes the items the menu owns along with their connections, so repeated openings
    // do not pile up duplicates and newly added types appear.
    CloneDocumentPopupMenu->clear();
    auto q = CreateNativeQuery(Connection());
    q->SetSQL(QStringLiteral("SELECT FID, FDOCNAME  FROM TADM_DOCTYPE WHERE FID > 0 ORDER BY FID "));
    q->Open();
    for (; !q->Eof(); q->Next()) {
        const int typeId = q->FieldAsInteger(QStringLiteral("FID"));
        const QString name = q->FieldAsString(QStringLiteral("FDOCNAME"));
        QAction* item = CloneDocumentPopupMenu->addAction(name);
        item->setData(typeId);
        // Type and name are captured by value, since the query that supplied them is gone when the
        // item is chosen. The right is checked before the question, so a user without it is not
        // asked.
        connect(item, &QAction::triggered, this, [this, typeId, name] {
            if (!AppUser().HasRight(m_rightName, rmModify, true))
                return;
            if (HtmlMsgQuestion(QStringLiteral("Скопировать данные в новый документ <b>%1</b>?").arg(name.toHtmlEscaped()))
                != TfDialogHtml::ResultYes)
                return;
            CloneInto(typeId, name);
        });
    }
}

// Returns the id of the new document, or 0 when nothing was copied. It checks the rights itself,
// modify on this type and insert on the target, because it can be called without going through the
// menu.
int TfFormDocumetEdit::CloneInto(int typeId, const QString&)
{
    if (!m_loaded || !AppUser().HasRight(m_rightName, rmModify, true)
        || !AppUser().HasRight(QStringLiteral("register_doctype_") + QString::number(typeId), rmInsert, true))
        return 0;
    // Pending edits are stored first; if that fails, no copy is made.
    if (!SaveDocument())
        return 0;
    // The copy may be null or carry id 0, and both count as failure. The object itself is dropped
    // on return, since the new card loads the document again by its id.
    const auto copy = m_document->CloneDocument(Connection(), typeId);
    const int newId = copy ? copy->ID : 0;
    if (newId == 0)
        return 0;
    ShowDocumentEdit(Connection(), m_openerGrid, newId);
    return newId;
}

void TfFormDocumetEdit::aNewStateExecute()
{
    // The dialog changes the state of this same document object, so pending edits are saved first.
    // An open state dialog keeps a second one from starting.
    if (!m_editable || m_stateDialog || !SaveDocument())
        return;
    // The card waits for the dialog, which may wait for the shop site, while the program goes on.
    m_stateDialog = ShowDocumentSetState(Connection(), m_document.get(), PCONTAINER, [this](bool applied) {
        // The state and its history show through the announcement of the order's write.
        if (applied)
            UpdateActions();
    });
}

TSiteCall* TfFormDocumetEdit::SiteCallWaitedFor() const
{
    // The state dialog waits for the order's site on the card's behalf.
    if (TSiteCall* call = m_stateDialog ? RunningSiteCall(m_stateDialog) : nullptr)
        return call;
    // With no request in the state dialog, the base looks for one on the card's own panel; either
    // result keeps CloseQuery from closing.
    return TfEditorFrame::SiteCallWaitedFor();
}

void TfFormDocumetEdit::aPrintExecute()
{
    // Repeats the conditions of the action, as the method can also be called directly and an empty
    // hook must not be invoked.
    if (!m_loaded || !ModuleHooks().PrintRecordReport)
        return;
    // The report gets only the document's id, so edits still in the card have to be stored before
    // it runs.
    if (!SaveDocument())
        return;
    ModuleHooks().PrintRecordReport(Connection(), QStringLiteral("IDOrder"), m_reportTypesDoc, QString(),
                                    m_document->ID);
}

bool TfFormDocumetEdit::HasChanges() const
{
    return m_editable && IsDocumentModified();
}

bool TfFormDocumetEdit::SaveChanges()
{
    return SaveDocument();
}

// Returns the open card of the document, a new one, or null when the row no longer exists.
TfFormDocumetEdit* ShowDocumentEdit(TNativeConnection* connection, QWidget* openerGrid, int documentId)
{
    if (auto* open = FindChildForm<TfFormDocumetEdit>(documentId, true, false))
        return open;
    // A document another program deleted opens no empty card; the list that showed it lets it go.
    bool exists = false;
    {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("select count(*) from tadm_order where fid = :pid"));
        q->SetParamIntegerByName(QStringLiteral("pid"), documentId);
        q->Open();
        exists = !q->Eof() && q->GetFieldInteger(0) > 0;
    }
    if (!exists) {
        // The opener may be null or another kind of widget; then there is no row to look up or
        // remove, and the message goes without a number.
        auto* grid = qobject_cast<TVTGrid*>(openerGrid);
        TVTGridDataClass* row = grid ? grid->FindRowByID(documentId) : nullptr;
        const int numberField = row ? grid->FieldIndexByName(QStringLiteral("fnumber")) : -1;
        // Read before RemoveRow below, because the row must not be used after that. A missing row
        // or a missing fnumber column leaves the text empty and selects the message without a
        // number.
        const QString number = numberField >= 0 ? row->GetAsString(numberField) : QString();
        if (row)
            grid->RemoveRow(row);
        HtmlMsgError(number.isEmpty()
                         ? QStringLiteral("Документ удалён другим пользователем: он не открыт.")
                         : QStringLiteral("Документ № %1 удалён другим пользователем: он не открыт.")
                               .arg(number.toHtmlEscaped()));
        return nullptr;
    }
    // The opener's document hears the card's saves.
    TChildDoc* doc = NewChildDoc(documentId, ChildDocOf(openerGrid));
    auto* form = new TfFormDocumetEdit(doc, connection);
    // Loaded before it is shown, so the tab appears with its caption and contents filled in.
    form->LoadDocument(documentId, openerGrid);
    // The card is the tab the user asked for.
    form->ShowInTab();
    return form;
}

bool IsDocumentEditOpen(int documentId)
{
    // Uses the same lookup as ShowDocumentEdit, so true here means that call would return the
    // existing card.
    return FindChildForm<TfFormDocumetEdit>(documentId, true, false) != nullptr;
}

} // namespace kv
