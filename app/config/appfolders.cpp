#include "app/config/appfolders.h"

#include "app/config/appcipher.h"
#include "app/start/appexceptionhandler.h"
#include "app/data/unativesqlfirebird.h"
#include "app/config/inifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace kv {

QString AppPath;
QString AppFileName;
QString ImageFileExt = QStringLiteral(".jpg");
TAppFolders* AppFolders = nullptr;
TIniFile* AppIni = nullptr;
TNativeConnectionFirebird* AppConnection = nullptr;

namespace {
const QString kConfigSection = QStringLiteral("config");

QString WithSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

void MakePath(const QString& path)
{
    QDir().mkpath(path);
}

// The data folder's group and group rights when its group may write it (a folder several users
// share through their group), else none.
struct TDataGroup {
    bool shared = false;
    gid_t gid = 0;
    mode_t rights = 0;   // the group's read, write and search bits
};

TDataGroup DataGroupOf(const QString& dataFolder)
{
    struct stat st {};
    if (::stat(QFile::encodeName(dataFolder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & S_IWGRP))
        return {};
    return {true, st.st_gid, mode_t(st.st_mode & S_IRWXG)};
}
} // namespace

void MakeDataFolder(const QString& path)
{
    const QString base = AppFolders ? AppFolders->BasePath : QString();
    const TDataGroup group = base.isEmpty() ? TDataGroup{} : DataGroupOf(base);
    // The folders on the way that are not there yet, the data folder's own first.
    QStringList made;
    for (QString up = QDir::cleanPath(path); !up.isEmpty() && !QFileInfo::exists(up) && up != QDir::cleanPath(base);
         up = QFileInfo(up).path())
        made.prepend(up);
    MakePath(path);
    if (!group.shared || !QDir::cleanPath(path).startsWith(QDir::cleanPath(base) + u'/'))
        return;
    // As the lock folder: the group's, with its rights, and what is made inside stays the group's.
    for (const QString& folder : made) {
        const QByteArray name = QFile::encodeName(folder);
        struct stat st {};
        if (::stat(name.constData(), &st) != 0 || st.st_uid != ::geteuid())
            continue;
        if (st.st_gid != group.gid && ::chown(name.constData(), uid_t(-1), group.gid) != 0) {
            // a group the user is not in: the folder stays the user's own group's
        }
        ::chmod(name.constData(), (st.st_mode & 07777) | group.rights | S_ISGID);
    }
}

void ShareDataFolderWithItsGroup(const QString& dataFolder)
{
    // Files and folders any part of the program makes in a shared data folder (pictures,
    // descriptions, client files, reports, settings, logs) are the group's to change too: the
    // group's write bit is kept out of the process's file mode mask.
    if (!DataGroupOf(dataFolder).shared)
        return;
    const mode_t mask = ::umask(0);
    ::umask(mask & ~mode_t(S_IRWXG));
}

void TAppFolders::Init(const QString& dataFolder, const QString& login)
{
    BasePath = WithSlash(QDir::fromNativeSeparators(dataFolder));
    ReportsPath = BasePath + QStringLiteral("reports/");
    UserPath = BasePath + QStringLiteral("userdata/");
    if (!login.isEmpty())
        UserPath += login + QLatin1Char('/');
    CachePath = UserPath + QStringLiteral("cache/");
    TempPath = UserPath + QStringLiteral("temp/");
    ResourcesPath = BasePath + QStringLiteral("resources/");
    DownloadsPath = BasePath + QStringLiteral("downloads/");
    DatabaseFile = BasePath + QStringLiteral("data.fdb");
    ProductImagesPath = BasePath + QStringLiteral("images/product/");
    CategoryImagesPath = BasePath + QStringLiteral("images/category/");
    ManufacturerImagesPath = BasePath + QStringLiteral("images/manufacturer/");
    ProductDescriptionsPath = BasePath + QStringLiteral("descriptions/product/");
    CategoryDescriptionsPath = BasePath + QStringLiteral("descriptions/category/");
    ManufacturerDescriptionsPath = BasePath + QStringLiteral("descriptions/manufacturer/");
    ContentDescriptionsPath = BasePath + QStringLiteral("descriptions/content/");
    ReportsDesignPath = BasePath + QStringLiteral("reportsdesign/");
    ClientAttachPath = BasePath + QStringLiteral("clientattach/");

    if (!DataFolderMissing) {
        ShareDataFolderWithItsGroup(BasePath);
        MakeDataFolder(UserPath);
    }
    AppExceptionHandler().SetErrorLogPath(ErrorLogFile());
    delete AppIni;
    AppIni = new TIniFile(UserIniFile());
    for (const QString* folder : {&TempPath, &CachePath, &ProductImagesPath, &CategoryImagesPath,
                                  &ManufacturerImagesPath, &ProductDescriptionsPath, &CategoryDescriptionsPath,
                                  &ManufacturerDescriptionsPath, &ContentDescriptionsPath, &ClientAttachPath})
        if (!DataFolderMissing)
            MakeDataFolder(*folder);
}

void SetProgramFile(const QString& programFile)
{
    const QFileInfo info(programFile);
    AppFileName = info.absoluteFilePath();
    AppPath = WithSlash(info.absolutePath());
}

QString RunningProgramFile()
{
    // The link names the real file, so a program reached through a symbolic link still
    // finds its own folder.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return self;
}

QString ReadConfigDef(const QString& key)
{
    const QString file = AppPath + QStringLiteral("config.def");
    if (AppPath.isEmpty() || !QFileInfo::exists(file))
        return QString();
    return TIniFile(file).ReadString(kConfigSection, key, QString());
}

QString ReadBaseDataPath()
{
    const QString configured = ReadConfigDef(QStringLiteral("base_data_path")).trimmed();
    if (!configured.isEmpty()) {
        // A relative folder is taken from the program's folder, never from wherever the
        // process happened to be started.
        const QString path = QDir::fromNativeSeparators(configured);
        return QDir::isAbsolutePath(path) ? path : QDir::cleanPath(AppPath + path);
    }
    QString roaming = qEnvironmentVariable("XDG_DATA_HOME");
    if (roaming.isEmpty() || !QDir::isAbsolutePath(roaming))
        roaming = QDir::homePath() + QStringLiteral("/.local/share");
    roaming = WithSlash(roaming);
    MakePath(roaming);
    return roaming + QFileInfo(AppFileName).completeBaseName() + QLatin1Char('/');
}

void InitAppHelpers(const QString& programFile)
{
    ImageFileExt = QStringLiteral(".jpg");
    SetProgramFile(programFile);
    SetAppCipherKey(ReadConfigDef(QLatin1String(kCipherKeySetting)));
    AppConnection = new TNativeConnectionFirebird;
    const QString user = ReadConfigDef(QStringLiteral("db_user"));
    const QString password = ReadConfigDef(QStringLiteral("db_password"));
    AppConnection->Params()[QLatin1String(kParamUser)] = user.isEmpty() ? QLatin1String(kDefaultDbUser) : user;
    AppConnection->Params()[QLatin1String(kParamPassword)] =
        password.isEmpty() ? QLatin1String(kDefaultDbPassword) : password;
    AppFolders = new TAppFolders;
    AppConnection->RegisterObject(QStringLiteral("folders"), AppFolders);
    const QString dataFolder = ReadBaseDataPath();
    // Only the default folder is made when missing; one config.def names must be there.
    AppFolders->DataFolderMissing =
        !ReadConfigDef(QStringLiteral("base_data_path")).trimmed().isEmpty() && !QFileInfo(dataFolder).isDir();
    AppFolders->Init(dataFolder);
}

void FreeAppHelpers()
{
    AppExceptionHandler().SetErrorLogPath(QString());
    delete AppFolders;
    AppFolders = nullptr;
    delete AppConnection;
    AppConnection = nullptr;
    delete AppIni;
    AppIni = nullptr;
}

int ConfigReadInteger(const QString& key, int defaultValue)
{
    return AppIni ? AppIni->ReadInteger(kConfigSection, key, defaultValue) : defaultValue;
}

void ConfigWriteInteger(const QString& key, int value)
{
    if (AppIni)
        AppIni->WriteInteger(kConfigSection, key, value);
}

QString ConfigReadString(const QString& key, const QString& defaultValue)
{
    return AppIni ? AppIni->ReadString(kConfigSection, key, defaultValue) : defaultValue;
}

void ConfigWriteString(const QString& key, const QString& value)
{
    if (AppIni)
        AppIni->WriteString(kConfigSection, key, value);
}

TConfigBatch::TConfigBatch()
    : m_ini(AppIni)
{
    if (m_ini)
        m_ini->BeginUpdate();
}

TConfigBatch::~TConfigBatch()
{
    // AppIni outlives every window that writes to it; a batch never spans its replacement.
    if (m_ini && m_ini == AppIni)
        m_ini->EndUpdate();
}

} // namespace kv
