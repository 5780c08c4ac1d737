#pragma once

// The catalog parameters dialog: sort order and chosen categories of one catalog template,
// kept in the template's side file.

#include "app/ui/fbasemodalform.h"

#include <memory>

class QAction;

namespace kv {
class TEditButtonPickList;
class TfFrameCategory;
class TProfileXML;
} // namespace kv

namespace kv::report {

class TfFormReportCatalogParams : public TfBaseModalForm {
    Q_OBJECT
public:
    explicit TfFormReportCatalogParams(TNativeConnection* connection);
    ~TfFormReportCatalogParams() override;

    void LoadParams(const QString& templateFileName);
    // Fully checked ids and "^" + id of partly checked ones (not the root), in tree order.
    QString CheckedCategoryList() const;

    QWidget* PCATEGORYTREE = nullptr;
    TEditButtonPickList* EditSort = nullptr;
    TfFrameCategory* Tree = nullptr;
    QAction *aOK = nullptr, *aCancel = nullptr;

    void aOKExecute();
    void aCancelExecute();

private:
    QString m_fileName;
    std::unique_ptr<TProfileXML> m_profiles;
};

// Modal; true when confirmed with OK (the side file is then written).
bool ShowReportCatalogParams(TNativeConnection* connection, const QString& templateFileName);

} // namespace kv::report
