// The icon picker of the categories over the data module's user icons: what it adds and empties
// in the user's archive, read back as the program reads it at start.

#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "app/main/dmdata.h"
#include "catalog/category/uformimglistedit.h"
#include "catalog/data/usericons.h"
#include "controls/htmldrawing.h"
#include "tests/support/iconsetimages.h"
#include "tests/support/upgradeddb.h"

#include <QAction>
#include <QDir>
#include <QListWidget>
#include <QPointer>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace kv;

namespace {

// With this user type DeleteSelectedIcon is refused and the refusal is noted; under type 0 the
// same call goes through.
constexpr int kRoleWithoutRights = 77;

QString Screenshot(const char* name)
{
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    return QStringLiteral(KOVREL_BINARY_DIR "/screenshots/") + QLatin1String(name);
}

// The rights come from the user's role in the database; a refusal is noted.
class UserIcons : public ::testing::Test {
protected:
    // The handler captures this fixture, so it may stay set only while the fixture lives; TearDown
    // takes it away.
    void SetUp() override
    {
        connection = kvtest::ConnectTo(db.path());
        AppUser().SetConnection(connection.get());
        AppUser().SetUserType(0);
        SetRightDeniedHandler([this](const QString& text) { denied << text; });
    }
    // AppUser and the handler outlive the test, so the raw connection pointer and the captured
    // fixture are dropped here, before the members are destroyed.
    void TearDown() override
    {
        SetRightDeniedHandler(nullptr);
        AppUser().SetUserType(0);
        AppUser().SetConnection(nullptr);
    }

    kvtest::IconSetImages icons;
    kvtest::UpgradedDatabase db;
    // Declared after db, so it is destroyed first and the connection closes while the database
    // still exists.
    std::unique_ptr<TNativeConnectionFirebird> connection;
    QStringList denied;
};

} // namespace

TEST_F(UserIcons, TheIconPickerAddsAndEmptiesUserIconsWithoutRenumbering)
{
    // The archive does not exist yet, so this first load leaves only the standard icons and user
    // icons will start at index `standard`.
    QTemporaryDir dir;
    const QString archive = dir.filePath("addicons.zip");
    TdmData module;
    module.LoadUserIcons(archive);
    TImageList* list = module.Icons16;
    const int standard = module.FirstUserIcon();
    // ShowIcons(5) below needs index 5 to be a standard icon.
    ASSERT_GT(standard, 10);
    // Writes a picture of one plain colour, so that a single pixel later tells which icon sits at
    // an index.
    auto png = [&](const char* name, QColor colour, QSize size = QSize(16, 16)) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        const QString path = dir.filePath(QLatin1String(name));
        image.save(path, "PNG");
        return path;
    };
    const QString red = png("red.png", Qt::red), green = png("green.png", Qt::green, QSize(32, 20)),
                  blue = png("blue.png", Qt::blue);
    // It has a picture's extension but holds text, so a check of the name alone would let it in.
    QFile text(dir.filePath("note.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();

    // The picker gets the module's own list, which is why added icons can be counted in `list`
    // without a reload.
    TfFormImgListEdit picker(nullptr, list, standard, archive);
    int picked = -1;
    picker.SetOnSelect([&](QObject*, int code, auto&&...) { picked = code; });
    picker.ShowIcons(5);
    EXPECT_TRUE(picker.RadioStandard->isChecked());
    EXPECT_EQ(picker.ListUser->count(), 0);
    EXPECT_FALSE(picker.aDelete->isEnabled());
    EXPECT_EQ(picker.ChosenIndex(), 5);

    {
        SCOPED_TRACE("adding: pictures only, one entry per index");
        EXPECT_EQ(picker.AddIcons({text.fileName()}), 0);
        EXPECT_FALSE(QFile::exists(archive));
        EXPECT_EQ(picker.AddIcons({red}), 1);
        // A second module reads the archive from disk, which proves the icon was saved and not
        // just put into the shared list.
        TdmData reloaded;
        reloaded.LoadUserIcons(archive);
        EXPECT_EQ(reloaded.Icons16->Count(), standard + 1);
        // The refused text takes no index: red is at standard, green at standard + 1 and blue at
        // standard + 2. Green was 32 by 20 and must arrive as 16 by 16.
        EXPECT_EQ(picker.AddIcons({green, text.fileName(), blue}), 2);
        EXPECT_EQ(list->Count(), standard + 3);
        EXPECT_EQ(list->Image(standard + 1).size(), QSize(16, 16));
        EXPECT_TRUE(picker.RadioUser->isChecked());
        EXPECT_EQ(picker.ChosenIndex(), standard + 2);
        EXPECT_EQ(picker.ListUser->item(1)->text(), QString::number(standard + 1));
    }
    picker.resize(518, 460);
    picker.show();
    EXPECT_TRUE(picker.grab().save(Screenshot("imglistedit.png")));

    SCOPED_TRACE("deleting the middle icon: later indexes keep their icons after a reload");
    picker.ListUser->setCurrentRow(1);
    AppUser().SetUserType(kRoleWithoutRights);
    EXPECT_FALSE(picker.DeleteSelectedIcon());
    EXPECT_EQ(denied.size(), 1);
    AppUser().SetUserType(0);
    ASSERT_TRUE(picker.DeleteSelectedIcon());
    // The row is hidden, not removed, so row r still stands for index standard + r.
    EXPECT_TRUE(picker.ListUser->item(1)->isHidden());
    EXPECT_EQ(picker.ChosenIndex(), standard + 2);
    TdmData reloaded;
    reloaded.LoadUserIcons(archive);
    // The count stays at three user icons: the deleted one leaves an empty slot, otherwise blue
    // would move down to standard + 1 and a stored index would show another icon.
    ASSERT_EQ(reloaded.Icons16->Count(), standard + 3);
    EXPECT_TRUE(IsEmptyIconSlot(reloaded.Icons16->Image(standard + 1)));
    EXPECT_EQ(reloaded.Icons16->Image(standard + 2).pixelColor(8, 8), QColor(Qt::blue));
    EXPECT_EQ(reloaded.Icons16->Image(standard).pixelColor(8, 8), QColor(Qt::red));

    // The picker deletes itself after a choice, so it is made with new and watched through a
    // QPointer.
    QPointer<TfFormImgListEdit> again = new TfFormImgListEdit(nullptr, reloaded.Icons16, standard, archive);
    again->ShowIcons(standard + 2);
    EXPECT_TRUE(again->ListUser->item(1)->isHidden());
    EXPECT_TRUE(again->RadioUser->isChecked());
    again->SetOnSelect([&](QObject*, int code, auto&&...) { picked = code; });
    again->aOK->trigger();
    EXPECT_EQ(picked, standard + 2);
    // No event loop runs here, so the deferred deletion has to be delivered by hand before the
    // pointer can become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(again) << "the picker closes with its choice";
}
