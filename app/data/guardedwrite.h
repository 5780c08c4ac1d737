#pragma once

// The guarded save's own parts, for the data layer alone: the data classes build their named
// guarded operations and their TGuardedRow saves on them. A window offers no column list of its
// own to the database; it writes through its data class. The build defines
// KV_GUARDED_WRITE_LAYER for the data layer's files only (kv_folder_library's GUARDED list), so a
// window's file that includes this header does not compile, and the write-statement test fails
// for a window file that names these parts.

#ifndef KV_GUARDED_WRITE_LAYER
#error "app/data/guardedwrite.h belongs to the data layer: a window writes through its data class (TGuardedRow or a named guarded operation)"
#endif

#include "app/data/guardedupdate.h"

namespace kv {

// Why a column may be written without a value read to compare it with. Each column written so
// names one of the reasons below; GuardedUpdate refuses any other.
struct TUncheckedReason {
    const char* Name;
    // Written only together with a compared column (or on every save when asked): it follows
    // the row's own change rather than being one.
    bool Follows;
};

namespace unchecked {
// A record's change time (current_timestamp): moves with every save, nobody types it.
inline constexpr TUncheckedReason ChangeTime{"ChangeTime", true};
// Follows from the values the same statement writes or keeps (a line's amount from its
// quantity and price): no value of its own to overwrite.
inline constexpr TUncheckedReason Derived{"Derived", true};
// A value the window neither reads nor shows: a pick's GUID (an order's contract, its delivery
// address) or the order's site profile and place, set by the download alone.
inline constexpr TUncheckedReason NotShown{"NotShown", false};
// A password's digest: a new one replaces any, and nothing of the old one is ever read.
inline constexpr TUncheckedReason Replaces{"Replaces", false};
// A value no program has stored yet: a record's extra field whose values row is not made, a
// field the card did not get from the stored row.
inline constexpr TUncheckedReason NotStored{"NotStored", false};
} // namespace unchecked

// A column written without comparison, for one of the reasons above.
TGuardedColumn UncheckedColumn(QString column, const TUncheckedReason& why, const QVariant& value,
                               QString expression = QString());

// The table's columns with the values read and the values now; `read` and `values` must hold a
// value for each column (a debug build stops, a release build refuses the save otherwise).
std::vector<TGuardedColumn> GuardedColumns(const std::vector<TGuardedColumnDef>& defs, const QVariantList& read,
                                           const QVariantList& values);

// The column's value may have changed since it was read (always true for an unchecked column).
// Compared at its Scale when known; the save decides at the column's own.
bool GuardedColumnChanged(const TGuardedColumn& column);

// Within a transaction (its own, or a savepoint of the caller's scope): locks the row whose key
// column holds `key`, reads the compared columns' stored values with the digits each keeps, and
// raises EEditConflict when a changed column's stored value is neither what the window read nor
// what the user wants. Answers false when the row is gone (nothing is checked then). `changed`,
// when given, answers for each column whether it changed at its column's scale.
bool CheckEditConflicts(TNativeConnection* connection, const QString& table, const QString& keyColumn, qint64 key,
                        const std::vector<TGuardedColumn>& columns, std::vector<bool>* changed = nullptr);

// CheckEditConflicts, then one UPDATE of the changed columns (and of the unchecked ones that
// follow a change, when anything is written, or always). Answers the number of compared columns
// written, 0 when nothing changed. Raises EEditConflict, or EEditedRecordDeleted when the row is
// gone, with nothing written; the row stays locked for the caller's transaction. Every guarded
// write commits or is refused at its one end (GuardedWriteEnded in guardedupdate.cpp).
int GuardedUpdate(TNativeConnection* connection, const QString& table, const QString& keyColumn, qint64 key,
                  const std::vector<TGuardedColumn>& columns, TAlsoSet when = TAlsoSet::WithChanges);

} // namespace kv
