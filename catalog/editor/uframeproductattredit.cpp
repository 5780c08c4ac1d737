/*
 * Shows one product's characteristics as a grid of titles and values, lets the user type, pick,
 * add and delete them, and writes the changes back. LoadProduct empties the panel and starts a
 * load, and the grid's after-load handler records what was read as the baseline for later saves.
 * Edits mark the frame modified; in immediate mode edits, picks, additions and deletions go
 * straight on to Save, which plans the changed rows, writes them against the baseline and then
 * moves the baseline forward. RereadStored merges values stored elsewhere into a panel that holds
 * unsaved edits. Row IDs above -99 are attributes and IDs below -99 are section titles, a split
 * that painting, editing and lookup rely on.
 */
#include "catalog/editor/uframeproductattredit.h"
#include "app/data/attrdatatype.h"

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/shownnumbers.h"
#include "app/tableroutines.h"
#include "catalog/editor/uformaddattrtoproduct.h"
#include "catalog/editor/uformproductpricing.h"
#include "catalog/vocab/umanufacturervoc.h"
#include "controls/alignlayout.h"
#include "controls/shownrecordbar.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "grid/gridroutines.h"
#include "grid/uvocab.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"
#include "grid/vtgrideditlink.h"
#include "grid/vtgridfilterwindow.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

namespace kv {

namespace {

const QString sprodattrlistcoltitle = QStringLiteral("Наименование");
const QString sprodattrlistcolvalue = QStringLiteral("Значение");

// The connection's own "const" object decides when there is one; a null connection, or one without
// that object, falls back to the application-wide constants.
bool PricingOn(TNativeConnection* connection)
{
    if (connection)
        if (auto* store = connection->FindObject<TAppConst>(QStringLiteral("const")))
            return store->PricingMode;
    return AppConst().PricingMode;
}

// Whether the cell's typed text is what the attribute's own column of TPRODUCTS stores: not a
// group value (kept in the attribute list), nor a picked key or the pricing text.
bool ColumnHoldsTypedText(const TAttrSetupItem& item)
{
    const TAttrDataType t = item.DataType;
    // ValuesType 3 is left out because its picker puts the code into the row's id value and only
    // the title into the cell, so the visible text is not what the column holds and its length
    // must not be limited by that column.
    return item.AttrKind != atGroup && t != adtPricing && t != adtManufacturer && t != adtMeasure && t != adtCurrency
           && item.ValuesType != 3;
}

} // namespace

TfFrameProductAttrEdit::TfFrameProductAttrEdit(QWidget* owner, TNativeConnection* connection)
    : TfFrameBase(owner), m_connection(connection)
{
    setObjectName(QStringLiteral("FrameProductAttrEdit"));
    // Must be set before TakeAttributes, which reads m_pricing to decide whether the pricing
    // attribute joins the list.
    m_pricing = PricingOn(connection);
    TakeAttributes();

    TOOLBARPANEL = NewToolbarPanel(this, 26, {});
    aAttrAdd = new QAction(ImageListIcon(GridImages().Icons16, 6), QStringLiteral("Добавить атрибут"), this);
    aAttrAdd->setObjectName(QStringLiteral("aAttrAdd"));
    connect(aAttrAdd, &QAction::triggered, this, [this] { aAttrAddExecute(); });
    aAttrDel = new QAction(ImageListIcon(GridImages().Icons16, 8), QStringLiteral("Удалить"), this);
    aAttrDel->setObjectName(QStringLiteral("aAttrDel"));
    connect(aAttrDel, &QAction::triggered, this, [this] { aAttrDelExecute(); });
    aClipbrdCopy = new QAction(QStringLiteral("Копировать значение"), this);
    aClipbrdCopy->setObjectName(QStringLiteral("aClipbrdCopy"));
    connect(aClipbrdCopy, &QAction::triggered, this, [this] {
        // The enabled state is refreshed in the popup menu's aboutToShow and on some grid events,
        // so it is worked out again here in case the action is triggered after the focus has moved
        // to the title column.
        UpdateActions();
        if (aClipbrdCopy->isEnabled())
            m_grid->CopyCellToClipboard();
    });
    GridPopupMenu = new QMenu(this);
    GridPopupMenu->setObjectName(QStringLiteral("GridPopupMenu"));
    GridPopupMenu->addAction(aAttrAdd);
    GridPopupMenu->addAction(aAttrDel);
    GridPopupMenu->addSeparator();
    GridPopupMenu->addAction(aClipbrdCopy);
    connect(GridPopupMenu, &QMenu::aboutToShow, this, [this] { UpdateActions(); });

    // The callbacks passed here supply, in turn, the action refresh, the title icons, the cell
    // backgrounds and the handling of a finished edit. They run later than this constructor and
    // reach the rows through Field(), which needs m_grid to be assigned already.
    m_grid = CreateVTGrid(
        QStringLiteral("productattrlistedit"), this, nullptr, nullptr,
        [this](TVTGrid*, TVTGridDataClass*, int) { UpdateActions(); }, nullptr, nullptr,
        [this](TVTGrid*, TVTGridDataClass* row, int column, int& index, TImageList*& list) {
            if (column != 0 || row->ID <= -99)
                return;
            // The row's own icon is the default; a column filtered in the source grid replaces
            // both the image list and the index, so the filter mark wins over the attribute's
            // icon.
            index = row->GetAsInteger(Field("imageindex"));
            if (FilteredInSource(row->ID)) {
                list = GridImages().Toolbar16;
                index = 12;
            }
        },
        [this](TVTGrid* grid, std::uint32_t, TVTGridDataClass* row, int column, QPainter* painter, const QRect& rect) {
            // The first matching case paints and returns: section row, filtered attribute, row
            // with a differing stored value, then the attribute's own colour. The last two skip
            // the focused row so that its selection stays visible, while the filter colour is
            // painted on it too.
            if (row->ID < -99) {
                // Section rows: a thin rule after the title across the row.
                painter->fillRect(rect, grid->palette().color(QPalette::AlternateBase));
                const int y = rect.center().y();
                // In the title column the rule starts 30 pixels after the text: with a left edge
                // of 0 and a title 120 pixels wide it starts at 150. In the value column it runs
                // from the left edge and stops 10 pixels short of the right one. A column too
                // narrow for that start gets no line.
                const int from = column == 0 ? rect.left() + grid->fontMetrics().horizontalAdvance(
                                                                  row->GetAsString(Field("title"))) + 30
                                             : rect.left();
                painter->setPen(QColor(0x80, 0x80, 0x80));
                if (from < rect.right() - 10)
                    painter->drawLine(from, y, rect.right() - (column == 1 ? 10 : 0), y);
                return;
            }
            if (FilteredInSource(row->ID)) {
                painter->fillRect(rect, QColor(0xDE, 0xFF, 0xD2));
                return;
            }
            if (m_beside.contains(row->ID) && row != grid->FocusedRow()) {
                painter->fillRect(rect, QColor(0xFF, 0xF4, 0xC2));
                return;
            }
            // 0, clNone and clDefault all mean that no colour is set, and the cell keeps the
            // grid's background.
            const int bg = row->GetAsInteger(Field("bgcolor"));
            if (bg != 0 && bg != int(clNone) && bg != int(clDefault) && row != grid->FocusedRow())
                painter->fillRect(rect, ColorToQColor(TColor(bg)));
        },
        [this](TVTGrid*, TVTGridDataClass* row, int) {
            // A price typed reads as the panel shows prices.
            if (const TAttrSetupItem* item = RowAttribute(row); item && IsMoneyAttr(*item)) {
                // Text that does not read as a number is left exactly as typed. The rewriting
                // comes before the save below, so what is planned is the same text the user sees.
                double price = 0;
                if (TryReadShownNumber(row->GetAsString(Field("value")), price))
                    row->SetAsString(Field("value"), ShownMoneyText(price));
            }
            // This mark is what makes Rows(false) hand the row to the save plan as changed.
            row->SetAsInteger(Field("change"), 1);
            SetModified(true);
            // The frame keeps its own modified flag, which WriteChanges and LeaveProduct consult,
            // so the grid's flag is put back at once.
            m_grid->SetModified(false);
            if (m_immediate)
                Save();
        },
        true, false);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { GridPopupMenu->popup(m_grid->viewport()->mapToGlobal(pos)); });
    m_grid->SetDefaultNodeHeight(22);
    // The panel follows the focused row at once: its loads start without the typing pause (a
    // load for the next row cancels the one before).
    m_grid->SetDelayOpen(false);
    // The title column is never narrower than the longest section title in bold, which would
    // otherwise wrap out of its row.
    QFont bold = m_grid->font();
    // Measured in bold because the section titles are drawn in bold below; the plain font would
    // give too small a width.
    bold.setBold(true);
    const int sectionWidth = QFontMetrics(bold).horizontalAdvance(GroupSectionTitle()) + 16;
    for (const auto& [caption, field, key] :
         {std::tuple{sprodattrlistcoltitle, "title", "title"}, std::tuple{sprodattrlistcolvalue, "value", "value"}}) {
        // The width saved in the configuration is used, or 110 if there is none. Only the title
        // column, recognised by the first letter of its key, is raised to the section width: with
        // 90 saved and a section width of 180 the title column gets 180, while a value column
        // saved at 90 stays at 90.
        int width = ConfigReadInteger(QStringLiteral("tables/productattrlistedit/column/") + QLatin1String(key)
                                          + QStringLiteral("/width"),
                                      110);
        if (key[0] == 't')
            width = qMax(width, sectionWidth);
        TVTGridColumn* column = m_grid->AddColumn(caption, QLatin1String(field), Qt::AlignLeft, width, false);
        // The columns cannot be dragged. The handlers of this class address them by number, 0 for
        // the title and 1 for the value.
        column->SetOptions(column->Options() & ~coDraggable);
    }
    m_grid->header()->setStretchLastSection(true);
    // Titles are the grid's plain text, one line cut with an ellipsis where the column is too
    // narrow (the whole title is the cell's hint); section titles stand out in bold blue.
    m_grid->OnPainTextData.Connect(this, [this](TVTGrid* grid, std::uint32_t, TVTGridDataClass* row, int column,
                                    QPainter* painter) {
        if (row->ID < -99) {
            if (column == 0) {
                QFont bold = painter->font();
                bold.setBold(true);
                painter->setFont(bold);
                painter->setPen(QColor(0x00, 0x84, 0xE6));
            }
            return;
        }
        // Unlike the background colour, 0 is not treated as unset here and is applied as a text
        // colour. The focused row keeps the grid's own text colour so that it stays readable on
        // the selection.
        const int colour = row->GetAsInteger(Field("textclolor"));
        if (row->ID > -99 && colour != int(clNone) && colour != int(clDefault) && row != grid->FocusedRow())
            painter->setPen(ColorToQColor(TColor(colour)));
    });
    // Only the value column opens an editor, and never on a section row. The test is >= -99 where
    // most others are > -99, so a row with the ID -99 itself can be edited although Attribute()
    // finds no definition for it.
    m_grid->OnEditing.Connect(this, [this](TVTGrid*, TVTGridDataClass* row, int column, bool& allowed) {
        allowed = column == 1 && row->ID >= -99 && !m_readOnly;
    });
    m_grid->OnBeforeCreateEdit.Connect(this, [this](TVTGrid* grid, int, int& editType) {
        const TAttrSetupItem* item = RowAttribute(grid->FocusedRow());
        editType = TVTGridEditLink::etText;
        if (!item)
            return;
        // The data type proposes an editor first, and the test for a picker comes after it and
        // overrides it. An adtInteger attribute with ValuesType 2 is first given etInteger and
        // then ends as etSelect, so its value comes with a button for the list.
        const TAttrDataType t = item->DataType;
        if (t == adtInteger || t == adtMinPack || t == adtState)
            editType = TVTGridEditLink::etInteger;
        else if (t == adtFloat || t == adtPrice)
            editType = TVTGridEditLink::etFloat;
        if (t == adtPricing || t == adtMeasure || t == adtManufacturer || t == adtCurrency || item->ValuesType != 0)
            editType = TVTGridEditLink::etSelect;
    });
    m_grid->OnAfterCreateEdit.Connect(this, [this](QObject* sender) {
        auto* link = static_cast<TVTGridEditLink*>(sender);
        if (auto* edit = qobject_cast<TEditButtonEx*>(link->Edit())) {
            edit->OnButtonClick = [this](QObject*) { ButtonClick(); };
            // A value kept in a column of its own holds no more than that column.
            const TAttrSetupItem* item = RowAttribute(link->Row());
            if (item && ColumnHoldsTypedText(*item))
                edit->SetMaxLength(
                    TextColumnLength(m_connection, QStringLiteral("TPRODUCTS"), item->GetKeyFieldName()), item->Title);
        }
    });
    // A number the panel cannot read stays where it was typed, as a change not saved: the save
    // refuses it in words, and a move to another product asks about it, as about a refused save.
    m_grid->OnTypedTextRefused.Connect(this, [this](TVTGrid* grid, TVTGridDataClass* row, int, const QString& typed,
                                        const QString& error) {
        // The refused text goes into the row itself and the row is marked, so that the next save
        // plans it. No save is started from here, not even in immediate mode.
        row->SetAsString(Field("value"), typed);
        row->SetAsInteger(Field("change"), 1);
        grid->RefreshRow(row);
        SetModified(true);
        grid->SetModified(false);
        HtmlMsgError((error + QStringLiteral(". ")
                      + (m_immediate ? QStringLiteral("Изменение не сохранено и осталось в панели характеристик.")
                                     : QStringLiteral("Значение не сохраняется, пока в нём не число.")))
                         .toHtmlEscaped());
        return true;
    });
    // Builds the baseline of the product just loaded: the stored attribute list text, the IDs of
    // its group attributes, the text of each row and the values a save will compare with. It has
    // to run before any edit, since it takes the grid's present content to be what was read.
    m_grid->OnAfterDataLoad.Connect(this, [this](TVTGrid* grid) {
        m_loadedAttrList = m_loadingAttrList ? *m_loadingAttrList : QString();
        m_loadedGroupIds.clear();
        for (int i = 0; i < grid->RowCount(); ++i)
            if (grid->RowAt(i)->GetAsInteger(Field("attrkind")) == StoredAttrKind(atGroup))
                m_loadedGroupIds << grid->RowAt(i)->ID;
        // The text of each row as read, kept by ID. RereadStored needs it as the third side of its
        // merge, to tell a value the user changed from one that changed in the database.
        m_rowsRead.clear();
        for (const TAttrSaveRow& row : Rows(true))
            m_rowsRead.insert(row.ID, row.Value);
        try {
            // The rows are planned as though all of them had changed, so that the baseline covers
            // the unedited ones too and not just those marked at the moment.
            m_read = AttrSaveRead(PlanAttrSave(*m_attrs, Rows(true), false, m_loadedAttrList, m_loadedGroupIds),
                                  m_loadedAttrList);
        } catch (const EDatabaseError&) {
            m_read = TAttrSaveRead(); // a value that cannot be planned: nothing read to compare with
        }
        // Focuses the first attribute row, so that the panel does not open on a section title.
        for (int i = 0; i < grid->RowCount(); ++i)
            if (grid->RowAt(i)->ID > -99) {
                grid->FocusRow(grid->RowAt(i), false);
                break;
            }
        UpdateActions();
    });
    m_shownBar = new TShownRecordBar(this);
    // The watcher calls back with news about the records it was told to show; LoadProduct
    // registers the product there, and the callback rereads it.
    m_shown = new TShownRecords(this, [this](const std::vector<TRecordNews>& news) { RereadStored(news); });
    AlignChild(m_grid, TAlign::alClient);
    UpdateActions();
}

TfFrameProductAttrEdit::~TfFrameProductAttrEdit() = default;

int TfFrameProductAttrEdit::Field(const char* name) const
{
    return m_grid->FieldIndexByName(QLatin1String(name));
}

// Gives null for section rows and for unknown IDs, so callers must test the result. The definition
// comes from m_attrs, which TakeAttributes may replace; look it up again after that call, as
// AddGroupRow does.
const TAttrSetupItem* TfFrameProductAttrEdit::Attribute(int id) const
{
    return id > -99 ? m_attrs->FindByID(id) : nullptr;
}

const TAttrSetupItem* TfFrameProductAttrEdit::RowAttribute(const TVTGridDataClass* row) const
{
    return row ? Attribute(row->ID) : nullptr;
}

// Tells whether the source grid is filtered by this attribute's column, by filter text or by an
// active filter window. Field names are compared without regard to case, and the first matching
// column decides. Without a source grid, or for an attribute with no field name, the answer is
// false.
bool TfFrameProductAttrEdit::FilteredInSource(int attrId) const
{
    const TAttrSetupItem* item = m_source ? Attribute(attrId) : nullptr;
    if (!item || item->FieldName.isEmpty())
        return false;
    for (TVTGridColumn* column : m_source->Columns())
        if (column->FieldName().compare(item->FieldName, Qt::CaseInsensitive) == 0) {
            if (!column->FilterText().isEmpty())
                return true;
            auto* window = qobject_cast<TVTGridFilterWindow*>(column->FilterWindow());
            return window && window->Active();
        }
    return false;
}

// Null while the rows are still loading, so a pick that arrives at that moment finds no row and is
// dropped by TakePick.
TVTGridDataClass* TfFrameProductAttrEdit::FindAttrRow(int attrId) const
{
    return m_grid->DataLoaded() ? m_grid->FindRowByID(attrId) : nullptr;
}

// The buttons go to the host's panel if one is given, otherwise to the frame's own. Each is 36
// pixels wider than its caption: text of 60 pixels makes a button of 96.
void TfFrameProductAttrEdit::SetupToolbar(QWidget* panel)
{
    QWidget* bar = panel ? panel : TOOLBARPANEL;
    TfFrameBase::SetupToolbar(bar);
    for (QAction* a : {aAttrDel, aAttrAdd}) {
        auto* button = new TSpeedButtonEx(bar);
        button->SetAction(a);
        button->SetCaption(a->text());
        button->setFixedSize(button->fontMetrics().horizontalAdvance(a->text()) + 36, 24);
        AlignChild(button, TAlign::alLeft, {2, 1, 0, 1});
    }
}

void TfFrameProductAttrEdit::SetReadOnly(bool value)
{
    m_readOnly = value;
    m_grid->SetInlineEdit(!value);
    UpdateActions();
}

// The callback runs on each call, even when the value stays the same. LoadProduct and the "No"
// answer in LeaveProduct set m_modified directly and so do not run it.
void TfFrameProductAttrEdit::SetModified(bool value)
{
    m_modified = value;
    if (m_onModified)
        m_onModified(this);
}

// Copies the shared definitions, because the pricing attribute is added to the list and must not
// appear in the one other users of the connection get. m_attrsSource remembers which shared list
// the copy was made from, so the copy is renewed only when GetAttrSetupList returns a different
// one. A load already running holds its own reference to the old copy and is not disturbed.
void TfFrameProductAttrEdit::TakeAttributes()
{
    const TAttrSetupListPtr global = GetAttrSetupList(m_connection);
    if (m_attrs && global == m_attrsSource)
        return;
    std::shared_ptr<TAttrSetupList> list = global->Clone();
    if (m_pricing)
        list->AddItem(NewPricingAttribute(list.get()));
    m_attrs = std::move(list);
    m_attrsSource = global;
}

void TfFrameProductAttrEdit::LoadProduct(int productId, TVTGrid* sourceGrid)
{
    // Taken before the test below, so that a new source grid is used for the filter marks and for
    // the way back to the row even when the product is the same.
    m_source = sourceGrid;
    // Asking for the product already shown does nothing. A caller that wants a real reload has to
    // change m_productId first, as RereadStored does.
    if (productId == m_productId)
        return;
    // While the user is asked about the panel's change, or the list is on its way back to its
    // product after «Отмена», another row's turn (the catalog's follow-up after its pause, a
    // list reloading) waits for that answer: one question at a time.
    if (m_leaving || m_returning)
        return;
    // Must come before m_productId changes: a save made while leaving writes to the product that
    // m_productId names.
    if (!LeaveProduct())
        return;
    m_productId = productId;
    // Counts loads, not products. A picker opened before a reload of the same product would pass a
    // test on the product ID alone; the generation shows that its row belongs to an earlier load.
    ++m_loadGeneration;
    m_modified = false;
    RewriteAttrList = false;
    m_loadedAttrList.clear();
    m_loadedGroupIds.clear();
    m_read = TAttrSaveRead();
    m_rowsRead.clear();
    m_beside.clear();
    m_shownBar->Clear();
    m_shown->Clear();
    if (productId > 0)
        m_shown->Show(QStringLiteral("TPRODUCTS"), productId);
    // The last product's rows may still be on their way: they are dropped with the rows shown,
    // or they would come back into the panel of another product, or of none.
    m_grid->ClearData();
    // -1 stands for no product: the panel stays empty and no query is started.
    if (productId == -1 || !m_connection) {
        UpdateActions();
        return;
    }
    // Each load reads its own snapshot of the definitions on its own attachment, taken afresh
    // when they changed since: a characteristic made or changed meanwhile (in the settings, in
    // another window's picker) is shown, not dropped for want of its definition.
    TakeAttributes();
    // The query writes the attribute list text into this string and the after-load handler reads
    // it. Each load gets a string of its own, held by both sides, so a cancelled load that is
    // still finishing cannot overwrite the text of the one that followed.
    auto out = std::make_shared<QString>();
    m_loadingAttrList = out;
    // Everything the query needs is captured by value, so a later change to the frame's product,
    // definitions or mode does not reach a load already prepared.
    m_grid->OnCreateNativeQuery.Connect(this, [params = m_connection->Params(), list = m_attrs, immediate = m_immediate,
                                   pricing = m_pricing, productId, out](TNativeQuery*& query) {
        auto* source = new TNativeQueryProductAttrlist(params, list, immediate, pricing);
        source->SetParamInteger(0, productId);
        source->SetAttrListOut(out);
        query = source;
    });
    m_grid->LoadData(-1);
}

// While the rows are loading there is no row to act on, so deleting and copying are off. Only
// group attributes can be deleted; adding needs just a product, and copying needs the focus in the
// value column.
void TfFrameProductAttrEdit::UpdateActions()
{
    TVTGridDataClass* row = m_grid->DataLoaded() ? m_grid->FocusedRow() : nullptr;
    aAttrDel->setEnabled(row && row->GetAsInteger(Field("attrkind")) == StoredAttrKind(atGroup) && row->ID > -99);
    aAttrAdd->setEnabled(m_productId > 0);
    aClipbrdCopy->setEnabled(row && m_grid->RowCount() > 0 && m_grid->FocusedColumnIndex() == 1);
}

// Appends an empty row for a group attribute and returns whether it did. It refuses while the grid
// is loading, when the ID has no definition even after the copy is renewed, and when the attribute
// already has a row. The section title is added first if this is the first group attribute.
bool TfFrameProductAttrEdit::AddGroupRow(int id)
{
    if (!m_grid->DataLoaded())
        return false;
    const TAttrSetupItem* item = Attribute(id);
    if (!item) {
        // A group attribute made in the picker since the frame took its copy joins the copy.
        TakeAttributes();
        item = Attribute(id);
        if (!item)
            return false;
    }
    if (m_grid->FindRowByID(id))
        return false;
    if (!m_grid->FindRowByID(kAttrSectionGroup)) {
        m_grid->FocusRow(m_grid->RowCount() ? m_grid->RowAt(m_grid->RowCount() - 1) : nullptr, false);
        TVTGridDataClass* section = m_grid->AppendRow(kAttrSectionGroup);
        section->SetAsString(Field("title"), GroupSectionTitle());
        section->SetAsInteger(Field("imageindex"), -1);
    }
    m_grid->FocusRow(m_grid->RowAt(m_grid->RowCount() - 1), false);
    TVTGridDataClass* row = m_grid->AppendRow(id);
    row->SetAsString(Field("title"), item->Title);
    row->SetAsInteger(Field("imageindex"), item->ImageIndex);
    row->SetAsInteger(Field("datatype"), StoredAttrDataType(item->DataType));
    row->SetAsInteger(Field("attrkind"), StoredAttrKind(item->AttrKind));
    // A coded attribute keeps its codes in the id value: none yet.
    row->SetAsString(Field("idvalue"), item->ValuesType == 3 ? QString() : QStringLiteral("0"));
    row->SetAsString(Field("value"), QString());
    row->SetAsInteger(Field("change"), 1);
    m_grid->RefreshRow(row);
    // Tells the save plan that the set of group attributes has changed, so the stored list must be
    // written again.
    RewriteAttrList = true;
    SetModified(true);
    return true;
}

void TfFrameProductAttrEdit::AddGroupAttributes(const QString& idsText)
{
    // Splits on any run of line breaks: "12\r\n\r\n15" gives 12 and 15. A line that is not a whole
    // number is skipped.
    for (const QString& line : idsText.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int id = line.trimmed().toInt(&ok);
        if (ok)
            AddGroupRow(id);
    }
    // One save for the whole batch, after the loop. If no row was added and nothing else is
    // pending, WriteChanges finds the frame unmodified and writes nothing.
    if (m_immediate)
        Save();
    UpdateActions();
}

void TfFrameProductAttrEdit::aAttrAddExecute()
{
    if (!AppUser().HasRight(kRightProducts, rmModify, true))
        return;
    TfFormAddAttrToProduct* picker = OpenAttrPicker(m_connection, 0);
    // The ids reach this frame only while it lives and still shows the product.
    QPointer<TfFrameProductAttrEdit> self(this);
    const int product = m_productId;
    const quint64 generation = m_loadGeneration;
    // The picker reports its choice after this method has returned, so the product and the
    // generation are captured now and compared when the IDs arrive.
    picker->SetOnSelect([self, product, generation](QObject*, int, const QString& ids, const QString&, const QString&,
                                                    const QString&) {
        if (self && self->m_productId == product && self->m_loadGeneration == generation)
            self->AddGroupAttributes(ids);
    });
}

void TfFrameProductAttrEdit::aAttrDelExecute()
{
    UpdateActions();
    if (!aAttrDel->isEnabled() || !AppUser().HasRight(kRightProducts, rmModify, true))
        return;
    m_grid->DeleteFocusedRow();
    // A deleted row is gone from Rows(), so no change mark can report it; this flag is the way the
    // plan learns that the list must be rewritten.
    RewriteAttrList = true;
    SetModified(true);
    if (m_immediate)
        Save();
    UpdateActions();
}

// Returns the function that reference windows call with the user's choice. It may be called long
// after the button was pressed, when the frame is gone, another product is shown or the rows were
// loaded again; in each of those cases the pick is ignored.
std::function<void(int, const QString&, const QString&)> TfFrameProductAttrEdit::PickTarget()
{
    QPointer<TfFrameProductAttrEdit> self(this);
    const int product = m_productId;
    const quint64 generation = m_loadGeneration;
    return [self, product, generation](int attrId, const QString& idValue, const QString& value) {
        if (self && self->m_productId == product && self->m_loadGeneration == generation)
            self->TakePick(attrId, idValue, value);
    };
}

// Puts a picked value into its row and marks it changed. The ID value and the visible text are set
// together, since the save takes both from the row.
void TfFrameProductAttrEdit::TakePick(int attrId, const QString& idValue, const QString& value)
{
    TVTGridDataClass* row = FindAttrRow(attrId);
    if (!row)
        return;
    // An editor still open on that row shows the pick and hands it over when it ends.
    if (TVTGridEditLink* link = m_grid->EditLink(); link && !link->Stopping() && link->Row() == row)
        if (auto* edit = qobject_cast<TEditButtonEx*>(link->Edit()))
            edit->SetText(value);
    row->SetAsString(Field("idvalue"), idValue);
    row->SetAsString(Field("value"), value);
    row->SetAsInteger(Field("change"), 1);
    m_grid->RefreshRow(row);
    SetModified(true);
    if (m_immediate)
        Save();
}

// Opens the editor or reference window that suits the focused attribute. Pricing uses a modal
// dialog and returns from here; manufacturers have their own window; the other kinds fill one
// description, from which a common selection window is built. The results all come back through
// PickTarget.
void TfFrameProductAttrEdit::ButtonClick()
{
    TVTGridDataClass* row = m_grid->FocusedRow();
    const TAttrSetupItem* item = RowAttribute(row);
    if (!item)
        return;
    const int attrId = item->ID;
    const TAttrDataType t = item->DataType;
    auto target = PickTarget();
    TVTGridEditLink* link = m_grid->EditLink();
    // Left set when a reference window is opened. The pricing branch clears it again once its
    // modal dialog has closed, provided the same editor link is still there.
    if (link)
        link->KeepOnExit = true;
    const QString idValue = row->GetAsString(Field("idvalue"));
    if (t == adtPricing) {
        auto* edit = link ? qobject_cast<TEditButtonEx*>(link->Edit()) : nullptr;
        // The pricing dialog takes its text from an editor and returns it there. When no suitable
        // inline editor is open, this local one carries the row's text in and the new text out.
        TEditButtonEx scratch;
        if (!edit) {
            scratch.SetText(row->GetAsString(Field("value")));
            edit = &scratch;
        }
        // The dialog runs an event loop in which the inline editor or the whole frame can be
        // destroyed. These guarded pointers become null in that case, so neither is touched
        // afterwards.
        QPointer<TEditButtonEx> guard(edit);
        const QPointer<TfFrameProductAttrEdit> self(this);
        if (EditProductPricing(nullptr, m_productId, edit) && guard)
            target(attrId, QStringLiteral("0"), guard->Text());
        // The dialog's loop may have seen this panel's window closed.
        if (self && link && m_grid->EditLink() == link)
            link->KeepOnExit = false;
        return;
    }
    // A reference window told by another one that a manufacturer changed reloads its focused row.
    const TBroadcastEvent reloadFocused = [](QObject* sender, TfBaseChildForm* receiver, const QString& name,
                                             QObject*) {
        auto* voc = qobject_cast<TfVocab*>(receiver);
        if (name == QLatin1String("ManufacturerChange") && qobject_cast<TfVocab*>(sender) && voc
            && voc->Grid->FocusedRow())
            voc->Grid->RefreshRow(voc->Grid->FocusedRow());
    };
    if (t == adtManufacturer) {
        ShowManufacturerVoc(m_connection, reloadFocused, idValue.toInt(), true,
                            [target, attrId](QObject*, int code, const QString& title, const QString&, const QString&,
                                             const QString&) { target(attrId, QString::number(code), title); });
        return;
    }
    struct Voc {
        QString name, caption, select, insert, update, del, generator, titleField, extraField;
        QList<std::tuple<QString, QString, int>> columns;
        // Chooses what becomes the row's ID value. With a picked id of 5, second value "A1" and
        // title "Red", mode 0 stores "5", mode 1 stores "0" and mode 2 stores "A1"; the visible
        // text is "Red" in all three.
        int idMode = 0; // 0: picked id, 1: "0", 2: picked second value
    } v;
    const QString id = QString::number(attrId);
    if (t == adtMeasure) {
        const QString fields = QStringLiteral("fid,fname,fshname,fshi18n from tmeasure");
        v = {QStringLiteral("SelectVocMeasure"), QStringLiteral("Справочник единиц измерения"),
             QStringLiteral("select ") + fields,
             QStringLiteral("insert into tmeasure (fid,fname,fshname)values (:fid,:fname,:fshname)"),
             QStringLiteral("update tmeasure set fname = :fname, fshname = :fshname, fshi18n = :fshi18n where (fid = :fid)"),
             QStringLiteral("delete from tmeasure where (fid = :fid)"), QStringLiteral("TMEASURE"), QStringLiteral("fshname"),
             QString(),
             {{QStringLiteral("Сокращение"), QStringLiteral("fshname"), 100},
              {QStringLiteral("Наименование"), QStringLiteral("fname"), 300}}};
    } else if (t == adtCurrency) {
        v = {QStringLiteral("SelectVocCurrency"), QStringLiteral("Выберите вид валюты"),
             QStringLiteral("select FID, FNAME||'  ('||FSHNAME||')' as FNAME , FSHNAME from tcurrency order by fid"),
             QString(), QString(), QString(), QString(), QStringLiteral("FSHNAME"), QString(),
             {{QStringLiteral("Наименование"), QStringLiteral("fname"), 300}}};
    } else if (item->ValuesType == 1) {
        QString column;
        try {
            // A column name cannot be passed as a query parameter, so it becomes part of the SQL
            // text and goes through CheckedFieldName first. If that throws, no window is opened.
            column = CheckedFieldName(item->GetKeyFieldName());
        } catch (const EDatabaseError&) {
            return;
        }
        // The list is made of the distinct values already present in the products, which have no
        // key of their own. The constant fid and fnumber columns give the result the same shape as
        // the other lists, and mode 1 stores "0" as the ID value.
        v = {QStringLiteral("SelectVocSelection"), QStringLiteral("Список значений"),
             QStringLiteral("SELECT distinct(") + column
                 + QStringLiteral(") as fvalue, '' as fnumber, 0 as fid FROM TPRODUCTS P ORDER BY 1"),
             QString(), QString(), QString(), QString(), QStringLiteral("fvalue"), QString(),
             {{QStringLiteral("Значение"), QStringLiteral("fvalue"), 300}}, 1};
    } else if (item->ValuesType == 2 || item->ValuesType == 3) {
        // Both kinds read tattrvalues for this attribute, ordered by fnumber, the second column. A
        // coded attribute shows and inserts that number and stores it as its ID value; for the
        // other kind an insert leaves it empty and the picked fid is stored.
        const bool coded = item->ValuesType == 3;
        v = {QStringLiteral("SelectVocSelection"), QStringLiteral("Список значений"),
             QStringLiteral("select fid, fnumber, fvalue from tattrvalues where fidattr =") + id + QStringLiteral(" ORDER BY 2"),
             QStringLiteral("insert into tattrvalues (fid,fidattr, fnumber, fvalue) values (:fid,") + id
                 + (coded ? QStringLiteral(",:fnumber,:fvalue)") : QStringLiteral(",'',:fvalue)")),
             QString(), QStringLiteral("delete from tattrvalues where (fid = :fid)"), QStringLiteral("TATTRVALUES"),
             QStringLiteral("fvalue"), coded ? QStringLiteral("fnumber") : QString(),
             {}, coded ? 2 : 0};
        if (coded)
            v.columns << std::tuple{QStringLiteral("Код"), QStringLiteral("fnumber"), 80};
        v.columns << std::tuple{QStringLiteral("Значение"), QStringLiteral("fvalue"), 300};
    } else {
        return;
    }
    const QString refresh = t == adtMeasure ? QStringLiteral("select first 1 fid,fname,fshname,fshi18n from tmeasure") : QString();
    TfVocab* voc = OpenVocabSelect(m_connection, v.name, v.caption, v.select, v.insert, v.update, v.del, refresh,
                                   v.generator, nullptr, 0);
    for (const auto& [caption, field, width] : v.columns)
        voc->AddGridColumn(caption, field, Qt::AlignLeft, width, QString());
    voc->SetResultTitleField(v.titleField);
    voc->SetResultNameField(v.extraField);
    voc->InitialID = idValue.toInt();
    if (t == adtMeasure)
        voc->SetOnBroadcast(reloadFocused);
    // Copied out because v is a local variable, while the selection callback runs after this
    // method has returned.
    const int idMode = v.idMode;
    voc->SetOnSelect([target, attrId, idMode](QObject*, int code, const QString& title, const QString& second,
                                              const QString&, const QString&) {
        target(attrId, idMode == 0 ? QString::number(code) : idMode == 1 ? QStringLiteral("0") : second, title);
    });
    voc->ShowVocab(true);
}

// Collects the grid's rows for planning, section rows included. With all set, each row counts as
// changed, which is how baselines are built; without it only the rows marked by an edit or a pick
// do.
std::vector<TAttrSaveRow> TfFrameProductAttrEdit::Rows(bool all) const
{
    std::vector<TAttrSaveRow> rows;
    for (int i = 0; i < m_grid->RowCount(); ++i) {
        const TVTGridDataClass* row = m_grid->RowAt(i);
        rows.push_back({row->ID, row->GetAsString(Field("value")), row->GetAsString(Field("idvalue")),
                        all || row->GetAsInteger(Field("change")) == 1});
    }
    return rows;
}

// Writes the marked rows and returns the plan that was carried out, or an empty plan when nothing
// is modified or no rows are loaded. Exceptions pass through to the caller. The frame stays
// modified until TakeSaved is called with the plan, so a failed write loses no edit.
TAttrSavePlan TfFrameProductAttrEdit::WriteChanges()
{
    if (!m_modified || !m_grid->DataLoaded() || m_grid->RowCount() == 0)
        return TAttrSavePlan();
    const TAttrSavePlan plan = PlanAttrSave(*m_attrs, Rows(false), RewriteAttrList, m_loadedAttrList, m_loadedGroupIds);
    // The panel's writes are changes of the product like its editor's save: its change time moves.
    ExecuteAttrSave(m_connection, m_productId, plan, m_read, m_immediate);
    return plan;
}

// Moves the baseline to what has just been written. Without this the next save would compare the
// database with the values from before this one and could take the panel's own write for another
// user's.
void TfFrameProductAttrEdit::TakeSaved(const TAttrSavePlan& plan)
{
    if (!m_modified)
        return;
    m_read.Take(plan);
    for (const TAttrSaveRow& row : Rows(true))
        m_rowsRead.insert(row.ID, row.Value);
    m_beside.clear();
    m_shownBar->SayBeside({});
    // The list text and its group IDs move forward only if the plan wrote the list; otherwise the
    // stored list is still the one that was read.
    if (plan.WriteAttrList) {
        m_loadedAttrList = plan.AttrListText;
        m_loadedGroupIds.clear();
        for (const TAttrSaveRow& row : Rows(true))
            if (const TAttrSetupItem* item = Attribute(row.ID); item && item->AttrKind == atGroup)
                m_loadedGroupIds << row.ID;
    }
    SetModified(false);
}

namespace {

// A refused write of the panel, in the panel's words.
QString PanelRefusalText(const std::exception& failure)
{
    // The conflict and the deleted record are tested before the general wording, because each has
    // a text of its own. The conflict names the characteristics in quotes, separated by commas.
    if (const auto* conflict = dynamic_cast<const EEditConflict*>(&failure)) {
        QStringList quoted;
        for (const QString& caption : conflict->Captions)
            quoted << QStringLiteral("«") + caption + QStringLiteral("»");
        return QStringLiteral("Характеристики товара изменены другим пользователем, пока товар был в панели "
                              "характеристик: %1. Изменение не сохранено и осталось в панели; сохранённое значение "
                              "показано над списком. Сохранение изменения запишет его вместо сохранённого.")
            .arg(quoted.join(QStringLiteral(", ")));
    }
    if (dynamic_cast<const EEditedRecordDeleted*>(&failure))
        return QStringLiteral("Товар удалён другим пользователем, пока он был в панели характеристик. Изменение не "
                              "сохранено и осталось в панели.");
    return SaveRefusalText(failure, QStringLiteral("Изменение не сохранено и осталось в панели характеристик."));
}

} // namespace

// Returns false only in immediate mode, after the refusal has been shown. Outside it an exception
// goes on to the caller. WriteChanges is evaluated before TakeSaved is entered, so a throw leaves
// the baseline and the modified flag as they were.
bool TfFrameProductAttrEdit::Save()
{
    // The editor's save handles its own failures; the panel says them and keeps the edit, which
    // a move to another product then asks about.
    if (!m_immediate) {
        TakeSaved(WriteChanges());
        return true;
    }
    try {
        TakeSaved(WriteChanges());
        return true;
    } catch (const std::exception& failure) {
        HtmlMsgError(PanelRefusalText(failure).toHtmlEscaped());
        return false;
    }
}

// Decides whether the panel may let go of its product. Outside immediate mode, or with nothing
// modified, it agrees without asking. Otherwise "Yes" agrees only if the save succeeds, "No" drops
// the change, and cancelling or a refused save keeps the product and sends the list back to its
// row.
bool TfFrameProductAttrEdit::LeaveProduct()
{
    if (!m_immediate || !m_modified || m_productId <= 0)
        return true;
    // A product another program deleted takes no save: the panel said so, and moves on.
    if (m_shownBar->SaysDeleted())
        return true;
    if (m_leaving)
        return false; // the question is open already
    // Held through the question and a save's refusal, both of which run the event loop.
    struct TLeaving {
        bool& flag;
        explicit TLeaving(bool& f) : flag(f) { flag = true; }
        // Clears the flag on each way out of the method, an exception included; left set, it would
        // make LoadProduct ignore later rows.
        ~TLeaving() { flag = false; }
    };
    const TLeaving leaving(m_leaving);
    switch (HtmlMsgQuestionCancel(
        QStringLiteral("Изменения в панели характеристик товара не сохранены. Сохранить изменения?"))) {
    case TfDialogHtml::ResultYes:
        if (Save())
            return true;
        // A refused save ends up on the same path as cancelling: the edit is kept and the list
        // returns to this product.
        break;
    case TfDialogHtml::ResultNo:
        // Dropped: not asked again by a load that follows (the window's close, then its lists).
        m_modified = false;
        return true;
    default:
        break;
    }
    // The panel keeps its product, and the list goes back to it.
    QPointer<TVTGrid> source(m_source);
    const int id = m_productId;
    m_returning = true;
    // The zero delay lets the row change now in progress finish before the focus is moved again.
    // With the frame as context, the call is dropped if the frame is destroyed first. m_returning
    // is cleared before the focus moves; the load that this may trigger asks for the product
    // already shown and stops at the first test in LoadProduct.
    QTimer::singleShot(0, this, [this, source, id] {
        m_returning = false;
        if (!source)
            return;
        if (TVTGridDataClass* row = source->FindRowByID(id))
            source->FocusRow(row, false);
    });
    return false;
}

// Brings the panel in line with the database after news about its product. An unmodified panel is
// simply loaded again. A modified one is merged row by row from three texts: the one read earlier,
// the one shown now and the one stored now.
void TfFrameProductAttrEdit::RereadStored(const std::vector<TRecordNews>& news)
{
    // A load on its way reads what is stored itself; a cell open in its editor is the user's.
    if (m_productId <= 0 || !m_grid->DataLoaded() || m_grid->DataThread() || m_grid->GetEditControl()
        || m_shownBar->SaysDeleted())
        return;
    // News of a deletion makes the read unnecessary. A product that the read does not find is
    // handled the same way.
    const TProductAttrRows stored = SaysDeleted(news, QStringLiteral("TPRODUCTS"), m_productId)
                                        ? TProductAttrRows()
                                        : ReadProductAttrRows(m_connection, *m_attrs, m_productId, m_immediate, m_pricing);
    if (!stored.Found) {
        m_shownBar->SayDeleted(QStringLiteral("Товар удалён"));
        return;
    }
    // Nothing of the user's in the panel: its rows are read again whole, a characteristic added
    // or taken away elsewhere included.
    if (!m_modified) {
        const int id = m_productId;
        // Resets the ID so that LoadProduct does not stop at its test for the same product. With
        // nothing modified, LeaveProduct lets the reload through without a question.
        m_productId = 0;
        LoadProduct(id, m_source);
        return;
    }
    QHash<int, const TProductAttrRow*> storedRows;
    std::vector<TAttrSaveRow> storedPlanRows;
    QList<int> storedGroupIds;
    for (const TProductAttrRow& row : stored.Rows) {
        // The map points into stored.Rows, so that list must stay alive and unchanged until the
        // merge below is finished.
        storedRows.insert(row.ID, &row);
        // All stored rows are marked as changed, just as the after-load handler does with
        // Rows(true), so that both ways of building m_read cover unedited values too.
        storedPlanRows.push_back({row.ID, row.Value, row.IDValue, true});
        if (row.AttrKind == atGroup)
            storedGroupIds << row.ID;
    }
    QList<TVTGridDataClass*> rows;
    QVariantList read, shown, now;
    for (int i = 0; i < m_grid->RowCount(); ++i) {
        TVTGridDataClass* row = m_grid->RowAt(i);
        const TProductAttrRow* storedRow = storedRows.value(row->ID);
        // Section titles and rows with no stored counterpart, such as a group attribute added here
        // and not yet saved, stay out of the merge and keep what they show.
        if (row->ID <= -99 || !storedRow)
            continue;
        rows << row;
        // A row with no recorded reading uses its shown text for it, and so counts as not edited
        // by the user.
        read << m_rowsRead.value(row->ID, row->GetAsString(Field("value")));
        shown << row->GetAsString(Field("value"));
        now << storedRow->Value;
    }
    // The three lists run parallel to rows: entry i of the fates and of the new readings belongs
    // to rows[i]. Anything that skips a row above must skip it in all four lists.
    const TStoredMerge merge = MergeStored(read, shown, now);
    QList<QPair<QString, QString>> beside;
    bool modified = false;
    m_beside.clear();
    for (int i = 0; i < rows.size(); ++i) {
        TVTGridDataClass* row = rows[i];
        const TProductAttrRow* storedRow = storedRows.value(row->ID);
        m_rowsRead.insert(row->ID, merge.read[i].toString());
        switch (merge.fates[size_t(i)]) {
        case TStoredFate::Taken:
            m_grid->ChangeRow(row, [&] {
                row->SetAsString(Field("value"), storedRow->Value);
                row->SetAsString(Field("idvalue"), storedRow->IDValue);
                // The row now shows the stored value, so its change mark is removed and the next
                // save does not plan it.
                row->SetAsInteger(Field("change"), 0);
            });
            break;
        case TStoredFate::KeptBesideStored:
            // The user's text stays in the row. If it shows 11 while 12 is stored, 11 remains in
            // the cell, 12 goes to the bar above the list, and the m_beside entry gives the row
            // its highlight.
            m_beside.insert(row->ID, storedRow->Value);
            beside << qMakePair(row->GetAsString(Field("title")), storedRow->Value);
            modified = true;
            break;
        case TStoredFate::Kept: modified = true; break;
        }
    }
    // The next save compares with what is stored now: what the panel shows, or shows beside.
    m_loadedAttrList = stored.AttrListText;
    m_loadedGroupIds = storedGroupIds;
    try {
        m_read = AttrSaveRead(PlanAttrSave(*m_attrs, storedPlanRows, false, m_loadedAttrList, m_loadedGroupIds),
                              m_loadedAttrList);
    } catch (const EDatabaseError&) {
        m_read = TAttrSaveRead();
    }
    m_shownBar->SayBeside(beside);
    // Added and deleted group rows take no part in the merge, so RewriteAttrList keeps the panel
    // modified even when each merged value was taken from the database.
    SetModified(modified || RewriteAttrList);
    // The highlight depends on m_beside, which has changed even for rows whose text did not, so
    // the whole view is repainted.
    m_grid->viewport()->update();
}

// The new frame fills its parent but holds no product yet; it stays empty until LoadProduct is
// called.
TfFrameProductAttrEdit* CreateProductAttrFrame(QWidget* parent, TNativeConnection* connection)
{
    auto* frame = new TfFrameProductAttrEdit(parent, connection);
    AlignChild(frame, TAlign::alClient);
    return frame;
}

} // namespace kv
