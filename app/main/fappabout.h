#pragma once

// The about box.

#include "app/ui/fbasemodalform.h"

class QAction;

namespace kv {

class TsHtmlLabel;

inline constexpr const char* kSupportEmail = "support@kovrel10.org";
inline constexpr const char* kProductSite = "https://kovrel10.org";

class TfAppAbout : public TfBaseModalForm {
    Q_OBJECT
public:
    TfAppAbout();

    TsHtmlLabel* LabelAppName;
    TsHtmlLabel* LabelEmail;
    TsHtmlLabel* LabelWWW;
    QAction* aClose;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Shows the about box modally and frees it.
void ShowAbout();

} // namespace kv
