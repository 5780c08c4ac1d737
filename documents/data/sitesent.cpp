/*
 * Keeps one TSITE_SENT row per part key, holding the digest of what was last sent for it.
 * RunSiteChange looks the digest up first, drops an older note before its request, writes a new
 * one after the site confirms and deletes that one with the local write. The two steps that must
 * outlast the caller's rollback go through RunOnItsOwn.
 */
#include "documents/data/sitesent.h"

#include "app/data/ubatchsql.h"
#include "app/data/unativesqlfirebird.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>

namespace kv {

namespace {
// The count shapes the stored digest: with another value, earlier notes that include a password no
// longer match.
constexpr int kPasswordDigestRounds = 100000;

// A block takes no parameters: the values are written into it, quoted.
void RunOnItsOwn(TNativeConnection* connection, const QString& statement)
{
    auto q = CreateNativeQuery(connection);
    // The inner transaction commits when the statement succeeds, so a later rollback by the caller
    // cannot undo it. The statement comes without its semicolon, which is added here.
    q->SetSQL(QStringLiteral("EXECUTE BLOCK AS BEGIN IN AUTONOMOUS TRANSACTION DO ") + statement
              + QStringLiteral("; END"));
    q->ExecSQL();
}
} // namespace

QString SiteSentStatePart(int documentId)
{
    return QStringLiteral("state %1").arg(documentId);
}

QString SiteSentAccountPart(int workPlaceId)
{
    return QStringLiteral("account %1").arg(workPlaceId);
}

QString SiteSentWhat(const QString& part, const QString& content, const QString& password)
{
    // SHA-256 gives 64 hex digits; a password adds a space and 64 more, 129 in all, within the 200
    // characters NoteSiteSent stores.
    QString what = QString::fromLatin1(QCryptographicHash::hash(content.toUtf8(), QCryptographicHash::Sha256).toHex());
    if (!password.isEmpty())
        what += QLatin1Char(' ')
                + QString::fromLatin1(QPasswordDigestor::deriveKeyPbkdf2(
                                          QCryptographicHash::Sha256, password.toUtf8(),
                                          (QStringLiteral("kovrel10 site ") + part).toUtf8(), kPasswordDigestRounds, 32)
                                          .toHex());
    return what;
}

bool SiteSentBefore(TNativeConnection* connection, const QString& part, const QString& what)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select count(*) from TSITE_SENT where FKEY = :pkey and FWHAT = :pwhat"));
    q->SetParamStringByName(QStringLiteral("pkey"), part);
    q->SetParamStringByName(QStringLiteral("pwhat"), what);
    q->Open();
    return !q->Eof() && q->GetFieldInteger(0) > 0;
}

void NoteSiteSent(TNativeConnection* connection, const QString& part, const QString& what, const QString& site)
{
    // Cut before quoting, so that the cut cannot take off a closing quote.
    RunOnItsOwn(connection, QStringLiteral("UPDATE OR INSERT INTO TSITE_SENT (FKEY, FWHAT, FSITE, FSENT) VALUES "
                                           "(%1, %2, %3, CURRENT_TIMESTAMP) MATCHING (FKEY)")
                                .arg(QuoteSQLText(part.left(200), true), QuoteSQLText(what.left(200), true),
                                     QuoteSQLText(site.left(255), true)));
}

void ForgetSiteSent(TNativeConnection* connection, const QString& part)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("delete from TSITE_SENT where FKEY = :pkey"));
    q->SetParamStringByName(QStringLiteral("pkey"), part);
    // Finding no row is fine: RunSiteChange comes here also when the note could not be made.
    q->ExecSQL();
}

void ForgetSiteSentNow(TNativeConnection* connection, const QString& part)
{
    RunOnItsOwn(connection,
                QStringLiteral("DELETE FROM TSITE_SENT WHERE FKEY = %1").arg(QuoteSQLText(part.left(200), true)));
}

} // namespace kv
