/*
 * Runs the client card window: it shows one TClientDataClass on several pages, copies the user's
 * edits back into it and saves it through SaveClient. The constructor builds empty controls;
 * InitCard then loads the record, adds the grids and finally calls SetControlsReady(true), which
 * the change handlers test before they touch the record. News of stored changes comes in through
 * RereadStored, which merges it with the unsaved edits. Delivery addresses, agreements and site
 * accounts are written to their tables straight from their grids, while group ticks wait for the
 * save. Pushes to the shop site run in a TSiteCall, and its completion handler reports to the
 * user.
 */
#include "documents/clients/uformclientedit.h"

#include "app/data/attrdatatype.h"
#include "app/sitecall.h"
#include "app/start/appexceptionhandler.h"
#include "controls/sitecallbar.h"

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "app/modulehooks.h"
#include "controls/alignlayout.h"
#include "controls/kvflowpanel.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/ukvborderpanel.h"
#include "controls/shownrecordbar.h"
#include "controls/ushtmllabel.h"
#include "controls/utabbedpanel.h"
#include "documents/card/actionbutton.h"
#include "documents/clients/clientcard.h"
#include "documents/clients/uclientdata.h"
#include "documents/clients/uformclientpricing.h"
#include "documents/clients/uframefileslink.h"
#include "documents/data/documentfieldlist.h"
#include "grid/gridroutines.h"
#include "grid/uinputdialog.h"
#include "grid/uvtgrid.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace kv {

namespace {

const QString kTitle = QStringLiteral("Карточка клиента");

// Text fields: component name, caption, column.
struct TextField {
    // Serves as the editor's object name and as its key in m_textEdits. ShowClientFields and
    // MergedFieldWidget find the editor by this exact, case-sensitive text.
    const char* name;
    // UTF-8 text for the label beside the editor. The caption held by the editor itself comes from
    // ClientTextCaption instead.
    const char* caption;
    // Picks the text inside the record; AddTextEdit also derives the length limit and the caption
    // from it.
    TClientText field;
};

// The order here is the row order on the main page. An entry added here gets its editor, its
// loading and its merge mark without further code, since BuildMainPage, ShowClientFields and
// MergedFieldWidget all walk this table.
const TextField kMainFields[] = {
    {"Editcountry", "Страна:", ctCountry},        {"EditTOWNINDEX", "Индекс:", ctTownIndex},
    {"EditREGION", "Регион:", ctRegion},          {"EditTOWN", "Город:", ctTown},
    {"EditADDR", "Адрес:", ctAddr},               {"EditADDR_POST", "Почтовый адрес:", ctAddrPost},
    {"EditCLIENTFIO", "Контактное лицо:", ctClientFio}, {"EditPHONE", "Телефоны:", ctPhone},
    {"EditEMAIL", "Email:", ctEmail},             {"EditHTTP", "Сайт:", ctHttp},
};

// The details page's fields.
const std::pair<const char*, TClientText> kDetails[] = {
    {"EditInn", ctInn},           {"EditKPP", ctKpp},           {"EditOGRN", ctOgrn},
    {"EditADDR_YUR", ctAddrYur},  {"EditBANK_NAME", ctBankName}, {"EditBANK_BIK", ctBankBik},
    {"EditBANK_KS", ctBankKs},    {"EditBANK_RS", ctBankRs},    {"EditORGBOS", ctOrgBos},
    {"EditORGBOS_POST", ctOrgBosPost}, {"EditORGBUH", ctOrgBuh}, {"EditORGBUH_POST", ctOrgBuhPost},
    {"EditORGBOSR", ctOrgBosR},   {"EditORGBOSR_POST", ctOrgBosRPost}, {"EditBASIS_ACT", ctBasisAct}};

// The title goes in as markup and is not escaped, so callers pass plain literals without
// characters such as "<" or "&".
QString CaptionHtml(const QString& title)
{
    return QStringLiteral("<img src=\"idx:17\"/><b>") + title + QStringLiteral("</b><hr color=\"clsilver\">");
}

// Builds a section header. Auto-size is switched off so that the height of 24 set below holds
// whatever the caption's length; the image list must be given because the caption markup refers to
// an image by index.
TsHtmlLabel* MakeCaption(QWidget* parent, const QString& title)
{
    auto* label = new TsHtmlLabel(parent);
    label->SetImages(GridImages().Icons16);
    label->SetAutoSize(false);
    label->SetCaption(CaptionHtml(title));
    label->setFixedHeight(24);
    return label;
}

// Turns a pick-list value into a number: " 2 " gives 2, while an empty or non-numeric text gives
// 0. Zero is also a real stored code (the first entry of EditORGSTATE), so callers cannot tell
// "nothing chosen" from it.
int IntOrZero(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// Appends one entry per row, so callers test that the list is empty first or the entries would
// double. The query has to return columns named FNAME (shown) and FID (kept as the item's value);
// other columns are ignored.
void FillFromQuery(TNativeConnection* connection, TPickList& list, const QString& sql)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(sql);
        q->Open();
        for (; !q->Eof(); q->Next())
            list.AddItem(q->FieldAsString(QStringLiteral("FNAME")), q->FieldAsString(QStringLiteral("FID")));
    } catch (...) {
        // Qt stacks override cursors, so each set needs its own restore. Without this branch a
        // failing query would leave the wait cursor on for the whole program.
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

// The buttons stand in the order of the list. Each is tied to its action, so UpdateActions enables
// or disables the buttons by setting the actions alone.
QWidget* MakeToolbar(QWidget* parent, const QString& name, std::initializer_list<QAction*> actions)
{
    auto* bar = new QWidget(parent);
    bar->setObjectName(name);
    bar->setFixedHeight(26);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (QAction* a : actions) {
        auto* button = new TSpeedButtonEx(bar);
        button->SetFlat(true);
        button->SetAutoSize(true);
        button->SetAction(a);
        button->SetShowCaption(true);
        layout->addWidget(button);
    }
    // The stretch at the end takes the spare width and keeps the buttons together at the left.
    layout->addStretch(1);
    return bar;
}

} // namespace

// Builds the window without a client: no client data is read here, and the grids do not exist yet.
// InitCard has to follow before the card can be used.
TfFormClientEdit::TfFormClientEdit(TChildDoc* doc, TNativeConnection* connection)
    : TfEditorFrame(doc, connection, true), m_client(std::make_unique<TClientDataClass>())
{
    setObjectName(QStringLiteral("fFormClientEdit"));
    setWindowTitle(kTitle);
    SetSettingsName(QStringLiteral("CustomerCard"));

    // The actions are made before any page, because the page builders below hand these pointers to
    // their toolbars and buttons.
    aPrint = AddAction("aPrint", QStringLiteral("Печать"), ToolbarIcon(41), &TfFormClientEdit::aPrintExecute);
    aEditPricing = AddAction("aEditPricing", QStringLiteral("Изменить"), QIcon(),
                             &TfFormClientEdit::aEditPricingExecute);
    aNewAdd = AddAction("aNewAdd", QStringLiteral("Новый адрес"), ImageListIcon(GridImages().Icons16, 6),
                        &TfFormClientEdit::aNewAddExecute);
    aDelAddr = AddAction("aDelAddr", QStringLiteral("Удалить адрес"), ToolbarIcon(26),
                         &TfFormClientEdit::aDelAddrExecute);
    aNewContract = AddAction("aNewContract", QStringLiteral("Новое соглашение"), ImageListIcon(GridImages().Icons16, 6),
                             &TfFormClientEdit::aNewContractExecute);
    aDelContract = AddAction("aDelContract", QStringLiteral("Удалить соглашение"), ToolbarIcon(26),
                             &TfFormClientEdit::aDelContractExecute);
    aAddCatalogVariant = AddAction("aAddCatalogVariant", QStringLiteral("Новый вариант каталога"),
                                   ImageListIcon(GridImages().Icons16, 6),
                                   &TfFormClientEdit::aAddCatalogVariantExecute);
    aEditCatalogVariant = AddAction("aEditCatalogVariant", QStringLiteral("Изменить вариант каталога"),
                                    ImageListIcon(GridImages().Icons16, 4),
                                    &TfFormClientEdit::aEditCatalogVariantExecute);
    aSendMessage = AddAction("aSendMessage", QStringLiteral("Отправить сообщение"), ToolbarIcon(21),
                             &TfFormClientEdit::aSendMessageExecute);
    aWorkplaceAdd = AddAction("aWorkplaceAdd", QStringLiteral("Новое рабочее место"),
                              ImageListIcon(GridImages().Icons16, 6), &TfFormClientEdit::aWorkplaceAddExecute);
    aWorkplaceDelete = AddAction("aWorkplaceDelete", QStringLiteral("Удалить рабочее место"), ToolbarIcon(26),
                                 &TfFormClientEdit::aWorkplaceDeleteExecute);
    aWorkplaceBlock = AddAction("aWorkplaceBlock", QStringLiteral("Заблокировать"), QIcon(),
                                &TfFormClientEdit::aWorkplaceBlockExecute);
    aWorkplaceUnblock = AddAction("aWorkplaceUnblock", QStringLiteral("Разблокировать"), QIcon(),
                                  &TfFormClientEdit::aWorkplaceUnblockExecute);
    aWorkplaceUpdate = AddAction("aWorkplaceUpdate", QStringLiteral("Обновить данные на сервере"), ToolbarIcon(22),
                                 &TfFormClientEdit::aWorkplaceUpdateExecute);
    aWorkplaceChangePass = AddAction("aWorkplaceChangePass", QStringLiteral("Изменить пароль"), QIcon(),
                                     &TfFormClientEdit::aWorkplaceChangePassExecute);

    // Top panel: name, number, toolbar.
    auto* top = new QWidget(PCONTAINER);
    top->setObjectName(QStringLiteral("PANEL_TOP"));
    auto* topGrid = new QGridLayout(top);
    topGrid->setContentsMargins(6, 6, 6, 2);
    topGrid->addWidget(new QLabel(QStringLiteral("Наименование:"), top), 0, 0);
    // The name and the code are kept out of m_textEdits. Loading, length limits, the read-only
    // state and merge marks therefore each name these two controls explicitly, and a change to the
    // shared text-field code does not reach them.
    EditName = new TEditButtonEx(top);
    EditName->setObjectName(QStringLiteral("EditName"));
    EditName->SetButtonWidth(0);
    EditName->SetCaption(ClientTextCaption(ctName));
    topGrid->addWidget(EditName, 0, 1);
    topGrid->addWidget(new QLabel(QStringLiteral("Код:"), top), 0, 2);
    EditNumber = new TEditButtonEx(top);
    EditNumber->setObjectName(QStringLiteral("EditNumber"));
    // The code cannot be typed into the field. It changes through EditNumberButtonClick, which
    // looks for another holder of the code and for an existing archive before the record gets it.
    EditNumber->SetDirectInput(false);
    EditNumber->SetCaption(ClientTextCaption(ctClientNumber));
    EditNumber->setFixedWidth(160);
    EditNumber->OnButtonClick = [this](QObject*) { EditNumberButtonClick(); };
    topGrid->addWidget(EditNumber, 0, 3);
    topGrid->setColumnStretch(1, 1);
    top->setFixedHeight(34);
    AlignChild(top, TAlign::alTop);
    m_shownBar = new TShownRecordBar(PCONTAINER);
    TOOLBARPANEL = AddToolbarPanel("TOOLBARPANEL", TAlign::alBottom, {4, 2, 4, 4});
    // The title follows the name even while the card is being filled, so it is right from the
    // first load. Copying the name into the record waits for ControlsReady(), otherwise loading
    // would count as an edit.
    connect(EditName->Edit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        setWindowTitle(kTitle + QStringLiteral(" - ") + text);
        if (ControlsReady())
            m_client->SetName(text);
    });

    Pages = new TTabbedPanel(PCONTAINER);
    Pages->setObjectName(QStringLiteral("PagesPanel"));
    AlignChild(Pages, TAlign::alClient, {4, 0, 4, 0});
    auto page = [this](const char* name) {
        auto* w = new QWidget(Pages);
        w->setObjectName(QLatin1String(name));
        return w;
    };
    QWidget* mainPage = page("PANEL_MAIN");
    auto* detailsScroll = new QScrollArea(Pages);
    detailsScroll->setObjectName(QStringLiteral("PANEL_DETAILS"));
    // Lets the details page take the scroll area's width, so its editors stretch with the window
    // and scroll bars appear when the page no longer fits.
    detailsScroll->setWidgetResizable(true);
    detailsScroll->setFrameShape(QFrame::NoFrame);
    auto* detailsPage = new QWidget(detailsScroll);
    detailsScroll->setWidget(detailsPage);
    QWidget* pricePage = page("PANEL_PRICE");
    QWidget* descriptionPage = page("PANEL_DESCRIPTION");
    AddPage(Pages, QStringLiteral("Основные"), mainPage);
    AddPage(Pages, QStringLiteral("Реквизиты"), detailsScroll);
    AddPage(Pages, QStringLiteral("Цены и скидки"), pricePage);
    AddPage(Pages, QStringLiteral("Описание и файлы"), descriptionPage);
    BuildMainPage(mainPage);
    BuildDetailsPage(detailsPage);
    BuildPricePage(pricePage);
    BuildDescriptionPage(descriptionPage);
    Pages->SetActivePage(0);
    // Comes after the page builders, since it also limits the account email and phone fields that
    // BuildWorkPlacePage creates.
    LimitTextFields();

    DockInTab(PCONTAINER);
}

// The price-policy window was given a bare pointer to m_client. Members are destroyed after the
// destructor's body, so deleting that window here still happens while the record is alive.
TfFormClientEdit::~TfFormClientEdit()
{
    // The price-policy window works on this window's record: it goes first.
    if (m_pricing && m_pricing->ChildDoc())
        delete m_pricing->ChildDoc();
}

TfFormClientPricing* TfFormClientEdit::PricingWindow() const
{
    return m_pricing;
}

// Finds an editor by its component name, for example "EditInn". The answer is null for an unknown
// name, and also for "EditName" and "EditNumber", which are not in m_textEdits.
QLineEdit* TfFormClientEdit::TextEdit(const QString& name) const
{
    TEditButtonEx* field = m_textEdits.value(name);
    return field ? field->Edit() : nullptr;
}

// Creates a text editor bound to one text of the record: the field number yields the caption, the
// column that limits the length and the target of the change handler. The name has to be unique on
// the card, because a second insert under the same key would replace the first in m_textEdits and
// cut that editor off from loading.
TEditButtonEx* TfFormClientEdit::AddTextEdit(QWidget* parent, const char* name, int field)
{
    auto* edit = new TEditButtonEx(parent);
    edit->setObjectName(QLatin1String(name));
    edit->SetButtonWidth(0);
    edit->SetCaption(ClientTextCaption(TClientText(field)));
    LimitToColumns(Connection(), QStringLiteral("TADM_CLIENTS"), {{edit, ClientTextColumn(TClientText(field))}});
    m_textEdits.insert(QLatin1String(name), edit);
    // QLineEdit emits textChanged for text set by code as well as for typing. The ControlsReady()
    // test keeps loading and merging from being written back as the user's change.
    connect(edit->Edit(), &QLineEdit::textChanged, this, [this, field](const QString& text) {
        if (ControlsReady())
            m_client->SetText(TClientText(field), text);
    });
    return edit;
}

// The code and the two account fields refuse direct input, yet their limits matter: the input
// dialogs that change them take their maximum length from MaxLength() of these controls.
void TfFormClientEdit::LimitTextFields()
{
    LimitToColumns(Connection(), QStringLiteral("TADM_CLIENTS"),
                   {{EditName, ClientTextColumn(ctName)}, {EditNumber, ClientTextColumn(ctClientNumber)}});
    LimitToColumns(Connection(), QStringLiteral("TADM_WORKPLACE"),
                   {{EditAccountEmail, "FEMAIL"}, {EditAccountPhone, "FPHONE"}});
}

// Lays out the status row, the fields of kMainFields and the subscription box, then leaves
// PCLIENTFIELDS empty below them for the extra fields. It also measures m_labelColumn, which
// AddExtraFieldEditor uses later, so this page must be built before any extra editor.
void TfFormClientEdit::BuildMainPage(QWidget* page)
{
    auto* caption = MakeCaption(page, QStringLiteral("Контактные данные"));
    AlignChild(caption, TAlign::alTop, {6, 6, 6, 0});
    auto* fields = new QWidget(page);
    auto* grid = new QGridLayout(fields);
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setVerticalSpacing(3);
    grid->addWidget(new QLabel(QStringLiteral("Статус:"), fields), 0, 0);
    EditSTATUS = new TEditButtonPickList(fields);
    EditSTATUS->setObjectName(QStringLiteral("EditSTATUS"));
    EditSTATUS->SetDirectInput(false);
    grid->addWidget(EditSTATUS, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Вид:"), fields), 0, 2);
    EditORGSTATE = new TEditButtonPickList(fields);
    EditORGSTATE->setObjectName(QStringLiteral("EditORGSTATE"));
    EditORGSTATE->SetDirectInput(false);
    grid->addWidget(EditORGSTATE, 0, 3);
    // Row 0 is taken by status and kind. The ten fields of kMainFields fill rows 1 to 10, and the
    // subscription box gets row 11.
    int row = 1;
    for (const TextField& f : kMainFields) {
        grid->addWidget(new QLabel(QString::fromUtf8(f.caption), fields), row, 0);
        grid->addWidget(AddTextEdit(fields, f.name, f.field), row, 1, 1, 3);
        ++row;
    }
    EditSUBSCRIBE = new QCheckBox(QStringLiteral("Подписка"), fields);
    EditSUBSCRIBE->setObjectName(QStringLiteral("EditSUBSCRIBE"));
    grid->addWidget(EditSUBSCRIBE, row, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    // Finds the widest label of column 0. The box row has nothing in that column, hence the test
    // for an item and a widget. A horizontal spacing below zero counts as 0, so a widest label of
    // 110 with a spacing of 6 gives a label column of 116.
    int labels = 0;
    for (int r = 0; r < grid->rowCount(); ++r)
        if (QLayoutItem* item = grid->itemAtPosition(r, 0); item && item->widget())
            labels = std::max(labels, item->widget()->sizeHint().width());
    m_labelColumn = labels + std::max(grid->horizontalSpacing(), 0);
    // Holds the block at its natural height, so the extra-field panel aligned to the top follows
    // directly under it.
    fields->setFixedHeight(fields->sizeHint().height());
    AlignChild(fields, TAlign::alTop);
    PCLIENTFIELDS = new TKvFlowPanel(page);
    PCLIENTFIELDS->setObjectName(QStringLiteral("PCLIENTFIELDS"));
    AlignChild(PCLIENTFIELDS, TAlign::alTop, {6, 4, 6, 0});

    connect(EditSUBSCRIBE, &QCheckBox::toggled, this, [this](bool on) {
        if (ControlsReady())
            m_client->SetSubscribe(on ? 1 : 0);
    });
    // The list is read when it is first asked for and then kept. A status added to the table later
    // does not appear in a card whose list is already filled.
    EditSTATUS->OnCreatePickListData = [this](QObject*, TPickList& list, bool&) {
        if (list.Count() == 0)
            FillFromQuery(Connection(), list, QStringLiteral("select FID, FNAME from TADM_CLIENTS_STATE  order by FID"));
    };
    EditSTATUS->OnSelectItem = [this](QObject*) {
        if (ControlsReady())
            m_client->SetStatus(IntOrZero(EditSTATUS->ItemValue()));
    };
    // The stored codes run 0, 2, 1 in the order shown. The kind must therefore be read from
    // ItemValue() and not from the position in the list.
    EditORGSTATE->OnCreatePickListData = [](QObject*, TPickList& list, bool&) {
        if (list.Count() > 0)
            return;
        list.AddItem(QStringLiteral("Юр"), QStringLiteral("0"), QStringLiteral("Юридическое лицо"));
        list.AddItem(QStringLiteral("ИП"), QStringLiteral("2"), QStringLiteral("Индивидуальный предприниматель"));
        list.AddItem(QStringLiteral("Физ"), QStringLiteral("1"), QStringLiteral("Физическое лицо"));
    };
    EditORGSTATE->OnSelectItem = [this](QObject*) {
        if (ControlsReady())
            m_client->SetOrgState(IntOrZero(EditORGSTATE->ItemValue()));
    };
}

// The helper "line" gives one editor the full width, and "pair" puts a person and a post side by
// side; both advance the row counter. Each name and field used here must also stand in kDetails,
// because ShowClientFields and MergedFieldWidget find these editors through that table.
void TfFormClientEdit::BuildDetailsPage(QWidget* page)
{
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setVerticalSpacing(3);
    int row = 0;
    auto line = [&](const char* caption, const char* name, TClientText field) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption), page), row, 0);
        grid->addWidget(AddTextEdit(page, name, field), row, 1, 1, 3);
        ++row;
    };
    auto pair = [&](const char* caption, const char* name, TClientText field, const char* name2,
                    TClientText field2) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption), page), row, 0);
        grid->addWidget(AddTextEdit(page, name, field), row, 1);
        grid->addWidget(new QLabel(QStringLiteral("Должность:"), page), row, 2);
        grid->addWidget(AddTextEdit(page, name2, field2), row, 3);
        ++row;
    };
    auto caption = [&](const QString& title) {
        grid->addWidget(MakeCaption(page, title), row, 0, 1, 4);
        ++row;
    };
    line("ИНН:", "EditInn", ctInn);
    line("КПП:", "EditKPP", ctKpp);
    line("ОГРН:", "EditOGRN", ctOgrn);
    grid->addWidget(new QLabel(QStringLiteral("Дата регистрации:"), page), row, 0);
    EditOGRN_DATE = new TEditButtonDate(page);
    EditOGRN_DATE->setObjectName(QStringLiteral("EditOGRN_DATE"));
    EditOGRN_DATE->setFixedWidth(120);
    grid->addWidget(EditOGRN_DATE, row++, 1, Qt::AlignLeft);
    // The registration date is a number in the record, not one of its texts. It therefore has its
    // own handler here and its own line in ShowClientFields and MergedFieldWidget.
    EditOGRN_DATE->OnChange = [this](QObject*) {
        if (ControlsReady())
            m_client->SetOgrnDate(EditOGRN_DATE->GetDate());
    };
    line("Юр. адрес:", "EditADDR_YUR", ctAddrYur);
    caption(QStringLiteral("Банк"));
    line("Банк:", "EditBANK_NAME", ctBankName);
    line("БИК:", "EditBANK_BIK", ctBankBik);
    line("К/с:", "EditBANK_KS", ctBankKs);
    line("Р/с:", "EditBANK_RS", ctBankRs);
    caption(QStringLiteral("Руководитель и бухгалтер"));
    pair("Руководитель:", "EditORGBOS", ctOrgBos, "EditORGBOS_POST", ctOrgBosPost);
    pair("Бухгалтер:", "EditORGBUH", ctOrgBuh, "EditORGBUH_POST", ctOrgBuhPost);
    caption(QStringLiteral("Для договора"));
    pair("Руководитель:", "EditORGBOSR", ctOrgBosR, "EditORGBOSR_POST", ctOrgBosRPost);
    line("Действует на основании:", "EditBASIS_ACT", ctBasisAct);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    // The row after the last one takes the spare height, so the fields stay packed at the top of a
    // tall window.
    grid->setRowStretch(row, 1);
}

// Builds the price fields and the inner tabs. The address, agreement, group and account pages get
// no grid here: InitCard finds them by their object names and adds the grids, so a name changed
// here has to change there too.
void TfFormClientEdit::BuildPricePage(QWidget* page)
{
    PANEL_PRICE_TOP = new QWidget(page);
    PANEL_PRICE_TOP->setObjectName(QStringLiteral("PANEL_PRICE_TOP"));
    auto* grid = new QGridLayout(PANEL_PRICE_TOP);
    grid->setContentsMargins(6, 6, 6, 2);
    grid->setVerticalSpacing(3);
    grid->addWidget(new QLabel(QStringLiteral("Вариант каталога товаров:"), PANEL_PRICE_TOP), 0, 0);
    EditCatalogVariant = new TEditButtonPickList(PANEL_PRICE_TOP);
    EditCatalogVariant->setObjectName(QStringLiteral("EditCatalogVariant"));
    EditCatalogVariant->SetDirectInput(false);
    grid->addWidget(EditCatalogVariant, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Тип цены:"), PANEL_PRICE_TOP), 1, 0);
    EditPRICEATTR = new TEditButtonPickList(PANEL_PRICE_TOP);
    EditPRICEATTR->setObjectName(QStringLiteral("EditPRICEATTR"));
    EditPRICEATTR->SetDirectInput(false);
    grid->addWidget(EditPRICEATTR, 1, 1);
    KVBorderPanel1 = new TKVBorderPanel(PANEL_PRICE_TOP);
    KVBorderPanel1->setObjectName(QStringLiteral("KVBorderPanel1"));
    auto* discountLabel = new QLabel(QStringLiteral("Скидка/наценка"), KVBorderPanel1);
    discountLabel->setFixedWidth(discountLabel->sizeHint().width());
    KVBorderPanel1->Layout()->AddWidget(discountLabel, TAlign::alLeft, {8, 0, 6, 0});
    EditDiscountValue = new TKVFloatSpinEdit(KVBorderPanel1);
    EditDiscountValue->setObjectName(QStringLiteral("EditDiscountValue"));
    // One signed figure covers both discount and markup. EditDiscountValueChange splits it into
    // the amount and the type that the record keeps.
    EditDiscountValue->setRange(-100, 100);
    EditDiscountValue->setFixedWidth(90);
    KVBorderPanel1->Layout()->AddWidget(EditDiscountValue, TAlign::alLeft, {0, 8, 8, 8});
    KVBorderPanel1->setFixedWidth(discountLabel->width() + 120);
    grid->addWidget(KVBorderPanel1, 0, 2, 2, 1);
    CustomerPricingState = new TsHtmlLabel(PANEL_PRICE_TOP);
    CustomerPricingState->setObjectName(QStringLiteral("CustomerPricingState"));
    CustomerPricingState->SetImages(GridImages().Icons16);
    CustomerPricingState->setCursor(Qt::PointingHandCursor);
    // The label has no click handler of its own here, so eventFilter turns a mouse release on it
    // into the aEditPricing action.
    CustomerPricingState->installEventFilter(this);
    grid->addWidget(CustomerPricingState, 2, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    // A starting height; InitCard sets 96 instead when AppConst().PricingMode is on.
    PANEL_PRICE_TOP->setFixedHeight(60);
    AlignChild(PANEL_PRICE_TOP, TAlign::alTop);
    connect(EditDiscountValue, &QDoubleSpinBox::valueChanged, this, [this] { EditDiscountValueChange(); });

    EditCatalogVariant->OnCreatePickListData = [this](QObject*, TPickList& list, bool&) {
        if (list.Count() == 0)
            FillFromQuery(Connection(), list, QStringLiteral("SELECT FID,FNAME FROM TCATALOGVARIANT"));
    };
    // The record is written under the ControlsReady() test, but the actions are refreshed in
    // either case: aEditCatalogVariant depends on whether the list has a selected item, which
    // loading changes too.
    EditCatalogVariant->OnSelectItem = [this](QObject*) {
        if (ControlsReady())
            m_client->SetCatalogVariantId(IntOrZero(EditCatalogVariant->ItemValue()));
        UpdateActions();
    };
    EditPRICEATTR->OnCreatePickListData = [this](QObject*, TPickList& list, bool&) {
        if (list.Count() == 0)
            FillFromQuery(Connection(), list,
                          QStringLiteral("select fid, fname, ffieldname from TATTRSETUP where fdatatype=%1 order by "
                                         "fpartorder")
                              .arg(StoredAttrDataType(adtPrice)));
    };
    // The price attribute is a text in the record, so the chosen FID is stored as it stands and is
    // not converted to a number as the catalogue variant is.
    EditPRICEATTR->OnSelectItem = [this](QObject*) {
        if (ControlsReady())
            m_client->SetPriceAttr(EditPRICEATTR->ItemValue());
    };

    auto* tabsHost = new QWidget(page);
    tabsHost->setObjectName(QStringLiteral("PANEL_PRICE_TABS"));
    AlignChild(tabsHost, TAlign::alClient, {4, 2, 4, 4});
    PriceTabs = new TTabbedPanel(tabsHost);
    AlignChild(PriceTabs, TAlign::alClient);
    auto* workPage = new QWidget(PriceTabs);
    workPage->setObjectName(QStringLiteral("PANEL_PRICE_TABS_WORKPLACE"));
    BuildWorkPlacePage(workPage);
    EditStateList = new QListWidget(PriceTabs);
    EditStateList->setObjectName(QStringLiteral("EditStateList"));
    // This signal also comes when code changes an item, not just on a click. FillStockList
    // therefore drops ControlsReady() while it fills the list.
    connect(EditStateList, &QListWidget::itemChanged, this, [this] { EditStateListClickCheck(); });
    auto* addrPage = new QWidget(PriceTabs);
    addrPage->setObjectName(QStringLiteral("PANEL_PRICE_TABS_ADDR"));
    AlignChild(MakeToolbar(addrPage, QStringLiteral("ADDRTOOLBAR"), {aNewAdd, aDelAddr}), TAlign::alTop, {2, 2, 2, 2});
    auto* contractPage = new QWidget(PriceTabs);
    contractPage->setObjectName(QStringLiteral("PANEL_PRICE_TABS_CONTRACT"));
    AlignChild(MakeToolbar(contractPage, QStringLiteral("CONTRACTTOOLBAR"), {aNewContract, aDelContract}),
               TAlign::alTop, {2, 2, 2, 2});
    auto* groupPage = new QWidget(PriceTabs);
    groupPage->setObjectName(QStringLiteral("PANEL_PRICE_TABS_GROUPS"));
    AddPage(PriceTabs, QStringLiteral("Рабочие места"), workPage);
    AddPage(PriceTabs, QStringLiteral("Склады"), EditStateList);
    AddPage(PriceTabs, QStringLiteral("Адреса доставки "), addrPage);
    AddPage(PriceTabs, QStringLiteral("Соглашения"), contractPage);
    AddPage(PriceTabs, QStringLiteral("Группы"), groupPage);
}

// Builds the panel under the account grid that shows the focused account. Its three fields are
// views of the grid row: changes go into the row first and from there to the table through
// WriteWorkPlaceRow.
void TfFormClientEdit::BuildWorkPlacePage(QWidget* page)
{
    AlignChild(MakeToolbar(page, QStringLiteral("WORKPLACETOOLBAR"), {aWorkplaceAdd, aWorkplaceDelete}), TAlign::alTop,
               {2, 2, 2, 2});
    PANEL_PRICE_TABS_WORKPLACE_ITEM = new QWidget(page);
    PANEL_PRICE_TABS_WORKPLACE_ITEM->setObjectName(QStringLiteral("PANEL_PRICE_TABS_WORKPLACE_ITEM"));
    auto* grid = new QGridLayout(PANEL_PRICE_TABS_WORKPLACE_ITEM);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setVerticalSpacing(3);
    QWidget* item = PANEL_PRICE_TABS_WORKPLACE_ITEM;
    grid->addWidget(new QLabel(QStringLiteral("Сервер обновления:"), item), 0, 0);
    EditUpdateServer = new TEditButtonPickList(item);
    EditUpdateServer->setObjectName(QStringLiteral("EditUpdateServer"));
    EditUpdateServer->SetDirectInput(false);
    grid->addWidget(EditUpdateServer, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Email:"), item), 1, 0);
    EditAccountEmail = new TEditButtonEx(item);
    EditAccountEmail->setObjectName(QStringLiteral("EditAccountEmail"));
    EditAccountEmail->SetDirectInput(false);
    EditAccountEmail->SetCaption(QStringLiteral("Email"));
    grid->addWidget(EditAccountEmail, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Телефон:"), item), 2, 0);
    EditAccountPhone = new TEditButtonEx(item);
    EditAccountPhone->setObjectName(QStringLiteral("EditAccountPhone"));
    EditAccountPhone->SetDirectInput(false);
    EditAccountPhone->SetCaption(QStringLiteral("Телефон"));
    grid->addWidget(EditAccountPhone, 2, 1);
    auto* buttons = new QWidget(item);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    auto button = [&](const char* name, QAction* a) {
        auto* b = new TSpeedButtonEx(buttons);
        b->setObjectName(QLatin1String(name));
        b->SetAutoSize(true);
        b->SetAction(a);
        b->SetShowCaption(true);
        row->addWidget(b);
        return b;
    };
    button("Button1", aWorkplaceUpdate);
    auto* blockButton = button("ButtonWorkplacrBlockUnblock", aWorkplaceBlock);
    button("ButtonWorkplaceChangePass", aWorkplaceChangePass);
    row->addStretch(1);
    grid->addWidget(buttons, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    item->setFixedHeight(item->sizeHint().height());
    // There is no account to show yet. ShowWorkPlaceItem enables the panel once the grid has rows.
    item->setEnabled(false);
    AlignChild(item, TAlign::alBottom);

    // The block button shows the action the focused account allows. The card is the context:
    // the button's own ties to the action it shows are cut whenever it takes another one.
    connect(aWorkplaceBlock, &QAction::changed, this, [this, button = QPointer<TSpeedButtonEx>(blockButton)] {
        // WorkPlaceLocked() answers -1 when no account is focused, which shows the block action
        // just as 0 does. Comparing with the button's present action avoids tying it anew on each
        // signal.
        QAction* wanted = WorkPlaceLocked() == 1 ? aWorkplaceUnblock : aWorkplaceBlock;
        if (button && button->Action() != wanted)
            button->SetAction(wanted);
    });
    EditUpdateServer->OnCreatePickListData = [this](QObject*, TPickList& list, bool&) {
        if (list.Count() > 0)
            return;
        // The entry with the empty value has to stay first: aWorkplaceAddExecute takes the entry
        // at index 1 as the first real site for a new account.
        list.AddItem(QStringLiteral("--- не задано ---"), QString());
        // Several profiles may hold the same address; the test on the stored value lets each
        // address in once.
        for (const QString& addr : SiteProfileAddresses(Connection()))
            if (list.IndexOfStoreValue(addr, 0) < 0)
                list.AddItem(addr, addr);
    };
    EditUpdateServer->OnSelectItem = [this](QObject*) { EditUpdateServerSelectItem(); };
    EditAccountEmail->OnButtonClick = [this](QObject*) { EditAccountEmailButtonClick(); };
    EditAccountPhone->OnButtonClick = [this](QObject*) { EditAccountPhoneButtonClick(); };
}

// PANEl_FILELINK stays an empty frame until InitCard opens the client's file storage in it,
// because the storage is chosen by the client's code and that is not known yet.
void TfFormClientEdit::BuildDescriptionPage(QWidget* page)
{
    AlignChild(MakeCaption(page, QStringLiteral("Вложенные файлы")), TAlign::alTop, {6, 6, 6, 0});
    PANEl_FILELINK = new QWidget(page);
    PANEl_FILELINK->setObjectName(QStringLiteral("PANEl_FILELINK"));
    PANEl_FILELINK->setFixedHeight(170);
    AlignChild(PANEl_FILELINK, TAlign::alTop, {6, 2, 6, 0});
    AlignChild(MakeCaption(page, QStringLiteral("Примечание")), TAlign::alTop, {6, 6, 6, 0});
    EditDescription = new QPlainTextEdit(page);
    EditDescription->setObjectName(QStringLiteral("EditDescription"));
    AlignChild(EditDescription, TAlign::alClient, {6, 2, 6, 6});
    // QPlainTextEdit reports a change without the text, so the whole note is read back each time.
    connect(EditDescription, &QPlainTextEdit::textChanged, this, [this] {
        if (ControlsReady())
            m_client->SetComments(EditDescription->toPlainText());
    });
}

// Makes one of the card's four lists. The SQL comes from a function called when the grid asks for
// its text. With a table name given, a changed row is written to that table at once, independently
// of the card's save; an empty name, as for the groups, leaves the writing to the card.
TVTGrid* TfFormClientEdit::MakeListGrid(const QString& name, QWidget* parent, std::function<QString()> sql,
                                        bool checks, bool inlineEdit, const QString& table)
{
    TVTGrid* grid = CreateVTGrid(
        name, parent,
        OwnAttachmentQueries(Connection()),
        [sql](TVTGrid*, QString& text) { text = sql(); },
        [this](TVTGrid* sender, TVTGridDataClass* row, int) {
            // The four grids share these handlers, and the sender tells them apart. Moving through
            // the accounts refreshes the panel below that grid, while the other lists refresh the
            // actions alone.
            if (sender == m_workGrid)
                ShowWorkPlaceItem(row);
            UpdateActions();
        },
        nullptr, nullptr, nullptr, nullptr,
        table.isEmpty() ? TVTGridAfterModify()
                        : TVTGridAfterModify([this, table](TVTGrid* sender, TVTGridDataClass*, int) {
                              UpdateFocusedRowInTable(Connection(), sender, table, QStringLiteral("FID"));
                          }),
        inlineEdit, false);
    grid->SetCheckSupport(checks);
    grid->OnAfterDataLoad.Connect(this, [this](TVTGrid* sender) {
        if (sender == m_workGrid)
            ShowWorkPlaceItem(sender->FocusedRow());
        // The ticks as loaded become the base that later ticks are compared with, both by the save
        // and by RereadGroups.
        if (sender == m_groupGrid)
            m_groupsRead = TickedGroups();
        UpdateActions();
    });
    AlignChild(grid, TAlign::alClient, {2, 0, 2, 2});
    return grid;
}

// Fills the empty card and makes it live; ShowClientEdit calls it once, right after construction.
// The order matters: the record comes before the editors made from its fields, the grids before
// their loading, and SetControlsReady(true) after everything is filled. A second call would add
// the extra editors and the grids again.
void TfFormClientEdit::InitCard(int clientId, TVTGrid* openerGrid)
{
    m_openerGrid = openerGrid;
    m_editable = AppUser().HasRight(kRightClients, rmModify, false);
    // 1. The record and the toolbar.
    m_loaded = LoadClient(clientId);
    // The window still opens when the client has no row, but as a read-only card, so IsModified()
    // stays false and nothing can be saved.
    if (!m_loaded)
        m_editable = false;
    // Its row, its extra fields and its group links, written or refused anywhere in the program.
    TShownRecords* shown = ListenAsCard(this, QStringLiteral("TADM_CLIENTS"), clientId,
                                        [this](const std::vector<TRecordNews>& news) { RereadStored(news); });
    shown->Show(QStringLiteral("TCLIENT_TO_GROUP"), clientId);
    shown->Show(DocValueTable(kClientDocType), clientId);
    SetToolbar(TOOLBARPANEL);
    // 2. Stock list and extra fields.
    FillStockList();
    // The editors are made in the order of the fields, so editor i belongs to field i.
    // RereadStored relies on that match when it refreshes and marks them.
    for (int i = 0; i < m_client->Fields().Count(); ++i)
        AddExtraFieldEditor(i);
    // 3. The four lists.
    const QString id = QString::number(clientId);
    QWidget* addrPage = PriceTabs->findChild<QWidget*>(QStringLiteral("PANEL_PRICE_TABS_ADDR"));
    // The query function holds its own copy of the id text, because the grid may ask for the SQL
    // again long after InitCard has returned.
    m_addrGrid = MakeListGrid(
        QStringLiteral("clientattrlist"), addrPage,
        [id] {
            return QStringLiteral("select fid,fidadm_clients,faddr,fcomments from tadm_clients_addr WHERE "
                                  "FIDADM_CLIENTS=")
                   + id + QStringLiteral(" and fid<>0 order by faddr");
        },
        false, m_editable, QStringLiteral("tadm_clients_addr"));
    AddGridTitleColumn(m_addrGrid, QStringLiteral("Адрес"), QStringLiteral("faddr"), Qt::AlignLeft, 200);
    QWidget* contractPage = PriceTabs->findChild<QWidget*>(QStringLiteral("PANEL_PRICE_TABS_CONTRACT"));
    m_contractGrid = MakeListGrid(
        QStringLiteral("clientcontractlist"), contractPage,
        [id] {
            return QStringLiteral("select fid,fidadm_clients,fnumber,fdate,fdiscoint_value,fidcatalogvariant,"
                                  "fprice_type,fstate_type,fpricing from tadm_clients_contract WHERE fidadm_clients=")
                   + id + QStringLiteral(" and fid<>0");
        },
        false, m_editable, QStringLiteral("tadm_clients_contract"));
    AddGridTitleColumn(m_contractGrid, QStringLiteral("Соглашение"), QStringLiteral("fnumber"), Qt::AlignLeft, 200);
    AddGridTitleColumn(m_contractGrid, QStringLiteral("Дата соглашения"), QStringLiteral("fdate"), Qt::AlignLeft, 100)
        ->SetDateText(true); // sent to the shop site as a date
    QWidget* groupPage = PriceTabs->findChild<QWidget*>(QStringLiteral("PANEL_PRICE_TABS_GROUPS"));
    // The outer join keeps each group and ticks those with a link row: for groups 3, 5 and 8 and a
    // client linked to 5 alone, check_state is 0, 1, 0. No table name is passed, so a tick stays
    // in the window until SaveClient writes it.
    m_groupGrid = MakeListGrid(
        QStringLiteral("clientgroupslist"), groupPage,
        [id] {
            return QStringLiteral("SELECT acg.FID, acg.FNAME, iif( ctg.fidclient_group is null, 0, 1 ) as "
                                  "check_state FROM TADM_CLIENTS_GROUP acg  left outer join tclient_to_group ctg on "
                                  "((ctg.fidclient_group = acg.fid) and (ctg.FIDCLIENT=")
                   + id + QStringLiteral(")) order by acg.FNAME");
        },
        true, false, QString());
    AddGridTitleColumn(m_groupGrid, QStringLiteral("Принадлежность к группам"), QStringLiteral("fname"), Qt::AlignLeft,
                       200);
    // The check boxes remain visible on a read-only card; this veto is what keeps the user from
    // changing them.
    m_groupGrid->OnChecking.Connect(this, [this](TVTGrid*, TVTGridDataClass*, Qt::CheckState&, bool& allowed) {
        allowed = m_editable;
    });
    // Ticks that RereadGroups sets from the stored links arrive while ControlsReady() is false, so
    // they do not count as the user's change.
    m_groupGrid->OnChecked.Connect(this, [this](TVTGrid*, TVTGridDataClass*) {
        if (ControlsReady()) {
            m_groupsChanged = true;
            UpdateActions();
        }
    });
    QWidget* workPage = PriceTabs->findChild<QWidget*>(QStringLiteral("PANEL_PRICE_TABS_WORKPLACE"));
    m_workGrid = MakeListGrid(
        QStringLiteral("clientworkplacelist"), workPage,
        [id] {
            return QStringLiteral("select fid, fidadm_clients, ftype, forgname, fcontactfio, faddr, fphone, femail, "
                                  "fserver_name, flocked, fcomments from tadm_workplace where fidadm_clients=")
                   + id + QStringLiteral(" and fid<>0");
        },
        false, m_editable, QStringLiteral("tadm_workplace"));
    struct Column {
        const char* caption;
        const char* field;
        int width;
        // Server, email and phone are shown in the grid but edited in the panel below it, where
        // the server comes from a list of profile addresses and the other two pass through a
        // length-limited dialog.
        bool readOnly;
    };
    for (const Column& c : {Column{"Рабочее место", "FORGNAME", 150, false},
                            Column{"Контактное лицо", "FCONTACTFIO", 150, false}, Column{"Адрес", "FADDR", 150, false},
                            Column{"Сервер обмена", "fserver_name", 200, true}, Column{"Email", "FEMAIL", 120, true},
                            Column{"Телефон", "FPHONE", 120, true}}) {
        TVTGridColumn* column =
            AddGridTitleColumn(m_workGrid, QString::fromUtf8(c.caption), QLatin1String(c.field), Qt::AlignLeft, c.width);
        if (c.readOnly && column)
            column->SetReadOnly(true);
    }
    // 4. Attached files.
    TfFrameFilesLink::OpenStorage(m_files, PANEl_FILELINK, ClientAttachFolder(), m_client->ClientNumber(),
                                  m_editable);
    AlignChild(m_files, TAlign::alClient); // the list fills its panel
    // 5. Lists, catalog-variant buttons, server list, panel height, position.
    PriceTabs->SetActivePage(0);
    EditCatalogVariant->SetImages(GridImages().Icons16);
    AddActionButton(EditCatalogVariant, 4, aEditCatalogVariant);
    AddActionButton(EditCatalogVariant, 6, aAddCatalogVariant);
    // Loading starts after all four members are assigned. The shared handlers compare the sender
    // with m_workGrid and m_groupGrid, and a load that finished earlier would match neither.
    for (TVTGrid* grid : {m_addrGrid.data(), m_contractGrid.data(), m_groupGrid.data(), m_workGrid.data()})
        grid->LoadData(-1);
    EditUpdateServer->SetItemValue(QString());
    m_groupsChanged = false;
    // The price panel is taller when price policies are in use.
    PANEL_PRICE_TOP->setFixedHeight(AppConst().PricingMode ? 96 : 60);
    ApplyEditable();
    if (ChildDoc())
        ChildDoc()->show();
    // From here on, a change in a control counts as the user's edit and goes into the record.
    // Anything that fills controls later has to switch the flag off first, as RereadStored does.
    SetControlsReady(true);
    UpdateActions();
    // Codes shared before codes were kept unique stay as they are; the card says so once it
    // shows.
    const QStringList sharing = m_loaded ? ClientsWithNumber(Connection(), m_client->ClientNumber(), clientId)
                                         : QStringList();
    if (!sharing.isEmpty()) {
        const QString text = QString::fromUtf16(sClientNumberShared)
                                 .arg(m_client->ClientNumber().toHtmlEscaped(),
                                      sharing.join(QStringLiteral(", ")).toHtmlEscaped());
        // A zero timer shows the message once control is back in the event loop, when the opening
        // is over. The text is captured by value, and with the card as context the call is dropped
        // if the card has been destroyed by then.
        QTimer::singleShot(0, this, [text] { HtmlMsgInformation(text); });
    }
}

// Reads the client and fills the controls; the answer says whether the row was there. When it was
// not, the controls are still filled from the record as it stands, and InitCard makes the card
// read-only.
bool TfFormClientEdit::LoadClient(int clientId)
{
    m_clientId = clientId;
    const bool found = m_client->Load(Connection(), clientId);
    QString docName, listName;
    GetDocTypeInfo(Connection(), kClientDocType, docName, listName, m_reportTypesList, m_reportTypesDoc);
    ShowClientFields();
    // Set after the controls are filled, so the first load does not run it. It also catches
    // changes made to the record by something other than this card's controls, such as the price
    // policy, and keeps the policy caption in step.
    m_client->SetOnChange([this](TClientDataClass* sender) {
        ShowPricingState(!sender->Pricing().isEmpty());
        UpdateActions();
    });
    m_client->Notify = true;
    return found;
}

// Copies the record into the controls, for the first load and again after a merge. It must run
// with ControlsReady() false, or the controls' signals would be taken for edits.
void TfFormClientEdit::ShowClientFields()
{
    TClientDataClass& c = *m_client;
    EditName->SetText(c.Name());
    EditNumber->SetText(c.ClientNumber());
    m_savedNumber = c.ClientNumber();
    EditSTATUS->SetItemValue(QString::number(c.Status()));
    EditORGSTATE->SetItemValue(QString::number(c.OrgState()));
    EditCatalogVariant->SetItemValue(QString::number(c.CatalogVariantId()));
    EditPRICEATTR->SetItemValue(c.PriceAttr());
    // The map knows editors by name alone, so the name is looked up in kMainFields to find its
    // text. Editors of the details page match nothing here and are filled by the next loop.
    for (auto it = m_textEdits.cbegin(); it != m_textEdits.cend(); ++it) {
        for (const TextField& f : kMainFields)
            if (it.key() == QLatin1String(f.name))
                it.value()->SetText(c.Text(f.field));
    }
    // Goes from the table to the editor, and an entry without an editor is passed over.
    for (const auto& [name, field] : kDetails)
        if (TEditButtonEx* edit = m_textEdits.value(QLatin1String(name)))
            edit->SetText(c.Text(field));
    EditSUBSCRIBE->setChecked(c.Subscribe() == 1);
    EditOGRN_DATE->SetDate(c.OgrnDate());
    double discount = 0;
    // Joins the stored type and amount into the one signed figure of the field. When the pair
    // gives no such figure, the field is left as it is.
    if (DiscountFieldValue(c.DiscountType(), c.Discount(), discount))
        EditDiscountValue->setValue(discount);
    EditDescription->setPlainText(c.Comments());
    ShowPricingState(!c.Pricing().isEmpty());
}

// Maps a column number of a merge to the control that shows it, so that MarkMerged can mark it. A
// column without a control on this page, such as ctOkpo or ctPricing, gives null.
QWidget* TfFormClientEdit::MergedFieldWidget(int index) const
{
    if (index == ctName)
        return EditName;
    if (index == ctClientNumber)
        return EditNumber;
    if (index == ctComments)
        return EditDescription;
    if (index == ctPriceAttr)
        return EditPRICEATTR;
    for (const TextField& f : kMainFields)
        if (f.field == index)
            return m_textEdits.value(QLatin1String(f.name));
    for (const auto& [name, field] : kDetails)
        if (field == index)
            return m_textEdits.value(QLatin1String(name));
    // The numbers follow the texts, the stock list comes last (ColumnValues).
    constexpr int kFloats = int(ciCount);
    // With 36 texts, 5 integers and 2 floats, index 39 leaves 3 and means the status, 42 leaves 6
    // (5 + cfOgrnDate) and means the registration date, and 43 leaves 7, the stock list. A text
    // that matched nothing above leaves a negative number and falls to the default. New enum
    // values shift these numbers, and the constants follow.
    switch (index - int(ctCount)) {
    case ciDiscountType: return EditDiscountValue;
    case ciCatalogVariantId: return EditCatalogVariant;
    case ciOrgState: return EditORGSTATE;
    case ciStatus: return EditSTATUS;
    case ciSubscribe: return EditSUBSCRIBE;
    case kFloats + cfDiscount: return EditDiscountValue;
    case kFloats + cfOgrnDate: return EditOGRN_DATE;
    case kFloats + cfCount: return EditStateList;
    default: return nullptr;
    }
}

// Brings the open card up to date after another save, or its own, was announced. TakeStored first
// merges the stored row into the record, keeping what the user changed; then all controls are
// shown anew from the merged record, and the values that differ in the database are listed on the
// bar.
void TfFormClientEdit::RereadStored(const std::vector<TRecordNews>& news)
{
    if (!m_loaded || m_shownBar->SaysDeleted())
        return;
    TStoredMerge merge;
    TStoredMerge extra;
    // News of a deletion settles the matter without a read; otherwise TakeStored answers false
    // when the row is gone. In both cases the function returns before any control is touched, so
    // what the user typed stays visible.
    if (SaysDeleted(news, QStringLiteral("TADM_CLIENTS"), m_clientId) || !m_client->TakeStored(Connection(), merge, &extra)) {
        m_shownBar->SayDeleted(QStringLiteral("Клиент удалён"));
        UpdateActions();
        return;
    }
    // The controls are about to be set from the merged record. With the flag on, those settings
    // would come back as edits and mark a clean card as modified.
    SetControlsReady(false);
    ShowClientFields();
    FillStockList();
    QList<QPair<QString, QString>> beside = MarkMerged(
        merge, [this](int i) { return MergedFieldWidget(i); }, &TClientDataClass::MergeCaption,
        [&merge](int i) { return TClientDataClass::MergeText(i, merge.read[i]); });
    TDocumentFieldList& fields = m_client->Fields();
    // Editor i shows field i; both bounds are tested because the two lists are filled separately.
    // An editor that already shows the merged value is not set again.
    for (int i = 0; i < fields.Count() && i < int(m_extraEditors.size()); ++i)
        if (auto* edit = qobject_cast<TEditButtonEx*>(m_extraEditors[size_t(i)]); edit && edit->Text() != fields.GetField(i)->Value)
            edit->SetText(fields.GetField(i)->Value);
    beside << MarkMerged(
        extra, [this](int i) { return i < int(m_extraEditors.size()) ? m_extraEditors[size_t(i)] : nullptr; },
        [&fields](int i) { return fields.GetField(i)->Name; }, [&extra](int i) { return extra.read[i].toString(); });
    // The groups belong inside the span where ControlsReady() is false, because ticking rows by
    // code must not raise m_groupsChanged through OnChecked.
    beside << RereadGroups();
    m_shownBar->SayBeside(beside);
    SetControlsReady(true);
    UpdateActions();
}

// Merges the group links the way the columns are merged, with one yes/no value per grid row. Take
// a group neither read nor ticked that another program has linked since: it becomes ticked and
// joins the base. A group the user ticked and nobody stored stays ticked and still counts as a
// change. The answer lists groups where the user's choice stands against a changed stored link.
QList<QPair<QString, QString>> TfFormClientEdit::RereadGroups()
{
    QList<QPair<QString, QString>> beside;
    // Before the first load there are no rows to merge into, and that load will read the links as
    // they are then.
    if (!m_groupGrid || !m_groupGrid->DataLoaded())
        return beside;
    std::vector<int> stored;
    auto q = CreateNativeQuery(Connection());
    q->SetSQL(QStringLiteral("select fidclient_group from tclient_to_group where fidclient=") + QString::number(m_clientId));
    for (q->Open(); !q->Eof(); q->Next())
        stored.push_back(q->GetFieldInteger(0));
    const std::vector<int> ticked = TickedGroups();
    const auto has = [](const std::vector<int>& ids, qint64 id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    // The three lists run in grid row order, and the loop after the merge reads the results by the
    // same row number. The rows must not change between the two loops.
    QVariantList read, shown, now;
    for (int i = 0; i < m_groupGrid->RowCount(); ++i) {
        const qint64 id = m_groupGrid->RowAt(i)->ID;
        read << has(m_groupsRead, id);
        shown << has(ticked, id);
        now << has(stored, id);
    }
    const TStoredMerge merge = MergeStored(read, shown, now);
    // The base and the flag are built anew from the merge, so a tick that the database now agrees
    // with no longer counts as a change.
    m_groupsRead.clear();
    m_groupsChanged = false;
    for (int i = 0; i < m_groupGrid->RowCount(); ++i) {
        TVTGridDataClass* row = m_groupGrid->RowAt(i);
        const bool on = merge.shown[i].toBool();
        // Sets just the rows whose tick changes; the others keep their state.
        if (on != has(ticked, row->ID))
            m_groupGrid->SetCheckState(row, on ? Qt::Checked : Qt::Unchecked);
        if (merge.read[i].toBool())
            m_groupsRead.push_back(int(row->ID));
        m_groupsChanged = m_groupsChanged || merge.shown[i] != merge.read[i];
        // Reported when the user's tick was kept although the stored link differs from it. The
        // second text of the pair tells the stored side, in the group or not.
        if (merge.fates[size_t(i)] == TStoredFate::KeptBesideStored)
            beside << qMakePair(QStringLiteral("Группа «%1»").arg(row->GetAsString(m_groupGrid->FieldIndexByName(QStringLiteral("fname")))),
                                merge.read[i].toBool() ? QStringLiteral("в группе") : QStringLiteral("не в группе"));
    }
    return beside;
}

// Text fields become read-only rather than disabled, so their contents can still be selected and
// copied. Pick lists, the check box, the date and the number field are disabled.
void TfFormClientEdit::ApplyEditable()
{
    const bool on = m_editable;
    EditName->Edit()->setReadOnly(!on);
    for (TEditButtonEx* edit : std::as_const(m_textEdits))
        edit->Edit()->setReadOnly(!on);
    for (QWidget* w : std::initializer_list<QWidget*>{EditNumber, EditSTATUS, EditORGSTATE, EditSUBSCRIBE, EditOGRN_DATE,
                                                      EditCatalogVariant, EditPRICEATTR, EditDiscountValue,
                                                      EditUpdateServer, EditAccountEmail, EditAccountPhone})
        w->setEnabled(on);
    for (QWidget* w : m_extraEditors)
        w->setEnabled(on);
    EditDescription->setReadOnly(!on);
    for (int i = 0; i < EditStateList->count(); ++i) {
        QListWidgetItem* item = EditStateList->item(i);
        item->setFlags(on ? item->flags() | Qt::ItemIsUserCheckable : item->flags() & ~Qt::ItemIsUserCheckable);
    }
    if (m_files)
        m_files->SetEditable(on);
}

// Null stands for the card's own panel. The base class goes first, since Toolbar() is used right
// after it to reach the layout. Message stands alone at the left; print, OK and cancel form the
// group at the right.
void TfFormClientEdit::SetToolbar(QWidget* toolbar)
{
    TfBaseChildForm::SetToolbar(toolbar ? toolbar : TOOLBARPANEL);
    auto* layout = qobject_cast<QHBoxLayout*>(Toolbar()->layout());
    AddToolbarButton(aSendMessage, 0, true)->setObjectName(QStringLiteral("ButtonSendMessage"));
    if (layout) {
        // The message button stays at the left; the others go to the right.
        layout->insertStretch(layout->count() - 1, 1);
    }
    AddToolbarButton(aPrint, 100, true);
    AddToolbarSeparator();
    AddToolbarButton(aOK, 100, true);
    AddToolbarButton(aCancel, 100, true);
    // With the last item's stretch at 0, the one inserted after the message button takes all the
    // spare width and pushes the remaining buttons to the edge.
    if (auto* l = qobject_cast<QHBoxLayout*>(Toolbar()->layout()))
        l->setStretch(l->count() - 1, 0);
}

// Rebuilds the stock list with a tick for each field name found in the record's state list. The
// display name is the item's text, and the field name, which is what the record stores, travels in
// Qt::UserRole.
void TfFormClientEdit::FillStockList()
{
    // Setting a check state emits itemChanged, and EditStateListClickCheck would then clear the
    // record's list and rebuild it from a half-filled widget. The former flag is put back at the
    // end, because callers may themselves be in the middle of filling the card.
    const bool ready = ControlsReady();
    SetControlsReady(false);
    EditStateList->clear();
    auto q = CreateNativeQuery(Connection());
    q->SetSQL(QStringLiteral("select FNAME, FFIELDNAME,fpartorder from tattrsetup where  fdatatype=%1 order by 3")
                  .arg(StoredAttrDataType(adtState)));
    q->Open();
    for (; !q->Eof(); q->Next()) {
        auto* item = new QListWidgetItem(q->FieldAsString(QStringLiteral("FNAME")), EditStateList);
        const QString field = q->FieldAsString(QStringLiteral("FFIELDNAME"));
        item->setData(Qt::UserRole, field);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(m_client->GetStateList().contains(field) ? Qt::Checked : Qt::Unchecked);
    }
    SetControlsReady(ready);
}

// Rebuilds the record's whole list from the ticks, in the order shown, instead of adding or
// removing one name.
void TfFormClientEdit::EditStateListClickCheck()
{
    if (!ControlsReady())
        return;
    QStringList& list = m_client->GetStateList();
    list.clear();
    for (int i = 0; i < EditStateList->count(); ++i)
        if (EditStateList->item(i)->checkState() == Qt::Checked)
            list << EditStateList->item(i)->data(Qt::UserRole).toString();
    // The list was changed through a reference, past the record's setters, so the modified flag
    // has to be raised by hand.
    m_client->SetModified(true);
}

// Places one extra field in the flow panel as a label and an editor of its own small panel. The
// editors go into m_extraEditors in the order of calls, which must be the order of the fields.
void TfFormClientEdit::AddExtraFieldEditor(int fieldIndex)
{
    TDocumentField* field = m_client->Fields().GetField(fieldIndex);
    auto* panel = new QWidget(PCLIENTFIELDS);
    panel->setFixedSize(340, 25);
    auto* label = new QLabel(field->Name, panel);
    auto* edit = new TEditButtonEx(panel);
    // In line with the contact fields above: the same label column, the editor where theirs start.
    const int editLeft = std::clamp(m_labelColumn, 96, 200);
    // With a label column of 116 the label is 112 wide, and the editor starts at 116 and is 214
    // wide, ending 10 short of the panel's 340. The clamp leaves the editor 234 wide at the least
    // label column and 130 at the greatest.
    label->setGeometry(0, 0, editLeft - 4, 25);
    edit->setGeometry(editLeft, 3, 340 - editLeft - 10, 22);
    edit->Button()->hide();
    // A text field's value holds no more than its column of the value table.
    if (field->DataType == dfText)
        LimitToColumns(Connection(), DocValueTable(kClientDocType), {{edit, field->FieldName.toLatin1().constData()}});
    edit->SetCaption(field->Name);
    edit->SetText(field->Value);
    // The tag carries the field's column name. The change handler looks the field up by it and
    // skips the edit when no such field is found.
    edit->SetTagString(field->FieldName);
    edit->setObjectName(QStringLiteral("EditField_") + field->FieldName);
    // Extra fields keep their own modified state apart from the record's texts, so the handler
    // refreshes the actions itself to have the OK button follow.
    edit->OnChange = [this, edit](QObject*) {
        if (!ControlsReady())
            return;
        const int index = m_client->Fields().IndexOfFieldName(edit->TagString());
        if (index >= 0) {
            m_client->Fields().GetField(index)->SetValue(edit->Text());
            UpdateActions();
        }
    };
    m_extraEditors.push_back(edit);
    panel->show();
    PCLIENTFIELDS->AlignControls();
}

void TfFormClientEdit::ShowPricingState(bool present)
{
    m_pricingPresent = present;
    CustomerPricingState->SetCaption(PricingStateCaption(present));
}

// The reverse of what ShowClientFields does with DiscountFieldValue: the signed figure becomes an
// amount and a type, and both are stored because either can change with one edit.
void TfFormClientEdit::EditDiscountValueChange()
{
    if (!ControlsReady())
        return;
    double discount = 0;
    int type = 0;
    DiscountFromField(EditDiscountValue->value(), discount, type);
    m_client->SetDiscount(discount);
    m_client->SetDiscountType(type);
}

// Joins the three places where an edit can wait: the record, its extra fields and the group ticks.
// Addresses, agreements and accounts are not among them, as they are stored at once. On a
// read-only card the answer is false whatever they hold.
bool TfFormClientEdit::IsModified() const
{
    return m_editable && (m_client->Modified() || m_client->Fields().IsModified() || m_groupsChanged);
}

// The ids of the ticked groups in row order; empty while the group grid has not been made or has
// no rows.
std::vector<int> TfFormClientEdit::TickedGroups() const
{
    std::vector<int> groups;
    if (m_groupGrid)
        for (int i = 0; i < m_groupGrid->RowCount(); ++i)
            if (m_groupGrid->GetCheckState(m_groupGrid->RowAt(i)) == Qt::Checked)
                groups.push_back(m_groupGrid->RowAt(i)->ID);
    return groups;
}

// Saves the record, extra fields and group links in one call and then moves the archive of
// attached files. True also means there was nothing to save; false means the edits are still in
// the card and the caller should not go on.
bool TfFormClientEdit::SaveClient()
{
    if (!IsModified())
        return true;
    if (RefuseTypedNonNumbers(this))
        return false;
    // Only the groups the user ticked or unticked are written: another program's links stay.
    const TClientGroupsEdit groups{m_groupsRead, TickedGroups()};
    // When no tick was changed, a null pointer is passed in place of the groups, so a save of the
    // texts alone brings no group edit with it.
    const bool writeGroups = m_groupsChanged && m_groupGrid;
    TCardSaveResult saved = TCardSaveResult::Saved;
    // A false answer ends here with the flags untouched, so the card still counts as modified and
    // the user can save again.
    if (!SaveGuardedShown([&] { saved = SaveClientCard(Connection(), *m_client, writeGroups ? &groups : nullptr); }))
        return false;
    if (saved == TCardSaveResult::RowGone) {
        HtmlMsgError(QStringLiteral("Клиент не найден в базе данных. Изменения не сохранены."));
        return false;
    }
    m_groupsChanged = false;
    // What was just written is the base for the next comparison. Without this, the next save would
    // work out its group changes from the ticks of the former load.
    if (writeGroups)
        m_groupsRead = groups.wanted;
    const QString number = m_client->ClientNumber();
    // The archive of files bears the client's code, so it follows a changed code, and this happens
    // after the database has taken the save. A failed rename is reported and does not undo the
    // save; after a successful one the file list is opened on the new name.
    if (number != m_savedNumber) {
        QString error;
        const QString folder = ClientAttachFolder();
        if (!RenameClientArchive(folder, m_savedNumber, number, error))
            HtmlMsgError(error);
        else if (m_files)
            TfFrameFilesLink::OpenStorage(m_files, PANEl_FILELINK, folder, number, m_editable);
        m_savedNumber = number;
    }
    const QStringList unsaved = m_client->Fields().Unsaved;
    // What another program stored meanwhile in the other fields shows through the announcement
    // of this save (RereadStored), and the client journal's row through the same announcement.
    UpdateActions();
    // The other changes have been written, so the user is told which fields were left out and the
    // save still answers true.
    if (!unsaved.isEmpty())
        HtmlMsgError(UnsavedFieldsText(unsaved));
    return true;
}

void TfFormClientEdit::BeforeCloseQuestion()
{
    // The question counts the policy's rows as the card's changes; the window stays open until
    // the answer lets the card close.
    if (m_pricing)
        m_pricing->WriteBack();
}

void TfFormClientEdit::FormClosing()
{
    if (m_pricing)
        m_pricing->CloseWrittenBack();
}

// A click on the policy caption acts as the "edit" action, provided that action is enabled. The
// event is then passed on, so the label handles it as usual.
bool TfFormClientEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == CustomerPricingState && event->type() == QEvent::MouseButtonRelease && aEditPricing->isEnabled())
        aEditPricing->trigger();
    return TfEditorFrame::eventFilter(watched, event);
}

void TfFormClientEdit::ReceiveEvent(QObject* sender, const QString& eventName, QObject* payload)
{
    TfBaseChildForm::ReceiveEvent(sender, eventName, payload);
}

// The test before any work on the focused row: the rows are loaded, no loading thread is running
// and a row has the focus. A null grid gives false, so it can be asked before InitCard has made
// the grids.
bool TfFormClientEdit::FocusedRowReady(TVTGrid* grid) const
{
    return grid && grid->DataLoaded() && !grid->DataThread() && grid->RowCount() > 0 && grid->FocusedRow();
}

// Works out every action's state from the record, the rights, the hooks and the grids. Callers run
// it after each change, including before the grids exist, so the grid tests accept null. The
// editing handlers test their main conditions again themselves.
void TfFormClientEdit::UpdateActions()
{
    auto loaded = [](TVTGrid* grid) { return grid && grid->DataLoaded() && !grid->DataThread(); };
    aOK->setEnabled(IsModified());
    aPrint->setEnabled(bool(ModuleHooks().PrintRecordReport));
    aEditPricing->setEnabled(AppConst().PricingMode);
    aNewAdd->setEnabled(m_editable && loaded(m_addrGrid));
    aDelAddr->setEnabled(m_editable && FocusedRowReady(m_addrGrid));
    aNewContract->setEnabled(m_editable && loaded(m_contractGrid));
    aDelContract->setEnabled(m_editable && FocusedRowReady(m_contractGrid));
    aAddCatalogVariant->setEnabled(m_editable && bool(ModuleHooks().CreateCatalogVariant)
                                   && bool(ModuleHooks().EditCatalogVariant));
    // Only a variant the list shows can be edited.
    aEditCatalogVariant->setEnabled(m_editable && bool(ModuleHooks().EditCatalogVariant)
                                    && EditCatalogVariant->ItemIndex() >= 0);
    // Site accounts.
    const bool focused = FocusedRowReady(m_workGrid);
    const bool complete = focused && WorkPlaceComplete();
    // With 0 the account can be blocked, updated or given a password; with 1 it can be unblocked;
    // with -1 none of these is offered. A blocked account therefore has to be unblocked before its
    // data can be pushed.
    const int locked = focused ? WorkPlaceLocked() : -1;
    aWorkplaceAdd->setEnabled(m_editable && loaded(m_workGrid));
    aWorkplaceDelete->setEnabled(m_editable && focused);
    aWorkplaceBlock->setEnabled(m_editable && complete && locked == 0);
    aWorkplaceUnblock->setEnabled(m_editable && complete && locked == 1);
    aWorkplaceUpdate->setEnabled(m_editable && complete && locked == 0);
    aWorkplaceChangePass->setEnabled(m_editable && complete && locked == 0);
    // The message goes to the client's accounts as a whole, so one row in the grid is enough and
    // the focus does not matter.
    aSendMessage->setEnabled(m_editable && loaded(m_workGrid) && m_workGrid->RowCount() > 0);
}

void TfFormClientEdit::aPrintExecute()
{
    if (!ModuleHooks().PrintRecordReport)
        return;
    ModuleHooks().PrintRecordReport(Connection(), QStringLiteral("IDClient"), m_reportTypesDoc, m_reportTypesList,
                                    m_clientId);
}

void TfFormClientEdit::aEditPricingExecute()
{
    if (!AppConst().PricingMode)
        return;
    // The window works on this card's own record, not on a copy: a policy it writes back shows up
    // as a change of the card and is stored by the card's save.
    m_pricing = ShowClientPricing(Connection(), m_clientId, m_client.get(), m_editable);
}

// The address gets its row and id from the database first, and the grid then shows a row with that
// id. It does not wait for the card's save, so closing the card without saving keeps the address.
void TfFormClientEdit::aNewAddExecute()
{
    if (!m_editable || !m_addrGrid || !m_addrGrid->DataLoaded())
        return;
    const int id = m_client->AddAddress(Connection(), QStringLiteral("Новый адрес"));
    m_addrGrid->AppendRow(id);
    m_addrGrid->SetValueAsString(QStringLiteral("faddr"), QStringLiteral("Новый адрес"));
    // The values repeat what AddAddress was given, so they are accepted as the row's stored state
    // instead of being left as an edit.
    m_addrGrid->FocusedRow()->AcceptValues();
    m_addrGrid->viewport()->update();
    UpdateActions();
    // The address is typed next: the keys go to the new row, not to the field that had the focus.
    m_addrGrid->EditNewRow(m_addrGrid->FocusedRow());
}

// After the question the row is deleted from the table at once; the card's save has no part in it
// and cannot bring it back.
void TfFormClientEdit::aDelAddrExecute()
{
    if (!m_editable || !FocusedRowReady(m_addrGrid))
        return;
    if (HtmlMsgQuestion(QStringLiteral("Вы действительно хотите <b>удалить</b> адрес доставки «%1»?")
                            .arg(m_addrGrid->GetValueAsString(QStringLiteral("faddr"))))
        != TfDialogHtml::ResultYes)
        return;
    DeleteFocusedRowFromTable(Connection(), m_addrGrid, QStringLiteral("TADM_CLIENTS_ADDR"), QStringLiteral("fid"));
    UpdateActions();
}

void TfFormClientEdit::aNewContractExecute()
{
    if (!m_editable || !m_contractGrid || !m_contractGrid->DataLoaded())
        return;
    const QDate today = QDate::currentDate();
    const int id = m_client->AddContract(Connection(), QStringLiteral("Новое соглашение"), today);
    m_contractGrid->AppendRow(id);
    m_contractGrid->SetValueAsString(QStringLiteral("fnumber"), QStringLiteral("Новое соглашение"));
    // The grid takes the date as text, so 5 March is entered as "05.03." followed by the year,
    // while AddContract got the same day as a QDate.
    m_contractGrid->SetValueAsString(QStringLiteral("fdate"), today.toString(QStringLiteral("dd.MM.yyyy")));
    m_contractGrid->FocusedRow()->AcceptValues();
    m_contractGrid->viewport()->update();
    UpdateActions();
    m_contractGrid->EditNewRow(m_contractGrid->FocusedRow());
}

void TfFormClientEdit::aDelContractExecute()
{
    if (!m_editable || !FocusedRowReady(m_contractGrid))
        return;
    if (HtmlMsgQuestion(QStringLiteral("Вы действительно хотите <b>удалить</b> соглашение «%1»?")
                            .arg(m_contractGrid->GetValueAsString(QStringLiteral("fnumber"))))
        != TfDialogHtml::ResultYes)
        return;
    DeleteFocusedRowFromTable(Connection(), m_contractGrid, QStringLiteral("tadm_clients_contract"),
                              QStringLiteral("fid"));
    UpdateActions();
}

void TfFormClientEdit::aAddCatalogVariantExecute()
{
    if (!m_editable || !ModuleHooks().CreateCatalogVariant)
        return;
    int id = 0;
    QString name;
    if (!ModuleHooks().CreateCatalogVariant(Connection(), id, name))
        return;
    EditCatalogVariant->PickList().AddItem(name, QString::number(id));
    const bool ready = ControlsReady();
    SetControlsReady(false);
    EditCatalogVariant->SetItemValue(QString::number(id));
    SetControlsReady(ready);
    UpdateActions();
    // Editing follows at once and works on the selected list item, so the new variant had to be
    // added and selected first.
    aEditCatalogVariantExecute();
}

void TfFormClientEdit::aEditCatalogVariantExecute()
{
    if (!m_editable || !ModuleHooks().EditCatalogVariant || EditCatalogVariant->ItemIndex() < 0)
        return;
    const QString value = EditCatalogVariant->ItemValue();
    QString name;
    if (!ModuleHooks().EditCatalogVariant(Connection(), value.toInt(), name))
        return;
    // The list is not read again after a rename, so the item's shown text and its list text are
    // both replaced here.
    TPickListItem& item = EditCatalogVariant->PickList().GetItem(EditCatalogVariant->ItemIndex());
    item.SetDisplayText(name);
    item.PickListText = name;
    // Selects the same value again, now that the item bears its new name, so that the field shows
    // it.
    EditCatalogVariant->SetItemValue(value);
    UpdateActions();
}

// Asks for a new code and puts it into the record; nothing is stored and no archive is renamed
// until SaveClient. Each refusal returns before the field and the record are touched, so they keep
// the former code.
void TfFormClientEdit::EditNumberButtonClick()
{
    if (!m_editable)
        return;
    QString value = EditNumber->Text();
    if (!ShowInputDialog(QStringLiteral("Изменение кода клиента"), QStringLiteral("Значение"), value, false,
                         TInputMode::Text, EditNumber->MaxLength(), ClientTextCaption(ctClientNumber)))
        return;
    // The code names the client's archive of attached files: another client's code is refused.
    // The save looks again, against programs that give it away meanwhile.
    if (value != m_savedNumber) {
        // This client is left out of the search, so its own stored row does not count as another
        // holder.
        const QStringList holders = ClientsWithNumber(Connection(), value, m_clientId);
        if (!holders.isEmpty()) {
            HtmlMsgError(QString::fromUtf16(sClientNumberTaken)
                             .arg(value.toHtmlEscaped(), holders.join(QStringLiteral(", ")).toHtmlEscaped()));
            return;
        }
    }
    // Each client's files live in an archive named by its number.
    if (ClientArchiveTaken(ClientAttachFolder(), m_savedNumber, value)) {
        HtmlMsgError(QStringLiteral("Код «%1» не может быть присвоен: архив файлов с таким именем уже существует.")
                         .arg(value));
        return;
    }
    EditNumber->SetText(value);
    // The code field has no change handler that feeds the record, so the value is handed over
    // here.
    m_client->SetClientNumber(value);
    UpdateActions();
}

// ---- Site accounts ---------------------------------------------------------------------

QString TfFormClientEdit::WorkPlaceText(const char* field) const
{
    // Gives the trimmed text of a field of the focused account. No grid, no focused row, an
    // unknown field and a blank value all give an empty text, so callers cannot tell these apart.
    if (!m_workGrid || !m_workGrid->FocusedRow())
        return QString();
    const int index = m_workGrid->FieldIndexByName(QLatin1String(field));
    return index >= 0 ? m_workGrid->FocusedRow()->GetAsString(index).trimmed() : QString();
}

// Judges the focused account's site, email and phone. The texts come trimmed, so a field holding
// nothing but spaces counts as empty.
bool TfFormClientEdit::WorkPlaceComplete() const
{
    return IsCompleteWorkPlace(WorkPlaceText("FSERVER_NAME"), WorkPlaceText("FEMAIL"), WorkPlaceText("FPHONE"));
}

// Gives the focused account's lock value, or -1 when there is no row or no such field. Callers
// must keep -1 apart from 0, because 0 means an account known to be open.
int TfFormClientEdit::WorkPlaceLocked() const
{
    if (!m_workGrid || !m_workGrid->FocusedRow())
        return -1;
    const int index = m_workGrid->FieldIndexByName(QStringLiteral("flocked"));
    return index >= 0 ? m_workGrid->FocusedRow()->GetAsInteger(index) : -1;
}

// The row passed in is not used: the panel is filled from the grid's focused row through
// WorkPlaceText. With no row the three fields become empty and the panel is disabled.
void TfFormClientEdit::ShowWorkPlaceItem(TVTGridDataClass*)
{
    if (!m_workGrid)
        return;
    // Setting the server field may run its select handler, and with the flag on that handler would
    // write the value to the table as if the user had chosen it. The former flag is restored
    // because this also runs while InitCard is still filling the card.
    const bool ready = ControlsReady();
    SetControlsReady(false);
    EditUpdateServer->SetItemValue(WorkPlaceText("FSERVER_NAME"));
    EditAccountEmail->SetText(WorkPlaceText("FEMAIL"));
    EditAccountPhone->SetText(WorkPlaceText("FPHONE"));
    SetControlsReady(ready);
    PANEL_PRICE_TABS_WORKPLACE_ITEM->setEnabled(m_workGrid->RowCount() > 0);
    UpdateActions();
    // The signal is sent by hand so that the block button picks its action anew. Moving between
    // two accounts may leave the block action itself unchanged, and then nothing else would tell
    // the button.
    emit aWorkplaceBlock->changed();
}

// Stores the focused account's row at once. The caller sets the new value in the grid first, as
// the row is the source of what is written.
void TfFormClientEdit::WriteWorkPlaceRow()
{
    UpdateFocusedRowInTable(Connection(), m_workGrid, QStringLiteral("tadm_workplace"), QStringLiteral("FID"));
    m_workGrid->viewport()->update();
    UpdateActions();
}

void TfFormClientEdit::EditUpdateServerSelectItem()
{
    // While the panel is merely showing another account, ControlsReady() is false and nothing is
    // written.
    if (!ControlsReady() || !m_editable || !FocusedRowReady(m_workGrid))
        return;
    m_workGrid->SetValueAsString(QStringLiteral("fserver_name"), EditUpdateServer->ItemValue());
    WriteWorkPlaceRow();
}

// Changes one text of the focused account: the dialog starts from the shown text and uses the
// control's length limit and caption. Once accepted, the value goes to the panel, then to the grid
// row, then to the table; a cancelled dialog changes nothing.
void TfFormClientEdit::EditAccountField(TEditButtonEx* edit, const QString& field)
{
    if (!m_editable || !FocusedRowReady(m_workGrid))
        return;
    QString value = edit->Text();
    if (!ShowInputDialog(QStringLiteral("Изменение аккаунта клиента"), QStringLiteral("Значение"), value, false,
                         TInputMode::Text, edit->MaxLength(), edit->Caption()))
        return;
    edit->SetText(value);
    m_workGrid->SetValueAsString(field, value);
    WriteWorkPlaceRow();
}

void TfFormClientEdit::EditAccountEmailButtonClick()
{
    EditAccountField(EditAccountEmail, QStringLiteral("femail"));
}

void TfFormClientEdit::EditAccountPhoneButtonClick()
{
    EditAccountField(EditAccountPhone, QStringLiteral("fphone"));
}

// Makes sure the stored client matches the card before work on its accounts. True means there was
// nothing to save or it was saved. On false, "cancelled" tells a refusal by the user from a save
// that failed. Any answer other than yes counts as a refusal, so "no" also stops the caller.
bool TfFormClientEdit::SaveIfModified(bool withCancel, bool& cancelled)
{
    cancelled = false;
    if (!IsModified())
        return true;
    const int answer = withCancel ? HtmlMsgQuestionCancel(QStringLiteral("Сохранить изменения?"))
                                  : HtmlMsgQuestion(QStringLiteral("Сохранить изменения?"));
    if (answer != TfDialogHtml::ResultYes) {
        cancelled = true;
        return false;
    }
    return SaveClient();
}

// The new account copies the client's contact data, so unsaved edits are saved first and a refusal
// ends the action. The account is inserted at once, and the grid row below repeats the same
// values.
void TfFormClientEdit::aWorkplaceAddExecute()
{
    if (!m_editable || !m_workGrid || !m_workGrid->DataLoaded())
        return;
    bool cancelled = false;
    if (!SaveIfModified(false, cancelled))
        return;
    // Entry 0 is the "not set" one, so entry 1 is the first real site. With fewer than two entries
    // the account starts without a server.
    const QString server = EditUpdateServer->PickList().Count() >= 2 ? EditUpdateServer->PickList().GetItem(1).StoreValue
                                                                      : QString();
    const TClientDataClass& c = *m_client;
    const int id = m_client->AddWorkPlace(Connection(), server, c.ClientFio(), c.Email(), c.Phone(), c.Addr());
    m_workGrid->AppendRow(id);
    m_workGrid->SetValueAsInteger(QStringLiteral("fidadm_clients"), m_clientId);
    m_workGrid->SetValueAsString(QStringLiteral("forgname"), c.Name());
    m_workGrid->SetValueAsString(QStringLiteral("fcontactfio"), c.ClientFio());
    m_workGrid->SetValueAsString(QStringLiteral("femail"), c.Email());
    m_workGrid->SetValueAsString(QStringLiteral("fphone"), c.Phone());
    m_workGrid->SetValueAsString(QStringLiteral("faddr"), c.Addr());
    m_workGrid->SetValueAsString(QStringLiteral("fserver_name"), server);
    m_workGrid->FocusedRow()->AcceptValues();
    m_workGrid->viewport()->update();
    ShowWorkPlaceItem(m_workGrid->FocusedRow());
}

void TfFormClientEdit::aWorkplaceDeleteExecute()
{
    if (!m_editable || !FocusedRowReady(m_workGrid))
        return;
    // An unknown lock state (-1) is refused just like an open account: 1 is the one value that
    // lets the deletion go on.
    if (WorkPlaceLocked() != 1) {
        HtmlMsgInformation(QStringLiteral("Перед удалением, рабочее место необходимо заблокировать.<br>Нажмите на "
                                          "кнопку <b>«Заблокрировать»</b>. Затем повторите операцию удаления"));
        return;
    }
    // The document list joins the account: its documents would vanish from the journals.
    if (CountWorkPlaceDocuments(Connection(), m_workGrid->FocusedRow()->ID) > 0) {
        HtmlMsgError(QStringLiteral("Рабочее место указано в документах и не может быть удалено."));
        return;
    }
    if (HtmlMsgQuestion(QStringLiteral("Вы действительно хотите <b>удалить</b> рабочее место с Email «%1»?")
                            .arg(WorkPlaceText("femail")))
        != TfDialogHtml::ResultYes)
        return;
    DeleteFocusedRowFromTable(Connection(), m_workGrid, QStringLiteral("tadm_workplace"), QStringLiteral("fid"));
    // Another row, or none, has the focus after the deletion, so the panel is filled anew or
    // emptied and disabled.
    ShowWorkPlaceItem(m_workGrid->FocusedRow());
}

// Starts a push of the focused account to its shop site. True says that the request was started,
// not that the site agreed: the outcome reaches the user later through the completion handler. One
// call at a time is allowed for this window, and the client is saved first so that the site gets
// what the card shows.
bool TfFormClientEdit::UpdateWorkPlaceOnServer(bool lock, const QString& password)
{
    if (!m_editable || !FocusedRowReady(m_workGrid) || RunningSiteCall(PCONTAINER))
        return false;
    bool cancelled = false;
    if (!SaveIfModified(false, cancelled))
        return false;
    // The account and what the grid shows of it are noted before the call starts. The user may
    // move to another row meanwhile, so the handlers use these copies and not the focus.
    const int account = m_workGrid->FocusedRow()->ID;
    const int locked = WorkPlaceLocked();
    // An unknown lock state goes as an invalid value, which SendWorkPlaceOf takes as "do not
    // compare".
    const QVariant lockedRead = locked < 0 ? QVariant() : QVariant(qint64(locked));
    const QVariant serverRead = WorkPlaceText("fserver_name");
    const int clientId = m_clientId;
    // What the message names: the push as the user asked it.
    TSiteChangeWording wording;
    wording.title = QStringLiteral("Ошибка обновления информации на сервере!");
    // The password is tested first, because such a push also carries lock = false. With no
    // password, lock = false on an account whose state is 1 is an unblocking, and on any other it
    // is a plain update. The ending agrees with the Russian subject: none for the masculine, "а"
    // for the feminine, "ы" for the plural.
    if (!password.isEmpty()) {
        wording.subject = QStringLiteral("новый пароль");
    } else if (lock) {
        wording.subject = QStringLiteral("блокировка рабочего места");
        wording.object = QStringLiteral("блокировку рабочего места");
        wording.ending = QStringLiteral("а");
    } else if (locked == 1) {
        wording.subject = QStringLiteral("разблокировка рабочего места");
        wording.object = QStringLiteral("разблокировку рабочего места");
        wording.ending = QStringLiteral("а");
    } else {
        wording.subject = QStringLiteral("данные клиента");
        wording.ending = QStringLiteral("ы");
    }
    // Shared by the two functions below, the one that does the work and the one that reports, so
    // it lives as long as either. The working function uses copied values and the call's own
    // connection and request, and touches no control.
    auto result = std::make_shared<TSiteResult>();
    auto* call = new TSiteCall(Connection(), WorkPlaceText("fserver_name"),
                               [=](TSiteCall& running) {
                                   *result = TClientDataClass::SendWorkPlaceOf(running.Connection(), clientId, account,
                                                                               lock, 0, password, lockedRead,
                                                                               serverRead, running.Request());
                               });
    StartSiteCall(PCONTAINER, call, [this, result, account, lock, wording](TSiteCall& done) {
        // An error that broke off the call is reported as a local refusal: its first line becomes
        // the message and the whole text goes into the detail for the log.
        if (!done.FatalError().isEmpty()) {
            result->outcome = TSiteOutcome::LocalRefused;
            result->failure = done.FatalError().section(QLatin1Char('\n'), 0, 0);
            result->detail = done.FatalError();
        }
        // A cancelled call and a refusal by the site are expected answers and are kept out of the
        // error log.
        if (!result->detail.isEmpty() && !result->cancelled && result->outcome != TSiteOutcome::Refused)
            AppExceptionHandler().WriteErrorLog(result->detail);
        // The message should name a site even if the call ended before one was chosen; then the
        // address the call was started with is used.
        if (result->address.isEmpty())
            result->address = done.Address();
        // The grid is changed for this outcome alone. The row is searched by id, because the list
        // may have been reloaded or the account removed while the call ran.
        if (result->outcome == TSiteOutcome::Stored) {
            // The grid shows the lock the site now holds, on the account that was pushed.
            if (TVTGridDataClass* row = m_workGrid ? m_workGrid->FindRowByID(account) : nullptr) {
                const int field = m_workGrid->FieldIndexByName(QStringLiteral("flocked"));
                if (field >= 0)
                    row->SetAsInteger(field, lock ? 1 : 0);
                // and the site it is now kept for, which the next push is compared with
                const int server = m_workGrid->FieldIndexByName(QStringLiteral("fserver_name"));
                if (server >= 0)
                    row->SetAsString(server, result->address);
                // The database already holds these values, so they are accepted as the row's
                // stored state and not left as an edit.
                row->AcceptValues();
                m_workGrid->viewport()->update();
                ShowWorkPlaceItem(m_workGrid->FocusedRow());
            }
            UpdateActions();
            // A stored change can still come with a remark; the plain success text is used when
            // there is none.
            const QString note = SiteOutcomeText(*result, wording);
            HtmlMsgInformation(note.isEmpty() ? QStringLiteral("Инфомация о клиенте обновлена.") : note);
            return;
        }
        HtmlMsgError(SiteOutcomeText(*result, wording));
    });
    return true;
}

void TfFormClientEdit::PushLock(bool lock)
{
    UpdateWorkPlaceOnServer(lock, QString());
}

void TfFormClientEdit::aWorkplaceBlockExecute()
{
    PushLock(true);
}

void TfFormClientEdit::aWorkplaceUnblockExecute()
{
    PushLock(false);
}

void TfFormClientEdit::aWorkplaceUpdateExecute()
{
    // The action is enabled for an account whose lock value is 0, so passing false leaves it open
    // and the push is worded as an update of the client's data.
    UpdateWorkPlaceOnServer(false, QString());
}

// An empty password stops here. Passed on, it would count as no password at all, and the push
// would turn into a plain update of the client's data.
void TfFormClientEdit::aWorkplaceChangePassExecute()
{
    if (!m_editable || !FocusedRowReady(m_workGrid))
        return;
    QString password;
    if (!ShowInputDialog(QStringLiteral("Изменить пароль клиента"), QStringLiteral("Новый пароль"), password, false,
                         TInputMode::Password)
        || password.isEmpty())
        return;
    UpdateWorkPlaceOnServer(false, password);
}

// Sends one text to each of the client's accounts that names a site. The accounts are read from
// the database and not from the grid. When none names a site, the action ends without a message.
void TfFormClientEdit::aSendMessageExecute()
{
    if (!m_editable || RunningSiteCall(PCONTAINER))
        return;
    QString text;
    if (!ShowInputDialog(QStringLiteral("Отправить сообщение"), QStringLiteral("Текст"), text, false))
        return;
    m_client->LoadWorkPlaces(Connection());
    std::vector<TClientWorkPlaceItem> accounts;
    QStringList sites;
    const TWorkPlaceList& list = m_client->GetWorkPlaces();
    for (int i = 0; i < list.Count(); ++i)
        if (!list.GetItem(i).ServerName.trimmed().isEmpty()) {
            // Each account gets its own message even when several share a site; the site names are
            // gathered once each, merely to label the running call. Two accounts on one site mean
            // two sends and one name.
            accounts.push_back(list.GetItem(i));
            if (!sites.contains(list.GetItem(i).ServerName))
                sites << list.GetItem(i).ServerName;
        }
    if (accounts.empty())
        return;
    // Filled while the call runs and read when it is done. Both functions hold the lists, so they
    // outlive this method.
    auto failures = std::make_shared<QStringList>();
    auto details = std::make_shared<QStringList>();
    auto* call = new TSiteCall(Connection(), sites.join(QStringLiteral(", ")), [=](TSiteCall& running) {
        for (const TClientWorkPlaceItem& account : accounts) {
            // After a cancellation the loop goes on instead of breaking off, so that each account
            // still unsent is named in the final message.
            if (running.Cancelled()) {
                *failures << PlainInMessage(account.ServerName + QStringLiteral(" (") + account.Email
                                            + QStringLiteral("): ")) + QStringLiteral("отправка отменена");
                continue;
            }
            const TSiteSendResult sent =
                TClientDataClass::SendMessageOf(running.Connection(), account.ServerName, account.Email, account.Phone,
                                                QStringLiteral("Сообщение"), text, 0, running.Request());
            // A confirmed message leaves no trace; the other results add a line for the user.
            if (sent.result == 1)
                continue;
            if (!sent.detail.isEmpty())
                *details << sent.detail;
            // The line names the site and the email, then one reason: the cancellation if there
            // was one, else why the site was not reached, else the site's own answer. Foreign
            // texts pass through PlainInMessage because the final message is markup.
            const QString who = account.ServerName + QStringLiteral(" (") + account.Email + QStringLiteral("): ");
            *failures << PlainInMessage(who) + (sent.cancelled ? QStringLiteral("отправка отменена до ответа сайта")
                                                : !sent.failure.isEmpty() ? PlainInMessage(sent.failure)
                                                                          : PlainInMessage(sent.reply));
        }
    });
    // Reports once for all accounts, and stays silent when everything was sent. It uses the shared
    // lists and the finished call, and no member of the card.
    StartSiteCall(PCONTAINER, call, [failures, details](TSiteCall& done) {
        for (const QString& detail : *details)
            AppExceptionHandler().WriteErrorLog(detail);
        if (!done.FatalError().isEmpty()) {
            AppExceptionHandler().WriteErrorLog(done.FatalError());
            *failures << PlainInMessage(done.FatalError());
        }
        if (!failures->isEmpty())
            HtmlMsgError(QStringLiteral("Ошибка отправки сообщения!") + QStringLiteral("<br>")
                         + failures->join(QStringLiteral("<br>")));
    });
}

// ---- Openers ---------------------------------------------------------------------------

TfFormClientEdit* ShowClientEdit(TNativeConnection* connection, TVTGrid* grid, int clientId)
{
    // Tests the right first, then an already open card, then whether the client still exists; a
    // new card is built when all that is settled. Null means that no card was opened.
    if (!AppUser().HasRight(kRightClients, rmView, true))
        return nullptr;
    // A client already open is answered with its existing card, unsaved edits included, and
    // InitCard is not run on it again.
    if (auto* open = FindChildForm<TfFormClientEdit>(clientId, true, false))
        return open;
    // A client another program deleted opens no empty card; the list that showed it lets it go.
    if (!ClientExists(connection, clientId)) {
        TVTGridDataClass* row = grid ? grid->FindRowByID(clientId) : nullptr;
        const int nameField = row ? grid->FieldIndexByName(QStringLiteral("fname")) : -1;
        // The name is read before the row is removed, because the row object cannot be relied on
        // once the grid has let it go. Without a grid or a row the message does without a name.
        const QString name = nameField >= 0 ? row->GetAsString(nameField) : QString();
        if (row)
            grid->RemoveRow(row);
        HtmlMsgError(name.isEmpty() ? QStringLiteral("Клиент удалён другим пользователем: карточка не открыта.")
                                    : QStringLiteral("Клиент «%1» удалён другим пользователем: карточка не открыта.")
                                          .arg(name.toHtmlEscaped()));
        return nullptr;
    }
    // The opener's document hears the card's saves.
    TChildDoc* doc = NewChildDoc(clientId, ChildDocOf(grid));
    // The constructor gives an empty card; InitCard has to follow at once to load the client and
    // show the window.
    auto* form = new TfFormClientEdit(doc, connection);
    form->InitCard(clientId, grid);
    return form;
}

// Uses the same search as ShowClientEdit, so true means that opening this client would bring up
// the existing card instead of a new one.
bool IsClientEditOpen(int clientId)
{
    return FindChildForm<TfFormClientEdit>(clientId, true, false) != nullptr;
}

} // namespace kv
