/*
 * Shows a table as an editable list in a docked window, driven by SQL texts handed to the
 * constructor. A caller gets a window from OpenVocab or OpenVocabSelect, adds its columns and
 * calls ShowVocab, which loads the grid. Loading uses a query made by the grid's own handler,
 * while Insert and Delete get theirs from DoCreateNativeQuery. UpdateActions decides which
 * commands are available, and Select, Add, Edit and Delete consult it before acting. Edited cells
 * take another path: InlineUpdate parses UpdateSQL into table, key and columns and leaves the
 * write to UpdateRowInTable.
 */
#include "grid/uvocab.h"

#include "app/config/appfolders.h"
#include "app/config/appfolders.h"
#include "app/data/unativesqlfirebird.h"
#include "app/shownnumbers.h"
#include "controls/alignlayout.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "grid/gridroutines.h"
#include "grid/vtgridcolumn.h"
#include "grid/vtgriddataclass.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QRegularExpression>
#include <QUuid>

namespace {
const QString snotgeneratorname = QStringLiteral("Не задано имя генератора для GEN_ID!");
const QString msgquestionvocabpositiondelete = QStringLiteral("<b>Удалить</b> строку?");
const QString snoparamvalue = QStringLiteral("Нет значения для параметра запроса %1");
constexpr int kClearFilterGlyph = 24; // of the small toolbar pictures: "clear"
} // namespace

// Binds each parameter of the query to the grid field of the same name, taking the value from the
// given row as a string. The SQL must already be set, since the names are read from the query. A
// null row is accepted just for a query without parameters; otherwise the first one throws.
void SetVocabParamsFromRow(kv::TNativeQuery& query, TVTGrid* grid, const TVTGridDataClass* row)
{
    const QStringList names = query.GetParamNames();
    for (int i = 0; i < names.size(); ++i) {
        int field = -1;
        // Names are compared without regard to ASCII case, so :fid finds a field called FID. The
        // first match wins.
        for (int f = 0; f < grid->FieldCount(); ++f)
            if (kv::SameTextAscii(grid->GetField(f).Name, names[i])) {
                field = f;
                break;
            }
        // An unset parameter would reach the table as NULL.
        if (field == -1 || !row)
            throw kv::EDatabaseError(snoparamvalue.arg(names[i]));
        query.SetParamString(i, row->GetAsString(field));
    }
}

// Builds the window and connects the handlers but loads nothing, which leaves the caller free to
// add columns and set OnEdit or the result fields before ShowVocab.
TfVocab::TfVocab(kv::TChildDoc* doc, kv::TNativeConnection* connection, const QString& name, const QString& caption,
                 const QString& selectSQL, const QString& insertSQL, const QString& updateSQL,
                 const QString& deleteSQL, const QString& refreshSQL, const QString& generatorName,
                 TVocabCreateQuery onCreateQuery)
    : TfBaseChildForm(doc, connection), OnCreateQuery(std::move(onCreateQuery)), SelectSQL(selectSQL),
      InsertSQL(insertSQL), UpdateSQL(updateSQL), DeleteSQL(deleteSQL), RefreshSQL(refreshSQL),
      GeneratorName(generatorName), VocName(name)
{
    setObjectName(QStringLiteral("fVocab"));
    SetSettingsName(QStringLiteral("voc") + name);
    setWindowTitle(caption);

    auto* container = new QWidget(this);
    container->setObjectName(QStringLiteral("PCONTAINER"));
    auto* toolbar = new QWidget(container);
    toolbar->setObjectName(QStringLiteral("Toolbar"));
    toolbar->setFixedHeight(26);
    kv::AlignChild(toolbar, kv::TAlign::alTop);
    pColumnFilter = new QWidget(container);
    pColumnFilter->setObjectName(QStringLiteral("pColumnFilter"));
    pColumnFilter->setFixedHeight(23);
    pColumnFilter->hide();
    kv::AlignChild(pColumnFilter, kv::TAlign::alBottom);
    pClient = new QWidget(container);
    pClient->setObjectName(QStringLiteral("pClient"));
    kv::AlignChild(pClient, kv::TAlign::alClient);

    // The slot is a member pointer, so each action calls its method directly. A negative icon
    // number leaves the action without a picture.
    auto makeAction = [this](const char* objectName, const QString& text, void (TfVocab::*slot)(), int icon) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(objectName));
        if (icon >= 0)
            a->setIcon(kv::ToolbarIcon(icon));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    aSelect = makeAction("aSelect", QStringLiteral("Выбрать"), &TfVocab::Select, 28);
    aAdd = makeAction("aAdd", QStringLiteral("Добавить"), &TfVocab::Add, 8);
    aDelete = makeAction("aDelete", QStringLiteral("Удалить"), &TfVocab::Delete, 26);
    aClose = makeAction("aClose", QStringLiteral("Закрыть"), &TfVocab::CloseChild, 13);
    aEdit = makeAction("aEdit", QStringLiteral("Изменить"), &TfVocab::Edit, 29);
    for (QAction* a : {aSelect, aAdd, aDelete, aEdit}) {
        auto* button = new kv::TSpeedButtonEx(toolbar);
        // Drops the leading letter of the action's name: aSelect gives ButtonSelect.
        button->setObjectName(QStringLiteral("Button") + a->objectName().mid(1));
        button->SetAction(a);
        button->SetFlat(true);
        button->SetAutoSize(true);
        kv::AlignChild(button, kv::TAlign::alLeft, {2, 1, 4, 1});
    }

    Grid = new TVTGrid(pClient);
    Grid->setObjectName(QStringLiteral("grid") + name);
    Grid->SetConfigStore(kv::AppIni);
    Grid->SetFilterSupport(false);
    Grid->setFrameShape(QFrame::NoFrame);
    Grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    // A list with an update statement is edited in its cells. One without it relies on the OnEdit
    // callback, and UpdateActions, the Enter key and the double click all follow this choice.
    Grid->SetInlineEdit(!UpdateSQL.isEmpty());
    Grid->SetSortSupport(true);
    kv::AlignChild(Grid, kv::TAlign::alClient);

    // Loading runs in the grid's thread: a query on the window's connection would share the
    // user-interface thread's attachment, so it gets a query attaching by itself.
    Grid->OnCreateNativeQuery.Connect(this, [this](kv::TNativeQuery*& query) {
        // The callback has the first say; the built-in query is made when it leaves the pointer
        // null.
        query = nullptr;
        if (OnCreateQuery)
            OnCreateQuery(query);
        if (!query && Connection()) {
            auto* own = new kv::TNativeQueryFirebird();
            own->Params() = Connection()->Params();
            query = own;
        }
    });
    Grid->OnGetSQL.Connect(this, [this](TVTGrid*, QString& sql) { sql = SelectSQL; });
    Grid->OnRefreshNativeQuery.Connect(this, [this](kv::TNativeQuery*& query, int id) {
        auto q = kv::CreateNativeQuery(kv::AppConnection);
        // The condition is appended as text, so RefreshSQL must end where a where clause may
        // follow and must offer a FID column. Id 42 gives "where (FID=42)".
        q->SetSQL(RefreshSQL + QStringLiteral(" where (FID=") + QString::number(id) + QLatin1Char(')'));
        // Ownership leaves the smart pointer here; without release the query would be destroyed
        // when the handler returns.
        query = q.release();
    });
    Grid->OnFocusChange.Connect(this, [this](TVTGrid* g, TVTGridDataClass* row, int column) {
        UpdateActions();
        DoFocusChange(g, row, column);
    });
    Grid->OnBeforeFocusChange.Connect(this, [this](TVTGrid* g, TVTGridDataClass* row, int column) {
        DoBeforeFocusChange(g, row, column);
    });
    Grid->OnUTF8KeyPress.Connect(this, [this](TVTGrid*, QString& key) {
        // With inline editing Enter is left to the cell. Outside modal mode Select returns without
        // effect, because its action is disabled there.
        if (!Grid->InlineEdit() && (key == QLatin1String("\r") || key == QLatin1String("\n")))
            Select();
    });
    Grid->OnDblClick.Connect(this, [this](TVTGrid*) {
        if (Grid->InlineEdit())
            return;
        // In a selection window a double click picks the row; otherwise it opens the editor given
        // by OnEdit.
        if (ModalMode())
            Select();
        else
            Edit();
    });
    Grid->OnFooterControlCreate.Connect(this, [this](TVTGrid* g, TVTGridColumn* c, QWidget*& w) { FooterControl(g, c, w); });
    Grid->OnAfterModifyData.Connect(this, [this](TVTGrid*, TVTGridDataClass* row, int) {
        InlineUpdate(row);
        Grid->SetModified(false);
    });
    Grid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) {
        // Whether a row exists is not known until the load is done, so the actions are evaluated
        // again here.
        UpdateActions();
        DoAfterDataLoad();
    });
    // The window goes with its document, as every docked window does; left behind, it would
    // count as open until the program's end waited for it in vain.
    DockInTab(container);
    SaveGridLayoutOnClose(this, Grid);
    UpdateActions();
}

TfVocab::~TfVocab() = default;

// Supplies the query for statements run by Insert and Delete. It asks the same callback as the
// grid's handler, but its fallback works on the window's own connection instead of a separate
// attachment. With neither a callback result nor a connection the pointer stays null, and callers
// must check for that.
void TfVocab::DoCreateNativeQuery(kv::TNativeQuery*& query)
{
    query = nullptr;
    if (OnCreateQuery)
        OnCreateQuery(query);
    if (!query && Connection())
        query = kv::CreateNativeQuery(Connection()).release();
}

TVTGridColumn* TfVocab::AddGridColumn(const QString& caption, const QString& fieldName, Qt::Alignment alignment,
                                      int width, const QString& defaultValue)
{
    TVTGridColumn* column = Grid->AddColumn(caption, fieldName, alignment, width, false);
    // The default is also what Insert binds to the parameter named after this column when a row is
    // added.
    column->SetDefaultValue(defaultValue);
    return column;
}

bool TfVocab::ShowVocab(bool modal)
{
    // A window is loaded and wired once; a later call changes nothing and returns false, even if a
    // row was selected before.
    if (Shown)
        return false;
    SetModalMode(modal);
    // A selection window keeps its settings apart from the ordinary one: a list named BANK uses
    // vocselBANK here and vocBANK otherwise.
    if (modal)
        SetSettingsName(QStringLiteral("vocsel") + VocName);
    if (Grid->ColumnCount() == 1)
        Grid->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    DoBeforeShow(this, pClient);
    if (ChildDoc())
        ChildDoc()->show();
    else
        show();
    Grid->ClearData();
    Grid->LoadData(InitialID);
    // Table and key for the change notices come from the update statement, so a list whose
    // UpdateSQL is empty or does not parse gets none.
    if (TVocabUpdate update; ParseVocabUpdate(UpdateSQL, update))
        ListenToRecordChanges(Grid, Connection() ? Connection() : kv::AppConnection, update.Table, update.Key);
    Shown = true;
    UpdateActions();
    // Select stores the chosen id, so the result tells whether a choice has been made by the time
    // the window's show call returns.
    return SelectedID != -1;
}

void TfVocab::UpdateActions()
{
    TVTGridDataClass* row = Grid->FocusedRow();
    // The row pointer is tested here once; the conditions below read row->ID only after hasRow,
    // which keeps a null row from being dereferenced.
    const bool hasRow = Grid->RowCount() > 0 && row;
    // Select is held back while a cell editor is open, so a row is not returned with a value still
    // being typed.
    aSelect->setEnabled(ModalMode() && hasRow && !Grid->EditLink());
    aAdd->setEnabled(!InsertSQL.isEmpty());
    aDelete->setEnabled(!DeleteSQL.isEmpty() && hasRow && row->ID != 0);
    aEdit->setEnabled(static_cast<bool>(OnEdit) && hasRow && !Grid->InlineEdit());
}

void TfVocab::Select()
{
    // Enter and the double click call this method without going through the action, so its state
    // is refreshed and checked here. An enabled aSelect also guarantees the focused row used
    // below.
    UpdateActions();
    if (!aSelect->isEnabled())
        return;
    SelectedID = Grid->FocusedRow()->ID;
    // A result field the caller has not named yields an empty string instead of a lookup in the
    // grid.
    auto value = [this](const QString& field) { return field.isEmpty() ? QString() : Grid->GetValueAsString(field); };
    SelectAndClose(SelectedID, value(ResultTitleField), value(ResultNameField), value(ResultExtraField),
                   value(ResultField4));
}

// Runs InsertSQL for a new row under an id drawn beforehand, and returns that id, or -1 if no
// query could be made. Parameters are filled by name: a generated GUID, the id, or the default
// value of the matching column.
int TfVocab::Insert(int id)
{
    kv::TNativeQuery* raw = nullptr;
    DoCreateNativeQuery(raw);
    if (!raw)
        return -1;
    std::unique_ptr<kv::TNativeQuery> query(raw);
    query->SetSQL(InsertSQL);
    const QStringList names = query->GetParamNames();
    for (int i = 0; i < names.size(); ++i) {
        const QString name = names[i].toLower();
        if (name == QLatin1String("gen_guid_str")) {
            // The GUID is stored as uppercase text with its braces.
            query->SetParamString(i, QUuid::createUuid().toString(QUuid::WithBraces).toUpper());
        } else if (name == QLatin1String("fid") || name == QLatin1String("_id")) {
            query->SetParamInteger(i, id);
        } else {
            const int column = FindGridColumnIndex(Grid, names[i]);
            // A parameter that matches no column stops the insert before ExecSQL, so no row is
            // written with a value missing.
            if (column == -1)
                throw kv::EDatabaseError(snoparamvalue.arg(names[i]));
            query->SetParamString(i, Grid->Columns()[column]->DefaultValue());
        }
    }
    query->ExecSQL();
    return id;
}

void TfVocab::Add()
{
    UpdateActions();
    if (!aAdd->isEnabled() || !MayAdd())
        return;
    // The new row's id comes from this generator, so adding without one is refused before anything
    // is written.
    if (GeneratorName.isEmpty())
        throw kv::EDatabaseError(snotgeneratorname);
    kv::TNativeConnection* connection = Connection() ? Connection() : kv::AppConnection;
    // The id is drawn before the insert because the table row and the grid row appended below must
    // carry the same one.
    const int id = static_cast<int>(connection->GetNextValue(GeneratorName));
    if (Insert(id) == -1)
        return;
    TVTGridDataClass* row = Grid->AppendRow(id);
    // The appended row did not come through a load, so the work done after a load is repeated for
    // it here.
    DoAfterDataLoad();
    UpdateActions();
    // A list edited in its rows takes the new row's values as they are typed.
    if (Grid->InlineEdit())
        Grid->EditNewRow(row);
    else
        Edit();
}

void TfVocab::Edit()
{
    UpdateActions();
    if (!aEdit->isEnabled())
        return;
    // The callback may be empty and the focused row null, but aEdit is enabled just when both are
    // present, so the check above covers this call.
    OnEdit(Connection(), Grid->FocusedRow()->ID);
}

void TfVocab::Delete()
{
    UpdateActions();
    // MayDelete is asked before the question is shown, so the user does not confirm a deletion
    // that would then be refused.
    if (!aDelete->isEnabled() || !MayDelete())
        return;
    if (kv::HtmlMsgQuestion(msgquestionvocabpositiondelete) != kv::TfDialogHtml::ResultYes)
        return;
    kv::TNativeQuery* raw = nullptr;
    DoCreateNativeQuery(raw);
    if (!raw)
        return;
    std::unique_ptr<kv::TNativeQuery> query(raw);
    query->SetSQL(DeleteSQL);
    // The values come from the row still focused in the grid, so this must happen before
    // DeleteFocusedRow.
    SetVocabParamsFromRow(*query, Grid, Grid->FocusedRow());
    query->ExecSQL();
    // The grid row goes after the statement has run; if ExecSQL throws, the row stays visible.
    Grid->DeleteFocusedRow();
    DoAfterDataLoad();
    UpdateActions();
}

// Takes a simple update statement apart and returns false for any other form. "update bank set
// name = :name, city = :city where (fid = :fid)" gives Table BANK, Key fid and Columns NAME and
// CITY. Table and columns are put in upper case, while the key keeps its spelling.
bool ParseVocabUpdate(const QString& sql, TVocabUpdate& update)
{
    // update <table> set <column> = :<column>, ... where (<key> = :<key>)
    static const QRegularExpression whole(
        QStringLiteral(R"(^\s*update\s+(\w+)\s+set\s+(.+?)\s+where\s*\(?\s*(\w+)\s*=\s*:(\w+)\s*\)?\s*;?\s*$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression assignment(QStringLiteral(R"(^\s*(\w+)\s*=\s*:(\w+)\s*$)"));
    const QRegularExpressionMatch m = whole.match(sql);
    // The key's parameter must bear the column's name, ignoring case: "fid = :fid" passes, "fid =
    // :old_id" does not. The assignments below are held to the same rule, because the result
    // carries column names alone.
    if (!m.hasMatch() || m.captured(3).compare(m.captured(4), Qt::CaseInsensitive) != 0)
        return false;
    // Collected in a local copy, so the caller's structure stays unchanged when a later part
    // fails.
    TVocabUpdate parsed;
    parsed.Table = m.captured(1).toUpper();
    parsed.Key = m.captured(3);
    // Splitting at commas is enough for plain assignments. An expression such as "name =
    // coalesce(:name, '')" falls into pieces that do not match, and the whole statement is
    // rejected.
    for (const QString& part : m.captured(2).split(QLatin1Char(','))) {
        const QRegularExpressionMatch a = assignment.match(part);
        if (!a.hasMatch() || a.captured(1).compare(a.captured(2), Qt::CaseInsensitive) != 0)
            return false;
        parsed.Columns << a.captured(1).toUpper();
    }
    update = parsed;
    return true;
}

void TfVocab::InlineUpdate(TVTGridDataClass* row)
{
    // The cell writes as every list's cell does: only the values the user changed, none over a
    // value another program stored since, a deleted row refused, the typed value kept in its cell.
    TVocabUpdate update;
    // UpdateSQL is not executed as it stands. If it cannot be parsed, the user is told that the
    // change was not saved and nothing is written.
    if (!ParseVocabUpdate(UpdateSQL, update)) {
        kv::HtmlMsgError(QStringLiteral("Изменение не сохранено: список не может записать его без проверки "
                                        "изменений другими пользователями.")
                             .toHtmlEscaped());
        return;
    }
    kv::TNativeConnection* connection = Connection() ? Connection() : kv::AppConnection;
    UpdateRowInTable(connection, Grid, row, update.Table, update.Key, update.Columns);
}

// Supplies the filter field under a column. A control that already exists just gets its hint;
// otherwise a field is created in pColumnFilter and returned through the reference.
void TfVocab::FooterControl(TVTGrid*, TVTGridColumn* column, QWidget*& control)
{
    if (control) {
        if (auto* field = qobject_cast<kv::TEditButtonEx*>(control))
            // a hint of what the field does: the column's caption shows right below or above it
            field->Edit()->setPlaceholderText(QStringLiteral("Фильтр"));
        return;
    }
    auto* field = new kv::TEditButtonEx(pColumnFilter);
    // The index is taken once and captured by both handlers, so the field keeps filtering the
    // column position it was created for.
    const int index = column->Index();
    field->setProperty("tag", index);
    // The picture list may be absent or too short; the field then works without a picture on its
    // button.
    if (kv::TImageList* images = kv::GridImages().Toolbar16; images && images->Count() > kClearFilterGlyph)
        field->SetGlyph(images->Image(kClearFilterGlyph));
    // The button empties the field and applies an empty filter at once, without waiting for Enter.
    field->OnButtonClick = [this, field, index](QObject*) {
        field->SetText(QString());
        Grid->ApplyColumnFilter(index, QString(), 0);
    };
    connect(field->Edit(), &QLineEdit::returnPressed, this, [this, field, index] {
        Grid->ApplyColumnFilter(index, field->Text(), field->Text().isEmpty() ? 1 : 0);
    });
    field->show();
    // The strip is hidden by the constructor and appears with the first filter field, so a list
    // without such fields loses no height to it.
    pColumnFilter->show();
    control = field;
}

TfVocab* CreateVocab(kv::TChildDoc* doc, kv::TNativeConnection* connection, const QString& name,
                     const QString& caption, const QString& selectSQL, const QString& insertSQL,
                     const QString& updateSQL, const QString& deleteSQL, const QString& refreshSQL,
                     const QString& generatorName, TVocabCreateQuery onCreateQuery)
{
    return new TfVocab(doc, connection, name, caption, selectSQL, insertSQL, updateSQL, deleteSQL, refreshSQL,
                       generatorName, std::move(onCreateQuery));
}

TfVocab* OpenVocab(kv::TNativeConnection* connection, const QString& name, const QString& caption,
                   const QString& selectSQL, const QString& insertSQL, const QString& updateSQL,
                   const QString& deleteSQL, const QString& refreshSQL, const QString& generatorName,
                   TVocabCreateQuery onCreateQuery, int documentID)
{
    // If a window for this document is already open, it is returned as it is and the other
    // arguments are ignored. ShowVocab on a window already shown does nothing.
    if (auto* found = kv::FindChildForm<TfVocab>(documentID, true, false))
        return found;
    // Without a multi-document container there is no document, and ShowVocab then shows the form
    // itself.
    kv::TChildDoc* doc = kv::MultiDocContainer ? kv::NewChildDoc(documentID) : nullptr;
    return CreateVocab(doc, connection, name, caption, selectSQL, insertSQL, updateSQL, deleteSQL, refreshSQL,
                       generatorName, std::move(onCreateQuery));
}

// Opens the list for picking a row. Unlike OpenVocab it does not reuse an open window but asks it
// to close and then creates a new one, so the arguments given here take effect.
TfVocab* OpenVocabSelect(kv::TNativeConnection* connection, const QString& name, const QString& caption,
                         const QString& selectSQL, const QString& insertSQL, const QString& updateSQL,
                         const QString& deleteSQL, const QString& refreshSQL, const QString& generatorName,
                         TVocabCreateQuery onCreateQuery, int documentID)
{
    // A window whose close is refused stays; the wait is bounded.
    kv::CloseChildAndWait(kv::FindChildForm<TfVocab>(documentID, false, false), 5000);
    kv::TChildDoc* doc = kv::MultiDocContainer ? kv::NewChildDoc(documentID) : nullptr;
    TfVocab* vocab = CreateVocab(doc, connection, name, caption, selectSQL, insertSQL, updateSQL, deleteSQL,
                                 refreshSQL, generatorName, std::move(onCreateQuery));
    // ShowVocab sets the mode again from its own argument, so the caller must pass true there as
    // well or the window stops being a selection window.
    vocab->SetModalMode(true);
    return vocab;
}
