#pragma once

// The dialog that replaces a product's options with those of one option string.

#include "app/ui/fbasemodalform.h"

class QAction;

namespace kv {

class TEditButtonEx;
class TOptionsEdit;
class TSpeedButtonEx;
class TsHtmlLabel;

class TfFormAddOptionsFromString : public TfBaseModalForm {
    Q_OBJECT
public:
    explicit TfFormAddOptionsFromString(TNativeConnection* connection);

    void SetOptionsEdit(TOptionsEdit* model) { m_model = model; }

    TEditButtonEx* EditOptionsList = nullptr;
    TsHtmlLabel* sHtmlLabel1 = nullptr;
    TSpeedButtonEx* ButtonOK = nullptr;
    TSpeedButtonEx* ButtonCancel = nullptr;
    QAction* aOK = nullptr;
    QAction* aCancel = nullptr;

    // Accepted only once the fill has succeeded; a failure is shown and the dialog stays.
    void aOKExecute();

private:
    TOptionsEdit* m_model = nullptr;
};

// Runs the dialog on the product of `model`; true when a fill succeeded.
bool ShowAddOptionsFromString(TNativeConnection* connection, TOptionsEdit* model);

} // namespace kv
