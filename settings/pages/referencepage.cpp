/*
 * Runs the settings pages that are plain lists of records, such as currencies or payment methods,
 * from one table of definitions and one page class. ReferencePageDefs gives the SQL, columns,
 * texts and functions of a page; TReferencePage::Build turns them into buttons and a grid. From
 * then on the buttons act on the grid's focused row, and cell edits are written through the grid's
 * edit callback. Build has to run before the page is used. UpdateActions recomputes the enabled
 * buttons from the current page, the load state and the focused row, and the button handlers call
 * it before they act.
 */
#include "settings/pages/referencepage.h"

#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "catalog/data/uoptionsdata.h"
#include "catalog/editor/uformcatalogattrgroupedit.h"
#include "catalog/options/uformcatalogoptionsgroupedit.h"
#include "catalog/options/uformcatalogoptionstypeedit.h"
#include "catalog/options/uformcatalogsetgroupedit.h"
#include "catalog/options/uformcatalogsettypeedit.h"
#include "catalog/window/windowframelist.h"
#include "controls/alignlayout.h"
#include "controls/udialoghtml.h"
#include "grid/gridroutines.h"
#include "grid/uvtgrid.h"
#include "grid/vtgridcolumn.h"
#include "grid/vtgridheader.h"
#include "grid/vtgriddataclass.h"
#include "settings/ui/settingswidgets.h"
#include "settings/ui/umainwindowsetup.h"

#include <QAction>
#include <QKeySequence>
#include <QHeaderView>

#include <algorithm>

#include <utility>

namespace kv {

namespace {


// One INSERT with its parameters, run on the connection.
void Insert(TNativeConnection* connection, const QString& sql, std::initializer_list<std::pair<const char*, QVariant>> params)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(sql);
    for (const auto& [name, value] : params) {
        // An int is bound as an integer and anything else by its text, so the type of the C++
        // value decides: a key held as qint64 would go out as a string.
        if (value.typeId() == QMetaType::Int)
            q->SetParamIntegerByName(QLatin1String(name), value.toInt());
        else
            q->SetParamStringByName(QLatin1String(name), value.toString());
    }
    q->ExecSQL();
}

// The appended, focused grid row of a new key with the given cells.
void AppendRow(TVTGrid* grid, int key, std::initializer_list<std::pair<const char*, QString>> cells)
{
    // SetValueAsString names no row and works on the focused one, so the new row takes the focus
    // before its cells are filled.
    TVTGridDataClass* row = grid->AppendRow(key);
    grid->FocusRow(row, false);
    for (const auto& [field, text] : cells)
        grid->SetValueAsString(QLatin1String(field), text);
    grid->RefreshRow(row);
    row->AcceptValues(); // as inserted: the user's edits are what a write sends
}

int NextKey(TNativeConnection* connection, const char* table)
{
    // The table's name also names its key counter. The key is drawn before the insert, so the
    // database row, the grid row and the caller all get the same number.
    return int(connection->GetNextValue(QLatin1String(table)));
}

// A simple page: one INSERT of the key and the default name.
std::function<int(TNativeConnection*, TVTGrid*)> AddNamed(const char* table, QString sql, const char* keyParam,
                                                          const char* nameField, QString name)
{
    // The lambda outlives this call. The table, key and field names are captured as bare pointers,
    // so they must be string literals or live as long; the SQL and the default name are held as
    // QString copies.
    return [=](TNativeConnection* connection, TVTGrid* grid) {
        const int key = NextKey(connection, table);
        Insert(connection, sql, {{keyParam, key}, {nameField, name}});
        AppendRow(grid, key, {{nameField, name}});
        return key;
    };
}

template <class Editor>
std::function<bool(int)> EditorOpenFor()
{
    return [](int key) { return FindChildForm<Editor>(key, false, false) != nullptr; };
}

// The option and set editors live in documents of id 0 and know their row by its key.
template <class Editor>
std::function<bool(int)> KeyedEditorOpenFor()
{
    return [](int key) {
        // Walks the open forms, since a document id of 0 cannot tell the records apart.
        // qobject_cast yields null for forms of another class, and a form without a document does
        // not count as open.
        for (TfBaseChildForm* form : TfBaseChildForm::OpenForms())
            if (auto* editor = qobject_cast<Editor*>(form); editor && editor->Key() == key && editor->ChildDoc())
                return true;
        return false;
    };
}

} // namespace

// Describes the pages one block at a time. A function left unset switches its feature off: no Edit
// means no edit button, no DeleteRefusal or RenameRefusal means no such test.
std::vector<TReferencePageDef> ReferencePageDefs()
{
    std::vector<TReferencePageDef> defs;
    using P = settings::TSettingPage;
    // Answers a reference into the vector, which the next emplace_back may invalidate by moving
    // the elements. So each block fills its entry to the end before another page is added.
    auto page = [&defs](P id, const char* grid, const char* table, const char* key, const char* sql) -> TReferencePageDef& {
        TReferencePageDef& d = defs.emplace_back();
        d.PageId = id;
        d.GridName = QLatin1String(grid);
        d.Table = QLatin1String(table);
        d.KeyField = QLatin1String(key);
        d.SelectSQL = QString::fromUtf8(sql);
        return d;
    };
    // The %1 is left in place for the record's name, which DelExecute fills in. The noun comes in
    // the form the sentence needs: «группу атрибутов» here, «группы атрибутов» in the refusal
    // below.
    auto question = [](const char* what) {
        return QStringLiteral("Вы действительно хотите <b>удалить</b> ") + QString::fromUtf8(what) + QStringLiteral(" «%1»?");
    };
    auto refusal = [](const char* what) {
        return QStringLiteral("Ошибка удаления открытого на изменение ") + QString::fromUtf8(what) + QStringLiteral(" «%1».");
    };

    {   // catalog window views
        TReferencePageDef& d = page(P::CatalogViews, "settingcvatalogvidlist", "TMAINVIDLIST", "FID", "SELECT * FROM TMAINVIDLIST ORDER BY FTITLE");
        d.Columns = {{"ftitle", QStringLiteral("Наименование"), 300, {}}};
        d.RowIcon = 63;
        d.NameField = QStringLiteral("ftitle");
        d.DeleteQuestion = question("вид окна каталога");
        d.OpenEditorRefusal = refusal("вид окна каталога");
        d.Add = [](TNativeConnection* connection, TVTGrid* grid) {
            const int key = NextKey(connection, "TMAINVIDLIST");
            Insert(connection,
                   QStringLiteral(" insert into tmainvidlist (fid,ftitle,fparams,faccessclient) values (:fid,:ftitle,:fparams,:faccessclient)"),
                   {{"fid", key}, {"ftitle", QStringLiteral("Новый вид")}, {"fparams", BuiltInLayoutText(0)}, {"faccessclient", 0}});
            // The row stays empty until its editor's save is announced and the row read again.
            AppendRow(grid, key, {});
            return key;
        };
        d.Edit = [](TNativeConnection* connection, int key, TChildDoc* launcher) { ShowMainWindowSetup(connection, key, launcher); };
        // DelExecute refuses to delete while this answers true, and EditExecute then skips its
        // test for a deleted record.
        d.EditorOpen = [](int key) { return IsMainWindowSetupOpen(key); };
        d.AddName = "aCatalogVidAdd", d.DelName = "aCatalogVidDel", d.EditName = "aCatalogVidEdit";
    }
    {   // currencies
        TReferencePageDef& d = page(P::Currencies, "settingcurrencylist", "TCURRENCY", "FID", "SELECT * FROM TCURRENCY ORDER BY FID");
        // The fourth value is the settings key of a width: the name column reads
        // tables/settingcurrencylist/column/name/width and falls back to 150, or to the caption's
        // width when that is larger. Columns with an empty key, as on the other pages, take the
        // default.
        d.Columns = {{"FNAME", QStringLiteral("Наименование валюты"), 150, QStringLiteral("column/name/width")},
                     {"FSHNAME", QStringLiteral("Символ"), 50, QStringLiteral("column/shname/width")},
                     {"FNUMCODE", QStringLiteral("Числовой код"), 100, QStringLiteral("column/numcode/width")},
                     {"FCHARCODE", QStringLiteral("Строковый код"), 100, QStringLiteral("column/scharcode/width")},
                     {"FVALUE", QStringLiteral("Курс"), 90, QStringLiteral("column/value/width")}};
        // Edited in its cells: with no Edit function there is no edit button, and AddExecute opens
        // the new row's name for typing instead.
        d.InlineEdit = true;
        d.NameField = QStringLiteral("FNAME");
        d.DeleteQuestion = question("вид валюты");
        d.Add = [](TNativeConnection* connection, TVTGrid* grid) {
            const int key = NextKey(connection, "TCURRENCY");
            const QString name = QStringLiteral("Новый вид валюты");
            Insert(connection, QStringLiteral(" insert into TCURRENCY (fid,fname,fshname) values (:fid,:fname,:fshname)"),
                   {{"fid", key}, {"fname", name}, {"fshname", QString()}});
            AppendRow(grid, key, {{"FNAME", name}});
            return key;
        };
        d.AddName = "aCurrencyAdd", d.DelName = "aCurrencyDel";
    }
    {   // document states
        TReferencePageDef& d = page(P::DocumentStates, "orderstatuslist", "TORDER_STATE", "FID", "SELECT * FROM TORDER_STATE ORDER BY FID");
        d.Columns = {{"fname", QStringLiteral("Наименование"), 150, {}}, {"fcomments", QStringLiteral("Примечание"), 200, {}}};
        d.InlineEdit = true;
        d.NameField = QStringLiteral("fname");
        d.DeleteQuestion = question("статус документа");
        // Documents find their states by name: a second new state gets a number, not the first one's name.
        d.Add = [](TNativeConnection* connection, TVTGrid* grid) {
            const QString base = QStringLiteral("Новый статус документа");
            QString name = base;
            auto taken = CreateNativeQuery(connection);
            taken->SetSQL(QStringLiteral("select first 1 1 from TORDER_STATE where FNAME=:FNAME"));
            // Tries the bare name first, then adds 2, 3 and so on until no row is found: with
            // «Новый статус документа» and «Новый статус документа 2» taken, the next new state
            // ends in 3.
            for (int n = 2;; ++n) {
                taken->SetParamStringByName(QStringLiteral("FNAME"), name);
                taken->Open();
                const bool free = taken->Eof();
                taken->Close();
                if (free)
                    break;
                name = base + QLatin1Char(' ') + QString::number(n);
            }
            // AddNamed is built here and called at once, because the name is known only after the
            // search above.
            return AddNamed("TORDER_STATE", QStringLiteral(" insert into TORDER_STATE (fid,fname) values (:fid,:fname)"),
                            "fid", "fname", name)(connection, grid);
        };
        // The journal lists documents through an inner join on their state: deleting a state
        // still in use would hide them.
        d.DeleteRefusal = [](TNativeConnection* connection, int key, const QString& name) {
            // At most one row is fetched, as its existence is the whole answer. An empty text lets
            // the delete go on; other text is shown and stops it.
            auto q = CreateNativeQuery(connection);
            q->SetSQL(QStringLiteral("select first 1 1 from TADM_ORDER where FSATUS=:FID"));
            q->SetParamIntegerByName(QStringLiteral("FID"), key);
            q->Open();
            return q->Eof() ? QString()
                            : QStringLiteral("Статус документа «%1» используется в документах и не может быть удален.").arg(name);
        };
        // Documents find their states by name: two states of one name would be one.
        d.RenameRefusal = [](TNativeConnection* connection, int key, const QString& name) {
            auto q = CreateNativeQuery(connection);
            // FID<>:FID leaves out the state being renamed, so confirming its own unchanged name
            // is no clash.
            q->SetSQL(QStringLiteral("select first 1 1 from TORDER_STATE where FNAME=:FNAME and FID<>:FID"));
            q->SetParamStringByName(QStringLiteral("FNAME"), name);
            q->SetParamIntegerByName(QStringLiteral("FID"), key);
            q->Open();
            return q->Eof() ? QString()
                            : QStringLiteral("Статус документа «%1» уже есть. Выберите другое наименование.").arg(name);
        };
        d.AddName = "aDocStatusAdd", d.DelName = "aDocStatusDel";
    }
    {   // payment methods
        // The key column is PM_ID, not FID, so AddExecute has to put the key into the new row
        // itself. The row with key 0 is kept off the list.
        TReferencePageDef& d = page(P::Payment, "settingpaymentlist", "TPAYMENT_METHOD", "PM_ID",
                                    "SELECT * FROM TPAYMENT_METHOD WHERE PM_ID<>0 ORDER BY PM_NAME");
        d.Columns = {{"PM_NAME", QStringLiteral("Наименование"), 150, {}}};
        d.InlineEdit = true;
        d.NameField = QStringLiteral("PM_NAME");
        d.DeleteQuestion = question("способ оплаты");
        d.Add = AddNamed("TPAYMENT_METHOD", QStringLiteral(" insert into TPAYMENT_METHOD (PM_ID,PM_NAME) values (:PM_ID,:PM_NAME)"),
                         "PM_ID", "PM_NAME", QStringLiteral("Новый способ оплаты"));
        d.AddName = "aPaymentAdd", d.DelName = "aPaymentDel";
    }
    {   // delivery methods
        TReferencePageDef& d = page(P::Shipping, "settingshippinglist", "TSHIPPING_METHOD", "SM_ID",
                                    "SELECT * FROM TSHIPPING_METHOD WHERE SM_ID<>0 ORDER BY SM_NAME");
        d.Columns = {{"SM_NAME", QStringLiteral("Наименование"), 150, {}}};
        d.InlineEdit = true;
        d.NameField = QStringLiteral("SM_NAME");
        d.DeleteQuestion = question("способ доставки");
        d.Add = AddNamed("TSHIPPING_METHOD", QStringLiteral(" insert into TSHIPPING_METHOD (SM_ID,SM_NAME) values (:SM_ID,:SM_NAME)"),
                         "SM_ID", "SM_NAME", QStringLiteral("Новый способ доставки"));
        d.AddName = "aShippingAdd", d.DelName = "aShippingDel";
    }
    {   // attribute groups
        TReferencePageDef& d = page(P::AttrGroups, "settingattrgrouplist", "TATTRGROUP", "FID", "SELECT * FROM TATTRGROUP WHERE FID<>0 ORDER BY FNAME");
        d.Columns = {{"FNAME", QStringLiteral("Наименование"), 150, {}}};
        d.RowIcon = 1;
        d.NameField = QStringLiteral("FNAME");
        d.DeleteQuestion = question("группу атрибутов");
        d.OpenEditorRefusal = refusal("группы атрибутов");
        d.Add = AddNamed("TATTRGROUP", QStringLiteral(" insert into tattrgroup (fid,fname) values (:fid,:fname)"), "fid", "fname",
                         QStringLiteral("Новая группа"));
        d.Edit = [](TNativeConnection* connection, int key, TChildDoc* launcher) { OpenAttrGroupEditor(connection, key, launcher); };
        d.EditorOpen = EditorOpenFor<TfCatalogAttrGroupEdit>();
        d.AddName = "aCatalogAttrGroupAdd", d.DelName = "aCatalogAttrGroupDel", d.EditName = "aCatalogAttrGroupEdit";
    }
    {   // option types
        TReferencePageDef& d = page(P::OptionTypes, "settingotionstypelist", "tprod_options_type", "FID",
                                    "select fid,fname,forder,fselect_mode,fvalue_type from tprod_options_type where fid<>0");
        d.Columns = {{"fname", QStringLiteral("Наименование вида опции"), 150, {}}};
        d.NameField = QStringLiteral("fname");
        d.DeleteQuestion = question("вид опций");
        d.OpenEditorRefusal = refusal("вида опций");
        d.Add = [](TNativeConnection* connection, TVTGrid* grid) {
            const int key = NextKey(connection, "TPROD_OPTIONS_TYPE");
            // The key in the name keeps the default names apart: key 12 gives «Вид опций 12».
            // FORDER is one above the key, here 13, so later types get higher orders.
            const QString name = QStringLiteral("Вид опций") + QLatin1Char(' ') + QString::number(key);
            Insert(connection,
                   QStringLiteral(" insert into tprod_options_type ( fid,fname,forder,fselect_mode,fvalue_type)  values "
                                  "(:fid,:fname,:forder,:fselect_mode,:fvalue_type)"),
                   {{"fid", key}, {"fname", name}, {"forder", key + 1}, {"fselect_mode", 0}, {"fvalue_type", 0}});
            AppendRow(grid, key, {{"fname", name}});
            return key;
        };
        d.Edit = [](TNativeConnection* connection, int key, TChildDoc* launcher) { OpenOptionsTypeEditor(connection, key, launcher); };
        d.EditorOpen = KeyedEditorOpenFor<TfCatalogOptionsTypeEdit>();
        d.AddName = "aCatalogOptionsTypeAdd", d.DelName = "aCatalogOptionsTypeDel", d.EditName = "aCatalogOptionsTypeEdit";
    }
    {   // option sets
        TReferencePageDef& d = page(P::OptionSets, "settingotionsgrouplist", "trelated_options", "FID",
                                    " select fid,fnumber,fname from trelated_options where fid<>0");
        d.Columns = {{"fname", QStringLiteral("Наименование набора опций"), 150, {}}};
        d.NameField = QStringLiteral("fname");
        d.DeleteQuestion = question("набор опций");
        d.OpenEditorRefusal = refusal("набора опций");
        d.Add = [](TNativeConnection* connection, TVTGrid* grid) {
            const int key = NextKey(connection, "TRELATED_OPTIONS");
            const QString name = QStringLiteral("Набор опций") + QLatin1Char(' ') + QString::number(key);
            Insert(connection, QStringLiteral("insert into trelated_options (fid,fnumber,fname)  values (:fid,:fnumber,:fname)"),
                   {{"fid", key}, {"fnumber", QString()}, {"fname", name}});
            AppendRow(grid, key, {{"fname", name}});
            return key;
        };
        d.Edit = [](TNativeConnection* connection, int key, TChildDoc* launcher) { OpenOptionsGroupEditor(connection, key, launcher); };
        d.EditorOpen = KeyedEditorOpenFor<TfCatalogOptionsGroupEdit>();
        d.AddName = "aCatalogOptionsGroupAdd", d.DelName = "aCatalogOptionsGroupDel", d.EditName = "aCatalogOptionsGroupEdit";
    }
    {   // set types
        TReferencePageDef& d = page(P::SetOptionTypes, "settingsettypelist", "tprod_set_type", "FID",
                                    "select fid,fmode,fnumber,fname,fshname, fsign, forder from tprod_set_type where fid<>0");
        d.Columns = {{"fname", QStringLiteral("Наименование вида опции"), 150, {}}};
        d.NameField = QStringLiteral("fname");
        d.DeleteQuestion = question("вид опций комплекта");
        d.OpenEditorRefusal = refusal("вида опций комплекта");
        d.Add = [](TNativeConnection* connection, TVTGrid* grid) {
            const int key = NextKey(connection, "TPROD_SET_TYPE");
            const QString name = QStringLiteral("Вид опций комплекта") + QLatin1Char(' ') + QString::number(key);
            Insert(connection,
                   QStringLiteral(" insert into tprod_set_type ( fid,fmode,fname,fshname,fsign,forder)  values "
                                  "(:fid,:fmode,:fname,:fshname,:fsign,:forder)"),
                   {{"fid", key}, {"fmode", 0}, {"fname", name}, {"fshname", name}, {"fsign", QString()}, {"forder", key + 1}});
            // The fields fmode, fshname and fsign are filled as well, although the page's one
            // column shows fname: the list's SELECT reads them, and the new row then holds the
            // same values as the stored one.
            AppendRow(grid, key, {{"fmode", QStringLiteral("0")}, {"fname", name}, {"fshname", name}, {"fsign", QString()}});
            return key;
        };
        d.Edit = [](TNativeConnection* connection, int key, TChildDoc* launcher) { OpenSetTypeEditor(connection, key, launcher); };
        d.EditorOpen = KeyedEditorOpenFor<TfCatalogSetTypeEdit>();
        d.AddName = "aCatalogSetTypeAdd", d.DelName = "aCatalogSetTypeDel", d.EditName = "aCatalogSetTypeEdit";
    }
    {   // set groups
        TReferencePageDef& d = page(P::SetTypes, "settingsetgrouplist", "TPROD_SET_GROUP", "FID",
                                    " select fid,fnumber,fname from tprod_set_group where fid<>0");
        d.Columns = {{"fname", QStringLiteral("Наименование вида опции"), 150, {}}};
        d.NameField = QStringLiteral("fname");
        d.DeleteQuestion = question("вид комплекта");
        d.OpenEditorRefusal = refusal("вида комплекта");
        d.Add = [](TNativeConnection* connection, TVTGrid* grid) {
            // AddSetGroup takes the grid and answers the key, so AppendRow is not used. The row is
            // looked up by that key and focused, because AddExecute goes on to work with the
            // focused row.
            const int key = AddSetGroup(connection, grid, QString());
            if (TVTGridDataClass* row = grid->FindRowByID(key))
                grid->FocusRow(row, false);
            return key;
        };
        d.Edit = [](TNativeConnection* connection, int key, TChildDoc* launcher) { OpenSetGroupEditor(connection, key, launcher); };
        d.EditorOpen = KeyedEditorOpenFor<TfCatalogSetGroupEdit>();
        d.AddName = "aCatalogSetGroupAdd", d.DelName = "aCatalogSetGroupDel", d.EditName = "aCatalogSetGroupEdit";
        // Of these pages this one alone has a copy button. CopyExecute copies set groups and their
        // items directly, so another page given a CopyName would need its own copy code there.
        d.CopyName = "aCatalogSetGroupCopy";
    }
    return defs;
}

TReferencePage::TReferencePage(TReferencePageDef def, QWidget* window, TNativeConnection* connection, QObject* parent)
    : QObject(parent), m_def(std::move(def)), m_window(window), m_connection(connection)
{
}

void TReferencePage::Build(QWidget* panel)
{
    // Read once for enabling buttons and cell edits. Adding, deleting and copying ask for their
    // right again when they run.
    m_canInsert = AppUser().HasRight(kRightSettings, rmInsert, false);
    m_canModify = AppUser().HasRight(kRightSettings, rmModify, false);
    aAdd = NewSettingsAction(panel, m_def.AddName, QStringLiteral("Добавить"), 8);
    aDel = NewSettingsAction(panel, m_def.DelName, QStringLiteral("Удалить"), 10);
    connect(aAdd, &QAction::triggered, this, &TReferencePage::AddExecute);
    connect(aDel, &QAction::triggered, this, &TReferencePage::DelExecute);
    std::vector<std::pair<QAction*, const char*>> buttons{{aAdd, nullptr}, {aDel, nullptr}};
    // aEdit exists only for pages with an Edit function, so later code tests the pointer before
    // using it.
    if (m_def.Edit) {
        aEdit = NewSettingsAction(panel, m_def.EditName, QStringLiteral("Изменить"), 30);
        connect(aEdit, &QAction::triggered, this, &TReferencePage::EditExecute);
        buttons.emplace_back(aEdit, nullptr);
    }
    if (m_def.CopyName) {
        aCopy = NewSettingsAction(panel, m_def.CopyName, QStringLiteral("Копировать"), -1);
        connect(aCopy, &QAction::triggered, this, &TReferencePage::CopyExecute);
        buttons.emplace_back(aCopy, nullptr);
    }
    NewButtonBar(panel, nullptr, buttons)->setObjectName(QStringLiteral("Toolbar_") + m_def.GridName);

    const bool inlineEdit = m_def.InlineEdit && m_canModify;
    const int icon = m_def.RowIcon;
    m_grid = CreateVTGrid(
        m_def.GridName, panel, OwnAttachmentQueries(m_connection), [this](TVTGrid*, QString& sql) { sql = m_def.SelectSQL; },
        [this](TVTGrid*, TVTGridDataClass*, int) { UpdateActions(); },
        [this](TVTGrid*) {
            // The action is triggered rather than EditExecute called, so a disabled action stays
            // without effect; pages edited in their cells have no aEdit and do nothing here.
            if (aEdit)
                aEdit->trigger();
        },
        nullptr,
        [icon](TVTGrid*, TVTGridDataClass*, int column, int& index, TImageList*& images) {
            if (column == 0 && icon >= 0) {
                images = GridImages().Toolbar16;
                index = icon;
            }
        },
        nullptr,
        [this](TVTGrid*, TVTGridDataClass* row, int column) {
            if (!m_canModify)
                return;
            // The name is tested when the edited column shows the name field; a changed comment of
            // a document state goes straight to the write. Field indexes are compared because a
            // column's position need not be its field's.
            if (m_def.RenameRefusal && row && m_grid->FieldIndexOfColumn(column) == m_grid->FieldIndexByName(m_def.NameField))
                if (const QString refusal = m_def.RenameRefusal(m_connection, row->ID, m_grid->GetValueAsString(m_def.NameField));
                    !refusal.isEmpty()) {
                    // The database still holds the old name, as nothing has been written yet. It
                    // is put back before the message is shown, so the refused text is gone from
                    // the list by then.
                    RestoreStoredName(row);
                    HtmlMsgError(refusal);
                    return;
                }
            UpdateRowInTable(m_connection, m_grid, row, m_def.Table, m_def.KeyField);
        },
        inlineEdit, false);
    if (m_def.PageId == settings::TSettingPage::Currencies) {
        m_grid->SetFloatFormat(QStringLiteral("0.0000"));
        m_grid->SetFloatDecimals(4);
    }
    for (const TReferenceColumn& c : m_def.Columns) {
        // a default wider than given only where the caption would be cut
        const int width = std::max(c.Width, m_grid->Header()->TextWidth(c.Caption));
        if (c.WidthKey.isEmpty())
            AddGridTitleColumn(m_grid, c.Caption, QLatin1String(c.Field), Qt::AlignLeft, width);
        else
            m_grid->AddColumn(c.Caption, QLatin1String(c.Field), Qt::AlignLeft,
                              ConfigReadInteger(QStringLiteral("tables/") + m_def.GridName + QLatin1Char('/') + c.WidthKey, width),
                              false);
    }
    // Connected before the first LoadData below, so that the buttons are set right when its rows
    // arrive too.
    m_grid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { UpdateActions(); });
    AlignChild(m_grid, TAlign::alClient);
    // A record of the page's table written or refused anywhere in the program (its editor, a
    // cell here) shows as stored at once; one found deleted leaves the list.
    ListenToRecordChanges(m_grid, m_connection, m_def.Table, m_def.KeyField);
    // F5 reads the list anew, as in the catalog.
    auto* refresh = new QAction(QStringLiteral("Обновить"), m_grid);
    refresh->setObjectName(QStringLiteral("aRefresh_") + m_def.GridName);
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    // The shortcut works while the focus is in the grid or a child of it, so F5 pressed elsewhere
    // in the window does not reload this list.
    refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_grid->addAction(refresh);
    connect(refresh, &QAction::triggered, this, &TReferencePage::Refresh);
    m_grid->LoadData(-1);
    UpdateActions();
}

void TReferencePage::SetCurrent(bool current)
{
    // Shown again, the list is read anew: another program may have changed it meanwhile.
    const bool shownAgain = current && !m_current && m_shownBefore;
    // Updated after the test above, which needs the old state, and before Refresh, whose
    // UpdateActions reads m_current.
    m_current = current;
    m_shownBefore = m_shownBefore || current;
    if (shownAgain)
        Refresh();
    UpdateActions();
}

void TReferencePage::Refresh()
{
    // Skipped while the list is not loaded, so loads do not pile up, and while a cell is being
    // edited, as reloading would replace the row under the editor.
    if (!m_grid || !m_grid->DataLoaded() || m_grid->GetEditControl())
        return;
    m_grid->LoadData(m_grid->FocusedRow() ? m_grid->FocusedRow()->ID : -1);
    // Nothing to act on until the rows are back: a click meanwhile would find no row.
    UpdateActions();
}

void TReferencePage::UpdateActions()
{
    if (!m_grid)
        return;
    const bool loaded = m_current && m_grid->DataLoaded();
    // Deleting, editing and copying need a focused row; adding needs just a loaded list and also
    // works on an empty one. The delete button does not look at the right, which DelExecute asks
    // for.
    const bool row = loaded && m_grid->RowCount() > 0 && m_grid->FocusedRow();
    aAdd->setEnabled(loaded && m_canInsert);
    aDel->setEnabled(row);
    if (aEdit)
        aEdit->setEnabled(row);
    if (aCopy)
        aCopy->setEnabled(row && m_canInsert);
}

void TReferencePage::RestoreStoredName(TVTGridDataClass* row)
{
    auto q = CreateNativeQuery(m_connection);
    // Table and field names cannot be bound as parameters, so they are joined in from the page's
    // definition; the key is bound.
    q->SetSQL(QStringLiteral("select ") + m_def.NameField + QStringLiteral(" from ") + m_def.Table + QStringLiteral(" where ")
              + m_def.KeyField + QStringLiteral("=:KEY"));
    q->SetParamIntegerByName(QStringLiteral("KEY"), row->ID);
    q->Open();
    row->SetAsString(m_grid->FieldIndexByName(m_def.NameField), q->Eof() ? QString() : q->GetFieldString(0));
    // Unmarked, so that the restored name does not count as an edit to be written.
    row->Modified = false;
    m_grid->RefreshRow(row);
}

TChildDoc* TReferencePage::Launcher() const
{
    return ChildDocOf(m_window);
}

void TReferencePage::AddExecute()
{
    // The button state is recomputed first, because the list may have changed since it was last
    // set; the test below then goes by the present state. The other handlers begin the same way.
    UpdateActions();
    if (!aAdd->isEnabled() || !AppUser().HasRight(kRightSettings, rmInsert, true))
        return;
    const int key = m_def.Add(m_connection, m_grid);
    // The grid takes only FID as a row key: a key column of another name is set here, or the
    // new row's later deletes and edits would address the row whose key is 0.
    if (m_grid->FocusedRow() && m_grid->GetValueAsInteger(m_def.KeyField) != key) {
        // For a payment method with key 7 the new row's PM_ID cell is not yet 7, so it is set; on
        // a FID page the values agree and this is skipped.
        m_grid->SetValueAsInteger(m_def.KeyField, key);
        m_grid->RefreshRow(m_grid->FocusedRow());
    }
    UpdateActions();
    if (aEdit) {
        EditExecute();
        return;
    }
    // A page edited in its rows opens the new row's name for typing at once, so that the keys
    // reach it (typing, Enter, Escape ends the edit) rather than the list of pages beside it,
    // where typing jumped the list and Escape closed the settings window.
    if (m_def.InlineEdit && m_canModify)
        m_grid->EditNewRow(m_grid->FocusedRow());
}

void TReferencePage::DelExecute()
{
    UpdateActions();
    if (!aDel->isEnabled() || !AppUser().HasRight(kRightSettings, rmDelete, true))
        return;
    const int key = m_grid->FocusedRow()->ID;
    const QString name = m_grid->GetValueAsString(m_def.NameField);
    // Refusals come before the question, so the user is not asked about a delete that cannot
    // happen. The test for an open editor comes ahead of the page's own refusal, which may query
    // the database.
    if (m_def.EditorOpen && m_def.EditorOpen(key)) {
        HtmlMsgError(PlainInMessage(m_def.OpenEditorRefusal.arg(name)));
        return;
    }
    if (m_def.DeleteRefusal) {
        if (const QString refusal = m_def.DeleteRefusal(m_connection, key, name); !refusal.isEmpty()) {
            HtmlMsgError(refusal);
            return;
        }
    }
    // The question has bold markup of its own, so just the name goes through PlainInMessage; the
    // editor refusal above has no markup and goes through whole.
    if (HtmlMsgQuestion(m_def.DeleteQuestion.arg(PlainInMessage(name))) != TfDialogHtml::ResultYes)
        return;
    DeleteFocusedRowFromTable(m_connection, m_grid, m_def.Table, m_def.KeyField);
    UpdateActions();
}

void TReferencePage::EditExecute()
{
    UpdateActions();
    if (!aEdit || !aEdit->isEnabled())
        return;
    const int key = m_grid->FocusedRow()->ID;
    // A record another program deleted opens no empty editor, and the list lets it go; an editor
    // already open for it is brought forward as it is.
    if (!(m_def.EditorOpen && m_def.EditorOpen(key))) {
        auto q = CreateNativeQuery(m_connection);
        q->SetSQL(QStringLiteral("select count(*) from ") + m_def.Table + QStringLiteral(" where ") + m_def.KeyField
                  + QStringLiteral(" = :pkey"));
        q->SetParamIntegerByName(QStringLiteral("pkey"), key);
        q->Open();
        // count(*) answers one row even for a missing key, so it is the 0 that tells of a
        // deletion; Eof covers a query that gives no row.
        if (q->Eof() || q->GetFieldInteger(0) == 0) {
            // Read before RemoveRow, since it comes from the focused row. The list and the buttons
            // are brought up to date before the message opens.
            const QString name = m_grid->GetValueAsString(m_def.NameField);
            m_grid->RemoveRow(m_grid->FocusedRow());
            UpdateActions();
            HtmlMsgError(QStringLiteral("Запись «%1» удалена другим пользователем: окно не открыто.")
                             .arg(name.toHtmlEscaped()));
            return;
        }
    }
    // Reached both for a stored record and for one whose editor is open; in the second case Edit
    // is relied on to bring that editor forward.
    m_def.Edit(m_connection, key, Launcher());
}

void TReferencePage::CopyExecute()
{
    UpdateActions();
    if (!aCopy || !aCopy->isEnabled() || !AppUser().HasRight(kRightSettings, rmInsert, true))
        return;
    // Kept before AddSetGroup, which adds a row to the same grid and may move the focus.
    const int source = m_grid->FocusedRow()->ID;
    // A group «Дверь» is copied as «Дверь (копия)». The group comes first because its key is what
    // the items are copied to.
    const int key = AddSetGroup(m_connection, m_grid, m_grid->GetValueAsString(QStringLiteral("fname")) + QStringLiteral(" (копия)"));
    CopySetGroupItems(m_connection, source, key);
    // EditExecute below opens the focused row, so the copy has to be focused or another group
    // would open for editing.
    if (TVTGridDataClass* row = m_grid->FindRowByID(key))
        m_grid->FocusRow(row, false);
    UpdateActions();
    EditExecute();
}

} // namespace kv
