// The product editor over an upgraded database and real picture files: opening, rights,
// pictures that are never overwritten, code changes that move every file or none, group
// attributes of a copy, saving with its broadcast and the close question.

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/recordchanges.h"
#include "app/data/unativesqlfirebird.h"
#include "app/routines.h"
#include "app/uattrsetup.h"
#include "catalog/data/uproductdata.h"
#include "catalog/editor/productfiles.h"
#include "catalog/editor/uformproductedit.h"
#include "catalog/window/uframeproducts.h"
#include "catalog/editor/uframeproductattredit.h"
#include "catalog/options/uframeproductoptionsedit.h"
#include "catalog/options/uframeproductsetedit.h"
#include "catalog/window/uformcategoryselect.h"
#include "controls/attabs.h"
#include "controls/utabbedpanel.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/usimageslider.h"
#include "grid/uinputdialog.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddatathread.h"
#include "tests/controls/widgetinput.h"
#include "tests/support/programhelpers.h"
#include "tests/support/dialoganswer.h"
#include "tests/support/tempdatafolder.h"
#include "tests/support/upgradeddb.h"

#include "tests/catalog/descrfiles.h"
#include "tests/support/iconsetimages.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

namespace {

using kv::TfFormProductEdit;

// Fixture for the product editor with its own database, picture folder and MDI area. A test opens
// an editor with Open, works its controls or calls its handlers, then compares three places that
// must agree: the strip of pictures on screen (Strip), the files on disk (Bytes) and the product's
// record (Db). Product 1 has three pictures, product 2 has none, and product 3 has the short code
// "a" for the renaming test.
class ProductEditTest : public ::testing::Test {
protected:
    kvtest::IconSetImages icons; // the windows draw with the program's own pictures
    void SetUp() override
    {
        // Has to run first: the steps below read the folders and constants of the program.
        kvtest::StartProgramHelpers(folder, db.path());
        kv::AppUser().SetUserType(0);
        // Equal to the number of pictures of product 1, so that product starts at its limit and
        // one has to be deleted before another can be added.
        kv::AppConst().ProductMaxImages = 3;
        kv::SetHtmlDialogLog([this](const QString& text) { dialogs << text; });
        kv::SetRightDeniedHandler([this](const QString& text) { denied << text; });
        kv::FreeAttrSetupList();
        images = kv::AppFolders->ProductImagesPath;
        QDir().mkpath(images);
        QDir().mkpath(kv::AppFolders->ProductDescriptionsPath);
        Sql("insert into tproducts (fid, fnumber, fname) values (1, 'A-1', 'Стол')");
        Sql("insert into tproducts (fid, fnumber, fname) values (2, 'B-2', 'Стул')");
        Sql("insert into tproducts (fid, fnumber, fname) values (3, 'a', 'Шкаф')");
        Picture(1, "A-1", {qRgb(200, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 200)});
        Picture(3, "a", {qRgb(200, 0, 0), qRgb(0, 200, 0)});
        mdi.resize(1100, 760);
        mdi.show();
        kv::MultiDocContainer = &mdi;
    }
    void TearDown() override
    {
        // The editors go first, then the grid's loading threads are awaited, and only after that
        // are the connection and the helpers released, so no thread still works with them.
        for (QMdiSubWindow* doc : mdi.subWindowList())
            delete doc;
        EXPECT_TRUE(TVTGridDataThread::WaitForAll(20000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        kv::MultiDocContainer = nullptr;
        kv::SetHtmlDialogLog(nullptr);
        kv::SetRightDeniedHandler(nullptr);
        kv::AppUser().SetUserType(0);
        kv::AppUser().SetConnection(nullptr);
        kv::FreeAttrSetupList();
        kv::FreeAppHelpers();
    }
    void Sql(const QString& sql) { kvtest::SqlExec(db.path(), sql); }
    // Returns the first column of the first row. The query has to yield a row, since at(0) on an
    // empty list is an error.
    QString Db(const QString& sql) { return kvtest::SqlRows(db.path(), sql).at(0).at(0); }
    // Writes one file per colour and stores the matching list in the record. The first file has
    // the bare code and the others a running number: "A-1" with three colours gives A-1.jpg,
    // A-1.1.jpg and A-1.2.jpg. The list goes into the SQL text unescaped, so the names must not
    // contain a quote.
    void Picture(int id, const QString& number, std::initializer_list<QRgb> colours)
    {
        QString list;
        int n = 0;
        for (QRgb c : colours) {
            const QString name = images + number + (n ? "." + QString::number(n) : QString()) + ".jpg";
            kvtest::WriteFile(name, kvtest::PictureBytes(c, 120, 90, "JPG"));
            kv::AddFileToPictureList(name, list);
            ++n;
        }
        Sql(QString("update tproducts set fpicture = '%1' where fid = %2").arg(list).arg(id));
    }
    // Waits until the attribute grid has loaded, so the tests do not act on a half-filled editor.
    // Returns null when no editor opens; a group other than 0 is handed to the editor for its
    // attributes.
    TfFormProductEdit* Open(int id, int group = 0)
    {
        TfFormProductEdit* e = kv::OpenProductEditor(kv::AppConnection, nullptr, id, group);
        if (e) {
            EXPECT_TRUE(QTest::qWaitFor([e] { return e->AttrFrame()->Grid()->DataLoaded(); }, 20000));
        }
        return e;
    }
    // The file names in the order the slider shows them, without their folder.
    QStringList Strip(TfFormProductEdit* e)
    {
        QStringList out;
        for (int i = 0; i < e->Slider()->Count(); ++i)
            out << QFileInfo(e->Slider()->Items(i)->FileName).fileName();
        return out;
    }
    QByteArray Bytes(const QString& name) { return kvtest::ReadFile(images + name); }

    kvtest::TempDataFolder folder{false};
    kvtest::UpgradedDatabase db;
    QMdiArea mdi;
    QString images;
    QStringList dialogs, denied;
};

TEST_F(ProductEditTest, OpensOncePerProductAndNotForAMissingOne)
{
    QPointer<TfFormProductEdit> e = Open(1);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->ProductName->Text(), QString::fromUtf8("Стол"));
    EXPECT_EQ(Strip(e), (QStringList{"A-1.jpg", "A-1.1.jpg", "A-1.2.jpg"}));
    EXPECT_FALSE(e->aOK->isEnabled()) << "nothing changed yet";
    // Asking again for an open product gives back the same window, not a second one with its own
    // edits.
    EXPECT_EQ(Open(1), e.data());
    EXPECT_TRUE(kv::IsProductEditorOpen(1));
    EXPECT_FALSE(kv::IsProductEditorOpen(2));
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    e->ChildDoc()->resize(980, 680);
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->ChildDoc()->isVisible(); }, 5000));
    EXPECT_TRUE(e->ChildDoc()->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/productedit.png")));

    // Counted before the failed attempt, so a document left behind without a usable editor would
    // show up as one too many.
    const int docs = mdi.subWindowList().size();
    EXPECT_EQ(Open(99), nullptr);
    EXPECT_EQ(dialogs.size(), 1);
    EXPECT_EQ(mdi.subWindowList().size(), docs) << "no editor for a product that does not load";
}

TEST_F(ProductEditTest, WithoutTheModifyRightNothingCanChange)
{
    struct Case {
        const char* name;
        int userType;
        bool editable;
    } cases[] = {{"administrator", 0, true}, {"no rights", 4711, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::AppUser().SetUserType(c.userType);
        // The first pass saves "url" into this column, so it is emptied again; otherwise the
        // second pass could not tell that its save wrote nothing.
        Sql("update tproducts set fseourl = '' where fid = 2");
        TfFormProductEdit* e = Open(2);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->ReadOnly(), !c.editable);
        EXPECT_EQ(e->ProductName->isEnabled(), c.editable);
        EXPECT_EQ(e->ProductNew->isEnabled(), c.editable);
        EXPECT_EQ(e->aImageSelect->isEnabled(), c.editable);
        EXPECT_EQ(e->ProductNumber->Button()->isEnabled(), c.editable);
        EXPECT_EQ(e->ProductCategory->Button()->isEnabled(), c.editable);
        EXPECT_EQ(e->AttrFrame()->ReadOnly(), !c.editable);
        // Setting the text from code works even on a disabled field. In the read-only editor it
        // must neither enable OK nor lead to a question on closing.
        e->ProductSeoUrl->SetText("url");
        EXPECT_EQ(e->aOK->isEnabled(), c.editable);
        // Unanswered, the close question keeps the window; a read-only editor asks nothing.
        EXPECT_EQ(e->CloseQuery(), !c.editable);
        EXPECT_EQ(dialogs.size(), c.editable ? 1 : 0);
        // Called past the disabled action, so the method itself has to refuse the write without
        // the right.
        e->Save();
        EXPECT_EQ(Db("select fseourl from tproducts where fid = 2"), c.editable ? "url" : "");
        // Open would return the existing window, which keeps the rights it was built with.
        // Deleting it makes the next pass build a new one for its own user type.
        delete e->ChildDoc();
        dialogs.clear();
    }
}

TEST_F(ProductEditTest, PicturesAreAddedUnderFreeNamesAndKeptOnDisk)
{
    const QString chosen = folder.dataDir() + "/new.jpg";
    kvtest::WriteFile(chosen, kvtest::PictureBytes(qRgb(9, 9, 9), 100, 80, "JPG"));
    // Contents are taken before the changes, so the test can show later that the two remaining
    // pictures were not overwritten.
    const QByteArray kept1 = Bytes("A-1.1.jpg"), kept2 = Bytes("A-1.2.jpg");

    TfFormProductEdit* e = Open(1);
    e->ChooseImage = [chosen] { return chosen; };
    EXPECT_FALSE(e->aImageSelect->isEnabled()) << "the maximum is reached";
    kv::SetHtmlDialogLog(nullptr);
    // Deletion acts on the current picture; this makes it A-1.jpg, the one without a number.
    e->Slider()->SetImageIndex(0);
    {
        kvtest::DialogAnswer yes("aYes");
        e->aImageDeleteExecute();
        EXPECT_TRUE(yes.shown);
    }
    EXPECT_EQ(Strip(e), (QStringList{"A-1.1.jpg", "A-1.2.jpg"}));
    EXPECT_TRUE(QFileInfo::exists(images + "A-1.jpg")) << "the file stays on disk";
    {
        // The left-over file of the deleted picture is the only one a question is asked for.
        kvtest::DialogAnswer yes("aYes");
        // With two of three places taken, a picture may be added again. A-1.jpg is no longer in
        // the list but still lies on disk, so the name is reused only after a yes, and the new
        // entry goes to the end of the list.
        e->aImageSelectExecute();
        EXPECT_TRUE(yes.shown);
    }
    EXPECT_EQ(Strip(e), (QStringList{"A-1.1.jpg", "A-1.2.jpg", "A-1.jpg"})) << "in the order of the list";
    // The chosen file arrives byte for byte, without being encoded again.
    EXPECT_EQ(Bytes("A-1.jpg"), kvtest::ReadFile(chosen));
    EXPECT_EQ(Bytes("A-1.1.jpg"), kept1);
    EXPECT_EQ(Bytes("A-1.2.jpg"), kept2);
    e->Save();
    EXPECT_TRUE(Db("select fpicture from tproducts where fid = 1").contains("A-1.jpg"));

    // A product without pictures: code.jpg, then code.1.jpg, no question.
    TfFormProductEdit* b = Open(2);
    b->ChooseImage = [chosen] { return chosen; };
    // The log returns so that a question would be recorded; the empty list below shows that free
    // names are used without asking.
    kv::SetHtmlDialogLog([this](const QString& text) { dialogs << text; });
    dialogs.clear();
    b->aImageSelectExecute();
    b->aImageSelectExecute();
    EXPECT_TRUE(dialogs.isEmpty());
    EXPECT_EQ(Strip(b), (QStringList{"B-2.jpg", "B-2.1.jpg"}));
}

TEST_F(ProductEditTest, CodeChangesMoveEveryFileOrNone)
{
    TfFormProductEdit* e = Open(3);
    // The description archive is named after the code too, so it has to move together with the
    // pictures.
    kvtest::MakeZip(kv::AppFolders->ProductDescriptionsPath + "a.zip", {{"index.html", "<p>Шкаф</p>"}});
    const QByteArray first = Bytes("a.jpg"), second = Bytes("a.1.jpg");
    // One attempt to change the code, with the number and picture strip expected after it. The
    // cases build on each other: the first two are refused and leave the product at "a", from
    // where the last one starts.
    struct Case {
        const char* name;
        QString code;
        std::function<void()> prepare;
        QString number;
        QStringList strip;
    } cases[] = {
        {"the code of another product", "B-2", [] {}, "a", {"a.jpg", "a.1.jpg"}},
        {"onto a foreign file", "c", [this] { kvtest::WriteFile(images + "c.1.jpg", "foreign"); }, "a",
         {"a.jpg", "a.1.jpg"}},
        {"names that overlap", "a.1", [] {}, "a.1", {"a.1.jpg", "a.1.1.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For the second case this puts a foreign c.1.jpg in the way. The name c.jpg would be
        // free, yet the first picture must not move either, because the change applies to all
        // files or to none.
        c.prepare();
        dialogs.clear();
        // Answers the code dialog with the code of the current case. The reference to c is good
        // because the handler is used within the same pass.
        e->AskNewCode = [&c](QString& code) {
            code = c.code;
            return true;
        };
        e->ProductNumberButtonClick();
        EXPECT_EQ(e->ProductNumber->Text(), c.number);
        EXPECT_EQ(Db("select fnumber from tproducts where fid = 3"), c.number);
        EXPECT_EQ(Strip(e), c.strip);
        // A refused change says so once; a successful one is silent.
        EXPECT_EQ(dialogs.size(), c.number == "a" ? 1 : 0);
    }
    // Here a.jpg becomes a.1.jpg while the old a.1.jpg becomes a.1.1.jpg, so one file's target is
    // another's source. Moving them straight in list order would overwrite the second picture;
    // comparing the contents shows that neither was lost or swapped.
    EXPECT_EQ(Bytes("a.1.jpg"), first) << "\"a\" -> \"a.1\" keeps each picture";
    EXPECT_EQ(Bytes("a.1.1.jpg"), second);
    EXPECT_FALSE(QFileInfo::exists(images + "a.jpg"));
    EXPECT_EQ(kvtest::ReadFile(images + "c.1.jpg"), "foreign");
    EXPECT_TRUE(QFileInfo::exists(kv::AppFolders->ProductDescriptionsPath + "a.1.zip"));
    EXPECT_EQ(Db("select fnumber from tproducts where fid = 2"), "B-2");
}

TEST_F(ProductEditTest, ModePagesFollowTheModesWhenTheWindowIsBuilt)
{
    // The editor has three pages without any mode. Options and sets add one each, making 5, and
    // every related list adds its own page, so two lists also make 5.
    struct Case {
        const char* name;
        bool options, sets;
        int related; // related-product lists, 0 = mode off
        int tabs;
    } cases[] = {{"no modes", false, false, 0, 3}, {"options and sets", true, true, 0, 5},
                 {"two related lists", false, false, 2, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The modes have to be set before Open, because the pages are created along with the
        // window.
        kv::AppConst().OptionProducts = c.options;
        kv::AppConst().SetProducts = c.sets;
        kv::AppConst().RelatedProducts = c.related > 0;
        kv::AppConst().RelatedModulesCount = c.related;
        TfFormProductEdit* e = Open(2);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->TabbedPanel()->Tabs()->TabCount(), c.tabs);
        EXPECT_EQ(e->PCONTAINER->findChild<kv::TfFrameProductOptionsEdit*>() != nullptr, c.options);
        EXPECT_EQ(e->PCONTAINER->findChild<kv::TfFrameProductSetEdit*>() != nullptr, c.sets);
        const auto lists = e->PCONTAINER->findChildren<kv::TfFrameProducts*>();
        ASSERT_EQ(lists.size(), c.related);
        for (int kind = 0; kind < c.related; ++kind) {
            // Each list knows its kind by its position and belongs to the product being edited.
            EXPECT_EQ(lists[kind]->RelatedIndex(), kind);
            EXPECT_EQ(lists[kind]->RelatedProductID(), 2);
        }
        // Closes the window so that the next case builds its pages anew and does not get this one
        // back.
        delete e->ChildDoc();
    }
}

TEST_F(ProductEditTest, TheCategoryComesFromTheChooser)
{
    Sql("insert into tdirectories (fid, fparent, fname) values (7, 0, 'Мебель')");
    Sql("insert into tdirectories (fid, fparent, fname) values (8, 7, 'Стулья')");
    QPointer<TfFormProductEdit> e = Open(2);
    e->ProductCategoryButtonClick();
    // The chooser is a separate window that does not block, so the test goes on and can find it
    // among the open child forms.
    auto* chooser = kv::FindChildForm<kv::TfFormCategorySelect>(-1, false, true);
    ASSERT_TRUE(chooser);
    chooser->SelectAndClose(8, QString::fromUtf8("Стулья"));
    // The choice is awaited because it need not have reached the record when SelectAndClose
    // returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->Record()->CategoryID == 8; }, 5000));
    EXPECT_TRUE(e->ProductCategory->Text().contains(QString::fromUtf8("Стулья")));
    EXPECT_TRUE(e->aOK->isEnabled());
    e->Save();
    EXPECT_EQ(Db("select fiddirectories from tproducts where fid = 2"), "8");

    // Characters not allowed in file names become "-" in the product's file names.
    bool leftOver = false;
    // The slash and the question mark each become one dash, so "C/3?" gives "C-3-". With an empty
    // picture list the name gets no number.
    EXPECT_TRUE(kv::NewProductImageFile(*kv::AppFolders, "C/3?", QString(), leftOver).endsWith("/C-3-.jpg"));
    EXPECT_TRUE(kv::ProductDescriptionFile(*kv::AppFolders, "C/3?").endsWith("/C-3-.zip"));
}

TEST_F(ProductEditTest, AnAttributeGroupAddsOnlyWhatTheProductLacks)
{
    const int c = kv::AddNewAttribute(kv::AppConnection, QString::fromUtf8("Цвет"), kv::adtString, kv::atGroup, QString())->ID;
    const int d = kv::AddNewAttribute(kv::AppConnection, QString::fromUtf8("Размер"), kv::adtString, kv::atGroup, QString())->ID;
    // The group holds both attributes, while the product has a value for the first one only.
    // Opening with the group must add the missing size and leave the colour as it was.
    Sql("insert into tattrgroup (fid, fname) values (5, 'Одежда')");
    Sql(QString("insert into tattr_to_group (fidgroup, fidattr, forder) values (5, %1, 0)").arg(c));
    Sql(QString("insert into tattr_to_group (fidgroup, fidattr, forder) values (5, %1, 1)").arg(d));
    Sql(QString("update tproducts set fattrlistxml = '%1~tКрасный' where fid = 2").arg(c));
    TfFormProductEdit* e = Open(2, 5);
    const QString text = Db("select fattrlistxml from tproducts where fid = 2");
    // The stored text still starts with the colour's ID and its value, so the group did not
    // replace it with an empty entry.
    EXPECT_TRUE(text.startsWith(QString("%1~t").arg(c) + QString::fromUtf8("Красный"))) << text.toStdString();
    EXPECT_TRUE(e->AttrFrame()->Grid()->FindRowByID(d));
}

TEST_F(ProductEditTest, SavingIsAnnouncedAndClosingAsks)
{
    QPointer<TfFormProductEdit> e = Open(2);
    QStringList announced;
    // The editor is the context object, so the connection ends when it is destroyed.
    QObject::connect(kv::TRecordChanges::Instance(), &kv::TRecordChanges::RecordChanged, e,
                     [&](const QString& table, qint64 key, kv::TRecordChange kind) {
                         announced << QString("%1:%2:%3").arg(table).arg(key).arg(int(kind));
                     });
    e->ProductName->SetText(QString::fromUtf8("Стул мягкий"));
    e->ProductTop->setChecked(true);
    ASSERT_TRUE(e->aOK->isEnabled());
    e->aOK->trigger();
    EXPECT_EQ(Db("select fname || '|' || ftop from tproducts where fid = 2"), QString::fromUtf8("Стул мягкий|1"));
    // The lists that show the product, and the catalog's that would list it now, hear the save.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !announced.isEmpty(); }, 5000));
    EXPECT_EQ(announced, QStringList{QString("TPRODUCTS:2:%1").arg(int(kv::TRecordChange::Changed))});
    EXPECT_FALSE(e->aOK->isEnabled());

    e->ProductSeoH1->SetText("h1");
    kv::SetHtmlDialogLog(nullptr);
    {
        kvtest::DialogAnswer cancel("aCancel");
        e->aCancel->trigger();
        // Asked on the way out, once the caller's code has returned.
        ASSERT_TRUE(QTest::qWaitFor([&] { return cancel.shown; }, 5000));
    }
    // Delivers what is still queued, so a close already on its way would take effect before the
    // pointer is checked.
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(e) << "Cancel keeps the window with its changes";
    EXPECT_EQ(e->ProductSeoH1->Text(), "h1");
    {
        kvtest::DialogAnswer no("aNo");
        e->aCancel->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return no.shown; }, 5000));
    }
    // The QPointer turns null once the window is really destroyed, which is how the test sees the
    // close.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !e; }, 5000));
    // The H1 field is stored in the column FSEOH2; answering no leaves it empty.
    EXPECT_EQ(Db("select fseoh2 from tproducts where fid = 2"), "");
}

// A cleared name was saved without a word: a blank row in the list, lost to quick search. A
// required field left empty or blank is refused with its caption; the window keeps its edits.
TEST_F(ProductEditTest, AnEmptyNameIsRefusedAndTheWindowKeepsItsEdits)
{
    QPointer<TfFormProductEdit> e = Open(2);
    // A second, valid edit that shows the refusal stops the whole save and not just the name.
    e->ProductSeoH1->SetText("h1");
    // Typing nothing leaves the field cleared and three blanks leave it blank; both must be
    // treated as empty.
    for (const char* typed : {"", "   "}) {
        SCOPED_TRACE(typed);
        dialogs.clear();
        QLineEdit* name = e->ProductName->Edit();
        name->setFocus();
        name->selectAll();
        QTest::keyClick(name, Qt::Key_Delete);
        QTest::keyClicks(name, typed);
        ASSERT_TRUE(e->aOK->isEnabled());
        e->aOK->trigger();
        EXPECT_EQ(dialogs, QStringList{"Значение поля «Наименование» не может быть пустым!"});
        // coalesce is needed because joining a null makes the whole SQL result null.
        EXPECT_EQ(Db("select fname || '|' || coalesce(fseoh2, '') from tproducts where fid = 2"), "Стул|");
        EXPECT_EQ(e->ProductSeoH1->Text(), "h1");
        EXPECT_TRUE(e->aOK->isEnabled()) << "the edits are still to save";
    }
    // Asked on closing, "Да" saves nothing: the refusal is said and the window stays.
    kv::SetHtmlDialogLog(nullptr);
    // Answers two dialogs in turn: yes to the question about saving, then OK on the refusal that
    // the save raises. The closing has to stop there, since the edits were not written.
    kvtest::DialogAnswers answers({"aYes", "aOK"});
    e->aCancel->trigger();
    QTRY_COMPARE(answers.texts.size(), 2);
    const QStringList& said = answers.texts;
    EXPECT_TRUE(said[1].contains("Значение поля «Наименование» не может быть пустым!")) << said[1].toStdString();
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(e) << "the window stays with its edits";
    EXPECT_EQ(Db("select fname from tproducts where fid = 2"), "Стул");
}

} // namespace

// A 600-character name failed at the database with its raw "string right truncation". Every
// field of the editor that is written to the product holds no more than its column: a longer
// paste is cut to it and said, and what is saved is what the field shows.
TEST_F(ProductEditTest, EveryFieldHoldsWhatItsColumnHolds)
{
    TfFormProductEdit* e = Open(2);
    ASSERT_NE(e, nullptr);
    // Pairs a field with its database column and with the caption used in the message about a cut
    // value.
    struct Case {
        kv::TEditButtonEx* field;
        const char* column;
        const char* caption;
    } cases[] = {
        {e->ProductName, "FNAME", "Наименование"},          {e->ProductNumber, "FNUMBER", "Код"},
        {e->ProductSeoTitle, "FSEOTITLE", "Заголовок"},      {e->ProductSeoH1, "FSEOH2", "H1 заголовок"},
        {e->ProductSeoDescription, "FSEODESCRIPTION", "Мета описание"},
        {e->ProductSeoKeywords, "FSEOKEYWORDS", "Ключевые слова"}, {e->ProductSeoUrl, "FSEOURL", "SEO URL"},
    };
    e->ShowInTab();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        // Firebird keeps the column's definition in its system tables; the length is read there in
        // characters. The limits are thus compared with the actual schema, and a widened column
        // with an unchanged field would fail here.
        const int length = Db(QString("select f.rdb$character_length from rdb$relation_fields r join rdb$fields f on "
                                      "f.rdb$field_name = r.rdb$field_source where r.rdb$relation_name = 'TPRODUCTS' "
                                      "and r.rdb$field_name = '%1'").arg(c.column)).toInt();
        ASSERT_GT(length, 0);
        EXPECT_EQ(c.field->MaxLength(), length);
        if (!c.field->DirectInput())
            continue; // the code is changed through its dialog (below)
        dialogs.clear();
        // One hundred characters too many, in a Cyrillic letter that takes two bytes in UTF-8, so
        // a limit counted in bytes would show. For a name of 500 characters, 600 are pasted and
        // 500 stay.
        const QString pasted = QString(length + 100, QChar(u'ж'));
        QGuiApplication::clipboard()->setText(pasted);
        QLineEdit* line = c.field->Edit();
        line->setFocus();
        // The old text is selected so the paste replaces it; otherwise it would take up part of
        // the room and the expected text would differ.
        line->selectAll();
        QTest::keySequence(line, QKeySequence::Paste);
        EXPECT_EQ(c.field->Text().size(), length);
        ASSERT_EQ(dialogs.size(), 1);
        EXPECT_EQ(dialogs[0], kv::CutValueText(QString::fromUtf8(c.caption), pasted, length));
    }
    ASSERT_TRUE(e->aOK->isEnabled());
    e->aOK->trigger();
    // Saving the full-length values must succeed, and the lengths in the database match the limits
    // of the name and keywords fields.
    EXPECT_EQ(Db("select char_length(fname) || '|' || char_length(fseokeywords) from tproducts where fid = 2"),
              "500|1024");
}

// A product without a code could not be saved, nor given one (the code button saves first).
// The code dialog takes no more than the column holds.
TEST_F(ProductEditTest, AProductWithoutACodeIsSavedAndGivenOneOfItsLength)
{
    Sql("update tproducts set fnumber = '' where fid = 2");
    TfFormProductEdit* e = Open(2);
    ASSERT_NE(e, nullptr);
    dialogs.clear();
    // Typed behind the existing name, which gives "Стул новый" and makes the editor modified, so
    // OK has something to save although the code is empty.
    kvtest::TypeText(e->ProductName->Edit(), QString::fromUtf8(" новый"));
    e->aOK->trigger();
    EXPECT_EQ(dialogs, QStringList());
    EXPECT_EQ(Db("select fname || '|' || fnumber from tproducts where fid = 2"), QString::fromUtf8("Стул новый|"));
    QString shown;
    // Stays at -1 if the code in the timer does not get as far as typing, so the later comparison
    // cannot pass by accident.
    int typedLength = -1;
    // Queued before the click because the dialog is modal: mouseClick returns only once it is
    // closed. The timer fires inside the dialog's own event loop, types the code and confirms it
    // with Return.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TfInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shown = dialog->windowTitle();
        // Sixty characters are typed for a column of fifty; the field has to stop accepting them,
        // and the fifty kept are what the database receives.
        kvtest::TypeText(dialog->EditValue->Edit(), QString(60, QChar(u'7')));
        typedLength = int(dialog->EditValue->Text().size());
        QTest::keyClick(dialog->EditValue->Edit(), Qt::Key_Return);
    });
    QTest::mouseClick(e->ProductNumber->Button(), Qt::LeftButton);
    EXPECT_EQ(shown, QString::fromUtf8("Смена кода товара"));
    EXPECT_EQ(typedLength, 50) << "typing stops at the column's length";
    EXPECT_EQ(Db("select fnumber from tproducts where fid = 2"), QString(50, QChar(u'7')));
}
