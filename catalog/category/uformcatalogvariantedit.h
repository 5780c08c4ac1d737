#pragma once

// Catalog variants: a named subset of the category tree. The dialog edits one variant's name
// and which categories belong to it; new variants start without categories.

#include "app/ui/fbasemodalform.h"

#include <map>

class QAction;
class QLineEdit;
class QPushButton;

namespace kv {

class TfFrameCategory;

class TfFormCatalogVariantEdit : public TfBaseModalForm {
    Q_OBJECT
public:
    explicit TfFormCatalogVariantEdit(TNativeConnection* connection);

    // Reads the variant's name and ticks its categories in the tree.
    void LoadVariant(int variantId);
    // Writes the name and the categories ticked or cleared in one transaction; raises, with
    // nothing written, when the variant is gone or its name or category set was changed by
    // another program meanwhile.
    void SaveVariant();
    bool ReadOnly() const { return m_readOnly; }

    QLineEdit* CatalogVariantName = nullptr;
    TfFrameCategory* CategoryFrame = nullptr;
    QAction* aOK = nullptr;
    QAction* aClose = nullptr;

private:
    int m_variantId = 0;
    bool m_readOnly = false;
    QString m_readName; // the name as read, or as last written
    std::map<int, int> m_readCategories; // the category rows as read, or as last written
};

// A new variant named "Новый вариант каталога <id>" without categories; false (nothing made)
// without the insert right or a sequence value.
bool CreateCatalogVariant(TNativeConnection* connection, int& variantId, QString& name);
// Shows the dialog for the variant; true when saved, with the name field's text.
bool EditCatalogVariant(TNativeConnection* connection, int variantId, QString& name);

} // namespace kv
