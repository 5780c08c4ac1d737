// Add-in objects of templates: bar codes read back from their pictures (a QR code by zbar),
// gradient and check box pixels, cross-tabs with their cell objects as stored, SQLite queries
// over a real file, faults, and every attribute kept on save.

#include "reports/frxengine.h"
#include "reports/frxrender.h"
#include "reports/objects/frxaddins.h"
#include "tests/reports/reportfixture.h"
#include "tests/support/programwait.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <tuple>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace kv::report;
using namespace kvtest;

namespace {

// Reads an EAN-13 symbol from one row of its picture: the module width from the start guard,
// then 95 modules sampled at their centres.
QString DecodeEan13(const QImage& image)
{
    // Seven modules per digit, 1 for dark, indexed by the digit. The other two code sets are
    // derived from this one, so it is the one table of digit shapes to maintain.
    static const char* L[] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                              "0110001", "0101111", "0111011", "0110111", "0001011"};
    // The first of the thirteen digits has no bars of its own. It is told by which of the six left
    // digits use L and which use G codes, and the index in this table is that digit.
    static const char* parity[] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                   "LGGLLG", "LGGGLG", "LGLGGL", "LGLGLG", "LGGLGL"};
    // The R code is the L code with dark and light swapped: digit 0 turns from 0001101 into
    // 1110010.
    auto R = [](int d) {
        QString s = QString::fromLatin1(L[d]);
        for (QChar& c : s)
            c = c == '0' ? '1' : '0';
        return s;
    };
    // The G code is the R code read backwards: digit 0 gives 0100111.
    auto G = [&](int d) {
        QString s = R(d);
        std::reverse(s.begin(), s.end());
        return s;
    };
    // A row a fifth of the way down crosses the bars and stays clear of the text printed below
    // them.
    const int y = image.height() / 5;
    // Columns outside the picture count as light, which ends the bar loop below and keeps the
    // sampling from reading past the edge.
    auto dark = [&](int x) { return x >= 0 && x < image.width() && qGray(image.pixel(x, y)) < 128; };
    int x0 = 0;
    while (x0 < image.width() && !dark(x0))
        ++x0;
    int x1 = x0;
    while (dark(x1))
        ++x1;
    // The first bar of the start guard is one module wide, so its pixel width is the scale for the
    // whole symbol.
    const double m = x1 - x0;
    // A picture with no dark pixel in this row ends with x0 and x1 both at the right edge, and the
    // width is 0.
    if (m <= 0)
        return {};
    QString bits;
    // Sampling in the middle of a module tolerates small edge errors. With x0 = 10 and m = 2,
    // module 0 is read at column 11 and module 94 at column 199.
    for (int i = 0; i < 95; ++i)
        bits += dark(int(x0 + (i + 0.5) * m)) ? '1' : '0';
    // The 95 modules are 3 guard, 42 left, 5 middle, 42 right and 3 guard. If a guard is wrong the
    // raw bits are returned, so the failed comparison shows what was read.
    if (bits.left(3) != "101" || bits.mid(45, 5) != "01010" || bits.right(3) != "101")
        return QStringLiteral("guards: ") + bits;
    QString digits, pattern;
    // Left half: each group of seven is matched against both the L and the G codes, and the set it
    // came from is noted for the first digit. A group that matches neither adds nothing, so the
    // result comes out too short and the comparison fails.
    for (int k = 0; k < 6; ++k) {
        const QString code = bits.mid(3 + 7 * k, 7);
        for (int d = 0; d < 10; ++d) {
            if (code == QLatin1String(L[d])) {
                digits += QChar('0' + d);
                pattern += 'L';
            } else if (code == G(d)) {
                digits += QChar('0' + d);
                pattern += 'G';
            }
        }
    }
    QString first;
    for (int d = 0; d < 10; ++d)
        if (pattern == QLatin1String(parity[d]))
            first = QChar('0' + d);
    // The right half starts at module 3 + 42 + 5 = 50 and uses R codes alone. The check digit is
    // returned as read, not verified.
    for (int k = 0; k < 6; ++k) {
        const QString code = bits.mid(50 + 7 * k, 7);
        for (int d = 0; d < 10; ++d)
            if (code == R(d))
                digits += QChar('0' + d);
    }
    return first + digits;
}

// The order of the objects matters: BarCodesReadBackAsTheirData finds pictures by index, with the
// gradient first, then the two check boxes, then the bar codes. Custom.Kept, Unknown.Option and
// the Extra child are there for EveryAttributeSurvivesASave.
QString AddinBands()
{
    const QString title = Band(
        "TfrxReportTitle", "RT", 0, 140,
        QStringLiteral("<TfrxGradientView Name=\"Grad\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"60\" "
                       "BeginColor=\"255\" EndColor=\"16711680\" Style=\"gsHorizontal\" Custom.Kept=\"да\"/>"
                       "<TfrxCheckBoxView Name=\"On\" Left=\"320\" Top=\"0\" Width=\"40\" Height=\"40\" Checked=\"True\" "
                       "CheckStyle=\"csCross\" CheckColor=\"0\" Frame.Typ=\"15\"/>"
                       "<TfrxCheckBoxView Name=\"Off\" Left=\"380\" Top=\"0\" Width=\"40\" Height=\"40\" Checked=\"False\" "
                       "UncheckStyle=\"usEmpty\" Frame.Typ=\"15\"/>"
                       "<TfrxBarCodeView Name=\"Fixed\" Left=\"440\" Top=\"0\" Width=\"240\" Height=\"120\" "
                       "BarType=\"bcCodeEAN13\" Text=\"4006381333931\" ShowText=\"True\" Zoom=\"1\" Rotation=\"0\">"
                       "<Extra Note=\"дочерний элемент\"/></TfrxBarCodeView>"
                       "<TfrxDBCrossView Name=\"Cross\" Left=\"0\" Top=\"70\" Width=\"300\" Height=\"60\" DataSet=\"Sales\" "
                       "DataSetName=\"Sales\" RowFields.Text=\"REGION\" ColumnFields.Text=\"MONTH\" CellFields.Text=\"AMOUNT\" "
                       "CellFunctions=\"cfSum\" Font.Name=\"Arial\" Font.Height=\"-12\" Unknown.Option=\"7\"/>"));
    // The band prints once for each row of Goods, so this one object gives two bar codes. The
    // quotes and angle brackets of its expression are escaped because it sits inside an XML
    // attribute.
    const QString data = Band("TfrxMasterData", "MD", 160, 130,
                              QStringLiteral("<TfrxBarCodeView Name=\"ByRow\" Left=\"0\" Top=\"0\" Width=\"240\" "
                                             "Height=\"120\" BarType=\"bcCodeEAN13\" Expression=\"&lt;Goods.&quot;EAN&quot;&gt;\" "
                                             "ShowText=\"False\"/>"),
                              "DataSet=\"Goods\"");
    return title + data;
}

// Prepares a template over the two data sets in its constructor and keeps everything the tests
// look at. Tests that need other objects pass their own bands.
struct AddinRun {
    AddinRun(const QString& bands = AddinBands())
        : report(LoadTemplate(TemplateText(bands)))
    {
        goods.SetUserName(QStringLiteral("Goods"));
        goods.AddRow({"4600000000015"});
        goods.AddRow({"590123412345"}); // the check digit added
        sales.SetUserName(QStringLiteral("Sales"));
        // The pair "Запад", 1 occurs twice, so sum, count and maximum of that cell all differ:
        // 120, 2 and 100.
        for (const auto& [region, month, amount] : {std::tuple{"Запад", 1, 100.0}, std::tuple{"Восток", 1, 50.0},
                                                    std::tuple{"Запад", 2, 30.0}, std::tuple{"Запад", 1, 20.0},
                                                    std::tuple{"Восток", 2, 5.5}})
            sales.AddRow({QString::fromUtf8(region), month, amount});
        TfrxPrepareOptions options;
        // The engine asks for the data sets through this callback. They are handed over by
        // address, so they are members and outlive the engine, which is local to the constructor.
        options.registerDataSets = [this](TfrxDataSetList& list) {
            list.Add(&goods);
            list.Add(&sales);
        };
        TfrxEngine engine(*report, options);
        engine.Prepare(prepared);
        // Copied out because the engine is gone when the constructor ends.
        faults = engine.Faults();
    }
    // The pictures of the page in output order.
    std::vector<QImage> Pictures()
    {
        // Reads the first page alone; at() throws if preparing gave no page at all.
        std::vector<QImage> out;
        for (const auto& item : prepared.Pages().at(0).items)
            if (item.kind == TfrxPreparedItem::Picture && item.picture >= 0)
                out.push_back(prepared.Pictures().Image(item.picture));
        return out;
    }
    std::unique_ptr<TfrxReport> report;
    TfrxMemoryDataSet goods{QStringList{"EAN"}};
    TfrxMemoryDataSet sales{QStringList{"REGION", "MONTH", "AMOUNT"}};
    TfrxPreparedReport prepared;
    QStringList faults;
};

} // namespace

TEST(ReportAddins, BarCodesReadBackAsTheirData)
{
    AddinRun run;
    EXPECT_TRUE(run.faults.isEmpty()) << run.faults.join('\n').toStdString();
    const std::vector<QImage> pictures = run.Pictures();
    // Also guards the indexes used below.
    ASSERT_EQ(pictures.size(), 6u); // gradient, two check boxes, three bar codes
    EXPECT_EQ(DecodeEan13(pictures[3]), "4006381333931");
    EXPECT_EQ(DecodeEan13(pictures[4]), "4600000000015");
    // Twelve digits were given. Weighted 1 and 3 in turn they sum to 83, and 7 brings that to 90,
    // so 7 is the thirteenth.
    EXPECT_EQ(DecodeEan13(pictures[5]), "5901234123457");
    // the text below shows only where the template asks for it
    EXPECT_GT(pictures[3].height(), pictures[4].height());
}

TEST(ReportAddins, GradientAndCheckBoxesAreDrawn)
{
    AddinRun run;
    // At 96 dots per inch one template unit is one pixel, so the probes below can use the Left and
    // Top values of the template unscaled.
    const QImage page = RenderPageImage(run.prepared, 0, 96);
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(page.copy(0, 0, page.width(), 360).save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/reportaddins.png")));
    // 10 mm come to about 37.8 pixels.
    const double margin = 10 * 96 / 25.4; // page margins of the test template
    // Takes coordinates relative to the band, which starts at the page margins. The centre of the
    // box On, at Left 320 and 40 wide, is therefore (340, 20).
    auto at = [&](double x, double y) { return page.pixelColor(int(margin + x), int(margin + y)); };
    // red at the left end, blue at the right
    EXPECT_GT(at(3, 30).red(), 220);
    EXPECT_LT(at(3, 30).blue(), 40);
    EXPECT_GT(at(296, 30).blue(), 220);
    EXPECT_LT(at(296, 30).red(), 40);
    // the checked box has its cross through the centre, the unchecked one is empty
    EXPECT_LT(qGray(at(340, 20).rgb()), 100);
    EXPECT_GT(qGray(at(400, 20).rgb()), 240);
}

TEST(ReportAddins, CrossTabsSumCountAndTotal)
{
    // Expected texts run row by row, header first. Regions are sorted, "Восток" before "Запад",
    // although the data starts with the other. For the sums, "Запад" is 100 + 20 = 120 and 30, and
    // the bottom row adds up the columns: 50 + 120 = 170 and 5,5 + 30 = 35,5. In the last case an
    // empty ColumnFields leaves one column with an empty header, and ShowColumnTotal drops the
    // column of totals while the bottom total row stays.
    struct Case {
        const char* name;
        const char* attrs;
        QStringList texts;
    } cases[] = {
        {"sums with totals", "CellFunctions=\"cfSum\"",
         {"REGION", "1", "2", "Итого", "Восток", "50", "5,5", "55,5", "Запад", "120", "30", "150", "Итого", "170", "35,5",
          "205,5"}},
        {"counts", "CellFunctions=\"cfCount\"",
         {"REGION", "1", "2", "Итого", "Восток", "1", "1", "2", "Запад", "2", "1", "3", "Итого", "3", "2", "5"}},
        {"maxima without totals", "CellFunctions=\"cfMax\" ShowRowTotal=\"False\" ShowColumnTotal=\"False\"",
         {"REGION", "1", "2", "Восток", "50", "5,5", "Запад", "100", "30"}},
        {"two row fields", "RowFields.Text=\"REGION&#13;&#10;MONTH\" ColumnFields.Text=\"\" ShowColumnTotal=\"False\"",
         {"REGION", "MONTH", "", "Восток", "1", "50", "Восток", "2", "5,5", "Запад", "1", "120", "Запад", "2", "30",
          "Итого", "", "205,5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString attrs = QLatin1String(c.attrs);
        // The default fields are added just where the case has not set its own; naming an
        // attribute twice would make the XML invalid.
        if (!attrs.contains("RowFields"))
            attrs += " RowFields.Text=\"REGION\" ColumnFields.Text=\"MONTH\"";
        AddinRun run(Band("TfrxReportTitle", "RT", 0, 20,
                          QStringLiteral("<TfrxDBCrossView Name=\"X\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" "
                                         "DataSet=\"Sales\" CellFields.Text=\"AMOUNT\" %1/>")
                              .arg(attrs)
                              + Memo("After", "ниже", "", 400)));
        EXPECT_TRUE(run.faults.isEmpty()) << run.faults.join('\n').toStdString();
        QStringList texts = AllTexts(run.prepared);
        // takeLast must not be called on an empty list.
        ASSERT_FALSE(texts.isEmpty());
        // The memo after the table must still be printed, and as the last text.
        EXPECT_EQ(texts.takeLast(), "ниже");
        // empty cells are items too; compare with them
        QStringList all;
        // Gathers the texts straight from the prepared items, leaving out the memo, so that empty
        // cells count in the comparison.
        for (const auto& item : run.prepared.Pages().at(0).items)
            if (item.kind == TfrxPreparedItem::Text && item.text != "ниже")
                all << item.text;
        EXPECT_EQ(all, c.texts);
    }
}

TEST(ReportAddins, FaultsOfBarCodesAreNamedAndTheRestPrints)
{
    // Each case breaks one thing. For the wrong check digit, 460000000001 has the weighted sum 4 +
    // 18 + 3 = 25 and needs a 5, but the text ends in 0.
    struct Case {
        const char* name;
        const char* attrs;
        const char* fault;
    } cases[] = {
        {"letters in EAN", "BarType=\"bcCodeEAN13\" Text=\"ABC\"", "Invalid character"},
        {"wrong check digit", "BarType=\"bcCodeEAN13\" Text=\"4600000000010\"", "check digit"},
        {"unknown type", "BarType=\"bcNoSuch\" Text=\"1\"", "bcNoSuch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddinRun run(Band("TfrxReportTitle", "RT", 0, 60,
                          QStringLiteral("<TfrxBarCodeView Name=\"B\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"50\" %1/>")
                                  .arg(QLatin1String(c.attrs))
                              + Memo("M", "после")));
        // Exactly one fault for one bad object; ASSERT because the lines below index it.
        ASSERT_EQ(run.faults.size(), 1);
        // The message has to name the object as well as the cause, or the faulty code could not be
        // found in a large template.
        EXPECT_TRUE(run.faults[0].contains("объект B")) << run.faults[0].toStdString();
        EXPECT_TRUE(run.faults[0].contains(QLatin1String(c.fault), Qt::CaseInsensitive)) << run.faults[0].toStdString();
        // The memo in the same band still prints: a bad bar code is reported without stopping the
        // report.
        EXPECT_EQ(AllTexts(run.prepared), QStringList({"после"}));
    }
}

TEST(ReportAddins, EveryAttributeSurvivesASave)
{
    auto report = LoadTemplate(TemplateText(AddinBands()));
    // Saved and loaded once more without being prepared, so any difference comes from reading or
    // writing.
    auto again = LoadTemplate(report->SaveToData());
    for (const char* name : {"Grad", "On", "Off", "Fixed", "ByRow", "Cross"}) {
        SCOPED_TRACE(name);
        TfrxComponent* before = report->FindByName(QLatin1String(name));
        TfrxComponent* after = again->FindByName(QLatin1String(name));
        ASSERT_TRUE(before && after);
        // The counts are checked first because the loop uses one index for both lists.
        ASSERT_EQ(before->Attributes().size(), after->Attributes().size());
        // Compared by position, so the order of the attributes has to survive too, not only their
        // names and values.
        for (size_t i = 0; i < before->Attributes().size(); ++i) {
            EXPECT_EQ(before->Attributes()[i].name, after->Attributes()[i].name);
            EXPECT_EQ(before->Attributes()[i].value, after->Attributes()[i].value);
        }
    }
    EXPECT_EQ(again->FindByName("Grad")->Attr("Custom.Kept"), "да");
    // Child elements of an object are kept separately from its attributes and need their own
    // check.
    ASSERT_NE(again->FindByName("Fixed")->ChildByTag("Extra"), nullptr);
    EXPECT_EQ(again->FindByName("Fixed")->ChildByTag("Extra")->Attr("Note"), "дочерний элемент");
}

TEST(ReportAddins, SqliteQueriesReadTheFileTheTemplateNames)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("items.sqlite");
    {
        // The file is written and closed in its own scope before the engine opens it. The doubled
        // quote in the statement stores the name O'Brien.
        sqlite3* db = nullptr;
        // SQLite takes the path as bytes, so it is converted with the encoding Qt uses for file
        // names.
        ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "create table items(name text, qty integer);"
                               "insert into items values('Гайка', 5), ('Болт', 1), ('Шайба', 3), ('O''Brien', 9);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // The fields are named in upper case while the queries return lower-case columns, so the
    // lookup has to ignore case.
    const QString band = Band("TfrxMasterData", "MD", 0, 20, Memo("N", "[Q.\"NAME\"] [Q.\"QTY\"]"), "DataSet=\"Q\"");
    // The path and the statement become attribute values and are escaped, so that ">=" does not
    // break the XML. The parameters are ready-made XML and go in unchanged. Passing all three to
    // one arg() call fills them in a single pass, so a percent sign in one cannot be taken for a
    // placeholder.
    auto dataPage = [](const QString& databaseFile, const QString& sql, const QString& params) {
        return QStringLiteral("<TfrxDataPage Name=\"Data\"><TfrxLazSqliteDatabase Name=\"DB\" DatabaseName=\"%1\" "
                              "Extra=\"keep\"/><TfrxLazSqliteQuery Name=\"Q\" UserName=\"Q\" Database=\"DB\" SQL.Text=\"%2\">"
                              "<Parameters>%3</Parameters></TfrxLazSqliteQuery></TfrxDataPage>")
            .arg(databaseFile.toHtmlEscaped(), sql.toHtmlEscaped(), params);
    };
    // For the bound parameter, 1+2 is evaluated to 3 before the query runs, which drops the row
    // with quantity 1. A null fault means that none is expected; otherwise it is a part of the
    // message, the file name or the table name.
    struct Case {
        const char* name;
        QString file;
        const char* sql;
        const char* params;
        QStringList texts;
        const char* fault;
    } cases[] = {
        {"parameters bound", file, "select name, qty from items where qty >= :min order by qty",
         "<item Name=\"min\" Expression=\"1+2\"/>", {"Шайба 3", "Гайка 5", "O'Brien 9"}, nullptr},
        {"a quote stays a value", file, "select name, qty from items where name = :n",
         "<item Name=\"n\" Value=\"O'Brien\"/>", {"O'Brien 9"}, nullptr},
        {"a dialog control's value", file, "select name, qty from items where name = :n",
         "<item Name=\"n\" Expression=\"Edit1.Text\"/>", {"Гайка 5"}, nullptr},
        {"missing file", dir.filePath("none.sqlite"), "select 1 as name", "", {}, "none.sqlite"},
        {"bad statement", file, "select x from nowhere", "", {}, "nowhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // the dialog page as its form leaves it after the user typed "Гайка"
        const QString dialog = QStringLiteral("<TfrxDialogPage Name=\"D\"><TfrxEditControl Name=\"Edit1\" Text=\"Гайка\"/>"
                                              "</TfrxDialogPage>");
        auto report = LoadTemplate(TemplateText(band, QString(), QString(), QString(),
                                                dataPage(c.file, QLatin1String(c.sql), QLatin1String(c.params)) + dialog));
        TfrxPreparedReport prepared;
        TfrxPrepareOptions options;
        // Marks the dialog step as already done, so the parameter takes Edit1.Text as it stands in
        // the template.
        options.dialogsShown = true;
        TfrxEngine engine(*report, options);
        // Preparing succeeds even for the missing file and the bad statement; they show up as a
        // fault and as a band without rows.
        ASSERT_TRUE(engine.Prepare(prepared));
        EXPECT_EQ(AllTexts(prepared), c.texts);
        if (c.fault) {
            ASSERT_EQ(engine.Faults().size(), 1);
            EXPECT_TRUE(engine.Faults()[0].contains(QLatin1String(c.fault))) << engine.Faults()[0].toStdString();
        } else {
            EXPECT_TRUE(engine.Faults().isEmpty()) << engine.Faults().join('\n').toStdString();
        }
        if (QLatin1String(c.name) == QLatin1String("missing file")) {
            // Opening a missing path with SQLite's defaults creates the file, so the engine has to
            // avoid that.
            EXPECT_FALSE(QFile::exists(c.file)); // no empty database left behind
        }
        // The database object keeps an attribute it does not use, even after the report has run.
        EXPECT_EQ(LoadTemplate(report->SaveToData())->FindByName("DB")->Attr("Extra"), "keep");
    }
}

namespace {

// A binary property list holding one property as its writer streams a binary value: the
// name (length byte, letters), the type byte 0x0A, the length (32 bits, little-endian) and
// the bytes.
QString BinaryProperty(const QByteArray& name, const QByteArray& value)
{
    QByteArray data;
    // The length takes one byte, so a name may have at most 255 bytes. "Memos" starts the data
    // with 05 and its five letters.
    data += char(name.size());
    data += name;
    data += char(0x0A);
    const quint32 n = quint32(value.size());
    // Lowest byte first: a value of 300 bytes gives 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        data += char((n >> shift) & 0xFF);
    data += value;
    // Two upper-case hexadecimal digits for each byte, which makes the data fit into an XML
    // attribute.
    return QString::fromLatin1(data.toHex().toUpper());
}

} // namespace

TEST(ReportAddins, CrossTabMemosStoredAsABinaryPropertyPrintAsStored)
{
    // the cell objects as XML: a caption in UTF-8, another as character references, the cell
    // function as a numbered item (5: count), an ellipse in the cell object only and a handler
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><cross>"
        "<cellmemos><TfrxMemoView Name=\"CrossCell\" Width=\"60\" Height=\"22\" HAlign=\"haRight\" Frame.Typ=\"15\" "
        "Color=\"13434879\" OnBeforePrint=\"CrossCellOnBeforePrint\" Text=\"0\"><TfrxShapeView Name=\"Mark\" Left=\"2\" Top=\"8\" Width=\"6\" Height=\"6\" "
        "Shape=\"skEllipse\" Color=\"255\"/></TfrxMemoView></cellmemos>"
        "<columnmemos><TfrxMemoView Name=\"CrossYear\" Width=\"60\" Height=\"22\" Color=\"16764057\" Text=\"\"/>"
        "<TfrxMemoView Name=\"CrossMonth\" Width=\"60\" Height=\"22\" Text=\"\"/></columnmemos>"
        "<columntotalmemos><TfrxMemoView Name=\"CrossColumnTotal\" Width=\"60\" Height=\"22\" "
        "Text=\"&#1042;&#1089;&#1077;&#1075;&#1086;\"/></columntotalmemos>"
        "<rowmemos><TfrxMemoView Name=\"CrossRow\" Width=\"120\" Height=\"22\" Text=\"\"/></rowmemos>"
        "<rowtotalmemos><TfrxMemoView Name=\"CrossRowTotal\" Width=\"120\" Height=\"22\" Text=\"\xD0\x92\xD1\x81\xD0\xB5 "
        "\xD0\xBA\xD0\xBB\xD0\xB8\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B\"/></rowtotalmemos>"
        "<cornermemos><TfrxMemoView Name=\"CrossCorner\" Width=\"120\" Height=\"22\" Color=\"13421823\" "
        "Text=\"\xD0\x9A\xD0\xBB\xD0\xB8\xD0\xB5\xD0\xBD\xD1\x82\"/></cornermemos>"
        "<cellfunctions><item 5/></cellfunctions><columnsort><item 0/><item 0/></columnsort><rowsort><item 0/></rowsort>"
        "</cross>";
    // The table's own attributes give neither a cell function nor captions; both have to come from
    // the stored memos in PropData.
    auto report = LoadTemplate(TemplateText(Band(
        "TfrxReportTitle", "RT", 0, 40,
        QStringLiteral("<TfrxDBCrossView Name=\"Cross\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"40\" DataSet=\"Orders\" "
                       "RowFields.Text=\"CLIENT\" ColumnFields.Text=\"YEAR&#13;&#10;MONTH\" CellFields.Text=\"AMOUNT\" "
                       "PropData=\"%1\"/>")
            .arg(BinaryProperty("Memos", xml)))));
    // Two column fields give two header rows, the year above the month. "Бета" has no row for
    // 2023, which leaves one cell empty, and two rows for January 2024, which tells a count from a
    // sum.
    TfrxMemoryDataSet orders(QStringList{"YEAR", "MONTH", "CLIENT", "AMOUNT"});
    orders.SetUserName("Orders");
    orders.AddRow({2023, 12, "Альфа", 100.5});
    orders.AddRow({2024, 1, "Альфа", 20.0});
    orders.AddRow({2024, 1, "Бета", 30.0});
    orders.AddRow({2024, 1, "Бета", 12.25});
    TfrxPrepareOptions options;
    options.registerDataSets = [&](TfrxDataSetList& list) { list.Add(&orders); };
    TfrxEngine engine(*report, options);
    TfrxPreparedReport prepared;
    ASSERT_TRUE(engine.Prepare(prepared));
    // the cell object's handler, which nothing runs, is named
    ASSERT_EQ(engine.Faults().size(), 1) << engine.Faults().join('\n').toStdString();
    EXPECT_TRUE(engine.Faults()[0].contains("OnBeforePrint ячейки CrossCell")) << engine.Faults()[0].toStdString();
    // the corner's caption in its last row, beside the names of the rows; counts, not sums
    EXPECT_EQ(AllTexts(prepared), QStringList({"", "2023", "2024", "Всего",        //
                                               "Клиент", "12", "1", "",          //
                                               "Альфа", "1", "1", "2",           //
                                               "Бета", "", "2", "2",             //
                                               "Все клиенты", "1", "3", "4"}));
    int marks = 0;
    const TfrxPreparedItem* cornerTop = nullptr;
    // One pass counts the shapes and remembers the first text item, which is the corner at the top
    // left, although its text there is empty.
    for (const auto& item : prepared.Pages().at(0).items) {
        if (item.kind == TfrxPreparedItem::Shape && item.shape == 2)
            ++marks;
        if (!cornerTop && item.kind == TfrxPreparedItem::Text)
            cornerTop = &item;
    }
    // Two clients by two months make four cells, so the empty cell of "Бета" gets its mark as
    // well.
    EXPECT_EQ(marks, 4); // in the four cells, none in the totals
    ASSERT_TRUE(cornerTop);
    // Stored colours have red in the lowest byte: 13421823 is 0xCCCCFF, which is red FF, green CC
    // and blue CC.
    EXPECT_EQ(cornerTop->fill, QColor(0xFF, 0xCC, 0xCC)); // the corner's look over both header rows
    const TfrxPreparedItem* year = nullptr;
    for (const auto& item : prepared.Pages().at(0).items)
        if (item.text == "2023")
            year = &item;
    ASSERT_TRUE(year);
    // In the same way 16764057 is 0xFFCC99, which is red 99, green CC and blue FF.
    EXPECT_EQ(year->fill, QColor(0x99, 0xCC, 0xFF));
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/reports"));
    const QImage page = RenderPageImage(prepared, 0, 96);
    EXPECT_TRUE(page.copy(0, 0, page.width(), 220).save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/reports/crosstab-binary.png")));
    // the property stays as it was stored
    EXPECT_EQ(LoadTemplate(report->SaveToData())->FindByName("Cross")->Attr("PropData"), BinaryProperty("Memos", xml));
}

TEST(ReportAddins, StoredTextsReadByTheirEncoding)
{
    // The bytes carry no label, so the encoding has to be told from their content. "12" in UTF-8
    // would also be one valid UTF-16 unit and must still be read as two digits. The Windows-1251
    // bytes are not valid UTF-8, because C7 has to be followed by a continuation byte and E0 is
    // none.
    struct Case {
        const char* name;
        // The UTF-16 cases are built from hexadecimal text because a plain literal would end at
        // its first zero byte.
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"UTF-16LE digits", QByteArray::fromHex("3100320033003400"), "1234"},
        {"UTF-16LE Cyrillic", QByteArray::fromHex("170430043A043004370420003100"), "Заказ 1"},
        {"UTF-8 digits", "12", "12"},
        {"UTF-8 Cyrillic", "\xD0\x97\xD0\xB0\xD0\xBA\xD0\xB0\xD0\xB7", "Заказ"},
        {"Windows-1251", "\xC7\xE0\xEA\xE0\xE7", "Заказ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeStoredText(c.bytes), c.text);
    }
}

TEST(ReportAddins, QrCodeFromHexDataReadsBackAtItsModuleSize)
{
    // "12345678" stored as its writer keeps it: UTF-16LE hexadecimal; 4 pixels a module in a box
    // drawn far smaller
    const QString hex = QString::fromLatin1(QByteArray("1\0""2\0""3\0""4\0""5\0""6\0""7\0""8\0", 16).toHex().toUpper());
    // The box is 40 x 40 while the symbol needs 84 x 84, so the test tells a code drawn by its
    // module size from one squeezed into the box.
    AddinRun run(Band("TfrxReportTitle", "RT", 0, 40,
                      QStringLiteral("<TfrxBarcode2DView Name=\"Qr\" Left=\"40\" Top=\"10\" Width=\"40\" Height=\"40\" "
                                     "BarType=\"bcCodeQR\" HexData=\"%1\" BarProperties.PixelSize=\"4\" Frame.Typ=\"15\"/>")
                          .arg(hex)
                          + Memo("Below", "ниже", "", 200)));
    EXPECT_TRUE(run.faults.isEmpty()) << run.faults.join('\n').toStdString();
    const TfrxPreparedItem* code = nullptr;
    // The bar code is the one picture expected here; the memo below it is a text item.
    for (const auto& item : run.prepared.Pages().at(0).items)
        if (item.kind == TfrxPreparedItem::Picture && item.picture >= 0)
            code = &item;
    ASSERT_TRUE(code);
    // Eight digits fit the smallest symbol, so the side is 21 * 4 = 84 units, more than twice the
    // Width in the template.
    EXPECT_NEAR(code->rect.width(), 21 * 4, 0.01); // a version-1 symbol: 21 modules
    EXPECT_NEAR(code->rect.height(), 21 * 4, 0.01);

    QTemporaryDir dir;
    const QString file = dir.filePath("qr.png");
    // At this resolution a module is 4 pixels wide, large enough for the reader.
    const QImage page = RenderPageImage(run.prepared, 0, 96);
    ASSERT_TRUE(page.save(file));
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/reports"));
    EXPECT_TRUE(page.copy(0, 0, page.width(), 200).save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/reports/qrcode.png")));
    QProcess zbar;
    // The raw option prints the bare data without the name of the code type in front, and -q
    // suppresses the summary, so the output can be compared directly.
    zbar.start("zbarimg", {"--raw", "-q", file});
    // A missing program fails here with a hint, before the output is read.
    ASSERT_TRUE(zbar.waitForStarted() && kvtest::WaitForEnd(zbar)) << "zbarimg (Debian zbar-tools) is needed";
    // The program ends its output with a newline, which is trimmed off. The digits also prove that
    // the hexadecimal data was decoded as UTF-16LE and not encoded as it stood.
    EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), "12345678");
}
