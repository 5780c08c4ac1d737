/*
 * Answers whether the current role may use a named right, and registers new rights, over the
 * connection the user object holds. A check joins the right's row with the role's grant, reduces
 * the four switches to one answer for the asked mode, and can pass a denial message to one
 * process-wide handler. Registration calls the connection directly, so a user built without one
 * needs SetConnection first.
 */
#include "app/config/applicationuser.h"

#include "app/data/unativesqlfirebird.h"

#include <utility>

namespace kv {

namespace {

// Returned by reference so that SetRightDeniedHandler assigns through it; until then the empty
// std::function tests false and HasRight skips the call.
TRightDeniedHandler& DeniedHandler()
{
    static TRightDeniedHandler handler;
    return handler;
}

QString EscapeMarkup(QString text)
{
    // The ampersand goes first: replaced last, it would turn the "&lt;" made from "<" into
    // "&amp;lt;".
    text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return text;
}

} // namespace

bool TApplicationUser::HasRight(const QString& rightName, int mode, bool showMessage)
{
    auto q = CreateNativeQuery(m_connection);
    // The outer join keeps the right's row when the role has no grant, so a denial can still name
    // the title; an unregistered right yields no row and an empty title.
    q->SetSQL(QStringLiteral(
        "SELECT first 1  MP.FTYPE, PR.fview, PR.finsert, PR.fmodify, PR.fdelete, MP.FTITLE FROM "
        "TMEMBERS_PERMISSIONS MP LEFT OUTER JOIN TPERMISSIONS_TO_ROLES PR ON (MP.fid=PR.fidpermissions) and "
        "PR.fidrole=:pidrole where MP.FNAME=:rolename"));
    q->SetParamIntegerByName(QStringLiteral("pidrole"), m_userType);
    q->SetParamStringByName(QStringLiteral("rolename"), rightName);
    q->Open();
    bool allowed = false;
    QString title;
    if (!q->Eof()) {
        // A missing grant row reads as NULL switches, which count as 0.
        const int type = q->GetFieldInteger(0);
        const bool view = q->GetFieldInteger(1) == 1;
        const bool insert = q->GetFieldInteger(2) == 1;
        const bool modify = q->GetFieldInteger(3) == 1;
        const bool del = q->GetFieldInteger(4) == 1;
        title = q->GetFieldString(5);
        switch (mode) {
        // With view, insert and modify granted but not delete, type 0 passes because view alone
        // decides, while any other type is denied.
        case rmFull: allowed = type != 0 ? (view && insert && modify && del) : view; break;
        case rmView: allowed = view; break;
        case rmModify: allowed = modify; break;
        case rmInsert: allowed = insert; break;
        case rmDelete: allowed = del; break;
        default: allowed = false; break;
        }
    }
    // Closed before the handler runs, so the result set is not held open while a message is shown.
    q->Close();
    if (!allowed && showMessage && DeniedHandler())
        DeniedHandler()(RightDeniedMessage(rightName, title));
    return allowed;
}

int TApplicationUser::RegisterRight(const QString& name, const QString& title, int type)
{
    const qint64 id = m_connection->GetNextValue(QStringLiteral("TMEMBERS_PERMISSIONS"));
    auto q = CreateNativeQuery(m_connection);
    q->SetSQL(QStringLiteral(
        "insert into TMEMBERS_PERMISSIONS (fid,fname,ftitle,ftype) values (:fid,:fname,:ftitle,:ftype)"));
    q->SetParamIntegerByName(QStringLiteral("fid"), id);
    q->SetParamStringByName(QStringLiteral("fname"), name);
    q->SetParamStringByName(QStringLiteral("ftitle"), title);
    q->SetParamIntegerByName(QStringLiteral("ftype"), type);
    q->ExecSQL();
    return int(id);
}

QString RightDeniedMessage(const QString& rightName, const QString& title)
{
    QString text = QStringLiteral("<b>Ошибка доступа</b><br>Право: ");
    if (!title.isEmpty())
        text += QStringLiteral("«") + EscapeMarkup(title) + QStringLiteral("» ");
    text += QStringLiteral("(") + EscapeMarkup(rightName) + QStringLiteral(")");
    return text;
}

void SetRightDeniedHandler(TRightDeniedHandler handler)
{
    DeniedHandler() = std::move(handler);
}

TApplicationUser& AppUser()
{
    static TApplicationUser user;
    return user;
}

} // namespace kv
