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
#include "documents/data/sitechange.h"
#include "documents/data/sitesent.h"
#include "plugins/api/uprofilexml.h"

#include <ibase.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace kv {

// Turns the application's text into the number kept in TStateChange::appType. Unknown or empty
// text gives 0, and RunStateChange records such a document without contacting a site.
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

// Opens no transaction of its own: WriteState calls it right after the order's update, so that the
// state and its history row can be committed together.
void AddStateHistory(TNativeConnection* connection, int documentId, int stateId, const QString& comment)
{
    const int id = int(connection->GetNextValue(QStringLiteral("TADMORDER_STATE_HISTROY")));
    // The clock is read once, so the date and the time belong to the same moment even around
    // midnight. The date is stored as a day number, the time as text.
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

// Gives the id of the state with this name and creates the state when there is none. It commits
// its own transaction, so the id is settled before the caller starts on the order.
int StateIdByName(TNativeConnection* connection, const QString& stateName)
{
    const auto find = [&]() -> int {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("select  first 1 fid from torder_state where fname=:pname"));
        q->SetParamStringByName(QStringLiteral("pname"), stateName);
        q->Open();
        // Absence is -1 and the caller tests for 0 or more, so a state with id 0 counts as found.
        return q->Eof() ? -1 : q->GetFieldInteger(0);
    };
    // A name is one state (a unique key): looked up and made in one transaction; another program
    // that made the same name meanwhile wins, and its state is taken.
    for (int attempt = 0;; ++attempt) {
        // Each attempt has its own transaction. If the insert meets a name made meanwhile, the
        // first attempt ends without Commit and the second looks the name up again, now able to
        // find the other program's row.
        TNativeTransaction scope(connection);
        if (const int found = find(); found >= 0)
            return found;
        try {
            const int id = int(connection->GetNextValue(QStringLiteral("TORDER_STATE")));
            auto q = CreateNativeQuery(connection);
            q->SetSQL(QStringLiteral("insert into torder_state (fid,fname) values (:pid,:pname)"));
            q->SetParamIntegerByName(QStringLiteral("pid"), id);
            q->SetParamStringByName(QStringLiteral("pname"), stateName);
            q->ExecSQL();
            // Commit stands inside the try, so a conflict reported only at this point is retried
            // like one from the insert.
            scope.Commit();
            return id;
        } catch (const EFirebirdError& e) {
            // One retry at most: the second failure is thrown on, as is a first one that is
            // neither a lock conflict nor a duplicate. The message is searched as well, for a
            // duplicate reported under another code.
            if (attempt > 0 || !(e.IsLockConflict() || e.GdsCode() == isc_unique_key_violation
                                 || e.GdsCode() == isc_no_dup || e.Message().contains(QLatin1String("UNIQUE"))))
                throw;
        }
    }
}

namespace {

// The order's row taken with its lock; FSATUS compared with the state the window read.
std::vector<TGuardedColumn> StateColumn(const TStateChange& change, int stateId)
{
    // TakeOrderRow and WriteState both build their column here, so the check and the write compare
    // FSATUS with the same value read earlier. A change to the guard therefore reaches both.
    std::vector<TGuardedColumn> columns = {{QStringLiteral("FSATUS"), QStringLiteral("Статус"), TGuardKind::Integer,
                                            change.stateRead, qint64(stateId), QString(), nullptr}};
    // A document whose state the window did not read has nothing to compare it with.
    if (!change.stateRead.isValid())
        columns[0].Unchecked = &unchecked::NotStored;
    return columns;
}

void TakeOrderRow(TNativeConnection* connection, const TStateChange& change, int stateId)
{
    // A false answer is turned into an exception, so a deleted order takes the same way out as an
    // error thrown by the check itself.
    if (!CheckEditConflicts(connection, QStringLiteral("TADM_ORDER"), QStringLiteral("FID"), change.documentId,
                            StateColumn(change, stateId)))
        throw EEditedRecordDeleted();
}

// FSATUS and the history row, inside the caller's transaction.
void WriteState(TNativeConnection* connection, const TStateChange& change, int stateId)
{
    // The guarded update comes first: if it throws, no history row is added for a state that was
    // not set.
    GuardedUpdate(connection, QStringLiteral("TADM_ORDER"), QStringLiteral("FID"), change.documentId,
                  StateColumn(change, stateId));
    AddStateHistory(connection, change.documentId, stateId, change.comment);
}

const TRowWords& OrderWords()
{
    // Built on the first call and shared from then on, so the local write and the send to the site
    // explain a refusal in the same words.
    static const TRowWords words{QStringLiteral("статус заказа изменён другим пользователем, пока окно было открыто"),
                                 QStringLiteral("заказ удалён другим пользователем"),
                                 QStringLiteral("заказ сейчас изменяет другая программа")};
    return words;
}

// The attachment as the site gets it: its name in Latin letters, its extension kept.
QString AttachmentName(const QFileInfo& file)
{
    const QString name = file.fileName();
    // The suffix is what follows the last dot. For "report.pdf" it gives ".pdf" and the base is
    // "report"; a name without a suffix is transliterated whole.
    const QString ext = file.suffix().isEmpty() ? QString() : QLatin1Char('.') + file.suffix();
    const int at = ext.isEmpty() ? -1 : name.indexOf(ext);
    const QString base = at >= 0 ? name.left(at) : name;
    return TranslitToLatin(base) + ext;
}

// What the note compares: every field sent but the password, and the attachment's bytes.
QString StateContent(const TStateChange& change, int stateId)
{
    // Must give the same text for the same change, as it is what gets compared. The separator 0x1F
    // keeps neighbouring fields apart: without it, "ab" and "c" would read like "a" and "bc".
    QStringList parts{QString::number(change.syncId), QString::number(stateId), change.stateName, change.comment,
                      change.shipAddr};
    const QFileInfo file(change.attachment);
    // The same test as in the request's fill step, so an attachment counts here only when it would
    // be sent. Hashing the bytes tells apart two files of the same name.
    if (!change.attachment.isEmpty() && file.isFile()) {
        QFile bytes(file.filePath());
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (bytes.open(QIODevice::ReadOnly))
            hash.addData(&bytes);
        parts << AttachmentName(file) << QString::fromLatin1(hash.result().toHex());
    }
    return parts.join(QChar(0x1F));
}

} // namespace

// Copies all that the change needs out of the document, so RunStateChange works from this value
// alone and does not touch the document object.
TStateChange TDocumentDataClass::StateChange(const QString& stateName, const QString& comment,
                                             const QString& attachmentFile, bool send) const
{
    TStateChange change;
    change.documentId = ID;
    change.number = GetString(QStringLiteral("FNUMBER"));
    const QString read = GetString(QStringLiteral("FSATUS")).trimmed();
    // An empty FSATUS leaves stateRead invalid, which differs from a stored 0: StateColumn then
    // drops the comparison.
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

// Does the database and site work and reports through the result's outcome; the document's own
// fields are left for TakeStateChange. The state's id comes first, since both the local write and
// the request need it.
TStateChangeResult RunStateChange(TNativeConnection* connection, const TStateChange& change, THTTPRequest& request)
{
    TStateChangeResult result;
    try {
        // A state created here stays, whatever comes of the change.
        result.stateId = StateIdByName(connection, change.stateName);
    } catch (const std::exception& e) {
        result.outcome = TSiteOutcome::LocalRefused;
        result.failure = RowRefusal(e, result.detail, OrderWords());
        return result;
    }
    const int stateId = result.stateId;

    if (change.appType == 0 || !change.send) {
        try {
            // One transaction holds the new FSATUS and its history row; an exception from either
            // skips Commit.
            TNativeTransaction scope(connection);
            WriteState(connection, change, stateId);
            scope.Commit();
            result.outcome = TSiteOutcome::Stored;
        } catch (const std::exception& e) {
            result.outcome = TSiteOutcome::LocalRefused;
            result.failure = RowRefusal(e, result.detail, OrderWords());
        }
        return result;
    }

    const QString profilesText = TAppConst(connection).ReadBlob(kcSiteProfiles);
    if (profilesText.isEmpty()) {
        // No profiles at all is kept apart from NoProfile below, where profiles exist but none
        // fits, because the caller gets a different code for each.
        result.outcome = TSiteOutcome::NoProfiles;
        return result;
    }
    TProfileXML profiles;
    profiles.LoadFromText(profilesText);
    for (int i = 0; i < profiles.Count(); ++i) {
        // GetValue takes no index, so the profile has to be selected before its values are read.
        profiles.CurrentIndex = i;
        const QString addr = profiles.GetValue(QStringLiteral("http-addr"), QString());
        // The first fitting profile is used and ends the search. A profile without the
        // download-orders setting counts as enabled. The empty server is tested separately because
        // every string contains the empty one, so it would otherwise fit any address.
        if (!SameTextAscii(profiles.GetValue(QStringLiteral("download-orders"), QStringLiteral("1")), QStringLiteral("1"))
            || addr.isEmpty() || change.server.isEmpty() || !addr.contains(change.server))
            continue;
        const QString url = JoinUrl(addr, profiles.GetValue(QStringLiteral("script-addr"),
                                                            QStringLiteral("index.php?route=update/catalog")));
        const QString password = profiles.GetValue(QStringLiteral("http-pass"), QString());
        TSiteChange send;
        send.part = SiteSentStatePart(change.documentId);
        // These functions capture locals by reference, so they may be called only while this loop
        // pass is running, as RunSiteChange does below.
        send.content = [&] { return StateContent(change, stateId); };
        send.confirmation = QStringLiteral("update_orderstatus: ok");
        send.words = OrderWords();
        // The result is not used here: a refusal leaves as an exception from TakeOrderRow, and
        // otherwise the answer is true.
        send.take = [&](TSiteResult&) {
            TakeOrderRow(connection, change, stateId);
            return true;
        };
        // Keep these fields in step with StateContent: one added only here would not be seen as a
        // difference between two sends.
        send.fill = [&](THTTPRequest& r) {
            r.SetURL(url);
            r.AddField(QStringLiteral("pass"), password);
            r.AddField(QStringLiteral("task"), QStringLiteral("update_orderstatus"));
            // The site knows the order by its syncId; the local documentId is not sent.
            r.AddField(QStringLiteral("order_id"), QString::number(change.syncId));
            r.AddField(QStringLiteral("status_id"), QString::number(stateId));
            r.AddField(QStringLiteral("status_name"), change.stateName);
            r.AddField(QStringLiteral("comments"), change.comment);
            r.AddField(QStringLiteral("shipping_address"), change.shipAddr);
            const QFileInfo file(change.attachment);
            if (!change.attachment.isEmpty() && file.isFile())
                r.AddFile(file.filePath(), QStringLiteral("download"), AttachmentName(file));
        };
        // WriteState opens no transaction, so the state and its history row belong together only
        // if one is open when this is called.
        send.write = [&] { WriteState(connection, change, stateId); };
        // Only the base part is assigned, so the stateId stored above in the derived result is
        // kept.
        static_cast<TSiteResult&>(result) = RunSiteChange(connection, send, addr, request);
        return result;
    }
    result.outcome = TSiteOutcome::NoProfile;
    result.address = change.server;
    return result;
}

// Brings the loaded document in line with the outcome and writes the log. The answer is the
// document's ID when the state was stored, else one of the kStatus codes.
int TDocumentDataClass::TakeStateChange(const TStateChange& change, const TStateChangeResult& result)
{
    const QString order = change.number + QStringLiteral(" (") + QString::number(ID) + QStringLiteral("); Статус: ")
                          + change.stateName + QStringLiteral(" (") + QString::number(result.stateId)
                          + QStringLiteral("); ");
    // The exact opposite of RunStateChange's test for a local change; the two must be altered
    // together, or the log would report sends wrongly.
    const bool sent = change.appType != 0 && change.send;
    switch (result.outcome) {
    case TSiteOutcome::Stored:
        // The fields change only in this case, so after any other outcome the document still shows
        // the state it had before.
        StoreWritten(QStringLiteral("FSATUS"), QString::number(result.stateId));
        StoreWritten(QStringLiteral("FSTATENAME"), change.stateName);
        if (sent)
            Log(QStringLiteral("Статус отправлен на ") + result.address + QStringLiteral(". Заказ: ") + order
                + QStringLiteral("Комментарий: ") + change.comment + QStringLiteral("; Вложение: ") + change.attachment);
        return ID;
    case TSiteOutcome::NoProfiles: return kStatusNoProfiles;
    case TSiteOutcome::NoProfile:
        Log(QStringLiteral("Не найден профиль сайта для: ") + change.server);
        return kStatusNoProfile;
    case TSiteOutcome::Refused:
    case TSiteOutcome::NotReached:
    case TSiteOutcome::Unanswered:
        Log(QStringLiteral("Ошибка отправки статуса на ") + result.address + QStringLiteral(". Заказ: ") + order
            + QStringLiteral("Ответ сервера: ") + result.reply);
        // The three outcomes share a log entry, but only a refusal by the site has its own code;
        // the other two both give kStatusNotSent.
        return result.outcome == TSiteOutcome::Refused ? kStatusRefused : kStatusNotSent;
    case TSiteOutcome::LocalRefused:
    // Neither case is logged here or changes the fields, and the caller gets one code for both;
    // the result's outcome still tells them apart.
    case TSiteOutcome::SentNotStored: return kStatusNotStored;
    }
    return kStatusNotStored;
}

bool TDocumentDataClass::RereadState(TNativeConnection* connection)
{
    auto q = CreateNativeQuery(connection);
    // The left join keeps an order whose state is empty or has no row in torder_state, so no row
    // at all means that the order itself is gone. The fields then stay as they were.
    q->SetSQL(QStringLiteral("select o.fsatus, s.fname from tadm_order o left join torder_state s on s.fid = o.fsatus "
                             "where o.fid = :pid"));
    q->SetParamIntegerByName(QStringLiteral("pid"), ID);
    q->Open();
    if (q->Eof())
        return false;
    StoreWritten(QStringLiteral("FSATUS"), q->FieldAsString(QStringLiteral("FSATUS")));
    StoreWritten(QStringLiteral("FSTATENAME"), q->FieldAsString(QStringLiteral("FNAME")));
    return true;
}

// A state chosen for an order of a known application goes to the site first and is recorded
// only when the site confirms it. Other documents, and changes without a send, are recorded
// at once.
int TDocumentDataClass::SetDocumentStatus(TNativeConnection* connection, const QString& stateName,
                                          const QString& comment, const QString& attachmentFile, bool send)
{
    // The snapshot is taken before anything is written, so its stateRead is the state this
    // document was loaded with or last stored.
    const TStateChange change = StateChange(stateName, comment, attachmentFile, send);
    THTTPRequest request(QStringLiteral("POST"));
    return TakeStateChange(change, RunStateChange(connection, change, request));
}

} // namespace kv
