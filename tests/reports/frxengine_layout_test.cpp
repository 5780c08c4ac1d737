// Where bands print: records set across in columns with groups, details and footers after
// them, and with child bands and details in their record's column; StartNewPage and
// ResetPageNumbers; KeepTogether, KeepHeader, KeepFooter and KeepChild; a long memo split
// between its lines by AllowSplit or moved whole, a picture or shape moved whole past the cut
// or clipped to its part on every page, a sub-report below a split band; a page printed on the
// previous one, in its own columns; one page header per page whatever the report title does;
// one group header per page with KeepTogether and ReprintOnNewPage; column footers only under
// their header; a cut text without its hidden lines whatever its alignment; CanGrow; each checked by
// position (no two items of a page overlap, everything on the paper, clipped parts within the
// margins, the first item of a group on its page, one group header per page), by its sums, by
// the slice of a picture each part shows and against its PDF.

#include "reports/frxengine.h"
#include "reports/frxrender.h"
#include "tests/reports/reportfixture.h"

#include "app/applog.h"

#include <QTextLayout>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>

#include <gtest/gtest.h>

using namespace kv::report;
using namespace kvtest;

namespace {

// One text item with the page it is on.
struct TLaidText {
    // Zero-based index into the report's pages: the first printed page is 0 here, though test
    // messages and [Page#] count from 1.
    int page;
    // The part of the item that shows: for a clipped item this is its rectangle cut down to the
    // clip, so a hidden remainder takes no part in the position checks.
    QRectF rect;
    // The item's text as stored in the page, with its lines parted by '\n'. It is not shortened to
    // match the clipped rectangle.
    QString text;
};

// Collects the text items page by page and, within a page, in the order the prepared page stores
// them. The tests that count rows ("every row once, in order") compare against this sequence, so
// sorting or regrouping it would break them. An empty clip means the item is unclipped and keeps
// its full rectangle.
std::vector<TLaidText> LaidTexts(const TfrxPreparedReport& report)
{
    std::vector<TLaidText> out;
    for (size_t p = 0; p < report.Pages().size(); ++p)
        for (const auto& item : report.Pages()[p].items)
            if (item.kind == TfrxPreparedItem::Text)
                out.push_back({int(p), item.clip.isEmpty() ? item.rect : item.rect.intersected(item.clip), item.text});
    return out;
}

// Text items of one page that cover each other, as "a / b".
QStringList Overlapping(const std::vector<TLaidText>& placed)
{
    // Each pair is compared once, j starting after i, so a clash is listed one time. An empty
    // result means no two texts cover each other.
    QStringList out;
    for (size_t i = 0; i < placed.size(); ++i)
        for (size_t j = i + 1; j < placed.size(); ++j) {
            const TLaidText& a = placed[i];
            const TLaidText& b = placed[j];
            // Bands that merely touch share an edge and give a height of 0. The limit of 0.5 in
            // both directions also lets rounding of positions through, while a real overlap of
            // half a pixel or more in width and height is listed.
            const QRectF common = a.rect.intersected(b.rect);
            if (a.page == b.page && common.width() > 0.5 && common.height() > 0.5)
                out << a.text + " / " + b.text;
        }
    return out;
}

// The height of a line of text in `font`, as the page sets it.
double LineHeight(const QFont& font)
{
    // The letters of the sample do not matter, since the height is wanted for the font and not for
    // the word. What matters is that the sample stays on one line, which the width of 1000 set
    // below ensures for ordinary font sizes.
    QTextLayout layout(QStringLiteral("Строка"), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1000);
    layout.endLayout();
    // The line is a handle into the layout's own data, so its height has to be read while `layout`
    // still exists.
    return line.height();
}

// Lines of texts that lie below the part of their item that shows (one line of the font's
// height each, the texts unwrapped), as "page N: line".
QStringList HiddenLines(const TfrxPreparedReport& report)
{
    QStringList out;
    for (size_t p = 0; p < report.Pages().size(); ++p)
        for (const auto& item : report.Pages()[p].items) {
            // An item without a font has a negative index, which cannot be passed to Font(), and
            // items of other kinds have no lines to measure.
            if (item.kind != TfrxPreparedItem::Text || item.font < 0)
                continue;
            // The bottom after clipping, not the bottom of the item's own rectangle: a line
            // between the two is in the item's text but not on the paper.
            const double shownBottom = ShownRect(item).bottom();
            const double height = LineHeight(report.Font(item.font));
            const QStringList lines = item.text.split('\n');
            for (qsizetype i = 0; i < lines.size(); ++i)
                if (item.rect.top() + item.gapY + double(i + 1) * height > shownBottom + 0.5)
                    out << QStringLiteral("page %1: %2").arg(p + 1).arg(lines[i]);
        }
    return out;
}

// Finds the first item whose whole text equals `text`, or nullptr. For a text that repeats, such
// as a page header, this is the one printed earliest. The pointer goes into `placed` itself, so
// the vector must outlive it and must not grow meanwhile. Tests use ASSERT_TRUE on the result
// where a missing text should end the test with a message.
const TLaidText* FindLaid(const std::vector<TLaidText>& placed, const QString& text)
{
    for (const TLaidText& p : placed)
        if (p.text == text)
            return &p;
    return nullptr;
}

// Left and top edge of the band area for pages with margins of 10 mm, about 37.8 pixels each.
// Expected positions in the tests are built from these, so a template with other margins cannot
// use them.
const double kLayoutLeft = 10 * kPixelsPerMm;
const double kLayoutTop = 10 * kPixelsPerMm;
// The lowest line the page's bands may print on: above the bottom margin.
const double kLayoutBottom = (297 - 10) * kPixelsPerMm;

// Runs a whole report in its constructor: builds the template, registers the data, prepares the
// pages, then applies the checks that hold for every layout here. A test gets these checks by just
// constructing one, and afterwards reads `prepared`, `faults` and `placed`. The checks use EXPECT
// and not ASSERT, because ASSERT returns from the function it stands in and so does not compile in
// a constructor.
struct TLayoutRun {
    TLayoutRun(const QString& bands, std::vector<TfrxDataSet*> data, const QString& pageAttrs = QString(),
               const QString& extraPages = QString())
        : report(LoadTemplate(TemplateText(bands, QString(), QString(), pageAttrs, extraPages)))
    {
        TfrxPrepareOptions options;
        // This name turns up in the log lines that some tests compare word for word, so changing
        // it means changing those expected texts too.
        options.templateName = QStringLiteral("layout.fr3");
        // The lambda holds its own copy of the pointer vector, but the data sets themselves stay
        // the caller's. They must live at least until the constructor has finished preparing.
        options.registerDataSets = [data](TfrxDataSetList& list) {
            for (TfrxDataSet* ds : data)
                list.Add(ds);
        };
        // The engine exists only inside this constructor. What the tests need later, the pages and
        // the faults, is stored in members before it goes out of scope.
        TfrxEngine engine(*report, options);
        engine.Prepare(prepared);
        // Read after Prepare, when the faults of the run are known. A fault does not fail the run
        // here: some tests expect one and check its wording, the others require the list to be
        // empty.
        faults = engine.Faults();
        // Taken once from the finished pages. Pointers returned by FindLaid and OnPage lead into
        // this vector, so they stay valid as long as the run does and nothing changes it.
        placed = LaidTexts(prepared);
        // This compares the prepared items through the fixture's own check, while Overlapping,
        // called by many tests, compares text items by the part that shows.
        EXPECT_TRUE(OverlappingItems(prepared).isEmpty()) << OverlappingItems(prepared).join('\n').toStdString();
        // everything on the paper; a clipped part within the page's margins
        for (size_t p = 0; p < prepared.Pages().size(); ++p)
            for (const TfrxPreparedItem& item : prepared.Pages()[p].items) {
                const QSizeF paper = prepared.Pages()[p].size;
                // What counts is the visible part: a clipped item may be far taller than the page
                // as long as the clip keeps it on the paper. The tolerance of 0.01 covers the
                // floating-point error of converting millimetres to pixels.
                const QRectF shown = ShownRect(item);
                EXPECT_TRUE(shown.left() >= -0.01 && shown.top() >= -0.01 && shown.right() <= paper.width() + 0.01
                            && shown.bottom() <= paper.height() + 0.01)
                    << "page " << p + 1 << ": " << DescribeItem(item).toStdString();
                // Only clipped items are held to the top and bottom margins. The limits are those
                // of A4 with margins of 10 mm, so a run with clipped items on another paper size
                // would need its own.
                if (!item.clip.isEmpty()) {
                    const QRectF shown = ShownRect(item);
                    EXPECT_TRUE(shown.top() >= kLayoutTop - 0.01 && shown.bottom() <= kLayoutBottom + 0.01)
                        << "page " << p + 1 << ": " << DescribeItem(item).toStdString();
                }
            }
    }
    std::unique_ptr<TfrxReport> report;
    TfrxPreparedReport prepared;
    QStringList faults;
    std::vector<TLaidText> placed;
};

// Rows N = 1… in groups G with values V (whole numbers: the sums read exactly).
std::unique_ptr<TfrxMemoryDataSet> LayoutRows(const std::vector<std::pair<QString, int>>& groups)
{
    // The row number N runs on across the groups and V is ten times N. For groups A, B and C of 4,
    // 5 and 2 rows, N is 1 to 4, 5 to 9 and 10 to 11, so the sums of V are 100, 350 and 210,
    // together 660. Since V follows from N, a test can work out any sum from the row texts it
    // finds printed.
    auto ds = std::make_unique<TfrxMemoryDataSet>(QStringList{"N", "G", "V"});
    // The templates address the fields through this name, as in <D."N">, so it has to match them.
    ds->SetUserName(QStringLiteral("D"));
    int n = 0;
    for (const auto& [group, count] : groups)
        for (int i = 0; i < count; ++i) {
            ++n;
            // The group name is repeated in every row, because a group header starts a new group
            // when its condition changes from one row to the next.
            ds->AddRow({n, group, n * 10});
        }
    return ds;
}

// "`word` 1" … "`word` `count`".
QStringList NumberedLines(const QString& word, int count)
{
    QStringList lines;
    // Counts from 1 to `count` inclusive, so the number in a line is its index plus 1. A count of
    // 0 gives an empty list.
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("%1 %2").arg(word).arg(i);
    return lines;
}

// A memo "Long" at the band's top that stretches to its lines.
QString LongMemo(const QStringList& lines, double width = 300, const QString& attrs = QString())
{
    // The breaks between the lines are written as character references because an XML parser turns
    // a raw line break inside an attribute into a space. The lines are not escaped otherwise, so
    // they must hold no quotes, ampersands or angle brackets. Passing both texts to one arg() call
    // keeps a percent sign in one of them from being taken for a placeholder.
    return QStringLiteral("<TfrxMemoView Name=\"Long\" Left=\"0\" Top=\"0\" Width=\"%1\" Height=\"20\" "
                          "StretchMode=\"smActualHeight\" %2 Text=\"%3\"/>")
        .arg(width)
        .arg(attrs, lines.join("&#13;&#10;"));
}

// A picture of the file, or a shape, filling `box` of its band.
struct TBandObject {
    // Names the case in the trace of a failed check.
    const char* name;
    QString object;
    // The kind of item the object becomes on the page, by which a test finds its parts among the
    // prepared items, since neither object has a text to look for.
    TfrxPreparedItem::Kind kind;
};

// Gives both objects the same box, so one test body can run the same placement checks on each. The
// picture has KeepAspectRatio off: it fills the box exactly, and its rectangle can be compared
// with that of the shape.
std::array<TBandObject, 2> PictureAndShape(const QString& picture, const QRectF& box)
{
    const QString place = QStringLiteral("Left=\"%1\" Top=\"%2\" Width=\"%3\" Height=\"%4\"")
                              .arg(box.left())
                              .arg(box.top())
                              .arg(box.width())
                              .arg(box.height());
    return {TBandObject{"a picture",
                        QStringLiteral("<TfrxPictureView Name=\"Pic\" %1 KeepAspectRatio=\"False\" FileLink=\"%2\"/>").arg(place, picture),
                        TfrxPreparedItem::Picture},
            TBandObject{"a shape", QStringLiteral("<TfrxShapeView Name=\"Box\" %1 Fill.BackColor=\"255\"/>").arg(place),
                        TfrxPreparedItem::Shape}};
}

// A second page, A4 with margins of 10 mm, printed on the previous one.
QString PageOnPrevious(const QString& bands, const QString& attrs = QString())
{
    // `attrs` comes after the fixed attributes and is meant for additions such as Columns;
    // repeating one of the fixed names would give the element the same attribute twice. The
    // margins equal those behind kLayoutLeft and kLayoutTop, so positions on this page are checked
    // against the same constants.
    return QStringLiteral("<TfrxReportPage Name=\"Page2\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" "
                          "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\" PrintOnPreviousPage=\"True\" %1>%2"
                          "</TfrxReportPage>\n")
        .arg(attrs, bands);
}

} // namespace

// Columns of a band are 230 wide with a gap of 10, so they begin 240 apart. The group sizes 4, 5
// and 2 leave the last line of each group unfilled, which is the case of interest: the next group
// must not go on in the free column beside it.
TEST(FrxEngineLayout, GroupsInThreeColumnsStartOnAFreshLineInTheFirstColumn)
{
    // groups of 4, 5 and 2 records three to a line, a detail-free list with group footers
    auto data = LayoutRows({{"A", 4}, {"B", 5}, {"C", 2}});
    // The bands are tied to their data by their order down the page: the group header stands above
    // the data band it groups and the group footer below it. The sums name MD as the band they add
    // up over.
    const QString bands =
        Band("TfrxGroupHeader", "GH", 20, 20, Memo("GroupName", "группа [<D.\"G\">]"), "Condition=\"D.&quot;G&quot;\"")
        + Band("TfrxMasterData", "MD", 50, 24, Memo("Row", "r[<D.\"N\">]", "", 0, 200),
               "DataSet=\"D\" Columns=\"3\" ColumnWidth=\"230\" ColumnGap=\"10\"")
        + Band("TfrxGroupFooter", "GF", 90, 20, Memo("GroupSum", "Итого [<D.\"G\">]: [SUM(<D.\"V\">,MD)]"))
        + Band("TfrxFooter", "F", 120, 20, Memo("All", "Всего: [SUM(<D.\"V\">,MD)]"));
    TLayoutRun run(bands, {data.get()});
    EXPECT_TRUE(run.faults.isEmpty()) << run.faults.join('\n').toStdString();
    // With three records to a line, a footer or header placed by the last record alone could land
    // on a neighbour, which this check would show.
    EXPECT_TRUE(Overlapping(run.placed).isEmpty()) << Overlapping(run.placed).join('\n').toStdString();

    // the first record of each group in the first column, under its header
    for (const auto& [group, first] : std::map<QString, int>{{"A", 1}, {"B", 5}, {"C", 10}}) {
        // Names the group in the failure message, as the checks below read the same for each one.
        SCOPED_TRACE(group.toStdString());
        const TLaidText* header = FindLaid(run.placed, "группа " + group);
        const TLaidText* row = FindLaid(run.placed, QStringLiteral("r%1").arg(first));
        // Ends the test if either text is missing, since the checks after it dereference both.
        ASSERT_TRUE(header && row);
        EXPECT_EQ(row->rect.left(), kLayoutLeft);
        EXPECT_GE(row->rect.top(), header->rect.bottom());
    }
    // records across: 1 2 3 / 4; 5 6 7 / 8 9; 10 11
    const std::map<int, int> column = {{1, 0}, {2, 1}, {3, 2}, {4, 0}, {5, 0}, {6, 1}, {7, 2}, {8, 0}, {9, 1}, {10, 0}, {11, 1}};
    // The map gives the column of each row and the left edge follows from it: row 6 is in column
    // 1, at kLayoutLeft + 240, and row 7 in column 2, at kLayoutLeft + 480.
    for (const auto& [n, c] : column)
        EXPECT_EQ(FindLaid(run.placed, QStringLiteral("r%1").arg(n))->rect.left(), kLayoutLeft + c * 240) << n;
    // a footer below the tallest record of its group's last line, the next header below it
    EXPECT_GE(FindLaid(run.placed, "Итого A: 100")->rect.top(), FindLaid(run.placed, "r4")->rect.bottom());
    EXPECT_GE(FindLaid(run.placed, "группа B")->rect.top(), FindLaid(run.placed, "Итого A: 100")->rect.bottom());
    EXPECT_GE(FindLaid(run.placed, "Итого B: 350")->rect.top(), FindLaid(run.placed, "r8")->rect.bottom());
    // The sum of group C, 100 + 110, has to be there before the next check uses its position.
    ASSERT_TRUE(FindLaid(run.placed, "Итого C: 210"));
    EXPECT_GE(FindLaid(run.placed, "Всего: 660")->rect.top(), FindLaid(run.placed, "Итого C: 210")->rect.bottom());
}

TEST(FrxEngineLayout, AChildOfARecordInColumnsStartsBelowItsLine)
{
    // The child is 600 wide, more than a third of the band, so it cannot stand under its record
    // within one column. It takes the full width below the line, and therefore no second record
    // can share that line.
    const QString bands = Band("TfrxMasterData", "MD", 40, 30, Memo("Row", "r[Line#]", "", 0, 200),
                               "RowCount=\"3\" Columns=\"3\" Child=\"Note\"")
                          + Band("TfrxChild", "Note", 80, 20, Memo("NoteText", "к записи [Line#]", "", 0, 600));
    TLayoutRun run(bands, {});
    EXPECT_TRUE(run.faults.isEmpty()) << run.faults.join('\n').toStdString();
    EXPECT_TRUE(Overlapping(run.placed).isEmpty()) << Overlapping(run.placed).join('\n').toStdString();
    // All three records are checked for the first column. Had the columns been kept, records 2 and
    // 3 would be further to the right.
    for (int n = 1; n <= 3; ++n) {
        const TLaidText* row = FindLaid(run.placed, QStringLiteral("r%1").arg(n));
        const TLaidText* note = FindLaid(run.placed, QStringLiteral("к записи %1").arg(n));
        ASSERT_TRUE(row && note) << n;
        EXPECT_EQ(row->rect.left(), kLayoutLeft) << n; // a line of its own: the child ended the last one
        EXPECT_GE(note->rect.top(), row->rect.bottom()) << n;
    }
}

// Products in two columns, each with its detail lines `detailWidth` wide, and their count.
std::unique_ptr<TLayoutRun> MastersInTwoColumns(int detailWidth)
{
    // The lines are built from the products, so the products have to be made first. Both sets end
    // with this function: the callers work on the prepared pages and the laid texts, which hold
    // their own results.
    auto products = ProductsDataSet(QString());
    auto lines = LinesDataSet(products.get());
    // The memo of the detail starts 20 in, so a detail takes 20 + detailWidth. One column is half
    // of 718, that is 359. A width of 300 ends at 320 and fits, a width of 400 ends at 420 and
    // does not, and that is what the two tests calling this choose between. PrintIfDetailEmpty
    // keeps the products without lines in the report.
    const QString bands = Band("TfrxMasterData", "Master", 40, 30, Memo("Name", "[<Products.\"FID\">] [<Products.\"FNAME\">]", "", 0, 340),
                               "DataSet=\"Products\" Columns=\"2\" PrintIfDetailEmpty=\"True\"")
                          + Band("TfrxDetailData", "Detail", 80, 20, Memo("Line", "— [<Lines.\"FTEXT\">]", "", 20, detailWidth),
                                 "DataSet=\"Lines\"")
                          + Band("TfrxReportSummary", "RS", 140, 20, Memo("Count", "строк: [COUNT(Detail)]"));
    // Returned through a pointer so that the run, and with it the vector the laid texts are in,
    // stays at one address while TMasterLines points into it.
    auto run = std::make_unique<TLayoutRun>(bands, std::vector<TfrxDataSet*>{products.get(), lines.get()});
    EXPECT_TRUE(run->faults.isEmpty()) << run->faults.join('\n').toStdString();
    return run;
}

// The masters' and their details' texts as laid by MastersInTwoColumns.
struct TMasterLines {
    explicit TMasterLines(const TLayoutRun& run)
    {
        // Five masters, then three details, in the order in which the tests unpack Items into
        // named variables. Adding or moving an entry here means changing those bindings as well.
        const char* texts[] = {"1 Молоток слесарный", "2 Отвертка крестовая", "3 Саморез 3,5×35 (1000 шт.)",
                               "4 Дюбель 6×40", "5 Шуруп 4×50", "— рукоять из фибергласса", "— вес 500 г",
                               "— оцинкованный"};
        for (size_t i = 0; i < Items.size(); ++i)
            Items[i] = FindLaid(run.placed, QString::fromUtf8(texts[i]));
    }
    // True when every text was found. The tests assert it before unpacking, since a missing text
    // leaves a null pointer in its place.
    bool All() const { return std::all_of(Items.begin(), Items.end(), [](const TLaidText* t) { return t; }); }
    std::array<const TLaidText*, 8> Items{};
};

TEST(FrxEngineLayout, AMasterInTwoColumnsPrintsItsDetailsUnderItsLine)
{
    // Products 1, 2 and 3 have detail lines: each starts a line of its own, its details under
    // it; 4 and 5 have none and share a line.
    const auto run = MastersInTwoColumns(400);
    EXPECT_TRUE(Overlapping(run->placed).isEmpty()) << Overlapping(run->placed).join('\n').toStdString();
    const TMasterLines laid(*run);
    ASSERT_TRUE(laid.All());
    // The names follow the order of the text table in TMasterLines: products 1 to 5, then the two
    // lines of product 1 and the one line of product 3.
    const auto [hammer, screwdriver, screw, dowel, bolt, handle, weight, zinc] = laid.Items;
    EXPECT_GE(handle->rect.top(), hammer->rect.bottom());
    EXPECT_GE(weight->rect.top(), handle->rect.bottom());
    // a master without details goes on the next line's first column, the next one beside it
    EXPECT_EQ(screwdriver->rect.left(), kLayoutLeft);
    // Only products 1 and 3 have detail lines. The screwdriver comes after the hammer's two lines
    // and so starts a new line, and having no details itself it leaves room for product 3 beside
    // it.
    EXPECT_GE(screwdriver->rect.top(), weight->rect.bottom());
    // 359 is half of the band's width of 718, the start of the second column.
    EXPECT_EQ(screw->rect.left(), kLayoutLeft + 359);
    EXPECT_EQ(screw->rect.top(), screwdriver->rect.top());
    // The detail of product 3 goes below the whole line, although its master stands in the second
    // column; products 4 and 5 then share the line after it.
    EXPECT_GE(zinc->rect.top(), screw->rect.bottom());
    EXPECT_EQ(dowel->rect.left(), kLayoutLeft);
    EXPECT_EQ(bolt->rect.left(), kLayoutLeft + 359);
    EXPECT_EQ(bolt->rect.top(), dowel->rect.top());
    EXPECT_GE(dowel->rect.top(), zinc->rect.bottom());
    EXPECT_TRUE(FindLaid(run->placed, "строк: 3"));
}

TEST(FrxEngineLayout, GroupsStartNewPagesAndCountTheirPagesAnew)
{
    // 30 rows of 40 pixels fill a page: group B takes two pages
    auto data = LayoutRows({{"A", 5}, {"B", 30}, {"C", 3}});
    // Below a page footer of 20 about 1027 pixels remain for bands. Group A takes 24 + 5 x 40 + 20
    // = 244, group B 24 + 30 x 40 + 20 = 1244 and so runs onto a second page, and group C is short
    // again. With a new page for each group this gives 1 + 2 + 1 = 4 pages.
    const QString bands =
        Band("TfrxGroupHeader", "GH", 20, 24, Memo("GroupName", "группа [<D.\"G\">]"),
             "Condition=\"D.&quot;G&quot;\" StartNewPage=\"True\" ResetPageNumbers=\"True\"")
        + Band("TfrxMasterData", "MD", 50, 40, Memo("Row", "r[<D.\"N\">]"), "DataSet=\"D\"")
        + Band("TfrxGroupFooter", "GF", 100, 20, Memo("GroupSum", "Итого [<D.\"G\">]: [SUM(<D.\"V\">,MD)]"))
        + Band("TfrxPageFooter", "PF", 900, 20, Memo("PageNo", "стр. [Page#] из [TotalPages#]"));
    TLayoutRun run(bands, {data.get()});
    EXPECT_TRUE(run.faults.isEmpty()) << run.faults.join('\n').toStdString();
    EXPECT_TRUE(Overlapping(run.placed).isEmpty()) << Overlapping(run.placed).join('\n').toStdString();
    // An assertion that ends the test, because the page texts are indexed from 0 to 3 further
    // down.
    ASSERT_EQ(run.prepared.PageCount(), 4);
    EXPECT_EQ(FindLaid(run.placed, "группа A")->page, 0);
    EXPECT_EQ(FindLaid(run.placed, "группа B")->page, 1);
    EXPECT_EQ(FindLaid(run.placed, "группа C")->page, 3);
    // The header of a group that starts a page stands at the very top, there being no page header
    // in this template.
    EXPECT_EQ(FindLaid(run.placed, "группа C")->rect.top(), kLayoutTop);
    EXPECT_TRUE(FindLaid(run.placed, "Итого A: 150"));
    // Rows 6 to 35 add up to 615, so V adds up to 6150, although the group is spread over two
    // pages. Rows 1 to 5 give 150 and rows 36 to 38 give 1110.
    EXPECT_TRUE(FindLaid(run.placed, "Итого B: 6150"));
    EXPECT_TRUE(FindLaid(run.placed, "Итого C: 1110"));
    const std::vector<QStringList> pages = PageTexts(run.prepared);
    // Both numbers count within the group: the two pages of B are 1 of 2 and 2 of 2, not 2 of 4
    // and 3 of 4. The total depends on pages that come later, so the first page of B can be right
    // only if it is filled in after the group has ended.
    const QStringList numbers = {"стр. 1 из 1", "стр. 1 из 2", "стр. 2 из 2", "стр. 1 из 1"};
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(pages[size_t(p)].last(), numbers[p]) << p;
}

TEST(FrxEngineLayout, KeptBandsMoveToTheNextPageWhenTheyFitThere)
{
    // 25 rows of 40 pixels fill most of page 1 (about 1047 pixels for bands)
    struct Case {
        // The trace text for the case. The counts follow from the geometry: all bands are 40 high
        // and, with the page footer taken off, about 1027 pixels hold 25 of them per page.
        const char* name;
        // Group A with 20 rows takes 22 places with its header and footer, leaving three. Group B
        // with 8 rows needs ten and moves; with 40 rows it would not fit on a new page either, so
        // it starts in the three places left. Group A with 22 rows leaves one place, enough for
        // the header of B but not for its first row. Group A with 24 rows fills all 25 places
        // before its footer.
        std::vector<std::pair<QString, int>> groups;
        // Added to the group header band and to the data band, where the Keep attributes of each
        // belong. An empty string is the plain case to compare with.
        QString groupAttrs, dataAttrs;
        std::map<QString, int> firstOnPage; // text → page
    } cases[] = {
        {"a group that fits goes whole to the next page", {{"A", 20}, {"B", 8}}, "KeepTogether=\"True\"", "",
         {{"группа A", 0}, {"группа B", 1}, {"r21", 1}, {"Итого B: 1960", 1}}},
        {"a group longer than a page stays where it begins", {{"A", 20}, {"B", 40}}, "KeepTogether=\"True\"", "",
         {{"группа A", 0}, {"группа B", 0}, {"Итого B: 16200", 2}}},
        {"without KeepTogether the group is split", {{"A", 20}, {"B", 8}}, "", "", {{"группа B", 0}, {"Итого B: 1960", 1}}},
        {"a header goes with its first record", {{"A", 22}, {"B", 8}}, "", "KeepHeader=\"True\"",
         {{"группа B", 1}, {"r23", 1}}},
        {"a footer goes with the last record", {{"A", 24}}, "", "KeepFooter=\"True\"",
         {{"r23", 0}, {"r24", 1}, {"Итого A: 3000", 1}}},
        {"without KeepFooter the footer stands alone", {{"A", 24}}, "", "", {{"r24", 0}, {"Итого A: 3000", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = LayoutRows(c.groups);
        const QString bands =
            Band("TfrxGroupHeader", "GH", 20, 40, Memo("GroupName", "группа [<D.\"G\">]"),
                 "Condition=\"D.&quot;G&quot;\" " + c.groupAttrs)
            + Band("TfrxMasterData", "MD", 70, 40, Memo("Row", "r[<D.\"N\">]"), "DataSet=\"D\" " + c.dataAttrs)
            + Band("TfrxGroupFooter", "GF", 120, 40, Memo("GroupSum", "Итого [<D.\"G\">]: [SUM(<D.\"V\">,MD)]"))
            + Band("TfrxPageFooter", "PF", 900, 20, Memo("PageSum", "страница: [SUM(<D.\"V\">,MD)]"));
        // A fresh run and fresh data for every case, so nothing carries over from one layout to
        // the next.
        TLayoutRun run(bands, {data.get()});
        EXPECT_TRUE(run.faults.isEmpty()) << run.faults.join('\n').toStdString();
        EXPECT_TRUE(Overlapping(run.placed).isEmpty()) << Overlapping(run.placed).join('\n').toStdString();
        // Texts that a case lists must be found; texts it does not list are covered by the general
        // checks below.
        for (const auto& [text, page] : c.firstOnPage) {
            const TLaidText* p = FindLaid(run.placed, text);
            ASSERT_TRUE(p) << text.toStdString();
            EXPECT_EQ(p->page, page) << text.toStdString();
        }
        // every row once, in order; each page's sum is that of the rows on it
        static const QRegularExpression kRow(QStringLiteral("^r(\\d+)$"));
        int printed = 0;
        std::map<int, int> pageSums;
        for (const TLaidText& p : run.placed)
            if (const auto m = kRow.match(p.text); m.hasMatch()) {
                // Counting the rows and comparing the count with the number in the text finds a
                // row that is missing, doubled or out of order. This matters for kept bands, where
                // rows already tried on one page may be printed on the next.
                EXPECT_EQ(m.captured(1).toInt(), ++printed);
                // V is ten times the row number, so the expected page sum comes from the rows
                // actually found on that page.
                pageSums[p.page] += printed * 10;
            }
        int rows = 0;
        for (const auto& g : c.groups)
            rows += g.second;
        EXPECT_EQ(printed, rows);
        for (const TLaidText& p : run.placed)
            if (p.text.startsWith("страница: ")) {
                // A row that moved to the next page must be in the sum of the page it ended on and
                // not in that of the page it left. Subscripting the map gives 0 for a page without
                // rows.
                EXPECT_EQ(p.text, QStringLiteral("страница: %1").arg(pageSums[p.page])) << p.page;
            }
    }
}

TEST(FrxEngineLayout, AFooterKeptWithTheLastRecordPrintsOnceWhenTheLastMasterIsLeftOut)
{
    // the last products have no detail records and are left out
    auto products = ProductsDataSet(QString());
    auto lines = LinesDataSet(products.get());
    // PrintIfDetailEmpty is not set here, so a product without lines is dropped with its master
    // band. The last product that prints is not the last one in the data, which makes it hard to
    // tell which record the footer has to stay with.
    const QString bands = Band("TfrxMasterData", "Master", 40, 20, Memo("Name", "[<Products.\"FNAME\">]"),
                               "DataSet=\"Products\" KeepFooter=\"True\" KeepHeader=\"True\" KeepTogether=\"True\"")
                          + Band("TfrxDetailData", "Detail", 80, 20, Memo("Line", "— [<Lines.\"FTEXT\">]"), "DataSet=\"Lines\"")
                          + Band("TfrxFooter", "DetailFooter", 110, 0, QString()) // the detail's: the next is the master's
                          + Band("TfrxFooter", "F", 140, 20, Memo("Count", "товаров: [COUNT(Master)]"));
    TLayoutRun run(bands, {products.get(), lines.get()});
    EXPECT_TRUE(run.faults.isEmpty()) << run.faults.join('\n').toStdString();
    // The complete list of texts is compared, so a footer printed twice, a header of a dropped
    // product or a wrong count would each show. The count is 2 because only products 1 and 3 have
    // lines.
    EXPECT_EQ(AllTexts(run.prepared), QStringList({"Молоток слесарный", "— рукоять из фибергласса", "— вес 500 г",
                                                   "Саморез 3,5×35 (1000 шт.)", "— оцинкованный", "товаров: 2"}));
}

TEST(FrxEngineLayout, KeepChildMovesABandWithItsChild)
{
    // the title leaves room for the band, not for its child
    auto data = LayoutRows({{"A", 1}});
    // The page offers about 1047 pixels. After a title of 960 about 87 are left: enough for the
    // band of 40, but not for the band and its child of 80 together.
    const QString title = Band("TfrxReportTitle", "RT", 0, 960, Memo("Title", "заголовок"));
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        const QString bands =
            title + Band("TfrxMasterData", "MD", 1000, 40, Memo("Row", "r[<D.\"N\">]"),
                         QStringLiteral("DataSet=\"D\" Child=\"Child1\" KeepChild=\"%1\"").arg(keep ? "True" : "False"))
            + Band("TfrxChild", "Child1", 1100, 80, Memo("More", "подробности"));
        TLayoutRun run(bands, {data.get()});
        EXPECT_TRUE(Overlapping(run.placed).isEmpty());
        // With KeepChild the band waits for the page on which both fit. Without it the band fills
        // the gap and the child alone goes on to the next page, so the child is on page index 1
        // either way.
        EXPECT_EQ(FindLaid(run.placed, "r1")->page, keep ? 1 : 0);
        EXPECT_EQ(FindLaid(run.placed, "подробности")->page, 1);
    }
}

TEST(FrxEngineLayout, ALongMemoSplitsBetweenItsLinesOrMovesWhole)
{
    auto data = LayoutRows({{"A", 1}});
    // The longest text is made once, and each case takes its first lines from it.
    const QStringList lines = NumberedLines("строка", 110);
    // The two line counts separate two limits: 60 lines fit on an empty page but not below the
    // title, while 110 lines do not fit on any one page. Each is tried with and without
    // AllowSplit.
    struct Case {
        const char* name;
        int lines;
        bool split;
        int firstPage;     // of line 1
        int pages;         // the memo's lines are on
        bool cutAndLogged; // taller than a page
    } cases[] = {
        {"60 lines with AllowSplit: go on on the next page", 60, true, 0, 2, false},
        {"60 lines without: moved whole", 60, false, 1, 1, false},
        {"110 lines with AllowSplit: three pages", 110, true, 0, 3, false},
        {"110 lines without: taller than a page, cut where it starts and logged", 110, false, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString memo = LongMemo(lines.mid(0, c.lines), 500, "Frame.Typ=\"15\"");
        // The title of 700 leaves about 347 pixels on the first page, so the memo starts well down
        // the page and has to be split, moved or cut.
        const QString bands = Band("TfrxReportTitle", "RT", 0, 700, Memo("Title", "заголовок"))
                              + Band("TfrxMasterData", "MD", 720, 20, memo,
                                     QStringLiteral("DataSet=\"D\" Stretched=\"True\" AllowSplit=\"%1\"").arg(c.split ? "True" : "False"))
                              + Band("TfrxReportSummary", "RS", 800, 20, Memo("End", "конец"));
        TLayoutRun run(bands, {data.get()});
        // every line once, in order; the parts one below the other across pages
        QStringList printed;
        std::set<int> pages;
        // -1 stands for no part seen yet; the first part found sets it.
        int firstPage = -1;
        for (const TLaidText& p : run.placed)
            if (p.text.startsWith("строка")) {
                // One item can hold many lines, so its text is taken apart to compare line by line
                // with the source.
                printed << p.text.split('\n');
                pages.insert(p.page);
                if (firstPage < 0)
                    firstPage = p.page;
                if (c.split) {
                    // The first part stands right under the title and each later part at the top
                    // of its page, which shows that a split leaves no gap.
                    EXPECT_EQ(p.rect.top(), p.page == firstPage ? kLayoutTop + 700 : kLayoutTop) << p.page;
                }
            }
        if (c.cutAndLogged) {
            EXPECT_TRUE(run.faults.join('\n').contains("объект MD: полоса выше страницы, напечатана обрезанной"))
                << run.faults.join('\n').toStdString();
            // what the cut hides is not in the page's text (nor so in its PDF): the lines that show, whole
            const QStringList shown = AllTexts(run.prepared).filter("строка").join('\n').split('\n');
            // How many lines show depends on the font, so no fixed number is expected. The visible
            // lines must equal the same number of lines from the start of the text: none skipped
            // and none half cut.
            EXPECT_EQ(shown, lines.mid(0, shown.size()));
            EXPECT_EQ(HiddenLines(run.prepared), QStringList());
        } else {
            EXPECT_TRUE(run.faults.isEmpty()) << run.faults.join('\n').toStdString();
            // All the parts together give the text back, with no line lost or repeated at a cut.
            EXPECT_EQ(printed, lines.mid(0, c.lines));
        }
        EXPECT_EQ(firstPage, c.firstPage);
        EXPECT_EQ(int(pages.size()), c.pages);
        EXPECT_TRUE(Overlapping(run.placed).isEmpty()) << Overlapping(run.placed).join('\n').toStdString();
        // the summary below the memo's last part
        const TLaidText* end = FindLaid(run.placed, "конец");
        ASSERT_TRUE(end);
        // A memo that ends normally has the summary below it on the same page. A memo that is cut
        // has used its page to the end, so the summary goes to the next one.
        EXPECT_EQ(end->page, *pages.rbegin() + (c.cutAndLogged ? 1 : 0));
        // the PDF has the pages the preview shows
        QTemporaryDir dir;
        const QString pdf = dir.filePath("memo.pdf");
        ASSERT_TRUE(ExportToPdf(run.prepared, pdf));
        // The last part of the pattern keeps out /Type /Pages, the node of the page tree, which
        // would be counted as a page otherwise.
        static const QRegularExpression kPage(QStringLiteral("/Type\\s*/Page[^s]"));
        // Latin-1 maps each byte to one character, so the binary parts of the PDF cannot upset the
        // search. It reads the raw file and so depends on the page objects being stored
        // uncompressed.
        EXPECT_EQ(int(QString::fromLatin1(ReadFileBytes(pdf)).count(kPage)), run.prepared.PageCount());
    }
}

TEST(FrxEngineLayout, ColumnHeadersAndFootersAddUpTheirColumn)
{
    // 70 rows of 40 pixels in two page columns: about 23 to a column, two pages
    auto data = LayoutRows({{"A", 70}});
    // Of about 1047 pixels the page header takes 30, the page footer 20 and the column header and
    // footer 24 each. The remaining 949 hold 23 rows of 40, so 70 rows fill three columns and put
    // one row into the fourth.
    const QString bands = Band("TfrxPageHeader", "PH", 0, 30, Memo("Title", "Прайс-лист"))
                          + Band("TfrxColumnHeader", "CH", 40, 24, Memo("Caption", "Наименование", "", 0, 300))
                          + Band("TfrxMasterData", "MD", 80, 40, Memo("Row", "r[<D.\"N\">]", "", 0, 300), "DataSet=\"D\"")
                          + Band("TfrxColumnFooter", "CF", 140, 24, Memo("ColumnSum", "итого: [SUM(<D.\"V\">,MD)]", "", 0, 300))
                          + Band("TfrxPageFooter", "PF", 900, 20, Memo("PageSum", "страница: [SUM(<D.\"V\">,MD)]"));
    // The column width of a page is in millimetres: two columns of 95 fill the 190 between the
    // margins.
    TLayoutRun run(bands, {data.get()}, "Columns=\"2\" ColumnWidth=\"95\"");
    EXPECT_TRUE(run.faults.isEmpty()) << run.faults.join('\n').toStdString();
    EXPECT_TRUE(Overlapping(run.placed).isEmpty()) << Overlapping(run.placed).join('\n').toStdString();
    ASSERT_EQ(run.prepared.PageCount(), 2);
    const double columnWidth = 95 * kPixelsPerMm;
    // per page and column: its caption at the top, its rows, its total at the bottom
    struct TColumn {
        const TLaidText* caption = nullptr;
        const TLaidText* total = nullptr;
        int sum = 0, rows = 0;
        // The start values give way to the first row found, whatever its position.
        double rowsTop = 1e9, rowsBottom = 0;
    };
    std::map<std::pair<int, int>, TColumn> columns;
    std::map<int, int> pageSums;
    static const QRegularExpression kRow(QStringLiteral("^r(\\d+)$"));
    for (const TLaidText& p : run.placed) {
        // The column is found from the left edge, rounded to the nearest whole column: an item at
        // the margin gives 0 and one 95 mm further gives 1. Subscripting the map creates the entry
        // on first use, so columns that print nothing have none.
        TColumn& c = columns[{p.page, int(std::lround((p.rect.left() - kLayoutLeft) / columnWidth))}];
        if (p.text == "Наименование") {
            c.caption = &p;
        } else if (p.text.startsWith("итого: ")) {
            c.total = &p;
        } else if (const auto m = kRow.match(p.text); m.hasMatch()) {
            c.sum += m.captured(1).toInt() * 10;
            pageSums[p.page] += m.captured(1).toInt() * 10;
            ++c.rows;
            c.rowsTop = std::min(c.rowsTop, p.rect.top());
            c.rowsBottom = std::max(c.rowsBottom, p.rect.bottom());
        }
    }
    int rows = 0;
    for (const auto& [at, c] : columns) {
        if (c.rows == 0)
            continue; // the page header's own column
        SCOPED_TRACE(testing::Message() << "page " << at.first << " column " << at.second);
        rows += c.rows;
        // Both must be there before they are dereferenced: every column with rows needs its own
        // caption and its own total.
        ASSERT_TRUE(c.caption && c.total);
        EXPECT_EQ(c.caption->rect.top() + 24, c.rowsTop); // its band is 24 high
        EXPECT_GE(c.total->rect.top(), c.rowsBottom);
        // The total is worked out from the rows found in this column alone, so a sum that ran on
        // from the column before would not match.
        EXPECT_EQ(c.total->text, QStringLiteral("итого: %1").arg(c.sum));
        // The total stands at the foot of the page even under a short column, such as the last one
        // with its single row.
        EXPECT_EQ(c.total->rect.top(), (297 - 10) * kPixelsPerMm - 20 - 24); // at the bottom, above the page footer
    }
    EXPECT_EQ(rows, 70);
    EXPECT_EQ(columns.count({1, 1}), 1u); // the second page uses both columns
    for (const TLaidText& p : run.placed)
        if (p.text.startsWith("страница: ")) {
            EXPECT_EQ(p.text, QStringLiteral("страница: %1").arg(pageSums[p.page]));
        }
}

TEST(FrxEngineLayout, WhatIsNotAppliedIsNamedByItsObject)
{
    // Three fields for the cross table: clients as rows, years as columns, amounts in the cells.
    TfrxMemoryDataSet orders(QStringList{"YEAR", "CLIENT", "AMOUNT"});
    orders.SetUserName("Orders");
    orders.AddRow({2024, "Альфа", 10});
    orders.AddRow({2025, "Бета", 20});
    // The corner has three objects, of which the first gives the caption of the row field. The
    // second has a text that is not printed and must be reported, while the third is empty and
    // leaves nothing to report.
    const QString cross = QStringLiteral(
        "<TfrxDBCrossView Name=\"Cross\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"40\" DataSet=\"Orders\" "
        "RowFields.Text=\"CLIENT\" ColumnFields.Text=\"YEAR\" CellFields.Text=\"AMOUNT\"><cross><cornermemos>"
        "<TfrxMemoView Name=\"CornerClient\" Width=\"120\" Height=\"22\" Text=\"Клиент\"/>"
        "<TfrxMemoView Name=\"CornerYear\" Width=\"120\" Height=\"22\" Text=\"Год заказа\"/>"
        "<TfrxMemoView Name=\"CornerEmpty\" Width=\"120\" Height=\"22\" Text=\"\"/>"
        "</cornermemos></cross></TfrxDBCrossView>");
    const QString bands =
        Band("TfrxMasterData", "MD", 40, 40,
             Memo("Turned", "[Line#]", "Rotation=\"90\"")
                 + "<TfrxBarcode2DView Name=\"QR\" Left=\"400\" Top=\"0\" Width=\"40\" Height=\"40\" BarType=\"bcCodeQR\" "
                   "BarProperties.Encoding=\"qrShift_JIS\" Text=\"код\"/>",
             "RowCount=\"1\" OutlineText=\"[Line#]\" Child=\"Child1\"")
        + Band("TfrxChild", "Child1", 100, 20, Memo("More", "ещё"), "ToNRows=\"5\"")
        + Band("TfrxReportSummary", "RS", 200, 60, cross);
    TLayoutRun run(bands, {&orders});
    const QString log = run.faults.join('\n');
    // Each entry is the start or the core of one message and names the object concerned, so a
    // template's author can find the place.
    for (const char* named : {"объект MD: OutlineText не применяется", "объект Child1: ToNRows не применяется",
                              "объект Turned: поворот текста Rotation не применяется",
                              "объект QR: кодировка qrShift_JIS не применяется",
                              "объект Cross: надпись \"Год заказа\" угла кросс-таблицы (CornerYear, объект угла 2 из 3)"})
        EXPECT_TRUE(log.contains(QString::fromUtf8(named))) << named << "\n" << log.toStdString();
    // Exactly five: this also shows that the empty corner object brings no message and that
    // nothing is reported twice.
    EXPECT_EQ(run.faults.size(), 5) << log.toStdString();
    // the corner's first object holds the row field's caption
    EXPECT_TRUE(FindLaid(run.placed, "Клиент"));
}

TEST(FrxEngineLayout, APagePrintedOnThePreviousOneStopsAboveTheFooterThatPrintsThere)
{
    // rows of the first page, then 30 of the second printed on it: they go on on a page of their own
    struct Case {
        const char* name;
        bool ownFooter, earlierFooter;
        int earlierRows;
        const char* sharedFooter; // the footer text of the first page, or none
        int firstPage;            // of the second page's rows
        int pages;
        // Has a default so that the cases without a column footer can leave it out.
        bool earlierColumnFooter = false;
    } cases[] = {
        {"its own page footer, none before", true, false, 5, "подвал второй 1", 0, 2},
        {"no page footer of its own: the earlier page's", false, true, 5, "подвал первой 1", 0, 2},
        {"its own page footer takes the place of the earlier page's", true, true, 5, "подвал второй 1", 0, 2},
        {"no page footer at all", false, false, 5, nullptr, 0, 2},
        {"the earlier page ends below the top of its own footer: a page of its own", true, false, 25, nullptr, 1, 3},
        {"its own page footer above the column footer the earlier page printed at its foot", true, false, 5, "подвал второй 1", 0, 2,
         true},
        {"the earlier page's column and page footers stay", false, true, 5, "подвал первой 1", 0, 2, true},
    };
    // After the title and five rows, 240 pixels are used and the second page's rows can go on
    // below them. About 19 of its 30 rows fit above a footer of 30 and the rest take one more
    // page. With 25 earlier rows 1040 pixels are used, below the footer's top at about 1017, so
    // nothing can be added and the 30 rows need two pages of their own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The footers have different texts, which tell which page's footer was printed. The page
        // number in them shows that a shared sheet is still page 1.
        const QString footer1 = Band("TfrxPageFooter", "PF1", 900, 30, Memo("Foot1", "подвал первой [Page#]"));
        const QString footer2 = Band("TfrxPageFooter", "PF2", 900, 30, Memo("Foot2", "подвал второй [Page#]"));
        const QString columnFooter = Band("TfrxColumnFooter", "CF1", 800, 24, Memo("ColumnEnd", "подвал колонки"));
        const QString bands = Band("TfrxReportTitle", "RT", 0, 40, Memo("First", "первая страница"))
                              + Band("TfrxMasterData", "MD1", 50, 40, Memo("RowA", "a[Line#]"),
                                     QStringLiteral("RowCount=\"%1\"").arg(c.earlierRows))
                              + (c.earlierFooter ? footer1 : QString()) + (c.earlierColumnFooter ? columnFooter : QString());
        // The second page always has 30 rows, enough to run over the end of the shared sheet in
        // each case.
        const QString page2 = PageOnPrevious(Band("TfrxMasterData", "MD2", 50, 40, Memo("RowB", "b[Line#]"), "RowCount=\"30\"")
                                             + (c.ownFooter ? footer2 : QString()));
        TLayoutRun run(bands, {}, QString(), page2);
        EXPECT_TRUE(run.faults.isEmpty()) << run.faults.join('\n').toStdString();
        ASSERT_EQ(run.prepared.PageCount(), c.pages);
        // it starts below what the page printed
        const TLaidText* lastOfFirst = FindLaid(run.placed, QStringLiteral("a%1").arg(c.earlierRows));
        const TLaidText* first = FindLaid(run.placed, "b1");
        ASSERT_TRUE(lastOfFirst && first);
        EXPECT_EQ(first->page, c.firstPage);
        // On a page of its own the first row only has to be below the top margin; on the shared
        // one it must clear the last row of the earlier page.
        EXPECT_GE(first->rect.top(), c.firstPage == 0 ? lastOfFirst->rect.bottom() : kLayoutTop);
        // every row once, in order, and none below the top of a footer on its page
        std::map<int, double> footerTop;
        std::map<int, QStringList> footers;
        for (const TLaidText& p : run.placed)
            if (p.text.startsWith("подвал")) {
                footers[p.page] << p.text;
                // Keeps the highest footer of the page, which is the limit for its rows. The test
                // for an existing entry is needed because a new entry would read as 0 and win
                // every comparison. It sees the state before the left side adds the entry, since
                // C++17 evaluates the right side of an assignment first.
                footerTop[p.page] = std::min(footerTop.count(p.page) ? footerTop[p.page] : 1e9, p.rect.top());
            }
        int printed = 0;
        for (const TLaidText& p : run.placed)
            if (p.text.startsWith('a') || p.text.startsWith('b')) {
                if (p.text.startsWith('b')) {
                    EXPECT_EQ(p.text, QStringLiteral("b%1").arg(++printed));
                }
                if (footerTop.count(p.page)) {
                    // Applies to the rows of both pages, as either could run into a footer printed
                    // on the shared sheet.
                    EXPECT_LE(p.rect.bottom(), footerTop[p.page] + 0.01) << p.text.toStdString();
                }
            }
        EXPECT_EQ(printed, 30);
        // What remains is the page footer alone. Comparing the whole list also finds a sheet that
        // carries the footers of both pages.
        footers[0].removeAll("подвал колонки");
        EXPECT_EQ(footers[0], c.sharedFooter ? QStringList{QString::fromUtf8(c.sharedFooter)} : QStringList());
        if (c.earlierColumnFooter) {
            // the column footer where the earlier page printed it, at the foot of its column
            const TLaidText* columnEnd = FindLaid(run.placed, "подвал колонки");
            ASSERT_TRUE(columnEnd);
            EXPECT_EQ(columnEnd->page, 0);
            // The foot of the column is the bottom margin, less 24 for the column footer itself
            // and 30 more if the first page has a page footer under it.
            EXPECT_NEAR(columnEnd->rect.top(), kLayoutBottom - 24 - (c.earlierFooter ? 30 : 0), 0.01);
            if (c.ownFooter) {
                // The second page's footer would normally stand at the bottom margin, where the
                // column footer already is, so it has to end above it.
                EXPECT_LE(FindLaid(run.placed, "подвал второй 1")->rect.bottom(), columnEnd->rect.top() + 0.01);
            }
        }
        ExpectPdfHasThePages(run.prepared);
        // The flags print as 0 or 1, so every case saves under its own name: the first one as
        // previouspage-100-5.
        SaveReportPages(run.prepared, QStringLiteral("previouspage-%1%2%3-%4")
                                          .arg(c.ownFooter)
                                          .arg(c.earlierFooter)
                                          .arg(c.earlierColumnFooter)
                                          .arg(c.earlierRows));
    }
}

TEST(FrxEngineLayout, RecordsInColumnsKeepTheirColumnsWithTheChildUnderEach)
{
    // 37 records three to a line, each 50 high with a child 80 high under it
    struct Case {
        const char* name;
        // A column is a third of 718, about 239: a child of 200 fits into it and one of 600 does
        // not.
        double childWidth;
        bool columns; // kept
        // A record of 50 with its child of 80 makes a line of 130, eight to a page. In three
        // columns 37 records make 13 lines, which is two pages; one record to a line makes 37
        // lines, which is five.
        int pages;
    } cases[] = {
        {"a child that fits the column", 200, true, 2},
        {"a child as wide as the band", 600, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList log;
        // The handler refers to `log`, a local of this loop, so it has to be taken off again
        // before the pass ends. It stands only around the run, so lines from other steps are not
        // collected.
        kv::AppLog().SetHandler([&](const QString& line, int, int) { log << line; });
        const QString bands = Band("TfrxMasterData", "MD", 40, 50, Memo("Row", "r[Line#]", "", 0, 200),
                                   "RowCount=\"37\" Columns=\"3\" Child=\"Note\"")
                              + Band("TfrxChild", "Note", 100, 80, Memo("NoteText", "к записи [Line#]", "", 0, c.childWidth))
                              + Band("TfrxReportSummary", "RS", 200, 20, Memo("Count", "записей: [COUNT(MD)]"));
        TLayoutRun run(bands, {});
        kv::AppLog().SetHandler(nullptr);
        EXPECT_TRUE(run.faults.isEmpty()) << run.faults.join('\n').toStdString();
        EXPECT_EQ(run.prepared.PageCount(), c.pages);
        const double column = 718.0 / 3;
        const TLaidText* previousLine = nullptr; // the note under the first record of the line before
        for (int n = 1; n <= 37; ++n) {
            SCOPED_TRACE(n);
            const TLaidText* row = FindLaid(run.placed, QStringLiteral("r%1").arg(n));
            const TLaidText* note = FindLaid(run.placed, QStringLiteral("к записи %1").arg(n));
            ASSERT_TRUE(row && note);
            // the note right under its record, in its column
            EXPECT_EQ(note->rect.left(), row->rect.left());
            EXPECT_EQ(note->page, row->page);
            // 50 is the full height of the record's band, not that of its memo: the child begins
            // where the band ends.
            EXPECT_NEAR(note->rect.top(), row->rect.top() + 50, 0.01);
            if (!c.columns) {
                EXPECT_EQ(row->rect.left(), kLayoutLeft);
                continue;
            }
            // Records go across before they go down, so the column is the remainder of (n - 1)
            // divided by 3: record 5 is in column 1.
            EXPECT_NEAR(row->rect.left(), kLayoutLeft + (n - 1) % 3 * column, 0.01);
            if ((n - 1) % 3 == 0) {
                if (previousLine && previousLine->page == row->page) {
                    EXPECT_NEAR(row->rect.top(), previousLine->rect.bottom() + 62, 0.01); // the note band is 80 high
                previousLine = note;
                }
            } else {
                // Records of one line have the same top. It is enough to compare each with the one
                // to its left.
                EXPECT_EQ(row->rect.top(), FindLaid(run.placed, QStringLiteral("r%1").arg(n - 1))->rect.top());
            }
        }
        EXPECT_TRUE(FindLaid(run.placed, "записей: 37"));
        const QStringList notices = log.filter("колонки полосы не соблюдены");
        if (c.columns) {
            EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
        } else {
            // One notice for the whole band, though all 37 records are affected.
            ASSERT_EQ(notices.size(), 1) << log.join('\n').toStdString();
            // The notice names the object that is too wide and its band, because the attribute
            // given up belongs to another band, MD.
            EXPECT_EQ(notices[0], "Отчет \"layout.fr3\", объект MD: колонки полосы не соблюдены, каждая запись печатается с "
                                  "новой строки: объект NoteText полосы Note шире колонки");
        }
        ExpectPdfHasThePages(run.prepared);
        SaveReportPages(run.prepared, QStringLiteral("columnchild-%1").arg(c.columns ? "kept" : "given-up"));
    }
}

TEST(FrxEngineLayout, AMasterInTwoColumnsKeepsThemWhenItsDetailsFitTheColumn)
{
    // A detail 300 wide with its indent of 20 ends at 320, inside the column of 359.
    const auto run = MastersInTwoColumns(300);
    const TMasterLines laid(*run);
    ASSERT_TRUE(laid.All());
    const auto [hammer, screwdriver, screw, dowel, bolt, handle, weight, zinc] = laid.Items;
    // masters across two columns, their details under them in their column
    struct Placed {
        // The heights are 30 for a master and 20 for a detail. The hammer with two lines ends at
        // 70, so the next line of masters begins there although the screwdriver beside it ended at
        // 30. The screw with one line ends at 120, where the bolt begins.
        const TLaidText* item;
        int column;
        double top;
    } expected[] = {
        {hammer, 0, kLayoutTop},
        {handle, 0, kLayoutTop + 30},
        {weight, 0, kLayoutTop + 50},
        {screwdriver, 1, kLayoutTop},
        {screw, 0, kLayoutTop + 70}, // below the line's longest column
        {zinc, 0, kLayoutTop + 100},
        {dowel, 1, kLayoutTop + 70},
        {bolt, 0, kLayoutTop + 120},
    };
    for (const Placed& p : expected) {
        SCOPED_TRACE(p.item->text.toStdString());
        // Details are recognised by the dash their text starts with; their memo stands 20 in from
        // the left of the column.
        const double indent = p.item->text.startsWith("—") ? 20 : 0;
        EXPECT_NEAR(p.item->rect.left(), kLayoutLeft + p.column * 359 + indent, 0.01);
        EXPECT_NEAR(p.item->rect.top(), p.top, 0.01);
    }
    // The bolt is the last master and the lowest one, so the summary must be below it.
    EXPECT_GE(FindLaid(run->placed, "строк: 3")->rect.top(), bolt->rect.bottom());
    ExpectPdfHasThePages(run->prepared);
    SaveReportPages(run->prepared, "columndetails");
}

TEST(FrxEngineLayout, AllowSplitMovesAPictureOrShapeAcrossTheCutWhole)
{
    // 60 lines of a memo beside an object 100 high whose top is 300 below the band's: the cut
    // at about 347 would go through it
    QTemporaryDir dir;
    // The content of the picture does not matter here, only where it stands, so one plain colour
    // is enough.
    QImage red(20, 20, QImage::Format_RGB32);
    red.fill(QColor(200, 30, 30));
    ASSERT_TRUE(red.save(dir.filePath("red.png")));
    const QStringList lines = NumberedLines("строка", 60);
    // The object covers 300 to 400 of the band, while about 347 pixels are left under the title.
    for (const TBandObject& c : PictureAndShape(dir.filePath("red.png"), QRectF(400, 300, 100, 100))) {
        SCOPED_TRACE(c.name);
        const QString bands = Band("TfrxReportTitle", "RT", 0, 700, Memo("Title", "заголовок"))
                              + Band("TfrxMasterData", "MD", 720, 20, LongMemo(lines) + c.object,
                                     "RowCount=\"1\" Stretched=\"True\" AllowSplit=\"True\"");
        TLayoutRun run(bands, {});
        EXPECT_TRUE(run.faults.isEmpty()) << run.faults.join('\n').toStdString();
        ASSERT_EQ(run.prepared.PageCount(), 2);
        // the object once, whole, at the top of the next part
        std::vector<std::pair<int, TfrxPreparedItem>> objects;
        // Items are gathered from all pages with their page index, so an object drawn in parts on
        // both pages would give two entries and fail the count below.
        for (int p = 0; p < run.prepared.PageCount(); ++p)
            for (const TfrxPreparedItem& item : run.prepared.Pages()[size_t(p)].items)
                if (item.kind == c.kind)
                    objects.emplace_back(p, item);
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(objects[0].first, 1);
        // Moved whole: the size is still 100 by 100, and the top is that of the page, without the
        // 300 it stood below the top of its band.
        EXPECT_EQ(ShownRect(objects[0].second), QRectF(kLayoutLeft + 400, kLayoutTop, 100, 100));
        // the text still splits between its lines, above the object's top on the first page
        QStringList printed;
        for (const TLaidText& p : run.placed)
            if (p.text.startsWith("строка")) {
                printed << p.text.split('\n');
                // The cut moves up from about 347 to the object's top at 300. A line of the memo
                // that would cross that height goes to the next page, along with the object.
                if (p.page == 0)
                    EXPECT_LE(p.rect.bottom(), kLayoutTop + 700 + 300 + 0.01);
                else
                    EXPECT_EQ(p.rect.top(), kLayoutTop);
            }
        EXPECT_EQ(printed, lines);
        ExpectPdfHasThePages(run.prepared);
        SaveReportPages(run.prepared, QStringLiteral("splitobject-%1").arg(c.kind == TfrxPreparedItem::Picture ? "picture" : "shape"));
    }
}

TEST(FrxEngineLayout, ARecordBesideTheFirstWhoseChildCrossesThePageStartsALineOfItsOwn)
{
    // lines of 130 (a record 50 high, its note 80): eight fill a page; the note of record 23,
    // beside the first of the eighth line, is too long for what is left of the page
    TfrxMemoryDataSet data(QStringList{"N", "T"});
    // The rows are made here because the notes differ in length, which LayoutRows does not offer.
    data.SetUserName(QStringLiteral("D"));
    for (int n = 1; n <= 30; ++n) {
        QStringList note{QStringLiteral("к записи %1").arg(n)};
        // The record number is part of the loop's condition, so the loop does nothing for any
        // record but 23, whose note becomes nine lines long.
        for (int i = 0; n == 23 && i < 8; ++i)
            note << QStringLiteral("ещё строка %1").arg(i + 1);
        data.AddRow({n, note.join('\n')});
    }
    // The text is a field in brackets, its angle brackets and quotes escaped as it stands in an
    // attribute. The memo is 18 high and grows with its lines, and the band is stretched, so the
    // long note makes its band higher than 80.
    const QString note = QStringLiteral("<TfrxMemoView Name=\"NoteText\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"18\" "
                                        "StretchMode=\"smActualHeight\" Text=\"[&lt;D.&quot;T&quot;&gt;]\"/>");
    const QString bands = Band("TfrxMasterData", "MD", 40, 50, Memo("Row", "r[<D.\"N\">]", "", 0, 200),
                               "DataSet=\"D\" Columns=\"3\" Child=\"Note\"")
                          + Band("TfrxChild", "Note", 100, 80, note, "Stretched=\"True\"");
    QStringList log;
    kv::AppLog().SetHandler([&](const QString& line, int, int) { log << line; });
    TLayoutRun run(bands, {&data});
    kv::AppLog().SetHandler(nullptr);
    EXPECT_TRUE(run.faults.isEmpty()) << run.faults.join('\n').toStdString();
    // the empty rest of record 22's line is said once
    EXPECT_EQ(log.filter("колонк"), QStringList{"Отчет \"layout.fr3\", объект MD: запись, чьи подчиненные полосы не помещаются в "
                                                "колонке до конца страницы, начинает новую строку колонок"});
    const double column = 718.0 / 3;
    // record: page, column
    const std::map<int, std::pair<int, int>> expected = {
        {21, {0, 2}}, {22, {0, 0}}, {23, {1, 0}}, {24, {1, 1}}, {25, {1, 2}}, {26, {1, 0}}, {30, {1, 1}}};
    for (const auto& [n, at] : expected) {
        SCOPED_TRACE(n);
        const TLaidText* row = FindLaid(run.placed, QStringLiteral("r%1").arg(n));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->page, at.first);
        EXPECT_NEAR(row->rect.left(), kLayoutLeft + at.second * column, 0.01);
    }
    // Records 23 and 24 share the top line of the new page: the long note does not keep other
    // records from standing beside its own.
    EXPECT_EQ(FindLaid(run.placed, "r23")->rect.top(), kLayoutTop);
    EXPECT_EQ(FindLaid(run.placed, "r24")->rect.top(), kLayoutTop);
    // every record and note once, the note under its record
    int rows = 0;
    for (const TLaidText& p : run.placed)
        if (p.text.startsWith('r')) {
            EXPECT_EQ(p.text, QStringLiteral("r%1").arg(++rows));
            const QString noteText = QStringLiteral("к записи %1").arg(rows);
            const auto n = std::find_if(run.placed.begin(), run.placed.end(), [&](const TLaidText& t) {
                // A long note is found by its first line. The line break is part of the
                // comparison, because without it the note of record 2 would also match the one of
                // record 23.
                return t.text == noteText || t.text.startsWith(noteText + '\n');
            });
            ASSERT_NE(n, run.placed.end());
            EXPECT_EQ(n->page, p.page);
            EXPECT_EQ(n->rect.left(), p.rect.left());
            // The memo of the record is 18 high in a band of 50, so the note begins 32 below the
            // memo's bottom.
            EXPECT_NEAR(n->rect.top(), p.rect.bottom() + 32, 0.01);
        }
    EXPECT_EQ(rows, 30);
    ExpectPdfHasThePages(run.prepared);
    SaveReportPages(run.prepared, "columnchild-own-line");
}

namespace {

// The texts of one page in the order they were printed.
std::vector<const TLaidText*> OnPage(const std::vector<TLaidText>& placed, int page)
{
    // Keeps the order of `placed`. The pointers lead into that vector, which must outlive the
    // result.
    std::vector<const TLaidText*> out;
    for (const TLaidText& p : placed)
        if (p.page == page)
            out.push_back(&p);
    return out;
}

} // namespace

TEST(FrxEngineLayout, EveryPageHasItsPageHeaderOnceWhereTheTemplatePutsIt)
{
    // a title whose child starts a new page, or a title that goes on over a page; then 30 rows
    const QString longTitle = LongMemo(NumberedLines("заголовок", 70));
    // The child starts a new page while the title is still being printed, before the first page
    // has had its header. Both pages need one, and neither may get two.
    const QString childTitle = Band("TfrxReportTitle", "RT", 0, 40, Memo("Title", "заголовок"), "Child=\"TC\"")
                               + Band("TfrxChild", "TC", 50, 60, Memo("More", "продолжение заголовка"), "StartNewPage=\"True\"");
    struct Case {
        const char* name;
        QString title;
        // `headerAttrs` goes to the page header band and `pageAttrs` to the page itself, where
        // TitleBeforeHeader belongs.
        QString headerAttrs, pageAttrs;
        bool onFirstPage;  // the header prints on page 1
        bool titleFirst;   // above the header on page 1
    } cases[] = {
        {"a child of the title on a new page", childTitle, "", "", true, true},
        {"the same, numbered anew", QString(childTitle).replace("StartNewPage=\"True\"", "StartNewPage=\"True\" ResetPageNumbers=\"True\""), "", "",
         true, true},
        {"no header on the first page", childTitle, "PrintOnFirstPage=\"False\"", "", false, true},
        {"the title under the header", childTitle, "", "TitleBeforeHeader=\"False\"", true, false},
        {"a title split over two pages", Band("TfrxReportTitle", "RT", 0, 20, longTitle, "Stretched=\"True\" AllowSplit=\"True\""), "",
         "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the template the header stands below the title. Its place on the page is to follow
        // from the title settings and not from that position.
        const QString bands = Band("TfrxPageHeader", "PH", 200, 30, Memo("Head", "справа: стр. [Page#]", "", 400), c.headerAttrs)
                              + c.title + Band("TfrxMasterData", "MD", 300, 40, Memo("Row", "r[Line#]"), "RowCount=\"30\"");
        TLayoutRun run(bands, {}, c.pageAttrs);
        EXPECT_TRUE(run.faults.isEmpty()) << run.faults.join('\n').toStdString();
        ASSERT_GE(run.prepared.PageCount(), 2);
        int rows = 0;
        for (int page = 0; page < run.prepared.PageCount(); ++page) {
            SCOPED_TRACE(page + 1);
            const std::vector<const TLaidText*> texts = OnPage(run.placed, page);
            std::vector<const TLaidText*> headers;
            std::copy_if(texts.begin(), texts.end(), std::back_inserter(headers),
                         [](const TLaidText* t) { return t->text.startsWith("справа: "); });
            // PrintOnFirstPage concerns the first page alone, so every later page must have a
            // header in all the cases.
            const bool expected = page > 0 || c.onFirstPage;
            // Ends the test on a wrong count, since headers[0] is used below wherever a header is
            // expected.
            ASSERT_EQ(headers.size(), expected ? 1u : 0u);
            for (const TLaidText* t : texts) {
                // Adds 1 for a data row. It stands before the jump to the next text so that rows
                // on a page without a header are counted too.
                rows += t->text.startsWith('r');
                if (!expected || t == headers[0])
                    continue;
                // above the header only the title on the first page; everything else below it
                const bool title = t->text.startsWith("заголовок");
                // The page is part of the condition because a split title goes on on the second
                // page, where it has to stand below the header like everything else. The text of
                // the title's child begins with another word and so falls under the second rule.
                if (page == 0 && title && c.titleFirst) {
                    EXPECT_LE(t->rect.bottom(), headers[0]->rect.top() + 0.01) << t->text.toStdString();
                } else {
                    EXPECT_GE(t->rect.top(), headers[0]->rect.bottom() - 0.01) << t->text.toStdString();
                }
            }
            // Without a title above it the header must be the first thing on the page.
            if (expected && (page > 0 || !c.titleFirst)) {
                EXPECT_EQ(headers[0]->rect.top(), kLayoutTop);
            }
        }
        EXPECT_EQ(rows, 30);
        // The index of the case in the table, taken from its address. This works because the loop
        // holds a reference and not a copy.
        SaveReportPages(run.prepared, QStringLiteral("pageheader-%1").arg(&c - cases));
    }
}

TEST(FrxEngineLayout, AllowSplitClipsATallPictureOrShapeToItsPartOnEveryPage)
{
    // an object 2500 high under a page header: its parts on three pages, one below the other;
    // the picture in five bands of colour, each 500 of the object high
    QTemporaryDir dir;
    // Neighbouring colours differ strongly, so a slice of the wrong part of the picture cannot
    // pass within the tolerance used below.
    const std::array<QColor, 5> colours = {QColor(200, 30, 30), QColor(30, 160, 30), QColor(30, 30, 200),
                                           QColor(220, 200, 20), QColor(160, 30, 160)};
    QImage banded(20, 250, QImage::Format_RGB32);
    // 50 image rows to a colour. The image is 250 high and is stretched to 2500, so each colour
    // covers 500 on the page.
    for (int y = 0; y < banded.height(); ++y)
        for (int x = 0; x < banded.width(); ++x)
            banded.setPixelColor(x, y, colours[size_t(y / 50)]);
    ASSERT_TRUE(banded.save(dir.filePath("bands.png")));
    for (const TBandObject& c : PictureAndShape(dir.filePath("bands.png"), QRectF(0, 0, 300, 2500))) {
        SCOPED_TRACE(c.name);
        // With the header of 30 taken off, a page offers about 1017 pixels. The object of 2500
        // makes two full parts and a rest of about 466, with the summary below it on the third
        // page.
        const QString bands = Band("TfrxPageHeader", "PH", 0, 30, Memo("Head", "справа: стр. [Page#]"))
                              + Band("TfrxMasterData", "MD", 100, 2500, c.object, "RowCount=\"1\" AllowSplit=\"True\"")
                              + Band("TfrxReportSummary", "RS", 2700, 20, Memo("End", "конец"));
        TLayoutRun run(bands, {});
        EXPECT_TRUE(run.faults.isEmpty()) << run.faults.join('\n').toStdString();
        ASSERT_EQ(run.prepared.PageCount(), 3);
        // each part within the page's band area, below the header; together the whole object
        double shown = 0, lastBottom = 0;
        int parts = 0;
        for (int page = 0; page < 3; ++page) {
            // The page is drawn so that the colours themselves can be read. Item coordinates are
            // used directly as pixel positions in this image.
            const QImage drawn = RenderPageImage(run.prepared, page);
            for (const TfrxPreparedItem& item : run.prepared.Pages()[size_t(page)].items)
                if (item.kind == c.kind) {
                    SCOPED_TRACE(page + 1);
                    ++parts;
                    const QRectF r = ShownRect(item);
                    EXPECT_NEAR(r.top(), kLayoutTop + 30, 0.01);
                    EXPECT_LE(r.bottom(), kLayoutBottom + 0.01);
                    if (c.kind == TfrxPreparedItem::Picture) {
                        // the slice of the picture this part shows: the bands at its top and bottom
                        for (const double inside : {4.0, r.height() - 4}) {
                            const QColor seen = drawn.pixelColor(int(r.center().x()), int(r.top() + inside));
                            // The height in the object divided by 500 gives the colour. The second
                            // part begins at about 1017, so its first sample is at 1021 and must
                            // show colour 2; its last is at about 2030 and must show colour 4. A
                            // part that started again with the top of the picture would show
                            // colour 0.
                            const QColor& expected = colours[size_t((shown + inside) / 500)];
                            // The differences of the three channels are added up, and 12 in all
                            // allows for the rounding of scaling the picture.
                            EXPECT_LE(std::abs(seen.red() - expected.red()) + std::abs(seen.green() - expected.green())
                                          + std::abs(seen.blue() - expected.blue()),
                                      12)
                                << "at " << shown + inside << " of the picture: " << seen.name().toStdString() << " for "
                                << expected.name().toStdString();
                        }
                    }
                    // Added after the samples, which need the offset of the part's beginning.
                    shown += r.height();
                    lastBottom = r.bottom();
                }
        }
        EXPECT_EQ(parts, 3);
        // The heights add up to the whole object: no strip is lost at a cut and none is drawn
        // twice.
        EXPECT_NEAR(shown, 2500, 0.01);
        const TLaidText* end = FindLaid(run.placed, "конец");
        ASSERT_TRUE(end);
        EXPECT_EQ(end->page, 2);
        // The summary follows the last part directly, not the height the whole object would have
        // had.
        EXPECT_NEAR(end->rect.top(), lastBottom, 0.01);
        ExpectPdfHasThePages(run.prepared);
        SaveReportPages(run.prepared, QStringLiteral("splittall-%1").arg(c.kind == TfrxPreparedItem::Picture ? "picture" : "shape"));
    }
}

TEST(FrxEngineLayout, ASubreportOfASplitBandStartsBelowItsLastPart)
{
    // a memo of 60 lines split over two pages, a sub-report placed under its first line
    const QString memo = LongMemo(NumberedLines("строка", 60));
    // In the template the sub-report is 30 below the band's top, a place the stretched memo
    // covers. It has to give way to where the memo ends.
    const QString sub = "<TfrxSubreport Name=\"Sub\" Left=\"0\" Top=\"30\" Width=\"300\" Height=\"20\" Page=\"SubPage\"/>";
    const QString bands = Band("TfrxReportTitle", "RT", 0, 700, Memo("Title", "заголовок"))
                          + Band("TfrxMasterData", "MD", 720, 50, memo + sub, "RowCount=\"1\" Stretched=\"True\" AllowSplit=\"True\"")
                          + Band("TfrxReportSummary", "RS", 800, 20, Memo("End", "конец"));
    // The sub-report's own page is part of the template and is found by the name given in the Page
    // attribute above.
    const QString subPage = QStringLiteral("<TfrxReportPage Name=\"SubPage\">%1</TfrxReportPage>\n")
                                .arg(Band("TfrxMasterData", "SD", 0, 20, Memo("SubRow", "вложенная [Line#]"), "RowCount=\"3\""));
    // The page goes in through the argument for extra pages, so the attributes of the main page
    // are left empty.
    TLayoutRun run(bands, {}, QString(), subPage);
    EXPECT_TRUE(run.faults.isEmpty()) << run.faults.join('\n').toStdString();
    ASSERT_EQ(run.prepared.PageCount(), 2);
    // The lowest edge of the memo's text on the second page, which is its last part.
    double memoBottom = 0;
    for (const TLaidText& p : run.placed)
        if (p.page == 1 && p.text.startsWith("строка"))
            memoBottom = std::max(memoBottom, p.rect.bottom());
    const TLaidText* first = FindLaid(run.placed, "вложенная 1");
    const TLaidText* end = FindLaid(run.placed, "конец");
    ASSERT_TRUE(first && end && FindLaid(run.placed, "вложенная 3"));
    EXPECT_EQ(first->page, 1);
    EXPECT_NEAR(first->rect.top(), memoBottom, 0.01);
    // The summary has to wait for all three rows of the sub-report, not just for the band that
    // holds it.
    EXPECT_GE(end->rect.top(), FindLaid(run.placed, "вложенная 3")->rect.bottom());
    SaveReportPages(run.prepared, "splitsubreport");
}

TEST(FrxEngineLayout, ARecordMadeAgainKeepsTheTotalsOfItsSubreport)
{
    // products kept with their lines, a sub-report beside each line: the first product breaks
    // over the page after the sub-report registered its totals, and is made again
    auto products = ProductsDataSet(QString());
    auto lines = LinesDataSet(products.get());
    auto terms = TermsDataSet();
    // The title of 980 leaves about 67 pixels. The header, the first master and its first detail
    // take 60, so the second detail no longer fits and KeepTogether moves the product after part
    // of it was laid out.
    const QString bands =
        Band("TfrxReportTitle", "RT", 0, 980, Memo("Title", "заголовок"))
        + Band("TfrxHeader", "MH", 1000, 20, Memo("Caption", "Товары"))
        + Band("TfrxMasterData", "Master", 1020, 20, Memo("Name", "[<Products.\"FNAME\">]"), "DataSet=\"Products\" KeepTogether=\"True\"")
        + Band("TfrxDetailData", "Detail", 1060, 20,
               Memo("Line", "— [<Lines.\"FTEXT\">]")
                   + "<TfrxSubreport Name=\"Sub\" Left=\"400\" Top=\"0\" Width=\"300\" Height=\"20\" Page=\"TermsPage\"/>",
               "DataSet=\"Lines\"");
    // The page prints the terms and then their count in its own summary, so every sub-report on a
    // detail line leaves one count text.
    const QString termsPage =
        QStringLiteral("<TfrxReportPage Name=\"TermsPage\">%1%2</TfrxReportPage>\n")
            .arg(Band("TfrxMasterData", "TB", 0, 20, Memo("Term", "[<Terms.\"FTEXT\">]"), "DataSet=\"Terms\""),
                 Band("TfrxReportSummary", "TS", 40, 20, Memo("TermCount", "условий: [COUNT(TB)]")));
    TLayoutRun run(bands, {products.get(), lines.get(), terms.get()}, QString(), termsPage);
    EXPECT_TRUE(run.faults.isEmpty()) << run.faults.join('\n').toStdString();
    // Three detail lines give three sub-reports, and each must count its own two terms. A total
    // kept from the first attempt would show as a larger number, a sub-report left on the page as
    // a fourth text.
    EXPECT_EQ(AllTexts(run.prepared).filter("условий"), QStringList({"условий: 2", "условий: 2", "условий: 2"}))
        << AllTexts(run.prepared).join('\n').toStdString();
}

TEST(FrxEngineLayout, APagePrintedOnThePreviousOneTakesItsOwnColumns)
{
    // a title and rows "a" on the first page, rows "b" of a page printed on it; rows 40 high,
    // 26 to a column; a one-column page's rows carry a text at its right
    struct Case {
        const char* name;
        // Columns and rows of the first page and then of the page printed on it.
        int columns1, rows1, columns2, rows2;
        int pages;
        int bPage;          // the page of b1
        bool bSecondColumn; // rows b in the second column of the first page
    } cases[] = {
        {"a two-column page after a one-column page uses its second column", 1, 5, 2, 90, 2, 0, true},
        {"a one-column page after one that ended in its second column starts a page of its own", 2, 30, 1, 5, 2, 1, false},
        {"a one-column page after one that ended in its first column goes on below it", 2, 10, 1, 5, 1, 0, false},
    };
    // Under the title and five rows a column has room for 20 more, so in the first case 40 of the
    // 90 rows b fit on the shared page in two columns, and the other 50 on the next. In the second
    // case column one takes 25 rows a and the other five go to column two, which leaves no free
    // full-width space. In the third the ten rows a stay in column one and five rows b fit below
    // them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text at 400 lies beyond half the page's width. In a one-column page it must be kept,
        // which would fail if the page had taken over the two columns of the one before.
        const QString rowB = Memo("RowB", "b[Line#]", "", 0, 300)
                             + (c.columns2 == 1 ? Memo("RightB", "B справа [Line#]", "", 400, 300) : QString());
        const QString bands = Band("TfrxReportTitle", "RT", 0, 40, Memo("First", "первая страница"))
                              + Band("TfrxMasterData", "MD1", 50, 40, Memo("RowA", "a[Line#]", "", 0, 300),
                                     QStringLiteral("RowCount=\"%1\"").arg(c.rows1));
        const QString page2 = PageOnPrevious(Band("TfrxMasterData", "MD2", 50, 40, rowB, QStringLiteral("RowCount=\"%1\"").arg(c.rows2)),
                                             QStringLiteral("Columns=\"%1\"").arg(c.columns2));
        TLayoutRun run(bands, {}, QStringLiteral("Columns=\"%1\"").arg(c.columns1), page2);
        EXPECT_TRUE(run.faults.isEmpty()) << run.faults.join('\n').toStdString();
        EXPECT_EQ(run.prepared.PageCount(), c.pages);
        const TLaidText* lastA = FindLaid(run.placed, QStringLiteral("a%1").arg(c.rows1));
        const TLaidText* firstB = FindLaid(run.placed, "b1");
        ASSERT_TRUE(lastA && firstB);
        EXPECT_EQ(firstB->page, c.bPage);
        EXPECT_EQ(firstB->rect.left(), kLayoutLeft);
        // On the shared page b1 goes below the last row a, on a page of its own to the very top.
        if (c.bPage == lastA->page) {
            EXPECT_GE(firstB->rect.top(), lastA->rect.bottom());
        } else {
            EXPECT_EQ(firstB->rect.top(), kLayoutTop);
        }
        // every row b once, in order, in a column of its own page, below the rows a on the shared page
        const double columnWidth = 718.0 / c.columns2;
        int printed = 0;
        bool secondColumn = false;
        for (const TLaidText& p : run.placed)
            if (p.text.startsWith('b')) {
                SCOPED_TRACE(p.text.toStdString());
                EXPECT_EQ(p.text, QStringLiteral("b%1").arg(++printed));
                // The distance from the margin measured in columns. It must be a whole number
                // within 0.01 and less than the number of columns of the rows' own page, not of
                // the page they are printed on.
                const double column = (p.rect.left() - kLayoutLeft) / columnWidth;
                EXPECT_NEAR(column, std::round(column), 0.01);
                EXPECT_LT(std::lround(column), c.columns2);
                if (p.page == lastA->page) {
                    // Holds for the second column as well: it begins below the rows a, not at the
                    // top of the page.
                    EXPECT_GE(p.rect.top(), lastA->rect.bottom());
                    secondColumn = secondColumn || std::lround(column) == 1;
                }
                if (c.columns2 == 1) {
                    // The capital letter keeps this text out of the loop's own test for rows,
                    // which is case-sensitive.
                    const TLaidText* right = FindLaid(run.placed, QStringLiteral("B справа %1").arg(printed));
                    ASSERT_TRUE(right);
                    EXPECT_EQ(right->rect.left(), kLayoutLeft + 400);
                }
            }
        EXPECT_EQ(printed, c.rows2);
        // In the first case a row must have reached the second column of the shared page, and in
        // the others none may have.
        EXPECT_EQ(secondColumn, c.bSecondColumn);
        ExpectPdfHasThePages(run.prepared);
        SaveReportPages(run.prepared, QStringLiteral("previouspage-columns-%1").arg(&c - cases));
    }
}

TEST(FrxEngineLayout, AGroupHeaderPrintsOnceOnEveryPageItIsOn)
{
    // rows 40 high, 25 to a page: group A fills most of page 1
    const QString both = "KeepTogether=\"True\" ReprintOnNewPage=\"True\"";
    struct Case {
        const char* name;
        std::vector<std::pair<QString, int>> groups;
        QString groupAttrs;
        // 25 places of 40 fit above the page footer. Group A with 20 rows takes 22 of them, so a
        // kept B moves. B with 40 rows is too long for a page and starts in the three places left,
        // which makes three pages with the header on each. With three groups every one gets its
        // own page, as C with 22 places does not fit below the ten of B.
        int pages;
    } cases[] = {
        {"kept together and reprinted: moved whole to the next page", {{"A", 20}, {"B", 8}}, both, 2},
        {"kept together", {{"A", 20}, {"B", 8}}, "KeepTogether=\"True\"", 2},
        {"reprinted: split over the pages", {{"A", 20}, {"B", 8}}, "ReprintOnNewPage=\"True\"", 2},
        {"kept together and reprinted, longer than a page", {{"A", 20}, {"B", 40}}, both, 3},
        {"kept together and reprinted, three groups", {{"A", 20}, {"B", 8}, {"C", 20}}, both, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = LayoutRows(c.groups);
        const QString bands =
            Band("TfrxGroupHeader", "GH", 20, 40, Memo("GroupName", "группа [<D.\"G\">]"), "Condition=\"D.&quot;G&quot;\" " + c.groupAttrs)
            + Band("TfrxMasterData", "MD", 70, 40, Memo("Row", "r[<D.\"N\">]"), "DataSet=\"D\"")
            + Band("TfrxGroupFooter", "GF", 120, 40, Memo("GroupSum", "Итого [<D.\"G\">]: [SUM(<D.\"V\">,MD)]"))
            + Band("TfrxPageFooter", "PF", 900, 20, Memo("PageNo", "стр. [Page#]"));
        TLayoutRun run(bands, {data.get()});
        EXPECT_TRUE(run.faults.isEmpty()) << run.faults.join('\n').toStdString();
        EXPECT_EQ(run.prepared.PageCount(), c.pages);
        std::map<int, QString> groupOf; // row → its group
        std::map<QString, int> firstOf, sums;
        int n = 0;
        for (const auto& [group, count] : c.groups)
            for (int i = 0; i < count; ++i) {
                groupOf[++n] = group;
                // emplace leaves an existing entry alone, so the first row of the group is what
                // stays.
                firstOf.emplace(group, n);
                // The expected sum comes from the same rule as the data, V being ten times the row
                // number.
                sums[group] += n * 10;
            }
        const bool reprinted = c.groupAttrs.contains("ReprintOnNewPage");
        static const QRegularExpression kRow(QStringLiteral("^r(\\d+)$"));
        int printed = 0;
        for (int page = 0; page < run.prepared.PageCount(); ++page) {
            SCOPED_TRACE(page + 1);
            QStringList headers;
            const TLaidText* firstRow = nullptr;
            for (const TLaidText* t : OnPage(run.placed, page)) {
                if (t->text.startsWith("группа "))
                    headers << t->text;
                if (const auto m = kRow.match(t->text); m.hasMatch()) {
                    EXPECT_EQ(m.captured(1).toInt(), ++printed);
                    if (!firstRow)
                        firstRow = t;
                }
            }
            // Removing duplicates changes nothing if every header on the page is there once, so
            // comparing the two lists finds a repeated one.
            QStringList once = headers;
            once.removeDuplicates();
            EXPECT_EQ(headers, once);
            // the group of the page's first row is named above it on the page
            ASSERT_TRUE(firstRow);
            const int row = kRow.match(firstRow->text).captured(1).toInt();
            const QString group = groupOf[row];
            // Without ReprintOnNewPage a page that begins in the middle of a group has no header
            // to look for. With it, or where the group starts on this page, the header has to be
            // there.
            if (reprinted || row == firstOf[group]) {
                ASSERT_TRUE(headers.contains("группа " + group)) << headers.join(", ").toStdString();
                const TLaidText* header = nullptr;
                for (const TLaidText* t : OnPage(run.placed, page))
                    if (t->text == "группа " + group)
                        header = t;
                // Being on the page is not enough: the header has to stand above the rows it
                // names.
                EXPECT_LE(header->rect.bottom(), firstRow->rect.top() + 0.01);
            }
        }
        EXPECT_EQ(printed, n);
        // The sum covers the whole group, also where it was split over pages or moved, so a row
        // counted twice on the way would show.
        for (const auto& [group, sum] : sums)
            EXPECT_TRUE(FindLaid(run.placed, QStringLiteral("Итого %1: %2").arg(group).arg(sum))) << group.toStdString();
        SaveReportPages(run.prepared, QStringLiteral("groupheader-once-%1").arg(&c - cases));
    }
}

TEST(FrxEngineLayout, AColumnFooterPrintsOnlyWhereItsColumnHeaderPrinted)
{
    // a cover page: the title's child starts a new page, before the cover's column header
    const QString bands = Band("TfrxReportTitle", "RT", 0, 40, Memo("Title", "обложка"), "Child=\"TC\"")
                          + Band("TfrxChild", "TC", 50, 40, Memo("More", "содержание"), "StartNewPage=\"True\"")
                          + Band("TfrxColumnHeader", "CH", 100, 24, Memo("Caption", "Наименование"))
                          + Band("TfrxMasterData", "MD", 150, 40, Memo("Row", "r[Line#]"), "RowCount=\"10\"")
                          + Band("TfrxColumnFooter", "CF", 200, 24, Memo("ColumnCount", "строк в колонке: [COUNT(MD)]"));
    TLayoutRun run(bands, {});
    EXPECT_TRUE(run.faults.isEmpty()) << run.faults.join('\n').toStdString();
    ASSERT_EQ(run.prepared.PageCount(), 2);
    const std::vector<QStringList> pages = PageTexts(run.prepared);
    // The complete text of the first page: neither a caption nor a count may stand on the cover.
    EXPECT_EQ(pages[0], QStringList{"обложка"});
    EXPECT_EQ(pages[1].filter("Наименование").size(), 1);
    // Joining the matches checks two things at once: a second footer would add a separator and
    // more text, and the count must be all ten rows.
    EXPECT_EQ(pages[1].filter("строк в колонке").join('|'), "строк в колонке: 10");
}

TEST(FrxEngineLayout, ACutTextKeepsOnlyTheLinesThatShowWhateverItsAlignment)
{
    // 70 lines in a box of 1100 at the top of the page: taller than the page, cut at its end
    const QStringList lines = NumberedLines("строка", 70);
    struct Case {
        const char* valign;
        // 0 puts the text at the top of the box, 0.5 in the middle, 1 at the bottom.
        double share; // of what the box leaves over above the text
    } cases[] = {{"vaTop", 0}, {"vaCenter", 0.5}, {"vaBottom", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.valign);
        // The box has a fixed height and does not stretch, so the alignment is worked out for the
        // full 1100, of which the page shows only about 1047.
        const QString memo = QStringLiteral("<TfrxMemoView Name=\"Cut\" Left=\"0\" Top=\"0\" Width=\"500\" Height=\"1100\" VAlign=\"%1\" "
                                            "Text=\"%2\"/>")
                                 .arg(QLatin1String(c.valign), lines.join("&#13;&#10;"));
        TLayoutRun run(Band("TfrxMasterData", "MD", 20, 1100, memo, "RowCount=\"1\""), {});
        EXPECT_TRUE(run.faults.join('\n').contains("объект MD: полоса выше страницы, напечатана обрезанной"));
        ASSERT_EQ(run.prepared.PageCount(), 1);
        // The template has one memo, so the page's text item is this one.
        const TfrxPreparedItem* cut = nullptr;
        for (const TfrxPreparedItem& item : run.prepared.Pages()[0].items)
            if (item.kind == TfrxPreparedItem::Text)
                cut = &item;
        ASSERT_TRUE(cut);
        // the lines as the box set them, and those of them above the page's end
        const double height = LineHeight(run.prepared.Font(cut->font));
        const double first = kLayoutTop + 1 + (1100 - 2 - lines.size() * height) * c.share;
        qsizetype shown = 0;
        // Counts the lines that end above the cut. The lower the text starts, the fewer there are,
        // which is why the number is worked out for each alignment.
        while (shown < lines.size() && first + double(shown + 1) * height <= ShownRect(*cut).bottom() + 0.01)
            ++shown;
        // Makes sure the cut really hides something; otherwise the comparison after it would prove
        // nothing.
        ASSERT_LT(shown, lines.size());
        EXPECT_EQ(cut->text, lines.mid(0, shown).join('\n'));
        // where they showed
        EXPECT_NEAR(cut->rect.top() + cut->gapY, first, 0.01);
        EXPECT_EQ(HiddenLines(run.prepared), QStringList());
        SaveReportPages(run.prepared, QStringLiteral("cut-%1").arg(QLatin1String(c.valign)));
    }
}

TEST(FrxEngineLayout, CanGrowGrowsATextAndItsBandToItsLines)
{
    // a box of one line's height in a band that is not stretched, 30 lines in it
    const QStringList lines = NumberedLines("строка", 30);
    // CanGrow is set on the memo alone. Neither StretchMode nor the band's Stretched is given, so
    // the growth has to come from this attribute.
    const QString memo = QStringLiteral("<TfrxMemoView Name=\"Grows\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" CanGrow=\"True\" "
                                        "Text=\"%1\"/>")
                             .arg(lines.join("&#13;&#10;"));
    const QString bands = Band("TfrxMasterData", "MD", 20, 20, memo, "RowCount=\"1\"")
                          + Band("TfrxReportSummary", "RS", 100, 20, Memo("End", "конец"));
    TLayoutRun run(bands, {});
    EXPECT_TRUE(run.faults.isEmpty()) << run.faults.join('\n').toStdString();
    // Searching for all 30 lines as one text shows that they are in a single item, neither split
    // nor shortened.
    const TLaidText* grown = FindLaid(run.placed, lines.join('\n'));
    const TLaidText* end = FindLaid(run.placed, "конец");
    ASSERT_TRUE(grown && end);
    EXPECT_EQ(HiddenLines(run.prepared), QStringList());
    // The band has to grow with its text: had it stayed 20 high, the summary would stand inside
    // the memo.
    EXPECT_GE(end->rect.top(), grown->rect.bottom());
    EXPECT_TRUE(Overlapping(run.placed).isEmpty()) << Overlapping(run.placed).join('\n').toStdString();
}

TEST(FrxEngineLayout, NothingPrintsPastThePapersEdge)
{
    // A4 is 793.7 wide; the page's margin of 10 mm puts a band's left at 37.8
    struct Case {
        const char* name;
        // `pageAttrs` goes to the page, `objects` next to the row's own memo. A memo at 700 begins
        // at 737.8 on the paper and would end at 1037.8, so the edge at 793.7 cuts it. One at 800
        // begins at 837.8, past the edge. Of three columns of 100 mm two end at 210 mm, exactly
        // the paper's width with the left margin, and the third has no room.
        QString pageAttrs, objects;
        const char* notice;
        bool shown; // the object's text, beside every row
    } cases[] = {
        {"a text across the right edge is cut at it", "", Memo("Across", "через край", "", 700, 300),
         "объект MD: объекты выходят за край листа, напечатаны обрезанными по нему", true},
        {"a text wholly past the edge is left out", "", Memo("Past", "за краем", "", 800, 100),
         "объект MD: объекты выходят за край листа, напечатаны обрезанными по нему", false},
        {"columns the paper cannot hold are given up", "Columns=\"3\" ColumnWidth=\"100\"", QString(),
         "объект Page1: колонок 3, на листе помещается 2: печатается в 2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList log;
        // Takes the log lines of this run only; the handler refers to a local of the loop and is
        // removed again right after the run.
        kv::AppLog().SetHandler([&](const QString& line, int, int) { log << line; });
        // 60 rows: two pages of one column
        const QString bands = Band("TfrxMasterData", "MD", 20, 40, Memo("Row", "r[Line#]", "", 0, 300) + c.objects, "RowCount=\"60\"");
        TLayoutRun run(bands, {}, c.pageAttrs);
        kv::AppLog().SetHandler(nullptr);
        EXPECT_TRUE(run.faults.isEmpty()) << run.faults.join('\n').toStdString();
        // The complete list of this report's log lines: one notice, although the objects in
        // question repeat in all 60 rows.
        EXPECT_EQ(log.filter("Отчет \"layout.fr3\""), QStringList{"Отчет \"layout.fr3\", " + QString::fromUtf8(c.notice)});
        int rows = 0;
        for (const TLaidText& p : run.placed)
            rows += p.text.startsWith('r');
        // No row may be lost because of the object beside it or because a column was given up.
        EXPECT_EQ(rows, 60);
        int beside = 0;
        for (const TLaidText& p : run.placed)
            beside += p.text.contains("край");
        EXPECT_EQ(beside, c.shown ? 60 : 0);
    }
}
