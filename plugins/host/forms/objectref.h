#pragma once

// The plug-in's handle on one control of a plug-in window (or on the window's own container):
// properties read and written by name, operations called by name in one of the fixed call
// shapes, re-parenting, and the control's events passed on to the plug-in's sink.
//
// By-name access runs on Qt's meta-object system: a control class declares its own names as
// Q_PROPERTY and its operations as Q_INVOKABLE; the names every visual control answers are
// served here over QWidget. Names are matched without regard to letter case.

#include "plugins/host/hostcom.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace kv {

class TPlugin;
class TPluginForm;

// An operation called by name reports its error here (exceptions do not cross Qt's call
// machinery); the call then fails with that text.
void SetControlError(const QString& text);

// Keeps a counted reference to the plug-in's sink in `slot`, releasing the one it held.
void HoldSink(INotifyEvent*& slot, INotifyEvent* sink);

// The error texts of by-name access (the class library's own wording).
QString UnknownPropertyText(const QString& name);

class TObjectRef final : public IObjectRef, public IObjectSelf {
public:
    TObjectRef(IObjectRef* parent, QObject* object, TPluginForm* window);
    ~TObjectRef();

    KV_UNCOUNTED_UNKNOWN
    void* GetSelfObject() noexcept override { return this; }

    void GetName(KvBSTR* result) noexcept override;
    void GetParent(IObjectRef** result) noexcept override;
    void GetStrProp(KvBSTR* result, KvBSTR propName) noexcept override;
    std::int32_t GetOrdProp(KvBSTR propName) noexcept override;
    KvBool GetBoolProp(KvBSTR propName) noexcept override;
    void GetEnumProp(KvBSTR* result, KvBSTR propName) noexcept override;
    void SetName(KvBSTR name) noexcept override;
    void SetParent(IObjectRef* parent) noexcept override;
    void SetStrProp(KvBSTR propName, KvBSTR value) noexcept override;
    void SetOrdProp(KvBSTR propName, std::int32_t value) noexcept override;
    void SetBoolProp(KvBSTR propName, KvBool value) noexcept override;
    void SetEnumProp(KvBSTR propName, KvBSTR value) noexcept override;
    void GetSelf(IObjectRef** result) noexcept override;
    void SetEventSink(INotifyEvent* sink) noexcept override;
    void CallProc(KvBSTR methodName) noexcept override;
    void CallProcInt(KvBSTR methodName, std::int32_t a) noexcept override;
    void CallProcStr(KvBSTR methodName, KvBSTR s) noexcept override;
    void CallProcStrStr(KvBSTR methodName, KvBSTR s1, KvBSTR s2) noexcept override;
    void CallProcStrInt(KvBSTR methodName, KvBSTR s, std::int32_t a) noexcept override;
    void CallProcStrIntInt(KvBSTR methodName, KvBSTR s, std::int32_t a, std::int32_t b) noexcept override;
    std::int32_t CallFuncInteger(KvBSTR methodName) noexcept override;
    std::int32_t CallFuncOrdinal(KvBSTR methodName) noexcept override;
    KvBool CallFuncStrBool(KvBSTR methodName, KvBSTR s) noexcept override;
    void CallFuncIntStr(KvBSTR* result, KvBSTR methodName, std::int32_t a) noexcept override;
    void CallFuncStrStr(KvBSTR* result, KvBSTR methodName, KvBSTR s) noexcept override;

    QObject* Object() const { return m_object; }
    TPluginForm* Window() const { return m_window; }
    // Sends the event to the plug-in's sink; dropped when none is set.
    void Forward(const QString& eventName);
    // The widget controls moved into this reference's object go to; nullptr when it holds none.
    QWidget* ContainerWidget() const;

    // The reference behind an interface the host handed out, or nullptr.
    static TObjectRef* FromInterface(IObjectRef* ref);

private:
    IUnknown* Answer(const KvGUID& iid);
    TPlugin* Plugin() const;
    // Calls the operation `name` when the object has one; a call shape that does not match its
    // parameters is an error and calls nothing. False when there is no such operation.
    bool Invoke(KvBSTR name, QMetaType::Type result, void* resultData, const QList<QVariant>& args);

    IObjectRef* m_parent;
    QPointer<QObject> m_object;
    TPluginForm* m_window;
    INotifyEvent* m_sink = nullptr;
};

// What the by-name operations see of a property: its kind and how to read and write it.
struct TPropertyAccess {
    enum TKind { pkInteger, pkBoolean, pkText, pkEnum };
    TKind kind = pkInteger;
    QStringList elements;   // element names of an enumeration, by ordinal
    std::function<QVariant()> get;
    std::function<void(const QVariant&)> set;
};

// The property `name` of `object` (own names of the plug-in control class first, then the
// names every visual control answers); throws the unknown-property error.
TPropertyAccess FindPluginProperty(QObject* object, const QString& name);

} // namespace kv
