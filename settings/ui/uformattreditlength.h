#pragma once

// The dialog that widens the text column of an attribute in the products table.

#include "app/ui/fbasemodalform.h"

class QAction;
class QLabel;
class QPushButton;
class QSpinBox;

namespace kv {

class TsHtmlLabel;

class TfFormAttrEditLength : public TfBaseModalForm {
    Q_OBJECT
public:
    TfFormAttrEditLength(TNativeConnection* connection, const QString& column);

    // Reads the column; false (with the error shown) when it is no text column of the products.
    bool LoadField();
    bool Changed() const { return m_changed; }

    TsHtmlLabel* LabelCurrentLength = nullptr;
    QLabel* LabelNewLength = nullptr;
    QSpinBox* EditNewLength = nullptr;
    QPushButton* sBitBtn1 = nullptr;
    QPushButton* suiButton1 = nullptr;
    QAction* aOK = nullptr;
    QAction* aCancel = nullptr;

    void UpdateActions();
    void aOKExecute();

private:
    QString m_column;
    int m_length = 0;
    bool m_changed = false;
};

// Shows the dialog modally; true when the column was widened.
bool EditAttrLength(TNativeConnection* connection, const QString& column);

} // namespace kv
