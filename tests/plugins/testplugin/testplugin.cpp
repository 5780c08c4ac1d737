// A plug-in module for the host's tests. It has no Qt and sees the host only through the
// interface set, as a shipped plug-in does. Its identity comes from a side file beside it
// (<name>.id: lines guid=, name=, version=, kind=, author=, settings=0|1), so one build serves
// as several plug-ins. The global action "kvtest" runs the scenario named in its parameter
// (name and arguments separated by tabs) and hands the outcome back in the same parameter.
// The side file's menu= line adds an item of that caption to the Service menu once every
// module is loaded, as a shipped module offers its window; its click runs the scenarios of the
// click= lines in order. The scenario ctl-press makes a click on the window's last control run
// the press= lines, as a module's button does its work.

#include "plugins/api/pluginapi.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace kv;

namespace {

// Str and the text getters allocate through this table, so Kovrel10PluginCreate sets it before it
// makes any text. The pointer is stored as given, so the table has to outlive the module's use of
// it.
const TKvStringApi* g_strings = nullptr;
// Holds one counted reference, taken in Kovrel10PluginCreate and dropped in Disconnect. Once it is
// null, Service answers null for whatever interface is asked.
ICore* g_core = nullptr;
// Collects entries of the form source:event and parameter, each closed by a semicolon. The sinks
// and the plug-in's own callbacks append to it; the scenario log hands it back and empties it.
std::u16string g_log;

// ---- texts -------------------------------------------------------------------------------

std::u16string Utf8To16(const std::string& s)
{
    // The lead byte gives the number of bytes that follow, and each of those adds six bits. The
    // bytes E2 82 AC start with 2, become 0x82 and end as 0x20AC. Nothing is validated: a stray
    // byte from 0x80 to 0xBF passes through as its own value.
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        char32_t cp = c;
        int n = 0;
        if (c >= 0xF0) { cp = c & 0x07; n = 3; }
        else if (c >= 0xE0) { cp = c & 0x0F; n = 2; }
        else if (c >= 0xC0) { cp = c & 0x1F; n = 1; }
        ++i;
        // The size check ends a sequence cut off at the end of the text with the bits gathered so
        // far, instead of reading past it.
        for (; n > 0 && i < s.size(); --n, ++i)
            cp = cp << 6 | (static_cast<unsigned char>(s[i]) & 0x3F);
        // Code points beyond 16 bits need a surrogate pair. 0x1F600 less 0x10000 is 0xF600; its
        // upper bits give D83D and its lower ten bits DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

std::u16string Num(long long v) { return Utf8To16(std::to_string(v)); }
std::u16string Float(double v)
{
    // The format keeps six significant digits and drops trailing zeros, so 1.5 stays 1.5 and
    // 1234567 becomes 1.23457e+06. Expected values in tests have to allow for that rounding.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return Utf8To16(buf);
}

int Int(const std::u16string& s)
{
    // Reading stops at the first character that is no digit: -12x gives -12, and an empty text or
    // a word gives 0. A scenario argument left out therefore counts as 0. The number has to fit an
    // int.
    int v = 0;
    bool negative = !s.empty() && s[0] == u'-';
    for (size_t i = negative ? 1 : 0; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i)
        v = v * 10 + (s[i] - u'0');
    return negative ? -v : v;
}

// A null text becomes an empty one. The length is passed along, so a zero character inside the
// text does not cut it short.
std::u16string Text(KvBSTR s) { return s ? std::u16string(s, KvBSTRLength(s)) : std::u16string(); }

// A text made for one call and freed afterwards.
struct Str {
    // Open to callers so that its address can serve as an out parameter. Whatever the host leaves
    // here is freed by the destructor, so the text must belong to this Str alone.
    KvBSTR s;
    explicit Str(const std::u16string& t) : s(g_strings->Alloc(t.data(), std::uint32_t(t.size()))) {}
    // Starts null for use as an out parameter; if the host writes nothing, the destructor hands
    // null to Free.
    Str() : s(nullptr) {}
    ~Str() { g_strings->Free(s); }
    // A copy would hold the same pointer, and the two destructors would free it twice.
    Str(const Str&) = delete;
    Str& operator=(const Str&) = delete;
    // Lends the pointer without giving it away, so the Str has to live until the call that
    // receives it is over.
    operator KvBSTR() const { return s; }
    std::u16string text() const { return Text(s); }
};

std::vector<std::u16string> Split(const std::u16string& s, char16_t sep)
{
    // There is at least one part, even for an empty text, which is why Run may read a[0]
    // unchecked. Neighbouring separators give empty parts, so later arguments keep their
    // positions: a, tab, tab, b gives a, an empty text and b.
    std::vector<std::u16string> parts;
    size_t from = 0;
    for (;;) {
        size_t at = s.find(sep, from);
        parts.push_back(s.substr(from, at == std::u16string::npos ? std::u16string::npos : at - from));
        if (at == std::u16string::npos)
            return parts;
        from = at + 1;
    }
}

std::u16string Hex(const void* p)
{
    // The counterpart of FromHex: together they carry an object's address through the text of a
    // scenario, out from keep-item and back in through take-back foreign.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return Utf8To16(buf);
}

void* FromHex(const std::u16string& s)
{
    unsigned long long v = 0;
    // Setting bit 0x20 folds capital letters to small ones, so 1F and 1f both give 1 * 16 + 15 =
    // 31. The text must hold hex digits alone; an empty one gives null.
    for (char16_t c : s)
        v = v * 16 + (c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(v));
}

template <class T>
T* Service()
{
    // A pointer returned from here carries a reference that the caller has to release or, through
    // Held, keep until Disconnect. The cast from void is right because the host is asked for the
    // very interface T names.
    void* out = nullptr;
    if (!g_core || g_core->QueryInterface(&T::IID, &out) != KV_S_OK)
        return nullptr;
    return static_cast<T*>(out);
}

// The first error the host kept since the last read, as "err=<bool>|<text>".
std::u16string LastError()
{
    // Fetched and released on each call rather than kept in a slot, so reading an error leaves no
    // reference behind for Disconnect.
    IHostError* errors = Service<IHostError>();
    if (!errors)
        return u"err=none";
    Str text;
    const KvBool got = errors->GetLastErrorText(&text.s);
    errors->Release();
    return u"err=" + Num(got) + u"|" + text.text();
}

// ---- objects -----------------------------------------------------------------------------

// An event sink, counted like any plug-in object the host keeps.
class TSink : public INotifyEvent {
public:
    explicit TSink(std::u16string tag) : m_tag(std::move(tag)) {}
    // Release deletes through TSink, so the destructor must be virtual for a TClickScript to free
    // its scenarios.
    virtual ~TSink() = default;
    std::int32_t QueryInterface(const KvGUID* iid, void** out) noexcept override
    {
        // Both identifiers get the same pointer, as INotifyEvent is the single base here.
        // TTestPlugin has several bases and needs a cast for each interface.
        if (*iid == IUnknown::IID || *iid == INotifyEvent::IID) {
            *out = this;
            AddRef();
            return KV_S_OK;
        }
        *out = nullptr;
        return KV_E_NOINTERFACE;
    }
    std::int32_t AddRef() noexcept override { return ++m_refs; }
    std::int32_t Release() noexcept override
    {
        // The new count goes into a local because the member is gone once the object has deleted
        // itself.
        const int left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    void Notify(IUnknown*, KvBSTR eventName, KvBSTR param) noexcept override
    {
        // Event name and parameter follow each other without a separator: tag menu, event Click
        // and an empty parameter give menu:Click; in the log.
        g_log += m_tag + u":" + Text(eventName) + Text(param) + u";";
    }

private:
    // Starts at one for the creator, who has to call Release once after handing the sink over.
    std::atomic<int> m_refs{1};
    std::u16string m_tag;
};

// Gives the sink to `set` and drops the module's own reference.
template <class T>
void GiveSink(T* target, const std::u16string& tag)
{
    // After the Release below, the sink lives only if the target took a reference of its own. If
    // it took none, the sink deletes itself there, so it must not be used after this function.
    auto* sink = new TSink(tag);
    target->SetEventSink(sink);
    sink->Release();
}

// Something that claims to be a menu item.
class TFakeItem final : public IPluginMenuItem {
public:
    // The object sits on the stack of the scenario that uses it, so counting has no say in its
    // lifetime: AddRef and Release return a constant, and no interface is granted, not even
    // IUnknown.
    std::int32_t QueryInterface(const KvGUID*, void** out) noexcept override { *out = nullptr; return KV_E_NOINTERFACE; }
    std::int32_t AddRef() noexcept override { return -1; }
    std::int32_t Release() noexcept override { return -1; }
    void GetCaption(KvBSTR*) noexcept override {}
    KvBool GetChecked() noexcept override { return 0; }
    KvBool GetEnabled() noexcept override { return 0; }
    KvBool GetVisible() noexcept override { return 0; }
    void GetHint(KvBSTR*) noexcept override {}
    void SetCaption(KvBSTR) noexcept override {}
    void SetChecked(KvBool) noexcept override {}
    void SetEnabled(KvBool) noexcept override {}
    void SetVisible(KvBool) noexcept override {}
    void SetHint(KvBSTR) noexcept override {}
    void SetEventSink(INotifyEvent*) noexcept override {}
};

struct TIdentity {
    // The values set here stand when the side file is missing or does not mention the key.
    KvGUID id = MakeGUID("6B1F0D3A-8C2E-4F51-9A7D-2E4C5B6A7D80");
    std::u16string name = u"Тестовый модуль", version = u"1.0", kind = u"test", author = u"kovrel10";
    // Decides whether QueryInterface grants IPluginSettings, so one build can appear with or
    // without a settings window.
    bool settings = true;
    std::u16string menu;
    // Repeated click= lines add up in file order, unlike the single values, where the last line
    // wins. The press list works the same way.
    std::vector<std::u16string> click;
    std::vector<std::u16string> press;
};

TIdentity ReadIdentity()
{
    TIdentity identity;
    // The address of this very function leads dladdr to the module file that contains it. A copy
    // under another name thus finds its own side file without being told its name.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ReadIdentity), &info) || !info.dli_fname)
        return identity;
    std::string path = info.dli_fname;
    // The extension is replaced, so libone.so reads libone.id. A path without any dot is kept
    // whole and gets .id added.
    const size_t dot = path.rfind('.');
    std::ifstream in(path.substr(0, dot) + ".id");
    std::string line;
    while (std::getline(in, line)) {
        // Lines without an equals sign are skipped. The split is at the first one, so a value may
        // contain more of them, as SQL in a click= line does.
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // An identifier of any other length is ignored and the default stays. The pairs must be
        // hex digits, since std::stoi throws on anything else.
        if (key == "guid" && value.size() == 36) {
            char text[37];
            value.copy(text, 36);
            text[36] = 0;
            // Positions of the hex pairs in the text, in the byte order of a GUID in memory: the
            // first three groups run backwards, the rest forwards. 6B1F0D3A-8C2E-4F51-9A7D begins
            // with the bytes 3A 0D 1F 6B 2E 8C 51 4F 9A 7D.
            constexpr size_t at[16] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
            for (size_t i = 0; i < 16; ++i)
                identity.id[i] = std::uint8_t(std::stoi(std::string(text + at[i], 2), nullptr, 16));
        } else if (key == "name") identity.name = Utf8To16(value);
        else if (key == "version") identity.version = Utf8To16(value);
        else if (key == "kind") identity.kind = Utf8To16(value);
        else if (key == "author") identity.author = Utf8To16(value);
        else if (key == "settings") identity.settings = value == "1";
        else if (key == "menu") identity.menu = Utf8To16(value);
        else if (key == "click") identity.click.push_back(Utf8To16(value));
        else if (key == "press") identity.press.push_back(Utf8To16(value));
    }
    return identity;
}

class TTestPlugin;
// Does not count as a reference. It is set on creation and cleared by the last Release, so sinks
// and the action handler, which can be called later than that, test it before they run a scenario.
TTestPlugin* g_plugin = nullptr;
// Declared ahead because a click sink starts scenarios, while the scenarios in turn create click
// sinks.
std::u16string Run(const std::vector<std::u16string>& a);

// The sink of the module's own Service menu item: a click runs the click= scenarios.
class TClickScript final : public TSink {
public:
    explicit TClickScript(std::vector<std::u16string> scenarios) : TSink(u"click"), m_scenarios(std::move(scenarios)) {}
    void Notify(IUnknown*, KvBSTR eventName, KvBSTR) noexcept override
    {
        // Other events are dropped without a log entry. A click that arrives after the plug-in
        // object is gone is dropped too, since Run dereferences g_plugin.
        if (Text(eventName) != u"Click" || !g_plugin)
            return;
        // Each scenario is split at tabs just like the action's parameter, and its answer goes to
        // the log because a click has no caller to return it to.
        for (const std::u16string& scenario : m_scenarios)
            g_log += u"click:" + Run(Split(scenario, u'\t')) + u";";
    }

private:
    // A copy of its own, so the sink does not depend on the identity of a plug-in object that may
    // be destroyed while the host still holds the sink.
    std::vector<std::u16string> m_scenarios;
};
// The window the form scenarios work on.
IPluginForm* g_form = nullptr;

class TActionHandler final : public IGlobalActionHandler {
public:
    // The handler is a member of TTestPlugin and lives exactly as long as that object. It is
    // therefore uncounted, and the constant -1 from AddRef and Release tells the caller nothing
    // about its life.
    std::int32_t QueryInterface(const KvGUID*, void** out) noexcept override { *out = nullptr; return KV_E_NOINTERFACE; }
    std::int32_t AddRef() noexcept override { return -1; }
    std::int32_t Release() noexcept override { return -1; }
    void Execute(KvBSTR actionID, IUnknown* sender, KvBSTR* param, std::int64_t extra) noexcept override;
};

class TTestPlugin final : public IPlugin, public INotifyEvent, public IPluginDisconnect, public IPluginSettings,
                          public IPluginsLoaded {
public:
    // Read once during construction; later changes to the side file show up only in a newly
    // created plug-in.
    TIdentity identity = ReadIdentity();
    TActionHandler handler;
    // This slot and the five below it are filled on first use by Held. Each non-null slot owns one
    // reference, which Disconnect gives back.
    IPluginMenuManager* menus = nullptr;
    IPluginToolbarManager* toolbars = nullptr;
    IDBQueryManager* queries = nullptr;
    IHTTPRequestManager* requests = nullptr;
    IXLSReadWriteManager* sheets = nullptr;
    IPluginFormManager* forms = nullptr;

    std::int32_t QueryInterface(const KvGUID* iid, void** out) noexcept override
    {
        // With several bases, each interface lives at its own address inside the object, so each
        // branch casts to the one asked for. IUnknown goes through IPlugin so that repeated
        // requests give one and the same pointer.
        const KvGUID& id = *iid;
        *out = nullptr;
        if (id == IUnknown::IID || id == IPlugin::IID)
            *out = static_cast<IPlugin*>(this);
        else if (id == INotifyEvent::IID)
            *out = static_cast<INotifyEvent*>(this);
        else if (id == IPluginDisconnect::IID)
            *out = static_cast<IPluginDisconnect*>(this);
        else if (id == IPluginSettings::IID && identity.settings)
            *out = static_cast<IPluginSettings*>(this);
        else if (id == IPluginsLoaded::IID)
            *out = static_cast<IPluginsLoaded*>(this);
        // Reached with null both for an unknown interface and for IPluginSettings when the side
        // file has switched it off. No reference is added on this way out.
        if (!*out)
            return KV_E_NOINTERFACE;
        AddRef();
        return KV_S_OK;
    }
    std::int32_t AddRef() noexcept override { return ++m_refs; }
    std::int32_t Release() noexcept override
    {
        const int left = --m_refs;
        if (left == 0) {
            // Clears the global first, so that late clicks and actions find no plug-in. The
            // comparison keeps a newer instance in place if one has taken over the global
            // meanwhile.
            if (g_plugin == this)
                g_plugin = nullptr;
            delete this;
        }
        return left;
    }
    void GetID(KvGUID* result) noexcept override { *result = identity.id; }
    // The text is made with the host's string functions, the allocator both sides share, so the
    // host can free what it receives. The three getters below do the same.
    void GetName(KvBSTR* r) noexcept override { g_strings->ReAlloc(r, identity.name.data(), std::uint32_t(identity.name.size())); }
    void GetVersion(KvBSTR* r) noexcept override { g_strings->ReAlloc(r, identity.version.data(), std::uint32_t(identity.version.size())); }
    void GetKind(KvBSTR* r) noexcept override { g_strings->ReAlloc(r, identity.kind.data(), std::uint32_t(identity.kind.size())); }
    void GetAuthor(KvBSTR* r) noexcept override { g_strings->ReAlloc(r, identity.author.data(), std::uint32_t(identity.author.size())); }
    void Notify(IUnknown*, KvBSTR eventName, KvBSTR param) noexcept override
    {
        g_log += u"main:" + Text(eventName) + Text(param) + u";";
    }
    void ShowSettings(KvBSTR profile, KvBSTR param) noexcept override
    {
        g_log += u"settings:" + Text(profile) + u"," + Text(param) + u";";
    }
    void PluginsLoaded() noexcept override
    {
        // Logged before the menu is looked at, so the entry appears for modules without a menu=
        // line as well.
        g_log += u"loaded;";
        if (identity.menu.empty())
            return;
        IPluginMenuItem* service = nullptr;
        // Held fills the slot here, which is what allows the next statement to use menus directly.
        Held(menus)->GetServiceMenu(&service);
        IPluginMenuItem* item = nullptr;
        menus->AddItem(&item, service);
        // AddItem reports a refusal by leaving the pointer null; the module then goes on without
        // its item.
        if (!item)
            return;
        Str caption(identity.menu);
        item->SetCaption(caption);
        // Spelled out rather than left to GiveSink, which creates a plain TSink that logs events
        // but runs nothing. The creator's reference is dropped in the same way.
        auto* sink = new TClickScript(identity.click);
        item->SetEventSink(sink);
        sink->Release();
    }
    void Disconnect() noexcept override
    {
        ++disconnects;
        // The window pointer is forgotten without a Release, as the module took no reference to
        // it. Form scenarios that follow then find no current window.
        g_form = nullptr;
        // The slots have different types, so the loop treats them all as IUnknown pointers; that
        // needs the IUnknown part of each manager to lie at the manager's own address. Setting a
        // slot to null lets a second Disconnect pass over it.
        for (IUnknown** held : {reinterpret_cast<IUnknown**>(&menus), reinterpret_cast<IUnknown**>(&toolbars),
                                reinterpret_cast<IUnknown**>(&queries), reinterpret_cast<IUnknown**>(&requests),
                                reinterpret_cast<IUnknown**>(&sheets), reinterpret_cast<IUnknown**>(&forms)})
            if (*held) {
                (*held)->Release();
                *held = nullptr;
            }
        // The core goes last, after the services obtained from it. From here on Held cannot fill
        // its slots again, because Service sees no core.
        if (g_core) {
            g_core->Release();
            g_core = nullptr;
        }
    }
    int disconnects = 0;

    template <class T>
    T* Held(T*& slot)
    {
        // The first use fetches the service and later ones reuse it. The reference belongs to the
        // slot, so callers must not release the result. A null answer is not remembered, and the
        // next call asks again.
        if (!slot)
            slot = Service<T>();
        return slot;
    }

private:
    std::atomic<int> m_refs{1};
};

// ---- scenarios ---------------------------------------------------------------------------

std::u16string Yes(bool v) { return v ? u"-1" : u"0"; }

// Plug-in windows: "form-new" kind name, "form-select" index, "form-remove", "form-count",
// "form-op" operation arguments; controls of the current window: "ctl-new" class name,
// "ctl" index operation name value (index "c": the window's container).
std::u16string RunForm(const std::vector<std::u16string>& a)
{
    // Needs a living plug-in. Run is the way in here, and its own callers have tested g_plugin.
    TTestPlugin& p = *g_plugin;
    // A missing argument reads as an empty text, and Int turns that into 0, so scenarios may be
    // called with fewer arguments than they know.
    auto arg = [&](size_t i) { return i < a.size() ? a[i] : std::u16string(); };
    const std::u16string& name = a[0];
    IPluginFormManager* forms = p.Held(p.forms);
    if (!forms)
        return u"no window service";
    if (name == u"form-new") {
        Str n(arg(2));
        // Cleared first, so that the answer tells whether this call produced a window. The
        // previous window is not removed; form-select can make it current again by its index.
        g_form = nullptr;
        if (arg(1) == u"modal")
            forms->CreateModalForm(&g_form, n);
        else
            forms->CreateForm(&g_form, n);
        if (g_form)
            GiveSink(g_form, u"form");
        return (g_form ? u"form " : u"nil ") + Num(forms->GetCount()) + u" " + LastError();
    }
    if (name == u"form-count")
        return Num(forms->GetCount());
    if (name == u"form-select") {
        IPluginForm* form = nullptr;
        forms->GetForm(&form, Int(arg(1)));
        // An index without a window leaves the current one selected, while the answer still says
        // nil.
        if (form)
            g_form = form;
        return (form ? u"form " : u"nil ") + LastError();
    }
    if (name == u"form-remove") {
        // The host gets the address of the pointer so that it can clear it. The answer reads
        // cleared or kept according to what it did.
        forms->RemoveForm(&g_form);
        return (g_form ? u"kept " : u"cleared ") + Num(forms->GetCount()) + u" " + LastError();
    }
    if (!g_form)
        return u"no window";
    IPluginForm* f = g_form;
    if (name == u"form-op") {
        const std::u16string op = arg(1);
        // The same two arguments are prepared as texts for the operations that want them; bounds
        // and msg read them as numbers through Int where needed.
        Str s1(arg(2)), s2(arg(3));
        std::u16string out;
        if (op == u"caption") {
            f->SetCaption(s1);
            Str back;
            f->GetCaption(&back.s);
            out = back.text();
        } else if (op == u"bounds") {
            f->SetLeft(Int(arg(2)));
            f->SetTop(Int(arg(3)));
            f->SetWidth(Int(arg(4)));
            f->SetHeight(Int(arg(5)));
            // The values are read back from the window, so the answer shows what it accepted: 10,
            // 20, 300 and 200, taken unchanged, come back as 10,20,300,200.
            out = Num(f->GetLeft()) + u"," + Num(f->GetTop()) + u"," + Num(f->GetWidth()) + u"," + Num(f->GetHeight());
        } else if (op == u"state")
            out = u"visible=" + Num(f->GetVisible()) + u" enabled=" + Num(f->GetEnabled()) + u" controls=" +
                  Num(f->GetControlCount());
        else if (op == u"showmodal")
            out = Num(f->ShowModal());
        else if (op == u"close")
            f->Close();
        else if (op == u"read") {
            Str back;
            f->ReadSetting(&back.s, s1, s2);
            out = back.text();
        } else if (op == u"write")
            f->WriteSetting(s1, s2);
        else if (op == u"loadbounds")
            f->LoadBounds();
        else if (op == u"savebounds")
            f->SaveBounds();
        else if (op == u"msg")
            out = Num(f->MessageBox(Int(arg(2)), s2));
        else if (op == u"noop")
            out = Num(f->NoOp1() + f->NoOp2() + f->NoOp3());
        else
            return u"unknown form-op";
        // Operations without a result leave the first part empty, so their answer starts with the
        // bar.
        return out + u"|" + LastError();
    }
    if (name == u"ctl-press") {
        IObjectRef* ref = nullptr;
        // The last control has the index count minus one. In a window without controls this asks
        // for index -1 and relies on the null left in ref to end the scenario.
        f->GetControl(&ref, f->GetControlCount() - 1);
        if (!ref)
            return u"no control " + LastError();
        // Nothing is run yet: the answer pressed means that the sink is in place, and the press=
        // scenarios follow when the host reports a Click.
        auto* sink = new TClickScript(p.identity.press);
        ref->SetEventSink(sink);
        sink->Release();
        return u"pressed";
    }
    if (name == u"ctl-new") {
        Str cls(arg(1)), n(arg(2));
        // Starts as a non-null dummy, so the answer nil shows that the host itself wrote null.
        // CreateControl has to overwrite it on failure too, since the next step would otherwise
        // call through it.
        IObjectRef* ref = reinterpret_cast<IObjectRef*>(1);
        f->CreateControl(&ref, cls, n);
        // The tag carries the index of the new control, the last one: with three controls in the
        // window the events are logged under c2.
        if (ref)
            GiveSink(ref, u"c" + Num(f->GetControlCount() - 1));
        return (ref ? u"ref " : u"nil ") + Num(f->GetControlCount()) + u" " + LastError();
    }
    if (name == u"ctl") {
        IObjectRef* ref = nullptr;
        if (arg(1) == u"c")
            f->GetContainer(&ref);
        else
            f->GetControl(&ref, Int(arg(1)));
        if (!ref)
            return u"no control " + LastError();
        const std::u16string op = arg(2);
        // Argument 3 is mostly the property or procedure name and the values follow it. In ctl, 0,
        // procstrint, Fill, abc, 5 the control is 0, the procedure Fill, the text abc and the
        // number 5.
        Str n(arg(3)), v(arg(4)), w(arg(5));
        Str back;
        std::u16string out;
        if (op == u"getstr") {
            ref->GetStrProp(&back.s, n);
            out = back.text();
        } else if (op == u"getord")
            out = Num(ref->GetOrdProp(n));
        else if (op == u"getbool")
            out = Num(ref->GetBoolProp(n));
        else if (op == u"getenum") {
            ref->GetEnumProp(&back.s, n);
            out = back.text();
        } else if (op == u"setstr")
            ref->SetStrProp(n, v);
        else if (op == u"setord")
            ref->SetOrdProp(n, Int(arg(4)));
        else if (op == u"setbool")
            ref->SetBoolProp(n, Int(arg(4)));
        else if (op == u"setenum")
            ref->SetEnumProp(n, v);
        else if (op == u"getname") {
            ref->GetName(&back.s);
            out = back.text();
        } else if (op == u"setname")
            ref->SetName(n);
        else if (op == u"setparent") {
            // Here argument 3 names the new parent, by index or c, and not a property. If no such
            // control is found, the null pointer is passed on to SetParent.
            IObjectRef* parent = nullptr;
            if (arg(3) == u"c")
                f->GetContainer(&parent);
            else
                f->GetControl(&parent, Int(arg(3)));
            ref->SetParent(parent);
        } else if (op == u"proc")
            ref->CallProc(n);
        else if (op == u"procint")
            ref->CallProcInt(n, Int(arg(4)));
        else if (op == u"procstr")
            ref->CallProcStr(n, v);
        else if (op == u"procstrstr")
            ref->CallProcStrStr(n, v, w);
        else if (op == u"procstrint")
            ref->CallProcStrInt(n, v, Int(arg(5)));
        else if (op == u"procstrintint")
            ref->CallProcStrIntInt(n, v, Int(arg(5)), Int(arg(6)));
        else if (op == u"funcint")
            out = Num(ref->CallFuncInteger(n));
        else if (op == u"funcord")
            out = Num(ref->CallFuncOrdinal(n));
        else if (op == u"funcstrbool")
            out = Num(ref->CallFuncStrBool(n, v));
        else if (op == u"funcintstr") {
            ref->CallFuncIntStr(&back.s, n, Int(arg(4)));
            out = back.text();
        } else if (op == u"funcstrstr") {
            ref->CallFuncStrStr(&back.s, n, v);
            out = back.text();
        } else if (op == u"remove") {
            f->RemoveControl(&ref);
            out = (ref ? u"kept " : u"cleared ") + Num(f->GetControlCount());
        } else if (op == u"self") {
            // Answers -1 for true and 0 for false: whether the control hands out its own pointer
            // as itself, and whether its parent is the window's container. The AddRef and Release
            // that follow are a balanced pair whose return values are printed.
            IObjectRef* self = nullptr;
            ref->GetSelf(&self);
            IObjectRef* parent = nullptr;
            ref->GetParent(&parent);
            IObjectRef* container = nullptr;
            f->GetContainer(&container);
            out = Yes(self == ref) + u" " + Yes(parent == container) + u" " + Num(ref->AddRef()) + u" " + Num(ref->Release());
        } else
            return u"unknown ctl op";
        return out + u"|" + LastError();
    }
    return u"unknown form scenario";
}

std::u16string Run(const std::vector<std::u16string>& a)
{
    // Needs a living plug-in and at least one part in a. Split guarantees the latter, and both the
    // click sink and the action handler test g_plugin beforehand.
    TTestPlugin& p = *g_plugin;
    const std::u16string& name = a[0];
    auto arg = [&](size_t i) { return i < a.size() ? a[i] : std::u16string(); };

    if (name == u"log") {
        // Copied before the log is cleared, so each reading shows just the events since the one
        // before.
        std::u16string log = g_log;
        g_log.clear();
        return log;
    }
    if (name == u"process") {
        g_core->ProcessMessages();
        return u"processed";
    }
    if (name == u"hostmode")
        return Num(g_core->GetHostMode());
    if (name == u"apphandle")
        return g_core->GetAppHandle() != 0 ? u"set" : u"zero";
    if (name == u"list") {
        IPluginList* list = Service<IPluginList>();
        std::u16string out = Num(list->GetCount());
        for (int i = 0; i < list->GetCount(); ++i) {
            IPlugin* plugin = nullptr;
            list->GetPlugin(&plugin, i);
            Str n;
            // A plug-in received here is counted, so it is released once its name has been read. A
            // missing one gives an empty name and keeps the places of the others, as in 3|A||C.
            if (plugin) {
                plugin->GetName(&n.s);
                plugin->Release();
            }
            out += u"|" + n.text();
        }
        list->Release();
        return out;
    }
    if (name == u"qi-unknown") {
        static constexpr KvGUID unknown = MakeGUID("01234567-89AB-CDEF-0123-456789ABCDEF");
        // Non-null at the start, so the answer nil shows that the host cleared the pointer when it
        // refused.
        void* out = reinterpret_cast<void*>(1);
        const std::int32_t rc = g_core->QueryInterface(&unknown, &out);
        // The code passes through an unsigned 32-bit type so that a negative value is not widened
        // with leading ones: -2147467262 prints as 80004002.
        return Hex(reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<std::uint32_t>(rc)))) +
               (out ? u" set" : u" nil");
    }
    if (name == u"qi-twice") {
        // Each request yields a reference of its own, so there are two releases even when both
        // pointers are the same object. They are compared before either is given back.
        IHTTPRequestManager* one = Service<IHTTPRequestManager>();
        IHTTPRequestManager* two = Service<IHTTPRequestManager>();
        const bool same = one && one == two;
        one->Release();
        two->Release();
        return same ? u"same" : u"different";
    }
    if (name == u"uncounted") {
        IPluginMenuItem* service = nullptr;
        p.Held(p.menus)->GetServiceMenu(&service);
        IPluginMenuItem* item = nullptr;
        p.menus->AddItem(&item, service);
        IDBQuery* query = nullptr;
        p.Held(p.queries)->CreateSelectQuery(&query);
        IHTTPRequest* request = nullptr;
        p.Held(p.requests)->CreateRequest(&request);
        std::u16string out;
        for (IUnknown* o : {static_cast<IUnknown*>(item), static_cast<IUnknown*>(query), static_cast<IUnknown*>(request)}) {
            out += Num(o->AddRef()) + u" " + Num(o->Release()) + u" ";
            // Two releases more than were taken. An object whose life depended on its count would
            // be destroyed by them; the SQL text read back below shows that the query still works.
            o->Release();
            o->Release();
        }
        Str sql(u"select 1 from rdb$database");
        query->SetSQL(sql);
        Str back;
        query->GetSQL(&back.s);
        out += back.text() == sql.text() ? u"alive" : u"gone";
        // Such objects are given back through their managers, which receive the address of the
        // pointer and can clear it. The last word of the answer is kept if even one of the three
        // is left.
        p.menus->RemoveItem(&item);
        p.queries->ReleaseQuery(&query);
        p.requests->ReleaseRequest(&request);
        return out + (item || query || request ? u" kept" : u" cleared");
    }
    if (name == u"const") {
        // Filled beforehand, so the answer shows whether the host leaves the value alone when it
        // does not know the constant.
        Str value(u"untouched");
        Str n(arg(1));
        const KvBool found = g_core->GetConstant(n, &value.s);
        return u"found=" + Num(found) + u" value=" + value.text();
    }
    if (name == u"opt-set") {
        Str n(arg(1)), v(arg(2));
        g_core->SetOption(&p.identity.id, n, v);
        return LastError();
    }
    if (name == u"opt-get") {
        Str n(arg(1)), d(arg(2));
        Str value;
        g_core->GetOption(&value.s, &p.identity.id, n, d);
        // The last part tells whether the host made a text of its own or returned the pointer of
        // the default. With one shared pointer, value and d would both free it.
        return value.text() + u"|" + Num(KvBSTRByteLength(value.s)) + u"|" + (value.s != d.s ? u"copy" : u"same");
    }
    if (name == u"progress") {
        // A starting value other than zero, so that state=0 in the answer can only have been
        // written by the host.
        std::int32_t state = 7;
        Str t(arg(1));
        g_core->ShowProgress(t, &state);
        return u"state=" + Num(state);
    }
    if (name == u"menu" || name == u"menu-disabled") {
        IPluginMenuItem* service = nullptr;
        p.Held(p.menus)->GetServiceMenu(&service);
        IPluginMenuItem* item = nullptr;
        p.menus->AddItem(&item, service);
        Str caption(arg(1));
        item->SetCaption(caption);
        if (name == u"menu-disabled")
            item->SetEnabled(0);
        GiveSink(item, arg(1));
        Str back;
        item->GetCaption(&back.s);
        return back.text();
    }
    if (name == u"keep-item") {
        IPluginMenuItem* service = nullptr;
        p.Held(p.menus)->GetServiceMenu(&service);
        IPluginMenuItem* item = nullptr;
        p.menus->AddItem(&item, service);
        // The item stays in the menu, and its address goes out as text so that take-back foreign
        // can offer it for removal, from another module as well.
        return Hex(item);
    }
    if (name == u"file-sink") {
        IPluginMenuItem* file = nullptr;
        p.Held(p.menus)->GetFileMenu(&file);
        GiveSink(file, u"file");
        Str caption;
        file->GetCaption(&caption.s);
        return caption.text();
    }
    if (name == u"button") {
        IPluginToolbar* toolbar = nullptr;
        p.Held(p.toolbars)->GetToolbar(&toolbar);
        IPluginToolbarButton* button = nullptr;
        p.toolbars->AddButton(&button, toolbar);
        if (!button)
            return LastError();
        Str caption(arg(1));
        button->SetCaption(caption);
        // An omitted width or glyph skips its call, so the button keeps what the host gave it, and
        // the answer shows that width.
        if (!arg(2).empty())
            button->SetWidth(Int(arg(2)));
        if (!arg(3).empty()) {
            Str resource(arg(3));
            button->LoadGlyph(0, resource);
        }
        GiveSink(button, arg(1));
        Str back;
        button->GetCaption(&back.s);
        return back.text() + u"|" + Num(button->GetWidth()) + u"|" + LastError();
    }
    if (name == u"take-back") {
        const std::u16string what = arg(1);
        IPluginMenuItem* item = nullptr;
        // Declared outside the branches because item still points to it when the answer is put
        // together.
        TFakeItem fake;
        if (what == u"nil") {
            p.Held(p.menus)->RemoveItem(&item);
        } else if (what == u"file") {
            p.Held(p.menus)->GetFileMenu(&item);
            p.menus->RemoveItem(&item);
        } else if (what == u"foreign") {
            // The address comes from a keep-item answer, so it must belong to an item that still
            // exists.
            item = static_cast<IPluginMenuItem*>(FromHex(arg(2)));
            p.Held(p.menus)->RemoveItem(&item);
        } else if (what == u"fake") {
            item = &fake;
            p.Held(p.menus)->RemoveItem(&item);
        } else if (what == u"twice") {
            IPluginMenuItem* service = nullptr;
            p.Held(p.menus)->GetServiceMenu(&service);
            p.menus->AddItem(&item, service);
            p.menus->RemoveItem(&item);
            p.menus->RemoveItem(&item);
        } else if (what == u"query-as-item") {
            IDBQuery* query = nullptr;
            p.Held(p.queries)->CreateSelectQuery(&query);
            // A real host object of the wrong kind, offered as a menu item. The query variable
            // keeps its own pointer, so the query can still go back to its proper manager
            // afterwards.
            item = reinterpret_cast<IPluginMenuItem*>(query);
            p.Held(p.menus)->RemoveItem(&item);
            p.queries->ReleaseQuery(&query);
        } else if (what == u"sql") {
            IDBQuery* query = nullptr;
            p.Held(p.queries)->CreateSelectQuery(&query);
            Str sql(u"select nothing from nowhere");
            query->SetSQL(sql);
            query->Execute();
            p.queries->ReleaseQuery(&query);
        } else if (what == u"sheet") {
            IXLSReadWrite* sheet = nullptr;
            p.Held(p.sheets)->CreateReader(&sheet);
            Str file(arg(2));
            sheet->OpenFile(file);
            p.sheets->ReleaseObject(&sheet);
        }
        // Read before the check below, so that an error from creating the extra query cannot pass
        // for the error of the call under test.
        const std::u16string error = LastError();
        // The plug-in goes on after a refused call.
        IDBQuery* query = nullptr;
        p.Held(p.queries)->CreateSelectQuery(&query);
        const bool alive = query != nullptr;
        p.queries->ReleaseQuery(&query);
        // Of the cases above, twice and query-as-item are the ones that can report kept. In nil,
        // sql and sheet the item was never set, and fake, foreign and file are left out by name.
        return error + (item && what != u"fake" && what != u"foreign" && what != u"file" ? u"|kept" : u"") +
               (alive ? u"|alive" : u"|dead");
    }
    if (name == u"two-errors") {
        IPluginMenuItem* item = nullptr;
        p.Held(p.menus)->RemoveItem(&item);
        IXLSReadWrite* sheet = nullptr;
        p.Held(p.sheets)->CreateReader(&sheet);
        Str file(arg(1));
        sheet->OpenFile(file);
        p.sheets->ReleaseObject(&sheet);
        // Two calls in a row are meant to fail without a reading in between, so read shows which
        // error the host kept. Without it the errors stay unread for a later scenario.
        return arg(2) == u"read" ? LastError() : u"unread";
    }
    if (name == u"db-kinds") {
        IDBQuery* q = nullptr;
        p.Held(p.queries)->CreateSelectQuery(&q);
        Str sql(u"select cast('2024-01-02' as date) as D, cast(1.5 as double precision) as F, 7 as I, "
                u"cast('текст' as varchar(20)) as T from rdb$database");
        q->SetSQL(sql);
        q->Execute();
        auto text = [&](const char16_t* field) {
            Str f(field), v;
            q->GetFieldAsString(&v.s, f);
            return v.text();
        };
        Str d(u"D"), f(u"F"), i(u"I"), none(u"NONE");
        Str byIndex;
        // An index outside the row, like the field NONE below, tests the answer for a column that
        // does not exist.
        q->GetFieldAsStringByIndex(&byIndex.s, -1);
        std::u16string out = u"D=[" + text(u"D") + u"] F=[" + text(u"F") + u"] I=[" + text(u"I") + u"] T=[" +
                             text(u"T") + u"] Dfloat=" + Float(q->GetFieldAsFloat(d)) +
                             u" Fint=" + Num(q->GetFieldAsInteger(f)) + u" Ifloat=" + Float(q->GetFieldAsFloat(i)) +
                             u" idx-1=[" + byIndex.text() + u"] none=" + Num(q->FieldIndex(none)) +
                             u" empty=" + Num(q->FieldIsEmpty(none)) + u" eof=" + Num(q->Eof());
        // The table rdb$database has a single row, so the first Eof is asked while standing on it
        // and the second after leaving it.
        q->Next();
        out += u" next-eof=" + Num(q->Eof()) + u" " + LastError();
        p.queries->ReleaseQuery(&q);
        return out;
    }
    if (name == u"db-exec") {
        IDBQuery* q = nullptr;
        p.Held(p.queries)->CreateUpdateQuery(&q);
        Str sql(arg(1));
        q->SetSQL(sql);
        // Names and values come in pairs from argument 2 on. For db-exec, SQL, A, 1, B the
        // parameter A is set to 1, and B is dropped because it has no value.
        for (size_t k = 2; k + 1 < a.size(); k += 2) {
            Str n(a[k]), v(a[k + 1]);
            q->SetParamAsString(n, v);
        }
        q->Execute();
        p.queries->ReleaseQuery(&q);
        return LastError();
    }
    if (name == u"db-nextvalue") {
        IDBQuery* q = nullptr;
        p.Held(p.queries)->CreateSelectQuery(&q);
        Str seq(arg(1));
        // The difference is returned because the sequence may stand anywhere: 41 and then 42 give
        // 1. The first declarator is evaluated before the second, so the order is certain.
        const int first = q->GetNextValue(seq), second = q->GetNextValue(seq);
        p.queries->ReleaseQuery(&q);
        return Num(second - first);
    }
    if (name == u"http") {
        IHTTPRequest* r = nullptr;
        p.Held(p.requests)->CreateRequest(&r);
        Str url(arg(1));
        r->SetURL(url);
        for (size_t k = 2; k + 1 < a.size(); k += 2) {
            Str n(a[k]), v(a[k + 1]);
            r->AddField(n, v);
        }
        const KvBool ok = r->Execute();
        Str text;
        r->GetResponseText(&text.s);
        // The answer is complete before the request is released, as its status can no longer be
        // asked for afterwards.
        const std::u16string out = u"ok=" + Num(ok) + u" status=" + Num(r->GetStatusCode()) + u" text=" + text.text();
        p.requests->ReleaseRequest(&r);
        return out;
    }
    if (name == u"xls-float") {
        IXLSReadWrite* s = nullptr;
        p.Held(p.sheets)->CreateReader(&s);
        Str file(arg(1));
        s->OpenFile(file);
        std::u16string out;
        // Reads the first column from row 0 on; two rows holding 1.5 and 2 give 1.5;2; and a
        // missing row count gives an empty answer.
        const int rows = Int(arg(2));
        for (int row = 0; row < rows; ++row)
            out += Float(s->GetCellFloat(0, row)) + u";";
        p.sheets->ReleaseObject(&s);
        return out;
    }
    if (name == u"xls-last") {
        IXLSReadWrite* reader = nullptr;
        IXLSReadWrite* writer = nullptr;
        p.Held(p.sheets)->CreateReader(&reader);
        p.sheets->CreateWriter(&writer);
        Str x(u"x");
        // A single cell is filled, so the writer's last column and row follow from it alone, while
        // the reader is asked for its column count without having opened a file.
        writer->SetCellText(3, 7, x);
        std::u16string out = Num(writer->GetLastColumn()) + u" " + Num(writer->GetLastRow()) + u" " +
                             Num(reader->GetColumnCount()) + u" " + Num(writer->GetColumnLimit()) + u" " +
                             Num(writer->GetSheetCount());
        if (!arg(1).empty()) {
            Str file(arg(1));
            writer->SaveToFile(file);
        }
        p.sheets->ReleaseObject(&reader);
        p.sheets->ReleaseObject(&writer);
        return out;
    }
    // Searching backwards from position 0 can match at the very start only, which makes this a
    // prefix test.
    if (name.rfind(u"cat-", 0) == 0) {
        ICatalogHelper* c = Service<ICatalogHelper>();
        if (!c)
            return u"no catalog service";
        Str result;
        IDBQuery* row = nullptr;
        if (name == u"cat-expand") {
            // Without SQL in argument 4 the row stays null, and the template is expanded with no
            // record behind it.
            if (!arg(4).empty()) {
                p.Held(p.queries)->CreateSelectQuery(&row);
                Str sql(arg(4));
                row->SetSQL(sql);
                row->Execute();
            }
            Str t(arg(1));
            // Both values are nonzero as whole numbers and differ in the lowest byte, so a host
            // that tested the full number would take false for true.
            c->ExpandTemplate(&result.s, t, row, arg(2) == u"1" ? 0x101 : 0x100, Int(arg(3)));
        } else if (name == u"cat-picture") {
            Str list(arg(1));
            c->GetPictureFileName(&result.s, list, Int(arg(2)));
        } else if (name == u"cat-descr") {
            Str n(arg(2));
            c->GetDescriptionText(&result.s, Int(arg(1)), n, arg(3) == u"1");
        } else if (name == u"cat-sql") {
            // Booleans go with a high byte set: only the lowest byte counts.
            auto flag = [&](int i) { return arg(i) == u"1" ? 0x101 : 0x100; };
            Str fields(arg(5)), joins(arg(6));
            c->GetProductsSQL(&result.s, Int(arg(1)), flag(2), flag(3), flag(4), fields, joins);
        } else if (name == u"cat-folders") {
            Str a1, a2, a3, a4, a5, a6, a7, a8, a9;
            c->GetDataFolder(&a1.s);
            c->GetProductImagesFolder(&a2.s);
            c->GetCategoryImagesFolder(&a3.s);
            c->GetCategoryDescriptionsFolder(&a4.s);
            c->GetProductDescriptionsFolder(&a5.s);
            c->GetManufacturerImagesFolder(&a6.s);
            c->GetManufacturerDescriptionsFolder(&a7.s);
            c->GetUserFolder(&a8.s);
            c->GetTempFolder(&a9.s);
            // The joined text is built as a temporary before ReAlloc replaces the old one, and it
            // lives until the call ends. Each folder is followed by a bar, the last one too.
            for (Str* s : {&a1, &a2, &a3, &a4, &a5, &a6, &a7, &a8, &a9})
                g_strings->ReAlloc(&result.s, (result.text() + s->text() + u"|").data(),
                                   std::uint32_t((result.text() + s->text() + u"|").size()));
        } else if (name == u"cat-shellopen") {
            Str path(arg(1));
            const std::int32_t opened = c->ShellOpen(path);
            // The branches that return early have to release the catalog service themselves,
            // because they never reach the Release at the end.
            c->Release();
            return Num(opened);
        } else if (name == u"cat-tree") {
            c->CreateCategoryTreeQuery(&row, Int(arg(1)));
            if (!row) {
                c->Release();
                return LastError();
            }
            row->Execute();
            std::u16string out;
            Str id(u"FID"), title(u"FNAME"), level(u"FLEVEL"), check(u"check_state");
            for (; !row->Eof(); row->Next()) {
                Str t;
                row->GetFieldAsString(&t.s, title);
                out += Num(row->GetFieldAsInteger(id)) + u":" + t.text() + u":" + Num(row->GetFieldAsInteger(level)) +
                       u":" + Num(row->GetFieldAsInteger(check)) + u";";
            }
            // Held is needed here: the query came from the catalog service, so the query manager
            // may not have been fetched yet. The answer released means that the pointer was
            // cleared.
            p.Held(p.queries)->ReleaseQuery(&row);
            c->Release();
            return out + (row ? u"kept" : u"released");
        } else if (name == u"cat-attrsetup") {
            c->CreateAttrSetupQuery(&row);
            if (!row) {
                c->Release();
                return LastError();
            }
            row->Execute();
            std::u16string out;
            Str id(u"_id"), title(u"title"), kind(u"fieldtype");
            for (; !row->Eof(); row->Next()) {
                Str t;
                row->GetFieldAsString(&t.s, title);
                out += Num(row->GetFieldAsInteger(id)) + u":" + t.text() + u":" + Num(row->GetFieldAsInteger(kind)) + u";";
            }
            p.Held(p.queries)->ReleaseQuery(&row);
            c->Release();
            return out + (row ? u"kept" : u"released");
        } else if (name == u"cat-attrs") {
            p.Held(p.queries)->CreateSelectQuery(&row);
            Str sql(arg(1));
            row->SetSQL(sql);
            row->Execute();
            Str ids(arg(2)), nv(u": "), is(u"; ");
            c->FormatProductAttributes(&result.s, row, ids, nv, is);
        }
        // Only cat-expand and cat-attrs arrive here with a query. Both obtained it through Held,
        // so p.queries is already filled.
        if (row)
            p.queries->ReleaseQuery(&row);
        c->Release();
        // The text belongs to the Str and not to the service, so it can still be read after the
        // service is released.
        return result.text();
    }
    if (name == u"live-then-progress") {
        // Everything a plug-in can hold on the host's side, then a loop that stops on request.
        IPluginMenuItem* service = nullptr;
        // Nothing created from here on is removed, on either way out. The objects and sinks stay
        // with the host, which has to deal with them when the module is unloaded.
        p.Held(p.menus)->GetServiceMenu(&service);
        IPluginMenuItem* item = nullptr;
        p.menus->AddItem(&item, service);
        Str caption(u"Живой пункт");
        item->SetCaption(caption);
        GiveSink(item, u"live");
        IPluginMenuItem* file = nullptr;
        p.menus->GetFileMenu(&file);
        GiveSink(file, u"livefile");
        IPluginToolbar* toolbar = nullptr;
        p.Held(p.toolbars)->GetToolbar(&toolbar);
        IPluginToolbarButton* button = nullptr;
        p.toolbars->AddButton(&button, toolbar);
        if (button)
            GiveSink(button, u"livebutton");
        IDBQuery* query = nullptr;
        p.Held(p.queries)->CreateSelectQuery(&query);
        Str sql(u"select 1 from rdb$database");
        query->SetSQL(sql);
        query->Execute();
        IHTTPRequest* request = nullptr;
        p.Held(p.requests)->CreateRequest(&request);
        IXLSReadWrite* sheet = nullptr;
        p.Held(p.sheets)->CreateWriter(&sheet);
        for (int step = 1; step <= 50; ++step) {
            // Reset on each step, so a value from an earlier step cannot end the loop. The host
            // has to write 500 during this very call; after 50 steps without it the scenario gives
            // up.
            std::int32_t state = 0;
            Str text(u"Шаг " + Num(step));
            g_core->ShowProgress(text, &state);
            if (state == 500)
                return u"stopped at " + Num(step);
        }
        return u"never stopped";
    }
    if (name == u"http-then-more") {
        // A request the host may abort, then the stop signal read through ShowProgress.
        IHTTPRequest* r = nullptr;
        p.Held(p.requests)->CreateRequest(&r);
        Str url(arg(1));
        r->SetURL(url);
        const KvBool ok = r->Execute();
        std::int32_t state = 0;
        Str text(u"после запроса");
        g_core->ShowProgress(text, &state);
        const std::u16string out = u"ok=" + Num(ok) + u" status=" + Num(r->GetStatusCode()) + u" state=" + Num(state);
        // The slot was filled before the request ran, so null here means that Disconnect has run
        // during the calls above. The manager's reference is gone then, and the request is left to
        // the host.
        if (p.requests)
            p.requests->ReleaseRequest(&r);
        return out;
    }
    // Comes last, so exact names are matched first. Anything that starts with form or ctl goes on,
    // and RunForm answers for the names it does not know.
    if (name.rfind(u"form", 0) == 0 || name.rfind(u"ctl", 0) == 0)
        return RunForm(a);
    return u"unknown scenario";
}

void TActionHandler::Execute(KvBSTR, IUnknown*, KvBSTR* param, std::int64_t) noexcept
{
    if (!g_plugin || !param)
        return;
    // Text and Split copy the parameter, so the scenario no longer depends on the caller's string
    // when the next line replaces it with the answer.
    const std::u16string result = Run(Split(Text(*param), u'\t'));
    g_strings->ReAlloc(param, result.data(), std::uint32_t(result.size()));
}

} // namespace

KV_PLUGIN_EXPORT void Kovrel10PluginCreate(IPlugin** plugin, ICore* core, const TKvStringApi* strings)
{
    g_strings = strings;
    g_core = core;
    // This reference keeps the core usable through g_core until Disconnect gives it back.
    core->AddRef();
    // The log is a global that outlives a plug-in object, so a new one must not inherit the
    // entries of the last.
    g_log.clear();
    // The object starts with one reference, which passes to the host through the out parameter;
    // g_plugin adds none.
    g_plugin = new TTestPlugin();
    Str action(u"kvtest"), actionEx(u"kvtest-ex"), caption(u"Выгрузка на сайт"), extra(u"доп");
    // The host receives a pointer into the plug-in object, so the action must not be called once
    // the plug-in is released. Both actions share this handler, which ignores the action name and
    // goes by the parameter.
    core->RegisterGlobalAction(action, &g_plugin->handler);
    core->RegisterGlobalActionEx(actionEx, caption, extra, &g_plugin->handler);
    *plugin = g_plugin;
}

// The last Release clears g_plugin and Disconnect clears g_core, so one of them being set points
// to the step the host left out. The function only reports this and frees nothing.
KV_PLUGIN_EXPORT void Kovrel10PluginDestroy()
{
    // The host released the plug-in first; nothing of it may be left.
    if (g_plugin || g_core)
        std::fputs("testplugin: destroyed while still referenced\n", stderr);
}
