#pragma once

// One change of a record that goes to a shop site before it is stored (an order's state, a site
// account's block, unblock, data or password), run one way for all: the record's row taken with
// its lock and compared with what the window read, the note of a change the site took looked at,
// the site asked, the site's yes noted, the local write with its history, the note forgotten with
// it. One outcome type for every such change, and one wording of every outcome for the windows.

#include <QString>

#include <functional>

class THTTPRequest;

namespace kv {

class TNativeConnection;

enum class TSiteOutcome {
    Stored,        // stored; when sent, confirmed by the site first
    NoProfiles,    // a send asked, no site profiles stored: nothing sent, nothing stored
    NoProfile,     // no profile serves the record's site: nothing sent, nothing stored
    Refused,       // the site answered without confirming: nothing stored
    NotReached,    // the site was not reached, or answered another status than 200: nothing stored
    Unanswered,    // cancelled or timed out once the request had gone: the site may have taken it
    LocalRefused,  // the record's row could not be taken: nothing sent, nothing stored
    SentNotStored, // the site took the change, the program could not store it
};

struct TSiteResult {
    TSiteOutcome outcome = TSiteOutcome::NotReached;
    QString address;     // the profile's site address, when one served
    QString reply;       // the site's reply text (status 200)
    QString failure;     // why, in the user's words (transport, status, the database's refusal)
    QString detail;      // the library's or the engine's own text, for the error log
    bool cancelled = false;  // Unanswered by the user's «Отмена» (else the time-out or a broken connection)
    bool sentBefore = false; // the site had taken this very change before: stored without a second send
    QString noteFailure; // the note of the site's yes could not be made: why, in the user's words
};

// The words of a row that could not be taken or written: another program changed what the
// window read, deleted the row, or holds it now.
struct TRowWords {
    QString changed;
    QString deleted;
    QString busy;
};

// The change's steps, each run inside the change's transaction on the caller's attachment.
struct TSiteChange {
    QString part;       // the record's part the note stands for (SiteSentStatePart, SiteSentAccountPart)
    QString password;   // a password that goes along: kept by the note only as a slow digest
    QString confirmation; // the reply's text that confirms the change
    TRowWords words;
    // The row taken with its lock and compared (raises when refused), and what goes to the site
    // read with it; false when nothing is to go (the result's outcome, address and reply said).
    std::function<bool(TSiteResult& result)> take;
    std::function<QString()> content; // what goes to the site but secrets, as the note compares it
    std::function<void(THTTPRequest&)> fill;  // the request's fields (cleared before)
    std::function<void()> write; // the local write with its history
};

// The change run at the site of `address` (unless its take names another); the request is the caller's, so that a window can
// cancel it. Database errors of the steps are outcomes, never raised.
TSiteResult RunSiteChange(TNativeConnection* connection, const TSiteChange& change, const QString& address,
                          THTTPRequest& request);

// Why a row was not taken or written, in the user's words (a clause, no full stop); the
// engine's own text in `detail`.
QString RowRefusal(const std::exception& failure, QString& detail, const TRowWords& words);

// How a window names the change in its message: its title ("Ошибка смены статуса!"), the change
// («статус «Оплачен»», «данные клиента»; HTML, escaped) and the ending its participles take
// ("" masculine, "а" feminine, "о" neuter, "ы" plural: «не отправлен», «не отправлены»).
struct TSiteChangeWording {
    QString title;
    QString subject;
    QString ending;
    QString object;  // the change as what the site takes («блокировку …»); empty: as `subject`
};

// The message of an outcome other than Stored (HTML; what the site or the engine said escaped);
// for Stored: what the note's failure asks to say, or empty.
QString SiteOutcomeText(const TSiteResult& result, const TSiteChangeWording& wording);

} // namespace kv
