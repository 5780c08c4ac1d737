/*
 * Lets the user rearrange a grid's sort order in a separate list and applies it in one go.
 * TNativeQuerySortList copies the source grid's columns when opened, and the list grid reads them
 * like the rows of a database query. SetGrid wires the two and must run before the dialog is
 * shown; SetLevel then changes rows of the list grid alone. OK carries levels and directions back
 * by field index and sorts the source grid, while Cancel leaves it as it was. A level above 0 is a
 * place in the sort order, and a level below 1 means unsorted.
 */
#include "grid/usortvtgrid.h"

#include "controls/alignlayout.h"
#include "controls/htmldrawing.h"
#include "controls/ukvborderpanel.h"
#include "grid/uvtgrid.h"
#include "grid/vtgridcolumn.h"
#include "grid/vtgriddataclass.h"

#include <QAction>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>

namespace {
// These positions are the query's field indexes: GetFieldName, GetFieldKind and the value getters
// all switch on them, and GetFieldCount must stay equal to their number.
enum { fldID = 0, fldTitle = 1, fldDirection = 2, fldIndex = 3 };

// Picture 0 shows ascending, picture 1 descending.
QImage DirectionPicture(bool descending)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x40, 0x40, 0x40));
    p.setPen(Qt::NoPen);
    const QPolygon up({QPoint(8, 3), QPoint(13, 12), QPoint(3, 12)});
    const QPolygon down({QPoint(3, 4), QPoint(13, 4), QPoint(8, 13)});
    p.drawPolygon(descending ? down : up);
    return image;
}
} // namespace

TNativeQuerySortList::~TNativeQuerySortList() = default;

QString TNativeQuerySortList::GetFieldName(int index)
{
    switch (index) {
    case fldID: return QStringLiteral("_id");
    case fldTitle: return QStringLiteral("title");
    case fldDirection: return QStringLiteral("sortdirection");
    case fldIndex: return QStringLiteral("sortindex");
    default: return {};
    }
}

kv::TFieldKind TNativeQuerySortList::GetFieldKind(int index)
{
    return index == fldID || index == fldDirection || index == fldIndex ? kv::fkInteger : kv::fkText;
}

QString TNativeQuerySortList::GetFieldString(int index)
{
    // Past the last item, or for a field that is not text, the result is an empty string, so
    // FItems is not indexed out of range.
    return index == fldTitle && !GetEof() ? FItems[FPosition]->Title : QString();
}

int TNativeQuerySortList::GetFieldInteger(int index)
{
    if (GetEof())
        return 0;
    const TGridSortData& item = *FItems[FPosition];
    switch (index) {
    case fldID: return item.FieldIndex;
    case fldDirection: return item.SortDirection;
    case fldIndex: return item.SortIndex;
    default: return 0;
    }
}

void TNativeQuerySortList::Close()
{
    // Items and cursor are reset together; a cursor left behind would make a reopened list start
    // in the middle or at its end.
    FItems.clear();
    FPosition = 0;
}

void TNativeQuerySortList::Open()
{
    // Without a source grid the query opens as an empty list.
    if (!FGrid)
        return;
    for (TVTGridColumn* column : FGrid->Columns()) {
        // A column with no field behind it cannot be found again by OK, which matches on the field
        // index, so it is not offered.
        if (column->FieldIndex() == -1)
            continue;
        auto item = std::make_unique<TGridSortData>();
        item->FieldIndex = column->FieldIndex();
        item->Title = column->Text();
        item->SortDirection = column->SortDirection();
        item->SortIndex = column->SortOrder();
        // Rows are appended, so Close has to run before a second Open; otherwise the columns would
        // be listed twice.
        FItems.push_back(std::move(item));
    }
}

TfFormSortVTGrid::TfFormSortVTGrid() : TfBaseModalForm(nullptr)
{
    setWindowTitle(QStringLiteral("Сортировка"));
    resize(276, 201);
    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("PBOTTOM"));
    bottom->setFixedHeight(35);
    kv::AlignChild(bottom, kv::TAlign::alBottom);
    kv::AlignLayoutOf(bottom)->SetBorderWidth(2);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), bottom);
    cancel->setObjectName(QStringLiteral("ButtonCancel"));
    auto* ok = new QPushButton(QStringLiteral("ОК"), bottom);
    ok->setObjectName(QStringLiteral("ButtonOK"));
    for (QPushButton* b : {cancel, ok}) {
        b->setFixedSize(75, 25);
        kv::AlignChild(b, kv::TAlign::alRight, {0, 3, 3, 3});
    }
    connect(ok, &QPushButton::clicked, this, &TfFormSortVTGrid::OK);
    connect(cancel, &QPushButton::clicked, this, &TfFormSortVTGrid::Cancel);
    auto* escape = new QAction(this);
    escape->setShortcut(Qt::Key_Escape);
    addAction(escape);
    connect(escape, &QAction::triggered, this, &TfFormSortVTGrid::Cancel);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("PCLIENT"));
    client->setAutoFillBackground(true);
    client->setBackgroundRole(QPalette::Base);
    kv::AlignChild(client, kv::TAlign::alClient, kv::TBorderSpacing::All(3));
    PSORTLIST = new kv::TKVBorderPanel(client);
    PSORTLIST->setObjectName(QStringLiteral("PSORTLIST"));
    kv::AlignChild(PSORTLIST, kv::TAlign::alClient);
}

TfFormSortVTGrid::~TfFormSortVTGrid() = default;

void TfFormSortVTGrid::SetGrid(TVTGrid* grid)
{
    FGrid = grid;
    FListGrid = new TVTGrid(PSORTLIST);
    FListGrid->setObjectName(QStringLiteral("sortgridlist"));
    FListGrid->SetDelayOpen(false);
    // The handler creates a raw query and passes it out through the reference; the source grid is
    // captured so that the query reads its columns, not those of the list.
    FListGrid->OnCreateNativeQuery.Connect(this, [grid](kv::TNativeQuery*& query) {
        auto* list = new TNativeQuerySortList();
        list->SetGrid(grid);
        query = list;
    });
    FListGrid->OnDblClick.Connect(this, [this](TVTGrid*) { SetLevel(); });
    auto* images = new kv::TImageList(QSize(16, 16), FListGrid);
    // The order matters: the direction template below uses the row's sortdirection as the picture
    // index, so ascending (0) must be added first and descending (1) second.
    images->Add(DirectionPicture(false));
    images->Add(DirectionPicture(true));
    FListGrid->SetTemplateImages(images);

    TVTGridColumn* level = FListGrid->AddColumn(QString(), QStringLiteral("sortindex"), Qt::AlignCenter, 22, false);
    level->SetOptions(level->Options() & ~coDraggable);
    // Level 0 draws a blank and level 2 draws a bold 2. A level of -1, which SetLevel stores when
    // it removes a column from the order, meets neither condition and draws nothing.
    level->SetTemplate(QStringLiteral("[If Equal][@sortindex][Store:0][Begin] [End][If Greater][@sortindex][Store:0]"
                                      "[Begin]<p><font color=\"clred\"><b>[@sortindex]</b></font></p>[End]"));
    level->SetUseTemplate(true);
    FListGrid->AddColumn(QString(), QStringLiteral("title"), Qt::AlignLeft, 250, false);
    TVTGridColumn* direction =
        FListGrid->AddColumn(QString(), QStringLiteral("sortdirection"), Qt::AlignCenter, 27, false);
    direction->SetTemplate(QStringLiteral("[If Equal][@sortindex][Store:0][Begin] [End][If Greater][@sortindex]"
                                          "[Store:0][Begin]<img src=\"idx:[@sortdirection]\">[End]"));
    direction->SetUseTemplate(true);
    FListGrid->header()->hide();
    // Section 1 is the title; it takes the width left over by the two narrow columns beside it.
    FListGrid->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    FListGrid->SetInlineEdit(false);
    FListGrid->SetMultilines(false);
    kv::AlignChild(FListGrid, kv::TAlign::alClient);
    // Loading comes last because it relies on the query handler, the columns and their templates
    // set up above.
    FListGrid->LoadData(-1);
}

void TfFormSortVTGrid::SetLevel()
{
    if (!FListGrid || !FListGrid->DataLoaded() || !FListGrid->FocusedRow())
        return;
    TVTGridDataClass* row = FListGrid->FocusedRow();
    const int fIndex = FListGrid->FieldIndexByName(QStringLiteral("sortindex"));
    const int fDirection = FListGrid->FieldIndexByName(QStringLiteral("sortdirection"));
    const int level = row->GetAsInteger(fIndex);
    // Column 2 is the direction picture, the third column added in SetGrid. Its direction flips
    // just for a row that has a level, since an unsorted row shows no picture.
    if (FListGrid->FocusedColumnIndex() == 2) {
        if (level >= 1)
            row->SetAsInteger(fDirection, row->GetAsInteger(fDirection) == 0 ? 1 : 0);
    } else if (level < 1) {
        // The new level goes behind the existing ones: with levels 1 and 2 taken, the row gets 3.
        // This relies on the levels having no gaps, which the removal branch below preserves.
        int sorted = 0;
        for (int i = 0; i < FListGrid->RowCount(); ++i)
            if (FListGrid->RowAt(i)->GetAsInteger(fIndex) > 0)
                ++sorted;
        row->SetAsInteger(fIndex, sorted + 1);
        row->SetAsInteger(fDirection, 0);
    } else {
        // Removing a level closes the gap it leaves. With levels 1, 2 and 3, taking away 2 turns 3
        // into 2 and leaves 1 alone. The row itself is skipped because its level is equal, not
        // greater.
        for (int i = 0; i < FListGrid->RowCount(); ++i) {
            TVTGridDataClass* other = FListGrid->RowAt(i);
            if (other->GetAsInteger(fIndex) > level)
                other->SetAsInteger(fIndex, other->GetAsInteger(fIndex) - 1);
        }
        row->SetAsInteger(fIndex, -1);
    }
    FListGrid->viewport()->update();
}

void TfFormSortVTGrid::OK()
{
    // If the list has not finished loading, there is nothing dependable to copy back; the source
    // grid is left alone and the dialog still closes as accepted.
    if (FGrid && FListGrid && FListGrid->DataLoaded()) {
        const int fID = FListGrid->FieldIndexByName(QStringLiteral("_id"));
        const int fIndex = FListGrid->FieldIndexByName(QStringLiteral("sortindex"));
        const int fDirection = FListGrid->FieldIndexByName(QStringLiteral("sortdirection"));
        for (int i = 0; i < FListGrid->RowCount(); ++i) {
            TVTGridDataClass* row = FListGrid->RowAt(i);
            const int field = row->GetAsInteger(fID);
            for (TVTGridColumn* column : FGrid->Columns())
                if (column->FieldIndex() == field) {
                    // Unsorted rows are written too, so that a column taken out of the order loses
                    // the level it had in the source grid.
                    column->SetSortOrder(row->GetAsInteger(fIndex));
                    column->SetSortDirection(row->GetAsInteger(fDirection));
                    break;
                }
        }
        // Sorting waits until every row has been copied, since a sort in between would work with a
        // mix of old and new levels.
        FGrid->SortRows();
    }
    SetAccepted(true);
    accept();
}

void TfFormSortVTGrid::Cancel()
{
    reject();
}

void ShowVTGridSortDialog(TVTGrid* grid)
{
    // The dialog's result is not needed here, because OK has already written the new order to the
    // grid before the dialog closes.
    TfFormSortVTGrid dialog;
    dialog.SetGrid(grid);
    dialog.ShowDialog();
}
