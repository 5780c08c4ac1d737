#pragma once

// A part of a window whose events call back into the window that made it: a grid's events are
// plain callbacks holding the window, and some of them run on the grid's loading thread. Qt frees
// a window's children only after the window's own members have gone, so the window's base
// (TfBaseChildForm) disarms every such part below it first, whichever comes first: the end of the
// close sequence, the window's document deleted outright, or the base's own destructor (the only
// step left for a window without a document deleted outright, which its own destructor precedes).

namespace kv {

class IWindowPart {
public:
    // Ends what the part runs for the window (a call into the window in progress on another
    // thread is waited for; it is bounded by that call's own work) and drops every callback into
    // the window. The part stays a plain widget until it is freed.
    virtual void DisarmForWindowEnd() = 0;

protected:
    ~IWindowPart() = default;
};

} // namespace kv
