/*
 * Shows the catalogue's categories as a tree, for editing or as a chooser, and keeps tree and
 * database in step. Load fills the model and places the focus; each focus change runs through
 * FocusChanged, which tells the owner through m_onSelect when the record is another one. Adding,
 * moving and deleting change both TDIRECTORIES and the model, while news of changes made elsewhere
 * enters through ReadAnnounced. Product counts are computed apart from the load and matched to it
 * by the model's generation. Nothing is read until the owner calls Reload, and PickMode and
 * SelectID must be set before that.
 */
#include "catalog/window/uframecategory.h"

#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "app/data/guardedupdate.h"
#include "app/data/nativetransaction.h"
#include "app/data/ubatchsql.h"
#include "app/data/unativesqlfirebird.h"
#include "catalog/window/catalogwindowhooks.h"
#include "controls/alignlayout.h"
#include "controls/udialoghtml.h"
#include "grid/gridroutines.h"

#include <QHash>
#include <QScrollBar>
#include <QSet>
#include <QPainter>
#include <QStyledItemDelegate>

namespace kv {

QColor CategorySelectionColor(bool focused, const QColor& background)
{
    // Blend factor 200 of 255; the colours are $FF9224 and $FFD5AA in BGR order.
    constexpr int kBlend = 200;
    const QColor selection = focused ? QColor(0x24, 0x92, 0xFF) : QColor(0xAA, 0xD5, 0xFF);
    // Adding 127, half of 255, rounds to the nearest value instead of down. The focused colour's
    // green, 146, over white gives (146*200 + 255*55 + 127) / 255 = 170, where plain division
    // would give 169.
    const auto mix = [](int s, int b) { return (s * kBlend + b * (255 - kBlend) + 127) / 255; };
    return QColor(mix(selection.red(), background.red()), mix(selection.green(), background.green()),
                  mix(selection.blue(), background.blue()));
}

namespace {

// The name, and beside it the product count in blue when there is one.
class TCategoryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& given, const QModelIndex& index) const override
    {
        // The selection is a rectangle blended over the row's own background: stronger while the
        // tree has the focus, paler when it has not.
        QStyleOptionViewItem option = given;
        if (option.state & QStyle::State_Selected) {
            const bool focused = option.widget && option.widget->hasFocus();
            const QVariant own = index.data(Qt::BackgroundRole);
            const QColor background =
                own.canConvert<QBrush>() && own.value<QBrush>().style() != Qt::NoBrush
                    ? own.value<QBrush>().color()
                    : option.palette.color(QPalette::Base);
            painter->fillRect(option.rect, CategorySelectionColor(focused, background));
            // No other mark over it: the style's focus frame would tint the fill.
            option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
            // With State_Selected cleared the style draws with the Text role, so the highlighted
            // text colour has to be put there.
            if (focused)
                option.palette.setColor(QPalette::Text, option.palette.color(QPalette::HighlightedText));
            option.backgroundBrush = Qt::NoBrush;
        }
        QStyledItemDelegate::paint(painter, option, index);
        const int count = index.data(TCategoryTreeModel::CountRole).toInt();
        if (count <= 0)
            return;
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QFontMetrics fm(opt.font);
        // The style is asked where the text begins, so the count follows the name whatever icon or
        // check box stands before it. It starts 6 pixels after the name.
        const QRect text = opt.widget->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
        const int x = text.left() + fm.horizontalAdvance(opt.text) + 6;
        QFont f = opt.font;
        f.setBold(false);
        painter->save();
        painter->setFont(f);
        painter->setPen(QColor(0, 0, 255));
        painter->drawText(QRect(x, text.top(), std::max(0, option.rect.right() - x), text.height()),
                          Qt::AlignVCenter | Qt::AlignLeft, QString::number(count));
        painter->restore();
    }
    // Widens a row that has a count by the number plus 8 pixels: the 6 pixel gap paint leaves
    // before it and 2 after. Without this the view would reserve room for the name alone.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(std::max(s.height(), 20));
        const int count = index.data(TCategoryTreeModel::CountRole).toInt();
        if (count > 0)
            s.rwidth() += option.fontMetrics.horizontalAdvance(QString::number(count)) + 8;
        return s;
    }
};

} // namespace

TfFrameCategory::TfFrameCategory(QWidget* parent, TNativeConnection* connection, TCategorySelectHandler onSelect,
                                 bool checkBoxes)
    : TfFrameBase(parent), m_connection(connection), m_onSelect(std::move(onSelect)),
      m_model(new TCategoryTreeModel(this)), m_checkBoxes(checkBoxes)
{
    setObjectName(QStringLiteral("fFrameCategory"));
    vstCategory = new QTreeView(this);
    vstCategory->setObjectName(QStringLiteral("vstCategory"));
    vstCategory->setHeaderHidden(true);
    vstCategory->setModel(m_model);
    vstCategory->setItemDelegate(new TCategoryDelegate(vstCategory));
    vstCategory->setSelectionBehavior(QAbstractItemView::SelectRows);
    vstCategory->setSelectionMode(QAbstractItemView::SingleSelection);
    vstCategory->setUniformRowHeights(true);
    AlignChild(vstCategory, TAlign::alClient);
    // Connected after setModel, because setting a model gives the view a new selection model and a
    // connection to the earlier one would hear nothing.
    connect(vstCategory->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { FocusChanged(current); });
    // The cache lives inside the lambda, so an icon is taken from the image list once per index
    // and then reused.
    m_model->IconOf = [icons = QHash<int, QIcon>()](int index) mutable {
        auto it = icons.find(index);
        if (it == icons.end())
            it = icons.insert(index, ImageListIcon(GridImages().Icons16, index));
        return *it;
    };
    // A count from a load the tree no longer shows is dropped by the model.
    m_model->OnCanDrop = [this](int id, const QModelIndex& parent, int) { return CanDropCategory(id, parent); };
    m_model->OnDrop = [this](int id, const QModelIndex& parent, int row) {
        const QModelIndex own = m_model->FindByID(id);
        // The view counts the row with the dragged category still in place.
        if (row >= 0 && own.parent() == parent && row > own.row())
            --row;
        // Among siblings A, B, C, dropping A between B and C arrives as row 2 and goes on as 1,
        // giving B, A, C. A drop coming from another parent keeps its row.
        return MoveCategory(id, parent, row);
    };
    CreateActions();
    // Every category is the tree's: one made, renamed, moved or deleted anywhere in the program
    // shows here at once. Products written wholesale (an import, batch processing) change counts.
    m_shown = new TShownRecords(this, [this](const std::vector<TRecordNews>& news) { ReadAnnounced(news); });
    m_shown->ShowTable(QStringLiteral("TDIRECTORIES"));
    m_shown->ShowTable(QStringLiteral("TPRODUCTS"));
}

// Ends the listening for announced changes ahead of the frame's own destruction, so that no news
// reaches a tree whose window is closing.
void TfFrameCategory::DisarmForWindowEnd()
{
    delete m_shown;
}

// Makes the actions and menus and connects them. It ends with UpdateActions, which reads the tree
// and the model, so the constructor must have created both before calling this.
void TfFrameCategory::CreateActions()
{
    const auto action = [this](const char* name, const QString& caption, const QIcon& icon) {
        auto* a = new QAction(icon, caption, this);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    aAddCategory = action("aAddCategory", QStringLiteral("Новый раздел"), ImageListIcon(GridImages().Icons16, 6));
    aAddCategory->setToolTip(QStringLiteral("Создать раздел каталога"));
    aDeleteCategory = action("aDeleteCategory", QStringLiteral("Удалить"), ToolbarIcon(26));
    aDeleteCategory->setToolTip(QStringLiteral("Удалить раздел каталога"));
    aEditCategory = action("aEditCategory", QStringLiteral("Изменить"), ToolbarIcon(29));
    aCategoryAddBefore = action("aCategoryAddBefore", QStringLiteral("Добавить раздел выше"), QIcon());
    aCategoryAddAfter = action("aCategoryAddAfter", QStringLiteral("Добавить раздел ниже"), QIcon());
    aCategoryAddChild = action("aCategoryAddChild", QStringLiteral("Добавить подраздел"), QIcon());
    aDirUp = action("aDirUp", QStringLiteral("Вверх"), ToolbarIcon(27));
    aDirUp->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    aDirDown = action("aDirDown", QStringLiteral("Вниз"), ToolbarIcon(45));
    aDirDown->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    aSelectAll = action("aSelectAll", QStringLiteral("Пометить все"), QIcon());
    aUnSelectAll = action("aUnSelectAll", QStringLiteral("Снять пометку со всех"), QIcon());
    // The shortcuts work while the focus is in the frame or a child of it, the tree included, and
    // for that the actions must belong to the frame itself.
    for (QAction* a : {aDirUp, aDirDown}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }

    pmCategoryAdd = new QMenu(this);
    pmCategoryAdd->addActions({aCategoryAddBefore, aCategoryAddAfter, aCategoryAddChild});
    pmCategory = new QMenu(this);
    pmCategory->addActions({aCategoryAddBefore, aCategoryAddAfter, aCategoryAddChild});
    pmCategory->addSeparator();
    pmCategory->addAction(aEditCategory);
    pmCategory->addSeparator();
    pmCategory->addAction(aDeleteCategory);
    pmCategory->addSeparator();
    pmCategory->addActions({aDirUp, aDirDown});
    pmSelection = new QMenu(this);
    pmSelection->addActions({aSelectAll, aUnSelectAll});

    connect(aAddCategory, &QAction::triggered, this, [this] {
        if (!Editing() || !AppUser().HasRight(QStringLiteral("catalog_category"), rmInsert, true))
            return;
        // The menu opens under the button that shows this action. Menus are skipped in the search
        // because they too can be associated with an action; with no visible button the menu opens
        // at the cursor.
        QWidget* button = nullptr;
        for (QObject* o : aAddCategory->associatedObjects())
            if (auto* w = qobject_cast<QWidget*>(o); w && w->isVisible() && w != pmCategory && w != pmCategoryAdd)
                button = w;
        pmCategoryAdd->popup(button ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos());
    });
    connect(aCategoryAddBefore, &QAction::triggered, this, [this] { AddCategory(TAddPosition::Before); });
    connect(aCategoryAddAfter, &QAction::triggered, this, [this] { AddCategory(TAddPosition::After); });
    connect(aCategoryAddChild, &QAction::triggered, this, [this] { AddCategory(TAddPosition::Child); });
    connect(aEditCategory, &QAction::triggered, this, [this] { EditFocused(); });
    connect(aDeleteCategory, &QAction::triggered, this, [this] { DeleteCategory(); });
    connect(aDirUp, &QAction::triggered, this, [this] { MoveFocused(true); });
    connect(aDirDown, &QAction::triggered, this, [this] { MoveFocused(false); });
    connect(aSelectAll, &QAction::triggered, this, [this] { m_model->SetAllChecked(true); });
    connect(aUnSelectAll, &QAction::triggered, this, [this] { m_model->SetAllChecked(false); });

    vstCategory->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(vstCategory, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = vstCategory->indexAt(at);
        if (index.isValid())
            FocusNode(index); // a right click selects
        UpdateActions();
        // With check boxes the menu only marks and unmarks, so it opens whether or not the tree
        // can be edited. The editing menu opens only when Editing() holds.
        QMenu* menu = m_checkBoxes ? pmSelection : pmCategory;
        if (m_checkBoxes || Editing())
            menu->popup(vstCategory->viewport()->mapToGlobal(at));
    });
    UpdateActions();
}

void TfFrameCategory::SetupToolbar(QWidget* panel)
{
    TfFrameBase::SetupToolbar(panel);
    for (QAction* a : {aAddCategory, aDeleteCategory, aEditCategory})
        AddToolbarButton(a, true);
}

// Derives every enabled state from the focused node, so it must run after anything that changes
// the focus, a node's place or the number of its siblings. Adding after needs no focused node:
// that is how an empty tree gets its first category.
void TfFrameCategory::UpdateActions()
{
    const QModelIndex focused = vstCategory->currentIndex();
    const TCategoryDataClass* record = m_model->Record(focused);
    const bool has = record != nullptr;
    const bool editing = Editing();
    aAddCategory->setEnabled(editing);
    aCategoryAddBefore->setEnabled(editing && has);
    aCategoryAddAfter->setEnabled(editing);
    aCategoryAddChild->setEnabled(editing && has);
    aEditCategory->setEnabled(editing && has && bool(CatalogWindowHooks().OpenCategoryEditor));
    aDeleteCategory->setEnabled(editing && has && record->ID > 0);
    const int siblings = has ? m_model->rowCount(focused.parent()) : 0;
    const bool movable = Commands && has && record->DirType >= 0 && record->ID > 0;
    aDirUp->setEnabled(movable && focused.row() > 0);
    // The last sibling cannot go down: with three siblings, row 2 gives 2 + 1 < 3, which is false.
    aDirDown->setEnabled(movable && focused.row() + 1 < siblings);
}

void TfFrameCategory::EditFocused()
{
    const TCategoryDataClass* record = GetSelectedCategory();
    if (!record || !Editing() || !CatalogWindowHooks().OpenCategoryEditor)
        return;
    if (!AppUser().HasRight(QStringLiteral("catalog_category"), rmView, true))
        return;
    // A category another program deleted opens no empty editor; the tree lets it go.
    if (!CategoryExists(m_connection, record->ID)) {
        // The name is copied first, because the record goes with its node in DropNode and the
        // message still needs it.
        const QString name = record->Name;
        DropNode(vstCategory->currentIndex());
        HtmlMsgError(
            QStringLiteral("Раздел «%1» удалён другим пользователем: редактор не открыт.").arg(name.toHtmlEscaped()));
        return;
    }
    CatalogWindowHooks().OpenCategoryEditor(m_connection, record->ID);
}

// Adds a category beside or inside the focused one, opens its editor and returns the new id, or 0
// when nothing was added. The row is written to the database before the node appears, because the
// tree finds its nodes by id.
int TfFrameCategory::AddCategory(TAddPosition position)
{
    if (!Editing() || !AppUser().HasRight(QStringLiteral("catalog_category"), rmInsert, true))
        return 0;
    const QModelIndex focused = vstCategory->currentIndex();
    const TCategoryDataClass* current = m_model->Record(focused);
    if (!current && position != TAddPosition::After)
        return 0;
    QModelIndex parent;
    int row = -1;
    if (current) {
        parent = position == TAddPosition::Child ? focused : focused.parent();
        // With row 2 focused, Before gives 2 and pushes the focused node down, After gives 3, and
        // Child gives -1, meaning no particular row. With no focused node the row stays -1 at the
        // top level.
        row = position == TAddPosition::Before ? focused.row()
              : position == TAddPosition::After ? focused.row() + 1
                                                : -1;
    }
    auto record = std::make_unique<TCategoryDataClass>();
    record->SetName(QString::fromUtf16(stextnewcategory));
    record->SetParentID(parent.isValid() ? m_model->Record(parent)->ID : 0);
    record->Insert(m_connection);
    // The id is read here because the next line moves the record into the model and leaves this
    // pointer empty.
    const int id = record->ID;
    const QModelIndex added = m_model->InsertNode(parent, row, std::move(record));
    // A new sibling appears at a level already open; only a child may land under a closed node.
    if (position == TAddPosition::Child)
        vstCategory->expand(parent);
    FocusNode(added);
    // Stores the order the tree now shows, since the new node may have shifted the siblings after
    // it. It runs before the editor opens, so the place is already saved by then.
    RenumberChildren(parent);
    EditFocused();
    return id;
}

namespace {

// "N подразделом" / "N подразделами": the instrumental case after "с".
QString WithCount(int n, const char* one, const char* many)
{
    // Singular for 1, 21 and 101, but not for 11 or 111, whose last two digits are 11; 2, 5 and 20
    // take the plural.
    const bool singular = n % 10 == 1 && n % 100 != 11;
    return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(singular ? one : many);
}

// Builds the part of the question that follows the category's name, with its own leading space. 2
// and 1 give " вместе с <b>2 подразделами</b> и <b>1 товаром</b>"; a zero count is left out, and
// two zeros give an empty string. The result is markup, so it must not be escaped again.
QString DeletedWithText(int subCategories, int products)
{
    QStringList parts;
    if (subCategories > 0)
        parts << WithCount(subCategories, "подразделом", "подразделами");
    if (products > 0)
        parts << WithCount(products, "товаром", "товарами");
    return parts.isEmpty() ? QString() : QStringLiteral(" вместе с <b>") + parts.join(QStringLiteral("</b> и <b>"))
                                             + QStringLiteral("</b>");
}

} // namespace

// Deletes the focused category with its subtree, returning true only when the database accepted it
// and the node is gone. The checks run from cheap to costly: rights, open editors, the count, the
// question, and then the delete itself.
bool TfFrameCategory::DeleteCategory()
{
    const QModelIndex focused = vstCategory->currentIndex();
    TCategoryDataClass* record = m_model->Record(focused);
    if (!Editing() || !record || record->ID <= 0
        || !AppUser().HasRight(QStringLiteral("catalog_category"), rmDelete, true))
        return false;
    const auto& isOpen = CatalogWindowHooks().IsCategoryEditorOpen;
    if (isOpen) {
        // The whole subtree goes, so an editor open anywhere in it refuses the delete.
        for (int id : m_model->SubtreeIDs(focused)) {
            if (isOpen(id)) {
                HtmlMsgError(PlainInMessage(QStringLiteral("Ошибка удаления открытого на изменение раздела «%1».")
                                                .arg(m_model->Record(m_model->FindByID(id))->Name)));
                return false;
            }
        }
    }
    // The delete takes the subtree and every product in it: the question says how much.
    int subCategories = 0;
    int products = 0;
    record->CountSubtree(m_connection, subCategories, products);
    // Name and counts go in through one arg call, which fills both places in a single pass, so a
    // "%2" inside a category's name is not taken for the second place.
    if (HtmlMsgQuestion(QStringLiteral("Вы действительно хотите <b>удалить</b> раздел «%1»%2?<br><br><b>ПРЕДУПРЕЖДЕНИЕ:"
                                       "</b> Удаление раздела приведет к необратимому удалению товаров, находящихся "
                                       "разделе!")
                            .arg(PlainInMessage(record->Name), DeletedWithText(subCategories, products)))
        != TfDialogHtml::ResultYes)
        return false;
    // The delete receives the very counts the user has just agreed to. A non-empty answer is the
    // reason it was refused, and the tree then stays as it is.
    const QString refused = record->Delete(m_connection, subCategories, products);
    if (!refused.isEmpty()) {
        HtmlMsgError(PlainInMessage(refused));
        return false;
    }
    DropNode(focused);
    return true;
}

// Removes a node and moves the focus to the next sibling, else the previous one, else the parent.
// Of rows 0, 1, 2, removing 1 focuses the former 2, and removing 2 focuses 1. The successor is
// remembered by id because its index may shift with the removal.
void TfFrameCategory::DropNode(const QModelIndex& focused)
{
    const QModelIndex parent = focused.parent();
    const int row = focused.row();
    const int siblings = m_model->rowCount(parent);
    const int nextId = row + 1 < siblings ? m_model->Record(m_model->index(row + 1, 0, parent))->ID
                       : row > 0          ? m_model->Record(m_model->index(row - 1, 0, parent))->ID
                       : parent.isValid() ? m_model->Record(parent)->ID
                                          : -1;
    // Cleared before the removal so that FocusChanged, which the view may trigger while rows go,
    // does not compare against the record that is leaving.
    m_focused = QPersistentModelIndex();
    m_model->RemoveNode(focused);
    const QModelIndex next = m_model->FindByID(nextId);
    if (next.isValid())
        FocusNode(next);
    else if (m_onSelect)
        m_onSelect(this);
}

// Moves the focused category one place among its siblings. The target row is counted as if the
// node were already taken out, which is what MoveCategory expects: row 0 moved down becomes 1,
// with no correction like the one a drop needs.
bool TfFrameCategory::MoveFocused(bool up)
{
    const QModelIndex focused = vstCategory->currentIndex();
    const TCategoryDataClass* record = m_model->Record(focused);
    if (!Commands || !record || record->DirType < 0 || record->ID <= 0)
        return false;
    const int row = focused.row() + (up ? -1 : 1);
    if (row < 0 || row >= m_model->rowCount(focused.parent()))
        return false;
    if (!AppUser().HasRight(QStringLiteral("catalog_category"), rmModify, true))
        return false;
    return MoveCategory(record->ID, focused.parent(), row);
}

// Tells whether a dragged category may land under the given parent; an invalid parent is the top
// level and is allowed. A parent inside the dragged subtree is refused, since the branch would
// then hang from itself, and so is a parent whose id is not positive.
bool TfFrameCategory::CanDropCategory(int id, const QModelIndex& parent) const
{
    if (!Editing() || !AppUser().HasRight(QStringLiteral("catalog_category"), rmModify, false))
        return false;
    const QModelIndex own = m_model->FindByID(id);
    if (id <= 0 || !own.isValid())
        return false;
    if (parent.isValid() && (m_model->Record(parent)->ID <= 0 || TCategoryTreeModel::IsWithin(parent, own)))
        return false;
    return true;
}

namespace {

// Why a move was not written; the tree is read again afterwards, so nothing of it stays shown.
QString MoveRefusedText(const QString& name, const std::exception& failure)
{
    // Two failures get their own wording: the category was moved elsewhere, or it was deleted. The
    // first also covers the conflict MoveCategory throws itself. Anything else is worded by
    // SaveRefusalText.
    const QString reread = QStringLiteral("Дерево разделов перечитано.");
    if (dynamic_cast<const EEditConflict*>(&failure))
        return QStringLiteral("Раздел «%1» не перемещён: другой пользователь переместил его, пока дерево было открыто. %2")
            .arg(name, reread);
    if (dynamic_cast<const EEditedRecordDeleted*>(&failure))
        return QStringLiteral("Раздел «%1» не перемещён: другой пользователь удалил его, пока дерево было открыто. %2")
            .arg(name, reread);
    return QStringLiteral("Раздел «%1» не перемещён. %2").arg(name, SaveRefusalText(failure, reread));
}

} // namespace

// Moves a category in the tree first and in the database second, because RenumberChildren takes
// the order to store from the tree. A move the model refuses writes nothing; a failed write is
// undone on screen by a full reload. Both parents may be the same, in which case only the order
// changes.
bool TfFrameCategory::MoveCategory(int id, const QModelIndex& parent, int row)
{
    const QModelIndex own = m_model->FindByID(id);
    if (!own.isValid())
        return false;
    // Parents by id: indexes do not survive the move. Id 0 is the top level (or the chooser's root).
    const int oldParentId = m_model->Record(own)->ParentID;
    const int newParentId = parent.isValid() ? m_model->Record(parent)->ID : 0;
    const QString name = m_model->Record(own)->Name;
    if (!m_model->MoveNode(own, parent, row))
        return false;
    try {
        // The parent the tree shows is the one the move starts from: a category another program
        // moved or deleted meanwhile is not moved over that, and nothing of the move is written.
        TNativeTransaction transaction(m_connection);
        const QString caption = QStringLiteral("Родительский раздел");
        TGuardedRow(QStringLiteral("TDIRECTORIES"), QStringLiteral("FID"),
                    {{QStringLiteral("FPARENT"), caption, TGuardKind::Integer}}, id, {oldParentId})
            .Write(m_connection, {newParentId});
        // A move within its parent writes no parent, so nothing above compared it: the stored
        // parent (of the row locked now) must still be the one shown.
        auto q = CreateNativeQuery(m_connection);
        q->SetSQL(QStringLiteral("SELECT FPARENT FROM TDIRECTORIES WHERE FID = :id"));
        q->SetParamIntegerByName(QStringLiteral("id"), id);
        q->Open();
        // An empty FPARENT counts as 0, the top level, so a top category moved among its
        // neighbours compares 0 with 0 and is no conflict.
        const bool moved = !q->Eof() && (q->GetFieldString(0).isEmpty() ? 0 : q->GetFieldInteger(0)) != newParentId;
        q->Close();
        if (moved)
            throw EEditConflict({caption});
        // The new parent's children are renumbered, and the old parent's too when it differs,
        // since the move left a gap there. Both run inside the transaction, so parent and order
        // are stored together or not at all.
        RenumberChildren(m_model->FindByID(newParentId));
        if (oldParentId != newParentId)
            RenumberChildren(m_model->FindByID(oldParentId));
        transaction.Commit();
    } catch (const std::exception& failure) {
        // The tree shows again what the database holds, the user reads why the move did not happen.
        HtmlMsgError(MoveRefusedText(name, failure).toHtmlEscaped());
        // The transaction object has already been destroyed by the time the handler runs, so this
        // reads outside it. The focus then returns to the category, or to its former parent when
        // the category is no longer there.
        Reload();
        if (!ShowCategory(id))
            ShowCategory(oldParentId);
        UpdateActions();
        return false;
    }
    FocusNode(m_model->FindByID(id));
    UpdateActions();
    return true;
}

// Stores the children's order as FORDER, counted from 0 in the order the tree shows: children 7,
// 3, 9 get 0, 1, 2. All of them are written, moved or not, so the tree must already hold the
// wanted order. An invalid parent means the top level.
void TfFrameCategory::RenumberChildren(const QModelIndex& parent)
{
    const std::vector<int> ids = m_model->ChildIDs(parent);
    TBatchSQL batch(m_connection);
    const int entry = batch.AddStatement(QStringLiteral("UPDATE TDIRECTORIES SET FORDER=:a WHERE FID=:b"));
    for (size_t i = 0; i < ids.size(); ++i)
        batch.AddExec2(entry, QString::number(i), QString::number(ids[i]));
    batch.Flush(-1);
}

// The count is registered under this frame's address and must end with the frame. A chooser starts
// none, so it has none to stop.
TfFrameCategory::~TfFrameCategory()
{
    if (!PickMode)
        StopCategoryCount(this);
}

// Loads afresh: the focus goes to SelectID in a chooser, otherwise to the first node, and open
// branches and the scroll position are not kept.
void TfFrameCategory::Reload()
{
    Load(false);
}

// Reads the tree again under the user's hands. Before the first load there is no place to keep, so
// it falls back to Reload.
void TfFrameCategory::ReloadKeepingPlace()
{
    if (!m_loaded) {
        Reload();
        return;
    }
    Load(true);
}

// Replaces all nodes in three steps: note the place if asked, load the model, put the place back.
// Everything noted is an id or a plain value, because indexes and records do not outlive the load.
void TfFrameCategory::Load(bool keepPlace)
{
    // The user's place, by ids: the nodes themselves go with the load.
    std::vector<int> path; // the focused category, then each holding it
    QSet<int> open;
    QStringList marks;
    int scroll = 0;
    if (keepPlace) {
        for (QModelIndex i = vstCategory->currentIndex(); i.isValid(); i = i.parent())
            if (const TCategoryDataClass* r = m_model->Record(i))
                path.push_back(r->ID);
        std::vector<QModelIndex> walk{QModelIndex()};
        // Only open nodes are walked further, so a branch left open beneath a closed one is not
        // noted and comes back closed.
        while (!walk.empty()) {
            const QModelIndex parent = walk.back();
            walk.pop_back();
            for (int row = 0; row < m_model->rowCount(parent); ++row) {
                const QModelIndex child = m_model->index(row, 0, parent);
                if (vstCategory->isExpanded(child)) {
                    open.insert(m_model->Record(child)->ID);
                    walk.push_back(child);
                }
            }
        }
        if (m_checkBoxes)
            marks = m_model->CheckedEntries();
        scroll = vstCategory->verticalScrollBar()->value();
    }
    m_loaded = true;
    // Emptied because its node is about to go; the focus set after the load then counts as new and
    // reaches the owner, unless sameFocus says otherwise.
    m_focused = QPersistentModelIndex();
    m_model->Draggable = Editing();
    vstCategory->setDragDropMode(Editing() ? QAbstractItemView::InternalMove : QAbstractItemView::NoDragDrop);
    // A count still running belongs to the nodes being replaced, so it is stopped before they go.
    if (!PickMode)
        StopCategoryCount(this);
    vstCategory->setUpdatesEnabled(false);
    m_model->Load(m_connection, PickMode, QString::fromUtf16(stextrootcategorytitle), m_checkBoxes, CatalogVariantID);
    QModelIndex focus;
    bool sameFocus = false;
    if (keepPlace) {
        // The first surviving id wins, going upwards. With 9 focused inside 5 inside 2, and both 9
        // and 5 gone, the focus lands on 2 and sameFocus stays false, so the owner hears of the
        // change.
        for (size_t i = 0; i < path.size() && !focus.isValid(); ++i) {
            focus = m_model->FindByID(path[i]);
            sameFocus = focus.isValid() && i == 0;
        }
        if (!focus.isValid())
            focus = m_model->index(0, 0);
        for (int id : open)
            if (const QModelIndex node = m_model->FindByID(id); node.isValid())
                vstCategory->expand(node);
        if (m_checkBoxes)
            m_model->SetCheckedEntries(marks);
    } else if (PickMode) {
        focus = m_model->FindByID(SelectID);
        if (!focus.isValid())
            focus = m_model->index(0, 0);
    } else {
        focus = m_model->index(0, 0);
    }
    vstCategory->setUpdatesEnabled(true);
    if (focus.isValid()) {
        // A chooser opens the way down to the preset category and that category itself. When the
        // place is kept, the branches open before have been opened already.
        if (PickMode && !keepPlace) {
            for (QModelIndex i = focus; i.isValid(); i = i.parent())
                vstCategory->expand(i);
        }
        // The same category still chosen: its list stays as it is (a chooser takes its new record).
        if (sameFocus && !PickMode)
            m_focused = focus;
        vstCategory->selectionModel()->setCurrentIndex(focus, QItemSelectionModel::ClearAndSelect);
        if (!keepPlace)
            vstCategory->scrollTo(focus);
    } else if (keepPlace && m_onSelect) {
        // The reloaded tree is empty, so no node takes the focus and FocusChanged will not report
        // it; the owner is told here.
        m_onSelect(this);
    }
    if (keepPlace) {
        // Set after the branches are open again, since the scroll range depends on how many rows
        // are shown. UpdateActions follows because FocusChanged returns early when the same
        // category stays focused.
        vstCategory->verticalScrollBar()->setValue(scroll);
        UpdateActions();
    }
    if (!PickMode && m_showProductCount && AppConst().ShowProductsCount)
        StartCount();
    // A reload the user did not ask for leaves the keyboard where it is.
    if (!keepPlace && vstCategory->focusPolicy() != Qt::NoFocus && vstCategory->isVisible())
        vstCategory->setFocus();
}

// Sorts the news first and acts afterwards. One item that needs the whole tree makes the
// single-record work pointless, as the reload reads those records too and restarts the count. News
// that arrives before the first load is ignored, since that load will read the current state.
void TfFrameCategory::ReadAnnounced(const std::vector<TRecordNews>& news)
{
    if (!m_loaded)
        return;
    bool whole = false;
    bool products = false;
    std::vector<std::pair<int, TRecordChange>> records;
    for (const TRecordNews& one : news) {
        if (one.table == QStringLiteral("TPRODUCTS")) {
            // A single product added or changed does not restart the count; a deletion or a change
            // to the whole table does.
            products = products || one.kind == TRecordChange::TableChanged || one.kind == TRecordChange::Deleted;
            continue;
        }
        const int id = int(one.key);
        if (one.kind == TRecordChange::TableChanged
            || (one.kind != TRecordChange::Deleted && !m_model->FindByID(id).isValid()))
            whole = true; // a category the tree never read: its place among its siblings is read whole
        else
            records.emplace_back(id, one.kind);
    }
    if (whole) {
        ReloadKeepingPlace();
        return;
    }
    for (const auto& [id, kind] : records) {
        if (kind == TRecordChange::Deleted)
            LetGo(id);
        else
            RefreshCategory(id);
    }
    if (products)
        RestartCount();
}

// Stops the running count before starting another, so two counts for this frame do not overlap. A
// chooser, or a tree with counts turned off, does nothing.
void TfFrameCategory::RestartCount()
{
    if (PickMode || !m_showProductCount || !AppConst().ShowProductsCount)
        return;
    StopCategoryCount(this);
    StartCount();
}

// Takes out a category deleted elsewhere. If the focus is inside the lost branch it goes up to the
// parent first, unlike a delete made here, which goes to a neighbour. Focus outside the branch
// stays where it is, and an id the tree does not hold is ignored.
void TfFrameCategory::LetGo(int id)
{
    const QModelIndex gone = m_model->FindByID(id);
    if (id <= 0 || !gone.isValid())
        return;
    const QModelIndex focused = vstCategory->currentIndex();
    if (focused.isValid() && TCategoryTreeModel::IsWithin(focused, gone)) {
        if (!gone.parent().isValid()) {
            DropNode(gone); // a top category has none above it: its neighbour
            UpdateActions();
            RestartCount();
            return;
        }
        FocusNode(gone.parent());
    }
    // Looked up again by id, because moving the focus may have run the owner's select handler in
    // between.
    m_model->RemoveNode(m_model->FindByID(id));
    UpdateActions();
    RestartCount();
}

void TfFrameCategory::StartCount()
{
    // The callback holds the model weakly and does not touch the frame, so a count delivered after
    // the tree is gone has no effect. The generation passed along lets the model tell a late
    // result from a current one.
    QPointer<TCategoryTreeModel> model = m_model;
    StartCategoryCount(m_connection, this, m_model->CountSnapshot(), m_model->Generation(),
                       [model](quint64 generation, const TCategoryCounts& counts) {
                           if (model)
                               model->ApplyCounts(generation, counts);
                       });
}

// Setting the current index runs FocusChanged, and with it the owner's handler, before the scroll.
// Callers must therefore have the tree in its final state first.
void TfFrameCategory::FocusNode(const QModelIndex& index)
{
    vstCategory->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    vstCategory->scrollTo(index);
}

// Opens the nodes above the category, not the category itself, and focuses it. False means the
// tree does not hold the id; MoveCategory uses that to fall back to the former parent.
bool TfFrameCategory::ShowCategory(int id)
{
    const QModelIndex index = m_model->FindByID(id);
    if (!index.isValid())
        return false;
    for (QModelIndex i = index.parent(); i.isValid(); i = i.parent())
        vstCategory->expand(i);
    FocusNode(index);
    return true;
}

// Reads one category again into its existing record, so pointers to that record stay usable. A
// category no longer in the database is taken out instead. The owner is called again only if the
// category is focused and its FilterData changed.
void TfFrameCategory::RefreshCategory(int id)
{
    const QModelIndex index = m_model->FindByID(id);
    TCategoryDataClass* record = m_model->Record(index);
    if (!record || id <= 0)
        return;
    if (!CategoryExists(m_connection, id)) {
        LetGo(id);
        return;
    }
    // Both values are noted before Load overwrites them in the same record; the comparisons below
    // depend on that.
    const QString condition = record->FilterData;
    const int parentBefore = record->ParentID;
    record->Load(m_connection, id);
    m_model->RecordChanged(index);
    if (record->ParentID != parentBefore) {
        // Its editor gave it another parent: the tree shows it there. A move in the tree starts
        // from the parent shown, and would otherwise write the old one back over the new.
        const bool focused = index == QModelIndex(m_focused);
        // A parent id the tree does not hold leaves the node where it stands; only a known parent,
        // or 0 for the top level, moves it.
        const QModelIndex parent = m_model->FindByID(record->ParentID);
        if (parent.isValid() || record->ParentID == 0)
            m_model->MoveNode(index, parent, -1);
        if (focused)
            ShowCategory(id);
        UpdateActions();
    }
    // Only a changed condition changes what the category lists and counts.
    if (PickMode || record->FilterData == condition)
        return;
    // Found again by id, since the move above may have made the earlier index stale.
    if (m_model->FindByID(id) == QModelIndex(m_focused) && m_onSelect)
        m_onSelect(this);
    if (m_showProductCount && AppConst().ShowProductsCount)
        StartCount();
}

// Passes a focus change on only when the record differs. The same record at another index just
// updates m_focused, so moving a node does not make the owner read its list again. An invalid
// index gives no record, so the handler must accept a null GetSelectedCategory.
void TfFrameCategory::FocusChanged(const QModelIndex& current)
{
    if (current == m_focused)
        return;
    const TCategoryDataClass* before = m_model->Record(m_focused);
    m_focused = current;
    UpdateActions();
    if (m_model->Record(current) != before && m_onSelect)
        m_onSelect(this);
}

TCategoryDataClass* TfFrameCategory::GetSelectedCategory() const
{
    return m_model->Record(vstCategory->currentIndex());
}

QModelIndex TfFrameCategory::FindNodeByID(int id) const
{
    return m_model->FindByID(id);
}

// Answers for a chooser whether the category ownId may go under the focused node. With 5 holding
// 8, focusing 8 is refused because 5 would end up inside itself. Unlike CanDropCategory it does
// not refuse a target whose id is 0, so the chooser's root can be picked.
bool TfFrameCategory::CanMoveUnder(int ownId) const
{
    const QModelIndex own = m_model->FindByID(ownId);
    const QModelIndex focused = vstCategory->currentIndex();
    if (ownId <= 0 || !own.isValid() || !focused.isValid())
        return false;
    if (TCategoryTreeModel::IsWithin(focused, own))
        return false;
    return AppUser().HasRight(QStringLiteral("catalog_category"), rmModify, false);
}

TfFrameCategory* CreateCategoryFrame(QWidget* parent, TNativeConnection* connection, TCategorySelectHandler onSelect,
                                     bool checkBoxes)
{
    return new TfFrameCategory(parent, connection, std::move(onSelect), checkBoxes);
}

TfFrameCategory* CreateCategoryPickFrame(QWidget* parent, TNativeConnection* connection, int selectId,
                                         TCategorySelectHandler onSelect, bool checkBoxes)
{
    auto* frame = new TfFrameCategory(parent, connection, std::move(onSelect), checkBoxes);
    // Both fields can be set after construction because the constructor loads nothing; the
    // caller's first Reload is what reads them.
    frame->PickMode = true;
    frame->SelectID = selectId;
    return frame;
}

} // namespace kv
