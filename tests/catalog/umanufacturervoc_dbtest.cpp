// The manufacturers' list with its card over an upgraded database: the card follows the focus
// and saves what was typed, pictures are stored under the key, rights, pick mode and closing.

#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/guardedupdate.h"
#include "app/data/unativesqlfirebird.h"
#include "catalog/data/umanufacturerdata.h"
#include "catalog/vocab/uframemanufactureredit.h"
#include "catalog/vocab/umanufacturervoc.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/ukvborderpanel.h"
#include "controls/usimageslider.h"
#include "controls/utabbedpanel.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"
#include "grid/vtgriddatathread.h"
#include "tests/support/programhelpers.h"
#include "tests/support/dialoganswer.h"
#include "tests/support/iconsetimages.h"
#include "tests/support/tempdatafolder.h"
#include "tests/support/upgradeddb.h"

#include "tests/catalog/descrfiles.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTabWidget>
#include <QTest>

namespace {

using kvtest::MakeZip;
using kvtest::ReadFile;
using kvtest::WriteFile;

using kv::TManufacturerVoc;

// Runs the manufacturers' list inside a real MDI area over an upgraded database. SetUp starts the
// program's helpers, puts recorders in place of dialogs and right refusals, and adds manufacturers
// 1 and 2. Open shows the list and waits for its rows, Focus moves the grid, and Field reaches
// into the card that follows it. Results are read back with Db straight from the database file, so
// a check covers what was stored and not only what the card shows. TearDown has to remove the
// windows and wait for grid threads before the connection and helpers go.
class ManufacturerVocTest : public ::testing::Test {
protected:
    // The helpers come first because the user, the connection and the folders used later belong to
    // them. The sequence restarts at 10 so that a manufacturer added by a test can't collide with
    // keys 1 and 2, and so that it also has the highest key.
    void SetUp() override
    {
        kvtest::StartProgramHelpers(folder, upgraded.path());
        kv::AppUser().SetUserType(0);
        kv::SetHtmlDialogLog([this](const QString& text) { dialogs << text; });
        kv::SetRightDeniedHandler([this](const QString& text) { denied << text; });
        kvtest::SqlExec(upgraded.path(), "insert into tmanufacturer (fid, fname, forder) values (1, 'Альфа', 1)");
        kvtest::SqlExec(upgraded.path(), "insert into tmanufacturer (fid, fname, forder, fseourl) values (2, 'Бета', 2, 'beta')");
        kvtest::SqlExec(upgraded.path(), "alter sequence tmanufacturer restart with 10");
        mdi.resize(1000, 700);
        mdi.show();
        kv::MultiDocContainer = &mdi;
    }
    // The order matters: windows first, then the grid threads, then deletions Qt has postponed,
    // then leftover subwindows, and the connection and helpers last. The two handlers capture this
    // fixture and the container pointer refers to its member, so all three are reset before the
    // fixture goes.
    void TearDown() override
    {
        // A closed document took the list's panel with it; the window object stays behind.
        for (QPointer<TManufacturerVoc> v : std::vector<QPointer<TManufacturerVoc>>{voc, other})
            if (v) {
                // The loop works on copies of the QPointers, and they turn null by themselves if
                // deleting the document also destroys the list. In that case the second delete
                // gets a null pointer and does nothing.
                delete v->ChildDoc();
                delete v.data();
            }
        EXPECT_TRUE(TVTGridDataThread::WaitForAll(20000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QMdiSubWindow* doc : mdi.subWindowList())
            delete doc;
        kv::MultiDocContainer = nullptr;
        kv::SetHtmlDialogLog(nullptr);
        kv::SetRightDeniedHandler(nullptr);
        kv::AppUser().SetUserType(0);
        kv::AppUser().SetConnection(nullptr);
        kv::FreeAppHelpers();
    }
    // The key is the manufacturer to start on; -1 is passed when none is wanted. The choice handed
    // back is kept in picked as code and first text, for example "2:Бета новая".
    TManufacturerVoc* Open(bool pick, int key = -1)
    {
        TManufacturerVoc* v = kv::ShowManufacturerVoc(kv::AppConnection, nullptr, key, pick,
                                                      [this](QObject*, int code, const QString& t1, const QString&,
                                                             const QString&, const QString&) {
                                                          picked = QString::number(code) + ":" + t1;
                                                      });
        // Rows arrive from a grid thread, so the list is usable only when that thread is gone and
        // the data is marked loaded. Without the wait, FindRowByID could run against an empty
        // grid.
        EXPECT_TRUE(QTest::qWaitFor([v] { return v->Grid->DataThread() == nullptr && v->Grid->DataLoaded(); }, 20000));
        return v;
    }
    // Works on voc, so a test has to assign Open's result there first. The grid moves at once but
    // the card loads the record later, which is why callers wait for Card()->Key() before they
    // touch a field.
    void Focus(int id) { voc->Grid->FocusRow(voc->Grid->FindRowByID(id), false); }
    // The name must be the object name of an existing field, because callers use the result
    // without checking it for null.
    kv::TEditButtonEx* Field(const char* name) { return voc->Card()->findChild<kv::TEditButtonEx*>(name); }
    // Returns the first cell of the first row, so the query must yield at least one row. For a
    // record that may be gone, ask for an aggregate such as count(*), which gives a row even over
    // nothing.
    QString Db(const QString& sql) { return kvtest::SqlRows(upgraded.path(), sql).at(0).at(0); }

    QMdiArea mdi;
    kvtest::TempDataFolder folder{false};
    kvtest::UpgradedDatabase upgraded;
    // QPointer and not a plain pointer, since the program itself may destroy a list; the pick mode
    // test relies on other turning null when that happens.
    QPointer<TManufacturerVoc> voc, other;
    QStringList dialogs, denied;
    QString picked;
};

TEST_F(ManufacturerVocTest, TheCardFollowsTheFocusAndSavesWhatWasTypedBeforeItMoves)
{
    voc = Open(false, 1);
    EXPECT_EQ(voc->windowTitle(), QString::fromUtf8("Справочник производителей"));
    EXPECT_EQ(voc->Grid->RowCount(), 2) << "the seed row 0 is hidden";
    Focus(1);
    QTRY_COMPARE(voc->Card()->Key(), 1);
    EXPECT_TRUE(voc->Card()->isEnabled());
    EXPECT_EQ(Field("ManufacturerName")->Text(), QString::fromUtf8("Альфа"));
    EXPECT_FALSE(voc->Card()->IsModified()) << "filling the fields changes nothing";

    Field("ManufacturerName")->SetText(QString::fromUtf8("Альфа плюс"));
    // Text that is not a number is stored as order 0, which is the middle part of "Альфа
    // плюс|0|alfa" below.
    Field("ManufacturerSortOrder")->SetText("x7");
    Field("ManufacturerSeoUrl")->SetText("alfa");
    EXPECT_TRUE(voc->Card()->IsModified());
    // Moving the focus saves the card on the way out. The next line reads the database without
    // waiting, so the save has to be finished by the time FocusRow returns.
    Focus(2);
    EXPECT_EQ(Db("select fname || '|' || forder || '|' || fseourl from tmanufacturer where fid = 1"),
              QString::fromUtf8("Альфа плюс|0|alfa"));
    // The save must also reach the grid's own row, or the list would go on showing the old name
    // until it is reloaded.
    const int nameField = voc->Grid->FieldIndexByName("fname");
    EXPECT_EQ(voc->Grid->FindRowByID(1)->GetAsString(nameField), QString::fromUtf8("Альфа плюс"));
    QTRY_COMPARE(voc->Card()->Key(), 2);
    EXPECT_EQ(Field("ManufacturerSeoUrl")->Text(), "beta");

    // Closing keeps an edit too.
    Field("ManufacturerNumber")->SetText("B-2");
    voc->ChildDoc()->close();
    EXPECT_EQ(Db("select fnumber from tmanufacturer where fid = 2"), "B-2");
}

// The card writes only what the user changed: another program's SEO title stays beside the typed
// name. A name both changed, or a manufacturer another program deleted, is said once in words on
// closing, and the list stays with the card's edit; the next close asks, and «Нет» leaves it.
TEST_F(ManufacturerVocTest, TheCardWritesOnlyItsChangesAndARefusedCloseKeepsTheEdits)
{
    // Starts a round with a fresh list focused on the given manufacturer and returns once the card
    // has loaded it. Changes made by SQL after this call are therefore unknown to the card, which
    // is what makes them another program's changes.
    const auto openOn = [this](int id) {
        // The list closed before leaves its window object behind, as in TearDown.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (voc) {
            delete voc->ChildDoc();
            delete voc.data();
        }
        voc = Open(false, id);
        Focus(id);
        EXPECT_TRUE(QTest::qWaitFor([&] { return voc->Card()->Key() == id; }));
    };
    // Types through key events in the inner edit, as a user would, instead of calling SetText. The
    // old text is selected first, so the typed text replaces it.
    const auto type = [this](const char* text) {
        QLineEdit* edit = Field("ManufacturerName")->Edit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    };
    openOn(1);
    // Runs after the card has read the record, so the card still holds the old SEO title. If
    // saving wrote every field, this title would be lost.
    kvtest::SqlExec(upgraded.path(), "update tmanufacturer set fseotitle = 'Чужой' where fid = 1");
    type("Alfa plus");
    EXPECT_TRUE(voc->ChildDoc()->close());
    EXPECT_EQ(Db("select fname || '|' || fseotitle from tmanufacturer where fid = 1"),
              QString::fromUtf8("Alfa plus|Чужой"));

    struct Case {
        const char* name;
        const char* otherProgram;
        QString said;
    };
    // The order counts: the rename needs record 1 to exist, and the deletion removes it for the
    // rounds that follow.
    const Case cases[] = {
        {"renamed", "update tmanufacturer set fname = 'Альфа 2' where fid = 1",
         kv::EditConflictText({QStringLiteral("Наименование")})},
        {"deleted", "delete from tmanufacturer where fid = 1", QString::fromUtf16(kv::sEditedRecordDeleted)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openOn(1);
        kvtest::SqlExec(upgraded.path(), QString::fromUtf8(c.otherProgram));
        // Gives "1|Альфа 2" after the rename and "0|" after the deletion. The coalesce is needed
        // because max over no rows is null, and joining null to text makes the whole result null.
        const QString stored = Db("select count(*) || '|' || coalesce(max(fname), '') from tmanufacturer where fid = 1");
        type("Alfa 3");
        dialogs.clear();
        EXPECT_FALSE(voc->ChildDoc()->close());
        EXPECT_EQ(dialogs, QStringList{c.said});
        EXPECT_EQ(Field("ManufacturerName")->Text(), "Alfa 3") << "the edit stays";
        EXPECT_EQ(Db("select count(*) || '|' || coalesce(max(fname), '') from tmanufacturer where fid = 1"), stored);

        // With the recorder in place a dialog's text is only logged. It is taken out so that the
        // question of the second close reaches DialogAnswer, which must exist before close() is
        // called, and put back afterwards for the next round.
        kv::SetHtmlDialogLog(nullptr);
        kvtest::DialogAnswer no("aNo");
        EXPECT_TRUE(voc->ChildDoc()->close());
        kv::SetHtmlDialogLog([this](const QString& text) { dialogs << text; });
        EXPECT_EQ(no.text, QStringLiteral("Сохранить изменения?"));
        EXPECT_EQ(Db("select count(*) || '|' || coalesce(max(fname), '') from tmanufacturer where fid = 1"), stored);
    }

    // Refused at a row change: said once (the card's timer does not try it again), the list
    // goes back to the card's row and the card keeps the edit.
    kvtest::SqlExec(upgraded.path(), "insert into tmanufacturer (fid, fname, forder) values (1, 'Альфа', 1)");
    // Record 1 was deleted in the last round above and has just been inserted again, so the list
    // is opened anew to read it.
    openOn(1);
    kvtest::SqlExec(upgraded.path(), "update tmanufacturer set fname = 'Альфа 5' where fid = 1");
    type("Alfa 6");
    dialogs.clear();
    Focus(2);
    // The focus goes to row 2 and is brought back later, and there may be no focused row for a
    // moment, hence the null check before the key is read.
    EXPECT_TRUE(QTest::qWaitFor([&] { return voc->Grid->FocusedRow() && voc->Grid->FocusedRow()->ID == 1; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !voc->CardTimer()->isActive(); }));
    // Lets events still queued run before the dialogs are compared, so that a second message would
    // be caught by the exact one-item list.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs, QStringList{kv::EditConflictText({QStringLiteral("Наименование")})});
    EXPECT_EQ(voc->Card()->Key(), 1);
    EXPECT_EQ(Field("ManufacturerName")->Text(), "Alfa 6");
    EXPECT_EQ(Db("select fname from tmanufacturer where fid = 1"), QString::fromUtf8("Альфа 5"));
    // The refusal at the row change doesn't count as the refused close: the first close is still
    // turned down, and only the one after it asks.
    EXPECT_FALSE(voc->ChildDoc()->close());
    kv::SetHtmlDialogLog(nullptr);
    kvtest::DialogAnswer no("aNo");
    EXPECT_TRUE(voc->ChildDoc()->close());
    kv::SetHtmlDialogLog([this](const QString& text) { dialogs << text; });
}

TEST_F(ManufacturerVocTest, PicturesAreStoredUnderTheKeyWithTheirBytes)
{
    voc = Open(false, 1);
    Focus(1);
    QTRY_COMPARE(voc->Card()->Key(), 1);
    // The source has a Cyrillic name, a space and the extension .jpeg, while the stored file is
    // named only by key: manufacturer 1 gets "1.jpg".
    const QString chosen = folder.dataDir() + "/Фото производителя.jpeg";
    const QByteArray bytes = kvtest::PictureBytes(qRgb(200, 40, 40), 160, 90, "JPG");
    {
        // The inner block closes the file, so that all bytes are on disk before the card reads it.
        QFile f(chosen);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    kv::TfFrameManufacturerEdit* card = voc->Card();
    // Stands in for the file dialog. The lambda refers to the local chosen, which lives until the
    // end of the test.
    card->ChooseImage = [&] { return chosen; };
    EXPECT_FALSE(card->aImageDelete->isEnabled());
    card->aImageSelect->trigger();
    const QString target = kv::AppFolders->ManufacturerImagesPath + "1.jpg";
    QFile stored(target);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // Comparing bytes shows that the file is copied as it is; decoding and saving the JPEG again
    // would change them.
    EXPECT_EQ(stored.readAll(), bytes);
    EXPECT_EQ(Db("select fimage from tmanufacturer where fid = 1"), "1.jpg");
    // The program's own strip shows it under the header, scaled to the panel the user sizes.
    ASSERT_EQ(card->Slider()->Count(), 1);
    EXPECT_EQ(card->Slider()->Items(0)->FileName, target);
    EXPECT_TRUE(card->findChild<QWidget*>("LABEL_IMAGE")->isVisible());
    EXPECT_TRUE(card->TabbedPanel()->isVisible());
    card->ImagePanel()->resize(card->ImagePanel()->width(), 320);
    QTRY_VERIFY(card->Slider()->height() > 250);
    EXPECT_TRUE(card->aImageDelete->isEnabled());

    // Replacing asks first; here the answer is no.
    card->ChooseImage = [&] { return folder.dataDir() + "/other.jpg"; };
    card->aImageSelect->trigger();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(dialogs[0].contains(target));
    card->aImageDelete->trigger();   // no again
    EXPECT_EQ(Db("select fimage from tmanufacturer where fid = 1"), "1.jpg");

    // A named file that is missing, or a name reaching out of the folder, shows nothing.
    for (const char* name : {"gone.jpg", "../../../Фото производителя.jpeg"}) {
        SCOPED_TRACE(name);
        // The record is changed while the card shows manufacturer 1, and moving to 2 makes the
        // card read the new name. Going back to 1 at the end of the round makes the next move to 2
        // a real change of row.
        kvtest::SqlExec(upgraded.path(), QString("update tmanufacturer set fimage = '%1' where fid = 2").arg(name));
        Focus(2);
        QTRY_COMPARE(card->Key(), 2);
        EXPECT_EQ(card->Slider()->Count(), 0);
        Focus(1);
        QTRY_COMPARE(card->Key(), 1);
    }
}

TEST_F(ManufacturerVocTest, WithoutRightsNothingIsAddedDeletedOrEdited)
{
    kv::AppUser().SetUserType(2);
    voc = Open(false, 1);
    Focus(1);
    QTRY_COMPARE(voc->Card()->Key(), 1);
    EXPECT_TRUE(voc->Card()->ReadOnly());
    EXPECT_TRUE(Field("ManufacturerName")->Edit()->isReadOnly());
    EXPECT_FALSE(voc->Card()->aImageSelect->isEnabled());
    voc->aAdd->trigger();
    voc->aDelete->trigger();
    EXPECT_EQ(denied.size(), 2);
    // Three rows are the hidden seed row 0 and manufacturers 1 and 2.
    EXPECT_EQ(Db("select count(*) from tmanufacturer"), "3");

    // The list stays open while the user type changes, so the add command must look at the rights
    // when it is triggered and not only when the list was created.
    kv::AppUser().SetUserType(0);
    voc->aAdd->trigger();
    EXPECT_EQ(Db("select fname || '|' || forder from tmanufacturer where fid = (select max(fid) from tmanufacturer)"),
              QString::fromUtf8("Новый производитель|0"));
    EXPECT_EQ(Db("select count(*) from tmanufacturer"), "4");
}

TEST_F(ManufacturerVocTest, PickModeClosesTheBrowsingListAndHandsBackTheChoice)
{
    other = Open(false);
    ASSERT_TRUE(other);
    voc = Open(true, 2);
    EXPECT_FALSE(other) << "the browsing list goes with its tab";
    EXPECT_TRUE(voc->ModalMode());
    // No Focus call is made here: the key given to Open brings the list and its card to
    // manufacturer 2.
    QTRY_COMPARE(voc->Card()->Key(), 2);
    Field("ManufacturerName")->SetText(QString::fromUtf8("Бета новая"));
    // Choosing has to save the card first, so both the name handed back and the one in the
    // database are the typed one.
    voc->aSelect->trigger();
    QTRY_COMPARE(picked, QString::fromUtf8("2:Бета новая"));
    EXPECT_EQ(Db("select fname from tmanufacturer where fid = 2"), QString::fromUtf8("Бета новая"));
}

TEST_F(ManufacturerVocTest, Screenshot)
{
    // Created before the list and kept for the whole test, so that the toolbar buttons have
    // pictures to show.
    kvtest::IconSetImages images;
    kvtest::SqlExec(upgraded.path(), "update tmanufacturer set fnumber = 'A-01', fimage = '1.jpg' where fid = 1");
    QFile f(kv::AppFolders->ManufacturerImagesPath + "1.jpg");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kvtest::PictureBytes(qRgb(70, 130, 180), 160, 90, "JPG"));
    f.close();
    voc = Open(false, 1);
    voc->ChildDoc()->resize(1000, 700);
    Focus(1);
    QTRY_COMPARE(voc->Card()->Key(), 1);
    // The list's commands show their pictures, apart from each other.
    std::vector<QWidget*> shown;
    for (auto* b : voc->ChildDoc()->findChild<QWidget*>("Toolbar")->findChildren<kv::TSpeedButtonEx*>(Qt::FindDirectChildrenOnly))
        if (b->isVisible()) {
            EXPECT_FALSE(b->Glyph().isNull()) << b->Caption().toStdString();
            // The button is widened by 2 pixels on both sides before the comparison, so neighbours
            // need at least 2 free pixels between them: a button covering 0 to 19 accepts the next
            // one from 22 on.
            for (QWidget* other : shown)
                EXPECT_FALSE(b->geometry().adjusted(-2, 0, 2, 0).intersects(other->geometry())) << b->Caption().toStdString();
            shown.push_back(b);
        }
    // Keeps the loop from passing without having compared anything, as it would if no buttons were
    // visible.
    EXPECT_GE(shown.size(), 2u);
    // QPixmap::save doesn't create folders, so the folder has to be there first.
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(voc->ChildDoc()->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/manufacturervoc.png")));
}

} // namespace
