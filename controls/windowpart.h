#pragma once

// A part of a window whose events call back into the window that made it. A part's events are
// connections (TWindowEvent) whose context is the window: Qt drops them when the window goes, and
// a part outliving its window calls nothing of it. Some of a grid's events run on its loading
// thread, and Qt frees a window's children only after the window's own members have gone, so the
// window's base (TfBaseChildForm) also disarms every such part below it first, whichever comes
// first: the end of the close sequence, the window's document deleted outright, or the base's own
// destructor (the only step left for a window without a document deleted outright, which its own
// destructor precedes).

#include <QMetaMethod>
#include <QObject>
#include <QPointer>

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kv {

class IWindowPart {
public:
    // Ends what the part runs for the window (a call into the window in progress on another
    // thread is waited for; it is bounded by that call's own work) and drops every callback into
    // the window (DropWindowEvents). The part stays a plain widget until it is freed.
    virtual void DisarmForWindowEnd() = 0;

protected:
    ~IWindowPart() = default;
};

// The sender of one event of a part, a child of the part: its one signal carries the call to the
// handler connected with its window as context.
class TWindowEventRelay : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool Connected() const { return isSignalConnected(QMetaMethod::fromSignal(&TWindowEventRelay::Fired)); }

signals:
    void Fired(void* call);
};

// Drops every event of `part` (each relay below it): what a part does for its window's end.
inline void DropWindowEvents(QObject* part)
{
    for (TWindowEventRelay* relay : part->findChildren<TWindowEventRelay*>(Qt::FindDirectChildrenOnly))
        relay->disconnect();
}

template <class Signature> class TWindowEvent;

// An event of a part: at most one handler, connected with the object it calls into (the window)
// as context, and dropped when that object goes or the part's window ends. Calls run in the
// calling thread (some events of a grid run on its loading thread).
template <class R, class... A> class TWindowEvent<R(A...)> {
public:
    using THandler = std::function<R(A...)>;

    explicit TWindowEvent(QObject* part) : m_relay(new TWindowEventRelay(part)) {}
    TWindowEvent(const TWindowEvent&) = delete;
    TWindowEvent& operator=(const TWindowEvent&) = delete;

    // `handler` in place of the one before, until `context` goes; an empty handler connects none.
    void Connect(const QObject* context, THandler handler)
    {
        *this = nullptr;
        if (!handler || !m_relay)
            return;
        m_connection = QObject::connect(
            m_relay.data(), &TWindowEventRelay::Fired, context,
            [handler = std::move(handler)](void* call) { static_cast<TCall*>(call)->Run(handler); },
            Qt::DirectConnection);
    }
    TWindowEvent& operator=(std::nullptr_t)
    {
        QObject::disconnect(m_connection);
        m_connection = {};
        return *this;
    }
    explicit operator bool() const { return m_relay && m_relay->Connected(); }

    // Calls the handler; without one, does nothing and answers R's default.
    R operator()(A... args) const
    {
        TCall call{std::forward_as_tuple(std::forward<A>(args)...)};
        if (m_relay)
            emit m_relay->Fired(&call);
        if constexpr (!std::is_void_v<R>)
            return call.result;
    }

private:
    struct TVoid {};
    struct TCall {
        std::tuple<A&&...> args;
        std::conditional_t<std::is_void_v<R>, TVoid, R> result{};
        void Run(const THandler& handler)
        {
            if constexpr (std::is_void_v<R>)
                std::apply(handler, std::move(args));
            else
                result = std::apply(handler, std::move(args));
        }
    };

    QPointer<TWindowEventRelay> m_relay;
    QMetaObject::Connection m_connection;
};

} // namespace kv
