/*
 * Lets the user choose a stored report, or describe a new one, and passes the choice back to the
 * caller. SelectDocumentReport runs the modal choice: the grid loads its rows from BuildSQL,
 * Choose stores the action and report id, and the function returns them once the dialog has
 * closed. The new-report form lives in a tab instead, so its answer arrives later through the
 * callback given to ShowReportAddForm. In both forms one update method decides which actions are
 * enabled, and it has to run after whatever changes the rows, the focus or the input.
 */
#include "reports/module/freportselect.h"

#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "controls/alignlayout.h"
#include "controls/speedbuttonex.h"
#include "controls/ueditbtnex.h"
#include "grid/gridroutines.h"
#include "grid/uvtgrid.h"
#include "reports/module/dmreport.h"

#include <QAction>
#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kv::report {

TSpeedButtonEx* ReportToolbarButton(QWidget* parent, QAction* action)
{
    auto* button = new TSpeedButtonEx(parent);
    button->SetFlat(true);
    button->SetAutoSize(true);
    button->SetAction(action);
    button->SetShowCaption(true);
    // A minimum width keeps buttons with short captions from shrinking to their text, as they size
    // themselves.
    button->setMinimumWidth(110);
    return button;
}

// A negative `icon` means no picture. The action is a child of `owner` and is deleted with it.
QAction* NewReportAction(QObject* owner, const char* name, const QString& caption, int icon)
{
    auto* a = new QAction(caption, owner);
    a->setObjectName(QLatin1String(name));
    if (icon >= 0)
        a->setIcon(ImageListIcon(GridImages().Toolbar16, icon));
    return a;
}

// `sql` is kept as a function and asked when the grid wants its text, so the statement can depend
// on state at load time. `onChange` runs on a change reported by the grid and again after each
// data load, because a load can change what is available without the user moving the focus.
TVTGrid* CreateReportListGrid(QWidget* parent, TNativeConnection* connection, std::function<QString()> sql,
                              std::function<void()> onChange, std::function<void()> onDoubleClick)
{
    TVTGrid* grid = CreateVTGrid(
        QStringLiteral("reportslistselect"), parent,
        [connection](TNativeQuery*& query) {
            // The grid gets a query of its own, set up with the connection's parameters, and so
            // does not share the caller's query objects. The connection is dereferenced here and
            // must not be null.
            auto* own = new TNativeQueryFirebird();
            own->Params() = connection->Params();
            query = own;
        },
        [sql](TVTGrid*, QString& text) { text = sql(); },
        [onChange](TVTGrid*, TVTGridDataClass*, int) { onChange(); },
        [onDoubleClick](TVTGrid*) { onDoubleClick(); }, nullptr,
        [](TVTGrid*, TVTGridDataClass*, int, int& image, TImageList*& list) {
            image = 3;
            list = GridImages().Icons16;
        },
        nullptr, nullptr, false, false);
    grid->setObjectName(QStringLiteral("reportslistselect"));
    AddGridTitleColumn(grid, QStringLiteral("Наименование"), QStringLiteral("fname"), Qt::AlignLeft, 300);
    grid->SetDefaultNodeHeight(35);
    // `parent` is passed along with the handler, which calls into the form that owns the parent.
    grid->OnAfterDataLoad.Connect(parent, [onChange](TVTGrid*) { onChange(); });
    AlignChild(grid, TAlign::alClient, {0, 0, 0, 0});
    return grid;
}

// --- The report choice -------------------------------------------------------------------------

TFFormDocumentReportSelect::TFFormDocumentReportSelect(TNativeConnection* connection, const QString& reportTypes)
    : TfBaseModalForm(connection), m_reportTypes(IntegerList(reportTypes))
{
    setObjectName(QStringLiteral("FFormDocumentReportSelect"));
    setWindowTitle(QStringLiteral("Выбор отчета"));
    resize(460, 420);

    aReportPrint = NewReportAction(this, "aReportPrint", QStringLiteral("Сформировать"), 43);
    aEditDesign = NewReportAction(this, "aEditDesign", QStringLiteral("Дизайнер отчета"), -1);
    aReportToPdf = NewReportAction(this, "aReportToPdf", QStringLiteral("Экспорт"), -1);
    aClose = NewReportAction(this, "aClose", QStringLiteral("Закрыть"), 13);
    aClose->setShortcut(QKeySequence(Qt::Key_Escape));
    // A shortcut works only for an action attached to a widget, so Escape needs this even though a
    // button also shows aClose.
    addActions({aReportPrint, aEditDesign, aReportToPdf, aClose});
    connect(aReportPrint, &QAction::triggered, this, &TFFormDocumentReportSelect::aReportPrintExecute);
    connect(aEditDesign, &QAction::triggered, this, &TFFormDocumentReportSelect::aEditDesignExecute);
    connect(aReportToPdf, &QAction::triggered, this, &TFFormDocumentReportSelect::aReportToPdfExecute);
    connect(aClose, &QAction::triggered, this, &TFFormDocumentReportSelect::aCloseExecute);

    auto* buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("PBUTTONS"));
    buttons->setFixedHeight(30);
    AlignChild(buttons, TAlign::alBottom, {4, 2, 4, 4});
    auto* layout = new QHBoxLayout(buttons);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(ReportToolbarButton(buttons, aReportPrint));
    layout->addWidget(ReportToolbarButton(buttons, aEditDesign));
    ButtonReportToPdf = ReportToolbarButton(buttons, aReportToPdf);
    ButtonReportToPdf->setVisible(false);
    layout->addWidget(ButtonReportToPdf);
    layout->addStretch();
    layout->addWidget(ReportToolbarButton(buttons, aClose));

    PREPORTS = new QWidget(this);
    PREPORTS->setObjectName(QStringLiteral("PREPORTS"));
    AlignChild(PREPORTS, TAlign::alClient, {4, 4, 4, 2});
    // The handlers hold `this`, which is fine as long as the grid stays a child of the form. They
    // can be called before m_grid is assigned, which is why aReportPrintUpdate tests it for null.
    m_grid = CreateReportListGrid(PREPORTS, connection, [this] { return BuildSQL(m_reportTypes); },
                                  [this] { aReportPrintUpdate(); }, [this] {
                                      // A double click does not pass through the action, so the
                                      // enabled state is tested by hand.
                                      if (aReportPrint->isEnabled())
                                          aReportPrintExecute();
                                  });
    m_grid->LoadData(-1);
    // Sets the first state of the buttons even if the load reported no change, for example with an
    // empty list.
    aReportPrintUpdate();
}

TFFormDocumentReportSelect::~TFFormDocumentReportSelect() = default;

// Types "4,9" add a condition of the form "r.ftype in (4,9)"; an empty list adds none, and reports
// of every type are shown. The inner join leaves out a report whose type has no row in
// treportstype.
QString TFFormDocumentReportSelect::BuildSQL(const QString& reportTypes)
{
    QString sql = QStringLiteral(
        "select     r.fid,    r.fguid,    r.fname,    r.ftype,    r.fsortorder,    r.faccessclient,    "
        "r.fsourcefilename,    r.fparams,    r.FPREVIEW,    rt.fname as typename,    rt.fdeftitle,    rt.ftype as "
        "tasktype from treports r inner join treportstype rt on (r.ftype = rt.fid) ");
    // Filtered here as well as in the constructor, so the method accepts raw text and still puts
    // nothing but integers into the statement.
    const QString types = IntegerList(reportTypes);
    if (!types.isEmpty())
        sql += QStringLiteral(" where ") + QStringLiteral("   (") + QStringLiteral("      (r.ftype in (") + types
               + QStringLiteral(") )") + QStringLiteral("   )");
    sql += QStringLiteral(" ORDER BY r.fname");
    return sql;
}

// Printing needs loaded data, at least one row and a focused one. The designer also needs an
// installed hook; the user's right to it is tested when the action runs.
void TFFormDocumentReportSelect::aReportPrintUpdate()
{
    const bool ready = m_grid && m_grid->DataLoaded() && m_grid->RowCount() > 0 && m_grid->FocusedRow();
    aReportPrint->setEnabled(ready);
    // templates run SQL: the designer only with the right, and only when one is installed
    aEditDesign->setEnabled(ready && ReportDesignerInstalled());
}

// Without a focused row the dialog stays open and nothing is stored. Otherwise the result and id
// are stored before accept(), because SelectDocumentReport reads them as soon as the dialog
// returns.
void TFFormDocumentReportSelect::Choose(int result)
{
    aReportPrintUpdate();
    if (!m_grid->FocusedRow())
        return;
    m_result = result;
    m_reportId = m_grid->FocusedRow()->ID;
    SetAccepted(true);
    accept();
}

void TFFormDocumentReportSelect::aReportPrintExecute()
{
    Choose(rsPrint);
}

void TFFormDocumentReportSelect::aEditDesignExecute()
{
    // Tested before Choose, so a user without the right stays in the dialog and can still print.
    if (!AppUser().HasRight(QStringLiteral("print_designer"), rmFull, true))
        return;
    Choose(rsDesigner);
}

void TFFormDocumentReportSelect::aCloseExecute()
{
    m_result = rsNone;
    reject();
}

// Both output pointers may be null. They are written after a cancel too, so the id means something
// only when the function returns true.
bool SelectDocumentReport(TNativeConnection* connection, const QString& reportTypes, int* reportId, bool* designer)
{
    TFFormDocumentReportSelect form(connection, reportTypes);
    form.SetResizable(true);
    form.ShowDialog();
    const int result = form.Result();
    if (reportId)
        *reportId = form.ReportId();
    if (designer)
        *designer = result == TFFormDocumentReportSelect::rsDesigner;
    return result == TFFormDocumentReportSelect::rsPrint || result == TFFormDocumentReportSelect::rsDesigner;
}

// --- The new report ----------------------------------------------------------------------------

TfFormReportAdd::TfFormReportAdd(TChildDoc* doc, TNativeConnection* connection) : TfBaseChildForm(doc, connection)
{
    setObjectName(QStringLiteral("fFormReportAdd"));
    setWindowTitle(QStringLiteral("Создать новый отчет"));
    // The tab holds the dialog's box at its fixed size, centred.
    PCONTAINER = new QWidget(this);
    PCONTAINER->setObjectName(QStringLiteral("PCONTAINER"));
    auto* box = new QFrame(PCONTAINER);
    box->setObjectName(QStringLiteral("PDIALOG"));
    box->setFrameShape(QFrame::StyledPanel);
    box->setFixedSize(460, 400);
    auto* centre = new QGridLayout(PCONTAINER);
    centre->addWidget(box, 0, 0, Qt::AlignCenter);

    aOK = NewReportAction(this, "aOK", QStringLiteral("ОК"), 28);
    aClose = NewReportAction(this, "aClose", QStringLiteral("Отмена"), 13);
    aClose->setShortcut(QKeySequence(Qt::Key_Escape));
    // The form shares a window with other tabs, so Escape must react only while the focus is
    // inside this container. That context is relative to the widget holding the action, hence the
    // actions are added to PCONTAINER and not to the form.
    aClose->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    PCONTAINER->addActions({aOK, aClose});
    connect(aOK, &QAction::triggered, this, &TfFormReportAdd::aOKExecute);
    connect(aClose, &QAction::triggered, this, &TfFormReportAdd::aCloseExecute);

    auto* main = new QVBoxLayout(box);
    main->setContentsMargins(8, 8, 8, 8);
    auto* nameLabel = new QLabel(QStringLiteral("Наименование отчета"), box);
    nameLabel->setObjectName(QStringLiteral("LabelReportName"));
    main->addWidget(nameLabel);
    eReportName = new QLineEdit(box);
    eReportName->setObjectName(QStringLiteral("eReportName"));
    main->addWidget(eReportName);
    auto* tplLabel = new QLabel(QStringLiteral("Шаблон для нового отчета"), box);
    tplLabel->setObjectName(QStringLiteral("LabelTemplate"));
    main->addWidget(tplLabel);
    auto* TplType = new QGroupBox(box);
    TplType->setObjectName(QStringLiteral("TplType"));
    auto* group = new QVBoxLayout(TplType);
    // The three radio buttons share the parent TplType, which is what makes Qt treat them as
    // exclusive; moving one to another parent would break that.
    rbList = new QRadioButton(QStringLiteral("Из списка отчетов"), TplType);
    rbList->setObjectName(QStringLiteral("rbList"));
    rbList->setChecked(true);
    lbReportsList = new QListWidget(TplType);
    lbReportsList->setObjectName(QStringLiteral("lbReportsList"));
    rbFile = new QRadioButton(QStringLiteral("Из указанного файла"), TplType);
    rbFile->setObjectName(QStringLiteral("rbFile"));
    feFile = new TKVFileNameEdit(TplType);
    feFile->setObjectName(QStringLiteral("feFile"));
    feFile->setFixedHeight(24);
    rbBlank = new QRadioButton(QStringLiteral("Создать пустой бланк отчета"), TplType);
    rbBlank->setObjectName(QStringLiteral("rbBlank"));
    for (QWidget* w : std::initializer_list<QWidget*>{rbList, lbReportsList, rbFile, feFile, rbBlank})
        group->addWidget(w);
    // The stretch factor gives the group the spare height of the fixed-size box, so the report
    // list grows and the name field does not.
    main->addWidget(TplType, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    for (QAction* a : {aOK, aClose})
        buttons->addWidget(ReportToolbarButton(box, a));
    main->addLayout(buttons);

    // the enabled state follows every change that decides it
    connect(eReportName, &QLineEdit::textChanged, this, &TfFormReportAdd::aOKUpdate);
    connect(lbReportsList, &QListWidget::currentRowChanged, this, &TfFormReportAdd::aOKUpdate);
    // Switching the choice fires twice, once for the button going off and once for the one going
    // on. The update only reads the current state, so the repeat does no harm.
    for (QRadioButton* rb : {rbList, rbFile, rbBlank})
        connect(rb, &QRadioButton::toggled, this, &TfFormReportAdd::aOKUpdate);
    feFile->OnChange = [this](QObject*) { aOKUpdate(); };
    connect(feFile->Edit(), &QLineEdit::textChanged, this, &TfFormReportAdd::aOKUpdate);
    // Enter in the name field goes round the action, so it must respect the same enabled state.
    connect(eReportName, &QLineEdit::returnPressed, this, [this] {
        if (aOK->isEnabled())
            aOKExecute();
    });
    aOKUpdate();
    DockInTab(PCONTAINER);
}

// Runs each time the form is shown, also for a form already open, so the earlier rows and ids are
// cleared first.
void TfFormReportAdd::LoadReportList(int reportType, const QString& reportName)
{
    eReportName->setText(reportName);
    m_reportType = reportType;
    m_chosenId = -1;
    // Builds "Файл отчета (*.fr3)|*.fr3": the caption, a bar, then the mask.
    feFile->Filter = QStringLiteral("Файл отчета") + QStringLiteral(" (*") + QStringLiteral(".fr3")
                     + QStringLiteral(")|*") + QStringLiteral(".fr3");
    lbReportsList->clear();
    m_ids.clear();
    auto q = CreateNativeQuery(Connection());
    q->SetSQL(QStringLiteral("select * from treports where ftype=:ptype order by fname"));
    q->SetParamIntegerByName(QStringLiteral("ptype"), reportType);
    q->Open();
    while (!q->Eof()) {
        lbReportsList->addItem(q->FieldAsString(QStringLiteral("fname")));
        // m_ids runs parallel to the list rows: entry i is the id of row i. Sorting or filtering
        // the list widget alone would make aOKExecute return the wrong report.
        m_ids << q->FieldAsInteger(QStringLiteral("fid"));
        q->Next();
    }
    q->Close();
    const bool any = lbReportsList->count() > 0;
    // The first row is preselected, so the list option is complete as soon as a name has been
    // entered.
    if (any)
        lbReportsList->setCurrentRow(0);
    rbList->setEnabled(any);
    lbReportsList->setEnabled(any);
    // With no reports of this type the list option cannot be used, so the choice moves to the
    // blank form and OK depends on the name alone.
    if (!any)
        rbBlank->setChecked(true);
    aOKUpdate();
}

// OK needs a name that is not blank and a complete source: a current row for the list, a path for
// the file, nothing more for the blank form. The path is tested only for not being blank.
void TfFormReportAdd::aOKUpdate()
{
    bool ok = !eReportName->text().trimmed().isEmpty();
    if (ok) {
        if (rbList->isChecked())
            ok = lbReportsList->currentRow() >= 0;
        else if (rbFile->isChecked())
            ok = !feFile->Text().trimmed().isEmpty();
        else
            ok = rbBlank->isChecked();
    }
    aOK->setEnabled(ok);
}

void TfFormReportAdd::aOKExecute()
{
    // Evaluated again, so the decision rests on the input as it is now and not on the last signal.
    aOKUpdate();
    if (!aOK->isEnabled())
        return;
    // Starts from the blank form: mode "2" and id -1. The list gives "0" with an id, the file
    // gives "1" with id -1. With m_ids 4, 9, 15 and row 2 current, the result is id 15 and mode
    // "0".
    m_chosenId = -1;
    QString mode = QStringLiteral("2");
    if (rbList->isChecked()) {
        m_chosenId = m_ids.value(lbReportsList->currentRow(), -1);
        mode = QStringLiteral("0");
    } else if (rbFile->isChecked()) {
        mode = QStringLiteral("1");
    }
    // The receiver depends on this order: id, mode, name, file, report type. The file text is
    // passed in every mode, so it counts only with mode "1".
    SelectAndClose(m_chosenId, mode, eReportName->text(), feFile->Text(), QString::number(m_reportType));
}

void TfFormReportAdd::aCloseExecute()
{
    CloseChild();
}

// Returns at once, before the user has answered; the choice comes through `onDone`. A form already
// open is used again, with its callback and list replaced by those of the new call.
TfFormReportAdd* ShowReportAddForm(TNativeConnection* connection, int reportType, const QString& reportName,
                                   TChildDoc* launcher, TSelectEvent onDone)
{
    auto* form = FindChildForm<TfFormReportAdd>(0, true, true);
    if (!form) {
        form = new TfFormReportAdd(NewChildDoc(0, launcher), connection);
        form->SetModalMode(true);
    }
    form->SetSelectMode(true);
    // Set on each call and not only at creation, so a form used again answers its latest caller.
    form->SetOnSelect(std::move(onDone));
    form->LoadReportList(reportType, reportName);
    form->ShowInTab();
    form->eReportName->setFocus();
    return form;
}

} // namespace kv::report
