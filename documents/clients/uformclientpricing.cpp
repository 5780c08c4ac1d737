/*
 * Shows one client's price policy as grid rows and turns the edited rows back into the policy text
 * of the client record. Reload copies the text out of the record, the grid's load parses that copy
 * into rows, and WriteBack builds the text again when the window closes. Loading a file and
 * clearing change the record's text first and then reload the grid from it. Init has to follow the
 * constructor, because the grid and the link to the record are set up there.
 */
#include "documents/clients/uformclientpricing.h"

#include "app/routines.h"
#include "controls/alignlayout.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "documents/clients/pricinglistquery.h"
#include "documents/clients/uclientdata.h"
#include "grid/gridroutines.h"
#include "grid/uvtgrid.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QStringDecoder>

namespace kv {

namespace {

// One grid column. The caption is decoded as UTF-8 because it holds Russian text, while the field
// name is read as Latin-1 and has to match a field of the loaded rows.
struct PricingColumn {
    const char* caption;
    const char* field;
    Qt::Alignment alignment;
    int width;
};

// The columns are added in this order. A row can carry more fields than are shown: WriteBack also
// asks for FProductDates, which has no column here.
const PricingColumn kColumns[] = {
    {"Категория цен", "FCategoryPrice", Qt::AlignLeft, 150},
    {"Наценка %", "FDiscountPercent", Qt::AlignHCenter, 80},
    {"Наценка в валюте", "FDiscountPrice", Qt::AlignHCenter, 80},
    {"Товар -  группа товара", "FProductNumber", Qt::AlignLeft, 200},
    {"Сумма продаж нач", "FSumMin", Qt::AlignRight, 100},
    {"Сумма продаж кон", "FSumMax", Qt::AlignRight, 100},
    {"Бренд", "FBrand", Qt::AlignLeft, 200},
    {"Номенклатурная группа", "FProductCategory", Qt::AlignLeft, 200},
    {"Цена начальная", "FPriceMin", Qt::AlignRight, 100},
    {"Цена конечная", "FPriceMax", Qt::AlignRight, 100},
};

// A row value as the rule line carries it: numbers with ".".
QString RowText(TVTGrid* grid, TVTGridDataClass* row, const char* field)
{
    // A field the grid does not know gives a null string instead of an error, so the caller still
    // gets a text for that place in the row.
    const int index = grid->FieldIndexByName(QLatin1String(field));
    if (index < 0)
        return QString();
    // Only floats need their own path: 12.5 has to become "12.5" whatever decimal sign the user's
    // locale has. Other kinds keep the grid's own text.
    if (row->ValueKind(index) == ftFloat)
        return FloatToStrPoint(row->GetAsFloat(index));
    return row->GetAsString(index);
}

} // namespace

// Builds the toolbar and its actions only. m_grid stays null until Init, which is why
// UpdateActions checks it before use.
TfFormClientPricing::TfFormClientPricing(TChildDoc* doc, TNativeConnection* connection)
    : TfBaseChildForm(doc, connection)
{
    setObjectName(QStringLiteral("fFormClientPricing"));
    PCONTAINER = new QWidget(this);
    PCONTAINER->setObjectName(QStringLiteral("PCONTAINER"));
    Toolbar = new QWidget(PCONTAINER);
    Toolbar->setObjectName(QStringLiteral("Toolbar"));
    Toolbar->setFixedHeight(28);
    AlignChild(Toolbar, TAlign::alTop, {2, 2, 2, 0});

    auto action = [this](const char* name, const QString& text, void (TfFormClientPricing::*slot)(),
                         const QIcon& icon) {
        auto* a = new QAction(icon, text, this);
        a->setObjectName(QLatin1String(name));
        if (slot)
            connect(a, &QAction::triggered, this, slot);
        return a;
    };
    aLoadFromFile = action("aLoadFromFile", QStringLiteral("Загрузить из файла"),
                           &TfFormClientPricing::aLoadFromFileExecute, ToolbarIcon(14));
    aClear = action("aClear", QStringLiteral("Очистить"), &TfFormClientPricing::aClearExecute, ToolbarIcon(24));
    aDelete = action("aDelete", QStringLiteral("Удалить"), &TfFormClientPricing::aDeleteExecute, ToolbarIcon(26));
    aEdit = action("aEdit", QStringLiteral("Изменить"), nullptr, ToolbarIcon(29));
    aAdd = action("aAdd", QStringLiteral("Добавить"), &TfFormClientPricing::aAddExecute,
                  ImageListIcon(GridImages().Icons16, 6));
    auto* bar = new QHBoxLayout(Toolbar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(2);
    for (QAction* a : {aLoadFromFile, aClear, aDelete, aEdit, aAdd}) {
        auto* button = new TSpeedButtonEx(Toolbar);
        button->SetFlat(true);
        button->SetAutoSize(true);
        button->SetAction(a);
        button->SetShowCaption(true);
        bar->addWidget(button);
    }
    bar->addStretch(1);

    OpenDialog = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Открыть текстовый файл ценовой политики"), QString(),
                                            QStringLiteral("*.txt"));
    };
    SetModalMode(true);
    SetSettingsName(QStringLiteral("ClientPricing"));
    DockInTab(PCONTAINER);
}

TfFormClientPricing::~TfFormClientPricing() = default;

// The fields are set first because the calls below read them: the title needs the client, the grid
// needs the edit flag, and Reload needs the record. The client must not be null here, since its
// name is read without a check.
void TfFormClientPricing::Init(int clientId, TClientDataClass* client, bool editable)
{
    m_clientId = clientId;
    m_client = client;
    m_editable = editable;
    setWindowTitle(QStringLiteral("Ценовая политика клиента:") + QLatin1Char(' ') + client->Name());
    // No database is read for this grid. The query handed back is a list filled from m_loadText,
    // so the policy rules reach the grid the same way as the rows of a query would.
    m_grid = CreateVTGrid(
        QStringLiteral("clientpricinglist"), PCONTAINER,
        [this](TNativeQuery*& query) {
            // Runs in the load's thread: it reads only the text taken before the load.
            auto* list = new TNativeQueryPricingList();
            list->LoadFromText(m_loadText);
            query = list;
        },
        nullptr, [this](TVTGrid*, TVTGridDataClass*, int) { UpdateActions(); }, nullptr, nullptr, nullptr, nullptr,
        nullptr, editable, false);
    for (const PricingColumn& c : kColumns)
        AddGridTitleColumn(m_grid, QString::fromUtf8(c.caption), QLatin1String(c.field), c.alignment, c.width);
    // Connected before Reload starts the load, so the end of the first load also switches the
    // buttons.
    m_grid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { UpdateActions(); });
    AlignChild(m_grid, TAlign::alClient);
    if (ChildDoc())
        ChildDoc()->show();
    Reload();
    SetControlsReady(true);
    UpdateActions();
}

// Takes a fresh copy of the policy text before the load starts, because the load's thread must not
// touch the client record. Rows edited in the grid but not yet written back are dropped. Without a
// record the text is empty.
void TfFormClientPricing::Reload()
{
    m_loadText = m_client ? m_client->Pricing() : QString();
    m_grid->Clear();
    m_grid->LoadData(-1);
}

void TfFormClientPricing::UpdateActions()
{
    if (!m_grid)
        return;
    // While a load is running the row count says nothing final, so the actions that need a row
    // wait for its end.
    const bool rows = m_grid->DataLoaded() && m_grid->RowCount() > 0;
    aClear->setEnabled(m_editable && rows);
    aDelete->setEnabled(m_editable && rows);
    aEdit->setEnabled(m_editable && rows);
    // Adding must also work on an empty list, so it needs a finished load but no rows. Loading a
    // file replaces the whole text and needs neither.
    aAdd->setEnabled(m_editable && m_grid->DataLoaded());
    aLoadFromFile->setEnabled(m_editable);
}

// Replaces the whole policy with the text of the chosen file; nothing is merged with the present
// rules. A cancelled dialog changes nothing, and a file that cannot be opened ends in an exception
// before the record is touched.
void TfFormClientPricing::aLoadFromFileExecute()
{
    if (!m_editable || !m_client)
        return;
    const QString path = OpenDialog ? OpenDialog() : QString();
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Не удается открыть файл %1").arg(path).toStdString());
    const QString text = QString::fromUtf8(file.readAll());
    // The text is parsed into a throwaway object first, so a wrong file is refused while the
    // record still has its old policy. One rule or one personal price is enough to accept it.
    TCustomerPricing scratch;
    scratch.LoadFromText(text);
    if (scratch.Rules.Count() == 0 && scratch.PersonalPriceCount() == 0) {
        HtmlMsgError(QStringLiteral("Содержимое не является корректными данными ценовой политики!"));
        return;
    }
    // The record gets the file's text as read, not a text rebuilt from the parsed object. Reload
    // then has to follow, or the grid would still show the old rows and write them back on
    // closing.
    m_client->SetPricing(text);
    Reload();
}

void TfFormClientPricing::aClearExecute()
{
    if (!m_editable || !m_client)
        return;
    if (HtmlMsgQuestion(QStringLiteral("Очистить список ценовой политики?")) != TfDialogHtml::ResultYes)
        return;
    m_client->SetPricing(QString());
    Reload();
}

void TfFormClientPricing::aAddExecute()
{
    if (!m_editable || !m_grid->DataLoaded())
        return;
    // The setters below name no row, so they depend on the appended row being the current one.
    m_grid->AppendRow(0);
    m_grid->SetValueAsString(QStringLiteral("FCategoryPrice"), QStringLiteral("000001"));
    m_grid->SetValueAsFloat(QStringLiteral("FDiscountPercent"), 0);
    m_grid->SetValueAsFloat(QStringLiteral("FSumMin"), 0);
    // The upper limits are huge so that a new rule covers any usual sum or price until the user
    // narrows it: 0 to 10^14 for the sum, 0 to 10^13 for the price.
    m_grid->SetValueAsFloat(QStringLiteral("FSumMax"), 100000000000000.0);
    m_grid->SetValueAsFloat(QStringLiteral("FPriceMin"), 0);
    m_grid->SetValueAsFloat(QStringLiteral("FPriceMax"), 10000000000000.0);
    m_grid->viewport()->update();
    UpdateActions();
    m_grid->EditNewRow(m_grid->FocusedRow());
}

void TfFormClientPricing::aDeleteExecute()
{
    // Deleting changes the grid only. The record keeps the rule until WriteBack runs.
    if (!m_editable || !m_grid->FocusedRow())
        return;
    m_grid->DeleteFocusedRow();
    UpdateActions();
}

// An unfinished load must not be written back: the missing rows would look like deleted rules. A
// read-only window and one without a record stop here too.
void TfFormClientPricing::WriteBack()
{
    if (!m_editable || !m_client || !m_grid || !m_grid->DataLoaded())
        return;
    std::vector<TPricingRowTexts> rows;
    for (int i = 0; i < m_grid->RowCount(); ++i) {
        TVTGridDataClass* row = m_grid->RowAt(i);
        auto text = [&](const char* field) { return RowText(m_grid, row, field); };
        // The texts fill TPricingRowTexts by position, so their order has to match its members.
        rows.push_back({text("FCategoryPrice"), text("FDiscountPercent"), text("FDiscountPrice"),
                        text("FProductNumber"), text("FSumMin"), text("FSumMax"), text("FProductDates"),
                        text("FBrand"), text("FProductCategory"), text("FPriceMin"), text("FPriceMax")});
    }
    // The old text goes in along with the rows, and the record is set only if the result differs
    // from what it holds.
    const QString text = PricingTextAfterEdit(m_client->Pricing(), rows);
    if (text != m_client->Pricing())
        m_client->SetPricing(text);
}

// Closing still runs FormClosing and so WriteBack, which returns at once because m_client is null
// by then.
void TfFormClientPricing::CloseWrittenBack()
{
    // The card has taken the rows and is about to free its record: the window has nothing left
    // to write to.
    m_client = nullptr;
    if (ChildDoc())
        ChildDoc()->close();
}

void TfFormClientPricing::FormClosing()
{
    WriteBack();
}

// Looks through the open forms of all kinds; the cast skips those that are not price-policy
// windows.
TfFormClientPricing* FindClientPricing(int clientId)
{
    for (TfBaseChildForm* form : TfBaseChildForm::OpenForms())
        if (auto* pricing = qobject_cast<TfFormClientPricing*>(form); pricing && pricing->ClientId() == clientId)
            return pricing;
    return nullptr;
}

TfFormClientPricing* ShowClientPricing(TNativeConnection* connection, int clientId, TClientDataClass* client,
                                       bool editable)
{
    // An open window keeps the record and the edit flag it was started with; the ones passed in
    // are used only for a new window.
    if (auto* open = FindClientPricing(clientId)) {
        if (open->ChildDoc())
            ActivateChildDoc(open->ChildDoc());
        return open;
    }
    TChildDoc* doc = NewChildDoc(clientId);
    auto* form = new TfFormClientPricing(doc, connection);
    form->Init(clientId, client, editable);
    return form;
}

} // namespace kv
