// XLSX writing through libxlsxwriter: one worksheet, every cell a text cell.

#include "app/sheet/sheetmodel.h"
#include "app/sheet/uspreadsheet.h"

#include <xlsxwriter.h>

namespace kv::sheet {

namespace {

void Check(lxw_error rc, const char* what)
{
    if (rc != LXW_NO_ERROR)
        throw ESpreadSheetError(std::string(what) + ": " + lxw_strerror(rc));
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
        const auto& rows = model.Rows();
        for (size_t r = 0; r < rows.size(); ++r) {
            const auto& row = rows[r];
            for (size_t c = 0; c < row.size(); ++c) {
                const Cell& cell = row[c];
                if (cell.kind == CellKind::Empty)
                    continue;
                const std::string shown =
                    cell.kind == CellKind::Text ? std::string() : model.CellText(int(r), int(c));
                const char* text = cell.kind == CellKind::Text ? model.CStringOf(cell) : shown.c_str();
                Check(worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), text, nullptr),
                      "libxlsxwriter cannot write a cell");
            }
        }
    } catch (...) {
        workbook_close(wb);
        throw;
    }
    Check(workbook_close(wb), "libxlsxwriter cannot save the workbook");
}

} // namespace kv::sheet
