// The export window on the offscreen platform: profiles made, refused, switched and deleted,
// what reaches export.xml, the column chooser's rows, an export run and a close during one;
// a picture of the window.

#include "importexport/export/fexportcatalog.h"
#include "app/applog.h"
#include "app/config/appconst.h"
#include "app/threadcommand.h"
#include "app/uattrsetup.h"
#include "catalog/window/categorytreemodel.h"
#include "catalog/window/uframecategory.h"
#include "controls/ueditbtnex.h"
#include "controls/utabbedpanel.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"
#include "tests/importexport/catalogwindowfixture.h"
#include "tests/support/dialoganswer.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTest>

namespace {

using kv::TfExportCatalog;

// Drives the real window over a small catalog: category 10 with children 11 and 12, and one
// product in 11. The tests act through the window's editors, models and actions, and check the
// widgets, the saved export.xml and the log.
class ExportWindow : public kvtest::CatalogWindowTest<TfExportCatalog> {
protected:
    void SetUp() override
    {
        CatalogWindowTest::SetUp();
        // Off by default, so that ColumnChooserRows can show what switching it on adds. The count
        // of two is what then gives two related columns.
        kv::AppConst().RelatedProducts = false;
        kv::AppConst().RelatedModulesCount = 2;
        for (const char* sql : {"insert into tdirectories (fid, fparent, fname, forder) values (10, 0, 'Кабели', 1)",
                                "insert into tdirectories (fid, fparent, fname, forder) values (11, 10, 'Силовые', 1)",
                                "insert into tdirectories (fid, fparent, fname, forder) values (12, 10, 'Слаботочные', 2)",
                                "insert into tproducts (fid, fnumber, fname, fiddirectories) values (1, 'A-1', 'ВВГ', 11)"})
            kvtest::SqlExec(db.path(), sql);
    }
    // Clearing the log is recorded as an entry of its own, so a test can check when it happened
    // among the other lines.
    void Heard(const QString& text, int kind) override { log << (kind == kv::lkClear ? QStringLiteral("<clear>") : text); }
    // Closes an open window first, so a test can call it again to see what a new window picks up
    // from the settings and the saved profiles.
    TfExportCatalog* Open()
    {
        CloseWindow();
        window = new TfExportCatalog(nullptr, kv::AppConnection);
        window->resize(760, 520);
        window->show();
        // The column rows arrive after the window is shown, so events are processed until they are
        // there; CheckAttr would find nothing before that. EXPECT is used because ASSERT cannot
        // stand in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitFor([this] { return window->AttrGrid->DataLoaded(); }, 20000));
        return window;
    }
    QString Stored(int profile, const QString& key)
    {
        kv::TProfileXML xml;
        xml.LoadFromFile(kv::AppFolders->UserPath + "export.xml");
        xml.CurrentIndex = profile;
        return xml.GetValue(key, "<none>");
    }
    QStringList AttrInfos()
    {
        QStringList infos;
        const int info = window->AttrGrid->FieldIndexByName("info");
        for (int i = 0; i < window->AttrGrid->RowCount(); ++i)
            infos << window->AttrGrid->RowAt(i)->GetAsString(info);
        return infos;
    }
    // Does nothing if no row has this field, so a misspelt name shows up only in the checks that
    // follow.
    void CheckAttr(const QString& field)
    {
        const int info = window->AttrGrid->FieldIndexByName("info");
        for (int i = 0; i < window->AttrGrid->RowCount(); ++i)
            if (window->AttrGrid->RowAt(i)->GetAsString(info) == field)
                window->AttrGrid->SetCheckState(window->AttrGrid->RowAt(i), Qt::Checked);
    }
    Qt::CheckState CategoryState(int id)
    {
        return Qt::CheckState(window->CategoryTree->Model()
                                  ->data(window->CategoryTree->FindNodeByID(id), Qt::CheckStateRole)
                                  .toInt());
    }
};

TEST_F(ExportWindow, ProfilesAreMadeRefusedAndSwitched)
{
    Open();
    EXPECT_TRUE(window->PNODATA->isVisible());
    EXPECT_EQ(window->PNODATA->text(), "Создайте профиль");
    EXPECT_EQ(window->ProposedProfileName(), "Новый профиль 1");
    EXPECT_FALSE(window->aExport->isEnabled());
    ASSERT_TRUE(window->AddProfile("Прайс"));
    EXPECT_FALSE(window->PNODATA->isVisible());
    // The first two differ from the existing name by case only, the third is blank; all are
    // refused with the same message.
    for (const char* name : {"прайс", "ПРАЙС", " "}) {
        SCOPED_TRACE(name);
        // Made before AddProfile, because the dialog opens and is answered inside that call.
        kvtest::DialogAnswer answer("aOK");
        EXPECT_FALSE(window->AddProfile(name));
        EXPECT_TRUE(answer.shown);
        EXPECT_EQ(answer.text, "Запрещено создавать профили с одинаковыми наименованиями!");
    }
    EXPECT_EQ(window->EditProfileSelect->count(), 1);

    // A's editors, categories and columns reach A when B is added.
    window->EditPriceFileName->SetText(folder.dataDir() + "/price.xlsx");
    window->EditHeaderFormat->setCurrentIndex(2);
    window->EditCategoryToColumn->setChecked(true);
    // Checking category 11 alone leaves its parent partly checked, which is saved as "^10,11" with
    // the mark on the parent.
    window->CategoryTree->Model()->setData(window->CategoryTree->FindNodeByID(11), Qt::Checked, Qt::CheckStateRole);
    CheckAttr("FNAME");
    CheckAttr("FNEW");
    EXPECT_TRUE(window->aExport->isEnabled());
    // Adding a profile first saves the editors into the current one, then shows the new profile
    // with empty editors and nothing checked.
    ASSERT_TRUE(window->AddProfile("Склад"));
    EXPECT_EQ(Stored(0, "price-filename"), folder.dataDir() + "/price.xlsx");
    EXPECT_EQ(Stored(0, "price-header-format"), "2");
    EXPECT_EQ(Stored(0, "category-to-price-column"), "1");
    EXPECT_EQ(Stored(0, "category-list"), "^10,11");
    EXPECT_EQ(Stored(0, "attr-list"), "FNAME,FNEW");
    EXPECT_TRUE(window->EditPriceFileName->Text().isEmpty());
    EXPECT_EQ(CategoryState(11), Qt::Unchecked);

    // Back on A: exactly B is checked again, its parent only partly.
    window->EditProfileSelect->setCurrentIndex(0);
    EXPECT_EQ(window->EditHeaderFormat->currentText(), "С настройками связывания атрибутов");
    EXPECT_EQ(CategoryState(11), Qt::Checked);
    // Category 12 staying unchecked shows that "^10" is not read back as a full check of the
    // parent.
    EXPECT_EQ(CategoryState(12), Qt::Unchecked);
    EXPECT_EQ(CategoryState(10), Qt::PartiallyChecked);

    // The last profile comes back with the window.
    window->EditProfileSelect->setCurrentIndex(1);
    CloseWindow();
    Open();
    EXPECT_EQ(window->EditProfileSelect->currentText(), "Склад");
}

TEST_F(ExportWindow, DeletingShowsTheProfileBefore)
{
    Open();
    for (const char* name : {"Первый", "Второй", "Третий"})
        ASSERT_TRUE(window->AddProfile(name));
    window->DeleteCurrentProfile();
    EXPECT_EQ(window->EditProfileSelect->currentText(), "Второй");
    // The first profile has none before it, so deleting it shows the one that moves into its
    // place, "Второй".
    window->EditProfileSelect->setCurrentIndex(0);
    window->DeleteCurrentProfile();
    EXPECT_EQ(window->EditProfileSelect->currentText(), "Второй");
    {
        // DeleteCurrentProfile deletes without asking; the question comes from the action, so only
        // this deletion needs an answer ready.
        kvtest::DialogAnswer answer("aYes");
        window->aDelProfile->trigger();
        EXPECT_EQ(answer.text, "Вы действительно хотите удалить профиль \"Второй\" и все его настройки?");
    }
    EXPECT_EQ(window->EditProfileSelect->count(), 0);
    EXPECT_TRUE(window->PNODATA->isVisible());
    EXPECT_FALSE(window->aDelProfile->isEnabled());
    // With the last profile gone, the file has no value to give and the fallback comes back.
    EXPECT_EQ(Stored(0, "price-filename"), "<none>");
}

TEST_F(ExportWindow, ColumnChooserRows)
{
    const struct {
        const char* name;
        bool related;
        bool options;
    } cases[] = {{"plain", false, false}, {"options and two related lists", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before Open, since each case looks at the rows of a newly opened window.
        kv::AppConst().RelatedProducts = c.related;
        kv::AppConst().OptionProducts = c.options;
        Open();
        const QStringList infos = AttrInfos();
        EXPECT_FALSE(infos.contains("FQTY"));
        EXPECT_FALSE(infos.contains("FAMOUNT"));
        EXPECT_TRUE(infos.contains("FNUMBER") && infos.contains("FPRICE"));
        // Only the end of the list is compared, from FNEW on, because that is where the option and
        // related columns are added.
        EXPECT_EQ(infos.mid(infos.indexOf("FNEW")).join(','),
                  c.related ? "FNEW,FTOP,FPICTURE,FANNOTATION,FOPTION,RELATEDPRODUCTS1,RELATEDPRODUCTS2"
                            : "FNEW,FTOP,FPICTURE,FANNOTATION");
    }
}

TEST_F(ExportWindow, ExportRunsAndClosingMidRunStopsIt)
{
    // A category chosen by a condition: it selects A-1 (written in its own category too) and
    // not its own B-1.
    for (const char* sql : {"insert into tdirectories (fid, fparent, fname, forder, ffilterdata) "
                            "values (13, 0, 'Дорогие', 3, ' P.FPRICE >= ''1000''')",
                            "update tproducts set fprice = 2000 where fid = 1",
                            "insert into tproducts (fid, fnumber, fname, fprice, fiddirectories) "
                            "values (2, 'B-1', 'Дешевый', 10, 13)"})
        kvtest::SqlExec(db.path(), sql);
    Open();
    ASSERT_TRUE(window->AddProfile("Прайс"));
    const QString price = folder.dataDir() + "/out/price.csv";
    QDir().mkpath(folder.dataDir() + "/out");
    window->EditPriceFileName->SetText(price);
    // Checking category 10 takes its children with it, so A-1 is written in category 11 and again
    // under the condition of category 13.
    window->CategoryTree->Model()->setData(window->CategoryTree->FindNodeByID(10), Qt::Checked, Qt::CheckStateRole);
    window->CategoryTree->Model()->setData(window->CategoryTree->FindNodeByID(13), Qt::Checked, Qt::CheckStateRole);
    {
        // No column ticked: told so, and no empty file.
        kvtest::DialogAnswer refused("aOK");
        window->aExport->trigger();
        EXPECT_TRUE(refused.shown && refused.text.startsWith("Не отмечен ни один столбец")) << refused.text.toStdString();
        EXPECT_FALSE(window->Running());
        EXPECT_FALSE(QFileInfo::exists(price));
    }
    CheckAttr("FNUMBER");
    CheckAttr("FNAME");
    // A marker put in as the first entry. The "<clear>" expected right after it shows that a run
    // clears the log before it writes any line.
    log << "before";
    // The end of the run is said, with the file written.
    kvtest::DialogAnswer done("aOK");
    window->aExport->trigger();
    EXPECT_TRUE(window->Running());
    EXPECT_FALSE(window->aExport->isEnabled());
    // The run ends first and its dialog may follow a little later, so the two are waited for
    // separately.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->Running(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&done] { return done.shown; }, 10000));
    // How many rows it wrote, what it left out and what it wrote twice, by reason; the log names
    // the products.
    EXPECT_EQ(done.text, "Экспорт завершен.<br>Записано позиций: 2.<br>"
                         "Не выгружено позиций: 1 — в корневом разделе: 0, в разделах с условием: 1.<br>"
                         "Записано повторно позиций: 1 — они подходят под условие раздела и записаны также в своем "
                         "разделе.<br>Файл: «" + price + "»");
    EXPECT_TRUE(log.contains("Экспорт завершен: " + price + " (позиций: 2)")) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains("Не выгружена позиция «B-1» («Дешевый»): она в разделе «Дорогие», который выгружает "
                             "позиции по своему условию, а под условие она не подходит."))
        << log.join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(price));
    EXPECT_FALSE(window->PEXPORTROGRESS->isVisible());
    EXPECT_EQ(log.value(1), "<clear>") << log.join('\n').toStdString();
    EXPECT_TRUE(window->aExport->isEnabled());

    // Closed right after the start: the worker is stopped and gone with the window.
    QFile::remove(price);
    // Nothing processes events between the start and the close, so the window is closed while the
    // run is still going.
    window->aExport->trigger();
    CloseWindow();
    // Checked straight after the close with no waiting, so a worker that outlived its window would
    // be counted here.
    EXPECT_EQ(kv::LiveThreadCommandCount(), 0);
}

TEST_F(ExportWindow, Screenshot)
{
    Open();
    ASSERT_TRUE(window->AddProfile("Прайс для сайта"));
    // Only shown in the picture: no export is run here, so the path does not have to exist.
    window->EditPriceFileName->SetText("/home/user/price.xlsx");
    window->EditHeaderFormat->setCurrentIndex(2);
    window->EditCategoryToColumn->setChecked(true);
    const QString dir = QStringLiteral(KOVREL_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    // Lets pending layout and painting finish, so the picture shows the values just set.
    QCoreApplication::processEvents();
    // The pictures are for people to look at; the test checks only that they could be saved.
    EXPECT_TRUE(window->grab().save(dir + "/exportcatalog.png"));
    window->ShowTab(2);
    CheckAttr("FNAME");
    CheckAttr("FPRICE");
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->grab().save(dir + "/exportcatalog_attributes.png"));
}

} // namespace
