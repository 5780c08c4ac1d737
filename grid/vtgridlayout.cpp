// The grid's layout keys in the per-user settings file, stored views applied at the end of
// each full load, and the column filter window base.

#include "grid/uvtgrid.h"

#include "grid/vtgridfilterwindow.h"
#include "grid/vtgridheader.h"
#include "grid/vtgridmodel.h"

#include "app/data/uvtgridviewport.h"
#include "app/config/inifile.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

namespace {

const QString kSection = QStringLiteral("config");

// Returns null for an unknown ID, which callers must check. The view belongs to the shared list,
// so callers must not delete it.
kv::TVTGridViewport* FindViewport(int viewID)
{
    kv::TVTGridViewportList& views = kv::VTGridViewports();
    const int index = views.IndexOfID(viewID);
    return index < 0 ? nullptr : views.GetItem(index);
}

Qt::Alignment AlignmentOf(int alignment)
{
    switch (alignment) {
    case kv::taRightJustify: return Qt::AlignRight;
    case kv::taCenter: return Qt::AlignHCenter;
    default: return Qt::AlignLeft;
    }
}

// Lowers A to Z only, by adding 32 to the code ('K', 75, becomes 'k', 107), and keeps all other
// characters as they are.
QString AsciiLowered(const QString& text)
{
    QString result = text;
    for (QChar& c : result)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return result;
}

} // namespace

int TVTGrid::GetViewportRowHeight(int viewID)
{
    kv::TVTGridViewport* view = FindViewport(viewID);
    return view ? view->RowHeight : FDefaultNodeHeight;
}

// Takes the first sorted column in the view's column order and returns a single sort term, such as
// "PRICE DESC" for direction 1. A name like "a.b" ends the search with an empty result; later
// columns are not tried.
QString TVTGrid::GetViewportOrderBy(int viewID)
{
    kv::TVTGridViewport* view = FindViewport(viewID);
    if (!view)
        return {};
    // Owners append this to their SQL, so only a plain identifier may come out of it.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    for (int i = 0; i < view->Count(); ++i) {
        kv::TVTGridViewportColumn* column = view->GetColumn(i);
        if (!column->Sorted)
            continue;
        // Trimming has to come before the match: the pattern's $ also accepts a position just
        // before a final newline.
        const QString name = column->GetFieldName().trimmed();
        if (!identifier.match(name).hasMatch())
            return {};
        if (column->SortDirection == 0)
            return name + QStringLiteral(" ASC");
        if (column->SortDirection == 1)
            return name + QStringLiteral(" DESC");
        return name;
    }
    return {};
}

void TVTGrid::LoadLayout(int viewID)
{
    if (FRestoringLayout)
        return;
    kv::TVTGridViewport* view = FindViewport(viewID);
    if (!view)
        return;
    // Stops a nested load, and makes ColumnResized ignore the width changes made while the columns
    // are rebuilt, so they are not stored as the user's own.
    FRestoringLayout = true;
    // The view is shared, so its handler is only borrowed for the loop below and put back
    // afterwards. Left in place, the lambda would keep pointing at this grid.
    auto savedEvent = view->OnGetFieldName;
    view->OnGetFieldName = [this](kv::TVTGridViewport* v, kv::TVTGridViewportColumn* c, QString& name) {
        if (OnViewportGetFieldName)
            OnViewportGetFieldName(v, c, name);
    };

    setUpdatesEnabled(false);
    ClearColumns();
    FAutoSizeColumn = -1;
    FHeader->setStretchLastSection(false);
    SetDefaultNodeHeight(view->RowHeight);
    FHorzGridLines = view->RowLines;
    FVertGridLines = view->ColLines;

    const QString prefix = GetConfigPrefix() + QStringLiteral("column/");
    bool sorted = false;
    for (int i = 0; i < view->Count(); ++i) {
        kv::TVTGridViewportColumn* source = view->GetColumn(i);
        const QString fieldName = source->GetFieldName();
        const QString key = prefix + fieldName.toLower() + QLatin1Char('/');
        int width = source->Width;
        // A width of 0 in the view means hidden. The stored width is then not read, so an old
        // setting cannot bring the column back.
        const bool hidden = width == 0;
        if (source->UserWidth && FConfigStore && !hidden)
            width = FConfigStore->ReadInteger(kSection, key + QStringLiteral("width"), width);
        TVTGridColumn* column = AddColumn(source->Title, fieldName, AlignmentOf(source->Alignment), width, hidden);
        // A column without a user width takes up the free space. If the view has several of them,
        // the last one wins.
        if (!source->UserWidth)
            FAutoSizeColumn = column->Index();
        column->SetFooterSum(source->CalcTotal);
        column->SetUseTemplate(source->IsHTML);
        column->SetTemplate(source->GetScriptLine());
        column->SetValueFilterKind(source->ValuesType);
        if (source->ShowsQuantity())
            column->SetNumberForm(TVTNumberForm::Quantity);
        if (source->ValuesType > 1)
            FillColumnValues(column->Index(), source->AttrSetupID);
        const bool useStore = FConfigStore && !column->Hidden();
        if (useStore) {
            if (FConfigStore->ReadString(kSection, key + QStringLiteral("visible"), QStringLiteral("1"))
                != QStringLiteral("1"))
                column->SetOptions(column->Options() & ~coVisible);
            column->SetSpecCharIgnore(
                FConfigStore->ReadString(kSection, key + QStringLiteral("sp_ch_ignore"), QStringLiteral("0"))
                == QStringLiteral("1"));
        }
        // The stored order overrides the view's, 0 included: a column the view sorts by stays
        // unsorted when 0 is stored for it.
        const int order = useStore ? FConfigStore->ReadInteger(kSection, key + QStringLiteral("sortorder"), source->Sorted)
                                   : source->Sorted;
        if (order > 0) {
            column->SetSortOrder(order);
            column->SetSortDirection(useStore ? FConfigStore->ReadInteger(kSection, key + QStringLiteral("sortdirection"),
                                                                          source->SortDirection)
                                              : source->SortDirection);
            sorted = true;
        }
    }
    view->OnGetFieldName = savedEvent;

    // Done after the loop, when the section exists and the final choice is known, and while
    // FRestoringLayout still holds back ColumnResized.
    if (FAutoSizeColumn >= 0)
        FHeader->setSectionResizeMode(FAutoSizeColumn, QHeaderView::Stretch);
    // Without a stored value the search matches from the beginning. The key's spelling must stay
    // as it is, or choices already stored under it would no longer be found.
    if (FConfigStore)
        SetSearchBeginLine(FConfigStore->ReadInteger(kSection, GetConfigPrefix() + QStringLiteral("seachmode"), 1) == 1);
    setUpdatesEnabled(true);
    FRestoringLayout = false;
    // Sorting waits until all columns carry their order and direction, so the rows are sorted once
    // by the complete set of keys.
    if (FSortSupport && sorted)
        SortRows();
}

void TVTGrid::ColumnResized(int index, int newSize)
{
    if (FRestoringLayout || index < 0 || index >= ColumnCount())
        return;
    TVTGridColumn* column = FColumns[index];
    // Hiding a section makes the header report size 0; taking that over would lose the width the
    // column needs when it is shown again.
    if (FHeader->isSectionHidden(index) || column->Width() == newSize)
        return;
    // Keep the column's own width with the header's, then remember it.
    column->FWidth = newSize;
    if (FConfigStore)
        FConfigStore->WriteInteger(kSection,
                                   GetConfigPrefix() + QStringLiteral("column/") + AsciiLowered(column->FieldName())
                                       + QStringLiteral("/width"),
                                   newSize);
}

// ---------------------------------------------------------------------------------------
// Column filter window base

TVTGridFilterWindow::TVTGridFilterWindow(QWidget* owner, TVTGrid* grid, int columnIndex)
    : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint), FGrid(grid), FColumnIndex(columnIndex)
{
    TVTGridColumn* column = Column();
    const QString field = column ? column->FieldName() : QString();
    // The prefix stays empty when there is no settings store, and PopupAt then leaves out the
    // stored size.
    if (grid && grid->ConfigStore())
        FKeyPrefix = grid->GetConfigPrefix() + QStringLiteral("column/") + AsciiLowered(field) + QStringLiteral("/filter_");
    setObjectName(QStringLiteral("Filter_") + field);
    setMinimumWidth(180);
    setMaximumWidth(500);
}

// Looked up by index on each call instead of keeping a pointer, since LoadLayout clears and
// rebuilds the columns. The result is null once the index is out of range.
TVTGridColumn* TVTGridFilterWindow::Column() const
{
    if (!FGrid || FColumnIndex < 0 || FColumnIndex >= FGrid->ColumnCount())
        return nullptr;
    return FGrid->Columns()[FColumnIndex];
}

void TVTGridFilterWindow::SetFilterActive(bool active)
{
    // Set before the filter pass, so that code asking Active() during it sees the new state. The
    // apply handler runs last, when the rows are already filtered.
    FActive = active;
    TVTGridColumn* column = Column();
    if (!column)
        return;
    FGrid->FilterRows(column->FilterText(), FColumnIndex, 0, false);
    if (FOnApply)
        FOnApply(FGrid, column, active);
}

QRect PlaceFilterWindow(int x, int y, int width, int height, const QRect& workArea)
{
    int left = x, top = y;
    // Edges are computed from position plus size because QRect::bottom() and right() give values
    // one less.
    const int bottom = workArea.y() + workArea.height();
    const int right = workArea.x() + workArea.width();
    // In a work area of 1000 by 800 at (0, 0), a window of 300 by 200 asked for at (900, 700)
    // would end at 900 and 1200, so it moves to (600, 500).
    if (top + height > bottom) {
        top -= height;
        if (top < workArea.y())
            top = workArea.y();
    }
    if (left + width > right) {
        left -= width;
        if (left < workArea.x())
            left = workArea.x();
    }
    // A window larger than the work area is cut to it, so it stays inside.
    width = std::min(width, right - left);
    // Cutting comes after the moves: a height of 900 at top 100 in an area 800 high first moves to
    // top 0 and is then cut to 800.
    height = std::min(height, bottom - top);
    return QRect(left, top, width, height);
}

void TVTGridFilterWindow::PopupAt(int x, int y, int maxWidth)
{
    int left = x, top = y, width = Column() ? Column()->Width() : 180, height = 18;
    if (maxWidth > 0)
        setMaximumWidth(maxWidth);
    // The descendant proposes position and size first; a size remembered for the column then
    // replaces the proposed one, while the position is never read from the store.
    AdjustSize(left, top, width, height);
    if (FGrid && FGrid->ConfigStore() && !FKeyPrefix.isEmpty()) {
        width = FGrid->ConfigStore()->ReadInteger(QStringLiteral("config"), FKeyPrefix + QStringLiteral("width"), width);
        height = FGrid->ConfigStore()->ReadInteger(QStringLiteral("config"), FKeyPrefix + QStringLiteral("height"), height);
    }
    QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all, an area this large keeps the placement from moving or cutting an
    // ordinary window.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 100000, 100000);
    setGeometry(PlaceFilterWindow(left, top, width, height, area));
    show();
}
