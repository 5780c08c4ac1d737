// One band printed: where it goes (moved on, split, cut), its items placed, its sub-reports
// and child bands after it.

#include "reports/engine/frxengineimpl.h"

namespace kv::report {

void TfrxEngine::Impl::PrintBand(TfrxBand* band, int childDepth, bool dataRow)
{
    if (!band)
        return;
    TBandPrint p;
    p.band = band;
    p.dataRow = dataRow;
    if (!BeginBand(p))
        return;
    JoinColumnLine(p);
    p.state = m_interp && !p.pageBand ? std::optional(m_interp->SaveState()) : std::nullopt;
    p.repeatedBefore = m_repeated;
    p.height = BuildBand(band, p.items, p.subs);
    // a record beside the first of its line stays on its line's page
    p.held = p.sameRow || m_rowHeld;
    if (!p.pageBand)
        MoveOnWhereItDoesNotFit(p);
    if (!p.pageBand && band->Flag(QStringLiteral("ResetPageNumbers")) && m_out->PageCount() > 1 && m_y <= m_colTop + 0.01
        && m_col == 0 && m_pageBase != m_out->PageCount() - 1)
        StartNumbering(true); // at the top of a page it reached without a break of its own
    if (!p.pageBand && !p.held && band->Flag(QStringLiteral("AllowSplit")))
        SplitOverPages(p);
    double advance = p.height;
    QRectF clip;
    if (!p.pageBand && m_y + p.height > m_limit + 0.01) {
        // taller than a whole page: printed once, cut at the page's end
        Fault(band, QStringLiteral("полоса выше страницы, напечатана обрезанной"));
        advance = std::max(0.0, m_limit - m_y);
        clip = QRectF(0, m_y, m_paperW, advance);
    }
    PlaceItems(p, p.items, clip);
    const double bandTop = m_y;
    m_lastBandTop = m_y;
    ++m_placed;
    m_y += advance;
    ResetAggregates(band);
    RunEvent(band, band->Attr(QStringLiteral("OnAfterPrint")));
    PrintSubreportsAndGoOn(p, bandTop);

    if (childDepth < 32)
        if (TfrxBand* child = FindChildBand(band))
            PrintBand(child, childDepth + 1);
}

bool TfrxEngine::Impl::BeginBand(TBandPrint& p)
{
    TfrxBand* band = p.band;
    if (++m_bands > engine::kMaxBands) {
        Fault(band, QStringLiteral("напечатано более %1 полос, подготовка остановлена").arg(engine::kMaxBands));
        throw engine::TLimitReached();
    }
    // the row is in its totals while its band's handlers and texts run
    if (p.dataRow) {
        p.before = SaveAggregates(band);
        Accumulate(band);
    }
    // A failing handler may have left texts it sets from the previous record: the band is left
    // out rather than printed with them, and so is its row from the totals.
    if (!RunEvent(band, band->OnBeforePrint(), QStringLiteral("; полоса не напечатана"))) {
        RestoreAggregates(p.before);
        return false;
    }
    if (!band->Visible()) {
        RestoreAggregates(p.before, true); // a hidden row counts only where a total asks for it
        return false;
    }
    return true;
}

void TfrxEngine::Impl::JoinColumnLine(TBandPrint& p)
{
    TfrxBand* band = p.band;
    p.columnBand = band->Kind() == TfrxBandKind::ColumnHeader || band->Kind() == TfrxBandKind::ColumnFooter;
    // page and column bands have their own place, outside the flow of the others
    p.pageBand = band->Kind() == TfrxBandKind::PageHeader || band->Kind() == TfrxBandKind::PageFooter || p.columnBand;
    // A data band with Columns sets its records across the band; the next record of the same
    // band goes on in the line's next column, every other band starts below the line.
    p.columns = p.dataRow ? std::clamp(band->Integer(QStringLiteral("Columns"), 1), 1, 50) : 1;
    if (!p.pageBand) {
        p.sameRow = p.columns > 1 && m_columnLine.band == band && m_columnLine.column < p.columns && m_pageOpen;
        if (p.sameRow) {
            const double width = band->Number(QStringLiteral("ColumnWidth")) > 0 ? band->Number(QStringLiteral("ColumnWidth"))
                                                                                : band->Width() / p.columns;
            p.columnX = m_columnLine.column * (width + std::max(0.0, band->Number(QStringLiteral("ColumnGap"))));
            m_y = m_columnLine.top;
        } else if (!m_cell.band) {
            CloseColumnLine();
        }
    }
    if (!p.pageBand && !m_pageOpen)
        StartPage();
}

void TfrxEngine::Impl::MoveOnWhereItDoesNotFit(TBandPrint& p)
{
    TfrxBand* band = p.band;
    // every kind of band but the page's own may ask for a page of its own
    const bool newPage = band->StartNewPage() && m_y > m_colTop + 0.01 && !p.held;
    // a band that may split prints here what fits (below), unless not one line of it does
    const bool splits = band->Flag(QStringLiteral("AllowSplit")) && !p.held && m_y + p.height > m_limit + 0.01
                        && FitsAbove(p.items, m_limit - m_y);
    // KeepChild: the band goes on with its child bands when together they fit a page
    double kept = p.height;
    if (band->Flag(QStringLiteral("KeepChild")) && !p.held && !splits && m_y + p.height <= m_limit + 0.01) {
        const double together = p.height + ChildrenHeight(band);
        if (together <= m_limit - m_breakTop + 0.01)
            kept = together;
    }
    // a band taller than a whole page is cut where it starts: moved on, it would leave this
    // page short and be cut all the same
    const bool fitsAPage = p.height <= m_limit - m_breakTop + 0.01;
    if (!newPage && (p.held || splits || !fitsAPage || m_y + kept <= m_limit + 0.01 || m_y <= m_breakTop + 0.01))
        return;
    // The band moves on: what its build did is undone, and it is built again where it
    // prints, so [Page#], Engine.CurY and its handlers see that page and place.
    p.items.clear();
    p.subs.clear();
    if (p.state)
        m_interp->RestoreState(*p.state);
    m_repeated = p.repeatedBefore;
    // the row is added where it prints: the page it leaves sums without it
    if (p.dataRow)
        RestoreAggregates(p.before);
    if (!newPage && m_col + 1 < m_columns) {
        NextColumnOrPage();
    } else {
        FinishPage(false);
        if (band->Flag(QStringLiteral("ResetPageNumbers")))
            StartNumbering();
        StartPage();
    }
    if (p.dataRow) {
        p.before = SaveAggregates(band);
        Accumulate(band);
    }
    p.height = BuildBand(band, p.items, p.subs);
}

void TfrxEngine::Impl::PlaceItems(const TBandPrint& p, std::vector<TfrxPreparedItem>& parts, const QRectF& clip)
{
    const double x = m_xBase + m_left + (p.pageBand && !p.columnBand ? 0 : m_col * m_colWidth + p.columnX);
    auto& page = m_out->Pages().back();
    const std::int32_t placement = ++m_placements;
    const bool pageFooter = p.band && p.band->Kind() == TfrxBandKind::PageFooter;
    for (TfrxPreparedItem& item : parts) {
        item.placement = placement;
        item.pageFooter = pageFooter;
        item.rect.translate(x, m_y);
        if (!item.clip.isEmpty())
            item.clip.translate(x, m_y);
        if (!clip.isEmpty()) {
            if (item.rect.top() >= clip.bottom())
                continue;
            item.clip = item.clip.isEmpty() ? clip : item.clip.intersected(clip);
            DropHiddenLines(item);
        }
        if (KeepOnPaper(item, p.band))
            page.items.push_back(std::move(item));
    }
}

bool TfrxEngine::Impl::KeepOnPaper(TfrxPreparedItem& item, const TfrxComponent* owner)
{
    // what a template puts past the paper's edge would print nowhere: cut at the edge, said once
    const QRectF paper(0, 0, m_paperW, m_paperH);
    QRectF r = item.rect.normalized();
    if (!item.clip.isEmpty()) {
        // what shows of it (a line has no area: QRectF's own intersection would lose it)
        const QRectF c = item.clip.normalized();
        r = QRectF(QPointF(std::max(r.left(), c.left()), std::max(r.top(), c.top())),
                   QPointF(std::min(r.right(), c.right()), std::min(r.bottom(), c.bottom())));
        if (r.width() < 0 || r.height() < 0)
            return true; // nothing of it shows anywhere: the clip keeps it off the paper
    }
    if (r.left() >= -0.01 && r.top() >= -0.01 && r.right() <= paper.right() + 0.01 && r.bottom() <= paper.bottom() + 0.01)
        return true;
    if (owner)
        Notice(QStringLiteral("off paper"), owner, QStringLiteral("объекты выходят за край листа, напечатаны обрезанными по нему"));
    const QRectF clip = item.clip.isEmpty() ? paper : item.clip.intersected(paper);
    if (clip.isEmpty() || r.left() >= paper.right() || r.top() >= paper.bottom() || r.right() <= 0 || r.bottom() <= 0)
        return false;
    item.clip = clip;
    DropHiddenLines(item);
    return true;
}

void TfrxEngine::Impl::SplitOverPages(TBandPrint& p)
{
    // what fits prints here, split between lines of its texts; the rest goes on in the next
    // column or page, as often as it takes
    while (m_y + p.height > m_limit + 0.01) {
        std::vector<TfrxPreparedItem> whole = p.items, rest;
        double restHeight = 0;
        double cut = m_limit - m_y;
        if (!SplitItems(p.items, cut, m_limit - m_breakTop, rest, restHeight)) {
            p.items = std::move(whole);
            if (m_y <= m_breakTop + 0.01)
                break; // not one line fits a whole page: cut below
        } else {
            PlaceItems(p, p.items, QRectF());
            p.split = true;
            p.items = std::move(rest);
            p.height = std::max(restHeight, p.height - cut);
        }
        m_y = m_limit;
        NextColumnOrPage();
    }
}

void TfrxEngine::Impl::PrintSubreportsAndGoOn(TBandPrint& p, double bandTop)
{
    // sub-reports start at their own place in the band, side by side; the band's flow goes on
    // below the longest of them
    const size_t bandPage = m_out->Pages().size();
    const bool inLine = p.columns > 1 && !p.pageBand;
    // A record in a line of columns: its sub-reports print in its column, as part of it; beside
    // the line's first record they do not break the page either.
    TColumnLine line;
    const bool rowHeld = m_rowHeld;
    if (inLine && !p.subs.empty()) {
        line = std::exchange(m_columnLine, {});
        m_xBase += p.columnX;
        m_rowHeld = p.sameRow;
    }
    const double below = PrintSubreports(p.subs, p.split ? m_y : bandTop, bandPage, p.split);
    if (!inLine) {
        if (!p.subs.empty())
            m_y = below;
        return;
    }
    double rowTop = bandTop;
    if (!p.subs.empty()) {
        m_xBase -= p.columnX;
        m_rowHeld = rowHeld;
        m_columnLine = line;
        if (m_out->Pages().size() != bandPage) {
            // it went on on a new page: the line goes on there, from its last band
            rowTop = m_lastBandTop;
            if (p.sameRow)
                m_columnLine.top = rowTop, m_columnLine.height = 0;
        }
    }
    if (!p.sameRow)
        m_columnLine = {p.band, 0, rowTop, 0, p.columns, Where()};
    const double bottom = p.subs.empty() ? m_y : std::max(m_y, below);
    m_columnLine.height = std::max(m_columnLine.height, bottom - m_columnLine.top);
    if (m_cellColumns.value(p.band)) {
        // its child bands and details go on under it, in its column
        m_y = bottom;
        m_cell = {p.band, m_xBase};
        m_xBase += p.columnX;
    } else if (++m_columnLine.column < p.columns) {
        m_y = m_columnLine.top;
    } else {
        CloseColumnLine();
    }
}

double TfrxEngine::Impl::PrintSubreports(const std::vector<TfrxSubreport*>& subs, double bandTop, size_t bandPage,
                                         bool belowBand)
{
    double below = m_y;
    for (TfrxSubreport* sub : subs) {
        auto* target = dynamic_cast<TfrxReportPage*>(Find(sub->PageName()));
        if (!target) {
            Fault(sub, QStringLiteral("страница \"%1\" не найдена").arg(sub->PageName()));
            continue;
        }
        if (std::find(m_subStack.begin(), m_subStack.end(), target) != m_subStack.end() || target == m_page
            || m_subStack.size() >= 16) {
            Fault(sub, QStringLiteral("вложенный отчет ссылается сам на себя, пропущен"));
            continue;
        }
        m_subStack.push_back(target);
        const double saveX = m_xBase;
        m_xBase += sub->Left();
        if (m_out->Pages().size() == bandPage)
            m_y = bandTop + (belowBand ? 0 : sub->Top());
        RunPage(target, false);
        below = m_out->Pages().size() == bandPage ? std::max(below, m_y) : m_y;
        m_xBase = saveX;
        m_subStack.pop_back();
    }
    return below;
}

} // namespace kv::report
