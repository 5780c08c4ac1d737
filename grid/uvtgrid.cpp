/*
 * Implements a flat list widget over a tree view: rows read by a loading thread are attached to a
 * model, shown through columns bound to fields by name, and can be sorted, check-marked, totalled
 * in the footer and edited. LoadData starts a thread; its notes arrive in HandleLoadProgress,
 * which ends a successful load in AttachRows, where field definitions, rows, layout, totals and
 * focus are set in that order. A generation number and the list of load links decide which notes
 * still count. The flag FDataLoaded gates what cells show, so GetCellText gives nothing until rows
 * are attached. Painting the last row of a long enough list can start the next page.
 */
#include "grid/uvtgrid.h"

#include "grid/loadingpanel.h"
#include "grid/vtgrideditlink.h"
#include "grid/vtgriddatathread.h"
#include "grid/vtgridheader.h"
#include "grid/vtgridmodel.h"

#include "app/start/appexceptionhandler.h"
#include "app/config/inifile.h"
#include "controls/htmldrawing.h"
#include "app/routines.h"
#include "app/shownnumbers.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <stdexcept>
#include <unordered_map>

namespace {

// Colours of the grid ($00BBGGRR values of the original palette, as RGB here).
const QColor kFocusedSelection(0x37, 0x95, 0xDF);
const QColor kUnfocusedSelection(0xAA, 0xD5, 0xFF);
const QColor kSelectedRowCells(0x6A, 0xAF, 0xE8);
const QColor kSelectionBlend(0x24, 0x92, 0xFF);
const QColor kEvenRowTint(0xF2, 0xF9, 0xFF);
// Height of the strip the loading panel takes while a further page is appended. Other code tells
// the strip from the full cover by comparing the panel's height with the viewport's.
constexpr int kAppendStripHeight = 25;
const QString kConfigSection = QStringLiteral("config");

// Numbers stand right in every list, whatever alignment a stored layout gave their column; a
// column drawn by a template shows text of its own.
void AlignNumbersRight(TVTGrid* grid)
{
    // This has to run after the stored layout is applied, or the layout would put its own
    // alignment back. Only the horizontal bits are replaced, so the vertical alignment of a column
    // survives.
    for (int c = 0; c < grid->ColumnCount(); ++c) {
        TVTGridColumn* column = grid->Columns()[size_t(c)];
        const int field = grid->FieldIndexOfColumn(c);
        if (field < 0 || (column->UseTemplate() && !column->Template().isEmpty()))
            continue;
        const int kind = grid->GetField(field).FieldType;
        // Dates are left out: they are compared as numbers when sorting, but keep the alignment of
        // their column.
        if (kind == ftFloat || kind == ftInteger)
            column->SetAlignment((column->Alignment() & ~Qt::AlignHorizontal_Mask) | Qt::AlignRight);
    }
}

// A cell's text in its column's number form. A text cell of a money column (a price as a file
// gives it) shows the amount it reads as, read as the import reads prices.
QString NumberFormText(const TVTGridColumn* column, const TVTGridDataClass* row, int field)
{
    if (column->NumberForm() != TVTNumberForm::Default) {
        const int kind = row->ValueKind(field);
        if (kind == ftFloat)
            return column->NumberText(row->GetAsFloat(field));
        // A price takes no minus: such a cell stays as the file gives it, as the import refuses it.
        kv::TNumberRules price;
        price.negative = false;
        const kv::TNumberReading read = kind == ftString && column->NumberForm() == TVTNumberForm::Money
                                            ? kv::ReadNumberText(row->GetAsString(field), price)
                                            : kv::TNumberReading{};
        if (read.kind == kv::TNumberRead::Number)
            return column->NumberText(read.value);
    }
    // Reached when the column has no number form of its own, or when the cell's content could not
    // be read as a number: the text then stays as the row gives it.
    return row->GetDisplayText(field);
}

} // namespace

// With dropTags the tags vanish; without it each tag character becomes a caret, so positions in
// the result match positions in the source. For "a<b>c" the first way gives "ac", the second
// "a^^^c".
QString StripGridTags(const QString& text, bool dropTags)
{
    QString result;
    result.reserve(text.size());
    QString tag, mask;
    bool inTag = false;
    for (QChar c : text) {
        if (!inTag) {
            if (c == QLatin1Char('<')) {
                inTag = true;
                tag = c;
                mask = dropTags ? QString() : QStringLiteral("^");
            } else {
                result.append(c);
            }
            continue;
        }
        // Inside a tag the real characters and the mask grow side by side, because it is not known
        // yet whether the tag will be closed.
        tag.append(c);
        if (!dropTags)
            mask.append(QLatin1Char('^'));
        if (c == QLatin1Char('>')) {
            result.append(mask);
            tag.clear();
            mask.clear();
            inTag = false;
        }
    }
    // A "<" that no ">" follows was no tag: its collected text goes back unchanged, so "5 < 7"
    // comes out as "5 < 7" in both modes.
    if (inTag)
        result.append(tag);
    return result;
}

// Paints the cells: the selection colours, the even-row tint, grid lines, and the owner's
// paint events around the platform's drawing of text and check box.
class TVTGridDelegate : public QStyledItemDelegate {
public:
    explicit TVTGridDelegate(TVTGrid* grid) : QStyledItemDelegate(grid), FGrid(grid) {}

    // Paints in layers that must keep their order: background, check box, picture, text, grid
    // lines, then the owner's last paint event. The check box and the picture each move the left
    // edge of textRect, so the text starts behind whatever was drawn before it.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        TVTGridDataClass* row = FGrid->FModel->RowOf(index);
        const int columnIndex = index.column();
        TVTGridColumn* column = columnIndex < FGrid->ColumnCount() ? FGrid->Columns()[columnIndex] : nullptr;
        if (!row || !column)
            return;
        const int node = FGrid->FModel->NodeOf(row);
        const bool selected = option.state & QStyle::State_Selected;
        const bool focused = FGrid->hasFocus();
        const QRect rect = option.rect;

        // The first matching background wins: selection, then the column's own colour, then the
        // tint of even rows. OnBeforeDataPaint is therefore not raised for selected cells, for
        // cells of coloured columns or for fixed columns.
        if (selected) {
            QColor colour = kUnfocusedSelection;
            // With the keyboard focus in the grid, the current cell stands out from the rest of
            // its selected row; without it the whole row has one paler colour.
            if (focused)
                colour = FGrid->currentIndex().column() == columnIndex ? kFocusedSelection : kSelectedRowCells;
            painter->fillRect(rect, colour);
        } else if (column->Color().isValid()) {
            painter->fillRect(rect, column->Color());
        } else if (FGrid->DataLoaded() && !column->HasOption(coFixed)) {
            // Nodes count from 0, so the first row of the list is a tinted one.
            if (node % 2 == 0)
                painter->fillRect(rect, kEvenRowTint);
            if (FGrid->OnBeforeDataPaint) {
                // The painter is saved around the handler so that a pen, font or clip it sets does
                // not leak into the drawing of this cell or the next.
                painter->save();
                FGrid->OnBeforeDataPaint(FGrid, static_cast<std::uint32_t>(node), row, columnIndex, painter, rect);
                painter->restore();
            }
        }

        // Text and check box are drawn here rather than by the style's item drawing, which
        // lays out every cell's text anew and makes full repaints of wide grids slow.
        QFont font = option.font;
        // The text hook may change the font and, through the pen, the text colour.
        QColor textColour = option.palette.color(selected && focused ? QPalette::HighlightedText : QPalette::Text);
        if (FGrid->DataLoaded() && FGrid->OnPainTextData) {
            // Only the font and pen the handler leaves behind are taken over; everything else it
            // does to the painter's state is undone by the restore.
            painter->save();
            painter->setFont(font);
            painter->setPen(textColour);
            FGrid->OnPainTextData(FGrid, static_cast<std::uint32_t>(node), row, columnIndex, painter);
            font = painter->font();
            textColour = painter->pen().color();
            painter->restore();
        }
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        QRect textRect = rect.adjusted(3, 0, -3, 0);
        // Check boxes belong to the first column by its index in the model, wherever the header
        // shows that column.
        if (FGrid->CheckSupport() && columnIndex == 0) {
            QStyleOptionViewItem check = option;
            check.rect = rect;
            check.features |= QStyleOptionViewItem::HasCheckIndicator;
            const QRect box = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &check, widget);
            check.rect = box;
            // The focus state is taken off so that the style does not draw a focus mark around the
            // box.
            check.state = check.state & ~QStyle::State_HasFocus;
            switch (FGrid->GetCheckState(row)) {
            case Qt::Checked:
                check.state |= QStyle::State_On;
                break;
            case Qt::PartiallyChecked:
                check.state |= QStyle::State_NoChange;
                break;
            default:
                check.state |= QStyle::State_Off;
                break;
            }
            if (const QImage image = FGrid->CheckImage(FGrid->GetCheckState(row)); !image.isNull()) {
                // The picture is centred on the style's box and keeps its own size. A 17-pixel
                // picture on a 13-pixel box starts 2 pixels to its left, as (13 - 17) / 2 is -2.
                const QRect target(box.x() + (box.width() - image.width()) / 2,
                                   box.y() + (box.height() - image.height()) / 2, image.width(), image.height());
                painter->drawImage(target, image);
            } else {
                style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, widget);
            }
            textRect.setLeft(box.right() + 4);
        }
        // The row's picture for the column (OnDataImageIndex) stands before its text.
        if (const QPixmap picture = FGrid->CellPicture(row, columnIndex); !picture.isNull()) {
            const QSize size = picture.deviceIndependentSize().toSize();
            painter->drawPixmap(QRect(textRect.left(), rect.top() + (rect.height() - size.height()) / 2,
                                      size.width(), size.height()),
                                picture);
            textRect.setLeft(textRect.left() + size.width() + 3);
        }
        // Cells that draw themselves go through PaintHtmlCell and get the colour the text hook
        // chose, but not its font. All others are drawn below as a single line.
        if (FGrid->DrawsCellItself(row, columnIndex)) {
            if (textRect.width() > 0)
                FGrid->PaintHtmlCell(painter, row, columnIndex, textRect, textColour);
        } else if (const QString text = FGrid->GetCellText(row, columnIndex); !text.isEmpty() && textRect.width() > 0) {
            painter->save();
            painter->setFont(font);
            painter->setPen(textColour);
            const QFontMetrics metrics(font);
            // Only the horizontal part of the column's alignment is used; the text is centred
            // vertically whatever the column says. Text too long for the cell ends in an ellipsis.
            const Qt::Alignment alignment = (column->Alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
            painter->drawText(textRect, static_cast<int>(alignment) | Qt::TextSingleLine,
                              metrics.elidedText(text, Qt::ElideRight, textRect.width()));
            painter->restore();
        }

        // The lines lie on the cell's own last pixel row and column, so they are drawn after the
        // background and the text, which would otherwise cover them.
        painter->save();
        painter->setPen(FGrid->palette().color(QPalette::Dark));
        if (FGrid->HorzGridLines())
            painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
        if (FGrid->VertGridLines())
            painter->drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
        painter->restore();

        if (FGrid->DataLoaded()) {
            if (FGrid->OnAfterDataPaint)
                FGrid->OnAfterDataPaint(FGrid, static_cast<std::uint32_t>(node), row, columnIndex, painter, rect);
            // Comes last because it may call the owner's handler and start loading the next page,
            // once this cell is finished.
            FGrid->AfterCellPaint(row, columnIndex);
        }
    }

    // Rows are measured one by one only in multiline mode; otherwise the default height holds for
    // all of them and the row is not even looked up.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const TVTGridDataClass* row = FGrid->Multilines() ? FGrid->FModel->RowOf(index) : nullptr;
        size.setHeight(row ? FGrid->MeasureRowHeight(row) : FGrid->DefaultNodeHeight());
        return size;
    }

private:
    TVTGrid* FGrid;
};

// ---------------------------------------------------------------------------------------
// Construction and destruction

TVTGrid::TVTGrid(QWidget* parent) : QTreeView(parent)
{
    // The header is installed before the model, so the sections the model reports go to this
    // grid's own header.
    FModel = new TVTGridModel(this);
    FHeader = new TVTGridHeader(this);
    setHeader(FHeader);
    setModel(FModel);
    setItemDelegate(new TVTGridDelegate(this));

    // The panel is a child of the viewport, not of the grid, so it covers the rows and leaves the
    // header free. Scrolling the viewport moves it along, which scrollContentsBy makes up for.
    FLoadingPanel = new TLoadingPanel(viewport());
    FLoadingPanel->hide();
    FPictureCache = std::make_unique<kv::THTMLPictureCache>();
    FPictureContainer = std::make_unique<kv::TPictureContainer>();

    // A flat list: rows start at the left edge, no expanders.
    setRootIsDecorated(false);
    setIndentation(0);
    setItemsExpandable(false);
    // Equal heights let the view measure one row instead of all of them, which matters for long
    // lists. SetMultilines switches this off.
    setUniformRowHeights(true);
    setSortingEnabled(false); // this also makes the header unclickable, so:
    FHeader->setSectionsClickable(true);
    setAcceptDrops(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAllColumnsShowFocus(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);

    // Separators of the quick search: an empty first item, then 30 characters.
    FSpecialChars << QString();
    for (QChar c : QStringLiteral("\\/:;*+?\"<>|.,_$#%&@!~`()[]={}-"))
        FSpecialChars << QString(c);

    // The default height must hold a line of the current font plus one pixel for the horizontal
    // grid line.
    FDefaultNodeHeight = std::max(FDefaultNodeHeight, fontMetrics().height() + 1);
    ApplyColours();
    // Connected after the header is set up, so sizes changed by the user's dragging and by the
    // code both reach ColumnResized from here on.
    connect(FHeader, &QHeaderView::sectionResized, this,
            [this](int index, int, int newSize) { ColumnResized(index, newSize); });
}

// The flag comes first, since it makes late load notes and the keeping of spare storage stop.
// Loads are detached before the rows go, and the columns are removed while the model still exists,
// because ClearColumns reports their removal through it.
TVTGrid::~TVTGrid()
{
    FDestroying = true;
    FEditLink.reset();
    ClearData(true);
    delete FLoadingPanel;
    // The pointer is cleared because other methods, such as paintEvent and scrollContentsBy, test
    // it before they use the panel.
    FLoadingPanel = nullptr;
    ClearFieldDefs();
    ClearColumns();
}

// Gives the view's palette the same selection colours the delegate uses. The inactive selection is
// pale, so its text takes the normal text colour instead of the highlighted one.
void TVTGrid::ApplyColours()
{
    QPalette colours = palette();
    colours.setColor(QPalette::Active, QPalette::Highlight, kFocusedSelection);
    colours.setColor(QPalette::Inactive, QPalette::Highlight, kUnfocusedSelection);
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText, colours.color(QPalette::Text));
    setPalette(colours);
    Q_UNUSED(kSelectionBlend);
}

void TVTGrid::SetTemplateImages(kv::TImageList* images)
{
    FTemplateImages = images;
    FLoadingPanel->SetImages(images);
}

void TVTGrid::SetCheckSupport(bool value)
{
    if (value == FCheckSupport)
        return;
    FCheckSupport = value;
    FModel->RowsChanged();
}

// Rows of different heights need the view to ask the delegate for each row, so uniform heights are
// switched off together with this flag.
void TVTGrid::SetMultilines(bool value)
{
    FMultilines = value;
    setUniformRowHeights(!value);
}

void TVTGrid::SetInlineEdit(bool value)
{
    FInlineEdit = value;
}

void TVTGrid::SetFloatFormat(const QString& format)
{
    if (format == FFloatFormat)
        return;
    FFloatFormat = format;
    viewport()->update();
}

// A height of zero or less is ignored. The new layout is only scheduled, so several changes in a
// row cost one layout.
void TVTGrid::SetDefaultNodeHeight(int height)
{
    if (height == FDefaultNodeHeight || height <= 0)
        return;
    FDefaultNodeHeight = height;
    scheduleDelayedItemsLayout();
}

TVTGridDataThread* TVTGrid::DataThread() const
{
    return FDataThread.data();
}

// ---------------------------------------------------------------------------------------
// Field definitions

void TVTGrid::AddFieldDef(const QString& name, int fieldType, std::uint8_t dateKind, bool isKey, int length)
{
    TVTGridData_FieldDef def;
    def.Name = name;
    def.FieldType = fieldType;
    def.DateKind = dateKind;
    def.IsKey = isKey;
    def.Length = length;
    // The index is the field's position in the list, so it is taken before the definition is
    // added: the first field gets 0.
    def.Index = static_cast<int>(FFieldDefs.size());
    FFieldDefs.push_back(def);
    // The first definition of a name wins, as in a list searched from its start.
    const QString key = kvgrid::AsciiLower(name);
    if (!FFieldNames.contains(key))
        FFieldNames.insert(key, def.Index);
}

void TVTGrid::ClearFieldDefs()
{
    FFieldDefs.clear();
    FFieldNames.clear();
}

// Throws for an index outside the list, while FieldIndexByName answers -1 for an unknown name. A
// result of that search has to be tested before it is passed here.
const TVTGridData_FieldDef& TVTGrid::GetField(int index) const
{
    if (index < 0 || index >= FieldCount())
        throw std::out_of_range("Index of Bounds TVTGrid.GetField");
    return FFieldDefs[index];
}

// The lookup folds only ASCII letters, in the same way AddFieldDef builds its keys; the two must
// stay alike or names would no longer be found.
int TVTGrid::FieldIndexByName(const QString& name) const
{
    auto it = FFieldNames.constFind(kvgrid::AsciiLower(name));
    return it == FFieldNames.constEnd() ? -1 : it.value();
}

// ---------------------------------------------------------------------------------------
// Columns

QString TVTGrid::GetConfigPrefix() const
{
    // For an object named "goods" shown as view 3 the prefix is "tables/goods/view3/"; with the
    // view set to -1 it is "tables/goods/". Changing the object's name thus loses touch with the
    // settings stored under the old one.
    QString prefix = QStringLiteral("tables/") + objectName() + QLatin1Char('/');
    if (FIDViewPort != -1)
        prefix += QStringLiteral("view") + QString::number(FIDViewPort) + QLatin1Char('/');
    return prefix;
}

// Does nothing without a settings store. With lowerAll false the key is folded as AddColumn folds
// it when it reads the width back; lowerAll also folds letters beyond ASCII.
void TVTGrid::WriteColumnKey(TVTGridColumn* column, const QString& key, const QString& value, bool lowerAll)
{
    if (!FConfigStore)
        return;
    const QString field = lowerAll ? column->FieldName().toLower() : kvgrid::AsciiLower(column->FieldName());
    FConfigStore->WriteString(kConfigSection, GetConfigPrefix() + QStringLiteral("column/") + field + QLatin1Char('/') + key, value);
}

TVTGridColumn* TVTGrid::AddColumn(const QString& caption, const QString& fieldName, Qt::Alignment alignment,
                                  int defaultWidth, bool hidden)
{
    int width = defaultWidth;
    // A width stored earlier wins over the default; the default is used when there is no store or
    // no stored value.
    if (FConfigStore)
        width = FConfigStore->ReadInteger(
            kConfigSection, GetConfigPrefix() + QStringLiteral("column/") + kvgrid::AsciiLower(fieldName) + QStringLiteral("/width"),
            defaultWidth);
    auto* column = new TVTGridColumn(this);
    const int index = ColumnCount();
    // The model has to announce the insertion before the column list grows and close it
    // afterwards, or the header's count of sections would differ from the list. The index is set
    // before the closing call, since views react to that one at once.
    FModel->BeginInsertColumn(index);
    FColumns.push_back(column);
    column->FIndex = index;
    FModel->EndInsertColumn();
    column->SetText(caption);
    column->SetWidth(width);
    column->SetFieldName(fieldName);
    column->SetAlignment(alignment);
    // The value -1 means the field is not looked up yet. Columns may be added before the field
    // definitions are known; FieldIndexOfColumn finds the field on first use.
    column->SetFieldIndex(-1);
    column->SetHidden(hidden);
    SyncHeaderSection(column);
    return column;
}

void TVTGrid::ClearColumns()
{
    // Without columns the range below would run from 0 to -1, which is no valid range to remove.
    if (FColumns.empty())
        return;
    FModel->BeginRemoveColumns(0, ColumnCount() - 1);
    // The list is emptied by the swap before the removal is closed, so anything that reacts to it
    // sees no columns. The objects are deleted only after that, when the views have let go of
    // them.
    std::vector<TVTGridColumn*> columns;
    columns.swap(FColumns);
    FModel->EndRemoveColumns();
    for (TVTGridColumn* column : columns)
        delete column;
}

void TVTGrid::CreateColumnsFromFields()
{
    // Painting is held back so the user does not see the columns vanish and come back one at a
    // time.
    setUpdatesEnabled(false);
    ClearColumns();
    for (const TVTGridData_FieldDef& def : FFieldDefs) {
        // Numbers stand right in narrow columns, dates left in narrow ones, and everything else
        // gets a wide column. These widths are only defaults: AddColumn prefers a stored width.
        switch (def.FieldType) {
        case ftInteger:
        case ftFloat:
            AddColumn(def.Name, def.Name, Qt::AlignRight, 80, false);
            break;
        case ftDateTime:
            AddColumn(def.Name, def.Name, Qt::AlignLeft, 80, false);
            break;
        default:
            AddColumn(def.Name, def.Name, Qt::AlignLeft, 200, false);
            break;
        }
    }
    setUpdatesEnabled(true);
    // The columns' filter fields show over them now, not at the header's next change.
    PlaceColumnControls();
}

// To be called after the order of the column list changes, as the model and the header are
// addressed by this index.
void TVTGrid::RenumberColumns()
{
    for (int i = 0; i < ColumnCount(); ++i)
        FColumns[i]->FIndex = i;
}

void TVTGrid::ColumnChanged(TVTGridColumn* column)
{
    SyncHeaderSection(column);
    FModel->ColumnChanged(column->Index());
}

// Brings the header's section in line with the column's visibility, width and resizing option.
// Values are compared first, because resizing a section emits sectionResized, which comes back
// through ColumnResized.
void TVTGrid::SyncHeaderSection(TVTGridColumn* column)
{
    const int index = column->Index();
    // A column may be changed before the header has a section for it; AddColumn calls this method
    // again once it is set up.
    if (index < 0 || index >= FHeader->count())
        return;
    const bool visible = column->HasOption(coVisible);
    if (FHeader->isSectionHidden(index) == visible)
        FHeader->setSectionHidden(index, !visible);
    // A hidden section reports size 0, so its width is not compared or set; it gets its width when
    // it is shown.
    if (visible && FHeader->sectionSize(index) != column->Width())
        FHeader->resizeSection(index, column->Width());
    FHeader->setSectionResizeMode(index, column->HasOption(coResizable) ? QHeaderView::Interactive
                                                                        : QHeaderView::Fixed);
}

// Finds the field by the column's name once and remembers it. A failed search is not remembered,
// so it is tried again when asked next. AttachRows resets the remembered index when new field
// definitions arrive, since positions may have moved.
int TVTGrid::FieldIndexOfColumn(int columnIndex)
{
    if (columnIndex == -1)
        return -1;
    TVTGridColumn* column = FColumns.at(columnIndex);
    if (column->FieldIndex() != -1)
        return column->FieldIndex();
    const int field = FieldIndexByName(column->FieldName());
    if (field != -1)
        column->SetFieldIndex(field);
    return field;
}

bool TVTGrid::IsNodeVisible(int node) const
{
    return !isRowHidden(node, QModelIndex());
}

// Returns the indexes of the columns that have a footer sum and a known field. With reset their
// totals start from 0 again, also for a column whose field cannot be found and which is therefore
// not returned.
std::vector<int> TVTGrid::SummedColumns(bool reset)
{
    std::vector<int> summed;
    for (int i = 0; i < ColumnCount(); ++i) {
        TVTGridColumn* column = FColumns[i];
        if (reset && column->FooterSum())
            column->FooterTotal = 0;
        if (column->FieldIndex() == -1 && !column->FieldName().isEmpty())
            FieldIndexOfColumn(i);
        if (column->FooterSum() && column->FieldIndex() != -1)
            summed.push_back(i);
    }
    return summed;
}

// Reads the number back from the shown text, without its tags, so the footer agrees with what the
// user sees: where a cell shows 1.01 for a stored 1.006, the total grows by 1.01.
double TVTGrid::FooterValue(const TVTGridDataClass* row, int columnIndex)
{
    return kv::ReadShownNumber(StripGridTags(GetCellText(row, columnIndex), true));
}

// Builds the totals anew from the visible rows. ChangeRow keeps them up to date for a single row
// without this full walk.
void TVTGrid::CalcColumnTotals()
{
    const std::vector<int> summed = SummedColumns(true);
    // A total adds the numbers the cells show. Without a template a cell's text follows from
    // its value alone, so each distinct number is formatted and read back once per column.
    struct TSummed {
        TVTGridColumn* Column;
        int Index;
        bool ByValue;
        int Kind = -1; // the kind and date kind of the numbers remembered
        int DateKind = 0;
        std::unordered_map<std::uint64_t, double> Shown;
    };
    std::vector<TSummed> columns;
    for (int columnIndex : summed) {
        TVTGridColumn* column = FColumns[columnIndex];
        columns.push_back({column, columnIndex, !(column->UseTemplate() && !column->Template().isEmpty()), -1, 0, {}});
    }
    // Without a summed column the walk over the rows is skipped altogether.
    for (int node = 0; !columns.empty() && node < FModel->NodeCount(); ++node) {
        if (!IsNodeVisible(node))
            continue;
        const TVTGridDataClass* row = FModel->Row(node);
        for (TSummed& sum : columns) {
            TVTGridData_Field value;
            // A text value or a templated column is read afresh for each row: a template can draw
            // on more than this one value, so equal values do not promise equal texts.
            if (sum.ByValue && row->GetValue(sum.Column->FieldIndex(), value) && value.Kind != ftString) {
                // The first number met fixes the kind that may be remembered. A number of another
                // kind takes the slow way below, as the same key bits would stand for a different
                // value there.
                if (sum.Kind < 0) {
                    sum.Kind = value.Kind;
                    sum.DateKind = value.DateKind;
                }
                if (value.Kind == sum.Kind && value.DateKind == sum.DateKind) {
                    // An integer goes through its unsigned 32-bit form and a floating number is
                    // copied bit by bit, so each distinct value has its own key and no rounding or
                    // comparison of doubles takes part.
                    std::uint64_t key = 0;
                    if (value.Kind == ftInteger)
                        key = static_cast<std::uint32_t>(value.Integer);
                    else
                        std::memcpy(&key, &value.Float, sizeof key);
                    // The 0.0 only holds the place and is replaced at once for a new key. With the
                    // value 5 in a thousand rows, the text is formatted once and its number added
                    // a thousand times.
                    auto [at, added] = sum.Shown.try_emplace(key, 0.0);
                    if (added)
                        at->second = FooterValue(row, sum.Index);
                    sum.Column->FooterTotal += at->second;
                    continue;
                }
            }
            sum.Column->FooterTotal += FooterValue(row, sum.Index);
        }
    }
    ShowColumnTotals(summed);
}

void TVTGrid::ShowColumnTotals(const std::vector<int>& summed)
{
    // Labels made so far show the new sums; placing the columns makes the missing ones.
    for (int columnIndex : summed)
        if (FColumns[columnIndex]->FooterControl())
            FColumns[columnIndex]->GetFooterControl();
}

// Runs a change of one row and corrects the totals by the difference: a total of 100 becomes 115
// when a cell goes from 30 to 45. The change must leave the row in the list and must not alter its
// visibility, as both are determined beforehand and the row is read again afterwards.
void TVTGrid::ChangeRow(TVTGridDataClass* row, const std::function<void()>& change)
{
    const int node = row ? FModel->NodeOf(row) : -1;
    const bool counted = node >= 0 && IsNodeVisible(node);
    const std::vector<int> summed = counted ? SummedColumns(false) : std::vector<int>();
    std::vector<double> before;
    for (int columnIndex : summed)
        before.push_back(FooterValue(row, columnIndex));
    // The change runs even for a null row or one that is not in the list; in that case no total is
    // touched and nothing is repainted.
    change();
    for (size_t i = 0; i < summed.size(); ++i) {
        TVTGridColumn* column = FColumns[summed[i]];
        column->FooterTotal += FooterValue(row, summed[i]) - before[i];
    }
    ShowColumnTotals(summed);
    if (node >= 0) {
        // The whole width of the row is repainted, since templates in other columns may show the
        // changed value too.
        const QRect cell = visualRect(FModel->IndexOf(row, 0));
        viewport()->update(0, cell.top(), viewport()->width(), cell.height());
    }
}

// The column's old values are dropped first, so without a handler the list ends up empty and the
// answer is false.
bool TVTGrid::FillColumnValues(int columnIndex, int groupID)
{
    TVTGridColumn* column = FColumns.at(columnIndex);
    column->ValueList.clear();
    bool result = false;
    if (OnGetColumnValues)
        OnGetColumnValues(this, column, groupID, result);
    return result;
}

void TVTGrid::PlaceColumnControls()
{
    if (!FFilterSupport)
        return;
    // The heights are taken from the parent of the first control that has one; 22 serves until
    // such a control is found.
    int headerHeight = 22, footerHeight = 22;
    bool headerFound = false, footerFound = false;
    const int offset = horizontalScrollBar()->value();
    for (TVTGridColumn* column : FColumns) {
        const int left = FHeader->sectionPosition(column->Index());
        // The controls sit outside the scrolled area, so the scroll offset is subtracted by hand:
        // a section at 200 in a list scrolled by 50 puts its control at 150. A hidden column
        // squeezes its control to width 0.
        const int width = FHeader->isSectionHidden(column->Index()) ? 0 : FHeader->sectionSize(column->Index());
        if (QWidget* control = column->GetHeaderControl()) {
            if (!headerFound && control->parentWidget()) {
                headerFound = true;
                headerHeight = control->parentWidget()->height();
            }
            control->setGeometry(left - offset, 0, width, headerHeight);
        }
        if (QWidget* control = column->GetFooterControl()) {
            if (!footerFound && control->parentWidget()) {
                footerFound = true;
                footerHeight = control->parentWidget()->height();
            }
            // The footer control leaves one pixel free at the left: a column 80 wide gets a
            // control 79 wide. The lower bound keeps a hidden column from asking for -1.
            control->setGeometry(left + 1 - offset, 0, std::max(0, width - 1), footerHeight);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Rows

int TVTGrid::RowCount() const
{
    return FModel->NodeCount();
}

// Answers null for an index outside the list, so callers can pass on a -1 from a failed search.
TVTGridDataClass* TVTGrid::RowAt(int nodeIndex) const
{
    if (nodeIndex < 0 || nodeIndex >= FModel->NodeCount())
        return nullptr;
    return FModel->Row(nodeIndex);
}

int TVTGrid::NodeIndexOf(const TVTGridDataClass* row) const
{
    return FModel->NodeOf(row);
}

int TVTGrid::FocusedColumnIndex() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.column() : -1;
}

// Keeps the user's column where there is one and takes the first otherwise. A row that is not in
// the list gives an invalid index, and the focus stays where it was.
void TVTGrid::FocusRow(TVTGridDataClass* row, bool centre)
{
    const int column = std::max(0, FocusedColumnIndex());
    const QModelIndex index = FModel->IndexOf(row, std::min(column, std::max(0, ColumnCount() - 1)));
    if (!index.isValid())
        return;
    setCurrentIndex(index);
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index, centre ? QAbstractItemView::PositionAtCenter : QAbstractItemView::EnsureVisible);
}

// Forgets the focused row as well as the view's current cell. Were it kept, focusing the same row
// again would raise no OnFocusChange, because currentChanged compares with it.
void TVTGrid::Unfocus()
{
    FFocusedNode = nullptr;
    FFocusedRow = nullptr;
    clearSelection();
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

TVTGrid::TPlace TVTGrid::Place() const
{
    TPlace place;
    // The row is noted both by pointer and by key: the pointer finds it among the same rows, the
    // key finds it again after the rows have been read anew.
    place.Row = FFocusedRow;
    place.RowID = FFocusedRow ? FFocusedRow->ID : -1;
    place.Column = FocusedColumnIndex();
    place.Horizontal = horizontalScrollBar()->value();
    place.Vertical = verticalScrollBar()->value();
    return place;
}

void TVTGrid::RestorePlace(const TPlace& place)
{
    // The row is looked for among the rows, never read through: it may have left the list.
    TVTGridDataClass* row = nullptr;
    for (int node = 0; place.Row && node < FModel->NodeCount() && !row; ++node)
        if (FModel->Row(node) == place.Row)
            row = FModel->Row(node);
    // A key of -1 stands for no row and is not searched for.
    if (!row && place.RowID != -1)
        row = FindRowByID(place.RowID);
    if (row) {
        // The column may have been -1 or may no longer exist, so it is fitted into the present
        // range: with 4 columns, -1 becomes 0 and 7 becomes 3.
        const int column = std::clamp(place.Column, 0, std::max(0, ColumnCount() - 1));
        const QModelIndex index = FModel->IndexOf(row, column);
        if (index.isValid()) {
            // An unchanged cell is not set again, which spares the owner focus events for a move
            // that did not happen.
            if (index != currentIndex())
                setCurrentIndex(index);
            selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
    }
    // The scroll positions come last, because making a cell current can itself scroll the view.
    horizontalScrollBar()->setValue(place.Horizontal);
    verticalScrollBar()->setValue(place.Vertical);
}

// Builds the text in a fixed order: the value in its number form, then the mapped value, then the
// template, which receives the result of both. Sums and painting rely on this method, so a change
// here also changes the totals.
QString TVTGrid::GetCellText(const TVTGridDataClass* row, int columnIndex)
{
    if (columnIndex < 0 || !FDataLoaded || !row || columnIndex >= ColumnCount())
        return {};
    QString text;
    const int field = FieldIndexOfColumn(columnIndex);
    TVTGridColumn* column = FColumns[columnIndex];
    if (field != -1)
        text = NumberFormText(column, row, field);
    if (column->ValueFilterKind() == 3 && !text.isEmpty())
        text = column->MapValues(text);
    if (column->UseTemplate() && !column->Template().isEmpty())
        text = TemplateCellText(row, columnIndex, text);
    return text;
}

int TVTGrid::CalcTextRowHeight(bool raise)
{
    const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, std::max(1, viewport()->width()), 10000),
                                                    Qt::TextWordWrap, QStringLiteral("Wg"));
    const int height = bounds.height() + 1; // horizontal grid lines are on
    // The height is only ever raised here. A view with a larger row height of its own keeps it.
    if (raise && FDefaultNodeHeight < height)
        SetDefaultNodeHeight(height);
    return height;
}

void TVTGrid::AfterCellPaint(TVTGridDataClass* row, int)
{
    // Asks for a page only when armed, when there is a handler, and when the cell just painted
    // belongs to the last row. A list shorter than the limit is not continued.
    if (!FLoadMoreArmed || !OnLoadMoreData || FModel->NodeCount() == 0
        || FModel->Row(FModel->NodeCount() - 1) != row || RowCount() < FLoadMoreLimit)
        return;
    // Fires once per page; the appended page re-arms it.
    FLoadMoreArmed = false;
    // Remembered so that the end of the append knows the page was asked for from here and arms the
    // next request; an empty page clears it and so ends the paging.
    FLoadMoreAsked = true;
    OnLoadMoreData(this);
    LoadMoreData();
}

// ---------------------------------------------------------------------------------------
// Loading

void TVTGrid::CancelLoads(bool detach)
{
    // Cancels under each link's lock, so a thread holding it finishes its step first. Detaching
    // also takes the grid's address from the link, which is needed when the grid itself is about
    // to go. Sleeping threads are woken so that they notice the cancellation.
    for (const std::shared_ptr<TVTGridLoadLink>& link : FLoads) {
        QMutexLocker lock(&link->Lock);
        link->Cancelled = true;
        if (detach)
            link->Grid = nullptr;
        link->Wake.wakeAll();
    }
    // Only the grid's share of the links is dropped here; a thread that still holds its link can
    // go on reading the cancelled flag.
    FLoads.clear();
    FDataThread = nullptr;
}

TVTGridDataThread* TVTGrid::LoadData(int selectID)
{
    // From here until the rows are attached the cells have no text, and sorting does nothing.
    FDataLoaded = false;
    if (OnGetSQL)
        OnGetSQL(this, FSQLText);
    CancelLoads(false);
    // Notes carry the generation they were started with, so one that was already on its way from
    // an earlier load is ignored in HandleLoadProgress.
    ++FLoadGeneration;
    auto* thread = new TVTGridDataThread(this, false, selectID, FLoadGeneration);
    // The storage kept by Clear is handed over before the thread starts. Moving it away also
    // leaves nothing for the queued ReleasePendingSpare to free.
    if (FPendingSpare)
        thread->Link()->Spare = std::move(FPendingSpare);
    // The link is registered before the thread runs, so the load can be found and cancelled from
    // its first moment.
    FLoads.push_back(thread->Link());
    FDataThread = thread;
    thread->start();
    return thread;
}

void TVTGrid::ReloadInPlace()
{
    // Without any source of rows a reload would only empty the list, so the list is left as it is.
    if (!OnCreateNativeQuery && FSQLText.isEmpty() && !OnGetSQL)
        return;
    // A reload asked for while the last one is still loading goes back to where the user was
    // before that one: the list it would read the place from is empty meanwhile.
    TPlace place = FPlaceAfterLoad ? *FPlaceAfterLoad : Place();
    place.Row = nullptr; // the rows are read anew: the place is known by its key
    ClearData(false);
    FPlaceAfterLoad = place;
    // The key of the user's row goes along as the row to select.
    LoadData(place.RowID);
}

// Continues the present list, so unlike LoadData it neither cancels loads nor starts a new
// generation: a full reload in the meantime makes the page's notes outdated.
TVTGridDataThread* TVTGrid::LoadMoreData()
{
    if (OnGetSQL)
        OnGetSQL(this, FSQLText);
    auto* thread = new TVTGridDataThread(this, true, -1, FLoadGeneration);
    FLoads.push_back(thread->Link());
    FDataThread = thread;
    thread->start();
    return thread;
}

bool TVTGrid::WaitForLoad(int limitMs)
{
    // Processing events can run any handler, including one that deletes the grid, so the members
    // are touched only while this pointer is set.
    const QPointer<TVTGrid> alive(this);
    QDeadlineTimer deadline(limitMs);
    // The tick wakes the wait for events now and then, so the limit is seen in time.
    QTimer tick;
    tick.start(20);
    while (alive && !FLoads.empty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // A failed first load also empties the list of loads, but leaves FDataLoaded false and so
    // answers false. Reaching the time limit does not cancel the load.
    return alive && FLoads.empty() && FDataLoaded;
}

void TVTGrid::DisarmForWindowEnd()
{
    // A query event runs on a loading thread with the load's lock held: the detach takes that
    // lock, so it waits for the event in progress, and no load calls the window after it.
    CancelLoads(true);
    // Notes already queued by the detached loads no longer match and are dropped.
    ++FLoadGeneration;
    if (FLoadingPanel)
        FLoadingPanel->hide();
    // Every event, by construction: each is a child of the grid. One of them may be running (the
    // window closed from inside it); Qt keeps it whole until it returns.
    kv::DropWindowEvents(this);
}

void TVTGrid::Clear()
{
    // A reload clears the rows, then starts its load: the storage of rows cleared here is kept
    // for a load started before control returns to the event loop, and freed after that.
    if (FModel->NodeCount() > 0 && !FDestroying && !FPendingSpare) {
        FPendingSpare = std::make_shared<TVTGridSpareStorage>();
        QMetaObject::invokeMethod(this, [this] { ReleasePendingSpare(); }, Qt::QueuedConnection);
    }
    // When there were no rows to clear, the storage pointer may be empty.
    ClearRows(FPendingSpare);
}

void TVTGrid::ReleasePendingSpare()
{
    // The queued call often finds nothing, because a load started right after Clear has already
    // taken the storage.
    if (!FPendingSpare)
        return;
    // Closed by a pool thread, as the rows' own freeing is: the storage of a long list takes
    // tens of milliseconds to free.
    QThreadPool::globalInstance()->start([spare = std::move(FPendingSpare)] { spare->Close(); });
    FPendingSpare.reset();
}

void TVTGrid::ClearRows(std::shared_ptr<TVTGridSpareStorage> spare)
{
    // The editor is ended before the rows go, as it works on one of them.
    if (FEditLink) {
        FEditLink->CancelEdit();
        // An editor whose end failed is already stopping: it goes with the rows all the same.
        if (QWidget* editor = FEditLink->Edit())
            editor->hide();
    }
    FWalkNode = -1;
    // The model frees the rows, so the pointers kept for the search and the focus are reset below;
    // left as they are, they would point to rows that no longer exist.
    FModel->Clear(std::move(spare));
    FSearchText.clear();
    FSearchNode = nullptr;
    FSearchColumn = -1;
    FFocusedNode = nullptr;
    FFocusedRow = nullptr;
    FGlobalFilterText.clear();
    FModified = false;
}

// Empties the list and makes running loads obsolete, keeping fields and columns. When the grid is
// being destroyed, loads are detached as well and no storage is kept for a next load that will not
// come.
void TVTGrid::ClearData(bool destroying)
{
    FDataLoaded = false;
    CancelLoads(destroying);
    ++FLoadGeneration;
    if (destroying) {
        ReleasePendingSpare();
        ClearRows(nullptr);
    } else {
        Clear();
    }
    for (TVTGridColumn* column : FColumns)
        column->Tag = -1;
    if (FLoadingPanel)
        FLoadingPanel->hide();
}

// Receives a load's notes by stage: 1 is the start, 2 the progress, 4 a failure, and any other
// value the successful end. A note from a cancelled or older load is dropped before it can touch
// the rows.
void TVTGrid::HandleLoadProgress(TVTGridLoadResult& note)
{
    if (FDestroying || note.Generation != FLoadGeneration || note.Link->Cancelled.load())
        return;
    switch (note.Stage) {
    case 1:
        // A page being appended leaves the rows there readable (they stay in view above the
        // strip the panel covers).
        if (!note.Append)
            FDataLoaded = false;
        FLoadingPanel->SetText(LoadingDataText());
        // An appended page shows only a strip, so the rows stay in view; an argument of 0 stands
        // for the full cover.
        FLoadingPanel->CoverParent(note.Append ? kAppendStripHeight : 0);
        FLoadingPanel->show();
        if (!note.Append) {
            // For a new list the old rows go when the thread reports its start, not when LoadData
            // is called. The row height goes back to the view's own first and is then raised to
            // fit the font.
            ClearRows(note.Link->Spare);
            SetDefaultNodeHeight(GetViewportRowHeight(FIDViewPort));
            FPictureCache->ReleaseAll();
            CalcTextRowHeight(true);
        }
        return;
    case 2:
        Tag = note.RowsRead;
        FLoadingPanel->Redraw();
        return;
    default:
        break;
    }

    // Finished or failed: the load is over.
    auto done = std::find(FLoads.begin(), FLoads.end(), note.Link);
    // The link may already be gone from the list, so it is erased only if found.
    if (done != FLoads.end())
        FLoads.erase(done);
    // A later load may have taken this place meanwhile; its thread must stay known.
    if (FDataThread && FDataThread->Link() == note.Link)
        FDataThread = nullptr;

    // A failed page leaves the earlier rows readable and arms the request again, so painting the
    // last row can ask for the page once more. A failed new list stays without data.
    if (note.Stage == 4) {
        if (FLoads.empty())
            FLoadingPanel->hide();
        if (note.Append) {
            FDataLoaded = true;
            if (FLoadMoreAsked)
                FLoadMoreArmed = true;
        }
        if (OnLoadError)
            OnLoadError(this, note.Error);
        else
            kv::AppExceptionHandler().HandleException(this, note.Error);
        return;
    }
    AttachRows(note);
}

void TVTGrid::AttachRows(TVTGridLoadResult& note)
{
    TVTGridDataClass* focus = nullptr;
    if (note.Append) {
        if (note.Rows.empty())
            FLoadMoreAsked = false; // an empty page: no further page is asked for
        else if (FModel->NodeCount() > 0)
            focus = FModel->Row(FModel->NodeCount() - 1);
    } else if (note.HasFieldDefs) {
        // A new list may bring other fields, so the remembered field positions of the columns are
        // reset and found again by name.
        ClearFieldDefs();
        for (const TVTGridData_FieldDef& def : note.FieldDefs)
            AddFieldDef(def.Name, def.FieldType, def.DateKind, def.IsKey, def.Length);
        for (TVTGridColumn* column : FColumns)
            column->SetFieldIndex(-1);
    }
    // Taken before the vector is moved into the model, after which note.Rows holds nothing.
    if (note.FocusIndex >= 0)
        focus = note.Rows[note.FocusIndex];
    const bool wasEmpty = FModel->NodeCount() == 0;
    FModel->Append(std::move(note.Rows), std::move(note.Checks));
    note.Rows.clear();

    // Has to be set before the totals are computed: they read the cells' texts, which are empty
    // while this is false.
    FDataLoaded = true;
    if (!note.Append) {
        // The stored layout comes first, then the alignment of numbers, which overrides what the
        // layout says about them.
        LoadLayout(FIDViewPort);
        AlignNumbersRight(this);
    }
    CalcColumnTotals();
    if (FLoads.empty())
        FLoadingPanel->hide();
    if (!note.Append && FPlaceAfterLoad) {
        // The remembered place is taken and cleared before any focus event fires, so a handler
        // that reloads can set a new one without losing it here.
        const TPlace place = *FPlaceAfterLoad;
        FPlaceAfterLoad.reset();
        // The row the user was on went with the reload: the focus goes to the first row.
        if (!FindRowByID(place.RowID) && FModel->NodeCount() > 0)
            FocusRow(FModel->Row(0), false);
        RestorePlace(place);
    } else if (focus) {
        FocusRow(focus, true);
    } else if (!note.Append && wasEmpty && FModel->NodeCount() > 0) {
        FocusRow(FModel->Row(0), false);
    }
    if (OnAfterDataLoad) {
        // The handler may close the window with the grid (a running connection outlives that).
        const QPointer<TVTGrid> alive(this);
        OnAfterDataLoad(this);
        if (!alive)
            return; // the owner closed the window with the grid
    }
    // Armed only after the handler has run, so painting during that handler cannot ask for the
    // next page yet.
    if (note.Append && FLoadMoreAsked)
        FLoadMoreArmed = true;
}

// ---------------------------------------------------------------------------------------
// Sorting and check marks

int TVTGrid::SortKeyCount() const
{
    return static_cast<int>(std::count_if(FColumns.begin(), FColumns.end(),
                                          [](const TVTGridColumn* c) { return c->SortOrder() > 0; }));
}

// Lists the sort columns by rank. With the orders 2, 0, 1 in columns 0 to 2 the result is 2, 0.
// The walk stops at the first missing rank, so a gap would cut off the keys behind it; AddSortKey
// closes such gaps.
std::vector<int> TVTGrid::GetSortColumns() const
{
    std::vector<int> keys;
    for (int k = 1; k <= ColumnCount(); ++k) {
        int found = -1;
        for (int i = 0; i < ColumnCount(); ++i)
            if (FColumns[i]->SortOrder() == k) {
                found = i;
                break;
            }
        if (found < 0)
            break;
        keys.push_back(found);
    }
    return keys;
}

// Switches a column in or out of the sort keys without sorting the rows. Taking out rank 2 of 1,
// 2, 3 turns rank 3 into 2; a new key gets the next free rank and ascending direction.
void TVTGrid::AddSortKey(int columnIndex)
{
    TVTGridColumn* column = FColumns.at(columnIndex);
    if (column->SortOrder() > 0) {
        const int order = column->SortOrder();
        for (TVTGridColumn* other : FColumns)
            if (other->SortOrder() > order)
                other->SetSortOrder(other->SortOrder() - 1);
        column->SetSortOrder(0);
    } else {
        column->SetSortOrder(SortKeyCount() + 1);
        column->SetSortDirection(0);
    }
    FHeader->viewport()->update();
}

void TVTGrid::HeaderClick(int columnIndex, Qt::KeyboardModifiers modifiers)
{
    if (!FSortSupport || columnIndex < 0 || columnIndex >= ColumnCount())
        return;
    TVTGridColumn* column = FColumns[columnIndex];
    const bool adding = modifiers & (Qt::ShiftModifier | Qt::ControlModifier);
    if (column->SortOrder() > 0) {
        // With Shift or Control a click on a key column removes it; a plain click turns its
        // direction and leaves the other keys in place.
        if (adding)
            AddSortKey(columnIndex); // removes it
        else
            column->SetSortDirection(column->SortDirection() != 1 ? 1 : 0);
    } else if (adding) {
        AddSortKey(columnIndex);
    } else {
        // A plain click on a new column makes it the only key. Its direction is not set here, so
        // an earlier one still applies.
        for (TVTGridColumn* other : FColumns)
            if (other != column)
                other->SetSortOrder(0);
        column->SetSortOrder(1);
    }
    FHeader->viewport()->update();
    SortRows();
}

// Compares by the present keys in their rank and returns the first difference. It follows the same
// rules as SortRows: numbers and dates by value, the rest by text without regard to case. A key
// without a field decides nothing.
int TVTGrid::CompareRows(const TVTGridDataClass* row1, const TVTGridDataClass* row2)
{
    if (!FDataLoaded || RowCount() == 0)
        return 0;
    for (int columnIndex : GetSortColumns()) {
        const int field = FieldIndexOfColumn(columnIndex);
        int r = 0;
        if (field != -1) {
            switch (GetField(field).FieldType) {
            case ftInteger: {
                const auto a = row1->GetAsInteger(field), b = row2->GetAsInteger(field);
                r = a < b ? -1 : a > b ? 1 : 0;
                break;
            }
            case ftFloat:
            case ftDateTime: {
                const double a = row1->GetAsFloat(field), b = row2->GetAsFloat(field);
                r = a < b ? -1 : a > b ? 1 : 0;
                break;
            }
            default: {
                const int c = QString::compare(row1->GetDisplayText(field).toCaseFolded(),
                                               row2->GetDisplayText(field).toCaseFolded());
                r = c < 0 ? -1 : c > 0 ? 1 : 0;
                break;
            }
            }
        }
        // The sign is turned per key, so ascending and descending keys can be mixed.
        if (FColumns[columnIndex]->SortDirection() == 1)
            r = -r;
        if (r != 0)
            return r;
    }
    return 0;
}

void TVTGrid::SortRows()
{
    const int count = FModel->NodeCount();
    if (!FDataLoaded || count == 0)
        return;
    // Each key is computed once per row, then the order is found by comparing keys only.
    std::vector<kvgrid::TSortKey> keys;
    for (int columnIndex : GetSortColumns()) {
        kvgrid::TSortKey key;
        key.Descending = FColumns[columnIndex]->SortDirection() == 1;
        const int field = FieldIndexOfColumn(columnIndex);
        if (field != -1) {
            const int kind = GetField(field).FieldType;
            if (kind == ftInteger || kind == ftFloat || kind == ftDateTime) {
                key.Numbers.resize(count);
                for (int i = 0; i < count; ++i) {
                    const TVTGridDataClass* row = FModel->Row(i);
                    key.Numbers[i] = kind == ftInteger ? row->GetAsInteger(field) : row->GetAsFloat(field);
                }
            } else {
                key.Texts.resize(count);
                for (int i = 0; i < count; ++i)
                    key.Texts[i] = FModel->Row(i)->GetDisplayText(field).toCaseFolded();
            }
        }
        // A column without a field still adds a key, with neither numbers nor texts in it, so the
        // keys keep the number and order of the sort columns.
        keys.push_back(std::move(key));
    }
    // Without sort keys the rows keep their present order; the order they were loaded in is not
    // brought back.
    if (keys.empty())
        return;
    const std::vector<int> order = kvgrid::SortedOrder(keys, count);
    FModel->Reorder(order);
}

Qt::CheckState TVTGrid::GetCheckState(const TVTGridDataClass* row) const
{
    const int node = FModel->NodeOf(row);
    return node < 0 ? Qt::Unchecked : FModel->CheckState(node);
}

// Writes the mark directly, without the two check events; CheckStateChanged is the way that asks
// the owner. A row that is not in the list is ignored.
void TVTGrid::SetCheckState(TVTGridDataClass* row, Qt::CheckState state)
{
    const int node = FModel->NodeOf(row);
    if (node >= 0)
        FModel->SetCheckState(node, state);
}

QImage TVTGrid::CheckImage(Qt::CheckState state) const
{
    // The program's check pictures: 1 a checked box, 3 the mixed sign. An unchecked row keeps
    // the style's empty box (the list's picture 0 is a bare tick, which would read as checked).
    const int index = state == Qt::Checked ? 1 : state == Qt::PartiallyChecked ? 3 : -1;
    // The null image makes the delegate draw the style's own box instead.
    if (!FCustomCheckImages || index < 0 || index >= FCustomCheckImages->Count())
        return {};
    return FCustomCheckImages->Image(index);
}

int TVTGrid::MarkFocusedRow() const
{
    return FFocusedRow ? NodeIndexOf(FFocusedRow) : -1;
}

int TVTGrid::MarkRowID(int row) const
{
    // An index outside the list gives 0 here, while the remembered place uses -1 for no row.
    const TVTGridDataClass* data = RowAt(row);
    return data ? data->ID : 0;
}

kv::IRowMarkGrid::TMarkState TVTGrid::MarkRowState(int row) const
{
    switch (GetCheckState(RowAt(row))) {
    case Qt::Checked: return msChecked;
    case Qt::Unchecked: return msUnchecked;
    default: return msOther;
    }
}

void TVTGrid::MarkSetRowChecked(int row, bool checked)
{
    SetCheckState(RowAt(row), checked ? Qt::Checked : Qt::Unchecked);
}

void TVTGrid::MarkBeginBulk()
{
    // The check event stays quiet during the walk: the walk writes the marks itself.
    if (FMarkBulk++ == 0)
        viewport()->setUpdatesEnabled(false);
}

void TVTGrid::MarkEndBulk()
{
    // Bulk walks can be nested: only the last end switches painting on again and repaints once. An
    // end without a beginning is ignored, so the counter cannot fall below 0.
    if (FMarkBulk == 0 || --FMarkBulk > 0)
        return;
    viewport()->setUpdatesEnabled(true);
    viewport()->update();
}

void TVTGrid::MarkFocusRow(int row)
{
    if (TVTGridDataClass* data = RowAt(row))
        FocusRow(data, false);
}

void TVTGrid::CheckStateChanged(TVTGridDataClass* row, Qt::CheckState state)
{
    // Setting the state a row already has raises neither event.
    const int node = FModel->NodeOf(row);
    if (node < 0 || FModel->CheckState(node) == state)
        return;
    // The owner may refuse the change before it is written. During a bulk walk OnChecking is still
    // raised, but OnChecked is not.
    bool allowed = true;
    if (OnChecking)
        OnChecking(this, row, state, allowed);
    if (!allowed)
        return;
    FModel->SetCheckState(node, state);
    if (OnChecked && FMarkBulk == 0)
        OnChecked(this, row);
}

// ---------------------------------------------------------------------------------------
// Painting, focus and geometry

void TVTGrid::paintEvent(QPaintEvent* event)
{
    FPainting = true;
    // While the loading panel covers the grid nothing of the tree is painted.
    if (!FLoadingPanel || !FLoadingPanel->isVisible() || FLoadingPanel->height() < viewport()->height())
        QTreeView::paintEvent(event);
    FPainting = false;
}

void TVTGrid::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    PlaceColumnControls();
}

void TVTGrid::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    // Scrolling has moved the panel with the viewport's content, so it is put back in the form it
    // had. Its height tells which: lower than the viewport means the strip of an append.
    if (FLoadingPanel && FLoadingPanel->isVisible())
        FLoadingPanel->CoverParent(FLoadingPanel->height() < viewport()->height() ? kAppendStripHeight : 0);
    // The filter and footer controls follow the columns, so only sideways scrolling moves them.
    if (dx != 0)
        PlaceColumnControls();
}

void TVTGrid::focusInEvent(QFocusEvent* event)
{
    QTreeView::focusInEvent(event);
    // Raised on each return of the keyboard focus although the row is the same, so an owner with
    // several grids learns which one is in use.
    if (FFocusedRow && OnFocusChange)
        OnFocusChange(this, FFocusedRow, FocusedColumnIndex());
}

void TVTGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // Raised before the view switches, while the row being left is still the current one, and also
    // for a move between columns of one row.
    if (previous.isValid() && OnBeforeFocusChange)
        if (TVTGridDataClass* left = FModel->RowOf(previous))
            OnBeforeFocusChange(this, left, previous.column());
    QTreeView::currentChanged(current, previous);
    TVTGridDataClass* row = FModel->RowOf(current);
    SearchFocusMoved(row, current.column(), FModel->RowOf(previous));
    // OnFocusChange fires only when the row changes. When the current cell becomes invalid the
    // last row stays remembered; Unfocus and ClearRows are what reset it.
    if (row && row != FFocusedNode) {
        FFocusedNode = row;
        FFocusedRow = row;
        if (OnFocusChange)
            OnFocusChange(this, FFocusedRow, current.column());
    }
}

void TVTGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeView::mouseDoubleClickEvent(event);
    const QModelIndex cell = indexAt(event->pos());
    // Editing starts only on a cell, but OnDblClick below is raised for the empty area as well, so
    // its handler cannot take a row under the mouse for granted.
    if (cell.isValid() && FInlineEdit)
        EditCell(FModel->RowOf(cell), cell.column());
    if (OnDblClick)
        OnDblClick(this);
}
