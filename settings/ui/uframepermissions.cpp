/*
 * Builds the settings page where users, roles and the rights of roles are edited, and writes each
 * change to the database as it is made. The constructor makes the actions, tabs and user fields;
 * SetupGrids must follow, since it creates the three lists, asks for the rights of AppUser and
 * starts the loads. Focusing a user runs ShowUser, typing passes through the focused row of the
 * list into SaveUser, and focusing a role reloads its rights, which ToggleRight switches.
 * Announced changes and re-reads of the page meet in MergeUser, which settles each field from
 * three values: last read, shown and stored.
 */
#include "settings/ui/uframepermissions.h"

#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "controls/alignlayout.h"
#include "controls/shownrecordbar.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/ukvsplitter.h"
#include "controls/utabbedpanel.h"
#include "grid/gridroutines.h"
#include "grid/uinputdialog.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"
#include "settings/data/permissionsdata.h"
#include "settings/ui/settingswidgets.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace kv {

namespace {

// Shared by the list's listener, the shown user's card and SaysDeleted, so that all three speak of
// the same table when a change is announced.
const QString kUsersTable = QStringLiteral("TMEMBERS");

// Builds the cell template of one right part: a value of 1 draws image 13, anything else, a
// missing value included, draws image 9. With onlyFull, a right whose FTYPE is not 1 gets four
// line breaks ahead of the mark, which push it down in the cell.
QString PartTemplate(const char* field, bool onlyFull)
{
    const QString f = QLatin1String(field);
    QString t = onlyFull ? QStringLiteral("[If not Equal][@FTYPE][Store:1][Begin] <br><br><br><br>[End]") : QString();
    return t + QStringLiteral("<p align=\"center\">[If not Equal][@") + f +
           QStringLiteral("][Store:1][Begin]<img src=\"idx:9\"></img>[End][If Equal][@") + f +
           QStringLiteral("][Store:1][Begin]<img src=\"idx:13\"></img>[End]</p>");
}

} // namespace

TfFramePermissions::TfFramePermissions(QWidget* owner, TNativeConnection* connection)
    : TfFrameBase(owner), m_connection(connection)
{
    setObjectName(QStringLiteral("fFramePermissions"));
    aAddUser = NewSettingsAction(this, "aAddUser", QStringLiteral("Новый пользователь"), 8);
    aDelUser = NewSettingsAction(this, "aDelUser", QStringLiteral("Удалить"), 10);
    aChangePass = NewSettingsAction(this, "aChangePass", QStringLiteral("Изменить пароль"), -1);
    aNewRole = NewSettingsAction(this, "aNewRole", QStringLiteral("Новая роль"), 8);
    aDelRole = NewSettingsAction(this, "aDelRole", QStringLiteral("Удалить"), 10);
    connect(aAddUser, &QAction::triggered, this, &TfFramePermissions::aAddUserExecute);
    connect(aDelUser, &QAction::triggered, this, &TfFramePermissions::aDelUserExecute);
    connect(aChangePass, &QAction::triggered, this, &TfFramePermissions::aChangePassExecute);
    connect(aNewRole, &QAction::triggered, this, &TfFramePermissions::aNewRoleExecute);
    connect(aDelRole, &QAction::triggered, this, &TfFramePermissions::aDelRoleExecute);

    Tabs = new TTabbedPanel(this);
    Tabs->setObjectName(QStringLiteral("TabbedPanel"));
    PANEL_USERS = new QWidget(Tabs);
    PANEL_USERS->setObjectName(QStringLiteral("PANEL_USERS"));
    PANEL_ROLES = new QWidget(Tabs);
    PANEL_ROLES->setObjectName(QStringLiteral("PANEL_ROLES"));
    Tabs->AddTab(QStringLiteral("Пользователи"), PANEL_USERS);
    Tabs->AddTab(QStringLiteral("Права доступа (роли)"), PANEL_ROLES);
    // One page at a time: the pages are see-through, so the other one is hidden.
    Tabs->OnTabPanelChanged = [this](TATTabs*, QWidget* page) {
        for (QWidget* p : {PANEL_USERS, PANEL_ROLES})
            p->setVisible(p == page);
    };
    // The lists do not exist yet, so at this point only the empty users page comes up; SetupGrids
    // fills it later.
    SelectTab(0);

    NewButtonBar(PANEL_USERS, "CONTRACTSTOOLBAR", {{aAddUser, "ButtonAddUser"}, {aDelUser, "ButtonDelUser"}});
    auto* userData = new QWidget(PANEL_USERS);
    userData->setObjectName(QStringLiteral("PUSERDATA"));
    userData->setFixedWidth(330);
    AlignChild(userData, TAlign::alRight);
    AlignChild(new TKVSplitter(PANEL_USERS, TAlign::alRight), TAlign::alRight);
    UserBar = new TShownRecordBar(userData);
    UserBar->setObjectName(QStringLiteral("UserBar"));
    EditUserFIO = new QLineEdit;
    EditUserFIO->setObjectName(QStringLiteral("EditUserFIO"));
    LimitLineToColumn(EditUserFIO, connection, QStringLiteral("TMEMBERS"), QStringLiteral("FSHNAME"),
                      QStringLiteral("ФИО"));
    EditUserName = new QLineEdit;
    EditUserName->setObjectName(QStringLiteral("EditUserName"));
    // The login keeps its own limit of 10 characters, said when typed past as a column's is.
    EditUserName->setMaxLength(10);
    SayTypedPastLength(EditUserName, QStringLiteral("Пользователь"));
    EditUserRole = new QComboBox;
    EditUserRole->setObjectName(QStringLiteral("EditUserRole"));
    NewFieldRow(userData, QStringLiteral("ФИО:"), EditUserFIO, 100, 23, {6, 6, 6, 0});
    NewFieldRow(userData, QStringLiteral("Пользователь:"), EditUserName, 100, 23, {6, 6, 6, 0});
    NewFieldRow(userData, QStringLiteral("Роль:"), EditUserRole, 100, 23, {6, 6, 6, 0});
    auto* pass = new QWidget(userData);
    pass->setFixedHeight(27);
    AlignChild(pass, TAlign::alTop, {106, 8, 6, 0});
    auto* Button1 = new TSpeedButtonEx(pass);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->SetAction(aChangePass);
    Button1->SetShowCaption(true);
    Button1->setFixedWidth(140);
    AlignChild(Button1, TAlign::alLeft);

    // textEdited fires for the user's typing only, not for setText, so filling the fields from
    // ShowUser or MergeUser writes nothing. Each keystroke puts the text into the focused row and
    // saves it from there.
    connect(EditUserFIO, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!UserWritable())
            return;
        UsersGrid->SetValueAsString(QStringLiteral("fshname"), text);
        SaveUser();
    });
    // Logins are kept in upper case: typing "ann" shows and stores "ANN". setText moves the cursor
    // to the end, so its place is put back for typing in the middle of the word. The case is
    // changed before the writable check, so it also holds for a refused user whose text stays in
    // the field only.
    connect(EditUserName, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString upper = text.toUpper();
        if (upper != text) {
            const int at = EditUserName->cursorPosition();
            EditUserName->setText(upper);
            EditUserName->setCursorPosition(at);
        }
        if (!UserWritable())
            return;
        UsersGrid->SetValueAsString(QStringLiteral("flogin"), upper);
        SaveUser();
    });
    // activated comes only from a choice made by the user, so refilling the box in FillRoles or
    // setting its index does not save. The item's data holds the role's id, which is what goes
    // into ftype.
    connect(EditUserRole, &QComboBox::activated, this, [this] {
        if (!UserWritable())
            return;
        UsersGrid->SetValueAsInteger(QStringLiteral("ftype"), EditUserRole->currentData().toInt());
        SaveUser();
    });

    NewButtonBar(PANEL_ROLES, "CONTRACTSTOOLBAR1", {{aNewRole, "ButtonAddRole"}, {aDelRole, "ButtonDelRole"}});
}

// Hides both pages before activating one, so that they never show through each other. Safe to call
// before SetupGrids, as it touches the pages and tabs but none of the lists.
void TfFramePermissions::SelectTab(int index)
{
    for (QWidget* page : {PANEL_USERS, PANEL_ROLES})
        page->hide();
    Tabs->SetActivePage(index);
    ShowChosenTabPage(Tabs->Tabs());
    ColorChosenTab(Tabs->Tabs());
}

void TfFramePermissions::SetupGrids()
{
    // The rights are asked once here and kept for UpdateActions, ShowUser, SaveUser and
    // ToggleRight; a right changed later does not reach these flags while the frame lives.
    m_canInsert = AppUser().HasRight(kRightSettings, rmInsert, false);
    m_canModify = AppUser().HasRight(kRightSettings, rmModify, false);
    m_canDelete = AppUser().HasRight(kRightSettings, rmDelete, false);
    const TOnVTGridCreateNativeQuery query = OwnAttachmentQueries(m_connection);
    // Record 0 is left out of the list because m_userId uses 0 for "no user": a row with that id
    // would look to ShowUser like an empty list.
    UsersGrid = CreateVTGrid(
        QStringLiteral("permissionsuserslist"), PANEL_USERS, query,
        [](TVTGrid*, QString& sql) {
            sql = QStringLiteral("select fid, flogin, fcomments, flname, ffname, fmname,  fshname, ftype from tmembers "
                                 "where fid<>0 order by fshname");
        },
        [this](TVTGrid*, TVTGridDataClass*, int) { ShowUser(); }, nullptr, nullptr, nullptr, nullptr, nullptr, false,
        true);
    AddGridTitleColumn(UsersGrid, QStringLiteral("Пользователи"), QStringLiteral("fshname"), Qt::AlignLeft, 200);
    UsersGrid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { ShowUser(); });
    AlignChild(UsersGrid, TAlign::alClient);
    // A user written or refused anywhere in the program: its row shows what is stored, a user
    // found deleted leaves the list, and the fields of the user shown read it again.
    ListenToRecordChanges(UsersGrid, m_connection, kUsersTable);
    // Starts with no record to follow; ShowUser points it at the user shown. It has to be set
    // before the first load, since ShowUser uses m_shownUser without a null check.
    m_shownUser = ListenAsCard(this, kUsersTable, 0,
                               [this](const std::vector<TRecordNews>& news) { ShowStoredUser(news); });

    auto* rolesPanel = new QWidget(PANEL_ROLES);
    rolesPanel->setObjectName(QStringLiteral("PROLESSGRID"));
    rolesPanel->setFixedWidth(250);
    AlignChild(rolesPanel, TAlign::alLeft);
    AlignChild(new TKVSplitter(PANEL_ROLES, TAlign::alLeft), TAlign::alLeft);
    // Created before the rights list, whose query asks this one for its focused role. RoleFocused
    // therefore checks that RightsGrid exists, as it may be called while only the roles are there.
    RolesGrid = CreateVTGrid(
        QStringLiteral("roleslist"), rolesPanel, query,
        [](TVTGrid*, QString& sql) { sql = QStringLiteral("SELECT FID,FTITLE FROM TMEMBERS_ROLES WHERE FID<>0"); },
        [this](TVTGrid*, TVTGridDataClass*, int) { RoleFocused(); }, nullptr, nullptr, nullptr, nullptr, nullptr,
        false, true);
    AddGridTitleColumn(RolesGrid, QStringLiteral("Роли"), QStringLiteral("ftitle"), Qt::AlignLeft, 200);
    ListenToRecordChanges(RolesGrid, m_connection, QStringLiteral("TMEMBERS_ROLES"));
    RolesGrid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { RoleFocused(); });
    AlignChild(RolesGrid, TAlign::alClient);

    auto* rightsPanel = new QWidget(PANEL_ROLES);
    rightsPanel->setObjectName(QStringLiteral("PPERMISSIONSGRID"));
    AlignChild(rightsPanel, TAlign::alClient);
    // The role stands in the join condition, not in a WHERE: a right with nothing stored for the
    // role is still listed, with its four parts null, and can be switched on. With no role focused
    // the query text is empty. The focus handler skips a null row, so that losing the focus during
    // a reload does not forget m_lastRight.
    RightsGrid = CreateVTGrid(
        QStringLiteral("permissionlist"), rightsPanel, query,
        [this](TVTGrid*, QString& sql) {
            TVTGridDataClass* role = RolesGrid->FocusedRow();
            sql = role ? QStringLiteral("SELECT MP.FID, MP.FTITLE, MP.FNAME, MP.FTYPE, PR.fview, PR.finsert, "
                                        "PR.fmodify, PR.fdelete FROM TMEMBERS_PERMISSIONS MP LEFT OUTER JOIN "
                                        "TPERMISSIONS_TO_ROLES PR ON (MP.fid=PR.fidpermissions) and PR.fidrole=") +
                             QString::number(role->ID)
                       : QString();
        },
        [this](TVTGrid*, TVTGridDataClass* row, int) {
            if (row)
                m_lastRight = row->ID;
        },
        [this](TVTGrid*) { ToggleRight(); }, nullptr, nullptr, nullptr, nullptr, false, false);
    AddGridTitleColumn(RightsGrid, QStringLiteral("Права"), QStringLiteral("ftitle"), Qt::AlignLeft, 200);
    const std::pair<const char*, const char*> parts[] = {
        {"Просмотр", "FVIEW"}, {"Добавление", "FINSERT"}, {"Изменение", "FMODIFY"}, {"Удаление", "FDELETE"}};
    // The view part is shown for each type of right; the other three get the template that depends
    // on FTYPE. The order of the columns matters to ToggleRight, which counts on the title being
    // column 0.
    for (const auto& [caption, field] : parts) {
        TVTGridColumn* c = AddGridTitleColumn(RightsGrid, QString::fromUtf8(caption), QLatin1String(field),
                                              Qt::AlignCenter, 100);
        c->SetTemplate(PartTemplate(field, QLatin1String(field) != QLatin1String("FVIEW")));
        c->SetUseTemplate(true);
    }
    RightsGrid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { UpdateActions(); });
    AlignChild(RightsGrid, TAlign::alClient);

    // Until here UserWritable refuses edits. The loads come last because their handlers reach into
    // the lists, the fields and m_shownUser, which must all be in place.
    m_ready = true;
    SetInitialized(true);
    UsersGrid->LoadData(-1);
    RolesGrid->LoadData(-1);
    UpdateActions();
}

// Sets the buttons from the focused rows and the rights read in SetupGrids. It copes with lists
// that are not created or not loaded, treating both as no row focused. The execute methods call it
// first and then test their own action, so a stale button cannot start them.
void TfFramePermissions::UpdateActions()
{
    auto focused = [](TVTGrid* g) { return g && g->DataLoaded() && g->FocusedRow() ? g->FocusedRow() : nullptr; };
    TVTGridDataClass* user = focused(UsersGrid);
    TVTGridDataClass* role = focused(RolesGrid);
    aAddUser->setEnabled(UsersGrid && UsersGrid->DataLoaded() && m_canInsert);
    aDelUser->setEnabled(user && !IsProtectedID(user->ID) && m_canDelete);
    // No IsProtectedID test here, unlike deleting: a protected user may still be given a new
    // password.
    aChangePass->setEnabled(user && m_canModify);
    aNewRole->setEnabled(RolesGrid && RolesGrid->DataLoaded() && m_canInsert);
    aDelRole->setEnabled(role && !IsProtectedID(role->ID) && m_canDelete);
}

// Fills the box anew from the database, so roles added or deleted meanwhile are right. Clearing
// loses the selection and Qt selects the first item added to an empty box, so callers must set the
// index afterwards or a wrong role would be shown.
void TfFramePermissions::FillRoles()
{
    EditUserRole->clear();
    auto q = CreateNativeQuery(m_connection);
    q->SetSQL(QStringLiteral("SELECT FID,FTITLE FROM TMEMBERS_ROLES WHERE FID<>0"));
    q->Open();
    while (!q->Eof()) {
        EditUserRole->addItem(q->GetFieldString(1), q->GetFieldInteger(0));
        q->Next();
    }
}

namespace {

// Takes the row's values as they stand in the list, in the order login, name, role that MergeUser
// also relies on.
TUserFields RowUser(TVTGrid* grid, TVTGridDataClass* row)
{
    return {row->GetAsString(grid->FieldIndexByName(QStringLiteral("flogin"))),
            row->GetAsString(grid->FieldIndexByName(QStringLiteral("fshname"))),
            row->GetAsInteger(grid->FieldIndexByName(QStringLiteral("ftype")))};
}

} // namespace

// Brings the focused user into the fields. Only a change of user fills them afresh; for the same
// user it merges, so text still being typed survives a reload of the list. At the start m_userId
// is -1, so even "no user" (0) counts as a change and the fields are emptied and disabled once.
void TfFramePermissions::ShowUser()
{
    UpdateActions();
    // While the list loads again the fields keep the user they show.
    if (UsersGrid && !UsersGrid->DataLoaded() && m_userId > 0)
        return;
    TVTGridDataClass* row = UsersGrid && UsersGrid->DataLoaded() ? UsersGrid->FocusedRow() : nullptr;
    if ((row ? row->ID : 0) == m_userId) {
        // The same user read again (its row re-read, the list loaded anew): the fields merge it.
        // No user still (one left the list): the fields stay empty and the bar says why.
        if (row)
            MergeUser(RowUser(UsersGrid, row));
        return;
    }
    m_userId = row ? row->ID : 0;
    m_userRead = row ? RowUser(UsersGrid, row) : TUserFields{};
    // The marks and the bar's words belong to the previous user and must go before the next one is
    // shown.
    m_beside.clear();
    ShowBeside();
    UserBar->Clear();
    m_shownUser->Clear();
    if (row)
        m_shownUser->Show(kUsersTable, row->ID);
    // With m_ready off UserWritable is false, so nothing done to the fields here can be saved as
    // an edit. The old value is restored instead of true, since this may run before SetupGrids is
    // done.
    const bool wasReady = m_ready;
    m_ready = false;
    FillRoles();
    EditUserName->setText(row ? UsersGrid->GetValueAsString(QStringLiteral("flogin")) : QString());
    EditUserFIO->setText(row ? UsersGrid->GetValueAsString(QStringLiteral("fshname")) : QString());
    // findData gives -1 for a role that is not in the list, which leaves the box with nothing
    // selected.
    EditUserRole->setCurrentIndex(row ? EditUserRole->findData(UsersGrid->GetValueAsInteger(QStringLiteral("ftype")))
                                      : -1);
    // The built-in users keep their names and roles.
    const bool own = row && row->ID >= 2 && m_canModify;
    EditUserRole->setEnabled(own);
    EditUserFIO->setEnabled(own);
    // The login stays open to change even for ids below 2: for user 1 only this field is enabled,
    // for user 2 all three are.
    EditUserName->setEnabled(row && m_canModify);
    m_ready = wasReady;
}

// Settles what the fields show when the stored user may have changed. Say the login was read as
// ANN and ANNA is stored now: a field still showing ANN takes ANNA, while one where ANNB was typed
// keeps it and ANNA is shown beside. The three lists and the fates share one order, 0 login, 1
// name, 2 role, which must stay the same in all of them.
void TfFramePermissions::MergeUser(const TUserFields& stored)
{
    QWidget* const fields[] = {EditUserName, EditUserFIO, EditUserRole};
    const QVariantList read{m_userRead.login, m_userRead.name, m_userRead.role};
    // Taken before FillRoles below, which clears the box and with it the role the user had chosen.
    const QVariantList shown{EditUserName->text(), EditUserFIO->text(), EditUserRole->currentData().toInt()};
    const QVariantList now{stored.login, stored.name, stored.role};
    const TStoredMerge merge = MergeStored(read, shown, now);
    // Taking a stored value is no change of the user's: nothing is written.
    const bool wasReady = m_ready;
    m_ready = false;
    FillRoles();
    const bool roleTaken = merge.fates[2] == TStoredFate::Taken;
    // The box was refilled, so the role is selected again in either case: the stored one if taken,
    // otherwise the one shown before.
    EditUserRole->setCurrentIndex(EditUserRole->findData(roleTaken ? stored.role : shown[2].toInt()));
    // An equal text is not set again, because setText would move the cursor to the end while the
    // user types.
    if (merge.fates[0] == TStoredFate::Taken && shown[0] != now[0])
        EditUserName->setText(stored.login);
    if (merge.fates[1] == TStoredFate::Taken && shown[1] != now[1])
        EditUserFIO->setText(stored.name);
    m_ready = wasReady;
    // The merge's own read values become the base of the next merge, so a stored change already
    // dealt with is not weighed again from the old state.
    m_userRead = {merge.read[0].toString(), merge.read[1].toString(), merge.read[2].toInt()};
    // Stays false only if all three fields took the stored value. Then the refusal is lifted below
    // and the user can be written again; a single kept value leaves it in force.
    bool kept = false;
    for (int i = 0; i < 3; ++i) {
        if (merge.fates[size_t(i)] == TStoredFate::Taken) {
            m_beside.erase(fields[i]);
            continue;
        }
        kept = true;
        if (merge.fates[size_t(i)] == TStoredFate::KeptBesideStored) {
            // The stored role is told by its title, or by its bare number if the role is no longer
            // in the refilled box.
            const int role = EditUserRole->findData(stored.role);
            m_beside[fields[i]] = i == 0   ? stored.login
                                  : i == 1 ? stored.name
                                           : (role >= 0 ? EditUserRole->itemText(role) : QString::number(stored.role));
        }
    }
    // The user's values are what is stored: nothing is left refused.
    if (!kept)
        m_refusedUsers.erase(m_userId);
    ShowBeside();
}

// Carries m_beside to the screen: marks the fields that are in it, clears the mark of the others
// and hands the same values with their captions to the bar. Called after each change of m_beside;
// an empty map clears all the marks.
void TfFramePermissions::ShowBeside()
{
    const std::pair<QWidget*, QString> fields[] = {{EditUserName, QStringLiteral("Пользователь")},
                                                   {EditUserFIO, QStringLiteral("ФИО")},
                                                   {EditUserRole, QStringLiteral("Роль")}};
    QList<QPair<QString, QString>> beside;
    for (const auto& [field, caption] : fields) {
        const auto it = m_beside.find(field);
        MarkKeptBesideStored(field, it != m_beside.end(), it == m_beside.end() ? QString() : it->second);
        if (it != m_beside.end())
            beside << qMakePair(caption, it->second);
    }
    UserBar->SayBeside(beside);
}

// Acts only if the focused row is the user in the fields, otherwise the answer is false. An
// announced deletion needs no query; in other cases, as with the empty news from ShowStored,
// reading the user decides whether it still exists.
bool TfFramePermissions::ShowStoredUser(const std::vector<TRecordNews>& news)
{
    TVTGridDataClass* row = UsersGrid && UsersGrid->DataLoaded() ? UsersGrid->FocusedRow() : nullptr;
    if (!row || row->ID != m_userId)
        return false;
    TUserFields stored;
    if (SaysDeleted(news, kUsersTable, m_userId) || !ReadStoredUser(m_connection, m_userId, stored)) {
        DropUser(m_userId, m_userRead.name);
        return true;
    }
    MergeUser(stored);
    return false;
}

// The order counts: once the row is gone and the focus dropped, ShowUser finds no user, empties
// the fields and clears the bar. The message must come after that or it would be wiped at once.
void TfFramePermissions::DropUser(int id, QString name)
{
    if (TVTGridDataClass* row = UsersGrid->FindRowByID(id))
        UsersGrid->RemoveRow(row);
    // No user shown until the user chooses one: keys typed on would go to the user the list
    // moved to.
    UsersGrid->Unfocus();
    ShowUser();
    UserBar->SayDeleted(QStringLiteral("Пользователь «%1» удалён").arg(name), false);
}

void TfFramePermissions::ShowStored()
{
    // The user shown first, then every row of the lists (a list still loading reads what is
    // stored anyway). A user found gone leaves the list showing no user, which a load would
    // undo by focusing one: the other rows are read the next time the page is shown.
    if (UsersGrid && UsersGrid->DataLoaded() && !ShowStoredUser({}))
        UsersGrid->ReloadInPlace();
    if (RolesGrid && RolesGrid->DataLoaded())
        RolesGrid->ReloadInPlace();
}

bool TfFramePermissions::UserWritable() const
{
    // Once refused, the user is not written again while the frame is open: what was typed stays
    // in the fields only, and the list keeps what is stored.
    TVTGridDataClass* row = UsersGrid ? UsersGrid->FocusedRow() : nullptr;
    return m_ready && row && !m_refusedUsers.contains(row->ID);
}

// Writes the focused row, not the fields: the edit handlers have put the new value there first.
// The row holds both the stored and the edited values, and both go to kv::SaveUser, named with its
// namespace because this method hides it.
void TfFramePermissions::SaveUser()
{
    TVTGridDataClass* row = UsersGrid->FocusedRow();
    if (!m_canModify || !row || m_refusedUsers.contains(row->ID))
        return;
    const int login = UsersGrid->FieldIndexByName(QStringLiteral("flogin"));
    const int name = UsersGrid->FieldIndexByName(QStringLiteral("fshname"));
    const int role = UsersGrid->FieldIndexByName(QStringLiteral("ftype"));
    const TUserFields read{row->GetStoredAsString(login), row->GetStoredAsString(name), row->GetStoredAsInteger(role)};
    const TUserFields now{row->GetAsString(login), row->GetAsString(name), row->GetAsInteger(role)};
    try {
        kv::SaveUser(m_connection, row->ID, read, now);
        // Makes the written values the stored ones, so the next keystroke starts from them: after
        // ANN was saved as ANNA, typing B sends ANNA as read and ANNAB as new.
        row->AcceptValues();
    } catch (const std::exception& failure) {
        const int id = row->ID;
        // Noted before the row is touched and the message shown, so that further typing for this
        // user does not try the write again.
        m_refusedUsers.insert(id);
        // The list shows what is stored; the fields keep what was typed, with the stored values
        // beside (the announcement of the refusal reads them). A user another program deleted
        // leaves the list once the refusal is said.
        TUserFields stored = read;
        // The values start as those read before, so the row has something to go back to if the
        // user can no longer be read.
        const bool gone = !ReadStoredUser(m_connection, id, stored);
        row->SetAsString(login, stored.login);
        row->SetAsString(name, stored.name);
        row->SetAsInteger(role, stored.role);
        row->AcceptValues();
        UsersGrid->RefreshRow(row);
        // The dialog takes HTML, so the reason is escaped; a < or & in it would otherwise be read
        // as markup.
        HtmlMsgError((QStringLiteral("Пользователь не сохранён. ") + SaveRefusalText(failure, QString())).toHtmlEscaped());
        if (gone)
            DropUser(id, read.name);
        return;
    }
    UsersGrid->RefreshRow(row);
}

// Reloads the rights for the role now focused and passes the right last focused, so that going
// from role to role stays on the same right.
void TfFramePermissions::RoleFocused()
{
    UpdateActions();
    if (RightsGrid)
        RightsGrid->LoadData(m_lastRight);
}

void TfFramePermissions::ToggleRight()
{
    TVTGridDataClass* row = RightsGrid->DataLoaded() ? RightsGrid->FocusedRow() : nullptr;
    TVTGridDataClass* role = RolesGrid->FocusedRow();
    const int column = RightsGrid->FocusedColumnIndex();
    // Column 0 is the title and has no part to switch; the parts start at column 1 with FVIEW.
    if (!row || !role || column < 1 || !m_canModify)
        return;
    TRightParts parts;
    parts.type = RightsGrid->GetValueAsInteger(QStringLiteral("FTYPE"));
    const char* fields[] = {"FVIEW", "FINSERT", "FMODIFY", "FDELETE"};
    // Anything but 1 counts as 0, so a right with nothing stored for the role starts with its
    // parts off.
    for (const char* f : fields)
        *parts.Part(QLatin1String(f)) = RightsGrid->GetValueAsInteger(QLatin1String(f)) == 1 ? 1 : 0;
    const QString field = RightsGrid->Columns()[size_t(column)]->FieldName();
    // Copied before the switch, because ToggleRightPart changes parts in place and the save needs
    // both states. If it answers false, nothing is written.
    const TRightParts read = parts;
    if (!ToggleRightPart(parts, field))
        return;
    // Only the part switched, against what the list showed; the list then shows what is stored.
    try {
        parts = SaveRoleRight(m_connection, row->ID, role->ID, read, parts);
    } catch (const std::exception& failure) {
        HtmlMsgError((QStringLiteral("Право не изменено. ") + SaveRefusalText(failure, QString())).toHtmlEscaped());
        // After a refusal the list may be out of date, so it is read again, with the same right
        // asked for.
        RightsGrid->LoadData(row->ID);
        return;
    }
    // All four parts are copied back, not just the one switched, since SaveRoleRight may return
    // others that differ from what the list showed.
    for (const char* f : fields)
        RightsGrid->SetValueAsInteger(QLatin1String(f), *parts.Part(QLatin1String(f)));
    RightsGrid->RefreshRow(row);
}

// The user is inserted first, because its id is part of the names: id 12 gives "Новый пользователь
// 12" and USER12. The row is added to the list by hand, without a reload. The closing ShowUser
// fills the fields, or merges these values in if focusing the row has already shown the new user.
void TfFramePermissions::aAddUserExecute()
{
    UpdateActions();
    if (!aAddUser->isEnabled())
        return;
    const int id = AddUser(m_connection);
    TVTGridDataClass* row = UsersGrid->AppendRow(id);
    UsersGrid->FocusRow(row, false);
    UsersGrid->SetValueAsString(QStringLiteral("fshname"), QStringLiteral("Новый пользователь %1").arg(id));
    UsersGrid->SetValueAsString(QStringLiteral("flogin"), QStringLiteral("USER") + QString::number(id));
    UsersGrid->SetValueAsInteger(QStringLiteral("ftype"), kNewUserRole);
    row->AcceptValues(); // as inserted
    UsersGrid->RefreshRow(row);
    ShowUser();
}

void TfFramePermissions::aDelUserExecute()
{
    UpdateActions();
    // The right to delete is asked again here, as m_canDelete dates from SetupGrids.
    if (!aDelUser->isEnabled() || !AppUser().HasRight(kRightSettings, rmDelete, true))
        return;
    const QString name = UsersGrid->GetValueAsString(QStringLiteral("fshname"));
    // Checked before the question, so the user is not asked to confirm a deletion that cannot be
    // done.
    if (UserHasDocuments(m_connection, UsersGrid->FocusedRow()->ID)) {
        HtmlMsgError(PlainInMessage(QStringLiteral("Пользователь «%1» указан в документах и не может быть удален.").arg(name)));
        return;
    }
    if (HtmlMsgQuestion(QStringLiteral("Вы действительно хотите <b>удалить</b> пользователя «%1»?").arg(name))
        != TfDialogHtml::ResultYes)
        return;
    DeleteFocusedRowFromTable(m_connection, UsersGrid, QStringLiteral("TMEMBERS"), QStringLiteral("FID"));
    ShowUser();
}

void TfFramePermissions::aChangePassExecute()
{
    UpdateActions();
    if (!aChangePass->isEnabled())
        return;
    QString password;
    // Leaving the dialog without confirming ends here, and the old password stays.
    if (!ShowInputDialog(QStringLiteral("Задать пароль"), QStringLiteral("Новый пароль"), password, false,
                         TInputMode::Password))
        return;
    SaveGuarded([&] { SetUserPassword(m_connection, UsersGrid->FocusedRow()->ID, password); });
}

void TfFramePermissions::aNewRoleExecute()
{
    UpdateActions();
    if (!aNewRole->isEnabled())
        return;
    const int id = AddRole(m_connection);
    TVTGridDataClass* row = RolesGrid->AppendRow(id);
    RolesGrid->SetValueAsString(QStringLiteral("ftitle"), QStringLiteral("Новая роль %1").arg(id));
    RolesGrid->FocusRow(row, false);
    RolesGrid->RefreshRow(row);
    // Loads the rights for the new role; thanks to the outer join they are all listed even if
    // nothing is stored for it yet.
    RoleFocused();
}

void TfFramePermissions::aDelRoleExecute()
{
    UpdateActions();
    if (!aDelRole->isEnabled() || !AppUser().HasRight(kRightSettings, rmDelete, true))
        return;
    const QString title = RolesGrid->GetValueAsString(QStringLiteral("ftitle"));
    if (HtmlMsgQuestion(QStringLiteral("Вы действительно хотите <b>удалить</b> роль «%1»?").arg(title))
        != TfDialogHtml::ResultYes)
        return;
    DeleteFocusedRowFromTable(m_connection, RolesGrid, QStringLiteral("TMEMBERS_ROLES"), QStringLiteral("FID"));
    // The focus may now be on another role or on none; the rights list is loaded for it, in the
    // latter case with an empty query.
    RoleFocused();
}

// The way to get a working page: the constructor alone leaves the three lists null, and SetupGrids
// creates and loads them.
TfFramePermissions* CreatePermissionsFrame(QWidget* owner, TNativeConnection* connection)
{
    auto* frame = new TfFramePermissions(owner, connection);
    frame->SetupGrids();
    return frame;
}

} // namespace kv
