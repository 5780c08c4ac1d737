// A generation run of the feed plug-in over 1,000 pages against a local shop answering at
// once, against the same 1,000 page requests sent by THTTPRequest in a plain loop.

#include "plugins/api/uprofilexml.h"
#include "app/uhttprequest.h"
#include "bench/benchsupport.h"
#include "plugins/host/hostcom.h"
#include "plugins/host/httprequestprovider.h"
#include "plugins/host/pluginmanager.h"
#include "tests/support/httpserver.h"

#include <clocale>
#include <QApplication>

using namespace kv;

namespace {

// Stands for pages and records alike, because the profile asks for one record per page.
constexpr int kPages = 1000;
const QString kAction = QStringLiteral("71AB72DB-E64B-4C2F-8B89-BBB3F0C7462D");

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // RESULT lines keep the decimal point whatever the desktop locale the application took.
    std::setlocale(LC_NUMERIC, "C");
    QTemporaryDir dir;
    const QString database = kvbench::CopyTemplate(dir, QStringLiteral("bench.fdb"));
    // The manager gets its address, so it has to outlive the UnloadAll at the end of main.
    TNativeConnectionFirebird connection;
    connection.Params()[kParamDatabase] = database;
    connection.Connect();

    kvtest::LocalHttpServer server;
    // Answers each request that finds no queued reply, which in a run means everything after the
    // header.
    server.setDefaultReply(kvtest::ScriptedReply::Ok("ok", "text/plain"));

    TProfileXML profiles;
    // Chosen before the SetValue calls, which name no profile themselves.
    profiles.CurrentIndex = profiles.AddProfile(QStringLiteral("Магазин"), 0) - 1;
    profiles.SetValue(QStringLiteral("http-addr"), server.url(QStringLiteral("/")));
    // One record per page makes 1,000 records 1,000 pages; with 10 there would be 100, and the
    // request count checked in generate would no longer fit.
    profiles.SetValue(QStringLiteral("upload-record-count"), QStringLiteral("1"));
    const QString profileText = profiles.SaveToText();

    TPluginManager& manager = Plugins();
    manager.SetConnection(&connection);
    long long progressCalls = 0;
    manager.SetHostCallbacks(
        [](TPlugin* plugin, const KvGUID& iid, void** out) {
            // The HTTP service is the only one offered; for other ids the callback returns false
            // and leaves the pointer alone.
            if (iid != IHTTPRequestManager::IID)
                return false;
            auto* service = new THTTPRequestProvider(plugin);
            // Takes the reference that goes out with the pointer.
            service->AddRefService();
            *out = static_cast<IHTTPRequestManager*>(service);
            return true;
        },
        [&profileText](const QString& name, QString& value, int& found) {
            // Only this name is supplied, with found set to -1; for others value and found stay as
            // they came.
            if (name == QLatin1String("const:eshop-profiles")) {
                value = profileText;
                found = -1;
            }
        },
        [&progressCalls](const QString&, int& state) {
            state = 0;
            ++progressCalls;
            // Pending Qt events are handled within each progress call, so their cost is part of
            // the run's time.
            QApplication::processEvents();
        });
    // Loaded after the callbacks are set, so they are in place for whatever the plug-in asks while
    // loading.
    manager.LoadPlugin(QStringLiteral(KOVREL_MARKETFEED_PLUGIN));
    TPlugin* plugin = manager.GetPlugin(0);
    const KvGUID id = plugin->GetPluginID();
    {
        TKvText name(QStringLiteral("execute_0")), value(QStringLiteral("1"));
        plugin->SetOption(&id, name, value);
    }

    // A generation run: the header announces one record per page.
    const auto generate = [&] {
        // Queued anew for each run, since one reply serves one request, and outside the timed
        // part.
        server.enqueue(kvtest::ScriptedReply::Ok("data_total=" + QByteArray::number(kPages), "text/plain"));
        // The server's list also holds the requests of earlier rounds and of the other two loops,
        // so only the growth during this run counts.
        const qsizetype before = server.requests().size();
        // A fresh text for each run, as the action can write its answer into it.
        QString param = QStringLiteral("0");
        const double seconds = kvbench::Seconds([&] { manager.ExecuteGlobalAction(kAction, param, 0); });
        const qsizetype sent = server.requests().size() - before;
        // A header, 1,000 pages and a footer make 1,002 requests. Any other number stops the
        // benchmark, so a run cut short cannot pass for a fast one.
        if (sent != kPages + 2)
            throw std::runtime_error("the run sent " + std::to_string(sent) + " requests");
        return seconds;
    };
    const auto httpOnly = [&] {
        return kvbench::Seconds([&] {
            for (int i = 0; i < kPages; ++i) {
                // A new request object for each page, so its set-up is part of the time measured.
                THTTPRequest request(QStringLiteral("POST"));
                request.AddField(QStringLiteral("pass"), QString());
                request.AddField(QStringLiteral("task"), QStringLiteral("update_extension"));
                request.AddField(QStringLiteral("extension_name"), QStringLiteral("yandexmarket"));
                request.AddField(QStringLiteral("method_name"), QStringLiteral("genProducts"));
                request.AddField(QStringLiteral("data_start"), QString::number(i));
                request.AddField(QStringLiteral("data_limit"), QStringLiteral("1"));
                request.AddField(QStringLiteral("category_variant"), QStringLiteral("-1"));
                request.SetURL(server.url(QStringLiteral("/index.php?route=update/catalog")));
                // A failure ends the benchmark instead of entering the figures as a quick request.
                if (!request.Execute())
                    throw std::runtime_error("a request failed");
            }
        });
    };
    // The same requests through the host's HTTP service alone, as a plug-in borrows them.
    const auto hostService = [&] {
        return kvbench::Seconds([&] {
            auto* service = new THTTPRequestProvider(plugin);
            // Held for the whole loop and given up by ReleaseService after it; making the service
            // is timed too, once per 1,000 requests.
            service->AddRefService();
            for (int i = 0; i < kPages; ++i) {
                IHTTPRequest* request = nullptr;
                service->CreateRequest(&request);
                // Only the first entry spells out std::pair: it fixes the list's type as pairs of
                // character pointers, and the others convert to it.
                for (const auto& [name, value] : {std::pair{"pass", ""}, {"task", "update_extension"},
                                                  {"extension_name", "yandexmarket"}, {"method_name", "genProducts"},
                                                  {"data_start", "0"}, {"data_limit", "1"}, {"category_variant", "-1"}}) {
                    // Converting the name and value to plug-in strings is timed on purpose of the
                    // comparison: the plain loop passes QString directly.
                    TKvText n{QString::fromLatin1(name)}, v{QString::fromLatin1(value)};
                    request->AddField(n, v);
                }
                TKvText url(server.url(QStringLiteral("/index.php?route=update/catalog")));
                request->SetURL(url);
                request->ExecuteRequest();
                // Returned within the loop, so one request is alive at a time and none is left
                // when the service is released.
                service->ReleaseRequest(&request);
            }
            service->ReleaseService();
        });
    };
    kvbench::TRuns run, http, service;
    // The three ways run one after another in every round, so each ratio compares times taken
    // close together.
    kvbench::Rounds(kvbench::kRuns, [&](const kvbench::TRound& r) {
        r.Add(run, generate());
        r.Add(http, httpOnly());
        r.Add(service, hostService());
    });
    // Turns a round's seconds into a rate: 0.5 s for 1,000 pages gives 2,000 per second.
    const auto perSecond = [](double seconds) { return kPages / seconds; };
    kvbench::Result("generate_host_service_per_s", service.Map(perSecond), "requests/s");
    // The run's own time per page (its header and footer counted in).
    kvbench::Result("generate_pages_per_s", run.Map(perSecond), "pages/s");
    kvbench::Result("generate_http_only_per_s", http.Map(perSecond), "requests/s");
    // Made from the seconds, not the rates, so a higher value means a slower run: 1.2 is a fifth
    // more time than the plain loop.
    kvbench::Result("generate_vs_http_ratio", kvbench::Ratio(run, http));
    // Summed over all rounds, not per run.
    std::fprintf(stderr, "progress calls %lld\n", progressCalls);
    // Unloaded while the connection, the server and the variables captured by the callbacks still
    // exist.
    manager.UnloadAll();
    return 0;
}
