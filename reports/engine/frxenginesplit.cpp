// AllowSplit: a band's items cut between the lines of their texts into parts on pages.

#include "reports/engine/frxengineimpl.h"

#include <QTextLayout>

namespace kv::report {

namespace {

// The lines a text item is set in: where each starts in the text and where it ends below the
// item's top.
struct TTextLine {
    int start;
    double bottom;
};

std::vector<TTextLine> TextLines(const TfrxPreparedItem& item, const QFont& font)
{
    std::vector<TTextLine> lines;
    QTextOption option;
    option.setWrapMode(item.wordWrap ? QTextOption::WordWrap : QTextOption::NoWrap);
    const double width = std::max(1.0, item.rect.width() - 2 * item.gapX);
    double y = item.gapY;
    int offset = 0;
    for (const QString& paragraph : item.text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        bool first = true;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            y += line.height();
            lines.push_back({offset + (first ? 0 : line.textStart()), y});
            first = false;
        }
        layout.endLayout();
        if (paragraph.isEmpty() && lines.empty())
            lines.push_back({offset, y});
        offset += int(paragraph.size()) + 1;
    }
    return lines;
}

} // namespace

bool TfrxEngine::Impl::FitsAbove(const std::vector<TfrxPreparedItem>& items, double room) const
{
    for (const TfrxPreparedItem& item : items) {
        const QRectF r = item.rect.normalized();
        if (r.bottom() <= room + 0.01)
            return true;
        if (item.kind == TfrxPreparedItem::Text && r.top() < room && item.font >= 0) {
            const std::vector<TTextLine> lines = TextLines(item, m_out->Font(item.font));
            if (!lines.empty() && r.top() + lines.front().bottom <= room + 0.01)
                return true;
        }
    }
    return false;
}

bool TfrxEngine::Impl::SplitItems(std::vector<TfrxPreparedItem>& items, double& cut, double pageRoom,
                                  std::vector<TfrxPreparedItem>& rest, double& restHeight)
{
    constexpr double kFar = 1e6;
    // pictures and shapes are not cut where the next part can hold them whole
    auto movesWhole = [pageRoom](const TfrxPreparedItem& item) {
        return (item.kind == TfrxPreparedItem::Picture || item.kind == TfrxPreparedItem::Shape)
               && item.rect.normalized().height() <= pageRoom + 0.01;
    };
    for (bool moved = true; moved;) {
        moved = false;
        for (const TfrxPreparedItem& item : items) {
            const QRectF r = item.rect.normalized();
            if (r.top() < cut - 0.01 && r.bottom() > cut + 0.01 && movesWhole(item)) {
                cut = std::max(0.0, r.top());
                moved = true;
            }
        }
    }
    std::vector<TfrxPreparedItem> here;
    bool any = false;
    restHeight = 0;
    for (TfrxPreparedItem& item : items) {
        const QRectF r = item.rect.normalized();
        if (r.bottom() <= cut + 0.01) {
            any = true;
            here.push_back(std::move(item));
            continue;
        }
        if (r.top() >= cut - 0.01) {
            item.rect.translate(0, -cut);
            restHeight = std::max(restHeight, item.rect.normalized().bottom());
            rest.push_back(std::move(item));
            continue;
        }
        if (item.kind == TfrxPreparedItem::Text && item.font >= 0 && !item.text.isEmpty()) {
            const std::vector<TTextLine> lines = TextLines(item, m_out->Font(item.font));
            size_t keep = 0;
            while (keep < lines.size() && r.top() + lines[keep].bottom <= cut + 0.01)
                ++keep;
            if (keep == 0) {
                // not one line above the cut: the whole text goes on from the top of the next part
                item.rect.moveTop(0);
                restHeight = std::max(restHeight, item.rect.bottom());
                rest.push_back(std::move(item));
                continue;
            }
            any = true;
            TfrxPreparedItem next = item;
            item.rect.setBottom(cut);
            if (keep < lines.size()) {
                const int at = lines[keep].start;
                QString first = item.text.left(at);
                if (first.endsWith(QLatin1Char('\n')))
                    first.chop(1);
                next.text = item.text.mid(at);
                item.text = first;
                const double need = lines.back().bottom - lines[keep - 1].bottom + 2 * next.gapY;
                next.rect = QRectF(next.rect.left(), 0, next.rect.width(), std::max(r.bottom() - cut, need));
                restHeight = std::max(restHeight, next.rect.bottom());
                rest.push_back(std::move(next));
            }
            here.push_back(std::move(item));
            continue;
        }
        // a picture, shape or line across the cut: its upper part here, the lower there, each
        // within the part an earlier cut left it
        any = true;
        TfrxPreparedItem next = item;
        const QRectF above(-kFar, -kFar, 2 * kFar, kFar + cut);
        item.clip = item.clip.isEmpty() ? above : item.clip.intersected(above);
        next.rect.translate(0, -cut);
        const QRectF below(-kFar, 0, 2 * kFar, kFar);
        next.clip = next.clip.isEmpty() ? below : next.clip.translated(0, -cut).intersected(below);
        restHeight = std::max(restHeight, next.rect.normalized().bottom());
        here.push_back(std::move(item));
        rest.push_back(std::move(next));
    }
    items = std::move(here);
    return any;
}

void TfrxEngine::Impl::DropHiddenLines(TfrxPreparedItem& item) const
{
    if (item.kind != TfrxPreparedItem::Text || item.clip.isEmpty() || item.font < 0 || item.text.isEmpty())
        return;
    const QRectF r = item.rect.normalized();
    const double cut = item.clip.bottom();
    if (r.bottom() <= cut + 0.01)
        return;
    const std::vector<TTextLine> lines = TextLines(item, m_out->Font(item.font));
    if (lines.empty())
        return;
    // a text centred or at the bottom starts below the top by what its box leaves over
    const double total = lines.back().bottom - item.gapY;
    const double inner = r.height() - 2 * item.gapY;
    const double shift = item.align & Qt::AlignVCenter ? (inner - total) / 2 : item.align & Qt::AlignBottom ? inner - total : 0;
    size_t keep = 0;
    while (keep < lines.size() && r.top() + shift + lines[keep].bottom <= cut + 0.01)
        ++keep;
    if (keep == lines.size())
        return;
    QString shown = item.text.left(lines[keep].start);
    if (shown.endsWith(QLatin1Char('\n')))
        shown.chop(1);
    item.text = shown;
    // the lines left stay where they showed: set from the top, as far down as they were
    item.gapY = float(item.gapY + shift);
    item.align = (item.align & ~(Qt::AlignVCenter | Qt::AlignBottom)) | Qt::AlignTop;
}

} // namespace kv::report
