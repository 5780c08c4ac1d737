// ODS files. Writing: the package (mimetype, manifest, styles, content) built with libzip, the
// content written as it is generated into a temporary file rather than held in memory.
// Reading: content.xml streamed out of the package through libxml2's reader. Our own rather
// than liborcus's, which keeps only the last paragraph of a cell and drops the space, tab and
// line-break elements, so multi-line and space-padded texts would come back changed.

#include "app/sheet/sheetmodel.h"
#include "app/sheet/uspreadsheet.h"
#include "app/sheet/zipxmlreader.h"

#include <zip.h>

#include <algorithm>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace kv::sheet {

namespace {

// The same text stands as the media type of the "/" entry in kManifest; the two must stay equal,
// and no line end may be added, because this array becomes the whole mimetype entry.
const char kMimeType[] = "application/vnd.oasis.opendocument.spreadsheet";

// Starts with a space and has no closing ">", so it can be appended straight after a root
// element's name; StylesXml and WriteContent both do that and add the ">" themselves.
const char kNamespaces[] =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\""
    " office:version=\"1.2\"";

const char kFontFaces[] =
    "<office:font-face-decls><style:font-face style:name=\"Calibri\" svg:font-family=\"Calibri\"/>"
    "</office:font-face-decls>";

std::string StylesXml()
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles")
           + kNamespaces + ">" + kFontFaces
           + "<office:styles><style:default-style style:family=\"table-cell\">"
             "<style:text-properties style:font-name=\"Calibri\" fo:font-size=\"9pt\"/>"
             "</style:default-style></office:styles></office:document-styles>";
}

// The paths listed here must match the entry names WriteOds gives the package: an entry added
// there needs its line here as well.
const char kManifest[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">"
    "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
    "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
    "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
    "</manifest:manifest>";

// Works byte by byte and serves both attribute values and element text, hence the quote. Tabs and
// line ends are dropped here like other control characters, so AppendParagraphs has to turn them
// into elements before it gets this far; in a sheet name they simply disappear.
void Escape(std::string& out, char ch)
{
    switch (ch) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character would be
    // negative, fail the comparison and be lost.
    default:
        // Other control characters cannot appear in XML 1.0 at all.
        if (static_cast<unsigned char>(ch) >= 0x20)
            out += ch;
        break;
    }
}

// A cell text as paragraphs. ODF collapses white space, so runs of spaces, leading and
// trailing spaces, tabs and line breaks are written as their elements.
void AppendParagraphs(std::string& out, std::string_view text)
{
    // Opened unconditionally and closed after the loop, so an empty text still gives one
    // well-formed paragraph.
    out += "<text:p>";
    size_t i = 0;
    // Index of the first byte of the current paragraph; a run of spaces beginning there is a
    // leading one.
    size_t paragraphStart = 0;
    while (i < text.size()) {
        const char ch = text[i];
        if (ch == ' ') {
            size_t run = 0;
            while (i + run < text.size() && text[i + run] == ' ')
                ++run;
            // A run at either edge of a paragraph goes wholly into text:s, since plain spaces
            // there may be collapsed. Inside a paragraph the first space stays plain and the
            // element counts the rest: "a   b" becomes a, one space, text:s with c=2, b.
            const bool atStart = i == paragraphStart;
            const bool atEnd = i + run == text.size() || text[i + run] == '\n' || text[i + run] == '\r';
            if (atStart || atEnd) {
                out += "<text:s text:c=\"" + std::to_string(run) + "\"/>";
            } else {
                out += ' ';
                if (run > 1)
                    out += "<text:s text:c=\"" + std::to_string(run - 1) + "\"/>";
            }
            i += run;
            continue;
        }
        if (ch == '\t') {
            out += "<text:tab/>";
        } else if (ch == '\r' || ch == '\n') {
            // CRLF is one break: the LF is stepped over here and the CR by the common ++i below.
            // paragraphStart is set after this step, so it points past both bytes.
            if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += "</text:p><text:p>";
            paragraphStart = i + 1;
        } else {
            Escape(out, ch);
        }
        ++i;
    }
    out += "</text:p>";
}

// Collects output in memory and passes it to a FILE that it neither opens nor closes. There is no
// flush on destruction: whoever fills the buffer must call Flush at the end, or the last part is
// lost.
class TBufferedFile {
public:
    explicit TBufferedFile(FILE* f) : m_file(f) {}
    std::string buffer;
    // Called between rows, so the buffer may grow past 1 MiB by the length of one row before it is
    // written out.
    void FlushIfLarge()
    {
        if (buffer.size() >= (1u << 20))
            Flush();
    }
    void Flush()
    {
        // A short write, as on a full disk, throws here and leaves the buffer uncleared; an empty
        // buffer is not written at all.
        if (!buffer.empty() && std::fwrite(buffer.data(), 1, buffer.size(), m_file) != buffer.size())
            throw ESpreadSheetError("cannot write the temporary content file");
        buffer.clear();
    }

private:
    FILE* m_file;
};

// Generates the whole content.xml: number styles first, then the single table row by row. Runs of
// empty rows and cells are held back as counts and written as one repeated element when a filled
// one follows, so trailing empties cost nothing. Unreadable cells are written as empty ones.
void WriteContent(FILE* f, const TSheetModel& model)
{
    TBufferedFile out(f);
    // An alias of the buffer itself, which stays valid across flushes because Flush clears the
    // string and does not replace it.
    std::string& b = out.buffer;
    b += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content";
    b += kNamespaces;
    b += ">";
    b += kFontFaces;
    // The cells' number formats: style ceK shows a number as the model's format K ("0.00" gives
    // two decimals), style ceD a date dd.mm.yyyy.
    b += "<office:automatic-styles>";
    for (size_t k = 0; k < model.formats.size(); ++k) {
        const std::string& code = model.formats[k];
        const size_t point = code.find('.');
        // Counts the characters after the first point: "0.00" has 4 characters with the point at
        // index 1, so 4 - 1 - 1 = 2 decimals; "0" has no point and gives 0.
        const size_t decimals = point == std::string::npos ? 0 : code.size() - point - 1;
        // Numbered from 1, as FormatStyle numbers its formats, so a cell's aux can be put behind
        // "ce" unchanged.
        b += "<number:number-style style:name=\"N" + std::to_string(k + 1) + "\"><number:number number:decimal-places=\""
             + std::to_string(decimals) + "\" number:min-decimal-places=\"" + std::to_string(decimals)
             + "\" number:min-integer-digits=\"1\"/></number:number-style>";
        b += "<style:style style:name=\"ce" + std::to_string(k + 1)
             + "\" style:family=\"table-cell\" style:parent-style-name=\"Default\" style:data-style-name=\"N"
             + std::to_string(k + 1) + "\"/>";
    }
    b += "<number:date-style style:name=\"ND\"><number:day number:style=\"long\"/><number:text>.</number:text>"
         "<number:month number:style=\"long\"/><number:text>.</number:text><number:year number:style=\"long\"/>"
         "</number:date-style><style:style style:name=\"ceD\" style:family=\"table-cell\" "
         "style:parent-style-name=\"Default\" style:data-style-name=\"ND\"/>";
    b += "</office:automatic-styles>";
    b += "<office:body><office:spreadsheet><table:table table:name=\"";
    // The name goes into an attribute, so it is escaped; an empty one is replaced by the model's
    // default.
    for (const char ch : (model.name.empty() ? std::string("Export") : model.name))
        Escape(b, ch);
    b += "\">";
    const int rows = model.RowCount();
    const int cols = model.ColCount();
    // At least one column is declared, so an empty model still gives a table with a column; the
    // single empty row for that case is added after the loop.
    b += "<table:table-column table:number-columns-repeated=\"" + std::to_string(std::max(cols, 1)) + "\"/>";
    int emptyRows = 0;
    // Writes the rows counted since the last filled one. With rows 1 to 3 empty and row 4 filled,
    // one row element repeated 3 times precedes row 4, which keeps its position.
    auto flushEmptyRows = [&] {
        if (emptyRows == 0)
            return;
        b += "<table:table-row";
        if (emptyRows > 1)
            b += " table:number-rows-repeated=\"" + std::to_string(emptyRows) + "\"";
        b += "><table:table-cell/></table:table-row>";
        emptyRows = 0;
    };
    for (int r = 0; r < rows; ++r) {
        const auto& row = model.Rows()[r];
        // Index of the last cell worth writing. Rows of the model differ in length and may end in
        // empty cells, so this is searched for and not taken from row.size().
        int last = -1;
        for (int c = int(row.size()) - 1; c >= 0; --c)
            if (row[c].kind != CellKind::Empty && row[c].kind != CellKind::Unreadable) {
                last = c;
                break;
            }
        if (last < 0) {
            ++emptyRows;
            continue;
        }
        flushEmptyRows();
        b += "<table:table-row>";
        // Number of skipped cells before the next filled one. With only columns 0 and 3 filled, a
        // cell repeated 2 times stands between them. The row ends at a filled cell, so no gap is
        // left over.
        int gap = 0;
        for (int c = 0; c <= last; ++c) {
            if (row[c].kind == CellKind::Empty || row[c].kind == CellKind::Unreadable) {
                ++gap;
                continue;
            }
            if (gap > 0) {
                b += gap > 1 ? "<table:table-cell table:number-columns-repeated=\"" + std::to_string(gap) + "\"/>"
                             : std::string("<table:table-cell/>");
                gap = 0;
            }
            const Cell& cell = row[c];
            if (cell.kind == CellKind::Number) {
                const std::string value = FormatNumber(cell.number);
                b += "<table:table-cell";
                // FormatOf is empty unless aux lies in 1..formats.size(), so a style name is
                // written only if the loop over the formats declared it.
                if (!model.FormatOf(cell).empty())
                    b += " table:style-name=\"ce" + std::to_string(cell.aux) + "\"";
                b += " office:value-type=\"float\" office:value=\"" + value + "\"><text:p>" + value + "</text:p>";
            } else if (cell.kind == CellKind::Date) {
                const std::string shown = FormatDayNumber(cell.number, false); // dd.MM.yyyy[ hh:mm:ss]
                // Turns the day-first text into ISO order by position: "05.03.2024 14:30:00" gives
                // "2024-03-05", and the text from index 11 makes it "2024-03-05T14:30:00". This
                // relies on the fixed widths of FormatDayNumber's result.
                std::string value = shown.substr(6, 4) + "-" + shown.substr(3, 2) + "-" + shown.substr(0, 2);
                if (shown.size() > 10)
                    value += "T" + shown.substr(11);
                // The time stays in the value attribute; the paragraph shows just the date, in
                // line with style ceD.
                b += "<table:table-cell table:style-name=\"ceD\" office:value-type=\"date\" office:date-value=\"" + value
                     + "\"><text:p>" + shown.substr(0, 10) + "</text:p>";
            } else if (cell.kind == CellKind::Bool) {
                b += std::string("<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"")
                     + (cell.number != 0 ? "true" : "false") + "\"><text:p>" + (cell.number != 0 ? "TRUE" : "FALSE")
                     + "</text:p>";
            } else {
                b += "<table:table-cell office:value-type=\"string\">";
                AppendParagraphs(b, model.TextOf(cell));
            }
            b += "</table:table-cell>";
        }
        b += "</table:table-row>";
        out.FlushIfLarge();
    }
    if (rows == 0)
        b += "<table:table-row><table:table-cell/></table:table-row>";
    b += "</table:table></office:spreadsheet></office:body></office:document-content>";
    // Sends the last partial buffer to the FILE; the fflush after it brings out write errors that
    // stdio's own buffering would otherwise hold back until fclose, whose result is not looked at.
    out.Flush();
    if (std::fflush(f) != 0)
        throw ESpreadSheetError("cannot write the temporary content file");
}

// Adds one in-memory entry to the archive. With store set, the entry is kept uncompressed.
void AddBuffer(zip_t* za, const char* name, const std::string& data, bool store)
{
    // libzip copies nothing: the buffer must outlive zip_close, which the callers ensure.
    zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
    if (!src)
        throw ESpreadSheetError(std::string("libzip: ") + zip_strerror(za));
    const zip_int64_t idx = zip_file_add(za, name, src, ZIP_FL_OVERWRITE);
    // On success the archive owns the source; on failure it still belongs to the caller and has to
    // be freed here.
    if (idx < 0) {
        zip_source_free(src);
        throw ESpreadSheetError(std::string("libzip: ") + zip_strerror(za));
    }
    if (store)
        zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_STORE, 0);
}

} // namespace

// Generates the content into a temporary file, closes it, then lets libzip assemble the package
// from that file and three strings. libzip reads its sources during zip_close, so the strings and
// the temporary file must exist until then; that is why they are all declared ahead of zip_open.
void WriteOds(const std::string& path, const TSheetModel& model)
{
    const char* tmpdir = std::getenv("TMPDIR");
    std::string contentPath = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/kv-ods-XXXXXX";
    // mkstemp replaces the X characters in the string itself, so from here on contentPath is the
    // name of the file really created.
    const int fd = mkstemp(contentPath.data());
    if (fd < 0)
        throw ESpreadSheetError("cannot create a temporary file");
    // Declared after the file exists, so it is unlinked on every way out from here on, exceptions
    // included, and not before zip_close has read it.
    struct Remove {
        std::string path;
        ~Remove() { ::unlink(path.c_str()); }
    } removeContent{contentPath};
    {
        // The FILE takes over the descriptor, so the descriptor is closed by hand only if fdopen
        // fails. The enclosing block closes the file before libzip opens it by name.
        std::unique_ptr<FILE, int (*)(FILE*)> f(fdopen(fd, "wb"), &std::fclose);
        if (!f) {
            ::close(fd);
            throw ESpreadSheetError("cannot open a temporary file");
        }
        WriteContent(f.get(), model);
    }

    const std::string mimetype = kMimeType;
    const std::string manifest = kManifest;
    const std::string styles = StylesXml();
    int error = 0;
    // An existing file at the path is treated as empty, so none of its old entries survive; the
    // new archive is written by zip_close.
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za) {
        // With no archive handle there is nothing to ask for a message, so the text is made from
        // the bare error code.
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        const std::string text = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw ESpreadSheetError("libzip: " + text);
    }
    try {
        AddBuffer(za, "mimetype", mimetype, true);      // first and uncompressed, by the format's rule
        AddBuffer(za, "META-INF/manifest.xml", manifest, false);
        AddBuffer(za, "styles.xml", styles, false);
        // Offset 0 and length -1 mean the whole file.
        zip_source_t* src = zip_source_file(za, contentPath.c_str(), 0, -1);
        if (!src)
            throw ESpreadSheetError(std::string("libzip: ") + zip_strerror(za));
        if (zip_file_add(za, "content.xml", src, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(src);
            throw ESpreadSheetError(std::string("libzip: ") + zip_strerror(za));
        }
    } catch (...) {
        // Drops the archive without writing it, so a package with missing entries does not reach
        // the path.
        zip_discard(za);
        throw;
    }
    // A failed zip_close leaves the handle open, so it still has to be discarded; the message is
    // copied first because it belongs to the handle.
    if (zip_close(za) != 0) {
        const std::string text = zip_strerror(za);
        zip_discard(za);
        throw ESpreadSheetError("libzip: " + text);
    }
}

} // namespace kv::sheet

// ---------------------------------------------------------------------------------------

namespace kv::sheet {

namespace {

// The same URIs that kNamespaces declares for the writer.
const char kOfficeNs[] = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
const char kTableNs[] = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
const char kTextNs[] = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";

// A forward-only pass over content.xml that fills the model from the first table. Run finds rows,
// ReadRow gathers a row's cells, ReadCell decodes one and ReadCellText collects its text. They
// share one reader position: each is entered on its element's start tag and returns on the
// matching end tag, or on the element itself if it is empty, so the caller's next Advance moves on
// correctly.
class TOdsContentReader {
public:
    TOdsContentReader(TZipXmlReader& xml, TSheetModel& model)
        : x(xml), r(xml.Reader()), m_model(model) {}

    void Run()
    {
        // Rows are looked for at any depth inside the table, so those wrapped in header or group
        // elements are found too.
        bool inTable = false;
        while (Advance()) {
            const int type = xmlTextReaderNodeType(r);
            if (type != XML_READER_TYPE_ELEMENT && type != XML_READER_TYPE_END_ELEMENT)
                continue;
            if (type == XML_READER_TYPE_END_ELEMENT) {
                if (Is(kTableNs, "table") && inTable)
                    return;                          // only the first worksheet
                continue;
            }
            if (Is(kTableNs, "table")) {
                // Skipping it whole also keeps its end tag from being taken for the end of the
                // sheet.
                if (inTable)
                    Skip();                          // a table nested in a cell
                else {
                    inTable = true;
                    m_model.name = Attribute(kTableNs, "name");
                }
            } else if (inTable && Is(kTableNs, "table-row")) {
                ReadRow();
            }
        }
        x.CheckErrors();
    }

private:
    bool Is(const char* ns, const char* local) const { return x.Is(ns, local); }
    std::string Attribute(const char* ns, const char* local) const { return x.Attribute(ns, local); }
    void Skip() { x.Skip(); }
    bool Advance() { return x.Advance(); }
    // A repeat count attribute, held within 1..kMaxRows: missing, "0" or unreadable gives 1, and
    // "99999999" gives 1048576. The limit is the same for columns; ReadCell checks the column
    // bound itself.
    int Repeat(const char* local) const
    {
        const std::string v = Attribute(kTableNs, local);
        const long n = v.empty() ? 1 : std::strtol(v.c_str(), nullptr, 10);
        return n < 1 ? 1 : int(std::min<long>(n, TSheetModel::kMaxRows));
    }
    // Passes over the current element with all it holds; the reader then already stands on
    // the node after it, which the next Advance hands out without reading on.
    struct Value {
        // Values are gathered per row before they are stored, because the row's repeat count
        // applies to all of them.
        int col;
        CellKind kind;
        // Day number for a date, fraction of a day for a time, 0 or 1 for a Boolean.
        double number;
        std::string text;
    };

    void ReadRow()
    {
        const int repeat = Repeat("number-rows-repeated");
        std::vector<Value> cells;
        int col = 0;
        // An empty element has no end tag, so the loop would run on into the following rows
        // looking for one.
        if (!xmlTextReaderIsEmptyElement(r)) {
            const int depth = xmlTextReaderDepth(r);
            while (Advance()) {
                const int type = xmlTextReaderNodeType(r);
                if (type == XML_READER_TYPE_END_ELEMENT && xmlTextReaderDepth(r) == depth)
                    break;
                if (type != XML_READER_TYPE_ELEMENT)
                    continue;
                // Cells covered by a merged one still take up their columns, so they are read like
                // the others; leaving them out would shift the rest of the row left.
                if (Is(kTableNs, "table-cell") || Is(kTableNs, "covered-table-cell"))
                    col = ReadCell(col, cells);
                else
                    Skip();
            }
        }
        // Only filled cells get into the list, so an empty row repeated a million times to the
        // sheet's end stores nothing and just moves m_row.
        if (!cells.empty()) {
            for (int k = 0; k < repeat && m_row + k < TSheetModel::kMaxRows; ++k)
                for (const Value& v : cells)
                    Store(m_row + k, v);
        }
        // Counts empty rows as well, which keeps later rows in place. Rows past kMaxRows are read
        // but not stored.
        m_row += repeat;
    }

    void Store(int row, const Value& v)
    {
        switch (v.kind) {
        case CellKind::Text: m_model.SetText(row, v.col, v.text); break;
        case CellKind::Number: m_model.SetNumber(row, v.col, v.number); break;
        case CellKind::Date: m_model.SetDate(row, v.col, v.number); break;
        case CellKind::Bool: m_model.SetBool(row, v.col, v.number != 0); break;
        case CellKind::Unreadable: m_model.SetUnreadable(row, v.col, v.text); break;
        case CellKind::Empty: break;
        }
    }

    // Reads one cell (repeated as it says) into `cells`; gives back the next column.
    int ReadCell(int col, std::vector<Value>& cells)
    {
        const int repeat = Repeat("number-columns-repeated");
        const std::string type = Attribute(kOfficeNs, "value-type");
        // Stays Empty until a typed value has been read in full; what is still Empty after that
        // falls back to the shown text.
        Value v{col, CellKind::Empty, 0, {}};
        if (type == "float" || type == "percentage" || type == "currency") {
            const std::string value = Attribute(kOfficeNs, "value");
            // The file's fixed point form, whatever the process locale (strtod would follow it).
            const char* first = value.data() + (!value.empty() && value[0] == '+' ? 1 : 0);
            const auto read = std::from_chars(first, value.data() + value.size(), v.number);
            // The whole attribute must be consumed: "12.5" is a number, while "12,5" stops at the
            // comma and leaves the cell to its text. A percentage keeps its stored value, 0.15 for
            // a shown 15%.
            if (!value.empty() && read.ec == std::errc() && read.ptr == value.data() + value.size())
                v.kind = CellKind::Number;
            else
                v.number = 0;
        } else if (type == "boolean") {
            v.kind = CellKind::Bool;
            v.number = Attribute(kOfficeNs, "boolean-value") == "true";
        } else if (type == "date") {
            int y = 0, mo = 0, d = 0, h = 0, mi = 0;
            double s = 0;
            const std::string value = Attribute(kOfficeNs, "date-value");
            // Three fields are enough: "2024-03-05" fills the date and leaves the time at 0, while
            // "2024-03-05T14:30:00" fills all six.
            if (std::sscanf(value.c_str(), "%d-%d-%dT%d:%d:%lf", &y, &mo, &d, &h, &mi, &s) >= 3) {
                v.kind = CellKind::Date;
                v.number = DayNumber(y, mo, d, h, mi, s);
            }
        } else if (type == "time") {
            int h = 0, mi = 0;
            double s = 0;
            const std::string value = Attribute(kOfficeNs, "time-value");
            // A time is a duration, kept as a part of a day: "PT06H00M00S" gives 21600 / 86400 =
            // 0.25. All three parts are required, else the shown text is used.
            if (std::sscanf(value.c_str(), "PT%dH%dM%lfS", &h, &mi, &s) == 3) {
                v.kind = CellKind::Date;
                v.number = (h * 3600.0 + mi * 60.0 + s) / 86400.0;
            }
        }
        // Called for typed cells too, since it also moves the reader to the end of the cell. The
        // attributes have to be read before it.
        const std::string text = ReadCellText();
        if (v.kind == CellKind::Empty && !text.empty()) {
            // Strings, and values whose typed form is missing: the text as shown.
            v.kind = CellKind::Text;
            v.text = text;
        }
        if (v.kind != CellKind::Empty) {
            // A filled cell is copied for each repeat: at column 2 with repeat 3 it fills columns
            // 2, 3 and 4, and 5 is returned. Empty cells add nothing but still move the column on.
            for (int k = 0; k < repeat && col + k < TSheetModel::kMaxCols; ++k) {
                v.col = col + k;
                cells.push_back(v);
            }
        }
        return col + repeat;
    }

    // The cell's paragraphs joined by line breaks, white space as ODF defines it: runs of
    // spaces, tabs and line ends in the markup count as one space (none at a paragraph's
    // start); text:s, text:tab and text:line-break stand for the characters themselves.
    std::string ReadCellText()
    {
        std::string out;
        if (xmlTextReaderIsEmptyElement(r))
            return out;
        const int depth = xmlTextReaderDepth(r);
        int paragraphs = 0;
        // Depth of the open paragraph, -1 outside one. Character data outside paragraphs is just
        // the markup's indentation and is ignored.
        int paragraphDepth = -1;
        // True at a paragraph's start and after a collapsed space, so further white space is
        // dropped. It carries over between text nodes, so a space before a span and another inside
        // it count as one.
        bool afterSpace = true;
        while (Advance()) {
            const int type = xmlTextReaderNodeType(r);
            const int d = xmlTextReaderDepth(r);
            if (type == XML_READER_TYPE_END_ELEMENT) {
                if (d == depth)
                    break;
                // The end tag of a span or link lies deeper than the paragraph, so the paragraph
                // stays open behind it.
                if (d == paragraphDepth)
                    paragraphDepth = -1;
                continue;
            }
            if (type == XML_READER_TYPE_ELEMENT) {
                // A comment has paragraphs of its own, which would otherwise be joined to the
                // cell's text; notes are skipped further down for the same reason.
                if (Is(kOfficeNs, "annotation")) {
                    Skip();
                } else if (Is(kTextNs, "p") || Is(kTextNs, "h")) {
                    if (paragraphs++ > 0)
                        out += '\n';
                    afterSpace = true;
                    // An empty paragraph has no end tag to reset the depth, so it is not marked
                    // open. It still counts for the line break: "a", an empty paragraph and "b"
                    // give "a", two line breaks, "b".
                    if (!xmlTextReaderIsEmptyElement(r))
                        paragraphDepth = d;
                } else if (Is(kTextNs, "s")) {
                    const std::string c = Attribute(kTextNs, "c");
                    const long n = c.empty() ? 1 : std::strtol(c.c_str(), nullptr, 10);
                    // The count is held within 1..65535, so a damaged or huge value cannot ask for
                    // an enormous string.
                    out.append(size_t(std::clamp<long>(n, 1, 65535)), ' ');
                    // These spaces are literal, so a plain space after them is kept as well and
                    // not collapsed into them.
                    afterSpace = false;
                } else if (Is(kTextNs, "tab")) {
                    out += '\t';
                    afterSpace = false;
                } else if (Is(kTextNs, "line-break")) {
                    out += '\n';
                    afterSpace = false;
                } else if (Is(kTextNs, "note")) {
                    Skip();
                }
                continue;
            }
            if (paragraphDepth < 0)
                continue;
            if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_WHITESPACE
                || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE || type == XML_READER_TYPE_CDATA) {
                const xmlChar* value = xmlTextReaderConstValue(r);
                for (const char* p = reinterpret_cast<const char*>(value); p && *p; ++p) {
                    if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') {
                        if (!afterSpace)
                            out += ' ';
                        afterSpace = true;
                    } else {
                        out += *p;
                        afterSpace = false;
                    }
                }
            }
        }
        return out;
    }

    TZipXmlReader& x;
    xmlTextReaderPtr r;
    TSheetModel& m_model;
    // The sheet row that the next table-row element starts at.
    int m_row = 0;
};

} // namespace

void ReadOds(const std::string& path, TSheetModel& model)
{
    // Only reading is done, so the archive is discarded, not closed. It is declared before the XML
    // reader that draws on it and is therefore released after it.
    std::unique_ptr<zip_t, void (*)(zip_t*)> archive(OpenPackage(path), [](zip_t* z) { zip_discard(z); });
    TZipXmlReader xml(archive.get(), "content.xml");
    TOdsContentReader(xml, model).Run();
    // Run returns early at the end of the first table without checking for errors, so this call
    // covers that path.
    xml.CheckErrors();
}

} // namespace kv::sheet
