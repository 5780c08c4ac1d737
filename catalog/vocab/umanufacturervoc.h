#pragma once

// The manufacturers' reference list with the manufacturer card on its right.

#include "controls/fbasechildform.h"
#include "catalog/options/optionsui.h"
#include "catalog/vocab/uframemanufactureredit.h"
#include "grid/uvocab.h"

#include <QPointer>

class QTimer;

namespace kv {

class TManufacturerVoc : public TfVocab {
    Q_OBJECT
public:
    TManufacturerVoc(TChildDoc* doc, TNativeConnection* connection);
    ~TManufacturerVoc() override;

    void DoAfterDataLoad() override;
    void DoBeforeShow(QObject* sender, QWidget* clientPanel) override;
    void DoFocusChange(TVTGrid* grid, TVTGridDataClass* row, int column) override;
    void DoBeforeFocusChange(TVTGrid* grid, TVTGridDataClass* row, int column) override;
    void Select() override;
    // Adding and deleting ask the user's rights first.
    bool MayAdd() override;
    bool MayDelete() override;

    TfFrameManufacturerEdit* Card() const { return m_card; }
    QTimer* CardTimer() const { return m_timer; }

    // After a save of the card refused on closing, the next close asks whether to save.
    bool CloseQuery() override;

protected:
    // Whatever closes the list (its button, the tab, the program) saves the card; a save refused
    // keeps the list open with the card's edits.
    void FormClosing() override;

private:
    QString WidthKey() const;
    void SaveCard();
    // The card's save at a row change: a refusal is said here, once, and false keeps the card
    // with its edits (the list goes back to its row; no timer tries it again unasked).
    bool SaveCardAtMove();
    bool m_moveRefused = false;
    // Lives in the docked panel, which its document may delete before this window goes.
    QPointer<TfFrameManufacturerEdit> m_card;
    QTimer* m_timer = nullptr;
    TWriteOnClose m_closeWrite;
};

// Opens the list as a child window (document key 1). In pick mode an open browsing list is
// closed first and the choice goes to onSelect.
TManufacturerVoc* ShowManufacturerVoc(TNativeConnection* connection, TBroadcastEvent onBroadcast, int key,
                                      bool pickMode, TSelectEvent onSelect = {});

} // namespace kv
