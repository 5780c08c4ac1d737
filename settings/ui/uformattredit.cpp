/*
 * Builds the attribute editor window and takes it through loading, editing, merging and saving.
 * LoadAttr clones the attribute list and keeps the values as read in m_read; changes in the
 * controls go through setters into that clone, not into the shared list. When a change to the row
 * is announced, ShowStored merges the stored values into the clone and moves the baseline, so that
 * aOKExecute saves against what is stored now. The ready flag separates the program's filling of
 * the controls from the user's typing, and UpdateActions derives the state of the buttons from the
 * clone, the rights and the hooks.
 */
#include "settings/ui/uformattredit.h"

#include "app/config/applicationuser.h"
#include "app/modulehooks.h"
#include "app/data/attrdatatype.h"
#include "app/data/shownrecords.h"
#include "app/uattrsetup.h"
#include "controls/alignlayout.h"
#include "controls/htmldrawing.h"
#include "controls/shownrecordbar.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ushtmllabel.h"
#include "grid/gridroutines.h"
#include "grid/uvocab.h"
#include "settings/ui/settingswidgets.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>

namespace kv {

namespace {

// The 130 and the left margin of 8 add up to the 138 that the constructor gives the button strip
// and the check boxes, which are placed without this helper; change them together.
QWidget* Row(QWidget* parent, const QString& caption, QWidget* editor, int height = 23)
{
    return NewFieldRow(parent, caption, editor, 130, height, {8, 6, 8, 0});
}

// Red goes into the lowest byte, green into the next and blue above it: red 255, green 128, blue 0
// gives 255 + 128 * 256 = 33023, or 0x0080FF. Alpha is dropped.
TColor FromQColor(const QColor& c)
{
    return TColor(c.red()) | (TColor(c.green()) << 8) | (TColor(c.blue()) << 16);
}

} // namespace

TfFormAttrEdit::TfFormAttrEdit(TChildDoc* doc, TNativeConnection* connection) : TfBaseChildForm(doc, connection)
{
    setObjectName(QStringLiteral("fFormAttrEdit"));
    setWindowTitle(QStringLiteral("Редактирование параметров атрибута"));
    resize(520, 420);
    aOK = new QAction(QStringLiteral("ОК"), this);
    aOK->setObjectName(QStringLiteral("aOK"));
    aCancel = new QAction(QStringLiteral("Отмена"), this);
    aCancel->setObjectName(QStringLiteral("aCancel"));
    aCancel->setShortcut(Qt::Key_Escape);
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("PPANEL"));
    panel->resize(size());
    // A shortcut works only once its action is added to a widget; being a child of the form is not
    // enough, so Escape depends on this line.
    panel->addAction(aCancel);
    aSetupAttrListValues = new QAction(QStringLiteral("Задать список"), this);
    aSetupAttrListValues->setObjectName(QStringLiteral("aSetupAttrListValues"));
    connect(aOK, &QAction::triggered, this, &TfFormAttrEdit::aOKExecute);
    connect(aCancel, &QAction::triggered, this, &TfBaseChildForm::CloseChild);
    connect(aSetupAttrListValues, &QAction::triggered, this, &TfFormAttrEdit::aSetupAttrListValuesExecute);

    auto* bottom = new QFrame(panel);
    bottom->setObjectName(QStringLiteral("PBOTTOM"));
    bottom->setFixedHeight(35);
    AlignChild(bottom, TAlign::alBottom);
    ButtonCancel = new QPushButton(aCancel->text(), bottom);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonOK = new QPushButton(aOK->text(), bottom);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    for (QPushButton* b : {ButtonCancel, ButtonOK}) {
        b->setFixedSize(85, 25);
        AlignChild(b, TAlign::alRight, {0, 4, 6, 4});
    }
    connect(ButtonOK, &QPushButton::clicked, aOK, &QAction::trigger);
    connect(ButtonCancel, &QPushButton::clicked, aCancel, &QAction::trigger);

    PCONTAINER = new QWidget(panel);
    PCONTAINER->setObjectName(QStringLiteral("PCONTAINER"));
    AlignChild(PCONTAINER, TAlign::alClient);
    // LoadAttr shows it once the attribute is found, so a failed load presents no empty fields.
    PCONTAINER->hide();
    StoredBar = new TShownRecordBar(PCONTAINER);
    StoredBar->setObjectName(QStringLiteral("StoredBar"));

    EditType = new TsHtmlLabel;
    EditType->setObjectName(QStringLiteral("EditType"));
    Row(PCONTAINER, QString(), EditType);
    EditTitle = new QLineEdit;
    EditTitle->setObjectName(QStringLiteral("EditTitle"));
    Row(PCONTAINER, QStringLiteral("Наименование"), EditTitle);
    EditSuffix = new QLineEdit;
    EditSuffix->setObjectName(QStringLiteral("EditSuffix"));
    Row(PCONTAINER, QStringLiteral("Единица измерения"), EditSuffix);
    EditDescription = new QPlainTextEdit;
    EditDescription->setObjectName(QStringLiteral("EditDescription"));
    EditDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Row(PCONTAINER, QStringLiteral("Описание"), EditDescription, 70);

    auto* buttons = new QWidget(PCONTAINER);
    buttons->setFixedHeight(27);
    AlignChild(buttons, TAlign::alTop, {138, 8, 8, 0});
    ButtonSelectImgIndex = new TSpeedButtonEx(buttons);
    ButtonSelectImgIndex->setObjectName(QStringLiteral("ButtonSelectImgIndex"));
    ButtonSelectImgIndex->SetCaption(QStringLiteral("Значок"));
    ButtonSelectImgIndex->SetShowCaption(true);
    ButtonSelectImgIndex->setFixedWidth(90);
    ButtonSelectFontColor = new QPushButton(QStringLiteral("Цвет текста"), buttons);
    ButtonSelectFontColor->setObjectName(QStringLiteral("ButtonSelectFontColor"));
    ButtonSelectBGColor = new QPushButton(QStringLiteral("Цвет фона"), buttons);
    ButtonSelectBGColor->setObjectName(QStringLiteral("ButtonSelectBGColor"));
    AlignChild(ButtonSelectImgIndex, TAlign::alLeft, {0, 0, 6, 0});
    for (QPushButton* b : {ButtonSelectFontColor, ButtonSelectBGColor}) {
        b->setFixedWidth(120);
        AlignChild(b, TAlign::alLeft, {0, 0, 6, 0});
    }
    connect(ButtonSelectImgIndex, &TSpeedButtonEx::clicked, this, &TfFormAttrEdit::ButtonSelectImgIndexClick);
    connect(ButtonSelectFontColor, &QPushButton::clicked, this, [this] { PickColour(true); });
    connect(ButtonSelectBGColor, &QPushButton::clicked, this, [this] { PickColour(false); });

    EditVisible = new QCheckBox(QStringLiteral("Отображать в панели характеристик"), PCONTAINER);
    EditVisible->setObjectName(QStringLiteral("EditVisible"));
    EditNotVisibleEmpty = new QCheckBox(QStringLiteral("Не отображать с пустым значением"), PCONTAINER);
    EditNotVisibleEmpty->setObjectName(QStringLiteral("EditNotVisibleEmpty"));
    for (QCheckBox* c : {EditVisible, EditNotVisibleEmpty}) {
        c->setFixedHeight(20);
        AlignChild(c, TAlign::alTop, {138, 6, 8, 0});
    }
    auto* values = new QWidget;
    EditValuesType = new QComboBox(values);
    EditValuesType->setObjectName(QStringLiteral("EditValuesType"));
    EditValuesType->addItems({QStringLiteral("Нет списка значений"), QStringLiteral("Из выборки данных"),
                              QStringLiteral("Из заданного списка"), QStringLiteral("Из заданного списка по коду")});
    Button1 = new QPushButton(aSetupAttrListValues->text(), values);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFixedWidth(110);
    AlignChild(Button1, TAlign::alRight, {6, 0, 0, 0});
    AlignChild(EditValuesType, TAlign::alClient);
    connect(Button1, &QPushButton::clicked, aSetupAttrListValues, &QAction::trigger);
    Row(PCONTAINER, QStringLiteral("Список значений"), values, 25);

    // Every change goes to the copy at once; nothing while the controls are being filled.
    auto onChange = [this](auto apply) {
        // Wraps one setter in the guard. The setter marks the item as modified and OK depends on
        // that mark, so UpdateActions has to follow apply.
        return [this, apply] {
            if (!ControlsReady() || !m_item)
                return;
            apply();
            UpdateActions();
        };
    };
    connect(EditTitle, &QLineEdit::textChanged, this, onChange([this] { m_item->SetTitle(EditTitle->text()); }));
    connect(EditSuffix, &QLineEdit::textChanged, this, onChange([this] { m_item->SetSuffix(EditSuffix->text()); }));
    connect(EditDescription, &QPlainTextEdit::textChanged, this,
            onChange([this] { m_item->SetDescription(EditDescription->toPlainText()); }));
    connect(EditValuesType, &QComboBox::currentIndexChanged, this,
            onChange([this] { m_item->SetValuesType(EditValuesType->currentIndex()); }));
    connect(EditVisible, &QCheckBox::toggled, this, onChange([this] { m_item->SetVisible(EditVisible->isChecked()); }));
    connect(EditNotVisibleEmpty, &QCheckBox::toggled, this,
            onChange([this] { m_item->SetVisibleEmpty(EditNotVisibleEmpty->isChecked()); }));
    // The guarded handler above does nothing while ShowItem fills the controls; this one keeps the
    // list button in step with the combo box then too.
    connect(EditValuesType, &QComboBox::currentIndexChanged, this, [this] { UpdateActions(); });
    UpdateActions();
    DockInTab(panel);
}

// Defined here because m_copy is a unique_ptr to a type the header only declares, and destroying
// it needs the full type.
TfFormAttrEdit::~TfFormAttrEdit() = default;

// The order matters: the baseline is taken first, then the controls are filled, and only then are
// changes let through and announcements listened for. On false m_item is null, the fields stay
// hidden and nothing is listened for.
bool TfFormAttrEdit::LoadAttr(int id)
{
    m_id = id;
    // Read as stored now: the list the program holds may be older than another program's change.
    FreeAttrSetupList();
    // m_item points into this clone and is valid only as long as m_copy keeps it; ShowStored
    // therefore changes the item in place and does not swap the clone.
    m_copy = GetAttrSetupList(Connection())->Clone();
    m_item = m_copy->FindByID(id);
    if (!m_item) {
        HtmlMsgError(QStringLiteral("Атрибут не найден."));
        return false;
    }
    m_read = m_item->EditedValues();
    m_item->Modified = false;
    m_canModify = AppUser().HasRight(QStringLiteral("app_settings"), rmModify, false);
    ShowItem();
    // Only a common or group attribute of string type can have a list of values. UpdateActions
    // reads this enabled state for the list button, so it must be settled before the call at the
    // end.
    EditValuesType->setEnabled((m_item->AttrKind == atCommon || m_item->AttrKind == atGroup) && m_item->DataType == adtString);
    // Without the right to change settings the editor only shows.
    for (QWidget* w : std::initializer_list<QWidget*>{EditTitle, EditSuffix, EditDescription, ButtonSelectFontColor,
                                                      ButtonSelectBGColor, EditVisible, EditNotVisibleEmpty})
        w->setEnabled(m_canModify);
    if (!m_canModify)
        EditValuesType->setEnabled(false);
    PCONTAINER->show();
    SetControlsReady(true);
    ListenAsCard(this, QStringLiteral("TATTRSETUP"), id, [this](const std::vector<TRecordNews>& news) { ShowStored(news); });
    UpdateActions();
    return true;
}

// Serves both the first fill and the refill after a merge. The previous ready state is put back
// instead of true: on the first fill LoadAttr lets changes through itself, while after a merge the
// editor goes on accepting input.
void TfFormAttrEdit::ShowItem()
{
    const bool wasReady = ControlsReady();
    SetControlsReady(false);
    EditType->SetCaption(QStringLiteral("<b>") + GetAttrSetupCaption(m_item, true, true, true) +
                         QStringLiteral("</b>"));
    // Setting an equal text would still move the cursor and drop the undo history, disturbing a
    // user who is typing when an announcement arrives. The same goes for the two texts below.
    if (EditTitle->text() != m_item->Title)
        EditTitle->setText(m_item->Title);
    if (EditSuffix->text() != m_item->Suffix)
        EditSuffix->setText(m_item->Suffix);
    if (EditDescription->toPlainText() != m_item->Description)
        EditDescription->setPlainText(m_item->Description);
    EditVisible->setChecked(m_item->Visible == 1);
    EditNotVisibleEmpty->setChecked(m_item->VisibleEmpty == 1);
    // A number outside the four entries is shown as the nearest one, -1 as 0 and 7 as 3. The copy
    // keeps its own number, since the change handler is muted here.
    EditValuesType->setCurrentIndex(qBound(0, m_item->ValuesType, 3));
    ShowColour(ButtonSelectFontColor, m_item->FontColor);
    ShowColour(ButtonSelectBGColor, m_item->BgColor);
    ShowIcon();
    SetControlsReady(wasReady);
}

// Three versions meet here: the baseline m_read, the copy with the user's edits, and the stored
// row. Say the title was read as A and B is stored now: a copy still holding A takes B, while a C
// typed by the user stays and B is shown beside it.
void TfFormAttrEdit::ShowStored(const std::vector<TRecordNews>& news)
{
    if (!m_item || Closing())
        return;
    std::unique_ptr<TAttrSetupList> now;
    TAttrSetupItem* stored = nullptr;
    // A deletion told by the news needs no read, and a fresh list without the id leaves stored
    // null as well, so both end in the same notice. stored points into now, which must live until
    // the end of the method.
    if (!SaysDeleted(news, QStringLiteral("TATTRSETUP"), m_id)) {
        try {
            now = LoadAttrSetupList(Connection());
            stored = now->FindByID(m_id);
        } catch (const std::exception&) {
            return; // the fields stay as they are; the next announcement reads again
        }
    }
    if (!stored) {
        StoredBar->SayDeleted(QStringLiteral("Атрибут «%1» удалён").arg(m_read.value(0).toString()));
        return;
    }
    const QVariantList storedValues = stored->EditedValues();
    const TStoredMerge merge = MergeStored(m_read, m_item->EditedValues(), storedValues);
    // The copy takes each stored value the user left alone. A setter counts that as a change:
    // whether the copy holds one is worked out below, against what is stored now.
    for (size_t i = 0; i < merge.fates.size(); ++i) {
        if (merge.fates[i] != TStoredFate::Taken)
            continue;
        // The case numbers are positions in EditedValues, and the fields, captions and stored
        // texts below follow the same order. A value added there needs an entry in each of them.
        // The two colours share number 6, the view format.
        switch (i) {
        case 0: m_item->SetTitle(stored->Title); break;
        case 1: m_item->SetVisible(stored->Visible); break;
        case 2: m_item->SetDescription(stored->Description); break;
        case 3: m_item->SetVisibleEmpty(stored->VisibleEmpty); break;
        case 4: m_item->SetImageIndex(stored->ImageIndex); break;
        case 5: m_item->SetSuffix(stored->Suffix); break;
        case 6: m_item->SetViewFormat(stored->GetViewFormat()); break;
        case 7: m_item->SetValuesType(stored->ValuesType); break;
        default: break;
        }
    }
    // The baseline moves first because Modified is computed from it: a copy that now equals it has
    // nothing to save, and the UpdateActions call below turns OK off.
    m_read = merge.read;
    m_item->Modified = m_item->EditedValues() != m_read;
    ShowItem();
    QWidget* const fields[] = {EditTitle,           EditVisible, EditDescription,       EditNotVisibleEmpty,
                               ButtonSelectImgIndex, EditSuffix, ButtonSelectFontColor, EditValuesType};
    const QString captions[] = {QStringLiteral("Наименование"),
                                EditVisible->text(),
                                QStringLiteral("Описание"),
                                EditNotVisibleEmpty->text(),
                                QStringLiteral("Значок"),
                                QStringLiteral("Единица измерения"),
                                QStringLiteral("Цвет текста и фона"),
                                QStringLiteral("Список значений")};
    // The stored value is worded as the user knows it: the two flags as yes or no, the list kind
    // by its combo box text, the others as plain text.
    StoredBar->SayBeside(MarkMerged(
        merge, [&](int i) { return fields[i]; }, [&](int i) { return captions[i]; },
        [&](int i) {
            switch (i) {
            case 1: return stored->Visible == 1 ? QStringLiteral("да") : QStringLiteral("нет");
            case 3: return stored->VisibleEmpty == 1 ? QStringLiteral("да") : QStringLiteral("нет");
            case 7: return EditValuesType->itemText(qBound(0, stored->ValuesType, 3));
            default: return storedValues.value(i).toString();
            }
        }));
    UpdateActions();
}

// Works everything out from the present state, so it can be called at any time; without an item
// all the actions and buttons it sets are off. Entries 2 and 3 are the ones with a given list, so
// only they open the list of values.
void TfFormAttrEdit::UpdateActions()
{
    aOK->setEnabled(m_item && m_item->Modified && m_canModify);
    ButtonOK->setEnabled(aOK->isEnabled());
    const int values = EditValuesType->currentIndex();
    aSetupAttrListValues->setEnabled(m_item && EditValuesType->isEnabled() && (values == 2 || values == 3));
    Button1->setEnabled(aSetupAttrListValues->isEnabled());
    // The picker is a hook that may be unset. ButtonSelectImgIndexClick checks this button before
    // calling it, so an empty hook is not called.
    ButtonSelectImgIndex->setEnabled(m_item && m_canModify && bool(ModuleHooks().OpenImageListPicker));
}

void TfFormAttrEdit::aOKExecute()
{
    // The method is public and can be called without the button, so the state is worked out afresh
    // before it is relied on.
    UpdateActions();
    if (!aOK->isEnabled())
        return;
    // Only the fields changed since the editor opened, never over another program's since; a
    // refusal keeps the editor open with what was typed.
    // The save is announced: the attribute list and every window showing the definition read it.
    try {
        m_item->UpdateInDatabase(Connection(), m_read);
    } catch (const std::exception& failure) {
        HtmlMsgError((QStringLiteral("Атрибут не сохранён. ") + ShownRefusalText(failure)).toHtmlEscaped());
        return;
    }
    // From here the copy and the baseline agree, so an announcement handled before the window is
    // gone does not take the saved values for unsaved edits.
    m_read = m_item->EditedValues();
    // The next use of the list reads the stored definition.
    FreeAttrSetupList();
    CloseChild();
}

// The values live in a table of their own and are written by the vocabulary window's statements,
// not through the copy, so Cancel in this editor does not take them back. The combo box's present
// choice is enough to open the list, saved or not. m_id is an int, so joining it into the SQL adds
// nothing but a number.
void TfFormAttrEdit::aSetupAttrListValuesExecute()
{
    UpdateActions();
    if (!aSetupAttrListValues->isEnabled())
        return;
    const QString id = QString::number(m_id);
    TfVocab* vocab = OpenVocab(
        Connection(), QStringLiteral("AttrVocList"),
        QStringLiteral("Список значений атрибута") + QStringLiteral(" \"") + EditTitle->text() + QStringLiteral("\""),
        QStringLiteral("select fid, fnumber, fvalue from tattrvalues where fidattr =") + id + QStringLiteral(" ORDER BY 2"),
        QStringLiteral("insert into tattrvalues (fid,fidattr, fnumber, fvalue) values (:fid,") + id +
            QStringLiteral(",:fnumber,:fvalue)"),
        QStringLiteral("update tattrvalues set fvalue = :fvalue, fnumber = :fnumber where (fid = :fid)"),
        QStringLiteral("delete from tattrvalues where (fid = :fid)"), QString(), QStringLiteral("TATTRVALUES"), nullptr,
        m_id);
    vocab->AddGridColumn(QStringLiteral("Код"), QStringLiteral("fnumber"), Qt::AlignLeft, 80, QString());
    vocab->AddGridColumn(QStringLiteral("Значение"), QStringLiteral("fvalue"), Qt::AlignLeft, 300, QString());
    vocab->SetResultTitleField(QStringLiteral("fvalue"));
    vocab->ShowVocab(false);
}

void TfFormAttrEdit::ButtonSelectImgIndexClick()
{
    UpdateActions();
    if (!ButtonSelectImgIndex->isEnabled())
        return;
    // The picker may answer after the editor is gone; the QPointer is null then and the callback
    // ends without touching the form.
    QPointer<TfFormAttrEdit> self(this);
    ModuleHooks().OpenImageListPicker(m_item->ImageIndex, [self](int index) {
        if (!self || !self->m_item)
            return;
        self->m_item->SetImageIndex(index);
        self->ShowIcon();
        self->UpdateActions();
    });
}

// A colour does not pass through the onChange wrapper, so the same steps are done here: the setter
// first, then the swatch, then UpdateActions to let OK follow.
void TfFormAttrEdit::SetFontColor(unsigned colour)
{
    if (!m_item)
        return;
    m_item->SetFontColor(colour);
    ShowColour(ButtonSelectFontColor, colour);
    UpdateActions();
}

void TfFormAttrEdit::SetBgColor(unsigned colour)
{
    if (!m_item)
        return;
    m_item->SetBgColor(colour);
    ShowColour(ButtonSelectBGColor, colour);
    UpdateActions();
}

void TfFormAttrEdit::ShowColour(QPushButton* button, unsigned colour)
{
    QPixmap swatch(12, 12);
    if (colour == clNone || colour == clDefault)
        swatch.fill(Qt::transparent);
    else
        swatch.fill(ColorToQColor(colour));
    button->setIcon(QIcon(swatch));
}

void TfFormAttrEdit::PickColour(bool font)
{
    if (!m_item)
        return;
    const TColor current = font ? m_item->FontColor : m_item->BgColor;
    // The dialog starts at white when the colour is clNone. Cancelling returns an invalid colour,
    // and the copy then keeps the one it had.
    const QColor chosen = QColorDialog::getColor(current == clNone ? QColor(Qt::white) : ColorToQColor(current), this);
    if (!chosen.isValid())
        return;
    if (font)
        SetFontColor(FromQColor(chosen));
    else
        SetBgColor(FromQColor(chosen));
}

void TfFormAttrEdit::ShowIcon()
{
    if (!m_item)
        return;
    TImageList* icons = GridImages().Icons16;
    // With 10 icons the indexes 0 to 9 give a picture; -1, 10 or a missing list gives an empty
    // image, which also replaces an icon shown before.
    ButtonSelectImgIndex->SetGlyph(icons && m_item->ImageIndex >= 0 && m_item->ImageIndex < icons->Count()
                                       ? icons->Image(m_item->ImageIndex)
                                       : QImage());
}

TfFormAttrEdit* ShowAttrEdit(TNativeConnection* connection, int id, TChildDoc* launcher)
{
    // LoadAttr shows its own message before it returns false, so a caller that gets nullptr need
    // not report a missing attribute again.
    return ShowChildWindow<TfFormAttrEdit>(connection, id, launcher,
                                           [id](TfFormAttrEdit* form) { return form->LoadAttr(id); });
}

bool IsAttrEditOpen(int id)
{
    return FindChildForm<TfFormAttrEdit>(id, false, false) != nullptr;
}

} // namespace kv
