// Quick search as the user types, and the row filters by column text, number, value list
// and one text over all text columns. Both work on the loaded rows only.

#include "grid/uvtgrid.h"

#include "grid/vtgridfilterwindow.h"
#include "grid/vtgridheader.h"
#include "grid/vtgridmodel.h"

#include "app/config/inifile.h"
#include "app/shownnumbers.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include <atomic>

namespace {

// One delay for all grids, in milliseconds. A new value counts from the next start of a grid's
// timer, not for one already running.
std::atomic<int> gSearchForgetMs{5000};
// Marks a text that does not read as a number. It is passed on unchanged and never calculated
// with, so comparing for exact equality is enough.
constexpr double kNoNumber = -99999.987;
// Characters the filters treat as separators or drop (not the apostrophe, not "^").
const QString kSpecialSet = QStringLiteral(" !\"#$%&()*+,-./:;<=>?@[\\]_`{|}~");

// Override cursors stack, so a pass run inside another leaves the outer wait cursor in place.
struct TBusyCursor {
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};

QString RemoveSpecial(const QString& text)
{
    // Blanks are in the set as well: "AB-12 3" becomes "AB123".
    QString result;
    result.reserve(text.size());
    for (QChar c : text)
        if (!kSpecialSet.contains(c))
            result.append(c);
    return result;
}

// A filter value as typed and a cell as shown, both in the desktop's form with any grouping.
double FilterNumber(const QString& text)
{
    double value = 0;
    return kv::TryReadShownNumber(text, value) ? value : kNoNumber;
}

// `v` is the cell and `f` the filter value: with mode 2, a cell of 10 passes a filter of 7.
// Equality is exact, without a tolerance, and an unknown mode lets the row pass.
bool CompareByMode(double v, double f, int mode)
{
    switch (mode) {
    case 0: return v == f;
    case 1: return v != f;
    case 2: return v > f;
    case 3: return v < f;
    case 4: return v >= f;
    case 5: return v <= f;
    default: return true;
    }
}

// Markup masked only where there is some (most cells have none).
QString Masked(const QString& text)
{
    return text.contains(QLatin1Char('<')) ? StripGridTags(text, false) : text;
}

} // namespace

// A column's cell texts for a pass over many rows: straight from the row where no value
// list or template is involved.
QString TVTGrid::PassCellText(const TVTGridDataClass* row, int column, int field, bool plain)
{
    // `plain` must be what PlainColumn says for this column; passes work it out beforehand so that
    // it is not asked again for every row.
    if (!plain)
        return GetCellText(row, column);
    return field == -1 ? QString() : row->GetDisplayText(field);
}

bool TVTGrid::PlainColumn(int column) const
{
    const TVTGridColumn* c = FColumns[column];
    return !(c->UseTemplate() && !c->Template().isEmpty()) && c->ValueFilterKind() != 3;
}

// ---------------------------------------------------------------------------------------
// Quick search

bool TVTGrid::SearchClearPending() const
{
    return FSearchClearTimer && FSearchClearTimer->isActive();
}

void TVTGrid::SetSearchBeginLine(bool value)
{
    if (value == FSearchBeginLine)
        return;
    FSearchBeginLine = value;
    // Stored only once the widget has really been created, so a value set while the form is being
    // built does not overwrite the user's setting. Renaming the key would leave settings already
    // stored under it unread.
    if (testAttribute(Qt::WA_WState_Created) && FConfigStore)
        FConfigStore->WriteInteger(QStringLiteral("config"), GetConfigPrefix() + QStringLiteral("seachmode"),
                                   value ? 1 : 0);
}

// Forgets the match but not the typed text; callers that end the search clear FSearchText
// themselves.
void TVTGrid::ResetSearchMatch()
{
    FSavedSearchText.clear();
    FSearchNode = nullptr;
    FSearchColumn = -1;
}

int TVTGrid::SearchForgetMs()
{
    return gSearchForgetMs.load();
}

void TVTGrid::SetSearchForgetMs(int ms)
{
    gSearchForgetMs.store(ms);
}

int TVTGrid::SearchClearIntervalMs() const
{
    return SearchClearPending() ? FSearchClearTimer->interval() : -1;
}

void TVTGrid::SearchKeyPress(QString key)
{
    // Stopped first, so the search is not forgotten under the user's fingers. It starts again only
    // if this key matches nothing.
    if (FSearchClearTimer)
        FSearchClearTimer->stop();
    FSavedSearchText = FSearchText;
    FSearchText += key;
    // A key that matches nothing is taken back: after "ab", typing x tries "abx", finds no row and
    // leaves "ab". The next key is then added to "ab", until the timer clears it.
    if (FindStep(false) == 0) {
        FSearchText = FSavedSearchText;
        if (!FSearchClearTimer) {
            // Made on the first miss and kept for later ones, so the timeout is connected once. As
            // a child of the grid, it goes with it.
            FSearchClearTimer = new QTimer(this);
            FSearchClearTimer->setSingleShot(true);
            connect(FSearchClearTimer, &QTimer::timeout, this, [this] {
                FSearchText.clear();
                FUnmatchedTyped = false;
                ResetSearchMatch();
                viewport()->update();
            });
        }
        FSearchClearTimer->start(gSearchForgetMs.load());
    }
    // The handler runs after the search, so it sees the new match and focus, and it is called for
    // a key that found nothing too.
    if (OnUTF8KeyPress)
        OnUTF8KeyPress(this, key);
}

void TVTGrid::SearchWordsSplit()
{
    FSearchWords.clear();
    QString word;
    for (QChar c : FSearchText.trimmed()) {
        // A special character ends a word and is dropped. If the hyphen is one of them, "ab-12"
        // gives the words AB and 12.
        if (!c.isNull() && FSpecialChars.contains(QString(c))) {
            if (!word.isEmpty())
                FSearchWords.append(word.toUpper());
            word.clear();
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty())
        FSearchWords.append(word.toUpper());
}

bool TVTGrid::CellMatchesSearch(const QString& cell) const
{
    // A text made up of separators alone leaves no words and matches nothing, rather than every
    // row.
    if (FSearchWords.isEmpty())
        return false;
    const QString text = Masked(cell);
    // The words must come in the typed order without overlapping. For AB and CD in "xabycd", AB is
    // found at 1, the search goes on from 3 and finds CD at 4; "cdab" does not match.
    qsizetype from = 0;
    for (const QString& word : FSearchWords) {
        const qsizetype p = text.indexOf(word, from, Qt::CaseInsensitive);
        if (p < 0)
            return false;
        from = p + word.size();
    }
    return true;
}

// Returns how many matching rows were met up to and including the first shown one. With matches at
// hidden nodes 3 and 7 and shown node 9 it returns 3. Hidden matches alone also give a number
// above zero, though the focus does not move, so zero means that nothing matched at all.
int TVTGrid::FindStep(bool next)
{
    // With no text before this key the search is a new one, and an old match must not influence
    // it.
    if (!next && FSavedSearchText.isEmpty())
        ResetSearchMatch();
    int column = FocusedColumnIndex();
    // With no focused column the second column is searched; a grid that has no second column finds
    // nothing.
    if (column == -1)
        column = 1;
    if (column >= ColumnCount())
        return 0;
    const int count = FModel->NodeCount();
    int start = 0;
    if (next) {
        // The next match is looked for below the current one, without starting again from the top.
        // A typed key searches from node 0 each time, so a longer text can also lead to a row
        // higher up.
        const int node = FModel->NodeOf(FSearchNode);
        if (node < 0 || node + 1 >= count)
            return 0;
        start = node + 1;
    } else if (count == 0) {
        return 0;
    }
    SearchWordsSplit();

    int matches = 0;
    TVTGridDataClass* found = nullptr;
    {
        TBusyCursor busy;
        const int field = FDataLoaded ? FieldIndexOfColumn(column) : -1;
        const bool plain = PlainColumn(column);
        for (int node = start; node < count && FDataLoaded; ++node) {
            const TVTGridDataClass* row = FModel->Row(node);
            const QString cell = PassCellText(row, column, field, plain);
            bool match;
            // In this mode the whole typed text, blanks and special characters included, must
            // begin the cell; the word list plays no part.
            if (FSearchBeginLine)
                match = (cell.contains(QLatin1Char('<')) ? StripGridTags(cell, true) : cell)
                            .startsWith(FSearchText, Qt::CaseInsensitive);
            else
                match = CellMatchesSearch(cell);
            if (!match)
                continue;
            ++matches;
            // A match in a filtered-out row is counted, but the search goes on to one that can be
            // shown.
            if (IsNodeVisible(node)) {
                found = FModel->Row(node);
                break;
            }
        }
    }
    if (found) {
        // The match is known before the focus moves, so the move keeps the search.
        FSearchNode = found;
        FSearchColumn = column;
        const QModelIndex index = FModel->IndexOf(found, column);
        setCurrentIndex(index);
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(index, QAbstractItemView::PositionAtCenter);
        viewport()->update();
    }
    return matches;
}

void TVTGrid::SearchFocusMoved(TVTGridDataClass* row, int column, TVTGridDataClass* previous)
{
    if (FSearchText.isEmpty() && !FSearchNode)
        return;
    // The search lives on while the focus stays in its column and on the match or the row it was
    // on before. FindStep stores the match before moving the focus, so its own move passes this
    // test; a click on another row ends the search.
    if ((FSearchNode && row != FSearchNode && row != previous) || column != FSearchColumn) {
        FSearchText.clear();
        ResetSearchMatch();
    }
}

bool TVTGrid::event(QEvent* event)
{
    // Escape with a quick search typed ends the search: it is no window's «Закрыть» then. A
    // key typed that matched nothing is the user's typing too, until the search forgets it.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override makes Qt deliver Escape as a normal key press instead of a
        // shortcut. keyPressEvent tests the same condition and ends the search there, so the two
        // must be changed together.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier
            && (!FSearchText.isEmpty() || FUnmatchedTyped)) {
            event->accept();
            return true;
        }
    }
    return QTreeView::event(event);
}

void TVTGrid::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier
        && (!FSearchText.isEmpty() || FUnmatchedTyped)) {
        FUnmatchedTyped = false;
        if (FSearchClearTimer)
            FSearchClearTimer->stop();
        FSearchText.clear();
        ResetSearchMatch();
        viewport()->update();
        event->accept();
        return;
    }
    // F2 edits the focused cell in place, as a double click does.
    if (event->key() == Qt::Key_F2 && event->modifiers() == Qt::NoModifier && FInlineEdit) {
        EditCell(FFocusedRow, FocusedColumnIndex());
        event->accept();
        return;
    }
    // While a search has a match, Down goes to the next match instead of the next row. The key is
    // used up even when there is none, so the focus then stays.
    if (event->key() == Qt::Key_Down && !FSearchText.isEmpty() && FSearchNode) {
        FindStep(true);
        event->accept();
        return;
    }
    const QString text = event->text();
    // Printable characters from the blank upwards, except DEL at 7F. Shift is allowed, as it is
    // part of typing; with Ctrl, Alt or Meta the key is a command and goes on to the tree.
    const bool typed = !text.isEmpty() && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7F
                       && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (typed && FDataLoaded) {
        SearchKeyPress(text);
        // SearchKeyPress stops the timer first and restarts it only on a miss, so a running timer
        // tells that this key matched nothing.
        FUnmatchedTyped = SearchClearPending();
        event->accept();
        return;
    }
    // Control characters (Enter, Esc, Backspace) reach the quick search and the owner's key
    // handler too, as every typed character does; the tree still gets its own key after.
    const bool control = !text.isEmpty() && !typed
                         && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (control) {
        FUnmatchedTyped = false;
        // The owner's handler may close the window and delete the grid. The pointer then becomes
        // null, and the tree's key handling is not called on a deleted object.
        QPointer<TVTGrid> alive(this);
        if (FDataLoaded) {
            SearchKeyPress(text);
        } else if (OnUTF8KeyPress) {
            QString key = text;
            OnUTF8KeyPress(this, key);
        }
        if (!alive)
            return;
    }
    QTreeView::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------
// Row filters

bool TVTGrid::IsRowVisible(const TVTGridDataClass* row) const
{
    const int node = FModel->NodeOf(row);
    return node >= 0 && IsNodeVisible(node);
}

int TVTGrid::VisibleRowCount() const
{
    int count = 0;
    for (int node = 0; node < FModel->NodeCount(); ++node)
        if (IsNodeVisible(node))
            ++count;
    return count;
}

// Keeps the row that had the focus if it is still shown, otherwise takes the first shown row. When
// the filter hides every row, the focus is left alone.
void TVTGrid::FocusAfterFilter(TVTGridDataClass* focused)
{
    const int node = FModel->NodeOf(focused);
    if (node >= 0 && IsNodeVisible(node)) {
        // Without a focused column the row is focused in column 0.
        const QModelIndex index = FModel->IndexOf(focused, std::max(0, FocusedColumnIndex()));
        setCurrentIndex(index);
        scrollTo(index);
        return;
    }
    for (int i = 0; i < FModel->NodeCount(); ++i)
        if (IsNodeVisible(i)) {
            FocusRow(FModel->Row(i), false);
            return;
        }
}

// Runs all filters over all rows, not just the one being changed, and returns how many rows stay
// shown. Column -1 leaves the column filters as they are, so just the text for all columns has
// changed.
int TVTGrid::FilterRows(const QString& text, int columnIndex, int mode, bool specialChars)
{
    // The matched row may be about to be hidden.
    ResetSearchMatch();
    const int rows = FModel->NodeCount();
    if (rows == 0)
        return 0;
    if (columnIndex != -1) {
        TVTGridColumn* column = FColumns.at(columnIndex);
        column->SetFilterText(text);
        column->SetFilterMode(mode);
    }
    SetDefaultNodeHeight(CalcTextRowHeight(false));

    // The all-columns words: blanks (or any special character) separate them.
    FGlobalFilterWords.clear();
    {
        QString word;
        for (QChar c : FGlobalFilterText.trimmed()) {
            const bool separator = specialChars ? kSpecialSet.contains(c) : c == QLatin1Char(' ');
            if (separator && !word.isEmpty()) {
                FGlobalFilterWords.append(word.toUpper());
                word.clear();
            } else {
                word.append(c);
            }
        }
        if (!word.isEmpty())
            FGlobalFilterWords.append(word.toUpper());
    }

    // What each column asks of a row, worked out once for the pass.
    struct Check {
        int Column;
        int Field;
        // When set, the value list decides and the members below are not used.
        TVTGridFilterWindow* Window = nullptr;
        bool Number = false;
        double Value = 0;
        bool Plain = true;
    };
    std::vector<Check> checks;
    std::vector<int> globalColumns;
    for (int i = 0; i < ColumnCount(); ++i) {
        TVTGridColumn* column = FColumns[i];
        const int field = FieldIndexOfColumn(i);
        if (field == -1)
            continue;
        const int kind = GetField(field).FieldType;
        if ((column->HasOption(coVisible) || column->Hidden()) && kind == ftString)
            globalColumns.push_back(i);
        auto* window = qobject_cast<TVTGridFilterWindow*>(column->FilterWindow());
        // A typed filter text wins over the column's value list; the list counts while the text is
        // empty.
        if (window && window->Active() && column->FilterText().isEmpty()) {
            window->IsRowSelected(nullptr);
            checks.push_back({i, field, window});
        } else if (!column->FilterText().isEmpty()) {
            Check check{i, field};
            check.Number = kind == ftInteger || kind == ftFloat;
            check.Plain = PlainColumn(i);
            // The filter value is read once here instead of once for each row.
            if (check.Number)
                check.Value = FilterNumber(column->FilterText());
            checks.push_back(check);
        }
    }

    // Remembered now, since hiding rows can move the focus before the pass is over.
    TVTGridDataClass* focused = FFocusedRow;
    int count = 0;
    {
        TBusyCursor busy;
        setUpdatesEnabled(false);
        for (int node = 0; node < rows; ++node) {
            TVTGridDataClass* row = FModel->Row(node);
            bool ok = true;
            if (!FGlobalFilterWords.isEmpty()) {
                QString all;
                for (int i : globalColumns) {
                    // The texts of the text columns are joined with blanks, so the words may come
                    // from different columns: RED and BOX match a row with "red" in one column and
                    // "box" in another.
                    all += Masked(PassCellText(row, i, FColumns[i]->FieldIndex(), PlainColumn(i)));
                    all += QLatin1Char(' ');
                }
                // With marks and blanks dropped from the row's text, the word AB12 is found in
                // "AB-12".
                if (specialChars)
                    all = RemoveSpecial(all);
                for (const QString& word : FGlobalFilterWords)
                    if (!all.contains(word, Qt::CaseInsensitive)) {
                        ok = false;
                        break;
                    }
            }
            // Every check must hold; the first that fails ends the row, which saves fetching the
            // remaining cell texts.
            for (size_t k = 0; ok && k < checks.size(); ++k) {
                const Check& check = checks[k];
                if (check.Window) {
                    ok = check.Window->IsRowSelected(row);
                    continue;
                }
                TVTGridColumn* column = FColumns[check.Column];
                const QString cell = Masked(PassCellText(row, check.Column, check.Field, check.Plain));
                if (check.Number) {
                    const double v = FilterNumber(cell);
                    // Both sides must be numbers. A cell that does not read as one is hidden under
                    // every mode, also under mode 1, "not equal"; a filter value that does not
                    // read as one hides all rows.
                    ok = check.Value != kNoNumber && v != kNoNumber && CompareByMode(v, check.Value, column->FilterMode());
                } else {
                    const QString t = column->SpecCharIgnore() ? RemoveSpecial(cell) : cell;
                    const QStringList& words = column->FilterWords();
                    // Unlike in the quick search, the words may stand in any order. A filter text
                    // that gives no words hides every row.
                    ok = !words.isEmpty();
                    for (const QString& word : words)
                        if (!t.contains(word, Qt::CaseInsensitive)) {
                            ok = false;
                            break;
                        }
                }
            }
            if (ok)
                ++count;
            // The tree is told only about rows whose state changes, because setRowHidden is costly
            // over many rows.
            if (IsNodeVisible(node) != ok)
                setRowHidden(node, QModelIndex(), !ok);
        }
        setUpdatesEnabled(true);
    }
    FocusAfterFilter(focused);
    return count;
}

int TVTGrid::ApplyColumnFilter(int columnIndex, const QString& text, int mode)
{
    // No column and no text means that all filters are dropped; the 0 returned then is not a count
    // of shown rows.
    if (columnIndex == -1 && text.isEmpty()) {
        ClearFilters();
        return 0;
    }
    return FilterRows(text, columnIndex, mode, false);
}

int TVTGrid::ApplySearchText(const QString& text, bool specialChars)
{
    // The text is kept in the grid, so a column filter applied later still combines with it.
    FGlobalFilterText = text;
    return FilterRows(QString(), -1, 0, specialChars);
}

void TVTGrid::ClearFilters()
{
    FGlobalFilterText.clear();
    if (FModel->NodeCount() == 0)
        return;
    for (TVTGridColumn* column : FColumns) {
        column->SetFilterText(QString());
        // An active value list would otherwise filter again on the next pass, as FilterRows asks
        // each column's window.
        column->FreeFilterWindow();
    }
    TVTGridDataClass* focused = FFocusedRow;
    {
        TBusyCursor busy;
        setUpdatesEnabled(false);
        // Rows already shown are skipped, for the same cost reason as in FilterRows.
        for (int node = 0; node < FModel->NodeCount(); ++node)
            if (!IsNodeVisible(node))
                setRowHidden(node, QModelIndex(), false);
        setUpdatesEnabled(true);
    }
    // With every row shown again, the row focused before keeps the focus and is scrolled into
    // view.
    FocusAfterFilter(focused);
}
