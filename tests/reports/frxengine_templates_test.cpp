// Templates written the way the format's documentation teaches, one per construct, each a file
// under tests/reports/data/engine (the fuzz target's seeds too): what every page prints, and
// the constructs left out named in the log.

#include "reports/frxengine.h"
#include "reports/frxrender.h"
#include "reports/reportvariables.h"
#include "tests/reports/reportfixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv::report;
using namespace kvtest;

namespace {

// The directory is a macro joined to the literal at compile time, so it must itself expand to a
// string literal. The path does not depend on the directory the tests are started from.
QString EngineTemplate(const QString& name)
{
    return QStringLiteral(KOVREL_SOURCE_DIR "/tests/reports/data/engine/") + name;
}

// What one preparation leaves behind. The report is kept because some tests read its dataset names
// and variables afterwards. The datasets it was prepared with are locals of Prepare and are gone
// by then, so no data can be read through it any more.
struct TRun {
    std::unique_ptr<TfrxReport> report;
    TfrxPreparedReport prepared;
    QStringList faults;
};

// Orders of two customers and their lines: as a master with its detail, and as one flat list.
struct TOrderData {
    // The filter set below holds this object's address, so a TOrderData must stay where it was
    // built: a copied or moved one would go on filtering by the old object's orders.
    TOrderData()
    {
        orders.SetUserName(QStringLiteral("Orders"));
        orderLines.SetUserName(QStringLiteral("OrderLines"));
        sales.SetUserName(QStringLiteral("Sales"));
        orders.AddRow({"Альфа", 101});
        orders.AddRow({"Альфа", 102});
        orders.AddRow({"Бета", 201});
        orders.AddRow({"Бета", 202});
        const std::vector<std::pair<int, double>> lines = {
            {101, 1000.0}, {101, 1500.0}, {102, 2005.55}, {201, 2500.0}, {202, 300.45}, {202, 199.55}};
        for (const auto& [order, amount] : lines) {
            orderLines.AddRow({order, amount});
            // Integer division finds the customer: 101 / 100 is 1, the first one, and 202 / 100 is
            // 2, the second. The lines above are sorted by order, so the rows of one customer, and
            // of one order, stand together, as groups that break on a changed value need.
            sales.AddRow({order / 100 == 1 ? "Альфа" : "Бета", order, amount});
        }
        // Master and detail are tied here: a line passes when its order number equals that of the
        // row `orders` stands on. With the master on 202, only 300.45 and 199.55 remain.
        orderLines.SetFilter([this](const std::vector<QVariant>& row) { return row[0] == orders.GetValue("FORDERNO"); });
    }
    // Declared before orderLines, whose filter reads it: members are destroyed in reverse order,
    // so the filter goes first.
    TfrxMemoryDataSet orders{QStringList{"FCUSTOMER", "FORDERNO"}};
    TfrxMemoryDataSet orderLines{QStringList{"FORDERNO", "FAMOUNT"}};
    TfrxMemoryDataSet sales{QStringList{"FCUSTOMER", "FORDERNO", "FAMOUNT"}};
};

// Loads a template, prepares it with the same five datasets whatever it uses, and returns the
// pages with the log. A failed check in here is recorded but still returns a run, so the caller
// must check the page count or an item before relying on it.
TRun Prepare(const QString& file)
{
    TRun run;
    run.report = LoadTemplate(ReadFileBytes(EngineTemplate(file)));
    // Declared before the datasets that are given its path, so the directory is removed after they
    // are destroyed.
    QTemporaryDir dir;
    auto products = ProductsDataSet(dir.path());
    auto lines = LinesDataSet(products.get());
    TOrderData orders;
    TfrxPrepareOptions o;
    o.templateName = file;
    // The lambda captures locals by reference and hands out plain pointers, some to members of
    // `orders`. Ownership stays here, so the list may use them only while this function runs.
    o.registerDataSets = [&](TfrxDataSetList& list) {
        list.Add(products.get());
        list.Add(lines.get());
        list.Add(&orders.orders);
        list.Add(&orders.orderLines);
        list.Add(&orders.sales);
    };
    // Declared last, so the engine is destroyed before the options, the datasets and the report it
    // works with.
    TfrxEngine engine(*run.report, o);
    // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile in a
    // function that returns a TRun.
    EXPECT_TRUE(engine.Prepare(run.prepared));
    run.faults = engine.Faults();
    // Checked for each template that goes through here, so a layout that prints one item over
    // another fails even in a test that looks only at texts. The overlapping items are listed in
    // the message.
    EXPECT_TRUE(OverlappingItems(run.prepared).isEmpty()) << file.toStdString() << '\n'
                                                          << OverlappingItems(run.prepared).join('\n').toStdString();
    return run;
}

// The prepared pages as pictures, to be looked at.
void SaveScreenshots(TRun& run, const QString& file)
{
    const QString folder = QStringLiteral(KOVREL_BINARY_DIR "/screenshots/reports");
    // QImage::save does not create directories, so the folder must exist first. mkpath also
    // succeeds when it is already there.
    QDir().mkpath(folder);
    // Files are numbered from 1: the second page of pageobjects.fr3 becomes pageobjects-2.png. A
    // picture that cannot be written fails the test.
    for (int page = 0; page < run.prepared.PageCount(); ++page)
        EXPECT_TRUE(RenderPageImage(run.prepared, page)
                        .save(QStringLiteral("%1/%2-%3.png").arg(folder, QFileInfo(file).baseName()).arg(page + 1)));
}

// Finds the first text item on the page whose whole text is equal, or null when there is none, so
// callers assert the result before using it. The pointer leads into `prepared`, which must outlive
// it. `page` counts from 0 and is not checked against the number of pages.
const TfrxPreparedItem* ItemWithText(const TfrxPreparedReport& prepared, int page, const QString& text)
{
    for (const auto& item : prepared.Pages()[size_t(page)].items)
        if (item.kind == TfrxPreparedItem::Text && item.text == text)
            return &item;
    return nullptr;
}

// Item rectangles are measured from the edge of the sheet and include the page margin, so expected
// places are written as this margin plus the place within the printed area.
constexpr double kMargin = 10 * kPixelsPerMm;

} // namespace

TEST(FrxEngineTemplates, PagesPrintWhatTheAuthorMeant)
{
    // One template with its whole outcome. `pages` holds the texts of each page in the order they
    // are printed, so a missing, extra or moved text fails, and so does a page too many.
    struct Case {
        const char* file;
        std::vector<QStringList> pages;
        QStringList faults; // parts of the log lines expected
    };
    const std::vector<Case> cases = {
        {"pageobjects.fr3", {{"Бланк 1", "строка 1", "строка 2"}, {"Бланк 2", "строка 3"}}, {"Odd"}},
        {"titlefirst.fr3", {{"заголовок", "шапка 1", "строка"}}, {}},
        {"titleafter.fr3", {{"шапка 1", "заголовок", "строка"}}, {}},
        {"groupfooters.fr3",
         {{"группа Инструмент", "m-100", "o-200", "конец Инструмент, последний o-200", "группа Крепеж", "s-35", "d-640",
           "sh-450", "конец Крепеж, последний sh-450", "итог: последний sh-450"}},
         {}},
        {"script.fr3", {{"приведение", "из with", "шесть!|Кошка|а|4/9|6|7|да|6|29"}}, {"строке 6", "строке 47"}},
        {"levels.fr3",
         {{"M1", "D", "S1", "F", "S2", "F", "M2", "D", "S1", "F", "S2", "F", "A1", "B1", "2 вместе"}},
         {"Across"}},
        {"fontsreprint.fr3", {{"столбцы", "строка 1", "свой", "строка 2", "свой"}, {"столбцы", "строка 3", "свой"}}, {}},
        {"subreports.fr3", {{"слева 1", "слева 2", "слева 3", "справа", "после"}}, {}},
        {"propdata.fr3", {{"ООО Ромашка, скидка 5"}}, {}},
        {"nestedgroups.fr3",
         {{"клиент Альфа", "заказ 101", "1\u00A0000,00", "1\u00A0500,00", "по заказу 101:", "2\u00A0500,00", "заказ 102", "2\u00A0005,55",
           "по заказу 102:", "2\u00A0005,55", "по клиенту Альфа:", "4\u00A0505,55", "клиент Бета", "заказ 201", "2\u00A0500,00",
           "по заказу 201:", "2\u00A0500,00", "заказ 202", "300,45", "199,55", "по заказу 202:", "500,00", "по клиенту Бета:", "3\u00A0000,00",
           "всего, строк 6:", "7\u00A0505,55"}},
         {}},
        {"detailgroups.fr3",
         {{"клиент Альфа", "заказ 101", "1\u00A0000,00", "1\u00A0500,00", "по заказу 101:", "2\u00A0500,00", "заказ 102", "2\u00A0005,55",
           "по заказу 102:", "2\u00A0005,55", "по клиенту Альфа:", "4\u00A0505,55", "клиент Бета", "заказ 201", "2\u00A0500,00",
           "по заказу 201:", "2\u00A0500,00", "заказ 202", "300,45", "199,55", "по заказу 202:", "500,00", "по клиенту Бета:", "3\u00A0000,00",
           "ещё 101", "ещё 101", "ещё 102", "ещё 201", "ещё 202", "ещё 202"}},
         {"GHBroken"}},
        {"pagebreak.fr3",
         {QStringList{"лист 1"} + [] {
              // Builds the rows of the first page, called on the spot and appended to its heading.
              // Each row is followed by the text with the call count and the y it was made at: k =
              // 1 gives y 30, k = 10 gives 30 + 100 * 9 = 930. On the second page the count goes
              // on at 11 while y starts again at 30.
              QStringList rows;
              for (int k = 1; k <= 10; ++k)
                  rows << QString("строка %1 на листе 1").arg(k) << QString("вызов %1, y %2").arg(k).arg(30 + 100 * (k - 1));
              return rows;
          }(),
          {"лист 2", "строка 11 на листе 2", "вызов 11, y 30", "строка 12 на листе 2", "вызов 12, y 130"}},
         {}},
        {"scriptfault.fr3", {{"до|после!", "рамка слева и снизу", "рамка вокруг"}}, {"строка 6", "строка 11"}},
        {"oldvariables.fr3", {{"ООО «Ромашка», г. Москва, привет из г. Москва"}}, {}},
        {"pictures.fr3", {{"рисунки"}}, {"Metafile"}},
        {"crosstab.fr3",
         {{"Клиент / заказ", "101", "102", "201", "202", "Всего за клиента", "Альфа", "2\u00A0500,00 р.", "2\u00A0005,55 р.", "",
           "", "4\u00A0505,55 р.", "Бета", "", "", "2\u00A0500,00 р.", "500,00 р.", "3\u00A0000,00 р.", "Итого по заказам",
           "2\u00A0500,00 р.", "2\u00A0005,55 р.", "2\u00A0500,00 р.", "500,00 р.", "7\u00A0505,55 р."}},
         {"CrossCell"}},
        {"events.fr3", {{"заголовок", "старт, объект, полоса"}}, {}},
        {"previouspage.fr3", {{"первая страница", "вторая страница"}}, {}},
        {"maxheight.fr3", {{"длинный текст, который не уместится в одну строку столбца", "коротко"}}, {}},
        {"gaps.fr3", {{"отступ"}}, {}},
        {"justify.fr3", {{"Оплата товара производится в течение пяти банковских дней с даты выставления счета покупателю."}}, {}},
        {"autowidth.fr3", {{"справа по тексту", "посередине", "во всю ширину"}}, {}},
        {"syscolors.fr3", {{"цвет кнопки", "подсказка"}}, {}},
        {"charts.fr3", {{"диаграммы"}}, {"SalesChart", "ShareChart"}},
    };
    for (const Case& c : cases) {
        // Names the template in each failure reported during this pass, since the checks below are
        // the same lines for all cases.
        SCOPED_TRACE(c.file);
        TRun run = Prepare(QString::fromUtf8(c.file));
        EXPECT_EQ(PageTexts(run.prepared), c.pages);
        // Runs even when the texts differ, as EXPECT does not stop the test, so the pictures of a
        // failing template can be looked at.
        SaveScreenshots(run, QString::fromUtf8(c.file));
        const QString log = run.faults.join('\n');
        for (const QString& f : c.faults)
            EXPECT_TRUE(log.contains(f)) << log.toStdString();
        // Finding the expected parts is not enough, since a new fault would go unnoticed among
        // them. With no parts the log must be empty; otherwise it must have as many lines as there
        // are parts, for example two for script.fr3.
        if (c.faults.isEmpty())
            EXPECT_TRUE(log.isEmpty()) << log.toStdString();
        else
            EXPECT_EQ(run.faults.size(), c.faults.size()) << log.toStdString(); // one line each
    }
}

// Each block prepares its own template, and its trace text ends with the block. ASSERT guards a
// pointer or an index used right after it and, when it fails, leaves the whole test, so the later
// blocks do not run. Positions are compared within 0.01 because they are computed in floating
// point.
TEST(FrxEngineTemplates, PlacesFontsAndPictures)
{
    {
        SCOPED_TRACE("objects outside the bands, at their place on every page");
        const TRun run = Prepare("pageobjects.fr3");
        ASSERT_EQ(run.prepared.PageCount(), 2);
        for (int page = 0; page < 2; ++page) {
            const TfrxPreparedItem* caption = ItemWithText(run.prepared, page, QStringLiteral("Бланк %1").arg(page + 1));
            ASSERT_TRUE(caption);
            EXPECT_NEAR(caption->rect.left(), kMargin + 10, 0.01);
            EXPECT_NEAR(caption->rect.top(), kMargin + 500, 0.01);
            EXPECT_EQ(run.prepared.Pages()[size_t(page)].items.front().kind, TfrxPreparedItem::Text); // beneath the bands
        }
    }
    {
        SCOPED_TRACE("fonts of the band, of the page, of the memo itself");
        const TRun run = Prepare("fontsreprint.fr3");
        // Taken from the second page, so this is the header as printed again after the page break,
        // which must keep its font and colour.
        const TfrxPreparedItem* header = ItemWithText(run.prepared, 1, "столбцы");
        const TfrxPreparedItem* row = ItemWithText(run.prepared, 0, "строка 1");
        const TfrxPreparedItem* own = ItemWithText(run.prepared, 0, "свой");
        ASSERT_TRUE(header && row && own);
        // An item carries only a reference to its font; the font itself is kept by the prepared
        // report and is looked up there.
        const QFont& h = run.prepared.Font(header->font);
        EXPECT_EQ(h.family(), "Courier New");
        EXPECT_EQ(h.pixelSize(), 20);
        EXPECT_TRUE(h.bold());
        EXPECT_EQ(header->color, QColor(255, 0, 0));
        EXPECT_EQ(run.prepared.Font(row->font).family(), "Times New Roman");
        EXPECT_EQ(run.prepared.Font(row->font).pixelSize(), 15);
        EXPECT_EQ(run.prepared.Font(own->font).family(), "Arial");
        EXPECT_EQ(run.prepared.Font(own->font).pixelSize(), 11);
    }
    {
        SCOPED_TRACE("sub-reports side by side; a picture with a short class prefix");
        const TRun run = Prepare("subreports.fr3");
        const TfrxPreparedItem* left = ItemWithText(run.prepared, 0, "слева 1");
        const TfrxPreparedItem* right = ItemWithText(run.prepared, 0, "справа");
        const TfrxPreparedItem* after = ItemWithText(run.prepared, 0, "после");
        ASSERT_TRUE(left && right && after);
        // Both sub-reports must start at the same height although the left one is printed first
        // with three rows. The text after them starts 60 below that common top.
        EXPECT_NEAR(left->rect.top(), kMargin + 10, 0.01);
        EXPECT_NEAR(right->rect.top(), kMargin + 10, 0.01);
        EXPECT_NEAR(right->rect.left(), kMargin + 400, 0.01);
        EXPECT_NEAR(after->rect.top(), kMargin + 10 + 60, 0.01);
        // A picture index of 0 or more refers to a stored picture and -1 means none was stored, so
        // this counts only pictures that can really be drawn.
        int pictures = 0;
        for (const auto& item : run.prepared.Pages()[0].items)
            if (item.kind == TfrxPreparedItem::Picture && item.picture >= 0)
                ++pictures;
        EXPECT_EQ(pictures, 1);
    }
    {
        SCOPED_TRACE("datasets of an older template, listed in its binary properties");
        const TRun run = Prepare("propdata.fr3");
        // Prepare registers five datasets, but the report must list only the one its own template
        // names.
        EXPECT_EQ(run.report->DataSetNames(), QStringList{"Products"});
        ASSERT_EQ(run.report->Variables().size(), 2u);
        EXPECT_EQ(run.report->Variables()[1].first, "скидка");
    }
    {
        SCOPED_TRACE("a table's cells at their rows and columns, a span across two");
        const TRun run = Prepare("levels.fr3");
        const TfrxPreparedItem* b1 = ItemWithText(run.prepared, 0, "B1");
        const TfrxPreparedItem* both = ItemWithText(run.prepared, 0, "2 вместе");
        ASSERT_TRUE(b1 && both);
        // B1 is in the second column: 100 for the table's left edge and 100 for the first column.
        // The cell below spans both columns, 100 + 150 = 250 wide, and starts one row of 20 lower.
        EXPECT_NEAR(b1->rect.left(), kMargin + 100 + 100, 0.01);
        EXPECT_NEAR(b1->rect.width(), 150, 0.01);
        EXPECT_NEAR(both->rect.width(), 250, 0.01);
        EXPECT_NEAR(both->rect.top() - b1->rect.top(), 20, 0.01);
        EXPECT_NEAR(both->rect.height(), 25, 0.01);
    }
    {
        SCOPED_TRACE("variables and datasets of an older template, each an attribute text in Windows-1251");
        const TRun run = Prepare("oldvariables.fr3");
        EXPECT_EQ(run.report->DataSetNames(), QStringList({"Products", "Lines"}));
        ASSERT_EQ(run.report->Variables().size(), 3u);
        EXPECT_EQ(run.report->Variables()[0].first, "FIRM_NAME");
    }
    {
        SCOPED_TRACE("stored pictures found by their signature after a type byte and a length");
        TRun run = Prepare("pictures.fr3");
        // Collected in printing order, with the unreadable ones included, because the checks below
        // go by position.
        std::vector<int> pictures;
        for (const auto& item : run.prepared.Pages()[0].items)
            if (item.kind == TfrxPreparedItem::Picture)
                pictures.push_back(item.picture);
        ASSERT_EQ(pictures.size(), 3u);
        EXPECT_GE(pictures[0], 0);
        EXPECT_GE(pictures[1], 0);
        EXPECT_EQ(pictures[2], -1); // the metafile, named in the log
        // The size of the stored picture itself, not of the rectangle it is printed in, which
        // shows that the right bytes were found and decoded.
        EXPECT_EQ(run.prepared.Pictures().NaturalSize(pictures[0]), QSize(40, 30));
    }
    {
        SCOPED_TRACE("a cross-tab's own cell and header objects: colours, sizes and the shapes in its cells");
        const TRun run = Prepare("crosstab.fr3");
        const TfrxPreparedItem* column = ItemWithText(run.prepared, 0, "101");
        const TfrxPreparedItem* row = ItemWithText(run.prepared, 0, "Бета");
        // The grand total in the last row and column. This text occurs once on the page, so the
        // first match is the right cell; 500,00 р., for one, occurs twice.
        const TfrxPreparedItem* total = ItemWithText(run.prepared, 0, "7\u00A0505,55 р.");
        ASSERT_TRUE(column && row && total);
        EXPECT_EQ(column->fill, QColor(0x99, 0xCC, 0xFF));
        EXPECT_EQ(column->color, QColor(0, 0, 0x80));
        EXPECT_NEAR(column->rect.width(), 100 + 10, 0.01); // the object's width and the added width
        EXPECT_NEAR(column->rect.height(), 22, 0.01);
        EXPECT_EQ(row->fill, QColor(0xCC, 0xFF, 0xCC));
        EXPECT_TRUE(run.prepared.Font(total->font).bold());
        // Two customers by four orders make 8 inner cells. Four of them are empty, as an order
        // belongs to one customer, and the shape is expected there too.
        int marks = 0;
        for (const auto& item : run.prepared.Pages()[0].items)
            if (item.kind == TfrxPreparedItem::Shape && item.shape == 2)
                ++marks;
        EXPECT_EQ(marks, 8); // one in each cell that is no total
    }
    {
        SCOPED_TRACE("frame and alignment constants set by the script");
        const TRun run = Prepare("scriptfault.fr3");
        const TfrxPreparedItem* framed = ItemWithText(run.prepared, 0, "рамка слева и снизу");
        const TfrxPreparedItem* boxed = ItemWithText(run.prepared, 0, "рамка вокруг");
        ASSERT_TRUE(framed && boxed);
        // The frame is a set of bits, one for each side: two of them here, and all four, 1 + 2 + 4
        // + 8 = 15, for the box below.
        EXPECT_EQ(framed->frameTyp, 1 | 8);
        EXPECT_TRUE(framed->align & Qt::AlignRight);
        EXPECT_EQ(boxed->frameTyp, 15);
    }
}

// The darkest columns of a box on the rendered page (frame lines left out): the first and last
// with ink between the rows from `top` to `bottom`.
std::pair<int, int> InkColumns(const QImage& page, const QRectF& box, double top, double bottom)
{
    // Both stay -1 when no ink is found. A check that `first` is small would pass on that, so it
    // needs a check on `last` beside it.
    int first = -1, last = -1;
    // Item coordinates are used directly as pixel positions, so the page must be rendered at one
    // pixel per unit. For a box from 100 to 300 the columns 102 to 298 are looked at. A pixel
    // counts as ink when it is darker than middle grey, which leaves out the pale edges of
    // smoothed letters.
    for (int x = int(box.left()) + 2; x < int(box.right()) - 1; ++x)
        for (int y = int(top); y < int(bottom); ++y)
            if (page.pixelColor(x, y).lightness() < 128) {
                // `first` is set once, while `last` moves on with each column that has ink.
                if (first < 0)
                    first = x;
                last = x;
                // One dark pixel is enough for a column; this leaves only the loop over the rows.
                break;
            }
    return {first, last};
}

TEST(FrxEngineTemplates, ConstructsAppliedNotDropped)
{
    {
        SCOPED_TRACE("report start and stop, after an object and after a band");
        TRun run = Prepare("events.fr3");
        // The title collects the steps in the order they ran. The text printed on the page ends at
        // the third, as the cases above show, because the stop comes after it was printed; so the
        // last step can be seen only here.
        EXPECT_EQ(run.prepared.PdfInfo().title, "старт, объект, полоса, стоп");
    }
    {
        SCOPED_TRACE("a page printed on the previous one");
        TRun run = Prepare("previouspage.fr3");
        // Two template pages must give one sheet, with the second page's text 40 below the top
        // margin and not on a sheet of its own.
        ASSERT_EQ(run.prepared.PageCount(), 1);
        const TfrxPreparedItem* second = ItemWithText(run.prepared, 0, "вторая страница");
        ASSERT_TRUE(second);
        EXPECT_NEAR(second->rect.top(), kMargin + 40, 0.01);
    }
    {
        SCOPED_TRACE("objects grown to the stretched band's height");
        TRun run = Prepare("maxheight.fr3");
        const TfrxPreparedItem* longText = ItemWithText(run.prepared, 0, "длинный текст, который не уместится в одну строку столбца");
        const TfrxPreparedItem* shortText = ItemWithText(run.prepared, 0, "коротко");
        ASSERT_TRUE(longText && shortText);
        EXPECT_GT(longText->rect.height(), 40);
        // The short text needs one line but must take the height the long one grew to, and so must
        // the shapes on the page.
        EXPECT_NEAR(shortText->rect.height(), longText->rect.height(), 0.01);
        for (const auto& item : run.prepared.Pages()[0].items)
            if (item.kind == TfrxPreparedItem::Shape) {
                EXPECT_NEAR(item.rect.height(), longText->rect.height(), 0.01);
            }
    }
    {
        SCOPED_TRACE("text inset by GapX and GapY");
        TRun run = Prepare("gaps.fr3");
        const TfrxPreparedItem* inset = ItemWithText(run.prepared, 0, "отступ");
        ASSERT_TRUE(inset);
        const QImage page = RenderPageImage(run.prepared, 0);
        const auto [first, last] = InkColumns(page, inset->rect, inset->rect.top() + 2, inset->rect.bottom() - 2);
        // With no ink at all `first` is -1, so an empty box fails here as well.
        EXPECT_GE(first, int(inset->rect.left()) + 19);
        int top = -1;
        // The inner break leaves only the loop over the columns; the test of `top` in this
        // condition ends the search at the first row with ink.
        for (int y = int(inset->rect.top()) + 2; y < int(inset->rect.bottom()) - 1 && top < 0; ++y)
            for (int x = int(inset->rect.left()) + 2; x < int(inset->rect.right()) - 1; ++x)
                if (page.pixelColor(x, y).lightness() < 128) {
                    top = y;
                    break;
                }
        EXPECT_GE(top, int(inset->rect.top()) + 10);
    }
    {
        SCOPED_TRACE("justified text fills its lines");
        TRun run = Prepare("justify.fr3");
        const TfrxPreparedItem* block = run.prepared.Pages()[0].items.data();
        const QImage page = RenderPageImage(run.prepared, 0);
        // Only the top 15 pixels are measured, to stay on the first line: the last line of a
        // justified paragraph is not stretched and would not reach the right edge.
        const auto [first, last] = InkColumns(page, block->rect, block->rect.top() + 1, block->rect.top() + 15);
        EXPECT_LE(first, int(block->rect.left()) + 4);
        EXPECT_GE(last, int(block->rect.right()) - 5);
    }
    {
        SCOPED_TRACE("as wide as the text, set by Align");
        TRun run = Prepare("autowidth.fr3");
        const TfrxPreparedItem* right = ItemWithText(run.prepared, 0, "справа по тексту");
        const TfrxPreparedItem* centre = ItemWithText(run.prepared, 0, "посередине");
        const TfrxPreparedItem* across = ItemWithText(run.prepared, 0, "во всю ширину");
        ASSERT_TRUE(right && centre && across);
        // The width comes from the text and depends on the font found on the machine, so only a
        // range is checked. The edges set by Align are exact.
        EXPECT_GT(right->rect.width(), 60);
        EXPECT_LT(right->rect.width(), 200);
        // The printed area is 718 wide: the right edge falls on 718, the centre on 718 / 2 = 359,
        // and the last item covers it from margin to margin.
        EXPECT_NEAR(right->rect.right(), kMargin + 718, 0.01);
        EXPECT_NEAR(centre->rect.center().x(), kMargin + 359, 0.01);
        EXPECT_NEAR(across->rect.left(), kMargin, 0.01);
        EXPECT_NEAR(across->rect.width(), 718, 0.01);
    }
    {
        SCOPED_TRACE("the desktop's system colours");
        TRun run = Prepare("syscolors.fr3");
        const TfrxPreparedItem* face = ItemWithText(run.prepared, 0, "цвет кнопки");
        const TfrxPreparedItem* info = ItemWithText(run.prepared, 0, "подсказка");
        ASSERT_TRUE(face && info);
        // The expected colours are fixed numbers, so the result must not follow the palette of the
        // machine that prepares the report.
        EXPECT_EQ(face->fill, QColor(0xF0, 0xF0, 0xF0));
        EXPECT_EQ(face->color, QColor(0x33, 0x99, 0xFF));
        EXPECT_EQ(info->fill, QColor(0xFF, 0xFF, 0xE1));
        EXPECT_EQ(info->color, QColor(Qt::black));
    }
}
