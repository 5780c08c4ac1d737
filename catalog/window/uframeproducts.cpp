/*
 * Lists products in a grid, either those of a category or those related to one product, and keeps
 * the list in step with changes announced elsewhere in the program. LoadCategory and LoadRelated
 * record what to show and call Reload, which hands the grid a query factory and starts the load;
 * the grid then asks BuildSQL for the statement. BuildSQL keeps its result in m_listSQL, and
 * single-row refreshes and membership checks narrow that text by product id, so they follow the
 * same condition as the list. A negative m_relatedIndex means the main list, and select mode drops
 * its editing buttons and stored marks.
 */
#include "catalog/window/uframeproducts.h"

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/data/recordchanges.h"
#include "app/data/unativesqlfirebird.h"
#include "app/data/uvtgridviewport.h"
#include "app/rowmarks.h"
#include "app/tableroutines.h"
#include "app/uattrsetup.h"
#include "catalog/data/ucategorydata.h"
#include "catalog/data/ucategoryproductscountthread.h"
#include "catalog/data/udbproducts.h"
#include "catalog/filter/ufiltereditor.h"
#include "catalog/window/productlistcommands.h"
#include "controls/fbasechildform.h"
#include "controls/ushtmllabel.h"
#include "grid/gridroutines.h"
#include "grid/uvtgridfilterpanel.h"
#include "documents/data/calcprice.h"
#include "app/start/appexceptionhandler.h"

#include <QPainter>
#include <QTimer>

namespace kv {

namespace {

// Rows of products in stock.
const QColor kInStockColor(0xDE, 0xFF, 0xD2);

// The owner becomes the action's Qt parent and deletes it, so callers keep plain pointers.
QAction* NewAction(QObject* owner, const char* name, const QIcon& icon, const QString& caption)
{
    auto* action = new QAction(icon, caption, owner);
    action->setObjectName(QLatin1String(name));
    return action;
}

} // namespace

// The object name is settled first because the grid's name and the settings key are both built
// from it. CreateGrid runs before m_commands is assigned, which is why the grid's callbacks test
// m_commands before using it.
TfFrameProducts::TfFrameProducts(QWidget* parent, TNativeConnection* connection, TProductFocusHandler onFocus,
                                 int relatedIndex, bool selectMode)
    : TfFrameBase(parent), m_connection(connection), m_onFocus(std::move(onFocus)), m_relatedIndex(relatedIndex),
      m_selectMode(selectMode)
{
    // The main list is FRAME_PRODUCTS, a related list with index 2 is FRAME_PRODUCTS_RELATED2, and
    // select mode appends _SELECT. Changing these names detaches the view choice users have stored
    // under them.
    QString name = relatedIndex < 0 ? QStringLiteral("FRAME_PRODUCTS")
                                    : QStringLiteral("FRAME_PRODUCTS_RELATED") + QString::number(relatedIndex);
    if (selectMode)
        name += QStringLiteral("_SELECT");
    setObjectName(name);
    setMinimumHeight(50);

    pHeaderTitle = new QWidget(this);
    pHeaderTitle->setObjectName(QStringLiteral("pHeaderTitle"));
    pHeaderTitle->setFixedHeight(24);
    FrameCaptionLabel = new TsHtmlLabel(pHeaderTitle);
    FrameCaptionLabel->setObjectName(QStringLiteral("FrameCaption"));
    FrameCaptionLabel->SetImages(GridImages().Icons16);
    AlignChild(FrameCaptionLabel, TAlign::alClient, {4, 2, 4, 2});
    AlignChild(pHeaderTitle, TAlign::alTop);
    pHeaderTitle->hide();
    TOOLBARPANEL = NewToolbarPanel(this, 28, {});
    TOOLBARPANEL->hide();

    aAddProduct = NewAction(this, "aAddProduct", ImageListIcon(GridImages().Icons16, 6), QStringLiteral("Добавить"));
    aDelProduct = NewAction(this, "aDelProduct", ToolbarIcon(26), QStringLiteral("Удалить"));
    aEditProduct = NewAction(this, "aEditProduct", ToolbarIcon(29), QStringLiteral("Изменить"));
    aCopyProduct = NewAction(this, "aCopyProduct", ToolbarIcon(44), QStringLiteral("Копировать"));
    aAddRelatedProduct = NewAction(this, "aAddRelatedProduct", ImageListIcon(GridImages().Icons16, 6), QStringLiteral("Добавить"));
    aDelRelatedProduct = NewAction(this, "aDelRelatedProduct", ToolbarIcon(26), QStringLiteral("Удалить"));
    aSelectCatalogVid = NewAction(this, "aSelectCatalogVid", ToolbarIcon(54), QStringLiteral("Вид окна"));
    aSelectViewPort = NewAction(this, "aSelectViewPort", ToolbarIcon(42), QStringLiteral("Вид списка"));
    ProductsPopupMenu = new QMenu(this);
    ProductsPopupMenu->setObjectName(QStringLiteral("ProductsPopupMenu"));
    ViewPortPopupMenu = new QMenu(this);
    ViewPortPopupMenu->setObjectName(QStringLiteral("ViewPortPopupMenu"));
    CatalogVidPopupMenu = new QMenu(this);
    CatalogVidPopupMenu->setObjectName(QStringLiteral("CatalogVidPopupMenu"));
    BatchProcessingPopupMenu = new QMenu(this);
    BatchProcessingPopupMenu->setObjectName(QStringLiteral("BatchProcessingPopupMenu"));
    // The menu is filled anew at each opening, so it shows the views and the checked choice as
    // they stand at that moment.
    connect(aSelectViewPort, &QAction::triggered, this, [this] {
        FillViewPortMenu();
        ShowMenuBelow(ViewPortPopupMenu, aSelectViewPort);
    });
    connect(aSelectCatalogVid, &QAction::triggered, this, [this] {
        FillCatalogVidMenu();
        ShowMenuBelow(CatalogVidPopupMenu, aSelectCatalogVid);
    });

    CreateGrid();
    m_commands = new TProductListCommands(this);
}

TfFrameProducts::~TfFrameProducts()
{
    ClearRows();
    // The grid's events refer to this frame: the filter bar and the grid go first.
    m_filter.reset();
    // Qt would delete the grid as a child only in the base destructor, after this class's members
    // are gone, and a callback fired then would touch destroyed fields. Hence the explicit delete
    // here.
    delete m_grid.data();
}

// Builds the grid and wires its callbacks to this frame. The lambdas capture this, so the grid
// must not outlive the frame. The view is read from the settings last, and nothing is loaded until
// LoadCategory, LoadRelated or ChooseViewPort calls Reload.
void TfFrameProducts::CreateGrid()
{
    const bool main = m_relatedIndex < 0;
    QString gridName = objectName();
    if (m_selectMode)
        gridName += QStringLiteral("_select");
    // Left empty for related lists and in select mode, so ticking a row there writes nothing to
    // tbookmarkproducts.
    TVTGridDataChange onChecked;
    if (main && !m_selectMode)
        onChecked = [this](TVTGrid* grid, TVTGridDataClass* row) {
            SaveRowMarkForMember(m_connection, *grid, grid->NodeIndexOf(row), QStringLiteral("tbookmarkproducts"),
                                 QStringLiteral("fidproducts"));
        };
    m_grid = CreateVTGrid(
        gridName, this,
        nullptr, // set for each load, see Reload
        [this](TVTGrid*, QString& sql) { sql = BuildSQL(); },
        [this](TVTGrid*, TVTGridDataClass* row, int) { FocusChanged(row); },
        [this](TVTGrid*) { aEditProduct->trigger(); }, std::move(onChecked), nullptr,
        [this](TVTGrid* grid, std::uint32_t, TVTGridDataClass* row, int, QPainter* painter, const QRect& rect) {
            // -2 means the column has not been looked up since the last load. The lookup happens
            // at the first painted row and its result is kept, so later rows skip the search by
            // name; a negative result leaves the rows unpainted.
            if (m_qtyField == -2)
                m_qtyField = grid->FieldIndexByName(QStringLiteral("FQTY"));
            if (m_qtyField >= 0 && row->GetAsFloat(m_qtyField) > 0)
                painter->fillRect(rect, kInStockColor);
        },
        nullptr, false, false);
    m_grid->SetFilterSupport(main);
    m_grid->SetSortSupport(true);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (!ProductsPopupMenu->isEmpty())
            ProductsPopupMenu->popup(m_grid->viewport()->mapToGlobal(at));
    });
    // The query is released into the grid's pointer, so this side no longer owns it. It carries
    // the list's own condition, which is how a refreshed row that no longer belongs is found
    // missing.
    m_grid->OnRefreshNativeQuery.Connect(this, [this](TNativeQuery*& query, int id) { query = ListedProductQuery(id).release(); });
    // What the list shows, written anywhere in the program:
    // - the table view it shows, or one of its columns (its editor in the settings): the list is
    //   laid out and read again as the view is stored now;
    // - a product written or refused: it shows here as stored, or leaves the list; many products
    //   at once (an import): the list is read again where the user is;
    // - the user's marks taken away wholesale (the batch window's «Снять пометку»): the marks the
    //   list shows are read again.
    const bool showsMarks = main && !m_selectMode;
    // Passing this as the context ends the connection with the frame. View changes are tested
    // before the open-editor check below, while product and mark changes come after it.
    connect(TRecordChanges::Instance(), &TRecordChanges::RecordChanged, this,
            [this, showsMarks](const QString& table, qint64 key, TRecordChange kind) {
                if ((table == u"TPRODVIDLIST" && (key == m_viewPort || kind == TRecordChange::TableChanged))
                    || (table == u"TPRODVIDDATA" && ShowsViewColumn(key, kind))) {
                    ReloadInPlace();
                    return;
                }
                // A product or mark change that arrives while a cell is being edited is passed
                // over, so the row under the editor is neither refreshed nor removed.
                if (m_grid->GetEditControl())
                    return;
                if (table == u"TPRODUCTS") {
                    if (kind == TRecordChange::TableChanged)
                        ReloadInPlace();
                    else
                        RefreshProductRow(int(key), kind);
                } else if (showsMarks && table == u"TBOOKMARKPRODUCTS") {
                    ReloadInPlace();
                }
            });
    m_grid->OnViewportGetFieldName.Connect(this, [](TVTGridViewport*, TVTGridViewportColumn*, QString& field) {
        // The price column shows the customer's price.
        if (field.compare(QLatin1String("FPRICE"), Qt::CaseInsensitive) == 0)
            field = QStringLiteral("FPRICECALC");
    });
    // Supplies the value list for columns tied to an attribute, where groupID is the attribute's
    // id. Only atGroup and atSpecial attributes are answered; result is set to true just for
    // those.
    m_grid->OnGetColumnValues.Connect(this, [this](TVTGrid*, TVTGridColumn* column, int groupID, bool& result) {
        const TAttrSetupListPtr attrs = GetAttrSetupList(m_connection);
        TAttrSetupItem* item = groupID > 0 ? attrs->FindByID(groupID) : nullptr;
        if (!item || (item->AttrKind != atGroup && item->AttrKind != atSpecial))
            return; // the grid's own values
        column->ValueList = item->GetValueList(m_connection);
        result = true;
    });
    // The column layout can differ after a load, so the remembered FQTY index is dropped and
    // looked up again at the next paint.
    m_grid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) {
        m_qtyField = -2;
        if (m_commands)
            m_commands->UpdateActions();
    });
    SetGridPopupMenu(m_grid, ProductsPopupMenu);
    if (main)
        m_filter = std::make_unique<TVTGridTopFilter>(m_grid, GridImages().Toolbar16);
    AlignChild(m_grid, TAlign::alClient);

    m_viewPort = ConfigReadInteger(ViewPortKey(), AppConst().ProductViewportId);
}

// Builds the settings key for the chosen view from the window's name and the frame's name, so each
// window remembers its own. A main list in a window named X gives
// windows/X/FRAME_PRODUCTS/Viewport. The parents are walked at each call, so the answer depends on
// where the frame sits at that time.
QString TfFrameProducts::ViewPortKey() const
{
    // The owner is the window the frame sits in (a child window, else the top-level one). A
    // child window's panel is moved into its document, so the document names the window.
    QString owner;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        owner = w->objectName();
        // This test has to come before the general window test: for a docked panel the name wanted
        // is that of the docked object, not of the document around it.
        if (auto* doc = qobject_cast<TChildDoc*>(w); doc && doc->DockedObject) {
            owner = doc->DockedObject->objectName();
            break;
        }
        if (qobject_cast<TfBaseChildForm*>(w) || w->isWindow())
            break;
    }
    return QStringLiteral("windows/") + owner + QLatin1Char('/') + objectName() + QStringLiteral("/Viewport");
}

// Runs for a focus move, for a refreshed focused row and, with a null row, when the list has been
// emptied. Commands are updated before the outside handler is told.
void TfFrameProducts::FocusChanged(TVTGridDataClass* row)
{
    if (m_commands)
        m_commands->UpdateActions();
    if (m_onFocus)
        m_onFocus(m_grid, row);
}

// Opens the menu under the action's toolbar button. Of several visible widgets showing the action
// the last one found is used; with none, the menu opens at the mouse cursor.
void TfFrameProducts::ShowMenuBelow(QMenu* menu, QAction* action)
{
    QWidget* button = nullptr;
    for (QObject* o : action->associatedObjects())
        if (auto* w = qobject_cast<QWidget*>(o); w && w != menu && w->isVisible())
            button = w;
    const QPoint at = button ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos();
    menu->popup(at);
}

// Shows a category's products. A null category leaves m_category empty, and BuildSQL then adds no
// category restriction at all. The needed fields are copied, so later reloads do not depend on the
// caller's category object.
void TfFrameProducts::LoadCategory(const TCategoryDataClass* category, int viewId)
{
    ClearRows();
    m_category.reset();
    if (category) {
        m_category = std::make_unique<TCategoryKey>();
        m_category->id = category->ID;
        m_category->dirType = category->DirType;
        m_category->attrGroup = category->AttrGroupID;
        m_category->name = category->Name;
        m_category->condition = category->FilterData;
    }
    // The category's own view wins, then the caller's, then the stored one. With ProductViewID 12
    // and viewId 5 the list uses 12; with -1 and 5 it uses 5; with both -1 it reads the setting.
    // The result is not written back, so a category's view does not replace the user's stored
    // choice.
    if (category && category->ProductViewID != -1)
        m_viewPort = category->ProductViewID;
    else if (viewId != -1)
        m_viewPort = viewId;
    else
        m_viewPort = ConfigReadInteger(ViewPortKey(), AppConst().ProductViewportId);
    m_categoryID = category ? category->ID : -1;
    Reload(-1);
}

// Shows the products tied to productId. The same id again returns at once without a reload, and -1
// empties the list without starting a query.
void TfFrameProducts::LoadRelated(int productId)
{
    if (productId == m_relatedProductID)
        return;
    if (productId == -1) {
        m_relatedProductID = -1;
        m_grid->ClearData();
        return;
    }
    // The new id must be stored before Reload, because BuildSQL reads it from m_relatedProductID.
    ClearRows();
    m_relatedProductID = productId;
    Reload(-1);
}

// Starts a load with the current view and asks the grid to focus focusId; callers here pass -1. It
// uses m_commands without a test, so it may be called only once the constructor has finished.
void TfFrameProducts::Reload(int focusId)
{
    m_qtyField = -2;
    m_grid->SetIDViewPort(m_viewPort);
    // The loading thread takes the view as it stands now and never reads this frame or the grid.
    m_grid->OnCreateNativeQuery.Connect(this, [connection = m_connection, view = m_viewPort](TNativeQuery*& query) {
        query = CreateProductListQuery(connection, view, true).release();
    });
    // A load right after another (keys held down in the tree) waits a moment, so that only the
    // last one queries; a single choice loads at once.
    m_grid->SetDelayOpen(m_sinceLoad.isValid() && m_sinceLoad.elapsed() < kRepeatedLoadMs);
    // Restarted by every load, delayed ones included, so a steady run of quick choices keeps being
    // delayed. Before the first load the timer is invalid, and that load is not delayed.
    m_sinceLoad.start();
    m_grid->LoadData(focusId);
    m_commands->UpdateActions();
}

// Empties the grid and answers the id of the row that had the focus, or -1 when there was no grid,
// row or focus. The id is taken first because the row does not survive ClearData.
int TfFrameProducts::ClearRows()
{
    if (!m_grid)
        return -1;
    TVTGridDataClass* focused = m_grid->RowCount() > 0 ? m_grid->FocusedRow() : nullptr;
    const int id = focused ? focused->ID : -1;
    m_grid->ClearData();
    if (m_commands)
        m_commands->UpdateActions();
    return id;
}

// Builds the query for one product as this list would show it. For id 15 it appends " AND
// (P.FID=15)" to m_listSQL, so BuildSQL must have run before and its text must still accept a
// further AND term.
std::unique_ptr<TNativeQuery> TfFrameProducts::ListedProductQuery(int id) const
{
    auto q = CreateProductListQuery(m_connection, m_viewPort, false);
    // The list's own condition too: a product that does not belong here (moved to another
    // category) is not found.
    q->SetSQL(m_listSQL + QStringLiteral(" AND (P.FID=") + QString::number(id) + QLatin1Char(')'));
    return q;
}

// Brings one product up to date after it was written or refused. A listed row is re-read in place,
// or removed when the list's condition no longer returns it. A product not listed is looked up
// with the same condition, and only a hit causes a reload.
void TfFrameProducts::RefreshProductRow(int id, TRecordChange kind)
{
    // A load on its way reads the product itself; its rows and focus are not yet the user's place.
    if (!m_grid->DataLoaded())
        return;
    for (int i = 0; i < m_grid->RowCount(); ++i) {
        TVTGridDataClass* row = m_grid->RowAt(i);
        if (row->ID != id)
            continue;
        // Noted before the refresh, since after RemoveRow the pointer can no longer be compared
        // with the focused row.
        const bool focused = row == m_grid->FocusedRow();
        if (!m_grid->RefreshRow(row)) {
            // A focused row hands the focus on, and the grid reports that; an emptied list is
            // reported here, so that the panels beside it clear.
            m_grid->RemoveRow(row);
            if (focused && m_grid->RowCount() == 0)
                FocusChanged(nullptr);
            else if (m_commands)
                m_commands->UpdateActions();
        } else if (focused) {
            FocusChanged(row);
        }
        return;
    }
    // A product the list never read (made new, moved here, now meeting the category's condition)
    // takes its place as the list's own query orders it, once that query returns it.
    if (m_listSQL.isEmpty() || kind == TRecordChange::Deleted)
        return;
    // The probe runs in answer to an announcement, so a database error is swallowed here and does
    // not reach whoever made the change.
    try {
        auto q = ListedProductQuery(id);
        q->Open();
        if (!q->Eof())
            ReloadInPlace();
    } catch (const std::exception&) {
        // The list stays as it is; the next load shows the product.
    }
}

// Gathers requests into one reload at the next turn of the event loop: an import that announces
// ten changes in a row reads the list once. The timer is bound to this, so it does not fire for a
// destroyed frame.
void TfFrameProducts::ReloadInPlace()
{
    if (m_reloadPending)
        return;
    m_reloadPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the reload, so that an announcement arriving during it can schedule
        // another.
        m_reloadPending = false;
        // An emptied list (no category, no product to relate to) stays empty.
        if (m_grid->DataLoaded() && !m_grid->GetEditControl())
            m_grid->ReloadInPlace();
    });
}

// Tells whether a changed view column belongs to the view on display by reading its owner from
// tprodviddata. A wholesale change counts as a match without a query, and a failed query counts as
// no match, leaving the layout alone.
bool TfFrameProducts::ShowsViewColumn(qint64 column, TRecordChange kind) const
{
    if (kind == TRecordChange::TableChanged)
        return true;
    // A column deleted names no view any more: the list is laid out again, as it may have been one
    // of its own.
    try {
        auto q = CreateNativeQuery(m_connection);
        q->SetSQL(QStringLiteral("select fidprodvidlist from tprodviddata where fid = :fid"));
        q->SetParamIntegerByName(QStringLiteral("fid"), column);
        q->Open();
        return q->Eof() || q->GetFieldInteger(0) == m_viewPort;
    } catch (const std::exception&) {
        return false;
    }
}

void TfFrameProducts::RefreshFocusedRow()
{
    m_grid->RefreshRow(nullptr);
}

// Turns a category's stored condition into SQL over the product fields and the configured
// attributes. Without an attribute list the fields are filled from an empty one. An empty answer
// makes BuildSQL treat the condition as unusable and report the text left in error.
QString TfFrameProducts::CategoryConditionSQL(const QString& text, QString* error) const
{
    TIDList fields;
    const TAttrSetupListPtr attributes = GetAttrSetupList(m_connection);
    if (attributes)
        FillProductConditionFields(fields, *attributes, true);
    else
        FillProductConditionFields(fields, TAttrSetupList(), true);
    return ProductConditionSQL(text, fields, error);
}

// Composes the list's statement from the view's base select and the restriction for the current
// mode, and stores it in m_listSQL. Each call also resets m_conditionError. A category with
// dirType 1, or no category, gets no restriction.
QString TfFrameProducts::BuildSQL()
{
    BuildProductSelectSQL(m_baseSQL, m_connection, m_viewPort, false, AppConst().PricingMode, true, QString(),
                          QString());
    QString sql = m_baseSQL;
    m_conditionError.clear();
    if (m_relatedIndex < 0) {
        if (m_category && m_category->dirType != 1) {
            if (!m_category->condition.isEmpty()) {
                QString error;
                const QString condition = CategoryConditionSQL(m_category->condition, &error);
                if (!condition.isEmpty()) {
                    // The parentheses keep an OR inside the condition from escaping the terms
                    // joined before and after it.
                    sql += QStringLiteral(" AND (") + condition + QLatin1Char(')');
                } else {
                    // Only a condition the builder can read and write again reaches the list.
                    sql += QStringLiteral(" AND (1=0)");
                    m_conditionError = QStringLiteral("Раздел \"") + m_category->name + QStringLiteral("\" (")
                                       + QString::number(m_category->id) + QStringLiteral("): ") + error;
                    // The statement is rebuilt on every load, so each distinct message is reported
                    // once per frame. Name and id are part of the text, so the same error in
                    // another category is still reported.
                    if (!m_reportedConditions.contains(m_conditionError)) {
                        m_reportedConditions.insert(m_conditionError);
                        AppExceptionHandler().HandleException(this, m_conditionError);
                    }
                }
            } else {
                // A category without a condition lists the products filed directly in it: id 7
                // gives " AND P.FIDDIRECTORIES = 7", which does not reach into subcategories.
                sql += QStringLiteral(" AND P.FIDDIRECTORIES = ") + QString::number(m_category->id);
            }
        }
    } else {
        // For product 15 and index 2 this picks the products that ttyingproducts ties to 15 with
        // ftype 2.
        sql += QStringLiteral(" AND (P.FID in  (select fidtyingproduct from ttyingproducts t2p where t2p.fidproduct = ")
               + QString::number(m_relatedProductID) + QStringLiteral(" and t2p.ftype=")
               + QString::number(m_relatedIndex) + QStringLiteral(")) ");
    }
    m_listSQL = sql;
    return sql;
}

// Mirrors the branch in BuildSQL that applies a stored condition; the two tests have to change
// together.
bool TfFrameProducts::ListsByCondition() const
{
    return m_relatedIndex < 0 && m_category && m_category->dirType != 1 && !m_category->condition.isEmpty();
}

QString TfFrameProducts::CategoryName() const
{
    return m_category ? m_category->name : QString();
}

// Asks the database whether the current category or relation includes the product, regardless of
// which rows the grid has loaded. It rebuilds the statement, so m_listSQL and m_conditionError are
// renewed as well. Database errors pass to the caller.
bool TfFrameProducts::ListsProduct(int productId)
{
    auto q = CreateProductListQuery(m_connection, m_viewPort, false);
    q->SetSQL(BuildSQL() + QStringLiteral(" AND (P.FID=") + QString::number(productId) + QLatin1Char(')'));
    q->Open();
    return !q->Eof();
}

// The base class sets up the panel first, then the buttons are added to it. Select mode gets only
// the two view choosers, and a related list gets its own add and delete actions and no window
// layout chooser.
void TfFrameProducts::SetupToolbar(QWidget* panel)
{
    TfFrameBase::SetupToolbar(panel);
    auto dockRight = [](TSpeedButtonEx* button) {
        if (button)
            AlignChild(button, TAlign::alRight);
    };
    if (m_relatedIndex < 0) {
        if (!m_selectMode) {
            AddToolbarSeparator();
            for (QAction* a : {aAddProduct, aDelProduct, aEditProduct, aCopyProduct})
                AddToolbarButton(a, true);
        }
        dockRight(AddToolbarButton(aSelectCatalogVid, true));
        dockRight(AddToolbarButton(aSelectViewPort, true));
    } else {
        AddToolbarButton(aDelRelatedProduct, true);
        AddToolbarButton(aAddRelatedProduct, true);
        dockRight(AddToolbarButton(aSelectViewPort, true));
    }
}

// A related list replaces the incoming caption with its panel title. The base class receives the
// caption by reference and runs before the label is filled, so the label shows what it leaves
// there.
void TfFrameProducts::DoSetCaption(QString& caption)
{
    if (m_relatedIndex >= 0)
        caption = GetRelatedPanelTitle(m_relatedIndex);
    TfFrameBase::DoSetCaption(caption);
    FrameCaptionLabel->SetCaption(QStringLiteral("<p align=\"left\"><IMG src=\"idx:28\" align=\"middle\"></img><font "
                                                 "size=\"9px\"> <b>")
                                  + caption + QStringLiteral("</b></font></p>"));
}

void TfFrameProducts::DoShowToolbar(bool value)
{
    pHeaderTitle->setVisible(value);
    if (value)
        AlignChild(pHeaderTitle, TAlign::alTop);
}

// Offers only the views whose DocType is -1. The id is copied into the handler, so the menu item
// does not hold on to the view object, which may be gone by the time it is clicked.
void TfFrameProducts::FillViewPortMenu()
{
    ViewPortPopupMenu->clear();
    const TVTGridViewportList& views = VTGridViewports();
    for (int i = 0; i < views.Count(); ++i) {
        const TVTGridViewport* view = views.GetItem(i);
        if (view->DocType != -1)
            continue;
        QAction* item = ViewPortPopupMenu->addAction(view->Title);
        item->setData(view->ID);
        item->setCheckable(true);
        item->setChecked(view->ID == m_viewPort);
        const int id = view->ID;
        connect(item, &QAction::triggered, this, [this, id] { ChooseViewPort(id); });
    }
}

// Stores the user's choice for this window and reloads with it. m_viewPort must be set before
// Reload, which passes it to the grid and the query. A category with its own view still overrides
// the choice when it is loaded next.
void TfFrameProducts::ChooseViewPort(int viewId)
{
    m_viewPort = viewId;
    ConfigWriteInteger(ViewPortKey(), viewId);
    for (QAction* item : ViewPortPopupMenu->actions())
        item->setChecked(item->data().toInt() == viewId);
    ClearRows();
    Reload(-1);
}

// Lists the stored window layouts. Choosing one only broadcasts CatalogVidChange with the id,
// title and layout text; nothing is applied or saved here.
void TfFrameProducts::FillCatalogVidMenu()
{
    CatalogVidPopupMenu->clear();
    // The menu checks the view the window it sits in has chosen.
    const int current = ConfigReadInteger(QStringLiteral("windows/%1/windowvieport")
                                              .arg(m_selectMode ? QStringLiteral("formcatalogselect")
                                                                : QStringLiteral("formcatalog")),
                                          -1);
    auto q = CreateNativeQuery(m_connection);
    q->SetSQL(QStringLiteral("SELECT * FROM TMAINVIDLIST ORDER BY FTITLE  "));
    q->Open();
    while (!q->Eof()) {
        const int id = q->FieldAsInteger(QStringLiteral("FID"));
        const QString title = q->FieldAsString(QStringLiteral("FTITLE"));
        const QString layout = q->FieldAsString(QStringLiteral("FPARAMS"));
        QAction* item = CatalogVidPopupMenu->addAction(title);
        item->setData(id);
        item->setCheckable(true);
        item->setChecked(id == current);
        // Title and layout are captured by value because the query is closed long before an item
        // can be clicked.
        connect(item, &QAction::triggered, this, [this, id, title, layout] {
            auto* event = new TBroadcastEventObject;
            event->ID = id;
            event->Text1 = title;
            event->Text2 = layout;
            BroadcastChildEvent(this, QStringLiteral("CatalogVidChange"), event);
        });
        q->Next();
    }
    q->Close();
}

// The index -1 is what makes this the main list, with filter support and category conditions.
TfFrameProducts* CreateProductsFrame(QWidget* parent, TNativeConnection* connection, TProductFocusHandler onFocus,
                                     bool selectMode)
{
    return new TfFrameProducts(parent, connection, std::move(onFocus), -1, selectMode);
}

// relatedIndex must be zero or more, since a negative one would build a main list. It selects the
// ftype of the relation and is part of the frame's name, so lists with different indexes keep
// separate settings.
TfFrameProducts* CreateRelatedProductsFrame(QWidget* parent, TNativeConnection* connection,
                                            TProductFocusHandler onFocus, int relatedIndex)
{
    return new TfFrameProducts(parent, connection, std::move(onFocus), relatedIndex, false);
}

} // namespace kv
