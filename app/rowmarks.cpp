/*
 * Keeps a list grid's check boxes and the current user's rows in a marks table in step. Saving one
 * row turns the state its box already has into a single query. The bulk walk sets the boxes
 * itself, queues a statement per row and sends them in one batch. Clearing works in the other
 * direction, first the table and then the boxes. The user number comes from AppUser() at each
 * call, so callers never pass it.
 */
#include "app/rowmarks.h"

#include "app/config/applicationuser.h"
#include "app/data/ubatchsql.h"
#include "app/data/unativesqlfirebird.h"

#include <QCursor>
#include <QGuiApplication>
#include <QRegularExpression>

#include <stdexcept>

namespace kv {

namespace {

const QString kProductMarkInsert = QStringLiteral(
    "update or insert into tbookmarkproducts (fidproducts,fchecked,fidmember) values (:a,1,:b) "
    "matching (fidproducts,fidmember)");
const QString kProductMarkDelete =
    QStringLiteral("delete from tbookmarkproducts where (fidproducts=:a and fidmember=:b)");

// Table and column names cannot be bound as parameters, so they are joined into the SQL text and
// have to pass here first. "tbookmarkclients" passes; an empty name, "a.b" or one with a blank
// throws std::invalid_argument before a query is created.
void RequirePlainName(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    if (!plain.match(name).hasMatch())
        throw std::invalid_argument("not a plain SQL name: " + name.toStdString());
}

// The hourglass while a walk runs, and the grid's bulk mode, undone also on failure.
class BulkWalk {
public:
    explicit BulkWalk(IRowMarkGrid* grid) : m_grid(grid)
    {
        // An override cursor needs a GUI application; the cast gives null in a console run.
        // Override cursors stack, so m_cursor records that one was pushed and the destructor pops
        // just that one.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            m_cursor = true;
        }
        if (m_grid)
            m_grid->MarkBeginBulk();
    }
    ~BulkWalk()
    {
        if (m_grid)
            m_grid->MarkEndBulk();
        if (m_cursor)
            QGuiApplication::restoreOverrideCursor();
    }
    // A copy would end the bulk mode and pop the cursor a second time.
    BulkWalk(const BulkWalk&) = delete;
    BulkWalk& operator=(const BulkWalk&) = delete;

private:
    IRowMarkGrid* m_grid;
    bool m_cursor = false;
};

} // namespace

void SaveRowMarkForMember(TNativeConnection* connection, IRowMarkGrid& grid, int row, const QString& table,
                          const QString& keyColumn)
{
    if (row < 0)
        return;
    RequirePlainName(table);
    RequirePlainName(keyColumn);
    auto q = CreateNativeQuery(connection);
    if (grid.MarkRowState(row) == IRowMarkGrid::msChecked)
        q->SetSQL(QStringLiteral("update or insert into ") + table + QStringLiteral(" (") + keyColumn
                  + QStringLiteral(",fchecked,fidmember) values (:a,1,:b) matching (") + keyColumn
                  + QStringLiteral(",fidmember)"));
    else
        q->SetSQL(QStringLiteral("delete from ") + table + QStringLiteral(" where (") + keyColumn
                  + QStringLiteral("=:a and fidmember=:b)"));
    // Both statement texts name their parameters a and b, so one binding serves the write and the
    // delete.
    q->SetParamIntegerByName(QStringLiteral("a"), grid.MarkRowID(row));
    q->SetParamIntegerByName(QStringLiteral("b"), AppUser().ID());
    q->ExecSQL();
}

void SaveProductBookmarks(TNativeConnection* connection, IRowMarkGrid& grid, bool mark, bool allRows, bool force,
                          const QString& insertSql, const QString& deleteSql)
{
    // With force no box is set, so a grid without check boxes is acceptable then.
    if (!grid.MarkCheckSupport() && !force)
        throw std::runtime_error(QStringLiteral("Таблица не поддерживает пометку позиций!").toStdString());
    const QString statement = mark ? (insertSql.isEmpty() ? kProductMarkInsert : insertSql)
                                   : (deleteSql.isEmpty() ? kProductMarkDelete : deleteSql);
    const QString user = QString::number(AppUser().ID());
    // Found during the walk but used only after the block below has ended bulk mode, so the focus
    // moves with the grid painting and firing events again.
    int nextRow = -1;
    {
        BulkWalk walk(&grid);
        TBatchSQL batch(connection);
        const int entry = batch.AddStatement(statement);
        const int count = grid.MarkRowCount();
        const int first = allRows ? 0 : grid.MarkFocusedRow();
        // Without a focused row the start is -1 and no row is queued.
        if (first >= 0) {
            for (int row = first; row < count; ++row) {
                const auto target = mark ? IRowMarkGrid::msChecked : IRowMarkGrid::msUnchecked;
                // A row already in the wanted state is taken as stored and skipped. A msOther row
                // differs from both targets, so it is set and written whether marking or
                // unmarking.
                if (grid.MarkRowState(row) != target || force) {
                    if (!force)
                        grid.MarkSetRowChecked(row, mark);
                    batch.AddExec2(entry, QString::number(grid.MarkRowID(row)), user);
                }
                // Only the focused row is handled, and the focus moves on even when that row
                // needed no write. With 5 rows, row 3 leads to row 4, while row 4 is the last and
                // keeps the focus.
                if (!allRows) {
                    if (row + 1 < count)
                        nextRow = row + 1;
                    break;
                }
            }
        }
        batch.Flush(-1);
    }
    if (nextRow >= 0)
        grid.MarkFocusRow(nextRow);
}

void ClearProductBookmarks(TNativeConnection* connection, IRowMarkGrid* grid)
{
    {
        // The delete comes first: if it throws, the boxes still show the marks that remain stored.
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("delete from  tbookmarkproducts where fidmember=:b"));
        q->SetParamIntegerByName(QStringLiteral("b"), AppUser().ID());
        q->ExecSQL();
    }
    if (!grid)
        return;
    BulkWalk walk(grid);
    for (int row = 0; row < grid->MarkRowCount(); ++row)
        if (grid->MarkRowState(row) != IRowMarkGrid::msUnchecked)
            grid->MarkSetRowChecked(row, false);
}

bool HasProductBookmarks(TNativeConnection* connection)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select first 1 fidproducts from  tbookmarkproducts where fidmember=:b"));
    q->SetParamIntegerByName(QStringLiteral("b"), AppUser().ID());
    q->Open();
    // One row is enough for the answer, hence "first 1"; a record number of 0 counts as no mark.
    return !q->Eof() && q->GetFieldInteger(0) != 0;
}

} // namespace kv
