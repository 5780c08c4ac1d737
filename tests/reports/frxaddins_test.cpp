// Add-in objects of templates: bar codes read back from their pictures, gradient and check
// box pixels, SQLite queries over a real file, faults, and every attribute kept on save.

#include "reports/frxengine.h"
#include "reports/frxrender.h"
#include "reports/objects/frxaddins.h"
#include "tests/reports/reportfixture.h"

#include <QDir>
#include <QImage>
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
    static const char* L[] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                              "0110001", "0101111", "0111011", "0110111", "0001011"};
    static const char* parity[] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                   "LGGLLG", "LGGGLG", "LGLGGL", "LGLGLG", "LGGLGL"};
    auto R = [](int d) {
        QString s = QString::fromLatin1(L[d]);
        for (QChar& c : s)
            c = c == '0' ? '1' : '0';
        return s;
    };
    auto G = [&](int d) {
        QString s = R(d);
        std::reverse(s.begin(), s.end());
        return s;
    };
    const int y = image.height() / 5;
    auto dark = [&](int x) { return x >= 0 && x < image.width() && qGray(image.pixel(x, y)) < 128; };
    int x0 = 0;
    while (x0 < image.width() && !dark(x0))
        ++x0;
    int x1 = x0;
    while (dark(x1))
        ++x1;
    const double m = x1 - x0;
    if (m <= 0)
        return {};
    QString bits;
    for (int i = 0; i < 95; ++i)
        bits += dark(int(x0 + (i + 0.5) * m)) ? '1' : '0';
    if (bits.left(3) != "101" || bits.mid(45, 5) != "01010" || bits.right(3) != "101")
        return QStringLiteral("guards: ") + bits;
    QString digits, pattern;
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
    for (int k = 0; k < 6; ++k) {
        const QString code = bits.mid(50 + 7 * k, 7);
        for (int d = 0; d < 10; ++d)
            if (code == R(d))
                digits += QChar('0' + d);
    }
    return first + digits;
}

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
    const QString data = Band("TfrxMasterData", "MD", 160, 130,
                              QStringLiteral("<TfrxBarCodeView Name=\"ByRow\" Left=\"0\" Top=\"0\" Width=\"240\" "
                                             "Height=\"120\" BarType=\"bcCodeEAN13\" Expression=\"&lt;Goods.&quot;EAN&quot;&gt;\" "
                                             "ShowText=\"False\"/>"),
                              "DataSet=\"Goods\"");
    return title + data;
}

struct AddinRun {
    AddinRun(const QString& bands = AddinBands())
        : report(LoadTemplate(TemplateText(bands)))
    {
        goods.SetUserName(QStringLiteral("Goods"));
        goods.AddRow({"4600000000015"});
        goods.AddRow({"590123412345"}); // the check digit added
        sales.SetUserName(QStringLiteral("Sales"));
        for (const auto& [region, month, amount] : {std::tuple{"Запад", 1, 100.0}, std::tuple{"Восток", 1, 50.0},
                                                    std::tuple{"Запад", 2, 30.0}, std::tuple{"Запад", 1, 20.0},
                                                    std::tuple{"Восток", 2, 5.5}})
            sales.AddRow({QString::fromUtf8(region), month, amount});
        TfrxPrepareOptions options;
        options.registerDataSets = [this](TfrxDataSetList& list) {
            list.Add(&goods);
            list.Add(&sales);
        };
        TfrxEngine engine(*report, options);
        engine.Prepare(prepared);
        faults = engine.Faults();
    }
    // The pictures of the page in output order.
    std::vector<QImage> Pictures()
    {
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
    ASSERT_EQ(pictures.size(), 6u); // gradient, two check boxes, three bar codes
    EXPECT_EQ(DecodeEan13(pictures[3]), "4006381333931");
    EXPECT_EQ(DecodeEan13(pictures[4]), "4600000000015");
    EXPECT_EQ(DecodeEan13(pictures[5]), "5901234123457");
    // the text below shows only where the template asks for it
    EXPECT_GT(pictures[3].height(), pictures[4].height());
}

TEST(ReportAddins, GradientAndCheckBoxesAreDrawn)
{
    AddinRun run;
    const QImage page = RenderPageImage(run.prepared, 0, 96);
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(page.copy(0, 0, page.width(), 360).save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/reportaddins.png")));
    const double margin = 10 * 96 / 25.4; // page margins of the test template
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
        if (!attrs.contains("RowFields"))
            attrs += " RowFields.Text=\"REGION\" ColumnFields.Text=\"MONTH\"";
        AddinRun run(Band("TfrxReportTitle", "RT", 0, 20,
                          QStringLiteral("<TfrxDBCrossView Name=\"X\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" "
                                         "DataSet=\"Sales\" CellFields.Text=\"AMOUNT\" %1/>")
                              .arg(attrs)
                              + Memo("After", "ниже", "", 400)));
        EXPECT_TRUE(run.faults.isEmpty()) << run.faults.join('\n').toStdString();
        QStringList texts = AllTexts(run.prepared);
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_EQ(texts.takeLast(), "ниже");
        // empty cells are items too; compare with them
        QStringList all;
        for (const auto& item : run.prepared.Pages().at(0).items)
            if (item.kind == TfrxPreparedItem::Text && item.text != "ниже")
                all << item.text;
        EXPECT_EQ(all, c.texts);
    }
}

TEST(ReportAddins, FaultsOfBarCodesAreNamedAndTheRestPrints)
{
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
        ASSERT_EQ(run.faults.size(), 1);
        EXPECT_TRUE(run.faults[0].contains("объект B")) << run.faults[0].toStdString();
        EXPECT_TRUE(run.faults[0].contains(QLatin1String(c.fault), Qt::CaseInsensitive)) << run.faults[0].toStdString();
        EXPECT_EQ(AllTexts(run.prepared), QStringList({"после"}));
    }
}

TEST(ReportAddins, EveryAttributeSurvivesASave)
{
    auto report = LoadTemplate(TemplateText(AddinBands()));
    auto again = LoadTemplate(report->SaveToData());
    for (const char* name : {"Grad", "On", "Off", "Fixed", "ByRow", "Cross"}) {
        SCOPED_TRACE(name);
        TfrxComponent* before = report->FindByName(QLatin1String(name));
        TfrxComponent* after = again->FindByName(QLatin1String(name));
        ASSERT_TRUE(before && after);
        ASSERT_EQ(before->Attributes().size(), after->Attributes().size());
        for (size_t i = 0; i < before->Attributes().size(); ++i) {
            EXPECT_EQ(before->Attributes()[i].name, after->Attributes()[i].name);
            EXPECT_EQ(before->Attributes()[i].value, after->Attributes()[i].value);
        }
    }
    EXPECT_EQ(again->FindByName("Grad")->Attr("Custom.Kept"), "да");
    ASSERT_NE(again->FindByName("Fixed")->ChildByTag("Extra"), nullptr);
    EXPECT_EQ(again->FindByName("Fixed")->ChildByTag("Extra")->Attr("Note"), "дочерний элемент");
}

TEST(ReportAddins, SqliteQueriesReadTheFileTheTemplateNames)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("items.sqlite");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "create table items(name text, qty integer);"
                               "insert into items values('Гайка', 5), ('Болт', 1), ('Шайба', 3), ('O''Brien', 9);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const QString band = Band("TfrxMasterData", "MD", 0, 20, Memo("N", "[Q.\"NAME\"] [Q.\"QTY\"]"), "DataSet=\"Q\"");
    auto dataPage = [](const QString& databaseFile, const QString& sql, const QString& params) {
        return QStringLiteral("<TfrxDataPage Name=\"Data\"><TfrxLazSqliteDatabase Name=\"DB\" DatabaseName=\"%1\" "
                              "Extra=\"keep\"/><TfrxLazSqliteQuery Name=\"Q\" UserName=\"Q\" Database=\"DB\" SQL.Text=\"%2\">"
                              "<Parameters>%3</Parameters></TfrxLazSqliteQuery></TfrxDataPage>")
            .arg(databaseFile.toHtmlEscaped(), sql.toHtmlEscaped(), params);
    };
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
        options.dialogsShown = true;
        TfrxEngine engine(*report, options);
        ASSERT_TRUE(engine.Prepare(prepared));
        EXPECT_EQ(AllTexts(prepared), c.texts);
        if (c.fault) {
            ASSERT_EQ(engine.Faults().size(), 1);
            EXPECT_TRUE(engine.Faults()[0].contains(QLatin1String(c.fault))) << engine.Faults()[0].toStdString();
        } else {
            EXPECT_TRUE(engine.Faults().isEmpty()) << engine.Faults().join('\n').toStdString();
        }
        if (QLatin1String(c.name) == QLatin1String("missing file")) {
            EXPECT_FALSE(QFile::exists(c.file)); // no empty database left behind
        }
        EXPECT_EQ(LoadTemplate(report->SaveToData())->FindByName("DB")->Attr("Extra"), "keep");
    }
}
