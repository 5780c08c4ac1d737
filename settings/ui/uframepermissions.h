#pragma once

// Users, roles and the rights of each role. Every change is written at once. Adding needs the
// settings right for inserting, deleting the one for deleting, and every other change the one
// for changing; without it the fields are read-only.

#include "app/data/shownrecords.h"
#include "controls/uframebase.h"
#include "settings/data/permissionsdata.h"

#include <map>
#include <set>

class QAction;
class QComboBox;
class QLineEdit;
class TVTGrid;
class TVTGridDataClass;

namespace kv {

class TNativeConnection;
class TShownRecordBar;
class TTabbedPanel;

class TfFramePermissions : public TfFrameBase {
    Q_OBJECT
public:
    TfFramePermissions(QWidget* owner, TNativeConnection* connection);

    void SetupGrids();
    // Shows the users (0) or the roles (1) tab.
    void SelectTab(int index);
    void ShowUser();
    // The page shown again: the lists and the shown user are read again from the database
    // (another program may have changed or deleted them meanwhile).
    void ShowStored();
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
    // Above the user's fields: a value kept beside another program's, a user deleted.
    TShownRecordBar* UserBar = nullptr;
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
    // The announcement of the shown user (or the page shown again): the fields take what is
    // stored where the user left them alone; a user gone is said and leaves the list.
    // True when the user was found gone.
    bool ShowStoredUser(const std::vector<TRecordNews>& news);
    void MergeUser(const TUserFields& stored);
    // `name` by value: the fields move to the next user meanwhile.
    void DropUser(int id, QString name);
    void ShowBeside();

    TNativeConnection* m_connection;
    int m_lastRight = -1;
    bool m_ready = false;
    bool m_canInsert = false, m_canModify = false, m_canDelete = false;
    std::set<int> m_refusedUsers;
    // The user the fields show, as they read it (or took it from what is stored).
    int m_userId = -1;   // -1: none shown yet; 0: no user
    TUserFields m_userRead;
    TShownRecords* m_shownUser = nullptr;
    // The fields keeping the user's value beside another stored one: what is stored, in words.
    std::map<QWidget*, QString> m_beside;
};

TfFramePermissions* CreatePermissionsFrame(QWidget* owner, TNativeConnection* connection);

} // namespace kv
