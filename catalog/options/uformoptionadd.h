#pragma once

// The window that adds one combination of the product's option set: a value chosen for each
// kind of the set, with a price and a stock.

#include "catalog/options/optionsui.h"

#include <QStringList>

class QAction;
class TVTGrid;
class TfVocab;

namespace kv {

class TKVBorderPanel;
class TKVFloatSpinEdit;
class TKVSpinEdit;
class TOptionsEdit;
class TSpeedButtonEx;

class TfFormOptionAdd : public TfKeyedChildForm {
    Q_OBJECT
public:
    TfFormOptionAdd(TChildDoc* doc, TNativeConnection* connection);

    // Builds and loads the list of the set's kinds; the controls are ready afterwards.
    void SetOptionsEdit(TOptionsEdit* model);
    TVTGrid* Grid() const { return m_grid; }

    // Every row of the list has a value chosen.
    bool AllValuesChosen() const;
    // The chosen value names in the list's order.
    QStringList ChosenValues() const;
    // Opens the reference list of the focused kind's values for picking.
    TfVocab* SelectOptionValue();
    // A value picked in that list.
    void OptionValueSelected(int valueId, const QString& valueName);
    void UpdateActions();

    QWidget* PCONTAINER = nullptr;
    TKVBorderPanel* PCLIENT = nullptr;
    QWidget* PPRICE = nullptr;
    QWidget* PBOTTOM = nullptr;
    TKVFloatSpinEdit* EditPrice = nullptr;
    TKVSpinEdit* EditState = nullptr;
    TSpeedButtonEx* ButtonOK = nullptr;
    TSpeedButtonEx* ButtonCancel = nullptr;
    QAction* aOK = nullptr;
    QAction* aCancel = nullptr;

    void aOKExecute();

private:
    TOptionsEdit* m_model = nullptr;
    TVTGrid* m_grid = nullptr;
};

// Opens (or brings to the front) the window for the option set of the model's product.
TfFormOptionAdd* OpenOptionAdd(TNativeConnection* connection, TOptionsEdit* model);

} // namespace kv
