// XLSX writing through libxlsxwriter: one worksheet; text cells, number cells in the format
// their style names, dates as numbers shown dd.mm.yyyy, Booleans.

#include "app/sheet/sheetmodel.h"
#include "app/sheet/uspreadsheet.h"

#include <xlsxwriter.h>

#include <vector>

namespace kv::sheet {

namespace {

// Turns a libxlsxwriter result code into an exception, with the library's own message after what.
void Check(lxw_error rc, const char* what)
{
    if (rc != LXW_NO_ERROR)
        throw ESpreadSheetError(std::string(what) + ": " + lxw_strerror(rc));
}

} // namespace

void WriteXlsx(const std::string& path, const TSheetModel& model)
{
    lxw_workbook_options options{};
    // Cells stay in memory until the workbook is closed, instead of each row being flushed as the
    // next one starts.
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
    // The library returns null for a name it does not accept, such as one over 31 characters; the
    // sheet is then called "Export" instead of the writing being given up.
    lxw_worksheet* ws = workbook_add_worksheet(wb, name.c_str());
    if (!ws)
        ws = workbook_add_worksheet(wb, "Export");
    try {
        if (!ws)
            throw ESpreadSheetError("libxlsxwriter cannot add the worksheet");
        // One format a number format code, made once.
        std::vector<lxw_format*> formats(model.formats.size(), nullptr);
        // aux counts from 1, so aux 2 takes model.formats[1]. Zero or a number past the list gives
        // null, which means the workbook's default format.
        const auto numberFormat = [&](const Cell& cell) -> lxw_format* {
            if (cell.aux < 1 || cell.aux > formats.size())
                return nullptr;
            // A reference to the slot, so the format made on first use is found again by later
            // cells with the same code. The workbook owns the formats; the vector only points to
            // them.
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
                case CellKind::Text:
                    Check(worksheet_write_string(ws, at_r, at_c, model.CStringOf(cell), nullptr),
                          "libxlsxwriter cannot write a cell");
                    break;
                case CellKind::Number:
                    Check(worksheet_write_number(ws, at_r, at_c, cell.number, numberFormat(cell)),
                          "libxlsxwriter cannot write a cell");
                    break;
                case CellKind::Date:
                    // Made at the first date, so a workbook without dates gets no such format.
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
        // Closing is also what frees the workbook. Its result is dropped so that the first error
        // is the one reported.
        workbook_close(wb);
        throw;
    }
    // The file is put together on closing, so errors in writing it show up here. The call stands
    // outside the try because the workbook is freed even when closing fails, and the handler would
    // close it a second time.
    Check(workbook_close(wb), "libxlsxwriter cannot save the workbook");
}

} // namespace kv::sheet
