// Settings windows that write what the user types beside another program working on the same
// database: a report renamed in the report list, a field of the own firm's page, the main window
// view's name, the table view's name and a column's caption in its editor. The value typed is
// stored; when another program changed or deleted the same row meanwhile, the write is refused in
// words, once however many keys follow, nothing goes over the other program's value, and what
// the user typed stays in the window.

#include "tests/journeys/journey.h"

#include "settings/data/settingpages.h"

#include "app/config/appcipher.h"

#include "app/main/fmain.h"
#include "controls/fbasechildform.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "grid/uinputdialog.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

namespace kvtest {
namespace {

constexpr int kView = 901;        // a table view with one column
constexpr int kViewColumn = 911;  // its column «Цена»
constexpr int kMainView = 1;      // a main window's view

class SettingsWritesJourney : public Journey {
protected:
    void SetUp() override
    {
        const QString db = folder.database();
        SqlExec(db, "insert into tmainvidlist (fid, ftitle, fparams) values (1, 'Витрина', '')");
        SqlExec(db, "insert into tprodvidlist (fid, ftype, forder, ftitle, fcomments, fheight, fheightfixed, fcollines, "
                    "frowlines, fstripedgrid, faccesseditor, faccessclient, faccessbasket, faccessorder, faccesstyingpanel, "
                    "fsortchange, fdoctype, fdocsubtype) values (901, 0, 0, 'Прайс', '', 18, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, 0)");
        SqlExec(db, "insert into tprodviddata (fid, fidprodvidlist, fidattrsetup, forder, fsortorder, fishtml, ftype, falign, "
                    "ftitle, fwidth, fwidthfixed, ffiltercolumn, fcalctotal, fintfieldname, fscript) "
                    "values (911, 901, 0, 911, 0, 0, 0, 0, 'Цена', 100, 1, 0, 0, 'FPRICE', '[@VALUE]')");
    }

    // Every modal window that shows until the watcher goes, answered as the user would: a
    // message's text kept (the first pictured) and «ОК»; the rename dialog typed into the first
    // time, and when it comes back after a refusal, what it shows kept and «Отмена».
    struct Watch {
        QStringList messages;
        QStringList inputShown;
        bool closing = false;     // the window being closed: its question answered «Нет»
        QStringList atClose;
        int quietLooks = 0;       // looks in a row that found no window to answer
        // Waits until the watcher has looked a few times from now on and found no window: a
        // further message would have been seen by then.
        bool QuietFromNow()
        {
            quietLooks = 0;
            return QTest::qWaitFor([this] { return quietLooks >= 3; });
        }
    };
    std::shared_ptr<Watch> WatchDialogs(const QString& picture, const QString& typed)
    {
        auto watch = std::make_shared<Watch>();
        auto* timer = new QTimer(watchers.get());
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, watch, picture, typed] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || modal->property("kvAnswered").toBool()) {
                ++watch->quietLooks;
                return;
            }
            watch->quietLooks = 0;
            modal->setProperty("kvAnswered", true);
            timer->stop(); // the answer may open a window of its own: none is answered twice
            if (auto* html = qobject_cast<kv::TfDialogHtml*>(modal); html && watch->closing) {
                watch->atClose << DialogWords(html);
                Screenshot(picture + QStringLiteral("-close"), modal);
                auto* no = html->findChild<QPushButton*>(QStringLiteral("bNo"));
                PressIn(modal, no && no->isVisible() ? "aNo" : "aOK");
            } else if (html) {
                watch->messages << DialogWords(html);
                if (watch->messages.size() == 1)
                    Screenshot(picture, modal);
                PressIn(modal, "aOK");
            } else if (auto* input = qobject_cast<TfInputDialog*>(modal)) {
                if (watch->inputShown.isEmpty() && watch->messages.isEmpty()) {
                    Type(input->EditValue->Edit(), typed);
                    watch->inputShown << QString();
                    QTest::mouseClick(input->ButtonOK, Qt::LeftButton, {}, input->ButtonOK->rect().center());
                } else {
                    watch->inputShown << input->EditValue->Text();
                    Screenshot(picture + QStringLiteral("-again"), modal);
                    QTest::mouseClick(input->ButtonCancel, Qt::LeftButton, {}, input->ButtonCancel->rect().center());
                }
            } else {
                ADD_FAILURE() << "an unexpected window " << modal->metaObject()->className();
                modal->close();
            }
            timer->start();
        });
        timer->start();
        return watch;
    }
    void StopWatching() { watchers = std::make_unique<QObject>(); }
    std::unique_ptr<QObject> watchers = std::make_unique<QObject>();

    // The report list's pop-up menu on the report, «Изменить наименование отчета».
    void RenameReport(int report)
    {
        TVTGrid* reports = ListInTab("settingreportslist");
        ASSERT_NE(reports, nullptr);
        ClickRow(reports, report);
        PopupMenuOn(reports, CellOf(reports, report, QStringLiteral("Наименование")));
        ChooseFromMenu(QStringLiteral("Изменить наименование отчета"));
    }
};

// A window whose write is guarded: how the user reaches it, types the value and saves it, and
// what the window shows of the value then.
struct GuardedWindow {
    const char* name;
    const char* table;
    const char* key;
    int row;
    const char* column;
    bool plainHere;                           // the plain path is not journeyed elsewhere
    std::function<void()> open;               // reaches the window, the active tab
    std::function<void(const QString&)> type; // types the value (and saves, where the window asks)
    std::function<QString()> shown;           // what the window shows of the value
    QString refusedLead;                      // the window's words before the reason
    // What a list shows of the row once the window's dialog is closed, where the window is a
    // list's: the other program's value, or no row once it was deleted.
    std::function<QString()> listed = {};
};

TEST_F(SettingsWritesJourney, AWriteIsRefusedInWordsOverAnotherProgramsChangeAndTheTypedValueStays)
{
    const QString db = folder.database();
    const int report = Value("select fid from treports where fsourcefilename = 'catalog.fr3'").toInt();
    ASSERT_GT(report, 0);
    std::shared_ptr<Watch> current;

    const auto line = [this](const char* name) {
        return [this, name] {
            auto* edit = InTab<QLineEdit>(name);
            return edit ? edit->text() : QStringLiteral("<нет поля>");
        };
    };
    const auto openView = [this] {
        QWidget* page = OpenSettingsPage(kv::settings::TSettingPage::Tables);
        ClickRow(ListInTab("settingtableslist"), kView);
        PressIn(page, "aCatalogTableEdit");
        ExpectActiveTab(QStringLiteral("Настройка вида таблицы"));
    };
    const std::vector<GuardedWindow> windows = {
        {"report name", "treports", "fid", report, "fname", true,
         [this] {
             OpenSettingsPage(kv::settings::TSettingPage::Reports);
             ListInTab("settingreportslist");
         },
         [this, report](const QString&) { RenameReport(report); },
         [&current] { return current && current->inputShown.size() > 1 ? current->inputShown.back() : QString(); },
         QStringLiteral("Наименование отчета не изменено."),
         [this, report] { return CellText(ListInTab("settingreportslist"), report, "fname"); }},
        {"own firm's full name", "tadm_clients", "fid", -1, "fname", true,
         [this] { OpenSettingsPage(kv::settings::TSettingPage::Company); },
         [this](const QString& text) { Type(InTab<kv::TEditButtonEx>("EditCompanyNameFull"), text); },
         [this] {
             auto* edit = InTab<kv::TEditButtonEx>("EditCompanyNameFull");
             return edit ? edit->Text() : QStringLiteral("<нет поля>");
         },
         QStringLiteral("Реквизит «Полное наименование» не сохранён.")},
        // Its plain path and the table view name's are the layout and settings journeys'.
        {"main window view's name", "tmainvidlist", "fid", kMainView, "ftitle", false,
         [this] {
             QWidget* page = OpenSettingsPage(kv::settings::TSettingPage::CatalogViews);
             ClickRow(page->findChild<TVTGrid*>(QStringLiteral("settingcvatalogvidlist")), kMainView);
             PressIn(page, "aCatalogVidEdit");
             ExpectActiveTab(QStringLiteral("Оформление главного окна"));
         },
         [this](const QString& text) {
             Type(InTab<QLineEdit>("eTitle"), text);
             Press("aSave");
         },
         line("eTitle"), QStringLiteral("Вид главного окна не сохранён."),
         // The settings window's list of views shows what is stored, heard from the refusal.
         [this] {
             ChooseTab(QStringLiteral("Настройки программы"));
             return CellText(ListInTab("settingcvatalogvidlist"), kMainView, "ftitle");
         }},
        {"table view column's caption", "tprodviddata", "fid", kViewColumn, "ftitle", true,
         [this, openView] {
             openView();
             ChooseInnerPage(QStringLiteral("Поля таблицы"));
             // The page chosen alone shows: the other one does not show through it.
             auto* main = InTab<QWidget>("PANEL_MAIN");
             EXPECT_TRUE(main && !main->isVisible()) << "«Основные» shows under «Поля таблицы»";
             ClickRow(ListInTab("catalogtableattrlist"), kViewColumn);
         },
         [this](const QString& text) { Type(InTab<QLineEdit>("EditAttrTitle"), text); }, line("EditAttrTitle"),
         QStringLiteral("Настройки поля таблицы не сохранены.")},
        // Written at each key: the name typed has blanks in it, each key after a blank included.
        {"table view's name", "tprodvidlist", "fid", kView, "ftitle", false, openView,
         [this](const QString& text) { Type(InTab<QLineEdit>("EditTitle"), text); }, line("EditTitle"),
         QStringLiteral("Настройки таблицы не сохранены."),
         // The list of views in the settings window shows what is stored at once.
         [this] {
             ChooseTab(QStringLiteral("Настройки программы"));
             return CellText(ListInTab("settingtableslist"), kView, "ftitle");
         }},
    };

    StartProgram();
    for (const GuardedWindow& w : windows) {
        SCOPED_TRACE(w.name);
        const QString cond = QStringLiteral(" from %1 where %2 = %3").arg(QLatin1String(w.table), QLatin1String(w.key)).arg(w.row);
        const QString stored = QStringLiteral("select ") + QLatin1String(w.column) + cond;
        const QString shot = QStringLiteral("settingswrites-") + QString::fromLatin1(w.name).replace(' ', '-').remove('\'');

        // The plain path: what is typed is stored, and nothing is said.
        if (w.plainHere) {
            w.open();
            Screenshot(shot);
            current = WatchDialogs(shot + QStringLiteral("-plain"), QStringLiteral("Каталог для опта"));
            w.type(QStringLiteral("Каталог для опта"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return Value(stored) == QStringLiteral("Каталог для опта"); }))
                << "stored: " << Value(stored).toStdString();
            ASSERT_TRUE(current->QuietFromNow()) << "the watcher looks again";
            EXPECT_TRUE(current->messages.isEmpty()) << current->messages.join('\n').toStdString();
            current->closing = true;
            CloseAllTabs();
            StopWatching();
        }

        // Another program changes the value, then deletes the row, while the window is open.
        struct Meanwhile {
            const char* what;
            QString sql;
            QString said;
        };
        const Meanwhile cases[] = {
            {"changed", QStringLiteral("update %1 set %2 = 'Из другой программы' where %3 = %4")
                            .arg(QLatin1String(w.table), QLatin1String(w.column), QLatin1String(w.key)).arg(w.row),
             QStringLiteral("другим пользователем")},
            {"deleted", QStringLiteral("delete") + cond, QStringLiteral("удалена другим пользователем")},
        };
        for (const Meanwhile& m : cases) {
            SCOPED_TRACE(m.what);
            w.open();
            SqlExec(db, m.sql);
            const QString typed = QStringLiteral("Прайс для опта");
            current = WatchDialogs(shot + QLatin1Char('-') + QLatin1String(m.what), typed);
            w.type(typed);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !current->messages.isEmpty(); })) << "the refusal is said";
            // The rename dialog comes back after the message.
            EXPECT_TRUE(QTest::qWaitFor([&] { return w.shown() == typed; })) << w.shown().toStdString();
            ASSERT_TRUE(current->QuietFromNow()) << "the watcher looks again";
            // Said once, in the user's words: no engine text.
            EXPECT_EQ(current->messages.size(), 1) << current->messages.join('\n').toStdString();
            QString said = current->messages.front();
            said.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
            EXPECT_TRUE(said.contains(m.said)) << said.toStdString();
            EXPECT_TRUE(said.startsWith(w.refusedLead)) << said.toStdString();
            EXPECT_FALSE(said.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,}")))) << said.toStdString();
            // Nothing written over the other program's value, nor a deleted row brought back.
            if (m.what == std::string("changed"))
                EXPECT_EQ(Value(stored), QStringLiteral("Из другой программы"));
            else
                EXPECT_TRUE(Rows(QStringLiteral("select 1") + cond).empty());
            // What the user typed stays in the window.
            EXPECT_EQ(w.shown(), typed);
            Screenshot(shot + QLatin1Char('-') + QLatin1String(m.what) + QStringLiteral("-after"));
            BackToMainWindow();
            if (w.listed) {
                const QString expected = m.what == std::string("changed") ? QStringLiteral("Из другой программы") : QString();
                EXPECT_TRUE(QTest::qWaitFor([&] { return w.listed() == expected; })) << "listed: " << w.listed().toStdString();
            }
            current->closing = true;
            CloseAllTabs();
            StopWatching();
            EXPECT_EQ(current->messages.size(), 1) << current->messages.join('\n').toStdString();
            // The row back as it was for the next case.
            if (m.what == std::string("changed"))
                SqlExec(db, QStringLiteral("update %1 set %2 = 'Каталог для опта' where %3 = %4")
                                .arg(QLatin1String(w.table), QLatin1String(w.column), QLatin1String(w.key)).arg(w.row));
        }
    }
}

// The settings written at each key (the catalog title, a contact) and a user's name on the users
// and rights page: stored as typed; refused in words naming the setting when another program
// changed or deleted it while the window was open, with nothing written over it, no row made
// again, and what was typed kept in the field. The list of users shows what is stored.
TEST_F(SettingsWritesJourney, ASettingOrAUserIsRefusedOverAnotherProgramsChangeAndTheTypedValueStays)
{
    const QString db = folder.database();
    for (const char* sql : {"update or insert into tconst (fid, fvalue, fenc) values (11, 'Каталог', 0) matching (fid)",
                            "update or insert into tconst (fid, fvalue, fenc) values (18, '100-00-00', 0) matching (fid)",
                            "insert into tmembers (fid, flogin, fshname, ftype, fpassword) values (7, 'USER7', 'Петров', 2, '')"})
        SqlExec(db, QString::fromUtf8(sql));
    // What a settings row holds, deciphered as the program reads it; "<нет строки>" without one.
    const auto setting = [this](int key) {
        const auto rows = Rows(QStringLiteral("select fvalue, fenc from tconst where fid = %1").arg(key));
        if (rows.empty())
            return QStringLiteral("<нет строки>");
        return rows[0][1] == QStringLiteral("1") ? kv::DecryptAppString(rows[0][0]) : rows[0][0];
    };
    const auto field = [this](const char* name) {
        return [this, name] {
            if (auto* edit = InTab<kv::TEditButtonEx>(name))
                return edit->Text();
            auto* line = InTab<QLineEdit>(name);
            return line ? line->text() : QStringLiteral("<нет поля>");
        };
    };
    struct Written {
        const char* name;
        std::function<void()> open;
        const char* field;
        std::function<QString()> stored;
        QString changeSql, deleteSql, resetSql;
        QString refusedLead;
        std::function<QString()> listed = {}; // the list's row, where one shows the record
    };
    const auto users = [this] {
        QWidget* page = OpenSettingsPage(kv::settings::TSettingPage::Users);
        auto* grid = page->findChild<TVTGrid*>(QStringLiteral("permissionsuserslist"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return grid && grid->DataLoaded(); }));
        ClickRow(grid, 7);
    };
    const std::vector<Written> written = {
        {"catalog title", [this] { OpenSettingsPage(kv::settings::TSettingPage::Main); }, "EditCatalogTitle",
         [&setting] { return setting(11); },
         "update tconst set fvalue = 'Из другой программы', fenc = 0 where fid = 11", "delete from tconst where fid = 11",
         "update or insert into tconst (fid, fvalue, fenc) values (11, 'Каталог', 0) matching (fid)",
         QStringLiteral("Настройка «Наименование каталога товаров» не сохранена.")},
        {"phone", [this] { OpenSettingsPage(kv::settings::TSettingPage::Contacts); }, "EditMainPhone",
         [&setting] { return setting(18); },
         "update tconst set fvalue = 'Из другой программы', fenc = 0 where fid = 18", "delete from tconst where fid = 18",
         "update or insert into tconst (fid, fvalue, fenc) values (18, '100-00-00', 0) matching (fid)",
         QStringLiteral("Настройка «Телефон» не сохранена.")},
        {"user's name", users, "EditUserFIO",
         [this] {
             const auto rows = Rows(QStringLiteral("select fshname from tmembers where fid = 7"));
             return rows.empty() ? QStringLiteral("<нет строки>") : rows[0][0];
         },
         "update tmembers set fshname = 'Из другой программы' where fid = 7", "delete from tmembers where fid = 7",
         "update or insert into tmembers (fid, flogin, fshname, ftype, fpassword) values (7, 'USER7', 'Петров', 2, '') "
         "matching (fid)",
         QStringLiteral("Пользователь не сохранён."),
         [this] {
             auto* grid = InTab<TVTGrid>("permissionsuserslist");
             return grid ? CellText(grid, 7, "fshname") : QStringLiteral("<нет списка>");
         }},
    };

    StartProgram();
    for (const Written& w : written) {
        SCOPED_TRACE(w.name);
        const QString shot = QStringLiteral("settingswrites-") + QString::fromLatin1(w.name).replace(' ', '-').remove('\'');
        // The plain path: what is typed is stored, and nothing is said.
        w.open();
        auto current = WatchDialogs(shot + QStringLiteral("-plain"), QString());
        Type(FindInActiveTab(w.field), QStringLiteral("Оптовый прайс"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.stored() == QStringLiteral("Оптовый прайс"); })) << w.stored().toStdString();
        ASSERT_TRUE(current->QuietFromNow()) << "the watcher looks again";
        EXPECT_TRUE(current->messages.isEmpty()) << current->messages.join('\n').toStdString();
        if (w.listed) {
            EXPECT_EQ(w.listed(), QStringLiteral("Оптовый прайс"));
        }
        Screenshot(shot);
        current->closing = true;
        CloseAllTabs();
        StopWatching();
        SqlExec(db, w.resetSql);

        for (const bool deleted : {false, true}) {
            SCOPED_TRACE(deleted ? "deleted" : "changed");
            w.open();
            SqlExec(db, deleted ? w.deleteSql : w.changeSql);
            const QString typed = QStringLiteral("Прайс для опта");
            current = WatchDialogs(shot + (deleted ? QStringLiteral("-deleted") : QStringLiteral("-changed")), typed);
            Type(FindInActiveTab(w.field), typed);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !current->messages.isEmpty(); })) << "the refusal is said";
            ASSERT_TRUE(current->QuietFromNow()) << "the watcher looks again";
            // Said once, in the user's words naming what was not stored.
            EXPECT_EQ(current->messages.size(), 1) << current->messages.join('\n').toStdString();
            QString said = current->messages.front();
            said.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
            EXPECT_TRUE(said.startsWith(w.refusedLead)) << said.toStdString();
            EXPECT_TRUE(said.contains(deleted ? QStringLiteral("удалена другим") : QStringLiteral("изменены другим")))
                << said.toStdString();
            EXPECT_FALSE(said.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,}")))) << said.toStdString();
            // Nothing over the other program's value, no row made again; the typing kept, but for
            // a record of a list, which leaves the list once the refusal is said.
            EXPECT_EQ(w.stored(), deleted ? QStringLiteral("<нет строки>") : QStringLiteral("Из другой программы"));
            if (deleted && w.listed) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return w.listed().isEmpty(); })) << w.listed().toStdString();
                EXPECT_EQ(field(w.field)(), QString()) << "no other record takes the keys typed on";
            } else {
                EXPECT_EQ(field(w.field)(), typed);
            }
            if (w.listed && !deleted) {
                EXPECT_EQ(w.listed(), QStringLiteral("Из другой программы")) << "the list shows what is stored";
            }
            Screenshot(shot + (deleted ? QStringLiteral("-deleted-after") : QStringLiteral("-changed-after")));
            current->closing = true;
            CloseAllTabs();
            StopWatching();
            SqlExec(db, w.resetSql);
        }
    }
}


// The settings tab goes only through its question: Escape after a letter typed in a list ends
// that list's search and keeps the tab; a setting refused over another program's value, or a
// number field holding no number, makes Escape ask «Сохранить изменения?», naming each with
// what is stored. «Отмена» keeps the tab, «Нет» closes it leaving the database as it is, «Да»
// stores the window's value against the one the question showed (a text that is no number is
// said instead, and the tab stays). With nothing left unstored, Escape closes the tab.
TEST_F(SettingsWritesJourney, TheSettingsTabClosesOnlyThroughItsQuestion)
{
    const QString db = folder.database();
    SqlExec(db, "update or insert into tconst (fid, fvalue, fenc) values (11, 'Каталог', 0) matching (fid)");
    SqlExec(db, "update or insert into tconst (fid, fvalue, fenc) values (55, '5', 0) matching (fid)");
    SqlExec(db, "insert into tpayment_method (pm_id, pm_name) values (9001, 'Наличные')");
    const auto setting = [this](int key) {
        const auto rows = Rows(QStringLiteral("select fvalue, fenc from tconst where fid = %1").arg(key));
        if (rows.empty())
            return QStringLiteral("<нет строки>");
        return rows[0][1] == QStringLiteral("1") ? kv::DecryptAppString(rows[0][0]) : rows[0][0];
    };
    const auto refuseTitle = [this] {
        OpenSettingsPage(kv::settings::TSettingPage::Main);
        SqlExec(folder.database(), "update tconst set fvalue = 'Из другой программы', fenc = 0 where fid = 11");
        const TDialogSaid refused = WhenAnswered("aOK");
        Type(InTab<kv::TEditButtonEx>("EditCatalogTitle")->Edit(), QStringLiteral("Мой"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return *refused.seen; })) << "the refusal is said";
        BackToMainWindow();
        InTab<kv::TEditButtonEx>("EditCatalogTitle")->Edit()->setFocus();
    };
    const QString titleAsked = QStringLiteral("«Наименование каталога товаров»: в окне «Мой», сохранено «Из другой программы»");
    StartProgram();
    struct Case {
        const char* name;
        std::function<void()> change;      // on the open settings tab, as the user does it
        int kept;                          // Escapes that end something within the tab, asking nothing
        QString asked;                     // what each question names
        std::vector<const char*> answers;  // to each following Escape's question, in turn
        int key;
        QString stored;                    // the setting afterwards
        QString said = {};                 // said after «Да» (the tab then stays)
    };
    const Case cases[] = {
        {"a letter in a list", [this] {
             OpenSettingsPage(kv::settings::TSettingPage::Payment);
             TVTGrid* list = ListInTab("settingpaymentlist");
             ASSERT_TRUE(list && list->RowCount() > 0);
             ClickCell(list, list->model()->index(0, 0));
             QTest::keyClick(list, Qt::Key_J);
         }, 1, {}, {}, 11, QStringLiteral("Каталог")},
        {"a refused setting kept", refuseTitle, 0, titleAsked, {"aCancel", "aNo"}, 11,
         QStringLiteral("Из другой программы")},
        {"a refused setting stored", refuseTitle, 0, titleAsked, {"aYes"}, 11, QStringLiteral("Мой")},
        {"no number", [this] {
             OpenSettingsPage(kv::settings::TSettingPage::Catalog);
             auto* spin = InTab<QAbstractSpinBox>("EditProductMaxImages");
             ASSERT_NE(spin, nullptr);
             Type(spin, QStringLiteral("ж"));
         },
         0, QStringLiteral("«Максимальное кол-во изображений товаров»: в окне «ж» — не число"), {"aYes", "aNo"}, 55,
         QStringLiteral("5"), QStringLiteral("«ж» не является числом")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        if (HasFatalFailure())
            return;
        QPointer<kv::TfBaseChildForm> window = ActiveForm();
        ASSERT_TRUE(window && window->windowTitle() == QStringLiteral("Настройки программы"));
        // Escape pressed where the focus is, as the user presses it.
        const auto escape = [] {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            QTest::keyClick(focus, Qt::Key_Escape);
        };
        // Where nothing is to be asked, any window that shows is a fault.
        auto unexpected = std::make_shared<QStringList>();
        auto* look = new QTimer(watchers.get());
        look->setInterval(20);
        QObject::connect(look, &QTimer::timeout, look, [unexpected] {
            if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
                *unexpected << DialogWords(modal);
                modal->close();
            }
        });
        look->start();
        for (int k = 0; k < c.kept; ++k) {
            escape();
            EXPECT_FALSE(QTest::qWaitFor([&] { return !window; }, 500)) << "the tab stays";
        }
        if (c.answers.empty()) {
            escape();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !window; })) << "nothing unstored: Escape closes the tab";
        }
        StopWatching();
        EXPECT_TRUE(unexpected->isEmpty()) << unexpected->join('\n').toStdString();
        QStringList messages;
        for (size_t i = 0; i < c.answers.size(); ++i) {
            const bool yes = QLatin1String(c.answers[i]) == QLatin1String("aYes");
            const bool saying = yes && !c.said.isEmpty();
            auto message = std::make_shared<TDialogSaid>();
            const TDialogSaid asked = WhenAnswered(
                c.answers[i],
                i == 0 ? QStringLiteral("settings-close-question-") + QString::fromLatin1(c.name).replace(' ', '-')
                       : QString(),
                nullptr, [&, saying, message](QWidget* question) {
                    // After «Да» a value that cannot be stored is said in a box of its own.
                    if (saying)
                        *message = WhenAnswered("aOK", {}, question);
                });
            escape();
            ASSERT_TRUE(QTest::qWaitFor([&] { return *asked.seen; })) << "the question, answer " << c.answers[i];
            EXPECT_TRUE(asked.text->contains(QStringLiteral("Сохранить изменения?"))) << asked.text->toStdString();
            EXPECT_TRUE(asked.text->contains(c.asked)) << asked.text->toStdString();
            if (saying) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return *message->seen; })) << "said after «Да»";
                messages << *message->text;
            }
            BackToMainWindow();
            const bool closes = i + 1 == c.answers.size();
            EXPECT_EQ(QTest::qWaitFor([&] { return !window; }, closes ? 5000 : 500), closes) << "after " << c.answers[i];
        }
        if (!c.said.isEmpty()) {
            ASSERT_EQ(messages.size(), 1);
            EXPECT_TRUE(messages[0].contains(c.said)) << messages[0].toStdString();
        }
        EXPECT_FALSE(window) << "the tab is closed at the end";
        EXPECT_EQ(setting(c.key), c.stored);
        SqlExec(db, "update tconst set fvalue = 'Каталог', fenc = 0 where fid = 11");
    }
}


// The table view editor's numbers typed as the user types them: a letter or a number past what
// the field takes is said beside the field, not written, and kept on screen; «Закрыть» then says
// which value was not stored and keeps the editor; the stored value typed back closes it.
TEST_F(SettingsWritesJourney, ATableViewsNumberThatDoesNotReadIsSaidKeptAndNotWritten)
{
    StartProgram();
    struct Case {
        const char* name;
        bool column;        // the column's width on «Поля таблицы»; else the view's row height
        const char* field;
        const char* typed;
        QString said;       // «Закрыть»'s message
        QString sql;        // the stored value
        QString stored;
    };
    const QString height = QStringLiteral("select fheight from tprodvidlist where fid = %1").arg(kView);
    const QString width = QStringLiteral("select fwidth from tprodviddata where fid = %1").arg(kViewColumn);
    const Case cases[] = {
        {"row height, a letter", false, "EditTableLineHeight", "ж",
         QStringLiteral("«Высота строк» не сохранено: «ж» не является числом. Исправьте значение."), height, "18"},
        {"row height, too large", false, "EditTableLineHeight", "99999999999999999999",
         QStringLiteral("«Высота строк» не сохранено: «99999999999999999999» вне допустимого диапазона: от 1 до"), height,
         "18"},
        {"column width, a letter", true, "EditWidthFixedValue", "ж",
         QStringLiteral("«Ширина» не сохранено: «ж» не является числом. Исправьте значение."), width, "100"},
        {"column width, too large", true, "EditWidthFixedValue", "99999999999999999999",
         QStringLiteral("«Ширина» не сохранено: «99999999999999999999» вне допустимого диапазона: от 1 до"), width, "100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* page = OpenSettingsPage(kv::settings::TSettingPage::Tables);
        ClickRow(ListInTab("settingtableslist"), kView);
        PressIn(page, "aCatalogTableEdit");
        ExpectActiveTab(QStringLiteral("Настройка вида таблицы"));
        QPointer<kv::TfBaseChildForm> editor = ActiveForm();
        if (c.column) {
            ChooseInnerPage(QStringLiteral("Поля таблицы"));
            ClickRow(ListInTab("catalogtableattrlist"), kViewColumn);
        }
        auto* field = InTab<QLineEdit>(c.field);
        ASSERT_TRUE(field && field->isVisible() && field->isEnabled()) << c.field;
        Type(field, QString::fromUtf8(c.typed));
        EXPECT_EQ(Value(c.sql), c.stored) << "not written";
        EXPECT_EQ(field->text(), QString::fromUtf8(c.typed)) << "kept as typed";
        EXPECT_FALSE(field->toolTip().isEmpty()) << "said beside the field";
        const TDialogSaid said = WhenAnswered(
            "aOK", QStringLiteral("settingswrites-tableview-") + QString::fromLatin1(c.name).replace(' ', '-').replace(',', ""));
        Press("aClose");
        ASSERT_TRUE(QTest::qWaitFor([&] { return *said.seen; })) << "«Закрыть» says what was not stored";
        EXPECT_TRUE(said.text->startsWith(c.said)) << said.text->toStdString();
        BackToMainWindow();
        EXPECT_TRUE(editor) << "the editor stays";
        EXPECT_EQ(field->text(), QString::fromUtf8(c.typed)) << "still on screen";
        EXPECT_EQ(Value(c.sql), c.stored);
        Type(field, c.stored);
        Press("aClose");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !editor; })) << "the stored value typed back: the editor closes";
        CloseAllTabs();
    }
}

} // namespace
} // namespace kvtest
