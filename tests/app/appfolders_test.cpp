// The data folder: where config.def puts it, which folders the start makes, and that the
// database file is never made.

#include "app/config/appfolders.h"
#include "app/data/unativesqlfirebird.h"
#include "app/config/inifile.h"
#include "tests/support/tempdatafolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Checks how the start turns a program path and a config.def into a data folder. Some tests run
// the whole start with InitAppHelpers and then look at both the paths and the disk; others call
// one step of it, such as ReadBaseDataPath or the Init of a TAppFolders. The results land in
// globals (AppPath, AppFolders, AppIni, AppConnection), so the fixture's TearDown frees them
// before the next test starts.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class AppFoldersStart : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so the helpers go while the temporary
        // folder still exists. It also runs after tests that never called InitAppHelpers.
        kv::FreeAppHelpers();
        kv::AppPath.clear();
        kv::AppFileName.clear();
    }
    kvtest::TempDataFolder folder{false};
    // Built from folder, so it must stay declared after it: members are initialised in declaration
    // order.
    QString program = folder.programDir() + "/kovrel10";
};

TEST_F(AppFoldersStart, LaysOutTheDataFolderNamedByConfigDef)
{
    kv::InitAppHelpers(program);
    ASSERT_NE(kv::AppFolders, nullptr);
    EXPECT_EQ(kv::AppPath, folder.programDir() + "/");
    const QString base = folder.dataDir() + "/";
    const kv::TAppFolders& f = *kv::AppFolders;
    // Each pair is a field and its path below base. An empty second part means base itself, so
    // BasePath must end in a slash although dataDir() does not.
    const std::pair<QString, QString> fields[] = {
        {f.BasePath, ""},
        {f.DatabaseFile, "data.fdb"},
        {f.ReportsDesignPath, "reportsdesign/"},
        {f.ProductImagesPath, "images/product/"},
        {f.CategoryImagesPath, "images/category/"},
        {f.CategoryDescriptionsPath, "descriptions/category/"},
        {f.ProductDescriptionsPath, "descriptions/product/"},
        {f.ManufacturerImagesPath, "images/manufacturer/"},
        {f.ManufacturerDescriptionsPath, "descriptions/manufacturer/"},
        {f.ContentDescriptionsPath, "descriptions/content/"},
        {f.ResourcesPath, "resources/"},
        {f.ReportsPath, "reports/"},
        {f.DownloadsPath, "downloads/"},
        {f.CachePath, "userdata/cache/"},
        {f.UserPath, "userdata/"},
        {f.TempPath, "userdata/temp/"},
        {f.ClientAttachPath, "clientattach/"},
    };
    for (const auto& [value, below] : fields)
        EXPECT_EQ(value, base + below);
    // Without a login the error log sits directly in userdata/, with no folder for a user in
    // between.
    EXPECT_EQ(f.ErrorLogFile(), base + "userdata/errors.txt");
    ASSERT_NE(kv::AppIni, nullptr);
    EXPECT_EQ(kv::AppIni->FileName(), folder.userIni());
    // The connection is made, not opened, and knows the folders.
    ASSERT_NE(kv::AppConnection, nullptr);
    EXPECT_FALSE(kv::AppConnection->Connected());
    // The connection hands back the same object that AppFolders points to, not a copy.
    EXPECT_EQ(kv::AppConnection->FindObject<kv::TAppFolders>("folders"), kv::AppFolders);
    EXPECT_EQ(kv::AppConnection->Params().value(kv::kParamUser), kv::kDefaultDbUser);

    for (const char* made : {"userdata/temp", "userdata/cache", "images/product", "images/category",
                             "images/manufacturer", "descriptions/product", "descriptions/category",
                             "descriptions/manufacturer", "descriptions/content", "clientattach"})
        EXPECT_TRUE(QFileInfo(base + made).isDir()) << made;
    // Their paths are filled in above all the same, so a set path is no proof that the folder
    // exists.
    for (const char* notMade : {"reports", "reportsdesign", "resources", "downloads"})
        EXPECT_FALSE(QFileInfo::exists(base + notMade)) << notMade;
    EXPECT_FALSE(QFileInfo::exists(f.DatabaseFile)) << "the start never makes a database";
}

TEST_F(AppFoldersStart, DataFolderFromConfigDefOrTheUsersDataFolder)
{
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // Section and key match in either case, and blanks around the equals sign are dropped. An
    // absolute path comes back as written, with no slash added; a relative one such as data is
    // joined to the program's folder. An empty value, another section or no file at all lead to
    // the default.
    struct Case {
        QByteArray configDef; // null: no config.def at all
        QString expected;
    } cases[] = {
        {"[config]\nbase_data_path=/srv/kovrel/data/\n", "/srv/kovrel/data/"},
        {"[Config]\r\nBase_Data_Path = /srv/данные\r\n", "/srv/данные"},
        {"[config]\nbase_data_path=data\n", folder.programDir() + "/data"},
        {"[config]\nbase_data_path=\n", xdg + "/kovrel10/"},
        {"[other]\nbase_data_path=/x\n", xdg + "/kovrel10/"},
        {QByteArray(), xdg + "/kovrel10/"},
    };
    // Must come before the reads: relative paths start from this file's folder, and the default
    // folder takes its name.
    kv::SetProgramFile(program);
    for (const Case& c : cases) {
        // Tests for null rather than empty, since an empty array would mean an empty config.def.
        // The file has to be removed because the earlier cases wrote one.
        if (c.configDef.isNull())
            QFile::remove(folder.configDef());
        else
            WriteAll(folder.configDef(), c.configDef);
        EXPECT_EQ(kv::ReadBaseDataPath(), c.expected) << c.configDef.constData();
    }
    // The default follows the program file's name.
    kv::SetProgramFile(folder.programDir() + "/kovrel10.exe");
    // The last case removed config.def, so this read reaches the default; the .exe ending is
    // dropped, which leaves kovrel10.
    EXPECT_EQ(kv::ReadBaseDataPath(), xdg + "/kovrel10/");
    EXPECT_TRUE(QFileInfo(xdg).isDir());
}

TEST_F(AppFoldersStart, AUserWithALoginGetsAFolderOfHisOwn)
{
    kv::TAppFolders f;
    f.Init(folder.dataDir(), "anna");
    EXPECT_EQ(f.UserPath, folder.dataDir() + "/userdata/anna/");
    EXPECT_EQ(f.CachePath, folder.dataDir() + "/userdata/anna/cache/");
    // InitAppHelpers did not run in this test: Init on a local object sets the global AppIni too.
    EXPECT_EQ(kv::AppIni->FileName(), folder.dataDir() + "/userdata/anna/kovrel.ini");
    EXPECT_TRUE(QFileInfo(f.TempPath).isDir());
}

TEST_F(AppFoldersStart, SettingsRoutinesWriteTheUsersFile)
{
    kv::InitAppHelpers(program);
    kv::ConfigWriteString("windows/fMain/WindowState", "Maximized");
    kv::ConfigWriteInteger("windows/fMain/Width", 800);
    EXPECT_EQ(kv::ConfigReadInteger("windows/fMain/Width", 0), 800);
    // The stored text Maximized is not a number, so the caller's default of 7 comes back.
    EXPECT_EQ(kv::ConfigReadInteger("windows/fMain/WindowState", 7), 7);
    kv::TIniFile onDisk(folder.userIni());
    // A second reader of the file finds the value while AppIni is still open. The whole slashed
    // name is one key in the section config.
    EXPECT_EQ(onDisk.ReadString("config", "windows/fMain/WindowState", ""), "Maximized");
}

} // namespace
