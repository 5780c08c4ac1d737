#pragma once

// The dialog that merges the client cards the current user has marked into the one focused.

#include "app/ui/fbasemodalform.h"

class TVTGrid;
class QAction;

namespace kv {

class TKVBorderPanel;
class TsHtmlLabel;

class TfFormClientsMerge : public TfBaseModalForm {
    Q_OBJECT
public:
    explicit TfFormClientsMerge(TNativeConnection* connection);
    ~TfFormClientsMerge() override;

    // Builds and loads the list of the marked clients that have a group.
    void InitForm(TNativeConnection* connection);
    // The folder of the clients' attached-file archives (none: files stay where they are).
    void SetAttachFolder(const QString& folder) { m_attachFolder = folder; }
    TVTGrid* Grid() const { return m_grid; }
    QString BuildSQL() const;

    QAction* aExecute = nullptr;
    QAction* aClose = nullptr;
    QWidget* TOOLBARPANEL = nullptr;
    TKVBorderPanel* PANEL_INFO = nullptr;
    TsHtmlLabel* LabelInfo = nullptr;

    void aExecuteExecute();
    void aCloseExecute();

private:
    void UpdateActions();

    TVTGrid* m_grid = nullptr;
    QString m_attachFolder;
};

// Shows the dialog modally; true after a merge.
bool ShowClientsMerge(TNativeConnection* connection, const QString& attachFolder);

} // namespace kv
