/*
 * Lists the stored table views of a document type and edits one view: its options, its columns and
 * their order. The list frame opens an editor window per view; the editor reads the record, fills
 * its controls and then writes changes back as the user makes them, with no save button. Writes
 * compare against the values last read, so both the view options and the focused column keep such
 * a baseline beside what the controls show. ControlsReady separates the user's changes from values
 * the window itself puts into the controls, and has to be off while anything is loaded. Announced
 * record changes come back through listeners, which refresh the lists and merge stored values into
 * the open editor.
 */
#include "settings/ui/ucatalogtableedit.h"

#include "app/config/applicationuser.h"
#include "app/data/guardedupdate.h"
#include "app/data/recordchanges.h"
#include "app/data/shownrecords.h"
#include "app/data/unativesqlfirebird.h"
#include "app/uattrsetup.h"
#include "controls/alignlayout.h"
#include "controls/shownrecordbar.h"
#include "controls/udialoghtml.h"
#include "controls/utabbedpanel.h"
#include "grid/gridroutines.h"
#include "grid/uvocab.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"
#include "settings/data/attrroutines.h"
#include "settings/data/nativequeryproductattrlist.h"
#include "settings/data/tableviewdata.h"
#include "settings/ui/codeedit.h"
#include "settings/ui/settingswidgets.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QRadioButton>

#include <stdexcept>

namespace kv {

namespace {

// The options of a table view the window writes, in the order of ViewOptionValues.
const std::vector<TGuardedColumnDef> kViewOptionColumns = {
    {"FROWLINES", u"Линия по строкам", TGuardKind::Integer},
    {"FCOLLINES", u"Линия по столбцам", TGuardKind::Integer},
    {"FSORTCHANGE", u"Разрешить изменять сортировку таблицы", TGuardKind::Integer},
    {"FTITLE", u"Наименование", TGuardKind::Text},
    {"FHEIGHT", u"Высота строк", TGuardKind::Integer},
};

// The fields of a table's column the window writes, as the user knows them.
const std::pair<const char*, const char16_t*> kColumnFields[] = {
    {"FTITLE", u"Заголовок"},
    {"FALIGN", u"Выравнивание"},
    {"FISHTML", u"Html форматирование в ячейке"},
    {"FSCRIPT", u"Html форматирование в ячейке"},
    {"FFILTERCOLUMN", u"Фильтр значений ячейки"},
    {"FCALCTOTAL", u"Считать итоги по полю в таблице"},
    {"FWIDTH", u"Ширина"},
    {"FWIDTHFIXED", u"Ширина"},
    {"FINTFIELDNAME", u"Произвольное поле"},
    {"FSORTORDER", u"Сортировка"},
    {"FTYPE", u"Вид поля"},
};

} // namespace

namespace {


// The row widget is returned because a caller may need it afterwards: the constructor searches one
// for its label.
QWidget* Row(QWidget* parent, const QString& caption, QWidget* editor, int labelWidth = 110)
{
    return NewFieldRow(parent, caption, editor, labelWidth);
}

} // namespace

// ---- the list of views ------------------------------------------------------------------

TfFrameTableList::TfFrameTableList(QWidget* owner, TNativeConnection* connection, int docType, int docSubType)
    : TfFrameBase(owner), m_connection(connection), m_docType(docType), m_docSubType(docSubType)
{
    // Only the actions and the button bar are made here. The grid comes in Setup, whose callbacks
    // use these actions, so they have to exist first.
    setObjectName(QStringLiteral("fFrameTableList"));
    aCatalogTableAdd = NewSettingsAction(this, "aCatalogTableAdd", QStringLiteral("Добавить"), 8);
    aCatalogTableDel = NewSettingsAction(this, "aCatalogTableDel", QStringLiteral("Удалить"), 10);
    aCatalogTableEdit = NewSettingsAction(this, "aCatalogTableEdit", QStringLiteral("Изменить"), 30);
    connect(aCatalogTableAdd, &QAction::triggered, this, &TfFrameTableList::aCatalogTableAddExecute);
    connect(aCatalogTableDel, &QAction::triggered, this, &TfFrameTableList::aCatalogTableDelExecute);
    connect(aCatalogTableEdit, &QAction::triggered, this, &TfFrameTableList::aCatalogTableEditExecute);
    NewButtonBar(this, "ToolbarCatalogTables", {{aCatalogTableAdd, "ButtonAddCatalogTable"}, {aCatalogTableDel, "ButtonDelCatalogTable"},
                                                {aCatalogTableEdit, "ButtonEditCatalogTable"}});
}

// Builds the grid and loads it. The column, the load handler and the change listener are attached
// before LoadData, so the first load already passes through them; UpdateActions at the end sets
// the buttons whatever the load brought.
void TfFrameTableList::Setup()
{
    // The insert right is read once here and kept for enabling the button; adding a view asks for
    // it again before writing.
    m_canInsert = AppUser().HasRight(kRightSettings, rmInsert, false);
    const bool dba = AppUser().LoginName().compare(QLatin1String("DBA"), Qt::CaseInsensitive) == 0;
    // Copied to a local so that the SQL callback holds plain values and does not reach back into
    // the frame.
    const int docType = m_docType;
    Grid = CreateVTGrid(
        QStringLiteral("settingtableslist"), this, OwnAttachmentQueries(m_connection),
        [docType, dba](TVTGrid*, QString& sql) { sql = TableListSQL(docType, dba); },
        [this](TVTGrid*, TVTGridDataClass*, int) { UpdateActions(); }, [this](TVTGrid*) { aCatalogTableEdit->trigger(); },
        nullptr,
        [](TVTGrid* grid, TVTGridDataClass* row, int column, int& index, TImageList*& images) {
            // The images are set for the title column alone; for other columns both output
            // arguments stay as the grid passed them.
            if (column != 0)
                return;
            images = GridImages().Icons16;
            const int type = row->GetAsInteger(grid->FieldIndexByName(QStringLiteral("FDOCTYPE")));
            const int sub = row->GetAsInteger(grid->FieldIndexByName(QStringLiteral("FDOCSUBTYPE")));
            // The condition groups as (type == -1 || sub != 0). Type 5 with subtype 0 gets image
            // 76, type 5 with subtype 1 gets 32, and type -1 gets 32 whatever its subtype.
            index = type == -1 || sub != 0 ? 32 : 76;
        },
        nullptr, nullptr, false, true);
    AddGridTitleColumn(Grid, QStringLiteral("Наименование"), QStringLiteral("ftitle"), Qt::AlignLeft, 150);
    Grid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { UpdateActions(); });
    // A view written, refused or deleted anywhere in the program shows here as stored.
    ListenToRecordChanges(Grid, m_connection, QStringLiteral("TPRODVIDLIST"));
    AlignChild(Grid, TAlign::alClient);
    SetInitialized(true);
    Grid->LoadData(-1);
    UpdateActions();
}

// Before the first load there is nothing to refresh, so the grid is left alone and only the
// actions are set again.
void TfFrameTableList::ShowStored()
{
    // Another program's changes reach this program nowhere else.
    if (Grid && Grid->DataLoaded())
        Grid->ReloadInPlace();
    UpdateActions();
}

// Grid may still be null here, so every use of it hangs on the loaded flag. Deleting follows the
// same condition as editing; the delete right is asked for only when the action runs.
void TfFrameTableList::UpdateActions()
{
    const bool loaded = Grid && Grid->DataLoaded();
    aCatalogTableAdd->setEnabled(loaded && m_canInsert);
    aCatalogTableEdit->setEnabled(loaded && Grid->RowCount() > 0 && Grid->FocusedRow());
    aCatalogTableDel->setEnabled(aCatalogTableEdit->isEnabled());
}

// Stores the new view first and shows it afterwards, because the row needs the key AddTableView
// returns. The actions are refreshed before the test, so a call made while the button state was
// stale is still refused.
void TfFrameTableList::aCatalogTableAddExecute()
{
    UpdateActions();
    if (!aCatalogTableAdd->isEnabled() || !AppUser().HasRight(kRightSettings, rmInsert, true))
        return;
    const int id = AddTableView(m_connection, m_docType);
    TVTGridDataClass* row = Grid->AppendRow(id);
    // The SetValue calls below write to the focused row, so the new row has to take the focus
    // before them.
    Grid->FocusRow(row, false);
    Grid->SetValueAsString(QStringLiteral("ftitle"), QStringLiteral("Новый вид"));
    Grid->SetValueAsInteger(QStringLiteral("fdoctype"), m_docType);
    // A view of a real document type gets subtype 1, a view of type -1 gets 0. With m_docType 5
    // the row is (5, 1), with -1 it is (-1, 0); both pick image 32 in the list.
    Grid->SetValueAsInteger(QStringLiteral("fdocsubtype"), m_docType != -1 ? 1 : 0);
    // These are the values just stored: the row is read again as its record is announced.
    row->AcceptValues();
    Grid->RefreshRow(row);
    ShowCatalogTableEdit(m_connection, id);
}

// Deletes the focused view after a question. The title is taken first, since both messages name
// the view.
void TfFrameTableList::aCatalogTableDelExecute()
{
    UpdateActions();
    if (!aCatalogTableDel->isEnabled() || !AppUser().HasRight(kRightSettings, rmDelete, true))
        return;
    const QString title = Grid->GetValueAsString(QStringLiteral("ftitle"));
    // A view whose editor is open is not deleted: that window would go on writing to a record that
    // is gone. The editor is looked up by the view's key.
    if (FindChildForm<TfCatalogTableEdit>(Grid->FocusedRow()->ID, false, false)) {
        HtmlMsgError(PlainInMessage(QStringLiteral("Ошибка удаления открытого на изменение вида таблицы «%1».").arg(title)));
        return;
    }
    if (HtmlMsgQuestion(QStringLiteral("Вы действительно хотите <b>удалить</b> вид таблицы «%1»?").arg(title))
        != TfDialogHtml::ResultYes)
        return;
    DeleteFocusedRowFromTable(m_connection, Grid, QStringLiteral("TPRODVIDLIST"), QStringLiteral("FID"));
    UpdateActions();
}

// Runs for the button and also for the grid callback that triggers this action, hence the check
// for a focused row before its ID is used.
void TfFrameTableList::aCatalogTableEditExecute()
{
    UpdateActions();
    if (aCatalogTableEdit->isEnabled())
        ShowCatalogTableEdit(m_connection, Grid->FocusedRow()->ID);
}

// Setup is a separate step after construction, and a frame without it has no grid. Creating frames
// through this function keeps the two together.
TfFrameTableList* CreateTableListFrame(QWidget* owner, TNativeConnection* connection, int docType, int docSubType)
{
    auto* frame = new TfFrameTableList(owner, connection, docType, docSubType);
    frame->Setup();
    return frame;
}

// ---- the editor of one view -------------------------------------------------------------

TfCatalogTableEdit::TfCatalogTableEdit(TChildDoc* doc, TNativeConnection* connection)
    : TfBaseChildForm(doc, connection), m_viewRow(QStringLiteral("TPRODVIDLIST"), QStringLiteral("FID"), kViewOptionColumns)
{
    // Builds all controls and their connections but reads no data; LoadView does that once the
    // window knows its view. The column grid does not exist yet, so handlers connected here test
    // ColumnGrid before using it.
    setObjectName(QStringLiteral("fCatalogTableEdit"));
    setWindowTitle(QStringLiteral("Настройка вида таблицы"));
    resize(760, 520);
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("PPANEL"));
    m_panel->resize(size());
    StoredBar = new TShownRecordBar(m_panel);
    StoredBar->setObjectName(QStringLiteral("StoredBar"));
    aAttrAdd = NewSettingsAction(this, "aAttrAdd", QStringLiteral("Добавить"), 8);
    aAttrDel = NewSettingsAction(this, "aAttrDel", QStringLiteral("Удалить"), 10);
    aAttrUp = NewSettingsAction(this, "aAttrUp", QStringLiteral("Вверх"), 27);
    aAttrDown = NewSettingsAction(this, "aAttrDown", QStringLiteral("Вниз"), 45);
    aSortOrder = NewSettingsAction(this, "aSortOrder", QString(), -1);
    aClose = NewSettingsAction(this, "aClose", QStringLiteral("Закрыть"), -1);
    connect(aAttrAdd, &QAction::triggered, this, &TfCatalogTableEdit::aAttrAddExecute);
    connect(aAttrDel, &QAction::triggered, this, &TfCatalogTableEdit::aAttrDelExecute);
    // Both directions share MoveColumn; the argument is the step in row positions, -1 towards the
    // top and 1 towards the bottom.
    connect(aAttrUp, &QAction::triggered, this, [this] { MoveColumn(-1); });
    connect(aAttrDown, &QAction::triggered, this, [this] { MoveColumn(1); });
    connect(aSortOrder, &QAction::triggered, this, &TfCatalogTableEdit::aSortOrderExecute);
    connect(aClose, &QAction::triggered, this, &TfBaseChildForm::CloseChild);

    auto* bottom = new QWidget(m_panel);
    bottom->setObjectName(QStringLiteral("PBOTTOM"));
    bottom->setFixedHeight(35);
    AlignChild(bottom, TAlign::alBottom);
    auto* close = new QPushButton(aClose->text(), bottom);
    close->setFixedSize(85, 25);
    AlignChild(close, TAlign::alRight, {0, 5, 6, 5});
    connect(close, &QPushButton::clicked, aClose, &QAction::trigger);

    auto* top = new QWidget(m_panel);
    top->setObjectName(QStringLiteral("PTOP"));
    top->setFixedHeight(33);
    AlignChild(top, TAlign::alTop);
    EditTitle = new QLineEdit;
    EditTitle->setObjectName(QStringLiteral("EditTitle"));
    Row(top, QStringLiteral("Наименование"), EditTitle);

    Tabs = new TTabbedPanel(m_panel);
    PANEL_MAIN = new QWidget(Tabs);
    PANEL_MAIN->setObjectName(QStringLiteral("PANEL_MAIN"));
    PANEL_SETTINGS = new QWidget(Tabs);
    PANEL_SETTINGS->setObjectName(QStringLiteral("PANEL_SETTINGS"));
    Tabs->AddTab(QStringLiteral("Основные"), PANEL_MAIN);
    Tabs->AddTab(QStringLiteral("Поля таблицы"), PANEL_SETTINGS);
    // One page at a time: the pages are see-through, so a page clicked hides the others.
    Tabs->OnTabPanelChanged = [this](TATTabs*, QWidget* page) {
        // PANEL_TABLELIST is made only in LoadView and only for some views, so the loop has to
        // accept a null page.
        for (QWidget* p : {PANEL_MAIN, PANEL_SETTINGS, PANEL_TABLELIST})
            if (p && p != page)
                p->hide();
    };

    EditTableLineHeight = new QLineEdit;
    EditTableLineHeight->setObjectName(QStringLiteral("EditTableLineHeight"));
    EditTableLineHeight->setMaximumWidth(80);
    Row(PANEL_MAIN, QStringLiteral("Высота строк"), EditTableLineHeight);
    EditTableHorizontalLine = new QCheckBox(QStringLiteral("Линия по строкам"));
    EditTableVerticalLine = new QCheckBox(QStringLiteral("Линия по столбцам"));
    EditTableChangeSort = new QCheckBox(QStringLiteral("Разрешить изменять сортировку таблицы"));
    for (QCheckBox* c : {EditTableHorizontalLine, EditTableVerticalLine, EditTableChangeSort}) {
        Row(PANEL_MAIN, QString(), c);
        // toggled is emitted for setChecked in code as well as for clicks. SaveViewOptions tells
        // them apart by ControlsReady, so loading a view writes nothing.
        connect(c, &QCheckBox::toggled, this, &TfCatalogTableEdit::SaveViewOptions);
    }
    EditTableHorizontalLine->setObjectName(QStringLiteral("EditTableHorizontalLine"));
    EditTableVerticalLine->setObjectName(QStringLiteral("EditTableVerticalLine"));
    EditTableChangeSort->setObjectName(QStringLiteral("EditTableChangeSort"));
    // The title is written at each key, unlike the row height below, because any text typed so far
    // is already a valid title.
    connect(EditTitle, &QLineEdit::textChanged, this, &TfCatalogTableEdit::SaveViewOptions);
    connect(EditTableLineHeight, &QLineEdit::textChanged, this, [this] { MarkTypedNumber(EditTableLineHeight, kMaxRowHeight); });
    // A number is written when its typing ends (Enter, leaving the field), never half typed: the
    // first keys of «99999999999999999999» are no height the user meant.
    connect(EditTableLineHeight, &QLineEdit::editingFinished, this, &TfCatalogTableEdit::SaveViewOptions);

    // Columns: the list on the left, the focused column's properties on the right.
    PATTRDATA = new QWidget(PANEL_SETTINGS);
    PATTRDATA->setObjectName(QStringLiteral("PATTRDATA"));
    PATTRDATA->setFixedWidth(450);
    AlignChild(PATTRDATA, TAlign::alRight);
    EditAttrTitle = new QLineEdit;
    EditAttrTitle->setObjectName(QStringLiteral("EditAttrTitle"));
    Row(PATTRDATA, QStringLiteral("Заголовок"), EditAttrTitle, 105);
    // Qt makes radio buttons exclusive among those with the same parent. This container keeps the
    // alignment buttons apart from the width buttons, which have their own.
    auto* align = new QWidget;
    EditAlignLeft = new QRadioButton(QStringLiteral("По левому"), align);
    EditAlignCenter = new QRadioButton(QStringLiteral("По центру"), align);
    EditAlignRight = new QRadioButton(QStringLiteral("По правому"), align);
    for (QRadioButton* r : {EditAlignLeft, EditAlignCenter, EditAlignRight}) {
        r->setFixedWidth(105);
        AlignChild(r, TAlign::alLeft);
    }
    Row(PATTRDATA, QStringLiteral("Выравнивание"), align, 105);
    EditISHtmlFormat = new QCheckBox(QStringLiteral("Html форматирование в ячейке"));
    Row(PATTRDATA, QString(), EditISHtmlFormat);
    EditHtmlFormat = new QPlainTextEdit(PATTRDATA);
    EditHtmlFormat->setObjectName(QStringLiteral("EditHtmlFormat"));
    EditHtmlFormat->setFixedHeight(110);
    NewHtmlHighlighter(EditHtmlFormat->document());
    AlignChild(EditHtmlFormat, TAlign::alTop, {6, 4, 6, 0});
    EditFilter = new QCheckBox(QStringLiteral("Фильтр значений ячейки"));
    Row(PATTRDATA, QString(), EditFilter);
    EditCalcTotal = new QCheckBox(QStringLiteral("Считать итоги по полю в таблице"));
    Row(PATTRDATA, QString(), EditCalcTotal);
    // A second container, so that choosing a width mode does not uncheck the alignment.
    auto* width = new QWidget;
    EditWidthFixed = new QRadioButton(QStringLiteral("Фиксированная"), width);
    EditWidthAuto = new QRadioButton(QStringLiteral("Автоматическая"), width);
    EditWidthFixedValue = new QLineEdit(width);
    EditWidthFixed->setFixedWidth(130);
    EditWidthAuto->setFixedWidth(140);
    AlignChild(EditWidthFixed, TAlign::alLeft);
    AlignChild(EditWidthAuto, TAlign::alLeft);
    AlignChild(EditWidthFixedValue, TAlign::alClient);
    Row(PATTRDATA, QStringLiteral("Ширина"), width, 105);
    EditAttrIntFieldName = new QLineEdit;
    EditAttrIntFieldName->setObjectName(QStringLiteral("EditAttrIntFieldName"));
    QWidget* free = Row(PATTRDATA, QStringLiteral("Произвольное поле"), EditAttrIntFieldName, 125);
    LabelAttrIntFieldName = free->findChild<QLabel*>();
    const std::pair<QObject*, const char*> names[] = {
        {EditAlignLeft, "EditAlignLeft"},       {EditAlignCenter, "EditAlignCenter"}, {EditAlignRight, "EditAlignRight"},
        {EditISHtmlFormat, "EditISHtmlFormat"}, {EditFilter, "EditFilter"},           {EditCalcTotal, "EditCalcTotal"},
        {EditWidthFixed, "EditWidthFixed"},     {EditWidthAuto, "EditWidthAuto"},     {EditWidthFixedValue, "EditWidthFixedValue"}};
    for (const auto& [object, name] : names)
        object->setObjectName(QLatin1String(name));

    // Each change writes the focused column at once; nothing while its values are shown.
    auto on = [this](auto apply) {
        return [this, apply] {
            if (ControlsReady() && ColumnGrid && ColumnGrid->FocusedRow())
                apply();
        };
    };
    connect(EditAttrTitle, &QLineEdit::textChanged, this, on([this] { ColumnValue("FTITLE", EditAttrTitle->text()); }));
    // A switch emits toggled twice, from the button going off and from the one going on. The value
    // is therefore taken from the buttons' state and not from the signal: 1 for centre, 2 for
    // right, 0 otherwise. The second call finds nothing changed and SaveColumn returns early.
    for (QRadioButton* r : {EditAlignLeft, EditAlignCenter, EditAlignRight})
        connect(r, &QRadioButton::toggled, this, on([this] {
                    ColumnValue("FALIGN", QString::number(EditAlignCenter->isChecked() ? 1 : EditAlignRight->isChecked() ? 2 : 0));
                }));
    // Not wrapped in on(), so the format text is enabled or disabled also while values are being
    // shown. It is connected apart from the write below, which must not run then.
    connect(EditISHtmlFormat, &QCheckBox::toggled, this, [this](bool on) { EditHtmlFormat->setEnabled(on); });
    connect(EditISHtmlFormat, &QCheckBox::toggled, this,
            on([this] { ColumnValue("FISHTML", EditISHtmlFormat->isChecked() ? "1" : "0"); }));
    connect(EditHtmlFormat, &QPlainTextEdit::textChanged, this,
            on([this] { ColumnValue("FSCRIPT", EditHtmlFormat->toPlainText()); }));
    connect(EditFilter, &QCheckBox::toggled, this,
            on([this] { ColumnValue("FFILTERCOLUMN", EditFilter->isChecked() ? "1" : "0"); }));
    connect(EditCalcTotal, &QCheckBox::toggled, this,
            on([this] { ColumnValue("FCALCTOTAL", EditCalcTotal->isChecked() ? "1" : "0"); }));
    connect(EditWidthFixed, &QRadioButton::toggled, this, [this](bool fixed) { EditWidthFixedValue->setEnabled(fixed); });
    // The two width buttons exclude each other, so listening to this one catches a change in
    // either direction.
    connect(EditWidthFixed, &QRadioButton::toggled, this,
            on([this] { ColumnValue("FWIDTHFIXED", EditWidthFixed->isChecked() ? "1" : "0"); }));
    // The mark follows every key, while the write waits for the end of typing.
    connect(EditWidthFixedValue, &QLineEdit::textChanged, this, [this] { MarkTypedNumber(EditWidthFixedValue, kMaxColumnWidth); });
    // A width that is no number is not written: the field keeps it, marked, until it is one.
    connect(EditWidthFixedValue, &QLineEdit::editingFinished, this, on([this] { WriteTypedWidth(); }));
    connect(EditAttrIntFieldName, &QLineEdit::textChanged, this,
            on([this] { ColumnValue("FINTFIELDNAME", EditAttrIntFieldName->text()); }));

    DockInTab(m_panel);
}

TfCatalogTableEdit::~TfCatalogTableEdit() = default;

// Hides whatever pages exist before choosing one, since the pages are see-through and a page left
// visible would show under the chosen one.
void TfCatalogTableEdit::SelectTab(int index)
{
    for (QWidget* page : {PANEL_MAIN, PANEL_SETTINGS, PANEL_TABLELIST})
        if (page)
            page->hide();
    Tabs->SetActivePage(index);
    ShowChosenTabPage(Tabs->Tabs());
    ColorChosenTab(Tabs->Tabs());
}

// Fills the window for one view and builds what depends on its key. It is meant to run once per
// window: a second call would create another grid and connect the listeners again. Controls stay
// marked not ready until the very end, so none of the values set on the way is written back.
void TfCatalogTableEdit::LoadView(int id)
{
    m_id = id;
    SetControlsReady(false);
    auto q = CreateNativeQuery(Connection());
    q->SetSQL(QStringLiteral("select first 1 * from tprodvidlist where fid=") + QString::number(id));
    q->Open();
    // Stays -1 when the record is not found. Then no list of the document's views is added below,
    // and TakeRead is not reached, so m_viewRow gets no baseline.
    m_docType = -1;
    if (!q->Eof()) {
        EditTitle->setText(q->FieldAsString(QStringLiteral("FTITLE")));
        EditTableLineHeight->setText(q->FieldAsString(QStringLiteral("FHEIGHT")));
        // Only the number 1 ticks a box; any other value shows it empty.
        EditTableHorizontalLine->setChecked(q->FieldAsInteger(QStringLiteral("frowlines")) == 1);
        EditTableVerticalLine->setChecked(q->FieldAsInteger(QStringLiteral("fcollines")) == 1);
        EditTableChangeSort->setChecked(q->FieldAsInteger(QStringLiteral("fsortchange")) == 1);
        m_docType = q->FieldAsInteger(QStringLiteral("FDOCTYPE"));
        m_docSubType = q->FieldAsInteger(QStringLiteral("FDOCSUBTYPE"));
        // The baseline is taken from the controls and not from the query, so it has to come after
        // all of them are filled. What is later compared as changed is then a difference from what
        // the window first showed.
        m_viewRow.TakeRead(id, ViewOptionValues());
    }
    q->Close();
    ListenAsCard(this, QStringLiteral("TPRODVIDLIST"), id,
                 [this](const std::vector<TRecordNews>& news) { ShowStoredOptions(news); });

    auto* listPanel = new QWidget(PANEL_SETTINGS);
    AlignChild(listPanel, TAlign::alClient);
    NewButtonBar(listPanel, nullptr, {{aAttrAdd, nullptr}, {aAttrDel, nullptr}, {aAttrUp, nullptr}, {aAttrDown, nullptr}});
    ColumnGrid = CreateVTGrid(
        QStringLiteral("catalogtableattrlist"), listPanel, OwnAttachmentQueries(Connection()),
        [id](TVTGrid*, QString& sql) {
            // The outer join keeps columns that have no attribute behind them, the free fields.
            // Ordering by FORDER makes the row positions equal the stored order, which MoveColumn
            // relies on when it swaps neighbours.
            sql = QStringLiteral("SELECT PVD.FID,PVD.FIDPRODVIDLIST,PVD.FIDATTRSETUP,PVD.FORDER,  PVD.FSORTORDER, "
                                 "PVD.FISHTML,PVD.FTYPE, PVD.FALIGN, PVD.FFILTERCOLUMN, PVD.FCALCTOTAL, "
                                 "PVD.FINTFIELDNAME, PVD.FTITLE,PVD.FWIDTH,PVD.FWIDTHFIXED,PVD.FSCRIPT, ATS.ffieldname, "
                                 "ATS.fimageindex  FROM TPRODVIDDATA PVD LEFT OUTER JOIN tattrsetup ATS ON  "
                                 "ATS.fid=PVD.fidattrsetup  WHERE  PVD.fidprodvidlist=") +
                  QString::number(id) + QStringLiteral(" ORDER BY PVD.FORDER");
        },
        [this](TVTGrid*, TVTGridDataClass*, int) { ShowColumn(); }, [this](TVTGrid*) { aSortOrder->trigger(); },
        nullptr,
        [](TVTGrid* grid, TVTGridDataClass* row, int column, int& index, TImageList*& images) {
            // The first column shows the image of the joined attribute, the other one shows the
            // sort order.
            images = GridImages().Icons16;
            if (column == 0) {
                index = row->GetAsInteger(grid->FieldIndexByName(QStringLiteral("FIMAGEINDEX")));
            } else {
                const int order = row->GetAsInteger(grid->FieldIndexByName(QStringLiteral("FSORTORDER")));
                // Order 1 gives image 6, order 2 gives 33, and any other value gives -1.
                index = order == 1 ? 6 : order == 2 ? 33 : -1;
            }
        },
        nullptr, nullptr, false, false);
    // The name takes the panel's width; the sort column is as wide as its caption.
    ColumnGrid->setProperty("kvAutoSizeFirst", true);
    AddGridTitleColumn(ColumnGrid, QStringLiteral("Наименование"), QStringLiteral("FTITLE"), Qt::AlignLeft, 150);
    const QString sortCaption = QStringLiteral("Сортировка");
    // This column has no field name: the sort order shows only as an image. The width is the
    // caption measured in the header's font plus 24 pixels.
    ColumnGrid->AddColumn(sortCaption, QString(), Qt::AlignLeft,
                          ColumnGrid->header()->fontMetrics().horizontalAdvance(sortCaption) + 24, false);
    ColumnGrid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) {
        // With no rows ShowColumn returns early and would leave the last column's values standing,
        // so the whole property panel is hidden instead.
        PATTRDATA->setVisible(ColumnGrid->RowCount() > 0);
        ShowColumn();
    });
    // A column written, refused or deleted anywhere in the program shows as stored; the focused
    // one's fields too (after its row was read again: the listener was connected first).
    ListenToRecordChanges(ColumnGrid, Connection(), QStringLiteral("TPRODVIDDATA"));
    connect(TRecordChanges::Instance(), &TRecordChanges::RecordChanged, this,
            [this](const QString& table, qint64 key, TRecordChange) {
                // The listener can hear a change while the list is not loaded, so the focused row
                // is asked for only after that test.
                TVTGridDataClass* row = ColumnGrid->DataLoaded() ? ColumnGrid->FocusedRow() : nullptr;
                if (table == u"TPRODVIDDATA" && row && row->ID == key)
                    ShowColumn();
            });
    AlignChild(ColumnGrid, TAlign::alClient);
    ColumnGrid->LoadData(-1);
    OnTabChosenAgain([this] { ShowStored(); });

    // The type is tested first because the subtype is read only from a found record. Views added
    // from the list of a real document type get subtype 1, so their own editors have no such tab
    // and the lists do not nest further.
    if (m_docType != -1 && m_docSubType == 0) {
        PANEL_TABLELIST = new QWidget(Tabs);
        PANEL_TABLELIST->setObjectName(QStringLiteral("PANEL_TABLELIST"));
        Tabs->AddTab(QStringLiteral("Виды таблиц документа"), PANEL_TABLELIST);
        TableList = CreateTableListFrame(PANEL_TABLELIST, Connection(), m_docType, m_docSubType);
        AlignChild(TableList, TAlign::alClient);
    }
    SelectTab(0);
    // Reset after everything is loaded and before the controls become ready, so it records only
    // what happens from here on.
    m_modified = false;
    SetControlsReady(true);
    UpdateActions();
}

// Sets the column actions from the focused row and its position. MoveColumn takes its bounds from
// the result, so the limits below also protect its array access.
void TfCatalogTableEdit::UpdateActions()
{
    const bool loaded = ColumnGrid && ColumnGrid->DataLoaded();
    TVTGridDataClass* row = loaded ? ColumnGrid->FocusedRow() : nullptr;
    const int node = row ? ColumnGrid->NodeIndexOf(row) : -1;
    aAttrAdd->setEnabled(loaded);
    aAttrDel->setEnabled(row != nullptr);
    aAttrUp->setEnabled(row && node > 0);
    // With three rows the last one has node 2, and 2 + 1 < 3 is false, so it cannot move down;
    // node 1 can.
    aAttrDown->setEnabled(row && node + 1 < ColumnGrid->RowCount());
    aSortOrder->setEnabled(row != nullptr);
}

// Copies the focused column into the property controls. Without a focused row it only updates the
// actions and leaves the controls as they are.
void TfCatalogTableEdit::ShowColumn()
{
    UpdateActions();
    TVTGridDataClass* row = ColumnGrid && ColumnGrid->DataLoaded() ? ColumnGrid->FocusedRow() : nullptr;
    if (!row)
        return;
    // The former state is put back at the end instead of plain true: the grid's load calls this
    // from inside LoadView, where the controls must stay not ready.
    const bool wasReady = ControlsReady();
    SetControlsReady(false);
    auto text = [this](const char* f) { return ColumnGrid->GetValueAsString(QLatin1String(f)); };
    auto number = [this](const char* f) { return ColumnGrid->GetValueAsInteger(QLatin1String(f)); };
    // A text that is already shown is left as it is, the cursor where the user types.
    const auto show = [](QLineEdit* edit, const QString& value) {
        if (edit->text() != value)
            edit->setText(value);
    };
    show(EditAttrTitle, text("FTITLE"));
    EditISHtmlFormat->setChecked(number("FISHTML") == 1);
    // setPlainText resets the cursor and the undo history, so an unchanged text is not set again.
    // A write refreshes the row while the user may still be typing here.
    if (EditHtmlFormat->toPlainText() != text("FSCRIPT"))
        EditHtmlFormat->setPlainText(text("FSCRIPT"));
    // Set directly because toggled comes only when the box changes; moving between two columns
    // with the same setting would emit nothing.
    EditHtmlFormat->setEnabled(EditISHtmlFormat->isChecked());
    show(EditWidthFixedValue, text("FWIDTH"));
    (number("FWIDTHFIXED") == 0 ? EditWidthAuto : EditWidthFixed)->setChecked(true);
    EditWidthFixedValue->setEnabled(EditWidthFixed->isChecked());
    // Reads back the numbers the alignment buttons write: 1 centre, 2 right, and left for any
    // other value.
    const int align = number("FALIGN");
    (align == 1 ? EditAlignCenter : align == 2 ? EditAlignRight : EditAlignLeft)->setChecked(true);
    EditFilter->setChecked(number("FFILTERCOLUMN") == 1);
    EditCalcTotal->setChecked(number("FCALCTOTAL") == 1);
    // A column with no attribute is a free field, and only such a column has an own field name to
    // enter. The editor's parent is hidden, so its label goes with it.
    const bool free = number("FIDATTRSETUP") == 0;
    EditAttrIntFieldName->parentWidget()->setVisible(free);
    show(EditAttrIntFieldName, text("FINTFIELDNAME"));
    SetControlsReady(wasReady);
}

// Merges a stored change of the view into the open window. It compares three lists, the values
// last read, those shown and those stored now, and lets the controls take stored values only where
// the merge says so. ShowStored calls it with no news, which simply means read and compare.
void TfCatalogTableEdit::ShowStoredOptions(const std::vector<TRecordNews>& news)
{
    if (Closing() || !m_viewRow.Loaded())
        return;
    // The record is read into a separate row object, because m_viewRow still holds the old
    // baseline the merge needs.
    TGuardedRow now(QStringLiteral("TPRODVIDLIST"), QStringLiteral("FID"), kViewOptionColumns);
    bool found = false;
    // When the news already says the record is deleted, the read is skipped and found stays false,
    // the same result as a read that finds nothing.
    if (!SaysDeleted(news, QStringLiteral("TPRODVIDLIST"), m_id)) {
        try {
            found = now.Read(Connection(), m_id);
        } catch (const std::exception&) {
            return; // the fields stay as they are; the next announcement reads again
        }
    }
    if (!found) {
        // The title comes from the last values read, since the record has none any more; index 3
        // is FTITLE.
        StoredBar->SayDeleted(QStringLiteral("Вид таблицы «%1» удалён").arg(m_viewRow.ReadValue(3).toString()));
        return;
    }
    // One form for the three lists: numbers as whole numbers, the title as text.
    const auto normal = [](const QVariantList& values) {
        QVariantList same;
        // Without this the same value could differ by type alone: a text "1" and an integer 1 both
        // become the whole number 1. Only index 3, the title, stays text.
        for (qsizetype i = 0; i < values.size(); ++i)
            same << (i == 3 ? QVariant(values[i].toString()) : QVariant(values[i].toLongLong()));
        return same;
    };
    const QVariantList stored = normal(now.ReadValues());
    const QVariantList shown = normal(ViewOptionValues());
    const TStoredMerge merge = MergeStored(normal(m_viewRow.ReadValues()), shown, stored);
    QCheckBox* const boxes[] = {EditTableHorizontalLine, EditTableVerticalLine, EditTableChangeSort};
    // Taking a stored value is no change of the user's: nothing is written.
    const bool wasReady = ControlsReady();
    SetControlsReady(false);
    for (int i = 0; i < int(merge.fates.size()); ++i) {
        // The baseline moves for every option, also for those whose control keeps the user's
        // value, so the next write compares with what the merge settled on.
        m_viewRow.SetReadValue(i, merge.read[i]);
        // A control that already shows the stored value is left untouched as well, which keeps the
        // cursor in a field being edited.
        if (merge.fates[size_t(i)] != TStoredFate::Taken || shown[i] == stored[i])
            continue;
        // Positions 0 to 2 are the check boxes, 3 is the title and 4 the row height.
        if (i < 3)
            boxes[i]->setChecked(stored[i].toLongLong() == 1);
        else
            (i == 3 ? EditTitle : EditTableLineHeight)->setText(stored[i].toString());
    }
    SetControlsReady(wasReady);
    // Lifts the refusal set by SaveViewOptions. Once no value stands beside a different stored one
    // and the window shows exactly what is stored, there is nothing of the refused input left to
    // keep, and options may be written again.
    if (!merge.AnyBeside() && normal(ViewOptionValues()) == stored)
        m_viewRefused = false;
    // The order has to match kViewOptionColumns, as the merge addresses the fields by position.
    QWidget* const fields[] = {EditTableHorizontalLine, EditTableVerticalLine, EditTableChangeSort, EditTitle,
                               EditTableLineHeight};
    StoredBar->SayBeside(MarkMerged(
        merge, [&](int i) { return fields[i]; }, [](int i) { return kViewOptionColumns[size_t(i)].Caption; },
        [&](int i) {
            return i < 3 ? (stored[i].toLongLong() == 1 ? QStringLiteral("да") : QStringLiteral("нет"))
                         : stored[i].toString();
        }));
}

// Refreshes the window when its tab is chosen again. The options are merged and so may always be
// read; the column list is reloaded only when no column holds refused input.
void TfCatalogTableEdit::ShowStored()
{
    ShowStoredOptions({});
    // A column whose save was refused keeps what the user typed in its row: the list stays.
    if (ColumnGrid->DataLoaded() && m_refusedColumns.isEmpty())
        ColumnGrid->ReloadInPlace();
}

// Puts the value into the focused row first and then saves the row, so SaveColumn finds the change
// by comparing the row with what was read. Numbers are passed as text too. The caller makes sure a
// row is focused.
void TfCatalogTableEdit::ColumnValue(const char* field, const QString& value)
{
    ColumnGrid->SetValueAsString(QLatin1String(field), value);
    SaveColumn();
}

// Writes the changed fields of the focused column as one guarded update. On success the row's
// values become the new baseline; on failure they stay as entered and the column is remembered as
// refused.
void TfCatalogTableEdit::SaveColumn()
{
    TVTGridDataClass* row = ColumnGrid ? ColumnGrid->FocusedRow() : nullptr;
    if (!row)
        return;
    // Written at each key: once refused, the column is not written again while the window is
    // open, what the user entered stays in it, and the message is not repeated at each key.
    if (m_refusedColumns.contains(row->ID))
        return;
    // Only the values changed since the list read the column, never over another program's.
    QStringList writable;
    // Limits the write to the column table's own fields. The query also brings the attribute's
    // ffieldname and fimageindex from the join, and FORDER, which MoveColumn writes by itself.
    for (const auto& [field, caption] : kColumnFields)
        writable << QLatin1String(field);
    const std::vector<TGuardedColumn> columns = ChangedRowColumns(ColumnGrid, row, QStringLiteral("FID"), writable);
    // Common case, not an error: a radio switch reports twice, and a value set back to what was
    // read leaves nothing to write.
    if (columns.empty())
        return;
    std::vector<TGuardedColumnDef> defs;
    QVariantList read, values;
    for (const TGuardedColumn& column : columns) {
        // The column's own caption is the fallback; a name found in kColumnFields replaces it with
        // the words the user sees in the window. Names are compared without case.
        QString shown = column.Caption;
        for (const auto& [field, caption] : kColumnFields)
            if (column.Column.compare(QLatin1String(field), Qt::CaseInsensitive) == 0)
                shown = QString::fromUtf16(caption);
        // defs, read and values are filled together and must stay parallel: position i describes
        // one field in all three.
        defs.emplace_back(column.Column, shown, column.Kind);
        read << column.Read;
        values << column.Value;
    }
    try {
        // A guarded row made for this one write, carrying the values read as its baseline. A
        // refusal arrives as an exception, which skips AcceptValues below.
        TGuardedRow(QStringLiteral("TPRODVIDDATA"), QStringLiteral("FID"), std::move(defs), row->ID, read)
            .Write(Connection(), values);
    } catch (const std::exception& failure) {
        m_refusedColumns.insert(row->ID);
        HtmlMsgError(PlainInMessage(QStringLiteral("Настройки поля таблицы не сохранены. ") + SaveRefusalText(failure, QString())));
        return;
    }
    // Makes the written values the ones later changes are compared with. Without it each following
    // key would write the same fields again against an outdated baseline.
    row->AcceptValues();
    ColumnGrid->RefreshRow(row);
    m_modified = true;
}

// The order is a contract with kViewOptionColumns. Other methods use the positions directly, 3 for
// the title and 4 for the height, so a new option means changing them too.
QVariantList TfCatalogTableEdit::ViewOptionValues() const
{
    return {qint64(EditTableHorizontalLine->isChecked() ? 1 : 0), qint64(EditTableVerticalLine->isChecked() ? 1 : 0),
            qint64(EditTableChangeSort->isChecked() ? 1 : 0), EditTitle->text(),
            HeightValue()};
}

// Called from every option control and once more when the window closes. It passes all values and
// leaves it to m_viewRow to pick out the changed ones.
void TfCatalogTableEdit::SaveViewOptions()
{
    // Once refused, the options are not written again while the window is open: what the user
    // chose stays in it, and the message is not repeated at each key.
    if (!ControlsReady() || m_viewRefused)
        return;
    // Only the options changed since the window read them (or last wrote them), never over
    // another program's.
    try {
        m_viewRow.Write(Connection(), ViewOptionValues());
    } catch (const std::exception& failure) {
        m_viewRefused = true;
        HtmlMsgError(PlainInMessage(QStringLiteral("Настройки таблицы не сохранены. ") + SaveRefusalText(failure, QString())));
        return;
    }
    m_modified = true;
}

// Opens a picker of attributes and returns without waiting for the choice; the column is added
// later from the callback.
void TfCatalogTableEdit::aAttrAddExecute()
{
    UpdateActions();
    if (!aAttrAdd->isEnabled())
        return;
    TNativeConnection* connection = Connection();
    TfVocab* pick = OpenVocabSelect(connection, QStringLiteral("selectfilterattr"), QStringLiteral("Выбрать атрибут"),
                                    QString(), QString(), QString(), QString(), QString(), QString(),
                                    [connection](TNativeQuery*& q) {
                                        // The query is made by this callback through the
                                        // reference. It captures the connection alone, so it does
                                        // not depend on the editor still being there.
                                        q = new settings::TNativeQueryProductAttrlist(connection, GetAttrSetupList(connection));
                                    },
                                    m_id);
    pick->AddGridColumn(QStringLiteral("Наименование"), QStringLiteral("title"), Qt::AlignLeft, 300, QString());
    pick->SetResultTitleField(QStringLiteral("title"));
    pick->SetResultNameField(QStringLiteral("fieldname"));
    // The editor can be closed while the picker is open. QPointer turns null when the object is
    // destroyed, and the choice is then dropped.
    QPointer<TfCatalogTableEdit> self(this);
    pick->SetOnSelect([self](QObject*, int, const QString&, const QString& fieldName, const QString&, const QString&) {
        if (self)
            self->AddColumn(fieldName);
    });
    pick->ShowVocab(true);
}

// Looks the chosen field up again by name, because the picker hands over texts and AddViewColumn
// needs the whole entry. The first match is added; with no match nothing happens.
void TfCatalogTableEdit::AddColumn(const QString& fieldName)
{
    settings::TNativeQueryProductAttrlist source(Connection());
    source.Open();
    for (const settings::TNativeQueryProductAttrlistData& entry : source.Rows()) {
        if (entry.FieldName != fieldName)
            continue;
        // Stored before it is shown, as the grid row needs the key of the new record.
        const int id = AddViewColumn(Connection(), m_id, entry);
        // The user stays on the new column: its row holds only the key until the list, hearing
        // the columns' table announced, reads all it shows again.
        TVTGridDataClass* row = ColumnGrid->AppendRow(id);
        row->AcceptValues();
        ColumnGrid->FocusRow(row, false);
        return;
    }
}

// Deletes the focused column after a question, then shows the column that has the focus next, or
// hides the properties when none is left.
void TfCatalogTableEdit::aAttrDelExecute()
{
    UpdateActions();
    if (!aAttrDel->isEnabled())
        return;
    const QString title = ColumnGrid->GetValueAsString(QStringLiteral("FTITLE"));
    if (HtmlMsgQuestion(QStringLiteral("Вы действительно хотите <b>удалить</b> из таблицы поле «%1»?").arg(title))
        != TfDialogHtml::ResultYes)
        return;
    DeleteFocusedRowFromTable(Connection(), ColumnGrid, QStringLiteral("TPRODVIDDATA"), QStringLiteral("FID"));
    PATTRDATA->setVisible(ColumnGrid->RowCount() > 0);
    ShowColumn();
}

// Swaps the focused column with its neighbour and stores the whole order again, not just the two
// positions.
void TfCatalogTableEdit::MoveColumn(int delta)
{
    UpdateActions();
    // The enabled state is also the range check: from + delta stays inside the list only because
    // the first row cannot go up and the last cannot go down.
    if (!(delta < 0 ? aAttrUp : aAttrDown)->isEnabled())
        return;
    std::vector<int> ids;
    for (int i = 0; i < ColumnGrid->RowCount(); ++i)
        ids.push_back(ColumnGrid->RowAt(i)->ID);
    const int from = ColumnGrid->NodeIndexOf(ColumnGrid->FocusedRow());
    // With ids 11, 12, 13, the focus on 12 and delta -1, from is 1 and the list becomes 12, 11,
    // 13.
    std::swap(ids[size_t(from)], ids[size_t(from + delta)]);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor on every way out, also when saving the order throws; override cursors
    // are stacked in Qt, so each set needs its restore.
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    SaveRowOrder(Connection(), QStringLiteral("UPDATE TPRODVIDDATA SET FORDER=:a WHERE FID=:b"), ids);
    // Every position written: the lists of columns read them again in the stored order, this one
    // keeping the user on the column moved.
    AnnounceTableChange(QStringLiteral("TPRODVIDDATA"));
}

// Moves the focused column to the next sort order. The order goes straight to the database and is
// not set in the row, so it does not pass through SaveColumn.
void TfCatalogTableEdit::aSortOrderExecute()
{
    UpdateActions();
    if (!aSortOrder->isEnabled())
        return;
    // The list shows the orders as stored once it hears them announced.
    const int order = NextSortOrder(ColumnGrid->GetValueAsInteger(QStringLiteral("FSORTORDER")));
    SetViewSortOrder(Connection(), m_id, ColumnGrid->FocusedRow()->ID, order);
    m_modified = true;
}

// Gives the typed height, or the value last read when the text is no usable number. In the second
// case the height equals its baseline and counts as unchanged, so ticking a box beside a
// half-typed height still saves the box.
QVariant TfCatalogTableEdit::HeightValue() const
{
    // A height that is no number is not written: the stored one stays until the text is one.
    int height = 0;
    QString error;
    return ReadViewNumber(EditTableLineHeight->text(), kMaxRowHeight, height, error) ? QVariant(qint64(height))
                                                                                     : m_viewRow.ReadValue(4);
}

// Colours a number field whose text cannot be taken and puts the reason in its tooltip. The
// tooltip is more than a hint: FormClosing treats a non-empty one as the mark of a bad entry.
void TfCatalogTableEdit::MarkTypedNumber(QLineEdit* field, int maximum)
{
    int value = 0;
    QString error;
    // Only a text the user put there is marked: one the window loads is what is stored.
    const bool typed = ControlsReady() && (field != EditWidthFixedValue || (ColumnGrid && ColumnGrid->FocusedRow()));
    // For a text the window loaded itself, reading is skipped, error stays empty, and both the
    // colour and the tooltip are cleared.
    const bool taken = !typed || ReadViewNumber(field->text(), maximum, value, error);
    field->setStyleSheet(taken ? QString() : QStringLiteral("QLineEdit { background: #ffe0e0; }"));
    field->setToolTip(error);
}

// Writes the parsed number, not the raw text. A text that cannot be read leaves the row's width as
// it was, and the field keeps its mark.
void TfCatalogTableEdit::WriteTypedWidth()
{
    int width = 0;
    QString error;
    if (ReadViewNumber(EditWidthFixedValue->text(), kMaxColumnWidth, width, error))
        ColumnValue("FWIDTH", QString::number(width));
}

// Checks both number fields before writing anything, so an exception leaves with no half-finished
// save on closing. Then it stores what is still pending.
void TfCatalogTableEdit::FormClosing()
{
    // A typed height or width that is no number keeps the window open, said: it was not stored.
    // (A field is marked once a text that is no number was put in it.)
    const struct {
        QLineEdit* field;
        const char16_t* caption;
        int maximum;
    } numbers[] = {{EditTableLineHeight, u"Высота строк", kMaxRowHeight},
                   {EditWidthFixedValue, u"Ширина", kMaxColumnWidth}};
    for (const auto& n : numbers) {
        int value = 0;
        QString error;
        // Both tests are needed: the tooltip shows that the user entered something bad, and the
        // second read gives the reason for the message. A stored value that was merely loaded has
        // no mark and does not stop the window from closing.
        if (!n.field->toolTip().isEmpty() && !ReadViewNumber(n.field->text(), n.maximum, value, error)) {
            n.field->setFocus();
            throw std::runtime_error(QStringLiteral("«%1» не сохранено: %2. Исправьте значение.")
                                         .arg(QString::fromUtf16(n.caption), error)
                                         .toStdString());
        }
    }
    // A number typed and not yet ended (the window closed from the keyboard) is written now.
    if (ControlsReady()) {
        SaveViewOptions();
        // The width field is enabled only in fixed mode, so a width left in it is not written for
        // an automatic column.
        if (ColumnGrid && ColumnGrid->FocusedRow() && EditWidthFixedValue->isEnabled())
            WriteTypedWidth();
    }
}

// The list's edit action and the adding of a new view both open the editor here. The window is
// tied to the view's key, the same key the list uses to find an open editor before deleting. The
// callback holds id by value and loads the view into the form it is given.
TfCatalogTableEdit* ShowCatalogTableEdit(TNativeConnection* connection, int id)
{
    return ShowChildWindow<TfCatalogTableEdit>(connection, id, nullptr, [id](TfCatalogTableEdit* form) {
        form->LoadView(id);
        return true;
    });
}

} // namespace kv
