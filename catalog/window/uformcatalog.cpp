/*
 * Builds the product catalog window and keeps its panes in step with the focused category and
 * product. BuildFrames creates the frames, ties them to named layout items and lays them out from
 * a stored text; it has to run after the window's mode is set. Choosing a category empties the
 * detail panes and loads the list, while a focused row passes through ProductFocusChanged and a
 * short pause to ProductChanged, which fills the panes. Some frames come from hooks that may be
 * unset, so pane and hook are tested before use. Pane widths exist twice: as the user chose them,
 * and as FitPanes narrows them to the room there is.
 */
#include "catalog/window/uformcatalog.h"

#include "app/applog.h"
#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/data/recordchanges.h"
#include "app/data/unativesqlfirebird.h"
#include "controls/childopener.h"
#include "app/routines.h"
#include "catalog/data/quicksearchlist.h"
#include "catalog/descr/fframeproductdescr.h"
#include "catalog/editor/uformproductedit.h"
#include "controls/alignlayout.h"
#include "controls/speedbuttonex.h"
#include "controls/ukvsplitter.h"
#include "controls/ueditbtnex.h"
#include "controls/uformpopupicklist.h"
#include "grid/gridroutines.h"

#include <QKeyEvent>
#include <QMdiArea>
#include <QTimer>

#include <algorithm>

namespace kv {

namespace {

constexpr int kRightPaneWidth = 320;
// The least a side pane or the product list between them is narrowed to.
constexpr int kSidePaneMinWidth = 150;
constexpr int kCenterMinWidth = 250;

// The panel starts hidden, so one that receives no content does not show as an empty strip. The
// 200 by 200 size is only a start; the layout or the user changes it later.
QWidget* Panel(QWidget* parent, const char* name, TAlign align)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setMinimumSize(5, 5);
    panel->resize(200, 200);
    AlignChild(panel, align);
    panel->hide();
    return panel;
}

// A list that has an fid column names its product there; in any other list the row's own ID is the
// product's.
int RowProductID(TVTGrid* grid, TVTGridDataClass* row)
{
    const int field = grid->FieldIndexByName(QStringLiteral("fid"));
    return field >= 0 ? row->GetAsInteger(field) : row->ID;
}

// Lists of different kinds need not have the same columns; a missing one gives an empty text
// instead of an error.
QString RowText(TVTGrid* grid, TVTGridDataClass* row, const char* name)
{
    const int field = grid->FieldIndexByName(QLatin1String(name));
    return field >= 0 ? row->GetAsString(field) : QString();
}

} // namespace

// The one set of hooks for the program, created on the first call, so code that fills it does not
// depend on the order in which static objects are set up. A hook nobody set tests as false.
TCatalogWindowHooks& CatalogWindowHooks()
{
    static TCatalogWindowHooks hooks;
    return hooks;
}

// Makes only what both modes of the window share: panels, actions, the search field and the timer.
// The frames wait for BuildFrames, because whether the window is a selection window is not known
// yet here.
TfFormCatalog::TfFormCatalog(TChildDoc* doc, TNativeConnection* connection) : TfBaseChildForm(doc, connection)
{
    setObjectName(QStringLiteral("fFormCatalog"));
    setWindowTitle(QStringLiteral("Каталог товаров"));
    PCATALOG = new QWidget(this);
    PCATALOG->setObjectName(QStringLiteral("PCATALOG"));
    CATALOGTOOLBAR = new QWidget(PCATALOG);
    CATALOGTOOLBAR->setObjectName(QStringLiteral("CATALOGTOOLBAR"));
    CATALOGTOOLBAR->setFixedHeight(28);
    AlignChild(CATALOGTOOLBAR, TAlign::alTop, {2, 2, 2, 0});
    // The window's own buttons lie in a row of their own at the left; the frames place theirs
    // after it, and the search field is docked right.
    m_windowButtons = new QWidget(CATALOGTOOLBAR);
    m_windowButtons->setObjectName(QStringLiteral("CATALOGTOOLBARBUTTONS"));
    AlignChild(m_windowButtons, TAlign::alLeft);
    FRAME_TOP = Panel(PCATALOG, "FRAME_TOP", TAlign::alTop);
    FRAME_LEFT = Panel(PCATALOG, "FRAME_LEFT", TAlign::alLeft);
    FRAME_RIGHT = Panel(PCATALOG, "FRAME_RIGHT", TAlign::alRight);
    // Until the user sets it, the characteristics pane is wide enough for their titles and values.
    FRAME_RIGHT->resize(kRightPaneWidth, FRAME_RIGHT->height());
    FRAME_BOTTOM = Panel(PCATALOG, "FRAME_BOTTOM", TAlign::alBottom);
    FRAME_CATALOG = new QWidget(PCATALOG);
    FRAME_CATALOG->setObjectName(QStringLiteral("FRAME_CATALOG"));
    AlignChild(FRAME_CATALOG, TAlign::alClient);
    FRAME_CENTER = Panel(FRAME_CATALOG, "FRAME_CENTER", TAlign::alClient);

    aRefresh = new QAction(ToolbarIcon(46), QString(), this);
    aRefresh->setObjectName(QStringLiteral("aRefresh"));
    aRefresh->setToolTip(QStringLiteral("Обновить"));
    aRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    connect(aRefresh, &QAction::triggered, this, [this] { aRefreshExecute(); });
    aSelectCatalogProduct = new QAction(ToolbarIcon(28), QStringLiteral("Выбрать"), this);
    aSelectCatalogProduct->setObjectName(QStringLiteral("aSelectCatalogProduct"));
    // Stays off until ProductFocusChanged reports a row in a selection window.
    aSelectCatalogProduct->setEnabled(false);
    connect(aSelectCatalogProduct, &QAction::triggered, this, [this] { aSelectCatalogProductExecute(); });
    aFindProductClear = new QAction(ToolbarIcon(24), QString(), this);
    aFindProductClear->setObjectName(QStringLiteral("aFindProductClear"));
    aFindProductClear->setToolTip(QStringLiteral("Очистить"));
    connect(aFindProductClear, &QAction::triggered, this, [this] {
        EditFindProduct->SetText(QString());
        // The pop-up's rows point into the list and its view may still lay them out after it
        // closed: they go before the items do.
        if (TfFormPopupPickList* popup = EditFindProduct->Popup()) {
            popup->hide();
            popup->BeginRows();
            popup->EndRows();
        }
        // An empty list is also what makes the next search read the products again.
        EditFindProduct->PickList().Clear();
    });

    EditFindProduct = new TEditButtonPickList(CATALOGTOOLBAR);
    EditFindProduct->setObjectName(QStringLiteral("EditFindProduct"));
    EditFindProduct->setFixedWidth(251);
    EditFindProduct->Edit()->setPlaceholderText(QStringLiteral("Поиск позиции"));
    EditFindProduct->MinKeyCount = 1;
    // The list is filled at the first need and then kept, so typing does not query the database
    // each time. Products added later are found only after the list has been cleared.
    EditFindProduct->OnCreatePickListData = [this](QObject*, TPickList& list, bool& result) {
        if (list.Count() == 0)
            FillFindList(list);
        result = list.Count() > 0;
    };
    EditFindProduct->OnSelectItem = [this](QObject*) { FindProductChosen(); };
    EditFindProduct->Edit()->installEventFilter(this);
    AlignChild(EditFindProduct, TAlign::alRight, {0, 2, 0, 2});

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(kCatalogFollowMs);
    // A single shot that each focus change starts anew: it fires once, after the user has rested
    // on a row.
    Timer->setSingleShot(true);
    connect(Timer, &QTimer::timeout, this, [this] { ProductChanged(); });

    // The window has five places for related lists, so a configured 8 counts as 5 and a negative
    // number as 0. BuildFrames limits the count in the same way, and the two must agree for the
    // frames to find their items.
    AddCatalogItems(m_layout, std::clamp(AppConst().RelatedModulesCount, 0, 5));
    const std::pair<const char*, QWidget*> areas[] = {{"FRAME_TOP", FRAME_TOP},       {"FRAME_LEFT", FRAME_LEFT},
                                                      {"FRAME_CENTER", FRAME_CENTER}, {"FRAME_RIGHT", FRAME_RIGHT},
                                                      {"FRAME_BOTTOM", FRAME_BOTTOM}};
    // The five areas are looked up without a test, so AddCatalogItems has to have created their
    // items before.
    for (const auto& [name, panel] : areas) {
        TFrameDataItem* item = m_layout.ItemByName(QLatin1String(name));
        item->Control = panel;
        item->OwnerName = objectName();
    }
    DockInTab(PCATALOG);
    PCATALOG->installEventFilter(this);
    for (QWidget* pane : {FRAME_LEFT, FRAME_RIGHT})
        pane->installEventFilter(this);
}

TfFormCatalog::~TfFormCatalog()
{
    // The timer is stopped and the layout emptied first: the one would call ProductChanged, and
    // the other has items pointing to the frames deleted next.
    Timer->stop();
    m_layout.Clear();
    // The lists report focus changes to this window: they go before it does.
    delete m_frameProducts;
    for (TfFrameProducts*& frame : m_related) {
        delete frame;
        frame = nullptr;
    }
    m_frameProducts = nullptr;
}

bool TfFormCatalog::CloseQuery()
{
    // A change the characteristics panel could not write goes with the window only when the
    // user says so.
    const TCatalogWindowHooks& hooks = CatalogWindowHooks();
    // Only a panel whose hook answers false keeps the window open. Without the panel or the hook
    // there is nothing to ask and closing goes on.
    return !m_frameAttr || !hooks.LeaveProductAttrs || hooks.LeaveProductAttrs(m_frameAttr);
}

void TfFormCatalog::FormClosing()
{
    Timer->stop();
    // The widths the user chose, not those a smaller main window made of them.
    ShowChosenPaneWidths();
    m_layout.Clear();
}

// An unknown item or a null frame is passed over, which lets BuildFrames hand in the image and
// characteristics frames without asking whether a hook made them.
void TfFormCatalog::BindFrame(const char* itemName, QWidget* frame)
{
    TFrameDataItem* item = m_layout.ItemByName(QLatin1String(itemName));
    if (!item || !frame)
        return;
    item->Control = frame;
    item->OwnerName = FRAME_CATALOG->objectName();
}

void TfFormCatalog::BuildFrames()
{
    // The selection window has a settings name of its own, so its layout does not disturb that of
    // the normal catalog. StoredLayoutText builds its key from this name, so it has to be set
    // before the layout is read.
    SetSettingsName(ModalMode() ? QStringLiteral("formcatalogselect") : QStringLiteral("formcatalog"));
    SetToolbar(m_windowButtons);
    if (ModalMode())
        AddToolbarButton(aSelectCatalogProduct, 100, true);
    AddToolbarButton(aRefresh, 0, false);
    m_windowButtons->setFixedWidth(m_windowButtons->layout()->sizeHint().width() + 4);
    PCATALOG->show();

    m_frameCategoryDescr = CreateProductDescrFrame(this, FRAME_CATALOG);
    m_frameCategoryDescr->setObjectName(QStringLiteral("FrameCategoryDescr"));
    m_frameCategoryDescr->hide();

    // The tree may report a focus while it is still loading. CategorySelected ignores that until
    // the controls are ready, and the last line of this method makes up for it.
    m_frameCategory = CreateCategoryFrame(FRAME_CATALOG, Connection(),
                                          [this](TfFrameCategory* sender) { CategorySelected(sender); }, false);
    m_frameCategory->setObjectName(QStringLiteral("FrameCategory"));
    // A selection window only picks a product: it shows no counts, offers no commands on
    // categories and does not add the tree's buttons to the toolbar.
    m_frameCategory->SetShowProductCount(!ModalMode());
    m_frameCategory->Commands = !ModalMode();
    m_frameCategory->Reload();
    if (!ModalMode())
        m_frameCategory->SetupToolbar(CATALOGTOOLBAR);

    // The main list and all related lists share this handler, and the grid argument tells which
    // one reports.
    const TProductFocusHandler onFocus = [this](TVTGrid* grid, TVTGridDataClass* row) { ProductFocusChanged(grid, row); };
    m_frameProducts = CreateProductsFrame(FRAME_CATALOG, Connection(), onFocus, ModalMode());

    const TCatalogWindowHooks& hooks = CatalogWindowHooks();
    if (hooks.CreateProductImageFrame)
        m_frameImages = hooks.CreateProductImageFrame(FRAME_CATALOG, Connection());
    m_frameDescr = CreateProductDescrFrame(this, FRAME_CATALOG);
    m_frameDescr->setObjectName(QStringLiteral("FrameProductDescr"));
    if (hooks.CreateProductAttrFrame)
        m_frameAttr = hooks.CreateProductAttrFrame(FRAME_CATALOG, Connection(), [this] {
            if (m_frameProducts)
                m_frameProducts->RefreshFocusedRow();
        });

    m_frameProducts->SetupToolbar(CATALOGTOOLBAR);

    const int relatedLists = std::clamp(AppConst().RelatedModulesCount, 0, 5);
    // The first related frame is made even when the count is 0, and is then hidden further down. A
    // count of 3 makes frames 0, 1 and 2.
    for (int i = 0; i < 5; ++i) {
        if (i > 0 && i >= relatedLists)
            break;
        TfFrameProducts* frame = CreateRelatedProductsFrame(FRAME_CATALOG, Connection(), onFocus, i);
        frame->SetupToolbar(frame->TOOLBARPANEL);
        frame->DoShowToolbar(true);
        QString caption;
        frame->DoSetCaption(caption);
        m_related[size_t(i)] = frame;
    }

    BindFrame("FRAME_CATEGORY", m_frameCategory);
    BindFrame("FRAME_PRODUCTS", m_frameProducts);
    BindFrame("FRAME_IMAGES", m_frameImages);
    BindFrame("FRAME_DESCR", m_frameDescr);
    BindFrame("FRAME_ATTR", m_frameAttr);
    // The layout names count from 1 and the array from 0: FRAME_PRODUCTS_RELATED1 holds
    // m_related[0].
    for (int n = 1; n <= relatedLists; ++n)
        BindFrame(qPrintable(QStringLiteral("FRAME_PRODUCTS_RELATED%1").arg(n)), m_related[size_t(n - 1)]);
    // A list the layout does not place stays hidden: the frames are made before the window shows,
    // and shown with it such a list would lie over the product list.
    for (int i = relatedLists; i < 5; ++i)
        if (m_related[size_t(i)])
            m_related[size_t(i)]->hide();
    ApplyLayout(StoredLayoutText());
    // The window view it shows written anywhere in the program (its editor in the settings):
    // the window is laid out as stored.
    connect(TRecordChanges::Instance(), &TRecordChanges::RecordChanged, this,
            [this](const QString& table, qint64 key, TRecordChange kind) {
                // The view's id is read at each change, as the user may have switched views since.
                // A change to one record matters only if it is the view shown, whereas a change to
                // the whole table matters in any case.
                const int shown = ConfigReadInteger(QStringLiteral("windows/") + SettingsName() + QStringLiteral("/windowvieport"), -1);
                if (table != u"TMAINVIDLIST" || Closing() || (kind != TRecordChange::TableChanged && key != shown))
                    return;
                // A window behind another tab has no room to lay its panes out in: it is laid out
                // as it is shown again.
                m_storedLayoutPending = true;
                // If the window has no room now, this returns with the pending flag still set, and
                // the event filter tries again when the panel is shown or resized.
                ApplyStoredLayout();
            });

    EditFindProduct->SetImages(GridImages().Toolbar16);
    QToolButton* clear = EditFindProduct->AddExtraButton(24, aFindProductClear->toolTip());
    connect(clear, &QToolButton::clicked, aFindProductClear, &QAction::trigger);

    // The toolbar is watched only once its buttons are in place, so the first fit is done by hand
    // on the next line.
    CATALOGTOOLBAR->installEventFilter(this);
    FitToolbar();
    // The order matters: while the controls are not ready CategorySelected returns at once, and
    // the first category would stay unloaded.
    SetControlsReady(true);
    CategorySelected(m_frameCategory);
}

void TfFormCatalog::FitToolbar()
{
    // Changing captions and widths below can resize the toolbar, and its resize event leads back
    // here; the flag ends that circle.
    if (m_fittingToolbar)
        return;
    m_fittingToolbar = true;
    constexpr int kGap = 6;          // the bevel and the spacing around each control
    constexpr int kSearchWidth = 251;
    constexpr int kSearchMinWidth = 140;
    int fixed = 0;
    int captioned = 0;
    int bare = 0;
    std::vector<TSpeedButtonEx*> buttons;
    for (QObject* child : CATALOGTOOLBAR->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isHidden() || w == EditFindProduct)
            continue;
        auto* button = qobject_cast<TSpeedButtonEx*>(w);
        // A button without a caption or without a picture has just one form, so it counts as fixed
        // width like any other control. The rest can lose their captions to save room.
        if (!button || button->Caption().isEmpty() || button->Glyph().isNull()) {
            fixed += w->width() + kGap;
            continue;
        }
        // Measured both ways, whichever way the button shows now.
        const bool shown = button->ShowCaption();
        button->SetShowCaption(true);
        captioned += button->sizeHint().width() + kGap;
        button->SetShowCaption(false);
        bare += button->sizeHint().width() + kGap;
        button->SetShowCaption(shown);
        buttons.push_back(button);
    }
    // With a toolbar of 900 and 200 taken by fixed controls the room is 700. Buttons needing 400
    // with captions leave enough for the full search field, as 400 + 251 is 651; at 500 the sum is
    // 751, so all captions go together.
    const int room = CATALOGTOOLBAR->width() - fixed;
    const bool captions = captioned + kSearchWidth <= room;
    for (TSpeedButtonEx* button : buttons) {
        button->SetShowCaption(captions);
        // A button that has lost its caption must still say what it does: its hint is the
        // action's, or the caption if the action has none.
        if (!captions && button->Action())
            button->setToolTip(button->Action()->toolTip().isEmpty() ? button->Caption() : button->Action()->toolTip());
    }
    const int searchRoom = room - (captions ? captioned : bare);
    // The search field takes what the buttons leave, within 140 to 251. With 150 left it is 150
    // wide; with 100 left it stays at 140.
    EditFindProduct->setFixedWidth(std::clamp(searchRoom, kSearchMinWidth, kSearchWidth));
    AlignLayoutOf(CATALOGTOOLBAR)->Realign();
    m_fittingToolbar = false;
}

// Looks for the layout in steps: the view named in the settings, then the view with the lowest id,
// then the built-in one. A view with an empty text counts as missing. If the settings name no
// view, the database is not asked at all.
QString TfFormCatalog::StoredLayoutText()
{
    const int viewId = ConfigReadInteger(QStringLiteral("windows/") + SettingsName() + QStringLiteral("/windowvieport"), -1);
    if (viewId == -1)
        return BuiltInLayoutText(0);
    TNativeQueryFirebird q(Connection());
    q.SetSQL(QStringLiteral("select FPARAMS from TMAINVIDLIST where FID=:id"));
    q.SetParamInteger(0, viewId);
    q.Open();
    if (!q.Eof() && !q.GetFieldString(0).isEmpty())
        return q.GetFieldString(0);
    q.Close();
    // The view is gone: the one with the lowest id.
    q.SetSQL(QStringLiteral("select first 1 FPARAMS from TMAINVIDLIST order by FID"));
    q.Open();
    if (!q.Eof() && !q.GetFieldString(0).isEmpty())
        return q.GetFieldString(0);
    return BuiltInLayoutText(0);
}

void TfFormCatalog::ApplyStoredLayout()
{
    // A tab behind another is made small by the container: only the tab shown has its room.
    const TChildDoc* doc = ChildDoc();
    // A window that is not inside a tab area counts as being in front.
    const bool front = !doc || !doc->mdiArea() || doc->mdiArea()->activeSubWindow() == doc;
    // Returning here keeps the pending flag, so the layout is only put off. The flag is cleared
    // once the window is visible and has its room.
    if (!m_storedLayoutPending || Closing() || !PCATALOG->isVisible() || !front)
        return;
    m_storedLayoutPending = false;
    const QString stored = StoredLayoutText();
    // An unchanged text is not applied again, since that would throw away the pane widths the user
    // has set in this window.
    if (stored != m_layoutText)
        ApplyLayout(stored);
}

void TfFormCatalog::ApplyLayout(const QString& text)
{
    m_layoutText = text;
    // Laying out resizes the panes. Under this flag those resizes are neither fitted nor taken for
    // the user's choice.
    m_fittingPanes = true;
    m_layout.LoadFromText(text);
    ApplyFrameLayout(m_layout, FRAME_CATALOG, GridImages().Toolbar16, PCATALOG);
    m_fittingPanes = false;
    // A new layout brings its own widths, and they count as chosen until the user drags a
    // splitter.
    m_chosenPaneWidths.clear();
    for (QWidget* pane : SidePanes())
        m_chosenPaneWidths[pane] = pane->width();
    // The layout can bring new splitters, so the filter is installed after each one. On a splitter
    // that already has it Qt does not add it a second time, so events do not arrive twice.
    for (auto* splitter : PCATALOG->findChildren<TKVSplitter*>(Qt::FindDirectChildrenOnly))
        splitter->installEventFilter(this);
    // Needs the flag cleared above, or it would return without doing anything. It then narrows the
    // widths just noted if the window is too small for them.
    FitPanes();
}

// A stored layout may dock the two panes elsewhere or leave them empty. Only those visible, lying
// directly in the main panel and docked to its left or right edge compete with the product list
// for width.
std::vector<QWidget*> TfFormCatalog::SidePanes() const
{
    std::vector<QWidget*> panes;
    TAlignLayout* layout = AlignLayoutOf(PCATALOG);
    for (QWidget* pane : {FRAME_LEFT, FRAME_RIGHT})
        if (pane->parentWidget() == PCATALOG && !pane->isHidden()
            && (layout->Align(pane) == TAlign::alLeft || layout->Align(pane) == TAlign::alRight))
            panes.push_back(pane);
    return panes;
}

// Narrows the side panes until the product list has its least width. The pane given as first
// yields before the others; without one all yield in proportion.
void TfFormCatalog::FitPanes(QWidget* first)
{
    if (m_fittingPanes || !PCATALOG->isVisible())
        return;
    std::vector<QWidget*> panes = SidePanes();
    if (panes.empty())
        return;
    // Room left for the panes once the splitters and other edge controls have theirs.
    TAlignLayout* layout = AlignLayoutOf(PCATALOG);
    // The room is what the panel has beyond the product list's 250, less visible splitters and
    // other edge controls. A panel of 800 with two splitters of 5 leaves 540 for the panes.
    int room = PCATALOG->contentsRect().width() - kCenterMinWidth;
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* w = layout->itemAt(i)->widget();
        if (w && !w->isHidden() && (layout->Align(w) == TAlign::alLeft || layout->Align(w) == TAlign::alRight)
            && std::find(panes.begin(), panes.end(), w) == panes.end())
            room -= w->width();
    }
    std::stable_partition(panes.begin(), panes.end(), [first](QWidget* pane) { return pane == first; });
    std::map<QWidget*, int> widths;
    int excess = -room;
    for (QWidget* pane : panes) {
        // The start is the chosen width, not the present one: panes narrowed by a small window so
        // get their width back when it grows.
        widths[pane] = std::max(m_chosenPaneWidths.count(pane) ? m_chosenPaneWidths[pane] : pane->width(),
                                pane->minimumWidth());
        excess += widths[pane];
    }
    // The one given first yields alone, then all yield alike; below their minimum only when
    // the window is narrower than all the minimums together.
    for (QWidget* pane : panes) {
        // Only the pane given as first gives anything here, and not below 150. Chosen widths of
        // 300 and 320 in a room of 540 are 80 too many, so the first alone would go from 300 to
        // 220.
        const int give = std::clamp(first == pane ? excess : 0, 0, std::max(0, widths[pane] - kSidePaneMinWidth));
        widths[pane] -= give;
        excess -= give;
    }
    // Without a first pane, the same 80 are shared by what each has above 150, here 150 and 170:
    // the first gives 80 * 150 / 320, rounded down to 37, and the last gives 43. The panes end at
    // 263 and 277, together 540. The second round, down to 0, has work only if the first was not
    // enough.
    for (int floor : {kSidePaneMinWidth, 0}) {
        int spare = 0;
        for (QWidget* pane : panes)
            spare += std::max(0, widths[pane] - floor);
        if (excess <= 0 || spare <= 0)
            continue;
        const int share = std::min(excess, spare);
        int given = 0;
        for (QWidget* pane : panes) {
            // The last pane takes the remainder, so pixels lost by rounding down are not missing
            // from the sum. The product is worked out in 64 bits so that it cannot overflow an
            // int.
            const int give = pane == panes.back() ? share - given
                                                  : int(qint64(share) * std::max(0, widths[pane] - floor) / spare);
            widths[pane] -= give;
            given += give;
        }
        excess -= share;
    }
    // The resizes below come back through the event filter, and the flag keeps them from being
    // recorded as the user's choice. No pane is set below its own minimum width, even if some
    // excess then remains.
    m_fittingPanes = true;
    for (QWidget* pane : panes)
        if (pane->width() != widths[pane])
            pane->resize(std::max(widths[pane], pane->minimumWidth()), pane->height());
    m_fittingPanes = false;
}

void TfFormCatalog::ShowChosenPaneWidths()
{
    // The flag also protects the loop: the event filter would otherwise fit the panes and write to
    // the map that is being walked here.
    m_fittingPanes = true;
    for (const auto& [pane, width] : m_chosenPaneWidths)
        pane->resize(width, pane->height());
    m_fittingPanes = false;
}

void TfFormCatalog::CategorySelected(TfFrameCategory* sender)
{
    if (!ControlsReady() || !sender)
        return; // the tree's first focus comes before the lists exist
    // A pause still running belongs to a row of the old list; left alone, it would bring that
    // product back into the emptied panes.
    Timer->stop();
    m_focusGrid = nullptr;
    m_focusRowId = -1;
    aSelectCatalogProduct->setEnabled(false);
    const TCatalogWindowHooks& hooks = CatalogWindowHooks();
    // The id -1 stands for no product: pictures, characteristics and related lists are emptied
    // with it until a row of the new list is reported.
    if (m_frameImages && hooks.ShowProductImages)
        hooks.ShowProductImages(m_frameImages, -1, QString(), QString());
    if (m_frameDescr)
        m_frameDescr->ClearView();
    if (m_frameAttr && hooks.LoadProductAttrs)
        hooks.LoadProductAttrs(m_frameAttr, -1, nullptr);
    for (TfFrameProducts* frame : m_related)
        if (frame)
            frame->LoadRelated(-1);
    m_shownProductID = -1;

    TCategoryDataClass* category = sender->GetSelectedCategory();
    if (!category || !m_frameProducts)
        return;
    QWidget* productsParent = m_frameProducts->parentWidget();
    // A layout can move the product list to another parent. The category's description takes the
    // list's place, so it has to follow. Changing the parent hides a widget, which is why it is
    // shown only afterwards.
    if (m_frameCategoryDescr->parentWidget() != productsParent) {
        m_frameCategoryDescr->setParent(productsParent);
        AlignChild(m_frameCategoryDescr, TAlign::alClient);
    }
    // A category of this type is a text page: its rows are cleared and its description replaces
    // the list. The file carries the category's id, so category 12 is read from "12.zip".
    if (category->DirType == 1) {
        m_frameProducts->ClearRows();
        m_frameProducts->hide();
        m_frameCategoryDescr->show();
        const QString folder = AppFolders ? AppFolders->CategoryDescriptionsPath : QString();
        m_frameCategoryDescr->ShowDescription(folder + QString::number(category->ID) + QStringLiteral(".zip"));
    } else {
        m_frameCategoryDescr->hide();
        m_frameProducts->show();
        m_frameProducts->LoadCategory(category, category->ProductViewID);
    }
}

void TfFormCatalog::ProductFocusChanged(TVTGrid* grid, TVTGridDataClass* row)
{
    // A related list that focuses its first row after loading, while the user works in
    // another list, must not take the place of the user's own choice.
    if (grid && !grid->hasFocus() && !(m_frameProducts && grid == m_frameProducts->Grid()))
        return;
    // From here on this list speaks for the window: ProductChanged, ReportedRow and the selection
    // command all go by the grid kept here.
    m_focusGrid = grid;
    m_focusRowId = row ? row->ID : -1;
    aSelectCatalogProduct->setEnabled(ModalMode() && row);
    // The characteristics panel follows the row at once; the pictures, the description and the
    // related lists after the pause.
    const TCatalogWindowHooks& hooks = CatalogWindowHooks();
    // With no row, or a grid without rows, -1 is passed and the panel shows no product.
    if (m_frameAttr && hooks.LoadProductAttrs && grid
        && (grid->hasFocus() || (m_frameProducts && grid == m_frameProducts->Grid())))
        hooks.LoadProductAttrs(m_frameAttr, row && grid->RowCount() > 0 ? RowProductID(grid, row) : -1, grid);
    // Starting a running timer begins its interval again, so moving quickly through ten rows loads
    // the slower panes once, for the last of them.
    Timer->start();
}

// The row is asked from the grid when it is needed and not kept from the report, as the rows may
// have been cleared or loaded anew during the pause.
TVTGridDataClass* TfFormCatalog::ReportedRow() const
{
    TVTGrid* grid = m_focusGrid;
    if (!grid || grid->RowCount() == 0)
        return nullptr;
    return grid->FocusedRow();
}

void TfFormCatalog::ProductChanged()
{
    TVTGrid* grid = m_focusGrid;
    // Tested again because the focus may have left a related list during the pause. The main list
    // counts even without the focus.
    if (!grid || !(grid->hasFocus() || (m_frameProducts && grid == m_frameProducts->Grid())))
        return;
    // If no row is left, the id stays -1 and the texts empty, and the panes below are emptied by
    // the same calls that would fill them.
    int id = -1;
    QString number, pictures;
    if (TVTGridDataClass* row = ReportedRow()) {
        id = RowProductID(grid, row);
        number = RowText(grid, row, "FNUMBER");
        pictures = RowText(grid, row, "fpicture");
    }
    const TCatalogWindowHooks& hooks = CatalogWindowHooks();
    if (m_frameImages && hooks.ShowProductImages)
        hooks.ShowProductImages(m_frameImages, id, number, pictures);
    if (m_frameAttr && hooks.LoadProductAttrs)
        hooks.LoadProductAttrs(m_frameAttr, id, grid);
    if (m_frameDescr) {
        // Named as the product editor names the file.
        if (id == -1 || !AppFolders)
            m_frameDescr->ClearView();
        else
            m_frameDescr->ShowDescription(AppFolders->ProductDescriptionsPath
                                          + ReplaceFileNameChars(number, QLatin1Char('-')) + QStringLiteral(".zip"));
    }
    // The list that reported the row is left out: loading it for its own row would replace the
    // rows the user is moving through.
    for (TfFrameProducts* frame : m_related)
        if (frame && frame->Grid() != grid)
            frame->LoadRelated(id);
    m_shownProductID = id;
    ++m_followCount;
}

bool TfFormCatalog::ShowProductInCatalog(int categoryId, int productId)
{
    // The category is looked up before anything changes, so a false answer leaves the window as it
    // was and the caller can show the product in another way.
    if (!m_frameCategory || !m_frameProducts || !m_frameCategory->FindNodeByID(categoryId).isValid())
        return false;
    m_frameCategory->ShowCategory(categoryId);
    m_frameProducts->ClearRows();
    // The list is loaded once more with the product's id, so that the focus lands on that product
    // and not on the category's first row.
    m_frameProducts->Reload(productId);
    return true;
}

void TfFormCatalog::FillFindList(TPickList& list)
{
    FillQuickSearchList(Connection(), list);
}

void TfFormCatalog::FindProductChosen()
{
    // The index is checked against the list because the clear button can empty it.
    const int index = EditFindProduct->ItemIndex();
    if (index < 0 || index >= EditFindProduct->PickList().Count())
        return;
    const TPickListItem& item = EditFindProduct->PickList().GetItem(index);
    // An item carries two ids: the product's in StoreValue and its category's in Tag.
    const int productId = item.StoreValue.toInt();
    if (ShowProductInCatalog(item.Tag, productId)) {
        // A category listing by its condition may not list the product stored in it: the product
        // opens in its editor rather than nowhere.
        if (m_frameProducts->ListsByCondition() && !m_frameProducts->ListsProduct(productId)) {
            AppLog().Add(QStringLiteral("Позиция не подходит под условие отбора раздела «%1»: она открыта в окне "
                                        "редактирования.")
                             .arg(m_frameProducts->CategoryName()));
            OpenProductEditor(Connection(), m_frameProducts->Grid(), productId, 0);
        }
        return;
    }
    // A product the tree has no category for (the import puts some in the root category) is
    // shown where the catalog's search lists it, and the user is told where it lies.
    auto q = CreateNativeQuery(Connection());
    q->SetSQL(QStringLiteral("select fname, fnumber from tproducts where fid = :fid"));
    q->SetParamIntegerByName(QStringLiteral("fid"), productId);
    q->Open();
    // The search list may be older than the table; if the product no longer exists, nothing is
    // shown.
    if (q->Eof())
        return;
    const QString name = q->GetFieldString(0), number = q->GetFieldString(1);
    q->Close();
    AppLog().Add(QStringLiteral("Позиция «%1» находится %2, которого нет в дереве разделов: она показана в окне "
                                "«Поиск по каталогу».")
                     .arg(name, item.Tag == 0 ? QStringLiteral("в корневом разделе каталога")
                                              : QStringLiteral("в разделе")));
    // The search is made by the product's number, and by its name only when it has no number.
    if (CatalogWindowHooks().OpenProductSearch)
        CatalogWindowHooks().OpenProductSearch(Connection(), number.isEmpty() ? name : number);
}

bool TfFormCatalog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == CATALOGTOOLBAR && event->type() == QEvent::Resize)
        FitToolbar();
    // Pressing and releasing on a splitter brackets a drag. Only resizes in between count as the
    // user's, not those made by the window or the layout.
    if (qobject_cast<TKVSplitter*>(watched) && (event->type() == QEvent::MouseButtonPress
                                                || event->type() == QEvent::MouseButtonRelease))
        m_draggingSplitter = event->type() == QEvent::MouseButtonPress;
    // The layout is applied after the current event has been dealt with, not from within the
    // panel's own show or resize. Several events may each ask for it, but the first that succeeds
    // clears the pending flag.
    if (watched == PCATALOG && (event->type() == QEvent::Show || event->type() == QEvent::Resize)
        && m_storedLayoutPending)
        QTimer::singleShot(0, this, [this] { ApplyStoredLayout(); });
    if (watched == PCATALOG && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        FitPanes();
    if ((watched == FRAME_LEFT || watched == FRAME_RIGHT) && event->type() == QEvent::Resize && m_draggingSplitter
        && !m_fittingPanes) {
        // What the user sees is what the user chose; the dragged pane stops where the list's
        // room ends.
        auto* pane = static_cast<QWidget*>(watched);
        // First all widths are noted as seen, then the dragged pane alone yields, and what is left
        // of it is noted. With a room of 540 and the other pane at 150, a drag to 500 is 110 too
        // many, so the pane stops at 390 and 390 is remembered.
        for (QWidget* side : SidePanes())
            m_chosenPaneWidths[side] = side->width();
        FitPanes(pane);
        m_chosenPaneWidths[pane] = pane->width();
    }
    if (EditFindProduct && watched == EditFindProduct->Edit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // While the pick list is open, Enter belongs to it and is passed on. Otherwise a text that
        // is not empty opens the full search, and the key is consumed.
        const bool listOpen = EditFindProduct->Popup() && EditFindProduct->Popup()->isVisible();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !listOpen && !EditFindProduct->Text().isEmpty()) {
            if (CatalogWindowHooks().OpenProductSearch)
                CatalogWindowHooks().OpenProductSearch(Connection(), EditFindProduct->Text());
            return true;
        }
    }
    return TfBaseChildForm::eventFilter(watched, event);
}

void TfFormCatalog::ReceiveEvent(QObject* sender, const QString& eventName, QObject* payload)
{
    auto* data = qobject_cast<TBroadcastEventObject*>(payload);
    // The broadcast brings a view's layout text and id. The text is applied at once, and the id
    // goes under the key StoredLayoutText reads, so the next window opens with the same view. A
    // payload of another type is ignored, and the base class receives the event in either case.
    if (eventName == u"CatalogVidChange") {
        if (data) {
            ApplyLayout(data->Text2);
            ConfigWriteInteger(QStringLiteral("windows/") + SettingsName() + QStringLiteral("/windowvieport"), data->ID);
        }
    }
    TfBaseChildForm::ReceiveEvent(sender, eventName, payload);
}

void TfFormCatalog::ReloadTree()
{
    if (!m_frameCategory)
        return;
    // A running count belongs to the tree about to be replaced, so it is stopped before the
    // reload.
    StopCategoryCount(m_frameCategory);
    m_frameCategory->Reload();
}

void TfFormCatalog::aRefreshExecute()
{
    ReloadTree();
}

void TfFormCatalog::aSelectCatalogProductExecute()
{
    TVTGrid* grid = m_focusGrid;
    TVTGridDataClass* row = ReportedRow();
    // The action is enabled by the last focus report, but the list may have lost its rows since,
    // so grid and row are tested again.
    if (!ModalMode() || !grid || !row)
        return;
    // A list without a price column hands over a price of 0.
    const int priceField = grid->FieldIndexByName(QStringLiteral("FPRICE"));
    const double price = priceField >= 0 ? row->GetAsFloat(priceField) : 0.0;
    const QString attrs = MergeAttrListFromRow(Connection(), RowText(grid, row, "FATTRLISTXML"), grid, nullptr);
    // Comes last because it ends the window; everything taken from the row is worked out before.
    SelectAndClose(RowProductID(grid, row), FloatToStrPoint(price), attrs);
}

// Building is a step of its own after construction, as OpenCatalogForSelection has to set the mode
// in between.
TfFormCatalog* CreateCatalogForm(TChildDoc* doc, TNativeConnection* connection)
{
    auto* form = new TfFormCatalog(doc, connection);
    form->BuildFrames();
    return form;
}

TfFormCatalog* OpenCatalogWindow(TNativeConnection* connection)
{
    // A catalog window already open is brought forward instead of a second one being made. The
    // cast holds because the search goes by this very class.
    return static_cast<TfFormCatalog*>(ActivateOrCreateChild(
        TfFormCatalog::staticMetaObject, [connection](TChildDoc* doc) { return CreateCatalogForm(doc, connection); }));
}

TfFormCatalog* OpenCatalogForSelection(QObject* sender, TNativeConnection* connection, TSelectEvent onSelect)
{
    // A selection gets a document of its own each time, as its answer belongs to the one requester
    // that opened it.
    TChildDoc* doc = NewChildDoc();
    auto* form = new TfFormCatalog(doc, connection);
    // The mode decides which frames and actions the layout builds, so it comes first.
    form->SetModalMode(true);
    form->SetSelectMode(true);
    form->BuildFrames();
    const QPointer<QObject> requester = sender;
    // A guarded pointer is null both when no requester was given and when it has been destroyed.
    // This flag tells the two apart: without a requester the answer is still delivered, for a
    // destroyed one it is dropped.
    const bool hadRequester = sender != nullptr;
    form->SetOnSelect([requester, hadRequester, onSelect = std::move(onSelect)](
                          QObject* from, int code, const QString& t1, const QString& t2, const QString& t3,
                          const QString& t4) {
        if (hadRequester && !requester)
            return; // the window that asked is gone
        if (onSelect)
            onSelect(from, code, t1, t2, t3, t4);
    });
    // Shown only after the frames are built, so the window does not appear empty and then fill up.
    if (doc)
        doc->show();
    return form;
}

} // namespace kv
