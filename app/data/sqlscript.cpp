/*
 * Walks the script once, gathering text in a buffer that is trimmed and stored as one statement at
 * each separator. Quoted runs are copied whole before the separator test can see them, so a ";"
 * inside a literal does not split it.
 */
#include "app/data/sqlscript.h"

#include <cctype>

namespace kv {

namespace {

bool IsBlank(const std::string& s)
{
    // The unsigned type matters: std::isspace is undefined for a negative char, which a UTF-8 byte
    // above 127 may be.
    for (unsigned char c : s)
        if (!std::isspace(c))
            return false;
    return true;
}

std::string Trimmed(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

} // namespace

std::vector<std::string> SplitSqlScript(std::string_view script)
{
    std::vector<std::string> out;
    std::string cur;
    size_t i = 0;
    const size_t n = script.size();
    auto flush = [&] {
        if (!IsBlank(cur))
            out.push_back(Trimmed(cur));
        cur.clear();
    };
    while (i < n) {
        const char c = script[i];
        if (c == '\'' || c == '"') {
            // A doubled quote inside a literal is part of it.
            size_t j = i + 1;
            while (j < n) {
                if (script[j] == c) {
                    if (j + 1 < n && script[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // A literal left open runs to the end of the script.
            const size_t end = j < n ? j + 1 : n;
            cur.append(script.substr(i, end - i));
            i = end;
        } else if (c == '-' && i + 1 < n && script[i + 1] == '-') {
            while (i < n && script[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && script[i + 1] == '*') {
            const size_t close = script.find("*/", i + 2);
            i = close == std::string_view::npos ? n : close + 2;
            cur.push_back(' ');
        } else if (c == ';') {
            flush();
            ++i;
        } else {
            cur.push_back(c);
            ++i;
        }
    }
    // The last statement needs no closing ";": "A; B" gives A and B.
    flush();
    return out;
}

} // namespace kv
