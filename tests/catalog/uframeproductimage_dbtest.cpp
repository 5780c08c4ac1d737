// The product picture frame and the product information window over real picture files and
// an upgraded database: only the current product's pictures arrive, a frame that is gone gets
// nothing, and the one information window follows the frame.

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/data/unativesqlfirebird.h"
#include "app/threadcommand.h"
#include "catalog/data/uproductdata.h"
#include "catalog/editor/loadimagesthread.h"
#include "catalog/editor/uframeproductimage.h"
#include "catalog/editor/uproductdetail.h"
#include "controls/ushtmllabel.h"
#include "controls/usimageslider.h"
#include "tests/support/programhelpers.h"
#include "tests/support/tempdatafolder.h"
#include "tests/support/upgradeddb.h"

#include "tests/catalog/descrfiles.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QTest>

namespace {

using kv::TfFrameProductImage;

// Runs the product picture frame and the information window against real JPG files, product rows
// and a live connection, and checks what reaches the slider. The fixture writes three pictures for
// A-1 and one for B-2, so the count alone tells which product is shown. Loading runs in thread
// commands, so a test calls ShowProduct, waits for the commands to end or the slider to fill, and
// only then reads file names. Clicking the frame opens the information window, which has a picture
// frame of its own and loads separately.
class ProductImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvtest::StartProgramHelpers(folder, db.path(), false);
        // The limit equals the number of A-1 pictures, so it cuts nothing from listA.
        kv::AppConst().ProductMaxImages = 3;
        kv::AppConst().ProductDetailTemplate = "[@FNAME]";
        QDir().mkpath(kv::AppFolders->ProductImagesPath);
        kvtest::SqlExec(db.path(), "insert into tproducts (fid, fnumber, fname) values (1, 'A-1', 'Стол')");
        kvtest::SqlExec(db.path(), "insert into tproducts (fid, fnumber, fname) values (2, 'B-2', 'Стул')");
        listA = Pictures("A-1", {qRgb(200, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 200)});
        listB = Pictures("B-2", {qRgb(250, 200, 0)});
        host.resize(500, 400);
        frame = kv::CreateProductImageFrame(&host, kv::AppConnection);
        host.show();
    }
    void TearDown() override
    {
        // The window is a child of host and holds a frame of its own, so it goes first; the loads
        // of both frames are then waited out below.
        if (kv::ProductDetailInstance())
            delete kv::ProductDetailInstance();
        delete frame.data();
        // An EXPECT rather than an ASSERT, so that a timeout still lets the helpers be freed.
        EXPECT_TRUE(kv::WaitForThreadCommands(20000));
        // Objects given to deleteLater are destroyed here, while the application helpers still
        // exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        kv::FreeAppHelpers();
    }
    // Picture files of a product (number, number.1, ...) and the picture list naming them.
    QString Pictures(const QString& number, std::initializer_list<QRgb> colours)
    {
        QString list;
        int n = 0;
        for (QRgb c : colours) {
            // The first file has no suffix and later ones count from 1: A-1.jpg, A-1.1.jpg,
            // A-1.2.jpg.
            const QString name = kv::AppFolders->ProductImagesPath + number
                                 + (n ? "." + QString::number(n) : QString()) + ".jpg";
            kvtest::WriteFile(name, kvtest::PictureBytes(c, 320, 240, "JPG"));
            kv::AddFileToPictureList(name, list);
            ++n;
        }
        return list;
    }
    // Bare file names in slider order, so comparing with an expected list checks the order of the
    // pictures as well as their presence.
    QStringList Shown(TfFrameProductImage* f)
    {
        QStringList names;
        for (int i = 0; i < f->Slider()->Count(); ++i)
            names << QFileInfo(f->Slider()->Items(i)->FileName).fileName();
        return names;
    }
    bool Settled() { return kv::WaitForThreadCommands(20000); }

    kvtest::TempDataFolder folder{false};
    kvtest::UpgradedDatabase db;
    QWidget host;
    // A QPointer turns null when the frame is destroyed, so the delete in TearDown does nothing if
    // the frame has already gone.
    QPointer<TfFrameProductImage> frame;
    QString listA, listB;
};

TEST_F(ProductImageTest, OnlyTheCurrentProductsPicturesArrive)
{
    const QStringList a{"A-1.jpg", "A-1.1.jpg", "A-1.2.jpg"};
    struct Case {
        const char* name;
        std::function<void()> show;
        QStringList expected;
    } cases[] = {
        {"one product", [&] { frame->ShowProduct(1, "A-1", listA); }, a},
        {"moved on before the pictures came", [&] {
             // Both requests are made without returning to the event loop, so the pictures of A-1
             // can only turn up after the frame has moved on to B-2.
             frame->ShowProduct(1, "A-1", listA);
             frame->ShowProduct(2, "B-2", listB);
         }, {"B-2.jpg"}},
        {"the same product shown again", [&] {
             frame->ShowProduct(1, "A-1", listA);
             frame->ShowProduct(1, "A-1", listA);
         }, a},
        {"no picture list", [&] { frame->ShowProduct(1, "A-1", QString()); }, {}},
        {"a listed file that is gone", [&] {
             // The renamed file stays away for the rest of the test, so this case has to come
             // last; listA still names it, and the two remaining pictures keep their order.
             QFile::rename(kv::AppFolders->ProductImagesPath + "A-1.1.jpg", kv::AppFolders->ProductImagesPath + "x.jpg");
             frame->ShowProduct(1, "A-1", listA);
         }, {"A-1.jpg", "A-1.2.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from B-2 with its pictures settled. "no picture list" thus has to empty
        // a filled slider, and the A-1 cases make a real change of product.
        frame->ShowProduct(2, "B-2", listB);
        ASSERT_TRUE(Settled());
        c.show();
        ASSERT_TRUE(Settled());
        // Delivers what is still queued for the frame, so that a late or unwanted picture is
        // counted too.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(Shown(frame), c.expected);
    }
    EXPECT_TRUE(frame->ProductShown());
    // An id of -1 means no product: the slider is emptied and ProductShown turns false.
    frame->ShowProduct(-1, QString(), QString());
    EXPECT_FALSE(frame->ProductShown());
    EXPECT_EQ(frame->Slider()->Count(), 0);
}

TEST_F(ProductImageTest, AFrameGoneBeforeItsPicturesArriveGetsNothing)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // A separate frame is used, so that deleting it leaves the fixture's own frame alone.
        auto* f = new TfFrameProductImage(&host, kv::AppConnection);
        f->ShowProduct(1, "A-1", listA);
        // Rounds 0 and 2 delete the frame straight after the request; round 1 first lets the event
        // loop run until no thread command is alive, so the delete falls after the loading.
        if (round == 1) {
            ASSERT_TRUE(QTest::qWaitFor([] { return kv::LiveThreadCommandCount() == 0; }, 20000));
        }
        delete f;
        ASSERT_TRUE(Settled());
        // Anything still queued for the deleted frame would be delivered here.
        QCoreApplication::sendPostedEvents();
    }
    // Decoding outside a frame gives the same pictures in order.
    const kv::TImageItems items = kv::TLoadImagesThread::LoadProductImages(*kv::AppFolders, 3, "A-1", listA);
    // Must stop the test on a wrong size, because items[2] is read next.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2]->Width, 320);
}

TEST_F(ProductImageTest, TheInformationWindowFollowsTheFrame)
{
    frame->FrameClick();
    EXPECT_FALSE(kv::IsProductDetailShown()) << "nothing to show before the pictures came";
    frame->ShowProduct(1, "A-1", listA);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->Slider()->Count() == 3; }, 5000));
    frame->FrameClick();
    // The QPointer later shows that closing destroys the window, as it turns null by itself.
    QPointer<kv::TfProductDetail> detail = kv::ProductDetailInstance();
    ASSERT_TRUE(detail);
    EXPECT_TRUE(kv::IsProductDetailShown());
    EXPECT_EQ(detail->parentWidget(), &host) << "a tool window over the caller's window";
    EXPECT_EQ(detail->Title(), QString::fromUtf8("Стол"));
    EXPECT_EQ(detail->LabelProduct->height(), 55);
    // The window's own frame loads the three pictures again, so it needs its own wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->Frame()->Slider()->Count() == 3; }, 5000));

    // Another product in the frame updates the open window in place.
    frame->ShowProduct(2, "B-2", listB);
    // The window and its title change within the ShowProduct call; only the pictures have to be
    // waited for.
    EXPECT_EQ(kv::ProductDetailInstance(), detail.data());
    EXPECT_EQ(detail->Title(), QString::fromUtf8("Стул"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->Frame()->Slider()->Count() == 1; }, 5000));
    // One picture is already there, but waiting for the remaining commands proves that no late A-1
    // picture joins it.
    ASSERT_TRUE(Settled());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Shown(detail->Frame()), QStringList{"B-2.jpg"});
    // The folder is made first, since saving an image does not create missing folders.
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(detail->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/productdetail.png")));

    // The title line takes no space without a template or without the product's row.
    struct Case {
        const char* name;
        const char* pattern;
        int id;
    } cases[] = {{"empty template", "", 1}, {"unknown product", "[@FNAME]", 99}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second case puts "[@FNAME]" back, so an empty title there comes from id 99 having no
        // row, and the template is usable again for the rest of the test.
        kv::AppConst().ProductDetailTemplate = c.pattern;
        kv::ShowProductDetail(&host, kv::AppConnection, c.id, -1, QString(), QString());
        EXPECT_EQ(detail->Title(), QString());
        EXPECT_EQ(detail->LabelProduct->height(), 0);
    }

    // Hiding the title is kept across closing; the next request makes a new window.
    detail->pmModules->popup(QPoint());
    EXPECT_TRUE(detail->miShowTitle->isChecked());
    detail->pmModules->hide();
    detail->miShowTitle->trigger();
    EXPECT_FALSE(detail->TitleShown());
    detail->close();
    // The window is destroyed through the event loop, so the test waits for the pointer to turn
    // null.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !detail; }, 5000));
    EXPECT_FALSE(kv::IsProductDetailShown());
    frame->FrameClick();
    detail = kv::ProductDetailInstance();
    ASSERT_TRUE(detail);
    EXPECT_FALSE(detail->TitleShown());
}

} // namespace
