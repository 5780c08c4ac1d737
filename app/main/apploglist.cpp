/*
 * Shows messages as rows of varying height under a heading and keeps the scroll position on row
 * tops. Heights come from a measuring run of the drawing routine and are cached in m_heights,
 * which runs parallel to m_items; scrolling, hit testing and painting add up these same heights
 * from the top. Adding, clearing and resizing therefore adjust the cache before UpdateScroll
 * recomputes the range. A change of the scroll bar comes back through SnapToRow, which may correct
 * it.
 */
#include "app/main/apploglist.h"

#include "controls/htmldrawing.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <utility>

namespace kv {

namespace {
constexpr int kIconWidth = 20;
} // namespace

TAppLogList::TAppLogList(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("AppLogList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(16);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { SnapToRow(value); });
    setFocusPolicy(Qt::StrongFocus);
}

TAppLogList::~TAppLogList() = default;

int TAppLogList::DefaultRowHeight() const
{
    // Raised to the font's text height.
    return std::max(18, fontMetrics().height());
}

int TAppLogList::TextWidth() const
{
    // Matches the width paintEvent gives a row's text, from kIconWidth + 2 to width - 2: a
    // viewport of 300 pixels leaves 276.
    return std::max(50, viewport()->width() - kIconWidth - 4);
}

int TAppLogList::MeasureText(const QString& text, int width)
{
    TPainterHtmlCanvas canvas(nullptr, viewport(), font(), palette().color(QPalette::Text));
    THtmlDrawParams params;
    params.images = Images;
    params.measureOnly = true;
    THtmlDrawResult result;
    // The rectangle is made far taller than a message needs, since only the resulting height is
    // wanted.
    DrawMiniHtml(canvas, text, THtmlRect{0, 0, width, 1 << 20}, params, result);
    return result.heightOut;
}

int TAppLogList::HeaderHeight()
{
    return MeasureText(Header, viewport()->width() - 4) + 4;
}

int TAppLogList::RowHeight(int index)
{
    int& h = m_heights[size_t(index)];
    // Zero can mark an unmeasured row because a measured one is at least 18 + 3 = 21 pixels high.
    if (h == 0) {
        // Measured on the text followed by five blanks and "1", as the row is drawn.
        const int needed = MeasureText(m_items[size_t(index)]->Text() + QStringLiteral("     1"), TextWidth());
        h = std::max(DefaultRowHeight(), needed) + 3;
    }
    return h;
}

void TAppLogList::AddItem(std::unique_ptr<TLogDataClass> item)
{
    m_items.push_back(std::move(item));
    // Must be in place before UpdateScroll, which looks up a height for every item.
    m_heights.push_back(0);
    UpdateScroll();
    SetFocusedIndex(Count() - 1);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TAppLogList::Clear()
{
    m_items.clear();
    m_heights.clear();
    m_focused = -1;
    UpdateScroll();
    viewport()->update();
    emit FocusChanged();
}

void TAppLogList::SetFocusedIndex(int index)
{
    // An index out of range becomes -1, so FocusedFullText needs to test only for a negative one;
    // Clear, which removes the rows, resets it too.
    m_focused = (index >= 0 && index < Count()) ? index : -1;
    viewport()->update();
    emit FocusChanged();
}

QString TAppLogList::FocusedFullText() const
{
    return m_focused < 0 ? QString() : m_items[size_t(m_focused)]->FullText();
}

std::vector<int> TAppLogList::EntryTops()
{
    std::vector<int> tops{0, HeaderHeight()};
    for (int i = 0; i < Count(); ++i)
        tops.push_back(tops.back() + RowHeight(i));
    return tops;
}

void TAppLogList::UpdateScroll()
{
    const std::vector<int> tops = EntryTops();
    const int total = tops.back();
    const int page = viewport()->height();
    // The end is the first row from which the rest fits: the last row shows whole, and so does
    // the top one; only a last row taller than the list ends at the list's foot.
    int end = std::max(0, total - page);
    // With tops 0, 30, 60, 90, a foot at 150 and a page of 100, the plain end would be 50, inside
    // a row; the first top at or past it is 60, so scrolling ends there with 10 blank pixels
    // below. The foot itself is left out of the search because no row starts there.
    if (end > 0) {
        const auto from = std::find_if(tops.begin(), tops.end() - 1, [&](int top) { return top >= total - page; });
        if (from != tops.end() - 1)
            end = *from;
    }
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setRange(0, end);
}

void TAppLogList::SnapToRow(int value)
{
    // Stored before setValue below, which re-enters this method through valueChanged and needs the
    // current position as its previous one.
    const int previous = std::exchange(m_lastValue, value);
    const std::vector<int> tops = EntryTops();
    for (size_t k = 0; k + 1 < tops.size(); ++k) {
        if (value < tops[k] || value >= tops[k + 1])
            continue;
        if (value == tops[k] || tops[k + 1] - tops[k] > viewport()->height())
            return;
        // Comes back here once with a row's top.
        verticalScrollBar()->setValue(value > previous ? std::min(tops[k + 1], verticalScrollBar()->maximum())
                                                       : tops[k]);
        return;
    }
}

// Takes y in viewport coordinates. A pixel on the border of two rows belongs to the lower one; the
// heading and the space below the last row give -1.
int TAppLogList::RowAt(int y)
{
    int top = HeaderHeight() - verticalScrollBar()->value();
    for (int i = 0; i < Count(); ++i) {
        const int h = RowHeight(i);
        if (y >= top && y < top + h)
            return i;
        top += h;
    }
    return -1;
}

void TAppLogList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The text is laid out to the viewport's width, so a resize makes every cached height stale.
    std::fill(m_heights.begin(), m_heights.end(), 0);
    UpdateScroll();
}

void TAppLogList::mousePressEvent(QMouseEvent* event)
{
    const int row = RowAt(event->position().toPoint().y());
    if (row >= 0)
        SetFocusedIndex(row);
    QAbstractScrollArea::mousePressEvent(event);
}

bool TAppLogList::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int row = RowAt(help->pos().y());
        if (row >= 0) {
            // The hint carries the whole message.
            QToolTip::showText(help->globalPos(), HtmlToPlainText(m_items[size_t(row)]->FullText()), viewport());
            return true;
        }
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TAppLogList::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const QColor base = palette().color(QPalette::Base);
    painter.fillRect(viewport()->rect(), base);
    TPainterHtmlCanvas canvas(&painter, viewport(), font(), palette().color(QPalette::Text));
    THtmlDrawParams params;
    params.images = Images;
    THtmlDrawResult result;
    const int width = viewport()->width();
    int top = -verticalScrollBar()->value();
    const int headerHeight = HeaderHeight();
    DrawMiniHtml(canvas, Header, THtmlRect{2, top + 2, width - 2, top + headerHeight}, params, result);
    top += headerHeight;
    // Stops at the first row below the viewport. Rows above it are not drawn, but their heights
    // still count towards top, which must advance exactly as in RowAt or clicks would hit the
    // wrong row.
    for (int i = 0; i < Count() && top < viewport()->height(); ++i) {
        const int h = RowHeight(i);
        if (top + h > 0) {
            const TLogDataClass* item = m_items[size_t(i)].get();
            if (i == m_focused)
                painter.fillRect(QRect(0, top, width, h), palette().color(QPalette::Highlight).lighter(170));
            // Without a valid image the icon column stays empty and the text keeps its indent.
            if (Images && item->ImageIndex() >= 0 && item->ImageIndex() < Images->Count())
                painter.drawImage(QPoint(2, top + 1), Images->Image(item->ImageIndex()));
            THtmlDrawResult rowResult;
            DrawMiniHtml(canvas, item->Text(), THtmlRect{kIconWidth + 2, top + 1, width - 2, top + h}, params,
                         rowResult);
        }
        top += h;
    }
}

} // namespace kv
