// XLSX reading: the first worksheet streamed out of the package through libxml2's reader, with
// the workbook's shared strings and the number formats that tell dates apart. Our own rather
// than liborcus 0.17's, which passes over cells it does not expect: numbers marked t="n" (as
// openpyxl writes every number) and texts stored inline never reached the model. Every form a
// writer may use is read here: shared and inline texts with their runs, Booleans, formula
// results, ISO dates, error values, cells and rows without a reference, the 1904 date system.
// A cell that holds something but gives no value becomes an unreadable cell saying what it
// holds, and the cells met are counted against the cells kept, so no value is lost unsaid.

#include "app/sheet/sheetmodel.h"
#include "app/sheet/uspreadsheet.h"
#include "app/sheet/zipxmlreader.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace kv::sheet {

namespace {

const char kRelationshipsNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// The same in the strict form of the format.
const char kStrictRelationshipsNs[] = "http://purl.oclc.org/ooxml/officeDocument/relationships";

using TPackage = std::unique_ptr<zip_t, void (*)(zip_t*)>;

bool IsText(int type)
{
    return type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE
           || type == XML_READER_TYPE_WHITESPACE || type == XML_READER_TYPE_CDATA;
}

std::string Folder(const std::string& part)
{
    const size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// The part a relationship points to, from the part that holds it.
std::string Resolve(const std::string& from, const std::string& target)
{
    if (!target.empty() && target[0] == '/')
        return target.substr(1);
    std::string base = Folder(from);
    std::string rest = target;
    while (rest.compare(0, 3, "../") == 0) {
        rest.erase(0, 3);
        base = Folder(base.empty() ? base : base.substr(0, base.size() - 1));
    }
    return base + rest;
}

// Targets of a part's relationships: by id, or the first of a type ending in `typeSuffix`.
std::string Relationship(zip_t* za, const std::string& part, const std::string& id, const char* typeSuffix)
{
    const std::string rels = Folder(part) + "_rels/" + part.substr(Folder(part).size()) + ".rels";
    if (zip_name_locate(za, rels.c_str(), 0) < 0)
        return {};
    TZipXmlReader x(za, rels);
    const size_t suffix = std::strlen(typeSuffix);
    while (x.Advance()) {
        if (xmlTextReaderNodeType(x.Reader()) != XML_READER_TYPE_ELEMENT || !x.Is(nullptr, "Relationship"))
            continue;
        const std::string type = x.Attribute(nullptr, "Type");
        const bool match = id.empty() ? type.size() >= suffix && type.compare(type.size() - suffix, std::string::npos, typeSuffix) == 0
                                      : x.Attribute(nullptr, "Id") == id;
        if (match)
            return Resolve(part, x.Attribute(nullptr, "Target"));
    }
    return {};
}

bool HasPart(zip_t* za, const std::string& part)
{
    return !part.empty() && zip_name_locate(za, part.c_str(), 0) >= 0;
}

// The UTF-16 unit of an escape "_xHHHH_" starting at `at`, or -1.
int EscapeAt(std::string_view s, size_t at)
{
    if (at + 7 > s.size() || s[at] != '_' || s[at + 1] != 'x' || s[at + 6] != '_')
        return -1;
    int unit = 0;
    for (size_t i = at + 2; i < at + 6; ++i) {
        const char ch = s[i];
        const int digit = ch >= '0' && ch <= '9' ? ch - '0'
                          : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                          : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                                                   : -1;
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// A file's stored text with the escapes characters XML cannot carry are written as: "_x0001_"
// is U+0001, "_x005F_" a literal underscore (so "_x005F_x0041_" reads "_x0041_").
std::string Unescape(std::string_view s)
{
    if (s.find("_x") == std::string_view::npos)
        return std::string(s);
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const int unit = EscapeAt(s, i);
        if (unit < 0) {
            out += s[i++];
            continue;
        }
        i += 7;
        uint32_t cp = uint32_t(unit);
        if (cp >= 0xD800 && cp < 0xDC00) {
            const int low = EscapeAt(s, i);
            if (low >= 0xDC00 && low < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + uint32_t(low - 0xDC00);
                i += 7;
            } else {
                cp = 0xFFFD;
            }
        } else if (cp >= 0xDC00 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

// The text of the current element. Of a string item (<si>, <is>, `item` true): its <t> and
// the <t> of its runs, without the phonetic readings (<rPh>), escapes undone; of a value (<v>):
// all its text as it stands.
std::string ContentText(TZipXmlReader& x, bool item)
{
    std::string raw;
    xmlTextReaderPtr r = x.Reader();
    if (xmlTextReaderIsEmptyElement(r))
        return raw;
    const int depth = xmlTextReaderDepth(r);
    int textDepth = item ? -1 : depth;
    while (x.Advance()) {
        const int type = xmlTextReaderNodeType(r);
        if (type == XML_READER_TYPE_END_ELEMENT) {
            if (xmlTextReaderDepth(r) == depth)
                break;
            if (xmlTextReaderDepth(r) == textDepth)
                textDepth = -1;
            continue;
        }
        if (type == XML_READER_TYPE_ELEMENT) {
            if (x.Is(nullptr, "rPh"))
                x.Skip();
            else if (item && x.Is(nullptr, "t") && !xmlTextReaderIsEmptyElement(r))
                textDepth = xmlTextReaderDepth(r);
            continue;
        }
        if (textDepth >= 0 && IsText(type))
            raw += reinterpret_cast<const char*>(xmlTextReaderConstValue(r));
    }
    return item ? Unescape(raw) : raw;
}

struct TWorkbook {
    std::string sheetPart;
    std::string sheetName;
    std::string stringsPart;
    std::string stylesPart;
    bool date1904 = false;
};

TWorkbook ReadWorkbook(zip_t* za)
{
    TWorkbook book;
    std::string workbook = Relationship(za, "", "", "/officeDocument");
    if (!HasPart(za, workbook))
        workbook = "xl/workbook.xml";
    std::string id;
    {
        TZipXmlReader x(za, workbook);
        while (x.Advance()) {
            if (xmlTextReaderNodeType(x.Reader()) != XML_READER_TYPE_ELEMENT)
                continue;
            if (x.Is(nullptr, "workbookPr")) {
                const std::string v = x.Attribute(nullptr, "date1904");
                book.date1904 = v == "1" || v == "true";
            } else if (x.Is(nullptr, "sheet") && id.empty()) {
                id = x.Attribute(kRelationshipsNs, "id");
                if (id.empty())
                    id = x.Attribute(kStrictRelationshipsNs, "id");
                book.sheetName = x.Attribute(nullptr, "name");
            }
        }
        x.CheckErrors();
    }
    if (!id.empty())
        book.sheetPart = Relationship(za, workbook, id, "");
    book.stringsPart = Relationship(za, workbook, "", "/sharedStrings");
    book.stylesPart = Relationship(za, workbook, "", "/styles");
    return book;
}

// A shared string's place in the model's arena: the cells that use it share it.
struct TSharedString {
    uint64_t offset;
    uint32_t length;
};

std::vector<TSharedString> ReadSharedStrings(zip_t* za, const std::string& part, TSheetModel& model)
{
    std::vector<TSharedString> strings;
    if (!HasPart(za, part))
        return strings;
    TZipXmlReader x(za, part);
    while (x.Advance())
        if (xmlTextReaderNodeType(x.Reader()) == XML_READER_TYPE_ELEMENT && x.Is(nullptr, "si")) {
            const std::string text = ContentText(x, true);
            strings.push_back({model.Intern(text), uint32_t(text.size())});
        }
    x.CheckErrors();
    return strings;
}

// Which cell styles (xf indexes) show a date or a time.
std::vector<bool> ReadDateStyles(zip_t* za, const std::string& part)
{
    std::vector<bool> dates;
    if (!HasPart(za, part))
        return dates;
    std::unordered_map<int, bool> customIsDate;
    std::vector<int> xfFormat;
    TZipXmlReader x(za, part);
    bool inCellXfs = false;
    while (x.Advance()) {
        const int type = xmlTextReaderNodeType(x.Reader());
        if (type == XML_READER_TYPE_END_ELEMENT && x.Is(nullptr, "cellXfs"))
            inCellXfs = false;
        if (type != XML_READER_TYPE_ELEMENT)
            continue;
        if (x.Is(nullptr, "numFmt"))
            customIsDate[std::atoi(x.Attribute(nullptr, "numFmtId").c_str())] = IsDateFormatCode(x.Attribute(nullptr, "formatCode"));
        else if (x.Is(nullptr, "cellXfs"))
            inCellXfs = !xmlTextReaderIsEmptyElement(x.Reader());
        else if (inCellXfs && x.Is(nullptr, "xf"))
            xfFormat.push_back(std::atoi(x.Attribute(nullptr, "numFmtId").c_str()));
    }
    x.CheckErrors();
    dates.resize(xfFormat.size());
    for (size_t i = 0; i < xfFormat.size(); ++i) {
        const auto it = customIsDate.find(xfFormat[i]);
        dates[i] = it != customIsDate.end() ? it->second : IsDateFormatId(xfFormat[i]);
    }
    return dates;
}

// "B7", "$B$7" as 0-based row and column; false when it is none.
bool ParseReference(std::string_view a, int& row, int& col)
{
    size_t i = 0;
    if (i < a.size() && a[i] == '$')
        ++i;
    long c = 0;
    const size_t colStart = i;
    for (; i < a.size() && ((a[i] >= 'A' && a[i] <= 'Z') || (a[i] >= 'a' && a[i] <= 'z')) && c <= TSheetModel::kMaxCols; ++i)
        c = c * 26 + ((a[i] & ~0x20) - 'A' + 1);
    if (i < a.size() && a[i] == '$')
        ++i;
    long r = 0;
    const size_t rowStart = i;
    for (; i < a.size() && a[i] >= '0' && a[i] <= '9' && r <= TSheetModel::kMaxRows; ++i)
        r = r * 10 + (a[i] - '0');
    if (i == colStart || i == rowStart || i != a.size() || r == 0 || c == 0)
        return false;
    row = int(r - 1);
    col = int(c - 1);
    return true;
}

std::string ColumnName(int col)
{
    std::string name;
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        name.insert(name.begin(), char('A' + (c - 1) % 26));
    return name;
}

std::string CellName(int row, int col)
{
    return ColumnName(col) + std::to_string(row + 1);
}

bool ParseNumber(std::string_view s, double& value)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

class TXlsxSheetReader {
public:
    TXlsxSheetReader(TZipXmlReader& xml, TSheetModel& model, const std::vector<TSharedString>& strings,
                     const std::vector<bool>& dateStyles, bool date1904)
        : x(xml), r(xml.Reader()), m_model(model), m_strings(strings), m_dateStyles(dateStyles), m_date1904(date1904) {}

    void Run()
    {
        while (x.Advance()) {
            if (xmlTextReaderNodeType(r) != XML_READER_TYPE_ELEMENT)
                continue;
            if (x.Is(nullptr, "row")) {
                const std::string at = x.Attribute(nullptr, "r");
                long n = 0;
                if (!at.empty()) {
                    const auto [end, ec] = std::from_chars(at.data(), at.data() + at.size(), n);
                    if (ec != std::errc() || end != at.data() + at.size() || n < 1 || n > TSheetModel::kMaxRows)
                        throw ESpreadSheetError("a row of the worksheet has no valid number (r=\"" + at + "\")");
                }
                m_row = at.empty() ? m_row + 1 : int(n - 1);
                m_col = -1;
            } else if (x.Is(nullptr, "c")) {
                ReadCell();
            }
        }
        x.CheckErrors();
        // Every cell met is in the model (as a value or as an unreadable cell), was found to
        // hold nothing, or repeated a cell met before: a form no branch took would show here.
        const size_t kept = m_model.CellCount();
        if (kept + m_empty + m_repeated != m_met)
            throw ESpreadSheetError("the worksheet holds " + std::to_string(m_met - m_empty - m_repeated)
                                    + " cells with a value, " + std::to_string(kept) + " of them were read");
    }

private:
    void ReadCell()
    {
        std::string ref, type, style;
        for (int ok = xmlTextReaderMoveToFirstAttribute(r); ok == 1; ok = xmlTextReaderMoveToNextAttribute(r)) {
            const char* name = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(r));
            const char* value = reinterpret_cast<const char*>(xmlTextReaderConstValue(r));
            if (!name || !value || xmlTextReaderConstNamespaceUri(r))
                continue;
            if (std::strcmp(name, "r") == 0)
                ref = value;
            else if (std::strcmp(name, "t") == 0)
                type = value;
            else if (std::strcmp(name, "s") == 0)
                style = value;
        }
        xmlTextReaderMoveToElement(r);
        ++m_met;
        if (ref.empty()) {
            if (m_row < 0)
                m_row = 0;
            ++m_col;
        } else if (!ParseReference(ref, m_row, m_col)) {
            throw ESpreadSheetError("a cell of the worksheet has no valid reference (r=\"" + ref + "\")");
        }
        if (m_row >= TSheetModel::kMaxRows || m_col >= TSheetModel::kMaxCols)
            throw ESpreadSheetError("cell " + ref + " lies outside a worksheet's size");

        bool hasValue = false, hasFormula = false, hasInline = false;
        std::string value, inlineText;
        if (!xmlTextReaderIsEmptyElement(r)) {
            const int depth = xmlTextReaderDepth(r);
            while (x.Advance()) {
                const int t = xmlTextReaderNodeType(r);
                if (t == XML_READER_TYPE_END_ELEMENT && xmlTextReaderDepth(r) == depth)
                    break;
                if (t != XML_READER_TYPE_ELEMENT)
                    continue;
                if (x.Is(nullptr, "v")) {
                    hasValue = true;
                    value = ContentText(x, false);
                } else if (x.Is(nullptr, "is")) {
                    hasInline = true;
                    inlineText = ContentText(x, true);
                } else if (x.Is(nullptr, "f")) {
                    hasFormula = true;
                    x.Skip();
                } else {
                    x.Skip();
                }
            }
        }
        // An empty <v> holds nothing (openpyxl writes one for a formula it has not computed);
        // only a formula's text result may be empty.
        if (hasValue && value.empty() && type != "str")
            hasValue = false;
        const int row = m_row, col = m_col;
        if (type == "inlineStr") {
            if (hasInline)
                StoreText(row, col, inlineText);
            else if (hasValue)
                StoreText(row, col, Unescape(value));
            else if (hasFormula)
                Unreadable(row, col, "формула без значения");
            else
                ++m_empty;
            return;
        }
        if (!hasValue) {
            if (hasFormula)
                Unreadable(row, col, "формула без значения");
            else if (hasInline)
                StoreText(row, col, inlineText);
            else
                ++m_empty;                   // a formatted cell without a value
            return;
        }
        if (type == "s") {
            long index = -1;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
            if (ec != std::errc() || end != value.data() + value.size() || index < 0 || size_t(index) >= m_strings.size())
                Unreadable(row, col, "ссылка на общую строку «" + value + "», которой нет в книге");
            else
                StoreShared(row, col, m_strings[size_t(index)]);
        } else if (type == "str") {
            StoreText(row, col, Unescape(value));   // a formula's text result
        } else if (type == "b") {
            if (value == "1" || value == "true")
                Store(row, col, [&] { m_model.SetBool(row, col, true); });
            else if (value == "0" || value == "false")
                Store(row, col, [&] { m_model.SetBool(row, col, false); });
            else
                Unreadable(row, col, "логическое значение «" + value + "» не читается");
        } else if (type == "e") {
            Unreadable(row, col, "ошибка " + value);
        } else if (type == "d") {
            int y = 0, mo = 0, d = 0, h = 0, mi = 0;
            double s = 0;
            const int n = std::sscanf(value.c_str(), "%d-%d-%dT%d:%d:%lf", &y, &mo, &d, &h, &mi, &s);
            if (n == 3 || n == 6)
                Store(row, col, [&] { m_model.SetDate(row, col, DayNumber(y, mo, d, h, mi, s)); });
            else if (std::sscanf(value.c_str(), "%d:%d:%lf", &h, &mi, &s) == 3)
                Store(row, col, [&] { m_model.SetDate(row, col, (h * 3600.0 + mi * 60.0 + s) / 86400.0); });
            else
                Unreadable(row, col, "дата «" + value + "» не читается");
        } else if (type.empty() || type == "n") {
            double number = 0;
            if (!ParseNumber(value, number)) {
                Unreadable(row, col, "число «" + value + "» не читается");
                return;
            }
            long xf = -1;
            if (!style.empty())
                std::from_chars(style.data(), style.data() + style.size(), xf);
            if (xf >= 0 && size_t(xf) < m_dateStyles.size() && m_dateStyles[size_t(xf)]) {
                // Day numbers of the 1904 system count from 1.1.1904.
                const double day = m_date1904 ? number + 1462 : number;
                Store(row, col, [&] { m_model.SetDate(row, col, day); });
            } else {
                Store(row, col, [&] { m_model.SetNumber(row, col, number); });
            }
        } else {
            Unreadable(row, col, "значение вида «" + type + "»: «" + value + "»");
        }
    }

    void StoreText(int row, int col, const std::string& text)
    {
        if (text.empty()) {
            ++m_empty;                       // an empty text is an empty cell
            return;
        }
        Store(row, col, [&] { m_model.SetText(row, col, text); });
    }
    void StoreShared(int row, int col, const TSharedString& text)
    {
        if (text.length == 0) {
            ++m_empty;
            return;
        }
        Store(row, col, [&] { m_model.SetTextRef(row, col, text.offset, text.length); });
    }
    void Unreadable(int row, int col, const std::string& what)
    {
        Store(row, col, [&] { m_model.SetUnreadable(row, col, what); });
    }
    // A cell met twice keeps its last value, as a spreadsheet shows it, and is said.
    template <typename F>
    void Store(int row, int col, F set)
    {
        if (m_model.At(row, col)) {
            m_model.notes.push_back("Ячейка " + CellName(row, col) + " записана в файле дважды; прочитано последнее значение.");
            ++m_repeated;
        }
        set();
    }

    TZipXmlReader& x;
    xmlTextReaderPtr r;
    TSheetModel& m_model;
    const std::vector<TSharedString>& m_strings;
    const std::vector<bool>& m_dateStyles;
    bool m_date1904;
    int m_row = -1;
    int m_col = -1;
    size_t m_met = 0;        // <c> elements
    size_t m_empty = 0;      // of them holding nothing
    size_t m_repeated = 0;   // of them at a place met before
};

} // namespace

void ReadXlsx(const std::string& path, TSheetModel& model)
{
    TPackage archive(OpenPackage(path), [](zip_t* z) { zip_discard(z); });
    zip_t* za = archive.get();
    const TWorkbook book = ReadWorkbook(za);
    if (!HasPart(za, book.sheetPart))
        throw ESpreadSheetError("the workbook has no worksheet");
    model.name = book.sheetName;
    const std::vector<TSharedString> strings = ReadSharedStrings(za, book.stringsPart, model);
    const std::vector<bool> dateStyles = ReadDateStyles(za, book.stylesPart);
    TZipXmlReader xml(za, book.sheetPart);
    TXlsxSheetReader(xml, model, strings, dateStyles, book.date1904).Run();
}

} // namespace kv::sheet
