/*
 * Shows the document types as a settings list and opens an editor window for one of them. The list
 * page reads TADM_DOCTYPE into a grid; adding a type creates its record first and then opens the
 * editor, as editing an existing row does. The editor shows the type's names and its two table
 * views read-only, and below them an editable grid of the type's additional fields. In both
 * classes the handlers run UpdateActions first and go by the enabled state it leaves. Setup and
 * SetupFieldGrid must run after construction, since they create the grids; until then the actions
 * that depend on a grid stay disabled.
 */
#include "settings/ui/uframedoctypelist.h"

#include "app/config/applicationuser.h"
#include "app/data/shownrecords.h"
#include "app/data/unativesqlfirebird.h"
#include "app/uattrsetup.h"
#include "controls/ushtmllabel.h"
#include "controls/alignlayout.h"
#include "controls/shownrecordbar.h"
#include "controls/udialoghtml.h"
#include "documents/data/documentfieldlist.h"
#include "grid/gridroutines.h"
#include "grid/uinputdialog.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"
#include "settings/data/doctypedata.h"
#include "settings/ui/settingswidgets.h"
#include "settings/ui/ucatalogtableedit.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QToolButton>

namespace kv {

namespace {


} // namespace

// ---- the list ---------------------------------------------------------------------------

TfFrameDocTypeList::TfFrameDocTypeList(QWidget* owner, TNativeConnection* connection)
    : TfFrameBase(owner), m_connection(connection)
{
    setObjectName(QStringLiteral("fFrameDocTypeList"));
    aCatalogTableAdd = NewSettingsAction(this, "aCatalogTableAdd", QStringLiteral("Добавить"), 8);
    aCatalogTableDel = NewSettingsAction(this, "aCatalogTableDel", QStringLiteral("Удалить"), 10);
    aCatalogTableEdit = NewSettingsAction(this, "aCatalogTableEdit", QStringLiteral("Изменить"), 30);
    connect(aCatalogTableAdd, &QAction::triggered, this, &TfFrameDocTypeList::aCatalogTableAddExecute);
    connect(aCatalogTableDel, &QAction::triggered, this, &TfFrameDocTypeList::aCatalogTableDelExecute);
    connect(aCatalogTableEdit, &QAction::triggered, this, &TfFrameDocTypeList::aCatalogTableEditExecute);
    NewButtonBar(this, "ToolbarCatalogTables", {{aCatalogTableAdd, "ButtonAddCatalogTable"},
                                                {aCatalogTableDel, "ButtonDelCatalogTable"},
                                                {aCatalogTableEdit, "ButtonEditCatalogTable"}});
}

// Reads the insert right once, then builds and loads the grid. The delete right is not kept here:
// aCatalogTableDelExecute asks for it when the user deletes.
void TfFrameDocTypeList::Setup()
{
    m_canInsert = AppUser().HasRight(kRightSettings, rmInsert, false);
    Grid = CreateVTGrid(
        QStringLiteral("settingdoctypelist"), this, OwnAttachmentQueries(m_connection),
        [](TVTGrid*, QString& sql) {
            // The row with key -1 is left out of the list; the others come in their stored order.
            sql = QStringLiteral("SELECT * FROM TADM_DOCTYPE WHERE FID <> -1") + QStringLiteral(" ORDER BY FPARTORDER");
        },
        [this](TVTGrid*, TVTGridDataClass*, int) { UpdateActions(); }, [this](TVTGrid*) { aCatalogTableEdit->trigger(); },
        nullptr,
        [](TVTGrid*, TVTGridDataClass*, int column, int& index, TImageList*& images) {
            // The same icon stands in the first column of every row; for other columns the index
            // and image list are left as the grid passed them.
            if (column == 0) {
                images = GridImages().Icons16;
                index = 76;
            }
        },
        nullptr, nullptr, false, true);
    AddGridTitleColumn(Grid, QStringLiteral("Наименование"), QStringLiteral("FDOCNAME"), Qt::AlignLeft, 150);
    // LoadData may return before the rows are there, so the UpdateActions at the end of Setup can
    // still find the grid not loaded. This handler enables the buttons once the rows have come.
    Grid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { UpdateActions(); });
    // A type written or deleted anywhere in the program shows here as stored, or leaves the list.
    ListenToRecordChanges(Grid, m_connection, QStringLiteral("TADM_DOCTYPE"));
    AlignChild(Grid, TAlign::alClient);
    SetInitialized(true);
    Grid->LoadData(-1);
    UpdateActions();
}

// Called before the first load has finished, this only updates the buttons: the load under way
// reads the stored rows anyway.
void TfFrameDocTypeList::ShowStored()
{
    // Another program's changes reach this program nowhere else.
    if (Grid && Grid->DataLoaded())
        Grid->ReloadInPlace();
    UpdateActions();
}

// Adding needs a loaded list and the insert right, but no row. Editing and deleting need a focused
// row, so in an empty list only adding can be enabled. The method tolerates a null Grid.
void TfFrameDocTypeList::UpdateActions()
{
    const bool loaded = Grid && Grid->DataLoaded();
    aCatalogTableAdd->setEnabled(loaded && m_canInsert);
    aCatalogTableEdit->setEnabled(loaded && Grid->RowCount() > 0 && Grid->FocusedRow());
    aCatalogTableDel->setEnabled(aCatalogTableEdit->isEnabled());
}

// The record is created before the row because its key becomes the key of the row. The row is then
// focused, given the default name and marked as accepted, and the editor opens on it.
void TfFrameDocTypeList::aCatalogTableAddExecute()
{
    UpdateActions();
    // The right kept since Setup only drives the button; it is asked for again here, just before
    // the record is created.
    if (!aCatalogTableAdd->isEnabled() || !AppUser().HasRight(kRightSettings, rmInsert, true))
        return;
    const int id = CreateDocType(m_connection);
    TVTGridDataClass* row = Grid->AppendRow(id);
    Grid->FocusRow(row, false);
    // The setter takes no row, so the new row has to be focused before this call.
    Grid->SetValueAsString(QStringLiteral("FDOCNAME"), QString::fromUtf16(sNewDocTypeName));
    // These are the values just stored: the row is read again as its record is announced.
    row->AcceptValues();
    Grid->RefreshRow(row);
    aCatalogTableEditExecute();
}

// Refusals come before the question, so the user is not asked to confirm a deletion that cannot go
// ahead. The order is: right, open editor, reasons found by DocTypeDeleteRefusal, confirmation,
// deletion.
void TfFrameDocTypeList::aCatalogTableDelExecute()
{
    UpdateActions();
    if (!aCatalogTableDel->isEnabled() || !AppUser().HasRight(kRightSettings, rmDelete, true))
        return;
    const int id = Grid->FocusedRow()->ID;
    const QString name = Grid->GetValueAsString(QStringLiteral("FDOCNAME"));
    // A type whose editor is open is not deleted, as that window would go on showing a record that
    // is gone.
    if (FindChildForm<TfFormDocTypeEdit>(id, false, false)) {
        HtmlMsgError(PlainInMessage(QStringLiteral("Ошибка удаления открытого на изменение вида документа «%1».").arg(name)));
        return;
    }
    // An empty string means there is no objection; otherwise the text is the message to show.
    if (const QString refusal = DocTypeDeleteRefusal(m_connection, id, name); !refusal.isEmpty()) {
        HtmlMsgError(refusal);
        return;
    }
    if (HtmlMsgQuestion(QStringLiteral("Вы действительно хотите <b>удалить</b> вид документа «%1»?").arg(name))
        != TfDialogHtml::ResultYes)
        return;
    DeleteFocusedRowFromTable(m_connection, Grid, QStringLiteral("TADM_DOCTYPE"), QStringLiteral("FID"));
    UpdateActions();
}

// Also called directly by aCatalogTableAddExecute, so it relies on the new row being focused by
// then.
void TfFrameDocTypeList::aCatalogTableEditExecute()
{
    UpdateActions();
    if (aCatalogTableEdit->isEnabled())
        ShowDocTypeEdit(m_connection, Grid->FocusedRow()->ID);
}

TfFrameDocTypeList* CreateDocTypeListFrame(QWidget* owner, TNativeConnection* connection)
{
    auto* frame = new TfFrameDocTypeList(owner, connection);
    frame->Setup();
    return frame;
}

// ---- the editor -------------------------------------------------------------------------

TfFormDocTypeEdit::TfFormDocTypeEdit(TChildDoc* doc, TNativeConnection* connection)
    : TfBaseChildForm(doc, connection)
{
    setObjectName(QStringLiteral("fFormDocTypeEdit"));
    setWindowTitle(QStringLiteral("Настройка вида документа"));
    resize(600, 480);
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("PPANEL"));
    m_panel->resize(size());
    StoredBar = new TShownRecordBar(m_panel);
    StoredBar->setObjectName(QStringLiteral("StoredBar"));
    aNewField = NewSettingsAction(this, "aNewField", QStringLiteral("Новое поле"), 8);
    aDelField = NewSettingsAction(this, "aDelField", QStringLiteral("Удалить"), 10);
    connect(aNewField, &QAction::triggered, this, &TfFormDocTypeEdit::aNewFieldExecute);
    connect(aDelField, &QAction::triggered, this, &TfFormDocTypeEdit::aDelFieldExecute);

    // Adds a section heading to the top of the panel. Headings and blocks stack in the order they
    // are created, so the order of the calls below is the layout of the window.
    auto caption = [this](const QString& text) {
        auto* label = new TsHtmlLabel(m_panel);
        label->SetImages(GridImages().Toolbar16);
        label->SetCaption(QStringLiteral("<img src=\"idx:17\"/><b>") + text + QStringLiteral("</b><hr color=\"clsilver\">"));
        label->setFixedHeight(26);
        AlignChild(label, TAlign::alTop, {6, 6, 6, 0});
    };
    caption(QStringLiteral("Основные параметры"));
    auto* main = new QWidget(m_panel);
    main->setObjectName(QStringLiteral("PMAINPARAMS"));
    AlignChild(main, TAlign::alTop);
    // Adds one read-only row, with a "..." button on request. viewId points at a member rather
    // than carrying a number: the button is built before a type is loaded, and a click must use
    // the view id that ShowDocType stored last. Rows without a button pass nullptr, which is never
    // dereferenced.
    auto field = [&](const char* name, const QString& label, bool withButton, int* viewId) {
        auto* edit = new QLineEdit;
        edit->setObjectName(QLatin1String(name));
        edit->setReadOnly(true);
        QWidget* row = NewFieldRow(main, label, edit, 170, 23, {8, 4, 8, 0});
        if (withButton) {
            auto* b = new QToolButton(row);
            b->setText(QStringLiteral("..."));
            b->setFixedWidth(26);
            AlignChild(b, TAlign::alRight);
            connect(b, &QToolButton::clicked, this, [this, viewId] {
                // An id of zero or below names no view to open, so the click does nothing.
                if (*viewId > 0)
                    ShowCatalogTableEdit(Connection(), *viewId);
            });
        }
        return edit;
    };
    LISTNAME = field("LISTNAME", QStringLiteral("Название журнала:"), false, nullptr);
    DOCNAME = field("DOCNAME", QStringLiteral("Название документа:"), false, nullptr);
    EditVIEWPORT_DETAIL = field("EditVIEWPORT_DETAIL", QStringLiteral("Вид таблицы документа:"), true, &m_viewportDetail);
    EditVIEWPORT = field("EditVIEWPORT", QStringLiteral("Вид таблицы журнала:"), true, &m_viewport);
    // Four rows of 27 (23 plus the 4 given as margin in field()) and 6 more make 114 pixels. The
    // height is fixed, so a fifth field needs the 4 raised.
    main->setFixedHeight(4 * 27 + 6);
    caption(QStringLiteral("Дополнительные поля"));
    m_fieldsPanel = new QWidget(m_panel);
    m_fieldsPanel->setObjectName(QStringLiteral("PFIELDSGRID"));
    AlignChild(m_fieldsPanel, TAlign::alClient, {6, 0, 6, 6});
    NewButtonBar(m_fieldsPanel, "ToolbarFields",
                {{aNewField, "ButtonAddCatalogTable"}, {aDelField, "ButtonDelCatalogTable"}});
    DockInTab(m_panel);
}

TfFormDocTypeEdit::~TfFormDocTypeEdit() = default;

// The order matters: ShowDocType loads by m_id and fills the two view ids, and ListenToViews needs
// both those ids and the m_shown object made just before it. A repeated call with the same id
// returns at once, so it neither reads again nor replaces the listener.
void TfFormDocTypeEdit::LoadDocType(int id)
{
    if (id == m_id)
        return;
    m_id = id;
    ShowDocType();
    // The type and its two views written anywhere in the program (a view's title in its editor
    // opened from here): the fields show them as stored.
    m_shown = ListenAsCard(this, QStringLiteral("TADM_DOCTYPE"), id,
                           [this](const std::vector<TRecordNews>& news) { ShowStored(news); });
    ListenToViews();
}

// Rebuilds the set of records the window follows: the type and the two views it names now. If the
// journal view changes from 5 to 9, clearing first drops 5, so later news of 5 no longer concerns
// this window while news of 9 does.
void TfFormDocTypeEdit::ListenToViews()
{
    m_shown->Clear();
    m_shown->Show(QStringLiteral("TADM_DOCTYPE"), m_id);
    m_shown->Show(QStringLiteral("TPRODVIDLIST"), m_viewport);
    m_shown->Show(QStringLiteral("TPRODVIDLIST"), m_viewportDetail);
}

// Reads the type into a new data object, so nothing from an earlier read remains. The view ids go
// to the members that the "..." buttons and ListenToViews use.
void TfFormDocTypeEdit::ShowDocType()
{
    m_data = std::make_unique<TDocTypeDataClass>();
    m_data->Load(Connection(), m_id);
    DOCNAME->setText(m_data->GetString(QStringLiteral("FDOCNAME")));
    LISTNAME->setText(m_data->GetString(QStringLiteral("FLISTNAME")));
    EditVIEWPORT_DETAIL->setText(m_data->GetString(QStringLiteral("FVIEWPORT_DETAIL")));
    m_viewportDetail = m_data->GetInteger(QStringLiteral("FIDVIEWPORT_DETAIL"));
    EditVIEWPORT->setText(m_data->GetString(QStringLiteral("FVIEWPORT")));
    m_viewport = m_data->GetInteger(QStringLiteral("FIDVIEWPORT"));
}

// Answers news about the type or its views. The type counts as deleted when the news says so or
// when its record is no longer found; then the fields keep their last values and the bar reports
// the deletion. Otherwise everything is read again.
void TfFormDocTypeEdit::ShowStored(const std::vector<TRecordNews>& news)
{
    if (Closing())
        return;
    // Taken from the field, because a deleted record can no longer supply its name for the
    // message.
    const QString name = DOCNAME->text();
    bool gone = SaysDeleted(news, QStringLiteral("TADM_DOCTYPE"), m_id);
    // News of a view says nothing about the type itself, so the table is asked whether the record
    // still exists before it is loaded again.
    if (!gone) {
        auto q = CreateNativeQuery(Connection());
        q->SetSQL(QStringLiteral("select first 1 fid from tadm_doctype where fid = :fid"));
        q->SetParamIntegerByName(QStringLiteral("fid"), m_id);
        try {
            q->Open();
            gone = q->Eof();
        } catch (const std::exception&) {
            return; // the fields stay as they are; the next announcement reads again
        }
    }
    if (gone) {
        StoredBar->SayDeleted(QStringLiteral("Вид документа «%1» удалён").arg(name), false);
        return;
    }
    ShowDocType();
    // The type may name other views now.
    ListenToViews();
}

// LoadDocType comes first because UpdateActions and AddField work with m_id. The query keeps its
// own copy of the id. An edited row is written to TADM_DOCTYPE_FIELDS only with the modify right,
// which is also passed to the grid.
void TfFormDocTypeEdit::SetupFieldGrid(int id)
{
    LoadDocType(id);
    m_canInsert = AppUser().HasRight(kRightSettings, rmInsert, false);
    m_canModify = AppUser().HasRight(kRightSettings, rmModify, false);
    FieldGrid = CreateVTGrid(
        QStringLiteral("doctypeeditfieldlist"), m_fieldsPanel, OwnAttachmentQueries(Connection()),
        [id](TVTGrid*, QString& sql) { sql = QStringLiteral("SELECT * FROM TADM_DOCTYPE_FIELDS WHERE FIDDOCTYPE=") + QString::number(id); },
        [this](TVTGrid*, TVTGridDataClass*, int) { UpdateActions(); }, nullptr, nullptr, nullptr, nullptr,
        [this](TVTGrid*, TVTGridDataClass* row, int) {
            if (m_canModify)
                UpdateRowInTable(Connection(), FieldGrid, row, QStringLiteral("TADM_DOCTYPE_FIELDS"), QStringLiteral("FID"));
        },
        m_canModify, false);
    TVTGridColumn* name = AddGridTitleColumn(FieldGrid, QStringLiteral("Поле"), QStringLiteral("FFIELDNAME"), Qt::AlignLeft, 100);
    // FFIELDNAME is the column name that the creation and deletion of a field work with, so it
    // cannot be edited here; the caption in FNAME can.
    name->SetReadOnly(true);
    AddGridTitleColumn(FieldGrid, QStringLiteral("Наименование"), QStringLiteral("FNAME"), Qt::AlignLeft, 200);
    FieldGrid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { UpdateActions(); });
    AlignChild(FieldGrid, TAlign::alClient);
    FieldGrid->LoadData(-1);
    UpdateActions();
}

void TfFormDocTypeEdit::UpdateActions()
{
    const bool loaded = FieldGrid && FieldGrid->DataLoaded();
    // Fields can be added to types with key 0 or above and to the one with key -2: 0, 7 and -2
    // pass, -1 and -3 do not.
    aNewField->setEnabled(loaded && m_canInsert && (m_id == -2 || m_id >= 0));
    aDelField->setEnabled(loaded && FieldGrid->RowCount() > 0 && FieldGrid->FocusedRow());
}

// Only asks for the name; a cancelled dialog or an empty name creates nothing. AddField tests the
// action again after the dialog closes.
void TfFormDocTypeEdit::aNewFieldExecute()
{
    UpdateActions();
    if (!aNewField->isEnabled())
        return;
    QString name;
    if (!ShowInputDialog(QStringLiteral("Создать дополнительное поле документа"), QStringLiteral("Имя поля:"), name,
                         false) ||
        name.isEmpty())
        return;
    AddField(name);
}

// Creates the field in the database first, then builds its grid row from the returned key and the
// same name and caption, and finally starts editing that row.
void TfFormDocTypeEdit::AddField(const QString& fieldName)
{
    UpdateActions();
    if (!aNewField->isEnabled() || fieldName.isEmpty())
        return;
    // A name that is no plain column name is refused before anything is created.
    const QString column = CheckedFieldName(fieldName);
    const int fieldId = AddDocTypeField(Connection(), m_id, QStringLiteral("Новое поле"), 0, 1, column);
    TVTGridDataClass* row = FieldGrid->AppendRow(fieldId);
    FieldGrid->FocusRow(row, false);
    // The appended row starts with only its key, so its values are filled in here, each as text.
    // The order value is the new key itself: field 42 gets position 42.
    const std::pair<const char*, QVariant> values[] = {
        {"fiddoctype", m_id}, {"fname", QStringLiteral("Новое поле")}, {"ffieldname", column}, {"ffieldtype", 1},
        {"fdatatype", 0},     {"fvaluestype", 0},                       {"fvisible", 1},         {"fpartorder", fieldId},
        {"fcomments", QString()}};
    for (const auto& [field, value] : values)
        FieldGrid->SetValueAsString(QLatin1String(field), value.toString());
    FieldGrid->RefreshRow(row);
    // Marks the values as stored, so that they do not count as changes still to be written.
    row->AcceptValues();
    UpdateActions();
    FieldGrid->EditNewRow(row);
}

// The delete right is asked for here and not in UpdateActions, so the enabled button alone does
// not mean that the user may delete.
void TfFormDocTypeEdit::aDelFieldExecute()
{
    UpdateActions();
    if (!aDelField->isEnabled() || !AppUser().HasRight(kRightSettings, rmDelete, true))
        return;
    const QString name = FieldGrid->GetValueAsString(QStringLiteral("fname"));
    if (HtmlMsgQuestion(QStringLiteral("Вы действительно хотите <b>удалить</b> поле «%1»?").arg(name))
        != TfDialogHtml::ResultYes)
        return;
    // The key, type and column name are read from the focused row, so this must come before the
    // row is removed. If the call throws, the row stays in the grid.
    DeleteDocTypeField(Connection(), m_id, FieldGrid->FocusedRow()->ID,
                       FieldGrid->GetValueAsInteger(QStringLiteral("ffieldtype")),
                       FieldGrid->GetValueAsString(QStringLiteral("ffieldname")));
    FieldGrid->DeleteFocusedRow();
    UpdateActions();
}

TfFormDocTypeEdit* ShowDocTypeEdit(TNativeConnection* connection, int id)
{
    // The form's constructor takes no id; this callback gives it one, and SetupFieldGrid then
    // loads the type and its fields.
    return ShowChildWindow<TfFormDocTypeEdit>(connection, id, nullptr, [id](TfFormDocTypeEdit* form) {
        form->SetupFieldGrid(id);
        return true;
    });
}

} // namespace kv
