#pragma once

// SQLite query objects of templates: a database element naming a database file and query
// elements reading it. The query is a dataset of the report under its user name, its
// parameters bound by name (never pasted into the statement), its rows copied at Open.

#include "reports/frxcomponents.h"
#include "reports/frxdataset.h"
#include "reports/frxvalue.h"

#include <functional>

namespace kv::report {

// A SQLite database or query element of a template (kept as it is on save).
bool IsSqliteComponent(const QString& tag);
bool IsSqliteQuery(const QString& tag);

class TfrxSqliteDataSet : public TfrxRowsDataSet {
public:
    using TEvaluate = std::function<TfrxValue(const QString& expression)>;
    // `root` is searched for the database element the query names.
    TfrxSqliteDataSet(const TfrxComponent& query, TfrxComponent& root, TEvaluate evaluate);

    // The database file: the database element's DatabaseName (else the query's own); a relative
    // name lies in the reports folder.
    QString DatabaseFile() const;
    // Throws EDatabaseError when the file cannot be opened or the statement fails.
    void Open() override;

private:
    const TfrxComponent& m_query;
    TfrxComponent& m_root;
    TEvaluate m_evaluate;
};

} // namespace kv::report
