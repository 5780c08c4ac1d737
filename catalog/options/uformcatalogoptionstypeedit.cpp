/*
 * Edits one option kind and the values that belong to it. LoadOptionType reads the kind's value
 * type first, because that number decides whether AddColumns gives the grid a colour column,
 * whether a new value starts with a colour and whether the colour action can be enabled. Clicking
 * a radio button writes the type at once and rebuilds the grid, whereas the name waits for
 * closing. Colours travel as text: the cell's text becomes the chooser's starting colour, and the
 * chosen one goes back as text through WriteFocusedValue. OpenOptionsTypeEditor reuses a form
 * already open for the same key.
 */
#include "catalog/options/uformcatalogoptionstypeedit.h"

#include "app/data/guardedupdate.h"
#include "app/data/nativetransaction.h"
#include "app/data/unativesqlfirebird.h"
#include "app/routines.h"
#include "catalog/editor/editorparts.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "grid/gridroutines.h"

#include <QAction>
#include <QButtonGroup>
#include <QColorDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QSignalBlocker>

namespace kv {

namespace {

const QString sgridcolnumber = QStringLiteral("Код");
const QString sgridcoltitle = QStringLiteral("Наименование");
const QString sgridcolcolor = QStringLiteral("Цвет");
const QString soptionvaluenew = QStringLiteral("Новое значение ");

} // namespace

// Each channel is written with base 16, width 2 and a zero as filler, so small values keep their
// place: red 255, green 128, blue 0 gives "#FF8000". Alpha is dropped.
QString ColorToHexText(const QColor& color)
{
    return QStringLiteral("#%1%2%3")
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Reads back what ColorToHexText writes: "#FF8000" is cut at positions 1, 3 and 5 into FF, 80 and
// 00, giving 255, 128, 0. A pair that is missing or not hexadecimal counts as 0, so "#FF" is pure
// red. The white fallback lets the chooser start somewhere sensible for a value without a colour.
QColor HexTextToColor(const QString& text)
{
    if (text.size() > 1 && text.startsWith(QLatin1Char('#'))) {
        auto part = [&text](int from) { return text.mid(from, 2).toInt(nullptr, 16); };
        return QColor(part(1), part(3), part(5));
    }
    return QColor(255, 255, 255);
}

TfCatalogOptionsTypeEdit::TfCatalogOptionsTypeEdit(TChildDoc* doc, TNativeConnection* connection)
    : TfValueListEditor(doc, connection, QStringLiteral("tprod_options_value"), QStringLiteral("optionstypevalue"))
{
    setObjectName(QStringLiteral("fCatalogOptionsTypeEdit"));
    setWindowTitle(QStringLiteral("Список значений вида опций"));
    // The action's text is read when the chooser runs, not here, so this may be set before
    // aSelectColor exists.
    ChooseColor = [this](const QColor& initial) {
        return QColorDialog::getColor(initial, this, aSelectColor->text());
    };
    aSelectColor = MakeAction(this, "aSelectColor", QStringLiteral("Выбрать цвет"));
    connect(aSelectColor, &QAction::triggered, this, &TfCatalogOptionsTypeEdit::aSelectColorExecute);
    GridPopupMenu->addSeparator();
    GridPopupMenu->addAction(aSelectColor);

    PFIELDS->setFixedHeight(64);
    EditTitle = AddCaptionedField(PFIELDS, "EditTitle", QStringLiteral("Наименование:"), 100);
    LimitToColumns(connection, QStringLiteral("TPROD_OPTIONS_TYPE"), {{EditTitle, "FNAME"}});
    // The name is written on closing, without a question; an empty one keeps the stored name.
    SetRecord(QStringLiteral("TPROD_OPTIONS_TYPE"), {{EditTitle, {"FNAME", u"Наименование", TGuardKind::Text}, false}});
    auto* typeRow = new QWidget(PFIELDS);
    typeRow->setFixedHeight(24);
    AlignChild(typeRow, TAlign::alTop, {4, 4, 4, 0});
    auto* caption = new QLabel(QStringLiteral("Вид:"), typeRow);
    caption->setFixedWidth(100);
    AlignChild(caption, TAlign::alLeft);
    EditVALUE_TYPE_0 = new QRadioButton(QStringLiteral("Текст"), typeRow);
    EditVALUE_TYPE_0->setObjectName(QStringLiteral("EditVALUE_TYPE_0"));
    EditVALUE_TYPE_1 = new QRadioButton(QStringLiteral("Текст + Цвет"), typeRow);
    EditVALUE_TYPE_1->setObjectName(QStringLiteral("EditVALUE_TYPE_1"));
    // Both buttons share one parent, which makes them exclusive, and one slot. The signal is
    // clicked, not toggled: Qt does not send it for setChecked, so checking a button from code
    // never writes the type.
    for (QRadioButton* b : {EditVALUE_TYPE_0, EditVALUE_TYPE_1}) {
        b->setFixedWidth(b->sizeHint().width() + 8);
        AlignChild(b, TAlign::alLeft);
        connect(b, &QRadioButton::clicked, this, &TfCatalogOptionsTypeEdit::EditVALUE_TYPE_0Click);
    }
    EditVALUE_TYPE_0->setChecked(true);
    UpdateActions();
    resize(520, 420);
    DockInTab(PCONTAINER);
}

// The type must be known before BuildValueGrid, as the columns depend on it. Without a row for the
// key the grid is not built here. The controls are declared ready last, because the radio handler
// ignores clicks until then.
void TfCatalogOptionsTypeEdit::LoadOptionType(int key)
{
    LoadRecord(key);
    auto q = CreateNativeQuery(Connection());
    q->SetSQL(QStringLiteral(" SELECT first 1 FVALUE_TYPE FROM tprod_options_type WHERE fid=:fid"));
    q->SetParamIntegerByName(QStringLiteral("fid"), key);
    q->Open();
    if (!q->Eof()) {
        // The number is kept as read, while the form works with 0 or 1 only. A stored 5 is shown
        // as text (0), yet the guarded write still compares the row with 5.
        m_storedValueType = q->GetFieldInteger(0);
        m_valueType = m_storedValueType == 1 ? 1 : 0;
        BuildValueGrid();
    }
    q->Close();
    (m_valueType == 1 ? EditVALUE_TYPE_1 : EditVALUE_TYPE_0)->setChecked(true);
    SetControlsReady(true);
}

QString TfCatalogOptionsTypeEdit::ListSQL() const
{
    return QStringLiteral("select fid,fidoptions_type,fnumber,fname,fcolorvalue,fimage_filename from "
                          "tprod_options_value where fidoptions_type=")
           + QString::number(Key()) + QStringLiteral(" order by fname");
}

void TfCatalogOptionsTypeEdit::AddColumns(TVTGrid* grid)
{
    AddGridTitleColumn(grid, sgridcolnumber, QStringLiteral("FNUMBER"), Qt::AlignLeft, 80);
    AddGridTitleColumn(grid, sgridcoltitle, QStringLiteral("FNAME"), Qt::AlignLeft, 150);
    // A text kind gets two columns, a coloured one three, which puts the colour at index 2;
    // GridDblClick relies on that position. The cell is read-only because its text serves as the
    // background colour in the template, and changes come from the chooser.
    if (m_valueType == 1) {
        TVTGridColumn* colour = AddGridTitleColumn(grid, sgridcolcolor, QStringLiteral("fcolorvalue"), Qt::AlignLeft, 80);
        colour->SetReadOnly(true);
        colour->SetTemplate(QStringLiteral("<body bgcolor=\"[@fcolorvalue]\"></body>"));
        colour->SetUseTemplate(true);
    }
    // The spare width goes to the name (index 1) instead of the last column, whichever that is for
    // the kind.
    grid->header()->setStretchLastSection(false);
    grid->header()->setSectionResizeMode(1, QHeaderView::Stretch);
}

void TfCatalogOptionsTypeEdit::UpdateActions()
{
    // The action needs a coloured kind and at least one row. It is null until the constructor
    // creates it, hence the test.
    TfValueListEditor::UpdateActions();
    if (aSelectColor)
        aSelectColor->setEnabled(m_valueType == 1 && Grid() && Grid()->RowCount() > 0);
}

void TfCatalogOptionsTypeEdit::GridDblClick()
{
    // Index 2 exists only for a coloured kind, so a double click in a text kind's list opens
    // nothing.
    if (Grid()->FocusedColumnIndex() == 2)
        aSelectColor->trigger();
}

void TfCatalogOptionsTypeEdit::aAddOptionTypeExecute()
{
    // The key is drawn before the insert because the default name and number are made from it: key
    // 57 gives "Новое значение 57" and the number 57 padded to 8 places.
    const int key = static_cast<int>(Connection()->GetNextValue(QStringLiteral("TPROD_OPTIONS_VALUE")));
    const QString name = soptionvaluenew + QString::number(key);
    const QString number = PadLeftZeros(QString::number(key), 8);
    // A coloured kind starts its values white; a text kind stores no colour.
    const QString colour = m_valueType == 1 ? QStringLiteral("#FFFFFF") : QString();
    auto q = CreateNativeQuery(Connection());
    q->SetSQL(QStringLiteral(" insert into tprod_options_value (fid,fidoptions_type,fnumber,fname,fcolorvalue,"
                             "fimage_filename)  values (:fid,:fidoptions_type,:fnumber,:fname,:fcolorvalue,"
                             ":fimage_filename)"));
    q->SetParamIntegerByName(QStringLiteral("fid"), key);
    q->SetParamIntegerByName(QStringLiteral("fidoptions_type"), Key());
    q->SetParamStringByName(QStringLiteral("fnumber"), number);
    q->SetParamStringByName(QStringLiteral("fname"), name);
    q->SetParamStringByName(QStringLiteral("fcolorvalue"), colour);
    q->SetParamStringByName(QStringLiteral("fimage_filename"), QString());
    // The kind may be gone meanwhile (deleted by another program): said in words, nothing added.
    try {
        q->ExecSQL();
    } catch (const std::exception& failure) {
        // The message box shows HTML, so the refusal is escaped. Returning here keeps the grid
        // from showing a value the table does not hold.
        HtmlMsgError(SaveRefusalText(failure, QStringLiteral("Значение не добавлено.")).toHtmlEscaped());
        return;
    }
    AppendValueRow(key, {{QStringLiteral("FNUMBER"), number}, {QStringLiteral("FNAME"), name},
                         {QStringLiteral("fcolorvalue"), colour}});
}

void TfCatalogOptionsTypeEdit::aSelectColorExecute()
{
    // The method can be called without the action, so the enabled state is refreshed and tested
    // here. Rows may exist with none focused, which is why the focused row is tested too.
    UpdateActions();
    if (!aSelectColor->isEnabled() || !Grid()->FocusedRow())
        return;
    const QColor chosen = ChooseColor(HexTextToColor(Grid()->GetValueAsString(QStringLiteral("fcolorvalue"))));
    // An invalid colour means the chooser was cancelled, and nothing is written.
    if (chosen.isValid())
        WriteFocusedValue({{QStringLiteral("fcolorvalue"), ColorToHexText(chosen)}});
}

void TfCatalogOptionsTypeEdit::EditVALUE_TYPE_0Click()
{
    if (!ControlsReady())
        return;
    // Either button leads here, so the choice is read from the first button's state. Clicking the
    // button that is already chosen ends at the next test, without a write.
    const int chosen = EditVALUE_TYPE_0->isChecked() ? 0 : 1;
    if (chosen == m_valueType)
        return;
    // The switch is written at once, as the list's look follows it, and with the check every
    // save has: another program's change of the kind since it was read is not overwritten.
    try {
        TNativeTransaction transaction(Connection());
        // The guard is given the number last read or written as the expected old value. Commit is
        // reached only if the write did not throw.
        TGuardedRow(QStringLiteral("tprod_options_type"), QStringLiteral("fid"),
                    {{"fvalue_type", u"Тип значения", TGuardKind::Integer}}, Key(), {m_storedValueType})
            .Write(Connection(), {chosen});
        transaction.Commit();
    } catch (const std::exception& failure) {
        // The clicked button is already checked by now, so the choice is put back to the type
        // still in force. The blockers keep that reset silent.
        const QSignalBlocker block0(EditVALUE_TYPE_0);
        const QSignalBlocker block1(EditVALUE_TYPE_1);
        (m_valueType == 1 ? EditVALUE_TYPE_1 : EditVALUE_TYPE_0)->setChecked(true);
        HtmlMsgError(QString::fromUtf8(failure.what()).toHtmlEscaped());
        return;
    }
    // Both numbers change only after the commit, and the grid is rebuilt after them so that
    // AddColumns sees the new type.
    m_storedValueType = chosen;
    m_valueType = chosen;
    BuildValueGrid();
}

TfCatalogOptionsTypeEdit* OpenOptionsTypeEditor(TNativeConnection* connection, int key, TChildDoc* launcher)
{
    // For a form already open the launcher plays no part, and its record is not loaded again.
    if (auto* open = FindKeyedEditor<TfCatalogOptionsTypeEdit>(key))
        return open;
    TChildDoc* doc = MultiDocContainer ? NewChildDoc(0, launcher) : nullptr;
    auto* form = new TfCatalogOptionsTypeEdit(doc, connection);
    form->LoadOptionType(key);
    form->ShowInTab();
    return form;
}

} // namespace kv
