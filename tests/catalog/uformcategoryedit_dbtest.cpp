// The category editor over an upgraded database and real picture files: loading, rights,
// saving the condition, the variant ticks and the record in one transaction with the
// broadcast, the sentence check, the code change and the picture.

#include "catalog/category/uformcategoryedit.h"

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "app/uattrsetup.h"
#include "catalog/data/ucategorydata.h"
#include "catalog/editor/editorparts.h"
#include "catalog/filter/ffiltereditor.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/usimageslider.h"
#include "controls/utabbedpanel.h"
#include "tests/support/dialoganswer.h"
#include "tests/support/heardchanges.h"
#include "tests/support/iconsetimages.h"
#include "tests/support/tempdatafolder.h"
#include "tests/support/upgradeddb.h"

#include <QTextDocument>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace kv;
using kvtest::SqlExec;
using kvtest::SqlRows;

namespace {

// User type that the rights tests switch to. The editors open read-only under it, whereas type 0,
// which SetUp and TearDown set, may edit and save.
constexpr int kRoleWithoutRights = 77;

// A child form that lives inside a document and notes the broadcasts it gets. The document becomes
// its parent, so it is destroyed along with the document in TearDown.
class Listener : public TfBaseChildForm {
public:
    explicit Listener(TChildDoc* doc) : TfBaseChildForm(doc, AppConnection)
    {
        setParent(doc);
        hide();
        SetDockedPanel(new QWidget(this));
    }
    // Each event is kept as "name:ID". A payload that is null or of another type makes the cast
    // return null, and the entry then ends at the colon.
    void ReceiveEvent(QObject*, const QString& name, QObject* payload) override
    {
        auto* event = qobject_cast<TBroadcastEventObject*>(payload);
        heard << name + ":" + (event ? QString::number(event->ID) : QString());
    }
    QStringList heard;
};

// Fixture that gives each test its own upgraded database, data folder and MDI area. The tests
// drive the editor through its controls and actions, then read the tables directly with Rows, so
// an expectation checks what reached the database and not what the editor believes. Messages
// gather in dialogs and refused rights in denied. Category 11, a child of 10, is the one most
// steps work on.
class CategoryEditTest : public ::testing::Test {
protected:
    // Declared before the other members, so it is built first and destroyed last, after the
    // windows held by mdi.
    kvtest::IconSetImages icons;
    void SetUp() override
    {
        InitAppHelpers(folder.programDir() + "/kovrel10");
        // The path has to be set before Connect. It is the same file that Sql and Rows are given,
        // so a test can change data behind an open editor and see what the editor wrote.
        AppConnection->Params()[kParamDatabase] = db.path();
        AppConnection->Connect();
        AppUser().SetConnection(AppConnection);
        AppUser().SetUserType(0);
        FreeAttrSetupList();
        // What the user reads in the message: its text as shown, not its markup.
        SetHtmlDialogLog([this](const QString& text) {
            QTextDocument shown;
            shown.setHtml(text);
            dialogs << shown.toPlainText();
        });
        SetRightDeniedHandler([this](const QString& text) { denied << text; });
        QDir().mkpath(AppFolders->CategoryImagesPath);
        QDir().mkpath(AppFolders->CategoryDescriptionsPath);
        // Category 10 hangs at the root and 11 below it. The doubled quotes in the next insert are
        // SQL escapes: the condition goes in as P.FNEW = '1' with a blank in front. Variant 1 gets
        // a ticked row for category 11 and variant 2 gets no row, which the editor has to show as
        // unticked.
        Sql("insert into tdirectories (fid, fparent, fname, fnumber) values (10, 0, 'Инструмент', 'K10')");
        Sql("insert into tdirectories (fid, fparent, fname, fnumber, ffilterdata) values "
            "(11, 10, 'Дрели', 'K11', ' P.FNEW = ''1''')");
        Sql("insert into tcatalogvariant (fid, fname) values (1, 'Опт')");
        Sql("insert into tcatalogvariant (fid, fname) values (2, 'Розница')");
        Sql("insert into tcv_directories (fiddirectories, fidcatalogvariant, fcv_checked) values (11, 1, 1)");
        mdi.resize(1000, 700);
        mdi.show();
        // Set before the first NewChildDoc, so the documents opened from here on land in this
        // area, where TearDown finds them.
        MultiDocContainer = &mdi;
        launcherDoc = NewChildDoc(500);
        launcher = new Listener(launcherDoc);
        launcherDoc->show();
        mdi.setActiveSubWindow(launcherDoc);
    }
    void TearDown() override
    {
        // The windows go first, while the connection and the helpers they use still exist.
        // subWindowList returns a copy, so deleting documents inside the loop does not disturb it.
        // Objects queued with deleteLater are then destroyed before the helpers are freed.
        for (QMdiSubWindow* doc : mdi.subWindowList())
            delete doc;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MultiDocContainer = nullptr;
        // Both handlers capture this fixture, so they must not outlive it.
        SetHtmlDialogLog(nullptr);
        SetRightDeniedHandler(nullptr);
        AppUser().SetUserType(0);
        AppUser().SetConnection(nullptr);
        FreeAttrSetupList();
        FreeAppHelpers();
    }
    void Sql(const QString& sql) { SqlExec(db.path(), sql); }
    // Turns each row into one string with its columns joined by a colon. A query without rows
    // gives an empty list.
    QStringList Rows(const QString& sql)
    {
        QStringList out;
        for (const QStringList& row : SqlRows(db.path(), sql))
            out << row.join(':');
        return out;
    }
    // The ticks of category 11 as "variant=checked" pairs in ascending order: "1=1" after SetUp,
    // "1=1,2=1" once both variants are ticked.
    QString Variants() { return Rows("select fidcatalogvariant || '=' || fcv_checked from tcv_directories "
                                     "where fiddirectories = 11 order by 1").join(','); }
    // Matches the whole name and returns null when the list has no such item. The tests
    // dereference the result, so they may ask only for variants the editor has loaded.
    QListWidgetItem* Variant(TfFormCategoryEdit* e, const char* name)
    {
        const auto found = e->CategoryCatalogVariants->findItems(QString::fromUtf8(name), Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }

    kvtest::TempDataFolder folder{false};
    kvtest::UpgradedDatabase db;
    QMdiArea mdi;
    TChildDoc* launcherDoc = nullptr;
    Listener* launcher = nullptr;
    QStringList dialogs, denied;
};

// A category's name cleared in its editor is refused with the field's caption; nothing is written.
TEST_F(CategoryEditTest, AnEmptyNameIsRefused)
{
    TfFormCategoryEdit* e = OpenCategoryEditor(AppConnection, 11);
    QLineEdit* name = e->CategoryName->Edit();
    // Real key presses go through the field's own input handling. After Delete and one blank the
    // field holds " ", so the refusal covers text made of blanks as well as an empty field.
    name->setFocus();
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Delete);
    QTest::keyClicks(name, " ");
    e->aOK->trigger();
    EXPECT_EQ(dialogs, QStringList{"Значение поля «Наименование» не может быть пустым!"});
    // The action gives no result, so the save is called once more directly to see that it reports
    // failure.
    EXPECT_FALSE(e->SaveCategory());
    EXPECT_EQ(Rows("select fname from tdirectories where fid = 11"), QStringList{"Дрели"});
    EXPECT_TRUE(e->aOK->isEnabled());
}

} // namespace

TEST_F(CategoryEditTest, OpensOnceAndShowsTheCategory)
{
    // Changed before the editor opens, because it reads the record then. Group 0 must show as
    // "Нет", list kind -1 as "По умолчанию" and 2 as "Список".
    Sql("update tdirectories set fidattrgroup = 0, fprodvidlist = -1, feshopvidlist = 2 where fid = 11");
    TfFormCategoryEdit* e = OpenCategoryEditor(AppConnection, 11);
    ASSERT_TRUE(e);
    // A second request for the same category returns the window already open. Two editors could
    // otherwise hold different unsaved edits of one record.
    EXPECT_EQ(OpenCategoryEditor(AppConnection, 11), e);
    EXPECT_TRUE(IsCategoryEditorOpen(11));
    EXPECT_FALSE(IsCategoryEditorOpen(10));
    EXPECT_EQ(e->CategoryName->Text(), "Дрели");
    EXPECT_EQ(e->CategoryNumber->Text(), "K11");
    // The path is built from the root's caption and the parent's name, joined by a backslash; the
    // category's own name is not part of it.
    EXPECT_EQ(e->CategoryParent->Text(), "Корневой раздел\\Инструмент");
    EXPECT_EQ(e->CategoryAttributesGroup->Text(), "Нет");
    EXPECT_EQ(e->CategoryVidListInApp->Text(), "По умолчанию");
    EXPECT_EQ(e->CategoryVidListInEShop->Text(), "Список");
    ASSERT_EQ(e->CategoryCatalogVariants->count(), 2);
    EXPECT_EQ(Variant(e, "Опт")->checkState(), Qt::Checked);
    EXPECT_EQ(Variant(e, "Розница")->checkState(), Qt::Unchecked);
    EXPECT_EQ(e->FilterText(), " P.FNEW = '1'");
    EXPECT_FALSE(e->aOK->isEnabled()) << "filling the controls changes nothing";
    launcherDoc->hide();
    e->ChildDoc()->showMaximized();
    EXPECT_TRUE(e->ChildDoc()->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/categoryedit.png")));
    ShowTabPage(e->TabbedPanel(), e->PANEL_FILTER);
    ASSERT_TRUE(e->FilterEditor());
    EXPECT_EQ(e->FilterEditor()->RowCount(), 1);
    EXPECT_TRUE(e->FilterEditor()->isVisibleTo(e->ChildDoc()));
    EXPECT_TRUE(e->FilterEditor()->aAddCondition->isEnabled());
    // The rows take the width the page has once it shows.
    QTRY_VERIFY(e->FilterEditor()->RowPanel(0)->width() <= e->FilterEditor()->width());
    QCoreApplication::processEvents();
    EXPECT_TRUE(e->ChildDoc()->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/categoryedit_filter.png")));
}

TEST_F(CategoryEditTest, SavingWritesTicksConditionAndRecordTogetherAndAnnouncesTheCategory)
{
    TfFormCategoryEdit* e = OpenCategoryEditor(AppConnection, 11);
    // Created before the first save, so that save's announcement is heard.
    kvtest::HeardChanges heard;
    const QString written = QStringLiteral("TDIRECTORIES:11:changed");
    e->SetFilterText(" P.FTOP = '1'");
    ASSERT_TRUE(e->aOK->isEnabled());
    e->aOK->trigger();
    EXPECT_EQ(Rows("select ffilterdata from tdirectories where fid = 11"), QStringList{"P.FTOP = '1'"});
    // The whole list is compared: saving just the condition announces the category once and
    // nothing else. The later save with changed ticks only asks that the category be among what
    // was heard.
    EXPECT_EQ(heard.Take(), QStringList{written});
    EXPECT_FALSE(e->aOK->isEnabled());

    Variant(e, "Опт")->setCheckState(Qt::Unchecked);
    Variant(e, "Розница")->setCheckState(Qt::Checked);
    e->CategoryName->SetText("Дрели ударные");
    e->aOK->trigger();
    // Unticking removes the variant's row and does not store a zero: "1=1" becomes "2=1". Ticking
    // "Опт" again below brings the row back.
    EXPECT_EQ(Variants(), "2=1");
    EXPECT_EQ(Rows("select fname from tdirectories where fid = 11"), QStringList{"Дрели ударные"});
    EXPECT_TRUE(heard.Take().contains(written));
    Variant(e, "Опт")->setCheckState(Qt::Checked);
    e->aOK->trigger();
    EXPECT_EQ(Variants(), "1=1,2=1");

    SCOPED_TRACE("a variant deleted meanwhile: reported, nothing written");
    // The editor still shows "Розница" as ticked when its variant is deleted from the database, so
    // the save meets a variant that no longer exists. The untick and the new name are pending in
    // the same save; both must stay unwritten, which shows that the parts share one transaction.
    Variant(e, "Опт")->setCheckState(Qt::Unchecked);
    e->CategoryName->SetText("Другое");
    Sql("delete from tcatalogvariant where fid = 2");
    dialogs.clear();
    EXPECT_FALSE(e->SaveCategory());
    EXPECT_EQ(dialogs.size(), 1) << dialogs.join('\n').toStdString();
    EXPECT_EQ(Variants(), "1=1") << "the untick of \"Опт\" stays unwritten";
    EXPECT_EQ(Rows("select fname from tdirectories where fid = 11"), QStringList{"Дрели ударные"});
}

TEST_F(CategoryEditTest, AWrongConditionIsNotSavedAndItsTabShows)
{
    kvtest::HeardChanges heard;
    struct Case {
        const char* name;
        const char* text;
        const char* reason;
    };
    const Case cases[] = {
        {"unbalanced bracket", "( P.FNEW = '1'", "скоб"},
        {"closing bracket without opening", " P.FNEW = '1' )", ")"},
    };
    TfFormCategoryEdit* e = OpenCategoryEditor(AppConnection, 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        e->SetFilterText(QString::fromUtf8(c.text));
        // Guards the check itself: if the editor did not see the text as changed, the save would
        // have no new condition to examine.
        ASSERT_TRUE(e->FilterModified());
        ASSERT_FALSE(e->FilterText().isEmpty());
        EXPECT_FALSE(e->SaveCategory());
        ASSERT_EQ(dialogs.size(), 1);
        EXPECT_TRUE(dialogs.at(0).startsWith("Условие отбора составлено неверно: ")) << dialogs.at(0).toStdString();
        // A refused condition brings its own page to the front, so the user sees what has to be
        // corrected.
        EXPECT_EQ(e->TabbedPanel()->ActivePage(), 2);
        // The seed was inserted with a leading blank and reads back here without it, so
        // comparisons through Rows say nothing about that blank.
        EXPECT_EQ(Rows("select ffilterdata from tdirectories where fid = 11"), QStringList{"P.FNEW = '1'"});
    }
    {
        SCOPED_TRACE("a condition row without its operator: no empty condition is stored");
        dialogs.clear();
        e->SetFilterText(QString());
        // A row with a field and a value but no operator yields an empty FilterText, just as a
        // builder without rows does. The save therefore has to tell the two apart: an unfinished
        // row is refused, while zero rows, tried at the end of this test, clear the stored
        // condition.
        e->FilterEditor()->AddRow(QString(), "P.FNAME", QString(), "дрель");
        ASSERT_TRUE(e->FilterModified());
        EXPECT_EQ(e->FilterText(), "");
        EXPECT_FALSE(e->SaveCategory());
        EXPECT_EQ(dialogs.value(0), "Условие отбора составлено неверно: не выбрано условие");
    }
    EXPECT_FALSE(heard.Take().contains(QStringLiteral("TDIRECTORIES:11:changed"))) << "nothing written, nothing announced";

    SCOPED_TRACE("a builder without rows clears the condition");
    e->SetFilterText(QString());
    ASSERT_EQ(e->FilterEditor()->RowCount(), 0);
    EXPECT_TRUE(e->SaveCategory());
    // coalesce makes a null and an empty string read the same; either counts as cleared.
    EXPECT_EQ(Rows("select coalesce(ffilterdata, '') from tdirectories where fid = 11"), QStringList{""});
}

TEST_F(CategoryEditTest, AQuoteInAValueReadsBackAndAnUnreadableConditionIsLeftAlone)
{
    TfFormCategoryEdit* e = OpenCategoryEditor(AppConnection, 11);
    // The window and the filter page have to be showing, because the steps below use real mouse
    // clicks and key presses.
    e->ChildDoc()->showMaximized();
    ShowTabPage(e->TabbedPanel(), e->PANEL_FILTER);
    TfFilterEditor* filter = e->FilterEditor();
    QTest::mouseClick(filter->RowControl(0, "DEL"), Qt::LeftButton);
    QTRY_COMPARE(filter->RowCount(), 0);
    filter->aAddCondition->trigger(); // the name, "contains"
    ASSERT_EQ(filter->RowCount(), 1);
    // Looks the control up at each call, since reloading the category can replace the widgets of
    // the rows.
    auto value = [&] { return qobject_cast<TEditButtonEx*>(e->FilterEditor()->RowControl(0, "VALUE"))->Edit(); };
    value()->setFocus();
    QTest::keyClicks(value(), QStringLiteral("27\" Full HD"));
    ASSERT_TRUE(e->aOK->isEnabled());
    e->aOK->trigger();
    // The typed value is wrapped in % for "contains", and the double quote stays as it is inside
    // the single-quoted literal. Loading has to undo the wrapping and give back 27" Full HD.
    EXPECT_EQ(Rows("select ffilterdata from tdirectories where fid = 11"), QStringList{"P.FNAME LIKE '%27\" Full HD%'"});
    e->LoadCategory(11);
    ASSERT_EQ(e->FilterEditor()->RowCount(), 1);
    EXPECT_EQ(value()->text(), "27\" Full HD");
    EXPECT_FALSE(e->FilterModified());
    EXPECT_FALSE(e->aOK->isEnabled());
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join('|').toStdString();

    SCOPED_TRACE("a stored text that does not read: said so, and never stored in its place");
    const QString unreadable = "P.FNEW = '1' AND FOO = '2'";
    // Quotes are doubled for the SQL literal. The replacement works on a copy because replace
    // changes its string in place and the original is compared below.
    Sql("update tdirectories set ffilterdata = '" + QString(unreadable).replace("'", "''") + "' where fid = 11");
    e->LoadCategory(11);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(dialogs.at(0).startsWith("Сохраненное условие отбора не удалось прочитать (неизвестное имя «FOO»)"))
        << dialogs.at(0).toStdString();
    // The unreadable text counts as unmodified, and this is what protects it: saving the new name
    // leaves the condition column alone, so the old text survives the save.
    EXPECT_FALSE(e->FilterModified());
    EXPECT_FALSE(e->aOK->isEnabled());
    e->CategoryName->SetText("Дрели новые");
    e->aOK->trigger();
    EXPECT_EQ(Rows("select fname || '|' || ffilterdata from tdirectories where fid = 11"),
              QStringList{"Дрели новые|" + unreadable});
}

TEST_F(CategoryEditTest, WithoutTheModifyRightEverythingIsReadOnlyAndNothingSaves)
{
    AppUser().SetUserType(kRoleWithoutRights);
    TfFormCategoryEdit* e = OpenCategoryEditor(AppConnection, 11);
    EXPECT_TRUE(e->ReadOnly());
    EXPECT_FALSE(e->CategoryName->isEnabled());
    EXPECT_FALSE(e->CategoryNumber->Button()->isEnabled());
    EXPECT_FALSE(e->SelectVisibleInApp->isEnabled());
    EXPECT_FALSE(e->aImageSelect->isEnabled());
    EXPECT_FALSE(Variant(e, "Опт")->flags() & Qt::ItemIsUserCheckable);
    ASSERT_TRUE(e->FilterEditor());
    EXPECT_TRUE(e->FilterEditor()->ReadOnly());
    EXPECT_EQ(e->FilterEditor()->RowCount(), 1);
    EXPECT_FALSE(e->FilterEditor()->aAddCondition->isEnabled());
    // A read-only editor ignores the new condition, so even a call from code leaves nothing to
    // save.
    e->SetFilterText(" P.FTOP = '1'");
    EXPECT_FALSE(e->FilterModified());
    EXPECT_FALSE(e->aOK->isEnabled());
    // The button is disabled, but its handler is called directly: it checks the right itself and
    // reports the refusal.
    e->CategoryNumberButtonClick();
    EXPECT_EQ(denied.size(), 1);

    SCOPED_TRACE("a right taken away after opening: the save is refused");
    AppUser().SetUserType(0);
    // Category 10 is used because the read-only editor of 11 is still open and would be returned
    // again. This editor opens with full rights, so the refusal must come from a check made at the
    // moment of saving.
    TfFormCategoryEdit* other = OpenCategoryEditor(AppConnection, 10);
    other->CategoryName->SetText("Инструмент ручной");
    AppUser().SetUserType(kRoleWithoutRights);
    EXPECT_FALSE(other->SaveCategory());
    EXPECT_EQ(Rows("select fname from tdirectories where fid = 10"), QStringList{"Инструмент"});
}

TEST_F(CategoryEditTest, TheCodeOfAnotherCategoryIsRefused)
{
    TfFormCategoryEdit* e = OpenCategoryEditor(AppConnection, 11);
    QString answer;
    // Replaces the code dialog. The answer is captured by reference, so assigning it changes what
    // the next click receives; returning true means the user confirmed.
    e->AskNewCode = [&answer](QString& code) {
        code = answer;
        return true;
    };
    answer = "K10";
    e->CategoryNumberButtonClick();
    EXPECT_EQ(dialogs, QStringList{"Раздел с кодом \"K10\" уже существет!"});
    EXPECT_EQ(e->CategoryNumber->Text(), "K11");
    answer = "K12";
    e->CategoryNumberButtonClick();
    // A code change is written at once, without the OK action.
    EXPECT_EQ(Rows("select fnumber from tdirectories where fid = 11"), QStringList{"K12"});
    EXPECT_EQ(e->CategoryNumber->Text(), "K12");
}

TEST_F(CategoryEditTest, ASecondPictureAsksBeforeReplacingAndDeletingRemovesTheFile)
{
    auto jpeg = [this](const char* name, QColor colour) {
        QImage image(60, 40, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = folder.dataDir() + "/" + name;
        image.save(path, "JPG");
        return path;
    };
    const QString red = jpeg("red.jpg", Qt::red), blue = jpeg("blue.jpg", Qt::blue);
    TfFormCategoryEdit* e = OpenCategoryEditor(AppConnection, 11);
    QString chosen = red;
    // Replaces the file chooser; chosen is captured by reference, so the second selection below
    // picks the blue picture.
    e->ChooseImage = [&chosen] { return chosen; };
    e->aImageSelect->trigger();
    // The stored file takes its name from the category's ID, not from the chosen file: red.jpg
    // becomes 11.jpg, and the column keeps the bare name without a folder.
    const QString target = AppFolders->CategoryImagesPath + "11.jpg";
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_EQ(Rows("select fimage from tdirectories where fid = 11"), QStringList{"11.jpg"});
    EXPECT_EQ(e->Slider()->Count(), 1);
    const qint64 size = QFileInfo(target).size();

    chosen = blue;
    e->aImageSelect->trigger(); // the logged question answers "no"
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(dialogs.at(0).contains("11.jpg")) << dialogs.at(0).toStdString();
    EXPECT_EQ(QFileInfo(target).size(), size);

    // Without the log the question really appears. The answering object has to exist before the
    // action starts, because the action waits for the dialog.
    SetHtmlDialogLog(nullptr);
    kvtest::DialogAnswer yes("aYes");
    e->aImageDelete->trigger();
    EXPECT_TRUE(yes.shown);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(Rows("select coalesce(fimage, '') from tdirectories where fid = 11"), QStringList{""});
    EXPECT_EQ(e->Slider()->Count(), 0);

    // A stored name with a folder in it never reaches a file outside the pictures folder.
    const QString outside = folder.dataDir() + "/keep.jpg";
    QFile::copy(red, outside);
    Sql("update tdirectories set fimage = '../keep.jpg' where fid = 11");
    // The name was changed behind the editor, so it has to be read again before deleting.
    e->LoadCategory(11);
    kvtest::DialogAnswer again("aYes");
    e->aImageDelete->trigger();
    // Shows that the deletion was really asked for and confirmed, so the file did not survive
    // merely because nothing was tried.
    EXPECT_TRUE(again.shown);
    EXPECT_TRUE(QFile::exists(outside));
}
