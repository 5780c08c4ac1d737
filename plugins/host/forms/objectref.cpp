/*
 * Lets plug-ins read, write and call the host's Qt objects by name through IObjectRef.
 * FindPluginProperty turns an object and a name into a TPropertyAccess, a kind with a getter and a
 * setter, and the Get and Set methods check that kind before using it. Invoke finds methods in the
 * same way, through Qt's meta-objects. Errors are thrown by Fail inside HostGuard, since the
 * interface methods are noexcept. In the other direction, Forward delivers a control's event to
 * the sink the plug-in has set.
 */
#include "plugins/host/forms/objectref.h"

#include "controls/alignlayout.h"
#include "plugins/host/forms/pluginform.h"
#include "plugins/host/pluginmanager.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QResizeEvent>
#include <QMetaMethod>
#include <QMetaProperty>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace kv {

namespace {

[[noreturn]] void Fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

// Plug-in control classes are the ones whose own names count; what Qt's widgets publish
// underneath ("close", "enabled" ...) is not part of the contract.
bool IsPluginClass(const QMetaObject* mo)
{
    const QByteArray name(mo->className());
    return name.startsWith("kv::Tkvp") || name == "kv::TOpenFileDialog" || name == "kv::TPluginContainer";
}

TPropertyAccess::TKind KindOf(const QMetaProperty& p)
{
    // Asked first, because an enumeration has a type id of its own and would otherwise end in the
    // default branch as an integer.
    if (p.isEnumType())
        return TPropertyAccess::pkEnum;
    switch (p.metaType().id()) {
    case QMetaType::Bool:
        return TPropertyAccess::pkBoolean;
    case QMetaType::QString:
        return TPropertyAccess::pkText;
    default:
        return TPropertyAccess::pkInteger;
    }
}

// Values of names that have no meaning on Qt's widgets are kept on the widget and read back.
TPropertyAccess Kept(QObject* o, const QString& name, TPropertyAccess::TKind kind, QStringList elements = {})
{
    // The name is lower-cased, so "Tag" and "TAG" share the dynamic property "kvkept_tag".
    const QByteArray key = "kvkept_" + name.toLower().toLatin1();
    TPropertyAccess a;
    a.kind = kind;
    a.elements = std::move(elements);
    a.get = [o, key, kind] {
        const QVariant v = o->property(key.constData());
        if (v.isValid())
            return v;
        // A value that was never set reads as an empty text or 0, not as an error.
        return kind == TPropertyAccess::pkText ? QVariant(QString()) : QVariant(0);
    };
    a.set = [o, key](const QVariant& v) { o->setProperty(key.constData(), v); };
    return a;
}

TPropertyAccess Int(std::function<int()> get, std::function<void(int)> set)
{
    TPropertyAccess a;
    a.get = [get] { return QVariant(get()); };
    a.set = [set](const QVariant& v) { set(v.toInt()); };
    return a;
}

TPropertyAccess Bool(std::function<bool()> get, std::function<void(bool)> set)
{
    // Built on Int, so a boolean is read as exactly 1 or 0, which GetBoolProp relies on. Any
    // non-zero number sets it.
    TPropertyAccess a = Int([get] { return get() ? 1 : 0; }, [set](int v) { set(v != 0); });
    a.kind = TPropertyAccess::pkBoolean;
    return a;
}

TPropertyAccess Text(std::function<QString()> get, std::function<void(const QString&)> set)
{
    TPropertyAccess a;
    a.kind = TPropertyAccess::pkText;
    a.get = [get] { return QVariant(get()); };
    a.set = [set](const QVariant& v) { set(v.toString()); };
    return a;
}

// "family;points;BIUS letters" (bold, italic, underline, strike-out).
QString FontText(const QFont& f)
{
    QString style;
    if (f.bold())
        style += 'B';
    if (f.italic())
        style += 'I';
    if (f.underline())
        style += 'U';
    if (f.strikeOut())
        style += 'S';
    // Arial at 10 points in bold italic gives "Arial;10;BI". A font sized in pixels has the point
    // size -1, which FontFromText skips.
    return f.family() + ';' + QString::number(f.pointSize()) + ';' + style;
}

QFont FontFromText(const QString& text, QFont f)
{
    // A missing or empty family or size keeps that of the given font, but the style is always
    // replaced: "Arial" alone clears all four style marks, while ";12;b" keeps the family, sets 12
    // points and leaves only bold on.
    const QStringList parts = text.split(';');
    if (!parts.value(0).isEmpty())
        f.setFamily(parts[0]);
    bool ok = false;
    const int points = parts.value(1).toInt(&ok);
    if (ok && points > 0)
        f.setPointSize(points);
    const QString style = parts.value(2).toUpper();
    f.setBold(style.contains('B'));
    f.setItalic(style.contains('I'));
    f.setUnderline(style.contains('U'));
    f.setStrikeOut(style.contains('S'));
    return f;
}

// The edges a control keeps its distance to, numbered as the class library numbers the set
// (akLeft 1, akTop 2, akRight 4, akBottom 8); left and top until told otherwise.
constexpr int kDefaultAnchors = 1 | 2;
// The same key that Kept would form for "anchors". SetParent and the keeper read it directly.
const char* const kAnchorsKey = "kvkept_anchors";
const char* const kAnchorKeeperName = "kvAnchorKeeper";

// Moves or stretches the free-standing controls of a container with it when it is resized,
// as their anchors say; controls aligned to an edge are the layout's.
class TAnchorKeeper : public QObject {
public:
    // The container owns its keeper, so the two go together.
    explicit TAnchorKeeper(QWidget* container) : QObject(container)
    {
        setObjectName(QLatin1String(kAnchorKeeperName));
        container->installEventFilter(this);
    }
    static void InstallOn(QWidget* container)
    {
        // One keeper for each container; a second one would apply every resize twice. Only direct
        // children are searched, so the keeper of a nested container is not mistaken for this
        // one's.
        if (container && !container->findChild<QObject*>(QLatin1String(kAnchorKeeperName), Qt::FindDirectChildrenOnly))
            new TAnchorKeeper(container);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) {
            const auto* resize = static_cast<QResizeEvent*>(event);
            // The first resize event of a widget has no valid old size, so there is no difference
            // to follow.
            if (resize->oldSize().isValid())
                Follow(static_cast<QWidget*>(watched), resize->size() - resize->oldSize());
        }
        // The event is only watched; the container still handles it itself.
        return false;
    }

private:
    static void Follow(QWidget* container, QSize delta)
    {
        auto* layout = qobject_cast<TAlignLayout*>(container->layout());
        // one axis: both edges stretch, the far edge moves, neither keeps the control centred
        auto axis = [](bool nearEdge, bool farEdge, int d, int& pos, int& size) {
            if (nearEdge && farEdge)
                size = std::max(0, size + d);
            else if (farEdge)
                pos += d;
            else if (!nearEdge)
                pos += d / 2;
        };
        for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const QVariant anchors = child->property(kAnchorsKey);
            // Controls whose anchors were never set stay where they are, which is what the default
            // of left and top means. Those aligned by the layout are skipped, as it places them
            // itself.
            if (!anchors.isValid() || (layout && layout->Align(child) != TAlign::alNone))
                continue;
            const int set = anchors.toInt();
            int x = child->x(), y = child->y(), w = child->width(), h = child->height();
            // With the container 40 wider, a control 100 wide becomes 140 for set 5 (left and
            // right), moves right by 40 for set 4, moves by 20 for set 0 and stays for set 1. The
            // next line does the same for the height with bits 2 and 8.
            axis(set & 1, set & 4, delta.width(), x, w);
            axis(set & 2, set & 8, delta.height(), y, h);
            child->setGeometry(x, y, w, h);
        }
    }
};

// The position of a name is its TAlign number: the align property casts between the two, so the
// order here must match the enumeration.
const QStringList kAlignNames{"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"};

// The names every visual control answers.
bool CommonProperty(QWidget* w, const QString& name, TPropertyAccess& a)
{
    // Names are matched without regard to case. Of these properties, "visible" tells the control's
    // own hidden flag, not whether its window is on the screen.
    const QString n = name.toLower();
    if (n == "left")
        a = Int([w] { return w->x(); }, [w](int v) { w->move(v, w->y()); });
    else if (n == "top")
        a = Int([w] { return w->y(); }, [w](int v) { w->move(w->x(), v); });
    else if (n == "width")
        a = Int([w] { return w->width(); }, [w](int v) { w->resize(v, w->height()); });
    else if (n == "height")
        a = Int([w] { return w->height(); }, [w](int v) { w->resize(w->width(), v); });
    else if (n == "visible")
        a = Bool([w] { return !w->isHidden(); }, [w](bool v) { w->setVisible(v); });
    else if (n == "enabled")
        a = Bool([w] { return w->isEnabled(); }, [w](bool v) { w->setEnabled(v); });
    else if (n == "hint")
        a = Text([w] { return w->toolTip(); }, [w](const QString& v) { w->setToolTip(v); });
    else if (n == "name")
        a = Text([w] { return w->objectName(); }, [w](const QString& v) { w->setObjectName(v); });
    else if (n == "font")
        a = Text([w] { return FontText(w->font()); }, [w](const QString& v) { w->setFont(FontFromText(v, w->font())); });
    else if (n == "color") {
        a = Kept(w, name, TPropertyAccess::pkInteger);
        // The storing setter is copied before it is replaced, so the number is still kept and
        // reads back exactly as it was given.
        auto keep = a.set;
        a.set = [w, keep](const QVariant& v) {
            keep(v);
            // the colour number has red in its low byte
            const quint32 c = v.toUInt();
            // 255 paints pure red and 16711680 (0xFF0000) pure blue. Bits above the lowest 24 do
            // not affect the painting.
            QPalette palette = w->palette();
            palette.setColor(QPalette::Window, QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
            w->setPalette(palette);
            // Without this a child widget does not fill its background, and the new colour might
            // not show.
            w->setAutoFillBackground(true);
        };
    } else if (n == "align") {
        a.kind = TPropertyAccess::pkEnum;
        a.elements = kAlignNames;
        a.get = [w] {
            // A control without a parent, or whose parent has no TAlignLayout, answers 0, which is
            // "alNone".
            auto* layout = w->parentWidget() ? qobject_cast<TAlignLayout*>(w->parentWidget()->layout()) : nullptr;
            return QVariant(layout ? int(layout->Align(w)) : 0);
        };
        a.set = [w](const QVariant& v) {
            const int align = v.toInt();
            // Checked before the cast, so no number outside the six names reaches the layout.
            if (align < 0 || align >= kAlignNames.size())
                Fail(QStringLiteral("Invalid property value"));
            if (w->parentWidget())
                AlignChild(w, TAlign(align));
        };
    } else if (n == "anchors") {
        a = Kept(w, name, TPropertyAccess::pkInteger);
        a.get = [w] {
            // The default 3 (left and top) is only answered, not stored, so reading the anchors
            // does not make the keeper start handling the control.
            const QVariant v = w->property(kAnchorsKey);
            return QVariant(v.isValid() ? v.toInt() : kDefaultAnchors);
        };
        a.set = [w](const QVariant& v) {
            const int set = v.toInt();
            // The largest set is 1 + 2 + 4 + 8 = 15, all four edges.
            if (set < 0 || set > 15)
                Fail(QStringLiteral("Invalid property value"));
            w->setProperty(kAnchorsKey, set);
            // The keeper goes on the parent of this moment; SetParent installs one on the new
            // holder when the control moves.
            TAnchorKeeper::InstallOn(w->parentWidget());
        };
    } else if (n == "tag" || n == "cursor" || n == "helpcontext" || n == "taborder")
        a = Kept(w, name, TPropertyAccess::pkInteger);
    else if (n == "showhint" || n == "autosize")
        a = Kept(w, name, TPropertyAccess::pkBoolean);
    else if (n == "helptype")
        a = Kept(w, name, TPropertyAccess::pkEnum, {"htKeyword", "htContext"});
    else if (n == "helpkeyword" || n.startsWith("anchorside"))
        a = Kept(w, name, TPropertyAccess::pkText);
    else
        return false;
    return true;
}

QString OwnName(QObject* object)
{
    return object ? object->objectName() : QString();
}

} // namespace

namespace {
// One text per thread is enough, because Invoke calls the control directly in its own thread and
// reads the text right after.
thread_local QString t_controlError;
}

// Lets a control's method report a failure without throwing through Qt's invocation. It counts
// only during a call made by Invoke, which clears the text beforehand and raises it afterwards.
void SetControlError(const QString& text) { t_controlError = text; }

QString UnknownPropertyText(const QString& name) { return QStringLiteral("Unknown property: \"%1\"").arg(name); }

TPropertyAccess FindPluginProperty(QObject* object, const QString& name)
{
    // A null object has no properties, so the caller gets the same error as for a wrong name.
    if (!object)
        Fail(UnknownPropertyText(name));
    // Goes from the object's own class up and stops at the first class that is not a plug-in one.
    // Each step looks only at what that class itself declares, so a derived class wins over its
    // base, and both win over the common names.
    for (const QMetaObject* mo = object->metaObject(); mo && IsPluginClass(mo); mo = mo->superClass())
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            if (QString::fromLatin1(p.name()).compare(name, Qt::CaseInsensitive) != 0)
                continue;
            TPropertyAccess a;
            a.kind = KindOf(p);
            if (p.isEnumType()) {
                // GetEnumProp and SetEnumProp use the position in this list as the value, so
                // enumerations published to plug-ins must number their elements 0, 1, 2 and so on,
                // in order.
                const QMetaEnum e = p.enumerator();
                for (int k = 0; k < e.keyCount(); ++k)
                    a.elements << QString::fromLatin1(e.key(k));
            }
            // The getter and setter hold the bare object pointer, so the access is for use at once
            // and must not outlive the object.
            a.get = [object, p] { return p.read(object); };
            a.set = [object, p, name](const QVariant& v) {
                // A write that Qt refuses, for example because the value does not convert, gives
                // the same message as a property without a setter.
                if (!p.isWritable() || !p.write(object, v))
                    Fail(QStringLiteral("Property %1 is read-only").arg(name));
            };
            return a;
        }
    TPropertyAccess a;
    // An object that is no widget answers only to its declared properties.
    if (auto* w = qobject_cast<QWidget*>(object); w && CommonProperty(w, name, a))
        return a;
    Fail(UnknownPropertyText(name));
}

TObjectRef::TObjectRef(IObjectRef* parent, QObject* object, TPluginForm* window)
    : m_parent(parent), m_object(object), m_window(window)
{
}

// Gives back the reference that HoldSink took on the last sink.
TObjectRef::~TObjectRef() { HoldSink(m_sink, nullptr); }

IUnknown* TObjectRef::Answer(const KvGUID& iid)
{
    // IUnknown is answered through IObjectRef, so both questions give the same pointer; comparing
    // IUnknown pointers is how COM tells whether two references are one object.
    if (iid == IUnknown::IID || iid == IObjectRef::IID)
        return static_cast<IObjectRef*>(this);
    if (iid == IObjectSelf::IID)
        return static_cast<IObjectSelf*>(this);
    return nullptr;
}

// Tells the host's own references from other implementations of the interface by asking for
// IObjectSelf. Null, or a reference that does not answer it, gives null.
TObjectRef* TObjectRef::FromInterface(IObjectRef* ref)
{
    if (!ref)
        return nullptr;
    void* self = nullptr;
    if (ref->QueryInterface(&IObjectSelf::IID, &self) != KV_S_OK || !self)
        return nullptr;
    // Answer handed out an IObjectSelf pointer, so the untyped one must be turned back into
    // exactly that before it is used.
    return static_cast<TObjectRef*>(static_cast<IObjectSelf*>(self)->GetSelfObject());
}

TPlugin* TObjectRef::Plugin() const { return m_window ? m_window->Plugin() : nullptr; }

void TObjectRef::Forward(const QString& eventName)
{
    // An event without a sink, or from a reference without a plug-in, is dropped.
    if (!m_sink || !Plugin())
        return;
    // What the plug-in does for the event, it does for the window of the control.
    TPluginWindowScope window(m_window ? m_window->ControlsParent() : nullptr);
    // Both scopes last until Deliver has returned, so they cover everything the plug-in does in
    // its handler.
    TPluginControlScope control(m_object);
    Plugin()->Deliver(m_sink, static_cast<IObjectRef*>(this), eventName, QString());
}

void TObjectRef::GetName(KvBSTR* result) noexcept
{
    QString text;
    HostGuard(Plugin(), [&] { text = OwnName(m_object); });
    // Written outside the guard, as in the other text getters, so a failed call still hands out a
    // text, the empty one.
    SetKv(result, text);
}

void TObjectRef::GetParent(IObjectRef** result) noexcept
{
    // No reference is added for the caller; GetSelf hands out its pointer in the same way.
    if (result)
        *result = m_parent;
}

void TObjectRef::GetStrProp(KvBSTR* result, KvBSTR propName) noexcept
{
    QString text;
    HostGuard(Plugin(), [&] {
        const TPropertyAccess a = FindPluginProperty(m_object, FromKv(propName));
        // Only text properties are answered; asking for "Width" as text is an error, not a
        // conversion.
        if (a.kind != TPropertyAccess::pkText)
            Fail(QStringLiteral("Invalid property type: %1").arg(FromKv(propName)));
        text = a.get().toString();
    });
    SetKv(result, text);
}

std::int32_t TObjectRef::GetOrdProp(KvBSTR propName) noexcept
{
    std::int32_t value = 0;
    HostGuard(Plugin(), [&] {
        const TPropertyAccess a = FindPluginProperty(m_object, FromKv(propName));
        // Integers, booleans and enumerations all have a number. A text property is refused, and
        // the answer stays 0.
        if (a.kind == TPropertyAccess::pkText)
            Fail(QStringLiteral("Invalid property type: %1").arg(FromKv(propName)));
        value = a.get().toInt();
    });
    return value;
}

KvBool TObjectRef::GetBoolProp(KvBSTR propName) noexcept
{
    // true exactly when the ordinal value is 1
    return GetOrdProp(propName) == 1 ? KvTrue : KvFalse;
}

void TObjectRef::GetEnumProp(KvBSTR* result, KvBSTR propName) noexcept
{
    QString text;
    HostGuard(Plugin(), [&] {
        const TPropertyAccess a = FindPluginProperty(m_object, FromKv(propName));
        // For an enumeration the number picks the name, so an align of 5 gives "alClient"; a
        // number outside the list gives an empty text. Booleans give "True" or "False", and plain
        // integers are refused.
        const int value = a.get().toInt();
        if (a.kind == TPropertyAccess::pkBoolean)
            text = value ? QStringLiteral("True") : QStringLiteral("False");
        else if (a.kind == TPropertyAccess::pkEnum)
            text = a.elements.value(value);
        else
            Fail(QStringLiteral("Invalid property type: %1").arg(FromKv(propName)));
    });
    SetKv(result, text);
}

void TObjectRef::SetName(KvBSTR name) noexcept
{
    HostGuard(Plugin(), [&] {
        const QString text = FromKv(name);
        // An empty name is accepted and removes the name; any other must be a valid component
        // name.
        if (!text.isEmpty() && !IsValidComponentName(text))
            Fail(InvalidNameText(text));
        if (m_object)
            m_object->setObjectName(text);
    });
}

void TObjectRef::SetParent(IObjectRef* parent) noexcept
{
    HostGuard(Plugin(), [&] {
        TObjectRef* target = FromInterface(parent);
        // A null parent passes: the widget then stays where it is and only the recorded parent is
        // cleared. A reference that is not the host's own, or one from another window, is refused.
        if (parent && (!target || target->m_window != m_window))
            Fail(QStringLiteral("Control belongs to another window"));
        auto* self = qobject_cast<QWidget*>(m_object.data());
        QWidget* holder = target ? target->ContainerWidget() : nullptr;
        // The widget itself moves only when both sides are visual; for other objects just the
        // recorded parent changes.
        if (target && self && qobject_cast<QWidget*>(target->m_object.data())) {
            if (!holder)
                Fail(QStringLiteral("Control cannot hold other controls"));
            // Read before the move, because the alignment is known to the old parent's layout and
            // has to be carried over to the new one.
            const TAlign align = self->parentWidget() && qobject_cast<TAlignLayout*>(self->parentWidget()->layout())
                                     ? qobject_cast<TAlignLayout*>(self->parentWidget()->layout())->Align(self)
                                     : TAlign::alNone;
            self->setParent(holder);
            AlignChild(self, align);
            // Anchors travel with the control as a property, but the keeper watches one container,
            // so the new holder needs its own.
            if (self->property(kAnchorsKey).isValid())
                TAnchorKeeper::InstallOn(holder);
            // QWidget::setParent hides the widget, so it has to be shown again.
            self->show();
        }
        // Reached only when nothing above failed, so a refused move keeps the old parent.
        m_parent = parent;
    });
}

QWidget* TObjectRef::ContainerWidget() const
{
    if (!m_window)
        return nullptr;
    // The window's controls do not sit on the window itself but on the widget it names for them.
    if (m_object == m_window->Window())
        return m_window->ControlsParent();
    auto* widget = qobject_cast<QWidget*>(m_object.data());
    // Other widgets take children only when they carry the mark "kvholdsControls"; null means that
    // this object cannot hold controls.
    return widget && widget->property("kvholdsControls").toBool() ? widget : nullptr;
}

namespace {

QVariant ConvertFor(const TPropertyAccess& a, const QVariant& value, const QString& name)
{
    // Nothing is converted here, only checked: a text property takes only text and the others
    // anything but text, so "5" written to "Width" is an error.
    if (a.kind == TPropertyAccess::pkText) {
        if (value.metaType().id() != QMetaType::QString)
            Fail(QStringLiteral("Invalid property type: %1").arg(name));
        return value;
    }
    if (value.metaType().id() == QMetaType::QString)
        Fail(QStringLiteral("Invalid property type: %1").arg(name));
    return value;
}

} // namespace

void TObjectRef::SetStrProp(KvBSTR propName, KvBSTR value) noexcept
{
    HostGuard(Plugin(), [&] {
        const QString name = FromKv(propName);
        const TPropertyAccess a = FindPluginProperty(m_object, name);
        a.set(ConvertFor(a, FromKv(value), name));
    });
}

void TObjectRef::SetOrdProp(KvBSTR propName, std::int32_t value) noexcept
{
    HostGuard(Plugin(), [&] {
        const QString name = FromKv(propName);
        const TPropertyAccess a = FindPluginProperty(m_object, name);
        // Reduced to true or false first: a kept boolean stored as 2 would read back as 2, which
        // GetBoolProp answers as false.
        if (a.kind == TPropertyAccess::pkBoolean)
            a.set(value != 0);
        else
            a.set(ConvertFor(a, int(value), name));
    });
}

void TObjectRef::SetBoolProp(KvBSTR propName, KvBool value) noexcept
{
    HostGuard(Plugin(), [&] {
        const QString name = FromKv(propName);
        const TPropertyAccess a = FindPluginProperty(m_object, name);
        if (a.kind == TPropertyAccess::pkText)
            Fail(QStringLiteral("Invalid property type: %1").arg(name));
        // An integer or enumeration property takes 1 or 0, so True selects the second element of
        // an enumeration.
        a.set(a.kind == TPropertyAccess::pkBoolean ? QVariant(value != 0) : QVariant(value != 0 ? 1 : 0));
    });
}

void TObjectRef::SetEnumProp(KvBSTR propName, KvBSTR value) noexcept
{
    HostGuard(Plugin(), [&] {
        const QString name = FromKv(propName);
        const QString element = FromKv(value);
        const TPropertyAccess a = FindPluginProperty(m_object, name);
        QStringList elements = a.elements;
        if (a.kind == TPropertyAccess::pkBoolean)
            elements = {QStringLiteral("False"), QStringLiteral("True")};
        else if (a.kind != TPropertyAccess::pkEnum)
            Fail(QStringLiteral("Invalid property type: %1").arg(name));
        int index = -1;
        // Case does not matter and the first match ends the search: "ALCLIENT" for align gives
        // index 5. A name not in the list stays at -1 and is refused.
        for (int i = 0; i < elements.size() && index < 0; ++i)
            if (elements[i].compare(element, Qt::CaseInsensitive) == 0)
                index = i;
        if (index < 0)
            Fail(QStringLiteral("Invalid enumeration value: %1").arg(element));
        a.set(a.kind == TPropertyAccess::pkBoolean ? QVariant(index == 1) : QVariant(index));
    });
}

void TObjectRef::GetSelf(IObjectRef** result) noexcept
{
    if (result)
        *result = this;
}

void TObjectRef::SetEventSink(INotifyEvent* sink) noexcept { HoldSink(m_sink, sink); }

void HoldSink(INotifyEvent*& slot, INotifyEvent* sink)
{
    // The new sink is taken before the old one is released. If the same sink is set again and this
    // slot holds its last reference, the other order would destroy it. Null just empties the slot.
    if (sink)
        sink->AddRef();
    if (slot)
        slot->Release();
    slot = sink;
}

// Answers true when the method was found and run, and false when the object is gone or no plug-in
// class has a method of that name. The callers raise no error for false, so an unknown name does
// nothing and leaves the result at its starting value.
bool TObjectRef::Invoke(KvBSTR name, QMetaType::Type result, void* resultData, const QList<QVariant>& args)
{
    // names are cut to 255 bytes of UTF-8, as the operation tables keep them
    const QByteArray wanted = FromKv(name).toUtf8().left(255).toLower();
    QObject* object = m_object;
    if (!object)
        return false;
    for (const QMetaObject* mo = object->metaObject(); mo && IsPluginClass(mo); mo = mo->superClass())
        for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
            const QMetaMethod m = mo->method(i);
            // Private and protected slots are passed over, and so are signals of other names; case
            // does not matter.
            if (m.access() != QMetaMethod::Public || m.name().toLower() != wanted)
                continue;
            // The first public method of this name decides. Types must be equal, not just
            // convertible: a method taking a double cannot be called with an int, and one that
            // returns a value cannot be called as a procedure.
            bool fits = m.returnType() == result && m.parameterCount() == args.size();
            for (int k = 0; fits && k < args.size(); ++k)
                fits = m.parameterType(k) == args[k].metaType().id();
            if (!fits)
                Fail(QStringLiteral("Method %1 cannot be called with these arguments").arg(QString::fromLatin1(m.name())));
            // Room for three arguments, the most any caller here passes; a longer call form needs
            // a larger array and more arguments to invoke. The entries point into args, which
            // outlives the direct call.
            QGenericArgument a[3];
            for (int k = 0; k < args.size(); ++k)
                a[k] = QGenericArgument(args[k].typeName(), args[k].constData());
            const QGenericReturnArgument r =
                result == QMetaType::Void ? QGenericReturnArgument() : QGenericReturnArgument(QMetaType(result).name(), resultData);
            // Clears what an earlier call may have left, so that it is not raised for this one.
            t_controlError.clear();
            // The direct connection runs the method before this line ends, so the result and the
            // error text are both ready afterwards.
            m.invoke(object, Qt::DirectConnection, r, a[0], a[1], a[2]);
            // Taking the text out also empties it, so the error is raised once.
            if (!t_controlError.isEmpty())
                Fail(std::exchange(t_controlError, QString()));
            return true;
        }
    return false;
}

void TObjectRef::CallProc(KvBSTR methodName) noexcept
{
    HostGuard(Plugin(), [&] { Invoke(methodName, QMetaType::Void, nullptr, {}); });
}

void TObjectRef::CallProcInt(KvBSTR methodName, std::int32_t a) noexcept
{
    // The int cast fixes the type of the QVariant, which Invoke compares with the declared
    // parameter.
    HostGuard(Plugin(), [&] { Invoke(methodName, QMetaType::Void, nullptr, {int(a)}); });
}

void TObjectRef::CallProcStr(KvBSTR methodName, KvBSTR s) noexcept
{
    HostGuard(Plugin(), [&] { Invoke(methodName, QMetaType::Void, nullptr, {FromKv(s)}); });
}

void TObjectRef::CallProcStrStr(KvBSTR methodName, KvBSTR s1, KvBSTR s2) noexcept
{
    HostGuard(Plugin(), [&] { Invoke(methodName, QMetaType::Void, nullptr, {FromKv(s1), FromKv(s2)}); });
}

void TObjectRef::CallProcStrInt(KvBSTR methodName, KvBSTR s, std::int32_t a) noexcept
{
    HostGuard(Plugin(), [&] { Invoke(methodName, QMetaType::Void, nullptr, {FromKv(s), int(a)}); });
}

void TObjectRef::CallProcStrIntInt(KvBSTR methodName, KvBSTR s, std::int32_t a, std::int32_t b) noexcept
{
    // The longest argument list, which fills all three places in Invoke.
    HostGuard(Plugin(), [&] { Invoke(methodName, QMetaType::Void, nullptr, {FromKv(s), int(a), int(b)}); });
}

std::int32_t TObjectRef::CallFuncInteger(KvBSTR methodName) noexcept
{
    int value = 0;
    HostGuard(Plugin(), [&] {
        // A missing method answers 0, like one that failed.
        if (!Invoke(methodName, QMetaType::Int, &value, {}))
            value = 0;
    });
    return value;
}

// Goes the same way as an integer call, so the method must be declared to return int; one
// returning bool or an enumeration is refused by the exact type check.
std::int32_t TObjectRef::CallFuncOrdinal(KvBSTR methodName) noexcept { return CallFuncInteger(methodName); }

KvBool TObjectRef::CallFuncStrBool(KvBSTR methodName, KvBSTR s) noexcept
{
    bool value = false;
    // A missing method or an error leaves the value false.
    HostGuard(Plugin(), [&] { Invoke(methodName, QMetaType::Bool, &value, {FromKv(s)}); });
    return value ? KvTrue : KvFalse;
}

void TObjectRef::CallFuncIntStr(KvBSTR* result, KvBSTR methodName, std::int32_t a) noexcept
{
    QString text;
    // The called method must return QString; otherwise the text stays empty.
    HostGuard(Plugin(), [&] { Invoke(methodName, QMetaType::QString, &text, {int(a)}); });
    SetKv(result, text);
}

void TObjectRef::CallFuncStrStr(KvBSTR* result, KvBSTR methodName, KvBSTR s) noexcept
{
    QString text;
    HostGuard(Plugin(), [&] { Invoke(methodName, QMetaType::QString, &text, {FromKv(s)}); });
    SetKv(result, text);
}

} // namespace kv
