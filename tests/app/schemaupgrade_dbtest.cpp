// The schema upgrade from the delivered version 800 to the last one: what a fresh database holds
// afterwards, how an interrupted step is completed by the next start, and which versions
// run nothing.

#include "app/config/appconst.h"
#include "app/data/sharing.h"
#include "app/start/schemaupgrade.h"
#include "app/uattrsetup.h"
#include "tests/app/schemafingerprint.h"
#include "tests/support/upgradeddb.h"
#include "tests/support/tempdb.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using kvtest::SqlExec;
using kvtest::SqlRows;

// The version a whole upgrade ends at.
constexpr int kCurrent = kv::kLastUpgradeStep + 1;

QString One(const QString& path, const QString& sql)
{
    const auto rows = SqlRows(path, sql);
    return rows.empty() ? QStringLiteral("<no row>") : rows.at(0).at(0);
}

int Count(const QString& path, const QString& sql)
{
    return One(path, sql).toInt();
}

// The store's own side of the upgrade, but for the writes (statements, rights, attributes, the
// next value of a sequence) that
// `refuse` names by their step and place in the step (from 0): each of those fails as a
// statement the database refuses does. `refuse` sees every write.
class RefusingTarget : public kv::TUpgradeTarget {
public:
    using Refuse = std::function<bool(int step, int index)>;
    RefusingTarget(kv::TUpgradeTarget& store, int version, Refuse refuse)
        : m_store(store), m_step(version), m_refuse(std::move(refuse))
    {
    }
    void ExecUpgradeSQL(const QString& sql) override
    {
        Write();
        m_store.ExecUpgradeSQL(sql);
    }
    std::optional<qint64> SelectInteger(const QString& sql) override { return m_store.SelectInteger(sql); }
    qint64 NextValue(const QString& sequence) override
    {
        Write();
        return m_store.NextValue(sequence);
    }
    int RegisterRight(const QString& name, const QString& title, int type) override
    {
        Write();
        return m_store.RegisterRight(name, title, type);
    }
    void AddNewAttribute(const QString& title, kv::TAttrDataType dataType, kv::TAttrKind kind, const QString& fieldName) override
    {
        Write();
        m_store.AddNewAttribute(title, dataType, kind, fieldName);
    }
    void StoreSchemaVersion(int version) override
    {
        m_store.StoreSchemaVersion(version);
        m_step = version;
        m_index = 0;
    }

private:
    void Write()
    {
        if (m_refuse(m_step, m_index++))
            throw std::runtime_error("refused by the database");
    }
    kv::TUpgradeTarget& m_store;
    int m_step;
    int m_index = 0;
    Refuse m_refuse;
};

class SchemaUpgrade : public ::testing::Test {
protected:
    void SetUp() override { kv::FreeAttrSetupList(); }
    void TearDown() override
    {
        kv::SetUpgradeProgressHook(nullptr);
        kv::FreeAttrSetupList();
    }

    // The upgrade of a start, from the stored version, with the writes `refuse` names refused;
    // answers the version reached, as RunSchemaUpgrade.
    std::optional<int> UpgradeRefusing(const RefusingTarget::Refuse& refuse)
    {
        kv::FreeAttrSetupList();
        auto connection = kvtest::ConnectTo(Path());
        kv::TAppConst store(connection.get());
        const std::unique_ptr<kv::TUpgradeTarget> real = store.UpgradeTarget();
        RefusingTarget target(*real, StoredVersion(), refuse);
        return kv::RunSchemaUpgrade(target, StoredVersion());
    }

    // One start of the program's store on the database; rethrows a failing upgrade.
    int Start()
    {
        kv::FreeAttrSetupList();
        auto connection = kvtest::ConnectTo(Path());
        kv::TAppConst store(connection.get());
        store.Load();
        return store.SchemaVersion;
    }

    int StoredVersion()
    {
        auto connection = kvtest::ConnectTo(Path());
        kv::TAppConst store(connection.get());
        return store.ReadValue(kv::kcSchemaVersion).toInt();
    }

    std::map<QString, QString> Fingerprint() { return kvtest::SchemaFingerprint(Path()); }

    void AddProducts()
    {
        SqlExec(Path(), "insert into tproducts (fid, fname, fpricexml) values (1, 'Первый', '1~t10.5~n2~t9')");
        SqlExec(Path(), "insert into tproducts (fid, fname) values (2, 'Второй')");
    }

    QString Path() const { return m_db->path(); }
    std::unique_ptr<kvtest::TempDatabase> m_db = std::make_unique<kvtest::TempDatabase>();
};

TEST_F(SchemaUpgrade, TheOrderDownloadsLookUpIndexesAreMadeWhereTheyLack)
{
    const QString p = Path();
    const char* lookups = "select count(*) from rdb$indices where rdb$index_name in "
                          "('IX_TADM_WORKPLACE_2', 'IX_TADM_WORKPLACE_3', 'IX_TADM_ORDER_3', "
                          "'IX_TADM_ORDER_4')";
    {
        auto connection = kvtest::ConnectTo(p);
        kv::TAppConst(connection.get()).Load();
    }
    ASSERT_EQ(Count(p, lookups), 4);
    const auto numberKey = [&] {
        return One(p, "select rdb$expression_source from rdb$indices where rdb$index_name = 'IX_TADM_ORDER_4'")
            .simplified();
    };
    const QString templateKey = numberKey();
    // A database of an earlier version: current, but without three of them.
    SqlExec(p, "drop index IX_TADM_WORKPLACE_3");
    SqlExec(p, "drop index IX_TADM_ORDER_3");
    SqlExec(p, "drop index IX_TADM_ORDER_4");
    ASSERT_EQ(Count(p, lookups), 1);
    {
        auto connection = kvtest::ConnectTo(p);
        kv::TAppConst(connection.get()).Load();
    }
    EXPECT_EQ(Count(p, lookups), 4);
    // The number index of a new database and the one made here are the key the numbering asks for.
    EXPECT_EQ(One(p, "select rdb$index_type from rdb$indices where rdb$index_name = 'IX_TADM_ORDER_4'").trimmed(), "1");
    EXPECT_EQ(numberKey(), QString("(%1)").arg(kv::kDocNumberKey));
    EXPECT_EQ(templateKey, numberKey());
    EXPECT_EQ(One(p, "select rdb$relation_name from rdb$indices where rdb$index_name = 'IX_TADM_ORDER_3'").trimmed(),
              "TADM_ORDER");
}

// A shop site's order is stored once: its site and its id are a unique key where the site gave
// one. A database that holds an order twice already keeps both rows and gets the key all the
// same, with the rows up to the last duplicate left out of it.
TEST_F(SchemaUpgrade, SiteOrdersGetAUniqueKeyAndKeepTheirDuplicates)
{
    const QString p = Path();
    auto start = [&] {
        auto connection = kvtest::ConnectTo(p);
        kv::TAppConst(connection.get()).Load();
    };
    auto insert = [&](int id, int syncId) {
        SqlExec(p, QString("insert into TADM_ORDER (FID, FSYNCID, FSERVER_NAME) values (%1, %2, 'shop')").arg(id).arg(syncId));
    };
    const char* key = "select count(*) from rdb$indices where rdb$index_name = 'UX_TADM_ORDER_SITEID' "
                      "and rdb$unique_flag = 1";
    start();
    ASSERT_EQ(Count(p, key), 1);
    SqlExec(p, "drop index UX_TADM_ORDER_SITEID");
    for (const auto& [id, syncId] : {std::pair(1, 7), std::pair(2, 7), std::pair(3, 0), std::pair(4, 8)})
        insert(id, syncId);
    start();
    EXPECT_EQ(Count(p, key), 1);
    EXPECT_EQ(Count(p, "select count(*) from TADM_ORDER"), 4);
    // orders without an id as many as come; a stored order with an id not again
    insert(5, 0);
    EXPECT_THROW(insert(6, 8), std::runtime_error);
    insert(7, 9);
    EXPECT_THROW(insert(8, 9), std::runtime_error);
    EXPECT_EQ(Count(p, "select count(*) from TADM_ORDER"), 6);

    // Orders of a known site profile: its id once per profile and per order sent under it.
    auto fromSite = [&](int id, const char* site, int syncId, int seq) {
        SqlExec(p, QString("insert into TADM_ORDER (FID, FSYNCID, FSERVER_NAME, FSYNCSITE, FSYNCSEQ) values "
                           "(%1, %2, 'shop', '%3', %4)").arg(id).arg(syncId).arg(site).arg(seq));
    };
    fromSite(20, "a.example/index.php", 7, 0);
    fromSite(21, "b.example/index.php", 7, 0);
    fromSite(22, "a.example/index.php", 7, 1);
    EXPECT_THROW(fromSite(23, "a.example/index.php", 7, 1), std::runtime_error);
    EXPECT_THROW(fromSite(24, "b.example/index.php", 7, 0), std::runtime_error);
    EXPECT_EQ(Count(p, "select count(*) from TADM_ORDER"), 9);
}

// A database whose key was made by the address the records name (before step 819) gets the key
// of the site profile, its orders as they were.
TEST_F(SchemaUpgrade, TheSiteKeyOfAnEarlierVersionMakesWayForTheProfiles)
{
    const QString p = Path();
    auto start = [&] {
        auto connection = kvtest::ConnectTo(p);
        kv::TAppConst(connection.get()).Load();
    };
    start();
    SqlExec(p, "drop index UX_TADM_ORDER_SITEID");
    SqlExec(p, "create unique index UX_TADM_ORDER_SITEID on TADM_ORDER computed by "
               "(iif(FSYNCID > 0, FSERVER_NAME || '|' || FSYNCID, null))");
    SqlExec(p, "update tconst set fvalue = '819', fenc = 0 where fid = -100");
    SqlExec(p, "insert into TADM_ORDER (FID, FSYNCID, FSERVER_NAME) values (1, 7, 'shop')");
    start();
    EXPECT_EQ(StoredVersion(), kCurrent);
    EXPECT_TRUE(One(p, "select rdb$expression_source from rdb$indices where rdb$index_name = 'UX_TADM_ORDER_SITEID' "
                       "and rdb$unique_flag = 1")
                    .contains("FSYNCSITE"));
    // the order stored before stays the one of its address and id; a profile's order beside it
    EXPECT_THROW(SqlExec(p, "insert into TADM_ORDER (FID, FSYNCID, FSERVER_NAME) values (2, 7, 'shop')"),
                 std::runtime_error);
    SqlExec(p, "insert into TADM_ORDER (FID, FSYNCID, FSERVER_NAME, FSYNCSITE) values (3, 7, 'shop', 'shop/index.php')");
    EXPECT_EQ(One(p, "select list(FID || ':' || FSYNCSITE || ':' || FSYNCSEQ, ',') from (select * from TADM_ORDER "
                     "order by FID)"),
              "1::0,3:shop/index.php:0");
}

// A database of the version before the import's lock table was made by the upgrade: without
// the table, with the table a program of that version made at its first import (its key
// unnamed, a holder named), or with the table but without its rows (that program killed
// between the two). The step leaves what is there and the lock works afterwards.
TEST_F(SchemaUpgrade, TheImportLockTableOfAnEarlierVersionIsMadeOrKept)
{
    const char* kOldTable = "CREATE TABLE TIMPORT_RUN (FID INTEGER NOT NULL PRIMARY KEY, FFILE VARCHAR(1000), "
                            "FSTARTED TIMESTAMP, FHOST VARCHAR(200))";
    struct Case {
        const char* name;
        std::vector<QString> before;
        QString holder;   // row 2's file afterwards
    };
    const Case cases[] = {
        {"no table", {}, ""},
        {"table of a first import",
         {kOldTable, "INSERT INTO TIMPORT_RUN (FID) VALUES (1)",
          "INSERT INTO TIMPORT_RUN (FID, FFILE, FSTARTED, FHOST) VALUES (2, 'прайс.xlsx', '2026-12-01 10:00:00', 'pc, "
          "процесс 7')"},
         "прайс.xlsx"},
        {"table without rows", {kOldTable}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_db = std::make_unique<kvtest::TempDatabase>();
        const QString p = Path();
        ASSERT_EQ(Start(), kCurrent);
        SqlExec(p, "DROP TABLE TIMPORT_RUN");
        for (const QString& sql : c.before)
            SqlExec(p, sql);
        // The step that makes the table is due again.
        SqlExec(p, "update tconst set fvalue = '820', fenc = 0 where fid = -100");
        EXPECT_EQ(Start(), kCurrent);
        EXPECT_EQ(StoredVersion(), kCurrent);
        EXPECT_EQ(One(p, "select list(FID || ':' || coalesce(FFILE, ''), ',') from (select * from TIMPORT_RUN order "
                         "by FID)"),
                  "1:,2:" + c.holder);
        auto connection = kvtest::ConnectTo(p);
        kv::sharing::TJobLock first(connection.get(), kv::sharing::kImportJobTable);
        kv::sharing::TJobLock second(connection.get(), kv::sharing::kImportJobTable);
        ASSERT_TRUE(first.TryTake("новый.csv"));
        EXPECT_FALSE(second.TryTake("другой.csv"));
        ASSERT_TRUE(second.Holder());
        EXPECT_EQ(second.Holder()->What, "новый.csv");
        first.Release();
        EXPECT_TRUE(second.TryTake("другой.csv"));
    }
}

// A state's name is one state: names an earlier version stored twice are merged into the first of
// them, the orders and their history rows with them, and the name becomes a unique key. Notes of
// the shop site's changes of the version before, which hold no change, go.
TEST_F(SchemaUpgrade, StatesOfOneNameAreMergedAndTheNameBecomesUnique)
{
    const QString p = Path();
    ASSERT_EQ(Start(), kCurrent);
    SqlExec(p, "DROP INDEX UQ_TORDER_STATE_FNAME");
    SqlExec(p, "CREATE INDEX IX_TORDER_STATE_1 ON TORDER_STATE (FNAME)");
    for (const char* sql :
         {"insert into torder_state (fid, fname) values (5, 'Оплачен')", "insert into torder_state (fid, fname) values (7, 'Оплачен')",
          "insert into torder_state (fid, fname) values (6, 'Доставлен')",
          "insert into tadm_order (fid, fidadm_doctype, fnumber, fcreatedate, fsatus) values (1, 0, 'A', current_date, 7)",
          "insert into tadm_order (fid, fidadm_doctype, fnumber, fcreatedate, fsatus) values (2, 0, 'B', current_date, 6)",
          "insert into tadmorder_state_histroy (fid, fidorder_state, fidadmorder, fdate) values (1, 7, 1, current_date)",
          "insert into tadmorder_state_histroy (fid, fidorder_state, fidadmorder, fdate) values (2, 5, 1, current_date)",
          "insert into tsite_sent (fkey, fsite, fwhat) values ('state 1 7', 'http://shop/', '')"})
        SqlExec(p, sql);
    SqlExec(p, "update tconst set fvalue = '822', fenc = 0 where fid = -100");
    EXPECT_EQ(Start(), kCurrent);
    EXPECT_EQ(One(p, "select list(fid || ':' || fname, ',') from (select * from torder_state where fid > 0 order by fid)"),
              "5:Оплачен,6:Доставлен");
    EXPECT_EQ(One(p, "select list(fsatus, ',') from (select * from tadm_order order by fid)"), "5,6");
    EXPECT_EQ(One(p, "select list(fidorder_state, ',') from (select * from tadmorder_state_histroy order by fid)"), "5,5");
    EXPECT_EQ(One(p, "select count(*) from tsite_sent"), "0");
    auto connection = kvtest::ConnectTo(p);
    auto twice = kv::CreateNativeQuery(connection.get());
    twice->SetSQL("insert into torder_state (fid, fname) values (9, 'Оплачен')");
    EXPECT_THROW(twice->ExecSQL(), kv::EFirebirdError);
}

TEST_F(SchemaUpgrade, FreshDatabaseReachesTheLastVersionInOneStart)
{
    AddProducts();
    const QString p = Path();
    {
        auto connection = kvtest::ConnectTo(p);
        kv::TAppConst store(connection.get());
        store.Load();
        EXPECT_EQ(store.SchemaVersion, kCurrent);
        EXPECT_EQ(store.BaseCurrencyCode, "RUB");
        EXPECT_EQ(store.ReadValue(kv::kcSchemaVersion), QString::number(kCurrent));
    }
    EXPECT_EQ(One(p, "select fenc from tconst where fid = -100"), "1");
    EXPECT_NE(One(p, "select fvalue from tconst where fid = -100"), QString::number(kCurrent));

    // Rights: 18 permissions of step 800 and 2 of step 802, every one granted fully to roles 0 and 1.
    EXPECT_EQ(Count(p, "select count(*) from tmembers_permissions"), 20);
    EXPECT_EQ(Count(p, "select count(*) from tpermissions_to_roles where fidrole in (0, 1) "
                       "and fview = 1 and finsert = 1 and fmodify = 1 and fdelete = 1"),
              40);
    EXPECT_EQ(Count(p, "select count(*) from tpermissions_to_roles"), 40);
    EXPECT_EQ(One(p, "select list(fname, ',') from (select fname from tmembers_permissions order by fid)"),
              "catalog,catalog_category,catalog_products,catalog_batchprocessing,catalog_manufacturer,"
              "print_catalog,print_designer,import_price,send_update,load_orders,app_settings,"
              "register_clients,register_doctype_0,register_doctype_1,register_doctype_2,"
              "register_doctype_3,register_doctype_4,register_doctype_5,export_price,sql_query");
    EXPECT_EQ(One(p, "select list(fid || ':' || ftitle, ',') from (select * from tmembers_roles order by fid)"),
              "0:,1:Администратор,2:Пользователь");
    EXPECT_EQ(Count(p, "select gen_id(tmembers_roles, 0) from rdb$database"), 3);

    // Units of measure.
    EXPECT_EQ(Count(p, "select count(*) from tmeasure"), 12);
    EXPECT_EQ(One(p, "select fname || '|' || fshname || '|' || fshi18n from tmeasure where fid = 0"), "Штука|шт|PCE");
    EXPECT_EQ(One(p, "select fname || '|' || fshname || '|' || fshi18n from tmeasure where fid = 11"), "Рулон|рул|NPL");

    // Default views and their columns, attached to the document types.
    struct ViewCase {
        int docType;
        int subtype;
        const char* title;
        int columns;
        const char* pointer;
    };
    const ViewCase views[] = {
        {-2, 0, "Журнал клиентов", 12, "FIDVIEWPORT"},     {0, 0, "Журнал заказов", 16, "FIDVIEWPORT"},
        {1, 0, "Журнал счетов", 12, "FIDVIEWPORT"},        {2, 0, "Журнал актов", 12, "FIDVIEWPORT"},
        {3, 0, "Журнал накладных", 12, "FIDVIEWPORT"},     {4, 0, "Журнал счетов-фактур", 12, "FIDVIEWPORT"},
        {5, 0, "Журнал договоров", 12, "FIDVIEWPORT"},     {0, 1, "Позиции заказа", 5, "FIDVIEWPORT_DETAIL"},
        {1, 1, "Позиции счета", 5, "FIDVIEWPORT_DETAIL"},  {2, 1, "Позиции акта", 5, "FIDVIEWPORT_DETAIL"},
        {3, 1, "Позиции накладной", 5, "FIDVIEWPORT_DETAIL"},
        {4, 1, "Позиции счет-фактуры", 5, "FIDVIEWPORT_DETAIL"},
        {5, 1, "Позиции договора", 5, "FIDVIEWPORT_DETAIL"},
    };
    for (const ViewCase& v : views) {
        SCOPED_TRACE(v.title);
        const QString id = One(p, QStringLiteral("select fid from tprodvidlist where ftitle = '%1' and fdoctype = %2 "
                                                 "and fdocsubtype = %3")
                                      .arg(QString::fromUtf8(v.title))
                                      .arg(v.docType)
                                      .arg(v.subtype));
        EXPECT_EQ(Count(p, "select count(*) from tprodviddata where fidprodvidlist = " + id), v.columns);
        EXPECT_EQ(One(p, QStringLiteral("select %1 from tadm_doctype where fid = %2").arg(v.pointer).arg(v.docType)), id);
        EXPECT_EQ(Count(p, "select count(*) from tprodviddata where fidprodvidlist = " + id
                               + " and (forder <> fid or fsortorder <> 0 or fscript <> '@VALUE' or fidattrsetup <> 0)"),
                  0);
    }
    EXPECT_EQ(One(p, "select list(ftitle || ':' || fintfieldname || ':' || fwidth || ':' || ffiltercolumn, ',') "
                     "from (select d.* from tprodviddata d join tprodvidlist l on l.fid = d.fidprodvidlist "
                     "where l.fdoctype = -2 order by d.fid)"),
              "Номер клиента:FCLIENTID:100:0,Наименование:FNAME:200:0,Инн:FINN:80:0,Кпп:FKPP:80:0,"
              "Статус клиента:fstatusname:150:0,Контактное лицо:FCLIENTFIO:100:0,Телефон:FPHONE:80:0,"
              "Email:FEMAIL:80:0,Сайт:FHTTP:100:0,Страна:FCOUNTRY:80:1,Город:FTOWN:90:1,Адрес:FADDR:150:0");
    EXPECT_EQ(Count(p, "select count(*) from tprodviddata where fcalctotal = 1"), 6 * 2 + 6 * 2);
    EXPECT_EQ(One(p, "select fidviewport || '|' || fdocname from tadm_doctype where fid = -1"), "7|Товар");
    EXPECT_EQ(Count(p, "select count(*) from tadm_doctype where fpartorder <> fid"), 0);

    // Views 13 and 14 are gone with their columns; the product view stays a product view.
    EXPECT_EQ(Count(p, "select count(*) from tprodvidlist where fid in (13, 14)"), 0);
    EXPECT_EQ(Count(p, "select count(*) from tprodviddata where fidprodvidlist in (13, 14)"), 0);
    EXPECT_EQ(One(p, "select fdoctype from tprodvidlist where fid = 7"), "-1");

    // Currency codes.
    EXPECT_EQ(One(p, "select list(fcharcode, ',') from (select fcharcode from tcurrency order by fid)"),
              "RUB,EUR,USD,UAH");
    EXPECT_EQ(One(p, "select fname || fshname from tcurrency where fid = 1"), "Евро€");

    // Price texts moved into their own table, the old column gone.
    EXPECT_EQ(One(p, "select fpricing from tproducts_pricing where fproductid = 1"), "1~t10.5~n2~t9");
    EXPECT_EQ(Count(p, "select count(*) from rdb$relation_fields where rdb$relation_name = 'TPRODUCTS' "
                       "and rdb$field_name = 'FPRICEXML'"),
              0);

    // Set group 0 and every product in it.
    EXPECT_EQ(One(p, "select fname from tprod_set_group where fid = 0"), "нет");
    EXPECT_EQ(Count(p, "select count(*) from tproducts where fidsetgroup <> 0"), 0);

    // Attributes: VAT rate, unit of measure and the five SEO attributes.
    EXPECT_EQ(One(p, "select ffieldname || '|' || fimageindex from tattrsetup where fid = -14"), "FNDS|121");
    EXPECT_EQ(One(p, "select ffieldname || '|' || fimageindex from tattrsetup where fid = -15"), "FMEASURE|123");
    EXPECT_EQ(One(p, QStringLiteral("select list(fdatatype || ':' || ffieldname || ':' || fimageindex || ':' || "
                                    "fattrtype || ':' || fvisible || ':' || (fpartorder - fid), ',') "
                                    "from (select * from tattrsetup where fdatatype between %1 and %2 order by fid)")
                         .arg(kv::StoredAttrDataType(kv::adtSeoDescription))
                         .arg(kv::StoredAttrDataType(kv::adtSeoUrl))),
              "-28:FSEOURL:80:0:1:0,-29:FSEOTITLE:80:0:1:0,-30:FSEOH2:80:0:1:0,-31:FSEOKEYWORDS:80:0:1:0,"
              "-32:FSEODESCRIPTION:80:0:1:0");
    EXPECT_EQ(One(p, QStringLiteral("select fname from tattrsetup where fdatatype = %1")
                         .arg(kv::StoredAttrDataType(kv::adtSeoUrl))),
              "SEO URL (SEO адрес старницы)");

    // The procedures exist and the news table made way for the content table.
    EXPECT_EQ(Count(p, "select count(*) from rdb$procedures where rdb$procedure_name in "
                       "('GETATTRASSTRING', 'GETATTRASFLOAT')"),
              2);
    EXPECT_EQ(Count(p, "select count(*) from rdb$relations where rdb$relation_name = 'TNEWS'"), 0);
    EXPECT_EQ(Count(p, "select count(*) from rdb$relations where rdb$relation_name = 'TCONTENT'"), 1);
}

// A step stopped half-way is completed by the next start, and the result equals an
// uninterrupted run: nothing lost, nothing made twice.
struct Interruption {
    int step;
    int index;
};

class SchemaUpgradeInterrupted : public SchemaUpgrade, public ::testing::WithParamInterface<Interruption> {};

TEST_P(SchemaUpgradeInterrupted, NextStartCompletesTheStep)
{
    const Interruption at = GetParam();
    std::map<QString, QString> expected;
    {
        auto interrupted = std::exchange(m_db, std::make_unique<kvtest::TempDatabase>());
        AddProducts();
        EXPECT_EQ(Start(), kCurrent);
        expected = Fingerprint();
        m_db = std::move(interrupted);
    }

    AddProducts();
    EXPECT_THROW(UpgradeRefusing([at](int step, int index) { return step == at.step && index == at.index; }),
                 std::runtime_error);
    EXPECT_EQ(StoredVersion(), at.step);

    EXPECT_EQ(Start(), kCurrent);
    EXPECT_EQ(StoredVersion(), kCurrent);
    const auto actual = Fingerprint();
    for (const auto& [name, text] : expected)
        EXPECT_EQ(actual.at(name), text) << name.toStdString();
}

// Each point is a request of the step (a statement, a right, an attribute, a sequence's next
// value). A point between a key taken from a sequence and the insert that uses it would leave a
// gap in the keys, which the fingerprint counts as a difference.
INSTANTIATE_TEST_SUITE_P(Steps, SchemaUpgradeInterrupted,
                         ::testing::Values(Interruption{800, 6}, Interruption{800, 44}, Interruption{800, 120},
                                           Interruption{805, 9}, Interruption{806, 2}, Interruption{807, 4},
                                           Interruption{815, 2}, Interruption{816, 4}, Interruption{819, 1},
                                           Interruption{820, 1}),
                         [](const auto& info) {
                             return QStringLiteral("Step%1At%2").arg(info.param.step).arg(info.param.index).toStdString();
                         });

TEST_F(SchemaUpgrade, StartAt812WithTheColumnPresentReachesTheLastVersion)
{
    // Ended as step 812 begins, as by the splash's progress on a failing start.
    kv::SetUpgradeProgressHook([](int step) {
        if (step == 812)
            throw std::runtime_error("stop before 812");
    });
    EXPECT_THROW(Start(), std::runtime_error);
    kv::SetUpgradeProgressHook(nullptr);
    ASSERT_EQ(StoredVersion(), 812);
    SqlExec(Path(), "ALTER TABLE TPRODUCTS ADD FAVAILABLEDATE DATE");

    std::vector<int> ran;
    EXPECT_EQ(UpgradeRefusing([&ran](int step, int) {
                  if (ran.empty() || ran.back() != step)
                      ran.push_back(step);
                  return false;
              }),
              kCurrent);
    EXPECT_EQ(ran.front(), 812);
    EXPECT_EQ(StoredVersion(), kCurrent);
}

TEST_F(SchemaUpgrade, VersionOutsideTheStepsRunsNothing)
{
    for (const QString& stored : {QString("799"), QString::number(kCurrent), QString("900"), QString("-5"), QString("0")}) {
        SCOPED_TRACE(stored.toStdString());
        SqlExec(Path(), QStringLiteral("update tconst set fvalue = '%1', fenc = 0 where fid = -100").arg(stored));
        int statements = 0;
        EXPECT_EQ(UpgradeRefusing([&statements](int, int) { return ++statements, false; }), std::nullopt);
        EXPECT_EQ(statements, 0);
        auto connection = kvtest::ConnectTo(Path());
        kv::TAppConst store(connection.get());
        store.Load();
        EXPECT_EQ(store.SchemaVersion, stored.toInt());
        EXPECT_FALSE(store.UpgradeSchema());
        EXPECT_EQ(One(Path(), "select fvalue from tconst where fid = -100"), stored);
    }
    // No settings row at all: the version is 0 and nothing runs either.
    SqlExec(Path(), "delete from tconst");
    auto connection = kvtest::ConnectTo(Path());
    kv::TAppConst store(connection.get());
    store.Load();
    EXPECT_EQ(store.SchemaVersion, 0);
    EXPECT_EQ(Count(Path(), "select count(*) from rdb$relations where rdb$relation_name = 'TMEMBERS_PERMISSIONS'"), 0);
}

// A price text too long for its new place stops step 816 before the old column is dropped.
TEST_F(SchemaUpgrade, PriceTextsStayUntilEveryOneIsCopied)
{
    AddProducts();
    SqlExec(Path(), QStringLiteral("update tproducts set fpricexml = '%1' where fid = 2").arg(QString(5000, 'x')));
    try {
        Start();
        FAIL() << "the upgrade went past step 816";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("FPRICEXML")) << e.what();
        // Only the long text stays behind; the one that fits is in its new place.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("не перенесено текстов — 1 ")) << e.what();
    }
    EXPECT_EQ(StoredVersion(), 816);
    EXPECT_EQ(One(Path(), "select list(fproductid) from tproducts_pricing"), "1");
    EXPECT_EQ(One(Path(), "select char_length(fpricexml) from tproducts where fid = 2"), "5000");

    // Once the text fits, the next start finishes.
    SqlExec(Path(), "update tproducts set fpricexml = 'short' where fid = 2");
    EXPECT_EQ(Start(), kCurrent);
    EXPECT_EQ(One(Path(), "select list(fpricing, ',') from (select fpricing from tproducts_pricing order by 1)"),
              "1~t10.5~n2~t9,short");
}

// The databases tests start from: their version, and forced writes off in every copy (each
// commit of a test would otherwise wait for the disk).
TEST(TestDatabases, CopiesStartAtTheirVersionWithForcedWritesOff)
{
    struct Case {
        const char* name;
        kvtest::Schema schema;
        int version;
    };
    for (const Case c : {Case{"base", kvtest::Schema::Base, 800}, Case{"current", kvtest::Schema::Current, kCurrent}}) {
        SCOPED_TRACE(c.name);
        kvtest::TempDatabase db(c.schema);
        EXPECT_EQ(One(db.path(), "select mon$forced_writes from mon$database"), "0");
        auto connection = kvtest::ConnectTo(db.path());
        kv::TAppConst store(connection.get());
        EXPECT_EQ(store.ReadValue(kv::kcSchemaVersion).toInt(), c.version);
    }
}

} // namespace
