#pragma once

// The dialog for a site profile's address and access code.

#include "app/ui/fbasemodalform.h"

class QAction;
class QLineEdit;

namespace kv {

class TfSiteUpdateAddr : public TfBaseModalForm {
    Q_OBJECT
public:
    TfSiteUpdateAddr();

    QLineEdit* aeSite = nullptr;
    QLineEdit* ePassword = nullptr;
    QAction* aOK = nullptr;
    QAction* aCancel = nullptr;
    bool Confirmed = false;

    int ShowDialog() override;
};

} // namespace kv
