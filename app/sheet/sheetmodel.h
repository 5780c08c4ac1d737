#pragma once

// In-memory worksheet shared by the spreadsheet readers and writers. Texts live in one arena
// (a cell holds an offset and a length), so loading a large sheet costs no allocation per cell.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::sheet {

// Unreadable: the file holds something there the reader cannot take as a value (an error
// value, a formula without a stored result); its text, kept like a text cell's, says in words
// what the file holds, so the cell is named, never taken for an empty one.
enum class CellKind : uint8_t { Empty, Text, Number, Date, Bool, Unreadable };

struct Cell {
    CellKind kind = CellKind::Empty;
    uint32_t aux = 0;        // Text, Unreadable: length; Number: style index (may name a date format)
    union {
        uint64_t offset;     // Text, Unreadable: start in the arena
        double number;       // Number, Date (day number from 30.12.1899), Bool (0/1)
    };
    Cell() : offset(0) {}
};

class TSheetModel {
public:
    static constexpr int kMaxRows = 1048576;
    static constexpr int kMaxCols = 16384;

    std::string name = "Export";
    // What a reader had to assume about the file (its code page), for the log; UTF-8.
    std::vector<std::string> notes;

    // Appends text to the arena and gives back its place, for cells that share it. Every
    // text is followed by a NUL, so writers can hand it on as a C string without a copy.
    uint64_t Intern(std::string_view text)
    {
        const uint64_t at = m_arena.size();
        m_arena.append(text);
        m_arena.push_back('\0');
        return at;
    }
    // A UTF-16 text (as the user interface holds it) put into a cell as UTF-8, converted
    // straight into the arena.
    void SetTextUtf16(int row, int col, const char16_t* text, size_t length);
    void SetTextRef(int row, int col, uint64_t offset, uint32_t length)
    {
        if (length == 0) {
            Clear(row, col);
            return;
        }
        Cell& c = Slot(row, col);
        c.kind = CellKind::Text;
        c.aux = length;
        c.offset = offset;
    }
    void SetText(int row, int col, std::string_view text)
    {
        if (text.empty()) {
            Clear(row, col);
            return;
        }
        SetTextRef(row, col, Intern(text), uint32_t(text.size()));
    }
    // A cell the file holds but the reader cannot take; what: what it holds, in words.
    void SetUnreadable(int row, int col, std::string_view what)
    {
        if (what.empty())
            what = "значение неизвестного вида";
        const uint64_t at = Intern(what);
        Cell& c = Slot(row, col);
        c.kind = CellKind::Unreadable;
        c.aux = uint32_t(what.size());
        c.offset = at;
    }
    // Keeps a style index given before the value (see SetStyle).
    void SetNumber(int row, int col, double value)
    {
        Cell& c = Slot(row, col);
        if (c.kind != CellKind::Empty && c.kind != CellKind::Number)
            c.aux = 0;
        c.kind = CellKind::Number;
        c.number = value;
    }
    void SetDate(int row, int col, double dayNumber)
    {
        Cell& c = Slot(row, col);
        c.kind = CellKind::Date;
        c.aux = 0;
        c.number = dayNumber;
    }
    void SetBool(int row, int col, bool value)
    {
        Cell& c = Slot(row, col);
        c.kind = CellKind::Bool;
        c.aux = 0;
        c.number = value ? 1 : 0;
    }
    void SetStyle(int row, int col, uint32_t style)
    {
        Cell& c = Slot(row, col);
        if (c.kind == CellKind::Empty || c.kind == CellKind::Number)
            c.aux = style;
    }
    void Clear(int row, int col)
    {
        if (row < 0 || size_t(row) >= m_rows.size() || col < 0 || size_t(col) >= m_rows[row].size())
            return;
        m_rows[row][col].kind = CellKind::Empty;
        m_rows[row][col].aux = 0;
        m_dirty = true;
    }

    const Cell* At(int row, int col) const
    {
        if (row < 0 || size_t(row) >= m_rows.size() || col < 0 || size_t(col) >= m_rows[row].size())
            return nullptr;
        const Cell& c = m_rows[row][col];
        return c.kind == CellKind::Empty ? nullptr : &c;
    }
    std::string_view TextOf(const Cell& c) const { return {m_arena.data() + c.offset, c.aux}; }
    const char* CStringOf(const Cell& c) const { return m_arena.data() + c.offset; }
    // The cell as text: numbers with "." and up to 15 significant digits, dates "dd.MM.yyyy"
    // (with " hh:mm:ss" when there is a time), Booleans "TRUE"/"FALSE"; "" for an unreadable cell.
    std::string CellText(int row, int col) const;

    int RowCount() const { Measure(); return m_rowCount; }
    int ColCount() const { Measure(); return m_colCount; }
    const std::vector<std::vector<Cell>>& Rows() const { return m_rows; }

    // Style indexes whose number format shows a date or a time.
    std::vector<bool> dateStyles;
    // Number formats of the cells a writer is given: a Number cell of style k (from 1) shows its
    // value as formats[k - 1] ("0.00"); a Date cell is shown dd.mm.yyyy. A model read from a file
    // holds none (its styles are the file's).
    std::vector<std::string> formats;
    uint32_t FormatStyle(std::string_view code)
    {
        for (size_t i = 0; i < formats.size(); ++i)
            if (formats[i] == code)
                return uint32_t(i + 1);
        formats.emplace_back(code);
        return uint32_t(formats.size());
    }
    // The written format of a Number cell; empty for the general one.
    std::string_view FormatOf(const Cell& c) const
    {
        return c.kind == CellKind::Number && c.aux >= 1 && c.aux <= formats.size() ? std::string_view(formats[c.aux - 1])
                                                                                   : std::string_view();
    }

    void Reserve(size_t rows, size_t arenaBytes)
    {
        m_rows.reserve(rows);
        m_arena.reserve(arenaBytes);
    }

private:
    Cell& Slot(int row, int col)
    {
        if (size_t(row) >= m_rows.size())
            m_rows.resize(size_t(row) + 1);
        auto& r = m_rows[row];
        if (size_t(col) >= r.size())
            r.resize(size_t(col) + 1);
        m_dirty = true;
        return r[col];
    }
    void Measure() const;

    std::vector<std::vector<Cell>> m_rows;
    std::string m_arena;
    mutable bool m_dirty = false;
    mutable int m_rowCount = 0;
    mutable int m_colCount = 0;
};

// Fixed text forms, independent of the process locale.
std::string FormatNumber(double value);
std::string FormatDayNumber(double dayNumber, bool timeOnly);
double DayNumber(int year, int month, int day, int hour = 0, int minute = 0, double second = 0);
// Whether a number format code shows a date or a time.
bool IsDateFormatCode(std::string_view code);
bool IsDateFormatId(int id);

// Readers and writers of each format.
// Why a file could not be opened or read, in words a user can act on (errno given); UTF-8.
std::string FileAccessText(const std::string& path, int error);
void ReadCsv(const std::string& path, char delimiter, TSheetModel& model);
void WriteCsv(const std::string& path, char delimiter, const TSheetModel& model);
void ReadXlsx(const std::string& path, TSheetModel& model);
void ReadOds(const std::string& path, TSheetModel& model);
void ReadXls(const std::string& path, TSheetModel& model);
// dBASE tables: read only; the first row holds the field names.
void ReadDbf(const std::string& path, TSheetModel& model);
void WriteXlsx(const std::string& path, const TSheetModel& model);
void WriteOds(const std::string& path, const TSheetModel& model);
void WriteXls(const std::string& path, const TSheetModel& model);

} // namespace kv::sheet
