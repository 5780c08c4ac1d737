// Where a watched request stands and what moves it: one table of states and one of moves, which
// app/data/sharing.md («A request's states») says in words (a test holds the two to each other).

#include "app/data/fbattachwatch.h"

#include <optional>

namespace kv::fb {

namespace {

using enum TRequestState;
using enum TRequestEvent;

// Each state and what it counts as: given up (an abandoned wait, fb::EngineAbandoned), said (its
// attachment refuses requests while it waits), its cancel on its way (it may not end meanwhile).
struct TStateKind {
    TRequestState state;
    bool givenUp;
    bool said;
    bool cancelOnItsWay;
};
constexpr TStateKind kStates[] = {
    {Idle, false, false, false},
    {Running, false, false, false},
    {GivenUp, true, false, false},
    {Cancelling, true, true, true},
    {Said, true, true, false},
    {LeftCancelling, true, true, true},
    {Left, true, true, false},
    {GoneOnCancelling, true, true, true},
    {GoneOn, true, true, false},
    {CarriedCancelling, false, false, true},
    {Carried, false, false, false},
    {Ended, false, false, false},
};

constexpr const TStateKind& KindOf(TRequestState state)
{
    return kStates[int(state)];
}
static_assert([] {
    for (int i = 0; i < int(std::size(kStates)); ++i)
        if (int(kStates[i].state) != i)
            return false;
    return true;
}(), "kStates lists the states in their order");

// The moves of a request: from, event, to. Nothing else moves one.
struct TMove {
    TRequestState from;
    TRequestEvent event;
    TRequestState to;
};
constexpr TMove kMoves[] = {
    {Idle, Start, Running},
    {Running, GiveUp, GivenUp},
    {Running, End, Idle},
    {GivenUp, Say, Said},
    {GivenUp, SendCancel, Cancelling},
    {GivenUp, ComeBack, Running},   // back before it was said: nothing to carry
    {GivenUp, End, Idle},
    {Cancelling, CancelDelivered, Said},
    {Cancelling, Leave, LeftCancelling},
    {Cancelling, ComeBack, CarriedCancelling},
    {Said, Leave, Left},
    {Said, ComeBack, Carried},
    {Said, End, Idle},
    {LeftCancelling, CancelDelivered, Left},
    {LeftCancelling, GoOn, GoneOnCancelling},
    {LeftCancelling, ComeBack, CarriedCancelling},
    {Left, GoOn, GoneOn},
    {Left, ComeBack, Carried},
    {Left, End, Idle},
    {GoneOnCancelling, CancelDelivered, GoneOn},
    {GoneOn, EndAttachment, Ended},
    {GoneOn, End, Idle},   // its call returned without passing AfterEngineCall
    {CarriedCancelling, CancelDelivered, Carried},
    // Given up again only once its first cancel is delivered: one cancel on its way at a time.
    {Carried, GiveUp, GivenUp},
    {Carried, End, Idle},
};

} // namespace

std::optional<TRequestState> NextRequestState(TRequestState from, TRequestEvent event)
{
    for (const TMove& move : kMoves)
        if (move.from == from && move.event == event)
            return move.to;
    return std::nullopt;
}

bool IsGivenUp(TRequestState state)
{
    return KindOf(state).givenUp;
}

bool IsSaid(TRequestState state)
{
    return KindOf(state).said;
}

bool CancelOnItsWay(TRequestState state)
{
    return KindOf(state).cancelOnItsWay;
}

} // namespace kv::fb
