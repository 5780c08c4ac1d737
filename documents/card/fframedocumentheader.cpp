/*
 * Builds the header part of a document card as a flow of captioned panels, and passes values
 * between their editors and the document's named fields. The constructor makes the panels once;
 * ShowDocument then attaches a document, picks the panels its type needs and adds an editor for
 * each extra field. Typed changes go back through handlers that work only while Initialized() is
 * true, so code that fills editors lowers that flag first. The number, client and agreement come
 * from dialogs or lists, whose handlers write to the document directly. Type 0 is an order, which
 * has its own set of panels and a fixed number and date.
 */
#include "documents/card/fframedocumentheader.h"

#include "app/config/appfolders.h"
#include "app/modulehooks.h"
#include "controls/fbasechildform.h"
#include "controls/kvflowpanel.h"
#include "controls/ueditbtnex.h"
#include "controls/ukvborderpanel.h"
#include "documents/card/actionbutton.h"
#include "documents/clients/uformclientedit.h"
#include "documents/clients/uformclients.h"
#include "documents/data/documentdataclass.h"
#include "documents/journal/fformdocuments.h"
#include "grid/gridroutines.h"
#include "grid/uinputdialog.h"

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QToolButton>

namespace kv {

namespace {

// Room for an editor 22 pixels high with 3 pixels above and below it: 3 + 22 + 3 = 28.
constexpr int kPanelHeight = 28;
// The document type that SelectDocument is asked to list when the user picks an agreement.
constexpr int kAgreementType = 5;
constexpr int kCardPicture = 31;     // of the small toolbar pictures: open the card
constexpr int kDocumentPicture = 31; // open the agreement
constexpr int kClearPicture = 11;    // clear

// Used for the payment, shipping, address and contract values, which the header shows but has no
// handler to change. SetEditable leaves these editors alone, so they stay read-only even when the
// document can be edited.
TEditButtonEx* ReadOnlyEdit(QWidget* parent, const char* name)
{
    auto* edit = new TEditButtonEx(parent);
    edit->setObjectName(QLatin1String(name));
    edit->Button()->hide();
    edit->Edit()->setReadOnly(true);
    return edit;
}

} // namespace

// The order of construction matters: the actions must exist before AddActionButton takes them, and
// the caption width must be final before the first AddPanel call, which derives its geometry from
// it.
TfFrameDocumentHeader::TfFrameDocumentHeader(QWidget* parent, TNativeConnection* connection)
    : TfFrameBase(parent), m_connection(connection)
{
    setObjectName(QStringLiteral("fFrameDocumentHeader"));
    // Each action is a child of the frame and is connected to one of its methods, so it lives
    // exactly as long as the object it calls.
    auto action = [this](const char* name, const QString& hint, void (TfFrameDocumentHeader::*slot)()) {
        auto* a = new QAction(hint, this);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(hint);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    aClientCard = action("aClientCard", QStringLiteral("Карточка клиента"), &TfFrameDocumentHeader::aClientCardExecute);
    aClientClear = action("aClientClear", QString(), &TfFrameDocumentHeader::aClientClearExecute);
    aAgreementDoc = action("aAgreementDoc", QString(), &TfFrameDocumentHeader::aAgreementDocExecute);
    aAgreementClear = action("aAgreementClear", QString(), &TfFrameDocumentHeader::aAgreementClearExecute);

    PHEADER = new TKvFlowPanel(this);
    PHEADER->setObjectName(QStringLiteral("PHEADER"));
    // The widest caption in the current font, plus 4 pixels, sets one caption column for the
    // panels built here, so that their editors line up whatever the font.
    for (const char* caption : {"Клиент:", "Договор:", "Оплата:", "Доставка:", "Адрес:", "Дата отгрузки:", "Примечание:"})
        m_captionWidth = qMax(m_captionWidth, fontMetrics().horizontalAdvance(QString::fromUtf8(caption)) + 4);
    // With a caption width of 83 this gives 96: 5 pixels before the caption and 8 after it.
    // AddPanel repeats the same sum, so the two must change together.
    const int editorLeft = m_captionWidth + 13;
    const int pickerFieldWidth = editorLeft + 294;

    // Number and date share one panel.
    POrderNum = new QWidget(PHEADER);
    POrderNum->setObjectName(QStringLiteral("POrderNum"));
    // The date field ends at editorLeft + 132 + 100 = editorLeft + 232, which leaves 2 pixels to
    // the panel's right edge.
    POrderNum->setFixedSize(editorLeft + 234, kPanelHeight);
    auto* numberCaption = new QLabel(QStringLiteral("№"), POrderNum);
    numberCaption->setGeometry(5, 0, m_captionWidth, kPanelHeight);
    numberCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    EditNumber = new TEditButtonEx(POrderNum);
    EditNumber->setObjectName(QStringLiteral("EditNumber"));
    EditNumber->SetDirectInput(false);
    EditNumber->setGeometry(editorLeft, 3, 110, 22);
    // The number has no change handler of its own; a new one is entered in the dialog, which
    // checks it before it reaches the document.
    EditNumber->OnButtonClick = [this](QObject*) { EditNumberButtonClick(); };
    auto* dateCaption = new QLabel(QStringLiteral("от"), POrderNum);
    dateCaption->setGeometry(editorLeft + 114, 0, 16, kPanelHeight);
    EditDate = new TEditButtonDate(POrderNum);
    EditDate->setObjectName(QStringLiteral("EditDate"));
    EditDate->setGeometry(editorLeft + 132, 3, 100, 22);
    // Runs for text set by code as well as by the user; the Initialized() check in SetValue tells
    // the two apart.
    EditDate->OnChange = [this](QObject*) { SetValue(QStringLiteral("FCREATEDATE"), EditDate->Text()); };

    EditCustomer = new TEditButtonEx(PHEADER);
    EditCustomer->setObjectName(QStringLiteral("EditCustomer"));
    EditCustomer->SetDirectInput(false);
    EditCustomer->Edit()->setPlaceholderText(QStringLiteral("Выберите клиента"));
    // The card, the document and the clear buttons take their pictures from the toolbar set.
    EditCustomer->SetImages(GridImages().Toolbar16);
    EditCustomer->OnButtonClick = [this](QObject*) { EditCustomerButtonClick(); };
    AddActionButton(EditCustomer, kCardPicture, aClientCard);
    AddActionButton(EditCustomer, kClearPicture, aClientClear);
    // Two action buttons and the chooser share these fields: they are wider, so a name or
    // "№ … от …" stays whole.
    POrderCustomer = AddPanel("POrderCustomer", QStringLiteral("Клиент:"), EditCustomer, pickerFieldWidth);

    EditAGREEMENT = new TEditButtonEx(PHEADER);
    EditAGREEMENT->setObjectName(QStringLiteral("EditAGREEMENT"));
    EditAGREEMENT->SetDirectInput(false);
    EditAGREEMENT->SetImages(GridImages().Toolbar16);
    EditAGREEMENT->OnButtonClick = [this](QObject*) { EditAGREEMENTButtonClick(); };
    AddActionButton(EditAGREEMENT, kDocumentPicture, aAgreementDoc);
    AddActionButton(EditAGREEMENT, kClearPicture, aAgreementClear);
    PAGREEMENT = AddPanel("PAGREEMENT", QStringLiteral("Договор:"), EditAGREEMENT, pickerFieldWidth);

    OrderPayment = ReadOnlyEdit(PHEADER, "OrderPayment");
    POrderPayment = AddPanel("POrderPayment", QStringLiteral("Оплата:"), OrderPayment);
    OrderShipping = ReadOnlyEdit(PHEADER, "OrderShipping");
    POrderShipping = AddPanel("POrderShipping", QStringLiteral("Доставка:"), OrderShipping);
    OrderShippingAddress = ReadOnlyEdit(PHEADER, "OrderShippingAddress");
    POrderShippingAddress = AddPanel("POrderShippingAddress", QStringLiteral("Адрес:"), OrderShippingAddress);
    OrderShippingContract = ReadOnlyEdit(PHEADER, "OrderShippingContract");
    POrderShippingContract = AddPanel("POrderShippingContract", QStringLiteral("Договор:"), OrderShippingContract);
    OrderShippingDate = new TEditButtonDate(PHEADER);
    OrderShippingDate->setObjectName(QStringLiteral("OrderShippingDate"));
    OrderShippingDate->Edit()->setReadOnly(true);
    OrderShippingDate->Button()->setEnabled(false);
    // Shown, never typed: an empty date is a blank field, not the typing mask.
    OrderShippingDate->Edit()->setInputMask(QString());
    POrderShippingDate = AddPanel("POrderShippingDate", QStringLiteral("Дата отгрузки:"), OrderShippingDate);

    PanelOrderAnnotation = new TKVBorderPanel(PHEADER);
    PanelOrderAnnotation->setObjectName(QStringLiteral("PanelOrderAnnotation"));
    PanelOrderAnnotation->Layout()->SetBorderWidth(1);
    PanelOrderAnnotation->SetSizeDrag(true);
    OrderAnnotation = new QPlainTextEdit(PanelOrderAnnotation);
    OrderAnnotation->setObjectName(QStringLiteral("OrderAnnotation"));
    OrderAnnotation->setFrameShape(QFrame::NoFrame);
    PanelOrderAnnotation->Layout()->AddWidget(OrderAnnotation, TAlign::alClient);
    // textChanged is also emitted by setPlainText, so loading the annotation comes through here
    // too and is dropped by SetValue while the flag is down.
    connect(OrderAnnotation, &QPlainTextEdit::textChanged, this,
            [this] { SetValue(QStringLiteral("FANNOTATION"), OrderAnnotation->toPlainText()); });
    POrderAnnotation = AddPanel("POrderAnnotation", QStringLiteral("Примечание:"), PanelOrderAnnotation, editorLeft + 420);
    // AddPanel has just given the frame the usual height of 22, so the real starting size must be
    // set after it. FitAnnotation below then makes the outer panel 416 + 4 pixels wider than
    // editorLeft and 60 + 5 = 65 high.
    PanelOrderAnnotation->setGeometry(editorLeft, 3, 416, 60);
    PanelOrderAnnotation->OnSizeDrag = [this](QObject*) { FitAnnotation(); };
    // While the frame is dragged only the layout follows; the size is written to the settings
    // once, when the drag is over. The keys must match those read in DoConfigPrefixChanged.
    PanelOrderAnnotation->OnAfterSizeDrag = [this](QObject*) {
        const QString key = QStringLiteral("windows/") + ConfigPrefix() + QStringLiteral("/OrderAnnotation/");
        ConfigWriteInteger(key + QStringLiteral("Width"), PanelOrderAnnotation->width());
        ConfigWriteInteger(key + QStringLiteral("Height"), PanelOrderAnnotation->height());
    };
    FitAnnotation();
    // There is no document yet, so this disables all four client and agreement actions.
    UpdateActions();
}

// Puts the editor into a new captioned panel of the flow and returns the panel, so the caller can
// show or hide both together. The panel takes over as the editor's parent. A width of 0 means the
// standard one: with a caption width of 83 the panel is 96 + 234 = 330 wide and the editor 330 -
// 96 - 4 = 230.
QWidget* TfFrameDocumentHeader::AddPanel(const char* name, const QString& caption, QWidget* editor, int width)
{
    const int editorLeft = m_captionWidth + 13;
    if (width == 0)
        width = editorLeft + 234;
    auto* panel = new QWidget(PHEADER);
    panel->setObjectName(QLatin1String(name));
    panel->setFixedSize(width, kPanelHeight);
    auto* label = new QLabel(caption, panel);
    label->setGeometry(5, 0, m_captionWidth, kPanelHeight);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    editor->setParent(panel);
    editor->setGeometry(editorLeft, 3, width - editorLeft - 4, 22);
    return panel;
}

void TfFrameDocumentHeader::resizeEvent(QResizeEvent* event)
{
    TfFrameBase::resizeEvent(event);
    // The flow panel needs its new width before FitHeight aligns it, because the width decides how
    // the panels wrap and so how high the flow becomes.
    PHEADER->setGeometry(0, 0, width(), PHEADER->height());
    FitHeight();
}

// Lays the flow out again and takes over its height. Needed after anything that changes the size
// or visibility of a panel.
void TfFrameDocumentHeader::FitHeight()
{
    PHEADER->AlignControls();
    // The frame follows the flow panel's height.
    if (height() != PHEADER->height())
        setFixedHeight(PHEADER->height());
}

// Called after each change of the memo frame's size, since the flow arranges the outer panel and
// not the frame inside it.
void TfFrameDocumentHeader::FitAnnotation()
{
    // The panel in the flow follows the memo's frame, 5 pixels higher.
    POrderAnnotation->setFixedSize(PanelOrderAnnotation->x() + PanelOrderAnnotation->width() + 4,
                                   PanelOrderAnnotation->height() + 5);
    FitHeight();
}

// Restores the annotation size kept under the current prefix. Where nothing is stored, the present
// size is the default and so stays, subject to the minimum of 100 by 30.
void TfFrameDocumentHeader::DoConfigPrefixChanged()
{
    const QString key = QStringLiteral("windows/") + ConfigPrefix() + QStringLiteral("/OrderAnnotation/");
    const int w = ConfigReadInteger(key + QStringLiteral("Width"), PanelOrderAnnotation->width());
    const int h = ConfigReadInteger(key + QStringLiteral("Height"), PanelOrderAnnotation->height());
    // A stored size too small to type in is not taken.
    PanelOrderAnnotation->resize(std::max(w, 100), std::max(h, 30));
    FitAnnotation();
}

// The way back for the typed date and annotation. Without a document, or while the editors are
// being filled, the text is ignored, so loading a document neither writes to it nor reports a
// change through OnChanged.
void TfFrameDocumentHeader::SetValue(const QString& name, const QString& text)
{
    if (!Initialized() || !m_document)
        return;
    m_document->SetValue(name, text);
    if (OnChanged)
        OnChanged();
}

// Attaches a document and arranges the header for its type. The document must not be null, as its
// type is read at once. Passing the document already shown does nothing; to show its values again,
// call ShowValues.
void TfFrameDocumentHeader::ShowDocument(TDocumentDataClass* document)
{
    if (document == m_document)
        return;
    // Stays down until the last line, so that no editor filled on the way counts as a user's
    // change. ShowValues puts back the flag as it found it and therefore does not raise it early.
    SetInitialized(false);
    m_document = document;
    // Must be set before ShowValues and SetEditable, which both depend on the type.
    m_typeId = document->GetInteger(QStringLiteral("FIDADM_DOCTYPE"));
    ShowValues();
    const bool order = m_typeId == 0;
    PAGREEMENT->setVisible(!order);
    for (QWidget* panel : {POrderPayment, POrderShipping, POrderShippingContract, POrderShippingAddress,
                           POrderShippingDate})
        panel->setVisible(order);
    if (!order)
        ShowAgreement();
    for (int i = 0; i < document->Fields.Count(); ++i)
        AddExtraFieldEditor(i);
    // The annotation stays last in the flow.
    POrderAnnotation->raise();
    // Removing the panel and adding it again puts it behind the extra field panels among the
    // children of PHEADER. Changing the parent hides a widget in Qt, hence the show() that
    // follows.
    POrderAnnotation->setParent(nullptr);
    POrderAnnotation->setParent(PHEADER);
    POrderAnnotation->show();
    // Applied again because the document type may have changed the rules and the extra editors
    // have only just been created.
    SetEditable(m_editable);
    FitHeight();
    SetInitialized(true);
}

// Copies the document's values into the editors without marking anything as changed. It can run
// during ShowDocument or later on a live header, because the flag is restored to its earlier value
// and not simply set to true.
void TfFrameDocumentHeader::ShowValues()
{
    if (!m_document)
        return;
    const bool initialized = Initialized();
    SetInitialized(false);
    for (const char* name : {"FNUMBER", "FCREATEDATE", "FCLIENTNAME", "FCONTRACT", "FSHIPADDR", "FSHIPPINGMETHOD",
                             "FPAYMENTMETHOD"})
        if (auto* edit = qobject_cast<TEditButtonEx*>(ValueField(QLatin1String(name))))
            edit->SetText(m_document->GetString(QLatin1String(name)));
    const QString annotation = m_document->GetString(QStringLiteral("FANNOTATION"));
    // Setting the text would reset the cursor and the undo history, so an annotation that has not
    // changed is left alone.
    if (OrderAnnotation->toPlainText() != annotation)
        OrderAnnotation->setPlainText(annotation);
    if (m_typeId != 0)
        ShowAgreement();
    for (TEditButtonEx* edit : m_extraEditors) {
        // The editor carries its field's name, and the position is looked up anew each time. An
        // editor whose field is no longer found keeps its text.
        const int index = m_document->Fields.IndexOfFieldName(edit->TagString());
        if (index >= 0 && edit->Text() != m_document->Fields.GetField(index)->Value)
            edit->SetText(m_document->Fields.GetField(index)->Value);
    }
    SetInitialized(initialized);
}

// Finds the editor that shows a document field. The comparison is case-sensitive: "FIDADM_CLIENTS"
// gives the client editor, while "fidadm_clients" gives null. Both the client's id and name lead
// to that one editor. Extra fields are not in the table and also give null.
QWidget* TfFrameDocumentHeader::ValueField(const QString& name) const
{
    const std::pair<const char*, QWidget*> fields[] = {
        {"FNUMBER", EditNumber},           {"FCREATEDATE", EditDate},          {"FCLIENTNAME", EditCustomer},
        {"FIDADM_CLIENTS", EditCustomer},  {"FANNOTATION", OrderAnnotation},   {"FCONTRACT", OrderShippingContract},
        {"FSHIPADDR", OrderShippingAddress}, {"FSHIPPINGMETHOD", OrderShipping}, {"FPAYMENTMETHOD", OrderPayment},
        {"FIDAGREEMENT", EditAGREEMENT}};
    for (const auto& [field, widget] : fields)
        if (name == QLatin1String(field))
            return widget;
    return nullptr;
}

// Adds a captioned editor for one extra field, as large as the client panel. The editor is kept in
// m_extraEditors so that ShowValues can refresh it and SetEditable can lock it.
void TfFrameDocumentHeader::AddExtraFieldEditor(int fieldIndex)
{
    TDocumentField* field = m_document->Fields.GetField(fieldIndex);
    auto* panel = new QWidget(PHEADER);
    panel->setObjectName(QStringLiteral("PExtraField") + QString::number(fieldIndex));
    panel->setFixedSize(POrderCustomer->size());
    auto* label = new QLabel(field->Name, panel);
    label->setGeometry(5, 0, 83, panel->height());
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setWordWrap(true);
    auto* edit = new TEditButtonEx(panel);
    edit->setObjectName(QStringLiteral("EditField_") + field->FieldName);
    edit->Button()->hide();
    edit->setGeometry(96, 3, 230, 22);
    edit->SetText(field->Value);
    edit->SetTagString(field->FieldName);
    // Assigned after the first SetText, so the starting value cannot trigger it. It finds the
    // field by name and holds neither its position nor a pointer to it, so a change in the order
    // of the fields does no harm.
    edit->OnChange = [this, edit](QObject*) {
        if (!Initialized() || !m_document)
            return;
        const int index = m_document->Fields.IndexOfFieldName(edit->TagString());
        if (index >= 0)
            m_document->Fields.GetField(index)->SetValue(edit->Text());
        if (OnChanged)
            OnChanged();
    };
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    panel->show();
    m_extraEditors.append(edit);
}

// Applies the right to edit to the header. For an order the number and date stay locked even when
// editable is true, while the client, annotation and extra fields open up.
void TfFrameDocumentHeader::SetEditable(bool editable)
{
    m_editable = editable;
    const bool order = m_typeId == 0;
    EditNumber->Button()->setEnabled(editable && !order);
    EditDate->Edit()->setReadOnly(!editable || order);
    EditDate->Button()->setEnabled(editable && !order);
    EditCustomer->Button()->setEnabled(editable);
    EditAGREEMENT->Button()->setEnabled(editable);
    OrderAnnotation->setReadOnly(!editable);
    for (TEditButtonEx* edit : m_extraEditors)
        edit->Edit()->setReadOnly(!editable);
    // The clear actions depend on m_editable, so they must be updated after it is set.
    UpdateActions();
}

// Must be called after each change of the client, the agreement or the right to edit. An id of 0
// means that none is chosen. Opening the linked card needs only an id and so works in a read-only
// document too; clearing also needs the right to edit.
void TfFrameDocumentHeader::UpdateActions()
{
    const bool client = m_document && m_document->GetInteger(QStringLiteral("fidadm_clients")) != 0;
    aClientCard->setEnabled(client);
    aClientClear->setEnabled(client && m_editable);
    const bool agreement = m_document && m_document->GetInteger(QStringLiteral("FIDAGREEMENT")) != 0;
    // The agreement opens through a hook, so without an installed hook the action stays disabled.
    aAgreementDoc->setEnabled(agreement && bool(ModuleHooks().ShowDocumentEdit));
    aAgreementClear->setEnabled(agreement && m_editable);
}

// Writes the agreement's number and date into its field. The caller must make sure that there is a
// document. Both values go in through one arg() call, so a percent sign with a digit inside the
// number is not taken for a place to fill.
void TfFrameDocumentHeader::ShowAgreement()
{
    if (m_document->GetInteger(QStringLiteral("FIDAGREEMENT")) != 0)
        EditAGREEMENT->SetText(QString::fromUtf16(sDocumentNumberDate)
                                   .arg(m_document->GetString(QStringLiteral("FNUMBERAG")),
                                        m_document->GetString(QStringLiteral("FCREATEDATEAG"))));
}

// Asks for a new number, starting from the stored plain integer. Orders and read-only documents
// are refused here as well.
void TfFrameDocumentHeader::EditNumberButtonClick()
{
    if (!m_document || !m_editable || m_typeId == 0)
        return;
    QString value = m_document->GetString(QStringLiteral("FNUMBERINT"));
    if (!ShowInputDialog(QStringLiteral("Изменение номера документа"), QStringLiteral("Новый номер"), value, false))
        return;
    bool ok = false;
    const int number = value.trimmed().toInt(&ok);
    // An entry such as "12a", "0", "-3" or one too large for an int ends here, and the old number
    // stays.
    if (!ok || number <= 0)
        return;
    QString prefix, suffix;
    // Called only for the prefix and suffix of this document type; the number itself is the one
    // the user entered.
    GetNextDocNumber(m_connection, m_typeId, prefix, suffix);
    m_document->SetValue(QStringLiteral("FNUMBERINT"), QString::number(number));
    const QString shown = FormatDocNumber(prefix, number, suffix);
    // The plain integer and the formatted text are stored together, because the dialog starts from
    // the first and the header shows the second.
    m_document->SetValue(QStringLiteral("FNUMBER"), shown);
    EditNumber->SetText(shown);
}

void TfFrameDocumentHeader::EditCustomerButtonClick()
{
    if (!m_document || !m_editable)
        return;
    // The card may be closed before the list answers: the pick then goes nowhere.
    QPointer<TfFrameDocumentHeader> self(this);
    SelectClient(m_connection, 0,
                 [self](QObject*, int code, const QString& name, const QString&, const QString&, const QString&) {
                     if (self)
                         self->ClientSelected(code, name);
                 },
                 false); // a pick leaves the user's client marks as they are
}

// Runs when the list answers, which may be after the document or the right to edit has changed, so
// both are checked again. The id and name are stored together so that they describe the same
// client.
void TfFrameDocumentHeader::ClientSelected(int code, const QString& name)
{
    if (!m_document || !m_editable)
        return;
    m_document->SetValue(QStringLiteral("fidadm_clients"), QString::number(code));
    m_document->SetValue(QStringLiteral("FCLIENTNAME"), name);
    EditCustomer->SetText(name);
    UpdateActions();
}

void TfFrameDocumentHeader::aClientCardExecute()
{
    if (m_document && m_document->GetInteger(QStringLiteral("fidadm_clients")) != 0)
        ShowClientEdit(m_connection, nullptr, m_document->GetInteger(QStringLiteral("fidadm_clients")));
}

void TfFrameDocumentHeader::aClientClearExecute()
{
    if (!m_document || !m_editable)
        return;
    // The id "0" stands for no client; UpdateActions then disables both client actions.
    m_document->SetValue(QStringLiteral("fidadm_clients"), QStringLiteral("0"));
    const bool was = Initialized();
    SetInitialized(false);
    EditCustomer->SetText(QString());
    SetInitialized(was);
    UpdateActions();
}

void TfFrameDocumentHeader::EditAGREEMENTButtonClick()
{
    if (!m_document || !m_editable)
        return;
    // As with the client, the list may answer after this frame is gone; the pointer is then null
    // and the answer is dropped.
    QPointer<TfFrameDocumentHeader> self(this);
    SelectDocument(m_connection, kAgreementType,
                   [self](QObject*, int code, const QString& text, const QString&, const QString&, const QString&) {
                       if (self)
                           self->AgreementSelected(code, text);
                   });
}

// Stores only the agreement's id. The text shown is the one the list handed over, while
// ShowAgreement builds it from the document's own fields.
void TfFrameDocumentHeader::AgreementSelected(int code, const QString& text)
{
    if (!m_document || !m_editable)
        return;
    m_document->SetValue(QStringLiteral("FIDAGREEMENT"), QString::number(code));
    EditAGREEMENT->SetText(text);
    UpdateActions();
}

// Checks the id and the hook itself, so a call that does not come from the enabled action does
// nothing when either is absent.
void TfFrameDocumentHeader::aAgreementDocExecute()
{
    const int id = m_document ? m_document->GetInteger(QStringLiteral("FIDAGREEMENT")) : 0;
    if (id != 0 && ModuleHooks().ShowDocumentEdit)
        ModuleHooks().ShowDocumentEdit(m_connection, nullptr, id);
}

void TfFrameDocumentHeader::aAgreementClearExecute()
{
    if (!m_document || !m_editable)
        return;
    // As with the client, "0" means that no agreement is linked, so both agreement actions go grey
    // after the update.
    m_document->SetValue(QStringLiteral("FIDAGREEMENT"), QStringLiteral("0"));
    EditAGREEMENT->SetText(QString());
    UpdateActions();
}

} // namespace kv
