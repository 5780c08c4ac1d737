// The plug-in side of the call benchmark: the global action "bench" reads one field of one
// row the given number of times through the query service ("int<TAB>n" or "text<TAB>n") and
// answers a checksum, so the calls cannot be left out. For the grid benchmark, "grid" makes a
// window with a product grid and loads the SELECT given as its parameter; "grid-loaded"
// answers "1" once the grid reported the end of its load; "grid-free" frees the window.

#include "plugins/api/pluginapi.h"

#include <atomic>
#include <string>

using namespace kv;

namespace {

// Set by Kovrel10PluginCreate before the plug-in object exists; TStr, Answer and the Get methods
// call through it without a check.
const TKvStringApi* g_strings = nullptr;
ICore* g_core = nullptr;
IPluginFormManager* g_forms = nullptr;
// Non-null while a window made by "grid" is noted; the next "grid" or "grid-free" has it removed
// first.
IPluginForm* g_form = nullptr;
// Atomic, so the sink may set it on another thread than the one where "grid-loaded" reads it.
std::atomic<bool> g_loaded{false};

// Notes the end of the grid's load.
class TLoadSink final : public INotifyEvent {
public:
    std::int32_t QueryInterface(const KvGUID* iid, void** out) noexcept override
    {
        *out = nullptr;
        // Only these two ids are answered; a refusal leaves the caller's pointer null.
        if (*iid != IUnknown::IID && *iid != INotifyEvent::IID)
            return KV_E_NOINTERFACE;
        *out = this;
        AddRef();
        return KV_S_OK;
    }
    std::int32_t AddRef() noexcept override { return ++m_refs; }
    std::int32_t Release() noexcept override
    {
        // The new count is kept in a local because m_refs is gone once the object has deleted
        // itself.
        const int left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    void Notify(IUnknown*, KvBSTR eventName, KvBSTR) noexcept override
    {
        // Compared over the length the string carries; other events pass without effect.
        if (std::u16string(eventName, KvBSTRLength(eventName)) == u"AfterLoad")
            g_loaded = true;
    }

private:
    // Starts at 1 for the creator, which gives that reference up in Grid.
    std::atomic<int> m_refs{1};
};

// A text of the string service; freed with it.
struct TStr {
    explicit TStr(const std::u16string& text) : s(g_strings->Alloc(text.data(), std::uint32_t(text.size()))) {}
    // As a temporary in a call's arguments the text is freed at the end of the full expression, so
    // it is valid during the call and not after.
    ~TStr() { g_strings->Free(s); }
    KvBSTR s;
};

void Answer(KvBSTR* param, const std::u16string& text)
{
    g_strings->ReAlloc(param, text.data(), std::uint32_t(text.size()));
}

void Grid(KvBSTR* param, const std::u16string& action)
{
    // Answered before anything else: further down the open window is removed, so a poll let
    // through would tear down the grid that is still loading.
    if (action == u"grid-loaded") {
        Answer(param, g_loaded ? u"1" : u"0");
        return;
    }
    // Fetched once, on the first action that needs windows; the reference is held until
    // Disconnect.
    if (!g_forms) {
        void* out = nullptr;
        g_core->QueryInterface(&IPluginFormManager::IID, &out);
        g_forms = static_cast<IPluginFormManager*>(out);
    }
    if (g_form)
        g_forms->RemoveForm(&g_form);
    if (action == u"grid-free")
        return;
    // The SELECT is copied out now, since Answer later overwrites the same parameter.
    const std::u16string sql(*param, KvBSTRLength(*param));
    // Cleared before the new load starts, or the previous load's end would make the first poll
    // answer "1".
    g_loaded = false;
    g_forms->CreateModalForm(&g_form, TStr(u"BenchGrids").s);
    IObjectRef* grid = nullptr;
    g_form->CreateControl(&grid, TStr(u"TkvpGridProducts").s, TStr(u"BenchProducts").s);
    auto* sink = new TLoadSink();
    grid->SetEventSink(sink);
    // Drops the creator's reference; from here the sink lives on the references others hold and is
    // deleted with the last.
    sink->Release();
    grid->SetStrProp(TStr(u"SelectSQL").s, TStr(sql).s);
    // Comes last: the sink has to be in place to hear the end of the load, and the SELECT set for
    // it to run.
    grid->CallProc(TStr(u"ExecuteLoad").s);
    Answer(param, u"started");
}

// Not reference counted: it is a member of TPlugin and lives as long as that, so Release must
// delete nothing.
class THandler final : public IGlobalActionHandler {
public:
    std::int32_t QueryInterface(const KvGUID*, void** out) noexcept override { *out = nullptr; return KV_E_NOINTERFACE; }
    std::int32_t AddRef() noexcept override { return -1; }
    std::int32_t Release() noexcept override { return -1; }
    void Execute(KvBSTR, IUnknown*, KvBSTR* param, std::int64_t) noexcept override;
};

class TPlugin final : public IPlugin, public IPluginDisconnect {
public:
    THandler handler;
    std::int32_t QueryInterface(const KvGUID* iid, void** out) noexcept override
    {
        *out = nullptr;
        // The cast picks the base whose address goes out, as the two interfaces lie at different
        // addresses within the object. IUnknown goes through IPlugin, so asking for it gives the
        // same pointer each time.
        if (*iid == IUnknown::IID || *iid == IPlugin::IID)
            *out = static_cast<IPlugin*>(this);
        else if (*iid == IPluginDisconnect::IID)
            *out = static_cast<IPluginDisconnect*>(this);
        if (!*out)
            return KV_E_NOINTERFACE;
        AddRef();
        return KV_S_OK;
    }
    std::int32_t AddRef() noexcept override { return ++m_refs; }
    std::int32_t Release() noexcept override
    {
        const int left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    void GetID(KvGUID* r) noexcept override { *r = MakeGUID("4E2B8C1D-5F3A-4B6C-9D7E-8F0A1B2C3D4E"); }
    // The lengths here and below are written by hand and must match the literals: 5 for "bench", 1
    // for "1", 0 for an empty text.
    void GetName(KvBSTR* r) noexcept override { g_strings->ReAlloc(r, u"bench", 5); }
    void GetVersion(KvBSTR* r) noexcept override { g_strings->ReAlloc(r, u"1", 1); }
    void GetKind(KvBSTR* r) noexcept override { g_strings->ReAlloc(r, u"", 0); }
    void GetAuthor(KvBSTR* r) noexcept override { g_strings->ReAlloc(r, u"", 0); }
    // Gives back the references taken in Grid and Kovrel10PluginCreate; each pointer is nulled, so
    // a second call releases nothing twice.
    void Disconnect() noexcept override
    {
        g_form = nullptr;
        if (g_forms)
            g_forms->Release();
        g_forms = nullptr;
        if (g_core)
            g_core->Release();
        g_core = nullptr;
    }

private:
    std::atomic<int> m_refs{1};
};

void THandler::Execute(KvBSTR name, IUnknown*, KvBSTR* param, std::int64_t) noexcept
{
    const std::u16string action(name, KvBSTRLength(name));
    // True only for a match at position 0, so all three grid actions go to Grid and "bench" goes
    // on below.
    if (action.rfind(u"grid", 0) == 0) {
        Grid(param, action);
        return;
    }
    const std::u16string text(*param, KvBSTRLength(*param));
    const size_t tab = text.find(u'\t');
    long long n = 0;
    // For "int<TAB>3000000" the tab is at 3 and the digits start at 4; n grows 3, 30, 300 up to
    // 3000000. Characters are not checked to be digits.
    for (size_t i = tab + 1; i < text.size(); ++i)
        n = n * 10 + (text[i] - u'0');
    void* out = nullptr;
    g_core->QueryInterface(&IDBQueryManager::IID, &out);
    auto* queries = static_cast<IDBQueryManager*>(out);
    IDBQuery* q = nullptr;
    queries->CreateSelectQuery(&q);
    // The same SELECT that plugin_call.cpp reads directly, so both sides fetch the same values:
    // column 0 the number, column 1 the text.
    const std::u16string sql = u"select 12345 as I, cast('Наименование товара' as varchar(40)) as T from rdb$database";
    KvBSTR s = g_strings->Alloc(sql.data(), std::uint32_t(sql.size()));
    q->SetSQL(s);
    q->Execute();
    // Needs 64 bits: 3,000,000 reads of 12345 add up to 37,035,000,000.
    long long sum = 0;
    if (text.compare(0, tab, u"int") == 0) {
        for (long long i = 0; i < n; ++i)
            sum += q->GetFieldAsIntegerByIndex(0);
    } else {
        // One string variable serves every read and is freed once after the loop.
        KvBSTR value = nullptr;
        for (long long i = 0; i < n; ++i) {
            q->GetFieldAsStringByIndex(&value, 1);
            sum += KvBSTRLength(value);
        }
        g_strings->Free(value);
    }
    g_strings->Free(s);
    // The query goes back to the service that made it before the service itself is released.
    queries->ReleaseQuery(&q);
    queries->Release();
    const std::string digits = std::to_string(sum);
    const std::u16string result(digits.begin(), digits.end());
    g_strings->ReAlloc(param, result.data(), std::uint32_t(result.size()));
}

} // namespace

KV_PLUGIN_EXPORT void Kovrel10PluginCreate(IPlugin** plugin, ICore* core, const TKvStringApi* strings)
{
    // Both globals are stored before the actions are registered, because the handler works through
    // them.
    g_strings = strings;
    g_core = core;
    core->AddRef();
    auto* made = new TPlugin();
    // One handler serves the four names; an action added to Grid needs its name here as well to be
    // registered.
    for (const std::u16string name : {u"bench", u"grid", u"grid-loaded", u"grid-free"}) {
        KvBSTR action = strings->Alloc(name.data(), std::uint32_t(name.size()));
        core->RegisterGlobalAction(action, &made->handler);
        strings->Free(action);
    }
    *plugin = made;
}

// Nothing is left to do: Disconnect returns the services and the plug-in object deletes itself on
// its last Release.
KV_PLUGIN_EXPORT void Kovrel10PluginDestroy() {}
