#pragma once

// The size and alignment dialog of a printed-catalog object: every change goes straight to the
// object through the caller's callback; there is no undo.

#include "app/ui/fbasemodalform.h"
#include "reports/catalog/pageobject.h"

#include <functional>

class QAction;
class QButtonGroup;
class QDoubleSpinBox;
class QGroupBox;

namespace kv::report {

class TfPrintCatalogSizeEdit : public TfBaseModalForm {
    Q_OBJECT
public:
    TfPrintCatalogSizeEdit(TPageObject& object, std::function<void()> apply);

    QDoubleSpinBox *eLeft = nullptr, *eTop = nullptr, *eWidth = nullptr, *eHeight = nullptr;
    QGroupBox *rgHAlign = nullptr, *rgVAlign = nullptr;
    QButtonGroup *HAlignItems = nullptr, *VAlignItems = nullptr;
    QAction* aClose = nullptr;

    // Leaving an edit applies when its value differs from the object's.
    void EditExit(QDoubleSpinBox* edit);
    void ApplyChanges();
    int ApplyCount() const { return m_applied; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    double ObjectValue(int tag) const;

    TPageObject& m_object;
    std::function<void()> m_apply;
    bool m_shown = false;
    int m_applied = 0;
};

// Runs instead of the modal loop when set (for windows driven without a person).
std::function<void(TfPrintCatalogSizeEdit&)>& PrintCatalogSizeEditHook();
void ShowPrintCatalogSizeEdit(TPageObject& object, std::function<void()> apply);

} // namespace kv::report
