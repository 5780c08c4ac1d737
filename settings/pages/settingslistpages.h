#pragma once

// The list pages of the settings window: catalog window views (5), attribute groups (8),
// option types (9), option sets (10), payment methods (11), delivery methods (12),
// currencies (13), document states (14), reports (15 to 17), set types (23) and set groups
// (24). The window owns the page panels and the page switch; these pages own their grids,
// queries, actions, editors and the broadcasts that rename their rows.

#include "settings/data/settingpages.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>

class QWidget;
class TVTGrid;

namespace kv {

class TNativeConnection;
class TReferencePage;
class TReportListPage;

class TSettingsListPages : public QObject {
    Q_OBJECT
public:
    // window: the settings window (parent of dialogs, owner of the child document);
    // connection: the window's connection, on which every page query runs.
    TSettingsListPages(QWidget* window, TNativeConnection* connection, QObject* parent = nullptr);
    ~TSettingsListPages() override;

    // Builds the page's grid and buttons into its panel (which has no layout yet) and loads
    // it. The window calls it once per page, in its own order.
    void BuildPage(settings::TSettingPage page, QWidget* panel);
    // The window switched to a page: availability follows it; a report page clears the reports
    // grid and reloads it for that page's task.
    void PageShown(settings::TSettingPage page);
    // The window's tab chosen again on this page: its list is read again as stored.
    void ShowAgain(settings::TSettingPage page);
    // The page's grid; nullptr for a page this object does not hold or has not built.
    TVTGrid* PageGrid(settings::TSettingPage page) const;

    // The reference page of a page (ReferencePageDefs names them), nullptr when not built.
    TReferencePage* ReferencePage(settings::TSettingPage page) const;
    // The report pages' one page, nullptr when not built.
    TReportListPage* ReportPage() const { return m_reports; }
    settings::TSettingPage CurrentPage() const { return m_current; }

private:
    QWidget* m_window;
    TNativeConnection* m_connection;
    std::map<settings::TSettingPage, TReferencePage*> m_pages;
    TReportListPage* m_reports = nullptr;
    settings::TSettingPage m_current = settings::TSettingPage::None;
};

} // namespace kv
