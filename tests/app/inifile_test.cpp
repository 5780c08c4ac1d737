// The per-user settings file: keys with slashes and Cyrillic values survive a round trip
// through the file byte for byte, and a value can never smuggle in a line of its own.

#include "app/config/appfolders.h"
#include "app/config/inifile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Settings are written through TIniFile and checked in two ways: as raw bytes on disk and, in
// several tests, as values read by a second TIniFile on the same path, so that what the first
// holds in memory can't hide a failed save. A write reaches the file at once unless an update is
// running; then it waits for the outermost EndUpdate. The Config routines are tried with no
// settings file open, where a write is dropped and a read gives the default.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE returns from this helper only, so the calling test goes on after a failed open. The
// file closes on return, before a TIniFile reads it.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class IniFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Built from dir, so it must be declared after it.
    QString file = dir.filePath("kovrel.ini");
};

TEST_F(IniFile, RoundTripKeepsSlashKeysAndCyrillicValues)
{
    // The values hold what could upset a line-based format: "=", ";", a backslash followed by the
    // letter n (two characters, not a line break), a character outside the 16-bit range, and no
    // text at all.
    const std::pair<QString, QString> values[] = {
        {"windows/fMain/WindowState", "Maximized"},
        {"tables/GridProducts/view3/Columns", "Цена;Название товара;=;\\n"},
        {"windows/fDialog/ExportDialog/FileName", "/home/анна/Документы/прайс 1.csv"},
        {"emoji", QString::fromUtf8("заказ \xF0\x9F\x98\x80")},
        {"empty", ""},
    };
    {
        kv::TIniFile ini(file);
        for (const auto& [key, value] : values)
            ASSERT_TRUE(ini.WriteString("config", key, value));
        ini.WriteInteger("config", "windows/fMain/Left", -12);
    }
    const QByteArray bytes = ReadAll(file);
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.startsWith("[config]\nwindows/fMain/WindowState=Maximized\n")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("windows/fDialog/ExportDialog/FileName=/home/анна/Документы/прайс 1.csv\n"));

    kv::TIniFile again(file);
    // None of the values equals "default", so a lost key shows, even the one whose value is empty.
    for (const auto& [key, value] : values)
        EXPECT_EQ(again.ReadString("config", key, "default"), value) << key.toStdString();
    EXPECT_EQ(again.ReadInteger("config", "windows/fMain/Left", 0), -12);
    // Section and key names are matched without regard to letter case.
    EXPECT_EQ(again.ReadString("CONFIG", "WINDOWS/FMAIN/WINDOWSTATE", ""), "Maximized");
}

TEST_F(IniFile, ReadsDefaultsForMissingFileKeyOrNonNumber)
{
    kv::TIniFile missing(dir.filePath("none.ini"));
    EXPECT_EQ(missing.ReadString("config", "a", "d"), "d");
    EXPECT_EQ(missing.ReadInteger("config", "a", 5), 5);
    EXPECT_FALSE(QFile::exists(dir.filePath("none.ini"))) << "reading never creates the file";

    // The text starts with a byte order mark and has CR LF line ends, and neither may end up in a
    // name or value. The blanks around 42 are ignored; 4x is no number, and 99999999999 doesn't
    // fit a 32-bit int, so both give the default rather than a part of the number.
    WriteAll(file, "\xEF\xBB\xBF[config]\r\nn1= 42 \r\nn2=4x\r\nn3=99999999999\r\n[other]\r\nn4=1\r\n");
    kv::TIniFile ini(file);
    EXPECT_EQ(ini.ReadInteger("config", "n1", -1), 42);
    EXPECT_EQ(ini.ReadInteger("config", "n2", -1), -1);
    EXPECT_EQ(ini.ReadInteger("config", "n3", -1), -1);
    EXPECT_EQ(ini.ReadInteger("config", "n4", -1), -1) << "another section's key";
    EXPECT_EQ(ini.ReadInteger("other", "n4", -1), 1);
}

TEST_F(IniFile, WritesKeepForeignLinesAndCannotInjectKeys)
{
    WriteAll(file, "; comment\n[config]\na=1\n\n[other]\nb=2\n");
    kv::TIniFile ini(file);
    ini.WriteString("config", "a", "2");
    ini.WriteString("config", "c", "line1\nother=evil\r\n[x]");
    // The key a is replaced in place, and c goes after the last key of its section, ahead of the
    // blank line. Each line break in the value, "\n" as well as "\r\n", turns into one blank, so
    // "other=evil" and "[x]" stay part of c's value.
    EXPECT_EQ(ReadAll(file), QByteArray("; comment\n[config]\na=2\nc=line1 other=evil [x]\n\n[other]\nb=2\n"));
    kv::TIniFile again(file);
    EXPECT_EQ(again.ReadString("config", "other", "none"), "none");
    EXPECT_EQ(again.ReadString("other", "b", ""), "2");
}

TEST_F(IniFile, UnwritableFileKeepsTheValueInMemory)
{
    kv::TIniFile ini(dir.filePath("missing-folder/kovrel.ini"));
    // The folder doesn't exist, so the file can't be created: false reports the failed save, yet
    // the value can still be read from this object.
    EXPECT_FALSE(ini.WriteString("config", "k", "v"));
    EXPECT_EQ(ini.ReadString("config", "k", ""), "v");
}

// Many keys written in one update reach the file together, at the end of the outermost one.
TEST_F(IniFile, UpdateWritesTheFileOnceAtItsEnd)
{
    WriteAll(file, "[config]\nold=1\n");
    kv::TIniFile ini(file);
    ini.BeginUpdate();
    ini.BeginUpdate();
    // A write during an update returns true although nothing is saved yet; whether the save worked
    // is known only from the outermost EndUpdate.
    for (int i = 0; i < 300; ++i)
        EXPECT_TRUE(ini.WriteInteger("config", QString("tables/grid/column/f%1/width").arg(i), i));
    EXPECT_EQ(ReadAll(file), "[config]\nold=1\n") << "nothing written while the update runs";
    // Reads during the update see the values that still wait to be saved.
    EXPECT_EQ(ini.ReadInteger("config", "tables/grid/column/f7/width", -1), 7);
    EXPECT_TRUE(ini.EndUpdate());
    EXPECT_EQ(ReadAll(file), "[config]\nold=1\n") << "the inner end writes nothing";
    EXPECT_TRUE(ini.EndUpdate());
    EXPECT_TRUE(ReadAll(file).endsWith("tables/grid/column/f299/width=299\n"));
    EXPECT_EQ(kv::TIniFile(file).ReadInteger("config", "tables/grid/column/f150/width", -1), 150);

    // Without an update each write is saved at once, as before.
    EXPECT_TRUE(ini.WriteString("config", "single", "x"));
    EXPECT_TRUE(ReadAll(file).contains("single=x"));
}

TEST(ConfigRoutines, DefaultsWhileNoSettingsFileIsOpen)
{
    ASSERT_EQ(kv::AppIni, nullptr);
    kv::ConfigWriteString("k", "v");
    EXPECT_EQ(kv::ConfigReadString("k", "d"), "d");
    EXPECT_EQ(kv::ConfigReadInteger("k", 3), 3);
}

} // namespace
