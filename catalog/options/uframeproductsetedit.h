#pragma once

// The page "Комплекты" of the product editor: the product's set group, picked from the list
// of set groups and written at once.

#include "controls/uframebase.h"

class QLabel;

namespace kv {

class TEditButtonEx;
class TNativeConnection;

class TfFrameProductSetEdit : public TfFrameBase {
    Q_OBJECT
public:
    TfFrameProductSetEdit(QWidget* parent, TNativeConnection* connection);

    void LoadProduct(int productId);
    void SetReadOnly(bool value);
    bool ReadOnly() const { return m_readOnly; }
    // The key of the set group shown.
    int SetGroupID() const;

    void EditSetGroupButtonClick();
    // A set group picked in its reference list.
    void SetGroupSelected(int groupId, const QString& groupName);

    QLabel* Caption_CategoryName = nullptr;
    TEditButtonEx* EditSetGroup = nullptr;

private:
    TNativeConnection* m_connection;
    int m_productId = 0;
    int m_readSetGroup = 0; // the product's kind of set as read, what a choice is written against
    bool m_readOnly = false;
};

TfFrameProductSetEdit* CreateProductSetFrame(QWidget* parent, TNativeConnection* connection);

} // namespace kv
