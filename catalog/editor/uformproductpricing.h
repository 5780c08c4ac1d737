#pragma once

// The modal dialog that edits one product's pricing text field by field, taking the text from
// and giving it back to the in-place editor it was opened from.

#include "app/ui/fbasemodalform.h"

#include <QPointer>

class QLabel;
class QPushButton;
class QAction;

namespace kv {

class TEditButtonEx;
class TKVFloatSpinEdit;

class TfFormProductPricing : public TfBaseModalForm {
    Q_OBJECT
public:
    TfFormProductPricing(QWidget* owner = nullptr);

    void Init(int productId, TEditButtonEx* editor);
    bool Result() const { return m_result; }

    TEditButtonEx* EditPriceGroup = nullptr;
    TEditButtonEx* EditNumber = nullptr;
    TEditButtonEx* EditNumberGroup = nullptr;
    TEditButtonEx* EditBrand = nullptr;
    TEditButtonEx* EditCategory = nullptr;
    TKVFloatSpinEdit* EditMin = nullptr;
    TKVFloatSpinEdit* EditMax = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;
    QAction* aOK = nullptr;
    QAction* aCancel = nullptr;

    // The widest range of the price fields.
    static constexpr double kMaxPrice = 999999999.99;

private:
    void aOKExecute();

    int m_productId = 0;
    QPointer<TEditButtonEx> m_editor;
    bool m_result = false;
};

// Shows the dialog for the editor's pricing text; true (the editor holds the new text) after OK.
bool EditProductPricing(QWidget* owner, int productId, TEditButtonEx* editor);

} // namespace kv
