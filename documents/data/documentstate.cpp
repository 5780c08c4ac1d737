// Document states: the history of changes, the state's id by name, and the send of a state
// to the shop site that an order came from.

#include "documents/data/documentdataclass.h"

#include "app/config/appconst.h"
#include "app/clock.h"
#include "app/data/ubatchsql.h"
#include "app/data/unativesqlfirebird.h"
#include "app/routines.h"
#include "app/uhttprequest.h"
#include "app/data/fbattachwatch.h"
#include "app/data/guardedwrite.h"
#include "app/data/nativetransaction.h"
#include "documents/data/sitesent.h"
#include "plugins/api/uprofilexml.h"

#include <QFileInfo>

namespace kv {

int AppTypeFromText(const QString& text)
{
    const QString t = text.trimmed();
    auto is = [&](const char* name) { return SameTextAscii(t, QLatin1String(name)); };
    if (is("ESHOP") || is("SITE"))
        return 1;
    if (is("ANDROID"))
        return 2;
    if (is("WINDOWS"))
        return 3;
    if (is("LINUX"))
        return 4;
    if (is("MACOS"))
        return 5;
    return 0;
}

void AddStateHistory(TNativeConnection* connection, int documentId, int stateId, const QString& comment)
{
    const int id = int(connection->GetNextValue(QStringLiteral("TADMORDER_STATE_HISTROY")));
    const QDateTime now = Now();
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("insert into TADMORDER_STATE_HISTROY (fid,fidorder_state,FIDADMORDER,fdate,ftime,fdata) "
                             "values (:fid,:fidorder_state,:fidorder,:fdate,:ftime,:fdata)"));
    q->SetParamIntegerByName(QStringLiteral("fid"), id);
    q->SetParamIntegerByName(QStringLiteral("fidorder_state"), stateId);
    q->SetParamIntegerByName(QStringLiteral("fidorder"), documentId);
    q->SetParamFloatByName(QStringLiteral("fdate"), DateToDays(now.date()));
    q->SetParamStringByName(QStringLiteral("ftime"), now.time().toString(QStringLiteral("HH:mm:ss")));
    q->SetParamStringByName(QStringLiteral("fdata"), comment);
    q->ExecSQL();
}

int StateIdByName(TNativeConnection* connection, const QString& stateName)
{
    {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("select  first 1 fid from torder_state where fname=:pname"));
        q->SetParamStringByName(QStringLiteral("pname"), stateName);
        q->Open();
        if (!q->Eof())
            return q->GetFieldInteger(0);
    }
    const int id = int(connection->GetNextValue(QStringLiteral("TORDER_STATE")));
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("insert into torder_state (fid,fname) values (:pid,:pname)"));
    q->SetParamIntegerByName(QStringLiteral("pid"), id);
    q->SetParamStringByName(QStringLiteral("pname"), stateName);
    q->ExecSQL();
    return id;
}

namespace {

// The order's row taken with its lock; FSATUS compared with the state the window read.
std::vector<TGuardedColumn> StateColumn(const TStateChange& change, int stateId)
{
    std::vector<TGuardedColumn> columns = {{QStringLiteral("FSATUS"), QStringLiteral("Статус"), TGuardKind::Integer,
                                            change.stateRead, qint64(stateId), QString(), nullptr}};
    // A document whose state the window did not read has nothing to compare it with.
    if (!change.stateRead.isValid())
        columns[0].Unchecked = &unchecked::NotStored;
    return columns;
}

void TakeOrderRow(TNativeConnection* connection, const TStateChange& change, int stateId)
{
    if (!CheckEditConflicts(connection, QStringLiteral("TADM_ORDER"), QStringLiteral("FID"), change.documentId,
                            StateColumn(change, stateId)))
        throw EEditedRecordDeleted();
}

// FSATUS and the history row, inside the caller's transaction; a note that the site has the
// state goes with them.
void WriteState(TNativeConnection* connection, const TStateChange& change, int stateId, bool noted = false)
{
    GuardedUpdate(connection, QStringLiteral("TADM_ORDER"), QStringLiteral("FID"), change.documentId,
                  StateColumn(change, stateId));
    AddStateHistory(connection, change.documentId, stateId, change.comment);
    if (noted)
        ForgetSiteSent(connection, SiteSentStateKey(change.documentId, stateId));
}

} // namespace

QString RowTakeRefusal(const std::exception& failure, QString& detail, const QString& changed, const QString& deleted,
                       const QString& busy)
{
    detail = QString::fromUtf8(failure.what());
    if (dynamic_cast<const EEditConflict*>(&failure) && !changed.isEmpty())
        return changed;
    if (dynamic_cast<const EEditedRecordDeleted*>(&failure) && !deleted.isEmpty())
        return deleted;
    if (const auto* fb = dynamic_cast<const EFirebirdError*>(&failure); fb && fb->IsLockConflict())
        return busy;
    if (dynamic_cast<const ELockWaitGivenUp*>(&failure))
        return QStringLiteral("база данных не ответила вовремя: её держит другая программа");
    // The sentence of ours heads the engine's text, which goes to the error log.
    QString reason = SaveRefusalReason(failure).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);  // a clause of the caller's sentence
    return reason;
}

namespace {

QString OrderRefusal(const std::exception& failure, QString& detail)
{
    return RowTakeRefusal(failure, detail, QStringLiteral("статус заказа изменён другим пользователем, пока окно было открыто"),
                          QStringLiteral("заказ удалён другим пользователем"),
                          QStringLiteral("заказ сейчас изменяет другая программа"));
}

} // namespace

TStateChange TDocumentDataClass::StateChange(const QString& stateName, const QString& comment,
                                             const QString& attachmentFile, bool send) const
{
    TStateChange change;
    change.documentId = ID;
    change.number = GetString(QStringLiteral("FNUMBER"));
    const QString read = GetString(QStringLiteral("FSATUS")).trimmed();
    if (!read.isEmpty())
        change.stateRead = qint64(GetInteger(QStringLiteral("FSATUS")));
    change.stateName = stateName;
    change.comment = comment;
    change.attachment = attachmentFile;
    change.send = send;
    change.appType = AppTypeFromText(GetString(QStringLiteral("FAPPTYPE")));
    change.syncId = GetInteger(QStringLiteral("FSYNCID"));
    QString server = GetString(QStringLiteral("FSERVER_NAME"));
    for (const char* scheme : {"http://", "https://"}) {
        const int at = server.toLower().indexOf(QLatin1String(scheme));
        if (at >= 0) {
            server.remove(at, int(qstrlen(scheme)));
            break;
        }
    }
    change.server = server;
    change.shipAddr = GetString(QStringLiteral("FSHIPADDR"));
    return change;
}

TStateChangeResult RunStateChange(TNativeConnection* connection, const TStateChange& change, THTTPRequest& request)
{
    TStateChangeResult result;
    // A state created here stays, whatever comes of the change.
    result.stateId = StateIdByName(connection, change.stateName);
    const int stateId = result.stateId;

    if (change.appType == 0 || !change.send) {
        try {
            TNativeTransaction scope(connection);
            WriteState(connection, change, stateId);
            scope.Commit();
            result.outcome = TStateOutcome::Recorded;
        } catch (const std::exception& e) {
            result.outcome = TStateOutcome::LocalRefused;
            result.failure = OrderRefusal(e, result.detail);
        }
        return result;
    }

    const QString profilesText = TAppConst(connection).ReadBlob(kcSiteProfiles);
    if (profilesText.isEmpty()) {
        result.outcome = TStateOutcome::NoProfiles;
        return result;
    }
    TProfileXML profiles;
    profiles.LoadFromText(profilesText);
    for (int i = 0; i < profiles.Count(); ++i) {
        profiles.CurrentIndex = i;
        const QString addr = profiles.GetValue(QStringLiteral("http-addr"), QString());
        if (!SameTextAscii(profiles.GetValue(QStringLiteral("download-orders"), QStringLiteral("1")), QStringLiteral("1"))
            || addr.isEmpty() || change.server.isEmpty() || !addr.contains(change.server))
            continue;
        result.address = addr;

        // Local first: the row is ours before the site hears of the change, so that what the
        // site takes can be stored.
        TNativeTransaction scope(connection);
        try {
            TakeOrderRow(connection, change, stateId);
        } catch (const std::exception& e) {
            result.outcome = TStateOutcome::LocalRefused;
            result.failure = OrderRefusal(e, result.detail);
            return result;
        }
        // Read with the row taken: a program that stored the state since has taken the note along.
        result.sentBefore = SiteSentBefore(connection, SiteSentStateKey(change.documentId, stateId));
        if (!result.sentBefore) {
            request.Clear();
            request.SetURL(JoinUrl(addr, profiles.GetValue(QStringLiteral("script-addr"),
                                                           QStringLiteral("index.php?route=update/catalog"))));
            request.AddField(QStringLiteral("pass"), profiles.GetValue(QStringLiteral("http-pass"), QString()));
            request.AddField(QStringLiteral("task"), QStringLiteral("update_orderstatus"));
            request.AddField(QStringLiteral("order_id"), QString::number(change.syncId));
            request.AddField(QStringLiteral("status_id"), QString::number(stateId));
            request.AddField(QStringLiteral("status_name"), change.stateName);
            request.AddField(QStringLiteral("comments"), change.comment);
            request.AddField(QStringLiteral("shipping_address"), change.shipAddr);
            const QFileInfo file(change.attachment);
            if (!change.attachment.isEmpty() && file.isFile()) {
                const QString name = file.fileName();
                const QString ext = file.suffix().isEmpty() ? QString() : QLatin1Char('.') + file.suffix();
                const int at = ext.isEmpty() ? -1 : name.indexOf(ext);
                const QString base = at >= 0 ? name.left(at) : name;
                request.AddFile(file.filePath(), QStringLiteral("download"), TranslitToLatin(base) + ext);
            }
            const bool exchanged = request.Execute();
            if (!exchanged || request.GetStatusCode() != 200) {
                result.outcome = request.Aborted() ? TStateOutcome::Cancelled : TStateOutcome::NotSent;
                result.failure = request.FailureText();
                result.detail = request.GetResultText();
                result.reply = request.GetResultText();
                return result;
            }
            result.reply = request.GetResultText();
            if (!result.reply.contains(QStringLiteral("update_orderstatus: ok"))) {
                result.outcome = TStateOutcome::Refused;
                return result;
            }
            // Noted before the write, for every program on the database: should the write fail, the
            // next try, this program's after a restart or another's, does not send again.
            // A note that cannot be made does not keep the write from being tried.
            try {
                NoteSiteSent(connection, SiteSentStateKey(change.documentId, stateId), addr);
            } catch (const std::exception&) {
            }
        }
        try {
            WriteState(connection, change, stateId, true);
            scope.Commit();
        } catch (const std::exception& e) {
            result.outcome = TStateOutcome::SentNotStored;
            result.failure = OrderRefusal(e, result.detail);
            return result;
        }
        result.outcome = TStateOutcome::Recorded;
        return result;
    }
    result.outcome = TStateOutcome::NoProfile;
    return result;
}

int TDocumentDataClass::TakeStateChange(const TStateChange& change, const TStateChangeResult& result)
{
    const QString order = change.number + QStringLiteral(" (") + QString::number(ID) + QStringLiteral("); Статус: ")
                          + change.stateName + QStringLiteral(" (") + QString::number(result.stateId)
                          + QStringLiteral("); ");
    const bool sent = change.appType != 0 && change.send;
    switch (result.outcome) {
    case TStateOutcome::Recorded:
        StoreWritten(QStringLiteral("FSATUS"), QString::number(result.stateId));
        StoreWritten(QStringLiteral("FSTATENAME"), change.stateName);
        if (sent)
            Log(QStringLiteral("Статус отправлен на ") + result.address + QStringLiteral(". Заказ: ") + order
                + QStringLiteral("Комментарий: ") + change.comment + QStringLiteral("; Вложение: ") + change.attachment);
        return ID;
    case TStateOutcome::NoProfiles: return kStatusNoProfiles;
    case TStateOutcome::NoProfile:
        Log(QStringLiteral("Не найден профиль сайта для: ") + change.server);
        return kStatusNoProfile;
    case TStateOutcome::Refused:
    case TStateOutcome::NotSent:
    case TStateOutcome::Cancelled:
        Log(QStringLiteral("Ошибка отправки статуса на ") + result.address + QStringLiteral(". Заказ: ") + order
            + QStringLiteral("Ответ сервера: ") + result.reply);
        return result.outcome == TStateOutcome::Refused ? kStatusRefused : kStatusNotSent;
    case TStateOutcome::LocalRefused:
    case TStateOutcome::SentNotStored: return kStatusNotStored;
    }
    return kStatusNotStored;
}

// A state chosen for an order of a known application goes to the site first and is recorded
// only when the site confirms it. Other documents, and changes without a send, are recorded
// at once.
int TDocumentDataClass::SetDocumentStatus(TNativeConnection* connection, const QString& stateName,
                                          const QString& comment, const QString& attachmentFile, bool send)
{
    const TStateChange change = StateChange(stateName, comment, attachmentFile, send);
    THTTPRequest request(QStringLiteral("POST"));
    return TakeStateChange(change, RunStateChange(connection, change, request));
}

} // namespace kv
