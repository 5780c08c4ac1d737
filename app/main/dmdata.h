#pragma once

// The data module: the image lists every window draws from (the program's fixed icon set plus
// the user's own icons from addicons.zip), and the host side of the plug-ins: loading and
// unloading them, the host services they ask for by interface identifier, the constants and
// the progress they report.

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

class QMenu;
class QWidget;

namespace kv {

class TImageList;

// An interface identifier as the plug-in boundary carries it: 16 bytes.
using TGUIDBytes = std::array<std::uint8_t, 16>;
// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" into the in-memory byte order of a GUID
// (first three groups little-endian). Answers false for any other text.
bool ParseGUID(const QString& text, TGUIDBytes& out);

// The host services offered to plug-ins, in the order they are compared.
enum class THostService : int {
    MenuManager, ToolbarManager, DBQueryManager, FormManager, XLSReadWriteManager, HTTPRequestManager,
    CatalogHelper, Count
};
// The identifier of a host service.
const TGUIDBytes& HostServiceGUID(THostService service);

// Makes a new provider of one host service for the requesting plug-in; the plug-in host
// installs them. The answer is the provider's interface pointer.
using TServiceFactory = std::function<void*(void* plugin)>;

class TdmData : public QObject {
    Q_OBJECT
public:
    explicit TdmData(QObject* parent = nullptr);
    ~TdmData() override;

    TImageList* Toolbar32;
    TImageList* Toolbar16;
    TImageList* LoadingImages;
    TImageList* Icons16;
    TImageList* CheckImages;

    bool IconsLoaded() const { return m_iconsLoaded; }
    int FirstUserIcon() const { return m_firstUserIcon; }
    // Appends the raster pictures of the resources folder's addicons.zip to Icons16, once.
    void LoadUserIcons();
    void LoadUserIcons(const QString& archivePath);

    // Menus and toolbar that plug-ins may extend; set by the main window.
    QMenu* FileMenu = nullptr;
    QMenu* ServiceMenu = nullptr;
    QWidget* PluginToolbar = nullptr;

    // Loads and unloads the plug-ins through the plug-in host's hooks (nothing without them).
    void LoadPlugins();
    void UnloadPlugins();

    // The one method of the host's service provider: a new provider for a known identifier,
    // else false with `out` cleared.
    bool QueryService(void* plugin, const TGUIDBytes& iid, void** out);
    void SetServiceFactory(THostService service, TServiceFactory factory);

    // "const:eshop-profiles" (any letter case): the site-profile list, found -1. Any other
    // name leaves value and found untouched.
    void ConstLookup(const QString& name, QString& value, int& found);
    // A plug-in's progress: state 0 (continue), the text to the message log (kind 0, code 0),
    // pending events processed.
    void PluginProgress(const QString& text, int& state);

    // The plug-in host's part: what LoadPlugins and UnloadPlugins do.
    std::function<void(TdmData& module)> OnLoadPlugins;
    std::function<void(TdmData& module)> OnUnloadPlugins;

private:
    bool m_iconsLoaded = false;
    int m_firstUserIcon = 0;
    std::array<TServiceFactory, int(THostService::Count)> m_factories;
};

// The data module of the process; nullptr before the entry makes it.
extern TdmData* dmData;

} // namespace kv
