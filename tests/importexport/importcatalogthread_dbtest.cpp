// The import worker on a real database and real sheet files: what lands in the catalog, the
// reports, and the chunks that stay when a write fails.

#include "importexport/importcatalogthread.h"
#include "importexport/nativequeryspreadsheet.h"
#include "plugins/api/uprofilexml.h"
#include "app/start/filesupdatepro.h"
#include "catalog/descr/htmlfilecontainer.h"
#include "app/sheet/uspreadsheet.h"
#include "app/uattrsetup.h"
#include "app/config/applicationuser.h"
#include "tests/importexport/handxlsx.h"
#include "tests/support/httpserver.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <iconv.h>
#include <shapefil.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

namespace {

using kvtest::SqlExec;
using kvtest::SqlRows;

struct Report {
    int kind;
    QString text;
};

class ImportWorker : public ::testing::Test {
protected:
    void SetUp() override
    {
        kv::FreeAttrSetupList();
        connection = kvtest::ConnectTo(db.path());
        profile.CurrentIndex = profile.AddProfile("p", 0) - 1;
        folders.ProductImagesPath = dir.filePath("data/images/product/");
        folders.CategoryImagesPath = dir.filePath("data/images/category/");
        folders.ProductDescriptionsPath = dir.filePath("data/descriptions/product/");
        for (const QString& folder : {folders.ProductImagesPath, folders.CategoryImagesPath,
                                      folders.ProductDescriptionsPath, dir.filePath("src")})
            QDir().mkpath(folder);
    }
    void TearDown() override { kv::FreeAttrSetupList(); }

    // Writes the table as a sheet file and runs one import of it to its end; each report is
    // handed to `onReport` too, in the worker's thread.
    void Run(const std::vector<QStringList>& table, const QString& ext = "xlsx",
             const std::function<void(kv::import::TImportCatalogThread&, int kind)>& onReport = {})
    {
        const QString file = dir.filePath("price." + ext);
        auto writer = TSpreadSheetRW::CreateWriter();
        for (size_t r = 0; r < table.size(); ++r)
            for (int c = 0; c < table[r].size(); ++c)
                writer->SetCellText(int(r), c, table[r][c]);
        writer->SaveToFile(file);
        RunFile(file, onReport);
    }
    void RunFile(const QString& file,
                 const std::function<void(kv::import::TImportCatalogThread&, int kind)>& onReport = {})
    {
        kv::TNativeQuerySpreadSheet source;
        source.SetFileName(file);
        source.Open();
        kv::import::TImportJob job;
        job.Profile = kv::import::ReadImportProfile(profile);
        job.Settings = settings;
        job.Rows = kv::import::BuildAttrLinks(connection.get(), &profile, settings, false);
        job.Sheet = kv::import::LoadImportSheet(source);
        job.Folders = folders;
        reports.clear();
        kv::import::TImportCatalogThread worker(connection.get(), std::move(job));
        worker.OnProgress = [&](kv::TThreadCommand*, int kind, const QString& text, int, bool) {
            reports.push_back({kind, text});
            if (onReport)
                onReport(worker, kind);
        };
        worker.Start();
        ASSERT_TRUE(kv::WaitForThreadCommands(120000));
        added = worker.AddedCount();
        updated = worker.UpdatedCount();
        unchanged = worker.UnchangedCount();
        priceChanged = worker.PriceChangedCount();
        refusedRows = worker.RefusedRowCount();
        refusedValues = worker.RefusedValueCount();
        cutValues = worker.CutValueCount();
    }
    QStringList Texts(int kind) const
    {
        QStringList out;
        for (const Report& r : reports)
            if (r.kind == kind)
                out << r.text;
        return out;
    }
    int Count(int kind) const { return int(Texts(kind).size()); }
    std::string Rows(const QString& sql) const
    {
        QStringList lines;
        for (const QStringList& row : SqlRows(db.path(), sql))
            lines << row.join('|');
        return lines.join('\n').toStdString();
    }
    // A file under the test's folder with the given bytes.
    QString Put(const QString& relative, const QByteArray& bytes)
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    static QByteArray Bytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }
    // The names in a product's picture list, joined by ",".
    QString Pictures(const QString& number) const
    {
        const auto rows = SqlRows(db.path(), "select coalesce(fpicture, '') from tproducts where fnumber = '" + number + "'");
        kv::TFilesUpdatePro list;
        list.LoadFromText(rows.empty() ? QString() : rows[0][0]);
        QStringList names;
        for (int i = 0; i < list.Count(); ++i)
            names << list.GetItem(i)->Name;
        return names.join(',');
    }
    QString Description(const QString& number) const
    {
        const QString file = folders.ProductDescriptionsPath + number + ".zip";
        if (!QFileInfo::exists(file))
            return "<none>";
        kv::THtmlFileContainer container;
        container.LoadFromFile(file, false);
        return container.Html();
    }
    void Link(int id, int column) { profile.SetValue(QStringLiteral("col-field-%1").arg(id), QString::number(column)); }
    // Columns: number, name, category, related numbers, options.
    void LinkOptionsAndRelated()
    {
        settings = {true, false, true, 1};
        Link(-1, 1);
        Link(-3, 2);
        Link(-25, 3);
        Link(-27, 4);
        Link(-23, 5);
    }

    kvtest::UpgradedDatabase db;
    std::unique_ptr<kv::TNativeConnectionFirebird> connection;
    kv::TProfileXML profile;
    QTemporaryDir dir;
    std::vector<Report> reports;
    kv::import::TAttrLinkSettings settings;
    kv::TAppFolders folders;
    int added = 0, updated = 0, unchanged = 0, priceChanged = 0, refusedRows = 0, refusedValues = 0, cutValues = 0;
};

TEST_F(ImportWorker, ProductsCategoriesAndReferencesLand)
{
    Link(-1, 1);
    Link(-3, 2);
    Link(4, 3);
    Link(-6, 4);
    Link(-13, 5);
    Link(-25, 6);
    profile.SetValue("start-row", "2");
    Run({
        {"Код", "Наименование", "Цена", "Остаток", "Производитель", "Раздел"},
        {"000123", "Кабель \"ВВГ\" 3х1,5", "1 250,50 руб.", "-5", "Acme", "Кабели\\Силовые"},
        {"A-2", "Розетка", "99", "много", "", "Кабели\\Силовые"},
        {"", "", "", "", "", ""},
        {"000123", "Кабель 2", "1300", "7", "Acme", "Кабели"},
        {"B-3", "Без раздела", "5", "1", "", ""},
    });
    // A product without a category is stored in the root category (id 0), not dropped.
    EXPECT_EQ(Rows("select p.fnumber, p.fname, p.fprice, p.fstate, coalesce(m.fname, '-'), p.fiddirectories, "
                   "coalesce(d.fname, '-'), coalesce(pd.fname, '-') "
                   "from tproducts p left join tmanufacturer m on m.fid = p.fidmanufacturer "
                   "left join tdirectories d on d.fid = p.fiddirectories and d.fid <> 0 "
                   "left join tdirectories pd on pd.fid = d.fparent order by p.fnumber"),
              "000123|Кабель 2|1300.00|7|Acme|" + Rows("select fid from tdirectories where fname = 'Кабели'")
                  + "|Кабели|Корневой раздел\n"
                  "A-2|Розетка|99.00|0||" + Rows("select fid from tdirectories where fname = 'Силовые'")
                  + "|Силовые|Кабели\n"
                  "B-3|Без раздела|5.00|1||0|-|-");
    EXPECT_EQ(Rows("select count(*) from tmanufacturer where fname = 'Acme'"), "1");
    EXPECT_TRUE(Texts(kv::import::TImportCatalogThread::ikLog)
                    .contains("Позиций без раздела каталога записано в раздел «Корневой раздел»: 1."))
        << Texts(kv::import::TImportCatalogThread::ikLog).join('\n').toStdString();
    // Progress counts the rows the run imports: five below the title row.
    const QStringList progress = Texts(kv::import::TImportCatalogThread::ikProgress).filter("Обработка");
    ASSERT_FALSE(progress.isEmpty());
    for (const QString& text : progress)
        EXPECT_TRUE(text.endsWith(" из 5.")) << text.toStdString();
    EXPECT_EQ(added, 3);
    EXPECT_EQ(updated, 1);
    EXPECT_EQ(priceChanged, 1);
    // The row without a category has no error line of its own: the end says how many.
    const QStringList errors = Texts(kv::import::TImportCatalogThread::ikError);
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors[0].startsWith(" Строка (3) ") && errors[0].contains("«Остаток на складе»")
                && errors[0].contains("много"))
        << errors[0].toStdString() << " (the file's row, counted from 1)";
    // The time stamps are the program's date-time form, as in every other log line.
    const QStringList log = Texts(kv::import::TImportCatalogThread::ikLog);
    for (const QString& line : {log.value(0), log.value(log.size() - 1)})
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d - Импорт (из файла|завершен)"))
                        .match(line)
                        .hasMatch())
            << line.toStdString();
    EXPECT_EQ(reports.front().kind, kv::import::TImportCatalogThread::ikStart);
    EXPECT_EQ(reports.back().kind, kv::import::TImportCatalogThread::ikEnd);
    EXPECT_EQ(Count(kv::import::TImportCatalogThread::ikEnd), 1);
}

// A key longer than its column is never cut: two codes sharing their first 50 characters would
// be one product. Their rows are refused, each with its line; another text longer than its column
// is written cut, said and counted, and the cut name finds its product again on the next run.
TEST_F(ImportWorker, OverLongKeysRefuseTheirRowsOtherTextsAreCut)
{
    Link(-1, 1);
    Link(-3, 2);
    Link(-25, 3);
    const QString stem(50, u'Ч');
    const QString name = QStringLiteral("Кабель ") + QString(600, u'ж');
    Run({{stem + "-1", "Первый", "Раздел"}, {stem + "-2", "Второй", "Раздел"}, {"K-1", name, "Раздел"}});
    EXPECT_EQ(Rows("select fnumber, char_length(fname) from tproducts"), "K-1|500");
    EXPECT_EQ(Rows("select fname from tproducts"), name.left(500).toStdString());
    const QStringList errors = Texts(kv::import::TImportCatalogThread::ikError);
    ASSERT_EQ(errors.size(), 3) << errors.join('\n').toStdString();
    for (int r : {0, 1})
        EXPECT_TRUE(errors[r].startsWith(QStringLiteral(" Строка (%1) Ошибка: Значение ключевого поля «Код товара» "
                                                        "(столбец 1) не подходит: «%2-%1» — длиннее поля: 52 символа, "
                                                        "а в поле помещается 50. Строка не импортирована.")
                                             .arg(r + 1)
                                             .arg(stem)))
            << errors[r].toStdString();
    EXPECT_TRUE(errors[2].contains("превышает «500» символов") && errors[2].contains("Записано первых символов: 500."))
        << errors[2].left(300).toStdString();
    // The line quotes a value only up to 200 characters and says how long it was: one cell of
    // megabytes never makes a log of megabytes.
    EXPECT_TRUE(errors[2].contains("Значение: «" + name.left(200) + "…» (первые 200 из 607 символов).")
                && errors[2].size() < 400)
        << errors[2].left(1000).toStdString();
    EXPECT_EQ(refusedRows, 2);
    EXPECT_EQ(cutValues, 1);
    EXPECT_TRUE(Texts(kv::import::TImportCatalogThread::ikLog).contains("Сокращено значений: 1"));
    EXPECT_TRUE(Texts(kv::import::TImportCatalogThread::ikLog).last().endsWith(" - Импорт завершен с ошибками."));
    Run({{"K-1", "Новое имя", "Раздел"}});
    EXPECT_EQ(added, 0);
    EXPECT_EQ(Rows("select count(*), max(fname) from tproducts"), "1|Новое имя");
}

// «Обновлено позиций» counts the products a row changed; a row that gives a product what it
// holds (a price written another way, the same name) is counted apart and not written: its
// «Изменен» time stays, while a product the run changed gets the run's time.
TEST_F(ImportWorker, RowsThatChangeNothingAreNotCountedAsUpdated)
{
    Link(-1, 1);
    Link(-3, 2);
    Link(4, 3);
    Link(-6, 4);
    Link(-25, 5);
    Run({{"U1", "Товар 1", "100", "3", "Раздел"}, {"U2", "Товар 2", "250,5", "1", "Раздел"},
         {"U3", "Товар 3", "7", "0", "Раздел"}});
    ASSERT_EQ(added, 3);
    const struct {
        const char* name;
        std::vector<QStringList> rows;
        int updated, unchanged;
        const char* moved; // the products whose «Изменен» time the run set
    } cases[] = {
        {"the same file again", {{"U1", "Товар 1", "100", "3", "Раздел"}, {"U2", "Товар 2", "250,5", "1", "Раздел"},
                                 {"U3", "Товар 3", "7", "0", "Раздел"}}, 0, 3, ""},
        {"prices written another way", {{"U1", "Товар 1", "100,00 руб.", "3", "Раздел"},
                                        {"U2", "Товар 2", "250.50", "1", "Раздел"}}, 0, 2, ""},
        {"one price of two", {{"U1", "Товар 1", "100", "3", "Раздел"}, {"U2", "Товар 2", "250,51", "1", "Раздел"}},
         1, 1, "U2"},
        {"a price, a stock, a name, a category",
         {{"U1", "Товар 1", "101", "3", "Раздел"}, {"U2", "Товар 2", "250,5", "2", "Раздел"},
          {"U3", "Товар три", "7", "0", "Раздел"}, {"U1", "Товар 1", "101", "3", "Другой"}}, 4, 0, "U1,U2,U3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SqlExec(db.path(), "update tproducts set fupdatedate = '01.02.2020 10:00:00'");
        Run(c.rows);
        EXPECT_EQ(Rows("select list(fnumber, ',') from (select fnumber from tproducts "
                       "where fupdatedate > '01.02.2020 10:00:00' order by fnumber)"),
                  c.moved);
        EXPECT_EQ(added, 0);
        EXPECT_EQ(updated, c.updated);
        EXPECT_EQ(unchanged, c.unchanged);
        EXPECT_EQ(Texts(kv::import::TImportCatalogThread::ikLog).contains(QStringLiteral("Обновлено позиций: %1").arg(c.updated)), true);
    }
}

// A currency the run makes by its full name gets a short name of 15 characters: the cut is said
// and counted like every cut, once for the currency, and the run does not end as if whole.
TEST_F(ImportWorker, ACurrencyMadeByItsNameSaysItsShortNameWasCut)
{
    Link(-1, 1);
    Link(-3, 2);
    Link(-9, 3);
    Link(-25, 4);
    profile.SetValue("product-currency-find-field", "FNAME");
    Run({{"C1", "Товар 1", "Белорусский рубль", "Раздел"}, {"C2", "Товар 2", "Белорусский рубль", "Раздел"}});
    EXPECT_EQ(Rows("select c.fname, c.fshname, count(*) from tproducts p join tcurrency c on c.fid = p.fidcurrency "
                   "group by c.fname, c.fshname"),
              "Белорусский рубль|Белорусский руб|2");
    const QStringList errors = Texts(kv::import::TImportCatalogThread::ikError);
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_EQ(errors[0], " Строка (1) Ошибка: Краткое наименование новой валюты «Белорусский рубль» сокращено до 15 "
                         "символов: «Белорусский руб».");
    EXPECT_EQ(cutValues, 1);
    EXPECT_TRUE(Texts(kv::import::TImportCatalogThread::ikLog).last().endsWith(" - Импорт завершен с ошибками."));
}

// A cell the reader met but could not take (an error value) refuses its value like any bad cell,
// with a line naming the file's row, the column and what it holds: an existing product keeps its
// price (a refused value), a new one is not made, an unreadable key refuses its row; a row whose
// price cannot be read is no category heading.
TEST_F(ImportWorker, ACellTheReaderCannotTakeRefusesItsValue)
{
    Link(-1, 1);
    Link(-3, 2);
    Link(4, 3);
    Run({{"E-1", "Кабель", "100"}, {"E-2", "Розетка", "200"}});
    ASSERT_EQ(added, 2);
    using kvtest::XlsxError, kvtest::XlsxNumber, kvtest::XlsxRow, kvtest::XlsxText;
    RunFile(kvtest::WriteXlsxSheetData(
        dir.filePath("errors.xlsx"),
        XlsxRow(1, XlsxText("A1", "E-1") + XlsxText("B1", "Кабель") + XlsxError("C1", "#N/A"))
            + XlsxRow(2, XlsxText("A2", "E-2") + XlsxText("B2", "Розетка") + XlsxNumber("C2", "250"))
            + XlsxRow(3, XlsxText("A3", "E-3") + XlsxText("B3", "Новый") + XlsxError("C3", "#DIV/0!"))
            + XlsxRow(4, XlsxError("A4", "#REF!") + XlsxText("B4", "Без кода") + XlsxNumber("C4", "5"))));
    EXPECT_EQ(Rows("select fnumber, fprice from tproducts order by fnumber"), "E-1|100.00\nE-2|250.00");
    EXPECT_EQ(Rows("select count(*) from tdirectories where fname containing 'прочитано'"), "0");
    const QStringList errors = Texts(kv::import::TImportCatalogThread::ikError);
    EXPECT_EQ(errors.join('\n').toStdString(),
              " Строка (1) Ошибка: Значение атрибута «Цена» (столбец 3) не прочитано из файла: в ячейке — ошибка "
              "#N/A. Прежнее значение оставлено.\n"
              " Строка (3) Ошибка: Значение атрибута «Цена» (столбец 3) не прочитано из файла: в ячейке — ошибка "
              "#DIV/0!. Позиция не создана.\n"
              " Строка (4) Ошибка: Значение ключевого поля «Код товара» (столбец 1) не прочитано из файла: в ячейке — "
              "ошибка #REF!. Строка не импортирована.");
    EXPECT_EQ(refusedValues, 1);
    EXPECT_EQ(refusedRows, 2);
    EXPECT_TRUE(Texts(kv::import::TImportCatalogThread::ikLog).last().endsWith(" - Импорт завершен с ошибками."));
}

// A price is never guessed: digits broken by other characters leave an existing product its
// price and store a new one without it, each with a line naming the column and the value; words
// and blanks around a number are dropped.
TEST_F(ImportWorker, PricesThatAreNoSureNumberAreRefusedForTheirRow)
{
    Link(-1, 1);
    Link(-3, 2);
    Link(4, 3);
    Link(-25, 4);
    Run({{"E1", "Товар 1", "100", "Раздел"},
         {"E2", "Товар 2", "100", "Раздел"},
         {"E3", "Товар 3", "100", "Раздел"},
         {"E4", "Товар 4", "100", "Раздел"}});
    ASSERT_EQ(added, 4);
    const struct {
        const char* number;
        const char* cell;
        const char* price;
        const char* kept; // the end of the row's error line; empty: no line
    } cases[] = {
        {"E1", "23О0", "100.00", "Прежнее значение оставлено."}, // a Cyrillic О for a zero
        {"E2", "c2", "100.00", "Прежнее значение оставлено."},
        {"E3", "12-15", "100.00", "Прежнее значение оставлено."},
        {"E4", "1 250,50 руб.", "1250.50", ""},
        {"N1", "23О0", "", "Позиция не создана."},
        {"N2", "USD 99.90", "99.90", ""},
        {"N3", "12 15", "", "Позиция не создана."},
    };
    std::vector<QStringList> table;
    for (const auto& c : cases)
        table.push_back({c.number, "Изделие", c.cell, "Раздел"});
    Run(table);
    const QStringList errors = Texts(kv::import::TImportCatalogThread::ikError);
    for (size_t r = 0; r < std::size(cases); ++r) {
        const auto& c = cases[r];
        SCOPED_TRACE(c.number);
        EXPECT_EQ(Rows(QStringLiteral("select fprice from tproducts where fnumber = '%1'").arg(c.number)), c.price);
        const QStringList lines = errors.filter(QStringLiteral(" Строка (%1) ").arg(r + 1));
        if (QString(c.kept).isEmpty()) {
            EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
            continue;
        }
        ASSERT_EQ(lines.size(), 1) << errors.join('\n').toStdString();
        EXPECT_TRUE(lines[0].contains(QStringLiteral("«Цена» (столбец 3) не прочитано как число: «%1»").arg(c.cell))
                    && lines[0].endsWith(c.kept))
            << lines[0].toStdString();
    }
    EXPECT_EQ(added, 1) << "a new product is never made at a price nobody gave";
    EXPECT_EQ(updated, 4);
    EXPECT_EQ(priceChanged, 1) << "only the price that was read";
}

// Without a category column the automatic mode takes a row with a name and no price as a
// category; the file's own column captions, at its top or repeated further down, are no
// category: each is skipped with a log line and the products stay in the category above them.
TEST_F(ImportWorker, ColumnCaptionsAreSkippedNotMadeACategory)
{
    Link(-1, 1);
    Link(-3, 2);
    Link(4, 3);
    Run({{"Код", "Наименование", "Цена"},
         {"", "Инструменты", ""},
         {"M-1", "Молоток", "250"},
         {"Арт.", "Товар:", "Цена, руб."},
         {"S-1", "Саморез", "1.5"},
         {"", "Крепёж", "—"},
         {"G-1", "Гвоздь", "0,5"}});
    EXPECT_EQ(Rows("select p.fnumber, d.fname from tproducts p join tdirectories d on d.fid = p.fiddirectories "
                   "order by 1"),
              "G-1|Крепёж\nM-1|Инструменты\nS-1|Инструменты");
    EXPECT_EQ(Rows("select count(*) from tdirectories where fname in ('Наименование', 'Товар:')"), "0");
    const QStringList log = Texts(kv::import::TImportCatalogThread::ikLog);
    EXPECT_EQ(log.filter("похожа на заголовки столбцов файла и пропущена").size(), 2) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains(kv::import::CaptionsRowSkippedText(4, "Товар:"))) << log.join('\n').toStdString();
    EXPECT_TRUE(Texts(kv::import::TImportCatalogThread::ikError).isEmpty())
        << Texts(kv::import::TImportCatalogThread::ikError).join('\n').toStdString();
}

// A text in a single-byte code page, as an old dBASE program stores it.
QByteArray Encoded(const char* codePage, const QString& text)
{
    iconv_t cd = iconv_open(codePage, "UTF-8");
    QByteArray in = text.toUtf8();
    QByteArray out(in.size() * 2 + 1, '\0');
    char* from = in.data();
    char* to = out.data();
    size_t left = size_t(in.size()), room = size_t(out.size());
    iconv(cd, &from, &left, &to, &room);
    iconv_close(cd);
    out.truncate(int(to - out.data()));
    return out;
}

// Price lists as dBASE tables in the two Russian code pages, named by the language driver byte
// or by a .cpg file beside the table: the first row holds the field names.
TEST_F(ImportWorker, DbfTablesInBothRussianCodePages)
{
    Link(-1, 1);
    Link(-3, 2);
    Link(4, 3);
    Link(-25, 4);
    profile.SetValue("start-row", "2");
    const struct {
        const char* name;
        const char* createdWith;  // DBFCreateEx's code page
        const char* encoding;     // of the texts written
        const char* number;
    } cases[] = {
        {"cp866 by the language driver", "LDID/101", "CP866", "D-866"},
        {"cp1251 by the language driver", "LDID/201", "CP1251", "D-1251"},
        {"cp866 by a .cpg file", "866", "CP866", "C-866"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QStringLiteral("%1.dbf").arg(c.number));
        DBFHandle dbf = DBFCreateEx(QFile::encodeName(file).constData(), c.createdWith);
        ASSERT_TRUE(dbf);
        DBFAddField(dbf, "NUMBER", FTString, 20, 0);
        DBFAddField(dbf, Encoded(c.encoding, "ИМЯ").constData(), FTString, 60, 0);
        DBFAddField(dbf, "PRICE", FTDouble, 12, 2);
        DBFAddField(dbf, "GRP", FTString, 40, 0);
        DBFWriteStringAttribute(dbf, 0, 0, c.number);
        DBFWriteStringAttribute(dbf, 0, 1, Encoded(c.encoding, "Кабель ВВГ Ёлка 3х1,5").constData());
        DBFWriteDoubleAttribute(dbf, 0, 2, 1250.5);
        DBFWriteStringAttribute(dbf, 0, 3, Encoded(c.encoding, "Кабели").constData());
        DBFClose(dbf);
        RunFile(file);
        EXPECT_EQ(Rows(QStringLiteral("select p.fname, p.fprice, d.fname from tproducts p join tdirectories d "
                                      "on d.fid = p.fiddirectories where p.fnumber = '%1'")
                           .arg(c.number)),
                  "Кабель ВВГ Ёлка 3х1,5|1250.50|Кабели");
        EXPECT_EQ(Count(kv::import::TImportCatalogThread::ikError), 0) << Texts(4).join('\n').toStdString();
    }
    // The field names form the first row, in the table's code page too.
    auto reader = TSpreadSheetRW::CreateReader();
    reader->Open(dir.filePath("D-866.dbf"));
    EXPECT_EQ(reader->GetCellText(0, 1), "ИМЯ");
    EXPECT_EQ(reader->RowCount(), 2);
}

// A row the database refuses (here a trigger) sinks neither its chunk nor the file: the chunk is
// written again row by row, only that row is left out, said under its own row number, and the
// end counts it.
TEST_F(ImportWorker, ARowTheDatabaseRefusesIsLeftOutAlone)
{
    SqlExec(db.path(), "create exception test_fail_250_x 'row 250'");
    SqlExec(db.path(), "create trigger test_fail_250 for tproducts before insert as begin "
                       "if (new.fnumber = 'N250') then exception test_fail_250_x; end");
    Link(-1, 1);
    Link(-3, 2);
    Link(-25, 3);
    std::vector<QStringList> table;
    for (int i = 1; i <= 300; ++i)
        table.push_back({QStringLiteral("N%1").arg(i), QStringLiteral("Товар %1").arg(i), i == 245 ? "Новый раздел" : "Раздел"});
    Run(table, "csv");
    EXPECT_EQ(Rows("select count(*), min(cast(substring(fnumber from 2) as integer)), "
                   "max(cast(substring(fnumber from 2) as integer)) from tproducts where fnumber <> 'N250'"),
              "299|1|300");
    EXPECT_EQ(Rows("select count(*) from tproducts where fnumber = 'N250'"), "0");
    // The category the refused chunk made first is made again, and its product stands in it.
    EXPECT_EQ(Rows("select d.fname from tproducts p join tdirectories d on d.fid = p.fiddirectories "
                   "where p.fnumber = 'N245'"),
              "Новый раздел");
    EXPECT_EQ(added, 299);
    const QStringList errors = Texts(kv::import::TImportCatalogThread::ikError);
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors[0].startsWith(" Строка (250) Ошибка: Строка не импортирована") && !errors[0].contains('\n'))
        << errors[0].toStdString();
    const QStringList log = Texts(kv::import::TImportCatalogThread::ikLog);
    EXPECT_TRUE(log.contains("Добавлено позиций: 299")) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains("Не импортировано строк: 1")) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains("Не записано значений: 0")) << log.join('\n').toStdString();
    EXPECT_TRUE(log.last().endsWith(" - Импорт завершен с ошибками.")) << log.last().toStdString();
    EXPECT_EQ(reports.back().kind, kv::import::TImportCatalogThread::ikEnd);
    EXPECT_EQ(Count(kv::import::TImportCatalogThread::ikEnd), 1);
}

// Twenty rows in a row without key values end the pass; only the first of them is reported.
// Empty rows count among them, unreported.
TEST_F(ImportWorker, TwentyKeylessRowsEndThePass)
{
    Link(-1, 1);
    Link(-3, 2);
    Link(-25, 3);
    const struct {
        const char* name;
        QStringList row;
        QStringList errors;
    } cases[] = {
        {"rows without a code", {"", "без кода", "Раздел"},
         {" Строка (2) Ошибка: Значение ключевого поля «Код товара» не может быть пустым!"}},
        {"empty rows", {"", "", ""}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SqlExec(db.path(), "delete from tproducts");
        std::vector<QStringList> table{{"K1", "Первый", "Раздел"}};
        for (int i = 0; i < 21; ++i)
            table.push_back(c.row);
        table.push_back({"K2", "Последний", "Раздел"});
        Run(table);
        EXPECT_EQ(Rows("select fnumber from tproducts"), "K1");
        EXPECT_EQ(Texts(kv::import::TImportCatalogThread::ikError), c.errors);
        const QStringList log = Texts(kv::import::TImportCatalogThread::ikLog);
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString& line) {
            return line.contains("(строка 21)") && line.endsWith("не прочитано строк: 2."); // the file's row
        })) << log.join('\n').toStdString();
        EXPECT_EQ(reports.back().kind, kv::import::TImportCatalogThread::ikEnd);
    }
}

// A cancel lets the running chunk finish and commit; the log says how many rows got in.
TEST_F(ImportWorker, CancelSaysHowManyRowsWereImported)
{
    Link(-1, 1);
    Link(-3, 2);
    Link(-25, 3);
    std::vector<QStringList> table;
    for (int i = 1; i <= 300; ++i)
        table.push_back({QStringLiteral("N%1").arg(i), QStringLiteral("Товар %1").arg(i), "Раздел"});
    Run(table, "csv", [](kv::import::TImportCatalogThread& worker, int kind) {
        if (kind == kv::import::TImportCatalogThread::ikProgress)
            worker.Terminate();
    });
    EXPECT_EQ(Rows("select count(*) from tproducts"), "120");
    EXPECT_TRUE(Texts(kv::import::TImportCatalogThread::ikLog)
                    .contains("Импорт прерван пользователем: импортировано строк файла: 120; строки начиная с 121 "
                              "не импортированы."))
        << Texts(5).join('\n').toStdString();
    EXPECT_EQ(reports.back().kind, kv::import::TImportCatalogThread::ikEnd);
}

// The stock clearing commits with the first chunk: a run whose first chunk fails leaves the
// stock as it was.
// A cancel during a chunk whose rows carry descriptions: the chunk's products are written, and
// the log says from which row their files were not brought in.
TEST_F(ImportWorker, CancelSaysWhichRowsFilesWereLeftOut)
{
    Link(-1, 1);
    Link(-3, 2);
    Link(-25, 3);
    Link(-24, 4);
    std::vector<QStringList> table;
    for (int i = 1; i <= 300; ++i)
        table.push_back({QStringLiteral("N%1").arg(i), QStringLiteral("Товар %1").arg(i), "Раздел", "<p>Описание</p>"});
    Run(table, "csv", [](kv::import::TImportCatalogThread& worker, int kind) {
        if (kind == kv::import::TImportCatalogThread::ikProgress)
            worker.Terminate();
    });
    EXPECT_EQ(Rows("select count(*) from tproducts"), "120");
    const QStringList log = Texts(kv::import::TImportCatalogThread::ikLog);
    const QStringList said = log.filter("картинки и описания позиций начиная со строки ");
    ASSERT_EQ(said.size(), 1) << log.join('\n').toStdString();
    const int from = said[0].section("со строки ", 1).section(' ', 0, 0).toInt();
    // every row before the one named has its description, none from it on
    EXPECT_EQ(QDir(folders.ProductDescriptionsPath).entryList(QDir::Files).size(), from - 1);
    EXPECT_TRUE(log.last().endsWith(" - Импорт завершен с ошибками.")) << log.last().toStdString();
}

// The stock clearing commits with the last chunk: a run whose chunk fails leaves the stock as
// it was.
TEST_F(ImportWorker, StockClearingGoesWithTheLastChunk)
{
    Link(-1, 1);
    Link(-3, 2);
    Link(-25, 3);
    Link(-6, 4);
    Run({{"S1", "Первый", "Раздел", "5"}, {"S2", "Второй", "Раздел", "7"}});
    ASSERT_EQ(Rows("select fnumber, fstate from tproducts order by 1"), "S1|5\nS2|7");
    SqlExec(db.path(), "create exception test_fail_bad_x 'bad row'");
    SqlExec(db.path(), "create trigger test_fail_bad for tproducts before insert as begin "
                       "if (new.fnumber = 'BAD') then exception test_fail_bad_x; end");
    profile.SetValue("state-clear", "1");
    // Twenty rows the database refuses one after another end the pass: nothing is cleared.
    std::vector<QStringList> bad(20, QStringList{"BAD", "Сбойный", "Раздел", "1"});
    bad.push_back({"S1", "Первый", "Раздел", "3"});
    Run(bad);
    EXPECT_EQ(Count(kv::import::TImportCatalogThread::ikError), 20) << Texts(4).join('\n').toStdString();
    EXPECT_EQ(Rows("select fnumber, fstate from tproducts order by 1"), "S1|5\nS2|7");
    // One refused row among good ones: the run goes through, and the product it names (S2
    // itself, refused by the trigger now) keeps its stock.
    SqlExec(db.path(), "create exception test_fail_s2_x 's2'");
    SqlExec(db.path(), "create trigger test_fail_s2 for tproducts before update as begin "
                       "if (new.fnumber = 'S2') then exception test_fail_s2_x; end");
    Run({{"S2", "Второй", "Раздел", "9"}, {"S1", "Первый", "Раздел", "4"}});
    EXPECT_EQ(Rows("select fnumber, fstate from tproducts order by 1"), "S1|4\nS2|7");
    SqlExec(db.path(), "drop trigger test_fail_s2");
    // A run that goes through clears what its rows do not set again.
    Run({{"S1", "Первый", "Раздел", "3"}});
    EXPECT_EQ(Rows("select fnumber, fstate from tproducts order by 1"), "S1|3\nS2|0");
}

// The stock clearing's condition names what the catalog's conditions name, the user's marks too.
TEST_F(ImportWorker, StockClearingOfTheMarkedProducts)
{
    Link(-1, 1);
    Link(-3, 2);
    Link(-25, 3);
    Link(-6, 4);
    Run({{"S1", "Первый", "Раздел", "5"}, {"S2", "Второй", "Раздел", "7"}, {"S3", "Третий", "Раздел", "9"}});
    SqlExec(db.path(), QStringLiteral("insert into tbookmarkproducts (fidproducts, fidmember, fchecked) select fid, "
                                      "%1, 1 from tproducts where fnumber = 'S2'").arg(kv::AppUser().ID()));
    SqlExec(db.path(), QStringLiteral("insert into tbookmarkproducts (fidproducts, fidmember, fchecked) select fid, "
                                      "%1, 1 from tproducts where fnumber = 'S1'").arg(kv::AppUser().ID() + 77));
    profile.SetValue("state-clear", "1");
    profile.SetValue("state-clear-if", "1");
    profile.SetValue("state-clear-filter", " BP.FCHECKED = '1'");
    Run({{"S3", "Третий", "Раздел", "4"}});
    EXPECT_EQ(Count(kv::import::TImportCatalogThread::ikError), 0) << Texts(4).join('\n').toStdString();
    EXPECT_EQ(Rows("select fnumber, fstate from tproducts order by 1"), "S1|5\nS2|0\nS3|4");
}

TEST_F(ImportWorker, TargetCategoryModes)
{
    Link(-1, 1);
    Link(-3, 2);
    Link(-25, 3);
    Run({{"M1", "Первый", "Старый"}, {"M2", "Второй", "Старый"}, {"T", "Цель", "Цель"}});
    const QString target = QString::fromStdString(Rows("select fid from tdirectories where fname = 'Цель'"));
    profile.SetValue("col-field--25", "0");
    profile.SetValue("category-load-mode-tocategory-catid", target);
    const struct {
        const char* name;
        const char* mode;
        const char* updateOnly;
        const char* number;
        const char* want; // number|category of every product
    } cases[] = {
        {"update only: no new product, none moved", "3", "1", "M1", "M1|Старый\nM2|Старый\nT|Цель"},
        {"mode 3: new product in the target, none moved", "3", "0", "N3", "M1|Старый\nM2|Старый\nN3|Цель\nT|Цель"},
        {"mode 2: existing product moved", "2", "0", "M2", "M1|Старый\nM2|Цель\nN3|Цель\nT|Цель"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        profile.SetValue("category-load-mode", c.mode);
        profile.SetValue("category-load-mode-update-only", c.updateOnly);
        Run({{c.number, "Новое имя", ""}, {"N9", "Новый", ""}});
        EXPECT_EQ(Rows("select count(*) from tproducts where fnumber = 'N9'"), QString(c.updateOnly) == "1" ? "0" : "1");
        EXPECT_EQ(Rows("select p.fnumber, d.fname from tproducts p join tdirectories d on d.fid = p.fiddirectories "
                       "where p.fnumber <> 'N9' order by 1"),
                  c.want);
        EXPECT_EQ(Count(kv::import::TImportCatalogThread::ikError), 0) << Texts(4).join('\n').toStdString();
    }
}

TEST_F(ImportWorker, OptionsAndRelatedProductsAfterTheRows)
{
    LinkOptionsAndRelated();
    Run({
        {"R1", "Один", "Раздел", " R2; R3 ;X9", "Цвет: красный"},
        {"R2", "Два", "Раздел", "", ""},
        {"R3", "Три", "Раздел", "R1'); delete from tproducts; --", ""},
    });
    EXPECT_EQ(Rows("select p.fnumber, t.fnumber, y.ftype from ttyingproducts y join tproducts p on p.fid = y.fidproduct "
                   "join tproducts t on t.fid = y.fidtyingproduct order by 1, 2"),
              "R1|R2|0\nR1|R3|0");
    EXPECT_EQ(Rows("select count(*) from tproducts"), "3");
    EXPECT_EQ(Rows("select o.fname from tprod_options o join tproducts p on p.fid = o.fidproduct where p.fnumber = 'R1'"),
              "красный");
    EXPECT_EQ(Count(kv::import::TImportCatalogThread::ikError), 0) << Texts(4).join('\n').toStdString();
    const QStringList log = Texts(kv::import::TImportCatalogThread::ikLog);
    EXPECT_TRUE(log.contains("Импорт опций") && log.contains("Импорт сопутствующих позиций"));
}

// A failing entry ends the options phase and the related phase, each named in the log; the
// entries after it are left undone.
TEST_F(ImportWorker, OptionsAndRelatedPhasesEndAtAFailingEntry)
{
    SqlExec(db.path(), "create exception test_bad_option_x 'bad option'");
    SqlExec(db.path(), "create trigger test_bad_option for tprod_options before insert as begin "
                       "if (new.fname = 'плохой') then exception test_bad_option_x; end");
    SqlExec(db.path(), "create exception test_bad_related_x 'bad related'");
    SqlExec(db.path(), "create trigger test_bad_related for ttyingproducts before insert as begin "
                       "if (exists (select 1 from tproducts where fid = new.fidtyingproduct and fnumber = 'R1')) "
                       "then exception test_bad_related_x; end");
    LinkOptionsAndRelated();
    Run({
        {"R1", "Один", "Раздел", "R2", "Цвет: красный"},
        {"R2", "Два", "Раздел", "R1", "Цвет: плохой"},
        {"R3", "Три", "Раздел", "R2", "Цвет: синий"},
    });
    EXPECT_EQ(Rows("select p.fnumber, o.fname from tprod_options o join tproducts p on p.fid = o.fidproduct order by 1"),
              "R1|красный");
    EXPECT_EQ(Rows("select p.fnumber, t.fnumber from ttyingproducts y join tproducts p on p.fid = y.fidproduct "
                   "join tproducts t on t.fid = y.fidtyingproduct order by 1"),
              "R1|R2");
    const QStringList errors = Texts(kv::import::TImportCatalogThread::ikError);
    ASSERT_EQ(errors.size(), 2) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors[0].startsWith(" Строка (2) Ошибка: OptionsUpdate - ")
                && errors[0].endsWith("\rИмпортируемые опции:(Цвет: плохой)"))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[1].startsWith(" Строка (2) Ошибка: RelatedUpdate - ")) << errors[1].toStdString();
    const QStringList log = Texts(kv::import::TImportCatalogThread::ikLog);
    EXPECT_TRUE(log.contains("Импорт опций остановлен на позиции «R2» (строка 2); опции следующих позиций не "
                             "импортированы: 1."))
        << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains("Импорт сопутствующих позиций остановлен на позиции «R2» (строка 2); сопутствующие "
                             "следующих позиций не импортированы: 1."))
        << log.join('\n').toStdString();
}

// The server behind the picture addresses: a picture, a missing one, an empty body and one
// slower than the worker waits.
kvtest::ScriptedReply PictureReply(const kvtest::RecordedRequest& request)
{
    if (request.target.endsWith("/ok.jpg") || request.target == "/img/Q1.jpg")
        return kvtest::ScriptedReply::Ok("WEB", "image/jpeg");
    if (request.target.endsWith("/empty.jpg"))
        return kvtest::ScriptedReply::Ok("", "image/jpeg");
    if (request.target.endsWith("/slow.jpg")) {
        kvtest::ScriptedReply slow = kvtest::ScriptedReply::Ok("LATE", "image/jpeg");
        slow.delayMs = 7000;
        return slow;
    }
    return kvtest::ScriptedReply::Status(404, "Not Found");
}

TEST_F(ImportWorker, ProductPicturesFromTheFolderAndAddresses)
{
    kvtest::LocalHttpServer server;
    server.setHandler(PictureReply);
    Put("src/a.jpg", "A");
    Put("src/b.jpg", "B");
    Put("src/foto one;foto two", "ONE-TWO");
    Put("src/http_cable.jpg", "CABLE");
    Put("secret.jpg", "SECRET");
    profile.SetValue("product-images-dir", dir.filePath("src"));
    Link(-1, 1);
    Link(-25, 2);
    Link(-20, 3);
    const struct {
        const char* name;
        QString number, cell, pictures, firstBytes;
    } cases[] = {
        {"two names with dots make two pictures", "P1", "a.jpg; b.jpg", "P1.jpg,P1.1.jpg", "A"},
        {"a separator before any dot stays in the name", "P2", "foto one;foto two", "P2.jpg", "ONE-TWO"},
        {"a name beginning with http is a file", "P3", "http_cable.jpg", "P3.jpg", "CABLE"},
        {"only a 200 with a body is kept", "P4",
         server.url("/missing.jpg") + ";" + server.url("/empty.jpg") + ";" + server.url("/ok.jpg"), "P4.2.jpg", "<none>"},
        {"a server slower than the time-out gives nothing", "P5", server.url("/slow.jpg"), "", "<none>"},
        {"file addresses are never requested", "P6", "file://127.0.0.1:" + QString::number(server.port()) + "/x.jpg", "",
         "<none>"},
        {"a path out of the folder is cut to its name", "P7", "../secret.jpg", "", "<none>"},
    };
    std::vector<QStringList> table;
    for (const auto& c : cases)
        table.push_back({c.number, "Раздел", c.cell});
    Run(table);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pictures(c.number), c.pictures);
        EXPECT_EQ(Bytes(folders.ProductImagesPath + c.number + ".jpg"), c.firstBytes.toUtf8());
    }
    EXPECT_EQ(Bytes(folders.ProductImagesPath + "P1.1.jpg"), "B");
    EXPECT_EQ(Bytes(folders.ProductImagesPath + "P4.2.jpg"), "WEB");
    QStringList targets;
    for (const kvtest::RecordedRequest& request : server.requests())
        targets << QString::fromLatin1(request.target);
    targets.sort();
    EXPECT_EQ(targets, QStringList({"/empty.jpg", "/missing.jpg", "/ok.jpg", "/slow.jpg"}));
    EXPECT_EQ(QDir(folders.ProductImagesPath).entryList(QDir::Files).size(), 5);
    EXPECT_EQ(Count(kv::import::TImportCatalogThread::ikError), 0) << Texts(4).join('\n').toStdString();
}

TEST_F(ImportWorker, PicturesUnderCatalogNamesAndTheEmptyDownloadRule)
{
    kvtest::LocalHttpServer server;
    server.setHandler(PictureReply);
    Link(-1, 1);
    Link(-25, 2);
    const std::vector<QStringList> table{{"Q1", "Раздел"}, {"Q2", "Раздел"}};
    const auto requested = [&] {
        QStringList targets;
        for (const kvtest::RecordedRequest& request : server.requests())
            targets << QString::fromLatin1(request.target);
        return targets.join(' ');
    };

    profile.SetValue("product-images-dir", server.url("/img/"));
    Run(table);
    EXPECT_EQ(requested(), "/img/Q1.jpg /img/Q1.1.jpg /img/Q1.2.jpg /img/Q2.jpg /img/Q2.1.jpg /img/Q2.2.jpg");
    EXPECT_EQ(Pictures("Q1"), "Q1.jpg");
    EXPECT_EQ(Bytes(folders.ProductImagesPath + "Q1.jpg"), "WEB");

    profile.SetValue("product-images-empty-download", "1");
    Run(table);
    // Q1 has a picture now, so only the picture-less Q2 is asked for.
    EXPECT_EQ(requested().count("/img/Q1"), 3);
    EXPECT_EQ(requested().count("/img/Q2"), 6);

    Put("src/Q1.1.jpg", "LOCAL");
    profile.SetValue("product-images-dir", dir.filePath("src"));
    Run(table);
    EXPECT_EQ(Pictures("Q1"), "Q1.jpg,Q1.1.jpg");
    EXPECT_EQ(Bytes(folders.ProductImagesPath + "Q1.1.jpg"), "LOCAL");
    EXPECT_EQ(Count(kv::import::TImportCatalogThread::ikError), 0) << Texts(4).join('\n').toStdString();
}

TEST_F(ImportWorker, DescriptionsAndCategoryPictures)
{
    Put("descr/page.html", "<p>Из файла</p>");
    Put("descr/blank.html", "   ");
    Put("descr/D0.html", "<p>По коду</p>");
    Put("out.html", "<p>Чужой</p>");
    Put("src/cat.png", "CAT");
    Put("cat.png", "OUTSIDE");
    profile.SetValue("product-descr-dir", dir.filePath("descr"));
    profile.SetValue("product-descr-format", ".html");
    profile.SetValue("product-images-dir", dir.filePath("src"));
    Link(-1, 1);
    Link(-25, 2);
    Link(-26, 3);
    Link(-24, 4);
    Run({
        {"D1", "Кабели", "cat.png", "page.html"},
        {"D2", "Кабели", "cat.png", "<p>Текст ячейки</p>"},
        {"D3", "Розетки", "../cat.png", "../out.html"},
        {"D4", "Розетки", "", "blank.html"},
        {"AB/12", "Розетки", "", "<b>С косой чертой</b>"},
    });
    const struct {
        const char* name;
        const char* number;
        QString html; // part of the stored text
    } cases[] = {
        {"a cell naming a file of the format loads it", "D1", "<p>Из файла</p>"},
        {"other text is the description itself", "D2", "<p>Текст ячейки</p>"},
        {"a file outside the folder is refused", "D3", "<none>"},
        {"an empty description is not saved", "D4", "<none>"},
        {"a slash in the code stays inside the folder", "AB-12", "<b>С косой чертой</b>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString html = Description(c.number);
        EXPECT_TRUE(html.contains(c.html) && (c.html != "<none>" || html == c.html)) << html.toStdString();
    }
    EXPECT_EQ(QDir(folders.ProductDescriptionsPath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"AB-12.zip", "D1.zip", "D2.zip"}));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("data/descriptions/AB")));
    const QString cables = QString::fromStdString(Rows("select fid from tdirectories where fname = 'Кабели'"));
    EXPECT_EQ(Rows("select fname, coalesce(fimage, '') from tdirectories where fname in ('Кабели', 'Розетки') order by 1"),
              "Кабели|" + cables.toStdString() + ".jpg\nРозетки|");
    EXPECT_EQ(Bytes(folders.CategoryImagesPath + cables + ".jpg"), "CAT");
    EXPECT_EQ(QDir(folders.CategoryImagesPath).entryList(QDir::Files).size(), 1);
    const QStringList errors = Texts(kv::import::TImportCatalogThread::ikError);
    ASSERT_EQ(errors.size(), 2) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors[0].contains("../cat.png") && errors[1].contains("../out.html")) << errors.join('\n').toStdString();

    // Without a link the description is the file named by the code in the chosen format.
    profile.SetValue("col-field--24", "0");
    Run({{"D0", "Кабели", "", ""}});
    EXPECT_TRUE(Description("D0").contains("<p>По коду</p>"));
}

} // namespace
