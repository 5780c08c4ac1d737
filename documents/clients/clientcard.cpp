/*
 * Holds the database and file work behind a client card, apart from any window. SaveClientCard is
 * the central path: it locks the client's row, writes the group links through WriteClientGroups
 * and then the client's own data, all under one transaction scope. The archive functions derive a
 * zip path from the client number and move the file when that number changes. The rest converts
 * the signed discount field, builds a caption and answers small queries.
 */
#include "documents/clients/clientcard.h"

#include "app/data/recordchanges.h"

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "plugins/api/uprofilexml.h"
#include "app/data/nativetransaction.h"
#include "app/data/unativesqlfirebird.h"
#include "documents/clients/uclientdata.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>

namespace kv {

// Folds type and amount into one signed number: type 1 with 5 becomes -5, type 2 with 5 becomes 5,
// and type 0 is 0 whatever the amount. An unknown type returns false and leaves value untouched.
bool DiscountFieldValue(int discountType, double discount, double& value)
{
    switch (discountType) {
    case 0: value = 0; return true;
    case 1: value = -discount; return true;
    case 2: value = discount; return true;
    default: return false;
    }
}

// The reverse of DiscountFieldValue: -5 becomes discount 5 of type 1. Zero always becomes type 0,
// so a type 1 or 2 with amount 0 does not survive the round trip.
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

// Writes only the difference between the groups read and the groups wanted. With read {2, 3} and
// wanted {1, 2} it inserts 1, deletes 3 and leaves 2 alone, so links that others added in the
// meantime are kept.
void WriteClientGroups(TNativeConnection* connection, int clientId, const TClientGroupsEdit& groups)
{
    // Runs `sql` for each group of `from` that `other` lacks.
    const auto each = [&](const QString& sql, const std::vector<int>& from, const std::vector<int>& other) {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(sql);
        for (int group : from)
            if (std::find(other.begin(), other.end(), group) == other.end()) {
                q->SetParamIntegerByName(QStringLiteral("FIDCLIENT"), clientId);
                q->SetParamIntegerByName(QStringLiteral("FIDCLIENT_GROUP"), group);
                q->ExecSQL();
            }
    };
    TNativeTransaction scope(connection);
    // NOT EXISTS keeps a link that someone else has already added from being inserted twice.
    // RDB$DATABASE is Firebird's one-row system table, and the casts give the selected parameters
    // a type.
    each(QStringLiteral("INSERT INTO TCLIENT_TO_GROUP (FIDCLIENT, FIDCLIENT_GROUP) SELECT CAST(:FIDCLIENT AS INTEGER), "
                        "CAST(:FIDCLIENT_GROUP AS INTEGER) FROM RDB$DATABASE WHERE NOT EXISTS (SELECT 1 FROM "
                        "TCLIENT_TO_GROUP WHERE FIDCLIENT = :FIDCLIENT AND FIDCLIENT_GROUP = :FIDCLIENT_GROUP)"),
         groups.wanted, groups.read);
    each(QStringLiteral("DELETE FROM TCLIENT_TO_GROUP WHERE FIDCLIENT = :FIDCLIENT AND FIDCLIENT_GROUP = :FIDCLIENT_GROUP"),
         groups.read, groups.wanted);
    scope.Commit();
}

// A null groups leaves the links alone and announces nothing about them. RowGone means the client
// no longer exists and nothing was written.
TCardSaveResult SaveClientCard(TNativeConnection* connection, TClientDataClass& client,
                               const TClientGroupsEdit* groups)
{
    TNativeTransaction scope(connection);
    {
        // Locked, so that no other program deletes the client while its card is written.
        auto q = CreateNativeQuery(connection);
        // Firebird holds this lock until the transaction ends, so the check and the writes below
        // must share one transaction.
        q->SetSQL(QStringLiteral("select fid from tadm_clients where fid=") + QString::number(client.ID)
                  + QStringLiteral(" with lock"));
        q->Open();
        if (q->Eof()) {
            AnnounceRecordChange(QStringLiteral("TADM_CLIENTS"), client.ID, TRecordChange::Deleted);
            return TCardSaveResult::RowGone;
        }
    }
    if (groups)
        WriteClientGroups(connection, client.ID, *groups);
    // Either kind of change is enough to save; without both, only the group links are written.
    if (client.Modified() || client.Fields().IsModified())
        client.Save(connection);
    // The commit precedes the announcement, so listeners that read again find the new links.
    scope.Commit();
    // The group links are no guarded row: their write is announced here.
    if (groups)
        AnnounceRecordChange(QStringLiteral("TCLIENT_TO_GROUP"), client.ID, TRecordChange::Changed);
    return TCardSaveResult::Saved;
}

QString ClientAttachFolder()
{
    // Without AppFolders the folder is empty, ClientArchivePath then returns an empty path, and
    // the archive functions find nothing to do.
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
    // An unchanged path does not count as taken, since the file there is the client's own archive.
    return !target.isEmpty() && target != ClientArchivePath(folder, oldNumber) && QFile::exists(target);
}

bool RenameClientArchive(const QString& folder, const QString& oldNumber, const QString& newNumber, QString& error)
{
    const QString from = ClientArchivePath(folder, oldNumber);
    const QString to = ClientArchivePath(folder, newNumber);
    // No archive to move counts as success: no old path, the same path, or no file there.
    if (from.isEmpty() || from == to || !QFile::exists(from))
        return true;
    // An existing target is refused rather than replaced, and error is filled only on this path.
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
        // GetValue reads from the current profile, so the index must be set first.
        profiles.CurrentIndex = i;
        const QString addr = profiles.GetValue(QStringLiteral("http-addr"), QString());
        // Profiles sharing an address give one entry, in the order of first appearance.
        if (!list.contains(addr))
            list << addr;
    }
    return list;
}

} // namespace kv
