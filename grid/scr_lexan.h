#pragma once

// The compiler of the calculation script: recursive descent over the scanner's tokens into
// stack-machine commands, run at once. Row fields are read while compiling.

#include "grid/scr_parse.h"
#include "grid/scr_vm.h"

#include <string>
#include <string_view>
#include <vector>

namespace kv {

class TTemplateFieldSource;

struct TVariable {
    std::string Name;
    TScriptValue Value;
};

class TScriptLexAn {
public:
    TScriptLexAn();

    // The row whose fields "@name" refers to; not owned, may be none.
    const TTemplateFieldSource* Row = nullptr;

    void SetProgramText(std::string_view text) { FSource = text; }
    // Compiles and runs the script; answers its value (empty when it leaves none).
    // Errors raise EScriptError.
    TScriptValue Run();
    void Compile();
    void SetVariable(std::string_view name, TScriptValue value);
    bool GetVariable(std::string_view name, TScriptValue& value) const;

    const TCode& Code() const { return FCode; }
    const TScriptValue& Result() const { return FResult; }

private:
    bool IsWord(std::string_view word) const;
    void Emit(int32_t kind, TScriptValue value = {});
    void Statements();
    void Assignment();
    void IfStatement();
    void Branch();
    void Expression();
    void Term();
    void Factor();
    void NegatedFactor();
    void RoundCall();
    void Enter();

    std::string FSource;
    TCode FCode;
    std::vector<TVariable> FVariables;
    TScriptValue FResult;
    TLexAnalyst* FLex = nullptr;
    int FDepth = 0;
};

} // namespace kv
