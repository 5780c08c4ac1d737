#pragma once

// The stack machine of the calculation script: dynamically typed values, the command list
// and the interpreter with its 101-cell value stack, and the ROUND function.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kv {

// A run-time or compile error of a script. Its text is what a cell shows in place of the
// calculation.
class EScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A dynamically typed script value: empty, Boolean, integer, floating number or text.
class TScriptValue {
public:
    enum class EKind { Empty, Boolean, Integer, Float, Text };

    TScriptValue() = default;
    static TScriptValue FromBool(bool value);
    static TScriptValue FromInt(int64_t value);
    static TScriptValue FromFloat(double value);
    static TScriptValue FromText(std::string value);

    EKind Kind() const { return FKind; }
    bool IsEmpty() const { return FKind == EKind::Empty; }
    bool AsBool() const { return FBool; }
    int64_t AsInt() const { return FInt; }
    double AsFloatValue() const { return FFloat; }
    const std::string& AsTextValue() const { return FText; }

    // Conversions as the machine applies them; a text that is no number in the user's
    // number format raises EScriptError.
    double ToFloat() const;
    int64_t ToInteger() const;
    // Empty text, Booleans "True"/"False", numbers in the general format with the user's
    // decimal separator.
    std::string ToText() const;

private:
    EKind FKind = EKind::Empty;
    bool FBool = false;
    int64_t FInt = 0;
    double FFloat = 0;
    std::string FText;
};

enum EOpCode : int32_t {
    opHalt = 0, opPush, opPop, opAdd, opSub, opMul, opDiv, opAnd, opOr,
    opEqual, opNotEqual, opLess, opGreater, opLessEqual, opGreaterEqual,
    opJmp, opJz, opCall
};

// The names of the operation codes, in code order.
const char* CommandName(int32_t kind);

struct TCommand {
    int32_t Kind = opHalt;
    TScriptValue Value;   // PUSH: the value; JMP/JZ: the target index
};

using TCode = std::vector<TCommand>;

// The interpreter. The stack holds at most 101 values; a 102nd push or a pop from the
// empty stack ends the run with an EScriptError.
class TTranslate {
public:
    static constexpr int kStackSize = 101;

    explicit TTranslate(const TCode* code = nullptr) : Code(code) {}

    void Run();
    void Push(TScriptValue value);
    TScriptValue Pop();

    int SP() const { return FSP; }
    const TScriptValue& Cell(int index) const { return FStack[index]; }

    const TCode* Code = nullptr;

private:
    TScriptValue FStack[kStackSize];
    int FSP = 0;
};

// ROUND(x, n, mode): mode 0 truncates, 1 rounds to nearest with ties to even, 2 truncates and
// adds one unit of the last kept place; n < 0 rounds to tens, hundreds and so on; other
// modes give 0.
double ScriptRound(double x, int64_t n, int64_t mode);

} // namespace kv
