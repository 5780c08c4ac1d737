#pragma once

// The first worksheet of a spreadsheet or delimited text file as a read-only record source:
// one record per sheet row, from the file's first row. Fields: "id" (the row number from 1),
// then "S0", "S1", ... holding the trimmed cell of that column, and one more field past the
// last column that is always empty. Field index k + 1 is column k, which is how the import
// stores its column links (1 = first column).

#include "app/data/unativesql.h"

#include <atomic>
#include <memory>
#include <vector>

class TSpreadSheetRW;

namespace kv {

// A cell the file holds but the reader could not take (an error value, a formula without a
// stored result) reaches the preview and the import as this text: a lead mark no cell read from
// a file keeps (it is dropped from theirs), then the words the preview shows, «‹не прочитано:
// ошибка #N/A›». So it is shown as what it is, never as an empty cell, and the import refuses it.
QString UnreadableCellText(const QString& what);
bool IsUnreadableCellText(const QString& text);
// What the file holds there, in words ("ошибка #N/A"); empty for any other text.
QString UnreadableCellWhat(const QString& text);

class TNativeQuerySpreadSheet : public TNativeQuery {
public:
    TNativeQuerySpreadSheet();
    ~TNativeQuerySpreadSheet() override;

    const QString& FileName() const { return m_fileName; }
    void SetFileName(const QString& fileName);
    // The column delimiter of delimited text files (";" until set).
    void SetDelimiter(char delimiter) { m_delimiter = delimiter; }
    char Delimiter() const { return m_delimiter; }

    // Reads the file; a file that does not exist gives a source without fields and rows. A file
    // that cannot be read raises ESpreadSheetError.
    void Open() override;
    void Close() override;
    bool GetEof() override;
    bool BuildFieldDefs() override;
    void First() override { m_row = 0; }
    void Next() override { ++m_row; }
    int GetRecordCount() override { return m_rowCount; }
    QString GetFieldString(int index) override;
    int GetFieldInteger(int index) override;
    double GetFieldFloat(int index) override;
    void SetSQL(const QString&) override {}
    void SetParamString(int, const QString&) override {}
    void SetParamInteger(int, qint64) override {}
    void SetParamFloat(int, double) override {}
    void ExecSQL() override {}

    // At most `count` columns become fields (0: every column), and a row holds its cells only up
    // to its last value: one row of many thousand cells neither widens the others nor is held
    // whole. The fields then end at the widest row's last value within the count. `widest`, when
    // given, receives the widest row's width in values, past the count too.
    void SetMaxColumns(int count, std::shared_ptr<std::atomic<int>> widest = nullptr);
    int GetRowFieldCount() override;

    int ColCount() const { return m_colCount; }
    // The fields of the current row's cells (the row number not counted), up to its last cell.
    int RowWidth() const;
    // What reading the file had to assume (a code page no file named), for the import's log.
    QStringList ReadNotes() const;
    int CurrentRow() const { return m_row; }

private:
    QString CellText(int row, int col) const;
    void MeasureRows();

    QString m_fileName;
    char m_delimiter = ';';
    std::unique_ptr<TSpreadSheetRW> m_reader;
    int m_row = 0;
    int m_rowCount = 0;
    int m_colCount = 0;
    int m_maxColumns = 0;
    std::shared_ptr<std::atomic<int>> m_widest;
    std::vector<int> m_rowValues; // per row, its cells up to its last value (with a column cap)
};

} // namespace kv
