// Product lines, totals and copies of documents over a real database.

#include "documents/data/documentdataclass.h"
#include "tests/documents/documentsfixture.h"

namespace {

using kv::TDocumentDataClass;

int AddLine(kv::TNativeConnection* c, int doc, int lineId, double qty, double price, bool& inserted,
            const QStringList& extra = {}, const QString& name = "Товар")
{
    return kv::SaveOrderLine(c, doc, lineId, 5, 2, "000000005", name, "Категория", "4~t10", "заметка", 0, "",
                             qty, price, inserted, extra);
}

TEST_F(DocumentsDbTest, LinesAreInsertedOrUpdatedByTheirId)
{
    TDocumentDataClass doc;
    doc.CreateDocument(conn.get(), 0, true);
    bool inserted = false;
    const int line = AddLine(conn.get(), doc.ID, 0, 3, 12.5, inserted);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(Value(QString("select famount from tadm_orderproducts where fid = %1").arg(line)), "37.50");
    EXPECT_EQ(AddLine(conn.get(), doc.ID, line, 2, 10, inserted), line);
    EXPECT_FALSE(inserted);
    const auto rows = Rows(QString("select fqty, fprice, famount, fname, fannotation from tadm_orderproducts where fid = %1")
                               .arg(line));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (QStringList{"2.00", "10.00", "20.00", "Товар", "заметка"}));
    // An id that names no line gives a new one.
    const int other = AddLine(conn.get(), doc.ID, 99999, 1, 1, inserted);
    EXPECT_TRUE(inserted);
    EXPECT_NE(other, 99999);
    EXPECT_EQ(kv::BuildOrderLinesSQL(0).indexOf("WHERE"), -1);
    EXPECT_TRUE(kv::BuildOrderLinesSQL(7).endsWith(" WHERE FIDADM_ORDER=7 ORDER BY FID"));
}

TEST_F(DocumentsDbTest, FurtherColumnsMustExistAndMustNotOverrideTheLine)
{
    Exec("alter table tadm_orderproducts add fexternal varchar(50)");
    TDocumentDataClass doc;
    doc.CreateDocument(conn.get(), 0, true);
    bool inserted = false;
    const int line = AddLine(conn.get(), doc.ID, 0, 1, 5, inserted,
                             {"fexternal=A-17", "FNAME=подмена", "FNOSUCH=1", "fexternal) values (1);--=x", "FQTY=100"});
    const auto rows = Rows(QString("select fexternal, fname, fqty from tadm_orderproducts where fid = %1").arg(line));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (QStringList{"A-17", "Товар", "1.00"}));
}

TEST_F(DocumentsDbTest, TotalsCountPositiveQuantitiesAndWriteOnlyThemselves)
{
    TDocumentDataClass doc;
    doc.CreateDocument(conn.get(), 0, true);
    int changes = 0;
    doc.OnChange = [&](TDocumentDataClass*) { ++changes; };
    doc.UpdateTotals(conn.get());
    EXPECT_EQ(doc.GetString("FQTY"), "0");
    bool inserted = false;
    AddLine(conn.get(), doc.ID, 0, 2, 10, inserted);
    AddLine(conn.get(), doc.ID, 0, 0, 99, inserted);
    AddLine(conn.get(), doc.ID, 0, -1, 7, inserted);
    AddLine(conn.get(), doc.ID, 0, 1.5, 4, inserted);
    doc.SetValue("FTITLE", "не сохранять");
    changes = 0;
    doc.UpdateTotals(conn.get());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(doc.GetString("FQTY"), "3.5");
    EXPECT_EQ(doc.GetString("FAMOUNT"), "26");
    EXPECT_TRUE(doc.Modified);
    const auto rows = Rows(QString("select fqty, famount, ftitle from tadm_order where fid = %1").arg(doc.ID));
    EXPECT_EQ(rows[0], (QStringList{"3.50", "26.00", ""}));
}

TEST_F(DocumentsDbTest, ALineWrittenWithTheTotalsHandsThemBack)
{
    TDocumentDataClass doc;
    doc.CreateDocument(conn.get(), 0, true);
    bool inserted = false;
    const int first = AddLine(conn.get(), doc.ID, 0, 2, 10, inserted);
    const int second = AddLine(conn.get(), doc.ID, 0, 1.5, 4, inserted);
    doc.SetValue("FTITLE", "не сохранять");
    struct Step {
        const char* name;
        int lineId;
        double qty, price;
        bool inserted;
        double totalQty, totalAmount;
        const char* stored; // the line's fqty, fprice, famount
    };
    const Step steps[] = {
        {"a changed line", first, 3, 12.5, false, 4.5, 43.5, "3.00|12.50|37.50"},
        {"quantity 0 leaves the totals", first, 0, 12.5, false, 1.5, 6, "0.00|12.50|0.00"},
        {"a negative quantity too", second, -1, 4, false, 0, 0, "-1.00|4.00|-4.00"},
        {"an id naming no line adds one", 99999, 2, 1.25, true, 2, 2.5, "2.00|1.25|2.50"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        kv::TDocumentTotals totals{-1, -1};
        const int line = kv::SaveOrderLine(conn.get(), doc.ID, step.lineId, 5, 2, "000000005", "Товар", "Категория",
                                           "", "", 0, "", step.qty, step.price, inserted, {}, &totals);
        EXPECT_EQ(inserted, step.inserted);
        EXPECT_DOUBLE_EQ(totals.qty, step.totalQty);
        EXPECT_DOUBLE_EQ(totals.amount, step.totalAmount);
        const auto rows = Rows(QString("select fqty, fprice, famount from tadm_orderproducts where fid = %1").arg(line));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].join('|'), step.stored);
        const auto header = Rows(QString("select fqty, famount, ftitle from tadm_order where fid = %1").arg(doc.ID));
        EXPECT_EQ(header[0], (QStringList{QString::number(step.totalQty, 'f', 2),
                                          QString::number(step.totalAmount, 'f', 2), ""}));
    }
    int changes = 0;
    doc.OnChange = [&](TDocumentDataClass*) { ++changes; };
    doc.TakeTotals({2, 2.5});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(doc.GetString("FAMOUNT"), "2.5");
    EXPECT_TRUE(doc.Modified) << "the unsaved title stays for the editor";
}

TEST_F(DocumentsDbTest, KnownLineSumsMoveTheTotalsByTheLinesDifferenceOnlyWhileTheHeaderShowsThem)
{
    TDocumentDataClass doc;
    doc.CreateDocument(conn.get(), 0, true);
    bool inserted = false;
    const int first = AddLine(conn.get(), doc.ID, 0, 2, 10, inserted);
    const int second = AddLine(conn.get(), doc.ID, 0, -1, 4, inserted);
    AddLine(conn.get(), doc.ID, 0, 1.5, 4, inserted);
    // As downloaded from the site: the header carries the site's totals, not the lines' sums.
    Exec(QString("update tadm_order set fqty = 9, famount = 999 where fid = %1").arg(doc.ID));
    const QString recount = QString("select sum(fqty), sum(famount) from tadm_orderproducts "
                                    "where fidadm_order = %1 and fqty > 0").arg(doc.ID);
    struct Step {
        const char* name;
        const char* before; // run first when not empty
        int lineId;
        double qty, price;
        std::optional<kv::TDocumentTotals> known;
        double totalQty, totalAmount;
    };
    const Step steps[] = {
        {"the header is not the known sums: every line is summed", "", first, 3, 10, kv::TDocumentTotals{3.5, 26}, 4.5,
         36},
        {"the header is the known sums: moved by the difference", "", first, 4, 10, kv::TDocumentTotals{4.5, 36}, 5.5,
         46},
        {"a line leaving the sums", "", first, 0, 10, kv::TDocumentTotals{5.5, 46}, 1.5, 6},
        {"a line entering them", "", second, 2, 4, kv::TDocumentTotals{1.5, 6}, 3.5, 14},
        {"another writer changed the header: summed again",
         "update tadm_orderproducts set fqty = 1, famount = 10 where fid = %1; update tadm_order set fqty = 4.5, "
         "famount = 24 where fid = %2",
         second, 3, 4, kv::TDocumentTotals{3.5, 14}, 5.5, 28},
        {"moved by the difference, whatever the lines say", "update tadm_order set fqty = 100, famount = 1000 where fid = %2",
         second, 4, 4, kv::TDocumentTotals{100, 1000}, 101, 1004},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        for (QString statement : QString(step.before).split("; ", Qt::SkipEmptyParts))
            Exec(statement.replace("%1", QString::number(first)).replace("%2", QString::number(doc.ID)));
        kv::TDocumentTotals totals{-1, -1};
        kv::SaveOrderLine(conn.get(), doc.ID, step.lineId, 5, 2, "000000005", "Товар", "Категория", "", "", 0, "",
                          step.qty, step.price, inserted, {}, &totals, step.known);
        EXPECT_FALSE(inserted);
        EXPECT_DOUBLE_EQ(totals.qty, step.totalQty);
        EXPECT_DOUBLE_EQ(totals.amount, step.totalAmount);
        const QStringList header = Rows(QString("select fqty, famount from tadm_order where fid = %1").arg(doc.ID))[0];
        EXPECT_EQ(header, (QStringList{QString::number(step.totalQty, 'f', 2), QString::number(step.totalAmount, 'f', 2)}));
        if (step.totalQty < 100) {
            EXPECT_EQ(Rows(recount)[0], header) << "the totals are the lines' sums";
        }
    }
}

TEST_F(DocumentsDbTest, ACopyTakesTheHeaderPartsAndTheLinesAtTheirOwnAmounts)
{
    TDocumentDataClass doc;
    doc.CreateDocument(conn.get(), 0, true);
    Exec("insert into tadm_clients (fid, fname) values (12, 'ООО Ромашка')");
    doc.SetValue("FIDADM_CLIENTS", "12");
    doc.SetValue("FTITLE", "Заказ с сайта");
    doc.SetValue("FSHIPADDR", "Тверь");
    doc.SetValue("FANNOTATION", "звонить");
    doc.SetValue("FAPPTYPE", "ESHOP");
    doc.SetValue("FCONTRACT", "Д-1");
    doc.Save(conn.get());
    bool inserted = false;
    const int first = AddLine(conn.get(), doc.ID, 0, 3, 12.5, inserted);
    AddLine(conn.get(), doc.ID, 0, 2, 4, inserted);
    Exec(QString("update tadm_orderproducts set famount = 1 where fid = %1").arg(first));
    doc.UpdateTotals(conn.get());

    const auto copy = doc.CloneDocument(conn.get(), 1);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->ID, doc.ID);
    EXPECT_EQ(copy->GetInteger("FIDADM_DOCTYPE"), 1);
    EXPECT_EQ(copy->GetString("FNUMBER"), "000000001");
    EXPECT_EQ(copy->GetString("FIDADM_CLIENTS"), "12");
    EXPECT_EQ(copy->GetString("FTITLE"), "Заказ с сайта");
    EXPECT_EQ(copy->GetString("FSHIPADDR"), "Тверь");
    EXPECT_EQ(copy->GetString("FANNOTATION"), "звонить");
    EXPECT_EQ(copy->GetString("FAPPTYPE"), "");
    EXPECT_EQ(copy->GetString("FCONTRACT"), "");
    EXPECT_EQ(copy->GetString("FSTATENAME"), "Новый документ");
    EXPECT_EQ(copy->GetString("FAMOUNT"), "45.5");
    const auto lines = Rows(QString("select fname, fqty, fprice, famount from tadm_orderproducts where fidadm_order = %1 "
                                    "order by fid").arg(copy->ID));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (QStringList{"Товар", "3.00", "12.50", "37.50"}));
    EXPECT_EQ(lines[1], (QStringList{"Товар", "2.00", "4.00", "8.00"}));
    EXPECT_EQ(Value(QString("select famount from tadm_order where fid = %1").arg(copy->ID)), "45.50");
}

TEST_F(DocumentsDbTest, AFailingCopyLeavesNothing)
{
    TDocumentDataClass doc;
    doc.CreateDocument(conn.get(), 0, true);
    bool inserted = false;
    AddLine(conn.get(), doc.ID, 0, 1, 1, inserted);
    AddLine(conn.get(), doc.ID, 0, 1, 1, inserted, {}, "boom");
    Exec("create exception e_test_copy 'copy refused'");
    Exec("create trigger t_test_copy for tadm_orderproducts before insert as begin "
         "if (new.fname = 'boom') then exception e_test_copy; end");
    EXPECT_ANY_THROW(doc.CloneDocument(conn.get(), 2));
    EXPECT_EQ(Value("select count(*) from tadm_order"), "1");
    EXPECT_EQ(Value("select count(*) from tadm_orderproducts"), "2");
}

} // namespace

namespace {

TEST_F(DocumentsDbTest, AProductLineTakesTheProductsAttributesUnlessGiven)
{
    Exec("insert into tproducts (fid, fnumber, fname, fprice, fattrlistxml) values (5, '000000005', 'Чайник', 990, '')");
    kv::TDocumentDataClass doc;
    doc.CreateDocument(conn.get(), 0, true);
    bool inserted = false;
    const int merged = doc.AddProductLine(conn.get(), 5, 0, "000000005", "Чайник", "", QString(), "", 0, "", 1, 990,
                                          inserted);
    EXPECT_TRUE(inserted);
    const QString text = Value(QString("select fattrlistxml from tadm_orderproducts where fid = %1").arg(merged));
    EXPECT_TRUE(text.contains("4~t990")) << text.toStdString();
    const int given = doc.AddProductLine(conn.get(), 5, 0, "000000005", "Чайник", "", "4~t1", "", 0, "", 1, 1, inserted);
    EXPECT_EQ(Value(QString("select fattrlistxml from tadm_orderproducts where fid = %1").arg(given)), "4~t1");
}

} // namespace
