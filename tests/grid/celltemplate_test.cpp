// Cell templates: tags, condition blocks, placeholders, formats, pictures and calculations,
// expanded the way grid painting, the catalog and batch jobs expand them.

#include "grid/uiff.h"
#include "tests/grid/gridfixture.h"
#include "tests/grid/templatetestrow.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <string>
#include <thread>
#include <vector>

namespace {

using kv::ExpandCellTemplate;
using kv::TCellTemplateContext;
using kvtest::TTextRow;

// Only Row is set, so placeholders in these calls have no query to draw on, and no error text is
// passed in: a failing calculation shows up only in the returned text. The context keeps the row's
// address, so the row has to live until the call returns.
std::string Expand(const std::string& tmpl, const TTextRow& row)
{
    TCellTemplateContext context;
    context.Row = &row;
    return ExpandCellTemplate(tmpl, context);
}

// Row is held by value, so each table entry owns its fields. Expected writes decimals with a
// point; the loop converts it before comparing.
struct TGolden {
    const char* Template;
    TTextRow Row;
    const char* Expected;
};

// Two separate blocks share one field. With sortindex 2 the first is dropped and the second yields
// the image, whose number comes from sortdirection; with 0 only the single blank of the first
// remains.
const char* const kSortTemplate = "[If Equal][@sortindex][Store:0][Begin] [End][If Greater][@sortindex][Store:0]"
                                  "[Begin]<img src=\"idx:[@sortdirection]\">[End]";
// Both blocks test the same text against 1 with opposite conditions, so exactly one image comes
// out whatever filter_checked holds.
const char* const kFlagTemplate = "<p align=\"center\">[If not Equal][@filter_checked][Store:1][Begin]"
                                  "<img src=\"idx:9\"></img>[End][If Equal][@filter_checked][Store:1][Begin]"
                                  "<img src=\"idx:13\"></img>[End]</p>";
// The blank before the round bracket lies inside the second block, so it disappears with the block
// when datalen is 0.
const char* const kLengthTemplate = "[If Not Equal][@len][Store:0][Begin]<b>[@len]</b>[End][If Not Equal][@datalen]"
                                    "[Store:0][Begin] ([@datalen])[End]";
// A negative TYPE is neither equal to nor greater than 0, so both blocks drop out and the title is
// not shown at all.
const char* const kTypeTemplate = "[If Equal][@TYPE][Store:0][Begin]<p><b>[@TITLE]</b></p>[End][If Greater][@TYPE]"
                                  "[Store:0][Begin]<p>[@TITLE]</p>[End]";

TEST(CellTemplate, GoldenTable)
{
    // Some rows are only clear when traced. "[If Equal ]" is no condition, so [@A] prints 1 and
    // the x stays: "1x". In "RESULT = 2[@A] * 3" the bracketed placeholder adds nothing to the
    // expression, hence 6 and not 29 * 3. The ties differ too: format F0.0 turns 2.25 into 2.3,
    // while ROUND with rsMid turns 0.25 into 0.2, so the two cannot share one rounding rule.
    const TGolden cases[] = {
        // The system's own templates.
        {"[@FNAME] <font color=\"clblue\">[@FNUMBER]</font>", {{"FNAME", "Чай"}, {"FNUMBER", "000123"}},
         "Чай <font color=\"clblue\">000123</font>"},
        {kSortTemplate, {{"sortindex", "0"}, {"sortdirection", "1"}}, " "},
        {kSortTemplate, {{"sortindex", "2"}, {"sortdirection", "1"}}, "<img src=\"idx:1\">"},
        {kFlagTemplate, {{"filter_checked", "0"}}, "<p align=\"center\"><img src=\"idx:9\"></img></p>"},
        {kFlagTemplate, {{"filter_checked", "1"}}, "<p align=\"center\"><img src=\"idx:13\"></img></p>"},
        {kLengthTemplate, {{"len", "0"}, {"datalen", "0"}}, ""},
        {kLengthTemplate, {{"len", "5"}, {"datalen", "3"}}, "<b>5</b> (3)"},
        {kTypeTemplate, {{"TYPE", "0"}, {"TITLE", "T"}}, "<p><b>T</b></p>"},
        {kTypeTemplate, {{"TYPE", "2"}, {"TITLE", "T"}}, "<p>T</p>"},
        {kTypeTemplate, {{"TYPE", "-1"}, {"TITLE", "T"}}, ""},
        // Equal compares texts, Greater and Less numbers (either decimal separator).
        {"[If Equal][@V][Store:1][Begin]yes[End]", {{"V", "1.0"}}, ""},
        {"[If Equal][@V][Store:a][Begin]yes[End]", {{"V", "A"}}, ""},
        {"[If Greater][@V][Store:1][Begin]yes[End]", {{"V", "1,5"}}, "yes"},
        {"[If Less][@V][Store:1][Begin]yes[End]", {{"V", " 0.5 "}}, "yes"},
        {"[If Less][@V][Store:1][Begin]yes[End]", {{"V", "abc"}}, "yes"},   // no number counts as 0
        {"[If Between][@V][Store:1][Store:10][Begin]in[End]", {{"V", "1"}}, "in"},
        {"[If Between][@V][Store:1][Store:10][Begin]in[End]", {{"V", "10"}}, "in"},
        {"[If Between][@V][Store:1][Store:10][Begin]in[End]", {{"V", "10,5"}}, ""},
        {"[If Between][@V][Store:10][Store:1][Begin]in[End]", {{"V", "5"}}, ""},
        {"[If Containing][@N][Store:чай][Begin]+[End]", {{"N", "Зелёный ЧАЙ"}}, "+"},
        {"[If Containing][@N][Store:][Begin]+[End]", {{"N", "x"}}, ""},
        {"[If Not Containing][@N][Store:][Begin]+[End]", {{"N", "x"}}, "+"},
        {"[If Not Containing][@N][Store:ea][Begin]+[End]", {{"N", "TEA"}}, ""},
        {"[if not equal][@A][Store:1][Begin]x[End]", {{"A", "2"}}, "x"},
        {"[IF EQUAL][@A][store:1][BEGIN]x[end]", {{"A", "1"}}, "x"},
        // A blank inside the brackets makes a placeholder tag, which goes without trace.
        {"[If Equal ][@A][Store:1][Begin]x[End]", {{"A", "1"}}, "1x"},
        // Placeholders.
        {"[@A][@B]", {{"A", ""}, {"B", "b"}}, "b"},
        {"[@A][@B]", {{"A", "a"}, {"B", "b"}}, "ab"},
        {"<b>[@FNAME]</b>", {{"FNAME", "x[@FNAME]y[If Equal]"}}, "<b>x[@FNAME]y[If Equal]</b>"},
        {"[xx@FNAME]", {{"FNAME", "n"}}, "n"},
        {"[@fname]", {{"FNAME", "n"}}, "n"},
        {"[@NOPE][NOPE][@]", {{"A", "a"}}, ""},
        {"[Store:x]", {}, ""},
        // Brackets that make no tag stay.
        {"a]b[c", {}, "a]b[c"},
        {"[x", {}, "[x"},
        {"[[@A]]", {{"A", "a"}}, "[a]"},
        // Tags outside a construct go; the tag after them still works.
        {"[Begin]a[Store:1]b[ExpEnd][End][@A]", {{"A", "z"}}, "abz"},
        // Blocks do not nest: the first [End] ends the dropped block.
        {"[If Equal][@A][Store:1][Begin]x[If Equal][@A][Store:1][Begin]y[End]z[End]w", {{"A", "2"}}, "zw"},
        // A dropped block without [End] drops the rest; an unfinished construct keeps its text.
        {"a[If Equal][@A][Store:1][Begin]b[@A]c", {{"A", "2"}}, "a"},
        {"[If Equal][@A]text[Begin]more", {{"A", "1"}}, "textmore"},
        {"[If Equal]x[@A]", {{"A", "1"}}, "x"},
        // Formats.
        {"[@P:f0.00]", {{"P", "5"}}, "5.00"},
        {"[@P:F0.0]", {{"P", "2.25"}}, "2.3"},
        {"[@P:f0.00]", {{"P", "abc"}}, "0.00"},
        {"[@P:x0.00]", {{"P", "5"}}, "5"},
        {"[@P:f]", {{"P", "5"}}, "5"},
        {"[@P:f#,##0.00]", {{"P", "1234567.891"}}, "1,234,567.89"},
        {"[@P:f0.##]", {{"P", "2.5"}}, "2.5"},
        {"[@P:f000]", {{"P", "7"}}, "007"},
        {"[@P:f0.00;(0.00);'zero']", {{"P", "-3"}}, "(3.00)"},
        {"[@P:f0.00;(0.00);'zero']", {{"P", "0"}}, "zero"},
        {"[@P:f0.00E+00]", {{"P", "12345"}}, "1.23E+04"},
        {"[x@P:f0.0]", {{"P", "1"}}, "1.0"},
        // Calculations.
        {"[Calc][@TOTAL][Begin]RESULT = @PRICE * @QTY[ExpEnd] руб.", {{"PRICE", "2.5"}, {"QTY", "10"}}, "25 руб."},
        {"[Calc][@T][Begin]RESULT = 1 + 1[ExpEnd][@A]", {{"A", "z"}}, "2z"},
        {"[Calc][@T][Begin]RESULT = 2[@A] * 3[ExpEnd]", {{"A", "9"}}, "6"},
        {"[Calc][@T]pre[Begin]RESULT = 1[ExpEnd]", {}, "pre1"},
        {"[Calc][@T][Begin]RESULT = ROUND(@P, 1, rsMid)[ExpEnd]%", {{"P", "0.25"}}, "0.2%"},
        {"[Calc][@T][Begin]IF @P > 1 THEN RESULT = 'big' ELSE RESULT = 'small'[ExpEnd]", {{"P", "3"}}, "big"},
        {"[Calc][@T][Begin]RESULT = x[ExpEnd]!", {}, "!"},
        {"[Calc][@T][Begin]RESULT = 1", {}, "RESULT = 1"},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the template is printed to tell
    // which row failed. Results follow the default locale's decimal separator, so the expected
    // text goes through DesktopNumber first.
    for (const auto& c : cases)
        EXPECT_EQ(Expand(c.Template, c.Row), kvtest::DesktopNumber(c.Expected).toStdString()) << c.Template;
}

TEST(CellTemplate, ContextValuesAndQueries)
{
    // These values are shared by the whole process, not kept in a context. The second one is the
    // text [@FCURSNAME] falls back on below.
    kv::SetTemplateGlobals("", "руб.", ".jpg", "");
    const TTextRow row{{"FNAME", "row"}};
    const TTextRow query{{"FNAME", "query"}, {"FCURSNAME", "EUR"}, {"EXTRA", "e"}};

    TCellTemplateContext painting;
    painting.Row = &row;
    painting.Query = &query;
    painting.ColumnWidth = 120;
    // [@CellHeight] comes out as 20, two less than the node height.
    painting.GridNodeHeight = 22;
    painting.CellValue = "cv";
    // The row wins over the query for FNAME, and EXTRA, which only the query has, is taken from
    // there. FCURSNAME is the exception: with a row that lacks it, the global currency text is
    // used and the query's EUR is passed over.
    EXPECT_EQ(ExpandCellTemplate("[@CELLWIDTH]x[@CellHeight] [@value] [@FNAME] [@EXTRA] [@FCURSNAME]", painting),
              "120x20 cv row e руб.");

    // Once the row has the field itself, its own value comes before the global currency text.
    const TTextRow withCurrency{{"FCURSNAME", "USD"}};
    painting.Row = &withCurrency;
    EXPECT_EQ(ExpandCellTemplate("[@FCURSNAME]", painting), "USD");

    // With no row set, the query supplies FNAME and also FCURSNAME, so EUR appears here instead of
    // the global text. The sizes were not set and expand to nothing.
    TCellTemplateContext catalog;
    catalog.Query = &query;
    EXPECT_EQ(ExpandCellTemplate("[@CELLWIDTH][@CELLHEIGHT][@FNAME] [@FCURSNAME] [@PICTURE]", catalog), "query EUR ");

    EXPECT_EQ(ExpandCellTemplate("", painting), "");
    // A context with neither row nor query is allowed; its fields expand to nothing.
    EXPECT_EQ(ExpandCellTemplate("[@FNAME]", TCellTemplateContext{}), "");
}

TEST(CellTemplate, FormatsUseTheUserDecimalSeparator)
{
    // A default-constructed QLocale copies the current default, which is what gets put back below.
    // The default is process-wide, so it is restored before the results are compared.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const std::string two = Expand("[@P:f0.00]", TTextRow{{"P", "5"}});
    const std::string comma = Expand("[@P:f0.00]", TTextRow{{"P", "2,5"}});
    const std::string point = Expand("[@P:f0.00]", TTextRow{{"P", "2.5"}});
    // No format is given here: 10 / 4 shows that a plain calculation result takes the locale's
    // separator as well.
    const std::string calc = Expand("[Calc][@T][Begin]RESULT = @P / 4[ExpEnd]", TTextRow{{"P", "10"}});
    QLocale::setDefault(saved);
    EXPECT_EQ(two, "5,00");
    EXPECT_EQ(comma, "2,50");
    EXPECT_EQ(point, "2,50");   // the point form of query fields is the same number
    EXPECT_EQ(calc, "2,5");
}

TEST(CellTemplate, CalculationErrorBecomesTheCellText)
{
    const TTextRow row{{"N", "abc"}};
    TCellTemplateContext context;
    context.Row = &row;
    // The old text proves that a call overwrites the error instead of adding to it.
    std::string error = "stale";
    // The message replaces the whole cell: the x before and the y after the calculation are gone
    // too.
    EXPECT_EQ(ExpandCellTemplate("x[Calc][@T][Begin]RESULT = (1[ExpEnd]y", context, &error),
              "Ожидалась закрывающая скобка \")\"");
    EXPECT_EQ(error, "Ожидалась закрывающая скобка \")\"");
    // Calculations are stricter than conditions and formats, where a text such as abc counts as 0.
    EXPECT_EQ(ExpandCellTemplate("[Calc][@T][Begin]RESULT = @N * 2[ExpEnd]", context, &error),
              "Текст \"abc\" не является числом");
    EXPECT_EQ(error, "Текст \"abc\" не является числом");
    EXPECT_EQ(ExpandCellTemplate("[Calc][@T][Begin]RESULT = 1 +[ExpEnd]", context, &error),
              "Недостаточно значений в стеке");
    // A successful call has to clear the error, or a caller reusing the variable would take the
    // previous failure for a new one.
    EXPECT_EQ(ExpandCellTemplate("[@N]", context, &error), "abc");
    EXPECT_EQ(error, "");
}

TEST(CellTemplate, CalculationResultGoesToTheNamedField)
{
    const char* tmpl = "[Calc][@TOTAL][Begin]RESULT = @PRICE * @QTY[ExpEnd]";
    // The target field is written in lower case while the template says TOTAL, so the match
    // ignores case. It is the third field, hence index 2 in Stored.
    const TTextRow row{{"PRICE", "2.5"}, {"QTY", "10"}, {"total", ""}};
    EXPECT_EQ(Expand(tmpl, row), "25");
    EXPECT_EQ(row.Stored, (std::vector<std::pair<int, std::string>>{{2, "25"}}));

    // Without a field of that name the result is still shown, and nothing is stored.
    const TTextRow noField{{"PRICE", "2.5"}, {"QTY", "10"}};
    EXPECT_EQ(Expand(tmpl, noField), "25");
    EXPECT_TRUE(noField.Stored.empty());

    // The error text becomes the cell text only; it must not be written into the field as if it
    // were a result.
    const TTextRow failing{{"PRICE", "x"}, {"QTY", "10"}, {"TOTAL", ""}};
    Expand(tmpl, failing);
    EXPECT_TRUE(failing.Stored.empty());

    TCellTemplateContext catalog;
    catalog.Query = &row;
    // The first expansion left an entry in Stored, which would make the last check fail.
    row.Stored.clear();
    // Without a row the fields read as empty texts, which are no numbers.
    EXPECT_EQ(ExpandCellTemplate(tmpl, catalog), "Текст \"\" не является числом");
    EXPECT_TRUE(row.Stored.empty());
}

// Uses real files in a temporary folder, because picture placeholders count only the names that
// exist on disk. Each test gets its own fixture object and so its own folder.
class CellTemplatePictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Root.isValid());
        ASSERT_TRUE(QDir(Root.path()).mkpath("images/product"));
        // The closing slash is part of the value: the tests build full paths by plain joining, as
        // in Folder + "b.jpg".
        Folder = Root.filePath("images/product").toStdString() + "/";
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "my photo.jpg", "no_image.jpg"})
            Touch(Folder + name);
        // Lies one level above the product folder, as the target for stored names that contain
        // "../".
        Touch(Root.filePath("images/outside.jpg").toStdString());
        NoImage = Folder + "no_image.jpg";
        kv::SetTemplateGlobals(NoImage, "руб.", ".jpg", Folder);
    }
    // The globals outlive the fixture, while its folder is removed with Root; without the reset
    // later tests would see paths that no longer exist.
    void TearDown() override { kv::SetTemplateGlobals("", "", "", ""); }

    // Opening for writing is enough to create an empty file, and QFile closes it when it goes out
    // of scope. The function returns void because ASSERT_TRUE needs that.
    static void Touch(const std::string& path)
    {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir Root;
    std::string Folder;
    std::string NoImage;
};

TEST_F(CellTemplatePictures, PicturePlaceholders)
{
    // Entries are separated by semicolons, and the part after the bar is not part of the file
    // name.
    const std::string three = "a.jpg|d41d8cd98f00b204e9800998ecf8427e;b.jpg|d41d8cd98f00b204e9800998ecf8427e;"
                              "c.jpg|d41d8cd98f00b204e9800998ecf8427e";
    const TTextRow row{{"FNUMBER", "0001"}, {"fimages", three}};
    EXPECT_EQ(Expand("[@PICTURE:2]", row), Folder + "b.jpg");
    EXPECT_EQ(Expand("[@Picture]", row), Folder + "a.jpg");
    EXPECT_EQ(Expand("[@PICTURES:3]", row), Folder + "c.jpg");
    EXPECT_EQ(Expand("[@picture2:x]", row), Folder + "a.jpg");   // no number: the first
    // The literal is split because the c that follows is a hexadecimal digit and would otherwise
    // be read as part of the \xB1 escape.
    EXPECT_EQ(Expand("[@p\xC4\xB1" "cture:2]", row), Folder + "b.jpg");   // dotless i upper-cases to I
    EXPECT_EQ(Expand("[@PICTURE:4]", row), NoImage);
    // Pictures count from 1. A number 0 is out of range like 4, unlike a suffix that is no number,
    // which gives the first picture.
    EXPECT_EQ(Expand("[@PICTURE:0]", row), NoImage);
    EXPECT_EQ(Expand("<img src=\"[@PICTURE:2]\">", TTextRow{{"FPICTURE", three}}), "<img src=\"" + Folder + "b.jpg\">");

    // Only existing files count; with none left the no-image picture stands in.
    const TTextRow gone{{"fimages", "x.jpg;y.jpg;b.jpg"}};
    // Missing files are left out before counting, so b.jpg, third in the list, is picture 1 and
    // there is no picture 2.
    EXPECT_EQ(Expand("[@PICTURE]", gone), Folder + "b.jpg");
    EXPECT_EQ(Expand("[@PICTURE:2]", gone), NoImage);
    EXPECT_EQ(Expand("[@PICTURE]", TTextRow{{"fimages", "x.jpg;y.jpg"}}), NoImage);
    // A field holding only blanks gives nothing, while a row without the field, as in the next
    // check, gives the no-image picture.
    EXPECT_EQ(Expand("[@PICTURE]", TTextRow{{"fimages", "   "}}), "");
    EXPECT_EQ(Expand("[@PICTURE]", TTextRow{{"FNAME", "no list"}}), NoImage);

    // A quoted name keeps its blank.
    EXPECT_EQ(Expand("[@PICTURE]", TTextRow{{"fimages", "\"my photo.jpg|d41d8cd98f00b204e9800998ecf8427e\""}}),
              Folder + "my photo.jpg");

    // If the no-image file is missing as well, the placeholder expands to nothing rather than to a
    // dead path.
    kv::SetTemplateGlobals(Folder + "missing.jpg", "", ".jpg", Folder);
    EXPECT_EQ(Expand("[@PICTURE]", TTextRow{{"fimages", "x.jpg"}}), "");
}

TEST_F(CellTemplatePictures, StoredNamesCannotLeaveTheImagesFolder)
{
    // outside.jpg exists one level up; passwd nowhere in the folder.
    const TTextRow row{{"fimages", "../outside.jpg;..;/etc/passwd;..\\..\\c.jpg;sub/b.jpg"}};
    // Only the last part of each name counts, with either kind of slash. outside.jpg and passwd
    // are not in the folder and ".." is no name, so c.jpg becomes picture 1 and b.jpg picture 2.
    EXPECT_EQ(Expand("[@PICTURE]", row), Folder + "c.jpg");
    EXPECT_EQ(Expand("[@PICTURE:2]", row), Folder + "b.jpg");
    EXPECT_EQ(Expand("[@PICTURE:3]", row), NoImage);
    // The fourth argument puts the folder in front and the fifth asks for the existence test. With
    // that test off the name is returned although the folder has no such file, but its "../" is
    // still cut off.
    EXPECT_EQ(kv::GetProductFileName("", 1, "../outside.jpg", true, false), Folder + "outside.jpg");
    EXPECT_EQ(kv::GetProductFileName("", 1, "../outside.jpg", false, false), "outside.jpg");
    // Entries that are only dots leave no name, and the result is empty.
    EXPECT_EQ(kv::GetProductFileName("", 1, "..;.", false, false), "");
}

TEST_F(CellTemplatePictures, ProductFileNames)
{
    // With an empty list the name is built from the first argument, made fit for a file name, plus
    // the global extension.
    EXPECT_EQ(kv::GetProductFileName("A/1:2", 1, "", true, false), Folder + "A-1-2.jpg");
    EXPECT_EQ(kv::GetProductFileName("A/1:2", 0, "", false, false), "A-1-2.jpg");
    // From the second picture on, the suffix is the picture number less one: 3 gives ".2". Numbers
    // 0 and 1 above give no suffix.
    EXPECT_EQ(kv::GetProductFileName("A/1:2", 3, "", false, true), "A-1-2.2.jpg");   // no existence test here
    // Two dots from the first argument plus ".jpg" make an ordinary file name, not a step up to
    // the parent folder.
    EXPECT_EQ(kv::GetProductFileName("..", 1, "", false, false), "...jpg");
    EXPECT_EQ(kv::MakeSafeFileName("a\"b*c/d:e<f>g?h\\i|j.к"), "a-b-c-d-e-f-g-h-i-j.к");

    const std::string list = "x.jpg|0;b.jpg;c.jpg";
    EXPECT_EQ(kv::GetProductFileName("n", 1, list, false, false), "x.jpg");
    // The existence test drops x.jpg before counting, so number 1 moves on to b.jpg and number 2
    // to c.jpg.
    EXPECT_EQ(kv::GetProductFileName("n", 1, list, false, true), "b.jpg");
    EXPECT_EQ(kv::GetProductFileName("n", 2, list, true, true), Folder + "c.jpg");
    // Past the end the result is empty: this function falls back neither on the no-image picture
    // nor on a name made from "n".
    EXPECT_EQ(kv::GetProductFileName("n", 3, list, true, true), "");
}

TEST(CellTemplate, ExpandsInWorkerThreads)
{
    const std::string tmpl = "[@FNAME] [@P:f0.00] [If Greater][@P][Store:1][Begin]big[End]"
                             "[Calc][@T][Begin]RESULT = ROUND(@P * 3, 2, rsMid)[ExpEnd]";
    std::vector<std::thread> threads;
    // One slot per thread, so the counters need no lock.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                const TTextRow row{{"FNAME", "n" + std::to_string(i)}, {"P", std::to_string(i) + ".5"}};
                // P is i + 0.5, so P * 3 is 3i + 1.5, written as i * 3 + 1 followed by ".5". For i
                // = 1 the text is "n1 1.50 big4.5"; for i = 0, P is 0.5, not above 1, and "big" is
                // missing.
                const std::string expected = "n" + std::to_string(i) + " " + std::to_string(i) + ".50 " +
                                             (i >= 1 ? "big" : "") + std::to_string(i * 3 + 1) + ".5";
                if (Expand(tmpl, row) != kvtest::DesktopNumber(expected.c_str()).toStdString())
                    ++failures[t];
            }
        });
    }
    // The counters may be read only after every thread has been joined; a thread still joinable
    // when the vector is destroyed would end the program.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

} // namespace
