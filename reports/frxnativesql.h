#pragma once

// Database components of templates: a connection element that opens nothing of its own and
// two query elements whose statements run on the program's connection (never on a
// connection stored in the template). Their class names are part of the template format.

#include "reports/frxcomponents.h"
#include "reports/frxdataset.h"
#include "reports/frxvalue.h"

#include <functional>
#include <memory>

namespace kv {
class TNativeConnection;
class TNativeQuery;
} // namespace kv

namespace kv::report {

// One registered class: name, description and palette picture.
struct TfrxComponentClassInfo {
    const char* className;
    const char* description;
    int paletteImage;
};
// The three classes, in the order they are registered.
const std::vector<TfrxComponentClassInfo>& NativeSQLComponentClasses();

class TfrxLazNativeSQLConnection : public TfrxComponent {
public:
    TfrxLazNativeSQLConnection() : TfrxComponent(QStringLiteral("TfrxLazNativeSQLConnection")) {}
    bool Known() const override { return true; }
    // CharSet reads "utf8", Params and UserName read empty, Connected reads true; DatabaseName,
    // LoginPrompt and Password read as written.
    QString Property(const QString& name) const;
    // CharSet, Params and UserName ignore written values; Connected only calls `beforeConnect`
    // with the component and the value; the others are kept as written.
    void SetProperty(const QString& name, const QString& value,
                     const std::function<void(TfrxLazNativeSQLConnection&, bool)>& beforeConnect = {});
};

class TfrxCustomQuery : public TfrxComponent {
public:
    using TfrxComponent::TfrxComponent;
    bool Known() const override { return true; }
    virtual QString Description() const = 0;
    // The name templates read the query by (UserName, else Name).
    QString UserName() const;
    QString SQLText() const { return Attr(QStringLiteral("SQL.Text")); }
    void SetSQLText(const QString& text) { SetAttr(QStringLiteral("SQL.Text"), text); }
    QString MasterName() const { return Attr(QStringLiteral("Master")); }
    // Parameters: name → expression (the Expression attribute, else Value as a literal text).
    std::vector<std::pair<QString, QString>> Parameters() const;
};

class TfrxNativeSQL : public TfrxCustomQuery {
public:
    TfrxNativeSQL() : TfrxCustomQuery(QStringLiteral("TfrxNativeSQL")) {}
    QString Description() const override { return QStringLiteral("NativeSQL Query"); }
};

// Kept so that templates naming this class still load; behaves as TfrxNativeSQL.
class TfrxFIBQuery : public TfrxCustomQuery {
public:
    TfrxFIBQuery() : TfrxCustomQuery(QStringLiteral("TfrxFIBQuery")) {}
    QString Description() const override { return QStringLiteral("Old frxFIBQuery for compatible with NativeSQL Query"); }
};

// The running side of a query element: one inner query on the connection, rows copied into
// memory on Open, parameters bound from their expressions through `evaluate` before every
// Open and ExecSQL.
// The <Parameters> items of a query element: name → expression (the Expression attribute,
// else Value as a literal text).
std::vector<std::pair<QString, QString>> QueryParameters(const TfrxComponent& query);

class TfrxQueryDataSet : public TfrxRowsDataSet {
public:
    using TEvaluate = std::function<TfrxValue(const QString& expression)>;
    TfrxQueryDataSet(TfrxCustomQuery& component, TNativeConnection* connection, TEvaluate evaluate);
    ~TfrxQueryDataSet() override;

    TfrxCustomQuery& Component() const { return m_component; }
    void Open() override;
    void Close() override;
    // Runs the statement without a result set, in the connection's own write transaction.
    void ExecSQL();

    // Script members "ExecSQL" and "Query", by name without regard to case; false for any
    // other name (the result then stays the integer 0).
    bool CallMember(const QString& name, TfrxValue& result);

private:
    void Prepare();

    TfrxCustomQuery& m_component;
    TNativeConnection* m_connection;
    TEvaluate m_evaluate;
    std::unique_ptr<TNativeQuery> m_query;
};

} // namespace kv::report
