// Rights checks against the rights tables the upgrade makes: type x mode x grant row.

#include "app/config/applicationuser.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

namespace {

using kvtest::SqlExec;

// Checks HasRight against grant rows in a freshly upgraded database. Tests register rights through
// the user object, write grants straight into the tables by the database's path, and then ask for
// each mode. Refusals that are to be reported arrive in messages through a global handler, which
// lets a test tell a silent refusal from a spoken one.
class Rights : public ::testing::Test {
protected:
    void SetUp() override
    {
        kv::SetRightDeniedHandler([this](const QString& message) { messages << message; });
        // A role of our own, so that only the grant rows written here apply.
        SqlExec(db.path(), "insert into tmembers_roles (fid, ftitle) values (7, 'Проверка')");
        user.SetUserType(7);
    }
    // The handler captures this fixture, so it has to go before the fixture does.
    void TearDown() override { kv::SetRightDeniedHandler(nullptr); }

    // Declaration order matters: the connection needs the path and the user needs the connection,
    // and destruction runs the other way round.
    kvtest::UpgradedDatabase db;
    std::unique_ptr<kv::TNativeConnectionFirebird> connection = kvtest::ConnectTo(db.path());
    kv::TApplicationUser user{connection.get()};
    QStringList messages;
};

struct RightCase {
    int type;
    // The switches put insert before modify, while the modes below put modify (3) before insert
    // (4). So 0100 grants insert and makes expected[3] true.
    const char* grant; // "view insert modify delete" switches, or nullptr for no grant row
    bool expected[5];  // modes 1 full, 2 view, 3 modify, 4 insert, 5 delete
};

// For type 1 each single mode follows its own switch and full needs all four, so 1110 still
// refuses full. For type 0 full follows the view switch alone: 1000 allows full and view but not
// modify. Without a grant row both types refuse every mode.
const RightCase kCases[] = {
    {1, "1111", {true, true, true, true, true}},
    {1, "1000", {false, true, false, false, false}},
    {1, "0100", {false, false, false, true, false}},
    {1, "0010", {false, false, true, false, false}},
    {1, "0001", {false, false, false, false, true}},
    {1, "1110", {false, true, true, true, false}},
    {1, "0000", {false, false, false, false, false}},
    {1, nullptr, {false, false, false, false, false}},
    {0, "1000", {true, true, false, false, false}},
    {0, "0111", {false, false, true, true, true}},
    {0, nullptr, {false, false, false, false, false}},
};

TEST_F(Rights, TypeModeAndGrantRowGiveTheAnswer)
{
    int n = 0;
    for (const RightCase& c : kCases) {
        // A new name per case gives each right its own id, so the grant row of one case cannot
        // affect another.
        const QString name = QStringLiteral("test_right_%1").arg(n++);
        SCOPED_TRACE(QStringLiteral("type %1 grant %2").arg(c.type).arg(c.grant ? c.grant : "none").toStdString());
        const int id = user.RegisterRight(name, QStringLiteral("Проверочное право"), c.type);
        if (c.grant) {
            const QString g = QString::fromLatin1(c.grant);
            SqlExec(db.path(), QStringLiteral("insert into tpermissions_to_roles (fidpermissions, fidrole, fview, "
                                              "finsert, fmodify, fdelete) values (%1, 7, %2, %3, %4, %5)")
                                   .arg(id)
                                   .arg(g[0])
                                   .arg(g[1])
                                   .arg(g[2])
                                   .arg(g[3]));
        }
        for (int mode = 1; mode <= 5; ++mode)
            EXPECT_EQ(user.HasRight(name, mode, false), c.expected[mode - 1]) << "mode " << mode;
    }
    // With false as the last argument, none of the refusals above is reported.
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(Rights, DenialNamesTheRight)
{
    const int id = user.RegisterRight(QStringLiteral("reports_<edit>"), QStringLiteral("Отчёты & бланки"), 1);
    EXPECT_GT(id, 20);
    // Role 7 has no grant row for this right, so it is refused, and true as the last argument
    // sends the message.
    EXPECT_FALSE(user.HasRight(QStringLiteral("reports_<edit>"), kv::rmModify, true));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("Ошибка доступа"));
    EXPECT_TRUE(messages[0].contains("Отчёты &amp; бланки"));
    // Title and name are both escaped, so a message shown as rich text cannot take them for
    // markup.
    EXPECT_TRUE(messages[0].contains("reports_&lt;edit&gt;"));

    // An unknown name is refused and reported like a missing grant; it does not throw.
    EXPECT_FALSE(user.HasRight(QStringLiteral("not_registered"), kv::rmView, true));
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[1].contains("not_registered"));
}

// The built-in user (role 0) and the administrator role may do everything the upgrade registered.
TEST_F(Rights, BuiltInRolesHoldEveryRegisteredRight)
{
    for (const int role : {0, 1}) {
        user.SetUserType(role);
        for (const char* name : {"catalog", "catalog_products", "app_settings", "register_clients",
                                 "register_doctype_0", "register_doctype_5", "export_price", "sql_query"})
            for (int mode = 1; mode <= 5; ++mode)
                EXPECT_TRUE(user.HasRight(QString::fromLatin1(name), mode, true)) << name << " role " << role;
    }
    user.SetUserType(2);
    EXPECT_FALSE(user.HasRight(QStringLiteral("catalog"), kv::rmView, true));
    // One message in total also proves that the 80 checks of roles 0 and 1 (2 roles, 8 names, 5
    // modes) reported nothing.
    EXPECT_EQ(messages.size(), 1);
}

} // namespace
