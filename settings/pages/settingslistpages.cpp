/*
 * Routes each settings page id to the object that shows it. Report ids lead to one shared report
 * page; other ids lead to a reference page made from its definition and kept in a map by id. The
 * current id is remembered, so a reference page built after its id was shown still starts as
 * current. The pages are made with this object as their Qt parent, which deletes them with it.
 */
#include "settings/pages/settingslistpages.h"

#include "controls/fbasechildform.h"
#include "settings/pages/referencepage.h"
#include "settings/pages/reportlistpage.h"

namespace kv {

TSettingsListPages::TSettingsListPages(QWidget* window, TNativeConnection* connection, QObject* parent)
    : QObject(parent), m_window(window), m_connection(connection)
{
}

TSettingsListPages::~TSettingsListPages() = default;

void TSettingsListPages::BuildPage(settings::TSettingPage pageId, QWidget* panel)
{
    if (settings::IsReportPage(pageId)) {
        // The three report pages share one panel and one grid.
        if (!m_reports) {
            // Only the first report id built supplies the panel; later ones return without
            // touching theirs.
            m_reports = new TReportListPage(m_window, m_connection, this);
            m_reports->Build(panel);
        }
        return;
    }
    if (m_pages.count(pageId))
        return;
    for (TReferencePageDef& def : ReferencePageDefs()) {
        if (def.PageId != pageId)
            continue;
        // The definition is moved away here, so the lines below use pageId and the loop ends
        // without reading def again.
        auto* page = new TReferencePage(std::move(def), m_window, m_connection, this);
        m_pages[pageId] = page;
        page->Build(panel);
        page->SetCurrent(pageId == m_current);
        return;
    }
}

void TSettingsListPages::PageShown(settings::TSettingPage pageId)
{
    m_current = pageId;
    for (const auto& [id, page] : m_pages)
        page->SetCurrent(id == pageId);
    if (m_reports)
        m_reports->ShowTask(pageId);
}

void TSettingsListPages::ShowAgain(settings::TSettingPage pageId)
{
    if (settings::IsReportPage(pageId)) {
        if (m_reports)
            m_reports->ShowTask(pageId);
    } else if (TReferencePage* page = ReferencePage(pageId)) {
        page->Refresh();
    }
}

TVTGrid* TSettingsListPages::PageGrid(settings::TSettingPage pageId) const
{
    if (settings::IsReportPage(pageId))
        return m_reports ? m_reports->Grid() : nullptr;
    TReferencePage* page = ReferencePage(pageId);
    return page ? page->Grid() : nullptr;
}

TReferencePage* TSettingsListPages::ReferencePage(settings::TSettingPage pageId) const
{
    const auto it = m_pages.find(pageId);
    return it == m_pages.end() ? nullptr : it->second;
}

} // namespace kv
