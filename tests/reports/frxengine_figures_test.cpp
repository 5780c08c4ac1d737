// Figures of prepared reports against sums computed from the data: page, running and
// carried-forward totals and group totals across page and column breaks; band handlers that
// fail; options of data bands and memos; the start values of script variables and which of
// two equal names an expression reads.

#include "reports/frxengine.h"
#include "tests/reports/reportfixture.h"

#include <QRegularExpression>

#include <map>

#include <gtest/gtest.h>

using namespace kv::report;
using namespace kvtest;

namespace {

// 130 rows in groups of 23: values with cents, so that a row counted on the wrong page shows.
std::unique_ptr<TfrxMemoryDataSet> FigureRows()
{
    auto ds = std::make_unique<TfrxMemoryDataSet>(QStringList{"N", "G", "V"});
    ds->SetUserName(QStringLiteral("D"));
    // Integer division makes the groups: rows 1 to 23 give 1, rows 24 to 46 give 2, and rows 116
    // to 130 give 6, a short last group of 15 rows.
    for (int n = 1; n <= 130; ++n)
        ds->AddRow({n, QStringLiteral("группа %1").arg((n - 1) / 23 + 1), (n * 37 % 50) + 0.25 * (n % 4)});
    return ds;
}

// Repeats the formula in FigureRows, and the two must change together. For n = 3 it gives 111 % 50
// + 0.75 = 11.75. Quarters are exact in binary floating point, so these sums carry no rounding
// error and can be compared as text.
double FigureValue(int n)
{
    return (n * 37 % 50) + 0.25 * (n % 4);
}

// Expected sums pass through the report's own value type, so the tests need not spell out its
// number format.
QString SumText(double value)
{
    return TfrxValue::FromFloat(value).ToText();
}

// Constructing one does the whole run: it loads the template, registers the rows as D plus up to
// two further data sets, prepares the pages and keeps the faults. The extra sets are borrowed, so
// the caller must keep them alive during construction.
struct TFigureRun {
    explicit TFigureRun(const QByteArray& text, TfrxMemoryDataSet* extra = nullptr, TfrxMemoryDataSet* extra2 = nullptr)
        : report(LoadTemplate(text)), data(FigureRows())
    {
        TfrxPrepareOptions options;
        options.templateName = QStringLiteral("figures.fr3");
        // Capturing by reference is enough here, as the options and the engine are both locals of
        // this constructor.
        options.registerDataSets = [&](TfrxDataSetList& list) {
            list.Add(data.get());
            if (extra)
                list.Add(extra);
            if (extra2)
                list.Add(extra2);
        };
        TfrxEngine engine(*report, options);
        engine.Prepare(prepared);
        // Read after Prepare so that faults met while printing are included, and copied into a
        // member because the engine ends with the constructor.
        faults = engine.Faults();
    }
    std::unique_ptr<TfrxReport> report;
    std::unique_ptr<TfrxMemoryDataSet> data;
    TfrxPreparedReport prepared;
    QStringList faults;
};

} // namespace

// Replays the printed texts in order, adding up the rows it meets, and checks each total against
// those sums at the point where it appears. Footer texts must therefore follow their page's rows
// in PageTexts.
TEST(FrxEngineFigures, TotalsAddUpTheRowsPrintedOnTheirPageAndGroup)
{
    // The same expression with the argument 2 stands in the page header and footer. In the header
    // it must equal the sum of the earlier pages, in the footer that sum plus the current page;
    // without the 2 the footer shows the page alone.
    const QString header = Band("TfrxPageHeader", "PH", 0, 20, Memo("Carried", "C=[SUM(<D.\"V\">,MD,2)]"));
    const QString footer = Band("TfrxPageFooter", "PF", 900, 20,
                                Memo("PageSum", "P=[SUM(<D.\"V\">,MD)]") + Memo("Running", "R=[SUM(<D.\"V\">,MD,2)]", "", 320));
    const QString data = Band("TfrxMasterData", "MD", 100, 20, Memo("Row", "row [<D.\"N\">]"), "DataSet=\"D\"");
    const QString groups = Band("TfrxGroupHeader", "GH", 60, 24, Memo("GroupName", "[<D.\"G\">]"), "Condition=\"D.&quot;G&quot;\"")
                           + data
                           + Band("TfrxGroupFooter", "GF", 200, 20, Memo("GroupSum", "G=[SUM(<D.\"V\">,MD)]"));
    struct Case {
        const char* name;
        QString bands;
        QString pageAttrs;
    } cases[] = {
        {"a plain list", header + data + footer, QString()},
        {"groups", header + groups + footer, QString()},
        {"two columns", header + groups + footer, QStringLiteral("Columns=\"2\" ColumnWidth=\"95\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFigureRun run(TemplateText(c.bands, QString(), QString(), c.pageAttrs));
        EXPECT_TRUE(run.faults.isEmpty()) << run.faults.join('\n').toStdString();
        const std::vector<QStringList> pages = PageTexts(run.prepared);
        // Two columns hold more rows on a page, so fewer pages are required of that case.
        ASSERT_GE(pages.size(), c.pageAttrs.isEmpty() ? 3u : 2u); // the figures cross page breaks
        static const QRegularExpression kRow(QStringLiteral("^row (\\d+)$"));
        double before = 0; // all rows of the pages before
        int printed = 0;
        // Whole-group sums, worked out beforehand: a group may cross a page or column break, and
        // its footer must still show all its rows.
        std::map<QString, double> groupSums;
        for (int n = 1; n <= 130; ++n)
            groupSums[QStringLiteral("группа %1").arg((n - 1) / 23 + 1)] += FigureValue(n);
        // Holds the last group name printed. It lives outside the page loop because a group's
        // footer can land on a later page than its header.
        QString group;
        int groupFooters = 0;
        for (size_t p = 0; p < pages.size(); ++p) {
            SCOPED_TRACE(p + 1);
            double page = 0;
            // Starts from the earlier pages' sum and becomes the new carried-forward figure once
            // the page is done.
            double running = before;
            for (const QString& text : pages[p]) {
                if (const auto m = kRow.match(text); m.hasMatch()) {
                    EXPECT_EQ(m.captured(1).toInt(), printed + 1); // every row once, in order
                    ++printed;
                    page += FigureValue(printed);
                    running += FigureValue(printed);
                } else if (text.startsWith(QStringLiteral("группа"))) {
                    group = text;
                } else if (text.startsWith(QLatin1String("C="))) {
                    EXPECT_EQ(text, "C=" + SumText(before));
                } else if (text.startsWith(QLatin1String("P="))) {
                    EXPECT_EQ(text, "P=" + SumText(page));
                } else if (text.startsWith(QLatin1String("R="))) {
                    EXPECT_EQ(text, "R=" + SumText(running));
                } else if (text.startsWith(QLatin1String("G="))) {
                    EXPECT_EQ(text, "G=" + SumText(groupSums[group])) << group.toStdString();
                    ++groupFooters;
                }
            }
            before = running;
        }
        EXPECT_EQ(printed, 130);
        // 130 rows in groups of 23 make 6 footers, the last for the short group.
        EXPECT_EQ(groupFooters, c.bands.contains("GroupSum") ? 6 : 0);
    }
}

// Division by zero provides the failures. The band's handler divides by N - 3 and fails on row 3,
// dropping the whole row; the cell's handler divides by N - 2 and fails on row 2, dropping that
// memo alone.
TEST(FrxEngineFigures, ABandWhoseHandlerFailsIsLeftOutWithItsRowAndNamed)
{
    // the handler writes the row's text and fails on row 3 before it does: printed, row 3
    // would show row 2's text
    const QString script = QStringLiteral(
        "procedure MDOnBeforePrint(Sender: TfrxComponent);\n"
        "begin\n"
        "  Row.Text := 'row ' + IntToStr(<D4.\"N\">) + ' value ' + IntToStr(10 div (<D4.\"N\"> - 3));\n"
        "end;\n"
        "procedure CellOnBeforePrint(Sender: TfrxComponent);\n"
        "begin\n"
        "  Cell.Text := 'cell ' + IntToStr(10 div (<D4.\"N\"> - 2));\n"
        "end;\n"
        "begin\nend.");
    const QString data = Band("TfrxMasterData", "MD", 40, 20,
                              Memo("Row", "") + Memo("Cell", "", "OnBeforePrint=\"CellOnBeforePrint\"", 320),
                              "DataSet=\"D4\" OnBeforePrint=\"MDOnBeforePrint\"");
    const QString summary = Band("TfrxReportSummary", "RS", 100, 20, Memo("Total", "[SUM(<D4.\"V\">,MD)] [COUNT(MD)]"));
    TfrxMemoryDataSet four(QStringList{"N", "V"});
    four.SetUserName("D4");
    for (int n = 1; n <= 4; ++n)
        four.AddRow({n, n * 10});
    TFigureRun run(TemplateText(data + summary, script), &four);
    // Row 1 gives 10 div -2 = -5 and 10 div -1 = -10. The summary leaves out row 3: 10 + 20 + 40 =
    // 70 over 3 rows, while row 2 still counts despite its missing cell.
    EXPECT_EQ(AllTexts(run.prepared), QStringList({"row 1 value -5", "cell -10", "row 2 value -10", // row 2: its cell left out
                                                   "row 4 value 10", "cell 5", "70 3"}));
    const QString log = run.faults.join('\n');
    EXPECT_TRUE(log.contains(QRegularExpression("объект MD: .*MDOnBeforePrint.*полоса не напечатана"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QRegularExpression("объект Cell: .*CellOnBeforePrint.*объект не напечатан"))) << log.toStdString();
}

TEST(FrxEngineFigures, MastersWithoutDetailsRepeatedValuesAndOptionsNotApplied)
{
    auto products = ProductsDataSet(QString());
    auto lines = LinesDataSet(products.get());
    // The %1 among the master's attributes is filled by arg in each block, so both runs share the
    // same bands.
    const QString bands = Band("TfrxMasterData", "Master", 40, 20, Memo("Name", "[<Products.\"FNAME\">]"),
                               "DataSet=\"Products\" %1")
                          + Band("TfrxDetailData", "Detail", 80, 20, Memo("Line", "— [<Lines.\"FTEXT\">]"), "DataSet=\"Lines\"")
                          + Band("TfrxReportSummary", "RS", 140, 20, Memo("Count", "товаров: [COUNT(Master)]"));
    {
        SCOPED_TRACE("a master without detail records is neither printed nor counted");
        TFigureRun run(TemplateText(bands.arg(QString())), products.get(), lines.get());
        EXPECT_EQ(AllTexts(run.prepared), QStringList({"Молоток слесарный", "— рукоять из фибергласса", "— вес 500 г",
                                                       "Саморез 3,5×35 (1000 шт.)", "— оцинкованный", "товаров: 2"}));
    }
    {
        SCOPED_TRACE("PrintIfDetailEmpty");
        TFigureRun run(TemplateText(bands.arg("PrintIfDetailEmpty=\"True\"")), products.get(), lines.get());
        // Five product names, three detail lines and the summary make nine texts.
        EXPECT_EQ(AllTexts(run.prepared).size(), 9);
        EXPECT_EQ(AllTexts(run.prepared).last(), "товаров: 5");
    }
    {
        SCOPED_TRACE("a repeated value prints once a page; options the engine does not apply are named");
        const QString list = Band("TfrxMasterData", "MD", 40, 20,
                                  Memo("Group", "[<D.\"G\">]", "SuppressRepeated=\"True\"")
                                      + Memo("Row", "[<D.\"N\">]", "CanShrink=\"True\" ShiftMode=\"smWhenOverlapped\"", 320),
                                  "DataSet=\"D\" AllowSplit=\"True\" ToNRows=\"60\"");
        TFigureRun run(TemplateText(list));
        const std::vector<QStringList> pages = PageTexts(run.prepared);
        ASSERT_GE(pages.size(), 2u);
        // A suppressed value still leaves an empty text in its place, hence the blanks before 2
        // and 3.
        EXPECT_EQ(pages[0].mid(0, 6), QStringList({"группа 1", "1", "", "2", "", "3"}));
        EXPECT_EQ(pages[0].filter("группа").size(), 3); // rows 1 to 51: groups 1, 2 and 3
        // With rows 1 to 51 on the first page, the second opens at row 52, still in group 3 (rows
        // 47 to 69). The name shows up there because suppression starts afresh on the page, not
        // because the group changed.
        EXPECT_TRUE(pages[1].first().startsWith("группа")) << pages[1].first().toStdString(); // again on a new page
        const QString log = run.faults.join('\n');
        for (const char* named : {"объект MD: ToNRows", "объект Row: CanShrink", "объект Row: ShiftMode"})
            EXPECT_TRUE(log.contains(QString::fromUtf8(named))) << named << "\n" << log.toStdString();
        // The exact count also guards against faults for options that are applied.
        EXPECT_EQ(run.faults.size(), 3); // AllowSplit is applied
    }
}

TEST(FrxEngineFigures, ScriptVariablesStartAtZeroAndTheScriptsNamesComeFirst)
{
    // Title is declared here and among the report variables to make the two names collide. Twice
    // reads its Result and local k before assigning either, so it returns 0 only if both start at
    // zero.
    const QString script = QStringLiteral(
        "var Qty: Integer; Price: Double; Done: Boolean; Name: String; Day: TDateTime; Any: Variant;\n"
        "  Title: String;\n"
        "function Twice: Integer;\n"
        "var k: Integer;\n"
        "begin\n"
        "  Result := Result + k * 2;\n"
        "end;\n"
        "begin\nend.");
    const QString variables = QStringLiteral("<Variables><item Name=\"Title\" Value=\"'отчет'\"/><item Name=\"Other\" "
                                             "Value=\"'другая'\"/></Variables>");
    TFigureRun run(TemplateText(Band("TfrxReportTitle", "RT", 0, 40,
                               Memo("Zeros", "[Qty]|[Price]|[Done]|[Name]|[Day]|[Twice]|[Qty + 1]") +
                                   Memo("Names", "[Title]/[<Title>]/[Other]", "", 320)),
                          script, QString(), QString(), variables));
    // Day prints as 30.12.1899, the zero point of TDateTime. Plain Title reads the script's empty
    // string and <Title> the report variable; Other has no script namesake, so its plain name
    // reaches the report variable.
    EXPECT_EQ(AllTexts(run.prepared), QStringList({"0|0|False||30.12.1899|0|1", "/отчет/другая"}));
    // One fault is expected, for Title; it names the hidden variable in capitals and gives the
    // bracketed form that still reads it.
    ASSERT_EQ(run.faults.size(), 1) << run.faults.join('\n').toStdString();
    EXPECT_TRUE(run.faults[0].contains("TITLE скрывает переменную отчета")) << run.faults[0].toStdString();
    EXPECT_TRUE(run.faults[0].contains("<TITLE>")) << run.faults[0].toStdString();
}
