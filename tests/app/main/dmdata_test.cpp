// The data module: the fixed icon set, the user's icon archive read through libzip, and the
// host-service look-up by interface identifier.

#include "app/main/dmdata.h"
#include "controls/htmldrawing.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

namespace {

// Small pictures are drawn in memory and packed into ZIP archives, which a data module then reads
// as the user's icons. Those icons are added behind the fixed ones in Icons16, so the checks
// compare counts from before and after loading. Other tests ask the module for a service by its
// 16-byte identifier, which works only once a factory is installed for it, and look up a constant.
QByteArray Png(QColor colour, int size = 16)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Writes a ZIP archive with the members in order.
void WriteZip(const QString& path, const QList<QPair<QByteArray, QByteArray>>& members)
{
    int error = 0;
    zip_t* z = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, data] : members) {
        // libzip doesn't copy the bytes, and the last argument 0 tells it not to free them: they
        // stay owned by the caller's list.
        zip_source_t* src = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        ASSERT_GE(zip_file_add(z, name.constData(), src, ZIP_FL_OVERWRITE), 0);
    }
    // The buffers stay alive until the archive is written here.
    ASSERT_EQ(zip_close(z), 0);
}

TEST(DataModule, FixedIconSetHasTheIndexesTheWindowsUse)
{
    kv::TdmData module;
    // Index 82 is valid only with at least 83 pictures.
    EXPECT_GT(module.Toolbar32->Count(), 82) << "about box pictures 80 and 82";
    EXPECT_GT(module.Toolbar16->Count(), 22) << "status line picture 22";
    EXPECT_EQ(module.Toolbar32->Image(2).size(), QSize(32, 32));
    EXPECT_EQ(module.Icons16->Image(0).size(), QSize(16, 16));
    EXPECT_GT(module.CheckImages->Count(), 0);
    EXPECT_GT(module.LoadingImages->Count(), 0);
    EXPECT_FALSE(module.IconsLoaded()) << "no archive without a data folder";
}

TEST(DataModule, IconArchiveAppendsItsPicturesUntilOneIsUnreadable)
{
    QTemporaryDir dir;
    const QByteArray red = Png(Qt::red), blue = Png(Qt::blue, 24);
    const QByteArray text = "not a picture", broken = "\x89PNG broken", green = Png(Qt::green);
    struct Case {
        const char* name;
        QList<QPair<QByteArray, QByteArray>> members;
        int added;
    };
    // Members are taken in archive order. A text file or vector picture is skipped and reading
    // goes on, but bad.png ends it: red is added, green after it is not, which makes 1. The
    // extension counts in either letter case, so b.PNG brings the first case to 2.
    const QList<Case> cases = {
        {"text and two PNGs", {{"readme.txt", text}, {"a.png", red}, {"b.PNG", blue}}, 2},
        {"unreadable member ends the reading", {{"a.png", red}, {"bad.png", broken}, {"c.png", green}}, 1},
        {"vector picture skipped", {{"v.svg", "<svg/>"}, {"a.png", red}}, 1},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name).replace(' ', '_') + ".zip");
        WriteZip(path, c.members);
        kv::TdmData module;
        // The fixed icons come first, so this count is also the index of the first icon from the
        // archive.
        const int before = module.Icons16->Count();
        module.LoadUserIcons(path);
        // True even where an unreadable member ended the reading early.
        EXPECT_TRUE(module.IconsLoaded()) << c.name;
        EXPECT_EQ(module.FirstUserIcon(), before) << c.name;
        EXPECT_EQ(module.Icons16->Count() - before, c.added) << c.name;
        if (c.added > 0) {
            EXPECT_EQ(module.Icons16->Image(before).size(), QSize(16, 16));
            // The red picture is the first one added in each case; (8, 8) lies in the middle of
            // its 16 x 16 pixels.
            EXPECT_EQ(module.Icons16->Image(before).pixelColor(8, 8), QColor(Qt::red)) << c.name;
        }
        module.LoadUserIcons(path);
        EXPECT_EQ(module.Icons16->Count() - before, c.added) << "read once only";
    }
    kv::TdmData missing;
    missing.LoadUserIcons(dir.filePath("none.zip"));
    EXPECT_FALSE(missing.IconsLoaded());
}

TEST(DataModule, ServiceLookupComparesAllSixteenBytes)
{
    kv::TdmData module;
    // Only the address matters: the factory returns it and the look-up must pass it on unchanged.
    int provider = 0;
    void* requestedBy = nullptr;
    module.SetServiceFactory(kv::THostService::DBQueryManager, [&](void* plugin) {
        requestedBy = plugin;
        return static_cast<void*>(&provider);
    });
    kv::TGUIDBytes iid{};
    ASSERT_TRUE(kv::ParseGUID("{CF6E91D9-8948-4D7E-85AD-5E317157737C}", iid));
    // The first group CF6E91D9 is stored as D9 91 6E CF, while the fourth group, 85AD, keeps its
    // written order from byte 8 on.
    EXPECT_EQ(iid[0], 0xD9) << "first group little-endian";
    EXPECT_EQ(iid[8], 0x85);

    // Starting from a pointer that is not null, here and before the failing look-ups below, makes
    // it visible that QueryService writes the result: the provider on success, null on failure.
    void* out = reinterpret_cast<void*>(1);
    int plugin = 0;
    EXPECT_TRUE(module.QueryService(&plugin, iid, &out));
    EXPECT_EQ(out, &provider);
    EXPECT_EQ(requestedBy, &plugin);

    kv::TGUIDBytes near = iid;
    // Changes the last byte from 7C to 7D, so a comparison that stopped before byte 15 would
    // wrongly find the service.
    near[15] ^= 1;
    out = reinterpret_cast<void*>(1);
    EXPECT_FALSE(module.QueryService(&plugin, near, &out));
    EXPECT_EQ(out, nullptr);

    ASSERT_TRUE(kv::ParseGUID("{B6230B76-63F1-45F6-8E49-92FEED7E7C84}", iid));
    out = reinterpret_cast<void*>(1);
    EXPECT_FALSE(module.QueryService(&plugin, iid, &out)) << "menu service not installed";
    EXPECT_EQ(out, nullptr);
}

TEST(DataModule, ConstantLookupLeavesOtherNamesUntouched)
{
    kv::TdmData module;
    QString value = "kept";
    int found = 7;
    // Both value and found are passed by reference. For an unknown name neither is written, so a
    // caller has to set found beforehand and can't rely on its being cleared.
    module.ConstLookup("const:other", value, found);
    EXPECT_EQ(value, "kept");
    EXPECT_EQ(found, 7);
}

} // namespace
