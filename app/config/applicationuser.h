#pragma once

// The current user of the program and the rights checks against the rights tables
// (TMEMBERS_PERMISSIONS, TMEMBERS_ROLES, TPERMISSIONS_TO_ROLES).

#include <QString>

#include <functional>

namespace kv {

class TNativeConnection;

// Check modes of HasRight.
enum TRightMode : int { rmFull = 1, rmView = 2, rmModify = 3, rmInsert = 4, rmDelete = 5 };

// The rights the windows check, by their stored names.
inline const QString kRightProducts = QStringLiteral("catalog_products");
inline const QString kRightCategories = QStringLiteral("catalog_category");
inline const QString kRightManufacturers = QStringLiteral("catalog_manufacturer");
inline const QString kRightSettings = QStringLiteral("app_settings");
inline const QString kRightClients = QStringLiteral("register_clients");

class TApplicationUser {
public:
    explicit TApplicationUser(TNativeConnection* connection = nullptr) : m_connection(connection) {}

    TNativeConnection* Connection() const { return m_connection; }
    void SetConnection(TNativeConnection* connection) { m_connection = connection; }
    int ID() const { return m_id; }
    void SetID(int id) { m_id = id; }
    const QString& LoginName() const { return m_loginName; }
    void SetLoginName(const QString& name) { m_loginName = name; }
    const QString& FIO() const { return m_fio; }
    void SetFIO(const QString& fio) { m_fio = fio; }
    // The role whose grants apply.
    int UserType() const { return m_userType; }
    void SetUserType(int role) { m_userType = role; }

    // Whether the user's role may use the right in that mode. A right that is not
    // registered, and a role without a grant row for it, are denied. When denied and
    // `showMessage` is set, the denial message (naming the right) goes to the denial handler.
    bool HasRight(const QString& rightName, int mode, bool showMessage);

    // Registers a right under the next id of the generator TMEMBERS_PERMISSIONS; answers the id.
    int RegisterRight(const QString& name, const QString& title, int type);

private:
    TNativeConnection* m_connection = nullptr;
    int m_id = 0;
    QString m_loginName;
    QString m_fio;
    int m_userType = 0;
};

// The text shown when a right is denied (mini-HTML); `title` may be empty.
QString RightDeniedMessage(const QString& rightName, const QString& title);

// Where denial messages go: the main window shows them as an error dialog, command mode
// writes them to the log. Without a handler they are dropped.
using TRightDeniedHandler = std::function<void(const QString& message)>;
void SetRightDeniedHandler(TRightDeniedHandler handler);

// The current user of the process: the built-in user (id 0, role 0) until another is chosen.
TApplicationUser& AppUser();

} // namespace kv
