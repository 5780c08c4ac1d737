// Loading the two shipped plug-ins: LoadPlugins of a folder holding both modules (open,
// create, identity, unload) against dlopen and dlclose of the same files alone, 20 of each a run.

#include "bench/benchsupport.h"
#include "plugins/host/pluginmanager.h"

#include <clocale>
#include <QApplication>
#include <QDir>

#include <dlfcn.h>

using namespace kv;

namespace {

constexpr int kLoads = 20;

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
    // 20 loads a run; the two kinds of run take turns.
    const kvbench::TPairRuns runs = kvbench::Interleave(
        [&] {
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < kLoads; ++i) {
                manager.LoadPlugins(dir.path(), QStringLiteral(".kvp10"));
                if (manager.Count() != 2)
                    throw std::runtime_error("the plug-ins did not load");
                manager.UnloadAll();
            }
            return timer.nsecsElapsed() / 1e6 / kLoads;
        },
        [&] {
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < kLoads; ++i)
                for (const QString& copy : copies) {
                    void* handle = dlopen(QFile::encodeName(copy).constData(), RTLD_NOW | RTLD_LOCAL);
                    if (!handle)
                        throw std::runtime_error("dlopen failed");
                    dlclose(handle);
                }
            return timer.nsecsElapsed() / 1e6 / kLoads;
        });

    kvbench::Result("plugin_load_ms", runs.a, "ms");
    kvbench::Result("plugin_dlopen_ms", runs.b, "ms");
    kvbench::Result("plugin_load_vs_dlopen_ratio", runs.Ratio());
    return 0;
}
