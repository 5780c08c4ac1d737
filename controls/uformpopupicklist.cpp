/*
 * Shows the matching items of a pick-list field in a separate frameless window and hands the
 * chosen one back through OnSelect. Rows are refilled between BeginRows and EndRows, then
 * ShowPopup sizes and places the window from their count. A click or Enter ends in RowClick, which
 * acts on m_focusedRow; the view's current-row signal keeps that number up to date. The window
 * opens without activating, so keys arrive through its own keyPressEvent or through HandleKey
 * called from outside. While it is shown, an application-wide event filter watches for presses
 * elsewhere.
 */
#include "controls/uformpopupicklist.h"

#include "controls/htmldrawing.h"
#include "controls/ueditbtnex.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>

namespace kv {

// The shown rows: the pick list's item index and item of each, in list order.
class TPickRowsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_rows.size()))
            return {};
        const auto& [itemIndex, item] = m_rows[index.row()];
        // Only two roles answer: UserRole gives the pick list's item index, UserRole + 1 the text
        // with its markup. The display role stays empty, so a row shows nothing unless
        // TPickRowDelegate draws it.
        if (role == Qt::UserRole)
            return itemIndex;
        if (role == Qt::UserRole + 1)
            return item->DisplayText();
        return {};
    }

    // Opens a model reset that End must close. Add emits no insert signals of its own, so a row
    // added outside the pair would go unnoticed by the view.
    void Begin()
    {
        beginResetModel();
        m_rows.clear();
    }
    void Add(int itemIndex, TPickListItem* item) { m_rows.emplace_back(itemIndex, item); }
    void End() { endResetModel(); }
    // This lookup and Item accept a row out of range, so a m_focusedRow of -1 gives "no item"
    // instead of a bad access.
    int ItemIndex(int row) const { return row >= 0 && row < int(m_rows.size()) ? m_rows[row].first : -1; }
    TPickListItem* Item(int row) const { return row >= 0 && row < int(m_rows.size()) ? m_rows[row].second : nullptr; }

private:
    // The item pointers are borrowed: the model never deletes them, so the items must live until
    // the next Begin clears the rows.
    std::vector<std::pair<int, TPickListItem*>> m_rows;
};

namespace {

constexpr TColor kEvenRowColor = 0xFFF9F2;
constexpr TColor kSelectedColor = 0xFFD5AA;

class TPickRowDelegate : public QStyledItemDelegate {
public:
    TPickRowDelegate(TfFormPopupPickList* popup, TEditButtonPickList* owner)
        : QStyledItemDelegate(popup), m_popup(popup), m_owner(owner) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect r = option.rect;
        // Selection wins over striping; rows 0, 2, 4 are tinted and odd rows keep the view's own
        // background.
        if (option.state & QStyle::State_Selected)
            painter->fillRect(r, ColorToQColor(kSelectedColor));
        else if (index.row() % 2 == 0)
            painter->fillRect(r, ColorToQColor(kEvenRowColor));
        painter->setPen(QColor(0xE0, 0xE0, 0xE0));
        painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        // The filter words are read from the field at paint time, so a repaint is enough for the
        // highlight to follow them.
        const QString text = HighlightFilterWords(index.data(Qt::UserRole + 1).toString(), m_owner->FilterWords());
        TPainterHtmlCanvas canvas(painter, painter->device(), option.font, option.palette.color(QPalette::Text));
        THtmlDrawParams params;
        params.repaintOwner = m_popup->vstFilter->viewport();
        THtmlDrawResult result;
        DrawMiniHtml(canvas, text, THtmlRect{r.left() + 2, r.top() + 1, r.right(), r.bottom()}, params, result);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Measured on the text with its tags turned to carets, as wide as the markup; only a
        // text wider than the row is measured wrapped.
        const QString plain = StripHtmlTags(index.data(Qt::UserRole + 1).toString(), TTagStrip::Caret);
        // The 4 pixels are side margins; the floor of 20 keeps the wrap width positive while the
        // viewport is still tiny.
        const int w = std::max(20, m_popup->vstFilter->viewport()->width() - 4);
        int height = option.fontMetrics.height();
        if (option.fontMetrics.horizontalAdvance(plain) > w)
            height = option.fontMetrics.boundingRect(QRect(0, 0, w, 100000), Qt::TextWordWrap, plain).height();
        // With a 15-pixel font one line gives max(18, 15) + 3 = 21, and a text wrapped to two
        // lines of 15 gives 33.
        return QSize(w, std::max(TfFormPopupPickList::kDefaultRowHeight, height) + 3);
    }

private:
    TfFormPopupPickList* m_popup;
    TEditButtonPickList* m_owner;
};

} // namespace

// The field is the QObject parent and so deletes the list with itself, while the Tool flag still
// makes the list a window of its own.
TfFormPopupPickList::TfFormPopupPickList(TEditButtonPickList* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint), m_owner(owner)
{
    setObjectName(QStringLiteral("fFormPopupPickList"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(162, 146);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ColorToQColor(0xF9BEA0));   // shows through as the frame
    setPalette(pal);
    auto* layout = AlignLayoutOf(this);
    KVBorderPanel1 = new TKVBorderPanel(this);
    KVBorderPanel1->setObjectName(QStringLiteral("KVBorderPanel1"));
    layout->AddWidget(KVBorderPanel1, TAlign::alClient, TBorderSpacing::All(1));
    KVBorderPanel1->Layout()->SetBorderWidth(0);
    pBottom = new QWidget(KVBorderPanel1);
    pBottom->setObjectName(QStringLiteral("pBottom"));
    pBottom->resize(100, 8);
    pBottom->setAutoFillBackground(true);
    KVBorderPanel1->Layout()->AddWidget(pBottom, TAlign::alBottom);
    Grip = new TSizeDragPanel(this, pBottom);
    Grip->resize(100, 7);
    AlignLayoutOf(pBottom)->AddWidget(Grip, TAlign::alBottom);
    m_model = new TPickRowsModel(this);
    vstFilter = new QListView(KVBorderPanel1);
    vstFilter->setObjectName(QStringLiteral("vstFilter"));
    vstFilter->setModel(m_model);
    // Rows beyond the first screens are measured in batches while the list is already shown.
    vstFilter->setLayoutMode(QListView::Batched);
    vstFilter->setBatchSize(200);
    vstFilter->setFrameShape(QFrame::NoFrame);
    vstFilter->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    vstFilter->setWordWrap(true);
    vstFilter->setUniformItemSizes(false);
    vstFilter->setFocusPolicy(Qt::NoFocus);
    vstFilter->setItemDelegate(new TPickRowDelegate(this, owner));
    KVBorderPanel1->Layout()->AddWidget(vstFilter, TAlign::alClient);
    // Must follow setModel, which gives the view a new selection model; a connection made earlier
    // would listen to the old one.
    connect(vstFilter->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    m_focusedRow = current.row();   // a change to no row keeps the old one
            });
    connect(vstFilter, &QListView::clicked, this, [this](const QModelIndex& index) {
        // Set here as well, because clicking the row that is already current emits no
        // currentRowChanged.
        m_focusedRow = index.row();
        RowClick();
    });
}

TfFormPopupPickList::~TfFormPopupPickList()
{
    // Covers deletion while the list is still shown: once this destructor has run, this class's
    // hideEvent can no longer be called.
    qApp->removeEventFilter(this);
}

void TfFormPopupPickList::BeginRows()
{
    m_model->Begin();
    // The old row number means nothing in the new list, and the current-row handler ignores an
    // invalid index, so it has to be cleared here.
    m_focusedRow = -1;
}

void TfFormPopupPickList::AddRow(int itemIndex, TPickListItem* item)
{
    m_model->Add(itemIndex, item);
}

void TfFormPopupPickList::EndRows()
{
    m_model->End();
}

int TfFormPopupPickList::RowCount() const
{
    return m_model->rowCount();
}

int TfFormPopupPickList::RowItemIndex(int row) const
{
    return m_model->ItemIndex(row);
}

void TfFormPopupPickList::ShowPopup(int x, int y, int width, int maxWidth)
{
    setMaximumWidth(maxWidth > 0 ? maxWidth : QWIDGETSIZE_MAX);
    QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect work = screen->availableGeometry();
    // With a bottom strip of 8 the minimum is 18 * 6 + 8 + 2 = 118. So 3 rows (54) open at 118, 10
    // rows at 180, and 20 or more at 360 unless half the screen is less.
    const int minHeight = kDefaultRowHeight * kMinVisibleRows + pBottom->height() + 2;
    const int maxHeight = std::max(minHeight, screen->geometry().height() / 2);
    setMinimumHeight(minHeight);
    setMaximumHeight(maxHeight);
    int height = std::min(kDefaultRowHeight * RowCount(), kDefaultRowHeight * 20);
    height = std::clamp(height, minHeight, maxHeight);
    // QRect::bottom() is the last pixel inside, hence the + 1. With a work area ending at 1040, y
    // = 900 and height 180 would reach 1080, so y becomes 720 and the window ends where it would
    // have begun.
    if (y + height > work.bottom() + 1)
        y -= height;
    if (y < work.top()) {
        // Clamped to the top edge; the height shrinks so the window stays in the work area.
        y = work.top();
        height = std::min(height, work.height());
    }
    // Likewise sideways: the right edge moves to the given x, and the left edge of the work area
    // then has the last word.
    if (x + width > work.right() + 1)
        x -= width;
    if (x < work.left())
        x = work.left();
    setGeometry(x, y, width, height);
    show();
    raise();
}

void TfFormPopupPickList::RowClick()
{
    // The choice may close the field's window, and this list with it, before it returns.
    const QPointer<TfFormPopupPickList> self(this);
    if (TPickListItem* item = m_model->Item(m_focusedRow); item && OnSelect)
        OnSelect(RowItemIndex(m_focusedRow), item);
    if (self)
        hide();
}

void TfFormPopupPickList::HandleKey(int key)
{
    switch (key) {
    case Qt::Key_Escape:
        hide();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Fetched before RowClick, since the choice may destroy the field and this list; after
        // that call only the guarded pointer may be used.
        const QPointer<QLineEdit> edit = m_owner->Edit();
        RowClick();
        // The field's form may act on the key's release (as after a choice in the field).
        if (edit)
            QCoreApplication::postEvent(edit, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
        break;
    }
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int step = (key == Qt::Key_PageUp || key == Qt::Key_PageDown) ? 10 : 1;
        const int dir = (key == Qt::Key_Up || key == Qt::Key_PageUp) ? -1 : 1;
        int row = vstFilter->currentIndex().row();
        // With no current row, Down starts at the first row and Up at the last. Otherwise the step
        // is clamped: among 50 rows, PageDown goes from 3 to 13 and from 45 to 49. An empty list
        // has no current row, so clamp never sees an upper bound of -1.
        row = row < 0 ? (dir > 0 ? 0 : RowCount() - 1) : std::clamp(row + dir * step, 0, RowCount() - 1);
        // Moving the current index also updates m_focusedRow through the connected signal, so
        // Enter picks this row.
        if (RowCount() > 0)
            vstFilter->setCurrentIndex(m_model->index(row));
        break;
    }
    default:
        break;
    }
}

void TfFormPopupPickList::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        HandleKey(event->key());
        break;
    default:
        // Typing goes on in the field.
        if (QLineEdit* e = m_owner->Edit()) {
            // The press is delivered at once from a stack copy; the release is posted, which needs
            // a heap event that Qt then owns, and arrives after the press has been handled.
            QKeyEvent copy(QEvent::KeyPress, event->key(), event->modifiers(), event->text());
            QApplication::sendEvent(e, &copy);
            QCoreApplication::postEvent(e, new QKeyEvent(QEvent::KeyRelease, event->key(), event->modifiers(), event->text()));
        }
        event->accept();
        break;
    }
}

void TfFormPopupPickList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Installed only while shown, as a filter on the application sees the events of all its
    // objects. Installing it again does not stack it.
    qApp->installEventFilter(this);
}

void TfFormPopupPickList::hideEvent(QHideEvent* event)
{
    qApp->removeEventFilter(this);
    QWidget::hideEvent(event);
}

bool TfFormPopupPickList::eventFilter(QObject* watched, QEvent* event)
{
    // A click anywhere outside the list and its field, or leaving the program, closes it.
    if (event->type() == QEvent::MouseButtonPress) {
        // Objects that are not widgets give null and are skipped. The list and the field need
        // separate tests, because isAncestorOf does not look across window borders and the list is
        // its own window.
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->isWindow() == false && !isAncestorOf(w) && w != this && !m_owner->isAncestorOf(w) && w != m_owner)
            hide();
        else if (w && w->isWindow() && w != this && w != m_owner->window())
            hide();
    } else if (event->type() == QEvent::ApplicationDeactivate) {
        hide();
    }
    // Nothing is swallowed: the press that closes the list still reaches the widget under the
    // mouse.
    return false;
}

} // namespace kv
