// XLSX reading through liborcus: only the first worksheet is kept, values as they are
// stored (formulas give their saved results), number formats only to tell dates apart.
// liborcus 0.17 passes over texts stored inline in a sheet (as streaming writers store them
// all); when a workbook brings no shared strings, those cells are read in a second pass.

#include "app/sheet/sheetmodel.h"
#include "app/sheet/uspreadsheet.h"
#include "app/sheet/zipxmlreader.h"

#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/import_interface.hpp>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace kv::sheet {

namespace {

namespace oss = orcus::spreadsheet;
namespace iface = orcus::spreadsheet::iface;

// Shared string table. Each text is interned in the model as it arrives, and only its offset and
// length stay here, so a cell that names a string by index can point at text the model already
// holds.
class TOrcusStrings : public iface::import_shared_strings {
public:
    explicit TOrcusStrings(TSheetModel& model) : m_model(model) {}

    struct Entry {
        uint64_t offset;
        uint32_t length;
    };
    // The position in this vector is the string's index in the workbook, the same number
    // set_string receives later, so entries may only be added at the end and never merged or
    // reordered.
    std::vector<Entry> entries;

    size_t append(std::string_view s) override
    {
        entries.push_back({m_model.Intern(s), uint32_t(s.size())});
        return entries.size() - 1;
    }
    // Takes the same path as append and looks for no duplicates: a repeated text gets an entry of
    // its own, which keeps the later indexes in step with the workbook.
    size_t add(std::string_view s) override { return append(s); }
    void set_segment_font(size_t) override {}
    void set_segment_bold(bool) override {}
    void set_segment_italic(bool) override {}
    void set_segment_font_name(std::string_view) override {}
    void set_segment_font_size(double) override {}
    void set_segment_font_color(oss::color_elem_t, oss::color_elem_t, oss::color_elem_t,
                                oss::color_elem_t) override {}
    void append_segment(std::string_view s) override { m_segments.append(s); }
    // A string with mixed formatting arrives as several segments and becomes one entry: "Net " and
    // "total" are stored as "Net total". The buffer has to be emptied afterwards, or the next such
    // string would begin with this one's text.
    size_t commit_segments() override
    {
        const size_t id = append(m_segments);
        m_segments.clear();
        return id;
    }

private:
    TSheetModel& m_model;
    std::string m_segments;
};

// Number formats of the XLSX style part: which cell style shows a date.
class TOrcusStyles : public iface::import_styles {
public:
    std::unordered_map<size_t, bool> customIsDate;   // numFmtId -> shows a date
    std::vector<size_t> xfFormat;                    // cell style -> numFmtId

    // A format defined in the workbook wins over the built-in meaning of its id; IsDateFormatId is
    // asked only for ids the workbook did not define.
    bool IsDate(size_t formatId) const
    {
        const auto it = customIsDate.find(formatId);
        return it != customIsDate.end() ? it->second : IsDateFormatId(int(formatId));
    }

    void set_font_count(size_t) override {}
    void set_font_bold(bool) override {}
    void set_font_italic(bool) override {}
    void set_font_name(std::string_view) override {}
    void set_font_size(double) override {}
    void set_font_underline(oss::underline_t) override {}
    void set_font_underline_width(oss::underline_width_t) override {}
    void set_font_underline_mode(oss::underline_mode_t) override {}
    void set_font_underline_type(oss::underline_type_t) override {}
    void set_font_underline_color(oss::color_elem_t, oss::color_elem_t, oss::color_elem_t, oss::color_elem_t) override {}
    void set_font_color(oss::color_elem_t, oss::color_elem_t, oss::color_elem_t, oss::color_elem_t) override {}
    void set_strikethrough_style(oss::strikethrough_style_t) override {}
    void set_strikethrough_type(oss::strikethrough_type_t) override {}
    void set_strikethrough_width(oss::strikethrough_width_t) override {}
    void set_strikethrough_text(oss::strikethrough_text_t) override {}
    // The commit methods for parts that are not kept still hand back a running index from 0, as
    // the interface expects a position for each committed item.
    size_t commit_font() override { return m_fonts++; }
    void set_fill_count(size_t) override {}
    void set_fill_pattern_type(oss::fill_pattern_t) override {}
    void set_fill_fg_color(oss::color_elem_t, oss::color_elem_t, oss::color_elem_t, oss::color_elem_t) override {}
    void set_fill_bg_color(oss::color_elem_t, oss::color_elem_t, oss::color_elem_t, oss::color_elem_t) override {}
    size_t commit_fill() override { return m_fills++; }
    void set_border_count(size_t) override {}
    void set_border_style(oss::border_direction_t, oss::border_style_t) override {}
    void set_border_color(oss::border_direction_t, oss::color_elem_t, oss::color_elem_t, oss::color_elem_t, oss::color_elem_t) override {}
    void set_border_width(oss::border_direction_t, double, orcus::length_unit_t) override {}
    size_t commit_border() override { return m_borders++; }
    void set_cell_hidden(bool) override {}
    void set_cell_locked(bool) override {}
    void set_cell_print_content(bool) override {}
    void set_cell_formula_hidden(bool) override {}
    size_t commit_cell_protection() override { return m_protections++; }
    void set_number_format_count(size_t) override {}
    void set_number_format_identifier(size_t id) override { m_formatId = id; }
    void set_number_format_code(std::string_view s) override { m_formatCode = s; }
    // Joins the id and code set just before. A second definition of the same id replaces the
    // first, and clearing the code keeps it from passing to a later format that sets none.
    size_t commit_number_format() override
    {
        customIsDate[m_formatId] = IsDateFormatCode(m_formatCode);
        m_formatCode.clear();
        return m_numberFormats++;
    }
    void set_cell_xf_count(size_t) override {}
    void set_cell_style_xf_count(size_t) override {}
    void set_dxf_count(size_t) override {}
    void set_xf_font(size_t) override {}
    void set_xf_fill(size_t) override {}
    void set_xf_border(size_t) override {}
    void set_xf_protection(size_t) override {}
    void set_xf_number_format(size_t index) override { m_xfFormat = index; }
    void set_xf_style_xf(size_t) override {}
    void set_xf_apply_alignment(bool) override {}
    void set_xf_horizontal_alignment(oss::hor_alignment_t) override {}
    void set_xf_vertical_alignment(oss::ver_alignment_t) override {}
    // The index returned is the one cells carry as their style, so xfFormat must gain exactly one
    // element per call. Going back to 0 afterwards means a style that names no number format gets
    // format 0 and not that of the style before it.
    size_t commit_cell_xf() override
    {
        xfFormat.push_back(m_xfFormat);
        m_xfFormat = 0;
        return xfFormat.size() - 1;
    }
    // Style and dxf records share set_xf_number_format with the cell styles. They drop the pending
    // format without adding to xfFormat, otherwise they would shift the cell style indexes or leak
    // a format into the next cell style.
    size_t commit_cell_style_xf() override { m_xfFormat = 0; return m_styleXfs++; }
    size_t commit_dxf() override { m_xfFormat = 0; return m_dxfs++; }
    void set_cell_style_count(size_t) override {}
    void set_cell_style_name(std::string_view) override {}
    void set_cell_style_xf(size_t) override {}
    void set_cell_style_builtin(size_t) override {}
    void set_cell_style_parent_name(std::string_view) override {}
    size_t commit_cell_style() override { return m_cellStyles++; }

private:
    size_t m_formatId = 0;
    std::string m_formatCode;
    size_t m_xfFormat = 0;
    size_t m_fonts = 0, m_fills = 0, m_borders = 0, m_protections = 0, m_numberFormats = 0,
           m_styleXfs = 0, m_dxfs = 0, m_cellStyles = 0;
};

// Cell references in A1 form ("B7", "$B$7", "A1:C5"), as the XLSX sheet parts give them.
class TOrcusReferences : public iface::import_reference_resolver {
public:
    // Gives a zero-based position: "$B$7" becomes row 6, column 1. A sheet name up to the last '!'
    // is cut off and the sheet is always given as 0. Text without letters or digits, with row 0,
    // or with anything left over throws std::invalid_argument.
    oss::src_address_t resolve_address(std::string_view a) override
    {
        oss::src_address_t out{0, 0, 0};
        if (const size_t bang = a.rfind('!'); bang != std::string_view::npos)
            a.remove_prefix(bang + 1);
        size_t i = 0;
        if (i < a.size() && a[i] == '$')
            ++i;
        int col = 0;
        // Columns count in base 26 with digits 1 to 26 and no zero, so "AA" is 1 * 26 + 1 = 27,
        // column 26 when counted from zero. Masking out 0x20 turns lower-case letters into
        // capitals.
        const size_t colStart = i;
        for (; i < a.size() && ((a[i] >= 'A' && a[i] <= 'Z') || (a[i] >= 'a' && a[i] <= 'z')); ++i)
            col = col * 26 + ((a[i] & ~0x20) - 'A' + 1);
        if (i < a.size() && a[i] == '$')
            ++i;
        int row = 0;
        const size_t rowStart = i;
        for (; i < a.size() && a[i] >= '0' && a[i] <= '9'; ++i)
            row = row * 10 + (a[i] - '0');
        if (i == colStart || rowStart == i || i != a.size() || row == 0 || col == 0)
            throw std::invalid_argument("not a cell reference: " + std::string(a));
        out.row = row - 1;
        out.column = col - 1;
        return out;
    }
    oss::src_range_t resolve_range(std::string_view range) override
    {
        // A single cell counts as a range that starts and ends on itself. "A1:C5" gives rows 0 to
        // 4 and columns 0 to 2, both ends included.
        const size_t colon = range.find(':');
        if (colon == std::string_view::npos) {
            const auto a = resolve_address(range);
            return {a, a};
        }
        return {resolve_address(range.substr(0, colon)), resolve_address(range.substr(colon + 1))};
    }
};

class TOrcusSheet;

// A formula cell: only its saved result is kept.
class TOrcusFormula : public iface::import_formula {
public:
    explicit TOrcusFormula(TSheetModel* model, const TOrcusStrings& strings)
        : m_model(model), m_strings(strings) {}
    // The position holds for the result calls that follow, so it has to be set before them. One
    // object serves all formula cells of a sheet, and a missed call would write over the previous
    // formula's cell.
    void set_position(oss::row_t row, oss::col_t col) override { m_row = row; m_col = col; }
    void set_formula(oss::formula_grammar_t, std::string_view) override {}
    void set_shared_formula_index(size_t) override {}
    void set_result_string(std::string_view value) override
    {
        if (m_model)
            m_model->SetText(m_row, m_col, value);
    }
    void set_result_value(double value) override
    {
        if (m_model)
            m_model->SetNumber(m_row, m_col, value);
    }
    void set_result_bool(bool value) override
    {
        if (m_model)
            m_model->SetBool(m_row, m_col, value);
    }
    // A formula saved without a result writes nothing to the model.
    void set_result_empty() override {}
    void commit() override {}

private:
    TSheetModel* m_model;
    const TOrcusStrings& m_strings;
    oss::row_t m_row = 0;
    oss::col_t m_col = 0;
};

// Passes the cells of one worksheet on to the model. The formula object gets the same model
// pointer, so a sheet whose cells are dropped drops its formula results too.
class TOrcusSheet : public iface::import_sheet {
public:
    // `model` is null for the sheets after the first, whose cells are dropped.
    TOrcusSheet(TSheetModel* model, const TOrcusStrings& strings)
        : m_model(model), m_strings(strings), m_formula(model, strings) {}

    iface::import_formula* get_formula() override { return &m_formula; }

    void set_auto(oss::row_t row, oss::col_t col, std::string_view s) override
    {
        if (!m_model)
            return;
        // Typed-in text: a number when it reads wholly as one, else the text itself.
        double v = 0;
        // The whole text has to be used up: "12.5" becomes a number, while "12 kg" stops after the
        // 2 and stays text. from_chars ignores the locale, so the decimal sign is always a point.
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec == std::errc() && end == s.data() + s.size() && !s.empty())
            m_model->SetNumber(row, col, v);
        else
            m_model->SetText(row, col, s);
    }
    void set_string(oss::row_t row, oss::col_t col, oss::string_id_t sindex) override
    {
        // An index beyond the shared string table leaves the cell unset instead of reading past
        // the entries.
        if (!m_model || sindex >= m_strings.entries.size())
            return;
        const auto& e = m_strings.entries[sindex];
        m_model->SetTextRef(row, col, e.offset, e.length);
    }
    void set_value(oss::row_t row, oss::col_t col, double value) override
    {
        if (m_model)
            m_model->SetNumber(row, col, value);
    }
    void set_bool(oss::row_t row, oss::col_t col, bool value) override
    {
        if (m_model)
            m_model->SetBool(row, col, value);
    }
    void set_date_time(oss::row_t row, oss::col_t col, int year, int month, int day, int hour,
                       int minute, double second) override
    {
        if (m_model)
            m_model->SetDate(row, col, DayNumber(year, month, day, hour, minute, second));
    }
    // Only the style index is stored with the cell. Whether it means a date is looked up in
    // dateStyles, which finalize fills under the same indexes.
    void set_format(oss::row_t row, oss::col_t col, size_t xf) override
    {
        if (m_model)
            m_model->SetStyle(row, col, uint32_t(xf));
    }
    // Formats given for a whole block of cells are ignored; only styles set on single cells reach
    // the model.
    void set_format(oss::row_t, oss::col_t, oss::row_t, oss::col_t, size_t) override {}
    void fill_down_cells(oss::row_t, oss::col_t, oss::row_t) override {}
    oss::range_size_t get_sheet_size() const override
    {
        return {TSheetModel::kMaxRows, TSheetModel::kMaxCols};
    }

private:
    TSheetModel* m_model;
    const TOrcusStrings& m_strings;
    TOrcusFormula m_formula;
};

// Entry point for liborcus: it owns the string table, the styles and the sheets, and hands out raw
// pointers to them. The factory must therefore outlive the filter that uses it and stay in place
// while sheets exist.
class TOrcusFactory : public iface::import_factory {
public:
    TOrcusFactory(TSheetModel& model, bool withStyles)
        : m_model(model), m_strings(model), m_withStyles(withStyles) {}

    iface::import_shared_strings* get_shared_strings() override { return &m_strings; }
    // Without styles the importer gets null here, and finalize then leaves the model's dateStyles
    // as they were.
    iface::import_styles* get_styles() override { return m_withStyles ? &m_styles : nullptr; }
    iface::import_reference_resolver* get_reference_resolver(oss::formula_ref_context_t) override
    {
        return &m_references;
    }

    // The first call decides which sheet is kept; `index` is not consulted. Later sheets still get
    // an object, since the importer needs somewhere to send their cells, but one with a null
    // model.
    iface::import_sheet* append_sheet(oss::sheet_t index, std::string_view name) override
    {
        const bool first = m_sheets.empty();
        if (first)
            m_model.name = std::string(name);
        // m_sheets and m_names grow together, because the lookup by name uses one position for
        // both. The unique_ptr keeps pointers already handed out valid when the vector
        // reallocates.
        m_sheets.push_back(std::make_unique<TOrcusSheet>(first ? &m_model : nullptr, m_strings));
        m_names.emplace_back(name);
        return m_sheets.back().get();
    }
    iface::import_sheet* get_sheet(std::string_view name) override
    {
        for (size_t i = 0; i < m_names.size(); ++i)
            if (m_names[i] == name)
                return m_sheets[i].get();
        return nullptr;
    }
    iface::import_sheet* get_sheet(oss::sheet_t index) override
    {
        return index >= 0 && size_t(index) < m_sheets.size() ? m_sheets[index].get() : nullptr;
    }
    // Turns the collected styles into one flag per cell style. Doing this at the end means that
    // the order in which number formats and cell styles were read does not matter.
    void finalize() override
    {
        if (!m_withStyles)
            return;
        m_model.dateStyles.assign(m_styles.xfFormat.size(), false);
        for (size_t i = 0; i < m_styles.xfFormat.size(); ++i)
            m_model.dateStyles[i] = m_styles.IsDate(m_styles.xfFormat[i]);
    }
    bool HasSheet() const { return !m_sheets.empty(); }
    bool HasSharedStrings() const { return !m_strings.entries.empty(); }

private:
    TSheetModel& m_model;
    // Each sheet keeps a reference to this table. It is declared before m_sheets, so it is
    // destroyed after them.
    TOrcusStrings m_strings;
    TOrcusStyles m_styles;
    TOrcusReferences m_references;
    bool m_withStyles;
    std::vector<std::unique_ptr<TOrcusSheet>> m_sheets;
    std::vector<std::string> m_names;
};

} // namespace

namespace {

const char kRelationshipsNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Keeps the trailing slash, so a name can be appended directly: "xl/workbook.xml" gives "xl/". A
// part at the top of the package gives an empty string.
std::string Folder(const std::string& part)
{
    const size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// The part a relationship points to, from the part that holds it.
std::string Resolve(const std::string& from, const std::string& target)
{
    // A leading slash means the target counts from the package root. It is removed because entry
    // names in the archive carry none.
    if (!target.empty() && target[0] == '/')
        return target.substr(1);
    std::string base = Folder(from);
    std::string rest = target;
    // Each "../" takes one folder off the base: from "xl/worksheets/sheet1.xml", "../media/a.png"
    // goes from "xl/worksheets/" to "xl/" and gives "xl/media/a.png". The closing slash must go
    // first, or Folder would return the same folder again. At the root the base simply stays
    // empty.
    while (rest.compare(0, 3, "../") == 0) {
        rest.erase(0, 3);
        base = Folder(base.empty() ? base : base.substr(0, base.size() - 1));
    }
    return base + rest;
}

// Targets of a part's relationships: by id, or the first of a type ending in `typeSuffix`.
std::string Relationship(zip_t* za, const std::string& part, const std::string& id, const char* typeSuffix)
{
    // Relationships sit in a "_rels" folder beside their part: "xl/workbook.xml" has
    // "xl/_rels/workbook.xml.rels". An empty part name gives "_rels/.rels", the relationships of
    // the package itself.
    const std::string rels = Folder(part) + "_rels/" + part.substr(Folder(part).size()) + ".rels";
    if (zip_name_locate(za, rels.c_str(), 0) < 0)
        return {};
    TZipXmlReader x(za, rels);
    while (x.Advance()) {
        if (xmlTextReaderNodeType(x.Reader()) != XML_READER_TYPE_ELEMENT || !x.Is(nullptr, "Relationship"))
            continue;
        const std::string type = x.Attribute(nullptr, "Type");
        // A non-empty id decides alone and the type is ignored. Otherwise the end of the type is
        // compared, as the namespace in front of it differs between the transitional and strict
        // forms of the format. The size test comes first so that the subtraction cannot wrap below
        // zero.
        const bool match = id.empty() ? type.size() >= std::strlen(typeSuffix)
                                            && type.compare(type.size() - std::strlen(typeSuffix), std::string::npos, typeSuffix) == 0
                                      : x.Attribute(nullptr, "Id") == id;
        if (match)
            return Resolve(part, x.Attribute(nullptr, "Target"));
    }
    return {};
}

// Follows the package relationships to the workbook, then the workbook's to its first sheet in
// document order. Falls back to the customary workbook name when the package names none, and
// returns an empty string when no sheet can be resolved.
std::string FirstSheetPart(zip_t* za)
{
    std::string workbook = Relationship(za, "", "", "/officeDocument");
    if (workbook.empty())
        workbook = "xl/workbook.xml";
    std::string id;
    {
        TZipXmlReader x(za, workbook);
        // The id is tested before advancing, so reading stops at the first sheet that has one; a
        // sheet element without an id is passed over.
        while (id.empty() && x.Advance())
            if (xmlTextReaderNodeType(x.Reader()) == XML_READER_TYPE_ELEMENT && x.Is(nullptr, "sheet"))
                id = x.Attribute(kRelationshipsNs, "id");
    }
    // An empty id must not reach Relationship: it would switch to matching by type, and the empty
    // suffix fits every type, so the first relationship of any kind would be returned.
    return id.empty() ? std::string() : Relationship(za, workbook, id, "");
}

// Goes through the first sheet's XML and writes only cells of type inlineStr, leaving all others
// as the first pass set them. Returns without change when the sheet part cannot be found. A
// malformed cell reference throws from resolve_address.
void ReadInlineStrings(const std::string& path, TSheetModel& model)
{
    // The archive is only read, so it is discarded rather than closed with changes. It is declared
    // before the reader below and thus outlives it.
    std::unique_ptr<zip_t, void (*)(zip_t*)> archive(OpenPackage(path), [](zip_t* z) { zip_discard(z); });
    const std::string part = FirstSheetPart(archive.get());
    if (part.empty() || zip_name_locate(archive.get(), part.c_str(), 0) < 0)
        return;
    TZipXmlReader x(archive.get(), part);
    xmlTextReaderPtr r = x.Reader();
    TOrcusReferences references;
    // Both start one before the first position, so that a row or cell without a reference can be
    // placed by adding one.
    int row = -1, col = -1;
    while (x.Advance()) {
        if (xmlTextReaderNodeType(r) != XML_READER_TYPE_ELEMENT)
            continue;
        if (x.Is(nullptr, "row")) {
            const std::string at = x.Attribute(nullptr, "r");
            // Row numbers in the file count from 1: "5" becomes 4. A row without a number follows
            // the one before it.
            row = at.empty() ? row + 1 : std::atoi(at.c_str()) - 1;
            col = -1;
            continue;
        }
        if (!x.Is(nullptr, "c"))
            continue;
        const std::string at = x.Attribute(nullptr, "r");
        // A cell without a reference lies right of the previous one: after C3 comes D3. This has
        // to run for every cell, before the type test, or skipped cells would throw off the count.
        if (at.empty()) {
            ++col;
        } else {
            const auto address = references.resolve_address(at);
            row = address.row;
            col = address.column;
        }
        // An empty element has no end tag, so the loop below would run on into the following cells
        // in search of one.
        if (x.Attribute(nullptr, "t") != "inlineStr" || xmlTextReaderIsEmptyElement(r))
            continue;
        // The runs of <is>, without phonetic readings.
        std::string text;
        // A start tag and its end tag have the same depth, which is how the loop recognises the
        // close of this cell among the nested end tags.
        const int depth = xmlTextReaderDepth(r);
        while (x.Advance()) {
            const int type = xmlTextReaderNodeType(r);
            if (type == XML_READER_TYPE_END_ELEMENT && xmlTextReaderDepth(r) == depth)
                break;
            // Whitespace nodes are collected as well, so a run made up only of blanks still
            // separates its neighbours.
            if (type == XML_READER_TYPE_ELEMENT && x.Is(nullptr, "rPh"))
                x.Skip();
            else if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE
                     || type == XML_READER_TYPE_WHITESPACE || type == XML_READER_TYPE_CDATA)
                text += reinterpret_cast<const char*>(xmlTextReaderConstValue(r));
        }
        // Cells outside the model's grid are dropped, not moved to its edge. The lower bound also
        // catches a row numbered 0, which becomes -1 above.
        if (row >= 0 && col >= 0 && row < TSheetModel::kMaxRows && col < TSheetModel::kMaxCols)
            model.SetText(row, col, text);
    }
    x.CheckErrors();
}

} // namespace

// Fills the model in one or two passes over the file. If an exception is thrown, cells already
// read remain in the model.
void ReadXlsx(const std::string& path, TSheetModel& model)
{
    TOrcusFactory factory(model, true);
    {
        // The filter holds a pointer to the factory; the inner scope ends it before the results
        // are examined.
        orcus::orcus_xlsx filter(&factory);
        filter.read_file(path);
    }
    if (!factory.HasSheet())
        throw ESpreadSheetError("the workbook has no worksheet");
    // A single shared string is enough to skip the second pass. It runs after the first because it
    // adds to the cells already in the model, and it opens the file anew by its path.
    if (!factory.HasSharedStrings())
        ReadInlineStrings(path, model);
}

} // namespace kv::sheet
