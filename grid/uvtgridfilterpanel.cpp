/*
 * Puts a row of filter fields and two footer panels around a grid and keeps them in step with the
 * filters in force. Typed text goes through ApplyField to the grid, while a choice in a value
 * window comes back through WindowApplied; both colour the field and end in UpdateResult, which
 * refreshes the row count, the clear item and the footer sums. The two pop-up menus are shared by
 * the columns, so FMenuColumn has to be set before one opens. Around a reload, KeepFilterForReload
 * runs before the rows are replaced and ReapplyKeptFilter once the new ones are loaded.
 */
#include "grid/uvtgridfilterpanel.h"

#include "controls/alignlayout.h"
#include "controls/htmldrawing.h"
#include "controls/speedbuttonex.h"
#include "controls/ueditbtnex.h"
#include "controls/ushtmllabel.h"
#include "grid/usortvtgrid.h"
#include "grid/uvtgrid.h"
#include "grid/uvtgridcolumnfilterwindow.h"
#include "grid/vtgridcolumn.h"
#include "grid/vtgriddataclass.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>

namespace {
const QString sfilteredcount = QStringLiteral("Отфильтровано: %1 из %2 строк.");
const QString sgridsort = QStringLiteral("Сортировка");
const QString sgridfiltervalues = QStringLiteral("Фильтр по значению");
const QString sgridfilterclear = QStringLiteral("Сбросить фильтр");
// The grid property naming its own pop-up menu.
const char* const kGridPopupMenu = "gridPopupMenu";
const QString sgridfilterstringvalues = QStringLiteral("Способ фильтра");
const QString sstringfilternospecchar = QStringLiteral("Без учета спец. символов");
// The position is the mode number given to SetFilterMode, and picture 15 + mode belongs to it:
// mode 2 is "Больше" with picture 17. Reordering the captions alone would break that match.
const char* const kModeCaptions[6] = {"Равно", "Не равно", "Больше", "Меньше", "Больше или равно", "Меньше или равно"};
const char* const kAlwaysButton = "kvAlwaysButton";
const char* const kModeButton = "kvModeButton";

// Keeps a filter field's clear button visible while the field has the focus or a filter.
class FieldFocusWatch : public QObject {
public:
    using QObject::QObject;
    // Works on the inner line edit, whose parent has to be the filter field. Returning false lets
    // the edit handle its focus event as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            auto* edit = qobject_cast<QLineEdit*>(watched);
            auto* field = edit ? qobject_cast<kv::TEditButtonEx*>(edit->parentWidget()) : nullptr;
            if (field)
                field->Button()->setVisible(field->property(kAlwaysButton).toBool() || edit->hasFocus());
        }
        return false;
    }
};
} // namespace

// Call it before the TVTGridTopFilter is made: the constructor reads the property once. The menu
// is stored as a QObject pointer and cast back there.
void SetGridPopupMenu(TVTGrid* grid, QMenu* menu)
{
    grid->setProperty(kGridPopupMenu, QVariant::fromValue<QObject*>(menu));
}

// The order matters towards the end: the panels, menus and focus watcher have to exist before
// PlaceColumnControls, because HeaderControl and FooterControl use them when the grid asks for a
// column's controls.
TVTGridTopFilter::TVTGridTopFilter(TVTGrid* grid, kv::TImageList* images) : Grid(grid), Images(images)
{
    const QString name = grid->objectName();
    grid->SetFilterSupport(true);
    grid->OnHeaderControlCreate.Connect(this, [this](TVTGrid* g, TVTGridColumn* c, QWidget*& w) { HeaderControl(g, c, w); });
    grid->OnFooterControlCreate.Connect(this, [this](TVTGrid* g, TVTGridColumn* c, QWidget*& w) { FooterControl(g, c, w); });
    QWidget* parent = grid->parentWidget();

    FilterPanel = new QWidget(parent);
    FilterPanel->setObjectName(QStringLiteral("FilterPanel") + name);
    FilterPanel->setFixedHeight(23);
    if (parent)
        kv::AlignChild(FilterPanel, kv::TAlign::alTop);
    FilterPanel->show();

    FooterCalcSumPanel = new QWidget(parent);
    FooterCalcSumPanel->setObjectName(QStringLiteral("FooterCalcSumPanel") + name);
    FooterCalcSumPanel->hide();
    FooterFilterPanel = new QWidget(parent);
    FooterFilterPanel->setObjectName(QStringLiteral("FooterFilterPanel") + name);
    FooterFilterPanel->hide();

    FooterFilterResult = new kv::TsHtmlLabel(FooterFilterPanel);
    FooterFilterResult->setObjectName(QStringLiteral("FooterFilterResult") + name);
    FooterFilterResult->SetImages(images);
    FooterFilterClearFilter = new kv::TSpeedButtonEx(FooterFilterPanel);
    FooterFilterClearFilter->setObjectName(QStringLiteral("FooterFilterClearFilter") + name);
    FooterFilterClearFilter->SetCaption(sgridfilterclear);
    FooterFilterClearFilter->SetFlat(true);
    FooterFilterClearFilter->SetGlyph(Picture(11));
    FooterFilterClearFilter->SetAutoSize(true);
    kv::AlignChild(FooterFilterClearFilter, kv::TAlign::alRight);
    kv::AlignChild(FooterFilterResult, kv::TAlign::alClient);
    connect(FooterFilterClearFilter, &kv::TSpeedButtonEx::clicked, this, &TVTGridTopFilter::ClearFilter);

    // Made without a parent, as is the string menu below, so the destructor has to delete both.
    NumberPopupMenu = new QMenu();
    NumberPopupMenu->setObjectName(QStringLiteral("NumberPopupMenu") + name);
    for (int mode = 0; mode < 6; ++mode) {
        QAction* item = NumberPopupMenu->addAction(QIcon(QPixmap::fromImage(Picture(15 + mode))),
                                                   QString::fromUtf8(kModeCaptions[mode]));
        // The mode is fixed per item, but FMenuColumn is read at the moment of the click, so one
        // menu serves each numeric column.
        connect(item, &QAction::triggered, this, [this, mode] { ChooseMode(FMenuColumn, mode); });
    }
    StringPopupMenu = new QMenu();
    StringPopupMenu->setObjectName(QStringLiteral("StringPopupMenu") + name);
    SpecCharItem = StringPopupMenu->addAction(sstringfilternospecchar);
    SpecCharItem->setCheckable(true);
    // The triggered signal comes from a user's choice and not from setChecked, so preparing the
    // check mark before the menu opens does not change the column.
    connect(SpecCharItem, &QAction::triggered, this, [this] { ToggleSpecChar(FMenuColumn); });

    // A grid has a pop-up menu when it names one, or when it shows its own actions as one.
    QWidget* menu = qobject_cast<QMenu*>(grid->property(kGridPopupMenu).value<QObject*>());
    // Under this policy Qt builds the context menu from the widget's own actions, so adding the
    // items to the grid itself is enough. A grid with neither kind of menu gets no items, and the
    // item pointers have to be tested before use.
    if (!menu && grid->contextMenuPolicy() == Qt::ActionsContextMenu)
        menu = grid;
    if (menu) {
        QList<QAction*> own;
        // The actions are children of the menu widget and are also noted in own, in display order,
        // so that the handler below can move them as one block.
        auto addItem = [menu, &own](const QIcon& icon, const QString& text) {
            auto* action = new QAction(icon, text, menu);
            menu->addAction(action);
            own << action;
            return action;
        };
        auto* popup = qobject_cast<QMenu*>(menu);
        // A menu of its own may get its items later: its separator is there, shown when needed.
        if (popup || !menu->actions().isEmpty()) {
            auto* separator = new QAction(menu);
            separator->setSeparator(true);
            separator->setVisible(!menu->actions().isEmpty());
            menu->addAction(separator);
            own << separator;
        }
        // Sort support is looked at once, here; the item does not follow a later change of it.
        if (grid->SortSupport()) {
            SortItem = addItem(QIcon(QPixmap::fromImage(Picture(71))), sgridsort);
            connect(SortItem, &QAction::triggered, this, [this] { ShowVTGridSortDialog(Grid); });
        }
        FilterValueItem = addItem(QIcon(QPixmap::fromImage(Picture(12))), sgridfiltervalues);
        connect(FilterValueItem, &QAction::triggered, this, &TVTGridTopFilter::FilterByValue);
        ClearFilterItem = addItem(QIcon(QPixmap::fromImage(Picture(11))), sgridfilterclear);
        ClearFilterItem->setEnabled(false);
        connect(ClearFilterItem, &QAction::triggered, this, &TVTGridTopFilter::ClearFilter);
        // A list that fills its own menu after the bar was made: the bar's items stay last.
        if (popup)
            connect(popup, &QMenu::aboutToShow, this, [popup, own] {
                // The bar's actions are taken out first, so that what is left tells whether the
                // list has items of its own. removeAction only detaches them, so they can be added
                // again. For a QMenu the separator was always created, which makes it own.front():
                // with two list items it shows between them and the bar's items, with none it is
                // hidden.
                for (QAction* action : own)
                    popup->removeAction(action);
                own.front()->setVisible(!popup->actions().isEmpty());
                popup->addActions(own);
            });
    }
    // HeaderControl finds this watcher among the children of the bar, so it has to be there before
    // the first field is made.
    new FieldFocusWatch(this);
    grid->PlaceColumnControls();
}

// The grid is detached before the panels go, so that it no longer calls handlers that would put
// controls on deleted panels. The panels are children of the grid's parent and not of this object,
// hence the explicit deletes.
TVTGridTopFilter::~TVTGridTopFilter()
{
    if (Grid) {
        Grid->SetFilterSupport(false);
        Grid->OnHeaderControlCreate = nullptr;
        Grid->OnFooterControlCreate = nullptr;
    }
    delete StringPopupMenu;
    delete NumberPopupMenu;
    delete FooterCalcSumPanel;
    delete FooterFilterPanel; // with the result label and the clear button
    delete FilterPanel;
}

// An index out of range or a missing image list gives a null image, so the buttons and menu items
// are still made, without a picture.
QImage TVTGridTopFilter::Picture(int index) const
{
    if (Images && index >= 0 && index < Images->Count())
        return Images->Image(index);
    return {};
}

// The enabled state of the clear item serves as the flag. UpdateResult sets it, so the answer is
// as fresh as the last call of that method.
bool TVTGridTopFilter::HasActiveFilter() const
{
    return ClearFilterItem && ClearFilterItem->isEnabled();
}

// Null for a column that does not exist and for one whose header control is not a filter field;
// callers have to test it.
kv::TEditButtonEx* TVTGridTopFilter::FilterField(int columnIndex) const
{
    TVTGridColumn* column = GetGridColumn(Grid, columnIndex);
    return column ? qobject_cast<kv::TEditButtonEx*>(column->HeaderControl()) : nullptr;
}

// Called with a null control to create the field, and with an existing one just to give it its
// hint. The small button on the left depends on the field type: a character option for free text,
// the value window for value lists, the comparison menu for numbers, and none for other types.
void TVTGridTopFilter::HeaderControl(TVTGrid* grid, TVTGridColumn* column, QWidget*& control)
{
    if (control) {
        if (auto* field = qobject_cast<kv::TEditButtonEx*>(control))
            // a hint of what the field does: the column's caption shows right below or above it
            field->Edit()->setPlaceholderText(QStringLiteral("Фильтр"));
        return;
    }
    auto* field = new kv::TEditButtonEx(FilterPanel);
    // The handlers below keep this number and look the column up again when they run, instead of
    // holding a column pointer. The tag gives ApplyField the same number.
    const int index = column->Index();
    field->setProperty("tag", index);
    field->SetGlyph(Picture(11));
    field->Button()->setVisible(false);
    field->Edit()->installEventFilter(findChild<FieldFocusWatch*>());
    field->OnButtonClick = [this, index](QObject*) { ClearColumn(index); };
    field->OnChange = [field](QObject*) { field->setToolTip(field->Text()); };
    QObject::connect(field->Edit(), &QLineEdit::returnPressed, this, [this, field] { ApplyField(field); });
    const int fieldIndex = grid->FieldIndexOfColumn(index);
    if (fieldIndex != -1) {
        const int kind = grid->GetField(fieldIndex).FieldType;
        auto* button = new kv::TSpeedButtonEx(field);
        button->setProperty(kModeButton, true);
        button->setFixedWidth(16);
        button->SetFlat(true);
        // Cleared for the types that have no extra button, in which case the button just made is
        // deleted again.
        bool keep = true;
        auto popupPoint = [button] { return button->mapToGlobal(QPoint(-2, button->height())); };
        if (kind == ftString && column->ValueFilterKind() < 1) {
            button->SetGlyph(Picture(69));
            button->setToolTip(sgridfilterstringvalues);
            connect(button, &kv::TSpeedButtonEx::clicked, this, [this, index, popupPoint] {
                FMenuColumn = index;
                // The menu is shared, so its check mark is loaded from this column each time
                // before it opens.
                SpecCharItem->setChecked(GetGridColumn(Grid, index)->SpecCharIgnore());
                StringPopupMenu->popup(popupPoint());
            });
        } else if (kind == ftString) {
            button->SetGlyph(Picture(6));
            button->setToolTip(sgridfiltervalues);
            // The text of such a field only reports what the window selected, so it cannot be
            // typed.
            field->SetDirectInput(false);
            connect(button, &kv::TSpeedButtonEx::clicked, this, [this, index, popupPoint] {
                auto* window = static_cast<TVTGridFilterWindow*>(ColumnWindow(index));
                const QPoint at = popupPoint();
                window->PopupAt(at.x(), at.y(), 0);
            });
        } else if (kind == ftInteger || kind == ftFloat) {
            button->SetGlyph(Picture(15));
            connect(button, &kv::TSpeedButtonEx::clicked, this, [this, index, popupPoint] {
                FMenuColumn = index;
                NumberPopupMenu->popup(popupPoint());
            });
        } else {
            keep = false;
        }
        if (keep)
            kv::AlignChild(button, kv::TAlign::alLeft);
        else
            delete button;
    }
    field->show();
    control = field;
}

// A valid colour means that the field has a filter, an invalid one that it has none and takes the
// application's base colour again. The same fact is stored under kAlwaysButton, which the focus
// watcher reads, so a filtered field keeps its clear button after losing the focus.
void TVTGridTopFilter::SetFieldColor(kv::TEditButtonEx* field, const QColor& color)
{
    QPalette p = field->Edit()->palette();
    p.setColor(QPalette::Base, color.isValid() ? color : QApplication::palette().color(QPalette::Base));
    field->Edit()->setPalette(p);
    field->Edit()->setProperty("filterColor", color);
    const bool always = color.isValid();
    field->setProperty(kAlwaysButton, always);
    field->Button()->setVisible(always || field->Edit()->hasFocus());
}

// Runs on Enter and whenever code has put a text into the field. No text gives no colour; "abc"
// with 4 visible rows gives kFilterFoundColor, and with 0 rows kFilterEmptyColor.
void TVTGridTopFilter::ApplyField(kv::TEditButtonEx* field)
{
    const int index = field->property("tag").toInt();
    TVTGridColumn* column = GetGridColumn(Grid, index);
    if (!column)
        return;
    const int visible = Grid->ApplyColumnFilter(index, field->Text(), column->FilterMode());
    SetFieldColor(field, field->Text().isEmpty() ? QColor() : visible >= 1 ? kFilterFoundColor : kFilterEmptyColor);
    UpdateResult();
}

void TVTGridTopFilter::ChooseMode(int columnIndex, int mode)
{
    kv::TEditButtonEx* field = FilterField(columnIndex);
    TVTGridColumn* column = GetGridColumn(Grid, columnIndex);
    if (!field || !column)
        return;
    if (auto* button = field->findChild<kv::TSpeedButtonEx*>()) {
        button->SetGlyph(Picture(15 + mode));
        button->setToolTip(QString::fromUtf8(kModeCaptions[mode]));
    }
    // Set before ApplyField, which reads the mode back from the column and filters the present
    // text with it.
    column->SetFilterMode(mode);
    ApplyField(field);
}

void TVTGridTopFilter::ToggleSpecChar(int columnIndex)
{
    kv::TEditButtonEx* field = FilterField(columnIndex);
    TVTGridColumn* column = GetGridColumn(Grid, columnIndex);
    if (!column)
        return;
    // The menu item inverts its own check mark when clicked.
    if (field)
        if (auto* button = field->findChild<kv::TSpeedButtonEx*>())
            button->setToolTip(sstringfilternospecchar);
    column->SetSpecCharIgnore(SpecCharItem->isChecked());
}

// Drops both kinds of filter: the typed text and the value window. With the window freed,
// ColumnWindow builds a new one from the grid's rows when it is next needed.
void TVTGridTopFilter::ClearColumn(int columnIndex)
{
    kv::TEditButtonEx* field = FilterField(columnIndex);
    TVTGridColumn* column = GetGridColumn(Grid, columnIndex);
    if (!column)
        return;
    if (field) {
        field->SetText(QString());
        SetFieldColor(field, QColor());
    }
    column->FreeFilterWindow();
    Grid->ApplyColumnFilter(columnIndex, QString(), column->FilterMode());
    UpdateResult();
}

// Makes the window on first use and hands out the same one until it is freed. The column has to
// exist: unlike in the methods above, a wrong index is not caught here.
QWidget* TVTGridTopFilter::ColumnWindow(int columnIndex)
{
    TVTGridColumn* column = GetGridColumn(Grid, columnIndex);
    if (!column->FilterWindow())
        column->SetFilterWindow(CreateCheckedFilterWindow(
            Grid, columnIndex, [this](TVTGrid* g, TVTGridColumn* c, bool active) { WindowApplied(g, c, active); }));
    return column->FilterWindow();
}

// The window has already filtered the grid when it reports here, so the field is only given the
// text and colour and ApplyField is not called.
void TVTGridTopFilter::WindowApplied(TVTGrid* grid, TVTGridColumn* column, bool active)
{
    kv::TEditButtonEx* field = FilterField(column->Index());
    if (field) {
        auto* window = qobject_cast<TVTGridFilterWindow*>(column->FilterWindow());
        if (active) {
            field->SetText(window ? window->GetFilterText() : QString());
            SetFieldColor(field, grid->VisibleRowCount() > 0 ? kFilterFoundColor : kFilterEmptyColor);
        } else {
            field->SetText(QString());
            SetFieldColor(field, QColor());
        }
    }
    UpdateResult();
}

// Takes the value of the focused cell. A free-text column gets it as typed text, so an empty cell
// ends up without a filter; a column with a value list gets it ticked alone in its window.
void TVTGridTopFilter::FilterByValue()
{
    if (Grid->RowCount() == 0 || !Grid->FocusedRow())
        return;
    const int index = Grid->FocusedColumnIndex();
    TVTGridColumn* column = GetGridColumn(Grid, index);
    if (!column)
        return;
    const int field = Grid->FieldIndexOfColumn(index);
    QString value = field == -1 ? QString() : Grid->FocusedRow()->GetAsString(field);
    if (column->ValueFilterKind() < 1) {
        if (kv::TEditButtonEx* edit = FilterField(index)) {
            edit->SetText(value);
            ApplyField(edit);
        }
        return;
    }
    // The window lists a value list's captions, not its keys.
    if (column->ValueFilterKind() >= 2)
        value = column->MapValues(value);
    // Empty cells have an entry of their own in the window, which is found by this caption and not
    // by an empty text.
    if (value.isEmpty())
        value = snodeemptyvalue;
    static_cast<TVTGridFilterWindow*>(ColumnWindow(index))->SelectOnly(value);
}

// Has to follow each change of a filter. A filter counts as in force when a column has a filter
// text or an active window, and only while the grid has rows; with 3 of 10 rows visible the panel
// reads "Отфильтровано: 3 из 10 строк."
void TVTGridTopFilter::UpdateResult()
{
    bool inForce = false;
    if (Grid->DataLoaded() && Grid->RowCount() > 0)
        for (TVTGridColumn* column : Grid->Columns()) {
            auto* window = qobject_cast<TVTGridFilterWindow*>(column->FilterWindow());
            if (!column->FilterText().isEmpty() || (window && window->Active()))
                inForce = true;
        }
    FooterFilterPanel->setFixedHeight(24);
    if (FooterFilterPanel->parentWidget())
        kv::AlignChild(FooterFilterPanel, kv::TAlign::alBottom);
    FooterFilterPanel->setVisible(inForce);
    FooterFilterResult->SetCaption(
        QStringLiteral("<p align=\"left\"><IMG src=\"idx:12\" align=\"middle\"></img><font size=\"9px\"> <b>")
        + sfilteredcount.arg(QString::number(Grid->VisibleRowCount()), QString::number(Grid->RowCount()))
        + QStringLiteral("</b></font></p>"));
    if (ClearFilterItem)
        ClearFilterItem->setEnabled(inForce);
    // Totals come first, because FooterControl prints FooterTotal when the footer controls are
    // requested just below.
    Grid->CalcColumnTotals();
    for (TVTGridColumn* column : Grid->Columns())
        column->GetFooterControl();
}

// Makes the label on the first call and refreshes it on later ones. Only a column with a footer
// sum or with the field "fname" gets one; the latter stays blank here when it has no sum.
void TVTGridTopFilter::FooterControl(TVTGrid*, TVTGridColumn* column, QWidget*& control)
{
    if (!control) {
        if (column->FieldName().compare(QLatin1String("fname"), Qt::CaseInsensitive) != 0 && !column->FooterSum())
            return;
        // isHidden tells whether the panel itself was hidden, even while its parent is not yet on
        // screen; isVisible would be false then and the panel would be set up again for each
        // label.
        if (FooterCalcSumPanel->isHidden()) {
            FooterCalcSumPanel->setFixedHeight(23);
            if (FooterCalcSumPanel->parentWidget())
                kv::AlignChild(FooterCalcSumPanel, kv::TAlign::alBottom);
            FooterCalcSumPanel->show();
        }
        auto* label = new QLabel(FooterCalcSumPanel);
        label->setProperty("tag", column->Index());
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        label->show();
        control = label;
    }
    auto* label = qobject_cast<QLabel*>(control);
    if (!label)
        return;
    // The column's alignment may be set after its footer was made (a layout read later): the
    // sum follows it, right under the right-aligned numbers.
    label->setAlignment((column->Alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
    if (column->FooterSum())
        label->setText(column->NumberText(column->FooterTotal));
}

// Notes filters by field name, since the columns may be made anew by the reload. A typed text
// takes precedence over a window. For a window the unticked captions are kept, starting at 1 to
// pass over "(Выделить все)", so a value that first appears in the new rows is not among those
// left out.
void TVTGridTopFilter::KeepFilterForReload()
{
    FKept.clear();
    if (!HasActiveFilter())
        return;
    for (TVTGridColumn* column : Grid->Columns()) {
        TKeptFilter kept;
        kept.FieldName = column->FieldName();
        kept.Text = column->FilterText();
        kept.Mode = column->FilterMode();
        auto* window = qobject_cast<TCheckedFilterWindow*>(column->FilterWindow());
        if (window && window->Active() && kept.Text.isEmpty()) {
            kept.Window = true;
            for (int i = 1; i < window->List()->count(); ++i)
                if (window->List()->item(i)->checkState() != Qt::Checked)
                    kept.LeftOut << window->List()->item(i)->text();
        }
        // After its captions have been read the window has to go: its entries hold pointers to the
        // present rows, which the reload replaces.
        column->FreeFilterWindow();
        if (kept.Window || !kept.Text.isEmpty())
            FKept.push_back(std::move(kept));
    }
}

void TVTGridTopFilter::ReapplyKeptFilter()
{
    // The list is taken out of the member at once, so each kept filter is used for one reload
    // only.
    const std::vector<TKeptFilter> kept = std::move(FKept);
    FKept.clear();
    if (kept.empty() || Grid->RowCount() == 0)
        return;
    for (const TKeptFilter& filter : kept) {
        TVTGridColumn* column = nullptr;
        for (TVTGridColumn* c : Grid->Columns())
            if (c->FieldName().compare(filter.FieldName, Qt::CaseInsensitive) == 0)
                column = c;
        if (!column)
            continue;
        column->GetHeaderControl(); // the field of a column made by the reload
        if (filter.Window) {
            // The window made anew on the new rows, with the same values left out.
            auto* window = static_cast<TCheckedFilterWindow*>(ColumnWindow(column->Index()));
            for (const QString& value : filter.LeftOut)
                window->SetEntryChecked(value, false);
            window->ApplyFilter();
            continue;
        }
        if (kv::TEditButtonEx* field = FilterField(column->Index())) {
            // The mode goes in before ApplyField, which would otherwise filter the restored text
            // with the column's present mode.
            column->SetFilterMode(filter.Mode);
            field->SetText(filter.Text);
            ApplyField(field);
        }
    }
    UpdateResult();
}

// Clears the grid's filters in one step and then only empties the fields, without running
// ApplyField for each. The focused row is noted beforehand and focused again at the end if it is
// visible, so the user keeps their place in the longer list.
void TVTGridTopFilter::ClearFilter()
{
    TVTGridDataClass* focused = Grid->FocusedRow();
    Grid->ClearFilters();
    for (TVTGridColumn* column : Grid->Columns())
        if (auto* field = qobject_cast<kv::TEditButtonEx*>(column->HeaderControl())) {
            field->SetText(QString());
            SetFieldColor(field, QColor());
        }
    // As after any other change of the filter: the footer's sums count every row again and
    // the clear item goes grey.
    UpdateResult();
    if (focused && Grid->IsRowVisible(focused)) {
        Grid->FocusRow(focused, true);
    }
}
