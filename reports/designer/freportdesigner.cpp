/*
 * Edits a report template in place through three linked panes: a structure tree, a page view and a
 * property table. The model holds the selection; picks in the tree or on the page go to
 * SelectComponent, which brings the other panes in line. Commands change the template through the
 * model and then refresh the panes affected, while m_filling keeps those refreshes from being
 * taken for user input. A clone of the template, renewed by each successful save, is what closing
 * without saving restores. DesignReport is the entry point and checks the user's right before
 * opening the window.
 */
#include "reports/designer/freportdesigner.h"

#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "reports/designer/reportdesignerdialogs.h"
#include "reports/designer/reportpageview.h"
#include "reports/frxengine.h"
#include "reports/frxnativesql.h"
#include "reports/module/dmreport.h"
#include "reports/module/freportselect.h"
#include "reports/preview/frxpreviewex.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFileInfo>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <cmath>

namespace kv::report {

namespace {

// The component role sits on tree items; the kind and choices roles sit on the value cells of the
// property table, where the delegate and the double-click handler read them.
constexpr int kComponentRole = Qt::UserRole;
constexpr int kKindRole = Qt::UserRole + 1;
constexpr int kChoicesRole = Qt::UserRole + 2;

// Tree items carry the component's address as an integer and do not own it, so the tree has to be
// refilled after components are deleted. An item without that data, such as the queries heading,
// yields null, just like a null item.
TfrxComponent* ComponentOf(const QTreeWidgetItem* item)
{
    return item ? reinterpret_cast<TfrxComponent*>(item->data(0, kComponentRole).value<quintptr>()) : nullptr;
}

QString TreeCaption(const TfrxComponent& c)
{
    return c.Name() + QStringLiteral(" (") + DesignKindCaption(c.Tag()) + QLatin1Char(')');
}

// The value cells: lists for flags and choices, a number check for numbers; fonts and texts of
// several lines are edited in their dialogs.
class TPropertyDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // A null editor for fonts and multi-line texts means no editing in the cell; the table's
    // double-click handler opens their dialogs instead. Choices stored with the cell win over the
    // True/False pair, which serves cells with an empty list.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        switch (TPropertyKind(index.data(kKindRole).toInt())) {
        case TPropertyKind::Bool:
        case TPropertyKind::Choice: {
            auto* combo = new QComboBox(parent);
            const QStringList choices = index.data(kChoicesRole).toStringList();
            combo->addItems(choices.isEmpty() ? QStringList{QStringLiteral("True"), QStringLiteral("False")} : choices);
            return combo;
        }
        case TPropertyKind::Number: {
            auto* edit = new QLineEdit(parent);
            auto* validator = new QDoubleValidator(edit);
            // Keeps the decimal separator a point whatever the system language, for example 12.5.
            validator->setLocale(QLocale::c());
            edit->setValidator(validator);
            return edit;
        }
        case TPropertyKind::Font:
        case TPropertyKind::Lines:
            return nullptr;
        default:
            return QStyledItemDelegate::createEditor(parent, option, index);
        }
    }
    // The combo is matched by text, so a stored value must be spelled like one of the choices to
    // be preselected.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            combo->setCurrentText(index.data(Qt::EditRole).toString());
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    // Writing the edit role makes the table emit cellChanged, which is how an edit in a cell
    // reaches PropertyEdited and the model.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            model->setData(index, combo->currentText(), Qt::EditRole);
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }
};

// The one-pixel outline adds to the rectangle's size, so 11 by 11 fills the 12 by 12 pixmap
// exactly. An empty colour value gives the frame with a transparent inside.
QIcon ColorSwatch(const QString& value)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::gray);
    p.setBrush(value.isEmpty() ? QBrush(Qt::NoBrush) : QBrush(QColor(value)));
    p.drawRect(0, 0, 11, 11);
    return QIcon(pixmap);
}

} // namespace

// One function shared by the whole program. It may change the font it receives, and its result
// stands for accepting or cancelling the font dialog.
std::function<bool(QFont&)>& TfReportDesigner::FontDialogHook()
{
    static std::function<bool(QFont&)> hook;
    return hook;
}

// Serves both the designer window itself, in DesignReport, and the dialogs opened through
// RunDialog, so one hook may be entered again while it is still running. For RunDialog it must
// leave the dialog's result set, because that is read afterwards.
std::function<void(QDialog&)>& TfReportDesigner::DialogHook()
{
    static std::function<void(QDialog&)> hook;
    return hook;
}

// Members initialise in declaration order, so the backup is cloned before the model is built and
// holds the template as the caller passed it. The report is kept by reference and must outlive the
// window.
TfReportDesigner::TfReportDesigner(TfrxReport& report, const QString& path, TNativeConnection* connection,
                                   const TfrxDataSetList& dataSets)
    : TfBaseModalForm(connection), m_report(report), m_backup(report.Clone()), m_model(report), m_path(path),
      m_connection(connection), m_dataSets(dataSets)
{
    setObjectName(QStringLiteral("fReportDesigner"));
    QString title = QStringLiteral("Дизайнер отчета");
    if (!report.ReportName().isEmpty())
        title += QStringLiteral(" — ") + report.ReportName();
    if (!path.isEmpty())
        title += QStringLiteral(" [") + QFileInfo(path).fileName() + QLatin1Char(']');
    setWindowTitle(title);
    SetResizable(true);
    resize(1200, 800);
    CreateControls();
    // The page has to be set after CreateControls, which creates PageView. A template without
    // pages leaves the view with a null page, which the commands check for.
    const std::vector<TfrxReportPage*> pages = m_model.Pages();
    PageView->SetPage(pages.empty() ? nullptr : pages.front());
    RefreshAll();
}

TfReportDesigner::~TfReportDesigner() = default;

// The widget and action pointers have no default value, so this must run before any other method
// that touches them.
void TfReportDesigner::CreateControls()
{
    aSave = NewReportAction(this, "aSave", QStringLiteral("Сохранить"), 23);
    aPreview = NewReportAction(this, "aPreview", QStringLiteral("Предпросмотр"), 43);
    aDelete = NewReportAction(this, "aDelete", QStringLiteral("Удалить"), -1);
    aEditObject = NewReportAction(this, "aEditObject", QStringLiteral("Редактировать"), -1);
    aFont = NewReportAction(this, "aFont", QStringLiteral("Шрифт"), -1);
    aAddQuery = NewReportAction(this, "aAddQuery", QStringLiteral("Запрос"), -1);
    aAddPage = NewReportAction(this, "aAddPage", QStringLiteral("Страница"), -1);
    aPageSetup = NewReportAction(this, "aPageSetup", QStringLiteral("Параметры страницы"), -1);
    aDescription = NewReportAction(this, "aDescription", QStringLiteral("Описание"), -1);
    aScript = NewReportAction(this, "aScript", QStringLiteral("Скрипт"), -1);
    aClose = NewReportAction(this, "aClose", QStringLiteral("Закрыть"), 13);
    aSave->setShortcut(QKeySequence::Save);
    aDelete->setShortcut(QKeySequence::Delete);
    aDelete->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(aSave, &QAction::triggered, this, &TfReportDesigner::aSaveExecute);
    connect(aPreview, &QAction::triggered, this, &TfReportDesigner::aPreviewExecute);
    connect(aDelete, &QAction::triggered, this, &TfReportDesigner::aDeleteExecute);
    connect(aEditObject, &QAction::triggered, this, &TfReportDesigner::aEditObjectExecute);
    connect(aFont, &QAction::triggered, this, &TfReportDesigner::aFontExecute);
    connect(aAddQuery, &QAction::triggered, this, &TfReportDesigner::aAddQueryExecute);
    connect(aAddPage, &QAction::triggered, this, &TfReportDesigner::aAddPageExecute);
    connect(aPageSetup, &QAction::triggered, this, &TfReportDesigner::aPageSetupExecute);
    connect(aDescription, &QAction::triggered, this, &TfReportDesigner::aDescriptionExecute);
    connect(aScript, &QAction::triggered, this, &TfReportDesigner::aScriptExecute);
    connect(aClose, &QAction::triggered, this, &TfReportDesigner::reject);

    MenuBands = new QMenu(this);
    MenuBands->setObjectName(QStringLiteral("MenuBands"));
    for (const TDesignKind& k : DesignBandKinds()) {
        // The tag is captured by value because the action outlives the loop variable. The object
        // name drops the tag's first four characters.
        QAction* a = MenuBands->addAction(k.caption, this, [this, tag = k.tag] { AddBand(tag); });
        a->setObjectName(QStringLiteral("aAdd") + k.tag.mid(4));
    }
    MenuObjects = new QMenu(this);
    MenuObjects->setObjectName(QStringLiteral("MenuObjects"));
    for (const TDesignKind& k : DesignObjectKinds()) {
        QAction* a = MenuObjects->addAction(k.caption, this, [this, tag = k.tag] { AddObject(tag); });
        a->setObjectName(QStringLiteral("aAdd") + k.tag.mid(4));
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    auto* toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("TOOLBARPANEL"));
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(2);
    auto menuButton = [&](const QString& caption, QMenu* menu) {
        auto* b = new QToolButton(toolbar);
        b->setText(caption);
        b->setMenu(menu);
        b->setPopupMode(QToolButton::InstantPopup);
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bar->addWidget(b);
    };
    for (QAction* a : {aSave, aPreview})
        bar->addWidget(ReportToolbarButton(toolbar, a));
    menuButton(QStringLiteral("Добавить бэнд"), MenuBands);
    menuButton(QStringLiteral("Добавить объект"), MenuObjects);
    for (QAction* a : {aAddQuery, aAddPage, aEditObject, aFont, aDelete, aPageSetup, aDescription, aScript}) {
        TSpeedButtonEx* b = ReportToolbarButton(toolbar, a);
        b->setMinimumWidth(0);
        bar->addWidget(b);
    }
    bar->addStretch(1);
    bar->addWidget(ReportToolbarButton(toolbar, aClose));
    layout->addWidget(toolbar);

    auto* splitter = new QSplitter(this);
    Tree = new QTreeWidget(splitter);
    Tree->setObjectName(QStringLiteral("Tree"));
    Tree->setHeaderLabel(QStringLiteral("Структура отчета"));
    Tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    PageScroll = new QScrollArea(splitter);
    PageScroll->setObjectName(QStringLiteral("PageScroll"));
    PageScroll->setBackgroundRole(QPalette::Dark);
    // Created without a parent because setWidget makes the scroll area its owner.
    PageView = new TfReportPageView(m_model);
    PageScroll->setWidget(PageView);
    PageScroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    PropertyList = new QTableWidget(0, 2, splitter);
    PropertyList->setObjectName(QStringLiteral("PropertyList"));
    PropertyList->setHorizontalHeaderLabels({QStringLiteral("Свойство"), QStringLiteral("Значение")});
    PropertyList->horizontalHeader()->setStretchLastSection(true);
    PropertyList->verticalHeader()->setVisible(false);
    PropertyList->verticalHeader()->setDefaultSectionSize(20);
    PropertyList->setColumnWidth(0, 180);
    // The table does not take ownership of a delegate set for a column; passing the table as
    // parent is what frees it.
    PropertyList->setItemDelegateForColumn(1, new TPropertyDelegate(PropertyList));
    PropertyList->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                                  | QAbstractItemView::EditKeyPressed);
    splitter->addWidget(Tree);
    splitter->addWidget(PageScroll);
    splitter->addWidget(PropertyList);
    // Extra width goes to the page in the middle. The sizes below add up to 1360, more than the
    // initial 1200, but QSplitter scales them, so their proportions are what counts.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 0);
    splitter->setSizes({300, 700, 360});
    layout->addWidget(splitter, 1);

    // This signal also fires when code clears the tree or moves its current item. Without the
    // flag, a refill would change the model's selection halfway through.
    connect(Tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!m_filling)
            SelectComponent(ComponentOf(item));
    });
    connect(Tree, &QTreeWidget::itemDoubleClicked, this, [this] { aEditObjectExecute(); });
    // The view has already put the selection into the model when it signals, so it is read back
    // from there.
    connect(PageView, &TfReportPageView::SelectionChanged, this, [this] { SelectComponent(m_model.Selected()); });
    // Moving or resizing changes no names or nesting, so the tree is left alone and only the shown
    // values and action states are renewed.
    connect(PageView, &TfReportPageView::GeometryChanged, this, [this] {
        FillProperties();
        UpdateActions();
    });
    connect(PageView, &TfReportPageView::EditRequested, this, &TfReportDesigner::aEditObjectExecute);
    connect(PropertyList, &QTableWidget::cellChanged, this, &TfReportDesigner::PropertyEdited);
    // Covers the two kinds for which the delegate creates no editor. Both cells of a row are set
    // by FillProperties, so the item exists.
    connect(PropertyList, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        const auto kind = TPropertyKind(PropertyList->item(row, 1)->data(kKindRole).toInt());
        if (kind == TPropertyKind::Font)
            aFontExecute();
        else if (kind == TPropertyKind::Lines)
            aEditObjectExecute();
    });
}

TfrxReportPage* TfReportDesigner::CurrentPage() const
{
    return PageView->Page();
}

// Looks one level up at most: a selected band or the current page is the container itself, an
// object directly inside one yields its parent. Otherwise the first band in layout order is used,
// or the page if it has no bands. Null means there is no page, and UpdateActions then disables the
// object menu.
TfrxComponent* TfReportDesigner::TargetContainer() const
{
    TfrxComponent* c = m_model.Selected();
    if (dynamic_cast<TfrxBand*>(c) || (c && c == CurrentPage()))
        return c;
    if (c && c->Parent() && (dynamic_cast<TfrxBand*>(c->Parent()) || c->Parent() == CurrentPage()))
        return c->Parent();
    if (TfrxReportPage* page = CurrentPage()) {
        const std::vector<TBandStrip> strips = m_model.Layout(*page);
        return strips.empty() ? static_cast<TfrxComponent*>(page) : strips.front().band;
    }
    return nullptr;
}

// Compares addresses. A null component matches the queries heading, the item that stores no
// address, so an empty selection is shown there.
QTreeWidgetItem* TfReportDesigner::FindTreeItem(TfrxComponent* component) const
{
    for (QTreeWidgetItemIterator it(Tree); *it; ++it)
        if (ComponentOf(*it) == component)
            return *it;
    return nullptr;
}

// Rebuilds the tree from the template, with bands in the order Layout gives them and their
// children one level below. Clearing loses the current item, so it is found again from the model's
// selection at the end.
void TfReportDesigner::FillTree()
{
    m_filling = true;
    Tree->clear();
    auto add = [](QTreeWidgetItem* parent, TfrxComponent* c, const QString& caption) {
        auto* item = new QTreeWidgetItem(parent, {caption});
        item->setData(0, kComponentRole, QVariant::fromValue(quintptr(c)));
        return item;
    };
    auto* root = new QTreeWidgetItem(Tree, {QStringLiteral("Отчет")});
    root->setData(0, kComponentRole, QVariant::fromValue(quintptr(&m_report)));
    for (TfrxReportPage* page : m_model.Pages()) {
        QTreeWidgetItem* pageItem = add(root, page, TreeCaption(*page));
        for (const TBandStrip& s : m_model.Layout(*page)) {
            QTreeWidgetItem* bandItem = add(pageItem, s.band, TreeCaption(*s.band));
            for (const auto& child : s.band->Children())
                add(bandItem, child.get(), TreeCaption(*child));
        }
    }
    auto* data = new QTreeWidgetItem(root, {QStringLiteral("Данные (запросы)")});
    for (TfrxCustomQuery* q : m_model.Queries())
        add(data, q, TreeCaption(*q));
    Tree->expandAll();
    if (QTreeWidgetItem* current = FindTreeItem(m_model.Selected()))
        Tree->setCurrentItem(current);
    m_filling = false;
}

// Builds the table anew for the selected component; without a selection it stays empty. The flag
// is needed because filling cells emits cellChanged, and PropertyEdited would otherwise write each
// value back into the model.
void TfReportDesigner::FillProperties()
{
    m_filling = true;
    PropertyList->setRowCount(0);
    if (TfrxComponent* c = m_model.Selected()) {
        for (const TDesignProperty& p : m_model.Properties(*c)) {
            const int row = PropertyList->rowCount();
            PropertyList->insertRow(row);
            auto* name = new QTableWidgetItem(p.name);
            name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            if (!p.known)
                name->setForeground(Qt::darkGray);
            PropertyList->setItem(row, 0, name);
            QString shown = p.value;
            // Shows the first line and marks that more follows: a text of "a" and "b" on two lines
            // appears as "a …", a single line "a" unchanged.
            if (p.kind == TPropertyKind::Lines)
                shown = shown.section(QLatin1Char('\n'), 0, 0) + (shown.contains(QLatin1Char('\n')) ? QStringLiteral(" …") : QString());
            auto* value = new QTableWidgetItem(shown);
            value->setData(kKindRole, int(p.kind));
            value->setData(kChoicesRole, p.choices);
            if (p.kind == TPropertyKind::Color)
                value->setIcon(ColorSwatch(p.value));
            // Not editable in place: a font has its own dialog, and a shortened text typed back
            // would lose its other lines.
            if (p.kind == TPropertyKind::Font || p.kind == TPropertyKind::Lines)
                value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            PropertyList->setItem(row, 1, value);
        }
    }
    m_filling = false;
}

int TfReportDesigner::PropertyRow(const QString& name) const
{
    for (int row = 0; row < PropertyList->rowCount(); ++row)
        if (PropertyList->item(row, 0)->text() == name)
            return row;
    return -1;
}

// Passes a changed value cell on to the model. Changes made while the table is being filled,
// changes in the name column and changes without a selection are ignored. The later refill reads
// the model again, so the cell ends up showing what the model really holds.
void TfReportDesigner::PropertyEdited(int row, int column)
{
    TfrxComponent* c = m_model.Selected();
    if (m_filling || column != 1 || !c)
        return;
    const QString name = PropertyList->item(row, 0)->text();
    const QString oldName = c->Name();
    m_model.SetProperty(*c, name, PropertyList->item(row, 1)->text());
    PageView->Refresh();
    // the table is rebuilt once the cell's editor has let go of it
    QMetaObject::invokeMethod(
        this,
        [this, rename = c->Name() != oldName] {
            // Tree captions contain the component's name, so a rename is the one property change
            // here that needs the tree rebuilt.
            if (rename)
                FillTree();
            FillProperties();
            UpdateActions();
        },
        Qt::QueuedConnection);
}

// Setting the cell's text emits cellChanged, so the change takes the same path as typing. A
// property not in the table is silently ignored, and the table itself is rebuilt later, when the
// event loop runs.
void TfReportDesigner::SetProperty(const QString& name, const QString& value)
{
    const int row = PropertyRow(name);
    if (row >= 0)
        PropertyList->item(row, 1)->setText(value);
}

// The model is updated first because the property table and the action states are derived from its
// selection. The view changes page when the component lies on another one; a component for which
// the model finds no page leaves the view where it is.
void TfReportDesigner::SelectComponent(TfrxComponent* component)
{
    m_model.Select(component);
    if (TfrxReportPage* page = m_model.PageOf(component); page && page != CurrentPage())
        PageView->SetPage(page);
    PageView->update();
    if (QTreeWidgetItem* item = FindTreeItem(component); item && Tree->currentItem() != item) {
        // Stops the tree's own signal from calling this method again.
        m_filling = true;
        Tree->setCurrentItem(item);
        m_filling = false;
    }
    FillProperties();
    UpdateActions();
}

void TfReportDesigner::RefreshAll()
{
    // If the page on display is no longer found in the template, the first page takes its place,
    // or null when none is left. This comes before the other steps because the view and the action
    // states depend on the current page.
    if (!CurrentPage() || !m_model.PageOf(CurrentPage())) {
        const std::vector<TfrxReportPage*> pages = m_model.Pages();
        PageView->SetPage(pages.empty() ? nullptr : pages.front());
    }
    FillTree();
    PageView->Refresh();
    FillProperties();
    UpdateActions();
}

// The report itself, the data page and components without a parent cannot be deleted. The
// conditions for editing and fonts mirror the types that aEditObjectExecute and aFontExecute
// handle, so they must change together.
void TfReportDesigner::UpdateActions()
{
    TfrxComponent* c = m_model.Selected();
    aDelete->setEnabled(c && c != &m_report && c->Parent() && !dynamic_cast<TfrxDataPage*>(c));
    aEditObject->setEnabled(dynamic_cast<TfrxMemoView*>(c) || dynamic_cast<TfrxCustomQuery*>(c));
    aFont->setEnabled(dynamic_cast<TfrxMemoView*>(c) != nullptr);
    aPageSetup->setEnabled(CurrentPage() != nullptr);
    MenuObjects->setEnabled(TargetContainer() != nullptr);
    MenuBands->setEnabled(CurrentPage() != nullptr);
}

// With a hook set, no modal loop is started and the result the hook left in the dialog decides.
// Otherwise the program's own forms run through ShowDialog and plain Qt dialogs through exec.
bool TfReportDesigner::RunDialog(QDialog& dialog)
{
    if (DialogHook()) {
        DialogHook()(dialog);
        return dialog.result() == QDialog::Accepted;
    }
    if (auto* form = qobject_cast<TfBaseModalForm*>(&dialog))
        return form->ShowDialog() == QDialog::Accepted;
    return dialog.exec() == QDialog::Accepted;
}

// The new band is selected before the refresh, so tree, view and table come up showing it. A null
// from the model leaves everything as it was.
void TfReportDesigner::AddBand(const QString& tag)
{
    TfrxReportPage* page = CurrentPage();
    if (!page)
        return;
    if (TfrxBand* band = m_model.AddBand(*page, tag)) {
        m_model.Select(band);
        RefreshAll();
    }
}

// The container is checked here as well as in the menu state, because the method can be called
// directly.
void TfReportDesigner::AddObject(const QString& tag)
{
    TfrxComponent* container = TargetContainer();
    if (!container)
        return;
    if (TfrxComponent* object = m_model.AddObject(*container, tag)) {
        m_model.Select(object);
        RefreshAll();
    }
}

// The query must be selected first, since the editor opened at the end works on the selection.
// Cancelling that editor keeps the new query with its initial contents.
void TfReportDesigner::aAddQueryExecute()
{
    m_model.Select(m_model.AddQuery());
    RefreshAll();
    aEditObjectExecute();
}

// The view is switched explicitly because RefreshAll keeps the page on display as long as it is
// still in the template.
void TfReportDesigner::aAddPageExecute()
{
    TfrxReportPage* page = m_model.AddPage();
    m_model.Select(page);
    PageView->SetPage(page);
    RefreshAll();
}

// The component may be gone once Delete succeeds, so the pointer is not used again and the panes
// are rebuilt. When the model refuses, nothing is refreshed.
void TfReportDesigner::aDeleteExecute()
{
    TfrxComponent* c = m_model.Selected();
    if (!c || !m_model.Delete(*c))
        return;
    RefreshAll();
}

// Opens the editor that fits the selection; the model is changed after acceptance only. Line ends
// are reduced to a single newline for the memo editor. An accepted query with an empty name is
// treated like a cancelled one.
void TfReportDesigner::aEditObjectExecute()
{
    TfrxComponent* c = m_model.Selected();
    if (auto* memo = dynamic_cast<TfrxMemoView*>(c)) {
        TfReportMemoEditor editor(memo->MemoText().replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                                  DesignDataTree(m_report, m_dataSets, m_connection));
        if (RunDialog(editor))
            m_model.SetProperty(*memo, QStringLiteral("Text"), editor.Text());
    } else if (auto* query = dynamic_cast<TfrxCustomQuery*>(c)) {
        TfReportQueryEditor editor(*query);
        if (RunDialog(editor) && !editor.QueryName().isEmpty())
            m_model.SetQuery(*query, editor.QueryName(), editor.Sql(), editor.Parameters());
    } else {
        return;
    }
    RefreshAll();
}

void TfReportDesigner::aFontExecute()
{
    auto* memo = dynamic_cast<TfrxMemoView*>(m_model.Selected());
    if (!memo)
        return;
    QFont font = FontOf(*memo);
    // Converts the pixel size to points at 96 pixels per inch for the dialog: 16 pixels give 12
    // points, 13 give 9.75, rounded to 10. The lower bound of 1 is there because Qt rejects point
    // sizes of zero or less.
    font.setPointSize(std::max(1, int(std::lround(font.pixelSize() * 72.0 / 96.0))));
    bool chosen = false;
    if (FontDialogHook())
        chosen = FontDialogHook()(font);
    else
        font = QFontDialog::getFont(&chosen, font, this, aFont->text());
    if (!chosen)
        return;
    // A font does not appear in the tree captions, so the tree is not rebuilt afterwards.
    m_model.SetFont(*memo, font);
    PageView->Refresh();
    FillProperties();
    UpdateActions();
}

// The dialog works on a copy of the settings, so cancelling it leaves the page untouched.
void TfReportDesigner::aPageSetupExecute()
{
    TfrxReportPage* page = CurrentPage();
    if (!page)
        return;
    TfReportPageSetup dialog(m_model.PageSetup(*page));
    if (!RunDialog(dialog))
        return;
    m_model.SetPageSetup(*page, dialog.Setup());
    RefreshAll();
}

void TfReportDesigner::aDescriptionExecute()
{
    TfReportTextEditor editor("fReportDescription", QStringLiteral("Описание отчета (строки имя=значение)"),
                              m_model.DescriptionText());
    if (RunDialog(editor))
        m_model.SetDescriptionText(editor.Text());
    UpdateActions();
}

void TfReportDesigner::aScriptExecute()
{
    TfReportTextEditor editor("fReportScript", QStringLiteral("Скрипт отчета"), m_model.ScriptText());
    if (RunDialog(editor))
        m_model.SetScriptText(editor.Text());
    UpdateActions();
}

// Runs the engine on the template being edited, so unsaved changes are included. The extra data
// sets are added through a callback that captures this window, which is fine because the engine
// lives no longer than this call. The template name is the bare file name: "a/b.x" gives "b.x".
bool TfReportDesigner::PrepareReport(TfrxPreparedReport& out)
{
    TfrxPrepareOptions options;
    options.connection = m_connection;
    options.templateName = QFileInfo(m_path).fileName();
    options.registerDataSets = [this](TfrxDataSetList& list) {
        for (TfrxDataSet* ds : m_dataSets.Items())
            list.Add(ds);
    };
    TfrxEngine engine(m_report, options);
    return engine.Prepare(out);
}

// The prepared report is declared before the window, so it is destroyed after the preview that
// received its address. Do not swap the two.
void TfReportDesigner::aPreviewExecute()
{
    TfrxPreparedReport prepared;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ready = PrepareReport(prepared);
    // Restored before the result is checked, so a failed preparation does not leave the wait
    // cursor behind.
    QApplication::restoreOverrideCursor();
    if (!ready)
        return;
    TfBaseModalForm window(m_connection);
    window.setObjectName(QStringLiteral("fReportDesignerPreview"));
    window.setWindowTitle(QStringLiteral("Предпросмотр"));
    window.SetResizable(true);
    window.resize(900, 700);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* preview = new TfrxPreviewEx(&window);
    preview->setObjectName(QStringLiteral("Preview"));
    preview->SetReport(&prepared);
    preview->SetZoomMode(TfrxPreviewEx::TZoomMode::PageWidth);
    layout->addWidget(preview);
    RunDialog(window);
}

// An empty path counts as a failure without asking the model, and the message then has no error
// text. Path and error are escaped because the message is HTML.
bool TfReportDesigner::Save()
{
    QString error;
    if (m_path.isEmpty() || !m_model.Save(m_path, &error)) {
        HtmlMsgError(QStringLiteral("Не удалось сохранить отчет <b>%1</b>: %2")
                         .arg(m_path.toHtmlEscaped(), error.toHtmlEscaped()));
        return false;
    }
    // The saved state becomes the new restore point: discarding later changes goes back to this
    // save, not to the template as first opened.
    m_backup = m_report.Clone();
    m_saved = true;
    UpdateActions();
    return true;
}

void TfReportDesigner::aSaveExecute()
{
    Save();
}

// The window stays open when the user cancels or when the save chosen with Yes fails, so changes
// are not lost by a failed write. An unmodified template closes without a question.
void TfReportDesigner::reject()
{
    if (m_model.Modified()) {
        switch (HtmlMsgQuestionCancel(QStringLiteral("Отчет изменен. Сохранить изменения?"))) {
        case TfDialogHtml::ResultYes:
            if (!Save())
                return;
            break;
        case TfDialogHtml::ResultNo:
            // what was not saved is taken back: the caller's template stays as it was
            m_model.Select(nullptr);
            // The selection is dropped before the contents are replaced so that the model does not
            // keep pointing at a component of the discarded state.
            m_report.Assign(*m_backup);
            m_model.SetModified(false);
            break;
        default:
            return;
        }
    }
    TfBaseModalForm::reject();
}

// The report module's connection is preferred, with the application's as fallback; without the
// module the list of data sets stays empty. The list is declared before the designer and so
// outlives it. The result is true after at least one successful save, even if later changes were
// discarded.
bool DesignReport(QWidget*, TfrxReport& report, const QString& path)
{
    // templates run SQL on the program's database: designing them is a right of its own
    if (!AppUser().HasRight(QStringLiteral("print_designer"), rmFull, true))
        return false;
    TNativeConnection* connection = dmReport && dmReport->Connection() ? dmReport->Connection() : AppConnection;
    TfrxDataSetList dataSets;
    if (dmReport)
        dmReport->AddToPreparation(dataSets);
    TfReportDesigner designer(report, path, connection, dataSets);
    designer.setWindowState(Qt::WindowMaximized);
    if (TfReportDesigner::DialogHook()) {
        designer.show();
        TfReportDesigner::DialogHook()(designer);
    } else {
        designer.ShowDialog();
    }
    return designer.Saved();
}

// Registers the function without opening anything; the designer becomes available through the hook
// from this call on.
void InstallReportDesigner()
{
    SetReportDesignerHook(DesignReport);
}

} // namespace kv::report
