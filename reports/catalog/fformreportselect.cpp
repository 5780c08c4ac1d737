/*
 * Lists the catalog templates in a tab panel and runs a command on the focused one: preview,
 * export or design. The constructor creates the actions, the button column and the grid, then
 * docks the panel and loads the list. Each report command takes its template from FocusedFileName
 * and does nothing when that is empty. The grid's callbacks lead back into the same methods, so
 * the buttons follow the list and a row can start a preview directly.
 */
#include "reports/catalog/fformreportselect.h"

#include "controls/alignlayout.h"
#include "controls/speedbuttonex.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"
#include "reports/catalog/fformreportcatalogparams.h"
#include "reports/catalog/uprintcatalogmaster.h"
#include "reports/module/dmreport.h"
#include "reports/module/freportselect.h"
#include "reports/preview/freportpreview.h"

#include <QAction>
#include <QVBoxLayout>

namespace kv::report {

TFFormReportSelect::TFFormReportSelect(TChildDoc* doc, TNativeConnection* connection)
    : TfBaseChildForm(doc, connection)
{
    setObjectName(QStringLiteral("FFormReportSelect"));
    setWindowTitle(QStringLiteral("Печать/Экспорт каталога товаров"));
    resize(560, 420);

    // The actions come before the grid, because the grid's callbacks and aReportPrintUpdate use
    // them without a null check.
    aReportPrint = NewReportAction(this, "aReportPrint", QStringLiteral("Сформировать"), 43);
    aReportToPdf = NewReportAction(this, "aReportToPdf", QStringLiteral("Экспорт"), 53);
    aEditDesign = NewReportAction(this, "aEditDesign", QStringLiteral("Дизайн"), 36);
    aClose = NewReportAction(this, "aClose", QStringLiteral("Закрыть"), 13);
    addActions({aReportPrint, aReportToPdf, aEditDesign, aClose});
    connect(aReportPrint, &QAction::triggered, this, &TFFormReportSelect::aReportPrintExecute);
    connect(aReportToPdf, &QAction::triggered, this, &TFFormReportSelect::aReportToPdfExecute);
    connect(aEditDesign, &QAction::triggered, this, &TFFormReportSelect::aEditDesignExecute);
    connect(aClose, &QAction::triggered, this, &TFFormReportSelect::aCloseExecute);

    // Everything lies on one panel, which the tab shows: the window itself stays hidden.
    PCONTAINER = new QWidget(this);
    PCONTAINER->setObjectName(QStringLiteral("PCONTAINER"));
    auto* buttons = new QWidget(PCONTAINER);
    buttons->setObjectName(QStringLiteral("PBUTTONS"));
    buttons->setFixedWidth(130);
    AlignChild(buttons, TAlign::alRight, {2, 4, 4, 4});
    auto* column = new QVBoxLayout(buttons);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // The buttons' pictures and captions start at one left edge, as a column reads.
    auto button = [buttons](QAction* a) {
        TSpeedButtonEx* b = ReportToolbarButton(buttons, a);
        b->SetMargin(4);
        return b;
    };
    for (QAction* a : {aReportPrint, aReportToPdf, aEditDesign})
        column->addWidget(button(a), 0, Qt::AlignLeft);
    // The stretch takes the spare height and pushes the close button to the bottom, apart from the
    // three report commands.
    column->addStretch();
    column->addWidget(button(aClose), 0, Qt::AlignLeft);

    PREPORTS = new QWidget(PCONTAINER);
    PREPORTS->setObjectName(QStringLiteral("PREPORTS"));
    AlignChild(PREPORTS, TAlign::alClient, {4, 4, 2, 4});
    m_grid = CreateReportListGrid(PREPORTS, connection, &TFFormReportSelect::SQL, [this] { aReportPrintUpdate(); },
                                  [this] {
                                      // A direct call to aReportPrintExecute bypasses the action,
                                      // so its disabled state has to be tested here.
                                      if (aReportPrint->isEnabled())
                                          aReportPrintExecute();
                                  });
    DockInTab(PCONTAINER);
    m_grid->LoadData(-1);
    // Sets the buttons from the list's present state, whether or not loading reported a change of
    // focus.
    aReportPrintUpdate();
}

QString TFFormReportSelect::SQL()
{
    // The inner join drops reports whose type has no row in treportstype. The filter tests the
    // type's own ftype, returned as tasktype, not the report's ftype, which is only the join key.
    // No order is requested from the database.
    return QStringLiteral(
        "select     r.fid,    r.fguid,    r.fname,    r.ftype,    r.fsortorder,    r.faccessclient,    "
        "r.fsourcefilename,    r.fparams,    r.FPREVIEW,    rt.fname as typename,    rt.fdeftitle,    rt.ftype as "
        "tasktype from treports r inner join treportstype rt on (r.ftype = rt.fid) where    (      (rt.ftype = 3)   )");
}

QString TFFormReportSelect::FocusedFileName() const
{
    // No grid, no focused row and a missing column all end in an empty name, and so does a name
    // made of blanks.
    TVTGridDataClass* row = m_grid ? m_grid->FocusedRow() : nullptr;
    const int field = row ? row->FieldIndexByName(QStringLiteral("fsourcefilename")) : -1;
    return field >= 0 ? row->GetAsString(field).trimmed() : QString();
}

void TFFormReportSelect::aReportPrintUpdate()
{
    // Needs a loaded, non-empty list with a focused row. The file name is not tested, so the
    // commands check it themselves.
    const bool ready = m_grid && m_grid->DataLoaded() && m_grid->RowCount() > 0 && m_grid->FocusedRow();
    aReportPrint->setEnabled(ready);
    aReportToPdf->setEnabled(ready);
    aEditDesign->setEnabled(ready);
}

void TFFormReportSelect::aReportPrintExecute()
{
    const QString file = FocusedFileName();
    // The order matters: without a file the dialog never opens, and the preview starts only after
    // OK, when the chosen parameters are already in the side file.
    if (file.isEmpty() || !ShowReportCatalogParams(Connection(), file))
        return;
    QueueReportPreview(ShowReportPreview(Connection(), file, 0, QString()));
}

void TFFormReportSelect::aReportToPdfExecute()
{
    const QString file = FocusedFileName();
    if (file.isEmpty())
        return;
    // Unlike printing, this opens no parameters dialog first.
    PrepareReportModule(Connection(), file, 0)->LoadAndRunReport(true);
}

void TFFormReportSelect::aEditDesignExecute()
{
    const QString file = FocusedFileName();
    if (!file.isEmpty())
        OpenPrintCatalogDesigner(this, Connection(), file); // checks the designer right
}

void TFFormReportSelect::aCloseExecute()
{
    CloseChild();
}

TFFormReportSelect* ShowReportSelectForm(TChildDoc* doc, TNativeConnection* connection)
{
    auto* form = new TFFormReportSelect(doc, connection);
    // By now the constructor has docked the panel and requested the list.
    form->ShowInTab();
    return form;
}

} // namespace kv::report
