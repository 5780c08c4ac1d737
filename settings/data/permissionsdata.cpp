#include "settings/data/permissionsdata.h"

#include "app/data/unativesqlfirebird.h"

#include <QCryptographicHash>

namespace kv {

QString PasswordDigest(const QString& password)
{
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

int AddUser(TNativeConnection* connection)
{
    const int id = int(connection->GetNextValue(QStringLiteral("TMEMBERS")));
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral(" insert into tmembers ( fid,flogin,fcomments,flname,ffname,fmname,fpassword,fshname,ftype) "
                             " values (:fid,:flogin, :fcomments, :flname, :ffname,:fmname,:fpassword, :fshname, :ftype)"));
    q->SetParamIntegerByName(QStringLiteral("fid"), id);
    q->SetParamStringByName(QStringLiteral("flogin"), QStringLiteral("USER") + QString::number(id));
    for (const char* empty : {"fcomments", "flname", "ffname", "fmname", "fpassword"})
        q->SetParamStringByName(QLatin1String(empty), QString());
    q->SetParamStringByName(QStringLiteral("fshname"), QStringLiteral("Новый пользователь %1").arg(id));
    q->SetParamIntegerByName(QStringLiteral("ftype"), kNewUserRole);
    q->ExecSQL();
    return id;
}

void SaveUser(TNativeConnection* connection, int id, const QString& login, const QString& name, int role)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("UPDATE TMEMBERS SET FLOGIN=:FLOGIN, FSHNAME=:FSHNAME, FTYPE=:FTYPE WHERE FID=:FID"));
    q->SetParamStringByName(QStringLiteral("FLOGIN"), login);
    q->SetParamStringByName(QStringLiteral("FSHNAME"), name);
    q->SetParamIntegerByName(QStringLiteral("FTYPE"), role);
    q->SetParamIntegerByName(QStringLiteral("FID"), id);
    q->ExecSQL();
}

void SetUserPassword(TNativeConnection* connection, int id, const QString& password)
{
    if (password.isEmpty())
        throw EDatabaseError(QStringLiteral("Пустой пароль не допускается"));
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("UPDATE TMEMBERS SET FPASSWORD=:FPASSWORD WHERE FID=:FID"));
    q->SetParamStringByName(QStringLiteral("FPASSWORD"), PasswordDigest(password));
    q->SetParamIntegerByName(QStringLiteral("FID"), id);
    q->ExecSQL();
}

bool UserHasDocuments(TNativeConnection* connection, int id)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select first 1 fid from tadm_order where fidmembers = :id"));
    q->SetParamIntegerByName(QStringLiteral("id"), id);
    q->Open();
    return !q->Eof();
}

int AddRole(TNativeConnection* connection)
{
    const int id = int(connection->GetNextValue(QStringLiteral("TMEMBERS_ROLES")));
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral(" insert into TMEMBERS_ROLES ( fid,FTITLE) values (:fid,:FTITLE)"));
    q->SetParamIntegerByName(QStringLiteral("fid"), id);
    q->SetParamStringByName(QStringLiteral("FTITLE"), QStringLiteral("Новая роль %1").arg(id));
    q->ExecSQL();
    return id;
}

int* TRightParts::Part(const QString& field)
{
    const QString f = field.toUpper();
    if (f == QLatin1String("FVIEW"))
        return &view;
    if (f == QLatin1String("FINSERT"))
        return &insert;
    if (f == QLatin1String("FMODIFY"))
        return &modify;
    if (f == QLatin1String("FDELETE"))
        return &remove;
    return nullptr;
}

bool ToggleRightPart(TRightParts& parts, const QString& field)
{
    int* part = parts.Part(field);
    if (!part || (parts.type == 0 && part != &parts.view))
        return false;
    *part = *part == 0 ? 1 : 0;
    return true;
}

void SaveRoleRight(TNativeConnection* connection, int rightID, int roleID, const TRightParts& parts)
{
    // One statement: a delete followed by an insert could leave the role without its row.
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("UPDATE OR INSERT INTO TPERMISSIONS_TO_ROLES (FIDPERMISSIONS,FIDROLE,FVIEW,FINSERT,FMODIFY,"
                             "FDELETE) VALUES (:FIDPERMISSIONS,:FIDROLE,:FVIEW,:FINSERT,:FMODIFY,:FDELETE) "
                             "MATCHING (FIDPERMISSIONS,FIDROLE)"));
    q->SetParamIntegerByName(QStringLiteral("FIDPERMISSIONS"), rightID);
    q->SetParamIntegerByName(QStringLiteral("FIDROLE"), roleID);
    q->SetParamIntegerByName(QStringLiteral("FVIEW"), parts.view);
    q->SetParamIntegerByName(QStringLiteral("FINSERT"), parts.insert);
    q->SetParamIntegerByName(QStringLiteral("FMODIFY"), parts.modify);
    q->SetParamIntegerByName(QStringLiteral("FDELETE"), parts.remove);
    q->ExecSQL();
}

} // namespace kv
