/*
 * Builds the icon picker window and keeps its two lists in step with the shared icon list.
 * ShowIcons spreads the slots over ListStandard and ListUser, each entry carrying its slot index,
 * and ChosenIndex reads that index back for OK to hand to the select handler. Adding and deleting
 * change the shared list in place and then rewrite the archive of user icons. OpenImageListPicker
 * runs the whole sequence: it sets the handler, fills the lists and only then shows the window.
 */
#include "catalog/category/uformimglistedit.h"

#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/start/appexceptionhandler.h"
#include "catalog/data/usericons.h"
#include "catalog/editor/editorparts.h"
#include "grid/gridroutines.h"
#include "controls/alignlayout.h"
#include "controls/htmldrawing.h"

#include <QAction>
#include <QFileDialog>
#include <QFrame>
#include <QListWidget>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>

namespace kv {

namespace {


// Icon mode would let the user drag entries about, hence the static movement. Adjust lays the rows
// out again on a resize, and the 44 by 40 cell leaves room for the index number under the 16 pixel
// icon.
QListWidget* NewIconList(QWidget* parent, const char* name)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setViewMode(QListView::IconMode);
    list->setFlow(QListView::LeftToRight);
    list->setWrapping(true);
    list->setResizeMode(QListView::Adjust);
    list->setMovement(QListView::Static);
    list->setIconSize(QSize(16, 16));
    list->setGridSize(QSize(44, 40));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

// Ties the button to the action both ways: a click triggers the action, and a change of the action
// copies its enabled flag back. The text is taken once, here.
QPushButton* NewButton(QWidget* parent, QAction* action)
{
    auto* button = new QPushButton(action->text(), parent);
    // Dropping the first letter turns aAdd into ButtonAdd and aDelete into ButtonDelete.
    button->setObjectName(QStringLiteral("Button") + action->objectName().mid(1));
    button->setFixedSize(90, 25);
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    QObject::connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
    return button;
}

} // namespace

// The icon list is kept as a bare pointer and edited in place, so it must outlive this window.
TfFormImgListEdit::TfFormImgListEdit(TChildDoc* doc, TImageList* icons, int firstUser, const QString& archivePath)
    : TfBaseChildForm(doc, nullptr), m_icons(icons), m_firstUser(firstUser), m_archivePath(archivePath)
{
    setObjectName(QStringLiteral("fFormImgListEdit"));
    setWindowTitle(QStringLiteral("Выбор значка"));
    resize(518, 460);
    auto* container = new QWidget(this);
    container->setObjectName(QStringLiteral("PCONTAINER"));

    aOK = new QAction(QStringLiteral("OK"), this);
    aOK->setObjectName(QStringLiteral("aOK"));
    connect(aOK, &QAction::triggered, this, [this] {
        const int index = ChosenIndex();
        // Index 0 is a real icon, so only a negative value means that nothing is chosen.
        if (index >= 0)
            SelectAndClose(index, QString(), QString(), QString(), QString());
    });
    aCancel = new QAction(QStringLiteral("Отмена"), this);
    aCancel->setObjectName(QStringLiteral("aCancel"));
    connect(aCancel, &QAction::triggered, this, [this] { CloseChild(); });
    aAdd = new QAction(QStringLiteral("Добавить ..."), this);
    aAdd->setObjectName(QStringLiteral("aAdd"));
    connect(aAdd, &QAction::triggered, this, [this] {
        // A cancelled dialog gives an empty list, on which AddIcons returns at once.
        const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("Добавить значки ..."), QString(),
                                                                QStringLiteral("Bitmaps (*.png)"));
        AddIcons(files);
    });
    aDelete = new QAction(QStringLiteral("Удалить"), this);
    aDelete->setObjectName(QStringLiteral("aDelete"));
    connect(aDelete, &QAction::triggered, this, [this] { DeleteSelectedIcon(); });

    AddButtonBar(container, {aCancel, aOK}, aOK);

    RadioStandard = new QRadioButton(QStringLiteral("Использовать стандартные значки"), container);
    RadioStandard->setObjectName(QStringLiteral("RadioStandard"));
    RadioStandard->setChecked(true);
    AlignChild(RadioStandard, TAlign::alTop, {8, 6, 8, 2});
    ListStandard = NewIconList(container, "ListStandard");
    ListStandard->setFixedHeight(200);
    AlignChild(ListStandard, TAlign::alTop, {8, 0, 8, 4});
    RadioUser = new QRadioButton(QStringLiteral("Использовать другие значки (сохраняются в папку данных)"), container);
    RadioUser->setObjectName(QStringLiteral("RadioUser"));
    AlignChild(RadioUser, TAlign::alTop, {8, 4, 8, 2});
    auto* userButtons = new QWidget(container);
    userButtons->setObjectName(QStringLiteral("PUSERBUTTONS"));
    userButtons->setFixedWidth(100);
    AlignChild(userButtons, TAlign::alRight, {0, 0, 8, 4});
    for (QAction* action : {aAdd, aDelete})
        AlignChild(NewButton(userButtons, action), TAlign::alTop, {5, 0, 5, 4});
    ListUser = NewIconList(container, "ListUser");
    AlignChild(ListUser, TAlign::alClient, {8, 0, 4, 4});

    // A click in a list switches its radio button on; a double click also confirms.
    for (auto [list, radio] : {std::pair{ListStandard, RadioStandard}, std::pair{ListUser, RadioUser}}) {
        connect(list, &QListWidget::itemClicked, this, [radio = radio] { radio->setChecked(true); });
        connect(list, &QListWidget::itemDoubleClicked, this, [this, radio = radio] {
            // The radio button goes first: ChosenIndex reads the list it stands for, and its
            // toggled signal lets UpdateActions enable aOK. Triggering a disabled action does
            // nothing.
            radio->setChecked(true);
            aOK->trigger();
        });
        connect(list, &QListWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
        // Switching the radio button alone changes the chosen index without any selection signal,
        // so the actions are refreshed here too.
        connect(radio, &QRadioButton::toggled, this, [this] { UpdateActions(); });
    }
    DockInTab(container);
}

// The index is stored with the entry because a row number cannot replace it: with 100 standard
// icons, row 0 of ListUser is index 100. The item constructor already appends the entry to the
// list.
QListWidgetItem* TfFormImgListEdit::NewEntry(QListWidget* list, int index)
{
    auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(m_icons->Image(index))), QString::number(index), list);
    item->setData(Qt::UserRole, index);
    return item;
}

// Rebuilds both lists from the slots; with a first user index of 3 and five slots, 0 to 2 go to
// ListStandard, 3 and 4 to ListUser. A current index that is out of range or names an empty slot
// selects nothing, which leaves OK disabled.
void TfFormImgListEdit::ShowIcons(int current)
{
    ListStandard->clear();
    ListUser->clear();
    for (int index = 0; index < m_icons->Count(); ++index) {
        QListWidget* list = index < m_firstUser ? ListStandard : ListUser;
        QListWidgetItem* item = NewEntry(list, index);
        // An empty slot (an emptied user icon, a standard index no picture takes) keeps its
        // index but is no icon to choose.
        item->setHidden(IsEmptyIconSlot(m_icons->Image(index)));
        if (index == current && !item->isHidden()) {
            list->setCurrentItem(item);
            (list == ListStandard ? RadioStandard : RadioUser)->setChecked(true);
        }
    }
    UpdateActions();
}

// Both lists can hold a selection at the same time; the checked radio button decides which one
// counts.
int TfFormImgListEdit::ChosenIndex() const
{
    const QListWidget* list = RadioUser->isChecked() ? ListUser : ListStandard;
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : selected.first()->data(Qt::UserRole).toInt();
}

// Delete follows the selection in ListUser alone, even while the standard icons are switched on.
void TfFormImgListEdit::UpdateActions()
{
    aOK->setEnabled(ChosenIndex() >= 0);
    aDelete->setEnabled(!ListUser->selectedItems().isEmpty());
}

// A failed write is shown to the user and not raised, so the callers still go on to refresh the
// actions.
bool TfFormImgListEdit::SaveArchive()
{
    QString error;
    if (WriteUserIconArchive(*m_icons, m_firstUser, m_archivePath, &error))
        return true;
    AppExceptionHandler().HandleException(this, error);
    return false;
}

int TfFormImgListEdit::AddIcons(const QStringList& files)
{
    // The empty list is tested first, so a cancelled file dialog does not reach the check of
    // rights.
    if (files.isEmpty() || !AppUser().HasRight(kRightSettings, rmModify, true))
        return 0;
    int added = 0;
    for (const QString& file : files) {
        const int index = AddUserIcon(*m_icons, file);
        // A refused file is skipped and the rest still go in: three files with one refused return
        // 2.
        if (index < 0)
            continue;
        // Each new entry becomes the current one in turn, so the last icon added ends up chosen.
        ListUser->setCurrentItem(NewEntry(ListUser, index));
        RadioUser->setChecked(true);
        ++added;
    }
    // One write covers the whole batch, and none happens when no file was taken.
    if (added)
        SaveArchive();
    UpdateActions();
    return added;
}

// The slot is emptied, not removed. Removing slot 7 would turn icon 8 into 7, and an index already
// handed out would then show another picture.
bool TfFormImgListEdit::DeleteSelectedIcon()
{
    const QList<QListWidgetItem*> selected = ListUser->selectedItems();
    if (selected.isEmpty() || !AppUser().HasRight(kRightSettings, rmDelete, true))
        return false;
    QListWidgetItem* item = selected.first();
    const int index = item->data(Qt::UserRole).toInt();
    m_icons->Replace(index, EmptyIconSlot(m_icons->Size()));
    item->setHidden(true);
    // Hiding an entry does not deselect it. Without this, ChosenIndex could still return the
    // emptied slot when no other entry is left to select.
    item->setSelected(false);
    // The entry now standing in its place, else the last one.
    QListWidgetItem* next = nullptr;
    for (int row = ListUser->row(item) + 1; row < ListUser->count() && !next; ++row)
        if (!ListUser->item(row)->isHidden())
            next = ListUser->item(row);
    // Runs only when nothing visible follows. With rows 0 to 3, row 2 hidden and row 3 just
    // deleted, it passes over row 2 and picks row 1.
    for (int row = ListUser->row(item) - 1; row >= 0 && !next; --row)
        if (!ListUser->item(row)->isHidden())
            next = ListUser->item(row);
    if (next)
        ListUser->setCurrentItem(next);
    SaveArchive();
    UpdateActions();
    return true;
}

// Returns null when there is no shared 16 pixel icon list to pick from. The choice arrives later
// through `picked`, not through the return value.
TfFormImgListEdit* OpenImageListPicker(int current, std::function<void(int index)> picked)
{
    // The select event is shared by child forms; here only its code matters, as it carries the
    // icon index.
    const TSelectEvent onSelect = [picked = std::move(picked)](QObject*, int code, const QString&, const QString&,
                                                               const QString&, const QString&) {
        if (picked)
            picked(code);
    };
    // A picker found open answers the window that asked last, not the one that opened it.
    if (auto* open = FindChildForm<TfFormImgListEdit>(0, true, true)) {
        open->SetOnSelect(onSelect);
        return open;
    }
    const TGridImages images = GridImages();
    if (!images.Icons16)
        return nullptr;
    // Without the container there is no child document, and the form is shown as a window of its
    // own.
    TChildDoc* doc = MultiDocContainer ? NewChildDoc(0) : nullptr;
    auto* form = new TfFormImgListEdit(doc, images.Icons16, images.FirstUserIcon,
                                       AppFolders ? AppFolders->ResourcesPath + QStringLiteral("addicons.zip")
                                                  : QString());
    form->SetModalMode(true);
    form->SetOnSelect(onSelect);
    form->ShowIcons(current);
    if (doc) {
        doc->resize(518, 460);
        doc->show();
    } else {
        form->show();
    }
    return form;
}

} // namespace kv
