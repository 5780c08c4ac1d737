// Row marks written from a grid's check boxes into the marks tables of the current user.

#include "app/config/applicationuser.h"
#include "app/rowmarks.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kvtest::SqlExec;
using kvtest::SqlRows;
using State = kv::IRowMarkGrid::TMarkState;

// A list of rows with check boxes, as a list grid shows them.
class RowList : public kv::IRowMarkGrid {
public:
    // The id is what MarkRowID hands out, so it is the value expected in the key column of the
    // marks table.
    struct Row {
        int id;
        State state;
    };
    explicit RowList(std::vector<Row> rows, bool checkSupport = true)
        : rows(std::move(rows)), checkSupport(checkSupport) {}

    bool MarkCheckSupport() const override { return checkSupport; }
    int MarkRowCount() const override { return int(rows.size()); }
    int MarkFocusedRow() const override { return focused; }
    // at() throws on an index outside the list, so a walk past the end fails the test; -1 turns
    // into a huge size_t and throws too.
    int MarkRowID(int row) const override { return rows.at(size_t(row)).id; }
    State MarkRowState(int row) const override { return rows.at(size_t(row)).state; }
    // Only the checked and unchecked states can result from this call; msOther can come only from
    // the test's own data.
    void MarkSetRowChecked(int row, bool checked) override
    {
        // A failed expectation does not stop the call: the box still changes and the test goes on
        // to its other checks.
        EXPECT_TRUE(inBulk) << "boxes set outside the bulk walk";
        rows.at(size_t(row)).state = checked ? State::msChecked : State::msUnchecked;
    }
    void MarkBeginBulk() override { inBulk = true; }
    void MarkEndBulk() override { inBulk = false; }
    void MarkFocusRow(int row) override { focused = row; }

    std::vector<State> States() const
    {
        std::vector<State> s;
        for (const Row& r : rows)
            s.push_back(r.state);
        return s;
    }

    std::vector<Row> rows;
    bool checkSupport;
    // A row index counted from 0, not a row id; -1 means that no row has the focus.
    int focused = -1;
    bool inBulk = false;
};

constexpr State U = State::msUnchecked;
constexpr State C = State::msChecked;
constexpr State O = State::msOther;

class RowMarks : public ::testing::Test {
protected:
    // Member 1 becomes the current user, which is why the marks the tests save read back with 1 in
    // their middle field.
    void SetUp() override
    {
        for (int id = 1; id <= 5; ++id)
            SqlExec(db.path(), QStringLiteral("insert into tproducts (fid, fname) values (%1, 'Товар %1')").arg(id));
        SqlExec(db.path(), "insert into tadm_clients (fid, fname) values (1, 'Клиент')");
        SqlExec(db.path(), "insert into tadm_order (fid, fnumber) values (1, '000001')");
        kv::AppUser().SetID(1);
    }
    // The user id is reached through a function and not held by the fixture, so it is put back to
    // 0 for whatever test runs next in the process.
    void TearDown() override { kv::AppUser().SetID(0); }

    // Gives each stored mark as key:member:checked, so "2:0:1" is product 2 marked by member 0.
    // The sort by key and member makes the list comparable as a whole.
    QStringList Marks(const char* table = "tbookmarkproducts", const char* key = "fidproducts")
    {
        QStringList marks;
        for (const QStringList& r : SqlRows(db.path(), QStringLiteral("select %1, fidmember, fchecked from %2 order by 1, 2")
                                                          .arg(QLatin1String(key), QLatin1String(table))))
            marks << r.join(QLatin1Char(':'));
        return marks;
    }

    // The database must stay declared before the connection: the connection is built from its
    // path, and members are destroyed in reverse order, so the connection goes first.
    kvtest::UpgradedDatabase db;
    std::unique_ptr<kv::TNativeConnectionFirebird> connection = kvtest::ConnectTo(db.path());
};

TEST_F(RowMarks, MarkAllRowsIsIdempotent)
{
    // Another window has marked product 2 already; product 3 is shown checked here.
    SqlExec(db.path(), "insert into tbookmarkproducts (fidproducts, fchecked, fidmember) values (2, 1, 1)");
    // A mark of member 0 on the same product; it has to stay as it is beside the user's own.
    SqlExec(db.path(), "insert into tbookmarkproducts (fidproducts, fchecked, fidmember) values (2, 1, 0)");
    RowList grid({{1, U}, {2, U}, {3, C}, {4, O}, {5, U}});
    kv::SaveProductBookmarks(connection.get(), grid, true, true, false);
    EXPECT_EQ(grid.States(), std::vector<State>({C, C, C, C, C}));
    // Row 3 was checked already and is not written; every other row once.
    EXPECT_EQ(Marks(), QStringList({"1:1:1", "2:0:1", "2:1:1", "4:1:1", "5:1:1"}));

    // With the last argument true the state of the boxes no longer decides: product 3 is written
    // although its box is checked, and the marks already stored are not doubled.
    kv::SaveProductBookmarks(connection.get(), grid, true, true, true);
    EXPECT_EQ(Marks(), QStringList({"1:1:1", "2:0:1", "2:1:1", "3:1:1", "4:1:1", "5:1:1"}));
    EXPECT_TRUE(kv::HasProductBookmarks(connection.get()));
    EXPECT_FALSE(grid.inBulk);
}

TEST_F(RowMarks, FocusedRowStepsDownTheList)
{
    // Here the third argument from the end is true to mark, and the false after it limits the call
    // to the focused row. Focus 1 is id 2, so that row is marked and the focus moves to index 2.
    RowList grid({{1, U}, {2, U}, {3, U}});
    grid.focused = 1;
    kv::SaveProductBookmarks(connection.get(), grid, true, false, false);
    EXPECT_EQ(grid.States(), std::vector<State>({U, C, U}));
    EXPECT_EQ(grid.focused, 2);
    // Marks index 2, which is id 3. There is no index 3 to step to.
    kv::SaveProductBookmarks(connection.get(), grid, true, false, false);
    EXPECT_EQ(grid.focused, 2) << "the last row keeps the focus";
    EXPECT_EQ(Marks(), QStringList({"2:1:1", "3:1:1"}));

    // The focus is still on index 2, so unmarking takes away the mark of id 3 and leaves that of
    // id 2.
    kv::SaveProductBookmarks(connection.get(), grid, false, false, false);
    EXPECT_EQ(grid.States(), std::vector<State>({U, C, U}));
    EXPECT_EQ(Marks(), QStringList({"2:1:1"}));
}

TEST_F(RowMarks, ForcedUnmarkKeepsTheBoxes)
{
    RowList grid({{1, C}, {2, U}, {3, C}});
    kv::SaveProductBookmarks(connection.get(), grid, true, true, true);
    // The first call stored marks for the rows whatever their boxes showed; this one removes them,
    // and neither call touches a box, so row 2 stays unchecked throughout.
    kv::SaveProductBookmarks(connection.get(), grid, false, true, true);
    EXPECT_EQ(grid.States(), std::vector<State>({C, U, C}));
    EXPECT_TRUE(Marks().isEmpty());
}

TEST_F(RowMarks, ClearRemovesTheUsersMarksOnly)
{
    // Member 0 marks product 1, which the user marks as well, so a delete by product alone would
    // show up here.
    SqlExec(db.path(), "insert into tbookmarkproducts (fidproducts, fchecked, fidmember) values (1, 1, 0)");
    RowList grid({{1, C}, {2, O}, {3, U}, {4, C}});
    kv::SaveProductBookmarks(connection.get(), grid, true, true, true);
    kv::ClearProductBookmarks(connection.get(), &grid);
    EXPECT_EQ(grid.States(), std::vector<State>({U, U, U, U}));
    EXPECT_EQ(Marks(), QStringList({"1:0:1"}));
    // The mark of member 0 is still stored, so the answer counts the current user's marks only.
    EXPECT_FALSE(kv::HasProductBookmarks(connection.get()));
    // The grid is optional: without one there are no boxes to reset, and clearing an already empty
    // set of marks must not fail.
    kv::ClearProductBookmarks(connection.get(), nullptr);
}

TEST_F(RowMarks, GridWithoutCheckBoxesRefusesUnlessForced)
{
    RowList grid({{1, U}}, false);
    try {
        kv::SaveProductBookmarks(connection.get(), grid, true, true, false);
        // FAIL returns from the test instead of throwing, so the catch below does not swallow it.
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), "Таблица не поддерживает пометку позиций!");
    }
    // The refusal has to come before the first write.
    EXPECT_TRUE(Marks().isEmpty());
    kv::SaveProductBookmarks(connection.get(), grid, true, true, true);
    EXPECT_EQ(Marks(), QStringList({"1:1:1"}));
}

TEST_F(RowMarks, SingleRowMarksOfClientsAndDocuments)
{
    const std::pair<const char*, const char*> tables[] = {{"tbookmarkclients", "fidclients"},
                                                          {"tbookmarkorders", "fidorders"}};
    for (const auto& [table, key] : tables) {
        SCOPED_TRACE(table);
        RowList grid({{1, C}});
        kv::SaveRowMarkForMember(connection.get(), grid, 0, table, key);
        kv::SaveRowMarkForMember(connection.get(), grid, 0, table, key); // a second window
        EXPECT_EQ(Marks(table, key), QStringList({"1:1:1"}));
        // Any state but checked counts as unmarked here: msOther removes the stored mark.
        grid.rows[0].state = O;
        kv::SaveRowMarkForMember(connection.get(), grid, 0, table, key);
        EXPECT_TRUE(Marks(table, key).isEmpty());
        // A negative row must be turned away before the grid is asked for its id, because RowList
        // would throw on it.
        kv::SaveRowMarkForMember(connection.get(), grid, -1, table, key);
    }
    RowList grid({{1, C}});
    // The key column is a valid one, so the table name alone causes the refusal; an exception of
    // another type would fail the test.
    EXPECT_THROW(kv::SaveRowMarkForMember(connection.get(), grid, 0, "tbookmarkorders; drop table x", "fidorders"),
                 std::invalid_argument);
}

} // namespace
