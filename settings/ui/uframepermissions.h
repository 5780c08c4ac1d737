#pragma once

// Users, roles and the rights of each role. Every change is written at once. Adding needs the
// settings right for inserting, deleting the one for deleting, and every other change the one
// for changing; without it the fields are read-only.

#include "controls/uframebase.h"

#include <set>

class QAction;
class QComboBox;
class QLineEdit;
class TVTGrid;
class TVTGridDataClass;

namespace kv {

class TNativeConnection;
class TTabbedPanel;

class TfFramePermissions : public TfFrameBase {
    Q_OBJECT
public:
    TfFramePermissions(QWidget* owner, TNativeConnection* connection);

    void SetupGrids();
    // Shows the users (0) or the roles (1) tab.
    void SelectTab(int index);
    void ShowUser();
    void SaveUser();
    // Switches the focused right part of the focused role (a double click).
    void ToggleRight();

    TTabbedPanel* Tabs = nullptr;
    QWidget* PANEL_USERS = nullptr;
    QWidget* PANEL_ROLES = nullptr;
    TVTGrid* UsersGrid = nullptr;
    TVTGrid* RolesGrid = nullptr;
    TVTGrid* RightsGrid = nullptr;
    QLineEdit* EditUserFIO = nullptr;
    QLineEdit* EditUserName = nullptr;
    QComboBox* EditUserRole = nullptr;
    QAction* aAddUser = nullptr;
    QAction* aDelUser = nullptr;
    QAction* aChangePass = nullptr;
    QAction* aNewRole = nullptr;
    QAction* aDelRole = nullptr;

    void UpdateActions();
    void aAddUserExecute();
    void aDelUserExecute();
    void aChangePassExecute();
    void aNewRoleExecute();
    void aDelRoleExecute();

private:
    void FillRoles();
    void RoleFocused();
    bool UserWritable() const;

    TNativeConnection* m_connection;
    int m_lastRight = -1;
    bool m_ready = false;
    bool m_canInsert = false, m_canModify = false, m_canDelete = false;
    std::set<int> m_refusedUsers;
};

TfFramePermissions* CreatePermissionsFrame(QWidget* owner, TNativeConnection* connection);

} // namespace kv
