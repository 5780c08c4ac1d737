/*
 * Runs typed SQL in two separate ways. A selection goes into a newly made grid, which reads its
 * rows in its own thread through a TConsoleQuery. A change statement goes through
 * RunConsoleStatement on the window's own connection, and its outcome is put into the memo. Both
 * take the whole text of the editor and switch parameter checking off before the query gets it.
 */
#include "settings/ui/uqueryform.h"

#include "app/data/unativesqlfirebird.h"
#include "controls/alignlayout.h"
#include "controls/ukvsplitter.h"
#include "grid/gridroutines.h"
#include "grid/uvtgrid.h"
#include "grid/uvtgridfilterpanel.h"
#include "settings/ui/codeedit.h"
#include "settings/ui/settingswidgets.h"

#include <QAction>
#include <QEvent>
#include <QMdiArea>
#include <QPlainTextEdit>

namespace kv {

namespace {

// A console query: whatever the text holds goes to the server as it is.
class TConsoleQuery : public TNativeQueryFirebird {
public:
    // The form never calls SetSQL on the grid's query itself, so the check is switched off here,
    // right before the text is taken.
    void SetSQL(const QString& text) override
    {
        SetParamCheck(false);
        TNativeQueryFirebird::SetSQL(text);
    }
};

} // namespace

// A database error is returned as text in place of the success message; other kinds of exception
// pass through to the caller.
QString RunConsoleStatement(TNativeConnection* connection, const QString& sql)
{
    try {
        auto q = CreateNativeQuery(connection);
        q->SetParamCheck(false);
        q->SetSQL(sql);
        q->ExecSQL();
    } catch (const EDatabaseError& e) {
        return e.Message();
    }
    return QStringLiteral("Выполнено без ошибок");
}

TfQueryForm::TfQueryForm(TChildDoc* doc, TNativeConnection* connection) : TfBaseChildForm(doc, connection)
{
    setObjectName(QStringLiteral("fQueryForm"));
    setWindowTitle(QStringLiteral("Консоль запросов к базе данных"));
    resize(900, 600);
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("PPANEL"));
    panel->resize(size());

    aExecute = NewSettingsAction(this, "aExecute", QStringLiteral("Выборка"), 40);
    aExecuteUpdate = NewSettingsAction(this, "aExecuteUpdate", QStringLiteral("Изменение"), 30);
    connect(aExecute, &QAction::triggered, this, &TfQueryForm::aExecuteExecute);
    connect(aExecuteUpdate, &QAction::triggered, this, &TfQueryForm::aExecuteUpdateExecute);

    auto* toolbar = new QWidget(panel);
    toolbar->setObjectName(QStringLiteral("ToolBar1"));
    toolbar->setFixedHeight(28);
    AlignChild(toolbar, TAlign::alTop);
    SetToolbar(toolbar);
    AddToolbarButton(aExecute, 90, true);
    AddToolbarButton(aExecuteUpdate, 100, true);

    EditSQLText = new TCodeEdit(panel);
    EditSQLText->setObjectName(QStringLiteral("EditSQLText"));
    EditSQLText->setFixedHeight(200);
    NewSqlHighlighter(EditSQLText->document());
    AlignChild(EditSQLText, TAlign::alTop);
    AlignChild(new TKVSplitter(panel, TAlign::alTop), TAlign::alTop);

    PANELGRID1 = new QWidget(panel);
    PANELGRID1->setObjectName(QStringLiteral("PANELGRID1"));
    PANELGRID1->setFixedHeight(70);
    AlignChild(PANELGRID1, TAlign::alBottom);
    mResult = new QPlainTextEdit(PANELGRID1);
    mResult->setObjectName(QStringLiteral("mResult"));
    mResult->setReadOnly(true);
    AlignChild(mResult, TAlign::alClient);
    AlignChild(new TKVSplitter(panel, TAlign::alBottom), TAlign::alBottom);

    PANELGRID = new QWidget(panel);
    PANELGRID->setObjectName(QStringLiteral("PANELGRID"));
    AlignChild(PANELGRID, TAlign::alClient);

    DockInTab(panel);
}

TfQueryForm::~TfQueryForm()
{
    // The filter bar was built on the grid, so it goes before the base class takes down the child
    // widgets.
    m_filter.reset();
}

void TfQueryForm::aExecuteExecute()
{
    // Each run starts with a new grid, since the columns depend on the statement. The filter
    // refers to the old grid and has to go first.
    m_filter.reset();
    delete m_grid;
    m_grid = nullptr;
    const QString sql = EditSQLText->toPlainText();
    // Text and connection parameters are copied here and captured by value, so the grid's thread
    // reads neither the editor nor the window's connection, and later typing does not affect a
    // running query.
    const QMap<QString, QString> params = Connection()->Params();
    m_grid = CreateVTGrid(
        QStringLiteral("grid"), PANELGRID,
        [params](TNativeQuery*& query) {
            // Rows are read in the grid's thread, on an attachment of its own.
            auto* own = new TConsoleQuery();
            own->Params() = params;
            query = own;
        },
        [sql](TVTGrid*, QString& text) { text = sql; }, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, false,
        false);
    m_grid->SetSortSupport(true);
    m_grid->SetFilterSupport(true);
    // The fields are unknown until the data has arrived, so the columns are made then. The test
    // for 0 keeps a later load of the same grid from adding them twice.
    m_grid->OnAfterDataLoad.Connect(this, [](TVTGrid* grid) {
        if (grid->ColumnCount() == 0)
            grid->CreateColumnsFromFields();
    });
    AlignChild(m_grid, TAlign::alClient);
    m_grid->show();
    m_filter = std::make_unique<TVTGridTopFilter>(m_grid, GridImages().Toolbar16);
    // Loading starts last, when the handler, the sorting and the filter are in place.
    m_grid->LoadData(-1);
}

void TfQueryForm::aExecuteUpdateExecute()
{
    mResult->clear();
    mResult->setPlainText(RunConsoleStatement(Connection(), EditSQLText->toPlainText()));
}

TfQueryForm* ShowQueryForm(TNativeConnection* connection)
{
    // One console at a time.
    return ShowChildWindow<TfQueryForm>(connection, 0, nullptr, [](TfQueryForm*) { return true; });
}

} // namespace kv
