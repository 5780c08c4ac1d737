/*
 * Shows a drop-down list of a grid column's values with check boxes and turns the checked ones
 * into a row filter. BuildFilterEntries groups the grid's rows by value; LoadValues lists the
 * groups so that list row 0 is "select all" and list row i stands for FEntries[i - 1]. On show,
 * RefreshVisibility hides entries without visible rows and stores the counts the delegate draws.
 * IsRowSelected has to be called with null to collect the checked rows before it can answer for a
 * single row. FUpdating mutes the change handlers while code alters the list, and the text box and
 * typing in the list share FSearchText, FSearchWords and FCurrentMatch.
 */
#include "grid/uvtgridcolumnfilterwindow.h"


#include "app/config/inifile.h"
#include "controls/alignlayout.h"
#include "controls/htmldrawing.h"
#include "controls/ueditbtnex.h"
#include "controls/ukvborderpanel.h"
#include "controls/upicklist.h"
#include "grid/gridroutines.h"
#include "grid/uvtgrid.h"
#include "grid/vtgridcolumn.h"
#include "grid/vtgriddataclass.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>

#include <algorithm>

// Stands for empty cells in both kinds of list, so a cell that really holds this text lands in the
// same entry.
const QString snodeemptyvalue = QStringLiteral("(Пустые)");
const QString snodeselectall = QStringLiteral("(Выделить все)");

int TFilterDataClass::VisibleCount(const TVTGrid* grid) const
{
    // Counts the entry's rows that the grid shows at this moment, so the result changes as other
    // filters change and has to be taken afresh.
    int n = 0;
    for (const TVTGridDataClass* row : Rows)
        if (grid->IsRowVisible(row))
            ++n;
    return n;
}

bool TFilterDataClass::AnyVisible(const TVTGrid* grid) const
{
    // Stops at the first visible row, which is cheaper than VisibleCount when the number itself is
    // not needed.
    return std::any_of(Rows.begin(), Rows.end(), [grid](const TVTGridDataClass* r) { return grid->IsRowVisible(r); });
}

// Groups the grid's rows into list entries, either by cell text or by the keys of the column's
// ValueList. The result is empty when the column is not found, has no field, or the grid has no
// rows. Entries hold plain row pointers and do not keep the rows alive.
std::vector<std::unique_ptr<TFilterDataClass>> BuildFilterEntries(TVTGrid* grid, int columnIndex)
{
    std::vector<std::unique_ptr<TFilterDataClass>> result;
    TVTGridColumn* column = GetGridColumn(grid, columnIndex);
    if (!column)
        return result;
    const int field = column->FieldIndex();
    if (field == -1 || grid->RowCount() == 0)
        return result;
    // Kinds below 2 take their values from the cells themselves, one entry per distinct text.
    if (column->ValueFilterKind() < 2) {
        std::vector<std::pair<QString, TVTGridDataClass*>> cells;
        for (int i = 0; i < grid->RowCount(); ++i) {
            TVTGridDataClass* row = grid->RowAt(i);
            QString caption = row->GetAsString(field);
            if (caption.isEmpty())
                caption = snodeemptyvalue;
            cells.emplace_back(caption, row);
        }
        // Sorting puts equal captions side by side, which the grouping below relies on. The order
        // is by character code, so "Zoo" comes before "apple". Being stable, the sort keeps the
        // rows of one caption in grid order.
        std::stable_sort(cells.begin(), cells.end(),
                         [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
        for (auto& [caption, row] : cells) {
            // A new entry starts when the caption differs from the last one: cells "A", "A", "B"
            // give entry A with two rows and entry B with one.
            if (result.empty() || result.back()->Caption != caption) {
                result.push_back(std::make_unique<TFilterDataClass>());
                result.back()->Caption = caption;
            }
            result.back()->Rows.push_back(row);
        }
        return result;
    }
    // Other kinds follow ValueList, whose lines read key=caption. The first "=" splits the line,
    // so "1=a=b" gives key "1" and caption "a=b"; a line without "=" is all key and has no
    // caption.
    for (const QString& line : column->ValueList) {
        auto entry = std::make_unique<TFilterDataClass>();
        const int eq = line.indexOf(QLatin1Char('='));
        entry->Key = eq < 0 ? line : line.left(eq);
        entry->Caption = eq < 0 ? QString() : line.mid(eq + 1);
        result.push_back(std::move(entry));
    }
    auto empty = std::make_unique<TFilterDataClass>();
    empty->Caption = snodeemptyvalue;
    // Taken before the entry for empty values is appended, so that the key loop below leaves that
    // entry out.
    const size_t keyed = result.size();
    // Stays valid after the move, since moving the unique_ptr does not move the entry it points
    // to.
    TFilterDataClass* emptyEntry = empty.get();
    result.push_back(std::move(empty));
    for (int i = 0; i < grid->RowCount(); ++i) {
        TVTGridDataClass* row = grid->RowAt(i);
        const QString v = row->GetAsString(field);
        bool found = false;
        if (!v.isEmpty()) {
            // A cell may hold several keys joined by ";". Wrapping both sides in ";" compares
            // whole keys: "1;3" becomes ";1;3;" and goes to keys 1 and 3, while ";13;" does not
            // match key 1.
            const QString cell = QLatin1Char(';') + v + QLatin1Char(';');
            for (size_t k = 0; k < keyed; ++k)
                if (cell.contains(QLatin1Char(';') + result[k]->Key + QLatin1Char(';'))) {
                    result[k]->Rows.push_back(row);
                    found = true;
                }
        }
        // Takes rows with an empty cell and also those whose value matches no key.
        if (!found)
            emptyEntry->Rows.push_back(row);
    }
    // Entries without rows are left out; equal neighbours merge.
    std::vector<std::unique_ptr<TFilterDataClass>> kept;
    for (auto& entry : result) {
        if (entry->Rows.empty())
            continue;
        // With lines "1=Open" and "2=Open" one entry remains under key 1 with the rows of both. A
        // row holding "1;2" is in both, hence the search that keeps it from being added twice.
        // Equal captions that are not neighbours stay apart.
        if (!kept.empty() && kept.back()->Caption == entry->Caption) {
            for (TVTGridDataClass* row : entry->Rows)
                if (std::find(kept.back()->Rows.begin(), kept.back()->Rows.end(), row) == kept.back()->Rows.end())
                    kept.back()->Rows.push_back(row);
            continue;
        }
        kept.push_back(std::move(entry));
    }
    return kept;
}

namespace {

const QString kHighlightOpen = QStringLiteral("<FONT color=\"clBlack\" bgcolor=\"clYellow\"><E>");
const QString kHighlightClose = QStringLiteral("</E></FONT>");
constexpr kv::TColor kCountColor = 0xFF0000;   // blue
constexpr int kClearGlyph = 3;                  // of the small toolbar pictures: "clear"

// Tags masked by "^" and letters upper-cased one for one, so positions match the caption's.
QString SearchForm(const QString& caption)
{
    QString text = kv::StripHtmlTags(caption, kv::TTagStrip::Caret);
    // QString::toUpper on the whole text may lengthen it ("ß" becomes "SS") and shift the offsets
    // that HighlightCaptionWords uses for its insertions.
    for (QChar& c : text)
        c = c.toUpper();
    return text;
}

QStringList SplitSearchWords(const QString& text)
{
    // Runs of spaces yield no empty words. Text made of spaces alone gives an empty list, which
    // CaptionMatchesWords accepts for any caption.
    QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString& w : words)
        w = SearchForm(w);
    return words;
}

// Draws an entry: the caption (plain, or as mini-HTML with its highlighted words) and after
// it the number of its visible rows in blue (in the selection's text colour on a selected row).
class TFilterEntryDelegate : public QStyledItemDelegate {
public:
    explicit TFilterEntryDelegate(TCheckedFilterWindow* window) : QStyledItemDelegate(window), m_window(window) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const QString caption = opt.text;
        // On the selection colour the caption and the count take the selection's text colour.
        const bool selected = opt.state & QStyle::State_Selected;
        const QPalette::ColorRole textRole = selected ? QPalette::HighlightedText : QPalette::Text;
        // A null string means there is nothing to highlight and the style draws the caption
        // itself.
        const QString markup = m_window->HighlightedCaption(index.row());
        // The style then draws the background, check box and selection without text, leaving the
        // caption to the mini-HTML call below.
        if (!markup.isNull())
            opt.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        // Put back before asking for the text rectangle, because the style may work it out from
        // the option's text.
        opt.text = caption;
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
        // Matches the side margin that Qt's common style leaves around item text, so highlighted
        // and plain captions start at the same place.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        int captionWidth = opt.fontMetrics.horizontalAdvance(caption);
        if (!markup.isNull()) {
            painter->save();
            painter->setClipRect(textRect);
            kv::TPainterHtmlCanvas canvas(painter, painter->device(), opt.font, opt.palette.color(textRole));
            kv::THtmlDrawParams params;
            params.repaintOwner = m_window->List()->viewport();
            params.wrapLines = false;
            kv::THtmlDrawResult result;
            const int top = textRect.top() + std::max(0, (textRect.height() - opt.fontMetrics.height()) / 2);
            kv::DrawMiniHtml(canvas, markup, {textRect.left() + margin, top, textRect.right(), textRect.bottom()},
                             params, result);
            // The drawn width replaces the plain one, so that the count follows the caption as it
            // was really painted.
            captionWidth = result.widthOut;
            painter->restore();
        }
        // "Select all" never gets this data, so it reads as 0 there and no number is drawn.
        const int count = index.data(Qt::UserRole).toInt();
        if (count <= 0)
            return;
        painter->save();
        QFont font = opt.font;
        font.setBold(false);
        painter->setFont(font);
        painter->setPen(selected ? opt.palette.color(textRole) : kv::ColorToQColor(kCountColor));
        const int x = textRect.left() + 2 * margin + captionWidth + opt.fontMetrics.averageCharWidth();
        painter->drawText(QRect(x, textRect.top(), std::max(0, textRect.right() - x), textRect.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, QString::number(count));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Widens the hint by the gap and the digits that paint adds after the caption.
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const int count = index.data(Qt::UserRole).toInt();
        if (count > 0)
            size.rwidth() += option.fontMetrics.averageCharWidth() + option.fontMetrics.horizontalAdvance(QString::number(count));
        return size;
    }

private:
    TCheckedFilterWindow* m_window;
};

} // namespace

// True when the words occur in the caption in the given order without overlapping. The words must
// already be in SearchForm. For "Red apple", RED is found at 0 and APP at 4, so RED, APP matches;
// APP, RED fails because the search for RED starts at 7.
bool CaptionMatchesWords(const QString& caption, const QStringList& words)
{
    const QString text = SearchForm(caption);
    qsizetype from = 0;
    for (const QString& word : words) {
        const qsizetype at = text.indexOf(word, from);
        if (at < 0)
            return false;
        from = at + word.size();
    }
    return true;
}

// Wraps each word found in highlight tags, searching onward from the previous one. Unlike
// CaptionMatchesWords, a word that is missing is skipped and the later ones are still marked.
QString HighlightCaptionWords(const QString& caption, const QStringList& words)
{
    QString out = caption;
    qsizetype from = 0;
    for (const QString& word : words) {
        if (word.isEmpty())
            continue;
        // The search form is made again in each round because the insertions shift the text. It
        // masks the tags just added, so a word such as FONT cannot match inside them.
        const qsizetype at = SearchForm(out).indexOf(word, from);
        if (at < 0)
            continue;
        // The closing tag goes in first; inserting the opening one first would shift the place
        // where the word ends.
        out.insert(at + word.size(), kHighlightClose);
        out.insert(at, kHighlightOpen);
        from = at + kHighlightOpen.size() + word.size() + kHighlightClose.size();
    }
    return out;
}

TCheckedFilterWindow::TCheckedFilterWindow(TVTGrid* grid, int columnIndex)
    : TVTGridFilterWindow(nullptr, grid, columnIndex)
{
    // The frame colour shows as a one-pixel border around the content.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, kv::ColorToQColor(0xF9BEA0));
    setPalette(p);
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setAutoFillBackground(true);
    QPalette own = panel->palette();
    own.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window));   // not the frame's
    panel->setPalette(own);
    kv::AlignChild(panel, kv::TAlign::alClient, kv::TBorderSpacing::All(1));
    kv::AlignLayoutOf(panel)->SetBorderWidth(3);

    FFilterEdit = new kv::TEditButtonEx(panel);
    FFilterEdit->setObjectName(QStringLiteral("eFilterText"));
    FFilterEdit->Edit()->setPlaceholderText(QStringLiteral("Текстовый фильтр"));
    FFilterEdit->Button()->setToolTip(QStringLiteral("Сбросить фильтр"));
    // The picture is set only if the image list really has that index.
    if (kv::TImageList* images = kv::GridImages().Toolbar16; images && images->Count() > kClearGlyph)
        FFilterEdit->SetGlyph(images->Image(kClearGlyph));
    FFilterEdit->setFixedHeight(23);
    kv::AlignChild(FFilterEdit, kv::TAlign::alTop, {0, 0, 0, 3});
    FFilterEdit->OnChange = [this](QObject*) { SetSearchText(FFilterEdit->Text()); };
    FFilterEdit->OnButtonClick = [this](QObject*) {
        // Emptying the box must not run SetSearchText through OnChange; it is called once below,
        // after the column's own text is cleared. FUpdating has to be off again by then, or that
        // call would return at once.
        FUpdating = true;
        FFilterEdit->Edit()->blockSignals(true);
        FFilterEdit->SetText(QString());
        FFilterEdit->Edit()->blockSignals(false);
        FUpdating = false;
        if (TVTGridColumn* column = Column())
            column->SetFilterText(QString());
        SetSearchText(QString());
        SetFilterActive(false);
    };
    connect(FFilterEdit->Edit(), &QLineEdit::returnPressed, this, [this] {
        // Enter stores the text in the column before SelectOnly applies the filter.
        if (TVTGridColumn* column = Column())
            column->SetFilterText(FFilterEdit->Text());
        SelectOnly(FFilterEdit->Text());
        hide();
    });

    // The grip lies along the window's bottom edge and resizes the whole window.
    FGrip = new kv::TSizeDragPanel(this, panel);
    FGrip->setObjectName(QStringLiteral("SizeDrag"));
    FGrip->setFixedHeight(7);
    kv::AlignChild(FGrip, kv::TAlign::alBottom);
    FGrip->OnResized = [this] { StoreSize(); };

    FBottom = new QWidget(panel);
    FBottom->setObjectName(QStringLiteral("pBottom"));
    FBottom->setFixedHeight(40);
    kv::AlignChild(FBottom, kv::TAlign::alBottom);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), FBottom);
    cancel->setObjectName(QStringLiteral("Button2"));
    cancel->setShortcut(Qt::Key_Escape);
    auto* ok = new QPushButton(QStringLiteral("ОК"), FBottom);
    ok->setObjectName(QStringLiteral("Button1"));
    for (QPushButton* b : {ok, cancel})
        b->setFixedSize(75, 25);
    kv::AlignChild(cancel, kv::TAlign::alRight, {0, 8, 3, 0});
    kv::AlignChild(ok, kv::TAlign::alRight, {0, 8, 3, 0});
    connect(ok, &QPushButton::clicked, this, &TCheckedFilterWindow::OK);
    connect(cancel, &QPushButton::clicked, this, &QWidget::hide);

    FList = new QListWidget(panel);
    FList->setObjectName(QStringLiteral("vstFilter"));
    FList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FList->setItemDelegate(new TFilterEntryDelegate(this));
    kv::AlignChild(FList, kv::TAlign::alClient);
    connect(FList, &QListWidget::itemChanged, this, &TCheckedFilterWindow::ItemChanged);
    // Routes the list's key presses through eventFilter, for search by typing and for Enter.
    FList->installEventFilter(this);
    connect(FList, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item, QListWidgetItem* previous) {
        // Moving by hand away from the match forgets what was typed.
        if (item != FCurrentMatch && item != previous) {
            FSearchText.clear();
            FCurrentMatch = nullptr;
        }
    });
    connect(FList, &QListWidget::itemDoubleClicked, this, &TCheckedFilterWindow::ChooseFocused);

    FPopupMenu = new QMenu(this);
    FPopupMenu->setObjectName(QStringLiteral("FilterPopupMenu"));
    FCheckAllAction = FPopupMenu->addAction(QStringLiteral("Пометить все"), this, [this] { CheckAll(true); });
    FCheckAllAction->setObjectName(QStringLiteral("aCheckAll"));
    FUncheckAllAction = FPopupMenu->addAction(QStringLiteral("Снять пометку со всех"), this, [this] { CheckAll(false); });
    FUncheckAllAction->setObjectName(QStringLiteral("aUncheckAll"));
    FPopupMenu->addSeparator();
    FSearchModeItem = FPopupMenu->addAction(QStringLiteral("Поиск с начала строки"));
    FSearchModeItem->setObjectName(QStringLiteral("miSearchMode"));
    FSearchModeItem->setCheckable(true);
    connect(FSearchModeItem, &QAction::triggered, this, &TCheckedFilterWindow::FlipSearchMode);
    // The menu items are brought in line with the list and the search mode each time the menu
    // opens.
    connect(FPopupMenu, &QMenu::aboutToShow, this, [this] {
        FCheckAllAction->setEnabled(FList->count() > 0);
        FUncheckAllAction->setEnabled(FList->count() > 0);
        FSearchModeItem->setChecked(FSearchFromStart);
    });
    FList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { FPopupMenu->popup(FList->viewport()->mapToGlobal(at)); });

    // Without a saved value the search matches from the start of the caption. The key has to stay
    // identical to the one FlipSearchMode writes, or the saved choice would not be found.
    if (Grid() && Grid()->ConfigStore())
        FSearchFromStart =
            Grid()->ConfigStore()->ReadInteger(QStringLiteral("config"), KeyPrefix() + QStringLiteral("seachmode"), 1) == 1;

    // Like any drop-down, the window goes away when the program loses activation.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            hide();
    });
}

TCheckedFilterWindow::~TCheckedFilterWindow() = default;

// Rebuilds the entries from the grid and checks them all, dropping any search in progress. Counts
// and hidden rows are not set here; RefreshVisibility does that when the window is shown.
void TCheckedFilterWindow::LoadValues()
{
    FActive = false;
    FSearchText.clear();
    FSearchWords.clear();
    // The list is about to delete its items, so a kept pointer would dangle.
    FCurrentMatch = nullptr;
    // Setting the check states below raises itemChanged, which would otherwise recompute the
    // summary for each item added.
    FUpdating = true;
    FList->setUpdatesEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FList->clear();
    FEntries = BuildFilterEntries(Grid(), ColumnIndex());
    if (!FEntries.empty()) {
        // Row 0 exists only together with entries, so an empty list has no "select all" and the
        // other methods test the count before using item 0.
        auto* all = new QListWidgetItem(snodeselectall, FList);
        all->setFlags(all->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsUserTristate);
        for (const auto& entry : FEntries) {
            auto* item = new QListWidgetItem(entry->Caption, FList);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        }
    }
    QApplication::restoreOverrideCursor();
    FList->setUpdatesEnabled(true);
    FUpdating = false;
    UpdateSummary();
}

void TCheckedFilterWindow::ClearValues()
{
    FFilterText.clear();
    FSearchText.clear();
    FSearchWords.clear();
    FCurrentMatch = nullptr;
    FSelectedRows.clear();
    FUpdating = true;
    // Cleared before FEntries, as list rows are used as indexes into it.
    FList->clear();
    FUpdating = false;
    FEntries.clear();
    TVTGridFilterWindow::ClearValues();
}

void TCheckedFilterWindow::ApplyFilter()
{
    // "Select all" stays hidden until RefreshVisibility or SetSearchText shows it again, or the
    // list is refilled.
    if (FList->count() > 0)
        FList->item(0)->setHidden(true);
    SetFilterActive(true);
}

// Checks the visible entry whose caption equals the text exactly, case included, unchecks the
// other visible ones and applies the filter. If no caption equals it, no visible entry stays
// checked. Hidden entries keep their check marks, but IsRowSelected passes over them.
void TCheckedFilterWindow::SelectOnly(const QString& text)
{
    FUpdating = true;
    for (int i = 1; i < FList->count(); ++i) {
        QListWidgetItem* item = FList->item(i);
        if (!item->isHidden())
            item->setCheckState(FEntries[i - 1]->Caption == text ? Qt::Checked : Qt::Unchecked);
    }
    FUpdating = false;
    UpdateSummary();
    ApplyFilter();
}

// Works in two modes. A null row rebuilds FSelectedRows and FFilterText from the visible checked
// entries and returns false; a real row is then just looked up in that set. Changes to check marks
// therefore have no effect on the answers until the next null call.
bool TCheckedFilterWindow::IsRowSelected(const TVTGridDataClass* row)
{
    if (row)
        return FSelectedRows.contains(row);
    FFilterText.clear();
    FSelectedRows.clear();
    QStringList captions;
    for (int i = 1; i < FList->count(); ++i) {
        QListWidgetItem* item = FList->item(i);
        if (item->isHidden() || item->checkState() != Qt::Checked)
            continue;
        captions << FEntries[i - 1]->Caption;
        for (const TVTGridDataClass* r : FEntries[i - 1]->Rows)
            FSelectedRows.insert(r);
    }
    // With "A" and "B" checked the text becomes "A; B".
    FFilterText = captions.join(QStringLiteral("; "));
    return false;
}

// Limits the window to between six rows plus the button bar and half the screen, and proposes a
// height of up to twenty rows. With 20-pixel rows and a 40-pixel bar the minimum is 160: 3 rows
// want 60 and get 160, 50 rows want 1000 and get 400.
void TCheckedFilterWindow::AdjustSize(int&, int&, int&, int& height)
{
    const int node = FList->count() ? FList->sizeHintForRow(0) : FList->fontMetrics().height() + 4;
    const int minimum = node * 6 + FBottom->height();
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int maximum = screen ? std::max(minimum, screen->geometry().height() / 2) : QWIDGETSIZE_MAX;
    setMinimumHeight(minimum);
    setMaximumHeight(maximum);
    height = std::max(minimum, std::min(node * FList->count(), node * 20));
}

void TCheckedFilterWindow::StoreSize()
{
    // Without a prefix the keys would be bare "width" and "height", not tied to a particular
    // column window.
    if (!Grid() || !Grid()->ConfigStore() || KeyPrefix().isEmpty())
        return;
    kv::TIniFile* store = Grid()->ConfigStore();
    store->WriteInteger(QStringLiteral("config"), KeyPrefix() + QStringLiteral("width"), width());
    store->WriteInteger(QStringLiteral("config"), KeyPrefix() + QStringLiteral("height"), height());
}

void TCheckedFilterWindow::FlipSearchMode()
{
    FSearchFromStart = !FSearchFromStart;
    // Does not call this method again, since setChecked does not raise the triggered signal it is
    // connected to.
    FSearchModeItem->setChecked(FSearchFromStart);
    if (Grid() && Grid()->ConfigStore() && !KeyPrefix().isEmpty())
        Grid()->ConfigStore()->WriteInteger(QStringLiteral("config"), KeyPrefix() + QStringLiteral("seachmode"),
                                            FSearchFromStart ? 1 : 0);
}

// A changed state passes through ItemChanged like a click, so the "select all" caption also sets
// the visible entries. Unknown captions are ignored.
void TCheckedFilterWindow::SetEntryChecked(const QString& caption, bool checked)
{
    if (QListWidgetItem* item = ItemOf(caption))
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

bool TCheckedFilterWindow::EntryChecked(const QString& caption) const
{
    const QListWidgetItem* item = ItemOf(caption);
    return item && item->checkState() == Qt::Checked;
}

bool TCheckedFilterWindow::EntryShown(const QString& caption) const
{
    const QListWidgetItem* item = ItemOf(caption);
    return item && !item->isHidden();
}

// The index is a list row and is not checked, so callers must pass one below the list's count.
QString TCheckedFilterWindow::CaptionAt(int index) const
{
    return index == 0 ? snodeselectall : FEntries[index - 1]->Caption;
}

QListWidgetItem* TCheckedFilterWindow::ItemOf(const QString& caption) const
{
    if (caption == snodeselectall)
        return FList->count() ? FList->item(0) : nullptr;
    // If several entries share a caption, the first is returned. The added 1 skips the "select
    // all" row.
    for (size_t i = 0; i < FEntries.size(); ++i)
        if (FEntries[i]->Caption == caption)
            return FList->item(static_cast<int>(i) + 1);
    return nullptr;
}

Qt::CheckState TCheckedFilterWindow::SelectAllState() const
{
    return FList->count() ? FList->item(0)->checkState() : Qt::Unchecked;
}

void TCheckedFilterWindow::OK()
{
    // The check marks replace a text filter stored earlier, so that text is dropped before
    // applying.
    if (TVTGridColumn* column = Column())
        column->SetFilterText(QString());
    ApplyFilter();
    hide();
}

void TCheckedFilterWindow::CheckAll(bool checked)
{
    FUpdating = true;
    FList->setUpdatesEnabled(false);
    // Hidden entries keep their state, so with a search text this affects just the entries on
    // view. Row 0 is set even when hidden.
    for (int i = 0; i < FList->count(); ++i)
        if (!FList->item(i)->isHidden() || i == 0)
            FList->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    FList->setUpdatesEnabled(true);
    FUpdating = false;
    UpdateSummary();
}

void TCheckedFilterWindow::ChooseFocused()
{
    QListWidgetItem* item = FList->currentItem();
    if (FList->count() == 0 || !item)
        return;
    if (FList->row(item) == 0) {
        // A partly checked list is checked in full first; the next choice unchecks it.
        CheckAll(SelectAllState() != Qt::Checked);
        return;
    }
    // Leaves the chosen entry as the one checked among those on view, then confirms as the OK
    // button does.
    CheckAll(false);
    item->setCheckState(Qt::Checked);
    OK();
}

// Narrows the list to captions containing the typed words. Hidden entries do not count as
// selected, so with "Apple" and "Pear" checked, typing "pe" and confirming keeps just the rows of
// "Pear".
void TCheckedFilterWindow::SetSearchText(const QString& text)
{
    if (FUpdating)
        return;
    FSearchText = text;
    FSearchWords = SplitSearchWords(text);
    // With no single match set, HighlightedCaption marks the words in all rows rather than in one.
    FCurrentMatch = nullptr;
    FUpdating = true;
    FList->setUpdatesEnabled(false);
    for (int i = 1; i < FList->count(); ++i) {
        const TFilterDataClass& entry = *FEntries[i - 1];
        QListWidgetItem* item = FList->item(i);
        // Values left out by other columns' filters stay out.
        if (!entry.AnyVisible(Grid()))
            continue;
        item->setHidden(!(text.isEmpty() || CaptionMatchesWords(entry.Caption, FSearchWords)));
        // Emptying the text checks the entries again, which discards marks the user had removed. A
        // non-empty text leaves the marks alone.
        if (text.isEmpty())
            item->setCheckState(Qt::Checked);
    }
    if (FList->count())
        FList->item(0)->setHidden(false);
    FList->setUpdatesEnabled(true);
    FUpdating = false;
    UpdateSummary();
}

QString TCheckedFilterWindow::HighlightedCaption(int index) const
{
    if (FSearchText.isEmpty() || index < 0 || index >= FList->count())
        return {};
    // While typing in the list, the highlight belongs to the found row alone.
    if (FCurrentMatch && FList->item(index) != FCurrentMatch)
        return {};
    return HighlightCaptionWords(CaptionAt(index), FSearchWords);
}

void TCheckedFilterWindow::showEvent(QShowEvent* event)
{
    // Visible rows may have changed since the last opening, so counts and hidden entries are
    // renewed before the window appears.
    RefreshVisibility();
    TVTGridFilterWindow::showEvent(event);
}

void TCheckedFilterWindow::RefreshVisibility()
{
    if (FList->count() == 0)
        return;
    FUpdating = true;
    FList->setUpdatesEnabled(false);
    FList->item(0)->setHidden(false);
    // A text left in the box keeps narrowing the list when the window opens again.
    const QString boxText = FFilterEdit->Text();
    const QStringList boxWords = SplitSearchWords(boxText);
    for (int i = 1; i < FList->count(); ++i) {
        const int n = FEntries[i - 1]->VisibleCount(Grid());
        QListWidgetItem* item = FList->item(i);
        // An entry needs at least one row visible in the grid and must also fit the text in the
        // box. Check marks are left as they were.
        item->setHidden(n == 0 || !(boxText.isEmpty() || CaptionMatchesWords(FEntries[i - 1]->Caption, boxWords)));
        item->setData(Qt::UserRole, n);
    }
    FList->setUpdatesEnabled(true);
    FUpdating = false;
    UpdateSummary();
}

void TCheckedFilterWindow::ItemChanged(QListWidgetItem* item)
{
    // Check marks set by code under FUpdating end here; otherwise CheckAll would call itself again
    // through its own changes.
    if (FUpdating)
        return;
    if (FList->row(item) == 0) {
        if (item->checkState() == Qt::PartiallyChecked)
            return UpdateSummary();
        // A click on "select all" spreads its state to the visible entries.
        CheckAll(item->checkState() == Qt::Checked);
        return;
    }
    UpdateSummary();
}

void TCheckedFilterWindow::UpdateSummary()
{
    if (FList->count() == 0)
        return;
    // Hidden entries are left out of the tally. Of three visible entries, two checked give a
    // partial mark, three a full one and none an empty one; with nothing visible the mark is empty
    // too.
    int checked = 0, unchecked = 0;
    for (int i = 1; i < FList->count(); ++i) {
        if (FList->item(i)->isHidden())
            continue;
        (FList->item(i)->checkState() == Qt::Checked ? checked : unchecked)++;
    }
    // Restoring the former value, rather than false, lets this run inside another guarded update
    // without ending that guard.
    const bool was = FUpdating;
    FUpdating = true;
    FList->item(0)->setCheckState(checked && !unchecked ? Qt::Checked
                                  : checked            ? Qt::PartiallyChecked
                                                       : Qt::Unchecked);
    FUpdating = was;
}

TCheckedFilterWindow* CreateCheckedFilterWindow(TVTGrid* grid, int columnIndex,
                                                std::function<void(TVTGrid*, TVTGridColumn*, bool)> onApply)
{
    auto* window = new TCheckedFilterWindow(grid, columnIndex);
    window->SetOnApply(std::move(onApply));
    window->LoadValues();
    return window;
}

// Looks for the typed text from the given list row down, without wrapping to the top. On success
// the row becomes current and scrolls to the middle; on failure the previous match stays for the
// caller to deal with.
bool TCheckedFilterWindow::FindTyped(int from)
{
    // Needed in both modes, because the highlight is drawn from the words even when matching by
    // prefix.
    FSearchWords = SplitSearchWords(FSearchText);
    for (int i = std::max(from, 0); i < FList->count(); ++i) {
        QListWidgetItem* item = FList->item(i);
        if (item->isHidden())
            continue;
        const QString caption = CaptionAt(i);
        // For "ap", prefix mode finds "Apple" but passes over "Grape"; word mode accepts both.
        // Prefix mode compares the text as typed, spaces included.
        const bool match = FSearchFromStart ? caption.startsWith(FSearchText, Qt::CaseInsensitive)
                                            : CaptionMatchesWords(caption, FSearchWords);
        if (match) {
            // Must be set before setCurrentItem: the currentItemChanged handler would otherwise
            // take the move for one made by hand and clear the typed text.
            FCurrentMatch = item;
            FList->setCurrentItem(item);
            FList->scrollToItem(item, QAbstractItemView::PositionAtCenter);
            // Rows that have lost or gained the highlight may lie outside what the selection
            // change repaints.
            FList->viewport()->update();
            return true;
        }
    }
    return false;
}

bool TCheckedFilterWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FList && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            ChooseFocused();
            return true;
        }
        // During a search, Down jumps to the next match and is consumed even when there is none.
        // Otherwise the list handles it as usual.
        if (key->key() == Qt::Key_Down && !FSearchText.isEmpty() && FCurrentMatch) {
            FindTyped(FList->row(FCurrentMatch) + 1);
            return true;
        }
        const QString text = key->text();
        // Space is printable too, so it joins the search text instead of reaching the list.
        if (!text.isEmpty() && text.at(0).isPrint()) {
            FSearchText += text;
            FCurrentMatch = nullptr;
            // Each key restarts from the top with the longer text. If nothing matches, the whole
            // typed text is dropped, so the next key begins a new search.
            if (!FindTyped(0)) {
                FSearchText.clear();
                FSearchWords.clear();
                FCurrentMatch = nullptr;
                FList->viewport()->update();
                QApplication::beep();
            }
            return true;
        }
    }
    return TVTGridFilterWindow::eventFilter(watched, event);
}
