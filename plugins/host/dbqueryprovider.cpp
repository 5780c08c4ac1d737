/*
 * Hands database queries to a plug-in as objects it drives through interface calls.
 * TDBQueryProvider makes each TDBQuery over one native query and owns it in m_made, so the plug-in
 * holds a bare pointer that lasts until the query is released or the service frees its list. The
 * plug-in sets the SQL and its parameters, calls Execute, then reads fields and steps with Next
 * until Eof. Getters that return a value start from a neutral one and do their work inside
 * HostGuard, so a database error still gives a defined answer.
 */
#include "plugins/host/dbqueryprovider.h"

#include "app/config/appfolders.h"
#include "app/data/unativesqlfirebird.h"
#include "app/routines.h"
#include "plugins/host/pluginmanager.h"

#include <stdexcept>

namespace kv {

TDBQuery::TDBQuery(TDBQueryProvider* service, std::unique_ptr<TNativeQuery> query, TMode mode)
    : m_service(service), m_query(std::move(query)), m_mode(mode)
{
}

TDBQuery::~TDBQuery() = default;

IUnknown* TDBQuery::Answer(const KvGUID& iid)
{
    // Both interface bases lead to IUnknown, so converting this directly would be ambiguous.
    // IUnknown is answered through IDBQuery, and a caller gets the same pointer for either id.
    if (iid == IUnknown::IID || iid == IDBQuery::IID)
        return static_cast<IDBQuery*>(this);
    if (iid == IObjectSelf::IID)
        return static_cast<IObjectSelf*>(this);
    return nullptr;
}

TPlugin* TDBQuery::Plugin() const { return m_service ? m_service->Plugin() : nullptr; }

QString TDBQuery::FieldText(int index)
{
    // An index outside 0..count-1 reads as empty text, so callers can pass the result of a field
    // lookup straight in.
    if (index < 0 || index >= m_query->GetFieldCount())
        return {};
    switch (m_query->GetFieldKind(index)) {
    case fkInteger:
        return QString::number(m_query->GetFieldInteger(index));
    case fkFloat:
        return FloatToStrPoint(m_query->GetFieldFloat(index));
    // Dates have no text form here. The integer and float getters give 0 for them too.
    case fkDateTime:
        return {};
    default:
        return m_query->GetFieldString(index);
    }
}

void TDBQuery::GetSQL(KvBSTR* result) noexcept
{
    HostGuard(Plugin(), [&] { SetKv(result, m_query->SQL()); });
}

void TDBQuery::SetSQL(KvBSTR sql) noexcept
{
    HostGuard(Plugin(), [&] { m_query->SetSQL(FromKv(sql)); });
}

KvBool TDBQuery::Eof() noexcept
{
    // Starts as true, so a plug-in looping until Eof stops when the query fails.
    KvBool eof = KvTrue;
    HostGuard(Plugin(), [&] { eof = m_query->Eof() ? KvTrue : KvFalse; });
    return eof;
}

void TDBQuery::GetFieldAsString(KvBSTR* result, KvBSTR name) noexcept
{
    QString text;
    HostGuard(Plugin(), [&] { text = FieldText(m_query->FieldIndex(FromKv(name))); });
    // Set outside the guard: the plug-in receives an empty text even when reading the field threw.
    SetKv(result, text);
}

std::int32_t TDBQuery::GetFieldAsInteger(KvBSTR name) noexcept
{
    std::int32_t value = 0;
    HostGuard(Plugin(), [&] { value = GetFieldAsIntegerByIndex(m_query->FieldIndex(FromKv(name))); });
    return value;
}

double TDBQuery::GetFieldAsFloat(KvBSTR name) noexcept
{
    double value = 0;
    HostGuard(Plugin(), [&] { value = GetFieldAsFloatByIndex(m_query->FieldIndex(FromKv(name))); });
    return value;
}

void TDBQuery::SetParamAsString(KvBSTR name, KvBSTR value) noexcept
{
    HostGuard(Plugin(), [&] { m_query->SetParamStringByName(FromKv(name), FromKv(value)); });
}

void TDBQuery::SetParamAsInteger(KvBSTR name, std::int32_t value) noexcept
{
    HostGuard(Plugin(), [&] { m_query->SetParamIntegerByName(FromKv(name), value); });
}

void TDBQuery::SetParamAsFloat(KvBSTR name, double value) noexcept
{
    HostGuard(Plugin(), [&] { m_query->SetParamFloatByName(FromKv(name), value); });
}

void TDBQuery::Next() noexcept
{
    HostGuard(Plugin(), [&] { m_query->Next(); });
}

void TDBQuery::Close() noexcept
{
    HostGuard(Plugin(), [&] { m_query->Close(); });
}

void TDBQuery::Execute() noexcept
{
    HostGuard(Plugin(), [&] {
        // The mode was fixed when the query was created: a select query opens a result to step
        // through, an update query runs its statement without one.
        if (m_mode == qmSelect)
            m_query->Open();
        else
            m_query->ExecSQL();
    });
}

std::int32_t TDBQuery::GetRecordCount() noexcept
{
    std::int32_t count = 0;
    HostGuard(Plugin(), [&] { count = m_query->GetRecordCount(); });
    return count;
}

std::int32_t TDBQuery::FieldIndex(KvBSTR name) noexcept
{
    std::int32_t index = -1;
    HostGuard(Plugin(), [&] { index = m_query->FieldIndex(FromKv(name)); });
    return index;
}

void TDBQuery::GetFieldAsStringByIndex(KvBSTR* result, std::int32_t index) noexcept
{
    QString text;
    HostGuard(Plugin(), [&] { text = FieldText(index); });
    SetKv(result, text);
}

std::int32_t TDBQuery::GetFieldAsIntegerByIndex(std::int32_t index) noexcept
{
    std::int32_t value = 0;
    HostGuard(Plugin(), [&] {
        // There is no conversion: a float field holding 3.7 gives 0 here, not 3.
        if (index >= 0 && index < m_query->GetFieldCount() && m_query->GetFieldKind(index) == fkInteger)
            value = m_query->GetFieldInteger(index);
    });
    return value;
}

double TDBQuery::GetFieldAsFloatByIndex(std::int32_t index) noexcept
{
    double value = 0;
    HostGuard(Plugin(), [&] {
        if (index < 0 || index >= m_query->GetFieldCount())
            return;
        const TFieldKind kind = m_query->GetFieldKind(index);
        // Integer fields are widened to double, but a text field holding "12" gives 0.
        if (kind == fkFloat)
            value = m_query->GetFieldFloat(index);
        else if (kind == fkInteger)
            value = m_query->GetFieldInteger(index);
    });
    return value;
}

KvBool TDBQuery::FieldIsEmpty(KvBSTR name) noexcept
{
    KvBool empty = KvTrue;
    // Asks the native query for the text instead of FieldText, so the rule that dates read as
    // empty is not applied here.
    HostGuard(Plugin(), [&] { empty = m_query->FieldAsString(FromKv(name)).isEmpty() ? KvTrue : KvFalse; });
    return empty;
}

std::int32_t TDBQuery::GetNextValue(KvBSTR sequenceName) noexcept
{
    // -1 tells the plug-in that no number was drawn: no connection, a closed one, or an error.
    std::int32_t value = -1;
    HostGuard(Plugin(), [&] {
        TNativeConnection* connection = m_query->Connection();
        if (connection && connection->Connected())
            value = std::int32_t(connection->GetNextValue(FromKv(sequenceName)));
    });
    return value;
}

// ---- TDBQueryProvider -------------------------------------------------------------------

IUnknown* TDBQueryProvider::OwnInterface(const KvGUID& iid)
{
    return iid == IUnknown::IID || iid == IDBQueryManager::IID ? static_cast<IDBQueryManager*>(this) : nullptr;
}

void TDBQueryProvider::FreeMade()
{
    while (!m_made.empty())
        m_made.pop_back();
}

void TDBQueryProvider::Create(IDBQuery** result, TDBQuery::TMode mode)
{
    // Cleared before the guarded part, so a failure or a service without a plug-in leaves the
    // caller with null.
    SetIface<IDBQuery>(result, nullptr);
    HostGuard(Plugin(), [&] {
        if (!Plugin())
            return;
        TNativeConnection* connection = Plugin()->Manager()->Connection();
        m_made.push_back(std::make_unique<TDBQuery>(this, CreateNativeQuery(connection), mode));
        if (result)
            *result = m_made.back().get();
    });
}

void TDBQueryProvider::CreateSelectQuery(IDBQuery** result) noexcept { Create(result, TDBQuery::qmSelect); }

void TDBQueryProvider::CreateUpdateQuery(IDBQuery** result) noexcept { Create(result, TDBQuery::qmUpdate); }

void TDBQueryProvider::ReleaseQuery(IDBQuery** query) noexcept
{
    HostGuard(Plugin(), [&] {
        TakeBackMade(m_made, query);
    });
}

// Runs without HostGuard, so exceptions reach the host code that calls it. The service owns the
// query from here on, and its select mode makes Execute open it.
IDBQuery* TDBQueryProvider::Adopt(std::unique_ptr<TNativeQuery> query)
{
    m_made.push_back(std::make_unique<TDBQuery>(this, std::move(query), TDBQuery::qmSelect));
    return m_made.back().get();
}

TDBQueryProvider* TDBQueryProvider::Of(TPlugin* plugin)
{
    // Looking through the registered services first keeps queries adopted for the plug-in in the
    // same list as those it creates itself. The plug-in must not be null.
    for (TBasicProvider* service : plugin->Services())
        if (auto* own = dynamic_cast<TDBQueryProvider*>(service))
            return own;
    // Registered with the plug-in, which holds it from now on.
    return new TDBQueryProvider(plugin);
}

} // namespace kv
