// Loading the two shipped plug-ins: LoadPlugins of a folder holding both modules (open,
// create, identity, unload) against dlopen and dlclose of the same files alone, 20 runs each.

#include "bench/benchsupport.h"
#include "plugins/host/pluginmanager.h"

#include <clocale>
#include <QApplication>
#include <QDir>

#include <dlfcn.h>

using namespace kv;

namespace {

constexpr int kRuns = 20;

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // RESULT lines keep the decimal point whatever the desktop locale the application took.
    std::setlocale(LC_NUMERIC, "C");
    QTemporaryDir dir;
    const QStringList modules{QStringLiteral(KOVREL_MARKETFEED_PLUGIN), QStringLiteral(KOVREL_SITEMAPGEN_PLUGIN)};
    QStringList copies;
    for (const QString& module : modules) {
        copies << dir.filePath(QFileInfo(module).fileName());
        if (!QFile::copy(module, copies.last()))
            return 1;
    }
    TPluginManager& manager = Plugins();
    manager.SetHostCallbacks(nullptr, nullptr, nullptr);
    // One round each first, so the file cache and Qt's own start-up are out of the figures.
    manager.LoadPlugins(dir.path(), QStringLiteral(".kvp10"));
    manager.UnloadAll();

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRuns; ++i) {
        manager.LoadPlugins(dir.path(), QStringLiteral(".kvp10"));
        if (manager.Count() != 2)
            return 1;
        manager.UnloadAll();
    }
    const double loadMs = timer.nsecsElapsed() / 1e6 / kRuns;

    timer.restart();
    for (int i = 0; i < kRuns; ++i)
        for (const QString& copy : copies) {
            void* handle = dlopen(QFile::encodeName(copy).constData(), RTLD_NOW | RTLD_LOCAL);
            if (!handle)
                return 1;
            dlclose(handle);
        }
    const double dlopenMs = timer.nsecsElapsed() / 1e6 / kRuns;

    kvbench::Result("plugin_load_ms", loadMs, "ms");
    kvbench::Result("plugin_dlopen_ms", dlopenMs, "ms");
    kvbench::Result("plugin_load_vs_dlopen_ratio", loadMs / dlopenMs);
    return 0;
}
