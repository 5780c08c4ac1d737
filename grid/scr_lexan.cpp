/*
 * Turns a script into commands for TTranslate and answers the value left at the bottom of its
 * stack. Run compiles afresh, so the text, Row and the variables have to be set before it. The
 * parsing methods share one current token through FLex: a method starts with its own first token
 * current and stops at the first one it does not use, except that RoundCall leaves its closing
 * bracket to Factor. Names are replaced by their values during compiling, so later changes to them
 * need another Run.
 */
#include "grid/scr_lexan.h"

#include "grid/templatefieldsource.h"
#include "grid/templatenumbers.h"

#include <charconv>

namespace kv {

namespace {

// Scripts come from users: nesting deeper than this is refused instead of exhausting the
// thread's stack.
constexpr int kMaxDepth = 400;

// Number literals always use "." whatever the user's settings.
double LiteralValue(const std::string& text)
{
    double value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (!text.empty() && text.back() == '.')
        --end;
    std::from_chars(begin, end, value);
    return value;
}

int32_t OperatorCode(const std::string& op)
{
    if (op == "+") return opAdd;
    if (op == "-") return opSub;
    if (op == "&") return opAnd;
    if (op == "|") return opOr;
    if (op == "=") return opEqual;
    if (op == "<>") return opNotEqual;
    if (op == "<") return opLess;
    if (op == ">") return opGreater;
    if (op == "<=") return opLessEqual;
    return opGreaterEqual;
}

} // namespace

TScriptLexAn::TScriptLexAn()
{
    SetVariable("rsMin", TScriptValue::FromInt(0));
    SetVariable("rsMid", TScriptValue::FromInt(1));
    SetVariable("rsMax", TScriptValue::FromInt(2));
}

// Appends without a search, and GetVariable stops at the first match, so a name set twice keeps
// answering its first value.
void TScriptLexAn::SetVariable(std::string_view name, TScriptValue value)
{
    FVariables.push_back({std::string(name), std::move(value)});
}

bool TScriptLexAn::GetVariable(std::string_view name, TScriptValue& value) const
{
    if (!name.empty() && name.front() == '@') {
        // A name with "@" counts as known even without a Row or such a field; it then yields the
        // empty text, which fails only where a number is needed.
        std::string text;
        if (Row) {
            const int index = Row->TemplateFieldIndex(TrimBlanks(name.substr(1)));
            if (index >= 0)
                text = Row->TemplateFieldText(index);
        }
        value = TScriptValue::FromText(std::move(text));
        return true;
    }
    for (const TVariable& v : FVariables) {
        if (SameTextAscii(v.Name, name)) {
            value = v.Value;
            return true;
        }
    }
    return false;
}

TScriptValue TScriptLexAn::Run()
{
    FResult = {};
    Compile();
    TTranslate machine(&FCode);
    machine.Run();
    // Cell 0 is the lowest one, so RESULT = 1; RESULT = 2 answers 1.
    if (machine.SP() > 0)
        FResult = machine.Cell(0);
    return FResult;
}

void TScriptLexAn::Compile()
{
    FCode.clear();
    FDepth = 0;
    TLexAnalyst lex(FSource);
    // The scanner is local to this call, so FLex has to be cleared on the normal way out and on an
    // exception alike, or it would dangle.
    FLex = &lex;
    try {
        lex.NextToken();
        Statements();
    } catch (...) {
        FLex = nullptr;
        throw;
    }
    FLex = nullptr;
    Emit(opHalt);
}

bool TScriptLexAn::IsWord(std::string_view word) const
{
    return FLex->Token().Kind == tkIdent && FLex->CurrentIs(word);
}

void TScriptLexAn::Emit(int32_t kind, TScriptValue value)
{
    FCode.push_back(TCommand{kind, std::move(value)});
}

// Only tests the limit; IfStatement and Factor count FDepth up and down themselves. After a throw
// the count stays raised, which is why Compile starts by zeroing it.
void TScriptLexAn::Enter()
{
    if (FDepth >= kMaxDepth)
        throw EScriptError("Слишком глубокая вложенность выражения");
}

void TScriptLexAn::Statements()
{
    // A statement, then one separator token of any kind, then the next statement.
    for (;;) {
        if (IsWord("RESULT"))
            Assignment();
        else if (IsWord("IF"))
            IfStatement();
        if (FLex->NextToken().Kind == tkEnd)
            return;
    }
}

void TScriptLexAn::Assignment()
{
    FLex->NextToken();   // "=", not checked
    FLex->NextToken();
    Expression();
}

// Both jumps are emitted with target 0 and patched once the targets are known. IF 1 THEN RESULT =
// 2 ELSE RESULT = 3 becomes 0 PUSH 1, 1 JZ 4, 2 PUSH 2, 3 JMP 5, 4 PUSH 3, 5 HALT.
void TScriptLexAn::IfStatement()
{
    Enter();
    ++FDepth;
    FLex->NextToken();
    Expression();
    FLex->NextToken();   // THEN, or whatever stands in its place
    const size_t jz = FCode.size();
    Emit(opJz, TScriptValue::FromInt(0));
    Branch();
    const size_t jmp = FCode.size();
    Emit(opJmp, TScriptValue::FromInt(0));
    FCode[jz].Value = TScriptValue::FromInt(static_cast<int64_t>(jmp + 1));
    if (IsWord("ELSE")) {
        FLex->NextToken();
        Branch();
    }
    // Without ELSE the jump still has to leave the statement, never return to the start.
    FCode[jmp].Value = TScriptValue::FromInt(static_cast<int64_t>(FCode.size()));
    --FDepth;
}

void TScriptLexAn::Branch()
{
    if (IsWord("IF"))
        IfStatement();
    else
        Assignment();
}

// Comparisons, AND and OR share one level with + and -, grouped from the left: 3 = 1 + 2 is
// compiled as (3 = 1) + 2. Another grouping takes brackets.
void TScriptLexAn::Expression()
{
    Term();
    for (;;) {
        const TToken& token = FLex->Token();
        const bool isOperator = (token.Kind == tkArith && (token.Text == "+" || token.Text == "-")) ||
                                token.Kind == tkCompare;
        if (!isOperator)
            return;
        // Taken before NextToken, because token refers to the scanner's own token and changes with
        // it.
        const int32_t code = OperatorCode(token.Text);
        FLex->NextToken();
        Term();
        Emit(code);
    }
}

void TScriptLexAn::Term()
{
    Factor();
    for (;;) {
        const TToken& token = FLex->Token();
        if (token.Kind != tkArith || (token.Text != "*" && token.Text != "/"))
            return;
        const int32_t code = token.Text == "*" ? opMul : opDiv;
        FLex->NextToken();
        Factor();
        Emit(code);
    }
}

void TScriptLexAn::Factor()
{
    Enter();
    ++FDepth;
    const TToken& token = FLex->Token();
    switch (token.Kind) {
    case tkOpen:
        if (token.Text == "(") {
            FLex->NextToken();
            Expression();
            if (FLex->Token().Kind != tkClose || FLex->Token().Text != ")")
                throw EScriptError("Ожидалась закрывающая скобка \")\"");
            FLex->NextToken();
        }
        break;
    case tkArith:
        if (token.Text == "-") {
            FLex->NextToken();
            NegatedFactor();
        }
        break;
    case tkInteger:
    case tkFloat:
        // Whole literals become Float too, so 2 + 3 is added in doubles.
        Emit(opPush, TScriptValue::FromFloat(LiteralValue(token.Text)));
        FLex->NextToken();
        break;
    case tkString:
        Emit(opPush, TScriptValue::FromText(token.Text));
        FLex->NextToken();
        break;
    case tkIdent: {
        // An unknown name emits no value and is passed over, so a script RESULT = X + 1 reaches
        // ADD with one value and ends in an error.
        TScriptValue value;
        if (SameTextAscii(token.Text, "ROUND"))
            RoundCall();
        else if (GetVariable(token.Text, value))
            Emit(opPush, std::move(value));
        FLex->NextToken();
        break;
    }
    default:
        break;   // end of data or a token that cannot start a factor
    }
    --FDepth;
}

// Compiles what follows a minus. A number is folded into one constant, a string is pushed
// unchanged and an unknown name counts as 0. Other factors are subtracted from 0: for - - 5 the
// stack gets "0" and -5, and SUB gives 5.
void TScriptLexAn::NegatedFactor()
{
    const TToken& token = FLex->Token();
    TScriptValue value;
    switch (token.Kind) {
    case tkInteger:
    case tkFloat:
        Emit(opPush, TScriptValue::FromFloat(-LiteralValue(token.Text)));
        FLex->NextToken();
        return;
    case tkString:
        Emit(opPush, TScriptValue::FromText(token.Text));
        FLex->NextToken();
        return;
    case tkIdent:
        if (!SameTextAscii(token.Text, "ROUND") && !GetVariable(token.Text, value)) {
            Emit(opPush, TScriptValue::FromText("0"));
            FLex->NextToken();
            return;
        }
        break;
    case tkOpen:
        if (token.Text != "(")
            return;
        break;
    case tkArith:
        if (token.Text != "-")
            return;
        break;
    default:
        return;
    }
    Emit(opPush, TScriptValue::FromText("0"));
    Factor();
    Emit(opSub);
}

// Leaves x, n, mode and then the function name on the stack; opCall pops them in reverse.
// ROUND(2.5, 0, rsMid) pushes 2.5, 0, 1 and "ROUND". If the text ends before an argument, no call
// is emitted.
void TScriptLexAn::RoundCall()
{
    FLex->NextToken();   // "(", not checked
    for (int argument = 0; argument < 3; ++argument) {
        // Each argument follows one passed-over token: "(", then ",", then ",".
        if (FLex->NextToken().Kind == tkEnd)
            return;
        Expression();
    }
    // ")" is expected here and passed over by the caller's next read.
    Emit(opPush, TScriptValue::FromText("ROUND"));
    Emit(opCall);
}

} // namespace kv
