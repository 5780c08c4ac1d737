/*
 * Declares the two entry points and the abstract interfaces through which the host and its plug-in
 * libraries call each other. Create receives the host's ICore and text allocator and gives back an
 * IPlugin; interfaces that do not derive from one another are reached by IID through
 * QueryInterface. The manager interfaces hand out objects such as queries, forms and menu items,
 * and take them back by the address of the caller's pointer. Events travel through the
 * INotifyEvent and IGlobalActionHandler objects registered for them.
 */
#pragma once

// The interface set between kovrel10 and its plug-in libraries. Every operation's position,
// argument form and identifier is a binary contract: change nothing here, only append new
// interfaces. Text, identifier and interface results come back through the first argument
// (the callee frees or releases what the variable held); Booleans are KvBool.

#include "plugins/api/kvbase.h"

namespace kv {

// Named ahead because the Create signature uses IPlugin and ICore before their definitions; for
// pointers an incomplete type is enough.
class IPlugin;
class ICore;
class IDBQuery;

// Library exports (both `extern "C"`). The host calls Create once after loading the library
// and Destroy right before unloading it.
using TKovrel10PluginCreate = void (*)(IPlugin** plugin, ICore* core, const TKvStringApi* strings);
using TKovrel10PluginDestroy = void (*)();
// With extern "C" the names are not mangled, so a library's functions must be spelled exactly like
// these two strings for a lookup by name to find them.
inline constexpr const char* kPluginCreateExport = "Kovrel10PluginCreate";
inline constexpr const char* kPluginDestroyExport = "Kovrel10PluginDestroy";
// Marks a module's two entry points; modules are built with hidden visibility, so a version
// script alone would leave them unexported.
#define KV_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

class IGlobalActionHandler : public IUnknown {
public:
    // MakeGUID reverses the bytes of the first three groups: this one is stored as 8A 58 6C 7C, 72
    // 17, 3B 41, then B3 DB 64 EE and so on as written. Each interface needs its own IID, since
    // one without it would inherit IUnknown::IID and a query by the type's IID would silently ask
    // for the wrong interface.
    static constexpr KvGUID IID = MakeGUID("7C6C588A-1772-413B-B3DB-64EE61D246E1");
    // param comes by address, so a handler can give a text back through it. A replacement has to
    // go through TKvStringApi::ReAlloc, which also frees the old text.
    virtual void Execute(KvBSTR actionID, IUnknown* sender, KvBSTR* param, std::int64_t extra) noexcept = 0;
protected:
    // Protected and not virtual: deleting through an interface pointer does not compile, and no
    // destructor entry takes a place in the table. Objects are let go with Release.
    ~IGlobalActionHandler() = default;
};

// What a plug-in starts from. IHostError is answered by the same object but does not derive from
// this class, so a cast will not reach it; ask with QueryInterface.
class ICore : public IUnknown {
public:
    static constexpr KvGUID IID = MakeGUID("AFBCF52C-51D6-4DD8-806D-93FD9A464CB0");
    virtual std::int32_t GetHostMode() noexcept = 0;
    virtual std::int64_t GetAppHandle() noexcept = 0;
    virtual void ProcessMessages() noexcept = 0;
    // Here the text goes to the last argument and the Boolean is returned. Test it against 0, not
    // 1, as true is -1.
    virtual KvBool GetConstant(KvBSTR name, KvBSTR* value) noexcept = 0;
    virtual void RegisterGlobalAction(KvBSTR actionID, IGlobalActionHandler* handler) noexcept = 0;
    // Text arguments need the length stored before their first unit, so a cast u"..." literal will
    // not do: KvBSTRByteLength would read the four bytes in front of it. Make them with
    // TKvStringApi::Alloc, or pass nullptr for the empty text.
    virtual void SetOption(const KvGUID* pluginID, KvBSTR name, KvBSTR value) noexcept = 0;
    // result must point to nullptr or to a text of the shared allocator, because the callee frees
    // what it finds there; an uninitialised variable would have it free a random address.
    virtual void GetOption(KvBSTR* result, const KvGUID* pluginID, KvBSTR name, KvBSTR defaultValue) noexcept = 0;
    virtual void ShowProgress(KvBSTR text, std::int32_t* state) noexcept = 0;
    // Operation 9, at the end of the table. Placed next to RegisterGlobalAction, which is
    // operation 5, it would push SetOption, GetOption and ShowProgress one place on, and libraries
    // already built would call the wrong entries.
    virtual void RegisterGlobalActionEx(KvBSTR actionID, KvBSTR caption, KvBSTR extra,
                                        IGlobalActionHandler* handler) noexcept = 0;
protected:
    ~ICore() = default;
};

// The object Create gives back. noexcept binds whoever implements it: overrides must be noexcept
// too, and an exception leaving one ends the process through std::terminate, so errors have to be
// caught inside.
class IPlugin : public IUnknown {
public:
    static constexpr KvGUID IID = MakeGUID("85C4312C-A669-4EA2-8E50-FC0825945D38");
    virtual void GetID(KvGUID* result) noexcept = 0;
    virtual void GetName(KvBSTR* result) noexcept = 0;
    virtual void GetVersion(KvBSTR* result) noexcept = 0;
    virtual void GetKind(KvBSTR* result) noexcept = 0;
    virtual void GetAuthor(KvBSTR* result) noexcept = 0;
protected:
    ~IPlugin() = default;
};

// Derives from IUnknown, not from IPlugin. A class implementing both has two IUnknown bases: one
// AddRef and one Release override serve both, but a conversion to IUnknown* is ambiguous and must
// name the base to go through. QueryInterface has to store the pointer converted to the interface
// asked for, because the second base lies at another address than the object.
class IPluginDisconnect : public IUnknown {
public:
    static constexpr KvGUID IID = MakeGUID("ABAA7300-E264-4940-B553-ADB036AB71F5");
    virtual void Disconnect() noexcept = 0;
protected:
    ~IPluginDisconnect() = default;
};

class IPluginSettings : public IUnknown {
public:
    static constexpr KvGUID IID = MakeGUID("CAC1F7A2-17E5-473F-82BF-D4D0B38F497C");
    virtual void ShowSettings(KvBSTR profile, KvBSTR param) noexcept = 0;
protected:
    ~IPluginSettings() = default;
};

class IPluginsLoaded : public IUnknown {
public:
    static constexpr KvGUID IID = MakeGUID("0A8C20FD-5421-497F-935E-5C8DCE990E9B");
    virtual void PluginsLoaded() noexcept = 0;
protected:
    ~IPluginsLoaded() = default;
};

class IPluginList : public IUnknown {
public:
    static constexpr KvGUID IID = MakeGUID("7138DE5C-1763-4E39-AF3E-2B54520896A7");
    virtual std::int32_t GetCount() noexcept = 0;
    // The callee releases the interface result already holds, so start with nullptr. One variable
    // can then serve a whole loop, with only the last plug-in left for the caller to release.
    virtual void GetPlugin(IPlugin** result, std::int32_t index) noexcept = 0;
protected:
    ~IPluginList() = default;
};

class IProviderRegistration : public IUnknown {
public:
    static constexpr KvGUID IID = MakeGUID("799F9F9F-9030-43B1-B184-0950962B09A5");
    // The provider comes as a bare IUnknown, so the receiver learns what it can do only by asking
    // it through QueryInterface.
    virtual void RegisterProvider(IUnknown* provider) noexcept = 0;
protected:
    ~IProviderRegistration() = default;
};

class IObjectSelf : public IUnknown {
public:
    static constexpr KvGUID IID = MakeGUID("3FEEC8E1-E400-4A24-BCAC-1F01476439B1");
    // A void* carries neither a type nor a reference: the caller must already know what it points
    // to, and has nothing to release.
    virtual void* GetSelfObject() noexcept = 0;
protected:
    ~IObjectSelf() = default;
};

// Answered by ICore: the host's operations do not raise into the plug-in; they give their
// empty result and keep the error. The first error since the last read comes back here (-1)
// and is then not shown to the user; errors never read are shown when the host's call into
// the plug-in returns.
class IHostError : public IUnknown {
public:
    static constexpr KvGUID IID = MakeGUID("7F4CEE24-DCB9-476E-A82E-E0956A005386");
    // Reading also clears. If two host calls fail in a row, one read gives -1 and the text of the
    // first. Read once before a group of calls to drop an older error, and again after it to learn
    // whether the group failed.
    virtual KvBool GetLastErrorText(KvBSTR* text) noexcept = 0;
protected:
    ~IHostError() = default;
};

// Event name and parameter are texts, so one sink can serve many objects and events and tell them
// apart by sender and eventName.
class INotifyEvent : public IUnknown {
public:
    static constexpr KvGUID IID = MakeGUID("AC5DF3F7-66E9-432E-8C04-A46C6D7CDAAE");
    virtual void Notify(IUnknown* sender, KvBSTR eventName, KvBSTR param) noexcept = 0;
protected:
    ~INotifyEvent() = default;
};

// Main menu.

class IPluginMenuItem : public IUnknown {
public:
    static constexpr KvGUID IID = MakeGUID("8F7B4C7C-42E5-468F-BBD5-F25BD8B9711E");
    virtual void GetCaption(KvBSTR* result) noexcept = 0;
    virtual KvBool GetChecked() noexcept = 0;
    virtual KvBool GetEnabled() noexcept = 0;
    virtual KvBool GetVisible() noexcept = 0;
    virtual void GetHint(KvBSTR* result) noexcept = 0;
    virtual void SetCaption(KvBSTR value) noexcept = 0;
    virtual void SetChecked(KvBool value) noexcept = 0;
    virtual void SetEnabled(KvBool value) noexcept = 0;
    virtual void SetVisible(KvBool value) noexcept = 0;
    virtual void SetHint(KvBSTR value) noexcept = 0;
    virtual void SetEventSink(INotifyEvent* sink) noexcept = 0;
protected:
    ~IPluginMenuItem() = default;
};

class IPluginMenuManager : public IUnknown {
public:
    static constexpr KvGUID IID = MakeGUID("B6230B76-63F1-45F6-8E49-92FEED7E7C84");
    virtual void GetFileMenu(IPluginMenuItem** result) noexcept = 0;
    virtual void GetServiceMenu(IPluginMenuItem** result) noexcept = 0;
    // parent is itself a menu item, so what GetFileMenu, GetServiceMenu or an earlier AddItem gave
    // can be passed here.
    virtual void AddItem(IPluginMenuItem** result, IPluginMenuItem* parent) noexcept = 0;
    // Takes the address of the caller's variable, not the item, so that the callee can change it.
    // Do not use copies of the pointer afterwards unless they hold a reference of their own.
    virtual void RemoveItem(IPluginMenuItem** item) noexcept = 0;
protected:
    ~IPluginMenuManager() = default;
};

// Plug-in toolbar.

class IPluginToolbar : public IUnknown {
public:
    static constexpr KvGUID IID = MakeGUID("1B0FA402-9C4E-4F1B-AD07-67B25808FFE8");
    virtual KvBool GetEnabled() noexcept = 0;
    virtual KvBool GetVisible() noexcept = 0;
    virtual void SetEnabled(KvBool value) noexcept = 0;
    virtual void SetVisible(KvBool value) noexcept = 0;
protected:
    ~IPluginToolbar() = default;
};

class IPluginToolbarButton : public IUnknown {
public:
    static constexpr KvGUID IID = MakeGUID("C9CF8B32-0980-466A-9E86-CFFF54C3D3F7");
    virtual void GetCaption(KvBSTR* result) noexcept = 0;
    virtual KvBool GetEnabled() noexcept = 0;
    virtual KvBool GetVisible() noexcept = 0;
    virtual void GetHint(KvBSTR* result) noexcept = 0;
    virtual std::int32_t GetWidth() noexcept = 0;
    virtual void SetCaption(KvBSTR value) noexcept = 0;
    virtual void SetEnabled(KvBool value) noexcept = 0;
    virtual void SetVisible(KvBool value) noexcept = 0;
    virtual void SetHint(KvBSTR value) noexcept = 0;
    virtual void SetWidth(std::int32_t value) noexcept = 0;
    virtual void SetEventSink(INotifyEvent* sink) noexcept = 0;
    // The picture <ResourceName>.png in the folder named like the library (without its
    // extension) beside it; instance is the library's handle, 0 for the caller's own.
    virtual void LoadGlyph(std::int64_t instance, KvBSTR resourceName) noexcept = 0;
protected:
    ~IPluginToolbarButton() = default;
};

class IPluginToolbarManager : public IUnknown {
public:
    static constexpr KvGUID IID = MakeGUID("93B6B8BE-ACC8-4278-9DE2-BEE474984447");
    virtual void GetToolbar(IPluginToolbar** result) noexcept = 0;
    virtual void AddButton(IPluginToolbarButton** result, IPluginToolbar* toolbar) noexcept = 0;
    virtual void RemoveButton(IPluginToolbarButton** button) noexcept = 0;
protected:
    ~IPluginToolbarManager() = default;
};

// Database queries.

class IDBQuery : public IUnknown {
public:
    static constexpr KvGUID IID = MakeGUID("5FDD101C-38DE-43D6-8A9F-5568B141F28D");
    virtual void GetSQL(KvBSTR* result) noexcept = 0;
    virtual void SetSQL(KvBSTR sql) noexcept = 0;
    virtual KvBool Eof() noexcept = 0;
    // Keeps place 4 of the table. Without it GetFieldAsString would move from operation 5 to 4,
    // and each later call of a built library would land on its neighbour.
    virtual std::int32_t NoOp1() noexcept = 0;
    virtual void GetFieldAsString(KvBSTR* result, KvBSTR name) noexcept = 0;
    // A failing host call gives an empty result instead of raising, so a 0 alone does not prove
    // that the field holds 0. IHostError tells a failure apart, and FieldIsEmpty asks about the
    // field itself.
    virtual std::int32_t GetFieldAsInteger(KvBSTR name) noexcept = 0;
    virtual double GetFieldAsFloat(KvBSTR name) noexcept = 0;
    virtual void SetParamAsString(KvBSTR name, KvBSTR value) noexcept = 0;
    virtual void SetParamAsInteger(KvBSTR name, std::int32_t value) noexcept = 0;
    virtual void SetParamAsFloat(KvBSTR name, double value) noexcept = 0;
    virtual void Next() noexcept = 0;
    virtual void Close() noexcept = 0;
    virtual void Execute() noexcept = 0;
    virtual std::int32_t GetRecordCount() noexcept = 0;
    virtual std::int32_t FieldIndex(KvBSTR name) noexcept = 0;
    // The index is the one FieldIndex gives for a name, so a loop over many rows can look the name
    // up once before it starts.
    virtual void GetFieldAsStringByIndex(KvBSTR* result, std::int32_t index) noexcept = 0;
    virtual std::int32_t GetFieldAsIntegerByIndex(std::int32_t index) noexcept = 0;
    virtual double GetFieldAsFloatByIndex(std::int32_t index) noexcept = 0;
    virtual std::int32_t NoOp2() noexcept = 0;
    virtual KvBool FieldIsEmpty(KvBSTR name) noexcept = 0;
    // The unused argument belongs to the contract as much as the place does: built callers pass
    // it.
    virtual std::int32_t NoOp3(IUnknown* ignored) noexcept = 0;
    virtual std::int32_t GetNextValue(KvBSTR sequenceName) noexcept = 0;
protected:
    ~IDBQuery() = default;
};

class IDBQueryManager : public IUnknown {
public:
    static constexpr KvGUID IID = MakeGUID("CF6E91D9-8948-4D7E-85AD-5E317157737C");
    virtual void CreateSelectQuery(IDBQuery** result) noexcept = 0;
    // Select and update queries share the type IDBQuery, so the caller has to remember which kind
    // it asked for.
    virtual void CreateUpdateQuery(IDBQuery** result) noexcept = 0;
    virtual void ReleaseQuery(IDBQuery** query) noexcept = 0;
protected:
    ~IDBQueryManager() = default;
};

// HTTP requests.

class IHTTPRequest : public IUnknown {
public:
    static constexpr KvGUID IID = MakeGUID("CBEEC492-1CA6-4526-9F53-3A850EB318D5");
    virtual void GetURL(KvBSTR* result) noexcept = 0;
    virtual void SetURL(KvBSTR url) noexcept = 0;
    virtual void GetUserValue(KvBSTR* result) noexcept = 0;
    virtual void SetUserValue(KvBSTR value) noexcept = 0;
    virtual void GetResponseText(KvBSTR* result) noexcept = 0;
    virtual void GetCharset(KvBSTR* result) noexcept = 0;
    virtual void SetCharset(KvBSTR value) noexcept = 0;
    virtual std::int32_t GetStatusCode() noexcept = 0;
    virtual void AddField(KvBSTR name, KvBSTR value) noexcept = 0;
    virtual void AddFile(KvBSTR path, KvBSTR fieldName, KvBSTR fileName) noexcept = 0;
    virtual void Clear() noexcept = 0;
    virtual KvBool Execute() noexcept = 0;
    virtual KvBool ExecuteRequest() noexcept = 0;
    // Holds operation 14, which keeps Download at 15 and GetResponseSize at 16.
    virtual std::int32_t Reserved(std::int32_t value) noexcept = 0;
    virtual KvBool Download(KvBSTR fileName) noexcept = 0;
    virtual std::int32_t GetResponseSize() noexcept = 0;
protected:
    ~IHTTPRequest() = default;
};

class IHTTPRequestManager : public IUnknown {
public:
    static constexpr KvGUID IID = MakeGUID("84CF3AE2-5DCF-43D0-A0D3-C640441FC706");
    virtual void CreateRequest(IHTTPRequest** result) noexcept = 0;
    virtual void ReleaseRequest(IHTTPRequest** request) noexcept = 0;
protected:
    ~IHTTPRequestManager() = default;
};

// Spreadsheets; columns and rows count from 0, the column first.

class IXLSReadWrite : public IUnknown {
public:
    static constexpr KvGUID IID = MakeGUID("E02B4797-1FD9-4561-BC41-67B32AF88E4A");
    virtual std::int32_t GetReserved() noexcept = 0;
    virtual std::int64_t GetSelf() noexcept = 0;
    virtual std::int32_t GetLastColumn() noexcept = 0;
    virtual std::int32_t GetLastRow() noexcept = 0;
    // Cell B5 is column 1, row 4. Both are plain 32-bit integers, so a swapped pair compiles and
    // reads E2 instead. The result variable comes before them here, while SetCellText takes its
    // text after them.
    virtual void GetCellText(KvBSTR* result, std::int32_t column, std::int32_t row) noexcept = 0;
    virtual double GetCellFloat(std::int32_t column, std::int32_t row) noexcept = 0;
    virtual void SetCellText(std::int32_t column, std::int32_t row, KvBSTR text) noexcept = 0;
    virtual void OpenFile(KvBSTR fileName) noexcept = 0;
    virtual void SaveToFile(KvBSTR fileName) noexcept = 0;
    virtual std::int32_t GetColumnCount() noexcept = 0;
    virtual std::int32_t GetColumnLimit() noexcept = 0;
    virtual std::int32_t GetSheetCount() noexcept = 0;
protected:
    ~IXLSReadWrite() = default;
};

class IXLSReadWriteManager : public IUnknown {
public:
    static constexpr KvGUID IID = MakeGUID("8F4558F6-401C-4BE5-8D93-17E9F577EA49");
    virtual void CreateReader(IXLSReadWrite** result) noexcept = 0;
    virtual void CreateWriter(IXLSReadWrite** result) noexcept = 0;
    virtual void ReleaseObject(IXLSReadWrite** object) noexcept = 0;
protected:
    ~IXLSReadWriteManager() = default;
};

// Windows and controls.

class IObjectRef : public IUnknown {
public:
    static constexpr KvGUID IID = MakeGUID("2F86BE5C-21F7-425B-AF78-0CBAFCFF3C2A");
    virtual void GetName(KvBSTR* result) noexcept = 0;
    virtual void GetParent(IObjectRef** result) noexcept = 0;
    // Properties are reached by name, with one pair of operations for each kind of value.
    // Enumerations travel as texts, unlike ordinals, so the two sides need not share their
    // numbers.
    virtual void GetStrProp(KvBSTR* result, KvBSTR propName) noexcept = 0;
    virtual std::int32_t GetOrdProp(KvBSTR propName) noexcept = 0;
    virtual KvBool GetBoolProp(KvBSTR propName) noexcept = 0;
    virtual void GetEnumProp(KvBSTR* result, KvBSTR propName) noexcept = 0;
    virtual void SetName(KvBSTR name) noexcept = 0;
    virtual void SetParent(IObjectRef* parent) noexcept = 0;
    virtual void SetStrProp(KvBSTR propName, KvBSTR value) noexcept = 0;
    virtual void SetOrdProp(KvBSTR propName, std::int32_t value) noexcept = 0;
    virtual void SetBoolProp(KvBSTR propName, KvBool value) noexcept = 0;
    virtual void SetEnumProp(KvBSTR propName, KvBSTR value) noexcept = 0;
    virtual void GetSelf(IObjectRef** result) noexcept = 0;
    virtual void SetEventSink(INotifyEvent* sink) noexcept = 0;
    // The endings spell out the argument types, and for CallFunc the result comes last:
    // CallFuncIntStr takes an integer and gives a text, CallFuncStrBool takes a text and returns a
    // Boolean. Overloads under one name would leave their order in the table to the compiler.
    virtual void CallProc(KvBSTR methodName) noexcept = 0;
    virtual void CallProcInt(KvBSTR methodName, std::int32_t a) noexcept = 0;
    virtual void CallProcStr(KvBSTR methodName, KvBSTR s) noexcept = 0;
    virtual void CallProcStrStr(KvBSTR methodName, KvBSTR s1, KvBSTR s2) noexcept = 0;
    virtual void CallProcStrInt(KvBSTR methodName, KvBSTR s, std::int32_t a) noexcept = 0;
    virtual void CallProcStrIntInt(KvBSTR methodName, KvBSTR s, std::int32_t a, std::int32_t b) noexcept = 0;
    virtual std::int32_t CallFuncInteger(KvBSTR methodName) noexcept = 0;
    virtual std::int32_t CallFuncOrdinal(KvBSTR methodName) noexcept = 0;
    virtual KvBool CallFuncStrBool(KvBSTR methodName, KvBSTR s) noexcept = 0;
    virtual void CallFuncIntStr(KvBSTR* result, KvBSTR methodName, std::int32_t a) noexcept = 0;
    virtual void CallFuncStrStr(KvBSTR* result, KvBSTR methodName, KvBSTR s) noexcept = 0;
protected:
    ~IObjectRef() = default;
};

class IPluginControl : public IUnknown {
public:
    static constexpr KvGUID IID = MakeGUID("3DC38CE6-74FD-4CA8-849C-61A5FA4E7E02");
    virtual void GetEventSink(IObjectRef** result) noexcept = 0;
    // The sink here is an IObjectRef, whereas menu items, toolbar buttons, forms and IObjectRef
    // itself take an INotifyEvent. The two types are unrelated, so one cannot be passed for the
    // other.
    virtual void SetEventSink(IObjectRef* sink) noexcept = 0;
protected:
    ~IPluginControl() = default;
};

class IPluginForm : public IUnknown {
public:
    static constexpr KvGUID IID = MakeGUID("A08EEFBC-ED22-4C19-A95A-D815130BD375");
    virtual void GetCaption(KvBSTR* result) noexcept = 0;
    virtual KvBool GetEnabled() noexcept = 0;
    virtual KvBool GetVisible() noexcept = 0;
    virtual std::int32_t GetLeft() noexcept = 0;
    virtual std::int32_t GetTop() noexcept = 0;
    virtual std::int32_t GetWidth() noexcept = 0;
    virtual std::int32_t GetHeight() noexcept = 0;
    virtual std::int32_t GetControlCount() noexcept = 0;
    virtual void GetControl(IObjectRef** result, std::int32_t index) noexcept = 0;
    virtual void SetCaption(KvBSTR value) noexcept = 0;
    virtual void SetEnabled(KvBool value) noexcept = 0;
    virtual void SetVisible(KvBool value) noexcept = 0;
    virtual void SetLeft(std::int32_t value) noexcept = 0;
    virtual void SetTop(std::int32_t value) noexcept = 0;
    virtual void SetWidth(std::int32_t value) noexcept = 0;
    virtual void SetHeight(std::int32_t value) noexcept = 0;
    virtual void GetContainer(IObjectRef** result) noexcept = 0;
    // Holds operation 18, so that ShowModal stays 19 and Close 20; NoOp2 and NoOp3 do the same for
    // SetEventSink at 23.
    virtual std::int32_t NoOp1() noexcept = 0;
    virtual std::int32_t ShowModal() noexcept = 0;
    virtual void Close() noexcept = 0;
    virtual std::int32_t NoOp2() noexcept = 0;
    virtual std::int32_t NoOp3() noexcept = 0;
    virtual void SetEventSink(INotifyEvent* sink) noexcept = 0;
    virtual void CreateControl(IObjectRef** result, KvBSTR className, KvBSTR name) noexcept = 0;
    virtual void RemoveControl(IObjectRef** control) noexcept = 0;
    virtual void ReadSetting(KvBSTR* result, KvBSTR key, KvBSTR defaultValue) noexcept = 0;
    virtual void WriteSetting(KvBSTR key, KvBSTR value) noexcept = 0;
    virtual void LoadBounds() noexcept = 0;
    virtual void SaveBounds() noexcept = 0;
    virtual std::int32_t MessageBox(std::int32_t kind, KvBSTR text) noexcept = 0;
protected:
    ~IPluginForm() = default;
};

class IPluginFormManager : public IUnknown {
public:
    static constexpr KvGUID IID = MakeGUID("915451B9-E78E-4226-9D0A-11D570F7DA35");
    virtual std::int32_t GetCount() noexcept = 0;
    virtual void GetForm(IPluginForm** result, std::int32_t index) noexcept = 0;
    virtual void CreateForm(IPluginForm** result, KvBSTR name) noexcept = 0;
    virtual void CreateModalForm(IPluginForm** result, KvBSTR name) noexcept = 0;
    virtual void RemoveForm(IPluginForm** form) noexcept = 0;
protected:
    ~IPluginFormManager() = default;
};

// Catalog texts and queries. Booleans here are read on their lowest byte.
class ICatalogHelper : public IUnknown {
public:
    // Pass KvTrue or KvFalse to these operations, not just some non-zero number: -1 has the lowest
    // byte FF and reads as true, but 256 is 0x100, its lowest byte is 0 and it reads as false.
    static constexpr KvGUID IID = MakeGUID("17B26BA4-9FFC-4B80-9A2B-99F865A93F69");
    virtual void GetDataFolder(KvBSTR* result) noexcept = 0;
    virtual void GetProductImagesFolder(KvBSTR* result) noexcept = 0;
    virtual void GetCategoryImagesFolder(KvBSTR* result) noexcept = 0;
    virtual void GetCategoryDescriptionsFolder(KvBSTR* result) noexcept = 0;
    virtual void GetProductDescriptionsFolder(KvBSTR* result) noexcept = 0;
    virtual void GetManufacturerImagesFolder(KvBSTR* result) noexcept = 0;
    virtual void GetManufacturerDescriptionsFolder(KvBSTR* result) noexcept = 0;
    virtual void GetUserFolder(KvBSTR* result) noexcept = 0;
    virtual void GetTempFolder(KvBSTR* result) noexcept = 0;
    // KvBool is only another name for a 32-bit integer, so the compiler does not notice translit
    // and caseMode being swapped.
    virtual void ExpandTemplate(KvBSTR* result, KvBSTR templateText, IDBQuery* row, KvBool translit,
                                std::int32_t caseMode) noexcept = 0;
    // attrIDs: attribute identifiers as one comma text.
    virtual void FormatProductAttributes(KvBSTR* result, IDBQuery* row, KvBSTR attrIDs, KvBSTR nameValueSeparator,
                                         KvBSTR itemSeparator) noexcept = 0;
    // Four integers stand in a row and any order of them compiles: viewPortID comes first, then
    // the three switches. For no extra fields or joins nullptr will do, being the empty text.
    virtual void GetProductsSQL(KvBSTR* result, std::int32_t viewPortID, KvBool withSEO, KvBool withPricing,
                                KvBool withCheckState, KvBSTR extraFields, KvBSTR extraJoins) noexcept = 0;
    virtual void GetPictureFileName(KvBSTR* result, KvBSTR pictureList, std::int32_t index) noexcept = 0;
    virtual void GetDescriptionText(KvBSTR* result, std::int32_t kind, KvBSTR name, KvBool plainText) noexcept = 0;
    // Queries come from here as well as from IDBQueryManager, and the same rule holds for the
    // variable: nullptr, or an interface the callee may release.
    virtual void CreateCategoryTreeQuery(IDBQuery** result, std::int32_t catalogVariantID) noexcept = 0;
    virtual void CreateAttrSetupQuery(IDBQuery** result) noexcept = 0;
    // 1 when the system opened the path, else 0.
    virtual std::int32_t ShellOpen(KvBSTR path) noexcept = 0;
protected:
    ~ICatalogHelper() = default;
};

} // namespace kv
