// What every open window shows of a record after a write or a refusal anywhere in the program,
// with another program changing and deleting the record meanwhile: the settings page's report
// list and the rename dialog over it, the catalog's list beside a product's editor. Each list
// re-reads the row the program wrote or was refused, or lets it go once the record is deleted;
// a dialog refused over another program's value shows that value before its next «ОК».

#include "tests/journeys/journey.h"

#include "settings/data/settingpages.h"

#include "app/main/fmain.h"
#include "controls/ueditbtnex.h"
#include "grid/uinputdialog.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace kvtest {
namespace {

using RecordChangesJourney = Journey;

// The report renamed while another program renamed it too: refused in words, the list shows the
// other program's name while the dialog comes back with the typed name and that name beside it;
// the second «ОК», given over the name the user has now seen, is stored and listed.
TEST_F(RecordChangesJourney, ARenameRefusedOverAnotherProgramsNameShowsItBeforeTheNextOk)
{
    const int report = Value("select fid from treports where fsourcefilename = 'catalog.fr3'").toInt();
    ASSERT_GT(report, 0);
    StartProgram();
    OpenSettingsPage(kv::settings::TSettingPage::Reports);
    TVTGrid* reports = ListInTab("settingreportslist");
    ASSERT_NE(reports, nullptr);
    const QString before = CellText(reports, report, "fname");
    SqlExec(folder.database(), QStringLiteral("update treports set fname = 'ISQL-Заказ' where fid = %1").arg(report));

    // Each modal window in turn: the dialog typed into, the refusal read, the dialog again.
    struct Seen {
        QStringList messages;
        QString promptAgain, valueAgain, listedUnderDialog;
        int inputs = 0;
    };
    auto seen = std::make_shared<Seen>();
    auto* timer = new QTimer(Main());
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, seen, reports, report] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal->property("kvAnswered").toBool())
            return;
        modal->setProperty("kvAnswered", true);
        timer->stop(); // the answer opens the next window itself
        if (auto* input = qobject_cast<TfInputDialog*>(modal)) {
            if (++seen->inputs == 1) {
                Type(input->EditValue->Edit(), QStringLiteral("ЗаказX"));
            } else {
                seen->promptAgain = input->LabelValue->text();
                seen->valueAgain = input->EditValue->Text();
                seen->listedUnderDialog = CellText(reports, report, "fname");
                Screenshot(QStringLiteral("recordchanges-01-rename-again"), modal);
            }
            timer->start();
            QTest::mouseClick(input->ButtonOK, Qt::LeftButton, {}, input->ButtonOK->rect().center());
            return;
        }
        seen->messages << DialogWords(modal);
        timer->start();
        PressIn(modal, "aOK");
    });
    timer->start();
    PopupMenuOn(reports, CellOf(reports, report, QStringLiteral("Наименование")));
    ChooseFromMenu(QStringLiteral("Изменить наименование отчета"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen->inputs == 2 && !QApplication::activeModalWidget(); }));
    timer->stop();

    ASSERT_EQ(seen->messages.size(), 1);
    EXPECT_TRUE(seen->messages[0].startsWith(QStringLiteral("Наименование отчета не изменено. Данные изменены другим "
                                                            "пользователем")))
        << seen->messages[0].toStdString();
    EXPECT_EQ(seen->promptAgain, QStringLiteral("Наименование (другой пользователь сохранил «ISQL-Заказ»)"));
    EXPECT_EQ(seen->valueAgain, QStringLiteral("ЗаказX"));
    EXPECT_NE(before, QStringLiteral("ISQL-Заказ"));
    EXPECT_EQ(seen->listedUnderDialog, QStringLiteral("ISQL-Заказ")) << "the list shows the stored name";
    EXPECT_EQ(Value(QStringLiteral("select fname from treports where fid = %1").arg(report)), QStringLiteral("ЗаказX"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return CellText(reports, report, "fname") == QStringLiteral("ЗаказX"); }))
        << CellText(reports, report, "fname").toStdString();
}

// A product's editor saved after another program changed and then deleted the product: the
// catalog's list shows the price the save stored beside the other program's name, and lets the
// product go once the save is refused for the product deleted.
TEST_F(RecordChangesJourney, TheCatalogListShowsWhatTheEditorsSaveFoundStored)
{
    SqlExec(folder.database(), "insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')");
    for (const char* sql : {"insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) values (101, 1001, "
                            "'D-1', 'Дрель', 200)",
                            "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) values (102, 1001, "
                            "'P-1', 'Пила', 900)"})
        SqlExec(folder.database(), QString::fromUtf8(sql));
    StartProgram();
    OpenProductEditor(QStringLiteral("Инструмент"), 101);
    SqlExec(folder.database(), "update tproducts set fname = 'Дрель ударная' where fid = 101");
    TypeIntoAttribute(QStringLiteral("Цена"), QStringLiteral("222"));
    Press("aOK");
    ASSERT_EQ(Value("select fname || '|' || fprice from tproducts where fid = 101"), QStringLiteral("Дрель ударная|222.00"));
    ChooseTab(QStringLiteral("Каталог товаров"));
    TVTGrid* list = ListInTab("FRAME_PRODUCTS");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return CellText(list, 101, "FNAME") == QStringLiteral("Дрель ударная"); }))
        << CellText(list, 101, "FNAME").toStdString();
    Screenshot(QStringLiteral("recordchanges-02-list-after-save"));

    ClickRow(list, 101);
    Press("aEditProduct");
    ExpectActiveTab(QStringLiteral("Редактирование товара"));
    ASSERT_NE(AttributeList(), nullptr);
    SqlExec(folder.database(), "delete from tproducts where fid = 101");
    TypeIntoAttribute(QStringLiteral("Цена"), QStringLiteral("333"));
    const QString said = SaveRefused(QStringLiteral("recordchanges-03-product-deleted"));
    EXPECT_TRUE(said.contains(QStringLiteral("удалена другим пользователем"))) << said.toStdString();
    BackToMainWindow();
    ChooseTab(QStringLiteral("Каталог товаров"));
    list = ListInTab("FRAME_PRODUCTS");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->FindRowByID(101) == nullptr; })) << "the deleted product leaves the list";
    EXPECT_NE(list->FindRowByID(102), nullptr);
    Screenshot(QStringLiteral("recordchanges-04-list-without-deleted"));

    // The editor keeps the refused price; closed, it asks, and «Нет» lets it go.
    ChooseTab(QStringLiteral("Редактирование товара"));
    const TDialogSaid asked = WhenAnswered("aNo");
    CloseActiveTab();
    EXPECT_TRUE(QTest::qWaitFor([&] { return *asked.seen; })) << "the close question";
}

} // namespace
} // namespace kvtest
