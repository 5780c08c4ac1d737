/*
 * Reads and writes the name=value lines kept in a template's description text. Both entry points
 * load the whole report and match names without regard to case, taking the first line that fits,
 * so the line RewriteTemplateInfo sets is the one ReadTemplateInfo finds.
 */
#include "reports/module/templateinfo.h"

#include "reports/frxcomponents.h"

#include <QStringList>

namespace kv::report {

namespace {

QString Value(const QStringList& lines, const QString& name)
{
    // Section 1 runs to the end of the line, so a value may itself hold '=': "application=a=b"
    // gives "a=b".
    for (const QString& line : lines)
        if (line.section(QLatin1Char('='), 0, 0).compare(name, Qt::CaseInsensitive) == 0)
            return line.section(QLatin1Char('='), 1);
    return QString();
}

void SetValue(QStringList& lines, const QString& name, const QString& value)
{
    for (QString& line : lines)
        if (line.section(QLatin1Char('='), 0, 0).compare(name, Qt::CaseInsensitive) == 0) {
            line = name + QLatin1Char('=') + value;
            return;
        }
    lines.append(name + QLatin1Char('=') + value);
}

} // namespace

bool ReadTemplateInfo(const QString& path, QString* application, QString* reportType)
{
    const auto report = TfrxReport::LoadFromFile(path);
    if (!report)
        return false;
    // A missing line yields a null string while the result stays true; after a failed load the
    // outputs keep their old contents.
    const QStringList lines = report->DescriptionLines();
    *application = Value(lines, QStringLiteral("application"));
    *reportType = Value(lines, QStringLiteral("reporttype"));
    return true;
}

bool RewriteTemplateInfo(const QString& path, const QString& name, const QString& application, int reportType)
{
    const auto report = TfrxReport::LoadFromFile(path);
    if (!report)
        return false;
    QStringList lines = report->DescriptionLines();
    // QString() compares equal to an empty string, so this drops every blank line before the pairs
    // are set.
    lines.removeAll(QString());
    SetValue(lines, QStringLiteral("application"), application);
    SetValue(lines, QStringLiteral("reporttype"), QString::number(reportType));
    report->SetAttr(QStringLiteral("ReportOptions.Name"), name);
    report->SetAttr(QStringLiteral("ReportOptions.Description.Text"), lines.join(QStringLiteral("\r\n")));
    return report->SaveToFile(path);
}

} // namespace kv::report
