// The HTTP, spreadsheet and catalog services as a loaded plug-in uses them, against a real
// local HTTP server, real workbooks and description files, and the renumbering of options
// kept per site profile.

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/routines.h"
#include "app/uattrsetup.h"
#include "app/data/unativesql.h"
#include "catalog/data/udbproducts.h"
#include "app/sheet/uspreadsheet.h"
#include "plugins/host/pluginoptions.h"
#include "tests/plugins/host/pluginhostfixture.h"
#include "tests/support/httpserver.h"
#include "tests/support/tempdb.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>

#include <zip.h>

namespace {

using kvtest::PluginHostTest;
using kvtest::Tab;

// Fixture with exactly one loaded module, which is why each test addresses plug-in 0. A test
// passes one string holding a scenario name and its arguments, and Run returns the plug-in's
// answer as text, so what a service did is judged from the plug-in's side.
class ServicesTest : public PluginHostTest {
protected:
    void SetUp() override
    {
        PluginHostTest::SetUp();
        AddModule("one.kvp10", Identity(1));
        Load();
        // A fatal failure here makes gtest skip the test body, so no test talks to a plug-in that
        // did not load.
        ASSERT_EQ(kv::Plugins().Count(), 1);
        Run(0, "log");
    }
};

// ---- HTTP ---------------------------------------------------------------------------------

TEST_F(ServicesTest, RequestSendsItsFieldsInOrder)
{
    kvtest::LocalHttpServer server;
    server.enqueue(kvtest::ScriptedReply::Ok("принято"));
    // The plug-in reports ok as a number: -1 when the exchange took place, 0 when it was aborted,
    // as in the cancel test below.
    EXPECT_EQ(Run(0, Tab({"http", server.url("/feed"), "first", "1", "second", "два", "third", "3"})),
              "ok=-1 status=200 text=принято");
    ASSERT_TRUE(server.waitForRequests(1));
    const QByteArray body = server.requests()[0].body;
    // indexOf gives -1 for a missing field. Checking a >= 0 and then a < b < c therefore proves
    // presence and order together: a missing "second" would make b -1 and break a < b.
    const qsizetype a = body.indexOf("name=\"first\""), b = body.indexOf("name=\"second\""),
                    c = body.indexOf("name=\"third\"");
    EXPECT_TRUE(a >= 0 && a < b && b < c) << body.toStdString();
    EXPECT_TRUE(body.contains("два"));
}

// ok answers whether the exchange happened, not whether the site was content: a 404 still gives
// -1. The text is then built from the status and its reason, "404: Not Found".
TEST_F(ServicesTest, NotFoundIsAnExchangeWithTheStatusText)
{
    kvtest::LocalHttpServer server;
    server.enqueue(kvtest::ScriptedReply::Status(404, "Not Found"));
    EXPECT_EQ(Run(0, Tab({"http", server.url("/none")})), "ok=-1 status=404 text=404: Not Found");
}

TEST_F(ServicesTest, SlowReplyKeepsTheWindowLive)
{
    kvtest::LocalHttpServer server;
    kvtest::ScriptedReply slow = kvtest::ScriptedReply::Ok("поздно");
    slow.delayMs = 2000;
    server.enqueue(slow);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(100);
    // The ticks arrive only if the wait inside Run keeps processing events; a blocking wait would
    // hold the timer back until the reply had come.
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    EXPECT_EQ(Run(0, Tab({"http", server.url("/slow")})), "ok=-1 status=200 text=поздно");
    // A 2000 ms delay at 100 ms a tick allows about 20 ticks. Asking for half of them leaves room
    // for a busy machine.
    EXPECT_GE(ticks, 10);
}

TEST_F(ServicesTest, CancelAbortsTheRequestAndStopsThePlugIn)
{
    kvtest::LocalHttpServer server;
    kvtest::ScriptedReply slow = kvtest::ScriptedReply::Ok("поздно");
    slow.delayMs = 5000;
    server.enqueue(slow);
    QElapsedTimer sinceCancel;
    kv::TPlugin* plugin = kv::Plugins().GetPlugin(0);
    // Asked once the request is on its way.
    QTimer::singleShot(300, [&] {
        sinceCancel.start();
        kv::TPluginRunScope::Cancel(plugin);
    });
    // The scenario goes on to further service calls after the request, so its last answer shows
    // that the stop outlives the aborted request: state=500 here, against state=0 in a run that
    // was not cancelled.
    const QString out = Run(0, Tab({"http-then-more", server.url("/slow")}));
    // If the run ended before the 300 ms shot, the clock was never started and its elapsed time
    // would mean nothing.
    ASSERT_TRUE(sinceCancel.isValid());
    // At the moment of cancelling, about 4700 of the 5000 ms delay are still to come, so a result
    // below 200 ms can come only from aborting the request.
    EXPECT_LT(sinceCancel.elapsed(), 200);
    EXPECT_TRUE(out.startsWith("ok=0 ")) << out.toStdString();
    EXPECT_TRUE(out.endsWith(" state=500")) << out.toStdString();
    // The next run is not stopped.
    EXPECT_EQ(Run(0, Tab({"progress", "дальше"})), "state=0");
}

// ---- spreadsheets -------------------------------------------------------------------------

TEST_F(ServicesTest, CellNumbersWithEitherSeparator)
{
    // Both separators must give the same number, printed with a point: "12,5" and "12.5" both
    // become 12.5. Text that is no number gives 0 instead of an error.
    struct Case {
        const char* name;
        QString cell;
        QString expected;
    } cases[] = {
        {"decimal comma", "12,5", "12.5"},
        {"decimal point", "12.5", "12.5"},
        {"blanks around", " 12.5 ", "12.5"},
        {"letters", "abc", "0"},
        {"empty", "", "0"},
    };
    auto writer = TSpreadSheetRW::CreateWriter();
    for (int row = 0; row < int(std::size(cases)); ++row)
        writer->SetCellText(row, 0, cases[row].cell);
    const QString file = folder().programDir() + "/numbers.xlsx";
    writer->SaveToFile(file);
    // The plug-in is told how many rows to read and returns them joined by ";", one part for each
    // case in the same order.
    const QStringList got = Run(0, Tab({"xls-float", file, QString::number(std::size(cases))})).split(';');
    for (int row = 0; row < int(std::size(cases)); ++row) {
        SCOPED_TRACE(cases[row].name);
        // value() gives an empty string when the answer has too few parts, so a short answer fails
        // its cases instead of reading past the list.
        EXPECT_EQ(got.value(row), cases[row].expected);
    }
}

TEST_F(ServicesTest, LastCellFixedAnswersAndWrittenFile)
{
    const QString file = folder().programDir() + "/out.xlsx";
    // The answer names the cell column first, "3 7", while the reader below takes the row first:
    // (7, 3).
    EXPECT_EQ(Run(0, Tab({"xls-last", file})), "3 7 0 255 1");
    // The file is read back with the program's own reader, so the check does not rest on what the
    // plug-in says it wrote.
    auto reader = TSpreadSheetRW::CreateReader();
    reader->Open(file);
    EXPECT_EQ(reader->GetCellText(7, 3), "x");
}

// ---- catalog ------------------------------------------------------------------------------

void WriteDescription(const QString& path, const QByteArray& html)
{
    // libzip creates the file but not its folders, so the folder has to exist before zip_open.
    QDir().mkpath(QFileInfo(path).absolutePath());
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    // The last argument 0 leaves the buffer with the caller, and libzip reads it only in
    // zip_close. The html must therefore stay alive until then, which the reference parameter
    // ensures, even for a literal passed at the call.
    zip_source_t* source = zip_source_buffer(archive, html.constData(), zip_uint64_t(html.size()), 0);
    ASSERT_GE(zip_file_add(archive, "index.html", source, ZIP_FL_OVERWRITE), 0);
    // The archive reaches the disk here, so a failed close means that there is no description file
    // to test with.
    ASSERT_EQ(zip_close(archive), 0);
}

TEST_F(ServicesTest, CatalogTemplates)
{
    // rdb$database holds exactly one row, so this yields one record with known values and needs no
    // catalog data.
    const QString row = "select cast('Привет' as varchar(20)) as FNAME, cast('2024-01-02' as date) as FDATE "
                        "from rdb$database";
    // Case mode 1 raises and 2 lowers the whole result, literal words included, while
    // transliteration touches the field's value alone. In "[[@FDATE]]" the outer brackets are
    // plain text and the date expands to nothing, leaving "[]". A placeholder without its closing
    // bracket runs to the end of the template, so "a[@FNAME" still gives the name.
    struct Case {
        const char* name;
        QString text, translit, caseMode, sql, expected;
    } cases[] = {
        {"word, field and mark", "Товар [@FNAME]!", "0", "0", row, "Товар Привет!"},
        {"only the field is transliterated", "Товар [@FNAME]!", "1", "0", row,
         "Товар " + kv::TranslitToLatin("Привет") + "!"},
        {"upper case takes the literal words too", "Товар [@FNAME]", "0", "1", row, "ТОВАР ПРИВЕТ"},
        {"lower case", "Товар [@FNAME]", "0", "2", row, "товар привет"},
        {"other case mode leaves it", "Товар [@FNAME]", "0", "3", row, "Товар Привет"},
        {"field the row lacks", "[@FNOPE]x", "0", "0", row, "x"},
        {"date field", "[[@FDATE]]", "0", "0", row, "[]"},
        {"unclosed placeholder", "a[@FNAME", "0", "0", row, "aПривет"},
        {"empty template", "", "0", "0", row, ""},
        {"one character", "a", "0", "0", row, "a"},
        {"no row, no placeholder", "просто текст", "0", "0", "", "просто текст"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(0, Tab({"cat-expand", c.text, c.translit, c.caseMode, c.sql})), c.expected);
    }
    // A missing field or a template without a row has to be settled in the answer, with no message
    // put before the user.
    EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
}

TEST_F(ServicesTest, CatalogPicturesDescriptionsAndFolders)
{
    const kv::TAppFolders& f = *kv::AppFolders;
    // The slash of product number "A/1" cannot stand in a file name, so the description is looked
    // up as A-1.zip.
    WriteDescription(f.ProductDescriptionsPath + "A-1.zip", "<p>Строка<BR>вторая<hr>третья</p>");
    WriteDescription(f.CategoryDescriptionsPath + "Инструмент.zip", "<b>Категория</b>");
    // A real archive outside the descriptions folder, placed where "../../images/category/x"
    // leads. The empty answer for that name thus comes from refusing it, not from a missing file.
    WriteDescription(f.CategoryImagesPath + "x.zip", "<b>вне папки</b>");
    // Pictures are "file|description" entries joined by ";" and counted from 1, so index 2 of
    // "a.jpg|d1;b.jpg|d2" gives b.jpg, and an index outside the list gives an empty answer. For
    // cat-descr the kinds are 0 product, 1 category and 2 manufacturer. Its last argument 1 asks
    // for plain text, where br and hr become line breaks and the other tags vanish.
    struct Case {
        const char* name;
        QString scenario, expected;
    } cases[] = {
        {"second of two pictures", Tab({"cat-picture", "a.jpg|d1;b.jpg|d2", "2"}), "b.jpg"},
        {"second of one picture", Tab({"cat-picture", "a.jpg|d1", "2"}), ""},
        {"blank picture list", Tab({"cat-picture", "  ", "1"}), ""},
        {"index below one", Tab({"cat-picture", "a.jpg|d1", "0"}), ""},
        {"product number with a slash", Tab({"cat-descr", "0", "A/1", "0"}), "<p>Строка<BR>вторая<hr>третья</p>"},
        {"plain text", Tab({"cat-descr", "0", "A/1", "1"}), "Строка\r\nвторая\r\nтретья"},
        {"category", Tab({"cat-descr", "1", "Инструмент", "0"}), "<b>Категория</b>"},
        {"category name going up", Tab({"cat-descr", "1", "../../images/category/x", "0"}), ""},
        {"category name with a folder", Tab({"cat-descr", "1", "a/b", "0"}), ""},
        {"manufacturer name going up", Tab({"cat-descr", "2", "../x", "0"}), ""},
        {"missing file", Tab({"cat-descr", "2", "Никто", "0"}), ""},
        {"other kind", Tab({"cat-descr", "5", "A-1", "0"}), ""},
        {"path that does not exist", Tab({"cat-shellopen", folder().programDir() + "/нет такого"}), "0"},
        {"folders", "cat-folders",
         QStringList({f.BasePath, f.ProductImagesPath, f.CategoryImagesPath, f.CategoryDescriptionsPath,
                      f.ProductDescriptionsPath, f.ManufacturerImagesPath, f.ManufacturerDescriptionsPath,
                      f.UserPath, f.TempPath, ""})
             .join('|')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(0, c.scenario), c.expected);
    }
    EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
}

// The plug-in gets the program's own product SELECT for exactly its arguments, and it runs.
TEST_F(ServicesTest, CatalogProductsSQLIsTheProgramsOwn)
{
    {
        kv::TAppConst store(kv::AppConnection);
        store.Load(); // the catalog's tables come with the upgrade
        // Drops the attribute list held in memory, so the SELECT is built from the tables as they
        // stand after the upgrade.
        kv::FreeAttrSetupList();
    }
    struct Case {
        const char* name;
        int view;
        bool seo, pricing, check;
        QString fields, joins;
    } cases[] = {
        {"plain, every attribute", -1, false, false, false, "", ""},
        {"catalog view with SEO, pricing and marks", 7, true, true, true, "", ""},
        {"extra column and join", -1, false, true, false, "D2.FNAME as FEXTRA",
         "left outer join tdirectories d2 on (d2.fid = P.fiddirectories)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString sql = Run(0, Tab({"cat-sql", QString::number(c.view), c.seo ? "1" : "0", c.pricing ? "1" : "0",
                                        c.check ? "1" : "0", c.fields, c.joins}));
        QString expected;
        // The expected text comes from the program's own builder with the same arguments, so an
        // argument that the service drops, swaps or changes shows up as a difference in the SQL.
        kv::BuildProductSelectSQL(expected, kv::AppConnection, c.view, c.seo, c.pricing, c.check, c.fields, c.joins);
        EXPECT_EQ(sql, expected);
        auto query = kv::CreateNativeQuery(kv::AppConnection);
        query->SetSQL(sql);
        // Equal texts could still both be invalid SQL; opening the query proves that the database
        // accepts it.
        ASSERT_NO_THROW(query->Open());
        // FieldIndex is negative for a column that the result lacks. Each switch is tied to its
        // column in both directions: present when on, absent when off.
        EXPECT_EQ(query->FieldIndex("FSEOURL") >= 0, c.seo);
        EXPECT_EQ(query->FieldIndex("FPRICEXML") >= 0, c.pricing);
        EXPECT_EQ(query->FieldIndex("CHECK_STATE") >= 0, c.check);
        EXPECT_EQ(query->FieldIndex("FEXTRA") >= 0, !c.fields.isEmpty());
    }
    EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
}

TEST_F(ServicesTest, CatalogAttributesOfAProductInListOrder)
{
    // The definitions are cached in memory, so the list is dropped before the rows go in and the
    // next use reads the new ones.
    kv::FreeAttrSetupList();
    const char* attributes[] = {
        // id, title, suffix, order, kind, data type, empty rule, column
        "900, 'Цвет', '', 1, 2, 0, 0, 'ATTR900'",
        "901, 'Вес', 'кг', 2, 2, 2, 1, 'ATTR901'",
        "902, 'Пробелы', '', 3, 2, 0, 0, 'ATTR902'",
        "903, 'Не выбран', '', 4, 2, 0, 0, 'ATTR903'",
        "904, 'Скрытый', '', 5, 2, 0, 2, 'ATTR904'",
        "905, 'Марка', '', 6, 1, 0, 0, 'FMARK'",
        "906, 'Ноль', 'шт', 7, 2, 1, 1, 'ATTR906'",
    };
    for (const char* a : attributes)
        kvtest::SqlExec(folder().database(),
                        QStringLiteral("insert into TATTRSETUP (FID, FNAME, FSUFFIX, FPARTORDER, FATTRTYPE, FDATATYPE, "
                                       "FVISIBLE_EMPTY, FFIELDNAME) values (%1)")
                            .arg(QString::fromUtf8(a)));
    // "~n" parts the attributes and "~t" parts an id from its value. The text begins with 906, so
    // the order of the result has to come from the definitions, not from this string.
    const QString row = "select cast('906~t0~n900~tкрасный~n901~t2,5~n902~t  ~n903~tx~n904~ty' as varchar(200)) "
                        "as FATTRLISTXML, cast('Да' as varchar(10)) as FMARK from rdb$database";
    // 900 and 901 give "Цвет: красный" and "Вес: 2,5 кг" with its suffix. 902 holds just blanks
    // and is dropped, 903 has a value but was not asked for, 904 is hidden by empty rule 2 despite
    // its value, and 906 is a zero under rule 1. 905 has kind 1 and takes its value from the row's
    // own FMARK column.
    EXPECT_EQ(Run(0, Tab({"cat-attrs", row, "900,901,902,904,905,906"})), "Цвет: красный; Вес: 2,5 кг; Марка: Да");
    // The ready-made query over the definitions, handed back through the query service.
    kv::FreeAttrSetupList();
    const QString definitions = Run(0, "cat-attrsetup");
    EXPECT_TRUE(definitions.endsWith(";released")) << definitions.toStdString();
    // Keeps the test's own ids 900 to 906, as the table may hold other definitions too.
    const QStringList ours = definitions.split(';').filter(QRegularExpression("^90\\d:"));
    EXPECT_EQ(ours, QStringList({"900:Цвет:2", "901:Вес:2", "902:Пробелы:2", "903:Не выбран:2", "904:Скрытый:2",
                                 "905:Марка:1", "906:Ноль:2"}));
    EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
    // Leaves no cached list with this test's attributes for the tests that follow.
    kv::FreeAttrSetupList();
}

TEST_F(ServicesTest, CatalogCategoryTreeInTreeOrderWithTheVariantsMarks)
{
    // The columns are id, parent, name and order. 20 has order 1 and comes before 10 with order 2,
    // while 11 follows its parent 10 although its own order is 1.
    const char* categories[] = {"10, 0, 'Инструмент', 2", "11, 10, 'Дрели', 1", "20, 0, 'Краски', 1"};
    for (const char* c : categories)
        kvtest::SqlExec(folder().database(),
                        QStringLiteral("insert into TDIRECTORIES (FID, FPARENT, FNAME, FORDER) values (%1)")
                            .arg(QString::fromUtf8(c)));
    kvtest::SqlExec(folder().database(), "insert into TCATALOGVARIANT (FID, FNAME) values (3, 'Сайт')");
    kvtest::SqlExec(folder().database(),
                    "insert into TCV_DIRECTORIES (FIDCATALOGVARIANT, FIDDIRECTORIES, FCV_CHECKED) values (3, 11, 1)");
    // Drops categories that are not the test's but keeps the order of the rest, so the comparison
    // still checks the tree order. The final "released" is kept as well.
    auto ours = [](const QString& rows) {
        QStringList kept;
        for (const QString& row : rows.split(';'))
            if (row.startsWith("10:") || row.startsWith("11:") || row.startsWith("20:") || row == "released")
                kept << row;
        return kept;
    };
    // Each row reads id:name:level:mark, with top categories at level 1. Variant -1 stands for no
    // variant, so all marks are 0; with variant 3 below, 11 alone gets mark 1.
    EXPECT_EQ(ours(Run(0, Tab({"cat-tree", "-1"}))),
              QStringList({"20:Краски:1:0", "10:Инструмент:1:0", "11:Дрели:2:0", "released"}));
    EXPECT_EQ(ours(Run(0, Tab({"cat-tree", "3"}))),
              QStringList({"20:Краски:1:0", "10:Инструмент:1:0", "11:Дрели:2:1", "released"}));
    EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
}

// ---- options per site profile -------------------------------------------------------------

TEST(ProfileOptionsTest, RenumberingAfterADeletedProfile)
{
    kvtest::TempDatabase db;
    kv::TNativeConnectionFirebird connection;
    connection.Params()[kv::kParamDatabase] = db.path();
    connection.Connect();
    const QString guid = "6b1f0d3a-8c2e-4f51-9a7d-2e4c5b6a7d01";
    // The profile's position is the number after the last underscore. With profile 1 removed, its
    // own options go, higher positions drop by one (execute_10 becomes execute_9) and lower ones
    // stay. A tail that is not a plainly written number, such as "02" or nothing, is part of the
    // name and is left alone.
    struct Case {
        const char* name;
        QString before, after; // empty after: deleted
    } cases[] = {
        {"two digits moves down", "execute_10", "execute_9"},
        {"underscores in the name", "a_b_2", "a_b_1"},
        {"the removed profile's option", "execute_1", ""},
        {"below the removed profile", "execute_0", "execute_0"},
        {"leading zero is no position", "x_02", "x_02"},
        {"nothing after the mark", "execute_", "execute_"},
        {"no mark", "execute", "execute"},
    };
    // The value repeats the original name and is not touched by the renumbering, so a row can
    // still be found after its name has changed.
    for (const Case& c : cases)
        kvtest::SqlExec(db.path(), QStringLiteral("insert into TCONSTPLUGIN values (char_to_uuid('%1'), '%2', "
                                                  "'v-%2', 1)")
                                       .arg(guid, c.before));
    // The doubled quote stores the name it's_3, which checks that renaming copes with an
    // apostrophe inside a name.
    kvtest::SqlExec(db.path(), "insert into TCONSTPLUGIN values (char_to_uuid('" + guid +
                                   "'), 'it''s_3', 'quoted', 1)");
    kv::RenumberPluginProfileOptions(&connection, 1);
    QMap<QString, QString> rows;
    for (const QStringList& row : kvtest::SqlRows(db.path(), "select FOPTIONVALUE, FOPTIONNAME from TCONSTPLUGIN"))
        rows.insert(row[0], row[1]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A deleted option has no entry in the map, and value() then returns an empty string,
        // which equals the empty "after" of its case.
        EXPECT_EQ(rows.value("v-" + c.before), c.after);
    }
    EXPECT_EQ(rows.value("quoted"), "it's_2");
}

} // namespace
