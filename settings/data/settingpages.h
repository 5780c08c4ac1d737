#pragma once

// The pages of the settings window: their names, and the one table the window (each page's
// panel) and its page list (order, level, title, who sees it) both read. Free of widgets.

#include <QString>

#include <span>

namespace kv::settings {

// A page; the number is the id its row in the page list carries.
enum class TSettingPage {
    None = 0,
    Main = 1,
    Contacts = 2,
    Company = 3,
    Catalog = 4,
    CatalogViews = 5,
    Tables = 6,
    Attributes = 7,
    AttrGroups = 8,
    OptionTypes = 9,
    OptionSets = 10,
    Payment = 11,
    Shipping = 12,
    Currencies = 13,
    DocumentStates = 14,
    Reports = 15,
    EditorReports = 16,
    ClientReports = 17,
    Exchange = 18,
    Users = 19,
    Plugins = 20,
    DocTypes = 21,
    Sets = 22,
    SetOptionTypes = 23,
    SetTypes = 24,
};

struct TSettingPageDef {
    TSettingPage Page;
    int Level;               // 0 a group heading (bold), 1 a sub page (indented)
    const char16_t* Title;   // as the list shows it and the header repeats it
    const char* Panel;       // the object name of its panel in the window; pages naming one panel share it
    bool DbaOnly;            // offered to the database administrator only
};

// Every page, in the list's order.
std::span<const TSettingPageDef> SettingPages();
// The entry of a page; nullptr for a value that names none.
const TSettingPageDef* SettingPageDef(TSettingPage page);
// The three report pages share one panel and one grid, each showing its own kind of report.
bool IsReportPage(TSettingPage page);

} // namespace kv::settings
