// Import and export: a supplier's price list taken in through the import wizard the main
// window's "Импорт" opens (a profile, the file, the mode, the mapping, the confirmation, the
// run) in each mode the wizard offers: an XLSX sheet with automatic categories, a CSV list into
// a category chosen through the chooser, the supplier's update in the Windows code page with
// Russian number forms (update only), a list of categories; then an export profile run to XLSX
// from "Экспорт" and the file read back, and a long export's tab closed while it runs.

#include "tests/importexport/handxlsx.h"
#include "tests/importexport/sheetfile.h"
#include "tests/journeys/journey.h"

#include "app/main/apploglist.h"
#include "app/main/fmain.h"
#include "app/sheet/uspreadsheet.h"
#include "controls/attabs.h"
#include "controls/fbasechildform.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/utabbedpanel.h"
#include "grid/loadingpanel.h"
#include "grid/uvtgrid.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QRegularExpression>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStringEncoder>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QTreeView>

namespace kvtest {
namespace {

// The mapping rows of the catalog's own attributes.
constexpr int kCode = -1, kName = -3, kPrice = 4, kCategory = -25;
// A colour the shop keeps among a product's characteristics.
constexpr int kColour = 601;

class ImportJourney : public Journey {
protected:
    QString Sheet(const QString& name, const std::vector<QStringList>& rows)
    {
        return WriteSheet(folder.dataDir() + QLatin1Char('/') + name, rows);
    }
    // A text file as a Russian Windows program saves it: its code page, ";" between columns.
    QString Csv(const QString& name, const QString& text, const char* encoding = "UTF-8")
    {
        const QString file = folder.dataDir() + QLatin1Char('/') + name;
        QStringEncoder encoder(encoding);
        EXPECT_TRUE(encoder.isValid()) << encoding;
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(encoder.encode(text));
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
    // The column's cell in the preview's first row clicked, the attribute's row clicked,
    // "Связать", in the active window as the user's is (the list clicked takes the keyboard
    // focus then). The column the user chose stays the preview's current one and the row shows
    // it linked.
    void Link(int attrId, int column)
    {
        BackToMainWindow();
        TVTGrid* preview = Grid("importpreview");
        TVTGrid* mapping = Grid("importattrlist");
        ASSERT_TRUE(preview && mapping);
        const QModelIndex cell = preview->model()->index(0, column);
        preview->scrollTo(cell);
        QTest::mouseClick(preview->viewport(), Qt::LeftButton, {}, preview->visualRect(cell).center());
        ASSERT_EQ(preview->currentIndex().column(), column) << "the column chosen for " << attrId;
        ClickRow(mapping, attrId);
        EXPECT_EQ(preview->currentIndex().column(), column) << "the preview's column after the row " << attrId;
        Press("aAttrLink");
        EXPECT_EQ(CellText(mapping, attrId, "colindex"), QString::number(column)) << "the link of " << attrId;
    }
    // The import or export window opened from its main-window button and a new profile made in it
    // («Новый профиль» asks its name): its page with the file's name shows.
    void OpenWithNewProfile(const char* command, const QString& caption, const QString& profile)
    {
        MainCommand(command);
        ExpectActiveTab(caption);
        auto named = WhenInputDialog(profile);
        Press("aAddProfile");
        ASSERT_TRUE(QTest::qWaitFor([&] { return *named; }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return InTab<kv::TEditButtonEx>("EditPriceFileName")->isVisible(); }));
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
    // A mode chosen on the mode page, "Далее" to the columns page.
    void Mode(const char* button)
    {
        auto* mode = InTab<QRadioButton>(button);
        ASSERT_NE(mode, nullptr) << button;
        // On its circle: the button is as wide as the page, its caption far shorter.
        QTest::mouseClick(mode, Qt::LeftButton, {}, QPoint(8, mode->height() / 2));
        EXPECT_TRUE(mode->isChecked()) << button;
    }
    void ToColumns()
    {
        Press("aNext");
        auto* startRow = InTab<QSpinBox>("EditStartRow");
        ASSERT_TRUE(startRow && QTest::qWaitFor([&] { return startRow->isVisible(); })) << "the columns page";
    }
    // "Далее" on the columns page and the question answered with `action` ("aNo"): the question.
    QString Ask(const char* action)
    {
        const TDialogSaid asked = WhenAnswered(action);
        Press("aNext");
        EXPECT_TRUE(QTest::qWaitFor([&] { return *asked.seen; }, 10000)) << "a question before the run";
        return *asked.text;
    }
    // "Далее" on the columns page, the question answered "Да", the run waited for. The question.
    QString Run(const QString& doneSql, const QString& doneValue)
    {
        const TDialogSaid asked = WhenAnswered("aYes");
        Press("aNext");
        EXPECT_TRUE(QTest::qWaitFor([&] { return *asked.seen; }, 10000)) << "the run is confirmed first";
        EXPECT_TRUE(QTest::qWaitFor([&] { return Value(doneSql) == doneValue; }, 60000))
            << doneSql.toStdString() << " gives " << Value(doneSql).toStdString() << "; asked "
            << asked.text->toStdString();
        // The run is over when "<< Назад" can be pressed again.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ButtonFor("aBack") && ButtonFor("aBack")->isEnabled(); }, 60000));
        ExpectActiveTab(QStringLiteral("Импорт каталога товаров"));
        return *asked.text;
    }
    // A file of code, name, price and category (and the columns `more` links to attributes) under a
    // title row run through a new profile in the default mode, until the catalog holds `products`
    // products.
    void RunCodeNamePriceCategory(const QString& file, const char* products,
                                  const std::vector<std::pair<int, int>>& more = {})
    {
        OpenWithNewProfile("aButtonImport", QStringLiteral("Импорт каталога товаров"), QStringLiteral("Поставщик"));
        OpenFile(file);
        ToColumns();
        Type(InTab<QSpinBox>("EditStartRow"), QStringLiteral("2"));
        Link(kCode, 1);
        Link(kName, 2);
        Link(kPrice, 3);
        Link(kCategory, 4);
        for (const auto& [attribute, column] : more)
            Link(attribute, column);
        Run("select count(*) from tproducts", QString::fromLatin1(products));
    }
    // Rows as lines of "|"-joined values: what a failure prints can be read.
    static std::string Lines(const std::vector<QStringList>& rows)
    {
        std::string text;
        for (const QStringList& row : rows)
            text += row.join(QLatin1Char('|')).toStdString() + "\n";
        return text;
    }
    std::string Products() const
    {
        return Lines(Rows("select p.fnumber, p.fname, p.fprice, d.fname from tproducts p "
                    "join tdirectories d on d.fid = p.fiddirectories order by p.fnumber"));
    }
    // Each category with its parent's name, by name.
    std::string Categories() const
    {
        return Lines(Rows("select d.fname, coalesce(p.fname, '') from tdirectories d "
                          "left join tdirectories p on p.fid = d.fparent and p.fid <> 0 "
                          "where d.fid <> 0 order by d.fname"));
    }
};

TEST_F(ImportJourney, APriceListInEveryModeUpdatedAndExported)
{
    SqlExec(folder.database(), "insert into tdirectories (fid, fparent, fname) values (next value for TDIRECTORIES, 0, 'Крепёж')");
    const QString xlsx = Sheet("price.xlsx", {{"Код", "Наименование", "Цена", "Раздел"},
                                              {"D-1", "Дрель ударная", "1500", "Инструмент\\Электро"},
                                              {"S-2", "Шуруповёрт", "4590,50", "Инструмент\\Электро"}});
    StartProgram();
    // A profile of the supplier: "Новый профиль" asks its name.
    OpenWithNewProfile("aButtonImport", QStringLiteral("Импорт каталога товаров"), QStringLiteral("Поставщик"));
    // The file through the «…» button: the dialog has its title and offers the import files
    // under their type, the list among them; it starts in the folder last chosen.
    struct Seen {
        QString title, type;
        bool listed = false;
    };
    auto seen = std::make_shared<Seen>();
    const auto pick = [&](const QString& path) {
        *seen = Seen();
        const QString listedName = QFileInfo(path).fileName();
        auto chosen = WhenFileDialog(path, [seen, listedName](QWidget* dialog) {
            seen->title = dialog->windowTitle();
            if (auto* type = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
                seen->type = type->currentText();
            auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
            seen->listed = list && QTest::qWaitFor([list, listedName] {
                const QModelIndex root = list->rootIndex();
                for (int r = 0; r < list->model()->rowCount(root); ++r)
                    if (list->model()->index(r, 0, root).data().toString() == listedName)
                        return true;
                return false;
            }, 3000);
        });
        Click(InTab<kv::TEditButtonEx>("EditPriceFileName")->Button());
        EXPECT_TRUE(QTest::qWaitFor([&] { return *chosen; }, 10000)) << "the file dialog";
    };
    pick(xlsx);
    EXPECT_EQ(seen->title, QStringLiteral("Файл прайс-листа"));
    EXPECT_EQ(seen->type, QStringLiteral("Файлы импорта (*.xlsx *.xls *.csv *.txt *.ods *.dbf)"));
    EXPECT_EQ(InTab<kv::TEditButtonEx>("EditPriceFileName")->Text(), xlsx);
    OpenFile(xlsx);
    Screenshot(QStringLiteral("import-01-mode"));

    // 1. The default mode: categories made from the sheet's "Раздел" column, levels split at "\".
    ASSERT_TRUE(InTab<QRadioButton>("EditCatLoadModeAuto")->isChecked()) << "the default mode";
    ToColumns();
    Link(kCode, 1);
    Link(kName, 2);
    Link(kPrice, 3);
    // From row 1 the sheet's column titles would read as a section: the question says row 1
    // looks like the captions and offers to start from row 2; with the category column not yet
    // linked it warns that no row gets a category, counting the rows from row 2 on. "Нет" leaves
    // the mapping and «Со строки» as they are.
    const QString warned = Ask("aNo");
    EXPECT_TRUE(warned.startsWith(QStringLiteral("<b>Строка 1 похожа на заголовки столбцов файла</b>")))
        << warned.toStdString();
    EXPECT_TRUE(warned.contains(QStringLiteral("Ни одна строка не получит раздел каталога"))) << warned.toStdString();
    EXPECT_TRUE(warned.contains(QStringLiteral("Начать импорт со строки 2 из файла"))
                && warned.contains(QStringLiteral("(строк: 2)")))
        << warned.toStdString();
    EXPECT_EQ(InTab<QSpinBox>("EditStartRow")->value(), 1);
    EXPECT_EQ(Value("select count(*) from tproducts"), "0");
    Type(InTab<QSpinBox>("EditStartRow"), QStringLiteral("2"));
    Link(kCategory, 4);
    Screenshot(QStringLiteral("import-02-mapping"));
    const QString question = Run("select count(*) from tproducts", "2");
    EXPECT_TRUE(question.contains(QStringLiteral("price.xlsx"))) << question.toStdString();
    EXPECT_FALSE(question.contains(QStringLiteral("Ни одна строка"))) << question.toStdString();
    EXPECT_EQ(Products(), Lines({{"D-1", "Дрель ударная", "1500.00", "Электро"},
                                                    {"S-2", "Шуруповёрт", "4590.50", "Электро"}}));
    EXPECT_EQ(Categories(), Lines({{"Инструмент", ""}, {"Крепёж", ""}, {"Электро", "Инструмент"}}));
    Screenshot(QStringLiteral("import-03-done"));

    // 2. A CSV list into the category chosen through the chooser.
    const QString csv = Csv("krepezh.csv", QStringLiteral("Код;Наименование;Цена;Раздел\n"
                                                          "B-10;Болт М10;12,5;\n"
                                                          "G-10;Гайка М10;4;\n"));
    Press("aBack");
    // Picked again: the dialog starts in the folder of the file chosen before and lists it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return InTab<kv::TEditButtonEx>("EditPriceFileName")->isVisible(); }));
    pick(csv);
    EXPECT_TRUE(seen->listed) << "the list shown in the folder last used";
    OpenFile(csv);
    Mode("EditCatLoadModeToCategory");
    EXPECT_FALSE(ButtonFor("aNext")->isEnabled()) << "no category chosen yet";
    Click(InTab<kv::TEditButtonEx>("EditCatLoadModeToCategorySelect")->Button());
    ExpectActiveTab(QStringLiteral("Редактирование варианта каталога"));
    ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Крепёж"));
    Screenshot(QStringLiteral("import-04-chooser"));
    Press("aSelect");
    ExpectActiveTab(QStringLiteral("Импорт каталога товаров"));
    EXPECT_EQ(InTab<kv::TEditButtonEx>("EditCatLoadModeToCategorySelect")->Text(), QStringLiteral("Крепёж"));
    ToColumns();
    Run("select count(*) from tproducts", "4");
    EXPECT_EQ(Products(), Lines({{"B-10", "Болт М10", "12.50", "Крепёж"},
                                                    {"D-1", "Дрель ударная", "1500.00", "Электро"},
                                                    {"G-10", "Гайка М10", "4.00", "Крепёж"},
                                                    {"S-2", "Шуруповёрт", "4590.50", "Электро"}}));

    // 3. The supplier's update, saved by a Windows program: thousands split by a no-break space,
    // a decimal comma. Only existing products change; the new one and the categories stay.
    const QString update = Csv("update.csv", QStringLiteral("Код;Наименование;Цена;Раздел\r\n"
                                                            "D-1;Дрель ударная;1\u00A0650,00;\r\n"
                                                            "S-2;Шуруповёрт;4 790,90;\r\n"
                                                            "X-9;Пила цепная;9\u00A0990,00;\r\n"),
                               "windows-1251");
    Press("aBack");
    OpenFile(update);
    Mode("EditCatLoadModeUpdate");
    auto* updateOnly = InTab<QCheckBox>("EditCatLoadModeUpdateOnly");
    ASSERT_NE(updateOnly, nullptr);
    QTest::mouseClick(updateOnly, Qt::LeftButton, {}, QPoint(8, updateOnly->height() / 2));
    EXPECT_TRUE(updateOnly->isChecked());
    Screenshot(QStringLiteral("import-05-update"));
    ToColumns();
    Run("select fprice from tproducts where fnumber = 'S-2'", "4790.90");
    EXPECT_EQ(Products(), Lines({{"B-10", "Болт М10", "12.50", "Крепёж"},
                                                    {"D-1", "Дрель ударная", "1650.00", "Электро"},
                                                    {"G-10", "Гайка М10", "4.00", "Крепёж"},
                                                    {"S-2", "Шуруповёрт", "4790.90", "Электро"}}));

    // 4. A list of categories only.
    const QString sections = Csv("razdely.csv", QStringLiteral("Код;Наименование;Цена;Раздел\n"
                                                               ";;;Сад\\Полив\n"
                                                               ";;;Инструмент\\Аккумуляторный\n"));
    Press("aBack");
    OpenFile(sections);
    Mode("EditCatLoadModeCategory");
    ToColumns();
    Run("select count(*) from tdirectories where fid <> 0", "6");
    EXPECT_EQ(Categories(), Lines({{"Аккумуляторный", "Инструмент"},
                                                      {"Инструмент", ""},
                                                      {"Крепёж", ""},
                                                      {"Полив", "Сад"},
                                                      {"Сад", ""},
                                                      {"Электро", "Инструмент"}}));
    EXPECT_EQ(Value("select count(*) from tproducts"), "4");
    Screenshot(QStringLiteral("import-06-categories"));

    // 5. A long list, its tab closed while it runs: the tab asks first. "Нет" keeps the run and
    // the tab; "Да" stops the run as "Прервать" does, and the log says how far it got.
    QString long_ = QStringLiteral("Код;Наименование;Цена;Раздел\n");
    for (int i = 0; i < 20000; ++i)
        long_ += QStringLiteral("L-%1;Лампа %1;%2;Свет\n").arg(i).arg(10 + i % 90);
    const QString lamps = Csv("lampy.csv", long_);
    Press("aBack");
    OpenFile(lamps);
    Mode("EditCatLoadModeAuto");
    ToColumns();
    const TDialogSaid confirmed = WhenAnswered("aYes");
    Press("aNext");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *confirmed.seen; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ButtonFor("aCancel") && ButtonFor("aCancel")->isVisible(); }, 10000))
        << "the run";
    // While it runs the page says how far it got.
    {
        auto* progress = InTab<QWidget>("PIMPORTPROGRESS");
        ASSERT_NE(progress, nullptr);
        EXPECT_TRUE(progress->isVisible()) << "the progress page";
        auto* loading = progress->findChild<TLoadingPanel*>();
        ASSERT_NE(loading, nullptr) << "the run's progress on the page";
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return loading->isVisible() && loading->Text().startsWith(QStringLiteral("Обработка"));
        })) << loading->Text().toStdString();
        EXPECT_EQ(loading->geometry(), progress->rect());
        Screenshot(QStringLiteral("import-07a-running"));
    }
    const auto closeAnswering = [&](const char* action) {
        const TDialogSaid asked = WhenAnswered(action, QStringLiteral("import-07-close-running-%1").arg(QLatin1String(action)));
        CloseActiveTab();
        EXPECT_TRUE(QTest::qWaitFor([&] { return *asked.seen; }, 10000)) << "a question on closing";
        return *asked.text;
    };
    EXPECT_TRUE(closeAnswering("aNo").contains(QStringLiteral("Прервать импорт?")));
    ExpectActiveTab(QStringLiteral("Импорт каталога товаров"));
    EXPECT_TRUE(ButtonFor("aCancel") && ButtonFor("aCancel")->isVisible()) << "still running";
    EXPECT_TRUE(closeAnswering("aYes").contains(QStringLiteral("Прервать импорт?")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ActiveTabCaption().startsWith(QStringLiteral("Импорт каталога")); }))
        << "the tab closed";
    bool logged = false;
    for (int i = 0; i < Main()->AppLogList->Count(); ++i)
        logged = logged || Main()->AppLogList->Item(i)->FullText().startsWith(QStringLiteral("Импорт прерван пользователем"));
    EXPECT_TRUE(logged) << "the cancel's log line";
    EXPECT_LT(Value("select count(*) from tproducts where fnumber starting with 'L-'").toInt(), 20000);

    // The export: a profile, its file, the category and three columns ticked, "Экспортировать".
    OpenWithNewProfile("aButtonExport", QStringLiteral("Экспорт каталога товаров"), QStringLiteral("Для сайта"));
    const QString out = folder.dataDir() + QStringLiteral("/out.xlsx");
    // The new file named in the dialog «…» opens: a dialog to save to, which takes a new name.
    bool saving = false;
    QString exportType;
    auto outNamed = WhenFileDialog(out, [this, &saving, &exportType](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        saving = files && files->acceptMode() == QFileDialog::AcceptSave;
        if (auto* type = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            exportType = type->currentText();
        Screenshot(QStringLiteral("export-00-file-dialog"), dialog);
    });
    Click(InTab<kv::TEditButtonEx>("EditPriceFileName")->Button());
    ASSERT_TRUE(QTest::qWaitFor([&] { return *outNamed; }, 10000)) << "the file dialog";
    EXPECT_TRUE(saving) << "a dialog to save to";
    EXPECT_EQ(exportType, QStringLiteral("Файлы экспорта (*.xlsx *.xls *.csv *.txt *.ods *.dbf *.xml *.yml)"));
    EXPECT_EQ(InTab<kv::TEditButtonEx>("EditPriceFileName")->Text(), out);
    auto* tabs = InTab<kv::TTabbedPanel>("Tabs");
    ASSERT_NE(tabs, nullptr);
    const auto showTab = [&](int index) {
        kv::TATTabs* strip = tabs->Tabs();
        QTest::mouseClick(strip, Qt::LeftButton, {}, strip->GetTabRect(index).center());
    };
    showTab(1);
    auto* tree = InTab<QAbstractItemView>("vstCategory");
    ASSERT_NE(tree, nullptr);
    const QModelIndexList electro = tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole,
                                                         QStringLiteral("Электро"), 1,
                                                         Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(electro.size(), 1);
    ClickCheckBox(tree, electro.front());
    EXPECT_EQ(electro.front().data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // "Экспортировать" with no column ticked: the program says so and writes nothing.
    const TDialogSaid refused = WhenAnswered("aOK");
    Press("aExport");
    EXPECT_TRUE(QTest::qWaitFor([&] { return *refused.seen; })) << "no word when no column is ticked";
    EXPECT_TRUE(refused.text->contains(QStringLiteral("Не отмечен ни один столбец"))) << refused.text->toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));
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
        ClickCheckBox(attrs, attrs->model()->index(node, 0));
        EXPECT_EQ(attrs->GetCheckState(attrs->RowAt(node)), Qt::Checked) << field;
    }
    Screenshot(QStringLiteral("export-01-columns"));
    // The end of the export is said, as the import's is.
    auto endText = std::make_shared<QStringList>();
    auto ended = WhenMessage(QStringLiteral("export-02-said"), endText);
    Press("aExport");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *ended; }, 60000)) << "the end of the export said";
    ASSERT_EQ(endText->size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Информация: Экспорт завершен\\.<br>Записано позиций: [1-9][0-9]*\\.<br>Файл: «")
                                   + QRegularExpression::escape(out) + QStringLiteral("»$"))
                    .match(endText->value(0))
                    .hasMatch())
        << endText->value(0).toStdString();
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
    EXPECT_TRUE(has({"S-2", "Шуруповёрт", "4790.9"}) || has({"S-2", "Шуруповёрт", "4790.90"})) << all;
    EXPECT_TRUE(all.find("B-10") == std::string::npos) << "only the ticked category\n" << all;

    // 6. The category grown long (as a big import leaves it), exported again. While it runs the
    // strip shows its progress with «Прервать» beside it, on top where the user clicks it; the
    // click stops the run, said in the log only, and the tab stays. The tab closed while the run
    // goes on asks first: a run that ends while the question is open is said in the log only,
    // under the one box shown, and "Нет" keeps the tab; "Да" stops the run, the log says the file
    // may be incomplete and the tab goes.
    const int more = 30000;
    SqlExec(folder.database(),
            QStringLiteral("execute block as declare i integer = 0; declare base integer; declare category integer; "
                           "begin select max(fid) from tproducts into :base; "
                           "select fid from tdirectories where fname = 'Электро' into :category; "
                           "while (i < %1) do begin "
                           "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) "
                           "values (:base + 1 + :i, :category, 'E-' || :i, 'Кабель ' || :i, 10); i = i + 1; end end")
                .arg(more));
    const QString shownOut = QDir::toNativeSeparators(out);
    const auto exported = [&] {
        auto file = TSpreadSheetRW::CreateReader();
        file->Open(out);
        int rows = 0;
        for (int r = 0; r < file->RowCount(); ++r)
            rows += file->GetCellText(r, 0).startsWith(QStringLiteral("E-")) ? 1 : 0;
        return rows;
    };
    // A line of the log; the export's end line goes on with the count of products it wrote.
    const auto inLog = [this](const QString& line) {
        for (int i = 0; i < Main()->AppLogList->Count(); ++i) {
            const QString text = Main()->AppLogList->Item(i)->FullText();
            if (text == line || text.startsWith(line + QStringLiteral(" (позиций: ")))
                return true;
        }
        return false;
    };
    // What the user's pointer meets in the main window at the middle of a widget: the widget
    // itself (or a part of it), not something lying over it. (The offscreen screen is smaller
    // than the window, so the window is asked rather than the screen.)
    const auto onTop = [](QWidget* widget) {
        if (!widget || !widget->isVisible())
            return false;
        QWidget* window = widget->window();
        QWidget* hit = window->childAt(widget->mapTo(window, widget->rect().center()));
        return hit && (hit == widget || widget->isAncestorOf(hit));
    };
    // Every box but the question that shows while the tab closes: its text noted and «ОК»
    // clicked, so a box too many fails the journey instead of holding it.
    QStringList otherBoxes;
    QTimer boxWatch;
    boxWatch.setInterval(20);
    QObject::connect(&boxWatch, &QTimer::timeout, [&otherBoxes] {
        auto* box = qobject_cast<kv::TfDialogHtml*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || DialogWords(box) == QStringLiteral("Прервать экспорт?"))
            return;
        otherBoxes << DialogWords(box);
        if (auto* ok = box->findChild<QPushButton*>(QStringLiteral("bOK")); ok && ok->isVisible())
            Click(ok);
        else
            box->reject();
    });
    // The run under way: its progress and «Прервать» both in sight. Without them the journey
    // stops there: the steps after it need the run going.
    const auto startLongRun = [&] {
        Press("aExport");
        // A box the run's end shows while this waits is answered: the wait ends, not held by it.
        boxWatch.start();
        const bool shown = QTest::qWaitFor([&] { return onTop(InTab<TLoadingPanel>("LoadingPanel"))
                                                        && onTop(ButtonFor("aCancelOp")); }, 10000);
        boxWatch.stop();
        EXPECT_TRUE(shown) << "the run's progress and «Прервать» in sight";
        // A run left going would hold the program's close under its question.
        if (auto* stop = shown ? nullptr : ActiveForm()->findChild<QAction*>(QStringLiteral("aCancelOp"))) {
            stop->trigger();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !stop->isEnabled(); }, 60000));
        }
        return shown;
    };
    // The tab's cross clicked, the question answered with `button` after `meanwhile` and its
    // picture; the question.
    const auto closeExportAnswering = [&](const char* action, const QString& picture,
                                          const std::function<void(QWidget*)>& meanwhile) {
        const TDialogSaid asked = WhenAnswered(action, picture, nullptr, meanwhile);
        otherBoxes.clear();
        boxWatch.start();
        CloseActiveTab();
        EXPECT_TRUE(QTest::qWaitFor([&] { return *asked.seen; }, 10000)) << "a question on closing";
        // The close's work after the answer is over once the click returns: a box it showed is
        // in the list by now.
        QCoreApplication::processEvents();
        boxWatch.stop();
        return *asked.text;
    };
    // The run ends under the question: said in the log, no second box; "Нет" keeps the tab.
    ASSERT_TRUE(startLongRun());
    const auto runEnds = [&](QWidget* question) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return inLog(QStringLiteral("Экспорт завершен: ") + shownOut); }, 120000))
            << "the end of the run, said while the question is open";
        EXPECT_EQ(QApplication::activeModalWidget(), question) << "the question still on top";
    };
    EXPECT_EQ(closeExportAnswering("aNo", QStringLiteral("export-03-ended-under-question"), runEnds),
              QStringLiteral("Прервать экспорт?"));
    EXPECT_TRUE(otherBoxes.isEmpty()) << "the question is the one box: " << otherBoxes.join(" | ").toStdString();
    ExpectActiveTab(QStringLiteral("Экспорт каталога товаров"));
    EXPECT_TRUE(ButtonFor("aExport") && ButtonFor("aExport")->isEnabled());
    EXPECT_EQ(exported(), more) << "the whole file";
    // «Прервать» clicked while it runs: the run stops and says so in the log, with no box; the
    // tab stays, ready for the next run, and what was written is kept.
    QFile::remove(out);
    ASSERT_TRUE(startLongRun());
    QWidget* stop = ButtonFor("aCancelOp");
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(stop->isEnabled());
    Screenshot(QStringLiteral("export-03a-running"));
    otherBoxes.clear();
    boxWatch.start();
    Click(stop);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ButtonFor("aExport") && ButtonFor("aExport")->isEnabled(); }, 60000))
        << "the run stopped";
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return inLog(QStringLiteral("Экспорт прерван: файл «%1» может быть неполным.").arg(shownOut));
    })) << "the stop said in the log";
    QCoreApplication::processEvents();
    boxWatch.stop();
    EXPECT_TRUE(otherBoxes.isEmpty()) << "a stopped run is said in the log only: "
                                      << otherBoxes.join(" | ").toStdString();
    EXPECT_FALSE(inLog(QStringLiteral("Экспорт завершен: ") + shownOut));
    ExpectActiveTab(QStringLiteral("Экспорт каталога товаров"));
    EXPECT_EQ(ButtonFor("aCancelOp"), nullptr) << "the strip goes with the run";
    EXPECT_TRUE(QFileInfo::exists(out)) << "what was written before the stop is kept";
    EXPECT_LT(exported(), more) << "stopped before the end";
    // "Да" while it runs: the run stops, the tab goes, the file may be cut short.
    QFile::remove(out);
    ASSERT_TRUE(startLongRun());
    EXPECT_EQ(closeExportAnswering("aYes", QStringLiteral("export-04-close-running"), [](QWidget*) {}),
              QStringLiteral("Прервать экспорт?"));
    EXPECT_TRUE(otherBoxes.isEmpty()) << "a stopped run is said in the log only: "
                                      << otherBoxes.join(" | ").toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ActiveTabCaption().startsWith(QStringLiteral("Экспорт каталога")); }))
        << "the tab closed";
    EXPECT_TRUE(inLog(QStringLiteral("Экспорт прерван: файл «%1» может быть неполным.").arg(shownOut)));
    EXPECT_FALSE(inLog(QStringLiteral("Экспорт завершен: ") + shownOut));
    EXPECT_TRUE(QFileInfo::exists(out)) << "what was written before the stop is kept";
    EXPECT_LT(exported(), more) << "stopped before the end";
}


// A supplier's list with a bad cell between good rows, through the wizard into a category that
// shows its products by a condition: the question before the run says so and offers to start
// below the captions row; each refused row is left out with a line under its own row number, an
// existing product keeps the price the file could not give it, and the page says the counts
// and where the list is.
TEST_F(ImportJourney, BadCellsLeaveTheirRowsOutAndTheEndCountsThem)
{
    SqlExec(folder.database(), "insert into tdirectories (fid, fparent, fname, ffilterdata) "
                               "values (next value for TDIRECTORIES, 0, 'Акции', 'P.FPRICE < 100')");
    SqlExec(folder.database(), "insert into tproducts (fid, fnumber, fname, fprice, fiddirectories) values "
                               "(next value for TPRODUCTS, 'E-1', 'Старое имя', 500, "
                               "(select fid from tdirectories where fname = 'Акции'))");
    const QString xlsx = Sheet("bad.xlsx", {{"Код", "Наименование", "Цена"},
                                            {"G-1", "Гвоздь", "10"},
                                            {"B-1", "Переполнение", "99999999999999999999"},
                                            {"G-2", "Шуруп", "1 250,50 руб."},
                                            {"B-2", "Дробь", "12½"},
                                            {"E-1", "Новое имя", "(100)"},
                                            {"B-3", "Доллары", "$1,000"},
                                            {"B-4", "Минус", "-5"},
                                            {"G-3", "Саморез", "15"},
                                            {QString(50, u'К') + "-1", "Длинный код", "30"},
                                            {QString(50, u'К') + "-2", "Длинный код 2", "40"},
                                            {"R-1", "Округляемый", "1,234"},
                                            {"Z-1", "Почти ноль", "0,000001"}});
    StartProgram();
    OpenWithNewProfile("aButtonImport", QStringLiteral("Импорт каталога товаров"), QStringLiteral("Поставщик"));
    // The category chosen first, then the columns linked, as a user goes through the pages.
    OpenFile(xlsx);
    Mode("EditCatLoadModeToCategory");
    Click(InTab<kv::TEditButtonEx>("EditCatLoadModeToCategorySelect")->Button());
    ExpectActiveTab(QStringLiteral("Редактирование варианта каталога"));
    ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Акции"));
    Press("aSelect");
    ExpectActiveTab(QStringLiteral("Импорт каталога товаров"));
    ToColumns();
    Link(kCode, 1);
    Link(kName, 2);
    Link(kPrice, 3);
    // Another row clicked shows the column it is linked to.
    ClickRow(Grid("importattrlist"), kName);
    EXPECT_EQ(Grid("importpreview")->currentIndex().column(), 2);
    // The keyboard's way back into the list (Shift+Tab past the value panel) keeps the column
    // chosen in the preview as well.
    TVTGrid* preview = Grid("importpreview");
    TVTGrid* list = Grid("importattrlist");
    const QModelIndex price = preview->model()->index(0, 3);
    QTest::mouseClick(preview->viewport(), Qt::LeftButton, {}, preview->visualRect(price).center());
    for (int i = 0; i < 6 && !list->hasFocus() && QApplication::focusWidget(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_TRUE(list->hasFocus()) << "the list by the keyboard";
    EXPECT_EQ(preview->currentIndex().column(), 3);
    Screenshot(QStringLiteral("import-08-linked-after-category"));
    const QString question = Run("select count(*) from tproducts", "5");
    EXPECT_TRUE(question.contains(QStringLiteral("Строка 1 похожа на заголовки столбцов файла"))) << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("Раздел «Акции» показывает позиции по условию отбора")))
        << question.toStdString();
    EXPECT_EQ(InTab<QSpinBox>("EditStartRow")->value(), 2);
    EXPECT_EQ(Products(), Lines({{"E-1", "Новое имя", "500.00", "Акции"},
                                 {"G-1", "Гвоздь", "10.00", "Акции"},
                                 {"G-2", "Шуруп", "1250.50", "Акции"},
                                 {"G-3", "Саморез", "15.00", "Акции"},
                                 {"R-1", "Округляемый", "1.23", "Акции"}}));
    auto* result = InTab<QLabel>("LImportResult");
    ASSERT_NE(result, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result->isVisible(); }, 10000));
    const QString said = result->text();
    for (const char* part : {"Импорт завершен с ошибками.", "Добавлено позиций: 4. Обновлено позиций: 1.",
                             "Не импортировано строк: 7. Не записано значений: 1.", "Округлено значений: 1.",
                             "в журнале сообщений"})
        EXPECT_TRUE(said.contains(QString::fromUtf8(part))) << part << " in " << said.toStdString();
    // The list: each refused cell under the file's own row number, in words.
    QStringList log;
    for (int i = 0; i < Main()->AppLogList->Count(); ++i)
        log << Main()->AppLogList->Item(i)->FullText();
    const struct {
        int row;
        const char* reason;
    } lines[] = {{3, "вне пределов поля «Цена»"},
                 {5, "«½»"},
                 {6, "Прежнее значение оставлено."},
                 {7, "и как тысячи, и как дробь"},
                 {8, "отрицательн"},
                 {10, "Значение ключевого поля «Код товара» (столбец 1) не подходит"},
                 {11, "Значение ключевого поля «Код товара» (столбец 1) не подходит"},
                 {12, "«Цена» (столбец 3) округлено: «1,234» записано как 1,23"},
                 {13, "не ноль, а при округлении до 2 знаков после запятой стало бы нулём"}};
    for (const auto& l : lines) {
        const QStringList found = log.filter(QStringLiteral(" Строка (%1) ").arg(l.row));
        EXPECT_EQ(found.size(), 1) << l.row << ": " << log.join('\n').toStdString();
        EXPECT_TRUE(!found.isEmpty() && found[0].contains(QString::fromUtf8(l.reason))) << log.join('\n').toStdString();
    }
    EXPECT_EQ(log.filter(QStringLiteral(" Строка (")).size(), 9) << log.join('\n').toStdString();
    Screenshot(QStringLiteral("import-07-refused-cells"));
}


// An import run from the wizard while the catalog's list is open on the category the file writes
// into, a product focused with its characteristics beside the list: back in the catalog, the list
// shows the file's price and the product it added without the user reading the list again, the
// user is still on the product they chose, and its characteristics show the price and the colour
// the file stored.
TEST_F(ImportJourney, TheOpenCatalogListShowsWhatTheRunWrote)
{
    SqlExec(folder.database(), "insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')");
    SqlExec(folder.database(), "insert into tattrsetup (fid, fname, fattrtype, fdatatype, ffieldname) "
                               "values (601, 'Цвет', 2, 0, 'FATT_601')");
    const struct {
        int id;
        const char16_t *code, *name;
        int price;
    } products[] = {{101, u"D-1", u"Дрель", 200}, {102, u"P-1", u"Пила", 900}};
    for (const auto& p : products)
        SqlExec(folder.database(), QStringLiteral("insert into tproducts (fid, fiddirectories, fnumber, fname, fprice, "
                                                  "fattrlistxml) values (%1, 1001, '%2', '%3', %4, '601~tКрасный')")
                                       .arg(p.id)
                                       .arg(QString::fromUtf16(p.code), QString::fromUtf16(p.name))
                                       .arg(p.price));
    const QString csv = Csv("novoe.csv", QStringLiteral("Код;Наименование;Цена;Раздел;Цвет\n"
                                                        "D-1;Дрель;1650,00;Инструмент;Синий\n"
                                                        "N-5;Новинка;10;Инструмент;\n"));
    StartProgram();
    TVTGrid* list = CatalogList(QStringLiteral("Инструмент"));
    ASSERT_NE(list, nullptr);
    ClickRow(list, 101);
    EXPECT_EQ(ShownPrices(list), (std::map<QString, QString>{{"D-1", "200,00"}, {"P-1", "900,00"}}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return AttributeText(QStringLiteral("Цвет")) == QStringLiteral("Красный"); }))
        << AttributeText(QStringLiteral("Цвет")).toStdString();

    RunCodeNamePriceCategory(csv, "3", {{kColour, 5}});
    ASSERT_EQ(Value("select fprice || '|' || fattrlistxml from tproducts where fnumber = 'D-1'"),
              QStringLiteral("1650.00|601~tСиний"));

    ChooseTab(QStringLiteral("Каталог товаров"));
    list = ListInTab("FRAME_PRODUCTS");
    ASSERT_NE(list, nullptr);
    const std::map<QString, QString> stored{{"D-1", "1\u00A0650,00"}, {"N-5", "10,00"}, {"P-1", "900,00"}};
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShownPrices(list) == stored; }, 10000)) << ShownPrices(list).size();
    ASSERT_NE(list->FocusedRow(), nullptr);
    EXPECT_EQ(list->FocusedRow()->ID, 101) << "the user's product stays focused";
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return AttributeText(QStringLiteral("Цена")) == QStringLiteral("1\u00A0650,00")
               && AttributeText(QStringLiteral("Цвет")) == QStringLiteral("Синий");
    })) << "the panel beside shows the focused product as stored: " << AttributeText(QStringLiteral("Цена")).toStdString()
        << ", " << AttributeText(QStringLiteral("Цвет")).toStdString();
    // The colour shown in the picture: the panel scrolled to it, as the user scrolls.
    TVTGrid* attrs = AttributeList();
    ASSERT_NE(attrs, nullptr);
    attrs->scrollTo(attrs->model()->index(AttributeNode(attrs, QStringLiteral("Цвет")), 0),
                    QAbstractItemView::PositionAtCenter);
    Screenshot(QStringLiteral("import-08-catalog-after-run"));
}

// The catalog's category tree while the categories change elsewhere: an import run from the
// wizard makes a category, the category's editor renames one and is refused over another
// program's name, then over a category another program deleted. The tree shows each as stored
// at once, the user still on the category they chose (on the one that held it when it went),
// the nodes they opened still open.
TEST_F(ImportJourney, TheCategoryTreeShowsWhatIsStoredKeepingTheUsersPlace)
{
    const QString db = folder.database();
    for (const char* sql : {"insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')",
                            "insert into tdirectories (fid, fparent, fname) values (1002, 1001, 'Дрели')",
                            "insert into tdirectories (fid, fparent, fname) values (1003, 1001, 'Пилы')",
                            "insert into tdirectories (fid, fparent, fname) values (1004, 0, 'Сад')",
                            "insert into tdirectories (fid, fparent, fname) values (1005, 1004, 'Лопаты')",
                            "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) values (101, 1003, "
                            "'P-1', 'Пила', 900)"})
        SqlExec(db, QString::fromUtf8(sql));
    const QString csv = Csv("nozhovki.csv", QStringLiteral("Код;Наименование;Цена;Раздел\n"
                                                           "N-1;Ножовка;350;Инструмент\\Ножовки\n"));
    StartProgram();
    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    auto* tree = InTab<QTreeView>("vstCategory");
    ASSERT_NE(tree, nullptr);
    ClickItem(tree, QStringLiteral("Лопаты"));
    ClickItem(tree, QStringLiteral("Пилы"));
    // What the tree shows: the chosen category, the open ones, every name under its parent.
    const auto shows = [tree] {
        QStringList open, names;
        std::vector<QModelIndex> walk{QModelIndex()};
        while (!walk.empty()) {
            const QModelIndex parent = walk.back();
            walk.pop_back();
            for (int row = tree->model()->rowCount(parent) - 1; row >= 0; --row) {
                const QModelIndex child = tree->model()->index(row, 0, parent);
                names << (parent.isValid() ? parent.data().toString() + QStringLiteral("/") : QString())
                             + child.data().toString();
                if (tree->isExpanded(child))
                    open << child.data().toString();
                walk.push_back(child);
            }
        }
        names.sort();
        open.sort();
        return QStringLiteral("chosen %1; open %2; %3")
            .arg(tree->currentIndex().data().toString(), open.join(u','), names.join(u','));
    };
    ASSERT_EQ(shows(), QStringLiteral("chosen Пилы; open Инструмент,Сад; Инструмент,Инструмент/Дрели,"
                                      "Инструмент/Пилы,Сад,Сад/Лопаты"));

    // 1. The import makes «Ножовки» under «Инструмент».
    RunCodeNamePriceCategory(csv, "2");
    ChooseTab(QStringLiteral("Каталог товаров"));
    const QString afterImport = QStringLiteral("chosen Пилы; open Инструмент,Сад; Инструмент,Инструмент/Дрели,"
                                               "Инструмент/Ножовки,Инструмент/Пилы,Сад,Сад/Лопаты");
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows() == afterImport; }, 10000)) << shows().toStdString();
    TVTGrid* list = ListInTab("FRAME_PRODUCTS");
    ASSERT_NE(list, nullptr);
    EXPECT_NE(list->FindRowByID(101), nullptr) << "the chosen category's products stay listed";
    Screenshot(QStringLiteral("categorytree-01-after-import"));

    // 2. «Дрели» renamed in its editor and saved; renamed again by another program, the editor's
    // next save refused: the tree shows the name stored each time.
    ClickItem(tree, QStringLiteral("Дрели"));
    // The panel follows the chosen category: characteristics of a product of «Пилы» still being
    // read when «Дрели» was chosen do not come back into it.
    TVTGrid* attrs = nullptr;
    for (TVTGrid* grid : ActivePanel()->findChildren<TVTGrid*>())
        if (grid->objectName() == QLatin1String("productattrlistedit") && grid->isVisible())
            attrs = grid;
    ASSERT_NE(attrs, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->DataLoaded() && !list->DataThread() && !attrs->DataThread(); }));
    EXPECT_EQ(list->RowCount(), 0);
    EXPECT_EQ(attrs->RowCount(), 0) << "the panel shows a product of another category";
    Press("aEditCategory");
    ExpectActiveTab(QStringLiteral("Редактирование раздела"));
    const auto typeName = [this](const QString& name) {
        auto* field = InTab<kv::TEditButtonEx>("CategoryName");
        ASSERT_NE(field, nullptr);
        Type(field->Edit(), name);
    };
    typeName(QStringLiteral("Дрели ударные"));
    Press("aOK");
    ASSERT_EQ(Value("select fname from tdirectories where fid = 1002"), QStringLiteral("Дрели ударные"));
    const auto treeShows = [&](const QString& expected) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return shows() == expected; })) << shows().toStdString();
    };
    treeShows(QStringLiteral("chosen Дрели ударные; open Инструмент,Сад; Инструмент,Инструмент/Дрели ударные,"
                             "Инструмент/Ножовки,Инструмент/Пилы,Сад,Сад/Лопаты"));
    // Another program's change, then the name typed and saved: refused, the tree shows what is
    // stored; the editor closed without saving.
    const auto refusedInEditor = [&](std::vector<const char*> meanwhile, const QString& typed, const QString& picture,
                                     const QString& expected) {
        for (const char* sql : meanwhile)
            SqlExec(db, QString::fromUtf8(sql));
        typeName(typed);
        EXPECT_FALSE(SaveRefused(picture + QStringLiteral("-refused")).isEmpty());
        BackToMainWindow();
        treeShows(expected);
        ChooseTab(QStringLiteral("Каталог товаров"));
        Screenshot(picture + QStringLiteral("-tree"));
        ChooseTab(QStringLiteral("Редактирование раздела"));
        const TDialogSaid asked = WhenAnswered("aNo");
        CloseActiveTab();
        EXPECT_TRUE(QTest::qWaitFor([&] { return *asked.seen; })) << "the close question";
        ExpectActiveTab(QStringLiteral("Каталог товаров"));
    };
    refusedInEditor({"update tdirectories set fname = 'Дрели ISQL' where fid = 1002"}, QStringLiteral("Дрели новые"),
                    QStringLiteral("categorytree-02-renamed"),
                    QStringLiteral("chosen Дрели ISQL; open Инструмент,Сад; Инструмент,Инструмент/Дрели ISQL,"
                                   "Инструмент/Ножовки,Инструмент/Пилы,Сад,Сад/Лопаты"));

    // 3. «Пилы», the category chosen, deleted by another program while its editor is open: the
    // editor's save is refused, the tree lets it go and the user is on «Инструмент».
    ClickItem(tree, QStringLiteral("Пилы"));
    Press("aEditCategory");
    ExpectActiveTab(QStringLiteral("Редактирование раздела"));
    refusedInEditor({"delete from tproducts where fiddirectories = 1003", "delete from tdirectories where fid = 1003"},
                    QStringLiteral("Пилы дисковые"), QStringLiteral("categorytree-03-deleted"),
                    QStringLiteral("chosen Инструмент; open Инструмент,Сад; Инструмент,Инструмент/Дрели ISQL,"
                                   "Инструмент/Ножовки,Сад,Сад/Лопаты"));
    EXPECT_EQ(Value("select count(*) from tdirectories where fid = 1003"), QStringLiteral("0")) << "not made again";

    // 4. «Удалить» on «Дрели ISQL»: while its question stands another program puts a product
    // into it. The yes deletes nothing and says why; asked again with the product named, it goes.
    ClickItem(tree, QStringLiteral("Дрели ISQL"));
    TDialogSaid refused;
    const TDialogSaid asked = WhenAnswered("aYes", QStringLiteral("categorytree-04-delete-question"), nullptr,
                                           [&](QWidget* question) {
                                               SqlExec(db, "insert into tproducts (fid, fiddirectories, fnumber, fname) "
                                                           "values (102, 1002, 'D-1', 'Дрель')");
                                               // The refusal that follows the yes, not the question still standing.
                                               refused = WhenAnswered("aOK", QStringLiteral("categorytree-04-delete-refused"),
                                                                      question);
                                           });
    Press("aDeleteCategory");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *asked.seen && *refused.seen; })) << "the question and the refusal";
    EXPECT_TRUE(refused.text->contains(QStringLiteral("не удалён"))) << refused.text->toStdString();
    EXPECT_EQ(Value("select count(*) from tproducts where fid = 102"), QStringLiteral("1"));
    treeShows(QStringLiteral("chosen Дрели ISQL; open Инструмент,Сад; Инструмент,Инструмент/Дрели ISQL,"
                             "Инструмент/Ножовки,Сад,Сад/Лопаты"));
    BackToMainWindow();
    const TDialogSaid again = WhenAnswered("aYes");
    Press("aDeleteCategory");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *again.seen; })) << "the question again";
    EXPECT_TRUE(again.text->contains(QStringLiteral("1 товар"))) << again.text->toStdString();
    treeShows(QStringLiteral("chosen Ножовки; open Инструмент,Сад; Инструмент,Инструмент/Ножовки,Сад,Сад/Лопаты"));
    EXPECT_EQ(Value("select count(*) from tproducts where fid = 102"), QStringLiteral("0"));
}

// A cell the file holds but the reader cannot take (an error value) is shown in the wizard's
// preview in words, in its own colour and italic, never as an empty cell; the cells beside it
// as the file holds them.
TEST_F(ImportJourney, ThePreviewShowsAnUnreadableCellInWords)
{
    const QString file = WriteXlsxSheetData(
        folder.dataDir() + "/errors.xlsx",
        XlsxRow(1, XlsxText("A1", "E-1") + XlsxText("B1", "Кабель") + XlsxNumber("C1", "150.5"))
            + XlsxRow(2, XlsxText("A2", "E-2") + XlsxText("B2", "Розетка") + XlsxError("C2", "#N/A")));
    StartProgram();
    OpenWithNewProfile("aButtonImport", QStringLiteral("Импорт каталога товаров"), QStringLiteral("Поставщик"));
    OpenFile(file);
    Mode("EditCatLoadModeAuto");
    ToColumns();
    TVTGrid* preview = Grid("importpreview");
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->DataLoaded() && preview->RowCount() == 2; }));
    // The price column widened as the user drags it, so that its words show whole.
    preview->header()->resizeSection(3, 260);
    const QString good = preview->GetCellText(preview->RowAt(0), 3);
    const QString bad = preview->GetCellText(preview->RowAt(1), 3);
    EXPECT_EQ(good, QStringLiteral("150.5"));
    EXPECT_TRUE(bad.contains(QStringLiteral("не прочитано: ошибка #N/A"))) << bad.toStdString();
    EXPECT_EQ(preview->GetCellText(preview->RowAt(1), 2), QStringLiteral("Розетка"));
    QApplication::processEvents();
    // Drawn in the colour of what was not read: reddish strokes in that cell only.
    const QImage painted = preview->viewport()->grab().toImage();
    const auto reddish = [&](int row) {
        const QRect rect = preview->visualRect(preview->model()->index(row, 3));
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (const QColor c = painted.pixelColor(x, y); c.red() > c.green() + 80 && c.red() > c.blue() + 80)
                    return true;
        return false;
    };
    EXPECT_TRUE(reddish(1)) << "the unreadable cell in its colour";
    EXPECT_FALSE(reddish(0)) << "a number as any other text";
    Screenshot(QStringLiteral("import-unreadable-cell"));
}

// The wizard closed while its category chooser is open: a category chosen afterwards goes
// nowhere (under AddressSanitizer a call into the closed wizard would be reported), the chooser
// closes as after any choice and the program goes on.
TEST_F(ImportJourney, ACategoryChosenAfterTheWizardClosedGoesNowhere)
{
    SqlExec(folder.database(), "insert into tdirectories (fid, fparent, fname) values (1, 0, 'Крепёж')");
    const QString csv = Csv("krepezh.csv", QStringLiteral("Код;Наименование;Цена;Раздел\nB-10;Болт М10;12,5;\n"));
    StartProgram();
    OpenWithNewProfile("aButtonImport", QStringLiteral("Импорт каталога товаров"), QStringLiteral("Поставщик"));
    OpenFile(csv);
    Mode("EditCatLoadModeToCategory");
    Click(InTab<kv::TEditButtonEx>("EditCatLoadModeToCategorySelect")->Button());
    ExpectActiveTab(QStringLiteral("Редактирование варианта каталога"));
    QPointer<kv::TfBaseChildForm> chooser = ActiveForm();

    ChooseTab(QStringLiteral("Импорт каталога товаров"));
    QPointer<kv::TfBaseChildForm> wizard = ActiveForm();
    CloseActiveTab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard; }, 10000)) << "the wizard closes";

    ChooseTab(QStringLiteral("Редактирование варианта каталога"));
    ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Крепёж"));
    Press("aSelect");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser; }, 10000)) << "the chooser closes";
    // The program goes on: the wizard opens again.
    MainCommand("aButtonImport");
    ExpectActiveTab(QStringLiteral("Импорт каталога товаров"));
}

} // namespace
} // namespace kvtest
