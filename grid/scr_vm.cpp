/*
 * Executes the command list on a stack of typed values. TTranslate::Run walks the list by index;
 * an operator pops its operands and pushes one result, and jumps replace the index. The kinds of
 * the operands choose the path: two texts are joined or compared as strings, integral kinds are
 * added, subtracted and multiplied exactly, and the rest goes through ToFloat, where a text has to
 * read as a number. Failures raise EScriptError, which ends the run with the stack as it stood.
 */
#include "grid/scr_vm.h"

#include "grid/templatenumbers.h"

#include <cmath>
#include <utility>

namespace kv {

namespace {

// Indexed by operation code, so the order has to follow EOpCode. A code added after opCall also
// needs the bound in CommandName moved.
const char* const kCommandNames[] = {"HALT", "PUSH", "POP", "ADD", "SUB", "MUL", "DIV", "AND", "OR",
                                     "=", "<>", "<", ">", "<=", ">=", "JMP", "JZ", "CALL"};

// Empty counts as the integer 0 and a Boolean as 0 or -1, the values ToInteger gives them.
bool IsIntegral(const TScriptValue& v)
{
    using K = TScriptValue::EKind;
    return v.Kind() == K::Integer || v.Kind() == K::Boolean || v.Kind() == K::Empty;
}

bool IsText(const TScriptValue& v) { return v.Kind() == TScriptValue::EKind::Text; }

// A tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4. For -2.5 the floor is -3, which
// is odd, so the result is -2.
double RoundHalfEven(double v)
{
    const double floor = std::floor(v);
    const double diff = v - floor;
    if (diff < 0.5)
        return floor;
    if (diff > 0.5)
        return floor + 1;
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

TScriptValue Arithmetic(int32_t op, const TScriptValue& a, const TScriptValue& b)
{
    // Only "+" between two texts joins them: "2" + "3" is "23", while "2" - "3" reads both as
    // numbers and gives -1.
    if (op == opAdd && IsText(a) && IsText(b))
        return TScriptValue::FromText(a.AsTextValue() + b.AsTextValue());
    // Division is left out because its result is a floating number even for whole operands. A sum,
    // difference or product that does not fit 64 bits falls through to the double calculation
    // below.
    if (op != opDiv && IsIntegral(a) && IsIntegral(b)) {
        const int64_t x = a.ToInteger();
        const int64_t y = b.ToInteger();
        int64_t r = 0;
        bool overflow = false;
        switch (op) {
        case opAdd: overflow = __builtin_add_overflow(x, y, &r); break;
        case opSub: overflow = __builtin_sub_overflow(x, y, &r); break;
        default: overflow = __builtin_mul_overflow(x, y, &r); break;
        }
        if (!overflow)
            return TScriptValue::FromInt(r);
    }
    const double x = a.ToFloat();
    const double y = b.ToFloat();
    switch (op) {
    case opAdd: return TScriptValue::FromFloat(x + y);
    case opSub: return TScriptValue::FromFloat(x - y);
    case opMul: return TScriptValue::FromFloat(x * y);
    default:
        // Tested by hand, since a floating division by zero would quietly yield an infinity or
        // NaN.
        if (y == 0)
            throw EScriptError("Деление на ноль");
        return TScriptValue::FromFloat(x / y);
    }
}

TScriptValue Logical(int32_t op, const TScriptValue& a, const TScriptValue& b)
{
    using K = TScriptValue::EKind;
    // Two Booleans stay Boolean. Other operands are rounded to integers and combined bit by bit: 6
    // AND 3 is 2, and True, being -1 with all bits set, leaves 6 unchanged in True AND 6.
    if (a.Kind() == K::Boolean && b.Kind() == K::Boolean)
        return TScriptValue::FromBool(op == opAnd ? (a.AsBool() && b.AsBool()) : (a.AsBool() || b.AsBool()));
    const int64_t x = a.ToInteger();
    const int64_t y = b.ToInteger();
    return TScriptValue::FromInt(op == opAnd ? (x & y) : (x | y));
}

TScriptValue Compare(int32_t op, const TScriptValue& a, const TScriptValue& b)
{
    int order = 0;
    // Two texts are compared byte by byte, so "10" is less than "9"; as soon as one side is not a
    // text, both are compared as numbers.
    if (IsText(a) && IsText(b)) {
        const int c = a.AsTextValue().compare(b.AsTextValue());
        order = c < 0 ? -1 : (c > 0 ? 1 : 0);
    } else {
        const double x = a.ToFloat();
        const double y = b.ToFloat();
        order = x < y ? -1 : (x > y ? 1 : 0);
        if (std::isnan(x) || std::isnan(y))
            order = 2;   // unordered: only "<>" holds
    }
    switch (op) {
    case opEqual: return TScriptValue::FromBool(order == 0);
    case opNotEqual: return TScriptValue::FromBool(order != 0);
    case opLess: return TScriptValue::FromBool(order == -1);
    case opGreater: return TScriptValue::FromBool(order == 1);
    case opLessEqual: return TScriptValue::FromBool(order == -1 || order == 0);
    default: return TScriptValue::FromBool(order == 1 || order == 0);
    }
}

// The condition of opJz. A text is converted first, so one that is no number raises an error
// instead of choosing a branch.
bool IsZero(const TScriptValue& v)
{
    using K = TScriptValue::EKind;
    switch (v.Kind()) {
    case K::Boolean: return !v.AsBool();
    case K::Integer: return v.AsInt() == 0;
    case K::Empty: return true;
    default: return v.ToFloat() == 0;
    }
}

} // namespace

TScriptValue TScriptValue::FromBool(bool value)
{
    TScriptValue v;
    v.FKind = EKind::Boolean;
    v.FBool = value;
    return v;
}

TScriptValue TScriptValue::FromInt(int64_t value)
{
    TScriptValue v;
    v.FKind = EKind::Integer;
    v.FInt = value;
    return v;
}

TScriptValue TScriptValue::FromFloat(double value)
{
    TScriptValue v;
    v.FKind = EKind::Float;
    v.FFloat = value;
    return v;
}

TScriptValue TScriptValue::FromText(std::string value)
{
    TScriptValue v;
    v.FKind = EKind::Text;
    v.FText = std::move(value);
    return v;
}

double TScriptValue::ToFloat() const
{
    switch (FKind) {
    case EKind::Empty: return 0;
    case EKind::Boolean: return FBool ? -1 : 0;
    case EKind::Integer: return static_cast<double>(FInt);
    case EKind::Float: return FFloat;
    case EKind::Text: break;
    }
    double value = 0;
    if (!TryReadNumber(FText, SystemNumberSeparators().Decimal, value))
        throw EScriptError("Текст \"" + FText + "\" не является числом");
    return value;
}

int64_t TScriptValue::ToInteger() const
{
    switch (FKind) {
    case EKind::Empty: return 0;
    case EKind::Boolean: return FBool ? -1 : 0;
    case EKind::Integer: return FInt;
    default: break;
    }
    const double rounded = RoundHalfEven(ToFloat());
    // The upper bound is exclusive because 2^63 itself does not fit, while -2^63 does. Written as
    // a negated test it also refuses NaN, for which both comparisons are false; casting such
    // values would be undefined.
    if (!(rounded >= -9.2233720368547758e18 && rounded < 9.2233720368547758e18))
        throw EScriptError("Число вне допустимого диапазона");
    return static_cast<int64_t>(rounded);
}

std::string TScriptValue::ToText() const
{
    switch (FKind) {
    case EKind::Empty: return {};
    case EKind::Boolean: return FBool ? "True" : "False";
    case EKind::Integer: return std::to_string(FInt);
    case EKind::Float: return FloatToGeneralText(FFloat, SystemNumberSeparators().Decimal);
    case EKind::Text: return FText;
    }
    return {};
}

const char* CommandName(int32_t kind)
{
    if (kind < 0 || kind > opCall)
        return "";
    return kCommandNames[kind];
}

void TTranslate::Push(TScriptValue value)
{
    if (FSP >= kStackSize)
        throw EScriptError("Переполнение стека значений");
    FStack[FSP++] = std::move(value);
}

TScriptValue TTranslate::Pop()
{
    if (FSP <= 0)
        throw EScriptError("Недостаточно значений в стеке");
    // The value is moved out; the cell above the new top is not read again before a Push
    // overwrites it.
    return std::move(FStack[--FSP]);
}

// FSP is not reset here, so a second Run of the same object continues on top of the values left by
// the first. Code is not owned and has to live until the run ends.
void TTranslate::Run()
{
    if (!Code)
        return;
    const TCode& code = *Code;
    size_t i = 0;
    while (i < code.size()) {
        const TCommand& command = code[i];
        size_t next = i + 1;
        switch (command.Kind) {
        case opHalt:
            return;
        case opPush:
            Push(command.Value);
            break;
        case opPop:
            break;
        case opAdd:
        case opSub:
        case opMul:
        case opDiv: {
            // The right operand was pushed last and comes off first: for 7 - 2, b is 2 and a is 7.
            const TScriptValue b = Pop();
            const TScriptValue a = Pop();
            Push(Arithmetic(command.Kind, a, b));
            break;
        }
        case opAnd:
        case opOr: {
            const TScriptValue b = Pop();
            const TScriptValue a = Pop();
            Push(Logical(command.Kind, a, b));
            break;
        }
        case opEqual:
        case opNotEqual:
        case opLess:
        case opGreater:
        case opLessEqual:
        case opGreaterEqual: {
            const TScriptValue b = Pop();
            const TScriptValue a = Pop();
            Push(Compare(command.Kind, a, b));
            break;
        }
        case opJmp:
            // Targets are absolute indexes. The script compiler emits forward jumps only, which is
            // what makes its programs end; the machine itself does not limit the number of steps.
            next = static_cast<size_t>(command.Value.AsInt());
            break;
        case opJz:
            if (IsZero(Pop()))
                next = static_cast<size_t>(command.Value.AsInt());
            break;
        case opCall: {
            // The name lies on top, then mode, n and x, so the pops must stay in this order and in
            // separate statements.
            const TScriptValue name = Pop();
            if (!IsText(name) || name.AsTextValue() != "ROUND")
                throw EScriptError("Неизвестная функция " + name.ToText());
            const int64_t mode = Pop().ToInteger();
            const int64_t n = Pop().ToInteger();
            const double x = Pop().ToFloat();
            Push(TScriptValue::FromFloat(ScriptRound(x, n, mode)));
            break;
        }
        default:
            throw EScriptError("Неизвестная команда");
        }
        i = next;
    }
}

// Scales by a power of ten, cuts or rounds, and scales back. For x = 1.25 and n = 1 the scaled
// value is 12.5: mode 0 gives 1.2, mode 1 also 1.2 by the tie rule, mode 2 gives 1.3. With n = -2,
// 1234.5 becomes 12.345 and gives 1200, 1200 and 1300.
double ScriptRound(double x, int64_t n, int64_t mode)
{
    if (mode < 0 || mode > 2)
        return 0;
    // Powers of ten are exact in a double far beyond the 9 places a 32-bit scale allows.
    const int64_t places = n < -300 || n > 300 ? 300 : (n < 0 ? -n : n);
    const double p = std::pow(10.0, static_cast<double>(places));
    if (mode == 1)
        return n >= 0 ? RoundHalfEven(p * x) / p : p * RoundHalfEven(x / p);
    // Truncation goes toward zero, so with n = 0 the value -2.7 gives -2 in mode 0 and -1 in mode
    // 2.
    double r = n >= 0 ? std::trunc(p * x) / p : p * std::trunc(x / p);
    if (mode == 2)
        r += n >= 0 ? 1 / p : p;
    return r;
}

} // namespace kv
