#pragma once

// Row marks of list grids, stored per user in the marks tables tbookmarkproducts
// (fidproducts), tbookmarkclients (fidclients) and tbookmarkorders (fidorders), each with
// fchecked (always 1) and fidmember. A mark is keyed (record, user): writing it twice keeps
// one row.

#include <QString>

namespace kv {

class TNativeConnection;

// What marking needs of a list grid; the grid control implements it. Rows are counted from 0
// in the grid's shown order.
class IRowMarkGrid {
public:
    enum TMarkState { msUnchecked, msChecked, msOther /* pressed or mixed */ };

    virtual ~IRowMarkGrid() = default;
    virtual bool MarkCheckSupport() const = 0;
    virtual int MarkRowCount() const = 0;
    // -1 when no row has the focus.
    virtual int MarkFocusedRow() const = 0;
    virtual int MarkRowID(int row) const = 0;
    virtual TMarkState MarkRowState(int row) const = 0;
    // Sets a row's box; between MarkBeginBulk and MarkEndBulk this fires no check event.
    virtual void MarkSetRowChecked(int row, bool checked) = 0;
    // Suspends painting and the grid's check event for a walk over many rows.
    virtual void MarkBeginBulk() = 0;
    virtual void MarkEndBulk() = 0;
    // Focuses and selects a row.
    virtual void MarkFocusRow(int row) = 0;
};

// Stores one row's current state for the current user: checked writes the mark, any other
// state deletes it. Nothing happens for row -1. The table and key column must be plain SQL
// names.
void SaveRowMarkForMember(TNativeConnection* connection, IRowMarkGrid& grid, int row, const QString& table,
                          const QString& keyColumn);

// Marks (or unmarks) every row or the focused row, setting the boxes and writing the marks in
// one batch. Empty statements mean the product marks; custom ones take :a (record) and :b
// (user). With `force` the boxes stay as they are and every walked row is written. Marking
// the focused row moves the focus to the next row.
void SaveProductBookmarks(TNativeConnection* connection, IRowMarkGrid& grid, bool mark, bool allRows, bool force,
                          const QString& insertSql = QString(), const QString& deleteSql = QString());

// Deletes every product mark of the current user and unchecks the grid's rows (grid may be null).
void ClearProductBookmarks(TNativeConnection* connection, IRowMarkGrid* grid);

bool HasProductBookmarks(TNativeConnection* connection);

} // namespace kv
