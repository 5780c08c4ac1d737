/*
 * Shows one product's options in an editable grid and its option set in a button field, and writes
 * changes of either to the database as they are made. LoadProduct sets the product id from which
 * the grid's query, the model and the record watcher all work, then reads the set and the rows.
 * Cell edits come back through AfterModify, a picked set through RelatedOptionsSelected, and the
 * add and delete actions through their own handlers. UpdateActions derives the state of adding and
 * deleting from the grid and the model, so it has to run after a change to either.
 */
#include "catalog/options/uframeproductoptionsedit.h"

#include "app/config/applicationuser.h"
#include "app/data/shownrecords.h"
#include "catalog/data/uoptionsdata.h"
#include "catalog/options/fformaddoptionsfromstring.h"
#include "catalog/options/optionsui.h"
#include "catalog/options/uformoptionadd.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "grid/gridroutines.h"
#include "grid/uvocab.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>

namespace kv {

namespace {

const QString sprodoptionlistcoltitle = QStringLiteral("Значение");
const QString sprodoptionlistcolprice = QStringLiteral("Стоимость");
const QString sprodoptionlistcolstate = QStringLiteral("Остаток");
const QString smsgerrorselectrelatedoptions = QStringLiteral("Нельзя изменить тип набора опций, пока список не пуст!");
const QString stitleselectrelatedoptionsgroup = QStringLiteral("Выбор набора опций");
// The %s is filled by a plain text replace in aDeleteOptionExecute, not by a printf-style call, so
// it has to stay in the text exactly as written.
const QString msgquestionoptiondelete = QStringLiteral("Вы действительно хотите <b>удалить</b> опцию «%s»?");
// The document of the option-set picker: one at a time.
constexpr int kSetPickerDocument = 7102;

} // namespace

TfFrameProductOptionsEdit::TfFrameProductOptionsEdit(QWidget* parent, TNativeConnection* connection)
    : TfFrameBase(parent), m_connection(connection), m_model(std::make_unique<TOptionsEdit>(connection))
{
    setObjectName(QStringLiteral("fFrameProductOptionsEdit"));
    // The actions are made before the grid because the grid's callbacks run UpdateActions, which
    // uses aAddOption and aDeleteOption without a null check.
    aAddOption = MakeAction(this, "aAddOption", QStringLiteral("Добавить"), CellIcon(6));
    aDeleteOption = MakeAction(this, "aDeleteOption", QStringLiteral("Удалить"), CellIcon(8));
    aAddFromString = MakeAction(this, "aAddFromString", QStringLiteral("Заполнить из строки"), ToolbarIcon(4));
    connect(aAddOption, &QAction::triggered, this, &TfFrameProductOptionsEdit::aAddOptionExecute);
    connect(aDeleteOption, &QAction::triggered, this, &TfFrameProductOptionsEdit::aDeleteOptionExecute);
    connect(aAddFromString, &QAction::triggered, this, &TfFrameProductOptionsEdit::aAddFromStringExecute);
    OptionPopupMenu = new QMenu(this);
    OptionPopupMenu->setObjectName(QStringLiteral("OptionPopupMenu"));
    OptionPopupMenu->addAction(aAddOption);
    OptionPopupMenu->addAction(aDeleteOption);
    OptionPopupMenu->addSeparator();
    OptionPopupMenu->addAction(aAddFromString);

    TOOLBARPANEL = NewToolbarPanel(this);
    auto* setPanel = new QWidget(TOOLBARPANEL);
    setPanel->setFixedWidth(250);
    AlignChild(setPanel, TAlign::alRight, {12, 0, 0, 0});
    EditRelatedOptions = new TEditButtonEx(setPanel);
    EditRelatedOptions->setObjectName(QStringLiteral("EditRelatedOptions"));
    ShowPickButton(EditRelatedOptions);
    EditRelatedOptions->OnButtonClick = [this](QObject*) { EditRelatedOptionsButtonClick(); };
    AlignChild(EditRelatedOptions, TAlign::alClient, {0, 2, 0, 2});

    m_grid = CreateVTGrid(
        QStringLiteral("productoptionslist"), this, GridQueryOn(connection),
        [this](TVTGrid*, QString& sql) {
            // The text is built when the grid asks for it, so one grid serves whichever product
            // m_productId names at that moment. For product 15 the condition reads
            // (fidproduct=15). The left join keeps options whose type has no row in
            // tprod_options_type; an inner join would drop them from the list.
            sql = QStringLiteral("   select po.fid, po.fidproduct,       po.fname, po.fprice, po.fstate, po.forder, "
                                 "po.fimageindex, po.fviewformat,       po.fqty,  po.famount, po.fidoptions_type,    "
                                 "   ot.fname as FNAMEOPTIONS_TYPE   from tprod_options po  left join "
                                 "tprod_options_type ot   on  (po.fidoptions_type = ot.fid)   where  (fidproduct=")
                  + QString::number(m_productId) + QStringLiteral(") ") + QStringLiteral(" order by  ot.fname, po.fname ");
        },
        [this](TVTGrid*, TVTGridDataClass*, int) { UpdateActions(); }, nullptr, nullptr, nullptr, nullptr,
        [this](TVTGrid*, TVTGridDataClass*, int) { AfterModify(); }, true, false);
    AddGridTitleColumn(m_grid, sprodoptionlistcoltitle, QStringLiteral("fname"), Qt::AlignLeft, 150);
    AddGridTitleColumn(m_grid, sprodoptionlistcolprice, QStringLiteral("fprice"), Qt::AlignRight, 90);
    AddGridTitleColumn(m_grid, sprodoptionlistcolstate, QStringLiteral("fstate"), Qt::AlignRight, 90);
    // The name column takes the spare width. The stretch of the last section is turned off with
    // it, otherwise the stock column would grow too and lose its 90 pixels.
    m_grid->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_grid->header()->setStretchLastSection(false);
    // Loading and deleting rows change the row count and the focus that UpdateActions tests, so
    // both events refresh the actions in addition to the grid's own callback.
    m_grid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { UpdateActions(); });
    m_grid->OnAfterDataDelete.Connect(this, [this](TVTGrid*) { UpdateActions(); });
    ListenToRecordChanges(m_grid, connection, QStringLiteral("TPROD_OPTIONS"));
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports the menu point in viewport coordinates, so it is mapped from the
    // viewport; mapped from the grid itself, the menu would open too high by the height of the
    // header.
    connect(m_grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { OptionPopupMenu->popup(m_grid->viewport()->mapToGlobal(at)); });
    AlignChild(m_grid, TAlign::alClient, {2, 2, 2, 2});
    UpdateActions();
}

// Defined here and not in the header because the unique_ptr needs the full TOptionsEdit type to
// delete the model, and the header only declares that class.
TfFrameProductOptionsEdit::~TfFrameProductOptionsEdit() = default;

// A panel given by the caller gets just the base class's setup. With nullptr the frame's own
// TOOLBARPANEL is used and receives the three action buttons; m_toolbarBuilt keeps a repeated call
// from adding them twice.
void TfFrameProductOptionsEdit::SetupToolbar(QWidget* panel)
{
    if (panel) {
        TfFrameBase::SetupToolbar(panel);
        return;
    }
    TfFrameBase::SetupToolbar(TOOLBARPANEL);
    if (m_toolbarBuilt)
        return;
    m_toolbarBuilt = true;
    for (QAction* action : {aDeleteOption, aAddFromString, aAddOption})
        AddBarButton(TOOLBARPANEL, action, true);
}

// The id goes to the frame and the model before anything is read, since the grid's query uses the
// first and the set is read through the second. Old rows are cleared ahead of the -1 exit, so that
// case ends with an empty list and no query run.
void TfFrameProductOptionsEdit::LoadProduct(int productId)
{
    m_productId = productId;
    m_model->SetProductID(productId);
    m_grid->ClearData();
    if (productId == -1) {
        UpdateActions();
        return;
    }
    // The product's set, written or refused anywhere in the program (the product's own save, the
    // set picked here, another window), shows as stored.
    if (!m_shown)
        m_shown = new TShownRecords(this, [this](const std::vector<TRecordNews>& news) {
            // The id is taken when the news arrives, not when the watcher is made, so the single
            // watcher created on first use stays right for products loaded later.
            ShowStoredSet(SaysDeleted(news, QStringLiteral("TPRODUCTS"), m_productId));
        });
    // The previous product is dropped before the new one is added; without this its changes would
    // still cause the set to be read again here.
    m_shown->Clear();
    m_shown->Show(QStringLiteral("TPRODUCTS"), productId);
    ShowStoredSet(false);
    Reload();
}

// With productGone the read is skipped and set id 0 stays in the model, which fails the test for a
// positive id in UpdateActions and so turns adding off.
void TfFrameProductOptionsEdit::ShowStoredSet(bool productGone)
{
    // The watcher is not cleared when -1 is loaded, so news of the earlier product can still
    // arrive while no product is shown.
    if (m_productId == -1)
        return;
    // A frame that showed another product, or a set refused, must not keep that set.
    m_model->SetRelatedOptionsID(0);
    m_model->SetRelatedOptionsName(QString());
    if (!productGone)
        m_model->LoadProductRelatedOptions();
    EditRelatedOptions->SetText(m_model->RelatedOptionsName());
    UpdateActions();
}

// Reads the rows anew for the current m_productId. The -1 given to LoadData is no row key, so the
// option focused before is not asked for again.
void TfFrameProductOptionsEdit::Reload()
{
    m_grid->ClearData();
    m_grid->LoadData(-1);
    UpdateActions();
}

void TfFrameProductOptionsEdit::SetReadOnly(bool value)
{
    m_readOnly = value;
    m_grid->SetInlineEdit(!value);
}

// Adding needs a loaded list and a set, deleting a loaded list and a focused row. With set 4 and
// an empty list, adding is on and deleting off. aAddFromString is left alone, as its window works
// on the model itself and the set is read back from it afterwards.
void TfFrameProductOptionsEdit::UpdateActions()
{
    const bool loaded = m_grid->DataLoaded();
    aAddOption->setEnabled(loaded && m_model->RelatedOptionsID() > 0);
    aDeleteOption->setEnabled(loaded && m_grid->RowCount() > 0 && m_grid->FocusedRow());
}

// Runs after a cell edit. The modified mark is cleared first, whatever the outcome, because the
// edit is settled here and no later save picks it up. A user without the right to modify products
// gets the list read again, which puts the stored values back in place of the typed ones.
void TfFrameProductOptionsEdit::AfterModify()
{
    TVTGridDataClass* row = m_grid->FocusedRow();
    m_grid->SetModified(false);
    if (!row)
        return;
    if (!AppUser().HasRight(kRightProducts, rmModify, true)) {
        Reload();
        return;
    }
    // Only the cells the user changed, none over another program's change since the list read
    // the option; a refusal is said and the typed value stays in its cell.
    UpdateRowInTable(m_connection, m_grid, row, QStringLiteral("tprod_options"), QStringLiteral("fid"),
                     {QStringLiteral("FNAME"), QStringLiteral("FPRICE"), QStringLiteral("FSTATE")});
}

void TfFrameProductOptionsEdit::EditRelatedOptionsButtonClick()
{
    if (!AppUser().HasRight(kRightProducts, rmModify, true))
        return;
    // The product's existing options block a change of set. The count is of the rows in the grid,
    // so it reflects the list as last loaded.
    if (m_grid->RowCount() > 0) {
        HtmlMsgError(smsgerrorselectrelatedoptions);
        return;
    }
    // The picker may answer after this frame is destroyed. The QPointer is then null and the
    // choice is dropped, where a captured this would dangle.
    QPointer<TfFrameProductOptionsEdit> self(this);
    ShowNamePicker(m_connection, QStringLiteral("SelectRelatedOptionsGroup"), stitleselectrelatedoptionsgroup,
                   QStringLiteral("select fid,fnumber,fname from trelated_options where fid<>0 order by fname"),
                   kSetPickerDocument,
                   [self](QObject*, int code, const QString& title, const QString&, const QString&, const QString&) {
                       if (self)
                           self->RelatedOptionsSelected(code, title);
                   });
}

// The model is changed before saving because SaveProductRelatedOptions takes no arguments and
// writes what the model holds. If the save fails, ShowStoredSet replaces the picked set in the
// model as well as in the field, so a later add does not use the refused set.
void TfFrameProductOptionsEdit::RelatedOptionsSelected(int setId, const QString& setName)
{
    m_model->SetRelatedOptionsID(setId);
    m_model->SetRelatedOptionsName(setName);
    // A refusal not announced (a row another program holds) leaves the field on the stored set too.
    if (SaveGuarded([this] { m_model->SaveProductRelatedOptions(); }))
        EditRelatedOptions->SetText(m_model->RelatedOptionsName());
    else
        ShowStoredSet(false);
    UpdateActions();
}

void TfFrameProductOptionsEdit::aAddOptionExecute()
{
    // The state is worked out again at the moment of the click, so the test below does not rest on
    // an older one.
    UpdateActions();
    if (!aAddOption->isEnabled() || !AppUser().HasRight(kRightProducts, rmModify, true))
        return;
    TfFormOptionAdd* form = OpenOptionAdd(this, m_connection, *m_model);
    QPointer<TfFrameProductOptionsEdit> self(this);
    // The window may be one already open for this product and set, so the callback is set at each
    // request and leads back to the frame that asked last.
    form->SetOnSelect([self](QObject*, int, const QString&, const QString&, const QString&, const QString&) {
        if (self)
            self->Reload();
    });
}

void TfFrameProductOptionsEdit::aAddFromStringExecute()
{
    if (!AppUser().HasRight(kRightProducts, rmModify, true))
        return;
    // The window receives the frame's own model, not a copy, so a set changed there is already in
    // it on return. Both the field and the rows are then brought up to date; a false result leaves
    // them untouched.
    if (ShowAddOptionsFromString(m_connection, m_model.get())) {
        EditRelatedOptions->SetText(m_model->RelatedOptionsName());
        Reload();
    }
}

void TfFrameProductOptionsEdit::aDeleteOptionExecute()
{
    UpdateActions();
    if (!aDeleteOption->isEnabled() || !AppUser().HasRight(kRightProducts, rmModify, true))
        return;
    TVTGridDataClass* row = m_grid->FocusedRow();
    const QString name = m_grid->GetValueAsString(QStringLiteral("FNAME"));
    if (HtmlMsgQuestion(QString(msgquestionoptiondelete).replace(QStringLiteral("%s"), name))
        != TfDialogHtml::ResultYes)
        return;
    // The database goes first: if the delete throws, the grid row is still there and the list
    // keeps matching the table.
    m_model->DeleteOption(row->ID);
    m_grid->DeleteFocusedRow();
    UpdateActions();
}

// The nullptr selects the frame's own toolbar. Without a parent the frame is not placed in a
// layout, and the caller has to own and place it.
TfFrameProductOptionsEdit* CreateProductOptionsFrame(QWidget* parent, TNativeConnection* connection)
{
    auto* frame = new TfFrameProductOptionsEdit(parent, connection);
    frame->SetupToolbar(nullptr);
    if (parent)
        AlignChild(frame, TAlign::alClient);
    return frame;
}

} // namespace kv
