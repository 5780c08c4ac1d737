#pragma once

// The one-line text prompt. OK stays disabled while the field is empty, and, unless the
// caller accepts the value as given, until the user has changed it.

#include "app/ui/fbasemodalform.h"

class QLabel;
class QPushButton;
namespace kv {
class TEditButtonEx;
}

class TfInputDialog : public kv::TfBaseModalForm {
    Q_OBJECT

public:
    TfInputDialog();

    bool Confirmed = false;
    bool CanAccept = false;
    QLabel* LabelValue = nullptr;
    kv::TEditButtonEx* EditValue = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;

    void SetCanAccept(bool value);
    bool OKEnabled() const;
    void OK();
    void Cancel();

private:
    void UpdateActions();
};

// A password is typed masked.
enum class TInputMode { Text, Password };
// A value written to a column is typed at most `maxLength` characters long (0: any); a longer
// text pasted is cut and said, naming the value by `valueCaption`.
bool ShowInputDialog(const QString& caption, const QString& prompt, QString& value, bool acceptUnchanged,
                     TInputMode mode = TInputMode::Text, int maxLength = 0, const QString& valueCaption = QString());
