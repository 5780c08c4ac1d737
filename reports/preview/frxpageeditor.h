#pragma once

// Editing a prepared page: its texts in an editable list, written back on OK.

#include "app/ui/fbasemodalform.h"
#include "reports/frxprepared.h"

class QTableWidget;

namespace kv::report {

class TfrxPageEditor : public TfBaseModalForm {
    Q_OBJECT
public:
    explicit TfrxPageEditor(TfrxPreparedPage& page);
    QTableWidget* List() const { return m_list; }
    // Writes the edited texts into the page.
    void Apply();

private:
    TfrxPreparedPage& m_page;
    std::vector<size_t> m_items; // page item of each list row
    QTableWidget* m_list;
};

} // namespace kv::report
