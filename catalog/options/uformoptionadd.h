#pragma once

// The window that adds one combination of the product's option set: a value chosen for each
// kind of the set, with a price and a stock.

#include "catalog/options/optionsui.h"

#include <QPointer>
#include <QStringList>

#include <memory>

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
    ~TfFormOptionAdd() override;

    // Builds and loads the list of the set's kinds; the controls are ready afterwards. The
    // window writes to the product and set that `model` names at this call, through a model
    // of its own, and only while `owner` (the window that opened it; nullptr: none) is there.
    void SetOptionsEdit(QObject* owner, const TOptionsEdit& model);
    // The window is asked for again by another window on the same product and set.
    void SetOwner(QObject* owner);
    TVTGrid* Grid() const { return m_grid; }
    int ProductID() const { return m_productId; }
    int SetID() const { return m_setId; }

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
    // The model to write through; nullptr once the opener is gone.
    TOptionsEdit* Target() const;

    std::unique_ptr<TOptionsEdit> m_model;
    QPointer<QObject> m_owner;
    bool m_hasOwner = false;
    // Set when the opener's `destroyed` arrives: the QPointer still holds it then.
    bool m_ownerGone = false;
    int m_productId = 0;
    int m_setId = 0;
    TVTGrid* m_grid = nullptr;
};

// Opens (or brings to the front) the window for the model's product and option set: a window
// is found again only for both, so it never writes to another product. `owner` is the
// window that asks (see SetOptionsEdit).
TfFormOptionAdd* OpenOptionAdd(QObject* owner, TNativeConnection* connection, const TOptionsEdit& model);

} // namespace kv
