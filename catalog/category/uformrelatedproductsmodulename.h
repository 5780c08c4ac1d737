#pragma once

// The dialog that names the related-product modules (the lists of related products a product
// can carry); the names are one delimited text in the settings store.

#include "app/config/appconst.h"
#include "app/ui/fbasemodalform.h"

#include <QStringList>

#include <array>

class QAction;
class QLineEdit;

namespace kv {

// The five module names of a stored text: its names in order, the default names after them.
QStringList RelatedModuleNamesFromText(const QString& stored);
// The stored text of five names.
QString RelatedModuleNamesToText(const QStringList& names);

class TfFormRelatedProductsModuleName : public TfBaseModalForm {
    Q_OBJECT
public:
    explicit TfFormRelatedProductsModuleName(TNativeConnection* connection);

    // Fills the fields from the settings store; fields past the modules in use stay disabled.
    void Load(int modulesInUse);

    std::array<QLineEdit*, 5> EditName{};
    QAction* aOK = nullptr;
    QAction* aCancel = nullptr;

private:
    void aOKExecute();
    TConstShown m_shown;
};

void ShowRelatedProductsModuleNames(TNativeConnection* connection);

} // namespace kv
