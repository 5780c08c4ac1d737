#pragma once

// The dialog that edits a journal's date period: a column of bound choices for each end, a
// date field for a fixed date, and "Сегодня", which fixes both ends to today.

#include "app/ui/fbasemodalform.h"

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;

namespace kv {

class TDatePeriod;
class TEditButtonDate;
class TKVSplitter;

class TfFormDatePeriod : public TfBaseModalForm {
    Q_OBJECT
public:
    explicit TfFormDatePeriod(TDatePeriod* period);

    bool Result() const { return m_result; }

    QWidget* PANEL_BEGIN;
    QLabel* LabelBegDate;
    QRadioButton *EditBD1, *EditBD2, *EditBD3, *EditBD4, *EditBD5, *EditBDD;
    TEditButtonDate* EditBegDate;
    TKVSplitter* KVSplitter1;
    QWidget* PANEL_END;
    QLabel* LabelEndDate;
    QRadioButton *EditED1, *EditED2, *EditED3, *EditED4, *EditED5, *EditEDD;
    TEditButtonDate* EditEndDate;
    QWidget* PBOTTOM;
    QFrame* Bevel3;
    QCheckBox* EditToday;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;
    QAction* aOK;
    QAction* aCancel;

    void FormShow();
    void EditTodayClick();
    void aOKExecute();
    void aCancelExecute();

private:
    QWidget* MakeBound(bool begin);

    TDatePeriod* m_period;
    bool m_result = false;
};

} // namespace kv
