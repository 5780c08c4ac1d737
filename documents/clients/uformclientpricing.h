#pragma once

// The editor of one client's price-policy rules: the rules as rows of an editable grid, a
// policy loaded from a text file, and the rows written back into the client record when the
// window closes (the card saves the record). One window per client; read-only without the
// right to change clients.

#include "controls/fbasechildform.h"

#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class TVTGrid;

namespace kv {

class TClientDataClass;

class TfFormClientPricing : public TfBaseChildForm {
    Q_OBJECT
public:
    TfFormClientPricing(TChildDoc* doc, TNativeConnection* connection);
    ~TfFormClientPricing() override;

    // `client` belongs to the card, which closes this window before it frees the record.
    void Init(int clientId, TClientDataClass* client, bool editable);
    int ClientId() const { return m_clientId; }
    TVTGrid* Grid() const { return m_grid; }
    // Writes the rows back into the client record.
    void WriteBack();
    // Closes the window whose rows the card has just written back: they are not written again.
    void CloseWrittenBack();

    QWidget* PCONTAINER = nullptr;
    QWidget* Toolbar = nullptr;
    QAction* aLoadFromFile = nullptr;
    QAction* aClear = nullptr;
    QAction* aDelete = nullptr;
    QAction* aEdit = nullptr;
    QAction* aAdd = nullptr;

    // The file the policy is loaded from; empty when cancelled. Tests set their own.
    std::function<QString()> OpenDialog;

    void UpdateActions();
    void aLoadFromFileExecute();
    void aClearExecute();
    void aAddExecute();
    void aDeleteExecute();
    // Reloads the grid from the client's current policy text.
    void Reload();

protected:
    // The edited policy goes back to the client.
    void FormClosing() override;

private:
    int m_clientId = 0;
    TClientDataClass* m_client = nullptr;
    bool m_editable = true;
    QString m_loadText;
    QPointer<TVTGrid> m_grid;
};

// Opens the price-policy window of the client (or brings its open one to the front).
TfFormClientPricing* ShowClientPricing(TNativeConnection* connection, int clientId, TClientDataClass* client,
                                       bool editable);
// The open price-policy window of the client, if any.
TfFormClientPricing* FindClientPricing(int clientId);

} // namespace kv
