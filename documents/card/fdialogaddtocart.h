#pragma once

// The dialog that changes the quantity and the price of one document line; the amount follows.
// A product sold in packs only takes quantities that are a multiple of one of its pack sizes.

#include "app/ui/fbasemodalform.h"
#include "documents/data/documentdataclass.h"

#include <QStringList>

class QAction;
class QComboBox;
class QLabel;
class TVTGrid;

namespace kv {

class TKVFloatSpinEdit;
class TKVSpinEdit;
class TSpeedButtonEx;
class TsHtmlLabel;

// The pieces of a pack text ("6/12") that read as numbers, unchanged and in order.
QStringList PackSizesFromText(const QString& text);
// Whether `quantity` is a multiple of at least one of the pack sizes, compared in hundredths
// (the lines keep two decimals). 0 always is, a negative quantity never, any is without sizes.
bool IsPackMultipleOf(double quantity, const QStringList& packSizes);

class TfDialogAddToCart : public TfBaseModalForm {
    Q_OBJECT
public:
    explicit TfDialogAddToCart(TNativeConnection* connection);

    void SetQuantity(double x);
    void SetPrice(double x);
    void ShowTotal(double v);
    bool IsPackMultiple(double x) const;
    void ApplyPackText(const QString& text);
    void Prepare();

    void aOKExecute();
    void aOKUpdate();

    double Quantity() const { return m_quantity; }
    double Price() const { return m_price; }
    double Total() const { return m_total; }
    bool OK() const { return m_ok; }

    TVTGrid* Grid = nullptr;
    int DocumentId = 0;
    int LineId = 0;
    // The line's quantity and price as the card read them: OK writes only what the user changed
    // from them, and none over what another program stored since.
    TOrderLineValues Read;
    // What the line holds once OK wrote it, with the document's totals.
    const TOrderLineChange& Stored() const { return m_stored; }
    int ProductId = 0;
    double BasePrice = 0;
    int OptionId = 0;
    QString OptionName;

    QWidget* pHeader = nullptr;
    QWidget* pQuantity = nullptr;
    QWidget* pPrice = nullptr;
    QWidget* pTotal = nullptr;
    QWidget* pPack = nullptr;
    QWidget* pOptions = nullptr;
    QWidget* pFooter = nullptr;
    TsHtmlLabel* HeaderLabel = nullptr;
    TKVSpinEdit* eQuantity = nullptr;
    TKVFloatSpinEdit* ePrice = nullptr;
    QLabel* lTotal = nullptr;
    QLabel* lTotalValue = nullptr;
    TsHtmlLabel* lPackError = nullptr;
    // Why no total is shown: the quantity or the price typed is no number.
    TsHtmlLabel* lNumberError = nullptr;
    QComboBox* cbPack = nullptr;
    TKVSpinEdit* ePackQuantity = nullptr;
    QAction* aOK = nullptr;
    QAction* aCancel = nullptr;

protected:
    // Enter confirms the dialog as «ОК» does, from whichever field it is pressed in.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void eQuantityChange();
    void ePriceChange();
    void TakePrice(double x);
    void ePackQuantityChange();
    void cbPackChange();
    bool PackInUse() const;

    QString m_packText;
    double m_price = 0;
    double m_quantity = 0;
    double m_total = 0;
    double m_packPart = 0;     // the share of the quantity entered as packs
    int m_packCount = 0;
    int m_packSize = 1;
    bool m_packError = false;
    bool m_ok = false;
    bool m_handlersAttached = false;
    TOrderLineChange m_stored;
};

// Edits one line of a document in the dialog, which writes it on OK (ChangeOrderLine against
// the `qty` and `price` given, as the card read them); then `qty`, `price` and `amount` hold
// what the line holds, another program's change of a value the user left included. `mode` is
// accepted and not used. With `totals` given, the document's totals summed from its stored
// lines are handed back. A refused write is said and the dialog stays open with what was typed.
bool EditCartLine(TNativeConnection* connection, int mode, TVTGrid* grid, int lineId, int productId,
                  int documentId, double& qty, double& basePrice, double& price, double& amount, int& optionId,
                  QString& optionName, TDocumentTotals* totals = nullptr);

} // namespace kv
