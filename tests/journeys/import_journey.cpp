// Import and export: a supplier's price list (an XLSX sheet and a CSV file) taken in through the
// import wizard the main window's "Импорт" opens — a profile, the mapping, the confirmation, the
// run — in the automatic mode and into a chosen category, the sheet with a changed price taken
// in again, then an export profile run to XLSX from "Экспорт" and the file read back.

#include "tests/journeys/journey.h"

#include "app/sheet/uspreadsheet.h"
#include "controls/attabs.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/ushtmllabel.h"
#include "controls/utabbedpanel.h"
#include "grid/uvtgrid.h"

#include <QAbstractItemView>
#include <QFile>
#include <QFileInfo>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

namespace kvtest {
namespace {

// The mapping rows of the catalog's own attributes.
constexpr int kCode = -1, kName = -3, kPrice = 4, kCategory = -25;

class ImportJourney : public Journey {
protected:
    QString Sheet(const QString& name, const std::vector<QStringList>& rows)
    {
        const QString file = folder.dataDir() + QLatin1Char('/') + name;
        auto writer = TSpreadSheetRW::CreateWriter();
        for (size_t r = 0; r < rows.size(); ++r)
            for (int c = 0; c < rows[r].size(); ++c)
                writer->SetCellText(int(r), c, rows[r][c]);
        writer->SaveToFile(file);
        return file;
    }
    QString Csv(const QString& name, const QString& text)
    {
        const QString file = folder.dataDir() + QLatin1Char('/') + name;
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        return file;
    }
    TVTGrid* Grid(const char* name) const
    {
        TVTGrid* grid = nullptr;
        for (TVTGrid* g : ActivePanel()->findChildren<TVTGrid*>())
            if (g->objectName() == QLatin1String(name))
                grid = g;
        EXPECT_NE(grid, nullptr) << name;
        return grid;
    }
    // The attribute's row clicked, the column's cell in the preview's first row clicked, "Связать".
    void Link(int attrId, int column)
    {
        ClickRow(Grid("importattrlist"), attrId);
        TVTGrid* preview = Grid("importpreview");
        ASSERT_NE(preview, nullptr);
        const QModelIndex cell = preview->model()->index(0, column);
        preview->scrollTo(cell);
        QTest::mouseClick(preview->viewport(), Qt::LeftButton, {}, preview->visualRect(cell).center());
        TVTGrid* m = Grid("importattrlist");
        fprintf(stderr, "DBG link %d col %d: mapping focused %d, preview col %d rect %d,%d\n", attrId, column,
                m->FocusedRow() ? m->FocusedRow()->ID : -999, preview->FocusedColumnIndex(),
                preview->visualRect(cell).center().x(), preview->visualRect(cell).center().y());
        Press("aAttrLink");
    }
    // From the profile page: the file typed, "Далее" to the mode page once the preview loaded.
    void OpenFile(const QString& file)
    {
        auto* name = InTab<kv::TEditButtonEx>("EditPriceFileName");
        ASSERT_NE(name, nullptr);
        Type(name->Edit(), file);
        Press("aNext");
        ASSERT_TRUE(QTest::qWaitFor([&] { return InTab<QRadioButton>("EditCatLoadModeAuto")
                                                 && InTab<QRadioButton>("EditCatLoadModeAuto")->isVisible(); },
                                    30000))
            << "the mode page";
    }
    // "Далее" on the columns page, the question answered "Да", the run waited for. The question.
    QString Run(const QString& doneSql, const QString& doneValue)
    {
        QString question;
        auto asked = WhenDialog([&question](QWidget* dialog) {
            if (auto* html = qobject_cast<kv::TfDialogHtml*>(dialog))
                question = html->Label()->Caption();
            if (auto* yes = dialog->findChild<QAction*>(QStringLiteral("aYes")))
                yes->trigger();
        });
        Press("aNext");
        EXPECT_TRUE(QTest::qWaitFor([&] { return *asked; }, 10000)) << "the run is confirmed first";
        EXPECT_TRUE(QTest::qWaitFor([&] { return Value(doneSql) == doneValue; }, 60000))
            << doneSql.toStdString() << " gives " << Value(doneSql).toStdString();
        // The run is over when "<< Назад" can be pressed again.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ButtonFor("aBack") && ButtonFor("aBack")->isEnabled(); }, 60000));
        ExpectActiveTab(QStringLiteral("Импорт каталога товаров"));
        return question;
    }
    std::vector<QStringList> Products() const
    {
        return Rows("select p.fnumber, p.fname, p.fprice, d.fname from tproducts p "
                    "join tdirectories d on d.fid = p.fiddirectories order by p.fnumber");
    }
};

TEST_F(ImportJourney, APriceListInTwoModesUpdatedAndExported)
{
    SqlExec(folder.database(), "insert into tdirectories (fid, fparent, fname) values (1, 0, 'Крепёж')");
    const QString xlsx = Sheet("price.xlsx", {{"Код", "Наименование", "Цена", "Раздел"},
                                              {"D-1", "Дрель ударная", "1500", "Инструмент"},
                                              {"S-2", "Шуруповёрт", "4590.5", "Инструмент"}});
    StartProgram();
    MainCommand("aButtonImport");
    ExpectActiveTab(QStringLiteral("Импорт каталога товаров"));

    // A profile of the supplier: "Новый профиль" asks its name.
    auto named = WhenInputDialog(QStringLiteral("Поставщик"));
    Press("aAddProfile");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *named; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return InTab<kv::TEditButtonEx>("EditPriceFileName")->isVisible(); }));
    OpenFile(xlsx);
    Screenshot(QStringLiteral("import-01-mode"));

    // The default mode: categories made from the sheet's "Раздел" column.
    ASSERT_TRUE(InTab<QRadioButton>("EditCatLoadModeAuto")->isChecked()) << "the default mode";
    Press("aNext");
    auto* startRow = InTab<QSpinBox>("EditStartRow");
    ASSERT_TRUE(startRow && QTest::qWaitFor([&] { return startRow->isVisible(); }));
    Type(startRow, QStringLiteral("2"));
    Link(kCode, 1);
    Link(kName, 2);
    Link(kPrice, 3);
    Link(kCategory, 4);
    Screenshot(QStringLiteral("import-02-mapping"));
    const QString question = Run("select count(*) from tproducts", "2");
    EXPECT_TRUE(question.contains(QStringLiteral("price.xlsx"))) << question.toStdString();
    EXPECT_FALSE(question.contains(QStringLiteral("Ни одна строка"))) << question.toStdString();
    EXPECT_EQ(Products(), (std::vector<QStringList>{{"D-1", "Дрель ударная", "1500.00", "Инструмент"},
                                                    {"S-2", "Шуруповёрт", "4590.50", "Инструмент"}}));
    EXPECT_EQ(Value("select fparent from tdirectories where fname = 'Инструмент'"), "0");
    Screenshot(QStringLiteral("import-03-done"));

    // A CSV list into the category chosen through the chooser.
    const QString csv = Csv("krepezh.csv", QStringLiteral("Код;Наименование;Цена;Раздел\n"
                                                          "B-10;Болт М10;12,5;\n"
                                                          "G-10;Гайка М10;4;\n"));
    Press("aBack");
    OpenFile(csv);
    Click(InTab<QRadioButton>("EditCatLoadModeToCategory"));
    EXPECT_FALSE(ButtonFor("aNext")->isEnabled()) << "no category chosen yet";
    Click(InTab<kv::TEditButtonEx>("EditCatLoadModeToCategorySelect")->Button());
    ExpectActiveTab(QStringLiteral("Редактирование варианта каталога"));
    ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Крепёж"));
    Screenshot(QStringLiteral("import-04-chooser"));
    Press("aSelect");
    ExpectActiveTab(QStringLiteral("Импорт каталога товаров"));
    EXPECT_EQ(InTab<kv::TEditButtonEx>("EditCatLoadModeToCategorySelect")->Text(), QStringLiteral("Крепёж"));
    Press("aNext");
    Run("select count(*) from tproducts", "4");
    EXPECT_EQ(Products(), (std::vector<QStringList>{{"B-10", "Болт М10", "12.50", "Крепёж"},
                                                    {"D-1", "Дрель ударная", "1500.00", "Инструмент"},
                                                    {"G-10", "Гайка М10", "4.00", "Крепёж"},
                                                    {"S-2", "Шуруповёрт", "4590.50", "Инструмент"}}));

    // The sheet again with a new price: the product changes, nothing is added.
    Sheet("price.xlsx", {{"Код", "Наименование", "Цена", "Раздел"},
                         {"D-1", "Дрель ударная", "1650", "Инструмент"},
                         {"S-2", "Шуруповёрт", "4590.5", "Инструмент"}});
    Press("aBack");
    OpenFile(xlsx);
    Click(InTab<QRadioButton>("EditCatLoadModeAuto"));
    Press("aNext");
    Run("select fprice from tproducts where fnumber = 'D-1'", "1650.00");
    EXPECT_EQ(Value("select count(*) from tproducts"), "4");
    EXPECT_EQ(Value("select count(*) from tdirectories where fname = 'Инструмент'"), "1");
    Press("aClose");

    // The export: a profile, its file, the category and three columns ticked, "Экспортировать".
    MainCommand("aButtonExport");
    ExpectActiveTab(QStringLiteral("Экспорт каталога товаров"));
    auto exportNamed = WhenInputDialog(QStringLiteral("Для сайта"));
    Press("aAddProfile");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *exportNamed; }));
    const QString out = folder.dataDir() + QStringLiteral("/out.xlsx");
    ASSERT_TRUE(QTest::qWaitFor([&] { return InTab<kv::TEditButtonEx>("EditPriceFileName")->isVisible(); }));
    Type(InTab<kv::TEditButtonEx>("EditPriceFileName")->Edit(), out);
    auto* tabs = InTab<kv::TTabbedPanel>("Tabs");
    ASSERT_NE(tabs, nullptr);
    const auto showTab = [&](int index) {
        kv::TATTabs* strip = tabs->Tabs();
        QTest::mouseClick(strip, Qt::LeftButton, {}, strip->GetTabRect(index).center());
    };
    showTab(1);
    auto* tree = InTab<QAbstractItemView>("vstCategory");
    ClickItem(tree, QStringLiteral("Инструмент"));
    QTest::keyClick(tree, Qt::Key_Space);
    showTab(2);
    TVTGrid* attrs = Grid("exportattrlistsettings");
    ASSERT_NE(attrs, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return attrs->DataLoaded() && attrs->isVisible(); }));
    const int info = attrs->FieldIndexByName(QStringLiteral("info"));
    for (const char* field : {"FNUMBER", "FNAME", "FPRICE"}) {
        int node = -1;
        for (int i = 0; i < attrs->RowCount() && node < 0; ++i)
            if (attrs->RowAt(i)->GetAsString(info) == QLatin1String(field))
                node = i;
        ASSERT_GE(node, 0) << field;
        const QModelIndex cell = attrs->model()->index(node, 0);
        attrs->scrollTo(cell);
        QTest::mouseClick(attrs->viewport(), Qt::LeftButton, {}, attrs->visualRect(cell).center());
        if (attrs->GetCheckState(attrs->RowAt(node)) != Qt::Checked)
            QTest::keyClick(attrs, Qt::Key_Space);
        EXPECT_EQ(attrs->GetCheckState(attrs->RowAt(node)), Qt::Checked) << field;
    }
    Screenshot(QStringLiteral("export-01-columns"));
    Press("aExport");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(out) && ButtonFor("aExport")
                                             && ButtonFor("aExport")->isEnabled(); },
                                60000));
    ExpectActiveTab(QStringLiteral("Экспорт каталога товаров"));
    Screenshot(QStringLiteral("export-02-done"));

    auto reader = TSpreadSheetRW::CreateReader();
    reader->Open(out);
    std::vector<QStringList> cells;
    for (int r = 0; r < reader->RowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < reader->ColCount(); ++c)
            row << reader->GetCellText(r, c);
        cells.push_back(row);
    }
    ASSERT_GE(cells.size(), 2u);
    const auto has = [&](const QStringList& wanted) {
        for (const QStringList& row : cells)
            if (row.mid(0, wanted.size()) == wanted)
                return true;
        return false;
    };
    std::string all;
    for (const QStringList& row : cells)
        all += row.join(QLatin1Char('|')).toStdString() + "\n";
    EXPECT_TRUE(has({"D-1", "Дрель ударная", "1650"}) || has({"D-1", "Дрель ударная", "1650.00"})) << all;
    EXPECT_TRUE(has({"S-2", "Шуруповёрт", "4590.5"}) || has({"S-2", "Шуруповёрт", "4590.50"})) << all;
    EXPECT_TRUE(all.find("B-10") == std::string::npos) << "only the ticked category\n" << all;
}

} // namespace
} // namespace kvtest
