/*
 * Edits a date period in a modal window. The constructor builds one column of choices for each end
 * and then copies the period into the controls. From there the user's clicks change widgets alone,
 * and the period object is written when OK is executed: both ends, the today flag, then the save.
 * Cancelling leaves the period as it was. Loading and storing both translate between a radio
 * button's position in its column and a mode through one shared table, so the order of buttons is
 * part of the contract.
 */
#include "documents/journal/fformdateperiod.h"

#include "app/clock.h"
#include "app/routines.h"
#include "controls/alignlayout.h"
#include "controls/ueditbtnex.h"
#include "controls/ukvsplitter.h"
#include "documents/data/dateperiod.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace kv {

namespace {

// Entry i is the mode of the i-th radio button in either column, so the order must match the
// captions in MakeBound: index 2 is pmQuarter, and the third captions are those of the quarter.
// Reordering one without the other would store a mode the user did not pick.
const int kModes[] = {pmUnlimited, pmYear, pmQuarter, pmMonth, pmWeek, pmDate};

} // namespace

TfFormDatePeriod::TfFormDatePeriod(TDatePeriod* period) : TfBaseModalForm(nullptr), m_period(period)
{
    setObjectName(QStringLiteral("fFormDatePeriod"));
    setWindowTitle(QStringLiteral("Выбор периода"));
    resize(380, 262);

    PBOTTOM = new QWidget(this);
    PBOTTOM->setObjectName(QStringLiteral("PBOTTOM"));
    PBOTTOM->setFixedHeight(40);
    AlignChild(PBOTTOM, TAlign::alBottom);
    Bevel3 = new QFrame(PBOTTOM);
    Bevel3->setObjectName(QStringLiteral("Bevel3"));
    Bevel3->setFrameShape(QFrame::HLine);
    Bevel3->setFrameShadow(QFrame::Sunken);
    Bevel3->setFixedHeight(2);
    AlignChild(Bevel3, TAlign::alTop);
    aOK = new QAction(QStringLiteral("ОК"), this);
    aOK->setObjectName(QStringLiteral("aOK"));
    aCancel = new QAction(QStringLiteral("Отмена"), this);
    aCancel->setObjectName(QStringLiteral("aCancel"));
    connect(aOK, &QAction::triggered, this, &TfFormDatePeriod::aOKExecute);
    connect(aCancel, &QAction::triggered, this, &TfFormDatePeriod::aCancelExecute);
    ButtonCancel = new QPushButton(aCancel->text(), PBOTTOM);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonOK = new QPushButton(aOK->text(), PBOTTOM);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setDefault(true);
    for (QPushButton* b : {ButtonCancel, ButtonOK}) {
        b->setFixedSize(80, 25);
        AlignChild(b, TAlign::alRight, {0, 6, 6, 6});
    }
    // The buttons trigger the actions instead of calling the handlers, so a click and a triggered
    // action take the same path.
    connect(ButtonOK, &QPushButton::clicked, aOK, &QAction::trigger);
    connect(ButtonCancel, &QPushButton::clicked, aCancel, &QAction::trigger);
    EditToday = new QCheckBox(QStringLiteral("Сегодня"), PBOTTOM);
    EditToday->setObjectName(QStringLiteral("EditToday"));
    EditToday->setFixedWidth(110);
    AlignChild(EditToday, TAlign::alLeft, {10, 6, 0, 6});
    // QCheckBox emits clicked for the user's own clicks and not for setChecked, which is why
    // FormShow has to call EditTodayClick itself.
    connect(EditToday, &QCheckBox::clicked, this, &TfFormDatePeriod::EditTodayClick);

    PANEL_BEGIN = MakeBound(true);
    PANEL_BEGIN->setFixedWidth(185);
    AlignChild(PANEL_BEGIN, TAlign::alLeft);
    KVSplitter1 = new TKVSplitter(this, TAlign::alLeft);
    KVSplitter1->setObjectName(QStringLiteral("KVSplitter1"));
    PANEL_END = MakeBound(false);
    AlignChild(PANEL_END, TAlign::alClient);
    // Has to come last: it sets the radio buttons and date fields of both columns, and those
    // members get their values in the two MakeBound calls above.
    FormShow();
}

// Builds one column and stores its widgets in the members of that end, so both calls must be made
// before the members are used. The radio buttons share the panel as their parent, which makes them
// exclusive within the column and independent of the other one.
QWidget* TfFormDatePeriod::MakeBound(bool begin)
{
    auto* panel = new QWidget(this);
    panel->setObjectName(begin ? QStringLiteral("PANEL_BEGIN") : QStringLiteral("PANEL_END"));
    auto* label = new QLabel(begin ? QStringLiteral("Начальная дата:") : QStringLiteral("Конечная дата:"), panel);
    label->setObjectName(begin ? QStringLiteral("LabelBegDate") : QStringLiteral("LabelEndDate"));
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setFixedHeight(20);
    AlignChild(label, TAlign::alTop, {8, 6, 4, 2});
    const QStringList captions =
        begin ? QStringList{QStringLiteral("Без ограничений"), QStringLiteral("Начало года"),
                            QStringLiteral("Начало квартала"), QStringLiteral("Начало месяца"),
                            QStringLiteral("Начало недели"), QStringLiteral("Дата")}
              : QStringList{QStringLiteral("Без ограничений"), QStringLiteral("Конец года"),
                            QStringLiteral("Конец квартала"), QStringLiteral("Конец месяца"),
                            QStringLiteral("Конец недели"), QStringLiteral("Дата")};
    const QStringList names = begin ? QStringList{"EditBD1", "EditBD2", "EditBD3", "EditBD4", "EditBD5", "EditBDD"}
                                    : QStringList{"EditED1", "EditED2", "EditED3", "EditED4", "EditED5", "EditEDD"};
    QRadioButton* radios[6];
    for (int i = 0; i < 6; ++i) {
        radios[i] = new QRadioButton(captions[i], panel);
        radios[i]->setObjectName(names[i]);
        radios[i]->setFixedHeight(20);
        AlignChild(radios[i], TAlign::alTop, {14, 2, 4, 0});
    }
    auto* date = new TEditButtonDate(panel);
    date->setObjectName(begin ? QStringLiteral("EditBegDate") : QStringLiteral("EditEndDate"));
    date->setFixedHeight(23);
    AlignChild(date, TAlign::alTop, {32, 2, 10, 0});
    // Picking a date with the field's button chooses the fixed-date bound.
    QRadioButton* dateRadio = radios[5];
    // The radio button is captured as a pointer copy because the local array no longer exists when
    // a date is picked. A date that is not accepted leaves the chosen mode alone.
    date->OnAcceptDate = [dateRadio](QObject*, TDateTime&, bool& accept) {
        if (accept)
            dateRadio->setChecked(true);
    };
    if (begin) {
        LabelBegDate = label;
        EditBD1 = radios[0], EditBD2 = radios[1], EditBD3 = radios[2], EditBD4 = radios[3], EditBD5 = radios[4],
        EditBDD = radios[5];
        EditBegDate = date;
    } else {
        LabelEndDate = label;
        EditED1 = radios[0], EditED2 = radios[1], EditED3 = radios[2], EditED4 = radios[3], EditED5 = radios[4],
        EditEDD = radios[5];
        EditEndDate = date;
    }
    return panel;
}

// Copies the period into the controls. A mode that is not in kModes checks no button in its
// column, and aOKExecute then leaves that end unchanged.
void TfFormDatePeriod::FormShow()
{
    EditToday->setChecked(m_period->Today());
    const QList<QRadioButton*> begins{EditBD1, EditBD2, EditBD3, EditBD4, EditBD5, EditBDD};
    const QList<QRadioButton*> ends{EditED1, EditED2, EditED3, EditED4, EditED5, EditEDD};
    for (int i = 0; i < 6; ++i) {
        if (kModes[i] == m_period->BeginMode())
            begins[i]->setChecked(true);
        if (kModes[i] == m_period->EndMode())
            ends[i]->setChecked(true);
    }
    // The date field is filled just for a fixed-date bound that has a text; with another mode the
    // stored text is not shown.
    if (m_period->BeginMode() == pmDate && !m_period->BeginDate().isEmpty())
        EditBegDate->SetDate(StrToDateDotted(m_period->BeginDate()));
    if (m_period->EndMode() == pmDate && !m_period->EndDate().isEmpty())
        EditEndDate->SetDate(StrToDateDotted(m_period->EndDate()));
    // Runs after the modes and dates are loaded because it may replace them: a period saved with
    // the today flag on an earlier day opens with the current date in both fields.
    EditTodayClick();
}

// Locks both columns while today is ticked and sets them to the fixed date of today. Clearing the
// tick unlocks them but brings back no earlier choice: the columns stay on the date mode with
// today's date.
void TfFormDatePeriod::EditTodayClick()
{
    const bool today = EditToday->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{EditBD1, EditBD2, EditBD3, EditBD4, EditBD5, EditBDD,
                                                      EditBegDate, EditED1, EditED2, EditED3, EditED4, EditED5,
                                                      EditEDD, EditEndDate})
        w->setEnabled(!today);
    if (today) {
        EditBDD->setChecked(true);
        EditEDD->setChecked(true);
        const TDateTime now = DateToDays(Now().date());
        EditBegDate->SetDate(now);
        EditEndDate->SetDate(now);
    }
}

void TfFormDatePeriod::aOKExecute()
{
    // Stores one end of the period. The setters come in as generic parameters, so the same search
    // serves the beginning and the end. At most one button of a column is checked, so the first
    // one found settles the mode and the search returns.
    auto apply = [](const QList<QRadioButton*>& radios, TEditButtonDate* date, auto setMode, auto setDate) {
        for (int i = 0; i < radios.size(); ++i) {
            if (!radios[i]->isChecked())
                continue;
            if (kModes[i] == pmDate) {
                const TDateTime value = date->GetDate();
                // A fixed bound without a date would filter nothing; it counts as unlimited.
                if (value == kEmptyDate) {
                    setMode(int(pmUnlimited));
                } else {
                    setDate(DateToStrDotted(value));
                    setMode(int(pmDate));
                }
            } else {
                setMode(kModes[i]);
            }
            return;
        }
    };
    apply({EditBD1, EditBD2, EditBD3, EditBD4, EditBD5, EditBDD}, EditBegDate,
          [this](int m) { m_period->SetBeginMode(m); }, [this](const QString& t) { m_period->SetBeginDate(t); });
    apply({EditED1, EditED2, EditED3, EditED4, EditED5, EditEDD}, EditEndDate,
          [this](int m) { m_period->SetEndMode(m); }, [this](const QString& t) { m_period->SetEndDate(t); });
    // The flag is stored beside the fixed dates that EditTodayClick put in, so the bounds written
    // above already hold today's date. Saving follows once both ends and the flag are in place.
    m_period->SetToday(EditToday->isChecked());
    m_period->Save();
    // Execute reports this flag. It starts as false, so leaving the window by a way that does not
    // pass here counts as no change.
    m_result = true;
    SetAccepted(true);
    accept();
}

void TfFormDatePeriod::aCancelExecute()
{
    m_result = false;
    reject();
}

// Runs the dialog over this very object, so when true comes back the new bounds are already in it
// and saved, and the caller has nothing to copy. The result is read after ShowDialog returns,
// while the dialog still exists on the stack.
bool TDatePeriod::Execute()
{
    TfFormDatePeriod dialog(this);
    dialog.ShowDialog();
    return dialog.Result();
}

} // namespace kv
