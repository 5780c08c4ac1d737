/*
 * Edits one attribute group: its title, and which attributes of type 2 belong to it. Two grids
 * show the attributes outside and inside the group, and each add or remove writes a single link
 * row at once, then moves the row from one grid to the other without querying again. The
 * constructor builds the window without grids; LoadGroup creates and fills them for a given group,
 * so it must follow before the form is of use. UpdateActions ties the two buttons to the grids'
 * focused rows.
 */
#include "catalog/editor/uformcatalogattrgroupedit.h"

#include "app/data/unativesql.h"
#include "app/data/unativesqlfirebird.h"
#include "catalog/editor/attrlistgrid.h"
#include "controls/alignlayout.h"
#include "controls/speedbuttonex.h"
#include "controls/ueditbtnex.h"
#include "controls/ukvborderpanel.h"
#include "grid/gridroutines.h"
#include "grid/vtgriddataclass.h"

#include <QCloseEvent>
#include <QLabel>

namespace kv {

namespace {
const QString sgridallattrtitle = QStringLiteral("Доступные атрибуты");
const QString sgridattrtogrouptitle = QStringLiteral("Атрибуты в группе");
} // namespace

// Builds everything that does not depend on the group. The grids are missing here because their
// queries contain the group id.
TfCatalogAttrGroupEdit::TfCatalogAttrGroupEdit(TChildDoc* doc, TNativeConnection* connection)
    : TfKeyedChildForm(doc, connection)
{
    setObjectName(QStringLiteral("fCatalogAttrGroupEdit"));
    setWindowTitle(QStringLiteral("Редактирование группы атрибутов"));
    PCONTAINER = new QWidget(this);
    PCONTAINER->setObjectName(QStringLiteral("PCONTAINER"));
    PTOP = new QWidget(PCONTAINER);
    PTOP->setObjectName(QStringLiteral("PTOP"));
    PTOP->setFixedHeight(31);
    AlignChild(PTOP, TAlign::alTop, {4, 4, 4, 0});
    auto* label = new QLabel(QStringLiteral("Наименование:"), PTOP);
    label->setObjectName(QStringLiteral("LabelTitle"));
    label->setFixedWidth(label->sizeHint().width() + 6);
    AlignChild(label, TAlign::alLeft);
    EditTitle = new TEditButtonEx(PTOP);
    EditTitle->setObjectName(QStringLiteral("EditTitle"));
    EditTitle->SetButtonWidth(0);
    AlignChild(EditTitle, TAlign::alClient, {0, 4, 0, 4});
    // Limits typing to the length of the FNAME column, so that a title too long for the table
    // can't be entered.
    LimitToColumns(connection, QStringLiteral("TATTRGROUP"), {{EditTitle, "FNAME"}});
    // The title is written on closing, without a question; an empty one keeps the stored title.
    SetRecord(QStringLiteral("TATTRGROUP"), {{EditTitle, {"FNAME", u"Наименование", TGuardKind::Text}, false}});

    auto* left = new TKVBorderPanel(PCONTAINER);
    left->setObjectName(QStringLiteral("PALLATTR"));
    left->resize(240, left->height());
    AlignChild(left, TAlign::alLeft, {4, 4, 0, 4});
    PALLATTR = left;
    PBUTTONS = new QWidget(PCONTAINER);
    PBUTTONS->setObjectName(QStringLiteral("PBUTTONS"));
    PBUTTONS->setFixedWidth(36);
    AlignChild(PBUTTONS, TAlign::alLeft);
    auto* right = new TKVBorderPanel(PCONTAINER);
    right->setObjectName(QStringLiteral("PATTRTOGROUP"));
    AlignChild(right, TAlign::alClient, {0, 4, 4, 4});
    PATTRTOGROUP = right;

    aAddToGroup = new QAction(ImageListIcon(GridImages().Icons16, 22), QString(), this);
    aAddToGroup->setObjectName(QStringLiteral("aAddToGroup"));
    aAddToGroup->setToolTip(QStringLiteral("Добавить в группу"));
    connect(aAddToGroup, &QAction::triggered, this, [this] { aAddToGroupExecute(); });
    aDelFromGroup = new QAction(ImageListIcon(GridImages().Icons16, 20), QString(), this);
    aDelFromGroup->setObjectName(QStringLiteral("aDelFromGroup"));
    aDelFromGroup->setToolTip(QStringLiteral("Удалить из группы"));
    connect(aDelFromGroup, &QAction::triggered, this, [this] { aDelFromGroupExecute(); });
    auto* spacer = new QWidget(PBUTTONS);
    spacer->setFixedHeight(60);
    AlignChild(spacer, TAlign::alTop);
    // One loop gives both buttons the same size and margins. Each is bound to its action, so
    // enabling the action in UpdateActions is all the state handling they need.
    for (QAction* a : {aAddToGroup, aDelFromGroup}) {
        auto* button = new TSpeedButtonEx(PBUTTONS);
        button->SetAction(a);
        button->setFixedSize(28, 28);
        AlignChild(button, TAlign::alTop, {4, 4, 4, 0});
    }

    SetSettingsName(objectName());
    DockInTab(PCONTAINER);
}

TfCatalogAttrGroupEdit::~TfCatalogAttrGroupEdit() = default;

// Loads the group's record and creates both grids. Call it once for each form: a second call would
// create another pair of grids in the same panels.
void TfCatalogAttrGroupEdit::LoadGroup(int groupId)
{
    LoadRecord(groupId);
    const TGridImages images = GridImages();
    // Captured by value in both query callbacks, which can run after this method has returned.
    const QString g = QString::number(groupId);
    // The complement of the other list: an attribute of type 2 appears here exactly when no link
    // joins it to this group. Links to other groups don't matter, so one attribute can belong to
    // several.
    m_available = CreateAttrListGrid(Connection(), QStringLiteral("attrgroupall"), PALLATTR, sgridallattrtitle,
                                     images.Icons16, -1, [g](TVTGrid*, QString& sql) {
                                         sql = QStringLiteral("SELECT * FROM tattrsetup WHERE FATTRTYPE=2 and (not "
                                                              "FID in (select FIDATTR from tattr_to_group WHERE "
                                                              "FIDGROUP=")
                                               + g + QStringLiteral(")) ORDER BY  FNAME");
                                     });
    // The join drops a link whose attribute no longer exists. Rows with equal forder are sorted by
    // name.
    m_inGroup = CreateAttrListGrid(Connection(), QStringLiteral("attrgroupingroup"), PATTRTOGROUP,
                                   sgridattrtogrouptitle, images.Icons16, -1, [g](TVTGrid*, QString& sql) {
                                       // Rows in the order they were linked.
                                       sql = QStringLiteral("SELECT atg.FIDATTR,atg.FIDGROUP, atg.forder, a.FNAME, "
                                                            "a.fimageindex  FROM  tattr_to_group atg, tattrsetup a  "
                                                            "WHERE atg.FIDGROUP=")
                                             + g + QStringLiteral(" AND atg.FIDATTR=a.fid order by atg.forder, a.fname");
                                   });
    // The group's rows are keyed by FIDATTR.
    m_inGroup->OnAfterDataLoad.Connect(this, [this](TVTGrid* grid) {
        // Removing an attribute passes the row's ID as FIDATTR, so the IDs are set here after each
        // load. If the column is not found the index is -1 and the loop does not run.
        const int key = grid->FieldIndexByName(QStringLiteral("FIDATTR"));
        for (int i = 0; key != -1 && i < grid->RowCount(); ++i)
            grid->RowAt(i)->SetID(grid->RowAt(i)->GetAsInteger(key));
        UpdateActions();
    });
    m_available->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { UpdateActions(); });
    m_available->OnFocusChange.Connect(this, [this](TVTGrid*, TVTGridDataClass*, int) { UpdateActions(); });
    m_inGroup->OnFocusChange.Connect(this, [this](TVTGrid*, TVTGridDataClass*, int) { UpdateActions(); });
    m_available->OnDblClick.Connect(this, [this](TVTGrid*) { aAddToGroup->trigger(); });
    m_inGroup->OnDblClick.Connect(this, [this](TVTGrid*) { aDelFromGroup->trigger(); });
    // Loading starts only after all handlers are connected, so the re-keying above can't miss the
    // first load.
    m_available->LoadData(-1);
    m_inGroup->LoadData(-1);
    UpdateActions();
}

// The null test covers the time before LoadGroup, when the grids don't exist yet. Each action
// looks only at the grid it takes a row from; whether the other is loaded is checked in the
// handlers.
void TfCatalogAttrGroupEdit::UpdateActions()
{
    const auto ready = [](TVTGrid* g) { return g && g->DataLoaded() && g->RowCount() > 0 && g->FocusedRow(); };
    aAddToGroup->setEnabled(ready(m_available));
    aDelFromGroup->setEnabled(ready(m_inGroup));
}

void TfCatalogAttrGroupEdit::aAddToGroupExecute()
{
    UpdateActions();
    // The moved row is appended to the group's list, so that list must have finished loading.
    // Until then the click does nothing and no link is written.
    if (!aAddToGroup->isEnabled() || !m_inGroup->DataLoaded())
        return;
    // Id, name and icon are read out first, because the focused row is deleted from its grid at
    // the end.
    TVTGridDataClass* row = m_available->FocusedRow();
    const int id = row->ID;
    const QString name = row->GetAsString(m_available->FieldIndexByName(QStringLiteral("FNAME")));
    const int icon = row->GetAsInteger(m_available->FieldIndexByName(QStringLiteral("fimageindex")));
    auto q = CreateNativeQuery(Connection());
    q->SetSQL(QStringLiteral(" insert into tattr_to_group (fidattr,fidgroup,forder) values ( :fidattr, "
                             ":fidgroup,:forder)"));
    q->SetParamIntegerByName(QStringLiteral("fidattr"), id);
    q->SetParamIntegerByName(QStringLiteral("fidgroup"), Key());
    // The count is taken before the append, so in a group numbered 0, 1, 2 the added attribute
    // gets 3 and sorts last.
    q->SetParamIntegerByName(QStringLiteral("forder"), m_inGroup->RowCount());
    q->ExecSQL();
    // The grids change only after the insert, so if ExecSQL throws both lists still match the
    // table. The id column is named here because this grid's query returns FIDATTR and no FID.
    AppendAttrRow(m_inGroup, id, name, icon, QStringLiteral("FIDATTR"));
    m_available->DeleteFocusedRow();
    UpdateActions();
}

// The mirror of adding: only the link row is deleted. The attribute itself stays in tattrsetup,
// along with its links to other groups, and returns to the available list.
void TfCatalogAttrGroupEdit::aDelFromGroupExecute()
{
    UpdateActions();
    if (!aDelFromGroup->isEnabled() || !m_available->DataLoaded())
        return;
    TVTGridDataClass* row = m_inGroup->FocusedRow();
    const int id = row->ID;
    const QString name = row->GetAsString(m_inGroup->FieldIndexByName(QStringLiteral("FNAME")));
    const int icon = row->GetAsInteger(m_inGroup->FieldIndexByName(QStringLiteral("fimageindex")));
    auto q = CreateNativeQuery(Connection());
    q->SetSQL(QStringLiteral("DELETE FROM tattr_to_group WHERE (FIDGROUP = :FIDGROUP) AND (FIDATTR = :FIDATTR) "));
    // Both ids are needed to single out the link, since the group has other attributes and the
    // attribute may be in other groups.
    q->SetParamIntegerByName(QStringLiteral("FIDGROUP"), Key());
    q->SetParamIntegerByName(QStringLiteral("FIDATTR"), id);
    q->ExecSQL();
    AppendAttrRow(m_available, id, name, icon);
    // Removed last and by focus, so nothing before it in this method may move the focus of this
    // grid.
    m_inGroup->DeleteFocusedRow();
    UpdateActions();
}

// Windows are keyed by group id: asking for a group already open returns its editor without
// reloading it, while another group gets a window of its own.
TfCatalogAttrGroupEdit* OpenAttrGroupEditor(TNativeConnection* connection, int groupId, TChildDoc* launcher)
{
    if (auto* open = FindChildForm<TfCatalogAttrGroupEdit>(groupId, true, false))
        return open;
    // the group written on closing is announced: the lists showing it hear it there
    TChildDoc* doc = NewChildDoc(groupId, launcher);
    auto* form = new TfCatalogAttrGroupEdit(doc, connection);
    // Without this call the window would have no grids. It runs before the document is shown, and
    // also when there is no document.
    form->LoadGroup(groupId);
    if (doc)
        doc->show();
    return form;
}

} // namespace kv
