#include "catalog/window/uformcatalog.h"

#include "app/config/appfolders.h"
#include "app/data/unativesqlfirebird.h"
#include "controls/alignlayout.h"
#include "grid/gridroutines.h"

namespace kv {

namespace {

QWidget* Panel(QWidget* parent, const char* name, TAlign align)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setMinimumSize(5, 5);
    panel->resize(200, 200);
    AlignChild(panel, align);
    panel->hide();
    return panel;
}

} // namespace

TfFormCatalog::TfFormCatalog(TChildDoc* doc, TNativeConnection* connection) : TfBaseChildForm(doc, connection)
{
    setObjectName(QStringLiteral("fFormCatalog"));
    setWindowTitle(QStringLiteral("Каталог товаров"));
    PCATALOG = new QWidget(this);
    PCATALOG->setObjectName(QStringLiteral("PCATALOG"));
    CATALOGTOOLBAR = new QWidget(PCATALOG);
    CATALOGTOOLBAR->setObjectName(QStringLiteral("CATALOGTOOLBAR"));
    CATALOGTOOLBAR->setFixedHeight(28);
    AlignChild(CATALOGTOOLBAR, TAlign::alTop, {2, 2, 2, 0});
    FRAME_TOP = Panel(PCATALOG, "FRAME_TOP", TAlign::alTop);
    FRAME_LEFT = Panel(PCATALOG, "FRAME_LEFT", TAlign::alLeft);
    FRAME_RIGHT = Panel(PCATALOG, "FRAME_RIGHT", TAlign::alRight);
    FRAME_BOTTOM = Panel(PCATALOG, "FRAME_BOTTOM", TAlign::alBottom);
    FRAME_CATALOG = new QWidget(PCATALOG);
    FRAME_CATALOG->setObjectName(QStringLiteral("FRAME_CATALOG"));
    AlignChild(FRAME_CATALOG, TAlign::alClient);
    FRAME_CENTER = Panel(FRAME_CATALOG, "FRAME_CENTER", TAlign::alClient);

    aRefresh = new QAction(ToolbarIcon(1), QString(), this);
    aRefresh->setObjectName(QStringLiteral("aRefresh"));
    aRefresh->setToolTip(QStringLiteral("Обновить"));
    aRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    connect(aRefresh, &QAction::triggered, this, [this] { aRefreshExecute(); });
    aSelectCatalogProduct = new QAction(ToolbarIcon(28), QStringLiteral("Выбрать"), this);
    aSelectCatalogProduct->setObjectName(QStringLiteral("aSelectCatalogProduct"));
    aSelectCatalogProduct->setEnabled(false);

    AddCatalogItems(m_layout, 0);
    const std::pair<const char*, QWidget*> areas[] = {{"FRAME_TOP", FRAME_TOP},       {"FRAME_LEFT", FRAME_LEFT},
                                                      {"FRAME_CENTER", FRAME_CENTER}, {"FRAME_RIGHT", FRAME_RIGHT},
                                                      {"FRAME_BOTTOM", FRAME_BOTTOM}};
    for (const auto& [name, panel] : areas) {
        TFrameDataItem* item = m_layout.ItemByName(QLatin1String(name));
        item->Control = panel;
        item->OwnerName = objectName();
    }
    if (doc) {
        setParent(doc);
        hide();
    }
    SetDockedPanel(PCATALOG);
    if (!doc)
        AlignChild(PCATALOG, TAlign::alClient);
}

TfFormCatalog::~TfFormCatalog()
{
    // Sizes are saved while the controls still exist.
    m_layout.Clear();
}

void TfFormCatalog::BuildFrames()
{
    SetSettingsName(ModalMode() ? QStringLiteral("formcatalogselect") : QStringLiteral("formcatalog"));
    SetToolbar(CATALOGTOOLBAR);
    if (ModalMode())
        AddToolbarButton(aSelectCatalogProduct, 100, true);
    AddToolbarButton(aRefresh, 0, false);
    RestorePosition();
    PCATALOG->show();

    m_frameCategory = CreateCategoryFrame(FRAME_CATALOG, Connection(),
                                          [this](TfFrameCategory* sender) { CategorySelected(sender); }, false);
    m_frameCategory->setObjectName(QStringLiteral("FrameCategory"));
    m_frameCategory->SetShowProductCount(!ModalMode());
    TFrameDataItem* item = m_layout.ItemByName(QStringLiteral("FRAME_CATEGORY"));
    item->Control = m_frameCategory;
    item->OwnerName = FRAME_CATALOG->objectName();
    ApplyLayout(StoredLayoutText());
    m_frameCategory->Reload();
    SetControlsReady(true);
}

QString TfFormCatalog::StoredLayoutText()
{
    const int viewId = ConfigReadInteger(QStringLiteral("windows/") + SettingsName() + QStringLiteral("/windowvieport"), -1);
    TNativeQueryFirebird q(Connection());
    q.SetSQL(QStringLiteral("select FPARAMS from TMAINVIDLIST where FID=:id"));
    q.SetParamInteger(0, viewId);
    q.Open();
    if (!q.Eof())
        return q.GetFieldString(0);
    q.Close();
    q.SetSQL(QStringLiteral("select first 1 FPARAMS from TMAINVIDLIST order by FID"));
    q.Open();
    if (!q.Eof() && !q.GetFieldString(0).isEmpty())
        return q.GetFieldString(0);
    return BuiltInLayoutText(0);
}

void TfFormCatalog::ApplyLayout(const QString& text)
{
    m_layout.LoadFromText(text);
    ApplyFrameLayout(m_layout, FRAME_CATALOG, GridImages().Toolbar16, PCATALOG);
}

void TfFormCatalog::CategorySelected(TfFrameCategory*)
{
    // The product list follows the focused category once it is hosted here.
}

void TfFormCatalog::ReceiveEvent(QObject* sender, const QString& eventName, QObject* payload)
{
    if (eventName == u"CatalogVidChange") {
        if (auto* view = qobject_cast<TBroadcastEventObject*>(payload))
            ApplyLayout(view->Text2);
    } else if (eventName == u"ImportChange") {
        if (m_frameCategory)
            m_frameCategory->Reload();
    }
    TfBaseChildForm::ReceiveEvent(sender, eventName, payload);
}

void TfFormCatalog::aRefreshExecute()
{
    if (m_frameCategory)
        m_frameCategory->Reload();
}

TfFormCatalog* CreateCatalogForm(TChildDoc* doc, TNativeConnection* connection)
{
    auto* form = new TfFormCatalog(doc, connection);
    form->BuildFrames();
    return form;
}

TfFormCatalog* OpenCatalogForSelection(QObject* sender, TNativeConnection* connection, TSelectEvent onSelect)
{
    Q_UNUSED(sender);
    TChildDoc* doc = NewChildDoc();
    auto* form = new TfFormCatalog(doc, connection);
    // The mode decides which frames and actions the layout builds, so it comes first.
    form->SetSelectMode(true);
    form->BuildFrames();
    form->SetOnSelect(std::move(onSelect));
    return form;
}

} // namespace kv
