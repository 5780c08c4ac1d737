/*
 * Edits a filter as a stack of rows, each a condition, a connector or a bracket, above a bar of
 * buttons that add more. m_rows holds the filter and m_panels the widgets, and the two must agree
 * index by index: MakePanels adds the missing panels, while Clear and DeleteTimer remove from
 * both. A control's click leads from its panel back to the row through RowOf, and edits of a row
 * end in UserChange, which marks the filter modified and emits Changed. The panels are in no
 * layout; Restack places them by hand. Controls inside a panel are found by object name, the
 * panel's name plus a suffix.
 */
#include "catalog/filter/ffiltereditor.h"

#include "app/config/appfolders.h"
#include "app/data/unativesqlfirebird.h"
#include "controls/speedbuttonex.h"
#include "controls/ueditbtnex.h"
#include "grid/gridroutines.h"
#include "grid/uvocab.h"
#include "grid/vtgriddataclass.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QTimer>

namespace kv {

namespace {

// Stands in m_timerTag while a deletion waits; DeleteTimer does nothing when it finds another
// value.
constexpr int kDeleteTag = 456;
// Controls of 22 pixels placed 2 from the top, with 2 left below, make 26.
constexpr int kRowHeight = 26;
// A lower bound for two-line rows: the second line starts at 23, and a value field of 20 plus 1
// pixel below gives 44. Restack goes higher for a taller field.
constexpr int kTwoLineRowHeight = 44;
// Narrower than this, a value field beside its field and operator shows next to nothing: the
// row takes a second line for it.
constexpr int kMinValueWidth = 120;
// Holds the 24 pixel buttons and the bar layout's margins of 2 above and below.
constexpr int kBarHeight = 28;
constexpr int kDeleteIcon = 8; // Icons16: edit-delete
constexpr int kAddIcon = 6;    // Icons16: list-add

// Panel PWHERE3 with suffix DEL gives PWHERE3DEL. MakePanel names the controls with this and the
// lookups search with it, so a suffix has to be changed in both places.
QString Suffixed(const QWidget* panel, const char* suffix)
{
    return panel->objectName() + QLatin1String(suffix);
}

// Returns null when the panel has no such control. A missing FIELD button is how the layout code
// recognises a connector or bracket row.
TSpeedButtonEx* Button(const QWidget* panel, const char* suffix)
{
    return panel->findChild<TSpeedButtonEx*>(Suffixed(panel, suffix), Qt::FindDirectChildrenOnly);
}

TEditButtonEx* ValueField(const QWidget* panel)
{
    return panel->findChild<TEditButtonEx*>(Suffixed(panel, "VALUE"), Qt::FindDirectChildrenOnly);
}

// A chosen entry's button is as wide as its caption plus 30 pixels.
int CaptionWidth(const TSpeedButtonEx* button)
{
    return button->fontMetrics().horizontalAdvance(button->Caption()) + 30;
}

// A bar button that shows its own caption (the action's may differ) and follows the action's
// enabled state.
TSpeedButtonEx* BarButton(QWidget* bar, QAction* action, const QString& caption)
{
    auto* button = new TSpeedButtonEx(bar);
    // Drops the action's leading letter: aAddAnd gives ButtonAddAnd.
    button->setObjectName(QStringLiteral("Button") + action->objectName().mid(1));
    button->SetFlat(true);
    if (!action->icon().isNull())
        button->SetGlyph(action->icon().pixmap(16, 16).toImage());
    button->SetCaption(caption);
    button->setToolTip(action->toolTip());
    button->SetAutoSize(true);
    button->setFixedHeight(24);
    QObject::connect(button, &TSpeedButtonEx::clicked, action, &QAction::trigger);
    // The state is copied on a change and not at creation. Buttons and actions both start enabled,
    // and the constructor calls UpdateActions after the bar is built, so the first disabling
    // reaches the buttons too.
    QObject::connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
    bar->layout()->addWidget(button);
    return button;
}

} // namespace

TfFilterEditor::TfFilterEditor(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("fFilterEditor"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // Rows are laid out to the available width, and conditions can go over to two lines, instead
    // of scrolling sideways.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_scroll);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("PROWS"));
    // The panels are in no layout, so a resize of the content has to be caught in eventFilter to
    // place them again.
    m_content->installEventFilter(this);
    m_scroll->setWidget(m_content);

    auto action = [this](const char* name, const QString& caption, const QString& hint, int icon) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(hint);
        if (icon >= 0)
            a->setIcon(ImageListIcon(GridImages().Icons16, icon));
        return a;
    };
    aAddCondition = action("aAddCondition", QStringLiteral("Добавить условие"), QStringLiteral("Добавить условие"),
                           kAddIcon);
    aAddOpenBracket = action("aAddOpenBracket", QStringLiteral("("), QStringLiteral("Добавить скобку ("), -1);
    aAddCloseBracket = action("aAddCloseBracket", QStringLiteral(")"), QStringLiteral("Добавить скобку )"), -1);
    aAddAnd = action("aAddAnd", QStringLiteral("И"), QStringLiteral("И"), -1);
    aAddOr = action("aAddOr", QStringLiteral("ИЛИ"), QStringLiteral("ИЛИ"), -1);
    // An empty connector text marks the action that adds a condition; the others pass their text
    // on to AddRow.
    const std::pair<QAction*, QString> adds[] = {{aAddCondition, QString()},
                                                 {aAddOpenBracket, QStringLiteral("(")},
                                                 {aAddCloseBracket, QStringLiteral(")")},
                                                 {aAddAnd, QStringLiteral("AND")},
                                                 {aAddOr, QStringLiteral("OR")}};
    for (const auto& add : adds)
        connect(add.first, &QAction::triggered, this, [this, a = add.first, connector = add.second] {
            // The state is worked out again at the click, since an action enabled earlier may no
            // longer be allowed, for instance when there are no fields any more.
            UpdateActions();
            if (!a->isEnabled())
                return;
            if (connector.isEmpty())
                AddRow(QString(), QString(), QStringLiteral("LIKE"));
            else
                AddRow(connector);
        });

    m_addBar = new QWidget(m_content);
    m_addBar->setObjectName(QStringLiteral("PADDBAR"));
    auto* bar = new QHBoxLayout(m_addBar);
    bar->setContentsMargins(2, 2, 2, 2);
    bar->setSpacing(2);
    BarButton(m_addBar, aAddCondition, aAddCondition->text());
    BarButton(m_addBar, aAddOpenBracket, QStringLiteral(" ( "));
    BarButton(m_addBar, aAddCloseBracket, QStringLiteral(" ) "));
    BarButton(m_addBar, aAddAnd, QStringLiteral(" И "));
    BarButton(m_addBar, aAddOr, aAddOr->text());
    bar->addStretch(1);

    m_connectorMenu = new QMenu(this);
    m_connectorMenu->setObjectName(QStringLiteral("ConnectorMenu"));
    // Entry i passes its position to MenuChosen, which uses it as an index into the same list. The
    // menus are filled once, so the order of Connectors and Operators must not change afterwards.
    for (int i = 0; i < m_rows.Connectors.Count(); ++i)
        m_connectorMenu->addAction(m_rows.Connectors.Item(i)->Caption, this, [this, i] { MenuChosen(m_connectorMenu, i); });
    m_operatorMenu = new QMenu(this);
    m_operatorMenu->setObjectName(QStringLiteral("OperatorMenu"));
    for (int i = 0; i < m_rows.Operators.Count(); ++i)
        m_operatorMenu->addAction(m_rows.Operators.Item(i)->Caption, this, [this, i] { MenuChosen(m_operatorMenu, i); });

    // With interval 0 the timer fires as soon as control is back in the event loop, when the click
    // that started it has been dealt with. It repeats by itself, so DeleteTimer has to stop it.
    m_timer = new QTimer(this);
    m_timer->setSingleShot(false);
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, [this] { DeleteTimer(); });
    Restack();
    UpdateActions();
}

TfFilterEditor::~TfFilterEditor() = default;

// The index must belong to a row that has a panel. The result is null when that kind of row lacks
// the control, as with FIELD on a bracket.
QWidget* TfFilterEditor::RowControl(int index, const char* suffix) const
{
    const QWidget* panel = RowPanel(index);
    return panel->findChild<QWidget*>(Suffixed(panel, suffix), Qt::FindDirectChildrenOnly);
}

// A condition needs at least one field to choose from; brackets and connectors depend on the
// read-only state alone.
void TfFilterEditor::UpdateActions()
{
    aAddCondition->setEnabled(m_rows.Fields.Count() > 0 && !m_readOnly);
    for (QAction* a : {aAddOpenBracket, aAddCloseBracket, aAddAnd, aAddOr})
        a->setEnabled(!m_readOnly);
}

void TfFilterEditor::SetReadOnly(bool value)
{
    m_readOnly = value;
    // Rows added later get the state in MakePanel, so this loop has to reach just the existing
    // panels.
    for (QWidget* panel : m_panels)
        ApplyReadOnly(panel);
    UpdateActions();
}

void TfFilterEditor::SetTwoLineLayout(bool value)
{
    m_twoLine = value;
    Restack();
}

void TfFilterEditor::AddRow(const QString& connector, const QString& field, const QString& op, const QString& value)
{
    m_rows.AddRow(connector, field, op, value);
    MakePanels();
    emit Changed();
}

void TfFilterEditor::Clear()
{
    while (!m_panels.empty()) {
        delete m_panels.back();
        m_panels.pop_back();
    }
    // Calls off a deletion still waiting on the timer, as its panel has just been freed.
    m_deletePanel = nullptr;
    m_rows.Clear();
    Restack();
    emit Changed();
}

// Replaces all rows with those read from the text and returns whether it could be read; blank text
// counts as readable and leaves no rows. Changed is emitted twice, by Clear and at the end, so a
// listener also sees the empty state in between.
bool TfFilterEditor::SetWhereText(const QString& text, QString* error)
{
    Clear();
    QString reason;
    const bool readable = text.trimmed().isEmpty() || m_rows.ReadWhereText(text, &reason);
    m_rows.SetWhereText(text);
    if (!readable)
        m_rows.Modified = false;
    // The reason is written on success too, where it is normally empty, so the caller's earlier
    // text does not remain.
    if (error)
        *error = reason;
    MakePanels();
    emit Changed();
    return readable;
}

// Makes panels for the rows past the last panel: with 3 panels and 5 rows, those at index 3 and 4.
// This works for rows appended at the end; one inserted in the middle would shift the pairing of
// rows and panels.
void TfFilterEditor::MakePanels()
{
    while (m_panels.size() < m_rows.Rows.size())
        m_panels.push_back(MakePanel(m_rows.Rows[m_panels.size()]));
    Restack();
}

QWidget* TfFilterEditor::MakePanel(const TFilterRow& row)
{
    auto* panel = new QWidget(m_content);
    // The counter is not set back when rows go, so names stay unique, but the number does not tell
    // a row's position.
    panel->setObjectName(QStringLiteral("PWHERE") + QString::number(++m_counter));
    auto* del = new TSpeedButtonEx(panel);
    del->setObjectName(Suffixed(panel, "DEL"));
    del->SetFlat(true);
    del->SetGlyph(ImageListIcon(GridImages().Icons16, kDeleteIcon).pixmap(16, 16).toImage());
    del->setToolTip(QStringLiteral("Удалить"));
    // The handler keeps the panel and not its index, because deleting a row above moves the index.
    connect(del, &TSpeedButtonEx::clicked, this, [this, panel] { DeleteClicked(panel); });

    auto* other = new TSpeedButtonEx(panel);
    other->setObjectName(Suffixed(panel, "ELSE"));
    // Condition rows have this button as well, but hidden; their own three controls are made
    // below.
    other->setVisible(row.Kind != TFilterRow::Condition);
    if (row.Kind == TFilterRow::Connector) {
        ShowCaption(other, row.Choice ? row.Choice->Caption : QString());
        connect(other, &TSpeedButtonEx::clicked, this, [this, other] { OpenMenu(m_connectorMenu, other); });
    } else if (row.Kind == TFilterRow::Bracket) {
        ShowCaption(other, row.BracketText);
    } else {
        auto* field = new TSpeedButtonEx(panel);
        field->setObjectName(Suffixed(panel, "FIELD"));
        ShowCaption(field, row.Field ? row.Field->Caption : QString());
        connect(field, &TSpeedButtonEx::clicked, this, [this, panel] { PickField(panel); });
        auto* op = new TSpeedButtonEx(panel);
        op->setObjectName(Suffixed(panel, "CONDITION"));
        ShowCaption(op, row.Operator ? row.Operator->Caption : QString());
        connect(op, &TSpeedButtonEx::clicked, this, [this, op] { OpenMenu(m_operatorMenu, op); });
        auto* value = new TEditButtonEx(panel);
        value->setObjectName(Suffixed(panel, "VALUE"));
        value->SetButtonWidth(0);
        value->SetText(row.Value);
        // textEdited comes from typing and not from SetText, so filling in the stored value does
        // not count as a change by the user.
        connect(value->Edit(), &QLineEdit::textEdited, this, [this, panel](const QString& text) {
            if (TFilterRow* r = RowOf(panel)) {
                r->Value = text;
                UserChange();
            }
        });
        connect(value->Edit(), &QLineEdit::returnPressed, this, [this, value] {
            // The handler is looked up when Enter is pressed, so it may be set after the rows were
            // made.
            if (m_onValueEnter)
                m_onValueEnter(value);
        });
    }
    ApplyReadOnly(panel);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    panel->show();
    return panel;
}

// Changes the button's width and leaves its neighbours where they are, so a layout of the panel
// has to follow.
void TfFilterEditor::ShowCaption(TSpeedButtonEx* button, const QString& caption) const
{
    button->SetCaption(caption);
    button->resize(CaptionWidth(button), button->height());
}

// The field and operator buttons stay enabled here; OpenMenu and PickField turn their clicks away
// instead. A read-only value can still be selected and copied.
void TfFilterEditor::ApplyReadOnly(QWidget* panel) const
{
    Button(panel, "DEL")->setEnabled(!m_readOnly);
    if (TEditButtonEx* value = ValueField(panel))
        value->Edit()->setReadOnly(m_readOnly);
}

bool TfFilterEditor::TwoLineRow(QWidget* panel, int width) const
{
    TSpeedButtonEx* field = Button(panel, "FIELD");
    if (!field)
        return false;
    if (m_twoLine)
        return true;
    // The terms follow the one-line layout. With a field button of 100 and an operator of 60 the
    // sum is 26+100+3+60+3+120+2 = 314, so a panel 314 wide keeps one line and one of 313 takes
    // two.
    return 26 + CaptionWidth(field) + 3 + CaptionWidth(Button(panel, "CONDITION")) + 3 + kMinValueWidth + 2 > width;
}

int TfFilterEditor::ValueHeight(QWidget* panel) const
{
    // The field's own (fixed) height: the row holds it whole.
    const TEditButtonEx* value = ValueField(panel);
    return value ? value->height() : 20;
}

// Works from the panel's current width and height class, so Restack sets the panel's geometry
// before calling it.
void TfFilterEditor::LayoutPanel(QWidget* panel) const
{
    const int width = panel->width();
    TSpeedButtonEx* del = Button(panel, "DEL");
    TSpeedButtonEx* field = Button(panel, "FIELD");
    if (!field) {
        del->setGeometry(2, 2, 22, 22);
        TSpeedButtonEx* other = Button(panel, "ELSE");
        other->setGeometry(26, 2, CaptionWidth(other), 22);
        return;
    }
    TSpeedButtonEx* op = Button(panel, "CONDITION");
    TEditButtonEx* value = ValueField(panel);
    if (TwoLineRow(panel, width)) {
        del->setGeometry(2, 2, 22, 20);
        const int opWidth = CaptionWidth(op);
        // Puts the operator at the right edge and gives the field the rest. At width 300 with an
        // operator of 80, it starts at 218, the field runs from 26 for 190 pixels, and the value
        // below is 272 wide. The lower bounds keep the controls usable in a very narrow panel,
        // where they may overrun the edge.
        const int opLeft = std::max(60, width - 2 - opWidth);
        field->setGeometry(26, 2, std::max(30, opLeft - 2 - 26), 20);
        op->setGeometry(opLeft, 2, opWidth, 20);
        value->setGeometry(26, 23, std::max(40, width - 2 - 26), ValueHeight(panel));
    } else {
        del->setGeometry(2, 2, 22, 22);
        field->setGeometry(26, 2, CaptionWidth(field), 22);
        // QRect::right is the last pixel inside, so adding 3 leaves a gap of 2. A field of 100
        // ends at 125 and the operator starts at 128; if that is 60 wide, the value starts at 190
        // and gets 122 pixels in a panel of 314.
        op->setGeometry(field->geometry().right() + 3, 2, CaptionWidth(op), 22);
        const int left = op->geometry().right() + 3;
        value->setGeometry(left, 2, std::max(40, width - 2 - left), 22);
    }
}

void TfFilterEditor::Restack()
{
    const int width = m_content->width();
    int top = 0;
    for (QWidget* panel : m_panels) {
        // A value field 28 high needs 23+28+1 = 52 pixels, more than the minimum of 44.
        const int height = TwoLineRow(panel, width) ? std::max(kTwoLineRowHeight, 23 + ValueHeight(panel) + 1)
                                                    : kRowHeight;
        panel->setGeometry(0, top, width, height);
        LayoutPanel(panel);
        top += height;
    }
    m_addBar->setGeometry(0, top, width, kBarHeight);
    // Once this exceeds the view, the scroll area offers its vertical bar. If that narrows the
    // content, the resize event brings another Restack for the new width.
    m_content->setMinimumHeight(top + kBarHeight);
}

bool TfFilterEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content && event->type() == QEvent::Resize)
        Restack();
    return QFrame::eventFilter(watched, event);
}

int TfFilterEditor::IndexOf(const QWidget* panel) const
{
    for (size_t i = 0; i < m_panels.size(); ++i)
        if (m_panels[i] == panel)
            return int(i);
    return -1;
}

// The pointer leads into the row list, so it must not be kept across adding or deleting a row. It
// is null for a panel that is no longer listed.
TFilterRow* TfFilterEditor::RowOf(const QWidget* panel)
{
    const int index = IndexOf(panel);
    return index < 0 ? nullptr : &m_rows.Rows[size_t(index)];
}

void TfFilterEditor::UserChange()
{
    m_rows.Modified = true;
    emit Changed();
}

void TfFilterEditor::OpenMenu(QMenu* menu, TSpeedButtonEx* button)
{
    if (m_readOnly)
        return;
    // All rows share the two menus, so the panel is remembered here for MenuChosen.
    m_menuPanel = button->parentWidget();
    // Below the button, but inside the window: a button at the right edge opens its menu to the
    // left, one near the bottom above itself.
    const QSize size = menu->sizeHint();
    const QRect window(button->window()->mapToGlobal(QPoint(0, 0)), button->window()->size());
    QPoint at = button->mapToGlobal(QPoint(0, button->height()));
    // QRect::right is one less than the edge, hence the 1. In a window from 0 to 800, a menu of
    // 120 under a button from 740 to 790 would reach 860, so it opens at 670.
    if (at.x() + size.width() > window.right() + 1)
        at.setX(std::max(window.left(), button->mapToGlobal(QPoint(button->width(), 0)).x() - size.width()));
    if (at.y() + size.height() > window.bottom() + 1)
        at.setY(std::max(window.top(), button->mapToGlobal(QPoint(0, 0)).y() - size.height()));
    menu->popup(at);
}

void TfFilterEditor::MenuChosen(QMenu* menu, int index)
{
    QWidget* panel = m_menuPanel;
    m_menuPanel = nullptr;
    TFilterRow* row = panel ? RowOf(panel) : nullptr;
    // The menu does not block, so the row may have gone or the editor may have become read-only
    // before the choice arrives.
    if (!row || m_readOnly)
        return;
    // The index has a meaning just for the list its menu was built from, so menu and kind of row
    // must match before it is used.
    if (menu == m_connectorMenu && row->Kind == TFilterRow::Connector) {
        row->Choice = *m_rows.Connectors.Item(index);
        ShowCaption(Button(panel, "ELSE"), row->Choice->Caption);
    } else if (menu == m_operatorMenu && row->Kind == TFilterRow::Condition) {
        row->Operator = *m_rows.Operators.Item(index);
        ShowCaption(Button(panel, "CONDITION"), row->Operator->Caption);
    } else {
        return;
    }
    // The new caption changes the button's width, so the controls beside it have to move.
    LayoutPanel(panel);
    UserChange();
}

void TfFilterEditor::PickField(QWidget* panel)
{
    if (m_readOnly)
        return;
    // The picker's query is built from this copy, which the callback takes with it, so it does not
    // reach back into the editor for the list.
    const TIDList fields = m_rows.Fields;
    // Without a connection of its own the editor uses the application's.
    TNativeConnection* connection = m_connection ? m_connection : AppConnection;
    TfVocab* pick = OpenVocabSelect(
        connection, QStringLiteral("selectfilterattr"), QStringLiteral("Выбрать атрибут"), QString(), QString(),
        QString(), QString(), QString(), QString(),
        [fields](TNativeQuery*& query) { query = new ufiltereditor::TNativeQueryProductAttrlist(fields); }, 0);
    pick->AddGridColumn(QStringLiteral("Наименование"), QStringLiteral("title"), Qt::AlignLeft, 300, QString());
    pick->SetResultTitleField(QStringLiteral("title"));
    pick->SetResultNameField(QStringLiteral("fieldname"));
    pick->Grid->OnDataImageIndex.Connect(pick, [](TVTGrid* grid, TVTGridDataClass* row, int column, int& index,
                                                TImageList*& images) {
        // The icon belongs to the first column; its number comes from the row's imageindex field.
        if (column != 0)
            return;
        images = GridImages().Icons16;
        index = row->GetAsInteger(grid->FieldIndexByName(QStringLiteral("imageindex")));
    });
    // The picker may still be open when the editor or the row is gone; the guarded pointers then
    // turn null and the choice is ignored.
    QPointer<TfFilterEditor> self(this);
    QPointer<QWidget> target(panel);
    pick->SetOnSelect([self, target](QObject*, int, const QString&, const QString& fieldName, const QString&,
                                     const QString&) {
        if (self && target)
            self->SetRowField(target, fieldName);
    });
    pick->ShowVocab(true);
}

// Finds the field by the text the picker returned. The conditions are checked again because the
// state may have changed while the picker was open; an unknown text leaves the row as it was.
void TfFilterEditor::SetRowField(QWidget* panel, const QString& sqlText)
{
    TFilterRow* row = RowOf(panel);
    const TIDListData* field = m_rows.Fields.FindBySQLText(sqlText);
    if (!row || row->Kind != TFilterRow::Condition || !field || m_readOnly)
        return;
    row->Field = *field;
    ShowCaption(Button(panel, "FIELD"), field->Caption);
    LayoutPanel(panel);
    UserChange();
}

void TfFilterEditor::DeleteClicked(QWidget* panel)
{
    // The button's own row goes away, so it is freed from the timer, not from its click.
    if (m_readOnly)
        return;
    m_deletePanel = panel;
    m_timerTag = kDeleteTag;
    m_timer->start();
}

void TfFilterEditor::DeleteTimer()
{
    m_timer->stop();
    if (m_timerTag != kDeleteTag)
        return;
    m_timerTag = 0;
    QWidget* panel = m_deletePanel;
    m_deletePanel = nullptr;
    // Compares pointers without touching the panel, so one no longer in the list gives -1 and
    // nothing is deleted.
    const int index = panel ? IndexOf(panel) : -1;
    if (index < 0)
        return;
    delete panel;
    // Panel and row are removed at the same index, which keeps the remaining pairs matched;
    // Restack then closes the gap.
    m_panels.erase(m_panels.begin() + index);
    m_rows.DeleteRow(index);
    Restack();
    emit Changed();
}

// Reuses the caller's editor, with its rows, when there is one and moves it to the new parent; a
// null pointer is filled with a new editor.
void CreateFilterEditor(TfFilterEditor*& editor, QWidget* parent)
{
    if (!editor)
        editor = new TfFilterEditor(parent);
    editor->setParent(parent);
    // Needed after setParent, which hides a widget even when it was visible before.
    editor->show();
}

} // namespace kv
