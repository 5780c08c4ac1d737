// The cost of a field read across the plug-in boundary against the same read made directly:
// a dlopen'ed module reads one field of one row millions of times through the query service,
// the host reads it as often straight from TNativeQuery. Ratios of the two times per call.

#include "app/data/unativesqlfirebird.h"
#include "bench/benchsupport.h"
#include "plugins/host/dbqueryprovider.h"
#include "plugins/host/pluginmanager.h"

#include <clocale>
#include <QApplication>

using namespace kv;

namespace {

constexpr long long kCalls = 3000000;

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // RESULT lines keep the decimal point whatever the desktop locale the application took.
    std::setlocale(LC_NUMERIC, "C");
    QTemporaryDir dir;
    const QString database = kvbench::CopyTemplate(dir, QStringLiteral("bench.fdb"));
    TNativeConnectionFirebird connection;
    connection.Params()[kParamDatabase] = database;
    connection.Connect();

    TPluginManager& manager = Plugins();
    manager.SetConnection(&connection);
    manager.SetHostCallbacks(
        [](TPlugin* plugin, const KvGUID& iid, void** out) {
            if (iid != IDBQueryManager::IID)
                return false;
            auto* service = new TDBQueryProvider(plugin);
            service->AddRefService();
            *out = static_cast<IDBQueryManager*>(service);
            return true;
        },
        nullptr, nullptr);
    manager.LoadPlugin(QStringLiteral(KOVREL_BENCH_PLUGIN));
    TPlugin* plugin = manager.GetPlugin(0);

    auto query = CreateNativeQuery(&connection);
    query->SetSQL(QStringLiteral(
        "select 12345 as I, cast('Наименование товара' as varchar(40)) as T from rdb$database"));
    query->Open();

    auto across = [&](const char* kind) {
        QString param = QString::fromLatin1(kind) + QLatin1Char('\t') + QString::number(kCalls);
        return kvbench::Seconds([&] { plugin->ExecuteGlobalAction(QStringLiteral("bench"), param, 0); });
    };
    long long sum = 0;
    // Each read right beside the same read across the boundary.
    kvbench::TRuns directInt, pluginInt, directText, pluginText;
    kvbench::Rounds(kvbench::kRuns, [&](const kvbench::TRound& r) {
        r.Add(directInt, kvbench::Seconds([&] {
            for (long long i = 0; i < kCalls; ++i)
                sum += query->GetFieldInteger(0);
        }));
        r.Add(pluginInt, across("int"));
        r.Add(directText, kvbench::Seconds([&] {
            for (long long i = 0; i < kCalls; ++i)
                sum += query->GetFieldString(1).size();
        }));
        r.Add(pluginText, across("text"));
    });
    std::fprintf(stderr, "checksum %lld\n", sum);
    const auto perCall = [](double seconds) { return seconds / kCalls * 1e9; };
    kvbench::Result("plugin_call_int_direct", directInt.Map(perCall), "ns");
    kvbench::Result("plugin_call_int_plugin", pluginInt.Map(perCall), "ns");
    kvbench::Result("plugin_call_int_ratio", kvbench::Ratio(pluginInt, directInt));
    kvbench::Result("plugin_call_text_direct", directText.Map(perCall), "ns");
    kvbench::Result("plugin_call_text_plugin", pluginText.Map(perCall), "ns");
    kvbench::Result("plugin_call_text_ratio", kvbench::Ratio(pluginText, directText));
    query.reset();
    manager.UnloadAll();
    return 0;
}
