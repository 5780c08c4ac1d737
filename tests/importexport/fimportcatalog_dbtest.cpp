// The import wizard on the offscreen platform: the profile page's rules, a file with binding
// cells linking itself, the mapping checks, links and keys stored, a whole run to the last
// page with its broadcast, an unreadable source, closing during a run; a picture of the
// mapping page.

#include "tests/importexport/sheetfile.h"
#include "tests/importexport/handxlsx.h"
#include "importexport/wizard/fimportcatalog.h"
#include "importexport/wizard/importwizardcore.h"
#include "app/applog.h"
#include "app/data/recordchanges.h"
#include "app/config/appconst.h"
#include "app/sheet/uspreadsheet.h"
#include "app/threadcommand.h"
#include "app/uattrsetup.h"
#include "catalog/filter/ffiltereditor.h"
#include "controls/ueditbtnex.h"
#include "grid/uvtgrid.h"
#include "importexport/columnbinding.h"
#include "importexport/nativequeryspreadsheet.h"
#include "tests/importexport/catalogwindowfixture.h"
#include "tests/support/dialoganswer.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSet>
#include <QSpinBox>
#include <QTest>

namespace {

using kv::TfImportCatalog;
using kv::import::ColumnBindingCell;

// Hears the broadcasts every child window receives.
// The tables the program hears announced as written.
class Listener : public QObject {
public:
    Listener()
    {
        connect(kv::TRecordChanges::Instance(), &kv::TRecordChanges::RecordChanged, this,
                [this](const QString& table, qint64, kv::TRecordChange) { heard.insert(table); });
    }
    QSet<QString> heard;
};

class ImportWizard : public kvtest::CatalogWindowTest<TfImportCatalog> {
protected:
    TfImportCatalog* Open()
    {
        CloseWindow();
        window = new TfImportCatalog(nullptr, kv::AppConnection);
        window->resize(900, 560);
        window->show();
        return window;
    }
    QString Sheet(const QString& name, const std::vector<QStringList>& rows)
    {
        return kvtest::WriteSheet(folder.dataDir() + "/" + name, rows);
    }
    // A profile over the file, previewed: the wizard stands on the category page.
    void Preview(const QString& file)
    {
        if (window->EditProfileSelect->count() == 0) {
            ASSERT_TRUE(window->AddProfile("Прайс"));
        }
        window->EditPriceFileName->SetText(file);
        ASSERT_TRUE(window->aNext->isEnabled());
        window->Next();
        ASSERT_TRUE(QTest::qWaitFor([this] { return window->Page() != TfImportCatalog::pgLoading; }, 30000));
        ASSERT_EQ(window->Page(), TfImportCatalog::pgCategoryMode);
    }
    // A new profile linking code, name and price to the first three columns, previewed and moved
    // on to the columns page.
    void PreviewCodeNamePrice(const QString& file)
    {
        ASSERT_TRUE(window->AddProfile("Прайс"));
        window->Profiles().SetValue("col-field--1", "1");
        window->Profiles().SetValue("col-field--3", "2");
        window->Profiles().SetValue("col-field-4", "3");
        Preview(file);
        window->Next();
        ASSERT_EQ(window->Page(), TfImportCatalog::pgColumns);
    }
    QString Stored(const QString& key) { return window->Profiles().GetValue(key, "<none>"); }
    const kv::import::TAttrLinkData* Link(int id)
    {
        for (const auto& row : window->Links())
            if (row.ID == id)
                return &row;
        return nullptr;
    }
    // "Далее" on the columns page asks first; the user agrees. The question's text.
    QString NextConfirmed()
    {
        kvtest::DialogAnswer answer("aYes");
        window->Next();
        EXPECT_TRUE(answer.shown) << "the run is confirmed first";
        return answer.text;
    }
    QString NextRefused()
    {
        kvtest::DialogAnswer answer("aOK");
        window->Next();
        EXPECT_TRUE(answer.shown);
        return answer.text;
    }
};

TEST_F(ImportWizard, ProfilePageRules)
{
    Open();
    EXPECT_TRUE(window->PNODATA->isVisible());
    EXPECT_EQ(window->ProposedProfileName(), "Новый профиль 1");
    ASSERT_TRUE(window->AddProfile("Прайс"));
    {
        kvtest::DialogAnswer answer("aOK");
        EXPECT_FALSE(window->AddProfile("прайс"));
        EXPECT_EQ(answer.text, "Запрещено создавать профили с одинаковыми наименованиями!");
    }
    const struct {
        const char* file;
        bool delimiterShown;
    } files[] = {{"price.txt", true}, {"price.CSV", true}, {"price.xlsx", false}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        window->EditPriceFileName->SetText(folder.dataDir() + "/" + f.file);
        EXPECT_EQ(window->PCSVFILEPARAMS->isVisible(), f.delimiterShown);
    }
    EXPECT_FALSE(window->aNext->isEnabled()) << "the file does not exist";
    window->EditCatLoadModeAutoSepChar->setText("/");
    window->EditCatLoadModeAutoSepChar->setText("//");
    EXPECT_EQ(Stored("category-load-mode-auto-sepchar"), "/");

    // A stored delimiter outside the list reads as ";".
    window->Profiles().SetValue("csv-file-column-delim", "7");
    window->ShowProfile(0);
    EXPECT_EQ(window->EditCSVSep->currentText(), "Точка с запятой");

    // The stock filter lives in the condition builder and goes back into the profile.
    window->Profiles().SetValue("state-clear", "1");
    window->Profiles().SetValue("state-clear-if", "1");
    window->Profiles().SetValue("state-clear-filter", " P.FNEW = '1'");
    window->ShowProfile(0);
    ASSERT_TRUE(window->FilterEditor);
    EXPECT_TRUE(window->PANEL_FILTER->isVisible());
    EXPECT_GT(window->FilterEditor->RowCount(), 0);
    window->Profiles().SetValue("state-clear-filter", "");
    window->SaveProfiles();
    EXPECT_EQ(Stored("state-clear-filter"), window->FilterEditor->GetWhereText());
    EXPECT_TRUE(Stored("state-clear-filter").contains("P.FNEW")) << Stored("state-clear-filter").toStdString();

    ASSERT_TRUE(window->AddProfile("Второй"));
    ASSERT_TRUE(window->AddProfile("Третий"));
    window->DeleteCurrentProfile();
    EXPECT_EQ(window->EditProfileSelect->currentText(), "Второй");
}

TEST_F(ImportWizard, BoundFileLinksItselfAndRunsToTheEnd)
{
    Listener listener;
    const QString file = Sheet("bound.xlsx", {{ColumnBindingCell("FNUMBER", "Код товара", "string"),
                                               ColumnBindingCell("FNAME", "Наименование", "string"),
                                               ColumnBindingCell("FPRICE", "Цена", "double"),
                                               ColumnBindingCell("FCOLOR", "Цвет корпуса", "string")},
                                              {"000123", "Кабель", "150.5", "Серый"},
                                              {"A-2", "Розетка", "99", "Белый"}});
    Open();
    Preview(file);
    EXPECT_TRUE(window->PreviewHoldsBinding());
    EXPECT_EQ(window->EditStartRow->value(), 2);
    EXPECT_EQ(Stored("start-row"), "2");
    ASSERT_TRUE(Link(-1) && Link(-3) && Link(4) && Link(1000001));
    EXPECT_EQ(Link(-1)->ColIndex, 1);
    EXPECT_EQ(Link(-3)->ColIndex, 2);
    EXPECT_EQ(Link(4)->ColIndex, 3);
    EXPECT_EQ(Link(1000001)->ColIndex, 4);
    EXPECT_EQ(Stored("col-field-4"), "3");

    // Mode 2 needs a target category.
    window->EditCatLoadModeToCategory->setChecked(true);
    EXPECT_FALSE(window->aNext->isEnabled());
    window->Profiles().SetValue("category-load-mode-tocategory-catid", "0");
    window->EditCatLoadModeUpdate->setChecked(true);
    window->EditCatLoadModeUpdateOnly->setChecked(false);
    kvtest::SqlExec(db.path(), "insert into tdirectories (fid, fparent, fname) values (10, 0, 'Кабели')");
    window->Profiles().SetValue("category-load-mode-tocategory-catid", "10");
    window->EditCatLoadModeToCategory->setChecked(true);
    EXPECT_TRUE(window->aNext->isEnabled());
    window->Next();
    ASSERT_EQ(window->Page(), TfImportCatalog::pgColumns);
    const QString question = NextConfirmed();
    EXPECT_TRUE(question.startsWith("Начать импорт из файла")) << question.toStdString();
    EXPECT_EQ(window->Page(), TfImportCatalog::pgProgress);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->Running(); }, 60000));
    // The attribute the binding made and the products the run wrote are heard by the open lists.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.heard.contains("TPRODUCTS"); }));
    EXPECT_TRUE(listener.heard.contains("TATTRSETUP"));
    const auto rows = kvtest::SqlRows(db.path(), "select p.fnumber, p.fname, p.fprice, d.fname from tproducts p "
                                                 "join tdirectories d on d.fid = p.fiddirectories order by 1");
    ASSERT_EQ(rows.size(), 2u) << log.join('\n').toStdString();
    EXPECT_EQ(rows[0], (QStringList{"000123", "Кабель", "150.50", "Кабели"}));
    const kv::TAttrSetupListPtr list = kv::GetAttrSetupList(kv::AppConnection);
    const kv::TAttrSetupItem* color = list->FindByFieldName("FCOLOR");
    ASSERT_TRUE(color);
    EXPECT_EQ(color->AttrKind, kv::atGroup);
    EXPECT_EQ(Stored(QStringLiteral("col-field-%1").arg(color->ID)), "4");
    EXPECT_EQ(Stored("col-field-1000001"), "0");
    EXPECT_TRUE(window->aBack->isEnabled());
}

TEST_F(ImportWizard, MappingChecksLinksAndKeys)
{
    const QString file = Sheet("plain.xlsx", {{"K-1", "Имя", "5"}, {"K-2", "Имя 2", "6"}});
    Open();
    ASSERT_TRUE(window->AddProfile("Прайс"));
    window->Profiles().SetValue("col-field--3", "9");
    Preview(file);
    window->Next();
    ASSERT_EQ(window->Page(), TfImportCatalog::pgColumns);
    EXPECT_TRUE(NextRefused().startsWith("Индекс связанного атрибута превышает количество столбцов таблицы."));
    window->UnlinkAll();
    EXPECT_EQ(Stored("col-field--3"), "0");
    EXPECT_TRUE(NextRefused().startsWith("Не задана связь между атрибутами и столбцами импортируемой таблицы."));

    ASSERT_TRUE(window->FocusLink(-3));
    window->FocusPreviewColumn(2);
    EXPECT_TRUE(window->aAttrLink->isEnabled());
    window->LinkFocused();
    EXPECT_EQ(Stored("col-field--3"), "2");
    EXPECT_EQ(NextRefused(), "Ключевой атрибут не связан со столбцом импортируемой таблицы.");
    ASSERT_TRUE(window->FocusLink(-1));
    window->ToggleKey();
    EXPECT_EQ(Stored("key-field--1"), "0");
    EXPECT_TRUE(NextRefused().startsWith("Не задан ключевой атрибут."));
    ASSERT_TRUE(window->FocusLink(-3));
    window->ToggleKey();
    EXPECT_EQ(Stored("key-field--3"), "1");
    window->UnlinkFocused();
    EXPECT_EQ(Stored("col-field--3"), "0");
    EXPECT_FALSE(window->aAttrUnLink->isEnabled());

    // The category import skips the checks.
    window->Back();
    window->Next();
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->Page() == TfImportCatalog::pgCategoryMode; }, 30000));
    window->EditCatLoadModeCategory->setChecked(true);
    window->Next();
    NextConfirmed();
    EXPECT_EQ(window->Page(), TfImportCatalog::pgProgress);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->Running(); }, 60000));
}

TEST_F(ImportWizard, PreviewMarksSkippedStartAndHeadingRows)
{
    const QString file = Sheet("headings.xlsx", {{"Код", "Наименование", "Цена"},
                                                 {"", "Инструменты", ""},
                                                 {"M-1", "Молоток", "250,50 руб"},
                                                 {"", "Крепёж", "раздел"},
                                                 {"S-1", "Саморез 4х16", "1.5"}});
    Open();
    ASSERT_NO_FATAL_FAILURE(PreviewCodeNamePrice(file));
    ASSERT_TRUE(window->FocusLink(-3));
    QCoreApplication::processEvents();
    using R = TfImportCatalog::TPreviewRow;
    const auto kinds = [this] {
        std::vector<R> result;
        for (int node = 0; node < window->PreviewGrid->RowCount(); ++node)
            result.push_back(window->PreviewRowKind(node));
        return result;
    };
    const R s = TfImportCatalog::prSkipped, h = TfImportCatalog::prHeading, p = TfImportCatalog::prPlain;
    // From the first row the run would skip the column captions: grey, as rows above the start.
    EXPECT_EQ(kinds(), (std::vector<R>{s, h, p, h, p}));
    window->EditStartRow->setValue(2);
    EXPECT_EQ(Stored("start-row"), "2");
    EXPECT_EQ(window->PreviewStartNode(), 1);
    EXPECT_EQ(kinds(), (std::vector<R>{s, h, p, h, p}));
    QCoreApplication::processEvents();

    // The heading row is painted: its empty, unlinked-colour cells carry the heading colour.
    const QModelIndex cell = window->PreviewGrid->model()->index(3, 1);
    const QRect rect = window->PreviewGrid->visualRect(cell);
    const QImage painted = window->PreviewGrid->viewport()->grab().toImage();
    EXPECT_EQ(painted.pixelColor(rect.right() - 4, rect.center().y()), QColor(0xFF, 0xEE, 0xB0));

    const QString dir = QStringLiteral(KOVREL_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(window->grab().save(dir + "/importcatalog_preview.png"));

    // What the run would do changes with the start row, the mode and the links.
    window->EditStartRow->setValue(3);
    EXPECT_EQ(kinds(), (std::vector<R>{s, s, p, h, p}));
    window->EditCatLoadModeManual->setChecked(true);
    EXPECT_EQ(kinds(), (std::vector<R>{s, s, p, p, p}));
    window->EditCatLoadModeAuto->setChecked(true);
    EXPECT_EQ(kinds(), (std::vector<R>{s, s, p, h, p}));
    ASSERT_TRUE(window->FocusLink(4));
    window->UnlinkFocused();
    EXPECT_EQ(kinds(), (std::vector<R>{s, s, p, p, p})) << "no linked price, no headings";
}

// A cell the reader met but could not take (an error value) is shown in words and in its own
// colour, never as an empty cell; the cells beside it as they are. The run imports the prices
// the file holds and refuses that one with a line naming its row, column and what it holds.
TEST_F(ImportWizard, PreviewShowsAnUnreadableCellApartFromAnEmptyOne)
{
    const QString file = kvtest::WriteXlsxSheetData(
        folder.dataDir() + "/errors.xlsx",
        kvtest::XlsxRow(1, kvtest::XlsxText("A1", "E-1") + kvtest::XlsxText("B1", "Кабель") + kvtest::XlsxNumber("C1", "150.5"))
            + kvtest::XlsxRow(2, kvtest::XlsxText("A2", "E-2") + kvtest::XlsxText("B2", "Розетка")
                                     + kvtest::XlsxError("C2", "#N/A")));
    Open();
    ASSERT_NO_FATAL_FAILURE(PreviewCodeNamePrice(file));
    const int price = window->PreviewGrid->FieldIndexOfColumn(3);
    EXPECT_EQ(window->PreviewGrid->RowAt(0)->GetAsString(price), "150.5");
    const QString shown = window->PreviewGrid->RowAt(1)->GetAsString(price);
    EXPECT_TRUE(kv::IsUnreadableCellText(shown)) << shown.toStdString();
    EXPECT_EQ(shown.mid(1), "‹не прочитано: ошибка #N/A›");
    QCoreApplication::processEvents();
    // Its text is drawn in the colour of what was not read: reddish strokes in that cell only.
    const auto reddish = [this](int row) {
        const QRect rect = window->PreviewGrid->visualRect(window->PreviewGrid->model()->index(row, 3));
        const QImage painted = window->PreviewGrid->viewport()->grab().toImage();
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (const QColor c = painted.pixelColor(x, y); c.red() > c.green() + 80 && c.red() > c.blue() + 80)
                    return true;
        return false;
    };
    EXPECT_TRUE(reddish(1));
    EXPECT_FALSE(reddish(0));
    const QString dir = QStringLiteral(KOVREL_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(window->grab().save(dir + "/importcatalog_unreadable.png"));

    // The run takes the number cells' prices, and refuses the unreadable one with its line.
    NextConfirmed();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->Running(); }, 60000));
    EXPECT_EQ(kvtest::SqlRows(db.path(), "select fnumber, fprice from tproducts"),
              (std::vector<QStringList>{{"E-1", "150.50"}}));
    EXPECT_EQ(log.filter(" Строка (2) Ошибка: Значение атрибута «Цена» (столбец 3) не прочитано из файла: в ячейке — "
                         "ошибка #N/A. Позиция не создана.")
                  .size(),
              1)
        << log.join('\n').toStdString();
}

// A source that cannot be read, and one without a value, are said at once; the wizard stays
// on the first page.
TEST_F(ImportWizard, UnreadableOrEmptySourceStaysOnTheFirstPage)
{
    const QString broken = folder.dataDir() + "/price.dbf";
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a table");
    f.close();
    const struct {
        const char* name;
        QString file;
        const char* said; // part of the message
    } cases[] = {
        {"unreadable", broken, "price.dbf"},
        {"no rows", Sheet("empty.xlsx", {}), "нет ни одной строки с данными"},
    };
    Open();
    ASSERT_TRUE(window->AddProfile("Прайс"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->EditPriceFileName->SetText(c.file);
        kvtest::DialogAnswer answer("aOK");
        window->Next();
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.shown; }, 30000));
        EXPECT_EQ(window->Page(), TfImportCatalog::pgProfile);
        EXPECT_TRUE(answer.text.contains(QString::fromUtf8(c.said))) << answer.text.toStdString();
    }
}

// "Связать" follows the preview cell the user clicks, also another column of the same row.
TEST_F(ImportWizard, LinkFollowsTheClickedCell)
{
    const QString file = Sheet("wide.xlsx", {{"K-1", "Имя", "5", "шт", "Acme", "Раздел"}, {"K-2", "Имя 2", "6", "шт", "", ""}});
    Open();
    Preview(file);
    window->Next();
    ASSERT_EQ(window->Page(), TfImportCatalog::pgColumns);
    const auto click = [this](int row, int column) {
        const QModelIndex cell = window->PreviewGrid->model()->index(row, column);
        window->PreviewGrid->scrollTo(cell);
        QTest::mouseClick(window->PreviewGrid->viewport(), Qt::LeftButton, {},
                          window->PreviewGrid->visualRect(cell).center());
    };
    const struct {
        const char* name;
        int id;
        int row, column;
    } cases[] = {
        {"name from column 2", -3, 0, 2},
        {"code from column 1 of the same row", -1, 0, 1},
        {"price from column 5 of the same row", 4, 0, 5},
        {"category from column 6 of the next row", -25, 1, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(window->FocusLink(c.id));
        click(c.row, c.column);
        EXPECT_TRUE(window->aAttrLink->isEnabled()) << "refreshed by the click";
        window->aAttrLink->trigger();
        ASSERT_TRUE(Link(c.id));
        EXPECT_EQ(Link(c.id)->ColIndex, c.column);
        EXPECT_EQ(Stored(QStringLiteral("col-field-%1").arg(c.id)), QString::number(c.column));
    }
}

// Closing the window during a run, as its tab's close does or by freeing it, stops the worker
// and waits for it before the call returns: nothing is left to report to the window.
TEST_F(ImportWizard, ClosingDuringTheRunStopsTheWorker)
{
    std::vector<QStringList> rows;
    for (int i = 0; i < 3000; ++i)
        rows.push_back({QStringLiteral("N-%1").arg(i), QStringLiteral("Товар %1").arg(i), "1"});
    const QString file = Sheet("many.xlsx", rows);
    for (const bool freed : {false, true}) {
        SCOPED_TRACE(freed ? "freed" : "closed");
        Open();
        if (window->EditProfileSelect->count() == 0) {
            ASSERT_TRUE(window->AddProfile("Прайс"));
        }
        window->Profiles().SetValue("col-field--1", "1");
        window->Profiles().SetValue("col-field--3", "2");
        Preview(file);
        window->Next();
        // Only the run's worker counts here: the preview's loading threads end and go first.
        ASSERT_TRUE(QTest::qWaitFor([] { return kv::LiveThreadCommandCount() == 0; }, 20000));
        // The automatic mode with no category column and no heading rows: said before the run.
        const QString question = NextConfirmed();
        EXPECT_TRUE(question.contains("Ни одна строка не получит раздел каталога")) << question.toStdString();
        ASSERT_TRUE(window->Running());
        ASSERT_EQ(kv::LiveThreadCommandCount(), 1);
        if (freed) {
            delete window;
            window = nullptr;
        } else {
            kvtest::DialogAnswer stop("aYes");
            window->close();
            EXPECT_TRUE(stop.shown) << "closing mid-run asks first";
            EXPECT_FALSE(window->Running());
        }
        EXPECT_EQ(kv::LiveThreadCommandCount(), 0);
    }
}

// In the automatic mode from row 1 the file's column captions would read as a section holding
// every product: the question says that row 1 looks like the captions and offers to start from
// row 2, naming the list's real section. «Нет» changes nothing; with 2 typed into «Со строки»
// only the section is named; «Да» to the offer starts from row 2.
TEST_F(ImportWizard, QuestionTellsTheColumnCaptionsAndOffersTheRowBelow)
{
    const QString file = Sheet("titles.xlsx", {{"Код", "Наименование", "Цена"},
                                               {"", "Инструменты", ""},
                                               {"M-1", "Молоток", "250"},
                                               {"S-1", "Саморез", "1.5"}});
    Open();
    ASSERT_NO_FATAL_FAILURE(PreviewCodeNamePrice(file));
    const QString offer = QStringLiteral("<b>Строка 1 похожа на заголовки столбцов файла</b> («Код; Наименование; "
                                         "Цена»): она не раздел каталога и не позиция.<br><br>Разделы каталога по "
                                         "первым строкам: строка 2 «Инструменты».<br><br>Начать импорт со строки 2 "
                                         "из файла «<b>titles.xlsx</b>» (строк: 3)?");
    {
        kvtest::DialogAnswer answer("aNo");
        const QString dir = QStringLiteral(KOVREL_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        answer.screenshot = dir + "/importcatalog_question_captions.png";
        window->Next();
        ASSERT_TRUE(answer.shown);
        EXPECT_EQ(answer.text, offer);
    }
    EXPECT_EQ(window->Page(), TfImportCatalog::pgColumns);
    EXPECT_EQ(window->EditStartRow->value(), 1);
    const auto typeStartRow = [this](const char* row) {
        window->EditStartRow->setFocus();
        window->EditStartRow->selectAll();
        QTest::keyClicks(window->EditStartRow, row);
        QTest::keyClick(window->EditStartRow, Qt::Key_Tab);
    };
    typeStartRow("2");
    ASSERT_EQ(window->EditStartRow->value(), 2);
    {
        kvtest::DialogAnswer answer("aNo");
        window->Next();
        ASSERT_TRUE(answer.shown);
        EXPECT_TRUE(answer.text.startsWith("Разделы каталога по первым строкам: строка 2 «Инструменты».<br><br>Начать "
                                           "импорт из файла"))
            << answer.text.toStdString();
    }
    typeStartRow("1");
    ASSERT_EQ(window->EditStartRow->value(), 1);
    EXPECT_EQ(NextConfirmed(), offer);
    EXPECT_EQ(window->EditStartRow->value(), 2);
    EXPECT_EQ(Stored("start-row"), "2");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->Running(); }, 60000));
    EXPECT_EQ(kvtest::SqlRows(db.path(), "select p.fnumber, d.fname from tproducts p join tdirectories d on "
                                         "d.fid = p.fiddirectories order by 1"),
              (std::vector<QStringList>{{"M-1", "Инструменты"}, {"S-1", "Инструменты"}}));
    EXPECT_EQ(kvtest::SqlRows(db.path(), "select count(*) from tdirectories where fname = 'Наименование'"),
              (std::vector<QStringList>{{"0"}}));
}

// One row of 20,000 delimiters (with a value after them) and one of 300 values in a list of 200:
// the preview padded every row to the widest and held it all, 20,000 cells a row. It keeps each
// row to its last value within the columns it shows, says what it left out, and the list's rows
// import from it.
TEST_F(ImportWizard, OneWideRowWidensNoOtherRowOfThePreview)
{
    const QString file = folder.dataDir() + "/wide.csv";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 1; i <= 200; ++i) {
            f.write(QStringLiteral("N%1;Товар %1;%1\n").arg(i).toUtf8());
            if (i == 100)
                f.write("WIDE;" + QByteArray(20000, ';') + "конец\n");
            if (i == 150)
                f.write("MANY" + QByteArray(";x").repeated(300) + "\n");
        }
    }
    Open();
    ASSERT_NO_FATAL_FAILURE(PreviewCodeNamePrice(file));
    TVTGrid* preview = window->PreviewGrid;
    ASSERT_EQ(preview->RowCount(), 202);
    EXPECT_EQ(preview->FieldCount(), kv::import::kPreviewMaxColumns + 2) << "the row number, the columns, one empty";
    size_t cells = 0;
    for (int r = 0; r < preview->RowCount(); ++r)
        cells += size_t(preview->RowAt(r)->ValueCount());
    EXPECT_LE(cells, 200u * 4 + 2 + kv::import::kPreviewMaxColumns + 1) << "no row padded to the widest";
    EXPECT_EQ(preview->RowAt(100)->GetAsString(1), "WIDE");
    EXPECT_EQ(preview->RowAt(152)->GetAsString(2), "Товар 151");
    EXPECT_TRUE(log.contains(kv::import::PreviewColumnsLeftOutText(file, 20002))) << log.join('\n').toStdString();

    NextConfirmed();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->Running(); }, 60000));
    EXPECT_EQ(kvtest::SqlRows(db.path(), "select count(*), max(fname) from tproducts where fnumber starting with 'N'"),
              (std::vector<QStringList>{{"200", "Товар 99"}}));
}

TEST_F(ImportWizard, Screenshot)
{
    const QString file = Sheet("shot.xlsx", {{"Код", "Наименование", "Цена", "Раздел"},
                                             {"000123", "Кабель ВВГ 3х1,5", "150.50", "Кабели\\Силовые"},
                                             {"A-2", "Розетка двойная", "99", "Электрика"}});
    Open();
    ASSERT_TRUE(window->AddProfile("Прайс поставщика"));
    window->Profiles().SetValue("col-field--1", "1");
    window->Profiles().SetValue("col-field--3", "2");
    window->Profiles().SetValue("col-field-4", "3");
    Preview(file);
    window->Next();
    ASSERT_TRUE(window->FocusLink(-3));
    const QString dir = QStringLiteral(KOVREL_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->grab().save(dir + "/importcatalog.png"));
    window->Back();
    EXPECT_TRUE(window->grab().save(dir + "/importcatalog_profile.png"));
}

} // namespace
