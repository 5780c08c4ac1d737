// The batch worker on a real database: what each change writes, the values that do not fit,
// the reference rows it adds, the run that fails part-way (nothing stands), deleting with the
// dependent rows, and linking picture files from a real folder; what a run announces.

#include "importexport/batch/batchprocessingthread.h"

#include "app/data/recordchanges.h"
#include "app/uattrsetup.h"
#include "grid/uiff.h"
#include "tests/support/upgradeddb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kv;
using kvtest::SqlExec;
using kvtest::SqlRows;

namespace {

// One notification of the worker, kept in order of arrival; the callback's last number and flag
// are dropped.
struct Report {
    int kind;
    QString text;
};

// Gives each test a fresh database with two categories and two products. A test builds settings,
// Snapshot reads the products those settings need, and Run plays the batch to its end, leaving the
// notifications in reports and the failure text in failure.
class BatchWorker : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The attribute list takes no connection and outlives a test, so it is emptied here and
        // again in TearDown.
        FreeAttrSetupList();
        connection = kvtest::ConnectTo(db.path());
        // One attribute for each kind of value the tests set; the columns are then read back from
        // tproducts by these names.
        AddNewAttribute(connection.get(), "Цвет", adtString, atCommon, "FCOLOR");
        AddNewAttribute(connection.get(), "Вес", adtFloat, atCommon, "FWEIGHT");
        AddNewAttribute(connection.get(), "Штук", adtInteger, atCommon, "FPIECES");
        AddNewAttribute(connection.get(), "Поступление", adtDate, atCommon, "FARRIVAL");
        AddNewAttribute(connection.get(), "Опт", adtPrice, atCommon, "FPRICEOPT");
        SqlExec(db.path(), "insert into tdirectories (fid, fparent, fname) values (10, 0, 'Инструмент')");
        SqlExec(db.path(), "insert into tdirectories (fid, fparent, fname) values (20, 0, 'Распродажа')");
        // The two products carry awkward text on purpose: a slash in the number matters for
        // picture file names, and a quote in the name for values built from it.
        Product(1, "A1", "Молоток", 200);
        Product(2, "B/2", "Kid's", 50);
    }
    void TearDown() override { FreeAttrSetupList(); }

    // Adds a product to category 10. The one parameter :p fills both price columns, so they start
    // equal and a markup of just one of them shows. Parameters also carry the quote in "Kid's"
    // without escaping.
    void Product(int id, const QString& number, const QString& name, double price)
    {
        auto q = CreateNativeQuery(connection.get());
        q->SetSQL("insert into tproducts (fid, fiddirectories, fnumber, fname, fprice, fpriceopt) "
                  "values (:id, 10, :n, :name, :p, :p)");
        q->SetParamIntegerByName("id", id);
        q->SetParamStringByName("n", number);
        q->SetParamStringByName("name", name);
        q->SetParamFloatByName("p", price);
        q->ExecSQL();
    }
    // The listed products with the fields read from the database, as the window would hand them.
    TBatchSnapshot Snapshot(const TBatchSettings& settings, const QString& where = "1=1",
                            const QStringList& missing = {})
    {
        // The settings decide which fields the worker needs, so a snapshot belongs to the settings
        // it was built from.
        const QStringList fields = BatchSnapshotFields(settings);
        std::vector<bool> present;
        QString select = "select fid";
        for (const QString& f : fields) {
            present.push_back(!missing.contains(f));
            // Name columns of the list (FMANUFACTURER, FMEASURE, ...) are no product columns.
            const bool column = !SqlRows(db.path(), "select 1 from rdb$relation_fields where rdb$relation_name = "
                                                    "'TPRODUCTS' and rdb$field_name = '" + f + "'").empty();
            // A field that is missing or is no product column still selects an empty string. That
            // keeps one cell per field, in the order of fields; the cast turns every value into
            // text.
            select += present.back() && column ? ", cast(" + f + " as varchar(300))" : ", ''";
        }
        TBatchSnapshot snapshot;
        snapshot.SetFields(fields, present, BatchSnapshotNumeric(settings.Mode));
        // The first cell is the product's id; the rest line up with fields. Ordering by fid fixes
        // the order in which products are handed to the worker, which the failing run relies on.
        for (const QStringList& row : SqlRows(db.path(), select + " from tproducts where " + where + " order by fid"))
            snapshot.AddRow(row[0].toInt(), row.mid(1));
        return snapshot;
    }
    // Runs one batch and waits for it. A failed ASSERT here leaves just this function, not the
    // calling test, and failure then still holds the previous run's text.
    void Run(const TBatchSettings& settings, TBatchSnapshot snapshot)
    {
        reports.clear();
        TBatchProcessingThread worker(connection.get(), settings, std::move(snapshot),
                                      [this](TThreadCommand*, int kind, const QString& text, int, bool) {
                                          reports.push_back({kind, text});
                                      });
        worker.Start();
        // The wait must come before reading the result and before the worker, a local object, goes
        // away.
        ASSERT_TRUE(WaitForThreadCommands(120000));
        failure = worker.FailureText();
    }
    void Run(const TBatchSettings& settings) { Run(settings, Snapshot(settings)); }
    QStringList Texts(int kind) const
    {
        QStringList out;
        for (const Report& r : reports)
            if (r.kind == kind)
                out << r.text;
        return out;
    }
    // One value per product in order of fid, so expected lists read product 1, product 2 and so
    // on. The column may be any SQL expression, as the change time test uses.
    QStringList Column(const QString& column, const QString& where = "1=1") const
    {
        QStringList out;
        for (const QStringList& row :
             SqlRows(db.path(), "select " + column + " from tproducts where " + where + " order by fid"))
            out << row.value(0);
        return out;
    }
    // Settings for writing one value into one field. With the default limit of 0 the values in
    // these tests are written whole.
    static TBatchSettings SetValue(const QString& field, TAttrDataType dataType, const QString& value, int limit = 0)
    {
        TBatchSettings s;
        s.Mode = bmSetAttrValue;
        s.FieldName = field;
        s.DataType = dataType;
        s.ValueText = value;
        s.LengthLimit = limit;
        return s;
    }

    kvtest::UpgradedDatabase db;
    std::unique_ptr<TNativeConnectionFirebird> connection;
    std::vector<Report> reports;
    QString failure;
};

} // namespace

TEST_F(BatchWorker, SettingAnAttributeWritesEachProductsValueOrLeavesAProductWhoseValueDoesNotFit)
{
    struct Case {
        const char* name;
        TBatchSettings settings;
        QString column;
        QStringList expected;
        int errorLines;
    };
    // The cases share one database and their order matters: "products stay" expects what an
    // earlier case wrote. FWEIGHT gets -5, so the two refused texts after it must still show
    // -5.000000, and FPIECES keeps its 12 in the same way. In "1.250,50 руб" the dot groups
    // thousands and the comma is the decimal mark, giving 1250.5.
    const Case cases[] = {
        {"own name followed by a word, a quote carried as it is", SetValue("FCOLOR", adtString, "[@FNAME] new"), "FCOLOR",
         {"Молоток new", "Kid's new"}, 0},
        {"own number followed by -old", SetValue("FCOLOR", adtString, "[@FNUMBER]-old"), "FCOLOR", {"A1-old", "B/2-old"}, 0},
        {"a quote in the value", SetValue("FCOLOR", adtString, "Kid's"), "FCOLOR", {"Kid's", "Kid's"}, 0},
        {"12 characters into a limit of 10: cut, one line per product", SetValue("FCOLOR", adtString, "Абвгдежзий12", 10),
         "FCOLOR", {"Абвгдежзий", "Абвгдежзий"}, 2},
        {"price with blanks and currency", SetValue("FPRICE", adtPrice, "1 250,50 руб"), "FPRICE", {"1250.50", "1250.50"}, 0},
        {"grouping dots and a decimal comma", SetValue("FWEIGHT", adtFloat, "1.250,50 руб"), "FWEIGHT",
         {"1250.500000", "1250.500000"}, 0},
        {"minus kept", SetValue("FWEIGHT", adtFloat, "-5"), "FWEIGHT", {"-5.000000", "-5.000000"}, 0},
        {"no number: products stay", SetValue("FWEIGHT", adtFloat, "много"), "FWEIGHT", {"-5.000000", "-5.000000"}, 2},
        {"a range is no number: products stay", SetValue("FWEIGHT", adtFloat, "12-15"), "FWEIGHT", {"-5.000000", "-5.000000"},
         2},
        {"whole number", SetValue("FPIECES", adtInteger, "12"), "FPIECES", {"12", "12"}, 0},
        {"a unit word is no currency: products stay", SetValue("FPIECES", adtInteger, "15 шт"), "FPIECES", {"12", "12"}, 2},
        {"a fraction in a whole-number column: products stay", SetValue("FPIECES", adtInteger, "2,5"), "FPIECES",
         {"12", "12"}, 2},
        {"date", SetValue("FARRIVAL", adtDate, "05.03.2026"), "FARRIVAL", {"2026-03-05", "2026-03-05"}, 0},
        {"no date: products stay", SetValue("FARRIVAL", adtDate, "завтра"), "FARRIVAL", {"2026-03-05", "2026-03-05"}, 2},
        {"a new flag", SetValue("FNEW", adtInteger, "1"), "FNEW", {"1", "1"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run(c.settings);
        // A value that does not fit is reported per product and does not fail the run: failure
        // stays empty while two error lines arrive, one for each product.
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        EXPECT_EQ(Column(c.column), c.expected);
        EXPECT_EQ(Texts(TBatchProcessingThread::bkError).size(), c.errorLines);
        // Guards the calls to front and back below, which need at least one report.
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.front().kind, TBatchProcessingThread::bkStart);
        EXPECT_EQ(reports.back().kind, TBatchProcessingThread::bkEnd);
    }
    // Repeats the cut of 12 characters to 10 to check the wording: the line quotes the whole
    // value, not the cut one. value(0) gives an empty string when there is no line, so the check
    // fails instead of crashing.
    Run(SetValue("FCOLOR", adtString, "Абвгдежзий12", 10));
    EXPECT_EQ(Texts(TBatchProcessingThread::bkError).value(0), "Значение «Абвгдежзий12» превышает «10» символов!");
}

TEST_F(BatchWorker, AReferenceNameIsAddedOnceAndItsIdReusedForEveryProduct)
{
    // field is the name the settings carry and column the id column of tproducts that gets
    // written; table and nameColumn say where the name itself is stored.
    struct Case {
        const char* name;
        TAttrDataType dataType;
        QString field, column, table, nameColumn;
    };
    const Case cases[] = {
        {"manufacturer", adtManufacturer, "FMANUFACTURER", "FIDMANUFACTURER", "TMANUFACTURER", "FNAME"},
        {"unit of measure", adtMeasure, "FMEASURE", "FIDMEASURE", "TMEASURE", "FSHNAME"},
        {"currency", adtCurrency, "FCURSNAME", "FIDCURRENCY", "TCURRENCY", "FSHNAME"},
    };
    // What the runs announce to the open lists: the products, and the reference list a row was
    // added to.
    QStringList heard;
    // Ties the connection to this test. It is declared after heard, so it is destroyed first and
    // the lambda cannot write to a list that is gone.
    QObject scope;
    QObject::connect(TRecordChanges::Instance(), &TRecordChanges::RecordChanged, &scope,
                     [&](const QString& table, qint64, TRecordChange kind) {
                         // The suffix keeps a change of the whole table apart from changes of
                         // single records, so counting "TPRODUCTS" below counts the latter alone.
                         heard << table + (kind == TRecordChange::TableChanged ? ":all" : "");
                     });
    const auto runAnnounced = [&](const TBatchSettings& settings) {
        heard.clear();
        Run(settings);
        // Announcements may arrive after the run has ended, so events are processed until both
        // products have been heard.
        ASSERT_TRUE(QTest::qWaitFor([&] { return heard.count("TPRODUCTS") == 2; }));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString count = "select count(*) from " + c.table + " where " + c.nameColumn + " = 'Нов'";
        // The name must be absent at first; otherwise the count of 1 after the run would not show
        // that the run added it.
        EXPECT_EQ(SqlRows(db.path(), count)[0][0], "0");
        runAnnounced(SetValue(c.field, c.dataType, "Нов"));
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        EXPECT_EQ(SqlRows(db.path(), count)[0][0], "1");
        EXPECT_TRUE(heard.contains(c.table + ":all")) << heard.join(", ").toStdString();
        const QString id =
            SqlRows(db.path(), "select fid from " + c.table + " where " + c.nameColumn + " = 'Нов'")[0][0];
        // Both products point to the same new row, so the second product reused the id the first
        // one caused to be made.
        EXPECT_EQ(Column(c.column), QStringList({id, id}));
        // A second run finds the row instead of adding another.
        runAnnounced(SetValue(c.field, c.dataType, "Нов"));
        EXPECT_EQ(SqlRows(db.path(), count)[0][0], "1");
        // No row was added this time, so the reference list has nothing to announce.
        EXPECT_FALSE(heard.contains(c.table + ":all")) << heard.join(", ").toStdString();
    }
}

TEST_F(BatchWorker, AFailedRunChangesNothingAndSaysSo)
{
    // Enough long values for the run to send its first blocks before the failing product.
    for (int id = 3; id <= 400; ++id)
        Product(id, QString("N%1").arg(id), QString("Товар %1 ").arg(id) + QString(120, u'x'), 10);
    SqlExec(db.path(), "create exception e_batch_test 'injected'");
    // Product 400 comes last in the snapshot, so the other 399 are ahead of it when the exception
    // is raised. "is distinct from" also counts a change from null to a value, where a plain <>
    // would yield null and let the update pass.
    SqlExec(db.path(), "create trigger t_batch_test for tproducts before update as begin "
                       "if (new.fid = 400 and new.fcolor is distinct from old.fcolor) then exception e_batch_test; end");
    // missing names the fields the snapshot marks as absent; reason is the part of the failure
    // text that comes from the cause itself.
    struct Case {
        const char* name;
        TBatchSettings settings;
        QStringList missing;
        const char* reason;
    };
    // The reason is compared letter by letter with the program's message, so its spelling here has
    // to follow the program's.
    const Case cases[] = {
        {"database error after the first blocks", SetValue("FCOLOR", adtString, "[@FNAME] new"), {}, "injected"},
        {"a field the list does not carry", SetValue("FCOLOR", adtString, "x"), {"FCOLOR"}, "Unknow attribute FCOLOR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run(c.settings, Snapshot(c.settings, "1=1", c.missing));
        EXPECT_TRUE(failure.startsWith("Пакетная обработка прервана: ")) << failure.toStdString();
        EXPECT_TRUE(failure.contains(QString::fromUtf8(c.reason))) << failure.toStdString();
        EXPECT_TRUE(failure.endsWith(". Изменения не сохранены."));
        // The failure reaches the log as the single error line, with the same text FailureText
        // gives.
        EXPECT_EQ(Texts(TBatchProcessingThread::bkError), QStringList{failure});
        EXPECT_EQ(reports.back().kind, TBatchProcessingThread::bkEnd);
        // An empty or null colour is not counted, so 0 means that not one of the 400 products kept
        // a value from the run.
        EXPECT_EQ(SqlRows(db.path(), "select count(*) from tproducts where fcolor <> ''")[0][0], "0");
    }
    // A markup cannot be half applied: the failing product holds every price back.
    SqlExec(db.path(), "alter trigger t_batch_test as begin if (new.fid = 400) then exception e_batch_test; end");
    TBatchSettings markup;
    markup.Mode = bmMarkup;
    markup.MarkupAmount = 15;
    markup.PriceFields = {"FPRICE"};
    Run(markup);
    EXPECT_FALSE(failure.isEmpty());
    // At 15 percent these would have become 230.00 and 57.50. The old prices show that updates
    // made ahead of product 400 were undone.
    EXPECT_EQ(Column("FPRICE", "fid < 3"), QStringList({"200.00", "50.00"}));
}

TEST_F(BatchWorker, MoveAndMarkupChangeEveryListedProduct)
{
    // Left out of the snapshots below by "fid < 3", this product shows that the batch touches
    // listed products alone.
    Product(3, "C3", "Не в списке", 100);
    // The weights serve as each product's own percent in the third markup case: 20 for the first,
    // -10 for the second.
    SqlExec(db.path(), "update tproducts set fweight = 20 where fid = 1");
    SqlExec(db.path(), "update tproducts set fweight = -10 where fid = 2");
    TBatchSettings move;
    move.Mode = bmMoveToCategory;
    move.CategoryID = 20;
    Run(move, Snapshot(move, "fid < 3"));
    EXPECT_EQ(Column("fiddirectories"), QStringList({"20", "20", "10"}));

    // fields are the prices to change; prices and opt are the values expected afterwards in fprice
    // and fpriceopt, including the column the case leaves alone.
    struct Case {
        const char* name;
        QString source;
        int kind;
        double amount;
        QStringList fields, prices, opt;
    };
    // Each case starts from the prices the one before it left. 200 and 50 plus 15 percent give 230
    // and 57.50; kind 1 adds the amount itself, so -10 gives 220 and 47.50; the own percents then
    // give 220 * 1.2 = 264 and 47.50 * 0.9 = 42.75. The second price stays at 230 and 57.50 once
    // it is no longer listed.
    const Case cases[] = {
        {"15 percent on both prices", "BYVALUE", 0, 15, {"FPRICE", "FPRICEOPT"}, {"230.00", "57.50"}, {"230.00", "57.50"}},
        {"amount -10 on one price", "BYVALUE", 1, -10, {"FPRICE"}, {"220.00", "47.50"}, {"230.00", "57.50"}},
        {"each product's own percent", "FWEIGHT", 0, 0, {"FPRICE"}, {"264.00", "42.75"}, {"230.00", "57.50"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBatchSettings s;
        s.Mode = bmMarkup;
        s.MarkupSource = c.source;
        s.MarkupKind = c.kind;
        s.MarkupAmount = c.amount;
        s.PriceFields = c.fields;
        Run(s, Snapshot(s, "fid < 3"));
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        EXPECT_EQ(Column("fprice", "fid < 3"), c.prices);
        EXPECT_EQ(Column("fpriceopt", "fid < 3"), c.opt);
    }
    EXPECT_EQ(Column("fprice", "fid = 3"), QStringList{"100.00"});

    struct Markup {
        double price, markup;
        int kind;
        double expected;
    };
    // The same -10 on 200 gives 180 as a percent (kind 0) and 190 as an amount (kind 1); a markup
    // of zero leaves the price.
    for (const Markup& m : {Markup{200, 15, 0, 230}, Markup{200, -10, 0, 180}, Markup{200, -10, 1, 190},
                            Markup{200, 0, 0, 200}})
        EXPECT_DOUBLE_EQ(ApplyPriceMarkup(m.price, m.markup, m.kind), m.expected);
}

// A product the batch changes gets a new change time, as a save in its editor gives it; a
// product not listed keeps its own.
TEST_F(BatchWorker, EveryChangeMovesTheChangeTimeOfTheListedProducts)
{
    Product(3, "C3", "Не в списке", 100);
    TBatchSettings move;
    move.Mode = bmMoveToCategory;
    move.CategoryID = 20;
    TBatchSettings markup;
    markup.Mode = bmMarkup;
    markup.MarkupSource = "BYVALUE";
    markup.MarkupAmount = 10;
    markup.PriceFields = {"FPRICE", "FPRICEOPT"};
    // The folder stays empty, so the picture run finds no file, and the change time is still
    // expected to move.
    QTemporaryDir images;
    SetTemplateGlobals({}, {}, ".jpg", QDir(images.path()).absolutePath().toStdString() + "/");
    TBatchSettings pictures;
    pictures.Mode = bmLinkImages;
    pictures.MaxImages = 1;
    const std::pair<const char*, TBatchSettings> cases[] = {
        {"move", move}, {"markup", markup}, {"a value set", SetValue("FCOLOR", adtString, "синий")}, {"pictures", pictures}};
    for (const auto& [name, settings] : cases) {
        SCOPED_TRACE(name);
        // Put back before each case, or a time moved by an earlier case would pass for this one.
        SqlExec(db.path(), "update tproducts set fupdatedate = '2020-01-01 10:00:00'");
        Run(settings, Snapshot(settings, "fid < 3"));
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        // The border lies between the reset time and the present, so the check does not depend on
        // the exact moment of the run.
        EXPECT_EQ(Column("iif(fupdatedate > '2021-01-01', 'moved', 'kept')"), QStringList({"moved", "moved", "kept"}));
    }
    // A batch that sets the change time itself writes the value given.
    SqlExec(db.path(), "update tproducts set fupdatedate = '2020-01-01 10:00:00'");
    // The text reads day first, so 05.06.2024 becomes 2024-06-05. The snapshot holds product 1
    // alone; the other two keep the reset date.
    Run(SetValue("FUPDATEDATE", adtDate, "05.06.2024"), Snapshot(SetValue("FUPDATEDATE", adtDate, "05.06.2024"), "fid = 1"));
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_EQ(Column("cast(fupdatedate as date)"), QStringList({"2024-06-05", "2020-01-01", "2020-01-01"}));
    // These globals outlive the test, so the path of the temporary folder is cleared before the
    // next one.
    SetTemplateGlobals({}, {}, {}, {});
}

TEST_F(BatchWorker, DeletingTakesTheDependentRowsOfTheListedProductsOnly)
{
    Product(3, "C3", "Остаётся", 100);
    Product(4, "D4", "Сопутствующий", 100);
    // Products 1 and 3 get the same dependent rows; just product 1 is deleted, so the rows of 3
    // show whether the deletion reaches too far. Product 4 is the related product of both and has
    // to survive as well.
    for (int id : {1, 3}) {
        SqlExec(db.path(), QString("insert into ttyingproducts (fidproduct, fidtyingproduct, ftype) values (%1, 4, 0)").arg(id));
        SqlExec(db.path(), QString("insert into tprod_options (fid, fidproduct, fname) values (%1, %1, 'Опция')").arg(id));
        SqlExec(db.path(), QString("insert into tbookmarkproducts (fidproducts, fchecked, fidmember) values (%1, 1, 0)").arg(id));
        SqlExec(db.path(), QString("insert into tproducts_pricing (fproductid, fpricing) values (%1, 'x')").arg(id));
    }
    TBatchSettings s;
    s.Mode = bmDeleteProducts;
    Run(s, Snapshot(s, "fid < 3"));
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_EQ(Column("fid"), QStringList({"3", "4"}));
    // list() joins the ids left in a table into one text and returns one row even for an empty
    // table. "3" therefore means that the row of product 1 is gone and that of product 3 remains.
    const char* dependents[] = {"select list(fidproduct) from ttyingproducts", "select list(fidproduct) from tprod_options",
                                "select list(fidproducts) from tbookmarkproducts",
                                "select list(fproductid) from tproducts_pricing"};
    for (const char* sql : dependents) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(SqlRows(db.path(), sql)[0][0], "3");
    }
}

TEST_F(BatchWorker, LinkingPicturesListsTheFilesNamedAfterEachNumber)
{
    QTemporaryDir images;
    // The folder is given with its closing slash, and the extension with its dot.
    SetTemplateGlobals({}, {}, ".jpg", QDir(images.path()).absolutePath().toStdString() + "/");
    // The first picture bears the bare number and further ones add a dot and an index. "B-2.jpg"
    // belongs to number B/2, as a slash cannot stand in a file name.
    for (const char* name : {"A1.jpg", "A1.1.jpg", "A1.5.jpg", "B-2.jpg"}) {
        QFile file(images.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name);
    }
    Product(3, "C3", "Без картинок", 100);
    SqlExec(db.path(), "update tproducts set fpicture = 'old.jpg' where fid = 3");
    TBatchSettings s;
    s.Mode = bmLinkImages;
    // With 3 pictures allowed, A1.jpg and A1.1.jpg are within the count while index 5 lies past
    // it.
    s.MaxImages = 3;
    Run(s);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QStringList pictures = Column("fpicture");
    EXPECT_TRUE(pictures[0].contains("A1.jpg") && pictures[0].contains("A1.1.jpg")) << pictures[0].toStdString();
    EXPECT_FALSE(pictures[0].contains("A1.5.jpg")) << "beyond the product's picture count";
    EXPECT_TRUE(pictures[1].contains("B-2.jpg")) << pictures[1].toStdString();
    // Product 3 had old.jpg but has no file in the folder, so the run empties the field instead of
    // keeping the old link.
    EXPECT_EQ(pictures[2], "");
    SetTemplateGlobals({}, {}, {}, {});
}

TEST_F(BatchWorker, ARunStoppedByTheShutDownLeavesNothingWritten)
{
    for (int id = 3; id <= 50; ++id)
        Product(id, QString("N%1").arg(id), "Товар", 10);
    // Every product gives an error line (the value is over its limit); the first one stops the run.
    TBatchSettings s = SetValue("FCOLOR", adtString, "остановлено", 5);
    // Run is not used here, because the callback itself has to stop the run while it is going.
    reports.clear();
    TBatchProcessingThread worker(connection.get(), s, Snapshot(s),
                                  [this](TThreadCommand*, int kind, const QString& text, int, bool) {
                                      reports.push_back({kind, text});
                                      // What the main window does when it closes, part-way through the run.
                                      if (kind == TBatchProcessingThread::bkError)
                                          StopAllThreadCommands();
                                  });
    worker.Start();
    ASSERT_TRUE(WaitForThreadCommands(60000));
    // The stop takes effect before the next product: 50 products would otherwise give 50 error
    // lines.
    EXPECT_EQ(Texts(TBatchProcessingThread::bkError).size(), 1);
    EXPECT_EQ(reports.back().kind, TBatchProcessingThread::bkEnd);
    // The cut value of the first product must not stay in the database either.
    EXPECT_EQ(SqlRows(db.path(), "select count(*) from tproducts where fcolor <> ''")[0][0], "0");
    // Being stopped does not count as a failure, so there is no text for the user, though the end
    // is still announced.
    EXPECT_TRUE(worker.FailureText().isEmpty());
}
