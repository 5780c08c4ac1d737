// Document states: the history of changes, the state's id by name, and the send of a state
// to the shop site that an order came from.

#include "documents/data/documentdataclass.h"

#include "app/config/appconst.h"
#include "app/clock.h"
#include "app/data/ubatchsql.h"
#include "app/data/unativesqlfirebird.h"
#include "app/routines.h"
#include "app/uhttprequest.h"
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

// The document's state and its history row in one statement; the record follows without
// becoming modified, so a later save keeps the new state.
void TDocumentDataClass::RecordState(TNativeConnection* connection, int stateId, const QString& stateName,
                                     const QString& comment)
{
    const QDateTime now = Now();
    const QString sql =
        QStringLiteral("EXECUTE BLOCK AS\r\nBEGIN\r\n"
                       "  UPDATE TADM_ORDER SET FSATUS = %1 WHERE FID = %2;\r\n"
                       "  INSERT INTO TADMORDER_STATE_HISTROY (FID, FIDORDER_STATE, FIDADMORDER, FDATE, FTIME, FDATA)\r\n"
                       "    VALUES (GEN_ID(TADMORDER_STATE_HISTROY, 1), %1, %2, DATE '%3', TIME '%4', %5);\r\n"
                       "END")
            .arg(QString::number(stateId), QString::number(ID), now.date().toString(QStringLiteral("yyyy-MM-dd")),
                 now.time().toString(QStringLiteral("HH:mm:ss")), QuoteSQLText(comment, true));
    auto q = CreateNativeQuery(connection);
    q->SetSQL(sql);
    q->ExecSQL();
    StoreWritten(QStringLiteral("FSATUS"), QString::number(stateId));
    StoreWritten(QStringLiteral("FSTATENAME"), stateName);
}

// A state chosen for an order of a known application goes to the site first and is recorded
// only when the site confirms it. Other documents, and changes without a send, are recorded
// at once.
int TDocumentDataClass::SetDocumentStatus(TNativeConnection* connection, const QString& stateName,
                                          const QString& comment, const QString& attachmentFile, bool send)
{
    const int stateId = StateIdByName(connection, stateName);
    const int appType = AppTypeFromText(GetString(QStringLiteral("FAPPTYPE")));
    const int syncId = GetInteger(QStringLiteral("FSYNCID"));
    QString server = GetString(QStringLiteral("FSERVER_NAME"));
    for (const char* scheme : {"http://", "https://"}) {
        const int at = server.toLower().indexOf(QLatin1String(scheme));
        if (at >= 0) {
            server.remove(at, int(qstrlen(scheme)));
            break;
        }
    }
    const QString shipAddr = GetString(QStringLiteral("FSHIPADDR"));

    if (appType == 0 || !send) {
        RecordState(connection, stateId, stateName, comment);
        return ID;
    }

    const QString profilesText = TAppConst(connection).ReadBlob(kcSiteProfiles);
    if (profilesText.isEmpty())
        return kStatusNoProfiles;
    TProfileXML profiles;
    profiles.LoadFromText(profilesText);
    for (int i = 0; i < profiles.Count(); ++i) {
        profiles.CurrentIndex = i;
        const QString addr = profiles.GetValue(QStringLiteral("http-addr"), QString());
        if (!SameTextAscii(profiles.GetValue(QStringLiteral("download-orders"), QStringLiteral("1")), QStringLiteral("1"))
            || addr.isEmpty() || server.isEmpty() || !addr.contains(server))
            continue;

        THTTPRequest request(QStringLiteral("POST"));
        request.SetURL(JoinUrl(addr, profiles.GetValue(QStringLiteral("script-addr"),
                                                       QStringLiteral("index.php?route=update/catalog"))));
        request.AddField(QStringLiteral("pass"), profiles.GetValue(QStringLiteral("http-pass"), QString()));
        request.AddField(QStringLiteral("task"), QStringLiteral("update_orderstatus"));
        request.AddField(QStringLiteral("order_id"), QString::number(syncId));
        request.AddField(QStringLiteral("status_id"), QString::number(stateId));
        request.AddField(QStringLiteral("status_name"), stateName);
        request.AddField(QStringLiteral("comments"), comment);
        request.AddField(QStringLiteral("shipping_address"), shipAddr);
        const QFileInfo file(attachmentFile);
        if (!attachmentFile.isEmpty() && file.isFile()) {
            const QString name = file.fileName();
            const QString ext = file.suffix().isEmpty() ? QString() : QLatin1Char('.') + file.suffix();
            const int at = ext.isEmpty() ? -1 : name.indexOf(ext);
            const QString base = at >= 0 ? name.left(at) : name;
            request.AddFile(file.filePath(), QStringLiteral("download"), TranslitToLatin(base) + ext);
        }
        request.Execute();
        const QString reply = request.GetResultText();
        const QString order = GetString(QStringLiteral("FNUMBER")) + QStringLiteral(" (") + QString::number(ID)
                              + QStringLiteral("); Статус: ") + stateName + QStringLiteral(" (")
                              + QString::number(stateId) + QStringLiteral("); ");
        if (reply.contains(QStringLiteral("update_orderstatus: ok"))) {
            RecordState(connection, stateId, stateName, comment);
            Log(QStringLiteral("Статус отправлен на ") + addr + QStringLiteral(". Заказ: ") + order
                + QStringLiteral("Комментарий: ") + comment + QStringLiteral("; Вложение: ") + attachmentFile);
            return ID;
        }
        Log(QStringLiteral("Ошибка отправки статуса на ") + addr + QStringLiteral(". Заказ: ") + order
            + QStringLiteral("Ответ сервера: ") + reply);
        return kStatusRefused;
    }
    Log(QStringLiteral("Не найден профиль сайта для: ") + server);
    return kStatusNoProfile;
}

} // namespace kv
