// The page and column flow: pages started and finished with their page, column and reprinted
// bands, a page printed on the previous one, lines of records in columns and their cells,
// marks the flow is wound back to, page numbering.

#include "reports/engine/frxengineimpl.h"

namespace kv::report {

void TfrxEngine::Impl::RunPage(TfrxReportPage* page, bool topLevel)
{
    TPageBands bands = Analyse(page);
    RegisterAggregates(page, bands);
    RunEvent(page, page->Attr(QStringLiteral("OnBeforePrint")));
    if (topLevel) {
        // a page printed on the previous one goes on below what that page printed last, on its paper
        const bool wantsPrevious = page->Flag(QStringLiteral("PrintOnPreviousPage")) && !m_out->Pages().empty() && !m_pageOpen && m_page;
        if (m_pageOpen)
            FinishPage(false);
        m_page = page;
        m_pageBands = &bands;
        TakePageGeometry(*page);
        const bool samePaper = wantsPrevious && SamePaper(m_out->Pages().back().size, QSizeF(m_paperW, m_paperH));
        if (wantsPrevious && !samePaper)
            Notice(QStringLiteral("previous page paper"), page,
                   QStringLiteral("размер бумаги отличается от предыдущей страницы, страница печатается на своем листе"));
        const bool onPrevious = samePaper && m_flowEnd <= PreviousPageLimit(bands) + 0.01;
        if (onPrevious) {
            m_pageOpen = true;
            m_titleFirst = nullptr;
            ContinueOnPreviousPage(bands);
            const qint64 where = Where();
            if (page->Flag(QStringLiteral("TitleBeforeHeader"), true))
                PrintBand(bands.title);
            if (Where() == where)
                StartColumnsBelow();
        } else {
            if (page->Flag(QStringLiteral("TitleBeforeHeader"), true))
                m_titleFirst = bands.title;
            StartPage();
        }
    }
    // the title prints above the page header unless the page says otherwise
    const bool titleFirst = topLevel && page->Flag(QStringLiteral("TitleBeforeHeader"), true);
    if (!titleFirst)
        PrintBand(bands.title);
    for (const TDataEntry& m : bands.masters)
        RunData(m);
    PrintBand(bands.summary);
    if (topLevel) {
        FinishPage(true);
        m_pageBands = nullptr;
    }
}

void TfrxEngine::Impl::TakePageGeometry(const TfrxReportPage& page)
{
    m_paperW = page.PaperWidth() * kPixelsPerMm;
    m_paperH = page.PaperHeight() * kPixelsPerMm;
    m_left = page.LeftMargin() * kPixelsPerMm;
    m_top = page.TopMargin() * kPixelsPerMm;
    m_right = m_paperW - page.RightMargin() * kPixelsPerMm;
    m_bottom = m_paperH - page.BottomMargin() * kPixelsPerMm;
    if (m_right <= m_left + 10)
        m_right = m_paperW;
    if (m_bottom <= m_top + 10)
        m_bottom = m_paperH;
    m_columns = std::clamp(page.Columns(), 1, 50);
    m_colWidth = page.ColumnWidth() > 0 ? page.ColumnWidth() * kPixelsPerMm : (m_right - m_left) / m_columns;
    // columns past the paper's edge would print nothing anyone sees: the page keeps those that fit
    const int fit = std::max(1, int(std::floor((m_paperW - m_left + 0.5) / std::max(1.0, m_colWidth))));
    if (fit < m_columns) {
        Notice(QStringLiteral("page columns"), &page,
               QStringLiteral("колонок %1, на листе помещается %2: печатается в %2").arg(m_columns).arg(fit));
        m_columns = fit;
    }
    m_col = 0;
    m_xBase = 0;
}

bool TfrxEngine::Impl::SamePaper(const QSizeF& a, const QSizeF& b)
{
    return std::abs(a.width() - b.width()) < 0.5 && std::abs(a.height() - b.height()) < 0.5;
}

double TfrxEngine::Impl::PreviousPageFooterTop(const TfrxBand& footer) const
{
    const double height = std::max(0.0, footer.Height());
    const double top = m_bottom - height;
    // a column footer the last page printed at its foot keeps its place: the footer goes above it
    const bool taken = m_foot.columnFooterTop < m_bottom - 0.01 && m_foot.columnFooterBottom > top + 0.01;
    return taken ? m_foot.columnFooterTop - height : top;
}

double TfrxEngine::Impl::PreviousPageLimit(const TPageBands& bands) const
{
    // One page footer prints on the shared page: the new page's own when it has one (it prints
    // when the page finishes), else the one the earlier page printed.
    const TfrxBand* own = bands.pageFooter && bands.pageFooter->Visible() ? bands.pageFooter : nullptr;
    const double foot = std::min(m_foot.columnFooterTop, own ? PreviousPageFooterTop(*own) : m_foot.footerTop);
    const TfrxBand* columnFooter = bands.columnFooter && bands.columnFooter->Visible() ? bands.columnFooter : nullptr;
    return foot - (columnFooter ? std::max(0.0, columnFooter->Height()) : 0);
}

void TfrxEngine::Impl::ContinueOnPreviousPage(const TPageBands& bands)
{
    m_y = m_flowEnd;
    m_limit = PreviousPageLimit(bands);
    m_footerTop = m_bottom;
    if (bands.pageFooter && bands.pageFooter->Visible()) {
        m_footerTop = PreviousPageFooterTop(*bands.pageFooter);
        // its own page footer takes the place of the earlier page's
        auto& items = m_out->Pages().back().items;
        if (m_foot.footerTo <= items.size() && m_foot.footerFrom < m_foot.footerTo)
            items.erase(items.begin() + std::ptrdiff_t(m_foot.footerFrom), items.begin() + std::ptrdiff_t(m_foot.footerTo));
        m_foot.footerTop = m_bottom;
        m_foot.footerFrom = m_foot.footerTo = 0;
    }
    m_foot.shared = true;
    // a band that does not fit moves on as from a page's top, not cut where it is
    m_colTop = m_breakTop = m_top;
    m_flowBottom = m_columnHeaderTop = m_columnsTop = m_y;
}

void TfrxEngine::Impl::StartColumnsBelow()
{
    // its columns start on a line of their own below everything the page printed
    m_columnHeaderTop = m_y;
    StartColumn();
    m_columnsTop = m_y;
}

void TfrxEngine::Impl::StartPage()
{
    if (int(m_out->Pages().size()) >= m_opt.maxPages) {
        Fault(m_report, QStringLiteral("превышено число страниц %1, подготовка остановлена").arg(m_opt.maxPages));
        throw engine::TLimitReached();
    }
    TfrxPreparedPage page;
    page.size = QSizeF(m_paperW, m_paperH);
    const QByteArray back = m_page->BackPictureData();
    if (!back.isEmpty()) {
        page.backPicture = m_out->Pictures().AddData(back);
        if (page.backPicture < 0)
            Fault(m_page, QStringLiteral("фоновый рисунок не читается"));
    }
    m_out->Pages().push_back(std::move(page));
    m_pageOpen = true;
    m_col = 0;
    m_y = m_top;
    m_flowBottom = m_top;
    m_columnStarted = false;
    m_repeated.clear();
    PrintPageObjects();
    const double footer = m_pageBands && m_pageBands->pageFooter && m_pageBands->pageFooter->Visible()
                              ? m_pageBands->pageFooter->Height()
                              : 0;
    m_footerTop = m_bottom - footer;
    m_limit = m_footerTop - ColumnFooterHeight();
    const TfrxBand* header = m_pageBands ? m_pageBands->pageHeader : nullptr;
    m_headerDue = header && (m_out->PageCount() > 1 || header->Flag(QStringLiteral("PrintOnFirstPage"), true));
    double titleHeight = 0;
    if (TfrxBand* title = std::exchange(m_titleFirst, nullptr)) {
        const size_t pages = m_out->Pages().size();
        const double limit = m_limit;
        // the title and the bands it keeps on this page leave room for the header below them
        if (m_headerDue)
            m_limit -= std::max(0.0, header->Height());
        m_colTop = m_breakTop = m_y;
        PrintBand(title);
        if (m_out->Pages().size() != pages)
            return; // it went on on a new page, started with that page's header (this one's under it)
        m_limit = limit;
        titleHeight = m_y - m_colTop;
    }
    PrintPageHeader();
    m_columnHeaderTop = m_y;
    StartColumn();
    m_colTop = m_breakTop = m_y;
    for (size_t i = 0; i < m_reprint.size(); ++i)
        if (TfrxBand* header = m_reprint[i])
            PrintBand(header);
    m_colTop = m_columnsTop = m_y;
    m_breakTop = m_y - titleHeight;
}

void TfrxEngine::Impl::StartColumn()
{
    PrintColumnBand(ColumnBand(true));
    m_columnStarted = true;
}

void TfrxEngine::Impl::EndColumn()
{
    // a column footer sums what its header began: not on a cover page the title left before it
    if (std::exchange(m_columnStarted, false))
        PrintColumnBand(ColumnBand(false));
}

void TfrxEngine::Impl::PrintPageHeader()
{
    if (!std::exchange(m_headerDue, false))
        return;
    m_inPageBand = true;
    const double saveX = m_xBase;
    m_xBase = 0;
    PrintBand(m_pageBands->pageHeader);
    m_xBase = saveX;
    m_inPageBand = false;
}

void TfrxEngine::Impl::FinishPage(bool last)
{
    if (!m_pageOpen)
        return;
    PrintPageHeader(); // the title above it went on to the next page at once
    CloseColumnLine();
    m_flowEnd = std::max(m_y, m_flowBottom);
    // a page printed on an earlier one keeps what that page printed at its foot
    const TPageFoot earlier = m_foot.shared ? m_foot : TPageFoot{m_bottom, m_bottom, m_bottom, 0, 0, false};
    m_foot = earlier;
    m_foot.shared = false;
    if (ColumnBand(false) && m_columnStarted) {
        const bool before = earlier.columnFooterTop < earlier.columnFooterBottom;
        m_foot.columnFooterTop = std::min(earlier.columnFooterTop, m_limit);
        m_foot.columnFooterBottom = std::max(before ? earlier.columnFooterBottom : 0.0, m_limit + ColumnFooterHeight());
    }
    EndColumn();
    if (m_pageBands && m_pageBands->pageFooter) {
        TfrxBand* footer = m_pageBands->pageFooter;
        const bool print = !last || footer->Flag(QStringLiteral("PrintOnLastPage"), true);
        if (print) {
            m_inPageBand = true;
            const double saveX = m_xBase;
            const int saveCol = m_col;
            m_xBase = 0;
            m_col = 0;
            m_y = std::min(m_footerTop, m_bottom - footer->Height());
            const auto& items = m_out->Pages().back().items;
            const size_t from = items.size();
            const double top = m_y;
            PrintBand(footer);
            if (items.size() > from) {
                m_foot.footerTop = top;
                m_foot.footerFrom = from;
                m_foot.footerTo = items.size();
            }
            m_xBase = saveX;
            m_col = saveCol;
            m_inPageBand = false;
        }
        ResetAggregates(footer);
    }
    m_pageOpen = false;
    const bool goOn = !m_opt.progress || m_opt.progress(m_out->PageCount(), m_pass);
    if (!goOn || (m_opt.cancel && m_opt.cancel->load()))
        throw engine::TCancelled();
}

void TfrxEngine::Impl::PrintPageObjects()
{
    // Objects put on the page itself, outside every band (forms, letters, backgrounds): on each
    // page at their own place, beneath what the bands print.
    bool any = false;
    for (const auto& c : m_page->Children())
        if (!dynamic_cast<TfrxBand*>(c.get()) && (dynamic_cast<TfrxView*>(c.get()) || IsAddinObject(c->Tag()))) {
            any = true;
            break;
        }
    if (!any)
        return;
    std::vector<TfrxPreparedItem> items;
    std::vector<TfrxSubreport*> subs;
    BuildBand(m_page, items, subs);
    auto& page = m_out->Pages().back();
    for (TfrxPreparedItem& item : items) {
        item.rect.translate(m_left, m_top);
        if (!item.clip.isEmpty())
            item.clip.translate(m_left, m_top);
        if (KeepOnPaper(item, m_page))
            page.items.push_back(std::move(item));
    }
    for (TfrxSubreport* sub : subs)
        Fault(sub, QStringLiteral("вложенный отчет вне полосы не печатается"));
}

TfrxEngine::Impl::TMark TfrxEngine::Impl::Mark() const
{
    TMark m;
    m.pages = m_out->Pages().size();
    m.items = m.pages ? m_out->Pages().back().items.size() : 0;
    m.flow = *this;
    if (m_interp)
        m.state = m_interp->SaveState();
    return m;
}

void TfrxEngine::Impl::Rewind(const TMark& m)
{
    auto& pages = m_out->Pages();
    if (pages.size() > m.pages)
        pages.resize(m.pages);
    if (!pages.empty() && pages.back().items.size() > m.items)
        pages.back().items.resize(m.items);
    // totals a sub-report registered since the mark stay registered (their expressions keep
    // their place), from nothing
    std::vector<TAggregate> later(m_aggs.begin() + std::ptrdiff_t(std::min(m_aggs.size(), m.flow.m_aggs.size())), m_aggs.end());
    static_cast<TFlow&>(*this) = m.flow;
    for (TAggregate& agg : later) {
        agg.Reset();
        m_aggs.push_back(std::move(agg));
    }
    if (m_interp && m.state)
        m_interp->RestoreState(*m.state);
    // m_bands keeps counting: the limit against endless templates holds across the runs made again
}

double TfrxEngine::Impl::ChildrenHeight(TfrxBand* band)
{
    // built to be measured, then undone: they print (and run their handlers) where they go
    double total = 0;
    const std::optional<TfrxInterpreter::TState> state = m_interp ? std::optional(m_interp->SaveState()) : std::nullopt;
    const QHash<const TfrxComponent*, QString> repeated = m_repeated;
    int depth = 0;
    for (TfrxBand* child = FindChildBand(band); child && depth < 32; child = FindChildBand(child), ++depth) {
        if (!child->Visible())
            continue;
        std::vector<TfrxPreparedItem> items;
        std::vector<TfrxSubreport*> subs;
        total += BuildBand(child, items, subs);
        if (!child->Flag(QStringLiteral("KeepChild")))
            break;
    }
    if (state)
        m_interp->RestoreState(*state);
    m_repeated = repeated;
    return total;
}

void TfrxEngine::Impl::MoveToFreshPlace()
{
    CloseColumnLine();
    if (m_pageOpen && m_y > m_colTop + 0.01)
        NextColumnOrPage();
}

TfrxBand* TfrxEngine::Impl::ColumnBand(bool header) const
{
    if (!m_pageBands)
        return nullptr;
    TfrxBand* band = header ? m_pageBands->columnHeader : m_pageBands->columnFooter;
    return band && band->Visible() ? band : nullptr;
}

double TfrxEngine::Impl::ColumnFooterHeight() const
{
    const TfrxBand* footer = ColumnBand(false);
    return footer ? std::max(0.0, footer->Height()) : 0;
}

void TfrxEngine::Impl::PrintColumnBand(TfrxBand* band)
{
    // in the column's own place, outside the flow: a footer at the column's bottom, above the
    // page footer; it adds up the rows printed in its column
    if (!band || m_inPageBand)
        return;
    const double y = m_y;
    if (band->Kind() == TfrxBandKind::ColumnFooter)
        m_y = m_limit;
    m_inPageBand = true;
    PrintBand(band);
    m_inPageBand = false;
    if (band->Kind() == TfrxBandKind::ColumnFooter)
        m_y = y;
}

void TfrxEngine::Impl::NextColumnOrPage()
{
    if (m_col + 1 < m_columns) {
        CloseColumnLine();
        m_flowBottom = std::max(m_flowBottom, m_y);
        EndColumn();
        ++m_col;
        m_y = m_columnHeaderTop;
        StartColumn();
        // on a page printed on an earlier one the columns start below that page's bands
        m_y = m_columnsTop;
        m_breakTop = m_colTop = std::min(m_colTop, m_columnsTop);
    } else {
        FinishPage(false);
        StartPage();
    }
}

void TfrxEngine::Impl::CloseColumnLine()
{
    if (!m_columnLine.band)
        return;
    m_y = std::max(m_y, m_columnLine.top + m_columnLine.height);
    m_columnLine = {};
}

void TfrxEngine::Impl::EndColumnCell(const TfrxBand* band)
{
    if (!band || m_cell.band != band)
        return;
    m_xBase = std::exchange(m_cell, {}).xBase;
    if (m_columnLine.band != band || Where() != m_columnLine.where) {
        // the cell went on in the next page column or page: the next record starts a line under it
        if (m_columnLine.band == band)
            m_columnLine = {};
        return;
    }
    m_columnLine.height = std::max(m_columnLine.height, m_y - m_columnLine.top);
    if (++m_columnLine.column < m_columnLine.columns)
        m_y = m_columnLine.top;
    else
        CloseColumnLine();
}

bool TfrxEngine::Impl::KeepsColumnCells(const TDataEntry& entry)
{
    TfrxBand* band = entry.band;
    if (const auto it = m_cellColumns.constFind(band); it != m_cellColumns.cend())
        return *it;
    const int columns = std::clamp(band->Integer(QStringLiteral("Columns"), 1), 1, 50);
    const double width = band->Number(QStringLiteral("ColumnWidth")) > 0 ? band->Number(QStringLiteral("ColumnWidth"))
                                                                        : band->Width() / columns;
    // the bands that print under a record: its child bands, its details with theirs
    std::vector<TfrxBand*> under;
    auto addWithChildren = [&](TfrxBand* b) {
        for (int depth = 0; b && depth < 32; b = FindChildBand(b), ++depth)
            under.push_back(b);
    };
    std::function<void(const TDataEntry&)> addEntry = [&](const TDataEntry& e) {
        for (TfrxBand* b : {e.header, e.band, e.footer})
            addWithChildren(b);
        for (TfrxBand* b : e.groups)
            addWithChildren(b);
        for (TfrxBand* b : e.groupFooters)
            addWithChildren(b);
        for (const TDataEntry& d : e.details)
            addEntry(d);
    };
    if (TfrxBand* child = FindChildBand(band))
        addWithChildren(child);
    for (const TDataEntry& d : entry.details)
        addEntry(d);
    if (under.empty()) {
        m_cellColumns.insert(band, false); // nothing prints under a record
        return false;
    }
    QString why;
    for (const TfrxBand* b : under) {
        if (b != band && b->Integer(QStringLiteral("Columns"), 1) > 1) {
            why = QStringLiteral("полоса %1 сама печатается в колонках").arg(b->Name());
            break;
        }
        for (const auto& c : b->Children()) {
            if (dynamic_cast<TfrxBand*>(c.get()) || c->Attr(QStringLiteral("Width")).isEmpty())
                continue;
            const QString align = c->Attr(QStringLiteral("Align"));
            const bool byBand = align == QLatin1String("baWidth") || align == QLatin1String("baClient")
                                || align == QLatin1String("baRight") || align == QLatin1String("baCenter");
            if (byBand || c->Left() < -0.01 || c->Left() + c->Width() > width + 0.01) {
                why = QStringLiteral("объект %1 полосы %2 шире колонки").arg(c->Name(), b->Name());
                break;
            }
        }
        if (!why.isEmpty())
            break;
    }
    const bool keeps = why.isEmpty();
    m_cellColumns.insert(band, keeps);
    if (!keeps)
        Notice(QStringLiteral("columns"), band,
               QStringLiteral("колонки полосы не соблюдены, каждая запись печатается с новой строки: %1").arg(why));
    return keeps;
}

void TfrxEngine::Impl::Notice(const QString& key, const TfrxComponent* object, const QString& message)
{
    // not a fault: everything is printed, only not where the template puts it
    const QString name = object->Name();
    const QString once = key + QLatin1Char('/') + name;
    if (m_noticeKeys.contains(once))
        return;
    m_noticeKeys.insert(once);
    AppLog().Add(QStringLiteral("Отчет \"%1\", объект %2: %3").arg(m_opt.templateName, name, message));
}

void TfrxEngine::Impl::StartNumbering(bool currentPage)
{
    const int base = m_out->PageCount() - (currentPage ? 1 : 0);
    if (base <= m_pageBase)
        return;
    m_runEnds.push_back(base);
    m_pageBase = base;
}

int TfrxEngine::Impl::TotalPagesNow() const
{
    const int page = m_out->PageCount();
    for (int end : m_prevRunEnds)
        if (end >= page)
            return std::max(0, end - m_pageBase);
    return std::max(0, m_totalPages - m_pageBase);
}

} // namespace kv::report
