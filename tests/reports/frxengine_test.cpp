// Preparation of templates over in-memory data: band order, page numbers, columns, child
// bands, aggregates, highlight, formats, sub-reports, faults that must not stop a report,
// progress and cancel, and the rendered page and PDF.

#include "reports/frxengine.h"
#include "reports/frxrender.h"
#include "reports/reportvariables.h"
#include "tests/reports/reportfixture.h"

#include <QDate>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <map>

#include <gtest/gtest.h>

using namespace kv::report;
using namespace kvtest;

namespace {

// Takes a point in page units and reads the image there without scaling, so it fits only an image
// rendered at 96 dpi, where one unit is one pixel. toPoint rounds to the nearest pixel. A point
// outside the image gives an invalid colour, which equals none of the expected ones.
QColor Pixel(const QImage& image, const QPointF& p)
{
    return image.pixelColor(p.toPoint());
}

// The fixture template with its pictures written into a temporary folder.
class FixtureRun : public ::testing::Test {
protected:
    // A failed ASSERT here ends the setup, and the test body is then not run. Each picture is
    // filled with one flat colour, so a rendered page can be checked by a single pixel.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QImage png(60, 40, QImage::Format_RGB32);
        png.fill(QColor(200, 30, 30));
        ASSERT_TRUE(png.save(dir.filePath("p1.png")));
        QImage jpg(600, 450, QImage::Format_RGB32);
        jpg.fill(QColor(30, 160, 30));
        ASSERT_TRUE(jpg.save(dir.filePath("p2.jpg")));
        ASSERT_TRUE(jpg.save(dir.filePath("stamp.jpg")));
        QImage bmp(30, 30, QImage::Format_RGB32);
        bmp.fill(QColor(30, 30, 200));
        ASSERT_TRUE(bmp.save(dir.filePath("p3.bmp")));
        // The content starts like a JPEG and then turns into plain text, so the file exists and
        // opens but cannot be decoded. That is a different fault from a file that is missing, and
        // the first test expects both to be reported.
        QFile garbage(dir.filePath("garbage.jpg"));
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write("\xFF\xD8\xFF\xE0 this is not really a JPEG at all");
        garbage.close();

        variables.SetVariable("report_date", QDate(2024, 3, 1));
        variables.SetVariable("picture_dir", dir.path() + "/");
        // The products come first because the lines data set is built from a raw pointer to them.
        products = ProductsDataSet(dir.path());
        lines = LinesDataSet(products.get());
        terms = TermsDataSet();
    }

    // The lambda captures the fixture and reads the pointers when the engine calls it, so SetUp
    // must have run by then. The list gets raw pointers and the fixture keeps ownership. The
    // engines are locals of the test bodies and so are gone before the data sets.
    TfrxPrepareOptions Options()
    {
        TfrxPrepareOptions o;
        o.templateName = "fixture.fr3";
        o.registerDataSets = [this](TfrxDataSetList& list) {
            list.Add(&variables);
            list.Add(products.get());
            list.Add(lines.get());
            list.Add(terms.get());
        };
        return o;
    }

    // Members are destroyed in reverse order: the lines go before the products they were built
    // from, and the folder with the pictures is removed last.
    QTemporaryDir dir;
    TVariableDataSet variables;
    std::unique_ptr<TfrxMemoryDataSet> products, lines, terms;
};

} // namespace

TEST_F(FixtureRun, BandOrderAggregatesChildBandsAndSubReport)
{
    auto report = LoadTemplate(ReadFileBytes(ReportFixturePath()));
    TfrxEngine engine(*report, Options());
    TfrxPreparedReport prepared;
    ASSERT_TRUE(engine.Prepare(prepared));
    ASSERT_EQ(prepared.PageCount(), 1);
    // The no-break space separates thousands in the expected sums. Built from its code, it cannot
    // be mistaken for an ordinary space in the list below.
    const QString nb = QString(QChar(0x00A0));
    // The list fixes both content and print order. Row numbers restart in each group: 1 and 2,
    // then 1 to 3. The group sums are 450,50 + 120,00 = 570,50 and 1250,75 + 89,90 + 310,00 =
    // 1650,65, which add up to 2221,15. The largest price, in brackets, is printed without a
    // thousands separator, unlike the sums.
    const QStringList expected = {
        "Прайс-лист на 01.03.2024",
        "№", "Наименование", "Цена", "Фото",
        "Группа: Инструмент",
        "1", "Молоток слесарный\nарт. M-100", "450,50", "примечание 1", "— рукоять из фибергласса", "— вес 500 г",
        "2", "Отвертка крестовая\nарт. O-200", "120,00", "вторая строка",
        "Итого по группе: 570,50",
        "Группа: Крепеж",
        "1", "Саморез 3,5×35 (1000 шт.)\nарт. S-35", "1" + nb + "250,75", "примечание 3", "— оцинкованный",
        "2", "Дюбель 6×40\nарт. D-640", "89,90", "примечание 4",
        "3", "Шуруп 4×50\nарт. SH-450", "310,00", "примечание 5",
        "Итого по группе: 1" + nb + "650,65",
        "Всего позиций: 5, на сумму 2" + nb + "221,15 (до 1250,75)",
        "Условия поставки", "1. Доставка по городу бесплатно", "2. Оплата в течение 5 дней", "Условий: 2",
        "Страница 1 из 1",
    };
    EXPECT_EQ(AllTexts(prepared), expected);

    // the faults of the fixture are named once each, and the run went on
    const QString faults = engine.Faults().join("\n");
    EXPECT_TRUE(faults.contains("BarCode1")) << faults.toStdString();
    EXPECT_TRUE(faults.contains("Mystery"));
    EXPECT_TRUE(faults.contains("garbage.jpg"));
    EXPECT_TRUE(faults.contains("missing.png"));
    EXPECT_TRUE(faults.contains("fixture.fr3"));
    // The count guards against the same unreadable file being reported again and again; contains()
    // above would not notice repeats.
    EXPECT_EQ(engine.Faults().filter("garbage.jpg").size(), 1);

    // pictures: the embedded logo, three product pictures and the footer's linked stamp
    int pictures = 0;
    // A picture item with a negative index has no image behind it, so it is left out of the count.
    for (const auto& item : prepared.Pages()[0].items)
        if (item.kind == TfrxPreparedItem::Picture && item.picture >= 0)
            ++pictures;
    EXPECT_EQ(pictures, 5);
    // The test sets no document properties itself, so these values show that Prepare fills them
    // in.
    EXPECT_EQ(prepared.PdfInfo().author, "Отдел продаж");
    EXPECT_EQ(prepared.PdfInfo().subject, "Прайс-лист");
}

TEST_F(FixtureRun, RenderedPageAndPdf)
{
    auto report = LoadTemplate(ReadFileBytes(ReportFixturePath()));
    TfrxEngine engine(*report, Options());
    TfrxPreparedReport prepared;
    ASSERT_TRUE(engine.Prepare(prepared));
    // At 96 dpi the item rectangles can be used directly as pixel positions. With another
    // resolution the points passed to Pixel below would have to be scaled.
    const QImage page = RenderPageImage(prepared, 0, 96);
    ASSERT_FALSE(page.isNull());
    // The image goes to the build folder and not to the temporary one, so it can still be looked
    // at after the run.
    const QString shots = QStringLiteral(KOVREL_BINARY_DIR "/screenshots");
    QDir().mkpath(shots);
    ASSERT_TRUE(page.save(shots + "/reportpage.png"));

    // the highlighted price cell is filled, the picture cell shows the PNG's red
    const TfrxPreparedItem* highlighted = nullptr;
    const TfrxPreparedItem* firstPicture = nullptr;
    // The pointers refer to items inside the prepared report, which must stay unchanged while they
    // are used. The text prefix matches the price 1 250,75 but not the group sum 1 650,65. The
    // limits on left and top pass over pictures further left or near the top of the page, and the
    // null check keeps the first match.
    for (const auto& item : prepared.Pages()[0].items) {
        if (item.kind == TfrxPreparedItem::Text && item.text.startsWith("1\u00A0250"))
            highlighted = &item;
        if (item.kind == TfrxPreparedItem::Picture && item.rect.left() > 600 && !firstPicture && item.rect.top() > 100)
            firstPicture = &item;
    }
    ASSERT_TRUE(highlighted);
    EXPECT_EQ(highlighted->color, QColor(255, 0, 0));
    // The point lies five pixels in from the corner, so it reads the cell's background and not its
    // edge. The highlight changes two things, the text colour checked above and this fill.
    EXPECT_EQ(Pixel(page, highlighted->rect.topLeft() + QPointF(5, 5)), QColor(255, 255, 204));
    ASSERT_TRUE(firstPicture);
    // An exact colour can be expected because this picture is a PNG, which is lossless. A JPEG
    // could come back slightly different.
    EXPECT_EQ(Pixel(page, firstPicture->rect.center()), QColor(200, 30, 30));

    const QString pdf = dir.filePath("out.pdf");
    QString error;
    ASSERT_TRUE(ExportToPdf(prepared, pdf, &error)) << error.toStdString();
    const QByteArray bytes = ReadFileBytes(pdf);
    EXPECT_TRUE(bytes.startsWith("%PDF-1.6"));
    // The search runs over the raw file, so it passes only if the author and the subject are
    // written as uncompressed UTF-8 text.
    EXPECT_TRUE(bytes.contains(QString("Отдел продаж").toUtf8()));
    EXPECT_TRUE(bytes.contains(QString("Прайс-лист").toUtf8()));
}

TEST(FrxEngine, PictureOnEveryPageIsStoredOnce)
{
    QImage logo(64, 64, QImage::Format_RGB32);
    logo.fill(QColor(10, 120, 200));
    QTemporaryDir dir;
    logo.save(dir.filePath("logo.png"));
    const QString header = Band("TfrxPageHeader", "PH", 0, 40,
                                QStringLiteral("<TfrxPictureView Name=\"Logo\" Left=\"0\" Top=\"0\" Width=\"40\" Height=\"40\" FileLink=\"%1\"/>")
                                    .arg(dir.filePath("logo.png")));
    // Prepares the same header with the given number of rows and returns the page count and the
    // number of image objects in the PDF. It uses EXPECT because ASSERT returns without a value
    // and would not compile in a lambda that returns one. The row count in the file name keeps the
    // two PDFs apart.
    auto pdfImages = [&](int rows) {
        const QString data = Band("TfrxMasterData", "MD", 100, 300, Memo("M", "[Line#]"), QString("RowCount=\"%1\"").arg(rows));
        auto report = LoadTemplate(TemplateText(header + data));
        TfrxEngine engine(*report);
        TfrxPreparedReport prepared;
        EXPECT_TRUE(engine.Prepare(prepared));
        const QString file = dir.filePath(QString("p%1.pdf").arg(rows));
        EXPECT_TRUE(ExportToPdf(prepared, file));
        return std::make_pair(prepared.PageCount(), ReadFileBytes(file).count("/Subtype /Image"));
    };
    const auto [onePage, imagesOne] = pdfImages(1);
    const auto [manyPages, imagesMany] = pdfImages(12);
    EXPECT_EQ(onePage, 1);
    EXPECT_GE(manyPages, 3);
    // Without this check the comparison below would also pass if the search text were not found at
    // all, as 0 equals 0. The exact number is left open, since what matters is that it does not
    // grow with the pages.
    EXPECT_GE(imagesOne, 1);
    EXPECT_EQ(imagesMany, imagesOne);
}

TEST(FrxEngine, PageNumbersColumnsAndAnchors)
{
    // The summary band's event sets the anchor, and that band is printed after all the rows. The
    // page it lands on is therefore unknown while the earlier pages are being laid out.
    const QString script = "procedure SumOnBeforePrint(Sender: TfrxComponent);\nbegin\n  Engine.AddAnchor('конец');\nend;\n"
                           "begin\nend.";
    // Each page footer asks for the total page count and for the anchor's page. Both are settled
    // only at the end of the report, yet page 1 must show them too.
    const QString bands =
        Band("TfrxPageFooter", "PF", 900, 20,
             Memo("PN", "[Page#] из [TotalPages#]") + Memo("AN", "итоги на [Engine.GetAnchorPage('конец')]", "", 320)) +
        Band("TfrxMasterData", "MD", 100, 40, Memo("Row", "строка [Line#]", "", 0, 200), "RowCount=\"60\"") +
        Band("TfrxReportSummary", "SUM", 200, 20, Memo("S", "конец"), "OnBeforePrint=\"SumOnBeforePrint\"");
    struct Case {
        const char* name;
        QString pageAttrs;
        int pages;
        int columnsSeen;
    };
    // In one column, 60 rows of 40 units need 2400 units of height and take three pages. Two
    // columns hold twice as many rows on a page, so two pages are enough.
    const std::vector<Case> cases = {{"one column", "", 3, 1}, {"two columns", "Columns=\"2\" ColumnWidth=\"95\"", 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto report = LoadTemplate(TemplateText(bands, script, QString(), c.pageAttrs));
        TfrxEngine engine(*report);
        TfrxPreparedReport prepared;
        ASSERT_TRUE(engine.Prepare(prepared));
        ASSERT_EQ(prepared.PageCount(), c.pages);
        const auto texts = PageTexts(prepared);
        for (int p = 0; p < c.pages; ++p) {
            EXPECT_TRUE(texts[size_t(p)].contains(QString("%1 из %2").arg(p + 1).arg(c.pages))) << p;
            // The summary falls on the last page in both cases, so the anchor's page equals the
            // page count and every footer shows that number.
            EXPECT_TRUE(texts[size_t(p)].contains(QString("итоги на %1").arg(c.pages))) << p;
        }
        // Counts the distinct left edges of the rows on the first page, which is the number of
        // columns in use. Cutting them to whole units keeps tiny rounding differences from
        // counting as another column.
        QSet<int> lefts;
        for (const auto& item : prepared.Pages()[0].items)
            if (item.text.startsWith("строка"))
                lefts.insert(int(item.rect.left()));
        EXPECT_EQ(lefts.size(), c.columnsSeen);
        // Exactly 60 matches mean that no row was lost or printed twice at a column or page break.
        EXPECT_EQ(AllTexts(prepared).filter("строка ").size(), 60);
        EXPECT_TRUE(AllTexts(prepared).contains("строка 60"));
        EXPECT_TRUE(engine.Faults().isEmpty()) << engine.Faults().join("\n").toStdString();
    }
}

TEST(FrxEngine, DataBandColumnsSetRecordsAcross)
{
    // seven records, three to a row: three rows, the last one unfilled, then the footer below
    const QString bands = Band("TfrxMasterData", "MD", 10, 30, Memo("M", "[Line#]", "", 0, 200),
                               "RowCount=\"7\" Columns=\"3\" ColumnWidth=\"220\" ColumnGap=\"10\"") +
                          Band("TfrxFooter", "F", 60, 20, Memo("End", "конец"));
    auto report = LoadTemplate(TemplateText(bands));
    TfrxEngine engine(*report);
    TfrxPreparedReport prepared;
    ASSERT_TRUE(engine.Prepare(prepared));
    // Items are found by their text, so each text must be unique on the page. A text that was not
    // printed gives the point (0, 0), which fails the comparison.
    std::map<QString, QPointF> at;
    for (const auto& item : prepared.Pages()[0].items)
        at[item.text] = item.rect.topLeft();
    // The page margins are 10 mm, and the first record starts right there whatever top the band
    // has in the template. A column step is 220 + 10 = 230 units. Record 7 opens the third row at
    // 2 * 30 = 60, and the footer follows at 90, below the full height of the unfilled row.
    const double left = 10 * kPixelsPerMm, top = 10 * kPixelsPerMm;
    EXPECT_EQ(at["1"], QPointF(left, top));
    EXPECT_EQ(at["2"], QPointF(left + 230, top));
    EXPECT_EQ(at["3"], QPointF(left + 460, top));
    EXPECT_EQ(at["4"], QPointF(left, top + 30));
    EXPECT_EQ(at["7"], QPointF(left, top + 60));
    EXPECT_EQ(at["конец"], QPointF(left, top + 90));
}

TEST(FrxEngine, DisplayFormats)
{
    struct Case {
        const char* name;
        QVariant value;
        QString attrs;
        QString expected;
    };
    const QString nb = QString(QChar(0x00A0));
    // Without a separator of its own a format writes a decimal comma. The n format and the #
    // pattern group thousands. A text that reads as a number or a date is formatted as one, and
    // any other text passes unchanged. A boolean format lists the false word first. Null gives an
    // empty text and not 0,00.
    const std::vector<Case> cases = {
        {"no format", 1234.5, "", "1234,5"},
        {"integer plain", 42, "", "42"},
        {"percent n", 1234.5, "DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2n\"", "1" + nb + "234,50"},
        {"pattern", 1234.5, "DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"#,##0.00\"", "1" + nb + "234,50"},
        {"negative pattern", -7.5, "DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"0.0\"", "-7,5"},
        {"own decimal separator", 2.25, "DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2f\" DisplayFormat.DecimalSeparator=\".\"", "2.25"},
        {"number text", "15,5", "DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2f\"", "15,50"},
        {"text stays", "нет цены", "DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2f\"", "нет цены"},
        {"date", QDate(2020, 5, 5), "DisplayFormat.Kind=\"fkDateTime\" DisplayFormat.FormatStr=\"dd.mm.yyyy\"", "05.05.2020"},
        {"date text is a date", "05.05.2020", "DisplayFormat.Kind=\"fkDateTime\" DisplayFormat.FormatStr=\"d mmm yyyy\"", "5 май 2020"},
        {"date without format", QDate(2020, 5, 5), "", "05.05.2020"},
        {"boolean", true, "DisplayFormat.Kind=\"fkBoolean\" DisplayFormat.FormatStr=\"Нет,Да\"", "Да"},
        {"hidden zero", 0, "HideZeros=\"True\"", ""},
        {"null", QVariant(), "DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2n\"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A data set with one record and one field feeds the value to the memo, so the band prints
        // exactly once. It is registered by address and is declared before the engine, so it
        // outlives it.
        TfrxUserDataSet ds;
        ds.SetUserName("D");
        ds.Fields() << "V";
        ds.SetRangeCount(1);
        const QVariant value = c.value;
        ds.SetOnGetValue([value](const QString&, int) { return value; });
        auto report = LoadTemplate(TemplateText(Band("TfrxMasterData", "MD", 10, 20, Memo("M", "[<D.\"V\">]", c.attrs), "DataSet=\"D\"")));
        TfrxPrepareOptions o;
        o.registerDataSets = [&](TfrxDataSetList& l) { l.Add(&ds); };
        TfrxEngine engine(*report, o);
        TfrxPreparedReport prepared;
        ASSERT_TRUE(engine.Prepare(prepared));
        // The list holds one entry even when the expected text is empty: a hidden zero or a null
        // still leaves an item on the page.
        EXPECT_EQ(AllTexts(prepared), QStringList{c.expected});
    }
}

TEST(FrxEngine, FaultsDoNotStopTheReport)
{
    // The page holds a sub-report that points back to the same page. Its text must be printed
    // once, and the inner reference must then be refused instead of recursing without end.
    const QString page2 = "<TfrxReportPage Name=\"Page2\">" +
                          Band("TfrxMasterData", "MD2", 0, 20, Memo("X", "вложенный") +
                               "<TfrxSubreport Name=\"Loop\" Left=\"0\" Top=\"0\" Width=\"10\" Height=\"10\" Page=\"Page2\"/>",
                               "RowCount=\"1\"") +
                          "</TfrxReportPage>";
    struct Case {
        const char* name;
        QString bands;
        QString extraPages;
        QString script;
        QStringList texts;  // expected texts of the whole report
        const char* fault;  // part of the one fault line
        int pages;
    };
    // A sound title goes before most of the faulty parts; its text in the result shows that the
    // rest of the report is still printed.
    const QString ok = Band("TfrxReportTitle", "T", 0, 20, Memo("Ok", "заголовок"));
    // A fault costs only the smallest part. A failed expression becomes empty and the text around
    // it stays, so a[<NoSuchVar>]b gives ab. An unclosed bracket drops the text from the bracket
    // on. A band with a missing data set is not printed, while a missing event procedure or child
    // band leaves the band itself in place.
    const std::vector<Case> cases = {
        {"missing dataset", ok + Band("TfrxMasterData", "MD", 50, 20, Memo("M", "[<Nope.\"F\">]"), "DataSet=\"Nope\""), "", "",
         {"заголовок"}, "набор данных \"Nope\" не найден", 1},
        {"unknown variable", ok + Band("TfrxReportSummary", "S", 50, 20, Memo("M", "a[<NoSuchVar>]b")), "", "",
         {"заголовок", "ab"}, "Неизвестная переменная: NoSuchVar", 1},
        {"bad expression", ok + Band("TfrxReportSummary", "S", 50, 20, Memo("M", "x[1 +]y")), "", "",
         {"заголовок", "xy"}, "ошибка в выражении [1 +]", 1},
        {"unclosed bracket", ok + Band("TfrxReportSummary", "S", 50, 20, Memo("M", "цена [FormatFloat('0.00', 1")), "", "",
         {"заголовок", "цена "}, "не закрыта скобка", 1},
        {"missing picture", ok + Band("TfrxReportSummary", "S", 50, 20,
             "<TfrxPictureView Name=\"Pic\" Left=\"0\" Top=\"0\" Width=\"10\" Height=\"10\" FileLink=\"/no/such/picture.png\"/>"), "", "",
         {"заголовок"}, "рисунок не читается: /no/such/picture.png", 1},
        {"sub-report cycle", ok + Band("TfrxReportSummary", "S", 50, 20,
             "<TfrxSubreport Name=\"Sub\" Left=\"0\" Top=\"0\" Width=\"10\" Height=\"10\" Page=\"Page2\"/>"), page2, "",
         {"заголовок", "вложенный"}, "ссылается сам на себя", 1},
        {"oversized band", ok + Band("TfrxReportSummary", "S", 50, 5000, Memo("Tall", "высокая") +
             "<TfrxMemoView Name=\"Low\" Left=\"0\" Top=\"4000\" Width=\"100\" Height=\"18\" Text=\"ниже страницы\"/>"), "", "",
         {"заголовок", "высокая"}, "полоса выше страницы", 1},
        {"script that does not parse", ok, "", "begin if then end.", {"заголовок"}, "ошибка скрипта", 1},
        {"script that fails while running", ok, "", "begin NoSuchObject.Text := 'x'; end.", {"заголовок"}, "Неизвестное имя", 1},
        {"event without procedure", Band("TfrxReportTitle", "T", 0, 20, Memo("Ok", "заголовок", "OnBeforePrint=\"Missing\"")), "", "",
         {"заголовок"}, "нет процедуры Missing", 1},
        {"child band that is missing", Band("TfrxReportTitle", "T", 0, 20, Memo("Ok", "заголовок"), "Child=\"NoChild\""), "", "",
         {"заголовок"}, "дочерняя полоса \"NoChild\" не найдена", 1},
        {"unknown object", ok + Band("TfrxReportSummary", "S", 50, 20, "<TfrxCrossView Name=\"Cross1\" Left=\"0\"/>"), "", "",
         {"заголовок"}, "TfrxCrossView не поддерживается", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // the oversized band's memo that lies below the page is left out; the "ниже" text must not appear
        auto report = LoadTemplate(TemplateText(c.bands, c.script, QString(), QString(), c.extraPages));
        TfrxPrepareOptions o;
        o.templateName = "robust.fr3";
        TfrxEngine engine(*report, o);
        TfrxPreparedReport prepared;
        // Prepare returns true in spite of the fault. Success means the report was carried through
        // to the end, so a caller has to look at Faults() to learn what was left out.
        ASSERT_TRUE(engine.Prepare(prepared));
        EXPECT_EQ(prepared.PageCount(), c.pages);
        EXPECT_EQ(AllTexts(prepared), c.texts);
        // This is an ASSERT because the next lines read the first fault, which must exist. The
        // exact count also shows that one cause does not set off a chain of messages.
        ASSERT_EQ(engine.Faults().size(), 1) << engine.Faults().join("\n").toStdString();
        EXPECT_TRUE(engine.Faults()[0].contains(QString::fromUtf8(c.fault))) << engine.Faults()[0].toStdString();
        EXPECT_TRUE(engine.Faults()[0].startsWith("Отчет \"robust.fr3\", объект "));
    }
}

TEST(FrxEngine, ProgressCancelAndNestedPreparation)
{
    // 100 rows of 100 units fill ten pages. The same loaded template serves every engine below, so
    // a preparation that changed it would show up in the later ones.
    auto report = LoadTemplate(TemplateText(Band("TfrxMasterData", "MD", 0, 100, Memo("M", "[Line#]"), "RowCount=\"100\"")));
    // cancel from the progress callback after the second page
    {
        TfrxPrepareOptions o;
        std::vector<int> seen;
        // The callback gets the number of pages so far, and returning false cancels. It returns
        // true at 1 and false at 2, so the recorded calls must be exactly 1 and 2. A cancelled run
        // returns false and leaves the result without pages, even though two had been reported.
        o.progress = [&](int pages, int) {
            seen.push_back(pages);
            return pages < 2;
        };
        TfrxEngine engine(*report, o);
        TfrxPreparedReport prepared;
        EXPECT_FALSE(engine.Prepare(prepared));
        EXPECT_EQ(prepared.PageCount(), 0);
        EXPECT_EQ(seen, std::vector<int>({1, 2}));
    }
    // cancel through the flag; a second report prepared inside the first one's progress
    {
        std::atomic_bool cancel = false;
        TfrxPrepareOptions o;
        o.cancel = &cancel;
        int nestedPages = 0;
        // The callback returns true every time, so only the flag set at page 3 can stop this run.
        // The nested engine works while the outer one is in the middle of its own run, so the two
        // must not share state.
        o.progress = [&](int pages, int) {
            if (pages == 1) {
                auto inner = LoadTemplate(TemplateText(Band("TfrxReportTitle", "T", 0, 20, Memo("M", "внутренний [Page#]"))));
                TfrxEngine nested(*inner);
                TfrxPreparedReport innerPrepared;
                EXPECT_TRUE(nested.Prepare(innerPrepared));
                nestedPages = innerPrepared.PageCount();
                EXPECT_EQ(AllTexts(innerPrepared), QStringList{"внутренний 1"});
            }
            if (pages == 3)
                cancel = true;
            return true;
        };
        TfrxEngine engine(*report, o);
        TfrxPreparedReport prepared;
        EXPECT_FALSE(engine.Prepare(prepared));
        EXPECT_EQ(nestedPages, 1);
    }
    // a page limit keeps the pages made so far and says so
    {
        TfrxPrepareOptions o;
        // Unlike a cancel, reaching the limit counts as success: Prepare returns true, and the
        // shortened report is recognised by its fault.
        o.maxPages = 3;
        TfrxEngine engine(*report, o);
        TfrxPreparedReport prepared;
        EXPECT_TRUE(engine.Prepare(prepared));
        EXPECT_EQ(prepared.PageCount(), 3);
        ASSERT_EQ(engine.Faults().size(), 1);
        EXPECT_TRUE(engine.Faults()[0].contains("превышено число страниц 3"));
    }
    // without cancelling, all pages
    TfrxEngine engine(*report);
    TfrxPreparedReport prepared;
    ASSERT_TRUE(engine.Prepare(prepared));
    EXPECT_EQ(prepared.PageCount(), 10);
    // the template itself is untouched by preparation
    EXPECT_EQ(report->FindByName("M")->Attr("Text"), "[Line#]");
}

TEST(FrxVariables, NamesIgnoreCaseAndReachTemplatesAsQData)
{
    TVariableDataSet data;
    data.SetVariable("IDOrder", 5);
    // The name differs from the first only in case, so this replaces the value 5 with 7 and adds
    // no variable. The field list keeps the spelling used first.
    data.SetVariable("idorder", 7);
    data.SetVariable("company_name", "ООО \"Ромашка\"");
    EXPECT_EQ(data.Variables().Count(), 2);
    EXPECT_EQ(data.Fields(), QStringList({"IDOrder", "company_name"}));
    EXPECT_EQ(data.Variables().Find("IDORDER")->Value.toInt(), 7);
    // The variable is read once through the qData set and once by its bare name, and both must
    // give 7. No set name is given in this test, so qData is what the variables answer to by
    // default. The quotes inside the company name must come through unchanged.
    auto report = LoadTemplate(TemplateText(Band("TfrxReportTitle", "T", 0, 20,
                                                 Memo("A", "[<qData.\"IDOrder\">]/[<IDOrder>]/[<company_name>]"))));
    TfrxPrepareOptions o;
    o.registerDataSets = [&](TfrxDataSetList& l) { l.Add(&data); };
    TfrxEngine engine(*report, o);
    TfrxPreparedReport prepared;
    ASSERT_TRUE(engine.Prepare(prepared));
    EXPECT_EQ(AllTexts(prepared), QStringList{"7/7/ООО \"Ромашка\""});
    // Clearing has to empty the field list together with the variables, or the set would go on
    // offering names that have no value.
    data.ClearVariables();
    EXPECT_EQ(data.Variables().Count(), 0);
    EXPECT_TRUE(data.Fields().isEmpty());
}
