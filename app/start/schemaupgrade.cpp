/*
 * Brings a Firebird database up to the newest structure one numbered step at a time, then keeps a
 * few look-up indexes on it regardless of the version. RunSchemaUpgrade picks the step functions
 * from a table by version number and stores the next number after each one returns, so a run cut
 * short starts again at the step it broke off in. The steps send their SQL through a Step object,
 * which asks the system tables what is already there and passes the rest to the TUpgradeTarget.
 * EnsureLookupIndexes can make its unique order key only once step 819 has added the columns. The
 * progress hook is state of the whole process, set apart from the run that calls it.
 */
#include "app/start/schemaupgrade.h"

#include "app/applog.h"
#include "app/data/ubatchsql.h"

#include <QStringList>

#include <stdexcept>
#include <utility>

namespace kv {

namespace {

// The hook lives in a function-local static and is handed out by reference, so the setter and the
// upgrade loop work on the same object. It is empty until one is set, which is why the loop tests
// it before calling.
UpgradeProgressHook& ProgressHook()
{
    static UpgradeProgressHook hook;
    return hook;
}

// For text that goes into a statement as a literal, such as titles and right names. The
// system-table look-ups of Step put their names between bare apostrophes instead, which works
// because those names are constants of the code.
QString Quoted(const QString& text)
{
    return QuoteSQLText(text, true);
}

QString Num(qint64 value)
{
    return QString::number(value);
}

// One step on its way: sends statements in order and skips what an earlier, interrupted run of
// the same step already made.
class Step {
public:
    // Keeps a reference only, so the target must outlive the step. RunSchemaUpgrade makes a new
    // Step for each number; nothing is carried from one step to the next except what is in the
    // database.
    explicit Step(TUpgradeTarget& target) : m_target(target) {}

    // For a step that needs a value rather than a yes or no: step 816 reads the number of texts
    // left behind through it.
    TUpgradeTarget& Target() { return m_target; }

    // Sends without a check, so it suits statements that may be repeated (fixed updates, deletes,
    // CREATE OR ALTER) or that the step has guarded itself, as 816 and 822 do before their last
    // statement. An exception from the target leaves the step, and the version is then not stored.
    void Run(const QString& sql)
    {
        Send(sql);
    }

    // The statement is skipped when its effect is already there.
    void Unless(bool done, const QString& sql)
    {
        // The caller works out `done` right before the call, so the check sees what the statements
        // sent earlier in the step have made. For a DROP the test is turned round: the effect is
        // there when the object is gone.
        if (!done)
            Send(sql);
    }

    // An error of this statement is ignored and the step goes on.
    void Tolerated(const QString& sql)
    {
        // Nothing is logged or returned, so a step that depends on the effect has to look for it
        // afterwards, as step 816 does with its count.
        try {
            m_target.ExecUpgradeSQL(sql);
        } catch (const std::exception&) {
        }
    }

    // Takes a query that gives one count. A missing value is read as 0, that is as "not there", so
    // the guarded statement is then sent.
    bool Exists(const QString& countSql)
    {
        return m_target.SelectInteger(countSql).value_or(0) > 0;
    }
    // Firebird stores unquoted identifiers in upper case and this comparison minds the case, so
    // names must be passed in capitals; "tcontent" would never be found. The same holds for the
    // column, constraint, index and sequence checks below.
    bool TableExists(const QString& table)
    {
        return Exists(QStringLiteral("select count(*) from rdb$relations where rdb$relation_name = '%1'")
                          .arg(table));
    }
    bool ColumnExists(const QString& table, const QString& column)
    {
        return Exists(QStringLiteral("select count(*) from rdb$relation_fields "
                                     "where rdb$relation_name = '%1' and rdb$field_name = '%2'")
                          .arg(table, column));
    }
    // Needs no table name, since Firebird keeps constraint names unique over the whole database.
    bool ConstraintExists(const QString& name)
    {
        return Exists(QStringLiteral("select count(*) from rdb$relation_constraints "
                                     "where rdb$constraint_name = '%1'")
                          .arg(name));
    }
    // Does not look at the index's state: one that has been made inactive counts as present as
    // well.
    bool IndexExists(const QString& name)
    {
        return Exists(QStringLiteral("select count(*) from rdb$indices where rdb$index_name = '%1'")
                          .arg(name));
    }
    // Firebird lists sequences among the generators, apart from the tables. That is why a sequence
    // may carry its table's name here and needs a check of its own.
    bool SequenceExists(const QString& name)
    {
        return Exists(QStringLiteral("select count(*) from rdb$generators where rdb$generator_name = '%1'")
                          .arg(name));
    }
    // The table must exist by now, or the query itself fails. Table and column go in as bare
    // identifiers, and the key may be negative: -14 gives "where FID = -14".
    bool RowExists(const QString& table, const QString& keyColumn, qint64 key)
    {
        return Exists(QStringLiteral("select count(*) from %1 where %2 = %3")
                          .arg(table, keyColumn, Num(key)));
    }

    // A right registered by an interrupted run keeps its id; otherwise it is registered now.
    int Right(const QString& name, const QString& title, int type)
    {
        // The name is the key, kept unique by the index made in step 800. A right found this way
        // keeps its stored title and type, whatever the arguments say.
        const auto id = m_target.SelectInteger(
            QStringLiteral("select fid from TMEMBERS_PERMISSIONS where fname = %1").arg(Quoted(name)));
        if (id)
            return int(*id);
        return m_target.RegisterRight(name, title, type);
    }

    // A kind-0 attribute without column name, unless one of its data type is there already.
    void Attribute(bool done, const QString& title, TAttrDataType dataType)
    {
        // The caller decides, because only it knows by which data type to look; see step 815.
        if (done)
            return;
        m_target.AddNewAttribute(title, dataType, atSystem, QString());
    }

    // Gives roles 0 and 1 full access to the right: view, insert, modify and delete. Role 2 gets
    // no row here. A pair that already has a row is left as it stands, since the table's primary
    // key allows one row for each right and role.
    void Grant(int permission)
    {
        for (const int role : {0, 1}) {
            // For right 7 the values come out as (7,0,1,1,1,1) for role 0 and (7,1,1,1,1,1) for
            // role 1.
            const QString sql =
                QStringLiteral("INSERT INTO TPERMISSIONS_TO_ROLES (FIDPERMISSIONS,  FIDROLE,  FVIEW, "
                               "finsert, fmodify, fdelete) VALUES (")
                + Num(permission) + (role == 0 ? QStringLiteral(",0,1,1,1,1)") : QStringLiteral(",1,1,1,1,1)"));
            Unless(Exists(QStringLiteral("select count(*) from TPERMISSIONS_TO_ROLES "
                                         "where FIDPERMISSIONS = %1 and FIDROLE = %2")
                              .arg(permission)
                              .arg(role)),
                   sql);
        }
    }

    // A default view with its columns; a view (or columns) made by an interrupted run is
    // found by its title and kept.
    struct Column {
        // UTF-8 text. Together with the field it is the key by which View finds a column again, so
        // the pair must not occur twice in one table.
        const char* title;
        const char* field;
        int width;
        // Stored as FFILTERCOLUMN, 0 or 1 in the tables below.
        int filter;
        // Stored as FCALCTOTAL; the tables below set it to 1 for the quantity and amount columns
        // alone.
        int total;
    };
    // Returns the id of the view, found or new, for attaching to a document type. The look-up does
    // not use the subtype, because step 800 calls this before step 804 adds that column. Two views
    // of one document type must therefore differ in title, as "Журнал заказов" and "Позиции
    // заказа" do for type 0.
    int View(const QString& title, int docType, int docSubtype, const Column* columns, size_t count)
    {
        const auto existing = m_target.SelectInteger(
            QStringLiteral("select first 1 fid from TPRODVIDLIST where FTITLE = %1 and FDOCTYPE = %2 order by fid")
                .arg(Quoted(title))
                .arg(docType));
        // Should several views match, the query has put the one with the lowest id first, so
        // repeated runs settle on the same view.
        const int view = existing ? int(*existing) : AddDefaultView(m_target, title, docType, docSubtype);
        for (size_t i = 0; i < count; ++i) {
            const Column& c = columns[i];
            const QString colTitle = QString::fromUtf8(c.title);
            const QString field = QString::fromUtf8(c.field);
            // Each column is checked on its own, not the view as a whole. If a run broke off after
            // 5 of 12 columns, the next one skips those 5 and adds the other 7, which still land
            // behind them because their order number comes from a sequence.
            if (Exists(QStringLiteral("select count(*) from TPRODVIDDATA where FIDPRODVIDLIST = %1 "
                                      "and FTITLE = %2 and FINTFIELDNAME = %3")
                           .arg(view)
                           .arg(Quoted(colTitle), Quoted(field))))
                continue;
            AddDefaultViewColumn(m_target, view, colTitle, field, c.width, 0, c.filter, c.total);
        }
        return view;
    }

private:
    void Send(const QString& sql)
    {
        m_target.ExecUpgradeSQL(sql);
    }

    TUpgradeTarget& m_target;
};

// Takes the number of columns from the array's type, so the count handed to View cannot differ
// from the table's length.
template <size_t N>
int ViewOf(Step& s, const QString& title, int docType, int docSubtype, const Step::Column (&columns)[N])
{
    return s.View(title, docType, docSubtype, columns, N);
}

// Overwrites the list view the document type had. An UPDATE that matches no row is not an error,
// so the type's row has to be there first; step 800 inserts the row for -2 before it attaches the
// client journal.
void AttachListView(Step& s, int view, int docType)
{
    s.Run(QStringLiteral("UPDATE  TADM_DOCTYPE SET FIDVIEWPORT=") + Num(view) + QStringLiteral(" WHERE FID=")
          + Num(docType));
}

// The same for the view of a document's lines. The column it sets comes with step 804, so only
// later steps can call this.
void AttachLineView(Step& s, int view, int docType)
{
    s.Run(QStringLiteral("UPDATE  TADM_DOCTYPE SET FIDVIEWPORT_DETAIL=") + Num(view)
          + QStringLiteral(" WHERE FID=") + Num(docType));
}

// ---------------------------------------------------------------------------------------
// Step 800: rights, VAT attribute, new columns, client and document journals.

constexpr Step::Column kClientColumns[] = {
    {"Номер клиента", "FCLIENTID", 100, 0, 0},   {"Наименование", "FNAME", 200, 0, 0},
    {"Инн", "FINN", 80, 0, 0},                   {"Кпп", "FKPP", 80, 0, 0},
    {"Статус клиента", "fstatusname", 150, 0, 0}, {"Контактное лицо", "FCLIENTFIO", 100, 0, 0},
    {"Телефон", "FPHONE", 80, 0, 0},             {"Email", "FEMAIL", 80, 0, 0},
    {"Сайт", "FHTTP", 100, 0, 0},                {"Страна", "FCOUNTRY", 80, 1, 0},
    {"Город", "FTOWN", 90, 1, 0},                {"Адрес", "FADDR", 150, 0, 0},
};

// The journal of document type 0. Titles are compared as text with what an interrupted run stored,
// so an edited title no longer matches and the column would be added a second time.
constexpr Step::Column kOrderColumns[] = {
    {"Номер документа", "FNUMBER", 100, 0, 0},
    {"Дата", "FCREATEDATE", 200, 0, 0},
    {"Клиент", "FCLIENTNAME", 80, 0, 0},
    {"Email", "FEMAIL", 80, 0, 0},
    {"Кол-во", "FQTY", 150, 0, 1},
    {"Сумма", "FAMOUNT", 100, 0, 1},
    {"Статус оплаты", "FARRIVED_PAYMENT", 80, 1, 0},
    {"Тороговый представитель", "fsalesrepresen", 80, 1, 0},
    {"Статус", "fstatename", 100, 1, 0},
    {"Э", "fintstatus", 80, 0, 0},
    {"Город", "FTOWN", 80, 1, 0},
    {"Адрес доставки", "FSHIPADDR", 100, 0, 0},
    {"Примечание", "FANNOTATION", 80, 0, 0},
    {"Создан (дата)", "FRECEIVEDATE", 80, 0, 0},
    {"Создан (время)", "FRECEIVETIME", 80, 0, 0},
    {"Пользователь", "MEMBERNAME", 80, 1, 0},
};

// Shared by the journals of types 1 to 5. It is the order list without payment state, sales
// representative, fintstatus and delivery address.
constexpr Step::Column kDocumentColumns[] = {
    {"Номер документа", "FNUMBER", 100, 0, 0},
    {"Дата", "FCREATEDATE", 200, 0, 0},
    {"Клиент", "FCLIENTNAME", 80, 0, 0},
    {"Email", "FEMAIL", 80, 0, 0},
    {"Кол-во", "FQTY", 150, 0, 1},
    {"Сумма", "FAMOUNT", 100, 0, 1},
    {"Статус", "fstatename", 100, 1, 0},
    {"Город", "FTOWN", 80, 1, 0},
    {"Примечание", "FANNOTATION", 80, 0, 0},
    {"Создан (дата)", "FRECEIVEDATE", 80, 0, 0},
    {"Создан (время)", "FRECEIVETIME", 80, 0, 0},
    {"Пользователь", "MEMBERNAME", 80, 1, 0},
};

// Shared by the line views that step 805 makes for types 0 to 5.
constexpr Step::Column kLineColumns[] = {
    {"Код", "FNUMBER", 80, 0, 0},       {"Наименование", "FNAME", 200, 0, 0},
    {"Цена", "FPRICE", 80, 0, 0},       {"Кол-во", "FQTY", 80, 0, 1},
    {"Сумма", "FAMOUNT", 80, 0, 1},
};

struct RightDef {
    // Key of the right, looked up by Step::Right. Renaming one makes a repeated step register it
    // as a new right.
    const char* name;
    const char* title;
    int type;
};

// Rights that belong to no journal. Those of the journals are registered in step 800 beside the
// views whose titles they share.
constexpr RightDef kStep800Rights[] = {
    {"catalog", "Каталог товаров", 0},
    {"catalog_category", "Категории (разделы)", 1},
    {"catalog_products", "Позиции (товары)", 1},
    {"catalog_batchprocessing", "Пакетная обработка", 0},
    {"catalog_manufacturer", "Производители", 1},
    {"print_catalog", "Печать каталога", 0},
    {"print_designer", "Редактирование дизайна печатного каталога", 0},
    {"import_price", "Импорт позиций каталога из файла", 0},
    {"send_update", "Публикация обновлений", 0},
    {"load_orders", "Получение изменений по заказам и клиентам", 0},
    {"app_settings", "Настройки программы", 1},
};

// The order matters throughout: tables before the foreign keys that point to them, role rows
// before the key on TMEMBERS, FDOCTYPE and FIDVIEWPORT before the first view is made and attached,
// and the grants last, when the ids of all the rights are known.
void Step800(Step& s)
{
    s.Unless(s.TableExists("TMEMBERS_PERMISSIONS"),
             "CREATE TABLE TMEMBERS_PERMISSIONS ( FID INTEGER NOT NULL,  FTITLE VARCHAR(200) DEFAULT '' "
             "NOT NULL,  FNAME VARCHAR(150) DEFAULT '' NOT NULL,  FTYPE INTEGER DEFAULT 1 NOT NULL)");
    // Table, key, index and sequence are separate statements with separate checks, because a run
    // can break off between any two of them.
    s.Unless(s.ConstraintExists("PK_TMEMBERS_PERMISSIONS"),
             "ALTER TABLE TMEMBERS_PERMISSIONS ADD CONSTRAINT PK_TMEMBERS_PERMISSIONS PRIMARY KEY (FID)");
    // The unique index is what lets Step::Right treat FNAME as the identity of a right.
    s.Unless(s.IndexExists("TMEMBERS_PERMISSIONS_IDX1"),
             "CREATE UNIQUE INDEX TMEMBERS_PERMISSIONS_IDX1 ON TMEMBERS_PERMISSIONS (FNAME)");
    s.Unless(s.SequenceExists("TMEMBERS_PERMISSIONS"), "CREATE SEQUENCE TMEMBERS_PERMISSIONS");
    s.Unless(s.TableExists("TMEMBERS_ROLES"),
             "CREATE TABLE TMEMBERS_ROLES ( FID INTEGER NOT NULL,  FTITLE VARCHAR(200) DEFAULT '' NOT NULL)");
    s.Unless(s.SequenceExists("TMEMBERS_ROLES"), "CREATE SEQUENCE TMEMBERS_ROLES");
    // Nothing takes values from the new sequences before the upgrade ends, so a restart
    // is safe to repeat.
    s.Run("ALTER SEQUENCE TMEMBERS_ROLES RESTART WITH 3");
    s.Unless(s.ConstraintExists("PK_TMEMBERS_ROLES"),
             "ALTER TABLE TMEMBERS_ROLES ADD CONSTRAINT PK_TMEMBERS_ROLES PRIMARY KEY (FID)");
    // These ids are fixed: Grant writes roles 0 and 1 by number, and the restart above keeps the
    // sequence clear of 0 to 2.
    s.Unless(s.RowExists("TMEMBERS_ROLES", "FID", 0), "INSERT INTO TMEMBERS_ROLES (FID,  FTITLE) VALUES (0,  '')");
    s.Unless(s.RowExists("TMEMBERS_ROLES", "FID", 1),
             "INSERT INTO TMEMBERS_ROLES (FID,  FTITLE) VALUES (1,  'Администратор')");
    s.Unless(s.RowExists("TMEMBERS_ROLES", "FID", 2),
             "INSERT INTO TMEMBERS_ROLES (FID,  FTITLE) VALUES (2,  'Пользователь')");
    s.Unless(s.TableExists("TPERMISSIONS_TO_ROLES"),
             "CREATE TABLE TPERMISSIONS_TO_ROLES (  FIDPERMISSIONS INTEGER NOT NULL,  FIDROLE INTEGER NOT "
             "NULL,  FVIEW SMALLINT DEFAULT 0 NOT NULL,  FINSERT SMALLINT DEFAULT 0 NOT NULL,  FMODIFY "
             "SMALLINT DEFAULT 0 NOT NULL,  FDELETE SMALLINT DEFAULT 0 NOT NULL)");
    s.Unless(s.ConstraintExists("PK_TPERMISSIONS_TO_ROLES"),
             "ALTER TABLE TPERMISSIONS_TO_ROLES ADD CONSTRAINT PK_TPERMISSIONS_TO_ROLES PRIMARY KEY "
             "(FIDPERMISSIONS,FIDROLE)");
    // With the cascade here and in the next key, deleting a right or a role takes its grants
    // along.
    s.Unless(s.ConstraintExists("FK_TPERMISSIONS_TO_ROLES_1"),
             "ALTER TABLE TPERMISSIONS_TO_ROLES ADD CONSTRAINT FK_TPERMISSIONS_TO_ROLES_1  FOREIGN KEY "
             "(FIDPERMISSIONS) REFERENCES TMEMBERS_PERMISSIONS(FID) ON DELETE CASCADE");
    s.Unless(s.ConstraintExists("FK_TPERMISSIONS_TO_ROLES_2"),
             "ALTER TABLE TPERMISSIONS_TO_ROLES ADD CONSTRAINT FK_TPERMISSIONS_TO_ROLES_2  FOREIGN KEY "
             "(FIDROLE) REFERENCES TMEMBERS_ROLES(FID) ON DELETE CASCADE");
    // Firebird checks the existing rows when the key is made: a member whose FTYPE is not one of
    // the stored roles makes the statement fail and stops the step. The three role rows must
    // therefore be in before it.
    s.Unless(s.ConstraintExists("FK_TMEMBERS_1"),
             "ALTER TABLE TMEMBERS ADD CONSTRAINT FK_TMEMBERS_1 FOREIGN KEY (FTYPE) REFERENCES "
             "TMEMBERS_ROLES(FID)");

    // Gathers the ids for the loop at the end: 11 from the table, one for clients, one for orders
    // and five for the other documents, 18 in all. With two roles each that makes up to 36 grants.
    QList<int> rights;
    for (const RightDef& r : kStep800Rights)
        rights << s.Right(QString::fromUtf8(r.name), QString::fromUtf8(r.title), r.type);

    s.Unless(s.RowExists("TATTRSETUP", "FID", -14),
             "INSERT INTO TATTRSETUP (FID,  FNAME, FPARTORDER, FATTRTYPE, FDATATYPE, FFINDVIEW, FVISIBLE, "
             "FCOMMENTS, FVISIBLE_EMPTY, FIMAGEINDEX, FFIELDNAME, FPREFIX, FSUFFIX, FORDERVIEW, "
             "FVIEWFORMAT, FATTRVALUESTYPE, FACCESSCLIENT) VALUES (-14,  'Ставка НДС', 0, 0, -14, 1, 1, "
             "'', 1, 121, 'FNDS', '', '%', 1, 'clNone|clNone', 0, 0)");

    // One ALTER adds five columns and takes effect as a whole or not at all, so finding the first
    // of them proves the rest. The FSEOTITLE check below stands for four columns in the same way.
    s.Unless(s.ColumnExists("TADM_CLIENTS", "FORGBOSR"),
             "ALTER TABLE TADM_CLIENTS  ADD FORGBOSR VARCHAR(100) DEFAULT '' NOT NULL,  ADD FORGBUHR "
             "VARCHAR(100) DEFAULT '' NOT NULL,  ADD FORGBOSR_POST VARCHAR(150) DEFAULT '' NOT NULL,  ADD "
             "FORGBUHR_POST VARCHAR(150) DEFAULT '' NOT NULL,  ADD FBASIS_ACT VARCHAR(500) DEFAULT '' NOT "
             "NULL");
    s.Unless(s.ColumnExists("TADM_ORDER", "FAPPTYPE"),
             "ALTER TABLE TADM_ORDER ADD FAPPTYPE VARCHAR(100) DEFAULT ''  NOT NULL");
    s.Unless(s.ColumnExists("TADM_ORDER", "FIP"), "ALTER TABLE TADM_ORDER ADD FIP VARCHAR(50) DEFAULT ''  NOT NULL");
    s.Unless(s.ColumnExists("TPRODUCTS", "FSEOTITLE"),
             "ALTER TABLE TPRODUCTS   ADD FSEOTITLE VARCHAR(500)  DEFAULT '' NOT NULL,ADD FSEOH2 "
             "VARCHAR(500) DEFAULT '' NOT NULL , ADD FSEOKEYWORDS VARCHAR(1024)  DEFAULT '' NOT NULL , ADD "
             "FSEODESCRIPTION VARCHAR(1024)  DEFAULT '' NOT NULL ");
    // Has to come before the two inserts below, which name this column, and before the journals
    // are attached.
    s.Unless(s.ColumnExists("TADM_DOCTYPE", "FIDVIEWPORT"),
             "ALTER TABLE TADM_DOCTYPE ADD FIDVIEWPORT INTEGER DEFAULT 0 NOT NULL");

    s.Unless(s.RowExists("TADM_DOCTYPE", "FID", -1),
             "INSERT INTO TADM_DOCTYPE (FID, FDOCNAME, FLISTNAME,FREPORTTYPEDOC,FREPORTTYPELIST,FIDVIEWPORT) "
             "VALUES (-1, 'Товар', 'Каталог товаров','9','0',7)");
    // The view 0 given here is only a start value; attaching the client journal below replaces it.
    // Row -1 keeps its 7.
    s.Unless(s.RowExists("TADM_DOCTYPE", "FID", -2),
             "INSERT INTO TADM_DOCTYPE (FID, FDOCNAME, FLISTNAME,FREPORTTYPEDOC,FREPORTTYPELIST,FIDVIEWPORT) "
             "VALUES (-2, 'Клиент', 'Журнал клиентов','5','4',0)");

    // The default turns the views that exist already into views of type -1, the product row
    // inserted above. Step::View searches by this column, so it must be there before the first
    // call.
    s.Unless(s.ColumnExists("TPRODVIDLIST", "FDOCTYPE"),
             "ALTER TABLE TPRODVIDLIST ADD FDOCTYPE INTEGER DEFAULT -1 NOT NULL");

    const QString clients = QStringLiteral("Журнал клиентов");
    AttachListView(s, ViewOf(s, clients, -2, 0, kClientColumns), -2);
    rights << s.Right(QStringLiteral("register_clients"), clients, 1);

    const QString orders = QStringLiteral("Журнал заказов");
    AttachListView(s, ViewOf(s, orders, 0, 0, kOrderColumns), 0);
    rights << s.Right(QStringLiteral("register_doctype_0"), orders, 1);

    const char* const journals[] = {"Журнал счетов", "Журнал актов", "Журнал накладных",
                                    "Журнал счетов-фактур", "Журнал договоров"};
    // Types start at 1 and the array at 0: type 3 takes journals[2], "Журнал накладных", and its
    // right is named register_doctype_3.
    for (int type = 1; type <= 5; ++type) {
        const QString title = QString::fromUtf8(journals[type - 1]);
        AttachListView(s, ViewOf(s, title, type, 0, kDocumentColumns), type);
        rights << s.Right(QStringLiteral("register_doctype_") + Num(type), title, 1);
    }

    for (const int id : rights)
        s.Grant(id);
}

// Step 801: units of measure.
void Step801(Step& s)
{
    s.Unless(s.RowExists("TATTRSETUP", "FID", -15),
             "INSERT INTO TATTRSETUP (FID,  FNAME, FPARTORDER, FATTRTYPE, FDATATYPE, FFINDVIEW, FVISIBLE, "
             "FCOMMENTS, FVISIBLE_EMPTY, FIMAGEINDEX, FFIELDNAME, FPREFIX, FSUFFIX, FORDERVIEW, "
             "FVIEWFORMAT, FATTRVALUESTYPE, FACCESSCLIENT) VALUES (-15,  'Единица измерения', 0, 0, -15, "
             "1, 1, '', 1, 123, 'FMEASURE', '', '', 1, 'clNone|clNone', 0, 0)");
    s.Unless(s.TableExists("TMEASURE"),
             "CREATE TABLE TMEASURE ( FID INTEGER NOT NULL,  FNAME VARCHAR(200) DEFAULT '' NOT NULL,  "
             "FSHNAME VARCHAR(15) DEFAULT '' NOT NULL, FSHI18N VARCHAR(15) DEFAULT '' NOT NULL)");
    s.Unless(s.SequenceExists("TMEASURE"), "CREATE SEQUENCE TMEASURE");
    // The units below take ids 0 to 11, so the sequence is set past them.
    s.Run("ALTER SEQUENCE TMEASURE RESTART WITH 12");
    s.Unless(s.ConstraintExists("PK_TMEASURE"), "ALTER TABLE TMEASURE ADD CONSTRAINT PK_TMEASURE PRIMARY KEY (FID)");

    struct Unit {
        const char* name;
        const char* shortName;
        const char* code;
    };
    // The place in this array is the unit's id. Type 0, "Штука", is what every existing product
    // gets through the column default further down, so new units belong at the end, with the
    // restart value raised to match.
    constexpr Unit units[] = {
        {"Штука", "шт", "PCE"},     {"Упаковка", "упак", "NMP"}, {"Миллиграмм", "мг", "MGM"},
        {"Грамм", "г", "GRM"},      {"Килограмм", "кг", "KGM"},  {"Тонна", "т", "TNE"},
        {"Миллиметр", "мм", "MMT"}, {"Сантиметр", "см", "CMT"},  {"Метр", "м", "MTR"},
        {"Изделие", "изд", "NAR"},  {"Набор", "набор", "SET"},   {"Рулон", "рул", "NPL"},
    };
    // The texts go in between plain apostrophes, not through Quoted, so a unit whose name holds an
    // apostrophe would break the statement.
    for (int id = 0; id < int(std::size(units)); ++id) {
        const Unit& u = units[id];
        s.Unless(s.RowExists("TMEASURE", "FID", id),
                 QStringLiteral("INSERT INTO TMEASURE (FID,  FNAME, FSHNAME, FSHI18N) VALUES (") + Num(id)
                     + QStringLiteral(",  '") + QString::fromUtf8(u.name) + QStringLiteral("','")
                     + QString::fromUtf8(u.shortName) + QStringLiteral("','") + QString::fromUtf8(u.code)
                     + QStringLiteral("')"));
    }
    s.Unless(s.ColumnExists("TPRODUCTS", "FIDMEASURE"),
             "ALTER TABLE TPRODUCTS   ADD  FIDMEASURE  INTEGER DEFAULT 0 NOT NULL");
    // Possible only now: the new column holds 0 for the existing products, and the key demands
    // that unit 0 is stored.
    s.Unless(s.ConstraintExists("FK_IDMEASURE"),
             "ALTER TABLE TPRODUCTS ADD CONSTRAINT FK_IDMEASURE FOREIGN KEY (FIDMEASURE) REFERENCES "
             "TMEASURE (FID)");
}

// Step 802: two more rights.
void Step802(Step& s)
{
    // If a run stops between registering and granting, the next one finds the right by name and
    // adds just the grants that are not there.
    s.Grant(s.Right(QStringLiteral("export_price"), QStringLiteral("Экспорт позиций каталога в файла"), 0));
    s.Grant(s.Right(QStringLiteral("sql_query"), QStringLiteral("Консоль SQL запросов"), 0));
}

// Step 803: attribute look-up procedures and the index on column names.
void Step803(Step& s)
{
    // CREATE OR ALTER replaces whatever is there, so no check is needed. These are the earlier
    // forms; step 813 replaces both.
    s.Run(GetAttrProcedureSql(false, false));
    s.Run(GetAttrProcedureSql(true, false));
    // Serves the procedures above, which find an attribute by its FFIELDNAME at each call.
    s.Unless(s.IndexExists("TATTRSETUP_IDXFIELDNAME"),
             "CREATE INDEX TATTRSETUP_IDXFIELDNAME ON TATTRSETUP (FFIELDNAME)");
}

// Step 804: view tables.
void Step804(Step& s)
{
    // Columns of views that no longer exist have to go first, or the foreign key below would be
    // refused.
    s.Run("DELETE FROM tprodviddata where not (FIDPRODVIDLIST in (select fid from   TPRODVIDLIST))");
    // Every document type starts with line view 7; step 805 then gives types 0 to 5 their own.
    s.Unless(s.ColumnExists("TADM_DOCTYPE", "FIDVIEWPORT_DETAIL"),
             "ALTER TABLE TADM_DOCTYPE ADD FIDVIEWPORT_DETAIL INTEGER DEFAULT 7 NOT NULL");
    s.Unless(s.ColumnExists("TADM_DOCTYPE", "FSETTINGS"),
             "ALTER TABLE TADM_DOCTYPE ADD FSETTINGS  VARCHAR(1024) DEFAULT '' NOT NULL");
    s.Unless(s.ConstraintExists("FK_TPRODVIDDATA_PVL"),
             "ALTER TABLE TPRODVIDDATA ADD CONSTRAINT FK_TPRODVIDDATA_PVL FOREIGN KEY (FIDPRODVIDLIST) "
             "REFERENCES TPRODVIDLIST(FID) ON DELETE CASCADE ");
    // Placed after the foreign key on purpose: its cascade removes the columns of views 13 and 14
    // together with them.
    s.Run("DELETE FROM TPRODVIDLIST WHERE FID=13 or FID=14 ");
    s.Unless(s.ColumnExists("TPRODVIDLIST", "FSETTINGS"),
             "ALTER TABLE TPRODVIDLIST ADD FSETTINGS  VARCHAR(1024) DEFAULT '' NOT NULL");
    // Existing views become subtype 0. AddDefaultView names this column for any other subtype, so
    // it must exist before step 805 asks for subtype 1.
    s.Unless(s.ColumnExists("TPRODVIDLIST", "FDOCSUBTYPE"),
             "ALTER TABLE TPRODVIDLIST ADD FDOCSUBTYPE   INTEGER DEFAULT 0 NOT NULL");
}

// Step 805: document order and line views.
void Step805(Step& s)
{
    s.Unless(s.ColumnExists("TADM_CLIENTS", "FOGRN_DATE"), "ALTER TABLE TADM_CLIENTS ADD FOGRN_DATE DATE");
    s.Unless(s.ColumnExists("TADM_DOCTYPE", "FPARTORDER"),
             "ALTER TABLE TADM_DOCTYPE ADD FPARTORDER INTEGER DEFAULT 0 NOT NULL");
    // The first order simply follows the ids, so -2 and -1 come before 0. It rewrites all rows
    // each time the step runs.
    s.Run("UPDATE TADM_DOCTYPE SET FPARTORDER = FID");
    const char* const titles[] = {"Позиции заказа",    "Позиции счета",        "Позиции акта",
                                  "Позиции накладной", "Позиции счет-фактуры", "Позиции договора"};
    // The type is also the index of its title: type 2 takes "Позиции акта". Subtype 1 tells these
    // line views from the journals, which have 0.
    for (int type = 0; type <= 5; ++type)
        AttachLineView(s, ViewOf(s, QString::fromUtf8(titles[type]), type, 1, kLineColumns), type);
}

// Step 806: product and category time stamps.
void Step806(Step& s)
{
    // The old columns are nullable; the new ones are NOT NULL, so a repeated run does not
    // drop what it added itself.
    auto oldColumn = [&s](const char* column) {
        // True only for a column that exists and accepts null. A missing column counts 0 just as a
        // new NOT NULL one does, so in both cases the DROP is skipped.
        return s.Exists(QStringLiteral("select count(*) from rdb$relation_fields where rdb$relation_name = "
                                       "'TPRODUCTS' and rdb$field_name = '%1' and coalesce(rdb$null_flag, 0) = 0")
                            .arg(QLatin1String(column)));
    };
    // Dropping and adding are checked separately: if a run ends after the drop, the next one finds
    // no column, skips the drop and goes on to add it. The dates held in the old columns are not
    // carried over.
    s.Unless(!oldColumn("FCREATEDATE"), "ALTER TABLE TPRODUCTS DROP FCREATEDATE");
    s.Unless(!oldColumn("FUPDATEDATE"), "ALTER TABLE TPRODUCTS DROP FUPDATEDATE");
    s.Unless(s.ColumnExists("TPRODUCTS", "FCREATEDATE"),
             "ALTER TABLE TPRODUCTS ADD FCREATEDATE TIMESTAMP DEFAULT current_timestamp NOT NULL");
    s.Unless(s.ColumnExists("TPRODUCTS", "FUPDATEDATE"),
             "ALTER TABLE TPRODUCTS ADD FUPDATEDATE TIMESTAMP DEFAULT current_timestamp NOT NULL");
    // Gives all existing products the time of the upgrade, since CURRENT_TIMESTAMP keeps one value
    // within a statement. A repeated step stamps them anew.
    s.Run("UPDATE TPRODUCTS SET FCREATEDATE=current_timestamp");
    s.Run("UPDATE TPRODUCTS SET FUPDATEDATE=current_timestamp");
    s.Unless(s.ColumnExists("TDIRECTORIES", "FCREATEDATE"),
             "ALTER TABLE TDIRECTORIES ADD FCREATEDATE TIMESTAMP DEFAULT current_timestamp NOT NULL");
    s.Unless(s.ColumnExists("TDIRECTORIES", "FUPDATEDATE"),
             "ALTER TABLE TDIRECTORIES ADD FUPDATEDATE TIMESTAMP DEFAULT current_timestamp NOT NULL");
    s.Run("UPDATE TDIRECTORIES SET FCREATEDATE=current_timestamp");
    s.Run("UPDATE TDIRECTORIES SET FUPDATEDATE=current_timestamp");
}

// Step 807: content table in place of the news table.
void Step807(Step& s)
{
    // The news rows are dropped with the table and not copied to TCONTENT.
    s.Unless(!s.TableExists("TNEWS"), "DROP TABLE TNEWS");
    s.Unless(!s.SequenceExists("TNEWS"), "DROP SEQUENCE TNEWS");
    s.Unless(s.TableExists("TCONTENT"),
             "CREATE TABLE TCONTENT ( FID INTEGER NOT NULL,FCREATEDATE TIMESTAMP DEFAULT current_timestamp "
             "NOT NULL,FUPDATEDATE TIMESTAMP DEFAULT current_timestamp NOT NULL,FTITLE VARCHAR(500) DEFAULT "
             "'' NOT NULL,FFILENAME VARCHAR(500) DEFAULT '' NOT NULL,FTYPE INTEGER DEFAULT 0 NOT NULL,FORDER "
             "INTEGER DEFAULT 0 NOT NULL)");
    s.Unless(s.SequenceExists("TCONTENT"), "CREATE SEQUENCE TCONTENT");
    s.Run("ALTER SEQUENCE TCONTENT RESTART WITH 1");
}

// Step 808: currency codes.
void Step808(Step& s)
{
    // Currencies are addressed by fixed ids. Where a database has no such row, the UPDATE changes
    // nothing and raises no error.
    s.Run("UPDATE TCURRENCY SET FCHARCODE='RUB' WHERE FID=0");
    s.Run("UPDATE TCURRENCY SET FNAME='Евро', FCHARCODE='EUR',FSHNAME='€' WHERE FID=1");
    s.Run("UPDATE TCURRENCY SET FCHARCODE='USD' WHERE FID=2");
    s.Run("UPDATE TCURRENCY SET FCHARCODE='UAH' WHERE FID=3");
}

void Step809(Step& s)
{
    s.Unless(s.ColumnExists("TSALESREPRESEN", "FSERVER_NAME"),
             "ALTER TABLE TSALESREPRESEN ADD FSERVER_NAME  VARCHAR(500) DEFAULT '' NOT NULL");
}

// Step 810: extra fields of document types.
void Step810(Step& s)
{
    s.Unless(s.TableExists("TADM_DOCTYPE_FIELDS"),
             "CREATE TABLE TADM_DOCTYPE_FIELDS (  FID INTEGER NOT NULL,   FIDDOCTYPE INTEGER NOT NULL,   "
             "FNAME VARCHAR(500) DEFAULT '' NOT NULL,  FFIELDNAME VARCHAR(200) NOT NULL,  FFIELDTYPE INTEGER "
             "DEFAULT 1,  FDATATYPE INTEGER DEFAULT 0 NOT NULL,   FVALUESTYPE INTEGER DEFAULT 0 NOT NULL,  "
             "FVISIBLE INTEGER DEFAULT 1 NOT NULL,  FPARTORDER INTEGER DEFAULT 0 NOT NULL,  FCOMMENTS "
             "VARCHAR(1024) DEFAULT '' NOT NULL)");
    s.Unless(s.ConstraintExists("PK_TADM_DOCTYPE_FIELDS"),
             "ALTER TABLE TADM_DOCTYPE_FIELDS ADD CONSTRAINT PK_TADM_DOCTYPE_FIELDS PRIMARY KEY (FID)");
    s.Unless(s.SequenceExists("TADM_DOCTYPE_FIELDS"), "CREATE SEQUENCE TADM_DOCTYPE_FIELDS");
    s.Unless(s.ConstraintExists("FK_TADM_DOCTYPE_FIELDS_1"),
             "ALTER TABLE TADM_DOCTYPE_FIELDS ADD CONSTRAINT FK_TADM_DOCTYPE_FIELDS_1 FOREIGN KEY "
             "(FIDDOCTYPE) REFERENCES TADM_DOCTYPE(FID) ON DELETE CASCADE");
    // One table for each document type 0 to 5; n = 3 gives TADM_DOC3 with the key FK_TADM_DOC3_1.
    // They all refer to TADM_ORDER, so deleting a document there removes its row here, whatever
    // its type.
    for (int n = 0; n <= 5; ++n) {
        const QString table = QStringLiteral("TADM_DOC") + Num(n);
        const QString key = QStringLiteral("FK_TADM_DOC") + Num(n) + QStringLiteral("_1");
        s.Unless(s.TableExists(table),
                 QStringLiteral("CREATE TABLE ") + table + QStringLiteral(" (FIDDOC INTEGER NOT NULL)"));
        s.Unless(s.ConstraintExists(key),
                 QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD CONSTRAINT ") + key
                     + QStringLiteral(" FOREIGN KEY (FIDDOC) REFERENCES TADM_ORDER(FID) ON DELETE CASCADE"));
    }
}

// Step 811: extra fields of clients.
void Step811(Step& s)
{
    s.Unless(s.TableExists("TADM_CLIENTS_FIELDS"), "CREATE TABLE TADM_CLIENTS_FIELDS (FIDCLIENT INTEGER NOT NULL)");
    s.Unless(s.ConstraintExists("FK_TADM_CLIENTS_FIELDS_1"),
             "ALTER TABLE TADM_CLIENTS_FIELDS ADD CONSTRAINT FK_TADM_CLIENTS_FIELDS_1 FOREIGN KEY "
             "(FIDCLIENT) REFERENCES TADM_CLIENTS(FID) ON DELETE CASCADE");
}

// A database that already has the column answers with an error; it is ignored, the step ends
// normally and the version moves on.
void Step812(Step& s)
{
    s.Tolerated("ALTER TABLE TPRODUCTS ADD FAVAILABLEDATE DATE");
}

// Puts the later forms in place of the procedures from step 803. They take the text under another
// parameter name and work on a local copy when it is short enough.
void Step813(Step& s)
{
    s.Run(GetAttrProcedureSql(false, true));
    s.Run(GetAttrProcedureSql(true, true));
}

// The two additions are independent: an error of the first does not keep the second from being
// sent.
void Step814(Step& s)
{
    s.Tolerated("ALTER TABLE TADM_ORDER ADD  FDEBIT_BONUSES  NUMERIC(15,2) DEFAULT 0 NOT NULL");
    s.Tolerated("ALTER TABLE TADM_CLIENTS ADD  FBONUSES  NUMERIC(15,2) DEFAULT 0 NOT NULL");
}

// Step 815: the SEO attributes.
void Step815(Step& s)
{
    struct Seo {
        TAttrDataType dataType;
        const char* title;
    };
    constexpr Seo attributes[] = {
        {adtSeoUrl, "SEO URL (SEO адрес старницы)"},     {adtSeoTitle, "SEO Title (заголовок страницы)"},
        {adtSeoH2, "SEO H1 (заголовок H1)"},             {adtSeoKeywords, "SEO Keywords (Ключевые слова)"},
        {adtSeoDescription, "SEO Description (Мета описание)"},
    };
    for (const Seo& a : attributes) {
        const QString title = QString::fromUtf8(a.title);
        // Looks by data type, not by title, so an attribute the user has renamed is not added
        // again. StoredAttrDataType turns the enumerator into the number the table holds.
        s.Attribute(s.Exists(QStringLiteral("select count(*) from TATTRSETUP where FDATATYPE = %1").arg(StoredAttrDataType(a.dataType))),
                    title, a.dataType);
    }
}

// Step 816: price texts in their own table. The old column goes only once every text is
// safe in the new one; otherwise the step stops and the version stays.
void Step816(Step& s)
{
    s.Unless(s.TableExists("TPRODUCTS_PRICING"),
             "CREATE TABLE TPRODUCTS_PRICING ( FPRODUCTID  INTEGER NOT NULL, FPRICING VARCHAR(4096) DEFAULT '' "
             "NOT NULL)");
    // The key must be there before the copy: it makes a repeated copy fail instead of storing a
    // product's text twice.
    s.Unless(s.ConstraintExists("PK_TPRODUCTS_PRICING"),
             "ALTER TABLE TPRODUCTS_PRICING ADD CONSTRAINT PK_TPRODUCTS_PRICING PRIMARY KEY (FPRODUCTID)");
    s.Unless(s.ConstraintExists("FK_TPRODUCTS_PRICING_1"),
             "ALTER TABLE TPRODUCTS_PRICING ADD CONSTRAINT FK_TPRODUCTS_PRICING_1 FOREIGN KEY (FPRODUCTID) "
             "REFERENCES TPRODUCTS(FID) ON DELETE CASCADE");
    // No old column means the texts were moved earlier, perhaps by a run that ended after the drop
    // but before its version was stored.
    if (!s.ColumnExists("TPRODUCTS", "FPRICEXML"))
        return;
    // Fails as a whole if a single text is too long for 4096 characters or is null, or if a
    // product already has its row from an earlier run.
    s.Tolerated("INSERT INTO TPRODUCTS_PRICING (FPRODUCTID,FPRICING) SELECT FID, FPRICEXML FROM TPRODUCTS");
    // The copy above moves all texts or none; the ones that fit are moved on their own, so
    // that what is left (and counted below) is what cannot be moved.
    s.Run("INSERT INTO TPRODUCTS_PRICING (FPRODUCTID,FPRICING) SELECT P.FID, P.FPRICEXML FROM TPRODUCTS P "
          "WHERE P.FPRICEXML is not null and P.FPRICEXML <> '' and CHAR_LENGTH(P.FPRICEXML) <= 4096 and "
          "not exists (select 1 from TPRODUCTS_PRICING X where X.FPRODUCTID = P.FID)");
    // Compares the texts themselves, not just the presence of a row, so a row with a different
    // text counts as missing too. Null and empty texts are left out, as they hold nothing to lose.
    // Of 500 texts with two over 4096 characters, the bulk copy fails, the second insert moves 498
    // and this gives 2.
    const qint64 missing = s.Target()
                               .SelectInteger("select count(*) from TPRODUCTS P where P.FPRICEXML is not null "
                                              "and P.FPRICEXML <> '' and not exists (select 1 from "
                                              "TPRODUCTS_PRICING X where X.FPRODUCTID = P.FID and "
                                              "X.FPRICING = P.FPRICEXML)")
                               .value_or(0);
    // Throwing here keeps the DROP below from running and RunSchemaUpgrade from storing the
    // version, so the next run tries this step again with the old column still in place.
    if (missing > 0)
        throw std::runtime_error(
            QStringLiteral("Тексты цен перенесены в TPRODUCTS_PRICING не полностью: не перенесено "
                           "текстов — %1 (текст длиннее 4096 символов или пустое значение). Столбец "
                           "FPRICEXML сохранён, обновление структуры базы данных остановлено на версии 816.")
                .arg(missing)
                .toStdString());
    s.Run("ALTER TABLE TPRODUCTS DROP FPRICEXML");
}

// Step 817: product sets.
void Step817(Step& s)
{
    // Types and groups are made before the tables that refer to them. Deleting a type removes its
    // values and its places in groups, and deleting a group removes its items, all through the
    // cascades below.
    s.Unless(s.TableExists("TPROD_SET_TYPE"),
             "CREATE TABLE TPROD_SET_TYPE (  FID INTEGER NOT NULL,   FMODE INTEGER DEFAULT 0 NOT NULL,   "
             "FNUMBER   VARCHAR(20) DEFAULT '' NOT NULL,  FNAME VARCHAR(255) DEFAULT '' NOT NULL,   FSHNAME "
             "VARCHAR(255) DEFAULT '' NOT NULL,   FSIGN   VARCHAR(20) DEFAULT '' NOT NULL,  FORDER INTEGER "
             "DEFAULT 0 NOT NULL  )");
    s.Unless(s.ConstraintExists("PK_TPROD_SET_TYPE"),
             "ALTER TABLE TPROD_SET_TYPE ADD CONSTRAINT PK_TPROD_SET_TYPE PRIMARY KEY (FID)");
    s.Unless(s.SequenceExists("TPROD_SET_TYPE"), "CREATE SEQUENCE TPROD_SET_TYPE");
    s.Unless(s.TableExists("TPROD_SET_TYPE_VALUE"),
             "CREATE TABLE TPROD_SET_TYPE_VALUE (  FID INTEGER NOT NULL,   FIDSET_TYPE  INTEGER NOT NULL,   "
             "FIDPRODUCT  INTEGER DEFAULT 0 NOT NULL,   FNUMBER   VARCHAR(20) DEFAULT '' NOT NULL,  FNAME "
             "VARCHAR(255) DEFAULT '' NOT NULL,   FORDER INTEGER DEFAULT 0 NOT NULL  )");
    s.Unless(s.ConstraintExists("PK_TPROD_SET_TYPE_VALUE"),
             "ALTER TABLE TPROD_SET_TYPE_VALUE ADD CONSTRAINT PK_TPROD_SET_TYPE_VALUE PRIMARY KEY (FID)");
    s.Unless(s.ConstraintExists("FK_TPROD_SET_TYPE_VALUE_1"),
             "ALTER TABLE TPROD_SET_TYPE_VALUE ADD CONSTRAINT FK_TPROD_SET_TYPE_VALUE_1 FOREIGN KEY "
             "(FIDSET_TYPE) REFERENCES TPROD_SET_TYPE (FID) ON DELETE CASCADE");
    s.Unless(s.SequenceExists("TPROD_SET_TYPE_VALUE"), "CREATE SEQUENCE TPROD_SET_TYPE_VALUE");
    s.Unless(s.TableExists("TPROD_SET_GROUP"),
             "CREATE TABLE TPROD_SET_GROUP (   FID   INTEGER NOT NULL,  FNUMBER   VARCHAR(20) DEFAULT '' NOT "
             "NULL,  FNAME   VARCHAR(255) DEFAULT '' NOT NULL  )");
    s.Unless(s.ConstraintExists("PK_TPROD_SET_GROUP"),
             "ALTER TABLE TPROD_SET_GROUP ADD CONSTRAINT PK_TPROD_SET_GROUP PRIMARY KEY (FID)");
    s.Unless(s.SequenceExists("TPROD_SET_GROUP"), "CREATE SEQUENCE TPROD_SET_GROUP");
    s.Unless(s.TableExists("TPROD_SET_GROUP_ITEMS"),
             "CREATE TABLE TPROD_SET_GROUP_ITEMS (   FIDSET_GROUP  INTEGER NOT NULL,   FIDSET_TYPE  INTEGER "
             "NOT NULL,   FQTY  NUMERIC(15,2) DEFAULT 0 NOT NULL,  FREQUIRED INTEGER DEFAULT 0 NOT NULL,  "
             "FORDER INTEGER DEFAULT 0 NOT NULL   )");
    // The pair as key means that a type can stand in a group only once.
    s.Unless(s.ConstraintExists("PK_TPROD_SET_GROUP_ITEMS"),
             "ALTER TABLE TPROD_SET_GROUP_ITEMS ADD CONSTRAINT PK_TPROD_SET_GROUP_ITEMS PRIMARY KEY "
             "(FIDSET_GROUP, FIDSET_TYPE)");
    s.Unless(s.ConstraintExists("FK_TPROD_SET_GROUP_ITEMS_1"),
             "ALTER TABLE TPROD_SET_GROUP_ITEMS ADD CONSTRAINT FK_TPROD_SET_GROUP_ITEMS_1 FOREIGN KEY "
             "(FIDSET_GROUP) REFERENCES TPROD_SET_GROUP (FID) ON DELETE CASCADE");
    s.Unless(s.ConstraintExists("FK_TPROD_SET_GROUP_ITEMS_2"),
             "ALTER TABLE TPROD_SET_GROUP_ITEMS ADD CONSTRAINT FK_TPROD_SET_GROUP_ITEMS_2 FOREIGN KEY "
             "(FIDSET_TYPE) REFERENCES TPROD_SET_TYPE (FID) ON DELETE CASCADE");
}

// Step 818: set group of a product.
void Step818(Step& s)
{
    // Group 0, "нет", must come first: the column added next gives 0 to every product, and the
    // foreign key after it requires that row.
    s.Unless(s.RowExists("TPROD_SET_GROUP", "FID", 0),
             "INSERT INTO TPROD_SET_GROUP (FID, FNUMBER, FNAME) VALUES (0, '', 'нет')");
    s.Unless(s.ColumnExists("TPRODUCTS", "FIDSETGROUP"),
             "ALTER TABLE TPRODUCTS   ADD FIDSETGROUP INTEGER  DEFAULT 0 NOT NULL");
    // No cascade here, unlike the keys of step 817: Firebird refuses to delete a group while a
    // product still uses it.
    s.Unless(s.ConstraintExists("FK_TPRODUCTS_SETGROUP"),
             "ALTER TABLE TPRODUCTS ADD CONSTRAINT FK_TPRODUCTS_SETGROUP FOREIGN KEY (FIDSETGROUP) REFERENCES "
             "TPROD_SET_GROUP (FID)");
}

// Step 819: an order of a shop site is known by the site profile it came from, its id and which
// of the orders sent under that id it is, not by the address the record names. The old key goes;
// the look-up indexes' pass makes the new one once the columns are there.
void Step819(Step& s)
{
    // Orders stored earlier get an empty site and number 0. EnsureLookupIndexes reads the empty
    // site as "stored before the profile was kept" and builds their key from other columns.
    s.Unless(s.ColumnExists("TADM_ORDER", "FSYNCSITE"),
             "ALTER TABLE TADM_ORDER ADD FSYNCSITE VARCHAR(255) DEFAULT '' NOT NULL");
    s.Unless(s.ColumnExists("TADM_ORDER", "FSYNCSEQ"), "ALTER TABLE TADM_ORDER ADD FSYNCSEQ INTEGER DEFAULT 0 NOT NULL");
    // An index of this name would be taken as present by EnsureLookupIndexes and never rebuilt, so
    // the old one has to be dropped for the new expression to take its place.
    s.Unless(!s.IndexExists(QLatin1String(kSiteOrderKey)), QStringLiteral("DROP INDEX %1").arg(QLatin1String(kSiteOrderKey)));
}

// Step 820: the lock table of the price-list import (app/data/sharing.h, TJobLock): row 1 is the
// lock, row 2 names its holder. Programs before this step made it themselves at their first
// import, with the same columns; such a table stays as it is.
void Step820(Step& s)
{
    // The primary key is part of the CREATE here, so the one check covers both.
    s.Unless(s.TableExists("TIMPORT_RUN"),
             "CREATE TABLE TIMPORT_RUN (FID INTEGER NOT NULL, FFILE VARCHAR(1000), FSTARTED TIMESTAMP, FHOST "
             "VARCHAR(200), CONSTRAINT PK_TIMPORT_RUN PRIMARY KEY (FID))");
    // The rows have checks of their own, because a table that was there before may hold them
    // already.
    s.Unless(s.RowExists("TIMPORT_RUN", "FID", 1), "INSERT INTO TIMPORT_RUN (FID) VALUES (1)");
    s.Unless(s.RowExists("TIMPORT_RUN", "FID", 2), "INSERT INTO TIMPORT_RUN (FID) VALUES (2)");
}

// Step 821: the changes a shop site took that the program could not store yet
// (documents/data/sitesent.h), kept with the database so that no program on it sends one twice.
void Step821(Step& s)
{
    s.Unless(s.TableExists("TSITE_SENT"),
             "CREATE TABLE TSITE_SENT (FKEY VARCHAR(200) NOT NULL, FSITE VARCHAR(255) DEFAULT '' NOT NULL, FSENT "
             "TIMESTAMP DEFAULT CURRENT_TIMESTAMP, CONSTRAINT PK_TSITE_SENT PRIMARY KEY (FKEY))");
}

// Step 822: a note of a change a shop site took stands for what was sent (FWHAT) to one part of
// one record, and any stored change of that part takes it away, whoever stores it; notes of the
// step before, which hold no such thing, cannot be matched and go. Document states are found by
// name, so a name is one state: duplicates are merged into the first of their name.
void Step822(Step& s)
{
    // Rows that exist at this moment get an empty FWHAT, which is how the DELETE below knows them.
    // On a repeated run it leaves notes that do say what was sent.
    s.Unless(s.ColumnExists("TSITE_SENT", "FWHAT"), "ALTER TABLE TSITE_SENT ADD FWHAT VARCHAR(200) DEFAULT '' NOT NULL");
    s.Run("DELETE FROM TSITE_SENT WHERE FWHAT = ''");
    // Any UPDATE that changes an order's FSATUS drops its note: for order 57 the key is 'state
    // 57'. IS DISTINCT FROM also sees a change from or to null, which a plain <> would miss.
    s.Run("CREATE OR ALTER TRIGGER TADM_ORDER_SITE_SENT FOR TADM_ORDER ACTIVE AFTER UPDATE POSITION 100 AS "
          "BEGIN IF (NEW.FSATUS IS DISTINCT FROM OLD.FSATUS) THEN DELETE FROM TSITE_SENT WHERE FKEY = 'state ' || "
          "NEW.FID; END");
    // Fires for a deleted row as well as for a changed FLOCKED or FSERVER_NAME. The key is built
    // from OLD.FID because a deleted row has no new values.
    s.Run("CREATE OR ALTER TRIGGER TADM_WORKPLACE_SITE_SENT FOR TADM_WORKPLACE ACTIVE AFTER UPDATE OR DELETE "
          "POSITION 100 AS BEGIN IF (DELETING OR NEW.FLOCKED IS DISTINCT FROM OLD.FLOCKED OR NEW.FSERVER_NAME IS "
          "DISTINCT FROM OLD.FSERVER_NAME) THEN DELETE FROM TSITE_SENT WHERE FKEY = 'account ' || OLD.FID; END");
    s.Run("CREATE OR ALTER TRIGGER TADM_ORDER_SITE_SENT_GONE FOR TADM_ORDER ACTIVE AFTER DELETE POSITION 100 AS "
          "BEGIN DELETE FROM TSITE_SENT WHERE FKEY = 'state ' || OLD.FID; END");
    // The unique index is made last, so finding it proves that the merging below was completed.
    // The statements above this line may run again without harm.
    if (s.IndexExists("UQ_TORDER_STATE_FNAME"))
        return;
    // The lowest id among the states that share the name of state %1. With ids 2 and 5 of one name
    // and 7 of another, 5 gives 2.
    const char* first = "(SELECT MIN(s2.FID) FROM TORDER_STATE s1 JOIN TORDER_STATE s2 ON s2.FNAME = s1.FNAME WHERE "
                        "s1.FID = %1)";
    // True when a lower id has the same name as state %1. In that example it holds for 5 alone, so
    // rows that point to 2 or 7 are not touched.
    const char* later = "EXISTS (SELECT 1 FROM TORDER_STATE s1 JOIN TORDER_STATE s2 ON s2.FNAME = s1.FNAME AND s2.FID "
                        "< s1.FID WHERE s1.FID = %1)";
    // Orders and then the history are moved to the surviving state before the duplicates are
    // deleted; the other way round, the names needed to find that state would be gone.
    s.Run(QStringLiteral("UPDATE TADM_ORDER o SET o.FSATUS = %1 WHERE %2")
              .arg(QString::fromLatin1(first).arg(QStringLiteral("o.FSATUS")),
                   QString::fromLatin1(later).arg(QStringLiteral("o.FSATUS"))));
    s.Run(QStringLiteral("UPDATE TADMORDER_STATE_HISTROY h SET h.FIDORDER_STATE = %1 WHERE %2")
              .arg(QString::fromLatin1(first).arg(QStringLiteral("h.FIDORDER_STATE")),
                   QString::fromLatin1(later).arg(QStringLiteral("h.FIDORDER_STATE"))));
    // Of the ids 2, 5 and 9 with one name, 5 and 9 go. The first of a name never qualifies, so it
    // does not matter in which order the rows are removed.
    s.Run("DELETE FROM TORDER_STATE d WHERE EXISTS (SELECT 1 FROM TORDER_STATE k WHERE k.FNAME = d.FNAME AND k.FID < "
          "d.FID)");
    s.Unless(!s.IndexExists("IX_TORDER_STATE_1"), "DROP INDEX IX_TORDER_STATE_1");
    // Can be made only when no name occurs twice. From then on the database refuses a second state
    // of the same name.
    s.Run("CREATE UNIQUE INDEX UQ_TORDER_STATE_FNAME ON TORDER_STATE (FNAME)");
}

using StepFunction = void (*)(Step&);
// A step is found by its place: the step number minus kFirstUpgradeStep. New ones go at the end,
// together with a higher kLastUpgradeStep; moving or removing one would make databases run the
// wrong step.
constexpr StepFunction kSteps[] = {Step800, Step801, Step802, Step803, Step804, Step805, Step806,
                                   Step807, Step808, Step809, Step810, Step811, Step812, Step813,
                                   Step814, Step815, Step816, Step817, Step818, Step819,
                                   Step820, Step821, Step822};
// Compares the number of entries only; their order has to be kept by hand.
static_assert(std::size(kSteps) == kLastUpgradeStep - kFirstUpgradeStep + 1);

} // namespace

// Replaces the hook set before; an empty one turns reporting off. There is no lock, so it should
// not be changed while an upgrade is running on another thread.
void SetUpgradeProgressHook(UpgradeProgressHook hook)
{
    ProgressHook() = std::move(hook);
}

// The version is the number of the step to run next, not of the last one done. Outside the range
// no step applies and nothing is sent or stored; that includes a database already at
// kLastUpgradeStep + 1. An exception from a step passes to the caller, and the versions stored
// before it stay.
std::optional<int> RunSchemaUpgrade(TUpgradeTarget& target, int version)
{
    if (version < kFirstUpgradeStep || version > kLastUpgradeStep)
        return std::nullopt;
    // With 822 as the last step, version 821 runs 821 and stores 822, then runs 822, stores 823
    // and returns 823.
    for (int number = version; number <= kLastUpgradeStep; ++number) {
        if (ProgressHook())
            ProgressHook()(number);
        Step step(target);
        kSteps[number - kFirstUpgradeStep](step);
        // Reached only when the step has returned. A step that throws is therefore repeated from
        // its first statement, which is the reason for all the checks inside the steps.
        target.StoreSchemaVersion(number + 1);
    }
    return kLastUpgradeStep + 1;
}

// Works from what the database lacks rather than from a version, so it can be called again at
// will. Failures to create an index do not leave this function, but those of the look-up queries
// do.
void EnsureLookupIndexes(TUpgradeTarget& target)
{
    // The download finds orders by the site's id and clients by e-mail and telephone, and
    // numbers each order it stores.
    static const QString kNumberIndex =
        QStringLiteral("CREATE DESCENDING INDEX IX_TADM_ORDER_4 ON TADM_ORDER COMPUTED BY (%1)")
            .arg(QLatin1String(kDocNumberKey));
    // The name must be the very one in the statement beside it: the checks below go by the name,
    // and with a different one the index would be sent again on each call.
    static const std::pair<const char*, QString> kIndexes[] = {
        {"IX_TADM_WORKPLACE_2", QStringLiteral("CREATE INDEX IX_TADM_WORKPLACE_2 ON TADM_WORKPLACE (FEMAIL)")},
        {"IX_TADM_WORKPLACE_3", QStringLiteral("CREATE INDEX IX_TADM_WORKPLACE_3 ON TADM_WORKPLACE (FPHONE)")},
        {"IX_TADM_ORDER_3", QStringLiteral("CREATE INDEX IX_TADM_ORDER_3 ON TADM_ORDER (FSYNCID)")},
        {"IX_TADM_ORDER_4", kNumberIndex},
    };
    QStringList names;
    for (const auto& [name, ddl] : kIndexes)
        names << Quoted(QLatin1String(name));
    names << Quoted(QLatin1String(kSiteOrderKey));
    const QString present = QStringLiteral("select count(*) from rdb$indices where rdb$index_name in (%1)");
    // The usual case costs a single query: four look-up indexes and the site key, so a count of 5
    // means there is nothing to do.
    if (target.SelectInteger(present.arg(names.join(QLatin1Char(',')))).value_or(0) == qint64(names.size()))
        return;
    for (const auto& [name, ddl] : kIndexes) {
        if (target.SelectInteger(present.arg(Quoted(QLatin1String(name)))).value_or(0) > 0)
            continue;
        // These indexes only make searches faster, so a failure is passed over; the index is still
        // absent at the next call and is tried again.
        try {
            target.ExecUpgradeSQL(ddl);
        } catch (const std::exception&) {
        }
    }
    if (target.SelectInteger(present.arg(Quoted(QLatin1String(kSiteOrderKey)))).value_or(0) > 0)
        return;
    // The key needs the columns of step 819; a database before it gets it after that step.
    if (target.SelectInteger(QStringLiteral("select count(*) from rdb$relation_fields where rdb$relation_name = "
                                             "'TADM_ORDER' and rdb$field_name = 'FSYNCSEQ'"))
            .value_or(0)
        == 0)
        return;
    // A site's order is stored once: the site profile it came from, its id and which of the
    // orders sent under that id it is are unique where the site gave an id. Orders stored before
    // the profile was kept are keyed by the address they name, as they were. Orders a database
    // holds twice already stay as they are (either may carry the user's work): the key adds
    // their own id to the rows up to the highest of them, and the download finds such an order
    // by its look-up before it could store it a third time.
    auto siteKey = [](const QString& row) {
        // `row` is a table alias with its dot, or empty for the index itself. Site "shop", id 15
        // and number 0 give '1|shop|15|0'. The leading 0 or 1 keeps the two forms from ever being
        // equal, and the bars keep neighbouring values from running together.
        return QStringLiteral("IIF(%1FSYNCSITE = '', '0|' || %1FSERVER_NAME || '|' || %1FSYNCID, "
                              "'1|' || %1FSYNCSITE || '|' || %1FSYNCID || '|' || %1FSYNCSEQ)")
            .arg(row);
    };
    // The highest id among orders that share their key with another one. An empty result is taken
    // to mean that there are no duplicates.
    const std::optional<qint64> lastDuplicate = target.SelectInteger(
        QStringLiteral("select max(o.FID) from TADM_ORDER o where o.FSYNCID > 0 and exists (select 1 from TADM_ORDER d "
                       "where d.FSYNCID = o.FSYNCID and d.FID <> o.FID and %1 = %2)")
            .arg(siteKey(QStringLiteral("d.")), siteKey(QStringLiteral("o."))));
    // If orders 40 and 52 have the same key, the limit is 52: each order up to 52 gets its own id
    // added and so becomes unique, while those from 53 on must differ by the plain key. The limit
    // is written into the index expression and stays as it was when the index was made.
    const QString key = lastDuplicate ? QStringLiteral("%1 || IIF(FID <= %2, '|' || FID, '')").arg(siteKey(QString())).arg(*lastDuplicate)
                                      : siteKey(QString());
    try {
        // Orders without a site id give NULL, and a Firebird unique index accepts any number of
        // nulls, so they never collide.
        target.ExecUpgradeSQL(QStringLiteral("CREATE UNIQUE INDEX %1 ON TADM_ORDER COMPUTED BY (IIF(FSYNCID > 0, %2, NULL))")
                                  .arg(QLatin1String(kSiteOrderKey), key));
    } catch (const std::exception& e) {
        // Mostly the table in use; then a later start makes it. Whatever the cause, the user is
        // told: until it exists, two downloads at once may store one order twice.
        AppLog().Add(QStringLiteral("Ключ, не дающий сохранить заказ сайта дважды (%1), не создан: %2. Программа "
                                    "попробует снова при следующем запуске.")
                         .arg(QLatin1String(kSiteOrderKey), QString::fromUtf8(e.what()).simplified()));
    }
}

// The sequence value serves both as id and as FORDER, which puts a new view behind those made
// earlier. The id is returned so that columns can be added to it.
int AddDefaultView(TUpgradeTarget& target, const QString& title, int docType, int docSubtype)
{
    const qint64 id = target.NextValue(QStringLiteral("TPRODVIDLIST"));
    QString sql;
    // Subtype 0 leaves FDOCSUBTYPE out of the statement, because step 800 makes its journals
    // before step 804 adds that column; afterwards the column's default supplies the 0.
    if (docSubtype == 0)
        sql = QStringLiteral("INSERT INTO TPRODVIDLIST (FID, FTYPE, FORDER, FTITLE,  FDOCTYPE,   FHEIGHT, "
                             "FHEIGHTFIXED, FCOLLINES, FROWLINES)  VALUES (")
              + Num(id) + QStringLiteral(",0, ") + Num(id) + QStringLiteral(", ") + Quoted(title)
              + QStringLiteral(", ") + Num(docType) + QStringLiteral(",18, 1, 1, 1)");
    else
        sql = QStringLiteral("INSERT INTO TPRODVIDLIST (FID, FTYPE, FORDER, FTITLE,  FDOCTYPE, FDOCSUBTYPE,  "
                             "FHEIGHT, FHEIGHTFIXED, FCOLLINES, FROWLINES)  VALUES (")
              + Num(id) + QStringLiteral(",0, ") + Num(id) + QStringLiteral(", ") + Quoted(title)
              + QStringLiteral(", ") + Num(docType) + QStringLiteral(" , ") + Num(docSubtype)
              + QStringLiteral(",18, 1, 1, 1)");
    target.ExecUpgradeSQL(sql);
    return int(id);
}

// Adds one column to the view with the given id. Once step 804 has made the foreign key, that view
// must exist. Columns appear in the order of the calls, because FORDER takes the same growing
// sequence value as FID.
int AddDefaultViewColumn(TUpgradeTarget& target, int view, const QString& title, const QString& field,
                         int width, int align, int filterColumn, int footerTotal)
{
    const qint64 id = target.NextValue(QStringLiteral("TPRODVIDDATA"));
    // The sort order stays 0: a column numbered 1 or 2 would otherwise come up sorted.
    const QString sql =
        QStringLiteral("INSERT INTO TPRODVIDDATA (FID, FIDPRODVIDLIST, FIDATTRSETUP, FORDER, FISHTML, FTYPE, "
                       "FTITLE, FWIDTH, FWIDTHFIXED, FALIGN, FSORTORDER, FSCRIPT, FFILTERCOLUMN, FCALCTOTAL, "
                       "FINTFIELDNAME) VALUES (")
        + Num(id) + QStringLiteral(", ") + Num(view) + QStringLiteral(", 0, ") + Num(id)
        + QStringLiteral(", 0, 0, ") + Quoted(title) + QStringLiteral(", ") + Num(width)
        + QStringLiteral(",1, ") + Num(align) + QStringLiteral(", 0, '@VALUE', ") + Num(filterColumn)
        + QStringLiteral(", ") + Num(footerTotal) + QStringLiteral(", ") + Quoted(field) + QStringLiteral(")");
    target.ExecUpgradeSQL(sql);
    return int(id);
}

// Builds the text of a stored procedure that picks one attribute's value out of a product's
// attribute text. It looks up the attribute's id by column name, then searches for the tag made of
// that id. In '12~tred~n15~tblue' attribute 15 gives 'blue'. The two flags choose the result type
// and the form of the parameter.
QString GetAttrProcedureSql(bool asFloat, bool laterForm)
{
    const QString name = asFloat ? QStringLiteral("GETATTRASFLOAT") : QStringLiteral("GETATTRASSTRING");
    const QString resultType = asFloat ? QStringLiteral("FLOAT") : QStringLiteral("VARCHAR(500)");
    // The answer when the attribute is unknown, its tag is not in the text, or the value is empty.
    const QString empty = asFloat ? QStringLiteral("0.0") : QStringLiteral("''");
    // The cast raises an error in the database for a value that is not a number.
    const QString found = asFloat ? QStringLiteral("CAST(VVALUE AS FLOAT)") : QStringLiteral("VVALUE");

    // The search over one framed text: the first "~n" + id + "~t" marks the value, which runs
    // to the next "~n" and is cut to 500 characters.
    auto search = [&](const QString& text, const QString& indent) {
        QStringList l;
        l << indent + QStringLiteral("VPOS = POSITION(VTAG IN ") + text + QStringLiteral(");");
        l << indent + QStringLiteral("IF (VPOS > 0) THEN");
        l << indent + QStringLiteral("BEGIN");
        // Starts right after the tag. In '~n12~tred~n15~tblue~n' the tag '~n15~t' stands at 10 and
        // is 6 long, so the value is read from 16 as 'blue~n' and then cut at the '~n' to 'blue'.
        l << indent + QStringLiteral("  VVALUE = SUBSTRING(") + text
                 + QStringLiteral(" FROM VPOS + CHAR_LENGTH(VTAG) FOR 500);");
        l << indent + QStringLiteral("  VPOS = POSITION('~n' IN VVALUE);");
        l << indent + QStringLiteral("  IF (VPOS > 0) THEN VVALUE = LEFT(VVALUE, VPOS - 1);");
        l << indent + QStringLiteral("  IF (VVALUE <> '') THEN ARESULT = ") + found + QStringLiteral(";");
        l << indent + QStringLiteral("END");
        return l;
    };

    QStringList l;
    l << QStringLiteral("CREATE OR ALTER PROCEDURE ") + name + QStringLiteral(" (");
    l << (laterForm ? QStringLiteral("  ASOURCE_B BLOB SUB_TYPE 1 SEGMENT SIZE 80,")
                    : QStringLiteral("  ASOURCE BLOB SUB_TYPE 1 SEGMENT SIZE 80,"));
    l << QStringLiteral("  AFIELDNAME VARCHAR(200))");
    l << QStringLiteral("RETURNS (");
    l << QStringLiteral("  ARESULT ") + resultType + QStringLiteral(")");
    l << QStringLiteral("AS");
    // The parameter is called ASOURCE_B in this form, which leaves the name ASOURCE free for the
    // short local copy.
    if (laterForm)
        l << QStringLiteral("DECLARE VARIABLE ASOURCE VARCHAR(4000);");
    l << QStringLiteral("DECLARE VARIABLE VID INTEGER;");
    l << QStringLiteral("DECLARE VARIABLE VTAG VARCHAR(50);");
    l << QStringLiteral("DECLARE VARIABLE VPOS INTEGER;");
    l << QStringLiteral("DECLARE VARIABLE VVALUE VARCHAR(500);");
    l << QStringLiteral("BEGIN");
    l << QStringLiteral("  ARESULT = ") + empty + QStringLiteral(";");
    // If no attribute has this column name the loop body is not entered and the default set above
    // is returned.
    l << QStringLiteral("  FOR SELECT FIRST 1 FID FROM TATTRSETUP WHERE FFIELDNAME = UPPER(:AFIELDNAME) "
                        "INTO :VID DO");
    l << QStringLiteral("  BEGIN");
    // The marks on both sides keep id 5 from matching inside 15 or 51.
    l << QStringLiteral("    VTAG = '~n' || VID || '~t';");
    if (laterForm) {
        // A text too long for the short local copy is searched as it is instead of failing.
        l << QStringLiteral("    IF (CHAR_LENGTH(ASOURCE_B) <= 4000) THEN");
        l << QStringLiteral("    BEGIN");
        l << QStringLiteral("      ASOURCE = ASOURCE_B;");
        // Framing the text with '~n' lets the first entry match the tag and gives the last value
        // an end mark like the others.
        l << search(QStringLiteral("'~n' || ASOURCE || '~n'"), QStringLiteral("      "));
        l << QStringLiteral("    END");
        l << QStringLiteral("    ELSE");
        l << QStringLiteral("    BEGIN");
        l << search(QStringLiteral("'~n' || ASOURCE_B || '~n'"), QStringLiteral("      "));
        l << QStringLiteral("    END");
    } else {
        l << search(QStringLiteral("'~n' || ASOURCE || '~n'"), QStringLiteral("    "));
    }
    l << QStringLiteral("  END");
    // Makes the procedure usable in a SELECT; standing after the loop, it returns exactly one row
    // whether or not a value was found.
    l << QStringLiteral("  SUSPEND;");
    l << QStringLiteral("END");
    return l.join(QLatin1Char('\r'));
}

} // namespace kv
