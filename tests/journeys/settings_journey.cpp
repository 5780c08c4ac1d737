// Settings and reports: the settings window from the main window's "Настройки", every page of
// its list opened, reference rows added and renamed as a user does it (a payment method, a
// currency with its rate, a document state renamed with F2, an attribute group renamed in its
// editor), the shipped plug-ins and marketfeed's parameters with a catalog variant made there;
// then the catalog report previewed from the report list and the printed-catalog designer
// opened, changed, saved and closed.

#include "tests/journeys/journey.h"

#include "app/config/appconst.h"
#include "app/main/fmain.h"
#include "controls/attabs.h"
#include "controls/controlresources.h"
#include "controls/fbasechildform.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/ushtmllabel.h"
#include "controls/utabbedpanel.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"
#include "settings/ui/uqueryform.h"
#include "settings/window/uformappsettings.h"
#include "app/main/dmdata.h"
#include "grid/vtgridcolumn.h"
#include "tests/support/httpserver.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <map>
#include <QToolButton>

namespace kvtest {
namespace {

// The shipped plug-in modules, as the package puts them beside the program.
const QString kBuiltPlugins = QStringLiteral(KOVREL_BINARY_DIR "/plugins");

class SettingsJourney : public Journey {
protected:
    void SetUp() override
    {
        QDir().mkpath(folder.programDir() + QStringLiteral("/plugins"));
        for (const QString& name : {QStringLiteral("marketfeed.kvp10"), QStringLiteral("sitemapgen.kvp10")})
            ASSERT_TRUE(QFile::copy(kBuiltPlugins + QLatin1Char('/') + name,
                                    folder.programDir() + QStringLiteral("/plugins/") + name))
                << name.toStdString();
        // The shop's catalog exists already (the catalog journey makes its own).
        SqlExec(folder.database(), "insert into tdirectories (fid, fparent, fname) values (1, 0, 'Инструмент')");
        SqlExec(folder.database(), "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) "
                                   "values (101, 1, 'D-1', 'Дрель', 1500)");
    }

    // The button showing the action inside `root` clicked (a tool button or a dialog's push
    // button); a command with no button is triggered as its shortcut would.
    static void ClickAction(QWidget* root, const char* actionName)
    {
        ASSERT_NE(root, nullptr) << actionName;
        const QString pushName = QStringLiteral("Button") + QLatin1String(actionName).mid(1);
        auto* action = root->findChild<QAction*>(QLatin1String(actionName));
        if (!action) {
            // A plain dialog: its push button of that name.
            auto* button = root->findChild<QPushButton*>(pushName);
            ASSERT_NE(button, nullptr) << actionName;
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            return;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return action->isEnabled(); })) << actionName << " is disabled";
        for (auto* button : root->findChildren<kv::TSpeedButtonEx*>())
            if (button->Action() == action && button->isVisible()) {
                QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
                return;
            }
        for (auto* button : root->findChildren<QPushButton*>())
            if ((button->objectName() == pushName || button->text() == action->text()) && button->isVisible()) {
                QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
                return;
            }
        action->trigger();
    }

    // Answers the modal dialog titled so once it shows (a dialog above another one included),
    // until StopWatching.
    std::shared_ptr<bool> WhenDialogTitled(const QString& title, std::function<void(QWidget*)> answer)
    {
        auto seen = std::make_shared<bool>(false);
        auto* timer = new QTimer(watchers.get());
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, seen, title, answer] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || !modal->windowTitle().startsWith(title))
                return;
            *seen = true;
            timer->stop();
            timer->deleteLater();
            QPointer<QWidget> dialog(modal);
            answer(modal);
            // An answer that failed half-way leaves the dialog open: it is closed, or the
            // journey would wait on it for ever.
            QTimer::singleShot(3000, [dialog, title] {
                if (dialog && dialog->isVisible()) {
                    ADD_FAILURE() << "the dialog \"" << title.toStdString() << "\" stayed open";
                    dialog->close();
                }
            });
        });
        timer->start();
        return seen;
    }

    // A question's answer: its button clicked; the question's text kept for the test.
    std::shared_ptr<bool> WhenQuestion(const char* answerAction, QString* text = nullptr)
    {
        return WhenDialogTitled(QString(), [answerAction, text](QWidget* dialog) {
            if (text)
                *text = DialogWords(dialog);
            ClickAction(dialog, answerAction);
        });
    }

    void StopWatching() { watchers = std::make_unique<QObject>(); }
    std::unique_ptr<QObject> watchers = std::make_unique<QObject>();

    // A dialog's picture beside the journey's screenshots.
    static void ShotOf(QWidget* dialog, const QString& name)
    {
        QApplication::processEvents();
        EXPECT_TRUE(dialog->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/journeys/") + name
                                        + QStringLiteral(".png")));
    }

    TVTGrid* GridInTab(const char* name) const
    {
        TVTGrid* grid = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            grid = InTab<TVTGrid>(name);
            return grid && grid->isVisible() && grid->DataLoaded() && !grid->DataThread();
        })) << "no list " << name << " shown";
        return grid;
    }

    // A click on a cell of a row of the list (in its order); twice opens the cell's editor.
    static void ClickNode(TVTGrid* grid, int node, int column, bool twice)
    {
        const QModelIndex index = grid->model()->index(node, column);
        ASSERT_TRUE(index.isValid()) << "no cell " << node << ":" << column;
        grid->scrollTo(index);
        const QPoint at = grid->visualRect(index).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        if (twice)
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    }

    // The cell of the row with this key.
    static void ClickCell(TVTGrid* grid, int id, int column, bool twice = false)
    {
        ASSERT_NE(grid, nullptr);
        TVTGridDataClass* row = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (row = grid->FindRowByID(id)) != nullptr; })) << "no row " << id;
        ClickNode(grid, grid->NodeIndexOf(row), column, twice);
    }

    // The cell of the row whose field holds this text (a list keyed by another column than
    // FID has no row keys to find it by).
    static void ClickCellOf(TVTGrid* grid, const char* field, const QString& text, int column, bool twice = false)
    {
        ASSERT_NE(grid, nullptr);
        const int f = grid->FieldIndexByName(QLatin1String(field));
        int node = -1;
        for (int i = 0; i < grid->RowCount() && node < 0; ++i)
            if (grid->RowAt(i)->GetAsString(f) == text)
                node = i;
        ASSERT_GE(node, 0) << "no row " << text.toStdString();
        ClickNode(grid, node, column, twice);
    }

    // Types into the cell editor that has the focus now and ends the edit with Enter.
    static void TypeIntoCell(const QString& text)
    {
        QWidget* editor = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            editor = QApplication::focusWidget();
            return editor && (qobject_cast<QLineEdit*>(editor) || editor->findChild<QLineEdit*>());
        })) << "no cell editor";
        Type(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // Enter also moves to the next row, a key the grid posts: it comes before the user's
        // next click, as it does at the keyboard.
        QApplication::processEvents();
    }

    // The page of the settings list clicked; its header and panel show.
    void OpenPage(int pageId, const QString& title)
    {
        TVTGrid* pages = GridInTab("settingslist");
        ASSERT_NE(pages, nullptr);
        ClickCell(pages, pageId, 0);
        auto* header = InTab<kv::TsHtmlLabel>("LabelSettingsHeader");
        ASSERT_NE(header, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return header->Caption().contains(title.trimmed()); }))
            << "page " << pageId << " header: " << header->Caption().toStdString();
        auto* settings = qobject_cast<kv::TfFormAppSettings*>(ActiveForm());
        ASSERT_NE(settings, nullptr);
        QWidget* panel = settings->PagePanel(kv::settings::TSettingPage(pageId));
        ASSERT_NE(panel, nullptr) << "page " << pageId;
        EXPECT_TRUE(QTest::qWaitFor([&] { return panel->isVisible() && panel->width() >= 300 && panel->height() >= 200; }))
            << "page " << pageId << " panel " << panel->width() << "x" << panel->height();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "page " << pageId << " showed a dialog";
        // The page's lists load in the background: the user sees them filled.
        for (TVTGrid* grid : panel->findChildren<TVTGrid*>()) {
            if (grid->isVisible()) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return grid->DataLoaded() && !grid->DataThread(); }))
                    << "page " << pageId << " list " << grid->objectName().toStdString();
            }
        }
    }
};

TEST_F(SettingsJourney, EveryPageReferenceRowsAStateAGroupAndThePlugins)
{
    StartProgram();
    MainCommand("aButtonSettings");
    ExpectActiveTab(QStringLiteral("Настройки программы"));

    // Every page of the list, in its order, clicked; each shows its header and its panel.
    TVTGrid* pages = GridInTab("settingslist");
    ASSERT_NE(pages, nullptr);
    const int idField = pages->FieldIndexByName(QStringLiteral("_id"));
    const int titleField = pages->FieldIndexByName(QStringLiteral("title"));
    std::vector<std::pair<int, QString>> list;
    for (int node = 0; node < pages->RowCount(); ++node)
        list.emplace_back(pages->RowAt(node)->GetAsInteger(idField), pages->RowAt(node)->GetAsString(titleField));
    ASSERT_GE(list.size(), 23u) << "the page list";
    for (const auto& [id, title] : list) {
        SCOPED_TRACE(title.toStdString());
        OpenPage(id, title);
        ExpectActiveTab(QStringLiteral("Настройки программы"));
        if (id == 1 || id == 7 || id == 15 || id == 19)
            Screenshot(QStringLiteral("settings-page-%1").arg(id, 2, 10, QLatin1Char('0')));
    }

    // «Максимальное кол-во изображений товаров» typed with a slip: the letter stays, is said on
    // Enter and nothing is stored; the number typed is stored once, not keystroke by keystroke.
    for (const auto& [id, title] : list)
        if (id == 4)
            OpenPage(id, title);
    {
        auto* images = InTab<QAbstractSpinBox>("EditProductMaxImages");
        ASSERT_NE(images, nullptr);
        const QString stored = kv::AppConst().ReadValue(55);
        auto said = std::make_shared<QStringList>();
        auto told = WhenMessage(QStringLiteral("settings-page-04-slip"), said);
        Type(images, QStringLiteral("1О"));
        EXPECT_EQ(kv::AppConst().ReadValue(55), stored) << "nothing stored while typing";
        QTest::keyClick(images, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return *told; })) << "the slip is said";
        BackToMainWindow();
        EXPECT_EQ(*said, QStringList{QStringLiteral("Ошибка: «1О» не является числом")});
        EXPECT_EQ(kv::AppConst().ReadValue(55), stored);
        Type(images, QStringLiteral("12"));
        QTest::keyClick(images, Qt::Key_Return);
        EXPECT_EQ(kv::AppConst().ReadValue(55), "12");
    }

    // Users and rights: its roles tab chosen shows the roles' buttons alone, not the users' too.
    for (const auto& [id, title] : list)
        if (id == 19)
            OpenPage(id, title);
    {
        auto* permissions = InTab<QWidget>("fFramePermissions");
        ASSERT_NE(permissions, nullptr);
        auto* tabs = permissions->findChild<kv::TTabbedPanel*>(QStringLiteral("TabbedPanel"));
        ASSERT_NE(tabs, nullptr);
        const QPoint at = tabs->Tabs()->GetTabRect(1).center();
        QTest::mouseMove(tabs->Tabs(), at);
        QTest::mouseClick(tabs->Tabs(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tabs->ActivePage() == 1; }));
        auto* roles = permissions->findChild<QWidget*>(QStringLiteral("PANEL_ROLES"));
        ASSERT_NE(roles, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return roles->isVisible(); }));
        QStringList shownButtons;
        for (auto* button : permissions->findChildren<kv::TSpeedButtonEx*>())
            if (button->isVisible() && button->parentWidget()->objectName().startsWith(QStringLiteral("CONTRACTSTOOLBAR")))
                shownButtons << button->objectName();
        shownButtons.sort();
        EXPECT_EQ(shownButtons.join(QLatin1Char(' ')).toStdString(), "ButtonAddRole ButtonDelRole");
        Screenshot(QStringLiteral("settings-page-19-roles"));
    }

    // The general reports' page lists the shipped catalog, which the print window runs.
    OpenPage(15, QStringLiteral("Отчеты общие"));
    TVTGrid* reports = GridInTab("settingreportslist");
    ASSERT_NE(reports, nullptr);
    const int catalog = Value("select fid from treports where fsourcefilename = 'catalog.fr3'").toInt();
    EXPECT_EQ(CellText(reports, catalog, "fname"), QStringLiteral("Каталог товаров"));
    EXPECT_TRUE(ButtonFor("aReportAdd") && ButtonFor("aReportAdd")->isEnabled());

    // A payment method added: its name opens for typing at once, and the name typed is stored.
    OpenPage(11, QStringLiteral("Способы оплаты"));
    Press("aPaymentAdd");
    const QString payment = Value("select max(pm_id) from tpayment_method");
    ASSERT_EQ(Value("select pm_name from tpayment_method where pm_id = " + payment), "Новый способ оплаты");
    TVTGrid* payments = GridInTab("settingpaymentlist");
    Screenshot(QStringLiteral("settings-payment-added"));
    TypeIntoCell(QStringLiteral("Наличные"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Value("select pm_name from tpayment_method where pm_id = " + payment) == "Наличные"; }))
        << "the typed name is stored";
    // The keys stay with the list: F2 opens the name again, Escape ends that edit with nothing
    // stored, and the settings window stays.
    ClickCellOf(payments, "PM_NAME", QStringLiteral("Наличные"), 0);
    QTest::keyClick(payments, Qt::Key_F2);
    QWidget* nameEditor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (nameEditor = qobject_cast<QLineEdit*>(QApplication::focusWidget())); }))
        << "F2 opens the name";
    Type(nameEditor, QStringLiteral("Карта"));
    QTest::keyClick(nameEditor, Qt::Key_Escape);
    ExpectActiveTab(QStringLiteral("Настройки программы"));
    EXPECT_EQ(Value("select pm_name from tpayment_method where pm_id = " + payment), "Наличные");

    // A currency added, its rate typed with the Russian decimal comma.
    OpenPage(13, QStringLiteral("Валюты"));
    Press("aCurrencyAdd");
    const QString currency = Value("select max(fid) from tcurrency");
    TVTGrid* currencies = GridInTab("settingcurrencylist");
    ClickCell(currencies, currency.toInt(), 0, true);
    TypeIntoCell(QStringLiteral("Тенге"));
    ClickCell(currencies, currency.toInt(), 4, true);
    TypeIntoCell(QStringLiteral("92,5"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Value("select fvalue from tcurrency where fid = " + currency) == "92.5000"; }));
    EXPECT_EQ(Rows("select fname, fvalue from tcurrency where fid = " + currency),
              (std::vector<QStringList>{{"Тенге", "92.5000"}}));
    // A symbol longer than its column holds: typing stops at the column's length, what it dropped
    // is said as the cell closes, and the part kept is stored.
    ClickCell(currencies, currency.toInt(), FindGridColumnIndex(currencies, QStringLiteral("FSHNAME")), true);
    const TDialogSaid cut = WhenAnswered("aOK");
    TypeIntoCell(QStringLiteral("Тенге Республики Казахстан"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return *cut.seen; })) << "the characters dropped are said";
    EXPECT_EQ(*cut.text, QStringLiteral("Символ длиннее 20 знаков, лишнее отброшено: «ахстан»"));
    BackToMainWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return Value("select fshname from tcurrency where fid = " + currency) == "Тенге Республики Каз";
    })) << Value("select fshname from tcurrency where fid = " + currency).toStdString();
    Screenshot(QStringLiteral("settings-currency"));

    // A document state added, then renamed in place with F2.
    OpenPage(14, QStringLiteral("Статусы документов"));
    Press("aDocStatusAdd");
    const QString state = Value("select max(fid) from torder_state");
    ASSERT_EQ(Value("select fname from torder_state where fid = " + state), "Новый статус документа");
    TVTGrid* states = GridInTab("orderstatuslist");
    ClickCell(states, state.toInt(), 0);
    QTest::keyClick(states, Qt::Key_F2);
    TypeIntoCell(QStringLiteral("Комплектуется"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Value("select fname from torder_state where fid = " + state) == "Комплектуется"; }));
    EXPECT_EQ(CellText(states, state.toInt(), "fname"), QStringLiteral("Комплектуется"));
    // Two more: documents find their states by name, so the second new one is numbered.
    Press("aDocStatusAdd");
    Press("aDocStatusAdd");
    EXPECT_EQ(Rows("select fname from torder_state where fname starting with 'Новый статус документа' order by fid"),
              (std::vector<QStringList>{{"Новый статус документа"}, {"Новый статус документа 2"}}));

    // An attribute group added: its editor opens as the tab the user sees; renamed there and
    // closed by its tab's cross, the list shows the new name.
    OpenPage(8, QStringLiteral("Группировка атрибутов"));
    Press("aCatalogAttrGroupAdd");
    ExpectActiveTab(QStringLiteral("Редактирование группы атрибутов"));
    const QString group = Value("select max(fid) from tattrgroup");
    auto* title = InTab<kv::TEditButtonEx>("EditTitle");
    ASSERT_NE(title, nullptr);
    Type(title->Edit(), QStringLiteral("Габариты"));
    Screenshot(QStringLiteral("settings-attrgroup-editor"));
    CloseActiveTab();
    ExpectActiveTab(QStringLiteral("Настройки программы"));
    EXPECT_EQ(Value("select fname from tattrgroup where fid = " + group), "Габариты");
    TVTGrid* groups = GridInTab("settingattrgrouplist");
    EXPECT_TRUE(QTest::qWaitFor([&] { return CellText(groups, group.toInt(), "FNAME") == QStringLiteral("Габариты"); }))
        << "the list shows " << CellText(groups, group.toInt(), "FNAME").toStdString();

    // A table kind added from its page: the editor opens as a tab, the name typed there is kept
    // as typed, and the list shows it once the tab is closed.
    OpenPage(6, QStringLiteral("Виды таблиц"));
    auto* tablesPage = qobject_cast<kv::TfFormAppSettings*>(ActiveForm())->PagePanel(kv::settings::TSettingPage::Tables);
    PressIn(tablesPage, "aCatalogTableAdd");
    ExpectActiveTab(QStringLiteral("Настройка вида таблицы"));
    const QString view = Value("select max(fid) from tprodvidlist");
    Type(InTab<QLineEdit>("EditTitle"), QStringLiteral("Прайс для опта"));
    Screenshot(QStringLiteral("settings-tableview-editor"));
    CloseActiveTab();
    ExpectActiveTab(QStringLiteral("Настройки программы"));
    EXPECT_EQ(Value("select ftitle from tprodvidlist where fid = " + view), "Прайс для опта");
    TVTGrid* views = tablesPage->findChild<TVTGrid*>(QStringLiteral("settingtableslist"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return CellText(views, view.toInt(), "FTITLE") == QStringLiteral("Прайс для опта"); }))
        << "the list shows " << CellText(views, view.toInt(), "FTITLE").toStdString();

    // The plug-ins page lists every plug-in but the shop's ("cms") ones, which the site
    // profiles have: with the two shipped plug-ins, both of that kind, it is empty.
    OpenPage(20, QStringLiteral("Подключаемые модули"));
    TVTGrid* settingsPlugins = GridInTab("pliginslist");
    ASSERT_NE(settingsPlugins, nullptr);
    EXPECT_EQ(settingsPlugins->RowCount(), 0);
    auto* settingsParams = Main()->MultiDocContainer->activeSubWindow()->findChild<QAction*>(QStringLiteral("aParams"));
    ASSERT_NE(settingsParams, nullptr);
    EXPECT_FALSE(settingsParams->isEnabled());

    // The shop's profiles ("Интернет магазин"): a new site profile, its plug-ins page listing
    // the shipped plug-ins, and marketfeed's parameters making a catalog variant through the
    // catalog's own dialog.
    MainCommand("aButtonEshop");
    ExpectActiveTab(QStringLiteral("Обновление интернет-магазина"));
    // With no profile yet, the list of profiles stands at the window's left, as it does beside
    // a profile's pages.
    auto* profileList = InTab<QWidget>("FRAME_DIR");
    ASSERT_NE(profileList, nullptr);
    EXPECT_LE(profileList->mapTo(ActivePanel(), QPoint(0, 0)).x(), 8);
    Screenshot(QStringLiteral("shop-no-profile"));
    auto profileSeen = WhenDialogTitled(QStringLiteral("Обновление интернет магазина"),
                                        [](QWidget* dialog) { ClickAction(dialog, "aOK"); });
    auto* addProfile = InTab<QToolButton>("BTNAddProfile");
    ASSERT_NE(addProfile, nullptr);
    QTest::mouseClick(addProfile, Qt::LeftButton);
    ChooseFromMenu(QStringLiteral("Интернет магазин"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return *profileSeen; })) << "the profile's name is asked";
    ClickItem(InTab<QAbstractItemView>("vstProfiles"), QStringLiteral("Подключаемые модули"));
    TVTGrid* plugins = GridInTab("pliginslist");
    ASSERT_NE(plugins, nullptr);
    QStringList names;
    int marketfeed = -1;
    for (int node = 0; node < plugins->RowCount(); ++node) {
        const QString name = plugins->RowAt(node)->GetAsString(plugins->FieldIndexByName(QStringLiteral("name")));
        names << name;
        if (name.startsWith(QStringLiteral("YandexMarket")))
            marketfeed = plugins->RowAt(node)->ID;
    }
    EXPECT_EQ(names, QStringList({QStringLiteral("YandexMarket - подключаемый модуль"),
                                  QStringLiteral("Модуль для генерации файла sitemap.xml")}));
    Screenshot(QStringLiteral("shop-plugins"));
    ASSERT_GE(marketfeed, 0) << names.join(", ").toStdString();
    ClickCell(plugins, marketfeed, 0);
    QString variantName;
    std::shared_ptr<bool> variantSeen;
    auto paramsSeen = WhenDialogTitled(QStringLiteral("Параметры подключаемого модуля"), [&](QWidget* params) {
        // The variant picker's "Создать" button, beside its list.
        QToolButton* create = nullptr;
        for (auto* button : params->findChildren<QToolButton*>())
            if (button->toolTip() == QStringLiteral("Создать") && button->isVisible())
                create = button;
        QWidget* picker = create ? create->parentWidget() : nullptr;
        if (create) {
            variantSeen = WhenDialogTitled(QStringLiteral("Редактирование варианта каталога"), [&](QWidget* dialog) {
                Type(dialog->findChild<QLineEdit*>(QStringLiteral("CatalogVariantName")), QStringLiteral("Для маркетплейса"));
                ShotOf(dialog, QStringLiteral("shop-variant-dialog"));
                ClickAction(dialog, "aOK");
            });
            QTest::mouseClick(create, Qt::LeftButton);
            if (auto* edit = picker->findChild<QLineEdit*>())
                variantName = edit->text();
        }
        // The feed is made for this profile.
        for (auto* run : params->findChildren<QCheckBox*>())
            if (run->text() == QStringLiteral("Выполнять выгрузку данных") && !run->isChecked())
                Click(run);
        ShotOf(params, QStringLiteral("shop-marketfeed-params"));
        params->close();
    });
    Press("aParams");
    EXPECT_TRUE(QTest::qWaitFor([&] { return *paramsSeen; })) << "the parameters window";
    ASSERT_TRUE(variantSeen) << "no \"Создать\" on the variant picker";
    EXPECT_TRUE(*variantSeen) << "the variant dialog";
    EXPECT_EQ(Value("select fname from tcatalogvariant"), "Для маркетплейса");
    EXPECT_EQ(variantName, QStringLiteral("Для маркетплейса"));
    ExpectActiveTab(QStringLiteral("Обновление интернет-магазина"));

    // The shop's site (on this machine) given to the profile through its address dialog; the
    // window stores the profiles when it is closed.
    kvtest::LocalHttpServer site;
    site.setHandler([](const kvtest::RecordedRequest& request) {
        return kvtest::ScriptedReply::Ok(request.body.contains("genHeader") ? "data_total=0" : "ok", "text/plain");
    });
    ClickItem(InTab<QAbstractItemView>("vstProfiles"), QStringLiteral("Профиль № 1"));
    auto addressSeen = WhenDialogTitled(QStringLiteral("Укажите адрес и код доступа к сайту"), [&](QWidget* dialog) {
        Type(dialog->findChild<QLineEdit*>(QStringLiteral("aeSite")), site.url(QStringLiteral("/")));
        Type(dialog->findChild<QLineEdit*>(QStringLiteral("ePassword")), QStringLiteral("k7secret"));
        ClickAction(dialog, "aOK");
    });
    Click(InTab<QToolButton>("EditHttpAddrButton"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return *addressSeen; })) << "the address dialog";
    auto openSubmenu = [](QMenu* menu, const QString& title) -> QMenu* {
        for (QAction* item : menu->actions())
            if (item->menu() && item->text() == title && item->isVisible()) {
                const QPoint at = menu->actionGeometry(item).center();
                QTest::mouseMove(menu, at);
                if (!QTest::qWaitFor([&] { return item->menu()->isVisible(); }, 2000))
                    QTest::mouseClick(menu, Qt::LeftButton, {}, at);
                return item->menu();
            }
        ADD_FAILURE() << "no submenu " << title.toStdString();
        return nullptr;
    };
    // While the new profile is only in the open window nothing is stored to run: the
    // submenu is greyed, not a menu that opens as nothing.
    Click(Main()->ButtonLogo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Main()->MenuMain->isVisible(); })) << "the main menu";
    QMenu* service = openSubmenu(Main()->MenuMain, QStringLiteral("Сервис"));
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->isVisible(); }));
    QAction* pluginItem = nullptr;
    for (QAction* item : service->actions())
        if (item->text() == QStringLiteral("Подключаемые модули"))
            pluginItem = item;
    ASSERT_NE(pluginItem, nullptr);
    EXPECT_TRUE(pluginItem->isVisible());
    EXPECT_FALSE(pluginItem->isEnabled()) << "a submenu with nothing in it is offered";
    QTest::keyClick(service, Qt::Key_Escape);
    QTest::keyClick(Main()->MenuMain, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Main()->MenuMain->isVisible(); }));

    CloseActiveTab();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Main()->Tabs->TabCount() == 1; }));

    // «Сервис → Подключаемые модули ▸» opened with the mouse from the logo's menu; its item
    // for the profile runs the feed's generation on the site.
    Click(Main()->ButtonLogo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Main()->MenuMain->isVisible(); })) << "the main menu";
    service = openSubmenu(Main()->MenuMain, QStringLiteral("Сервис"));
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->isVisible(); }));
    QMenu* pluginMenu = openSubmenu(service, QStringLiteral("Подключаемые модули"));
    ASSERT_NE(pluginMenu, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pluginMenu->isVisible() && pluginMenu->width() > 50; }))
        << "the submenu opens with its items; it shows " << pluginMenu->width() << "x" << pluginMenu->height();
    // Each item of the open menus shows its command's picture: a command of the left panel the
    // picture of its button there, smaller; no two commands the same one.
    {
        const auto image = [](const QIcon& icon) {
            return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        const auto shape = [](const QImage& picture) {
            return picture.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_Alpha8);
        };
        std::map<QAction*, QString> buttonOf;
        for (auto* button : Main()->PMENUBAR->findChildren<kv::TSpeedButtonEx*>())
            if (button->Action() && button->isVisible())
                buttonOf[button->Action()] = button->objectName();
        QList<QAction*> items;
        std::function<void(QMenu*)> collect = [&](QMenu* menu) {
            for (QAction* item : menu->actions())
                if (item->menu() && item->menu() != pluginMenu)
                    collect(item->menu());
                else if (!item->isSeparator() && item->isVisible() && !item->menu())
                    items << item;
        };
        collect(Main()->MenuMain);
        std::vector<std::pair<QString, QImage>> shown;
        int fromPanel = 0;
        for (QAction* item : items) {
            SCOPED_TRACE(item->text().toStdString());
            const QImage picture = image(item->icon());
            ASSERT_FALSE(item->icon().isNull()) << "no picture";
            for (const auto& [other, seen] : shown)
                EXPECT_NE(picture, seen) << "the same picture as " << other.toStdString();
            shown.emplace_back(item->text(), picture);
            if (!buttonOf.count(item))
                continue;
            ++fromPanel;
            auto* button = Main()->PMENUBAR->findChild<kv::TSpeedButtonEx*>(buttonOf[item]);
            int large = -1;
            for (int i = 0; i < kv::dmData->Toolbar32->Count() && large < 0; ++i)
                if (shape(kv::dmData->Toolbar32->Image(i)) == shape(button->Glyph()))
                    large = i;
            ASSERT_GE(large, 0) << "the button's picture is not in the large list";
            EXPECT_EQ(picture, kv::IconSetImage(QStringLiteral("Toolbar32"), large, 16));
        }
        EXPECT_GE(fromPanel, 4) << "the menus hold the left panel's commands";
    }
    QStringList offered;
    for (QAction* item : pluginMenu->actions())
        offered << item->text();
    EXPECT_EQ(offered, QStringList{QStringLiteral("Выполнить для профиля «Профиль № 1»")});
    {
        const QImage menus[] = {Main()->MenuMain->grab().toImage(), service->grab().toImage(), pluginMenu->grab().toImage()};
        QImage shot(menus[0].width() + menus[1].width() + menus[2].width(), Main()->MenuMain->height() + 200,
                    QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::white);
        QPainter painter(&shot);
        painter.drawImage(0, 0, menus[0]);
        painter.drawImage(menus[0].width(), service->y() - Main()->MenuMain->y(), menus[1]);
        painter.drawImage(menus[0].width() + menus[1].width(), pluginMenu->y() - Main()->MenuMain->y(), menus[2]);
        painter.end();
        EXPECT_TRUE(shot.save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/journeys/shop-service-plugins-menu.png")));
    }
    ASSERT_FALSE(pluginMenu->actions().isEmpty());
    QAction* run = pluginMenu->actions().front();
    QTest::mouseMove(pluginMenu, pluginMenu->actionGeometry(run).center());
    QTest::mouseClick(pluginMenu, Qt::LeftButton, {}, pluginMenu->actionGeometry(run).center());
    ASSERT_TRUE(site.waitForRequests(2, 20000)) << "the site got " << site.requests().size() << " requests";
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == nullptr; })) << "the run ends";
    QStringList sent;
    for (const kvtest::RecordedRequest& request : site.requests()) {
        const QString body = QString::fromUtf8(request.body);
        auto field = [&](const QString& name) {
            const QRegularExpression re(QStringLiteral("name=\"%1\"\\r\\n\\r\\n([^\\r]*)\\r\\n").arg(name));
            return re.match(body).captured(1);
        };
        sent << QStringList{field("extension_name"), field("method_name"), field("pass")}.join(QLatin1Char(' '));
        EXPECT_EQ(request.method, "POST");
    }
    EXPECT_EQ(sent.join(QLatin1Char('\n')).toStdString(),
              QStringList({"yandexmarket genHeader k7secret", "yandexmarket genFooter k7secret"})
                  .join(QLatin1Char('\n'))
                  .toStdString());

    // The SQL console: a query typed and «Выборка». The filter fields stand over the result's
    // columns at once, and a value typed into one narrows the rows.
    MainCommand("aQueryForm");
    ExpectActiveTab(QStringLiteral("Консоль запросов к базе данных"));
    Type(InTab<QWidget>("EditSQLText"), QStringLiteral("select pm_id, pm_name from tpayment_method order by pm_id"));
    Press("aExecute");
    auto* console = qobject_cast<kv::TfQueryForm*>(ActiveForm());
    ASSERT_NE(console, nullptr);
    TVTGrid* result = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        result = console->Grid();
        return result && result->DataLoaded() && !result->DataThread() && result->ColumnCount() == 2;
    })) << "the query's result";
    const int paymentTypes = Value("select count(*) from tpayment_method").toInt();
    ASSERT_GE(paymentTypes, 2);
    EXPECT_EQ(result->RowCount(), paymentTypes);
    QHeaderView* header = result->header();
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        QWidget* field = GetGridColumn(result, c)->HeaderControl();
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return field->isVisible(); })) << "the filter field shows";
        EXPECT_EQ(field->mapToGlobal(QPoint(0, 0)).x(),
                  header->viewport()->mapToGlobal(QPoint(header->sectionViewportPosition(c), 0)).x());
        EXPECT_EQ(field->width(), header->sectionSize(c));
    }
    // A name no other row contains, so that the filter leaves fewer rows.
    QString firstName;
    for (const QStringList& row : Rows("select pm_name from tpayment_method order by pm_id"))
        if (firstName.isEmpty()
            && Value("select count(*) from tpayment_method where pm_name containing '" + row.front() + "'") == "1")
            firstName = row.front();
    ASSERT_FALSE(firstName.isEmpty());
    auto* nameFilter = qobject_cast<kv::TEditButtonEx*>(GetGridColumn(result, 1)->HeaderControl());
    ASSERT_NE(nameFilter, nullptr);
    Type(nameFilter->Edit(), firstName);
    QTest::keyClick(nameFilter->Edit(), Qt::Key_Return);
    const auto shownRows = [result] {
        int n = 0;
        for (int i = 0; i < result->RowCount(); ++i)
            n += result->IsRowVisible(result->RowAt(i)) ? 1 : 0;
        return n;
    };
    const int matching =
        Value("select count(*) from tpayment_method where pm_name containing '" + firstName + "'").toInt();
    ASSERT_LT(matching, paymentTypes);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownRows() == matching; })) << shownRows() << " rows shown";
    Screenshot(QStringLiteral("settings-sql-console-filtered"));
}

TEST_F(SettingsJourney, TheCatalogPreviewedAndItsDesignerChangedSavedAndClosed)
{
    StartProgram();
    MainCommand("aButtonPrint");
    ExpectActiveTab(QStringLiteral("Печать/Экспорт каталога"));
    TVTGrid* reports = ListInTab();
    ASSERT_NE(reports, nullptr);
    const int catalog = Value("select fid from treports where fsourcefilename = 'catalog.fr3'").toInt();
    ClickCell(reports, catalog, 0);
    Screenshot(QStringLiteral("report-select"));

    // "Сформировать": the catalog's parameters, confirmed as they are; the preview shows pages.
    auto paramsSeen = WhenDialogTitled(QStringLiteral("Параметры формирования каталога"),
                                       [](QWidget* dialog) { ClickAction(dialog, "aOK"); });
    Press("aReportPrint");
    EXPECT_TRUE(*paramsSeen);
    ExpectActiveTab(QStringLiteral("Предварительный просмотр"));
    auto* pageCount = InTab<QLabel>("OfNL");
    ASSERT_NE(pageCount, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pageCount->text() != QStringLiteral("из 0"); }, 20000))
        << pageCount->text().toStdString();
    Screenshot(QStringLiteral("report-preview"));

    // «Экспорт в PDF»: the dialog starts in the user's documents (home when there are none),
    // the footer says where the file went, and the next export starts in that folder.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString start = QFileInfo(documents).isDir() ? documents : QDir::homePath();
    QTemporaryDir out;
    QString shownFolder;
    const auto look = [&](QWidget* dialog) {
        if (auto* files = qobject_cast<QFileDialog*>(dialog))
            shownFolder = files->directory().absolutePath();
    };
    auto saved = WhenFileDialog(out.filePath(QStringLiteral("каталог.pdf")), look);
    Press("aExportPDF");
    EXPECT_TRUE(QTest::qWaitFor([&] { return *saved; })) << "the export's file dialog";
    EXPECT_EQ(shownFolder, QDir(start).absolutePath());
    auto* status = InTab<QLabel>("StatusLabel");
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return status->text() == QStringLiteral("Сохранено: ") + out.filePath(QStringLiteral("каталог.pdf"));
    })) << status->text().toStdString();
    EXPECT_GT(QFileInfo(out.filePath(QStringLiteral("каталог.pdf"))).size(), 0);
    Screenshot(QStringLiteral("report-preview-exported"));
    saved = WhenFileDialog(out.filePath(QStringLiteral("второй.pdf")), look);
    Press("aExportPDF");
    EXPECT_TRUE(QTest::qWaitFor([&] { return *saved; }));
    EXPECT_EQ(shownFolder, QDir(out.path()).absolutePath()) << "the next export starts where the last went";
    Press("aClose");
    ExpectActiveTab(QStringLiteral("Печать/Экспорт каталога"));

    // The designer opened and closed unchanged: no question.
    const QString file = folder.dataDir() + QStringLiteral("/reports/catalog.fr3");
    Press("aEditDesign");
    ExpectActiveTab(QStringLiteral("Макет и дизайн печатного каталога"));
    Screenshot(QStringLiteral("designer-01-opened"));
    auto asked = WhenQuestion("aYes");
    Press("aClose");
    ExpectActiveTab(QStringLiteral("Печать/Экспорт каталога"));
    EXPECT_FALSE(*asked) << "closing an unchanged design asks nothing";
    StopWatching();

    // Opened again, the contents page switched off and saved: the template keeps it off.
    Press("aEditDesign");
    ExpectActiveTab(QStringLiteral("Макет и дизайн печатного каталога"));
    auto* contents = InTab<QCheckBox>("cbPAGE_TOC");
    ASSERT_NE(contents, nullptr);
    ASSERT_TRUE(contents->isChecked());
    QTest::mouseClick(contents, Qt::LeftButton, {}, QPoint(8, contents->height() / 2));
    EXPECT_FALSE(contents->isChecked());
    Press("aCommit");
    const QRegularExpression tocOff(QStringLiteral("<TfrxReportPage[^>]*Name=\"PAGE_TOC\"[^>]*Visible=\"False\""));
    auto fileText = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    EXPECT_TRUE(fileText().contains(tocOff)) << "the saved template";
    Screenshot(QStringLiteral("designer-02-saved"));

    // Changed again and closed: the question comes, "Да" closes without saving.
    QTest::mouseClick(contents, Qt::LeftButton, {}, QPoint(8, contents->height() / 2));
    EXPECT_TRUE(contents->isChecked());
    QString question;
    asked = WhenQuestion("aYes", &question);
    Press("aClose");
    EXPECT_TRUE(QTest::qWaitFor([&] { return *asked; })) << "a changed design asks before closing";
    EXPECT_TRUE(question.contains(QStringLiteral("Закрыть без сохранения"))) << question.toStdString();
    ExpectActiveTab(QStringLiteral("Печать/Экспорт каталога"));
    for (int i = 0; i < Main()->Tabs->TabCount(); ++i)
        EXPECT_FALSE(Main()->Tabs->GetTabData(i)->TabCaption.startsWith(QStringLiteral("Макет")))
            << "the designer's tab stays";
    EXPECT_TRUE(fileText().contains(tocOff)) << "the unsaved change is dropped";
    StopWatching();

    // Once more: the contents page back on, and "Нет" to the question saves it and closes.
    Press("aEditDesign");
    ExpectActiveTab(QStringLiteral("Макет и дизайн печатного каталога"));
    contents = InTab<QCheckBox>("cbPAGE_TOC");
    ASSERT_NE(contents, nullptr);
    EXPECT_FALSE(contents->isChecked()) << "the saved design is shown";
    QTest::mouseClick(contents, Qt::LeftButton, {}, QPoint(8, contents->height() / 2));
    asked = WhenQuestion("aNo");
    Press("aClose");
    EXPECT_TRUE(QTest::qWaitFor([&] { return *asked; }));
    ExpectActiveTab(QStringLiteral("Печать/Экспорт каталога"));
    EXPECT_FALSE(fileText().contains(tocOff)) << "\"Нет\" saves the change";
    EXPECT_EQ(Main()->Tabs->TabCount(), 1);
}

} // namespace
} // namespace kvtest
