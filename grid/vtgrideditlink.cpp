#include "grid/vtgrideditlink.h"

#include "grid/vtgridcolumn.h"
#include "grid/vtgriddataclass.h"
#include "grid/vtgridmodel.h"

#include "app/routines.h"
#include "app/shownnumbers.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <climits>

namespace {

// The select button's picture: three dots.
QImage SelectGlyph()
{
    QImage image(12, 12, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int i = 0; i < 3; ++i)
        painter.drawRect(1 + i * 4, 8, 2, 2);
    return image;
}

// An integer editor left empty leaves the cell empty.
bool EmptyIntegerEditor(const QWidget* editor)
{
    const auto* spin = qobject_cast<const QSpinBox*>(editor);
    return spin && spin->findChild<QLineEdit*>()->text().trimmed().isEmpty();
}

} // namespace

TVTEditButtonEx::TVTEditButtonEx(TVTGridEditLink* link, QWidget* parent) : kv::TEditButtonEx(parent), Link(link) {}

TVTSpinEdit::TVTSpinEdit(TVTGridEditLink* link, QWidget* parent) : kv::TKVSpinEdit(parent), Link(link) {}

void TVTSpinEdit::paintEvent(QPaintEvent* event)
{
    if (lineEdit()->text().trimmed().isEmpty())
        QSpinBox::paintEvent(event);
    else
        kv::TKVSpinEdit::paintEvent(event);
}
TVTFloatSpinEdit::TVTFloatSpinEdit(TVTGridEditLink* link, QWidget* parent) : kv::TKVFloatSpinEdit(parent), Link(link)
{
}

TVTGridEditLink::TVTGridEditLink(TVTGrid* grid) : FTree(grid) {}

TVTGridEditLink::~TVTGridEditLink()
{
    delete FEdit.data();
}

void TVTGridEditLink::Watch(QWidget* widget)
{
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(this);
}

bool TVTGridEditLink::PrepareEdit(TVTGrid* tree, TVTGridDataClass* row, int column)
{
    KeepOnExit = false;
    FStopping = false;
    FTree = tree;
    FRow = row;
    FColumn = column;
    delete FEdit.data();
    FEdit = nullptr;

    FEditType = etText;
    const int field = tree->FieldIndexOfColumn(column);
    if (field != -1) {
        const int kind = tree->GetField(field).FieldType;
        if (kind == ftInteger)
            FEditType = etInteger;
        else if (kind == ftFloat)
            FEditType = etFloat;
    }
    if (OnBeforeCreateEdit)
        OnBeforeCreateEdit(tree, column, FEditType);

    QWidget* parent = tree->viewport();
    QWidget* editor = nullptr;
    switch (FEditType) {
    case etInteger: {
        auto* spin = new TVTSpinEdit(this, parent);
        spin->setRange(-2147483647, 2147483647);
        editor = spin;
        break;
    }
    case etFloat: {
        auto* spin = new TVTFloatSpinEdit(this, parent);
        spin->setDecimals(tree->FloatDecimals());
        spin->setRange(-922337203685477.0, 922337203685477.0);
        editor = spin;
        break;
    }
    case etSelect: {
        auto* edit = new TVTEditButtonEx(this, parent);
        edit->SetGlyph(SelectGlyph());
        edit->Button()->show();
        editor = edit;
        break;
    }
    default: {
        auto* edit = new TVTEditButtonEx(this, parent);
        edit->Button()->hide();
        editor = edit;
        break;
    }
    }
    if (auto* edit = qobject_cast<TVTEditButtonEx*>(editor); edit && field != -1)
        edit->SetMaxLength(tree->GetField(field).Length, tree->Columns()[size_t(column)]->Text());
    editor->hide();
    FEdit = editor;
    Watch(editor);
    if (OnAfterCreateEdit)
        OnAfterCreateEdit(this);
    return true;
}

bool TVTGridEditLink::BeginEdit()
{
    if (FStopping || !FEdit)
        return false;
    const QString text = FTree->GetCellText(FRow, FColumn);
    bool emptyInteger = false;
    // A cell that shows no number (a value its owner kept as it was typed) opens with that text
    // rather than with a wrong value; an empty integer cell opens empty, to be given its first value.
    bool asTyped = false;
    if (auto* spin = qobject_cast<QSpinBox*>(FEdit.data())) {
        bool ok = false;
        const int value = text.trimmed().toInt(&ok);
        asTyped = !ok && !text.trimmed().isEmpty();
        spin->setValue(ok ? value : 0);
        emptyInteger = !ok && !asTyped;
    } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(FEdit.data())) {
        // The cell shows the desktop's form, grouping included: read back that very number.
        double value = 0;
        asTyped = !kv::TryReadShownNumber(text, value) && !text.trimmed().isEmpty();
        spin->setValue(value);
    } else if (auto* edit = qobject_cast<kv::TEditButtonEx*>(FEdit.data())) {
        edit->SetText(text);
    }
    FEdit->resize(FEdit->width(), FTree->DefaultNodeHeight() - 1);
    FEdit->show();
    FEdit->raise();
    // Emptied once shown: a spin box writes its value's text when it is shown, and an empty
    // cell left empty must not come back as 0.
    if (emptyInteger)
        FEdit->findChild<QLineEdit*>()->clear();
    if (asTyped)
        FEdit->findChild<QLineEdit*>()->setText(text);
    // What is typed replaces the value shown, as in a cell that was not opened.
    if (auto* edit = qobject_cast<kv::TEditButtonEx*>(FEdit.data())) {
        edit->Edit()->setFocus();
        edit->Edit()->selectAll();
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(FEdit.data())) {
        spin->setFocus();
        spin->selectAll();
    }
    return true;
}

QString TVTGridEditLink::EditorText() const
{
    if (EmptyIntegerEditor(FEdit.data()))
        return {};
    if (auto* spin = qobject_cast<QSpinBox*>(FEdit.data()))
        return QString::number(spin->value());
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(FEdit.data()))
        return kv::ShownNumberText(spin->value());
    if (auto* edit = qobject_cast<kv::TEditButtonEx*>(FEdit.data()))
        return edit->Text();
    return {};
}

QString TVTGridEditLink::TypedEditorText() const
{
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(FEdit.data()))
        return spin->findChild<QLineEdit*>()->text();
    return EditorText();
}

void TVTGridEditLink::SetTypedText(const QString& typed)
{
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(FEdit.data())) {
        QLineEdit* line = spin->findChild<QLineEdit*>();
        line->setText(typed);
        line->selectAll();
    } else if (auto* edit = qobject_cast<kv::TEditButtonEx*>(FEdit.data())) {
        edit->SetText(typed);
        edit->Edit()->selectAll();
    }
}

QString TVTGridEditLink::TypedTextError() const
{
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(FEdit.data()))
        return EmptyIntegerEditor(FEdit.data()) ? QString() : kv::TypedNumberError(spin);
    const QString text = EditorText().trimmed();
    if (text.isEmpty() || !FTree->IsDateCell(FColumn))
        return {};
    try {
        if (FTree->Columns()[size_t(FColumn)]->DateText())
            kv::StrToDateDotted(text);
        else
            kvgrid::ParseDateTimeText(text);
    } catch (...) {
        return QStringLiteral("«%1» не является датой (дд.мм.гггг)").arg(text);
    }
    return {};
}

bool TVTGridEditLink::EndEdit()
{
    if (FStopping)
        return false;
    FStopping = true;
    if (!FEdit)
        return true;
    // A typed text the cell cannot take (no number, a number out of its range, no date in a date
    // cell) is not stored: the user hears why and finds it again in the cell, open for editing.
    const QString error = TypedTextError();
    const QString typed = error.isEmpty() ? QString() : TypedEditorText();
    if (error.isEmpty()) {
        try {
            FTree->NewText(FRow, FColumn, EditorText());
        } catch (...) {
            // A write that failed leaves no editor over the rows.
            FEdit->hide();
            if (!KeepOnExit)
                FTree->setFocus();
            throw;
        }
    }
    // A text handed over longer than the column holds was cut: the user hears what was kept.
    QString cut;
    if (const auto* edit = qobject_cast<const TVTEditButtonEx*>(FEdit.data()); edit && !edit->CutText().isEmpty())
        cut = kv::CutValueText(edit->Caption(), edit->CutText(), edit->MaxLength());
    FTree->viewport()->update();
    FEdit->hide();
    if (!KeepOnExit)
        FTree->setFocus();
    if (!error.isEmpty()) {
        TVTGridDataClass* row = FRow;
        const int column = FColumn;
        FTree->NoteRefusedEdit();
        if (FTree->OnTypedTextRefused && FTree->OnTypedTextRefused(FTree, row, column, typed, error))
            return true;
        kv::HtmlMsgError(error.toHtmlEscaped());
        ReopenCellLater(FTree, row, column, typed);
    }
    if (!cut.isEmpty())
        kv::HtmlMsgInformation(cut.toHtmlEscaped());
    return true;
}

bool TVTGridEditLink::CancelEdit()
{
    if (FStopping)
        return false;
    FStopping = true;
    if (FEdit) {
        const bool hadFocus = FEdit->isAncestorOf(QApplication::focusWidget());
        FEdit->hide();
        if (hadFocus)
            FTree->setFocus();
    }
    return true;
}

QRect TVTGridEditLink::GetBounds() const
{
    return FEdit ? FEdit->geometry() : QRect();
}

void TVTGridEditLink::SetBounds(const QRect& rect)
{
    if (!FEdit)
        return;
    QRect bounds = rect;
    const QModelIndex cell = FTree->FModel->IndexOf(FRow, FColumn);
    const QRect column = FTree->visualRect(cell);
    if (column.isValid()) {
        bounds.setLeft(column.left());
        bounds.setRight(column.right());
    }
    FEdit->setGeometry(bounds);
}

bool TVTGridEditLink::ProcessMessage(QEvent* event)
{
    return FEdit ? QApplication::sendEvent(FEdit.data(), event) : false;
}

bool TVTGridEditLink::eventFilter(QObject* watched, QEvent* event)
{
    if (!FEdit || FStopping)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Escape belongs to the open editor (it cancels the edit) before any window's Escape
        // shortcut, which would close the window and store the edit on the way.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter stores the value and goes to the next row; a value refused keeps the user on
            // the row and cell where it was typed.
            const QPointer<TVTGrid> tree(FTree);
            const int refused = FTree->RefusedEdits();
            EndEdit();
            if (tree && tree->RefusedEdits() == refused)
                QCoreApplication::postEvent(tree, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            CancelEdit();
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        QWidget* now = QApplication::focusWidget();
        const bool inside = now && (now == FEdit.data() || FEdit->isAncestorOf(now));
        const bool buttonEditor = qobject_cast<kv::TEditButtonEx*>(FEdit.data()) != nullptr;
        if (!inside && now && !(buttonEditor && KeepOnExit))
            EndEdit();
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// The grid's side

QWidget* TVTGrid::GetEditControl() const
{
    return FEditLink && !FEditLink->Stopping() ? FEditLink->Edit() : nullptr;
}

bool TVTGrid::EditCell(TVTGridDataClass* row, int column)
{
    if (!FInlineEdit || !FDataLoaded || !row || column < 0 || column >= ColumnCount() || FModel->NodeOf(row) < 0)
        return false;
    const TVTGridColumn* c = FColumns[column];
    if (!c->HasOption(coEditable) || c->ReadOnly() || c->Hidden())
        return false;
    bool allowed = true;
    if (OnEditing)
        OnEditing(this, row, column, allowed);
    if (!allowed)
        return false;
    if (FEditLink)
        FEditLink->CancelEdit();
    FEditLink = std::make_unique<TVTGridEditLink>(this);
    FEditLink->OnBeforeCreateEdit = [this](TVTGrid* grid, int column, int& editType) {
        OnBeforeCreateEdit(grid, column, editType);
    };
    FEditLink->OnAfterCreateEdit = [this](QObject* sender) { OnAfterCreateEdit(sender); };
    FEditLink->PrepareEdit(this, row, column);
    const QModelIndex cell = FModel->IndexOf(row, column);
    scrollTo(cell);
    FEditLink->SetBounds(visualRect(cell));
    if (!FEditLink->BeginEdit()) {
        FEditLink->CancelEdit();
        return false;
    }
    return true;
}

void ReopenCellLater(TVTGrid* grid, TVTGridDataClass* row, int column, const QString& typed)
{
    QPointer<TVTGrid> target(grid);
    // The view stays where the user typed: opening the cell scrolls only when it is out of view.
    const TVTGrid::TPlace place = grid->Place();
    QTimer::singleShot(0, grid, [target, row, column, typed, place] {
        if (!target || target->NodeIndexOf(row) < 0)
            return;
        target->FocusRow(row, false);
        target->setFocus();
        if (!target->EditCell(row, column, typed))
            return;
        // The editor is a part of the rows' view: it moves with the view.
        const QModelIndex cell = target->model()->index(target->NodeIndexOf(row), column);
        const int horizontal = target->horizontalScrollBar()->value();
        const int vertical = target->verticalScrollBar()->value();
        target->horizontalScrollBar()->setValue(place.Horizontal);
        target->verticalScrollBar()->setValue(place.Vertical);
        if (!target->visualRect(cell).intersects(target->viewport()->rect())) {
            target->horizontalScrollBar()->setValue(horizontal);
            target->verticalScrollBar()->setValue(vertical);
        }
    });
}

bool TVTGrid::EditCell(TVTGridDataClass* row, int column, const QString& typed)
{
    if (!EditCell(row, column))
        return false;
    FEditLink->SetTypedText(typed);
    return true;
}

bool EditNewRowCell(TVTGrid* grid, TVTGridDataClass* row, int column)
{
    if (!row || grid->NodeIndexOf(row) < 0 || column < 0)
        return false;
    grid->FocusRow(row, false);
    grid->setFocus();
    return grid->EditCell(row, column);
}

bool TVTGrid::EditNewRow(TVTGridDataClass* row)
{
    for (int column = 0; column < ColumnCount(); ++column) {
        const TVTGridColumn* c = FColumns[size_t(column)];
        if (c->HasOption(coEditable) && !c->ReadOnly() && !c->Hidden() && FieldIndexOfColumn(column) != -1)
            return EditNewRowCell(this, row, column);
    }
    return false;
}

bool TVTGrid::IsDateCell(int column)
{
    if (column < 0 || column >= ColumnCount())
        return false;
    if (FColumns[size_t(column)]->DateText())
        return true;
    const int field = FieldIndexOfColumn(column);
    return field != -1 && GetField(field).FieldType == ftDateTime;
}

bool TVTGrid::NewText(TVTGridDataClass* row, int column, const QString& text)
{
    if (!row || column < 0 || column >= ColumnCount() || FModel->NodeOf(row) < 0)
        return false;
    // A column bound to no field has nowhere to keep the text: nothing is marked.
    const int field = FieldIndexOfColumn(column);
    if (field == -1)
        return false;
    switch (GetField(field).FieldType) {
    case ftInteger: {
        bool ok = false;
        const int value = text.trimmed().toInt(&ok);
        row->SetAsInteger(field, ok ? value : 0);
        break;
    }
    case ftFloat: {
        // An empty text clears the cell to 0; a text that is no number is not taken.
        double value = 0;
        if (!kv::TryReadShownNumber(text, value) && !text.trimmed().isEmpty())
            return false;
        row->SetAsFloat(field, value);
        break;
    }
    default: {
        const bool was = row->Modified;
        try {
            // A date kept as text is kept in the one form the program shows and sends.
            if (FColumns[column]->DateText() && !text.trimmed().isEmpty())
                row->SetAsString(field, kv::DateToStrDotted(kv::StrToDateDotted(text.trimmed())));
            else
                row->SetAsString(field, text);
        } catch (...) {
            // A date-time text that is no date-time is not taken; the row stays as it was.
            row->Modified = was;
            return false;
        }
        break;
    }
    }
    row->Modified = true;
    FModified = true;
    if (OnAfterModifyData)
        OnAfterModifyData(this, row, column);
    return true;
}
