// The document record over a real database: numbering per type and year (also from two
// attachments at once), the initial state, Load and Save with NULLs and hostile texts, and the
// extra fields of a type with their columns.

#include "documents/data/documentdataclass.h"
#include "documents/data/documentfieldlist.h"
#include "documents/data/documentlistquery.h"
#include "tests/documents/documentsfixture.h"

#include <QSet>

#include <map>

#include <atomic>
#include <thread>

namespace {

using kv::TDocumentDataClass;

// The next number is the highest fnumberint of the same type and year plus one. Digits and
// expanded suffix together are padded with zeros to nine characters, and the prefix comes on top:
// 15 with the suffix "/26" becomes "000015/26", then "СЧ-000015/26".
TEST_F(DocumentsDbTest, NumbersFollowTheTypePatternPerTypeAndYear)
{
    struct Case {
        const char* name;
        const char* prefix;
        const char* suffix;
        int existingThisYear;   // documents of the type already dated 2026
        int lastThisYear;       // their highest number (0: 1..existing)
        const char* expected;
    };
    // A suffix "-2026" takes five of the nine places and leaves four for the digits, giving
    // "0001-2026". The year patterns in the prefix take none, so "262026" is followed by all nine.
    // The last case goes from 123456788 to a number that already fills the width.
    const Case cases[] = {
        {"first of the year", "", "", 0, 0, "000000001"},
        {"prefix and short year", "СЧ-", "/[@YEARSH]", 14, 0, "СЧ-000015/26"},
        {"long year in any case", "", "-[@year]", 0, 0, "0001-2026"},
        {"both patterns in the prefix", "[@YEARSH][@YEAR]", "", 0, 0, "262026000000001"},
        {"more than eight bytes stay unpadded", "", "", 1, 123456788, "123456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Numbers are derived from the rows present, so each case has to start with an empty order
        // table.
        Exec("delete from tadm_order");
        Exec(QString("update tadm_doctype set fnumprefix = '%1', fnumsuffix = '%2' where fid = 1").arg(c.prefix, c.suffix));
        for (int i = 1; i <= c.existingThisYear; ++i)
            Exec(QString("insert into tadm_order (fid, fidadm_doctype, fnumberint, fcreatedate) values (%1, 1, %2, "
                         "'2026-02-01')")
                     .arg(1000 + i)
                     .arg(c.lastThisYear ? c.lastThisYear : i));
        // A later number of another year and of another type do not count.
        Exec("insert into tadm_order (fid, fidadm_doctype, fnumberint, fcreatedate) values (2000, 1, 500, '2025-12-31')");
        // Counting the row of the other year would make the first case 501, and counting the row
        // of the other type 701, instead of 1.
        Exec("insert into tadm_order (fid, fidadm_doctype, fnumberint, fcreatedate) values (2001, 2, 700, '2026-03-01')");
        TDocumentDataClass doc;
        doc.CreateDocument(conn.get(), 1, true);
        EXPECT_EQ(doc.GetString("FNUMBER"), QString::fromUtf8(c.expected));
        EXPECT_EQ(doc.GetString("FCREATEDATE"), "15.03.2026");
        EXPECT_EQ(doc.GetInteger("FIDADM_DOCTYPE"), 1);
        // The values filled in at creation do not count as edits.
        EXPECT_FALSE(doc.Modified);
    }
}

TEST_F(DocumentsDbTest, ATypeWithAnIdBeyondTheNumberIndexIsNumberedToo)
{
    // No prefix or suffix is given for this type, so its number is nothing but the nine padded
    // digits.
    Exec("insert into tadm_doctype (fid, fdocname) values (95000, 'Акт')");
    for (int i = 1; i <= 41; ++i)
        Exec(QString("insert into tadm_order (fid, fidadm_doctype, fnumberint, fcreatedate) values (%1, 95000, %2, "
                     "'2026-01-10')")
                 .arg(1000 + i)
                 .arg(i));
    // The year has to be respected for this type as well: the 41 rows of 2026 lead to 42, while
    // counting this row would lead to 91.
    Exec("insert into tadm_order (fid, fidadm_doctype, fnumberint, fcreatedate) values (2000, 95000, 90, '2025-05-05')");
    TDocumentDataClass doc;
    doc.CreateDocument(conn.get(), 95000, true);
    EXPECT_EQ(doc.GetString("FNUMBER"), "000000042");
}

TEST_F(DocumentsDbTest, NewDocumentsStartInTheirStateWithAHistoryRow)
{
    // Type 0 starts in the order state with id 0; types 3 and 4 share the general document state,
    // which gets an id other than 0.
    TDocumentDataClass order, invoice, second;
    order.CreateDocument(conn.get(), 0, true);
    invoice.CreateDocument(conn.get(), 3, true);
    second.CreateDocument(conn.get(), 4, true);
    EXPECT_EQ(order.GetString("FSTATENAME"), "Новый заказ");
    EXPECT_EQ(order.GetInteger("FSATUS"), 0);
    EXPECT_EQ(invoice.GetString("FSTATENAME"), "Новый документ");
    EXPECT_NE(invoice.GetInteger("FSATUS"), 0);
    // The state made for the first document of another type is reused by name.
    EXPECT_EQ(second.GetInteger("FSATUS"), invoice.GetInteger("FSATUS"));
    // One row after two documents shows that the second creation looked the state up by name and
    // did not insert it again.
    EXPECT_EQ(Value("select count(*) from torder_state where fname = 'Новый документ'"), "1");
    const auto history = Rows(QString("select fidorder_state, fdate, ftime, fdata from TADMORDER_STATE_HISTROY "
                                      "where fidadmorder = %1").arg(invoice.ID));
    // Creation writes exactly one history row. The assertion stops the test here because the lines
    // below index into the result.
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0][0].toInt(), invoice.GetInteger("FSATUS"));
    EXPECT_EQ(history[0][1], "2026-03-15");
    // Only the start is compared, since the database may add fractions of a second to the time
    // text.
    EXPECT_TRUE(history[0][2].startsWith("10:20:30")) << history[0][2].toStdString();
    EXPECT_EQ(Value(QString("select fidmembers from tadm_order where fid = %1").arg(order.ID)), "0");
}

// The refusal comes as an exception, and it must not leave a half-made order row behind.
TEST_F(DocumentsDbTest, ATypeWithoutARowIsRefused)
{
    TDocumentDataClass doc;
    EXPECT_THROW(doc.CreateDocument(conn.get(), 9, false), kv::EDatabaseError);
    EXPECT_EQ(Value("select count(*) from tadm_order"), "0");
}

// The year comes from the clock at the moment of creation. One document made a second after
// midnight starts again at 1 although two numbers of 2025 exist.
TEST_F(DocumentsDbTest, TheYearChangeRestartsTheNumbers)
{
    kv::SetFixedNow(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 0)));
    TDocumentDataClass a, b, c;
    a.CreateDocument(conn.get(), 0, true);
    b.CreateDocument(conn.get(), 0, true);
    kv::SetFixedNow(QDateTime(QDate(2026, 1, 1), QTime(0, 0, 1)));
    c.CreateDocument(conn.get(), 0, true);
    EXPECT_EQ(b.GetString("FNUMBER"), "000000002");
    EXPECT_EQ(c.GetString("FNUMBER"), "000000001");
    EXPECT_EQ(c.GetString("FCREATEDATE"), "01.01.2026");
}

TEST_F(DocumentsDbTest, TwoAttachmentsCreatingAtOnceNeverShareANumber)
{
    constexpr int kPerThread = 200;
    std::atomic<int> failures{0};
    // Each thread opens its own attachment, so the two compete in the database and not over one
    // connection object. Exceptions are caught inside the thread because one that escaped would
    // end the whole process; the counter is atomic since both threads may raise it.
    auto work = [&] {
        try {
            auto own = kvtest::ConnectTo(db.path());
            for (int i = 0; i < kPerThread; ++i) {
                TDocumentDataClass doc;
                doc.CreateDocument(own.get(), 2, false);
            }
        } catch (...) {
            ++failures;
        }
    };
    std::thread first(work), second(work);
    // Both threads must be joined before the rows are counted, and before their std::thread
    // objects are destroyed.
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    const auto rows = Rows("select fnumberint, fnumber from tadm_order where fidadm_doctype = 2");
    ASSERT_EQ(rows.size(), size_t(2 * kPerThread));
    // A set drops duplicates, so its size equals the row count only if no number text was given
    // twice.
    QSet<QString> numbers;
    for (const QStringList& row : rows)
        numbers.insert(row[1]);
    EXPECT_EQ(numbers.size(), 2 * kPerThread);
    // 400 different numbers with a highest of 400 also mean that none was skipped: 1 to 400 are
    // each used once.
    EXPECT_EQ(Value("select max(fnumberint) from tadm_order where fidadm_doctype = 2"), "400");
}

TEST_F(DocumentsDbTest, SaveWritesNullsForEmptyValuesAndBindsOnlyGuidTexts)
{
    TDocumentDataClass doc;
    doc.CreateDocument(conn.get(), 0, true);
    struct Case {
        const char* name;
        const char* column;
        const char* value;
        const char* stored; // nullptr: NULL
    };
    // The cases run in order on one document, so values add up, and the ones set last are read
    // back at the end of the test. Dates are given as day.month.year and stored as real dates; a
    // decimal comma is accepted in the amount. A text that is no GUID ends as NULL, while the
    // title takes quotes and semicolons literally.
    const Case cases[] = {
        {"empty invoice number", "finvoice_num", "", nullptr},
        {"invoice number", "finvoice_num", "И-7", "И-7"},
        {"document date", "fcreatedate", "02.03.2026", "2026-03-02"},
        {"empty invoice date", "finvoice_date", "", nullptr},
        {"shipping date", "fshippingdate", "05.04.2026", "2026-04-05"},
        {"title with a quote", "ftitle", "O'Brien; drop table tadm_order", "O'Brien; drop table tadm_order"},
        {"hostile contract GUID", "fcontractguid", "x') , fnumber = ('hacked", nullptr},
        {"contract GUID", "fcontractguid", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"},
        {"address GUID", "fshipaddrguid", "11111111-2222-3333-4444-555555555555", "11111111-2222-3333-4444-555555555555"},
        {"amount with a comma", "famount", "12,5", "12.50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the GUID columns behind the record's back means that a GUID found afterwards
        // was written by this case's Save.
        Exec(QString("update tadm_order set fcontractguid = null, fshipaddrguid = null where fid = %1").arg(doc.ID));
        doc.SetValue(c.column, QString::fromUtf8(c.value));
        EXPECT_TRUE(doc.Modified);
        doc.Save(conn.get());
        EXPECT_FALSE(doc.Modified);
        const QString column = QString(c.column).toUpper();
        // GUID columns hold binary values, so they are turned into text before they can be
        // compared with the case.
        const QString expr = column.endsWith("GUID") ? "uuid_to_char(" + column + ")" : column;
        const auto rows = Rows(QString("select %1, fnumber from tadm_order where fid = %2").arg(expr).arg(doc.ID));
        ASSERT_EQ(rows.size(), 1u);
        if (c.stored)
            EXPECT_EQ(rows[0][0], QString::fromUtf8(c.stored));
        else
            EXPECT_TRUE(rows[0][0].isNull()) << rows[0][0].toStdString();
        // The hostile contract text tries to close its literal and assign fnumber as well; an
        // unchanged number shows that it never became part of the statement.
        EXPECT_EQ(rows[0][1], "000000001");
    }
    // The record reads back what was stored, names in any letter case.
    TDocumentDataClass again;
    ASSERT_TRUE(again.Load(conn.get(), doc.ID));
    EXPECT_EQ(again.GetString("ftitle"), "O'Brien; drop table tadm_order");
    EXPECT_EQ(again.GetString("FCREATEDATE"), "02.03.2026");
    // 12.5 has an exact binary form, so comparing the floating-point value for equality is sound
    // here.
    EXPECT_EQ(again.GetFloat("FAMOUNT"), 12.5);
    // A NULL date reads back as an empty text, the same value that produced the NULL.
    EXPECT_EQ(again.GetString("FINVOICE_DATE"), "");
}

TEST_F(DocumentsDbTest, SaveWithoutChangesWritesNothingAndMissingRowsAreNotFound)
{
    TDocumentDataClass doc;
    doc.CreateDocument(conn.get(), 0, true);
    // The title is changed directly in the table. If Save wrote an unmodified record, it would put
    // the old title back.
    Exec(QString("update tadm_order set ftitle = 'elsewhere' where fid = %1").arg(doc.ID));
    doc.Save(conn.get());
    EXPECT_EQ(Value(QString("select ftitle from tadm_order where fid = %1").arg(doc.ID)), "elsewhere");

    TDocumentDataClass missing;
    // A missing row is reported by the return value and not by an exception.
    EXPECT_FALSE(missing.Load(conn.get(), 4711));
    // State 999 has no row. Loading needs the state row as well, so the document then counts as
    // not found although its own row exists.
    Exec(QString("update tadm_order set fsatus = 999 where fid = %1").arg(doc.ID));
    EXPECT_FALSE(missing.Load(conn.get(), doc.ID));
}

// The journal's list reads fewer columns and joins than the whole record: for any choice of
// columns it must give the same documents with the same values. The fixture has an agreement,
// a marked document, one whose state row is missing and one of another type.
TEST_F(DocumentsDbTest, TheListGivesTheRecordsRowsAndValues)
{
    std::vector<int> ids;
    for (int i = 0; i < 5; ++i) {
        TDocumentDataClass doc;
        doc.CreateDocument(conn.get(), 1, false);
        ids.push_back(doc.ID);
    }
    // This document of type 0 serves twice: it is the agreement that ids[1] points to, and a row
    // that the type filter must keep out.
    TDocumentDataClass other;
    other.CreateDocument(conn.get(), 0, false);
    Exec(QString("update tadm_order set fidagreement = %1 where fid = %2").arg(other.ID).arg(ids[1]));
    Exec(QString("update tadm_order set fsatus = 999 where fid = %1").arg(ids[2]));
    Exec(QString("insert into tbookmarkorders (fidorders, fchecked, fidmember) values (%1, 1, 0)").arg(ids[3]));
    // This mark belongs to member 7, the one before it to member 0, so the two documents may
    // differ in CHECK_STATE.
    Exec(QString("insert into tbookmarkorders (fidorders, fchecked, fidmember) values (%1, 1, 7)").arg(ids[4]));

    // Each row as "NAME=value" texts of the columns the list has, by document id.
    auto read = [&](const QString& sql, const QStringList& names) {
        std::map<int, QStringList> rows;
        auto q = kv::CreateNativeQuery(conn.get());
        // The builders return SQL without a closing condition, in which O is the alias of the
        // order table; the caller appends the filter.
        q->SetSQL(sql + " where (O.FIDADM_DOCTYPE=1)");
        for (q->Open(); !q->Eof(); q->Next()) {
            QStringList row;
            for (const QString& name : names)
                for (int i = 0; i < q->GetFieldCount(); ++i)
                    if (q->GetFieldName(i).compare(name, Qt::CaseInsensitive) == 0)
                        row << name + "=" + q->GetFieldString(i);
            rows[q->FieldAsInteger("FID")] = row;
        }
        return rows;
    };
    struct Case {
        const char* name;
        QStringList fields;
    };
    const Case cases[] = {
        {"a view's columns", {"FID", "FNUMBER", "FDOCNAME", "CHECK_STATE", "FSTATENAME", "FCLIENTNAME", "FAMOUNT"}},
        {"the agreement's columns", {"FID", "FNUMBERAG", "FCREATEDATEAG", "FDOCNAME"}},
        {"no columns named: all", {}},
        {"only unknown names: all", {"NOSUCH"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString list = kv::BuildDocumentListSQL(conn.get(), c.fields, 1);
        // A condition that is never true yields the column names without fetching a row.
        auto columns = [&](const QString& sql) {
            QStringList names;
            auto q = kv::CreateNativeQuery(conn.get());
            q->SetSQL(sql + " where (1=0)");
            q->Open();
            for (int i = 0; i < q->GetFieldCount(); ++i)
                names << q->GetFieldName(i);
            return names;
        };
        const QStringList names = columns(list);
        // More than one field marks a case with real names, where exactly those columns are
        // expected. The other two cases have zero or one entry and expect the full column set, so
        // a new case naming a single known column would not fit this check.
        EXPECT_EQ(names.size(),
                  c.fields.size() > 1 ? c.fields.size() : columns(kv::BuildDocumentSelectSQL(conn.get(), 0)).size());
        const auto rows = read(list, names);
        // The record's own select is the reference: same documents, same values, limited to the
        // columns the list has.
        EXPECT_EQ(rows, read(kv::BuildDocumentSelectSQL(conn.get(), 0), names));
        EXPECT_EQ(rows.size(), 4u); // the document without its state row is not listed
        ASSERT_TRUE(rows.count(ids[3]));
        EXPECT_TRUE(rows.at(ids[3]).contains("FDOCNAME=Счет") || !names.contains("FDOCNAME"));
    }
}

// The journal's list query reads the state, way of payment, sales representative and user lists
// aside: it must give the documents and values of the joined list, columns in the same order
// and kinds, also when a document points at a row that is missing from one of those lists.
TEST_F(DocumentsDbTest, TheListQueryGivesTheJoinedListsRowsAndValues)
{
    // Roles by index: 0 has a row in every list, 1 to 4 each point at one missing row, 5 and 6
    // carry marks, 7 stays as created and 8 is dated after the range. Only 0 and 5 to 8 may be
    // listed.
    std::vector<int> ids;
    for (int i = 0; i < 9; ++i) {
        TDocumentDataClass doc;
        doc.CreateDocument(conn.get(), 1, false);
        ids.push_back(doc.ID);
    }
    TDocumentDataClass other;
    other.CreateDocument(conn.get(), 0, false);
    // Read in three parts from 01.06.2025 to 01.06.2026, the parts begin on 01.10.2025 and
    // 31.01.2026: documents before the first day, undated, on a part's first day and after
    // the last day each belong to exactly one part.
    const QDate first(2025, 6, 1), last(2026, 6, 1);
    // Numbers 5, 6, 0 and 8 cover the edges of the split: before the first day, no date at all,
    // exactly on the first day of the second part, and after the last day.
    Exec(QString("update tadm_order set fcreatedate = date '2025-01-01' where fid = %1").arg(ids[5]));
    Exec(QString("update tadm_order set fcreatedate = null where fid = %1").arg(ids[6]));
    Exec(QString("update tadm_order set fcreatedate = date '2025-10-01' where fid = %1").arg(ids[0]));
    Exec(QString("update tadm_order set fcreatedate = date '2027-05-05' where fid = %1").arg(ids[8]));
    // With both ends counted the range has 366 days, so each of the three parts spans 122: from
    // 01.06.2025 that leads to 01.10.2025 and then to 31.01.2026. The size is asserted because the
    // next check indexes into the list.
    ASSERT_EQ(kv::DocumentListPartConditions(first, last, 3).size(), 3);
    // The upper limit is exclusive, so a document dated 31.01.2026 falls into the third part and
    // not into this one too.
    EXPECT_TRUE(kv::DocumentListPartConditions(first, last, 3)[1].contains(
        "DATE '2025-10-01' and O.FCREATEDATE < DATE '2026-01-31'"));
    // A range of 60 days is not worth splitting into three; the result is then an empty list and
    // not a single condition.
    EXPECT_TRUE(kv::DocumentListPartConditions(first, first.addDays(60), 3).isEmpty());
    Exec("insert into twayofpay (fid, fname) values (5, 'Наличные')");
    Exec("insert into tsalesrepresen (fid, fnumber, fcaption) values (6, '06', 'Петров')");
    Exec("insert into tmembers (fid, flogin, fshname) values (7, 'ivan', 'Иван')");
    // Document 0 gets values that exist in all three lists, plus an amount with a fraction, so
    // looked-up names and number kinds are compared on real data.
    Exec(QString("update tadm_order set fwayofpay = 5, fidsalesrepresen = 6, fidmembers = 7, famount = 12.5 "
                 "where fid = %1").arg(ids[0]));
    // Each of these four updates breaks one reference only. The joined list drops such a document,
    // so the list read aside has to drop it as well.
    Exec(QString("update tadm_order set fsatus = 999 where fid = %1").arg(ids[1]));
    Exec(QString("update tadm_order set fwayofpay = 999 where fid = %1").arg(ids[2]));
    Exec(QString("update tadm_order set fidsalesrepresen = 999 where fid = %1").arg(ids[3]));
    Exec(QString("update tadm_order set fidmembers = 999 where fid = %1").arg(ids[4]));
    Exec(QString("insert into tbookmarkorders (fidorders, fchecked, fidmember) values (%1, 1, 0)").arg(ids[5]));
    Exec(QString("insert into tbookmarkorders (fidorders, fchecked, fidmember) values (%1, 1, 7)").arg(ids[6]));

    struct Read {
        QStringList columns; // "NAME kind"
        std::map<int, QStringList> rows;
        int count = 0; // rows read, so a document read twice shows
    };
    // Taking the query by reference lets the same reading code drive both the query under test and
    // the plain joined one, so a difference can only come from the queries.
    auto read = [&](kv::TNativeQuery& q, const QString& sql) {
        Read result;
        q.SetSQL(sql + " where (O.FIDADM_DOCTYPE=1)");
        for (q.Open(); !q.Eof(); q.Next()) {
            QStringList row;
            for (int i = 0; i < q.GetFieldCount(); ++i) {
                // Columns are noted while no row has been stored yet, that is once, on the first
                // row; an empty result would leave them empty. The kind goes in as a number, so a
                // column with the right name but another kind shows as a difference.
                if (result.rows.empty())
                    result.columns << q.GetFieldName(i).toUpper() + " " + QString::number(q.GetFieldKind(i));
                // Each column by its kind, as the grid reads it.
                switch (q.GetFieldKind(i)) {
                case kv::fkInteger:
                    row << QString::number(q.GetFieldInteger(i));
                    break;
                case kv::fkFloat:
                case kv::fkDateTime:
                    // A set number of decimals gives equal values the same text whichever query
                    // they come from.
                    row << QString::number(q.GetFieldFloat(i), 'f', 6);
                    break;
                default:
                    row << q.GetFieldString(i);
                }
            }
            // Rows are keyed by FID, so every case has to include that column or ask for all
            // columns.
            result.rows[q.FieldAsInteger("FID")] = row;
            ++result.count;
        }
        q.Close();
        return result;
    };
    struct Case {
        const char* name;
        QStringList fields;
        int split = 1;
    };
    // The same views are read whole and in parts. The case without any list column matters because
    // the lists must still exclude documents with missing rows, even though nothing from them is
    // shown.
    const Case cases[] = {
        {"a view with every list's columns, in three parts",
         {"FID", "FNUMBER", "FCREATEDATE", "FSTATENAME", "FWAYOFPAY", "FWAYOFPAYNAME", "FIDSALESREPRESEN",
          "FSALESREPRESEN", "MEMBERNAME", "CHECK_STATE", "FCLIENTNAME", "FAMOUNT"},
         3},
        {"a view with every list's columns",
         {"FID", "FNUMBER", "FSTATENAME", "FWAYOFPAY", "FWAYOFPAYNAME", "FIDSALESREPRESEN", "FSALESREPRESEN",
          "MEMBERNAME", "CHECK_STATE", "FCLIENTNAME", "FAMOUNT"}},
        {"no list's columns: the lists only decide the rows", {"FID", "FNUMBER", "FAMOUNT"}},
        {"all columns", {}},
        {"all columns, in two parts", {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::TDocumentListParts parts = kv::BuildDocumentListParts(conn.get(), c.fields, 1);
        parts.split = c.split;
        parts.first = first;
        parts.last = last;
        // The state and mark tables must not appear in the main statement; their contents have to
        // come from the separate reads.
        EXPECT_FALSE(parts.sql.contains("torder_state", Qt::CaseInsensitive)) << parts.sql.toStdString();
        EXPECT_FALSE(parts.sql.contains("tbookmarkorders", Qt::CaseInsensitive)) << parts.sql.toStdString();
        kv::TDocumentListQuery aside(conn->Params(), parts);
        const Read got = read(aside, parts.sql);
        auto joined = kv::CreateNativeQuery(conn.get());
        const Read want = read(*joined, kv::BuildDocumentListSQL(conn.get(), c.fields, 1));
        EXPECT_EQ(got.columns, want.columns);
        EXPECT_EQ(got.rows, want.rows);
        // Checked apart from the rows because the map would swallow a document delivered by two
        // parts.
        EXPECT_EQ(got.count, 5);
        std::vector<int> listed;
        for (const auto& [id, row] : got.rows)
            listed.push_back(id);
        // The map yields ids in ascending order while the expected list is in creation order, so
        // this comparison relies on ids growing with each created document.
        EXPECT_EQ(listed, (std::vector<int>{ids[0], ids[5], ids[6], ids[7], ids[8]}));
        if (c.fields.contains("FWAYOFPAYNAME")) {
            EXPECT_TRUE(got.rows.at(ids[0]).join(";").contains("Наличные"));
        }
        if (c.fields.contains("CHECK_STATE")) {
            // Name and kind are searched together. indexOf gives -1 when the column has another
            // kind, and the assertion stops before that is used as an index.
            const int check = static_cast<int>(got.columns.indexOf("CHECK_STATE 1"));
            ASSERT_GE(check, 0);
            // The mark of member 0 shows as 1; the mark that member 7 set on the other document
            // must not show here and reads 0.
            EXPECT_EQ(got.rows.at(ids[5])[check], "1");
            EXPECT_EQ(got.rows.at(ids[6])[check], "0");
        }
    }
}

TEST_F(DocumentsDbTest, AValueNotOfItsTypeIsRefusedBeforeAnythingIsWritten)
{
    // The three fields are defined before the document is created, because the record takes its
    // field list from the type at creation.
    const int intField = kv::AddDocTypeField(conn.get(), 0, "Коробок", kv::dfInteger, 1, QString());
    const int floatField = kv::AddDocTypeField(conn.get(), 0, "Вес", kv::dfFloat, 1, QString());
    const int dateField = kv::AddDocTypeField(conn.get(), 0, "Срок", kv::dfDate, 1, QString());
    TDocumentDataClass doc;
    doc.CreateDocument(conn.get(), 0, true);
    ASSERT_EQ(doc.Fields.Count(), 3);
    // Looks a field up by its definition id, independent of its position in the list. The cast
    // gives both return statements the same pointer type, which the lambda's deduced return type
    // requires.
    auto field = [&](int id) {
        for (int i = 0; i < doc.Fields.Count(); ++i)
            if (doc.Fields.GetField(i)->ID == id)
                return doc.Fields.GetField(i);
        return static_cast<kv::TDocumentField*>(nullptr);
    };
    // A valid change to the main row goes along with the bad integer, to show that one wrong extra
    // field holds back the whole save.
    doc.SetValue("FTITLE", "не записан");
    field(intField)->SetValue("abc");
    field(floatField)->SetValue("12,5");
    try {
        doc.Save(conn.get());
        ADD_FAILURE() << "no error";
    } catch (const kv::EDocumentValueError& e) {
        // The message carries the field's caption, so the user can tell which entry was refused.
        EXPECT_TRUE(e.Message().contains("Коробок")) << e.what();
    }
    // Neither the order row nor the extra-field table was touched, so all values are checked
    // before the first write.
    EXPECT_EQ(Value(QString("select ftitle from tadm_order where fid = %1").arg(doc.ID)), "");
    EXPECT_EQ(Value("select count(*) from tadm_doc0"), "0");

    field(intField)->SetValue("");
    field(dateField)->SetValue("");
    // The weight "12,5" set before the refused save is still pending and is written now. The
    // emptied integer and date become NULL, not zero or an empty text.
    doc.Save(conn.get());
    const auto rows = Rows(QString("select ffield_int_%1, ffield_float_%2, ffield_date_%3 from tadm_doc0 where fiddoc = %4")
                               .arg(intField).arg(floatField).arg(dateField).arg(doc.ID));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0][0].isNull());
    EXPECT_EQ(rows[0][1].toDouble(), 12.5);
    EXPECT_TRUE(rows[0][2].isNull());
    EXPECT_FALSE(doc.Fields.IsModified());

    TDocumentDataClass again;
    ASSERT_TRUE(again.Load(conn.get(), doc.ID));
    // The value was entered with a comma but reads back with a point. Loading it must not mark the
    // list as modified.
    EXPECT_EQ(again.Fields.GetField(again.Fields.IndexOfFieldName(QString("ffield_float_%1").arg(floatField)))->Value,
              "12.5");
    EXPECT_FALSE(again.Fields.IsModified());
}

TEST_F(DocumentsDbTest, ExtraFieldsGetTheirColumns)
{
    // These rows exist before the fields are added, so the checks below see what a new column
    // holds for documents that are already there.
    Exec("insert into tadm_order (fid, fidadm_doctype) values (77, 3)");
    Exec("insert into tadm_doc3 (fiddoc) values (77)");
    const int text = kv::AddDocTypeField(conn.get(), 3, "Склад", kv::dfText, 1, QString());
    // A new field's order value is its own id, so fields sort in the order in which they were
    // added.
    EXPECT_EQ(Value(QString("select fpartorder from tadm_doctype_fields where fid = %1").arg(text)), QString::number(text));
    EXPECT_EQ(Value(QString("select ffield_str_%1 from tadm_doc3 where fiddoc = 77").arg(text)), "");
    // A null QString compares equal to an empty one, so the check above cannot tell NULL from an
    // empty text. Existing rows get an empty text in a text column, but NULL in a date column.
    EXPECT_FALSE(Rows(QString("select ffield_str_%1 from tadm_doc3").arg(text))[0][0].isNull());
    const int date = kv::AddDocTypeField(conn.get(), 3, "Срок", kv::dfDate, 1, QString());
    EXPECT_TRUE(Rows(QString("select ffield_date_%1 from tadm_doc3").arg(date))[0][0].isNull());
    // Type -2 stands for the client fields, whose columns live in TADM_CLIENTS_FIELDS. The given
    // column name is used, stored in upper case.
    const int client = kv::AddDocTypeField(conn.get(), -2, "ИНН", kv::dfText, 1, "finn_extra");
    EXPECT_EQ(Value("select count(*) from rdb$relation_fields where rdb$relation_name = 'TADM_CLIENTS_FIELDS' and "
                    "trim(rdb$field_name) = 'FINN_EXTRA'"),
              "1");
    // With 2 in the fifth argument only the definition row is written and no column is added; the
    // field still counts in the list loaded below.
    const int noColumn = kv::AddDocTypeField(conn.get(), 3, "Без колонки", kv::dfInteger, 2, QString());
    EXPECT_EQ(Value(QString("select count(*) from rdb$relation_fields where trim(rdb$field_name) = 'FFIELD_INT_%1'")
                        .arg(noColumn)),
              "0");
    Exec(QString("update tadm_doctype_fields set fvisible = 0 where fid = %1").arg(date));

    kv::TDocumentFieldList list;
    ASSERT_TRUE(list.LoadFields(conn.get(), 3));
    // The stock, date and column-less fields are listed; the client field belongs to type -2. An
    // invisible field is kept in the list and merely flagged as hidden.
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.GetField(0)->Name, "Склад");
    EXPECT_TRUE(list.GetField(1)->Hidden);
    EXPECT_EQ(list.IndexOfFieldName(QString("ffield_date_%1").arg(date)), 1);
    // A type without fields returns false and also empties the list, so nothing of the type loaded
    // before remains.
    EXPECT_FALSE(list.LoadFields(conn.get(), 4));
    EXPECT_EQ(list.Count(), 0);

    // Deletion gets the same fifth argument as the creation did. For the client field the
    // upper-case name finds the column that was created with a lower-case one.
    kv::DeleteDocTypeField(conn.get(), 3, noColumn, 2, QString());
    kv::DeleteDocTypeField(conn.get(), -2, client, 1, "FINN_EXTRA");
    EXPECT_EQ(Value("select count(*) from tadm_doctype_fields where fiddoctype in (3, -2)"), "2");
    EXPECT_EQ(Value("select count(*) from rdb$relation_fields where trim(rdb$field_name) = 'FINN_EXTRA'"), "0");
}

TEST_F(DocumentsDbTest, BadFieldNamesAndFailedDefinitionsLeaveNoColumn)
{
    // Counts the columns of the type's table in the system catalogue; comparing with the count
    // taken at the start reveals a column left behind by any failed call.
    auto columns = [&] { return Value("select count(*) from rdb$relation_fields where rdb$relation_name = 'TADM_DOC1'"); };
    const QString before = columns();
    // The refused names begin with a digit, contain a space, contain a semicolon and further SQL,
    // use a Cyrillic letter, or are 33 characters long.
    for (const char* name : {"1ABC", "A B", "X;DROP TABLE TADM_ORDER", "Ф1", "A23456789012345678901234567890123"}) {
        SCOPED_TRACE(name);
        EXPECT_ANY_THROW(kv::AddDocTypeField(conn.get(), 1, "Плохое", kv::dfText, 1, QString::fromUtf8(name)));
    }
    // A caption too long for its definition row fails after the column was made.
    EXPECT_ANY_THROW(kv::AddDocTypeField(conn.get(), 1, QString(600, 'x'), kv::dfInteger, 1, "FGOOD"));
    // The column added before the definition row failed has to be dropped again, or the table
    // would keep a column that no definition mentions.
    EXPECT_EQ(columns(), before);
    EXPECT_EQ(Value("select count(*) from tadm_doctype_fields"), "0");

    // A definition naming the key column never takes it along.
    Exec("insert into tadm_doctype_fields (fid, fiddoctype, fname, ffieldname, ffieldtype) values (900, 1, 'k', 'FIDDOC', 1)");
    // The definition row goes, but the FIDDOC column stays, since it ties the extra values to
    // their document.
    kv::DeleteDocTypeField(conn.get(), 1, 900, 1, "FIDDOC");
    EXPECT_EQ(columns(), before);
    EXPECT_EQ(Value("select count(*) from tadm_doctype_fields"), "0");
}

TEST_F(DocumentsDbTest, FieldsAndValuesInMemory)
{
    kv::TDocumentField field;
    field.SetValue("a");
    EXPECT_TRUE(field.Modified);
    field.SetModified(false);
    // Setting the value a field already has is no change, so it does not mark the field again.
    field.SetValue("a");
    EXPECT_FALSE(field.Modified);

    TDocumentDataClass doc;
    int changes = 0;
    // The handler runs once for the single SetValue below; the reads that follow must not trigger
    // it.
    doc.OnChange = [&](TDocumentDataClass*) { ++changes; };
    doc.SetValue("fnumber", "7");
    EXPECT_EQ(doc.GetString("FNUMBER"), "7");
    EXPECT_EQ(doc.GetInteger("FNUMBER"), 7);
    // An unknown column reads as 0 instead of raising an error.
    EXPECT_EQ(doc.GetInteger("ABSENT"), 0);
    EXPECT_EQ(changes, 1);

    // For an unknown type the function returns false and leaves the caller's texts untouched, so a
    // name held before the call survives.
    QString docName = "kept", listName, reportList, reportDoc;
    EXPECT_FALSE(kv::GetDocTypeInfo(conn.get(), 42, docName, listName, reportList, reportDoc));
    EXPECT_EQ(docName, "kept");
    ASSERT_TRUE(kv::GetDocTypeInfo(conn.get(), 0, docName, listName, reportList, reportDoc));
    EXPECT_EQ(docName, "Заказ");
    EXPECT_EQ(listName, "Журнал заказов");
}

} // namespace
