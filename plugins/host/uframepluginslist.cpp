/*
 * Shows the loaded plug-ins in a grid and opens the settings of the chosen one. Setup() copies the
 * plug-in data into plain rows, and the grid reads them through an in-memory query that filters by
 * kind when opened. The row's "_id" is the plug-in's position in the manager, which leads from the
 * focused row back to the plug-in. The same "hasparams" value that comes with the row decides
 * whether the settings action is enabled.
 */
#include "plugins/host/uframepluginslist.h"

#include "controls/alignlayout.h"
#include "controls/htmldrawing.h"
#include "grid/gridroutines.h"
#include "plugins/host/pluginmanager.h"

#include <QAction>
#include <QHeaderView>

namespace kv {

namespace {

// The order is shared with the names in GetFieldName and with the count of 6 in GetFieldCount; a
// new field has to be added in all of them.
enum { fldID, fldName, fldVersion, fldType, fldCopyright, fldHasParams };

// The second cell is closed here: the renderer drops a cell that runs to the end unclosed.
const char* const kRowTemplate =
    "<col width=\"50\"><img src=\"idx:21\" width=\"35\" height=\"[@CellHeight]\" align=\"middle\"></col><col><p>"
    "<font size=\"9px\" face=\"Arial, Helvetica, sans-serif\" color=\"black\"><b>[@NAME]</b><br>Версия: "
    "[@VERSION]</font><font size=\"8px\"><font color=\"#666666\" size=\"2\" face=\"Arial\">  Автор: "
    "[@COPYRIGHT]</font></p></col>";

} // namespace

std::vector<TPluginSettingItem> PluginSettingItems(const TPluginManager& manager)
{
    std::vector<TPluginSettingItem> items;
    for (int i = 0; i < manager.Count(); ++i) {
        const TPlugin* plugin = manager.GetPlugin(i);
        // The position i becomes the row's "_id" and is later passed to GetPlugin, so a row points
        // to the right plug-in only while the manager's order stays the same.
        items.push_back({plugin->GetPluginName(), plugin->GetPluginVersion(), plugin->GetPluginKind(),
                         plugin->GetPluginAuthor(), i, plugin->HasSettings() ? 1 : 0});
    }
    return items;
}

// ---- TNativeQueryPluginSettingsList -----------------------------------------------------

TNativeQueryPluginSettingsList::TNativeQueryPluginSettingsList(std::vector<TPluginSettingItem> plugins,
                                                               const QString& onlyKind, const QString& exceptKind)
    : m_plugins(std::move(plugins)), m_onlyKind(onlyKind), m_exceptKind(exceptKind)
{
}

QString TNativeQueryPluginSettingsList::GetFieldName(int index)
{
    static const char* const names[] = {"_id", "name", "version", "type", "copyright", "hasparams"};
    // An index outside 0 to 5 gives an empty name.
    return index >= 0 && index < 6 ? QLatin1String(names[index]) : QString();
}

TFieldKind TNativeQueryPluginSettingsList::GetFieldKind(int index)
{
    return index == fldID || index == fldHasParams ? fkInteger : fkText;
}

QString TNativeQueryPluginSettingsList::GetFieldString(int index)
{
    // Covers an empty list and a position past the last row, either of which would index outside
    // m_rows.
    if (GetEof())
        return {};
    const TPluginSettingItem& row = m_rows[size_t(m_position)];
    switch (index) {
    case fldID: return QString::number(row.Index);
    case fldName: return row.Name;
    case fldVersion: return row.Version;
    case fldType: return row.Kind;
    case fldCopyright: return row.Author;
    case fldHasParams: return QString::number(row.HasParams);
    default: return {};
    }
}

int TNativeQueryPluginSettingsList::GetFieldInteger(int index)
{
    if (GetEof())
        return 0;
    const TPluginSettingItem& row = m_rows[size_t(m_position)];
    // Text fields read as 0 here, and GetFieldFloat gets its value from this method too.
    return index == fldID ? row.Index : index == fldHasParams ? row.HasParams : 0;
}

void TNativeQueryPluginSettingsList::Close()
{
    // Open() only appends, so the rows have to be emptied here before it runs again. The source
    // list in m_plugins stays, which makes reopening possible.
    m_rows.clear();
    m_position = 0;
}

void TNativeQueryPluginSettingsList::Open()
{
    for (const TPluginSettingItem& plugin : m_plugins) {
        // An empty filter is switched off. With "cms" excepted, a "cms" plug-in is skipped but
        // "CMS" is kept, as case counts. Since both tests must pass, naming the same kind in both
        // filters leaves no rows.
        if (!m_exceptKind.isEmpty() && plugin.Kind == m_exceptKind)
            continue;
        if (!m_onlyKind.isEmpty() && plugin.Kind != m_onlyKind)
            continue;
        AddItem(plugin);
    }
}

// ---- TfFramePluginsList -----------------------------------------------------------------

TfFramePluginsList::TfFramePluginsList(QWidget* owner) : TfFrameBase(owner)
{
    setObjectName(QStringLiteral("fFramePluginsList"));
    CONTRACTSTOOLBAR1 = new QWidget(this);
    CONTRACTSTOOLBAR1->setObjectName(QStringLiteral("CONTRACTSTOOLBAR1"));
    CONTRACTSTOOLBAR1->setFixedHeight(28);
    AlignLayoutOf(this)->AddWidget(CONTRACTSTOOLBAR1, TAlign::alTop);
    AlignLayoutOf(CONTRACTSTOOLBAR1)->SetBorderWidth(2);
    aParams = new QAction(QStringLiteral("Параметры модуля"), this);
    aParams->setObjectName(QStringLiteral("aParams"));
    TImageList* small = GridImages().Toolbar16;
    // Image 30 exists only if the list holds at least 31; otherwise the action and the button get
    // an empty picture.
    const QImage glyph = small && small->Count() > 30 ? small->Image(30) : QImage();
    aParams->setIcon(QIcon(QPixmap::fromImage(glyph)));
    connect(aParams, &QAction::triggered, this, &TfFramePluginsList::aParamsExecute);
    SetupToolbar(CONTRACTSTOOLBAR1);
    ButtonParams = AddToolbarButton(aParams, true);
    ButtonParams->setObjectName(QStringLiteral("ButtonParams"));
    ButtonParams->SetGlyph(glyph);
    AlignLayoutOf(CONTRACTSTOOLBAR1)->SetBorderSpacing(ButtonParams, TBorderSpacing::All(0));
    // Stays off until aParamsUpdate() finds a focused row whose plug-in has settings.
    aParams->setEnabled(false);
}

void TfFramePluginsList::Setup(const QString& onlyKind, const QString& exceptKind)
{
    m_onlyKind = onlyKind;
    m_exceptKind = exceptKind;
    // Read here, in the user-interface thread: the grid opens its source in a thread of its own.
    const std::vector<TPluginSettingItem> plugins = PluginSettingItems(Plugins());
    Grid = CreateVTGrid(
        QStringLiteral("pliginslist"), this,
        [plugins, onlyKind, exceptKind](TNativeQuery*& query) {
            // The list and both filters are captured by value, because this can run in the grid's
            // thread after Setup() has returned. Each call makes a fresh query from the same copy.
            query = new TNativeQueryPluginSettingsList(plugins, onlyKind, exceptKind);
        },
        nullptr, [this](TVTGrid*, TVTGridDataClass*, int) { aParamsUpdate(); },
        [this](TVTGrid*) { aParams->trigger(); }, nullptr, nullptr, nullptr, nullptr, false, true);
    // The action's state depends on the loaded rows, so it is worked out again once they have
    // arrived.
    Grid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { aParamsUpdate(); });
    if (TImageList* large = GridImages().Toolbar32)
        Grid->SetTemplateImages(large);
    Grid->SetDefaultNodeHeight(35);
    Grid->header()->hide();
    // A single column draws the whole row: its template places the picture, name, version and
    // author, which is why the header is hidden.
    TVTGridColumn* column = AddGridTitleColumn(Grid, QString(), QStringLiteral("NAME"), Qt::AlignLeft, 150);
    column->SetTemplate(QString::fromUtf8(kRowTemplate));
    column->SetUseTemplate(true);
    AlignLayoutOf(this)->AddWidget(Grid, TAlign::alClient);
    SetInitialized(true);
    // Loading comes last, since the handlers, the column and its template must be in place before
    // rows arrive from the other thread.
    Grid->LoadData(-1);
}

void TfFramePluginsList::SetProfileID(const QString& text)
{
    if (m_profileID != text)
        m_profileID = text;
}

void TfFramePluginsList::aParamsUpdate()
{
    // The row is read only after the grid, its data and a focused row are known to exist; the
    // short-circuit order protects a null Grid.
    bool enabled = Grid && Grid->DataLoaded() && Grid->RowCount() > 0 && Grid->FocusedRow();
    if (enabled)
        enabled = Grid->GetValueAsInteger(QStringLiteral("hasparams")) == 1;
    aParams->setEnabled(enabled);
}

void TfFramePluginsList::aParamsExecute()
{
    // The state is refreshed first because the focus may have moved since the last update. An
    // enabled action also guarantees that Grid is set and a row is focused for the lines below.
    aParamsUpdate();
    if (!aParams->isEnabled())
        return;
    // Turns the row's "_id" back into the plug-in at that position.
    TPlugin* plugin = Plugins().GetPlugin(Grid->GetValueAsInteger(QStringLiteral("_id")));
    if (plugin)
        plugin->ShowSettings(m_profileID, m_param);
}

TfFramePluginsList* CreatePluginsListFrame(QWidget* owner, const QString& onlyKind, const QString& exceptKind)
{
    auto* frame = new TfFramePluginsList(owner);
    frame->Setup(onlyKind, exceptKind);
    return frame;
}

} // namespace kv
