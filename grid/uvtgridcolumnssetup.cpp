/*
 * Shows the columns of a grid in a table, one row per column in the same order, and writes edits
 * straight back to the grid. Width edits come through the table's cellChanged signal, while
 * visibility goes through one combo box that SelectCell moves over the chosen cell. SetGrid has to
 * run before the dialog is shown, since the handlers do nothing without a grid. Both the table and
 * the combo box also signal when code fills them, so FFilling is raised around such writes to keep
 * them from reaching the grid.
 */
#include "grid/uvtgridcolumnssetup.h"

#include "controls/alignlayout.h"
#include "grid/uvtgrid.h"
#include "grid/vtgridcolumn.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>

namespace {
const QString syes = QStringLiteral("Да");
const QString sno = QStringLiteral("Нет");

// The width cell takes at most four digits.
class WidthDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // The cells hold strings, so the default editor is a line edit. The validator belongs to
        // it and goes with it. "120" and an empty text pass, a fifth digit is refused.
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,4}")), line));
        return editor;
    }
};
} // namespace

TfVTGridColumnsSetup::TfVTGridColumnsSetup() : TfBaseModalForm(nullptr)
{
    setWindowTitle(QStringLiteral("Параметры колонок"));
    resize(397, 232);
    sgGrid = new QTableWidget(this);
    sgGrid->setObjectName(QStringLiteral("sgGrid"));
    sgGrid->setFrameShape(QFrame::NoFrame);
    sgGrid->setColumnCount(3);
    sgGrid->setHorizontalHeaderLabels({QStringLiteral("Колонка"), QStringLiteral("Ширина"), QStringLiteral("Видимость")});
    sgGrid->setColumnWidth(0, 220);
    sgGrid->setColumnWidth(1, 80);
    sgGrid->setColumnWidth(2, 80);
    sgGrid->verticalHeader()->hide();
    sgGrid->verticalHeader()->setDefaultSectionSize(22);
    sgGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgGrid->setItemDelegateForColumn(1, new WidthDelegate(sgGrid));
    kv::AlignChild(sgGrid, kv::TAlign::alClient);

    // A child of the viewport, so that the rectangle from visualRect can be used as its geometry
    // without conversion.
    FVisibleEditor = new QComboBox(sgGrid->viewport());
    FVisibleEditor->setEditable(true);
    FVisibleEditor->addItems({syes, sno});
    FVisibleEditor->setMaxVisibleItems(2);
    FVisibleEditor->setFixedWidth(70);
    FVisibleEditor->hide();
    // Connected after addItems, because the first item added becomes current and would signal a
    // change for a row nobody chose.
    connect(FVisibleEditor, &QComboBox::currentTextChanged, this, &TfVTGridColumnsSetup::VisibilityChanged);
    connect(sgGrid, &QTableWidget::currentCellChanged, this, [this](int row, int column) { SelectCell(row, column); });
    connect(sgGrid, &QTableWidget::cellChanged, this, &TfVTGridColumnsSetup::WidthChanged);
    // The editor is placed once, in SelectCell, and would otherwise stay behind while its row
    // scrolls away.
    connect(sgGrid->verticalScrollBar(), &QScrollBar::valueChanged, FVisibleEditor, &QWidget::hide);
}

void TfVTGridColumnsSetup::SetGrid(TVTGrid* grid)
{
    FGrid = grid;
    FFilling = true;
    sgGrid->setRowCount(grid->ColumnCount());
    for (int i = 0; i < grid->ColumnCount(); ++i) {
        TVTGridColumn* column = grid->Columns()[i];
        auto* caption = new QTableWidgetItem(column->Text());
        caption->setFlags(caption->flags() & ~Qt::ItemIsEditable);
        sgGrid->setItem(i, 0, caption);
        sgGrid->setItem(i, 1, new QTableWidgetItem(QString::number(column->Width())));
        auto* visible = new QTableWidgetItem(column->HasOption(coVisible) ? syes : sno);
        visible->setFlags(visible->flags() & ~Qt::ItemIsEditable);
        sgGrid->setItem(i, 2, visible);
    }
    FFilling = false;
}

void TfVTGridColumnsSetup::SelectCell(int row, int column)
{
    if (column != 2 || row < 0) {
        FVisibleEditor->hide();
        return;
    }
    const QRect rect = sgGrid->visualRect(sgGrid->model()->index(row, column));
    FFilling = true;
    // The row travels as a property, since the text signal carries only the text;
    // VisibilityChanged reads it back.
    FVisibleEditor->setProperty("row", row);
    FVisibleEditor->setCurrentText(sgGrid->item(row, column)->text());
    FFilling = false;
    FVisibleEditor->setGeometry(rect.left(), rect.top(), 70, rect.height());
    FVisibleEditor->show();
    FVisibleEditor->setFocus();
}

void TfVTGridColumnsSetup::WidthChanged(int row, int column)
{
    if (FFilling || column != 1 || !FGrid || row >= FGrid->ColumnCount())
        return;
    bool ok = false;
    // A text that is no number, the empty one included, gives width 0: "85" sets 85, "" sets 0.
    const int width = sgGrid->item(row, 1)->text().trimmed().toInt(&ok);
    FGrid->Columns()[row]->SetWidth(ok ? width : 0);
}

void TfVTGridColumnsSetup::VisibilityChanged(const QString& text)
{
    const int row = FVisibleEditor->property("row").toInt();
    if (FFilling || !FGrid || row < 0 || row >= FGrid->ColumnCount())
        return;
    TVTGridColumn* column = FGrid->Columns()[row];
    const bool visible = text == syes;
    // Only the coVisible bit changes; the column's other options are carried over.
    column->SetOptions(visible ? column->Options() | coVisible : column->Options() & ~coVisible);
    FFilling = true;
    sgGrid->item(row, 2)->setText(text);
    FFilling = false;
    // Without a store the change still holds on the grid, it is just not written.
    if (FGrid->ConfigStore())
        FGrid->WriteColumnKey(column, QStringLiteral("visible"), visible ? QStringLiteral("1") : QStringLiteral("0"),
                              true);
}

void ShowVTGridColumnsSetup(TVTGrid* grid)
{
    TfVTGridColumnsSetup dialog;
    dialog.SetGrid(grid);
    dialog.ShowDialog();
}
