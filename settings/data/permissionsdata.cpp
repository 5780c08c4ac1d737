/*
 * Stores users, roles and the rights of roles. New users and roles get an id first and a
 * provisional name made from it. Later changes to a user go through GuardedUpdate, which is given
 * both the values once read and the new ones. A role's right is switched in memory by
 * ToggleRightPart and stored by SaveRoleRight, which merges the switched parts into the row as it
 * stands in the database at that moment.
 */
#include "settings/data/permissionsdata.h"

#include "app/data/guardedwrite.h"
#include "app/data/nativetransaction.h"
#include "app/data/unativesqlfirebird.h"

#include <QCryptographicHash>

namespace kv {

// The result is 32 lower-case hex digits over the UTF-8 bytes. With another encoding, hash or
// letter case, digests already stored would no longer equal newly computed ones.
QString PasswordDigest(const QString& password)
{
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

// The id is drawn before the insert because login and name are built from it: id 41 gives the
// login USER41, so two new users do not start with the same one.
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

// On false, `stored` is left as it was, so the result has to be checked before the fields are
// used.
bool ReadStoredUser(TNativeConnection* connection, int id, TUserFields& stored)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select flogin, fshname, ftype from tmembers where fid = :fid"));
    q->SetParamIntegerByName(QStringLiteral("fid"), id);
    q->Open();
    if (q->Eof())
        return false;
    stored = {q->GetFieldString(0), q->GetFieldString(1), q->GetFieldInteger(2)};
    return true;
}

// `read` must hold the values the edit started from, not freshly fetched ones: they are the old
// side of each pair, and fetching them again would hide a change made in between.
void SaveUser(TNativeConnection* connection, int id, const TUserFields& read, const TUserFields& now)
{
    GuardedUpdate(connection, QStringLiteral("TMEMBERS"), QStringLiteral("FID"), id,
                  {{QStringLiteral("FLOGIN"), QStringLiteral("Пользователь"), TGuardKind::Text, read.login, now.login},
                   {QStringLiteral("FSHNAME"), QStringLiteral("ФИО"), TGuardKind::Text, read.name, now.name},
                   {QStringLiteral("FTYPE"), QStringLiteral("Роль"), TGuardKind::Integer, qint64(read.role),
                    qint64(now.role)}});
}

void SetUserPassword(TNativeConnection* connection, int id, const QString& password)
{
    // Checked before hashing, because the digest of an empty password is 32 characters long like
    // any other and would no longer show that nothing was entered.
    if (password.isEmpty())
        throw EDatabaseError(QStringLiteral("Пустой пароль не допускается"));
    // A new password replaces any: nothing of the old one is compared.
    GuardedUpdate(connection, QStringLiteral("TMEMBERS"), QStringLiteral("FID"), id,
                  {UncheckedColumn(QStringLiteral("FPASSWORD"), unchecked::Replaces, PasswordDigest(password))});
}

// Only existence matters, so the query stops at the first document.
bool UserHasDocuments(TNativeConnection* connection, int id)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select first 1 fid from tadm_order where fidmembers = :id"));
    q->SetParamIntegerByName(QStringLiteral("id"), id);
    q->Open();
    return !q->Eof();
}

// Creates the role alone, without any right rows. They need no preparing, since SaveRoleRight
// inserts a missing row.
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

// Points into this object, so writing through the result changes the part itself. The name may be
// in any case; an unknown one gives nullptr.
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
    // With type 0 only the view part can be switched. False tells the caller that nothing changed,
    // for an unknown field too.
    if (!part || (parts.type == 0 && part != &parts.view))
        return false;
    *part = *part == 0 ? 1 : 0;
    return true;
}

// Merges three states: `read` as first loaded, `parts` as wanted now, and the row as stored. Say
// view 1 and modify 0 were read and modify was switched to 1, while another program set view to 0:
// the row written has view 0 and modify 1.
TRightParts SaveRoleRight(TNativeConnection* connection, int rightID, int roleID, const TRightParts& read,
                          const TRightParts& parts)
{
    static const char* const fields[] = {"FVIEW", "FINSERT", "FMODIFY", "FDELETE"};
    // Look and write share this transaction, because the row lock lasts only until its transaction
    // ends.
    TNativeTransaction scope(connection);
    // Copied from `parts` for the members that are no column here, such as the type. The four
    // parts are then zeroed, so a role without a row counts as having no rights.
    TRightParts stored = parts;
    stored.view = stored.insert = stored.modify = stored.remove = 0;
    {
        // WITH LOCK: no other program changes the row between this look and the write.
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("select FVIEW, FINSERT, FMODIFY, FDELETE from TPERMISSIONS_TO_ROLES where "
                                 "FIDPERMISSIONS = :FIDPERMISSIONS and FIDROLE = :FIDROLE WITH LOCK"));
        q->SetParamIntegerByName(QStringLiteral("FIDPERMISSIONS"), rightID);
        q->SetParamIntegerByName(QStringLiteral("FIDROLE"), roleID);
        q->Open();
        // Any stored value other than 1 is taken as 0. The selected columns stand in the order of
        // `fields`, which is what lets i serve both.
        if (!q->Eof())
            for (int i = 0; i < 4; ++i)
                *stored.Part(QLatin1String(fields[i])) = q->GetFieldInteger(i) == 1 ? 1 : 0;
    }
    // Of two states a part read and switched is either what is stored or what is wanted: no change
    // of another program is lost by writing it. The parts not switched keep what is stored.
    TRightParts written = stored;
    // A part counts as switched when it differs from what was read, so a part switched twice is
    // back at its start and keeps the stored value.
    for (const char* field : fields)
        if (parts.PartValue(QLatin1String(field)) != read.PartValue(QLatin1String(field)))
            *written.Part(QLatin1String(field)) = parts.PartValue(QLatin1String(field));
    // One statement: a delete followed by an insert could leave the role without its row.
    auto q = CreateNativeQuery(connection);
    // MATCHING names the pair that identifies the row: it is updated where the pair exists and
    // inserted where it does not.
    q->SetSQL(QStringLiteral("UPDATE OR INSERT INTO TPERMISSIONS_TO_ROLES (FIDPERMISSIONS,FIDROLE,FVIEW,FINSERT,FMODIFY,"
                             "FDELETE) VALUES (:FIDPERMISSIONS,:FIDROLE,:FVIEW,:FINSERT,:FMODIFY,:FDELETE) "
                             "MATCHING (FIDPERMISSIONS,FIDROLE)"));
    q->SetParamIntegerByName(QStringLiteral("FIDPERMISSIONS"), rightID);
    q->SetParamIntegerByName(QStringLiteral("FIDROLE"), roleID);
    q->SetParamIntegerByName(QStringLiteral("FVIEW"), written.view);
    q->SetParamIntegerByName(QStringLiteral("FINSERT"), written.insert);
    q->SetParamIntegerByName(QStringLiteral("FMODIFY"), written.modify);
    q->SetParamIntegerByName(QStringLiteral("FDELETE"), written.remove);
    q->ExecSQL();
    // The merged state is returned, not `parts`, because the two differ when another program
    // changed a part that was not switched here.
    scope.Commit();
    return written;
}

} // namespace kv
