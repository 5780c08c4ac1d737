/*
 * Edits a set type's three texts and its list of values, each of which can be bound to a catalog
 * product. A new value starts without a product; aSelectProductExecute then opens the catalog, and
 * its answer comes back later through ProductSelected, which copies the product's key, number and
 * name into the focused value. The same choice may also fill the code sign if that is still empty.
 * The values are written as they change, the three texts on closing.
 */
#include "catalog/options/uformcatalogsettypeedit.h"

#include "app/applog.h"
#include "app/config/appconst.h"
#include "app/data/unativesqlfirebird.h"
#include "app/routines.h"
#include "catalog/editor/editorparts.h"
#include "catalog/window/uformcatalog.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "grid/gridroutines.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>

namespace kv {

namespace {

const QString sgridcolnumber = QStringLiteral("Код");
const QString sgridcoltitle = QStringLiteral("Наименование");
const QString soptionvaluenew = QStringLiteral("Новое значение ");

} // namespace

TfCatalogSetTypeEdit::TfCatalogSetTypeEdit(TChildDoc* doc, TNativeConnection* connection)
    : TfValueListEditor(doc, connection, QStringLiteral("tprod_set_type_value"), QStringLiteral("settypevalue"))
{
    setObjectName(QStringLiteral("fCatalogSetTypeEdit"));
    setWindowTitle(QStringLiteral("Список значений вида опций комплекта"));
    // One action serves both the grid's menu and the toolbar, so UpdateActions enables or greys
    // the two together.
    aSelectProduct = MakeAction(this, "aSelectProduct", QStringLiteral("Выбрать позицию"), ToolbarIcon(40));
    connect(aSelectProduct, &QAction::triggered, this, &TfCatalogSetTypeEdit::aSelectProductExecute);
    GridPopupMenu->addSeparator();
    GridPopupMenu->addAction(aSelectProduct);
    AddBarButton(ToolbarCatalogOptionsType, aSelectProduct, true);

    PFIELDS->setFixedHeight(94);
    EditTitle = AddCaptionedField(PFIELDS, "EditTitle", QStringLiteral("Наименование:"), 100);
    EditSHTitle = AddCaptionedField(PFIELDS, "EditSHTitle", QStringLiteral("Сокращенное:"), 100);
    EditSign = AddCaptionedField(PFIELDS, "EditSign", QStringLiteral("Признак кода:"), 100);
    LimitToColumns(connection, QStringLiteral("TPROD_SET_TYPE"),
                   {{EditTitle, "FNAME"}, {EditSHTitle, "FSHNAME"}, {EditSign, "FSIGN"}});
    // The three texts are written on closing, empty ones too.
    SetRecord(QStringLiteral("TPROD_SET_TYPE"),
              {{EditTitle, {"FNAME", u"Наименование", TGuardKind::Text}, true},
               {EditSHTitle, {"FSHNAME", u"Сокращенное", TGuardKind::Text}, true},
               {EditSign, {"FSIGN", u"Признак кода", TGuardKind::Text}, true}});
    UpdateActions();
    resize(560, 440);
    DockInTab(PCONTAINER);
}

// The record is loaded before the grid because ListSQL asks for the values of Key(). The controls
// are declared ready last, once everything is filled.
void TfCatalogSetTypeEdit::LoadSetType(int key)
{
    LoadRecord(key);
    BuildValueGrid();
    SetControlsReady(true);
}

QString TfCatalogSetTypeEdit::ListSQL() const
{
    // The list follows forder, not the name. A new value takes its own key as forder, so with
    // growing keys it lands after the earlier ones.
    return QStringLiteral("select fid,fidset_type,fidproduct,fnumber,fname,forder  from tprod_set_type_value where "
                          "fidset_type=")
           + QString::number(Key()) + QStringLiteral(" order by forder");
}

void TfCatalogSetTypeEdit::AddColumns(TVTGrid* grid)
{
    AddGridTitleColumn(grid, sgridcolnumber, QStringLiteral("FNUMBER"), Qt::AlignLeft, 80);
    AddGridTitleColumn(grid, sgridcoltitle, QStringLiteral("FNAME"), Qt::AlignLeft, 150);
    grid->header()->setSectionResizeMode(1, QHeaderView::Stretch);
}

void TfCatalogSetTypeEdit::UpdateActions()
{
    // The base class goes first, since the product choice simply copies the state of
    // aDelOptionsType: a value that may not be deleted may not be rebound either. The action is
    // null until the constructor creates it.
    TfValueListEditor::UpdateActions();
    if (aSelectProduct)
        aSelectProduct->setEnabled(aDelOptionsType->isEnabled());
}

// Number, name and position all derive from the new key: key 31 gives the name "Новое значение
// 31", the number 31 padded to 8 places and forder 31.
void TfCatalogSetTypeEdit::aAddOptionTypeExecute()
{
    const int key = static_cast<int>(Connection()->GetNextValue(QStringLiteral("TPROD_SET_TYPE_VALUE")));
    const QString number = PadLeftZeros(QString::number(key), 8);
    const QString name = soptionvaluenew + QString::number(key);
    auto q = CreateNativeQuery(Connection());
    q->SetSQL(QStringLiteral("   insert into tprod_set_type_value (fid,fidset_type,fidproduct,fnumber,fname,forder)  "
                             "values (:fid,:fidset_type,:fidproduct,:fnumber,:fname,:forder)"));
    q->SetParamIntegerByName(QStringLiteral("fid"), key);
    q->SetParamIntegerByName(QStringLiteral("fidset_type"), Key());
    // 0 stands for no product yet; ProductSelected replaces it.
    q->SetParamIntegerByName(QStringLiteral("fidproduct"), 0);
    q->SetParamStringByName(QStringLiteral("fnumber"), number);
    q->SetParamStringByName(QStringLiteral("fname"), name);
    q->SetParamIntegerByName(QStringLiteral("forder"), key);
    try {
        q->ExecSQL();
    } catch (const std::exception& failure) {
        // Shown as HTML, hence the escaping. The return leaves the grid without a row for a value
        // that was not stored.
        HtmlMsgError(SaveRefusalText(failure, QStringLiteral("Значение не добавлено.")).toHtmlEscaped());
        return;
    }
    // The row receives the same texts as the insert, so the list need not be read again. A column
    // added to the insert and shown in the grid belongs here too.
    AppendValueRow(key, {{QStringLiteral("FIDSET_TYPE"), QString::number(Key())},
                         {QStringLiteral("FNUMBER"), number},
                         {QStringLiteral("FNAME"), name},
                         {QStringLiteral("FORDER"), QString::number(key)}});
}

void TfCatalogSetTypeEdit::aSelectProductExecute()
{
    // A direct call bypasses the action's own enabled state, so it is refreshed and tested here.
    UpdateActions();
    if (!aSelectProduct->isEnabled())
        return;
    // The answer arrives after this method has returned, and the form may be closed by then. The
    // QPointer turns null in that case and the choice is dropped.
    QPointer<TfCatalogSetTypeEdit> self(this);
    OpenCatalogForSelection(this, Connection(),
                            [self](QObject*, int code, const QString&, const QString&, const QString&,
                                   const QString&) {
                                if (self)
                                    self->ProductSelected(code);
                            });
}

void TfCatalogSetTypeEdit::ProductSelected(int productId)
{
    // The product goes to the row focused when the answer arrives, which need not be the one
    // focused when the catalog opened; with no row focused nothing happens.
    if (!Grid() || !Grid()->FocusedRow())
        return;
    auto q = CreateNativeQuery(Connection());
    // All columns are read because the sign's column is named by a setting and is not known here.
    q->SetSQL(QStringLiteral("select first 1 * from tproducts where fid=:fid"));
    q->SetParamIntegerByName(QStringLiteral("fid"), productId);
    q->Open();
    if (q->Eof())
        return;
    // A product's number and name may be longer than the value's columns: they are cut to them,
    // and the user is told what was kept.
    QStringList cuts;
    // Returns the text unchanged up to the length, otherwise its first characters, and notes the
    // cut. A number of 23 characters keeps 20; one of exactly 20 is not touched. The notes are
    // escaped here because they are later joined with line-break tags.
    auto fit = [&cuts](const QString& text, int length, const QString& caption) {
        if (text.size() <= length)
            return text;
        cuts << CutValueText(caption, text, length).toHtmlEscaped();
        return text.left(length);
    };
    // The three fields go in one write, so the value's number and name change along with its
    // product. Building this list also fills cuts, which is why the message comes after it.
    WriteFocusedValue({{QStringLiteral("FIDPRODUCT"), QString::number(productId)},
                       {QStringLiteral("FNUMBER"), fit(q->FieldAsString(QStringLiteral("FNUMBER")), 20, QStringLiteral("Код"))},
                       {QStringLiteral("FNAME"), fit(q->FieldAsString(QStringLiteral("FNAME")), 255, QStringLiteral("Наименование"))}});
    if (!cuts.isEmpty())
        HtmlMsgInformation(cuts.join(QStringLiteral("<br>")));
    // A sign already present is kept, whether typed or taken from an earlier product. The setting
    // "None" means there is no such column.
    const QString signColumn = AppConst().ProductTypeSignField;
    if (!EditSign->Text().isEmpty() || signColumn == QLatin1String("None"))
        return;
    // The sign is a convenience: a product without that column leaves it empty, and no
    // failure here may stop the choice just made.
    try {
        // A negative index means the product has no such column. Only the edit's text changes
        // here; it reaches the table with the other texts on closing.
        const int field = q->FieldIndex(signColumn);
        EditSign->SetText(field >= 0 ? q->GetFieldString(field) : QString());
    } catch (const std::exception& e) {
        // Logged without a message box: by now the product has already been handed over for
        // writing.
        AppLog().Add(QStringLiteral("Признак кода не прочитан: ") + QString::fromUtf8(e.what()));
    }
}

// Without MultiDocContainer the form gets no document. The record is loaded before the form is
// shown.
TfCatalogSetTypeEdit* OpenSetTypeEditor(TNativeConnection* connection, int key, TChildDoc* launcher)
{
    if (auto* open = FindKeyedEditor<TfCatalogSetTypeEdit>(key))
        return open;
    TChildDoc* doc = MultiDocContainer ? NewChildDoc(0, launcher) : nullptr;
    auto* form = new TfCatalogSetTypeEdit(doc, connection);
    form->LoadSetType(key);
    form->ShowInTab();
    return form;
}

} // namespace kv
