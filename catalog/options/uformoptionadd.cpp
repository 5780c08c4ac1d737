/*
 * Adds one combination of option values, with a price and a stock, to a product. The grid holds a
 * row for each kind of the option set; the user picks a value for it in a separate list, and the
 * answer lands in the focused row. OK is enabled once every row has a value and the opener, if one
 * was given, still exists. It then adds the combination, or after a question replaces the price
 * and stock of an equal one. The choices live only in the grid until OK, and OpenOptionAdd keeps
 * one form for a product and set.
 */
#include "catalog/options/uformoptionadd.h"

#include "app/config/appfolders.h"
#include "app/data/unativesqlfirebird.h"
#include "app/shownnumbers.h"
#include "catalog/data/uoptionsdata.h"
#include "catalog/options/optionsui.h"
#include "controls/alignlayout.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/ukvborderpanel.h"
#include "grid/gridroutines.h"
#include "grid/uvocab.h"
#include "grid/vtgrideditlink.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>

namespace kv {

namespace {

const QString scolumnoption = QStringLiteral("Опция");
const QString scolumnvalue = QStringLiteral("Значение");
const QString stitlevocselectoptionvalue = QStringLiteral("Выбор значения опции");
const QString scolumnnumbercaption = QStringLiteral("Номер");
const QString scolumnnamecaption = QStringLiteral("Наименование");
const QString snewoptionvalue = QStringLiteral("Новое значение");
// The document of the value picker: one at a time.
constexpr int kValuePickerDocument = 7101;

} // namespace

TfFormOptionAdd::TfFormOptionAdd(TChildDoc* doc, TNativeConnection* connection) : TfKeyedChildForm(doc, connection)
{
    setObjectName(QStringLiteral("fFormOptionAdd"));
    setWindowTitle(QStringLiteral("Добавление новой опции"));
    aOK = MakeAction(this, "aOK", QStringLiteral("ОК"), ToolbarIcon(28));
    aCancel = MakeAction(this, "aCancel", QStringLiteral("Отмена"), ToolbarIcon(13));
    addActions({aOK, aCancel});
    connect(aOK, &QAction::triggered, this, &TfFormOptionAdd::aOKExecute);
    // Cancel just closes: nothing has been stored before OK, so there is nothing to undo.
    connect(aCancel, &QAction::triggered, this, [this] { CloseChild(); });

    PCONTAINER = new QWidget(this);
    PCONTAINER->setObjectName(QStringLiteral("PCONTAINER"));
    PBOTTOM = new QWidget(PCONTAINER);
    PBOTTOM->setObjectName(QStringLiteral("PBOTTOM"));
    PBOTTOM->setFixedHeight(30);
    AlignChild(PBOTTOM, TAlign::alBottom, {4, 0, 4, 4});
    ButtonCancel = AddBarButton(PBOTTOM, aCancel, true);
    ButtonOK = AddBarButton(PBOTTOM, aOK, true);
    for (TSpeedButtonEx* b : {ButtonCancel, ButtonOK}) {
        AlignLayoutOf(PBOTTOM)->SetAlign(b, TAlign::alRight);
        b->setMinimumWidth(90);
    }
    PPRICE = new QWidget(PCONTAINER);
    PPRICE->setObjectName(QStringLiteral("PPRICE"));
    PPRICE->setFixedHeight(30);
    AlignChild(PPRICE, TAlign::alBottom, {4, 0, 4, 2});
    auto addField = [this](QWidget* field, const QString& caption) {
        auto* label = new QLabel(caption, PPRICE);
        label->setFixedWidth(label->fontMetrics().horizontalAdvance(caption) + 8);
        AlignChild(label, TAlign::alLeft, {0, 0, 4, 0});
        field->setFixedWidth(110);
        AlignChild(field, TAlign::alLeft, {0, 3, 16, 3});
    };
    EditPrice = new TKVFloatSpinEdit(PPRICE);
    EditPrice->setObjectName(QStringLiteral("EditPrice"));
    EditPrice->setDecimals(2);
    EditPrice->setRange(0, 999999999);
    addField(EditPrice, QStringLiteral("Стоимость"));
    EditState = new TKVSpinEdit(PPRICE);
    EditState->setObjectName(QStringLiteral("EditState"));
    // The stock may go below zero, unlike the price, whose range starts at 0. A new combination
    // starts with a stock of 1.
    EditState->setRange(-999999999, 999999999);
    EditState->setValue(1);
    addField(EditState, QStringLiteral("Остаток"));
    PCLIENT = new TKVBorderPanel(PCONTAINER);
    PCLIENT->setObjectName(QStringLiteral("PCLIENT"));
    AlignChild(PCLIENT, TAlign::alClient, {4, 4, 4, 4});
    // There is no grid and no model yet, so this greys OK from the start.
    UpdateActions();
    resize(440, 320);
    DockInTab(PCONTAINER);
}

// Defined in this file because destroying m_model needs the complete TOptionsEdit type.
TfFormOptionAdd::~TfFormOptionAdd() = default;

// The form builds a model of its own from the opener's keys and set name, and keeps no reference
// to the one passed in. The product and set are stored before the grid is created, as its query is
// built from m_setId.
void TfFormOptionAdd::SetOptionsEdit(QObject* owner, const TOptionsEdit& model)
{
    SetOwner(owner);
    m_productId = model.ProductID();
    m_setId = model.RelatedOptionsID();
    m_model = std::make_unique<TOptionsEdit>(model.Connection());
    m_model->SetProductID(m_productId);
    m_model->SetRelatedOptionsID(m_setId);
    m_model->SetRelatedOptionsName(model.RelatedOptionsName());
    m_grid = CreateVTGrid(
        QStringLiteral("relatedoptionsadd"), PCLIENT, GridQueryOn(Connection()),
        [this](TVTGrid*, QString& sql) {
            // The last two columns are empty places in the result: fvalue takes the chosen name
            // and fidvalue its key, with 0 meaning not chosen yet. The row id is the option kind,
            // which SelectOptionValue uses to list the right values.
            sql = QStringLiteral("select rot.fidoptions_type as fid, pot.fname, '' as fvalue, 0 as fidvalue  from "
                                 "trelated_options_type rot  inner join tprod_options_type pot on "
                                 "(rot.fidoptions_type = pot.fid)  where  (fidrelated_options =  ")
                  + QString::number(m_setId)
                  + QStringLiteral(" ) ") + QStringLiteral(" order by rot.forder");
        },
        [this](TVTGrid*, TVTGridDataClass*, int) { UpdateActions(); }, nullptr, nullptr, nullptr, nullptr,
        [this](TVTGrid*, TVTGridDataClass*, int) {
            // The rows belong to no table of their own, so the changed mark is dropped here
            // instead of leading to a save.
            m_grid->SetModified(false);
            UpdateActions();
        },
        true, false);
    AddGridTitleColumn(m_grid, scolumnoption, QStringLiteral("fname"), Qt::AlignLeft, 100)->SetReadOnly(true);
    AddGridTitleColumn(m_grid, scolumnvalue, QStringLiteral("fvalue"), Qt::AlignLeft, 200);
    m_grid->header()->setStretchLastSection(false);
    m_grid->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    // Cells are edited through a field with a button. The first column is read-only, so in
    // practice this concerns the value.
    m_grid->OnBeforeCreateEdit.Connect(this, [](TVTGrid*, int, int& editType) { editType = TVTGridEditLink::etSelect; });
    // The handler is attached whenever an editor has been created, since there is no edit control
    // to attach it to before. The casts skip an editor of another type.
    m_grid->OnAfterCreateEdit.Connect(this, [this](QObject* sender) {
        auto* link = qobject_cast<TVTGridEditLink*>(sender);
        if (auto* edit = link ? qobject_cast<TEditButtonEx*>(link->Edit()) : nullptr)
            edit->OnButtonClick = [this](QObject*) { SelectOptionValue(); };
    });
    // Connected before LoadData, so the first load is noticed as well and OK is judged against the
    // real rows.
    m_grid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { UpdateActions(); });
    PCLIENT->Layout()->AddWidget(m_grid, TAlign::alClient, {2, 2, 2, 2});
    m_grid->LoadData(-1);
    SetControlsReady(true);
}

// An empty or unloaded grid counts as not chosen, so a set without kinds cannot be confirmed. With
// two kinds holding the keys 15 and 0 the answer is false, as the second is still open.
bool TfFormOptionAdd::AllValuesChosen() const
{
    if (!m_grid || !m_grid->DataLoaded() || m_grid->RowCount() == 0)
        return false;
    const int field = m_grid->FieldIndexByName(QStringLiteral("fidvalue"));
    for (int i = 0; i < m_grid->RowCount(); ++i)
        if (m_grid->RowAt(i)->GetAsInteger(field) == 0)
            return false;
    return true;
}

// The names come in row order, which is the order of the kinds in the set (forder). The grid is
// not tested for null here: aOKExecute calls this only after AllValuesChosen has passed.
QStringList TfFormOptionAdd::ChosenValues() const
{
    QStringList values;
    const int field = m_grid->FieldIndexByName(QStringLiteral("fvalue"));
    for (int i = 0; i < m_grid->RowCount(); ++i)
        values << m_grid->RowAt(i)->GetAsString(field);
    return values;
}

// Also used when an open form is handed to a new opener. The old one is disconnected first;
// otherwise its destruction would grey OK although the new opener is still there.
void TfFormOptionAdd::SetOwner(QObject* owner)
{
    if (m_owner)
        disconnect(m_owner, &QObject::destroyed, this, nullptr);
    m_owner = owner;
    // Remembers that an opener was given, because a null m_owner alone could mean either that none
    // was given or that it is gone.
    m_hasOwner = owner != nullptr;
    m_ownerGone = false;
    // OK goes grey as soon as the opener goes; Qt sends `destroyed` before the QPointer clears.
    if (owner)
        connect(owner, &QObject::destroyed, this, [this] {
            m_ownerGone = true;
            UpdateActions();
        });
    UpdateActions();
}

// The condition groups as "had an opener and it is gone": then there is no target. A form opened
// without an owner works on its model throughout.
TOptionsEdit* TfFormOptionAdd::Target() const
{
    return m_hasOwner && (m_ownerGone || !m_owner) ? nullptr : m_model.get();
}

void TfFormOptionAdd::UpdateActions()
{
    // Rests on both conditions, so it has to run after any change of the opener, the rows or a
    // chosen value.
    aOK->setEnabled(Target() && AllValuesChosen());
}

TfVocab* TfFormOptionAdd::SelectOptionValue()
{
    if (!m_grid || !m_grid->FocusedRow())
        return nullptr;
    // The focused row's id is the option kind. It is put into both the list query and the insert,
    // so the picker shows this kind's values and a value created there belongs to the same kind,
    // with colour and image left empty.
    const QString kind = QString::number(m_grid->FocusedRow()->ID);
    TfVocab* voc = OpenVocabSelect(
        AppConnection, QStringLiteral("SelectOPTIONSVALUE"), stitlevocselectoptionvalue,
        QStringLiteral("select fid,fidoptions_type,fnumber,fname,fcolorvalue,fimage_filename from "
                       "tprod_options_value where fidoptions_type=")
            + kind + QStringLiteral(" order by fname"),
        QStringLiteral(" insert into tprod_options_value (fid,fidoptions_type,fnumber,fname,fcolorvalue,"
                       "fimage_filename)  values (:fid,")
            + kind + QStringLiteral(",:fnumber,:fname,'','')"),
        QStringLiteral("update tprod_options_value set fnumber = :fnumber, fname = :fname where (fid = :fid)"),
        QStringLiteral("delete from tprod_options_value where (fid = :fid)"), QString(),
        QStringLiteral("TPROD_OPTIONS_VALUE"), nullptr, kValuePickerDocument);
    // The picker answers after this method has returned. If the form is closed by then the pointer
    // is null and the answer is ignored.
    QPointer<TfFormOptionAdd> self(this);
    voc->SetOnSelect([self](QObject*, int code, const QString& title, const QString&, const QString&,
                            const QString&) {
        if (self)
            self->OptionValueSelected(code, title);
    });
    voc->AddGridColumn(scolumnnumbercaption, QStringLiteral("fnumber"), Qt::AlignLeft, 100, QString());
    voc->AddGridColumn(scolumnnamecaption, QStringLiteral("fname"), Qt::AlignLeft, 300, snewoptionvalue);
    // The title passed to the handler is the value's name, and this is the text that ends up in
    // fvalue.
    voc->SetResultTitleField(QStringLiteral("fname"));
    voc->ShowVocab(true);
    return voc;
}

void TfFormOptionAdd::OptionValueSelected(int valueId, const QString& valueName)
{
    // The focus is tested again because time has passed since the picker opened; the value goes to
    // the row focused now.
    if (!m_grid || !m_grid->FocusedRow())
        return;
    // An editor open in the cell holds its own text, so it is given the new name along with the
    // row.
    if (TVTGridEditLink* link = m_grid->EditLink())
        if (auto* edit = qobject_cast<TEditButtonEx*>(link->Edit()))
            edit->SetText(valueName);
    // Both fields are needed: fidvalue makes the row count as chosen, while fvalue is what the
    // user sees and what ChosenValues collects.
    m_grid->SetValueAsInteger(QStringLiteral("fidvalue"), valueId);
    m_grid->SetValueAsString(QStringLiteral("fvalue"), valueName);
    m_grid->RefreshRow(m_grid->FocusedRow());
    UpdateActions();
}

void TfFormOptionAdd::aOKExecute()
{
    UpdateActions();
    // The missing opener is tested before the enabled state. OK is disabled in that case too, so
    // the later test would return without telling the user why.
    TOptionsEdit* target = Target();
    if (!target) {
        HtmlMsgError(QStringLiteral("Карточка товара закрыта, опция не добавлена"));
        return;
    }
    // The typed price and stock are checked here too, before anything is read from them; a refusal
    // leaves the form open.
    if (!aOK->isEnabled() || RefuseTypedNonNumbers(this))
        return;
    try {
        // A value the product already has keeps its price and stock unless the user, shown them,
        // chooses to replace them.
        const QStringList values = ChosenValues();
        TOptionsEdit::TStoredOption stored;
        // A match fills stored with the existing option, whose price and stock are then set beside
        // the typed ones in the question.
        if (target->FindSetCombination(values, stored)) {
            // All texts go in with a single arg call, so a percent sign inside the option's name
            // is not taken for a place marker. The name is escaped as the question is HTML.
            const QString question =
                QStringLiteral("У товара уже есть опция «%1»: цена %2, остаток %3. Заменить их ценой %4 и остатком %5?")
                    .arg(stored.Name.toHtmlEscaped(), ShownMoneyText(stored.Price), QString::number(stored.Stock),
                         ShownMoneyText(EditPrice->value()), QString::number(EditState->value()));
            // Any answer but yes returns with the stored option untouched and the form open, so
            // the numbers can still be changed.
            if (HtmlMsgQuestion(question) != TfDialogHtml::ResultYes)
                return;
            target->ReplaceOptionPriceStock(stored, EditPrice->value(), EditState->value());
        } else {
            // The values go in as chosen: a name holding "," or "/" stays one value.
            target->AddSetCombination(values, EditPrice->value(), EditState->value());
        }
    } catch (const EOptionsError& e) {
        // This error brings a text meant for the user and is shown as it is; others get a general
        // opening and are escaped. After either one the form stays open with the choices in place.
        HtmlMsgError(e.UserText());
        return;
    } catch (const std::exception& e) {
        HtmlMsgError((QStringLiteral("Опция не сохранена. ") + SaveRefusalText(e, QString())).toHtmlEscaped());
        return;
    }
    // Reached only after the combination was handed over without an error. The result is empty
    // because the model has already done the work and there is no value to pass back.
    SelectAndClose(0, QString(), QString(), QString(), QString());
}

TfFormOptionAdd* OpenOptionAdd(QObject* owner, TNativeConnection* connection, const TOptionsEdit& model)
{
    const int product = model.ProductID(), set = model.RelatedOptionsID();
    // Product and set must both match. The form's key is the set alone, so a search by key would
    // confuse two products that share a set.
    if (auto* open = FindOpenEditor<TfFormOptionAdd>(
            [&](const TfFormOptionAdd* form) { return form->ProductID() == product && form->SetID() == set; })) {
        // The form keeps its choices but now follows the new opener, so closing the earlier one no
        // longer blocks OK.
        open->SetOwner(owner);
        return open;
    }
    TChildDoc* doc = MultiDocContainer ? NewChildDoc(0) : nullptr;
    auto* form = new TfFormOptionAdd(doc, connection);
    form->SetKey(set);
    form->SetModalMode(true);
    // The grid and model are in place before the form is shown.
    form->SetOptionsEdit(owner, model);
    form->ShowInTab();
    return form;
}

} // namespace kv
