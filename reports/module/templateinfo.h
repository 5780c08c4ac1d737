#pragma once

// The report name and the two description lines ("application", "reporttype") that the
// report list pages read from and write into template files.

#include <QString>

namespace kv::report {

// False when the file does not load as a template.
bool ReadTemplateInfo(const QString& path, QString* application, QString* reportType);
// Sets the name and the two lines and writes the template over itself through a temporary
// file; false when it does not load or cannot be written (the old file then stays whole).
bool RewriteTemplateInfo(const QString& path, const QString& name, const QString& application, int reportType);

} // namespace kv::report
