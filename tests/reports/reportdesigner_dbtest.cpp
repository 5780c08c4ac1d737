// The report designer over the real database and real template files: the window driven
// offscreen (mouse, keys, property table, editors), what a saved template holds afterwards,
// the close question, and the right it needs.

#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "reports/designer/freportdesigner.h"
#include "reports/designer/reportdesignerdialogs.h"
#include "reports/designer/reportpageview.h"
#include "reports/frxnativesql.h"
#include "reports/module/dmreport.h"
#include "tests/controls/widgetinput.h"
#include "tests/reports/reportfixture.h"
#include "tests/support/dialoganswer.h"
#include "tests/support/iconsetimages.h"
#include "tests/support/tempdatafolder.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QScrollArea>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace kv::report;
using namespace kvtest;

namespace {

// Drives the report designer through its window and its model, and checks the edited template in
// memory, in the saved file and in prepared output. The fixture sets up a temporary database, the
// report folder, the current user and the report module, all reached through globals that TearDown
// takes back. Dialogs are answered through static hooks: a test sets the hook before triggering
// the action, and the hook fills in the editors and accepts or rejects. For comparing two
// templates, Flatten turns each into a map and Differences lists what changed. Screenshots of the
// windows are written to the build folder along the way.
void Screenshot(QWidget& w, const char* name)
{
    w.show();
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(w.grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/%1.png").arg(QLatin1String(name))));
}

// Every element by its path of names, with its attributes.
using TFlat = std::map<QString, std::map<QString, QString>>;

// A child's path carries its position as well as its name, as in "/Report#0/Page1#1/MD". Siblings
// with equal or missing names therefore stay apart, and order counts: an element inserted in the
// middle shifts those after it, which then show up as dropped and added. One appended at the end
// shows up alone.
void Flatten(const TfrxComponent& c, const QString& path, TFlat& out)
{
    const QString self = path + QLatin1Char('/') + (c.Name().isEmpty() ? c.Tag() : c.Name());
    auto& attrs = out[self];
    for (const TfrxAttribute& a : c.Attributes())
        attrs[a.name] = a.value;
    // Text that is only white space is left out, so indentation in the file makes no difference.
    if (!c.Text().trimmed().isEmpty())
        attrs[QStringLiteral("#text")] = c.Text();
    int i = 0;
    for (const auto& child : c.Children())
        Flatten(*child, self + QStringLiteral("#") + QString::number(i++), out);
}

// What differs between two templates: "element:attribute" for changed, added or dropped
// attributes, "+element" / "-element" for elements only in one of them.
std::set<QString> Differences(const TfrxReport& before, const TfrxReport& after)
{
    TFlat a, b;
    Flatten(before, QString(), a);
    Flatten(after, QString(), b);
    // Keeps only the element's own name, so "/Report#0/Page1#1/MD" is listed as "MD". Equal names
    // in different places therefore fall together in the result.
    auto shortName = [](const QString& path) { return path.section(QLatin1Char('/'), -1).section(QLatin1Char('#'), 0, 0); };
    std::set<QString> diff;
    for (const auto& [path, attrs] : a) {
        auto it = b.find(path);
        if (it == b.end()) {
            // Its attributes need no listing, and its children are reported on their own because
            // each has its own path in the map.
            diff.insert(QStringLiteral("-") + shortName(path));
            continue;
        }
        for (const auto& [name, value] : attrs)
            if (!it->second.count(name) || it->second.at(name) != value)
                diff.insert(shortName(path) + QLatin1Char(':') + name);
        // The loop above finds changed and dropped attributes; this one finds those that only the
        // second template has.
        for (const auto& [name, value] : it->second)
            if (!attrs.count(name))
                diff.insert(shortName(path) + QLatin1Char(':') + name);
    }
    for (const auto& [path, attrs] : b)
        if (!a.count(path))
            diff.insert(QStringLiteral("+") + shortName(path));
    return diff;
}

class ReportDesigner : public ::testing::Test {
protected:
    // The globals are pointed at members of the fixture, so they are valid only until TearDown.
    // The connection is opened before the user and the report module get it.
    void SetUp() override
    {
        folders.Init(files.dataDir());
        kv::AppFolders = &folders;
        QDir().mkpath(folders.ReportsPath);
        connection = std::make_unique<kv::TNativeConnectionFirebird>();
        connection->Params()[kv::kParamDatabase] = files.database();
        connection->Connect();
        kv::AppUser().SetConnection(connection.get());
        CreateReportModule();
        // The module carries the variables that templates read as qData; IDOrder is the one the
        // sample's Field memo shows.
        PrepareReportModule(connection.get(), "test.fr3", 1)->SetVariable("IDOrder", 7);
    }
    // The hooks are static and their lambdas often capture a test's local variables by reference,
    // so one left in place would reach dead variables in the next test. The module and the user
    // let go of the connection before it is destroyed. The user type is put back for the test that
    // changes it.
    void TearDown() override
    {
        TfReportDesigner::DialogHook() = nullptr;
        TfReportDesigner::FontDialogHook() = nullptr;
        SetReportDesignerHook(nullptr);
        FreeReportModule();
        kv::AppUser().SetUserType(0);
        kv::AppUser().SetConnection(nullptr);
        connection.reset();
        kv::AppFolders = nullptr;
    }
    // The file is closed when f goes out of scope, so the content is on disk before the caller
    // loads it. The name is simply appended, so ReportsPath has to end with a separator.
    QString WriteTemplate(const QByteArray& text, const QString& name = "test.fr3")
    {
        const QString path = folders.ReportsPath + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return path;
    }
    // Title carries a Cursor attribute, which the designer has no typed editor for, so a test can
    // show that such attributes survive and can be edited. Field is left alone in the editing
    // test, where any change to it would appear in the differences.
    static QByteArray Sample()
    {
        return TemplateText(Band("TfrxPageHeader", "PH", 0, 30,
                                 Memo("Title", "Заказ", "Font.Name=\"Arial\" Font.Height=\"-13\" Font.Style=\"0\" Cursor=\"crHand\""))
                            + Band("TfrxMasterData", "MD", 40, 20, Memo("Field", "[qData.\"IDOrder\"]", QString(), 0, 200),
                                   "DataSet=\"qData\""));
    }
    // The designer edits the caller's report in place, so the report has to outlive the window;
    // the tests declare it first for that reason. The fixed size keeps the mouse positions
    // repeatable.
    std::unique_ptr<TfReportDesigner> Open(TfrxReport& report, const QString& path)
    {
        TfrxDataSetList list;
        dmReport->AddToPreparation(list);
        auto d = std::make_unique<TfReportDesigner>(report, path, connection.get(), list);
        d->resize(1600, 900);
        d->show();
        return d;
    }
    // Goes from the object's rectangle in page coordinates to a point in the widget that the mouse
    // helpers can use. The name must exist, since the result of the search is used unchecked.
    QPoint Center(TfReportDesigner& d, const QString& name)
    {
        TfrxComponent* c = d.Model().Report().FindByName(name);
        return d.PageView->ToWidget(d.Model().ObjectRect(*d.PageView->Page(), *c).center());
    }
    // Finds an action by its object name, so a translated caption makes no difference; null if the
    // menu has none.
    QAction* MenuAction(QMenu* menu, const QString& name)
    {
        for (QAction* a : menu->actions())
            if (a->objectName() == name)
                return a;
        return nullptr;
    }

    // Declared first and so destroyed last: the folder with the database outlives the connection
    // to it.
    TempDataFolder files{true, Schema::Current};
    kv::TAppFolders folders;
    std::unique_ptr<kv::TNativeConnectionFirebird> connection;
    kvtest::IconSetImages images;
};

} // namespace

TEST_F(ReportDesigner, EditsReachTheSavedTemplateAndNothingElse)
{
    const QString path = WriteTemplate(Sample());
    auto report = TfrxReport::LoadFromFile(path);
    ASSERT_TRUE(report);
    auto d = Open(*report, path);
    // The pointer stays good through the edits below, because the designer changes this same
    // object.
    TfrxComponent* title = report->FindByName("Title");

    // a drag moves the object it starts on; arrows move by a pixel, with Shift they resize
    Drag(d->PageView, Center(*d, "Title"), QPoint(30, 12));
    EXPECT_EQ(d->Model().Selected(), title);
    EXPECT_EQ(title->Attr("Left"), "30");
    EXPECT_EQ(title->Attr("Top"), "12");
    QTest::keyClick(d->PageView, Qt::Key_Right);
    QTest::keyClick(d->PageView, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(title->Attr("Left"), "31");
    EXPECT_EQ(title->Attr("Height"), "19");
    // The table must follow changes made with the mouse and the keys, not only those typed into
    // it.
    EXPECT_EQ(d->PropertyList->item(d->PropertyRow("Left"), 1)->text(), "31");

    // the bottom edge of the selection resizes instead of moving
    const QRectF box = d->Model().ObjectRect(*d->PageView->Page(), *title);
    // The rectangle was taken after the moves above, so its bottom edge is where the object is
    // now. The height was 19, and 6 more gives 25, while Top stays put.
    Drag(d->PageView, d->PageView->ToWidget(QPointF(box.center().x(), box.bottom())), QPoint(0, 6));
    EXPECT_EQ(title->Attr("Height"), "25");
    EXPECT_EQ(title->Attr("Top"), "12");

    // a font from the dialog; an attribute the designer has no editor for, as raw text
    TfReportDesigner::FontDialogHook() = [](QFont& font) {
        // The template stores a font's size as a negative pixel height: 14 points at 96 dpi are 14
        // * 96 / 72 = 18.67, rounded to 19 and written as -19. Bold alone gives style 1.
        font = QFont(QStringLiteral("DejaVu Serif"), 14);
        font.setBold(true);
        return true;
    };
    d->aFont->trigger();
    EXPECT_EQ(title->Attr("Font.Name"), "DejaVu Serif");
    EXPECT_EQ(title->Attr("Font.Height"), "-19");
    EXPECT_EQ(title->Attr("Font.Style"), "1");
    const int cursor = d->PropertyRow("Cursor");
    ASSERT_GE(cursor, 0);
    EXPECT_GT(cursor, d->PropertyRow("Font")); // raw attributes follow the known ones
    // Acts on the selected object, which is still Title.
    d->SetProperty("Cursor", "crDefault");
    EXPECT_EQ(title->Attr("Cursor"), "crDefault");

    // typed editors: lists for choices and flags, a checked line for numbers, none in the cell
    // for fonts (their dialog)
    QAbstractItemDelegate* delegate = d->PropertyList->itemDelegateForColumn(1);
    const struct {
        const char* property;
        const char* editor;
        QStringList choices;
    } editors[] = {
        {"HAlign", "QComboBox", {"haLeft", "haRight", "haCenter", "haBlock"}},
        {"WordWrap", "QComboBox", {"True", "False"}},
        {"Width", "QLineEdit", {}},
        {"Font", nullptr, {}},
    };
    for (const auto& e : editors) {
        SCOPED_TRACE(e.property);
        const QModelIndex index = d->PropertyList->model()->index(d->PropertyRow(e.property), 1);
        // The delegate is asked directly, without opening the cell for editing, so the editor
        // belongs to the test and is deleted at the end of the round. For Font it must return
        // null.
        QWidget* editor = delegate->createEditor(d->PropertyList->viewport(), QStyleOptionViewItem(), index);
        EXPECT_EQ(editor ? editor->metaObject()->className() : nullptr, e.editor ? QString(e.editor) : QString());
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items << combo->itemText(i);
            EXPECT_EQ(items, e.choices);
        }
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            EXPECT_NE(line->validator(), nullptr);
        }
        delete editor;
    }
    {
        const QModelIndex index = d->PropertyList->model()->index(d->PropertyRow("HAlign"), 1);
        auto* combo = qobject_cast<QComboBox*>(delegate->createEditor(d->PropertyList->viewport(), {}, index));
        ASSERT_NE(combo, nullptr);
        combo->setCurrentText("haCenter");
        // Writing through the table's model takes the same way as a finished edit in the cell, so
        // the value has to arrive in the template's attribute.
        delegate->setModelData(combo, d->PropertyList->model(), index);
        delete combo;
        EXPECT_EQ(title->Attr("HAlign"), "haCenter");
    }

    // a band from the menu goes below the others
    QAction* summary = MenuAction(d->MenuBands, "aAddReportSummary");
    ASSERT_NE(summary, nullptr);
    summary->trigger();
    const std::vector<TBandStrip> strips = d->Model().Layout(*d->PageView->Page());
    // The sample's two bands and the new one.
    ASSERT_EQ(strips.size(), 3u);
    EXPECT_EQ(strips.back().band->Name(), "ReportSummary1");
    EXPECT_EQ(strips.back().band->Tag(), "TfrxReportSummary");

    d->SelectComponent(title);
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(d->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/reportdesigner.png")));

    EXPECT_TRUE(d->Model().Modified());
    d->aSave->trigger();
    EXPECT_FALSE(d->Model().Modified());
    // The comparison needs a fresh copy of the sample, since the report in memory already holds
    // the edits.
    auto original = LoadTemplate(Sample());
    auto saved = TfrxReport::LoadFromFile(path);
    ASSERT_TRUE(saved);
    // The list is exact: an attribute lost, reformatted or added by saving would appear here as
    // well. The new band stands last among its siblings, so no other path shifts and it is the
    // only added element.
    const std::set<QString> expected = {"Title:Left",      "Title:Top",        "Title:Height",  "Title:Font.Name",
                                        "Title:Font.Height", "Title:Font.Style", "Title:Cursor", "Title:HAlign", "+ReportSummary1"};
    EXPECT_EQ(Differences(*original, *saved), expected);
}

TEST_F(ReportDesigner, EveryBandAndObjectKindIsAddedPrintedAndDeleted)
{
    // A template with an empty page, so the names given to new elements start at 1.
    auto report = LoadTemplate(TemplateText(QString()));
    TReportDesignModel model(*report);
    TfrxReportPage* page = report->Pages().front();
    for (const TDesignKind& kind : DesignBandKinds()) {
        SCOPED_TRACE(kind.tag.toStdString());
        TfrxBand* band = model.AddBand(*page, kind.tag);
        ASSERT_NE(band, nullptr);
        EXPECT_EQ(band->Tag(), kind.tag);
        // Each new band must be laid out last, below those added before it.
        EXPECT_EQ(model.Layout(*page).back().band, band);
    }
    // The objects are all added to this one band, so that deleting it later takes them along.
    TfrxBand* title = static_cast<TfrxBand*>(report->FindByName("ReportTitle1"));
    for (const TDesignKind& kind : DesignObjectKinds()) {
        SCOPED_TRACE(kind.tag.toStdString());
        TfrxComponent* object = model.AddObject(*title, kind.tag);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->Tag(), kind.tag);
        // The centre must hit the new object itself, although the band already holds those added
        // before.
        EXPECT_EQ(model.HitTest(*page, model.ObjectRect(*page, *object).center()), object);
    }
    // what the designer makes loads back and prepares without a fault
    auto reloaded = LoadTemplate(report->SaveToData());
    // Only the bands are direct children of the page; the objects sit inside the title band.
    EXPECT_EQ(reloaded->Pages().front()->Children().size(), DesignBandKinds().size());
    TfrxPreparedReport prepared;
    // The engine gets no connection and no datasets here, so preparing has to cope with elements
    // that have nothing to read.
    TfrxEngine engine(*reloaded);
    EXPECT_TRUE(engine.Prepare(prepared));
    // but the cross-tab, whose dataset is the designer's user to choose, and the 2D code, whose
    // text is: both named
    const QStringList faults = engine.Faults();
    EXPECT_EQ(faults.size(), 2) << faults.join("\n").toStdString();
    EXPECT_EQ(faults.filter("DBCross1").size(), 1) << faults.join("\n").toStdString();
    EXPECT_EQ(faults.filter("Barcode2D1").size(), 1) << faults.join("\n").toStdString();
    // a sub-report comes with its page, which prints only through it
    EXPECT_EQ(report->FindByName("Subreport1")->Attr("Page"), "Page2");
    EXPECT_EQ(prepared.PageCount(), 1);

    // deleting: objects and bands go, the selection with them; the only page and the report stay
    TfrxComponent* memo = report->FindByName("Memo1");
    // Selected first, so that the check after deleting shows the selection being dropped.
    model.Select(memo);
    EXPECT_TRUE(model.Delete(*memo));
    EXPECT_EQ(model.Selected(), nullptr);
    EXPECT_EQ(report->FindByName("Memo1"), nullptr);
    // Here the selected object is not the one deleted but a child of it. The selection must still
    // be cleared, or it would point at an object that is gone.
    model.Select(report->FindByName("Picture1"));
    EXPECT_TRUE(model.Delete(*title));
    EXPECT_EQ(model.Selected(), nullptr);
    EXPECT_EQ(report->FindByName("Picture1"), nullptr);
    EXPECT_EQ(report->FindByName("Page2"), nullptr); // went with its sub-report
    // With Page2 gone this is the only page left, so deleting it is refused. The page added in the
    // last check can go, because the first one remains.
    EXPECT_FALSE(model.Delete(*page));
    EXPECT_FALSE(model.Delete(*report));
    EXPECT_TRUE(model.Delete(*model.AddPage()));
}

TEST_F(ReportDesigner, ObjectsOnThePageOutsideTheBands)
{
    auto report = LoadTemplate(TemplateText(Band("TfrxReportTitle", "Title", 0, 40, Memo("InBand", "в полосе"))));
    TReportDesignModel model(*report);
    TfrxReportPage* page = report->Pages().front();
    // a click on the page away from every band selects the page, where a new object then goes
    const QPointF empty(400, 900);
    ASSERT_EQ(model.HitTest(*page, empty), page);
    // The position is counted from the corner inside the page's margins, while ObjectRect counts
    // from the edge of the paper. With margins of 10 mm the two differ by 10 * kPixelsPerMm in
    // each direction.
    TfrxComponent* stamp = model.AddObject(*page, "TfrxMemoView", QPointF(100, 600));
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(stamp->Parent(), page);
    const QRectF rect = model.ObjectRect(*page, *stamp);
    EXPECT_NEAR(rect.left(), 10 * kPixelsPerMm + 100, 0.01);
    EXPECT_NEAR(rect.top(), 10 * kPixelsPerMm + 600, 0.01);
    EXPECT_EQ(model.HitTest(*page, rect.center()), stamp);
    model.Select(stamp);
    model.MoveBy(*stamp, 5, 7);
    EXPECT_NEAR(stamp->Left(), 105, 0.01);
    EXPECT_NEAR(stamp->Top(), 607, 0.01);

    // it prints where it was put, on the page, beside the band's memo
    static_cast<TfrxMemoView*>(stamp)->SetMemoText("печать");
    TfrxPreparedReport prepared;
    TfrxEngine engine(*report);
    ASSERT_TRUE(engine.Prepare(prepared));
    // The page's own object is printed before the contents of the bands, so its text comes first
    // although it stands lower.
    EXPECT_EQ(AllTexts(prepared), QStringList({"печать", "в полосе"}));
    EXPECT_TRUE(model.Delete(*stamp));
    // The stamp was selected above, so deleting it must clear the selection.
    EXPECT_EQ(model.Selected(), nullptr);
}

TEST_F(ReportDesigner, QueryMemoTreeAndPreviewWorkTogether)
{
    SqlExec(files.database(), "insert into tadm_clients (fid, fname) values (41, 'ООО Берёзка')");
    // The query's parameter takes its value from this variable, so the report must find exactly
    // the client inserted above.
    dmReport->SetVariable("IDClient", 41);
    const QString path = WriteTemplate(TemplateText(QString()));
    auto report = TfrxReport::LoadFromFile(path);
    auto d = Open(*report, path);

    // a query from the query editor: SQL, a parameter found in it, its expression
    TfReportDesigner::DialogHook() = [](QDialog& dialog) {
        // The cast is to a reference, so a dialog of another kind throws instead of being filled
        // in wrongly.
        auto& editor = dynamic_cast<TfReportQueryEditor&>(dialog);
        editor.EditName->setText("qClient");
        editor.EditSql->setPlainText("select FNAME, FINN from TADM_CLIENTS where FID = :ID");
        editor.AddParametersFromSql();
        // Inside a lambda ASSERT_EQ leaves only the lambda: the dialog would stay unaccepted and
        // the test would go on to the checks below.
        ASSERT_EQ(editor.ParamList->rowCount(), 1);
        // Column 1 holds the expression of the parameter whose name was found in the SQL.
        editor.ParamList->item(0, 1)->setText("<qData.\"IDClient\">");
        Screenshot(dialog, "reportdesignerquery");
        dialog.accept();
    };
    d->aAddQueryExecute();
    auto* query = dynamic_cast<TfrxCustomQuery*>(report->FindByName("qClient"));
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->UserName(), "qClient");
    EXPECT_EQ(query->Parameters(), (std::vector<std::pair<QString, QString>>{{"ID", "<qData.\"IDClient\">"}}));

    // a data band over it and a memo whose text comes from the tree: the query's fields, the
    // variables of "qData" and the functions
    MenuAction(d->MenuBands, "aAddMasterData")->trigger();
    // The band just added is the selected one, so the property goes to it; the memo added next
    // goes into the same band.
    d->SetProperty("DataSet", "qClient");
    MenuAction(d->MenuObjects, "aAddMemoView")->trigger();
    QStringList seen;
    TfReportDesigner::DialogHook() = [&](QDialog& dialog) {
        auto& editor = dynamic_cast<TfReportMemoEditor&>(dialog);
        for (QTreeWidgetItemIterator it(editor.DataTree); *it; ++it) {
            // Each node carries the text it would insert. The list of them is kept to check
            // afterwards what the tree offered.
            const QString insert = (*it)->data(0, Qt::UserRole).toString();
            seen << insert;
            if (insert == "[qClient.\"FNAME\"]")
                editor.InsertNode(*it);
        }
        // Goes in at the cursor, behind the field inserted from the tree, which gives the memo
        // text checked below.
        editor.Editor->insertPlainText(" / ");
        Screenshot(dialog, "reportdesignermemo");
        dialog.accept();
    };
    d->aEditObjectExecute();
    EXPECT_TRUE(seen.contains("[qData.\"IDClient\"]"));
    EXPECT_TRUE(seen.contains("[qClient.\"FINN\"]"));
    EXPECT_TRUE(seen.contains("[NumberToText()]"));
    auto* memo = dynamic_cast<TfrxMemoView*>(report->FindByName("Memo1"));
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->MemoText(), "[qClient.\"FNAME\"] / ");

    // the preview prepares the template as it stands, with the module's variables
    TfrxPreparedReport prepared;
    ASSERT_TRUE(d->PrepareReport(prepared));
    EXPECT_TRUE(AllTexts(prepared).contains("ООО Берёзка / "));
    bool shown = false;
    // Only records that the preview window is the dialog that came up, and closes it again so that
    // the action can return.
    TfReportDesigner::DialogHook() = [&](QDialog& dialog) {
        shown = dialog.objectName() == "fReportDesignerPreview";
        Screenshot(dialog, "reportdesignerpreview");
        dialog.reject();
    };
    d->aPreviewExecute();
    EXPECT_TRUE(shown);
}

TEST_F(ReportDesigner, PageSetupDescriptionAndScript)
{
    auto report = LoadTemplate(TemplateText(QString(), "begin\nend."));
    // Nothing is written under this path; the report exists only in memory.
    auto d = Open(*report, folders.ReportsPath + "new.fr3");
    TfrxReportPage* page = report->Pages().front();
    TfReportDesigner::DialogHook() = [](QDialog& dialog) {
        auto& setup = dynamic_cast<TfReportPageSetup&>(dialog);
        // The dialog takes the paper as it is seen, 297 wide and 210 high. The template stores
        // PaperWidth as 210 along with the orientation, and PaperWidth() turns it back to 297.
        setup.EditWidth->setValue(297);
        setup.EditHeight->setValue(210);
        setup.EditOrientation->setCurrentIndex(1);
        setup.EditLeft->setValue(15);
        Screenshot(dialog, "reportdesignerpage");
        dialog.accept();
    };
    d->aPageSetupExecute();
    EXPECT_EQ(page->Attr("Orientation"), "poLandscape");
    EXPECT_EQ(page->Attr("PaperWidth"), "210"); // stored upright, turned by the orientation
    EXPECT_DOUBLE_EQ(page->PaperWidth(), 297);
    EXPECT_EQ(page->Attr("LeftMargin"), "15");

    TfReportDesigner::DialogHook() = [](QDialog& dialog) {
        auto& editor = dynamic_cast<TfReportTextEditor&>(dialog);
        // One hook serves both text editors, and the object name tells which of them is open.
        editor.Editor->setPlainText(dialog.objectName() == "fReportScript" ? "begin\n  ShowMessage('x');\nend."
                                                                          : "application=kovrel8\nreporttype=1");
        if (dialog.objectName() == "fReportScript")
            Screenshot(dialog, "reportdesignerscript");
        dialog.accept();
    };
    d->aDescriptionExecute();
    d->aScriptExecute();
    EXPECT_EQ(report->DescriptionLines(), (QStringList{"application=kovrel8", "reporttype=1"}));
    // The script is stored with carriage return and line feed, though the editor was given plain
    // line feeds.
    EXPECT_EQ(report->ScriptText(), "begin\r\n  ShowMessage('x');\r\nend.");
    // a cancelled editor changes nothing
    TfReportDesigner::DialogHook() = [](QDialog& dialog) { dialog.reject(); };
    // The edits above have set the flag, so it is cleared first; otherwise the last check could
    // not tell whether the cancelled dialogs changed anything.
    d->Model().SetModified(false);
    d->aScriptExecute();
    d->aPageSetupExecute();
    EXPECT_FALSE(d->Model().Modified());
}

TEST_F(ReportDesigner, CloseQuestionSavesOrTakesChangesBack)
{
    struct Case {
        const char* name;
        const char* answer;
        bool closed, savedToFile, keptInMemory;
    };
    // Discarding must also undo the move in the report in memory, since the caller keeps using
    // that object after the window has closed. Cancelling keeps the window and the change but
    // writes nothing.
    const Case cases[] = {
        {"save", "aYes", true, true, true},
        {"discard", "aNo", true, false, false},
        {"stay", "aCancel", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, because the first one saves its change into the same file.
        const QString path = WriteTemplate(Sample());
        auto report = TfrxReport::LoadFromFile(path);
        auto d = Open(*report, path);
        // Moves Field from 0 to 5, so "Left is 5" below means that the change is present.
        d->Model().MoveBy(*report->FindByName("Field"), 5, 0);
        // Has to exist before the close action, which asks the question.
        DialogAnswer answer(c.answer);
        d->aClose->trigger();
        EXPECT_TRUE(answer.shown);
        EXPECT_EQ(answer.text, "Отчет изменен. Сохранить изменения?");
        EXPECT_EQ(d->isVisible(), !c.closed);
        EXPECT_EQ(TfrxReport::LoadFromFile(path)->FindByName("Field")->Attr("Left") == "5", c.savedToFile);
        EXPECT_EQ(report->FindByName("Field")->Attr("Left") == "5", c.keptInMemory);
    }
}

TEST_F(ReportDesigner, OpensThroughTheSeamOnlyWithTheRight)
{
    InstallReportDesigner();
    ASSERT_TRUE(ReportDesignerInstalled());
    const QString path = WriteTemplate(Sample());
    auto report = TfrxReport::LoadFromFile(path);
    QString opened;
    // The designer window itself comes through the hook here. It saves before closing, so the
    // question about unsaved changes is not asked.
    TfReportDesigner::DialogHook() = [&](QDialog& dialog) {
        auto& d = dynamic_cast<TfReportDesigner&>(dialog);
        opened = d.windowTitle();
        EXPECT_TRUE(d.windowState().testFlag(Qt::WindowMaximized));
        d.Model().MoveBy(*d.Model().Report().FindByName("Field"), 1, 0);
        d.aSave->trigger();
        d.aClose->trigger();
    };
    EXPECT_TRUE(RunReportDesigner(nullptr, *report, path));
    EXPECT_EQ(opened, "Дизайнер отчета — Тест [test.fr3]");

    // without print_designer: the denial message, no window
    opened.clear();
    kv::AppUser().SetUserType(77); // a role without grants
    QStringList denied;
    // The handler captures a local list by reference, so it is removed again right after the call.
    kv::SetRightDeniedHandler([&](const QString& m) { denied << m; });
    EXPECT_FALSE(RunReportDesigner(nullptr, *report, path));
    kv::SetRightDeniedHandler(nullptr);
    EXPECT_EQ(denied.size(), 1);
    EXPECT_TRUE(opened.isEmpty());
}
