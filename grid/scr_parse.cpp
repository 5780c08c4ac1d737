/*
 * Cuts the script into tokens on demand, one for each NextToken call. The class of the first byte
 * decides how far the token reaches, and FPos then stands behind it. There is a single FToken,
 * overwritten by the next call, so a caller has to take what it needs from the returned reference
 * first. Nothing is thrown for bad input: it comes out as a tkError token and the scan moves on.
 */
#include "grid/scr_parse.h"

namespace kv {

namespace {

enum EByteClass { bcNone, bcQuote, bcOpen, bcClose, bcArith, bcSymbol, bcDigit, bcCompare, bcLetter };

// Takes an unsigned char because the test against 192 could not hold for a negative char. A point
// has no class of its own, so ".5" gives an error token "." and then the integer 5.
EByteClass ClassOf(unsigned char c)
{
    switch (c) {
    case '"':
    case '\'':
        return bcQuote;
    case '(':
    case '[':
        return bcOpen;
    case ')':
    case ']':
        return bcClose;
    case '*':
    case '+':
    case '-':
    case '/':
        return bcArith;
    case ',':
    case ':':
    case ';':
        return bcSymbol;
    case '<':
    case '=':
    case '>':
        return bcCompare;
    default:
        break;
    }
    if (c >= '0' && c <= '9')
        return bcDigit;
    if (c == '@' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 192)
        return bcLetter;
    return bcNone;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

// Folds A-Z only; other bytes have to be equal, so the result does not depend on the locale.
bool SameTextAscii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

TLexAnalyst::TLexAnalyst(std::string_view text) : FSource(text)
{
    // With kind tkCompare the two words reach the parser's Expression as ordinary operators.
    FReplaceTable.push_back({"AND", tkIdent, "&", tkCompare});
    FReplaceTable.push_back({"OR", tkIdent, "|", tkCompare});
}

const TToken& TLexAnalyst::NextToken()
{
    // Set in advance for the end of the text, where further calls keep answering tkEnd with an
    // empty text.
    FToken.Kind = tkEnd;
    FToken.Text.clear();
    const size_t size = FSource.size();
    while (FPos < size && IsSpace(FSource[FPos]))
        ++FPos;
    if (FPos >= size)
        return FToken;

    const auto first = static_cast<unsigned char>(FSource[FPos]);
    const EByteClass cls = ClassOf(first);
    switch (cls) {
    case bcNone:
        FToken.Kind = tkError;
        FToken.Text.push_back(static_cast<char>(first));
        ++FPos;
        return FToken;
    case bcQuote: {
        // Either quote ends any string; there is no escape for quotes.
        FToken.Kind = tkString;
        ++FPos;
        while (FPos < size && FSource[FPos] != '"' && FSource[FPos] != '\'') {
            // A carriage return spoils the token's kind, but reading goes on to the closing quote
            // so that the rest of the string is not scanned as script.
            if (FSource[FPos] == '\r')
                FToken.Kind = tkError;
            FToken.Text.push_back(FSource[FPos++]);
        }
        // A string the text ends in has no quote to pass over and is still accepted.
        if (FPos < size)
            ++FPos;
        return FToken;
    }
    case bcOpen:
    case bcClose:
    case bcArith:
    case bcSymbol:
        FToken.Kind = cls == bcOpen ? tkOpen : cls == bcClose ? tkClose : cls == bcArith ? tkArith : tkSymbol;
        FToken.Text.push_back(static_cast<char>(first));
        ++FPos;
        return FToken;
    case bcCompare:
        FToken.Kind = tkCompare;
        FToken.Text.push_back(static_cast<char>(first));
        ++FPos;
        // The longer operator wins: "<=" is one token, while "=<" gives "=" and then "<".
        if (FPos < size && ((first == '<' && (FSource[FPos] == '=' || FSource[FPos] == '>')) ||
                            (first == '>' && FSource[FPos] == '='))) {
            FToken.Text.push_back(FSource[FPos++]);
        }
        return FToken;
    case bcDigit:
        // "1.2.3" gives an error token "1.2", then an error token ".", then the integer 3. A
        // letter simply ends the number: "12ab" is 12 and the name ab.
        FToken.Kind = tkInteger;
        while (FPos < size) {
            const char c = FSource[FPos];
            if (c >= '0' && c <= '9') {
                FToken.Text.push_back(c);
                ++FPos;
            } else if (c == '.') {
                if (FToken.Kind == tkFloat) {
                    FToken.Kind = tkError;   // a second point: the point stays for the next token
                    break;
                }
                FToken.Kind = tkFloat;
                FToken.Text.push_back(c);
                ++FPos;
            } else {
                break;
            }
        }
        return FToken;
    case bcLetter:
        FToken.Kind = tkIdent;
        while (FPos < size) {
            const EByteClass c = ClassOf(static_cast<unsigned char>(FSource[FPos]));
            if (c != bcLetter && c != bcDigit)
                break;
            FToken.Text.push_back(FSource[FPos++]);
        }
        // Compared with the whole word, so "and" becomes "&" while "ANDY" stays a name. Quoted
        // text never gets here.
        for (const TReplaseTable& r : FReplaceTable) {
            if (r.FromKind == tkIdent && SameTextAscii(FToken.Text, r.FromText)) {
                FToken.Text = r.ToText;
                FToken.Kind = r.ToKind;
                break;
            }
        }
        return FToken;
    }
    return FToken;
}

bool TLexAnalyst::CurrentIs(std::string_view text) const { return SameTextAscii(FToken.Text, text); }

// Moves to the next token even when the answer is false.
bool TLexAnalyst::NextIs(std::string_view text)
{
    NextToken();
    return CurrentIs(text);
}

} // namespace kv
