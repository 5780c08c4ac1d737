/*
 * Builds the actions and pop-up menu of one product list and carries out the commands behind them
 * on the database and the grid. The same class serves the main list and the related lists; what
 * the frame reports at the moment of the call decides which commands apply. The add, copy, edit,
 * delete and link commands first run UpdateActions and then test their own action, so the
 * conditions for them stand in one place. A new product normally passes from AppendNewProduct
 * through the grid's new-record event to InsertNewProduct, which gives the grid row and the table
 * row the same id. PrepareMenu brings the menu up to date each time it opens.
 */
#include "catalog/window/productlistcommands.h"

#include "catalog/data/uproductdata.h"

#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "app/data/guardedupdate.h"
#include "app/data/nativetransaction.h"
#include "app/data/unativesqlfirebird.h"
#include "app/rowmarks.h"
#include "app/routines.h"
#include "app/tableroutines.h"
#include "catalog/data/udbproducts.h"
#include "catalog/editor/uformproductedit.h"
#include "catalog/window/catalogwindowhooks.h"
#include "catalog/window/uformcatalog.h"
#include "catalog/window/uframeproducts.h"
#include "controls/fbasechildform.h"
#include "controls/udialoghtml.h"
#include "grid/uvtgridcolumnssetup.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>

namespace kv {

namespace {


// The frame owns the action. A shortcut with the widget context works only through a widget the
// action was added to, so an action with keys is added to the frame and answers while the frame or
// one of its children has the focus. Without keys the action is merely created, and the menu
// offers it.
QAction* NewAction(TfFrameProducts* frame, const char* name, const QString& caption,
                   const QList<QKeySequence>& keys = {})
{
    auto* action = new QAction(caption, frame);
    action->setObjectName(QLatin1String(name));
    if (!keys.isEmpty()) {
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        frame->addAction(action);
    }
    return action;
}

// Runs a finished statement without parameters. The callers join the text from constants and
// numbers; a value typed by a user belongs in a query with parameters, as InsertNewProduct has it.
void Exec(TNativeConnection* connection, const QString& sql)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(sql);
    q->ExecSQL();
}

} // namespace

// The frame must already have its grid, its own actions and both pop-up menus, as they are used
// here untested. The actions made here come before the menu that takes them in, and UpdateActions
// comes last because it touches all of them.
TProductListCommands::TProductListCommands(TfFrameProducts* frame) : QObject(frame), m_frame(frame)
{
    setObjectName(QStringLiteral("ProductListCommands"));
    frame->aAddProduct->setText(QStringLiteral("Новый товар"));
    frame->aDelRelatedProduct->setText(QStringLiteral("Удалить из списка"));
    frame->aDelRelatedProduct->setToolTip(QStringLiteral("Удалить из списка сопутствующих"));
    aSelectProduct = NewAction(frame, "aSelectProduct", QStringLiteral("Пометить позицию"),
                               {QKeySequence(Qt::Key_Insert), QKeySequence(Qt::SHIFT | Qt::Key_Down)});
    aSelectAll = NewAction(frame, "aSelectAll", QStringLiteral("Пометить все позиции"),
                           {QKeySequence(Qt::CTRL | Qt::Key_Insert)});
    aUnSelectAll = NewAction(frame, "aUnSelectAll", QStringLiteral("Снять пометку со всех позиций раздела"),
                             {QKeySequence(Qt::SHIFT | Qt::Key_Insert)});
    aUnSelectAllProductsFromCatalog = NewAction(frame, "aUnSelectAllProductsFromCatalog",
                                                QStringLiteral("Снять пометку со всех позиций каталога"));
    // Ctrl+Insert marks every row; copying keeps Ctrl+C only, as one key cannot serve two actions.
    aClipbrdCopy = NewAction(frame, "aClipbrdCopy", QStringLiteral("Копировать значение"),
                             {QKeySequence(Qt::CTRL | Qt::Key_C)});
    aColumnsSetup = NewAction(frame, "aColumnsSetup", QStringLiteral("Параметры колонок"));

    connect(frame->aAddProduct, &QAction::triggered, this, &TProductListCommands::AddProduct);
    connect(frame->aCopyProduct, &QAction::triggered, this, &TProductListCommands::CopyProduct);
    connect(frame->aEditProduct, &QAction::triggered, this, &TProductListCommands::EditProduct);
    // AppendRow in AppendNewProduct leads here: the table row is written with the id the grid row
    // has just been given.
    frame->Grid()->OnNewRecord.Connect(this, [this](TVTGrid*, TVTGridDataClass* row) { InsertNewProduct(row->ID); });
    // Enter in the list opens the product as a double click does.
    frame->Grid()->installEventFilter(this);
    connect(frame->aDelProduct, &QAction::triggered, this, &TProductListCommands::DeleteProduct);
    connect(frame->aAddRelatedProduct, &QAction::triggered, this, &TProductListCommands::AddRelatedProduct);
    connect(frame->aDelRelatedProduct, &QAction::triggered, this, &TProductListCommands::DeleteRelatedProduct);
    connect(aSelectProduct, &QAction::triggered, this, [this] {
        if (!MarksUsable())
            return;
        TVTGrid* grid = m_frame->Grid();
        // The focused row decides the direction: a checked row loses its mark, while an unchecked
        // or partly checked one gets it.
        const bool checked = grid->GetCheckState(grid->FocusedRow()) == Qt::Checked;
        SaveProductBookmarks(m_frame->Connection(), *grid, !checked, false, false);
    });
    connect(aSelectAll, &QAction::triggered, this, [this] {
        if (MarksUsable())
            SaveProductBookmarks(m_frame->Connection(), *m_frame->Grid(), true, true, false);
    });
    connect(aUnSelectAll, &QAction::triggered, this, [this] {
        if (MarksUsable())
            SaveProductBookmarks(m_frame->Connection(), *m_frame->Grid(), false, true, false);
    });
    // Clearing the marks of the whole catalog depends on no row of this list, so MarksUsable is
    // not asked, and the item is shown in related lists too.
    connect(aUnSelectAllProductsFromCatalog, &QAction::triggered, this,
            [this] { ClearProductBookmarks(m_frame->Connection(), m_frame->Grid()); });
    connect(aClipbrdCopy, &QAction::triggered, this, [this] {
        // The enabled state is only as fresh as the last UpdateActions, so the state of the list
        // is asked again before a cell is read.
        if (Loaded() && HasFocusedRow())
            m_frame->Grid()->CopyCellToClipboard();
    });
    connect(aColumnsSetup, &QAction::triggered, this, [this] { ShowVTGridColumnsSetup(m_frame->Grid()); });

    // The pop-up menu; items of the other kind of list are hidden.
    const bool main = MainList();
    QMenu* menu = frame->ProductsPopupMenu;
    // Visibility belongs to the action, not to its place in the menu: an action hidden here
    // disappears from a toolbar that shows it as well. The helper hides but does not show, so an
    // action hidden before stays hidden.
    auto add = [menu](QAction* action, const char* name, bool shown) {
        menu->addAction(action);
        if (!shown)
            action->setVisible(false);
        (void)name;
    };
    auto separator = [menu](const char* name, bool shown) {
        QAction* s = menu->addSeparator();
        s->setObjectName(QLatin1String(name));
        s->setVisible(shown);
    };
    add(frame->aAddProduct, "miAddProduct", main);
    add(frame->aEditProduct, "miAddToCart", true);
    add(frame->aCopyProduct, "miCopyProduct", main);
    separator("N1", true);
    add(frame->aDelProduct, "miDelProduct", main);
    add(frame->aAddRelatedProduct, "miAddRelatedProduct", !main);
    add(frame->aDelRelatedProduct, "miDelRelatedProduct", !main);
    separator("miFilterSeparator", main);
    miSearchMode = menu->addAction(QStringLiteral("Поиск с начала строки"));
    miSearchMode->setObjectName(QStringLiteral("miSearchMode"));
    miSearchMode->setCheckable(true);
    // The signal is triggered, not toggled: setChecked in PrepareMenu then shows the grid's state
    // without calling this handler.
    connect(miSearchMode, &QAction::triggered, this, [this](bool on) { m_frame->Grid()->SetSearchBeginLine(on); });
    separator("N2", true);
    add(aSelectProduct, "miCheckProduct", main);
    add(aSelectAll, "miCheckAllProducts", main);
    add(aUnSelectAll, "miUnCheckAllProducts", main);
    add(aUnSelectAllProductsFromCatalog, "miUnCheckAllProductFromCatalog", true);
    // Linking the marked products needs a focused product in the main list as the owner, and the
    // setting that turns related products on.
    const bool related = main && AppConst().RelatedProducts;
    separator("N3", related);
    miAddRelatedProducts = menu->addMenu(QStringLiteral("Добавить помеченные товары в сопутствующие"));
    miAddRelatedProducts->setObjectName(QStringLiteral("miAddRelatedProducts"));
    // Set once here and read by FillRelatedMenu, which leaves the submenu alone while this is
    // hidden.
    miAddRelatedProducts->menuAction()->setVisible(related);
    separator("N4", true);
    frame->BatchProcessingPopupMenu->setTitle(QStringLiteral("Пакетная обработка"));
    // Adding an existing menu gives back its menu action, which is what FillBatchMenu enables and
    // disables; the menu itself stays the frame's.
    MIBatchProcessing = menu->addMenu(frame->BatchProcessingPopupMenu);
    MIBatchProcessing->setObjectName(QStringLiteral("MIBatchProcessing"));
    separator("N5", true);
    miProductIsNew = menu->addAction(QStringLiteral("Новинка"));
    miProductIsNew->setObjectName(QStringLiteral("miProductIsNew"));
    miProductIsTop = menu->addAction(QStringLiteral("Хит"));
    miProductIsTop->setObjectName(QStringLiteral("miProductIsTop"));
    for (QAction* flag : {miProductIsNew, miProductIsTop})
        flag->setCheckable(true);
    // Here too triggered matters: SetFlag puts the check mark back with setChecked when it refuses
    // a change, and with toggled that would call SetFlag again.
    connect(miProductIsNew, &QAction::triggered, this, [this](bool on) { SetFlag(QStringLiteral("FNEW"), on); });
    connect(miProductIsTop, &QAction::triggered, this, [this](bool on) { SetFlag(QStringLiteral("FTOP"), on); });
    separator("N6", true);
    add(aColumnsSetup, "MenuItem1", true);
    add(aClipbrdCopy, "MenuItem11", true);
    connect(menu, &QMenu::aboutToShow, this, &TProductListCommands::PrepareMenu);
    UpdateActions();
}

bool TProductListCommands::eventFilter(QObject* watched, QEvent* event)
{
    // Enter with no modifier opens the editor only while no cell is being edited, since then the
    // key belongs to the cell. The key is consumed even if the edit action is disabled and trigger
    // does nothing.
    if (event->type() == QEvent::KeyPress && watched == m_frame->Grid()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier
            && !m_frame->Grid()->EditLink()) {
            m_frame->aEditProduct->trigger();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// A list counts as loaded when its data is in and no data thread is left on the grid. Without a
// grid the answer is false.
bool TProductListCommands::Loaded() const
{
    TVTGrid* grid = m_frame->Grid();
    return grid && grid->DataLoaded() && !grid->DataThread();
}

// The commands read FocusedRow()->ID on the strength of this test, so a new command has to ask it,
// or an action enabled by it, before touching the row.
bool TProductListCommands::HasFocusedRow() const
{
    TVTGrid* grid = m_frame->Grid();
    return grid && grid->RowCount() > 0 && grid->FocusedRow();
}

// Related lists are numbered from 0 and the main list has a negative index. The same number is
// stored as ftype in the links.
bool TProductListCommands::MainList() const
{
    return m_frame->RelatedIndex() < 0;
}

bool TProductListCommands::CategoryShown() const
{
    // A product outside every category would leave every list, and a text page lists none.
    return m_frame->CategoryID() != -1 && m_frame->CategoryDirType() != 1;
}

// The same three conditions enable the mark actions in UpdateActions; a change to one place has to
// be made in the other.
bool TProductListCommands::MarksUsable() const
{
    TVTGrid* grid = m_frame->Grid();
    return grid->CheckSupport() && Loaded() && HasFocusedRow();
}

// Sets each state from what the list shows now. For example, a loaded but empty main list in a
// category with products allows a new product, while edit, copy and delete stay off because there
// is no focused row.
void TProductListCommands::UpdateActions()
{
    const bool loaded = Loaded();
    const bool focused = loaded && HasFocusedRow();
    const bool main = MainList();
    m_frame->aAddProduct->setEnabled(loaded && main && CategoryShown());
    m_frame->aEditProduct->setEnabled(focused);
    m_frame->aCopyProduct->setEnabled(focused && main && CategoryShown());
    m_frame->aDelProduct->setEnabled(focused && main);
    // Neither loading nor a focused row is asked for, as an empty related list must be able to
    // take its first link. What it does need is an owner product, and -1 means there is none.
    m_frame->aAddRelatedProduct->setEnabled(!main && m_frame->RelatedProductID() != -1);
    m_frame->aDelRelatedProduct->setEnabled(focused && !main);
    const bool marks = m_frame->Grid()->CheckSupport() && focused;
    for (QAction* a : {aSelectProduct, aSelectAll, aUnSelectAll})
        a->setEnabled(marks);
    aClipbrdCopy->setEnabled(focused);
    m_frame->aSelectViewPort->setEnabled(loaded);
    m_frame->aSelectCatalogVid->setEnabled(loaded);
}

void TProductListCommands::PrepareMenu()
{
    UpdateActions();
    TVTGrid* grid = m_frame->Grid();
    miSearchMode->setChecked(grid->SearchBeginLine());
    const bool focused = Loaded() && HasFocusedRow();
    miProductIsNew->setEnabled(focused);
    miProductIsTop->setEnabled(focused);
    // Only the value 1 shows as set. Without a focused row the comparison is cut short before the
    // grid is asked for a value, and both items appear unchecked.
    miProductIsNew->setChecked(focused && grid->GetValueAsInteger(QStringLiteral("FNEW")) == 1);
    miProductIsTop->setChecked(focused && grid->GetValueAsInteger(QStringLiteral("FTOP")) == 1);
    FillRelatedMenu();
    FillBatchMenu();
}

void TProductListCommands::FillRelatedMenu()
{
    if (!miAddRelatedProducts->menuAction()->isVisible())
        return;
    if (HasProductBookmarks(m_frame->Connection())) {
        // The old items go first, or each opening of the menu would add another set of them.
        miAddRelatedProducts->clear();
        // A count of 3 gives items for lists 0, 1 and 2. Each item captures its own number by
        // value, and LinkMarkedProducts stores that number as ftype.
        for (int list = 0; list < AppConst().RelatedModulesCount; ++list) {
            QAction* item = miAddRelatedProducts->addAction(GetRelatedPanelTitle(list));
            item->setData(list);
            connect(item, &QAction::triggered, this, [this, list] { LinkMarkedProducts(list); });
        }
    }
    miAddRelatedProducts->setEnabled(!miAddRelatedProducts->isEmpty());
}

void TProductListCommands::FillBatchMenu()
{
    const TCatalogWindowHooks& hooks = CatalogWindowHooks();
    QMenu* batch = m_frame->BatchProcessingPopupMenu;
    // Both hooks are needed: one fills the submenu, the other opens the window for the chosen
    // mode. With either unset the submenu is disabled and left unfilled.
    if (!hooks.FillBatchProcessingMenu || !hooks.ShowBatchProcessing) {
        MIBatchProcessing->setEnabled(false);
        return;
    }
    hooks.FillBatchProcessingMenu(batch, [this](int mode) { ChooseBatchMode(mode); });
    // The batch works on marked products, so the submenu needs at least one mark of the user
    // besides rows in the list. The marks are asked for only when there are rows.
    MIBatchProcessing->setEnabled(m_frame->Grid()->RowCount() > 0 && HasProductBookmarks(m_frame->Connection()));
}

void TProductListCommands::ChooseBatchMode(int mode)
{
    const TCatalogWindowHooks& hooks = CatalogWindowHooks();
    // A true answer ends the command here: no second document is made, and the chosen mode is not
    // handed on.
    if (hooks.ActivateBatchProcessing && hooks.ActivateBatchProcessing())
        return;
    // Tested before NewChildDoc, so that no empty child window is left when nothing can fill it.
    if (!hooks.ShowBatchProcessing)
        return;
    TChildDoc* doc = NewChildDoc(0, ChildDocOf(m_frame));
    hooks.ShowBatchProcessing(doc, m_frame->Connection(), m_frame->Grid(), mode);
}

// Takes the id from the database first, because the grid row and the table row must share it. With
// -1 nothing has been added yet and the callers just stop. On success the callers go on with the
// focused row, so they count on the appended row having the focus.
int TProductListCommands::AppendNewProduct()
{
    const qint64 id = m_frame->Connection()->GetNextValue(QStringLiteral("TPRODUCTS"));
    if (id == -1)
        return -1;
    TVTGrid* grid = m_frame->Grid();
    grid->AppendRow(int(id));
    return int(id);
}

// Reached in two ways: through the grid's event for an appended row, and directly from AddProduct
// when the list shows products by a condition. It relies on the callers having checked
// CategoryShown, as the shown category is stored with the product.
void TProductListCommands::InsertNewProduct(int id)
{
    // The number is made from the id, so new products differ before anyone edits them: id 57 gives
    // the number "00000057" and the name "Новый товар 00000057".
    const QString number = PadLeftZeros(QString::number(id), 8);
    auto q = CreateNativeQuery(m_frame->Connection());
    q->SetSQL(QStringLiteral(
        "INSERT INTO TPRODUCTS (    FID,    FIDDIRECTORIES,    FIDRELATED_OPTIONS,    FIDCURRENCY,    FNUMBER,    "
        "FNAME,    FQTY,    FSTATE,    FPRICE,    FAMOUNT,   FANALOGGROUP,   FNEW,   FTOP,   FCLIENTGROUPID)  "
        "VALUES (    :FID,    :FIDDIRECTORIES,    :FIDRELATED_OPTIONS,    :FIDCURRENCY,    :FNUMBER,    :FNAME,    "
        "0,    :FSTATE,    :FPRICE,    0,    '',    :FNEW,    :FTOP,    :FCLIENTGROUPID)"));
    q->SetParamIntegerByName(QStringLiteral("FID"), id);
    q->SetParamIntegerByName(QStringLiteral("FIDDIRECTORIES"), m_frame->CategoryID());
    q->SetParamIntegerByName(QStringLiteral("FIDRELATED_OPTIONS"), 0);
    q->SetParamIntegerByName(QStringLiteral("FIDCURRENCY"), AppConst().BaseCurrencyId);
    q->SetParamStringByName(QStringLiteral("FNUMBER"), number);
    q->SetParamStringByName(QStringLiteral("FNAME"), QStringLiteral("Новый товар ") + number);
    q->SetParamIntegerByName(QStringLiteral("FSTATE"), 1);
    q->SetParamFloatByName(QStringLiteral("FPRICE"), 0);
    q->SetParamIntegerByName(QStringLiteral("FNEW"), 0);
    q->SetParamIntegerByName(QStringLiteral("FTOP"), 0);
    q->SetParamIntegerByName(QStringLiteral("FCLIENTGROUPID"), 0);
    q->ExecSQL();
}

TfFormProductEdit* TProductListCommands::OpenEditorOnFocused()
{
    TVTGrid* grid = m_frame->Grid();
    // The refresh comes before the row is looked up, so no row pointer from before it is used. If
    // no row has the focus afterwards, the callers get a null editor.
    m_frame->RefreshFocusedRow();
    if (!grid->FocusedRow())
        return nullptr;
    return OpenProductEditor(m_frame->Connection(), grid, grid->FocusedRow()->ID, m_frame->CategoryAttrGroupID());
}

void TProductListCommands::AddProduct()
{
    // The states may be older than the last load or focus change, so they are worked out again
    // before the action is asked whether it may run.
    UpdateActions();
    // The availability of the command is tested first, so the user's right is not asked for a
    // command the list does not offer now.
    if (!m_frame->aAddProduct->isEnabled() || !AppUser().HasRight(kRightProducts, rmInsert, true))
        return;
    if (m_frame->ListsByCondition()) {
        // Such a list shows no product by the category it is stored in: a row added to it would
        // stay blank and leave it on the next refresh. The user hears where the product goes,
        // and its editor opens on its own.
        const QString name = m_frame->CategoryName().toHtmlEscaped();
        if (HtmlMsgQuestion(QStringLiteral("Раздел «%1» показывает товары по своему условию отбора, а не товары, "
                                           "сохранённые в нём. Новый товар будет сохранён в разделе «%1» и появится "
                                           "в его списке, только если подойдёт под условие.<br><br>Создать товар?")
                                .arg(name))
            != TfDialogHtml::ResultYes)
            return;
        // AppendNewProduct is left out on purpose, since it would put a row into the grid. The id
        // is taken here, the table row is written directly, and the editor is opened by id instead
        // of by the focused row.
        const qint64 id = m_frame->Connection()->GetNextValue(QStringLiteral("TPRODUCTS"));
        if (id == -1)
            return;
        InsertNewProduct(int(id));
        if (TfFormProductEdit* editor =
                OpenProductEditor(m_frame->Connection(), m_frame->Grid(), int(id), m_frame->CategoryAttrGroupID()))
            editor->SetMadeForEditor();
        return;
    }
    if (AppendNewProduct() == -1)
        return;
    if (TfFormProductEdit* editor = OpenEditorOnFocused())
        editor->SetMadeForEditor();
}

void TProductListCommands::CopyProduct()
{
    UpdateActions();
    if (!m_frame->aCopyProduct->isEnabled() || !AppUser().HasRight(kRightProducts, rmInsert, true))
        return;
    TVTGrid* grid = m_frame->Grid();
    // The id is read now because appending moves on to the new row, and it is needed later to
    // return to the source.
    const int source = grid->FocusedRow()->ID;
    const int target = AppendNewProduct();
    if (target == -1)
        return;
    bool copied = false;
    QString cutNotice;
    // A failed copy would leave a stray "new product" behind: its row goes again.
    auto dropTarget = [&] {
        // The table row goes first, then the grid row, and that only if the focus is still on it:
        // DeleteFocusedRow would otherwise take out another product. Last, the focus returns to
        // the source if it is still listed.
        Exec(m_frame->Connection(), QStringLiteral("DELETE FROM TPRODUCTS WHERE FID = ") + QString::number(target));
        if (grid->FocusedRow() && grid->FocusedRow()->ID == target)
            grid->DeleteFocusedRow();
        if (TVTGridDataClass* row = grid->FindRowByID(source))
            grid->FocusRow(row, false);
    };
    // The product with default values already exists at this point. An exception therefore removes
    // it as a false answer does, and is then passed on so that the caller still learns of the
    // failure.
    try {
        copied = CopyProductData(m_frame->Connection(), source, target, &cutNotice);
    } catch (...) {
        dropTarget();
        throw;
    }
    if (!copied) {
        dropTarget();
        return;
    }
    // The grid row still holds what it had before the copy was written, and the refresh inside
    // this call reads it again before the editor opens.
    OpenEditorOnFocused();
    // The notice waits until the editor is open. It is plain text shown in an HTML message, so it
    // is escaped.
    if (!cutNotice.isEmpty())
        HtmlMsgInformation(cutNotice.toHtmlEscaped());
}

void TProductListCommands::EditProduct()
{
    UpdateActions();
    // The right to view is enough to open the editor. The action needs just a focused row, so this
    // works in the main and the related lists alike.
    if (!m_frame->aEditProduct->isEnabled() || !AppUser().HasRight(kRightProducts, rmView, true))
        return;
    OpenProductEditor(m_frame->Connection(), m_frame->Grid(), m_frame->Grid()->FocusedRow()->ID, 0);
}

void TProductListCommands::DeleteProduct()
{
    UpdateActions();
    if (!m_frame->aDelProduct->isEnabled() || !AppUser().HasRight(kRightProducts, rmDelete, true))
        return;
    TVTGrid* grid = m_frame->Grid();
    const int id = grid->FocusedRow()->ID;
    const QString name = grid->GetValueAsString(QStringLiteral("FNAME"));
    // An open editor still holds this product, and deleting the row under it would leave its save
    // without a target.
    if (IsProductEditorOpen(id)) {
        HtmlMsgError(PlainInMessage(QStringLiteral("Ошибка удаления открытой на изменение позиции «%1».").arg(name)));
        return;
    }
    if (HtmlMsgQuestion(QStringLiteral("Вы действительно хотите <b>удалить</b> позицию «%1»?").arg(name))
        != TfDialogHtml::ResultYes)
        return;
    auto q = CreateNativeQuery(m_frame->Connection());
    q->SetSQL(QStringLiteral("DELETE FROM TPRODUCTS WHERE (FID = :FID)"));
    q->SetParamIntegerByName(QStringLiteral("FID"), id);
    q->ExecSQL();
    // Reached only when the statement went through; if ExecSQL throws, the row stays in the list
    // as the product stays in the table.
    grid->DeleteFocusedRow();
}

void TProductListCommands::AddRelatedProduct()
{
    UpdateActions();
    if (!m_frame->aAddRelatedProduct->isEnabled() || !AppUser().HasRight(kRightProducts, rmModify, true))
        return;
    // The choice arrives later, from another window, when this list may already be closed. The
    // guarded pointer is null by then and the choice is dropped.
    QPointer<TProductListCommands> self(this);
    OpenCatalogForSelection(m_frame, m_frame->Connection(),
                            [self](QObject*, int code, const QString&, const QString&, const QString&,
                                   const QString&) {
                                if (self)
                                    self->RelatedProductChosen(code);
                            });
}

void TProductListCommands::RelatedProductChosen(int productId)
{
    // The owner is read when the choice arrives, so the link goes to the product the list belongs
    // to at that moment; with no owner nothing is written.
    const int owner = m_frame->RelatedProductID();
    if (owner == -1)
        return;
    if (productId == owner) {
        HtmlMsgError(QStringLiteral("Позиция не может быть сопутствующей сама себе!"));
        return;
    }
    // Owner 12, chosen product 34 and related list 1 give the values (12 ,34,1).
    Exec(m_frame->Connection(), QStringLiteral("insert into ttyingproducts (fidproduct,fidtyingproduct,ftype) VALUES(")
                                    + QString::number(owner) + QStringLiteral(" ,") + QString::number(productId)
                                    + QLatin1Char(',') + QString::number(m_frame->RelatedIndex())
                                    + QLatin1Char(')'));
    // The insert bypasses the grid, so the list is read again. What ClearRows returns goes to
    // Reload to put the focus back.
    const int focused = m_frame->ClearRows();
    m_frame->Reload(focused);
}

void TProductListCommands::DeleteRelatedProduct()
{
    UpdateActions();
    if (!m_frame->aDelRelatedProduct->isEnabled() || !AppUser().HasRight(kRightProducts, rmModify, true))
        return;
    TVTGrid* grid = m_frame->Grid();
    const QString name = grid->GetValueAsString(QStringLiteral("FNAME"));
    if (HtmlMsgQuestion(
            QStringLiteral("Вы действительно хотите <b>удалить</b> позицию «%1» из списка сопутствующих?").arg(name))
        != TfDialogHtml::ResultYes)
        return;
    // Only this list's link goes: the same product may stay in the product's other lists.
    auto q = CreateNativeQuery(m_frame->Connection());
    q->SetSQL(QStringLiteral("DELETE FROM ttyingproducts WHERE (fidtyingproduct = :fidtyingproduct) and "
                             "(fidproduct=:fidproduct) and (ftype=:ftype)"));
    q->SetParamIntegerByName(QStringLiteral("fidtyingproduct"), grid->FocusedRow()->ID);
    q->SetParamIntegerByName(QStringLiteral("fidproduct"), m_frame->RelatedProductID());
    q->SetParamIntegerByName(QStringLiteral("ftype"), m_frame->RelatedIndex());
    q->ExecSQL();
    grid->DeleteFocusedRow();
}

void TProductListCommands::LinkMarkedProducts(int list)
{
    TVTGrid* grid = m_frame->Grid();
    if (!HasFocusedRow())
        return;
    const QString p = QString::number(grid->FocusedRow()->ID);
    const QString t = QString::number(list);
    // One statement links all the user's marks and leaves out the product itself and those already
    // in this list. With product 10 focused, list 2, marks on 10, 11 and 12, and 11 already linked
    // there, only 12 is added.
    Exec(m_frame->Connection(),
         QStringLiteral("insert into ttyingproducts (fidproduct,fidtyingproduct,ftype) SELECT ") + p
             + QStringLiteral(" as fid,  fidproducts, ") + t
             + QStringLiteral(" as ftype from  tbookmarkproducts WHERE FIDMEMBER=") + QString::number(AppUser().ID())
             + QStringLiteral(" and not fidproducts in (select fidtyingproduct from ttyingproducts  where fidproduct=")
             + p + QStringLiteral(" and ftype=") + t + QStringLiteral(") and fidproducts <> ") + p);
    // The focused row is reported again although it has not changed: in the catalog window this
    // starts the pause after which the related lists are reloaded and show the new links.
    if (const TProductFocusHandler handler = m_frame->FocusHandler())
        handler(grid, grid->FocusedRow());
}

void TProductListCommands::SetFlag(const QString& field, bool on)
{
    // A clicked item has already flipped its own check mark when this runs, so every refusal below
    // has to put it back. The field is expected to be FNEW or FTOP.
    QAction* item = field == u"FNEW" ? miProductIsNew : miProductIsTop;
    if (!Loaded() || !HasFocusedRow())
        return;
    // The flags change the product like any other field does.
    if (!AppUser().HasRight(kRightProducts, rmModify, true)) {
        item->setChecked(!on);
        return;
    }
    TVTGrid* grid = m_frame->Grid();
    const int value = on ? 1 : 0;
    // The value the list shows is what the guarded write expects to find in the table, so it is
    // read before anything changes.
    const int shown = grid->GetValueAsInteger(field);
    const int id = grid->FocusedRow()->ID;
    // The flag changes the product as its editor's save does (its change time with it), and never
    // over a flag another program set since the list read it, nor on a product deleted meanwhile.
    const bool saved = SaveGuarded([&] {
        TNativeTransaction transaction(m_frame->Connection());
        // Suppose the list shows 0, another program has since stored 1, and the user ticks the
        // item. The write expects 0 and does not go through, Commit is not reached, the item is
        // unticked again and the row is re-read.
        WriteProductColumn(m_frame->Connection(), id, {field, item->text(), TGuardKind::Integer}, qint64(shown),
                           qint64(value));
        transaction.Commit();
    });
    if (!saved) {
        // The list shows what is stored: the flag another program set, or no row for a product
        // it deleted.
        item->setChecked(shown == 1);
        m_frame->RefreshProductRow(id);
        UpdateActions();
        return;
    }
    // The grid takes the new value only after the save succeeded, so it does not show a flag that
    // was not stored.
    grid->SetValueAsInteger(field, value);
    grid->FocusedRow()->AcceptValues();
}

} // namespace kv
