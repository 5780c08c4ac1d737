#include "documents/clients/clientcard.h"

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "plugins/api/uprofilexml.h"
#include "app/data/nativetransaction.h"
#include "app/data/ubatchsql.h"
#include "app/data/unativesqlfirebird.h"
#include "documents/clients/uclientdata.h"

#include <QDir>
#include <QFile>

#include <cmath>

namespace kv {

bool DiscountFieldValue(int discountType, double discount, double& value)
{
    switch (discountType) {
    case 0: value = 0; return true;
    case 1: value = -discount; return true;
    case 2: value = discount; return true;
    default: return false;
    }
}

void DiscountFromField(double value, double& discount, int& discountType)
{
    discount = std::fabs(value);
    discountType = discount == 0 ? 0 : (value < 0 ? 1 : 2);
}

QString PricingStateCaption(bool present)
{
    return QStringLiteral("<p align=\"left\"><IMG src=\"idx:") + QString::number(present ? 28 : 21)
           + QStringLiteral("\" align=\"middle\"></img><font size=\"9px\"> ") + QStringLiteral("Ценовая политика:")
           + QStringLiteral(" <b>") + (present ? QStringLiteral("Да") : QStringLiteral("Нет"))
           + QStringLiteral("</b> </font><font size=\"9px\" color=\"clBlue\"> <u>") + QStringLiteral("Изменить")
           + QStringLiteral("</u></font></p>  ");
}

TCardSaveResult SaveClientCard(TNativeConnection* connection, TClientDataClass& client,
                               const std::vector<int>* groupIds)
{
    const QString id = QString::number(client.ID);
    // One transaction: a failure between the groups' delete and inserts would otherwise
    // leave the client without a group, and so out of the journal.
    TNativeTransaction scope(connection);
    {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("select count(*) from tadm_clients where fid=") + id);
        q->Open();
        if (q->Eof() || q->GetFieldInteger(0) == 0)
            return TCardSaveResult::RowGone;
    }
    if (groupIds) {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("DELETE FROM TCLIENT_TO_GROUP WHERE (FIDCLIENT = ") + id + QLatin1Char(')'));
        q->ExecSQL();
        TBatchSQL batch(connection);
        const int insert =
            batch.AddStatement(QStringLiteral("insert into TCLIENT_TO_GROUP (FIDCLIENT,FIDCLIENT_GROUP) values (:a,:b)"));
        for (int group : *groupIds)
            batch.AddExec2(insert, id, QString::number(group));
        batch.Flush(-1);
    }
    if (client.Modified() || client.Fields().IsModified())
        client.Save(connection);
    scope.Commit();
    return TCardSaveResult::Saved;
}

QString ClientAttachFolder()
{
    return AppFolders ? AppFolders->ClientAttachPath : QString();
}

QString ClientArchivePath(const QString& folder, const QString& clientNumber)
{
    const QString name = ClientArchiveName(clientNumber);
    if (folder.isEmpty() || name.isEmpty())
        return QString();
    return QDir(folder).filePath(name + QStringLiteral(".zip"));
}

bool ClientArchiveTaken(const QString& folder, const QString& oldNumber, const QString& newNumber)
{
    const QString target = ClientArchivePath(folder, newNumber);
    return !target.isEmpty() && target != ClientArchivePath(folder, oldNumber) && QFile::exists(target);
}

bool RenameClientArchive(const QString& folder, const QString& oldNumber, const QString& newNumber, QString& error)
{
    const QString from = ClientArchivePath(folder, oldNumber);
    const QString to = ClientArchivePath(folder, newNumber);
    if (from.isEmpty() || from == to || !QFile::exists(from))
        return true;
    if (to.isEmpty() || QFile::exists(to) || !QFile::rename(from, to)) {
        error = QStringLiteral("Ошибка переименования архива файлов клиента: ") + from;
        return false;
    }
    return true;
}

bool IsCompleteWorkPlace(const QString& server, const QString& email, const QString& phone)
{
    return !server.isEmpty() && !email.isEmpty() && !phone.isEmpty();
}

int CountWorkPlaceDocuments(TNativeConnection* connection, int workPlaceId)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select count(*) from TADM_ORDER where FIDADM_WORKPLACE=") + QString::number(workPlaceId));
    q->Open();
    return q->Eof() ? 0 : q->GetFieldInteger(0);
}

QStringList SiteProfileAddresses(TNativeConnection* connection)
{
    QStringList list;
    const QString text = TAppConst(connection).ReadBlob(kcSiteProfiles);
    if (text.isEmpty())
        return list;
    TProfileXML profiles;
    profiles.LoadFromText(text);
    for (int i = 0; i < profiles.Count(); ++i) {
        profiles.CurrentIndex = i;
        const QString addr = profiles.GetValue(QStringLiteral("http-addr"), QString());
        if (!list.contains(addr))
            list << addr;
    }
    return list;
}

} // namespace kv
