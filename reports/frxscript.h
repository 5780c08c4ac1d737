#pragma once

// The report script: a small Pascal dialect. One parser serves the template's script text
// (global "var", procedures and functions, the main "begin … end." block) and the expressions
// inside memo texts ("[…]"). Names the script does not define itself (data references
// <ds."F"> and <var>, report objects and their properties, the engine's functions) are
// answered by a host, so the interpreter keeps no global state and nested runs are safe.
//
// Faults raise EfrxScriptError; a runaway loop or recursion ends with that error too.

#include "reports/frxvalue.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kv::report {

class EfrxScriptError : public std::runtime_error {
public:
    explicit EfrxScriptError(const QString& message) : std::runtime_error(message.toStdString()) {}
    // With the script line of the statement that failed, when known.
    QString Message() const
    {
        const QString text = QString::fromStdString(what());
        return line > 0 ? QStringLiteral("строка %1: %2").arg(line).arg(text) : text;
    }
    int line = 0;
};

// A limit of the run (steps, recursion): no try … except of the script catches it.
class EfrxScriptLimit : public EfrxScriptError {
public:
    using EfrxScriptError::EfrxScriptError;
};

struct TfrxNode;
using TfrxNodePtr = std::shared_ptr<TfrxNode>;

// One part of a designator after its first name: ".name", "(args)" or "[args]".
struct TfrxDesignatorPart {
    enum Kind { Member, Call, Index } kind = Member;
    QString name;
    std::vector<TfrxNodePtr> args;
};

struct TfrxNode {
    enum Kind {
        Literal, DataRef, Designator, Unary, Binary,
        Block, Assign, If, While, For, CallStmt, Exit, Empty, Repeat, Case, With, Try
    } kind = Empty;
    TfrxValue value;                  // Literal
    QString name;                     // DataRef dataset / variable; Designator first name; operator
    QString field;                    // DataRef field
    bool hasField = false;            // DataRef: <ds."F"> rather than <var>
    std::vector<TfrxDesignatorPart> parts; // Designator
    std::vector<TfrxNodePtr> kids;    // operands, statements, branches
    bool downTo = false;              // For; Try: finally rather than except
    int line = 0;                     // statements: the script line they start on
};

struct TfrxRoutine {
    QString name;
    QStringList params;               // upper-case
    std::vector<bool> varParams;
    QStringList locals;               // upper-case
    QStringList arrays;               // the locals declared as arrays
    // Declared types (upper-case) of locals and, for a function, of RESULT: their start values.
    QHash<QString, QString> types;
    bool isFunction = false;
    TfrxNodePtr body;
};

struct TfrxProgram {
    QStringList globals;              // upper-case
    QStringList arrays;               // the globals declared as arrays
    QHash<QString, QString> types;    // declared type (upper-case) of each global
    QHash<QString, TfrxRoutine> routines; // by upper-case name
    TfrxNodePtr main;                 // may be null
    // Faults of the text, one line each with its line number: the statement or routine a fault
    // is in is left out, the rest runs.
    QStringList errors;
    // Routines left out for a fault in them (upper-case): their events stay silent, the fault
    // being named already.
    QStringList dropped;
};

// Parses a whole script. An empty text gives an empty program.
TfrxProgram ParseScript(const QString& text);
// Parses one expression (the inside of "[…]").
TfrxNodePtr ParseExpression(const QString& text);
// The value a variable of a declared type starts with, as the script language gives it: 0 for
// integers, 0.0 for floats, 30.12.1899 for dates, False, an empty text; null for a variant or
// an object.
TfrxValue ZeroOfType(const QString& upperType);

// What the interpreter asks for names it does not know.
class TfrxScriptHost {
public:
    virtual ~TfrxScriptHost() = default;
    // <ds."F"> (hasField) or <var>; false when unknown.
    virtual bool DataValue(const QString& dataset, const QString& field, bool hasField, TfrxValue& out) = 0;
    // A bare name ("Page#", "clRed", an object name, a variable of the report); false when unknown.
    virtual bool NameValue(const QString& name, TfrxValue& out) = 0;
    // A function or procedure call. `node` identifies the call site (aggregates keep state
    // per site). Arguments may be changed for var parameters listed by VarParams. False when unknown.
    virtual bool CallFunction(const QString& name, QList<TfrxValue>& args, const TfrxNode* node, TfrxValue& out) = 0;
    virtual QList<int> VarParams(const QString& name) { return {}; }
    // Member access on an object: path is the dotted member names after the object, args
    // the call or index arguments (isCall tells which, or none). False when unknown.
    virtual bool GetMember(const QString& object, const QStringList& path, const QList<TfrxValue>* args, TfrxValue& out) = 0;
    virtual bool SetMember(const QString& object, const QStringList& path, const TfrxValue& value) = 0;
};

class TfrxInterpreter {
public:
    TfrxInterpreter(const TfrxProgram& program, TfrxScriptHost& host);

    // Runs the main block once (global variables start at their type's zero value).
    void RunMain();
    // The same, statement by statement: a fault ends only the main block's statement it occurs
    // in, is handed to `fault` with that statement's line, and the next statement runs. A limit
    // of the run (EfrxScriptLimit) still ends the block.
    void RunMain(const std::function<void(int line, const std::exception& error)>& fault);
    // Calls a procedure or function of the script; false when the script has none of that name.
    bool CallRoutine(const QString& name, const QList<TfrxValue>& args, TfrxValue* result = nullptr);
    bool HasRoutine(const QString& name) const;
    TfrxValue Evaluate(const TfrxNode& node);

    // Variables of the script (global), by name without regard to case.
    bool GetVariable(const QString& name, TfrxValue& out) const;

    // The global variables and arrays as they are now, to be put back when what the script did
    // since is to be done again (a band built anew on the next page). Cheap: shared until changed.
    struct TState {
        QHash<QString, TfrxValue> globals;
        QHash<QString, QHash<QString, TfrxValue>> arrays;
    };
    TState SaveState() const { return {m_globals, m_globalArrays}; }
    void RestoreState(const TState& state)
    {
        m_globals = state.globals;
        m_globalArrays = state.arrays;
    }

    // The step budget of one outermost call; exceeded → EfrxScriptError.
    static constexpr qint64 kMaxSteps = 5'000'000;
    // One budget for every call from now on instead of one per call (a whole report run).
    void SetTotalStepBudget(qint64 steps) { m_totalBudget = steps; m_steps = 0; }
    static constexpr int kMaxDepth = 200;

private:
    using TArray = QHash<QString, TfrxValue>; // elements by index text
    struct Frame {
        QHash<QString, TfrxValue> vars;
        QHash<QString, TArray> arrays;
    };
    TArray* FindArray(const QString& upperName);
    // Inc, Dec, Delete and Insert change their first (Insert: second) argument; true when `upper` is one.
    bool CallChanging(const QString& upper, const TfrxNode& node, TfrxValue& out);
    // A cast to a report class: TfrxMemoView(Sender).Text; true when the name is one.
    static bool IsClassCast(const QString& upper);
    bool InSet(const TfrxValue& v, const TfrxNode& set);
    void Exec(const TfrxNode& node);
    void ExecStatement(const TfrxNode& node);
    TfrxValue EvalDesignator(const TfrxNode& node);
    void AssignTo(const TfrxNode& target, const TfrxValue& value);
    TfrxValue* FindVar(const QString& upperName);
    TfrxValue CallUser(const TfrxRoutine& routine, QList<TfrxValue>& args);
    TfrxValue CallBuiltin(const QString& name, QList<TfrxValue>& args, const TfrxNode* node, bool& found);
    TfrxValue BinaryOp(const QString& op, const TfrxValue& a, const TfrxValue& b);
    void Step();

    const TfrxProgram& m_program;
    TfrxScriptHost& m_host;
    QHash<QString, TfrxValue> m_globals;
    QHash<QString, TArray> m_globalArrays;
    std::vector<Frame> m_frames;
    // objects of the "with" statements running now, innermost last
    QStringList m_with;
    qint64 m_steps = 0;
    qint64 m_totalBudget = 0;
    int m_depth = 0;
    bool m_exit = false;
};

} // namespace kv::report
