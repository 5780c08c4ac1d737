// The cache index in a real folder: reading, dropping what cannot be read, writing at the end.

#include "catalog/descr/diskcache.h"

#include "app/config/appcipher.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Splitting at '\n' leaves the '\r' of a CRLF ending on the line; trimmed() takes it off before
// decryption. A file that cannot be opened gives an empty list, the same as an empty index.
QStringList IndexLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            out << kv::DecryptAppString(QString::fromLatin1(line.trimmed()));
    return out;
}

void WriteIndex(const QString& path, const QStringList& cipherLines)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(cipherLines.join("\r\n").toLatin1());
}

class DiskCacheTest : public ::testing::Test {
protected:
    // Freeing writes the index into the folder, so it has to happen here, before the members and
    // with them the temporary directory are destroyed.
    void TearDown() override { kv::FreeDiskCache(); }
    QTemporaryDir dir;
    QString folder = dir.path() + "/cache/";
};

TEST_F(DiskCacheTest, WithoutAnIndexItStartsEmptyAndWritesAnEmptyIndexAtTheEnd)
{
    kv::TDiskCache* cache = kv::EnsureDiskCache(folder);
    // A second call with another folder hands back the existing cache; the new path has no effect
    // until the cache is freed.
    EXPECT_EQ(cache, kv::EnsureDiskCache(dir.path() + "/other"));
    EXPECT_EQ(cache->Count(), 0);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_FALSE(QFileInfo::exists(folder + "cachinfo.dat"));
    kv::FreeDiskCache();
    EXPECT_EQ(kv::ProgramDiskCache(), nullptr);
    ASSERT_TRUE(QFileInfo::exists(folder + "cachinfo.dat"));
    EXPECT_EQ(QFileInfo(folder + "cachinfo.dat").size(), 0);
}

TEST_F(DiskCacheTest, LinesThatCannotBeReadAreDroppedAtTheNextWrite)
{
    QDir().mkpath(folder);
    // Two of the six lines survive. The others fail to decrypt, have three fields instead of four,
    // or have an empty first or third field. In the last line just the first three bars separate
    // fields, so the file name keeps its own bar: "c12007 | tail".
    WriteIndex(folder + "cachinfo.dat",
               {kv::EncryptAppString("k1|s|t|c12000.jpg"), "not a cipher text",
                kv::EncryptAppString("k2|only|two"), kv::EncryptAppString("|s|t|c1.jpg"),
                kv::EncryptAppString("k3|s||c2.jpg"), kv::EncryptAppString(" k4 | s2 | t2 | c12007 | tail ")});
    kv::TDiskCache* cache = kv::EnsureDiskCache(folder);
    ASSERT_EQ(cache->Count(), 2);
    EXPECT_EQ(cache->Keys(), QStringList({"k1", "k4"}));
    EXPECT_EQ(cache->FileNames()[1], "c12007 | tail");
    // The highest number among the kept names is 12007, so the next serial is 12008.
    EXPECT_EQ(kv::DiskCacheNextSerial(), 12008);
    kv::FreeDiskCache();
    EXPECT_EQ(IndexLines(folder + "cachinfo.dat"), QStringList({"k1|s|t|c12000.jpg", "k4|s2|t2|c12007 | tail"}));
}

TEST_F(DiskCacheTest, ClearDeletesTheCachedFilesOfTheFolderOnly)
{
    QDir().mkpath(folder);
    QFile(folder + "c00001.jpg").open(QIODevice::WriteOnly);
    QFile(dir.path() + "/keep.txt").open(QIODevice::WriteOnly);
    // The second name climbs out of the folder and the third names no existing file; Clear must
    // drop both entries without touching keep.txt.
    WriteIndex(folder + "cachinfo.dat",
               {kv::EncryptAppString("a|b|c|c00001.jpg"), kv::EncryptAppString("a|b|c|../keep.txt"),
                kv::EncryptAppString("a|b|c|xabcde")});
    kv::TDiskCache cache(folder);
    EXPECT_EQ(kv::DiskCacheNextSerial(), 1111);
    cache.Clear();
    EXPECT_EQ(cache.Count(), 0);
    EXPECT_FALSE(QFileInfo::exists(folder + "c00001.jpg"));
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/keep.txt"));
}

} // namespace
