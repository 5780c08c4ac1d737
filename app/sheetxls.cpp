// Excel 97-2003 workbooks: read through libfreexl; written by our own small BIFF8 writer
// (one worksheet, every cell a shared-string text) inside a compound file.

#include "app/compoundfilewriter.h"
#include "app/sheetmodel.h"
#include "app/uspreadsheet.h"

#include <QString>

#include <freexl.h>

#include <cstdio>
#include <memory>
#include <unordered_map>

namespace kv::sheet {

namespace {

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "HH:MM:SS" as libfreexl gives dates and times.
bool ParseFreexlDate(const char* text, unsigned char type, double& dayNumber)
{
    // A time alone keeps these defaults, so it falls on 30 December 1899, day 0 of the usual
    // spreadsheet date count; a date alone keeps midnight.
    int y = 1899, mo = 12, d = 30, h = 0, mi = 0;
    double s = 0;
    if (type == FREEXL_CELL_TIME)
        return std::sscanf(text, "%d:%d:%lf", &h, &mi, &s) == 3
               && (dayNumber = DayNumber(y, mo, d, h, mi, s), true);
    // Three matches are a plain date, six a date with time. "2024-05-01 10:30" matches five fields
    // and is refused, so a half-read time is not taken for midnight.
    const int n = std::sscanf(text, "%d-%d-%d %d:%d:%lf", &y, &mo, &d, &h, &mi, &s);
    if (n != 3 && n != 6)
        return false;
    dayNumber = DayNumber(y, mo, d, h, mi, s);
    return true;
}

} // namespace

// Fills the model from the first worksheet only. Failures that concern the whole workbook throw,
// while a cell that libfreexl cannot give is skipped and the rest is still read.
void ReadXls(const std::string& path, TSheetModel& model)
{
    const void* handle = nullptr;
    const int rc = freexl_open(path.c_str(), &handle);
    // Takes the handle before the result is checked, so the throws below also close whatever
    // freexl_open left in it.
    std::unique_ptr<const void, void (*)(const void*)> guard(handle, [](const void* h) {
        if (h)
            freexl_close(h);
    });
    if (rc != FREEXL_OK)
        throw ESpreadSheetError("libfreexl cannot read the workbook (code " + std::to_string(rc) + ")");
    unsigned int sheets = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0)
        throw ESpreadSheetError("the workbook has no worksheet");
    const char* name = nullptr;
    if (freexl_get_worksheet_name(handle, 0, &name) == FREEXL_OK && name)
        model.name = name;
    if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK)
        throw ESpreadSheetError("libfreexl cannot select the first worksheet");
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK)
        throw ESpreadSheetError("libfreexl cannot read the worksheet size");
    model.Reserve(rows, 0);
    FreeXL_CellValue cell;
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < cols; ++c) {
            if (freexl_get_cell_value(handle, r, c, &cell) != FREEXL_OK)
                continue;
            switch (cell.type) {
            case FREEXL_CELL_INT:
                model.SetNumber(int(r), c, cell.value.int_value);
                break;
            case FREEXL_CELL_DOUBLE:
                model.SetNumber(int(r), c, cell.value.double_value);
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                model.SetText(int(r), c, cell.value.text_value ? cell.value.text_value : "");
                break;
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME: {
                double day = 0;
                // A date that does not parse is kept as its text rather than lost.
                if (cell.value.text_value && ParseFreexlDate(cell.value.text_value, cell.type, day))
                    model.SetDate(int(r), c, day);
                else if (cell.value.text_value)
                    model.SetText(int(r), c, cell.value.text_value);
                break;
            }
            default:
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------

namespace {

// The most data one record may carry, without its 4-byte header; longer data has to go on in a
// further record.
constexpr size_t kMaxRecordData = 8224;
constexpr int kXlsMaxRows = 65536;
constexpr int kXlsMaxCols = 256;
constexpr int kXlsMaxText = 32767;
// Index of the one cell format: WriteXls writes 15 style formats first, numbered 0 to 14, so the
// cell format after them is number 15.
constexpr uint16_t kCellXf = 15;

class TBiffStream {
public:
    std::vector<uint8_t> bytes;

    // Appends a 4-byte header, type then length, and the data. It does not split anything: the
    // caller keeps the data within kMaxRecordData, as WriteSst does for the strings.
    void Record(uint16_t type, const std::vector<uint8_t>& data)
    {
        U16(bytes, type);
        U16(bytes, uint16_t(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    static void U8(std::vector<uint8_t>& v, uint8_t x) { v.push_back(x); }
    static void U16(std::vector<uint8_t>& v, uint16_t x)
    {
        v.push_back(uint8_t(x));
        v.push_back(uint8_t(x >> 8));
    }
    // Low byte first, as in U16: 0x12345678 goes out as 78 56 34 12.
    static void U32(std::vector<uint8_t>& v, uint32_t x)
    {
        for (int i = 0; i < 4; ++i)
            v.push_back(uint8_t(x >> (8 * i)));
    }
};

std::vector<uint8_t> Bof(uint16_t kind)
{
    std::vector<uint8_t> d;
    TBiffStream::U16(d, 0x0600);            // BIFF8
    TBiffStream::U16(d, kind);
    TBiffStream::U16(d, 0x0DBB);
    TBiffStream::U16(d, 0x07CC);
    TBiffStream::U32(d, 0);
    TBiffStream::U32(d, 0x06);
    return d;
}

// A short unicode string (8-bit length) as FONT and BOUNDSHEET records carry it.
void ShortString(std::vector<uint8_t>& d, const std::u16string& s)
{
    // The length has one byte, so the text may have at most 255 UTF-16 units; the callers pass a
    // fixed font name and a sheet name cut to 31.
    TBiffStream::U8(d, uint8_t(s.size()));
    TBiffStream::U8(d, 1);                  // 16-bit characters
    for (const char16_t ch : s)
        TBiffStream::U16(d, ch);
}

std::vector<uint8_t> Xf(bool style, uint8_t usedAttributes)
{
    std::vector<uint8_t> d;
    TBiffStream::U16(d, 0);                 // font 0
    TBiffStream::U16(d, 0);                 // format General
    TBiffStream::U16(d, style ? 0xFFF5 : 0x0001);   // locked; style XF with no parent / cell XF of style 0
    TBiffStream::U8(d, 0x20);               // aligned at the bottom
    TBiffStream::U8(d, 0);
    TBiffStream::U8(d, 0);
    TBiffStream::U8(d, usedAttributes);
    TBiffStream::U32(d, 0);                 // no borders
    TBiffStream::U32(d, 0);
    TBiffStream::U16(d, 0x20C0);            // automatic pattern colours
    return d;
}

// The shared-string table, split into CONTINUE records at the record size limit; a string
// cut across records repeats its width flag at the start of the next one.
void WriteSst(TBiffStream& out, const std::vector<std::u16string>& strings, uint32_t total)
{
    // Every perBucket-th string gets an entry in the index record. Rounding up keeps that to at
    // most 128 entries of 8 bytes, which fit in one record: 5000 strings give 40 per bucket and
    // 125 entries, 10 strings give the minimum of 8 and 2 entries.
    const uint16_t perBucket = uint16_t(std::max<size_t>(8, (strings.size() + 127) / 128));
    std::vector<uint8_t> ext;
    TBiffStream::U16(ext, perBucket);

    std::vector<uint8_t> rec;
    uint16_t recType = 0x00FC;
    TBiffStream::U32(rec, total);
    TBiffStream::U32(rec, uint32_t(strings.size()));
    // The first flush writes the table record itself; changing recType afterwards makes each later
    // one a CONTINUE.
    auto flush = [&] {
        out.Record(recType, rec);
        rec.clear();
        recType = 0x003C;
    };
    for (size_t i = 0; i < strings.size(); ++i) {
        const std::u16string& s = strings[i];
        bool compressed = true;
        // One character at 0x100 or above makes the whole string two bytes wide, since the width
        // flag covers all the characters that follow it.
        for (const char16_t ch : s)
            compressed &= ch < 0x100;
        const size_t unit = compressed ? 1 : 2;
        // The 3 bytes of length and flag must stay together with the first character. With 8222
        // bytes in a one-byte case, 8222 + 3 + 1 exceeds 8224, so the string starts in a new
        // record.
        if (rec.size() + 3 + unit > kMaxRecordData)
            flush();
        if (i % perBucket == 0) {
            // Both positions point at the string's length field: first from the start of the
            // stream, then from the start of its record. The pending record will begin at
            // out.bytes.size(), and the 4 is its header. This has to come after the possible flush
            // above, which moves both; the very first string lies 12 bytes into its record.
            TBiffStream::U32(ext, uint32_t(out.bytes.size() + 4 + rec.size()));
            TBiffStream::U16(ext, uint16_t(4 + rec.size()));
            TBiffStream::U16(ext, 0);
        }
        TBiffStream::U16(rec, uint16_t(s.size()));
        TBiffStream::U8(rec, compressed ? 0 : 1);
        size_t done = 0;
        for (;;) {
            // Counts whole characters, so a two-byte one is not cut in half. A wide string of 5000
            // characters opening the table finds 11 bytes used and puts (8224 - 11) / 2 = 4106
            // characters there; the other 894 follow the repeated flag in the next record.
            const size_t room = (kMaxRecordData - rec.size()) / unit;
            const size_t take = std::min(room, s.size() - done);
            for (size_t k = 0; k < take; ++k) {
                if (compressed)
                    TBiffStream::U8(rec, uint8_t(s[done + k]));
                else
                    TBiffStream::U16(rec, s[done + k]);
            }
            done += take;
            // Tested before flushing, so a string that ends exactly at the limit leaves no
            // needless continuation; an empty string stops here on the first pass.
            if (done == s.size())
                break;
            flush();
            TBiffStream::U8(rec, compressed ? 0 : 1);
        }
    }
    // Writes the last record. With no strings at all it still holds the two counts, so the table
    // is present even for an empty sheet.
    flush();
    out.Record(0x00FF, ext);
}

} // namespace

// Gathers the cells and their distinct texts first, because the string table precedes the cells in
// the stream. Then it writes the workbook part and the worksheet part into one stream and wraps
// that in a compound file.
void WriteXls(const std::string& path, const TSheetModel& model)
{
    const int rows = model.RowCount();
    const int cols = model.ColCount();
    // Also keeps the later 16-bit casts exact: the highest indexes are row 65535 and column 255.
    if (rows > kXlsMaxRows || cols > kXlsMaxCols)
        throw ESpreadSheetError("an XLS worksheet holds at most 65536 rows and 256 columns");

    // Cells and their shared strings, in row order.
    struct LabelCell {
        uint16_t row, col;
        uint32_t sst;
    };
    std::vector<LabelCell> cells;
    std::vector<std::u16string> strings;
    std::unordered_map<std::string, uint32_t> index;
    uint32_t total = 0;
    for (int r = 0; r < rows; ++r) {
        const auto& row = model.Rows()[r];
        // Rows may be shorter than the widest one, so both bounds are needed.
        for (int c = 0; c < int(row.size()) && c < cols; ++c) {
            if (row[c].kind == CellKind::Empty)
                continue;
            std::string text = model.CellText(r, c);
            // strings.size() is the index the text will get if it is new. For "A", "B", "A" the
            // cells refer to 0, 1, 0, with two strings stored and a total of 3.
            auto [it, added] = index.try_emplace(std::move(text), uint32_t(strings.size()));
            if (added) {
                const QString q = QString::fromStdString(it->first);
                // Counted in UTF-16 units, so a character outside the basic plane counts twice.
                // Checking on first sight is enough, as repeats share the same text.
                if (q.size() > kXlsMaxText)
                    throw ESpreadSheetError("an XLS cell holds at most 32767 characters");
                strings.emplace_back(reinterpret_cast<const char16_t*>(q.utf16()), size_t(q.size()));
            }
            cells.push_back({uint16_t(r), uint16_t(c), it->second});
            ++total;
        }
    }

    TBiffStream s;
    s.Record(0x0809, Bof(0x0005));
    {
        std::vector<uint8_t> d;
        TBiffStream::U16(d, 1200);          // texts are UTF-16
        s.Record(0x0042, d);
    }
    {
        std::vector<uint8_t> d;
        for (const uint16_t v : {0, 0, 0x4000, 0x2000, 0x0038, 0, 0, 1, 0x0258})
            TBiffStream::U16(d, uint16_t(v));
        s.Record(0x003D, d);                // WINDOW1
    }
    for (int i = 0; i < 4; ++i) {           // font 4 does not exist in BIFF; 0-3 are the default
        std::vector<uint8_t> d;
        TBiffStream::U16(d, 9 * 20);        // Calibri 9
        TBiffStream::U16(d, 0);
        TBiffStream::U16(d, 0x7FFF);
        TBiffStream::U16(d, 400);
        TBiffStream::U16(d, 0);
        TBiffStream::U8(d, 0);
        TBiffStream::U8(d, 0);
        TBiffStream::U8(d, 0);
        TBiffStream::U8(d, 0);
        ShortString(d, u"Calibri");
        s.Record(0x0031, d);
    }
    // The order fixes the format numbers: the cell format must come right after these 15 for
    // kCellXf to find it.
    for (int i = 0; i < 15; ++i)
        s.Record(0x00E0, Xf(true, i == 0 ? 0x00 : 0xF4));
    s.Record(0x00E0, Xf(false, 0x00));
    {
        std::vector<uint8_t> d;
        TBiffStream::U16(d, 0x8000);        // built-in style "Normal" on XF 0
        TBiffStream::U8(d, 0);
        TBiffStream::U8(d, 0xFF);
        s.Record(0x0293, d);
    }
    // Remembers where the sheet's record starts, because the worksheet's position is known only
    // after the string table has been written.
    const size_t boundSheetAt = s.bytes.size();
    {
        std::vector<uint8_t> d;
        TBiffStream::U32(d, 0);             // sheet position, filled in below
        TBiffStream::U16(d, 0);
        ShortString(d, QString::fromStdString(model.name.empty() ? "Export" : model.name)
                           .left(31)
                           .toStdU16String());
        s.Record(0x0085, d);
    }
    WriteSst(s, strings, total);
    s.Record(0x000A, {});

    const uint32_t sheetAt = uint32_t(s.bytes.size());
    // Skips the record's 4-byte header to reach the placeholder: for a record at 1000, bytes 1004
    // to 1007 take the position, low byte first. sheetAt is taken just before the worksheet's
    // opening record, so it points exactly there.
    for (int i = 0; i < 4; ++i)
        s.bytes[boundSheetAt + 4 + i] = uint8_t(sheetAt >> (8 * i));
    s.Record(0x0809, Bof(0x0010));
    {
        std::vector<uint8_t> d;
        TBiffStream::U32(d, 0);
        // The upper bounds are one past the last row and column, hence 32 bits for a row count
        // that may be 65536.
        TBiffStream::U32(d, uint32_t(rows));
        TBiffStream::U16(d, 0);
        TBiffStream::U16(d, uint16_t(cols));
        TBiffStream::U16(d, 0);
        s.Record(0x0200, d);                // DIMENSIONS
    }
    std::vector<uint8_t> d;
    for (const LabelCell& cell : cells) {
        d.clear();
        TBiffStream::U16(d, cell.row);
        TBiffStream::U16(d, cell.col);
        TBiffStream::U16(d, kCellXf);
        TBiffStream::U32(d, cell.sst);
        s.Record(0x00FD, d);                // LABELSST
    }
    {
        std::vector<uint8_t> w;
        TBiffStream::U16(w, 0x06B6);
        TBiffStream::U16(w, 0);
        TBiffStream::U16(w, 0);
        TBiffStream::U32(w, 0x40);
        TBiffStream::U16(w, 0);
        TBiffStream::U16(w, 0);
        TBiffStream::U32(w, 0);
        s.Record(0x023E, w);                // WINDOW2
    }
    s.Record(0x000A, {});

    // Built in full before the file is opened, so an error thrown up to here leaves an existing
    // file at this path untouched.
    const std::vector<uint8_t> file = TCompoundFileWriter::Build(u"Workbook", std::move(s.bytes));
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
    // The flush is checked as well, since a full disk may show only when buffered bytes are pushed
    // out.
    if (!f || std::fwrite(file.data(), 1, file.size(), f.get()) != file.size() || std::fflush(f.get()) != 0)
        throw ESpreadSheetError("cannot write " + path);
}

} // namespace kv::sheet
