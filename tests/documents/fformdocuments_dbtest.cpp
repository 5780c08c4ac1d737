// The document journal on the offscreen platform over a real database: the listed period,
// what other writers store, marks, deleting (marked, single, refused for an open card), rights, the export
// file, the choice in select mode, and a screenshot.

#include "app/config/appfolders.h"
#include "app/modulehooks.h"
#include "app/data/uvtgridviewport.h"
#include "controls/udialoghtml.h"
#include "controls/ushtmllabel.h"
#include "documents/data/dateperiod.h"
#include "documents/data/documentdataclass.h"
#include "documents/journal/fformdocuments.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddatathread.h"
#include "tests/documents/documentsfixture.h"
#include "tests/documents/journalfilters.h"
#include "tests/support/dialoganswer.h"
#include "tests/support/iconsetimages.h"
#include "tests/support/tempdatafolder.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QStringDecoder>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

using kvtest::DialogAnswer;

// The database holds 14 invoices (type 1), 12 of them in 2026, and one order (type 0) that the
// invoice journal must not list. The counts in the tests follow from these numbers.
class JournalTest : public DocumentsDbTest {
protected:
    kvtest::IconSetImages icons; // the windows draw with the program's own pictures
    void SetUp() override
    {
        // The helpers are set up before the database and freed after it in TearDown.
        kv::InitAppHelpers(folder.programDir() + "/kovrel10");
        DocumentsDbTest::SetUp();
        // The views live outside the fixture, so what an earlier test left is cleared before this
        // database's own are loaded.
        kv::VTGridViewports().Clear();
        kv::VTGridViewports().LoadFromDatabase(conn.get());
        // Twelve invoices this year, two of last year, one order.
        for (int i = 0; i < 12; ++i) {
            // The months rotate while the days fall: ids[0] is 20 January, ids[1] 19 February,
            // ids[2] 18 March and ids[3] 17 January. Creation order is therefore not date order,
            // and a list sorted by id alone would fail.
            kv::SetFixedNow(QDateTime(QDate(2026, 1 + i % 3, 20 - i), QTime(9, 0)));
            kv::TDocumentDataClass doc;
            doc.CreateDocument(conn.get(), 1, false);
            // Only the invoices of 2026 are kept here. The two older ones and the order are
            // reached through counts and queries.
            ids.push_back(doc.ID);
        }
        kv::SetFixedNow(QDateTime(QDate(2025, 6, 1), QTime(9, 0)));
        for (int i = 0; i < 2; ++i) {
            kv::TDocumentDataClass doc;
            doc.CreateDocument(conn.get(), 1, false);
        }
        kv::TDocumentDataClass order;
        order.CreateDocument(conn.get(), 0, false);
        // The clock stays here for the tests, so a period of one year means 2026.
        kv::SetFixedNow(QDateTime(QDate(2026, 3, 15), QTime(10, 20, 30)));
        // Collects the refusals instead of showing them. The handler points at this fixture, so
        // TearDown has to remove it.
        kv::SetRightDeniedHandler([this](const QString& message) { denied << message; });
    }
    void TearDown() override
    {
        // The pointer is a QPointer and is null if the journal has already been deleted, for
        // instance after a choice in select mode.
        if (journal)
            delete journal->ChildDoc();
        // Grid threads work with the database, so they must end before the base class closes it.
        EXPECT_TRUE(TVTGridDataThread::WaitForAll(20000));
        // Objects given to deleteLater are destroyed now, while the connection and the helpers
        // still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The hooks set by the tests hold references to their local variables, which are gone by
        // now.
        kv::ModuleHooks() = kv::TModuleHooks();
        kv::SetRightDeniedHandler(nullptr);
        DocumentsDbTest::TearDown();
        kv::FreeAppHelpers();
    }
    // Waits through the event loop until the thread has gone and the rows are in. The actions are
    // updated afterwards because they depend on the loaded and focused rows. A failed wait returns
    // only from this function.
    void WaitLoaded()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return journal->Grid()->DataThread() == nullptr && journal->Grid()->DataLoaded(); }, 20000));
        journal->UpdateActions();
    }
    void Open(int type = 1)
    {
        journal = kv::ShowDocuments(conn.get(), type);
        ASSERT_TRUE(journal);
        journal->ChildDoc()->resize(900, 420);
        WaitLoaded();
    }
    // Rows are addressed by document id, since their position depends on the sort.
    void Focus(int id) { journal->Grid()->FocusRow(journal->Grid()->FindRowByID(id), false); }
    // The count comes back as text, which is why the tests compare it with strings such as "0".
    QString Count(const QString& where) { return Value("select count(*) from tadm_order where " + where); }

    kvtest::TempDataFolder folder{false};
    QPointer<kv::TfFormDocuments> journal;
    std::vector<int> ids;
    QStringList denied;
};

TEST_F(JournalTest, ListsTheWholePeriodInDateOrder)
{
    // Without a period set, the list spans both years: 12 + 2 = 14 invoices, and the condition
    // names only the type.
    Open();
    TVTGrid* grid = journal->Grid();
    EXPECT_EQ(grid->RowCount(), 14);
    EXPECT_TRUE(journal->BuildListSQL().endsWith(" where (O.FIDADM_DOCTYPE=1)"));
    EXPECT_EQ(journal->windowTitle(), "Журнал счетов ");

    // With the clock in March 2026, a year at both ends gives 1 January to 31 December 2026. The
    // two invoices of 2025 drop out and 12 remain.
    journal->DatePeriod()->SetBeginMode(kv::pmYear);
    journal->DatePeriod()->SetEndMode(kv::pmYear);
    journal->UpdateCaption();
    // Changing the period alone doesn't reload the rows; the list is read again here.
    journal->Reload(-1);
    WaitLoaded();
    EXPECT_EQ(grid->RowCount(), 12);
    EXPECT_EQ(journal->windowTitle(), "Журнал счетов (01.01.2026 - 31.12.2026)");
    const int date = grid->FieldIndexByName("FCREATEDATE");
    // Neighbours may share a date, so equal values are allowed.
    for (int i = 1; i < grid->RowCount(); ++i)
        EXPECT_LE(grid->RowAt(i - 1)->GetAsFloat(date), grid->RowAt(i)->GetAsFloat(date));

    // Unopened documents are drawn bold.
    Exec(QString("update tadm_order set fhighlight = 1 where fid = %1").arg(ids[0]));
    // The flag was written behind the grid's back, so the row has to be read again before it is
    // painted.
    grid->RefreshRow(grid->FindRowByID(ids[0]));
    QImage image(10, 10, QImage::Format_RGB32);
    // A new painter for each row starts with the default font, so the bold of the first can't
    // carry over to the second.
    for (const auto& [id, bold] : {std::pair{ids[0], true}, std::pair{ids[1], false}}) {
        QPainter painter(&image);
        grid->OnPainTextData(grid, 0, grid->FindRowByID(id), 0, &painter);
        EXPECT_EQ(painter.font().bold(), bold);
    }

    journal->ChildDoc()->show();
    grid->FocusRow(grid->FindRowByID(ids[3]), false);
    QDir().mkpath(KOVREL_BINARY_DIR "/screenshots");
    journal->ChildDoc()->grab().save(KOVREL_BINARY_DIR "/screenshots/documents.png");
}

// The list reads only its view's columns and leaves the ordering to the grid; what the user
// sees must stay the database's order by date and id, also under a column's own sort.
TEST_F(JournalTest, RowsKeepTheDatabaseOrderWithAndWithoutAColumnSort)
{
    // Shared dates, shared amounts and an undated document, so every key decides somewhere.
    Exec(QString("update tadm_order set fcreatedate = '2026-02-01' where fid in (%1, %2, %3)")
             .arg(ids[9])
             .arg(ids[1])
             .arg(ids[4]));
    Exec(QString("update tadm_order set fcreatedate = null where fid = %1").arg(ids[6]));
    // The remainder gives only the amounts 0, 10 and 20 for all the documents, so sorting by
    // amount leaves many ties for the date and the id to settle.
    Exec("update tadm_order set famount = mod(fid, 3) * 10");
    Open();
    TVTGrid* grid = journal->Grid();
    EXPECT_EQ(grid->FieldIndexByName("FTITLE"), -1); // not in the view: not read
    EXPECT_GE(grid->FieldIndexByName("FAMOUNT"), 0);

    struct Case {
        const char* name;
        // The last case sorts by a client name that is equal everywhere, so its expected order has
        // only the date and the id.
        const char* field; // the column sorted by, nullptr for none
        int clicks;        // 1 ascending, 2 descending
        const char* orderBy;
    };
    const Case cases[] = {
        {"no column sort", nullptr, 0, "O.FCREATEDATE, O.FID"},
        {"amount ascending", "FAMOUNT", 1, "O.FAMOUNT, O.FCREATEDATE, O.FID"},
        {"amount descending", "FAMOUNT", 2, "O.FAMOUNT DESC, O.FCREATEDATE, O.FID"},
        {"client, all equal", "FCLIENTNAME", 1, "O.FCREATEDATE, O.FID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh load, then the user's clicks on the column's header.
        for (TVTGridColumn* column : grid->Columns())
            column->SetSortOrder(0);
        // The sort marks are cleared before the reload, so the clicks of the previous case don't
        // influence this one.
        journal->Reload(-1);
        WaitLoaded();
        for (int i = 0; i < int(grid->Columns().size()); ++i)
            if (c.field && grid->Columns()[i]->FieldName().compare(c.field, Qt::CaseInsensitive) == 0)
                for (int k = 0; k < c.clicks; ++k)
                    grid->HeaderClick(i, Qt::NoModifier);
        // The expected order comes from the database itself rather than from a copy of the grid's
        // rules, including where it puts the undated document.
        QStringList expected, shown;
        auto query = kv::CreateNativeQuery(conn.get());
        query->SetSQL(kv::BuildDocumentSelectSQL(conn.get(), 0) + " where (O.FIDADM_DOCTYPE=1) ORDER BY " + c.orderBy);
        for (query->Open(); !query->Eof(); query->Next())
            expected << QString::number(query->GetFieldInteger(0));
        for (int i = 0; i < grid->RowCount(); ++i)
            shown << QString::number(grid->RowAt(i)->ID);
        // Comparing the ids in sequence also catches a missing or doubled row.
        EXPECT_EQ(shown, expected);
    }
}

// Whoever writes a listed document, its row shows what is stored: the header's save, the totals
// summed from lines another window added; a document made new is listed in the journal of its
// type only.
TEST_F(JournalTest, WhatIsWrittenOfItsDocumentsShowsInTheJournalOfTheirTypeOnly)
{
    Open();
    TVTGrid* grid = journal->Grid();
    struct Case {
        const char* name;
        int id;
        const char* field;
        // Writes the document without going through the journal, which has to learn of the change
        // by itself.
        std::function<void(int id)> write;
        QString shown;
    };
    const Case cases[] = {
        {"the header saved", ids[2], "FANNOTATION",
         [this](int id) {
             // A separate data object loads and saves the document, as another window would.
             kv::TDocumentDataClass doc;
             ASSERT_TRUE(doc.Load(conn.get(), id));
             doc.SetValue("FANNOTATION", "Изменён");
             doc.Save(conn.get());
         },
         "Изменён"},
        {"the totals of lines added", ids[3], "FAMOUNT",
         [this](int id) {
             // One line of 2 * 60 = 120 is added to a document without lines, so the summed total
             // is that same 120.
             Exec(QString("insert into tadm_orderproducts (fid, fidadm_order, fqty, fprice, famount) values "
                          "(gen_id(tadm_orderproducts, 1), %1, 2, 60, 120)")
                      .arg(id));
             kv::WriteDocumentTotals(conn.get(), id);
         },
         "120"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int field = grid->FieldIndexByName(c.field);
        ASSERT_GE(field, 0);
        c.write(c.id);
        // The change reaches the row through the event loop, hence the wait. The row is looked up
        // again at each attempt, so one replaced by the refresh is not used through an old
        // pointer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return grid->FindRowByID(c.id)->GetAsString(field) == c.shown; }))
            << grid->FindRowByID(c.id)->GetAsString(field).toStdString();
    }

    kv::TDocumentDataClass order;
    // The order is made before the invoice. Once the invoice has appeared, the order's turn has
    // passed as well, which gives the check for its absence some weight.
    order.CreateDocument(conn.get(), 0, false);
    kv::TDocumentDataClass invoice;
    invoice.CreateDocument(conn.get(), 1, false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid->FindRowByID(invoice.ID) != nullptr; })) << "the new invoice";
    WaitLoaded();
    // The 14 invoices from the set-up and the new one; the new order adds nothing.
    EXPECT_EQ(grid->RowCount(), 15);
    EXPECT_EQ(grid->FindRowByID(order.ID), nullptr) << "an order is no invoice";
}

TEST_F(JournalTest, MarkedDocumentsAreDeletedTogetherEvenWithACardOpen)
{
    Open();
    // Every card is reported as open. That stops a single delete, as the next test shows, but not
    // the deletion of marked documents.
    kv::ModuleHooks().IsDocumentEditOpen = [](int) { return true; };
    Focus(ids[0]);
    journal->aSelectExecute(); // marks the focused row and moves on
    journal->aSelectExecute();
    // Marks are stored in a table. Reading it tells which neighbour was marked second, so the test
    // doesn't have to assume it.
    const auto marked = Rows("select fidorders from tbookmarkorders where fidmember = 0");
    ASSERT_EQ(marked.size(), 2u);
    EXPECT_EQ(marked[0][0].toInt() == ids[0] || marked[1][0].toInt() == ids[0], true);
    // The focus moves to a document that must survive: with marks present they decide what is
    // deleted, not the focused row.
    Focus(ids[5]);
    DialogAnswer answer("aYes");
    journal->aDelDocumentExecute();
    EXPECT_TRUE(answer.shown);
    EXPECT_TRUE(answer.text.contains("количестве 2")) << answer.text.toStdString();
    WaitLoaded();
    EXPECT_EQ(Count(QString("fid in (%1, %2)").arg(marked[0][0], marked[1][0])), "0");
    EXPECT_EQ(Count(QString("fid = %1").arg(ids[5])), "1");
    // 14 - 2 = 12, and the same 12 are then marked by the select-all below.
    EXPECT_EQ(journal->Grid()->RowCount(), 12);

    // Unmarking all leaves no marks.
    journal->aSelectAllExecute();
    EXPECT_EQ(Value("select count(*) from tbookmarkorders"), "12");
    journal->aUnSelectAllExecute();
    EXPECT_EQ(Value("select count(*) from tbookmarkorders"), "0");
}

// The open card is checked before the question: first a refusal with only OK, then the question
// answered with No, and at last with Yes. Only the last removes the row.
TEST_F(JournalTest, ASingleDeleteAsksAndAnOpenCardIsRefused)
{
    Open();
    int openId = ids[4];
    // Captures openId by reference, so setting it to 0 further down makes the same hook report the
    // card as closed.
    kv::ModuleHooks().IsDocumentEditOpen = [&](int id) { return id == openId; };
    Focus(ids[4]);
    {
        // Each answer has a scope of its own, so it is gone before the next dialog is expected.
        DialogAnswer answer("aOK");
        journal->aDelDocumentExecute();
        EXPECT_TRUE(answer.shown);
        EXPECT_TRUE(answer.text.startsWith("Ошибка удаления открытого на изменение документа: Счет № ")) << answer.text.toStdString();
    }
    EXPECT_EQ(Count(QString("fid = %1").arg(ids[4])), "1");
    openId = 0;
    {
        DialogAnswer answer("aNo");
        journal->aDelDocumentExecute();
        EXPECT_TRUE(answer.shown);
    }
    EXPECT_EQ(Count(QString("fid = %1").arg(ids[4])), "1");
    {
        DialogAnswer answer("aYes");
        journal->aDelDocumentExecute();
        EXPECT_TRUE(answer.text.contains("<b>удалить</b> документ: Счет № ")) << answer.text.toStdString();
    }
    EXPECT_EQ(Count(QString("fid = %1").arg(ids[4])), "0");
    EXPECT_FALSE(journal->Grid()->FindRowByID(ids[4]));
    // Only the one document has gone, from the database and from the list: 14 - 1 = 13.
    EXPECT_EQ(journal->Grid()->RowCount(), 13);
}

TEST_F(JournalTest, NewDocumentsAndRightsOfTheType)
{
    Open();
    int opened = 0;
    // Stands in for the card: it records the id it is asked to open and creates no window.
    kv::ModuleHooks().ShowDocumentEdit = [&](kv::TNativeConnection*, QWidget*, int id) -> QWidget* {
        opened = id;
        return nullptr;
    };
    // The hook was set after the journal had loaded, so the actions must be updated once more to
    // take it into account.
    journal->UpdateActions();
    EXPECT_TRUE(journal->aEditDocument->isEnabled());
    EXPECT_FALSE(journal->aPrint->isEnabled()); // no report module yet
    // The new document is stored first and then handed to the card, so its id is already in the
    // table and its row is in the list with the focus.
    journal->aAddDocumentExecute();
    const int created = Value("select max(fid) from tadm_order").toInt();
    EXPECT_EQ(opened, created);
    ASSERT_TRUE(journal->Grid()->FindRowByID(created));
    EXPECT_EQ(journal->Grid()->FocusedRow()->ID, created);
    // Twelve invoices of 2026 come before it. The two of 2025 don't count, otherwise the number
    // would end in 15.
    EXPECT_EQ(journal->Grid()->GetValueAsString("FNUMBER"), "000000013");

    // A role without grants for the type can neither add nor delete.
    kv::AppUser().SetUserType(2);
    // With no grants left for the role, adding and deleting are each denied once, and the count
    // stays at 14 + 1 = 15.
    Exec("delete from tpermissions_to_roles where fidrole = 2");
    journal->aAddDocumentExecute();
    journal->aDelDocumentExecute();
    EXPECT_EQ(denied.size(), 2);
    EXPECT_EQ(Count("fidadm_doctype = 1"), "15");
    // A denied journal comes back as null, so callers have to check the result.
    EXPECT_FALSE(kv::SelectDocument(conn.get(), 1, nullptr));
    EXPECT_EQ(denied.size(), 3);
}

TEST_F(JournalTest, TheExportWritesTheListInWindows1251WithCrLf)
{
    Open();
    const QString path = folder.dataDir() + "/счета.csv";
    QString offered;
    // Replaces the file dialog: it receives the suggested name and returns the path the user would
    // have picked.
    journal->ExportDialog = [&](const QString& start) {
        offered = start;
        return path;
    };
    {
        DialogAnswer answer("aOK");
        journal->aExportCSVExecute();
        EXPECT_TRUE(answer.text.contains("счета.csv")) << answer.text.toStdString();
    }
    EXPECT_EQ(offered, "Журнал счетов.csv");
    // The chosen path is remembered under the settings name of the list, which ends in the
    // document type.
    EXPECT_EQ(kv::ConfigReadString("windows/documentslist1/ExportDialog/FileName", QString()), path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Splitting at LF leaves the CR at the end of each line and an empty piece after the last one:
    // 1 + 14 + 1 = 16.
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_EQ(lines.size(), 16); // captions, 14 rows, nothing after the last CR LF
    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(lines[i].endsWith('\r')) << i;
    // The captions are decoded before the comparison because the file is in a single-byte
    // encoding, while the literals here are not.
    auto decode = QStringDecoder("windows-1251");
    const QString captions = decode(lines[0]);
    EXPECT_TRUE(captions.startsWith("Номер документа;Дата;Клиент")) << captions.toStdString();
    EXPECT_TRUE(lines[1].startsWith("000000")) << lines[1].toStdString();

    // A file that cannot be written is reported.
    journal->ExportDialog = [&](const QString&) { return folder.dataDir() + "/нет/такой/папки.csv"; };
    // The target folder doesn't exist, so opening the file fails and a message must appear instead
    // of a silent return.
    DialogAnswer error("aOK");
    journal->aExportCSVExecute();
    EXPECT_TRUE(error.shown);
}

// Unlike the client journal's, this journal's refresh lists the whole period again: the
// column filters go.
TEST_F(JournalTest, ARefreshClearsTheColumnFilters)
{
    Open();
    journal->ChildDoc()->show();
    TVTGrid* grid = journal->Grid();
    // Looks the field up again at each call, so a field rebuilt by the refresh is not used through
    // an old pointer.
    auto numberField = [&] { return kvtest::ColumnFilterField(journal, "FNUMBER"); };
    ASSERT_TRUE(numberField());
    numberField()->Edit()->selectAll();
    // A number such as 000000002 doesn't contain this text, so the filter is sure to hide some of
    // the 14 rows.
    QTest::keyClicks(numberField()->Edit(), "00000001");
    QTest::keyClick(numberField()->Edit(), Qt::Key_Return);
    ASSERT_LT(kvtest::ShownRowIds(grid).size(), 14u);
    journal->aRefresh->trigger();
    WaitLoaded();
    EXPECT_EQ(kvtest::ShownRowIds(grid).size(), 14u);
    ASSERT_TRUE(numberField());
    // The typed text has to go along with the filter; otherwise the field would show a filter that
    // no longer applies.
    EXPECT_EQ(numberField()->Text(), "");
}

TEST_F(JournalTest, SelectModeHandsTheChoiceBack)
{
    int chosen = 0;
    QString text;
    // The callback receives the document's id as the code and its description as the first text;
    // the remaining texts are ignored here.
    journal = kv::SelectDocument(conn.get(), 1, [&](QObject*, int code, const QString& t1, const QString&,
                                                    const QString&, const QString&) {
        chosen = code;
        text = t1;
    });
    ASSERT_TRUE(journal);
    EXPECT_TRUE(journal->ModalMode());
    WaitLoaded();
    // The selecting journal has its own settings name, apart from the "documentslist1" of the
    // plain list, so the two don't overwrite each other's settings.
    EXPECT_EQ(journal->SettingsName(), "documentslistselect1");
    Focus(ids[2]);
    // The focus has just changed, and whether a document can be chosen depends on the focused row.
    journal->UpdateActions();
    ASSERT_TRUE(journal->aSelectDocument->isEnabled());
    // Read before the choice is made, while the journal and its focused row still exist.
    const QString number = journal->Grid()->GetValueAsString("FNUMBER");
    journal->aSelectDocumentExecute();
    // The choice is handed back through the event loop rather than inside the call, so the test
    // waits until an id arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen != 0; }, 5000));
    EXPECT_EQ(chosen, ids[2]);
    // ids[2] was created with month 1 + 2 % 3 = 3 and day 20 - 2 = 18, which gives 18.03.2026.
    EXPECT_EQ(text, "№ " + number + " от 18.03.2026");
}

} // namespace
