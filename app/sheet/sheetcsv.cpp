// Delimited text files: every cell is text, as it stands between the delimiters.

#include "app/sheet/sheetmodel.h"
#include "app/sheet/uspreadsheet.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iconv.h>
#include <memory>

namespace kv::sheet {

namespace {

bool IsUtf8(std::string_view s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) { more = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { more = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { more = 3; cp = c & 0x07; }
        else return false;
        if (end - p <= more)
            return false;
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += more + 1;
    }
    return true;
}

std::string FromWindows1251(std::string_view s)
{
    iconv_t cd = iconv_open("UTF-8", "WINDOWS-1251");
    if (cd == (iconv_t)-1)
        throw ESpreadSheetError("iconv: WINDOWS-1251 is not available");
    std::string out(s.size() * 3 + 16, '\0');
    char* in = const_cast<char*>(s.data());
    size_t inLeft = s.size();
    char* o = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &o, &outLeft) == size_t(-1)) {
            if (errno == EILSEQ) {         // 0x98 has no character in this code page
                *o++ = '?';
                --outLeft;
                ++in;
                --inLeft;
                continue;
            }
            iconv_close(cd);
            throw ESpreadSheetError("iconv failed");
        }
    }
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// UTF-16 text after its byte-order mark; a lone surrogate becomes U+FFFD, an odd last byte is
// dropped.
std::string FromUtf16(std::string_view s, bool bigEndian)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t units = s.size() / 2;
    const auto unit = [&](size_t i) {
        return bigEndian ? uint32_t(p[2 * i] << 8 | p[2 * i + 1]) : uint32_t(p[2 * i + 1] << 8 | p[2 * i]);
    };
    std::string out;
    out.reserve(units * 2);
    for (size_t i = 0; i < units; ++i) {
        uint32_t cp = unit(i);
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(++i) - 0xDC00);
        else if (cp >= 0xD800 && cp < 0xE000)
            cp = 0xFFFD;
        AppendUtf8(out, cp);
    }
    return out;
}

} // namespace

void ReadCsv(const std::string& path, char delimiter, TSheetModel& model)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ESpreadSheetError(FileAccessText(path, errno));
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw ESpreadSheetError(FileAccessText(path, errno));

    std::string_view text(data);
    std::string converted;
    // "Unicode text" of spreadsheet programs is UTF-16 with its byte-order mark.
    if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") {
        converted = FromUtf16(text.substr(2), text[0] == '\xFE');
        text = converted;
    } else if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    // NUL bytes without a mark are UTF-16 or UTF-32 with no mark to tell the byte order, or no
    // text at all: read as a code page they would make cells of garbage.
    if (text.find('\0') != std::string_view::npos)
        throw ESpreadSheetError("Файл \"" + path
                                + "\" не прочитан: в нем есть нулевые байты, а кодировка не указана (нет метки "
                                  "порядка байтов). Сохраните его как текст в кодировке UTF-8, Юникод (UTF-16) или "
                                  "Windows-1251.");
    if (converted.empty() && !IsUtf8(text)) {
        // Not UTF-8: a file saved by a Russian Windows program in its ANSI code page.
        converted = FromWindows1251(text);
        text = converted;
    }
    model.Reserve(text.size() / 64 + 16, text.size() + 16);

    const char* p = text.data();
    const char* const end = p + text.size();
    int row = 0, col = 0;
    std::string field;
    while (p < end) {
        // One field.
        if (*p == '"') {
            field.clear();
            ++p;
            for (;;) {
                const char* q = static_cast<const char*>(std::memchr(p, '"', size_t(end - p)));
                if (!q) {                     // unterminated quote: the rest is the value
                    field.append(p, end);
                    p = end;
                    break;
                }
                field.append(p, q);
                p = q + 1;
                if (p < end && *p == '"') {   // doubled quote
                    field += '"';
                    ++p;
                    continue;
                }
                break;
            }
            // Anything between the closing quote and the delimiter belongs to the value.
            const char* start = p;
            while (p < end && *p != delimiter && *p != '\n' && *p != '\r')
                ++p;
            field.append(start, p);
            model.SetText(row, col, field);
        } else {
            const char* start = p;
            while (p < end && *p != delimiter && *p != '\n' && *p != '\r')
                ++p;
            if (p > start)
                model.SetText(row, col, std::string_view(start, size_t(p - start)));
        }
        if (p >= end)
            break;
        if (*p == delimiter) {
            ++p;
            ++col;
            if (p == end)                 // a trailing delimiter still opens an (empty) cell
                break;
            continue;
        }
        // End of the record: CRLF, LF or CR.
        if (*p == '\r' && p + 1 < end && p[1] == '\n')
            ++p;
        ++p;
        ++row;
        col = 0;
        if (row >= TSheetModel::kMaxRows)
            throw ESpreadSheetError("too many rows in " + path);
    }
    (void)col;
}

void WriteCsv(const std::string& path, char delimiter, const TSheetModel& model, TUnwritableList& unwritable)
{
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!f)
        throw ESpreadSheetError("cannot create " + path);
    std::string line;
    const int cols = model.ColCount();
    const int rows = model.RowCount();
    for (int r = 0; r < rows; ++r) {
        line.clear();
        for (int c = 0; c < cols; ++c) {
            if (c > 0)
                line += delimiter;
            std::string value = model.CellText(r, c);
            DropNul(value, r, c, "CSV", unwritable);     // a NUL makes the file unreadable as text
            const bool quote = value.find_first_of(std::string("\"\r\n") + delimiter) != std::string::npos;
            if (!quote) {
                line += value;
                continue;
            }
            line += '"';
            for (const char ch : value) {
                if (ch == '"')
                    line += '"';
                line += ch;
            }
            line += '"';
        }
        line += "\r\n";
        if (std::fwrite(line.data(), 1, line.size(), f.get()) != line.size())
            throw ESpreadSheetError("cannot write " + path);
    }
    if (std::fflush(f.get()) != 0)
        throw ESpreadSheetError("cannot write " + path);
}

} // namespace kv::sheet
