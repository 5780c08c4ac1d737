// Every window of the program as the user opens it: each docks in its tab once it is made, fills
// it, stays maximised behind another tab, asks its question when it has changes, saves its place
// once when its tab is closed in the background, stops its workers once, writes nothing in its
// destructor (the journeys' check of every window), and goes through the one close sequence. Then the windows
// whose closing the user met: the new-report dialog, the client card with its price policy,
// and a journal's column width.

#include "tests/journeys/journey.h"

#include "settings/data/settingpages.h"

#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/main/fmain.h"
#include "controls/attabs.h"
#include "controls/fbasechildform.h"
#include "controls/speedbuttonex.h"
#include "tests/support/dialoganswer.h"
#include "app/data/guardedupdate.h"
#include "catalog/options/uformcatalogoptionstypeedit.h"
#include "controls/ushtmllabel.h"
#include "controls/ueditbtnex.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"
#include "tests/controls/widgetinput.h"
#include "reports/module/freportselect.h"
#include "plugins/host/pluginmanager.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMdiArea>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <functional>

namespace kvtest {
namespace {

class WindowsJourney : public Journey {
protected:
    void SetUp() override
    {
        for (const char* sql :
             {"insert into tdirectories (fid, fparent, fname) values (1, 0, 'Инструмент')",
              "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) values (101, 1, 'D-1', 'Дрель', 1500)",
              "insert into tadm_clients (fid, fclientid, fname, fstatus) values (1, 'K1', 'ООО Ромашка', 0)",
              "insert into tclient_to_group (fidclient, fidclient_group) values (1, 0)",
              "insert into tadm_order (fid, fidadm_doctype, fnumber, fcreatedate, fidadm_clients, fqty, famount) "
              "values (1, 0, '000001', current_date, 1, 1, 1500)",
              "insert into tmainvidlist (fid, ftitle, fparams) values (1, 'Витрина', '')",
              // The client card's price policy is offered in the pricing mode.
              "update or insert into tconst (fid, fvalue, fenc) values (404, '1', 0) matching (fid)",
              // The product editor's options page, with a set of one kind of option.
              "update or insert into tconst (fid, fvalue, fenc) values (129, '1', 0) matching (fid)",
              "insert into tprod_options_type (fid, fname, forder) values (501, 'Размер', 1)",
              "insert into tprod_options_value (fid, fidoptions_type, fnumber, fname) values (501, 501, '01', 'S')",
              "insert into trelated_options (fid, fnumber, fname) values (501, '1', 'Размеры')",
              "insert into trelated_options_type (fidrelated_options, fidoptions_type, forder) values (501, 501, 1)"})
            SqlExec(folder.database(), sql);
    }

    kv::TChildDoc* ActiveDoc() const
    {
        return qobject_cast<kv::TChildDoc*>(Main()->MultiDocContainer->activeSubWindow());
    }

    // The cross on the tab of this document clicked, whether its tab is the active one or not.
    void CloseTabOf(kv::TChildDoc* doc)
    {
        kv::TATTabs* tabs = Main()->Tabs;
        const int index = tabs->IndexOfTabData(doc->DockedTab);
        ASSERT_GE(index, 0) << "the document has its tab";
        const QRect cross = tabs->GetTabRectX(tabs->GetTabRect(index));
        QTest::mouseMove(tabs, cross.center());
        QTest::mouseClick(tabs, Qt::LeftButton, {}, cross.center());
    }

    // The tab of this document clicked.
    void ClickTabOf(kv::TChildDoc* doc)
    {
        kv::TATTabs* tabs = Main()->Tabs;
        const int index = tabs->IndexOfTabData(doc->DockedTab);
        ASSERT_GE(index, 0);
        const QPoint at = tabs->GetTabRect(index).topLeft() + QPoint(12, tabs->GetTabRect(index).height() / 2);
        QTest::mouseMove(tabs, at);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, at);
    }


    // The window in the active tab is docked there: its panel is its document's, its document is
    // the container's and has its tab; no window of the program is shown on its own.
    void ExpectDocked(kv::TfBaseChildForm* form)
    {
        kv::TChildDoc* doc = form->ChildDoc();
        ASSERT_NE(doc, nullptr);
        EXPECT_TRUE(form->Docked());
        EXPECT_EQ(doc->widget(), form->DockedPanel());
        EXPECT_FALSE(form->isWindow());
        if (form->DockedPanel() != form) {
            EXPECT_FALSE(form->isVisible()) << "the window itself shows nothing beside its panel";
        }
        EXPECT_TRUE(Main()->MultiDocContainer->subWindowList().contains(doc));
        EXPECT_GE(Main()->Tabs->IndexOfTabData(doc->DockedTab), 0) << "its tab in the strip";
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && qobject_cast<kv::TfBaseChildForm*>(top))
                ADD_FAILURE() << top->metaObject()->className() << " is shown outside the tab strip";
    }

    static QString PlaceKey(const kv::TfBaseChildForm* form)
    {
        const QString name = form->SettingsName().isEmpty() ? form->objectName() : form->SettingsName();
        return QStringLiteral("windows/") + name + QStringLiteral("/Maximized");
    }

    void OpenCatalogOnTheDrill()
    {
        MainCommand("aButtonCatalog");
        ExpectActiveTab(QStringLiteral("Каталог товаров"));
        ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Инструмент"));
        ClickRow(ListInTab("FRAME_PRODUCTS"), 101);
    }
    void OpenProductEditor()
    {
        OpenCatalogOnTheDrill();
        Press("aEditProduct");
        ExpectActiveTab(QStringLiteral("Редактирование товара"));
    }
    void OpenCategoryEditor()
    {
        MainCommand("aButtonCatalog");
        ExpectActiveTab(QStringLiteral("Каталог товаров"));
        ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Инструмент"));
        Press("aEditCategory");
        ExpectActiveTab(QStringLiteral("Редактирование раздела"));
    }
    // «Добавить отчет» on the general reports' page, the first kind of report chosen.
    void OpenReportAdd()
    {
        OpenSettingsPage(kv::settings::TSettingPage::Reports);
        PressIn(InTab<QWidget>("PSettingGroupReports"), "aReportAdd");
        ExpectActiveTab(QStringLiteral("Выберите вид отчета"));
        TVTGrid* types = ListInTab();
        ASSERT_TRUE(types && types->RowCount() > 0);
        ClickRow(types, types->RowAt(0)->ID);
        Press("aSelect");
        ExpectActiveTab(QStringLiteral("Создать новый отчет"));
    }
    // «Печать/Экспорт каталога» with the shipped catalog's row chosen.
    void ChooseCatalogReport()
    {
        MainCommand("aButtonPrint");
        ExpectActiveTab(QStringLiteral("Печать/Экспорт каталога"));
        ClickRow(ListInTab(), Value("select fid from treports where fsourcefilename = 'catalog.fr3'").toInt());
    }
    void TypeName(const char* field, const QString& text)
    {
        QWidget* edit = InTab<QWidget>(field);
        ASSERT_NE(edit, nullptr) << field;
        if (auto* withButton = qobject_cast<kv::TEditButtonEx*>(edit))
            edit = withButton->Edit();
        Type(edit, text);
    }
};

// Each window of the table opened as the user opens it and closed by the cross on its tab while
// another tab is in front. A window with changes asks first: «Отмена» keeps it with nothing
// saved, «Нет» closes it.
TEST_F(WindowsJourney, EveryWindowDocksAsksSavesItsPlaceAndClosesInTheBackground)
{
    struct Window {
        const char* cls;                 // the window's class
        QString caption;                 // of its tab
        std::function<void()> open;
        std::function<void()> change;    // a change that makes it ask on closing
    };
    const Window windows[] = {
        // Its picture once the product list is read, as the user sees it.
        {"TfFormCatalog", QStringLiteral("Каталог товаров"),
         [this] {
             MainCommand("aButtonCatalog");
             ExpectActiveTab(QStringLiteral("Каталог товаров"));
             ASSERT_NE(ListInTab("FRAME_PRODUCTS"), nullptr);
             ASSERT_NE(AttributeList(), nullptr);   // the panel beside it read too
         },
         {}},
        {"TfFormProductEdit", QStringLiteral("Редактирование товара"), [this] { OpenProductEditor(); },
         [this] { TypeName("ProductName", QStringLiteral("Дрель ударная")); }},
        {"TfFormCategorySelect", QStringLiteral("Редактирование варианта каталога"),
         [this] {
             OpenProductEditor();
             Click(InTab<kv::TEditButtonEx>("ProductCategory")->Button());
         },
         {}},
        {"TfFormAddAttrToProduct", QStringLiteral("Выбор атрибута или группы атрибутов"),
         [this] {
             OpenProductEditor();
             Press("aAttrAdd");
         },
         {}},
        {"TfFormCategoryEdit", QStringLiteral("Редактирование раздела"), [this] { OpenCategoryEditor(); },
         [this] { TypeName("CategoryName", QStringLiteral("Инструмент ручной")); }},
        {"TfFormImgListEdit", QStringLiteral("Выбор значка"),
         [this] {
             OpenCategoryEditor();
             Click(InTab<QPushButton>("ButtonSelectImgIndex"));
         },
         {}},
        {"TfFormProductSearch", QStringLiteral("Поиск по каталогу"), [this] { MainCommand("aButtonSearch"); }, {}},
        {"TManufacturerVoc", QStringLiteral("Справочник производителей"), [this] { MainCommand("aVocManufacturer"); },
         {}},
        {"TfFormCliens", QStringLiteral("Журнал клиентов"), [this] { MainCommand("aButtonClients"); }, {}},
        {"TfFormClientEdit", QStringLiteral("Карточка клиента"), [this] { OpenClientCard(1); },
         [this] { TypeName("EditName", QStringLiteral("ООО Ромашка и К")); }},
        {"TfFormClientPricing", QStringLiteral("Ценовая политика клиента"),
         [this] {
             OpenClientCard(1);
             Press("aEditPricing");
         },
         {}},
        {"TfFormDocuments", QStringLiteral("Журнал заказов"), [this] { MainCommand("aButtonOrders"); }, {}},
        {"TfFormDocumetEdit", QStringLiteral("Заказ №"),
         [this] {
             MainCommand("aButtonOrders");
             ExpectActiveTab(QStringLiteral("Журнал заказов"));
             ClickRow(ListInTab(), 1);
             Press("aEditDocument");
         },
         {}},
        {"TfImportCatalog", QStringLiteral("Импорт каталога товаров"), [this] { MainCommand("aButtonImport"); }, {}},
        {"TfExportCatalog", QStringLiteral("Экспорт каталога товаров"), [this] { MainCommand("aButtonExport"); }, {}},
        {"TFFormReportSelect", QStringLiteral("Печать/Экспорт каталога"), [this] { MainCommand("aButtonPrint"); }, {}},
        {"TfSiteUpdateX2", QStringLiteral("Обновление интернет-магазина"), [this] { MainCommand("aButtonEshop"); }, {}},
        {"TfFormAppSettings", QStringLiteral("Настройки программы"), [this] { MainCommand("aButtonSettings"); }, {}},
        {"TfMainWindowSetup", QStringLiteral("Оформление главного окна"),
         [this] {
             OpenSettingsPage(kv::settings::TSettingPage::CatalogViews);
             QWidget* page = InTab<QWidget>("PSettingGroupCatalogVids");
             ClickRow(page->findChild<TVTGrid*>(QStringLiteral("settingcvatalogvidlist")), 1);
             PressIn(page, "aCatalogVidEdit");
         },
         {}},
        {"TfQueryForm", QStringLiteral("Консоль запросов к базе данных"), [this] { MainCommand("aQueryForm"); }, {}},
        {"TfCatalogAttrGroupEdit", QStringLiteral("Редактирование группы атрибутов"),
         [this] {
             OpenSettingsPage(kv::settings::TSettingPage::AttrGroups);
             Press("aCatalogAttrGroupAdd");
         },
         {}},
        {"TfCatalogTableEdit", QStringLiteral("Настройка вида таблицы"),
         [this] {
             OpenSettingsPage(kv::settings::TSettingPage::Tables);
             PressIn(InTab<QWidget>("PSettingGroupCatalogTables"), "aCatalogTableAdd");
         },
         {}},
        {"TfVocab", QStringLiteral("Выберите вид отчета"),
         [this] {
             OpenSettingsPage(kv::settings::TSettingPage::Reports);
             PressIn(InTab<QWidget>("PSettingGroupReports"), "aReportAdd");
         },
         {}},
        {"TfFormReportAdd", QStringLiteral("Создать новый отчет"), [this] { OpenReportAdd(); }, {}},
        // The catalog's preview comes after its parameters; it can close once its pages are made.
        {"TfReportPreview", QStringLiteral("Предварительный просмотр"),
         [this] {
             ChooseCatalogReport();
             auto confirmed = WhenDialog([](QWidget* dialog) { PressIn(dialog, "aOK"); });
             Press("aReportPrint");
             ASSERT_TRUE(QTest::qWaitFor([&] { return *confirmed; })) << "the catalog's parameters";
             ExpectActiveTab(QStringLiteral("Предварительный просмотр"));
             auto* pages = InTab<QLabel>("OfNL");
             ASSERT_TRUE(pages && QTest::qWaitFor([&] { return pages->text() != QStringLiteral("из 0"); }, 20000));
         },
         {}},
        {"TfPrintCatalogDesigner", QStringLiteral("Макет и дизайн печатного каталога"),
         [this] {
             ChooseCatalogReport();
             Press("aEditDesign");
         },
         [this] {
             auto* contents = InTab<QCheckBox>("cbPAGE_TOC");
             ASSERT_NE(contents, nullptr);
             QTest::mouseClick(contents, Qt::LeftButton, {}, QPoint(8, contents->height() / 2));
         }},
        {"TfFormBatchProcessing", QStringLiteral("Пакетная обработка"),
         [this] {
             OpenCatalogOnTheDrill();
             TVTGrid* list = ListInTab("FRAME_PRODUCTS");
             ASSERT_NE(list, nullptr);
             if (Value("select count(*) from tbookmarkproducts where fidproducts = 101 and fchecked = 1") != "1")
                 QTest::keyClick(list, Qt::Key_Insert);
             PopupMenuOn(list, list->currentIndex());
             ChooseFromMenu(QStringLiteral("Пакетная обработка"));
             ChooseFromMenu(QStringLiteral("Наценка"));
         },
         {}},
        {"TfFormAttrEdit", QStringLiteral("Редактирование параметров атрибута"),
         [this] {
             OpenSettingsPage(kv::settings::TSettingPage::Attributes);
             TVTGrid* attrs = ListInTab("settingsattrlist");
             ASSERT_TRUE(attrs && attrs->RowCount() > 0);
             ClickRow(attrs, attrs->RowAt(0)->ID);
             PressIn(InTab<QWidget>("PSettingGroupCatalogAttrs"), "aAtrEdit");
         },
         {}},
        // A new option of the product, from its editor's options page once the set is chosen.
        {"TfFormOptionAdd", QStringLiteral("Добавление новой опции"),
         [this] {
             OpenProductEditor();
             ChooseOptionSet(501);
             Press("aAddOption");
             ExpectActiveTab(QStringLiteral("Добавление новой опции"));
             ASSERT_NE(ListInTab("relatedoptionsadd"), nullptr);
         },
         {}},
        // A new kind of option and a new option set open their editors at once. They ask nothing:
        // a changed name is written as they close.
        {"TfCatalogOptionsTypeEdit", QStringLiteral("Список значений вида опций"),
         [this] {
             OpenSettingsPage(kv::settings::TSettingPage::OptionTypes);
             PressIn(InTab<QWidget>("PSettingGroupCatalogOptionsTypeList"), "aCatalogOptionsTypeAdd");
             ExpectActiveTab(QStringLiteral("Список значений вида опций"));
             ASSERT_NE(ListInTab(), nullptr);   // its values read: «Добавить» offered
         },
         {}},
        {"TfCatalogOptionsGroupEdit", QStringLiteral("Редактирование набора опций"),
         [this] {
             OpenSettingsPage(kv::settings::TSettingPage::OptionSets);
             PressIn(InTab<QWidget>("PSettingGroupCatalogOptionsGroupList"), "aCatalogOptionsGroupAdd");
         },
         {}},
        // A new kind of set option and a new kind of set open their editors at once too.
        {"TfCatalogSetTypeEdit", QStringLiteral("Список значений вида опций комплекта"),
         [this] {
             OpenSettingsPage(kv::settings::TSettingPage::SetOptionTypes);
             PressIn(InTab<QWidget>("PSettingGroupCatalogSetTypeList"), "aCatalogSetTypeAdd");
         },
         {}},
        {"TfCatalogSetGroupEdit", QStringLiteral("Редактирование вида комплекта"),
         [this] {
             OpenSettingsPage(kv::settings::TSettingPage::SetTypes);
             PressIn(InTab<QWidget>("PSettingGroupCatalogSetGroupList"), "aCatalogSetGroupAdd");
         },
         {}},
        // The order's document type, «Изменить» on the document types' page, which the settings
        // offer the administrator only (the login "DBA", which the start-up leaves to the caller).
        {"TfFormDocTypeEdit", QStringLiteral("Настройка вида документа"),
         [this] {
             kv::AppUser().SetLoginName(QStringLiteral("DBA"));
             OpenSettingsPage(kv::settings::TSettingPage::DocTypes);
             QWidget* page = InTab<QWidget>("PSettingGroupDocTypeList");
             ClickRow(page->findChild<TVTGrid*>(QStringLiteral("settingdoctypelist")), 0);
             PressIn(page, "aCatalogTableEdit");
         },
         {}},
    };

    StartProgram();
    const QString login = kv::AppUser().LoginName();
    for (const Window& window : windows) {
        SCOPED_TRACE(window.cls);
        kv::AppUser().SetLoginName(login);
        CloseAllTabs();
        window.open();
        ExpectActiveTab(window.caption);
        kv::TfBaseChildForm* form = ActiveForm();
        ASSERT_NE(form, nullptr);
        const QString cls = QString::fromLatin1(form->metaObject()->className());
        EXPECT_EQ(cls.mid(cls.lastIndexOf(QLatin1Char(':')) + 1), QLatin1String(window.cls));
        ExpectDocked(form);
        QPointer<kv::TfBaseChildForm> alive = form;
        QPointer<kv::TChildDoc> doc = form->ChildDoc();
        EXPECT_TRUE(doc->isMaximized()) << "fills its tab";
        Screenshot(QStringLiteral("windows-%1").arg(QLatin1String(window.cls)));
        if (window.change)
            window.change();

        // Another tab in front: the window stays as it was behind it.
        const bool console = cls.endsWith(QLatin1String("TfQueryForm"));
        MainCommand(console ? "aVocManufacturer" : "aQueryForm");
        ExpectActiveTab(console ? QStringLiteral("Справочник производителей")
                                : QStringLiteral("Консоль запросов к базе данных"));
        ASSERT_TRUE(alive);
        EXPECT_NE(ActiveDoc(), doc.data());
        EXPECT_TRUE(doc->Maximized) << "its own state kept behind the tab in front";
        // Its tab clicked, it fills the tab again; then the other tab is put in front once more.
        ClickTabOf(doc);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ActiveDoc() == doc.data() && doc->isMaximized(); }))
            << "maximised again in front";
        MainCommand(console ? "aVocManufacturer" : "aQueryForm");
        ExpectActiveTab(console ? QStringLiteral("Справочник производителей")
                                : QStringLiteral("Консоль запросов к базе данных"));
        const QString key = PlaceKey(form);
        kv::ConfigWriteInteger(key, -1);

        if (window.change) {
            const TDialogSaid kept = WhenAnswered("aCancel");
            CloseTabOf(doc);
            ASSERT_TRUE(QTest::qWaitFor([&] { return *kept.seen; })) << "asks before it closes";
            for (int i = 0; i < 5; ++i)
                QApplication::processEvents();
            ASSERT_TRUE(alive) << "«Отмена» keeps it";
            EXPECT_EQ(kv::ConfigReadInteger(key, -1), -1) << "nothing saved on «Отмена»";
            const TDialogSaid closed = WhenAnswered("aNo");
            CloseTabOf(doc);
            EXPECT_TRUE(QTest::qWaitFor([&] { return *closed.seen; }));
        } else {
            CloseTabOf(doc);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !alive && !doc; })) << "closed from its tab in the background";
        EXPECT_EQ(kv::ConfigReadInteger(key, -1), 1) << key.toStdString() << ": the place it had";
        EXPECT_EQ(kv::ConfigReadInteger(key.left(key.lastIndexOf(QLatin1Char('/'))) + QStringLiteral("/Width"), -1), -1)
            << "no normal size made up for it";
    }
    kv::AppUser().SetLoginName(login);
}

// The window a plug-in makes, opened by the item the plug-in put into «Сервис»: it fills its tab
// and stays maximised behind another one. Closed by the cross on its tab in the background it
// keeps the close the plug-ins have: its place saved once under the name the plug-in gave it,
// the tab gone, the window hidden with its controls until the plug-in hands it back, and the
// plug-in told.
TEST_F(WindowsJourney, APlugInsWindowClosedInTheBackgroundStaysWithItsPlugIn)
{
    InstallTestPlugin(QStringLiteral("menu=Окно модуля\n"
                                     "click=form-new\tchild\tPluginWindow\n"
                                     "click=form-op\tcaption\tОкно модуля\n"
                                     "click=ctl-new\tTkvpLabel\t\n"
                                     "click=ctl\t0\tsetstr\tCaption\tОкно подключаемого модуля\n"
                                     "click=ctl\t0\tsetord\tLeft\t12\n"
                                     "click=ctl\t0\tsetord\tTop\t12\n"
                                     "click=ctl\t0\tsetord\tWidth\t400\n"));
    StartProgram();

    // «Сервис» of the logo's menu, and the plug-in's item in it.
    Click(Main()->ButtonLogo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Main()->MenuMain->isVisible(); })) << "the main menu";
    QMenu* service = nullptr;
    for (QAction* item : Main()->MenuMain->actions())
        if (item->menu() && item->text() == QStringLiteral("Сервис"))
            service = item->menu();
    ASSERT_NE(service, nullptr);
    const QPoint at = Main()->MenuMain->actionGeometry(service->menuAction()).center();
    QTest::mouseMove(Main()->MenuMain, at);
    if (!QTest::qWaitFor([&] { return service->isVisible(); }, 2000))
        QTest::mouseClick(Main()->MenuMain, Qt::LeftButton, {}, at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->isVisible(); }));
    ChooseFromMenu(QStringLiteral("Окно модуля"));

    ExpectActiveTab(QStringLiteral("Окно модуля"));
    QPointer<kv::TfBaseChildForm> form = ActiveForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->objectName(), QStringLiteral("PluginWindow"));
    QPointer<kv::TChildDoc> doc = form->ChildDoc();
    EXPECT_TRUE(form->Docked());
    EXPECT_EQ(doc->widget(), form->DockedPanel());
    EXPECT_FALSE(form->isVisible()) << "its panel is what the tab shows";
    EXPECT_TRUE(doc->isMaximized()) << "fills its tab";
    const auto pluginLabel = [&]() -> QLabel* {
        for (QLabel* label : doc->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Окно подключаемого модуля"))
                return label;
        return nullptr;
    };
    ASSERT_NE(pluginLabel(), nullptr) << "the plug-in's control in the tab";
    EXPECT_TRUE(pluginLabel()->isVisible());
    Screenshot(QStringLiteral("windows-TfPluginForm"));

    MainCommand("aQueryForm");
    ExpectActiveTab(QStringLiteral("Консоль запросов к базе данных"));
    EXPECT_TRUE(doc->Maximized) << "its own state kept behind the tab in front";
    const QString key = QStringLiteral("windows/PluginWindow/Maximized");
    kv::ConfigWriteInteger(key, -1);
    CloseTabOf(doc);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Main()->Tabs->IndexOfTabData(doc->DockedTab) < 0; }))
        << "its tab leaves the strip";
    ExpectActiveTab(QStringLiteral("Консоль запросов к базе данных"));
    EXPECT_EQ(kv::ConfigReadInteger(key, -1), 1) << "the place it had, under the plug-in's name";
    ASSERT_TRUE(form && doc) << "the window stays for its plug-in";
    EXPECT_FALSE(doc->isVisible());
    EXPECT_NE(pluginLabel(), nullptr) << "with its controls";
    QString said = QStringLiteral("log");
    EXPECT_TRUE(QTest::qWaitFor([&] {
        QString param = QStringLiteral("log");
        kv::Plugins().ExecuteGlobalAction(QStringLiteral("kvtest"), param, 0);
        said += param;
        return said.contains(QStringLiteral("ChildFormClose"));
    })) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("form:FormClose;"))) << said.toStdString();
}

// «Создать новый отчет» from the settings' report page: a tab of the strip with its box in the
// middle; «ОК» pressed twice makes one report and closes the tab; «Отмена» makes none and
// closes it too. Each time the settings window comes back, not the catalog opened before it.
TEST_F(WindowsJourney, ANewReportIsMadeOnceFromItsTabWhichThenCloses)
{
    StartProgram();
    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    const QString count = QStringLiteral("select count(*) from treports");
    const int before = Value(count).toInt();
    const auto openDialog = [this] {
        OpenReportAdd();
        ExpectDocked(ActiveForm());
    };

    openDialog();
    QPointer<kv::TfBaseChildForm> dialog = ActiveForm();
    auto* name = InTab<QLineEdit>("eReportName");
    ASSERT_NE(name, nullptr);
    Type(name, QStringLiteral("Прайс для оптовиков"));
    Click(InTab<QRadioButton>("rbBlank"));
    auto* box = InTab<QWidget>("PDIALOG");
    ASSERT_NE(box, nullptr);
    const QRect inTab(box->mapTo(ActivePanel(), QPoint(0, 0)), box->size());
    EXPECT_LE(std::abs(inTab.center().x() - ActivePanel()->width() / 2), 1) << "the box in the middle of its tab";
    Screenshot(QStringLiteral("windows-report-add"));
    // «ОК» clicked twice before the tab has gone.
    QWidget* ok = ButtonFor("aOK");
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    ExpectActiveTab(QStringLiteral("Настройки программы"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog; })) << "the dialog went with its tab";
    EXPECT_TRUE(QTest::qWaitFor([&] { return Value(count).toInt() == before + 1; }));
    EXPECT_EQ(Value("select count(*) from treports where fname = 'Прайс для оптовиков'"), "1") << "one report";
    Screenshot(QStringLiteral("windows-report-added"));

    openDialog();
    dialog = ActiveForm();
    Type(InTab<QLineEdit>("eReportName"), QStringLiteral("Ещё один"));
    Press("aClose");
    ExpectActiveTab(QStringLiteral("Настройки программы"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog; })) << "«Отмена» closes the tab";
    EXPECT_EQ(Value(count).toInt(), before + 1) << "no report from «Отмена»";
}

// The client card with its price-policy window open: closing the card with a change asks
// first, and «Отмена» keeps both windows; «Нет» closes both.
TEST_F(WindowsJourney, TheClientCardAsksBeforeItsPricePolicyWindowCloses)
{
    StartProgram();
    OpenClientCard(1);
    QPointer<kv::TfBaseChildForm> card = ActiveForm();
    TypeName("EditName", QStringLiteral("ООО Ромашка и К"));
    auto* price = InTab<QWidget>("CustomerPricingState");
    ASSERT_NE(price, nullptr);
    // The page «Цены и скидки» chosen and «Изменить» of the price policy clicked.
    for (auto* tabs : ActivePanel()->findChildren<kv::TATTabs*>()) {
        for (int i = 0; i < tabs->TabCount(); ++i)
            if (tabs->GetTabData(i)->TabCaption == QStringLiteral("Цены и скидки")) {
                const QPoint at = tabs->GetTabRect(i).center();
                QTest::mouseMove(tabs, at);
                QTest::mouseClick(tabs, Qt::LeftButton, {}, at);
            }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return price->isVisible(); })) << "the price page";
    Click(price);
    ExpectActiveTab(QStringLiteral("Ценовая политика клиента"));
    QPointer<kv::TfBaseChildForm> pricing = ActiveForm();
    Screenshot(QStringLiteral("windows-client-pricing"));

    // Back on the card, «Закрыть»: the question, «Отмена».
    ClickTabOf(card->ChildDoc());
    ExpectActiveTab(QStringLiteral("Карточка клиента"));
    const TDialogSaid kept = WhenAnswered("aCancel", QStringLiteral("windows-client-card-question"));
    Press("aCancel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *kept.seen; }));
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_TRUE(card) << "the card stays";
    EXPECT_TRUE(pricing) << "and so does its price policy";

    const TDialogSaid closed = WhenAnswered("aNo");
    Press("aCancel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *closed.seen; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !card && !pricing; })) << "both closed";
    ExpectActiveTab(QStringLiteral("Журнал клиентов"));
    EXPECT_EQ(Value("select fname from tadm_clients where fid = 1"), QStringLiteral("ООО Ромашка"));
}

// A column of a journal widened by its header and the journal closed: opened again, the column
// has that width, and the close wrote no keys that nothing reads.
// A new kind of option opened from the settings, deleted meanwhile by another program: its value
// type clicked over is refused in words and the window keeps showing what it had.
TEST_F(WindowsJourney, AnOptionKindDeletedMeanwhileRefusesItsValueTypeInWords)
{
    StartProgram();
    OpenSettingsPage(kv::settings::TSettingPage::OptionTypes);
    PressIn(InTab<QWidget>("PSettingGroupCatalogOptionsTypeList"), "aCatalogOptionsTypeAdd");
    ExpectActiveTab(QStringLiteral("Список значений вида опций"));
    auto* editor = qobject_cast<kv::TfCatalogOptionsTypeEdit*>(ActiveForm());
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(ListInTab(), nullptr);
    SqlExec(folder.database(), QStringLiteral("delete from tprod_options_type where fid = %1").arg(editor->Key()));
    kvtest::DialogAnswer told("aOK");
    Click(editor->EditVALUE_TYPE_1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return told.shown; }, 10000));
    EXPECT_EQ(told.text, QString::fromUtf16(kv::sEditedRecordDeleted));
    EXPECT_TRUE(editor->EditVALUE_TYPE_0->isChecked());
}

TEST_F(WindowsJourney, AJournalsColumnWidthComesBackAndNoDeadKeysAreWritten)
{
    StartProgram();
    TVTGrid* list = OpenClientJournal();
    ASSERT_NE(list, nullptr);
    QHeaderView* header = list->header();
    const QString gridName = list->objectName();
    const int column = header->logicalIndexAt(5);
    ASSERT_GE(column, 0);
    const int width = header->sectionSize(column);
    const int edge = header->sectionViewportPosition(column) + width - 1;
    Drag(header->viewport(), QPoint(edge, header->height() / 2), QPoint(60, 0));
    ASSERT_EQ(header->sectionSize(column), width + 60) << "widened by its edge";
    CloseActiveTab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Main()->Tabs->TabCount() == 0; }));

    QFile ini(folder.userIni());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(ini.readAll());
    EXPECT_FALSE(text.contains(QStringLiteral("tables/") + gridName + QStringLiteral("/view")))
        << "keys nothing reads:\n" << text.toStdString();

    OpenClientJournal();
    list = ListInTab();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->header()->sectionSize(column), width + 60) << "the width the user gave it";
}

// The import's profiles are written when its window closes: a write that fails is said, the
// window stays with its profile; once the cause is gone, the window closes and the file holds it.
TEST_F(WindowsJourney, AProfileThatCannotBeWrittenKeepsTheImportOpen)
{
    const QString file = folder.dataDir() + QStringLiteral("/userdata/import.xml");
    StartProgram();
    MainCommand("aButtonImport");
    ExpectActiveTab(QStringLiteral("Импорт каталога товаров"));
    QPointer<kv::TfBaseChildForm> window = ActiveForm();
    auto named = WhenInputDialog(QStringLiteral("Поставщик"));
    Press("aAddProfile");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *named; }));
    // Meanwhile something the program cannot write over has come to stand where the file goes.
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/blocked")));

    const TDialogSaid error = WhenAnswered("aOK", QStringLiteral("windows-import-profile-not-written"));
    CloseActiveTab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *error.seen; })) << "the failed write is said";
    EXPECT_TRUE(error.text->contains(QStringLiteral("Не удалось записать файл"))) << error.text->toStdString();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    ASSERT_TRUE(window) << "the window stays";
    ExpectActiveTab(QStringLiteral("Импорт каталога товаров"));

    ASSERT_TRUE(QDir(file).removeRecursively());
    CloseActiveTab();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window; }));
    EXPECT_TRUE(QFileInfo(file).isFile() && QFileInfo(file).size() > 0) << "the profiles written";
}

} // namespace
} // namespace kvtest
