#pragma once

// The SQL console: a query's rows in a grid, or a change statement's outcome in a memo. The
// text reaches the server as typed (no parameter scanning), so EXECUTE BLOCK with :variables
// runs.

#include "controls/fbasechildform.h"

#include <memory>

class QAction;
class QPlainTextEdit;
class TVTGrid;
class TVTGridTopFilter;

namespace kv {

class TCodeEdit;

// Runs a change statement on the connection; "Выполнено без ошибок" or the error's message.
QString RunConsoleStatement(TNativeConnection* connection, const QString& sql);

class TfQueryForm : public TfBaseChildForm {
    Q_OBJECT
public:
    TfQueryForm(TChildDoc* doc, TNativeConnection* connection);
    ~TfQueryForm() override;

    TCodeEdit* EditSQLText = nullptr;
    QWidget* PANELGRID = nullptr;
    QWidget* PANELGRID1 = nullptr;
    QPlainTextEdit* mResult = nullptr;
    QAction* aExecute = nullptr;
    QAction* aExecuteUpdate = nullptr;
    TVTGrid* Grid() const { return m_grid; }
    TVTGridTopFilter* FilterBar() const { return m_filter.get(); }

    void aExecuteExecute();
    void aExecuteUpdateExecute();

private:
    TVTGrid* m_grid = nullptr;
    std::unique_ptr<TVTGridTopFilter> m_filter;
};

TfQueryForm* ShowQueryForm(TNativeConnection* connection);

} // namespace kv
