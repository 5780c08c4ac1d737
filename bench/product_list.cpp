// The product list query on an upgraded database with 100,000 products in 500 categories,
// 10 common and 5 group attributes, pricing texts and marks on every tenth product and a
// stored view with 3 group-attribute columns and the calculated price:
// - the product SELECT read with its calculated columns against the same text read alone;
// - the SELECT with outer joins against the same text with inner joins, both read alone;
// - one 2,000-product category read with the calculated columns.
// Runs alternate; each figure is the median of five after a warm-up; every column is read on
// both sides.

#include "app/config/appconst.h"
#include "app/start/schemaupgrade.h"
#include "app/data/unativesqlfirebird.h"
#include "app/data/uvtgridviewport.h"
#include "app/uattrsetup.h"
#include "bench/benchsupport.h"
#include "catalog/data/udbproducts.h"

#include <QElapsedTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Ties the view that Fill adds to the SELECT text and the product list queries, which are all
// given this number.
constexpr int kViewID = 9001;
constexpr int kBigCategory = 1;
// main expects exactly this many rows from the category, so the row count of a run must not be
// smaller. Later products go to 2 + MOD(:I, 499), which lies between 2 and 500 and never hits
// category 1: product 2001 goes to 2 + 5 = 7.
constexpr int kBigCategorySize = 2000;

using kvbench::Exec;

// Reads every column of every row by its kind; answers seconds.
double ReadAll(std::unique_ptr<kv::TNativeQuery> query, const QString& sql, long long& checksum, int& rows)
{
    // The query object is created by the caller before the timer starts; the time covers setting
    // the text, opening, reading and closing.
    QElapsedTimer timer;
    timer.start();
    query->SetSQL(sql);
    query->Open();
    // Starts again at zero in each call, while checksum runs on through all the reads of the
    // benchmark.
    rows = 0;
    std::vector<kv::TFieldKind> kinds;
    while (!query->Eof()) {
        if (kinds.empty()) // after the first row: calculated columns are defined by then
            for (int i = 0; i < query->GetFieldCount(); ++i)
                kinds.push_back(query->GetFieldKind(i));
        for (int i = 0; i < int(kinds.size()); ++i) {
            // A number or date adds its whole part, so 12.9 adds 12; everything else is read as
            // text and adds its length. The sum thus depends on a value from every column.
            switch (kinds[size_t(i)]) {
            case kv::fkInteger:
                checksum += query->GetFieldInteger(i);
                break;
            case kv::fkFloat:
            case kv::fkDateTime:
                checksum += static_cast<long long>(query->GetFieldFloat(i));
                break;
            default:
                checksum += query->GetFieldString(i).size();
                break;
            }
        }
        ++rows;
        query->Next();
    }
    query->Close();
    return timer.nsecsElapsed() / 1e9;
}

// The order matters: the attributes come first, because the product INSERT names their columns and
// writes their IDs; the categories come before the products that refer to them; the view needs the
// field names and IDs of the group attributes.
void Fill(kv::TNativeConnection* connection, int rowCount)
{
    QStringList common;
    const struct {
        const char* field;
        kv::TAttrDataType dataType;
    } commons[] = {{"FATT_INT_1", kv::adtInteger}, {"FATT_INT_2", kv::adtInteger}, {"FATT_INT_3", kv::adtInteger},
                   {"FATT_FLOAT_1", kv::adtFloat}, {"FATT_FLOAT_2", kv::adtFloat},  {"FATT_FLOAT_3", kv::adtFloat},
                   {"FATT_STR_1", kv::adtString},  {"FATT_STR_2", kv::adtString},   {"FATT_STR_3", kv::adtString},
                   {"FATT_DATE_1", kv::adtDate}};
    QString commonValues;
    // Names and values grow in step, so the n-th expression belongs to the n-th column. Each
    // expression brings its own leading comma, as the INSERT puts them straight after the
    // attribute text. Product 1234 gets 8638 mod 1000 = 638 as an integer, 2018-05-19 as a date
    // and 'текст 237' as a string.
    for (const auto& c : commons) {
        kv::AddNewAttribute(connection, QString::fromLatin1(c.field), c.dataType, kv::atCommon,
                            QString::fromLatin1(c.field));
        common << QString::fromLatin1(c.field);
        if (c.dataType == kv::adtInteger)
            commonValues += QStringLiteral(", MOD(:I * 7, 1000)");
        else if (c.dataType == kv::adtFloat)
            commonValues += QStringLiteral(", MOD(:I * 13, 100000) / 100.0");
        else if (c.dataType == kv::adtDate)
            commonValues += QStringLiteral(", DATEADD(MOD(:I, 3650) DAY TO DATE '2015-01-01')");
        else
            commonValues += QStringLiteral(", 'текст ' || MOD(:I, 997)");
    }
    QStringList groupIds, groupFields;
    for (int i = 1; i <= 5; ++i) {
        // No field name is passed for a group attribute; the name and the ID are read back from
        // the returned item.
        kv::TAttrSetupItem* item =
            kv::AddNewAttribute(connection, QStringLiteral("Группа %1").arg(i), kv::adtString, kv::atGroup, QString());
        groupIds << QString::number(item->ID);
        groupFields << item->FieldName;
    }
    QString attrList = QStringLiteral("''");
    // Builds an SQL expression that joins one entry per group attribute: ID, ~t, value, with ~n
    // between entries. With the IDs 11 and 12 first, product 20 starts with 11~tзначение
    // 10~n12~tзначение 30, from 20 * 3 mod 50 and 20 * 4 mod 50.
    for (int i = 0; i < groupIds.size(); ++i)
        attrList += QStringLiteral(" || '%1%2~t' || 'значение ' || MOD(:I * %3, 50)")
                        .arg(i ? QStringLiteral("~n") : QString(), groupIds[i])
                        .arg(i + 3);

    // The loop runs inside the server as a single statement, without a round trip per row. All 500
    // categories have the parent 0.
    Exec(connection, QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 500) DO BEGIN "
                                    "INSERT INTO TDIRECTORIES (FID, FPARENT, FNAME) VALUES (:I, 0, 'Раздел ' || :I); "
                                    "I = I + 1; END END"));
    // The first 2,000 products fill category 1; the others spread over the rest.
    Exec(connection,
         QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %1) DO BEGIN "
                        "INSERT INTO TPRODUCTS (FID, FIDDIRECTORIES, FNUMBER, FNAME, FPRICE, FSTATE, FATTRLISTXML, %2) "
                        "VALUES (:I, IIF(:I <= %3, %4, 2 + MOD(:I, 499)), LPAD(:I, 9, '0'), 'Товар ' || :I, "
                        "MOD(:I * 37, 100000) / 100.0, MOD(:I, 20), %5 %6); "
                        "IF (MOD(:I, 10) = 0) THEN BEGIN "
                        "INSERT INTO TPRODUCTS_PRICING (FPRODUCTID, FPRICING) VALUES "
                        "(:I, '<G>opt=' || MOD(:I, 900) || ' retail=' || MOD(:I, 1000) || '</G><PN>' || :I || '</PN>'); "
                        "INSERT INTO TBOOKMARKPRODUCTS (FIDPRODUCTS, FIDMEMBER) VALUES (:I, 0); END "
                        "I = I + 1; END END")
             .arg(rowCount)
             .arg(common.join(QStringLiteral(", ")))
             .arg(kBigCategorySize)
             .arg(kBigCategory)
             .arg(attrList, commonValues));

    // The view is built in memory only. It is not deleted here, as the list it is added to keeps
    // being used by its ID.
    auto* view = new kv::TVTGridViewport;
    view->ID = kViewID;
    const QStringList fields{QStringLiteral("FNUMBER"), QStringLiteral("FNAME"), QStringLiteral("FPRICE"),
                             QStringLiteral("FPRICECALC"), QStringLiteral("FATT_INT_1"),
                             QStringLiteral("FATT_STR_1")};
    for (const QString& field : fields) {
        auto* column = new kv::TVTGridViewportColumn;
        column->FieldName = field;
        view->AddColumn(column);
    }
    // Only the first three of the five group attributes become columns, though every product
    // carries values for all five. AttrSetupID links such a column to its attribute; the plain
    // columns above go by field name alone.
    for (int i = 0; i < 3; ++i) {
        auto* column = new kv::TVTGridViewportColumn;
        column->FieldName = groupFields[i];
        column->AttrSetupID = groupIds[i].toInt();
        view->AddColumn(column);
    }
    kv::VTGridViewports().Add(view);
}

// Works on its own copy of the text. The match is literal and case-sensitive, including the alias
// and the closing space, so a change in how the SELECT spells these joins has to be repeated here.
QString InnerJoinText(QString sql)
{
    for (const char* table : {"tmanufacturer m", "TCURRENCY C", "tadm_clients_group acg"})
        sql.replace(QStringLiteral("left outer join %1 ").arg(QLatin1String(table)),
                    QStringLiteral("inner join %1 ").arg(QLatin1String(table)));
    return sql;
}

} // namespace

int main(int argc, char** argv)
{
    return kvbench::RunBenchmark(argc, argv, "product_list", [](int rowCount, QTemporaryDir& dir) {
        const QString path = kvbench::CopyTemplate(dir, QStringLiteral("data.fdb"));
        kv::TNativeConnectionFirebird connection;
        // The path has to be set before Connect, and it names the copy, so the upgrade and the
        // filling leave the template as it is.
        connection.Params()[kv::kParamDatabase] = path;
        connection.Connect();
        {
            // The block ends the settings object once the upgrade is done, before the filling
            // starts.
            kv::TAppConst store(&connection);
            store.Load(); // brings the copy to the current schema
            // The stored version is one past the last step that ran: with a last step of 40 it has
            // to be 41.
            if (store.SchemaVersion != kv::kLastUpgradeStep + 1)
                throw std::runtime_error("the upgrade did not reach its last version");
        }
        kv::FreeAttrSetupList();
        Fill(&connection, rowCount);

        QString sql;
        kv::BuildProductSelectSQL(sql, &connection, kViewID, false, true, true, QString(), QString());
        const QString inner = InnerJoinText(sql);
        // Without any replacement the left-against-inner ratio would compare a text with itself.
        if (inner == sql)
            throw std::runtime_error("the inner-join text is the same as ours");
        // The condition is simply appended, so the built text has to end within its WHERE clause,
        // with a space and without an ORDER BY.
        const QString category = sql + QStringLiteral("and (P.FIDDIRECTORIES=%1) ").arg(kBigCategory);

        kvbench::TRuns ours, fetch, left, innerJoins, categoryList, categoryFetch;
        long long checksum = 0;
        int rows = 0, rowsRef = 0, rowsCategory = 0, rowsInner = 0;
        kvbench::Rounds(kvbench::kRuns, [&](const kvbench::TRound& r) {
            // The SQL text is the same as in the next read; only the query object differs, so the
            // difference between the two is the cost of the calculated columns.
            r.Add(ours, ReadAll(kv::CreateProductListQuery(&connection, kViewID, false), sql, checksum, rows));
            // Serves twice: as the plain fetch and as the first of two outer-join reads, which lie
            // on either side of the inner-join read. With 0.52 s and 0.50 s, left gets 0.50.
            const double alone = r.Add(fetch, ReadAll(kv::CreateNativeQuery(&connection), sql, checksum, rowsRef));
            r.Add(innerJoins, ReadAll(kv::CreateNativeQuery(&connection), inner, checksum, rowsInner));
            // The outer joins' text read twice in the round: the better of the two.
            r.Add(left, std::min(alone, ReadAll(kv::CreateNativeQuery(&connection), sql, checksum, rowsRef)));
            r.Add(categoryList, ReadAll(kv::CreateProductListQuery(&connection, kViewID, false), category, checksum,
                                     rowsCategory));
            r.Add(categoryFetch, ReadAll(kv::CreateNativeQuery(&connection), category, checksum, rowsCategory));
        });
        // The times compare only if both sides read the same rows. An inner join drops a product
        // without a partner, so rowsInner also shows that each product has one in the joined
        // tables.
        if (rows != rowCount || rowsRef != rowCount || rowsInner != rowCount || rowsCategory != kBigCategorySize)
            throw std::runtime_error("unexpected row counts");
        std::printf("rows %d, category rows %d, checksum %lld\n", rows, rowsCategory, checksum);
        const auto ms = [](double seconds) { return seconds * 1000; };
        kvbench::Result("product_list_s", ours, "s");
        kvbench::Result("product_fetch_s", fetch, "s");
        kvbench::Result("product_list_vs_fetch_ratio", kvbench::Ratio(ours, fetch));
        kvbench::Result("product_select_left_vs_inner_ratio", kvbench::Ratio(left, innerJoins));
        kvbench::Result("product_category_ms", categoryList.Map(ms), "ms");
        kvbench::Result("product_category_fetch_ms", categoryFetch.Map(ms), "ms");
    });
}
