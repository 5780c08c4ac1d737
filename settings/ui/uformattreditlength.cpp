/*
 * Runs a modal dialog that widens a text column. EditAttrLength leads through it: LoadField reads
 * the present length and the longest data and sets up the spin box, the user picks a greater
 * length, and aOKExecute changes the column. m_length is the measure throughout: while it is 0, OK
 * stays off.
 */
#include "settings/ui/uformattreditlength.h"

#include "app/data/unativesql.h"
#include "controls/alignlayout.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/ushtmllabel.h"
#include "settings/data/attrroutines.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace kv {

TfFormAttrEditLength::TfFormAttrEditLength(TNativeConnection* connection, const QString& column)
    : TfBaseModalForm(connection), m_column(column)
{
    setObjectName(QStringLiteral("fFormAttrEditLength"));
    setWindowTitle(QStringLiteral("Изменить длину поля"));
    resize(360, 150);
    auto* bottom = new QFrame(this);
    bottom->setObjectName(QStringLiteral("PBOTTOM"));
    bottom->setFrameShape(QFrame::StyledPanel);
    bottom->setFixedHeight(35);
    AlignChild(bottom, TAlign::alBottom);
    aOK = new QAction(QStringLiteral("Изменить"), this);
    aOK->setObjectName(QStringLiteral("aOK"));
    aCancel = new QAction(QStringLiteral("Отмена"), this);
    aCancel->setObjectName(QStringLiteral("aCancel"));
    aCancel->setShortcut(Qt::Key_Escape);
    addAction(aCancel);
    suiButton1 = new QPushButton(aCancel->text(), bottom);
    suiButton1->setObjectName(QStringLiteral("suiButton1"));
    sBitBtn1 = new QPushButton(aOK->text(), bottom);
    sBitBtn1->setObjectName(QStringLiteral("sBitBtn1"));
    for (QPushButton* b : {suiButton1, sBitBtn1}) {
        b->setFixedSize(85, 25);
        AlignChild(b, TAlign::alRight, {0, 4, 4, 4});
    }
    connect(sBitBtn1, &QPushButton::clicked, aOK, &QAction::trigger);
    connect(suiButton1, &QPushButton::clicked, aCancel, &QAction::trigger);
    connect(aOK, &QAction::triggered, this, &TfFormAttrEditLength::aOKExecute);
    connect(aCancel, &QAction::triggered, this, &QDialog::reject);
    // Connected before the UpdateActions call at the end of the constructor, so the button follows
    // the first disabling too.
    connect(aOK, &QAction::changed, this, [this] { sBitBtn1->setEnabled(aOK->isEnabled()); });

    LabelCurrentLength = new TsHtmlLabel(this);
    LabelCurrentLength->setObjectName(QStringLiteral("LabelCurrentLength"));
    LabelCurrentLength->setFixedHeight(36);
    AlignChild(LabelCurrentLength, TAlign::alTop, TBorderSpacing::All(8));
    auto* line = new QWidget(this);
    line->setFixedHeight(23);
    AlignChild(line, TAlign::alTop, {8, 0, 8, 8});
    LabelNewLength = new QLabel(QStringLiteral("Новая длина"), line);
    LabelNewLength->setObjectName(QStringLiteral("LabelNewLength"));
    LabelNewLength->setFixedWidth(90);
    AlignChild(LabelNewLength, TAlign::alLeft);
    // A text that is no number is kept, framed red, and never taken for a length.
    EditNewLength = new TKVSpinEdit(line);
    EditNewLength->setObjectName(QStringLiteral("EditNewLength"));
    EditNewLength->setRange(5, kMaxFieldLength);
    EditNewLength->setFixedWidth(100);
    AlignChild(EditNewLength, TAlign::alLeft);
    connect(EditNewLength, &QSpinBox::valueChanged, this, [this] { UpdateActions(); });
    UpdateActions();
}

bool TfFormAttrEditLength::LoadField()
{
    TFieldLengthInfo info;
    try {
        info = ReadFieldLength(Connection(), m_column);
    } catch (const EDatabaseError& e) {
        HtmlMsgError(e.Message());
        return false;
    }
    m_length = info.length;
    // The engine only widens a text column: the spin starts at the current length.
    EditNewLength->setMinimum(qMax(5, m_length));
    // A column of 50 starts the spin at 50, with OK off until 51. A column of 3 starts it at 5,
    // the lowest value allowed, and OK is on at once.
    EditNewLength->setValue(m_length);
    LabelCurrentLength->SetCaption(
        QStringLiteral("Текущая длина поля: <b>%1 символов.</b><br/>Максимальная длина данных: <b>%2 символов.</b>")
            .arg(m_length)
            .arg(info.longest));
    // Needed although valueChanged is connected: for a column of 3 the spin already stands at 5
    // and sends no signal, so only this call turns OK on.
    UpdateActions();
    // A length of 0 counts as a failure but brings no message; EditAttrLength then does not show
    // the dialog.
    return m_length > 0;
}

void TfFormAttrEditLength::UpdateActions()
{
    aOK->setEnabled(m_length > 0 && EditNewLength->value() > m_length);
}

void TfFormAttrEditLength::aOKExecute()
{
    UpdateActions();
    // Comparing numbers cannot reveal a typed text that is no number, so that is refused
    // separately, before the column is touched.
    if (!aOK->isEnabled() || RefuseTypedNonNumbers(this))
        return;
    try {
        ChangeFieldLength(Connection(), m_column, EditNewLength->value());
    } catch (const EDatabaseError& e) {
        // The engine's refusal (row size, index key) is shown; the column stays as it was.
        HtmlMsgError(e.Message());
        return;
    }
    // Reached only when ChangeFieldLength has returned without an error. After a refusal the
    // dialog stays open and another length can be tried.
    m_changed = true;
    SetAccepted(true);
    accept();
}

// True means the column was altered. False covers a length that could not be read, a length of 0
// and a dialog left without a change, so the caller needs to read the column again only on true.
bool EditAttrLength(TNativeConnection* connection, const QString& column)
{
    TfFormAttrEditLength dialog(connection, column);
    if (!dialog.LoadField())
        return false;
    dialog.ShowDialog();
    return dialog.Changed();
}

} // namespace kv
