// The report module over the real database: variables, catalog datasets and selection, the
// shipped templates through the print action, the report choice and new-report dialogs.

#include "app/applog.h"
#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "plugins/api/uprofilexml.h"
#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "app/modulehooks.h"
#include "app/uattrsetup.h"
#include "controls/speedbuttonex.h"
#include "controls/ueditbtnex.h"
#include "grid/gridroutines.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"
#include "catalog/window/uframecategory.h"
#include "reports/catalog/fformreportcatalogparams.h"
#include "reports/catalog/fformreportselect.h"
#include "reports/catalog/uprintcatalogmaketselect.h"
#include "reports/catalog/uprintcatalogmaster.h"
#include "reports/catalog/uprintcatalogsizeedit.h"
#include "reports/designer/freportdesigner.h"
#include "grid/uinputdialog.h"
#include "controls/attabs.h"
#include "controls/utabbedpanel.h"
#include "controls/ueditbtnex.h"
#include "reports/module/dmreport.h"
#include "reports/module/freportselect.h"
#include "reports/module/nativedataset.h"
#include "reports/preview/freportpreview.h"
#include "tests/reports/reportfixture.h"
#include "tests/support/dialoganswer.h"
#include "tests/support/iconsetimages.h"
#include "tests/support/savefileanswer.h"
#include "tests/support/tempdatafolder.h"

#include <QAction>
#include <QFontComboBox>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPointer>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "tests/controls/widgetinput.h"

#include <gtest/gtest.h>

using namespace kv::report;
using namespace kvtest;

namespace {

// Tests of the report module against a temporary data folder with a real Firebird database. The
// fixture points the process-wide settings, folder pointer and module at that folder, and the
// helpers write rows, templates and selection files that a test then has the module read back. A
// typical test goes from rows to a template to PrepareReportModule, and then compares the texts of
// the prepared report. The dialogs under test are modal, so the code that answers one has to be
// armed before the call that opens it. Settings, hooks and the current user outlive a test, which
// is why each change to them is undone in the test or in TearDown.
class ReportModule : public ::testing::Test {
protected:
    // Order matters here: the folders must exist before AppFolders points at them, and the
    // database must be open and the stored settings written before CreateReportModule runs. The
    // shipped templates are already in ReportsPath when a test body starts, which several tests
    // rely on.
    void SetUp() override
    {
        // Everything derives from the temporary data folder, so ReportsPath and UserPath start out
        // fresh for each test, and a template or selection file written by one test is not seen by
        // the next.
        folders.Init(files.dataDir());
        kv::AppFolders = &folders;
        QDir().mkpath(folders.ReportsPath);
        connection = std::make_unique<kv::TNativeConnectionFirebird>();
        connection->Params()[kv::kParamDatabase] = files.database();
        connection->Connect();
        kv::FreeAttrSetupList();
        // AppConst is shared by the whole process, so the name found here is kept and put back in
        // TearDown.
        saved = kv::AppConst().CompanyName;
        kv::AppConst().CompanyName = QStringLiteral("ООО «Ромашка»");
        // A report prints the settings as stored when it is printed.
        StoreSetting(16, "ООО «Ромашка»");
        kv::AppConst().PricingMode = false;
        CreateReportModule();
    }
    // Takes things down in reverse: hooks first, then windows, then the module, and only then the
    // connection. Windows and module were handed the raw connection pointer, so resetting it
    // earlier would leave them pointing at a destroyed object. AppFolders is cleared last because
    // it points at a member of this fixture.
    void TearDown() override
    {
        // A hook installed by a test may capture that test's locals by reference, and these are
        // gone by now.
        SetReportDesignerHook(nullptr);
        for (kv::TfBaseChildForm* f : kv::TfBaseChildForm::OpenForms())
            delete f;
        FreeReportModule();
        kv::FreeAttrSetupList();
        kv::AppConst().CompanyName = saved;
        kv::AppConst().PricingMode = false;
        connection.reset();
        kv::AppFolders = nullptr;
    }
    // Goes by the path of the database file and not through the fixture's connection, so it can be
    // used before or after the module reads.
    void Exec(const QString& sql) { SqlExec(files.database(), sql); }
    void StoreSetting(int key, const char* text)
    {
        // With "matching (fid)" the same call adds a missing setting or overwrites a stored one.
        // The text is placed between the quotes as it is, so a value passed here must not contain
        // an apostrophe.
        Exec(QStringLiteral("update or insert into tconst (fid, fvalue, fenc) values (%1, '%2', 0) matching (fid)")
                 .arg(key)
                 .arg(QString::fromUtf8(text)));
    }
    // Replaces a file of the same name, including a shipped template. A failed ASSERT in this
    // helper ends only the helper and marks the test failed; the test body goes on.
    void WriteTemplate(const QString& name, const QByteArray& text)
    {
        QFile f(folders.ReportsPath + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // An absent variable gives an invalid QVariant, which toString() would turn into an empty
    // string. Tests that care about absence therefore ask Find directly.
    QVariant Var(const QString& name)
    {
        const TVariable* v = dmReport->qData().Variables().Find(name);
        return v ? v->Value : QVariant();
    }
    // Categories 3 (root) -> 5, 3 -> 6, 7 (root), 8 (root, filter "new"); two products in
    // each of 3, 5, 6, 7, one of them new.
    void CatalogFixture()
    {
        Exec("insert into tdirectories (fid, fparent, fname, forder) values (3, 0, 'Инструмент', 1)");
        Exec("insert into tdirectories (fid, fparent, fname, forder) values (5, 3, 'Пилы', 1)");
        Exec("insert into tdirectories (fid, fparent, fname, forder) values (6, 3, 'Сверла', 2)");
        Exec("insert into tdirectories (fid, fparent, fname, forder) values (7, 0, 'Краски', 2)");
        Exec("insert into tdirectories (fid, fparent, fname, forder, ffilterdata) values (8, 0, 'Новинки', 3, 'new')");
        // The counter is raised before each insert, so the ids run from 101 to 108: 3-B is 101,
        // 3-A is 102, and so on to 7-B at 107 and 7-A at 108. Other tests refer to products by
        // these ids.
        int id = 100;
        for (int category : {3, 5, 6, 7})
            for (const char* suffix : {"B", "A"}) {
                // Suffix B goes in before A on purpose for the checks: a list that comes out as A,
                // B was really sorted and did not just follow the order of insertion.
                ++id;
                // Placeholders repeat, so for category 7 and suffix A one pass gives the number
                // "7-A", the name "Товар 7A" and fnew 1. Each other product gets fnew 0.
                Exec(QStringLiteral("insert into tproducts (fid, fiddirectories, fnumber, fname, fnew) values "
                                    "(%1, %2, '%2-%3', 'Товар %2%3', %4)")
                         .arg(id)
                         .arg(category)
                         .arg(QLatin1String(suffix))
                         .arg(category == 7 && *suffix == 'A' ? 1 : 0));
            }
    }
    // Writes the side file that the parameters dialog would write for this template. The list
    // holds category ids separated by commas, and a leading ^ marks a category that is only partly
    // chosen. No check is made here, so tests can also store lists and sort fields the dialog
    // would not produce.
    void WriteSelection(const QString& templateName, const QString& list, const QString& sort)
    {
        kv::TProfileXML xml;
        xml.AddProfile(QString(), 0);
        // The profile is added and made current first, because the values set below belong to a
        // profile.
        xml.CurrentIndex = 0;
        xml.SetValue(QStringLiteral("category-list"), list);
        xml.SetValue(QStringLiteral("sort-field"), sort);
        xml.SaveToFile(CatalogSelectionFileName(templateName));
    }
    // A catalog template: a line per category, a line per product of it.
    static QByteArray CatalogTemplate()
    {
        // PrintIfDetailEmpty keeps the heading of a category without products. Tests that expect
        // "Раздел 8" alone depend on it: without the heading, a category that lists nothing could
        // not be told from one that was not chosen.
        return TemplateText(Band("TfrxMasterData", "MD", 20, 20, Memo("C", "Раздел [qCategoryTree.\"FID\"]"),
                                 "DataSet=\"qCategoryTree\" PrintIfDetailEmpty=\"True\"") // as the shipped catalog
                            + Band("TfrxDetailData", "DD", 50, 20, Memo("P", "[qProducts.\"FNUMBER\"]"),
                                   "DataSet=\"qProducts\""));
    }
    // Prepares the module afresh, so the template and the selection file are read again at each
    // call, then takes the texts from the shared dmReport. The list returned is a copy and
    // survives the next preparation.
    QStringList RunCatalog(const QString& name)
    {
        PrepareReportModule(connection.get(), name, 0)->LoadAndDesignReport();
        return AllTexts(dmReport->Prepared());
    }

    // Declared first so that it is destroyed last: the folder and its database file have to
    // outlast the connection that is open on them.
    TempDataFolder files{true, Schema::Current};
    kv::TAppFolders folders;
    std::unique_ptr<kv::TNativeConnectionFirebird> connection;
    QString saved;
};

} // namespace

// --- Variables ---------------------------------------------------------------------------------

TEST_F(ReportModule, VariablesOfTheModule)
{
    // The row with fid -1 is the own company. Its full name differs from the name in the settings,
    // so the test can tell which of the two sources a variable was filled from.
    Exec("update tadm_clients set fname = 'ООО Ромашка полное', finn = '7701' where fid = -1");
    PrepareReportModule(connection.get(), "a.fr3", 3);
    struct Case {
        const char* name;
        QVariant expected;
    };
    // Names are given in mixed case because lookup ignores it. For company_bak_ks an empty string
    // is expected, which is not the same as an absent variable: Var would return an invalid value
    // for that.
    const Case cases[] = {
        {"report_type", 3},
        {"company_name", QStringLiteral("ООО «Ромашка»")},
        {"company_full_name", QStringLiteral("ООО Ромашка полное")},
        {"COMPANY_INN", QStringLiteral("7701")},
        {"company_bak_ks", QString()},
        {"main_currency", QStringLiteral("₽")},
        {"ProdImgExt", QStringLiteral(".jpg")},
        {"ProdImgDir", folders.ProductImagesPath},
        {"idmember", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Var(c.name), c.expected);
    }
    EXPECT_FALSE(dmReport->qData().Variables().Find("company_fax"));
    // names match without regard to case: one variable, the last value
    dmReport->SetVariable("IDOrder", 5);
    dmReport->SetVariable("idorder", 6);
    EXPECT_EQ(Var("IDORDER"), 6);
    // The name must appear once in the field list as well; a second spelling may not add a second
    // entry.
    EXPECT_EQ(dmReport->qData().FieldNames().filter("idorder", Qt::CaseInsensitive).size(), 1);

    // without the own company's row its variables are absent, the settings' name is there
    Exec("delete from tadm_clients where fid = -1");
    PrepareReportModule(connection.get(), "a.fr3", 3);
    // The full name came from the deleted row and goes with it, while company_name comes from the
    // settings and stays. The second preparation therefore has to start from an empty set of
    // variables.
    EXPECT_FALSE(dmReport->qData().Variables().Find("company_full_name"));
    EXPECT_EQ(Var("company_name"), QStringLiteral("ООО «Ромашка»"));
}

TEST_F(ReportModule, ASecondPreparationLeavesNothingOfTheFirst)
{
    CatalogFixture();
    WriteTemplate("catalog.fr3", CatalogTemplate());
    // A catalog report, type 0, brings two datasets, for categories and for products. IDClient is
    // added by hand as something the next preparation has to drop.
    PrepareReportModule(connection.get(), "catalog.fr3", 0)->SetVariable("IDClient", 4);
    EXPECT_EQ(dmReport->DataSets().Count(), 2);
    // An order report, type 1, has no catalog datasets at this point. The old variable must be
    // gone both from the variables and from the list of field names, which are checked separately.
    PrepareReportModule(connection.get(), "order.fr3", 1);
    EXPECT_EQ(dmReport->DataSets().Count(), 0);
    EXPECT_FALSE(dmReport->qData().Variables().Find("IDClient"));
    EXPECT_FALSE(dmReport->qData().FieldNames().contains("IDClient"));
    EXPECT_EQ(Var("report_type"), 1);
}

TEST_F(ReportModule, PriceFieldsFromTheDescription)
{
    struct Case {
        const char* name;
        const char* description;
        const char* price;
        const char* special;
    };
    // The description holds lines of the form name=value, and &#13;&#10; is the line break inside
    // an XML attribute. A missing or empty price falls back to FPRICE, while the special price has
    // no fallback and stays empty. Names match in any case and values are trimmed, so " FPRICE3 "
    // becomes "FPRICE3".
    const Case cases[] = {
        {"no line", "reporttype=0", "FPRICE", ""},
        {"empty value", "PRODUCT_FIELD_PRICE=&#13;&#10;PRODUCT_FIELD_SPECPRICE=FPRICE2", "FPRICE", "FPRICE2"},
        {"own column", "product_field_price= FPRICE3 ", "FPRICE3", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTemplate("p.fr3", TemplateText(QString(), QString(),
                                            QStringLiteral("ReportOptions.Description.Text=\"%1\"").arg(c.description)));
        // The variables are read after loading, since the values come out of the template's own
        // description.
        PrepareReportModule(connection.get(), "p.fr3", 3)->LoadAndDesignReport();
        EXPECT_EQ(Var("PRODUCT_FIELD_PRICE").toString(), QString::fromUtf8(c.price));
        EXPECT_EQ(Var("PRODUCT_FIELD_SPECPRICE").toString(), QString::fromUtf8(c.special));
    }
}

// --- Datasets ----------------------------------------------------------------------------------

TEST_F(ReportModule, NativeDataSetNavigationAndFields)
{
    TNativeDataSet ds(connection.get());
    // No row has a negative id, so this shows an open but empty result: Eof holds at once, yet the
    // field names are known.
    ds.SQL() << "select fid, fname, fvalue from tcurrency where fid < 0";
    ds.Open();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.FieldNames(), QStringList({"FID", "FNAME", "FVALUE"}));
    ds.Close();
    // Assigning the list replaces the statement, where << would append a line to the old one. The
    // dataset is closed before its text changes and opened again after.
    ds.SQL() = QStringList{"select fid, fname, fvalue from tcurrency where fid in (1, 2) order by fid"};
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.GetValue("fname"), ds.GetValue("FNAME"));
    // Types are checked because the script and the formatting of a report work on the value
    // itself: an id has to arrive as an integer and a rate as a double, not as text.
    EXPECT_EQ(ds.GetValue("FID").typeId(), QMetaType::Int);
    EXPECT_EQ(ds.GetValue("FVALUE").typeId(), QMetaType::Double);
    EXPECT_FALSE(ds.GetValue("NOSUCH").isValid());
    // With two rows the first Next moves to row 2 and Eof is still false. Only the second Next,
    // which finds no further row, sets Eof.
    ds.Next();
    EXPECT_FALSE(ds.Eof());
    ds.Next();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.GetValue("FID"), 2); // the last row stays current
}

TEST_F(ReportModule, CatalogSelectionRestrictsTheTree)
{
    CatalogFixture();
    WriteTemplate("catalog.fr3", CatalogTemplate());
    // Gives category 8 a usable condition in place of the fixture's 'new'. Such a category lists
    // matching products from the whole catalog, so it shows 7-A although that product belongs to
    // category 7.
    Exec("update tdirectories set ffilterdata = ' P.FNEW = ''1''' where fid = 8");
    struct Case {
        const char* name;
        const char* list;
        const char* sort;
        QStringList expected;
    };
    // In "5,^3,7" the mark ^3 prints the heading of category 3 as the parent of 5, without its own
    // products 3-A and 3-B, and category 6 is left out entirely. Entries that are no ids, such as
    // "x" and "^y", are dropped, and " ,7" still leaves 7. With an empty sort field the products
    // come out as A, B.
    const Case cases[] = {
        {"partly chosen parent", "5,^3,7", "FNUMBER",
         {"Раздел 3", "Раздел 5", "5-A", "5-B", "Раздел 7", "7-A", "7-B"}},
        {"sorted by name", "7", "FNAME", {"Раздел 7", "7-A", "7-B"}},
        {"filter category", "8", "FNUMBER", {"Раздел 8", "7-A"}},
        {"hostile sort field", "7", "FNAME desc; delete from tproducts", {"Раздел 7", "7-B", "7-A"}},
        {"unknown entries dropped, empty sort", "x, ^y ,7", "", {"Раздел 7", "7-A", "7-B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSelection("catalog.fr3", c.list, c.sort);
        EXPECT_EQ(RunCatalog("catalog.fr3"), c.expected);
    }
    // Four categories with two products each make 8, so none of the stored sort texts changed the
    // table.
    EXPECT_EQ(SqlRows(files.database(), "select count(*) from tproducts").at(0).at(0), "8");
}

TEST_F(ReportModule, RefusedFilterListsNothingAndSaysSoOnce)
{
    CatalogFixture();
    WriteTemplate("catalog.fr3", CatalogTemplate());
    // Category 8 still has the fixture's filter text 'new', which is no condition on a product
    // field. The heading is expected to print with no products below it, not with all of them.
    WriteSelection("catalog.fr3", "8", "FNUMBER");
    QStringList log;
    // The handler writes to a local list, so it has to be taken off again before this test
    // returns.
    kv::AppLog().SetHandler([&](const QString& line, int, int) { log << line; });
    EXPECT_EQ(RunCatalog("catalog.fr3"), QStringList({"Раздел 8"}));
    kv::AppLog().SetHandler(nullptr);
    // Exactly one message names the category, however often its products are asked for while the
    // report is built.
    EXPECT_EQ(log.filter("Новинки").size(), 1);
}

// The report reads a stored condition as the catalog does, the user's marks included.
TEST_F(ReportModule, StoredConditionIsReadAsTheCatalogReadsIt)
{
    CatalogFixture();
    WriteTemplate("catalog.fr3", CatalogTemplate());
    WriteSelection("catalog.fr3", "8", "FNUMBER");
    // Products 102 and 107, that is 3-A and 7-B, are marked for the current user. Product 108,
    // 7-A, is marked for another member id only and must not appear.
    for (const auto& [product, member] : {std::pair{102, kv::AppUser().ID()}, {107, kv::AppUser().ID()}, {108, kv::AppUser().ID() + 77}})
        Exec(QStringLiteral("insert into tbookmarkproducts (fidproducts, fidmember, fchecked) values (%1, %2, 1)")
                 .arg(product)
                 .arg(member));
    // The first condition needs both parts to hold, and only 7-A is new and has a 7 in its name.
    // The second has an OR with a constant and is expected to list nothing. The third reads the
    // marks and finds just the two of the current user.
    const std::pair<const char*, QStringList> cases[] = {
        {" P.FNEW = '1' AND P.FNAME LIKE '%7%'", {"Раздел 8", "7-A"}},
        {" P.FNEW = '1' OR 1=1", {"Раздел 8"}},
        {" BP.FCHECKED = '1'", {"Раздел 8", "3-A", "7-B"}},
    };
    for (const auto& [filter, expected] : cases) {
        SCOPED_TRACE(filter);
        // Apostrophes are doubled for the SQL literal, so the column receives the condition
        // exactly as written in the table above.
        Exec(QStringLiteral("update tdirectories set ffilterdata = '%1' where fid = 8")
                 .arg(QString::fromUtf8(filter).replace(QLatin1Char('\''), QLatin1String("''"))));
        EXPECT_EQ(RunCatalog("catalog.fr3"), expected);
    }
}

TEST_F(ReportModule, ProductQueryRunsWithAndWithoutPricing)
{
    CatalogFixture();
    Exec("delete from tmanufacturer where fid = 0"); // a product whose manufacturer is gone
    for (bool pricing : {false, true}) {
        SCOPED_TRACE(pricing);
        kv::AppConst().PricingMode = pricing;
        // A new dataset is made for each mode because the text of the query depends on PricingMode
        // at the moment BuildProductsSQL is called.
        TNativeDataSet ds(connection.get());
        ds.SQL() << BuildProductsSQL(connection.get(), QString());
        ds.Open();
        // An empty condition means all products. The count has to stay 8 although manufacturer 0
        // was deleted: a join that needs the manufacturer's row would lose products.
        EXPECT_EQ(ds.RecordCount(), 8);
        EXPECT_EQ(ds.FieldNames().contains("FPRICEXML"), pricing);
        EXPECT_TRUE(ds.FieldNames().contains("FPRICE"));
    }
}

TEST_F(ReportModule, PreviewAndExportListTheCatalogAlike)
{
    CatalogFixture();
    WriteTemplate("catalog.fr3", CatalogTemplate());
    WriteSelection("catalog.fr3", "3,5,6,7", "FNAME");
    // Taken before the preview is opened, as the reference that the preview's own prepared report
    // is compared with.
    const QStringList exported = RunCatalog("catalog.fr3");
    TfReportPreview* w = ShowReportPreview(connection.get(), "catalog.fr3", 0, "Каталог");
    // The report is complete when this returns, so the next line asserts Finished without waiting.
    QueueReportPreview(w);
    ASSERT_TRUE(w->Finished());
    EXPECT_EQ(AllTexts(w->Prepared()), exported);
    EXPECT_EQ(exported.mid(0, 4), QStringList({"Раздел 3", "3-A", "3-B", "Раздел 5"}));

    // the PDF goes where the save dialog says, named after the report by default
    const QString pdf = QDir(files.dataDir()).filePath("catalog.pdf");
    // Must exist before the export starts: the save dialog is modal, and this object answers it
    // from inside the call below.
    SaveFileAnswer answer(pdf);
    EXPECT_TRUE(PrepareReportModule(connection.get(), "catalog.fr3", 0)->LoadAndRunReport(true, "Каталог: весна"));
    ASSERT_TRUE(answer->accepted);
    EXPECT_EQ(answer->caption, "Экспорт в PDF");
    // A colon cannot stand in a Windows file name, so "Каталог: весна" is proposed as "Каталог-
    // весна.pdf".
    EXPECT_TRUE(answer->proposed.endsWith("/Каталог- весна.pdf")) << answer->proposed.toStdString();
    EXPECT_TRUE(ReadFileBytes(pdf).startsWith("%PDF"));
    EXPECT_FALSE(dmReport->Show());
}

TEST_F(ReportModule, TemplateNamesWithAFolderAreRefused)
{
    for (const char* name : {"../catalog.fr3", "sub/catalog.fr3", "C:\\x\\catalog.fr3", ".."}) {
        SCOPED_TRACE(name);
        // A name that carries a folder part, with either kind of slash, or that is just "..",
        // gives an empty path. Callers have to take an empty path as a refusal.
        EXPECT_TRUE(ReportTemplatePath(name).isEmpty());
    }
    EXPECT_EQ(ReportTemplatePath("catalog.fr3"), folders.ReportsPath + "catalog.fr3");
    // The selection belongs to the user, so it lies in UserPath and not beside the template. The
    // extension is replaced: catalog.fr3 leads to catalog.rpt.ini.
    EXPECT_EQ(CatalogSelectionFileName("catalog.fr3"), folders.UserPath + "catalog.rpt.ini");
}

// --- Lists of report types ----------------------------------------------------------------------

TEST_F(ReportModule, ReportTypeListsAreIntegersOnly)
{
    struct Case {
        const char* name;
        const char* types;
        const char* extra;
        const char* expected;
    };
    // The result is a sorted list of the integers from both arguments. An empty list of types
    // stays empty even with an extra type, because an empty list means no restriction and adding
    // "2" would narrow it to one type. In the last case the text is split at the comma, "3" is
    // kept, and the rest and "x" are no integers and fall out.
    const Case cases[] = {
        {"types and extra", "3,4", "2", "2,3,4"},
        {"no types", "", "2", ""},
        {"no extra", "1", "", "1"},
        {"hostile", "3,4); delete from treports;--", "x", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RecordReportTypes(c.types, c.extra), QString::fromUtf8(c.expected));
    }
    // the hostile list runs as a plain list and deletes nothing
    auto q = kv::CreateNativeQuery(connection.get());
    // The raw text goes to BuildSQL directly, without RecordReportTypes before it, so BuildSQL has
    // to reduce the list to integers by itself.
    q->SetSQL(TFFormDocumentReportSelect::BuildSQL("3,4); delete from treports;--"));
    q->Open();
    q->Close();
    EXPECT_EQ(SqlRows(files.database(), "select count(*) from treports").at(0).at(0), "4");
}

// --- The shipped templates and the print action --------------------------------------------------

TEST_F(ReportModule, ShippedTemplatesAreCopiedOnlyWhenMissing)
{
    for (const char* name : {"order.fr3", "invoice.fr3", "client.fr3"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(QFileInfo::exists(folders.ReportsPath + name));
    }
    // A file that already exists counts as the user's own, whatever it contains. Only the removed
    // client.fr3 may be copied and reported.
    WriteTemplate("order.fr3", "mine");
    QFile::remove(folders.ReportsPath + "client.fr3");
    EXPECT_EQ(CopyShippedTemplates(ShippedTemplatesFolder(), folders.ReportsPath), QStringList({"client.fr3"}));
    EXPECT_EQ(ReadFileBytes(folders.ReportsPath + "order.fr3"), "mine");
    // the blank one new reports are made from
    auto blank = LoadTemplate(ReportMaket());
    EXPECT_EQ(blank->Tag(), "TfrxReport");
    EXPECT_TRUE(ReportMaket().contains("[Page#]"));
}

namespace {

// Chooses the row of the given report id in the choice dialog once it shows, as the user would;
// the designer refused, the user closes the dialog. Answers while the returned object lives.
std::shared_ptr<QObject> ChooseReport(int reportId, bool designer, QString* shownTypes = nullptr)
{
    // The context owns the timer and is the receiver of its connection, so polling ends when the
    // caller lets go of the returned pointer. A caller that drops the result at once gets no
    // answer, and the modal dialog would then wait.
    auto context = std::make_shared<QObject>();
    auto* poll = new QTimer(context.get());
    // Pointers are captured by value, so the string behind shownTypes has to live until the dialog
    // has been answered.
    QObject::connect(poll, &QTimer::timeout, context.get(), [=] {
        TFFormDocumentReportSelect* form = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TFFormDocumentReportSelect*>(w); f && f->isVisible())
                form = f;
        // The grid loads its rows after the dialog is shown. Until both have happened the timer
        // just tries again 10 ms later.
        if (!form || !form->Grid()->DataLoaded())
            return;
        // Stopped before anything is executed, because the actions below may run an event loop of
        // their own, in which a live timer would enter this code a second time.
        poll->stop();
        if (shownTypes) {
            QStringList names;
            // Collects the report ids in the order of the rows on screen, so callers check the
            // content of the list and its sorting in one comparison such as "3,2".
            for (int i = 0; i < form->Grid()->RowCount(); ++i)
                names << QString::number(form->Grid()->RowAt(i)->ID);
            *shownTypes = names.join(',');
        }
        for (int i = 0; i < form->Grid()->RowCount(); ++i)
            if (form->Grid()->RowAt(i)->ID == reportId)
                form->Grid()->FocusRow(form->Grid()->RowAt(i), false);
        // The action's state follows the focused row, and the row has just changed, so it is
        // brought up to date before an action is executed.
        form->aReportPrintUpdate();
        if (designer)
            form->aEditDesignExecute();
        else
            form->aReportPrintExecute();
        // After a refused designer the dialog is still open. Closing it lets the modal call in the
        // test return; after a normal choice it is already hidden and this does nothing.
        if (form->isVisible())
            form->aCloseExecute();
    });
    poll->start(10);
    return context;
}

// Returns the first open preview or null. It cannot tell two apart, so a caller that opens several
// in turn has to delete each before the next.
TfReportPreview* OpenPreview()
{
    for (kv::TfBaseChildForm* f : kv::TfBaseChildForm::OpenForms())
        if (auto* w = qobject_cast<TfReportPreview*>(f))
            return w;
    return nullptr;
}

} // namespace

TEST_F(ReportModule, PrintRecordReportWithTheShippedForms)
{
    // One client, one order and two order lines are enough for the three forms: the order form and
    // the invoice are looked up by order 9, the client card by client 4.
    Exec("insert into tadm_clients (fid, fclientid, fname, fphone, femail, finn) values (4, 'К-4', 'ИП Петров', "
         "'+7 900', 'p@x.ru', '5001')");
    Exec("insert into tadm_order (fid, fnumber, fidadm_clients, fcreatedate) values (9, 'З-0009', 4, '2026-03-02')");
    Exec("insert into tadm_orderproducts (fid, fidadm_order, fnumber, fname, fqty, fprice, famount) values "
         "(1, 9, 'A1', 'Пила дисковая', 2, 100, 200)");
    Exec("insert into tadm_orderproducts (fid, fidadm_order, fnumber, fname, fqty, fprice, famount) values "
         "(2, 9, 'B2', 'Сверло 6 мм', 10, 5.5, 55)");
    struct Case {
        const char* name;
        const char* variable;
        int reportId;
        int recordId;
        QStringList expected;
    };
    // The name of the variable decides which record the number means: 9 is an order for IDOrder, 4
    // a client for IDClient. The stored date 2026-03-02 is expected as 02.03.2026.
    const Case cases[] = {
        {"order form", "IDOrder", 1, 9, {"Заказ № З-0009 от 02.03.2026", "Покупатель: ИП Петров", "Пила дисковая", "Сверло 6 мм"}},
        {"invoice", "IDOrder", 2, 9, {"Счет на оплату № З-0009 от 02.03.2026", "Сверло 6 мм"}},
        {"client card", "IDClient", 3, 4, {"Карточка клиента К-4", "ИП Петров", "+7 900", "5001"}},
    };
    ASSERT_TRUE(kv::ModuleHooks().PrintRecordReport);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Armed before the hook is called, which blocks in the choice dialog until a report is
        // picked. The object is held for the whole pass of the loop.
        const auto answer = ChooseReport(c.reportId, false);
        kv::ModuleHooks().PrintRecordReport(connection.get(), c.variable, "", "", c.recordId);
        TfReportPreview* w = OpenPreview();
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->Finished());
        const QStringList texts = AllTexts(w->Prepared());
        for (const QString& t : c.expected)
            EXPECT_TRUE(texts.contains(t)) << t.toStdString() << " in " << texts.join(" | ").toStdString();
        // Removes this preview so that OpenPreview finds the one of the next case and not this
        // one.
        delete w;
    }
}

TEST_F(ReportModule, ChoiceDialogOffersTheTypesAndGuardsTheDesigner)
{
    QString shown;
    const auto answer = ChooseReport(2, false, &shown);
    // Both variables start with values that differ from the expected ones, so the checks below
    // show that the call really wrote them.
    int id = 0;
    bool designer = true;
    EXPECT_TRUE(SelectDocumentReport(connection.get(), RecordReportTypes("3,4", "5"), &id, &designer));
    EXPECT_EQ(id, 2);
    EXPECT_FALSE(designer);
    EXPECT_EQ(shown, "3,2"); // "Карточка клиента", "Счет на оплату" by name
    const auto answerAll = ChooseReport(1, false, &shown);
    EXPECT_TRUE(SelectDocumentReport(connection.get(), "", &id, &designer));
    // An empty list of types offers all four reports. Their ids come out as 1, 3, 4, 2 since the
    // rows are sorted by name.
    EXPECT_EQ(shown, "1,3,4,2");

    // the designer: only when one is installed, and only with the right
    bool designed = false;
    // The assignment inside the lambda records the call and also returns true. The designer is now
    // installed, so what stops it below is the missing right alone.
    SetReportDesignerHook([&](QWidget*, TfrxReport&, const QString&) { return designed = true; });
    kv::AppUser().SetConnection(connection.get());
    kv::AppUser().SetUserType(77); // a role without grants
    QStringList denied;
    kv::SetRightDeniedHandler([&](const QString& m) { denied << m; });
    const auto answerDesigner = ChooseReport(1, true);
    // The refusal leaves the dialog open and the helper closes it, so no report was chosen and the
    // call returns false.
    EXPECT_FALSE(SelectDocumentReport(connection.get(), "1", &id, &designer));
    kv::SetRightDeniedHandler(nullptr);
    // The user is shared by the whole process, so its type and connection are put back before the
    // checks.
    kv::AppUser().SetUserType(0);
    kv::AppUser().SetConnection(nullptr);
    EXPECT_EQ(denied.size(), 1);
    EXPECT_FALSE(designed);
}

TEST_F(ReportModule, ChoiceDialogScreenshot)
{
    auto toolbar = ToolbarIconSet();
    auto icons = ToolbarIconSet("Icons16");
    // The source hands out raw pointers into the two icon sets held by this function. It has to be
    // taken off before they are destroyed, which the last line does.
    kv::SetGridImageSource([&] { return kv::TGridImages{toolbar.get(), nullptr, icons.get(), nullptr, nullptr}; });
    TFFormDocumentReportSelect form(connection.get(), "");
    form.resize(460, 360);
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(form.Grid()->DataLoaded(), 10000);
    QTRY_VERIFY(form.aReportPrint->isEnabled());
    EXPECT_FALSE(form.ButtonReportToPdf->isVisible());
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(form.grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/reportselect.png")));
    form.aCloseExecute();
    // Closing without a choice leaves the result 0, the value that stands for no report.
    EXPECT_EQ(form.Result(), 0);
    kv::SetGridImageSource(nullptr);
}

// --- The new-report dialog ----------------------------------------------------------------------

TEST_F(ReportModule, NewReportDialogModes)
{
    Exec("insert into treports (fid, fname, ftype, fsourcefilename) values (10, 'Другой счет', 3, 'inv2.fr3')");
    struct Case {
        const char* name;
        int mode; // 0 list, 1 file, 2 blank
        int expectedCode;
    };
    // Choosing from the list passes on the id of the selected report, here 10, because "Другой
    // счет" is first by name and preselected. The other two ways have no source report and pass
    // -1.
    const Case cases[] = {{"from the list", 0, 10}, {"from a file", 1, -1}, {"blank", 2, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QStringList> results;
        // The dialog is not modal: the call returns at once and the answer arrives later through
        // the callback, which writes to the results list of this pass.
        TfFormReportAdd* form = ShowReportAddForm(
            connection.get(), 3, "", nullptr,
            [&](QObject*, int code, const QString& t1, const QString& t2, const QString& t3, const QString& t4) {
                results << QStringList{QString::number(code), t1, t2, t3, t4};
            });
        EXPECT_EQ(form->lbReportsList->count(), 2);
        EXPECT_EQ(form->lbReportsList->item(0)->text(), "Другой счет");
        EXPECT_TRUE(form->rbList->isChecked());
        EXPECT_FALSE(form->aOK->isEnabled()); // no name yet
        form->eReportName->setText("Новый счет");
        if (c.mode == 1) {
            // Choosing a file as the source takes OK away again, even with a name entered, until a
            // file is given as well.
            form->rbFile->setChecked(true);
            EXPECT_FALSE(form->aOK->isEnabled());
            form->feFile->SetText("/tmp/x.fr3");
        } else if (c.mode == 2) {
            form->rbBlank->setChecked(true);
        }
        ASSERT_TRUE(form->aOK->isEnabled());
        if (c.mode == 0) {
            // Docked in its tab: the box in the middle of the tab's panel.
            EXPECT_EQ(form->ChildDoc()->widget(), form->PCONTAINER);
            form->ChildDoc()->resize(640, 480);
            QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
            EXPECT_TRUE(form->PCONTAINER->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/reportadd.png")));
        }
        form->aOK->trigger();
        // The callback may come after the trigger has returned, so the test waits for it. The five
        // texts are the code, the way chosen, the name, the file and the report type.
        QTRY_COMPARE(results.size(), 1);
        EXPECT_EQ(results[0], QStringList({QString::number(c.expectedCode), QString::number(c.mode), "Новый счет",
                                           c.mode == 1 ? "/tmp/x.fr3" : "", "3"}));
        // The next pass needs a new window. While this one is still open, another call would just
        // bring it forward with its old callback.
        QTRY_VERIFY(!kv::FindChildForm<TfFormReportAdd>(0, false, true));
    }
}

TEST_F(ReportModule, NewReportDialogForATypeWithoutReports)
{
    // No report of type 16 exists, so there is nothing to choose from: the list is disabled and
    // the blank template is preselected. The name is passed in, which is why OK is available from
    // the start.
    TfFormReportAdd* form = ShowReportAddForm(connection.get(), 16, "Прайс", nullptr, nullptr);
    EXPECT_TRUE(form->rbBlank->isChecked());
    EXPECT_FALSE(form->rbList->isEnabled());
    EXPECT_FALSE(form->lbReportsList->isEnabled());
    EXPECT_TRUE(form->aOK->isEnabled());
    // a second call brings the same window forward
    EXPECT_EQ(ShowReportAddForm(connection.get(), 3, "", nullptr, nullptr), form);
    // The second call asked for type 3, and the window now lists that type's only report, id 2. So
    // the same window is used again, but its list follows the latest call.
    EXPECT_EQ(form->ReportIds(), QList<int>({2}));
}

// --- The print/export catalog window and the catalog parameters -------------------------------

namespace {

// Acts on the next modal dialog of the class that shows up.
template <class T>
void OnDialog(std::function<void(T&)> act)
{
    // Looks once after 20 ms and, if no visible dialog of the class is found, arms itself again.
    // It stops after the first one it has handled, so each expected dialog needs its own call,
    // made before the code that opens the dialog and blocks.
    QTimer::singleShot(20, [act] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) {
                act(*d);
                return;
            }
        OnDialog<T>(act);
    });
}

void OnCatalogParams(std::function<void(TfFormReportCatalogParams&)> act)
{
    OnDialog<TfFormReportCatalogParams>(std::move(act));
}

int CheckState(TfFormReportCatalogParams& d, int id)
{
    // The state comes back as the number of Qt::CheckState: 0 unchecked, 1 partly checked, 2
    // checked.
    return d.Tree->Model()->data(d.Tree->FindNodeByID(id), Qt::CheckStateRole).toInt();
}

void Check(TfFormReportCatalogParams& d, int id)
{
    // Goes through the model, as a click in the tree does, so that the states of the parent and of
    // the categories below follow.
    d.Tree->Model()->setData(d.Tree->FindNodeByID(id), Qt::Checked, Qt::CheckStateRole);
}

} // namespace

TEST_F(ReportModule, CatalogParamsKeepTheChosenCategories)
{
    CatalogFixture();
    WriteTemplate("catalog.fr3", CatalogTemplate());
    // Checking 5 leaves its parent 3 partly checked, which is stored as "^3,5". Checking 3 also
    // checks 5 and 6 and is stored as "3,5,6". With nothing checked the list is empty, and an
    // empty list prints the whole catalog.
    struct Case {
        const char* name;
        std::vector<int> checked;
        const char* stored;
        const char* sort;
        QStringList firstTexts; // of the prepared catalog
    } cases[] = {
        {"one sub-category and its parent partly", {5}, "^3,5", "FNUMBER", {"Раздел 3", "Раздел 5", "5-A", "5-B"}},
        {"nothing checked: the whole catalog", {}, "", "FNAME", {"Раздел 3", "3-A", "3-B", "Раздел 5"}},
        {"a parent with all below it", {3}, "3,5,6", "FNUMBER", {"Раздел 3", "3-A", "3-B", "Раздел 5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner block destroys the dialog before the file is read, so the second dialog
            // below can know the choice only from the file.
            TfFormReportCatalogParams dialog(connection.get());
            dialog.LoadParams("catalog.fr3");
            for (int id : {3, 5, 6, 7}) // a fresh dialog shows the last stored choice; start clean
                dialog.Tree->Model()->setData(dialog.Tree->FindNodeByID(id), Qt::Unchecked, Qt::CheckStateRole);
            for (int id : c.checked)
                Check(dialog, id);
            dialog.EditSort->SetItemValue(c.sort);
            dialog.aOKExecute();
            EXPECT_TRUE(dialog.Accepted());
        }
        kv::TProfileXML xml;
        ASSERT_TRUE(xml.LoadFromFile(CatalogSelectionFileName("catalog.fr3")));
        xml.CurrentIndex = 0;
        EXPECT_EQ(xml.GetValue("category-list", ""), c.stored);
        EXPECT_EQ(xml.GetValue("sort-field", ""), c.sort);

        // reopening shows the same checks and sort
        TfFormReportCatalogParams again(connection.get());
        again.LoadParams("catalog.fr3");
        EXPECT_EQ(again.CheckedCategoryList(), c.stored);
        EXPECT_EQ(again.EditSort->ItemValue(), c.sort);
        if (c.checked == std::vector<int>{5}) {
            EXPECT_EQ(CheckState(again, 5), Qt::Checked);
            EXPECT_EQ(CheckState(again, 3), Qt::PartiallyChecked);
            EXPECT_EQ(CheckState(again, 6), Qt::Unchecked);
        }
        // The first four lines are enough to tell the cases apart: with "^3,5" heading 3 is
        // followed directly by heading 5, otherwise by 3-A and 3-B.
        EXPECT_EQ(RunCatalog("catalog.fr3").mid(0, 4), c.firstTexts);
    }

    // an unreadable side file reads as the whole catalog sorted by number; cancel writes nothing
    WriteSelection("catalog.fr3", "7", "FNAME");
    // A valid selection of category 7 is stored first and then overwritten with text that is no
    // profile list. Opening for writing truncates the file, so nothing of the valid one remains.
    QFile bad(CatalogSelectionFileName("catalog.fr3"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<not a profile list");
    bad.close();
    TfFormReportCatalogParams dialog(connection.get());
    dialog.LoadParams("catalog.fr3");
    EXPECT_EQ(dialog.CheckedCategoryList(), "");
    EXPECT_EQ(dialog.EditSort->ItemValue(), "FNUMBER");
    dialog.aCancelExecute();
    EXPECT_FALSE(dialog.Accepted());
    // The file still holds the broken text byte for byte: neither loading it nor cancelling may
    // rewrite it.
    EXPECT_EQ(ReadFileBytes(CatalogSelectionFileName("catalog.fr3")), "<not a profile list");
}

TEST_F(ReportModule, CatalogReportWindowRunsPreviewPdfAndDesigner)
{
    CatalogFixture();
    WriteTemplate("catalog.fr3", CatalogTemplate());
    // A second report of type 0, the general type this window lists. It uses the test's own
    // template, so the texts to expect are known.
    Exec("insert into treports (fid, fguid, fname, ftype, fsortorder, faccessclient, fsourcefilename, fparams, "
         "fpreview) values (10, '{5B0F2A61-8C1E-4D3A-9E52-0A1B2C3D4E10}', 'Каталог весна', 0, 4, 0, "
         "'catalog.fr3', '', 1)");
    auto toolbar = ToolbarIconSet();
    auto icons = ToolbarIconSet("Icons16");
    kv::SetGridImageSource([&] { return kv::TGridImages{toolbar.get(), nullptr, icons.get(), nullptr, nullptr}; });
    TFFormReportSelect* form = ShowReportSelectForm(kv::NewChildDoc(), connection.get());
    form->ChildDoc()->resize(560, 320); // the tab shows the window's panel
    QTRY_VERIFY_WITH_TIMEOUT(form->Grid()->DataLoaded(), 10000);
    // general reports only: the shipped catalog and this one, not the order form
    EXPECT_EQ(form->Grid()->RowCount(), 2);
    form->Grid()->FocusRow(form->Grid()->FindRowByID(10), false);
    QTRY_VERIFY(form->aReportPrint->isEnabled());
    EXPECT_EQ(form->FocusedFileName(), "catalog.fr3");
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(form->PCONTAINER->isVisible());
    EXPECT_TRUE(form->PCONTAINER->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/reportselectcatalog.png")));

    auto previews = [] {
        QList<TfReportPreview*> out;
        for (kv::TfBaseChildForm* f : kv::TfBaseChildForm::OpenForms())
            if (auto* p = qobject_cast<TfReportPreview*>(f))
                out << p;
        return out;
    };
    // cancelled parameters: no preview
    OnCatalogParams([](TfFormReportCatalogParams& d) { d.aCancelExecute(); });
    form->aReportPrintExecute();
    EXPECT_TRUE(previews().isEmpty());

    // confirmed: the preview shows the chosen category
    OnCatalogParams([](TfFormReportCatalogParams& d) {
        // Category 6 makes its parent 3 partly chosen, so the preview below shows heading 3
        // without products, then heading 6 with 6-A and 6-B.
        Check(d, 6);
        d.resize(420, 460);
        QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
        EXPECT_TRUE(d.grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/reportcatalogparams.png")));
        d.aOKExecute();
    });
    form->aReportPrintExecute();
    ASSERT_EQ(previews().size(), 1);
    TfReportPreview* preview = previews().first();
    // Here the preview prepares its report from the event loop, so the test has to wait for it
    // before the texts are read.
    QTRY_VERIFY_WITH_TIMEOUT(preview->Finished(), 10000);
    const QStringList shown = AllTexts(preview->Prepared());
    EXPECT_EQ(shown, QStringList({"Раздел 3", "Раздел 6", "6-A", "6-B"}));

    // the PDF export asks nothing and uses the stored selection
    const QString pdf = QDir(files.dataDir()).filePath("catalog.pdf");
    SaveFileAnswer saved(pdf);
    form->aReportToPdfExecute();
    EXPECT_TRUE(saved->accepted);
    EXPECT_TRUE(ReadFileBytes(pdf).startsWith("%PDF"));
    // The export opened no parameters dialog and yet gives the texts of the preview. So it read
    // the selection that the confirmed dialog had stored.
    EXPECT_EQ(AllTexts(dmReport->Prepared()), shown);

    // the designer: refused without the right, opened with it
    EXPECT_TRUE(form->aEditDesign->isEnabled());
    kv::AppUser().SetConnection(connection.get());
    // The connection is given to the user first, because the right is looked up for this role in
    // the database.
    kv::AppUser().SetUserType(77); // a role without grants
    QStringList denied;
    kv::SetRightDeniedHandler([&](const QString& m) { denied << m; });
    form->aEditDesignExecute();
    kv::SetRightDeniedHandler(nullptr);
    kv::AppUser().SetUserType(0);
    EXPECT_EQ(denied.size(), 1);
    EXPECT_EQ(kv::FindChildForm<TfPrintCatalogDesigner>(0, false, false), nullptr);
    // with it: this template has none of the catalog's pages, so the designer says so and closes
    DialogAnswer answer("aOK");
    form->aEditDesignExecute();
    kv::AppUser().SetConnection(nullptr);
    EXPECT_TRUE(answer.shown);
    EXPECT_EQ(answer.text, "Тип отчета отличается от \"Каталог товаров\". Настройка не возможна.");
    // The window closes itself after the message, possibly later than the call returns, so its
    // disappearance is waited for.
    QTRY_COMPARE(kv::FindChildForm<TfPrintCatalogDesigner>(0, false, false), nullptr);
    kv::SetGridImageSource(nullptr);
}

TEST_F(ReportModule, ShippedCatalogPrintsEveryPage)
{
    CatalogFixture();
    // One product gets a price that is easy to recognise; the checks below find its texts by the
    // name "Товар 3B".
    Exec("update tproducts set fprice = 1234.5 where fnumber = '3-B'");
    // The title and the phone as stored now, not as the program read them at its start.
    kv::AppConst().CatalogTitle = QStringLiteral("Каталог 2026");
    StoreSetting(11, "Каталог 2027");
    StoreSetting(18, "+7 495 000-00-00");
    // the same template with the special price shown from the price column
    auto special = kv::report::TfrxReport::LoadFromFile(folders.ReportsPath + "catalog.fr3");
    ASSERT_TRUE(special);
    // The shipped description has an empty special price line, and the column name is put right
    // after its equals sign. Saved under another name, it leaves catalog.fr3 as shipped for the
    // first pass.
    special->SetAttr("ReportOptions.Description.Text",
                     special->Attr("ReportOptions.Description.Text")
                         .replace("PRODUCT_FIELD_SPECPRICE=", "PRODUCT_FIELD_SPECPRICE=FPRICE"));
    ASSERT_TRUE(special->SaveToFile(folders.ReportsPath + "special.fr3"));

    for (const char* name : {"catalog.fr3", "special.fr3"}) {
        SCOPED_TRACE(name);
        const bool withSpecial = QString(name) == "special.fr3";
        QStringList log;
        kv::AppLog().SetHandler([&](const QString& line, int, int) { log << line; });
        PrepareReportModule(connection.get(), name, 0)->LoadAndDesignReport();
        kv::AppLog().SetHandler(nullptr);
        const TfrxPreparedReport& prepared = dmReport->Prepared();
        const auto pages = PageTexts(prepared);
        // Cover, contents, two product pages and the back page. The indexes used below count from
        // 0, so page 3 of the catalog is pages[2].
        ASSERT_EQ(pages.size(), 5u);
        // cover and back page: the catalog title and the company
        EXPECT_TRUE(pages[0].contains("Каталог 2027"));
        EXPECT_TRUE(pages[0].contains("ООО «Ромашка»"));
        EXPECT_TRUE(pages[4].contains("ООО «Ромашка»"));
        EXPECT_TRUE(pages[4].join("\n").contains("+7 495 000-00-00"));
        // contents: each category with the page its heading printed on
        const QStringList toc = pages[1];
        // The title and a pair of heading and page number for each of the five categories make 1 +
        // 5 * 2 = 11 texts at least.
        ASSERT_GE(toc.size(), 11);
        EXPECT_EQ(toc.mid(0, 5), QStringList({"Содержание", "Инструмент", "3", "Инструмент / Пилы", "3"}));
        for (int i = 1; i + 1 < toc.size(); i += 2) {
            const QString heading = toc[i];
            const int page = toc[i + 1].toInt();
            // Only pages 3 and 4 hold products. The range is asserted before the number is used as
            // an index, since a text that is no number would give 0 and then index -1.
            ASSERT_GE(page, 3);
            ASSERT_LE(page, 4);
            EXPECT_TRUE(pages[size_t(page - 1)].contains(heading)) << heading.toStdString();
        }
        // product pages: number, name, price of the price column; page numbers below
        const QStringList products = pages[2] + pages[3];
        // A product prints its number, name and price in that order, so the neighbours of the name
        // are the other two. The index must be above 0 for at - 1 to exist.
        const int at = products.indexOf("Товар 3B");
        ASSERT_GT(at, 0);
        EXPECT_EQ(products[at - 1], "3-B");
        // Only the end of 1234,50 is compared, so the check does not depend on how the thousands
        // are set apart.
        EXPECT_TRUE(products[at + 1].contains("234,50")) << products[at + 1].toStdString();
        // Both sides are booleans: the special price must be there in special.fr3 and must be
        // missing in catalog.fr3.
        EXPECT_EQ(products[at + 2].contains("Цена по акции: 1") && products[at + 2].contains("234,50"), withSpecial);
        EXPECT_TRUE(pages[2].contains("3"));
        // products stand side by side in columns
        auto rectOf = [&](const QString& text) {
            for (const auto& item : prepared.Pages()[2].items)
                if (item.kind == TfrxPreparedItem::Text && item.text == text)
                    return item.rect;
            return QRectF();
        };
        // The same top means the same row, and B starting right of A's right edge means they do
        // not overlap. A text that is not found gives an empty rectangle, and then the second
        // check fails.
        EXPECT_EQ(rectOf("3-A").top(), rectOf("3-B").top());
        EXPECT_GT(rectOf("3-B").left(), rectOf("3-A").right());
        // the only fault: the filter category the hook is not set for
        EXPECT_EQ(log.size(), 1) << log.join("\n").toStdString();
    }
    kv::AppConst().CatalogTitle.clear();
    kv::AppConst().CompanyPhone.clear();
}

// --- The printed-catalog designer over the shipped template ------------------------------------

namespace {

QStringList PreparedTexts(TfPrintCatalogDesigner& d)
{
    return AllTexts(d.Prepared());
}

// The position in side.objects is also the row in the side's list of objects, so tests pass it
// straight to setCurrentRow. The result is -1 when no object has that name, and setCurrentRow(-1)
// would select nothing.
int SideRow(TfPrintCatalogDesigner::TPageSide& side, const QString& objectName)
{
    for (size_t i = 0; i < side.objects.size(); ++i)
        if (side.objects[i].ObjectName == objectName)
            return int(i);
    return -1;
}

} // namespace

// Replaces the content of the file. If the file cannot be opened it does nothing and reports
// nothing, so the caller sees that only in its own later checks.
void WriteFileBytesForTest(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// Adds to the base fixture what the catalog designer needs: products to show, a title and a user
// with a connection. The same title goes into AppConst and into the stored setting 11, so the
// tests do not depend on which of the two a page is filled from.
class PrintCatalogDesigner : public ReportModule {
protected:
    void SetUp() override
    {
        ReportModule::SetUp();
        CatalogFixture();
        kv::AppConst().CatalogTitle = QStringLiteral("Каталог 2027");
        StoreSetting(11, "Каталог 2027");
        kv::AppUser().SetConnection(connection.get()); // the designer checks its right
    }
    // Hooks and user are cleared before the base class runs, because the base destroys the
    // connection that the user still points at.
    void TearDown() override
    {
        TColorPickButton::PickHook() = nullptr;
        TfPrintCatalogDesigner::PictureDialogHook() = nullptr;
        PrintCatalogSizeEditHook() = nullptr;
        kv::AppConst().CatalogTitle.clear();
        kv::AppUser().SetConnection(nullptr);
        ReportModule::TearDown();
    }
    // Returns the designer window, or null when opening was refused. While one is open, another
    // call returns that same window whatever file is named.
    TfPrintCatalogDesigner* Open(const QString& file = "catalog.fr3")
    {
        return OpenPrintCatalogDesigner(nullptr, connection.get(), file);
    }
    QString Stored(TfPrintCatalogDesigner& d, const QString& key) { return d.Settings().RawValue(key); }
    kvtest::IconSetImages images;
};

TEST_F(PrintCatalogDesigner, PagesTabsFieldsAndPreview)
{
    TfPrintCatalogDesigner* d = Open();
    ASSERT_NE(d, nullptr);
    d->ChildDoc()->resize(1100, 720);
    // Opening shows the stored design: nothing to save, nothing to ask on closing.
    EXPECT_FALSE(d->Settings().Modified);
    EXPECT_FALSE(d->aCommit->isEnabled());
    // The general tab comes first, followed by one tab for each of the four pages. Tab 1 is the
    // cover, which is Sides()[0].
    EXPECT_EQ(d->Tabs->Tabs()->TabCount(), 5);
    // the general tab shows every page: one category, one product
    const QStringList all = PreparedTexts(*d);
    // The design preview holds four pages where the printed catalog has five, because it takes one
    // category with one product as a sample.
    EXPECT_EQ(d->Prepared().PageCount(), 4);
    EXPECT_TRUE(all.contains("Каталог 2027"));
    EXPECT_TRUE(all.contains("Содержание"));
    EXPECT_EQ(all.filter(QRegularExpression("^Товар ")).size(), 1);

    // a second opening brings this one forward without reloading
    const int previews = d->PreviewCount();
    EXPECT_EQ(Open("other.fr3"), d);
    EXPECT_EQ(d->PreviewCount(), previews);

    // the field choices: the price column by default, "не задано" clears the special price
    EXPECT_EQ(d->EditPrice->ItemValue(), "FPRICE");
    EXPECT_EQ(d->EditAttrNumber->ItemValue(), "[qProducts.\"FNUMBER\"]");
    d->EditPriceSpec->SetItemValue("NONE");
    // Setting the value from code is not the user's choice, so the handler for a chosen field is
    // called explicitly. "NONE" is stored as nothing after the equals sign.
    d->FieldChosen(d->EditPriceSpec);
    EXPECT_TRUE(d->Report()->DescriptionLines().contains("PRODUCT_FIELD_SPECPRICE="));

    // no contents: its tab goes, the preview leaves the page out, "Сохранить" is offered
    auto& toc = d->Sides()[1];
    // Read as a rule: saving may be on offer only if something has been modified.
    EXPECT_FALSE(d->aCommit->isEnabled() && !d->Settings().Modified);
    toc.pageCheck->click();
    EXPECT_EQ(d->Tabs->Tabs()->TabCount(), 4);
    EXPECT_FALSE(PreparedTexts(*d).contains("Содержание"));
    EXPECT_TRUE(d->aCommit->isEnabled());

    // the cover tab shows the cover alone, whatever the check boxes say
    d->Tabs->SetActivePage(1);
    EXPECT_EQ(d->Prepared().PageCount(), 1);
    EXPECT_TRUE(PreparedTexts(*d).contains("Каталог 2027"));

    // OK writes the template: the contents page stays off in the printed catalog
    d->aCommitExecute();
    EXPECT_FALSE(d->aCommit->isEnabled());
    // Reads the file again from ReportsPath through the module, so this checks the saved template
    // and not the designer's copy in memory.
    EXPECT_FALSE(RunCatalog("catalog.fr3").contains("Содержание"));
}

TEST_F(PrintCatalogDesigner, ObjectsBackgroundsAndTheSizeDialog)
{
    TfPrintCatalogDesigner* d = Open();
    ASSERT_NE(d, nullptr);
    auto& cover = d->Sides()[0];
    d->Tabs->SetActivePage(1);
    // Settings of an object are stored under page name, object name and property, so the font size
    // has the key objects.PAGE_TITLE.TitleCaption.Font.Size.
    const QString prefix = "objects.PAGE_TITLE.TitleCaption.";

    // a text object: its font panel, a red frame in the preview
    const int caption = SideRow(cover, "TitleCaption");
    ASSERT_GE(caption, 0);
    cover.memos->setCurrentRow(caption);
    ASSERT_NE(d->CurrentObject(), nullptr);
    EXPECT_FALSE(d->POBJFONT->isHidden());
    EXPECT_TRUE(d->POBJIMAGE->isHidden());
    EXPECT_TRUE(d->POBJSHAPE->isHidden());
    EXPECT_FALSE(d->aOBGIMAGE_Select->isEnabled());
    // Searches the first page of the current preview. The pair (-1, no colour) means the text is
    // not there, which is different from 0, a text without a frame.
    auto frameOf = [&](const QString& text) {
        for (const auto& item : d->Prepared().Pages()[0].items)
            if (item.text == text)
                return std::pair{int(item.frameTyp), item.frameColor};
        return std::pair{-1, QColor()};
    };
    EXPECT_EQ(frameOf("Каталог 2027"), (std::pair{15, QColor(Qt::red)}));
    d->ChildDoc()->resize(1400, 800); // the tab shows the window's panel
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(d->PCONTAINER->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/printcatalogdesigner.png")));
    // the splitter between the settings and the preview moves the border
    auto* splitter = d->PCONTAINER->findChild<QWidget*>(QStringLiteral("sSplitter1"));
    auto* settingsSide = d->PCONTAINER->findChild<QWidget*>(QStringLiteral("pPages"));
    ASSERT_TRUE(splitter && settingsSide);
    const int settingsWidth = settingsSide->width();
    kvtest::Drag(splitter, QPoint(2, 50), QPoint(40, 0));
    // The mouse moves 40 pixels to the right and the left side grows by just that; where in the
    // splitter the drag began does not count.
    EXPECT_EQ(settingsSide->width(), settingsWidth + 40);

    // "Шрифт": a chosen font shows in the controls and is stored; a cancelled dialog changes nothing
    EXPECT_TRUE(d->aFont->isEnabled());
    TfPrintCatalogDesigner::FontDialogHook() = [](QFont& font) {
        font = QFont(QStringLiteral("DejaVu Serif"), 22);
        return true;
    };
    d->aFont->trigger();
    EXPECT_EQ(d->sFontSize->currentText(), "22");
    EXPECT_EQ(Stored(*d, prefix + "Font.Size"), "22");
    EXPECT_EQ(d->sFontName->currentFont().family(), QFont(QStringLiteral("DejaVu Serif")).family());
    // This hook changes the font and still returns false, as a dialog that was cancelled after
    // trying a size. The size must stay 22.
    TfPrintCatalogDesigner::FontDialogHook() = [](QFont& font) {
        font = QFont(QStringLiteral("DejaVu Sans"), 8);
        return false;
    };
    d->aFont->trigger();
    EXPECT_EQ(Stored(*d, prefix + "Font.Size"), "22");
    // Taken off here because TearDown clears the other hooks but not this one.
    TfPrintCatalogDesigner::FontDialogHook() = nullptr;

    // a size that is no number stores 12
    d->sFontSize->setCurrentText("abc");
    EXPECT_EQ(Stored(*d, prefix + "Font.Size"), "12");
    // Font heights are negative pixel sizes at 96 dpi: 12 points * 96 / 72 = 16, stored as -16.
    EXPECT_EQ(d->Report()->FindByName("TitleCaption")->Attr("Font.Height"), "-16");

    // the size dialog: an unchanged field applies nothing, a changed one all four at once;
    // alignment items store their dialog index and set the object's code
    PrintCatalogSizeEditHook() = [&](TfPrintCatalogSizeEdit& dialog) {
        EXPECT_TRUE(dialog.rgHAlign->isEnabled());
        dialog.EditExit(dialog.eTop);
        EXPECT_EQ(dialog.ApplyCount(), 0);
        dialog.eTop->setValue(333);
        dialog.EditExit(dialog.eTop);
        EXPECT_EQ(dialog.ApplyCount(), 1);
        dialog.HAlignItems->button(3)->click();
        EXPECT_EQ(Stored(*d, prefix + "HAlign"), "3");
        EXPECT_EQ(d->Report()->FindByName("TitleCaption")->Attr("HAlign"), "haBlock");
        dialog.HAlignItems->button(2)->click();
        EXPECT_EQ(Stored(*d, prefix + "HAlign"), "2");
        EXPECT_EQ(d->Report()->FindByName("TitleCaption")->Attr("HAlign"), "haRight");
    };
    d->aResizeObject->trigger();
    EXPECT_EQ(Stored(*d, prefix + "Top"), "333");
    // Only the top was changed, yet the left is stored too, because one change applies all four
    // values.
    EXPECT_EQ(Stored(*d, prefix + "Left"), "0");
    EXPECT_EQ(d->Report()->FindByName("TitleCaption")->Top(), 333);

    // picture and shape objects: their own panels, no alignment
    cover.memos->setCurrentRow(SideRow(cover, "TitleLogo"));
    EXPECT_FALSE(d->POBJIMAGE->isHidden());
    EXPECT_TRUE(d->aOBGIMAGE_Select->isEnabled());
    cover.memos->setCurrentRow(SideRow(cover, "TitleStripe"));
    EXPECT_FALSE(d->POBJSHAPE->isHidden());
    EXPECT_FALSE(d->aOBGIMAGE_Clear->isEnabled());
    PrintCatalogSizeEditHook() = [](TfPrintCatalogSizeEdit& dialog) {
        EXPECT_FALSE(dialog.rgHAlign->isEnabled());
        EXPECT_FALSE(dialog.rgVAlign->isEnabled());
    };
    d->aResizeObject->trigger();
    TColorPickButton::PickHook() = [](const QColor&) { return QColor(0, 128, 0); };
    d->OBJSHAPECOLOR1->click();
    EXPECT_EQ(Stored(*d, "objects.PAGE_TITLE.TitleStripe.Color"), "#008000");

    // switching tabs drops every frame
    d->Tabs->SetActivePage(0);
    // The frame belongs to the selection in the preview, so after the switch the same text has
    // frame type 0.
    EXPECT_EQ(frameOf("Каталог 2027").first, 0);

    // the cover background: a gradient kind and colours rebuild the page picture
    d->Tabs->SetActivePage(1);
    TColorPickButton::PickHook() = [](const QColor&) { return QColor(255, 0, 0); };
    cover.colorBegin->click();
    cover.gradientType->setCurrentIndex(3);
    // setCurrentIndex from code does not emit activated, which Qt keeps for choices by the user.
    // It is sent by hand so that the handler runs.
    emit cover.gradientType->activated(3);
    EXPECT_EQ(Stored(*d, "pages.title.gradient.type"), "3");
    EXPECT_EQ(Stored(*d, "pages.title.gradient.color1"), "#FF0000");
    const QImage back = QImage::fromData(d->Report()->Pages()[0]->BackPictureData());
    EXPECT_EQ(back.size(), QSize(2481, 3508));
    // Compared with a margin, since a pixel of a gradient need not have exactly the chosen colour.
    EXPECT_GT(back.pixelColor(0, 0).red(), 200);
    const int renders = d->Backgrounds().RenderCount();
    d->UpdatePageBackground(0, false); // nothing changed: the kept picture serves
    EXPECT_EQ(d->Backgrounds().RenderCount(), renders);
    // the end colour of the back page is stored and applied on change too
    auto& backSide = d->Sides()[3];
    TColorPickButton::PickHook() = [](const QColor&) { return QColor(0, 0, 255); };
    backSide.colorEnd->click();
    EXPECT_EQ(Stored(*d, "pages.back.gradient.color2"), "#0000FF");
    // Just one more rendering: the changed back page is drawn again, and the cover keeps its
    // picture.
    EXPECT_EQ(d->Backgrounds().RenderCount(), renders + 1);

    // closing after changes and answering No saves report.dat and the template, then closes
    ASSERT_TRUE(d->Settings().Modified);
    // Copied now, because the window and its settings are gone by the time the file is looked for.
    const QString dataFile = d->Settings().DataFile();
    DialogAnswer answer("aNo");
    // QPointer becomes null when the window is deleted, which is how the wait below notices the
    // closing. The plain pointer d must not be used after that.
    QPointer<TfPrintCatalogDesigner> window(d);
    d->CloseChild();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window; }, 10000));
    EXPECT_TRUE(answer.text.startsWith("Макет дизайна был изменене."));
    EXPECT_TRUE(QFile::exists(dataFile));
    auto saved = kv::report::TfrxReport::LoadFromFile(folders.ReportsPath + "catalog.fr3");
    EXPECT_EQ(saved->FindByName("TitleCaption")->Top(), 333);
    EXPECT_FALSE(saved->Pages()[0]->BackPictureData().isEmpty());
}

TEST_F(PrintCatalogDesigner, DesignTemplateCarriesTheLookToAnotherTemplate)
{
    // Both templates start out equal, so any difference found later in other.fr3 came from the
    // design template.
    QFile::copy(folders.ReportsPath + "catalog.fr3", folders.ReportsPath + "other.fr3");
    TfPrintCatalogDesigner* d = Open();
    ASSERT_NE(d, nullptr);
    auto& cover = d->Sides()[0];
    d->Tabs->SetActivePage(1);
    cover.memos->setCurrentRow(SideRow(cover, "TitleCaption"));
    d->sFontSize->setCurrentText("40");
    TColorPickButton::PickHook() = [](const QColor&) { return QColor(0, 0, 255); };
    cover.colorBegin->click();
    const QString picture = QDir(files.dataDir()).filePath("logo.png");
    QImage logo(20, 20, QImage::Format_ARGB32);
    logo.fill(Qt::yellow);
    logo.save(picture);
    // Stands in for the file dialog and returns the yellow picture, which becomes the second
    // background picture of the cover.
    TfPrintCatalogDesigner::PictureDialogHook() = [&](const QString&) { return picture; };
    d->ImageSelect(0, false);
    EXPECT_TRUE(cover.image2Clear->isEnabled());

    // a hostile name is refused before anything is written
    OnDialog<TfInputDialog>([](TfInputDialog& i) {
        i.EditValue->SetText("../evil");
        i.OK();
    });
    // Two dialogs follow each other in one call: the name input, answered by OnDialog, and the
    // message, answered by this object. Both must be armed before the action is executed.
    DialogAnswer refused("aOK");
    d->aSaveTemplateExecute();
    EXPECT_TRUE(refused.shown);
    EXPECT_FALSE(QDir(d->Folders().Root + "evil").exists());

    OnDialog<TfInputDialog>([](TfInputDialog& i) {
        i.EditValue->SetText("Зима");
        i.OK();
    });
    DialogAnswer saved("aOK");
    d->aSaveTemplateExecute();
    EXPECT_EQ(saved.text, "Дизайн печатного каталога скопирован в новый шаблон «Зима»");
    const QString folder = d->Folders().Templates + "Зима/";
    EXPECT_TRUE(QImage(folder + "trumb.1.jpg").width() > 0);
    // The picture is copied into the template's folder under its settings key, so the design
    // template does not depend on logo.png staying where it was.
    EXPECT_TRUE(QFile::exists(folder + "pages.title.bg2.image.png"));
    EXPECT_FALSE(d->Settings().Modified);

    // saving again under the same name asks; No changes nothing
    WriteFileBytesForTest(folder + "trumb.1.jpg", "old");
    OnDialog<TfInputDialog>([](TfInputDialog& i) {
        i.EditValue->SetText("Зима");
        i.OK();
    });
    DialogAnswer replace("aNo");
    d->aSaveTemplateExecute();
    EXPECT_TRUE(replace.text.contains("уже существует"));
    EXPECT_EQ(ReadFileBytes(folder + "trumb.1.jpg"), "old");
    // Puts a real thumbnail back after the marker. QFile::copy does not overwrite an existing
    // file, hence the detour by a new name, removal and renaming.
    QFile::copy(d->Settings().Folder + "/trumb.1.jpg", folder + "trumb.new.jpg");
    QFile::remove(folder + "trumb.1.jpg");
    QFile::rename(folder + "trumb.new.jpg", folder + "trumb.1.jpg");
    d->aCloseExecute();
    // The designer is a single window, so the first has to be gone before other.fr3 can get its
    // own.
    QTRY_COMPARE(kv::FindChildForm<TfPrintCatalogDesigner>(0, false, false), nullptr);

    // another template's designer takes the design template over
    TfPrintCatalogDesigner* other = Open("other.fr3");
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other, d);
    OnDialog<TfPrintCatalogMaketSelect>([](TfPrintCatalogMaketSelect& m) {
        EXPECT_TRUE(m.Items().contains("Зима"));
        m.lvItems->setCurrentRow(m.Items().indexOf("Зима"));
        // If the template cannot be selected the dialog is closed all the same. The modal call
        // then returns and the checks below fail, where otherwise the test would hang.
        if (m.aSelect->isEnabled())
            m.aSelectExecute();
        else
            m.aCloseExecute();
    });
    DialogAnswer updated("aOK");
    other->aDesignemplateExecute();
    EXPECT_EQ(updated.text, "Дизайн печатного каталога обновлен.");
    // The size 40 set in the first designer arrives here: 40 * 96 / 72 = 53.3, stored as -53.
    EXPECT_EQ(other->Report()->FindByName("TitleCaption")->Attr("Font.Height"), "-53");
    EXPECT_EQ(other->Sides()[0].colorBegin->Color(), QColor(0, 0, 255));
    EXPECT_TRUE(QFile::exists(other->Settings().Folder + "/pages.title.bg2.image.png"));
    const QImage back = QImage::fromData(other->Report()->Pages()[0]->BackPictureData());
    ASSERT_FALSE(back.isNull());
    // Yellow is high in both red and green, while the blue set for the gradient has neither. Both
    // checks together show the picture lying over the gradient.
    EXPECT_GT(back.pixelColor(10, 10).red(), 200); // the yellow background picture
    EXPECT_GT(back.pixelColor(10, 10).green(), 200);
}

TEST_F(PrintCatalogDesigner, LayoutDesignerOpensTheCatalogTemplateInTheReportDesigner)
{
    InstallReportDesigner();
    TfPrintCatalogDesigner* d = Open();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->aExecuteDesign->isEnabled());
    // Kept only to compare the address after the designer has closed; the report itself is owned
    // by the catalog designer.
    const TfrxReport* designed = nullptr;
    QString title;
    // Runs inside the trigger below and closes the layout designer by its own action, so that the
    // call returns. The cast to a reference throws if another kind of dialog is passed.
    TfReportDesigner::DialogHook() = [&](QDialog& dialog) {
        auto& designer = dynamic_cast<TfReportDesigner&>(dialog);
        designed = &designer.Model().Report();
        title = designer.windowTitle();
        designer.aClose->trigger();
    };
    d->aExecuteDesign->trigger();
    TfReportDesigner::DialogHook() = nullptr;
    // The same address means the layout designer works on the catalog designer's report itself and
    // not on a copy, so its changes need no transfer back.
    EXPECT_EQ(designed, d->Report());
    EXPECT_TRUE(title.endsWith("[catalog.fr3]")) << title.toStdString();
}

TEST_F(PrintCatalogDesigner, RefusedWithoutTheRightOrTheCatalogPages)
{
    // a catalog without its contents page
    auto report = kv::report::TfrxReport::LoadFromFile(folders.ReportsPath + "catalog.fr3");
    ASSERT_TRUE(report);
    auto lacking = kv::report::TfrxReport::LoadFromFile(folders.ReportsPath + "catalog.fr3");
    // Renaming the page keeps its content but removes the name the designer looks for. One missing
    // page is enough for it to refuse the template.
    for (TfrxReportPage* page : lacking->Pages())
        if (page->Name() == "PAGE_TOC")
            page->SetAttr("Name", "PAGE_CONTENTS");
    ASSERT_TRUE(lacking->SaveToFile(folders.ReportsPath + "notoc.fr3"));
    DialogAnswer answer("aOK");
    EXPECT_EQ(Open("notoc.fr3"), nullptr);
    EXPECT_EQ(answer.text, "Тип отчета отличается от \"Каталог товаров\". Настройка не возможна.");
    QTRY_COMPARE(kv::FindChildForm<TfPrintCatalogDesigner>(0, false, false), nullptr);

    kv::AppUser().SetUserType(77);
    QStringList denied;
    kv::SetRightDeniedHandler([&](const QString& m) { denied << m; });
    // This time the template is the complete shipped one, so the null result comes from the
    // missing right, and the handler is told exactly once.
    EXPECT_EQ(Open(), nullptr);
    kv::SetRightDeniedHandler(nullptr);
    kv::AppUser().SetUserType(0);
    EXPECT_EQ(denied.size(), 1);
}
