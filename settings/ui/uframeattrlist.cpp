#include "settings/ui/uframeattrlist.h"

#include "app/config/applicationuser.h"
#include "app/data/recordchanges.h"
#include "app/data/unativesqlfirebird.h"
#include "app/uattrsetup.h"
#include "controls/fbasechildform.h"
#include "controls/alignlayout.h"
#include "controls/htmldrawing.h"
#include "controls/udialoghtml.h"
#include "grid/gridroutines.h"
#include "grid/uvocab.h"
#include "grid/uvtgrid.h"
#include "grid/uvtgridfilterpanel.h"
#include "grid/vtgriddataclass.h"
#include "settings/data/attrroutines.h"
#include "settings/data/nativequeryattrlistsetup.h"
#include "settings/ui/settingswidgets.h"
#include "settings/ui/uformattredit.h"
#include "settings/ui/uformattreditlength.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>

namespace kv {

namespace {

const char* const kLenTemplate = "[If Not Equal][@len][Store:0][Begin]<b>[@len]</b>[End][If Not Equal][@datalen]"
                                 "[Store:0][Begin] ([@datalen])[End]";

} // namespace

QColor AttrRowTextColor(TVTGrid* grid, TVTGridDataClass* row)
{
    const auto font = TColor(row->GetAsInteger(grid->FieldIndexByName(QStringLiteral("textclolor"))));
    return font == clNone ? QColor() : ColorToQColor(font);
}

TfFrameAttrList::TfFrameAttrList(QWidget* owner, TNativeConnection* connection)
    : TfFrameBase(owner), m_connection(connection)
{
    setObjectName(QStringLiteral("PSettingGroupCatalogAttrs"));
    ToolbarAttrs = new QWidget(this);
    ToolbarAttrs->setObjectName(QStringLiteral("ToolbarAttrs"));
    ToolbarAttrs->setFixedHeight(28);
    AlignLayoutOf(this)->AddWidget(ToolbarAttrs, TAlign::alTop);
    AlignLayoutOf(ToolbarAttrs)->SetBorderWidth(2);

    aAttrAdd = NewSettingsAction(this, "aAttrAdd", QStringLiteral("Новый атрибут"), 8);
    aAtrEdit = NewSettingsAction(this, "aAtrEdit", QStringLiteral("Изменить"), 30);
    aAttrDel = NewSettingsAction(this, "aAttrDel", QStringLiteral("Удалить"), 10);
    aAttrUp = NewSettingsAction(this, "aAttrUp", QStringLiteral("Вверх"), 27);
    aAttrDown = NewSettingsAction(this, "aAttrDown", QStringLiteral("Вниз"), 45);
    aAttrCopyValue = NewSettingsAction(this, "aAttrCopyValue", QStringLiteral("Копировать текст"), -1);
    aAttrEditLength = NewSettingsAction(this, "aAttrEditLength", QStringLiteral("Изменить длину поля"), -1);
    connect(aAttrAdd, &QAction::triggered, this, &TfFrameAttrList::aAttrAddExecute);
    connect(aAtrEdit, &QAction::triggered, this, &TfFrameAttrList::aAtrEditExecute);
    connect(aAttrDel, &QAction::triggered, this, &TfFrameAttrList::aAttrDelExecute);
    connect(aAttrUp, &QAction::triggered, this, [this] { MoveFocused(-1); });
    connect(aAttrDown, &QAction::triggered, this, [this] { MoveFocused(1); });
    connect(aAttrCopyValue, &QAction::triggered, this, [this] {
        UpdateActions();
        if (aAttrCopyValue->isEnabled())
            Grid->CopyCellToClipboard();
    });
    connect(aAttrEditLength, &QAction::triggered, this, &TfFrameAttrList::aAttrEditLengthExecute);

    SetupToolbar(ToolbarAttrs);
    const std::pair<QAction*, const char*> buttons[] = {{aAttrAdd, "ButtonAddCatalogAttr"},
                                                        {aAttrDel, "ButtonDelCatalogAttr"},
                                                        {aAttrUp, "ButtonUpCatalogAttr"},
                                                        {aAtrEdit, "ButtonEditCatalogAttr"},
                                                        {aAttrDown, "ButtonDownCatalogAttr"}};
    for (const auto& [action, name] : buttons)
        AddToolbarButton(action, true)->setObjectName(QLatin1String(name));

    pmAttrList = new QMenu(this);
    pmAttrList->setObjectName(QStringLiteral("pmAttrList"));
    pmAttrList->addActions({aAttrAdd, aAtrEdit, aAttrDel});
    pmAttrList->addSeparator();
    pmAttrList->addActions({aAttrUp, aAttrDown});
    pmAttrList->addSeparator();
    pmAttrList->addActions({aAttrCopyValue, aAttrEditLength});
    UpdateActions();
}

TfFrameAttrList::~TfFrameAttrList()
{
    m_filter.reset();
    // The grid's loading thread may be inside the query handler, which reads this frame: the
    // grid goes (waiting for that call) while the frame is still whole.
    delete Grid;
}

void TfFrameAttrList::Setup()
{
    // Adds, edits, reorders and lengths change the catalog's structure: the settings right
    // decides, not merely opening the page.
    m_canInsert = AppUser().HasRight(kRightSettings, rmInsert, false);
    m_canModify = AppUser().HasRight(kRightSettings, rmModify, false);
    Grid = CreateVTGrid(
        QStringLiteral("settingsattrlist"), this,
        [this](TNativeQuery*& query) {
            // The loading thread measures the columns on an attachment of its own.
            auto own = std::make_unique<TNativeConnectionFirebird>();
            own->Params() = m_connection->Params();
            own->Connect();
            auto* q = new TNativeQueryAttrListSetup(own.get(), GetAttrSetupList(m_connection));
            q->AdoptConnection(std::move(own));
            query = q;
        },
        nullptr, [this](TVTGrid*, TVTGridDataClass*, int) { UpdateActions(); },
        [this](TVTGrid*) { aAtrEdit->trigger(); }, nullptr,
        [](TVTGrid* grid, TVTGridDataClass* row, int column, int& index, TImageList*& images) {
            if (column != 0)
                return;
            images = GridImages().Icons16;
            index = row->GetAsInteger(grid->FieldIndexByName(QStringLiteral("imageindex")));
        },
        [](TVTGrid* grid, std::uint32_t, TVTGridDataClass* row, int, QPainter* painter, const QRect& rect) {
            const auto bg = TColor(row->GetAsInteger(grid->FieldIndexByName(QStringLiteral("bgcolor"))));
            if (bg != 0 && bg != clNone && bg != clDefault)
                painter->fillRect(rect, ColorToQColor(bg));
        },
        nullptr, false, false);
    // A row's own text colour; the focused row keeps the grid's.
    Grid->OnPainTextData.Connect(this, [](TVTGrid* grid, std::uint32_t, TVTGridDataClass* row, int, QPainter* painter) {
        const QColor own = AttrRowTextColor(grid, row);
        if (own.isValid() && row != grid->FocusedRow())
            painter->setPen(own);
    });
    Grid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { UpdateActions(); });
    // A definition written, refused or deleted anywhere in the program shows here as stored, or
    // leaves the list: its row is read again from a list read anew (the one held may be older).
    Grid->OnRefreshNativeQuery.Connect(this, [this](TNativeQuery*& query, int id) {
        FreeAttrSetupList();
        auto* q = new TNativeQueryAttrListSetup(m_connection, GetAttrSetupList(m_connection));
        q->SetOnlyID(id);
        query = q;
    });
    ListenToRecordChanges(Grid, m_connection, QStringLiteral("TATTRSETUP"));
    // The list loads when the page opens or after an edit, never while typing: the typing pause
    // before the query would only add 200 ms to each opening.
    Grid->SetDelayOpen(false);
    Grid->SetSortSupport(true);
    Grid->SetFilterSupport(true);
    // At least as wide as the caption, so that no header is cut.
    auto column = [this](const QString& caption, const char* field, int width) {
        const int fit = Grid->header()->fontMetrics().horizontalAdvance(caption) + 16;
        return AddGridTitleColumn(Grid, caption, QLatin1String(field), Qt::AlignLeft, qMax(width, fit));
    };
    column(QStringLiteral("Наименование"), "title", 200);
    column(QStringLiteral("Имя поля"), "fieldname", 90);
    TVTGridColumn* len = column(QStringLiteral("Длина"), "len", 65);
    len->SetTemplate(QString::fromUtf8(kLenTemplate));
    len->SetUseTemplate(true);
    column(QStringLiteral("Тип атрибута"), "infotype", 90);
    column(QStringLiteral("Тип значения"), "infodatatype", 90);
    column(QStringLiteral("Описание"), "descr", 200);
    Grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        UpdateActions();
        pmAttrList->popup(Grid->viewport()->mapToGlobal(at));
    });
    AlignLayoutOf(this)->AddWidget(Grid, TAlign::alClient);
    SetGridPopupMenu(Grid, pmAttrList);
    m_filter = std::make_unique<TVTGridTopFilter>(Grid, GridImages().Toolbar16);
    connect(Grid->header(), &QHeaderView::sortIndicatorChanged, this, [this] { UpdateActions(); });
    SetInitialized(true);
    Grid->LoadData(-1);
}

bool TfFrameAttrList::IsReorderable() const
{
    // Positions are those of the whole list: a sorted or filtered view would store its own.
    return Grid && Grid->SortKeyCount() == 0 && Grid->VisibleRowCount() == Grid->RowCount();
}

void TfFrameAttrList::UpdateActions()
{
    const bool loaded = Grid && Grid->DataLoaded();
    TVTGridDataClass* row = loaded ? Grid->FocusedRow() : nullptr;
    const std::optional<TAttrKind> kind =
        row ? AttrKindFromStored(Grid->GetValueAsInteger(QStringLiteral("fieldtype"))) : std::nullopt;
    const int node = row ? Grid->NodeIndexOf(row) : -1;
    aAttrAdd->setEnabled(loaded && m_canInsert);
    aAtrEdit->setEnabled(row != nullptr);
    aAttrDel->setEnabled(row && kind != atSystem);
    aAttrUp->setEnabled(row && m_canModify && IsReorderable() && node > 0);
    aAttrDown->setEnabled(row && m_canModify && IsReorderable() && node + 1 < Grid->RowCount());
    aAttrCopyValue->setEnabled(row && Grid->hasFocus());
    aAttrEditLength->setEnabled(row && m_canModify && kind != atGroup &&
                                Grid->GetValueAsInteger(QStringLiteral("len")) > 0);
}

void TfFrameAttrList::aAttrAddExecute()
{
    UpdateActions();
    if (!aAttrAdd->isEnabled() || !AppUser().HasRight(kRightSettings, rmInsert, true))
        return;
    TfVocab* pick = OpenVocabSelect(m_connection, QStringLiteral("SelectAttrType"),
                                    QStringLiteral("Выберите вид нового атрибута"),
                                    BuildNewAttrPickSQL(GetAttrSetupList(m_connection)), QString(), QString(),
                                    QString(), QString(), QString(), nullptr, 0);
    pick->AddGridColumn(QStringLiteral("Наименование"), QStringLiteral("title"), Qt::AlignLeft, 200, QString());
    pick->AddGridColumn(QStringLiteral("Наименование"), QStringLiteral("titlegroup"), Qt::AlignLeft, 150, QString());
    pick->SetResultTitleField(QStringLiteral("value1"));
    pick->SetResultNameField(QStringLiteral("title"));
    QPointer<TfFrameAttrList> self(this);
    pick->SetOnSelect([self](QObject*, int code, const QString& kind, const QString& title, const QString&,
                             const QString&) {
        if (self)
            self->AddAttribute(CheckedAttrDataType(code), CheckedAttrKind(kind.toInt()), title);
    });
    pick->ShowVocab(true);
}

void TfFrameAttrList::AddAttribute(TAttrDataType dataType, TAttrKind kind, const QString& title)
{
    const int id = AddNewAttribute(m_connection, title, dataType, kind, QString())->ID;
    // The user stays on the new attribute: its row holds only the key until the list, hearing the
    // definitions' table announced (a record added, which no list can place by key), reads all it
    // shows again.
    if (Grid) {
        TVTGridDataClass* row = Grid->AppendRow(id);
        row->AcceptValues();
        Grid->FocusRow(row, false);
    }
    AnnounceTableChange(QStringLiteral("TATTRSETUP"));
    ShowAttrEdit(m_connection, id, HostDoc());
}

void TfFrameAttrList::aAtrEditExecute()
{
    UpdateActions();
    if (aAtrEdit->isEnabled())
        ShowAttrEdit(m_connection, Grid->FocusedRow()->ID, HostDoc());
}

void TfFrameAttrList::aAttrDelExecute()
{
    UpdateActions();
    if (!aAttrDel->isEnabled() || !AppUser().HasRight(kRightSettings, rmDelete, true))
        return;
    const int id = Grid->FocusedRow()->ID;
    const QString title = Grid->GetValueAsString(QStringLiteral("title"));
    if (IsAttrEditOpen(id)) {
        HtmlMsgError(PlainInMessage(QStringLiteral("Ошибка удаления открытого на изменение атрибута «%1».").arg(title)));
        return;
    }
    if (HtmlMsgQuestion(QStringLiteral("Вы действительно хотите <b>удалить</b> атрибут «%1»?").arg(title))
        != TfDialogHtml::ResultYes)
        return;
    // Published items are shared with readers in other threads: the deletion works on a copy.
    const std::unique_ptr<TAttrSetupList> list = GetAttrSetupList(m_connection)->Clone();
    if (TAttrSetupItem* item = list->FindByID(id)) {
        item->DeleteFromDatabase(m_connection);
        FreeAttrSetupList();
    }
    Grid->DeleteFocusedRow();
    AnnounceRecordChange(QStringLiteral("TATTRSETUP"), id, TRecordChange::Deleted);
    UpdateActions();
}

void TfFrameAttrList::MoveFocused(int delta)
{
    UpdateActions();
    QAction* action = delta < 0 ? aAttrUp : aAttrDown;
    if (!action->isEnabled())
        return;
    std::vector<int> ids;
    for (int i = 0; i < Grid->RowCount(); ++i)
        ids.push_back(Grid->RowAt(i)->ID);
    const int from = Grid->NodeIndexOf(Grid->FocusedRow());
    std::swap(ids[size_t(from)], ids[size_t(from + delta)]);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore {
        ~Restore()
        {
            // The next use of the list reads the stored order, whatever happened.
            FreeAttrSetupList();
            QApplication::restoreOverrideCursor();
        }
    } restore;
    SaveRowOrder(m_connection, QStringLiteral("UPDATE TATTRSETUP SET FPARTORDER=:a WHERE FID=:b"), ids);
    // Every position written: the lists of the definitions read them again in the stored order,
    // this one keeping the user on the row moved.
    AnnounceTableChange(QStringLiteral("TATTRSETUP"));
}

void TfFrameAttrList::ShowStored()
{
    // Another program's changes reach this program nowhere else: the definitions are read anew.
    FreeAttrSetupList();
    if (Grid && Grid->DataLoaded())
        Grid->ReloadInPlace();
    UpdateActions();
}

void TfFrameAttrList::aAttrEditLengthExecute()
{
    UpdateActions();
    if (!aAttrEditLength->isEnabled())
        return;
    // The length written is announced as a change of the attribute: its row here is read again.
    EditAttrLength(m_connection, Grid->GetValueAsString(QStringLiteral("fieldname")));
}

TChildDoc* TfFrameAttrList::HostDoc() const
{
    return ChildDocOf(parentWidget());
}

TfFrameAttrList* CreateAttrListFrame(QWidget* owner, TNativeConnection* connection)
{
    auto* frame = new TfFrameAttrList(owner, connection);
    frame->Setup();
    return frame;
}

} // namespace kv
