/*
 * Prompts for one line of text in a modal window and hands the result back through a reference.
 * ShowInputDialog builds the dialog, fills in caption, prompt and start value, runs it and reads
 * the outcome. Inside, edits set CanAccept and lead to UpdateActions, which enables the OK button
 * from OKEnabled; Enter and the button both end in OK. Confirmed tells a confirmed close from any
 * other, and the caller's value is written back when it is set.
 */
#include "grid/uinputdialog.h"

#include "controls/alignlayout.h"
#include "controls/ueditbtnex.h"

#include <QAction>
#include <QFrame>
#include <QLabel>

#include <algorithm>
#include <QLineEdit>
#include <QPushButton>

TfInputDialog::TfInputDialog() : TfBaseModalForm(nullptr)
{
    resize(400, 120);
    auto* bottom = new QFrame(this);
    bottom->setObjectName(QStringLiteral("PBOTTOM"));
    bottom->setFrameShape(QFrame::StyledPanel);
    bottom->setFixedHeight(35);
    kv::AlignChild(bottom, kv::TAlign::alBottom);
    ButtonCancel = new QPushButton(QStringLiteral("Отмена"), bottom);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonOK = new QPushButton(QStringLiteral("ОК"), bottom);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    for (QPushButton* b : {ButtonCancel, ButtonOK}) {
        b->setFixedSize(75, 25);
        // Enter is the field's (OK), never a button's that took the focus first.
        b->setAutoDefault(false);
        kv::AlignChild(b, kv::TAlign::alRight, {0, 4, 4, 4});
    }
    connect(ButtonOK, &QPushButton::clicked, this, &TfInputDialog::OK);
    connect(ButtonCancel, &QPushButton::clicked, this, &TfInputDialog::Cancel);

    LabelValue = new QLabel(this);
    LabelValue->setObjectName(QStringLiteral("LabelValue"));
    LabelValue->setFixedHeight(18);
    kv::AlignChild(LabelValue, kv::TAlign::alTop, kv::TBorderSpacing::All(6));
    EditValue = new kv::TEditButtonEx(this);
    EditValue->setObjectName(QStringLiteral("EditValue"));
    EditValue->SetButtonWidth(0);
    EditValue->setFixedHeight(23);
    kv::AlignChild(EditValue, kv::TAlign::alTop, {6, 0, 6, 6});
    // A change made in the field lifts the bar set by acceptUnchanged; the textChanged connection
    // below re-checks for an empty field.
    EditValue->OnChange = [this](QObject*) { SetCanAccept(true); };
    connect(EditValue->Edit(), &QLineEdit::textChanged, this, [this] { UpdateActions(); });
    connect(EditValue->Edit(), &QLineEdit::returnPressed, this, [this] {
        if (OKEnabled())
            OK();
    });
    // The user types at once: the field, not the first button, has the focus when it shows.
    EditValue->Edit()->setFocus();
    UpdateActions();
}

void TfInputDialog::SetCanAccept(bool value)
{
    CanAccept = value;
    UpdateActions();
}

bool TfInputDialog::OKEnabled() const
{
    return CanAccept && !EditValue->Text().isEmpty();
}

void TfInputDialog::UpdateActions()
{
    ButtonOK->setEnabled(OKEnabled());
}

void TfInputDialog::OK()
{
    // OK is public and can be called without the button, so the condition is tested again here.
    if (!OKEnabled())
        return;
    Confirmed = true;
    SetAccepted(true);
    accept();
}

void TfInputDialog::Cancel()
{
    reject();
}

bool ShowInputDialog(const QString& caption, const QString& prompt, QString& value, bool acceptUnchanged,
                     TInputMode mode, int maxLength, const QString& valueCaption)
{
    TfInputDialog dialog;
    dialog.EditValue->SetMaxLength(maxLength, valueCaption.isEmpty() ? prompt : valueCaption);
    if (mode == TInputMode::Password)
        dialog.EditValue->Edit()->setEchoMode(QLineEdit::Password);
    dialog.setWindowTitle(caption);
    dialog.LabelValue->setText(prompt);
    // A prompt of more than a line (a value another program stored, named beside the typed one)
    // wraps, and the dialog grows by its lines.
    if (const int wide = dialog.LabelValue->fontMetrics().horizontalAdvance(prompt);
        wide > dialog.width() - 12 || prompt.contains(QLatin1Char('\n'))) {
        // The 12 pixels are the label's border spacing, 6 on each side: a dialog 400 wide leaves
        // 388 for the text.
        dialog.LabelValue->setWordWrap(true);
        const int high = dialog.LabelValue->heightForWidth(dialog.width() - 12);
        // The dialog has to grow before the label does, because the difference is taken from the
        // label's old height. With 54 needed and 18 present it grows by 36; after setFixedHeight
        // the difference would be 0.
        dialog.resize(dialog.width(), dialog.height() + std::max(0, high - dialog.LabelValue->height()));
        dialog.LabelValue->setFixedHeight(std::max(high, dialog.LabelValue->height()));
    }
    dialog.EditValue->SetText(value);
    // Comes after SetText, so that an OnChange raised by filling the field cannot leave CanAccept
    // true when acceptUnchanged is false.
    dialog.SetCanAccept(acceptUnchanged);
    dialog.ShowDialog();
    // On a cancel the caller's string keeps what it held.
    if (dialog.Confirmed)
        value = dialog.EditValue->Text();
    return dialog.Confirmed;
}
