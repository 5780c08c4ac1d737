#pragma once

// A request to a shop site made for a window: it runs on a thread of its own, so that no window
// waits for a site, with an attachment of its own to the database for what it reads and writes
// around the request. The window may cancel it; a cancel breaks the transfer off at once, but a
// reply the site has already given is still taken (and what it confirms is stored).

#include "app/threadcommand.h"
#include "app/uhttprequest.h"

#include <functional>
#include <memory>

namespace kv {

class TNativeConnection;

class TSiteCall : public TThreadCommand {
    Q_OBJECT
public:
    using Job = std::function<void(TSiteCall& call)>;

    // `address`: the site as the window names it while the call runs. `connection` is only copied
    // (its parameters) on the call's thread, the first time the job asks for Connection().
    TSiteCall(TNativeConnection* connection, QString address, Job job);
    ~TSiteCall() override;

    QString Address() const { return m_address; }
    // The job's own attachment (made on first use, on the call's thread) and its request.
    TNativeConnection* Connection();
    THTTPRequest& Request() { return m_request; }
    // Asked from the windows' thread: the transfer is broken off.
    void Cancel();
    bool Cancelled() const { return m_cancelled; }

signals:
    // In the windows' thread, once the job has ended (FatalError() holds what escaped it).
    void Finished();

protected:
    void Execute() override;

private:
    TNativeConnection* m_source;
    QString m_address;
    Job m_job;
    std::unique_ptr<TNativeConnection> m_own;
    THTTPRequest m_request;
    std::atomic<bool> m_cancelled{false};
};

} // namespace kv
