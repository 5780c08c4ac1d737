// Product lines, totals and copies of documents over a real database.

#include "app/data/guardedupdate.h"
#include "documents/data/documentdataclass.h"
#include "tests/documents/documentsfixture.h"

namespace {

using kv::TDocumentDataClass;

// Saves one line of document doc through SaveOrderLine with a fixed product, so that a test names
// only what it varies: quantity, price, further columns or the name. A lineId of 0 asks for a new
// line, and the result is the id of the stored line. No amount is passed, so the amounts the tests
// read back are worked out by the save itself.
int AddLine(kv::TNativeConnection* c, int doc, int lineId, double qty, double price, bool& inserted,
            const QStringList& extra = {}, const QString& name = "Товар")
{
    return kv::SaveOrderLine(c, doc, lineId, 5, 2, "000000005", name, "Категория", "4~t10", "заметка", 0, "",
                             qty, price, inserted, extra);
}

TEST_F(DocumentsDbTest, LinesAreInsertedAndAnIdNeverMakesOneAgain)
{
    TDocumentDataClass doc;
    doc.CreateDocument(conn.get(), 0, true);
    bool inserted = false;
    const int line = AddLine(conn.get(), doc.ID, 0, 3, 12.5, inserted);
    EXPECT_TRUE(inserted);
    // 3 * 12.5 = 37.50; the column comes back as text with two decimals.
    EXPECT_EQ(Value(QString("select famount from tadm_orderproducts where fid = %1").arg(line)), "37.50");
    // A line given by its id (one another program may have deleted) is no new line.
    EXPECT_THROW(AddLine(conn.get(), doc.ID, 99999, 1, 1, inserted), std::invalid_argument);
    EXPECT_EQ(Value(QString("select count(*) from tadm_orderproducts where fidadm_order = %1").arg(doc.ID)), "1");
    // Document 0 stands for no filter at all, while a real id must give both the filter and a
    // fixed order of the lines.
    EXPECT_EQ(kv::BuildOrderLinesSQL(0).indexOf("WHERE"), -1);
    EXPECT_TRUE(kv::BuildOrderLinesSQL(7).endsWith(" WHERE FIDADM_ORDER=7 ORDER BY FID"));
}

TEST_F(DocumentsDbTest, FurtherColumnsMustExistAndMustNotOverrideTheLine)
{
    // The column is added before the line is saved, since a further column is written only if the
    // table has it. Exec works by the database path and not through conn.
    Exec("alter table tadm_orderproducts add fexternal varchar(50)");
    TDocumentDataClass doc;
    doc.CreateDocument(conn.get(), 0, true);
    bool inserted = false;
    // Only the first entry may take effect. FNAME and FQTY are columns the line writes itself,
    // FNOSUCH is not in the table, and the fourth has SQL text where a column name belongs. The
    // save must drop these and still succeed: an exception here would fail the test.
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
    // Without lines the totals are the number 0 and not an empty value.
    doc.UpdateTotals(conn.get());
    EXPECT_EQ(doc.GetString("FQTY"), "0");
    bool inserted = false;
    AddLine(conn.get(), doc.ID, 0, 2, 10, inserted);
    // Lines of zero or negative quantity are stored but not summed: 2 + 1.5 = 3.5 and 2 * 10 + 1.5
    // * 4 = 26. Counting the line of -1 as well would give 2.5 and 19.
    AddLine(conn.get(), doc.ID, 0, 0, 99, inserted);
    AddLine(conn.get(), doc.ID, 0, -1, 7, inserted);
    AddLine(conn.get(), doc.ID, 0, 1.5, 4, inserted);
    doc.SetValue("FTITLE", "не сохранять");
    // The earlier UpdateTotals may have raised OnChange too, so the count starts again just before
    // the call under test.
    changes = 0;
    doc.UpdateTotals(conn.get());
    // Two fields change, but listeners are told once.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(doc.GetString("FQTY"), "3.5");
    EXPECT_EQ(doc.GetString("FAMOUNT"), "26");
    // Writing the totals must not mark the document as saved, because the title set above is still
    // only in memory.
    EXPECT_TRUE(doc.Modified);
    // The row has the new totals and still an empty title, so UpdateTotals did not save the whole
    // header.
    const auto rows = Rows(QString("select fqty, famount, ftitle from tadm_order where fid = %1").arg(doc.ID));
    EXPECT_EQ(rows[0], (QStringList{"3.50", "26.00", ""}));
}

TEST_F(DocumentsDbTest, ANewLineWrittenWithTheTotalsHandsThemBack)
{
    TDocumentDataClass doc;
    doc.CreateDocument(conn.get(), 0, true);
    bool inserted = false;
    AddLine(conn.get(), doc.ID, 0, 2, 10, inserted);
    AddLine(conn.get(), doc.ID, 0, -1, 4, inserted);
    doc.SetValue("FTITLE", "не сохранять");
    // Neither value can be a real result here, so totals left unfilled by the save would show.
    kv::TDocumentTotals totals{-1, -1};
    // The totals cover the stored lines and the new one: 2 + 2 = 4 and 2 * 10 + 2 * 1.25 = 22.5,
    // with the line of -1 left out. The empty list stands only to reach the last parameter.
    kv::SaveOrderLine(conn.get(), doc.ID, 0, 5, 2, "000000005", "Товар", "Категория", "", "", 0, "", 2, 1.25, inserted,
                      {}, &totals);
    EXPECT_TRUE(inserted);
    EXPECT_DOUBLE_EQ(totals.qty, 4);
    EXPECT_DOUBLE_EQ(totals.amount, 22.5);
    // The same call has also written the header row, with no UpdateTotals in between, and has left
    // the unsaved title out of it.
    EXPECT_EQ(Rows(QString("select fqty, famount, ftitle from tadm_order where fid = %1").arg(doc.ID))[0],
              (QStringList{"4.00", "22.50", ""}));
    int changes = 0;
    doc.OnChange = [&](TDocumentDataClass*) { ++changes; };
    // TakeTotals gets no connection: it only brings the document in memory level with what the
    // save has already stored.
    doc.TakeTotals(totals);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(doc.GetString("FAMOUNT"), "22.5");
    EXPECT_TRUE(doc.Modified) << "the unsaved title stays for the editor";
}

// The quantity dialog's change of a line while another program works on the same document:
// only what the user changed is written, none over another program's value, a deleted line is
// refused and not made again, and the totals are the sums of the lines as stored.
TEST_F(DocumentsDbTest, ALineChangeWritesWhatTheUserChangedAndTheTotalsOfTheStoredLines)
{
    TDocumentDataClass doc;
    doc.CreateDocument(conn.get(), 0, true);
    bool inserted = false;
    const int first = AddLine(conn.get(), doc.ID, 0, 1, 100, inserted);
    const int second = AddLine(conn.get(), doc.ID, 0, 2, 10, inserted);
    enum Refusal { None, Conflict, Deleted };
    struct Case {
        const char* name;
        const char* other; // another program's statement, %1 the first line (the header left as it was)
        kv::TOrderLineValues wanted;
        Refusal refusal;
        const char* line;   // the first line's fqty|fprice|famount afterwards (empty: no line)
        const char* header; // the document's fqty|famount afterwards
    };
    const Case cases[] = {
        {"the user's quantity", "", {3, 100}, None, "3.00|100.00|300.00", "5.00|320.00"},
        {"another program's quantity stays beside the user's price",
         "update tadm_orderproducts set fqty = 5, famount = 500 where fid = %1", {1, 120}, None, "5.00|120.00|600.00",
         "7.00|620.00"},
        {"another line changed: the totals count it",
         "update tadm_orderproducts set fqty = 4, famount = 40 where fid = %2", {2, 100}, None, "2.00|100.00|200.00",
         "6.00|240.00"},
        {"a quantity leaving the totals", "", {0, 100}, None, "0.00|100.00|0.00", "2.00|20.00"},
        {"both changed the quantity alike", "update tadm_orderproducts set fqty = 3 where fid = %1", {3, 100}, None,
         "3.00|100.00|300.00", "5.00|320.00"},
        {"both changed the quantity", "update tadm_orderproducts set fqty = 5 where fid = %1", {3, 100}, Conflict,
         "5.00|100.00|100.00", "3.00|120.00"},
        {"the line deleted", "delete from tadm_orderproducts where fid = %1", {3, 100}, Deleted, "", "3.00|120.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first line is made anew under its old id, so the statements and the call can go on
        // using first whatever the previous case did to it.
        Exec(QString("delete from tadm_orderproducts where fid = %1").arg(first));
        Exec(QString("insert into tadm_orderproducts (fid, fidadm_order, fqty, fprice, famount) values (%1, %2, 1, 100, "
                     "100)").arg(first).arg(doc.ID));
        Exec(QString("update tadm_orderproducts set fqty = 2, fprice = 10, famount = 20 where fid = %1").arg(second));
        // The header is reset by hand as well, so a refused change must leave exactly 3 and 120,
        // and any other totals come from the call.
        Exec(QString("update tadm_order set fqty = 3, famount = 120 where fid = %1").arg(doc.ID));
        // The markers are filled with replace because some statements hold only %2: arg fills the
        // lowest marker present and would put the first line's id there.
        if (*c.other)
            Exec(QString(c.other).replace("%1", QString::number(first)).replace("%2", QString::number(second)));
        Refusal refused = None;
        kv::TOrderLineChange stored;
        try {
            // {1, 100} is what the user's dialog read. A field counts as changed by the user only
            // where the wanted value differs from it.
            stored = kv::ChangeOrderLine(conn.get(), doc.ID, first, {1, 100}, c.wanted);
        } catch (const kv::EEditConflict& e) {
            refused = Conflict;
            EXPECT_EQ(e.Captions, QStringList{"Количество"});
        } catch (const kv::EEditedRecordDeleted&) {
            refused = Deleted;
        }
        EXPECT_EQ(refused, c.refusal);
        const auto line = Rows(QString("select fqty, fprice, famount from tadm_orderproducts where fid = %1").arg(first));
        // A missing row gives an empty string, which is what the case of the deleted line expects.
        EXPECT_EQ(line.empty() ? QString() : line[0].join('|'), c.line);
        EXPECT_EQ(Value(QString("select count(*) from tadm_orderproducts where fidadm_order = %1").arg(doc.ID)),
                  *c.line ? "2" : "1")
            << "no line made again";
        const QStringList header = Rows(QString("select fqty, famount from tadm_order where fid = %1").arg(doc.ID))[0];
        EXPECT_EQ(header.join('|'), c.header);
        // After a refusal stored was never assigned, so it is compared only when the call
        // returned.
        if (c.refusal == None) {
            EXPECT_EQ(QString("%1|%2").arg(stored.line.qty, 0, 'f', 2).arg(stored.line.price, 0, 'f', 2),
                      QString(c.line).section('|', 0, 1))
                << "what the line holds is handed back";
            EXPECT_EQ(QString("%1|%2").arg(stored.totals.qty, 0, 'f', 2).arg(stored.totals.amount, 0, 'f', 2),
                      c.header);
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
    // The stored amount is made to differ from 3 * 12.5, so the copy shows whether it takes this 1
    // or works out 37.50 afresh.
    Exec(QString("update tadm_orderproducts set famount = 1 where fid = %1").arg(first));
    doc.UpdateTotals(conn.get());

    // The copy is of type 1 while its source is of type 0, so the number and the state name are
    // checked for the new type.
    const auto copy = doc.CloneDocument(conn.get(), 1);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->ID, doc.ID);
    EXPECT_EQ(copy->GetInteger("FIDADM_DOCTYPE"), 1);
    EXPECT_EQ(copy->GetString("FNUMBER"), "000000001");
    EXPECT_EQ(copy->GetString("FIDADM_CLIENTS"), "12");
    EXPECT_EQ(copy->GetString("FTITLE"), "Заказ с сайта");
    EXPECT_EQ(copy->GetString("FSHIPADDR"), "Тверь");
    EXPECT_EQ(copy->GetString("FANNOTATION"), "звонить");
    // The application type and the contract belong to the source alone and must be empty in the
    // copy.
    EXPECT_EQ(copy->GetString("FAPPTYPE"), "");
    EXPECT_EQ(copy->GetString("FCONTRACT"), "");
    EXPECT_EQ(copy->GetString("FSTATENAME"), "Новый документ");
    // 37.5 + 8 = 45.5, the sum of the copy's own line amounts; the stored header must agree with
    // it.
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
    // The trigger is made only after the source has its lines, or it would refuse the "boom" line
    // already there. The exception comes first because the trigger names it.
    Exec("create trigger t_test_copy for tadm_orderproducts before insert as begin "
         "if (new.fname = 'boom') then exception e_test_copy; end");
    EXPECT_ANY_THROW(doc.CloneDocument(conn.get(), 2));
    // The counts run over the whole tables: one header and two lines are the source's own, so
    // neither a header nor a line of the copy may remain.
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
    // A null attribute text asks for the product's attributes. The product's own list is empty,
    // yet the stored text has an entry with the price 990.
    const int merged = doc.AddProductLine(conn.get(), 5, 0, "000000005", "Чайник", "", QString(), "", 0, "", 1, 990,
                                          inserted);
    EXPECT_TRUE(inserted);
    const QString text = Value(QString("select fattrlistxml from tadm_orderproducts where fid = %1").arg(merged));
    EXPECT_TRUE(text.contains("4~t990")) << text.toStdString();
    // Attributes that are given are stored exactly as they are, with nothing merged in.
    const int given = doc.AddProductLine(conn.get(), 5, 0, "000000005", "Чайник", "", "4~t1", "", 0, "", 1, 1, inserted);
    EXPECT_EQ(Value(QString("select fattrlistxml from tadm_orderproducts where fid = %1").arg(given)), "4~t1");
}

} // namespace
