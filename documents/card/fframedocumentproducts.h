#pragma once

// The product lines of a document card: the lines grid with adding a catalog product, changing
// a line's quantity and price, deleting a line and exporting the table. Every change is written
// at once and the document's totals follow; LinesChanged tells the card.

#include "controls/uframebase.h"
#include "documents/data/documentdataclass.h"

#include <QPointer>

#include <functional>
#include <optional>

class QAction;
class TVTGrid;
class TVTGridDataClass;

namespace kv {

class TNativeConnection;

class TfFrameDocumentProducts : public TfFrameBase {
    Q_OBJECT
public:
    TfFrameDocumentProducts(QWidget* parent, TNativeConnection* connection);
    ~TfFrameDocumentProducts() override;

    void ShowLines(TDocumentDataClass* document);
    void SetupToolbar(QWidget* panel) override;
    int GetStateValue() override { return LinesChanged ? 1 : 0; }
    // Without the right to change the document lines are only shown; deleting keeps its own right.
    void SetEditable(bool editable);

    void aAddProductExecute();
    void aCartEditQtyExecute();
    void aCartPosDeleteExecute();
    void aExportCSVExecute();
    void UpdateActions();
    // Shows a line the quantity dialog has written, with the document totals written with it:
    // the row, the footer and the card's totals follow without reading the lines again.
    void ShowEditedLine(TVTGridDataClass* row, double qty, double price, double basePrice,
                        const TDocumentTotals& totals);
    // The catalog's select handler: a new line of quantity 1 at the price handed over.
    void AddCatalogProduct(int productId, const QString& priceText, const QString& attrList);

    TVTGrid* Grid() const { return m_grid; }
    // Called after every change of the lines (the card shows the totals).
    std::function<void()> OnLinesChanged;
    // Asks for the export file, starting at the given name; empty: cancelled.
    std::function<QString(const QString& start)> ExportDialog;

    bool LinesChanged = false;
    QWidget* TOOLBARPANEL = nullptr;
    QWidget* PANEL_PRODUCTS = nullptr;
    QAction* aAddProduct = nullptr;
    QAction* aCartEditQty = nullptr;
    QAction* aCartPosDelete = nullptr;
    QAction* aExportCSV = nullptr;

private:
    void LinesWritten();
    void LinesShown();
    bool GridReady() const;

    TNativeConnection* m_connection;
    TDocumentDataClass* m_document = nullptr;
    int m_typeId = 0;
    QString m_rightName;
    bool m_editable = true;
    QPointer<TVTGrid> m_grid;
};

} // namespace kv
