#pragma once

// The scanner of the calculation script: cuts the script text into tokens, byte by byte.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

enum ETokenKind : int32_t {
    tkError = 0,
    tkEnd = 1,
    tkSymbol = 2,      // , : ;
    tkString = 3,
    tkInteger = 4,
    tkFloat = 5,
    tkArith = 6,       // * + - /
    tkCompare = 7,     // = < > <= >= <> and & (AND), | (OR)
    tkIdent = 8,
    tkOpen = 9,        // ( [
    tkClose = 10,      // ) ]
    tkReserved = 11
};

struct TToken {
    int32_t Kind = tkEnd;
    std::string Text;
};

struct TReplaseTable {
    std::string FromText;
    int32_t FromKind = tkIdent;
    std::string ToText;
    int32_t ToKind = tkCompare;
};

class TLexAnalyst {
public:
    explicit TLexAnalyst(std::string_view text);

    const TToken& NextToken();
    const TToken& Token() const { return FToken; }
    // The current token's text equals `text`, ASCII letter case ignored.
    bool CurrentIs(std::string_view text) const;
    bool NextIs(std::string_view text);
    bool Expect(std::string_view text) const { return CurrentIs(text); }

private:
    std::string FSource;
    size_t FPos = 0;   // 0-based byte position of the scan
    std::vector<TReplaseTable> FReplaceTable;
    TToken FToken;
};

bool SameTextAscii(std::string_view a, std::string_view b);

} // namespace kv
