/*
 * Supplies the database side of a report: the properties of the connection element, the parameters
 * written under a query element, and a data set that runs the query's SQL. Prepare sets the SQL
 * and binds the evaluated parameters; Open then copies the whole result into memory, while ExecSQL
 * runs the statement without reading rows. Scripts reach the data set by member name through
 * CallMember. The native query object is created at the first Prepare and reused by later runs.
 */
#include "reports/frxnativesql.h"

#include "app/data/unativesql.h"
#include "app/data/unativesqlfirebird.h"
#include "app/routines.h"

namespace kv::report {

const std::vector<TfrxComponentClassInfo>& NativeSQLComponentClasses()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<TfrxComponentClassInfo> kClasses = {
        {"TfrxLazNativeSQLConnection", "NativeSQL Database", 37},
        {"TfrxNativeSQL", "NativeSQL Query", 39},
        {"TfrxFIBQuery", "Old frxFIBQuery for compatible with NativeSQL Query", 39},
    };
    return kClasses;
}

// CharSet, Params, UserName and Connected get fixed answers whatever the template stores; other
// names read the stored attribute.
QString TfrxLazNativeSQLConnection::Property(const QString& name) const
{
    if (name.compare(QLatin1String("CharSet"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("utf8");
    if (name.compare(QLatin1String("Params"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("UserName"), Qt::CaseInsensitive) == 0)
        return {};
    if (name.compare(QLatin1String("Connected"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("True");
    return Attr(name);
}

// Writes to CharSet, Params and UserName are dropped without an error, so a script that assigns
// them keeps running. Connected is not stored either: it only informs the callback, with true for
// "True" in any case or "1" and false for any other text.
void TfrxLazNativeSQLConnection::SetProperty(const QString& name, const QString& value,
                                             const std::function<void(TfrxLazNativeSQLConnection&, bool)>& beforeConnect)
{
    if (name.compare(QLatin1String("CharSet"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("Params"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("UserName"), Qt::CaseInsensitive) == 0)
        return;
    if (name.compare(QLatin1String("Connected"), Qt::CaseInsensitive) == 0) {
        if (beforeConnect)
            beforeConnect(*this, value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || value == QLatin1String("1"));
        return;
    }
    SetAttr(name, value);
}

// Falls back to the component's Name, so a query without a UserName can still be found by one.
QString TfrxCustomQuery::UserName() const
{
    const QString n = Attr(QStringLiteral("UserName"));
    return n.isEmpty() ? Name() : n;
}

std::vector<std::pair<QString, QString>> TfrxCustomQuery::Parameters() const
{
    return QueryParameters(*this);
}

// Returns name and expression pairs in template order, leaving out entries without a name. An
// Expression wins over a Value.
std::vector<std::pair<QString, QString>> QueryParameters(const TfrxComponent& query)
{
    std::vector<std::pair<QString, QString>> params;
    if (TfrxComponent* list = query.ChildByTag(QStringLiteral("Parameters")))
        for (const auto& item : list->Children()) {
            const QString name = item->Attr(QStringLiteral("Name"));
            if (name.isEmpty())
                continue;
            QString expr = item->Attr(QStringLiteral("Expression"));
            // A plain Value becomes a quoted literal, so it can go through the same evaluator as
            // an expression: O'Neil turns into 'O''Neil'. A Value that is present but empty gives
            // '', while an item with neither attribute keeps an empty expression, which Prepare
            // does not evaluate.
            if (expr.isEmpty() && item->HasAttr(QStringLiteral("Value")))
                expr = QLatin1Char('\'') + item->Attr(QStringLiteral("Value")).replace(QLatin1Char('\''), QStringLiteral("''"))
                       + QLatin1Char('\'');
            params.emplace_back(name, expr);
        }
    return params;
}

TfrxQueryDataSet::TfrxQueryDataSet(TfrxCustomQuery& component, TNativeConnection* connection, TEvaluate evaluate)
    : m_component(component), m_connection(connection), m_evaluate(std::move(evaluate))
{
    SetUserName(component.UserName());
}

TfrxQueryDataSet::~TfrxQueryDataSet() = default;

// Throws EDatabaseError when there is no connection. Expressions are evaluated anew on each call,
// so reopening picks up their current values.
void TfrxQueryDataSet::Prepare()
{
    if (!m_connection)
        throw EDatabaseError(QStringLiteral("Нет соединения с базой данных"));
    if (!m_query)
        m_query = CreateNativeQuery(m_connection);
    // A query left open by an earlier run is closed before its SQL is replaced.
    m_query->Close();
    m_query->SetSQL(m_component.SQLText());
    // values bound as parameters, never pasted into the text
    const QStringList names = m_query->GetParamNames();
    for (const auto& [name, expression] : m_component.Parameters()) {
        // Names are compared in upper case. A parameter the SQL does not mention is skipped before
        // its expression is evaluated.
        if (!names.contains(name.toUpper()))
            continue;
        const TfrxValue v = m_evaluate && !expression.isEmpty() ? m_evaluate(expression) : TfrxValue();
        // The value's kind picks the binding: Bool goes as an integer and Date as a floating-point
        // number.
        switch (v.kind()) {
        case TfrxValue::Int:
        case TfrxValue::Bool:
            m_query->SetParamIntegerByName(name, v.ToInt());
            break;
        case TfrxValue::Float:
        case TfrxValue::Date:
            m_query->SetParamFloatByName(name, v.ToFloat());
            break;
        case TfrxValue::Null:
            break; // unset parameters go as NULL
        default:
            m_query->SetParamStringByName(name, v.ToText());
            break;
        }
    }
}

void TfrxQueryDataSet::Open()
{
    ClearRows();
    // Blank SQL gives an empty data set and returns before the connection is needed.
    if (m_component.SQLText().trimmed().isEmpty())
        return;
    Prepare();
    m_query->Open();
    auto buildFields = [&] {
        const int n = m_query->GetFieldCount();
        for (int i = 0; i < n; ++i)
            m_fields << m_query->GetFieldName(i).toUpper();
    };
    while (!m_query->Eof()) {
        if (m_fields.isEmpty())
            buildFields();
        std::vector<QVariant> row;
        row.reserve(size_t(m_fields.size()));
        for (int i = 0; i < m_fields.size(); ++i) {
            // Values are stored by column index, in the same order as the field names. Date
            // columns are read as a number of days and converted.
            switch (m_query->GetFieldKind(i)) {
            case fkInteger:
                row.emplace_back(QVariant(qlonglong(m_query->GetFieldInteger(i))));
                break;
            case fkFloat:
                row.emplace_back(m_query->GetFieldFloat(i));
                break;
            case fkDateTime:
                row.emplace_back(DaysToDateTime(m_query->GetFieldFloat(i)));
                break;
            default:
                row.emplace_back(m_query->GetFieldString(i));
                break;
            }
        }
        m_rows.push_back(std::move(row));
        m_query->Next();
    }
    // With no rows the loop never collects the names, so they are read here and an empty result
    // still has its columns.
    if (m_fields.isEmpty())
        buildFields();
    // The rows are in memory by now, so the native query need not stay open while the report reads
    // them.
    m_query->Close();
}

void TfrxQueryDataSet::Close()
{
    ClearRows();
    if (m_query)
        m_query->Close();
}


void TfrxQueryDataSet::ExecSQL()
{
    Prepare();
    m_query->ExecSQL();
}

// False means the name is not known here; result has been set to 0 even then. ExecSQL also answers
// 0, not a count of affected rows, and Query answers with a reference to the component by its
// name.
bool TfrxQueryDataSet::CallMember(const QString& name, TfrxValue& result)
{
    result = TfrxValue::FromInt(0);
    if (name.compare(QLatin1String("ExecSQL"), Qt::CaseInsensitive) == 0) {
        ExecSQL();
        return true;
    }
    if (name.compare(QLatin1String("Query"), Qt::CaseInsensitive) == 0) {
        result = TfrxValue::FromObject(m_component.Name());
        return true;
    }
    return false;
}

} // namespace kv::report
