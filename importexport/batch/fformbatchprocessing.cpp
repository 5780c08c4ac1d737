/*
 * Runs the batch window: it lists the products marked with fchecked = 1 in a grid of its own, lets
 * the user set up one of five changes and hands the work to a background worker.
 * ShowBatchProcessing checks the right, creates the form, loads the grid and picks the mode, which
 * is both panel index and kind of change. UpdateActions decides from the grid, the mode's inputs
 * and the program-wide run whether Execute is enabled, and StartBatch relies on that answer.
 * StartBatch copies settings and rows before the worker starts; the worker's events return to
 * OnBatchThreadEvent, which covers the window, shows progress and finally reloads the list.
 */
#include "importexport/batch/fformbatchprocessing.h"
#include "app/data/attrdatatype.h"

#include "app/applog.h"
#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "app/data/recordchanges.h"
#include "app/data/unativesqlfirebird.h"
#include "app/routines.h"
#include "app/rowmarks.h"
#include "app/uattrsetup.h"
#include "catalog/data/udbproducts.h"
#include "catalog/editor/uformproductedit.h"
#include "catalog/window/uformcategoryselect.h"
#include "controls/alignlayout.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/ukvpanelswitcher.h"
#include "controls/ushtmllabel.h"
#include "grid/gridroutines.h"
#include "grid/loadingpanel.h"
#include "grid/uvocab.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>

namespace kv {

namespace {

const QString kProductsRight = QStringLiteral("catalog_products");
// The same text as the default of TBatchSettings::MarkupSource. It shares one value space with
// upper-case field names, so it must never equal a real field name.
const QString kByValue = QStringLiteral("BYVALUE");

// The mode is stored with each caption because menu order and mode order differ: linking pictures
// (4) stands before the markup (3), so a mode cannot be derived from the position in the menu.
struct TModeItem {
    const char16_t* menuCaption;
    int mode;
};
// Menu order; the mode is the item's tag and the panel's index.
const TModeItem kModeItems[] = {
    {u"Задать значение атрибута", bmSetAttrValue},
    {u"Переместить в заданный раздел", bmMoveToCategory},
    {u"Удаление помеченных позиций", bmDeleteProducts},
    {u"Связывание изображений по коду позиции", bmLinkImages},
    {u"Наценка", bmMarkup},
};

QList<TfFormBatchProcessing*> OpenBatchWindows()
{
    QList<TfFormBatchProcessing*> list;
    for (TfBaseChildForm* form : TfBaseChildForm::OpenForms())
        if (auto* batch = qobject_cast<TfFormBatchProcessing*>(form))
            list << batch;
    return list;
}

// A run belongs to the whole program, not to one window, so its start and its end change the
// Execute button in every open batch window.
void UpdateAllBatchWindows()
{
    for (TfFormBatchProcessing* form : OpenBatchWindows())
        form->UpdateActions();
}

QLabel* PanelHeading(QWidget* panel, const QString& caption)
{
    auto* label = new QLabel(QStringLiteral("<b>") + caption + QStringLiteral("</b>"), panel);
    label->setFixedHeight(22);
    AlignChild(label, TAlign::alTop, {4, 2, 4, 2});
    return label;
}

} // namespace

// Reads the grid into a copy the worker can use without touching a widget. Column positions are
// looked up once, then each row appends exactly one value per requested field. The snapshot finds
// a value at row * field count + field, so with 3 fields, row 2 and field 1 sit in slot 7; one
// skipped value would shift everything after it.
TBatchSnapshot TakeBatchSnapshot(TVTGrid* grid, const QStringList& fields, bool numeric)
{
    TBatchSnapshot snapshot;
    std::vector<int> indexes;
    std::vector<bool> present;
    for (const QString& field : fields) {
        indexes.push_back(grid->FieldIndexByName(field));
        present.push_back(indexes.back() >= 0);
    }
    snapshot.SetFields(fields, present, numeric);
    const int count = grid->RowCount();
    snapshot.Reserve(count);
    for (int i = 0; i < count; ++i) {
        const TVTGridDataClass* row = grid->RowAt(i);
        snapshot.AddRow(row->ID);
        for (int index : indexes) {
            if (!numeric) {
                // A field the grid lacks still adds an empty text to keep the slots aligned.
                // SetFields has already recorded it as missing, so the worker can tell it from a
                // value that is really empty.
                snapshot.AddValue(index >= 0 ? row->GetAsString(index) : QString());
                continue;
            }
            // Integer and float cells are taken as they are. Other cells are parsed from their
            // text with either decimal separator, so "12,5" and "12.5" both give 12.5. A negative
            // kind, which a missing column gets, adds 0 to hold the slot.
            const int kind = index >= 0 ? row->ValueKind(index) : -1;
            snapshot.AddNumber(kind == ftInteger || kind == ftFloat ? row->GetAsFloat(index)
                               : kind >= 0                          ? StrToFloatAnySep(row->GetAsString(index))
                                                                    : 0);
        }
    }
    return snapshot;
}

// Builds the frame only; the grid does not exist until SetProductGrid, and UpdateActions copes
// with that through Ready. Everything sits in PCONTAINER, while list, status line and settings sit
// one level deeper in PCLIENT, so a run can hide PCLIENT and leave PCONTAINER to carry the
// progress panel.
TfFormBatchProcessing::TfFormBatchProcessing(TChildDoc* doc, TNativeConnection* connection)
    : TfBaseChildForm(doc, connection)
{
    setObjectName(QStringLiteral("fFormBatchProcessing"));
    setWindowTitle(QStringLiteral("Пакетная обработка"));
    SetSettingsName(QStringLiteral("formbatchprocessing"));
    PCONTAINER = new QWidget(this);
    PCONTAINER->setObjectName(QStringLiteral("PCONTAINER"));
    TOOLBARPANEL = NewToolbarPanel(PCONTAINER);
    PCLIENT = new QWidget(PCONTAINER);
    PCLIENT->setObjectName(QStringLiteral("PCLIENT"));
    AlignChild(PCLIENT, TAlign::alClient);
    POPERATION = new QWidget(PCLIENT);
    POPERATION->setObjectName(QStringLiteral("POPERATION"));
    POPERATION->setFixedHeight(170);
    AlignChild(POPERATION, TAlign::alBottom, {2, 2, 2, 2});
    LabelStatusLeft = new TsHtmlLabel(PCLIENT);
    LabelStatusLeft->setObjectName(QStringLiteral("LabelStatusLeft"));
    LabelStatusLeft->SetImages(GridImages().Toolbar16);
    LabelStatusLeft->SetAutoSize(false);
    LabelStatusLeft->setFixedHeight(22);
    AlignChild(LabelStatusLeft, TAlign::alBottom, {4, 2, 4, 0});
    PPRODUCTS = new QWidget(PCLIENT);
    PPRODUCTS->setObjectName(QStringLiteral("PPRODUCTS"));
    AlignChild(PPRODUCTS, TAlign::alClient, {2, 2, 2, 0});

    auto action = [this](const char* name, const QString& text, const QIcon& icon, void (TfFormBatchProcessing::*slot)()) {
        auto* a = new QAction(icon, text, this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    // Built without the helper above because StartBatch returns bool and so does not match the
    // helper's void member pointer; the lambda drops the result.
    aExecute = new QAction(ToolbarIcon(28), QStringLiteral("Выполнить"), this);
    aExecute->setObjectName(QStringLiteral("aExecute"));
    connect(aExecute, &QAction::triggered, this, [this] { StartBatch(); });
    aUnselectAll = action("aUnselectAll", QStringLiteral("Снять пометку"), ToolbarIcon(26),
                          &TfFormBatchProcessing::aUnselectAllExecute);
    aEditProduct = action("aEditProduct", QStringLiteral("Изменить"), ToolbarIcon(29),
                          &TfFormBatchProcessing::aEditProductExecute);
    TfBaseChildForm::SetToolbar(TOOLBARPANEL);
    AddToolbarButton(aExecute, 100, true);
    AddToolbarSeparator();
    AddToolbarButton(aUnselectAll, 120, true);

    // Comes after the actions are created: the controls' change handlers call UpdateActions, which
    // uses all three of them.
    BuildPanels();
    DockInTab(PCONTAINER);
}

TfFormBatchProcessing::~TfFormBatchProcessing() = default;

// Puts a caption and an editor on one line and makes the editor a child of that line, which is how
// editors created without a parent get an owner. The line itself is returned so that a caller can
// show or hide caption and editor together, as is done with the markup amount.
QWidget* TfFormBatchProcessing::AddRow(QWidget* panel, const QString& caption, QWidget* editor)
{
    auto* row = new QWidget(panel);
    row->setFixedHeight(24);
    auto* label = new QLabel(caption, row);
    label->setFixedWidth(110);
    AlignChild(label, TAlign::alLeft);
    editor->setParent(row);
    AlignChild(editor, TAlign::alClient);
    AlignChild(row, TAlign::alTop, {6, 2, 6, 2});
    return row;
}

void TfFormBatchProcessing::BuildPanels()
{
    auto panel = [this](const char* name) {
        auto* p = new QWidget(POPERATION);
        p->setObjectName(QLatin1String(name));
        p->hide();
        return p;
    };
    PEDITATTRVALUE = panel("PEDITATTRVALUE");
    PMOVETOCATEGORY = panel("PMOVETOCATEGORY");
    PDELETEPRODUCTS = panel("PDELETEPRODUCTS");
    PCHANGEPRICE = panel("PCHANGEPRICE");
    PIMAGESERVICE = panel("PIMAGESERVICE");

    // Set an attribute.
    PanelHeading(PEDITATTRVALUE, QStringLiteral("Задать значение атрибута"));
    EditAttrNumber = new TEditButtonPickList;
    EditAttrNumber->setObjectName(QStringLiteral("EditAttrNumber"));
    // The attribute can only be picked, never typed, because the run needs the field name and data
    // type stored with the entry. The value editor below stays open for typing, since its text may
    // be free or hold field placeholders.
    EditAttrNumber->SetDirectInput(false);
    EditAttrNumber->OnCreatePickListData = [this](QObject*, TPickList&, bool& result) {
        EditAttrNumberCreatePickListData(result);
    };
    EditAttrNumber->OnSelectItem = [this](QObject*) { EditAttrNumberSelectItem(); };
    AddRow(PEDITATTRVALUE, QStringLiteral("Атрибут"), EditAttrNumber);
    EditAttrValue = new TEditButtonPickList;
    EditAttrValue->setObjectName(QStringLiteral("EditAttrValue"));
    EditAttrValue->OnCreatePickListData = [this](QObject*, TPickList&, bool& result) {
        EditAttrValueCreatePickListData(result);
    };
    EditAttrValue->OnChange = [this](QObject*) { UpdateActions(); };
    AddRow(PEDITATTRVALUE, QStringLiteral("Значение"), EditAttrValue);

    // Move.
    PanelHeading(PMOVETOCATEGORY, QStringLiteral("Переместить в заданный раздел"));
    EditProductCategory = new TEditButtonEx;
    EditProductCategory->setObjectName(QStringLiteral("EditProductCategory"));
    EditProductCategory->SetDirectInput(false);
    EditProductCategory->OnButtonClick = [this](QObject*) { EditProductCategoryButtonClick(); };
    AddRow(PMOVETOCATEGORY, QStringLiteral("Раздел"), EditProductCategory);

    // Delete.
    PanelHeading(PDELETEPRODUCTS, QStringLiteral("Удаление помеченных товаров"));
    EditDeleteProducts = new QCheckBox(QStringLiteral("Удалить помеченные позиции"), PDELETEPRODUCTS);
    EditDeleteProducts->setObjectName(QStringLiteral("EditDeleteProducts"));
    AlignChild(EditDeleteProducts, TAlign::alTop, {6, 2, 6, 2});
    connect(EditDeleteProducts, &QCheckBox::toggled, this, [this] { UpdateActions(); });

    // Markup: the price fields on the left, the source and the amount on the right.
    PanelHeading(PCHANGEPRICE, QStringLiteral("Наценка"));
    EditPriceAttributes = new QListWidget(PCHANGEPRICE);
    EditPriceAttributes->setObjectName(QStringLiteral("EditPriceAttributes"));
    EditPriceAttributes->setFixedWidth(240);
    AlignChild(EditPriceAttributes, TAlign::alLeft, {6, 2, 2, 4});
    // Qt sends itemChanged for data and check state set by code as well, so filling the list also
    // runs UpdateActions, several times per price field. The handler has to stay cheap and must
    // not alter the items itself.
    connect(EditPriceAttributes, &QListWidget::itemChanged, this, [this] { UpdateActions(); });
    auto* priceSide = new QWidget(PCHANGEPRICE);
    AlignChild(priceSide, TAlign::alClient);
    EditAttrPriceField = new TEditButtonPickList;
    EditAttrPriceField->setObjectName(QStringLiteral("EditAttrPriceField"));
    EditAttrPriceField->SetDirectInput(false);
    EditAttrPriceField->OnCreatePickListData = [this](QObject*, TPickList&, bool& result) {
        EditAttrPriceFieldCreatePickListData(result);
    };
    EditAttrPriceField->OnSelectItem = [this](QObject*) { EditAttrPriceFieldSelectItem(); };
    AddRow(priceSide, QStringLiteral("Наценка по"), EditAttrPriceField);
    EditChangePriceType = new TEditButtonPickList;
    EditChangePriceType->setObjectName(QStringLiteral("EditChangePriceType"));
    EditChangePriceType->SetDirectInput(false);
    EditChangePriceType->PickList().AddItem(QStringLiteral("Процент наценки"), QStringLiteral("0"));
    EditChangePriceType->PickList().AddItem(QStringLiteral("Сумма наценки"), QStringLiteral("1"));
    AddRow(priceSide, QStringLiteral("Вид наценки"), EditChangePriceType);
    EditPriceValue = new TKVFloatSpinEdit;
    EditPriceValue->setObjectName(QStringLiteral("EditPriceValue"));
    // Negative amounts are allowed and lower the price: -10 percent on 200 gives 200 + 200 / 100 *
    // -10 = 180.
    EditPriceValue->setRange(-1e9, 1e9);
    connect(EditPriceValue, &QDoubleSpinBox::valueChanged, this, [this] { UpdateActions(); });
    BPEditPriceValue = AddRow(priceSide, QStringLiteral("Размер наценки"), EditPriceValue);
    BPEditPriceValue->setObjectName(QStringLiteral("BPEditPriceValue"));

    // Link pictures.
    PanelHeading(PIMAGESERVICE, QStringLiteral("Связывание изображений по коду позиции"));
    EditImageService = new QCheckBox(QStringLiteral("Связать изображения по коду позиции"), PIMAGESERVICE);
    EditImageService->setObjectName(QStringLiteral("EditImageService"));
    AlignChild(EditImageService, TAlign::alTop, {6, 2, 6, 2});
    connect(EditImageService, &QCheckBox::toggled, this, [this] { UpdateActions(); });

    m_switcher = new TKVPanelSwitcher(this);
    m_switcher->DefaultAlign = TAlign::alClient;
    m_switcher->DefaultHeight = -1;
    // The order of these calls is the panel index, and SetMode passes the mode straight in as that
    // index. A new panel therefore goes to the place that equals its TBatchMode number: 0
    // attribute, 1 move, 2 delete, 3 markup, 4 pictures.
    m_switcher->AddPanel(PEDITATTRVALUE, QStringLiteral("Задать значение атрибута"));
    m_switcher->AddPanel(PMOVETOCATEGORY, QStringLiteral("Переместить в заданный раздел"));
    m_switcher->AddPanel(PDELETEPRODUCTS, QStringLiteral("Удаление помеченных товаров"));
    m_switcher->AddPanel(PCHANGEPRICE, QStringLiteral("Наценка"));
    m_switcher->AddPanel(PIMAGESERVICE, QStringLiteral("Связывание изображений по коду позиции"));
}

// Completes the form and is meant to run once, since it creates the grid and adds a button to the
// value editor. The caller's grid is optional and lends only its viewport and its template images;
// without it the viewport is -1 and the standard icons serve. The rows come from this window's own
// query, not from the caller's list.
void TfFormBatchProcessing::SetProductGrid(TVTGrid* callerGrid)
{
    EditAttrValue->SetImages(GridImages().Toolbar16);
    QToolButton* add = EditAttrValue->AddExtraButton(9, QStringLiteral("Выбрать атрибут"));
    add->setObjectName(QStringLiteral("EditAttrValueAddAttr"));
    connect(add, &QToolButton::clicked, this, [this] { EditAttrValueAddAttrButtonClick(); });
    // The settings stay disabled until AfterLoad has counted the rows, which also keeps Execute
    // off while the list is loading.
    POPERATION->setEnabled(false);

    const int view = callerGrid ? callerGrid->IDViewPort() : -1;
    TNativeConnection* connection = Connection();
    // The query factory captures the connection and the viewport number by value, so the loading
    // thread does not reach into the form for them. release() gives the new query up to whoever
    // receives the pointer.
    m_grid = CreateVTGrid(
        QStringLiteral("BatchProcessingGrid"), PPRODUCTS,
        // The loading thread gets a query of its own with the calculated price columns.
        [connection, view](TNativeQuery*& query) { query = CreateProductListQuery(connection, view, true).release(); },
        [this](TVTGrid*, QString& sql) { sql = BuildMarkedProductsSQL(); },
        [this](TVTGrid*, TVTGridDataClass*, int) { UpdateActions(); }, [this](TVTGrid*) { aEditProductExecute(); },
        nullptr, nullptr, nullptr, nullptr, false, false);
    m_grid->SetSortSupport(true);
    m_grid->SetIDViewPort(view);
    m_grid->SetTemplateImages(callerGrid && callerGrid->TemplateImages() ? callerGrid->TemplateImages()
                                                                         : GridImages().Icons16);
    m_grid->OnViewportGetFieldName.Connect(this, [](TVTGridViewport*, TVTGridViewportColumn*, QString& field) {
        // The price column shows the customer's price, as in the catalog's lists.
        if (field.compare(QLatin1String("FPRICE"), Qt::CaseInsensitive) == 0)
            field = QStringLiteral("FPRICECALC");
    });
    m_grid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { AfterLoad(); });
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_grid->addActions({aEditProduct, aUnselectAll});
    AlignChild(m_grid, TAlign::alClient);
    // Last of the grid's setup: the field name and after-load handlers have to be connected before
    // rows arrive, or AfterLoad could miss the first load and leave the settings disabled.
    m_grid->LoadData(-1);

    // Each start value is followed by a direct call of its select handler, which brings the
    // dependent controls in line: no attribute chosen, so the value editor is disabled, and markup
    // by value, so the amount line is visible.
    EditAttrNumber->SetItemValue(QStringLiteral("-1"));
    EditAttrNumberSelectItem();
    EditAttrPriceField->SetItemValue(kByValue);
    EditAttrPriceFieldSelectItem();
    EditChangePriceType->SetItemValue(QStringLiteral("0"));
    SetControlsReady(true);
    UpdateActions();
}

// The condition is appended as plain text, so the select built here has to end inside a WHERE
// clause, without ORDER BY, and has to know the bookmark table under the alias bp.
QString TfFormBatchProcessing::BuildMarkedProductsSQL()
{
    QString sql;
    BuildProductSelectSQL(sql, Connection(), -1, true, AppConst().PricingMode, true, QString(), QString());
    return sql + QStringLiteral(" AND (bp.fchecked = 1)");
}

// Runs after the first load and again after the reload that ends a run. When the run deleted every
// listed product the count is 0, and the settings and Execute go off.
void TfFormBatchProcessing::AfterLoad()
{
    const int count = m_grid->RowCount();
    POPERATION->setEnabled(count > 0);
    LabelStatusLeft->SetCaption(QStringLiteral("<p align=\"left\"><img src=\"idx:0\" align=\"middle\"></img><font "
                                               "size=\"9px\"><b>Позиций для обработки: ")
                                + QString::number(count) + QStringLiteral("</b></font></p>"));
    UpdateActions();
}

void TfFormBatchProcessing::SetMode(int mode)
{
    m_mode = mode;
    m_switcher->SetActivePanelIndex(mode);
    UpdateActions();
}

// Both loading checks matter: while a loading thread is attached the rows may still change, and a
// snapshot taken then could cover only part of the list.
bool TfFormBatchProcessing::Ready() const
{
    return m_grid && m_grid->DataLoaded() && !m_grid->DataThread() && m_grid->RowCount() > 0;
}

// Tells whether the chosen mode has what it needs, apart from the state of the list. The delete
// and picture modes have no value to enter, so their check box serves as the deliberate step
// before Execute becomes available.
bool TfFormBatchProcessing::ModeReady() const
{
    switch (m_mode) {
    // Only the attribute must be chosen, as the tag holds its field name. An empty value text does
    // not hold the run back.
    case bmSetAttrValue: return !EditAttrValue->TagString().isEmpty();
    case bmMoveToCategory: return EditProductCategoryTag != 0;
    case bmDeleteProducts: return EditDeleteProducts->isChecked();
    case bmMarkup: {
        bool checked = false;
        for (int i = 0; i < EditPriceAttributes->count(); ++i)
            checked = checked || EditPriceAttributes->item(i)->checkState() == Qt::Checked;
        // At least one price must be checked. A fixed markup of 0 would change nothing, so it
        // keeps Execute off; with a field as the source each product brings its own markup, and
        // the amount is not looked at.
        return checked && (EditAttrPriceField->ItemValue() != kByValue || EditPriceValue->value() != 0);
    }
    case bmLinkImages: return EditImageService->isChecked();
    default: return false;
    }
}

// Works out the state of the three actions from scratch, so it may be called at any time and in
// any order. StartBatch and the action handlers call it first and then trust isEnabled, which
// makes these conditions real preconditions and not just the look of the buttons.
void TfFormBatchProcessing::UpdateActions()
{
    const bool ready = Ready();
    const bool focused = ready && m_grid->FocusedRow();
    aExecute->setEnabled(ready && POPERATION->isEnabled() && !RunningBatchProcessing() && ModeReady());
    aUnselectAll->setEnabled(focused);
    aEditProduct->setEnabled(focused);
}

// ---- Mode settings ----------------------------------------------------------------------

void TfFormBatchProcessing::EditAttrNumberCreatePickListData(bool& result)
{
    // Fills the list on first use and keeps it afterwards. Each entry carries the upper-case field
    // name as its value and the data type number as its tag; EditAttrNumberSelectItem reads both
    // back. Without an attribute list the three fixed entries remain.
    TPickList& list = EditAttrNumber->PickList();
    result = true;
    if (list.Count() > 0)
        return;
    // An entry's tag is the stored number of its data type; the flags are whole numbers.
    const int flag = StoredAttrDataType(adtInteger);
    list.AddItem(QStringLiteral("--- не задано ---"), QStringLiteral("-1"), QString(), flag);
    list.AddItem(QStringLiteral("Новинка"), QStringLiteral("FNEW"), QString(), flag);
    list.AddItem(QStringLiteral("Хит"), QStringLiteral("FTOP"), QString(), flag);
    const TAttrSetupListPtr attrs = GetAttrSetupList(Connection());
    for (int i = 0; attrs && i < attrs->Count(); ++i) {
        const TAttrSetupItem* item = attrs->GetItem(i);
        if (item->AttrKind != atGroup)
            list.AddItem(item->Title, item->FieldName.toUpper(), QString(), StoredAttrDataType(item->DataType));
    }
}

// Passes the chosen attribute on to the value editor, whose tag string then holds the field name
// for ModeReady, the value list and CollectSettings. Choosing "-1" empties that tag, which keeps
// Execute off.
void TfFormBatchProcessing::EditAttrNumberSelectItem()
{
    const int index = EditAttrNumber->ItemIndex();
    const QString value = EditAttrNumber->ItemValue();
    const bool chosen = index >= 0 && value != u"-1";
    EditAttrValue->setEnabled(chosen);
    EditAttrValue->SetTagString(chosen ? value : QString());
    // The position is used only when an entry is chosen, so GetItem never gets -1 here.
    EditAttrValueTag = chosen ? CheckedAttrDataType(EditAttrNumber->PickList().GetItem(index).Tag) : adtString;
    EditAttrValue->SetText(QString());
    // The value list is refilled only when empty. Without this the values of the previous
    // attribute would be offered for the new one.
    EditAttrValue->PickList().Clear();
    UpdateActions();
}

// Offers existing values for the chosen attribute. A value list kept in tattrvalues
// (FATTRVALUESTYPE 2) wins over the data type; then come the names of manufacturers, measures or
// currencies; any other type gets the distinct values already found in the product column.
void TfFormBatchProcessing::EditAttrValueCreatePickListData(bool& result)
{
    TPickList& list = EditAttrValue->PickList();
    const QString field = EditAttrValue->TagString();
    result = true;
    if (list.Count() > 0 || field.isEmpty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Override cursors are stacked in Qt, so the wait cursor has to be removed once on every way
    // out. The catch block does so for a database error and passes the error on.
    try {
        auto q = CreateNativeQuery(Connection());
        q->SetSQL(QStringLiteral("SELECT FATTRVALUESTYPE,FDATATYPE  FROM TATTRSETUP WHERE FFIELDNAME = :PFFIELDNAME"));
        q->SetParamStringByName(QStringLiteral("PFFIELDNAME"), field);
        q->Open();
        // A field without a row in TATTRSETUP counts as having no value list and keeps the type
        // from its pick entry. If FNEW has no row there, it is read as an integer and its distinct
        // column values are offered.
        const int valuesType = q->Eof() ? 0 : q->GetFieldInteger(0);
        const TAttrDataType dataType = q->Eof() ? EditAttrValueTag : CheckedAttrDataType(q->GetFieldInteger(1));
        q->Close();
        QString sql;
        if (valuesType == 2)
            sql = QStringLiteral("SELECT FVALUE as NAME FROM tattrvalues WHERE  fidattr = (SELECT FID FROM TATTRSETUP "
                                 "WHERE FFIELDNAME = :PFFIELDNAME) ORDER BY 1");
        else if (dataType == adtManufacturer)
            sql = QStringLiteral("SELECT M.FNAME as NAME FROM tmanufacturer M ");
        else if (dataType == adtMeasure)
            sql = QStringLiteral("SELECT MS.FSHNAME as NAME FROM TMEASURE MS ");
        else if (dataType == adtCurrency)
            sql = QStringLiteral("SELECT C.FSHNAME as NAME FROM TCURRENCY C ");
        else
            // The name comes from the attribute list; only a plain column name goes into SQL.
            sql = QStringLiteral("SELECT distinct(") + CheckedFieldName(field) + QStringLiteral(") as NAME FROM TPRODUCTS P ")
                  + QStringLiteral("ORDER BY 1");
        q->SetSQL(sql);
        // The query object is used a second time, and only the tattrvalues statement contains this
        // parameter, so it is bound in that case alone.
        if (valuesType == 2)
            q->SetParamStringByName(QStringLiteral("PFFIELDNAME"), field);
        q->Open();
        for (; !q->Eof(); q->Next()) {
            // The name serves as both caption and value, so no reference id is kept: what is
            // picked is plain text, just like a typed value.
            const QString name = q->GetFieldString(0);
            list.AddItem(name, name);
        }
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

void TfFormBatchProcessing::EditAttrValueAddAttrButtonClick()
{
    TNativeConnection* connection = Connection();
    TfVocab* pick = OpenVocabSelect(
        connection, QStringLiteral("selectfilterattr"), QStringLiteral("Выбрать атрибут"), QString(), QString(),
        QString(), QString(), QString(), QString(),
        [connection](TNativeQuery*& q) { q = new TNativeQueryAttrSetuplist(connection); }, 0);
    pick->AddGridColumn(QStringLiteral("Наименование"), QStringLiteral("title"), Qt::AlignLeft, 300, QString());
    pick->SetResultTitleField(QStringLiteral("title"));
    pick->SetResultNameField(QStringLiteral("fieldname"));
    // The choice may arrive after this window has closed. The guarded pointer is then null and the
    // choice is dropped.
    QPointer<TfFormBatchProcessing> self(this);
    pick->SetOnSelect([self](QObject*, int, const QString&, const QString& fieldName, const QString&, const QString&) {
        // The placeholder is added at the end of the text, so several can be combined with typed
        // words: "Bolt " and a pick of FNAME give "Bolt [@FNAME]".
        if (self && !fieldName.isEmpty())
            self->EditAttrValue->SetText(self->EditAttrValue->Text() + QStringLiteral("[@") + fieldName
                                         + QLatin1Char(']'));
    });
    pick->ShowVocab(true);
}

void TfFormBatchProcessing::EditProductCategoryButtonClick()
{
    TfFormCategorySelect* chooser = OpenCategorySelect(Connection(), -1, EditProductCategoryTag);
    if (!chooser)
        return;
    QPointer<TfFormBatchProcessing> self(this);
    chooser->SetOnSelect([self](QObject*, int id, const QString&, const QString&, const QString&, const QString&) {
        if (self)
            self->SetCategory(id);
    });
}

// The id is what the run uses, and the path is only shown to the user. An id of 0 means no target:
// the path is cleared and ModeReady refuses the move.
void TfFormBatchProcessing::SetCategory(int categoryId)
{
    EditProductCategoryTag = categoryId;
    QString path;
    if (categoryId != 0)
        GetCategoryPath(path, Connection(), categoryId, false);
    EditProductCategory->SetText(path);
    UpdateActions();
}

// Fills two controls in one pass: integer and float attributes become possible sources of the
// markup, price attributes become the checkable targets. The early return also protects the user's
// check marks, which a refill would clear.
void TfFormBatchProcessing::EditAttrPriceFieldCreatePickListData(bool& result)
{
    TPickList& list = EditAttrPriceField->PickList();
    result = true;
    if (list.Count() > 0)
        return;
    list.AddItem(QStringLiteral("--- по значению ---"), kByValue, QString(), 0);
    EditPriceAttributes->clear();
    const TAttrSetupListPtr attrs = GetAttrSetupList(Connection());
    for (int i = 0; attrs && i < attrs->Count(); ++i) {
        const TAttrSetupItem* item = attrs->GetItem(i);
        if (item->DataType == adtInteger || item->DataType == adtFloat)
            list.AddItem(item->Title, item->FieldName.toUpper(), QString(), StoredAttrDataType(item->DataType));
        if (item->DataType == adtPrice) {
            auto* entry = new QListWidgetItem(item->Title, EditPriceAttributes);
            // The item shows the title, while the field name travels in the user role, from where
            // CollectSettings takes it.
            entry->setData(Qt::UserRole, item->FieldName.toUpper());
            entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
            entry->setCheckState(Qt::Unchecked);
        }
    }
}

void TfFormBatchProcessing::EditAttrPriceFieldSelectItem()
{
    BPEditPriceValue->setVisible(EditAttrPriceField->ItemValue() == kByValue);
    UpdateActions();
}

// ---- The run ------------------------------------------------------------------------------

TBatchSettings TfFormBatchProcessing::CollectSettings() const
{
    // Only the chosen mode's settings are filled and the rest keep their defaults. Deleting needs
    // nothing beyond the mode and so takes the default branch.
    TBatchSettings s;
    s.Mode = m_mode;
    switch (m_mode) {
    case bmSetAttrValue: {
        s.FieldName = EditAttrValue->TagString().toUpper();
        s.DataType = EditAttrValueTag;
        s.ValueText = EditAttrValue->Text();
        const TAttrSetupListPtr attrs = GetAttrSetupList(Connection());
        const int index = attrs ? attrs->IndexOfFieldName(s.FieldName) : -1;
        // A field that is not in the attribute list gets 0, which means no length limit.
        s.LengthLimit = index >= 0 ? attrs->GetItem(index)->Length : 0;
        break;
    }
    case bmMoveToCategory:
        s.CategoryID = EditProductCategoryTag;
        break;
    case bmMarkup:
        s.MarkupSource = EditAttrPriceField->ItemValue().isEmpty() ? kByValue : EditAttrPriceField->ItemValue();
        s.MarkupKind = EditChangePriceType->ItemValue().toInt();
        s.MarkupAmount = EditPriceValue->value();
        for (int i = 0; i < EditPriceAttributes->count(); ++i)
            if (EditPriceAttributes->item(i)->checkState() == Qt::Checked)
                s.PriceFields << EditPriceAttributes->item(i)->data(Qt::UserRole).toString();
        break;
    case bmLinkImages:
        s.MaxImages = AppConst().ProductMaxImages;
        break;
    default:
        break;
    }
    return s;
}

// Words the confirmation from the collected settings, so the user is asked about the values that
// will be applied: 10 with kind 0 reads "+10 %", and -5 with kind 1 reads "-5". With a field as
// the source the attribute's title is shown, escaped because the dialog renders HTML.
QString TfFormBatchProcessing::MarkupQuestion(const TBatchSettings& settings) const
{
    QString amount;
    if (settings.MarkupSource == kByValue) {
        amount = (settings.MarkupAmount >= 0 ? QStringLiteral("+") : QString())
                 + QLocale().toString(settings.MarkupAmount, 'g', 15)
                 + (settings.MarkupKind == 0 ? QStringLiteral(" %") : QString());
    } else {
        amount = QStringLiteral("значение «%1»").arg(EditAttrPriceField->Text().toHtmlEscaped());
    }
    return QStringLiteral("Изменить цены %1 помеченных позиций на %2?").arg(m_grid ? m_grid->RowCount() : 0).arg(amount);
}

// Takes a run from click to started worker and returns true only when one was started. Refusals
// and questions come before the snapshot, so nothing has to be undone when the user is turned away
// or declines.
bool TfFormBatchProcessing::StartBatch()
{
    UpdateActions();
    if (!aExecute->isEnabled() || RefuseTypedNonNumbers(this))
        return false;
    // Deleting asks for the delete right, and every other mode, moving and linking pictures
    // included, for the modify right.
    if (!AppUser().HasRight(kProductsRight, m_mode == bmDeleteProducts ? rmDelete : rmModify, true))
        return false;
    // One open editor stops the whole deletion, not just its own product. The message names the
    // product, or gives its id when the list has no FNAME column.
    if (m_mode == bmDeleteProducts) {
        const int nameField = m_grid->FieldIndexByName(QStringLiteral("FNAME"));
        for (int i = 0; i < m_grid->RowCount(); ++i) {
            const TVTGridDataClass* row = m_grid->RowAt(i);
            if (IsProductEditorOpen(row->ID)) {
                HtmlMsgError(QStringLiteral("Ошибка удаления открытой на изменение позиции «%1».")
                                 .arg(nameField >= 0 ? row->GetAsString(nameField) : QString::number(row->ID)));
                return false;
            }
        }
    }
    // Collected before the questions: the same object words the markup question and is later moved
    // into the worker.
    TBatchSettings settings = CollectSettings();
    // A price change is asked first: a further click would apply the markup again.
    if (m_mode == bmMarkup && HtmlMsgQuestion(MarkupQuestion(settings)) != TfDialogHtml::ResultYes)
        return false;
    // A move is asked the same way: the list is gone from its category afterwards.
    if (m_mode == bmMoveToCategory
        && HtmlMsgQuestion(QStringLiteral("Переместить %1 помеченных позиций в раздел «%2»?")
                               .arg(m_grid ? m_grid->RowCount() : 0)
                               .arg(EditProductCategory->Text().toHtmlEscaped()))
               != TfDialogHtml::ResultYes)
        return false;
    // The settings are still read here to choose the fields, so the snapshot has to be taken
    // before they are moved into the worker below.
    TBatchSnapshot snapshot =
        TakeBatchSnapshot(m_grid, BatchSnapshotFields(settings), BatchSnapshotNumeric(settings.Mode));
    // The worker can outlive this window, for instance when the tab is closed during a run. Its
    // events are then ignored.
    QPointer<TfFormBatchProcessing> self(this);
    auto* worker = new TBatchProcessingThread(Connection(), std::move(settings), std::move(snapshot),
                                              [self](TThreadCommand* sender, int kind, const QString& text, int, bool) {
                                                  if (self)
                                                      self->OnBatchThreadEvent(sender, kind, text);
                                              });
    if (!SetRunningBatchProcessing(worker)) {
        // Another run holds the place, so this worker was never started and is deleted here by
        // hand. Self-deletion is switched on only after registration succeeds.
        delete worker;
        return false;
    }
    worker->SetFreeOnTerminate(true);
    // Every batch window may start again once the run is gone.
    connect(worker, &QObject::destroyed, qApp, [] { UpdateAllBatchWindows(); });
    UpdateAllBatchWindows();
    // From here the worker deletes itself when it is done, so the pointer must not be used after
    // this call. The buttons were refreshed before it, while the registered worker already counted
    // as the program's run.
    worker->Start();
    QCoreApplication::processEvents();
    return true;
}

// Turns the worker's events into what the user sees. It creates, hides and repaints widgets, so it
// has to be called on the GUI thread.
void TfFormBatchProcessing::OnBatchThreadEvent(TThreadCommand* sender, int kind, const QString& text)
{
    auto* worker = qobject_cast<TBatchProcessingThread*>(sender);
    switch (kind) {
    case TBatchProcessingThread::bkStart:
        delete m_loading.data();
        m_loading = new TLoadingPanel(PCONTAINER);
        m_loading->setObjectName(QStringLiteral("LoadingPanel"));
        m_loading->SetImages(GridImages().LoadingImages);
        m_loading->SetText(QStringLiteral("Обработка %1 из %2.").arg(0).arg(m_grid ? m_grid->RowCount() : 0));
        m_loading->CoverParent();
        PCLIENT->hide();
        m_loading->show();
        QCoreApplication::processEvents();
        break;
    case TBatchProcessingThread::bkEnd: {
        // The end event comes after a failed run too, so the view is restored and the list
        // reloaded in every case.
        PCLIENT->show();
        delete m_loading.data();
        if (m_grid) {
            const TVTGridDataClass* focused = m_grid->RowCount() > 0 ? m_grid->FocusedRow() : nullptr;
            // The id is noted before ClearData, because the focused row belongs to the data being
            // cleared. The reload gets it to find the same product again, or -1 when nothing was
            // focused.
            const int focusId = focused ? focused->ID : -1;
            m_grid->ClearData();
            m_grid->LoadData(focusId);
        }
        // The text is copied now and captured by value, since the worker may already be deleted
        // when the queued dialog opens.
        const QString failure = worker ? worker->FailureText() : QString();
        if (!failure.isEmpty()) {
            // Shown once the worker has ended, so the dialog does not hold the run open.
            QMetaObject::invokeMethod(this, [failure] { HtmlMsgError(failure); }, Qt::QueuedConnection);
        } else if ((m_mode == bmMarkup || m_mode == bmMoveToCategory) && worker) {
            // Markups and moves report how many products they changed; the other modes end without
            // a message, and the reloaded list shows the outcome. The text is finished here for
            // the same reason as the failure text.
            const QString result = (m_mode == bmMarkup ? QStringLiteral("Изменено позиций: %1")
                                                       : QStringLiteral("Перемещено позиций: %1"))
                                       .arg(worker->ChangedCount());
            QMetaObject::invokeMethod(this, [result] { HtmlMsgResult(result); }, Qt::QueuedConnection);
        }
        UpdateActions();
        break;
    }
    case TBatchProcessingThread::bkProgress:
        if (m_loading) {
            m_loading->SetText(text);
            // Paints at once instead of waiting for the event loop, so the new count appears even
            // when events follow closely.
            m_loading->repaint();
        }
        break;
    case TBatchProcessingThread::bkError:
        // Error lines only go to the log, so skipped products do not interrupt the run with
        // dialogs. A failure that ends the run is also shown at the end event.
        AppLog().Add(text);
        break;
    default:
        break;
    }
}

void TfFormBatchProcessing::aUnselectAllExecute()
{
    UpdateActions();
    if (!aUnselectAll->isEnabled())
        return;
    SaveProductBookmarks(Connection(), *m_grid, false, true, true);
    // The lists showing the user's marks show them taken away.
    AnnounceTableChange(QStringLiteral("TBOOKMARKPRODUCTS"));
    // The list consists of marked products only, so nothing is left to work on once the marks are
    // gone. Closing comes last because nothing here may use the form afterwards.
    CloseChild();
}

void TfFormBatchProcessing::aEditProductExecute()
{
    UpdateActions();
    if (!aEditProduct->isEnabled() || !AppUser().HasRight(kProductsRight, rmView, true))
        return;
    // The focused row needs no check of its own: the action is enabled only when there is one, and
    // UpdateActions has just renewed that state.
    OpenProductEditor(Connection(), m_grid, m_grid->FocusedRow()->ID, -1);
}

// ---- Menu and openers ---------------------------------------------------------------------

void FillBatchProcessingMenu(QMenu* menu, std::function<void(int mode)> onChoose)
{
    // Clearing first lets the same menu be filled again without doubled entries. Each action keeps
    // its own copy of the callback, and an empty callback makes the choice do nothing.
    menu->clear();
    for (const TModeItem& item : kModeItems) {
        QAction* action = menu->addAction(QString::fromUtf16(item.menuCaption));
        action->setData(item.mode);
        QObject::connect(action, &QAction::triggered, menu, [onChoose, mode = item.mode] {
            if (onChoose)
                onChoose(mode);
        });
    }
}

// Brings the first open batch window forward. The result says whether one exists, not whether a
// tab was switched: it is true even when that window has no document to activate.
bool ActivateBatchProcessing()
{
    const QList<TfFormBatchProcessing*> open = OpenBatchWindows();
    if (open.isEmpty())
        return false;
    if (open.first()->ChildDoc())
        ActivateChildDoc(open.first()->ChildDoc());
    return true;
}

TfFormBatchProcessing* ShowBatchProcessing(QWidget* childDocument, TNativeConnection* connection, TVTGrid* grid,
                                           int mode)
{
    auto* doc = qobject_cast<TChildDoc*>(childDocument);
    if (!AppUser().HasRight(QStringLiteral("catalog_batchprocessing"), rmView, true)) {
        // A refused call also disposes of the document it was given, so no empty tab stays behind.
        // The caller must not go on using that document after a nullptr result.
        if (doc)
            doc->deleteLater();
        return nullptr;
    }
    if (!doc)
        doc = NewChildDoc(0, ChildDocOf(grid));
    else if (!doc->LaunchChild)
        doc->LaunchChild = ChildDocOf(grid);
    auto* form = new TfFormBatchProcessing(doc, connection);
    // The grid comes before the mode, so the controls have their start values when the panel is
    // shown. The rows may still be loading when the form is returned, and AfterLoad enables the
    // settings later.
    form->SetProductGrid(grid);
    form->SetMode(mode);
    // The window is the tab the user sees, not one left behind the catalog.
    form->ShowInTab();
    return form;
}

} // namespace kv
