/*
 * Fills a sheet in memory, cell by cell, and writes it to disk on Save. Columns are declared
 * first, because their order gives the cell indexes and their data types decide how a value is
 * stored. Setting the file name calls Open, which settles whether the format has typed cells, so
 * it has to come before the first SetValueAt. ExportCellValue then sorts each product value into
 * number, date or text.
 */
#include "importexport/export/baseexportprice.h"

#include "app/data/attrdatatype.h"
#include "app/routines.h"
#include "app/sheet/uspreadsheet.h"

#include <QDate>
#include <QFileInfo>
#include <QRegularExpression>

namespace kv {

void TBaseExportPrice::AddColumn(const QString& fieldName, TAttrDataType dataType, int decimals)
{
    m_columns.push_back({fieldName, dataType, decimals});
}

TExportCellValue ExportCellValue(const TExportPriceColumn& column, const QString& text)
{
    // The default kind is text, so every early return below means that the value is not converted.
    TExportCellValue cell;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return cell;
    switch (column.DataType) {
    case adtPrice:
    case adtState:
    case adtNds:
    case adtInteger:
    case adtFloat:
    case adtMinPack:
    case adtPack: {
        // The database layer's fixed form only: a number a person wrote another way stays text.
        static const QRegularExpression number(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?([eE][-+]?[0-9]+)?$"));
        // 4590.5 becomes a number, while 4 590,5 fails the pattern. A number too large for a
        // double passes the pattern but leaves ok false, so it stays text too.
        bool ok = false;
        const double value = number.match(t).hasMatch() ? t.toDouble(&ok) : 0;
        if (!ok)
            return cell;
        cell.kind = TExportCellValue::Number;
        cell.value = value;
        // Decimals given for the column win; without them state and integer columns get 0 and the
        // other numeric types -1.
        cell.decimals = column.Decimals >= 0                                        ? column.Decimals
                        : column.DataType == adtState || column.DataType == adtInteger ? 0
                                                                                    : -1;
        return cell;
    }
    case adtDate: {
        for (const char* format : {"dd.MM.yyyy", "yyyy-MM-dd"}) {
            // Ten characters hold the date in either format, so a time after it is ignored.
            // 05.03.2024 gives 45356 days.
            const QDate date = QDate::fromString(t.left(10), QString::fromLatin1(format));
            if (date.isValid()) {
                cell.kind = TExportCellValue::Date;
                cell.value = DateToDays(date);
                return cell;
            }
        }
        return cell;
    }
    case adtString: case adtNumber: case adtName: case adtQty: case adtAmount: case adtCurrency: case adtBarcode:
    case adtManufacturer: case adtMeasure: case adtProductImage: case adtNew: case adtTop: case adtProductOptions:
    case adtProductDescr: case adtCategory: case adtCategoryImage: case adtProductRelated: case adtSeoUrl:
    case adtSeoTitle: case adtSeoH2: case adtSeoKeywords: case adtSeoDescription: case adtPricing: case adtSetGroup: break;
    }
    return cell;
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

// Defined here because the header only forward-declares the spreadsheet class, and unique_ptr
// needs the full type to delete it.
TExcelExport::~TExcelExport() = default;

void TExcelExport::Open()
{
    // Nothing is opened on disk. Before this runs m_typed is false and values are written as text.
    m_typed = TSpreadSheetRW::FormatFromExtension(FileName()) != TSpreadSheetRW::Format::Csv;
}

void TExcelExport::SetValueAt(int column, const QString& value)
{
    if (!m_typed || column < 0 || column >= int(Columns().size())) {
        SetCellAt(column, value);
        return;
    }
    const TExportCellValue cell = ExportCellValue(Columns()[size_t(column)], value);
    switch (cell.kind) {
    case TExportCellValue::Number:
        m_sheet->SetCellNumber(m_row, column, cell.value, cell.decimals);
        break;
    case TExportCellValue::Date:
        m_sheet->SetCellDate(m_row, column, cell.value);
        break;
    // The value goes out as it was given, without the trimming used for the conversion.
    case TExportCellValue::Text:
        SetCellAt(column, value);
        break;
    }
}

void TExcelExport::Save()
{
    // Cleared first, so a save that raises does not leave the cells of the save before it.
    m_unwritable.clear();
    m_sheet->SaveToFile(FileName());
    for (const auto& cell : m_sheet->UnwritableCells())
        m_unwritable.push_back({cell.row, cell.col, cell.what});
}

void TExcelExport::SetCellAtRow(int row, int column, const QString& value)
{
    // Rows beyond the current one are refused, and the -1 of an unknown field name is dropped
    // here.
    if (row >= 0 && row <= m_row && column >= 0 && column < int(Columns().size()))
        m_sheet->SetCellText(row, column, value);
}

std::unique_ptr<TBaseExportPrice> CreateExportPriceWriter(const QString& fileName)
{
    // The writer is returned without a file name; the caller still has to set it.
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == u"xls" || ext == u"xlsx" || ext == u"csv" || ext == u"ods")
        return std::make_unique<TExcelExport>();
    return nullptr;
}

} // namespace kv
