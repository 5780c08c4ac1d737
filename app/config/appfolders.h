#pragma once

#include <QString>

namespace kv {

class TIniFile;
class TNativeConnectionFirebird;

// The folder layout of one installation and user. Every folder path is absolute and ends
// with "/". Only Init writes the fields; other parts read them directly.
class TAppFolders {
public:
    QString BasePath;
    QString DatabaseFile;
    QString ReportsDesignPath;
    QString ProductImagesPath;
    QString CategoryImagesPath;
    QString CategoryDescriptionsPath;
    QString ProductDescriptionsPath;
    QString ManufacturerImagesPath;
    QString ManufacturerDescriptionsPath;
    QString ContentDescriptionsPath;
    QString ResourcesPath;
    QString ReportsPath;
    QString DownloadsPath;
    QString CachePath;
    QString UserPath;
    QString TempPath;
    QString ClientAttachPath;

    // Set before Init: the data folder config.def names does not exist. The start is then
    // refused (the main window says why) and Init makes no folder: a mistyped path leaves no
    // new folder tree behind.
    bool DataFolderMissing = false;

    // Lays out the folders below `dataFolder` for the user `login` (empty for the built-in
    // user, whose files lie in userdata/ itself), creates the folders the program writes to
    // and opens the user's settings file as AppIni. A folder that cannot be created is left
    // missing; work in it fails later where it is done. data.fdb is never created here.
    void Init(const QString& dataFolder, const QString& login = QString());

    // The user's error log, errors.txt in UserPath.
    QString ErrorLogFile() const { return UserPath + QStringLiteral("errors.txt"); }
    // The user's settings file, kovrel.ini in UserPath.
    QString UserIniFile() const { return UserPath + QStringLiteral("kovrel.ini"); }
};

// The folder of the program file, with a trailing "/".
extern QString AppPath;
// The full path of the program file.
extern QString AppFileName;
// File extension of product, category and manufacturer pictures.
extern QString ImageFileExt;

// The one folder layout and the user's settings file; nullptr before InitAppHelpers.
extern TAppFolders* AppFolders;
extern TIniFile* AppIni;
// The one database connection of the user-interface thread, not yet connected after
// InitAppHelpers; the folder object is registered on it as "folders".
extern TNativeConnectionFirebird* AppConnection;

// Sets AppPath and AppFileName from the program file's full path.
void SetProgramFile(const QString& programFile);

// The full path of the running program file.
QString RunningProgramFile();

// The value of `key` in section config of config.def beside the program; empty when the
// file, the section or the key is missing. The program never writes config.def.
QString ReadConfigDef(const QString& key);

// The data folder: config.def's base_data_path when given, else the user's application-data
// folder ($XDG_DATA_HOME, default ~/.local/share) plus the program file's name without its
// extension.
QString ReadBaseDataPath();

// The start of the process-wide helpers: the program folder, the cipher key and database user
// from config.def, the connection, the folder layout with the user's settings file. Undone
// by FreeAppHelpers, which closes the connection.
void InitAppHelpers(const QString& programFile);

// Makes the folder `path` (and those on its way) in the data folder. A data folder its group may
// write is shared by the group's users: what is made in it takes the data folder's group and its
// group rights, the folders marked so that what is made inside stays the group's (as the
// database's lock folder). Every part that makes a folder in the data folder uses it.
void MakeDataFolder(const QString& path);

// For a data folder its group may write: the process's file mode mask keeps the group's bits, so
// that every file and folder made in it is the group's to change too (TAppFolders::Init calls it).
void ShareDataFolderWithItsGroup(const QString& dataFolder);
void FreeAppHelpers();

// The per-user settings (section config of AppIni). Reads give the default and writes do
// nothing while AppIni does not exist.
int ConfigReadInteger(const QString& key, int defaultValue);
void ConfigWriteInteger(const QString& key, int value);
QString ConfigReadString(const QString& key, const QString& defaultValue);
void ConfigWriteString(const QString& key, const QString& value);

// While one lives, writes to the per-user settings are saved together when it ends (the file
// is written whole for each save, which a window with many keys would otherwise repeat).
class TConfigBatch {
public:
    TConfigBatch();
    ~TConfigBatch();
    TConfigBatch(const TConfigBatch&) = delete;
    TConfigBatch& operator=(const TConfigBatch&) = delete;

private:
    TIniFile* m_ini;
};

} // namespace kv
