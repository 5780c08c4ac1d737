/*
 * Shows the product lines of one document in a grid, and lets the user add, edit, delete and
 * export them. ShowLines builds a new grid for each new document, and the grid loads its rows in a
 * thread of its own, so whatever touches rows asks GridReady first. Adding and deleting end in
 * LinesWritten, which has the totals recomputed. Editing brings its totals along and goes through
 * ShowEditedLine. Both ways meet in LinesShown, which sets the changed flag, refreshes the actions
 * and calls the card back.
 */
#include "documents/card/fframedocumentproducts.h"

#include "app/data/guardedupdate.h"
#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "app/modulehooks.h"
#include "app/routines.h"
#include "app/shownnumbers.h"
#include "app/tableroutines.h"
#include "controls/udialoghtml.h"
#include "documents/card/fdialogaddtocart.h"
#include "documents/data/documentdataclass.h"
#include "grid/gridroutines.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddatathread.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>

namespace kv {

namespace {

// A value of the focused row; a field the grid does not have reads as empty.
QString RowText(TVTGrid* grid, const QString& name)
{
    // A null grid, no focused row and an unknown field all end in an empty text, so callers need
    // no checks of their own; toInt then makes 0 of it.
    TVTGridDataClass* row = grid ? grid->FocusedRow() : nullptr;
    const int index = row ? row->FieldIndexByName(name) : -1;
    return index >= 0 ? row->GetAsString(index) : QString();
}

// A number of the focused row: the value itself, or a text field read as the grid shows it.
double RowNumber(TVTGrid* grid, const QString& name)
{
    TVTGridDataClass* row = grid ? grid->FocusedRow() : nullptr;
    const int index = row ? row->FieldIndexByName(name) : -1;
    if (index < 0)
        return 0;
    // A text column goes through ReadShownNumber because its content is formatted for display; the
    // other kinds are read as floats directly.
    return row->ValueKind(index) == ftString ? ReadShownNumber(row->GetAsString(index)) : row->GetAsFloat(index);
}

} // namespace

// The actions are created before SetupToolbar, which puts them on buttons, and before
// UpdateActions, which dereferences them. With no document and no grid yet, that last call leaves
// all four disabled.
TfFrameDocumentProducts::TfFrameDocumentProducts(QWidget* parent, TNativeConnection* connection)
    : TfFrameBase(parent), m_connection(connection)
{
    setObjectName(QStringLiteral("fFrameDocumentProducts"));
    auto action = [this](const char* name, const QString& text, void (TfFrameDocumentProducts::*slot)(),
                         const QIcon& icon) {
        auto* a = new QAction(icon, text, this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    aAddProduct = action("aAddProduct", QStringLiteral("Добавить"), &TfFrameDocumentProducts::aAddProductExecute,
                         ImageListIcon(GridImages().Icons16, 6));
    aCartEditQty = action("aCartEditQty", QStringLiteral("Изменить количество"),
                          &TfFrameDocumentProducts::aCartEditQtyExecute, ImageListIcon(GridImages().Icons16, 4));
    aCartPosDelete = action("aCartPosDelete", QStringLiteral("Удалить"), &TfFrameDocumentProducts::aCartPosDeleteExecute,
                            ToolbarIcon(26));
    aExportCSV = action("aExportCSV", QStringLiteral("Экспорт таблицы"), &TfFrameDocumentProducts::aExportCSVExecute,
                        ToolbarIcon(5));
    // Kept in a replaceable function, so a caller can supply the path without a file dialog. An
    // empty result means cancelled, which is also what getSaveFileName returns on cancel.
    ExportDialog = [this](const QString& start) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить таблицу в файл"), start,
                                            QStringLiteral("Текстковый файл с разделителем ; (*.csv)"));
    };

    TOOLBARPANEL = NewToolbarPanel(this);
    PANEL_PRODUCTS = new QWidget(this);
    PANEL_PRODUCTS->setObjectName(QStringLiteral("PANEL_PRODUCTS"));
    AlignChild(PANEL_PRODUCTS, TAlign::alClient, {2, 2, 2, 2});
    SetupToolbar(nullptr);
    UpdateActions();
}

TfFrameDocumentProducts::~TfFrameDocumentProducts()
{
    // The grid's events refer to this frame: the grid goes first.
    delete m_grid.data();
}

void TfFrameDocumentProducts::SetupToolbar(QWidget* panel)
{
    // Null selects the frame's own panel, as the constructor does; a host can pass a panel of its
    // own instead.
    TfFrameBase::SetupToolbar(panel ? panel : TOOLBARPANEL);
    // 100 wide, or as wide as a longer caption needs to stay on one line.
    for (QAction* a : {aAddProduct, aCartEditQty, aCartPosDelete}) {
        TSpeedButtonEx* button = AddToolbarButton(a, true);
        // The 40 is added to the text width: a caption 130 pixels wide gives a button of 170,
        // while one of 50 gives 90 and is raised to 100.
        button->setFixedWidth(std::max(100, button->fontMetrics().horizontalAdvance(a->text()) + 40));
    }
}

void TfFrameDocumentProducts::SetEditable(bool editable)
{
    m_editable = editable;
    UpdateActions();
}

bool TfFrameDocumentProducts::GridReady() const
{
    // The three conditions are a grid that exists, no loading thread still attached, and a
    // finished load. While any of them fails, rows must not be read or changed.
    return m_grid && m_grid->DataThread() == nullptr && m_grid->DataLoaded();
}

void TfFrameDocumentProducts::UpdateActions()
{
    // GridReady comes first, so RowCount is not asked of a missing or loading grid.
    const bool rows = GridReady() && m_grid->RowCount() > 0;
    // Adding needs a document and the catalog hook but no loaded grid, because the line is written
    // to the database and the grid only displays it.
    aAddProduct->setEnabled(m_document && m_editable && bool(ModuleHooks().OpenCatalogForSelection));
    aCartEditQty->setEnabled(m_editable && rows && m_grid->FocusedRow());
    // m_editable is left out on purpose: deleting depends on a right of its own, checked in
    // aCartPosDeleteExecute.
    aCartPosDelete->setEnabled(rows && m_grid->FocusedRow());
    aExportCSV->setEnabled(rows);
}

// A repeated call with the same document returns at once and keeps the grid as it is. Another
// document replaces the grid entirely, since its layout name, its query and its columns depend on
// the document and its type.
void TfFrameDocumentProducts::ShowLines(TDocumentDataClass* document)
{
    if (document == m_document)
        return;
    m_document = document;
    m_typeId = document->GetInteger(QStringLiteral("FIDADM_DOCTYPE"));
    // Type 5 gives "register_doctype_5", the name under which the delete right is looked up.
    m_rightName = QStringLiteral("register_doctype_") + QString::number(m_typeId);
    delete m_grid.data();
    // The query callback captures this number by value, so it does not have to reach into the
    // document when it builds the SQL.
    const int documentId = document->ID;
    m_grid = CreateVTGrid(
        QStringLiteral("documentproducts_doctype_") + QString::number(m_typeId), PANEL_PRODUCTS,
        [this](TNativeQuery*& query) {
            // Loading runs in the grid's thread, which gets an attachment of its own.
            auto* own = new TNativeQueryFirebird();
            own->Params() = m_connection->Params();
            query = own;
        },
        [documentId](TVTGrid*, QString& sql) { sql = BuildOrderLinesSQL(documentId); },
        [this](TVTGrid*, TVTGridDataClass*, int) { UpdateActions(); },
        [this](TVTGrid*) {
            if (aCartEditQty->isEnabled())
                aCartEditQty->trigger();
        },
        nullptr, nullptr, nullptr, nullptr, false, false);
    m_grid->setObjectName(QStringLiteral("gridProducts"));
    m_grid->SetSortSupport(true);
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Owned by the grid, so it goes when the grid is replaced; the other four actions belong to
    // the frame and are added to each new grid.
    auto* separator = new QAction(m_grid);
    separator->setSeparator(true);
    m_grid->addActions({aAddProduct, aCartEditQty, aCartPosDelete, separator, aExportCSV});
    // Until the load has ended GridReady is false and the row actions stay disabled; this is the
    // moment they can become enabled.
    m_grid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { UpdateActions(); });
    ListenToRecordChanges(m_grid, m_connection, QStringLiteral("TADM_ORDERPRODUCTS"));
    // The layout stored for the document type is applied before LoadData starts the loading.
    m_grid->LoadLayout(GetDocTypeDetailViewport(m_connection, m_typeId));
    AlignChild(m_grid, TAlign::alClient);
    m_grid->SetDelayOpen(false);
    m_grid->LoadData(-1);
    UpdateActions();
}

// For writes that bring no totals back: the document fetches its totals over the connection, the
// grid sums its footer again, and LinesShown reports the change. It must run after the write, or
// the old totals would be shown.
void TfFrameDocumentProducts::LinesWritten()
{
    m_document->UpdateTotals(m_connection);
    if (m_grid)
        m_grid->CalcColumnTotals();
    LinesShown();
}

void TfFrameDocumentProducts::LinesShown()
{
    // Set before the callback, so that a card asking GetStateValue from inside it already gets 1.
    LinesChanged = true;
    UpdateActions();
    if (OnLinesChanged)
        OnLinesChanged();
}

void TfFrameDocumentProducts::aCartEditQtyExecute()
{
    // The same conditions as for the enabled action, repeated because this method is public and
    // can be called without the action.
    if (!m_editable || !GridReady() || !m_grid->FocusedRow())
        return;
    TVTGridDataClass* row = m_grid->FocusedRow();
    const int lineId = row->ID;
    double basePrice = RowNumber(m_grid, QStringLiteral("FBASEPRICE"));
    double price = RowNumber(m_grid, QStringLiteral("FPRICE"));
    double qty = RowNumber(m_grid, QStringLiteral("FQTY"));
    double amount = RowNumber(m_grid, QStringLiteral("FAMOUNT"));
    int optionId = RowText(m_grid, QStringLiteral("foptionid")).toInt();
    QString optionName = RowText(m_grid, QStringLiteral("foptionname"));
    TDocumentTotals totals;
    // The dialog works on these local copies, and a false result leaves the row and the document's
    // totals as they were. On success the quantity and prices go on to ShowEditedLine together
    // with the totals.
    if (!EditCartLine(m_connection, 0, m_grid, lineId, RowText(m_grid, QStringLiteral("fidproducts")).toInt(),
                      m_document->ID, qty, basePrice, price, amount, optionId, optionName, &totals))
        return;
    ShowEditedLine(row, qty, price, basePrice, totals);
}

void TfFrameDocumentProducts::ShowEditedLine(TVTGridDataClass* row, double qty, double price, double basePrice,
                                             const TDocumentTotals& totals)
{
    m_grid->ChangeRow(row, [&] {
        // Quantity 3 at price 90 and base price 100 gives FAMOUNT 270 and FAMOUNTBASECALC 300. A
        // field the grid lacks is skipped.
        for (const auto& [name, value] : {std::pair{"FPRICE", price}, std::pair{"FQTY", qty},
                                          std::pair{"FAMOUNT", qty * price},
                                          std::pair{"FAMOUNTBASECALC", qty * basePrice}})
            if (row->FieldIndexByName(QLatin1String(name)) >= 0)
                row->SetFloatByName(QLatin1String(name), value);
    });
    // The totals came with the edit, so no query is needed here, unlike in LinesWritten.
    m_document->TakeTotals(totals);
    LinesShown();
}

void TfFrameDocumentProducts::aAddProductExecute()
{
    if (!m_document || !m_editable || !ModuleHooks().OpenCatalogForSelection)
        return;
    // Pending edits of the document are saved before the catalog opens. Any answer but Yes, or an
    // edit conflict while saving, ends the command with nothing added.
    if (m_document->Modified) {
        if (HtmlMsgQuestion(QStringLiteral("Сохранить изменения?")) != TfDialogHtml::ResultYes)
            return;
        try {
            m_document->Save(m_connection);
        } catch (const EEditConflict& conflict) {
            HtmlMsgError(conflict.Message().toHtmlEscaped());
            return;
        }
    }
    // The selection may arrive after the card has been closed; the guarded pointer is then null
    // and the choice is dropped.
    QPointer<TfFrameDocumentProducts> self(this);
    ModuleHooks().OpenCatalogForSelection(m_connection,
                                          [self](int productId, const QString& price, const QString& attrList) {
                                              if (self)
                                                  self->AddCatalogProduct(productId, price, attrList);
                                          });
}

void TfFrameDocumentProducts::AddCatalogProduct(int productId, const QString& priceText, const QString& attrList)
{
    // Checked again because the document's state may have changed between opening the catalog and
    // choosing a product.
    if (!m_document || !m_editable)
        return;
    const double price = StrToFloatAnySep(priceText);
    auto q = CreateNativeQuery(m_connection);
    q->SetSQL(QStringLiteral("select first 1 * from tproducts where fid=") + QString::number(productId));
    q->Open();
    // The product is no longer in the table: no line is written and the totals stay untouched.
    if (q->Eof())
        return;
    const int categoryId = q->FieldAsInteger(QStringLiteral("fiddirectories"));
    const QString number = q->FieldAsString(QStringLiteral("fnumber"));
    const QString name = q->FieldAsString(QStringLiteral("fname"));
    const QString categoryName = q->FieldAsString(QStringLiteral("fdirname"));
    bool inserted = false;
    // The line is written whether or not the grid is ready; only the display below depends on the
    // grid.
    const int lineId = m_document->AddProductLine(m_connection, productId, categoryId, number, name, categoryName,
                                                  attrList, QString(), 0, QString(), 1, price, inserted);
    if (m_grid && GridReady()) {
        TVTGridDataClass* row = inserted ? m_grid->AppendRow(lineId) : m_grid->FocusedRow();
        if (row) {
            auto set = [row](const char* field, const QString& text) {
                if (row->FieldIndexByName(QLatin1String(field)) >= 0)
                    row->SetStringByName(QLatin1String(field), text);
            };
            set("fidproducts", QString::number(productId));
            set("fiddirectories", QString::number(categoryId));
            set("FNUMBER", number);
            set("FNAME", name);
            set("fdirname", categoryName);
            set("FATTRLISTXML", attrList);
            set("foptionid", QStringLiteral("0"));
            set("foptionname", QString());
            // At quantity 1 the amount equals the price, so both fields take the same number.
            for (const char* field : {"FPRICE", "FAMOUNT"})
                if (row->FieldIndexByName(QLatin1String(field)) >= 0)
                    row->SetFloatByName(QLatin1String(field), price);
            if (row->FieldIndexByName(QStringLiteral("FQTY")) >= 0)
                row->SetFloatByName(QStringLiteral("FQTY"), 1);
        }
        m_grid->viewport()->update();
        m_grid->setFocus();
    }
    LinesWritten();
}

void TfFrameDocumentProducts::aCartPosDeleteExecute()
{
    // The right is checked before the question, so a user without it is not asked to confirm.
    if (!GridReady() || !m_grid->FocusedRow() || !AppUser().HasRight(m_rightName, rmDelete, true))
        return;
    if (HtmlMsgQuestion(QStringLiteral("Вы действительно хотите <b>удалить</b> позицию «%1»?")
                            .arg(RowText(m_grid, QStringLiteral("fname"))))
        != TfDialogHtml::ResultYes)
        return;
    DeleteFocusedRowFromTable(m_connection, m_grid, QStringLiteral("tadm_orderproducts"), QStringLiteral("fid"));
    // The totals follow the lines at once, as after adding and editing.
    LinesWritten();
}

void TfFrameDocumentProducts::aExportCSVExecute()
{
    if (!GridReady() || m_grid->RowCount() == 0 || !m_document)
        return;
    // The key contains the object name set in the constructor; changing that name would lose the
    // remembered path.
    const QString key = QStringLiteral("windows/") + objectName() + QStringLiteral("/ExportDialog/FileName");
    // Starts at the last export path, or at the document's name with ".csv" when none is stored
    // yet.
    const QString start = ConfigReadString(key, m_document->GetString(QStringLiteral("FDOCNAME")) + QStringLiteral(".csv"));
    const QString path = ExportDialog ? ExportDialog(start) : QString();
    if (path.isEmpty())
        return;
    // Stored before the export runs, so the chosen path is remembered even when writing the file
    // fails.
    ConfigWriteString(key, path);
    try {
        m_grid->SaveToTextFile(path);
    } catch (const std::exception& e) {
        HtmlMsgError(QString::fromUtf8(e.what()));
        return;
    }
    const QFileInfo file(path);
    HtmlMsgInformation(PlainInMessage(QStringLiteral("Файл \"%1\" сохранен по пути: \"%2\"").arg(file.fileName(), file.absolutePath())));
}

} // namespace kv
