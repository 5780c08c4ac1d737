// Excel 97-2003 workbooks: read through libfreexl; written by our own small BIFF8 writer
// (one worksheet: texts as shared strings, numbers and dates as NUMBER records in their number
// format) inside a compound file.

#include "app/sheet/compoundfilewriter.h"
#include "app/sheet/sheetmodel.h"
#include "app/sheet/uspreadsheet.h"

#include <QString>

#include <freexl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace kv::sheet {

namespace {

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "HH:MM:SS" as libfreexl gives dates and times.
bool ParseFreexlDate(const char* text, unsigned char type, double& dayNumber)
{
    // A bare time fills in only h, mi and s, so it is counted on 30 December 1899, day zero of the
    // usual spreadsheet day numbers.
    int y = 1899, mo = 12, d = 30, h = 0, mi = 0;
    double s = 0;
    // The comma expression stores the day number and yields true, and it runs only when all three
    // parts were read.
    if (type == FREEXL_CELL_TIME)
        return std::sscanf(text, "%d:%d:%lf", &h, &mi, &s) == 3
               && (dayNumber = DayNumber(y, mo, d, h, mi, s), true);
    // sscanf returns how many fields it filled: "2024-03-05" gives 3 and leaves the time at
    // midnight, a full date and time gives 6. A count of 4 or 5 means a time cut short and is
    // refused, with dayNumber left untouched.
    const int n = std::sscanf(text, "%d-%d-%d %d:%d:%lf", &y, &mo, &d, &h, &mi, &s);
    if (n != 3 && n != 6)
        return false;
    dayNumber = DayNumber(y, mo, d, h, mi, s);
    return true;
}

} // namespace

void ReadXls(const std::string& path, TSheetModel& model)
{
    const void* handle = nullptr;
    const int rc = freexl_open(path.c_str(), &handle);
    // The guard takes the handle before the result code is looked at, so a handle left by a failed
    // open is closed too, and so is one in use when a later step throws.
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
    // libfreexl answers size and cell queries for the active worksheet, so this must come before
    // both.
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
                // A date that does not parse is kept as the text libfreexl gave, so the cell's
                // content still reaches the model.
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

// The largest data part of a BIFF8 record, without its 4-byte header. WriteSst cuts its records by
// it.
constexpr size_t kMaxRecordData = 8224;
constexpr int kXlsMaxRows = 65536;
constexpr int kXlsMaxCols = 256;
constexpr int kXlsMaxText = 32767;
// XF records carry no index of their own; their position counts. WriteXls writes 15 style XFs (0
// to 14) first, so the default cell format is number 15. Change the two together.
constexpr uint16_t kCellXf = 15;

// Little-endian record data, built in one expression.
struct TBytes {
    std::vector<uint8_t> v;
    TBytes& U8(uint8_t x)
    {
        v.push_back(x);
        return *this;
    }
    // Low byte first: U16(0x0809) appends 09 08. U32 builds on this with the low half first.
    TBytes& U16(uint16_t x) { return U8(uint8_t(x)).U8(uint8_t(x >> 8)); }
    TBytes& U32(uint32_t x) { return U16(uint16_t(x)).U16(uint16_t(x >> 16)); }
    // A short unicode string (8-bit length, 16-bit characters) as FONT and BOUNDSHEET carry it.
    TBytes& ShortString(const std::u16string& s)
    {
        // The length byte limits s to 255 units, which the callers keep: a fixed font name and a
        // sheet name cut to 31.
        U8(uint8_t(s.size())).U8(1);
        for (const char16_t ch : s)
            U16(ch);
        return *this;
    }
    size_t size() const { return v.size(); }
};

class TBiffStream {
public:
    std::vector<uint8_t> bytes;

    // Writes type, data length and data as they are. Nothing is split here, so the caller must
    // keep the data within kMaxRecordData.
    void Record(uint16_t type, const TBytes& data)
    {
        TBytes head;
        head.U16(type).U16(uint16_t(data.size()));
        bytes.insert(bytes.end(), head.v.begin(), head.v.end());
        bytes.insert(bytes.end(), data.v.begin(), data.v.end());
    }
};

// kind tells the substream: WriteXls passes 0x0005 for the workbook globals and 0x0010 for the
// worksheet.
TBytes Bof(uint16_t kind)
{
    return TBytes().U16(0x0600).U16(kind).U16(0x0DBB).U16(0x07CC).U32(0).U32(0x06);   // BIFF8
}

TBytes Xf(bool style, uint8_t usedAttributes, uint16_t format = 0)
{
    return TBytes()
        .U16(0)                              // font 0
        .U16(format)                         // number format (0: General)
        .U16(style ? 0xFFF5 : 0x0001)        // locked; style XF without parent / cell XF of style 0
        .U8(0x20)                            // aligned at the bottom
        .U8(0)
        .U8(0)
        .U8(usedAttributes)
        .U32(0)                              // no borders
        .U32(0)
        .U16(0x20C0);                        // automatic pattern colours
}

// The shared-string table, split into CONTINUE records at the record size limit; a string
// cut across records repeats its width flag at the start of the next one.
void WriteSst(TBiffStream& out, const std::vector<std::u16string>& strings, uint32_t total)
{
    // Strings per EXTSST bucket: at least 8, and enough to need no more than 128 buckets. 1000
    // strings give 8 a bucket; 2000 give 2127 / 128 = 16, so 125 buckets. The index therefore fits
    // in one record.
    const uint16_t perBucket = uint16_t(std::max<size_t>(8, (strings.size() + 127) / 128));
    TBytes ext;
    ext.U16(perBucket);

    TBytes rec;
    uint16_t recType = 0x00FC;
    rec.U32(total).U32(uint32_t(strings.size()));
    // Only the first record is an SST; after it the type switches to CONTINUE for the rest of the
    // table.
    auto flush = [&] {
        out.Record(recType, rec);
        rec.v.clear();
        recType = 0x003C;
    };
    for (size_t i = 0; i < strings.size(); ++i) {
        const std::u16string& s = strings[i];
        // One character from U+0100 up makes the whole string two bytes a character; otherwise it
        // takes one byte each.
        bool compressed = true;
        for (const char16_t ch : s)
            compressed &= ch < 0x100;
        const size_t unit = compressed ? 1 : 2;
        // The 3-byte string header may not be split and must be followed by room for one
        // character. At 8220 bytes a one-byte string still starts here (8220 + 3 + 1 = 8224); at
        // 8221 it opens a new record.
        if (rec.size() + 3 + unit > kMaxRecordData)
            flush();
        // The first string of a bucket is noted by its place in the stream and in its record, both
        // counting the 4-byte header not yet written. This has to stand after the possible flush
        // and before the string is appended, or the positions would point elsewhere.
        if (i % perBucket == 0)
            ext.U32(uint32_t(out.bytes.size() + 4 + rec.size())).U16(uint16_t(4 + rec.size())).U16(0);
        rec.U16(uint16_t(s.size())).U8(compressed ? 0 : 1);
        size_t done = 0;
        for (;;) {
            // Room is counted in whole characters, so a two-byte character is never cut: with 5
            // bytes left, 2 characters go in and one byte stays unused.
            const size_t room = (kMaxRecordData - rec.size()) / unit;
            const size_t take = std::min(room, s.size() - done);
            for (size_t k = 0; k < take; ++k) {
                if (compressed)
                    rec.U8(uint8_t(s[done + k]));
                else
                    rec.U16(s[done + k]);
            }
            done += take;
            // Leaving before the flush keeps a string that ends exactly at the limit from opening
            // a continuation with nothing in it.
            if (done == s.size())
                break;
            flush();
            rec.U8(compressed ? 0 : 1);
        }
    }
    // Writes what is still held. With no strings at all this is an SST of just its two zero
    // counts.
    flush();
    out.Record(0x00FF, ext);
}

} // namespace

// Cells are gathered first because the shared strings and their counts stand in the stream ahead
// of the worksheet. The whole file is then built in memory, and the path is opened only once that
// has succeeded.
void WriteXls(const std::string& path, const TSheetModel& model)
{
    const int rows = model.RowCount();
    const int cols = model.ColCount();
    if (rows > kXlsMaxRows || cols > kXlsMaxCols)
        throw ESpreadSheetError("an XLS worksheet holds at most 65536 rows and 256 columns");

    // Cells and their shared strings, in row order; numbers and dates as NUMBER records in the
    // cell format of their number format.
    struct LabelCell {
        // 16 bits are enough, since the size check above keeps rows to 65535 and columns to 255.
        uint16_t row, col;
        uint32_t sst;
        uint16_t xf = 0; // a number: its cell format; 0 for a shared string
        double number = 0;
        bool boolean = false;
    };
    // Cell formats after the default one: one per model format, then the date format.
    const uint16_t firstFormatXf = kCellXf + 1;
    // With three model formats, XFs 16 to 18 are theirs and 19 is the date's. A cell's aux counts
    // from 1, so aux 2 gives 16 + 2 - 1 = 17.
    const uint16_t dateXf = uint16_t(firstFormatXf + model.formats.size());
    constexpr uint16_t kFirstCustomFormat = 164;
    std::vector<LabelCell> cells;
    std::vector<std::u16string> strings;
    std::unordered_map<std::string, uint32_t> index;
    uint32_t total = 0;
    for (int r = 0; r < rows; ++r) {
        const auto& row = model.Rows()[r];
        for (int c = 0; c < int(row.size()) && c < cols; ++c) {
            const Cell& cell = row[c];
            if (cell.kind == CellKind::Empty || cell.kind == CellKind::Unreadable)
                continue;
            if (cell.kind == CellKind::Number || cell.kind == CellKind::Date || cell.kind == CellKind::Bool) {
                const uint16_t xf = cell.kind == CellKind::Date ? dateXf
                                    : !model.FormatOf(cell).empty() ? uint16_t(firstFormatXf + cell.aux - 1)
                                                                     : kCellXf;
                cells.push_back({uint16_t(r), uint16_t(c), 0, xf, cell.number, cell.kind == CellKind::Bool});
                continue;
            }
            std::string text = model.CellText(r, c);
            // A new text gets the next free index, which holds only while each added text is
            // pushed to strings exactly once. "A", "B", "A" give 0, 1, 0, with two strings and a
            // total of 3.
            auto [it, added] = index.try_emplace(std::move(text), uint32_t(strings.size()));
            if (added) {
                const QString q = QString::fromStdString(it->first);
                // The length is in UTF-16 units, so a character beyond U+FFFF counts as two.
                if (q.size() > kXlsMaxText)
                    throw ESpreadSheetError("an XLS cell holds at most 32767 characters");
                strings.emplace_back(reinterpret_cast<const char16_t*>(q.utf16()), size_t(q.size()));
            }
            cells.push_back({uint16_t(r), uint16_t(c), it->second, 0, 0, false});
            ++total;
        }
    }

    TBiffStream s;
    s.Record(0x0809, Bof(0x0005));
    s.Record(0x0042, TBytes().U16(1200));                                  // CODEPAGE: UTF-16
    s.Record(0x003D, TBytes().U16(0).U16(0).U16(0x4000).U16(0x2000).U16(0x0038).U16(0).U16(0)
                         .U16(1).U16(0x0258));                             // WINDOW1
    for (int i = 0; i < 4; ++i)             // fonts 0-3 (BIFF has no font 4): Calibri 9
        s.Record(0x0031, TBytes().U16(9 * 20).U16(0).U16(0x7FFF).U16(400).U16(0).U32(0)
                             .ShortString(u"Calibri"));
    // FORMAT records of the number formats (BIFF8 unicode strings, 8-bit characters).
    const auto format = [&](uint16_t index, const std::string& code) {
        TBytes f;
        f.U16(index).U16(uint16_t(code.size())).U8(0);
        for (const char ch : code)
            f.U8(uint8_t(ch));
        s.Record(0x041E, f);
    };
    for (size_t k = 0; k < model.formats.size(); ++k)
        format(uint16_t(kFirstCustomFormat + k), model.formats[k]);
    // The date format takes the number after the last model format, matching dateXf being the last
    // XF.
    format(uint16_t(kFirstCustomFormat + model.formats.size()), "DD.MM.YYYY");
    for (int i = 0; i < 15; ++i)
        s.Record(0x00E0, Xf(true, i == 0 ? 0x00 : 0xF4));
    s.Record(0x00E0, Xf(false, 0x00));
    // The loop runs one step past the model's formats to cover the date format. The order must
    // match the FORMAT records, as firstFormatXf + k is taken to show format 164 + k.
    for (size_t k = 0; k <= model.formats.size(); ++k)
        s.Record(0x00E0, Xf(false, 0x04, uint16_t(kFirstCustomFormat + k)));
    s.Record(0x0293, TBytes().U16(0x8000).U8(0).U8(0xFF));                 // style "Normal" on XF 0
    const size_t boundSheetAt = s.bytes.size();
    const std::u16string sheetName =
        QString::fromStdString(model.name.empty() ? "Export" : model.name).left(31).toStdU16String();
    s.Record(0x0085, TBytes().U32(0).U16(0).ShortString(sheetName));       // position filled in below
    WriteSst(s, strings, total);
    s.Record(0x000A, {});

    // The worksheet's offset is known only now, so it is put into the BOUNDSHEET record written
    // earlier, low byte first. The + 4 steps over that record's header.
    const uint32_t sheetAt = uint32_t(s.bytes.size());
    for (int i = 0; i < 4; ++i)
        s.bytes[boundSheetAt + 4 + i] = uint8_t(sheetAt >> (8 * i));
    s.Record(0x0809, Bof(0x0010));
    s.Record(0x0200, TBytes().U32(0).U32(uint32_t(rows)).U16(0).U16(uint16_t(cols)).U16(0));  // DIMENSIONS
    for (const LabelCell& cell : cells) {
        // Tested before xf, because a Boolean also carries a nonzero xf and would otherwise be
        // written as a number.
        if (cell.boolean) {
            s.Record(0x0205, TBytes().U16(cell.row).U16(cell.col).U16(kCellXf).U8(cell.number != 0).U8(0));  // BOOLERR
        } else if (cell.xf != 0) {
            // The double goes out by its bit pattern, low half first: 1.0 is 0x3FF0000000000000,
            // so 0 and then 0x3FF00000.
            uint64_t bits = 0;
            std::memcpy(&bits, &cell.number, sizeof bits);
            s.Record(0x0203, TBytes().U16(cell.row).U16(cell.col).U16(cell.xf).U32(uint32_t(bits))
                                 .U32(uint32_t(bits >> 32)));  // NUMBER
        } else {
            s.Record(0x00FD, TBytes().U16(cell.row).U16(cell.col).U16(kCellXf).U32(cell.sst));  // LABELSST
        }
    }
    s.Record(0x023E, TBytes().U16(0x06B6).U16(0).U16(0).U32(0x40).U16(0).U16(0).U32(0));  // WINDOW2
    s.Record(0x000A, {});

    const std::vector<uint8_t> file = TCompoundFileWriter::Build(u"Workbook", std::move(s.bytes));
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
    // Flushed explicitly because the result of fclose is lost in the deleter; a full disk would
    // otherwise pass unnoticed.
    if (!f || std::fwrite(file.data(), 1, file.size(), f.get()) != file.size() || std::fflush(f.get()) != 0)
        throw ESpreadSheetError("cannot write " + path);
}

} // namespace kv::sheet
