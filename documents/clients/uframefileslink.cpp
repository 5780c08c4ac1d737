/*
 * Shows the files packed in one record's zip archive as icons and lets the user add, open, save or
 * delete them. OpenStorage sets the folder, opens the archive for the key and then applies the
 * editable flag; the folder must come first because Open builds the archive path from it. Commands
 * arrive from buttons, the popup menu, a double click or a drop and work on the storage; adding
 * and deleting then reload the list. List rows and storage indexes run in step, so the selected
 * row serves directly as the storage index.
 */
#include "documents/clients/uframefileslink.h"

#include "controls/htmldrawing.h"
#include "controls/udialoghtml.h"
#include "documents/clients/uclientdata.h"
#include "grid/gridroutines.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QUuid>

namespace kv {

namespace {

const QString kAllFiles = QStringLiteral("Все файлы (*.*)");

QString ItemCaption(const TFileLinkData& item)
{
    // The size goes on a line of its own under the name.
    return item.Name + QStringLiteral("\n~") + FormatFileSize(item.Size);
}

// Keeps only the dragged URLs that point to existing local files; web links and folders are
// dropped. Null data or data without URLs gives an empty list, which the event filter takes as
// nothing to accept.
QStringList LocalFiles(const QMimeData* data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            files << url.toLocalFile();
    return files;
}

} // namespace

TfFrameFilesLink::TfFrameFilesLink(QWidget* owner) : TfFrameBase(owner)
{
    setObjectName(QStringLiteral("fFrameFilesLink"));
    // The frame owns these actions, and a button and a menu entry share each one, so enabling or
    // disabling an action in UpdateActions is enough for both.
    auto action = [this](const char* name, const QString& text, const QString& hint, void (TfFrameFilesLink::*slot)(),
                         const QIcon& icon) {
        auto* a = new QAction(icon, text, this);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(hint);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    const TGridImages images = GridImages();
    aFileLinkAdd = action("aFileLinkAdd", QStringLiteral("Добавить файл"), QStringLiteral("Добавить файл"),
                          &TfFrameFilesLink::aFileLinkAddExecute, ImageListIcon(images.Icons16, 6));
    aFileLinkEdit = action("aFileLinkEdit", QStringLiteral("Открыть ..."), QStringLiteral("Открыть файл"),
                           &TfFrameFilesLink::aFileLinkEditExecute, ImageListIcon(images.Toolbar16, 14));
    aFileLinkDelete = action("aFileLinkDelete", QStringLiteral("Удалить ..."), QStringLiteral("Удалить файл"),
                             &TfFrameFilesLink::aFileLinkDeleteExecute, ImageListIcon(images.Icons16, 8));
    aFileLinkSave = action("aFileLinkSave", QStringLiteral("Сохранить ..."), QStringLiteral("Сохранить файл"),
                           &TfFrameFilesLink::aFileLinkSaveExecute, ImageListIcon(images.Toolbar16, 23));

    PANEL_ATTACHMENTS = new QWidget(this);
    PANEL_ATTACHMENTS->setObjectName(QStringLiteral("PANEL_ATTACHMENTS"));
    AlignChild(PANEL_ATTACHMENTS, TAlign::alClient);

    FRAME_ATTACH_TITLE = new QWidget(PANEL_ATTACHMENTS);
    FRAME_ATTACH_TITLE->setObjectName(QStringLiteral("FRAME_ATTACH_TITLE"));
    FRAME_ATTACH_TITLE->setFixedHeight(26);
    AlignChild(FRAME_ATTACH_TITLE, TAlign::alTop, {2, 2, 2, 0});
    auto* title = new QHBoxLayout(FRAME_ATTACH_TITLE);
    title->setContentsMargins(4, 0, 2, 0);
    title->setSpacing(2);
    auto* caption = new QLabel(QStringLiteral("Файлы"), FRAME_ATTACH_TITLE);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    title->addWidget(caption);
    title->addStretch();
    auto button = [this, title](const char* name, QAction* a) {
        auto* b = new TSpeedButtonEx(FRAME_ATTACH_TITLE);
        b->setObjectName(QLatin1String(name));
        b->SetFlat(true);
        b->SetAction(a);
        // The buttons show only the icon; the action's text is still needed for the popup menu.
        b->SetShowCaption(false);
        b->setFixedSize(24, 22);
        title->addWidget(b);
        return b;
    };
    sbFileLinkAdd = button("sbFileLinkAdd", aFileLinkAdd);
    sbFileLinkDelete = button("sbFileLinkDelete", aFileLinkDelete);
    sbSep = new QFrame(FRAME_ATTACH_TITLE);
    sbSep->setObjectName(QStringLiteral("sbSep"));
    sbSep->setFrameShape(QFrame::VLine);
    sbSep->setFixedWidth(6);
    title->addWidget(sbSep);
    sbFileLinkEdit = button("sbFileLinkEdit", aFileLinkEdit);
    sbFileLinkSave = button("sbFileLinkSave", aFileLinkSave);

    ListFileLink = new QListWidget(PANEL_ATTACHMENTS);
    ListFileLink->setObjectName(QStringLiteral("ListFileLink"));
    ListFileLink->setViewMode(QListView::IconMode);
    ListFileLink->setIconSize(QSize(32, 32));
    ListFileLink->setGridSize(QSize(120, 76));
    ListFileLink->setResizeMode(QListView::Adjust);
    ListFileLink->setMovement(QListView::Static);
    ListFileLink->setWordWrap(true);
    ListFileLink->setSelectionMode(QAbstractItemView::SingleSelection);
    ListFileLink->setContextMenuPolicy(Qt::CustomContextMenu);
    ListFileLink->setAcceptDrops(true);
    // In an item view the drag events reach the viewport, not the list itself, so the viewport has
    // to accept drops and carry the event filter.
    ListFileLink->viewport()->setAcceptDrops(true);
    ListFileLink->viewport()->installEventFilter(this);
    AlignChild(ListFileLink, TAlign::alClient, {2, 2, 2, 2});
    // The first press of a double click has already selected the item, so the command can find it
    // through the selection and the signal's argument is not needed.
    connect(ListFileLink, &QListWidget::itemDoubleClicked, this, [this] { aFileLinkEditExecute(); });
    connect(ListFileLink, &QListWidget::itemSelectionChanged, this, &TfFrameFilesLink::UpdateActions);
    pmFileLinkEdit = new QMenu(this);
    pmFileLinkEdit->setObjectName(QStringLiteral("pmFileLinkEdit"));
    // For a scroll area the requested position is in viewport coordinates, hence the mapping
    // through the viewport rather than the list.
    connect(ListFileLink, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pmFileLinkEdit->popup(ListFileLink->viewport()->mapToGlobal(pos)); });
    // Has to come last: it touches the actions, the separator, the menu and the list. It also
    // fills the popup menu for the first time and, with no storage open yet, disables all four
    // actions.
    SetEditable(false);
}

TfFrameFilesLink::~TfFrameFilesLink() = default;

// The new frame is written back through the reference, so the caller's pointer must be null before
// the first call. Later calls reuse that frame and ignore `parent`.
void TfFrameFilesLink::OpenStorage(TfFrameFilesLink*& frame, QWidget* parent, const QString& folder,
                                   const QString& key, bool editable)
{
    if (!frame) {
        frame = new TfFrameFilesLink(parent);
        frame->show();
    }
    frame->SetFolder(folder);
    frame->Open(key);
    frame->SetEditable(editable);
}

// The old storage is dropped before the new key is tried, so a key without a usable archive name
// leaves an empty list instead of the previous record's files. The folder is read only here: a
// later SetFolder takes effect at the next Open.
void TfFrameFilesLink::Open(const QString& key)
{
    m_key = key;
    m_storage.reset();
    const QString name = ClientArchiveName(key);
    if (!name.isEmpty())
        m_storage = std::make_unique<TFileLinkStorage>(QDir(m_folder).filePath(name + QStringLiteral(".zip")));
    FillList();
}

// Rebuilds the items in storage order, which keeps row numbers equal to storage indexes; sorting
// the widget would make the commands act on the wrong file. Clearing also drops the selection, so
// open, save and delete end up disabled until the user picks a file.
void TfFrameFilesLink::FillList()
{
    ListFileLink->setUpdatesEnabled(false);
    ListFileLink->clear();
    const QIcon icon = ImageListIcon(GridImages().Toolbar32, 77);
    // An item constructed with the list as its parent is appended to that list and owned by it.
    if (m_storage)
        for (int i = 0; i < m_storage->Count(); ++i)
            new QListWidgetItem(icon, ItemCaption(m_storage->GetItem(i)), ListFileLink);
    ListFileLink->setUpdatesEnabled(true);
    UpdateActions();
}

void TfFrameFilesLink::SetEditable(bool flag)
{
    m_editable = flag;
    // The buttons follow their actions' visibility.
    aFileLinkAdd->setVisible(flag);
    aFileLinkDelete->setVisible(flag);
    sbSep->setVisible(flag);
    // The menu is rebuilt because its entries depend on the flag: read only gives open and save;
    // editable gives add, a separator, open, save and delete. Clearing does not destroy the four
    // actions, since they belong to the frame and not to the menu.
    pmFileLinkEdit->clear();
    if (flag) {
        pmFileLinkEdit->addAction(aFileLinkAdd);
        pmFileLinkEdit->addSeparator();
    }
    pmFileLinkEdit->addAction(aFileLinkEdit);
    pmFileLinkEdit->addAction(aFileLinkSave);
    if (flag)
        pmFileLinkEdit->addAction(aFileLinkDelete);
    UpdateActions();
}

// Goes by the selection, not the current item, and answers -1 when nothing is selected. Single
// selection mode means there is at most one item to choose from.
int TfFrameFilesLink::SelectedIndex() const
{
    const QList<QListWidgetItem*> items = ListFileLink->selectedItems();
    return items.isEmpty() ? -1 : ListFileLink->row(items.first());
}

// A key can be set while the storage is null, when no archive name could be made from it, so both
// are tested. Opening and saving remain possible in a read-only list.
void TfFrameFilesLink::UpdateActions()
{
    const bool keySet = !m_key.isEmpty();
    aFileLinkAdd->setEnabled(keySet && m_editable && m_storage);
    const bool item = keySet && m_storage && m_storage->Count() > 0 && SelectedIndex() >= 0;
    aFileLinkEdit->setEnabled(item);
    aFileLinkSave->setEnabled(item);
    aFileLinkDelete->setEnabled(item && m_editable);
}

// Needs an open storage, which AddFiles checks beforehand. A file the storage already holds is
// refused with a message, not replaced.
bool TfFrameFilesLink::AddOne(const QString& fileName)
{
    if (m_storage->IndexOf(fileName) >= 0) {
        HtmlMsgError(PlainInMessage(QStringLiteral("Файл с именем «%1» уже прикреплен!").arg(QFileInfo(fileName).fileName())));
        return false;
    }
    const bool ok = m_storage->AddFiles(fileName);
    if (!ok)
        HtmlMsgError(PlainInMessage(QStringLiteral("Ошибка создания архива: ") + m_storage->LastError()));
    return ok;
}

// A refused file does not stop the others: three files of which one is already attached give 2.
// The list is reloaded once, after the last file.
int TfFrameFilesLink::AddFiles(const QStringList& fileNames)
{
    if (!m_storage || !m_editable || m_key.isEmpty())
        return 0;
    int added = 0;
    for (const QString& file : fileNames)
        if (AddOne(file))
            ++added;
    FillList();
    // The reload cleared the selection; making the last row current selects it and so enables the
    // commands for it.
    if (added > 0)
        ListFileLink->setCurrentRow(ListFileLink->count() - 1);
    return added;
}

// The method is public, so it tests the action's state itself. A cancelled choice comes back as an
// empty name and adds nothing.
void TfFrameFilesLink::aFileLinkAddExecute()
{
    if (!aFileLinkAdd->isEnabled())
        return;
    const QString file = OnChooseOpenFile
                             ? OnChooseOpenFile()
                             : QFileDialog::getOpenFileName(this, QStringLiteral("Выберите файл"), QString(), kAllFiles);
    if (!file.isEmpty())
        AddFiles({file});
}

// Opens a temporary copy, so changes made in the other program do not go back into the archive.
// The fresh identifier keeps two openings of one entry apart, and the suffix is kept because the
// system picks the program by it: "plan.pdf" becomes "~", 32 hex digits and ".pdf".
void TfFrameFilesLink::aFileLinkEditExecute()
{
    const int index = SelectedIndex();
    if (!m_storage || index < 0)
        return;
    const QString suffix = QFileInfo(m_storage->GetItem(index).Name).suffix();
    const QString target = QDir(QDir::tempPath())
                               .filePath(QStringLiteral("~") + QUuid::createUuid().toString(QUuid::Id128).toUpper()
                                         + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
    m_lastOpened = target;
    if (!m_storage->ExtractToFile(index, target, false)) {
        HtmlMsgError(m_storage->LastError());
        return;
    }
    if (OnOpenFile)
        OnOpenFile(target);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(target));
}

void TfFrameFilesLink::aFileLinkSaveExecute()
{
    const int index = SelectedIndex();
    if (!m_storage || index < 0)
        return;
    // Entry names of archives made elsewhere may carry folders; only the bare name is offered.
    const QString name = QFileInfo(m_storage->GetItem(index).Name).fileName();
    const QString suffix = QFileInfo(name).suffix();
    QString target;
    if (OnChooseSaveFile) {
        target = OnChooseSaveFile(name, suffix);
    } else {
        QFileDialog dialog(this, QStringLiteral("Сохранить прикрепленный файл"), name, kAllFiles);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(suffix);
        // The dialog's own overwrite question is switched off because the check below asks for
        // both ways of choosing a name; otherwise the user would be asked twice.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            target = dialog.selectedFiles().first();
    }
    if (target.isEmpty())
        return;
    if (QFileInfo::exists(target)
        && HtmlMsgQuestion(QStringLiteral("Файл «%1» уже существует<br>Заменить?").arg(QFileInfo(target).fileName()))
               == TfDialogHtml::ResultNo)
        return;
    if (!m_storage->ExtractToFile(index, target, false))
        HtmlMsgError(m_storage->LastError());
}

// Removes the entry only after an explicit yes. The list is reloaded even when deletion fails, so
// it shows what the storage holds afterwards.
void TfFrameFilesLink::aFileLinkDeleteExecute()
{
    const int index = SelectedIndex();
    if (!m_storage || index < 0 || !m_editable)
        return;
    if (HtmlMsgQuestion(QStringLiteral("Вы действительно хотите удалить прикрепленный файл «%1»?")
                            .arg(m_storage->GetItem(index).Name))
        != TfDialogHtml::ResultYes)
        return;
    if (!m_storage->Delete(index))
        HtmlMsgError(PlainInMessage(QStringLiteral("Ошибка создания архива: ") + m_storage->LastError()));
    FillList();
}

// Returning true ends the handling here, so the list's own drag code never sees the events dealt
// with below; everything else goes on to the base class.
bool TfFrameFilesLink::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ListFileLink->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // The enter and move events both derive from QDropEvent, so one cast serves both.
            auto* drag = static_cast<QDropEvent*>(event);
            if (m_editable && m_storage && !LocalFiles(drag->mimeData()).isEmpty())
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList files = LocalFiles(drop->mimeData());
            if (!m_editable || !m_storage || files.isEmpty()) {
                drop->ignore();
                return true;
            }
            drop->acceptProposedAction();
            AddFiles(files);
            return true;
        }
        default: break;
        }
    }
    return TfFrameBase::eventFilter(watched, event);
}

} // namespace kv
