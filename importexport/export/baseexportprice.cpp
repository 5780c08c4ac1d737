#include "importexport/export/baseexportprice.h"

#include "app/sheet/uspreadsheet.h"

#include <QFileInfo>

namespace kv {

void TBaseExportPrice::AddColumn(const QString& fieldName, int dataType)
{
    m_columns.push_back({fieldName, dataType});
}

int TBaseExportPrice::IndexOfColumn(const QString& fieldName) const
{
    for (size_t k = 0; k < m_columns.size(); ++k)
        if (m_columns[k].FieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return int(k);
    return -1;
}

void TBaseExportPrice::SetFileName(const QString& fileName)
{
    m_fileName = fileName;
    Open();
}

TExcelExport::TExcelExport() : m_sheet(TSpreadSheetRW::CreateWriter()) {}

TExcelExport::~TExcelExport() = default;

void TExcelExport::Save()
{
    m_sheet->SaveToFile(FileName());
}

void TExcelExport::SetCellAtRow(int row, int column, const QString& value)
{
    if (row >= 0 && row <= m_row && column >= 0 && column < int(Columns().size()))
        m_sheet->SetCellText(row, column, value);
}

std::unique_ptr<TBaseExportPrice> CreateExportPriceWriter(const QString& fileName)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == u"xls" || ext == u"xlsx" || ext == u"csv" || ext == u"ods")
        return std::make_unique<TExcelExport>();
    return nullptr;
}

} // namespace kv
