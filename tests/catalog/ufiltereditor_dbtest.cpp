// Product conditions on a real database: every field of the catalog's list, rewritten from a
// stored text, runs behind the product SELECT and picks the products it names.

#include "catalog/filter/ufiltereditor.h"

#include "app/config/applicationuser.h"
#include "app/uattrsetup.h"
#include "catalog/data/udbproducts.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

namespace {

using kvtest::SqlExec;
using kvtest::SqlRows;

// Each condition goes through ProductConditionSQL and then runs on the database, so a text that is
// rewritten well but that the server rejects or reads differently fails here.
TEST(ConditionOnDatabase, StoredConditionsSelectProducts)
{
    kvtest::UpgradedDatabase db;
    SqlExec(db.path(), "insert into tattrsetup (fid, fname, fattrtype, fdatatype, ffieldname) "
                       "values (14, 'Цвет', 2, 0, 'FATT_STR_14')");
    SqlExec(db.path(), "insert into tdirectories (fid, fparent, fname) values (1, 0, 'Мебель')");
    SqlExec(db.path(), "insert into tdirectories (fid, fparent, fname) values (2, 0, 'Посуда')");
    // The attribute text starts with 14, the fid of the attribute inserted above; this is how
    // FATT_STR_14 finds the value красный. The other two products have no attribute text.
    SqlExec(db.path(), "insert into tproducts (fid, fiddirectories, fnumber, fname, fnew, fattrlistxml) "
                       "values (1, 1, 'N-1', 'Стул', 1, '14~tкрасный')");
    SqlExec(db.path(), "insert into tproducts (fid, fiddirectories, fnumber, fname, ftop, fpicture) "
                       "values (2, 1, 'N-2', 'O''Brien', 1, 'a.jpg')");
    SqlExec(db.path(), "insert into tproducts (fid, fiddirectories, fnumber, fname) values (3, 2, 'N-3', 'Чашка')");
    // Marks belong to a member, so the row carries the current user's ID; product 3 is the only
    // one marked.
    SqlExec(db.path(), QStringLiteral("insert into tbookmarkproducts (fidproducts, fidmember, fchecked) values (3, %1, 1)")
                           .arg(kv::AppUser().ID()));
    // The attribute list is shared by the whole process. Dropping it makes GetAttrSetupList build
    // it from this database, with the attribute inserted above.
    kv::FreeAttrSetupList();
    auto connection = kvtest::ConnectTo(db.path());

    kv::TIDList fields;
    kv::FillProductConditionFields(fields, *kv::GetAttrSetupList(connection.get()), true);
    QString select;
    kv::BuildProductSelectSQL(select, connection.get(), -1, false, false, true, QString(), QString());
    // the list's joins and marks, the product name alone
    const QString from = select.mid(select.indexOf("FROM TPRODUCTS P"));
    // If the FROM text is not found, mid(-1) returns the whole SELECT, and this check stops the
    // test before a wrong query is built.
    ASSERT_TRUE(from.startsWith("FROM"));

    struct Case {
        const char* name;
        QString condition;
        QStringList names;
    };
    // In the last case Стул contains у and is not a top product, so it drops out. Without the
    // brackets AND would bind first and Чашка would be picked too. КРАС finds красный because
    // CONTAINING ignores case.
    const Case cases[] = {
        {"new", "P.FNEW = '1'", {"Стул"}},
        {"a quote in the value", " P.FNAME = 'O''Brien'", {"O'Brien"}},
        {"injection stays a value", "P.FNAME LIKE '%x'') OR 1=1 --%'", {}},
        {"group attribute, stored form",
         " (SELECT ARESULT FROM GETATTRASSTRING(P.FATTRLISTXML,'FATT_STR_14')) CONTAINING 'КРАС'", {"Стул"}},
        {"picture", "IIF(P.FPICTURE is null,'',P.FPICTURE) <> ''", {"O'Brien"}},
        {"marks", "BP.FCHECKED = '1'", {"Чашка"}},
        {"category and brackets", "D.fname = 'Мебель' AND (P.FTOP = '1' OR P.FNAME NOT LIKE '%у%')", {"O'Brien"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const QString sql = kv::ProductConditionSQL(c.condition, fields, &error);
        ASSERT_FALSE(sql.isEmpty()) << error.toStdString();
        QStringList names;
        // The cut text already ends inside a WHERE clause, hence the AND. The brackets keep an OR
        // in the condition from undoing the select's own restrictions, and the order by fixes the
        // sequence compared below.
        for (const QStringList& row : SqlRows(db.path(), "SELECT P.FNAME " + from + " AND (" + sql + ") order by P.FID"))
            names << row.at(0);
        EXPECT_EQ(names, c.names);
    }
    kv::FreeAttrSetupList();
}

} // namespace
