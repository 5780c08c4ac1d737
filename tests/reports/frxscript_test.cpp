// Expressions and the script subset through a small host that knows a few data fields and
// objects.

#include "reports/frxscript.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace kv::report;

namespace {

// Evaluates expressions and runs scripts with a host that answers from small in-memory tables.
// Text goes through ParseExpression or ParseScript, and the interpreter then asks the host for
// whatever it does not know itself: data fields, names, functions and object members. The host
// also keeps a record, with assigned properties in props and uses of Engine in calls, so a test
// can check what a script did. A lookup that returns false ends as an EfrxScriptError in the
// interpreter.
class TestHost : public TfrxScriptHost {
public:
    QHash<QString, TfrxValue> fields{{"DS.PRICE", TfrxValue::FromFloat(1234.5)},
                                     {"DS.NAME", TfrxValue::FromText("Молоток")},
                                     {"DS.QTY", TfrxValue::FromInt(3)},
                                     {"DS.DAY", TfrxValue::FromText("05.05.2020")}};
    QHash<QString, QString> props; // "OBJ.PATH" → text
    QStringList calls;

    // Keys are compared in upper case, so ds.NAME and DS.Name are the same field. Without a field
    // part the whole name is the key, which is how <IDOrder> arrives.
    bool DataValue(const QString& ds, const QString& field, bool hasField, TfrxValue& out) override
    {
        const QString key = hasField ? (ds + "." + field).toUpper() : ds.toUpper();
        if (key == "IDORDER") {
            out = TfrxValue::FromInt(77);
            return true;
        }
        if (!fields.contains(key))
            return false;
        out = fields.value(key);
        return true;
    }
    // Memo1 is given out as an object reference rather than a value, so what follows the dot goes
    // on to GetMember or SetMember.
    bool NameValue(const QString& name, TfrxValue& out) override
    {
        if (name.compare("Page#", Qt::CaseInsensitive) == 0) {
            out = TfrxValue::FromInt(2);
            return true;
        }
        if (name.compare("Memo1", Qt::CaseInsensitive) == 0) {
            out = TfrxValue::FromObject("Memo1");
            return true;
        }
        return false;
    }
    // Twice reads its argument with value(0), which tolerates an empty list. Fill writes into
    // args[0], so it must be called with an argument; the new value reaches the script's variable
    // through VarParams.
    bool CallFunction(const QString& name, QList<TfrxValue>& args, const TfrxNode*, TfrxValue& out) override
    {
        if (name.compare("Twice", Qt::CaseInsensitive) == 0) {
            out = TfrxValue::FromInt(args.value(0).ToInt() * 2);
            return true;
        }
        if (name.compare("Fill", Qt::CaseInsensitive) == 0) {
            args[0] = TfrxValue::FromText("заполнено");
            out = TfrxValue::FromBool(true);
            return true;
        }
        return false;
    }
    // Gives the positions of the arguments passed by reference. Without the 0 for Fill, the text
    // written into args[0] would not come back to the caller's variable.
    QList<int> VarParams(const QString& name) override
    {
        return name.compare("Fill", Qt::CaseInsensitive) == 0 ? QList<int>{0} : QList<int>{};
    }
    // args is null for a plain property and set for a call or an index, so ds.Value['NAME'] is
    // served as a field lookup. Uses of Engine are recorded as "AddAnchor(итого)", with only the
    // first argument, or as the bare path without brackets, and answer True. Other objects can
    // read only what was assigned before.
    bool GetMember(const QString& object, const QStringList& path, const QList<TfrxValue>* args, TfrxValue& out) override
    {
        if (object.compare("ds", Qt::CaseInsensitive) == 0 && path == QStringList{"Value"} && args) {
            return DataValue("ds", args->value(0).ToText(), true, out);
        }
        if (object.compare("Engine", Qt::CaseInsensitive) == 0) {
            calls << path.join('.') + (args ? "(" + (args->isEmpty() ? QString() : args->at(0).ToText()) + ")" : QString());
            out = TfrxValue::FromBool(true);
            return true;
        }
        const QString key = (object + "." + path.join('.')).toUpper();
        if (!props.contains(key))
            return false;
        out = TfrxValue::FromText(props.value(key));
        return true;
    }
    // Only Memo1 can be written. A nested path is stored as one key, so Memo1.Font.Color becomes
    // "MEMO1.FONT.COLOR", and the value is kept as text.
    bool SetMember(const QString& object, const QStringList& path, const TfrxValue& value) override
    {
        if (object.compare("Memo1", Qt::CaseInsensitive) != 0)
            return false;
        props.insert((object + "." + path.join('.')).toUpper(), value.ToText());
        return true;
    }
};

// The program is empty, so an expression sees no script variables or routines, only built-in
// functions and the host. Faults in parsing and in evaluation both leave as exceptions.
QString Eval(const QString& expression, TestHost& host)
{
    TfrxProgram empty;
    TfrxInterpreter interp(empty, host);
    return interp.Evaluate(*ParseExpression(expression)).ToText();
}

} // namespace

TEST(FrxExpression, Values)
{
    struct Case {
        const char* name;
        const char* expression;
        QString expected;
    };
    // Some expected values rule out a likely mistake. Round goes to the even neighbour, 2 + 4 = 6,
    // where rounding halves up would give 7. The dates compare as dates; as texts "02..." would be
    // less than "31...". IIF must leave the unused branch alone, since the missing field would
    // throw. Copy and Pos count from 1, so Copy('Молоток', 2, 3) starts at the second letter.
    const std::vector<Case> cases = {
        {"integer arithmetic", "2 + 3 * 4 - 1", "13"},
        {"division gives a float", "7 / 2", "3,5"},
        {"div and mod", "17 div 5 + 17 mod 5", "5"},
        {"precedence with parentheses", "(2 + 3) * 4", "20"},
        {"unary minus", "-3 + 10", "7"},
        {"text joined", "'a' + 'б' + 'c'", "aбc"},
        {"quote in text", "'O''Brien'", "O'Brien"},
        {"char codes", "'a'#13#10'b'", "a\r\nb"},
        {"comparison", "3 > 2", "True"},
        {"and or not", "(1 < 2) and not (2 < 1) or False", "True"},
        {"data field", "<ds.\"PRICE\">", "1234,5"},
        {"data field without quotes", "<ds.NAME>", "Молоток"},
        {"data field without angle brackets", "ds.\"NAME\" + '!'", "Молоток!"},
        {"variable", "<IDOrder>", "77"},
        {"field times number", "<ds.\"PRICE\"> * <ds.\"QTY\">", "3703,5"},
        {"number joined to text", "'Кол-во: ' + IntToStr(<ds.QTY>)", "Кол-во: 3"},
        {"page number", "Page#", "2"},
        {"IIF true", "IIF(<ds.\"QTY\"> > 2, 'много', 'мало')", "много"},
        {"IIF false branch not evaluated", "IIF(1 = 1, 'да', <ds.\"MISSING\">)", "да"},
        {"Copy", "Copy('Молоток', 2, 3)", "оло"},
        {"Copy past the end", "Copy('abc', 5, 2)", ""},
        {"Pos", "Pos('ток', 'Молоток')", "5"},
        {"Length", "Length(<ds.NAME>)", "7"},
        {"UpperCase", "UpperCase('молоток')", "МОЛОТОК"},
        {"Trim", "Trim('  x  ')", "x"},
        {"FormatFloat", "FormatFloat('#,##0.00', 1234567.891)", "1\u00A0234\u00A0567,89"},
        {"Format n", "Format('%2.2n', [1234.5])", "1\u00A0234,50"},
        {"Format d and s", "Format('%d шт. %s', [3, 'ok'])", "3 шт. ok"},
        {"Format f", "Format('%.3f', [2.5])", "2,500"},
        {"FormatDateTime of date text", "FormatDateTime('d mmmm yyyy', <ds.DAY>)", "5 Май 2020"},
        {"FormatDateTime dd.mm.yyyy", "FormatDateTime('dd.mm.yyyy', StrToDate('1.2.2021'))", "01.02.2021"},
        {"date text plus days", "DateToStr(StrToDate(<ds.DAY>) + 1)", "06.05.2020"},
        {"date texts compare as dates", "StrToDate('02.01.2021') > StrToDate('31.12.2020')", "True"},
        {"Round half", "Round(2.5) + Round(3.5)", "6"},
        {"Trunc", "Trunc(-2.7)", "-2"},
        {"StrToFloat with comma", "StrToFloat('2,5') * 2", "5"},
        {"host function", "Twice(21)", "42"},
        {"dataset Value", "ds.Value['NAME']", "Молоток"},
        {"engine call", "Engine.FinalPass", "True"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHost host;
        // Caught for each case, so one fault is reported under its name and the remaining cases
        // still run.
        try {
            EXPECT_EQ(Eval(QString::fromUtf8(c.expression), host), c.expected);
        } catch (const EfrxScriptError& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST(FrxExpression, Faults)
{
    struct Case {
        const char* name;
        const char* expression;
    };
    // Covers lookups, arithmetic, syntax and conversion. The deeply nested case has to end in the
    // same exception and not in an exhausted stack.
    const std::vector<Case> cases = {
        {"unknown field", "<ds.\"NOPE\">"},
        {"unknown variable", "<NoSuchVar>"},
        {"unknown name", "NoSuchThing"},
        {"unknown function", "NoSuchFunc(1)"},
        {"division by zero", "1 / 0"},
        {"mod by zero", "1 mod 0"},
        {"unclosed parenthesis", "(1 + 2"},
        {"unclosed string", "'abc"},
        {"dangling operator", "1 +"},
        {"trailing text", "1 2"},
        {"bad character", "1 ? 2"},
        {"StrToInt of text", "StrToInt('x')"},
        {"deep nesting", "((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
                         "((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHost host;
        EXPECT_THROW(Eval(QString::fromUtf8(c.expression), host), EfrxScriptError);
    }
}

TEST(FrxScript, MainBlockProceduresAndProperties)
{
    // RunMain sets Total to 0 and calls Loop, which adds 1 + 2 + 3 + 4 = 10 and then doubles while
    // below 100: 20, 40, 80, 160. The event procedure is only declared at that point and runs
    // later through CallRoutine.
    const QString script = QStringLiteral(
        "var\n  Total: Integer;\n  Names: String;\n\n"
        "function Square(X: Integer): Integer;\nbegin\n  Result := X * X;\nend;\n\n"
        "procedure Memo1OnBeforePrint(Sender: TfrxComponent);\nvar\n  Local: Integer;\nbegin\n"
        "  Local := Square(<ds.\"QTY\">);\n"
        "  if Local > 5 then\n  begin\n    Memo1.Text := 'квадрат ' + IntToStr(Local);\n    Memo1.Font.Color := 255;\n  end\n"
        "  else\n    Memo1.Visible := False;\n"
        "  Sender.Tag := 5;\n"
        "end;\n\n"
        "procedure Loop;\nvar I: Integer;\nbegin\n  for I := 1 to 4 do Total := Total + I;\n"
        "  while Total < 100 do Total := Total * 2;\nend;\n\n"
        "begin\n  Total := 0; { comment }\n  Loop; // another\n  Engine.AddAnchor('итого');\n"
        "  Fill(Names);\nend.");
    TestHost host;
    TfrxProgram program = ParseScript(script);
    TfrxInterpreter interp(program, host);
    interp.RunMain();
    TfrxValue total, names;
    // The variable is declared as Total, so this also shows that names ignore case and that
    // globals can be read after the main block has ended.
    ASSERT_TRUE(interp.GetVariable("total", total));
    EXPECT_EQ(total.ToInt(), 160);
    ASSERT_TRUE(interp.GetVariable("Names", names));
    EXPECT_EQ(names.ToText(), "заполнено");
    EXPECT_EQ(host.calls, QStringList({"AddAnchor(итого)"}));

    // QTY is 3, so Square gives 9 and the branch for values above 5 runs; Visible in the other
    // branch must stay unwritten. Sender holds the reference to Memo1, which is why Sender.Tag is
    // stored as MEMO1.TAG.
    ASSERT_TRUE(interp.CallRoutine("memo1onbeforeprint", {TfrxValue::FromObject("Memo1")}));
    EXPECT_EQ(host.props.value("MEMO1.TEXT"), "квадрат 9");
    EXPECT_EQ(host.props.value("MEMO1.FONT.COLOR"), "255");
    EXPECT_EQ(host.props.value("MEMO1.TAG"), "5");
    EXPECT_FALSE(host.props.contains("MEMO1.VISIBLE"));
    // A routine that doesn't exist is answered with false, not with an exception.
    EXPECT_FALSE(interp.CallRoutine("NoSuchProcedure", {}));
}

TEST(FrxScript, RunawayAndBrokenScripts)
{
    struct Case {
        const char* name;
        const char* script;
        bool parses;
    };
    // The first three parse and must fail while running; the interpreter itself has to stop the
    // endless loop and the endless recursion. The last three already fail in the parser.
    const std::vector<Case> cases = {
        {"endless loop", "begin while True do ; end.", true},
        {"endless recursion", "procedure P; begin P; end; begin P; end.", true},
        {"assignment to a function result", "begin IntToStr(1) := 2; end.", true},
        {"missing end", "begin Total := 1;", false},
        {"stray keyword", "begin then; end.", false},
        {"procedure without body", "procedure P; var X: Integer;", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHost host;
        if (!c.parses) {
            // the fault is named with its line; what could be read stays
            const TfrxProgram program = ParseScript(QString::fromUtf8(c.script));
            ASSERT_EQ(program.errors.size(), 1) << program.errors.join('\n').toStdString();
            EXPECT_TRUE(program.errors[0].contains("строке 1"));
            continue;
        }
        TfrxProgram program = ParseScript(QString::fromUtf8(c.script));
        TfrxInterpreter interp(program, host);
        EXPECT_THROW(interp.RunMain(), EfrxScriptError);
    }
}

TEST(FrxValueText, RussianForms)
{
    EXPECT_EQ(FloatToText(2.5), "2,5");
    EXPECT_EQ(FloatToText(-0.125), "-0,125");
    // A date is a day number whose fraction is the time of day: 43956 is 05.05.2020, .5 is noon
    // and .75 is 18:00. The time is written only when there is a fraction.
    EXPECT_EQ(TfrxValue::FromDate(43956).ToText(), "05.05.2020");
    EXPECT_EQ(TfrxValue::FromDate(43956.5).ToText(), "05.05.2020 12:00:00");
    double d = 0;
    EXPECT_TRUE(TryTextToDate("5.5.2020", d));
    EXPECT_EQ(d, 43956);
    // The day has to exist in its month; the pattern alone is not enough.
    EXPECT_FALSE(TryTextToDate("31.02.2020", d));
    EXPECT_TRUE(TfrxValue::FromText("05.05.2020").IsDateLike());
    EXPECT_EQ(FormatValues("%m", {TfrxValue::FromFloat(-1500)}), "-1\u00A0500,00 р.");
    // A width pads on the left, so 42 in five places gets three spaces; a minus sign pads on the
    // right.
    EXPECT_EQ(FormatValues("%5d|%-4s|", {TfrxValue::FromInt(42), TfrxValue::FromText("ab")}), "   42|ab  |");
    EXPECT_EQ(FormatDateTimeText("dd.mm.yy hh:nn", 43956.75), "05.05.20 18:00");
}
