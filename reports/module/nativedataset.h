#pragma once

// Datasets that serve the program's queries to the report engine, and the catalog datasets
// "qCategoryTree" / "qProducts" of a catalog report (report type 0) with the per-template
// selection kept beside the user's settings.

#include "reports/frxdataset.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <unordered_map>
#include <memory>
#include <vector>

namespace kv {
class TNativeConnection;
class TNativeQuery;
} // namespace kv

namespace kv::report {

// All rows of one query, copied into memory at open; navigation as the engine expects.
class TNativeDataSet : public TfrxUserDataSet {
public:
    // Without a query one is made on the connection, owned by the dataset.
    TNativeDataSet(TNativeConnection* connection, std::unique_ptr<TNativeQuery> query = nullptr);
    ~TNativeDataSet() override;

    TNativeConnection* Connection() const { return m_connection; }
    TNativeQuery* Query() const { return m_query.get(); }
    QStringList& SQL() { return m_sql; }
    std::function<void(TNativeDataSet&)> OnAfterScroll;

    // Loads the rows unless they are held already (an open dataset stays as it is, so the
    // engine's open of a detail band does not run the query a second time).
    void Open() override;
    void Close() override;
    void First() override;
    void Next() override;
    void Prior();
    bool Eof() const override { return m_eof; }
    int RecordCount() const override { return m_view ? int(m_view->size()) : int(m_rows.size()); }
    QVariant GetValue(const QString& field) const override;
    QString GetDisplayText(const QString& field) const;
    // Runs the SQL text and copies every row; the fields of an empty result stay known.
    void LoadRows();
    bool Active() const { return m_active; }
    // Shows the given rows of another open dataset (its fields, its row objects, nothing
    // copied) as this dataset's open result; `rows` must outlive the view. A later Close or
    // load ends it.
    void ShowRowsOf(const TNativeDataSet& source, const std::vector<int>* rows);
    int FieldIndex(const QString& upperName) const { return m_columns.value(upperName, -1); }
    const std::vector<QVariant>& Row(int index) const
    {
        return m_view ? m_viewSource->m_rows[size_t((*m_view)[size_t(index)])] : m_rows[size_t(index)];
    }

private:
    void BuildFieldList();

    TNativeConnection* m_connection = nullptr;
    std::unique_ptr<TNativeQuery> m_query;
    QStringList m_sql;
    std::vector<int> m_kinds; // per field
    QHash<QString, int> m_columns; // upper-case name -> column
    std::vector<std::vector<QVariant>> m_rows;
    const TNativeDataSet* m_viewSource = nullptr;
    const std::vector<int>* m_view = nullptr;
    int m_index = 0;
    bool m_eof = true;
    bool m_active = false;
};

// Owns its datasets.
class TNativeDataList {
public:
    void Add(std::unique_ptr<TNativeDataSet> dataset) { m_items.push_back(std::move(dataset)); }
    void Clear() { m_items.clear(); }
    int Count() const { return int(m_items.size()); }
    TNativeDataSet* Item(int index) const { return m_items.at(size_t(index)).get(); }
    TNativeDataSet* Find(const QString& name) const;
    std::vector<std::unique_ptr<TNativeDataSet>> TakeAll();

private:
    std::vector<std::unique_ptr<TNativeDataSet>> m_items;
};

// The product query of catalog reports; `prefix` goes right after "SELECT ".
QString BuildProductsSQL(TNativeConnection* connection, const QString& prefix);

// The side file of a template: the user folder, the template's name with ".rpt.ini".
QString CatalogSelectionFileName(const QString& templateFileName);

// The catalog selection of one template, read from its side file. Stored texts are parsed:
// only integer ids survive, the sort field only when a catalog column offers it.
struct TCatalogSelection {
    QStringList categoryList;  // as stored (comma text split)
    QSet<QString> partlyChosen; // ids of partly chosen categories
    QSet<QString> idFilter;     // every id of the list; empty = the whole catalog
    QString sortField;          // empty = no order line

    // Missing or unreadable file: the whole catalog by "FNUMBER".
    void Load(TNativeConnection* connection, const QString& templateFileName);
};

// The columns the catalog may be sorted by (upper case).
QStringList CatalogSortFields(TNativeConnection* connection);

// The catalog state one preparation's "qCategoryTree" scroll handler works on.
struct TCatalogData {
    TNativeConnection* connection = nullptr;
    TCatalogSelection selection;
    QString baseProductSQL;
    TNativeDataSet* products = nullptr;
    QSet<QString> refusedLogged; // filter categories already named in the log
    // The products of plain categories, read in one query on first need and shown per
    // category from memory (a query per category costs more than all rows together).
    std::unique_ptr<TNativeDataSet> pool;
    std::unordered_map<qint64, std::vector<int>> poolRows; // category id -> rows of the pool
    std::vector<int> noRows;
};

// Reloads "qProducts" for the current row of "qCategoryTree".
void CategoryAfterScroll(TCatalogData& data, TNativeDataSet& tree);

// The catalog datasets of a report of type 0 ("qCategoryTree" opened, "qProducts"), added to
// `owned` and to `list`; the selection is read from the template's side file.
void RegisterCatalogDataSets(TNativeConnection* connection, const QString& templateFileName, TNativeDataList& owned,
                             TfrxDataSetList& list);

} // namespace kv::report
