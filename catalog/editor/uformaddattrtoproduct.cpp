/*
 * Shows attribute groups beside the attributes of the focused group and hands the chosen attribute
 * ids to the caller. Focusing a group stores its id in m_group, which decides the query of the
 * attribute grid. The grid last worked in, m_active, decides what selecting means: the whole
 * attribute list from the groups grid, or one attribute from the other. Each handler calls
 * UpdateActions first, so it acts on the current state of both grids. The constructor only builds
 * the window; LoadGroups must follow to fill it.
 */
#include "catalog/editor/uformaddattrtoproduct.h"

#include "app/data/unativesql.h"
#include "app/data/unativesqlfirebird.h"
#include "app/tableroutines.h"
#include "app/uattrsetup.h"
#include "catalog/editor/attrlistgrid.h"
#include "controls/alignlayout.h"
#include "controls/ukvborderpanel.h"
#include "controls/ukvsplitter.h"
#include "grid/gridroutines.h"
#include "grid/uinputdialog.h"
#include "grid/uvtgridfilterpanel.h"
#include "grid/vtgriddataclass.h"

#include <QEvent>

namespace kv {

namespace {
const QString sallattr = QStringLiteral("Все атрибуты");
const QString sgridallattrtitle = QStringLiteral("Группы атрибутов");
const QString sgridattrtogrouptitle = QStringLiteral("Атрибуты в группе");
const QString snewgroupattr = QStringLiteral("Создать новый групповой атрибут");
const QString snewattrname = QStringLiteral("Наименование");
const QString snewattrgroup = QStringLiteral("Создать новую группу");
} // namespace

TfFormAddAttrToProduct::TfFormAddAttrToProduct(TChildDoc* doc, TNativeConnection* connection)
    : TfBaseChildForm(doc, connection)
{
    setObjectName(QStringLiteral("fFormAddAttrToProduct"));
    setWindowTitle(QStringLiteral("Выбор атрибута или группы атрибутов"));
    PCONTAINER = new QWidget(this);
    PCONTAINER->setObjectName(QStringLiteral("PCONTAINER"));
    TOOLBARPANEL = NewToolbarPanel(PCONTAINER);
    auto* left = new TKVBorderPanel(PCONTAINER);
    left->setObjectName(QStringLiteral("PALLATTR"));
    left->resize(220, left->height());
    AlignChild(left, TAlign::alLeft, {2, 2, 0, 2});
    PALLATTR = left;
    auto* splitter = new TKVSplitter(PCONTAINER, TAlign::alLeft);
    splitter->setObjectName(QStringLiteral("Splitter"));
    auto* right = new TKVBorderPanel(PCONTAINER);
    right->setObjectName(QStringLiteral("PATTRTOGROUP"));
    AlignChild(right, TAlign::alClient, {0, 2, 2, 2});
    PATTRTOGROUP = right;

    aSelect = new QAction(ToolbarIcon(28), QStringLiteral("Выбрать"), this);
    aSelect->setObjectName(QStringLiteral("aSelect"));
    aSelect->setToolTip(QStringLiteral("Выбрать"));
    connect(aSelect, &QAction::triggered, this, [this] { aSelectExecute(); });
    aClose = new QAction(QStringLiteral("Закрыть"), this);
    aClose->setObjectName(QStringLiteral("aClose"));
    aClose->setToolTip(QStringLiteral("Закрыть"));
    aClose->setShortcut(QKeySequence(Qt::Key_Escape));
    aClose->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A shortcut limited to a widget and its children works only once the action is added to that
    // widget, so Escape closes the window while focus is inside the container.
    PCONTAINER->addAction(aClose);
    connect(aClose, &QAction::triggered, this, [this] { CloseChild(); });
    aNewAttr = new QAction(ImageListIcon(GridImages().Icons16, 6), QStringLiteral("Новый атрибут"), this);
    aNewAttr->setObjectName(QStringLiteral("aNewAttr"));
    connect(aNewAttr, &QAction::triggered, this, [this] { aNewAttrExecute(); });
    aNewAttrGroup = new QAction(ImageListIcon(GridImages().Icons16, 6), QStringLiteral("Новая группа"), this);
    aNewAttrGroup->setObjectName(QStringLiteral("aNewAttrGroup"));
    connect(aNewAttrGroup, &QAction::triggered, this, [this] { aNewAttrGroupExecute(); });

    SetToolbar(TOOLBARPANEL);
    AddToolbarButton(aSelect, 100, true);
    AddToolbarButton(aNewAttr, 120, true);
    AddToolbarButton(aNewAttrGroup, 120, true);
    // Uses the object name, so it has to come after setObjectName.
    SetSettingsName(objectName());

    const TGridImages images = GridImages();
    // The first SELECT adds an entry with id 0 that stands for all attributes. It takes its single
    // row from the tconst record with fid -100 and would vanish without it. Column p puts that
    // entry (1) before the real groups (2), which then sort by name. A stored group 0 is left out
    // so that the id stays unique.
    m_groups = CreateAttrListGrid(connection, QStringLiteral("attrgroupall"), PALLATTR, sgridallattrtitle,
                                  images.Toolbar16, 1, [](TVTGrid*, QString& sql) {
                                      sql = QStringLiteral("select first 1 0 as fid, 1 as p, '") + sallattr
                                            + QStringLiteral("' as fname from tconst where fid=-100 UNION  select "
                                                             "fid, 2 as p, fname from tattrgroup where fid<>0 order "
                                                             "by 2,3");
                                  });
    m_groups->OnFocusChange.Connect(this, [this](TVTGrid*, TVTGridDataClass*, int) { GroupChanged(); });
    // The grid is made active before the trigger because aSelect chooses by m_active.
    // SetActiveGrid also refreshes the enabled state, and triggering a disabled action does
    // nothing.
    m_groups->OnDblClick.Connect(this, [this](TVTGrid* grid) {
        SetActiveGrid(grid);
        aSelect->trigger();
    });
    m_groups->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { UpdateActions(); });
    // The query text is asked from AttrSQL through the callback, so m_group must hold the new
    // group before the grid is loaded again.
    m_attrs = CreateAttrListGrid(connection, QStringLiteral("attrgroupingroup"), PATTRTOGROUP,
                                 sgridattrtogrouptitle, images.Icons16, -1,
                                 [this](TVTGrid*, QString& sql) { sql = AttrSQL(); });
    m_attrs->OnFocusChange.Connect(this, [this](TVTGrid*, TVTGridDataClass*, int) { UpdateActions(); });
    m_attrs->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { UpdateActions(); });
    m_attrs->OnDblClick.Connect(this, [this](TVTGrid* grid) {
        SetActiveGrid(grid);
        aSelect->trigger();
    });
    m_filter = new TVTGridTopFilter(m_attrs, images.Toolbar16);
    // UpdateActions uses both grids without a null test, so it may first run only after both have
    // been created.
    m_active = m_groups;
    m_groups->installEventFilter(this);
    m_attrs->installEventFilter(this);
    UpdateActions();
    DockInTab(PCONTAINER);
}

// The body runs before the base destructors, so the filter is gone before QWidget deletes the
// children the form still owns.
TfFormAddAttrToProduct::~TfFormAddAttrToProduct()
{
    delete m_filter;
}

// Remembers the grid that takes focus. Moving focus to a toolbar button changes nothing here, so
// the last grid still decides what is selected. The event is passed on, not consumed.
bool TfFormAddAttrToProduct::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && (watched == m_groups || watched == m_attrs))
        SetActiveGrid(static_cast<TVTGrid*>(watched));
    return TfBaseChildForm::eventFilter(watched, event);
}

// Group 0 needs no link and lists every attribute of type 2. Any other group goes through
// tattr_to_group, and the same type test still applies, so a linked attribute of another type is
// not offered.
QString TfFormAddAttrToProduct::AttrSQL() const
{
    if (m_group == 0)
        return QStringLiteral("SELECT a.*   from tattrsetup a  where (a.FATTRTYPE = 2) order by fname");
    return QStringLiteral("SELECT a.*   from tattrsetup a  inner join tattr_to_group atg on (a.fid = atg.fidattr) "
                          "where ((atg.fidgroup = ")
           + QString::number(m_group) + QStringLiteral(" ) and (a.FATTRTYPE = 2))");
}

void TfFormAddAttrToProduct::LoadGroups()
{
    m_groups->Clear();
    m_groups->LoadData(-1);
    // The attribute list follows the focused group; until a group row is focused it shows all.
    m_attrs->Clear();
    m_attrs->LoadData(-1);
}

// No focused row counts as group 0, the same as the entry for all attributes. The list is reloaded
// only when the id differs: m_group starts at 0, so focusing the first entry after opening costs
// no second query, while moving to group 7 clears and reloads.
void TfFormAddAttrToProduct::GroupChanged()
{
    TVTGridDataClass* row = m_groups->FocusedRow();
    const int group = row ? row->ID : 0;
    if (group != m_group) {
        m_group = group;
        m_attrs->Clear();
        m_attrs->LoadData(-1);
    }
    UpdateActions();
}

// With the groups grid active, selecting needs a focused group and a loaded, non-empty attribute
// list, since it is the attributes that are handed back. With the attribute grid active, a focused
// attribute is enough. A new group needs only loaded groups, so it can be made even when that list
// is empty.
void TfFormAddAttrToProduct::UpdateActions()
{
    const auto hasRows = [](TVTGrid* g) { return g->DataLoaded() && g->RowCount() > 0; };
    bool canSelect = false;
    if (m_active == m_groups)
        canSelect = hasRows(m_groups) && m_groups->FocusedRow() && hasRows(m_attrs);
    else if (m_active == m_attrs)
        canSelect = hasRows(m_attrs) && m_attrs->FocusedRow();
    aSelect->setEnabled(canSelect);
    aNewAttr->setEnabled(hasRows(m_groups));
    aNewAttrGroup->setEnabled(m_groups->DataLoaded());
}

void TfFormAddAttrToProduct::aSelectExecute()
{
    UpdateActions();
    if (!aSelect->isEnabled())
        return;
    // From the groups grid the ids are those of the attribute list's rows, not the id of the
    // group.
    QString ids;
    if (m_active == m_groups)
        ids = RowIdsText(m_attrs);
    else if (m_attrs->FocusedRow())
        ids = QString::number(m_attrs->FocusedRow()->ID);
    SelectAndClose(0, ids);
}

// Creates a text attribute of the group kind and links it to the focused group. Cancelling the
// dialog returns before anything is written.
void TfFormAddAttrToProduct::aNewAttrExecute()
{
    UpdateActions();
    if (!aNewAttr->isEnabled())
        return;
    QString title;
    if (!ShowInputDialog(snewgroupattr, snewattrname, title, false, TInputMode::Text,
                         TextColumnLength(Connection(), QStringLiteral("TATTRSETUP"), QStringLiteral("FNAME"))))
        return;
    TAttrSetupItem* item = AddNewAttribute(Connection(), title, adtString, atGroup, QString());
    const int id = item->ID;
    // Taken before the append and kept, because the end of the method must know whether the row
    // was added by hand or the list has to be read again.
    const bool shown = m_attrs->DataLoaded();
    if (shown)
        AppendAttrRow(m_attrs, id, title, item->ImageIndex);
    // The entry with id 0 is not a stored group, so under it the attribute is created without a
    // link.
    TVTGridDataClass* groupRow = m_groups->FocusedRow();
    if (groupRow && groupRow->ID != 0) {
        auto q = CreateNativeQuery(Connection());
        q->SetSQL(QStringLiteral(" insert into tattr_to_group (fidattr,fidgroup,forder) values ( :fidattr, "
                                 ":fidgroup,:forder)"));
        q->SetParamIntegerByName(QStringLiteral("fidattr"), id);
        q->SetParamIntegerByName(QStringLiteral("fidgroup"), groupRow->ID);
        // Read after the append above, so in a loaded list the count includes the new attribute.
        q->SetParamIntegerByName(QStringLiteral("forder"), m_attrs->RowCount());
        q->ExecSQL();
    }
    // A list still loading may have read the attributes before this one: it is read again.
    if (!shown)
        m_attrs->LoadData(id);
    UpdateActions();
}

void TfFormAddAttrToProduct::aNewAttrGroupExecute()
{
    UpdateActions();
    if (!aNewAttrGroup->isEnabled())
        return;
    QString name;
    if (!ShowInputDialog(snewattrgroup, snewattrname, name, false, TInputMode::Text,
                         TextColumnLength(Connection(), QStringLiteral("TATTRGROUP"), QStringLiteral("FNAME"))))
        return;
    // The id is fetched before the insert, so the same value can key the grid row without reading
    // the groups again.
    const qint64 id = Connection()->GetNextValue(QStringLiteral("TATTRGROUP"));
    auto q = CreateNativeQuery(Connection());
    q->SetSQL(QStringLiteral(" insert into tattrgroup (fid,fname) values (:fid,:fname)"));
    q->SetParamIntegerByName(QStringLiteral("fid"), id);
    q->SetParamStringByName(QStringLiteral("fname"), name);
    q->ExecSQL();
    AppendAttrRow(m_groups, int(id), name);
    UpdateActions();
}

// Key 0 is used for every picker, so one that is open is returned as it stands: connection and
// mode apply only to a new form.
TfFormAddAttrToProduct* OpenAttrPicker(TNativeConnection* connection, int mode)
{
    if (auto* open = FindChildForm<TfFormAddAttrToProduct>(0, true, false))
        return open;
    TChildDoc* doc = NewChildDoc(0);
    auto* form = new TfFormAddAttrToProduct(doc, connection);
    form->Mode = mode;
    form->LoadGroups();
    // The container document may be null; the form is still loaded and returned.
    if (doc)
        doc->show();
    return form;
}

} // namespace kv
