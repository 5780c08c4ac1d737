#include "documents/data/sitesent.h"

#include "app/data/ubatchsql.h"
#include "app/data/unativesqlfirebird.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>

namespace kv {

namespace {
constexpr int kAccountDigestRounds = 100000;
}

QString SiteSentStateKey(int documentId, int stateId)
{
    return QStringLiteral("state %1 %2").arg(documentId).arg(stateId);
}

QString SiteSentAccountKey(int workPlaceId, bool lock, const QString& password)
{
    QString key = QStringLiteral("account %1 %2").arg(workPlaceId).arg(lock ? 1 : 0);
    // The password only as a slow digest salted with its account: a note left in the table
    // gives no password back by a dictionary's quick look.
    if (!password.isEmpty())
        key += QLatin1Char(' ')
               + QString::fromLatin1(QPasswordDigestor::deriveKeyPbkdf2(
                                         QCryptographicHash::Sha256, password.toUtf8(),
                                         QStringLiteral("kovrel10 site account %1").arg(workPlaceId).toUtf8(),
                                         kAccountDigestRounds, 32)
                                         .toHex());
    return key;
}

bool SiteSentBefore(TNativeConnection* connection, const QString& key)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select count(*) from TSITE_SENT where FKEY = :pkey"));
    q->SetParamStringByName(QStringLiteral("pkey"), key);
    q->Open();
    return !q->Eof() && q->GetFieldInteger(0) > 0;
}

void NoteSiteSent(TNativeConnection* connection, const QString& key, const QString& site)
{
    // A block takes no parameters: the values are written into it, quoted.
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("EXECUTE BLOCK AS BEGIN IN AUTONOMOUS TRANSACTION DO UPDATE OR INSERT INTO TSITE_SENT "
                             "(FKEY, FSITE, FSENT) VALUES (%1, %2, CURRENT_TIMESTAMP) MATCHING (FKEY); END")
                  .arg(QuoteSQLText(key.left(200), true), QuoteSQLText(site.left(255), true)));
    q->ExecSQL();
}

void ForgetSiteSent(TNativeConnection* connection, const QString& key)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("delete from TSITE_SENT where FKEY = :pkey"));
    q->SetParamStringByName(QStringLiteral("pkey"), key);
    q->ExecSQL();
}

} // namespace kv
