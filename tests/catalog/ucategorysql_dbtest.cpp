// The category tree source: tree order, levels, paths, filters, variant marks and finding or
// creating paths, checked against a plain transcription of the ordering rules.

#include "catalog/data/ucategorysql.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QRegularExpression>

#include <map>

namespace {

using kvtest::SqlExec;
using kvtest::SqlRows;

// SetUp clears the category tables, so the ids, orders and counts in a test depend on what that
// test adds. Rows go in by direct SQL and are read back through the tree class.
class CategoryTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        connection = kvtest::ConnectTo(db.path());
        // Category 0 is kept, which is why the counts below leave it out with fid <> 0.
        SqlExec(db.path(), "delete from tcv_directories");
        SqlExec(db.path(), "delete from tdirectories where fid <> 0");
    }
    // The name is pasted between quotes as it stands, so it must hold no apostrophe. It is filled
    // in last, so a percent sign and digit inside it are not taken for a marker.
    void Add(int id, int parent, int order, const QString& name)
    {
        SqlExec(db.path(), QStringLiteral("insert into tdirectories (fid, fparent, forder, fname) values (%1, %2, %3, '%4')")
                               .arg(id)
                               .arg(parent)
                               .arg(order)
                               .arg(name));
    }
    // "name:level:path" of every row in order.
    QStringList Rows(kv::TNativeQueryCategoryTree& tree)
    {
        QStringList rows;
        // Options such as the filter and the separator have to be set before the tree is passed
        // in, since it is opened here.
        tree.Open();
        while (!tree.Eof()) {
            rows << QStringLiteral("%1:%2:%3")
                        .arg(tree.GetFieldString(tree.IndexName))
                        .arg(tree.GetFieldInteger(tree.IndexLevel))
                        .arg(tree.GetFieldString(tree.IndexPathName));
            tree.Next();
        }
        tree.Close();
        return rows;
    }

    // Declared before the connection and so destroyed after it, as members go in reverse order.
    kvtest::UpgradedDatabase db;
    std::unique_ptr<kv::TNativeConnectionFirebird> connection;
};

TEST_F(CategoryTree, OrderLevelsPathsAndFilters)
{
    // B has the lower order and comes before A despite its higher id. Category 4 hangs on parent
    // 99, which does not exist, so neither it nor its child 5 can be reached from the root.
    Add(1, 0, 2, "A");
    Add(2, 0, 1, "B");
    Add(3, 1, 1, "C");
    Add(4, 99, 1, "orphan");
    Add(5, 4, 1, "orphan child");
    // With paths off the last part of a row stays empty, as in "B:1:". A filter of 3 alone gives
    // nothing, because C is reached through A and A is filtered out; with 1 and 3 both appear and
    // B drops out.
    struct {
        const char* name;
        bool paths;
        QString separator;
        QSet<QString> filter;
        QStringList rows;
    } cases[] = {
        {"plain", false, "\\", {}, {"B:1:", "A:1:", "C:2:"}},
        {"paths", true, "\\", {}, {"B:1:B", "A:1:A", "C:2:A\\C"}},
        {"report separator", true, " / ", {}, {"B:1:B", "A:1:A", "C:2:A / C"}},
        {"filter without the parent", false, "\\", {"3"}, {}},
        {"filter with the parent", true, "\\", {"1", "3"}, {"A:1:A", "C:2:A\\C"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kv::TNativeQueryCategoryTree tree(connection.get());
        tree.WithPathNames = c.paths;
        tree.SetPathSeparator(c.separator);
        tree.IDFilter = c.filter;
        EXPECT_EQ(Rows(tree), c.rows);
    }
    kv::TNativeQueryCategoryTree tree(connection.get());
    tree.Open();
    // The two categories that cannot be reached from the root are not counted as records.
    EXPECT_EQ(tree.GetRecordCount(), 3);
    EXPECT_EQ(tree.GetFieldCount(), 28);
    // Field numbers start at 0, so 27 is the last of the 28.
    EXPECT_EQ(tree.GetFieldName(27), "CHECK_STATE");
    EXPECT_EQ(tree.GetFieldInteger(tree.IndexTag), 1);
    EXPECT_EQ(tree.GetFieldString(tree.IndexSubIdList), "");
    EXPECT_EQ(tree.Rows[0]->ID, 2);
    EXPECT_FALSE(tree.Rows[0]->Modified);
    // Moving off the first row and back must land on category 2 again without another Open.
    tree.Next();
    tree.First();
    EXPECT_EQ(tree.GetFieldInteger(tree.IndexID), 2);
}

TEST_F(CategoryTree, CheckStateFollowsTheVariantLinks)
{
    Add(1, 0, 1, "A");
    Add(2, 0, 2, "B");
    Add(3, 0, 3, "C");
    SqlExec(db.path(), "insert into tcatalogvariant (fid, fname) values (7, 'v')");
    // Category 1 is linked and checked, 2 is linked but unchecked and 3 has no link, so both ways
    // of being unmarked are covered.
    SqlExec(db.path(), "insert into tcv_directories (fidcatalogvariant, fiddirectories, fcv_checked) values (7, 1, 1)");
    SqlExec(db.path(), "insert into tcv_directories (fidcatalogvariant, fiddirectories, fcv_checked) values (7, 2, 0)");
    // With -1 the links of variant 7 are still in the table, but no category may show a mark.
    for (int variant : {7, -1}) {
        SCOPED_TRACE(variant);
        kv::TNativeQueryCategoryTree tree(connection.get());
        tree.CheckVariantID = variant;
        tree.Open();
        QList<int> states;
        while (!tree.Eof()) {
            states << tree.GetFieldInteger(tree.IndexCheckState);
            tree.Next();
        }
        EXPECT_EQ(states, variant == 7 ? QList<int>({1, 0, 0}) : QList<int>({0, 0, 0}));
    }
}

TEST_F(CategoryTree, FindOrCreatePathFindsIgnoringCaseAndCreatesMissingLevels)
{
    Add(1, 0, 1, "A");
    Add(2, 1, 1, "Straße");
    // Moves the generator past the ids inserted by hand, so a value drawn from it cannot repeat 1
    // or 2.
    SqlExec(db.path(), "set generator tdirectories to 100");
    SqlExec(db.path(), "insert into tcatalogvariant (fid, fname) values (7, 'v')");
    kv::TNativeQueryCategoryTree tree(connection.get());
    tree.Open();
    EXPECT_EQ(tree.FindOrCreateCategoryPath("", 0, u'\\'), 0);
    const int created = tree.FindOrCreateCategoryPath("A\\New", 0, u'\\');
    EXPECT_GT(created, 2);
    EXPECT_EQ(tree.FindOrCreateCategoryPath("a\\new", 0, u'\\'), created);
    // Folding turns ß into ss, so the two spellings match; plain lower-casing would leave them
    // different.
    EXPECT_EQ(tree.FindOrCreateCategoryPath("a\\STRASSE", 0, u'\\'), 2); // full case folding
    EXPECT_EQ(tree.FindOrCreateCategoryPath("new", 1, u'\\'), created);   // one level below a loaded parent
    // A trailing separator leaves an empty last part, which counts as a level with a blank name.
    // The next call splits on another character and must find that same category.
    const int blank = tree.FindOrCreateCategoryPath("A\\", 0, u'\\');
    EXPECT_EQ(tree.FindOrCreateCategoryPath("A|", 0, u'|'), blank);
    EXPECT_EQ(SqlRows(db.path(), QStringLiteral("select fparent, fname from tdirectories where fid = %1").arg(created))[0],
              QStringList({"1", "New"}));
    // Variant 7 was there before the category, and creating the category must also link it to the
    // variant.
    EXPECT_EQ(SqlRows(db.path(), QStringLiteral("select count(*) from tcv_directories where fiddirectories = %1")
                                     .arg(created))[0][0],
              "1");
    // The four are A, Straße, New and the blank one, so the lookups in other letter case added
    // nothing.
    EXPECT_EQ(SqlRows(db.path(), "select count(*) from tdirectories where fid <> 0")[0][0], "4");
    // Three backslashes give four parts: empty parts stay and the leading space is not trimmed.
    EXPECT_EQ(kv::SplitCategoryPathText(u'\\', " a\\\\b\\"), QStringList({" a", "", "b", ""}));
}

// The ordering rules as written: rescan the remaining rows for the first child of the current
// parent; pop when there is none. Paths by walking back over the rows before.
struct PlainRow {
    int id, parent;
    QString name;
};

QStringList Transcribed(const std::vector<PlainRow>& queryOrder, const QSet<int>& filter)
{
    std::vector<PlainRow> remaining = queryOrder;
    std::vector<std::pair<PlainRow, int>> result; // row, level
    std::vector<PlainRow> stack;
    int current = 0;
    // A turn either takes a row out of the remaining ones or pops the stack, so the loop ends even
    // when the data holds loops.
    for (;;) {
        auto it = std::find_if(remaining.begin(), remaining.end(), [&](const PlainRow& r) { return r.parent == current; });
        if (it != remaining.end()) {
            // Copied first, because erase invalidates the iterator.
            const PlainRow row = *it;
            remaining.erase(it);
            // A filtered-out row is used up without becoming the current parent, so its children
            // are not visited.
            if (filter.isEmpty() || filter.contains(row.id)) {
                stack.push_back(row);
                result.push_back({row, int(stack.size())});
                current = row.id;
            }
            continue;
        }
        if (stack.empty())
            break;
        // Going back to the parent of the popped row resumes its siblings. After A with child C,
        // the pops set current to 1 and then to 0, where the next top-level row is looked for.
        current = stack.back().parent;
        stack.pop_back();
    }
    QStringList rows;
    for (size_t i = 0; i < result.size(); ++i) {
        QString path = result[i].first.name;
        int parent = result[i].first.parent;
        // A parent is listed before its children, so one pass backwards meets the ancestors from
        // nearest to farthest. The test comes before the decrement, so the unsigned index starts
        // at i - 1 and still reaches 0.
        for (size_t j = i; j-- > 0 && parent != 0;) {
            if (result[j].first.id == parent) {
                path = result[j].first.name + u'\\' + path;
                parent = result[j].first.parent;
            }
        }
        rows << QStringLiteral("%1:%2:%3").arg(result[i].first.id).arg(result[i].second).arg(path);
    }
    return rows;
}

TEST_F(CategoryTree, RandomTreesWithLoopsAndMissingParentsMatchTheRules)
{
    // The fixed seed gives the same tree on each run, so a failing row can be reproduced.
    QRandomGenerator random(2207);
    constexpr int kCount = 2000;
    QStringList values;
    for (int id = 1; id <= kCount; ++id) {
        int parent = 0;
        const int kind = int(random.bounded(100));
        if (kind < 5)
            parent = 0;
        else if (kind < 60)
            parent = int(random.bounded(id)); // an earlier category or the root
        else if (kind < 90)
            parent = 1 + int(random.bounded(kCount)); // any, later ones too: loops happen
        else if (kind < 95)
            parent = kCount + 1 + int(random.bounded(50)); // missing
        else
            parent = id; // its own parent
        values << QStringLiteral("(%1, %2, %3, 'c%1')").arg(id).arg(parent).arg(random.bounded(kCount * 10));
    }
    for (qsizetype i = 0; i < values.size(); i += 200) {
        QStringList block = values.mid(i, 200);
        // The pattern matches the empty spot at the start of a string, which puts the insert text
        // before each group of values. The 200 inserts then run as one block.
        block.replaceInStrings(QRegularExpression("^"), "insert into tdirectories (fid, fparent, forder, fname) values ");
        auto q = kv::CreateNativeQuery(connection.get());
        q->SetSQL(QStringLiteral("execute block as begin ") + block.join(QStringLiteral("; ")) + QStringLiteral("; end"));
        q->ExecSQL();
    }
    ASSERT_EQ(SqlRows(db.path(), "select count(*) from tdirectories where fid <> 0")[0][0], QString::number(kCount));
    std::vector<PlainRow> queryOrder;
    for (const QStringList& r :
         SqlRows(db.path(), "select fid, fparent, fname from tdirectories where fid <> 0 order by fparent, forder"))
        queryOrder.push_back({r[0].toInt(), r[1].toInt(), r[2]});
    QSet<int> filter;
    for (int id = 1; id <= kCount; ++id)
        if (random.bounded(10) < 8)
            filter.insert(id);
    for (bool filtered : {false, true}) {
        SCOPED_TRACE(filtered);
        kv::TNativeQueryCategoryTree tree(connection.get());
        tree.WithPathNames = true;
        if (filtered)
            for (int id : filter)
                tree.IDFilter.insert(QString::number(id));
        tree.Open();
        QStringList rows;
        while (!tree.Eof()) {
            rows << QStringLiteral("%1:%2:%3")
                        .arg(tree.GetFieldInteger(tree.IndexID))
                        .arg(tree.GetFieldInteger(tree.IndexLevel))
                        .arg(tree.GetFieldString(tree.IndexPathName));
            tree.Next();
        }
        // The tree's separator is left at its default here, which has to be the backslash used by
        // the transcription.
        const QStringList expected = Transcribed(queryOrder, filtered ? filter : QSet<int>());
        // Guards against a tree so small that two nearly empty lists would agree.
        EXPECT_GT(expected.size(), 100);
        // Stops on different lengths, as the loop below indexes both lists by the length of the
        // first.
        ASSERT_EQ(rows.size(), expected.size());
        for (qsizetype i = 0; i < rows.size(); ++i)
            ASSERT_EQ(rows[i], expected[i]) << "row " << i;
    }
}

} // namespace
