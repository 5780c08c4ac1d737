// dBASE tables (.dbf), as shops still get price lists: read through shapelib's dBASE reader.
// The first row holds the field names, then one row per record. Texts are converted from the
// table's code page: the one a .cpg file beside the table or the language driver byte names,
// else Windows-1251, the Russian desktop's.

#include "app/sheet/sheetmodel.h"
#include "app/sheet/uspreadsheet.h"

#include <shapefil.h>

#include <iconv.h>

#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kv::sheet {

namespace {

// The iconv name of a code page as shapelib reports it: "LDID/<n>" for the language driver
// byte, else the text of the .cpg file ("866", "CP1251", "ANSI 1251", "UTF-8" …).
std::string CodePageName(const char* reported)
{
    std::string text = reported ? reported : "";
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    if (text.rfind("LDID/", 0) == 0) {
        switch (std::atoi(text.c_str() + 5)) {
        case 0x01: return "CP437";
        case 0x02: return "CP850";
        case 0x03: return "CP1252";
        case 0x26: // Russian MS-DOS
        case 0x65: return "CP866";
        case 0x64: return "CP852";
        case 0xC8: return "CP1250";
        case 0xC9: return "CP1251";
        default: return "CP1251"; // 0 (none) and the "current ANSI" drivers
        }
    }
    if (text.find("UTF-8") != std::string::npos || text.find("UTF8") != std::string::npos)
        return "UTF-8";
    std::string digits;
    for (char c : text)
        if (std::isdigit(static_cast<unsigned char>(c)))
            digits += c;
    if (digits == "866" || digits == "1251" || digits == "1252" || digits == "1250" || digits == "437"
        || digits == "850" || digits == "852")
        return "CP" + digits;
    if (text.find("KOI8") != std::string::npos)
        return "KOI8-R";
    return "CP1251";
}

class TConverter {
public:
    explicit TConverter(const std::string& from)
        : m_cd(iconv_open("UTF-8", from.c_str()))
    {
        if (m_cd == iconv_t(-1))
            throw ESpreadSheetError("Кодовая страница таблицы dBASE " + from + " не поддерживается");
    }
    ~TConverter() { iconv_close(m_cd); }
    TConverter(const TConverter&) = delete;
    TConverter& operator=(const TConverter&) = delete;

    // A byte that has no character in the code page becomes "?".
    std::string operator()(const char* text)
    {
        std::string out;
        if (!text)
            return out;
        size_t left = std::strlen(text);
        char* in = const_cast<char*>(text);
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char buffer[1024];
        while (left > 0) {
            char* to = buffer;
            size_t room = sizeof buffer;
            const size_t rc = iconv(m_cd, &in, &left, &to, &room);
            out.append(buffer, size_t(to - buffer));
            if (rc == size_t(-1) && errno != E2BIG) {
                out += '?';
                ++in;
                --left;
            }
        }
        return out;
    }

private:
    iconv_t m_cd;
};

// "YYYYMMDD" as dBASE stores dates; false for an empty or broken one.
bool ParseDbfDate(const char* text, double& dayNumber)
{
    if (!text || std::strlen(text) != 8)
        return false;
    for (int i = 0; i < 8; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    const int y = std::atoi(std::string(text, 4).c_str());
    const int m = std::atoi(std::string(text + 4, 2).c_str());
    const int d = std::atoi(std::string(text + 6, 2).c_str());
    if (m < 1 || m > 12 || d < 1 || d > 31)
        return false;
    dayNumber = DayNumber(y, m, d);
    return true;
}

// For a table that names no code page: cp866 when its texts read as that and not as
// Windows-1251. Russian text in one of them is, read as the other, mostly characters no price
// list holds in its names: cp866's lower-case letters are Windows-1251's punctuation and rare
// Serbian letters, Windows-1251's capitals are cp866's box drawing.
bool LooksLikeCp866(DBFHandle dbf, int fields, int records)
{
    const auto oddIn1251 = [](unsigned char c) {
        // Ё ё № « » °, the no-break space, dashes, quotes and the ellipsis are at home in names
        return c >= 0x80 && c <= 0xBF && !std::strchr("\xA8\xB8\xB9\xAB\xBB\xB0\xA0\x96\x97\x93\x94\x84\x85", c);
    };
    const auto oddIn866 = [](unsigned char c) { return (c >= 0xB0 && c <= 0xDF) || (c >= 0xF2 && c != 0xFC); };
    long odd1251 = 0, odd866 = 0;
    for (int f = 0; f < fields; ++f) {
        if (DBFGetNativeFieldType(dbf, f) != 'C')
            continue;
        for (int r = 0; r < records; ++r) {
            const char* raw = DBFIsAttributeNULL(dbf, r, f) ? nullptr : DBFReadStringAttribute(dbf, r, f);
            for (const char* p = raw; p && *p; ++p) {
                odd1251 += oddIn1251(static_cast<unsigned char>(*p));
                odd866 += oddIn866(static_cast<unsigned char>(*p));
            }
        }
    }
    return odd1251 > odd866;
}

std::string Trimmed(const char* raw)
{
    std::string_view v = raw ? raw : "";
    while (!v.empty() && (v.front() == ' ' || v.front() == '\0'))
        v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\0'))
        v.remove_suffix(1);
    return std::string(v);
}

// A numeric field's text: digits with a point, as dBASE stores them whatever the locale.
bool ParseDbfNumber(const std::string& text, double& number)
{
    const char* first = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
    const auto [end, ec] = std::from_chars(first, text.data() + text.size(), number);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

} // namespace

void ReadDbf(const std::string& path, TSheetModel& model)
{
    std::unique_ptr<DBFInfo, void (*)(DBFHandle)> dbf(DBFOpen(path.c_str(), "rb"), DBFClose);
    if (!dbf)
        throw ESpreadSheetError("Файл \"" + path + "\" не является таблицей dBASE");
    const int fields = DBFGetFieldCount(dbf.get());
    const int records = DBFGetRecordCount(dbf.get());
    if (fields <= 0)
        throw ESpreadSheetError("В таблице dBASE \"" + path + "\" нет полей");
    if (records >= TSheetModel::kMaxRows || fields > TSheetModel::kMaxCols)
        throw ESpreadSheetError("Таблица dBASE \"" + path + "\" больше листа");
    const char* named = DBFGetCodePage(dbf.get());
    std::string codePage = CodePageName(named);
    // Without a .cpg file or a language driver the code page is a guess: the log says which.
    if (!named || !*named) {
        if (LooksLikeCp866(dbf.get(), fields, records)) {
            codePage = "CP866";
            model.notes.push_back("Кодовая страница таблицы dBASE \"" + path
                                  + "\" не указана; тексты прочитаны в кодировке DOS (cp866): в Windows-1251 они "
                                    "не читаются.");
        } else {
            model.notes.push_back("Кодовая страница таблицы dBASE \"" + path
                                  + "\" не указана; тексты прочитаны в кодировке Windows-1251.");
        }
    }
    TConverter convert(codePage);
    model.name = "DBF";
    model.Reserve(size_t(records) + 1, 0);
    std::vector<char> types(static_cast<size_t>(fields));
    for (int f = 0; f < fields; ++f) {
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        DBFGetFieldInfo(dbf.get(), f, name, nullptr, nullptr);
        types[size_t(f)] = DBFGetNativeFieldType(dbf.get(), f);
        model.SetText(0, f, convert(name));
    }
    int row = 0;
    for (int r = 0; r < records; ++r) {
        // Deleted records stay in the file until it is packed; they are no rows of the list.
        if (DBFIsRecordDeleted(dbf.get(), r))
            continue;
        ++row;
        for (int f = 0; f < fields; ++f) {
            if (DBFIsAttributeNULL(dbf.get(), r, f))
                continue;
            const char* raw = DBFReadStringAttribute(dbf.get(), r, f);
            const std::string value = Trimmed(raw);
            switch (types[size_t(f)]) {
            case 'N':
            case 'F': {
                double number = 0;
                if (ParseDbfNumber(value, number))
                    model.SetNumber(row, f, number);
                else
                    model.SetUnreadable(row, f, "число «" + convert(value.c_str()) + "» не читается");
                break;
            }
            case 'D': {
                double day = 0;
                if (ParseDbfDate(raw, day))
                    model.SetDate(row, f, day);
                else if (!value.empty())
                    model.SetUnreadable(row, f, "дата «" + convert(value.c_str()) + "» не читается");
                break;
            }
            case 'L':
                if (value.empty())
                    break;
                if (std::strchr("TtYy", value[0]))
                    model.SetBool(row, f, true);
                else if (std::strchr("FfNn", value[0]))
                    model.SetBool(row, f, false);
                else
                    model.SetUnreadable(row, f, "логическое значение «" + convert(value.c_str()) + "» не читается");
                break;
            case 'M':
            case 'G':
            case 'P':
            case 'B':
                // The field holds a block of the memo file beside the table, which is not read.
                if (!value.empty())
                    model.SetUnreadable(row, f, "текст из файла примечаний (поле типа " + std::string(1, types[size_t(f)])
                                                    + "), который не читается");
                break;
            default:
                model.SetText(row, f, convert(raw));
                break;
            }
        }
    }
}

} // namespace kv::sheet
