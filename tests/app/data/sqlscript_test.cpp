/*
 * Runs scripts through SplitSqlScript and expects cuts at semicolons only outside literals, quoted
 * names and comments; pieces come back trimmed, without the semicolon, and blank ones are dropped.
 */
#include "app/data/sqlscript.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* script;
    std::vector<std::string> statements;
};

TEST(SplitSqlScript, CutsOnlyOutsideLiteralsAndComments)
{
    // A block comment becomes one space between the two already around it, so three stand before
    // the 1.
    const Case cases[] = {
        {"create table a (x integer);\ninsert into a values (1);",
         {"create table a (x integer)", "insert into a values (1)"}},
        {"insert into t values ('a;b', 'it''s; fine');",
         {"insert into t values ('a;b', 'it''s; fine')"}},
        {"-- note; not a statement\nselect 1 from rdb$database;",
         {"select 1 from rdb$database"}},
        {"select /* a; b */ 1 from \"T;X\";  ;\n", {"select   1 from \"T;X\""}},
        {"insert into t values ('Ёлка -- не комментарий')", {"insert into t values ('Ёлка -- не комментарий')"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kv::SplitSqlScript(c.script), c.statements) << c.script;
}

} // namespace
