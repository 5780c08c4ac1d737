/*
 * Supplies the file dialog hook that the script dispatcher calls for its open and save functions,
 * showing a modal QFileDialog over the active window.
 */
#include "reports/reportfiledialog.h"

#include "reports/reportfunctions.h"

#include <QApplication>
#include <QFileDialog>

namespace kv::report {

void InstallReportFileDialogs()
{
    ReportFunctionHooks().fileDialog = [](bool save, const QString& title, const QString& filter, const QString& initialDir,
                                          const QString& defaultExt, QString& fileName) {
        QFileDialog dialog(QApplication::activeWindow(), title, initialDir, filter);
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        QString ext = defaultExt;
        // A leading dot is dropped, so ".txt" and "txt" give the same suffix.
        if (ext.startsWith(QLatin1Char('.')))
            ext.remove(0, 1);
        dialog.setDefaultSuffix(ext);
        if (!fileName.isEmpty())
            dialog.selectFile(fileName);
        // On cancel `fileName` keeps the caller's value; only a confirmed choice overwrites it.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        fileName = dialog.selectedFiles().constFirst();
        return true;
    };
}

} // namespace kv::report
