// The import worker on a real database and real sheet files: what lands in the catalog, the
// reports, and the chunks that stay when a write fails.

#include "importexport/importcatalogthread.h"
#include "importexport/nativequeryspreadsheet.h"
#include "app/config/uprofilexml.h"
#include "app/sheet/uspreadsheet.h"
#include "app/uattrsetup.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>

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
    }
    void TearDown() override { kv::FreeAttrSetupList(); }

    // Writes the table as a sheet file and runs one import of it to its end.
    void Run(const std::vector<QStringList>& table, const QString& ext = "xlsx")
    {
        const QString file = dir.filePath("price." + ext);
        auto writer = TSpreadSheetRW::CreateWriter();
        for (size_t r = 0; r < table.size(); ++r)
            for (int c = 0; c < table[r].size(); ++c)
                writer->SetCellText(int(r), c, table[r][c]);
        writer->SaveToFile(file);
        kv::TNativeQuerySpreadSheet source;
        source.SetFileName(file);
        source.Open();
        kv::import::TImportJob job;
        job.Profile = kv::import::ReadImportProfile(profile);
        job.Settings = settings;
        job.Rows = kv::import::BuildAttrLinks(connection.get(), &profile, settings, false);
        job.Sheet = kv::import::LoadImportSheet(source);
        reports.clear();
        kv::import::TImportCatalogThread worker(connection.get(), std::move(job));
        worker.OnProgress = [this](kv::TThreadCommand*, int kind, const QString& text, int, bool) {
            reports.push_back({kind, text});
        };
        worker.Start();
        ASSERT_TRUE(kv::WaitForThreadCommands(120000));
        added = worker.AddedCount();
        updated = worker.UpdatedCount();
        priceChanged = worker.PriceChangedCount();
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
    void Link(int id, int column) { profile.SetValue(QStringLiteral("col-field-%1").arg(id), QString::number(column)); }

    kvtest::UpgradedDatabase db;
    std::unique_ptr<kv::TNativeConnectionFirebird> connection;
    kv::TProfileXML profile;
    QTemporaryDir dir;
    std::vector<Report> reports;
    kv::import::TAttrLinkSettings settings;
    int added = 0, updated = 0, priceChanged = 0;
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
    EXPECT_EQ(Rows("select p.fnumber, p.fname, p.fprice, p.fstate, coalesce(m.fname, '-'), d.fname, pd.fname "
                   "from tproducts p left join tmanufacturer m on m.fid = p.fidmanufacturer "
                   "join tdirectories d on d.fid = p.fiddirectories join tdirectories pd on pd.fid = d.fparent "
                   "order by p.fnumber"),
              "000123|Кабель 2|1300.00|7|Acme|Кабели|Корневой раздел\n"
              "A-2|Розетка|99.00|0||Силовые|Кабели");
    EXPECT_EQ(Rows("select count(*) from tmanufacturer where fname = 'Acme'"), "1");
    EXPECT_EQ(added, 2);
    EXPECT_EQ(updated, 1);
    EXPECT_EQ(priceChanged, 1);
    const QStringList errors = Texts(kv::import::TImportCatalogThread::ikError);
    ASSERT_EQ(errors.size(), 2) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors[0].contains("«Остаток на складе»") && errors[0].contains("много")) << errors[0].toStdString();
    EXPECT_TRUE(errors[1].startsWith(" Строка (5) ") && errors[1].contains("Не задан раздел каталога"))
        << errors[1].toStdString();
    EXPECT_EQ(reports.front().kind, kv::import::TImportCatalogThread::ikStart);
    EXPECT_EQ(reports.back().kind, kv::import::TImportCatalogThread::ikEnd);
    EXPECT_EQ(Count(kv::import::TImportCatalogThread::ikEnd), 1);
}

TEST_F(ImportWorker, FailingRowKeepsEarlierChunksOnly)
{
    SqlExec(db.path(), "create exception test_fail_250_x 'row 250'");
    SqlExec(db.path(), "create trigger test_fail_250 for tproducts before insert as begin "
                       "if (new.fnumber = 'N250') then exception test_fail_250_x; end");
    Link(-1, 1);
    Link(-3, 2);
    Link(-25, 3);
    std::vector<QStringList> table;
    for (int i = 1; i <= 300; ++i)
        table.push_back({QStringLiteral("N%1").arg(i), QStringLiteral("Товар %1").arg(i), "Раздел"});
    Run(table, "csv");
    EXPECT_EQ(Rows("select count(*), min(cast(substring(fnumber from 2) as integer)), "
                   "max(cast(substring(fnumber from 2) as integer)) from tproducts"),
              "240|1|240");
    EXPECT_EQ(added, 240);
    EXPECT_EQ(Count(kv::import::TImportCatalogThread::ikError), 1);
    EXPECT_TRUE(Texts(kv::import::TImportCatalogThread::ikLog)
                    .contains("Импорт прерван: строки начиная с 241 не импортированы."));
    EXPECT_TRUE(Texts(kv::import::TImportCatalogThread::ikLog).contains("Добавлено позиций: 240"));
    EXPECT_EQ(reports.back().kind, kv::import::TImportCatalogThread::ikEnd);
    EXPECT_EQ(Count(kv::import::TImportCatalogThread::ikEnd), 1);
}

TEST_F(ImportWorker, TwentyKeylessRowsEndThePass)
{
    Link(-1, 1);
    Link(-3, 2);
    Link(-25, 3);
    std::vector<QStringList> table{{"K1", "Первый", "Раздел"}};
    for (int i = 0; i < 21; ++i)
        table.push_back({"", "без кода", "Раздел"});
    table.push_back({"K2", "Последний", "Раздел"});
    Run(table);
    EXPECT_EQ(Rows("select fnumber from tproducts"), "K1");
    const QStringList errors = Texts(kv::import::TImportCatalogThread::ikError);
    EXPECT_EQ(errors, QStringList{" Строка (1) Ошибка: Значение ключевого поля «Код товара» не может быть пустым!"});
    const QStringList log = Texts(kv::import::TImportCatalogThread::ikLog);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString& line) {
        return line.contains("(строка 20)") && line.endsWith("не прочитано строк: 2.");
    })) << log.join('\n').toStdString();
    EXPECT_EQ(reports.back().kind, kv::import::TImportCatalogThread::ikEnd);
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
    settings = {true, false, true, 1};
    Link(-1, 1);
    Link(-3, 2);
    Link(-25, 3);
    Link(-27, 4);
    Link(-23, 5);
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

} // namespace
