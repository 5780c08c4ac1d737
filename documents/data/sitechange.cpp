#include "documents/data/sitechange.h"

#include "app/data/fbattachwatch.h"
#include "app/data/guardedupdate.h"
#include "app/data/nativetransaction.h"
#include "app/data/unativesqlfirebird.h"
#include "app/uhttprequest.h"
#include "controls/udialoghtml.h"
#include "documents/data/sitesent.h"

namespace kv {

QString RowRefusal(const std::exception& failure, QString& detail, const TRowWords& words)
{
    detail = QString::fromUtf8(failure.what());
    if (dynamic_cast<const EEditConflict*>(&failure) && !words.changed.isEmpty())
        return words.changed;
    if (dynamic_cast<const EEditedRecordDeleted*>(&failure) && !words.deleted.isEmpty())
        return words.deleted;
    if (const auto* fb = dynamic_cast<const EFirebirdError*>(&failure); fb && fb->IsLockConflict() && !words.busy.isEmpty())
        return words.busy;
    if (dynamic_cast<const ELockWaitGivenUp*>(&failure))
        return QStringLiteral("база данных не ответила вовремя: её держит другая программа");
    // The sentence of ours heads the engine's text, which goes to the error log; a refusal the
    // database layer has no sentence for (a rule of the database, "exception 1") is said as such.
    QString engine;
    QString reason = SaveRefusalReason(failure, &engine).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (engine.isEmpty() && dynamic_cast<const EFirebirdError*>(&failure))
        reason = QStringLiteral("база данных не приняла запись (подробности записаны в журнал ошибок)");
    if (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);  // a clause of the caller's sentence
    return reason;
}

TSiteResult RunSiteChange(TNativeConnection* connection, const TSiteChange& change, const QString& address,
                          THTTPRequest& request)
{
    TSiteResult result;
    result.address = address;
    // Local first: the row is ours before the site hears of the change, so that what the site
    // takes can be stored.
    TNativeTransaction scope(connection);
    QString what;
    try {
        if (!change.take(result))
            return result;
        // Read with the row taken: a program that stored the part since has taken the note along.
        what = SiteSentWhat(change.part, change.content(), change.password);
        result.sentBefore = SiteSentBefore(connection, change.part, what);
    } catch (const std::exception& e) {
        result.outcome = TSiteOutcome::LocalRefused;
        result.failure = RowRefusal(e, result.detail, change.words);
        return result;
    }
    if (!result.sentBefore) {
        request.Clear();
        change.fill(request);
        // Another change goes to the site: once it is there, a note of an earlier one no longer
        // says what the site holds, whatever comes of this request.
        try {
            ForgetSiteSentNow(connection, change.part);
        } catch (const std::exception& e) {
            result.outcome = TSiteOutcome::LocalRefused;
            result.failure = RowRefusal(e, result.detail, change.words);
            return result;
        }
        const bool exchanged = request.Execute();
        if (!exchanged || request.GetStatusCode() != 200) {
            result.outcome = request.AnswerLost() ? TSiteOutcome::Unanswered : TSiteOutcome::NotReached;
            result.cancelled = request.Aborted();
            result.failure = request.FailureText();
            result.detail = request.LibraryText().isEmpty() ? request.GetResultText() : request.LibraryText();
            result.reply = request.GetResultText();
            return result;
        }
        result.reply = request.GetResultText();
        if (!result.reply.contains(change.confirmation)) {
            result.outcome = TSiteOutcome::Refused;
            return result;
        }
        // Noted before the write, for every program on the database: should the write fail, the
        // next try, this program's after a restart or another's, does not send it again. A note
        // that cannot be made does not keep the write from being tried; it is logged and said.
        try {
            NoteSiteSent(connection, change.part, what, result.address);
        } catch (const std::exception& e) {
            QString engine;
            result.noteFailure = RowRefusal(e, engine, change.words);
            // For the error log, which the window writes.
            result.detail = QStringLiteral("Отметка о том, что сайт %1 принял изменение (%2), не сохранена: %3")
                                .arg(result.address, change.part, engine);
        }
    }
    try {
        change.write();
        ForgetSiteSent(connection, change.part);
        scope.Commit();
    } catch (const std::exception& e) {
        result.outcome = TSiteOutcome::SentNotStored;
        result.failure = RowRefusal(e, result.detail, change.words);
        return result;
    }
    result.outcome = TSiteOutcome::Stored;
    return result;
}

QString SiteOutcomeText(const TSiteResult& result, const TSiteChangeWording& wording)
{
    const QString site = PlainInMessage(result.address);
    const QString subject = wording.subject;
    const QString& ending = wording.ending;
    const QString subjectFirst = subject.left(1).toUpper() + subject.mid(1);
    const QString object = wording.object.isEmpty() ? subject : wording.object;
    const QString head = wording.title + QStringLiteral("<br>");
    const QString changed = ending.isEmpty() ? QStringLiteral("изменён") : QStringLiteral("изменен") + ending;
    QString text;
    switch (result.outcome) {
    case TSiteOutcome::Stored:
        if (result.noteFailure.isEmpty())
            return QString();
        // Stored all the same; only a failure of the write after it would have been at risk.
        return QStringLiteral("Сайт %1 принял %2, и в программе это сохранено, но отметка об этом не записана: %3.")
            .arg(site, object, PlainInMessage(result.noteFailure));
    case TSiteOutcome::NoProfiles:
        text = QStringLiteral("Не настроен ни один профиль сайта: %1 не отправлен%2 и не %3.")
                   .arg(subject, ending, changed);
        break;
    case TSiteOutcome::NoProfile:
        text = QStringLiteral("Нет профиля сайта для «%1»: %2 не отправлен%3 и не %4.")
                   .arg(site, subject, ending, changed);
        break;
    case TSiteOutcome::Refused:
        text = QStringLiteral("Сайт %1 не подтвердил %2; в программе ничего не изменено. Ответ сайта:<br>%3")
                   .arg(site, object, PlainInMessage(result.reply));
        break;
    case TSiteOutcome::NotReached:
        text = QStringLiteral("Обмен с сайтом %1 не состоялся: %2<br>%3 не принят%4 сайтом; в программе ничего не "
                              "изменено.")
                   .arg(site, PlainInMessage(result.failure), subjectFirst,
                        ending);
        break;
    case TSiteOutcome::Unanswered:
        text = (result.cancelled
                    ? QStringLiteral("Запрос к сайту %1 отменён до ответа сайта.").arg(site)
                    : QStringLiteral("Сайт %1 не дал ответа: %2").arg(site, PlainInMessage(result.failure)))
               + QStringLiteral("<br>Запрос мог уже дойти до сайта, и сайт мог принять %1, хотя в программе ничего "
                                "не изменено. Повторите действие: программа сначала снова спросит сайт и сохранит "
                                "изменение только после его подтверждения.")
                     .arg(object);
        break;
    case TSiteOutcome::LocalRefused:
        text = QStringLiteral("%1 не отправлен%2 на сайт и не %3: %4. Повторите действие позже.")
                   .arg(subjectFirst, ending, changed, PlainInMessage(result.failure));
        break;
    case TSiteOutcome::SentNotStored:
        text = QStringLiteral("Сайт %1 уже принял %2, но в программе это не сохранено: %3.<br>")
                   .arg(site, object, PlainInMessage(result.failure))
               + (result.noteFailure.isEmpty()
                      ? QStringLiteral("Повторите действие: на сайт изменение повторно не отправится.")
                      : QStringLiteral("Отметка об этом тоже не записана (%1): повторенное действие снова "
                                       "пойдёт на сайт.")
                            .arg(PlainInMessage(result.noteFailure)));
        break;
    }
    return head + text;
}

} // namespace kv
