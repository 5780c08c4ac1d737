#pragma once

// The SQL service: queries on the program's database for a plug-in, each a TDBQuery over one
// query of the database layer. Errors of the database come back empty to the plug-in and are
// kept for it (IHostError).

#include "plugins/host/basicprovider.h"

#include <memory>
#include <vector>

namespace kv {

class TNativeQuery;
class TDBQueryProvider;

class TDBQuery final : public IDBQuery, public IObjectSelf {
public:
    enum TMode { qmSelect = 0, qmUpdate = 1 };
    TDBQuery(TDBQueryProvider* service, std::unique_ptr<TNativeQuery> query, TMode mode);
    ~TDBQuery();

    KV_UNCOUNTED_UNKNOWN
    void* GetSelfObject() noexcept override { return this; }

    void GetSQL(KvBSTR* result) noexcept override;
    void SetSQL(KvBSTR sql) noexcept override;
    KvBool Eof() noexcept override;
    std::int32_t NoOp1() noexcept override { return 0; }
    void GetFieldAsString(KvBSTR* result, KvBSTR name) noexcept override;
    std::int32_t GetFieldAsInteger(KvBSTR name) noexcept override;
    double GetFieldAsFloat(KvBSTR name) noexcept override;
    void SetParamAsString(KvBSTR name, KvBSTR value) noexcept override;
    void SetParamAsInteger(KvBSTR name, std::int32_t value) noexcept override;
    void SetParamAsFloat(KvBSTR name, double value) noexcept override;
    void Next() noexcept override;
    void Close() noexcept override;
    void Execute() noexcept override;
    std::int32_t GetRecordCount() noexcept override;
    std::int32_t FieldIndex(KvBSTR name) noexcept override;
    void GetFieldAsStringByIndex(KvBSTR* result, std::int32_t index) noexcept override;
    std::int32_t GetFieldAsIntegerByIndex(std::int32_t index) noexcept override;
    double GetFieldAsFloatByIndex(std::int32_t index) noexcept override;
    std::int32_t NoOp2() noexcept override { return 0; }
    KvBool FieldIsEmpty(KvBSTR name) noexcept override;
    std::int32_t NoOp3(IUnknown*) noexcept override { return 0; }
    std::int32_t GetNextValue(KvBSTR sequenceName) noexcept override;

    TNativeQuery* Query() const { return m_query.get(); }
    TMode Mode() const { return m_mode; }
    // The text of a field by the rules of the string getters.
    QString FieldText(int index);

private:
    IUnknown* Answer(const KvGUID& iid);
    TPlugin* Plugin() const;

    TDBQueryProvider* m_service;
    std::unique_ptr<TNativeQuery> m_query;
    TMode m_mode;
};

class TDBQueryProvider final : public IDBQueryManager, public TBasicProvider {
public:
    explicit TDBQueryProvider(TPlugin* plugin) : TBasicProvider(plugin) {}
    ~TDBQueryProvider() override { FreeMade(); }

    KV_PROVIDER_UNKNOWN
    void CreateSelectQuery(IDBQuery** result) noexcept override;
    void CreateUpdateQuery(IDBQuery** result) noexcept override;
    void ReleaseQuery(IDBQuery** query) noexcept override;

    // Takes a query made elsewhere (the catalog service) into the list.
    IDBQuery* Adopt(std::unique_ptr<TNativeQuery> query);
    int Count() const { return int(m_made.size()); }
    // One of the queries made here; refuses anything else.
    TDBQuery* Find(IDBQuery* query) const { return FindMade(m_made, query); }
    // The plug-in's query service, made when it has none yet.
    static TDBQueryProvider* Of(TPlugin* plugin);

protected:
    IUnknown* OwnInterface(const KvGUID& iid) override;
    void FreeMade() override;

private:
    void Create(IDBQuery** result, TDBQuery::TMode mode);
    std::vector<std::unique_ptr<TDBQuery>> m_made;
};

} // namespace kv
