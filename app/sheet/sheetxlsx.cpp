// XLSX writing through libxlsxwriter: one worksheet; text cells, number cells in the format
// their style names, dates as numbers shown dd.mm.yyyy, Booleans.

#include "app/sheet/sheetmodel.h"
#include "app/sheet/uspreadsheet.h"

#include <xlsxwriter.h>

#include <memory>
#include <string_view>
#include <vector>

namespace kv::sheet {

namespace {

void Check(lxw_error rc, const char* what)
{
    if (rc != LXW_NO_ERROR)
        throw ESpreadSheetError(std::string(what) + ": " + lxw_strerror(rc));
}

bool IsHex(char ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
}

// The text as the file must hold it. A reader takes "_xHHHH_" for the character it codes (the
// form libxlsxwriter gives control characters), so a literal one is kept by escaping its
// underscore ("_x005F_x0041_" reads "_x0041_"); U+0000, U+FFFE and U+FFFF, which XML cannot
// carry, take the same form. Null when the text needs no change.
std::unique_ptr<std::string> EscapedText(std::string_view text)
{
    std::unique_ptr<std::string> out;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool literalEscape = text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && IsHex(text[i + 2])
                                   && IsHex(text[i + 3]) && IsHex(text[i + 4]) && IsHex(text[i + 5]) && text[i + 6] == '_';
        // U+FFFE, U+FFFF: EF BF BE, EF BF BF.
        const bool nonCharacter = text.compare(i, 2, "\xEF\xBF") == 0 && i + 2 < text.size()
                                  && (text[i + 2] == '\xBE' || text[i + 2] == '\xBF');
        const bool nul = text[i] == '\0';                // libxlsxwriter takes a C string
        if (!literalEscape && !nonCharacter && !nul) {
            if (out)
                *out += text[i];
            continue;
        }
        if (!out)
            out = std::make_unique<std::string>(text.substr(0, i));
        if (literalEscape) {
            *out += "_x005F_";
        } else if (nul) {
            *out += "_x0000_";
        } else {
            *out += text[i + 2] == '\xBE' ? "_xFFFE_" : "_xFFFF_";
            i += 2;
        }
    }
    return out;
}

} // namespace

void WriteXlsx(const std::string& path, const TSheetModel& model)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_FALSE;
    options.use_zip64 = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
    if (!wb)
        throw ESpreadSheetError("libxlsxwriter cannot create the workbook");
    // The workbook's first format is its default: Calibri 9 for every cell.
    if (lxw_format* normal = STAILQ_FIRST(wb->formats)) {
        format_set_font_name(normal, "Calibri");
        format_set_font_size(normal, 9);
    }
    const std::string name = model.name.empty() ? "Export" : model.name;
    lxw_worksheet* ws = workbook_add_worksheet(wb, name.c_str());
    if (!ws)
        ws = workbook_add_worksheet(wb, "Export");
    try {
        if (!ws)
            throw ESpreadSheetError("libxlsxwriter cannot add the worksheet");
        // One format a number format code, made once.
        std::vector<lxw_format*> formats(model.formats.size(), nullptr);
        const auto numberFormat = [&](const Cell& cell) -> lxw_format* {
            if (cell.aux < 1 || cell.aux > formats.size())
                return nullptr;
            lxw_format*& f = formats[cell.aux - 1];
            if (!f) {
                f = workbook_add_format(wb);
                format_set_num_format(f, model.formats[cell.aux - 1].c_str());
            }
            return f;
        };
        lxw_format* dateFormat = nullptr;
        const auto& rows = model.Rows();
        for (size_t r = 0; r < rows.size(); ++r) {
            const auto& row = rows[r];
            for (size_t c = 0; c < row.size(); ++c) {
                const Cell& cell = row[c];
                const auto at_r = lxw_row_t(r);
                const auto at_c = lxw_col_t(c);
                switch (cell.kind) {
                case CellKind::Empty:
                case CellKind::Unreadable:  // only a read model holds one; it has no value to write
                    continue;
                case CellKind::Text: {
                    const auto escaped = EscapedText(model.TextOf(cell));
                    Check(worksheet_write_string(ws, at_r, at_c, escaped ? escaped->c_str() : model.CStringOf(cell), nullptr),
                          "libxlsxwriter cannot write a cell");
                    break;
                }
                case CellKind::Number:
                    Check(worksheet_write_number(ws, at_r, at_c, cell.number, numberFormat(cell)),
                          "libxlsxwriter cannot write a cell");
                    break;
                case CellKind::Date:
                    if (!dateFormat) {
                        dateFormat = workbook_add_format(wb);
                        format_set_num_format(dateFormat, "dd.mm.yyyy");
                    }
                    Check(worksheet_write_number(ws, at_r, at_c, cell.number, dateFormat),
                          "libxlsxwriter cannot write a cell");
                    break;
                case CellKind::Bool:
                    Check(worksheet_write_boolean(ws, at_r, at_c, cell.number != 0, nullptr),
                          "libxlsxwriter cannot write a cell");
                    break;
                }
            }
        }
    } catch (...) {
        workbook_close(wb);
        throw;
    }
    Check(workbook_close(wb), "libxlsxwriter cannot save the workbook");
}

} // namespace kv::sheet
