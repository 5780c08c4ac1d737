/*
 * Declares the sheet object a plug-in works with and the service that makes it. The service keeps
 * sole ownership in a list, so the plug-in holds plain pointers that end with ReleaseObject or
 * with the service itself. Each object wraps one sheet and remembers the last cell it was asked
 * about.
 */
#pragma once

// The spreadsheet service: the program's spreadsheet reader and writer lent to a plug-in.
// The interface names the column first; the reader takes the row first.

#include "plugins/host/basicprovider.h"

#include <memory>
#include <vector>

class TSpreadSheetRW;

namespace kv {

class TXLSReadWriteProvider;

class TXLSReadWrite final : public IXLSReadWrite, public IObjectSelf {
public:
    TXLSReadWrite(TXLSReadWriteProvider* service, std::unique_ptr<TSpreadSheetRW> sheet);
    ~TXLSReadWrite();

    KV_UNCOUNTED_UNKNOWN
    void* GetSelfObject() noexcept override { return this; }

    std::int32_t GetReserved() noexcept override { return 0; }
    // The object's address as a number, valid only while the service still owns the object.
    std::int64_t GetSelf() noexcept override { return std::int64_t(reinterpret_cast<quintptr>(this)); }
    std::int32_t GetLastColumn() noexcept override { return m_lastColumn; }
    std::int32_t GetLastRow() noexcept override { return m_lastRow; }
    void GetCellText(KvBSTR* result, std::int32_t column, std::int32_t row) noexcept override;
    double GetCellFloat(std::int32_t column, std::int32_t row) noexcept override;
    void SetCellText(std::int32_t column, std::int32_t row, KvBSTR text) noexcept override;
    void OpenFile(KvBSTR fileName) noexcept override;
    void SaveToFile(KvBSTR fileName) noexcept override;
    std::int32_t GetColumnCount() noexcept override;
    // A fixed answer, unrelated to the open sheet; GetColumnCount gives the actual number.
    std::int32_t GetColumnLimit() noexcept override { return 255; }
    std::int32_t GetSheetCount() noexcept override { return 1; }

private:
    IUnknown* Answer(const KvGUID& iid);
    TPlugin* Plugin() const;

    // Not owned. The service destroys its objects in its own destructor, so it outlives them.
    TXLSReadWriteProvider* m_service;
    std::unique_ptr<TSpreadSheetRW> m_sheet;
    // Both are 0 until the first cell call, and are set by reads and writes alike.
    std::int32_t m_lastColumn = 0;
    std::int32_t m_lastRow = 0;
};

class TXLSReadWriteProvider final : public IXLSReadWriteManager, public TBasicProvider {
public:
    explicit TXLSReadWriteProvider(TPlugin* plugin) : TBasicProvider(plugin) {}
    // Frees the objects while this class's list still exists; the base destructor could no longer
    // reach it.
    ~TXLSReadWriteProvider() override { FreeMade(); }

    KV_PROVIDER_UNKNOWN
    void CreateReader(IXLSReadWrite** result) noexcept override;
    void CreateWriter(IXLSReadWrite** result) noexcept override;
    void ReleaseObject(IXLSReadWrite** object) noexcept override;
    int Count() const { return int(m_made.size()); }

protected:
    IUnknown* OwnInterface(const KvGUID& iid) override;
    void FreeMade() override;

private:
    void Create(IXLSReadWrite** result, bool writer);
    // Sole owner of the objects handed out, so removing an entry destroys its sheet too.
    std::vector<std::unique_ptr<TXLSReadWrite>> m_made;
};

} // namespace kv
