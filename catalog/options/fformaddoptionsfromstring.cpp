/*
 * Runs a modal dialog around one line of text and hands that text to an options model. The
 * launcher at the end builds the form on the stack, gives it the model, shows it and returns the
 * accepted flag. The text switches OK on and off, and the OK handler either closes the dialog
 * after a fill that threw nothing or shows the error and leaves the dialog and its text in place.
 * The model is borrowed, and until it is set OK does nothing.
 */
#include "catalog/options/fformaddoptionsfromstring.h"

#include "catalog/data/uoptionsdata.h"
#include "catalog/options/optionsui.h"
#include "grid/gridroutines.h"
#include "controls/alignlayout.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/ushtmllabel.h"

#include <QAction>
#include <QLineEdit>

namespace kv {

namespace {

// Shown as it is, "</fonf>" included.
const QString kFormatText = QStringLiteral(
    "<b>Формат строки</b><br><br>Одномерные опции<br>\r\n<b><font color=\"clGreen\">Вид опции</fonf>: <font "
    "color=\"clBlue\">Значение 1</fonf>[<font color=\"clRed\">Цена</fonf>],<font color=\"clBlue\">Значение "
    "2</fonf>[<font color=\"clRed\">Цена</fonf>]</b>\r\n<br><br>\r\nДвухмерные опции<br>\r\n<b><font "
    "color=\"clGreen\">Набор опций</fonf>: <font color=\"clBlue\">Значение опции 1</fonf>/<font "
    "color=\"clBlue\">Значение опции 2</fonf>[<font color=\"clRed\">Цена</fonf>]");

} // namespace

TfFormAddOptionsFromString::TfFormAddOptionsFromString(TNativeConnection* connection) : TfBaseModalForm(connection)
{
    setObjectName(QStringLiteral("fFormAddOptionsFromString"));
    setWindowTitle(QStringLiteral("Заполнить опции из строки"));
    resize(560, 230);
    aOK = MakeAction(this, "aOK", QStringLiteral("ОК"), ToolbarIcon(28));
    aCancel = MakeAction(this, "aCancel", QStringLiteral("Отмена"), ToolbarIcon(13));
    aCancel->setShortcut(QKeySequence(Qt::Key_Escape));
    addActions({aOK, aCancel});
    connect(aOK, &QAction::triggered, this, &TfFormAddOptionsFromString::aOKExecute);
    connect(aCancel, &QAction::triggered, this, &QDialog::reject);

    EditOptionsList = new TEditButtonEx(this);
    EditOptionsList->setObjectName(QStringLiteral("EditOptionsList"));
    EditOptionsList->Button()->hide();
    EditOptionsList->setFixedHeight(24);
    AlignChild(EditOptionsList, TAlign::alTop, {8, 8, 8, 0});
    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("PBOTTOM"));
    bottom->setFixedHeight(30);
    AlignChild(bottom, TAlign::alBottom, {8, 0, 8, 6});
    ButtonCancel = AddBarButton(bottom, aCancel, true);
    ButtonOK = AddBarButton(bottom, aOK, true);
    AlignLayoutOf(bottom)->SetAlign(ButtonCancel, TAlign::alRight);
    AlignLayoutOf(bottom)->SetAlign(ButtonOK, TAlign::alRight);
    for (TSpeedButtonEx* b : {ButtonOK, ButtonCancel})
        b->setMinimumWidth(90);
    sHtmlLabel1 = new TsHtmlLabel(this);
    sHtmlLabel1->setObjectName(QStringLiteral("sHtmlLabel1"));
    sHtmlLabel1->SetWordWrap(true);
    sHtmlLabel1->SetCaption(kFormatText);
    AlignChild(sHtmlLabel1, TAlign::alClient, {8, 8, 8, 4});

    // The field starts empty and textChanged comes only with a change, so the first state has to
    // be set by hand. Just emptiness is tested: a single blank enables OK, and judging the format
    // is left to the model.
    aOK->setEnabled(false);
    connect(EditOptionsList->Edit(), &QLineEdit::textChanged, this,
            [this](const QString& text) { aOK->setEnabled(!text.isEmpty()); });
}

void TfFormAddOptionsFromString::aOKExecute()
{
    // Repeats the button's condition because this method is public and can be called without the
    // action; in either case the dialog stays open.
    if (!aOK->isEnabled() || !m_model)
        return;
    try {
        m_model->AddOptionsFromString(EditOptionsList->Text(), 0, 1, true);
    } catch (const EOptionsError& e) {
        // Handlers are tried in order, so the type that carries its own user text stands before
        // the general one. Both return before the accepted flag is set.
        HtmlMsgError(e.UserText());
        return;
    } catch (const std::exception& e) {
        HtmlMsgError(QString::fromUtf8(e.what()));
        return;
    }
    // The launcher reads this flag and not the result of accept(), so both calls are needed.
    SetAccepted(true);
    accept();
}

bool ShowAddOptionsFromString(TNativeConnection* connection, TOptionsEdit* model)
{
    TfFormAddOptionsFromString form(connection);
    form.SetOptionsEdit(model);
    form.ShowDialog();
    return form.Accepted();
}

} // namespace kv
