/*
 * Reduces a database to a map from item name to text, so that two databases can be compared entry
 * by entry and a difference names its item. One helper runs a query and stores its rows; it is
 * applied first to the rows of the filled tables, then to the names in Firebird's system tables.
 * Each query sorts its rows, since equal databases could otherwise give different texts.
 */
#pragma once

// Everything the schema upgrade makes, in one comparable text per item, read from the
// database file at `p`.

#include "tests/support/tempdb.h"

#include <QString>
#include <QStringList>

#include <map>

namespace kvtest {

inline std::map<QString, QString> SchemaFingerprint(const QString& p)
{
    std::map<QString, QString> f;
    auto rows = [&](const QString& name, const QString& sql) {
        QStringList lines;
        for (const QStringList& r : SqlRows(p, sql))
            lines << r.join(QLatin1Char('|'));
        // A query without rows still leaves an entry with an empty text, so a lookup by name finds
        // it.
        f[name] = lines.join(QLatin1Char('\n'));
    };
    rows("permissions", "select fid, fname, ftitle, ftype from tmembers_permissions order by fid");
    rows("grants", "select fidpermissions, fidrole, fview, finsert, fmodify, fdelete "
                   "from tpermissions_to_roles order by 1, 2");
    rows("roles", "select fid, ftitle from tmembers_roles order by fid");
    rows("measures", "select fid, fname, fshname, fshi18n from tmeasure order by fid");
    rows("views", "select fid, ftitle, fdoctype, fdocsubtype, forder from tprodvidlist order by fid");
    // The key only sorts here and is not part of the text, unlike in the queries that select fid,
    // where a gap in the keys counts as a difference.
    rows("columns", "select fidprodvidlist, forder, ftitle, fintfieldname, fwidth, falign, fsortorder, "
                    "ffiltercolumn, fcalctotal, fscript from tprodviddata order by fid");
    rows("doctypes", "select fid, fidviewport, fidviewport_detail, fpartorder from tadm_doctype order by fid");
    rows("attributes", "select fid, fname, fdatatype, fattrtype, ffieldname, fimageindex, fvisible "
                       "from tattrsetup order by fid");
    rows("currencies", "select fid, fname, fshname, fcharcode from tcurrency order by fid");
    rows("pricing", "select fproductid, fpricing from tproducts_pricing order by 1");
    rows("setgroups", "select fid, fnumber, fname from tprod_set_group order by fid");
    // System names can come padded with blanks, hence the trim; a null system flag is read as 0, a
    // user's own object.
    rows("relations", "select trim(rdb$relation_name) from rdb$relations where coalesce(rdb$system_flag, 0) = 0 "
                      "order by 1");
    rows("fields", "select trim(rdb$relation_name) || '.' || trim(rdb$field_name) from rdb$relation_fields "
                   "where coalesce(rdb$system_flag, 0) = 0 order by 1");
    // Firebird itself names unnamed constraints INTEG_ and a number, which depends on the order of
    // creation, so these are left out.
    rows("constraints", "select trim(rdb$constraint_name) from rdb$relation_constraints "
                        "where rdb$constraint_name not starting with 'INTEG_' order by 1");
    rows("indices", "select trim(rdb$index_name) || '|' || trim(rdb$relation_name) || '|' || "
                    "coalesce(rdb$unique_flag, 0) || '|' || coalesce(rdb$index_inactive, 0) from rdb$indices "
                    "where coalesce(rdb$system_flag, 0) = 0 and rdb$index_name not starting with 'RDB$' order by 1");
    rows("procedures", "select trim(rdb$procedure_name) from rdb$procedures where coalesce(rdb$system_flag, 0) = 0 "
                       "order by 1");
    // Only the names of the sequences are compared, not their current values.
    rows("sequences", "select trim(rdb$generator_name) from rdb$generators where coalesce(rdb$system_flag, 0) = 0 "
                      "order by 1");
    return f;
}

} // namespace kvtest
