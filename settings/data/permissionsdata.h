#pragma once

// Users, roles and the rights of each role as the administration frame changes them. No
// widgets; every change is written at once.

#include <QString>

namespace kv {

class TNativeConnection;

// The stored password form: MD5 of the UTF-8 bytes as 32 lower-case hex digits.
QString PasswordDigest(const QString& password);

inline constexpr int kNewUserRole = 2; // "Пользователь": no grants until an administrator gives them

// Adds a user "Новый пользователь <id>" with login "USER<id>", the plain user role and no
// usable password (an empty digest matches no password); answers the id.
int AddUser(TNativeConnection* connection);
// A user's login, name and role as the frame read them (or last wrote them) and as they are now.
struct TUserFields {
    QString login, name;
    int role = 0;
    bool operator==(const TUserFields&) const = default;
};
// The user's fields as stored now; false when another program deleted the user.
bool ReadStoredUser(TNativeConnection* connection, int id, TUserFields& stored);
// Writes the fields changed since `read`, none over a value another program stored since
// (EEditConflict), nor for a user another program deleted (EEditedRecordDeleted).
void SaveUser(TNativeConnection* connection, int id, const TUserFields& read, const TUserFields& now);
// An empty password is refused (EDatabaseError) and nothing is written; so is a password for a user
// another program deleted (EEditedRecordDeleted).
void SetUserPassword(TNativeConnection* connection, int id, const QString& password);
// A user documents name as their author stays: the journal joins them.
bool UserHasDocuments(TNativeConnection* connection, int id);
// Users and roles 0 and 1 are built in.
inline bool IsProtectedID(int id) { return id <= 1; }

int AddRole(TNativeConnection* connection);

// The four parts of one right of one role.
struct TRightParts {
    int type = 0; // 0: the right has only its view part
    int view = 0, insert = 0, modify = 0, remove = 0;
    int* Part(const QString& field);
    int PartValue(const QString& field) const { return *const_cast<TRightParts*>(this)->Part(field); }
};
// Switches the part named by field (FVIEW, FINSERT, FMODIFY, FDELETE, any letter case); a
// right of type 0 switches only its view part. True when a part changed.
bool ToggleRightPart(TRightParts& parts, const QString& field);
// Stores the parts switched since `read` in the role's one row for the right, the row locked; the
// others keep what is stored, another program's switches included. A missing row grants nothing.
// Answers the parts now stored.
TRightParts SaveRoleRight(TNativeConnection* connection, int rightID, int roleID, const TRightParts& read,
                          const TRightParts& parts);

} // namespace kv
