#pragma once

// The file dialogs of the report script functions OpenDialogExecute and SaveDialogExecute,
// on QFileDialog. The program installs them at start-up; the engine itself has no widgets.

namespace kv::report {

void InstallReportFileDialogs();

} // namespace kv::report
