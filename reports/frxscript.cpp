#include "reports/frxscript.h"

#include "app/routines.h"

#include <QDate>
#include <QDateTime>

#include <cmath>

namespace kv::report {

namespace {

// Lexer ---------------------------------------------------------------------------------

struct TToken {
    enum Kind { End, Ident, Number, String, DataRef, Symbol } kind = End;
    QString text;      // identifier as written, symbol, string value
    QString upper;     // identifier upper-cased
    TfrxValue number;
    QString dataset, field;
    bool hasField = false;
    int pos = 0;
};

bool IsIdentStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool IsIdentChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

class TLexer {
public:
    explicit TLexer(const QString& text) : m_s(text) {}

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
            if (m_i < m_s.size() && m_s[m_i] == QLatin1Char('#'))
                ++m_i; // Page#, TotalPages#, Line#
            t.kind = TToken::Ident;
            t.text = m_s.mid(start, m_i - start);
            t.upper = t.text.toUpper();
            return t;
        }
        if (c.isDigit() || (c == QLatin1Char('$') && m_i + 1 < m_s.size() && IsHex(m_s[m_i + 1])))
            return ReadNumber();
        if (c == QLatin1Char('\'') || c == QLatin1Char('#'))
            return ReadString();
        if (c == QLatin1Char('"')) { // the field of ds."Field"
            const int end = m_s.indexOf(QLatin1Char('"'), m_i + 1);
            if (end < 0)
                throw EfrxScriptError(QStringLiteral("Незакрытое имя поля"));
            t.kind = TToken::String;
            t.text = m_s.mid(m_i + 1, end - m_i - 1);
            m_i = end + 1;
            return t;
        }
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
        throw EfrxScriptError(QStringLiteral("Недопустимый символ '%1' в позиции %2").arg(c).arg(m_i + 1));
    }

private:
    static bool IsHex(QChar c) { return c.isDigit() || QStringLiteral("abcdefABCDEF").contains(c); }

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
                const int end = m_s.indexOf(QLatin1String("*)"), m_i + 2);
                m_i = end < 0 ? m_s.size() : end + 2;
            } else {
                break;
            }
        }
    }

    TToken ReadNumber()
    {
        TToken t;
        t.pos = m_i;
        t.kind = TToken::Number;
        if (m_s[m_i] == QLatin1Char('$')) {
            const int start = ++m_i;
            while (m_i < m_s.size() && IsHex(m_s[m_i]))
                ++m_i;
            t.number = TfrxValue::FromInt(m_s.mid(start, std::min(m_i - start, 15)).toLongLong(nullptr, 16));
            return t;
        }
        const int start = m_i;
        while (m_i < m_s.size() && m_s[m_i].isDigit())
            ++m_i;
        bool isFloat = false;
        if (m_i + 1 < m_s.size() && m_s[m_i] == QLatin1Char('.') && m_s[m_i + 1].isDigit()) {
            isFloat = true;
            ++m_i;
            while (m_i < m_s.size() && m_s[m_i].isDigit())
                ++m_i;
        }
        if (m_i < m_s.size() && (m_s[m_i] == QLatin1Char('e') || m_s[m_i] == QLatin1Char('E'))) {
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

class TParser {
public:
    explicit TParser(const QString& text) : m_lex(text) { Advance(); }

    TfrxProgram Program()
    {
        TfrxProgram program;
        if (m_tok.kind == TToken::End)
            return program;
        while (m_tok.kind != TToken::End) {
            if (IsWord("USES")) {
                while (m_tok.kind != TToken::End && !IsSym(";"))
                    Advance();
                Expect(";");
            } else if (IsWord("VAR")) {
                Advance();
                VarSection(program.globals);
            } else if (IsWord("CONST")) {
                Advance();
                // constants become initialised globals of the main block
                while (m_tok.kind == TToken::Ident && !IsKeyword()) {
                    const QString name = m_tok.upper;
                    Advance();
                    Expect("=");
                    auto assign = MakeNode(TfrxNode::Assign);
                    auto target = MakeNode(TfrxNode::Designator);
                    target->name = name;
                    assign->kids = {target, Expression()};
                    m_constInits.push_back(assign);
                    program.globals << name;
                    Expect(";");
                }
            } else if (IsWord("PROCEDURE") || IsWord("FUNCTION")) {
                TfrxRoutine r = Routine();
                program.routines.insert(r.name.toUpper(), r);
            } else if (IsWord("BEGIN")) {
                program.main = Compound();
                if (IsSym("."))
                    Advance();
                break;
            } else {
                Fail(QStringLiteral("ожидается begin"));
            }
        }
        if (!m_constInits.empty()) {
            auto block = MakeNode(TfrxNode::Block);
            block->kids = m_constInits;
            if (program.main)
                block->kids.push_back(program.main);
            program.main = block;
        }
        return program;
    }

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
    bool IsKeyword() const
    {
        static const QStringList kWords = {"BEGIN", "END", "VAR", "CONST", "PROCEDURE", "FUNCTION", "IF", "THEN",
                                           "ELSE", "WHILE", "DO", "FOR", "TO", "DOWNTO", "AND", "OR", "NOT",
                                           "DIV", "MOD", "XOR", "SHL", "SHR", "USES"};
        return m_tok.kind == TToken::Ident && kWords.contains(m_tok.upper);
    }
    [[noreturn]] void Fail(const QString& what) const
    {
        throw EfrxScriptError(QStringLiteral("Ошибка в позиции %1: %2").arg(m_tok.pos + 1).arg(what));
    }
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
    void SkipType()
    {
        // type names, "array of X", "string[20]"
        Ident();
        while (IsWord("OF")) {
            Advance();
            Ident();
        }
        if (IsSym("[")) {
            while (m_tok.kind != TToken::End && !IsSym("]"))
                Advance();
            Expect("]");
        }
    }

    void VarSection(QStringList& names)
    {
        while (m_tok.kind == TToken::Ident && !IsKeyword()) {
            QStringList group;
            group << Ident().toUpper();
            while (IsSym(",")) {
                Advance();
                group << Ident().toUpper();
            }
            Expect(":");
            SkipType();
            if (IsSym("=")) { // initial value of a global
                Advance();
                auto init = Expression();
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

    TfrxRoutine Routine()
    {
        TfrxRoutine r;
        r.isFunction = IsWord("FUNCTION");
        Advance();
        r.name = Ident();
        if (IsSym("(")) {
            Advance();
            while (!IsSym(")")) {
                bool byRef = false;
                if (IsWord("VAR") || IsWord("CONST") || IsWord("OUT")) {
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
            SkipType();
        }
        Expect(";");
        while (IsWord("VAR")) {
            Advance();
            VarSection(r.locals);
        }
        r.body = Compound();
        Expect(";");
        return r;
    }

    TfrxNodePtr Compound()
    {
        ExpectWord("BEGIN");
        auto block = MakeNode(TfrxNode::Block);
        while (true) {
            if (IsWord("END")) {
                Advance();
                break;
            }
            if (m_tok.kind == TToken::End)
                Fail(QStringLiteral("ожидается end"));
            block->kids.push_back(Statement());
            if (IsSym(";"))
                Advance();
            else if (!IsWord("END"))
                Fail(QStringLiteral("ожидается ';'"));
        }
        return block;
    }

    TfrxNodePtr Statement()
    {
        const NestingGuard guard = Nest();
        if (IsSym(";") || IsWord("END") || IsWord("ELSE"))
            return MakeNode(TfrxNode::Empty);
        if (IsWord("BEGIN"))
            return Compound();
        if (IsWord("IF")) {
            Advance();
            auto n = MakeNode(TfrxNode::If);
            n->kids.push_back(Expression());
            ExpectWord("THEN");
            n->kids.push_back(Statement());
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
        if (IsWord("FOR")) {
            Advance();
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

    TfrxNodePtr Designator()
    {
        auto n = MakeNode(TfrxNode::Designator);
        n->name = Ident();
        while (true) {
            if (IsSym(".")) {
                Advance();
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

    TfrxNodePtr Expression()
    {
        const NestingGuard guard = Nest();
        auto left = Simple();
        while (IsSym("=") || IsSym("<>") || IsSym("<") || IsSym(">") || IsSym("<=") || IsSym(">=")) {
            const QString op = m_tok.text;
            Advance();
            left = Binary(op, left, Simple());
        }
        return left;
    }

    TfrxNodePtr Simple()
    {
        TfrxNodePtr left;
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
                n->name = QStringLiteral("[]");
                while (!IsSym("]")) {
                    n->kids.push_back(Expression());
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
        int& n;
        ~NestingGuard() { --n; }
    };
    NestingGuard Nest()
    {
        if (++m_nesting > 200) {
            --m_nesting;
            Fail(QStringLiteral("слишком глубокая вложенность"));
        }
        return NestingGuard{m_nesting};
    }
    std::vector<TfrxNodePtr> m_constInits;
};

} // namespace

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

struct TStepGuard {
    int& depth;
    explicit TStepGuard(int& d) : depth(d)
    {
        if (++depth > TfrxInterpreter::kMaxDepth) {
            --depth;
            throw EfrxScriptError(QStringLiteral("Слишком глубокая рекурсия"));
        }
    }
    ~TStepGuard() { --depth; }
};

double Today()
{
    return DateTimeToDays(QDateTime::currentDateTime());
}

} // namespace

TfrxInterpreter::TfrxInterpreter(const TfrxProgram& program, TfrxScriptHost& host)
    : m_program(program), m_host(host)
{
    for (const QString& g : program.globals)
        m_globals.insert(g, TfrxValue());
}

void TfrxInterpreter::Step()
{
    if (++m_steps > (m_totalBudget > 0 ? m_totalBudget : kMaxSteps))
        throw EfrxScriptError(QStringLiteral("Превышено число шагов скрипта"));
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

bool TfrxInterpreter::HasRoutine(const QString& name) const
{
    return m_program.routines.contains(name.toUpper());
}

bool TfrxInterpreter::CallRoutine(const QString& name, const QList<TfrxValue>& args, TfrxValue* result)
{
    const auto it = m_program.routines.constFind(name.toUpper());
    if (it == m_program.routines.constEnd())
        return false;
    if (m_depth == 0 && m_totalBudget == 0)
        m_steps = 0;
    QList<TfrxValue> a = args;
    TfrxValue r = CallUser(*it, a);
    if (result)
        *result = r;
    return true;
}

bool TfrxInterpreter::GetVariable(const QString& name, TfrxValue& out) const
{
    const auto it = m_globals.constFind(name.toUpper());
    if (it == m_globals.constEnd())
        return false;
    out = *it;
    return true;
}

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

TfrxValue TfrxInterpreter::CallUser(const TfrxRoutine& routine, QList<TfrxValue>& args)
{
    TStepGuard guard(m_depth);
    Frame frame;
    for (int i = 0; i < routine.params.size(); ++i)
        frame.vars.insert(routine.params[i], i < args.size() ? args[i] : TfrxValue());
    for (const QString& l : routine.locals)
        frame.vars.insert(l, TfrxValue());
    if (routine.isFunction)
        frame.vars.insert(QStringLiteral("RESULT"), TfrxValue());
    m_frames.push_back(std::move(frame));
    struct Pop {
        TfrxInterpreter* self;
        ~Pop() { self->m_frames.pop_back(); }
    } pop{this};
    Exec(*routine.body);
    m_exit = false;
    Frame& done = m_frames.back();
    for (int i = 0; i < routine.params.size() && i < args.size(); ++i)
        if (routine.varParams[size_t(i)])
            args[i] = done.vars.value(routine.params[i]);
    return routine.isFunction ? done.vars.value(QStringLiteral("RESULT")) : TfrxValue();
}

void TfrxInterpreter::Exec(const TfrxNode& node)
{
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
            Step();
            Exec(*node.kids[1]);
        }
        return;
    case TfrxNode::For: {
        const qint64 from = Evaluate(*node.kids[0]).ToInt();
        const qint64 to = Evaluate(*node.kids[1]).ToInt();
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
    case TfrxNode::Exit:
        m_exit = true;
        return;
    default:
        return;
    }
}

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
    QString object = target.name;
    QStringList path;
    if (TfrxValue* v = FindVar(upper); v && v->kind() == TfrxValue::Object)
        object = v->ObjectName();
    for (const auto& p : target.parts) {
        if (p.kind != TfrxDesignatorPart::Member)
            throw EfrxScriptError(QStringLiteral("Нельзя присвоить значение: %1").arg(target.name));
        path << p.name;
    }
    if (path.isEmpty() || !m_host.SetMember(object, path, value))
        throw EfrxScriptError(QStringLiteral("Неизвестное имя: %1").arg(target.name));
}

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
        // short-cut Boolean evaluation, as the language does
        if (node.name == QLatin1String("AND") && a.kind() == TfrxValue::Bool && !a.ToBool())
            return a;
        if (node.name == QLatin1String("OR") && a.kind() == TfrxValue::Bool && a.ToBool())
            return a;
        return BinaryOp(node.name, a, Evaluate(*node.kids[1]));
    }
    case TfrxNode::Block: // open array outside a call: its first item
        return node.kids.empty() ? TfrxValue() : Evaluate(*node.kids[0]);
    default:
        return {};
    }
}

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
        if (a.IsNull())
            return b;
        if (b.IsNull())
            return a;
        return TfrxValue::FromFloat(a.ToFloat() + b.ToFloat());
    }
    if (op == QLatin1String("-")) {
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
        if (n == std::numeric_limits<qint64>::min() && d == -1)
            return TfrxValue::FromInt(0);
        return TfrxValue::FromInt(op == QLatin1String("DIV") ? n / d : n % d);
    }
    if (op == QLatin1String("AND") || op == QLatin1String("OR") || op == QLatin1String("XOR")) {
        if (ints && a.kind() == TfrxValue::Int) {
            const qint64 x = a.ToInt(), y = b.ToInt();
            return TfrxValue::FromInt(op == QLatin1String("AND") ? (x & y) : op == QLatin1String("OR") ? (x | y) : (x ^ y));
        }
        const bool x = a.ToBool(), y = b.ToBool();
        return TfrxValue::FromBool(op == QLatin1String("AND") ? (x && y) : op == QLatin1String("OR") ? (x || y) : (x != y));
    }
    if (op == QLatin1String("SHL") || op == QLatin1String("SHR")) {
        const qint64 s = std::clamp<qint64>(b.ToInt(), 0, 63);
        const quint64 x = static_cast<quint64>(a.ToInt());
        return TfrxValue::FromInt(static_cast<qint64>(op == QLatin1String("SHL") ? (x << s) : (x >> s)));
    }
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

TfrxValue TfrxInterpreter::EvalDesignator(const TfrxNode& node)
{
    Step();
    const QString upper = node.name.toUpper();
    const auto& parts = node.parts;
    const bool firstIsCall = !parts.empty() && parts[0].kind == TfrxDesignatorPart::Call;

    // variable (possibly an object reference such as Sender)
    if (!firstIsCall) {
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
        std::vector<const TfrxNode*> argNodes;
        if (firstIsCall) {
            for (const auto& a : parts[0].args) {
                if (a->kind == TfrxNode::Block && a->name == QLatin1String("[]")) {
                    for (const auto& item : a->kids) {
                        args << Evaluate(*item);
                        argNodes.push_back(nullptr);
                    }
                } else if (upper == QLatin1String("IIF") && args.size() >= 1) {
                    argNodes.push_back(a.get());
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
            for (int i : m_host.VarParams(node.name))
                if (i < args.size() && argNodes[size_t(i)] && argNodes[size_t(i)]->kind == TfrxNode::Designator)
                    AssignTo(*argNodes[size_t(i)], args[i]);
        } else {
            out = CallBuiltin(upper, args, &node, found);
        }
        if (found) {
            if (parts.size() <= 1)
                return out;
            throw EfrxScriptError(QStringLiteral("Нельзя обратиться к члену результата %1").arg(node.name));
        }
        if (parts.empty()) {
            if (m_host.NameValue(node.name, out))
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
    throw EfrxScriptError(QStringLiteral("Неизвестное имя: %1.%2").arg(node.name, path.join('.')));
}

TfrxValue TfrxInterpreter::CallBuiltin(const QString& name, QList<TfrxValue>& args, const TfrxNode*, bool& found)
{
    found = true;
    auto arg = [&](int i) { return i < args.size() ? args[i] : TfrxValue(); };
    auto need = [&](int n) {
        if (args.size() < n)
            throw EfrxScriptError(QStringLiteral("Мало аргументов у %1").arg(name));
    };
    const QString s0 = arg(0).ToText();
    if (name == QLatin1String("COPY")) {
        need(3);
        const qint64 from = std::max<qint64>(1, arg(1).ToInt());
        const qint64 count = std::max<qint64>(0, arg(2).ToInt());
        if (from > s0.size())
            return TfrxValue::FromText(QString());
        return TfrxValue::FromText(s0.mid(int(from - 1), int(std::min<qint64>(count, s0.size()))));
    }
    if (name == QLatin1String("POS")) {
        need(2);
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
        return TfrxValue::FromInt(std::isfinite(v) && std::fabs(v) < 9e18 ? std::llrint(v) : 0);
    }
    if (name == QLatin1String("TRUNC") || name == QLatin1String("INT")) {
        const double v = std::trunc(arg(0).ToFloat());
        return name == QLatin1String("INT") ? TfrxValue::FromFloat(v)
                                            : TfrxValue::FromInt(std::isfinite(v) && std::fabs(v) < 9e18 ? qint64(v) : 0);
    }
    if (name == QLatin1String("FRAC")) {
        const double v = arg(0).ToFloat();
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
        const QDate d = QDate(1899, 12, 30).addDays(qint64(std::floor(std::clamp(arg(0).ToDate(), -1e6, 3e6))));
        return TfrxValue::FromInt(name == QLatin1String("YEAROF") ? d.year() : name == QLatin1String("MONTHOF") ? d.month() : d.day());
    }
    if (name == QLatin1String("INCDAY"))
        return TfrxValue::FromDate(arg(0).ToDate() + double(arg(1).ToInt()));
    if (name == QLatin1String("NAMECASE")) {
        QString t = s0.toLower();
        if (!t.isEmpty())
            t[0] = t[0].toUpper();
        return TfrxValue::FromText(t);
    }
    found = false;
    return {};
}

} // namespace kv::report
