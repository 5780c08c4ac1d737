// The preview window and its queue on the offscreen platform, and the exports of a prepared
// report read back by independent readers (the spreadsheet reader, libzip, libxml2's HTML
// parser, the image reader).

#include "app/config/appfolders.h"
#include "app/sheet/uspreadsheet.h"
#include "controls/attabs.h"
#include "controls/speedbuttonex.h"
#include "grid/gridroutines.h"
#include "reports/export/frxexport.h"
#include "reports/preview/freportpreview.h"
#include "reports/preview/frxdialogform.h"
#include "reports/preview/frxpageeditor.h"
#include "reports/preview/frxpreviewex.h"
#include "tests/reports/reportfixture.h"
#include "tests/support/savefileanswer.h"
#include "tests/support/tempdatafolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

#include <libxml/HTMLparser.h>
#include <zip.h>

#include <gtest/gtest.h>

using namespace kv::report;
using namespace kvtest;

namespace {

// A price list: a header line, one line per product of the dataset "Goods", a page footer.
QByteArray PriceListTemplate()
{
    // The numbers after the style are left edge and width, so the two columns start at 0 and 320
    // here and in the data band. The spreadsheet exports rely on header and data sharing these
    // left edges to get two columns.
    const QString header = Band("TfrxPageHeader", "PH", 0, 24,
                                Memo("H1", "Товар", "Font.Style=\"1\"", 0, 300) + Memo("H2", "Цена", "Font.Style=\"1\"", 320, 120));
    const QString data = Band("TfrxMasterData", "MD", 40, 24,
                              Memo("N", "[Goods.\"NAME\"]", "", 0, 300) + Memo("P", "[Goods.\"PRICE\"]", "HAlign=\"haRight\"", 320, 120),
                              "DataSet=\"Goods\"");
    const QString footer = Band("TfrxPageFooter", "PF", 1000, 22, Memo("F", "Страница [Page#]", "", 500, 200));
    return TemplateText(header + data + footer);
}

// Rows count from 1: row i is "Товар i" at the price i * 10, so the sixtieth reads "Товар 60" and
// "600", the pair the export test searches for. Zero rows give a data set with columns only.
std::unique_ptr<TfrxMemoryDataSet> Goods(int rows)
{
    auto ds = std::make_unique<TfrxMemoryDataSet>(QStringList{"NAME", "PRICE"});
    // Has to match the DataSet attribute of the data band and the prefix in [Goods."NAME"], or the
    // template's expressions find no data.
    ds->SetUserName(QStringLiteral("Goods"));
    for (int i = 1; i <= rows; ++i)
        ds->AddRow({QStringLiteral("Товар %1").arg(i), QString::number(i * 10)});
    return ds;
}

// Sixty products: two pages of the price list.
void PrepareGoods(TfrxPreparedReport& out, int rows = 60)
{
    auto report = LoadTemplate(PriceListTemplate());
    auto goods = Goods(rows);
    TfrxPrepareOptions options;
    // The list gets a bare pointer while this function keeps the ownership, so the data set has to
    // live until Prepare has returned.
    options.registerDataSets = [&](TfrxDataSetList& list) { list.Add(goods.get()); };
    TfrxEngine engine(*report, options);
    // A failed ASSERT leaves only this helper, not the test that called it. That is why a caller
    // still has to check the page count before it relies on the result.
    ASSERT_TRUE(engine.Prepare(out));
}

// Texts of the elements with class "t", read by libxml2's HTML parser.
QStringList HtmlTexts(const QString& file)
{
    QStringList texts;
    const QByteArray bytes = ReadFileBytes(file);
    // The byte count is passed along, so the parser does not depend on a closing zero. The
    // encoding is given explicitly, which keeps the Cyrillic texts intact whatever the page
    // declares about itself.
    htmlDocPtr doc = htmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "utf-8",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    // An unparsable file gives an empty list, which the callers' comparisons then report as a
    // failure.
    if (!doc)
        return texts;
    // A std::function, because the lambda has to call itself by name. The loop goes through
    // siblings and the recursion through children, an element before its descendants, so the texts
    // come out in document order.
    std::function<void(xmlNodePtr)> walk = [&](xmlNodePtr node) {
        for (; node; node = node->next) {
            if (node->type == XML_ELEMENT_NODE) {
                // libxml2 returns an allocated copy, or null when the attribute is absent. The
                // comparison takes the whole attribute value, so an element with class="t x" would
                // not count.
                xmlChar* cls = xmlGetProp(node, BAD_CAST "class");
                if (cls && xmlStrcmp(cls, BAD_CAST "t") == 0) {
                    // The content of the element and all its descendants with entities decoded, so
                    // "&amp;lt;" in the file arrives as "&lt;" does in a browser. It is a copy too
                    // and is freed once Qt has taken its own.
                    xmlChar* text = xmlNodeGetContent(node);
                    texts << QString::fromUtf8(reinterpret_cast<const char*>(text));
                    xmlFree(text);
                }
                // Stands outside the class check because elements of other classes have a copy to
                // release as well.
                xmlFree(cls);
            }
            walk(node->children);
        }
    };
    walk(xmlDocGetRootElement(doc));
    xmlFreeDoc(doc);
    return texts;
}

} // namespace

// An order's lines as a spreadsheet takes them: exactly the report's columns (the page number,
// whose left edge lies between two of them, adds no column and no line), and the quantities and
// prices as numbers shown with the report's decimals, not their texts.
TEST(ReportExport, SpreadSheetsGetTheReportsColumnsAndItsNumbers)
{
    // Ends in the middle of an attribute on purpose: each memo appends its own quoted format, so
    // numeric + "\"%g\"" completes DisplayFormat.FormatStr="%g".
    const QString numeric = "DisplayFormat.Kind=\"fkNumeric\" HAlign=\"haRight\" DisplayFormat.FormatStr=";
    const QString header = Band("TfrxPageHeader", "PH", 0, 24,
                                Memo("H1", "Товар", "", 0, 300) + Memo("H2", "Кол-во", "", 300, 80)
                                    + Memo("H3", "Цена", "", 380, 90));
    const QString data = Band("TfrxMasterData", "MD", 40, 24,
                              Memo("N", "[Goods.\"NAME\"]", "", 0, 300)
                                  + Memo("Q", "[Goods.\"QTY\"]", numeric + "\"%g\"", 300, 80)
                                  + Memo("P", "[Goods.\"PRICE\"]", numeric + "\"%2.2n\"", 380, 90),
                              "DataSet=\"Goods\"");
    // Left edge 350 falls between the columns at 300 and 380. An exporter that made a column of
    // each left edge, footers included, would produce four columns here instead of three.
    const QString footer = Band("TfrxPageFooter", "PF", 1000, 22, Memo("F", "[Page#]", "HAlign=\"haRight\"", 350, 100));
    auto report = LoadTemplate(TemplateText(header + data + footer));
    auto goods = std::make_unique<TfrxMemoryDataSet>(QStringList{"NAME", "QTY", "PRICE"});
    goods->SetUserName(QStringLiteral("Goods"));
    // The values are stored as strings. The numeric kind in the template is what has to turn them
    // into number cells in the export.
    goods->AddRow({QStringLiteral("Дрель"), "2", "4590.5"});
    goods->AddRow({QStringLiteral("Сверло"), "10", "12"});
    TfrxPrepareOptions options;
    options.registerDataSets = [&](TfrxDataSetList& list) { list.Add(goods.get()); };
    TfrxEngine engine(*report, options);
    TfrxPreparedReport prepared;
    ASSERT_TRUE(engine.Prepare(prepared));
    QTemporaryDir dir;

    const QString csv = dir.filePath("order.csv");
    ASSERT_TRUE(ExportToSpreadSheet(prepared, csv));
    QFile csvFile(csv);
    ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
    // Accepts both line endings and drops the empty piece after the last one, so the count below
    // is of lines with content.
    QStringList lines = QString::fromUtf8(csvFile.readAll()).split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
    for (QString& line : lines)
        line = line.trimmed();
    // One header and two products. A footer written as a line would make it four.
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], "Товар;Кол-во;Цена");
    // Stops after the first digit of the price, so the check holds whichever thousands and decimal
    // separators the CSV uses. The count of semicolons below then shows that the price did not
    // split into further fields.
    EXPECT_TRUE(lines[1].startsWith("Дрель;2;4")) << lines[1].toStdString();
    EXPECT_EQ(lines[1].count(';'), 2) << lines[1].toStdString();

    // Cells are addressed as row, then column, both from zero: (1, 2) is the price of the first
    // product.
    for (const char* ext : {"xlsx", "ods"}) {
        SCOPED_TRACE(ext);
        const QString file = dir.filePath(QStringLiteral("order.") + QLatin1String(ext));
        ASSERT_TRUE(ExportToSpreadSheet(prepared, file));
        auto sheet = TSpreadSheetRW::CreateReader();
        sheet->Open(file);
        EXPECT_EQ(sheet->ColCount(), 3);
        EXPECT_EQ(sheet->RowCount(), 3);
        using T = TSpreadSheetRW::CellType;
        // The casts to int give a failing check plain numbers to print.
        EXPECT_EQ(int(sheet->GetCellType(0, 2)), int(T::Text));
        EXPECT_EQ(int(sheet->GetCellType(1, 0)), int(T::Text));
        EXPECT_EQ(int(sheet->GetCellType(1, 1)), int(T::Number));
        EXPECT_EQ(int(sheet->GetCellType(1, 2)), int(T::Number));
        // The stored value, not its display: with the two decimals of the format it would read
        // "4590.50".
        EXPECT_EQ(sheet->GetCellText(1, 2), "4590.5");
        EXPECT_EQ(sheet->GetCellText(2, 1), "10");
    }
    const QByteArray styles = ZipEntry(dir.filePath("order.xlsx"), "xl/styles.xml");
    // The template's "%2.2n" has to arrive as a cell format with two decimals. This is looked up
    // in the package itself, since the reader above shows only values and cell types.
    EXPECT_TRUE(styles.contains("formatCode=\"0.00\"")) << styles.toStdString();
}

TEST(ReportExport, EachFormatReadsBack)
{
    TfrxPreparedReport prepared;
    PrepareGoods(prepared);
    // The counts of two further down (headers, pictures, tables, slides) all rest on this page
    // count, so the test stops here if it differs.
    ASSERT_EQ(prepared.PageCount(), 2);
    QTemporaryDir dir;

    // the texts by position: one column per left edge, a row per line, the pages one after another
    for (const char* ext : {"xlsx", "ods", "csv"}) {
        SCOPED_TRACE(ext);
        const QString file = dir.filePath(QStringLiteral("prices.") + QLatin1String(ext));
        QString error;
        ASSERT_TRUE(ExportToSpreadSheet(prepared, file, &error)) << error.toStdString();
        auto sheet = TSpreadSheetRW::CreateReader();
        sheet->Open(file);
        EXPECT_EQ(sheet->GetCellText(0, 0), "Товар");
        EXPECT_EQ(sheet->GetCellText(0, 1), "Цена");
        EXPECT_EQ(sheet->GetCellText(1, 0), "Товар 1");
        EXPECT_EQ(sheet->GetCellText(1, 1), "10");
        // Stays -1 when the last product is missing. Row 0 is the header, so a hit has to be
        // greater than 0.
        int found = -1;
        for (int r = 0; r < sheet->RowCount(); ++r)
            if (sheet->GetCellText(r, 0) == "Товар 60")
                found = r;
        ASSERT_GT(found, 0);
        EXPECT_EQ(sheet->GetCellText(found, 1), "600");
        // each page's header is a row of its own; the page footers are no row of the table
        QStringList headers, footers;
        // Headers are compared as whole texts, because each product name also begins with "Товар".
        // Footers are matched by their beginning, since they end in a page number.
        for (int r = 0; r < sheet->RowCount(); ++r)
            for (int c = 0; c < sheet->ColCount(); ++c) {
                if (sheet->GetCellText(r, c).startsWith("Страница"))
                    footers << sheet->GetCellText(r, c);
                if (sheet->GetCellText(r, c) == "Товар")
                    headers << sheet->GetCellText(r, c);
            }
        EXPECT_EQ(headers.size(), 2);
        EXPECT_EQ(footers, QStringList());
        EXPECT_EQ(sheet->ColCount(), 2) << "the report's two columns";
    }

    // JPEG: a file per page, at the resolution asked for
    TfrxJpegOptions jpeg;
    // Well below the 96 units per inch of the prepared pages, so a picture saved at the page's own
    // size would fail the size check.
    jpeg.dpi = 60;
    jpeg.quality = 70;
    QString error;
    const QStringList pictures = ExportToJpeg(prepared, dir.filePath("trumb.jpg"), jpeg, &error);
    // The page number goes between the base name and the extension, counted from 1.
    EXPECT_EQ(pictures, QStringList({dir.filePath("trumb.1.jpg"), dir.filePath("trumb.2.jpg")})) << error.toStdString();
    QImageReader reader(dir.filePath("trumb.1.jpg"));
    EXPECT_EQ(reader.format(), "jpeg");
    // Page sizes are in 96ths of an inch, so at 60 dpi a picture has 0.625 of them as pixels: an
    // A4 width of about 794 becomes about 496. The tolerance of one pixel covers rounding.
    const QSizeF page = prepared.Pages()[0].size * (60.0 / 96.0);
    EXPECT_NEAR(reader.size().width(), page.width(), 1.0);
    EXPECT_NEAR(reader.size().height(), page.height(), 1.0);
    // Pages are chosen by their number from 1, and a lone page keeps its number in the file name:
    // "one.2.jpg", not "one.1.jpg".
    jpeg.pages = {2};
    EXPECT_EQ(ExportToJpeg(prepared, dir.filePath("one.jpg"), jpeg), QStringList({dir.filePath("one.2.jpg")}));

    // HTML: parsed, the texts in page order
    ASSERT_TRUE(ExportToHtml(prepared, dir.filePath("prices.html"), &error)) << error.toStdString();
    const QStringList html = HtmlTexts(dir.filePath("prices.html"));
    // first() and last() need a list with something in it, so an empty result has to end the test
    // here.
    ASSERT_FALSE(html.isEmpty());
    EXPECT_EQ(html.first(), "Товар");
    EXPECT_TRUE(html.contains("Товар 60"));
    // The footer of the second page closes the document, so unlike the spreadsheets the HTML does
    // keep the page footers.
    EXPECT_EQ(html.last(), "Страница 2");

    // DOCX and PPTX: the texts as texts, in packages of well-formed parts
    struct OfficeCase {
        const char* name;
        TfrxOfficeKind kind;
        const char* main;
        // Counted in the main part and expected once per page: a table for each page in DOCX, a
        // slide entry for each in PPTX. The blank after "<p:sldId" keeps the enclosing
        // "<p:sldIdLst>" out of the count.
        const char* marker;
    };
    const OfficeCase office[] = {
        {"prices.docx", TfrxOfficeKind::Docx, "word/document.xml", "<w:tbl>"},
        {"prices.pptx", TfrxOfficeKind::Pptx, "ppt/presentation.xml", "<p:sldId "},
    };
    for (const OfficeCase& c : office) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QLatin1String(c.name));
        ASSERT_TRUE(ExportToOffice(prepared, file, c.kind, &error)) << error.toStdString();
        const QByteArray types = ZipEntry(file, "[Content_Types].xml");
        EXPECT_TRUE(WellFormed(types));
        const QByteArray main = ZipEntry(file, c.main);
        EXPECT_TRUE(WellFormed(main));
        if (c.kind == TfrxOfficeKind::Docx) {
            EXPECT_EQ(main.count(c.marker), 2);
            // Begins at the closing bracket of the tag, so attributes on w:t do not matter, but
            // the whole text has to sit in a single run.
            EXPECT_TRUE(main.contains(">Товар 60</w:t>"));
            EXPECT_TRUE(main.contains(">Страница 2</w:t>"));
        } else {
            EXPECT_EQ(main.count(c.marker), 2);
            // The first product and the second page's footer show that each page's texts went to
            // the slide of that page.
            EXPECT_TRUE(ZipEntry(file, "ppt/slides/slide1.xml").contains("<a:t>Товар 1</a:t>"));
            EXPECT_TRUE(ZipEntry(file, "ppt/slides/slide2.xml").contains("<a:t>Страница 2</a:t>"));
        }
        if (c.kind == TfrxOfficeKind::Pptx)
            for (const char* part : {"ppt/slides/slide2.xml", "ppt/slideMasters/slideMaster1.xml",
                                     "ppt/slideLayouts/slideLayout1.xml", "ppt/theme/theme1.xml",
                                     "ppt/_rels/presentation.xml.rels"}) {
                SCOPED_TRACE(part);
                EXPECT_TRUE(WellFormed(ZipEntry(file, part)));
                // Checked apart from the form, so that a part absent from the package is reported
                // as such.
                EXPECT_FALSE(ZipEntry(file, part).isEmpty());
            }
    }
}

TEST(ReportExport, ACellTextThatLooksLikeMarkupStaysText)
{
    TfrxPreparedReport prepared;
    auto report = LoadTemplate(TemplateText(Band("TfrxReportTitle", "T", 0, 30, Memo("M", "<b>1 & 2</b>"))));
    TfrxEngine engine(*report);
    ASSERT_TRUE(engine.Prepare(prepared));
    QTemporaryDir dir;
    ASSERT_TRUE(ExportToHtml(prepared, dir.filePath("m.html")));
    // Had the exporter written the text unescaped, the parser would have made a bold element of it
    // and returned "1 & 2" without the tags.
    EXPECT_EQ(HtmlTexts(dir.filePath("m.html")), QStringList({"<b>1 & 2</b>"}));
}

TEST(ReportExport, FileNamesLoseTheCharactersFilesCannotHave)
{
    // The flag picks the function under test: CleanReportFileName for a full path,
    // ReplaceFileNameChars for a bare text. In the second case nine forbidden characters give nine
    // dashes, so runs are not merged. In the third the folder "x:y" keeps its colon while
    // "отчет:1?.pdf" becomes "отчет 1 .pdf".
    struct Case {
        const char* name;
        const char* text;
        bool path; // a chosen file: only its bare name is cleaned
        char with;
        const char* expected;
    } cases[] = {
        {"title", "Итоги: март?", false, '-', "Итоги- март-"},
        {"every character", "a\"*/:<>?\\|b", false, '-', "a---------b"},
        {"chosen file", "/tmp/x:y/отчет:1?.pdf", true, ' ', "/tmp/x:y/отчет 1 .pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(c.path ? CleanReportFileName(text, QLatin1Char(c.with)) : ReplaceFileNameChars(text, QLatin1Char(c.with)),
                  QString::fromUtf8(c.expected));
    }
}

// --- The window and the queue ---------------------------------------------------------------

class ReportPreviewWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folders are filled in before the global pointer is set and before the template is
        // written, as both the test and the windows find the template through ReportsPath.
        folders.Init(files.dataDir());
        kv::AppFolders = &folders;
        QDir().mkpath(folders.ReportsPath);
        QFile f(folders.ReportsPath + "prices.fr3");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(PriceListTemplate());
        f.close();
        // the report module's seam: each window gets its own products
        SetReportPreviewDataSetsHook([this](TfReportPreview& window, TfrxDataSetList&,
                                            std::vector<std::unique_ptr<TfrxDataSet>>& owned) {
            // Records the moment a window asks for its data, so the order in this list is the
            // order in which preparations began. A window that still waits is absent from it.
            started << &window;
            // Ownership passes to the window's own list. The row count is read here, not when the
            // window opens, so a test can change it between two preparations.
            owned.push_back(Goods(rows));
        });
    }
    void TearDown() override
    {
        // Windows go first, while the hook and the folders they may use are still set. A window
        // that a test has already destroyed must have been taken off the list, or it would be
        // deleted twice.
        for (TfReportPreview* w : windows)
            delete w;
        SetReportPreviewDataSetsHook(nullptr);
        kv::AppFolders = nullptr;
    }
    TfReportPreview* Open(const QString& title, const QString& file = "prices.fr3")
    {
        // Opening does not start the preparation; a test calls QueueReportPreview for that. This
        // leaves room to set the row count or a timer in between.
        TfReportPreview* w = ShowReportPreview(nullptr, file, 3, title);
        windows << w;
        return w;
    }

    TempDataFolder files{false};
    kv::TAppFolders folders;
    // Products for the next preparation that starts. Sixty fill two pages; the tests that need a
    // long preparation raise it.
    int rows = 60;
    // For comparing only: after a test deletes a window, its pointer here still stands but must
    // not be followed.
    QList<TfReportPreview*> started;
    QList<TfReportPreview*> windows;
};

TEST_F(ReportPreviewWindow, TheSecondReportWaitsForTheFirstAndNeitherClosesMeanwhile)
{
    rows = 400; // long enough to queue the second one while the first prepares
    TfReportPreview* first = Open("Первый");
    TfReportPreview* second = Open("Второй");
    bool checked = false;
    // The timer fires as soon as events are processed, which happens inside
    // QueueReportPreview(first) while that report is being prepared. The checks therefore see the
    // first window in the middle of its work, and `checked` proves that they ran before the call
    // returned.
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(first->Busy());
        QueueReportPreview(second);
        EXPECT_TRUE(second->Queued());
        EXPECT_FALSE(second->Busy());
        EXPECT_EQ(started, QList<TfReportPreview*>({first}));
        // neither the preparing nor the waiting window may close
        EXPECT_FALSE(first->CloseQuery());
        EXPECT_FALSE(second->CloseQuery());
        // The same button serves two actions: it cancels during the preparation and closes
        // afterwards.
        EXPECT_EQ(first->ButtonClose->Action(), first->aCancel);
        EXPECT_FALSE(first->aPrint->isEnabled());
        checked = true;
    });
    QueueReportPreview(first);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(first->Finished());
    EXPECT_FALSE(first->Queued());
    EXPECT_TRUE(first->CloseQuery());
    EXPECT_EQ(first->ButtonClose->Action(), first->aClose);
    EXPECT_EQ(first->TabColor(), kReportReadyTabColor);
    // The first window is done when its call returns. The second starts from the event loop later,
    // so it has to be waited for.
    QTRY_VERIFY(second->Finished());
    EXPECT_EQ(started, QList<TfReportPreview*>({first, second}));
    EXPECT_TRUE(PreviewListManager().Windows().isEmpty());
    EXPECT_EQ(second->Prepared().PageCount(), first->Prepared().PageCount());
    // The label beside the page box shows the total, for example "из 2".
    EXPECT_EQ(second->OfNL->text(), QStringLiteral("из %1").arg(second->Prepared().PageCount()));
}

TEST_F(ReportPreviewWindow, InTheContainerTheDocumentStaysOpenWhileBusyAndItsTabTurnsGreen)
{
    QMdiArea area;
    area.resize(900, 600);
    // The global is needed only while the window opens, which is when it becomes a document of the
    // area. Cleared right after, it cannot lead another window to an area that is gone when the
    // test ends.
    kv::MultiDocContainer = &area;
    rows = 400;
    TfReportPreview* w = Open("В контейнере");
    kv::MultiDocContainer = nullptr;
    // Becomes null when the document is destroyed, so the test can ask whether it still exists
    // without touching freed memory.
    QPointer<kv::TChildDoc> doc = w->ChildDoc();
    ASSERT_TRUE(doc);
    kv::TATTabData tab;
    // The tab lives on the stack of this test, so the pointer has to be taken back before the
    // document closes.
    doc->DockedTab = &tab;
    bool refused = false;
    QTimer::singleShot(0, [&] {
        // close() returns false when the document refuses. The check after it shows that the
        // document was not destroyed all the same.
        refused = !doc->close();
        EXPECT_TRUE(doc);
    });
    QueueReportPreview(w);
    EXPECT_TRUE(refused);
    EXPECT_EQ(tab.TabColor, kReportReadyTabColor);
    doc->DockedTab = nullptr;
    // The window goes with its document, so the fixture has to forget it before TearDown would
    // delete it again.
    windows.removeAll(w);
    EXPECT_TRUE(doc->close());
    // The destruction is waited for, as it may happen only when the event loop runs after close()
    // has returned.
    QTRY_VERIFY(!doc);
}

TEST_F(ReportPreviewWindow, ClosingAFinishedWindowLeavesThePreparingOneAlone)
{
    TfReportPreview* done = Open("Готов");
    QueueReportPreview(done);
    ASSERT_TRUE(done->Finished());
    rows = 400;
    TfReportPreview* running = Open("Идет");
    bool closed = false;
    // Runs in the middle of the second preparation, so one window is deleted while the engine of
    // another is at work. An ASSERT that fails in here leaves only the lambda, and `closed` then
    // stays false and fails the test below.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(running->Busy());
        EXPECT_TRUE(done->CloseQuery());
        windows.removeAll(done);
        delete done;
        closed = true;
    });
    QueueReportPreview(running);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(running->Finished());
    // Four hundred lines of 24 units are 9600 units tall and an A4 page is about 1123, so a
    // complete report needs at least nine pages. Fewer than six would mean that it was cut short.
    EXPECT_GT(running->Prepared().PageCount(), 5);
}

TEST_F(ReportPreviewWindow, CancelEndsThePreparationAndTheNextOneStarts)
{
    // Enough lines for the preparation to be still running when the timer fires.
    rows = 2000;
    TfReportPreview* cancelled = Open("Отмена");
    TfReportPreview* next = Open("Следующий");
    QTimer::singleShot(0, [&] {
        // The running report already has its 2000 products. Only the next one reads the new count,
        // which gives the two pages checked at the end.
        rows = 60;
        QueueReportPreview(next);
        cancelled->ButtonClose->Click(); // the close button cancels while busy
    });
    QueueReportPreview(cancelled);
    EXPECT_TRUE(cancelled->Finished());
    // A cancelled report keeps none of the pages made so far, yet its window counts as finished
    // and can be closed.
    EXPECT_EQ(cancelled->Prepared().PageCount(), 0);
    EXPECT_EQ(cancelled->ButtonClose->Action(), cancelled->aClose);
    QTRY_VERIFY(next->Finished());
    EXPECT_EQ(next->Prepared().PageCount(), 2);
}

TEST_F(ReportPreviewWindow, AMissingTemplatePreparesAnEmptyReport)
{
    // The file does not exist in the reports folder. The window still has to reach its finished
    // state, because the queue waits for the one in front.
    TfReportPreview* w = Open("Нет", "missing.fr3");
    QueueReportPreview(w);
    EXPECT_TRUE(w->Finished());
    EXPECT_EQ(w->Prepared().PageCount(), 0);
    EXPECT_EQ(w->OfNL->text(), "из 0");
    EXPECT_FALSE(w->aPageNext->isEnabled());
}

TEST_F(ReportPreviewWindow, ZoomStopsAtItsLimitsAndPagesMove)
{
    TfReportPreview* w = Open("Отчет: итоги");
    EXPECT_EQ(w->windowTitle(), "Отчет: итоги");
    // The title keeps its colon on the window, but the proposed file name gets a dash for it.
    EXPECT_EQ(w->PdfFileName(), "Отчет- итоги.pdf");
    QueueReportPreview(w);
    ASSERT_EQ(w->Prepared().PageCount(), 2);

    // Twenty is only an upper bound: the window disables the action at its limit and the remaining
    // rounds do nothing. The same holds for zooming out below.
    for (int i = 0; i < 20; ++i)
        if (w->aZoomPlus->isEnabled())
            w->aZoomPlus->trigger();
    EXPECT_EQ(w->ZoomTrackBar->value(), 200);
    EXPECT_EQ(w->aZoom->text(), "200%");
    EXPECT_DOUBLE_EQ(w->Preview()->Zoom(), 2.0);
    EXPECT_FALSE(w->aZoomPlus->isEnabled());
    for (int i = 0; i < 20; ++i)
        if (w->aZoomMinus->isEnabled())
            w->aZoomMinus->trigger();
    EXPECT_EQ(w->ZoomTrackBar->value(), 25);
    EXPECT_EQ(w->aZoom->text(), "25%");
    EXPECT_FALSE(w->aZoomMinus->isEnabled());
    EXPECT_TRUE(w->aZoomPlus->isEnabled());
    w->MenuItemZoomClick(150);
    EXPECT_EQ(w->ZoomTrackBar->value(), 150);
    // The menu passes a percentage, or -1 for the page width.
    w->MenuItemZoomClick(-1);
    EXPECT_EQ(w->Preview()->ZoomMode(), TfrxPreviewEx::TZoomMode::PageWidth);
    // Page width leaves 20 pixels of the view free. With a view of 820 and a page of 794 units the
    // zoom is 800 / 794, about 1.008, and the label below shows it rounded as "101%".
    EXPECT_NEAR(w->Preview()->Zoom() * w->Prepared().Pages()[0].size.width(), w->Preview()->viewport()->width() - 20, 1);
    EXPECT_EQ(w->aZoom->text(), QString::number(std::lround(w->Preview()->Zoom() * 100)) + "%");
    w->MenuItemZoomClick(150); // back to the percentage the track bar holds
    EXPECT_EQ(w->Preview()->ZoomMode(), TfrxPreviewEx::TZoomMode::Percent);
    EXPECT_EQ(w->aZoom->text(), "150%");

    struct Step {
        const char* name;
        QAction* action;
        int page;
    };
    EXPECT_FALSE(w->aPageFirst->isEnabled());
    EXPECT_FALSE(w->aPagePrior->isEnabled());
    // The order of the steps matters: the pages go 1, 2, 1, 2, 1, so each action is enabled when
    // its turn comes. From page 1, "prior" and "first" are disabled, as checked just above.
    for (const Step& s : {Step{"next", w->aPageNext, 2}, Step{"prior", w->aPagePrior, 1}, Step{"last", w->aPageLast, 2},
                          Step{"first", w->aPageFirst, 1}}) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(s.action->isEnabled());
        s.action->trigger();
        EXPECT_EQ(w->Preview()->PageNo(), s.page);
        EXPECT_EQ(w->PageE->text(), QString::number(s.page));
    }
    w->PageE->setText("2");
    QTest::keyClick(w->PageE, Qt::Key_Return);
    EXPECT_EQ(w->Preview()->PageNo(), 2);
    EXPECT_FALSE(w->aPageNext->isEnabled());
    EXPECT_FALSE(w->aPageLast->isEnabled());
    // There are two pages, so 99 is refused and the box returns to the page that is shown.
    w->PageE->setText("99");
    QTest::keyClick(w->PageE, Qt::Key_Return);
    EXPECT_EQ(w->PageE->text(), "2");
}

TEST_F(ReportPreviewWindow, PreviewKeepsOnlyTheLastPagesRendered)
{
    rows = 400;
    TfReportPreview* w = Open("Кэш");
    QueueReportPreview(w);
    TfrxPreviewEx* preview = w->Preview();
    // The loop below asks for the pages with indices 0 to 7, so there have to be that many.
    ASSERT_GT(preview->PageCount(), 8);
    for (int i = 0; i < 8; ++i)
        preview->PageImage(i);
    EXPECT_EQ(preview->CachedPageCount(), TfrxPreviewEx::kCachedPages);
    // The page rendered last is still in the cache, and asking for it again must not let the cache
    // grow past its limit.
    const QImage again = preview->PageImage(7);
    EXPECT_EQ(preview->CachedPageCount(), TfrxPreviewEx::kCachedPages);
    EXPECT_EQ(again.size(), preview->PageImage(7).size());
}

TEST_F(ReportPreviewWindow, ExportsGoWhereTheUserSaysWithTheNameCleaned)
{
    TfReportPreview* w = Open("Итоги");
    QueueReportPreview(w);
    QTemporaryDir out;
    QStringList captions;
    {
        QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
        // Has to exist before the action is triggered, since it answers the save dialog that opens
        // inside trigger(). The block ends its life before the next answer is set up.
        SaveFileAnswer answer(out.filePath("a:b|.pdf"), QStringLiteral(KOVREL_BINARY_DIR "/screenshots/reportexport-savedialog.png"));
        w->aExportPDF->trigger();
        ASSERT_TRUE(answer->accepted);
        captions << answer->caption;
        EXPECT_TRUE(answer->proposed.endsWith("/Итоги.pdf")) << answer->proposed.toStdString();
    }
    // The colon and the bar each turn into a blank: "a:b|.pdf" is written as "a b .pdf". The check
    // after the PDF header makes sure that no file carries the name as typed.
    const QByteArray pdf = ReadFileBytes(out.filePath("a b .pdf"));
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    EXPECT_FALSE(QFile::exists(out.filePath("a:b|.pdf")));

    struct Case {
        const char* item;
        const char* file;
    };
    for (const Case& c : {Case{"ExportMenuItemXLSX", "itogi.xlsx"}, Case{"ExportMenuItemODS", "itogi.ods"},
                          Case{"ExportMenuItemCSV", "itogi.csv"}, Case{"ExportMenuItemDOCX", "itogi.docx"},
                          Case{"ExportMenuItemPPT", "itogi.pptx"}, Case{"ExportMenuItemHTML", "itogi.html"}}) {
        SCOPED_TRACE(c.item);
        // Items are found by object name, so renaming one in the window breaks this test even if
        // its caption stays the same.
        auto* action = w->PopupMenuExport->findChild<QAction*>(QLatin1String(c.item));
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->isVisible());
        SaveFileAnswer answer(out.filePath(c.file));
        action->trigger();
        EXPECT_TRUE(answer->accepted);
        captions << answer->caption;
        // The proposal is the report's title with the suffix of the chosen format, whatever name
        // the user then gives.
        EXPECT_EQ(QFileInfo(answer->proposed).completeBaseName(), "Итоги");
        EXPECT_EQ(QFileInfo(answer->proposed).suffix(), QFileInfo(c.file).suffix());
        EXPECT_GT(QFileInfo(out.filePath(c.file)).size(), 0);
    }
    // One dialog for the PDF and six for the menu items. None of their captions may speak of an
    // export as pictures.
    EXPECT_EQ(captions.size(), 7);
    EXPECT_EQ(captions.filter("картинками").size(), 0);
}

// The first JPEG quantisation value of the first DCT picture in a PDF (2 at quality 95, 5 at
// 85 with the usual tables) and that picture's width.
std::pair<int, int> PdfJpegQualityMark(const QByteArray& pdf)
{
    const int filter = pdf.indexOf("/DCTDecode");
    if (filter < 0)
        return {-1, -1};
    // The filter name stands inside the picture's dictionary, so the search goes back to where
    // that dictionary opens and takes the width from there.
    const int dict = pdf.lastIndexOf("<<", filter);
    const int widthAt = pdf.indexOf("/Width", dict);
    // Reads the 12 bytes after the six of "/Width" and cuts them at the first blank or slash: both
    // " 625 /Height" and " 625/Height" give 625. Without a width the result is -1.
    const int width = widthAt < 0 ? -1 : pdf.mid(widthAt + 6, 12).trimmed().split(' ').value(0).split('/').value(0).toInt();
    const int soi = pdf.indexOf(QByteArray("\xFF\xD8\xFF", 3), filter);
    const int dqt = soi < 0 ? -1 : pdf.indexOf(QByteArray("\xFF\xDB", 2), soi);
    // After the two marker bytes come two of length and one of precision and table number, so the
    // first value is the byte at offset 5. The cast keeps values above 127 from turning negative
    // where char is signed.
    return {dqt < 0 ? -1 : int(static_cast<unsigned char>(pdf.at(dqt + 5))), width};
}

// Exported from the window: the PDF keeps its pictures at quality 95 and 300 dpi; DOCX and
// PPTX hold the texts as texts, and the picture as a picture.
TEST_F(ReportPreviewWindow, ExportsKeepPictureQualityAndEditableTexts)
{
    QImage photo(1200, 1200, QImage::Format_RGB32);
    // A fine pattern instead of one flat colour, so the JPEG holds real detail in each part of the
    // picture.
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    const QString photoFile = folders.ReportsPath + "photo.jpg";
    // Saved at quality 100, so the value found in the PDF is that of the export and not one
    // carried over from this file.
    ASSERT_TRUE(photo.save(photoFile, "JPEG", 100));
    const QString picture = QStringLiteral("<TfrxPictureView Name=\"Photo\" Left=\"500\" Top=\"0\" Width=\"200\" "
                                           "Height=\"200\" FileLink=\"%1\"/>")
                                .arg(photoFile);
    const QString header = Band("TfrxPageHeader", "PH", 0, 210,
                                Memo("H1", "Товар", "Font.Style=\"1\"", 0, 300) + Memo("H2", "Цена", "Font.Style=\"1\"", 320, 120)
                                    + picture);
    const QString data = Band("TfrxMasterData", "MD", 230, 24,
                              Memo("N", "[Goods.\"NAME\"]", "", 0, 300) + Memo("P", "[Goods.\"PRICE\"]", "HAlign=\"haRight\"", 320, 120),
                              "DataSet=\"Goods\"");
    QFile f(folders.ReportsPath + "photo.fr3");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(TemplateText(header + data));
    f.close();
    // Few enough for a single page. The photo sits in the page header and would appear once more
    // on each further page, which would upset the counts of one below.
    rows = 5;
    TfReportPreview* w = Open("Фото", "photo.fr3");
    QueueReportPreview(w);
    QTemporaryDir out;
    // The answer lives until the action has finished, and the path goes back to the caller for
    // reading. EXPECT is used because ASSERT cannot stand in a lambda that returns a value.
    const auto exportTo = [&](QAction* action, const char* file) {
        SaveFileAnswer answer(out.filePath(file));
        action->trigger();
        EXPECT_TRUE(answer->accepted) << file;
        return out.filePath(file);
    };
    const auto [quantisation, width] = PdfJpegQualityMark(ReadFileBytes(exportTo(w->aExportPDF, "foto.pdf")));
    EXPECT_EQ(quantisation, 2) << "quality 95";
    // 200 units at 96 per inch are 2.083 inches, which at 300 dpi makes 625 pixels. The source has
    // 1200, so the export has scaled it down.
    EXPECT_NEAR(width, 625, 1) << "200 template pixels at 300 dpi";

    const QString docx = exportTo(w->PopupMenuExport->findChild<QAction*>(QStringLiteral("ExportMenuItemDOCX")), "foto.docx");
    const QByteArray document = ZipEntry(docx, "word/document.xml");
    EXPECT_TRUE(WellFormed(document));
    EXPECT_TRUE(document.contains("<w:tbl>"));
    EXPECT_TRUE(document.contains(">Товар 5</w:t>"));
    EXPECT_TRUE(document.contains("<w:b/>")) << "the header keeps its bold";
    EXPECT_EQ(document.count("<wp:inline"), 1) << "one picture: the photo";
    // Byte for byte the same file: the office exports embed the JPEG as it is and do not encode it
    // again, which would cost quality.
    EXPECT_EQ(ZipEntry(docx, "word/media/image1.jpeg"), ReadFileBytes(photoFile));

    const QString pptx = exportTo(w->PopupMenuExport->findChild<QAction*>(QStringLiteral("ExportMenuItemPPT")), "foto.pptx");
    const QByteArray slide = ZipEntry(pptx, "ppt/slides/slide1.xml");
    EXPECT_TRUE(WellFormed(slide));
    EXPECT_TRUE(slide.contains("<a:t>Товар 5</a:t>"));
    EXPECT_EQ(slide.count("<p:pic>"), 1);
    EXPECT_EQ(ZipEntry(pptx, "ppt/media/image1.jpeg"), ReadFileBytes(photoFile));
}

TEST_F(ReportPreviewWindow, PrintsToAPdfPrinterAndEditsAPage)
{
    TfReportPreview* w = Open("Печать");
    QueueReportPreview(w);
    QTemporaryDir out;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out.filePath("printed.pdf"));
    ASSERT_TRUE(w->Preview()->PrintTo(printer));
    const QByteArray pdf = ReadFileBytes(out.filePath("printed.pdf"));
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    // Counts page objects. The last character class excludes "/Type /Pages", the node of the page
    // tree. Latin-1 maps each byte to one character, so the expression can run over the binary
    // parts as well.
    EXPECT_EQ(QString::fromLatin1(pdf).count(QRegularExpression("/Type\\s*/Page[^s]")), 2);
    EXPECT_TRUE(pdf.contains("/MediaBox [0 0 595")); // A4 in points

    TfrxPageEditor editor(w->Prepared().Pages()[0]);
    QTableWidget* list = editor.List();
    ASSERT_GT(list->rowCount(), 2);
    EXPECT_EQ(list->item(0, 0)->text(), "Товар");
    // Changes only the list of the editor. The prepared page takes the new text when Apply is
    // called.
    list->item(0, 0)->setText("Наименование");
    editor.Apply();
    EXPECT_EQ(PageTexts(w->Prepared())[0].first(), "Наименование");
}

TEST_F(ReportPreviewWindow, Screenshot)
{
    // the toolbar pictures of the program's icon set
    auto toolbar = ToolbarIconSet();
    // The picture with index 47 is asked for next, so a set that is too short has to end the test
    // before that.
    ASSERT_GT(toolbar->Count(), 53);
    ASSERT_FALSE(toolbar->Image(47).isNull());
    // The lambda holds a reference to the local icon set, so the source is reset at the end of the
    // test, before the set is destroyed. It is in place before the window opens, so that the
    // window can take its pictures from it.
    kv::SetGridImageSource([&] { return kv::TGridImages{toolbar.get(), nullptr, nullptr, nullptr, nullptr}; });
    TfReportPreview* w = Open("Прайс-лист: март");
    QueueReportPreview(w);
    w->resize(900, 640);
    w->MenuItemZoomClick(-1);
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(w->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/reportpreview.png")));
    kv::SetGridImageSource(nullptr);
}

namespace {

// A title showing what the dialog page's controls hold.
QByteArray DialogTemplate()
{
    const QString dialog = QStringLiteral(
        "<TfrxDialogPage Name=\"DialogPage1\" Caption=\"Параметры\" Width=\"300\" Height=\"140\">"
        "<TfrxLabelControl Name=\"L1\" Left=\"8\" Top=\"8\" Width=\"120\" Height=\"20\" Caption=\"Покупатель\"/>"
        "<TfrxEditControl Name=\"Edit1\" Left=\"130\" Top=\"8\" Width=\"160\" Height=\"22\" Text=\"прежний\"/>"
        "<TfrxCheckBoxControl Name=\"CB\" Left=\"8\" Top=\"40\" Width=\"200\" Height=\"20\" Caption=\"С итогами\" Checked=\"False\"/>"
        "<TfrxButtonControl Name=\"BOk\" Left=\"120\" Top=\"100\" Width=\"80\" Height=\"26\" Caption=\"ОК\" ModalResult=\"1\"/>"
        "<TfrxButtonControl Name=\"BCancel\" Left=\"210\" Top=\"100\" Width=\"80\" Height=\"26\" Caption=\"Отмена\" ModalResult=\"2\"/>"
        "</TfrxDialogPage>");
    // Both controls show in a single text: with the stored values it reads "прежний нет", and
    // after the edit and the check box have been filled in, "Иванов да".
    return TemplateText(Band("TfrxReportTitle", "RT", 0, 30, Memo("M", "[Edit1.Text] [IIF(CB.Checked, 'да', 'нет')]")),
                        QString(), QString(), QString(), dialog);
}

// Answers the next dialog form: fills it through `fill`, then presses the named button.
void AnswerDialog(std::function<void(TfrxDialogForm&)> fill, const char* button, bool* shown)
{
    // The call that shows the dialog does not return until it is answered, so the answer has to
    // come from a timer armed beforehand. If no form is visible yet, the function arms itself
    // again for another 10 ms. `shown` has to stay valid until the form has been answered.
    QTimer::singleShot(10, [fill, button, shown] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<TfrxDialogForm*>(w); form && form->isVisible()) {
                *shown = true;
                fill(*form);
                // The button is pressed with a mouse click, so the form ends by the same way as
                // under a user's hand. The name has to be that of a button, or the cast gives
                // null.
                QTest::mouseClick(qobject_cast<QPushButton*>(form->Control(QLatin1String(button))), Qt::LeftButton);
                return;
            }
        AnswerDialog(fill, button, shown);
    });
}

} // namespace

TEST_F(ReportPreviewWindow, DialogPageValuesReachTheReport)
{
    QFile f(folders.ReportsPath + "dialog.fr3");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(DialogTemplate());
    f.close();
    // Both cases fill the controls alike and differ only in the button, so the missing texts of
    // the second come from the cancelling alone.
    struct Case {
        const char* name;
        const char* button;
        QStringList texts;
    } cases[] = {
        {"confirmed", "BOk", {"Иванов да"}},
        {"cancelled", "BCancel", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool shown = false;
        // Set up before the report is queued, because the dialog appears inside
        // QueueReportPreview.
        AnswerDialog(
            [](TfrxDialogForm& form) {
                qobject_cast<QLineEdit*>(form.Control("Edit1"))->setText("Иванов");
                qobject_cast<QCheckBox*>(form.Control("CB"))->setChecked(true);
                QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
                form.grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/reportdialog.png"));
            },
            c.button, &shown);
        TfReportPreview* w = Open("Диалог", "dialog.fr3");
        QueueReportPreview(w);
        EXPECT_TRUE(shown);
        EXPECT_TRUE(w->Finished());
        // Cancelling the dialog ends the preparation without any text, while the window still
        // reaches its finished state.
        EXPECT_EQ(AllTexts(w->Prepared()), c.texts);
    }
}

TEST(ReportDialogs, WithoutAPersonTheStoredValuesServeAndTheLogSaysSo)
{
    auto report = LoadTemplate(DialogTemplate());
    TfrxPreparedReport prepared;
    // Created without options, so nothing is there to show the dialog page. The preparation still
    // succeeds with the values stored in the template.
    TfrxEngine engine(*report);
    ASSERT_TRUE(engine.Prepare(prepared));
    EXPECT_EQ(AllTexts(prepared), QStringList({"прежний нет"}));
    // Exactly one entry, checked first because the next line reads it by index.
    ASSERT_EQ(engine.Faults().size(), 1);
    EXPECT_TRUE(engine.Faults()[0].contains("диалог не показан")) << engine.Faults()[0].toStdString();
}
