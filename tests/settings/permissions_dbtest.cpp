// Users, roles and rights as the administration frame writes them, and the console's
// statements, on an upgraded database.

#include "app/config/applicationuser.h"
#include "app/data/guardedupdate.h"
#include "settings/data/permissionsdata.h"
#include "settings/ui/uqueryform.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

namespace {

using kvtest::SqlExec;
using kvtest::SqlRows;

// Every test gets a fixture object of its own, and with it its own database. The checks read
// through SqlRows with the database path instead of the connection under test, so they compare
// what is stored and not what the calls report.
class AdminData : public ::testing::Test {
protected:
    void SetUp() override { connection = kvtest::ConnectTo(db.path()); }
    QString One(const QString& sql)
    {
        const auto rows = SqlRows(db.path(), sql);
        return rows.empty() ? QStringLiteral("<none>") : rows.at(0).at(0);
    }
    int RightID(const char* name) { return One(QString("select fid from tmembers_permissions where fname = '%1'").arg(name)).toInt(); }

    // Members are destroyed in reverse order, so the connection goes before the database it is
    // attached to. Keep db declared first.
    kvtest::UpgradedDatabase db;
    std::unique_ptr<kv::TNativeConnectionFirebird> connection;
};

// The test follows one user through its life: made, given a password, edited, then tied to a
// document. Each step builds on the row the step before left.
TEST_F(AdminData, ANewUserHasThePlainRoleAndNoUsablePassword)
{
    // Setting the sequence fixes the next key at 7, so the login, the title and the later queries
    // can be written as literals.
    SqlExec(db.path(), "alter sequence tmembers restart with 6");
    const int id = kv::AddUser(connection.get());
    EXPECT_EQ(id, 7);
    // The login and the shown name both carry the new key: 7 gives USER7. Role 2 is the one the
    // test name calls plain.
    EXPECT_EQ(SqlRows(db.path(), "select flogin, fshname, ftype, fpassword from tmembers where fid = 7").at(0),
              (QStringList{"USER7", QString::fromUtf8("Новый пользователь 7"), "2", ""}));
    // An empty stored password matches no digest, not even that of the empty text.
    EXPECT_NE(One("select fpassword from tmembers where fid = 7"), kv::PasswordDigest(""));

    kv::SetUserPassword(connection.get(), id, QString::fromUtf8("пароль"));
    // The digest is the one permissionsdata_test.cpp expects for the same text, so the password is
    // stored as the MD5 of its UTF-8 bytes.
    EXPECT_EQ(One("select fpassword from tmembers where fid = 7"), "e2786bec8b3d2388727df8c9bf5be62e");
    EXPECT_THROW(kv::SetUserPassword(connection.get(), id, ""), kv::EDatabaseError);
    // The refused call must leave the digest of the earlier password in place.
    EXPECT_EQ(One("select fpassword from tmembers where fid = 7"), "e2786bec8b3d2388727df8c9bf5be62e");

    // SaveUser takes the values as read and the values as typed. Here the read ones equal the
    // stored row, so all three changed fields go through.
    const kv::TUserFields added{"USER7", QString::fromUtf8("Новый пользователь 7"), 2};
    kv::SaveUser(connection.get(), id, added, {"IVANOV", QString::fromUtf8("Иванов И."), 1});
    EXPECT_EQ(SqlRows(db.path(), "select flogin, fshname, ftype from tmembers where fid = 7").at(0),
              (QStringList{"IVANOV", QString::fromUtf8("Иванов И."), "1"}));

    EXPECT_FALSE(kv::UserHasDocuments(connection.get(), id));
    // A single tadm_order row that names the member in fidmembers is enough to turn the answer to
    // true.
    SqlExec(db.path(), "insert into tadm_order (fid, fidmembers) values (900, 7)");
    EXPECT_TRUE(kv::UserHasDocuments(connection.get(), id));
}

// The first half toggles parts in memory only. The second half stores them for a new role and asks
// the application's rights check about the result.
TEST_F(AdminData, ARightTogglesPartByPartInOneRow)
{
    struct Case {
        const char* name;
        int type;
        const char* field;
        bool changes;
    };
    // Type 0 has only the view part to switch, type 1 also takes insert, modify and delete. A
    // column that is no part, such as FTITLE, is refused. Field names match in either case:
    // "fview" works here and "FVIEW" further down.
    for (const Case c : {Case{"view of a view-only right", 0, "fview", true},
                         Case{"insert of a view-only right", 0, "FINSERT", false},
                         Case{"delete of a full right", 1, "FDELETE", true}, Case{"title column", 1, "FTITLE", false}}) {
        SCOPED_TRACE(c.name);
        kv::TRightParts parts;
        parts.type = c.type;
        EXPECT_EQ(kv::ToggleRightPart(parts, c.field), c.changes);
        // Part may give null for a field that is no part, hence the check before the value is
        // read. A refused part that does exist must still be 0.
        const int* part = parts.Part(c.field);
        EXPECT_EQ(part && *part == 1, c.changes);
        if (c.changes) {
            // part points into parts, so after the second toggle it shows the new value without
            // being fetched again: 0, then 1, then 0.
            EXPECT_TRUE(kv::ToggleRightPart(parts, c.field));
            EXPECT_EQ(*part, 0) << "a second toggle restores";
        }
    }

    const int role = kv::AddRole(connection.get());
    EXPECT_EQ(One(QString("select ftitle from tmembers_roles where fid = %1").arg(role)),
              QString::fromUtf8("Новая роль %1").arg(role));
    const int right = RightID("app_settings");
    kv::TRightParts parts;
    parts.type = 1;
    // The first pass switches modify from 0 to 1 and the second back to 0. Both saves must end in
    // a single row, and a part switched off is stored as 0 while the row stays.
    for (int i = 0; i < 2; ++i) {
        // The copy has to be taken before the toggle, because SaveRoleRight needs the state as
        // read beside the new one.
        const kv::TRightParts read = parts;
        ASSERT_TRUE(kv::ToggleRightPart(parts, "FMODIFY"));
        kv::SaveRoleRight(connection.get(), right, role, read, parts);
    }
    const QString where = QString(" from tpermissions_to_roles where fidpermissions = %1 and fidrole = %2").arg(right).arg(role);
    EXPECT_EQ(One("select count(*)" + where), "1");
    EXPECT_EQ(SqlRows(db.path(), "select fview, finsert, fmodify, fdelete" + where).at(0),
              (QStringList{"0", "0", "0", "0"}));

    // What the frame writes is what the rights check reads.
    kv::AppUser().SetConnection(connection.get());
    // The user type is the key of a role, so the application user now has exactly the rights
    // stored for the new role.
    kv::AppUser().SetUserType(role);
    EXPECT_FALSE(kv::AppUser().HasRight("app_settings", kv::rmModify, false));
    const kv::TRightParts read = parts;
    // Modify goes from 0 to 1 again. HasRight must see this without another SetUserType call,
    // while delete stays refused.
    ASSERT_TRUE(kv::ToggleRightPart(parts, "FMODIFY"));
    kv::SaveRoleRight(connection.get(), right, role, read, parts);
    EXPECT_TRUE(kv::AppUser().HasRight("app_settings", kv::rmModify, false));
    EXPECT_FALSE(kv::AppUser().HasRight("app_settings", kv::rmDelete, false));
    // AppUser is shared by the whole process and the connection dies with the fixture, so the
    // pointer is taken out before the test ends.
    kv::AppUser().SetUserType(0);
    kv::AppUser().SetConnection(nullptr);
}

// Another program changes the stored user or right between the frame's read and its write.
TEST_F(AdminData, AUserOrRightIsWrittenOnlyWhereAnotherProgramDidNotChangeIt)
{
    SqlExec(db.path(), "insert into tmembers (fid, flogin, fshname, ftype, fpassword) values (7, 'USER7', 'Петров', 2, '')");
    // These are the values the frame read. They stay the same for all cases, and each case first
    // puts the stored row back to them.
    const kv::TUserFields read{"USER7", QString::fromUtf8("Петров"), 2};
    struct Case {
        const char* name;
        const char* meanwhile;
        kv::TUserFields typed;
        const char* refusal; // empty: written
        QStringList stored;
    };
    // In the first case the typed type 2 equals the read 2, so it counts as untouched and the
    // other program's 1 survives beside the new name. In the second the name differs from both the
    // read and the stored one, which is a conflict.
    const Case cases[] = {
        {"another field changed: kept beside the typed one", "update tmembers set ftype = 1 where fid = 7",
         {"USER7", QString::fromUtf8("Петров П."), 2}, "", {"USER7", QString::fromUtf8("Петров П."), "1"}},
        {"the same field changed: refused", "update tmembers set fshname = 'Сидоров' where fid = 7",
         {"USER7", QString::fromUtf8("Петров П."), 2}, "ФИО", {"USER7", QString::fromUtf8("Сидоров"), "2"}},
        {"the user deleted: nothing made again", "delete from tmembers where fid = 7",
         {"USER7", QString::fromUtf8("Петров П."), 2}, "удалена", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Matching on fid resets row 7 whether or not it still exists. The other program's
        // statement must come after this, between the read values and the save.
        SqlExec(db.path(), "update or insert into tmembers (fid, flogin, fshname, ftype, fpassword) "
                           "values (7, 'USER7', 'Петров', 2, '') matching (fid)");
        SqlExec(db.path(), c.meanwhile);
        QString said;
        try {
            kv::SaveUser(connection.get(), 7, read, c.typed);
        } catch (const std::exception& e) {
            said = QString::fromUtf8(e.what());
        }
        // Refusal and expected refusal must agree first; the next check then looks for the word
        // that names the field or the reason.
        EXPECT_EQ(said.isEmpty(), QString(c.refusal).isEmpty()) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.refusal))) << said.toStdString();
        const auto rows = SqlRows(db.path(), "select flogin, fshname, ftype from tmembers where fid = 7");
        EXPECT_EQ(rows.empty() ? QStringList() : rows.at(0), c.stored);
    }
    // This relies on the deleting case being last: row 7 is gone, and setting a password must not
    // bring it back.
    EXPECT_THROW(kv::SetUserPassword(connection.get(), 7, "x"), kv::EEditedRecordDeleted);
    EXPECT_EQ(One("select count(*) from tmembers where fid = 7"), "0");

    // A right: only the part switched is written; the parts another program switched meanwhile keep
    // what it stored (a missing row grants nothing).
    const int right = RightID("app_settings");
    const QString key = QString(" where fidpermissions = %1 and fidrole = 2").arg(right);
    SqlExec(db.path(), "delete from tpermissions_to_roles" + key);
    // The default parts are all 0, which is also what the frame reads when the row is missing.
    kv::TRightParts read2;
    read2.type = 1;
    kv::TRightParts parts = read2;
    ASSERT_TRUE(kv::ToggleRightPart(parts, "FVIEW"));
    SqlExec(db.path(), QString("insert into tpermissions_to_roles (fidpermissions, fidrole, fview, finsert, fmodify, "
                               "fdelete) values (%1, 2, 0, 1, 0, 0)").arg(right));
    // The frame switched view from 0 to 1, the other program stored insert 1 in a new row. Only
    // view differs between read2 and parts, so the row ends as 1, 1, 0, 0.
    const kv::TRightParts now = kv::SaveRoleRight(connection.get(), right, 2, read2, parts);
    EXPECT_EQ(SqlRows(db.path(), "select fview, finsert, fmodify, fdelete from tpermissions_to_roles" + key).at(0),
              (QStringList{"1", "1", "0", "0"}));
    EXPECT_EQ(now.insert, 1) << "the frame is told what is stored";
    // The role deleted meanwhile: refused in words, no row made for it.
    SqlExec(db.path(), "insert into tmembers_roles (fid, ftitle) values (9, 'Склад')");
    SqlExec(db.path(), "delete from tmembers_roles where fid = 9");
    try {
        kv::SaveRoleRight(connection.get(), right, 9, read2, parts);
        // ADD_FAILURE only records and does not throw, so a save that is not refused is reported
        // here and the count below still runs.
        ADD_FAILURE() << "written for a deleted role";
    } catch (const std::exception& e) {
        EXPECT_TRUE(kv::SaveRefusalReason(e).contains(QString::fromUtf8("удалена"))) << e.what();
    }
    EXPECT_EQ(One(QString("select count(*) from tpermissions_to_roles where fidrole = 9")), "0");
}

// Colons are the point here. The block uses :n as its own variable and ':n' as text, and a layer
// that took :name for a parameter would spoil both.
TEST_F(AdminData, TheConsoleSendsItsTextUntouched)
{
    SqlExec(db.path(), "create table TCONSOLE (FID integer, FTEXT varchar(20))");
    struct Case {
        const char* name;
        const char* sql;
        const char* result; // empty: the database's own message
    };
    // The cases run in order on one table. The block stores rows 3, 2 and 1 with the text ':n',
    // then the update changes row 1 to 'a:b', and the broken statement changes nothing.
    for (const Case c : {Case{"block with variables",
                              "EXECUTE BLOCK AS DECLARE n INTEGER = 3; BEGIN WHILE (n > 0) DO BEGIN "
                              "INSERT INTO TCONSOLE VALUES (:n, ':n'); n = n - 1; END END",
                              "Выполнено без ошибок"},
                         Case{"literal with a colon", "update TCONSOLE set FTEXT = 'a:b' where FID = 1",
                              "Выполнено без ошибок"},
                         Case{"syntax error", "update TCONSOLE sett FTEXT = 1", ""}}) {
        SCOPED_TRACE(c.name);
        const QString result = kv::RunConsoleStatement(connection.get(), QString::fromUtf8(c.sql));
        // A failing statement comes back as returned text and not as an exception, so the last
        // case looks for Firebird's own wording in the result.
        if (*c.result)
            EXPECT_EQ(result, QString::fromUtf8(c.result));
        else
            EXPECT_TRUE(result.contains("Token unknown", Qt::CaseInsensitive)) << result.toStdString();
    }
    // The rows are sorted in the inner query because LIST joins them in the order it receives
    // them.
    EXPECT_EQ(One("select list(FID || FTEXT, ',') from (select * from TCONSOLE order by FID)"), "1a:b,2:n,3:n");
}

} // namespace
