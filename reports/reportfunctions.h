#pragma once

// The program's own functions of the report script, listed under "Специализированные":
// amounts, numbers and dates in Russian words, short personal names, attribute values,
// description texts, picture paths, file and settings helpers and file dialogs. One
// dispatcher serves them all, matching the name without regard to ASCII case.

#include "reports/frxvalue.h"

#include <QList>
#include <QString>

#include <functional>
#include <vector>

namespace kv {
class TNativeConnection;
}

namespace kv::report {

struct TReportFunctionDeclaration {
    const char* declaration;
    const char* description;
};
// In order of registration; all in this category.
inline constexpr const char* kReportFunctionCategory = "Специализированные";
const std::vector<TReportFunctionDeclaration>& ReportFunctionDeclarations();

// Number words of the integer part (absolute value), with their trailing blank; the first
// letter upper-case: 121 → "Сто двадцать один ".
QString AmountToWords(qint64 value);
QString NumberToText(double value);
// Rounded to kopecks first; "Минус " before a negative amount.
QString CurrencyToText(double value);
QString DateToText(double days);
QString GetFIOShort(const QString& fio);
QString StripStr(const QString& text);

// What the dialogs and the description reader need from outside the widget-free core.
struct TReportFunctionHooks {
    // Shows a file-open (save = false) or file-save dialog; true with `fileName` set when
    // the user confirms. Unset: the dialogs answer false.
    std::function<bool(bool save, const QString& title, const QString& filter, const QString& initialDir,
                       const QString& defaultExt, QString& fileName)>
        fileDialog;
    // Plain text of a description file; on failure false with the error message. Unset:
    // an existing file gives the error "формат описаний не подключен".
    std::function<bool(const QString& fileName, QString& text, QString& error)> descriptionText;
};
TReportFunctionHooks& ReportFunctionHooks();

// Calls one of the functions: false for a name that is none of them. `result` starts as
// the integer 0. Var parameters (the dialogs' FileName) are written back into `args`.
bool CallReportFunction(const QString& name, QList<TfrxValue>& args, TfrxValue& result, TNativeConnection* connection);
// The argument positions passed by reference.
QList<int> ReportFunctionVarParams(const QString& name);

} // namespace kv::report
