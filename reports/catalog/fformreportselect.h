#pragma once

// The print/export catalog window: the general reports, run as a catalog after the catalog
// parameters dialog, exported to PDF with the stored selection, or opened in the designer.

#include "controls/fbasechildform.h"

#include <functional>

class QAction;
class TVTGrid;

namespace kv::report {

class TFFormReportSelect : public TfBaseChildForm {
    Q_OBJECT
public:
    TFFormReportSelect(TChildDoc* doc, TNativeConnection* connection);

    static QString SQL();
    TVTGrid* Grid() const { return m_grid; }
    // The focused row's template file name; empty without one.
    QString FocusedFileName() const;

    // The window's content, the panel its tab shows.
    QWidget* PCONTAINER = nullptr;
    QWidget* PREPORTS = nullptr;
    QAction *aReportPrint = nullptr, *aReportToPdf = nullptr, *aClose = nullptr, *aEditDesign = nullptr;

    void aReportPrintExecute();
    void aReportPrintUpdate();
    void aReportToPdfExecute();
    void aEditDesignExecute();
    void aCloseExecute();

private:
    TVTGrid* m_grid = nullptr;
};

// Makes the window in a new child document of the main window's container.
TFFormReportSelect* ShowReportSelectForm(TChildDoc* doc, TNativeConnection* connection);

} // namespace kv::report
