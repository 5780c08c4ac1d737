// The settings window on a real database: its page list and page switch, the settings keys
// behind its controls, the own company's details, rights, broadcasts and screenshots.

#include "settings/window/uformappsettings.h"

#include "app/config/appconst.h"
#include "app/data/recordchanges.h"
#include "app/data/unativesqlfirebird.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/uformpopupicklist.h"
#include "controls/ushtmllabel.h"
#include "grid/vtgridcolumn.h"
#include "grid/vtgriddataclass.h"
#include "settings/pages/referencepage.h"
#include "settings/pages/settingslistpages.h"
#include "settings/ui/ucatalogtableedit.h"
#include "settings/ui/uframeattrlist.h"
#include "settings/ui/uframedoctypelist.h"
#include "tests/controls/widgetinput.h"
#include "tests/settings/adminfixture.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <functional>

namespace {

using kv::TfFormAppSettings;
using P = kv::settings::TSettingPage;

// Drives the settings window through its own controls and checks each action in up to three
// places: what the control shows, what the kv::AppConst store reads, and what the database row
// holds. A test usually prepares rows by SQL or WriteValue, calls ReloadStore so the store in
// memory agrees with them, and only then calls Open, since the controls are compared with the
// state at opening. Login name and store are shared by the whole process, so TearDown puts both
// back. A form obtained from Open must not be used after Close, which deletes its document.
class AppSettingsWindow : public kvtest::AdminFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first because ReloadStore builds the store on kv::AppConnection
        // and reads rows through it.
        AdminFixture::SetUp();
        ReloadStore();
    }
    void TearDown() override
    {
        // The login name and the store outlive a test, so a DBA login left here would change the
        // page list of the next one. The store is replaced by one built without a connection
        // before the base class tears down.
        kv::AppUser().SetLoginName(QString());
        kv::AppConst() = kv::TAppConst();
        AdminFixture::TearDown();
    }
    // The store as the program starts it: defaults, then the rows.
    void ReloadStore()
    {
        // A new object is assigned rather than calling Load again, so values left in memory by an
        // earlier test step are dropped. A key whose row was deleted by SQL then falls back to its
        // default.
        kv::AppConst() = kv::TAppConst(kv::AppConnection);
        kv::AppConst().Load();
    }
    TfFormAppSettings* Open()
    {
        // The form sits inside a document window that must be shown, because isVisible() on a
        // panel is true only when its ancestors are visible too. The fixed size also keeps
        // geometry and screenshots steady.
        kv::TChildDoc* doc = kv::NewChildDoc(0);
        auto* form = kv::ShowAppSettingsForm(doc, kv::AppConnection);
        doc->resize(960, 600);
        doc->show();
        // Callers focus rows by ID right after Open, so the page list has to be loaded by now.
        // EXPECT is used because the ASSERT macros cannot stand in a function that returns a
        // value.
        EXPECT_TRUE(kvtest::GridLoaded(form->SettingsList));
        return form;
    }
    void Close(TfFormAppSettings* form)
    {
        kv::TChildDoc* doc = form->ChildDoc();
        doc->close();
        delete doc;
        // Objects released with deleteLater would otherwise wait for the event loop. Flushing them
        // here lets a test open the window again without leftovers of the previous one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Turns a result into one comparable text: columns joined by a bar, rows by a line break. A
    // row with finn 5000 and fkpp 1 gives "5000|1"; a query without rows gives an empty string,
    // which the deletion case relies on.
    QString Rows(const QString& sql)
    {
        QStringList all;
        for (const QStringList& row : kvtest::SqlRows(upgraded.path(), sql))
            all << row.join(QLatin1Char('|'));
        return all.join(QLatin1Char('\n'));
    }
    // Snapshot of all settings rows, used to prove that nothing was written. Ordering by fid makes
    // two snapshots equal whenever the rows are equal, and fenc is included so a change of the
    // storage form alone also shows.
    QString TConst() { return Rows(QStringLiteral("select fid, fvalue, fenc from tconst order by fid")); }
    // Chooses an entry the way a user does, by button, arrow keys and Enter, so the field's own
    // change handling runs. The index counts from 0. A failed ASSERT leaves only this helper, and
    // the calling test goes on.
    void PickItem(kv::TEditButtonPickList* field, int index)
    {
        QTest::mouseClick(field->Button(), Qt::LeftButton);
        ASSERT_TRUE(field->Popup() && field->Popup()->isVisible());
        // The first Down lands on the first entry, so index + 1 presses are needed: index 0 takes
        // one press, index 2 takes three.
        for (int i = 0; i <= index; ++i)
            QTest::keyClick(field->Edit(), Qt::Key_Down);
        QTest::keyClick(field->Edit(), Qt::Key_Return);
    }
    // Page IDs in the order the grid shows them, which is not numeric order, so tests may ask for
    // the last one.
    QList<int> ListedIds(TfFormAppSettings* form)
    {
        QList<int> ids;
        TVTGrid* grid = form->SettingsList;
        for (int i = 0; i < grid->RowCount(); ++i)
            ids << grid->RowAt(i)->ID;
        return ids;
    }
};

TEST_F(AppSettingsWindow, PageListAndHostedFramesFollowTheLogin)
{
    struct Case {
        const char* login;
        int rows;
        bool docTypes;
    };
    // The DBA login adds one row, 24 instead of 23, and is recognised in either letter case.
    for (const Case c : {Case{"", 23, false}, Case{"dba", 24, true}, Case{"DBA", 24, true}}) {
        SCOPED_TRACE(c.login);
        kv::AppUser().SetLoginName(QString::fromUtf8(c.login));
        TfFormAppSettings* form = Open();
        EXPECT_EQ(form->SettingsList->RowCount(), c.rows);
        EXPECT_EQ(form->IsDba(), c.docTypes);
        // The document types frame exists only for the DBA, so its pointer has to be tested for
        // null before use. The four frames checked below exist for every login tried here.
        EXPECT_EQ(form->DocTypeList != nullptr, c.docTypes);
        EXPECT_EQ(ListedIds(form).contains(21), c.docTypes);
        // Page 19 stays last even when page 21 is listed, so the extra page is inserted before the
        // end and not appended by number.
        EXPECT_EQ(ListedIds(form).last(), 19);
        EXPECT_TRUE(form->Permissions && form->PluginsList && form->TableList && form->AttrList);
        // The first row is focused after loading: the general page with its header.
        EXPECT_EQ(form->CurrentPage(), P::Main);
        EXPECT_TRUE(form->PagePanel(P::Main)->isVisible());
        EXPECT_TRUE(form->LabelSettingsHeader->Caption().contains(QString::fromUtf8("<b>Общие настройки</b>")));
        Close(form);
    }
}

TEST_F(AppSettingsWindow, FocusingAListedPageSwitchesToItAndSetsTheHeader)
{
    TfFormAppSettings* form = Open();
    for (P id : {P::Attributes, P::Users, P::Sets, P::Company}) {
        SCOPED_TRACE(int(id));
        // Only the focus is moved, and SwitchPage is not called: the page change has to follow
        // from the list itself.
        form->SettingsList->FocusRow(form->SettingsList->FindRowByID(int(id)), false);
        EXPECT_EQ(form->CurrentPage(), id);
        EXPECT_TRUE(form->PagePanel(id)->isVisible());
        // Level-1 titles keep their leading blanks in the header.
        const QString title = form->SettingsList->GetValueAsString(QStringLiteral("title"));
        EXPECT_EQ(form->LabelSettingsHeader->Caption(), kv::PageHeaderCaption(title));
    }
    // Checks the markup on its own with three leading blanks, which must survive inside the bold
    // tag because they show the level of the title.
    EXPECT_EQ(kv::PageHeaderCaption(QStringLiteral("   X")),
              QStringLiteral("<p align=\"right\"><font size=\"10px\"><b>   X</b></font></p>"));
}

TEST_F(AppSettingsWindow, SwitchPage)
{
    TfFormAppSettings* form = Open();
    // Each case names the page to start from, the page asked for, and the panel expected in front,
    // which differs from the page asked for when that page has no panel.
    struct Case {
        const char* name;
        P from, to;
        P shown;   // the page whose panel is in front afterwards
    };
    for (const Case c : {Case{"general to catalog", P::Main, P::Catalog, P::Catalog},
                         Case{"reports common", P::Catalog, P::Reports, P::Reports},
                         Case{"reports editor", P::Reports, P::EditorReports, P::EditorReports},
                         Case{"reports client", P::EditorReports, P::ClientReports, P::ClientReports},
                         Case{"back to common", P::ClientReports, P::Reports, P::Reports},
                         Case{"sets", P::Reports, P::Sets, P::Sets}, Case{"users", P::Sets, P::Users, P::Users},
                         Case{"below the ids", P::Catalog, P::None, P::Catalog},
                         Case{"above the ids", P::Catalog, P(25), P::Catalog}}) {
        SCOPED_TRACE(c.name);
        // Going to the starting page first makes each case independent of where the previous one
        // ended.
        form->SwitchPage(c.from);
        form->SwitchPage(c.to);
        // The current page becomes the requested one even without a panel for it. From Catalog to
        // P(25), CurrentPage() returns 25 while the Catalog panel stays in front.
        EXPECT_EQ(form->CurrentPage(), c.to);
        QWidget* front = form->PagePanel(c.shown);
        EXPECT_TRUE(front->isVisible());
        int visible = 0;
        // Only direct children are counted, since the widgets inside the front panel are visible
        // as well and would spoil the count.
        for (QWidget* panel : form->PTABS->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            visible += panel->isVisible() ? 1 : 0;
        EXPECT_EQ(visible, 1);
        // The front panel fills its host completely, so no strip of another page can show beside
        // it.
        EXPECT_EQ(front->geometry(), form->PTABS->rect());
    }
    // The current page again does nothing: a panel hidden meanwhile stays hidden.
    form->SwitchPage(P::Catalog);
    form->PagePanel(P::Catalog)->hide();
    form->SwitchPage(P::Catalog);
    EXPECT_FALSE(form->PagePanel(P::Catalog)->isVisible());
    // The two report pages share one panel, so switching between them changes the current page
    // without changing the panel in front. None has no panel, hence the null pointer.
    EXPECT_EQ(form->PagePanel(P::Reports), form->PagePanel(P::ClientReports));
    EXPECT_EQ(form->PagePanel(P::None), nullptr);
}

// Stored texts of the keys and what the controls show for them.
TEST_F(AppSettingsWindow, KeyControlsShowTheStoredValues)
{
    using Read = std::function<QString(TfFormAppSettings*)>;
    // Takes a pointer to member instead of a widget, because the key table is built before any
    // form exists and the same reader is applied to each newly opened form.
    auto checked = [](QCheckBox* TfFormAppSettings::*box) -> Read {
        return [box](TfFormAppSettings* f) { return (f->*box)->isChecked() ? QStringLiteral("on") : QStringLiteral("off"); };
    };
    auto value = [](QSpinBox* TfFormAppSettings::*spin) -> Read {
        return [spin](TfFormAppSettings* f) { return QString::number((f->*spin)->value()); };
    };
    struct Key {
        int key;
        Read read;
        const char* none;   // no row, stored "1", "2", "x"
        const char* one;
        const char* two;
        const char* text;
    };
    // The columns show that a check box does not simply mean "equals 1". Key 3002 shows on without
    // a row and for "x", and off for "2", while key 124 shows off for "x". Number keys fall back
    // to their default for unreadable text: 3003 shows 15 both without a row and for "x".
    const Key keys[] = {
        {301, checked(&TfFormAppSettings::EditShowProductsCount), "off", "on", "off", "on"},
        {3002, checked(&TfFormAppSettings::ExchangeDataEnabled), "on", "on", "off", "on"},
        {3004, checked(&TfFormAppSettings::ExchangeDataNotifications), "on", "on", "off", "on"},
        {124, checked(&TfFormAppSettings::EditTYINGPRODUCTS), "off", "on", "off", "off"},
        {129, checked(&TfFormAppSettings::EditOptionProduct), "off", "on", "off", "off"},
        {989, checked(&TfFormAppSettings::EditSetProduct), "off", "on", "off", "off"},
        {3001, checked(&TfFormAppSettings::EditCurrencyAutoUpdate), "off", "on", "off", "off"},
        {3003, value(&TfFormAppSettings::EditExchangeDataInterval), "15", "1", "2", "15"},
        {55, value(&TfFormAppSettings::EditProductMaxImages), "3", "1", "2", "3"},
        // No row holds 0, which the spin edit cannot show: its minimum 1 (nothing written).
        {987, value(&TfFormAppSettings::EditTYINGPRODUCTSMODSCOUNT), "1", "1", "2", "1"},
    };
    for (const char* stored : {"", "1", "2", "x"}) {
        SCOPED_TRACE(stored);
        for (const Key& k : keys) {
            // An empty text stands for a missing row, not for a stored empty value. The row is
            // deleted by SQL, which the store in memory does not notice, so the store has to be
            // reloaded before the window opens.
            if (*stored)
                kv::AppConst().WriteValue(k.key, QString::fromUtf8(stored), false);
            else
                kvtest::SqlExec(upgraded.path(), QStringLiteral("delete from tconst where fid=%1").arg(k.key));
        }
        ReloadStore();
        // Taken after the rows are prepared and before the window opens. Setting a control can
        // emit its change signal, and a handler that wrote during filling would show as a
        // difference here.
        const QString before = TConst();
        TfFormAppSettings* form = Open();
        for (const Key& k : keys) {
            SCOPED_TRACE(k.key);
            // The first character selects the expected column: none for the empty text, then '1',
            // '2', and anything else, here "x", as plain text.
            const char* expected = !*stored ? k.none : stored[0] == '1' ? k.one : stored[0] == '2' ? k.two : k.text;
            EXPECT_EQ(k.read(form), QString::fromUtf8(expected));
        }
        // Filling the controls writes nothing back.
        EXPECT_EQ(TConst(), before);
        Close(form);
    }
}

TEST_F(AppSettingsWindow, AChangeWritesItsKeyEncipheredAndReadsBack)
{
    // The sign field starts from a value other than None, so that choosing "not set" in the last
    // case is a real change and has something to write.
    kv::AppConst().WriteValue(990, QStringLiteral("FCODE"), false);
    ReloadStore();
    TfFormAppSettings* form = Open();
    struct Case {
        const char* name;
        std::function<void()> change;
        int key;
        const char* text;
    };
    // The cases run in order on one open window. The range case follows from QSpinBox clamping:
    // setValue(50) becomes the maximum 20, so 20 is what the handler sees and stores. Going from 7
    // to 20 is also a change, without which no signal would come.
    const Case cases[] = {
        {"catalog title", [&] { kvtest::TypeText(form->EditCatalogTitle->Edit(), QString::fromUtf8("Мой")); }, 11,
         "Мой"},
        {"address", [&] { kvtest::TypeText(form->EditMainAddr, QString::fromUtf8("Тверь")); }, 17, "Тверь"},
        {"web site", [&] { form->EditMainWWW->setText(QStringLiteral("x.ru")); }, 21, "x.ru"},
        {"max images", [&] { form->EditProductMaxImages->setValue(7); }, 55, "7"},
        {"max images above the range", [&] { form->EditProductMaxImages->setValue(50); }, 55, "20"},
        {"products count", [&] { form->EditShowProductsCount->setChecked(true); }, 301, "1"},
        {"interval", [&] { form->EditExchangeDataInterval->setValue(30); }, 3003, "30"},
        {"exchange off", [&] { form->ExchangeDataEnabled->setChecked(false); }, 3002, "0"},
        {"rates", [&] { form->EditCurrencyAutoUpdate->setChecked(true); }, 3001, "1"},
        {"sets mode", [&] { form->EditSetProduct->setChecked(true); }, 989, "1"},
        {"sign not set", [&] { PickItem(form->EditProductTypeAttrSign, 0); }, 990, "None"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row is read straight after the change with no waiting, so these controls must write
        // within their change signal and not when the window closes.
        c.change();
        const auto rows = kvtest::SqlRows(upgraded.path(),
                                          QStringLiteral("select fvalue, fenc from tconst where fid=%1").arg(c.key));
        ASSERT_EQ(rows.size(), 1u);
        // The flag alone would not prove that the text is enciphered, so the raw value must also
        // differ from the plain one. ReadValue must still return the plain text.
        EXPECT_EQ(rows[0][1], "1");
        EXPECT_NE(rows[0][0], QString::fromUtf8(c.text));
        EXPECT_EQ(kv::AppConst().ReadValue(c.key), QString::fromUtf8(c.text));
    }
    // The store reads the enciphered rows back.
    ReloadStore();
    // These members are filled by Load from the rows just written: 30 from key 3003, and false
    // from the "0" under key 3002.
    EXPECT_EQ(kv::AppConst().CatalogTitle, QString::fromUtf8("Мой"));
    EXPECT_EQ(kv::AppConst().ExchangeInterval, 30);
    EXPECT_FALSE(kv::AppConst().ExchangeEnabled);
    EXPECT_EQ(kv::AppConst().ProductTypeSignField, "None");
}

// «Максимальное кол-во изображений товаров» dropped a typed letter and stored every keystroke.
// The settings' number fields store the number once typed (Enter or leaving the field), and a
// text that is no number stays as typed, is said and is not stored.
TEST_F(AppSettingsWindow, NumberFieldsStoreWhatIsTypedOnceAndRefuseLetters)
{
    TfFormAppSettings* form = Open();
    QStringList said;
    // Messages are collected as text in a local list, so a test can count them and compare their
    // wording exactly.
    kv::SetHtmlDialogLog([&said](const QString& text) { said << text; });
    const struct {
        QSpinBox* field;
        int key;
    } fields[] = {{form->EditProductMaxImages, 55}, {form->EditTYINGPRODUCTSMODSCOUNT, 987},
                  {form->EditExchangeDataInterval, 3003}};
    for (const auto& f : fields) {
        SCOPED_TRACE(f.field->objectName().toStdString());
        const QString before = kv::AppConst().ReadValue(f.key);
        // Typing goes to the line edit inside the spin box. Calling setValue would bypass the key
        // handling that this test is about.
        auto* line = f.field->findChild<QLineEdit*>();
        f.field->setFocus();
        line->selectAll();
        // The second character is the letter O and not a zero, so the text looks like 20 but is no
        // number.
        kvtest::TypeText(line, QStringLiteral("2О"));
        EXPECT_EQ(line->text(), QStringLiteral("2О")) << "the letter is kept as typed";
        EXPECT_EQ(kv::AppConst().ReadValue(f.key), before) << "nothing half typed is stored";
        said.clear();
        QTest::keyClick(line, Qt::Key_Return);
        // The message may arrive through the event loop, so it is polled for. Comparing the whole
        // list also proves that it was said once.
        QTRY_COMPARE(said, QStringList{"«2О» не является числом"});
        EXPECT_EQ(kv::AppConst().ReadValue(f.key), before);
        line->selectAll();
        kvtest::TypeText(line, QStringLiteral("2"));
        // A valid number is not stored while it is being typed either; only the Enter that follows
        // stores it.
        EXPECT_EQ(kv::AppConst().ReadValue(f.key), before);
        QTest::keyClick(line, Qt::Key_Return);
        EXPECT_EQ(kv::AppConst().ReadValue(f.key), "2");
    }
    // The log function refers to the local list, so it is removed before the list goes out of
    // scope.
    kv::SetHtmlDialogLog(nullptr);
    Close(form);
}

TEST_F(AppSettingsWindow, ProductSignList)
{
    // Both attributes are text and differ only in their scope, common or group, so the scope alone
    // decides which of them may appear in the list.
    kv::AddNewAttribute(kv::AppConnection, QString::fromUtf8("Вид позиции"), kv::adtString, kv::atCommon, QString());
    kv::AddNewAttribute(kv::AppConnection, QString::fromUtf8("Группа"), kv::adtString, kv::atGroup, QString());
    // The group attribute was added last, so the common one is second from the end: with 10 items
    // it is at index 8 and the group one at index 9.
    const QString column = kv::GetAttrSetupList(kv::AppConnection)->GetItem(
                                                                       kv::GetAttrSetupList(kv::AppConnection)->Count() - 2)
                               ->FieldName;
    struct Case {
        const char* stored;
        const char* shown;
        const char* value;
    };
    // The word None and the caption itself both select the "not set" entry and read back as None.
    // An empty value or an unknown column selects nothing, so text and value are empty, which is a
    // state distinct from "not set".
    for (const Case c : {Case{"None", "--- не задано ---", "None"},
                         Case{"--- не задано ---", "--- не задано ---", "None"}, Case{"", "", ""},
                         Case{"FNOSUCH", "", ""}}) {
        SCOPED_TRACE(c.stored);
        kv::AppConst().WriteValue(990, QString::fromUtf8(c.stored), false);
        ReloadStore();
        TfFormAppSettings* form = Open();
        kv::TPickList& list = form->EditProductTypeAttrSign->PickList();
        // "Not set", then the common text attributes only.
        int own = 0;
        // Starts at 1 because entry 0 is "not set". The counter proves that the new attribute is
        // listed exactly once.
        for (int i = 1; i < list.Count(); ++i) {
            EXPECT_NE(list.GetItem(i).DisplayText(), QString::fromUtf8("Группа"));
            own += list.GetItem(i).StoreValue == column ? 1 : 0;
        }
        EXPECT_EQ(own, 1);
        EXPECT_EQ(form->EditProductTypeAttrSign->Text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(form->EditProductTypeAttrSign->ItemValue(), QString::fromUtf8(c.value));
        Close(form);
    }
    // Choosing the attribute stores its column.
    TfFormAppSettings* form = Open();
    // The position depends on the other attributes in the database, so it is looked up by the
    // stored column name.
    const int index = form->EditProductTypeAttrSign->PickList().IndexOfStoreValue(column, 0);
    PickItem(form->EditProductTypeAttrSign, index);
    EXPECT_EQ(kv::AppConst().ReadValue(990), column);
}

TEST_F(AppSettingsWindow, PriceTypeListWithAndWithoutPriceAttributes)
{
    // Guarantees a second price attribute, so the test can begin with one and choose another.
    kv::AddNewAttribute(kv::AppConnection, QString::fromUtf8("Цена опт"), kv::adtPrice, kv::atCommon, QString());
    // Ordered by fpartorder to match the pick list, because the rows here are compared with list
    // entries by index.
    const auto prices = kvtest::SqlRows(
        upgraded.path(), QStringLiteral("select fid, fname from tattrsetup where fdatatype=%1 order by fpartorder")
                             .arg(kv::StoredAttrDataType(kv::adtPrice)));
    ASSERT_GE(prices.size(), 2u);
    // The second attribute is stored at first, so that picking entry 0 below changes the value and
    // must write it.
    kv::AppConst().WriteValue(3005, prices[1][0], true);
    ReloadStore();
    TfFormAppSettings* form = Open();
    EXPECT_EQ(form->EditPRICEATTR->PickList().Count(), int(prices.size()));
    EXPECT_EQ(form->EditPRICEATTR->Text(), prices[1][1]);
    PickItem(form->EditPRICEATTR, 0);
    EXPECT_EQ(kv::AppConst().ReadValue(3005), prices[0][0]);
    // The member in memory follows the choice at once, without a reload of the store.
    EXPECT_EQ(kv::AppConst().DefaultPriceAttr, prices[0][0].toInt());
    Close(form);

    // Without price attributes the list is empty and the key keeps its value.
    // -200: a number no type has.
    kvtest::SqlExec(upgraded.path(), QStringLiteral("update tattrsetup set fdatatype=-200 where fdatatype=%1")
                                         .arg(kv::StoredAttrDataType(kv::adtPrice)));
    form = Open();
    EXPECT_EQ(form->EditPRICEATTR->PickList().Count(), 0);
    EXPECT_EQ(form->EditPRICEATTR->Text(), "");
    // Button and Enter are sent directly because PickItem insists on a visible popup and there may
    // be none for an empty list. Enter with nothing to choose must not write an empty value over
    // the key.
    QTest::mouseClick(form->EditPRICEATTR->Button(), Qt::LeftButton);
    QTest::keyClick(form->EditPRICEATTR->Edit(), Qt::Key_Return);
    EXPECT_EQ(kv::AppConst().ReadValue(3005), prices[0][0]);
}

TEST_F(AppSettingsWindow, OwnCompanyRowIsMadeOnceAndTypingWritesItsColumn)
{
    // Without the row, opening the window has to create it, so the values read next are those
    // given at creation.
    kvtest::SqlExec(upgraded.path(), "delete from tadm_clients where fid=-1");
    TfFormAppSettings* form = Open();
    EXPECT_EQ(Rows("select fclientid, forgstate, fpriceattr, fstatus from tadm_clients where fid=-1"),
              "idmain|1|4|0");
    // A row just created holds only its basic values, so each of the company fields must come up
    // empty and not with leftover text.
    for (kv::TEditButtonEx* edit : form->CompanyEdits)
        EXPECT_EQ(edit->Text(), "");
    Close(form);

    kvtest::SqlExec(upgraded.path(), "update tadm_clients set finn='7701', fbank_rs='4070' where fid=-1");
    form = Open();
    // The row already exists at this second opening, so it must be found and not inserted again.
    EXPECT_EQ(One("select count(*) from tadm_clients where fid=-1"), "1");
    ASSERT_EQ(form->CompanyEdits.size(), 19u);
    EXPECT_EQ(form->CompanyEdit("EditCompanyINN")->Text(), "7701");
    EXPECT_EQ(form->CompanyEdit("EditCompanyBANK_RS")->Text(), "4070");

    struct Case {
        const char* edit;
        const char* column;
    };
    for (const Case c : {Case{"EditCompanyNameFull", "fname"}, Case{"EditCompanyKPP", "fkpp"},
                         Case{"EditCompanyORGBOSR_POST", "forgbosr_post"}, Case{"EditCompanyBASIS_ACT", "fbasis_act"}}) {
        SCOPED_TRACE(c.edit);
        kv::TEditButtonEx* edit = form->CompanyEdit(QLatin1String(c.edit));
        ASSERT_TRUE(edit);
        // The field is emptied so that the typed text becomes the whole value. No Enter follows:
        // company fields write while typing, unlike the number fields.
        edit->Edit()->clear();
        kvtest::TypeText(edit->Edit(), QString::fromUtf8("Устав"));
        EXPECT_EQ(One(QStringLiteral("select %1 from tadm_clients where fid=-1").arg(QLatin1String(c.column))),
                  QString::fromUtf8("Устав"));
    }
    // Typing in other fields must leave this column alone, which shows that a write is limited to
    // the field's own column.
    EXPECT_EQ(One("select finn from tadm_clients where fid=-1"), "7701");
    // The organisation's name comes from its key and is not typed here.
    EXPECT_TRUE(form->EditMainName->isReadOnly());
}

// Another program (a second attachment) changes or deletes the own firm's row while the window
// is open: typing is refused once with the reason, the field keeps what was typed, and the
// stored row stays the other program's.
TEST_F(AppSettingsWindow, OwnCompanyTypingNeverWritesOverAnotherProgram)
{
    kvtest::SqlExec(upgraded.path(), "update tadm_clients set finn='7701', fkpp='1' where fid=-1");
    // The cases share one row and build on each other, so deletion has to come last. In the second
    // case the window opens on "5000|1", the other program sets finn to 6000, and typing 99 after
    // the 1 gives "6000|199": a change in a different column does not block the write.
    struct {
        const char* label;
        const char* other;
        const char* edit;
        const char* message;
        const char* stored; // the row's finn|fkpp afterwards
    } cases[] = {
        {"changed", "update tadm_clients set finn='5000' where fid=-1", "EditCompanyINN",
         "Реквизит «ИНН» не сохранён. Данные изменены другим пользователем, пока окно было открыто: «ИНН».", "5000|1"},
        {"another field changed", "update tadm_clients set finn='6000' where fid=-1", "EditCompanyKPP", "", "6000|199"},
        {"deleted", "delete from tadm_clients where fid=-1", "EditCompanyKPP",
         "Реквизит «КПП» не сохранён. Запись удалена другим пользователем", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TfFormAppSettings* form = Open();
        kv::TEditButtonEx* edit = form->CompanyEdit(QLatin1String(c.edit));
        ASSERT_TRUE(edit);
        const QString typed = edit->Text() + "99";
        // Runs after the window has read the row, so the window now holds outdated values, which
        // is the situation under test.
        kvtest::SqlExec(upgraded.path(), c.other);
        dialogs.clear();
        kvtest::TypeText(edit->Edit(), QStringLiteral("99"));
        if (*c.message) {
            // Two characters are typed, so a message for each keystroke would give two entries
            // here.
            ASSERT_EQ(dialogs.size(), 1);
            EXPECT_TRUE(dialogs[0].startsWith(QString::fromUtf8(c.message))) << dialogs[0].toStdString();
        } else
            EXPECT_TRUE(dialogs.isEmpty());
        EXPECT_EQ(edit->Text(), typed);
        // In the deletion case the expected text is empty, so typing must not bring the row back
        // either.
        EXPECT_EQ(Rows("select finn, fkpp from tadm_clients where fid=-1"), QString::fromUtf8(c.stored));
        Close(form);
    }
}

TEST_F(AppSettingsWindow, WithoutTheRightToModifyNothingIsWritten)
{
    // Set before the window opens, so that the controls are created for a user who may not modify.
    kv::AppUser().SetUserType(2);
    const QString settings = TConst();
    const QString company = Rows("select * from tadm_clients where fid=-1");
    TfFormAppSettings* form = Open();
    // Text fields become read-only, which still lets their text be selected and copied, while
    // check boxes, number fields and pick lists are disabled altogether.
    EXPECT_TRUE(form->EditCatalogTitle->Edit()->isReadOnly());
    EXPECT_TRUE(form->EditMainAddr->isReadOnly());
    EXPECT_TRUE(form->CompanyEdit("EditCompanyINN")->Edit()->isReadOnly());
    for (QWidget* control : std::initializer_list<QWidget*>{form->EditShowProductsCount, form->EditProductMaxImages,
                                                            form->EditPRICEATTR, form->EditProductTypeAttrSign,
                                                            form->ExchangeDataEnabled, form->EditCurrencyAutoUpdate})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    kvtest::TypeText(form->CompanyEdit("EditCompanyINN")->Edit(), QStringLiteral("99"));
    kvtest::TypeText(form->EditMainAddr, QStringLiteral("99"));
    // Even a change made past the disabled controls is not written.
    form->EditShowProductsCount->setChecked(!form->EditShowProductsCount->isChecked());
    // The handler is called directly, so the right has to be checked in the write path itself and
    // not only by making the field read-only.
    form->EditCompanyNameFullChange(form->CompanyEdit("EditCompanyINN"));
    EXPECT_EQ(TConst(), settings);
    // The whole row is compared, not just the typed column, so opening the window without the
    // right must not touch it either.
    EXPECT_EQ(Rows("select * from tadm_clients where fid=-1"), company);
    EXPECT_FALSE(form->ButtonRelatedModuleName->isEnabled());
}

TEST_F(AppSettingsWindow, TheModuleNamesButtonFollowsTheRelatedProductsBox)
{
    TfFormAppSettings* form = Open();
    // Both directions are tried because the button's state at opening depends on the stored value
    // of the box.
    form->EditTYINGPRODUCTS->setChecked(true);
    EXPECT_TRUE(form->ButtonRelatedModuleName->isEnabled());
    form->EditTYINGPRODUCTS->setChecked(false);
    EXPECT_FALSE(form->ButtonRelatedModuleName->isEnabled());
}

// A definition or a table view announced as written shows in its frame as stored, whatever the
// writer held; one announced as deleted, or found gone, leaves it; one not listed changes nothing.
TEST_F(AppSettingsWindow, AnnouncementsShowTheStoredRowInTheFrames)
{
    kv::TAttrSetupItem* item = kv::AddNewAttribute(kv::AppConnection, QString::fromUtf8("Цвет"), kv::adtString, kv::atCommon, QString());
    const int id = item->ID;
    TfFormAppSettings* form = Open();
    ASSERT_TRUE(kvtest::GridLoaded(form->AttrList->Grid));
    const int rows = form->AttrList->Grid->RowCount();
    // The row is changed by SQL behind the attribute list in memory, whose item was created with
    // the old name. The new title can therefore reach the grid only by reading the row again.
    kvtest::SqlExec(upgraded.path(),
                    QStringLiteral("update tattrsetup set fname='Оттенок', fcomments='d' where fid=%1").arg(id));
    // Returns a marker text for a missing row, so a comparison fails with a readable value instead
    // of reading through a null pointer.
    const auto field = [](TVTGrid* grid, int row, const char* name) {
        TVTGridDataClass* found = grid->FindRowByID(row);
        return found ? found->GetAsString(grid->FieldIndexByName(name)) : QStringLiteral("<нет строки>");
    };
    kv::AnnounceRecordChange(QStringLiteral("TATTRSETUP"), id, kv::TRecordChange::Changed);
    QTRY_COMPARE(field(form->AttrList->Grid, id, "title"), QString::fromUtf8("Оттенок"));
    EXPECT_EQ(field(form->AttrList->Grid, id, "descr"), "d");
    // This ID is in no row of the grid. The row count checked further down would reveal a line
    // added for it.
    kv::AnnounceRecordChange(QStringLiteral("TATTRSETUP"), 987654, kv::TRecordChange::Changed);
    kvtest::SqlExec(upgraded.path(), QStringLiteral("delete from tattrsetup where fid=%1").arg(id));
    // Announced as changed although the row is gone: reading it again finds nothing, and the frame
    // must then drop the line just as for an announced deletion.
    kv::AnnounceRecordChange(QStringLiteral("TATTRSETUP"), id, kv::TRecordChange::Changed);
    QTRY_COMPARE(form->AttrList->Grid->FindRowByID(id), nullptr);
    EXPECT_EQ(form->AttrList->Grid->RowCount(), rows - 1);

    TVTGrid* views = form->TableList->Grid;
    ASSERT_TRUE(kvtest::GridLoaded(views));
    ASSERT_GT(views->RowCount(), 0);
    const int view = views->RowAt(0)->ID;
    const int count = views->RowCount();
    kvtest::SqlExec(upgraded.path(), QStringLiteral("update tprodvidlist set ftitle='Новый вид' where fid=%1").arg(view));
    // A refused write means that someone else's data is stored, so this kind of announcement must
    // refresh the line as well.
    kv::AnnounceRecordChange(QStringLiteral("TPRODVIDLIST"), view, kv::TRecordChange::RefusedChangedByOther);
    QTRY_COMPARE(field(views, view, "ftitle"), QString::fromUtf8("Новый вид"));
    // The rows that refer to the view through fidprodvidlist are removed first, so that none is
    // left pointing at a deleted view.
    kvtest::SqlExec(upgraded.path(), QStringLiteral("delete from tprodviddata where fidprodvidlist=%1").arg(view));
    kvtest::SqlExec(upgraded.path(), QStringLiteral("delete from tprodvidlist where fid=%1").arg(view));
    kv::AnnounceRecordChange(QStringLiteral("TPRODVIDLIST"), view, kv::TRecordChange::Deleted);
    QTRY_COMPARE(views->FindRowByID(view), nullptr);
    EXPECT_EQ(views->RowCount(), count - 1);
}

TEST_F(AppSettingsWindow, EscapeClosesTheWindow)
{
    TfFormAppSettings* form = Open();
    // QPointer turns null when the document is deleted, so the final check accepts either a
    // deleted or a merely hidden window without touching a dangling pointer.
    QPointer<kv::TChildDoc> doc = form->ChildDoc();
    EXPECT_EQ(form->aClose->shortcut(), QKeySequence(Qt::Key_Escape));
    // Shortcut and action are checked separately here; real Escape key presses are sent in the
    // cell editor test.
    form->aClose->trigger();
    QTRY_VERIFY(doc.isNull() || !doc->isVisible());
}

// Escape in an open cell editor went to the window's Escape first: the window closed and the
// typed rate was stored on the way. It cancels the edit only; a second Escape closes the window.
TEST_F(AppSettingsWindow, EscapeInACellEditCancelsThatEditOnly)
{
    kvtest::SqlExec(upgraded.path(), "insert into tcurrency (fid, fname, fshname, fnumcode, fcharcode, fvalue) "
                                     "values (50, 'Евро', '€', 978, 'EUR', 2.2)");
    const QString rate = QStringLiteral("select fvalue from tcurrency where fid = 50");
    TfFormAppSettings* form = Open();
    QPointer<kv::TChildDoc> doc = form->ChildDoc();
    form->SettingsList->FocusRow(form->SettingsList->FindRowByID(int(P::Currencies)), false);
    ASSERT_EQ(form->CurrentPage(), P::Currencies);
    TVTGrid* grid = form->ListPages->ReferencePage(P::Currencies)->Grid();
    ASSERT_TRUE(kvtest::GridLoaded(grid));
    TVTGridDataClass* row = grid->FindRowByID(50);
    ASSERT_NE(row, nullptr);
    grid->FocusRow(row, false);
    // Column 4 holds the rate, which the value read through FieldIndexOfColumn(4) below confirms.
    ASSERT_TRUE(grid->EditCell(row, 4));
    auto* line = grid->GetEditControl()->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QTest::keyClicks(line, QStringLiteral("5"));
    QTest::keyClick(line, Qt::Key_Escape);
    // Lets a pending close or editor removal take effect first; otherwise the checks below could
    // pass too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->GetEditControl(), nullptr) << "the edit is cancelled";
    EXPECT_TRUE(doc && doc->isVisible()) << "the window stays";
    // The typed 5 must not have been stored. The rate reads as 2.2000 because the column returns
    // four decimals.
    EXPECT_EQ(Rows(rate), "2.2000");
    EXPECT_DOUBLE_EQ(row->GetAsFloat(grid->FieldIndexOfColumn(4)), 2.2);
    // Sent to the grid this time, because the editor that took the first Escape no longer exists.
    QTest::keyClick(grid, Qt::Key_Escape);
    QTRY_VERIFY(doc.isNull() || !doc->isVisible());
    EXPECT_EQ(Rows(rate), "2.2000");
}

// A cell took more than its column holds and the database refused the row. Typing stops at the
// column's length, read from the schema; a longer text pasted is cut and the user told what was
// kept. The database holds what the cell shows.
TEST_F(AppSettingsWindow, ACellTakesNoMoreThanItsColumnHolds)
{
    kvtest::SqlExec(upgraded.path(), "insert into tcurrency (fid, fname, fshname, fnumcode, fcharcode, fvalue) "
                                     "values (50, 'Евро', '€', 978, 'EUR', 2.2)");
    TfFormAppSettings* form = Open();
    form->SettingsList->FocusRow(form->SettingsList->FindRowByID(int(P::Currencies)), false);
    TVTGrid* grid = form->ListPages->ReferencePage(P::Currencies)->Grid();
    ASSERT_TRUE(kvtest::GridLoaded(grid));
    const int column = FindGridColumnIndex(grid, QStringLiteral("FSHNAME")); // VARCHAR(20)
    ASSERT_GE(column, 0);
    const QString value = QStringLiteral("Единая европейская валюта"); // 25 characters
    // The first 20 characters end after the first letter of the last word, which leaves «алюта»,
    // the five characters quoted in the message.
    const QString kept = value.left(20);
    struct Case {
        const char* how;
        bool paste;
        const char* said;
    };
    const char* said = "Символ длиннее 20 знаков, лишнее отброшено: «алюта»";
    for (const Case c : {Case{"typed", false, said}, Case{"pasted", true, said}}) {
        SCOPED_TRACE(c.how);
        // Each case starts from the symbol stored and shown (a cell writes only what it changes).
        kvtest::SqlExec(upgraded.path(), "update tcurrency set fshname = '€' where fid = 50");
        // The row was reset by SQL, so the grid is reloaded to show it, and the row pointer is
        // looked up again afterwards instead of being kept across the reload.
        grid->LoadData(-1);
        ASSERT_TRUE(kvtest::GridLoaded(grid));
        TVTGridDataClass* row = grid->FindRowByID(50);
        ASSERT_NE(row, nullptr);
        grid->FocusRow(row, false);
        ASSERT_TRUE(grid->EditCell(row, column));
        auto* line = grid->GetEditControl()->findChild<QLineEdit*>();
        ASSERT_NE(line, nullptr);
        // The old symbol is selected so that the new text replaces it; otherwise it would take up
        // one of the 20 places.
        line->selectAll();
        if (c.paste) {
            QGuiApplication::clipboard()->setText(value);
            QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
        } else {
            kvtest::TypeText(line, value);
        }
        // Checked before Enter: the limit has to act in the editor itself and not only when the
        // value is saved.
        EXPECT_EQ(line->text(), kept);
        // Emptied just before Enter, so the message compared below can only come from ending the
        // edit.
        dialogs.clear();
        QTest::keyClick(line, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_EQ(Rows(QStringLiteral("select fshname from tcurrency where fid = 50")), kept);
        // Cell and database are both compared with the same cut text, so neither may keep the
        // longer one.
        EXPECT_EQ(grid->GetCellText(row, column), kept);
        // What did not fit is said as the edit ends, typed or pasted alike.
        EXPECT_EQ(dialogs, QStringList{QString::fromUtf8(c.said)});
    }
    Close(form);
}

TEST_F(AppSettingsWindow, PageListWidthIsKept)
{
    kv::ConfigWriteInteger(QLatin1String(kv::kAppSettingsLeftSplitterKey), 180);
    TfFormAppSettings* form = Open();
    EXPECT_EQ(form->PLEFT->width(), 180);
    // Stands in for dragging the splitter. The new width differs from the one read at opening, so
    // finding 210 afterwards proves that it was saved anew.
    form->PLEFT->setFixedWidth(210);
    Close(form);
    // Read only after Close, by which time the width must be saved. The default 0 makes a missing
    // key fail the test.
    EXPECT_EQ(kv::ConfigReadInteger(QLatin1String(kv::kAppSettingsLeftSplitterKey), 0), 210);
}

TEST_F(AppSettingsWindow, Screenshots)
{
    kv::AppUser().SetLoginName(QStringLiteral("DBA"));
    kv::AppConst().WriteValue(11, QString::fromUtf8("Каталог товаров магазина"), true);
    TfFormAppSettings* form = Open();
    ASSERT_TRUE(kvtest::GridLoaded(form->AttrList->Grid));
    struct Shot {
        P page;
        const char* file;
    };
    for (const Shot s : {Shot{P::Main, "appsettings.png"}, Shot{P::Attributes, "appsettings_attrs.png"},
                         Shot{P::Reports, "appsettings_reports.png"}, Shot{P::Company, "appsettings_company.png"},
                         Shot{P::Catalog, "appsettings_catalog.png"}, Shot{P::Exchange, "appsettings_exchange.png"},
                         Shot{P::Currencies, "appsettings_currency.png"}, Shot{P::Users, "appsettings_users.png"},
                         Shot{P::Plugins, "appsettings_plugins.png"}}) {
        SCOPED_TRACE(s.file);
        // Pages are chosen through the list, as a user would, so the focused row and the header in
        // the picture match the page.
        form->SettingsList->FocusRow(form->SettingsList->FindRowByID(int(s.page)), false);
        ASSERT_EQ(form->CurrentPage(), s.page);
        // Gives pending layout and paint events a chance to run before the window is grabbed.
        QCoreApplication::processEvents();
        EXPECT_TRUE(form->ChildDoc()->grab().save(kvtest::ScreenshotPath(s.file)));
    }
}

} // namespace
