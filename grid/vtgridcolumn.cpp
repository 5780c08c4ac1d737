/*
 * Holds the state of one grid column and keeps its settings consistent as they change. Setters for
 * what the header shows ignore an equal value, adjust the dependent limits or options and tell the
 * grid through Changed(), while the sort and special-character setters write a column key through
 * the grid instead. Filter text is split into upper-case words when it is set, so readers of the
 * words need no parsing. The filter window and the two aligned controls sit in guarded pointers
 * and are deleted with the column.
 */
#include "grid/vtgridcolumn.h"

#include "app/shownnumbers.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"
#include "grid/vtgridfilterwindow.h"

TVTGridColumn::TVTGridColumn(TVTGrid* grid) : FGrid(grid) {}

// A guarded pointer reads null once Qt has destroyed the control with its parent widget, so each
// delete meets a live widget or null.
TVTGridColumn::~TVTGridColumn()
{
    FreeFilterWindow();
    delete FFooterControl.data();
    delete FHeaderControl.data();
}

void TVTGridColumn::Changed()
{
    // FIndex starts at -1, and until the grid sets it, properties change without a notice.
    if (FGrid && FIndex >= 0)
        FGrid->ColumnChanged(this);
}

void TVTGridColumn::SetText(const QString& text)
{
    if (text == FText)
        return;
    FText = text;
    Changed();
}

void TVTGridColumn::SetWidth(int width)
{
    // With the default limits 10 and 10000, a request for 5 becomes 10. The comparison comes after
    // the clamp, so a request that ends at the present width sends no notice.
    width = std::max(std::min(width, FMaxWidth), FMinWidth);
    if (width == FWidth)
        return;
    FWidth = width;
    Changed();
}

void TVTGridColumn::SetMinWidth(int width)
{
    if (width == FMinWidth)
        return;
    FMinWidth = std::max(0, width);
    // Keeps minimum <= width <= maximum by pushing the other two up: from 10/50/10000, a minimum
    // of 80 gives 80/80/10000. The fields are written directly, so one notice covers all of them.
    if (FMaxWidth < FMinWidth)
        FMaxWidth = FMinWidth;
    if (FWidth < FMinWidth)
        FWidth = FMinWidth;
    Changed();
}

void TVTGridColumn::SetMaxWidth(int width)
{
    if (width == FMaxWidth)
        return;
    FMaxWidth = std::max(0, width);
    // The mirror case pulls the others down: from 10/50/10000, a maximum of 5 gives 5/5/5.
    if (FMinWidth > FMaxWidth)
        FMinWidth = FMaxWidth;
    if (FWidth > FMaxWidth)
        FWidth = FMaxWidth;
    Changed();
}

void TVTGridColumn::SetAlignment(Qt::Alignment alignment)
{
    if (alignment == FAlignment)
        return;
    FAlignment = alignment;
    Changed();
}

void TVTGridColumn::SetOptions(unsigned options)
{
    if (options == FOptions)
        return;
    FOptions = options;
    Changed();
}

void TVTGridColumn::SetColor(const QColor& color)
{
    if (color == FColor)
        return;
    FColor = color;
    Changed();
}

void TVTGridColumn::SetHidden(bool value)
{
    if (value == FHidden)
        return;
    FHidden = value;
    if (value) {
        // Both limits go to zero along with the width, because SetWidth then clamps any later
        // request to 0.
        FMinWidth = 0;
        FWidth = 0;
        FMaxWidth = 0;
        FOptions &= ~(coVisible | coEnabled);
        Changed();
    }
}

void TVTGridColumn::SetReadOnly(bool value)
{
    if (value == FReadOnly)
        return;
    FReadOnly = value;
    if (value)
        FOptions &= ~coEditable;
    else
        FOptions |= coEditable;
    Changed();
}

void TVTGridColumn::SetSpecCharIgnore(bool value)
{
    if (value == FSpecCharIgnore)
        return;
    FSpecCharIgnore = value;
    if (FGrid)
        FGrid->WriteColumnKey(this, QStringLiteral("sp_ch_ignore"), value ? QStringLiteral("1") : QStringLiteral("0"),
                              false);
}

void TVTGridColumn::SetSortOrder(int value)
{
    if (value == FSortOrder)
        return;
    FSortOrder = value;
    // Sort values set before the data is loaded stay in the column and are not written as keys.
    if (FGrid && FGrid->DataLoaded())
        FGrid->WriteColumnKey(this, QStringLiteral("sortorder"), QString::number(value), true);
}

void TVTGridColumn::SetSortDirection(int value)
{
    if (value == FSortDirection)
        return;
    FSortDirection = value;
    if (FGrid && FGrid->DataLoaded())
        FGrid->WriteColumnKey(this, QStringLiteral("sortdirection"), QString::number(value), true);
}

void TVTGridColumn::SetFilterText(const QString& text)
{
    FFilterText = text;
    FFilterWords.clear();
    if (text.isEmpty())
        return;
    // A blank or "*" ends a word; met at the start of a word it belongs to the word.
    const QString trimmed = text.trimmed();
    // "ab *cd" gives "AB" and "*CD": the blank ends the first word, and the star, met while the
    // word is empty, starts the second. A text of blanks alone gives no words, though FilterText()
    // still returns it.
    QString word;
    for (QChar c : trimmed) {
        if ((c == QLatin1Char(' ') || c == QLatin1Char('*')) && !word.isEmpty()) {
            FFilterWords.append(word.toUpper());
            word.clear();
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty())
        FFilterWords.append(word.toUpper());
}

void TVTGridColumn::SetFilterWindow(QWidget* window)
{
    FFilterWindow = window;
}

void TVTGridColumn::FreeFilterWindow()
{
    if (QWidget* window = FFilterWindow.data()) {
        // Cleared first, so FilterWindow() already answers null while the window empties its
        // values and is destroyed.
        FFilterWindow = nullptr;
        if (auto* filter = qobject_cast<TVTGridFilterWindow*>(window))
            filter->ClearValues();
        delete window;
    }
}

QWidget* TVTGridColumn::GetHeaderControl()
{
    if (FGrid && FGrid->OnHeaderControlCreate) {
        // The handler receives the present control by reference and may leave it or put another in
        // its place. What it leaves is stored, and a replaced control is not deleted here.
        QWidget* control = FHeaderControl.data();
        FGrid->OnHeaderControlCreate(FGrid, this, control);
        FHeaderControl = control;
    }
    return FHeaderControl.data();
}

QWidget* TVTGridColumn::GetFooterControl()
{
    if (FGrid && FGrid->OnFooterControlCreate) {
        QWidget* control = FFooterControl.data();
        FGrid->OnFooterControlCreate(FGrid, this, control);
        FFooterControl = control;
    }
    return FFooterControl.data();
}

QString TVTGridColumn::NumberText(double value) const
{
    switch (FNumberForm) {
    case TVTNumberForm::Quantity:
        return kv::ShownQuantityText(value);
    case TVTNumberForm::Money:
        return kv::ShownMoneyText(value);
    case TVTNumberForm::Default:
        break;
    }
    return kvgrid::FormatFloat(FGrid ? FGrid->FloatFormat() : QStringLiteral("0.00"), value);
}

// With the lines "1=A" and "2=B", "1;2" gives "A; B". The first matching line wins, an unknown key
// leaves an empty caption in its place, and keys are compared untrimmed, so " 2" does not match
// "2".
QString TVTGridColumn::MapValues(const QString& text) const
{
    QStringList captions;
    for (const QString& key : text.split(QLatin1Char(';'))) {
        QString caption;
        for (const QString& line : ValueList) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq >= 0 && QStringView(line).left(eq) == key) {
                caption = line.mid(eq + 1);
                break;
            }
        }
        captions.append(caption);
    }
    return captions.join(QStringLiteral("; "));
}

// Accepts the -1 that FindGridColumnIndex returns for a missing name, so the two calls can be
// chained; the caller then checks for null.
TVTGridColumn* GetGridColumn(const TVTGrid* grid, int index)
{
    if (index == -1)
        return nullptr;
    return grid->Columns().at(index);
}

int FindGridColumnIndex(const TVTGrid* grid, const QString& name)
{
    const auto& columns = grid->Columns();
    for (int i = 0; i < static_cast<int>(columns.size()); ++i)
        if (columns[i]->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}
