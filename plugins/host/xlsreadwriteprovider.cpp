/*
 * Lends spreadsheet readers and writers to a plug-in. The provider creates and owns each object,
 * and the object passes calls on to the program's own sheet class inside HostGuard, with the
 * plug-in as context. Row and column change places on the way. Objects live until the plug-in
 * gives them back or the provider frees the rest.
 */
#include "plugins/host/xlsreadwriteprovider.h"

#include "app/routines.h"
#include "app/sheet/uspreadsheet.h"
#include "plugins/host/pluginmanager.h"

#include <stdexcept>

namespace kv {

TXLSReadWrite::TXLSReadWrite(TXLSReadWriteProvider* service, std::unique_ptr<TSpreadSheetRW> sheet)
    : m_service(service), m_sheet(std::move(sheet))
{
}

// Defined here because the header only forward-declares TSpreadSheetRW, and the unique_ptr needs
// the complete type to delete it.
TXLSReadWrite::~TXLSReadWrite() = default;

IUnknown* TXLSReadWrite::Answer(const KvGUID& iid)
{
    if (iid == IUnknown::IID || iid == IXLSReadWrite::IID)
        return static_cast<IXLSReadWrite*>(this);
    if (iid == IObjectSelf::IID)
        return static_cast<IObjectSelf*>(this);
    return nullptr;
}

TPlugin* TXLSReadWrite::Plugin() const { return m_service ? m_service->Plugin() : nullptr; }

void TXLSReadWrite::GetCellText(KvBSTR* result, std::int32_t column, std::int32_t row) noexcept
{
    // Recorded before the read, so GetLastColumn and GetLastRow name the requested cell even when
    // the read fails.
    m_lastColumn = column;
    m_lastRow = row;
    QString text;
    // Column 3, row 7 from the plug-in becomes GetCellText(7, 3). The text starts empty, so that
    // is what the plug-in receives if the read does not finish.
    HostGuard(Plugin(), [&] { text = m_sheet->GetCellText(row, column); });
    SetKv(result, text);
}

double TXLSReadWrite::GetCellFloat(std::int32_t column, std::int32_t row) noexcept
{
    m_lastColumn = column;
    m_lastRow = row;
    // The value returned when the cell cannot be read or converted without an exception.
    double value = 0;
    HostGuard(Plugin(), [&] { value = StrToFloatAnySep(m_sheet->GetCellText(row, column)); });
    return value;
}

void TXLSReadWrite::SetCellText(std::int32_t column, std::int32_t row, KvBSTR text) noexcept
{
    m_lastColumn = column;
    m_lastRow = row;
    HostGuard(Plugin(), [&] { m_sheet->SetCellText(row, column, FromKv(text)); });
}

void TXLSReadWrite::OpenFile(KvBSTR fileName) noexcept
{
    HostGuard(Plugin(), [&] { m_sheet->Open(FromKv(fileName)); });
}

void TXLSReadWrite::SaveToFile(KvBSTR fileName) noexcept
{
    HostGuard(Plugin(), [&] { m_sheet->SaveToFile(FromKv(fileName)); });
}

std::int32_t TXLSReadWrite::GetColumnCount() noexcept
{
    std::int32_t count = 0;
    HostGuard(Plugin(), [&] { count = m_sheet->ColCount(); });
    return count;
}

// ---- TXLSReadWriteProvider --------------------------------------------------------------

IUnknown* TXLSReadWriteProvider::OwnInterface(const KvGUID& iid)
{
    return iid == IUnknown::IID || iid == IXLSReadWriteManager::IID ? static_cast<IXLSReadWriteManager*>(this)
                                                                     : nullptr;
}

void TXLSReadWriteProvider::FreeMade()
{
    while (!m_made.empty())
        m_made.pop_back();
}

void TXLSReadWriteProvider::Create(IXLSReadWrite** result, bool writer)
{
    // Cleared before anything can fail, so the caller never keeps an old pointer.
    SetIface<IXLSReadWrite>(result, nullptr);
    HostGuard(Plugin(), [&] {
        // The list owns the object before its address is handed out. With a null result the object
        // still stays in the list until FreeMade().
        m_made.push_back(std::make_unique<TXLSReadWrite>(
            this, writer ? TSpreadSheetRW::CreateWriter() : TSpreadSheetRW::CreateReader()));
        if (result)
            *result = m_made.back().get();
    });
}

void TXLSReadWriteProvider::CreateReader(IXLSReadWrite** result) noexcept { Create(result, false); }

void TXLSReadWriteProvider::CreateWriter(IXLSReadWrite** result) noexcept { Create(result, true); }

void TXLSReadWriteProvider::ReleaseObject(IXLSReadWrite** object) noexcept
{
    HostGuard(Plugin(), [&] {
        TakeBackMade(m_made, object);
    });
}

} // namespace kv
