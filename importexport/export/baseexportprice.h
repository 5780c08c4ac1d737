#pragma once

// Writers of price files: the export declares the columns by field name, fills one row after
// the other by field name, and saves once at the end.

#include "app/data/attrdatatype.h"

#include <QString>

#include <memory>
#include <vector>

class TSpreadSheetRW;

namespace kv {

struct TExportPriceColumn {
    QString FieldName;
    TAttrDataType DataType = adtString; // the attribute data type; text for the category column
    int Decimals = -1;  // decimals its database column keeps; -1 when it keeps no fixed number
};

// A product's cell as a spreadsheet takes it: a number (shown with its decimals), a date, or
// the text as it stands.
struct TExportCellValue {
    enum Kind { Text, Number, Date } kind = Text;
    double value = 0; // Number: the number; Date: days since 30.12.1899
    int decimals = -1;
};
// The value of a column's cell text as the database layer gives it ("4590.5", "05.03.2024").
TExportCellValue ExportCellValue(const TExportPriceColumn& column, const QString& text);

// A cell of the last save whose text the file's format could not hold as it is, with what
// became of it, in words.
struct TExportUnwritableCell {
    int row = 0, column = 0;
    QString what;
};

class TBaseExportPrice {
public:
    virtual ~TBaseExportPrice() = default;

    void AddColumn(const QString& fieldName, TAttrDataType dataType, int decimals = -1);
    // The first column of that field name, letter case ignored; -1 when none.
    int IndexOfColumn(const QString& fieldName) const;
    const std::vector<TExportPriceColumn>& Columns() const { return m_columns; }

    void SetFileName(const QString& fileName);
    const QString& FileName() const { return m_fileName; }

    // Called when the file name is set.
    virtual void Open() {}
    // Writes the file; failures reach the caller.
    virtual void Save() = 0;
    virtual void NewRow() = 0;
    // A field name that is no column writes nothing.
    void SetCell(const QString& fieldName, const QString& value) { SetCellAt(IndexOfColumn(fieldName), value); }
    // By column index; an index outside the columns writes nothing.
    virtual void SetCellAt(int column, const QString& value) = 0;
    // A product's value: where the file has cell types, a number or date of a column of numbers
    // or dates is written as one, so a spreadsheet can count with it.
    virtual void SetValueAt(int column, const QString& value) { SetCellAt(column, value); }
    // The row being filled, and a cell of a row filled before it (written before Save).
    virtual int CurrentRow() const = 0;
    virtual void SetCellAtRow(int row, int column, const QString& value) = 0;
    // Read after Save: the cells the format could not hold as given (never dropped unsaid).
    virtual std::vector<TExportUnwritableCell> UnwritableCells() const { return {}; }

private:
    std::vector<TExportPriceColumn> m_columns;
    QString m_fileName;
};

// Writes XLSX, XLS, ODS or CSV (by the file's extension) on one sheet "Export": texts, and in
// XLSX, XLS and ODS the products' numbers and dates as number and date cells.
class TExcelExport : public TBaseExportPrice {
public:
    TExcelExport();
    ~TExcelExport() override;

    void Save() override;
    void NewRow() override { ++m_row; }
    void Open() override;
    void SetCellAt(int column, const QString& value) override { SetCellAtRow(m_row, column, value); }
    void SetValueAt(int column, const QString& value) override;
    int CurrentRow() const override { return m_row; }
    void SetCellAtRow(int row, int column, const QString& value) override;
    std::vector<TExportUnwritableCell> UnwritableCells() const override { return m_unwritable; }

private:
    std::vector<TExportUnwritableCell> m_unwritable;
    std::unique_ptr<TSpreadSheetRW> m_sheet;
    int m_row = 0;
    bool m_typed = false; // the file has cell types (not CSV)
};

// The writer for a price file's extension (letter case ignored): a TExcelExport for .xls,
// .xlsx, .csv and .ods, nothing for any other.
std::unique_ptr<TBaseExportPrice> CreateExportPriceWriter(const QString& fileName);

} // namespace kv
