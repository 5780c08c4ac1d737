#pragma once

// The program's one access to spreadsheet files: the first worksheet of an XLSX, ODS, XLS or
// CSV file, cells read and written as text, and dBASE tables (read only, the field names in
// the first row). Rows and columns count from 0.

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

namespace kv::sheet {
class TSheetModel;
}

// A file that cannot be read or written, or whose format is not known.
class ESpreadSheetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TSpreadSheetRW {
public:
    enum class Format { Unknown, Xlsx, Ods, Xls, Csv, Dbf };

    // An empty reader (no worksheet until Open).
    static std::unique_ptr<TSpreadSheetRW> CreateReader();
    // A workbook with the one worksheet "Export", default font Calibri 9.
    static std::unique_ptr<TSpreadSheetRW> CreateWriter();
    ~TSpreadSheetRW();

    // Delimiter of CSV files read or written by this object (";" until set).
    void SetCsvDelimiter(char delimiter) { m_csvDelimiter = delimiter; }
    char CsvDelimiter() const { return m_csvDelimiter; }

    // Reads the file's first worksheet. Throws ESpreadSheetError; the object then has no
    // worksheet.
    void Open(const QString& fileName);
    // Writes the workbook in the format the extension names (.xlsx, .ods, .xls, .csv),
    // replacing an existing file only once the new one is complete. Throws ESpreadSheetError.
    void SaveToFile(const QString& fileName);

    int RowCount() const;
    int ColCount() const;
    // The cells the row holds, up to its last one: a row narrower than the sheet is not padded.
    int RowWidth(int row) const;
    QString GetCellText(int row, int col) const;
    void SetCellText(int row, int col, const QString& text);
    // A number cell, shown with the given decimals (-1: as many as the value has), so a
    // spreadsheet gets a number it can count with, not its text.
    void SetCellNumber(int row, int col, double value, int decimals = -1);
    // A date cell (days since 30.12.1899), shown dd.mm.yyyy.
    void SetCellDate(int row, int col, double dayNumber);
    enum class CellType { Empty, Text, Number, Date, Bool, Unreadable };
    // What a cell holds as the file gave it: a number shown as a date counts as a date; a cell
    // the file holds but the reader could not take is Unreadable (its text is "").
    CellType GetCellType(int row, int col) const;
    // What the file holds in an unreadable cell, in words ("ошибка #N/A"); "" for any other cell.
    QString UnreadableText(int row, int col) const;
    struct TUnreadableCell {
        int row;
        int col;
        QString what;
    };
    // Every unreadable cell of the worksheet, row by row.
    QList<TUnreadableCell> UnreadableCells() const;

    bool HasSheet() const { return m_model != nullptr; }
    // What reading the file had to assume (a code page no file named), for the log.
    QStringList ReadNotes() const;
    QString SheetName() const;

    // The format of a file: from its content for zip and compound files, else from the
    // extension (.csv and .txt are delimited text, .dbf a dBASE table).
    static Format DetectFormat(const QString& fileName);
    static Format FormatFromExtension(const QString& fileName);

private:
    TSpreadSheetRW();
    std::unique_ptr<kv::sheet::TSheetModel> m_model;
    char m_csvDelimiter = ';';
};
