/*
 * Builds the process-wide connection with its login parameters, leaving the opening to its user,
 * and tears it down again.
 */
#include "app/appconnection.h"

#include "app/appfolders.h"
#include "app/data/unativesqlfirebird.h"

namespace kv {

TNativeConnectionFirebird* AppConnection = nullptr;

void CreateAppConnection()
{
    if (AppConnection)
        return;
    AppConnection = new TNativeConnectionFirebird();
    const QString user = ReadConfigDef(QStringLiteral("db_user"));
    const QString password = ReadConfigDef(QStringLiteral("db_password"));
    AppConnection->Params()[QLatin1String(kParamUser)] =
        user.isEmpty() ? QString::fromLatin1(kDefaultDbUser) : user;
    AppConnection->Params()[QLatin1String(kParamPassword)] =
        password.isEmpty() ? QString::fromLatin1(kDefaultDbPassword) : password;
    // Without a folder layout at this moment the connection is still made, only with no "folders"
    // object on it.
    if (AppFolders)
        AppConnection->RegisterObject(QStringLiteral("folders"), AppFolders);
}

void FreeAppConnection()
{
    if (!AppConnection)
        return;
    if (AppConnection->Connected())
        AppConnection->Disconnect();
    delete AppConnection;
    // Null again, so a second call returns early and CreateAppConnection can build a new one.
    AppConnection = nullptr;
}

} // namespace kv
