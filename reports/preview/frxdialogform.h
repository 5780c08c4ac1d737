#pragma once

// A template's dialog page as a modal form: its controls placed as the template sets them,
// their values written back into the template's controls when the user confirms, so the
// script and the queries read them.

#include "app/ui/fbasemodalform.h"
#include "reports/frxcomponents.h"

#include <vector>

namespace kv::report {

class TfrxDialogForm : public TfBaseModalForm {
    Q_OBJECT
public:
    explicit TfrxDialogForm(TfrxComponent& page, QWidget* parent = nullptr);
    // The entered values into the page's controls.
    void Apply();
    // The widget made for a control element, by its name.
    QWidget* Control(const QString& name) const;

private:
    TfrxComponent& m_page;
    std::vector<std::pair<TfrxComponent*, QWidget*>> m_controls;
};

// Shows every dialog page of the template in turn; false when the user cancels one.
bool ShowReportDialogs(TfrxReport& report, QWidget* parent);
bool HasDialogPages(const TfrxReport& report);

} // namespace kv::report
