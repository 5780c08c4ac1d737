/*
 * Lists the entries of one folder, previews the clicked one and hands back the path of the chosen
 * one. The mode decides which entries count and which backdrop lies under the preview. A click
 * starts a short timer whose timeout loads the picture that PreviewPath names, while a double
 * click, Enter or the select button leads to aSelectExecute. That method fills the result path,
 * and SelectCatalogLayout takes an empty path for a cancelled dialog.
 */
#include "reports/catalog/uprintcatalogmaketselect.h"

#include "controls/alignlayout.h"
#include "controls/speedbuttonex.h"
#include "grid/gridroutines.h"
#include "reports/module/freportselect.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QTimer>

namespace kv::report {

namespace {

// The 16-pixel icon is painted 2 pixels below the top of the row, so this height leaves 2 pixels
// under it as well.
constexpr int kItemHeight = 20;
constexpr int kItemIcon = 51;

// Icon 51 and the name 20 pixels right of it; the selected item bold in highlight colours.
class TMaketItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        // One painter serves all the items of the view, so the bold font and the highlight pen
        // must not reach the next item.
        p->save();
        p->fillRect(option.rect, selected ? pal.highlight() : pal.base());
        const QIcon icon = ImageListIcon(GridImages().Icons16, kItemIcon);
        if (!icon.isNull())
            icon.paint(p, QRect(option.rect.left() + 2, option.rect.top() + 2, 16, 16));
        QFont font = option.font;
        font.setBold(selected);
        p->setFont(font);
        p->setPen(selected ? pal.highlightedText().color() : pal.text().color());
        p->drawText(option.rect.adjusted(20, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft,
                    index.data(Qt::DisplayRole).toString());
        p->restore();
    }
    // The icon is drawn by paint and unknown to the base class, so its 20 pixels are added to the
    // width here.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width() + 20, kItemHeight};
    }
};

// The preview keeps the picture's proportions inside its box, centred.
class TPreviewLabel : public QLabel {
public:
    using QLabel::QLabel;
    void SetPicture(const QPixmap& picture)
    {
        m_picture = picture;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_picture.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // A margin of 8 pixels stays on each side. A label of 316 x 216 leaves a box of 300 x 200;
        // a picture of 600 x 800 becomes 150 x 200 there and is drawn at (83, 8). Small pictures
        // are enlarged in the same way.
        const QSize box = this->size() - QSize(16, 16);
        const QSize size = m_picture.size().scaled(box, Qt::KeepAspectRatio);
        p.drawPixmap(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size), m_picture);
    }

private:
    QPixmap m_picture;
};

QString WithSlash(QString path)
{
    // Paths are built as folder + name without a separator, so the slash has to be there already.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

} // namespace

TfPrintCatalogMaketSelect::TfPrintCatalogMaketSelect(const QString& folder, int mode)
    : m_folder(WithSlash(folder)), m_mode(mode)
{
    setObjectName(QStringLiteral("fPrintCatalogMaketSelect"));
    setWindowTitle(QStringLiteral("Выбор макета"));
    resize(560, 400);

    aSelect = NewReportAction(this, "aSelect", QStringLiteral("Выбрать"), 28);
    aClose = NewReportAction(this, "aClose", QStringLiteral("Отмена"), 13);
    aClose->setShortcut(QKeySequence(Qt::Key_Escape));
    addActions({aSelect, aClose});
    connect(aSelect, &QAction::triggered, this, &TfPrintCatalogMaketSelect::aSelectExecute);
    connect(aClose, &QAction::triggered, this, &TfPrintCatalogMaketSelect::aCloseExecute);

    pBottom = new QWidget(this);
    pBottom->setObjectName(QStringLiteral("pBottom"));
    pBottom->setFixedHeight(30);
    AlignChild(pBottom, TAlign::alBottom, {4, 2, 4, 4});
    auto* row = new QHBoxLayout(pBottom);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    row->addWidget(ReportToolbarButton(pBottom, aSelect));
    row->addWidget(ReportToolbarButton(pBottom, aClose));

    lvItems = new QListWidget(this);
    lvItems->setObjectName(QStringLiteral("lvItems"));
    lvItems->setFixedWidth(220);
    lvItems->setItemDelegate(new TMaketItemDelegate(lvItems));
    lvItems->setUniformItemSizes(true);
    // The filter sees Enter before the list does, which lets the key choose the item.
    lvItems->installEventFilter(this);
    AlignChild(lvItems, TAlign::alLeft, {4, 4, 2, 2});

    auto* previewPanel = new QWidget(this);
    previewPanel->setObjectName(QStringLiteral("pPreview"));
    AlignChild(previewPanel, TAlign::alClient, {2, 4, 4, 2});
    // the decorative backdrop of template previews: a sheet with a shadow
    iBackground = new QWidget(previewPanel);
    iBackground->setObjectName(QStringLiteral("iBackground"));
    iBackground->setStyleSheet(QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f4f4f4, "
                                              "stop:1 #d8d8d8); border: 1px solid #b0b0b0;"));

    sBGRect = new QWidget(previewPanel);
    sBGRect->setObjectName(QStringLiteral("sBGRect"));
    sBGRect->setStyleSheet(QStringLiteral("background: #d6ebff; border: 1px solid silver;"));

    auto* preview = new TPreviewLabel(previewPanel);
    iPreview = preview;
    iPreview->setObjectName(QStringLiteral("iPreview"));
    iPreview->setAttribute(Qt::WA_TranslucentBackground);
    iPreview->hide();
    // the three share one place: the preview over whichever backdrop the mode shows
    auto* stack = new QGridLayout(previewPanel);
    stack->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : std::initializer_list<QWidget*>{iBackground, sBGRect, iPreview})
        stack->addWidget(w, 0, 0);

    PreviewTimer = new QTimer(this);
    PreviewTimer->setObjectName(QStringLiteral("PreviewTimer"));
    PreviewTimer->setSingleShot(true);
    PreviewTimer->setInterval(200);
    connect(PreviewTimer, &QTimer::timeout, this, &TfPrintCatalogMaketSelect::ShowPreview);
    // Each click restarts the 200 ms count, so a quick run of clicks loads only the last picture.
    connect(lvItems, &QListWidget::itemClicked, this, [this] { PreviewTimer->start(); });
    connect(lvItems, &QListWidget::itemDoubleClicked, this, [this] {
        if (aSelect->isEnabled())
            aSelectExecute();
    });
    connect(lvItems, &QListWidget::itemSelectionChanged, this, &TfPrintCatalogMaketSelect::aSelectUpdate);
    aSelectUpdate();
}

void TfPrintCatalogMaketSelect::showEvent(QShowEvent* event)
{
    TfBaseModalForm::showEvent(event);
    // LoadItems sets the flag itself, so a list filled before the window appears is not read a
    // second time.
    if (!m_loaded)
        LoadItems();
}

bool TfPrintCatalogMaketSelect::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lvItems && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && aSelect->isEnabled()) {
            aSelectExecute();
            // The key counts as handled and does not travel on to the list or the dialog.
            return true;
        }
    }
    return TfBaseModalForm::eventFilter(watched, event);
}

void TfPrintCatalogMaketSelect::LoadItems()
{
    m_loaded = true;
    iBackground->setVisible(m_mode == mTemplates);
    sBGRect->setVisible(m_mode == mElements);
    // All three widgets fill the same grid cell, so the preview has to be on top of the backdrop
    // to be seen.
    iPreview->raise();
    m_items.clear();
    lvItems->clear();
    const QDir dir(m_folder);
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted)) {
        // Hidden entries take part too, and the order is the one the directory gives. A folder
        // without its preview picture is left out, so each template listed had one when the list
        // was read.
        const bool keep = m_mode == mTemplates
                              ? entry.isDir() && QFileInfo(entry.absoluteFilePath() + QStringLiteral("/trumb.1.jpg")).isFile()
                              : !entry.isDir();
        if (keep)
            m_items << entry.fileName();
    }
    lvItems->addItems(m_items);
    aSelectUpdate();
}

QString TfPrintCatalogMaketSelect::PreviewPath() const
{
    const QListWidgetItem* item = lvItems->currentItem();
    if (!item)
        return {};
    return m_mode == mElements ? m_folder + item->text()
                               : m_folder + item->text() + QStringLiteral("/trumb.1.jpg");
}

void TfPrintCatalogMaketSelect::ShowPreview()
{
    // A direct call makes a pending timeout needless; stopping the timer avoids loading the same
    // picture twice.
    PreviewTimer->stop();
    const QString path = PreviewPath();
    // The cast holds because the constructor creates iPreview as a TPreviewLabel.
    auto* preview = static_cast<TPreviewLabel*>(iPreview);
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        // Counts the attempts to load an existing file, whether or not it can be decoded.
        ++m_previewLoads;
        preview->SetPicture(QPixmap(path));
        iPreview->show();
    } else {
        preview->SetPicture({});
        iPreview->hide();
    }
}

void TfPrintCatalogMaketSelect::aSelectUpdate()
{
    // An item can be current without being selected, so both are tested.
    aSelect->setEnabled(lvItems->currentItem() != nullptr && lvItems->currentItem()->isSelected());
}

void TfPrintCatalogMaketSelect::aSelectExecute()
{
    // The state is worked out afresh, since double click and Enter come here without the button.
    // Past the check the current item is not null.
    aSelectUpdate();
    if (!aSelect->isEnabled())
        return;
    m_resultPath = m_folder + lvItems->currentItem()->text();
    SetAccepted(true);
    accept();
}

void TfPrintCatalogMaketSelect::aCloseExecute()
{
    // The empty path is what tells the caller of a cancel.
    m_resultPath.clear();
    reject();
}

bool SelectCatalogLayout(const QString& folder, int mode, QString& result)
{
    TfPrintCatalogMaketSelect form(folder, mode);
    form.ShowDialog();
    // The path is taken over after a cancel as well, so the caller's earlier value in `result` is
    // lost then.
    result = form.ResultPath();
    return !result.isEmpty();
}

} // namespace kv::report
