/*
 * Turns report scripts, written in a Pascal dialect, into a tree of nodes and runs that tree. The
 * lexer gives tokens on demand to a recursive descent parser that looks one token ahead and yields
 * a whole program or a single expression. The interpreter then walks the nodes, keeping globals,
 * call frames, arrays and the objects of open "with" blocks, and asks the host for data fields,
 * object members and functions that the script does not define itself. Script faults travel as
 * EfrxScriptError, while running out of steps or call depth travels as EfrxScriptLimit, which a
 * script's own try cannot stop.
 */
#include "reports/frxscript.h"

#include "app/routines.h"

#include <QDate>
#include <QDateTime>
#include <QSet>

#include <cmath>
#include <limits>

namespace kv::report {

namespace {

// Lexer ---------------------------------------------------------------------------------

struct TToken {
    // The kind decides which fields hold data: text for identifiers, symbols and strings, number
    // for numbers, dataset and field for a reference in angle brackets. A token left at its
    // defaults is End, which is how the lexer reports the end of the text.
    enum Kind { End, Ident, Number, String, DataRef, Symbol } kind = End;
    QString text;      // identifier as written, symbol, string value
    QString upper;     // identifier upper-cased
    TfrxValue number;
    QString dataset, field;
    // Tells <name> from <name."field">. The quoted field may be empty, so an empty field text does
    // not settle it.
    bool hasField = false;
    // Offset of the token's first character, after blanks and comments. Fail turns it into a line
    // number, and Program keeps it so that SkipRoutine can go back to the start of a section.
    int pos = 0;
};

// Letters are those of Unicode, so Cyrillic names are identifiers as well.
bool IsIdentStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool IsIdentChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// Keeps one reading position and no buffer of tokens. Going back means a Seek to an earlier
// token's pos and reading from there again.
class TLexer {
public:
    explicit TLexer(const QString& text) : m_s(text) {}

    // The order of the tests matters. A data reference is tried before the symbols, because both
    // begin with '<', and the two-character symbols come before the single ones, so that ":=" does
    // not fall apart into ":" and "=". At the end of the text it answers End however often it is
    // called.
    TToken Next()
    {
        SkipBlanks();
        TToken t;
        t.pos = m_i;
        if (m_i >= m_s.size())
            return t;
        const QChar c = m_s[m_i];
        if (IsIdentStart(c)) {
            const int start = m_i;
            while (m_i < m_s.size() && IsIdentChar(m_s[m_i]))
                ++m_i;
            // One '#' right behind a name belongs to the name, so Page# is a single token rather
            // than a name followed by a character code.
            if (m_i < m_s.size() && m_s[m_i] == QLatin1Char('#'))
                ++m_i; // Page#, TotalPages#, Line#
            t.kind = TToken::Ident;
            t.text = m_s.mid(start, m_i - start);
            t.upper = t.text.toUpper();
            return t;
        }
        // A '$' counts as the start of a number only with a hex digit behind it; otherwise it goes
        // on to the refusal at the end of the method.
        if (c.isDigit() || (c == QLatin1Char('$') && m_i + 1 < m_s.size() && IsHex(m_s[m_i + 1])))
            return ReadNumber();
        if (c == QLatin1Char('\'') || c == QLatin1Char('#'))
            return ReadString();
        // The result has the same kind as a quoted string. Designator tells the two uses apart by
        // place: directly after "name." the text is a field name.
        if (c == QLatin1Char('"')) { // the field of ds."Field"
            const int end = m_s.indexOf(QLatin1Char('"'), m_i + 1);
            if (end < 0)
                throw EfrxScriptError(QStringLiteral("Незакрытое имя поля"));
            t.kind = TToken::String;
            t.text = m_s.mid(m_i + 1, end - m_i - 1);
            m_i = end + 1;
            return t;
        }
        // When TryDataRef refuses, neither the position nor the token has changed, so the symbol
        // tests below see the same '<' again.
        if (c == QLatin1Char('<') && TryDataRef(t))
            return t;
        static const char* const kTwo[] = {":=", "<>", "<=", ">=", ".."};
        for (const char* two : kTwo) {
            if (m_s.mid(m_i, 2) == QLatin1String(two)) {
                m_i += 2;
                t.kind = TToken::Symbol;
                t.text = QLatin1String(two);
                return t;
            }
        }
        if (QStringLiteral("+-*/=<>()[],;:.^@").contains(c)) {
            ++m_i;
            t.kind = TToken::Symbol;
            t.text = c;
            return t;
        }
        // The position moves before the throw. SkipRoutine and SkipStatement call Next again after
        // catching the error, and without this step they would meet the same character for ever.
        ++m_i; // a later look goes on after it
        throw EfrxScriptError(QStringLiteral("Недопустимый символ '%1' в строке %2").arg(c).arg(LineOf(m_i)));
    }

    // The line (from 1) of a position in the text.
    int LineOf(int pos) const { return int(QStringView(m_s).left(std::clamp(pos, 0, int(m_s.size()))).count(QLatin1Char('\n'))) + 1; }
    int Position() const { return m_i; }
    // Moves only the reading position. The parser's current token stays the old one until its next
    // Advance.
    void Seek(int pos) { m_i = std::clamp(pos, 0, int(m_s.size())); }

private:
    static bool IsHex(QChar c) { return c.isDigit() || QStringLiteral("abcdefABCDEF").contains(c); }

    // Skips white space and the three comment forms, // to the line end, { } and (* *), in any
    // mixture. A comment that is never closed swallows the rest of the text, so the parser then
    // sees End.
    void SkipBlanks()
    {
        while (m_i < m_s.size()) {
            const QChar c = m_s[m_i];
            if (c.isSpace()) {
                ++m_i;
            } else if (c == QLatin1Char('/') && m_i + 1 < m_s.size() && m_s[m_i + 1] == QLatin1Char('/')) {
                while (m_i < m_s.size() && m_s[m_i] != QLatin1Char('\n'))
                    ++m_i;
            } else if (c == QLatin1Char('{')) {
                const int end = m_s.indexOf(QLatin1Char('}'), m_i);
                m_i = end < 0 ? m_s.size() : end + 1;
            } else if (c == QLatin1Char('(') && m_i + 1 < m_s.size() && m_s[m_i + 1] == QLatin1Char('*')) {
                // The search starts behind the opening "(*", so in "(*)" the one star cannot both
                // open and close the comment.
                const int end = m_s.indexOf(QLatin1String("*)"), m_i + 2);
                m_i = end < 0 ? m_s.size() : end + 2;
            } else {
                break;
            }
        }
    }

    // Reads $1F as the Int 31, 12 as an Int, and 1.5 or 2e3 as a Float. A sign is not part of the
    // number; Simple handles it.
    TToken ReadNumber()
    {
        TToken t;
        t.pos = m_i;
        t.kind = TToken::Number;
        if (m_s[m_i] == QLatin1Char('$')) {
            const int start = ++m_i;
            while (m_i < m_s.size() && IsHex(m_s[m_i]))
                ++m_i;
            // All hex digits are consumed but at most the first 15 are converted: 15 digits of 4
            // bits are 60 bits, which fit a signed 64-bit integer.
            t.number = TfrxValue::FromInt(m_s.mid(start, std::min(m_i - start, 15)).toLongLong(nullptr, 16));
            return t;
        }
        const int start = m_i;
        while (m_i < m_s.size() && m_s[m_i].isDigit())
            ++m_i;
        bool isFloat = false;
        // The point is taken only with a digit behind it. In "1..10" the number ends after 1, and
        // the lexer goes on with ".." and 10, which ranges in case labels and sets rely on.
        if (m_i + 1 < m_s.size() && m_s[m_i] == QLatin1Char('.') && m_s[m_i + 1].isDigit()) {
            isFloat = true;
            ++m_i;
            while (m_i < m_s.size() && m_s[m_i].isDigit())
                ++m_i;
        }
        if (m_i < m_s.size() && (m_s[m_i] == QLatin1Char('e') || m_s[m_i] == QLatin1Char('E'))) {
            // Looks ahead with j and moves the position only when the exponent has a digit. "2e3"
            // becomes 2000, while in "2else" the number is 2 and the word "else" is left for the
            // next token.
            int j = m_i + 1;
            if (j < m_s.size() && (m_s[j] == QLatin1Char('+') || m_s[j] == QLatin1Char('-')))
                ++j;
            if (j < m_s.size() && m_s[j].isDigit()) {
                isFloat = true;
                m_i = j;
                while (m_i < m_s.size() && m_s[m_i].isDigit())
                    ++m_i;
            }
        }
        const QString text = m_s.mid(start, m_i - start);
        bool ok = false;
        if (!isFloat) {
            // An integer too large for 64 bits fails here and is converted as a Float below. A
            // value that no finite double can hold, such as 1e999, becomes 0.
            const qint64 v = text.toLongLong(&ok);
            if (ok) {
                t.number = TfrxValue::FromInt(v);
                return t;
            }
        }
        const double d = text.toDouble(&ok);
        t.number = TfrxValue::FromFloat(ok && std::isfinite(d) ? d : 0);
        return t;
    }

    // Joins quoted pieces and #codes that stand directly side by side into one string:
    // 'a'#13#10'b' is one token of four characters. Any other character, a blank included, ends
    // it.
    TToken ReadString()
    {
        TToken t;
        t.pos = m_i;
        t.kind = TToken::String;
        while (m_i < m_s.size()) {
            if (m_s[m_i] == QLatin1Char('\'')) {
                ++m_i;
                while (true) {
                    if (m_i >= m_s.size())
                        throw EfrxScriptError(QStringLiteral("Незакрытая строка"));
                    if (m_s[m_i] == QLatin1Char('\'')) {
                        // Two quotes in a row inside a string stand for one: 'it''s' gives it's.
                        // The pair has to be tested before a single quote is taken as the end.
                        if (m_i + 1 < m_s.size() && m_s[m_i + 1] == QLatin1Char('\'')) {
                            t.text += QLatin1Char('\'');
                            m_i += 2;
                            continue;
                        }
                        ++m_i;
                        break;
                    }
                    t.text += m_s[m_i++];
                }
            } else if (m_s[m_i] == QLatin1Char('#')) {
                const int start = ++m_i;
                while (m_i < m_s.size() && m_s[m_i].isDigit())
                    ++m_i;
                // Seven digits are enough for the highest code point, 1114111, and cannot overflow
                // the conversion. A '#' without digits or a code above that limit is refused.
                const uint code = m_s.mid(start, std::min(m_i - start, 7)).toUInt();
                if (m_i == start || code > 0x10FFFF)
                    throw EfrxScriptError(QStringLiteral("Неверный код символа"));
                t.text += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
            } else {
                break;
            }
        }
        return t;
    }

    // <name>, <name.field>, <name."field">; anything else leaves '<' a symbol.
    bool TryDataRef(TToken& t)
    {
        // Works on a local position and touches m_i only on success. In "i<n do" the name n is
        // followed by a blank, neither '>' nor '.', so the answer is false and '<' is read as a
        // comparison.
        int j = m_i + 1;
        if (j >= m_s.size() || !IsIdentStart(m_s[j]))
            return false;
        int start = j;
        while (j < m_s.size() && (IsIdentChar(m_s[j]) || m_s[j] == QLatin1Char('#')))
            ++j;
        const QString first = m_s.mid(start, j - start);
        if (j < m_s.size() && m_s[j] == QLatin1Char('>')) {
            t.kind = TToken::DataRef;
            t.dataset = first;
            m_i = j + 1;
            return true;
        }
        if (j >= m_s.size() || m_s[j] != QLatin1Char('.'))
            return false;
        ++j;
        QString field;
        if (j < m_s.size() && m_s[j] == QLatin1Char('"')) {
            const int end = m_s.indexOf(QLatin1Char('"'), j + 1);
            // A quoted field name has to close on its own line. Otherwise a stray quote after
            // "a<b." could run on to a quote many lines further down.
            if (end < 0 || m_s.mid(j, end - j).contains(QLatin1Char('\n')))
                return false;
            field = m_s.mid(j + 1, end - j - 1);
            j = end + 1;
        } else {
            start = j;
            while (j < m_s.size() && IsIdentChar(m_s[j]))
                ++j;
            if (j == start)
                return false;
            field = m_s.mid(start, j - start);
        }
        if (j >= m_s.size() || m_s[j] != QLatin1Char('>'))
            return false;
        t.kind = TToken::DataRef;
        t.dataset = first;
        t.field = field;
        t.hasField = true;
        m_i = j + 1;
        return true;
    }

    QString m_s;
    int m_i = 0;
};

// Parser --------------------------------------------------------------------------------

TfrxNodePtr MakeNode(TfrxNode::Kind kind)
{
    auto n = std::make_shared<TfrxNode>();
    n->kind = kind;
    return n;
}

// Each parsing method expects the first token of its construct in m_tok and leaves the first token
// after the construct there. The methods call each other on that understanding, so a new one must
// neither stop early nor take a token too many.
class TParser {
public:
    explicit TParser(const QString& text) : m_lex(text) { Advance(); }

    // A fault costs only the statement it is in (or the routine head it is in): it is noted
    // with its line in the program's errors and the parse goes on.
    TfrxProgram Program()
    {
        TfrxProgram program;
        if (m_tok.kind == TToken::End)
            return program;
        while (m_tok.kind != TToken::End) {
            // Remembered before anything is read, because after a fault m_tok may be deep inside
            // the section while SkipRoutine has to count begin/end pairs from its start.
            const int start = m_tok.pos;
            try {
                if (IsWord("USES")) {
                    while (m_tok.kind != TToken::End && !IsSym(";"))
                        Advance();
                    Expect(";");
                } else if (IsWord("VAR")) {
                    Advance();
                    VarSection(program.globals, &program.arrays, &program.types);
                } else if (IsWord("CONST")) {
                    Advance();
                    // constants become initialised globals of the main block
                    while (m_tok.kind == TToken::Ident && !IsKeyword()) {
                        // Constants are kept by upper-case name like variables. Their value is an
                        // expression tree evaluated when the main block runs, so one constant may
                        // refer to an earlier one.
                        const QString name = m_tok.upper;
                        Advance();
                        if (IsSym(":")) { // typed constant
                            Advance();
                            SkipType();
                        }
                        Expect("=");
                        auto assign = MakeNode(TfrxNode::Assign);
                        auto target = MakeNode(TfrxNode::Designator);
                        target->name = name;
                        assign->kids = {target, Expression()};
                        m_constInits.push_back(assign);
                        program.globals << name;
                        Expect(";");
                    }
                } else if (IsWord("TYPE")) {
                    // type declarations are not needed to run: skipped to the next section
                    Advance();
                    while (m_tok.kind != TToken::End && !IsWord("VAR") && !IsWord("CONST") && !IsWord("PROCEDURE")
                           && !IsWord("FUNCTION") && !IsWord("BEGIN"))
                        Advance();
                } else if (IsWord("PROCEDURE") || IsWord("FUNCTION")) {
                    TfrxRoutine r = Routine();
                    // The key is the upper-case name, so a second routine that differs only in
                    // letter case replaces the first.
                    program.routines.insert(r.name.toUpper(), r);
                } else if (IsWord("BEGIN")) {
                    program.main = Compound();
                    if (IsSym("."))
                        Advance();
                    // Whatever follows the main block is not read.
                    break;
                } else {
                    Fail(QStringLiteral("ожидается begin"));
                }
            } catch (const EfrxScriptError& e) {
                Note(e);
                // Routine sets m_routine as soon as it has the name, so a name here means that the
                // fault lies in that routine. The routine is missing from the program, and its
                // name goes to the dropped list.
                if (!m_routine.isEmpty())
                    program.dropped << m_routine.toUpper();
                SkipRoutine(start);
            }
            m_routine.clear();
        }
        program.errors = m_errors;
        // Initial values have to be set before the script's own statements, so they lead a new
        // block with the main block as its last kid. The block is made even when there is no main
        // block, and running the program then just sets the values.
        if (!m_constInits.empty()) {
            auto block = MakeNode(TfrxNode::Block);
            block->kids = m_constInits;
            if (program.main)
                block->kids.push_back(program.main);
            program.main = block;
        }
        return program;
    }

    // For a text that has to be one expression and nothing else: "a + b c" is refused because c is
    // left over. There is no recovery, and the first fault reaches the caller.
    TfrxNodePtr WholeExpression()
    {
        auto e = Expression();
        if (m_tok.kind != TToken::End)
            Fail(QStringLiteral("лишний текст после выражения"));
        return e;
    }

private:
    void Advance() { m_tok = m_lex.Next(); }
    bool IsSym(const char* s) const { return m_tok.kind == TToken::Symbol && m_tok.text == QLatin1String(s); }
    bool IsWord(const char* w) const { return m_tok.kind == TToken::Ident && m_tok.upper == QLatin1String(w); }
    // Reserved words arrive from the lexer as ordinary identifiers. This test keeps them from
    // being taken as variables, and it is what ends a list of declarations at the next section
    // word.
    bool IsKeyword() const
    {
        static const QStringList kWords = {"BEGIN", "END", "VAR", "CONST", "PROCEDURE", "FUNCTION", "IF", "THEN",
                                           "ELSE", "WHILE", "DO", "FOR", "TO", "DOWNTO", "AND", "OR", "NOT",
                                           "DIV", "MOD", "XOR", "SHL", "SHR", "USES", "REPEAT", "UNTIL", "CASE",
                                           "OF", "WITH", "TRY", "EXCEPT", "FINALLY", "IN", "TYPE"};
        return m_tok.kind == TToken::Ident && kWords.contains(m_tok.upper);
    }
    [[noreturn]] void Fail(const QString& what) const
    {
        throw EfrxScriptError(QStringLiteral("Ошибка в строке %1: %2").arg(m_lex.LineOf(m_tok.pos)).arg(what));
    }
    // Takes the symbol when it is the current token, otherwise throws with the line of the token
    // found in its place.
    void Expect(const char* s)
    {
        if (!IsSym(s))
            Fail(QStringLiteral("ожидается '%1'").arg(QLatin1String(s)));
        Advance();
    }
    void ExpectWord(const char* w)
    {
        if (!IsWord(w))
            Fail(QStringLiteral("ожидается %1").arg(QLatin1String(w).toString().toLower()));
        Advance();
    }
    QString Ident()
    {
        if (m_tok.kind != TToken::Ident)
            Fail(QStringLiteral("ожидается имя"));
        QString s = m_tok.text;
        Advance();
        return s;
    }
    // Skips a type ("Integer", "array[1..10] of String", "string[20]"); true for an array.
    // The type's name (upper-case; "ARRAY" for an array) goes to `name` when asked for.
    bool SkipType(QString* name = nullptr)
    {
        const bool array = IsWord("ARRAY");
        const QString first = Ident().toUpper();
        if (name)
            *name = first;
        // Passes over everything between the brackets without looking at it, so array bounds and
        // string lengths are not kept. An array therefore has no limits at run time.
        auto bounds = [&] {
            if (IsSym("[")) {
                while (m_tok.kind != TToken::End && !IsSym("]"))
                    Advance();
                Expect("]");
            }
        };
        bounds();
        // Follows nested types such as "array[1..3] of array[1..2] of Integer" to their end. Only
        // the first word is reported to the caller.
        while (IsWord("OF")) {
            Advance();
            Ident();
            bounds();
        }
        return array;
    }

    // Reads groups such as "a, b: Integer;" until a token that cannot start another, normally a
    // section word. An array's name goes both to the names and to the arrays, and the
    // interpreter's lookups depend on that double entry.
    void VarSection(QStringList& names, QStringList* arrays, QHash<QString, QString>* types)
    {
        while (m_tok.kind == TToken::Ident && !IsKeyword()) {
            QStringList group;
            group << Ident().toUpper();
            while (IsSym(",")) {
                Advance();
                group << Ident().toUpper();
            }
            Expect(":");
            QString type;
            if (SkipType(&type) && arrays)
                *arrays << group;
            if (types)
                for (const QString& n : group)
                    types->insert(n, type);
            if (IsSym("=")) { // initial value of a global
                Advance();
                auto init = Expression();
                // Every name of the group gets an assignment of its own, and they share one
                // expression node. With "a, b: Integer = 5" the expression is evaluated twice,
                // once for each name.
                for (const QString& n : group) {
                    auto assign = MakeNode(TfrxNode::Assign);
                    auto target = MakeNode(TfrxNode::Designator);
                    target->name = n;
                    assign->kids = {target, init};
                    m_constInits.push_back(assign);
                }
            }
            Expect(";");
            names << group;
        }
    }

    // Keeps the first 50 messages and drops the rest, so a badly broken script cannot grow the
    // list without end.
    void Note(const EfrxScriptError& e)
    {
        if (m_errors.size() < 50)
            m_errors << e.Message();
    }

    // After a fault in a routine head or body: on past that routine's closing "end;" (the
    // begin/end pairs counted from where it started), or to the next section.
    void SkipRoutine(int start)
    {
        m_lex.Seek(start);
        try {
            Advance();
        } catch (const EfrxScriptError&) {
        }
        if (IsWord("BEGIN")) { // the main block: nothing follows it
            // Seeks to the end and sets an End token by hand, which ends the loop in Program. The
            // program then has no main block of its own.
            m_lex.Seek(std::numeric_limits<int>::max());
            m_tok = TToken();
            return;
        }
        const bool routine = IsWord("PROCEDURE") || IsWord("FUNCTION");
        int depth = 0;
        bool opened = false;
        bool first = true;
        while (m_tok.kind != TToken::End) {
            try {
                // Before the first begin, a new PROCEDURE or FUNCTION means that the failed
                // section had no body. BEGIN, VAR and CONST count as the next section only when
                // the failed one is not a routine, since a routine has its own. The first flag
                // stops the section's opening word from ending the skip at once.
                if (!first && !opened
                    && (IsWord("PROCEDURE") || IsWord("FUNCTION") || (!routine && (IsWord("BEGIN") || IsWord("VAR") || IsWord("CONST")))))
                    return;
                first = false;
                // CASE, TRY and REPEAT count as openers too, because each is closed by its own
                // "end" or "until". Without them the first inner "end" would be taken for the
                // routine's.
                if (IsWord("BEGIN") || IsWord("CASE") || IsWord("TRY") || IsWord("REPEAT")) {
                    ++depth;
                    opened = true;
                } else if ((IsWord("END") || IsWord("UNTIL")) && --depth <= 0 && opened) {
                    Advance();
                    if (IsSym(";") || IsSym("."))
                        Advance();
                    return;
                }
                Advance();
            } catch (const EfrxScriptError&) {
                // a character the lexer refused: it stepped over it
            }
        }
    }

    // After a fault in a statement: on to the ";" that ends it or to the word that ends its
    // list, the begin/end pairs inside it counted.
    void SkipStatement()
    {
        // Leaves the ";" or the closing word as the current token, because Statements decides what
        // it means. A semicolon inside a nested begin/end pair has a depth above 0 and does not
        // stop the skip.
        int depth = 0;
        while (m_tok.kind != TToken::End) {
            try {
                if (depth == 0 && (IsSym(";") || IsWord("END") || IsWord("UNTIL") || IsWord("EXCEPT") || IsWord("FINALLY")))
                    return;
                if (IsWord("BEGIN") || IsWord("CASE") || IsWord("TRY") || IsWord("REPEAT"))
                    ++depth;
                else if (IsWord("END") || IsWord("UNTIL"))
                    --depth;
                Advance();
            } catch (const EfrxScriptError&) {
            }
        }
    }

    // Statements separated by ";" up to one of the stop words (not taken).
    TfrxNodePtr Statements(std::initializer_list<const char*> stops)
    {
        auto block = MakeNode(TfrxNode::Block);
        auto stopped = [&] {
            for (const char* w : stops)
                if (IsWord(w))
                    return true;
            return false;
        };
        while (!stopped()) {
            if (m_tok.kind == TToken::End)
                Fail(QStringLiteral("ожидается %1").arg(QLatin1String(*stops.begin()).toString().toLower()));
            try {
                auto statement = Statement();
                if (IsSym(";"))
                    Advance();
                else if (!stopped())
                    Fail(QStringLiteral("ожидается ';'"));
                // Added only after the separator has been checked. A statement with stray text
                // behind it is left out of the block as a whole instead of being run in part.
                block->kids.push_back(std::move(statement));
            } catch (const EfrxScriptError& e) {
                Note(e);
                SkipStatement();
                // After the skip there are three outcomes: a ";" is taken and the list goes on, a
                // stop word ends the list as usual, and any other closing word means that the
                // nesting itself is broken.
                if (IsSym(";"))
                    Advance();
                else if (!stopped())
                    throw; // the list itself is broken: the routine around it goes
            }
        }
        return block;
    }

    // Reads the head, the local declarations and the body. The name goes into m_routine before
    // anything else can fail, because Program uses it to list the routine as dropped.
    TfrxRoutine Routine()
    {
        TfrxRoutine r;
        r.isFunction = IsWord("FUNCTION");
        Advance();
        r.name = Ident();
        m_routine = r.name;
        if (IsSym("(")) {
            Advance();
            while (!IsSym(")")) {
                bool byRef = false;
                if (IsWord("VAR") || IsWord("CONST") || IsWord("OUT")) {
                    // VAR and OUT parameters are written back to the caller after the call. CONST
                    // is accepted, but the parameter is an ordinary one passed by value.
                    byRef = IsWord("VAR") || IsWord("OUT");
                    Advance();
                }
                QStringList group;
                group << Ident().toUpper();
                while (IsSym(",")) {
                    Advance();
                    group << Ident().toUpper();
                }
                if (IsSym(":")) {
                    Advance();
                    SkipType();
                }
                for (const QString& g : group) {
                    // params and varParams grow together, one entry for each name, because
                    // CallUser and EvalDesignator read both with the same index.
                    r.params << g;
                    r.varParams.push_back(byRef);
                }
                if (IsSym(";"))
                    Advance();
                else if (!IsSym(")"))
                    Fail(QStringLiteral("ожидается ')'"));
            }
            Advance();
        }
        if (IsSym(":")) {
            Advance();
            QString type;
            SkipType(&type);
            // The result is kept as a local variable named RESULT, and this type gives its
            // starting value in CallUser.
            r.types.insert(QStringLiteral("RESULT"), type);
        }
        Expect(";");
        while (IsWord("VAR") || IsWord("CONST")) {
            Advance();
            VarSection(r.locals, &r.arrays, &r.types);
        }
        r.body = Compound();
        Expect(";");
        return r;
    }

    TfrxNodePtr Compound()
    {
        ExpectWord("BEGIN");
        // Statements returns only with END as the current token or by throwing, so the Advance
        // behind it needs no check.
        auto block = Statements({"END"});
        Advance();
        return block;
    }

    TfrxNodePtr Statement()
    {
        // Taken before the body is read, because m_tok moves on. The line is set only where it is
        // still 0, so a node that already has one keeps it; Exec uses it to place a run-time
        // fault.
        const int line = m_lex.LineOf(m_tok.pos);
        TfrxNodePtr n = StatementBody();
        if (n->line == 0)
            n->line = line;
        return n;
    }

    TfrxNodePtr StatementBody()
    {
        const NestingGuard guard = Nest();
        // An empty statement takes no token. That allows "begin end", a doubled ";" and "if a then
        // else b", where the caller finds the separator or closing word still waiting.
        if (IsSym(";") || IsWord("END") || IsWord("ELSE") || IsWord("UNTIL") || IsWord("EXCEPT") || IsWord("FINALLY"))
            return MakeNode(TfrxNode::Empty);
        if (IsWord("BEGIN"))
            return Compound();
        if (IsWord("IF")) {
            Advance();
            auto n = MakeNode(TfrxNode::If);
            n->kids.push_back(Expression());
            ExpectWord("THEN");
            n->kids.push_back(Statement());
            // The innermost open "if" sees the ELSE first and takes it, so in "if a then if b then
            // x else y" the else belongs to "if b".
            if (IsWord("ELSE")) {
                Advance();
                n->kids.push_back(Statement());
            }
            return n;
        }
        if (IsWord("WHILE")) {
            Advance();
            auto n = MakeNode(TfrxNode::While);
            n->kids.push_back(Expression());
            ExpectWord("DO");
            n->kids.push_back(Statement());
            return n;
        }
        if (IsWord("REPEAT")) {
            Advance();
            auto n = MakeNode(TfrxNode::Repeat);
            n->kids.push_back(Statements({"UNTIL"}));
            Advance();
            n->kids.push_back(Expression());
            return n;
        }
        if (IsWord("CASE")) {
            // kids: the selector, then label list and statement by pairs, then the else block
            Advance();
            auto n = MakeNode(TfrxNode::Case);
            n->kids.push_back(Expression());
            ExpectWord("OF");
            while (!IsWord("END") && !IsWord("ELSE")) {
                if (m_tok.kind == TToken::End)
                    Fail(QStringLiteral("ожидается end"));
                auto labels = MakeNode(TfrxNode::Block);
                while (true) {
                    auto label = Expression();
                    // The range sign is not an operator that Expression knows, so it stops in
                    // front of it and the pair is put together here. "1..3, 7" gives a list with a
                    // range node and a literal, the form InSet reads.
                    if (IsSym("..")) {
                        Advance();
                        label = Binary(QStringLiteral(".."), label, Expression());
                    }
                    labels->kids.push_back(label);
                    if (!IsSym(","))
                        break;
                    Advance();
                }
                Expect(":");
                n->kids.push_back(labels);
                n->kids.push_back(Statement());
                // The semicolon may be left out before END or ELSE, but not between two branches.
                if (IsSym(";"))
                    Advance();
                else if (!IsWord("END") && !IsWord("ELSE"))
                    Fail(QStringLiteral("ожидается ';'"));
            }
            if (IsWord("ELSE")) {
                Advance();
                n->kids.push_back(Statements({"END"}));
            }
            ExpectWord("END");
            return n;
        }
        if (IsWord("WITH")) {
            // kids: the objects, then the statement
            Advance();
            auto n = MakeNode(TfrxNode::With);
            n->kids.push_back(Expression());
            while (IsSym(",")) {
                Advance();
                n->kids.push_back(Expression());
            }
            ExpectWord("DO");
            n->kids.push_back(Statement());
            return n;
        }
        if (IsWord("TRY")) {
            Advance();
            auto n = MakeNode(TfrxNode::Try);
            n->kids.push_back(Statements({"EXCEPT", "FINALLY"}));
            // The downTo flag, which a "for" node uses for its direction, tells the two kinds of
            // try apart when the node is run.
            n->downTo = IsWord("FINALLY"); // finally rather than except
            Advance();
            if (!n->downTo && IsWord("ON")) {
                // on E: Exception do …: every fault is one kind here
                auto handlers = MakeNode(TfrxNode::Block);
                while (IsWord("ON")) {
                    Advance();
                    Ident();
                    if (IsSym(":")) {
                        Advance();
                        Ident();
                    }
                    ExpectWord("DO");
                    handlers->kids.push_back(Statement());
                    if (IsSym(";"))
                        Advance();
                }
                if (IsWord("ELSE")) {
                    Advance();
                    handlers->kids.push_back(Statements({"END"}));
                }
                n->kids.push_back(handlers);
            } else {
                n->kids.push_back(Statements({"END"}));
            }
            ExpectWord("END");
            return n;
        }
        if (IsWord("FOR")) {
            Advance();
            // The kids are the start value, the end value and the body. The loop variable is kept
            // as an upper-case name and looked up when the loop runs.
            auto n = MakeNode(TfrxNode::For);
            n->name = Ident().toUpper();
            Expect(":=");
            n->kids.push_back(Expression());
            if (IsWord("DOWNTO"))
                n->downTo = true;
            else if (!IsWord("TO"))
                Fail(QStringLiteral("ожидается to"));
            Advance();
            n->kids.push_back(Expression());
            ExpectWord("DO");
            n->kids.push_back(Statement());
            return n;
        }
        if (IsWord("EXIT")) {
            Advance();
            return MakeNode(TfrxNode::Exit);
        }
        if (m_tok.kind != TToken::Ident || IsKeyword())
            Fail(QStringLiteral("ожидается оператор"));
        // An assignment and a procedure call both start with a designator, and only the token
        // after it tells them apart.
        auto target = Designator();
        if (IsSym(":=")) {
            Advance();
            auto n = MakeNode(TfrxNode::Assign);
            n->kids = {target, Expression()};
            return n;
        }
        auto n = MakeNode(TfrxNode::CallStmt);
        n->kids.push_back(target);
        return n;
    }

    // Collects the name and then any chain of .member, (args) and [args] as parts in the order
    // written. It does not look up what the name means; that is settled at run time in
    // EvalDesignator or AssignTo.
    TfrxNodePtr Designator()
    {
        auto n = MakeNode(TfrxNode::Designator);
        n->name = Ident();
        while (true) {
            if (IsSym(".")) {
                Advance();
                // Only the first step after the name can be a field. Further along the chain a
                // quoted text is no identifier and is refused by Ident.
                if (m_tok.kind == TToken::String && n->parts.empty()) {
                    // ds."Field": a data field written without angle brackets
                    auto ref = MakeNode(TfrxNode::DataRef);
                    ref->name = n->name;
                    ref->field = m_tok.text;
                    ref->hasField = true;
                    Advance();
                    return ref;
                }
                TfrxDesignatorPart p;
                p.kind = TfrxDesignatorPart::Member;
                p.name = Ident();
                n->parts.push_back(std::move(p));
            } else if (IsSym("(") || IsSym("[")) {
                const bool call = IsSym("(");
                Advance();
                TfrxDesignatorPart p;
                p.kind = call ? TfrxDesignatorPart::Call : TfrxDesignatorPart::Index;
                const char* close = call ? ")" : "]";
                while (!IsSym(close)) {
                    p.args.push_back(Expression());
                    if (IsSym(","))
                        Advance();
                    else if (!IsSym(close))
                        Fail(QStringLiteral("ожидается '%1'").arg(QLatin1String(close)));
                }
                Advance();
                // Empty brackets still add a part, so "Foo()" and "Foo" stay different: the first
                // can only be a call, while the second may be a variable as well.
                n->parts.push_back(std::move(p));
            } else {
                break;
            }
        }
        return n;
    }

    TfrxNodePtr Binary(const QString& op, TfrxNodePtr a, TfrxNodePtr b)
    {
        auto n = MakeNode(TfrxNode::Binary);
        n->name = op;
        n->kids = {std::move(a), std::move(b)};
        return n;
    }

    // Comparisons bind weakest, as in Pascal, and "and" binds like "*". So "a > 1 and b < 2" is
    // read as a > (1 and b) < 2, and scripts have to write (a > 1) and (b < 2). Operators of one
    // level group from the left.
    TfrxNodePtr Expression()
    {
        const NestingGuard guard = Nest();
        auto left = Simple();
        while (IsSym("=") || IsSym("<>") || IsSym("<") || IsSym(">") || IsSym("<=") || IsSym(">=") || IsWord("IN")) {
            const QString op = m_tok.kind == TToken::Symbol ? m_tok.text : m_tok.upper;
            Advance();
            left = Binary(op, left, Simple());
        }
        return left;
    }

    TfrxNodePtr Simple()
    {
        TfrxNodePtr left;
        // The sign covers the whole first term: "-2 * 3 + 4" is -(2 * 3) + 4, which is -2. It is
        // accepted only at the start of a simple expression.
        if (IsSym("-") || IsSym("+")) {
            const QString op = m_tok.text;
            Advance();
            auto n = MakeNode(TfrxNode::Unary);
            n->name = op;
            n->kids.push_back(Term());
            left = n;
        } else {
            left = Term();
        }
        while (IsSym("+") || IsSym("-") || IsWord("OR") || IsWord("XOR")) {
            const QString op = m_tok.kind == TToken::Symbol ? m_tok.text : m_tok.upper;
            // The loop puts the tree built so far on the left, so 10 - 3 - 2 becomes (10 - 3) - 2
            // = 5.
            Advance();
            left = Binary(op, left, Term());
        }
        return left;
    }

    TfrxNodePtr Term()
    {
        auto left = Factor();
        while (IsSym("*") || IsSym("/") || IsWord("DIV") || IsWord("MOD") || IsWord("AND") || IsWord("SHL")
               || IsWord("SHR")) {
            const QString op = m_tok.kind == TToken::Symbol ? m_tok.text : m_tok.upper;
            Advance();
            left = Binary(op, left, Factor());
        }
        return left;
    }

    // Reads one operand: a literal, a data reference, a name with its parts, an expression in
    // brackets or a list in square brackets.
    TfrxNodePtr Factor()
    {
        const NestingGuard guard = Nest();
        switch (m_tok.kind) {
        case TToken::Number: {
            auto n = MakeNode(TfrxNode::Literal);
            n->value = m_tok.number;
            Advance();
            return n;
        }
        case TToken::String: {
            auto n = MakeNode(TfrxNode::Literal);
            n->value = TfrxValue::FromText(m_tok.text);
            Advance();
            return n;
        }
        case TToken::DataRef: {
            auto n = MakeNode(TfrxNode::DataRef);
            n->name = m_tok.dataset;
            n->field = m_tok.field;
            n->hasField = m_tok.hasField;
            Advance();
            return n;
        }
        case TToken::Ident: {
            if (IsWord("NOT")) {
                Advance();
                auto n = MakeNode(TfrxNode::Unary);
                n->name = QStringLiteral("NOT");
                // Takes just the next factor, so "not a and b" means (not a) and b.
                n->kids.push_back(Factor());
                return n;
            }
            if (IsWord("TRUE") || IsWord("FALSE")) {
                auto n = MakeNode(TfrxNode::Literal);
                n->value = TfrxValue::FromBool(IsWord("TRUE"));
                Advance();
                return n;
            }
            if (IsWord("NIL") || IsWord("NULL")) {
                Advance();
                // A literal whose value was never set stands for nil and null alike.
                return MakeNode(TfrxNode::Literal);
            }
            if (IsKeyword())
                Fail(QStringLiteral("неожиданное слово %1").arg(m_tok.text));
            return Designator();
        }
        case TToken::Symbol:
            if (IsSym("(")) {
                Advance();
                auto e = Expression();
                Expect(")");
                return e;
            }
            if (IsSym("[")) { // open array argument: Format('%d', [x])
                Advance();
                auto n = MakeNode(TfrxNode::Block);
                // The name marks the block as a bracketed list. EvalDesignator looks for it to
                // spread the items over the call's arguments, whereas a block of statements has no
                // name.
                n->name = QStringLiteral("[]");
                while (!IsSym("]")) {
                    auto item = Expression();
                    if (IsSym("..")) { // a range of a set: ['a'..'z']
                        Advance();
                        item = Binary(QStringLiteral(".."), item, Expression());
                    }
                    n->kids.push_back(item);
                    if (IsSym(","))
                        Advance();
                    else if (!IsSym("]"))
                        Fail(QStringLiteral("ожидается ']'"));
                }
                Advance();
                return n;
            }
            Fail(QStringLiteral("неожиданный символ '%1'").arg(m_tok.text));
        case TToken::End:
            Fail(QStringLiteral("неожиданный конец выражения"));
        }
        Fail(QStringLiteral("ошибка разбора"));
    }

    TLexer m_lex;
    TToken m_tok;
    int m_nesting = 0;

    // Counts one level of statement or expression nesting while it lives, so that a template's
    // script cannot overflow the stack.
    struct NestingGuard {
        // A reference to the parser's own counter, lowered when the guard goes out of scope, also
        // when a fault unwinds the stack.
        int& n;
        ~NestingGuard() { --n; }
    };
    NestingGuard Nest()
    {
        // Expression, Factor and StatementBody each take one level. A pair of round brackets costs
        // two, so an expression that starts at level 1 can hold a value inside 99 pairs (2 * 99 +
        // 2 = 200), while the hundredth goes over the limit.
        if (++m_nesting > 200) {
            // No guard exists yet at this point, so the count has to be taken back by hand before
            // the throw. Otherwise parsing after the recovery would go on with too high a count.
            --m_nesting;
            Fail(QStringLiteral("слишком глубокая вложенность"));
        }
        // Built directly in the caller's variable. A copy would run the destructor a second time
        // and lower the count twice.
        return NestingGuard{m_nesting};
    }
    // Assignments for constants and initial values in the order of the text. Program puts them in
    // front of the main block.
    std::vector<TfrxNodePtr> m_constInits;
    QStringList m_errors;
    QString m_routine; // the routine being read
};

} // namespace

// Faults inside the sections do not reach the caller as exceptions. They are listed in the
// program's errors, and the sections that could be read are still usable.
TfrxProgram ParseScript(const QString& text)
{
    TParser parser(text);
    return parser.Program();
}

TfrxNodePtr ParseExpression(const QString& text)
{
    TParser parser(text);
    return parser.WholeExpression();
}

// Interpreter ---------------------------------------------------------------------------

namespace {

// Counts nested routine calls while it lives. When the constructor throws, the destructor does not
// run, so the count is taken back before the throw.
struct TStepGuard {
    int& depth;
    explicit TStepGuard(int& d) : depth(d)
    {
        if (++depth > TfrxInterpreter::kMaxDepth) {
            --depth;
            throw EfrxScriptLimit(QStringLiteral("Слишком глубокая рекурсия"));
        }
    }
    ~TStepGuard() { --depth; }
};

// Carries the time of day as the fraction of the day. DATE takes the floor of it, TIME the rest
// and NOW the whole.
double Today()
{
    return DateTimeToDays(QDateTime::currentDateTime());
}

} // namespace

// Gives a declared variable its starting value, so an Integer begins as 0 and a String as an empty
// text. The name must already be in upper case. Type names that are not listed, classes and arrays
// among them, give the same empty value as nil.
TfrxValue ZeroOfType(const QString& upperType)
{
    static const QSet<QString> kInts = {"INTEGER", "INT64", "LONGINT", "CARDINAL", "LONGWORD", "DWORD", "BYTE",
                                        "WORD", "SMALLINT", "SHORTINT", "UINT64", "NATIVEINT", "NATIVEUINT"};
    static const QSet<QString> kFloats = {"DOUBLE", "EXTENDED", "REAL", "SINGLE", "CURRENCY", "COMP"};
    static const QSet<QString> kDates = {"TDATETIME", "TDATE", "TTIME"};
    static const QSet<QString> kTexts = {"STRING", "ANSISTRING", "WIDESTRING", "UNICODESTRING", "SHORTSTRING",
                                         "CHAR", "WIDECHAR", "ANSICHAR", "PCHAR"};
    if (kInts.contains(upperType))
        return TfrxValue::FromInt(0);
    if (kFloats.contains(upperType))
        return TfrxValue::FromFloat(0);
    if (kDates.contains(upperType))
        return TfrxValue::FromDate(0);
    if (upperType == QLatin1String("BOOLEAN"))
        return TfrxValue::FromBool(false);
    if (kTexts.contains(upperType))
        return TfrxValue::FromText(QString());
    return {};
}

TfrxInterpreter::TfrxInterpreter(const TfrxProgram& program, TfrxScriptHost& host)
    : m_program(program), m_host(host)
{
    // A constant has no recorded type, so it starts out empty and gets its value when RunMain
    // carries out the initial assignments.
    for (const QString& g : program.globals)
        m_globals.insert(g, ZeroOfType(program.types.value(g)));
    for (const QString& a : program.arrays)
        m_globalArrays.insert(a, TArray());
}

// The frame's arrays have to be searched before its plain variables, because a local array's name
// is in both. A name found only among the variables hides a global array of the same name, hence
// the null pointer.
TfrxInterpreter::TArray* TfrxInterpreter::FindArray(const QString& upperName)
{
    if (!m_frames.empty()) {
        auto it = m_frames.back().arrays.find(upperName);
        if (it != m_frames.back().arrays.end())
            return &*it;
        if (m_frames.back().vars.contains(upperName))
            return nullptr;
    }
    auto it = m_globalArrays.find(upperName);
    return it != m_globalArrays.end() ? &*it : nullptr;
}

// Goes by the name alone. The cast hands on the object that was given and makes no check that it
// is of the class named.
bool TfrxInterpreter::IsClassCast(const QString& upper)
{
    return upper.startsWith(QLatin1String("TFRX")) || upper == QLatin1String("TOBJECT") || upper == QLatin1String("TCOMPONENT");
}

// Serves both the IN operator and case labels. Ranges include both ends: for 5 in [1..3, 5] the
// range fails, since 5 <= 3 is false, and the single item matches. An operand that is not a
// bracketed list is compared for equality.
bool TfrxInterpreter::InSet(const TfrxValue& v, const TfrxNode& set)
{
    if (set.kind != TfrxNode::Block)
        return CompareValues(v, Evaluate(set)) == 0;
    for (const auto& item : set.kids) {
        if (item->kind == TfrxNode::Binary && item->name == QLatin1String("..")) {
            if (CompareValues(v, Evaluate(*item->kids[0])) >= 0 && CompareValues(v, Evaluate(*item->kids[1])) <= 0)
                return true;
        } else if (CompareValues(v, Evaluate(*item)) == 0) {
            return true;
        }
    }
    return false;
}

// Handles the procedures that change one of their own arguments, which need the argument's node
// and not just its value. False means that the call is something else and nothing has been
// evaluated yet. A routine of the script with the same name takes precedence.
bool TfrxInterpreter::CallChanging(const QString& upper, const TfrxNode& node, TfrxValue& out)
{
    const bool inc = upper == QLatin1String("INC"), dec = upper == QLatin1String("DEC");
    const bool del = upper == QLatin1String("DELETE"), ins = upper == QLatin1String("INSERT");
    if ((!inc && !dec && !del && !ins) || node.parts.size() != 1 || node.parts[0].kind != TfrxDesignatorPart::Call
        || m_program.routines.contains(upper))
        return false;
    const auto& argNodes = node.parts[0].args;
    QList<TfrxValue> args;
    for (const auto& a : argNodes)
        args << Evaluate(*a);
    // Insert(source, text, position) changes its second argument, the others their first. That
    // argument has to be something AssignTo can write to, so a literal is refused before any work
    // is done.
    const int target = ins ? 1 : 0;
    if (args.size() < (inc || dec ? 1 : 3) || argNodes[size_t(target)]->kind != TfrxNode::Designator)
        throw EfrxScriptError(QStringLiteral("Неверные аргументы у %1").arg(node.name));
    TfrxValue result;
    if (inc || dec) {
        const TfrxValue by = args.size() > 1 ? args[1] : TfrxValue::FromInt(1);
        const TfrxValue& v = args[0];
        // The result is a Float as soon as either side is one; otherwise it is an Int. Inc(x)
        // without a step adds 1.
        if (v.kind() == TfrxValue::Float || by.kind() == TfrxValue::Float)
            result = TfrxValue::FromFloat(v.ToFloat() + (inc ? 1 : -1) * by.ToFloat());
        else
            result = TfrxValue::FromInt(v.ToInt() + (inc ? 1 : -1) * by.ToInt());
    } else if (del) {
        QString text = args[0].ToText();
        const qint64 from = args[1].ToInt(), count = args[2].ToInt();
        // Positions count from 1: Delete on 'abcdef' with 2 and 3 removes three characters from
        // offset 1 and leaves 'aef'. A start outside the text or a count below 1 leaves the text
        // as it is, and the count is cut down before it is narrowed to int.
        if (from >= 1 && from <= text.size() && count > 0)
            text.remove(int(from - 1), int(std::min<qint64>(count, text.size())));
        result = TfrxValue::FromText(text);
    } else {
        QString text = args[1].ToText();
        // The position is moved into the range from 1 to one past the end. Inserting 'X' into
        // 'abc' at 2 gives 'aXbc', and at 99 it gives 'abcX'.
        const qint64 at = std::clamp<qint64>(args[2].ToInt(), 1, text.size() + 1);
        text.insert(int(at - 1), args[0].ToText());
        result = TfrxValue::FromText(text);
    }
    AssignTo(*argNodes[size_t(target)], result);
    out = TfrxValue();
    return true;
}

// The brake on endless scripts. With a total budget set, the count runs on over all calls; without
// one, RunMain and an outermost CallRoutine start it again from 0, so each run gets kMaxSteps.
void TfrxInterpreter::Step()
{
    if (++m_steps > (m_totalBudget > 0 ? m_totalBudget : kMaxSteps))
        throw EfrxScriptLimit(QStringLiteral("Превышено число шагов скрипта"));
}

void TfrxInterpreter::RunMain()
{
    if (!m_program.main)
        return;
    if (m_totalBudget == 0)
        m_steps = 0;
    m_exit = false;
    Exec(*m_program.main);
    m_exit = false;
}

// Runs the statements of the main block one by one and reports a fault through the callback, after
// which the next statement still runs. A limit is not reported this way but goes on to the caller,
// because the remaining statements would meet the used-up count as well.
void TfrxInterpreter::RunMain(const std::function<void(int line, const std::exception& error)>& fault)
{
    if (!m_program.main)
        return;
    if (m_program.main->kind != TfrxNode::Block) {
        RunMain();
        return;
    }
    if (m_totalBudget == 0)
        m_steps = 0;
    m_exit = false;
    for (const auto& statement : m_program.main->kids) {
        try {
            Exec(*statement);
        } catch (const EfrxScriptLimit&) {
            m_exit = false;
            throw;
        } catch (const EfrxScriptError& e) {
            // The line set by the innermost statement is the most exact. The line of the top-level
            // statement is the fallback, and also serves for exceptions that carry none.
            fault(e.line > 0 ? e.line : statement->line, e);
        } catch (const std::exception& e) {
            fault(statement->line, e);
        }
        // An Exit in the main block ends the whole run, not just the statement it stands in.
        if (m_exit)
            break;
    }
    m_exit = false;
}

bool TfrxInterpreter::HasRoutine(const QString& name) const
{
    return m_program.routines.contains(name.toUpper());
}

bool TfrxInterpreter::CallRoutine(const QString& name, const QList<TfrxValue>& args, TfrxValue* result)
{
    const auto it = m_program.routines.constFind(name.toUpper());
    if (it == m_program.routines.constEnd())
        return false;
    // The count starts again only for a call from outside. When the host calls back while a
    // routine is running, the depth is above 0 and the steps go on counting towards the same
    // limit.
    if (m_depth == 0 && m_totalBudget == 0)
        m_steps = 0;
    // CallUser writes changed var parameters into its list. This copy takes them, so the caller's
    // arguments stay as they were and only the result is handed back.
    QList<TfrxValue> a = args;
    TfrxValue r = CallUser(*it, a);
    if (result)
        *result = r;
    return true;
}

// Gives a copy of a global variable or constant. Locals of a running routine are not searched.
bool TfrxInterpreter::GetVariable(const QString& name, TfrxValue& out) const
{
    const auto it = m_globals.constFind(name.toUpper());
    if (it == m_globals.constEnd())
        return false;
    out = *it;
    return true;
}

// Looks in the innermost frame and then in the globals. The frames of callers are skipped, so a
// routine cannot see the locals of the routine that called it.
TfrxValue* TfrxInterpreter::FindVar(const QString& upperName)
{
    if (!m_frames.empty()) {
        auto it = m_frames.back().vars.find(upperName);
        if (it != m_frames.back().vars.end())
            return &*it;
    }
    auto it = m_globals.find(upperName);
    return it != m_globals.end() ? &*it : nullptr;
}

// Runs a routine in a frame of its own and leaves the new values of var parameters in args.
// Copying those back to the caller's variables is left to EvalDesignator, which has the argument
// nodes.
TfrxValue TfrxInterpreter::CallUser(const TfrxRoutine& routine, QList<TfrxValue>& args)
{
    TStepGuard guard(m_depth);
    Frame frame;
    // Missing arguments become empty values, and surplus ones are ignored.
    for (int i = 0; i < routine.params.size(); ++i)
        frame.vars.insert(routine.params[i], i < args.size() ? args[i] : TfrxValue());
    for (const QString& l : routine.locals)
        frame.vars.insert(l, ZeroOfType(routine.types.value(l)));
    for (const QString& a : routine.arrays)
        frame.arrays.insert(a, TArray());
    if (routine.isFunction)
        frame.vars.insert(QStringLiteral("RESULT"), ZeroOfType(routine.types.value(QStringLiteral("RESULT"))));
    m_frames.push_back(std::move(frame));
    struct Pop {
        TfrxInterpreter* self;
        // Removes the frame on every way out, exceptions included. On the normal path it runs
        // after the return value has been copied from the frame.
        ~Pop() { self->m_frames.pop_back(); }
    } pop{this};
    Exec(*routine.body);
    // Exit leaves just this routine. If the flag stayed set, the caller's next statement would be
    // skipped too.
    m_exit = false;
    Frame& done = m_frames.back();
    for (int i = 0; i < routine.params.size() && i < args.size(); ++i)
        if (routine.varParams[size_t(i)])
            args[i] = done.vars.value(routine.params[i]);
    return routine.isFunction ? done.vars.value(QStringLiteral("RESULT")) : TfrxValue();
}

// Wraps each statement to give a fault its line. Nested statements pass through here from the
// inside out, and only the first fills in the line, because the outer ones find it set. Limits go
// through without a line.
void TfrxInterpreter::Exec(const TfrxNode& node)
{
    try {
        ExecStatement(node);
    } catch (EfrxScriptLimit&) {
        throw;
    } catch (EfrxScriptError& e) {
        // the innermost statement names its line
        if (e.line == 0)
            e.line = node.line;
        throw;
    }
}

void TfrxInterpreter::ExecStatement(const TfrxNode& node)
{
    // Exit works through this flag: once it is set, statements return at once until CallUser or
    // RunMain clears it.
    if (m_exit)
        return;
    Step();
    switch (node.kind) {
    case TfrxNode::Block:
        for (const auto& k : node.kids) {
            Exec(*k);
            if (m_exit)
                return;
        }
        return;
    case TfrxNode::Assign:
        AssignTo(*node.kids[0], Evaluate(*node.kids[1]));
        return;
    case TfrxNode::If:
        if (Evaluate(*node.kids[0]).ToBool())
            Exec(*node.kids[1]);
        else if (node.kids.size() > 2)
            Exec(*node.kids[2]);
        return;
    case TfrxNode::While:
        while (!m_exit && Evaluate(*node.kids[0]).ToBool()) {
            // Each pass costs a step, so a loop with an empty body reaches the limit instead of
            // hanging.
            Step();
            Exec(*node.kids[1]);
        }
        return;
    case TfrxNode::For: {
        // Both bounds are evaluated once, before the first pass. The loop counts with its own i,
        // so a body that assigns to the loop variable does not change the number of passes.
        const qint64 from = Evaluate(*node.kids[0]).ToInt();
        const qint64 to = Evaluate(*node.kids[1]).ToInt();
        // A made-up node for the loop variable lets AssignTo find it as usual, as a local first
        // and then as a global.
        auto target = std::make_shared<TfrxNode>();
        target->kind = TfrxNode::Designator;
        target->name = node.name;
        for (qint64 i = from; node.downTo ? i >= to : i <= to; node.downTo ? --i : ++i) {
            Step();
            AssignTo(*target, TfrxValue::FromInt(i));
            Exec(*node.kids[2]);
            if (m_exit)
                return;
        }
        return;
    }
    case TfrxNode::CallStmt:
        EvalDesignator(*node.kids[0]);
        return;
    case TfrxNode::Repeat:
        do {
            Step();
            Exec(*node.kids[0]);
            if (m_exit)
                return;
        } while (!Evaluate(*node.kids[1]).ToBool());
        return;
    case TfrxNode::Case: {
        const TfrxValue selector = Evaluate(*node.kids[0]);
        // Two branches without else make 5 kids: the selector and two pairs, so (5 - 1) / 2 = 2.
        // An else makes 6, which still gives 2 pairs, and the even number shows that the last kid
        // is the else block.
        const size_t pairs = (node.kids.size() - 1) / 2;
        for (size_t k = 0; k < pairs; ++k)
            if (InSet(selector, *node.kids[1 + 2 * k])) {
                Exec(*node.kids[2 + 2 * k]);
                return;
            }
        if (node.kids.size() % 2 == 0)
            Exec(*node.kids.back());
        return;
    }
    case TfrxNode::With: {
        const qsizetype depth = m_with.size();
        struct Restore {
            QStringList& with;
            qsizetype depth;
            // Drops the objects added here on every way out, so that an Exit or a fault does not
            // leave them in scope for later statements.
            ~Restore() { with.resize(depth); }
        } restore{m_with, depth};
        for (size_t i = 0; i + 1 < node.kids.size(); ++i) {
            const TfrxValue object = Evaluate(*node.kids[i]);
            if (object.kind() != TfrxValue::Object)
                throw EfrxScriptError(QStringLiteral("with ожидает объект"));
            // Added straight away, so in "with A, B do" the name B may already be a member of A.
            m_with << object.ObjectName();
        }
        Exec(*node.kids.back());
        return;
    }
    case TfrxNode::Try:
        if (node.downTo) { // finally: runs whether the body fails or not
            try {
                Exec(*node.kids[0]);
            } catch (const EfrxScriptLimit&) {
                // A limit skips the finally part, since running more of the script is just what
                // the limit forbids.
                throw;
            } catch (const std::exception&) {
                // The exit flag is lowered while the finally part runs, because ExecStatement
                // would otherwise skip all of it, and is put back afterwards. The fault then goes
                // on to the statements around.
                const bool exiting = std::exchange(m_exit, false);
                Exec(*node.kids[1]);
                m_exit = exiting;
                throw;
            }
            const bool exiting = std::exchange(m_exit, false);
            Exec(*node.kids[1]);
            // The flag stays set if either the body or the finally part used Exit.
            m_exit = m_exit || exiting;
        } else {
            try {
                Exec(*node.kids[0]);
            } catch (const EfrxScriptLimit&) {
                throw;
            } catch (const std::exception&) {
                Exec(*node.kids[1]);
            }
        }
        return;
    case TfrxNode::Exit:
        m_exit = true;
        return;
    default:
        return;
    }
}

// Stores a value in the first place that fits: a plain variable, an element of an array or a
// character of a text, a member of an object, and finally a member of an object from the
// surrounding "with" blocks. If nothing takes it, the name is reported as unknown.
void TfrxInterpreter::AssignTo(const TfrxNode& target, const TfrxValue& value)
{
    if (target.kind != TfrxNode::Designator)
        throw EfrxScriptError(QStringLiteral("Присваивание не переменной"));
    const QString upper = target.name.toUpper();
    if (target.parts.empty()) {
        if (TfrxValue* v = FindVar(upper)) {
            *v = value;
            return;
        }
    }
    auto parts = target.parts.cbegin();
    // a[i] := x of an array, s[i] := 'c' of a text
    if (target.parts.size() == 1 && parts->kind == TfrxDesignatorPart::Index && !parts->args.empty()) {
        // Arrays come before texts because an array's name is also listed as a variable. The
        // indexes are joined into one text key, so a[1, 2] is kept under "1,2", and elements come
        // into being when they are first assigned.
        if (TArray* array = FindArray(upper)) {
            QStringList key;
            for (const auto& a : parts->args)
                key << Evaluate(*a).ToText();
            array->insert(key.join(QLatin1Char(',')), value);
            return;
        }
        if (TfrxValue* v = FindVar(upper); v && v->kind() != TfrxValue::Object) {
            QString text = v->ToText();
            const qint64 i = Evaluate(*parts->args[0]).ToInt();
            if (i < 1 || i > text.size())
                throw EfrxScriptError(QStringLiteral("Индекс вне строки: %1[%2]").arg(target.name).arg(i));
            const QString c = value.ToText();
            // Exactly one character is replaced and the length stays the same: an empty value
            // writes a blank, and of a longer one only the first character is used.
            text.replace(int(i - 1), 1, c.isEmpty() ? QString(QLatin1Char(' ')) : c.left(1));
            *v = TfrxValue::FromText(text);
            return;
        }
    }
    QString object = target.name;
    QStringList path;
    // A variable that holds an object, such as Sender, is replaced by that object's name, since
    // the host finds objects by name.
    if (TfrxValue* v = FindVar(upper); v && v->kind() == TfrxValue::Object)
        object = v->ObjectName();
    if (parts != target.parts.cend() && parts->kind == TfrxDesignatorPart::Call && parts->args.size() == 1 && IsClassCast(upper)) {
        // TfrxMemoView(Sender).Text := …: the members of the object cast
        const TfrxValue cast = Evaluate(*parts->args[0]);
        if (cast.kind() != TfrxValue::Object)
            throw EfrxScriptError(QStringLiteral("Приведение не объекта: %1").arg(target.name));
        object = cast.ObjectName();
        ++parts;
    }
    // Only member names may remain at this point. An index or a call in the middle of a target is
    // refused, because the host's SetMember takes just a path and a value.
    for (; parts != target.parts.cend(); ++parts) {
        if (parts->kind != TfrxDesignatorPart::Member)
            throw EfrxScriptError(QStringLiteral("Нельзя присвоить значение: %1").arg(target.name));
        path << parts->name;
    }
    // The written object is tried before the "with" blocks, which are searched from the innermost
    // outwards with the first name as part of the path. For a bare name the path is empty, so only
    // the "with" objects are asked.
    if (!path.isEmpty() && m_host.SetMember(object, path, value))
        return;
    // a member of the objects of the "with" statements around
    for (qsizetype i = m_with.size(); i-- > 0;)
        if (m_host.SetMember(m_with[i], QStringList{target.name} + path, value))
            return;
    throw EfrxScriptError(QStringLiteral("Неизвестное имя: %1").arg(target.name));
}

// Works out an expression node. Node kinds that are statements give an empty value.
TfrxValue TfrxInterpreter::Evaluate(const TfrxNode& node)
{
    switch (node.kind) {
    case TfrxNode::Literal:
        return node.value;
    case TfrxNode::DataRef: {
        TfrxValue v;
        if (!m_host.DataValue(node.name, node.field, node.hasField, v))
            throw EfrxScriptError(node.hasField ? QStringLiteral("Неизвестное поле: %1.\"%2\"").arg(node.name, node.field)
                                                : QStringLiteral("Неизвестная переменная: %1").arg(node.name));
        return v;
    }
    case TfrxNode::Designator:
        return EvalDesignator(node);
    case TfrxNode::Unary: {
        const TfrxValue v = Evaluate(*node.kids[0]);
        if (node.name == QLatin1String("NOT"))
            return v.kind() == TfrxValue::Int ? TfrxValue::FromInt(~v.ToInt()) : TfrxValue::FromBool(!v.ToBool());
        if (node.name == QLatin1String("-")) {
            if (v.kind() == TfrxValue::Int)
                return TfrxValue::FromInt(-v.ToInt());
            return TfrxValue::FromFloat(-v.ToFloat());
        }
        return v;
    }
    case TfrxNode::Binary: {
        const TfrxValue a = Evaluate(*node.kids[0]);
        // Handled before the right side is evaluated, because InSet needs the list itself with its
        // ranges and not one combined value.
        if (node.name == QLatin1String("IN"))
            return TfrxValue::FromBool(InSet(a, *node.kids[1]));
        // short-cut Boolean evaluation, as the language does
        if (node.name == QLatin1String("AND") && a.kind() == TfrxValue::Bool && !a.ToBool())
            return a;
        if (node.name == QLatin1String("OR") && a.kind() == TfrxValue::Bool && a.ToBool())
            return a;
        // When the left side is an integer, AND and OR work on bits and need both values, which is
        // why the short cuts above apply to Booleans alone.
        return BinaryOp(node.name, a, Evaluate(*node.kids[1]));
    }
    case TfrxNode::Block: { // a set outside a call: [ftLeft, ftBottom] holds the bits of its members
        if (node.kids.empty())
            return TfrxValue::FromInt(0);
        TfrxValue first = Evaluate(*node.kids[0]);
        if (node.kids.size() == 1 || first.kind() != TfrxValue::Int)
            return first;
        // Joins integer members with a bitwise or: members with the values 1 and 4 give 5. As soon
        // as a member is no integer, the value of the first is returned alone.
        qint64 bits = first.ToInt();
        for (size_t i = 1; i < node.kids.size(); ++i) {
            const TfrxValue v = Evaluate(*node.kids[i]);
            if (v.kind() != TfrxValue::Int)
                return first;
            bits |= v.ToInt();
        }
        return TfrxValue::FromInt(bits);
    }
    default:
        return {};
    }
}

// Carries out an operator on two finished values, and the kinds of the operands choose the kind of
// the result. Two operands that are Int or Bool are worked on as integers, except that the slash
// always gives a Float: 7 / 2 is 3.5.
TfrxValue TfrxInterpreter::BinaryOp(const QString& op, const TfrxValue& a, const TfrxValue& b)
{
    const bool ints = (a.kind() == TfrxValue::Int || a.kind() == TfrxValue::Bool)
                      && (b.kind() == TfrxValue::Int || b.kind() == TfrxValue::Bool);
    if (op == QLatin1String("+")) {
        if (a.IsText() || b.IsText()) {
            // a number added to a text that is no number joins as text, as variants do
            double x = 0, y = 0;
            const bool an = !a.IsText() || TryTextToFloat(a.ToText(), x);
            const bool bn = !b.IsText() || TryTextToFloat(b.ToText(), y);
            // Two texts are always joined, even if both look like numbers: '5' + '3' is '53'. A
            // text and a number are added when the text reads as a number, so '5' + 3 is 8 as a
            // Float, while 'a' + 3 gives 'a3'.
            if (a.IsText() && b.IsText())
                return TfrxValue::FromText(a.ToText() + b.ToText());
            if (an && bn)
                return TfrxValue::FromFloat(a.ToFloat() + b.ToFloat());
            return TfrxValue::FromText(a.ToText() + b.ToText());
        }
        if (a.kind() == TfrxValue::Date || b.kind() == TfrxValue::Date)
            return TfrxValue::FromDate(a.ToFloat() + b.ToFloat());
        if (ints)
            return TfrxValue::FromInt(a.ToInt() + b.ToInt());
        // An empty value leaves the other side unchanged, kind included, so a sum can start from a
        // variable that was never set.
        if (a.IsNull())
            return b;
        if (b.IsNull())
            return a;
        return TfrxValue::FromFloat(a.ToFloat() + b.ToFloat());
    }
    if (op == QLatin1String("-")) {
        // A date less a number is a date again, while the difference of two dates is a plain
        // number of days.
        if (a.kind() == TfrxValue::Date && b.kind() != TfrxValue::Date)
            return TfrxValue::FromDate(a.ToFloat() - b.ToFloat());
        if (ints)
            return TfrxValue::FromInt(a.ToInt() - b.ToInt());
        return TfrxValue::FromFloat(a.ToFloat() - b.ToFloat());
    }
    if (op == QLatin1String("*")) {
        if (ints)
            return TfrxValue::FromInt(a.ToInt() * b.ToInt());
        return TfrxValue::FromFloat(a.ToFloat() * b.ToFloat());
    }
    if (op == QLatin1String("/")) {
        if (b.ToFloat() == 0)
            throw EfrxScriptError(QStringLiteral("Деление на ноль"));
        return TfrxValue::FromFloat(a.ToFloat() / b.ToFloat());
    }
    if (op == QLatin1String("DIV") || op == QLatin1String("MOD")) {
        const qint64 d = b.ToInt();
        if (d == 0)
            throw EfrxScriptError(QStringLiteral("Деление на ноль"));
        const qint64 n = a.ToInt();
        // The quotient of this one pair does not fit 64 bits, and C++ leaves both the division and
        // the remainder undefined, so the pair is answered with 0.
        if (n == std::numeric_limits<qint64>::min() && d == -1)
            return TfrxValue::FromInt(0);
        // Rounds towards zero, and the remainder takes the sign of the dividend: -7 div 2 is -3
        // and -7 mod 2 is -1.
        return TfrxValue::FromInt(op == QLatin1String("DIV") ? n / d : n % d);
    }
    if (op == QLatin1String("AND") || op == QLatin1String("OR") || op == QLatin1String("XOR")) {
        // Bits are combined only when the left side is Int and the right side is Int or Bool. With
        // a Bool on the left the result is Boolean.
        if (ints && a.kind() == TfrxValue::Int) {
            const qint64 x = a.ToInt(), y = b.ToInt();
            return TfrxValue::FromInt(op == QLatin1String("AND") ? (x & y) : op == QLatin1String("OR") ? (x | y) : (x ^ y));
        }
        const bool x = a.ToBool(), y = b.ToBool();
        return TfrxValue::FromBool(op == QLatin1String("AND") ? (x && y) : op == QLatin1String("OR") ? (x || y) : (x != y));
    }
    if (op == QLatin1String("SHL") || op == QLatin1String("SHR")) {
        // Shifting a 64-bit value by 64 or more is undefined in C++, hence the clamp. The unsigned
        // type makes SHR fill with zeros, so -1 shr 63 is 1.
        const qint64 s = std::clamp<qint64>(b.ToInt(), 0, 63);
        const quint64 x = static_cast<quint64>(a.ToInt());
        return TfrxValue::FromInt(static_cast<qint64>(op == QLatin1String("SHL") ? (x << s) : (x >> s)));
    }
    // What is left are the comparisons, which all follow from the sign of one result. An operator
    // none of them matches ends in the error below, for example a range used as a plain value.
    const int c = CompareValues(a, b);
    if (op == QLatin1String("="))
        return TfrxValue::FromBool(c == 0);
    if (op == QLatin1String("<>"))
        return TfrxValue::FromBool(c != 0);
    if (op == QLatin1String("<"))
        return TfrxValue::FromBool(c < 0);
    if (op == QLatin1String(">"))
        return TfrxValue::FromBool(c > 0);
    if (op == QLatin1String("<="))
        return TfrxValue::FromBool(c <= 0);
    if (op == QLatin1String(">="))
        return TfrxValue::FromBool(c >= 0);
    throw EfrxScriptError(QStringLiteral("Неизвестная операция %1").arg(op));
}

// Settles what a name means, and the order is the rule: array element or character, changing
// procedure, class cast, variable, IIF, script routine, host function, builtin, host value, "with"
// member. A script's routine therefore hides a host function of the same name, and a variable
// hides both unless the name is written with round brackets.
TfrxValue TfrxInterpreter::EvalDesignator(const TfrxNode& node)
{
    Step();
    const QString upper = node.name.toUpper();
    const auto& parts = node.parts;
    const bool firstIsCall = !parts.empty() && parts[0].kind == TfrxDesignatorPart::Call;

    // a[i] of an array, s[i] of a text
    if (!parts.empty() && parts[0].kind == TfrxDesignatorPart::Index && !parts[0].args.empty() && parts.size() == 1) {
        if (TArray* array = FindArray(upper)) {
            QStringList key;
            for (const auto& a : parts[0].args)
                key << Evaluate(*a).ToText();
            // An element that was never assigned gives an empty value, not a fault.
            return array->value(key.join(QLatin1Char(',')));
        }
        if (TfrxValue* v = FindVar(upper); v && v->kind() != TfrxValue::Object) {
            const QString text = v->ToText();
            const qint64 i = Evaluate(*parts[0].args[0]).ToInt();
            if (i < 1 || i > text.size())
                throw EfrxScriptError(QStringLiteral("Индекс вне строки: %1[%2]").arg(node.name).arg(i));
            return TfrxValue::FromText(QString(text[int(i - 1)]));
        }
    }
    if (TfrxValue changed; CallChanging(upper, node, changed))
        return changed;
    if (firstIsCall && parts[0].args.size() == 1 && IsClassCast(upper) && !m_program.routines.contains(upper)) {
        // TfrxMemoView(Sender) or TfrxMemoView(Sender).Text: the object itself, then its members
        const TfrxValue cast = Evaluate(*parts[0].args[0]);
        if (parts.size() == 1)
            return cast;
        if (cast.kind() != TfrxValue::Object)
            throw EfrxScriptError(QStringLiteral("Приведение не объекта: %1").arg(node.name));
        QStringList path;
        QList<TfrxValue> args;
        bool hasArgs = false;
        for (size_t i = 1; i < parts.size(); ++i) {
            if (parts[i].kind == TfrxDesignatorPart::Member) {
                path << parts[i].name;
            } else {
                hasArgs = true;
                for (const auto& a : parts[i].args)
                    args << Evaluate(*a);
            }
        }
        TfrxValue out;
        // The host gets a null pointer when no brackets were written and a list, perhaps empty,
        // when they were, so it can tell a property from a call.
        if (m_host.GetMember(cast.ObjectName(), path, hasArgs ? &args : nullptr, out))
            return out;
        throw EfrxScriptError(QStringLiteral("Неизвестное свойство: %1.%2").arg(cast.ObjectName(), path.join('.')));
    }

    // variable (possibly an object reference such as Sender)
    if (!firstIsCall) {
        // A variable that holds no object but is followed by parts is not answered here. It falls
        // through to the member lookup at the end, where the host may know an object of that name.
        if (TfrxValue* v = FindVar(upper)) {
            if (parts.empty())
                return *v;
            if (v->kind() == TfrxValue::Object) {
                QStringList path;
                QList<TfrxValue> args;
                bool hasArgs = false;
                for (const auto& p : parts) {
                    if (p.kind == TfrxDesignatorPart::Member) {
                        path << p.name;
                    } else {
                        hasArgs = true;
                        for (const auto& a : p.args)
                            args << Evaluate(*a);
                    }
                }
                TfrxValue out;
                if (m_host.GetMember(v->ObjectName(), path, hasArgs ? &args : nullptr, out))
                    return out;
                throw EfrxScriptError(QStringLiteral("Неизвестное свойство: %1.%2").arg(node.name, path.join('.')));
            }
        }
    }

    // function or procedure call (with or without parentheses)
    if (parts.empty() || firstIsCall) {
        QList<TfrxValue> args;
        // Runs parallel to args, one node for each value, so that changed arguments can be written
        // back to where they came from.
        std::vector<const TfrxNode*> argNodes;
        if (firstIsCall) {
            for (const auto& a : parts[0].args) {
                if (a->kind == TfrxNode::Block && a->name == QLatin1String("[]")) {
                    for (const auto& item : a->kids) {
                        args << Evaluate(*item);
                        // Items of a bracketed list become arguments of their own: Format('%d-%d',
                        // [a, b]) arrives as three. They have no node, so nothing is ever written
                        // back to them.
                        argNodes.push_back(nullptr);
                    }
                } else if (upper == QLatin1String("IIF") && args.size() >= 1) {
                    argNodes.push_back(a.get());
                    // Keeps the place of the second and third argument so that the count comes out
                    // right. Only the chosen branch is evaluated, so iif(x = 0, 0, 1 / x) does not
                    // divide by zero.
                    args << TfrxValue(); // evaluated lazily below
                } else {
                    args << Evaluate(*a);
                    argNodes.push_back(a.get());
                }
            }
        }
        if (upper == QLatin1String("IIF")) {
            if (args.size() != 3)
                throw EfrxScriptError(QStringLiteral("IIF ожидает три аргумента"));
            return Evaluate(*argNodes[args[0].ToBool() ? 1 : 2]);
        }
        TfrxValue out;
        bool found = false;
        const auto routine = m_program.routines.constFind(upper);
        if (routine != m_program.routines.constEnd()) {
            out = CallUser(*routine, args);
            found = true;
            for (int i = 0; i < args.size() && i < int(routine->varParams.size()); ++i)
                if (routine->varParams[size_t(i)] && argNodes[size_t(i)])
                    AssignTo(*argNodes[size_t(i)], args[i]);
        } else if (m_host.CallFunction(node.name, args, &node, out)) {
            found = true;
            // The host names its changing parameters by index. Unlike with script routines, an
            // argument that is no designator is passed over without an error.
            for (int i : m_host.VarParams(node.name))
                if (i < args.size() && argNodes[size_t(i)] && argNodes[size_t(i)]->kind == TfrxNode::Designator)
                    AssignTo(*argNodes[size_t(i)], args[i]);
        } else {
            out = CallBuiltin(upper, args, &node, found);
        }
        if (found) {
            // Nothing may follow the brackets of a call: the language here has no members of
            // results. The call itself has been carried out by then.
            if (parts.size() <= 1)
                return out;
            throw EfrxScriptError(QStringLiteral("Нельзя обратиться к члену результата %1").arg(node.name));
        }
        if (parts.empty()) {
            if (m_host.NameValue(node.name, out))
                return out;
            // The innermost "with" object is asked first, so it hides members of the same name
            // further out.
            for (qsizetype i = m_with.size(); i-- > 0;)
                if (m_host.GetMember(m_with[i], QStringList{node.name}, nullptr, out))
                    return out;
            throw EfrxScriptError(QStringLiteral("Неизвестное имя: %1").arg(node.name));
        }
        throw EfrxScriptError(QStringLiteral("Неизвестная функция: %1").arg(node.name));
    }

    // object member: Memo1.Font.Color, Engine.AddAnchor('x'), qProducts.Value['F']
    QStringList path;
    QList<TfrxValue> args;
    bool hasArgs = false;
    for (const auto& p : parts) {
        if (p.kind == TfrxDesignatorPart::Member) {
            // After a call or an index the path must not go on, since the host gets one path and
            // one list of arguments and could not tell where in the path they belong.
            if (hasArgs)
                throw EfrxScriptError(QStringLiteral("Нельзя обратиться к члену результата %1").arg(node.name));
            path << p.name;
        } else {
            hasArgs = true;
            for (const auto& a : p.args)
                args << Evaluate(*a);
        }
    }
    TfrxValue out;
    if (m_host.GetMember(node.name, path, hasArgs ? &args : nullptr, out))
        return out;
    for (qsizetype i = m_with.size(); i-- > 0;)
        if (m_host.GetMember(m_with[i], QStringList{node.name} + path, hasArgs ? &args : nullptr, out))
            return out;
    throw EfrxScriptError(QStringLiteral("Неизвестное имя: %1.%2").arg(node.name, path.join('.')));
}

// Expects the name in upper case and reports through found whether it knew it. A false answer lets
// EvalDesignator go on to other meanings of the name, so a new function has to return before the
// last two lines.
TfrxValue TfrxInterpreter::CallBuiltin(const QString& name, QList<TfrxValue>& args, const TfrxNode*, bool& found)
{
    found = true;
    // An argument that was not given reads as an empty value. Functions that cannot work that way
    // call need first, which throws.
    auto arg = [&](int i) { return i < args.size() ? args[i] : TfrxValue(); };
    auto need = [&](int n) {
        if (args.size() < n)
            throw EfrxScriptError(QStringLiteral("Мало аргументов у %1").arg(name));
    };
    const QString s0 = arg(0).ToText();
    if (name == QLatin1String("COPY")) {
        need(3);
        // A start below 1 is raised to 1 and a negative count becomes 0. Copy('abcdef', 3, 2)
        // takes two characters from offset 2, which is 'cd', and a start past the end gives an
        // empty text.
        const qint64 from = std::max<qint64>(1, arg(1).ToInt());
        const qint64 count = std::max<qint64>(0, arg(2).ToInt());
        if (from > s0.size())
            return TfrxValue::FromText(QString());
        return TfrxValue::FromText(s0.mid(int(from - 1), int(std::min<qint64>(count, s0.size()))));
    }
    if (name == QLatin1String("POS")) {
        need(2);
        // The text searched for is the first argument. Adding 1 turns the offset into a position
        // from 1 and the -1 for "not found" into 0: Pos('b', 'abc') is 2.
        return TfrxValue::FromInt(arg(1).ToText().indexOf(s0) + 1);
    }
    if (name == QLatin1String("LENGTH"))
        return TfrxValue::FromInt(s0.size());
    if (name == QLatin1String("UPPERCASE") || name == QLatin1String("ANSIUPPERCASE"))
        return TfrxValue::FromText(s0.toUpper());
    if (name == QLatin1String("LOWERCASE") || name == QLatin1String("ANSILOWERCASE"))
        return TfrxValue::FromText(s0.toLower());
    if (name == QLatin1String("TRIM"))
        return TfrxValue::FromText(s0.trimmed());
    if (name == QLatin1String("TRIMLEFT")) {
        QString t = s0;
        while (!t.isEmpty() && t.front().isSpace())
            t.remove(0, 1);
        return TfrxValue::FromText(t);
    }
    if (name == QLatin1String("TRIMRIGHT")) {
        QString t = s0;
        while (!t.isEmpty() && t.back().isSpace())
            t.chop(1);
        return TfrxValue::FromText(t);
    }
    if (name == QLatin1String("STRINGREPLACE") || name == QLatin1String("REPLACESTR")) {
        need(3);
        // An empty search text matches between all characters, so the text is returned unchanged.
        // Otherwise every occurrence is replaced, with letter case respected, and further
        // arguments are not read.
        if (arg(1).ToText().isEmpty())
            return TfrxValue::FromText(s0);
        return TfrxValue::FromText(QString(s0).replace(arg(1).ToText(), arg(2).ToText()));
    }
    if (name == QLatin1String("INTTOSTR") || name == QLatin1String("VARTOSTR") || name == QLatin1String("FLOATTOSTR")
        || name == QLatin1String("DATETOSTR") || name == QLatin1String("DATETIMETOSTR"))
        return TfrxValue::FromText(name == QLatin1String("DATETOSTR") ? FormatDateTimeText(QStringLiteral("dd.mm.yyyy"), arg(0).ToDate())
                                   : arg(0).ToText());
    if (name == QLatin1String("TIMETOSTR"))
        return TfrxValue::FromText(FormatDateTimeText(QStringLiteral("hh:nn:ss"), arg(0).ToDate()));
    if (name == QLatin1String("STRTOINT")) {
        bool ok = false;
        // Blanks around the number are allowed, anything else is not: ' 12 ' gives 12, while
        // '12.5' throws here and gives the default in STRTOINTDEF.
        const qint64 v = s0.trimmed().toLongLong(&ok);
        if (!ok)
            throw EfrxScriptError(QStringLiteral("'%1' не является целым числом").arg(s0));
        return TfrxValue::FromInt(v);
    }
    if (name == QLatin1String("STRTOINTDEF")) {
        bool ok = false;
        const qint64 v = s0.trimmed().toLongLong(&ok);
        return ok ? TfrxValue::FromInt(v) : TfrxValue::FromInt(arg(1).ToInt());
    }
    if (name == QLatin1String("STRTOFLOAT")) {
        double v = 0;
        if (!TryTextToFloat(s0, v))
            throw EfrxScriptError(QStringLiteral("'%1' не является числом").arg(s0));
        return TfrxValue::FromFloat(v);
    }
    if (name == QLatin1String("STRTODATE") || name == QLatin1String("STRTODATETIME")) {
        double d = 0;
        if (!TryTextToDate(s0, d))
            throw EfrxScriptError(QStringLiteral("'%1' не является датой").arg(s0));
        return TfrxValue::FromDate(d);
    }
    if (name == QLatin1String("FORMATFLOAT")) {
        need(2);
        return TfrxValue::FromText(FormatFloatText(s0, arg(1).ToFloat()));
    }
    if (name == QLatin1String("FORMAT")) {
        need(1);
        // Everything behind the pattern is a value to format, because EvalDesignator has already
        // spread the bracketed list.
        return TfrxValue::FromText(FormatValues(s0, args.mid(1)));
    }
    if (name == QLatin1String("FORMATDATETIME")) {
        need(2);
        return TfrxValue::FromText(FormatDateTimeText(s0, arg(1).ToDate()));
    }
    if (name == QLatin1String("DATE"))
        return TfrxValue::FromDate(std::floor(Today()));
    if (name == QLatin1String("NOW"))
        return TfrxValue::FromDate(Today());
    if (name == QLatin1String("TIME"))
        return TfrxValue::FromDate(Today() - std::floor(Today()));
    if (name == QLatin1String("ROUND")) {
        const double v = arg(0).ToFloat();
        // Halves go to the even neighbour under the usual rounding mode: 2.5 gives 2 and 3.5 gives
        // 4. Values that are not finite or near the 64-bit limit would make the conversion
        // undefined and give 0.
        return TfrxValue::FromInt(std::isfinite(v) && std::fabs(v) < 9e18 ? std::llrint(v) : 0);
    }
    if (name == QLatin1String("TRUNC") || name == QLatin1String("INT")) {
        const double v = std::trunc(arg(0).ToFloat());
        // Both cut towards zero, but INT stays a Float and TRUNC gives an integer: for -2.7 they
        // give -2.0 and -2.
        return name == QLatin1String("INT") ? TfrxValue::FromFloat(v)
                                            : TfrxValue::FromInt(std::isfinite(v) && std::fabs(v) < 9e18 ? qint64(v) : 0);
    }
    if (name == QLatin1String("FRAC")) {
        const double v = arg(0).ToFloat();
        // Keeps the sign, so that INT and FRAC add up to the value again: -2.75 gives -0.75.
        return TfrxValue::FromFloat(v - std::trunc(v));
    }
    if (name == QLatin1String("ABS"))
        return arg(0).kind() == TfrxValue::Int ? TfrxValue::FromInt(std::llabs(arg(0).ToInt()))
                                               : TfrxValue::FromFloat(std::fabs(arg(0).ToFloat()));
    if (name == QLatin1String("SQRT"))
        return TfrxValue::FromFloat(std::sqrt(std::max(0.0, arg(0).ToFloat())));
    if (name == QLatin1String("CHR"))
        return TfrxValue::FromText(QString(QChar(char16_t(arg(0).ToInt() & 0xFFFF))));
    if (name == QLatin1String("ORD"))
        return TfrxValue::FromInt(s0.isEmpty() ? arg(0).ToInt() : s0[0].unicode());
    if (name == QLatin1String("YEAROF") || name == QLatin1String("MONTHOF") || name == QLatin1String("DAYOF")) {
        // Day 0 is 30 December 1899, so 2.75 has the floor 2 and falls on 1 January 1900. The
        // clamp keeps the number in a range that converts to a whole number of days.
        const QDate d = QDate(1899, 12, 30).addDays(qint64(std::floor(std::clamp(arg(0).ToDate(), -1e6, 3e6))));
        return TfrxValue::FromInt(name == QLatin1String("YEAROF") ? d.year() : name == QLatin1String("MONTHOF") ? d.month() : d.day());
    }
    if (name == QLatin1String("INCDAY"))
        return TfrxValue::FromDate(arg(0).ToDate() + double(arg(1).ToInt()));
    if (name == QLatin1String("MAX") || name == QLatin1String("MIN")) {
        need(2);
        const bool max = name == QLatin1String("MAX");
        const int c = CompareValues(arg(0), arg(1));
        // When both compare as equal, the first argument is returned, with its own kind.
        return (max ? c >= 0 : c <= 0) ? arg(0) : arg(1);
    }
    if (name == QLatin1String("ENCODEDATE")) {
        need(3);
        // The limits only make the narrowing to int harmless. They lie one outside the valid
        // months and days, so month 15 becomes 13 and is still refused below. Years are moved into
        // 1 to 9999.
        const QDate d(int(std::clamp<qint64>(arg(0).ToInt(), 1, 9999)), int(std::clamp<qint64>(arg(1).ToInt(), 0, 13)),
                      int(std::clamp<qint64>(arg(2).ToInt(), 0, 32)));
        if (!d.isValid())
            throw EfrxScriptError(QStringLiteral("Неверная дата: %1.%2.%3").arg(arg(2).ToInt()).arg(arg(1).ToInt()).arg(arg(0).ToInt()));
        return TfrxValue::FromDate(double(QDate(1899, 12, 30).daysTo(d)));
    }
    if (name == QLatin1String("DAYOFWEEK") || name == QLatin1String("DAYSINMONTH")) {
        need(1);
        // Qt counts Monday as 1 and Sunday as 7, so Sunday gives 7 % 7 + 1 = 1, Monday 2 and
        // Saturday 7.
        const QDate d = QDate(1899, 12, 30).addDays(qint64(std::floor(std::clamp(arg(0).ToDate(), -1e6, 3e6))));
        // the week starts on Sunday (1) as the language counts it
        return TfrxValue::FromInt(name == QLatin1String("DAYOFWEEK") ? d.dayOfWeek() % 7 + 1 : d.daysInMonth());
    }
    if (name == QLatin1String("DAYSINAMONTH")) {
        need(2);
        // Unlike ENCODEDATE, this moves a month out of range to the nearest valid one, so there is
        // always a month to measure: 2024 and 2 give 29.
        const QDate d(int(std::clamp<qint64>(arg(0).ToInt(), 1, 9999)), int(std::clamp<qint64>(arg(1).ToInt(), 1, 12)), 1);
        return TfrxValue::FromInt(d.daysInMonth());
    }
    if (name == QLatin1String("NAMECASE")) {
        // Only the first letter of the whole text becomes a capital: 'hELLO wORLD' gives 'Hello
        // world'.
        QString t = s0.toLower();
        if (!t.isEmpty())
            t[0] = t[0].toUpper();
        return TfrxValue::FromText(t);
    }
    found = false;
    return {};
}

} // namespace kv::report
