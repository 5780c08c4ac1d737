// The calculation script: scanner, compiler, stack machine and ROUND, run the way cell
// templates run them (the script against one row, the value as text).

#include "grid/scr_lexan.h"
#include "grid/scr_parse.h"
#include "grid/scr_vm.h"
#include "grid/templatenumbers.h"
#include "grid/uiff.h"
#include "tests/grid/gridfixture.h"
#include "tests/grid/templatetestrow.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <string>
#include <vector>

namespace {

using kv::EScriptError;
using kv::TScriptValue;
using kvtest::TTextRow;

struct TScriptCase {
    const char* Script;
    const char* Expected;   // the value as text
};

// Uses a new executor for each call, so no variable or stack value carries over between scripts. A
// null row is allowed; fields then read as empty text.
std::string RunScript(const std::string& script, const kv::TTemplateFieldSource* row = nullptr)
{
    kv::TScriptExec exec;
    exec.Row = row;
    exec.ScriptSource = script;
    return exec.Execute().ToText();
}

// Returns a fixed text when nothing is thrown, so a script that wrongly succeeds fails the
// comparison with a readable message. Exceptions of other types pass through.
std::string ErrorOf(const std::string& script, const kv::TTemplateFieldSource* row = nullptr)
{
    try {
        RunScript(script, row);
    } catch (const EScriptError& e) {
        return e.what();
    }
    return "(no error)";
}

// Compiles without running, so tests can check the order of instructions apart from their values.
std::vector<std::string> CodeNames(const std::string& script)
{
    kv::TScriptLexAn compiler;
    compiler.SetProgramText(script);
    compiler.Compile();
    std::vector<std::string> names;
    for (const kv::TCommand& command : compiler.Code())
        names.push_back(kv::CommandName(command.Kind));
    return names;
}

TEST(CalcScript, WorkedExamplesOfTheLanguage)
{
    // RESULT = compiles to no instruction of its own: the value simply stays on the stack, and the
    // lowest one becomes the result. That is why "RESULT = 1; RESULT = 2" gives 1, and why a
    // script that pushes nothing gives an empty text.
    const TScriptCase cases[] = {
        {"RESULT = 2 + 3 * 4", "14"},
        {"RESULT = (2 + 3) * 4", "20"},
        {"RESULT = 1; RESULT = 2", "1"},
        {"RESULT = 1 RESULT = 2", "1"},
        {"result = rsmax", "2"},
        {"RESULT = rsMin + rsMid", "1"},
        {"RESULT = -(2*3)", "-6"},
        {"RESULT = -(2+3)", "-5"},
        {"RESULT = --5", "5"},
        {"RESULT = 2 - -3", "5"},
        {"RESULT = -ROUND(2.5, 0, rsMid)", "-2"},
        {"RESULT = -rsMax", "-2"},
        {"RESULT = 'ab' + \"cd\"", "abcd"},
        {"RESULT = 'ab\" + \"c'", "abc"},       // either quote ends a string
        {"RESULT = x", ""},
        {"RESULT = -x", "0"},
        {"RESULT = 1.2.3", ""},
        {"RESULT = 7 ! 8", "7"},                 // "!" is an error token, skipped
        {"RESULT = 3 & 1", "3"},                 // & written directly is no operator
        {"RESULT = 3 AND 1", "1"},
        {"RESULT = 1 < 2 AND 3", "3"},
        {"RESULT = 1 < 2", "True"},
        {"RESULT = 2 < 1 OR 1 > 2", "False"},
        {"", ""},
        {"   \t\r\n ", ""},
        {"IF 1 > 2 THEN RESULT = 1 ELSE RESULT = 2", "2"},
        {"IF 1 > 2 THEN RESULT = 1", ""},
        {"IF 2 > 1 THEN RESULT = 1", "1"},
        {"IF 2 > 1 THEN RESULT = 1; RESULT = 9", "1"},
        {"RESULT = 10 / 4", "2.5"},
        {"RESULT = 1 / 3", "0.333333333333333"},
        {"RESULT = 2.5 * 4", "10"},
        {"RESULT = 1e5", "1"},                   // no exponents: "1", then the name e5
        {"garbage RESULT = 4", "4"},
    };
    // Expected numbers are written with a point and pass through DesktopNumber, because results
    // use the user's decimal separator.
    for (const auto& c : cases)
        EXPECT_EQ(RunScript(c.Script), kvtest::DesktopNumber(c.Expected).toStdString()) << c.Script;
}

TEST(CalcScript, ComparisonsAndLogicShareTheLevelOfPlusAndMinus)
{
    // The code is postfix: 1 and 2 are pushed and compared, then 3 is pushed and joined with that
    // result. Each operator comes right after its second operand.
    const std::vector<std::string> expected = {"PUSH", "PUSH", "<", "PUSH", "AND", "HALT"};
    EXPECT_EQ(CodeNames("RESULT = 1 < 2 AND 3"), expected);
    const std::vector<std::string> plus = {"PUSH", "PUSH", "ADD", "PUSH", ">", "PUSH", "AND", "HALT"};
    // The variables must be set on the very compiler that compiles the text, so this part cannot
    // go through CodeNames, which makes its own.
    kv::TScriptLexAn compiler;
    compiler.SetVariable("a", TScriptValue::FromInt(1));
    compiler.SetVariable("b", TScriptValue::FromInt(1));
    compiler.SetVariable("c", TScriptValue::FromInt(1));
    compiler.SetProgramText("RESULT = a + 1 > b AND c");
    compiler.Compile();
    std::vector<std::string> names;
    for (const auto& command : compiler.Code())
        names.push_back(kv::CommandName(command.Kind));
    EXPECT_EQ(names, plus);
    // An empty script is a lone HALT, so the stack stays empty. "1.2.3" ends the same way because
    // the scanner returns it as error tokens.
    EXPECT_EQ(CodeNames(""), std::vector<std::string>({"HALT"}));
    EXPECT_EQ(CodeNames("RESULT = 1.2.3"), std::vector<std::string>({"HALT"}));
}

TEST(CalcScript, IfBranchesOnRowFields)
{
    const char* script = "IF @A > 10 THEN RESULT = 1 ELSE RESULT = 2";
    const TTextRow big{{"A", "11"}};
    const TTextRow small{{"A", "5"}};
    EXPECT_EQ(RunScript(script, &big), "1");
    // The field is text but is compared with 10 as a number. Compared as texts, "5" would come
    // after "10" and the first branch would run.
    EXPECT_EQ(RunScript(script, &small), "2");

    // The ELSE belongs to the inner IF.
    const char* nested = "IF @A THEN IF @B THEN RESULT = 1 ELSE RESULT = 2";
    const TTextRow both{{"A", "1"}, {"B", "1"}};
    const TTextRow onlyA{{"A", "1"}, {"B", "0"}};
    const TTextRow none{{"A", "0"}, {"B", "0"}};
    EXPECT_EQ(RunScript(nested, &both), "1");
    EXPECT_EQ(RunScript(nested, &onlyA), "2");
    // The outer condition fails and has no ELSE, so nothing is pushed and the text is empty.
    EXPECT_EQ(RunScript(nested, &none), "");

    // Field names ignore ASCII case; a missing field and a missing row read as empty text.
    const TTextRow row{{"Price", "2.5"}, {"QTY", "4"}};
    EXPECT_EQ(RunScript("RESULT = @price * @qty", &row), "10");
    EXPECT_EQ(RunScript("RESULT = @nothing + 'x'", &row), "x");
    EXPECT_EQ(RunScript("RESULT = @Price + 'x'"), "x");
}

TEST(CalcScript, ValuesAreDynamicallyTyped)
{
    const TTextRow row{{"N", "abc"}, {"Q", "4"}};
    // Text fields compare as texts, join as texts, and must be numbers for arithmetic.
    EXPECT_EQ(RunScript("RESULT = @N = 'abc'", &row), "True");
    EXPECT_EQ(RunScript("RESULT = @N < 'abd'", &row), "True");
    EXPECT_EQ(RunScript("RESULT = @N = 'ABC'", &row), "False");
    // Two texts are joined by +, even when one looks like a number. With an integer on one side,
    // as in @N + 1 below, + is arithmetic and the text must be a number.
    EXPECT_EQ(RunScript("RESULT = @N + @Q", &row), "abc4");
    EXPECT_EQ(ErrorOf("RESULT = @N * 2", &row), "Текст \"abc\" не является числом");
    EXPECT_EQ(ErrorOf("RESULT = @N + 1", &row), "Текст \"abc\" не является числом");
    EXPECT_EQ(ErrorOf("IF @N THEN RESULT = 1", &row), "Текст \"abc\" не является числом");

    kv::TScriptExec exec;
    exec.Row = &row;
    exec.ScriptSource = "RESULT = 10 / @Q";
    const TScriptValue quotient = exec.Execute();
    EXPECT_EQ(quotient.Kind(), TScriptValue::EKind::Float);
    EXPECT_EQ(quotient.ToText(), kvtest::DesktopNumber("2.5").toStdString());
    // The same executor takes a new script and runs it afresh. 8 / 4 comes out even, yet the
    // quotient is still a Float.
    exec.ScriptSource = "RESULT = 8 / @Q";
    EXPECT_EQ(exec.Execute().Kind(), TScriptValue::EKind::Float);
    EXPECT_EQ(ErrorOf("RESULT = 1 / 0"), "Деление на ноль");
}

TEST(CalcScript, UserDecimalSeparatorReadsFieldsAndWritesResults)
{
    // A default QLocale holds the current default, so this keeps it for restoring. The scripts run
    // under the Russian locale, and the default is put back before the results are checked.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const TTextRow row{{"P", "12,5"}};
    const std::string sum = RunScript("RESULT = @P * 2", &row);
    const std::string quarter = RunScript("RESULT = 10 / 4", &row);
    const std::string literal = RunScript("RESULT = 1.5 + 1", &row);
    QLocale::setDefault(saved);
    // The field text "12,5" is read with the decimal comma, so twice that is 25.
    EXPECT_EQ(sum, "25");
    EXPECT_EQ(quarter, "2,5");
    EXPECT_EQ(literal, "2,5");   // literals are always written with a point
}

TEST(CalcScript, RoundWorkedExamples)
{
    struct {
        double X;
        int N;
        int Mode;
        const char* Script;
        const char* Expected;
    } const cases[] = {
        {2.5, 0, 1, "ROUND(2.5, 0, rsMid)", "2"},
        {3.5, 0, 1, "ROUND(3.5, 0, rsMid)", "4"},
        {0.125, 2, 1, "ROUND(0.125, 2, rsMid)", "0.12"},
        {2.349, 2, 0, "ROUND(2.349, 2, rsMin)", "2.34"},
        {2.34, 2, 2, "ROUND(2.34, 2, rsMax)", "2.35"},
        {-1.234, 2, 2, "ROUND(-1.234, 2, rsMax)", "-1.22"},
        {1234, -2, 0, "ROUND(1234, -2, rsMin)", "1200"},
        {1250, -2, 1, "ROUND(1250, -2, rsMid)", "1200"},
        {1234, -2, 2, "ROUND(1234, -2, rsMax)", "1300"},
        {7, 0, 3, "ROUND(7, 0, 3)", "0"},
        {7, 0, -1, "ROUND(7, 0, -1)", "0"},
        {2, 0, 2, "ROUND(2, 0, rsMax)", "3"},   // rsMax adds a unit even when nothing was cut
    };
    // Mode 0 (rsMin) cuts, 1 (rsMid) rounds a tie to the even digit, and 2 (rsMax) cuts towards
    // zero and adds one unit. So 1250 at -2 is 12.5 hundreds and gives 1200, while -1.234 at 2 is
    // cut to -1.23 and becomes -1.22. Any other mode tried here gives 0.
    for (const auto& c : cases) {
        EXPECT_EQ(RunScript(std::string("RESULT = ") + c.Script), kvtest::DesktopNumber(c.Expected).toStdString()) << c.Script;
        // Calls the function directly as well, with the point fixed as separator, so a failure
        // shows whether the rounding or the script around it is wrong.
        EXPECT_EQ(kv::FloatToGeneralText(kv::ScriptRound(c.X, c.N, c.Mode), "."), c.Expected) << c.Script;
    }
    EXPECT_EQ(kv::ScriptRound(2.5, 0, 1), 2.0);
    EXPECT_EQ(kv::ScriptRound(1250, -2, 1), 1200.0);
    // A call cut short leaves its arguments but calls nothing.
    EXPECT_EQ(RunScript("RESULT = ROUND(2.5, 0"), kvtest::DesktopNumber("2.5").toStdString());
    // A semicolon parts the arguments just as a comma does.
    EXPECT_EQ(RunScript("RESULT = ROUND(2.5; 0; rsMid)"), "2");
}

TEST(CalcScript, ClosingBracketIsTheOneCompileError)
{
    EXPECT_EQ(ErrorOf("RESULT = (1 + 2"), "Ожидалась закрывающая скобка \")\"");
    // The scanner classes "]" as a closing token too, but the compiler accepts only ")" here.
    EXPECT_EQ(ErrorOf("RESULT = (1 + 2]"), "Ожидалась закрывающая скобка \")\"");
    EXPECT_EQ(RunScript("RESULT = (1 + 2)"), "3");
}

// Each statement leaves one value on the stack, so count is also the stack depth reached.
std::string Statements(int count)
{
    std::string script;
    for (int i = 0; i < count; ++i)
        script += "RESULT = 1; ";
    return script;
}

// NestedSum(3) is "1+(1+(1))". No addition can run before the innermost 1 is pushed, so the stack
// holds as many values as there are ones, and the sum equals that number.
std::string NestedSum(int ones)
{
    // 1+(1+(...(1+1)...)): every "1" waits on the stack for the group after it.
    std::string script = "RESULT = ";
    for (int i = 1; i < ones; ++i)
        script += "1+(";
    script += "1";
    script.append(ones - 1, ')');
    return script;
}

TEST(CalcScript, StackHoldsExactly101Values)
{
    // Tests the limit from both sides and in two ways, by values left behind and by pending
    // operands: 101 fit and the next push fails.
    EXPECT_EQ(RunScript(Statements(101)), "1");
    EXPECT_EQ(ErrorOf(Statements(102)), "Переполнение стека значений");
    EXPECT_EQ(RunScript(NestedSum(101)), "101");
    EXPECT_EQ(ErrorOf(NestedSum(102)), "Переполнение стека значений");
    // An operator needs two values, and each of these scripts has pushed only one when it runs.
    EXPECT_EQ(ErrorOf("RESULT = 1 +"), "Недостаточно значений в стеке");
    EXPECT_EQ(ErrorOf("RESULT = * 2"), "Недостаточно значений в стеке");
}

TEST(CalcScript, DeepNestingIsRefusedNotFatal)
{
    // The brackets are never closed, yet the error is about depth: the limit stops the compiler
    // before it looks for a closing bracket. Signs and nested IFs below are further ways to nest
    // and must meet the same limit.
    const std::string deep = "RESULT = " + std::string(100000, '(') + "1";
    EXPECT_EQ(ErrorOf(deep), "Слишком глубокая вложенность выражения");
    EXPECT_EQ(ErrorOf("RESULT = " + std::string(100000, '-') + "1"), "Слишком глубокая вложенность выражения");
    std::string ifs;
    for (int i = 0; i < 100000; ++i)
        ifs += "IF 1 THEN ";
    EXPECT_EQ(ErrorOf(ifs), "Слишком глубокая вложенность выражения");
}

TEST(CalcScript, ScannerTokens)
{
    // Words and signs differ: "and" and "Or" become compare tokens "&" and "|", while a written &
    // or | is an error token. That is why "3 & 1" gives 3 in the worked examples. Either quote
    // closes a string, so the quote after it in 'it"s' ends the text and s becomes a name.
    struct {
        const char* Source;
        std::vector<std::pair<int, std::string>> Tokens;
    } const cases[] = {
        {"a_1 @Fld <= >= <> < > =",
         {{kv::tkIdent, "a_1"}, {kv::tkIdent, "@Fld"}, {kv::tkCompare, "<="}, {kv::tkCompare, ">="},
          {kv::tkCompare, "<>"}, {kv::tkCompare, "<"}, {kv::tkCompare, ">"}, {kv::tkCompare, "="}}},
        {"12 3.5 1.2.3", {{kv::tkInteger, "12"}, {kv::tkFloat, "3.5"}, {kv::tkError, "1.2"}, {kv::tkError, "."},
                          {kv::tkInteger, "3"}}},
        {";,:([)]", {{kv::tkSymbol, ";"}, {kv::tkSymbol, ","}, {kv::tkSymbol, ":"}, {kv::tkOpen, "("},
                     {kv::tkOpen, "["}, {kv::tkClose, ")"}, {kv::tkClose, "]"}}},
        {"x!y & | and Or", {{kv::tkIdent, "x"}, {kv::tkError, "!"}, {kv::tkIdent, "y"}, {kv::tkError, "&"},
                            {kv::tkError, "|"}, {kv::tkCompare, "&"}, {kv::tkCompare, "|"}}},
        {"'it\"s' \"open", {{kv::tkString, "it"}, {kv::tkIdent, "s"}, {kv::tkString, " "}, {kv::tkIdent, "open"}}},
        {"'a\rb'", {{kv::tkError, "a\rb"}}},
        {"''", {{kv::tkString, ""}}},
        {"2*-x/+", {{kv::tkInteger, "2"}, {kv::tkArith, "*"}, {kv::tkArith, "-"}, {kv::tkIdent, "x"},
                    {kv::tkArith, "/"}, {kv::tkArith, "+"}}},
        // A Cyrillic letter is two bytes; the second has no class.
        {"\xD0\xA6", {{kv::tkIdent, "\xD0"}, {kv::tkError, "\xA6"}}},
    };
    for (const auto& c : cases) {
        kv::TLexAnalyst lex(c.Source);
        std::vector<std::pair<int, std::string>> tokens;
        // Reads until the end token, which is not stored, so the expected lists leave it out.
        for (;;) {
            const kv::TToken& token = lex.NextToken();
            if (token.Kind == kv::tkEnd)
                break;
            tokens.emplace_back(token.Kind, token.Text);
        }
        EXPECT_EQ(tokens, c.Tokens) << c.Source;
    }
}

} // namespace
